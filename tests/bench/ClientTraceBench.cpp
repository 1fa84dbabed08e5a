// The client's trace and prediction on the sample arena among 32 solid
// player boxes, against the server world's trace of the same boxes and the
// same 63 moves run with the server's callbacks. Targets: a client trace at
// most 1.3 times the server's, a full ring's prediction at most 1.3 times
// the server's moves.
// Run: NORVA_BUILD=build build/tests/bench/ClientTraceBench
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "Engine/App/Cmd.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/World/World.h"
#include "SampleLevel.h"
#include "Shared/Export.h"
#include "TestSystem.h"

// Compares the client's collision and movement code with the server's in one arena. SetUp places
// the same 32 boxes twice, as linked server objects and as snapshot objects for the client, and
// accepts the scene only if each trace gives equal fractions and the 63 moves end at the same
// origin. The four benchmarks share that scene and skip with an error when it was refused. Finally
// main divides the collected times and returns 0 when both ratios are within 1.3, 1 when one is
// over and 2 when a time is missing.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

enum { SOLIDS = 32, MOVES = 63, TRACES = 256, PLAYER = 1 };
const int   kMask = 0x2010103;
const float kMins[3] = { -15, -15, -24 }, kMaxs[3] = { 15, 15, 32 };

struct STraceCase
{
    float start[3], end[3];
};

// ok stays false until the whole set-up has passed. cmds holds 64 commands, of which the first
// belongs to the starting state and is not replayed.
struct SSetUp
{
    bool                    ok = false;
    std::vector<STraceCase> traces;
    std::vector<SUCmd>      cmds;
    PlayerState             start = {};
};

// The fixed seed gives the same trace cases on every run, so times can be compared between runs.
unsigned gSeed = 12345;
float Random(float lo, float hi)
{
    // The unsigned product wraps, and 16 of its bits are scaled to the range: 0 gives lo and 65535
    // gives hi.
    gSeed = gSeed * 1103515245u + 12345u;
    return lo + (hi - lo) * (float)((gSeed >> 8) & 0xffff) / 65535.0f;
}

// Wraps the world's member function in the plain function that SPlayerMove takes as its callback.
int ServerContents(const float* p) { return gServer.mWorld.mfPointContents(p); }

// The arena with the solids in the hall, on the server and as the client's
// snapshot objects at the same places.
SSetUp& SetUp()
{
    static SSetUp s;
    // The lambda runs on the first call only and its result is kept, so a failed set-up is not
    // tried again by the later benchmarks.
    static bool once = [] {
        gpSystem = new CTestSystem;
        if (!gCmd.mText.mpData)
            gCmd.mfInit();
        RegisterServerVariables();
        gPlayerMove.mfRegisterVariables();
        if (!BindSampleLevel("arena_dm"))
            return false;
        gServer.mWorld.mfClearWorld();
        CSObject* world = new CSObject();
        world->classname = "worldspawn";
        gServer.mpObjects[0] = world;
        CSObject* player = new CSObject();
        player->s.Id = PLAYER;
        player->ps = new PlayerState();
        gServer.mpObjects[PLAYER] = player;
        // Slots 0 and 1 are the world and the player, so the boxes below get the ids 2 to 33,
        // equal to their slots.
        gServer.num_objects = 2;

        gcCLG.mfInit();
        gcCLG.mfNewGame();
        gClient.mClParse.mfReset();
        gClient.mState = 2;
        gClient.mSignon = 4;

        // Two rings of boxes around the centre platform.
        std::vector<SObjectState> objects;
        for (int i = 0; i < SOLIDS; i++)
        {
            // Sixteen boxes make a ring, 22.5 degrees apart: box 0 stands at radius 200, and box
            // 16 at the same angle starts the outer ring at radius 380.
            const float a = (float)i * 6.2831853f / 16, r = i < 16 ? 200.0f : 380.0f;
            const float at[3] = { r * cosf(a), r * sinf(a), 24.125f };
            CSObject* o = new CSObject();
            memcpy(o->origin, at, sizeof at);
            memcpy(o->mins, kMins, sizeof kMins);
            memcpy(o->maxs, kMaxs, sizeof kMaxs);
            o->solid = 2;
            o->classname = "bench";
            o->s.Id = gServer.num_objects;
            gServer.mpObjects[gServer.num_objects++] = o;
            // Linked only after the origin, bounds and solid are set, since linking enters the
            // object in the world by them.
            o->mfLink();

            SObjectState st = {};
            st.Id = o->s.Id;
            st.eCLOBType = CLOB_PLAYER;
            // Packs the same box as kMins and kMaxs: 15 to the sides, 24 below, and the top 32
            // stored with 32 added, as 64 in the third byte. A change to those bounds must be made
            // here too, or the two sides trace different boxes.
            st.solid = 15 | (24 << 8) | ((32 + 32) << 16);
            st.tPos.trType = 2;
            memcpy(st.tPos.trBase, at, sizeof at);
            st.groundObjectNum = 1023;
            objects.push_back(st);
        }
        // Box traces across the hall, a few hundred units each, from free
        // places (the server lets a box it starts in override a nearer hit).
        while ((int)s.traces.size() < TRACES)
        {
            STraceCase c;
            const float a = Random(0, 6.2831853f), len = Random(100, 600);
            c.start[0] = Random(-450, 450);
            c.start[1] = Random(-450, 450);
            c.start[2] = Random(30, 300);
            c.end[0] = c.start[0] + len * cosf(a);
            c.end[1] = c.start[1] + len * sinf(a);
            c.end[2] = c.start[2] + Random(-40, 40);
            // A trace from the start to itself only asks whether the box fits there. A rejected
            // case isn't counted, so the loop goes on until 256 free starts are found.
            if (!gServer.mWorld.mfTrace(c.start, kMins, kMaxs, c.start, nullptr, kMask, 0).startsolid)
                s.traces.push_back(c);
        }
        // A player on the hall floor between the rings and a ring of commands.
        PlayerState& ps = s.start;
        ps.numObj = PLAYER;
        ps.stats[0] = 100;
        ps.gravity = 800;
        ps.speed = 320;
        ps.viewheight = 55;
        ps.groundObjectNum = 1023;
        ps.origin[0] = 290;
        ps.origin[2] = 24.125f;
        // Equal to the time of command 0, so the first replayed command, number 1, advances the
        // player by 0.016.
        ps.commandTime = 1.0f;
        float t = 1.0f;
        // The bound is inclusive: command 0 at time 1.0 and 63 more, the last at about 2.008.
        for (int i = 0; i <= MOVES; i++)
        {
            SUCmd c = {};
            c.time = t;
            // A full turn is 65536 units, so the first yaw of 90 degrees is 16384; at i = 30 the
            // yaw is 180 degrees, and 32768 wraps to -32768 in the short.
            c.viewangles[1] = (short)lrintf((90.0f + i * 3) * 65536 / 360);
            c.forwardmove = 127;
            // The strafe changes sides every 8 commands, and the line below gives an upward move
            // at commands 5, 25 and 45, so the path has turns and jumps in it.
            c.sidemove = (signed char)(i % 16 < 8 ? 60 : -60);
            c.upmove = (signed char)(i % 20 == 5 ? 127 : 0);
            s.cmds.push_back(c);
            t += 0.016f;
        }

        // The snapshot the prediction starts from, as the parser stores it.
        CClientParse& p = gClient.mClParse;
        SClientSnapshot& snap = p.mSnapshots[1 & CL_SNAPSHOT_MASK];
        snap = {};
        snap.bValid = 1;
        snap.messageNum = 1;
        snap.serverTime = 1.0f;
        snap.ps = ps;
        snap.numObjects = (int)objects.size();
        // Taken before the loop below advances the counter, so it names the first of this
        // snapshot's objects in the parser's ring.
        snap.parseObjectsNum = p.mParseObjectsNum;
        for (auto& o : objects)
            p.mObjects[(p.mParseObjectsNum++) & CL_PARSE_MASK] = o;
        // Copied only now that the snapshot is filled in, so both hold the same object range.
        p.mLastPacket = snap;
        p.mMessageNum = 1;
        gcCLG.mTime = gcCLG.mPrevTime = 1.0f;
        gcCLG.mfProcessSnapshots();
        gcCLG.mfBeginScene();
        gcCLG.mfAddPackObjects();
        // The ring: the first command is the snapshot's, the 63 after it unacknowledged.
        CClientInput& in = gClient.mInput;
        // The increment comes first, so mNumUCmd ends as the number of the newest command and not
        // of the next free slot.
        for (const SUCmd& c : s.cmds)
            in.mCmds[++in.mNumUCmd & CMD_MASK] = c;
        // Unless the client took in all 32 boxes, its traces would have less to test than the
        // server's.
        if (gcCLG.mnSolids != SOLIDS)
            return false;
        // Both sides must see the same world: the same fractions, the same end of the moves.
        int hits = 0;
        for (const STraceCase& c : s.traces)
        {
            STrace a = gcCLG.mfTrace(c.start, kMins, kMaxs, c.end, PLAYER, kMask);
            STrace b = gServer.mWorld.mfTrace(c.start, kMins, kMaxs, c.end, gServer.mpObjects[PLAYER], kMask, 0);
            // An exact comparison on purpose: with equal inputs, both sides must come to the same
            // float, not merely a close one.
            if (a.fraction != b.fraction)
            {
                fprintf(stderr, "ClientTraceBench: traces apart: client %g, server %g\n", a.fraction, b.fraction);
                return false;
            }
            // Counts traces stopped by something other than object 0, the world; the printed
            // number shows how many of the 256 really met a box.
            hits += a.object != gcCLG.mpObjects[0] && a.fraction < 1;
        }
        printf("traces meeting a solid object: %d of %d\n", hits, (int)s.traces.size());
        // Moves a copy, because BM_ServerMoves restarts from s.start on each pass.
        PlayerState moved = s.start;
        for (int i = 1; i <= MOVES; i++)
        {
            SPlayerMove pm = {};
            pm.ps = &moved;
            pm.cmd = s.cmds[i];
            pm.tracemask = kMask;
            pm.caller = 1;
            pm.trace = PlayerMoveTrace;
            pm.pointcontents = ServerContents;
            gPlayerMove.mfPlayerMove(&pm);
        }
        // The client's clock is put at the last command, so that the prediction covers the whole
        // ring.
        gcCLG.mTime = s.cmds.back().time;
        gcCLG.mfPredictPlayerState();
        // Compares the bytes of the three floats, so even a difference in the last bit refuses the
        // scene.
        if (memcmp(moved.origin, gcCLG.mPredicted.origin, sizeof moved.origin) != 0)
        {
            fprintf(stderr, "moves apart: server %g %g %g, client %g %g %g (%d predicted)\n", moved.origin[0],
                    moved.origin[1], moved.origin[2], gcCLG.mPredicted.origin[0], gcCLG.mPredicted.origin[1],
                    gcCLG.mPredicted.origin[2], gcCLG.mnPredictedCommands);
            return false;
        }
        return true;
    }();
    s.ok = once;
    return s;
}

void BM_ClientTrace(benchmark::State& state)
{
    SSetUp& s = SetUp();
    if (!s.ok)
    {
        state.SkipWithError("no arena, or the client and the server see it apart");
        return;
    }
    size_t i = 0;
    for (auto _ : state)
    {
        // The index cycles through the 256 cases in the same order as in BM_ServerTrace, so both
        // averages cover the same mix of short, long, blocked and free traces.
        const STraceCase& c = s.traces[i++ % s.traces.size()];
        STrace tr = gcCLG.mfTrace(c.start, kMins, kMaxs, c.end, PLAYER, kMask);
        benchmark::DoNotOptimize(tr.fraction);
    }
}
BENCHMARK(BM_ClientTrace);

void BM_ServerTrace(benchmark::State& state)
{
    SSetUp& s = SetUp();
    if (!s.ok)
    {
        state.SkipWithError("no arena, or the client and the server see it apart");
        return;
    }
    size_t i = 0;
    for (auto _ : state)
    {
        const STraceCase& c = s.traces[i++ % s.traces.size()];
        STrace tr = gServer.mWorld.mfTrace(c.start, kMins, kMaxs, c.end, gServer.mpObjects[PLAYER], kMask, 0);
        benchmark::DoNotOptimize(tr.fraction);
    }
}
BENCHMARK(BM_ServerTrace);

void BM_PredictFullRing(benchmark::State& state)
{
    SSetUp& s = SetUp();
    if (!s.ok)
    {
        state.SkipWithError("no arena, or the client and the server see it apart");
        return;
    }
    gcCLG.mTime = s.cmds.back().time;
    for (auto _ : state)
    {
        gcCLG.mfPredictPlayerState();
        benchmark::DoNotOptimize(gcCLG.mPredicted.origin[0]);
    }
    // A prediction that replayed fewer than 63 commands would do less work than BM_ServerMoves and
    // make the ratio look better than it is.
    if (gcCLG.mnPredictedCommands != MOVES)
        state.SkipWithError("the ring did not replay whole");
}
BENCHMARK(BM_PredictFullRing);

void BM_ServerMoves(benchmark::State& state)
{
    SSetUp& s = SetUp();
    if (!s.ok)
    {
        state.SkipWithError("no arena, or the client and the server see it apart");
        return;
    }
    PlayerState ps;
    for (auto _ : state)
    {
        // The moves change ps, so each pass must begin again from the starting state to repeat the
        // same path.
        ps = s.start;
        for (int i = 1; i <= MOVES; i++)
        {
            SPlayerMove pm = {};
            pm.ps = &ps;
            pm.cmd = s.cmds[i];
            pm.tracemask = kMask;
            pm.caller = 1;
            pm.trace = PlayerMoveTrace;
            pm.pointcontents = ServerContents;
            gPlayerMove.mfPlayerMove(&pm);
        }
        benchmark::DoNotOptimize(ps.origin[0]);
    }
}
BENCHMARK(BM_ServerMoves);

// Keeps the time of each run for the ratios.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> mTimes;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Runs that were skipped with an error are left out of mTimes, which is how main learns
        // that a figure is missing.
        for (const Run& r : runs)
            if (!r.error_occurred)
                mTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& t = reporter.mTimes;
    // Also true when a filter on the command line leaves out one of the four, since each ratio
    // needs both of its times.
    if (!t.count("BM_ClientTrace") || !t.count("BM_ServerTrace") || !t.count("BM_PredictFullRing") ||
        !t.count("BM_ServerMoves"))
    {
        fprintf(stderr, "ClientTraceBench: a run failed\n");
        return 2;
    }
    const double trace = t["BM_ClientTrace"] / t["BM_ServerTrace"];
    const double predict = t["BM_PredictFullRing"] / t["BM_ServerMoves"];
    printf("client trace / server trace      %.3f (limit 1.3)\n", trace);
    printf("prediction / server's 63 moves   %.3f (limit 1.3)\n", predict);
    return trace <= 1.3 && predict <= 1.3 ? 0 : 1;
}
