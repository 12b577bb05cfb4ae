// Where the Windows programs take the libraries they load at run time from: by full
// path, from a folder the caller names (the system folder, the sync software's own
// folder), never by bare name. A bare name searches the program's own folder first,
// and the current directory, where anyone can place a file ("rapi.dll" in the
// Downloads folder beside the program) that would then run with the program's
// administrator rights. The libraries the programs import are only those Windows
// always takes from its own folder (its known libraries; the common controls through
// the manifest); tests/windows/CheckImports.cmake holds the list.
#pragma once

#include <string>

#include "platform/win32/Win32SystemHeaders.h"

// The system folder (GetSystemDirectory), UTF-8; empty when it cannot be read. A
// 32-bit program on 64-bit Windows gets the name of the 64-bit one, and every open
// under it, a library's load included, goes to the 32-bit folder (SysWOW64).
std::string GetSystemFolder();

// The folder part of a file's full path ("C:\Program Files\Sync" of
// "C:\Program Files\Sync\manager.exe"), without quotes around the path; empty when
// the path is not a full one (a drive and a backslash, or a \\server\share name),
// since a relative one would be taken from the current directory.
std::string FolderOfFullPath(const char* pszPath);

// Loads pszName (a file name) from pszFolder (UTF-8, a full path), and takes the
// libraries it needs from that folder before the system's, not from the program's
// (LOAD_WITH_ALTERED_SEARCH_PATH). Null when the folder is empty or not a full path
// (ERROR_MOD_NOT_FOUND) or the load fails (the loader's error): the system's last
// error says why.
HMODULE LoadLibraryFrom(const char* pszFolder, const char* pszName);

// LoadLibraryFrom the system folder.
HMODULE LoadSystemLibrary(const char* pszName);

// Takes the current directory out of the search of every later load by name
// (SetDllDirectory with an empty name; Windows XP SP1 and later). The programs call
// it first thing, so that no load the system or a library makes by name finds a
// file placed in the folder the program was started from. False when the system
// refuses.
bool RemoveCurrentDirectoryFromLibrarySearch();
