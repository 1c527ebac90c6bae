find_package(GTest REQUIRED)
include(GoogleTest)

# pelmorix_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# One test program per call; every GoogleTest case becomes its own CTest test.
# The label "threaded" marks tests that also run under ThreadSanitizer.
function(pelmorix_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gmock GTest::gtest GTest::gtest_main)
  if(T_LABELS)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# pelmorix_add_folder_tests(<prefix> <libs...>)
# Every *_test.cpp of the calling folder becomes its own test program, so one
# module's tests never block another's build. Files named *_threaded_test.cpp
# get the label "threaded" and also run under ThreadSanitizer.
function(pelmorix_add_folder_tests prefix)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${_tests})
    get_filename_component(stem ${src} NAME_WE)
    if(stem MATCHES "_threaded_test$")
      pelmorix_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${ARGN} LABELS threaded)
    else()
      pelmorix_add_test(${prefix}_${stem} SOURCES ${src} LIBS ${ARGN})
    endif()
  endforeach()
endfunction()
