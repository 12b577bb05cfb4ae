/*
 * Opens a log file for each start of a wizard and writes its header: the program, the arguments,
 * TEMP, and a description of TEMP's "temp.dat". Only then does it start the log. End, also called
 * by the destructor, closes it. RunLogNote gives the attached log's path as ANSI text for a
 * message box.
 */
#include "ui/win32/WizardRunLog.h"

#include "image/ParseVerdict.h"
#include "platform/win32/Win32SystemHeaders.h"
#include "platform/win32/Win32Text.h"

// The header declares m_Clock and m_Host before m_Log, so both exist before m_Log binds to them.
CWizardRunLog::CWizardRunLog(const char* pszFolder) : m_Host(pszFolder), m_Log(m_Host, m_Clock)
{
}

CWizardRunLog::~CWizardRunLog()
{
    End();
}

bool CWizardRunLog::Start(const char* pszProgram, IHostEnvironment* pEnvironment, int argc, char** argv)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::tm when = {};
    // SYSTEMTIME holds the full year and a 1-based month, while tm counts from 1900 and from 0:
    // March 2026 becomes 126 and 2.
    when.tm_year = now.wYear - 1900;
    when.tm_mon = now.wMonth - 1;
    when.tm_mday = now.wDay;
    when.tm_hour = now.wHour;
    when.tm_min = now.wMinute;
    when.tm_sec = now.wSecond;
    if (!m_Log.OpenInLogFolder(pszProgram, when))
        return false;
    m_Log.AddProgram(pszProgram);
    std::string strArguments;
    for (int i = 1; i < argc; ++i)
        strArguments += (i > 1 ? " " : "") + std::string(argv[i]);
    m_Log.AddHeader("arguments", strArguments.empty() ? "(none)" : strArguments.c_str());
    char szTemp[MAX_PATH_LEN] = {};
    if (pEnvironment != nullptr && pEnvironment->GetEnvironment("TEMP", szTemp, sizeof(szTemp)))
    {
        m_Log.AddHeader("TEMP", szTemp);
        std::string strImage = szTemp;
        // Adds a separator only when TEMP lacks one, so "C:\Temp" gives "C:\Temp\temp.dat".
        if (!strImage.empty() && strImage.back() != '\\' && strImage.back() != '/')
            strImage += '\\';
        m_Log.DescribeImage(strImage + "temp.dat", &ImageParseVerdict);
    }
    else
    {
        m_Log.AddHeader("TEMP", "(not set)");
    }
    // Starting the log after the header calls keeps the header lines first in the file.
    m_Log.Start();
    return true;
}

void CWizardRunLog::End()
{
    m_Log.Close();
}

std::string RunLogNote()
{
    CRunLog* pLog = CRunLog::Attached();
    if (pLog == nullptr)
        return std::string();
    // The path is UTF-8; the box is shown with the narrow call, in the ANSI code page.
    std::wstring strWide = Utf8ToWide(pLog->Path().c_str());
    // This call returns the needed size including the terminator, for example 12. The resize below
    // then keeps 11 characters, and a failed conversion (0) leaves an empty path.
    int nBytes = WideCharToMultiByte(CP_ACP, 0, strWide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string strPath(nBytes > 0 ? static_cast<size_t>(nBytes) : 0, '\0');
    if (nBytes > 0)
        WideCharToMultiByte(CP_ACP, 0, strWide.c_str(), -1, strPath.data(), nBytes, nullptr, nullptr);
    strPath.resize(nBytes > 0 ? static_cast<size_t>(nBytes - 1) : 0);
    return "\n\nThe log of this run: " + strPath;
}
