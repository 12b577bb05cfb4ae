# Packs a generated image with a distinctive version text, its agent and a wizard into
# UPDATE.exe with the Linux vuqctl, runs UPDATE.exe --simulate under Wine while the
# driver presses the default button of every page to the last, and checks what is
# left: both end with 0 (the update ends with the wizard's exit code), and the
# prefix's TEMP holds exactly what it held before (the update's folder and the
# wizard's private folder in it are gone).
# Where the wizard writes its run log (VUQ\logs under the local application data
# folder), the log's lines with the SHA-256 of each part the virtual handset flashed
# are compared with the parts vuqctl extract gives, and its result must be 1.
# Usage: cmake -DRUN=<emulator> -DLINUX_VUQCTL=<vuqctl> -DWIZARD=<vuq.exe|vuq-legacy.exe>
#              -DDRIVER=<driver> -DSAMPLE=<vuq_sample_image.exe> -DDIALECT=current|legacy
#              -DWORK_DIR=<folder> -P PackedUpdate.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../PrefixFolders.cmake)

function(run_vuqctl OUT_VAR)
  execute_process(COMMAND ${LINUX_VUQCTL} ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
    OUTPUT_VARIABLE OUT ERROR_VARIABLE ERR RESULT_VARIABLE EXIT)
  if(NOT EXIT EQUAL 0)
    message(FATAL_ERROR "vuqctl ${ARGN}: exit ${EXIT}\n${OUT}${ERR}")
  endif()
  set(${OUT_VAR} "${OUT}" PARENT_SCOPE)
endfunction()

set(LEGACY)
set(DRIVER_MODE)
if(DIALECT STREQUAL "legacy")
  set(LEGACY --legacy)
  set(DRIVER_MODE --legacy)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Characters of NSIS's own syntax among them: the update must carry them as text.
set(VERSION_TEXT "Packed E2E ${DIALECT} 2.0 $0 $\{NSISDIR} ;#")
execute_process(COMMAND ${RUN} ${SAMPLE} image.dat --os-blocks 3 --version "${VERSION_TEXT}"
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE RESULT)
if(NOT RESULT EQUAL 0)
  message(FATAL_ERROR "vuq_sample_image: exit ${RESULT}")
endif()
file(WRITE ${WORK_DIR}/agent.exe "The packed update's agent: the simulated run copies it.\n")

# The version text as the chosen updater reads it.
if(LEGACY)
  run_vuqctl(INFO info --legacy --json image.dat)
else()
  run_vuqctl(INFO info --json image.dat)
endif()
string(JSON READ_VERSION GET "${INFO}" version)
if(NOT READ_VERSION STREQUAL VERSION_TEXT)
  message(FATAL_ERROR "the image's version text is '${READ_VERSION}', not '${VERSION_TEXT}'")
endif()

run_vuqctl(PACKED pack ${LEGACY} --image image.dat --agent agent.exe --wizard ${WIZARD} --out UPDATE.exe)
message(STATUS "${PACKED}")

# The SHA-256 of every part of the image, as vuqctl extract writes it.
foreach(PART RANGE 15 22)
  execute_process(COMMAND ${LINUX_VUQCTL} extract --part ${PART} image.dat part${PART}.bin
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE RESULT OUTPUT_QUIET ERROR_QUIET)
  file(SIZE ${WORK_DIR}/part${PART}.bin PART_SIZE)
  if(RESULT EQUAL 0 AND PART_SIZE GREATER 0)
    file(SHA256 ${WORK_DIR}/part${PART}.bin HASH)
    set(HASH_${PART} ${HASH})
  endif()
endforeach()

prefix_folder(TEMP TEMP_DIR)
prefix_folder(LOCALAPPDATA LOCAL_DIR)
set(LOG_DIR "${LOCAL_DIR}/VUQ/logs")
entries_now(TEMP_BEFORE "${TEMP_DIR}/*")
entries_now(LOGS_BEFORE "${LOG_DIR}/*")

execute_process(
  COMMAND ${RUN} ${WORK_DIR}/UPDATE.exe --simulate --time-scale 20
  COMMAND ${RUN} ${DRIVER} ${DRIVER_MODE} walk 120000
  TIMEOUT 180
  RESULTS_VARIABLE RESULTS
  OUTPUT_VARIABLE OUTPUT
  ERROR_VARIABLE OUTPUT)
message(STATUS "${OUTPUT}")

set(FAULTS)
if(NOT RESULTS STREQUAL "0;0")
  list(APPEND FAULTS "UPDATE.exe and the driver ended with ${RESULTS}")
endif()
string(FIND "${OUTPUT}" "walk: files in the private folder during the run yes, the folder after the last page gone" AT)
if(AT EQUAL -1)
  list(APPEND FAULTS "the driver did not see the update's files in the wizard's private folder, or the folder stayed")
endif()
# The run took this update's image and agent, not samples of its own.
file(SIZE ${WORK_DIR}/image.dat IMAGE_SIZE)
file(SIZE ${WORK_DIR}/agent.exe AGENT_SIZE)
set(SIZES "walk: in the private folder: temp.dat ${IMAGE_SIZE} bytes, Tessik_Console.exe ${AGENT_SIZE} bytes")
string(FIND "${OUTPUT}" "${SIZES}" AT)
if(AT EQUAL -1)
  list(APPEND FAULTS "the wizard's private folder did not hold the packed image and agent (\"${SIZES}\")")
endif()
entries_added(TEMP_NEW "${TEMP_DIR}/*" "${TEMP_BEFORE}")
if(TEMP_NEW)
  list(APPEND FAULTS "TEMP holds more than before the update: ${TEMP_NEW}")
endif()

# The run's log: the virtual handset's line for each part it flashed gives the part
# and its SHA-256, which must be that of the same part as vuqctl extract writes it
# (the legacy run sends its reserve region, part 15, with the version text
# unscrambled, so that one differs and is left out); the operating system is among
# them, and the last line gives result 1.
entries_added(LOGS_NEW "${LOG_DIR}/*" "${LOGS_BEFORE}")
if(NOT LOGS_NEW)
  list(APPEND FAULTS "the update left no run log in ${LOG_DIR}")
else()
  list(GET LOGS_NEW -1 LOG)
  # Read as one text: a trace line with an unbalanced "[" would merge list elements.
  file(READ "${LOG}" LOG_TEXT)
  string(REGEX MATCHALL "virtual handset: part-sha256 [^\n]*part=[0-9]+ [^\n]*sha256=[0-9a-f]+" PART_LINES
         "${LOG_TEXT}")
  set(OS_SEEN FALSE)
  set(FLASHED 0)
  foreach(LINE IN LISTS PART_LINES)
    string(REGEX MATCH "part=([0-9]+) .*sha256=([0-9a-f]+)" MATCHED "${LINE}")
    set(PART ${CMAKE_MATCH_1})
    set(HASH ${CMAKE_MATCH_2})
    math(EXPR FLASHED "${FLASHED} + 1")
    if(PART EQUAL 16 AND HASH STREQUAL "${HASH_16}")
      set(OS_SEEN TRUE)
    endif()
    if(NOT (LEGACY AND PART EQUAL 15) AND NOT HASH STREQUAL "${HASH_${PART}}")
      list(APPEND FAULTS "the handset flashed part ${PART} as ${HASH}, the image's is '${HASH_${PART}}' (${LOG})")
    endif()
  endforeach()
  if(NOT OS_SEEN)
    list(APPEND FAULTS "the log ${LOG} has no SHA-256 of the operating system flashed (${HASH_16}), ${FLASHED} parts")
  endif()
  if(NOT LOG_TEXT MATCHES "\\*\\* run result: 1 \\([^\n]*\n?$")
    list(APPEND FAULTS "the log ${LOG} does not end with result 1")
  endif()
endif()

if(FAULTS)
  string(JOIN "\n" TEXT ${FAULTS})
  message(FATAL_ERROR "${TEXT}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "UPDATE.exe ran its image to the last page; TEMP holds what it held before")
