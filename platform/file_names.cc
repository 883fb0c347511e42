#include "platform/file_names.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <system_error>

#include "formats/text_encoding.h"

namespace korvan {
namespace {

// The length of the character at `at`: ASCII, a valid UTF-8 sequence, or
// the three-byte form of a lone surrogate that platform/arguments.cc writes
// for a name the command line holds one in; 0 for bytes that form none.
std::size_t name_character_length(const unsigned char* at,
                                  std::size_t available) {
  if (*at < 0x80) return 1;
  const std::size_t length = utf8_sequence_length(at, available);
  if (length != 0) return length;
  const bool surrogate = available >= 3 && at[0] == 0xED && at[1] >= 0xA0 &&
                         at[1] <= 0xBF && is_utf8_continuation(at[2]);
  return surrogate ? 3 : 0;
}

// The wide name whose UTF-8 form platform/arguments.cc wrote, a lone
// surrogate included. False for bytes that form no such name.
bool wide_of(const std::string& name, std::wstring& wide) {
  wide.clear();
  const auto* at = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* const end = at + name.size();
  while (at < end) {
    const std::size_t length =
        name_character_length(at, static_cast<std::size_t>(end - at));
    if (length == 0) return false;
    std::uint32_t code = decode_utf8(at, length);
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<wchar_t>(0xD800 + (code >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      // A high surrogate written alone, then a low one, is a pair that the
      // command line would have written as one code point.
      if (code >= 0xDC00 && code < 0xE000 && !wide.empty() &&
          wide.back() >= 0xD800 && wide.back() < 0xDC00) {
        return false;
      }
      wide += static_cast<wchar_t>(code);
    }
    at += length;
  }
  return true;
}

bool file_identity(HANDLE file, BY_HANDLE_FILE_INFORMATION& identity) {
  return file != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(file, &identity) != 0;
}

}  // namespace

std::FILE* open_file(const std::string& name, const char* mode) {
  std::wstring wide;
  if (!wide_of(name, wide)) return nullptr;
  std::wstring wide_mode;
  for (const char* at = mode; *at != '\0'; ++at) {
    wide_mode += static_cast<wchar_t>(static_cast<unsigned char>(*at));
  }
  return _wfopen(wide.c_str(), wide_mode.c_str());
}

std::FILE* create_new_file(const std::string& name) {
  std::wstring wide;
  if (!wide_of(name, wide)) return nullptr;
  // CREATE_NEW fails where anything stands at the name; the C runtime's
  // "x" mode is not known to every runtime that MinGW links.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(
      reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* const file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

bool remove_file(const std::string& name) {
  std::wstring wide;
  return wide_of(name, wide) && _wremove(wide.c_str()) == 0;
}

bool same_file(std::FILE* opened, const std::string&,
               const std::string& other_name) {
  // The open file's own handle, and the other name opened as _wfopen
  // would open it: the answer is about the very files the run uses.
  BY_HANDLE_FILE_INFORMATION first;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened)));
  if (!file_identity(handle, first)) return false;
  std::wstring wide;
  if (!wide_of(other_name, wide)) return false;
  const HANDLE other =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION second;
  const bool known = file_identity(other, second);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  return known && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::filesystem::file_type type_of_file(const std::string& name) {
  std::wstring wide;
  if (!wide_of(name, wide)) return std::filesystem::file_type::not_found;
  std::error_code error;
  return std::filesystem::status(std::filesystem::path(wide), error).type();
}

std::string shown_name(const std::string& name) {
  std::wstring wide;
  if (!wide_of(name, wide)) {
    // Not a name the command line can give; show its ASCII part.
    std::string shown;
    for (char byte : name) {
      shown += static_cast<unsigned char>(byte) < 0x80 ? byte : '?';
    }
    return shown;
  }
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetOEMCP();  // no console: its default
  std::string shown;
  // One character at a time, so that each one the code page lacks (a
  // surrogate pair too) becomes one '?'.
  for (std::size_t i = 0; i < wide.size();) {
    const bool pair = wide[i] >= 0xD800 && wide[i] < 0xDC00 &&
                      i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                      wide[i + 1] < 0xE000;
    const int units = pair ? 2 : 1;
    char bytes[16];
    BOOL lacking = FALSE;
    const bool utf8 = code_page == CP_UTF8;
    // No best fit: a look-alike shown would name another file.
    const int length = WideCharToMultiByte(
        code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data() + i, units,
        bytes, sizeof bytes, utf8 ? nullptr : "?", utf8 ? nullptr : &lacking);
    if (length <= 0 || lacking) {
      shown += '?';
    } else {
      shown.append(bytes, static_cast<std::size_t>(length));
    }
    i += static_cast<std::size_t>(units);
  }
  return shown;
}

}  // namespace korvan

#else

#include <system_error>

namespace korvan {

std::FILE* open_file(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

std::FILE* create_new_file(const std::string& name) {
  // "x": the system refuses to create the file where anything stands.
  return std::fopen(name.c_str(), "wbx");
}

bool remove_file(const std::string& name) {
  return std::remove(name.c_str()) == 0;
}

// The names are bytes to the system, to std::fopen and to std::filesystem
// alike, so comparing by name is comparing the files opened.
bool same_file(std::FILE*, const std::string& opened_name,
               const std::string& other_name) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(opened_name, other_name, error);
  return !error && same;
}

std::filesystem::file_type type_of_file(const std::string& name) {
  std::error_code error;
  return std::filesystem::status(name, error).type();
}

std::string shown_name(const std::string& name) { return name; }

}  // namespace korvan

#endif
