/*
 * Builds the NSIS installer script for a one-file update by filling a fixed template with the
 * wizard's file name, the release as a four-number version, the two exit codes and the escaped
 * version text. MakeUpdateScript checks the release with NumericVersion and the version text with
 * EscapeNsisText before it touches the template, and returns false with a reason, leaving the
 * script unwritten, when either check fails.
 */
#include "cli/UpdateScript.h"

#include <cstdio>

namespace
{
// The script with @WIZARD@, @NUMERIC@, @RELEASE@, @VERSION@, @EXIT_UNPACK@ and
// @EXIT_START@ to fill in. Every name in it is a file of the packing folder.
constexpr char SCRIPT_TEMPLATE[] = R"NSIS(; A one-file VUQ update, made by vuqctl pack.
Unicode true
RequestExecutionLevel admin
SilentInstall silent
CRCCheck force
AllowSkipFiles off
SetCompressor /SOLID lzma
Name "VUQ update"
OutFile "update.exe"
Icon "update.ico"

VIProductVersion "@NUMERIC@"
VIFileVersion "@NUMERIC@"
VIAddVersionKey "ProductName" "VUQ"
VIAddVersionKey "ProductVersion" "@RELEASE@"
VIAddVersionKey "FileVersion" "@RELEASE@"
VIAddVersionKey "FileDescription" "VUQ handset firmware update"
VIAddVersionKey "LegalCopyright" "The VUQ project"
VIAddVersionKey "FirmwareVersion" "@VERSION@"

!include FileFunc.nsh
!include LogicLib.nsh

Var Folder
Var Arguments
Var ExitCode
Var Tries

; The update's folder goes with everything in it; the process leaves it first, as
; a folder that is the current directory cannot be removed. What is still held for
; a moment after the wizard ended (a virus scanner, a console of the wizard's that
; is going) is tried again for up to 10 s.
Function RemoveFolder
  ${If} $Folder != ""
    SetOutPath $TEMP
    StrCpy $Tries 0
  retry:
    RMDir /r $Folder
    IfFileExists "$Folder\*.*" 0 done
    IntOp $Tries $Tries + 1
    IntCmp $Tries 100 done wait done
  wait:
    Sleep 100
    Goto retry
  done:
    StrCpy $Folder ""
  ${EndIf}
FunctionEnd

; A file that could not be unpacked ends the installer here.
Function .onInstFailed
  Call RemoveFolder
  SetErrorLevel @EXIT_UNPACK@
FunctionEnd

Section
  ; A folder of its own under TEMP: a unique name taken as a file, then made a folder.
  ClearErrors
  GetTempFileName $Folder
  Delete $Folder
  CreateDirectory $Folder
  ${If} ${Errors}
    StrCpy $Folder ""
    SetErrorLevel @EXIT_UNPACK@
    Return
  ${EndIf}
  SetOutPath $Folder
  ClearErrors
  File "temp.dat"
  File "Tessik_Console.exe"
  File "@WIZARD@"
  ${If} ${Errors}
    Call RemoveFolder
    SetErrorLevel @EXIT_UNPACK@
    Return
  ${EndIf}

  ; The wizard finds the update in TEMP and the legacy one its agent in the current
  ; directory (SetOutPath made it the folder); it gets this program's arguments.
  System::Call 'kernel32::SetEnvironmentVariable(t "TEMP", t "$Folder") i'
  System::Call 'kernel32::SetEnvironmentVariable(t "TMP", t "$Folder") i'
  ${GetParameters} $Arguments
  ClearErrors
  ExecWait '"$Folder\@WIZARD@" $Arguments' $ExitCode
  ${If} ${Errors}
    StrCpy $ExitCode @EXIT_START@
  ${EndIf}
  Call RemoveFolder
  SetErrorLevel $ExitCode
SectionEnd
)NSIS";

void Replace(std::string* pstrText, const std::string& strKey, const std::string& strValue)
{
    // The search resumes after the inserted value, so a value that contains the key is not
    // replaced again and the loop ends.
    for (size_t nAt = pstrText->find(strKey); nAt != std::string::npos;
         nAt = pstrText->find(strKey, nAt + strValue.size()))
        pstrText->replace(nAt, strKey.size(), strValue);
}
}

bool EscapeNsisText(const std::string& strText, std::string* pstrEscaped, std::string* pstrReason)
{
    std::string strOut;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        unsigned char ch = static_cast<unsigned char>(strText[i]);
        // Bytes below space or above '~', every byte of a UTF-8 sequence included, are refused,
        // and the first one is reported with its index: a tab at index 3 gives "byte 0x09 at
        // position 3".
        if (ch < 0x20 || ch > 0x7E)
        {
            char szReason[120];
            std::snprintf(szReason, sizeof(szReason),
                          "byte 0x%02X at position %zu is not printable ASCII, which is all an update's version "
                          "text may hold",
                          ch, i);
            *pstrReason = szReason;
            return false;
        }
        // '$' starts NSIS variables and escapes, so it is written as the character define; a quote
        // would end the string, so it becomes the $\" escape. The text 1"2$ becomes 1$\"2${U+24}.
        if (ch == '$')
            strOut += "${U+24}";
        else if (ch == '"')
            strOut += "$\\\"";
        else
            strOut += static_cast<char>(ch);
    }
    *pstrEscaped = strOut;
    return true;
}

bool NumericVersion(const std::string& strRelease, std::string* pstrNumeric)
{
    std::string strOut;
    int nNumbers = 0;
    size_t nAt = 0;
    while (true)
    {
        // Each dot ends a part; a trailing or doubled dot leaves an empty part, which fails.
        size_t nEnd = strRelease.find('.', nAt);
        std::string strPart = strRelease.substr(nAt, nEnd == std::string::npos ? std::string::npos : nEnd - nAt);
        // nNumbers counts parts inside the condition, after the digit checks pass, so a fifth part
        // fails before its value is read.
        if (strPart.empty() || strPart.size() > 5 || strPart.find_first_not_of("0123456789") != std::string::npos ||
            ++nNumbers > 4)
            return false;
        unsigned nValue = 0;
        for (char ch : strPart)
            nValue = nValue * 10 + static_cast<unsigned>(ch - '0');
        if (nValue > 65535)
            return false;
        strOut += (strOut.empty() ? "" : ".") + std::to_string(nValue);
        if (nEnd == std::string::npos)
            break;
        nAt = nEnd + 1;
    }
    for (; nNumbers < 4; ++nNumbers)
        strOut += ".0";
    *pstrNumeric = strOut;
    return true;
}

bool MakeUpdateScript(const UPDATE_SCRIPT& script, std::string* pstrScript, std::string* pstrReason)
{
    std::string strNumeric;
    if (!NumericVersion(script.strRelease, &strNumeric))
    {
        *pstrReason = "the release \"" + script.strRelease + "\" is not a version of up to four numbers";
        return false;
    }
    std::string strVersion;
    std::string strWhy;
    if (!EscapeNsisText(script.strVersionText, &strVersion, &strWhy))
    {
        *pstrReason = "the image's version text cannot go into the update: " + strWhy;
        return false;
    }
    std::string strScript = SCRIPT_TEMPLATE;
    Replace(&strScript, "@WIZARD@", script.pszWizardName);
    Replace(&strScript, "@NUMERIC@", strNumeric);
    // The release goes in as given, which NumericVersion has already limited to digits and dots.
    Replace(&strScript, "@RELEASE@", script.strRelease);
    Replace(&strScript, "@EXIT_UNPACK@", std::to_string(UPDATE_EXIT_UNPACK_FAILED));
    Replace(&strScript, "@EXIT_START@", std::to_string(UPDATE_EXIT_START_FAILED));
    // Last, so nothing in the text is taken for a place to fill.
    Replace(&strScript, "@VERSION@", strVersion);
    *pstrScript = strScript;
    return true;
}
