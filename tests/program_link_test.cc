// How the programs are linked: with the C++ runtime built in unless
// the build asked for the shared one, and on Linux fully static, so that
// starting one loads no shared object. Read from the programs' own files
// (ELF's program headers and dynamic section, or a PE file's imports), so
// that no tool of the system is needed and a cross build checks its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace korvan::test {
namespace {

// What a program needs from the system to start.
struct Linkage {
  bool readable = false;  // an ELF or PE file whose tables were found
  bool elf = false;
  bool interpreter = false;    // ELF: a program loader is named (PT_INTERP)
  bool shared_object = false;  // ELF: ET_DYN, loaded at any address
  std::vector<std::string> needed;  // shared libraries (DT_NEEDED, imports)
};

// Reads `size` bytes at `offset` as an unsigned number; 0 past the end, so
// that a cut file reads as one without the tables looked for.
std::uint64_t number_at(const std::string& file, std::uint64_t offset,
                        unsigned size, bool big_endian) {
  if (offset > file.size() || file.size() - offset < size) return 0;
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<unsigned char>(
        file[offset + (big_endian ? i : size - 1 - i)]);
    value = value << 8 | byte;
  }
  return value;
}

std::string c_string_at(const std::string& file, std::uint64_t offset) {
  if (offset >= file.size()) return {};
  const std::size_t start = static_cast<std::size_t>(offset);
  const std::size_t end = file.find('\0', start);
  return file.substr(start, end == std::string::npos ? end : end - start);
}

void read_elf(const std::string& file, Linkage& linkage) {
  const bool wide = file[4] == 2;
  const bool big = file[5] == 2;
  auto at = [&](std::uint64_t offset, unsigned size) {
    return number_at(file, offset, size, big);
  };
  linkage.elf = true;
  linkage.shared_object = at(16, 2) == 3;
  const std::uint64_t ph_offset = wide ? at(32, 8) : at(28, 4);
  const std::uint64_t ph_size = wide ? at(54, 2) : at(42, 2);
  const std::uint64_t ph_count = wide ? at(56, 2) : at(44, 2);
  for (std::uint64_t i = 0; i < ph_count; ++i) {
    if (at(ph_offset + i * ph_size, 4) == 3) linkage.interpreter = true;
  }
  const std::uint64_t sh_offset = wide ? at(40, 8) : at(32, 4);
  const std::uint64_t sh_size = wide ? at(58, 2) : at(46, 2);
  const std::uint64_t sh_count = wide ? at(60, 2) : at(48, 2);
  // A section's file offset, size and link, by its index.
  auto section = [&](std::uint64_t index, std::uint64_t& offset,
                     std::uint64_t& size) {
    const std::uint64_t header = sh_offset + index * sh_size;
    offset = wide ? at(header + 24, 8) : at(header + 16, 4);
    size = wide ? at(header + 32, 8) : at(header + 20, 4);
    return wide ? at(header + 40, 4) : at(header + 24, 4);
  };
  linkage.readable = sh_count > 0;
  for (std::uint64_t i = 0; i < sh_count; ++i) {
    if (at(sh_offset + i * sh_size + 4, 4) != 6) continue;  // SHT_DYNAMIC
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t strings = 0;
    std::uint64_t strings_size = 0;
    section(section(i, offset, size), strings, strings_size);
    const unsigned entry = wide ? 16 : 8;
    for (std::uint64_t e = offset; e + entry <= offset + size; e += entry) {
      const std::uint64_t tag = at(e, entry / 2);
      if (tag == 0) break;  // DT_NULL
      if (tag == 1) {       // DT_NEEDED
        linkage.needed.push_back(
            c_string_at(file, strings + at(e + entry / 2, entry / 2)));
      }
    }
  }
}

void read_pe(const std::string& file, Linkage& linkage) {
  auto at = [&](std::uint64_t offset, unsigned size) {
    return number_at(file, offset, size, false);
  };
  const std::uint64_t pe = at(0x3C, 4);
  if (at(pe, 4) != 0x4550) return;  // "PE\0\0"
  const std::uint64_t sections = at(pe + 6, 2);
  const std::uint64_t optional = pe + 24;
  const std::uint64_t directories =
      optional + (at(optional, 2) == 0x20B ? 112 : 96);
  const std::uint64_t imports = at(directories + 8, 4);
  const std::uint64_t table = optional + at(pe + 20, 2);
  // The file offset of a relative virtual address, through the sections.
  auto offset_of = [&](std::uint64_t rva) -> std::uint64_t {
    for (std::uint64_t s = 0; s < sections; ++s) {
      const std::uint64_t header = table + s * 40;
      const std::uint64_t start = at(header + 12, 4);
      const std::uint64_t size =
          std::max(at(header + 8, 4), at(header + 16, 4));
      if (rva >= start && rva < start + size)
        return rva - start + at(header + 20, 4);
    }
    return file.size();
  };
  linkage.readable = imports != 0;
  for (std::uint64_t d = offset_of(imports); d + 20 <= file.size(); d += 20) {
    const std::uint64_t name = at(d + 12, 4);
    if (name == 0) break;
    linkage.needed.push_back(c_string_at(file, offset_of(name)));
  }
}

Linkage linkage_of(const char* program) {
  const std::string file = read_file(program);
  Linkage linkage;
  if (file.compare(0, 4,
                   "\x7f"
                   "ELF") == 0) {
    read_elf(file, linkage);
  } else if (file.compare(0, 2, "MZ") == 0) {
    read_pe(file, linkage);
  }
  return linkage;
}

// A shared C++ runtime or the compiler's support library beside it.
bool is_cxx_runtime(const std::string& library) {
  for (const char* name : {"libstdc++", "libc++", "libgcc_s"}) {
    if (library.compare(0, std::strlen(name), name) == 0) return true;
  }
  return false;
}

std::string listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += name + " ";
  return list;
}

TEST(ProgramLink, TheRuntimeIsBuiltInWhereTheBuildSaysSo) {
  // The tests' own program is linked without the programs' options: what
  // it needs shows that the tables are read at all.
  const Linkage own = linkage_of(KORVAN_TESTS_BINARY);
  if (!own.readable) {
    GTEST_SKIP() << "neither ELF nor PE with imports";
  }
  ASSERT_FALSE(own.needed.empty());
  if (own.elf) {
    EXPECT_TRUE(own.interpreter);
  }

  for (const char* program : {KORVAN_BINARY, KORVAN_DUMP_BINARY,
                              KORVAN_LINT_BINARY, KORVAN_EMBED_BINARY}) {
    SCOPED_TRACE(program);
    const Linkage linkage = linkage_of(program);
    ASSERT_TRUE(linkage.readable);
    bool needs_runtime = false;
    for (const std::string& library : linkage.needed) {
      needs_runtime = needs_runtime || is_cxx_runtime(library);
    }
#ifdef KORVAN_RUNTIME_BUILT_IN
    EXPECT_FALSE(needs_runtime) << listed(linkage.needed);
#ifdef __linux__
    // Fully static: nothing to load, and no loader to load it.
    EXPECT_EQ(listed(linkage.needed), "");
    EXPECT_FALSE(linkage.interpreter);
    // Loaded at a random address only where the link is position
    // independent.
    const std::string link = KORVAN_RUNTIME_LINK;
    EXPECT_EQ(linkage.shared_object, link == "-static-pie") << link;
#endif
#else
    EXPECT_TRUE(needs_runtime) << listed(linkage.needed);
#endif
  }
}

}  // namespace
}  // namespace korvan::test
