// Other players drawn between snapshots, over a slow and lossy network: a
// dedicated server on the arena, a client that runs laps and a client that
// watches it, each forked into its own process with its own UDP port and
// every receiver 100 ms late and 5 % lossy. The server writes the mover's
// origin each frame (the truth, linear between frames); the observer writes
// where it drew the mover each frame.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "System/Win32/NetLanWINSOCK.h"
#include "CaptureSystem.h"
#include "LineWait.h"
#include "NetEmu.h"
#include "NetTestSupport.h"
#include "RecordingRender.h"
#include "TempDir.h"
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
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"

namespace {

// The lap: counterclockwise about (-300, -280) in the arena's hall, clear
// of its walls and its centre platform.
const float kLapStart[3] = { -133, -280, 25 };
const float kWatchPoint[3] = { 300, 300, 25 };
const double kFrame = 0.02;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The engine of one process: its own port, a server or a client.
struct SEngine
{
    CCaptureSystem   mSys;
    CRecordingRender mRender;
    SServerClient    mSlots[4] = {};
    bool             mbServer;

    SEngine(int port, bool server, unsigned seed) : mbServer(server)
    {
        mSys.mbFatalExits = true;
        static char maps[512];
        const char* build = getenv("NORVA_BUILD");
        snprintf(maps, sizeof maps, "%s/tests/Data/Maps/", build ? build : "..");
        gServices.szMapsPath = maps;
        gfnModelIndexForName = ModelIndexForName;
        gpppModels = &gModels.mpData;
        gpNumModels = &gModels.mnUse;
        SetNetArgs({ "-udpport", std::to_string(port) });
        gCmd.mfInit();
        RegisterServerVariables();
        RegisterAppCommands();
        for (CVariable* v : { &cv_Rate, &cv_Snaps })
            if (!v->mfIsRegistered())
                v->mfRegister();
        gnDedicated = server;
        gServer.mpClients = mSlots;
        gServer.mnMaxClients = gServer.mnSlotLimit = 4;
        ResetClientLink();
        if (!server)
        {
            // A game socket on a port of the system's choosing, never one
            // that a client of another run held a moment before.
            gnNetLanClientPortFirst = 0;
            gnNetLanClientPortCount = 1;
            gClient.mfInit();
            gClient.mState = 1;
            gcCLG.mfInit();
            gScreen.mfInit();
            gpRender = &mRender;
            // A snapshot each server frame, and room for them.
            SetVariable("Rate", "90000");
            SetVariable("Snaps", "50");
        }
        gNet.mfInit();
        gServer.mfInit();
        CNetEmu::mfInstall(0.1, 0.05, seed);
    }
    // Frames at the real pace until the call says stop or the time is up.
    template <class F> void Run(double seconds, F each)
    {
        double last = Now();
        const double end = last + seconds;
        while (Now() < end)
        {
            const double due = last + kFrame - Now();
            if (due > 0)
                usleep((useconds_t)(due * 1e6));
            const double now = Now();
            double dt = std::clamp(now - last, 0.001, 0.1);
            last = now;
            gHostState.mnFrameNumber++;
            gHostState.mflCurTime += (float)dt;
            gHostState.mdFrameTime = dt;
            gCmd.mfExecute();
            gNet.mfFrame();
            if (gServer.mbActive)
                gServer.mfFrame();
            gHostState.mdFrameTimeAfterServer = dt;
            if (!mbServer)
                gClient.mfFrame();
            if (!each())
                return;
        }
    }
};

// What a process printed, for the report of a failed run.
void WriteLog(const SEngine& e, const std::string& path)
{
    if (FILE* f = fopen(path.c_str(), "w"))
    {
        fputs(e.mSys.mText.c_str(), f);
        fclose(f);
    }
}

void Place(CSObject* o, const float* at)
{
    memcpy(o->ps->origin, at, sizeof o->ps->origin);
    memcpy(o->origin, at, sizeof o->origin);
    memset(o->ps->velocity, 0, sizeof o->ps->velocity);
    memset(o->velocity, 0, sizeof o->velocity);
    o->ps->rfFlags ^= 0x40000;     // a jump, not a glide
    o->mfLink();
}

// The server: the arena, the players put in their places once they are in
// the game (the one named "mover" at the lap's start), the mover's origin
// written each frame.
[[noreturn]] void ServerProcess(int port, const std::string& dir)
{
    SEngine e(port, true, 11);
    gCmd.mfExecuteString("lev arena_dm", CMD_SOURCE_LOCAL);
    if (!gServer.mbActive)
    {
        WriteLog(e, dir + "/server.log");
        _exit(3);
    }
    FILE* out = fopen((dir + "/truth.txt").c_str(), "w");
    MarkFile(dir + "/serving");
    bool placed[4] = {};
    CSObject* m = nullptr;
    e.Run(90, [&] {
        for (int i = 0; i < 4; i++)
        {
            CSObject* p = gServer.mpObjects[i + 1];
            if (!placed[i] && e.mSlots[i].mbActive && p && p->ps)
            {
                const bool mover = !strcmp(p->ps->mName, "mover");
                Place(p, mover ? kLapStart : kWatchPoint);
                placed[i] = true;
                if (mover)
                    m = p;
            }
        }
        if (m && m->ps)
            fprintf(out, "%.6f %.4f %.4f %.4f %.4f %.4f %.4f\n", gServer.mTime, m->ps->origin[0], m->ps->origin[1],
                    m->ps->origin[2], m->ps->velocity[0], m->ps->velocity[1], m->ps->velocity[2]);
        return !Exists(dir + "/done");
    });
    fclose(out);
    WriteLog(e, dir + "/server.log");
    _exit(0);
}

// A client connected to the server, in the game within the time.
bool Join(SEngine& e, int serverPort, double seconds)
{
    gClient.mfConnect(("127.0.0.1:" + std::to_string(serverPort)).c_str());
    bool in = false;
    e.Run(seconds, [&] { return !(in = gcCLG.mFrameValid != 0); });
    return in;
}

// The mover: once put at the lap's start, heads along +y and holds
// "moveforward" and "turnleft" (110 degrees a second, 320 units a second:
// a circle of 167 units).
[[noreturn]] void MoverProcess(int port, int serverPort, const std::string& dir)
{
    SEngine e(port, false, 22);
    SetVariable("cl_Name", "mover");
    SetVariable("cl_forwardspeed", "127");
    SetVariable("cl_yawspeed", "110");
    if (!Join(e, serverPort, 40))
    {
        WriteLog(e, dir + "/mover.log");
        _exit(3);
    }
    MarkFile(dir + "/mover-in");
    bool lapping = false;
    CClientInput& in = gClient.mInput;
    e.Run(90, [&] {
        const float* at = gcCLG.mPredicted.origin;
        if (!lapping && std::hypot(at[0] - kLapStart[0], at[1] - kLapStart[1]) < 2)
        {
            in.mViewAngles[1] += 90 - gcCLG.mPredicted.viewangles[1];
            in.mMoveForward.mnState = in.mTurnLeft.mnState = KB_DOWN;
            lapping = true;
        }
        return !Exists(dir + "/done");
    });
    WriteLog(e, dir + "/mover.log");
    _exit(lapping ? 0 : 4);
}

// The observer: joins once the mover is in, writes (client time, drawn
// origin of the mover, newest snapshot's time, whether it drew between two
// snapshots) each frame, and ends the run after ten seconds of laps.
[[noreturn]] void ObserverProcess(int port, int serverPort, const std::string& dir)
{
    SEngine e(port, false, 33);
    if (!WaitForFile(dir + "/mover-in", 60) || !Join(e, serverPort, 40))
    {
        WriteLog(e, dir + "/observer.log");
        _exit(3);
    }
    FILE* out = fopen((dir + "/drawn.txt").c_str(), "w");
    int lapFrames = 0;
    float prev[3] = {};
    e.Run(60, [&] {
        const CCObject* m = nullptr;
        for (int n = 1; n <= 4 && !m; n++)
            if (gcCLG.mfHeldObject(n) && gcCLG.mfHeldObject(n) != gcCLG.mPlayerObject &&
                gcCLG.mfHeldObject(n)->mCurrent.eCLOBType == CLOB_PLAYER)
                m = gcCLG.mfHeldObject(n);
        if (!gcCLG.mFrameValid || !m)
            return true;
        const float* d = m->mLerpOrigin;
        const float step = std::hypot(d[0] - prev[0], d[1] - prev[1]);
        if (lapFrames == 0 && step > 2 && step < 50)
            lapFrames = 1;      // moving (not put in place): the laps have begun
        memcpy(prev, d, sizeof prev);
        if (lapFrames == 0)
            return true;
        fprintf(out, "%.6f %.4f %.4f %.4f %.6f %d %.6f %.6f\n", gcCLG.mTime, d[0], d[1], d[2],
                gcCLG.mLatestSnapshotTime, gcCLG.mNextSnap != nullptr, gcCLG.mSnap->serverTime,
                gcCLG.mNextSnap ? gcCLG.mNextSnap->serverTime : 0.0f);
        return ++lapFrames < 500;
    });
    fclose(out);
    FILE* done = fopen((dir + "/done").c_str(), "w");
    if (done)
        fclose(done);
    WriteLog(e, dir + "/observer.log");
    _exit(lapFrames >= 500 ? 0 : 4);
}

struct SLine
{
    std::vector<double> v;
};

std::vector<SLine> ReadLines(const std::string& path)
{
    std::vector<SLine> lines;
    std::ifstream in(path);
    for (std::string s; std::getline(in, s);)
    {
        SLine l;
        std::istringstream f(s);
        for (double x; f >> x;)
            l.v.push_back(x);
        if (!l.v.empty())
            lines.push_back(l);
    }
    return lines;
}

pid_t Fork(void (*child)(int, int, const std::string&), int port, int serverPort, const std::string& dir)
{
    pid_t pid = fork();
    if (pid == 0)
        child(port, serverPort, dir);
    return pid;
}

int Wait(pid_t pid, double seconds)
{
    int status = 0;
    for (double end = Now() + seconds; Now() < end; usleep(50000))
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 101;
}

TEST(Interpolation, OtherPlayersAreDrawnOnTheirPathOverALossyNetwork)
{
    CTempDir dir("norva-lerp-");
    const std::string d = dir.mfPath();
    const int serverPort = FreeUdpPort(), moverPort = FreeUdpPort(), observerPort = FreeUdpPort();
    pid_t server = Fork([](int p, int, const std::string& s) { ServerProcess(p, s); }, serverPort, 0, d);
    EXPECT_TRUE(WaitForFile(d + "/serving", 60)) << "the server never came up";
    pid_t mover = Fork(MoverProcess, moverPort, serverPort, d);
    pid_t observer = Fork(ObserverProcess, observerPort, serverPort, d);
    const int observed = Wait(observer, 80);
    if (observed != 0)
    {
        FILE* done = fopen((d + "/done").c_str(), "w");
        if (done)
            fclose(done);
    }
    const int moved = Wait(mover, 10), served = Wait(server, 10);
    auto Tail = [&](const char* name) {
        std::ifstream in(d + "/" + name);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
    };
    ASSERT_EQ(served, 0) << Tail("server.log");
    ASSERT_EQ(moved, 0) << "the mover never reached its lap:\n" << Tail("mover.log") << "\nserver:\n" << Tail("server.log");
    ASSERT_EQ(observed, 0) << "the observer saw no ten seconds of laps:\n" << Tail("observer.log");

    const std::vector<SLine> truth = ReadLines(d + "/truth.txt"), drawn = ReadLines(d + "/drawn.txt");
    ASSERT_GT(truth.size(), 100u);
    ASSERT_GE(drawn.size(), 400u);
    // The truth at a server time: linear between the server's frames.
    size_t at = 0;
    auto Truth = [&](double t, double* pos, double* vel) {
        while (at + 1 < truth.size() && truth[at + 1].v[0] < t)
            at++;
        while (at > 0 && truth[at].v[0] > t)
            at--;
        const SLine& a = truth[at];
        const SLine& b = truth[std::min(at + 1, truth.size() - 1)];
        const double span = b.v[0] - a.v[0];
        const double f = span > 0 ? std::clamp((t - a.v[0]) / span, 0.0, 1.0) : 0;
        for (int k = 0; k < 3; k++)
        {
            pos[k] = a.v[1 + k] + f * (b.v[1 + k] - a.v[1 + k]);
            vel[k] = a.v[4 + k];
        }
    };
    std::vector<double> errors;
    int past = 0, backwards = 0, outside = 0;
    double worst = 0, speed = 0;
    std::string report, steps;
    for (size_t i = 0; i < drawn.size(); i++)
    {
        const std::vector<double>& o = drawn[i].v;
        const double t = o[0];
        if (o[6] < truth.front().v[0] || t > truth.back().v[0])
            continue;       // from before the mover was put in place
        double pos[3], vel[3];
        Truth(t, pos, vel);
        const double err = std::sqrt((o[1] - pos[0]) * (o[1] - pos[0]) + (o[2] - pos[1]) * (o[2] - pos[1]) +
                                     (o[3] - pos[2]) * (o[3] - pos[2]));
        errors.push_back(err);
        speed += std::hypot(vel[0], vel[1]);
        worst = std::max(worst, err);
        const bool between = o[5] != 0;
        // Between two snapshots the client can only know those two: where
        // a lost one fell on a bend of the truth (the server moves a player
        // as its commands arrive, a lost packet's in the next), the truth's
        // own distance from its chord is allowed on top.
        double bend = 0;
        if (between && o[7] > o[6])
        {
            double a[3], b[3], unused[3];
            Truth(o[6], a, unused);
            Truth(o[7], b, unused);
            Truth(t, pos, vel);
            const double f = (t - o[6]) / (o[7] - o[6]);
            double d2 = 0;
            for (int k = 0; k < 3; k++)
                d2 += (pos[k] - (a[k] + f * (b[k] - a[k]))) * (pos[k] - (a[k] + f * (b[k] - a[k])));
            bend = std::sqrt(d2);
        }
        // Past the newest snapshot: 320 units a second, or what the truth
        // covered since (a burst of late commands moves it faster).
        double travel = 0;
        if (!between)
        {
            double a[3], unused[3];
            Truth(o[4], a, unused);
            Truth(t, pos, vel);
            travel = std::sqrt((pos[0] - a[0]) * (pos[0] - a[0]) + (pos[1] - a[1]) * (pos[1] - a[1]) +
                               (pos[2] - a[2]) * (pos[2] - a[2]));
        }
        const double allowed =
            between ? 1.5 + bend : 1.5 + std::max(320 * std::max(0.0, t - o[4]), travel);
        past += !between;
        if (err > allowed)
        {
            if (outside++ < 5)
            {
                char line[256];
                snprintf(line, sizeof line, "t %.4f error %.3f %s (snapshots %.4f %.4f, newest %.4f, bend %.3f, travel %.3f)\n",
                         t, err, between ? "between" : "past", o[6], o[7], o[4], bend, travel);
                report += line;
            }
        }
        if (i > 0)
        {
            const std::vector<double>& p = drawn[i - 1].v;
            const double step = (o[1] - p[1]) * vel[0] + (o[2] - p[2]) * vel[1] + (o[3] - p[3]) * vel[2];
            if (step < 0 && std::hypot(vel[0], vel[1]) > 10 && backwards++ < 5)
            {
                char line[256];
                snprintf(line, sizeof line, "t %.4f step %.3f %.3f against velocity %.1f %.1f (%s, was %s)\n", t,
                         o[1] - p[1], o[2] - p[2], vel[0], vel[1], between ? "between" : "past",
                         p[5] != 0 ? "between" : "past");
                steps += line;
            }
        }
    }
    ASSERT_FALSE(errors.empty());
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    printf("drawn frames %zu: median error %.3f, worst %.3f, past the newest snapshot %.1f %%, mean speed %.0f\n",
           errors.size(), sorted[sorted.size() / 2], worst, 100.0 * past / (double)errors.size(),
           speed / (double)errors.size());
    EXPECT_EQ(outside, 0) << report;
    EXPECT_EQ(backwards, 0) << "frames drawn against the mover's velocity:\n" << steps;
}

} // namespace
