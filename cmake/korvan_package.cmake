# Installs korvan as a package for other builds, in components that a
# distribution can package apart:
#   tools        the programs, their man pages, the example help source,
#                the licence
#   library      a shared reader library (libkorvan_reader.so.N, or the
#                DLL), which the programs and the consumers need at run time
#   development  the static reader library or the shared one's link, its
#                headers (C++ and C), the CMake package with its version
#                file and korvan_add_help_files, the pkg-config file, the
#                example of the C interface (show_help.c)
# Included where KORVAN_INSTALL is on; korvan_cpack.cmake packages the
# result.
include(CMakePackageConfigHelpers)
set(KORVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvan)
set(KORVAN_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/korvan)

# The pkg-config file holds the absolute prefix of the install, so that
# pkg-config can tell system folders from others: it is configured while
# installing, with the prefix of that install (an archive of CPack's holds
# one relative to its own folder instead, see korvan_cpack_staging.cmake).
# A 32-bit consumer compiles with large-file support, so that its fopen
# opens help files past 2 GiB (find_package passes it with korvan::reader).
set(KORVAN_PC_CFLAGS "")
if(KORVAN_LARGE_FILE_DEFINITION)
  set(KORVAN_PC_CFLAGS " -D${KORVAN_LARGE_FILE_DEFINITION}")
endif()
# A C program that links the static reader needs the C++ runtime, which
# its C compiler does not link: the libraries the C++ compiler links beyond
# those that every C link has. pkg-config --static names them, and so does
# the CMake package for a project without C++.
set(KORVAN_CXX_RUNTIME_LIBRARIES "")
set(KORVAN_PC_LIBS_PRIVATE "")
set(KORVAN_C_LINK_LIBRARIES c gcc gcc_s gcc_eh ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
foreach(library IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  if(library IN_LIST KORVAN_C_LINK_LIBRARIES)
    continue()
  endif()
  list(APPEND KORVAN_C_LINK_LIBRARIES ${library})
  list(APPEND KORVAN_CXX_RUNTIME_LIBRARIES ${library})
  if(IS_ABSOLUTE "${library}" OR library MATCHES "^-")
    string(APPEND KORVAN_PC_LIBS_PRIVATE " ${library}")
  else()
    string(APPEND KORVAN_PC_LIBS_PRIVATE " -l${library}")
  endif()
endforeach()
configure_file(cmake/korvan_installed_files.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/korvan_installed_files.cmake @ONLY)
set(KORVAN_INSTALLED ${CMAKE_CURRENT_BINARY_DIR}/installed)
# The man pages name the example under the configured prefix; the build
# tree holds them too, for reading before installing (man -l
# build/man/korvan.1).
set(KORVAN_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
foreach(page korvan korvan-dump korvan-lint)
  configure_file(man/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()

# A shared reader library is found from the programs' own folder.
if(KORVAN_READER_SHARED AND NOT WIN32 AND NOT APPLE)
  file(RELATIVE_PATH KORVAN_BIN_TO_LIB
    /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(korvan korvan-dump korvan-lint PROPERTIES
    INSTALL_RPATH "$ORIGIN/${KORVAN_BIN_TO_LIB}")
  file(RELATIVE_PATH KORVAN_HELPER_TO_LIB
    /${KORVAN_HELPER_DIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(korvan-embed PROPERTIES
    INSTALL_RPATH "$ORIGIN/${KORVAN_HELPER_TO_LIB}")
endif()

install(TARGETS korvan korvan-dump korvan-lint EXPORT korvanToolTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
# korvan-embed is a build step of korvan_add_help_files, not a command.
install(TARGETS korvan-embed EXPORT korvanToolTargets
  RUNTIME DESTINATION ${KORVAN_HELPER_DIR} COMPONENT tools)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/man/korvan.1
  ${CMAKE_CURRENT_BINARY_DIR}/man/korvan-dump.1
  ${CMAKE_CURRENT_BINARY_DIR}/man/korvan-lint.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES examples/demo.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT tools)
install(FILES examples/show_help.c
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development)
install(FILES LICENSE CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)

install(TARGETS korvan_reader EXPORT korvanTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
    NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY include/korvan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES
  ${KORVAN_GENERATED_INCLUDE}/korvan/version.h
  ${KORVAN_GENERATED_INCLUDE}/korvan/export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvan COMPONENT development)

# The CMake package: the reader in korvanTargets, the programs in
# korvanToolTargets (read where the tools are installed too).
install(EXPORT korvanTargets NAMESPACE korvan::
  DESTINATION ${KORVAN_CMAKE_DIR} COMPONENT development)
install(EXPORT korvanToolTargets NAMESPACE korvan::
  DESTINATION ${KORVAN_CMAKE_DIR} COMPONENT tools)
configure_package_config_file(cmake/korvanConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/korvanConfig.cmake
  INSTALL_DESTINATION ${KORVAN_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/korvanConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/korvanConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/korvanConfigVersion.cmake
  cmake/korvan_help_files.cmake
  cmake/korvan_compile_help.cmake
  DESTINATION ${KORVAN_CMAKE_DIR} COMPONENT development)

install(CODE "include(\"${CMAKE_CURRENT_BINARY_DIR}/korvan_installed_files.cmake\")"
  COMPONENT development)
install(FILES ${KORVAN_INSTALLED}/korvan-reader.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/korvan_cpack.cmake)
