# Tests of what gets installed from a Debian system: the manual pages render without
# warnings, the AppStream metadata validates, and the Debian package builds lintian-clean,
# installs into a clean Debian root, works there and purges cleanly. Each runs only where
# its tools are (./dev installs them).
find_program(MAN_EXECUTABLE man)
find_program(GROFF_EXECUTABLE groff)
if(MAN_EXECUTABLE AND GROFF_EXECUTABLE)
  add_test(NAME ManPages.RenderWithoutWarnings
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/man_test.sh
                   ${PROJECT_BINARY_DIR}/man/osmindel.6.gz
                   ${PROJECT_BINARY_DIR}/man/osmindel-frames.1.gz)
else()
  message(STATUS "man or groff not found: the manual pages' test is left out")
endif()

find_program(APPSTREAMCLI_EXECUTABLE appstreamcli)
if(APPSTREAMCLI_EXECUTABLE)
  add_test(NAME AppStream.MetadataIsValidAndMatchesTheLauncher
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/appstream_test.sh
                   ${PROJECT_SOURCE_DIR}/app/osmindel.metainfo.xml ${PROJECT_SOURCE_DIR}/app/osmindel.desktop)
else()
  message(STATUS "appstreamcli not found: the AppStream metadata's test is left out")
endif()

find_program(LINTIAN_EXECUTABLE lintian)
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
if(LINTIAN_EXECUTABLE AND DPKG_SHLIBDEPS_EXECUTABLE AND DPKG_BUILDFLAGS_EXECUTABLE AND TARGET osmindel_sway_support)
  # What the installed program must do in the clean root: on X11 and on Wayland.
  add_executable(osmindel_installed_check package/installed_check.cpp window/harness.cpp)
  target_include_directories(osmindel_installed_check PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(osmindel_installed_check PRIVATE osmindel_core osmindel_xvfb_support osmindel_sway_support
                        X11::X11 PkgConfig::XTST)
  target_compile_definitions(osmindel_installed_check PRIVATE OSMINDEL_EXE="/usr/bin/osmindel")
  # A build of its own with all cores: run alone, so that it cannot upset the timing of the
  # real-window tests. Without root the clean root is skipped (77).
  add_test(NAME PackageTest.BuildsLintianCleanAndWorksInACleanDebianRoot
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh
                   ${CMAKE_CURRENT_BINARY_DIR}/package_test $<TARGET_FILE:osmindel_installed_check>)
  set_tests_properties(PackageTest.BuildsLintianCleanAndWorksInACleanDebianRoot
                       PROPERTIES RUN_SERIAL TRUE TIMEOUT 900 SKIP_RETURN_CODE 77)
else()
  message(STATUS "lintian, dpkg-shlibdeps, dpkg-buildflags or sway not found: the package test is left out")
endif()
