# The core's unit tests and the web layer's own, compiled to WebAssembly with GoogleTest
# from its sources and run under Node, with the host's file system for the tests that
# write files.
set(OSMINDEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for WebAssembly")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${OSMINDEL_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The fake toolkit ends a run by throwing, so these are built with exceptions.
file(GLOB unit_test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp
     ${PROJECT_SOURCE_DIR}/platform/web/*_test.cpp)
add_executable(osmindel_tests ${unit_test_sources}
               ${PROJECT_SOURCE_DIR}/platform/web/keyboard.cpp ${PROJECT_SOURCE_DIR}/platform/web/frame_painter.cpp)
target_link_libraries(osmindel_tests PRIVATE osmindel_core gtest_main)
target_compile_definitions(osmindel_tests PRIVATE OSMINDEL_TEST_VERSION="${PROJECT_VERSION}")
target_compile_options(osmindel_tests PRIVATE -fexceptions
                       -include ${CMAKE_CURRENT_LIST_DIR}/libcxx_compat.h)
target_compile_options(gtest PRIVATE -fexceptions)
target_compile_options(gtest_main PRIVATE -fexceptions)
target_link_options(osmindel_tests PRIVATE -fexceptions -sNODERAWFS -sALLOW_MEMORY_GROWTH -sENVIRONMENT=node
                    -sSINGLE_FILE)  # this Emscripten would fetch a wasm file beside it with Node's fetch, which takes no path
# Plain Node: the emulator Emscripten's toolchain sets passes a flag that Node 20 refuses.
find_program(NODE_EXECUTABLE node REQUIRED)
set_target_properties(osmindel_tests PROPERTIES CROSSCOMPILING_EMULATOR ${NODE_EXECUTABLE})
gtest_discover_tests(osmindel_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
