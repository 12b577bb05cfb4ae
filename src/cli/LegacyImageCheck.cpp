/*
 * Replays the legacy run's checks on an image file, filling LEGACY_IMAGE_CHECK as far as they get.
 * CheckLegacyImage reads the fixed header and takes the flag-selected part sizes. It asks
 * DefineReserveRegion for the reserved entry's block count and compares that region with the OS
 * part. It then checks that every used part lies inside the file and that each download total
 * stays within a signed 32-bit position. The first failing check stores its reason through Refuse
 * and returns false. The version text is read last, only when the reserve region reaches its OEM
 * sector.
 */
#include "cli/LegacyImageCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/ByteOrder.h"
#include "image/ImageFormat.h"
#include "legacy/LegacyReserveRegion.h"
#include "legacy/LegacyRun.h"

namespace
{
// The legacy run's largest file position and download: a signed 32-bit position.
constexpr QWORD POSITION_MAX = 0x7FFFFFFF;

// Output longer than 199 characters is truncated; vsnprintf still terminates the buffer, so the
// returned string is always well formed.
__attribute__((format(printf, 1, 2))) std::string Format(const char* pszFormat, ...)
{
    char szText[200];
    std::va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    return szText;
}

// Closes the file on every one of CheckLegacyImage's early returns; copying is deleted so the
// handle is never closed twice.
class CImageFile
{
public:
    explicit CImageFile(const std::string& strPath) : m_pFile(std::fopen(strPath.c_str(), "rb")) {}
    ~CImageFile()
    {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
    }
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;
    std::FILE* Get() const { return m_pFile; }

private:
    std::FILE* m_pFile;
};

// Size words are consecutive little-endian DWORDs: index 2 reads the four bytes at OFFSET_OS_SIZE
// + 8.
DWORD SizeWord(const BYTE* pHeader, DWORD dwIndex)
{
    return ReadLE32(pHeader + OFFSET_OS_SIZE + 4 * dwIndex);
}

// Returns false so each failing check can end with a single return statement.
bool Refuse(LEGACY_IMAGE_CHECK* pCheck, const std::string& strReason)
{
    pCheck->strReason = strReason;
    return false;
}

// On a failed seek or short read strVersion stays empty; the decrypted length is clamped to
// VERSION_TEXT_MAX before bytes are taken.
void ReadVersionText(std::FILE* pFile, DWORD dwKey1, LEGACY_IMAGE_CHECK* pCheck)
{
    BYTE sector[SECTOR_SIZE];
    if (std::fseek(pFile, static_cast<long>(IMAGE_HEADER_SIZE + OEM_INFO_SECTOR * SECTOR_SIZE), SEEK_SET) != 0 ||
        std::fread(sector, 1, SECTOR_SIZE, pFile) != SECTOR_SIZE)
        return;
    DWORD dwText = DecryptVersionText(sector, SECTOR_SIZE, dwKey1);
    if (dwText > VERSION_TEXT_MAX)
        dwText = VERSION_TEXT_MAX;
    pCheck->strVersion.assign(reinterpret_cast<const char*>(sector), dwText);
}
}

bool CheckLegacyImage(const std::string& strPath, LEGACY_IMAGE_CHECK* pCheck, bool* pbOpened)
{
    *pCheck = LEGACY_IMAGE_CHECK();
    CImageFile image(strPath);
    *pbOpened = image.Get() != nullptr;
    if (image.Get() == nullptr)
        return Refuse(pCheck, "the file cannot be opened");
    std::FILE* pFile = image.Get();

    BYTE header[IMAGE_HEADER_SIZE];
    if (std::fread(header, 1, IMAGE_HEADER_SIZE, pFile) != IMAGE_HEADER_SIZE)
        return Refuse(pCheck, Format("the header is shorter than %u bytes", IMAGE_HEADER_SIZE));
    pCheck->bHeaderRead = true;

    // The flag and the sizes it selects; the parts lie in the file in the order of
    // their size words, whatever the flag says.
    const DWORD dwFlag = ReadLE32(header + OFFSET_IMAGE_FLAG);
    pCheck->dwFlag = dwFlag;
    // A clear bit yields 0, so a part the flag leaves out counts as absent in every later check.
    auto take = [&](DWORD dwBit, DWORD dwWord) { return (dwFlag & dwBit) != 0 ? SizeWord(header, dwWord) : 0; };
    pCheck->dwOs = take(FLAG_OS, 0);
    pCheck->dwBl = take(FLAG_BL, 1);
    pCheck->dwUd = take(FLAG_UD, 2);
    pCheck->dwVn = take(FLAG_VN, 3);
    pCheck->dwEb = take(FLAG_EB, 4);
    pCheck->dwGsm1 = take(FLAG_MOT, 6);
    pCheck->dwGsm2 = take(FLAG_MOT, 7);
    // Offsets chain the raw size words whether or not their bits are set, in QWORD so the sums
    // cannot wrap. With size words 100 and 200, BL lies at IMAGE_HEADER_SIZE+100 and UD at
    // IMAGE_HEADER_SIZE+300.
    const QWORD qwBlOffset = IMAGE_HEADER_SIZE + static_cast<QWORD>(SizeWord(header, 0));
    const QWORD qwUdOffset = qwBlOffset + SizeWord(header, 1);
    const QWORD qwVnOffset = qwUdOffset + SizeWord(header, 2);
    const QWORD qwEbOffset = qwVnOffset + SizeWord(header, 3);
    const QWORD qwGsmOffset = qwEbOffset + SizeWord(header, 4);

    RESERVE_ENTRY_REQUEST request{};
    std::strcpy(request.szName, LEGACY_RESERVE_ENTRY_NAME);
    if (!DefineReserveRegion(pFile, &request))
        return Refuse(pCheck, "no flash layout with reserved entries at a block boundary of the OS part");
    if (!request.bFound)
        return Refuse(pCheck, std::string("the flash layout has no entry \"") + LEGACY_RESERVE_ENTRY_NAME +
                                  "\" among its first four");
    pCheck->bReserveFound = true;
    pCheck->dwReserveBlocks = request.dwNumBlocks;
    const QWORD qwReserveSize = static_cast<QWORD>(request.dwNumBlocks) * BLOCK_SIZE;
    // dwOs is 0 when FLAG_OS is clear, so then any reserve region of one block or more refuses the
    // image.
    if (qwReserveSize > pCheck->dwOs)
        return Refuse(pCheck, Format("the reserve region of %u blocks exceeds the OS part of %u bytes",
                                     request.dwNumBlocks, pCheck->dwOs));

    // ftell reports -1 on failure, and a failed seek also yields -1, so both cases are refused
    // alike.
    long nLength = std::fseek(pFile, 0, SEEK_END) == 0 ? std::ftell(pFile) : -1;
    if (nLength < 0)
        return Refuse(pCheck, "the file's length cannot be read");
    pCheck->qwFileLength = static_cast<QWORD>(nLength);
    // Clamping to POSITION_MAX makes a part reaching past that position count as outside the file.
    const QWORD qwLength = pCheck->qwFileLength < POSITION_MAX ? pCheck->qwFileLength : POSITION_MAX;

    struct REGION
    {
        bool bUsed;
        QWORD qwOffset;
        QWORD qwSize;
        const char* pszName;
    };
    const bool bPhase1 = (dwFlag & FLAG_UD) != 0;
    const REGION regions[] = {
        {bPhase1, IMAGE_HEADER_SIZE, LEGACY_PHASE1_OS_SIZE, "the start of the OS part sent in phase 1"},
        {true, IMAGE_HEADER_SIZE, pCheck->dwOs, "the OS part"},
        {pCheck->dwBl != 0, qwBlOffset, pCheck->dwBl, "the boot loader"},
        {pCheck->dwUd != 0, qwUdOffset, pCheck->dwUd, "the USB downloader"},
        {pCheck->dwVn != 0, qwVnOffset, pCheck->dwVn, "the Vantor part"},
        {pCheck->dwEb != 0, qwEbOffset, pCheck->dwEb, "the IPL part"},
        {pCheck->dwGsm1 != 0 || pCheck->dwGsm2 != 0, qwGsmOffset,
         static_cast<QWORD>(pCheck->dwGsm1) + pCheck->dwGsm2, "the module firmware"},
    };
    for (const REGION& region : regions)
    {
        // The offset is compared first, so qwLength - qwOffset cannot underflow.
        if (region.bUsed && (region.qwOffset > qwLength || region.qwSize > qwLength - region.qwOffset))
            return Refuse(pCheck, std::string(region.pszName) +
                                      Format(" (%llu bytes at %llu) lies beyond the file's %llu bytes",
                                             static_cast<unsigned long long>(region.qwSize),
                                             static_cast<unsigned long long>(region.qwOffset),
                                             static_cast<unsigned long long>(qwLength)));
    }

    // Each total is one download's size; with BL and UD both 0, phase 1 is IMAGE_HEADER_SIZE +
    // LEGACY_PHASE1_OS_SIZE.
    const QWORD qwPhase1 = static_cast<QWORD>(IMAGE_HEADER_SIZE) + LEGACY_PHASE1_OS_SIZE + pCheck->dwBl + pCheck->dwUd;
    const QWORD qwReserve =
        static_cast<QWORD>(IMAGE_HEADER_SIZE) + qwReserveSize + pCheck->dwBl + pCheck->dwVn + pCheck->dwEb;
    const QWORD qwGsm = static_cast<QWORD>(IMAGE_HEADER_SIZE) + pCheck->dwGsm1 + pCheck->dwGsm2;
    if ((bPhase1 && qwPhase1 > POSITION_MAX) || qwReserve > POSITION_MAX ||
        IMAGE_HEADER_SIZE + static_cast<QWORD>(pCheck->dwOs) > POSITION_MAX || qwGsm > POSITION_MAX)
        return Refuse(pCheck, Format("a download of this image exceeds %llu bytes", static_cast<unsigned long long>(POSITION_MAX)));

    // The run sends the reserve region's sector 63 with its version text decrypted.
    if (qwReserveSize >= static_cast<QWORD>(OEM_INFO_SECTOR + 1) * SECTOR_SIZE)
        ReadVersionText(pFile, ReadLE32(header + OFFSET_KEY1), pCheck);
    return true;
}
