// A program run by a test as a child process whose output is read while it runs,
// so the test can act at a moment of the run (send a signal once a line came) and
// then check the exit status and everything written.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Types.h"

class CChildProcess
{
public:
    CChildProcess() = default;
    // A child still running is killed and collected.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts strProgram with args, standard input /dev/null, standard output and
    // error into pipes (standard output onto the terminal nOutTerminal instead, when
    // given, read through nOutMaster), and environ plus env ("NAME=value").
    bool Start(const std::string& strProgram, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}, int nOutTerminal = -1, int nOutMaster = -1);
    // Reads until fnDone(out, err) holds or dwRealMs passed; false on the time-out or
    // when the child closed its output first.
    bool WaitFor(const std::function<bool(const std::string&, const std::string&)>& fnDone, DWORD dwRealMs);
    bool Signal(int nSignal);
    // Reads the rest and collects the child: its exit status, 128 + the signal that
    // ended it, or -1 when it had not ended within dwRealMs (it is killed then).
    int Wait(DWORD dwRealMs);

    const std::string& Out() const { return m_strOut; }
    const std::string& Err() const { return m_strErr; }

private:
    // Reads what is there, waiting up to nMs for the first bytes; false when both
    // outputs are closed.
    bool Pump(int nMs);

    pid_t m_nPid = -1;
    int m_nOut = -1;
    int m_nErr = -1;
    bool m_bOutIsMaster = false;
    std::string m_strOut;
    std::string m_strErr;
};
