// vuqctl info [--json] [--legacy] IMAGE: parses IMAGE as the updater would and reports
// what it holds, as far as the parse got; with --legacy, what the legacy run takes
// from it and whether its checks pass.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/LegacyImageCheck.h"
#include "cli/Verbs.h"
#include "image/OSUtil.h"

namespace
{
// Filled by CLI11 from the command line before RunInfo reads it.
struct INFO_OPTIONS
{
    std::string strImage;
    bool bJson = false;
    bool bLegacy = false;
};

// Lowercase, two characters per byte, most significant nibble first: {0x0A, 0xF3} gives "0af3".
std::string HexBytes(const BYTE* pBytes, size_t nLen)
{
    static const char HEX[] = "0123456789abcdef";
    std::string strHex;
    for (size_t i = 0; i < nLen; ++i)
    {
        strHex += HEX[pBytes[i] >> 4];
        strHex += HEX[pBytes[i] & 0x0F];
    }
    return strHex;
}

// Each group of fields is added only once m_nParseStage shows the parse got that far, so a failed
// parse still reports what it read; a parse stopped after the header gives image_flag and keys but
// no version.
nlohmann::json InfoJson(COSUtil& util, int nCode)
{
    nlohmann::json info;
    info["code"] = nCode;
    if (util.m_nParseStage >= PARSE_HEADER_KEPT)
    {
        info["image_flag"] = util.m_dwImageFlag;
        info["os_size"] = nlohmann::json::array();
        for (DWORD dwSize : util.m_dwOSSize)
            info["os_size"].push_back(dwSize);
        info["release_tag"] = util.m_dwHeaderWords[0];
        info["keys"] = nlohmann::json::array();
        // Header words 1 to 8 become the eight-entry "keys" array; word 0 is the release tag and
        // words 9 and 10 follow separately.
        for (int i = 1; i <= 8; ++i)
            info["keys"].push_back(util.m_dwHeaderWords[i]);
        info["flash_type"] = util.m_dwHeaderWords[9];
        info["key10"] = util.m_dwHeaderWords[10];
        info["bluetooth"] = HexBytes(util.m_Bluetooth, BLUETOOTH_SIZE);
    }
    if (util.m_nParseStage >= PARSE_OEM_READ)
    {
        char szVersion[VERSION_TEXT_MAX + 1];
        // The buffer holds VERSION_TEXT_MAX characters plus the terminator, and its size is passed
        // so the text cannot overrun it.
        util.GetVersionText(szVersion, sizeof(szVersion));
        info["version"] = szVersion;
    }
    if (util.m_nParseStage >= PARSE_RESERVE_FOUND)
        info["reserve_blocks"] = util.m_dwReserveBlocks;
    // The part table is only shown for a full parse, since descriptors are not known to be filled
    // otherwise.
    if (nCode == IMAGE_OK)
    {
        info["parts"] = nlohmann::json::array();
        for (int nPart = PART_RESERVE; nPart <= PART_MOT_FILE; ++nPart)
        {
            const HEADER_DESCRIPTOR& entry = util.GetDescriptor(nPart);
            info["parts"].push_back(
                {{"id", nPart}, {"name", entry.pszName}, {"offset", entry.nOffset}, {"size", entry.nSize}});
        }
    }
    return info;
}

// Mirrors InfoJson field for field, with the same stage gating, as human-readable lines; Key10 is
// printed in decimal while the other header words are hex.
void PrintSummary(const std::string& strImage, COSUtil& util, int nCode)
{
    std::printf("Image:          %s\n", strImage.c_str());
    std::printf("Parse code:     %d (%s)\n", nCode, ParseCodeText(nCode));
    if (util.m_nParseStage >= PARSE_HEADER_KEPT)
    {
        std::printf("Image Flag:     0x%03X\n", util.m_dwImageFlag);
        std::printf("OS size:       ");
        for (DWORD dwSize : util.m_dwOSSize)
            std::printf(" %u", dwSize);
        std::printf("\n");
        std::printf("RELEASE Tag:    0x%08X\n", util.m_dwHeaderWords[0]);
        for (int i = 1; i <= 8; ++i)
            std::printf("Key%d:           0x%08X\n", i, util.m_dwHeaderWords[i]);
        std::printf("Flash Type:     0x%08X\n", util.m_dwHeaderWords[9]);
        std::printf("Key10:          %u\n", util.m_dwHeaderWords[10]);
        std::printf("Bluetooth:      %s\n", HexBytes(util.m_Bluetooth, BLUETOOTH_SIZE).c_str());
    }
    if (util.m_nParseStage >= PARSE_OEM_READ)
    {
        char szVersion[VERSION_TEXT_MAX + 1];
        util.GetVersionText(szVersion, sizeof(szVersion));
        std::printf("Version:        %s\n", szVersion);
    }
    if (util.m_nParseStage >= PARSE_RESERVE_FOUND)
        std::printf("Reserve blocks: %u\n", util.m_dwReserveBlocks);
    if (nCode == IMAGE_OK)
    {
        std::printf("Parts:\n  id  %-16s %12s %12s\n", "name", "offset", "size");
        for (int nPart = PART_RESERVE; nPart <= PART_MOT_FILE; ++nPart)
        {
            const HEADER_DESCRIPTOR& entry = util.GetDescriptor(nPart);
            // Offsets and sizes are cast to long long so %lld matches whatever width they have.
            std::printf("  %2d  %-16s %12lld %12lld\n", nPart, entry.pszName, static_cast<long long>(entry.nOffset),
                        static_cast<long long>(entry.nSize));
        }
    }
}

// Fields appear as far as the legacy checks got: sizes after the header was read, reserve blocks
// after the entry was found, and length and version only when every check passed.
nlohmann::json LegacyInfoJson(const LEGACY_IMAGE_CHECK& check, bool bAccepted)
{
    nlohmann::json info;
    info["legacy"] = true;
    info["accepted"] = bAccepted;
    // JSON null, not an empty string, marks an accepted image, so consumers can test the reason
    // for null.
    info["reason"] = bAccepted ? nlohmann::json(nullptr) : nlohmann::json(check.strReason);
    if (check.bHeaderRead)
    {
        info["image_flag"] = check.dwFlag;
        info["sizes"] = {{"os", check.dwOs},     {"bl", check.dwBl},     {"ud", check.dwUd}, {"vn", check.dwVn},
                         {"eb", check.dwEb},     {"gsm1", check.dwGsm1}, {"gsm2", check.dwGsm2}};
    }
    if (check.bReserveFound)
        info["reserve_blocks"] = check.dwReserveBlocks;
    if (bAccepted)
    {
        info["file_length"] = check.qwFileLength;
        info["version"] = check.strVersion;
    }
    return info;
}

void PrintLegacySummary(const std::string& strImage, const LEGACY_IMAGE_CHECK& check, bool bAccepted)
{
    std::printf("Image:          %s\n", strImage.c_str());
    if (bAccepted)
        std::printf("Legacy run:     takes the image\n");
    else
        std::printf("Legacy run:     refuses the image: %s\n", check.strReason.c_str());
    if (check.bHeaderRead)
    {
        std::printf("Image Flag:     0x%03X\n", check.dwFlag);
        std::printf("Sizes taken:    OS %u, BL %u, UD %u, VN %u, EB %u, GSM %u + %u\n", check.dwOs, check.dwBl,
                    check.dwUd, check.dwVn, check.dwEb, check.dwGsm1, check.dwGsm2);
    }
    if (check.bReserveFound)
        std::printf("Reserve blocks: %u\n", check.dwReserveBlocks);
    if (bAccepted)
        std::printf("Version:        %s\n", check.strVersion.c_str());
}

// The legacy run's view: exit 0 when its checks pass, 1 when they refuse the image,
// 2 when the file cannot be opened.
int RunLegacyInfo(const INFO_OPTIONS& options)
{
    // errno is cleared so a failed open reports its own error rather than one left by earlier
    // calls.
    LEGACY_IMAGE_CHECK check;
    bool bOpened = false;
    errno = 0;
    bool bAccepted = CheckLegacyImage(options.strImage, &check, &bOpened);
    // Only an open failure ends here; a refused image still prints its report below before exiting
    // with EXIT_FAILED.
    if (!bOpened)
    {
        std::fprintf(stderr, "vuqctl info --legacy: %s: cannot open: %s\n", options.strImage.c_str(),
                     std::strerror(errno));
        return EXIT_USAGE;
    }
    if (options.bJson)
        std::printf("%s\n",
                    LegacyInfoJson(check, bAccepted).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    else
        PrintLegacySummary(options.strImage, check, bAccepted);
    // The refusal also goes to stderr so it is seen when stdout carries JSON or is redirected.
    if (!bAccepted)
        std::fprintf(stderr, "vuqctl info --legacy: %s: the legacy updater would refuse this image: %s\n",
                     options.strImage.c_str(), check.strReason.c_str());
    return bAccepted ? EXIT_OK : EXIT_FAILED;
}

// The legacy path bypasses COSUtil entirely; otherwise the image is parsed once and reported in
// the chosen form.
int RunInfo(const INFO_OPTIONS& options)
{
    if (options.bLegacy)
        return RunLegacyInfo(options);
    COSUtil util;
    int nCode = 0;
    int nExit = OpenImage("info", options.strImage, util, &nCode);
    // Code 0 means the file could not be opened, so nothing is printed; any nonzero code, even a
    // failed parse, still reports what was parsed and returns OpenImage's exit status.
    if (nCode == 0)
        return nExit;
    if (options.bJson)
    {
        std::printf("%s\n", InfoJsonText(util, nCode).c_str());
    }
    else
    {
        PrintSummary(options.strImage, util, nCode);
    }
    return nExit;
}
}

std::string InfoJsonText(COSUtil& util, int nCode)
{
    // The version text may hold any bytes: invalid UTF-8 is replaced, never thrown on.
    return InfoJson(util, nCode).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AddInfoVerb(CLI::App& app, int* pnExit)
{
    // Shared so the struct outlives this function: CLI11 binds the flags to its fields by
    // reference and the callback runs later, after parsing.
    auto pOptions = std::make_shared<INFO_OPTIONS>();
    CLI::App* pVerb = app.add_subcommand("info", "Parse IMAGE as the updater would and report what it holds");
    pVerb->add_flag("--json", pOptions->bJson, "Print one JSON object instead of a summary");
    pVerb->add_flag("--legacy", pOptions->bLegacy,
                    "Report what the legacy updater takes from IMAGE and whether its checks pass");
    pVerb->add_option("IMAGE", pOptions->strImage, "Image file (read only)")->required();
    // Runs once the subcommand's arguments are parsed; the result reaches the caller only through
    // pnExit.
    pVerb->callback([pOptions, pnExit] { *pnExit = RunInfo(*pOptions); });
}
