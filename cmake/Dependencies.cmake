# Test and tool dependencies from Debian's packages. The cross build compiles GoogleTest from
# its Debian sources and uses the header-only CLI11, nlohmann-json, utfcpp and fmt from /usr/include.
if(WIN32)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# Header-only CLI11, nlohmann-json, utfcpp (and fmt for the cross build). The cross compiler must
# not search /usr/include as a whole (glibc headers), so it sees just these directories through
# links of their own.
add_library(kalvera_headeronly INTERFACE)
if(WIN32)
  set(_only ${CMAKE_BINARY_DIR}/headeronly)
  file(MAKE_DIRECTORY ${_only})
  foreach(_dir CLI nlohmann utf8cpp fmt)
    if(EXISTS /usr/include/${_dir} AND NOT EXISTS ${_only}/${_dir})
      file(CREATE_LINK /usr/include/${_dir} ${_only}/${_dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(kalvera_headeronly SYSTEM INTERFACE ${_only})
endif()

# fmt for the kernel stand-in and the tools (never the driver): Debian's shared library natively,
# header-only in the cross build, which has no MinGW build of it.
add_library(kalvera_fmt INTERFACE)
if(WIN32)
  target_compile_definitions(kalvera_fmt INTERFACE FMT_HEADER_ONLY)
  target_link_libraries(kalvera_fmt INTERFACE kalvera_headeronly)
else()
  find_package(fmt REQUIRED)
  target_link_libraries(kalvera_fmt INTERFACE fmt::fmt)
endif()
