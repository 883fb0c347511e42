// A heap block for the source and output buffers, whose bytes start on a
// page boundary of memory.
//
// The kernel copies between the page cache and a user buffer about three
// times slower on some processors (measured on AMD Zen 3) when the user
// bytes start a few bytes past a page boundary (a read) or a few bytes
// before one (a write), as the copy's loads and stores then seem to overlap.
// The heap aligns a block to 16 bytes only, which leaves a buffer's place
// within its page, and so the speed of every transfer, to chance.
#ifndef KORVAN_FORMATS_PAGE_BUFFER_H_
#define KORVAN_FORMATS_PAGE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvan {

constexpr std::size_t kPageSize = 4096;

struct PageBuffer {
  std::unique_ptr<unsigned char[]> storage;
  // `size` bytes on a page boundary, with `front` bytes of the block in
  // front of them.
  unsigned char* bytes = nullptr;
};

inline void allocate_page_buffer(PageBuffer& buffer, std::size_t size,
                                 std::size_t front = 0) {
  buffer.storage.reset(new unsigned char[front + kPageSize - 1 + size]);
  const std::uintptr_t first =
      reinterpret_cast<std::uintptr_t>(buffer.storage.get()) + front;
  const std::uintptr_t aligned =
      (first + kPageSize - 1) / kPageSize * kPageSize;
  buffer.bytes = buffer.storage.get() + (aligned - first) + front;
}

}  // namespace korvan

#endif  // KORVAN_FORMATS_PAGE_BUFFER_H_
