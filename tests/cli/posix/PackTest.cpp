// vuqctl pack with the machine's makensis: what it packs, what it refuses (exit
// code, message, no update written, its private folder gone), and that a version
// text written in NSIS's own syntax is packed as plain text or refused, never run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/CliRunner.h"
#include "testsupport/ImageBuilder.h"
#include "testsupport/LegacyImage.h"

namespace
{
// A "Key1" whose bytes never store a printable character as the text's end.
constexpr DWORD PRINTABLE_KEY1 = 0x01020304;

// The value of the version-resource string KEY in a program's bytes: the String
// block's header (length, value length in characters, type) lies before its key,
// and the value follows the key at the next 4-byte boundary. Empty when absent.
std::string VersionString(const std::string& strExe, const std::string& strKey)
{
    // The key is matched as UTF-16LE with its terminating zero. For example, "ab" becomes
    // a,0,b,0,0,0, so a longer key that starts with the same letters does not match.
    std::string strNeedle;
    for (char ch : strKey + '\0')
    {
        strNeedle += ch;
        strNeedle += '\0';
    }
    size_t nAt = strExe.find(strNeedle);
    // nAt < 6 keeps the header reads at nAt - 4 and nAt - 3 inside the string. A missing key gives
    // an empty string.
    if (nAt == std::string::npos || nAt < 6)
        return std::string();
    // The 16-bit little-endian value length, in characters, four bytes before the key. It is
    // counted with a terminating zero, which the loop leaves out through i + 1 < nChars.
    size_t nChars = static_cast<unsigned char>(strExe[nAt - 4]) | (static_cast<unsigned char>(strExe[nAt - 3]) << 8);
    // Rounds up to a multiple of 4: a key that ends at offset 50 puts the value at offset 52.
    size_t nValue = (nAt + strNeedle.size() + 3) & ~static_cast<size_t>(3);
    std::string strValue;
    // Takes every other byte as one ASCII character. The loop also stops at the end of the data,
    // so a cut-off value yields what is there.
    for (size_t i = 0; i + 1 < nChars && nValue + 2 * i + 1 < strExe.size(); ++i)
    {
        EXPECT_EQ(strExe[nValue + 2 * i + 1], '\0') << "a character outside ASCII in " << strKey;
        strValue += strExe[nValue + 2 * i];
    }
    return strValue;
}

// Gives REFUSAL_CASE set-ups public access to the test's files, its image writer and its marker
// path. The protected helpers run pack and check for leftovers.
class PackTest : public CCliTest
{
public:
    // For the cases' set-ups.
    std::string File(const std::string& strName) const { return m_Dir.File(strName); }
    // Writes image.dat with PRINTABLE_KEY1 and the given version text; each call overwrites the
    // same file.
    std::string Image(const std::string& strVersion)
    {
        CImageBuilder image;
        image.SetKey1(PRINTABLE_KEY1).SetVersionText(strVersion);
        EXPECT_TRUE(image.WriteTo(m_Dir.File("image.dat")));
        return m_Dir.File("image.dat");
    }
    // Only a command carried in a version text creates this file, so its existence means makensis
    // executed that text.
    std::string Marker() const { return m_Dir.File("m"); }

protected:
    // Every test starts with an empty tmp folder and small agent and wizard files. Only the
    // wizard's text begins with "MZ", the signature of a Windows program.
    PackTest()
    {
        std::filesystem::create_directory(m_Dir.File("tmp"));
        WriteText(m_Dir.File("agent.exe"), "the agent");
        WriteText(m_Dir.File("vuq.exe"), "MZ the wizard");
    }

    // ASSERT_NE in a void helper returns from the helper only; the test goes on after a failed
    // open.
    static void WriteText(const std::string& strPath, const std::string& strText)
    {
        std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(strText.data(), 1, strText.size(), pFile);
        std::fclose(pFile);
    }

    // pack with the test's agent and wizard, vuqctl's temporary folder in the
    // test's own "tmp".
    CLI_RUN Pack(const std::string& strImage, const std::string& strMore = std::string(),
                 const std::string& strEnv = std::string())
    {
        // Every path is wrapped in single quotes for the shell. strMore goes last, unquoted, so it
        // can hold several options. The second argument is environment text: TMPDIR first, then
        // strEnv.
        return Run("pack --image '" + strImage + "' --agent '" + m_Dir.File("agent.exe") + "' --wizard '" +
                       m_Dir.File("vuq.exe") + "' --out '" + Out() + "' " + strMore,
                   "TMPDIR='" + m_Dir.File("tmp") + "' " + strEnv);
    }

    std::string Out() const { return m_Dir.File("UPDATE.exe"); }

    // vuqctl's private folder is gone: its temporary folder is empty.
    bool TempIsEmpty() const { return std::filesystem::is_empty(m_Dir.File("tmp")); }
};

// For each version text, pack must succeed and write a Windows program whose FirmwareVersion
// string equals the text exactly. It must also echo the text in its report, run none of the text's
// commands, and leave tmp empty.
TEST_F(PackTest, VersionTextInNsisSyntaxIsPackedAsPlainText)
{
    // An NSIS !system line that would create the marker if makensis executed it.
    const std::string strTouch = "!system 'touch " + Marker() + "'";
    ASSERT_LE(strTouch.size() + 2, 63u);
    // The texts cover NSIS variables and escapes, a quoted !system command, comment and quote
    // characters, and the empty text.
    const std::vector<std::string> texts = {
        "VUQ 1.00.07 WWE",
        "${__FILE__} ${NSISDIR} $%HOME% $(^Name)",
        "$\\{x} $\\\" $$ ${U+24} $0 $INSTDIR",
        "\"" + strTouch + "\"",
        "a\\\" ; # /* `x` 'y' end\\",
        "",
    };
    for (const std::string& strText : texts)
    {
        // Removed first, so an UPDATE.exe from the previous text cannot pass this text's checks.
        std::filesystem::remove(Out());
        CLI_RUN run = Pack(Image(strText));
        ASSERT_EQ(run.nExit, 0) << strText << "\n" << run.strErr;
        std::string strExe = ReadAll(Out());
        // More than 1000 bytes and a leading MZ rule out an empty or cut-short output.
        ASSERT_GT(strExe.size(), 1000u) << strText;
        EXPECT_EQ(strExe.compare(0, 2, "MZ"), 0);
        EXPECT_EQ(VersionString(strExe, "FirmwareVersion"), strText);
        EXPECT_EQ(VersionString(strExe, "FileDescription"), "VUQ handset firmware update");
        EXPECT_EQ(VersionString(strExe, "ProductName"), "VUQ");
        std::string strRelease = VersionString(strExe, "ProductVersion");
        EXPECT_FALSE(strRelease.empty());
        // ProductVersion may hold only digits and dots, such as 1.2.3.
        EXPECT_EQ(strRelease.find_first_not_of("0123456789."), std::string::npos) << strRelease;
        EXPECT_NE(run.strOut.find("(version \"" + strText + "\")"), std::string::npos) << run.strOut;
        EXPECT_FALSE(std::filesystem::exists(Marker())) << "makensis ran a command of the version text";
        EXPECT_TRUE(TempIsEmpty()) << strText;
    }
}

// One refused pack run: how to set it up, its extra environment, the expected exit status, and a
// piece of the expected message.
struct REFUSAL_CASE
{
    const char* pszName;
    // Writes the case's files; returns the arguments after --out, the image path
    // through *pstrImage.
    std::function<std::string(PackTest&, std::string*)> setUp;
    // Extra environment text for the run, for example PATH=/nonexistent to hide makensis.
    std::string strEnv;
    int nExit;
    const char* pszMessage;
};

TEST_F(PackTest, RefusalsSayWhyAndWriteNothing)
{
    // Writes a legacy image with the given layout as image.dat and returns its path.
    auto legacyImage = [](PackTest& test, LEGACY_IMAGE_LAYOUT layout) {
        CLegacyImage image(layout);
        EXPECT_TRUE(image.Write(test.File("image.dat")));
        return test.File("image.dat");
    };
    const std::vector<REFUSAL_CASE> cases = {
        {"the updater refuses the tag",
         [](PackTest& test, std::string* pstrImage) {
             CImageBuilder image;
             image.SetTag("ABCD");
             image.WriteTo(test.File("image.dat"));
             *pstrImage = test.File("image.dat");
             return std::string();
         },
         "", 11, "the updater would refuse this image (code 101"},
        {"the updater refuses the length, whatever the legacy run thinks",
         [](PackTest& test, std::string* pstrImage) {
             CImageBuilder image;
             image.SetTrailingBytes(1);
             image.WriteTo(test.File("image.dat"));
             *pstrImage = test.File("image.dat");
             return std::string();
         },
         "", 11, "the updater would refuse this image (code 102"},
        {"the legacy run refuses a reserve region larger than the OS part",
         [legacyImage](PackTest& test, std::string* pstrImage) {
             LEGACY_IMAGE_LAYOUT layout;
             layout.dwReserveBlocks = 3;
             *pstrImage = legacyImage(test, layout);
             return std::string("--legacy");
         },
         "", 11, "the legacy updater would refuse this image: the reserve region of 3 blocks exceeds"},
        {"the legacy run refuses an image without its layout",
         [legacyImage](PackTest& test, std::string* pstrImage) {
             LEGACY_IMAGE_LAYOUT layout;
             layout.nLayoutBlock = -1;
             *pstrImage = legacyImage(test, layout);
             return std::string("--legacy");
         },
         "", 11, "the legacy updater would refuse this image: no flash layout"},
        {"a version text that would end its script line",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.Image("\"\n!system 'touch " + test.Marker() + "'\n");
             return std::string();
         },
         "", 11, "version text cannot go into the update: byte 0x0A at position 1 is not printable ASCII"},
        {"a legacy version text with a control character",
         [legacyImage](PackTest& test, std::string* pstrImage) {
             LEGACY_IMAGE_LAYOUT layout;
             layout.strVersion = "ROM\r!system 'touch " + test.Marker() + "'";
             *pstrImage = legacyImage(test, layout);
             return std::string("--legacy");
         },
         "", 11, "byte 0x0D at position 3 is not printable ASCII"},
        {"a missing image",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.File("missing.dat");
             // The image path is never created, so pack stops at reading it and exits 2.
             return std::string();
         },
         "", 2, "image " /* followed by the path */},
        {"a missing agent",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.Image("VUQ 1");
             std::filesystem::remove(test.File("agent.exe"));
             return std::string();
         },
         "", 2, "agent.exe: No such file or directory"},
        {"an agent that is a folder",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.Image("VUQ 1");
             std::filesystem::remove(test.File("agent.exe"));
             // A folder under the agent's name takes the place of the file.
             std::filesystem::create_directory(test.File("agent.exe"));
             return std::string();
         },
         "", 2, "agent.exe: not a file"},
        {"a missing wizard",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.Image("VUQ 1");
             std::filesystem::remove(test.File("vuq.exe"));
             return std::string();
         },
         "", 2, "wizard " /* followed by the path */},
        {"no makensis in PATH",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.Image("VUQ 1");
             return std::string();
         },
         "PATH=/nonexistent", 12, "makensis (NSIS 3) was not found"},
        {"no makensis in PATH, legacy",
         [legacyImage](PackTest& test, std::string* pstrImage) {
             *pstrImage = legacyImage(test, LEGACY_IMAGE_LAYOUT());
             return std::string("--legacy");
         },
         "PATH=/nonexistent", 12, "vuqctl pack --legacy: makensis (NSIS 3) was not found"},
        {"a makensis that fails",
         [](PackTest& test, std::string* pstrImage) {
             *pstrImage = test.Image("VUQ 1");
             // /bin/false exits with status 1, which pack reports as a failed makensis with exit
             // 13.
             return "--makensis /bin/false";
         },
         "", 13, "makensis /bin/false failed (exit status 1); nothing was written"},
    };
    for (const REFUSAL_CASE& test : cases)
    {
        // Adds the case's name to every failure reported in this iteration.
        SCOPED_TRACE(test.pszName);
        std::string strImage;
        // setUp writes the case's files and fills strImage; its return value is the extra
        // arguments.
        std::string strMore = test.setUp(*this, &strImage);
        CLI_RUN run = Pack(strImage, strMore, test.strEnv);
        EXPECT_EQ(run.nExit, test.nExit) << run.strErr;
        EXPECT_NE(run.strErr.find(test.pszMessage), std::string::npos) << run.strErr;
        // A refusal leaves behind no update, no marker and no private folder.
        EXPECT_FALSE(std::filesystem::exists(Out()));
        EXPECT_FALSE(std::filesystem::exists(Marker()));
        EXPECT_TRUE(TempIsEmpty());
        // The next case starts from the test's own agent and wizard.
        std::filesystem::remove_all(m_Dir.File("agent.exe"));
        WriteText(m_Dir.File("agent.exe"), "the agent");
        WriteText(m_Dir.File("vuq.exe"), "MZ the wizard");
    }
}

// The image the legacy run takes is packed with --legacy, though the current
// updater would refuse it.
TEST_F(PackTest, LegacyPacksWhatTheLegacyRunTakes)
{
    // One trailing byte is enough for the current updater to refuse the image (code 102 in the
    // refusal cases), yet --legacy packs it.
    CImageBuilder image;
    image.SetTrailingBytes(1);
    ASSERT_TRUE(image.WriteTo(m_Dir.File("image.dat")));
    CLI_RUN run = Pack(m_Dir.File("image.dat"), "--legacy");
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(VersionString(ReadAll(Out()), "FirmwareVersion"), image.VersionText());
    EXPECT_TRUE(TempIsEmpty());
}

// Without --wizard the wizard beside vuqctl is packed.
TEST_F(PackTest, WizardBesideVuqctlIsTheDefault)
{
    // vuqctl is copied into its own bin folder with a legacy wizard beside it, so the default
    // wizard is the one next to that copy.
    std::filesystem::create_directory(m_Dir.File("bin"));
    std::filesystem::copy_file(VUQCTL_PATH, m_Dir.File("bin/vuqctl"));
    // owner_all gives the copy execute permission.
    std::filesystem::permissions(m_Dir.File("bin/vuqctl"), std::filesystem::perms::owner_all);
    WriteText(m_Dir.File("bin/vuq-legacy.exe"), "MZ the legacy wizard beside vuqctl");
    CLegacyImage legacy{LEGACY_IMAGE_LAYOUT()};
    ASSERT_TRUE(legacy.Write(m_Dir.File("image.dat")));
    // No --wizard is given. stdout and stderr both go to out.txt, so the wizard path is found in
    // either stream.
    std::string strCmd = "TMPDIR='" + m_Dir.File("tmp") + "' '" + m_Dir.File("bin/vuqctl") +
                         "' pack --legacy --image '" + m_Dir.File("image.dat") + "' --agent '" +
                         m_Dir.File("agent.exe") + "' --out '" + Out() + "' >'" + m_Dir.File("out.txt") + "' 2>&1";
    int nStatus = std::system(strCmd.c_str());
    std::string strOut = ReadAll(m_Dir.File("out.txt"));
    // std::system returns a wait status; WIFEXITED and WEXITSTATUS turn it into the exit code.
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strOut;
    EXPECT_NE(strOut.find(m_Dir.File("bin/vuq-legacy.exe")), std::string::npos) << strOut;
    EXPECT_EQ(VersionString(ReadAll(Out()), "FirmwareVersion"), legacy.Layout().strVersion);
}

TEST_F(PackTest, InfoLegacyReportsTheLegacyRunsVerdict)
{
    LEGACY_IMAGE_LAYOUT good;
    LEGACY_IMAGE_LAYOUT bad;
    // A layout whose only entry is "XIP" lacks "REV", which the legacy run refuses.
    bad.entries = {{"XIP", 0, 1}};
    ASSERT_TRUE(CLegacyImage(good).Write(m_Dir.File("good.dat")));
    ASSERT_TRUE(CLegacyImage(bad).Write(m_Dir.File("bad.dat")));

    CLI_RUN run = Run("info --legacy '" + m_Dir.File("good.dat") + "'");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strOut.find("Legacy run:     takes the image"), std::string::npos) << run.strOut;
    EXPECT_NE(run.strOut.find("Version:        " + good.strVersion), std::string::npos) << run.strOut;

    run = Run("info --legacy --json '" + m_Dir.File("good.dat") + "'");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    nlohmann::json info = nlohmann::json::parse(run.strOut);
    EXPECT_EQ(info["accepted"], true);
    EXPECT_EQ(info["version"], good.strVersion);
    EXPECT_EQ(info["reserve_blocks"], good.dwReserveBlocks);
    EXPECT_EQ(info["image_flag"], good.dwFlag);

    run = Run("info --legacy --json '" + m_Dir.File("bad.dat") + "'");
    // A refused image gives exit 1 with the reason in the JSON; a file that cannot be opened gives
    // exit 2 below.
    EXPECT_EQ(run.nExit, 1);
    info = nlohmann::json::parse(run.strOut);
    EXPECT_EQ(info["accepted"], false);
    EXPECT_NE(info["reason"].get<std::string>().find("no entry \"REV\""), std::string::npos);
    EXPECT_NE(run.strErr.find("the legacy updater would refuse this image"), std::string::npos) << run.strErr;

    run = Run("info --legacy '" + m_Dir.File("missing.dat") + "'");
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("cannot open: No such file"), std::string::npos) << run.strErr;
}
}
