#include "lint/lsp_framing.h"

#include <cstring>

namespace korvan {
namespace {

constexpr char kLengthHeader[] = "content-length:";
// More digits than this in a Content-Length are no length a client sends.
constexpr std::size_t kMaxLengthDigits = 15;

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a "Content-Length: N" line (blanks around N allowed), or -1
// if the line is another header; -2 if it is that header without a
// number of at most kMaxLengthDigits digits.
std::int64_t content_length(const std::string& line) {
  const std::size_t name = sizeof kLengthHeader - 1;
  if (line.size() < name) return -1;
  for (std::size_t i = 0; i < name; ++i) {
    if (lower_ascii(line[i]) != kLengthHeader[i]) return -1;
  }
  std::size_t at = name;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::uint64_t value = 0;
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(line[at] - '0');
    ++at;
    if (at - digits > kMaxLengthDigits) return -2;
  }
  if (at == digits) return -2;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at != line.size()) return -2;
  return static_cast<std::int64_t>(value);
}

// Reads `count` bytes and drops them; false at the end of the input.
bool skip_bytes(std::FILE* in, std::uint64_t count) {
  char block[4096];
  while (count != 0) {
    const std::size_t want =
        count < sizeof block ? static_cast<std::size_t>(count) : sizeof block;
    const std::size_t got = std::fread(block, 1, want, in);
    if (got != want) return false;
    count -= got;
  }
  return true;
}

}  // namespace

FrameStatus read_message(std::FILE* in, std::string& body) {
  body.clear();
  std::string line;
  std::size_t header_bytes = 0;
  std::int64_t length = -1;
  bool broken = false;
  bool too_large = false;
  for (;;) {
    // Header lines are short and come byte by byte from the stream's own
    // buffer, which hands out what one read of the pipe gave; a body is read
    // in one call of its known length.
    const int c = std::getc(in);
    if (c == EOF) return FrameStatus::kEnd;
    ++header_bytes;
    if (header_bytes > kMaxHeaderBytes) too_large = true;
    if (c != '\n') {
      // Past the bound two bytes still tell an empty line ("\r") from
      // another.
      if (!too_large || line.size() < 2) line += static_cast<char>(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      // An empty line before any header is a stray line end between
      // messages, which a client may send.
      if (header_bytes <= 2) {
        header_bytes = 0;
        continue;
      }
      break;
    }
    if (too_large) {
      // Only the empty line that ends the block matters now.
      line.clear();
      continue;
    }
    const std::int64_t value = content_length(line);
    if (value == -2) broken = true;
    if (value >= 0) length = value;
    line.clear();
  }
  if (too_large) return FrameStatus::kHeaderTooLarge;
  if (broken || length < 0) return FrameStatus::kBrokenHeader;
  const auto size = static_cast<std::uint64_t>(length);
  if (size > kMaxBodyBytes) {
    // Bounded above by what the header says; read past it in blocks.
    return skip_bytes(in, size) ? FrameStatus::kTooLarge : FrameStatus::kEnd;
  }
  body.resize(static_cast<std::size_t>(size));
  if (size != 0 && std::fread(&body[0], 1, body.size(), in) != body.size()) {
    return FrameStatus::kEnd;
  }
  return FrameStatus::kMessage;
}

bool write_message(std::FILE* out, const std::string& body) {
  const std::string header =
      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
         std::fwrite(body.data(), 1, body.size(), out) == body.size() &&
         std::fflush(out) == 0;
}

}  // namespace korvan
