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

# The prefix's TEMP, as Windows and as this machine name it.
execute_process(COMMAND ${RUN} cmd /c echo %TEMP% OUTPUT_VARIABLE WIN_TEMP RESULT_VARIABLE RESULT)
string(STRIP "${WIN_TEMP}" WIN_TEMP)
if(NOT RESULT EQUAL 0 OR WIN_TEMP STREQUAL "" OR WIN_TEMP MATCHES "%")
  message(FATAL_ERROR "the prefix's TEMP could not be read: ${RESULT} '${WIN_TEMP}'")
endif()
execute_process(COMMAND ${RUN} winepath -u "${WIN_TEMP}" OUTPUT_VARIABLE TEMP_DIR RESULT_VARIABLE RESULT)
string(STRIP "${TEMP_DIR}" TEMP_DIR)
if(NOT RESULT EQUAL 0 OR NOT IS_DIRECTORY "${TEMP_DIR}")
  message(FATAL_ERROR "the prefix's TEMP ${WIN_TEMP} has no folder here: '${TEMP_DIR}'")
endif()

set(IMAGE "${TEMP_DIR}/temp.dat")
set(AGENT "${TEMP_DIR}/Tessik_Console.exe")
execute_process(COMMAND ${RUN} ${SAMPLE} "${WIN_TEMP}\\temp.dat" --os-blocks 3 RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0 OR NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR "no image could be placed in ${TEMP_DIR}")
endif()
file(WRITE "${AGENT}" "The walk's own agent: the simulated run copies it and never changes it.\n")
file(SHA256 "${IMAGE}" IMAGE_BEFORE)
file(SHA256 "${AGENT}" AGENT_BEFORE)
file(GLOB FOLDERS_BEFORE LIST_DIRECTORIES true "${TEMP_DIR}/vuq-simulate-*")

# The prefix's logs folder, as this machine names it.
execute_process(COMMAND ${RUN} cmd /c echo %LOCALAPPDATA% OUTPUT_VARIABLE WIN_APPDATA RESULT_VARIABLE RESULT)
string(STRIP "${WIN_APPDATA}" WIN_APPDATA)
if(NOT RESULT EQUAL 0 OR WIN_APPDATA STREQUAL "" OR WIN_APPDATA MATCHES "%")
  message(FATAL_ERROR "the prefix's LOCALAPPDATA could not be read: ${RESULT} '${WIN_APPDATA}'")
endif()
execute_process(COMMAND ${RUN} winepath -u "${WIN_APPDATA}" OUTPUT_VARIABLE APPDATA_DIR)
string(STRIP "${APPDATA_DIR}" APPDATA_DIR)
if(DRIVER_MODE STREQUAL "--legacy")
  set(LOG_PROGRAM vuq-legacy)
else()
  set(LOG_PROGRAM vuq)
endif()
file(GLOB LOGS_BEFORE "${APPDATA_DIR}/VUQ/logs/*-${LOG_PROGRAM}.log")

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
file(GLOB FOLDERS_AFTER LIST_DIRECTORIES true "${TEMP_DIR}/vuq-simulate-*")
if(FOLDERS_AFTER)
  list(REMOVE_ITEM FOLDERS_AFTER ${FOLDERS_BEFORE})
endif()
if(FOLDERS_AFTER)
  list(APPEND FAULTS "private folders left in TEMP: ${FOLDERS_AFTER}")
endif()

file(GLOB LOGS_AFTER "${APPDATA_DIR}/VUQ/logs/*-${LOG_PROGRAM}.log")
if(LOGS_AFTER AND LOGS_BEFORE)
  list(REMOVE_ITEM LOGS_AFTER ${LOGS_BEFORE})
endif()
list(LENGTH LOGS_AFTER LOG_COUNT)
if(NOT LOG_COUNT EQUAL 1)
  list(APPEND FAULTS "the run left ${LOG_COUNT} new logs in ${APPDATA_DIR}/VUQ/logs, not one")
else()
  file(STRINGS "${LOGS_AFTER}" LOG_LINES)
  list(FIND LOG_LINES "image sha256: ${IMAGE_BEFORE}" AT_DIGEST)
  if(AT_DIGEST EQUAL -1)
    list(APPEND FAULTS "the log ${LOGS_AFTER} does not give the image's SHA-256 ${IMAGE_BEFORE}")
  endif()
  list(GET LOG_LINES -1 LAST_LINE)
  if(NOT LAST_LINE MATCHES " ms T[0-9]+ +\\*\\* run result: 1 \\(")
    list(APPEND FAULTS "the log's last line is not result 1: ${LAST_LINE}")
  endif()
endif()

file(REMOVE "${IMAGE}" "${AGENT}")
if(FAULTS)
  message(FATAL_ERROR "${FAULTS}")
endif()
message(STATUS "temp.dat and the agent in TEMP are as they were; no private folder is left; the log gives the image and result 1")
