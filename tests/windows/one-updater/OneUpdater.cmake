# Runs FIRST with --simulate and, at the same time, SecondStart.sh, which starts each
# program of SECONDS while FIRST shows its page PAGE and checks that each ends at
# once, that the page comes to the front, and that FIRST goes on and ends when
# cancelled (CANCEL: the page's cancel button, BOX: the caption of the question).
# Usage: cmake -DRUN=<emulator> -DFIRST=<program> -DSECONDS=<program;...> -DDRIVER=<driver>
#        -DDRIVER_MODE=[--legacy] -DPAGE=<kind> -DCANCEL=<id> -DBOX=<caption>
#        -DSCRIPT=<SecondStart.sh> -P OneUpdater.cmake
# A first program left waiting on a page is ended at 180 s, so a failed run leaves no
# program behind to disturb the next.
execute_process(
  COMMAND ${RUN} ${FIRST} --simulate --time-scale 20
  COMMAND sh ${SCRIPT} ${RUN} ${DRIVER} "${DRIVER_MODE}" ${PAGE} ${CANCEL} "${BOX}" ${SECONDS}
  TIMEOUT 180
  RESULTS_VARIABLE RESULTS
  OUTPUT_VARIABLE OUTPUT
  ERROR_VARIABLE OUTPUT)
message(STATUS "${OUTPUT}")
if(NOT RESULTS STREQUAL "0;0")
  message(FATAL_ERROR "${FIRST} and the second starts ended with ${RESULTS}")
endif()
