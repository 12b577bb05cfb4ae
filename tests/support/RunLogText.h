// Reading a run log back in tests: its lines, the trace lines' parts, and lines found
// in order.
#pragma once

#include <string>
#include <vector>

// The text's lines, without their line ends.
std::vector<std::string> RunLogLines(const std::string& strText);

// A trace line of the log: "<ms> ms T<n>  <text>".
struct RUN_LOG_LINE
{
    unsigned nMs = 0;
    unsigned nThread = 0;
    std::string strText;
};
bool ParseRunLogLine(const std::string& strLine, RUN_LOG_LINE* pLine);

// The index of the first line at or after nFrom that contains strText, or -1.
int FindRunLogLine(const std::vector<std::string>& lines, const std::string& strText, int nFrom = 0);

// The steps that are not found in this order (each after the one before), empty when
// all are.
std::vector<std::string> MissingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& steps);

// The digests of the log's "virtual handset: part-sha256" lines by part id (the last
// line of a part wins).
std::vector<std::pair<std::string, std::string>> RunLogPartDigests(const std::vector<std::string>& lines);
