# The browser build (emcmake cmake -S . -B build/web): the program alone, for
# WebAssembly and WebGL 2, from the same modules as the desktop.
#
# Emscripten's own system libraries are prebuilt; the host's header-only
# packages are handed over by their own folders, never /usr/include as a whole,
# which holds the host's C library headers.

set(qtree_host_include ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${qtree_host_include})
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp is missing: scripts/deps.sh --web installs it")
endif()
if(NOT EXISTS /usr/include/stb/stb_image.h)
  message(FATAL_ERROR "stb/stb_image.h is missing: scripts/deps.sh --web installs it")
endif()
file(CREATE_LINK /usr/include/nlohmann ${qtree_host_include}/nlohmann SYMBOLIC)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${qtree_host_include})
add_library(qtree_stb INTERFACE IMPORTED)
target_include_directories(qtree_stb SYSTEM INTERFACE /usr/include/stb)

# Running out of memory is answered as on the desktop (a fatal line saying
# what was being built), which needs exceptions that can be caught.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The browser tests compare the page with the desktop build's frames, so they
# exist only when a desktop build is named (scripts/test.sh does).
set(QTREE_DESKTOP_BUILD "" CACHE PATH
    "Desktop build folder whose quadtree-shot and quadtree the browser tests compare with")
if(QTREE_DESKTOP_BUILD)
  enable_testing()
endif()
