# The test of the test programs' main: runs its probe program once per case (each run is one case)
# and checks the run's exit code and what it says. Cases "<gtest filter>|<exit code>|<regex>", the regex
# without a comma or a bar.
#   cmake -DPROGRAM=<probe> [-DRUNNER=<emulator>] -DCASES=<case>,<case>... -P ExpectRuns.cmake
string(REPLACE "," ";" cases "${CASES}")
set(failed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 1 code)
  list(GET parts 2 regex)
  execute_process(COMMAND ${RUNNER} ${PROGRAM} --gtest_filter=${filter}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result STREQUAL code OR NOT output MATCHES "${regex}")
    string(APPEND failed "${filter}: exit code ${result} (${code} expected), output:\n${output}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
