# Run by cpack once the project is installed into its staging tree, before
# the package is made of it (CPACK_PRE_BUILD_SCRIPTS): what a package holds
# beyond a plain install.
#
# An archive holds a pkg-config file that finds the headers and the library
# from where it lies, so that the tree works wherever it is unpacked (a
# plain install and a Debian package keep the absolute prefix).
#
# A Debian package holds, in /usr/share/doc/PACKAGE, its copyright (made
# from LICENSE) and its changelog (made from CHANGELOG.md), compressed man
# pages, and for static position-independent programs the note to lintian
# that they are no shared libraries. The shared library's package gets the
# dependencies that dpkg-shlibdeps finds for it.
include(${CMAKE_CURRENT_LIST_DIR}/korvan_debian_changelog.cmake)

set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(prefix STREQUAL "/")
  set(prefix "")
endif()

function(korvan_staging_fail text)
  message(FATAL_ERROR "korvan: ${text}")
endfunction()

function(korvan_gzip file)
  find_program(KORVAN_GZIP gzip)
  if(NOT KORVAN_GZIP)
    korvan_staging_fail("gzip not found, needed for the Debian packages")
  endif()
  # -n: no name and time stamp in the header, so the bytes are the same on
  # every build.
  execute_process(COMMAND ${KORVAN_GZIP} -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    korvan_staging_fail("gzip ${file} failed")
  endif()
endfunction()

# The archive's pkg-config file: the prefix as the path from the file's
# folder up to the top of the tree.
function(korvan_relocatable_pc root)
  set(pc "${root}/${CPACK_KORVAN_LIBDIR}/pkgconfig/korvan-reader.pc")
  if(NOT EXISTS "${pc}" OR IS_ABSOLUTE "${CPACK_KORVAN_LIBDIR}" OR
     IS_ABSOLUTE "${CPACK_KORVAN_INCLUDEDIR}")
    return()
  endif()
  file(RELATIVE_PATH up "${root}/${CPACK_KORVAN_LIBDIR}/pkgconfig" "${root}")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(KORVAN_PREFIX "\${pcfiledir}/${up}")
  set(KORVAN_FULL_LIBDIR "\${prefix}/${CPACK_KORVAN_LIBDIR}")
  set(KORVAN_FULL_INCLUDEDIR "\${prefix}/${CPACK_KORVAN_INCLUDEDIR}")
  set(KORVAN_PC_CFLAGS "${CPACK_KORVAN_PC_CFLAGS}")
  set(KORVAN_PC_LIBS_PRIVATE "${CPACK_KORVAN_PC_LIBS_PRIVATE}")
  set(PROJECT_VERSION "${CPACK_KORVAN_VERSION}")
  configure_file("${CPACK_KORVAN_SOURCE_DIR}/cmake/korvan-reader.pc.in"
    "${pc}" @ONLY)
endfunction()

# The Debian copyright file of every package: LICENSE, in the machine
# readable format.
function(korvan_debian_copyright into)
  file(STRINGS "${CPACK_KORVAN_SOURCE_DIR}/LICENSE" lines)
  set(copyright "")
  set(text "")
  set(in_text OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(copyright "${CMAKE_MATCH_1}")
      set(in_text ON)
    elseif(in_text AND line STREQUAL "" AND text STREQUAL "")
      # the blank line between the copyright and the licence text
    elseif(in_text AND line STREQUAL "")
      string(APPEND text " .\n")
    elseif(in_text)
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  if(copyright STREQUAL "" OR text STREQUAL "")
    korvan_staging_fail("LICENSE holds no \"Copyright (c)\" line and text")
  endif()
  file(WRITE "${into}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: korvan

Files: *
Copyright: ${copyright}
License: Expat
${text}")
endfunction()

# The dependencies of the shared library, as dpkg-shlibdeps finds them.
function(korvan_library_depends library component)
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/korvan-shlibdeps")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND dpkg-shlibdeps -O "${library}"
    WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${work}")
  if(NOT status EQUAL 0 OR NOT out MATCHES "shlibs:Depends=([^\n]*)")
    korvan_staging_fail("dpkg-shlibdeps ${library} failed: ${err}")
  endif()
  set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(korvan_debian_package component)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(top "${staging}/${component}")
  set(root "${top}${prefix}")
  set(doc "${top}/usr/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  korvan_debian_copyright("${doc}/copyright")
  set(version "${CPACK_KORVAN_VERSION}")
  if(CPACK_DEBIAN_PACKAGE_RELEASE)
    # A Debian revision: the changelog of the packaging is
    # changelog.Debian.gz, that of a native package changelog.gz.
    set(changelog "${doc}/changelog.Debian")
  else()
    set(changelog "${doc}/changelog")
  endif()
  korvan_debian_changelog("${CPACK_KORVAN_SOURCE_DIR}/CHANGELOG.md"
    "${changelog}" "${package}" "${version}" "${CPACK_DEBIAN_PACKAGE_RELEASE}"
    "${CPACK_PACKAGE_CONTACT}")
  korvan_gzip("${changelog}")
  # The copyright and the changelog say what LICENSE and CHANGELOG.md say.
  file(REMOVE "${root}/${CPACK_KORVAN_DOCDIR}/LICENSE"
    "${root}/${CPACK_KORVAN_DOCDIR}/CHANGELOG.md")

  file(GLOB pages "${root}/${CPACK_KORVAN_MANDIR}/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      korvan_gzip("${page}")
    endif()
  endforeach()

  if(component STREQUAL "tools" AND CPACK_KORVAN_STATIC_PIE)
    set(overrides "${top}/usr/share/lintian/overrides/${package}")
    set(text
"# korvan, korvan-dump, korvan-lint and korvan-embed are static position-independent
# executables (-static-pie): ELF objects of type DYN without an interpreter
# or needed libraries, which lintian takes for shared libraries that lack
# their dependencies. They are programs and need no library.
")
    string(REGEX REPLACE "^/" "" bin "${prefix}/${CPACK_KORVAN_BINDIR}")
    foreach(program IN LISTS CPACK_KORVAN_PROGRAMS)
      string(APPEND text
        "${package}: shared-library-lacks-prerequisites [${bin}/${program}]\n")
    endforeach()
    foreach(helper IN LISTS CPACK_KORVAN_HELPERS)
      string(REGEX REPLACE "^/" "" helper "${prefix}/${helper}")
      string(APPEND text
        "${package}: shared-library-lacks-prerequisites [${helper}]\n")
    endforeach()
    file(WRITE "${overrides}" "${text}")
  endif()

  if(component STREQUAL "library")
    file(GLOB_RECURSE candidates "${root}/*.so.*")
    set(libraries "")
    foreach(candidate IN LISTS candidates)
      if(NOT IS_SYMLINK "${candidate}")
        list(APPEND libraries "${candidate}")
      endif()
    endforeach()
    list(LENGTH libraries count)
    if(NOT count EQUAL 1)
      korvan_staging_fail("not one shared library in ${root}: ${libraries}")
    endif()
    korvan_library_depends("${libraries}" "${upper}")
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS
      "${CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS}" PARENT_SCOPE)
    # The programs' dependencies are looked up with the library there; their
    # dependency on its package is the components'.
    get_filename_component(folder "${libraries}" DIRECTORY)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${folder}" PARENT_SCOPE)
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    korvan_debian_package(${component})
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS}")
elseif(CPACK_GENERATOR MATCHES "^(TGZ|TBZ2|TXZ|TZST|TZ|7Z|ZIP|STGZ)$")
  korvan_relocatable_pc("${staging}${prefix}")
endif()
