# Writes the bash completion script that PROGRAM prints for --bash-completion into OUTPUT.
# Usage: cmake -DPROGRAM=... -DOUTPUT=... -P Completion.cmake
execute_process(COMMAND ${PROGRAM} --bash-completion OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE _why RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --bash-completion failed (${_rc}): ${_why}")
endif()
