# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE), with the
# variables of CPackConfig.cmake set.

# Each Debian package has a synopsis of its own, the first line of its
# description; the package's summary would stand in front of all of them.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()

# Run once the project is installed into the staging tree, before the
# package is made of it.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/korvan_cpack_staging.cmake)
