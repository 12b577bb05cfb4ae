// vuqctl pack --image IMAGE --agent AGENT [--legacy] [--wizard PATH] [--makensis PATH]
// --out UPDATE.exe: builds a one-file update for Windows with NSIS (cli/UpdateScript.h
// says what the update does when it runs).
//
// The image is checked as the chosen updater will check "temp.dat" (vuq: the parse
// vuqctl info reports; --legacy: the legacy run's own checks, vuqctl info --legacy),
// and one it would refuse is refused here with the reason: exit 11, nothing written.
// The image, the agent, the wizard and the icon are copied into a private temporary
// folder under the names the update gives them, so the image checked is the image
// packed and the generated script names no path from outside; makensis builds the
// update there, and only a finished update is copied to OUT. The folder is removed
// whatever happened.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/LegacyImageCheck.h"
#include "cli/LocalMachine.h"
#include "cli/PackMachine.h"
#include "cli/ProgramIcons.h"
#include "cli/UpdateScript.h"
#include "cli/Verbs.h"
#include "image/ImageFormat.h"
#include "image/OSUtil.h"

namespace
{
constexpr int EXIT_IMAGE_REFUSED = 11;
constexpr int EXIT_NO_MAKENSIS = 12;
constexpr int EXIT_MAKENSIS_FAILED = 13;

struct PACK_OPTIONS
{
    std::string strImage;
    std::string strAgent;
    std::string strWizard;
    std::string strMakensis;
    std::string strOut;
    bool bLegacy = false;
};

// The private folder of one pack, removed with everything in it when it goes.
class CPackFolder
{
public:
    CPackFolder() = default;
    ~CPackFolder()
    {
        if (!m_strPath.empty())
        {
            std::error_code ec;
            std::filesystem::remove_all(m_strPath, ec);
        }
    }
    CPackFolder(const CPackFolder&) = delete;
    CPackFolder& operator=(const CPackFolder&) = delete;

    bool Make() { return MakePrivateTempFolder(&m_strPath, "pack"); }
    std::string File(const char* pszName) const { return (std::filesystem::path(m_strPath) / pszName).string(); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

bool IsReadableFile(const std::string& strPath, std::string* pstrReason)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(strPath, ec))
    {
        *pstrReason = ec ? ec.message() : (std::filesystem::exists(strPath, ec) ? "not a file" : "no such file");
        return false;
    }
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr)
    {
        *pstrReason = "cannot be read";
        return false;
    }
    std::fclose(pFile);
    return true;
}

bool CopyInto(const std::string& strFrom, const std::string& strTo, const char* pszWhat)
{
    std::error_code ec;
    if (!std::filesystem::copy_file(strFrom, strTo, std::filesystem::copy_options::overwrite_existing, ec))
    {
        std::fprintf(stderr, "vuqctl pack: %s %s: cannot be copied for packing: %s\n", pszWhat, strFrom.c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

// The wizard to pack: the one given, else the one beside vuqctl, else the build
// tree's. Empty, with the reason on stderr, when there is none.
std::string ChooseWizard(const PACK_OPTIONS& options, const char* pszName)
{
    std::string strReason;
    if (!options.strWizard.empty())
    {
        if (IsReadableFile(options.strWizard, &strReason))
            return options.strWizard;
        std::fprintf(stderr, "vuqctl pack: wizard %s: %s\n", options.strWizard.c_str(), strReason.c_str());
        return std::string();
    }
    std::vector<std::string> folders;
    std::string strOwn = ProgramFolder();
    if (!strOwn.empty())
        folders.push_back(strOwn);
    for (const std::string& strFolder : BuildTreeWizardFolders())
        folders.push_back(strFolder);
    std::string strTried;
    for (const std::string& strFolder : folders)
    {
        std::string strCandidate = (std::filesystem::path(strFolder) / pszName).string();
        if (IsReadableFile(strCandidate, &strReason))
            return strCandidate;
        strTried += "\n  " + strCandidate;
    }
    std::fprintf(stderr,
                 "vuqctl pack: no %s beside vuqctl or in the build tree; tried:%s\n"
                 "give the wizard with --wizard PATH\n",
                 pszName, strTried.c_str());
    return std::string();
}

// Checks the packing copy of the image as the chosen updater will and reads its
// version text. False, with the reason on stderr, when that updater would refuse it.
bool CheckImage(const PACK_OPTIONS& options, const std::string& strCopy, std::string* pstrVersion)
{
    if (options.bLegacy)
    {
        LEGACY_IMAGE_CHECK check;
        bool bOpened = false;
        if (!CheckLegacyImage(strCopy, &check, &bOpened))
        {
            std::fprintf(stderr, "vuqctl pack --legacy: %s: the legacy updater would refuse this image: %s\n",
                         options.strImage.c_str(), check.strReason.c_str());
            return false;
        }
        *pstrVersion = check.strVersion;
        return true;
    }
    COSUtil util;
    int nCode = 0;
    if (!util.InitFile(strCopy.c_str(), &nCode))
    {
        std::fprintf(stderr, "vuqctl pack: %s: the updater would refuse this image (code %d: %s)\n",
                     options.strImage.c_str(), nCode, ParseCodeText(nCode));
        return false;
    }
    char szVersion[VERSION_TEXT_MAX + 1];
    util.GetVersionText(szVersion, sizeof(szVersion));
    *pstrVersion = szVersion;
    return true;
}

bool WriteBytes(const std::string& strPath, const BYTE* pBytes, size_t nLen)
{
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    bool bOk = std::fwrite(pBytes, 1, nLen, pFile) == nLen;
    return std::fclose(pFile) == 0 && bOk;
}

int RunPack(const PACK_OPTIONS& options)
{
    const char* pszVerb = options.bLegacy ? "pack --legacy" : "pack";
    const char* pszWizardName = options.bLegacy ? UPDATE_LEGACY_WIZARD_NAME : UPDATE_WIZARD_NAME;
    std::string strReason;
    if (!IsReadableFile(options.strImage, &strReason))
    {
        std::fprintf(stderr, "vuqctl %s: image %s: %s\n", pszVerb, options.strImage.c_str(), strReason.c_str());
        return EXIT_USAGE;
    }
    if (!IsReadableFile(options.strAgent, &strReason))
    {
        std::fprintf(stderr, "vuqctl %s: agent %s: %s\n", pszVerb, options.strAgent.c_str(), strReason.c_str());
        return EXIT_USAGE;
    }
    std::string strWizard = ChooseWizard(options, pszWizardName);
    if (strWizard.empty())
        return EXIT_USAGE;

    CPackFolder folder;
    if (!folder.Make())
        return EXIT_FAILED;
    const std::string strImageCopy = folder.File(UPDATE_IMAGE_NAME);
    if (!CopyInto(options.strImage, strImageCopy, "image"))
        return EXIT_FAILED;
    std::string strVersion;
    if (!CheckImage(options, strImageCopy, &strVersion))
        return EXIT_IMAGE_REFUSED;

    UPDATE_SCRIPT script;
    script.pszWizardName = pszWizardName;
    script.strRelease = VUQ_RELEASE;
    script.strVersionText = strVersion;
    std::string strScript;
    if (!MakeUpdateScript(script, &strScript, &strReason))
    {
        std::fprintf(stderr, "vuqctl %s: %s: %s\n", pszVerb, options.strImage.c_str(), strReason.c_str());
        return EXIT_IMAGE_REFUSED;
    }

    // makensis runs in the packing folder: a path given relative to here is made whole.
    std::string strMakensis;
    if (!options.strMakensis.empty())
    {
        std::error_code ecPath;
        strMakensis = std::filesystem::absolute(options.strMakensis, ecPath).string();
        if (ecPath)
            strMakensis = options.strMakensis;
    }
    if (strMakensis.empty() && !FindMakensis(&strMakensis))
    {
        std::fprintf(stderr,
                     "vuqctl %s: makensis (NSIS 3) was not found: install NSIS (Debian: apt-get install nsis; "
                     "Windows: the NSIS installer) or give --makensis PATH; nothing was written\n",
                     pszVerb);
        return EXIT_NO_MAKENSIS;
    }

    const BYTE* pIcon = options.bLegacy ? LEGACY_PROGRAM_ICON : VUQ_PROGRAM_ICON;
    size_t nIconSize = options.bLegacy ? LEGACY_PROGRAM_ICON_SIZE : VUQ_PROGRAM_ICON_SIZE;
    if (!CopyInto(options.strAgent, folder.File(UPDATE_AGENT_NAME), "agent") ||
        !CopyInto(strWizard, folder.File(pszWizardName), "wizard") ||
        !WriteBytes(folder.File(UPDATE_ICON_NAME), pIcon, nIconSize) ||
        !WriteBytes(folder.File(UPDATE_SCRIPT_NAME), reinterpret_cast<const BYTE*>(strScript.data()),
                    strScript.size()))
    {
        std::fprintf(stderr, "vuqctl %s: the packing folder %s could not be filled\n", pszVerb, folder.Path().c_str());
        return EXIT_FAILED;
    }

    std::printf("Packing %s (version \"%s\") with %s and %s\n", options.strImage.c_str(), strVersion.c_str(),
                options.strAgent.c_str(), strWizard.c_str());
    std::fflush(stdout);
    int nExit = 0;
    // Warnings are errors: the script is this program's own, so any warning is a fault.
    const std::vector<std::string> args = {"-V2", "-WX", "-NOCONFIG", "-INPUTCHARSET", "UTF8", UPDATE_SCRIPT_NAME};
    if (!RunProgram(strMakensis, args, folder.Path(), &nExit, &strReason))
    {
        std::fprintf(stderr, "vuqctl %s: makensis %s could not be started: %s\n", pszVerb, strMakensis.c_str(),
                     strReason.c_str());
        return EXIT_MAKENSIS_FAILED;
    }
    if (nExit != 0)
    {
        std::fprintf(stderr, "vuqctl %s: makensis %s failed (exit status %d); nothing was written\n", pszVerb,
                     strMakensis.c_str(), nExit);
        return EXIT_MAKENSIS_FAILED;
    }

    std::error_code ec;
    if (!std::filesystem::copy_file(folder.File(UPDATE_OUTPUT_NAME), options.strOut,
                                    std::filesystem::copy_options::overwrite_existing, ec))
    {
        std::fprintf(stderr, "vuqctl %s: %s: cannot be written: %s\n", pszVerb, options.strOut.c_str(),
                     ec.message().c_str());
        std::error_code ecRemove;
        std::filesystem::remove(options.strOut, ecRemove);
        return EXIT_FAILED;
    }
    std::printf("Wrote %s\n", options.strOut.c_str());
    return EXIT_OK;
}
}

void AddPackVerb(CLI::App& app, int* pnExit)
{
    auto pOptions = std::make_shared<PACK_OPTIONS>();
    CLI::App* pVerb = app.add_subcommand(
        "pack", "Build a one-file Windows update (NSIS) that runs the updater wizard on IMAGE with AGENT");
    pVerb->add_option("--image", pOptions->strImage, "The image (\"temp.dat\" of the update)")->required();
    pVerb->add_option("--agent", pOptions->strAgent, "The device agent (\"Tessik_Console.exe\" of the update)")
        ->required();
    pVerb->add_flag("--legacy", pOptions->bLegacy, "Pack the updater for older handsets (vuq-legacy.exe)");
    pVerb->add_option("--wizard", pOptions->strWizard,
                      "The wizard to pack (default: vuq.exe, or vuq-legacy.exe with --legacy, beside vuqctl, then "
                      "the build tree's)");
    pVerb->add_option("--makensis", pOptions->strMakensis, "The makensis program (default: found as NSIS installs it)");
    pVerb->add_option("--out", pOptions->strOut, "The update to write (UPDATE.exe)")->required();
    pVerb->callback([pOptions, pnExit] { *pnExit = RunPack(*pOptions); });
}
