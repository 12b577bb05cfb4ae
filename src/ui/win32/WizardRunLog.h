// The run log of a wizard (vuq.exe, vuq-legacy.exe): one file per start in the
// user's logs folder ("VUQ\logs\" in the local application data folder), opened at
// the start and attached as the trace sink, closed at the end. Its header gives the
// program, the system, the rights, TEMP and the image "temp.dat" there (size,
// SHA-256, parse verdict). The pages reach it as CRunLog::Attached() to add the
// handset's versions and the run's result, and to name the file (vuq's box after a
// failed update) or the folder (vuq-legacy's About box). A log that cannot be opened
// leaves the program as it was without one.
#pragma once

#include "app/RunLog.h"
#include "platform/Clock.h"
#include "platform/HostEnvironment.h"
#include "platform/win32/Win32LogHost.h"

class CWizardRunLog
{
public:
    // pszFolder: the logs folder in place of the user's (tests); null: the user's.
    explicit CWizardRunLog(const char* pszFolder = nullptr);
    ~CWizardRunLog();
    CWizardRunLog(const CWizardRunLog&) = delete;
    CWizardRunLog& operator=(const CWizardRunLog&) = delete;

    // Opens and attaches the log of this start of pszProgram ("vuq", "vuq-legacy");
    // pEnvironment gives TEMP, argv the program's arguments (argv[0] left out).
    // False when no log can be written.
    bool Start(const char* pszProgram, IHostEnvironment* pEnvironment, int argc = 0, char** argv = nullptr);
    // Detaches the log and writes its last line (the destructor does it too).
    void End();
    CRunLog& Log() { return m_Log; }

private:
    CClock m_Clock{1};
    CWin32LogHost m_Host;
    CRunLog m_Log;
};

// The run log's sentence for a failed update's box: "\n\nThe log of this run: PATH"
// (in the ANSI code page of the narrow box) when a log is attached, else empty.
std::string RunLogNote();
