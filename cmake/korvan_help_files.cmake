# korvan_add_help_files(<target> SOURCES <NAME.txt>...
#                       [CHECK] [OUTPUT_DIRECTORY <dir>] [OUTPUTS <variable>])
#
# Compiles each help source NAME.txt with korvan into NAME.hlp, as part of
# building <target>: a custom command per source that depends on it, so
# that an edited source is compiled again, and a failed compile (a bad help
# text number, say) fails the build with korvan's message in its output.
#
#   SOURCES           help sources, relative to the current source folder;
#                     each must end in .txt, as korvan appends that suffix
#   CHECK             runs korvan-lint on each source first, where the
#                     package or build has it; its warnings and errors then
#                     fail the build too
#   OUTPUT_DIRECTORY  where the .hlp files go (default: the current binary
#                     folder); a copy of each source is made there, as
#                     korvan writes NAME.hlp beside NAME.txt
#   OUTPUTS           a variable that receives the paths of the .hlp files
#
# Works with find_package(korvan) and with add_subdirectory of korvan's
# source tree alike: it runs the target korvan::korvan.
function(korvan_add_help_files target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK" "OUTPUT_DIRECTORY;OUTPUTS"
    "SOURCES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "korvan_add_help_files: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "korvan_add_help_files: no target ${target}")
  endif()
  if(NOT TARGET korvan::korvan)
    message(FATAL_ERROR "korvan_add_help_files: korvan::korvan is missing")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "korvan_add_help_files: no SOURCES given")
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  if(arg_OUTPUT_DIRECTORY)
    get_filename_component(out_dir ${arg_OUTPUT_DIRECTORY} ABSOLUTE
      BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(check FALSE)
  if(arg_CHECK)
    if(TARGET korvan::korvan-lint)
      set(check TRUE)
    else()
      message(STATUS
        "korvan_add_help_files: korvan-lint not available, sources of "
        "${target} are compiled without checking them first")
    endif()
  endif()

  set(outputs)
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(source_path ${source} ABSOLUTE)
    get_filename_component(suffix ${source} LAST_EXT)
    if(NOT suffix STREQUAL ".txt")
      message(FATAL_ERROR
        "korvan_add_help_files: ${source} does not end in .txt")
    endif()
    get_filename_component(name ${source} NAME_WLE)
    set(base ${out_dir}/${name})
    set(check_command)
    if(check)
      set(check_command COMMAND korvan::korvan-lint ${source_path})
    endif()
    add_custom_command(OUTPUT ${base}.hlp
      ${check_command}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${source_path} ${base}.txt
      COMMAND korvan::korvan ${base}
      DEPENDS ${source_path} korvan::korvan
      BYPRODUCTS ${base}.txt
      COMMENT "Compiling help source ${source}"
      VERBATIM)
    list(APPEND outputs ${base}.hlp)
  endforeach()

  # One custom target per call, so that a target may call this more than
  # once.
  get_property(calls TARGET ${target} PROPERTY KORVAN_HELP_FILE_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY KORVAN_HELP_FILE_CALLS ${calls})
  set(help_target ${target}_help_files_${calls})
  add_custom_target(${help_target} DEPENDS ${outputs})
  add_dependencies(${target} ${help_target})
  if(arg_OUTPUTS)
    set(${arg_OUTPUTS} ${outputs} PARENT_SCOPE)
  endif()
endfunction()
