# The include check against small trees: a tree that keeps the chain passes; each include
# against it fails the check with a line naming the file.
#
#   cmake -DCHECK=cmake/CheckIncludes.cmake -DWORK=<scratch directory> -P include_chain_test.cmake
cmake_minimum_required(VERSION 3.21)

# A tree that keeps every rule: includes down the chain and beneath it, by folder.
set(_base
    "src/driver/boundary/Guarded.h|#include \"kernel/unknown.h\""
    "src/driver/config/ConstDef.h|#include \"boundary/Guarded.h\"\n#include \"platform/callconv.h\""
    "src/driver/config/Document.h|#include \"config/ConstDef.h\"\n#include \"wizard/wizard.h\""
    "src/driver/events/EventImp.h|#include \"config/ConstDef.h\""
    "src/driver/protocol/BusFrame.h|#include <cstdint>"
    "src/driver/protocol/MyEvent.cpp|#include \"events/EventImp.h\"\n#include \"protocol/BusFrame.h\""
    "src/driver/exports/ProcExport.cpp|#include \"protocol/BusFrame.h\"\n#include \"boundary/Guarded.h\""
    "src/platform/variant.h|#include \"widetext.h\""
    "host/kernel/Poll.cpp|#include \"kernel/kernel.h\"\n#include \"platform/variant.h\""
    "tools/bench/Settings.cpp|#include \"config/Settings.h\"")

# name | file added to the base tree | its text | what the check must print (empty: it passes)
set(_cases
    "kept chain|src/driver/events/Extra.cpp|#include \"events/EventImp.h\"|"
    "upward include|src/driver/config/Define.cpp|#include \"protocol/BusFrame.h\"|src/driver/config/Define.cpp: includes \"protocol/BusFrame.h\": config may include only boundary, config"
    "flat include|src/driver/events/EventBase.cpp|#include \"EventImp.h\"|src/driver/events/EventBase.cpp: includes \"EventImp.h\" without its folder"
    "parent path|src/driver/protocol/Reply.cpp|#include \"../events/EventImp.h\"|protocol may include only"
    "the bottom folder reaching up|src/driver/boundary/NeedObject.h|#include \"config/ConstDef.h\"|boundary may include only boundary, platform"
    "host through the source root|host/kernel/Trace.cpp|#include \"driver/protocol/BusFrame.h\"|host/kernel/Trace.cpp: includes the driver's \"driver/protocol/BusFrame.h\""
    "tool by the driver's folder|tools/bench/Frame.cpp|#include \"protocol/BusFrame.h\"|tools/bench/Frame.cpp: includes the driver's"
    "platform reaching up|src/platform/impl/posix/lock.cpp|#include \"config/ConstDef.h\"|src/platform/impl/posix/lock.cpp: includes the driver's")

set(_failed 0)
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _path)
  list(GET _parts 2 _text)
  list(LENGTH _parts _n)
  set(_expected "")
  if(_n GREATER 3)
    list(GET _parts 3 _expected)
  endif()

  set(_root ${WORK}/tree)
  file(REMOVE_RECURSE ${_root})
  foreach(_entry IN LISTS _base)
    string(FIND "${_entry}" "|" _bar)
    string(SUBSTRING "${_entry}" 0 ${_bar} _file)
    math(EXPR _from "${_bar} + 1")
    string(SUBSTRING "${_entry}" ${_from} -1 _content)
    file(WRITE ${_root}/${_file} "${_content}\n")
  endforeach()
  file(WRITE ${_root}/${_path} "${_text}\n")

  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${_root} -P ${CHECK} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _out)
  if(_expected STREQUAL "")
    if(NOT _rc EQUAL 0)
      message(SEND_ERROR "${_name}: the check failed a tree that keeps the chain:\n${_out}")
      set(_failed 1)
    endif()
  elseif(_rc EQUAL 0)
    message(SEND_ERROR "${_name}: the check passed ${_path} with ${_text}")
    set(_failed 1)
  else()
    string(FIND "${_out}" "${_expected}" _at)
    if(_at EQUAL -1)
      message(SEND_ERROR "${_name}: expected \"${_expected}\" in:\n${_out}")
      set(_failed 1)
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/tree)
if(_failed)
  message(FATAL_ERROR "the include check misjudged a tree")
endif()
