// Opening images and writing outputs for the verbs of vuqctl.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/Verbs.h"
#include "image/OSUtil.h"
#include "image/ParseVerdict.h"

// Opens an image for a verb, writes a verb's output bytes and reads numeric arguments, reporting
// each failure on stderr with the verb and path. OpenImage first probes the path with fopen so an
// unopenable file is reported with the system's reason. It then lets COSUtil::InitFile parse the
// image: code 0 maps to EXIT_USAGE, and a nonzero code with a failed parse maps to EXIT_FAILED.
// ParseNumber accepts decimal or 0x-prefixed hex that fits a DWORD.
int OpenImage(const char* pszVerb, const std::string& strPath, COSUtil& util, int* pnCode)
{
    *pnCode = 0;
    // Tried here first so the message can give the system's reason.
    std::FILE* pProbe = std::fopen(strPath.c_str(), "rb");
    if (pProbe == nullptr)
    {
        std::fprintf(stderr, "vuqctl %s: %s: cannot open: %s\n", pszVerb, strPath.c_str(), std::strerror(errno));
        return EXIT_USAGE;
    }
    std::fclose(pProbe);

    int nCode = 0;
    bool bOk = util.InitFile(strPath.c_str(), &nCode);
    *pnCode = nCode;
    // The code is stored through pnCode before these checks, so callers tell "could not open" (0)
    // from a failed parse (nonzero) by the code alone.
    if (nCode == 0)
    {
        std::fprintf(stderr, "vuqctl %s: %s: cannot open\n", pszVerb, strPath.c_str());
        return EXIT_USAGE;
    }
    if (!bOk)
    {
        std::fprintf(stderr, "vuqctl %s: %s: not a usable image (code %d: %s)\n", pszVerb, strPath.c_str(), nCode,
                     ParseCodeText(nCode));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

const char* ParseCodeText(int nCode)
{
    return ImageParseCodeText(nCode);
}

bool WriteOutput(const char* pszVerb, const std::string& strPath, const std::vector<BYTE>& bytes)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr)
    {
        std::fprintf(stderr, "vuqctl %s: %s: cannot create: %s\n", pszVerb, strPath.c_str(), std::strerror(errno));
        return false;
    }
    // An empty vector counts as written without calling fwrite; errno is saved at once because
    // fclose may change it.
    bool bOk = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    int nWriteErr = errno;
    // A failing close can lose buffered data, so it counts as a write failure, but an earlier
    // write error keeps its own errno.
    if (std::fclose(pFile) != 0 && bOk)
    {
        bOk = false;
        nWriteErr = errno;
    }
    if (!bOk)
        std::fprintf(stderr, "vuqctl %s: %s: cannot write: %s\n", pszVerb, strPath.c_str(), std::strerror(nWriteErr));
    return bOk;
}

bool ParseNumber(const std::string& strText, DWORD* pdwValue)
{
    bool bHex = strText.size() > 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
    const char* pszDigits = strText.c_str() + (bHex ? 2 : 0);
    // strtoull would skip a leading space and accept a sign (a '-' wraps around), so these are
    // refused up front. "0x" alone is not taken as hex: base 10 stops at 'x' and pEnd check fails.
    if (*pszDigits == '\0' || *pszDigits == '-' || *pszDigits == '+' || *pszDigits == ' ')
        return false;
    char* pEnd = nullptr;
    errno = 0;
    unsigned long long nValue = std::strtoull(pszDigits, &pEnd, bHex ? 16 : 10);
    // Example: "0x100000000" parses to 4294967296, above 0xFFFFFFFF, so it is refused rather than
    // truncated.
    if (errno != 0 || *pEnd != '\0' || nValue > 0xFFFFFFFFull)
        return false;
    *pdwValue = static_cast<DWORD>(nValue);
    return true;
}
