# The C++ runtime built into the programs: sets KORVAN_RUNTIME_BUILT_IN
# (what the build promises: the runtime inside the programs, and on Linux a
# fully static link) and KORVAN_RUNTIME_LINK (the link options found for
# it, empty for the shared runtime), which the tests read too, and adds
# the options to the link of korvan, korvan-dump, korvan-lint and
# korvan-embed, which must be defined by then.
#
# Start-up on a help source of a few kilobytes: relocating a shared C++
# runtime costs the dynamic loader more than korvan's whole work on it. With
# KORVAN_STATIC_RUNTIME (the default; distributions that want the shared
# runtime turn it off) the programs link the C++ runtime into
# themselves. On Linux they link fully static: they use no name service, no
# locale, no iconv and no dlopen, the parts of the C library that would
# load shared objects at run time, so a static link loses nothing. It is
# position independent (-static-pie) where the toolchain has it, to keep
# address randomisation. Sanitizers need the shared runtime, and so does a
# shared reader library (BUILD_SHARED_LIBS), whose runtime the programs then
# share; MSVC and Apple toolchains keep theirs (the MinGW toolchain file
# links statically).
set(KORVAN_RUNTIME_LINK "")
set(KORVAN_RUNTIME_BUILT_IN OFF)
if(KORVAN_STATIC_RUNTIME AND NOT KORVAN_SANITIZE AND NOT KORVAN_FUZZ AND
   NOT KORVAN_READER_SHARED AND NOT MSVC AND NOT APPLE)
  set(KORVAN_RUNTIME_BUILT_IN ON)
  include(CheckCXXSourceCompiles)
  include(CheckCXXSourceRuns)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(flag -static-pie -static)
      string(MAKE_C_IDENTIFIER "KORVAN_LINKS${flag}" result)
      set(CMAKE_REQUIRED_LINK_OPTIONS ${flag})
      # A static link that succeeds can still give a program that does not
      # start (a toolchain without a working static-pie start file, say): a
      # native build runs the test program; a cross build can only link it.
      set(probe "#include <string>
        int main(int argc, char**) { return static_cast<int>(std::to_string(argc).size()) - 1; }")
      if(CMAKE_CROSSCOMPILING)
        check_cxx_source_compiles("${probe}" ${result})
      else()
        check_cxx_source_runs("${probe}" ${result})
      endif()
      unset(CMAKE_REQUIRED_LINK_OPTIONS)
      if(${result})
        set(KORVAN_RUNTIME_LINK ${flag})
        break()
      endif()
    endforeach()
  endif()
  if(NOT KORVAN_RUNTIME_LINK)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
    check_cxx_source_compiles("int main() { return 0; }"
                              KORVAN_LINKS_STATIC_LIBSTDCXX)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(KORVAN_LINKS_STATIC_LIBSTDCXX)
      set(KORVAN_RUNTIME_LINK -static-libstdc++ -static-libgcc)
    endif()
  endif()
  if(KORVAN_RUNTIME_LINK)
    foreach(program korvan korvan-dump korvan-lint korvan-embed)
      target_link_options(${program} PRIVATE ${KORVAN_RUNTIME_LINK})
    endforeach()
  endif()
endif()
