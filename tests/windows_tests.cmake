# The Windows program's tests, included from tests/CMakeLists.txt in both builds.
#
# In the Windows build (cross-built with cmake/mingw-w64.cmake, or MSVC): the unit tests,
# built with GoogleTest from its sources, each run under Wine in a prefix of this test run.
#
# In the Linux build, given -DOSMINDEL_WINDOWS_BUILD=<the Windows build folder>: the
# real-window tests once more, on osmindel.exe under Wine (each in an Xvfb of its own, as
# for the native program), and the Windows export tool's bitmaps against the Linux one's.
#
# Every Wine run of one CTest run shares one fresh prefix, booted once by a fixture.
set(wine_prefix_script ${PROJECT_SOURCE_DIR}/cmake/wine-prefix.sh)
set(wine_test_prefix ${PROJECT_BINARY_DIR}/wine-test)

function(add_wine_prefix_fixture)
  add_test(NAME wine.prefix.boot COMMAND ${wine_prefix_script} boot ${wine_test_prefix})
  add_test(NAME wine.prefix.stop COMMAND ${wine_prefix_script} stop ${wine_test_prefix})
  set_tests_properties(wine.prefix.boot PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 400)
  set_tests_properties(wine.prefix.stop PROPERTIES FIXTURES_CLEANUP wine_prefix)
endfunction()

if(WIN32)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    set(OSMINDEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
        "GoogleTest's sources, built here when no installed GoogleTest is found")
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)  # MSVC: the runtime the program uses
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${OSMINDEL_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
  include(GoogleTest)

  # The core's unit tests, and the Windows layer's own.
  file(GLOB unit_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
       ${PROJECT_SOURCE_DIR}/platform/win32/*_test.cpp)
  add_executable(osmindel_tests ${unit_test_sources})
  target_link_libraries(osmindel_tests PRIVATE osmindel_win32 GTest::gtest_main version)
  # The shipped programs, whose resources and headers the tests read back.
  target_compile_definitions(osmindel_tests PRIVATE OSMINDEL_TEST_VERSION="${PROJECT_VERSION}"
    OSMINDEL_TEST_EXE="$<TARGET_FILE:osmindel>" OSMINDEL_TEST_FRAMES_EXE="$<TARGET_FILE:osmindel-frames>")
  add_dependencies(osmindel_tests osmindel osmindel-frames)

  # The window checks' helper (tests/windows_window_checks.sh), run from the Linux build.
  add_executable(windows_test_helper windows_test_helper.cpp)
  target_include_directories(windows_test_helper PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(windows_test_helper PRIVATE user32 shell32)

  if(CMAKE_CROSSCOMPILING)
    add_wine_prefix_fixture()
    gtest_discover_tests(osmindel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT WINEPREFIX=${wine_test_prefix}
                                    FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(osmindel_tests DISCOVERY_TIMEOUT 30)
  endif()
  return()
endif()

set(OSMINDEL_WINDOWS_BUILD "" CACHE PATH
    "A Windows build folder (cmake/mingw-w64.cmake) whose programs are tested here under Wine")
if(NOT OSMINDEL_WINDOWS_BUILD OR NOT TARGET osmindel_window_tests)
  return()
endif()
add_wine_prefix_fixture()

# The program's command for the window tests: one word, so that OSMINDEL_PROGRAM needs no
# separators. Each test's program starts the prefix's desktop afresh on that test's display.
set(wine_program ${CMAKE_CURRENT_BINARY_DIR}/osmindel-under-wine)
file(CONFIGURE OUTPUT ${wine_program} CONTENT
"#!/bin/sh
'${wine_prefix_script}' reset '${wine_test_prefix}'
exec '${PROJECT_SOURCE_DIR}/cmake/wine-run.sh' '${wine_test_prefix}' '${OSMINDEL_WINDOWS_BUILD}/osmindel.exe' \"$@\"
")
file(CHMOD ${wine_program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)

# Left out under Wine, where Wine and not the program decides:
# - the window's hints (Wine writes its own class, close function and icon sizes) and the
#   X focus without a window manager (Wine leaves it to one, and none runs);
# - the density tests: Wine takes the density from its registry, not from the X server;
# - losing the display and Unix signals: Wine's own X11 driver and signal handling act;
# - the soak test, which preloads a library into the native program;
# - an 8-bit visual (Wine maps the colours through a palette of its own) and a server
#   without shared memory (Wine's X library prints a line of its own);
# - leaving through an edge and coming back to the same spot: Wine sees no move outside its
#   windows, so the pointer comes back to where it last knew it, and it reports no move;
# - 10,000 key events in one pause: each goes through Wine's server, which takes longer
#   than the next turns the test waits for.
set(wine_left_out WindowTest.HasTheFixedClientSizeCaptionAndNoCloseBox
    WindowTest.TakesTheFocusAndShowsTheFramesOneAfterAnother *DpiWindowTest.*Dpi*
    DpiPointerTest.*:DenseSmallScreenTest.*:*ServerLossTest.*:*SignalTest.*
    *SoakTest.* *DepthTest.*/PseudoColor8:*DepthTest.*/NoSharedMemory *LeavingTest.*
    FaultTest.TenThousandKeyEventsInOnePauseAreHandledInTheNextYield)
string(REPLACE ";" ":" wine_left_out "${wine_left_out}")
# One at a time: the tests' timings assume a program that gets the processor when it asks,
# and Wine's start-up and input path are heavier than the native program's.
gtest_discover_tests(osmindel_window_tests TEST_PREFIX wine. DISCOVERY_TIMEOUT 30
                     TEST_FILTER -${wine_left_out}
                     PROPERTIES ENVIRONMENT OSMINDEL_PROGRAM=${wine_program}
                                FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_window)

# osmindel-frames.exe writes the very bytes of the Linux tool.
add_test(NAME wine.frames_export_matches_linux
         COMMAND ${CMAKE_COMMAND} -DLINUX_TOOL=$<TARGET_FILE:osmindel-frames>
                 "-DWINDOWS_TOOL=${PROJECT_SOURCE_DIR}/cmake/wine-run.sh;${wine_test_prefix};${OSMINDEL_WINDOWS_BUILD}/osmindel-frames.exe"
                 -DDIR=${CMAKE_CURRENT_BINARY_DIR}/frames_export/windows
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_frames_check.cmake)
set_tests_properties(wine.frames_export_matches_linux PROPERTIES FIXTURES_REQUIRED wine_prefix
                     RESOURCE_LOCK wine_window)

# What both programs say, with no window: the help per system, the export tool's reasons,
# and names as typed in a console.
foreach(check help errors console)
  add_test(NAME wine.programs_${check}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_tool_checks.sh ${check} ${wine_test_prefix}
                   ${OSMINDEL_WINDOWS_BUILD})
  set_tests_properties(wine.programs_${check} PROPERTIES FIXTURES_REQUIRED wine_prefix
                       RESOURCE_LOCK wine_window TIMEOUT 120)
endforeach()

# What only Wine shows of osmindel.exe: frames that keep changing while the window is moved
# (the virtual desktop runs the system's modal move loop), a scale fitted to a small
# screen, a window that is never black, from the moment it is mapped (read back by an X
# client of its own), no box for a notice when started without a console, and pointer
# messages that are no moves (the last two with a helper of the Windows build).
add_executable(osmindel_first_picture ${CMAKE_CURRENT_SOURCE_DIR}/first_picture.cpp)
target_link_libraries(osmindel_first_picture PRIVATE osmindel_core X11::X11)
foreach(check drag fit first_picture notice same_place)
  add_test(NAME wine.window_${check}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows_window_checks.sh ${check} ${wine_test_prefix}
                   ${OSMINDEL_WINDOWS_BUILD}/osmindel.exe $<TARGET_FILE:osmindel_first_picture>
                   ${OSMINDEL_WINDOWS_BUILD}/tests/windows_test_helper.exe)
  set_tests_properties(wine.window_${check} PROPERTIES FIXTURES_REQUIRED wine_prefix
                       RESOURCE_LOCK wine_window TIMEOUT 60)
endforeach()
