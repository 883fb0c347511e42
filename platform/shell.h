// The shells that a command the programs print is written for: cmd and
// PowerShell in a Windows build, a POSIX sh elsewhere, WSL included, whose
// programs are Linux builds.
#ifndef KORVAN_PLATFORM_SHELL_H_
#define KORVAN_PLATFORM_SHELL_H_

namespace korvan {

#ifdef _WIN32
constexpr bool kWindowsShells = true;
#else
constexpr bool kWindowsShells = false;
#endif

}  // namespace korvan

#endif  // KORVAN_PLATFORM_SHELL_H_
