# Included by the Wine test scripts (`cmake -DRUN=<emulator> ... -P SCRIPT`): the
# prefix's folders as this machine names them, and what a run added to a folder.

# prefix_folder(VARIABLE UNIX_OUT [WIN_OUT]): the folder the prefix's environment
# variable VARIABLE names (TEMP, LOCALAPPDATA...), as this machine names it in
# UNIX_OUT and as Windows does in WIN_OUT. Stops the script when it cannot be read.
function(prefix_folder VARIABLE UNIX_OUT)
  execute_process(COMMAND ${RUN} cmd /c echo %${VARIABLE}% OUTPUT_VARIABLE WIN_PATH RESULT_VARIABLE RESULT)
  string(STRIP "${WIN_PATH}" WIN_PATH)
  if(NOT RESULT EQUAL 0 OR WIN_PATH STREQUAL "" OR WIN_PATH MATCHES "%")
    message(FATAL_ERROR "the prefix's ${VARIABLE} could not be read: ${RESULT} '${WIN_PATH}'")
  endif()
  execute_process(COMMAND ${RUN} winepath -u "${WIN_PATH}" OUTPUT_VARIABLE UNIX_PATH RESULT_VARIABLE RESULT)
  string(STRIP "${UNIX_PATH}" UNIX_PATH)
  if(NOT RESULT EQUAL 0 OR UNIX_PATH STREQUAL "" OR NOT IS_DIRECTORY "${UNIX_PATH}")
    message(FATAL_ERROR "the prefix's ${VARIABLE} ${WIN_PATH} has no folder here: '${UNIX_PATH}'")
  endif()
  set(${UNIX_OUT} "${UNIX_PATH}" PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} "${WIN_PATH}" PARENT_SCOPE)
  endif()
endfunction()

# entries_now(OUT_VAR PATTERN): the files and folders matching PATTERN.
function(entries_now OUT_VAR PATTERN)
  file(GLOB ENTRIES LIST_DIRECTORIES true "${PATTERN}")
  set(${OUT_VAR} "${ENTRIES}" PARENT_SCOPE)
endfunction()

# entries_added(OUT_VAR PATTERN BEFORE): the files and folders matching PATTERN now
# that are not in the list BEFORE (taken with entries_now).
function(entries_added OUT_VAR PATTERN BEFORE)
  file(GLOB ENTRIES LIST_DIRECTORIES true "${PATTERN}")
  if(ENTRIES AND BEFORE)
    list(REMOVE_ITEM ENTRIES ${BEFORE})
  endif()
  set(${OUT_VAR} "${ENTRIES}" PARENT_SCOPE)
endfunction()
