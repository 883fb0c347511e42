// korvan-embed: the C source it writes of a help file, read back here as a
// C compiler reads it (adjacent string literals joined, octal escapes of
// up to three digits, trigraphs replaced as a strict C89 or C++11 compiler
// does), for bytes that test each way of writing a byte, at the edges of
// its lines and with the input cut into pieces anywhere; and its command
// line, end to end, with failing disks.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "embed/c_source.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvan::test {
namespace {

// What a C compiler makes of the text: the array's bytes (with the NUL of
// a string literal) and the length, or an empty `error` that says where
// reading it failed.
struct CData {
  std::string error;
  std::string include;
  std::string array;
  std::uint64_t length = 0;
};

struct Cursor {
  const std::string& text;
  std::size_t at = 0;
};

void skip_space(Cursor& c) {
  while (c.at < c.text.size() &&
         std::isspace(static_cast<unsigned char>(c.text[c.at])) != 0) {
    ++c.at;
  }
}

bool take(Cursor& c, const std::string& word) {
  skip_space(c);
  if (c.text.compare(c.at, word.size(), word) != 0) return false;
  c.at += word.size();
  return true;
}

// Trigraphs, replaced by a compiler in a strict mode before it reads
// anything else, inside string literals too.
char trigraph(char c) {
  switch (c) {
    case '=':
      return '#';
    case '/':
      return '\\';
    case '\'':
      return '^';
    case '(':
      return '[';
    case ')':
      return ']';
    case '!':
      return '|';
    case '<':
      return '{';
    case '>':
      return '}';
    case '-':
      return '~';
    default:
      return 0;
  }
}

std::string replace_trigraphs(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "??") == 0 && i + 2 < text.size() &&
        trigraph(text[i + 2]) != 0) {
      out += trigraph(text[i + 2]);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One string literal on one line, appended to `out`.
bool read_literal(Cursor& c, std::string& out) {
  const std::string& t = c.text;
  if (c.at >= t.size() || t[c.at] != '"') return false;
  for (++c.at; c.at < t.size() && t[c.at] != '\n'; ++c.at) {
    const char ch = t[c.at];
    if (ch == '"') {
      ++c.at;
      return true;
    }
    if (ch != '\\') {
      out += ch;
      continue;
    }
    if (++c.at == t.size()) return false;
    if (t[c.at] >= '0' && t[c.at] <= '7') {
      int value = 0;
      for (int digits = 0;
           digits < 3 && c.at < t.size() && t[c.at] >= '0' && t[c.at] <= '7';
           ++digits, ++c.at) {
        value = value * 8 + (t[c.at] - '0');
      }
      --c.at;
      if (value > 0xFF) return false;
      out += static_cast<char>(value);
    } else if (t[c.at] == '"' || t[c.at] == '\\' || t[c.at] == '?' ||
               t[c.at] == '\'') {
      out += t[c.at];
    } else {
      return false;  // no other escape is written
    }
  }
  return false;  // no closing quote on the line
}

CData read_c_data(const std::string& source, const std::string& name) {
  CData data;
  const std::string text = replace_trigraphs(source);
  Cursor c{text};
  const std::string include = "#include \"";
  const std::size_t at = text.find(include);
  if (at != std::string::npos) {
    const std::size_t end = text.find('"', at + include.size());
    data.include = text.substr(at + include.size(), end - at - include.size());
  }
  const std::string start = "const unsigned char " + name + "[] =";
  c.at = text.find(start);
  if (c.at == std::string::npos) return {"no array", "", "", 0};
  c.at += start.size();
  skip_space(c);
  if (c.at < text.size() && text[c.at] == '"') {
    while (c.at < text.size() && text[c.at] == '"') {
      if (!read_literal(c, data.array)) {
        data.error = "a bad literal at " + std::to_string(c.at);
        return data;
      }
      skip_space(c);
    }
    data.array += '\0';
  } else if (take(c, "{")) {
    for (;;) {
      skip_space(c);
      std::size_t digits = 0;
      unsigned value = 0;
      while (c.at < text.size() &&
             std::isdigit(static_cast<unsigned char>(text[c.at]))) {
        value = value * 10 + static_cast<unsigned>(text[c.at++] - '0');
        ++digits;
      }
      if (digits == 0 || value > 0xFF) {
        data.error = "a bad number at " + std::to_string(c.at);
        return data;
      }
      data.array += static_cast<char>(value);
      if (take(c, "}")) break;
      if (!take(c, ",")) {
        data.error = "no comma at " + std::to_string(c.at);
        return data;
      }
    }
  } else {
    return {"no initializer", "", "", 0};
  }
  if (!take(c, ";") || !take(c, "const unsigned int " + name + "_len =")) {
    data.error = "no length after the array";
    return data;
  }
  skip_space(c);
  while (c.at < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[c.at])) != 0) {
    data.length = data.length * 10 + static_cast<unsigned>(text[c.at++] - '0');
  }
  if (!take(c, "u;")) data.error = "no end of the length";
  return data;
}

// The text of `bytes`, handed over in pieces of `piece` bytes (0: at once).
std::string c_source(const std::string& bytes, ArrayForm form,
                     std::size_t piece) {
  CSourceState state;
  state.form = form;
  std::string text;
  append_c_source_start("menu_hlp", state, text);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (piece == 0) piece = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t size = std::min(piece, bytes.size() - at);
    append_c_source_bytes(data + at, size, state, text);
  }
  append_c_source_end("menu_hlp", state, text);
  return text;
}

TEST(CSource, ReadsBackAsTheBytes) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  // After each byte that is written as an escape, a digit that must not
  // become part of it.
  std::string escape_then_digit;
  for (int b = 0; b < 256; ++b) {
    escape_then_digit += static_cast<char>(b);
    escape_then_digit += static_cast<char>('0' + b % 10);
  }
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"every byte", every_byte},
      {"escape then digit", escape_then_digit},
      {"trigraphs", "?\?=?\?/?\?'?\?(?\?)?\?!?\?<?\?>?\?-?\?\?"},
      {"quote and backslash", "\"\\\"\\\\\"\\n"},
      {"a line's bytes exactly", std::string(64, 'a')},
      {"one past a line", std::string(65, '\xFF')},
      {"an escape at a line's end", std::string(63, 'a') + "\x01" + "7"},
      {"a help file's start",
       std::string(1024, '\0') + std::string("Text\0\xFF", 6) + "2"},
  };
  for (const auto& row : rows) {
    for (const ArrayForm form : {ArrayForm::kString, ArrayForm::kNumbers}) {
      for (const std::size_t piece :
           {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
        SCOPED_TRACE(std::string(row.name) +
                     (form == ArrayForm::kString ? ", string" : ", numbers") +
                     ", pieces of " + std::to_string(piece));
        const std::string text = c_source(row.bytes, form, piece);
        const CData data = read_c_data(text, "menu_hlp");
        ASSERT_EQ(data.error, "") << text;
        EXPECT_EQ(data.include, "menu_hlp.h");
        EXPECT_EQ(data.array, row.bytes + '\0') << text;
        EXPECT_EQ(data.length, row.bytes.size());
        // The text does not depend on how the bytes came in.
        EXPECT_EQ(text, c_source(row.bytes, form, 0));
      }
    }
  }
}

TEST(CSource, StringLinesStayShort) {
  // Every line of the literal holds 64 bytes at most, 256 characters when
  // each is an escape: editors and compilers' messages stay readable.
  const std::string text =
      c_source(std::string(1000, '\x80'), ArrayForm::kString, 0);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    EXPECT_LE(end - start, 2 + 64 * 4u) << text.substr(start, 80);
  }
}

TEST(CSource, Identifiers) {
  const struct {
    const char* name;
    bool valid;
  } rows[] = {
      // Names the build function gives, and others that stay clear of the
      // rules below.
      {"menu_hlp", true},
      {"intro_hlp", true},
      {"hlp_1menu_hlp", true},
      {"a1", true},
      {"x_", true},  // its x__len is refused by the command
      {"Int", true},
      {"in", true},
      {"cast", true},
      {"int_", true},
      {"xor_eqx", true},
      {"typeof_unq", true},
      // Not made of a C name's characters.
      {"", false},
      {"1_hlp", false},
      {"menu-hlp", false},
      {"menu.hlp", false},
      {"m\xC3\xA9", false},
      {"a b", false},
      // Keywords of C23 and of C++20, C++'s alternative tokens; the first
      // and the last of the list, the longest.
      {"int", false},
      {"static", false},
      {"while", false},
      {"bool", false},
      {"true", false},
      {"constexpr", false},
      {"typeof_unqual", false},
      {"co_await", false},
      {"char8_t", false},
      {"alignas", false},
      {"and", false},
      {"not_eq", false},
      {"xor_eq", false},
      // Kept for the implementation: "__" anywhere, '_' first.
      {"__x", false},
      {"__1_hlp", false},
      {"a__b", false},
      {"x__len", false},
      {"a__", false},
      {"_Bool", false},
      {"_X", false},
      {"_x", false},
      {"_", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(is_c_identifier(row.name), row.valid) << row.name;
  }
}

#ifndef _WIN32
TEST(EmbedCommand, WritesTheSourceOrNothing) {
  const std::string help_file =
      std::string(1024, '\0') + std::string("Text\0\xFF", 6);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // a prefix of standard error
    bool written;
  };
  const std::string usage = "Aufruf: korvan-embed [--numbers] HILFEDATEI";
  const std::vector<Row> rows = {
      {"string", {"menu.hlp", "out.c", "menu_hlp"}, "", true},
      {"numbers", {"--numbers", "menu.hlp", "out.c", "menu_hlp"}, "", true},
      {"no name", {"menu.hlp", "out.c"}, usage, false},
      {"one word too many", {"menu.hlp", "out.c", "a", "b"}, usage, false},
      {"unknown option", {"-x", "menu.hlp", "out.c", "menu_hlp"}, usage, false},
      {"name that C does not take",
       {"menu.hlp", "out.c", "1menu"},
       "korvan-embed: 1menu ist kein Bezeichner in C\n",
       false},
      {"keyword as the name",
       {"menu.hlp", "out.c", "int"},
       "korvan-embed: int ist kein Bezeichner in C\n",
       false},
      {"name kept for the implementation",
       {"menu.hlp", "out.c", "_menu"},
       "korvan-embed: _menu ist kein Bezeichner in C\n",
       false},
      {"name whose NAME_len is kept for the implementation",
       {"menu.hlp", "out.c", "menu_"},
       "korvan-embed: menu__len ist kein Bezeichner in C\n",
       false},
      {"no help file",
       {"missing.hlp", "out.c", "menu_hlp"},
       "korvan-embed: Datei missing.hlp kann nicht zum Lesen geoeffnet "
       "werden\n",
       false},
      {"no folder for the source",
       {"menu.hlp", "gone/out.c", "menu_hlp"},
       "korvan-embed: Datei gone/out.c kann nicht zum Schreiben geoeffnet "
       "werden\n",
       false},
      {"the help file as the source",
       {"menu.hlp", "menu.hlp", "menu_hlp"},
       "korvan-embed: Datei menu.hlp ist die Hilfedatei selbst\n",
       false},
      {"the help file as the source by another name",
       {"menu.hlp", "./menu.hlp", "menu_hlp"},
       "korvan-embed: Datei ./menu.hlp ist die Hilfedatei selbst\n",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    write_file(dir / "menu.hlp", help_file);
    RunningProgram running =
        start_program(dir.path(), row.args, {}, KORVAN_EMBED_BINARY);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, row.written ? 0 : 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.compare(0, row.err.size(), row.err), 0) << run.err;
    EXPECT_EQ(read_file(dir / "menu.hlp"), help_file);
    if (row.written) {
      EXPECT_EQ(run.err, "");
      const CData data = read_c_data(read_file(dir / "out.c"), "menu_hlp");
      EXPECT_EQ(data.error, "");
      EXPECT_EQ(data.array, help_file + '\0');
    } else {
      EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"menu.hlp"});
    }
  }
}

// A source that reaches the help file through a link is refused before
// the help file is emptied, and the link is left as it was.
TEST(EmbedCommand, SourceLinkedToTheHelpFileIsRefused) {
  const std::string help_file = std::string(1024, '\0') + "\xFF";
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    TempDir dir;
    write_file(dir / "menu.hlp", help_file);
    std::error_code error;
    if (symbolic) {
      fs::create_symlink("menu.hlp", dir / "out.c", error);
    } else {
      fs::create_hard_link(dir / "menu.hlp", dir / "out.c", error);
    }
    if (error) GTEST_SKIP() << "no links here: " << error.message();
    RunningProgram running = start_program(
        dir.path(), {"menu.hlp", "out.c", "menu_hlp"}, {}, KORVAN_EMBED_BINARY);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "korvan-embed: Datei out.c ist die Hilfedatei selbst\n");
    EXPECT_EQ(read_file(dir / "menu.hlp"), help_file);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir / "out.c")), symbolic);
    EXPECT_TRUE(fs::exists(dir / "out.c"));
  }
}

// The sanitized build takes minutes for 4 GiB.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// NAME_len holds 2^32 - 1 at most: a help file of 2^32 bytes is refused,
// and one of 2^32 - 1 is written. The help file is sparse, all zeros, one
// file cut shorter for the second row so that its blocks stay in the page
// cache; the source is /dev/null, since the refusal comes at the last
// block, behind 16 GiB of text written for the blocks before it.
TEST(EmbedCommand, SizesUpToTheLimitNotBeyond4GiB) {
  if (std::getenv("KORVAN_TEST_EMULATOR") != nullptr) {
    GTEST_SKIP() << "4 GiB through an emulator take too long";
  }
  if (kSanitized) GTEST_SKIP() << "4 GiB take too long sanitized";
  if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null here";
  struct Row {
    std::uint64_t size;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {std::uint64_t{1} << 32, 1,
       "korvan-embed: Datei menu.hlp ist groesser als 4 GiB\n"},
      {(std::uint64_t{1} << 32) - 1, 0, ""},
  };
  TempDir dir;
  const fs::path help_file = dir / "menu.hlp";
  write_file(help_file, "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    std::error_code error;
    fs::resize_file(help_file, row.size, error);
    struct stat info {};
    if (error || stat(help_file.c_str(), &info) != 0 ||
        static_cast<std::uint64_t>(info.st_blocks) * 512 > (1u << 20)) {
      GTEST_SKIP() << "no sparse file of 4 GiB here";
    }
    RunningProgram running =
        start_program(dir.path(), {"menu.hlp", "/dev/null", "menu_hlp"}, {},
                      KORVAN_EMBED_BINARY);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(fs::file_size(help_file), row.size);
    EXPECT_TRUE(fs::exists("/dev/null"));
  }
}

TEST(EmbedCommand, DeviceAsSourceIsLeftInPlace) {
  if (!fs::exists("/dev/full") || std::getenv("KORVAN_TEST_EMULATOR")) {
    GTEST_SKIP() << "needs /dev/full and a native build";
  }
  TempDir dir;
  write_file(dir / "menu.hlp", std::string(1024, '\0') + "\xFF");
  RunningProgram running =
      start_program(dir.path(), {"menu.hlp", "/dev/full", "menu_hlp"}, {},
                    KORVAN_EMBED_BINARY);
  const ProcessResult run = finish_program(running);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "korvan-embed: Datei /dev/full kann nicht geschrieben werden\n");
  EXPECT_TRUE(fs::exists("/dev/full"));
}
#endif

#ifdef KORVAN_FAULT_INJECTION
TEST(EmbedCommand, DiskThatFailsLeavesNoSource) {
  // Larger than the program's block, so that a write fails in the middle.
  std::string help_file(300000, 'a');
  const char* const faults[] = {"KORVAN_FAULT_WRITE_AFTER=0",
                                "KORVAN_FAULT_WRITE_AFTER=100000",
                                "KORVAN_FAULT_CLOSE=1"};
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    TempDir dir;
    write_file(dir / "menu.hlp", help_file);
    RunningProgram running = start_program(
        dir.path(), {"menu.hlp", "out.c", "menu_hlp"},
        {"LD_PRELOAD=" KORVAN_FAULT_INJECTION, fault, kSanitizerOptions},
        KORVAN_PRELOADABLE_KORVAN_EMBED);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "korvan-embed: Datei out.c kann nicht geschrieben werden\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"menu.hlp"});
  }
  {
    SCOPED_TRACE("read error");
    TempDir dir;
    write_file(dir / "menu.hlp", help_file);
    RunningProgram running =
        start_program(dir.path(), {"menu.hlp", "out.c", "menu_hlp"},
                      {"LD_PRELOAD=" KORVAN_FAULT_INJECTION,
                       "KORVAN_FAULT_READ_AFTER=70000", kSanitizerOptions},
                      KORVAN_PRELOADABLE_KORVAN_EMBED);
    const ProcessResult run = finish_program(running);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "korvan-embed: Datei menu.hlp kann nicht gelesen werden\n");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"menu.hlp"});
  }
}
#endif

}  // namespace
}  // namespace korvan::test
