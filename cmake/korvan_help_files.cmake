# korvan_add_help_files(<target> SOURCES <NAME.txt>...
#                       [CHECK] [WARNINGS_AS_ERRORS] [EMBED]
#                       [OUTPUT_DIRECTORY <dir>] [OUTPUTS <variable>])
#
# Compiles each help source NAME.txt with korvan into NAME.hlp, as part of
# building <target>: a custom command per source that depends on it, so
# that an edited source is compiled again, and a failed compile (a bad help
# text number, say) fails the build with korvan's message in its output,
# after a line that names the source. korvan-lint's findings on the source
# stand there too, whatever CHECK says (above under CHECK, else below), as
# FILE:LINE:COLUMN: lines with the line an editor shows, where editors and
# IDEs jump (korvan counts line pieces, so that a line of over 255 bytes
# before the failure moves its number).
#
#   SOURCES             help sources, relative to the current source folder;
#                       each must end in .txt, as korvan appends that suffix
#   CHECK               runs korvan-lint on each source first, where the
#                       package or build has it: its findings are shown, and
#                       its errors fail the build
#   WARNINGS_AS_ERRORS  with CHECK, korvan-lint's warnings fail the build too
#   OUTPUT_DIRECTORY    where the .hlp files go, relative to the current
#                       binary folder; it may hold generator expressions
#                       ($<CONFIG>, $<TARGET_FILE_DIR:tgt>; under a
#                       multi-configuration generator from CMake 3.20 on).
#                       Default: the current binary folder, and under a
#                       multi-configuration generator (Ninja Multi-Config,
#                       Visual Studio, Xcode) the target's own output
#                       folder of each configuration, so that
#                       build/Release/menu finds build/Release/menu.hlp
#                       (from CMake 3.20 on; before, the current binary
#                       folder, with a warning)
#   OUTPUTS             a variable that receives the paths of the .hlp
#                       files, with the generator expressions of their
#                       folder (install(FILES) and file(GENERATE) take them);
#                       with EMBED, the paths of the generated sources
#   EMBED               compiles each help file into <target> rather than
#                       beside it, so that the program needs no NAME.hlp at
#                       run time. <target> gets on its include path a header
#                       NAME_hlp.h that declares
#                         extern const unsigned char NAME_hlp[];
#                         extern const unsigned int NAME_hlp_len;
#                       both const: the bytes of the help file (with one NUL
#                       behind them) and their count (without it). The
#                       header is C, with C linkage under C++, and may be
#                       included from any number of files; a generated
#                       source compiled into <target> defines the two, in C
#                       where the project has C enabled and in C++
#                       otherwise. Read the help file with
#                         korvan::help_file_source(std::string_view(
#                             reinterpret_cast<const char*>(NAME_hlp),
#                             NAME_hlp_len))
#                       An edited source gives a new generated source and
#                       <target> is linked again; nothing else is compiled
#                       again. NAME_hlp is NAME made a name that C and C++
#                       take at file scope: each run of characters other
#                       than ASCII letters and digits, '_' among them,
#                       becomes one '_', a '_' at either end is dropped,
#                       and a NAME left empty or starting with a digit gets
#                       "hlp_" in front (1-menu.txt gives hlp_1_menu_hlp,
#                       "a - b.txt" a_b_hlp, _intro.txt intro_hlp, -.txt
#                       hlp_hlp). So it never holds "__" nor starts with
#                       '_', which C++ keeps for the implementation, and,
#                       ending in _hlp, is no keyword. The files staged for
#                       it are named after it, so NAME may hold a '#', which
#                       CMake refuses in a file that the build writes
#                       (without EMBED, a configuration error). Call it in
#                       the folder that defines <target>; OUTPUT_DIRECTORY
#                       does not apply, and no NAME.hlp is left anywhere.
#                       The help file is the same in every configuration.
#
# The function writes only files of its own: korvan compiles a copy of each
# source in a staging folder under the current binary folder
# (korvan_help_files/<target>.<call>/), and NAME.hlp is then copied to the
# output folder. A source is never an output or a byproduct, so neither a
# clean nor a build in the source tree touches it. A help file in a folder
# with generator expressions is written by a step that a stamp in the
# staging folder marks: deleted alone, it comes back once its source
# changes or after a clean. With EMBED, korvan-embed writes the help file as
# the generated source there, and the staged NAME.hlp is removed. Two
# sources that would give the same NAME.hlp in one folder, or the same names
# in one target with EMBED, are a configuration error.
#
# Works with find_package(korvan) and with add_subdirectory of korvan's
# source tree alike: it runs the targets korvan::korvan,
# korvan::korvan-lint and, for EMBED, korvan::korvan-embed.
set_property(GLOBAL PROPERTY KORVAN_COMPILE_HELP_SCRIPT
  ${CMAKE_CURRENT_LIST_DIR}/korvan_compile_help.cmake)

# The header of an embedded help file. It is written while configuring,
# and only when its text changes: it does not depend on the help source,
# so the files that include it are not compiled again when that changes.
function(korvan_write_embedded_header header symbol help_file)
  string(TOUPPER "KORVAN_EMBEDDED_${symbol}_H_" guard)
  set(text "/* ${help_file}, compiled into the program by korvan_add_help_files
   (EMBED): its bytes, with one NUL behind them, and their count without
   that NUL. */
#ifndef ${guard}
#define ${guard}

#ifdef __cplusplus
extern \"C\" {
#endif

extern const unsigned char ${symbol}[];
extern const unsigned int ${symbol}_len;

#ifdef __cplusplus
}
#endif

#endif
")
  set(old "")
  if(EXISTS ${header})
    file(READ ${header} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${header} "${text}")
  endif()
endfunction()

function(korvan_add_help_files target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK;WARNINGS_AS_ERRORS;EMBED"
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
  set(embed_args)
  if(arg_EMBED)
    if(DEFINED arg_OUTPUT_DIRECTORY)
      message(FATAL_ERROR "korvan_add_help_files: EMBED writes no .hlp "
        "files, OUTPUT_DIRECTORY does not apply")
    endif()
    if(NOT TARGET korvan::korvan-embed)
      message(FATAL_ERROR
        "korvan_add_help_files: EMBED needs korvan::korvan-embed")
    endif()
    # A generated source is known as such only in its own folder.
    get_target_property(target_dir ${target} SOURCE_DIR)
    if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      message(FATAL_ERROR "korvan_add_help_files: with EMBED, call it in "
        "${target_dir}, the folder that defines ${target}")
    endif()
    # A C++-only project has no C compiler.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if("C" IN_LIST languages)
      set(language C)
      set(extension c)
    elseif("CXX" IN_LIST languages)
      set(language CXX)
      set(extension cpp)
    else()
      message(FATAL_ERROR "korvan_add_help_files: EMBED needs C or CXX "
        "among the project's languages")
    endif()
    # MSVC takes string literals of 64 KiB at most: a list of numbers.
    set(form)
    if(CMAKE_${language}_COMPILER_ID STREQUAL "MSVC" OR
       CMAKE_${language}_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
      set(form --numbers)
    endif()
    set(embed_args -DEMBED=$<TARGET_FILE:korvan::korvan-embed>
      -DEMBED_FORM=${form})
  endif()

  # Where NAME.hlp goes: by default the current binary folder, and under a
  # multi-configuration generator the target's own output folder, one per
  # configuration. A folder known now is the custom command's OUTPUT; one
  # with generator expressions is known only once the build system is
  # generated, and may name the target, which an OUTPUT must not: the
  # command then finds its path in a file that file(GENERATE) writes and
  # marks its run with a stamp in the staging folder (per configuration,
  # which an OUTPUT may name from CMake 3.20 on).
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  get_target_property(target_type ${target} TYPE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
  if(arg_OUTPUT_DIRECTORY)
    set(out_dir ${arg_OUTPUT_DIRECTORY})
  elseif(multi_config AND NOT arg_EMBED AND target_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY)$")
    if(CMAKE_VERSION VERSION_LESS 3.20)
      message(WARNING "korvan_add_help_files: CMake ${CMAKE_VERSION} puts "
        "the help files of ${target} into ${CMAKE_CURRENT_BINARY_DIR} for "
        "every configuration; from CMake 3.20 on they go beside the "
        "target's output of each configuration")
    else()
      set(out_dir "$<TARGET_FILE_DIR:${target}>")
    endif()
  endif()
  string(GENEX_STRIP "${out_dir}" out_dir_known)
  set(deferred OFF)
  if(out_dir_known STREQUAL out_dir)
    get_filename_component(out_dir ${out_dir} ABSOLUTE
      BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  elseif(multi_config AND CMAKE_VERSION VERSION_LESS 3.20)
    message(FATAL_ERROR "korvan_add_help_files: an OUTPUT_DIRECTORY with "
      "generator expressions needs CMake 3.20 or later under a "
      "multi-configuration generator")
  else()
    set(deferred ON)
  endif()
  # korvan-lint runs after a failed compile too, whatever CHECK says.
  set(lint_args)
  if(TARGET korvan::korvan-lint)
    set(lint_args -DLINT=$<TARGET_FILE:korvan::korvan-lint>
      -DCHECK=${arg_CHECK} -DWARNINGS_AS_ERRORS=${arg_WARNINGS_AS_ERRORS})
  elseif(arg_CHECK)
    message(STATUS
      "korvan_add_help_files: korvan-lint not available, sources of "
      "${target} are compiled without checking them first")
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
  set(steps)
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

    if(arg_EMBED)
      # NAME as a name that korvan-embed takes: no "__", no leading '_'
      # (names C++ keeps for the implementation), not a keyword (none ends
      # in _hlp).
      string(REGEX REPLACE "[^A-Za-z0-9]+" "_" stem "${name}")
      string(REGEX REPLACE "^_" "" stem "${stem}")
      string(REGEX REPLACE "_$" "" stem "${stem}")
      if(stem STREQUAL "")
        set(stem hlp)
      elseif(stem MATCHES "^[0-9]")
        set(stem "hlp_${stem}")
      endif()
      set(symbol "${stem}_hlp")
      get_property(claimed TARGET ${target}
        PROPERTY "KORVAN_EMBEDDED_SOURCE:${symbol}")
      if(claimed)
        message(FATAL_ERROR "korvan_add_help_files: ${source_path} and "
          "${claimed} would both be compiled into ${target} as ${symbol}; "
          "give them different names")
      endif()
      set_property(TARGET ${target}
        PROPERTY "KORVAN_EMBEDDED_SOURCE:${symbol}" ${source_path})
      korvan_write_embedded_header(${stage_dir}/include/${symbol}.h
        ${symbol} ${name}.hlp)
      set(generated ${stage_dir}/${symbol}.${extension})
      add_custom_command(OUTPUT ${generated}
        COMMAND ${CMAKE_COMMAND}
          -DKORVAN=$<TARGET_FILE:korvan::korvan> ${lint_args} ${embed_args}
          -DSOURCE=${source_path} -DSTAGE=${stage_dir} -DOUTPUT=${generated}
          -DSYMBOL=${symbol} -P ${script}
        DEPENDS ${source_path} korvan::korvan korvan::korvan-embed ${script}
        BYPRODUCTS ${stage_dir}/${symbol}.txt
        COMMENT "Compiling help source ${source} into ${target}"
        VERBATIM)
      set_source_files_properties(${generated} PROPERTIES
        LANGUAGE ${language})
      target_sources(${target} PRIVATE ${generated})
      list(APPEND outputs ${generated})
      continue()
    endif()

    set(output ${out_dir}/${name}.hlp)
    # CMake refuses a '#' in a custom command's OUTPUT and BYPRODUCTS, and
    # NAME.hlp, with the staged copies beside it, is one of them.
    if(output MATCHES "#")
      message(FATAL_ERROR "korvan_add_help_files: ${source_path}: "
        "${output} holds a '#', which CMake allows in no file that the "
        "build writes; name the source without it, or compile it into "
        "${target} with EMBED")
    endif()
    # The same NAME.hlp from two sources, in this call or any other.
    get_property(claimed GLOBAL PROPERTY "KORVAN_HELP_FILE_SOURCE:${output}")
    if(claimed)
      message(FATAL_ERROR "korvan_add_help_files: ${source_path} and "
        "${claimed} would both be compiled into ${output}; give them "
        "different names or different OUTPUT_DIRECTORY folders")
    endif()
    set_property(GLOBAL PROPERTY "KORVAN_HELP_FILE_SOURCE:${output}"
      ${source_path})
    if(deferred)
      set(stage ${stage_dir})
      if(multi_config)
        set(stage ${stage_dir}/$<CONFIG>)
      endif()
      set(stamp ${stage}/${name}.done)
      file(GENERATE OUTPUT ${stage}/${name}.where CONTENT "${output}")
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND}
          -DKORVAN=$<TARGET_FILE:korvan::korvan> ${lint_args}
          -DSOURCE=${source_path} -DSTAGE=${stage}
          -DOUTPUT_FROM=${stage}/${name}.where
          -DBASE_DIR=${CMAKE_CURRENT_BINARY_DIR} -DSTAMP=${stamp}
          -P ${script}
        DEPENDS ${source_path} korvan::korvan ${script}
          ${stage}/${name}.where
        BYPRODUCTS ${stage}/${name}.txt ${stage}/${name}.hlp
        COMMENT "Compiling help source ${source}"
        VERBATIM)
      list(APPEND steps ${stamp})
    else()
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND}
          -DKORVAN=$<TARGET_FILE:korvan::korvan> ${lint_args}
          -DSOURCE=${source_path} -DSTAGE=${stage_dir} -DOUTPUT=${output}
          -P ${script}
        DEPENDS ${source_path} korvan::korvan ${script}
        BYPRODUCTS ${stage_dir}/${name}.txt ${stage_dir}/${name}.hlp
        COMMENT "Compiling help source ${source}"
        VERBATIM)
      list(APPEND steps ${output})
    endif()
    list(APPEND outputs ${output})
  endforeach()

  if(arg_EMBED)
    target_include_directories(${target} PRIVATE ${stage_dir}/include)
  else()
    set(help_target ${target}_help_files_${calls})
    add_custom_target(${help_target} DEPENDS ${steps})
    add_dependencies(${target} ${help_target})
    if(deferred)
      # No OUTPUT names them, so a clean is told of them.
      set_property(TARGET ${help_target} APPEND PROPERTY
        ADDITIONAL_CLEAN_FILES ${outputs})
    endif()
  endif()
  if(arg_OUTPUTS)
    set(${arg_OUTPUTS} ${outputs} PARENT_SCOPE)
  endif()
endfunction()
