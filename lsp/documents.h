// The documents a language client has open: each the text the editor holds
// (UTF-8, as the protocol carries it) and the form its file has on disk, so
// that the checker sees the bytes that saving the buffer would write.
//
// The form is learned once, from the file's bytes when the document is
// opened: its encoding as korvan-lint decides it for the file (code page
// 437, UTF-8, Windows-1252; UTF-16 by its byte-order mark), a byte-order
// mark, and its line ends: CR LF where every line feed of the file has a CR
// before it. An editor may hand the text over with its CRs taken out; they
// are put back where the file has them. A file of ASCII bytes only, and a
// buffer without a file, have the encoding the client's settings name, or
// else code page 437.
//
// Positions go back to the client in its units: the line as the editor
// counts it (line feeds before it) and the character as UTF-16 code units
// of the line as the client holds it, one for each character up to U+FFFF
// and two beyond.
#ifndef KORVAN_LSP_DOCUMENTS_H_
#define KORVAN_LSP_DOCUMENTS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvan {

enum class SavedEncoding {
  kCodePage437,
  kUtf8,
  kWindows1252,
  kUtf16LittleEndian,
  kUtf16BigEndian,
};

// How saving a document writes its characters.
struct FileForm {
  SavedEncoding encoding = SavedEncoding::kCodePage437;
  // EF BB BF (UTF-8) or FF FE / FE FF (UTF-16) in front of the text, which
  // an editor keeps out of the text it sends.
  bool byte_order_mark = false;
  bool crlf = false;
  // Lines end in CR alone (no line feed at all): an editor shows them as
  // lines, sends them with line feeds, and saves each as a CR again.
  bool cr_only = false;
  // The file's bytes at or above 0x80 decided the encoding (else it is
  // ASCII alone, or there is no file, and the settings may name one).
  bool encoding_from_bytes = false;
};

// The encoding named by a client setting ("cp437", "utf-8",
// "windows-1252", "utf-16le", "utf-16be", in any case); false for another
// name.
bool encoding_by_name(const std::string& name, SavedEncoding& encoding);

// How the client counts the characters of a line in positions, agreed at
// initialize: in UTF-16 code units (the protocol's default) or in the
// bytes of UTF-8.
enum class PositionEncoding { kUtf16, kUtf8 };

// The units of `code_point` in positions of `encoding`.
inline std::uint64_t position_units(char32_t code_point,
                                    PositionEncoding encoding) {
  if (encoding == PositionEncoding::kUtf16) {
    return code_point > 0xFFFF ? 2 : 1;
  }
  return code_point < 0x80      ? 1
         : code_point < 0x800   ? 2
         : code_point < 0x10000 ? 3
                                : 4;
}

struct OpenDocument {
  std::string uri;
  // The file the URI names, as this system opens it; empty for none.
  std::string path;
  std::int64_t version = 0;
  std::string text;
  FileForm form;
  PositionEncoding positions = PositionEncoding::kUtf16;
};

// The offset in `text` of the position LINE:CHARACTER, counted in
// `encoding`; false where it does not fit the text: a line beyond its
// last, a character beyond the line's end or inside a character (the
// second unit of a surrogate pair, a byte inside a UTF-8 sequence).
bool text_offset_of(const std::string& text, std::uint64_t line,
                    std::uint64_t character, PositionEncoding encoding,
                    std::size_t& offset);

// The place of a character in the text that its encoding lacks.
struct UnsavableCharacter {
  std::size_t text_offset = 0;
  char32_t code_point = 0;
};

// The bytes that saving a document writes, and where its editor lines
// start in them and in the text; kept from one check to the next so that
// its storage is reused.
struct SavedBuffer {
  std::string bytes;
  std::vector<std::size_t> line_bytes;
  std::vector<std::size_t> line_text;
  // A character the encoding cannot hold is written as '?', and listed (as
  // many as the findings' bound and one more).
  std::vector<UnsavableCharacter> unsavable;
};

// The byte that stands for an unsavable character in the bytes checked.
constexpr char kStandIn = '?';

void save_document(const OpenDocument& document, SavedBuffer& saved);

struct EditorPosition {
  std::uint64_t line = 0;
  std::uint64_t character = 0;
  // The code units of the character there, 0 at the end of the line.
  std::uint64_t length = 0;
  // At the end of a line that a line feed ends (not the text's last).
  bool before_line_feed = false;
};

// Where the last position was found, so that the next one in the same
// line, further on, is counted from there: findings come in the order of
// the text, and a line may be long.
struct PositionCursor {
  std::size_t line = static_cast<std::size_t>(-1);
  std::size_t text_offset = 0;
  std::size_t byte = 0;
  std::uint64_t character = 0;
};

// The editor position of the byte at `offset` of saved.bytes (of the
// character it belongs to, of the line's end for a CR put back, of the
// text's end for the end of the bytes).
EditorPosition position_of_byte(const OpenDocument& document,
                                const SavedBuffer& saved, std::uint64_t offset,
                                PositionCursor& cursor);

// The editor position of the character at `text_offset` of the text.
EditorPosition position_of_text(const OpenDocument& document,
                                const SavedBuffer& saved,
                                std::size_t text_offset,
                                PositionCursor& cursor);

// The file path a "file://" URI names, its percent escapes decoded, or an
// empty string for another URI and for one that names no file. No host, or
// localhost, is this machine; another host is a share where the system has
// them, and names no file elsewhere; "/c:/..." is drive c: where the system
// has drives. A NUL in the path names no file.
std::string path_of_uri(const std::string& uri);

}  // namespace korvan

#endif  // KORVAN_LSP_DOCUMENTS_H_
