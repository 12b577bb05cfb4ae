# vuqctl.exe pack in the Wine prefix, which has no NSIS: exit 12 with a message that
# names makensis, no update written, for both updaters; an image the updater would
# refuse is refused first (exit 11). vuqctl's private folders in TEMP are gone.
# Usage: cmake -DRUN=<emulator> -DVUQCTL=<vuqctl.exe> -DSAMPLE=<vuq_sample_image.exe>
#              -DWORK_DIR=<folder> -P PackWithoutNsis.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../PrefixFolders.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${RUN} ${SAMPLE} sample.dat WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE EXIT)
if(NOT EXIT EQUAL 0)
  message(FATAL_ERROR "vuq_sample_image: exit ${EXIT}")
endif()
file(WRITE ${WORK_DIR}/agent.exe "the agent")
file(WRITE ${WORK_DIR}/vuq.exe "MZ the wizard")
file(WRITE ${WORK_DIR}/bad.dat "not an image")

prefix_folder(TEMP TEMP_DIR)
entries_now(FOLDERS_BEFORE "${TEMP_DIR}/vuqctl-*")

set(FAULTS)
foreach(CASE "current;sample.dat;12;makensis (NSIS 3) was not found"
             "legacy;sample.dat;12;vuqctl pack --legacy: makensis (NSIS 3) was not found"
             "current;bad.dat;11;the updater would refuse this image")
  list(GET CASE 0 DIALECT)
  list(GET CASE 1 IMAGE)
  list(GET CASE 2 EXPECTED_EXIT)
  list(GET CASE 3 EXPECTED_TEXT)
  set(LEGACY)
  if(DIALECT STREQUAL "legacy")
    set(LEGACY --legacy)
  endif()
  execute_process(COMMAND ${RUN} ${VUQCTL} pack ${LEGACY} --image ${IMAGE} --agent agent.exe --wizard vuq.exe
                          --out UPDATE.exe
                  WORKING_DIRECTORY ${WORK_DIR} OUTPUT_VARIABLE OUT ERROR_VARIABLE ERR RESULT_VARIABLE EXIT)
  if(NOT EXIT STREQUAL EXPECTED_EXIT)
    list(APPEND FAULTS "pack ${LEGACY} ${IMAGE}: exit ${EXIT}, expected ${EXPECTED_EXIT}: ${OUT}${ERR}")
  endif()
  string(FIND "${ERR}" "${EXPECTED_TEXT}" AT)
  if(AT EQUAL -1)
    list(APPEND FAULTS "pack ${LEGACY} ${IMAGE}: no \"${EXPECTED_TEXT}\" in: ${ERR}")
  endif()
  if(EXISTS ${WORK_DIR}/UPDATE.exe)
    list(APPEND FAULTS "pack ${LEGACY} ${IMAGE}: an update was written")
  endif()
endforeach()
entries_added(FOLDERS_NEW "${TEMP_DIR}/vuqctl-*" "${FOLDERS_BEFORE}")
if(FOLDERS_NEW)
  list(APPEND FAULTS "vuqctl's private folders left in TEMP: ${FOLDERS_NEW}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
if(FAULTS)
  string(JOIN "\n" TEXT ${FAULTS})
  message(FATAL_ERROR "${TEXT}")
endif()
message(STATUS "vuqctl.exe pack names the missing makensis and writes nothing")
