// COSUtil: building the images sent to the handset, a rebuilt header followed by
// the parts its flag selects, in one caller-owned buffer.
#include <cstring>

#include "common/ByteOrder.h"
#include "common/Trace.h"
#include "image/OSUtil.h"

namespace
{
// For trace lines only. The pointer is cut to unsigned, so only its low bits are printed where
// pointers are wider.
unsigned PtrText(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// Bootloader, UD and MOT images carry the OEM block in the OS slot when no OS part is selected.
constexpr DWORD FLAG_NEEDS_OEM_BLOCK = FLAG_BL | FLAG_UD | FLAG_MOT;
}

QWORD COSUtil::EntrySize(int nPart) const
{
    // A negative descriptor size is treated as an empty part.
    int64_t nSize = GetDescriptor(nPart).nSize;
    return nSize < 0 ? 0 : static_cast<QWORD>(nSize);
}

bool COSUtil::OsPartSize(int nOsType, QWORD* pqwSize) const
{
    switch (nOsType)
    {
    case OS_TYPE_OS:
        *pqwSize = EntrySize(PART_OS);
        return true;
    case OS_TYPE_RESERVE:
        *pqwSize = EntrySize(PART_RESERVE);
        return true;
    // The reserve part comes first and the OS part second; this sum must match the order
    // PrepareOSOnMem copies them in.
    case OS_TYPE_RESERVE_AND_OS:
        *pqwSize = EntrySize(PART_RESERVE) + EntrySize(PART_OS);
        return true;
    default:
        return false;
    }
}

bool COSUtil::RequiredSize(DWORD dwFlag, int nOsType, QWORD* pqwSize) const
{
    // The total is computed in 64 bits, so adding part sizes cannot wrap before the 32-bit check
    // at the end.
    QWORD qwSize = IMAGE_HEADER_SIZE;
    if (dwFlag & FLAG_OS)
    {
        QWORD qwOs = 0;
        if (!OsPartSize(nOsType, &qwOs))
            return false;
        qwSize += qwOs;
    }
    else if (dwFlag & FLAG_NEEDS_OEM_BLOCK)
    {
        // The OS slot holds either the OS parts or the OEM block, never both.
        qwSize += OEM_BLOCK_SIZE;
    }
    if (dwFlag & FLAG_BL)
        qwSize += EntrySize(PART_BL);
    if (dwFlag & FLAG_UD)
        qwSize += EntrySize(PART_UD);
    if (dwFlag & FLAG_VN)
        qwSize += EntrySize(PART_VN);
    if (dwFlag & FLAG_EB)
        qwSize += EntrySize(PART_EB);
    // The MOT flag brings two parts: PART_MOT and PART_MOT_FILE.
    if (dwFlag & FLAG_MOT)
        qwSize += EntrySize(PART_MOT) + EntrySize(PART_MOT_FILE);
    *pqwSize = qwSize;
    // *pqwSize is written even when the total exceeds 32 bits, so the caller can trace it.
    // Example: header plus reserve 0x1000, OS 0x200000 and BL 0x8000 gives IMAGE_HEADER_SIZE +
    // 0x209000.
    return qwSize <= 0xFFFFFFFFull;
}

bool COSUtil::PrepareHeader(DWORD dwFlag, int nOsType, BYTE* pBuf)
{
    Trace(false, "COSUtil::PrepareHeader++ pBuf = 0x%X\r\n", PtrText(pBuf));
    bool bOk = false;
    QWORD qwOsWord = 0;
    // Any bit at or above FLAG_LIMIT rejects the flag, since the flag is compared as a whole
    // number.
    if (dwFlag >= FLAG_LIMIT)
    {
        Trace(false, "unknown flag bit\r\n");
    }
    else if (pBuf == nullptr)
    {
        Trace(false, "PrepareHeader : invalid buffer\r\n");
    }
    else if ((dwFlag & FLAG_OS) && !OsPartSize(nOsType, &qwOsWord))
    {
        Trace(false, "OS_TYPE unknown!!!\r\n");
    }
    else if (qwOsWord > 0xFFFFFFFFull)
    {
        // Only the OS word is checked here; the other words are bounded by RequiredSize in
        // PrepareOSOnMem.
        Trace(false, "PrepareHeader : OS part size does not fit a size word\r\n");
    }
    else
    {
        // With no OS part, word 0 is OEM_BLOCK_SIZE when the block is sent, and 0 otherwise.
        if (!(dwFlag & FLAG_OS) && (dwFlag & FLAG_NEEDS_OEM_BLOCK))
            qwOsWord = OEM_BLOCK_SIZE;
        BYTE header[IMAGE_HEADER_SIZE] = {};
        std::memcpy(header, IMAGE_TAG, 4);
        WriteLE32(header + OFFSET_IMAGE_FLAG, dwFlag);
        // Word order is the data order after the header: OS slot, BL, UD, VN, EB, then MOT and
        // MOT_FILE at indexes 6 and 7. Index 5 stays zero.
        DWORD dwSizes[SIZE_WORD_COUNT] = {};
        dwSizes[0] = static_cast<DWORD>(qwOsWord);
        if (dwFlag & FLAG_BL)
            dwSizes[1] = static_cast<DWORD>(EntrySize(PART_BL));
        if (dwFlag & FLAG_UD)
            dwSizes[2] = static_cast<DWORD>(EntrySize(PART_UD));
        if (dwFlag & FLAG_VN)
            dwSizes[3] = static_cast<DWORD>(EntrySize(PART_VN));
        if (dwFlag & FLAG_EB)
            dwSizes[4] = static_cast<DWORD>(EntrySize(PART_EB));
        if (dwFlag & FLAG_MOT)
        {
            dwSizes[6] = static_cast<DWORD>(EntrySize(PART_MOT));
            dwSizes[7] = static_cast<DWORD>(EntrySize(PART_MOT_FILE));
        }
        for (DWORD i = 0; i < SIZE_WORD_COUNT; ++i)
            WriteLE32(header + OFFSET_OS_SIZE + 4 * i, dwSizes[i]);
        // These words come from m_dwHeaderWords and are written after the size words starting at
        // OFFSET_RELEASE_TAG.
        for (DWORD i = 0; i < HEADER_WORDS_HELD; ++i)
            WriteLE32(header + OFFSET_RELEASE_TAG + 4 * i, m_dwHeaderWords[i]);
        std::memcpy(header + OFFSET_BLUETOOTH, m_Bluetooth, BLUETOOTH_SIZE);
        // The header is built on the stack and copied whole, so pBuf is untouched on every failure
        // path.
        std::memcpy(pBuf, header, IMAGE_HEADER_SIZE);
        bOk = true;
    }
    Trace(false, "COSUtil::PrepareHeader--\r\n");
    return bOk;
}

// Called once with a null pBuf, it returns the required size. Called again with a buffer of at
// least that size, it returns 1 on success. It returns 0 on any error.
DWORD COSUtil::PrepareOSOnMem(DWORD dwFlag, int nOsType, BYTE* pBuf, DWORD dwLen)
{
    Trace(false, "COSUtil : PrepareOSOnMem++ flag = 0x%X, pBuf = 0x%X\r\n", dwFlag, PtrText(pBuf));
    DWORD dwResult = 0;
    QWORD qwRequired = 0;
    if (dwFlag >= FLAG_LIMIT)
    {
        Trace(false, "unknown flag\r\n");
    }
    else if ((dwFlag & FLAG_OS) && nOsType != OS_TYPE_OS && nOsType != OS_TYPE_RESERVE &&
             nOsType != OS_TYPE_RESERVE_AND_OS)
    {
        // Refused outright: a header whose size word [0] does not match the data after it
        // would be sent otherwise.
        Trace(false, "OS_TYPE unknown!!!\r\n");
    }
    else if (!RequiredSize(dwFlag, nOsType, &qwRequired))
    {
        Trace(false, "required size %llu does not fit 32 bits\r\n", static_cast<unsigned long long>(qwRequired));
    }
    else if (pBuf == nullptr)
    {
        Trace(false, "buffer is invalid, return required size\r\n");
        // Size query: a size that fits 32 bits is returned; oversize totals were already refused
        // with 0.
        dwResult = static_cast<DWORD>(qwRequired);
    }
    else if (dwLen < qwRequired)
    {
        Trace(false, "buffer is not enough");
    }
    else if (!PrepareHeader(dwFlag, nOsType, pBuf))
    {
        Trace(false, "prepare header error\r\n");
    }
    else
    {
        // Signed, so a part larger than the remaining space drives it below zero, where the check
        // at the end can see it.
        int64_t nFree = static_cast<int64_t>(dwLen) - IMAGE_HEADER_SIZE;
        BYTE* pPos = pBuf + IMAGE_HEADER_SIZE;
        bool bOk = true;
        // Copies one part at the running position; pszTag names it in the failure line.
        auto Put = [&](int nPart, const char* pszTag) {
            // After the first failed part, later parts are skipped, and the failure line names
            // only the first.
            if (!bOk)
                return;
            // Extract is given the remaining space as its limit, so it cannot be asked to write
            // past dwLen.
            if (nFree < 0 || !Extract(nPart, pPos, static_cast<QWORD>(nFree)))
            {
                Trace(false, "Extract %s fail buf = 0x%X, len = %lld\r\n", pszTag, PtrText(pPos),
                      static_cast<long long>(nFree));
                bOk = false;
                return;
            }
            // The position advances by the descriptor size, the same value RequiredSize and the
            // header used.
            int64_t nSize = static_cast<int64_t>(EntrySize(nPart));
            pPos += nSize;
            nFree -= nSize;
        };
        // The reserve part is copied before the OS part, matching word 0's sum in the header.
        if (dwFlag & FLAG_OS)
        {
            if (nOsType == OS_TYPE_RESERVE || nOsType == OS_TYPE_RESERVE_AND_OS)
                Put(PART_RESERVE, "PART_RESERVE");
            if (nOsType == OS_TYPE_OS || nOsType == OS_TYPE_RESERVE_AND_OS)
                Put(PART_OS, "PART_OS");
        }
        else if (dwFlag & FLAG_NEEDS_OEM_BLOCK)
        {
            // The OEM block stands in for the reserve region: the OEM info at its place and
            // zeros elsewhere, so the same image always gives the same bytes.
            if (nFree < static_cast<int64_t>(OEM_BLOCK_SIZE))
            {
                bOk = false;
                nFree -= OEM_BLOCK_SIZE;
            }
            else
            {
                // The whole block is zeroed first, so bytes outside the OEM info are the same on
                // every call.
                std::memset(pPos, 0, OEM_BLOCK_SIZE);
                std::memcpy(pPos + OEM_INFO_REGION_OFFSET, m_OemInfo, OEM_INFO_SIZE);
                pPos += OEM_BLOCK_SIZE;
                nFree -= OEM_BLOCK_SIZE;
            }
        }
        if (dwFlag & FLAG_BL)
            Put(PART_BL, "PART_BL");
        if (dwFlag & FLAG_UD)
            Put(PART_UD, "PART_UD");
        if (dwFlag & FLAG_VN)
            Put(PART_VN, "PART_VN");
        if (dwFlag & FLAG_EB)
            Put(PART_EB, "PART_EB");
        if (dwFlag & FLAG_MOT)
        {
            Put(PART_MOT, "PART_MOT");
            Put(PART_MOT_FILE, "PART_MOT");
        }
        // Any negative space left means the parts outgrew the buffer; the result is 0 even if each
        // Extract reported success.
        if (nFree < 0)
        {
            Trace(false, "Buffer overrun!!!\r\n");
        }
        else if (bOk)
        {
            // The buffer is remembered only after a complete build, so m_pBuf never points at a
            // half-filled image.
            m_pBuf = pBuf;
            m_nBufLen = dwLen;
            dwResult = 1;
        }
    }
    Trace(false, "COSUtil : PrepareOSOnMem--\r\n");
    return dwResult;
}
