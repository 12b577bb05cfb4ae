# Runs a wizard program with --simulate and, at the same time, the driver that
# presses the default button of every page until the last. Both must end with 0.
# Usage: cmake -DRUN=<emulator> -DVUQ=<program> -DDRIVER=<driver> -DSAMPLE=<vuq_sample_image>
#        [-DDRIVER_MODE=--legacy] -P WalkWizard.cmake
# The driver gives up after 120 s; a program left waiting on a page is ended at
# 180 s, so a failed walk leaves no program behind to disturb the next run.
#
# Before the walk the prefix's TEMP gets an update of its own, as on a PC prepared
# for a real update: a "temp.dat" (an image other than the built-in sample) and an
# agent. The simulated run works on copies in a private folder; afterwards both
# files are byte for byte as they were, and no private folder is left. The run leaves
# one new log in the prefix's "%LOCALAPPDATA%\VUQ\logs" whose header gives the
# SHA-256 of that image and whose last line gives result 1.

include(${CMAKE_CURRENT_LIST_DIR}/../PrefixFolders.cmake)

# The prefix's TEMP, as this machine and as Windows name it.
prefix_folder(TEMP TEMP_DIR WIN_TEMP)
set(IMAGE "${TEMP_DIR}/temp.dat")
set(AGENT "${TEMP_DIR}/Tessik_Console.exe")
execute_process(COMMAND ${RUN} ${SAMPLE} "${WIN_TEMP}\\temp.dat" --os-blocks 3 RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0 OR NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "no image could be placed in ${TEMP_DIR}")
endif()
file(WRITE "${AGENT}" "The walk's own agent: the simulated run copies it and never changes it.\n")
file(SHA256 "${IMAGE}" IMAGE_BEFORE)
file(SHA256 "${AGENT}" AGENT_BEFORE)
entries_now(FOLDERS_BEFORE "${TEMP_DIR}/vuq-simulate-*")

# The prefix's logs folder, as this machine names it.
prefix_folder(LOCALAPPDATA APPDATA_DIR)
if(DRIVER_MODE STREQUAL "--legacy")
  set(LOG_PROGRAM vuq-legacy)
else()
  set(LOG_PROGRAM vuq)
endif()
entries_now(LOGS_BEFORE "${APPDATA_DIR}/VUQ/logs/*-${LOG_PROGRAM}.log")

execute_process(
  COMMAND ${RUN} ${VUQ} --simulate --time-scale 20
  COMMAND ${RUN} ${DRIVER} ${DRIVER_MODE} walk 120000
  TIMEOUT 180
  RESULTS_VARIABLE RESULTS
  OUTPUT_VARIABLE OUTPUT
  ERROR_VARIABLE OUTPUT)
message(STATUS "${OUTPUT}")

set(FAULTS)
if(NOT RESULTS STREQUAL "0;0")
  list(APPEND FAULTS "${VUQ} and the driver ended with ${RESULTS}")
endif()
foreach(FILE IMAGE AGENT)
  if(NOT EXISTS "${${FILE}}")
    list(APPEND FAULTS "${${FILE}} is gone")
  else()
    file(SHA256 "${${FILE}}" AFTER)
    if(NOT AFTER STREQUAL ${FILE}_BEFORE)
      list(APPEND FAULTS "${${FILE}} changed")
    endif()
  endif()
endforeach()
entries_added(FOLDERS_NEW "${TEMP_DIR}/vuq-simulate-*" "${FOLDERS_BEFORE}")
if(FOLDERS_NEW)
  list(APPEND FAULTS "private folders left in TEMP: ${FOLDERS_NEW}")
endif()

entries_added(LOGS_NEW "${APPDATA_DIR}/VUQ/logs/*-${LOG_PROGRAM}.log" "${LOGS_BEFORE}")
list(LENGTH LOGS_NEW LOG_COUNT)
if(NOT LOG_COUNT EQUAL 1)
  list(APPEND FAULTS "the run left ${LOG_COUNT} new logs in ${APPDATA_DIR}/VUQ/logs, not one")
else()
  # Read as one text: a trace line with an unbalanced "[" would merge list elements.
  file(READ "${LOGS_NEW}" LOG_TEXT)
  string(FIND "${LOG_TEXT}" "\nimage sha256: ${IMAGE_BEFORE}\n" AT_DIGEST)
  if(AT_DIGEST EQUAL -1)
    list(APPEND FAULTS "the log ${LOGS_NEW} does not give the image's SHA-256 ${IMAGE_BEFORE}")
  endif()
  if(NOT LOG_TEXT MATCHES " ms T[0-9]+ +\\*\\* run result: 1 \\([^\n]*\n?$")
    list(APPEND FAULTS "the log ${LOGS_NEW} does not end with result 1")
  endif()
endif()

file(REMOVE "${IMAGE}" "${AGENT}")
if(FAULTS)
  message(FATAL_ERROR "${FAULTS}")
endif()
message(STATUS "temp.dat and the agent in TEMP are as they were; no private folder is left; the log gives the image and result 1")
