// vuq_test_update_probe.exe REPORT EXIT [ARGS...]: stands in for a wizard in an update
// made by vuqctl pack. Writes to REPORT, one per line, what an update gives the
// program it starts: "cwd=" its current directory, "TEMP=" and "TMP=" its
// environment's values, "arg=" each argument after EXIT, "file=" each file in its
// current directory; then exits with EXIT.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void WriteEnvironment(std::FILE* pReport, const char* pszName)
{
    char szValue[MAX_PATH] = {};
    GetEnvironmentVariableA(pszName, szValue, sizeof(szValue));
    std::fprintf(pReport, "%s=%s\n", pszName, szValue);
}
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::FILE* pReport = std::fopen(argv[1], "w");
    if (pReport == nullptr)
        return 3;
    char szFolder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(szFolder), szFolder);
    std::fprintf(pReport, "cwd=%s\n", szFolder);
    WriteEnvironment(pReport, "TEMP");
    WriteEnvironment(pReport, "TMP");
    for (int i = 3; i < argc; ++i)
        std::fprintf(pReport, "arg=%s\n", argv[i]);
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA("*", &data);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                std::fprintf(pReport, "file=%s\n", data.cFileName);
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }
    std::fclose(pReport);
    return std::atoi(argv[2]);
}
