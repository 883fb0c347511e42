#include "lsp/framing.h"

#include <cstring>

namespace korvan {
namespace {

constexpr char kLengthHeader[] = "content-length:";
// More digits than this in a Content-Length are no length a client sends.
constexpr std::size_t kMaxLengthDigits = 15;
// The bytes of a header line kept: a Content-Length line, blanks and all,
// is shorter.
constexpr std::size_t kMaxLineKept = 64;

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

// A line cut after kMaxLineKept bytes: -2 if it starts as a Content-Length
// line (its value cannot be that long), else -1.
std::int64_t content_length_cut(const std::string& line) {
  return content_length(line.substr(0, sizeof kLengthHeader - 1)) == -1 ? -1
                                                                        : -2;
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
  bool line_cut = false;
  std::size_t header_bytes = 0;
  std::int64_t length = -1;
  bool broken = false;
  for (;;) {
    // Header lines are short: read byte by byte, so that nothing behind the
    // header block is taken before its length is known. A body is read in
    // one call of that length.
    const int c = std::getc(in);
    if (c == EOF) return FrameStatus::kEnd;
    ++header_bytes;
    if (c != '\n') {
      // A line is kept as far as a Content-Length line can reach; past
      // that it is none, whatever it holds.
      if (line.size() < kMaxLineKept) {
        line += static_cast<char>(c);
      } else {
        line_cut = true;
      }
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
    const std::int64_t value =
        line_cut ? content_length_cut(line) : content_length(line);
    if (value == -2) broken = true;
    if (value >= 0) length = value;
    line.clear();
    line_cut = false;
  }
  const bool header_too_large = header_bytes > kMaxHeaderBytes;
  if (broken || length < 0) {
    // The bytes that follow are taken for the next header block.
    return header_too_large ? FrameStatus::kHeaderTooLarge
                            : FrameStatus::kBrokenHeader;
  }
  const auto size = static_cast<std::uint64_t>(length);
  if (header_too_large || size > kMaxBodyBytes) {
    // Bounded above by what the header says; read past it in blocks.
    if (!skip_bytes(in, size)) return FrameStatus::kEnd;
    return header_too_large ? FrameStatus::kHeaderTooLarge
                            : FrameStatus::kTooLarge;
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
