# Fails when a program imports a DLL that is not part of every Windows installation,
# such as a compiler runtime (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll).
# The programs named in SHIPPED (file names, comma-separated: those users get) are
# checked function by function against the kept list LIST (tools/windows-imports.txt):
# an import missing from it, or one the list gives a Windows newer than XP SP3, fails.
# The shipped programs import only the DLLs of SHIPPED_DLLS: an imported DLL is looked
# for in the program's own folder first unless Windows always takes it from its own,
# so any other one is loaded at run time by its full path
# (src/platform/win32/Win32Libraries.h).
# Every program's imports are printed, by DLL.
# Usage: cmake -DOBJDUMP=<objdump for the target> [-DLIST=<file> -DSHIPPED=a.exe,b.exe]
#              -P CheckImports.cmake PROGRAM...
cmake_minimum_required(VERSION 3.25)
set(SYSTEM_DLLS
  kernel32 user32 gdi32 advapi32 shell32 shlwapi comctl32 comdlg32 ole32 oleaut32 msvcrt ucrtbase
  ws2_32 setupapi ntdll psapi version rpcrt4 uxtheme winmm imm32 bcrypt crypt32 secur32 cfgmgr32 dbghelp)

# What the shipped programs may import: the known DLLs of Windows XP (the
# KnownDLLs key of the session manager), which every Windows since takes from its
# system folder whatever lies beside a program, with msvcrt, a dependent of those
# that the system takes from the same place; and comctl32, which the programs'
# version-6 manifest takes from the system's side-by-side store.
set(SHIPPED_DLLS kernel32 user32 gdi32 advapi32 shell32 comdlg32 ole32 oleaut32 version msvcrt comctl32)

include(${CMAKE_CURRENT_LIST_DIR}/ScriptPrograms.cmake)

# The kept list: "DLL FUNCTION OLDEST" lines, # starts a comment.
set(VERSIONS 2000 XP XPSP1 XPSP2 XPSP3 Vista 7 8 8.1 10 11)
list(FIND VERSIONS XPSP3 FLOOR)
if(DEFINED SHIPPED)
  string(REPLACE "," ";" SHIPPED "${SHIPPED}")
  file(STRINGS ${LIST} LIST_LINES)
  foreach(LINE ${LIST_LINES})
    if(LINE MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT LINE MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
      message(FATAL_ERROR "${LIST}: not \"DLL FUNCTION OLDEST\": ${LINE}")
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" ENTRY_DLL)
    set(ENTRY_VERSION "${CMAKE_MATCH_3}")
    if(ENTRY_VERSION STREQUAL "unverified")
      if(NOT ENTRY_DLL STREQUAL "msvcrt.dll")
        message(FATAL_ERROR "${LIST}: only the C runtime's entries may be unverified: ${LINE}")
      endif()
    elseif(NOT ENTRY_VERSION IN_LIST VERSIONS)
      message(FATAL_ERROR "${LIST}: unknown Windows version \"${ENTRY_VERSION}\" (one of ${VERSIONS} or unverified)")
    endif()
    set(KNOWN_${ENTRY_DLL}_${CMAKE_MATCH_2} ${ENTRY_VERSION})
  endforeach()
endif()

set(FAILED)
foreach(PROGRAM ${PROGRAMS})
  get_filename_component(SHORT ${PROGRAM} NAME)
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE DUMP RESULT_VARIABLE RESULT)
  if(NOT RESULT EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" ENTRIES "${DUMP}")
  if(NOT ENTRIES)
    message(FATAL_ERROR "${PROGRAM}: no import table found")
  endif()
  if(SHORT IN_LIST SHIPPED)
    # The import table: a "DLL Name:" line, then one line per function (address,
    # hint, name) up to an empty line.
    string(REGEX REPLACE "\r" "" DUMP_LINES "${DUMP}")
    string(REPLACE ";" "," DUMP_LINES "${DUMP_LINES}")
    string(REPLACE "\n" ";" DUMP_LINES "${DUMP_LINES}")
    set(CURRENT_DLL)
    foreach(LINE ${DUMP_LINES})
      if(LINE MATCHES "DLL Name: *([^ ]+)")
        string(TOLOWER "${CMAKE_MATCH_1}" CURRENT_DLL)
      elseif(CURRENT_DLL AND LINE MATCHES "^\t[0-9a-f]+\t *[0-9]+ +([^ \t]+)")
        set(FUNCTION ${CMAKE_MATCH_1})
        if(NOT DEFINED KNOWN_${CURRENT_DLL}_${FUNCTION})
          list(APPEND FAILED "${SHORT}: ${CURRENT_DLL} ${FUNCTION} is not in ${LIST}")
        elseif(NOT KNOWN_${CURRENT_DLL}_${FUNCTION} STREQUAL "unverified")
          list(FIND VERSIONS ${KNOWN_${CURRENT_DLL}_${FUNCTION}} INDEX)
          if(INDEX GREATER FLOOR)
            list(APPEND FAILED
              "${SHORT}: ${CURRENT_DLL} ${FUNCTION} needs Windows ${KNOWN_${CURRENT_DLL}_${FUNCTION}} (newer than XP SP3)")
          endif()
        endif()
      elseif(LINE STREQUAL "")
        set(CURRENT_DLL)
      endif()
    endforeach()
  endif()
  set(NAMES)
  foreach(ENTRY ${ENTRIES})
    string(REGEX REPLACE "^DLL Name: " "" DLL "${ENTRY}")
    string(STRIP "${DLL}" DLL)
    list(APPEND NAMES ${DLL})
    string(TOLOWER "${DLL}" NAME)
    string(REGEX REPLACE "\\.dll$" "" NAME "${NAME}")
    if(NOT NAME IN_LIST SYSTEM_DLLS AND NOT NAME MATCHES "^api-ms-win-")
      list(APPEND FAILED "${PROGRAM}: ${DLL}")
    elseif(SHORT IN_LIST SHIPPED AND NOT NAME IN_LIST SHIPPED_DLLS)
      list(APPEND FAILED "${SHORT}: ${DLL} is imported, but Windows may take it from the program's folder: load it by its full path")
    endif()
  endforeach()
  list(JOIN NAMES ", " NAMES)
  message(STATUS "${SHORT}: ${NAMES}")
endforeach()
if(FAILED)
  list(JOIN FAILED "\n  " FAILED)
  message(FATAL_ERROR "imports of DLLs that are not part of Windows, or of functions XP SP3 lacks:\n  ${FAILED}")
endif()
