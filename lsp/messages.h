// korvan-lint --lsp: a language server over standard input and output, so
// that an editor shows korvan-lint's findings while the author types.
//
// The messages are JSON-RPC in the framing of lsp/framing.h; this is the
// one part of the tools that reads or writes JSON. Each method the server
// takes is a row of its table; a request for one outside it gets the
// protocol's "method not found", a notification outside it is ignored.
// The findings are the checker's own (checker.h) for the bytes that saving
// the buffer would write (lsp/documents.h), pushed after every change.
#ifndef KORVAN_LSP_MESSAGES_H_
#define KORVAN_LSP_MESSAGES_H_

#include <cstdio>

namespace korvan {

// Serves the client on `in` and `out` until "exit" or the end of the input,
// saying on `log` (standard error) what the client is not sent.
// Returns the status to end with: 0 after "shutdown" and "exit", 1 for an
// "exit" or the end of the input without "shutdown", or when `out` cannot
// be written.
int run_language_server(std::FILE* in, std::FILE* out, std::FILE* log);

}  // namespace korvan

#endif  // KORVAN_LSP_MESSAGES_H_
