/*
 * Turns the run's progress calls and port events into one of three outputs: a terminal line
 * redrawn in place, plain lines, or JSON objects one per line. OnSent, the wait events and
 * SetCaption update shared counters under the recursive lock m_csDraw, then pick the output by
 * m_nOutput. The terminal path goes through RedrawLocked, which renders the whole line with Render
 * and rewrites it only when the text changed and enough time passed. A ticker thread, started by
 * StartTicking for terminal output only, redraws every 200 ms so the speed and time left move
 * between sends. Finish stops that thread before taking the lock, ends the line and sets
 * m_bFinished, after which nothing more is drawn.
 */
#include "cli/TerminalProgressView.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/Trace.h"

namespace
{
// Number of cells in the bar; BarText fills nPercent * 30 / 100 of them, so 50% fills 15.
constexpr size_t BAR_WIDTH = 30;
constexpr DWORD REDRAW_MS = 100;          // a terminal line is drawn at most ten times a second
constexpr DWORD TICK_MS = 200;            // the time left and the speed move on between writes
constexpr DWORD JSON_PROGRESS_MS = 250;   // at most four progress objects a second
constexpr DWORD SPEED_WINDOW_MS = 5000;   // the speed is measured over the last seconds
// Speed reports 0 until the samples span at least this long, so a first burst of bytes over a few
// ms does not show a huge rate.
constexpr DWORD SPEED_MIN_SPAN_MS = 300;

// Binary units with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KiB"; anything from 1 MiB up
// stays in MiB.
std::string FormatBytes(QWORD qwBytes)
{
    char szText[32];
    if (qwBytes < 1024)
        std::snprintf(szText, sizeof(szText), "%llu B", static_cast<unsigned long long>(qwBytes));
    else if (qwBytes < 1024ull * 1024)
        std::snprintf(szText, sizeof(szText), "%.1f KiB", static_cast<double>(qwBytes) / 1024);
    else
        std::snprintf(szText, sizeof(szText), "%.1f MiB", static_cast<double>(qwBytes) / (1024.0 * 1024));
    return szText;
}

// Minutes and seconds below an hour, hours added from 3600 up: 125 gives "2:05", 3725 gives
// "1:02:05".
std::string FormatDuration(QWORD qwSeconds)
{
    char szText[32];
    if (qwSeconds >= 3600)
        std::snprintf(szText, sizeof(szText), "%llu:%02llu:%02llu", static_cast<unsigned long long>(qwSeconds / 3600),
                      static_cast<unsigned long long>(qwSeconds / 60 % 60),
                      static_cast<unsigned long long>(qwSeconds % 60));
    else
        std::snprintf(szText, sizeof(szText), "%llu:%02llu", static_cast<unsigned long long>(qwSeconds / 60),
                      static_cast<unsigned long long>(qwSeconds % 60));
    return szText;
}

std::string BarText(int nPercent)
{
    // The fill rounds down, so at 99% only 29 of 30 cells are filled; callers pass PercentDone,
    // which is clamped to 0..100, so nFilled never exceeds BAR_WIDTH.
    size_t nFilled = static_cast<size_t>(nPercent) * BAR_WIDTH / 100;
    std::string strLine;
    strLine.push_back('[');
    strLine.append(nFilled, '#');
    strLine.append(BAR_WIDTH - nFilled, '.');
    strLine.append("] ");
    char szPercent[8];
    std::snprintf(szPercent, sizeof(szPercent), "%3d%%", nPercent);
    return strLine + szPercent;
}

// The "for" value of a JSON wait object: a removal wait, otherwise a port wait that counts as a
// "return" once bytes have gone out, matching WaitSubject's texts.
const char* WaitKindName(int nEvent, QWORD qwSent)
{
    if (nEvent == WATCHED_EVENT_REMOVAL)
        return "removal";
    return qwSent > 0 ? "return" : "port";
}
}

std::string JsonText(const nlohmann::json& object)
{
    // Compact output (indent -1) with non-ASCII characters left as they are; invalid UTF-8 is
    // replaced instead of throwing, so an odd port or file name cannot stop the output.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CTerminalProgressView::CTerminalProgressView(int nOutput, int nBars, IClock& realClock, std::FILE* pOut,
                                             std::FILE* pErr)
    : m_nOutput(nOutput), m_nBars(nBars), m_RealClock(realClock), m_pOut(pOut), m_pErr(pErr)
{
}

CTerminalProgressView::~CTerminalProgressView()
{
    // The ticker waits on m_StopTicking, so setting it ends the loop; the join has to happen
    // before the members the thread reads are destroyed.
    m_StopTicking.Set();
    if (m_Ticker.joinable())
        m_Ticker.join();
}

void CTerminalProgressView::SetTotal(QWORD qwTotal)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    m_qwTotal = qwTotal;
}

void CTerminalProgressView::SetPortName(const std::string& strName)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    m_strPort = strName;
}

void CTerminalProgressView::StartTicking()
{
    // Only the terminal output needs the ticker; a call while the thread is still joinable starts
    // no second one.
    if (m_nOutput == PROGRESS_OUTPUT_TERMINAL && !m_Ticker.joinable())
        m_Ticker = std::thread([this] { Ticker(); });
}

void CTerminalProgressView::Ticker()
{
    // WaitForEvent returns EVENT_TIMEOUT every 200 ms while the stop event stays unset, and any
    // other result ends the thread. Redraws here are not forced, so the 100 ms pacing and the
    // same-text check in RedrawLocked still apply.
    while (m_RealClock.WaitForEvent(m_StopTicking, TICK_MS) == EVENT_TIMEOUT)
    {
        std::lock_guard<std::recursive_mutex> lock(m_csDraw);
        RedrawLocked(false);
    }
}

IProgressBar* CTerminalProgressView::GetBar(int nBar)
{
    if (nBar == PROGRESS_BAR_OVERALL)
        return &m_OverallBar;
    // The step bar is handed out only for a run made with two bars; for one bar, and for any other
    // index, callers get nullptr.
    if (nBar == PROGRESS_BAR_STEP && m_nBars > 1)
        return &m_StepBar;
    return nullptr;
}

void CTerminalProgressView::Out(const std::string& strText)
{
    std::fputs(strText.c_str(), m_pOut);
    // Flushing after each write makes a line drawn with "\r" and no line end appear at once.
    std::fflush(m_pOut);
}

int CTerminalProgressView::PercentDone()
{
    long long llPercent = 0;
    // With a known total, the percentage is bytes sent out of the whole run: 3 MiB of 12 MiB gives
    // 25. Without one it falls back to the overall bar's position in its range: range 0..200 at
    // position 50 gives 25. An empty or reversed range gives 0.
    if (m_qwTotal > 0)
    {
        llPercent = static_cast<long long>(m_qwSent * 100 / m_qwTotal);
    }
    else
    {
        // No total: the run's own bar.
        int nLower = 0;
        int nUpper = 0;
        m_OverallBar.GetRange(&nLower, &nUpper);
        long long llSpan = static_cast<long long>(nUpper) - nLower;
        llPercent = llSpan > 0 ? (static_cast<long long>(m_OverallBar.GetPos()) - nLower) * 100 / llSpan : 0;
    }
    // Clamping keeps the bar within its cells even when more bytes are reported than the total.
    return llPercent < 0 ? 0 : (llPercent > 100 ? 100 : static_cast<int>(llPercent));
}

double CTerminalProgressView::Speed()
{
    if (m_Samples.empty())
        return 0;
    DWORD dwNow = m_RealClock.GetTickCount();
    // The rate is the byte change between the oldest and newest samples divided by the time from
    // the oldest sample to now, not to the newest, so the speed falls while no bytes arrive.
    // Samples at tick 1000 with 0 bytes and at 3000 with 200000 bytes, read at 3000, give 100000
    // bytes/s. The unsigned subtraction still gives the span when the tick counter wraps.
    DWORD dwSpan = dwNow - m_Samples.front().first;
    if (dwSpan < SPEED_MIN_SPAN_MS)
        return 0;
    return static_cast<double>(m_Samples.back().second - m_Samples.front().second) * 1000.0 / dwSpan;
}

std::string CTerminalProgressView::ProgressText()
{
    std::string strText = FormatBytes(m_qwSent);
    if (m_qwTotal > 0)
        strText += " / " + FormatBytes(m_qwTotal);
    double dSpeed = Speed();
    // Speed and time left appear only while bytes remain; the time left rounds up, so 1.2 s left
    // shows as 0:02.
    if (dSpeed > 0 && m_qwSent < m_qwTotal)
    {
        strText += "  " + FormatBytes(static_cast<QWORD>(dSpeed)) + "/s";
        if (m_qwTotal > m_qwSent)
            strText += "  " + FormatDuration(static_cast<QWORD>((m_qwTotal - m_qwSent) / dSpeed + 0.999)) + " left";
    }
    return strText;
}

DWORD CTerminalProgressView::WaitLeftMs()
{
    // An endless wait stays WAIT_FOREVER, and without a run clock the full length is returned;
    // otherwise the part of dwMs not yet elapsed on the run clock, never below 0. The wait start
    // is a run-clock tick, so the real clock cannot measure it.
    if (m_pRunClock == nullptr || m_dwWaitMs == WAIT_FOREVER)
        return m_dwWaitMs;
    DWORD dwElapsed = m_pRunClock->GetTickCount() - m_dwWaitStart;
    return dwElapsed < m_dwWaitMs ? m_dwWaitMs - dwElapsed : 0;
}

std::string CTerminalProgressView::WaitSubject()
{
    std::string strName = m_strPort.empty() ? std::string() : " (" + m_strPort + ")";
    // The text depends on what was sent: before any byte the port itself is awaited, after bytes
    // its return.
    if (m_nWaitEvent == WATCHED_EVENT_REMOVAL)
        return "waiting for the handset to leave the bus after phase 1" + strName;
    if (m_qwSent > 0)
        return "waiting for the handset's download port to come back" + strName;
    return "waiting for the handset's download port" + strName;
}

std::string CTerminalProgressView::Render()
{
    std::string strLine = BarText(PercentDone()) + "  ";
    if (m_bWaiting)
    {
        DWORD dwLeft = WaitLeftMs();
        strLine += WaitSubject();
        if (dwLeft != WAIT_FOREVER)
            strLine += ": " + std::to_string((dwLeft + 999) / 1000) + " s left";
        return strLine;
    }
    // Outside a wait the line is the caption, followed by the byte figures once either count is
    // known.
    strLine += m_strCaption;
    if (m_qwSent > 0 || m_qwTotal > 0)
        strLine += (m_strCaption.empty() ? "" : "  ") + ProgressText();
    return strLine;
}

void CTerminalProgressView::Redraw()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    RedrawLocked(true);
}

void CTerminalProgressView::RedrawLocked(bool bForce)
{
    if (m_nOutput != PROGRESS_OUTPUT_TERMINAL || m_bFinished)
        return;
    DWORD dwNow = m_RealClock.GetTickCount();
    // A forced redraw skips the 100 ms pacing, and the first draw, with no line open yet, is never
    // paced.
    if (!bForce && m_bLineOpen && dwNow - m_dwLastDrawTick < REDRAW_MS)
        return;
    std::string strLine = Render();
    // An unchanged text is not written again, which keeps the ticker from rewriting the same line.
    if (m_bLineOpen && strLine == m_strLastDrawn)
        return;
    m_strLastDrawn = strLine;
    m_dwLastDrawTick = dwNow;
    m_bLineOpen = true;
    // A carriage return back to the first column, then the ANSI erase-to-end-of-line sequence, so
    // a shorter line leaves no tail of the previous one.
    Out("\r\033[K" + strLine);
}

void CTerminalProgressView::EmitJson(const std::string& strLine)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    // Lines for the other outputs are dropped, so callers can call this whatever the output is.
    if (m_nOutput == PROGRESS_OUTPUT_JSON)
        Out(strLine + "\n");
}

void CTerminalProgressView::EmitProgressJson(bool bForce)
{
    DWORD dwNow = m_RealClock.GetTickCount();
    // Unforced, an object goes out when a frame was sent since the last object or 250 ms have
    // passed. Forced, it goes out only when the byte count changed since the last object, so
    // Finish does not repeat the final figures.
    if (!bForce && m_dwFrames == m_dwLastJsonFrames && dwNow - m_dwLastJsonTick < JSON_PROGRESS_MS)
        return;
    if (bForce && m_qwSent == m_qwLastJsonSent)
        return;
    m_dwLastJsonTick = dwNow;
    m_dwLastJsonFrames = m_dwFrames;
    m_qwLastJsonSent = m_qwSent;
    double dSpeed = Speed();
    nlohmann::json object = {{"kind", "progress"},
                             {"bytes_sent", m_qwSent},
                             {"bytes_total", m_qwTotal},
                             {"frames_sent", m_dwFrames},
                             {"percent", PercentDone()},
                             {"bytes_per_second", static_cast<QWORD>(dSpeed)},
                             {"seconds_left", nullptr}};
    // seconds_left stays null until a speed is known, and also when more was sent than the total.
    if (dSpeed > 0 && m_qwTotal >= m_qwSent)
        object["seconds_left"] = static_cast<QWORD>((m_qwTotal - m_qwSent) / dSpeed + 0.999);
    Out(JsonText(object) + "\n");
}

void CTerminalProgressView::SetCaption(const char* pszText)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    m_strCaption = pszText;
    // Each output shows a new caption at once: a line, a "stage" object with the current counts,
    // or a forced redraw.
    if (m_nOutput == PROGRESS_OUTPUT_LINES)
        Out(m_strCaption + "\n");
    else if (m_nOutput == PROGRESS_OUTPUT_JSON)
        Out(JsonText({{"kind", "stage"}, {"stage", m_strCaption}, {"bytes_sent", m_qwSent}, {"bytes_total", m_qwTotal}}) +
            "\n");
    else
        RedrawLocked(true);
}

void CTerminalProgressView::OnSent(QWORD qwBytes, DWORD dwFrames, QWORD qwUnfinished)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    // Counts only move forward: a report of fewer bytes than already seen is dropped whole, frames
    // and unfinished bytes included.
    if (qwBytes < m_qwSent)
        return;
    m_qwSent = qwBytes;
    m_dwFrames = dwFrames;
    m_qwUnfinished = qwUnfinished;
    DWORD dwNow = m_RealClock.GetTickCount();
    // Reports within 50 ms of the last sample update it in place instead of adding one, which
    // bounds the deque's growth.
    if (m_Samples.empty() || dwNow - m_Samples.back().first >= 50)
        m_Samples.emplace_back(dwNow, qwBytes);
    else
        m_Samples.back().second = qwBytes;
    // Samples older than 5 s are dropped, but at least two are kept so Speed always has a span to
    // measure.
    while (m_Samples.size() > 2 && dwNow - m_Samples.front().first > SPEED_WINDOW_MS)
        m_Samples.pop_front();

    if (m_nOutput == PROGRESS_OUTPUT_TERMINAL)
    {
        RedrawLocked(false);
    }
    else if (m_nOutput == PROGRESS_OUTPUT_JSON)
    {
        EmitProgressJson(false);
    }
    else
    {
        // A line for each tenth of the update, so logs stay short.
        int nTenth = m_qwTotal > 0 ? static_cast<int>(m_qwSent * 10 / m_qwTotal) : 0;
        if (nTenth > 10)
            nTenth = 10;
        if (nTenth != m_nLastTenth)
        {
            m_nLastTenth = nTenth;
            Out(BarText(PercentDone()) + "  " + m_strCaption + "\n");
        }
    }
}

void CTerminalProgressView::PrintWaitLine()
{
    if (m_nOutput == PROGRESS_OUTPUT_TERMINAL)
    {
        RedrawLocked(true);
        return;
    }
    // A WAIT_FOREVER wait has no limit to print: -1 marks it, giving a null "seconds" in JSON and
    // no ", up to" part in lines.
    double dSeconds = m_dwWaitMs == WAIT_FOREVER ? -1.0 : m_dwWaitMs / 1000.0;
    if (m_nOutput == PROGRESS_OUTPUT_JSON)
    {
        nlohmann::json object = {{"kind", "wait"},
                                 {"for", WaitKindName(m_nWaitEvent, m_qwSent)},
                                 {"name", m_strPort},
                                 {"seconds", nullptr}};
        if (dSeconds >= 0)
            object["seconds"] = dSeconds;
        Out(JsonText(object) + "\n");
        return;
    }
    char szLimit[48] = "";
    if (dSeconds >= 0)
        std::snprintf(szLimit, sizeof(szLimit), ", up to %.0f s", dSeconds);
    Out(WaitSubject() + szLimit + "\n");
}

void CTerminalProgressView::OnWaitStart(int nEvent, DWORD dwTick, DWORD dwMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    m_bWaiting = true;
    m_nWaitEvent = nEvent;
    // dwTick is a run-clock tick, since WaitLeftMs measures the time left from it on the run
    // clock.
    m_dwWaitStart = dwTick;
    m_dwWaitMs = dwMs;
    PrintWaitLine();
}

void CTerminalProgressView::OnWaitEnd(int, int)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    // Both arguments are ignored: any wait end drops the wait text and redraws.
    m_bWaiting = false;
    RedrawLocked(true);
}

void CTerminalProgressView::OnPortClosed()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    // A close counts as mid-run only when reopening is shown, bytes were sent, the view is not
    // finished and a run clock can stamp the close.
    if (m_dwReopenMs == 0 || m_qwSent == 0 || m_bFinished || m_pRunClock == nullptr)
        return;
    m_bClosedMidRun = true;
    m_dwClosedTick = m_pRunClock->GetTickCount();
}

void CTerminalProgressView::OnPortOpen(bool bOpened)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    if (!m_bClosedMidRun)
        return;
    // A successful open clears the mid-run state and ends any wait shown. A failed one starts the
    // reopen wait only when none is shown, timed from the close, so later failed opens do not
    // restart the countdown.
    if (bOpened)
    {
        m_bClosedMidRun = false;
        if (m_bWaiting)
            OnWaitEnd(WATCHED_EVENT_ARRIVAL, EVENT_SIGNALLED);
        return;
    }
    if (!m_bWaiting)
        OnWaitStart(WATCHED_EVENT_ARRIVAL, m_dwClosedTick, m_dwReopenMs);
}

void CTerminalProgressView::BeginPortWait(DWORD dwMs)
{
    // Without a run clock the start is 0; WaitLeftMs then returns the whole length anyway.
    OnWaitStart(WATCHED_EVENT_ARRIVAL, m_pRunClock != nullptr ? m_pRunClock->GetTickCount() : 0, dwMs);
}

void CTerminalProgressView::EndPortWait()
{
    OnWaitEnd(WATCHED_EVENT_ARRIVAL, EVENT_SIGNALLED);
}

void CTerminalProgressView::SetPercent(const char*)
{
    // The bar shows the whole update's percentage itself.
}

void CTerminalProgressView::SetTitle(const char*)
{
}

void CTerminalProgressView::SetHeading(const char*)
{
}

void CTerminalProgressView::Note(const std::string& strText, const std::string& strJsonLine)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    if (m_nOutput == PROGRESS_OUTPUT_JSON)
        Out(strJsonLine + "\n");
    // On a terminal an open line is ended first so the message gets a line of its own, and the
    // progress line is forced back after it.
    if (m_nOutput == PROGRESS_OUTPUT_TERMINAL && m_bLineOpen)
        Out("\n");
    m_bLineOpen = false;
    // The message goes to standard error for every output, which in JSON keeps it out of the
    // object stream.
    std::fprintf(m_pErr, "%s\n", strText.c_str());
    std::fflush(m_pErr);
    RedrawLocked(true);
}

int CTerminalProgressView::MessageBox(const char* pszText, const char* pszCaption, UINT uStyle)
{
    // Questions are answered "No": the tool never goes further than asked.
    int nAnswer = (uStyle & MB_STYLE_YESNO) == MB_STYLE_YESNO ? MB_ANSWER_NO : MB_ANSWER_OK;
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    // After MuteMessages the message is only traced, but the caller still gets the same fixed
    // answer.
    if (m_bMuted)
    {
        Trace(false, "after the stop: %s: %s", pszCaption, pszText);
        return nAnswer;
    }
    Note(std::string(pszCaption) + ": " + pszText,
         JsonText({{"kind", "message"},
                   {"caption", pszCaption},
                   {"text", pszText},
                   {"answer", nAnswer == MB_ANSWER_NO ? "no" : "ok"}}));
    return nAnswer;
}

void CTerminalProgressView::EndDialog(int nResult)
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    m_nResult = nResult;
}

int CTerminalProgressView::GetResult()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return m_nResult;
}

QWORD CTerminalProgressView::BytesSent()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return m_qwSent;
}

QWORD CTerminalProgressView::BytesTotal()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return m_qwTotal;
}

QWORD CTerminalProgressView::UnfinishedFrameBytes()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return m_qwUnfinished;
}

DWORD CTerminalProgressView::FramesSent()
{
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    return m_dwFrames;
}

void CTerminalProgressView::Finish()
{
    // The ticker is stopped and joined before the lock is taken, because Ticker takes m_csDraw for
    // each redraw and the join would block while this thread held it.
    m_StopTicking.Set();
    if (m_Ticker.joinable())
        m_Ticker.join();
    std::lock_guard<std::recursive_mutex> lock(m_csDraw);
    // A second Finish returns here after the join, leaving the output untouched.
    if (m_bFinished)
        return;
    m_bWaiting = false;
    if (m_nOutput == PROGRESS_OUTPUT_TERMINAL)
    {
        // The forced redraw shows the final state, with any wait text cleared, before the line is
        // ended.
        RedrawLocked(true);
        if (m_bLineOpen)
            Out("\n");
        m_bLineOpen = false;
    }
    else if (m_nOutput == PROGRESS_OUTPUT_JSON && m_qwSent > 0)
    {
        // The forced object goes out only when bytes moved since the last one, and nothing is sent
        // when no byte was sent at all.
        EmitProgressJson(true);
    }
    // From here RedrawLocked draws nothing, so a later Note or event cannot reopen the ended line.
    m_bFinished = true;
    std::fflush(m_pOut);
}
