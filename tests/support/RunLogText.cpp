/*
 * Turns a run log's text back into lines, splits trace lines into time, thread and text, and
 * checks that steps appear in order or collects the per-part digests the log reports.
 */
#include "testsupport/RunLogText.h"

#include <cstdio>
#include <sstream>

std::vector<std::string> RunLogLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream stream(strText);
    std::string strLine;
    while (std::getline(stream, strLine))
    {
        // Handles CRLF line ends. A final newline adds no empty line.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        lines.push_back(strLine);
    }
    return lines;
}

bool ParseRunLogLine(const std::string& strLine, RUN_LOG_LINE* pLine)
{
    unsigned nMs = 0;
    unsigned nThread = 0;
    int nEnd = 0;
    // %n stores the position after the spaces that follow the thread number, so "12 ms T3
    // started" gives 12, 3 and "started". A line without the "ms T" form returns false.
    if (std::sscanf(strLine.c_str(), "%u ms T%u %n", &nMs, &nThread, &nEnd) != 2 || nEnd == 0)
        return false;
    pLine->nMs = nMs;
    pLine->nThread = nThread;
    pLine->strText = strLine.substr(static_cast<size_t>(nEnd));
    return true;
}

int FindRunLogLine(const std::vector<std::string>& lines, const std::string& strText, int nFrom)
{
    for (size_t i = static_cast<size_t>(nFrom < 0 ? 0 : nFrom); i < lines.size(); ++i)
    {
        if (lines[i].find(strText) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> MissingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& steps)
{
    std::vector<std::string> missing;
    // Each search starts after the line where the previous step was found. A missing step does not
    // move that start, so later steps can still match.
    int nAt = 0;
    for (const std::string& strStep : steps)
    {
        int nFound = FindRunLogLine(lines, strStep, nAt);
        if (nFound == -1)
            missing.push_back(strStep);
        else
            nAt = nFound + 1;
    }
    return missing;
}

std::vector<std::pair<std::string, std::string>> RunLogPartDigests(const std::vector<std::string>& lines)
{
    auto Field = [](const std::string& strLine, const std::string& strName) {
        // Takes the value after " name=" up to the next space, or to the line's end when no space
        // follows. It returns an empty string when the field is absent.
        size_t nAt = strLine.find(" " + strName + "=");
        if (nAt == std::string::npos)
            return std::string();
        nAt += strName.size() + 2;
        return strLine.substr(nAt, strLine.find(' ', nAt) - nAt);
    };
    std::vector<std::pair<std::string, std::string>> digests;
    for (const std::string& strLine : lines)
    {
        // Each matching line adds one (part, sha256) pair, in log order.
        if (strLine.find("virtual handset: part-sha256 ") != std::string::npos)
            digests.emplace_back(Field(strLine, "part"), Field(strLine, "sha256"));
    }
    return digests;
}
