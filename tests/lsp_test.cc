// korvan-lint --lsp driven through pipes as an editor drives it: message
// sequences and the answers and diagnostics that must come back, byte for
// byte. Where a buffer has findings, the diagnostics wanted are those that
// korvan-lint prints for the file that saving the buffer writes: the test
// writes those bytes to the document's file and runs the command line on
// it, so that the server's texts and places are held to the command line's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korvan/version.h"
#include "lint/checker.h"
#include "test_support.h"

namespace korvan::test {
namespace {

// A string as JSON writes it (the server writes UTF-8 as it is).
std::string quoted(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The document's URI, file name and folder stand as these in the rows,
// and are replaced by the row's own when it runs.
const char kUri[] = "$URI";
const char kPath[] = "$PATH";
const char kDir[] = "$DIR";

std::string replaced(std::string text, const std::string& uri,
                     const std::string& path) {
  const std::string dir = fs::path(path).parent_path().string();
  for (const auto& [from, to] : {std::pair<std::string, std::string>{kUri, uri},
                                 {kPath, path},
                                 {kDir, dir}}) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// `send` with the placeholders replaced in the bodies of its framed
// messages, each framed again for its new length.
std::string reframed(const std::string& send, const std::string& uri,
                     const std::string& path) {
  static const std::string kHeader = "Content-Length: ";
  std::string out;
  std::size_t at = 0;
  for (std::size_t header = send.find(kHeader); header != std::string::npos;
       header = send.find(kHeader, at)) {
    const std::size_t digits = header + kHeader.size();
    std::size_t end = digits;
    while (end < send.size() && send[end] >= '0' && send[end] <= '9') ++end;
    if (end == digits || end - digits > 9 ||
        send.compare(end, 4, "\r\n\r\n") != 0 ||
        send.size() - (end + 4) <
            std::stoul(send.substr(digits, end - digits))) {
      out += send.substr(at, digits - at);
      at = digits;
      continue;
    }
    const std::size_t length = std::stoul(send.substr(digits, end - digits));
    out += send.substr(at, header - at);
    out += frame(replaced(send.substr(end + 4, length), uri, path));
    at = end + 4 + length;
  }
  return out + send.substr(at);
}

// Messages a client sends.
std::string request(int id, const std::string& method,
                    const std::string& params = "{}") {
  return frame("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
               ",\"method\":\"" + method + "\",\"params\":" + params + "}");
}
std::string notification(const std::string& method,
                         const std::string& params = "{}") {
  return frame("{\"jsonrpc\":\"2.0\",\"method\":\"" + method +
               "\",\"params\":" + params + "}");
}
std::string initialize(const std::string& options = "") {
  return request(
      1, "initialize",
      options.empty()
          ? "{\"processId\":null,\"capabilities\":{}}"
          : "{\"capabilities\":{},\"initializationOptions\":" + options + "}");
}
std::string did_open(const std::string& text, int version = 1) {
  return notification("textDocument/didOpen",
                      "{\"textDocument\":{\"uri\":\"" + std::string(kUri) +
                          "\",\"languageId\":\"korvan\",\"version\":" +
                          std::to_string(version) +
                          ",\"text\":" + quoted(text) + "}}");
}
std::string did_change(const std::string& text, int version) {
  return notification("textDocument/didChange",
                      "{\"textDocument\":{\"uri\":\"" + std::string(kUri) +
                          "\",\"version\":" + std::to_string(version) +
                          "},\"contentChanges\":[{\"text\":" + quoted(text) +
                          "}]}");
}
std::string did_close() {
  return notification("textDocument/didClose", "{\"textDocument\":{\"uri\":\"" +
                                                   std::string(kUri) + "\"}}");
}
std::string text_document() {
  return "{\"textDocument\":{\"uri\":\"" + std::string(kUri) + "\"}}";
}
std::string code_action(int id, int first_line, int last_line) {
  return request(
      id, "textDocument/codeAction",
      "{\"textDocument\":{\"uri\":\"" + std::string(kUri) +
          "\"},\"range\":{\"start\":{\"line\":" + std::to_string(first_line) +
          ",\"character\":0},\"end\":{\"line\":" + std::to_string(last_line) +
          ",\"character\":0}},\"context\":{\"diagnostics\":[]}}");
}
std::string shutdown_and_exit() {
  return request(99, "shutdown") + notification("exit");
}

// Messages the server sends.
const char kInitialized[] =
    "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{"
    "\"codeActionProvider\":{\"codeActionKinds\":[\"quickfix\"]},"
    "\"documentSymbolProvider\":true,\"textDocumentSync\":{\"change\":2,"
    "\"openClose\":true,\"save\":{\"includeText\":false}}},"
    "\"serverInfo\":{\"name\":\"korvan-lint\","
    "\"version\":\"" KORVAN_VERSION_STRING "\"}}}";
const char kShutDown[] = "{\"id\":99,\"jsonrpc\":\"2.0\",\"result\":null}";

std::string answer(const std::string& id, const std::string& result) {
  return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":" + result + "}";
}
std::string error(const std::string& id, int code, const std::string& text) {
  return "{\"error\":{\"code\":" + std::to_string(code) +
         ",\"message\":" + quoted(text) + "},\"id\":" + id +
         ",\"jsonrpc\":\"2.0\"}";
}
std::string range(int line, int start, int end, int end_line = -1) {
  return "{\"end\":{\"character\":" + std::to_string(end) +
         ",\"line\":" + std::to_string(end_line < 0 ? line : end_line) +
         "},\"start\":{\"character\":" + std::to_string(start) +
         ",\"line\":" + std::to_string(line) + "}}";
}
std::string diagnostic(int line, int start, int end, int severity,
                       const std::string& text, int end_line = -1) {
  return "{\"message\":" + quoted(text) +
         ",\"range\":" + range(line, start, end, end_line) +
         ",\"severity\":" + std::to_string(severity) +
         ",\"source\":\"korvan-lint\"}";
}
std::string published(const std::vector<std::string>& diagnostics,
                      int version) {
  std::string list;
  for (const std::string& item : diagnostics) {
    list += (list.empty() ? "" : ",") + item;
  }
  return "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
         "publishDiagnostics\",\"params\":{\"diagnostics\":[" +
         list + "],\"uri\":\"" + std::string(kUri) +
         "\",\"version\":" + std::to_string(version) + "}}";
}
std::string closed() {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
         "publishDiagnostics\",\"params\":{\"diagnostics\":[],\"uri\":\"" +
         std::string(kUri) + "\"}}";
}
// What the server shows and publishes for a body beyond the bound.
const char kUnnamed[] =
    "Ein Dokument nicht geprueft: seine Nachricht ist groesser als 64 MiB";
std::string shown(const std::string& text) {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"window/showMessage\","
         "\"params\":{\"message\":" +
         quoted(text) + ",\"type\":1}}";
}
std::string not_checked() {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
         "publishDiagnostics\",\"params\":{\"diagnostics\":[" +
         diagnostic(0, 0, 0, 1,
                    "Nicht geprueft: die Nachricht mit dem Dokument ist "
                    "groesser als 64 MiB") +
         "],\"uri\":\"" + std::string(kUri) + "\"}}";
}
std::string unsavable(int line, int character, const std::string& code_point,
                      const std::string& encoding, int units = 1) {
  return diagnostic(line, character, character + units, 1,
                    "Das Zeichen " + code_point + " kann in " + encoding +
                        " nicht gespeichert werden; geprueft ist an seiner "
                        "Stelle ein '?'");
}

// The server as a child process, its standard input and output on pipes.
struct Server {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
  std::string pending;  // read, not yet taken as a message
};

Server start_server(const fs::path& cwd) {
  int in[2];
  int out[2];
  Server server;
  if (pipe(in) != 0 || pipe(out) != 0) return server;
  server.pid = fork();
  if (server.pid == 0) {
    (void)dup2(in[0], 0);
    (void)dup2(out[1], 1);
    (void)close(in[0]);
    (void)close(in[1]);
    (void)close(out[0]);
    (void)close(out[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(KORVAN_LINT_BINARY, KORVAN_LINT_BINARY, "--lsp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  (void)close(in[0]);
  (void)close(out[1]);
  server.to = in[1];
  server.from = out[0];
  return server;
}

bool write_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Reads more of the server's output, waiting `milliseconds` at most; false
// at its end or when nothing came.
bool read_more(Server& server, int milliseconds) {
  pollfd watched = {server.from, POLLIN, 0};
  if (poll(&watched, 1, milliseconds) <= 0) return false;
  char block[65536];
  const ssize_t got = read(server.from, block, sizeof block);
  if (got <= 0) return false;
  server.pending.append(block, static_cast<std::size_t>(got));
  return true;
}

// The next message's body; "" with a failure if none came within the time,
// or the output is not a framed message.
std::string next_message(Server& server) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::size_t end = server.pending.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string header = server.pending.substr(0, end);
      static const char kLength[] = "Content-Length: ";
      EXPECT_EQ(header.compare(0, sizeof kLength - 1, kLength), 0)
          << "not a header: " << header;
      const std::string digits = header.substr(sizeof kLength - 1);
      EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos)
          << header;
      const std::size_t length = std::stoul(digits);
      while (server.pending.size() < end + 4 + length &&
             std::chrono::steady_clock::now() < deadline) {
        (void)read_more(server, 100);
      }
      if (server.pending.size() >= end + 4 + length) {
        std::string body = server.pending.substr(end + 4, length);
        server.pending.erase(0, end + 4 + length);
        return body;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "no message came; output so far: " << server.pending;
      return "";
    }
    if (!read_more(server, 100) && !server.pending.empty() &&
        server.pending.size() > 64 &&
        server.pending.find("\r\n\r\n") == std::string::npos) {
      ADD_FAILURE() << "output that is no framed message: "
                    << server.pending.substr(0, 200);
      return "";
    }
  }
}

// Waits for the server's end: its status, -1 if it did not end in time.
int finish_server(Server& server) {
  (void)close(server.to);
  server.to = -1;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
      while (read_more(server, 0)) {
      }
      (void)close(server.from);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    if (!read_more(server, 10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  (void)kill(server.pid, SIGKILL);
  (void)waitpid(server.pid, nullptr, 0);
  (void)close(server.from);
  return -1;
}

// The client's text of line `line` (0 based), without its line feed: a CR
// before it is a character of the line as the client holds it.
std::string client_line(const std::string& text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < line && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  return text.substr(start, end - start);
}

// Whether a line feed ends line `line` (0 based) of the client's text.
bool ends_with_line_feed(const std::string& text, std::size_t line) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= line; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

// A diagnostic at the client's `line` and `start`, on a character `width`
// code units wide; at the end of a line (width 0) the range reaches behind
// its line feed, if it has one.
std::string diagnostic_at(const std::string& text, std::size_t line, int start,
                          int width, int severity, const std::string& message) {
  const bool to_next_line = width == 0 && ends_with_line_feed(text, line);
  return diagnostic(static_cast<int>(line), start,
                    to_next_line ? 0 : start + width, severity, message,
                    to_next_line ? static_cast<int>(line) + 1 : -1);
}

// UTF-16 code units of the UTF-8 character whose lead byte is `lead`.
int units_of(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// The diagnostics for `text` (the client's) that korvan-lint prints for
// `file`, which holds the bytes saving the buffer writes: line and column
// turned into the client's line and UTF-16 code units (the command line
// counts one column per character of the file's encoding).
std::vector<std::string> command_line_diagnostics(
    const fs::path& dir, const fs::path& file, const std::string& text,
    bool bound, std::vector<std::string> args) {
  args.push_back(file.string());
  const ProcessResult run = run_korvan_lint(dir, args);
  const std::string prefix = file.string() + ":";
  std::vector<std::string> diagnostics;
  std::size_t last_line = 0;
  int last_start = 0;
  for (std::size_t at = 0; at < run.out.size();) {
    std::size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::size_t colon = line.find(':', prefix.size());
    if (colon == std::string::npos) continue;
    const std::string line_text =
        line.substr(prefix.size(), colon - prefix.size());
    if (line_text.empty() ||
        line_text.find_first_not_of("0123456789") != std::string::npos) {
      continue;  // the count line
    }
    const std::size_t column_end = line.find(':', colon + 1);
    const std::size_t editor_line = std::stoul(line_text) - 1;
    const std::size_t column =
        std::stoul(line.substr(colon + 1, column_end - colon - 1));
    std::string rest = line.substr(column_end + 2);
    int severity = 0;
    for (const auto& [word, value] :
         {std::pair<std::string, int>{"Fehler: ", 1},
          {"Warnung: ", 2},
          {"Hinweis: ", 3}}) {
      if (rest.compare(0, word.size(), word) == 0) {
        severity = value;
        rest.erase(0, word.size());
      }
    }
    const std::string held = client_line(text, editor_line);
    int start = 0;
    int width = 0;
    std::size_t byte = 0;
    for (std::size_t character = 1; byte < held.size(); ++character) {
      const auto lead = static_cast<unsigned char>(held[byte]);
      std::size_t length = 1;
      while (byte + length < held.size() &&
             (static_cast<unsigned char>(held[byte + length]) & 0xC0) == 0x80) {
        ++length;
      }
      if (character == column) {
        width = units_of(lead);
        break;
      }
      start += units_of(lead);
      byte += length;
    }
    diagnostics.push_back(
        diagnostic_at(text, editor_line, start, width, severity, rest));
    last_line = editor_line;
    last_start = start;
  }
  if (bound) {
    const std::string held = client_line(text, last_line);
    const int width =
        static_cast<std::size_t>(last_start) < held.size() ? 1 : 0;
    diagnostics.push_back(diagnostic_at(text, last_line, last_start, width, 2,
                                        "Pruefung nach " +
                                            std::to_string(kMaxFindings) +
                                            " Funden abgebrochen"));
  }
  return diagnostics;
}

// What a step wants pushed first: the diagnostics of the buffer `text`
// at `version`, as the command line gives them for `saved`, the bytes
// saving it writes; `before` stands ahead of them (characters the file's
// encoding lacks).
struct Saved {
  int version = 0;
  std::string text;
  std::string saved;
  std::vector<std::string> before;
  bool bound = false;
  // What the command line is given besides the file.
  std::vector<std::string> options;
};

Saved checked(int version, const std::string& text, const std::string& saved,
              const std::vector<std::string>& before = {}, bool bound = false,
              const std::vector<std::string>& options = {}) {
  Saved wanted;
  wanted.version = version;
  wanted.text = text;
  wanted.saved = saved;
  wanted.before = before;
  wanted.bound = bound;
  wanted.options = options;
  return wanted;
}

struct Step {
  std::string send;
  std::vector<Saved> pushed;
  std::vector<std::string> want;  // after `pushed`
  // If set, the document's file holds these bytes before `send`: another
  // program, or the editor, saved it so.
  bool rewrite = false;
  std::string disk = {};
};

struct Row {
  const char* name;
  // The document's file as it stands on disk when the editor opens it;
  // `has_file` false: a buffer whose file does not exist yet.
  bool has_file;
  std::string file;
  std::vector<Step> steps;
  int status;  // at the end, after the input closes
  // What the client puts in front of the file's name in its URI.
  const char* uri_prefix = "file://";
};

void run_row(const Row& row) {
  SCOPED_TRACE(row.name);
  TempDir dir;
  const fs::path file = dir / "hilfe.txt";
  if (row.has_file) write_file(file, row.file);
  // Where the command line finds the saved bytes: the document's own file,
  // or for a buffer without one, another, so that the server's file stays
  // absent.
  const fs::path saved_file = row.has_file ? file : dir / "saved.txt";
  const std::string uri = row.uri_prefix + file.string();
  Server server = start_server(dir.path());
  ASSERT_GT(server.pid, 0);
  for (std::size_t s = 0; s < row.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    const Step& step = row.steps[s];
    if (step.rewrite) write_file(file, step.disk);
    ASSERT_TRUE(write_all(server.to, reframed(step.send, uri, file.string())));
    std::vector<std::string> got;
    for (std::size_t i = 0; i < step.pushed.size() + step.want.size(); ++i) {
      got.push_back(next_message(server));
    }
    std::vector<std::string> want;
    for (const Saved& saved : step.pushed) {
      write_file(saved_file, saved.saved);
      std::vector<std::string> diagnostics = saved.before;
      for (const std::string& item :
           command_line_diagnostics(dir.path(), saved_file, saved.text,
                                    saved.bound, saved.options)) {
        diagnostics.push_back(item);
      }
      want.push_back(
          replaced(published(diagnostics, saved.version), uri, file.string()));
    }
    for (const std::string& item : step.want) {
      want.push_back(replaced(item, uri, file.string()));
    }
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(finish_server(server), row.status);
  // Nothing on standard output but the messages taken.
  EXPECT_EQ(server.pending, "");
}

// A help source whose finding stands behind umlauts: ".2 " in the second
// line after "äöü " is a look-alike marker.
const char kUmlautsUtf8[] = ".1 Titel\n\xC3\xA4\xC3\xB6\xC3\xBC x\n .2\n";

// `text` with CR LF for each line feed.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A source of `count` marker look-alikes behind a marker: a finding each.
std::string look_alikes(std::uint64_t count) {
  std::string text = ".1\n";
  for (std::uint64_t i = 0; i < count; ++i) text += " .2\n";
  return text;
}

// A buffer of `count` lines that code page 437 cannot save (an l with
// stroke each), what saving it writes, and the diagnostics of its first
// `count` lines, with the bound's behind the last where `bound`.
std::string lacking_lines(std::uint64_t count) {
  std::string text = ".1\n";
  for (std::uint64_t i = 0; i < count; ++i) text += "\xC5\x82\n";
  return text;
}

std::string saved_lines(std::uint64_t count) {
  std::string text = ".1\n";
  for (std::uint64_t i = 0; i < count; ++i) text += "?\n";
  return text;
}

std::vector<std::string> lacking_diagnostics(std::uint64_t count, bool bound) {
  std::vector<std::string> diagnostics;
  for (std::uint64_t i = 1; i <= count; ++i) {
    diagnostics.push_back(
        unsavable(static_cast<int>(i), 0, "U+0142", "Codepage 437"));
  }
  if (bound) {
    diagnostics.push_back(diagnostic(static_cast<int>(count), 0, 1, 2,
                                     "Pruefung nach " +
                                         std::to_string(kMaxFindings) +
                                         " Funden abgebrochen"));
  }
  return diagnostics;
}

TEST(LanguageServer, Lifecycle) {
  const std::vector<Row> rows = {
      {"initialize, shutdown, exit: status 0",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {notification("initialized") + shutdown_and_exit(), {}, {kShutDown}}},
       0},
      {"exit without shutdown: status 1",
       false,
       "",
       {{initialize() + notification("exit"), {}, {kInitialized}}},
       1},
      {"the end of input without shutdown: status 1",
       false,
       "",
       {{initialize(), {}, {kInitialized}}},
       1},
      {"the end of input after shutdown: status 0",
       false,
       "",
       {{initialize() + request(99, "shutdown"),
         {},
         {kInitialized, kShutDown}}},
       0},
      {"a request before initialize, and after shutdown",
       false,
       "",
       {{request(7, "textDocument/documentSymbol", text_document()),
         {},
         {error("7", -32002, "Anfrage vor initialize")}},
        // Notifications before it are passed over: only the answer comes.
        {did_open(".1\n .2\n") + request(8, "shutdown"),
         {},
         {error("8", -32002, "Anfrage vor initialize")}},
        {initialize(), {}, {kInitialized}},
        {request(2, "shutdown") +
             request(3, "textDocument/documentSymbol", text_document()),
         {},
         {answer("2", "null"), error("3", -32600, "Anfrage nach shutdown")}},
        {notification("exit"), {}, {}}},
       0},
      {"initialize twice",
       false,
       "",
       {{initialize() + initialize(),
         {},
         {kInitialized, error("1", -32600, "initialize kam schon")}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// A header block of `size` bytes, its empty line included, with a
// Content-Length of 2.
std::string header_block(std::size_t size) {
  const std::string length = "Content-Length: 2\r\n\r\n";
  const std::string pad = "X-Pad: \r\n";
  return "X-Pad: " + std::string(size - length.size() - pad.size(), 'x') +
         "\r\n" + length;
}

TEST(LanguageServer, MalformedMessages) {
  const std::string symbols =
      request(5, "textDocument/documentSymbol", text_document());
  const std::string no_symbols = answer("5", "[]");
  const std::vector<Row> rows = {
      {"unknown request, unknown notification",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {request(2, "textDocument/hover", text_document()) +
             notification("textDocument/didSave", text_document()) +
             notification("$/cancelRequest", "{\"id\":2}") + symbols,
         {},
         {error("2", -32601, "Methode unbekannt"), no_symbols}}},
       1},
      {"invalid params",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {request(2, "textDocument/codeAction", text_document()) +
             request(3, "textDocument/documentSymbol",
                     "{\"textDocument\":{\"uri\":7}}") +
             request(4, "textDocument/documentSymbol", "[]"),
         {},
         {error("2", -32602, "codeAction ohne uri oder range"),
          error("3", -32602, "documentSymbol ohne uri"),
          error("4", -32602, "documentSymbol ohne uri")}},
        // A notification with bad params is passed over.
        {notification("textDocument/didOpen", "{\"textDocument\":{}}") +
             symbols,
         {},
         {no_symbols}}},
       1},
      {"malformed JSON: -32700 with id null, and the server goes on",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {frame("{\"jsonrpc\":\"2.0\",\"id\":3,") + frame("") + frame("\xC3(") +
             frame("[1,2") + symbols,
         {},
         {error("null", -32700, "Nachricht ist kein JSON"),
          error("null", -32700, "Nachricht ist kein JSON"),
          error("null", -32700, "Nachricht ist kein JSON"),
          error("null", -32700, "Nachricht ist kein JSON"), no_symbols}}},
       1},
      {"ids that are not sent back",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {frame("{\"jsonrpc\":\"2.0\",\"id\":{\"a\":[1]},\"method\":"
               "\"shutdown\"}") +
             frame("{\"jsonrpc\":\"2.0\",\"id\":\"" + std::string(257, 'i') +
                   "\",\"method\":\"shutdown\"}") +
             frame("[]") +
             frame("{\"jsonrpc\":\"2.0\",\"id\":\"" + std::string(256, 'i') +
                   "\",\"method\":\"textDocument/documentSymbol\","
                   "\"params\":" +
                   text_document() + "}") +
             frame("{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":7}"),
         {},
         {error("null", -32600, "Nachricht ohne gueltige id"),
          error("null", -32600, "Nachricht ohne gueltige id"),
          error("null", -32600, "Nachricht ohne gueltige id"),
          answer(quoted(std::string(256, 'i')), "[]"),
          error("null", -32600, "Nachricht ohne method")}}},
       1},
      {"JSON nested beyond the bound",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {frame("{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}") +
             frame("{\"a\":" + std::string(63, '[') + std::string(63, ']') +
                   "}"),
         {},
         {error("null", -32600,
                "Nachricht zu tief verschachtelt oder mit zu vielen Werten"),
          error("null", -32600, "Nachricht ohne method")}}},
       1},
      {"broken headers",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        // No Content-Length at all; a non-numeric one; digits beyond any
        // length; each then taken for a header of its own.
        {std::string("Content-Type: text/plain\r\n\r\n") +
             "Content-Length: zwoelf\r\n\r\n" +
             "Content-Length: 1234567890123456\r\n\r\n" + symbols,
         {},
         {error("null", -32700, "Kopfzeilen ohne gueltige Content-Length"),
          error("null", -32700, "Kopfzeilen ohne gueltige Content-Length"),
          error("null", -32700, "Kopfzeilen ohne gueltige Content-Length"),
          no_symbols}},
        // Other headers, any case, LF alone, a stray line end between
        // messages.
        {"\r\ncontent-length: 2\ncontent-type: x\n\n{}" + symbols,
         {},
         {error("null", -32600, "Nachricht ohne method"), no_symbols}},
        // Header blocks at their bound and one byte beyond it, whose body
        // is read past.
        {header_block(8192) + "{}" + header_block(8193) + "{}" + symbols,
         {},
         {error("null", -32600, "Nachricht ohne method"),
          error("null", -32600, "Kopfzeilen laenger als 8192 Bytes"),
          no_symbols}}},
       1},
      {"a body at its bound is taken, one beyond it read past",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {frame(std::string((64u << 20) - 2, ' ') + "{}") +
             frame(std::string((64u << 20) - 1, ' ') + "{}") + symbols,
         {},
         {error("null", -32600, "Nachricht ohne method"),
          error("null", -32600, "Nachricht groesser als 64 MiB"),
          // Its head names no document: the next message that does is told.
          shown(kUnnamed), not_checked(), no_symbols}}},
       1},
      {"the input ends inside a body",
       false,
       "",
       {{initialize() + "Content-Length: 100\r\n\r\n{", {}, {kInitialized}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// A request that a header block without a usable length loses: its answer
// must not come.
std::string lost_request() {
  return "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"textDocument/"
         "documentSymbol\",\"params\":" +
         text_document() + "}";
}

// `count` requests from id 10 on; their answers behind those in `first`.
std::string requests(int count) {
  std::string sent;
  for (int id = 10; id < 10 + count; ++id) {
    sent += request(id, "textDocument/documentSymbol", text_document());
  }
  return sent;
}
std::vector<std::string> answers_before(std::vector<std::string> first,
                                        int count) {
  for (int id = 10; id < 10 + count; ++id) {
    first.push_back(answer(std::to_string(id), "[]"));
  }
  return first;
}

// After a header block without a usable length the server goes on at the
// next Content-Length that digits and a line end follow, wherever it
// stands: a JSON body holds no raw line end in a string, and no header
// outside one.
TEST(LanguageServer, LostMessages) {
  const std::string lost = lost_request();
  const std::string framing =
      error("null", -32700, "Kopfzeilen ohne gueltige Content-Length");
  const std::string not_json = error("null", -32700, "Nachricht ist kein JSON");
  const auto length = [](std::size_t value) {
    return "Content-Length: " + std::to_string(value) + "\r\n\r\n";
  };
  // A header and a body, then six requests that must be answered.
  const auto lost_behind = [](const char* name, const std::string& header,
                              const std::string& body,
                              const std::vector<std::string>& first) {
    return Row{name,
               false,
               "",
               {{initialize(), {}, {kInitialized}},
                {header + body + requests(6), {}, answers_before(first, 6)}},
               1};
  };
  const std::string broken = "Content-Length: 2x\r\n\r\n";
  const std::vector<Row> rows = {
      lost_behind(
          "a Content-Length with a letter behind its digits, and a body",
          broken, lost, {framing}),
      lost_behind("a header block without Content-Length, and a body",
                  "Content-Type: application/vscode-jsonrpc\r\n\r\n", lost,
                  {framing}),
      // The body's tail stands in front of the next header.
      lost_behind("a Content-Length one byte short", length(lost.size() - 1),
                  lost, {not_json}),
      // A tail longer than a header line is kept.
      lost_behind("a Content-Length 100 bytes short", length(lost.size() - 100),
                  lost, {not_json}),
      // The next message's header is cut: both lost, each answered once.
      lost_behind("a Content-Length one byte long", length(lost.size() + 1),
                  lost + frame(lost), {not_json, framing}),
      lost_behind(
          "a lost body with line ends and an empty line of its own", broken,
          "{\r\n\r\n\"jsonrpc\": \"2.0\",\r\n\"id\": 2\r\n}\r\n", {framing}),
      // A string holds the header's text; what follows it is no line end.
      lost_behind("a lost body holding Content-Length: 12 in a string", broken,
                  "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{"
                  "\"text\":\"Content-Length: 12\"}}",
                  {framing}),
      lost_behind(
          "a lost body holding Content-Length: 12 and escaped line ends",
          broken,
          "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{"
          "\"text\":\"Content-Length: 12\\r\\n\\r\\n{}\"}}",
          {framing}),
      // Behind the string a raw empty line, between the JSON's tokens.
      lost_behind(
          "a lost body holding Content-Length: 12, a raw empty line behind it",
          broken,
          "{\"jsonrpc\":\"2.0\",\"method\":\"x\",\"params\":{"
          "\"text\":\"Content-Length: 12\"\r\n\r\n}}",
          {framing}),
      // Blanks to the line's end, however many: the header is there, cut.
      lost_behind("a lost body, a header line beyond the line buffer behind it",
                  broken,
                  lost + "Content-Length:" + std::string(47, ' ') +
                      std::to_string(lost.size()) + "\r\n\r\n" + lost,
                  {framing, framing}),
      lost_behind(
          "a lost body holding Content-Length: 12 just before the next header",
          broken, "{\"text\":\"x Content-Length: 12\"}", {framing}),
  };
  for (const Row& row : rows) run_row(row);
}

// The framing at the edges of its bounds.
TEST(LanguageServer, FramingBounds) {
  const std::string symbols =
      request(5, "textDocument/documentSymbol", text_document());
  const std::string no_symbols = answer("5", "[]");
  const std::string no_method = error("null", -32600, "Nachricht ohne method");
  const std::vector<Row> rows = {
      {"a Content-Length of 15 digits",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {"Content-Length: 000000000000002\r\n\r\n{}" + symbols,
         {},
         {no_method, no_symbols}}},
       1},
      {"blanks behind the length's digits",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {"Content-Length: 2 \t \r\n\r\n{}" + symbols,
         {},
         {no_method, no_symbols}}},
       1},
      // The line buffer ends behind "10" of 108: no length of 10.
      {"a header line beyond the line buffer, cut inside its length",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {"Content-Length:" + std::string(47, ' ') +
             std::to_string(lost_request().size()) + "\r\n\r\n" +
             lost_request() + symbols,
         {},
         {error("null", -32700, "Kopfzeilen ohne gueltige Content-Length"),
          no_symbols}}},
       1},
      {"the input ends inside a body beyond the bound",
       false,
       "",
       {{initialize() + "Content-Length: 67108865\r\n\r\n{\"jsonrpc\"",
         {},
         {kInitialized}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// The scan that bounds a message before it is parsed.
TEST(LanguageServer, MessageBounds) {
  const std::string too_deep =
      "Nachricht zu tief verschachtelt oder mit zu vielen Werten";
  // A bracket and each comma count as a value.
  const auto values = [](std::size_t count) {
    std::string body = "[0";
    for (std::size_t i = 1; i < count; ++i) body += ",0";
    return frame(body + "]");
  };
  const std::vector<Row> rows = {
      {"brackets behind an escaped quote in a string",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {frame("{\"a\":\"\\\"" + std::string(65, '[') + "\"}"),
         {},
         {error("null", -32600, "Nachricht ohne method")}}},
       1},
      {"brackets behind an escaped backslash at a string's end",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {frame("{\"a\":\"\\\\\",\"b\":" + std::string(64, '[') +
               std::string(64, ']') + "}"),
         {},
         {error("null", -32600, too_deep)}}},
       1},
      {"values at their bound, and one beyond it",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {values(200000) + values(200001),
         {},
         {error("null", -32600, "Nachricht ohne gueltige id"),
          error("null", -32600, too_deep)}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// What the client is told of a body beyond the bound: at once, and for the
// document it names, a diagnostic that it was not checked; where the
// body's head does not name it, when the next message does.
TEST(LanguageServer, OversizedMessages) {
  const std::string huge((64u << 20), 'x');
  const std::string too_large =
      error("null", -32600, "Nachricht groesser als 64 MiB");
  const std::string named = shown(
      "$URI nicht geprueft: die Nachricht mit dem Dokument ist "
      "groesser als 64 MiB");
  const std::string symbols =
      request(5, "textDocument/documentSymbol", text_document());
  const std::string no_symbols = answer("5", "[]");
  // As a client sends it that orders the members by name.
  const auto open_text_first = [](const std::string& text) {
    return notification("textDocument/didOpen",
                        "{\"textDocument\":{\"languageId\":\"korvan\","
                        "\"text\":" +
                            quoted(text) + ",\"uri\":\"" + kUri +
                            "\",\"version\":1}}");
  };
  const std::vector<Row> rows = {
      {"a didOpen beyond the bound, its uri in front",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {did_open(huge), {}, {too_large, named, not_checked()}},
        // Still not open: the change is passed over.
        {did_change(".1\n", 2) + symbols, {}, {no_symbols}}},
       1},
      {"a didOpen beyond the bound, its uri behind the text",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {open_text_first(huge), {}, {too_large, shown(kUnnamed)}},
        {did_change(".1\n", 2), {}, {not_checked()}},
        {symbols, {}, {no_symbols}}},
       1},
      {"a didOpen beyond the bound whose text holds \"uri\" in front",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {open_text_first("\"uri\":\"file:///falsch\"" + huge),
         {},
         {too_large, shown(kUnnamed)}},
        {symbols, {}, {not_checked(), no_symbols}}},
       1},
      {"a didChange beyond the bound, and a change that is checked",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n"), {checked(1, ".1\n", ".1\n")}, {}},
        {did_change(huge, 2), {}, {too_large, named, not_checked()}},
        {did_change(".1\n .2\n", 3),
         {checked(3, ".1\n .2\n", ".1\n .2\n")},
         {}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// The read calls a process has made (Linux's /proc/PID/io), -1 where the
// system does not tell.
long long read_calls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return -1;
}

// The framing reads its input in blocks: on a stream of small messages at
// most two read calls a message, however the client writes them.
TEST(LanguageServer, ReadCallsPerMessage) {
  struct Way {
    const char* name;
    bool one_write;
  };
  const int count = 200;
  for (const Way& way : {Way{"all in one write", true},
                         Way{"each written after the last answer", false}}) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    Server server = start_server(dir.path());
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(write_all(server.to, initialize()));
    EXPECT_EQ(next_message(server), kInitialized);
    const long long before = read_calls(server.pid);
    if (before < 0) {
      (void)finish_server(server);
      GTEST_SKIP() << "the system counts no read calls";
    }
    std::string all;
    for (int id = 2; id < 2 + count; ++id) {
      const std::string one = request(id, "textDocument/documentSymbol",
                                      "{\"textDocument\":{\"uri\":"
                                      "\"file:///nicht/da.txt\"}}");
      if (way.one_write) {
        all += one;
      } else {
        ASSERT_TRUE(write_all(server.to, one));
        EXPECT_EQ(next_message(server), answer(std::to_string(id), "[]"));
      }
    }
    if (way.one_write) {
      ASSERT_TRUE(write_all(server.to, all));
      for (int id = 2; id < 2 + count; ++id) {
        EXPECT_EQ(next_message(server), answer(std::to_string(id), "[]"));
      }
    }
    const long long reads = read_calls(server.pid) - before;
    EXPECT_LE(reads, 2 * count);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(finish_server(server), 1);
  }
}

// What a row of FilesNamedByUris lays in its folder before the editor opens
// the document.
enum class Laid { kNothing, kFile, kFifo, kFolder };

struct UriRow {
  const char* name;
  Laid laid;
  // A name in the row's folder; a file laid there holds `bytes`.
  std::string laid_name;
  std::string bytes;
  // The document's URI, and the diagnostics of its text that come back;
  // $DIR stands for the folder in both.
  std::string uri;
  std::string text;
  std::vector<std::string> diagnostics;
};

// Opens the row's document and shuts down: the diagnostics of its one
// check come between the two answers.
void run_uri_row(const UriRow& row) {
  SCOPED_TRACE(row.name);
  TempDir dir;
  const fs::path laid = dir / row.laid_name;
  switch (row.laid) {
    case Laid::kNothing:
      break;
    case Laid::kFile:
      write_file(laid, row.bytes);
      break;
    case Laid::kFifo:
      ASSERT_EQ(mkfifo(laid.c_str(), 0600), 0);
      break;
    case Laid::kFolder:
      ASSERT_TRUE(fs::create_directory(laid));
      break;
  }
  // replaced() takes the folder from a name in it; the URI goes into the
  // messages as a JSON string holds it.
  const std::string in_dir = (dir / "x").string();
  const std::string json = quoted(replaced(row.uri, "", in_dir));
  const std::string uri = json.substr(1, json.size() - 2);
  Server server = start_server(dir.path());
  ASSERT_GT(server.pid, 0);
  ASSERT_TRUE(write_all(server.to, reframed(initialize() + did_open(row.text) +
                                                shutdown_and_exit(),
                                            uri, in_dir)));
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(next_message(server));
  const std::vector<std::string> want = {
      kInitialized, replaced(published(row.diagnostics, 1), uri, in_dir),
      kShutDown};
  EXPECT_EQ(got, want);
  EXPECT_EQ(finish_server(server), 0);
  EXPECT_EQ(server.pending, "");
}

// The findings of a source whose lines end in CR alone, both at the CR of
// the client's first line: `conversion` the advice that ends the second.
// Where the file puts the CRs back, the client's lines end in line feeds,
// over which the ranges reach; where the client's text holds them, they end
// behind the CR.
std::vector<std::string> lines_of_cr(const std::string& conversion,
                                     bool line_feeds) {
  const int end = line_feeds ? 0 : 9;
  const int end_line = line_feeds ? 1 : 0;
  return {diagnostic(0, 8, end, 2,
                     "CR ohne folgendes LF beendet keine Zeile, korvan "
                     "ueberliest es (einmal je Zeile gemeldet)",
                     end_line),
          diagnostic(0, 8, end, 2,
                     "Datei beendet ihre Zeilen mit CR allein; fuer korvan "
                     "ist sie eine einzige Zeile, die es alle 255 Bytes "
                     "teilt; korvan sieht Hilfstext 2 nicht; " +
                         conversion,
                     end_line)};
}

TEST(LanguageServer, FilesNamedByUris) {
  // A file whose lines end in CR alone, and the buffer an editor holds of
  // it, with line feeds: checked with the file's form, it has findings
  // that name the file; without a file, none.
  const std::string cr_file = ".1 Titel\r";
  const std::string edited = ".1 Titel\n.2 x\n";
  const auto of_file = [](const std::string& shown) {
    return lines_of_cr("umwandeln: korvan-lint --convert " + shown, true);
  };
  // A buffer that holds its CRs itself, checked as it is: its advice names
  // the file it was learned from, or none.
  const std::string own_crs = ".1 Titel\r.2 x\r";
  const std::vector<std::string> no_file = lines_of_cr(
      "die Quelle als Datei DATEI.txt speichern, dann umwandeln: korvan-lint "
      "--convert DATEI.txt",
      false);
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<UriRow> rows = {
      {"%4A: a letter as the second digit", Laid::kFile, "hilfe-J.txt", cr_file,
       "file://$DIR/hilfe-%4A.txt", edited, of_file("$DIR/hilfe-J.txt")},
      {"%A4: a letter as the first digit", Laid::kFile, "hilfe-\xA4.txt",
       cr_file, "file://$DIR/hilfe-%A4.txt", edited,
       of_file("'$DIR/hilfe-" + replacement + ".txt'")},
      {"%4a%e4: small letters", Laid::kFile, "hilfe-J\xE4.txt", cr_file,
       "file://$DIR/hilfe-%4a%e4.txt", edited,
       of_file("'$DIR/hilfe-J" + replacement + ".txt'")},
      // The server's messages are UTF-8: each byte of the name that is none
      // stands as U+FFFD in them.
      {"a file name that is not UTF-8 in a diagnostic's text", Laid::kFile,
       "hilfe-\xE4\xF6\xFC.txt", cr_file, "file://$DIR/hilfe-%E4%F6%FC.txt",
       edited,
       of_file("'$DIR/hilfe-" + replacement + replacement + replacement +
               ".txt'")},
      // The system's name ends at a NUL: what stands in front of it is
      // another file, whose form is not the document's.
      {"%00: a NUL in the decoded path names no file",
       Laid::kFile,
       "echt.txt",
       cr_file,
       "file://$DIR/echt.txt%00.neu",
       edited,
       {}},
      {"a NUL as itself in the URI names no file",
       Laid::kFile,
       "echt.txt",
       cr_file,
       "file://$DIR/echt.txt" + std::string(1, '\0') + ".neu",
       edited,
       {}},
      // The host is the folder's first part: read as //HOST/..., the URI
      // would name this machine's file.
      {"another host names no file where the system has no shares",
       Laid::kFile,
       "hilfe.txt",
       cr_file,
       "file:/$DIR/hilfe.txt",
       edited,
       {}},
      // Opening a FIFO waits for a writer; a folder has no bytes; a device
      // may never end: none is opened, each is a buffer without a file.
      {"a FIFO is not opened", Laid::kFifo, "hilfe.txt", "",
       "file://$DIR/hilfe.txt", own_crs, no_file},
      {"a folder is not opened", Laid::kFolder, "hilfe.txt", "",
       "file://$DIR/hilfe.txt", own_crs, no_file},
      {"a device is not opened", Laid::kNothing, "", "", "file:///dev/zero",
       own_crs, no_file},
  };
  for (const UriRow& row : rows) run_uri_row(row);
}

// The names in a documentSymbol answer, each the JSON string written.
std::vector<std::string> symbol_names(const std::string& answer) {
  static const std::string kName = "\"name\":";
  std::vector<std::string> names;
  for (std::size_t at = answer.find(kName); at != std::string::npos;
       at = answer.find(kName, at)) {
    at += kName.size();
    std::size_t end = at + 1;
    while (end < answer.size() && answer[end] != '"') {
      end += answer[end] == '\\' ? std::size_t{2} : std::size_t{1};
    }
    names.push_back(answer.substr(at, end + 1 - at));
    at = end;
  }
  return names;
}

// The outline's titles as the client shows them: the names alone, since
// the ranges are the client's to place.
TEST(LanguageServer, OutlineTitles) {
  struct TitleRow {
    const char* name;
    std::string text;
    std::vector<std::string> names;
  };
  // The buffer holds the CRs of its CR LF lines: korvan reads none of
  // them, and no title ends in one.
  const std::vector<TitleRow> rows = {
      {"a title with the buffer's CR at its end",
       ".1 Titel\r\n.2 x\r\n",
       {quoted("1 Titel"), quoted("2 x")}},
      {"no title, the CR alone", ".1\r\n", {quoted("1")}},
      {"blanks and a tab in front of the CR",
       ".1 Titel \t\r\n",
       {quoted("1 Titel")}},
      {"the last line, its CR without a line feed",
       ".1\r\n.2 Ende\r",
       {quoted("1"), quoted("2 Ende")}},
  };
  for (const TitleRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string path = (dir / "hilfe.txt").string();
    const std::string uri = "file://" + path;
    Server server = start_server(dir.path());
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(write_all(server.to,
                          reframed(initialize() + did_open(row.text) +
                                       request(2, "textDocument/documentSymbol",
                                               text_document()) +
                                       shutdown_and_exit(),
                                   uri, path)));
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) got.push_back(next_message(server));
    EXPECT_EQ(got[0], kInitialized);
    EXPECT_NE(got[1].find("\"method\":\"textDocument/publishDiagnostics\""),
              std::string::npos)
        << got[1];
    EXPECT_EQ(got[2].compare(0, 8, "{\"id\":2,"), 0) << got[2];
    EXPECT_EQ(symbol_names(got[2]), row.names) << got[2];
    EXPECT_EQ(got[3], kShutDown);
    EXPECT_EQ(finish_server(server), 0);
  }
}

TEST(LanguageServer, DiagnosticsOfBuffers) {
  const std::string cp437_crlf =
      ".1 Titel\r\n\x84\x94\x81 x\r\n .2\r\n";  // äöü in code page 437
  const std::string clean_crlf = ".1 Titel\r\n\x84\x94\x81 x\r\n.2\r\n";
  const std::string as_typed_lf = kUmlautsUtf8;
  const std::string as_typed_crlf =
      ".1 Titel\r\n\xC3\xA4\xC3\xB6\xC3\xBC x\r\n .2\r\n";
  const std::string fixed_lf = ".1 Titel\n\xC3\xA4\xC3\xB6\xC3\xBC x\n.2\n";
  const std::string broken_lf =
      ".1 Titel\n\xC3\xA4\xC3\xB6\xC3\xBC x\n.2\n.1\n";
  const std::string at_line_ends =
      ".1\n" + std::string(255, 'x') + "\n" + std::string(255, 'y') + "\nz\r";
  const std::string windows_typed =
      ".1\nStra\xC3\x9F"
      "e \xE2\x82\xAC\xC5\x82 M\xC3\xBCller\n .2\n";
  const std::string windows_saved =
      ".1\r\nStra\xDF"
      "e \x80? M\xFCller\r\n .2\r\n";
  const std::string beyond_bmp =
      std::string(".1\n\xEF\xBF\xBF\xF0\x90\x80\x80\0x\n", 13);
  const std::string lacking_beyond_bmp =
      "\xEF\xBF\xBF\xF0\x90\x80\x80\xE2\x82\xAC.1\n";
  const std::vector<Row> rows = {
      {"a code page 437 file with CR LF, the buffer with CR LF",
       true,
       cp437_crlf,
       {{initialize(), {}, {kInitialized}},
        {did_open(as_typed_crlf), {checked(1, as_typed_crlf, cp437_crlf)}, {}}},
       1},
      {"a code page 437 file with CR LF, the buffer with LF alone",
       true,
       cp437_crlf,
       {{initialize(), {}, {kInitialized}},
        {did_open(as_typed_lf), {checked(1, as_typed_lf, cp437_crlf)}, {}}},
       1},
      {"a UTF-8 file with LF",
       true,
       as_typed_lf,
       {{initialize(), {}, {kInitialized}},
        {did_open(as_typed_lf), {checked(1, as_typed_lf, as_typed_lf)}, {}}},
       1},
      {"edits that fix and break, then close",
       true,
       cp437_crlf,
       {{initialize(), {}, {kInitialized}},
        {did_open(as_typed_lf), {checked(1, as_typed_lf, cp437_crlf)}, {}},
        {did_change(fixed_lf, 2), {}, {published({}, 2)}},
        {did_change(broken_lf, 3),
         {checked(3, broken_lf, clean_crlf + ".1\r\n")},
         {}},
        {did_close(), {}, {closed()}},
        {request(5, "textDocument/documentSymbol", text_document()),
         {},
         {answer("5", "[]")}},
        {shutdown_and_exit(), {}, {kShutDown}}},
       0},
      {"a character the file's encoding lacks",
       true,
       cp437_crlf,
       {{initialize(), {}, {kInitialized}},
        {did_open("\xE2\x82\xAC.1\n"),
         {checked(1, "\xE2\x82\xAC.1\n", "?.1\r\n",
                  {unsavable(0, 0, "U+20AC", "Codepage 437")})},
         {}}},
       1},
      // Each in the code units it takes: U+FFFF one, U+10000 two.
      {"characters beyond U+FFFF that the file's encoding lacks",
       true,
       cp437_crlf,
       {{initialize(), {}, {kInitialized}},
        {did_open(lacking_beyond_bmp),
         {checked(1, lacking_beyond_bmp, "???.1\r\n",
                  {unsavable(0, 0, "U+FFFF", "Codepage 437"),
                   unsavable(0, 1, "U+10000", "Codepage 437", 2),
                   unsavable(0, 3, "U+20AC", "Codepage 437")})},
         {}}},
       1},
      {"a buffer without a file is code page 437",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {did_open("\xC3\xA4.1\n .2\n"),
         {checked(1, "\xC3\xA4.1\n .2\n", "\x84.1\n .2\n")},
         {}}},
       1},
      // A Windows-1252 file holds the euro sign, not the l with stroke.
      {"a Windows-1252 file",
       true,
       ".1\r\nStra\xDF"
       "e M\xFCller\r\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(windows_typed),
         {checked(1, windows_typed, windows_saved,
                  {unsavable(1, 8, "U+0142", "Windows-1252")})},
         {}}},
       1},
      // A URI that names this machine as its host reaches the same file.
      {"a Windows-1252 file named by a URI with the host localhost",
       true,
       ".1\r\nStra\xDF"
       "e M\xFCller\r\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(windows_typed),
         {checked(1, windows_typed, windows_saved,
                  {unsavable(1, 8, "U+0142", "Windows-1252")})},
         {}}},
       1,
       "file://localhost"},
      // EF BB BF in front of Windows-1252 is text to an editor that reads
      // the file so, and saved as the bytes it was.
      {"a Windows-1252 file behind the bytes of a UTF-8 byte-order mark",
       true,
       "\xEF\xBB\xBF.1 Titel\r\nM\xFCller \xE4\xF6\r\n",
       {{initialize(), {}, {kInitialized}},
        {did_open("\xC3\xAF\xC2\xBB\xC2\xBF.1 Titel\nM\xC3\xBCller "
                  "\xC3\xA4\xC3\xB6\n"),
         {checked(1,
                  "\xC3\xAF\xC2\xBB\xC2\xBF.1 Titel\nM\xC3\xBCller "
                  "\xC3\xA4\xC3\xB6\n",
                  "\xEF\xBB\xBF.1 Titel\r\nM\xFCller \xE4\xF6\r\n")},
         {}}},
       1},
      {"a UTF-16 file with its byte-order mark",
       true,
       std::string("\xFF\xFE.\0"
                   "1\0\r\0\n\0",
                   10),
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n .2 \xC3\xA4\n"),
         {checked(1, ".1\n .2 \xC3\xA4\n",
                  std::string("\xFF\xFE.\0"
                              "1\0\r\0\n\0 \0.\0"
                              "2\0 \0\xE4\0\r\0\n\0",
                              22))},
         {}}},
       1},
      // U+10000 is saved as two units: the bytes behind a 0x1A count them.
      {"a UTF-16 file: a character beyond U+FFFF",
       true,
       std::string("\xFF\xFE.\0"
                   "1\0\r\0\n\0",
                   10),
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n\x1A\xF0\x90\x80\x80\n"),
         {checked(1, ".1\n\x1A\xF0\x90\x80\x80\n",
                  std::string("\xFF\xFE.\0"
                              "1\0\r\0\n\0\x1A\0\0\xD8\0\xDC\r\0\n\0",
                              20))},
         {}}},
       1},
      // A device is no file to learn the form from: it is read from no
      // more than a buffer without a file.
      {"a device named by the URI",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {notification("textDocument/didOpen",
                      "{\"textDocument\":{\"uri\":\"file:///dev/zero\","
                      "\"languageId\":\"korvan\",\"version\":1,"
                      "\"text\":\".1\\n\"}}"),
         {},
         {"{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"diagnostics\":[],\"uri\":"
          "\"file:///dev/zero\",\"version\":1}}"}}},
       1},
      {"an ASCII file takes the encoding the settings name",
       true,
       ".1\n",
       {{initialize("{\"korvan\":{\"encoding\":\"utf-8\"}}"),
         {},
         {kInitialized}},
        {did_open("\xC3\xA4.1\n .2\n"),
         {checked(1, "\xC3\xA4.1\n .2\n", "\xC3\xA4.1\n .2\n")},
         {}}},
       1},
      {"bytes above ASCII decide over the settings",
       true,
       ".1\n\x84\n",
       {{initialize("{\"encoding\":\"utf-8\"}"), {}, {kInitialized}},
        {did_open(".1\n\xC3\xA4\xE2\x82\xAC\n .2\n"),
         {checked(1, ".1\n\xC3\xA4\xE2\x82\xAC\n .2\n", ".1\n\x84?\n .2\n",
                  {unsavable(1, 1, "U+20AC", "Codepage 437")})},
         {}}},
       1},
      {"a burst of changes is checked at its last version",
       true,
       ".1\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n"), {checked(1, ".1\n", ".1\n")}, {}},
        {did_change(".1\n .2\n", 2) + did_change(".1\n .3\n", 3) +
             did_change(".1\n .4\n", 4) + did_change(".1\n .5\n", 5) +
             request(6, "textDocument/documentSymbol", text_document()),
         {checked(5, ".1\n .5\n", ".1\n .5\n")},
         {answer("6",
                 "[{\"kind\":15,\"name\":\"1\",\"range\":" + range(0, 0, 2) +
                     ",\"selectionRange\":" + range(0, 0, 2) + "}]")}}},
       1},
      // U+FFFF is one code unit, U+10000 two; the file's UTF-8 warning
      // points back at the line's start, behind the NUL's finding.
      {"characters beyond U+FFFF are two code units",
       true,
       ".1\n\xF0\x9F\x98\x80\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(beyond_bmp), {checked(1, beyond_bmp, beyond_bmp)}, {}}},
       1},
      {"the bytes behind a 0x1A count the CRs put back",
       true,
       cp437_crlf,
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n\x1A\n.2 x\n"),
         {checked(1, ".1\n\x1A\n.2 x\n", ".1\r\n\x1A\r\n.2 x\r\n")},
         {}}},
       1},
      // korvan reads a file up to its first 0x1A, and so does the server
      // to learn its encoding: UTF-8 behind the 0x1A makes no UTF-8 file of
      // one that is ASCII before it, ...
      {"ASCII before a 0x1A, UTF-8 behind it: the settings' encoding",
       true,
       ".1\n\x1A\xE2\x82\xAC\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n\x1A\xE2\x82\xAC\n"),
         {checked(1, ".1\n\x1A\xE2\x82\xAC\n", ".1\n\x1A?\n",
                  {unsavable(1, 1, "U+20AC", "Codepage 437")})},
         {}}},
       1},
      // ... and a byte that is no UTF-8 behind it leaves a UTF-8 file one.
      {"UTF-8 before a 0x1A, a byte that is no UTF-8 behind it: UTF-8",
       true,
       ".1\n\xC3\xA4\n\x1A\x84\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\n\xC3\xA4\n\x1A\xEF\xBF\xBD\n"),
         {checked(1, ".1\n\xC3\xA4\n\x1A\xEF\xBF\xBD\n",
                  ".1\n\xC3\xA4\n\x1A\xEF\xBF\xBD\n")},
         {}}},
       1},
      // An editor may hand the mark of a UTF-8 file over as U+FEFF at the
      // start of the text: the bytes checked hold it once, and the findings
      // on it stand on that U+FEFF, the client's first character.
      {"a mark that the client keeps in the text is saved once",
       true,
       "\xEF\xBB\xBF.1 Titel\n\xC3\xA4 x\n .2\n",
       {{initialize(), {}, {kInitialized}},
        {did_open("\xEF\xBB\xBF.1 Titel\n\xC3\xA4 x\n .2\n"),
         {checked(1, "\xEF\xBB\xBF.1 Titel\n\xC3\xA4 x\n .2\n",
                  "\xEF\xBB\xBF.1 Titel\n\xC3\xA4 x\n .2\n")},
         {}}},
       1},
      // A file with CR LF on all lines but one is no CR LF file: its
      // buffer holds the CRs it has, and saving writes them as they are.
      {"a file with CR LF on all its lines but one",
       true,
       ".1\r\n\x1A\r\nmehr\n.2 x\r\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(".1\r\n\x1A\r\nmehr\n.2 x\r\n"),
         {checked(1, ".1\r\n\x1A\r\nmehr\n.2 x\r\n",
                  ".1\r\n\x1A\r\nmehr\n.2 x\r\n")},
         {}}},
       1},
      // Lines that end in CR alone reach the server as lines with line
      // feeds, and are saved with a CR each again; the findings on the
      // file's one line for korvan stand on the editor's lines.
      {"a file whose lines end in CR alone",
       true,
       ".1 Titel\r",
       {{initialize(), {}, {kInitialized}},
        {did_open(".1 Titel\n.2 x\n"),
         {},
         {published(
             {diagnostic(0, 8, 0, 2,
                         "CR ohne folgendes LF beendet keine Zeile, korvan "
                         "ueberliest es (einmal je Zeile gemeldet)",
                         1),
              diagnostic(0, 8, 0, 2,
                         "Datei beendet ihre Zeilen mit CR allein; fuer korvan "
                         "ist sie eine einzige Zeile, die es alle 255 Bytes "
                         "teilt; korvan sieht Hilfstext 2 nicht; umwandeln: "
                         "korvan-lint --convert $DIR/hilfe.txt",
                         1)},
             1)}}},
       1},
      // A finding at the end of a line ranges over its line feed; the
      // text's last line, without one, ends in an empty range.
      {"findings at the end of a line",
       true,
       ".1\r\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(at_line_ends),
         {checked(1, at_line_ends, crlf(at_line_ends))},
         {}}},
       1},
      {"the width from the settings",
       true,
       ".1\n",
       {{initialize("{\"width\":10}"), {}, {kInitialized}},
        {did_open(".1\n" + std::string(11, 'x') + "\n"),
         {checked(1, ".1\n" + std::string(11, 'x') + "\n",
                  ".1\n" + std::string(11, 'x') + "\n", {}, false,
                  {"--width", "10"})},
         {}},
        // The source's own width line wins over the settings.
        {did_change(
             "; korvan-lint --width 11\n.1\n" + std::string(11, 'x') + "\n", 2),
         {},
         {published({}, 2)}},
        {notification("workspace/didChangeConfiguration",
                      "{\"settings\":{\"korvan\":{\"width\":null}}}") +
             did_change(".1\n" + std::string(11, 'x') + "\n", 3),
         {},
         {published({}, 3)}},
        {notification("workspace/didChangeConfiguration",
                      "{\"settings\":{\"korvan\":{\"width\":11}}}"),
         {},
         {published({}, 3)}},
        {notification("workspace/didChangeConfiguration",
                      "{\"settings\":{\"korvan\":{\"width\":10}}}"),
         {checked(3, ".1\n" + std::string(11, 'x') + "\n",
                  ".1\n" + std::string(11, 'x') + "\n", {}, false,
                  {"--width", "10"})},
         {}},
        // The widest window there is.
        {notification("workspace/didChangeConfiguration",
                      "{\"settings\":{\"korvan\":{\"width\":65535}}}"),
         {},
         {published({}, 3)}}},
       1},
      // Characters the encoding lacks have the same bound; where they reach
      // it, the check stops there, with one diagnostic that says so.
      {"the bound of characters the encoding lacks, reached and passed",
       true,
       ".1\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(lacking_lines(kMaxFindings) + " .2\n"),
         {checked(1, lacking_lines(kMaxFindings) + " .2\n",
                  saved_lines(kMaxFindings) + " .2\n",
                  lacking_diagnostics(kMaxFindings, false))},
         {}},
        {did_change(lacking_lines(kMaxFindings + 1) + " .2\n", 2),
         {},
         {published(lacking_diagnostics(kMaxFindings, true), 2)}}},
       1},
      {"the bound of findings, reached and passed",
       true,
       ".1\n",
       {{initialize(), {}, {kInitialized}},
        {did_open(look_alikes(kMaxFindings)),
         {checked(1, look_alikes(kMaxFindings), look_alikes(kMaxFindings))},
         {}},
        {did_change(look_alikes(kMaxFindings + 1), 2),
         {checked(2, look_alikes(kMaxFindings + 1),
                  look_alikes(kMaxFindings + 1), {}, true)},
         {}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

TEST(LanguageServer, SymbolsAndQuickFixes) {
  const std::string text =
      ".1 Erste Seite\n .2 x\n\t.3\n.300\n..\n.12 \xC3\xA4 Titel  \n.4\n";
  const char kLooksLike[] =
      "\" sieht aus wie eine Markierungszeile (Leerraum vor dem Punkt), ist "
      "aber Text von Hilfstext 1; Hilfstext ";
  const std::string second = diagnostic(
      1, 1, 2, 2,
      std::string("Textzeile \" .2 x") + kLooksLike + "2 beginnt hier nicht");
  const std::string third = diagnostic(
      2, 1, 2, 2,
      std::string("Textzeile \"\\x09.3") + kLooksLike + "3 beginnt hier nicht");
  const std::string refused = ".1\n .0 Titel\n .300\n .-2\n .7 ok\n .256\n";
  const std::string last = diagnostic(
      5, 1, 2, 2,
      std::string("Textzeile \" .256") + kLooksLike + "256 beginnt hier nicht");
  const std::string seventh = diagnostic(
      4, 1, 2, 2,
      std::string("Textzeile \" .7 ok") + kLooksLike + "7 beginnt hier nicht");
  const auto fix = [](const std::string& diagnostic, int line) {
    return "{\"diagnostics\":[" + diagnostic + "],\"edit\":{\"changes\":{\"" +
           std::string(kUri) +
           "\":[{\"newText\":\"\",\"range\":" + range(line, 0, 1) +
           "}]}},\"isPreferred\":true,\"kind\":\"quickfix\",\"title\":"
           "\"Leerraum vor dem Punkt entfernen\"}";
  };
  const auto symbol = [](const std::string& name, int line, int end) {
    return "{\"kind\":15,\"name\":" + quoted(name) +
           ",\"range\":" + range(line, 0, end) +
           ",\"selectionRange\":" + range(line, 0, end) + "}";
  };
  const std::vector<Row> rows = {
      {"symbols and quick fixes",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {did_open(text),
         {checked(1, text,
                  ".1 Erste Seite\n .2 x\n\t.3\n.300\n..\n.12 \x84 Titel  "
                  "\n.4\n")},
         {}},
        {request(2, "textDocument/documentSymbol", text_document()),
         {},
         {answer("2", "[" + symbol("1 Erste Seite", 0, 14) + "," +
                          symbol("12 \xC3\xA4 Titel", 5, 11) + "," +
                          symbol("4", 6, 2) + "]")}},
        {code_action(3, 1, 1) + code_action(4, 0, 6) + code_action(5, 3, 6),
         {},
         {answer("3", "[" + fix(second, 1) + "]"),
          answer("4", "[" + fix(second, 1) + "," + fix(third, 2) + "]"),
          answer("5", "[]")}}},
       1},
      // Removing the blanks in front of a number korvan refuses would make
      // a marker line that fails the build: no fix there.
      {"no fix where the number is not 1 to 256",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {did_open(refused), {checked(1, refused, refused)}, {}},
        {code_action(2, 0, 5),
         {},
         {answer("2", "[" + fix(seventh, 4) + "," + fix(last, 5) + "]")}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// The outline is what korvan reads: the marker lines the checker's pass
// reads with a good number, whatever else the file holds, each where its
// marker begins, named by its number and title; one whose number a later
// marker takes is marked so.
TEST(LanguageServer, OutlineAsKorvanReadsIt) {
  const auto symbol = [](const std::string& name, int line, int start, int end,
                         const std::string& detail = "") {
    std::string out = "{";
    if (!detail.empty()) out += "\"detail\":" + quoted(detail) + ",";
    out += "\"kind\":15,\"name\":" + quoted(name) +
           ",\"range\":" + range(line, start, end) +
           ",\"selectionRange\":" + range(line, start, end);
    if (!detail.empty()) out += ",\"tags\":[1]";
    return out + "}";
  };
  const auto outline = [](const std::vector<std::string>& symbols) {
    std::string out = "[";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      out += (i == 0 ? "" : ",") + symbols[i];
    }
    return answer("2", out + "]");
  };
  const std::string behind_end_byte = ".1 Erster\nText\n\x1A\n.2 Zweiter\n";
  const std::string cr_in_marker = ".\r5 Titel\nText\n";
  const std::string cut =
      ".1 Erster\n" + std::string(255, 'x') + ".3 Dritter\n";
  const std::string again = ".1 Alt\n.0\nText\n.1 Neu\n";
  struct Case {
    const char* name;
    bool has_file;
    std::string file;  // on disk
    std::string text;  // as the editor sends it
    std::string saved;
    std::string symbols;
  };
  const std::vector<Case> cases = {
      {"nothing behind a 0x1A", true, behind_end_byte, behind_end_byte,
       behind_end_byte, outline({symbol("1 Erster", 0, 0, 9)})},
      {"no marker behind a UTF-8 byte-order mark", true,
       "\xEF\xBB\xBF.1 Erster\n.2 Zweite \xC3\xBC\n",
       ".1 Erster\n.2 Zweite \xC3\xBC\n",
       "\xEF\xBB\xBF.1 Erster\n.2 Zweite \xC3\xBC\n",
       outline({symbol("2 Zweite \xC3\xBC", 1, 0, 11)})},
      {"a CR inside a marker line is dropped, as korvan drops it", false, "",
       cr_in_marker, cr_in_marker, outline({symbol("5 Titel", 0, 0, 9)})},
      {"a marker that begins the rest of a cut line", false, "", cut, cut,
       outline(
           {symbol("1 Erster", 0, 0, 9), symbol("3 Dritter", 1, 255, 265)})},
      {"a bad number leaves the outline; a number given again replaces", false,
       "", again, again,
       outline({symbol("1 Alt", 0, 0, 6, "ersetzt ab Zeile 4"),
                symbol("1 Neu", 3, 0, 6)})},
  };
  for (const Case& c : cases) {
    const Row row = {
        c.name,
        c.has_file,
        c.file,
        {{initialize(), {}, {kInitialized}},
         {did_open(c.text), {checked(1, c.text, c.saved)}, {}},
         {request(2, "textDocument/documentSymbol", text_document()),
          {},
          {c.symbols}}},
        1};
    run_row(row);
  }
}

// The file's form is learned again where the editor saves it or tells of
// a change on disk: an author who answers a warning by saving in another
// encoding sees that encoding's findings at once.
TEST(LanguageServer, FormLearnedAgainWhenTheFileIsSaved) {
  const std::string text = ".1\nM\xC3\xBCller\n .2\n";
  const std::string cp437 = ".1\nM\x81ller\n .2\n";
  const std::string utf8 = text;
  const std::string utf16 = std::string(
      "\xFF\xFE.\0"
      "1\0\n\0A\0\n\0",
      12);
  const std::string utf16_text = ".1\nA\n";
  const std::string saved =
      "{\"textDocument\":{\"uri\":\"" + std::string(kUri) + "\"}}";
  const std::string watched =
      "{\"changes\":[{\"uri\":\"" + std::string(kUri) + "\",\"type\":2}]}";
  const std::vector<Row> rows = {
      {"code page 437 saved as UTF-8: its warning comes with the save",
       true,
       cp437,
       {{initialize(), {}, {kInitialized}},
        {did_open(text), {checked(1, text, cp437)}, {}},
        {notification("textDocument/didSave", saved) +
             request(2, "textDocument/documentSymbol", text_document()),
         {checked(1, text, utf8)},
         {answer("2",
                 "[{\"kind\":15,\"name\":\"1\",\"range\":" + range(0, 0, 2) +
                     ",\"selectionRange\":" + range(0, 0, 2) + "}]")},
         true,
         utf8}},
       1},
      {"UTF-16 saved as code page 437: the file's own findings come back",
       true,
       utf16,
       {{initialize(), {}, {kInitialized}},
        {did_open(utf16_text), {checked(1, utf16_text, utf16)}, {}},
        {notification("textDocument/didSave", saved) + request(2, "shutdown"),
         {checked(1, utf16_text, utf16_text)},
         {answer("2", "null")},
         true,
         utf16_text}},
       0},
      {"a change on disk that the client tells of",
       true,
       cp437,
       {{initialize(), {}, {kInitialized}},
        {did_open(text), {checked(1, text, cp437)}, {}},
        {notification("workspace/didChangeWatchedFiles", watched) +
             request(2, "shutdown"),
         {checked(1, text, utf8)},
         {answer("2", "null")},
         true,
         utf8}},
       0},
      // Without a save the file on disk is not read again.
      {"a file changed on disk without a word stays as it was learned",
       true,
       cp437,
       {{initialize(), {}, {kInitialized}},
        {did_open(text), {checked(1, text, cp437)}, {}},
        {request(2, "shutdown"), {}, {answer("2", "null")}, true, utf8}},
       0},
  };
  for (const Row& row : rows) run_row(row);
}

// A client that can register file watching is asked to, once it is
// initialized; its answer gets none.
TEST(LanguageServer, FileWatchingIsRegisteredWhereTheClientCan) {
  const std::string can_watch =
      "{\"processId\":null,\"capabilities\":{\"workspace\":{"
      "\"didChangeWatchedFiles\":{\"dynamicRegistration\":true}}}}";
  const std::string registration =
      "{\"id\":\"korvan-watch\",\"jsonrpc\":\"2.0\",\"method\":"
      "\"client/registerCapability\",\"params\":{\"registrations\":[{"
      "\"id\":\"korvan-watch\",\"method\":\"workspace/"
      "didChangeWatchedFiles\",\"registerOptions\":{\"watchers\":[{"
      "\"globPattern\":\"**/*.txt\"}]}}]}}";
  const std::vector<Row> rows = {
      {"registered, and the client's answer unanswered",
       false,
       "",
       {{request(1, "initialize", can_watch), {}, {kInitialized}},
        {notification("initialized"), {}, {registration}},
        {frame("{\"jsonrpc\":\"2.0\",\"id\":\"korvan-watch\",\"result\":"
               "null}") +
             request(2, "shutdown"),
         {},
         {answer("2", "null")}}},
       0},
      {"not asked of a client that cannot",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {notification("initialized") + request(2, "shutdown"),
         {},
         {answer("2", "null")}}},
       0},
  };
  for (const Row& row : rows) run_row(row);
}

// A UTF-16 file without a mark: an editor that decodes UTF-16 sends its
// text, one set up for code page 437 sends its bytes as characters; either
// way the server checks the file's bytes, as the command line does. A text
// that neither gives back is saved in the form the checker decided.
TEST(LanguageServer, Utf16FileWithoutAMarkAsTheEditorSendsIt) {
  const std::string text = ".1 Hallo\nText\n.300\nText\n";
  std::string file;
  for (const char c : text) {
    file += c;
    file += '\0';
  }
  // Each byte of the file as the code page 437 character an editor shows:
  // ASCII and the NUL stand for themselves.
  const std::string bytewise = file;
  const std::string edited = ".1 Hallo\nText\n.2\nText\n";
  std::string edited_file;
  for (const char c : edited) {
    edited_file += c;
    edited_file += '\0';
  }
  const std::vector<Row> rows = {
      {"the editor decodes UTF-16",
       true,
       file,
       {{initialize(), {}, {kInitialized}},
        {did_open(text), {checked(1, text, file)}, {}}},
       1},
      {"the editor sends the bytes as code page 437",
       true,
       file,
       {{initialize(), {}, {kInitialized}},
        {did_open(bytewise), {checked(1, bytewise, file)}, {}}},
       1},
      {"a text that neither gives back: the decided form",
       true,
       file,
       {{initialize(), {}, {kInitialized}},
        {did_open(edited), {checked(1, edited, edited_file)}, {}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// The lifecycle and the settings at their edges.
TEST(LanguageServer, SettingsAndPhasesAtTheirEdges) {
  const std::string umlaut = ".1\n\xC3\xA4\n";
  const std::string street =
      ".1\nStra\xC3\x9F"
      "e\n";
  const std::string street_file =
      ".1\nStra\xE1"
      "e\n";
  const std::string configure_width_0 =
      notification("workspace/didChangeConfiguration",
                   "{\"settings\":{\"korvan\":{\"width\":0}}}");
  const auto encoding = [](const std::string& name) {
    return notification(
        "workspace/didChangeConfiguration",
        "{\"settings\":{\"korvan\":{\"encoding\":\"" + name + "\"}}}");
  };
  const std::vector<Row> rows = {
      {"a didOpen after shutdown publishes nothing",
       false,
       "",
       {{initialize(), {}, {kInitialized}},
        {request(2, "shutdown") + did_open(".1\n .2\n") +
             request(3, "textDocument/documentSymbol", text_document()),
         {},
         {answer("2", "null"), error("3", -32600, "Anfrage nach shutdown")}}},
       0},
      {"a width of 0 is refused, the width before stays",
       true,
       ".1\n",
       {{initialize("{\"width\":0}"),
         {},
         {error("1", -32602, "initializationOptions mit falschem Wert")}},
        {initialize("{\"width\":1}"), {}, {kInitialized}},
        {configure_width_0 + did_open(".1\nxx\n"),
         {checked(1, ".1\nxx\n", ".1\nxx\n", {}, false, {"--width", "1"})},
         {}}},
       1},
      {"encoding names in any case",
       true,
       ".1\n",
       {{initialize("{\"encoding\":\"UTF-8\"}"), {}, {kInitialized}},
        {did_open(umlaut), {checked(1, umlaut, umlaut)}, {}}},
       1},
      // Saved as Windows-1252, the sharp s between letters would be its
      // sign, and a warning.
      {"a changed encoding setting does not override the file's bytes",
       true,
       street_file,
       {{initialize(), {}, {kInitialized}},
        {did_open(street), {checked(1, street, street_file)}, {}},
        {encoding("windows-1252"), {checked(1, street, street_file)}, {}}},
       1},
      {"from one encoding setting to another, checked again",
       true,
       ".1\n",
       {{initialize("{\"encoding\":\"cp437\"}"), {}, {kInitialized}},
        {did_open(umlaut), {checked(1, umlaut, ".1\n\x84\n")}, {}},
        {encoding("utf-8"), {checked(1, umlaut, umlaut)}, {}}},
       1},
  };
  for (const Row& row : rows) run_row(row);
}

// Edits: each change's range applied to the server's copy in the unit of
// positions agreed at initialize, UTF-16 code units or UTF-8 bytes; the
// findings are those of the text that results.
std::string edit(int first_line, int first, int last_line, int last,
                 const std::string& text) {
  return "{\"range\":{\"start\":{\"line\":" + std::to_string(first_line) +
         ",\"character\":" + std::to_string(first) +
         "},\"end\":{\"line\":" + std::to_string(last_line) +
         ",\"character\":" + std::to_string(last) +
         "}},\"text\":" + quoted(text) + "}";
}

std::string did_edit(const std::vector<std::string>& changes, int version) {
  std::string list;
  for (const std::string& change : changes) {
    list += (list.empty() ? "" : ",") + change;
  }
  return notification("textDocument/didChange",
                      "{\"textDocument\":{\"uri\":\"" + std::string(kUri) +
                          "\",\"version\":" + std::to_string(version) +
                          "},\"contentChanges\":[" + list + "]}");
}

TEST(LanguageServer, EditsInTheClientsUnit) {
  const std::string pair = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  // The bytes a buffer without a file is saved as: code page 437, where
  // the umlauts of these texts have a byte each.
  const auto cp437 = [](std::string text) {
    for (const auto& [utf8, byte] :
         std::vector<std::pair<std::string, std::string>>{
             {"\xC3\xBC", "\x81"}, {"\xC3\x9F", "\xE1"}}) {
      for (std::size_t at = text.find(utf8); at != std::string::npos;
           at = text.find(utf8, at)) {
        text.replace(at, utf8.size(), byte);
      }
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> utf16;
    std::vector<std::string> utf8;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a surrogate pair put in, the letter behind it replaced, the pair "
       "taken out",
       ".1\n x3\n",
       {edit(1, 1, 1, 1, pair), edit(1, 3, 1, 4, "."), edit(1, 1, 1, 3, "")},
       {edit(1, 1, 1, 1, pair), edit(1, 5, 1, 6, "."), edit(1, 1, 1, 5, "")},
       ".1\n .3\n"},
      {"CR LF",
       ".1\r\n .2\r\nx\r\n",
       {edit(1, 0, 1, 3, " .3")},
       {edit(1, 0, 1, 3, " .3")},
       ".1\r\n .3\r\nx\r\n"},
      {"a range across lines, behind umlauts",
       ".1 Gr\xC3\xBC\xC3\x9F"
       "e\n .2\n .3\n",
       {edit(0, 8, 1, 3, "\n .4")},
       {edit(0, 10, 1, 3, "\n .4")},
       ".1 Gr\xC3\xBC\xC3\x9F"
       "e\n .4\n .3\n"},
      {"at the document's end",
       ".1\nA\n",
       {edit(2, 0, 2, 0, " .5\n")},
       {edit(2, 0, 2, 0, " .5\n")},
       ".1\nA\n .5\n"},
      {"an empty text takes a line out",
       ".1\n .2\nB\n",
       {edit(1, 0, 2, 0, "")},
       {edit(1, 0, 2, 0, "")},
       ".1\nB\n"},
      {"a change without a range replaces the copy",
       ".1\n",
       {"{\"text\":\".1\\n .6\\n\"}"},
       {"{\"text\":\".1\\n .6\\n\"}"},
       ".1\n .6\n"},
  };
  const std::string broken =
      "Eine Aenderung passte nicht auf den Text, den der Server kennt; die "
      "Datei schliessen und wieder oeffnen, dann wird sie wieder geprueft";
  for (const bool utf8 : {false, true}) {
    const std::string start =
        utf8 ? initialize("{\"positionEncoding\":\"utf-8\"}") : initialize();
    for (const Case& c : cases) {
      const Row row = {
          c.name,
          false,
          "",
          {{start, {}, {kInitialized}},
           {did_open(c.before), {checked(1, c.before, cp437(c.before))}, {}},
           {did_edit(utf8 ? c.utf8 : c.utf16, 2),
            {checked(2, c.after, cp437(c.after))},
            {}}},
          1};
      SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
      run_row(row);
    }
    // Ranges that do not fit: inside the pair, past a line's end, past the
    // last line. The copy is not guessed at until the whole text comes.
    const std::string text = ".1 " + pair + "x\nAB\n";
    for (const std::string& change :
         {edit(0, 4, 0, 4, "y"), edit(1, 3, 1, 3, "y"),
          edit(3, 0, 3, 0, "y")}) {
      SCOPED_TRACE(change);
      const Row row = {
          "a range that does not fit",
          false,
          "",
          {{start, {}, {kInitialized}},
           {did_open(".1\nAB\n"), {checked(1, ".1\nAB\n", ".1\nAB\n")}, {}},
           {did_edit({"{\"text\":" + quoted(text) + "}", change}, 2),
            {},
            {published({diagnostic(0, 0, 0, 1, broken)}, 2)}},
           {did_edit({"{\"text\":\".1\\n .7\\n\"}"}, 3),
            {checked(3, ".1\n .7\n", ".1\n .7\n")},
            {}}},
          1};
      run_row(row);
    }
  }
}

// The unit of positions: the client's first choice among UTF-8 and
// UTF-16, answered; without a choice of its own, UTF-16.
TEST(LanguageServer, PositionEncodingIsNegotiated) {
  const auto offering = [](const std::string& list) {
    return request(1, "initialize",
                   "{\"capabilities\":{\"general\":{\"positionEncodings\":" +
                       list + "}}}");
  };
  const auto answered = [](const std::string& unit) {
    std::string initialized = kInitialized;
    const std::string at = "\"documentSymbolProvider\":true,";
    initialized.replace(initialized.find(at), at.size(),
                        at + "\"positionEncoding\":\"" + unit + "\",");
    return initialized;
  };
  struct Case {
    const char* list;
    const char* unit;
  };
  for (const Case& c :
       std::vector<Case>{{"[\"utf-32\",\"utf-8\",\"utf-16\"]", "utf-8"},
                         {"[\"utf-16\",\"utf-8\"]", "utf-16"},
                         {"[\"utf-32\"]", "utf-16"}}) {
    const Row row = {
        c.list, false, "", {{offering(c.list), {}, {answered(c.unit)}}}, 1};
    run_row(row);
  }
}

}  // namespace
}  // namespace korvan::test
