/*
 * Reassembles frames from bytes fed in pieces of any size. A fixed-size head gives the command and
 * the declared size, which must lie between FRAME_OVERHEAD and the current maximum. The rest of
 * the declared size is gathered in blocks, and its last two bytes are the little-endian checksum
 * of the payload before them. Feed stops at the end of each frame for TakeFrame, and after a
 * refused size it swallows every byte until Reset.
 */
#include "sim/handset/HandsetFrameDecoder.h"

#include <utility>

#include "common/ByteOrder.h"
#include "link/FrameFormat.h"

namespace
{
// A frame's body is kept in blocks of this size, each allocated when bytes arrive
// for it, so a head's length alone never sizes an allocation.
constexpr size_t BODY_BLOCK = 1024 * 1024;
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
    m_Blocks.clear();
    m_nBody = 0;
}

QWORD CHandsetFrameDecoder::FrameBytes() const
{
    if (m_bInFrame)
        return FRAME_HEAD_SIZE + static_cast<QWORD>(m_nBody);
    return m_nHead;
}

int CHandsetFrameDecoder::Feed(const BYTE* pBuf, size_t nLen, size_t* pnUsed)
{
    size_t nPos = 0;
    *pnUsed = 0;
    // The stream never resyncs by itself after a refused size.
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
        // Checked when the head completes, so a new maximum affects only heads completed later.
        m_Frame.bSizeOk = m_Frame.dwDeclaredSize >= FRAME_OVERHEAD && m_Frame.dwDeclaredSize <= m_dwMaxFrame;
        m_nHead = 0;
        *pnUsed = nPos;
        if (!m_Frame.bSizeOk)
        {
            m_bRefused = true;
            return HANDSET_DECODE_BAD_LENGTH;
        }
        m_bInFrame = true;
        m_Blocks.clear();
        m_nBody = 0;
    }
    size_t nBody = m_Frame.dwDeclaredSize - FRAME_HEAD_SIZE;
    while (nPos < nLen && m_nBody < nBody)
    {
        // Example: a body of 2.5 MiB is reserved as blocks of 1 MiB, 1 MiB and 0.5 MiB, each only
        // once bytes reach it.
        if (m_Blocks.empty() || m_Blocks.back().size() == m_Blocks.back().capacity())
        {
            size_t nLeft = nBody - m_nBody;
            m_Blocks.emplace_back();
            m_Blocks.back().reserve(nLeft < BODY_BLOCK ? nLeft : BODY_BLOCK);
        }
        std::vector<BYTE>& block = m_Blocks.back();
        size_t nRoom = block.capacity() - block.size();
        size_t nTake = nLen - nPos < nRoom ? nLen - nPos : nRoom;
        block.insert(block.end(), pBuf + nPos, pBuf + nPos + nTake);
        nPos += nTake;
        m_nBody += nTake;
    }
    *pnUsed = nPos;
    if (m_nBody < nBody)
        return HANDSET_DECODE_MORE;

    // The blocks go into one payload, each freed once copied, so the frame is held
    // about once, not twice.
    size_t nPayload = nBody - 2;
    m_Frame.Payload.clear();
    m_Frame.Payload.reserve(nBody);
    for (std::vector<BYTE>& block : m_Blocks)
    {
        m_Frame.Payload.insert(m_Frame.Payload.end(), block.begin(), block.end());
        std::vector<BYTE>().swap(block);
    }
    m_Blocks.clear();
    m_nBody = 0;
    m_Frame.wChecksum = ReadLE16(m_Frame.Payload.data() + nPayload);
    m_Frame.Payload.resize(nPayload);
    // A mismatch still returns the frame, with bChecksumOk false.
    m_Frame.bChecksumOk = FrameChecksum(m_Frame.Payload.data(), m_Frame.Payload.size()) == m_Frame.wChecksum;
    m_bInFrame = false;
    return HANDSET_DECODE_FRAME;
}

const std::vector<BYTE>& CHandsetFrameDecoder::Body() const
{
    // Joins the blocks of a frame still arriving into m_Joined, which the next call overwrites;
    // after a completed frame it is empty.
    m_Joined.clear();
    m_Joined.reserve(m_nBody);
    for (const std::vector<BYTE>& block : m_Blocks)
        m_Joined.insert(m_Joined.end(), block.begin(), block.end());
    return m_Joined;
}

void CHandsetFrameDecoder::TakeFrame(DECODED_FRAME& frame)
{
    frame = std::move(m_Frame);
    m_Frame = DECODED_FRAME();
}
