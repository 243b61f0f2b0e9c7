# In the Linux build, given -DOSMINDEL_WEB_BUILD=<the web build folder>: the page
# (osmindel.html there) in headless Chromium, and in headless Firefox (firefox.test.mjs),
# its frames matched with this build's osmindel-frames. Each test file starts a browser
# of its own and runs alone, as its screenshots and pace checks lag on a machine loaded
# by the other tests.
set(OSMINDEL_WEB_BUILD "" CACHE PATH "A web build folder (emcmake) whose page is tested here in Chromium and Firefox")
if(NOT OSMINDEL_WEB_BUILD)
  return()
endif()
find_program(NODE_EXECUTABLE node REQUIRED)
file(GLOB page_test_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.mjs)
foreach(test_file ${page_test_files})
  get_filename_component(name ${test_file} NAME_WE)
  add_test(NAME web.${name} COMMAND ${NODE_EXECUTABLE} --test ${test_file})
  set_tests_properties(web.${name} PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT
    "OSMINDEL_PAGE=${OSMINDEL_WEB_BUILD}/osmindel.html;OSMINDEL_FRAMES_TOOL=$<TARGET_FILE:osmindel-frames>")
endforeach()
