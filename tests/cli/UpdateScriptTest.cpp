// The update's NSIS script: the version text goes in as plain text only, the
// release as the numeric version, and the script does what the update promises.
#include <gtest/gtest.h>

#include <string>

#include "cli/UpdateScript.h"

namespace
{
struct ESCAPE_CASE
{
    const char* pszName;
    std::string strText;
    bool bAccepted;
    std::string strEscaped;   // when accepted
};

void PrintTo(const ESCAPE_CASE& value, std::ostream* pStream)
{
    *pStream << value.pszName;
}

class CEscapeCases : public ::testing::TestWithParam<ESCAPE_CASE>
{
};

// No '$' of the text survives (each becomes the preprocessor's character define,
// which makensis does not expand again), so no define, environment variable,
// language string or escape of NSIS can be spelt; a quote cannot end the string;
// control characters, which could end the line, and anything outside printable
// ASCII are refused.
TEST_P(CEscapeCases, TextBecomesPlainNsisStringOrIsRefused)
{
    const ESCAPE_CASE& test = GetParam();
    std::string strEscaped = "unchanged";
    std::string strReason;
    EXPECT_EQ(EscapeNsisText(test.strText, &strEscaped, &strReason), test.bAccepted);
    if (test.bAccepted)
    {
        EXPECT_EQ(strEscaped, test.strEscaped);
        EXPECT_TRUE(strReason.empty());
        // Outside the escapes, no '$' and no bare quote is left.
        std::string strRest = strEscaped;
        for (const std::string& strEscape : {std::string("${U+24}"), std::string("$\\\"")})
            for (size_t nAt = strRest.find(strEscape); nAt != std::string::npos; nAt = strRest.find(strEscape))
                strRest.erase(nAt, strEscape.size());
        EXPECT_EQ(strRest.find_first_of("$\""), std::string::npos) << strEscaped;
    }
    else
    {
        EXPECT_EQ(strEscaped, "unchanged");
        EXPECT_NE(strReason.find("not printable ASCII"), std::string::npos) << strReason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CEscapeCases,
    ::testing::Values(
        ESCAPE_CASE{"Plain", "VUQ 1.00.07 WWE", true, "VUQ 1.00.07 WWE"},
        ESCAPE_CASE{"Empty", "", true, ""},
        ESCAPE_CASE{"Dollar", "a$b", true, "a${U+24}b"},
        ESCAPE_CASE{"TwoDollars", "$$", true, "${U+24}${U+24}"},
        ESCAPE_CASE{"Define", "${NSISDIR}", true, "${U+24}{NSISDIR}"},
        ESCAPE_CASE{"EscapedDefine", "$\\{__FILE__}", true, "${U+24}\\{__FILE__}"},
        ESCAPE_CASE{"EnvironmentVariable", "$%HOME%", true, "${U+24}%HOME%"},
        ESCAPE_CASE{"LanguageString", "$(^Name)", true, "${U+24}(^Name)"},
        ESCAPE_CASE{"Variable", "$INSTDIR $0", true, "${U+24}INSTDIR ${U+24}0"},
        ESCAPE_CASE{"CharacterDefine", "${U+24}", true, "${U+24}{U+24}"},
        ESCAPE_CASE{"Quote", "say \"hi\"", true, "say $\\\"hi$\\\""},
        ESCAPE_CASE{"QuoteAfterBackslash", "a\\\"", true, "a\\$\\\""},
        ESCAPE_CASE{"EscapedQuote", "$\\\"", true, "${U+24}\\$\\\""},
        ESCAPE_CASE{"OtherQuotes", "'single' `back`", true, "'single' `back`"},
        ESCAPE_CASE{"CompileCommand", "\" !system 'touch x' \"", true, "$\\\" !system 'touch x' $\\\""},
        ESCAPE_CASE{"Comments", "; # /* */", true, "; # /* */"},
        ESCAPE_CASE{"TrailingBackslash", "end\\", true, "end\\"},
        ESCAPE_CASE{"LineFeed", "a\n!system 'touch x'", false, ""},
        ESCAPE_CASE{"CarriageReturn", "a\r!system 'touch x'", false, ""},
        ESCAPE_CASE{"Tab", "a\tb", false, ""},
        ESCAPE_CASE{"Delete", "a\x7f", false, ""},
        ESCAPE_CASE{"Latin1", "caf\xe9", false, ""},
        ESCAPE_CASE{"Utf8", "caf\xc3\xa9", false, ""}),
    [](const ::testing::TestParamInfo<ESCAPE_CASE>& paramInfo) { return paramInfo.param.pszName; });

TEST(UpdateScriptTest, NumericVersionHasFourNumbersFromTheRelease)
{
    const struct
    {
        const char* pszRelease;
        bool bOk;
        const char* pszNumeric;
    } cases[] = {
        {"0.1.0", true, "0.1.0.0"},     {"1", true, "1.0.0.0"},       {"1.2.3.4", true, "1.2.3.4"},
        {"65535.0.0", true, "65535.0.0.0"}, {"01.2", true, "1.2.0.0"}, {"65536", false, ""},
        {"1.2.3.4.5", false, ""},       {"1..2", false, ""},          {"", false, ""},
        {"1.2-rc1", false, ""},         {"1.2.", false, ""},          {"v1.2", false, ""},
    };
    for (const auto& test : cases)
    {
        std::string strNumeric;
        EXPECT_EQ(NumericVersion(test.pszRelease, &strNumeric), test.bOk) << test.pszRelease;
        if (test.bOk)
        {
            EXPECT_EQ(strNumeric, test.pszNumeric) << test.pszRelease;
        }
    }
}

// The lines of the script that make the update what it is.
TEST(UpdateScriptTest, ScriptRunsTheWizardInAFolderOfItsOwnAndEndsWithItsCode)
{
    for (const char* pszWizard : {UPDATE_WIZARD_NAME, UPDATE_LEGACY_WIZARD_NAME})
    {
        UPDATE_SCRIPT script;
        script.pszWizardName = pszWizard;
        script.strRelease = "2.7.1";
        script.strVersionText = "ROM $1 \"x\"";
        std::string strScript;
        std::string strReason;
        ASSERT_TRUE(MakeUpdateScript(script, &strScript, &strReason)) << strReason;
        const std::string strWizard = pszWizard;
        for (const std::string& strLine :
             {std::string("Unicode true\n"), std::string("RequestExecutionLevel admin\n"),
              std::string("SilentInstall silent\n"), std::string("Icon \"update.ico\"\n"),
              std::string("OutFile \"update.exe\"\n"), std::string("VIProductVersion \"2.7.1.0\"\n"),
              std::string("VIAddVersionKey \"ProductVersion\" \"2.7.1\"\n"),
              std::string("VIAddVersionKey \"FirmwareVersion\" \"ROM ${U+24}1 $\\\"x$\\\"\"\n"),
              std::string("  File \"temp.dat\"\n"), std::string("  File \"Tessik_Console.exe\"\n"),
              "  File \"" + strWizard + "\"\n",
              std::string("  System::Call 'kernel32::SetEnvironmentVariable(t \"TEMP\", t \"$Folder\") i'\n"),
              std::string("  System::Call 'kernel32::SetEnvironmentVariable(t \"TMP\", t \"$Folder\") i'\n"),
              std::string("  ${GetParameters} $Arguments\n"),
              "  ExecWait '\"$Folder\\" + strWizard + "\" $Arguments' $ExitCode\n",
              std::string("    RMDir /r $Folder\n"), std::string("  SetErrorLevel $ExitCode\n")})
            EXPECT_NE(strScript.find(strLine), std::string::npos) << pszWizard << ": no line " << strLine;
        // The version text appears on its line only, and no place to fill is left.
        const std::string strKey = "VIAddVersionKey \"FirmwareVersion\" \"";
        EXPECT_EQ(strScript.find("ROM"), strScript.find(strKey) + strKey.size());
        EXPECT_EQ(strScript.find("ROM", strScript.find("ROM") + 1), std::string::npos);
        EXPECT_EQ(strScript.find('@'), std::string::npos);
        // The folder is left before it is removed (a current directory cannot go).
        EXPECT_LT(strScript.find("    SetOutPath $TEMP\n"), strScript.find("    RMDir /r $Folder\n"));
        // The wizard's exit code is set after the folder went.
        EXPECT_LT(strScript.rfind("  Call RemoveFolder\n"), strScript.rfind("  SetErrorLevel $ExitCode\n"));
    }
}

TEST(UpdateScriptTest, TextOrReleaseThatCannotGoInMakesNoScript)
{
    UPDATE_SCRIPT script;
    script.strRelease = "0.1.0";
    script.strVersionText = "ok\n!system 'touch x'";
    std::string strScript = "unchanged";
    std::string strReason;
    EXPECT_FALSE(MakeUpdateScript(script, &strScript, &strReason));
    EXPECT_EQ(strScript, "unchanged");
    EXPECT_NE(strReason.find("version text"), std::string::npos) << strReason;
    EXPECT_NE(strReason.find("0x0A at position 2"), std::string::npos) << strReason;

    script.strVersionText = "ok";
    script.strRelease = "1.x";
    strReason.clear();
    EXPECT_FALSE(MakeUpdateScript(script, &strScript, &strReason));
    EXPECT_EQ(strScript, "unchanged");
    EXPECT_NE(strReason.find("1.x"), std::string::npos) << strReason;
}
}
