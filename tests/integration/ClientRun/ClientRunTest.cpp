// Whole runs of a client against the game server: Bin/Norva -dedicated on
// the box level and a second Bin/Norva with the OpenGL driver that connects
// to it over loopback, each with a free port of its own. The client's
// Game.log tells, frame by frame, whether it was connected (the server
// reads) and whether its client game had a usable snapshot (the client game
// update), so signing on, playing, leaving and coming back show as runs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "ChildRun.h"
#include "LineWait.h"
#include "ServerRun.h"
#include "TempDir.h"
#include "TestFile.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "..";
}

// A UDP port nothing holds at the moment.
int FreePort()
{
    return CServerRun::mfFreePort();
}

// The client's frames from its Game.log, one letter each: 'V' the client
// game had a usable snapshot, 'C' connected without one, 'D' not connected.
// Runs of one letter are kept once.
std::string FrameRuns(const std::string& log)
{
    std::string runs;
    std::istringstream in(log);
    char frame = 0;
    auto End = [&] {
        if (frame && (runs.empty() || runs.back() != frame))
            runs += frame;
    };
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(" **** Start ") == 0)
        {
            End();
            frame = 'D';
        }
        else if (frame && line.find("Update Client game") == 0)
            frame = 'V';
        else if (frame == 'D' && line.find("  Read from server time") == 0)
            frame = 'C';
    }
    End();
    return runs;
}

class ClientRun : public testing::Test
{
protected:
    CTempDir mTemp{ "norva-clrun-" };
    fs::path mRoot = mTemp.mfPath();
    int      mServerPort = FreePort();
    int      mClientPort = FreePort();

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        fs::create_directory_symlink(fs::path(Build()) / "tests" / "Data", mRoot / "Data");
        for (const char* d : { "Server", "Client" })
        {
            fs::create_directories(mRoot / d);
            // The intro movies play only in their own tests.
            WriteFile((mRoot / d / "Norva.ini").string(),
                      ReadFile(Build() + "/Data/Norva.ini") + "\n[Player]\nIntro_played=1\n");
        }
    }

    // The server, once its level has spawned (-1 when it does not).
    pid_t StartServer()
    {
        pid_t pid = StartChild((mRoot / "Server").string(), Build() + "/Bin/Norva",
                               { "-dedicated", "-udpport", std::to_string(mServerPort), "+lev", "box" }, nullptr,
                               false);
        CLineFollower log((mRoot / "Server" / "stdout.txt").string(), pid);
        if (pid > 0 && !log.mfWaitForText("Level 'box' spawned.\n", 60))
        {
            ADD_FAILURE() << log.mfWhy();
            WaitChild(pid, 0);
            return -1;
        }
        return pid;
    }

    // The client runs the script in its folder and quits at its end.
    pid_t StartClient(const std::string& script)
    {
        std::string fifty = "alias wait50 \"wait";
        for (int i = 1; i < 50; i++)
            fifty += ";wait";
        WriteFile((mRoot / "Client" / "run.cfg").string(), fifty + "\"\n" + script + "quit\n");
        return StartChild((mRoot / "Client").string(), Build() + "/Bin/Norva",
                          { "-udpport", std::to_string(mClientPort), "+Log", "1", "+maxFPS", "50", "+exec",
                            "run.cfg" });
    }

    std::string Connect() const { return "connect 127.0.0.1:" + std::to_string(mServerPort) + "\n"; }
    // Frames of the client's own, fifty to a line: the console's text holds 8 KB.
    static std::string Wait(int frames)
    {
        std::string w;
        for (; frames >= 50; frames -= 50)
            w += "wait50\n";
        for (int i = 0; i < frames; i++)
            w += "wait\n";
        return w;
    }
    std::string Read(const char* who, const char* file) const
    {
        return ReadFile((mRoot / who / file).string());
    }
    // Waits until the client's frames show the game running again after the
    // run of frames given ("VD": after a disconnect), then closes the
    // client's window: its script's last frames are only a bound. The log
    // comes in pieces, so it is read whole.
    bool CloseWhenPlayingAfter(pid_t client, const char* gap)
    {
        auto again = [&] {
            const std::string runs = FrameRuns(Read("Client", "Game.log"));
            const size_t at = runs.find(gap);
            return at != std::string::npos && runs.find('V', at + strlen(gap)) != std::string::npos;
        };
        bool back = false;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
             !(back = again()) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(client, SIGTERM);
        return back;
    }
};

// Connect, play, disconnect, connect again: both sign-ons reach the game.
TEST_F(ClientRun, SignsOnPlaysLeavesAndComesBack)
{
    pid_t server = StartServer();
    ASSERT_GT(server, 0);
    pid_t client = StartClient(Connect() + Wait(300) + "disconnect\n" + Wait(40) + Connect() + Wait(3000));
    ASSERT_GT(client, 0);
    EXPECT_TRUE(CloseWhenPlayingAfter(client, "VD")) << FrameRuns(Read("Client", "Game.log"));
    const int code = WaitChild(client, 60);
    WaitChild(server, 0);
    const std::string out = Read("Server", "stdout.txt"), cout = Read("Client", "stdout.txt");
    const std::string game = Read("Client", "Game.log");
    EXPECT_EQ(code, 0) << cout;
    EXPECT_NE(out.find("Client 127.0.0.1"), std::string::npos) << out;
    EXPECT_NE(out.find("removed (Disconnect)"), std::string::npos) << out;
    size_t first = cout.find("GameContext packet received.");
    ASSERT_NE(first, std::string::npos) << cout;
    EXPECT_NE(cout.find("GameContext packet received.", first + 1), std::string::npos) << cout;
    EXPECT_EQ(cout.find("Bad server message"), std::string::npos) << cout;
    // Every connected frame reads from the server; the game runs, stops
    // while disconnected, and runs again.
    const std::string runs = FrameRuns(game);
    EXPECT_NE(runs.find("VD"), std::string::npos) << runs;
    EXPECT_NE(runs.find('V', runs.find("VD") + 1), std::string::npos) << runs;
}

// The server dies: after cl_TimeOut the client gives up on the sixth
// timed-out frame, and joins the server once it runs again.
TEST_F(ClientRun, TimesOutOnADeadServerAndJoinsItsRestart)
{
    pid_t server = StartServer();
    ASSERT_GT(server, 0);
    // The script's last frames are a bound: the run ends the client once it
    // plays on the restarted server.
    pid_t client = StartClient("cl_TimeOut 2\n" + Connect() + Wait(600) + Connect() + Wait(3000));
    ASSERT_GT(client, 0);
    // Killed once the client plays.
    CLineFollower game((mRoot / "Client" / "Game.log").string(), client);
    const bool playing = game.mfWaitForText("Update Client game", 60);
    WaitChild(server, 0);
    ASSERT_TRUE(playing) << game.mfWhy() << Read("Client", "stdout.txt");
    // Back once the client gave up on it, well before its script connects again.
    CLineFollower warned((mRoot / "Client" / "NorvaLog.txt").string(), client);
    EXPECT_TRUE(warned.mfWaitForText("Server connection timed out", 60, nullptr, 6)) << warned.mfWhy();
    server = StartServer();
    // Playing again after the time-out.
    EXPECT_TRUE(CloseWhenPlayingAfter(client, "VC")) << FrameRuns(Read("Client", "Game.log"));
    const int code = WaitChild(client, 60);
    WaitChild(server, 0);
    const std::string cout = Read("Client", "stdout.txt"), log = Read("Client", "NorvaLog.txt");
    EXPECT_EQ(code, 0) << cout;
    // One warning a frame past the time-out, frame after frame; the sixth
    // ends the connection. (The new connection to the restarted server may
    // warn again later on. A late packet read between two warnings restarts
    // the count without a line of its own, so a starved client can show
    // more than six in a row, never fewer.)
    const std::string warning = "\nServer connection timed out\n";
    int warnings = 0;
    size_t at = log.find(warning);
    for (; at != std::string::npos && log.compare(at, warning.size(), warning) == 0; at += warning.size())
        warnings++;
    EXPECT_GE(warnings, 6) << log;
    // The run ends in the disconnect's own line (without a line feed).
    EXPECT_TRUE(at != std::string::npos && log.compare(at, warning.size() - 2, warning, 1, warning.size() - 2) == 0)
        << log;
    const std::string runs = FrameRuns(Read("Client", "Game.log"));
    EXPECT_NE(runs.find("VC"), std::string::npos) << runs;          // snapshots stop coming
    EXPECT_NE(runs.find('V', runs.find("VC") + 2), std::string::npos) << runs;   // and the restart plays
}

} // namespace
