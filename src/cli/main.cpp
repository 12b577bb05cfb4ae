// vuqctl: the command-line companion of the updater.
#include <cstdio>
#include <memory>
#include <string>

#include "app/RunLog.h"
#include "cli/LocalMachine.h"
#include "cli/Verbs.h"
#include "common/Trace.h"

namespace
{
// --log FILE: the run log of this command, written as the wizards write theirs
// (docs/run-log.md); with -v the trace lines still go to standard error too.
class CCommandLog
{
public:
    CCommandLog() : m_pHost(CreateLogHost()), m_Log(*m_pHost, m_Clock) {}

    void SetVerbose() { m_bVerbose = true; }
    // False (with the reason on stderr) when FILE cannot be written.
    bool Open(const std::string& strPath, int argc, char** argv)
    {
        if (!m_Log.OpenFile(strPath.c_str()))
        {
            std::fprintf(stderr, "vuqctl: --log %s: the file cannot be written\n", strPath.c_str());
            return false;
        }
        std::string strCommand;
        for (int i = 0; i < argc; ++i)
            strCommand += (i > 0 ? " " : "") + std::string(argv[i]);
        m_Log.AddProgram("vuqctl");
        m_Log.AddHeader("command", strCommand.c_str());
        m_Log.Start(m_bVerbose ? &TraceToStderr : nullptr, nullptr);
        return true;
    }
    void End(int nExit)
    {
        if (!m_Log.IsOpen())
            return;
        m_Log.Fact("exit status", std::to_string(nExit).c_str());
        m_Log.Close();
    }

private:
    CClock m_Clock{1};
    std::unique_ptr<ILogHost> m_pHost;
    CRunLog m_Log;
    bool m_bVerbose = false;
};
}

int main(int argc, char** argv)
{
    RestrictLibrarySearch();
    CLI::App app{"vuqctl: inspect and prepare firmware images, flash a handset in its USB-downloader mode"};
    app.require_subcommand(1);
    // Arguments starting with '/' are paths on every system, never options; set
    // before the verbs are added, which take the setting over.
    app.allow_windows_style_options(false);
    CCommandLog log;
    int nExit = EXIT_OK;
    // The options' actions run in this order, before the verb's.
    app.add_flag_callback(
        "-v,--verbose",
        [&log] {
            log.SetVerbose();
            SetTraceSink(&TraceToStderr, nullptr);
        },
        "Write the trace lines to standard error");
    // A log that cannot be written is reported and the command goes on without it.
    app.add_option_function<std::string>(
           "--log", [&log, argc, argv](const std::string& strPath) { log.Open(strPath, argc, argv); },
           "Write the run log (header, every trace line, the result) to FILE")
        ->type_name("FILE");
    AddInfoVerb(app, &nExit);
    AddPrepareVerb(app, &nExit);
    AddExtractVerb(app, &nExit);
    AddFlashVerb(app, &nExit);
    AddPackVerb(app, &nExit);
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        // CLI11 reports usage errors by exception; this is the only place they are caught.
        int nCode = app.exit(e);
        nExit = nCode == 0 ? EXIT_OK : EXIT_USAGE;
    }
    log.End(nExit);
    return nExit;
}
