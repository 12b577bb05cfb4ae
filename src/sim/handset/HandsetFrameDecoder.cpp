#include "sim/handset/HandsetFrameDecoder.h"

#include <utility>

#include "common/ByteOrder.h"
#include "link/FrameFormat.h"

namespace
{
// What a frame's body reserves when its head is accepted; beyond it the body grows
// with what arrives, so a head's length alone never sizes an allocation.
constexpr size_t BODY_RESERVE = 64 * 1024;
}

CHandsetFrameDecoder::CHandsetFrameDecoder(DWORD dwMaxFrame) : m_dwMaxFrame(dwMaxFrame)
{
}

void CHandsetFrameDecoder::SetMaxFrameSize(DWORD dwMaxFrame)
{
    m_dwMaxFrame = dwMaxFrame;
}

void CHandsetFrameDecoder::Reset()
{
    m_nHead = 0;
    m_bInFrame = false;
    m_bRefused = false;
    m_Body.clear();
}

QWORD CHandsetFrameDecoder::FrameBytes() const
{
    if (m_bInFrame)
        return FRAME_HEAD_SIZE + static_cast<QWORD>(m_Body.size());
    return m_nHead;
}

int CHandsetFrameDecoder::Feed(const BYTE* pBuf, size_t nLen, size_t* pnUsed)
{
    size_t nPos = 0;
    *pnUsed = 0;
    if (m_bRefused)
    {
        *pnUsed = nLen;
        return HANDSET_DECODE_MORE;
    }
    if (!m_bInFrame)
    {
        while (nPos < nLen && m_nHead < FRAME_HEAD_SIZE)
            m_Head[m_nHead++] = pBuf[nPos++];
        if (m_nHead < FRAME_HEAD_SIZE)
        {
            *pnUsed = nPos;
            return HANDSET_DECODE_MORE;
        }
        m_Frame = DECODED_FRAME();
        m_Frame.dwCommand = ReadLE32(m_Head);
        m_Frame.dwDeclaredSize = ReadLE32(m_Head + 4);
        m_Frame.bSizeOk = m_Frame.dwDeclaredSize >= FRAME_OVERHEAD && m_Frame.dwDeclaredSize <= m_dwMaxFrame;
        m_nHead = 0;
        *pnUsed = nPos;
        if (!m_Frame.bSizeOk)
        {
            m_bRefused = true;
            return HANDSET_DECODE_BAD_LENGTH;
        }
        m_bInFrame = true;
        m_Body.clear();
        size_t nBody = m_Frame.dwDeclaredSize - FRAME_HEAD_SIZE;
        m_Body.reserve(nBody < BODY_RESERVE ? nBody : BODY_RESERVE);
    }
    size_t nBody = m_Frame.dwDeclaredSize - FRAME_HEAD_SIZE;
    size_t nNeed = nBody - m_Body.size();
    size_t nTake = nLen - nPos < nNeed ? nLen - nPos : nNeed;
    m_Body.insert(m_Body.end(), pBuf + nPos, pBuf + nPos + nTake);
    nPos += nTake;
    *pnUsed = nPos;
    if (m_Body.size() < nBody)
        return HANDSET_DECODE_MORE;

    size_t nPayload = nBody - 2;
    m_Frame.wChecksum = ReadLE16(m_Body.data() + nPayload);
    m_Body.resize(nPayload);
    m_Frame.bChecksumOk = FrameChecksum(m_Body.data(), m_Body.size()) == m_Frame.wChecksum;
    m_Frame.Payload = std::move(m_Body);
    m_Body.clear();
    m_bInFrame = false;
    return HANDSET_DECODE_FRAME;
}

void CHandsetFrameDecoder::TakeFrame(DECODED_FRAME& frame)
{
    frame = std::move(m_Frame);
    m_Frame = DECODED_FRAME();
}
