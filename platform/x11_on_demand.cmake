# Run by the build (cmake -P): the X11 (and xcb) functions that the X11 layer calls, as stubs that
# jump through a table which platform/x11_on_demand.cpp fills once X11 is chosen. The
# program then names no X11 library, so that on Wayland none of them is loaded.
#   -DNM=nm -DLIBRARY=libosmindel_x11.a -DSTUBS=x11_stubs.S -DNAMES=x11_names.inc
execute_process(COMMAND ${NM} -u --format=posix ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list the X11 layer's symbols")
endif()
string(REGEX MATCHALL "(^|\n)(_?X|xcb_)[A-Za-z0-9_]* U" found "${listing}")
set(names "")
foreach(entry ${found})
  string(REGEX REPLACE "^\n?([^ ]*) U$" "\\1" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(stubs "// Made by x11_on_demand.cmake.\n    .text\n")
set(table "// Made by x11_on_demand.cmake.\n")
set(slot 0)
foreach(name ${names})
  math(EXPR offset "${slot} * 8")
  string(APPEND stubs "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n"
                      "${name}:\n    jmp *osmindel_x11_slots+${offset}(%rip)\n")
  string(APPEND table "\"${name}\",\n")
  math(EXPR slot "${slot} + 1")
endforeach()
string(APPEND stubs "    .section .note.GNU-stack,\"\",@progbits\n")
file(WRITE ${STUBS}.new "${stubs}")
file(WRITE ${NAMES}.new "${table}")
# Rewritten only when changed, so that nothing rebuilds for nothing.
file(COPY_FILE ${STUBS}.new ${STUBS} ONLY_IF_DIFFERENT)
file(COPY_FILE ${NAMES}.new ${NAMES} ONLY_IF_DIFFERENT)
