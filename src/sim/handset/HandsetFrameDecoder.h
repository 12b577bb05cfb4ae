// CHandsetFrameDecoder: the handset's reading of download frames (link/FrameFormat.h)
// from the bytes as they arrive on its link, in pieces of any size. It knows the
// frame format only: what the handset does with a frame, and any fault it plays,
// is its owner's business.
//
// Contract:
// - Feed takes bytes until a frame is complete or a head is refused, and says how
//   many it took; the rest of the piece is fed again after the result is handled.
// - A frame is complete when its declared total length has arrived; its checksum
//   is then compared with the byte sum of its payload (a bad sum is still a frame).
// - A head whose total length is below the 10 bytes of head and checksum, or above
//   the largest frame the handset accepts, is refused: there is no length to trust,
//   so the decoder takes and discards every byte after it until Reset (its owner
//   resets once the link has gone quiet). Nothing of that length is allocated.
// - Memory grows with the bytes of the current frame that arrived, never with what
//   a head declares; there is no search for a frame start: the first 8 bytes after
//   a frame (or a Reset) are the next head.
#pragma once

#include <cstddef>
#include <vector>

#include "common/Types.h"

enum HANDSET_DECODE
{
    HANDSET_DECODE_MORE = 0,       // every byte taken, no frame complete
    HANDSET_DECODE_FRAME,          // a frame is complete: TakeFrame
    HANDSET_DECODE_BAD_LENGTH,     // a head was refused: TakeFrame gives its head
};

// A frame as the decoder read it.
struct DECODED_FRAME
{
    DWORD dwCommand = 0;
    DWORD dwDeclaredSize = 0;       // the head's total length
    std::vector<BYTE> Payload;      // empty for a refused head
    WORD wChecksum = 0;             // as received
    bool bSizeOk = false;           // 10 <= total length <= the largest frame
    bool bChecksumOk = false;
};

class CHandsetFrameDecoder
{
public:
    explicit CHandsetFrameDecoder(DWORD dwMaxFrame);

    // The largest total length a head may declare; read when the next head is complete.
    void SetMaxFrameSize(DWORD dwMaxFrame);
    // Forgets the frame in progress and a refused head: the next byte starts a head.
    void Reset();

    // Takes bytes of pBuf (nLen of them) until a frame is complete or a head is
    // refused; *pnUsed: how many it took. HANDSET_DECODE_MORE takes them all.
    int Feed(const BYTE* pBuf, size_t nLen, size_t* pnUsed);
    // Hands over the frame of the last FRAME or BAD_LENGTH result.
    void TakeFrame(DECODED_FRAME& frame);

    // The frame in progress.
    QWORD FrameBytes() const;                              // received so far, head included
    bool InFrame() const { return m_bInFrame; }            // its head was accepted
    DWORD Command() const { return m_Frame.dwCommand; }    // only InFrame
    DWORD DeclaredSize() const { return m_Frame.dwDeclaredSize; }
    const std::vector<BYTE>& Body() const;                 // payload and checksum bytes so far
    bool Refused() const { return m_bRefused; }

private:
    DWORD m_dwMaxFrame;
    BYTE m_Head[8] = {};
    size_t m_nHead = 0;
    bool m_bInFrame = false;
    bool m_bRefused = false;
    DECODED_FRAME m_Frame;
    // The body in blocks of BODY_BLOCK bytes, each taken when bytes arrive for it: a
    // head's length never sizes memory, and a large frame is never copied to grow.
    std::vector<std::vector<BYTE>> m_Blocks;
    size_t m_nBody = 0;
    mutable std::vector<BYTE> m_Joined;   // Body(): the blocks in one piece
};
