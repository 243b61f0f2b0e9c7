# The libraries that platform/x11_on_demand.cpp opens when the program runs on X11 (the
# ones the X11 layer links, platform/x11/CMakeLists.txt), by soname, each with the Debian
# package that holds it. The build writes the sonames into the program; the package
# depends on the packages (cmake/package.cmake), since no tool can see a library that is
# opened only at run time.
set(OSMINDEL_X11_LIBRARIES
  "libX11.so.6       libx11-6"
  "libXext.so.6      libxext6"
  "libX11-xcb.so.1   libx11-xcb1"
  "libxcb.so.1       libxcb1"
  "libxcb-shm.so.0   libxcb-shm0"
  "libXinerama.so.1  libxinerama1")

# OSMINDEL_X11_LIBRARIES split into `sonames_var` and `packages_var`, in the same order.
function(osmindel_x11_libraries sonames_var packages_var)
  set(sonames "")
  set(packages "")
  foreach(entry ${OSMINDEL_X11_LIBRARIES})
    string(REGEX REPLACE "^([^ ]+) +([^ ]+)$" "\\1;\\2" pair "${entry}")
    list(GET pair 0 soname)
    list(GET pair 1 package)
    list(APPEND sonames ${soname})
    list(APPEND packages ${package})
  endforeach()
  set(${sonames_var} ${sonames} PARENT_SCOPE)
  set(${packages_var} ${packages} PARENT_SCOPE)
endfunction()
