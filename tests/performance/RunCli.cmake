# Runs quorvane-cli with ARGS (a ;-list) and checks its exit code (EXPECT_RC) and that its output
# matches EXPECT_OUTPUT (a regular expression). NEEDS: files that must exist, else the test is skipped.
foreach(path ${NEEDS})
  if(NOT EXISTS "${path}")
    # CTest reads this line as a skip (SKIP_REGULAR_EXPRESSION): this CMake cannot set an exit code.
    message("skipped: ${path} is not here")
    return()
  endif()
endforeach()
execute_process(COMMAND ${CLI} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("exit ${rc}\n${out}${err}")
if(NOT rc STREQUAL "${EXPECT_RC}")
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}")
endif()
if(NOT "${out}${err}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "output does not match: ${EXPECT_OUTPUT}")
endif()
if(EXPECT_FILE)
  file(READ "${EXPECT_FILE}" head LIMIT 12 HEX)
  if(NOT head MATCHES "^52494646........57415645$")  # RIFF, its size, WAVE
    message(FATAL_ERROR "${EXPECT_FILE} is not a RIFF file")
  endif()
  file(REMOVE "${EXPECT_FILE}")
endif()
