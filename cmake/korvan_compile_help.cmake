# One step of korvan_add_help_files, run in CMake's script mode:
#   cmake -DKORVAN=<korvan>
#         [-DLINT=<korvan-lint> -DCHECK=<bool> -DWARNINGS_AS_ERRORS=<bool>]
#         [-DEMBED=<korvan-embed> -DEMBED_FORM=[--numbers] -DSYMBOL=<name>]
#         -DSOURCE=<NAME.txt> -DSTAGE=<folder> -DOUTPUT=<NAME.hlp> -P <this>
# or, for an OUTPUT that the build system's generation put in a file,
#         ... -DOUTPUT_FROM=<file> -DBASE_DIR=<folder> -DSTAMP=<file> ...
# Checks SOURCE with korvan-lint first under CHECK, compiles a copy of it in
# STAGE (where that fails, korvan-lint's findings on it follow), and copies
# NAME.hlp to OUTPUT; with EMBED, the copy is SYMBOL.txt, OUTPUT is the C
# source that korvan-embed writes of SYMBOL.hlp instead, defining SYMBOL,
# and the staged SYMBOL.hlp is removed. The programs' output is passed on
# unchanged, after a line that names SOURCE, so that in a parallel build
# each message can be told apart;
# on any failure OUTPUT is removed and the step fails.
cmake_minimum_required(VERSION 3.16)

# An OUTPUT known only when the build system was generated: its path is in
# the file OUTPUT_FROM (relative to BASE_DIR), and STAMP marks a run that
# succeeded.
if(OUTPUT_FROM)
  file(READ ${OUTPUT_FROM} OUTPUT)
  get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE BASE_DIR ${BASE_DIR})
endif()
if(STAMP)
  file(REMOVE ${STAMP})
endif()

function(fail why)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "korvan_add_help_files: ${SOURCE}: ${why}")
endfunction()

function(show header text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  if(NOT text STREQUAL "")
    message("${header}\n${text}")
  endif()
endfunction()

# Under CHECK, korvan-lint first.
if(LINT AND CHECK)
  # korvan-lint's status tells errors from warnings (its texts are for
  # people): 1 means errors or warnings, and with --errors-status errors
  # alone. The run whose status decides shows its findings; the second,
  # which only names what failed a strict check, runs only then.
  if(WARNINGS_AS_ERRORS)
    set(first_run ${LINT} ${SOURCE})
  else()
    set(first_run ${LINT} --errors-status ${SOURCE})
  endif()
  execute_process(COMMAND ${first_run}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  show("korvan-lint on help source ${SOURCE}:" "${out}")
  if(status STREQUAL "1" AND WARNINGS_AS_ERRORS)
    execute_process(COMMAND ${LINT} --errors-status ${SOURCE}
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status STREQUAL "0")
      fail("korvan-lint found warnings (WARNINGS_AS_ERRORS)")
    endif()
  endif()
  if(status STREQUAL "1")
    fail("korvan-lint found errors")
  elseif(NOT status STREQUAL "0")
    fail("korvan-lint failed (status ${status})")
  endif()
endif()

# With EMBED the staged copies are named after SYMBOL, which holds none of
# the characters that CMake refuses in a file that the build writes ('#').
if(EMBED)
  set(name ${SYMBOL})
else()
  get_filename_component(name ${SOURCE} NAME_WLE)
endif()
file(MAKE_DIRECTORY ${STAGE})
configure_file(${SOURCE} ${STAGE}/${name}.txt COPYONLY)
execute_process(COMMAND ${KORVAN} ${STAGE}/${name}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
show("korvan on help source ${SOURCE}:" "${out}")
if(NOT status STREQUAL "0")
  # korvan names the line piece it failed in; korvan-lint names the line
  # an editor shows, as FILE:LINE:COLUMN:, where editors and IDEs jump, and
  # adds korvan's line. Under CHECK its findings stand above already.
  if(LINT AND NOT CHECK)
    execute_process(COMMAND ${LINT} --errors-status ${SOURCE}
      OUTPUT_VARIABLE out ERROR_VARIABLE out)
    show("korvan-lint on help source ${SOURCE}:" "${out}")
  endif()
  fail("korvan failed (status ${status})")
endif()
if(EMBED)
  execute_process(
    COMMAND ${EMBED} ${EMBED_FORM} ${STAGE}/${name}.hlp ${OUTPUT} ${SYMBOL}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE ${STAGE}/${name}.hlp)
  show("korvan-embed on help source ${SOURCE}:" "${out}")
  if(NOT status STREQUAL "0")
    fail("korvan-embed failed (status ${status})")
  endif()
  return()
endif()
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${STAGE}/${name}.hlp ${OUTPUT}
  RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  fail("cannot copy ${STAGE}/${name}.hlp to ${OUTPUT}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
