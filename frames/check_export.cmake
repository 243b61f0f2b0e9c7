# Checks of the export tool, run by CTest (tests/frames_tests.cmake):
#   cmake -DCHECK=identify|unwritable|usage|help -DTOOL=osmindel-frames -DDIR=scratch
#         [-DIDENTIFY=identify] [-DVERSION=1.0] -P check_export.cmake
# identify:   the tool creates DIR and its missing parents, writes Image1.bmp .. Image36.bmp
#             and nothing else, and identify reads each as a 250 x 280 BMP of depth 1 with
#             2 colours, 9022 bytes; a second run over the same files leaves the same set.
# unwritable: DIR below a regular file, with each of the outputs: status 1, one error line,
#             nothing written; a folder in the way of a file: status 1, one line naming that
#             file, no temporary file left.
# usage:      no DIR, an extra argument or an unknown option: status 2, one line on stderr
#             naming the fault and giving the usage, nothing on stdout, nothing written.
# help:       --help prints the usage on stdout and --version the name and VERSION, both
#             with status 0, nothing on stderr and nothing written; after "--", an argument
#             that looks like an option is DIR.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})

function(expect_one_line text pattern what)
  string(REGEX REPLACE "\n$" "" trimmed "${text}")
  if(trimmed MATCHES "\n" OR NOT trimmed MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected one line matching '${pattern}', got '${text}'")
  endif()
endfunction()

# Fails unless DIR holds exactly `expected` (a list of names, hidden ones included).
function(expect_entries dir expected what)
  file(GLOB left RELATIVE ${dir} ${dir}/* ${dir}/.*)
  list(SORT left)
  list(SORT expected)
  if(NOT "${left}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: expected '${expected}' in ${dir}, found '${left}'")
  endif()
endfunction()

set(bitmaps "")
foreach(holder RANGE 1 36)
  list(APPEND bitmaps Image${holder}.bmp)
endforeach()

if(CHECK STREQUAL "identify")
  set(out_dir ${DIR}/created/on/the/way)
  foreach(run first second)
    execute_process(COMMAND ${TOOL} ${out_dir} RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${run} run of osmindel-frames ${out_dir} failed (${status}): ${err}")
    endif()
    expect_entries(${out_dir} "${bitmaps}" "${run} run")
  endforeach()
  foreach(holder RANGE 1 36)
    set(file ${out_dir}/Image${holder}.bmp)
    execute_process(COMMAND ${IDENTIFY} -format "%m %w %h %z %k %B" ${file}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out STREQUAL "BMP3 250 280 1 2 9022" OR NOT err STREQUAL "")
      message(FATAL_ERROR "identify Image${holder}.bmp: status ${status}, '${out}' ${err}"
                          " (expected 'BMP3 250 280 1 2 9022')")
    endif()
  endforeach()
elseif(CHECK STREQUAL "unwritable")
  file(WRITE ${DIR}/regular-file "not a directory\n")
  foreach(option "" --gif --png)
    execute_process(COMMAND ${TOOL} ${option} ${DIR}/regular-file/frames
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 1)
      message(FATAL_ERROR "expected status 1 for an unwritable DIR (${option}), got ${status}")
    endif()
    expect_one_line("${err}" "^osmindel-frames: cannot .*regular-file" "stderr (${option})")
    if(NOT out STREQUAL "")
      message(FATAL_ERROR "expected nothing on stdout (${option}), got '${out}'")
    endif()
    expect_entries(${DIR} "regular-file" "after the failure (${option})")
  endforeach()
  # The second GIF's name taken by a folder: the first is written, the second named.
  file(MAKE_DIRECTORY ${DIR}/taken/valve-train-block-turned-50.gif)
  execute_process(COMMAND ${TOOL} --gif ${DIR}/taken RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "expected status 1 with a folder in the way, got ${status}")
  endif()
  expect_one_line("${err}" "^osmindel-frames: cannot .*taken/valve-train-block-turned-50\\.gif: " "stderr")
  expect_entries(${DIR}/taken "valve-train-block-level.gif;valve-train-block-turned-50.gif" "with a folder in the way")
elseif(CHECK STREQUAL "usage")
  set(synopsis "usage: osmindel-frames \\[--help \\| --version\\] \\[--gif\\] \\[--png\\] DIR$")
  # Each case: its arguments, comma-separated, then the fault that its line must name.
  set(cases
    "NONE|no DIR"
    "out,extra|not also 'extra'"
    "--bogus|unknown option '--bogus'"
    "out,--help=yes|unknown option '--help=yes'"
    "-x,out|unknown option '-x'"
    "--gif=out|unknown option '--gif=out'"
    "--png|no DIR")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 args_text)
    list(GET parts -1 fault)
    if(args_text STREQUAL "NONE")
      set(args "")
    else()
      string(REPLACE "," ";" args "${args_text}")
    endif()
    execute_process(COMMAND ${TOOL} ${args} WORKING_DIRECTORY ${DIR}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 2)
      message(FATAL_ERROR "osmindel-frames ${args}: expected status 2, got ${status}")
    endif()
    expect_one_line("${err}" "^osmindel-frames: .*${fault}.*; ${synopsis}" "${args}")
    if(NOT out STREQUAL "")
      message(FATAL_ERROR "osmindel-frames ${args}: expected nothing on stdout, got '${out}'")
    endif()
    expect_entries(${DIR} "" "osmindel-frames ${args}")
  endforeach()
elseif(CHECK STREQUAL "help")
  execute_process(COMMAND ${TOOL} --help WORKING_DIRECTORY ${DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR
     NOT out MATCHES "^usage: osmindel-frames \\[--help \\| --version\\] \\[--gif\\] \\[--png\\] DIR\n.*Image36\\.bmp"
     OR NOT out MATCHES "--gif .*valve-train-block-level\\.gif.*valve-train-block-turned-50\\.gif"
     OR NOT out MATCHES "--png .*Image36\\.png")
    message(FATAL_ERROR "--help: status ${status}, stdout '${out}', stderr '${err}'")
  endif()
  execute_process(COMMAND ${TOOL} --version WORKING_DIRECTORY ${DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "osmindel-frames ${VERSION}\n")
    message(FATAL_ERROR "--version: status ${status}, stdout '${out}', stderr '${err}'"
                        " (expected 'osmindel-frames ${VERSION}')")
  endif()
  expect_entries(${DIR} "" "--help and --version")
  execute_process(COMMAND ${TOOL} -- --help WORKING_DIRECTORY ${DIR}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "osmindel-frames -- --help failed (${status}): ${err}")
  endif()
  expect_entries(${DIR}/--help "${bitmaps}" "osmindel-frames -- --help")
else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
