// korvan-embed: writes a help file as C source, the build step of
// korvan_add_help_files with EMBED (embed/c_source.h has the text).
//
//   korvan-embed [--numbers] HILFEDATEI QUELLE NAME
//
// QUELLE defines NAME and NAME_len and includes "NAME.h", which the build
// function writes. Both names have file scope: a keyword, a name with "__"
// and one that starts with '_' are refused, for NAME_len as for NAME.
// --numbers writes the bytes as a list of numbers rather than a string
// literal. The help file is read in blocks, so memory stays the same
// whatever its size. Messages go to standard error; on any failure QUELLE is
// removed and the status is 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/control_escapes.h"
#include "companion/front.h"
#include "embed/c_source.h"
#include "korvan/version.h"
#include "platform/arguments.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

const char kUsage[] =
    "Aufruf: korvan-embed [--numbers] HILFEDATEI QUELLE NAME\n"
    "       korvan-embed --help | --version\n"
    "\n"
    "Schreibt HILFEDATEI als C-Quelle QUELLE, die NAME (die Bytes) und\n"
    "NAME_len (ihre Anzahl) definiert und \"NAME.h\" einbindet; --numbers\n"
    "schreibt die Bytes als Liste von Zahlen statt als Zeichenkette. Status\n"
    "0: geschrieben, 1: ein Fehler, QUELLE ist dann entfernt.\n";

constexpr std::size_t kBlock = std::size_t{1} << 16;
// NAME_len is an unsigned int of 32 bits at least.
constexpr std::uint64_t kLargest = 0xFFFFFFFFu;

struct EmbedRun {
  std::string help_file_name;
  std::string source_name;
  std::FILE* help_file = nullptr;
  std::FILE* source = nullptr;
};

// A file name as messages show it.
std::string shown(const std::string& name) {
  std::string text;
  append_file_name(shown_name(name), text);
  return text;
}

// What is left of a source that failed, unless it is not a file of its
// own (a device, say).
void remove_source(const EmbedRun& run) {
  if (type_of_file(run.source_name) == std::filesystem::file_type::regular) {
    (void)remove_file(run.source_name);
  }
}

// The one failure path: the message, both files closed, the source removed.
int fail(EmbedRun& run, const std::string& message) {
  (void)std::fprintf(stderr, "korvan-embed: %s\n", message.c_str());
  if (run.help_file != nullptr) (void)std::fclose(run.help_file);
  if (run.source != nullptr) {
    (void)std::fclose(run.source);
    remove_source(run);
  }
  return EXIT_FAILURE;
}

bool write_all(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

int embed(const Companion& companion, ArgumentWalk& words) {
  CSourceState state;
  std::vector<std::string> operands;
  for (const char* word = next_word(words); word != nullptr;
       word = next_word(words)) {
    if (!is_option(words, word)) {
      operands.emplace_back(word);
    } else if (std::strcmp(word, "--numbers") == 0) {
      state.form = ArrayForm::kNumbers;
    } else {
      return usage_error(companion);
    }
  }
  if (operands.size() != 3) return usage_error(companion);
  EmbedRun run;
  run.help_file_name = operands[0];
  run.source_name = operands[1];
  const std::string& name = operands[2];
  // NAME_len has file scope too: NAME "x_" would give the reserved x__len.
  for (const std::string& defined : {name, name + "_len"}) {
    if (!is_c_identifier(defined)) {
      return fail(run, shown(defined) + " ist kein Bezeichner in C");
    }
  }
  run.help_file = open_file(run.help_file_name, "rb");
  if (run.help_file == nullptr) {
    return fail(run, "Datei " + shown(run.help_file_name) +
                         " kann nicht zum Lesen geoeffnet werden");
  }
  // A QUELLE that is the help file (through a link) would be emptied before
  // a byte of it is read.
  if (same_file(run.help_file, run.help_file_name, run.source_name)) {
    return fail(
        run, "Datei " + shown(run.source_name) + " ist die Hilfedatei selbst");
  }
  run.source = open_file(run.source_name, "wb");
  if (run.source == nullptr) {
    return fail(run, "Datei " + shown(run.source_name) +
                         " kann nicht zum Schreiben geoeffnet werden");
  }
  const std::string cannot_write =
      "Datei " + shown(run.source_name) + " kann nicht geschrieben werden";

  std::vector<unsigned char> block(kBlock);
  std::string text;
  // A byte takes four characters at most, a line end two more.
  text.reserve(kBlock * 5);
  append_c_source_start(name, state, text);
  for (;;) {
    const std::size_t got =
        std::fread(block.data(), 1, block.size(), run.help_file);
    if (got > kLargest - state.count) {
      return fail(run, "Datei " + shown(run.help_file_name) +
                           " ist groesser als 4 GiB");
    }
    append_c_source_bytes(block.data(), got, state, text);
    if (!write_all(run.source, text)) return fail(run, cannot_write);
    text.clear();
    if (got < block.size()) break;
  }
  if (std::ferror(run.help_file) != 0) {
    return fail(run, "Datei " + shown(run.help_file_name) +
                         " kann nicht gelesen werden");
  }
  append_c_source_end(name, state, text);
  if (!write_all(run.source, text)) return fail(run, cannot_write);
  // The help file was only read: its close cannot lose anything.
  (void)std::fclose(run.help_file);
  run.help_file = nullptr;
  const int closed = std::fclose(run.source);
  run.source = nullptr;
  if (closed != 0) {
    remove_source(run);
    return fail(run, cannot_write);
  }
  return EXIT_SUCCESS;
}

int korvan_embed_main(int argc, char** argv) {
  const Companion companion = {
      "korvan-embed", kUsage, "korvan-embed " KORVAN_VERSION_STRING "\n",
      EXIT_FAILURE,   false,  embed};
  return run_companion(companion, argc, argv);
}

}  // namespace
}  // namespace korvan

int main(int argc, char** argv) {
  return korvan::run_with_arguments(argc, argv, korvan::korvan_embed_main);
}
