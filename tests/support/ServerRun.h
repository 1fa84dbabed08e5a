#pragma once
// Whole runs of a dedicated server (Bin/Norva) with test clients
// (NorvaTestClient), each its own process on free loopback ports. The run
// folder holds Bin/ (the working folder: settings, log, outputs) and Data/,
// whose subfolders link to the tests' data (the build's sample data and the
// test levels); Data/Maps can be a folder of its own for damaged levels.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>
#include "LineWait.h"
#include "TempDir.h"

class CServerRun
{
public:
    CServerRun();
    ~CServerRun();

    // Bin/ of the run, and a file in it.
    std::string mfBin() const { return mTemp.mfPath() + "/Bin"; }
    std::string mfFile(const std::string& name) const { return mfBin() + "/" + name; }
    // Data/Maps as a folder of its own, holding copies of the levels.
    std::string mfOwnMaps();
    // Data/BotMaps as a folder of its own, so that the reference maps the
    // run writes stay in it: it holds copies of the AI files and no
    // reference map. Returns its path.
    std::string mfOwnBotMaps();

    // Starts "Norva -dedicated -udpport <port> <args>" with the settings
    // sections given (added to [StartUp] command=ParseCommandLine); standard
    // input is a pipe (mfType). False when the build is not found.
    bool mfStartServer(const std::vector<std::string>& args, const std::string& sections = "");
    // The same without -dedicated: a listen server that plays and draws
    // (it needs a display).
    bool mfStartListen(const std::vector<std::string>& args, const std::string& sections = "");
    int  mfServerPort() const { return mnPort; }
    // A line for the server's standard input.
    void mfType(const std::string& line);
    // The server's log (its standard output) so far.
    std::string mfServerLog() const;
    // Waits until the log holds the text (true) or the seconds pass.
    bool mfWaitLog(const std::string& text, double seconds) const;
    // Waits for the next line of the log that holds the text (a trailing
    // newline: that ends the line), count times; the log is read on from
    // where the last of these waits found its line. Fails with "timed out
    // waiting for ..." and the log's last lines when the seconds pass or the
    // server ends first.
    testing::AssertionResult mfAwaitLog(const std::string& text, double seconds = 30, int count = 1,
                                        std::string* line = nullptr);
    // Exit code of the server (-1 when it does not end within the seconds;
    // it is then killed).
    int  mfWaitServer(double seconds);

    // Starts a test client named name (its output goes to name.txt) with the
    // options and the script lines given. Returns its index.
    int  mfStartClient(const std::string& name, std::vector<std::string> args,
                       const std::vector<std::string>& script = {});
    // Waits for the client to end (exit code, -1 when killed after the seconds).
    int  mfWaitClient(int index, double seconds);
    // The first of the clients whose next line matches the pattern (-1 when
    // none did within the seconds); the line in *line.
    int  mfAwaitAnyClient(const std::vector<int>& indices, const std::string& pattern, double seconds = 30,
                          std::string* line = nullptr);
    // What reads the client's lines for these waits, for waits of its own.
    CLineFollower& mfClientFollower(int index) { return *mClients[index].lines; }
    // Waits for the client to end with code 0; else fails with the code and
    // the client's last lines (a wait that timed out says which).
    testing::AssertionResult mfClientEnds(int index, double seconds = 120);
    // The client's output lines so far.
    std::vector<std::string> mfClientLines(int index) const;
    bool mfWaitClientLine(int index, const std::string& start, double seconds) const;
    // Waits for the client's next line that matches the pattern (the form of
    // the script's "when", TextLines.h), count times, reading on from where
    // the client's last such wait found its line; the line in *line. Fails
    // with "timed out waiting for ..." and the client's last lines when the
    // seconds pass or the client ends first.
    testing::AssertionResult mfAwaitClient(int index, const std::string& pattern, double seconds = 30,
                                           int count = 1, std::string* line = nullptr);

    // Creates the file in the client's folder: meets its script's "when
    // file <name>".
    void mfTellClient(int index, const std::string& name) const;

    pid_t mfServerPid() const { return mServer; }
    void  mfSignalClient(int index, int sig) const;

    // A UDP port free now, below the ports the system hands out and outside
    // the engine's own range, that no other test process holds: it stays
    // this process's until the process ends, so runs in parallel never
    // share one.
    static int mfFreePort();

private:
    bool mfStart(const std::vector<std::string>& args, const std::string& sections, bool display);
    CTempDir                 mTemp{ "norva-server-", "/tmp" };
    pid_t                    mServer = -1;
    int                      mnPort = 0;
    int                      mnInput = -1;
    CLineFollower            mLog;
    struct SClient { pid_t pid; std::string name; std::shared_ptr<CLineFollower> lines; };
    std::vector<SClient>     mClients;
};

// The bytes of a text as a client script's "cmdhex" takes them.
std::string HexBytes(const std::string& text);

// The value of a variable the server answered with, typed at its console:
// its line "name" is "value" ...; false when it gave none within 30 s.
testing::AssertionResult AskServerVariable(CServerRun& run, const std::string& name, unsigned long& value);

// The latest game time any bot's log in the folder has reached ("; Ti=<seconds>"
// of its event lines), read from the last 16 KB of each log; -1 before any.
double GameTimeOfBotLogs(const std::string& folder);
