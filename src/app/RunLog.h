// CRunLog: the log of one program run, for the user to send when something went
// wrong. It is attached as the trace sink and takes every trace line whatever its
// on/off flag. A log file holds:
//
//   VUQ run log                                the first line
//   program: vuq 0.1.0                         header facts, "name: value", one a line:
//   system: ...                                the program, the system, the rights,
//   ...                                        TEMP, the image file (size, SHA-256,
//   image sha256: <64 hex digits>              parse result)...
//                                              an empty line
//       1234 ms T1  CUpdateWorker::Run++       every trace line: milliseconds since
//       1240 ms T2  ...                        the log began, the thread (numbered in
//                                              the order they first traced), the text
//       2000 ms T1  ** handset versions: ...   facts learnt during the run
//       9000 ms T1  ** run result: 1 (...)     the last line: the last update run's
//                                              result and its meaning
//
// docs/run-log.md describes the format. Writing never holds up the caller: a trace
// line is appended to a buffer under a short lock, and a thread of the log writes the
// buffer out every LOG_FLUSH_INTERVAL_MS (and the image's digest is taken there too).
// A log that cannot be opened is not attached; one whose writes fail stops writing;
// either way the run goes on as without a log.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Trace.h"
#include "platform/Clock.h"
#include "platform/LogHost.h"

// How many logs the logs folder keeps: opening the next removes the oldest.
constexpr size_t RUN_LOG_KEEP = 20;
constexpr DWORD LOG_FLUSH_INTERVAL_MS = 250;
// Trace text held while the file is behind; past it lines are counted, not kept.
constexpr size_t LOG_PENDING_MAX = 4 * 1024 * 1024;
// The marker of facts and of the result among the trace lines.
constexpr char RUN_LOG_FACT_MARK[] = "** ";
constexpr char RUN_LOG_RESULT_NAME[] = "run result";

// What the image file was found to be: the parse's code and its meaning.
typedef std::function<std::string(const char* pszPath)> IMAGE_PARSE_FN;

class CRunLog
{
public:
    // host: the folder and files; clock: the times of the lines (the log's own,
    // never a run's scaled or virtual clock).
    CRunLog(ILogHost& host, IClock& clock);
    ~CRunLog();
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // A new file "YYYYMMDD-HHMMSS-<program>.log" in the logs folder (local time),
    // then the oldest logs of that form removed until RUN_LOG_KEEP are left. False
    // when no log can be written.
    bool OpenInLogFolder(const char* pszProgram, const std::tm& localTime);
    // The file at pszPath, emptied when it exists (vuqctl --log).
    bool OpenFile(const char* pszPath);
    bool IsOpen() const { return m_hFile != INVALID_LOG_FILE; }
    // The log file's path (empty when none is open) and the folder it is in.
    const std::string& Path() const { return m_strPath; }
    const std::string& Folder() const { return m_strFolder; }

    // Before Start: the program's name with the version of this build as the
    // header's first fact ("program: vuq 0.1.0"), a fact of the header, and the image file the header describes
    // (its size and SHA-256, and fnParse's verdict), measured on the log's thread.
    void AddProgram(const char* pszProgram);
    void AddHeader(const char* pszName, const char* pszValue);
    void DescribeImage(const std::string& strPath, IMAGE_PARSE_FN fnParse);

    // Attaches the log as the trace sink and starts writing; every line is also
    // handed to pfnAlso when given (vuqctl -v with --log). Nothing when not open.
    void Start(TRACE_SINK pfnAlso = nullptr, void* pAlsoContext = nullptr);
    // A fact learnt during the run, as a line of its own.
    void Fact(const char* pszName, const char* pszValue);
    // The result of an update run: a line now; the log's last line repeats the last
    // one given (or says that no update was run).
    void SetRunResult(int nResult, const char* pszMeaning);
    // Detaches the log, writes the last line and the rest of the buffer, and closes
    // the file. Called by the destructor too.
    void Close();

    // The log attached as the trace sink, or null.
    static CRunLog* Attached();

    // True for a name the logs folder rotates ("YYYYMMDD-HHMMSS...log").
    static bool IsRotatedName(const std::string& strName);

private:
    static void Sink(void* pContext, bool bOn, const char* pszLine);
    void Append(const char* pszText, bool bFact);
    void AppendLocked(const char* pszText, bool bFact);
    void RunWriter();
    void WriteHeader();
    static std::vector<LOG_FACT> MeasureImage(const std::string& strPath, const IMAGE_PARSE_FN& fnParse);
    void WriteOut(const std::string& strText);
    void AppendDroppedNoteLocked();
    // The result line, always the log's last; nothing is added after it.
    void AppendLastLine();
    void FlushPending();
    void RemoveOldLogs(const std::string& strKeep);

    ILogHost& m_Host;
    IClock& m_Clock;
    std::string m_strFolder;
    std::string m_strPath;
    LOG_FILE m_hFile = INVALID_LOG_FILE;
    std::vector<LOG_FACT> m_Header;
    std::string m_strImagePath;
    IMAGE_PARSE_FN m_fnParse;
    TRACE_SINK m_pfnAlso = nullptr;
    void* m_pAlsoContext = nullptr;

    DWORD m_dwStartTick = 0;
    std::thread m_Writer;
    std::atomic<std::thread::id> m_idWriter{};
    CEvent m_WakeEvent{false, false};
    std::atomic<bool> m_bStarted{false};

    // Guarded by m_csPending.
    std::mutex m_csPending;
    std::string m_strPending;
    std::map<std::thread::id, DWORD> m_ThreadNumbers;
    DWORD m_dwDropped = 0;
    bool m_bStop = false;    // Close asked the writer to end
    bool m_bEnded = false;   // the last line is in
    bool m_bImageQueued = false;
    std::string m_strQueuedImage;
    IMAGE_PARSE_FN m_fnQueuedParse;
    bool m_bHaveResult = false;
    int m_nResult = 0;
    std::string m_strResultMeaning;

    // Written by the writer thread, then by Close after it ended.
    bool m_bBroken = false;
};
