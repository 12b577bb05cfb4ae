# Runs FIRST with --simulate and, at the same time, SecondStart.sh, which starts each
# program of SECONDS while FIRST shows its page PAGE and checks that each ends at
# once, that the page comes to the front, and that FIRST goes on and ends when
# cancelled (CANCEL: the page's cancel button, BOX: the caption of the question).
# Usage: cmake -DRUN=<emulator> -DFIRST=<program> -DSECONDS=<program;...> -DDRIVER=<driver>
#        -DDRIVER_MODE=[--legacy] -DPAGE=<kind> -DCANCEL=<id> -DBOX=<caption>
#        -DSCRIPT=<SecondStart.sh> -P OneUpdater.cmake
# A first program left waiting on a page is ended at 180 s, so a failed run leaves no
# program behind to disturb the next.
# The prefix's TEMP, as Windows and as this machine name it: the simulated runs make
# their private folders there.
execute_process(COMMAND ${RUN} cmd /c echo %TEMP% OUTPUT_VARIABLE WIN_TEMP RESULT_VARIABLE RESULT)
string(STRIP "${WIN_TEMP}" WIN_TEMP)
execute_process(COMMAND ${RUN} winepath -u "${WIN_TEMP}" OUTPUT_VARIABLE TEMP_DIR RESULT_VARIABLE RESULT)
string(STRIP "${TEMP_DIR}" TEMP_DIR)
if(NOT RESULT EQUAL 0 OR NOT IS_DIRECTORY "${TEMP_DIR}")
  message(FATAL_ERROR "the prefix's TEMP ${WIN_TEMP} has no folder here: '${TEMP_DIR}'")
endif()
file(GLOB FOLDERS_BEFORE LIST_DIRECTORIES true "${TEMP_DIR}/vuq-simulate-*")

execute_process(
  COMMAND ${RUN} ${FIRST} --simulate --time-scale 20
  COMMAND sh ${SCRIPT} ${RUN} ${DRIVER} "${DRIVER_MODE}" ${PAGE} ${CANCEL} "${BOX}" ${SECONDS}
  TIMEOUT 180
  RESULTS_VARIABLE RESULTS
  OUTPUT_VARIABLE OUTPUT
  ERROR_VARIABLE OUTPUT)
message(STATUS "${OUTPUT}")
set(FAULTS)
if(NOT RESULTS STREQUAL "0;0")
  list(APPEND FAULTS "${FIRST} and the second starts ended with ${RESULTS}")
endif()
# A second start that ran instead of ending, or a first that did not end, leaves its
# private folder: it is reported and removed, so it does not disturb the walks.
file(GLOB FOLDERS_AFTER LIST_DIRECTORIES true "${TEMP_DIR}/vuq-simulate-*")
if(FOLDERS_AFTER AND FOLDERS_BEFORE)
  list(REMOVE_ITEM FOLDERS_AFTER ${FOLDERS_BEFORE})
endif()
if(FOLDERS_AFTER)
  list(APPEND FAULTS "private folders left in TEMP: ${FOLDERS_AFTER}")
  file(REMOVE_RECURSE ${FOLDERS_AFTER})
endif()
if(FAULTS)
  list(JOIN FAULTS "\n  " FAULTS)
  message(FATAL_ERROR "${FAULTS}")
endif()
