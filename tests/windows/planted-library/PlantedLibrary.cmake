# Plants a marking library under the names the wizards load beside copies of them
# and runs each from there (its folder as the current directory too) until its first
# page shows, then cancels it. Fails when a planted copy was loaded, or when the probe
# that loads "rapi.dll" by its bare name did not load the planted one.
# The driver stays where it was built: it imports psapi, which it would take from the
# planted folder.
# Usage: cmake -DRUN=<emulator> -DVUQ=<vuq.exe> -DLEGACY=<vuq-legacy.exe> -DDRIVER=<driver>
#        -DPLANTED=<planted.dll> -DPROBE=<probe.exe> -DWORK_DIR=<folder> -P PlantedLibrary.cmake
set(NAMES rapi.dll WinUsb.dll RICHED20.DLL psapi.dll)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(NAME ${NAMES})
  file(COPY_FILE "${PLANTED}" "${WORK_DIR}/${NAME}")
endforeach()
foreach(PROGRAM VUQ LEGACY PROBE)
  get_filename_component(FILE_NAME "${${PROGRAM}}" NAME)
  file(COPY_FILE "${${PROGRAM}}" "${WORK_DIR}/${FILE_NAME}")
  set(${PROGRAM}_COPY "${WORK_DIR}/${FILE_NAME}")
endforeach()

set(FAULTS)
# The mark is there when a load by name takes the planted library.
execute_process(COMMAND ${RUN} "${PROBE_COPY}" rapi.dll WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0 OR NOT EXISTS "${WORK_DIR}/rapi.dll.loaded")
  list(APPEND FAULTS "the probe's load of rapi.dll by name left no mark (${RESULT}): the test cannot see a load")
endif()
file(GLOB MARKS "${WORK_DIR}/*.loaded")
if(MARKS)
  file(REMOVE ${MARKS})
endif()

# A wizard from the planted folder: its first page PAGE, then Cancel (button CANCEL)
# and Yes in the box BOX; no planted library leaves its mark.
function(run_wizard PROGRAM MODE PAGE CANCEL BOX)
  execute_process(
    COMMAND ${RUN} "${PROGRAM}"
    COMMAND sh -c "\"$0\" \"$1\" $2 wait $3 60000 >/dev/null && \"$0\" \"$1\" $2 press $3 $4 && \"$0\" \"$1\" $2 press \"box:$5\" 6 && \"$0\" \"$1\" $2 gone 30000"
            ${RUN} "${DRIVER}" "${MODE}" ${PAGE} ${CANCEL} "${BOX}"
    WORKING_DIRECTORY "${WORK_DIR}"
    TIMEOUT 120
    RESULTS_VARIABLE RESULTS
    OUTPUT_VARIABLE OUTPUT
    ERROR_VARIABLE OUTPUT)
  if(NOT RESULTS STREQUAL "0;0")
    list(APPEND FAULTS "${PROGRAM} started beside the planted libraries and cancelled ended with ${RESULTS}: ${OUTPUT}")
  endif()
  file(GLOB MARKS RELATIVE "${WORK_DIR}" "${WORK_DIR}/*.loaded")
  if(MARKS)
    list(APPEND FAULTS "${PROGRAM} loaded the planted ${MARKS}")
    foreach(MARK ${MARKS})
      file(REMOVE "${WORK_DIR}/${MARK}")
    endforeach()
  endif()
  set(FAULTS "${FAULTS}" PARENT_SCOPE)
endfunction()

run_wizard("${VUQ_COPY}" "" welcome 2 Palomux)
run_wizard("${LEGACY_COPY}" --legacy first 1002 "- CANCEL UPDATE -")

if(FAULTS)
  list(JOIN FAULTS "\n  " FAULTS)
  message(FATAL_ERROR "${FAULTS}")
endif()
message(STATUS "no planted library (${NAMES}) was loaded by vuq.exe or vuq-legacy.exe; a load by name takes it")
