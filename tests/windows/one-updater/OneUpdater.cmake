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
include(${CMAKE_CURRENT_LIST_DIR}/../PrefixFolders.cmake)
prefix_folder(TEMP TEMP_DIR)
entries_now(FOLDERS_BEFORE "${TEMP_DIR}/vuq-simulate-*")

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
entries_added(FOLDERS_NEW "${TEMP_DIR}/vuq-simulate-*" "${FOLDERS_BEFORE}")
if(FOLDERS_NEW)
  list(APPEND FAULTS "private folders left in TEMP: ${FOLDERS_NEW}")
  file(REMOVE_RECURSE ${FOLDERS_NEW})
endif()
if(FAULTS)
  list(JOIN FAULTS "\n  " FAULTS)
  message(FATAL_ERROR "${FAULTS}")
endif()
