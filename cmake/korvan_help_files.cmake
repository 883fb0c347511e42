# korvan_add_help_files(<target> SOURCES <NAME.txt>...
#                       [CHECK] [WARNINGS_AS_ERRORS] [EMBED]
#                       [OUTPUT_DIRECTORY <dir>] [OUTPUTS <variable>])
#
# The reference of the function; README.md and docs/help-file-format.md
# point here.
#
# Compiles each help source NAME.txt with korvan into NAME.hlp, as part of
# building <target>: a custom command per source that depends on it, so
# that an edited source is compiled again. A failed compile (a bad help
# text number, say) fails the build and leaves no NAME.hlp; the build's
# output holds the line "korvan on help source PATH:" and below it korvan's
# own message ("Fehlerhafte Hilfstextnummer in Zeile N"), so that in a
# parallel build each message can be told apart. korvan-lint's findings on
# the source stand there too, whatever CHECK says (above under CHECK, else
# below, from a run of korvan-lint then), as PATH:LINE:COLUMN: lines, the
# form that compilers use and editors, IDEs and their compile modes jump to
# (emacs, vim's quickfix, VS Code's problem matchers, Qt Creator). LINE is
# the line an editor shows; korvan's N counts line pieces, so that a line
# of over 255 bytes before the failure makes N larger, and the finding then
# adds "(korvan meldet Zeile N)".
#
#   SOURCES             help sources, relative to the current source folder;
#                       each must end in .txt, as korvan appends that suffix
#   CHECK               runs korvan-lint on each source first, where the
#                       package or build has it: its findings are shown, and
#                       its errors fail the build. Errors and warnings are
#                       told apart by korvan-lint's status (--errors-status),
#                       never by its texts
#   WARNINGS_AS_ERRORS  with CHECK, korvan-lint's warnings fail the build too
#   OUTPUT_DIRECTORY    where the .hlp files go, relative to the current
#                       binary folder; it may hold generator expressions,
#                       such as $<TARGET_FILE_DIR:menu>/texte or
#                       ${CMAKE_BINARY_DIR}/$<CONFIG> (under a
#                       multi-configuration generator from CMake 3.20 on).
#                       Default: the current binary folder, and under a
#                       multi-configuration generator (Ninja Multi-Config,
#                       Visual Studio, Xcode) the target's own output
#                       folder of each configuration, so that
#                       build/Release/menu finds build/Release/menu.hlp and
#                       build/Debug/menu its own, and an edit reaches each
#                       configuration when that one is built. This needs
#                       CMake 3.20, from which on a custom command's output
#                       may name the configuration; with an older CMake the
#                       function warns and writes one NAME.hlp into the
#                       current binary folder
#   OUTPUTS             a variable that receives the paths of the .hlp
#                       files, with the generator expressions of their
#                       folder (install(FILES) and file(GENERATE) take them),
#                       for an install rule or a compile definition; with
#                       EMBED, the paths of the generated sources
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
#                       otherwise (a C++-only project needs no C compiler),
#                       with <target>'s own options: it compiles without a
#                       warning under -Wall -Wextra -Wpedantic. Under MSVC,
#                       whose string literals end at 64 KiB, the bytes stand
#                       in a list of numbers, which compiles more slowly.
#                       Read the help file (korvan/help_file_reader.h) with
#                         korvan::help_file_source(std::string_view(
#                             reinterpret_cast<const char*>(NAME_hlp),
#                             NAME_hlp_len))
#                       An edited source gives a new generated source, and
#                       <target> is compiled again in that one file and
#                       linked; nothing else is compiled again, as the
#                       header does not change. NAME_hlp is NAME made a
#                       name that C and C++ take at file scope: each run of
#                       characters other than ASCII letters and digits, '_'
#                       among them, becomes one '_', a '_' at either end is
#                       dropped, and a NAME left empty or starting with a
#                       digit gets "hlp_" in front (1-menu.txt gives
#                       hlp_1_menu_hlp, "a - b.txt" a_b_hlp, Grüße.txt
#                       Gr_e_hlp, _intro.txt intro_hlp, -.txt hlp_hlp). So
#                       it never holds "__" nor starts with '_', which C++
#                       keeps for the implementation, and, ending in _hlp,
#                       is no keyword. The files staged for it are named
#                       after it, so NAME may hold a '#', which CMake
#                       refuses in a file that the build writes (without
#                       EMBED, a configuration error that says so). Call it
#                       in the folder that defines <target>;
#                       OUTPUT_DIRECTORY does not apply, and no NAME.hlp is
#                       left anywhere. The help file is the same in every
#                       configuration. The generated source is written by
#                       korvan-embed in blocks: a 16 MiB help file takes it
#                       a fraction of the build's time (bench/README.md).
#                       korvan-embed refuses a name, or the name with _len
#                       behind it, that a source may not give an object at
#                       file scope in C and C++ alike: a keyword of C23 or
#                       C++20 (C++'s alternative tokens such as "and" among
#                       them), and a name that holds "__" or starts with
#                       '_'; the names the function makes are never such.
#
# The function writes only files of its own: korvan compiles a copy of each
# source in a staging folder under the current binary folder
# (korvan_help_files/<target>.<call>/), and NAME.hlp is then copied to the
# output folder. A source is never an output or a byproduct, so an
# in-source build, an OUTPUT_DIRECTORY that is the source's own folder and a
# source generated into the binary folder all build, build again with
# nothing to do, and clean without touching a source, with Makefiles and
# Ninja alike. A help file in a folder with generator expressions is known
# only once the build system is generated, so the step that writes it is
# marked by a stamp in the staging folder: deleted alone, the help file
# comes back once its source changes or after a clean, and a clean removes
# it. With EMBED, korvan-embed writes the help file as the generated source
# there, and the staged NAME.hlp is removed. Two sources that would give the
# same NAME.hlp in one folder (de/menu.txt and en/menu.txt, in one call or
# two), or the same names in one target with EMBED, are a configuration
# error that names both.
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
