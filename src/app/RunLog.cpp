/*
 * Writes one log file per run through an ILogHost: a header of facts, then trace lines and named
 * facts stamped with elapsed milliseconds and a per-thread number, ending with a result line. The
 * file is opened with OpenInLogFolder or OpenFile, and then Start attaches Sink as the trace sink
 * and starts a writer thread on the clock. Callers append to m_strPending under m_csPending; the
 * writer wakes on m_WakeEvent or every LOG_FLUSH_INTERVAL_MS, describes any queued image, and
 * writes the pending text outside the lock. Close detaches the sink, sets m_bStop and joins the
 * writer, which writes the last line before it exits, and then closes the file.
 */
#include "app/RunLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Sha256.h"

#ifndef VUQ_VERSION
#define VUQ_VERSION "unknown"
#endif

namespace
{
// The log Start attached, read by Attached from any thread; Close clears it before the writer is
// joined.
std::atomic<CRunLog*> s_pAttached{nullptr};

// The image is read in blocks of this size for its digest.
constexpr size_t IMAGE_READ_BLOCK = 256 * 1024;

// The size and SHA-256 of a file; false when it cannot be read.
bool DigestFile(const std::string& strPath, QWORD* pqwSize, std::string* pstrHex)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    std::vector<BYTE> block(IMAGE_READ_BLOCK);
    CSha256 hash;
    QWORD qwSize = 0;
    bool bOk = true;
    for (;;)
    {
        size_t nRead = std::fread(block.data(), 1, block.size(), pFile);
        hash.Update(block.data(), nRead);
        qwSize += nRead;
        // A short read means end of file or an error, and ferror tells which; a file of exactly
        // 256 KiB takes one full read and then a zero-byte read. Size and digest are still set
        // when the result is false.
        if (nRead < block.size())
        {
            bOk = std::ferror(pFile) == 0;
            break;
        }
    }
    std::fclose(pFile);
    *pqwSize = qwSize;
    *pstrHex = hash.FinalHex();
    return bOk;
}
}

CRunLog::CRunLog(ILogHost& host, IClock& clock) : m_Host(host), m_Clock(clock)
{
}

CRunLog::~CRunLog()
{
    Close();
}

CRunLog* CRunLog::Attached()
{
    return s_pAttached.load();
}

// The length of at least 21 is 15 stamp characters, the dash, one program character and ".log"; a
// counter name such as "YYYYMMDD-HHMMSS-2-x.log" also matches, since only the first 16 characters
// are checked.
bool CRunLog::IsRotatedName(const std::string& strName)
{
    // "YYYYMMDD-HHMMSS-", what the program adds, ".log".
    if (strName.size() < 21 || strName[15] != '-' || strName.compare(strName.size() - 4, 4, ".log") != 0)
        return false;
    for (size_t i = 0; i < 15; ++i)
    {
        bool bDigit = strName[i] >= '0' && strName[i] <= '9';
        // Position 8 must be the dash between date and time; every other stamp position must be a
        // digit.
        if (i == 8 ? strName[i] != '-' : !bDigit)
            return false;
    }
    return true;
}

bool CRunLog::OpenInLogFolder(const char* pszProgram, const std::tm& localTime)
{
    // The folder is joined to the name with no separator added, so it is used exactly as
    // GetLogFolder returns it.
    if (IsOpen() || !m_Host.GetLogFolder(&m_strFolder))
        return false;
    char szStamp[32];
    std::snprintf(szStamp, sizeof(szStamp), "%04d%02d%02d-%02d%02d%02d", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    // Two starts in one second get a counter after the time.
    for (int nTry = 1; nTry <= 9 && !IsOpen(); ++nTry)
    {
        std::string strName = szStamp;
        if (nTry > 1)
            strName += "-" + std::to_string(nTry);
        strName += std::string("-") + pszProgram + ".log";
        m_hFile = m_Host.Create((m_strFolder + strName).c_str(), true);
        if (IsOpen())
        {
            m_strPath = m_strFolder + strName;
            // Old logs are pruned only once a file is open, and the new name is passed so it
            // survives.
            RemoveOldLogs(strName);
        }
    }
    return IsOpen();
}

bool CRunLog::OpenFile(const char* pszPath)
{
    if (IsOpen())
        return false;
    m_hFile = m_Host.Create(pszPath, false);
    if (!IsOpen())
        return false;
    m_strPath = pszPath;
    size_t nCut = m_strPath.find_last_of("/\\");
    // The folder is everything up to and including the last slash or backslash, or empty for a
    // bare file name.
    m_strFolder = nCut == std::string::npos ? std::string() : m_strPath.substr(0, nCut + 1);
    return true;
}

void CRunLog::RemoveOldLogs(const std::string& strKeep)
{
    std::vector<std::string> names;
    if (!m_Host.ListFiles(m_strFolder.c_str(), &names))
        return;
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& s) { return !IsRotatedName(s); }),
                names.end());
    // The names begin with the time, so their order is their age.
    std::sort(names.begin(), names.end());
    // For example, with RUN_LOG_KEEP of 10 and 12 matching names, the two oldest are deleted.
    size_t nExcess = names.size() > RUN_LOG_KEEP ? names.size() - RUN_LOG_KEEP : 0;
    for (size_t i = 0; i < names.size() && nExcess > 0; ++i)
    {
        // Skipping the kept name does not count toward nExcess, so the next older name is deleted
        // in its place.
        if (names[i] == strKeep)
            continue;
        m_Host.DeleteFile((m_strFolder + names[i]).c_str());
        --nExcess;
    }
}

void CRunLog::AddProgram(const char* pszProgram)
{
    // The program line always goes first, ahead of headers added earlier; VUQ_VERSION is "unknown"
    // when the build does not define it.
    m_Header.insert(m_Header.begin(), LOG_FACT{"program", std::string(pszProgram) + " " + VUQ_VERSION});
}

void CRunLog::AddHeader(const char* pszName, const char* pszValue)
{
    m_Header.push_back({pszName, pszValue != nullptr ? pszValue : ""});
}

void CRunLog::DescribeImage(const std::string& strPath, IMAGE_PARSE_FN fnParse)
{
    // Before Start the image is saved for the header; afterwards it is queued for the writer, and
    // a second call before the writer runs replaces the first.
    if (!m_bStarted)
    {
        m_strImagePath = strPath;
        m_fnParse = std::move(fnParse);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_csPending);
        m_strQueuedImage = strPath;
        m_fnQueuedParse = std::move(fnParse);
        m_bImageQueued = true;
    }
    m_WakeEvent.Set();
}

void CRunLog::Start(TRACE_SINK pfnAlso, void* pAlsoContext)
{
    if (!IsOpen() || m_bStarted)
        return;
    m_bStarted = true;
    m_pfnAlso = pfnAlso;
    m_pAlsoContext = pAlsoContext;
    // The elapsed milliseconds on each line are counted from this tick.
    m_dwStartTick = m_Clock.GetTickCount();
    // Attached before the writer starts, so what the writer traces while it reads the
    // image never reaches the sink that was there before.
    s_pAttached.store(this);
    SetTraceSink(&CRunLog::Sink, this);
    m_Writer = StartClockThread(m_Clock, [this] { RunWriter(); });
}

void CRunLog::Sink(void* pContext, bool bOn, const char* pszLine)
{
    CRunLog* pLog = static_cast<CRunLog*>(pContext);
    // What the log's own thread traces (reading the image) is not part of the run.
    if (std::this_thread::get_id() == pLog->m_idWriter.load())
        return;
    if (pLog->m_pfnAlso != nullptr)
        pLog->m_pfnAlso(pLog->m_pAlsoContext, bOn, pszLine);
    pLog->Append(pszLine, false);
}

void CRunLog::Append(const char* pszText, bool bFact)
{
    std::lock_guard<std::mutex> lock(m_csPending);
    AppendLocked(pszText, bFact);
}

void CRunLog::AppendLocked(const char* pszText, bool bFact)
{
    if (m_bEnded)
        return;
    // Only trace lines are left out while the file is behind: the facts (the
    // versions, the results) are few and are what a log is read for.
    if (!bFact && m_strPending.size() >= LOG_PENDING_MAX)
    {
        ++m_dwDropped;
        return;
    }
    auto it = m_ThreadNumbers.find(std::this_thread::get_id());
    // Threads are numbered 1, 2, 3… in the order they first append.
    if (it == m_ThreadNumbers.end())
        it = m_ThreadNumbers.emplace(std::this_thread::get_id(), static_cast<DWORD>(m_ThreadNumbers.size() + 1)).first;
    char szHead[48];
    // The unsigned subtraction still gives the right elapsed time after the tick count wraps.
    std::snprintf(szHead, sizeof(szHead), "%10u ms T%-3u ", static_cast<unsigned>(m_Clock.GetTickCount() - m_dwStartTick),
                  static_cast<unsigned>(it->second));
    m_strPending += szHead;
    if (bFact)
        m_strPending += RUN_LOG_FACT_MARK;
    // One log line per call: the line's own CR LF is dropped, and a line break inside
    // it continues on an indented line.
    size_t nLen = std::strlen(pszText);
    while (nLen > 0 && (pszText[nLen - 1] == '\n' || pszText[nLen - 1] == '\r'))
        --nLen;
    for (size_t i = 0; i < nLen; ++i)
    {
        char ch = pszText[i];
        if (ch == '\r')
            continue;
        if (ch == '\n')
        {
            m_strPending += "\n                    ";
            continue;
        }
        // Control bytes (a reply the handset garbled) are shown, not written raw.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')
        {
            char szByte[8];
            std::snprintf(szByte, sizeof(szByte), "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(ch)));
            m_strPending += szByte;
            continue;
        }
        m_strPending += ch;
    }
    m_strPending += '\n';
}

void CRunLog::Fact(const char* pszName, const char* pszValue)
{
    // Facts given before Start are dropped, since no writer would ever flush them.
    if (!m_bStarted)
        return;
    std::string strText = std::string(pszName) + ": " + (pszValue != nullptr ? pszValue : "");
    Append(strText.c_str(), true);
}

void CRunLog::SetRunResult(int nResult, const char* pszMeaning)
{
    if (!m_bStarted)
        return;
    // The result is stored and its line appended under one lock, so AppendLastLine always sees a
    // result that already has its own line.
    std::lock_guard<std::mutex> lock(m_csPending);
    m_bHaveResult = true;
    m_nResult = nResult;
    m_strResultMeaning = pszMeaning != nullptr ? pszMeaning : "";
    std::string strText = std::string("update run result: ") + std::to_string(nResult) + " (" +
                          m_strResultMeaning + ")";
    AppendLocked(strText.c_str(), true);
}

void CRunLog::RunWriter()
{
    m_idWriter.store(std::this_thread::get_id());
    WriteHeader();
    for (;;)
    {
        bool bStop;
        bool bImage;
        std::string strImage;
        IMAGE_PARSE_FN fnParse;
        {
            // The queue is read and cleared under the lock, and the image is measured outside it,
            // so tracing threads are not held up while the file is hashed.
            std::lock_guard<std::mutex> lock(m_csPending);
            bStop = m_bStop;
            bImage = m_bImageQueued;
            m_bImageQueued = false;
            strImage = m_strQueuedImage;
            fnParse = m_fnQueuedParse;
        }
        // An image queued just before the end is described too: a run that failed
        // at once is the one whose log is read.
        if (bImage)
        {
            std::vector<LOG_FACT> facts = MeasureImage(strImage, fnParse);
            std::lock_guard<std::mutex> lock(m_csPending);
            for (const LOG_FACT& fact : facts)
                AppendLocked((fact.strName + ": " + fact.strValue).c_str(), true);
        }
        // The last line is queued before the final flush, and the m_bEnded flag it sets makes
        // every later append a no-op.
        if (bStop)
            AppendLastLine();
        FlushPending();
        if (bStop)
            break;
        // The wait ends early when DescribeImage or Close sets the event.
        m_Clock.WaitForEvent(m_WakeEvent, LOG_FLUSH_INTERVAL_MS);
    }
}

void CRunLog::WriteHeader()
{
    std::string strHeader = "VUQ run log\n";
    std::vector<LOG_FACT> facts = m_Header;
    m_Host.DescribeSystem(&facts);
    // This uses the image given before Start; an empty path adds no image facts.
    std::vector<LOG_FACT> image = MeasureImage(m_strImagePath, m_fnParse);
    facts.insert(facts.end(), image.begin(), image.end());
    for (const LOG_FACT& fact : facts)
        strHeader += fact.strName + ": " + fact.strValue + "\n";
    strHeader += "\n";
    WriteOut(strHeader);
}

std::vector<LOG_FACT> CRunLog::MeasureImage(const std::string& strPath, const IMAGE_PARSE_FN& fnParse)
{
    std::vector<LOG_FACT> facts;
    if (strPath.empty())
        return facts;
    facts.push_back({"image file", strPath});
    QWORD qwSize = 0;
    std::string strHex;
    if (!DigestFile(strPath, &qwSize, &strHex))
    {
        facts.push_back({"image size", "the file cannot be read"});
        return facts;
    }
    facts.push_back({"image size", std::to_string(qwSize) + " bytes"});
    facts.push_back({"image sha256", strHex});
    // The parse callback runs only after the file could be read whole.
    if (fnParse)
        facts.push_back({"image parse", fnParse(strPath.c_str())});
    return facts;
}

void CRunLog::WriteOut(const std::string& strText)
{
    if (m_bBroken || strText.empty())
        return;
    // After one failed write, m_bBroken stops every later write, so the file is not left with text
    // missing from its middle.
    if (!m_Host.Write(m_hFile, strText.data(), strText.size()))
        m_bBroken = true;
}

void CRunLog::AppendDroppedNoteLocked()
{
    if (m_dwDropped == 0)
        return;
    m_strPending += "(" + std::to_string(m_dwDropped) + " trace lines left out: the log file fell behind)\n";
    m_dwDropped = 0;
}

void CRunLog::AppendLastLine()
{
    std::lock_guard<std::mutex> lock(m_csPending);
    // The note of left-out lines comes before the result, which stays the last line.
    AppendDroppedNoteLocked();
    std::string strText = std::string(RUN_LOG_RESULT_NAME) + ": ";
    if (m_bHaveResult)
        strText += std::to_string(m_nResult) + " (" + m_strResultMeaning + ")";
    else
        strText += "none (no update was run)";
    AppendLocked(strText.c_str(), true);
    m_bEnded = true;
}

void CRunLog::FlushPending()
{
    std::string strText;
    {
        std::lock_guard<std::mutex> lock(m_csPending);
        AppendDroppedNoteLocked();
        // The swap empties m_strPending, so the host write runs outside the lock and tracing
        // threads keep appending meanwhile.
        strText.swap(m_strPending);
    }
    WriteOut(strText);
}

void CRunLog::Close()
{
    if (m_bStarted)
    {
        // The sink is removed first, so trace lines sent after this point no longer reach this
        // log.
        SetTraceSink(nullptr, nullptr);
        s_pAttached.store(nullptr);
        // The writer describes an image still queued, then writes the last line.
        {
            std::lock_guard<std::mutex> lock(m_csPending);
            m_bStop = true;
        }
        m_WakeEvent.Set();
        // The join returns only after the writer has written the last line and its final flush.
        JoinClockThread(m_Clock, m_Writer);
        m_bStarted = false;
    }
    if (IsOpen())
    {
        m_Host.Close(m_hFile);
        m_hFile = INVALID_LOG_FILE;
    }
}
