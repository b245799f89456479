# Run by CPack after it staged the package's files: compresses the man pages and the changelog
# with gzip -9n (no name, no time, so that the same files give the same package).
file(GLOB_RECURSE _staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER _staged INCLUDE REGEX "/share/man/man[0-9]/[^/]+\\.[0-9]$|/share/doc/kalvera-gateway/changelog$")
if(NOT _staged)
  message(FATAL_ERROR "no man page or changelog staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(_file IN LISTS _staged)
  execute_process(COMMAND gzip -9nf ${_file} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip ${_file} failed: ${_rc}")
  endif()
endforeach()
