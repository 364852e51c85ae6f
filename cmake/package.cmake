# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it
# (scripts/package.sh). The programs find config.json and the floor files by relative paths,
# so the examples go beside the configuration in share/quadtree/, from where they run as they
# do from the repository.
include(GNUInstallDirs)

install(TARGETS quadtree quadtree-dump quadtree-shot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(QTREE_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quadtree)
install(FILES config.json README.md LICENSE DESTINATION ${QTREE_INSTALL_DATADIR})
install(DIRECTORY examples DESTINATION ${QTREE_INSTALL_DATADIR})

set(CPACK_PACKAGE_NAME quadtree)
set(CPACK_PACKAGE_VENDOR "the Quadtree team")
set(CPACK_PACKAGE_CONTACT "the Quadtree team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tile floor seen from above, walked one tile at a time")
set(CPACK_PACKAGE_DESCRIPTION
    "A character walks a tile floor seen from above, one tile at a time. The floor is a\n\
computed checkerboard, a floor file of digits, or a region quadtree built from that\n\
file; a debug overlay and a view of the quadtree's leaves switch on with D and T.\n\
Includes quadtree-dump, which prints or draws the quadtree of a floor file, and\n\
quadtree-shot, which writes a frame of a scripted run as a PNG. The examples and\n\
their configurations are in /usr/share/quadtree.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The installed programs are the ones a user runs: no symbols, a smaller package.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Quadtree team")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The dependencies are the packages of the shared libraries the programs link, as
# dpkg-shlibdeps finds them, so that apt installs GLFW, libpng and the rest with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OpenGL itself is loaded at run time (by libepoxy and GLFW), where dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libgl1)
include(CPack)
