# Packages what korvan_package.cmake installs: `cpack -G TGZ` gives an
# archive of the install tree that works wherever it is unpacked, `cpack -G
# DEB` Debian packages (configure with -DCMAKE_INSTALL_PREFIX=/usr for the
# system's folders), one per install component, in Debian's naming:
#   korvan                   the programs (tools)
#   libkorvan-reader<SOVER>  a shared reader library alone (library), named
#                            after its soname, with shlibs and an ldconfig
#                            trigger
#   libkorvan-reader-dev     headers, the static library or the shared one's
#                            link, the CMake package, the pkg-config file
# The version is the project's; the Debian dependencies are those
# dpkg-shlibdeps finds, and each package of the split depends on the others
# it needs in the same version. What only a Debian package holds (its
# changelog and copyright, man pages compressed, stripped programs) is added
# to CPack's staging tree by korvan_cpack_staging.cmake; CPack 3.19 or
# later runs it.
set(KORVAN_PACKAGE_MAINTAINER "The korvan authors <korvan@example.org>"
  CACHE STRING "Maintainer of the Debian packages, as NAME <ADDRESS>")
set(KORVAN_DEBIAN_REVISION ""
  CACHE STRING "Debian revision of the packages (empty: a native package)")

# The runtime package's name follows the library's soname, so a new
# SOVERSION gives a package that installs beside the old one.
get_target_property(korvan_soversion korvan_reader SOVERSION)
get_target_property(korvan_library_name korvan_reader OUTPUT_NAME)
if(NOT korvan_library_name)
  set(korvan_library_name korvan_reader)
endif()
string(REPLACE "_" "-" korvan_library_package "lib${korvan_library_name}")
string(TOLOWER "${korvan_library_package}" korvan_library_package)
# A name that ends in a digit keeps a hyphen before the soversion.
if(korvan_library_package MATCHES "[0-9]$")
  set(KORVAN_DEB_LIBRARY_PACKAGE "${korvan_library_package}-${korvan_soversion}")
else()
  set(KORVAN_DEB_LIBRARY_PACKAGE "${korvan_library_package}${korvan_soversion}")
endif()
set(KORVAN_DEB_DEVELOPMENT_PACKAGE "${korvan_library_package}-dev")

set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VENDOR "The korvan authors")
set(CPACK_PACKAGE_CONTACT "${KORVAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Help compiler for menu systems, with a checker, a dumper and a reader library")
set(CPACK_PACKAGE_DESCRIPTION
  "korvan compiles help sources (NAME.txt) into indexed help files (NAME.hlp); korvan-lint checks help sources, korvan-dump checks, lists, shows and decompiles help files, and the reader library korvan-reader reads them in menu systems. Licence: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Programs and the shared library stripped in the packages; the build tree
# keeps its symbols.
set(CPACK_STRIP_FILES ON)
if(KORVAN_READER_SHARED)
  set(CPACK_COMPONENTS_ALL tools library development)
else()
  set(CPACK_COMPONENTS_ALL tools development)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${KORVAN_DEBIAN_REVISION}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME korvan)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "help compiler for menu systems
korvan compiles help sources (NAME.txt) into indexed help files
(NAME.hlp), from which a menu system reads help text n with one look into
the index. korvan-lint checks help sources and reports every problem by
line and column; korvan-dump checks, lists, shows and decompiles help
files.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "${KORVAN_DEB_LIBRARY_PACKAGE}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "reader of korvan's compiled help files
The shared library that menu systems link to read the help files that
korvan compiles: the index, help text n and a check of the whole file, in
blocks and with constant memory.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "${KORVAN_DEB_DEVELOPMENT_PACKAGE}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "reader of korvan's help files (development files)
The headers of the reader of the help files that korvan compiles, the
library to link, the CMake package (find_package(korvan),
with korvan_add_help_files) and the pkg-config file korvan-reader.")

# The shared library's package: CPack would call ldconfig from postinst
# and postrm wherever it finds a shared object (and it looks as soon as
# dpkg-shlibdeps or its shlibs are asked for), where Debian wants a
# trigger. So that package brings its own shlibs and triggers, and
# korvan_cpack_staging.cmake runs dpkg-shlibdeps on it.
if(KORVAN_READER_SHARED)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
  set(korvan_deb_version "${PROJECT_VERSION}")
  if(KORVAN_DEBIAN_REVISION)
    string(APPEND korvan_deb_version "-${KORVAN_DEBIAN_REVISION}")
  endif()
  set(korvan_deb_control ${PROJECT_BINARY_DIR}/debian-library)
  file(WRITE ${korvan_deb_control}/shlibs
    "lib${korvan_library_name} ${korvan_soversion} ${KORVAN_DEB_LIBRARY_PACKAGE} (>= ${korvan_deb_version})\n")
  file(WRITE ${korvan_deb_control}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${korvan_deb_control}/shlibs ${korvan_deb_control}/triggers)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# What the staging step needs of the build (CPack keeps every CPACK_
# variable for cpack).
set(CPACK_KORVAN_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_KORVAN_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_KORVAN_VERSION "${PROJECT_VERSION}")
set(CPACK_KORVAN_PC_CFLAGS "${KORVAN_PC_CFLAGS}")
set(CPACK_KORVAN_PC_LIBS_PRIVATE "${KORVAN_PC_LIBS_PRIVATE}")
set(CPACK_KORVAN_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(CPACK_KORVAN_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(CPACK_KORVAN_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_KORVAN_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_KORVAN_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_KORVAN_PROGRAMS korvan korvan-dump korvan-lint)
set(CPACK_KORVAN_HELPERS ${KORVAN_HELPER_DIR}/korvan-embed)
if(KORVAN_RUNTIME_LINK STREQUAL "-static-pie")
  set(CPACK_KORVAN_STATIC_PIE ON)
else()
  set(CPACK_KORVAN_STATIC_PIE OFF)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/korvan_cpack_generator.cmake)

include(CPack)
if(KORVAN_READER_SHARED)
  cpack_add_component(library DISPLAY_NAME "Reader library"
    DESCRIPTION "The shared reader library")
  set(korvan_needs_library DEPENDS library)
else()
  set(korvan_needs_library "")
endif()
cpack_add_component(tools DISPLAY_NAME "Programs"
  DESCRIPTION "korvan, korvan-dump and korvan-lint with their man pages, and korvan-embed for korvan_add_help_files"
  ${korvan_needs_library})
cpack_add_component(development DISPLAY_NAME "Development files"
  DESCRIPTION "The reader library or its link, its headers, the CMake package and the pkg-config file"
  ${korvan_needs_library})
