#include "lsp/documents.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "formats/code_page_437.h"
#include "formats/text_encoding.h"
#include "lint/checker.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

bool is_utf16(SavedEncoding encoding) {
  return encoding == SavedEncoding::kUtf16LittleEndian ||
         encoding == SavedEncoding::kUtf16BigEndian;
}

// Writes `code_point` as the encoding saves it to out[0, 4) and returns
// the number of bytes; `lacking` tells that the encoding has no byte for
// it, and the stand-in was written.
std::size_t encode_character(SavedEncoding encoding, char32_t code_point,
                             char* out, bool& lacking) {
  lacking = false;
  int byte = 0;
  switch (encoding) {
    case SavedEncoding::kUtf8:
      return encode_utf8(code_point, out);
    case SavedEncoding::kUtf16LittleEndian:
    case SavedEncoding::kUtf16BigEndian:
      return encode_utf16(code_point,
                          encoding == SavedEncoding::kUtf16BigEndian, out);
    case SavedEncoding::kCodePage437:
      byte = code_page_437_byte(code_point);
      break;
    case SavedEncoding::kWindows1252:
      byte = windows_1252_byte(code_point);
      break;
  }
  if (byte < 0) {
    lacking = true;
    byte = kStandIn;
  }
  out[0] = static_cast<char>(byte);
  return 1;
}

// The code point at text[at] and its length in bytes; the text is valid
// UTF-8 (the protocol's JSON parser makes sure), anything else counts as
// one byte of U+FFFD.
char32_t next_character(const std::string& text, std::size_t at,
                        std::size_t& length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (bytes[0] < 0x80) {
    length = 1;
    return bytes[0];
  }
  length = utf8_sequence_length(bytes, text.size() - at);
  if (length == 0) {
    length = 1;
    return 0xFFFD;
  }
  return decode_utf8(bytes, length);
}

std::size_t line_index(const std::vector<std::size_t>& starts,
                       std::size_t offset) {
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  return after == starts.begin()
             ? 0
             : static_cast<std::size_t>(after - starts.begin()) - 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool encoding_by_name(const std::string& name, SavedEncoding& encoding) {
  std::string lower;
  for (char c : name) {
    lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  struct Name {
    const char* name;
    SavedEncoding encoding;
  };
  static const Name kNames[] = {
      {"cp437", SavedEncoding::kCodePage437},
      {"ibm437", SavedEncoding::kCodePage437},
      {"utf-8", SavedEncoding::kUtf8},
      {"utf8", SavedEncoding::kUtf8},
      {"windows-1252", SavedEncoding::kWindows1252},
      {"cp1252", SavedEncoding::kWindows1252},
      {"utf-16le", SavedEncoding::kUtf16LittleEndian},
      {"utf-16be", SavedEncoding::kUtf16BigEndian},
  };
  for (const Name& entry : kNames) {
    if (lower == entry.name) {
      encoding = entry.encoding;
      return true;
    }
  }
  return false;
}

void save_document(const OpenDocument& document, SavedBuffer& saved) {
  const FileForm& form = document.form;
  const std::string& text = document.text;
  saved.bytes.clear();
  saved.line_bytes.clear();
  saved.line_text.clear();
  saved.unsavable.clear();
  const bool single_byte = !is_utf16(form.encoding);
  const auto line_feeds =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  saved.bytes.reserve((single_byte ? 1 : 2) *
                      (text.size() + (form.crlf ? line_feeds : 0) + 2));
  saved.line_bytes.reserve(line_feeds + 1);
  saved.line_text.reserve(line_feeds + 1);
  char out[4];
  bool lacking = false;
  // The mark, unless the client has kept it in the text.
  if (form.byte_order_mark && text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
    const std::size_t length =
        encode_character(form.encoding, 0xFEFF, out, lacking);
    saved.bytes.append(out, length);
  }
  saved.line_bytes.push_back(saved.bytes.size());
  saved.line_text.push_back(0);
  for (std::size_t at = 0; at < text.size();) {
    if (single_byte) {
      // ASCII stands for itself in every single-byte encoding: a run of it
      // up to the next line feed or character beyond is copied at once.
      std::size_t end = at;
      while (end < text.size() && text[end] != '\n' &&
             static_cast<unsigned char>(text[end]) < 0x80) {
        ++end;
      }
      saved.bytes.append(text, at, end - at);
      at = end;
      if (at == text.size()) break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      if (form.crlf && (at == 0 || text[at - 1] != '\r')) {
        saved.bytes.append(out,
                           encode_character(form.encoding, '\r', out, lacking));
      }
      saved.bytes.append(
          out, encode_character(form.encoding, form.cr_only ? '\r' : '\n', out,
                                lacking));
      ++at;
      saved.line_bytes.push_back(saved.bytes.size());
      saved.line_text.push_back(at);
      continue;
    }
    std::size_t length = 0;
    const char32_t code_point = next_character(text, at, length);
    saved.bytes.append(
        out, encode_character(form.encoding, code_point, out, lacking));
    // Findings stop at their bound: one more than it is all that is read.
    if (lacking && saved.unsavable.size() <= kMaxFindings) {
      saved.unsavable.push_back({at, code_point});
    }
    at += length;
  }
}

EditorPosition position_of_byte(const OpenDocument& document,
                                const SavedBuffer& saved, std::uint64_t offset,
                                PositionCursor& cursor) {
  EditorPosition position;
  // A finding on a mark that saving put in front of the text (the editor
  // keeps it out) is on the text's first character; a mark that the client
  // keeps in the text is that character itself.
  if (offset < saved.line_bytes[0]) offset = saved.line_bytes[0];
  const std::size_t clipped = offset < saved.bytes.size()
                                  ? static_cast<std::size_t>(offset)
                                  : saved.bytes.size();
  const std::size_t line = line_index(saved.line_bytes, clipped);
  if (cursor.line != line || cursor.byte > clipped) {
    cursor.line = line;
    cursor.text_offset = saved.line_text[line];
    cursor.byte = saved.line_bytes[line];
    cursor.character = 0;
  }
  position.line = line;
  const std::string& text = document.text;
  char out[4];
  bool lacking = false;
  for (std::size_t at = cursor.text_offset;
       at < text.size() && text[at] != '\n';) {
    std::size_t length = 0;
    const char32_t code_point = next_character(text, at, length);
    const std::uint64_t units = position_units(code_point, document.positions);
    const std::size_t bytes =
        encode_character(document.form.encoding, code_point, out, lacking);
    if (clipped < cursor.byte + bytes) {
      position.length = units;
      break;
    }
    cursor.byte += bytes;
    cursor.character += units;
    at += length;
    cursor.text_offset = at;
  }
  position.character = cursor.character;
  position.before_line_feed = position.length == 0 &&
                              cursor.text_offset < text.size() &&
                              text[cursor.text_offset] == '\n';
  return position;
}

EditorPosition position_of_text(const OpenDocument& document,
                                const SavedBuffer& saved,
                                std::size_t text_offset,
                                PositionCursor& cursor) {
  EditorPosition position;
  const std::size_t line = line_index(saved.line_text, text_offset);
  if (cursor.line != line || cursor.text_offset > text_offset) {
    cursor.line = line;
    cursor.text_offset = saved.line_text[line];
    cursor.byte = saved.line_bytes[line];
    cursor.character = 0;
  }
  position.line = line;
  const std::string& text = document.text;
  char out[4];
  bool lacking = false;
  while (cursor.text_offset < text_offset) {
    std::size_t length = 0;
    const char32_t code_point =
        next_character(text, cursor.text_offset, length);
    cursor.character += position_units(code_point, document.positions);
    cursor.byte +=
        encode_character(document.form.encoding, code_point, out, lacking);
    cursor.text_offset += length;
  }
  position.character = cursor.character;
  if (text_offset < text.size() && text[text_offset] != '\n') {
    std::size_t length = 0;
    position.length = position_units(next_character(text, text_offset, length),
                                     document.positions);
  }
  position.before_line_feed =
      text_offset < text.size() && text[text_offset] == '\n';
  return position;
}

bool text_offset_of(const std::string& text, std::uint64_t line,
                    std::uint64_t character, PositionEncoding encoding,
                    std::size_t& offset) {
  std::size_t at = 0;
  for (std::uint64_t l = 0; l < line; ++l) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string::npos) return false;
    at = feed + 1;
  }
  std::uint64_t units = 0;
  while (units < character) {
    if (at == text.size() || text[at] == '\n') return false;
    std::size_t length = 0;
    units += position_units(next_character(text, at, length), encoding);
    at += length;
  }
  if (units != character) return false;
  offset = at;
  return true;
}

std::string path_of_uri(const std::string& uri) {
  static const char kScheme[] = "file://";
  if (uri.compare(0, sizeof kScheme - 1, kScheme) != 0) return std::string();
  const std::size_t authority = sizeof kScheme - 1;
  std::size_t at = std::min(uri.find('/', authority), uri.size());
  // No host, or "localhost", is this machine; another host is reached as
  // //HOST/..., a share where the system has them. Elsewhere that would be
  // a folder of this machine's root: the URI names no file.
  std::string path;
  const std::string host = uri.substr(authority, at - authority);
  if (!host.empty() && host != "localhost") {
    if (!kHostShares) return std::string();
    path = "//" + host;
  }
  for (; at < uri.size(); ++at) {
    if (uri[at] == '%' && at + 2 < uri.size() && hex_value(uri[at + 1]) >= 0 &&
        hex_value(uri[at + 2]) >= 0) {
      path += static_cast<char>(hex_value(uri[at + 1]) * 16 +
                                hex_value(uri[at + 2]));
      at += 2;
    } else {
      path += uri[at];
    }
  }
  // The system's names end at a NUL: the name in front of it is another
  // file's.
  if (path.find('\0') != std::string::npos) return std::string();
  // A drive ("/c:/..."), where the system has drives, is no folder of the
  // root.
  if (path.size() >= 3 && path[0] == '/' &&
      std::filesystem::path(path.substr(1, 2)).has_root_name()) {
    path.erase(0, 1);
  }
  return path;
}

}  // namespace korvan
