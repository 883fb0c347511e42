// Coverage-guided fuzz target: arbitrary messages to korvan-lint --lsp.
// The input is split at its NUL bytes (which JSON never holds unescaped);
// each part is one message's body, framed with its length behind an
// initialize, unless the input starts with "!": then its bytes go to the
// server as they are, header lines and all. What must hold: no crash, no
// sanitizer report, and nothing on the output but framed messages whose
// bodies are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lsp/messages.h"
#include "tests/in_process_compile.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xC2 ? 0
                         : lead < 0xE0 ? 2
                         : lead < 0xF0 ? 3
                         : lead < 0xF5 ? 4
                                       : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

// The server's output: framed messages to its end, each body UTF-8.
void check_output(const std::string& out) {
  static const std::string kHeader = "Content-Length: ";
  for (std::size_t at = 0; at < out.size();) {
    if (out.compare(at, kHeader.size(), kHeader) != 0) fault("no header");
    const std::size_t end = out.find("\r\n\r\n", at);
    if (end == std::string::npos) fault("an unended header");
    const std::size_t length =
        std::stoul(out.substr(at + kHeader.size(), end - at - kHeader.size()));
    if (end + 4 + length > out.size()) fault("a body cut short");
    if (!is_utf8(out.substr(end + 4, length))) fault("a body not UTF-8");
    at = end + 4 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string input;
  if (!bytes.empty() && bytes[0] == '!') {
    input = bytes.substr(1);
  } else {
    input = frame(
        "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\","
        "\"params\":{}}");
    for (std::size_t at = 0; at <= bytes.size();) {
      std::size_t end = bytes.find('\0', at);
      if (end == std::string::npos) end = bytes.size();
      input += frame(bytes.substr(at, end - at));
      at = end + 1;
    }
  }
  std::FILE* in = korvan::test::temp_file_holding(input);
  std::FILE* out = std::tmpfile();
  // The server's log lines go to a file, not into the fuzzer's output.
  std::FILE* log = std::tmpfile();
  if (in == nullptr || out == nullptr || log == nullptr) {
    fault("no temporary file");
  }
  const int status = korvan::run_language_server(in, out, log);
  std::fclose(log);
  if (status != 0 && status != 1) fault("a status other than 0 or 1");
  std::string written;
  std::rewind(out);
  char block[65536];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, out)) != 0;) {
    written.append(block, got);
  }
  std::fclose(in);
  std::fclose(out);
  check_output(written);
  return 0;
}
