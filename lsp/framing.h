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
//
// A header block without a usable length loses its message, whose body
// then follows of a length no one knows. The framing goes on at the next
// Content-Length line, wherever it stands, that digits and a line end
// follow: a JSON body cannot hold one, as a raw CR or LF stands in no JSON
// string, and the header is no JSON outside one.
#ifndef KORVAN_LSP_FRAMING_H_
#define KORVAN_LSP_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvan {

constexpr std::size_t kMaxHeaderBytes = 8192;
// Room for a help source of 16 MiB in its JSON string where each of its
// characters takes four bytes at most (in UTF-8, or as an escape such as
// \t), and of 10 MiB even where each is a six-byte \u escape.
constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{64} << 20;
// The bytes of a body beyond the bound that are kept: enough for the
// members in front of a document's text.
constexpr std::size_t kTooLargeHeadBytes = 8192;

enum class FrameStatus {
  kMessage,         // a body was read
  kBrokenHeader,    // a header block without a usable Content-Length; the
                    // bytes up to the next Content-Length line are lost
  kHeaderTooLarge,  // a header block beyond its bound, and the body that
                    // its Content-Length gives, or up to the next
                    // Content-Length line, read past
  kTooLarge,        // a body beyond its bound, read past
  kEnd,             // the input ended, between messages or inside one
};

// The framing's input: the stream, read in blocks through platform code
// (never through the stream's own buffer), and the bytes read ahead of the
// message being taken.
struct FrameInput {
  explicit FrameInput(std::FILE* stream);

  // Where the bytes ahead stand after a header block without a usable
  // length: right behind it (its body, or the next header block where it
  // had none), or inside the bytes lost with it.
  enum class Lost { kNo, kBehindBlock, kInBody };

  std::FILE* stream = nullptr;
  std::vector<char> buffer;
  std::size_t begin = 0;  // the bytes not yet taken: [begin, end)
  std::size_t end = 0;
  bool ended = false;  // the input's end, or a read that failed, has come
  Lost lost = Lost::kNo;
};

// Reads the next message's body from `in` into `body`; for kTooLarge the
// body's first kTooLargeHeadBytes. Waits for input only while the message
// is not whole in what has come.
FrameStatus read_message(FrameInput& in, std::string& body);

// True if more input waits, or its end: bytes read ahead first, then the
// system's word on the stream.
bool more_input_waiting(const FrameInput& in);

// Writes `body` framed to `out` and flushes it; false if that failed.
bool write_message(std::FILE* out, const std::string& body);

}  // namespace korvan

#endif  // KORVAN_LSP_FRAMING_H_
