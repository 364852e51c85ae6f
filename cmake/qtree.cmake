# qtree_module(<name> SOURCES ... [DEPS ...])
# One static library per module, linked as qtree::<name>. The project root is
# the include root, so headers are included as "floor/floor.hpp".
# While several modules are written at once, a module or test whose sources
# are not all there yet is skipped with a warning instead of failing the
# configure step for everyone.
option(QTREE_SKIP_INCOMPLETE "Skip targets with missing sources" OFF)
function(qtree_sources_missing out)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(missing FALSE)
  if(QTREE_SKIP_INCOMPLETE)
    foreach(dep ${ARG_DEPS})
      if(dep MATCHES "^qtree::" AND NOT TARGET ${dep})
        message(WARNING "skipping a target: ${dep} does not exist yet")
        set(missing TRUE)
      endif()
    endforeach()
    foreach(src ${ARG_SOURCES})
      if(NOT IS_ABSOLUTE ${src} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src}
         AND NOT src MATCHES "^\\$<|${CMAKE_CURRENT_BINARY_DIR}")
        message(WARNING "skipping a target: ${CMAKE_CURRENT_SOURCE_DIR}/${src} is missing")
        set(missing TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

function(qtree_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  qtree_sources_missing(missing SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  if(missing OR NOT ARG_SOURCES)
    return()
  endif()
  add_library(qtree_${name} STATIC ${ARG_SOURCES})
  add_library(qtree::${name} ALIAS qtree_${name})
  target_include_directories(qtree_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qtree_${name} PUBLIC ${ARG_DEPS})
endfunction()

# qtree_test(<name> LABEL unit|gl|e2e [SERIAL] SOURCES ... [DEPS ...])
# A GoogleTest executable whose cases are registered with CTest under LABEL.
# SERIAL cases run while no other test runs (they show windows on the one
# display and look for them by title).
function(qtree_test name)
  if(NOT QTREE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "LABEL" "SOURCES;DEPS" ${ARGN})
  qtree_sources_missing(missing SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  if(missing OR NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(environment "")
  if(QTREE_SANITIZE AND NOT ARG_LABEL STREQUAL "unit")
    # The OpenGL driver is unloaded when the window system shuts down and
    # leaves its allocations behind with no symbols to suppress them by.
    set(environment ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} RUN_SERIAL ${ARG_SERIAL} ${environment}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 30)
endfunction()
