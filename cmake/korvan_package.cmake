# Installs korvan as a package for other builds: the reader library and its
# headers, the programs, a CMake package with its version file and the
# function korvan_add_help_files, and a pkg-config file for the reader.
# Included where KORVAN_INSTALL is on.
include(CMakePackageConfigHelpers)

install(TARGETS korvan korvan-dump korvan-lint EXPORT korvanTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/korvan.1 man/korvan-dump.1 man/korvan-lint.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES examples/demo.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

install(TARGETS korvan_reader EXPORT korvanTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/korvan DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KORVAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvan)
install(EXPORT korvanTargets NAMESPACE korvan::
  DESTINATION ${KORVAN_CMAKE_DIR})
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
  DESTINATION ${KORVAN_CMAKE_DIR})

# The .pc file finds the prefix from where it lies, so that the package can
# be installed anywhere (cmake --install --prefix).
file(RELATIVE_PATH KORVAN_PC_TO_PREFIX
  "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/korvan-reader.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/korvan-reader.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvan-reader.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
