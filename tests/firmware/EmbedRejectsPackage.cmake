# Runs the build-time package checker with one bad package in the first place
# and two good ones after it: it must stop with exit code 1, name the bad file
# and say why, and leave no generated source behind.
#   cmake -DTOOL=... -DOUTPUT=... -DBAD=... -DGOOD=... -DREASON=... [-DEMULATOR=wine] -P EmbedRejectsPackage.cmake
file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND ${EMULATOR} "${TOOL}" "${OUTPUT}" 0 "${BAD}" "${GOOD}" "${GOOD}"
  RESULT_VARIABLE result
  ERROR_VARIABLE errors
  OUTPUT_QUIET)
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "expected exit code 1, got '${result}'; stderr: ${errors}")
endif()
string(FIND "${errors}" "error: firmware package ${BAD} ${REASON}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "stderr does not name '${BAD}' with '${REASON}': ${errors}")
endif()
if(EXISTS "${OUTPUT}")
  message(FATAL_ERROR "a generated source was left behind: ${OUTPUT}")
endif()
