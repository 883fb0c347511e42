# Packages what korvan_package.cmake installs: `cpack -G TGZ` gives an
# archive of the install tree, `cpack -G DEB` a Debian package (configure
# with -DCMAKE_INSTALL_PREFIX=/usr for the system's folders). The version
# is the project's; the Debian dependencies are those dpkg-shlibdeps finds.
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VENDOR "The korvan authors")
set(CPACK_PACKAGE_CONTACT "The korvan authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Help compiler for menu systems, with a checker, a dumper and a reader library")
set(CPACK_PACKAGE_DESCRIPTION
  "korvan compiles help sources (NAME.txt) into indexed help files (NAME.hlp); korvan-lint checks help sources, korvan-dump checks, lists, shows and decompiles help files, and the reader library korvan-reader reads them in menu systems. Licence: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_COMPONENTS_ALL tools library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
cpack_add_component(tools DISPLAY_NAME "Programs"
  DESCRIPTION "korvan, korvan-dump and korvan-lint with their man pages")
cpack_add_component(library DISPLAY_NAME "Reader library"
  DESCRIPTION "The shared reader library, where it is built shared")
cpack_add_component(development DISPLAY_NAME "Development files"
  DESCRIPTION "The reader library, its headers, the CMake package and the pkg-config file")
