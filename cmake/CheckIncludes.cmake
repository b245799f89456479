# The driver's folders form a one-way chain, each including only itself and the folders below
# it: boundary <- config <- events <- protocol <- exports. Below them all lie the platform
# layer and the host's interfaces (platform/, kernel/, wizard/). Driver headers are included by
# folder ("protocol/BusFrame.h"); the host's stand-ins and the tools never include them.
#
#   cmake [-DROOT=<source tree>] -P cmake/CheckIncludes.cmake
#
# Prints every include against these rules and fails when there is one.
cmake_minimum_required(VERSION 3.21)
if(NOT ROOT)
  get_filename_component(ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()
set(_chain boundary config events protocol exports)
set(_beneath platform kernel wizard)
set(_faults "")

# The quoted includes of a file, one list entry each.
function(quoted_includes file out)
  file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(_names "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _name "${_line}")
    list(APPEND _names "${_name}")
  endforeach()
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

function(fault file text)
  file(RELATIVE_PATH _rel ${ROOT} ${file})
  set(_faults "${_faults}  ${_rel}: ${text}\n" PARENT_SCOPE)
endfunction()

# Each driver folder: its own folder, those below it in the chain, and what lies beneath all.
set(_below "")
foreach(_folder IN LISTS _chain)
  list(APPEND _below ${_folder})
  set(_allowed ${_below} ${_beneath})
  string(REPLACE ";" ", " _allowed_text "${_allowed}")
  file(GLOB _files ${ROOT}/src/driver/${_folder}/*.h ${ROOT}/src/driver/${_folder}/*.cpp
       ${ROOT}/src/driver/${_folder}/*.in)
  foreach(_file IN LISTS _files)
    quoted_includes(${_file} _names)
    foreach(_name IN LISTS _names)
      if(NOT _name MATCHES "/")
        fault(${_file} "includes \"${_name}\" without its folder")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" _top "${_name}")
      if(NOT _top IN_LIST _allowed)
        fault(${_file} "includes \"${_name}\": ${_folder} may include only ${_allowed_text}")
      endif()
    endforeach()
  endforeach()
endforeach()

# The layers beneath the driver, the host's stand-ins and the tools: no driver header.
file(GLOB_RECURSE _outside
     ${ROOT}/src/platform/*.h ${ROOT}/src/platform/*.cpp ${ROOT}/src/kernel/*.h ${ROOT}/src/wizard/*.h
     ${ROOT}/host/*.h ${ROOT}/host/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
foreach(_file IN LISTS _outside)
  quoted_includes(${_file} _names)
  foreach(_name IN LISTS _names)
    string(REGEX REPLACE "/.*" "" _top "${_name}")
    if(_top STREQUAL "driver" OR (_top IN_LIST _chain AND EXISTS ${ROOT}/src/driver/${_name}))
      fault(${_file} "includes the driver's \"${_name}\": only the driver's exports and interfaces are for use outside it")
    endif()
  endforeach()
endforeach()

if(_faults)
  string(REPLACE ";" " <- " _chain_text "${_chain}")
  message(FATAL_ERROR "Includes against the driver's chain (${_chain_text}):\n${_faults}")
endif()
