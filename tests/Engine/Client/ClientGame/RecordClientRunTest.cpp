// "recordclient" against a dedicated server (Bin/Norva -dedicated on the
// box level) over a slow and lossy network with scrambled packets: the
// client, forked into a process of its own, records while it plays, then
// plays the demo back; every snapshot comes back as it was recorded.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "CaptureSystem.h"
#include "LineWait.h"
#include "NetEmu.h"
#include "NetTestSupport.h"
#include "RecordingRender.h"
#include "ServerRun.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Seconds on a clock that never jumps back, so changes to the system time cannot upset the pacing
// or the time limits.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A snapshot refers to its objects only by their position in the client's shared ring, which later
// snapshots overwrite. The objects are therefore copied out beside it.
struct SKept
{
    SClientSnapshot           mSnap;
    std::vector<SObjectState> mObjects;
};

void Keep(std::map<int, SKept>& kept)
{
    // Called after each frame, before the client's ring can reuse the entries. Snapshots already
    // kept are skipped, so the first copy of each message number stands.
    const CClientParse& p = gClient.mClParse;
    for (const SClientSnapshot& s : p.mSnapshots)
    {
        if (!s.bValid || kept.count(s.messageNum))
            continue;
        SKept k{ s, {} };
        // parseObjectsNum is a running number, and the mask wraps it into the ring, so a
        // snapshot's objects may continue from the ring's end to its start.
        for (int i = 0; i < s.numObjects; i++)
            k.mObjects.push_back(p.mObjects[(s.parseObjectsNum + i) & CL_PARSE_MASK]);
        kept[s.messageNum] = k;
    }
}

// What differs between the two sets, "" when every played snapshot is the
// recorded one of its number.
std::string Compare(const std::map<int, SKept>& recorded, const std::map<int, SKept>& played)
{
    // An empty or very short playback would otherwise count as a match, as there would be little
    // or nothing to compare.
    if (played.size() < 20)
        return "only " + std::to_string(played.size()) + " snapshots played";
    // The check runs one way: each played snapshot must have been recorded, but a recorded one
    // missing from the playback is no difference.
    for (const auto& [num, p] : played)
    {
        auto r = recorded.find(num);
        if (r == recorded.end())
            return "snapshot " + std::to_string(num) + " was not recorded";
        const SClientSnapshot& a = r->second.mSnap;
        const SClientSnapshot& b = p.mSnap;
        // The fields are compared singly because parseObjectsNum is only a ring position and may
        // differ between the runs. Equal numObjects also means both object lists have the same
        // length, which the loop below relies on.
        if (a.flags != b.flags || a.serverTime != b.serverTime || a.deltaNum != b.deltaNum ||
            a.numObjects != b.numObjects || memcmp(a.areas, b.areas, sizeof a.areas) ||
            memcmp(&a.ps, &b.ps, sizeof a.ps))
            return "snapshot " + std::to_string(num) + " differs";
        for (size_t i = 0; i < p.mObjects.size(); i++)
            if (memcmp(&r->second.mObjects[i], &p.mObjects[i], sizeof(SObjectState)))
                return "snapshot " + std::to_string(num) + " object " + std::to_string(i) + " differs";
    }
    return "";
}

// Advances this process by dt seconds: queued commands first, then the network, then the client.
// No server frame runs here, so the time after the server is the same dt.
void Frame(double dt)
{
    gHostState.mnFrameNumber++;
    gHostState.mflCurTime += (float)dt;
    gHostState.mdFrameTime = dt;
    gCmd.mfExecute();
    gNet.mfFrame();
    gHostState.mdFrameTimeAfterServer = dt;
    gClient.mfFrame();
}

// The client's process: records, plays back, writes what it found.
[[noreturn]] void ClientProcess(int serverPort, const std::string& dir)
{
    CCaptureSystem sys;
    sys.mbFatalExits = true;
    CRecordingRender render;
    static char maps[512];
    const char* build = getenv("NORVA_BUILD");
    snprintf(maps, sizeof maps, "%s/tests/Data/Maps/", build ? build : "..");
    gServices.szMapsPath = maps;
    gfnModelIndexForName = ModelIndexForName;
    gpppModels = &gModels.mpData;
    gpNumModels = &gModels.mnUse;
    // The client needs a UDP port of its own, since the server runs on the same machine. It is set
    // before the network starts.
    SetNetArgs({ "-udpport", std::to_string(CServerRun::mfFreePort()) });
    gCmd.mfInit();
    RegisterServerVariables();
    RegisterAppCommands();
    ResetClientLink();
    // The network layer's pool holds a block for each slot a server could have.
    static SServerClient slots[2] = {};
    gServer.mpClients = slots;
    gServer.mnMaxClients = gServer.mnSlotLimit = 2;
    gClient.mfInit();
    gClient.mState = 1;
    gcCLG.mfInit();
    gScreen.mfInit();
    gpRender = &render;
    gNet.mfInit();
    // net_crypt stays at its 1: the packets are scrambled.
    EXPECT_EQ(GetVariableValue("net_crypt"), 1);
    // Installed before the connection is made, so the handshake passes through the emulated
    // network as well.
    CNetEmu::mfInstall(0.1, 0.05, 77);
    snprintf(gszDemosPath, sizeof gszDemosPath, "%s", dir.c_str());

    std::map<int, SKept> recorded, played;
    gCmd.mfExecuteString(("recordclient d1 127.0.0.1:" + std::to_string(serverPort)).c_str(), CMD_SOURCE_LOCAL);
    // At the real pace until the game has run two seconds past its first usable snapshot.
    double last = Now(), inGame = 0;
    // Runs until two seconds after inGame is set, or for 60 seconds at most. An inGame of zero
    // means no usable snapshot has come yet.
    for (const double end = last + 60; Now() < end && (!inGame || Now() < inGame + 2);)
    {
        // Frames start about 20 ms apart: if the last one took 5 ms, this sleeps for the remaining
        // 15.
        const double due = last + 0.02 - Now();
        if (due > 0)
            usleep((useconds_t)(due * 1e6));
        const double now = Now();
        // The step stays between 1 and 100 ms, so a stall on a loaded machine does not become one
        // huge jump in game time.
        Frame(std::clamp(now - last, 0.001, 0.1));
        last = now;
        Keep(recorded);
        if (!inGame && gcCLG.mFrameValid)
            inGame = now;
    }
    gCmd.mfExecuteString("stop", CMD_SOURCE_LOCAL);
    gCmd.mfExecuteString("disconnect", CMD_SOURCE_LOCAL);
    std::string result = inGame ? "" : "never in the game: " + sys.mText;
    if (result.empty())
    {
        // Snapshots of the live game left in the parser would be taken by Keep as played ones, so
        // the client is reset first.
        gClient.mfResetKeepSettings();
        gcCLG.mFrameValid = 0;
        gCmd.mfExecuteString("play d1", CMD_SOURCE_LOCAL);
        // Playback does not wait for real time. The limit of 5000 frames at 0.02 is 100 seconds of
        // game time, which stops a demo that never ends.
        for (int i = 0; i < 5000 && gClient.mPlaying; i++)
            Frame(0.02), Keep(played);
        result = gClient.mPlaying ? "the playback did not end" : Compare(recorded, played);
    }
    // Success is written as a word, so a missing or empty file from a client that died cannot pass
    // for a match.
    WriteFile(dir + "/result.txt", result.empty() ? "same" : result);
    // Leaves without the exit handlers inherited from the test program. Returning instead would
    // run the destructors of the parent's server and directory objects in this process too.
    _exit(0);
}

TEST(RecordClient, ADemoOfARemoteGameOverALossyNetworkPlaysBackTheSame)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "box" }));
    ASSERT_TRUE(run.mfAwaitLog("Level 'box' spawned.\n", 60));
    CTempDir dir("norva-recordclient-");
    // Forked only once the level is up, so the child can connect at once. The engine globals it
    // sets up are its own copies, and the parent's stay untouched.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ClientProcess(run.mfServerPort(), dir.mfPath());
    int status = 0;
    bool ended = false;
    // Polls every 20 ms without blocking, so a hung client cannot hold up the test for more than
    // 120 seconds.
    for (const double end = Now() + 120; Now() < end && !(ended = waitpid(pid, &status, WNOHANG) == pid);)
        usleep(20000);
    if (!ended)
    {
        // The client is killed and reaped before the assertion below can leave the test, so no
        // process stays behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the client did not end";
    EXPECT_EQ(ReadFile(dir / "result.txt"), "same");
    run.mfType("quit");
    run.mfWaitServer(30);
}

} // namespace
