find_package(GTest REQUIRED)
include(GoogleTest)

# The ThreadSanitizer preset builds only the programs of its tests.
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()

# pelmorix_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One test program per call; every GoogleTest case becomes its own CTest test.
# The label "threaded" marks tests that also run under ThreadSanitizer.
function(pelmorix_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gmock GTest::gtest GTest::gtest_main)
  if("threaded" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  if(T_LABELS)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# pelmorix_add_folder_tests(<prefix> TESTS <stem>... [THREADED <stem>...] LIBS <lib>...)
# Each <stem>.cpp of the calling folder becomes its own test program
# <prefix>_<stem>, so one module's tests never block another's build. The
# stems under THREADED, and those ending in _threaded_test, get the label
# "threaded" and also run under ThreadSanitizer. A listed file that is missing
# stops the configuration; tests/check_layers.cmake finds one not listed.
function(pelmorix_add_folder_tests prefix)
  cmake_parse_arguments(F "" "" "TESTS;THREADED;LIBS" ${ARGN})
  foreach(stem IN LISTS F_TESTS F_THREADED)
    if(stem MATCHES "_threaded_test$" OR stem IN_LIST F_THREADED)
      pelmorix_add_test(${prefix}_${stem} SOURCES ${stem}.cpp LIBS ${F_LIBS} LABELS threaded)
    else()
      pelmorix_add_test(${prefix}_${stem} SOURCES ${stem}.cpp LIBS ${F_LIBS})
    endif()
  endforeach()
endfunction()
