# What every target of the project's own code is built with, stated once:
# C++17 without compiler extensions, the warnings, and includes by path from
# the root of the tree ("formats/help_file.h").

if(MSVC)
  set(KORVAN_WARNINGS /W4)
else()
  # A switch over an enum that misses one of its values is an error: a new
  # finding kind, say, must be classified wherever kinds are told apart.
  set(KORVAN_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror=switch)
endif()

function(korvan_target_defaults)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE ${KORVAN_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  endforeach()
endfunction()
