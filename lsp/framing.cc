#include "lsp/framing.h"

#include <algorithm>
#include <cstring>

#include "platform/input_pending.h"

namespace korvan {
namespace {

constexpr char kLengthHeader[] = "content-length:";
constexpr std::size_t kNameBytes = sizeof kLengthHeader - 1;
// More digits than this in a Content-Length are no length a client sends.
constexpr std::size_t kMaxLengthDigits = 15;
// The bytes of a header line kept: a Content-Length line, blanks and all,
// is shorter.
constexpr std::size_t kMaxLineKept = 64;
// The input read at once: as much as a pipe holds, so that a burst of
// small messages takes one read.
constexpr std::size_t kInputBlock = 65536;

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_name(const std::string& line) {
  if (line.size() < kNameBytes) return false;
  for (std::size_t i = 0; i < kNameBytes; ++i) {
    if (lower_ascii(line[i]) != kLengthHeader[i]) return false;
  }
  return true;
}

// The value of a "Content-Length: N" line (blanks around N allowed), or -1
// if the line is another header; -2 if it is that header without a
// number of at most kMaxLengthDigits digits.
std::int64_t content_length(const std::string& line) {
  if (!starts_with_name(line)) return -1;
  std::size_t at = kNameBytes;
  while (at < line.size() && is_blank(line[at])) ++at;
  std::uint64_t value = 0;
  const std::size_t digits = at;
  while (at < line.size() && is_digit(line[at])) {
    value = value * 10 + static_cast<std::uint64_t>(line[at] - '0');
    ++at;
    if (at - digits > kMaxLengthDigits) return -2;
  }
  if (at == digits) return -2;
  while (at < line.size() && is_blank(line[at])) ++at;
  if (at != line.size()) return -2;
  return static_cast<std::int64_t>(value);
}

// A line cut after kMaxLineKept bytes: -2 if it starts as a Content-Length
// line (its value cannot be that long), else -1.
std::int64_t content_length_cut(const std::string& line) {
  return starts_with_name(line) ? -2 : -1;
}

// What follows the last "Content-Length:" of a line so far, as far as it
// has the form of a length: blanks, digits, blanks.
enum class LengthForm { kNone, kBeforeDigits, kDigits, kBehindDigits };

// A header line as far as it matters: its first kMaxLineKept bytes, and as
// many from its last "Content-Length:", which may stand behind the line's
// start: the next header behind the tail of a body that a length too short
// left, or behind a lost body. Whether what follows that name has the form
// of a length is told of all the line's bytes, kept or not.
struct HeaderLine {
  std::string kept;
  bool cut = false;
  std::size_t bytes = 0;  // the line's, its LF included
  bool named = false;     // a "Content-Length:" stands in it
  std::size_t name_at = 0;
  std::string tail;
  bool tail_cut = false;
  std::size_t tail_bytes = 0;  // from the name on, the LF included
  LengthForm form = LengthForm::kNone;
  std::size_t matched = 0;  // the bytes of the name matched so far
};

void start_line(HeaderLine& line) {
  line.kept.clear();
  line.cut = false;
  line.bytes = 0;
  line.named = false;
  line.name_at = 0;
  line.tail.clear();
  line.tail_cut = false;
  line.tail_bytes = 0;
  line.form = LengthForm::kNone;
  line.matched = 0;
}

void keep(std::string& kept, bool& cut, char c) {
  if (kept.size() < kMaxLineKept) {
    kept += c;
  } else {
    cut = true;
  }
}

// A CR counts as a blank: before the LF it ends the line, and elsewhere
// the value's own reading refuses it.
LengthForm next_form(LengthForm form, char c) {
  if (form == LengthForm::kNone) return form;
  if (is_blank(c) || c == '\r') {
    return form == LengthForm::kBeforeDigits ? form : LengthForm::kBehindDigits;
  }
  if (is_digit(c) && form != LengthForm::kBehindDigits) {
    return LengthForm::kDigits;
  }
  return LengthForm::kNone;
}

void add_to_line(HeaderLine& line, char c) {
  ++line.bytes;
  keep(line.kept, line.cut, c);
  if (line.named) {
    ++line.tail_bytes;
    keep(line.tail, line.tail_cut, c);
    line.form = next_form(line.form, c);
  }
  // The name's first letter stands nowhere else in it: a match that fails
  // starts again at this byte or behind it.
  const char low = lower_ascii(c);
  if (low == kLengthHeader[line.matched]) {
    ++line.matched;
  } else {
    line.matched = low == kLengthHeader[0] ? 1 : 0;
  }
  if (line.matched != kNameBytes) return;
  line.matched = 0;
  line.named = true;
  line.name_at = line.bytes - kNameBytes;
  line.tail = kLengthHeader;
  line.tail_cut = false;
  line.tail_bytes = kNameBytes;
  line.form = LengthForm::kBeforeDigits;
}

void end_line(HeaderLine& line) {
  ++line.bytes;
  if (!line.kept.empty() && line.kept.back() == '\r') line.kept.pop_back();
  if (line.named) {
    ++line.tail_bytes;
    if (line.tail.back() == '\r') line.tail.pop_back();
  }
}

// True if the line ends in a Content-Length line by its form: the name,
// digits, however many, and blanks around them.
bool ends_in_length(const HeaderLine& line) {
  return line.named && (line.form == LengthForm::kDigits ||
                        line.form == LengthForm::kBehindDigits);
}

// Reads the next block into the buffer, which holds no bytes ahead; false
// at the input's end.
bool fill(FrameInput& in) {
  in.begin = 0;
  in.end = 0;
  if (in.ended) return false;
  const std::size_t got =
      read_some(in.stream, in.buffer.data(), in.buffer.size());
  if (got == 0) {
    in.ended = true;
    return false;
  }
  in.end = got;
  return true;
}

// Reads the next line, up to its LF; false at the input's end.
bool read_line(FrameInput& in, HeaderLine& line) {
  start_line(line);
  for (;;) {
    if (in.begin == in.end && !fill(in)) return false;
    while (in.begin < in.end) {
      const char c = in.buffer[in.begin++];
      if (c == '\n') {
        end_line(line);
        return true;
      }
      add_to_line(line, c);
    }
  }
}

// Takes `count` bytes into `to`: those read ahead, then a rest smaller
// than a block through the buffer, so that what follows is read with it,
// a larger one straight into `to`. False at the input's end.
bool read_bytes(FrameInput& in, char* to, std::size_t count) {
  while (count != 0) {
    if (in.begin == in.end) {
      if (count < in.buffer.size()) {
        if (!fill(in)) return false;
      } else {
        const std::size_t got = in.ended ? 0 : read_some(in.stream, to, count);
        if (got == 0) {
          in.ended = true;
          return false;
        }
        to += got;
        count -= got;
        continue;
      }
    }
    const std::size_t part = std::min(count, in.end - in.begin);
    std::memcpy(to, in.buffer.data() + in.begin, part);
    in.begin += part;
    to += part;
    count -= part;
  }
  return true;
}

// Reads `count` bytes and drops them but for the first kTooLargeHeadBytes,
// kept in `head` where it is given; false at the input's end.
bool skip_bytes(FrameInput& in, std::uint64_t count, std::string* head) {
  while (count != 0) {
    if (in.begin == in.end && !fill(in)) return false;
    const auto part = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, in.end - in.begin));
    if (head != nullptr && head->size() < kTooLargeHeadBytes) {
      head->append(in.buffer.data() + in.begin,
                   std::min(part, kTooLargeHeadBytes - head->size()));
    }
    in.begin += part;
    count -= part;
  }
  return true;
}

}  // namespace

FrameInput::FrameInput(std::FILE* input) : stream(input), buffer(kInputBlock) {}

FrameStatus read_message(FrameInput& in, std::string& body) {
  body.clear();
  HeaderLine line;
  std::size_t header_bytes = 0;
  std::int64_t length = -1;
  bool broken = false;
  for (;;) {
    if (!read_line(in, line)) return FrameStatus::kEnd;
    const bool ends_in_header = ends_in_length(line);
    if (in.lost != FrameInput::Lost::kNo) {
      // Right behind the block a header line is no body, which is JSON:
      // the block had none.
      const bool header_here = (in.lost == FrameInput::Lost::kBehindBlock &&
                                starts_with_name(line.kept)) ||
                               ends_in_header;
      if (!header_here) {
        in.lost = FrameInput::Lost::kInBody;
        continue;
      }
      in.lost = FrameInput::Lost::kNo;
    }
    if (ends_in_header && line.name_at != 0) {
      // The block starts at the Content-Length; what stands in front is
      // the rest of a body, answered with its message or lost with it.
      header_bytes = 0;
      length = -1;
      broken = false;
      line.kept.swap(line.tail);
      line.cut = line.tail_cut;
      line.bytes = line.tail_bytes;
    }
    header_bytes += line.bytes;
    if (line.kept.empty()) {
      // An empty line before any header is a stray line end between
      // messages, which a client may send.
      if (header_bytes <= 2) {
        header_bytes = 0;
        continue;
      }
      break;
    }
    const std::int64_t value =
        line.cut ? content_length_cut(line.kept) : content_length(line.kept);
    if (value == -2) broken = true;
    if (value >= 0) length = value;
  }
  const bool header_too_large = header_bytes > kMaxHeaderBytes;
  if (broken || length < 0) {
    in.lost = FrameInput::Lost::kBehindBlock;
    return header_too_large ? FrameStatus::kHeaderTooLarge
                            : FrameStatus::kBrokenHeader;
  }
  const auto size = static_cast<std::uint64_t>(length);
  if (header_too_large) {
    // Bounded above by what the header says; read past it in blocks.
    if (!skip_bytes(in, size, nullptr)) return FrameStatus::kEnd;
    return FrameStatus::kHeaderTooLarge;
  }
  if (size > kMaxBodyBytes) {
    if (!skip_bytes(in, size, &body)) return FrameStatus::kEnd;
    return FrameStatus::kTooLarge;
  }
  body.resize(static_cast<std::size_t>(size));
  if (size != 0 && !read_bytes(in, &body[0], body.size())) {
    return FrameStatus::kEnd;
  }
  return FrameStatus::kMessage;
}

bool more_input_waiting(const FrameInput& in) {
  return in.begin != in.end || in.ended || input_pending(in.stream);
}

bool write_message(std::FILE* out, const std::string& body) {
  const std::string header =
      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
         std::fwrite(body.data(), 1, body.size(), out) == body.size() &&
         std::fflush(out) == 0;
}

}  // namespace korvan
