// The progress window of vuqctl flash. The run drives it as it drives the
// wizard's window (captions, bars, message boxes); what it shows comes from the
// whole update instead: the bytes sent of everything the run will send (counted on
// the port), the speed and the time left, so the figures only go forward across
// the run's stages. Port waits are shown with what is awaited and the time left.
//
// Three outputs:
// - a terminal: one line redrawn in place ("\r", erase to the end of the line);
// - lines: a line per stage, per tenth of the update and per port wait;
// - JSON Lines on standard output (--json): one object per stage, progress step
//   (a few a second at most), message, port wait and signal; the verb adds the
//   final object. Nothing else goes to standard output then.
// Message boxes become lines on standard error (and "message" objects); the tool
// never waits for keyboard input.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "cli/RunControl.h"
#include "platform/ProgressBarModel.h"
#include "platform/ProgressView.h"

enum PROGRESS_OUTPUT
{
    PROGRESS_OUTPUT_LINES = 0,
    PROGRESS_OUTPUT_TERMINAL = 1,
    PROGRESS_OUTPUT_JSON = 2,
};

// One object of the JSON Lines, without its line end. Texts that are not UTF-8
// (a port or file name) are written with replacement characters, never refused.
std::string JsonText(const nlohmann::json& object);

class CTerminalProgressView : public IProgressView, public IFlashObserver
{
public:
    // nBars: 1 for the updater, 2 for the legacy run (overall and step bar).
    // realClock paces redraws and measures the speed; the output goes to pOut, the
    // messages to pErr.
    CTerminalProgressView(int nOutput, int nBars, IClock& realClock, std::FILE* pOut = stdout,
                          std::FILE* pErr = stderr);
    ~CTerminalProgressView() override;
    CTerminalProgressView(const CTerminalProgressView&) = delete;
    CTerminalProgressView& operator=(const CTerminalProgressView&) = delete;

    // What the run will send in all (0: not known).
    void SetTotal(QWORD qwTotal);
    // The run's clock (port waits are in its time) and the port's name as shown.
    void SetRunClock(IClock* pRunClock) { m_pRunClock = pRunClock; }
    void SetPortName(const std::string& strName);
    // Redraws the terminal line a few times a second (time left, speed), until Finish.
    void StartTicking();

    // A port wait that the verb itself makes (the legacy run's start).
    void BeginPortWait(DWORD dwMs);
    void EndPortWait();

    IProgressBar* GetBar(int nBar) override;
    void SetCaption(const char* pszText) override;
    void SetPercent(const char* pszText) override;
    void SetTitle(const char* pszText) override;
    void SetHeading(const char* pszText) override;
    int MessageBox(const char* pszText, const char* pszCaption, UINT uStyle) override;
    void EndDialog(int nResult) override;

    void OnSent(QWORD qwBytes, DWORD dwFrames, QWORD qwUnfinished) override;
    void OnWaitStart(int nEvent, DWORD dwTick, DWORD dwMs) override;
    void OnWaitEnd(int nEvent, int nResult) override;
    void OnPortOpen(bool bOpened) override;
    void OnPortClosed() override;

    // The run reopens its port by name after phase 1 (the legacy run): once an open
    // fails after the port was closed mid-run, a wait of up to dwMs from the close
    // is shown, until an open succeeds.
    void ShowReopenWait(DWORD dwMs) { m_dwReopenMs = dwMs; }

    // A line for the person at the terminal on standard error (the terminal line is
    // ended first and drawn again after it). In JSON the object strJsonLine (without
    // its line end) goes to the output as well.
    void Note(const std::string& strText, const std::string& strJsonLine);
    // One JSON object line on the output (JSON output only).
    void EmitJson(const std::string& strLine);
    // After a stop: message boxes of the failing run are traced, not shown.
    void MuteMessages() { m_bMuted = true; }

    int GetResult();
    QWORD BytesSent();
    QWORD BytesTotal();
    DWORD FramesSent();
    QWORD UnfinishedFrameBytes();
    // Draws the last state and ends the line on a terminal; stops the ticking.
    void Finish();
    void Redraw();

private:
    void RedrawLocked(bool bForce);
    std::string Render();
    std::string ProgressText();
    int PercentDone();
    // Bytes per second over the last seconds; 0 when not known.
    double Speed();
    // Clock ms left of the current port wait.
    DWORD WaitLeftMs();
    std::string WaitSubject();
    void PrintWaitLine();
    void EmitProgressJson(bool bForce);
    void Ticker();
    void Out(const std::string& strText);

    int m_nOutput;
    int m_nBars;
    IClock& m_RealClock;
    IClock* m_pRunClock = nullptr;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    CProgressBarModel m_OverallBar;
    CProgressBarModel m_StepBar;
    std::recursive_mutex m_csDraw;
    std::string m_strCaption;
    std::string m_strPort;
    std::string m_strLastDrawn;
    bool m_bLineOpen = false;
    DWORD m_dwLastDrawTick = 0;
    DWORD m_dwLastJsonTick = 0;
    DWORD m_dwLastJsonFrames = 0;
    QWORD m_qwLastJsonSent = 0;
    int m_nLastTenth = -1;
    int m_nResult = -1;
    bool m_bMuted = false;
    bool m_bFinished = false;   // the line is ended; nothing more is drawn

    QWORD m_qwTotal = 0;
    QWORD m_qwSent = 0;
    DWORD m_dwFrames = 0;
    QWORD m_qwUnfinished = 0;
    std::deque<std::pair<DWORD, QWORD>> m_Samples;   // (real tick, bytes sent)

    bool m_bWaiting = false;
    int m_nWaitEvent = WATCHED_EVENT_NONE;
    DWORD m_dwWaitStart = 0;
    DWORD m_dwWaitMs = 0;
    DWORD m_dwReopenMs = 0;          // 0: the run's reopening is not shown
    bool m_bClosedMidRun = false;
    DWORD m_dwClosedTick = 0;

    CEvent m_StopTicking{true, false};
    std::thread m_Ticker;
};
