#include "lint/checker.h"

#include <array>
#include <cstring>

#include "compiler/line_compiler.h"
#include "formats/code_page_437.h"
#include "formats/text_encoding.h"
#include "korvan/help_file.h"
#include "lint/behind_end_byte.h"
#include "lint/editor_columns.h"
#include "lint/encoding_check.h"
#include "lint/lacking_characters.h"
#include "lint/marker_heads.h"
#include "lint/utf16_source.h"

namespace korvan {
namespace {

// Everything one check holds from the first piece to the end of input.
struct CheckState {
  FindingSink sink;
  SourceReader reader;
  // Line pieces read so far: korvan's line number.
  std::uint64_t pieces = 0;
  // The line feeds behind a 0x1A (those before it are the editor's lines),
  // and those of the whole input with a CR in front, for the file's line
  // ends (a UTF-16 file's Utf16Lines counts its own).
  std::uint64_t line_feeds_behind = 0;
  std::uint64_t crlf_line_feeds = 0;
  // Where each place stands in the editor.
  EditorColumns columns;
  // The editor line whose stray CR was reported last, 0 for none.
  std::uint64_t stray_cr_line = 0;
  // The encoding as far as the end of the current piece.
  EncodingCheck encoding;
  // Where the first UTF-8 sequence and the first Windows-1252 sign stand.
  std::uint64_t utf8_line = 0;
  std::uint64_t utf8_column = 0;
  std::uint64_t windows_line = 0;
  std::uint64_t windows_column = 0;
  // Characters without a code page 437 byte, kept for the end of the pass,
  // when the file's encoding is known: read as UTF-8 while the file is
  // UTF-8 so far (in a UTF-16 file, its units instead), and each byte at or
  // above 0x80 read as Windows-1252.
  LackingCheck lacking;
  // Until the first line feed: where the next byte would stand if no CR
  // came between, the editor lines that CRs alone began, the first such CR
  // and its column, and the markers at those lines' starts.
  std::uint64_t cr_next = 0;
  std::uint64_t cr_lines = 0;
  std::uint64_t first_cr = 0;
  std::uint64_t first_cr_column = 0;
  MarkerHeads cr_heads;
  // The help window's width in force, 0 for none.
  std::uint64_t width = 0;
  // The editor line of the last marker of each number, 0 for none.
  std::array<std::uint64_t, kMaxHelpTextNumber> marker_lines{};
  // The offset of the last marker of each number, for the sink's markers.
  std::array<std::uint64_t, kMaxHelpTextNumber> marker_offsets{};
  // The help text that text lines belong to: the last good marker's, 0
  // before the first.
  int current_text = 0;
  // The size the compiled help file has reached, as korvan's writer counts
  // it, until the first byte that would not fit.
  std::uint64_t output_size = kFirstTextOffset;
  // Findings reported so far, up to kMaxFindings.
  std::uint64_t findings = 0;
  // A file saved as UTF-16, recognised from its first bytes, and its lines
  // as an editor reads them.
  Utf16Lines utf16;
  // The flags stand together, so that the state packs tightly.
  bool seen_marker = false;
  bool text_before_reported = false;
  // The piece before was cut off after 255 bytes.
  bool after_cut = false;
  // A line feed has been read: CRs alone are no longer counted.
  bool line_feed_seen = false;
  // CRs stand between the last piece and the input's end, or behind the
  // bytes of a piece before the first line feed.
  bool trailing_cr = false;
  bool cr_behind_piece = false;
  // The caller gave the width: the source's width lines do not change it.
  bool width_given = false;
  // The check goes on to the input's end whatever it finds (CheckOptions).
  bool whole_input = false;
  // The help file would grow past its size limit.
  bool too_large = false;
  // A finding beyond kMaxFindings came: the check stopped short.
  bool findings_dropped = false;
  // The pass ends behind the current piece: the help file grew past its
  // limit (unless the whole input is wanted), or findings were dropped.
  bool stopped = false;
};

std::uint64_t piece_byte_offset(const CheckState& state, const LinePiece& piece,
                                std::size_t index) {
  return piece_byte_offset(state.columns, piece, index);
}

// The editor column of the byte at `offset` in the current line, in the
// file's encoding as far as it is known.
std::uint64_t column_of(const CheckState& state, std::uint64_t offset) {
  if (state.utf16.form != Utf16Form::kNone) {
    return utf16_column(state.columns, state.utf16, offset);
  }
  return state.encoding.not_utf8 ? byte_column(state.columns, offset)
                                 : utf8_column(state.columns, offset);
}

SourceFinding finding_at(const CheckState& state, SourceFindingKind kind,
                         std::uint64_t offset) {
  SourceFinding finding;
  finding.kind = kind;
  finding.line = state.columns.line;
  finding.column = column_of(state, offset);
  finding.offset = offset;
  return finding;
}

void report(CheckState& state, const SourceFinding& finding) {
  if (state.utf16.form != Utf16Form::kNone &&
      !facts_of(finding.kind).reported_in_utf16) {
    return;
  }
  if (state.findings == kMaxFindings && !state.whole_input) {
    state.findings_dropped = true;
    state.stopped = true;
    return;
  }
  ++state.findings;
  state.sink.report(state.sink.context, finding);
}

// The piece continues a line that the piece before cut off after 255 bytes;
// the cut lies where this piece's bytes begin in the file.
void check_cut(CheckState& state, const LinePiece& piece) {
  SourceFinding finding =
      finding_at(state, SourceFindingKind::kLineCut, state.columns.piece_start);
  finding.rest_empty = piece.length == 0;
  finding.rest_kind = line_kind(piece);
  if (finding.rest_empty && state.columns.pieces_in_line == 1) {
    finding.kind = SourceFindingKind::kLineOf255;
  }
  report(state, finding);
  if (state.encoding.completed_split == state.columns.piece_start &&
      !state.encoding.not_utf8) {
    report(state, finding_at(state, SourceFindingKind::kCutSplitsUtf8,
                             state.columns.piece_start));
  }
}

// Counts `bytes` more of the help file that korvan would write for the
// current piece, and reports the first that would need an offset of 2^32
// or more, where korvan stops with "waere groesser als 4 GiB".
void add_output(CheckState& state, std::uint64_t bytes, std::uint64_t offset) {
  if (state.too_large) return;
  if (state.output_size + bytes > kMaxHelpFileSize) {
    state.too_large = true;
    state.stopped = !state.whole_input;
    report(state, finding_at(state, SourceFindingKind::kTooLarge, offset));
    return;
  }
  state.output_size += bytes;
}

void check_byte_order_mark(CheckState& state, const LinePiece& piece) {
  // A CR among the first three bytes would be dropped: then the file does
  // not start with the mark, though the piece does. (kNoStrayCr is above
  // any length.)
  if (piece.length >= 3 && piece.bytes[0] == 0xEF && piece.bytes[1] == 0xBB &&
      piece.bytes[2] == 0xBF && piece.stray_cr >= 3) {
    state.columns.byte_order_mark = true;
    report(state, finding_at(state, SourceFindingKind::kByteOrderMark, 0));
  }
}

// The marker line to the sink; `finding` holds its place and number.
void tell_marker(CheckState& state, const LinePiece& piece,
                 const SourceFinding& finding, int number) {
  MarkerLine marker;
  marker.number = number;
  marker.offset = finding.offset;
  marker.line = finding.line;
  marker.end = piece_byte_offset(state, piece, piece.length);
  const std::size_t digits_end = finding.number.digits_end;
  const std::size_t text = text_length(piece);
  marker.title = piece.bytes + digits_end;
  marker.title_length = text > digits_end ? text - digits_end : 0;
  if (number != 0) {
    std::uint64_t& last =
        state.marker_offsets[static_cast<std::size_t>(number - 1)];
    if (state.marker_lines[static_cast<std::size_t>(number - 1)] != 0) {
      marker.replaces = last;
    }
    last = marker.offset;
  }
  state.sink.marker(state.sink.context, marker);
}

void check_marker(CheckState& state, const LinePiece& piece) {
  state.seen_marker = true;
  const int number = help_text_number(piece);
  const std::uint64_t start = piece_byte_offset(state, piece, 0);
  // The terminator that closes the text before, as korvan writes it.
  if (marker_closes_text(state.output_size)) add_output(state, 1, start);
  // A text may start at 2^32 only if no byte follows; korvan refuses that.
  if (number != 0 && state.output_size >= kMaxHelpFileSize) {
    add_output(state, 1, start);
  }
  SourceFinding finding =
      finding_at(state, SourceFindingKind::kBadNumber, start);
  finding.number = read_marker_number(piece);
  finding.quote = piece.bytes;
  finding.quote_length = piece.length;
  if (state.sink.marker != nullptr) tell_marker(state, piece, finding, number);
  if (number == 0) {
    if (state.pieces != state.columns.line) finding.korvan_line = state.pieces;
    report(state, finding);
    return;
  }
  const std::size_t after_digits = finding.number.digits_end;
  if (after_digits < piece.length &&
      is_ascii_letter(piece.bytes[after_digits])) {
    SourceFinding letter = finding;
    letter.kind = SourceFindingKind::kDigitsIntoLetter;
    letter.offset = piece_byte_offset(state, piece, after_digits);
    letter.column = column_of(state, letter.offset);
    report(state, letter);
  }
  std::uint64_t& earlier =
      state.marker_lines[static_cast<std::size_t>(number - 1)];
  if (earlier != 0) {
    finding.kind = SourceFindingKind::kNumberAgain;
    finding.earlier_line = earlier;
    report(state, finding);
  }
  earlier = state.columns.line;
  state.current_text = number;
}

bool is_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// A text line that shows that its author meant a marker line: ",12" and
// ":12" at the start, or blanks and tabs, then '.' and a digit. Text such
// as "12,5 %" or "  ... 3 Liter" does not match.
struct MarkerLookAlike {
  bool found = false;
  // The index of the ',', ':' or '.' that stands for the marker's point.
  std::size_t point = 0;
};

MarkerLookAlike marker_look_alike(const LinePiece& piece) {
  const unsigned char* const bytes = piece.bytes;
  const std::size_t length = piece.length;
  if (length >= 2 && (bytes[0] == ',' || bytes[0] == ':') &&
      is_digit(bytes[1])) {
    return {true, 0};
  }
  std::size_t at = 0;
  while (at < length && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
  if (at + 1 >= length || bytes[at] != '.' || !is_digit(bytes[at + 1])) {
    return {};
  }
  return {true, at};
}

void check_marker_look_alike(CheckState& state, const LinePiece& piece) {
  const MarkerLookAlike look_alike = marker_look_alike(piece);
  if (!look_alike.found) return;
  const std::size_t at = look_alike.point;
  SourceFinding finding = finding_at(state, SourceFindingKind::kLooksLikeMarker,
                                     piece_byte_offset(state, piece, at));
  finding.quote = piece.bytes;
  finding.quote_length = piece.length;
  finding.current_text = state.current_text;
  // The number it would have had: a piece that starts at the point.
  LinePiece marker;
  marker.bytes = piece.bytes + at;
  marker.length = piece.length - at;
  finding.number = read_marker_number(marker);
  report(state, finding);
}

void check_text_line(CheckState& state, const LinePiece& piece) {
  add_output(state, text_length(piece) + 1, state.columns.piece_start);
  if (!state.seen_marker && !state.text_before_reported &&
      text_length(piece) != 0) {
    state.text_before_reported = true;
    report(state, finding_at(state, SourceFindingKind::kTextBeforeMarker,
                             piece_byte_offset(state, piece, 0)));
  }
  if (state.columns.pieces_in_line == 0) check_marker_look_alike(state, piece);
  if (piece.length != 0 && piece.bytes[0] == 0xFF) {
    report(state, finding_at(state, SourceFindingKind::kTextStartsWithFF,
                             piece_byte_offset(state, piece, 0)));
  }
  if (piece.nul_free || piece.length == 0) return;
  const void* nul = std::memchr(piece.bytes, '\0', piece.length);
  if (nul == nullptr) return;
  const std::size_t index = static_cast<std::size_t>(
      static_cast<const unsigned char*>(nul) - piece.bytes);
  // A NUL at the end of the line drops nothing: the record ends there
  // anyway.
  if (index + 1 == piece.length) return;
  SourceFinding finding = finding_at(state, SourceFindingKind::kNulInText,
                                     piece_byte_offset(state, piece, index));
  finding.dropped = piece.length - index - 1;
  report(state, finding);
}

// Feeds the piece's bytes to the encoding check, as the runs that stand
// together in the file, and notes what it found in them.
void check_encoding(CheckState& state, const LinePiece& piece) {
  EncodingCheck& encoding = state.encoding;
  const bool had_sequence = encoding.first_sequence != kNoEncodingOffset;
  const bool had_sign = encoding.windows_signs != 0;
  std::uint64_t split = kNoEncodingOffset;
  bool above_ascii = false;
  encoding.unmappable_count = 0;
  if (piece.byte_offsets == nullptr) {
    // The reader's scan tells most pieces of plain ASCII, which then cost
    // no look at their bytes.
    if (piece.ascii_only) {
      pass_ascii_run(encoding, piece.bytes, piece.length,
                     state.columns.piece_start);
    } else {
      above_ascii = check_encoding_run(encoding, piece.bytes, piece.length,
                                       state.columns.piece_start);
    }
    split = encoding.completed_split;
  } else {
    for (std::size_t i = 0; i < piece.length;) {
      std::size_t end = i + 1;
      while (end < piece.length &&
             piece.byte_offsets[end] == piece.byte_offsets[end - 1] + 1) {
        ++end;
      }
      above_ascii |= check_encoding_run(encoding, piece.bytes + i, end - i,
                                        piece.byte_offsets[i]);
      if (i == 0) split = encoding.completed_split;
      i = end;
    }
  }
  encoding.completed_split = split;
  state.columns.piece_above_ascii = above_ascii;
  if (!had_sequence && encoding.first_sequence != kNoEncodingOffset &&
      !encoding.not_utf8) {
    state.utf8_line = state.columns.line;
    state.utf8_column = column_of(state, encoding.first_sequence);
  }
  if (!had_sign && encoding.windows_signs != 0) {
    state.windows_line = state.columns.line;
    state.windows_column = column_of(state, encoding.first_windows_sign);
  }
}

// The characters that code page 437 has no byte for, as far as the file
// may be UTF-8 or Windows-1252; a UTF-16 file's characters are its units'
// (Utf16Lines).
void check_unmappable(CheckState& state, const LinePiece& piece) {
  if (state.utf16.form != Utf16Form::kNone) return;
  check_lacking(state.lacking, state.encoding, state.columns, piece);
}

// Until the file's first line feed: the editor lines that CRs alone begin,
// which korvan reads as one, and the markers among them. Only CRs are
// dropped from inside a piece, so a gap between two bytes' offsets is CRs.
void check_cr_lines(CheckState& state, const LinePiece& piece) {
  for (std::size_t i = 0; i < piece.length; ++i) {
    const std::uint64_t offset = piece_byte_offset(state, piece, i);
    if (offset != state.cr_next) {
      if (state.cr_lines++ == 0) {
        state.first_cr = state.cr_next;
        state.first_cr_column = column_of(state, state.cr_next);
      }
      end_marker_head(state.cr_heads);
    }
    // The mark is no part of the line an editor shows.
    if (!(state.columns.byte_order_mark && offset < 3)) {
      add_marker_byte(state.cr_heads, piece.bytes[i]);
    }
    state.cr_next = offset + 1;
  }
  // A CR behind the piece's last byte, in front of its line feed or the
  // input's end, is the file's too.
  const std::uint64_t behind = piece_byte_offset(state, piece, piece.length);
  if (state.columns.piece_end > behind + (piece.has_line_feed ? 1 : 0)) {
    state.cr_behind_piece = true;
  }
}

bool is_blank(unsigned char byte) { return byte == ' ' || byte == '\t'; }

// "; korvan-lint --width N" sets the help window's width for the lines
// behind it, unless the caller gave one; a bad N is reported and changes
// nothing.
void check_width_line(CheckState& state, const LinePiece& piece) {
  static const char kWord[] = "korvan-lint";
  static const char kOption[] = "--width";
  const unsigned char* const bytes = piece.bytes;
  const std::size_t length = piece.length;
  std::size_t at = 1;
  while (at < length && is_blank(bytes[at])) ++at;
  if (length - at < sizeof kWord - 1 ||
      std::memcmp(bytes + at, kWord, sizeof kWord - 1) != 0) {
    return;
  }
  at += sizeof kWord - 1;
  if (at == length || !is_blank(bytes[at])) return;
  while (at < length && is_blank(bytes[at])) ++at;
  if (length - at < sizeof kOption - 1 ||
      std::memcmp(bytes + at, kOption, sizeof kOption - 1) != 0) {
    return;
  }
  at += sizeof kOption - 1;
  if (at < length && bytes[at] == '=') {
    ++at;
  } else {
    if (at == length || !is_blank(bytes[at])) return;
    while (at < length && is_blank(bytes[at])) ++at;
  }
  std::size_t end = at;
  while (end < length && !is_blank(bytes[end]) && bytes[end] != '\0') ++end;
  const std::uint32_t width =
      parse_width(reinterpret_cast<const char*>(bytes + at), end - at);
  if (width == 0) {
    SourceFinding finding = finding_at(state, SourceFindingKind::kBadWidth,
                                       piece_byte_offset(state, piece, at));
    finding.quote = bytes;
    finding.quote_length = length;
    report(state, finding);
    return;
  }
  if (!state.width_given) state.width = width;
}

// A text line piece wider than the help window, at its first character
// beyond it: characters as columns count them.
void check_width(CheckState& state, const LinePiece& piece) {
  const std::size_t length = text_length(piece);
  const bool mark = mark_in_piece(state.columns);
  const bool by_sequence =
      !state.encoding.not_utf8 && state.columns.piece_above_ascii;
  std::size_t at = mark ? 3 : 0;
  std::uint64_t characters = 0;
  std::size_t beyond = length;
  for (; at < length; ++at) {
    if (by_sequence && is_utf8_continuation(piece.bytes[at])) continue;
    if (characters++ == state.width) beyond = at;
  }
  if (characters <= state.width) return;
  SourceFinding finding = finding_at(state, SourceFindingKind::kLineTooWide,
                                     piece_byte_offset(state, piece, beyond));
  finding.width = state.width;
  finding.characters = characters;
  report(state, finding);
}

void check_piece(CheckState& state, const LinePiece& piece) {
  // The mark first: the encoding check places what it finds past it.
  if (state.pieces == 1) check_byte_order_mark(state, piece);
  check_encoding(state, piece);
  // A piece short of 255 bytes ends its line, at a line feed or at the
  // input's end: a UTF-8 sequence still open there is none, for the piece's
  // own findings too.
  if (piece.length < kMaxLinePiece) {
    end_encoding_check(state.encoding);
  }
  if (state.after_cut) check_cut(state, piece);
  if (!state.line_feed_seen) check_cr_lines(state, piece);
  switch (line_kind(piece)) {
    case LineKind::kComment:
      check_width_line(state, piece);
      break;
    case LineKind::kMarker:
      check_marker(state, piece);
      break;
    case LineKind::kText:
      check_text_line(state, piece);
      if (state.width != 0 && piece.length > state.width) {
        check_width(state, piece);
      }
      break;
  }
  if (piece.stray_cr != kNoStrayCr &&
      state.stray_cr_line != state.columns.line) {
    state.stray_cr_line = state.columns.line;
    report(state, finding_at(state, SourceFindingKind::kStrayCr,
                             state.columns.piece_start + piece.stray_cr));
  }
  check_unmappable(state, piece);
  state.after_cut = piece.length == kMaxLinePiece && !piece.has_line_feed;
}

// What follows the 0x1A that ended the input, if anything is lost there.
void check_end_byte(CheckState& state, std::uint64_t end_byte) {
  const bool at_line_start = end_byte == state.columns.line_start;
  const SourceReader& reader = state.reader;
  // Placed before the units behind it are read, which move the columns.
  SourceFinding finding =
      finding_at(state, SourceFindingKind::kEndByteWithMore, end_byte);
  // A UTF-16 file goes on behind the 0x1A, which is a byte of a character
  // there: its units are read on from the byte itself.
  Utf16Lines* const utf16 =
      state.utf16.form != Utf16Form::kNone ? &state.utf16 : nullptr;
  if (utf16 != nullptr) add_utf16_byte(*utf16, kEndOfInput);
  const BehindEndByte behind = read_behind_end_byte(
      state.reader.input, reader.stream_start, end_byte, at_line_start, utf16);
  state.line_feeds_behind = behind.line_feeds;
  state.crlf_line_feeds += behind.crlf_line_feeds;
  finding.behind.at_least = behind.at_least;
  finding.behind.bytes = behind.bytes;
  finding.behind.lines = behind.lines;
  finding.hidden_texts = behind.hidden_texts;
  if (behind.read_failed) {
    finding.kind = SourceFindingKind::kEndByteUncounted;
  } else if (behind.bytes == 0 || behind.only_padding) {
    // Nothing behind it, or only padding (more 0x1A bytes, or the line end
    // an editor adds at the end of a file): nothing lost, as far as can be
    // seen.
    if (!behind.at_least) return;
    finding.kind = SourceFindingKind::kEndByteUncounted;
  }
  report(state, finding);
}

// The file's form, now that all of it has been seen: the one place that
// decides it. A UTF-16 file was recognised from its first bytes, the UTF-8
// byte-order mark from the first piece; the rest is told by the whole input.
SourceForm decide_form(const CheckState& state) {
  SourceForm form;
  const Utf16Form utf16 = state.utf16.form;
  if (utf16 != Utf16Form::kNone) {
    form.encoding = is_big_endian(utf16) ? SourceEncoding::kUtf16BigEndian
                                         : SourceEncoding::kUtf16LittleEndian;
    form.byte_order_mark = has_utf16_mark(utf16);
    form.from_bytes = true;
    form.cr_only = state.utf16.line_feeds == 0 && state.utf16.crs != 0;
    form.cr_line_ends = form.cr_only;
    form.crlf = state.utf16.line_feeds != 0 &&
                state.utf16.crlf_line_feeds == state.utf16.line_feeds;
    return form;
  }
  if (is_utf8(state.encoding)) {
    form.encoding = SourceEncoding::kUtf8;
  } else if (looks_like_windows_1252(state.encoding)) {
    form.encoding = SourceEncoding::kWindows1252;
  }
  form.byte_order_mark = state.columns.byte_order_mark;
  form.cr_only = !state.line_feed_seen && state.cr_lines != 0;
  form.cr_line_ends =
      !state.line_feed_seen && state.line_feeds_behind == 0 &&
      (state.cr_lines != 0 || state.trailing_cr || state.cr_behind_piece);
  form.from_bytes = state.encoding.not_utf8 ||
                    state.encoding.first_sequence != kNoEncodingOffset;
  const std::uint64_t line_feeds =
      state.columns.line - 1 + state.line_feeds_behind;
  form.crlf = line_feeds != 0 && state.crlf_line_feeds == line_feeds;
  return form;
}

// The help texts whose markers `editor` saw that korvan never reads as a
// marker line, into `lost`.
void lost_texts(const CheckState& state, const std::uint64_t* editor,
                std::uint64_t* lost) {
  for (int n = kMinHelpTextNumber; n <= kMaxHelpTextNumber; ++n) {
    const auto bit = static_cast<unsigned>(n - 1);
    const bool seen = (editor[bit / 64] >> (bit % 64) & 1) != 0;
    if (seen && state.marker_lines[bit] == 0) {
      lost[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
}

// A file whose lines end in CR alone is one line for korvan.
void check_cr_only(CheckState& state, const SourceForm& form) {
  if (!form.cr_only) return;
  end_marker_head(state.cr_heads);
  std::uint64_t lost[kMaxHelpTextNumber / 64] = {};
  lost_texts(state, state.cr_heads.texts, lost);
  SourceFinding finding;
  finding.kind = SourceFindingKind::kCrOnlyLineEnds;
  finding.line = 1;
  finding.column = state.first_cr_column;
  finding.offset = state.first_cr;
  finding.hidden_texts = lost;
  finding.form = form;
  report(state, finding);
}

// Each character that code page 437 lacks, through the bound of findings.
void report_unmappable(CheckState& state, const LackingCharacters& lacking,
                       const SourceForm& form) {
  report_lacking(
      lacking, form,
      [](void* context, const SourceFinding& finding) {
        report(*static_cast<CheckState*>(context), finding);
      },
      &state);
}

// The encoding of the whole input, now that all of it has been seen.
void check_file_encoding(CheckState& state) {
  const SourceForm form = decide_form(state);
  if (state.sink.form != nullptr) state.sink.form(state.sink.context, form);
  check_cr_only(state, form);
  SourceFinding finding;
  finding.form = form;
  if (state.utf16.form != Utf16Form::kNone) {
    // The marker lines an editor shows, none of which korvan reads as one.
    end_marker_head(state.utf16.heads);
    std::uint64_t lost[kMaxHelpTextNumber / 64] = {};
    lost_texts(state, state.utf16.heads.texts, lost);
    finding.kind = SourceFindingKind::kUtf16;
    finding.line = 1;
    finding.column = 1;
    finding.offset = has_utf16_mark(state.utf16.form) ? 2 : 0;
    finding.hidden_texts = lost;
    finding.lacking = lacking_count(state.lacking.as_utf8);
    report(state, finding);
    report_unmappable(state, state.lacking.as_utf8, form);
  } else if (form.encoding == SourceEncoding::kUtf8) {
    finding.kind = SourceFindingKind::kLooksLikeUtf8;
    finding.line = state.utf8_line;
    finding.column = state.utf8_column;
    finding.offset = state.encoding.first_sequence;
    finding.lacking = lacking_count(state.lacking.as_utf8);
    report(state, finding);
    report_unmappable(state, state.lacking.as_utf8, form);
  } else if (form.encoding == SourceEncoding::kWindows1252) {
    finding.kind = SourceFindingKind::kLooksLikeWindows1252;
    finding.line = state.windows_line;
    finding.column = state.windows_column;
    finding.offset = state.encoding.first_windows_sign;
    finding.sign = state.encoding.first_windows_byte;
    finding.lacking = lacking_count(state.lacking.as_windows_1252);
    report(state, finding);
    report_unmappable(state, state.lacking.as_windows_1252, form);
  }
}

void check_end_of_input(CheckState& state) {
  // A sequence that the input's end leaves open is no UTF-8, for the
  // findings placed at the end too.
  end_encoding_check(state.encoding);
  // Only CRs can stand between the last piece and the end of input.
  const std::uint64_t end = source_offset(state.reader);
  if (state.utf16.form != Utf16Form::kNone) {
    while (state.utf16.next_offset < end) add_utf16_byte(state.utf16, '\r');
  }
  // The terminator that ends every help file.
  add_output(state, 1, state.columns.piece_end);
  state.trailing_cr = end > state.columns.piece_end;
  if (end > state.columns.piece_end &&
      state.stray_cr_line != state.columns.line) {
    state.stray_cr_line = state.columns.line;
    report(state, finding_at(state, SourceFindingKind::kStrayCr,
                             state.columns.piece_end));
  }
  if (state.reader.end_byte_offset != kNoOffset) {
    check_end_byte(state, state.reader.end_byte_offset);
  }
  if (state.utf16.form != Utf16Form::kNone) end_utf16_lines(state.utf16);
  check_file_encoding(state);
}

// Most lines of a source are text lines of plain ASCII, of which a clean
// batch hands out thousands at a time. A text line of ASCII that the scan
// vouches for (LinePiece::ascii_only), behind the first marker, not the rest
// of a cut line and starting with none of the bytes a marker look-alike
// starts with, can have no finding but the output size: no byte-order mark,
// NUL, 0xFF, stray CR or encoding sign (a CR or line feed stands between it
// and the bytes before it). For such a piece the checker does only that
// and the encoding's note of its bytes, as check_piece would.
bool is_plain_text(const CheckState& state, const LinePiece& piece) {
  if (!piece.ascii_only || state.after_cut || !state.seen_marker) {
    return false;
  }
  // An empty piece starts with its CR or line feed.
  switch (piece.bytes[0]) {
    case ';':
    case '.':
    case ',':
    case ':':
    case ' ':
    case '\t':
      return false;
    default:
      return true;
  }
}

void check_plain_text(CheckState& state, const LinePiece& piece) {
  pass_ascii_run(state.encoding, piece.bytes, piece.length,
                 state.columns.piece_start);
  add_output(state, piece.length + 1, state.columns.piece_start);
  if (state.width != 0 && piece.length > state.width) {
    check_width(state, piece);
  }
  state.after_cut = piece.length == kMaxLinePiece && !piece.has_line_feed;
}

// Checks the next piece, which covers the file's bytes [start, end), and
// returns false where the check ends at it: korvan stops at the byte that
// would not fit, and so does the check (behind it is nothing korvan would
// look at, and an endless source, a device, ends here), and the findings
// stop where one more than kMaxFindings would be reported.
// The piece's bytes, and the CRs the reader dropped in front of them and
// of its line feed, to the lines of a UTF-16 file.
void add_utf16_piece(CheckState& state, const LinePiece& piece) {
  Utf16Lines& lines = state.utf16;
  for (std::size_t i = 0; i < piece.length; ++i) {
    const std::uint64_t offset = piece_byte_offset(state, piece, i);
    while (lines.next_offset < offset) add_utf16_byte(lines, '\r');
    add_utf16_byte(lines, piece.bytes[i]);
  }
  if (piece.has_line_feed) {
    while (lines.next_offset + 1 < state.columns.piece_end) {
      add_utf16_byte(lines, '\r');
    }
    add_utf16_byte(lines, '\n');
  }
}

inline bool check_next_piece(CheckState& state, const LinePiece& piece,
                             std::uint64_t start, std::uint64_t end) {
  begin_piece(state.columns, piece, start, end);
  ++state.pieces;
  if (is_plain_text(state, piece)) {
    check_plain_text(state, piece);
  } else {
    check_piece(state, piece);
  }
  if (state.stopped) return false;
  // Behind the piece's findings, which in UTF-16 stand at its start (or at
  // the input's end), so that the line's surrogate pairs are those before.
  if (state.utf16.form != Utf16Form::kNone) add_utf16_piece(state, piece);
  if (piece.has_line_feed) {
    if (state.utf16.form != Utf16Form::kNone) begin_utf16_line(state.utf16);
    state.line_feed_seen = true;
  }
  end_piece(state.columns, piece, !state.encoding.not_utf8);
  return true;
}

// Checks the pieces of a clean batch, as the compiler takes them; false
// where the check ends among them.
bool check_clean_pieces(CheckState& state, CleanPieces& batch) {
  const std::uint64_t origin = state.reader.buffer_offset;
  return for_each_clean_piece(
      batch,
      [&](const unsigned char* bytes, std::size_t length, bool has_line_feed) {
        LinePiece piece = clean_line_piece(bytes, length, has_line_feed);
        piece.ascii_only = clean_bytes_ascii(batch, bytes, length);
        const std::uint64_t start =
            origin + static_cast<std::uint64_t>(bytes - batch.buffer);
        // Behind a piece with a line feed: its CR, if any, and the line feed.
        const bool crlf = has_line_feed && bytes[length] == '\r';
        state.crlf_line_feeds += crlf;
        const std::uint64_t end =
            has_line_feed ? start + length + 1 + crlf : start + length;
        return check_next_piece(state, piece, start, end);
      });
}

// The pass over the source that `state.reader` has begun.
CheckStatus check_pieces(CheckState& state) {
  // The reader's first block holds the file's first bytes as they are.
  const SourceReader& reader = state.reader;
  begin_utf16_lines(state.utf16, recognise_utf16(reader.buffer + reader.begin,
                                                 reader.end - reader.begin));
  state.utf16.lacking = &state.lacking.as_utf8;
  LinePiece piece;
  bool going = true;
  while (going) {
    CleanPieces batch = take_clean_pieces(state.reader);
    if (batch.start != batch.end) {
      going = check_clean_pieces(state, batch);
      continue;
    }
    const std::uint64_t start = source_offset(state.reader);
    const ReadStatus status = read_line_piece(state.reader, piece);
    if (status == ReadStatus::kError) return CheckStatus::kReadFailed;
    if (status == ReadStatus::kEnd) break;
    const std::uint64_t end = source_offset(state.reader);
    // Only CRs are dropped: a byte between the piece and its line feed is
    // one.
    const std::uint64_t behind =
        piece.byte_offsets == nullptr || piece.length == 0
            ? start + piece.length
            : piece.byte_offsets[piece.length - 1] + 1;
    state.crlf_line_feeds += piece.has_line_feed && behind + 1 < end;
    going = check_next_piece(state, piece, start, end);
  }
  if (state.too_large && !state.whole_input) return CheckStatus::kChecked;
  if (!state.findings_dropped) check_end_of_input(state);
  return state.findings_dropped ? CheckStatus::kTooManyFindings
                                : CheckStatus::kChecked;
}

void begin_check(CheckState& state, const FindingSink& sink, CheckWay way,
                 CheckOptions options) {
  state.width = options.width != 0 ? options.width : options.default_width;
  state.width_given = options.width != 0;
  state.whole_input = options.whole_input;
  begin_lacking_check(state.lacking);
  state.cr_heads.in_head = true;
  state.sink = sink;
  state.reader.find_high_bytes = way.ascii_from_scan;
}

}  // namespace

std::uint32_t parse_width(const char* text, std::size_t length) {
  if (length == 0 || length > 5) return 0;
  std::uint32_t width = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    width = width * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return width <= kMaxWidth ? width : 0;
}

CheckStatus check_source(std::FILE* file, const FindingSink& sink,
                         std::size_t buffer_size, CheckWay way,
                         CheckOptions options) {
  CheckState state;
  begin_check(state, sink, way, options);
  if (!begin_source(state.reader, file, buffer_size, way.path)) {
    return CheckStatus::kCannotRead;
  }
  return check_pieces(state);
}

CheckStatus check_source_bytes(const unsigned char* bytes, std::size_t size,
                               const FindingSink& sink, std::size_t buffer_size,
                               CheckWay way, CheckOptions options) {
  CheckState state;
  begin_check(state, sink, way, options);
  (void)begin_source_bytes(state.reader, bytes, size, buffer_size, way.path);
  return check_pieces(state);
}

}  // namespace korvan
