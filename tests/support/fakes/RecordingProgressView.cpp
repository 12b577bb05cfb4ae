/*
 * Records what a progress dialog is shown so tests can read it back later, from any thread. Each
 * bar hooks the model's OnChanged to append a snapshot of its range and position. The view keeps
 * every caption and percent text in order, keeps only the latest title and heading, and logs each
 * message box and answers it with the set answer. EndDialog stores its result and then sets an
 * event that WaitForEnd blocks on. Every getter returns a copy taken under the lock.
 */
#include "testsupport/fakes/RecordingProgressView.h"

std::vector<RECORDED_BAR_STATE> CRecordingProgressBar::History()
{
    std::lock_guard<std::mutex> lock(m_csHistory);
    return m_History;
}

void CRecordingProgressBar::OnChanged()
{
    RECORDED_BAR_STATE state;
    // The snapshot is read from the model outside m_csHistory, so only the append is locked.
    GetRange(&state.nLower, &state.nUpper);
    state.nPos = GetPos();
    std::lock_guard<std::mutex> lock(m_csHistory);
    m_History.push_back(state);
}

// The bar count is fixed here and the vector is never resized, so pointers from GetBar stay valid
// for the view's life.
CRecordingProgressView::CRecordingProgressView(int nBars) : m_Bars(static_cast<size_t>(nBars))
{
}

IProgressBar* CRecordingProgressView::GetBar(int nBar)
{
    // An index out of range gives nullptr here, while Bar does no check.
    if (nBar < 0 || static_cast<size_t>(nBar) >= m_Bars.size())
        return nullptr;
    return &m_Bars[static_cast<size_t>(nBar)];
}

void CRecordingProgressView::SetCaption(const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // Every caption is kept, so a test can check the whole sequence and not just the last one.
    m_Captions.emplace_back(pszText);
}

void CRecordingProgressView::SetPercent(const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_Percents.emplace_back(pszText);
}

void CRecordingProgressView::SetTitle(const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // The title and heading keep only the latest value.
    m_strTitle = pszText;
}

void CRecordingProgressView::SetHeading(const char* pszText)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_strHeading = pszText;
}

int CRecordingProgressView::MessageBox(const char* pszText, const char* pszCaption, UINT uStyle)
{
    std::lock_guard<std::mutex> lock(m_csState);
    // The box is recorded and the answer read under the same lock. A concurrent
    // SetMessageBoxAnswer therefore applies to a whole call or not at all.
    m_Boxes.push_back({pszText, pszCaption, uStyle});
    return m_nAnswer;
}

void CRecordingProgressView::EndDialog(int nResult)
{
    {
        std::lock_guard<std::mutex> lock(m_csState);
        m_nResult = nResult;
    }
    // The result is stored before the event is set, so a woken waiter that calls Result sees it.
    m_Ended.Set();
}

void CRecordingProgressView::SetMessageBoxAnswer(int nAnswer)
{
    std::lock_guard<std::mutex> lock(m_csState);
    m_nAnswer = nAnswer;
}

std::vector<std::string> CRecordingProgressView::Captions()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Captions;
}

std::vector<std::string> CRecordingProgressView::Percents()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Percents;
}

std::vector<RECORDED_MESSAGE_BOX> CRecordingProgressView::MessageBoxes()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_Boxes;
}

std::string CRecordingProgressView::Title()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_strTitle;
}

std::string CRecordingProgressView::Heading()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_strHeading;
}

int CRecordingProgressView::Result()
{
    std::lock_guard<std::mutex> lock(m_csState);
    return m_nResult;
}

bool CRecordingProgressView::WaitForEnd(DWORD dwRealMs)
{
    // Waits in real time, not on the test clock, and returns false when the wait times out.
    return m_Ended.WaitReal(std::chrono::milliseconds(dwRealMs), false) == EVENT_SIGNALLED;
}
