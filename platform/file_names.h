// Files reached by the names the user gave: opened, removed, compared,
// looked at and shown in messages, each through the one route by which
// the name is opened.
//
// A name is the command line's word (platform/arguments.h) with a suffix
// appended. On Windows it is turned back into the wide name typed and every
// call here goes through that wide name, so that no name can reach a file
// other than its own; elsewhere the bytes are the name.
#ifndef KORVAN_PLATFORM_FILE_NAMES_H_
#define KORVAN_PLATFORM_FILE_NAMES_H_

#include <cstdio>
#include <filesystem>
#include <string>

namespace korvan {

// As std::fopen; nullptr for a name that cannot be opened.
std::FILE* open_file(const std::string& name, const char* mode);

// Creates the file `name` for writing in binary mode, only if nothing
// stands at that name yet (not even a dangling link), decided by the system
// in the one call that creates it, so that no file of the user's is ever
// written over. nullptr if it exists or cannot be created.
std::FILE* create_new_file(const std::string& name);

// As std::remove: a link is removed, not what it points to. True if removed.
bool remove_file(const std::string& name);

// Whether `other_name` reaches the file that `opened` (opened by
// `opened_name`) is, through a symbolic or hard link or any other way. A
// name that does not exist, or one that cannot be looked at, is no such
// file: its own open says what is wrong with it.
bool same_file(std::FILE* opened, const std::string& opened_name,
               const std::string& other_name);

// What stands at `name` (links followed), as std::filesystem::status
// tells it; not_found for a name that cannot be looked at.
std::filesystem::file_type type_of_file(const std::string& name);

// Whether a name //HOST/... reaches a share of the host HOST, as on
// Windows (and Cygwin); elsewhere it is a folder of this machine's root.
#if defined(_WIN32) || defined(__CYGWIN__)
constexpr bool kHostShares = true;
#else
constexpr bool kHostShares = false;
#endif

// The name as a message shows it on the console. On Windows that is the
// console's code page, with '?' for each character it lacks (never a
// look-alike); elsewhere the bytes as they are.
std::string shown_name(const std::string& name);

}  // namespace korvan

#endif  // KORVAN_PLATFORM_FILE_NAMES_H_
