/*
 * Builds help sources as strings, taking every random choice from the caller's generator, so each
 * call also moves that generator on. The two random builders share one list of text lines and the
 * mix of LF and CR LF ends; the large source uses no randomness.
 */
#include "tests/source_generator.h"

#include <vector>

#include "formats/source_reader.h"

namespace korvan::test {
namespace {

// No entry starts with a dot or semicolon, nor does a piece cut from one after 255 bytes, so
// random_ascending_source gets no stray markers from here.
const std::vector<std::string>& text_lines() {
  static const std::vector<std::string> lines = {
      "",
      "Text",
      "  eingerueckt",
      " .2",
      " ;x",
      "z\xFF\xFE",
      std::string("A\0B", 3),
      "a\rb",
      std::string(254, 'x'),
      std::string(255, 'y'),
      std::string(300, 'z'),
      std::string(510, 'w'),
  };
  return lines;
}

const std::string& pick(std::mt19937& random,
                        const std::vector<std::string>& lines) {
  return lines[random() % lines.size()];
}

std::string line_end(std::mt19937& random) {
  return random() % 2 ? "\r\n" : "\n";
}

}  // namespace

std::string random_source(std::mt19937& random) {
  static const std::vector<std::string> special = {
      ".1",  ".256", ". +7 Titel", ".012",
      ".3",  ".3",   ";Kommentar", std::string(255, 'c') + ".9",
      ".0",  ".257", ".",          ".-3",
      "\x1A"};
  std::string source;
  const std::size_t count = random() % 40;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line =
        random() % 2 ? pick(random, special) : pick(random, text_lines());
    // Must name each bad or ending entry of `special`; one in eight of those drawn stays, the rest
    // become ".3".
    const bool rare = line == ".0" || line == ".257" || line == "." ||
                      line == ".-3" || line == "\x1A";
    if (rare && random() % 8 != 0) line = ".3";
    source += line + line_end(random);
  }
  // Drops only the line feed, so a CR LF end leaves a lone CR last.
  if (random() % 4 == 0 && !source.empty()) source.pop_back();
  return source;
}

std::string random_ascending_source(std::mt19937& random) {
  std::string source;
  if (random() % 3 == 0) source += ";Kopf" + line_end(random);
  int number = 0;
  const int texts = static_cast<int>(random() % 12) + 1;
  for (int t = 0; t < texts && number < 256; ++t) {
    number += static_cast<int>(random() % 30) + 1;
    // 250 + 20 becomes 256, and the loop condition then stops before a repeat.
    if (number > 256) number = 256;
    source += "." + std::to_string(number) + (random() % 3 ? "" : " Titel") +
              line_end(random);
    const std::size_t lines = random() % 6;
    for (std::size_t i = 0; i < lines; ++i) {
      if (random() % 8 == 0) source += ";Notiz" + line_end(random);
      source += pick(random, text_lines()) + line_end(random);
    }
  }
  return source;
}

std::string source_of_several_blocks() {
  std::string source;
  for (int i = 0; source.size() <= 2 * kReadBufferSize; ++i) {
    // A marker every 40 lines: i = 0 gives .1, i = 40 gives .2, and i = 10240 would wrap to .1.
    if (i % 40 == 0) source += "." + std::to_string(i / 40 % 256 + 1) + "\r\n";
    source += "Zeile " + std::to_string(i) + " des Hilfetextes\r\n";
  }
  return source;
}

}  // namespace korvan::test
