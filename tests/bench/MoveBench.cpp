// The player movement on the gym through the server path: a command script
// for 100,000 steps with every trace and contents query recorded, then the
// recorded queries replayed alone through the same server queries. A step
// should cost at most 1.3 times the replay of its queries. Both are timed a
// few times over and the fastest round of each counts, so a busy machine
// skews the ratio less. The checksum of the moved state after every command
// shows that a change made the movement faster without changing what it does.
// Run: NORVA_BUILD=build build/tests/bench/MoveBench (the gym is read from $NORVA_BUILD/tests/Data/Maps).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>
#include "Engine/App/Cmd.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/World/World.h"
#include "SampleLevel.h"
#include "Shared/Export.h"
#include "TestSystem.h"

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

struct STraceCall
{
    float start[3], mins[3], maxs[3], end[3];
    int   pass, mask;
};
struct SPointCall
{
    float p[3];
};

std::vector<STraceCall> gTraces;
std::vector<SPointCall> gPoints;
bool gRecord = true;

void RecordingTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end,
                    int pass, int mask, void* extra)
{
    if (gRecord) {
        STraceCall c;
        memcpy(c.start, start, sizeof c.start);
        memcpy(c.mins, mins, sizeof c.mins);
        memcpy(c.maxs, maxs, sizeof c.maxs);
        memcpy(c.end, end, sizeof c.end);
        c.pass = pass;
        c.mask = mask;
        gTraces.push_back(c);
    }
    PlayerMoveTrace(out, start, mins, maxs, end, pass, mask, extra);
}

int RecordingContents(const float* p)
{
    if (gRecord)
        gPoints.push_back({ { p[0], p[1], p[2] } });
    return gServer.mWorld.mfPointContents(p);
}

// FNV-1a over the fields a move changes.
void Mix(uint64_t& h, const void* p, size_t n)
{
    const unsigned char* b = (const unsigned char*)p;
    for (size_t i = 0; i < n; i++)
        h = (h ^ b[i]) * 1099511628211ull;
}

void MixState(uint64_t& h, const PlayerState* ps)
{
    Mix(h, ps->origin, sizeof ps->origin);
    Mix(h, ps->velocity, sizeof ps->velocity);
    Mix(h, &ps->pm_flags, sizeof ps->pm_flags);
    Mix(h, &ps->pm_time, sizeof ps->pm_time);
    Mix(h, &ps->groundObjectNum, sizeof ps->groundObjectNum);
    Mix(h, &ps->bOnLadder, sizeof ps->bOnLadder);
    Mix(h, &ps->moveDirection, sizeof ps->moveDirection);
    Mix(h, &ps->bobCycle, sizeof ps->bobCycle);
    Mix(h, &ps->eventSequence, sizeof ps->eventSequence);
    Mix(h, ps->events, sizeof ps->events);
    Mix(h, ps->eventParms, sizeof ps->eventParms);
    Mix(h, &ps->viewheight, sizeof ps->viewheight);
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main()
{
    CTestSystem sys;
    gpSystem = &sys;
    if (!gCmd.mText.mpData)
        gCmd.mfInit();
    RegisterServerVariables();
    gPlayerMove.mfRegisterVariables();
    if (!BindSampleLevel("gym")) {
        fprintf(stderr, "MoveBench: no gym level\n");
        return 2;
    }
    gServer.mWorld.mfClearWorld();
    CSObject* player = new CSObject();
    gServer.mpObjects[1] = player;
    player->s.Id = 1;
    PlayerState* ps = player->ps = new PlayerState();
    ps->numObj = 1;
    ps->stats[0] = 100;
    ps->gravity = 800;
    ps->speed = 320;
    ps->groundObjectNum = 1023;

    // Walk, strafe, jump and turn over the open floor, back to the start now and then.
    struct SCmd { int n, f, s, u, b; float yaw; };
    const SCmd script[] = { { 30, 127, 0, 0, 0, 90 }, { 20, 127, 60, 127, 2, 80 }, { 30, 127, -127, 0, 0, 100 },
                            { 20, 0, 0, -127, 0, 0 }, { 30, -127, 0, 0, 0x10, 270 }, { 20, 0, 0, 0, 0, 0 } };
    const int steps = 100000;
    gTraces.reserve((size_t)steps * 12);
    gPoints.reserve((size_t)steps * 4);
    // One pass records the queries and the checksum; later ones (the same
    // script from the same state) are timed without the recording.
    uint64_t checksum = 14695981039346656037ull;
    auto run = [&]() {
        *ps = PlayerState();
        ps->numObj = 1;
        ps->stats[0] = 100;
        ps->gravity = 800;
        ps->speed = 320;
        ps->groundObjectNum = 1023;
        float now = 1.0f;
        ps->commandTime = now;
        SPlayerMove pm = {};
        int done = 0;
        while (done < steps) {
            ps->origin[0] = 0;
            ps->origin[1] = -300;
            ps->origin[2] = 0.125f;
            memset(ps->velocity, 0, sizeof ps->velocity);
            for (const SCmd& c : script)
                for (int i = 0; i < c.n && done < steps; i++, done++) {
                    now += 1.0f / 60;
                    pm = {};
                    pm.ps = ps;
                    pm.cmd.time = now;
                    pm.cmd.viewangles[1] = (short)lrintf(c.yaw * 65536 / 360);
                    pm.cmd.forwardmove = (signed char)c.f;
                    pm.cmd.sidemove = (signed char)c.s;
                    pm.cmd.upmove = (signed char)c.u;
                    pm.cmd.buttons = (unsigned short)c.b;
                    pm.tracemask = 0x2010103;
                    pm.trace = RecordingTrace;
                    pm.pointcontents = RecordingContents;
                    gPlayerMove.mfPlayerMove(&pm);
                    if (gRecord)
                        MixState(checksum, ps);
                }
        }
    };
    run();
    gRecord = false;
    // The replay goes through the server's queries, as the moves did; the
    // move record of the last run is gone.
    auto replay = [&]() {
        gPlayerMove.mpMove = nullptr;
        volatile float sink = 0;
        double t1 = Now();
        for (const STraceCall& c : gTraces) {
            STrace tr;
            PlayerMoveTrace(&tr, c.start, c.mins, c.maxs, c.end, c.pass, c.mask, nullptr);
            sink = sink + tr.fraction;
        }
        double t2 = Now();
        for (const SPointCall& c : gPoints)
            sink = sink + (float)gServer.mWorld.mfPointContents(c.p);
        double t3 = Now();
        return std::pair<double, double>(t2 - t1, t3 - t1);
    };
    double moveTime = 1e30, traceTime = 1e30, replayTime = 1e30;
    for (int round = 0; round < 5; round++) {
        double t0 = Now();
        run();
        moveTime = std::min(moveTime, Now() - t0);
        auto r = replay();
        traceTime = std::min(traceTime, r.first);
        replayTime = std::min(replayTime, r.second);
    }

    double queries = (double)(gTraces.size() + gPoints.size()) / steps;
    double ratio = moveTime / replayTime;
    printf("steps per second      %.0f\n", steps / moveTime);
    printf("traces per second     %.0f (replayed alone)\n", gTraces.size() / traceTime);
    printf("queries per step      %.2f (%.2f traces, %.2f contents)\n", queries, (double)gTraces.size() / steps,
           (double)gPoints.size() / steps);
    printf("step / query replay   %.3f (limit 1.3)\n", ratio);
    printf("state checksum        %016llx\n", (unsigned long long)checksum);
    gWorld.mcpModel = nullptr;
    gpSystem = nullptr;
    return ratio <= 1.3 ? 0 : 1;
}
