// What vuqctl pack needs of the machine it runs on, one implementation per
// platform (posix/PackMachine.cpp, win32/PackMachine.cpp): where vuqctl itself
// lies, where makensis is, and running it.
#pragma once

#include <string>
#include <vector>

// The folder of the running vuqctl program; empty when it cannot be told.
std::string ProgramFolder();

// The wizard file name's folders in the build tree this vuqctl was built in, in
// the order they are tried after the folder of vuqctl.
std::vector<std::string> BuildTreeWizardFolders();

// The makensis program: on Linux the first in PATH; on Windows the first in PATH,
// then the folder NSIS's installer names in the registry, then NSIS in the program
// files folders. False when there is none.
bool FindMakensis(std::string* pstrPath);

// Runs the program strProgram with the arguments (no shell, no command
// interpreter) in the folder strFolder, its standard output going to vuqctl's
// standard error, and waits for it. False, with the reason, when it could not be
// started; otherwise *pnExit is its exit status (-1 when it did not end normally).
bool RunProgram(const std::string& strProgram, const std::vector<std::string>& args, const std::string& strFolder,
                int* pnExit, std::string* pstrReason);
