// The framing of the language server's messages on its standard input and
// output: each message is a block of header lines, each ended by CR LF, an
// empty line, and a body of exactly the bytes that its Content-Length
// header gives. The other headers (Content-Type) say nothing the server
// needs and are passed over.
//
// Everything the client sends is bounded before it is held: a header block
// of more than kMaxHeaderBytes and a body of more than kMaxBodyBytes are
// read past in blocks and refused, never kept whole, so that the server's
// memory is its open buffers and one message.
#ifndef KORVAN_LSP_FRAMING_H_
#define KORVAN_LSP_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvan {

constexpr std::size_t kMaxHeaderBytes = 8192;
// Room for a help source of 16 MiB in its JSON string where each of its
// characters takes four bytes at most (in UTF-8, or as an escape such as
// \t), and of 10 MiB even where each is a six-byte \u escape.
constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{64} << 20;

enum class FrameStatus {
  kMessage,         // a body was read
  kBrokenHeader,    // a header block without a usable Content-Length; the
                    // bytes that follow are taken for the next header block
  kHeaderTooLarge,  // a header block beyond its bound, and the body that
                    // its Content-Length gives, read past
  kTooLarge,        // a body beyond its bound, read past
  kEnd,             // the input ended, between messages or inside one
};

// Reads the next message's body from `in` into `body`. Reads what the
// framing asks for and no further, so that it never waits for bytes the
// client has not sent.
FrameStatus read_message(std::FILE* in, std::string& body);

// Writes `body` framed to `out` and flushes it; false if that failed.
bool write_message(std::FILE* out, const std::string& body);

}  // namespace korvan

#endif  // KORVAN_LSP_FRAMING_H_
