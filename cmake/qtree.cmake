# qtree_module(<name> SOURCES ... [DEPS ...])
# One static library per module, linked as qtree::<name>. The project root is
# the include root, so headers are included as "floor/floor.hpp".
function(qtree_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(qtree_${name} STATIC ${ARG_SOURCES})
  add_library(qtree::${name} ALIAS qtree_${name})
  target_include_directories(qtree_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qtree_${name} PUBLIC ${ARG_DEPS})
endfunction()

# qtree_test(<name> LABEL unit|gl|e2e [SERIAL] SOURCES ... [DEPS ...])
# A GoogleTest executable whose cases are registered with CTest under LABEL.
# SERIAL cases run while no other test runs (they show windows on the one
# display and look for them by title).
# The test programs whose code starts threads of its own: the ThreadSanitizer build keeps only
# these (the others would add nothing but the graphics drivers' threads). The floor watch's
# tests read changed and dropped floor files beside the loop (game_alloc_test does too, but its
# counting operator new cannot stand beside ThreadSanitizer's); the logger's take lines from two
# threads.
set(QTREE_THREADED_TESTS floor_test base_worker_test floor_save_test game_test journal_test
  game_journal_test floor_watch_test log_test)

function(qtree_test name)
  if(NOT QTREE_TESTS)
    return()
  endif()
  if(QTREE_TSAN AND NOT name IN_LIST QTREE_THREADED_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} RUN_SERIAL ${ARG_SERIAL}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 30)
endfunction()
