// The NSIS script of a one-file update (vuqctl pack): an installer that shows no
// page, asks for administrator rights once, unpacks the image, the agent and the
// updater wizard into a folder of its own under TEMP, runs the wizard there with
// TEMP and TMP naming that folder and its own arguments passed on, waits for it,
// removes the folder whatever happened and ends with the wizard's exit code.
//
// The script names only files of the packing folder, by fixed names; the one text
// from outside, the image's version text, goes in as a version-resource string
// only, escaped so that makensis reads it as plain text.
#pragma once

#include <string>

// Names of the files in the packing folder, which are also their names in the
// update's folder.
constexpr char UPDATE_IMAGE_NAME[] = "temp.dat";
constexpr char UPDATE_AGENT_NAME[] = "Tessik_Console.exe";
constexpr char UPDATE_WIZARD_NAME[] = "vuq.exe";
constexpr char UPDATE_LEGACY_WIZARD_NAME[] = "vuq-legacy.exe";
constexpr char UPDATE_ICON_NAME[] = "update.ico";
constexpr char UPDATE_SCRIPT_NAME[] = "update.nsi";
constexpr char UPDATE_OUTPUT_NAME[] = "update.exe";

// Exit codes of the update itself, apart from the wizard's own.
constexpr int UPDATE_EXIT_UNPACK_FAILED = 250;   // a file could not be unpacked
constexpr int UPDATE_EXIT_START_FAILED = 251;    // the wizard could not be started

struct UPDATE_SCRIPT
{
    const char* pszWizardName = UPDATE_WIZARD_NAME;
    // The VUQ release, "MAJOR.MINOR.PATCH" (up to four numbers).
    std::string strRelease;
    // The image's version text as the updater reads it (any bytes).
    std::string strVersionText;
};

// The version text as the inside of a double-quoted NSIS string whose value is
// taken at compile time (a version-resource string): '$' becomes "${U+24}" (the
// preprocessor's character define, so no "${...}", "$%...%" or "$\" sequence
// survives) and '"' becomes "$\"". False, with the reason in *pstrReason, for a
// text holding anything but printable ASCII (a control character such as a line
// end could end the string's line and start a script command).
bool EscapeNsisText(const std::string& strText, std::string* pstrEscaped, std::string* pstrReason);

// "A.B.C.D" from a release "A.B.C" (missing numbers are 0); false when the
// release is not one to four numbers of 0..65535 separated by dots.
bool NumericVersion(const std::string& strRelease, std::string* pstrNumeric);

// The whole script; false, with the reason, when the version text or the release
// cannot go into it.
bool MakeUpdateScript(const UPDATE_SCRIPT& script, std::string* pstrScript, std::string* pstrReason);
