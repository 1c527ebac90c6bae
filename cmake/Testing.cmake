find_package(GTest REQUIRED)
include(GoogleTest)

# The ThreadSanitizer preset builds only the programs of its tests.
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()

# pelmorix_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [QT_MAIN <variant>])
# One test program per call; every GoogleTest case becomes its own CTest test.
# The label "threaded" marks tests that also run under ThreadSanitizer.
# QT_MAIN runs the tests under a Qt application object, from the main of
# tests/support (library test_main_<variant>: core, gui, widgets, ...).
function(pelmorix_add_test name)
  cmake_parse_arguments(T "" "QT_MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_QT_MAIN)
    set(_main test_main_${T_QT_MAIN})
  else()
    set(_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gmock GTest::gtest ${_main})
  if("threaded" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  if(T_LABELS)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# pelmorix_add_folder_tests(<prefix> TESTS <stem>... [THREADED <stem>...] LIBS <lib>... [QT_MAIN <variant>])
# Each <stem>.cpp of the calling folder becomes its own test program
# <prefix>_<stem>, so one module's tests never block another's build. The
# stems under THREADED, and those ending in _threaded_test, get the label
# "threaded" and also run under ThreadSanitizer. A listed file that is missing
# stops the configuration; tests/check_layers.cmake finds one not listed.
# QT_MAIN is passed on to each program (see pelmorix_add_test).
function(pelmorix_add_folder_tests prefix)
  cmake_parse_arguments(F "" "QT_MAIN" "TESTS;THREADED;LIBS" ${ARGN})
  foreach(stem IN LISTS F_TESTS F_THREADED)
    if(stem MATCHES "_threaded_test$" OR stem IN_LIST F_THREADED)
      pelmorix_add_test(${prefix}_${stem} SOURCES ${stem}.cpp LIBS ${F_LIBS} LABELS threaded QT_MAIN "${F_QT_MAIN}")
    else()
      pelmorix_add_test(${prefix}_${stem} SOURCES ${stem}.cpp LIBS ${F_LIBS} QT_MAIN "${F_QT_MAIN}")
    endif()
  endforeach()
endfunction()
