#include "lsp/messages.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/code_page_437.h"
#include "formats/line_piece.h"
#include "formats/text_encoding.h"
#include "korvan/version.h"
#include "lint/checker.h"
#include "lint/findings.h"
#include "lsp/documents.h"
#include "lsp/framing.h"
#include "platform/file_names.h"

namespace korvan {
namespace {

using Json = nlohmann::json;

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

// What the server takes from the client's JSON: a message nested no deeper
// than this, with no more values than this (a value of the parsed tree
// costs tens of bytes, far more than its text), an id string and a URI no
// longer than these.
constexpr int kMaxJsonDepth = 64;
constexpr std::size_t kMaxJsonValues = 200000;
constexpr std::size_t kMaxIdBytes = 256;
constexpr std::size_t kMaxUriBytes = 4096;

enum class Phase { kWaiting, kRunning, kShutDown };

// A quick fix of the last check: removing the range's characters mends the
// finding `diagnostic` of the document's diagnostics.
struct QuickFix {
  EditorPosition start;
  EditorPosition end;
  std::size_t diagnostic = 0;
};

struct Document {
  OpenDocument open;
  // The text changed since its last check: checked once no more input
  // waits, or before the next request, so that a burst of changes is
  // checked once, at its last version.
  bool unchecked = false;
  // A change's range did not fit the copy: it is not guessed at, and not
  // checked until the whole text comes again (a change without a range, or
  // the document opened anew).
  bool broken = false;
  Json diagnostics = Json::array();
  std::vector<QuickFix> fixes;
};

struct Server {
  std::FILE* out = nullptr;
  // Where the server says what the client is not sent.
  std::FILE* log = nullptr;
  Phase phase = Phase::kWaiting;
  // The exit status once "exit" has come, else -1.
  int exit_status = -1;
  bool output_failed = false;
  std::vector<Document> documents;
  SavedBuffer saved;
  // The client's encoding for files of ASCII alone and buffers without a
  // file, from its settings.
  bool encoding_set = false;
  SavedEncoding encoding = SavedEncoding::kCodePage437;
  // The help window's width from the client's settings, for a source
  // without a width line of its own; 0 for none.
  std::uint32_t width = 0;
  // The client can be asked to tell of changes to files on disk.
  bool can_watch_files = false;
  // A body beyond the bound named no document in its head: the next
  // message that names one is told it was not checked.
  bool unnamed_too_large = false;
  // How positions count a line's characters, agreed at initialize.
  PositionEncoding positions = PositionEncoding::kUtf16;
};

// A request's answer: its result, or an error code and message.
struct Answer {
  // The caller's, so that an answer holds no JSON value of its own.
  Json* result = nullptr;
  int error = 0;
  std::string message;
};

// Answers with an error; the handlers fill in the answer they are given
// rather than return one, so that no answer is moved.
void set_error(Answer& answer, int code, const std::string& message) {
  answer.error = code;
  answer.message = message;
}

void log_line(const Server& server, const std::string& text) {
  (void)std::fputs(("korvan-lint: " + text + "\n").c_str(), server.log);
}

void send(Server& server, const Json& message) {
  if (server.output_failed) return;
  // Every string written is the server's own, checked where it came from
  // the client; bytes that are not UTF-8 (a file name) become U+FFFD
  // rather than an exception.
  const std::string body =
      message.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (!write_message(server.out, body)) server.output_failed = true;
}

void send_answer(Server& server, const Json& id, const Answer& answer) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}};
  if (answer.error != 0) {
    message["error"] = {{"code", answer.error}, {"message", answer.message}};
  } else {
    message["result"] = *answer.result;
  }
  send(server, message);
}

void send_error(Server& server, const Json& id, int code,
                const std::string& text) {
  log_line(server, text);
  Answer answer;
  set_error(answer, code, text);
  send_answer(server, id, answer);
}

// True if `body` is JSON that can be parsed within the bounds: a cheap
// pass over its brackets and separators outside strings.
bool within_json_bounds(const std::string& body) {
  int depth = 0;
  std::size_t values = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : body) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) return false;
        ++values;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case ',':
      case ':':
        ++values;
        break;
      default:
        continue;
    }
    if (values > kMaxJsonValues) return false;
  }
  return true;
}

// The member `name` of `object` if it is an object holding one, else null.
const Json* member(const Json* object, const char* name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(name);
  return found == object->end() ? nullptr : &*found;
}

const std::string* string_member(const Json* object, const char* name) {
  const Json* value = member(object, name);
  return value != nullptr && value->is_string()
             ? &value->get_ref<const std::string&>()
             : nullptr;
}

// The URI of params.textDocument, checked; null if it has none usable.
const std::string* document_uri(const Json* params) {
  const std::string* uri = string_member(member(params, "textDocument"), "uri");
  if (uri == nullptr || uri->empty() || uri->size() > kMaxUriBytes) {
    return nullptr;
  }
  return uri;
}

Document* find_document(std::vector<Document>& documents,
                        const std::string& uri) {
  for (Document& document : documents) {
    if (document.open.uri == uri) return &document;
  }
  return nullptr;
}

Json position_json(const EditorPosition& position) {
  return {{"line", position.line}, {"character", position.character}};
}

Json range_json(const EditorPosition& start, const EditorPosition& end) {
  return {{"start", position_json(start)}, {"end", position_json(end)}};
}

// The end of the range of a finding at `position`: behind its character,
// or at the end of a line, behind the line feed: an empty range there is
// one that some clients put on the character before.
EditorPosition after(EditorPosition position) {
  if (position.length == 0 && position.before_line_feed) {
    ++position.line;
    position.character = 0;
  }
  position.character += position.length;
  position.length = 0;
  return position;
}

int lsp_severity(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return 1;
    case Severity::kWarning:
      return 2;
    case Severity::kNote:
      return 3;
  }
  return 1;
}

Json diagnostic_json(const EditorPosition& start, int severity,
                     const std::string& message) {
  return {{"range", range_json(start, after(start))},
          {"severity", severity},
          {"source", "korvan-lint"},
          {"message", message}};
}

// Gathers the findings of one check as the client's diagnostics.
struct Gathering {
  Server* server = nullptr;
  Document* document = nullptr;
  std::string text;
  EditorPosition last;
  PositionCursor cursor;
};

// A marker line that blanks or tabs move off the line's start: removing
// them is certain to make it the marker it looks like.
bool is_indented_marker(const SourceFinding& finding) {
  // Only where the number is one korvan takes: else the fix would make a
  // marker line that fails the build.
  const MarkerNumber& number = finding.number;
  return finding.kind == SourceFindingKind::kLooksLikeMarker &&
         finding.quote_length != 0 &&
         (finding.quote[0] == ' ' || finding.quote[0] == '\t') &&
         !number.negative && number.value >= kMinHelpTextNumber &&
         number.value <= kMaxHelpTextNumber;
}

void gather_finding(void* context, const SourceFinding& finding) {
  Gathering& gathering = *static_cast<Gathering*>(context);
  Document& document = *gathering.document;
  const EditorPosition start = position_of_byte(
      document.open, gathering.server->saved, finding.offset, gathering.cursor);
  gathering.text.clear();
  append_finding_text(finding, document.open.path, gathering.text,
                      !document.open.path.empty());
  if (is_indented_marker(finding)) {
    QuickFix fix;
    fix.start = start;
    fix.start.character = 0;
    fix.end = start;
    fix.diagnostic = document.diagnostics.size();
    document.fixes.push_back(fix);
  }
  document.diagnostics.push_back(diagnostic_json(
      start, lsp_severity(severity_of(finding.kind)), gathering.text));
  gathering.last = start;
}

const char* encoding_name(SavedEncoding encoding) {
  switch (encoding) {
    case SavedEncoding::kCodePage437:
      return "Codepage 437";
    case SavedEncoding::kUtf8:
      return "UTF-8";
    case SavedEncoding::kWindows1252:
      return "Windows-1252";
    case SavedEncoding::kUtf16LittleEndian:
    case SavedEncoding::kUtf16BigEndian:
      return "UTF-16";
  }
  return "";
}

// A code point named as the command line's findings name it.
std::string code_point_name(char32_t code_point) {
  std::string name;
  append_code_point(code_point, name);
  return name;
}

Json bound_diagnostic(const EditorPosition& at) {
  return diagnostic_json(
      at, 2,
      "Pruefung nach " + std::to_string(kMaxFindings) + " Funden abgebrochen");
}

void publish_diagnostics(Server& server, const Document& document) {
  send(server, {{"jsonrpc", "2.0"},
                {"method", "textDocument/publishDiagnostics"},
                {"params",
                 {{"uri", document.open.uri},
                  {"version", document.open.version},
                  {"diagnostics", document.diagnostics}}}});
}

// Checks the document as saving it would write it, and pushes the findings.
void check_document(Server& server, Document& document) {
  document.unchecked = false;
  if (document.broken) {
    document.diagnostics = Json::array();
    document.fixes.clear();
    document.diagnostics.push_back(diagnostic_json(
        EditorPosition(), 1,
        "Eine Aenderung passte nicht auf den Text, den der Server kennt; "
        "die Datei schliessen und wieder oeffnen, dann wird sie wieder "
        "geprueft"));
    publish_diagnostics(server, document);
    return;
  }
  save_document(document.open, server.saved);
  document.diagnostics = Json::array();
  document.fixes.clear();
  Gathering gathering;
  gathering.server = &server;
  gathering.document = &document;
  // Characters that the file's encoding cannot hold, each a finding of its
  // own, as many at most as the checker reports.
  std::uint64_t unsavable = 0;
  for (const UnsavableCharacter& character : server.saved.unsavable) {
    const EditorPosition start = position_of_text(
        document.open, server.saved, character.text_offset, gathering.cursor);
    if (unsavable++ == kMaxFindings) {
      // The check stops here, as the checker's own stops at its bound.
      document.diagnostics.push_back(bound_diagnostic(gathering.last));
      publish_diagnostics(server, document);
      return;
    }
    document.diagnostics.push_back(diagnostic_json(
        start, 1,
        "Das Zeichen " + code_point_name(character.code_point) + " kann in " +
            encoding_name(document.open.form.encoding) +
            " nicht gespeichert werden; geprueft ist an seiner Stelle ein '" +
            kStandIn + "'"));
    gathering.last = start;
  }
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(server.saved.bytes.data());
  CheckOptions options;
  options.default_width = server.width;
  const CheckStatus status = check_source_bytes(
      bytes, server.saved.bytes.size(), {gather_finding, &gathering},
      kReadBufferSize, CheckWay(), options);
  if (status == CheckStatus::kTooManyFindings) {
    document.diagnostics.push_back(bound_diagnostic(gathering.last));
  }
  publish_diagnostics(server, document);
}

// Checks every document changed since its last check.
void check_changed(Server& server) {
  for (Document& document : server.documents) {
    if (document.unchecked) check_document(server, document);
  }
}

// Reads the client's settings of korvan-lint, "encoding" and "width" of
// `settings` (null takes a setting back); false if one holds a bad value.
bool take_settings(Server& server, const Json* settings) {
  if (settings == nullptr || !settings->is_object()) return true;
  SavedEncoding named = server.encoding;
  bool encoding_set = server.encoding_set;
  std::uint32_t width = server.width;
  if (const Json* encoding = member(settings, "encoding")) {
    if (encoding->is_null()) {
      encoding_set = false;
    } else if (!encoding->is_string() ||
               !encoding_by_name(encoding->get_ref<const std::string&>(),
                                 named)) {
      return false;
    } else {
      encoding_set = true;
    }
  }
  if (const Json* value = member(settings, "width")) {
    if (value->is_null()) {
      width = 0;
    } else if (!value->is_number_unsigned() ||
               value->get<std::uint64_t>() == 0 ||
               value->get<std::uint64_t>() > kMaxWidth) {
      return false;
    } else {
      width = static_cast<std::uint32_t>(value->get<std::uint64_t>());
    }
  }
  server.encoding = encoding_set ? named : SavedEncoding::kCodePage437;
  server.encoding_set = encoding_set;
  server.width = width;
  return true;
}

// The settings in initializationOptions: korvan-lint's own, or under
// "korvan" as in the client's settings.
// The unit of positions for a client that does not negotiate one:
// "utf-16" (the default) or "utf-8"; false for another value.
bool take_position_encoding(Server& server, const Json* settings) {
  const Json* value = member(settings, "positionEncoding");
  if (value == nullptr || value->is_null()) return true;
  if (*value == "utf-16") {
    server.positions = PositionEncoding::kUtf16;
  } else if (*value == "utf-8") {
    server.positions = PositionEncoding::kUtf8;
  } else {
    return false;
  }
  return true;
}

bool take_initialization_options(Server& server, const Json* options) {
  const Json* settings = member(options, "korvan");
  if (settings == nullptr) settings = options;
  return take_position_encoding(server, settings) &&
         take_settings(server, settings);
}

// The file's bytes, as many as a message can hold; false if reading failed.
bool read_file_bytes(std::FILE* file, std::string& bytes) {
  char block[1 << 16];
  while (bytes.size() < kMaxBodyBytes) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    bytes.append(block, got);
    if (got < sizeof block) return std::ferror(file) == 0;
  }
  return true;
}

// The file's form as the checker's pass decides it on the file's bytes.
FileForm decided_form(const std::string& bytes) {
  SourceForm form;
  FindingSink sink;
  sink.report = [](void*, const SourceFinding&) {};
  sink.context = &form;
  sink.form = [](void* context, const SourceForm& decided) {
    *static_cast<SourceForm*>(context) = decided;
  };
  CheckOptions options;
  options.whole_input = true;
  (void)check_source_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size(), sink, kReadBufferSize, CheckWay(),
                           options);
  FileForm file;
  switch (form.encoding) {
    case SourceEncoding::kCodePage437:
      file.encoding = SavedEncoding::kCodePage437;
      break;
    case SourceEncoding::kUtf8:
      file.encoding = SavedEncoding::kUtf8;
      break;
    case SourceEncoding::kWindows1252:
      file.encoding = SavedEncoding::kWindows1252;
      break;
    case SourceEncoding::kUtf16LittleEndian:
      file.encoding = SavedEncoding::kUtf16LittleEndian;
      break;
    case SourceEncoding::kUtf16BigEndian:
      file.encoding = SavedEncoding::kUtf16BigEndian;
      break;
  }
  // EF BB BF in front of Windows-1252 is three of its characters, which
  // the editor shows and saves as text; in code page 437 it is none.
  file.byte_order_mark = form.byte_order_mark &&
                         form.encoding != SourceEncoding::kWindows1252 &&
                         form.encoding != SourceEncoding::kCodePage437;
  file.crlf = form.crlf;
  file.cr_only = form.cr_line_ends;
  file.encoding_from_bytes = form.from_bytes;
  return file;
}

// True if saving the document's text in `form` writes `bytes`.
bool saves_as(const OpenDocument& open, const FileForm& form,
              const std::string& bytes) {
  OpenDocument trial = open;
  trial.form = form;
  SavedBuffer saved;
  save_document(trial, saved);
  return saved.bytes == bytes;
}

// The form of the document's file, or of a buffer without one: the one the
// checker decides for the file, where the editor's text saved in it gives
// back the file; else code page 437, a byte for each character, where that
// does (an editor set up for code page 437 sends a UTF-16 file byte for
// byte); else the decided one, until the next save.
void learn_form(const Server& server, OpenDocument& open) {
  open.path = path_of_uri(open.uri);
  open.form = FileForm();
  // Only a regular file has a form to learn: a device or a FIFO might never
  // end, or never open.
  std::FILE* file = nullptr;
  if (!open.path.empty() &&
      type_of_file(open.path) == std::filesystem::file_type::regular) {
    file = open_file(open.path, "rb");
  }
  if (!open.path.empty()) {
    if (file != nullptr) {
      std::string bytes;
      if (read_file_bytes(file, bytes)) {
        open.form = decided_form(bytes);
        if (!saves_as(open, open.form, bytes)) {
          FileForm bytewise = open.form;
          bytewise.encoding = SavedEncoding::kCodePage437;
          bytewise.byte_order_mark = false;
          bytewise.encoding_from_bytes = true;
          if (saves_as(open, bytewise, bytes)) open.form = bytewise;
        }
      }
      (void)std::fclose(file);
    } else {
      // No file yet: the advice to convert names none.
      open.path.clear();
    }
  }
  if (!open.form.encoding_from_bytes) {
    open.form.encoding = server.encoding;
    open.form.byte_order_mark = false;
  }
}

bool take_version(const Json* text_document, std::int64_t& version) {
  const Json* value = member(text_document, "version");
  if (value == nullptr || !value->is_number_integer()) return false;
  version = value->get<std::int64_t>();
  return true;
}

// The methods. A request's handler returns its answer; a notification's
// answer counts only for an error, which goes to standard error.

void initialize(Server& server, const Json* params, Answer& answer) {
  if (server.phase != Phase::kWaiting) {
    return set_error(answer, kInvalidRequest, "initialize kam schon");
  }
  if (params == nullptr || !params->is_object()) {
    return set_error(answer, kInvalidParams, "initialize ohne Parameter");
  }
  if (!take_initialization_options(server,
                                   member(params, "initializationOptions"))) {
    return set_error(answer, kInvalidParams,
                     "initializationOptions mit falschem Wert");
  }
  const Json* watching =
      member(member(member(params, "capabilities"), "workspace"),
             "didChangeWatchedFiles");
  const Json* dynamic = member(watching, "dynamicRegistration");
  server.can_watch_files =
      dynamic != nullptr && dynamic->is_boolean() && dynamic->get<bool>();
  // The client's first choice among the units the server counts in.
  bool negotiated = false;
  const Json* offered = member(
      member(member(params, "capabilities"), "general"), "positionEncodings");
  if (offered != nullptr && offered->is_array()) {
    negotiated = true;
    for (const Json& name : *offered) {
      if (name == "utf-8") {
        server.positions = PositionEncoding::kUtf8;
        break;
      }
      if (name == "utf-16") {
        server.positions = PositionEncoding::kUtf16;
        break;
      }
    }
  }
  server.phase = Phase::kRunning;
  *answer.result = {
      {"capabilities",
       {{"textDocumentSync",
         {{"openClose", true},
          {"change", 2},
          {"save", {{"includeText", false}}}}},
        {"documentSymbolProvider", true},
        {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}}}},
      {"serverInfo",
       {{"name", "korvan-lint"}, {"version", KORVAN_VERSION_STRING}}}};
  if (negotiated) {
    (*answer.result)["capabilities"]["positionEncoding"] =
        server.positions == PositionEncoding::kUtf8 ? "utf-8" : "utf-16";
  }
}

// Where the client can, it is asked to tell of changes to help sources on
// disk, so that a file saved by another program is learned again.
void initialized(Server& server, const Json*, Answer&) {
  if (!server.can_watch_files) return;
  send(server, {{"jsonrpc", "2.0"},
                {"id", "korvan-watch"},
                {"method", "client/registerCapability"},
                {"params",
                 {{"registrations",
                   {{{"id", "korvan-watch"},
                     {"method", "workspace/didChangeWatchedFiles"},
                     {"registerOptions",
                      {{"watchers", {{{"globPattern", "**/*.txt"}}}}}}}}}}}});
}

void shutdown(Server& server, const Json*, Answer&) {
  server.phase = Phase::kShutDown;
}

void exit_server(Server& server, const Json*, Answer&) {
  server.exit_status = server.phase == Phase::kShutDown ? 0 : 1;
}

void did_open(Server& server, const Json* params, Answer& answer) {
  const Json* text_document = member(params, "textDocument");
  const std::string* uri = document_uri(params);
  const std::string* text = string_member(text_document, "text");
  std::int64_t version = 0;
  if (uri == nullptr || text == nullptr ||
      !take_version(text_document, version)) {
    return set_error(answer, kInvalidParams,
                     "didOpen ohne uri, version oder text");
  }
  Document* document = find_document(server.documents, *uri);
  if (document == nullptr) {
    server.documents.emplace_back();
    document = &server.documents.back();
  }
  document->open.uri = *uri;
  document->open.version = version;
  document->open.text = *text;
  document->open.positions = server.positions;
  document->broken = false;
  learn_form(server, document->open);
  document->unchecked = true;
}

// The range of a change as offsets into the copy's text; false where it
// does not fit.
bool change_offsets(const OpenDocument& open, const Json& range,
                    std::size_t& from, std::size_t& to) {
  const auto place = [&](const char* name, std::size_t& offset) {
    const Json* at = member(&range, name);
    const Json* line = member(at, "line");
    const Json* character = member(at, "character");
    return line != nullptr && character != nullptr &&
           line->is_number_unsigned() && character->is_number_unsigned() &&
           text_offset_of(open.text, line->get<std::uint64_t>(),
                          character->get<std::uint64_t>(), open.positions,
                          offset);
  };
  return place("start", from) && place("end", to) && from <= to;
}

// Each change in order: one with a range replaces those characters of the
// copy, one without the whole text.
void did_change(Server& server, const Json* params, Answer& answer) {
  const std::string* uri = document_uri(params);
  const Json* changes = member(params, "contentChanges");
  std::int64_t version = 0;
  if (uri == nullptr || changes == nullptr || !changes->is_array() ||
      changes->empty() ||
      !take_version(member(params, "textDocument"), version)) {
    return set_error(answer, kInvalidParams,
                     "didChange ohne uri, version oder contentChanges");
  }
  for (const Json& change : *changes) {
    if (string_member(&change, "text") == nullptr) {
      return set_error(answer, kInvalidParams, "didChange ohne text");
    }
  }
  Document* document = find_document(server.documents, *uri);
  if (document == nullptr) {
    return set_error(answer, kInvalidParams,
                     "didChange fuer ein Dokument, das nicht offen ist");
  }
  document->open.version = version;
  document->unchecked = true;
  for (const Json& change : *changes) {
    const std::string& text = *string_member(&change, "text");
    const Json* range = member(&change, "range");
    if (range == nullptr) {
      document->open.text = text;
      document->broken = false;
      continue;
    }
    if (document->broken) continue;
    std::size_t from = 0;
    std::size_t to = 0;
    if (!change_offsets(document->open, *range, from, to)) {
      document->broken = true;
      log_line(server, "Aenderung mit dem Bereich " + range->dump() +
                           " passt nicht auf den Text von " + *uri);
      continue;
    }
    document->open.text.replace(from, to - from, text);
  }
}

void did_close(Server& server, const Json* params, Answer& answer) {
  const std::string* uri = document_uri(params);
  if (uri == nullptr)
    return set_error(answer, kInvalidParams, "didClose ohne uri");
  for (auto at = server.documents.begin(); at != server.documents.end(); ++at) {
    if (at->open.uri == *uri) {
      server.documents.erase(at);
      break;
    }
  }
  send(server, {{"jsonrpc", "2.0"},
                {"method", "textDocument/publishDiagnostics"},
                {"params", {{"uri", *uri}, {"diagnostics", Json::array()}}}});
}

// The file's form is learned again from disk: an author who answers a
// warning by saving in another encoding gets the findings of that.
void learn_again(const Server& server, Document& document) {
  learn_form(server, document.open);
  document.unchecked = true;
}

void did_save(Server& server, const Json* params, Answer& answer) {
  const std::string* uri = document_uri(params);
  if (uri == nullptr)
    return set_error(answer, kInvalidParams, "didSave ohne uri");
  if (Document* document = find_document(server.documents, *uri)) {
    learn_again(server, *document);
  }
}

void did_change_watched_files(Server& server, const Json* params,
                              Answer& answer) {
  const Json* changes = member(params, "changes");
  if (changes == nullptr || !changes->is_array()) {
    return set_error(answer, kInvalidParams,
                     "didChangeWatchedFiles ohne changes");
  }
  for (const Json& change : *changes) {
    const std::string* uri = string_member(&change, "uri");
    if (uri == nullptr) continue;
    if (Document* document = find_document(server.documents, *uri)) {
      learn_again(server, *document);
    }
  }
}

void did_change_configuration(Server& server, const Json* params,
                              Answer& answer) {
  const Json* settings = member(member(params, "settings"), "korvan");
  // Every range sent so far counts in the unit agreed at initialize.
  if (member(settings, "positionEncoding") != nullptr) {
    log_line(server,
             "positionEncoding gilt nur bei initialize; die Einstellung "
             "bleibt ohne Wirkung");
  }
  const bool had = server.encoding_set;
  const SavedEncoding before = server.encoding;
  const std::uint32_t width = server.width;
  if (!take_settings(server, settings)) {
    return set_error(answer, kInvalidParams,
                     "Einstellungen korvan mit falschem Wert");
  }
  if (server.encoding_set == had && server.encoding == before &&
      server.width == width) {
    return;
  }
  for (Document& document : server.documents) {
    if (!document.open.form.encoding_from_bytes) {
      document.open.form.encoding = server.encoding;
    }
    document.unchecked = true;
  }
}

// A marker line of the outline, as the checker's pass reads it.
struct OutlineMarker {
  int number = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::uint64_t line = 0;
  std::string title;
  // The editor line (from 1) of the later marker that replaces it, 0 for
  // none.
  std::uint64_t replaced_at = 0;
};

// The title's bytes as the buffer's characters, in UTF-8: blanks and tabs
// around it left out.
std::string decoded_title(const unsigned char* bytes, std::size_t length,
                          SavedEncoding encoding) {
  std::size_t begin = 0;
  while (begin < length && (bytes[begin] == ' ' || bytes[begin] == '\t')) {
    ++begin;
  }
  while (length > begin &&
         (bytes[length - 1] == ' ' || bytes[length - 1] == '\t')) {
    --length;
  }
  std::string title;
  char sequence[kMaxUtf8Sequence];
  for (std::size_t at = begin; at < length;) {
    const unsigned char byte = bytes[at];
    char32_t character = byte;
    std::size_t taken = 1;
    switch (encoding) {
      case SavedEncoding::kCodePage437:
        if (byte >= 0x80) character = code_page_437_glyph(byte);
        break;
      case SavedEncoding::kWindows1252:
        character = windows_1252_character(byte);
        break;
      case SavedEncoding::kUtf8:
      case SavedEncoding::kUtf16LittleEndian:
      case SavedEncoding::kUtf16BigEndian:
        // The bytes saved from the text: whole sequences but where the
        // piece's bound cut the last one, which is left out.
        if (byte >= 0x80) {
          taken = utf8_sequence_length(bytes + at, length - at);
          if (taken == 0) return title;
          character = decode_utf8(bytes + at, taken);
        }
        break;
    }
    title.append(sequence, encode_utf8(character, sequence));
    at += taken;
  }
  return title;
}

void document_symbol(Server& server, const Json* params, Answer& answer) {
  const std::string* uri = document_uri(params);
  if (uri == nullptr) {
    return set_error(answer, kInvalidParams, "documentSymbol ohne uri");
  }
  *answer.result = Json::array();
  Document* document = find_document(server.documents, *uri);
  if (document == nullptr) return;
  save_document(document->open, server.saved);
  const SavedBuffer& saved = server.saved;
  // The marker lines korvan reads with a good number, whatever else the
  // file holds: the whole pass, past the bound of findings.
  struct Outline {
    std::vector<OutlineMarker> markers;
    SavedEncoding encoding;
  } outline;
  outline.encoding = document->open.form.encoding;
  FindingSink sink;
  sink.report = [](void*, const SourceFinding&) {};
  sink.context = &outline;
  sink.marker = [](void* context, const MarkerLine& line) {
    if (line.number == 0) return;
    auto& into = *static_cast<Outline*>(context);
    if (line.replaces != kNoOffset) {
      for (auto it = into.markers.rbegin(); it != into.markers.rend(); ++it) {
        if (it->offset == line.replaces) {
          it->replaced_at = line.line;
          break;
        }
      }
    }
    OutlineMarker marker;
    marker.number = line.number;
    marker.offset = line.offset;
    // The range ends with the title, its trailing blanks left out.
    std::size_t blanks = 0;
    while (blanks < line.title_length &&
           (line.title[line.title_length - 1 - blanks] == ' ' ||
            line.title[line.title_length - 1 - blanks] == '\t')) {
      ++blanks;
    }
    marker.end =
        line.end - blanks > line.offset ? line.end - blanks : line.offset;
    marker.line = line.line;
    marker.title = decoded_title(line.title, line.title_length, into.encoding);
    into.markers.push_back(std::move(marker));
  };
  CheckOptions options;
  options.whole_input = true;
  (void)check_source_bytes(
      reinterpret_cast<const unsigned char*>(saved.bytes.data()),
      saved.bytes.size(), sink, kReadBufferSize, CheckWay(), options);
  PositionCursor cursor;
  for (const OutlineMarker& marker : outline.markers) {
    const EditorPosition start =
        position_of_byte(document->open, saved, marker.offset, cursor);
    PositionCursor end_cursor = cursor;
    const EditorPosition stop =
        position_of_byte(document->open, saved, marker.end, end_cursor);
    std::string name = std::to_string(marker.number);
    if (!marker.title.empty()) name += " " + marker.title;
    Json symbol = {{"name", name},
                   {"kind", 15},
                   {"range", range_json(start, stop)},
                   {"selectionRange", range_json(start, stop)}};
    if (marker.replaced_at != 0) {
      // Its text is lost for its number: a later marker takes the number.
      symbol["tags"] = {1};
      symbol["detail"] =
          "ersetzt ab Zeile " + std::to_string(marker.replaced_at);
    }
    answer.result->push_back(std::move(symbol));
  }
}

void code_action(Server& server, const Json* params, Answer& answer) {
  const std::string* uri = document_uri(params);
  const Json* range = member(params, "range");
  const Json* first = member(member(range, "start"), "line");
  const Json* last = member(member(range, "end"), "line");
  if (uri == nullptr || first == nullptr || last == nullptr ||
      !first->is_number_unsigned() || !last->is_number_unsigned()) {
    return set_error(answer, kInvalidParams, "codeAction ohne uri oder range");
  }
  const auto from = first->get<std::uint64_t>();
  const auto to = last->get<std::uint64_t>();
  *answer.result = Json::array();
  Document* document = find_document(server.documents, *uri);
  if (document == nullptr) return;
  for (const QuickFix& fix : document->fixes) {
    if (fix.start.line < from || fix.start.line > to) continue;
    Json edit = {{"range", range_json(fix.start, fix.end)}, {"newText", ""}};
    answer.result->push_back(
        {{"title", "Leerraum vor dem Punkt entfernen"},
         {"kind", "quickfix"},
         {"isPreferred", true},
         {"diagnostics", {document->diagnostics[fix.diagnostic]}},
         {"edit", {{"changes", {{*uri, {edit}}}}}}});
  }
}

enum class MethodKind { kRequest, kNotification };

// The phases a method is taken in, as bits.
constexpr unsigned kBeforeInitialize = 1u << 0;
constexpr unsigned kRunningPhase = 1u << 1;
constexpr unsigned kAfterShutdown = 1u << 2;
constexpr unsigned kEveryPhase =
    kBeforeInitialize | kRunningPhase | kAfterShutdown;

unsigned phase_bit(Phase phase) {
  switch (phase) {
    case Phase::kWaiting:
      return kBeforeInitialize;
    case Phase::kRunning:
      return kRunningPhase;
    case Phase::kShutDown:
      return kAfterShutdown;
  }
  return 0;
}

struct Method {
  const char* name;
  MethodKind kind;
  unsigned phases;
  void (*handle)(Server& server, const Json* params, Answer& answer);
};

// initialize is taken while running too, to answer that it came before.
const Method kMethods[] = {
    {"initialize", MethodKind::kRequest, kBeforeInitialize | kRunningPhase,
     initialize},
    {"initialized", MethodKind::kNotification, kRunningPhase, initialized},
    {"shutdown", MethodKind::kRequest, kRunningPhase, shutdown},
    {"exit", MethodKind::kNotification, kEveryPhase, exit_server},
    {"textDocument/didOpen", MethodKind::kNotification, kRunningPhase,
     did_open},
    {"textDocument/didChange", MethodKind::kNotification, kRunningPhase,
     did_change},
    {"textDocument/didSave", MethodKind::kNotification, kRunningPhase,
     did_save},
    {"textDocument/didClose", MethodKind::kNotification, kRunningPhase,
     did_close},
    {"textDocument/documentSymbol", MethodKind::kRequest, kRunningPhase,
     document_symbol},
    {"textDocument/codeAction", MethodKind::kRequest, kRunningPhase,
     code_action},
    {"workspace/didChangeConfiguration", MethodKind::kNotification,
     kRunningPhase, did_change_configuration},
    {"workspace/didChangeWatchedFiles", MethodKind::kNotification,
     kRunningPhase, did_change_watched_files},
};

// The method of that name and kind, or nullptr.
const Method* find_method(const std::string& name, MethodKind kind) {
  for (const Method& method : kMethods) {
    if (method.kind == kind && name == method.name) return &method;
  }
  return nullptr;
}

// True if `id` may be sent back: a number, or a string of bounded length.
bool is_usable_id(const Json& id) {
  return id.is_number() ||
         (id.is_string() &&
          id.get_ref<const std::string&>().size() <= kMaxIdBytes);
}

// A body beyond the bound is told to the client as more than an error
// answer, which has no id that an editor could show: a message shown at
// once, and a diagnostic on the document it names, which would else stand
// there as checked and clean.
std::string too_large_text() {
  return " groesser als " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
}

void publish_not_checked(Server& server, const std::string& uri) {
  send(server, {{"jsonrpc", "2.0"},
                {"method", "textDocument/publishDiagnostics"},
                {"params",
                 {{"uri", uri},
                  {"diagnostics",
                   Json::array({diagnostic_json(
                       EditorPosition(), 1,
                       "Nicht geprueft: die Nachricht mit dem Dokument ist" +
                           too_large_text())})}}}});
}

std::size_t skip_json_blanks(const std::string& text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' ||
                              text[at] == '\r' || text[at] == '\n')) {
    ++at;
  }
  return at;
}

// The string of the first member "uri" in the head of a body cut short,
// found by its bytes, as a cut body is no JSON to parse: in a string the
// quotes around a "uri" would be escapes. False where the head holds no
// usable one, or ends inside it.
bool uri_in_head(const std::string& head, std::string& uri) {
  static const char kKey[] = "\"uri\"";
  for (std::size_t key = head.find(kKey); key != std::string::npos;
       key = head.find(kKey, key + 1)) {
    std::size_t at = skip_json_blanks(head, key + sizeof kKey - 1);
    if (at >= head.size() || head[at] != ':') continue;
    at = skip_json_blanks(head, at + 1);
    if (at >= head.size() || head[at] != '"') continue;
    std::size_t end = at + 1;
    while (end < head.size() && head[end] != '"') {
      end += head[end] == '\\' ? std::size_t{2} : std::size_t{1};
    }
    if (end >= head.size()) return false;
    // The string alone is whole JSON, its escapes and all.
    const Json value =
        Json::parse(head.substr(at, end + 1 - at), nullptr, false);
    if (!value.is_string()) return false;
    uri = value.get<std::string>();
    return !uri.empty() && uri.size() <= kMaxUriBytes;
  }
  return false;
}

void answer_too_large(Server& server, const std::string& head) {
  send_error(server, nullptr, kInvalidRequest, "Nachricht" + too_large_text());
  std::string uri;
  const bool named = uri_in_head(head, uri);
  const std::string text =
      named ? uri + " nicht geprueft: die Nachricht mit dem Dokument ist" +
                  too_large_text()
            : "Ein Dokument nicht geprueft: seine Nachricht ist" +
                  too_large_text();
  send(server, {{"jsonrpc", "2.0"},
                {"method", "window/showMessage"},
                {"params", {{"type", 1}, {"message", text}}}});
  if (named) {
    publish_not_checked(server, uri);
  } else {
    server.unnamed_too_large = true;
  }
}

void tell_named_not_checked(Server& server, const Json* params) {
  const std::string* uri = document_uri(params);
  if (uri == nullptr) return;
  server.unnamed_too_large = false;
  publish_not_checked(server, *uri);
}

enum class MessageKind { kRequest, kNotification, kResponse, kInvalid };

// A message, told apart once: what it is, and what it carries.
struct Classified {
  MessageKind kind = MessageKind::kInvalid;
  // The id to answer with, nullptr for none (null).
  const Json* id = nullptr;
  const std::string* method = nullptr;
  const Json* params = nullptr;
  // For an invalid one: the error and whether it answers the id.
  int error = 0;
  const char* message = "";
};

Json reply_id(const Classified& message) {
  return message.id != nullptr ? *message.id : Json(nullptr);
}

Classified classify(const Json& message) {
  Classified classified;
  if (!message.is_object()) {
    classified.error = kInvalidRequest;
    classified.message = "Nachricht ohne gueltige id";
    return classified;
  }
  const Json* id = member(&message, "id");
  const Json* method = member(&message, "method");
  if (id != nullptr && !id->is_null() && !is_usable_id(*id)) {
    classified.error = kInvalidRequest;
    classified.message = "Nachricht ohne gueltige id";
    return classified;
  }
  classified.id = id;
  if (method == nullptr && id != nullptr) {
    // An answer to a request of the server's.
    classified.kind = MessageKind::kResponse;
    return classified;
  }
  if (method == nullptr || !method->is_string()) {
    classified.error = kInvalidRequest;
    classified.message = "Nachricht ohne method";
    return classified;
  }
  classified.kind =
      id != nullptr ? MessageKind::kRequest : MessageKind::kNotification;
  classified.method = &method->get_ref<const std::string&>();
  classified.params = member(&message, "params");
  return classified;
}

void handle_notification(Server& server, const Classified& message) {
  // One not known here, or not in this phase, is passed over.
  const Method* method =
      find_method(*message.method, MethodKind::kNotification);
  if (method == nullptr || (method->phases & phase_bit(server.phase)) == 0) {
    return;
  }
  Json result;
  Answer answer;
  answer.result = &result;
  method->handle(server, message.params, answer);
  if (answer.error != 0) log_line(server, answer.message);
}

void handle_request(Server& server, const Classified& message) {
  const Method* method = find_method(*message.method, MethodKind::kRequest);
  if (method == nullptr || (method->phases & phase_bit(server.phase)) == 0) {
    switch (server.phase) {
      case Phase::kWaiting:
        return send_error(server, reply_id(message), kServerNotInitialized,
                          "Anfrage vor initialize");
      case Phase::kShutDown:
        return send_error(server, reply_id(message), kInvalidRequest,
                          "Anfrage nach shutdown");
      case Phase::kRunning:
        return send_error(server, reply_id(message), kMethodNotFound,
                          "Methode unbekannt");
    }
  }
  // A request sees the findings of the text as it stands, and answers after
  // them.
  check_changed(server);
  Json result;
  Answer answer;
  answer.result = &result;
  method->handle(server, message.params, answer);
  if (answer.error != 0) log_line(server, answer.message);
  send_answer(server, reply_id(message), answer);
}

void handle_message(Server& server, const std::string& body) {
  if (!within_json_bounds(body)) {
    send_error(server, nullptr, kInvalidRequest,
               "Nachricht zu tief verschachtelt oder mit zu vielen Werten");
    return;
  }
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    send_error(server, nullptr, kParseError, "Nachricht ist kein JSON");
    return;
  }
  const Classified classified = classify(message);
  if (server.unnamed_too_large)
    tell_named_not_checked(server, classified.params);
  switch (classified.kind) {
    case MessageKind::kInvalid:
      return send_error(server, reply_id(classified), classified.error,
                        classified.message);
    case MessageKind::kResponse:
      return;
    case MessageKind::kNotification:
      return handle_notification(server, classified);
    case MessageKind::kRequest:
      return handle_request(server, classified);
  }
}

}  // namespace

int run_language_server(std::FILE* in, std::FILE* out, std::FILE* log) {
  Server server;
  server.out = out;
  server.log = log;
  FrameInput input(in);
  std::string body;
  for (;;) {
    switch (read_message(input, body)) {
      case FrameStatus::kEnd:
        return server.phase == Phase::kShutDown ? 0 : 1;
      case FrameStatus::kBrokenHeader:
        send_error(server, nullptr, kParseError,
                   "Kopfzeilen ohne gueltige Content-Length");
        break;
      case FrameStatus::kHeaderTooLarge:
        send_error(server, nullptr, kInvalidRequest,
                   "Kopfzeilen laenger als " + std::to_string(kMaxHeaderBytes) +
                       " Bytes");
        break;
      case FrameStatus::kTooLarge:
        answer_too_large(server, body);
        break;
      case FrameStatus::kMessage:
        handle_message(server, body);
        break;
    }
    if (server.exit_status >= 0) return server.exit_status;
    if (!more_input_waiting(input)) check_changed(server);
    if (server.output_failed) {
      log_line(server, "Standardausgabe kann nicht geschrieben werden");
      return 1;
    }
  }
}

}  // namespace korvan
