// Coverage-guided fuzz target: arbitrary bytes as a help source through
// korvan-lint's checker and its conversion (--convert), from a file with the
// smallest and the default read buffer, from memory and from a pipe, which
// cannot seek. What must hold of every finding, whatever findings are added: an
// error exactly when the plain reference compiler fails, the first error at the
// compiler's line, every position inside its line and the file, the byte a
// finding names where its kind names one, and the same findings for every
// buffer and stream, and without the scan's word on which pieces hold only
// ASCII.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "formats/source_reader.h"
#include "formats/text_encoding.h"
#include "lint/checker.h"
#include "lint/findings.h"
#include "lint/source_conversion.h"
#include "lint/utf16_source.h"
#include "tests/in_process_compile.h"
#include "tests/reference_compiler.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Seen {
  korvan::SourceFinding finding;
  std::string text;  // as korvan-lint prints it
};

void collect(void* context, const korvan::SourceFinding& finding) {
  auto& seen = *static_cast<std::vector<Seen>*>(context);
  Seen entry;
  entry.finding = finding;
  entry.finding.quote = nullptr;  // valid only during the call
  korvan::append_finding(finding, "f", entry.text);
  seen.push_back(entry);
}

std::vector<Seen> check_file(const std::string& source, std::size_t buffer,
                             korvan::CheckWay way = korvan::CheckWay()) {
  std::FILE* file = korvan::test::temp_file_holding(source);
  if (file == nullptr) fault("no temporary file");
  std::vector<Seen> seen;
  const korvan::CheckStatus status =
      korvan::check_source(file, {collect, &seen}, buffer, way);
  // A file that cannot be read at all is an empty one.
  if (status == korvan::CheckStatus::kReadFailed) fault("read error on a file");
  if (status == korvan::CheckStatus::kCannotRead && !source.empty()) {
    fault("a file with bytes cannot be read");
  }
  std::fclose(file);
  return seen;
}

std::vector<Seen> check_memory(const std::string& source, std::size_t buffer) {
  std::vector<Seen> seen;
  const korvan::CheckStatus status = korvan::check_source_bytes(
      reinterpret_cast<const unsigned char*>(source.data()), source.size(),
      {collect, &seen}, buffer);
  if (status == korvan::CheckStatus::kReadFailed ||
      status == korvan::CheckStatus::kCannotRead) {
    fault("bytes in memory cannot be read");
  }
  return seen;
}

std::vector<Seen> check_pipe(const std::string& source, std::size_t buffer) {
  int ends[2];
  if (pipe(ends) != 0) fault("no pipe");
  // libFuzzer's timer signal would break off a read of the pipe, which the
  // checker rightly takes for a read error: it waits until the pipe is
  // done, in both threads (the writer inherits the mask).
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &timer, &before);
  std::thread writer([&source, ends] {
    std::size_t done = 0;
    while (done < source.size()) {
      const ssize_t put =
          write(ends[1], source.data() + done, source.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;  // the checker stopped reading
      done += static_cast<std::size_t>(put);
    }
    close(ends[1]);
  });
  std::FILE* file = fdopen(ends[0], "rb");
  if (file == nullptr) fault("no stream for the pipe");
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::vector<Seen> seen;
  const korvan::CheckStatus status =
      korvan::check_source(file, {collect, &seen}, buffer);
  if (status == korvan::CheckStatus::kReadFailed) fault("read error on a pipe");
  if (status == korvan::CheckStatus::kCannotRead && !source.empty()) {
    fault("a pipe with bytes cannot be read");
  }
  std::fclose(file);
  writer.join();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return seen;
}

bool is_end_byte(korvan::SourceFindingKind kind) {
  return kind == korvan::SourceFindingKind::kEndByteWithMore ||
         kind == korvan::SourceFindingKind::kEndByteUncounted;
}

// The offset a finding names, checked to lie inside its line and the file
// (at most at the line feed that ends the line, or at the end of the file),
// and its column against it: counted in characters, never more than the
// bytes before it, and equal to them where the line holds no byte above
// ASCII before it (a byte-order mark counts none). In a file recognised
// as UTF-16 it counts the two-byte characters from the first one behind
// the line's line feed byte, the mark none.
// A character of a UTF-16 file stands at the editor's line and column by
// its units, the whole file read: a line feed, a CR, or CR and line feed end
// a line, and a surrogate pair is one character.
bool is_unit_finding(const korvan::SourceFinding& finding,
                     korvan::Utf16Form utf16) {
  return utf16 != korvan::Utf16Form::kNone &&
         (finding.kind == korvan::SourceFindingKind::kNoCodePage437Byte ||
          finding.kind == korvan::SourceFindingKind::kNoCodePage437Again);
}

void check_unit_position(const korvan::SourceFinding& finding,
                         const std::string& source, korvan::Utf16Form utf16) {
  const std::uint64_t base = korvan::has_utf16_mark(utf16) ? 2 : 0;
  if (finding.offset < base || (finding.offset - base) % 2 != 0 ||
      finding.offset + 2 > source.size()) {
    fault("a UTF-16 character finding not at a unit");
  }
  const bool big = korvan::is_big_endian(utf16);
  const auto unit_at = [&](std::uint64_t at) {
    return korvan::utf16_unit(static_cast<unsigned char>(source[at]),
                              static_cast<unsigned char>(source[at + 1]), big);
  };
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool after_cr = false;
  for (std::uint64_t at = base; at < finding.offset; at += 2) {
    const char16_t unit = unit_at(at);
    if (unit == '\n' || unit == '\r') {
      if (!(unit == '\n' && after_cr)) {
        ++line;
        column = 1;
      }
      after_cr = unit == '\r';
      continue;
    }
    after_cr = false;
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF &&
                      at + 4 <= finding.offset && unit_at(at + 2) >= 0xDC00 &&
                      unit_at(at + 2) <= 0xDFFF;
    if (pair) at += 2;
    ++column;
  }
  if (finding.line != line || finding.column != column) {
    fault("a UTF-16 character finding not at its unit's line and column");
  }
}

std::uint64_t offset_of(const korvan::SourceFinding& finding,
                        const std::vector<std::uint64_t>& line_starts,
                        const std::string& source, korvan::Utf16Form utf16) {
  const std::uint64_t size = source.size();
  if (is_unit_finding(finding, utf16)) {
    check_unit_position(finding, source, utf16);
    return finding.offset;
  }
  if (finding.line == 0 || finding.line > line_starts.size()) {
    fault("line outside the file");
  }
  if (finding.column == 0) fault("column 0");
  std::uint64_t start = line_starts[finding.line - 1];
  const std::uint64_t line_end =
      finding.line < line_starts.size() ? line_starts[finding.line] - 1 : size;
  const std::uint64_t offset = finding.offset;
  if (offset < start || offset > line_end) fault("offset outside its line");
  if (utf16 != korvan::Utf16Form::kNone) {
    const std::uint64_t base = korvan::has_utf16_mark(utf16) ? 2 : 0;
    const std::uint64_t unit = offset < base ? 0 : (offset - base) / 2;
    const std::uint64_t first = finding.line == 1 ? 0 : (start - base + 1) / 2;
    // A surrogate pair is one character.
    std::uint64_t pairs = 0;
    const bool big = korvan::is_big_endian(utf16);
    for (std::uint64_t u = first; u < unit; ++u) {
      const std::uint64_t at = base + 2 * u;
      const auto high = static_cast<unsigned char>(source[at + (big ? 0 : 1)]);
      if (high >= 0xDC && high <= 0xDF) ++pairs;
    }
    const std::uint64_t units = unit >= first ? unit - first : 0;
    const std::uint64_t column = units > pairs ? units - pairs + 1 : 1;
    if (finding.column != column) fault("column not the UTF-16 character");
    return offset;
  }
  if (start == 0 && source.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    start = offset < 3 ? offset : 3;
  }
  if (finding.column - 1 > offset - start) fault("column past its bytes");
  bool ascii = true;
  for (std::uint64_t i = start; i < offset; ++i) {
    if (static_cast<unsigned char>(source[i]) >= 0x80) ascii = false;
  }
  if (ascii && finding.column - 1 != offset - start) {
    fault("column not the byte in an ASCII line");
  }
  return offset;
}

// The byte at `offset`, or -1 at the end of the file.
int byte_at(const std::string& source, std::uint64_t offset) {
  if (offset >= source.size()) return -1;
  return static_cast<unsigned char>(source[offset]);
}

void check_byte(const Seen& seen, const std::string& source,
                std::uint64_t offset, korvan::Utf16Form utf16) {
  const int byte = byte_at(source, offset);
  using korvan::SourceFindingKind;
  switch (seen.finding.kind) {
    case SourceFindingKind::kBadNumber:
    case SourceFindingKind::kNumberAgain:
      if (byte != '.') fault("a marker finding not at its dot");
      break;
    case SourceFindingKind::kDigitsIntoLetter:
      if (!((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))) {
        fault("a letter finding not at a letter");
      }
      break;
    case SourceFindingKind::kByteOrderMark:
      if (offset != 0 || byte != 0xEF) fault("a byte-order mark not at 0");
      break;
    case SourceFindingKind::kEndByteWithMore:
    case SourceFindingKind::kEndByteUncounted:
      if (byte != 0x1A) fault("an end-byte finding not at a 0x1A");
      break;
    case SourceFindingKind::kNulInText:
      if (byte != 0) fault("a NUL finding not at a NUL");
      break;
    case SourceFindingKind::kStrayCr:
      if (byte != '\r') fault("a stray CR finding not at a CR");
      break;
    case SourceFindingKind::kTextStartsWithFF:
      if (byte != 0xFF) fault("a leading 0xFF finding not at 0xFF");
      break;
    case SourceFindingKind::kLooksLikeUtf8:
      if (byte < 0xC2) fault("a UTF-8 finding not at a lead byte");
      break;
    case SourceFindingKind::kNoCodePage437Byte:
    case SourceFindingKind::kNoCodePage437Again:
      // A UTF-16 unit's place is checked by unit_position.
      if (seen.finding.form.encoding == korvan::SourceEncoding::kUtf8 &&
          byte < 0xC2) {
        fault("a character finding not at a lead byte");
      }
      if (seen.finding.form.encoding == korvan::SourceEncoding::kWindows1252 &&
          byte < 0x80) {
        fault("a Windows-1252 character finding not at a byte above ASCII");
      }
      break;
    case SourceFindingKind::kCrOnlyLineEnds:
      if (byte != '\r') fault("a CR-only finding not at a CR");
      break;
    case SourceFindingKind::kCutSplitsUtf8:
      if (byte < 0x80 || byte > 0xBF) {
        fault("a split sequence not at a continuation byte");
      }
      break;
    case SourceFindingKind::kLooksLikeWindows1252:
      if (byte != 0xE4 && byte != 0xF6 && byte != 0xFC && byte != 0xC4 &&
          byte != 0xD6 && byte != 0xDC && byte != 0xDF) {
        fault("a Windows-1252 finding not at an umlaut byte");
      }
      break;
    case SourceFindingKind::kLooksLikeMarker:
      if (byte != '.' && byte != ',' && byte != ':') {
        fault("a marker look-alike not at its sign");
      }
      break;
    case SourceFindingKind::kLineCut:
    case SourceFindingKind::kLineOf255:
      // Placed between bytes, where a CR may follow: their position is
      // checked above.
      break;
    case SourceFindingKind::kUtf16:
      // About the whole file, at its first character, which is a CR
      // where the file begins with an empty line.
      if (offset != (korvan::has_utf16_mark(utf16) ? 2 : 0)) {
        fault("a UTF-16 finding not at the first character");
      }
      break;
    case SourceFindingKind::kLineTooWide:
    case SourceFindingKind::kBadWidth:
    case SourceFindingKind::kTextBeforeMarker:
    case SourceFindingKind::kTooLarge:
    case SourceFindingKind::kLineLengthened:
      // Their position is checked above; their byte is never a CR, which
      // korvan drops wherever it stands.
      if (byte == '\r') fault("a finding on a CR");
      break;
  }
}

void compare(const std::vector<Seen>& want, const std::vector<Seen>& got,
             const char* what) {
  if (want.size() != got.size()) fault(what);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i].text != got[i].text) fault(what);
  }
}

}  // namespace

// The checker may stop reading a pipe before its writer is done: the
// writer must see the failed write, not die of SIGPIPE.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

void ignore_finding(void*, const korvan::SourceFinding&) {}

// --convert's way: the checker's pass over the whole input tells the form,
// and the conversion of it reads to the end; a file in a single-byte
// encoding keeps every byte from its first 0x1A on.
void check_conversion(const std::string& source) {
  std::FILE* file = korvan::test::temp_file_holding(source);
  if (file == nullptr) fault("no temporary file");
  struct Told {
    bool known = false;
    korvan::SourceForm form;
  } told;
  korvan::FindingSink sink;
  sink.report = ignore_finding;
  sink.form = [](void* context, const korvan::SourceForm& form) {
    auto& into = *static_cast<Told*>(context);
    into.known = true;
    into.form = form;
  };
  sink.context = &told;
  korvan::CheckOptions options;
  options.whole_input = true;
  (void)korvan::check_source(file, sink, korvan::kReadBufferSize,
                             korvan::CheckWay(), options);
  if (!told.known) fault("the form of the whole input is not told");
  std::rewind(file);
  std::FILE* converted = std::tmpfile();
  if (converted == nullptr) fault("no temporary file");
  if (korvan::convert_source(file, converted, told.form, {}) !=
      korvan::ConvertStatus::kConverted) {
    fault("a form that reads a file and writes another fails");
  }
  std::string out;
  std::rewind(converted);
  char block[4096];
  for (std::size_t got;
       (got = std::fread(block, 1, sizeof block, converted)) != 0;) {
    out.append(block, got);
  }
  std::fclose(converted);
  std::fclose(file);
  const bool utf16 = korvan::is_utf16(told.form.encoding);
  const std::size_t end_byte = source.find('\x1A');
  if (!utf16 && end_byte != std::string::npos &&
      (out.size() < source.size() - end_byte ||
       out.compare(out.size() - (source.size() - end_byte), std::string::npos,
                   source, end_byte, std::string::npos) != 0)) {
    fault("the bytes behind the first 0x1A are not kept");
  }
  if (korvan::needs_no_conversion(told.form) && out != source) {
    fault("a file that needs no change is changed");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  check_conversion(source);
  const std::vector<Seen> findings = check_file(source, 0);
  // A check that stopped at its bound says nothing of the rest.
  if (findings.size() == korvan::kMaxFindings) return 0;
  compare(findings, check_file(source, korvan::kReadBufferSize),
          "findings differ between the smallest and the default buffer");
  // The bytes in memory, as an editor's buffer is checked, like the file.
  compare(findings, check_memory(source, 0),
          "findings differ between a file and memory");
  compare(findings, check_memory(source, korvan::kReadBufferSize),
          "findings differ between a file and memory, default buffer");
  // The checker's quick way for plain ASCII lines against its full checks.
  compare(findings,
          check_file(source, korvan::kReadBufferSize,
                     {korvan::ScanPath::kPortable, false}),
          "findings differ without the scan's word on ASCII");

  std::vector<std::uint64_t> line_starts{0};
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\n') line_starts.push_back(i + 1);
  }
  // What the checker recognises from the bytes before the first 0x1A.
  const std::size_t end_byte = source.find('\x1A');
  const korvan::Utf16Form utf16 = korvan::recognise_utf16(
      data, end_byte == std::string::npos ? size : end_byte);
  const korvan::test::ReferenceResult compiled =
      korvan::test::reference_compile(source);
  bool seen_error = false;
  for (const Seen& seen : findings) {
    const std::uint64_t offset =
        offset_of(seen.finding, line_starts, source, utf16);
    check_byte(seen, source, offset, utf16);
    if (korvan::severity_of(seen.finding.kind) != korvan::Severity::kError) {
      continue;
    }
    if (!seen_error) {
      const std::uint64_t line = seen.finding.korvan_line != 0
                                     ? seen.finding.korvan_line
                                     : seen.finding.line;
      if (compiled.ok) fault("an error in a source that compiles");
      if (line != compiled.bad_line) fault("first error not at korvan's line");
    }
    seen_error = true;
  }
  if (!compiled.ok && !seen_error) fault("no error in a source that fails");

  // From a pipe the bytes behind a 0x1A cannot be counted again: the
  // finding at the 0x1A may read differently, or stand where a file has
  // none; every other finding is the same.
  const std::vector<Seen> piped = check_pipe(source, 0);
  std::vector<Seen> want;
  std::vector<Seen> got;
  // In UTF-16 the bytes behind a 0x1A are part of the file's characters:
  // what is said of the whole file and its characters may differ too.
  const auto behind_differs = [&](const korvan::SourceFinding& finding) {
    return is_end_byte(finding.kind) ||
           (utf16 != korvan::Utf16Form::kNone &&
            end_byte != std::string::npos &&
            (finding.kind == korvan::SourceFindingKind::kUtf16 ||
             is_unit_finding(finding, utf16)));
  };
  for (const Seen& seen : findings) {
    if (!behind_differs(seen.finding)) want.push_back(seen);
  }
  for (const Seen& seen : piped) {
    if (behind_differs(seen.finding)) {
      check_byte(seen, source,
                 offset_of(seen.finding, line_starts, source, utf16), utf16);
    } else {
      got.push_back(seen);
    }
  }
  compare(want, got, "findings differ between a file and a pipe");
  return 0;
}
