// Writes a large, deterministic help source for the benchmark.
//
//   generate_source typical|long|menu SIZE FILE
//
// SIZE is in bytes, or with the suffix K or M in KiB or MiB.
//
// typical: CR LF lines of 10 to 78 bytes of German-like words, a marker line
//          about every 30 lines (numbers 1 to 256 in turn), a comment line
//          now and then, empty lines;
// long:    the same, but text lines of 300 to 700 bytes, so that every one
//          is cut into pieces;
// menu:    a menu system's help source of a few kilobytes: a marker line
//          about every 6 lines, text lines of 10 to 69 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: the same sequence on every platform and standard library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(next() % n);
  }
};

const char* const kWords[] = {
    "Datei",   "oeffnen", "speichern", "Menue",   "Hilfe",
    "Taste",   "waehlen", "Eingabe",   "Drucker", "Verzeichnis",
    "und",     "der",     "die",       "das",     "mit",
    "Sie",     "werden",  "Fenster",   "Auswahl", "Programm",
    "starten", "beenden", "Zeile",     "Text",    "Einstellung",
    "Farbe",   "aendern", "naechste",  "Seite",   "zurueck",
    "F1",      "ESC",     "Liste",     "Eintrag", "loeschen",
    "neu",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

void append_text(Random& random, std::string& line, std::size_t length) {
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    line += kWords[random.below(kWordCount)];
  }
  line.resize(length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "typical") != 0 &&
                    std::strcmp(argv[1], "long") != 0 &&
                    std::strcmp(argv[1], "menu") != 0)) {
    std::fprintf(stderr,
                 "usage: generate_source typical|long|menu SIZE[K|M] FILE\n");
    return 2;
  }
  const bool long_lines = std::strcmp(argv[1], "long") == 0;
  const bool menu = std::strcmp(argv[1], "menu") == 0;
  const std::uint64_t marker_every = menu ? 6 : 30;
  char* unit = nullptr;
  std::uint64_t size = std::strtoull(argv[2], &unit, 10);
  if (*unit == 'K') size <<= 10;
  if (*unit == 'M') size <<= 20;
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  Random random{long_lines ? 2u : menu ? 3u : 1u};
  std::uint64_t written = 0;
  std::uint64_t lines = 0;
  int next_number = 1;
  std::string line;
  while (written < size) {
    line.clear();
    if (lines % marker_every == 0) {
      line = "." + std::to_string(next_number) + " Thema " +
             std::to_string(next_number);
      next_number = next_number % 256 + 1;
    } else if (random.below(40) == 0) {
      line = "; Anmerkung des Autors";
    } else if (random.below(12) != 0) {
      append_text(random, line,
                  long_lines ? 300 + random.below(401)
                  : menu     ? 10 + random.below(60)
                             : 10 + random.below(69));
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
    ++lines;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
