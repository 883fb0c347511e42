# korvan_add_help_files(<target> SOURCES <NAME.txt>...
#                       [CHECK] [WARNINGS_AS_ERRORS]
#                       [OUTPUT_DIRECTORY <dir>] [OUTPUTS <variable>])
#
# Compiles each help source NAME.txt with korvan into NAME.hlp, as part of
# building <target>: a custom command per source that depends on it, so
# that an edited source is compiled again, and a failed compile (a bad help
# text number, say) fails the build with korvan's message in its output,
# after a line that names the source.
#
#   SOURCES             help sources, relative to the current source folder;
#                       each must end in .txt, as korvan appends that suffix
#   CHECK               runs korvan-lint on each source first, where the
#                       package or build has it: its findings are shown, and
#                       its errors fail the build
#   WARNINGS_AS_ERRORS  with CHECK, korvan-lint's warnings fail the build too
#   OUTPUT_DIRECTORY    where the .hlp files go (default: the current binary
#                       folder)
#   OUTPUTS             a variable that receives the paths of the .hlp files
#
# The function writes only files of its own: korvan compiles a copy of each
# source in a staging folder under the current binary folder
# (korvan_help_files/<target>.<call>/), and NAME.hlp is then copied to the
# output folder. A source is never an output or a byproduct, so neither a
# clean nor a build in the source tree touches it. Two sources that would
# give the same NAME.hlp in one folder are a configuration error.
#
# Works with find_package(korvan) and with add_subdirectory of korvan's
# source tree alike: it runs the targets korvan::korvan and
# korvan::korvan-lint.
set_property(GLOBAL PROPERTY KORVAN_COMPILE_HELP_SCRIPT
  ${CMAKE_CURRENT_LIST_DIR}/korvan_compile_help.cmake)

function(korvan_add_help_files target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK;WARNINGS_AS_ERRORS"
    "OUTPUT_DIRECTORY;OUTPUTS" "SOURCES")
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
  if(arg_WARNINGS_AS_ERRORS AND NOT arg_CHECK)
    message(FATAL_ERROR
      "korvan_add_help_files: WARNINGS_AS_ERRORS needs CHECK")
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  if(arg_OUTPUT_DIRECTORY)
    get_filename_component(out_dir ${arg_OUTPUT_DIRECTORY} ABSOLUTE
      BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(lint_args)
  if(arg_CHECK)
    if(TARGET korvan::korvan-lint)
      set(lint_args -DLINT=$<TARGET_FILE:korvan::korvan-lint>
        -DWARNINGS_AS_ERRORS=${arg_WARNINGS_AS_ERRORS})
    else()
      message(STATUS
        "korvan_add_help_files: korvan-lint not available, sources of "
        "${target} are compiled without checking them first")
    endif()
  endif()
  get_property(script GLOBAL PROPERTY KORVAN_COMPILE_HELP_SCRIPT)

  # One custom target and one staging folder per call, so that a target
  # may call this more than once.
  get_property(calls TARGET ${target} PROPERTY KORVAN_HELP_FILE_CALLS)
  if(NOT calls)
    set(calls 0)
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY KORVAN_HELP_FILE_CALLS ${calls})
  set(stage_dir ${CMAKE_CURRENT_BINARY_DIR}/korvan_help_files/${target}.${calls})

  set(outputs)
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(source_path ${source} ABSOLUTE)
    get_filename_component(suffix ${source} LAST_EXT)
    if(NOT suffix STREQUAL ".txt")
      message(FATAL_ERROR
        "korvan_add_help_files: ${source} does not end in .txt")
    endif()
    string(FIND "${source_path}" "${stage_dir}/" in_stage)
    if(in_stage EQUAL 0)
      message(FATAL_ERROR "korvan_add_help_files: ${source} lies in the "
        "staging folder ${stage_dir}, which the build overwrites")
    endif()
    get_filename_component(name ${source} NAME_WLE)
    set(output ${out_dir}/${name}.hlp)
    # The same NAME.hlp from two sources, in this call or any other.
    get_property(claimed GLOBAL PROPERTY "KORVAN_HELP_FILE_SOURCE:${output}")
    if(claimed)
      message(FATAL_ERROR "korvan_add_help_files: ${source_path} and "
        "${claimed} would both be compiled into ${output}; give them "
        "different names or different OUTPUT_DIRECTORY folders")
    endif()
    set_property(GLOBAL PROPERTY "KORVAN_HELP_FILE_SOURCE:${output}"
      ${source_path})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND}
        -DKORVAN=$<TARGET_FILE:korvan::korvan> ${lint_args}
        -DSOURCE=${source_path} -DSTAGE=${stage_dir} -DOUTPUT=${output}
        -P ${script}
      DEPENDS ${source_path} korvan::korvan ${script}
      BYPRODUCTS ${stage_dir}/${name}.txt ${stage_dir}/${name}.hlp
      COMMENT "Compiling help source ${source}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()

  set(help_target ${target}_help_files_${calls})
  add_custom_target(${help_target} DEPENDS ${outputs})
  add_dependencies(${target} ${help_target})
  if(arg_OUTPUTS)
    set(${arg_OUTPUTS} ${outputs} PARENT_SCOPE)
  endif()
endfunction()
