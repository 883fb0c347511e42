/*
 * Turns help source into a compiled file one byte at a time. reference_compile takes its pieces
 * from reference_pieces, appends their text behind a 1024-byte table of 256 offsets and fills a
 * table entry at each marker. reference_reading repeats the same split in its own loop, so the two
 * loops must stay in step.
 */
#include "tests/reference_compiler.h"

#include <cstdlib>

namespace korvan::test {

std::vector<std::string> reference_pieces(const std::string& source) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : source) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    piece += c;
    // CRs are not counted: 255 letters and a line feed give a full piece, then one holding only
    // the line feed.
    if (c == '\n' || piece.size() == 255) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

ReferenceReading reference_reading(const std::string& source) {
  ReferenceReading reading;
  ReferencePiece piece;
  bool after_cr = false;
  std::uint64_t at = 0;
  for (; at < source.size(); ++at) {
    const char c = source[static_cast<std::size_t>(at)];
    if (c == '\x1A') {
      reading.ended_by_0x1a = true;
      break;
    }
    // A CR is stray unless a line feed follows it at once.
    if (after_cr && c != '\n' && piece.stray_cr == ReferencePiece::kNone) {
      piece.stray_cr = piece.bytes.size();
    }
    // The flag outlives a cut, so a stray CR right after the 255th byte belongs to the next piece,
    // at 0.
    after_cr = c == '\r';
    if (c == '\r') continue;
    piece.bytes += c;
    if (c == '\n' || piece.bytes.size() == 255) {
      piece.end = at + 1;
      reading.pieces.push_back(piece);
      piece = ReferencePiece{};
    }
  }
  if (after_cr && piece.stray_cr == ReferencePiece::kNone) {
    piece.stray_cr = piece.bytes.size();
  }
  if (!piece.bytes.empty()) {
    piece.end = at;
    reading.pieces.push_back(piece);
  }
  reading.end = at;
  return reading;
}

namespace {

void put_offset(std::string& file, std::size_t entry, std::uint64_t offset) {
  for (std::size_t i = 0; i < 4; ++i) {
    file[4 * entry + i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  }
}

}  // namespace

ReferenceResult reference_compile(const std::string& source) {
  ReferenceResult result;
  std::string file(1024, '\0');
  std::uint64_t line = 0;
  for (const std::string& piece : reference_pieces(source)) {
    ++line;
    if (piece[0] == ';') continue;
    if (piece[0] == '.') {
      // Closes the text before this marker; at 1024 bytes there is none yet.
      if (file.size() > 1024) file += '\xFF';
      // strtoll reads the same syntax: C white space, one sign, digits;
      // it stops at the first NUL, and saturates where the tool clamps.
      const std::string digits = piece.substr(1);
      const long long number = std::strtoll(digits.c_str(), nullptr, 10);
      if (number < 1 || number > 256) {
        result.ok = false;
        result.bad_line = line;
        return result;
      }
      // With .1 as the first line, entry 0 gets 1024, stored as 00 04 00 00. A repeated number
      // overwrites the earlier offset.
      put_offset(file, static_cast<std::size_t>(number - 1), file.size());
      continue;
    }
    // A NUL drops the rest of its piece, line feed included.
    std::string text = piece.substr(0, piece.find('\0'));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    file += text;
    file += '\0';
  }
  file += '\xFF';
  result.file = file;
  return result;
}

}  // namespace korvan::test
