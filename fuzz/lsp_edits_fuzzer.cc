// Coverage-guided fuzz target: incremental edits to korvan-lint --lsp's copy
// of a document. From the input come an initial text, the unit of positions
// (UTF-16 or UTF-8) and a list of changes: most replace a range whose ends
// fit the text as it stands then, some have ends that do not fit (a line
// beyond the text, a character past the line's end or inside a character,
// a start behind the end, a negative number), a few replace the whole text.
// The target applies them to a plain string of its own; one server gets
// didOpen, the changes and a documentSymbol request, another the plain
// string's final text in one didOpen and the same request. What must hold:
// where every change fitted, both publish the same diagnostics and answer
// the same outline; where one did not (and no whole text came after it),
// the first publishes the one diagnostic at 0:0 that says so.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/messages.h"
#include "tests/in_process_compile.h"

namespace {

using Json = nlohmann::json;

const char kUri[] = "file:///nonexistent/korvan-fuzz/edits.txt";

[[noreturn]] void fault(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The pieces texts are made of: ASCII, line ends, marker lines, and
// characters of two, three and four UTF-8 bytes.
const char* const kPieces[] = {"a",
                               "b",
                               "x y",
                               " ",
                               "\t",
                               "\n",
                               "\n",
                               "\r\n",
                               "\r",
                               ".1 Titel\n",
                               " .2 Kapitel\n",
                               ".300\n",
                               "\xC3\xA4",
                               "\xE2\x82\xAC",
                               "\xF0\x9F\x98\x80",
                               "\xF4\x8F\xBF\xBF",
                               "\xEF\xBB\xBF",
                               "\xC3\x9F",
                               "; korvan-lint --width 3\n",
                               "abcdefgh"};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

std::string make_text(FuzzedDataProvider& input, std::size_t most) {
  std::string text;
  const std::size_t pieces = input.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < pieces && input.remaining_bytes() > 0; ++i) {
    const auto piece =
        input.ConsumeIntegralInRange<std::size_t>(0, kPieceCount * 2);
    // A NUL now and then, which JSON carries escaped.
    if (piece == kPieceCount * 2) {
      text += '\0';
    } else {
      text += kPieces[piece % kPieceCount];
    }
  }
  return text;
}

// The reference's view of a text: the byte offset at which each line
// starts, and for a line the units of positions at each character's start
// and at its end, each beside its byte offset.
struct Boundary {
  std::uint64_t units;
  std::size_t offset;
};

std::vector<std::size_t> line_starts(const std::string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

std::vector<Boundary> line_boundaries(const std::string& text,
                                      std::size_t start, bool utf8) {
  std::vector<Boundary> boundaries;
  std::uint64_t units = 0;
  std::size_t at = start;
  for (;;) {
    boundaries.push_back({units, at});
    if (at >= text.size() || text[at] == '\n') break;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t bytes = lead < 0x80   ? 1
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                                            : 4;
    units += utf8 ? bytes : (bytes == 4 ? 2 : 1);
    at += bytes;
  }
  return boundaries;
}

// A position as sent: a negative line or character is sent as -1.
struct Position {
  std::uint64_t line = 0;
  std::uint64_t character = 0;
  bool negative_line = false;
  bool negative_character = false;
};

Json position_json(const Position& at) {
  Json json;
  json["line"] = at.negative_line ? Json(-1) : Json(at.line);
  json["character"] = at.negative_character ? Json(-1) : Json(at.character);
  return json;
}

// The byte offset of `at` in `text`, false where it does not fit.
bool reference_offset(const std::string& text, const Position& at, bool utf8,
                      std::size_t& offset) {
  if (at.negative_line || at.negative_character) return false;
  const std::vector<std::size_t> starts = line_starts(text);
  if (at.line >= starts.size()) return false;
  for (const Boundary& boundary :
       line_boundaries(text, starts[static_cast<std::size_t>(at.line)], utf8)) {
    if (boundary.units == at.character) {
      offset = boundary.offset;
      return true;
    }
  }
  return false;
}

Position make_position(FuzzedDataProvider& input, const std::string& text,
                       bool utf8) {
  Position at;
  const std::vector<std::size_t> starts = line_starts(text);
  at.line = input.ConsumeIntegralInRange<std::size_t>(0, starts.size() - 1);
  const std::vector<Boundary> boundaries =
      line_boundaries(text, starts[static_cast<std::size_t>(at.line)], utf8);
  const std::uint64_t end = boundaries.back().units;
  const auto kind = input.ConsumeIntegral<std::uint8_t>();
  if (kind < 200) {
    // A character's start or the line's end: fits.
    at.character = boundaries[input.ConsumeIntegralInRange<std::size_t>(
                                  0, boundaries.size() - 1)]
                       .units;
  } else if (kind < 225) {
    // Anywhere in the line or a little past it: inside a character, too.
    at.character = input.ConsumeIntegralInRange<std::uint64_t>(0, end + 2);
  } else if (kind < 240) {
    // A line beyond the text, or the one just after it.
    at.line =
        starts.size() - 1 + input.ConsumeIntegralInRange<std::uint64_t>(0, 2);
    at.character = input.ConsumeIntegralInRange<std::uint64_t>(0, 1);
  } else if (kind < 248) {
    // Numbers far beyond.
    at.line += input.ConsumeBool() ? (std::uint64_t{1} << 32) : 0;
    at.character = input.ConsumeBool() ? ~std::uint64_t{0}
                                       : (std::uint64_t{1} << 32) + end;
  } else {
    at.negative_line = input.ConsumeBool();
    at.negative_character = !at.negative_line || input.ConsumeBool();
  }
  return at;
}

bool before(const Position& a, const Position& b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}

std::string frame(const Json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What a server said of the document: its last published diagnostics and
// its answer to the documentSymbol request.
struct Said {
  Json published;
  Json outline;
};

Said run_server(const Json& initialize, const std::vector<Json>& messages) {
  std::string input = frame(initialize);
  for (const Json& message : messages) input += frame(message);
  input += frame({{"jsonrpc", "2.0"},
                  {"id", 2},
                  {"method", "textDocument/documentSymbol"},
                  {"params", {{"textDocument", {{"uri", kUri}}}}}});
  input += frame({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "shutdown"}});
  input += frame({{"jsonrpc", "2.0"}, {"method", "exit"}});
  std::FILE* in = korvan::test::temp_file_holding(input);
  std::FILE* out = std::tmpfile();
  std::FILE* log = std::tmpfile();
  if (in == nullptr || out == nullptr || log == nullptr) {
    fault("no temporary file");
  }
  if (korvan::run_language_server(in, out, log) != 0) fault("status not 0");
  std::fclose(log);
  std::fclose(in);
  const std::string written = korvan::test::stream_contents(out);
  std::fclose(out);
  Said said;
  bool answered = false;
  static const std::string kHeader = "Content-Length: ";
  for (std::size_t at = 0; at < written.size();) {
    if (written.compare(at, kHeader.size(), kHeader) != 0) fault("no header");
    const std::size_t end = written.find("\r\n\r\n", at);
    if (end == std::string::npos) fault("an unended header");
    const std::size_t length = std::stoul(
        written.substr(at + kHeader.size(), end - at - kHeader.size()));
    if (end + 4 + length > written.size()) fault("a body cut short");
    const Json message =
        Json::parse(written.substr(end + 4, length), nullptr, false);
    if (message.is_discarded()) fault("a body not JSON");
    if (message.contains("error")) fault("an error answer", message.dump());
    if (message.value("method", "") == "textDocument/publishDiagnostics" &&
        message["params"].value("uri", "") == kUri) {
      said.published = message["params"];
    }
    if (message.contains("id") && message["id"] == 2) {
      said.outline = message["result"];
      answered = true;
    }
    at = end + 4 + length;
  }
  if (said.published.is_null()) fault("no diagnostics published");
  if (!answered) fault("no outline answered");
  return said;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto flags = input.ConsumeIntegral<std::uint8_t>();
  const bool utf8 = (flags & 1) != 0;
  Json initialize = {{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "initialize"},
                     {"params", {{"capabilities", Json::object()}}}};
  if (utf8) {
    initialize["params"]["initializationOptions"]["positionEncoding"] = "utf-8";
  }
  if ((flags & 2) != 0) {
    initialize["params"]["initializationOptions"]["encoding"] = "utf-8";
  }
  std::string text = make_text(input, 64);
  std::int64_t version = 1;
  std::vector<Json> messages;
  messages.push_back({{"jsonrpc", "2.0"},
                      {"method", "textDocument/didOpen"},
                      {"params",
                       {{"textDocument",
                         {{"uri", kUri},
                          {"languageId", "korvan"},
                          {"version", version},
                          {"text", text}}}}}});
  // The reference: `text` as the edits leave it, and whether one did not
  // fit since the last whole text.
  bool broken = false;
  Json changes = Json::array();
  const auto flush = [&] {
    if (changes.empty()) return;
    messages.push_back(
        {{"jsonrpc", "2.0"},
         {"method", "textDocument/didChange"},
         {"params",
          {{"textDocument", {{"uri", kUri}, {"version", ++version}}},
           {"contentChanges", changes}}}});
    changes = Json::array();
  };
  const auto edits = input.ConsumeIntegralInRange<std::size_t>(1, 24);
  for (std::size_t i = 0; i < edits && input.remaining_bytes() > 0; ++i) {
    const auto kind = input.ConsumeIntegral<std::uint8_t>();
    if (kind < 8) {
      text = make_text(input, 32);
      broken = false;
      changes.push_back({{"text", text}});
    } else {
      Position start = make_position(input, text, utf8);
      Position end = make_position(input, text, utf8);
      // Mostly in order; now and then as they came.
      if (kind < 240 && before(end, start)) std::swap(start, end);
      const std::string replacement = make_text(input, 6);
      changes.push_back(
          {{"range",
            {{"start", position_json(start)}, {"end", position_json(end)}}},
           {"text", replacement}});
      std::size_t from = 0;
      std::size_t to = 0;
      if (!broken) {
        if (reference_offset(text, start, utf8, from) &&
            reference_offset(text, end, utf8, to) && from <= to) {
          text.replace(from, to - from, replacement);
        } else {
          broken = true;
        }
      }
    }
    // Now and then the changes so far go in a message of their own.
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0) flush();
  }
  flush();
  const Said edited = run_server(initialize, messages);
  if (broken) {
    const Json& diagnostics = edited.published["diagnostics"];
    if (!diagnostics.is_array() || diagnostics.size() != 1 ||
        diagnostics[0]["range"]["start"] !=
            Json({{"line", 0}, {"character", 0}}) ||
        diagnostics[0].value("message", "").find("passte nicht") ==
            std::string::npos) {
      fault("an edit that did not fit, not told so", edited.published.dump());
    }
    return 0;
  }
  const std::vector<Json> opened = {{{"jsonrpc", "2.0"},
                                     {"method", "textDocument/didOpen"},
                                     {"params",
                                      {{"textDocument",
                                        {{"uri", kUri},
                                         {"languageId", "korvan"},
                                         {"version", version},
                                         {"text", text}}}}}}};
  const Said whole = run_server(initialize, opened);
  if (edited.published != whole.published) {
    fault("diagnostics differ from the whole text's",
          edited.published.dump() + "\n" + whole.published.dump() +
              "\ntext: " + Json(text).dump());
  }
  if (edited.outline != whole.outline) {
    fault("outline differs from the whole text's",
          edited.outline.dump() + "\n" + whole.outline.dump() +
              "\ntext: " + Json(text).dump());
  }
  return 0;
}
