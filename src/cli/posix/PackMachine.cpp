// vuqctl pack on Linux: makensis is the one in PATH (Debian's "nsis" package), and
// runs in its own process without a shell.
#include "cli/PackMachine.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Handed to posix_spawn as the child's environment, so makensis sees this process's variables,
// PATH included.
extern char** environ;

namespace
{
constexpr char MAKENSIS_NAME[] = "makensis";

// True only for a regular file this process may execute; a folder with its execute bit set fails
// the S_ISREG test.
bool IsExecutableFile(const std::string& strPath)
{
    struct stat info;
    return ::stat(strPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(strPath.c_str(), X_OK) == 0;
}
}

std::string ProgramFolder()
{
    char szPath[4096];
    // readlink writes no terminating NUL and returns the byte count, so the string is built from
    // exactly nLen bytes; a failure or an empty result gives an empty folder.
    ssize_t nLen = ::readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    if (nLen <= 0)
        return std::string();
    std::string strPath(szPath, static_cast<size_t>(nLen));
    // Everything before the last slash, e.g. "/opt/vuq/bin/vuqctl" gives "/opt/vuq/bin".
    size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash);
}

std::vector<std::string> BuildTreeWizardFolders()
{
    // The Windows presets' builds beside this one in the same source tree, the
    // release build first.
    return {std::string(VUQ_SOURCE_DIR) + "/build/windows-x86-release/src",
            std::string(VUQ_SOURCE_DIR) + "/build/windows-x86/src"};
}

// Each PATH entry is tried in order and the first executable "makensis" wins. The loop runs while
// nAt <= size so a trailing empty entry is still visited, e.g. "/usr/bin::/bin" yields "/usr/bin",
// "", "/bin". An unset PATH is one empty entry, so the result is false.
bool FindMakensis(std::string* pstrPath)
{
    const char* pszPath = std::getenv("PATH");
    std::string strPath = pszPath != nullptr ? pszPath : "";
    size_t nAt = 0;
    while (nAt <= strPath.size())
    {
        size_t nEnd = strPath.find(':', nAt);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        std::string strFolder = strPath.substr(nAt, nEnd - nAt);
        // An empty entry would be the current directory: never searched.
        if (!strFolder.empty() && strFolder[0] == '/')
        {
            std::string strCandidate = strFolder + "/" + MAKENSIS_NAME;
            if (IsExecutableFile(strCandidate))
            {
                *pstrPath = strCandidate;
                return true;
            }
        }
        // After the last entry nEnd equals the size, so nAt passes it and the loop ends.
        nAt = nEnd + 1;
    }
    return false;
}

bool RunProgram(const std::string& strProgram, const std::vector<std::string>& args, const std::string& strFolder,
                int* pnExit, std::string* pstrReason)
{
    // posix_spawn wants mutable char pointers, so argv points into local copies that live until
    // the spawn returns; argv[0] is the program path itself.
    std::vector<char*> argv;
    std::string strName = strProgram;
    argv.push_back(strName.data());
    std::vector<std::string> argsCopy = args;
    for (std::string& strArg : argsCopy)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes a copy of this process's standard error, so makensis's
    // messages all go to stderr and vuqctl's stdout stays unused.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // Standard input is closed and reopened on /dev/null, so makensis can never wait on the
    // terminal.
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, strFolder.c_str());
    pid_t pid = 0;
    // posix_spawn does no PATH search: strProgram must already be a path, such as the one
    // FindMakensis returns.
    int nErr = ::posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (nErr != 0)
    {
        *pstrReason = std::strerror(nErr);
        return false;
    }
    int nStatus = 0;
    // Retried while a signal interrupts the wait; any other failure is reported as the reason.
    while (::waitpid(pid, &nStatus, 0) < 0)
    {
        if (errno != EINTR)
        {
            *pstrReason = std::strerror(errno);
            return false;
        }
    }
    *pnExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    // True means the program started and was waited for; *pnExit is -1 when it did not exit
    // normally, for example when a signal ended it.
    return true;
}
