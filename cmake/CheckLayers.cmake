# The layering rules on the #include lines of the source tree, run by CTest:
#   cmake -DSOURCE_DIR=<tree> -DCORE_SOURCES=<file> -P CheckLayers.cmake
# - The core (every file of the core-only folders, and the sources of the core
#   targets with the headers they include) includes no Qt header, no
#   operating-system header and nothing of platform/, simframes/, sim/ or the
#   Qt shell's folders.
# - Outside tests/, bench/, sim/ itself and the program's simulated frames
#   (Application/simframes), nothing includes a sim/ header.
# - Every tests/**/*_test.cpp is listed in its folder's CMakeLists.txt.
# - The engine folders keep their order: kernel, stages, engines (below).
# CORE_SOURCES holds, per core target, a line with its source folder and a line
# with its sources (written at generation time from the targets themselves).
cmake_minimum_required(VERSION 3.25)

set(_app ${SOURCE_DIR}/Application)
set(_core_only_folders device drawing sensor engine strings config calibration pagelogic)
set(_shell_folders shell sensorwindow calwindow pages)

# Headers of the system and of Qt; <csignal>, <ctime> and the rest of the
# standard library are fine.
set(_system_headers
  "Q[A-Za-z0-9_]*" "Qt[A-Za-z0-9_]*/.*" "qt[a-z0-9_]*\\.h"
  "sys/.*" "linux/.*" "asm/.*" "netinet/.*" "arpa/.*" "net/.*"
  "unistd\\.h" "fcntl\\.h" "iconv\\.h" "signal\\.h" "pthread\\.h" "poll\\.h" "dirent\\.h"
  "dlfcn\\.h" "termios\\.h" "pwd\\.h" "grp\\.h" "semaphore\\.h" "spawn\\.h" "syslog\\.h"
  "mqueue\\.h" "sched\\.h" "libudev\\.h" "libusb.*" "dbus/.*" "elf\\.h" "link\\.h")
list(JOIN _system_headers "|" _system_alt)
list(JOIN _shell_folders "|" _shell_alt)
set(_forbidden_in_core "^[ \t]*#[ \t]*include[ \t]*(<(${_system_alt})>|\"(platform|simframes|sim|${_shell_alt})/[^\"]*\")")
set(_sim_include "^[ \t]*#[ \t]*include[ \t]*[<\"]sim/")

set(_violations "")

# Appends "file:line: text (why)" for each #include line of `file` matching `regex`.
function(check_file file regex why)
  file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include")
  file(STRINGS ${file} _all)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "${regex}")
      list(FIND _all "${_line}" _at)
      math(EXPR _at "${_at} + 1")
      file(RELATIVE_PATH _rel ${SOURCE_DIR} ${file})
      string(STRIP "${_line}" _text)
      list(APPEND _violations "${_rel}:${_at}: ${_text}  (${why})")
    endif()
  endforeach()
  set(_violations "${_violations}" PARENT_SCOPE)
endfunction()

# The core's files: the core-only folders whole, then the core targets'
# sources and every header of the tree they reach.
set(_core_files "")
foreach(_folder IN LISTS _core_only_folders)
  file(GLOB_RECURSE _found ${_app}/${_folder}/*.h ${_app}/${_folder}/*.hpp ${_app}/${_folder}/*.cpp)
  list(APPEND _core_files ${_found})
endforeach()

file(STRINGS ${CORE_SOURCES} _core_lines)
list(LENGTH _core_lines _n)
set(_pending "")
set(_i 0)
while(_i LESS _n)
  list(GET _core_lines ${_i} _dir)
  math(EXPR _j "${_i} + 1")
  if(_j LESS _n)
    list(GET _core_lines ${_j} _sources)
    string(REPLACE "|" ";" _sources "${_sources}")
    foreach(_s IN LISTS _sources)
      if(NOT IS_ABSOLUTE ${_s})
        set(_s ${_dir}/${_s})
      endif()
      if(EXISTS ${_s})
        list(APPEND _pending ${_s})
      endif()
    endforeach()
  endif()
  math(EXPR _i "${_i} + 2")
endwhile()

while(_pending)
  list(POP_FRONT _pending _f)
  if(_f IN_LIST _core_files)
    continue()
  endif()
  list(APPEND _core_files ${_f})
  get_filename_component(_here ${_f} DIRECTORY)
  file(STRINGS ${_f} _quoted REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _quoted)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _name "${_line}")
    foreach(_base ${_app} ${_here})
      if(EXISTS ${_base}/${_name})
        get_filename_component(_header ${_base}/${_name} ABSOLUTE)
        list(APPEND _pending ${_header})
        break()
      endif()
    endforeach()
  endforeach()
endwhile()
list(REMOVE_DUPLICATES _core_files)

foreach(_f IN LISTS _core_files)
  check_file(${_f} "${_forbidden_in_core}" "the core includes no Qt, system, platform, simulator or shell header")
endforeach()

# sim/ headers: only tests, benchmarks, the simulator itself and the program's simulated frames.
file(GLOB_RECURSE _app_files ${_app}/*.h ${_app}/*.hpp ${_app}/*.cpp)
foreach(_f IN LISTS _app_files)
  string(FIND "${_f}" "${_app}/simframes/" _at)
  if(_at EQUAL 0)
    continue()
  endif()
  check_file(${_f} "${_sim_include}" "sim/ is for tests, benchmarks and the simulated frames target only")
endforeach()

# Test sources are listed by name; one that no CMakeLists.txt names would
# silently not run.
file(GLOB_RECURSE _test_files ${SOURCE_DIR}/tests/*_test.cpp)
foreach(_f IN LISTS _test_files)
  get_filename_component(_dir ${_f} DIRECTORY)
  get_filename_component(_stem ${_f} NAME_WE)
  file(READ ${_dir}/CMakeLists.txt _cmake)
  string(REGEX MATCH "[ \t\n(]${_stem}(\\.cpp)?[ \t\n)]" _named "${_cmake}")
  if(NOT _named)
    file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
    list(APPEND _violations "${_rel}: not listed in its folder's CMakeLists.txt")
  endif()
endforeach()

# ---- The engine folders ------------------------------------------------------
# Application/engine: kernel/, stages/ and one folder per engine. The kernel
# includes nothing of the stages or of an engine folder; the stages include no
# engine folder; an engine folder includes no other engine's folder.
function(check_engine_layers)
  set(_engine ${_app}/engine)
  set(_include "^[ \t]*#[ \t]*include[ \t]*[<\"]engine/")
  file(GLOB _entries RELATIVE ${_engine} ${_engine}/*)
  set(_engines "")
  foreach(_e IN LISTS _entries)
    if(IS_DIRECTORY ${_engine}/${_e} AND NOT _e STREQUAL "kernel" AND NOT _e STREQUAL "stages")
      list(APPEND _engines ${_e})
    endif()
  endforeach()
  list(JOIN _engines "|" _all_engines)
  set(_rules "kernel|stages|${_all_engines}|the kernel includes nothing of the stages or an engine folder")
  list(APPEND _rules "stages|${_all_engines}|the stages include no engine folder")
  foreach(_e IN LISTS _engines)
    set(_others ${_engines})
    list(REMOVE_ITEM _others ${_e})
    if(_others)
      list(JOIN _others "|" _other_engines)
      list(APPEND _rules "${_e}|${_other_engines}|an engine folder includes no other engine's folder")
    endif()
  endforeach()
  foreach(_rule IN LISTS _rules)
    string(REPLACE "|" ";" _parts "${_rule}")
    list(POP_FRONT _parts _folder)
    list(POP_BACK _parts _why)
    list(JOIN _parts "|" _forbidden)
    if(_forbidden STREQUAL "")
      continue()
    endif()
    file(GLOB_RECURSE _files ${_engine}/${_folder}/*.h ${_engine}/${_folder}/*.inl ${_engine}/${_folder}/*.cpp)
    foreach(_f IN LISTS _files)
      check_file(${_f} "${_include}(${_forbidden})/" "${_why}")
    endforeach()
  endforeach()
  set(_violations "${_violations}" PARENT_SCOPE)
endfunction()
check_engine_layers()

list(LENGTH _core_files _checked)
if(_violations)
  foreach(_v IN LISTS _violations)
    message(NOTICE "${_v}")
  endforeach()
  list(LENGTH _violations _count)
  message(FATAL_ERROR "${_count} layering fault(s)")
endif()
message(STATUS "Layering: ${_checked} core files and the program's folders include only what they may")
