# The layering enforced by the build (ARCHITECTURE.md shows the graph).

# The targets of the core: no Qt, no operating-system header.
set(PELMORIX_CORE_TARGETS device drawing sensor engine_kernel engine_stages ${PELMORIX_ENGINE_TARGETS} strings config calibration pagelogic)
# The targets of the Qt shell.
set(PELMORIX_SHELL_TARGETS shell sensorwindow calwindow pages)

# No library of the product links the simulator: only the program, the tests
# and the benchmarks do.
foreach(t ${PELMORIX_CORE_TARGETS} platform ${PELMORIX_SHELL_TARGETS})
  if(TARGET ${t})
    get_target_property(_libs ${t} LINK_LIBRARIES)
    if("sim" IN_LIST _libs OR "simframes" IN_LIST _libs)
      message(FATAL_ERROR "${t} links the simulated frames; only the program, tests and benchmarks may")
    endif()
  endif()
endforeach()

# The include rules, over the source tree (cmake/CheckLayers.cmake).
set(_core_sources "")
foreach(t ${PELMORIX_CORE_TARGETS})
  string(APPEND _core_sources "$<TARGET_PROPERTY:${t},SOURCE_DIR>\n$<JOIN:$<TARGET_PROPERTY:${t},SOURCES>,|>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/core-sources.txt CONTENT "${_core_sources}")
add_test(NAME layering_check
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DCORE_SOURCES=${CMAKE_BINARY_DIR}/core-sources.txt
                 -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake)
