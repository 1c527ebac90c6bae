# The engines of the build, from the one list Application/engine/Engines.def:
#   PELMORIX_ENGINES         their folders (a h b ...), in the list's order
#   PELMORIX_ENGINE_TARGETS  their libraries (engine_a engine_h ...)
#   PELMORIX_ENGINE_SERIES   the series they run (R7A2 R7C1 ...), in order
# and, in the generated folder, EngineHeaders.h, which includes each engine's
# entry header engine/<folder>/Engine<FOLDER>.h for the host, and
# EngineSeriesNames.def, one SERIES(name) line per series, for the simulator.
set(_engine_list ${PROJECT_SOURCE_DIR}/Application/engine/Engines.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_engine_list})
file(STRINGS ${_engine_list} _engine_lines REGEX "^ENGINE\\(")
set(PELMORIX_ENGINES "")
set(PELMORIX_ENGINE_TARGETS "")
set(PELMORIX_ENGINE_SERIES "")
set(_engine_includes "")
set(_series_lines "")
foreach(_line IN LISTS _engine_lines)
  if(NOT _line MATCHES "^ENGINE\\(([a-z]+),[^,]+,[^,]+,[^,]+,[^,]+, *(true|false),([A-Z0-9, ]+)\\)")
    message(FATAL_ERROR "Application/engine/Engines.def: cannot read \"${_line}\"")
  endif()
  set(_folder ${CMAKE_MATCH_1})
  string(REGEX REPLACE "[ ,]+" ";" _series "${CMAKE_MATCH_3}")
  foreach(_s IN LISTS _series)
    if(NOT _s STREQUAL "")
      list(APPEND PELMORIX_ENGINE_SERIES ${_s})
      string(APPEND _series_lines "SERIES(${_s})\n")
    endif()
  endforeach()
  if(_folder IN_LIST PELMORIX_ENGINES)
    message(FATAL_ERROR "Application/engine/Engines.def: engine ${_folder} is listed twice")
  endif()
  string(TOUPPER ${_folder} _upper)
  list(APPEND PELMORIX_ENGINES ${_folder})
  list(APPEND PELMORIX_ENGINE_TARGETS engine_${_folder})
  string(APPEND _engine_includes "#include \"engine/${_folder}/Engine${_upper}.h\"\n")
endforeach()
file(CONFIGURE OUTPUT ${PELMORIX_GENERATED_DIR}/EngineHeaders.h
     CONTENT "// Made by cmake/Engines.cmake from Application/engine/Engines.def.\n#pragma once\n${_engine_includes}")
file(CONFIGURE OUTPUT ${PELMORIX_GENERATED_DIR}/EngineSeriesNames.def
     CONTENT "// Made by cmake/Engines.cmake from Application/engine/Engines.def.\n${_series_lines}")
