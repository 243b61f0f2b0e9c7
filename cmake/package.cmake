# The Debian package, built by CPack's DEB generator (./dev package, or `cpack -G DEB` in a
# build folder): osmindel_<version>_<arch>.deb with both programs, the launcher, the icon
# and the manual pages under /usr, its dependencies computed from the binaries.
include(GNUInstallDirs)

set(OSMINDEL_PACKAGE_MAINTAINER "Osmindel developers <osmindel@example.org>"
    CACHE STRING "The package's maintainer, as 'Name <address>'")

# The documents Debian asks for in /usr/share/doc/<package>: the copyright in the
# machine-readable format, and the changelog (a native package's: changelog.gz).
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog
               ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nkf changelog
  DEPENDS ${PROJECT_BINARY_DIR}/package/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/package VERBATIM)
add_custom_target(osmindel_package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${package_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OSMINDEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSMINDEL_PACKAGE_MAINTAINER}")
# Education rather than games: the program shows how a valve train works, for learning and
# for teaching (its launcher's category is Education too); it has no goal or score. Its
# manual page is in section 6 all the same, where demonstrations live beside games, and the
# binaries stay in /usr/bin: section games would want them in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # from the binaries, by dpkg-shlibdeps
# The X11 libraries, which the program loads only when it runs on X11, so that the
# binaries do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libx11-xcb1, libxcb-shm0, libxext6, libxinerama1, libxrandr2")
# libdecor draws the title bar on Wayland compositors that draw none; it is loaded only there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-0")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"animation of a cam-driven valve train
Osmindel shows a line drawing of a valve train in one small window and
turns it through its working cycle: the cam pushes a roller along the guide
face of a control block, the rocker arm turns on its ball pivot and opens
the valve. A second set of frames shows the control block turned 50
degrees, which gives five times the valve lift.

The keyboard runs the cycle forwards or backwards, steps it frame by frame
and switches between the two sets; the pointer sets the pace, and in mouse
mode it turns the mechanism by hand. On dense screens, or with --scale, the
drawing is shown enlarged with sharp pixels.

The package also holds osmindel-frames, which writes the 36 frames as BMP
files.")

include(CPack)
