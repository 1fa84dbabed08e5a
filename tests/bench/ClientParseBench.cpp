// The client's parse of a 256-object delta snapshot against the network
// layer's own delta reads of the same message (player state, then each
// object against its old state). Target: at most 1.3 times the reads alone.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "Shared/Export.h"
#include "TestSystem.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/Cmd.h"
#include "Engine/Net/Net.h"

// Times the client's parse of a delta snapshot against bare network reads of the same bytes. Scene
// builds both messages once, with the network layer's own writers, and prepares the global client
// that the parser works on; both benchmarks share that scene. The client run loads full snapshot 1
// untimed, so that the timed snapshot 2 finds its base, while the read run takes the fields in the
// order Write put them.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[] = "-notcp"; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

enum { OBJECTS = 256 };

struct SScene
{
    std::vector<SObjectState> from, to;
    std::vector<unsigned char> base, delta;     // the full snapshot 1, the delta snapshot 2
    PlayerState ps0 = {}, ps1 = {};
};

// t sets how far an object has changed: between t 0 and 1, object 5 goes from x 50 to 51,
// trDelta[2] from 0 to 2 and angles2[1] from 0 to 1, while the other fields stay equal.
SObjectState Object(int id, float t)
{
    SObjectState s = {};
    s.Id = id;
    s.tPos.trType = 2;
    s.tPos.trBase[0] = id * 10 + t;
    s.tPos.trBase[1] = id * 3.5f;
    s.tPos.trDelta[2] = t * 2;
    s.angles2[1] = t;
    s.eEvent = 32;
    s.groundObjectNum = 1023;
    return s;
}

// Old and new objects are paired by index, so from must hold at least as many objects as to, in
// the same order of ids; a null from writes each object without an old state.
std::vector<unsigned char> Write(int number, int delta, const PlayerState& psFrom, const PlayerState& ps,
                                 const std::vector<SObjectState>* from, const std::vector<SObjectState>& to)
{
    std::vector<unsigned char> data(65536);
    SSizeBuf m = {};
    m.mpData = data.data();
    m.mnMaxSize = (int)data.size();
    gNet.mfMSG_WriteByte(&m, 26);
    gNet.mfMSG_WriteLong(&m, number);
    gNet.mfMSG_WriteFloat(&m, number * 0.05f);
    gNet.mfMSG_WriteByte(&m, delta);
    gNet.mfMSG_WriteByte(&m, 0);
    gNet.mfMSG_WriteDeltaPlayerState(&m, &psFrom, &ps);
    for (size_t i = 0; i < to.size(); i++)
        gNet.mfMSG_WriteDeltaObject(&m, from ? &(*from)[i] : nullptr, &to[i], 1);
    // These ten bits stand where a reader looks for the next object's number; Scene numbers its
    // objects from 1, so 0 can't be taken for one of them.
    gNet.mfMSG_WriteBits(&m, 0, 10);
    gNet.mfMSG_WriteByte(&m, 8);
    for (int i = 0; i < 8; i++)
        gNet.mfMSG_WriteByte(&m, 0xFF);
    data.resize(m.mnCurSize);
    return data;
}

SScene& Scene()
{
    static SScene s;
    static bool once = [] {
        CTestSystem* sys = new CTestSystem;
        gpSystem = sys;
        char arg0[] = "Norva", arg1[] = "-notcp";
        char* argv[] = { arg0, arg1 };
        StoreCommandLine(2, argv);
        gCmd.mfInit();
        gClient.mfInit();
        gClient.mState = 1;
        gNet.mfInit();
        gClientLink.mpfnSoundStopAll = [] {};
        for (int i = 1; i <= OBJECTS; i++)
        {
            s.from.push_back(Object(i, 0));
            s.to.push_back(Object(i, 1));
        }
        s.ps1.origin[0] = 100;
        s.ps1.velocity[1] = 250;
        s.ps1.stats[0] = 100;
        // The delta is written against from, so base must carry those same objects, or the parser
        // would apply the changes to other old states.
        s.base = Write(1, 0, s.ps0, s.ps0, nullptr, s.from);
        s.delta = Write(2, 1, s.ps0, s.ps1, &s.from, s.to);
        return true;
    }();
    (void)once;
    return s;
}

void Load(SSocket* sock, const std::vector<unsigned char>& bytes)
{
    MSG_Clear(&sock->mReceive);
    MSG_WriteData(&sock->mReceive, bytes.data(), (int)bytes.size());
    gNet.mfMSG_BeginReading(&sock->mReceive);
}

void BM_ClientParsesDeltaSnapshot(benchmark::State& state)
{
    SScene& s = Scene();
    SSocket* sock = gNet.mfNewSSocket();
    gClient.mfAccept(sock);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Each pass starts from a reset parser and parses the base again with the clock stopped,
        // so only the delta is timed.
        gClient.mClParse.mfReset();
        Load(sock, s.base);
        gClient.mClParse.mfParseServerMessage();
        Load(sock, s.delta);
        state.ResumeTiming();
        gClient.mClParse.mfParseServerMessage();
        benchmark::DoNotOptimize(gClient.mClParse.mLastPacket.numObjects);
    }
    // A parse that gave up early would look fast, so the last pass must have yielded all 256
    // objects.
    if (gClient.mClParse.mLastPacket.numObjects != OBJECTS)
        state.SkipWithError("the snapshot did not parse");
    gNet.mfCloseSocket(sock);
    gClient.mChannel = nullptr;
    gClient.mState = 1;
}
BENCHMARK(BM_ClientParsesDeltaSnapshot);

// The same message read by the delta readers alone.
void BM_NetDeltaReadsOfTheSnapshot(benchmark::State& state)
{
    SScene& s = Scene();
    std::vector<unsigned char> bytes = s.delta;
    static SObjectState out[OBJECTS];
    static PlayerState ps;
    for (auto _ : state)
    {
        // A new buffer header over the same bytes starts each pass at the beginning of the
        // message.
        SSizeBuf m = {};
        m.mpData = bytes.data();
        m.mnMaxSize = m.mnCurSize = (int)bytes.size();
        gNet.mfMSG_ReadByte(&m);
        gNet.mfMSG_ReadLong(&m);
        gNet.mfMSG_ReadFloat(&m);
        gNet.mfMSG_ReadByte(&m);
        gNet.mfMSG_ReadByte(&m);
        gNet.mfMSG_ReadDeltaPlayerState(&m, &s.ps0, &ps);
        for (int i = 0; i < OBJECTS; i++)
        {
            // The ten-bit number comes before the object's fields, and s.from[i] is the right old
            // state because Write kept index order.
            int n = gNet.mfMSG_ReadBits(&m, 10);
            gNet.mfParseDeltaObject(&m, &s.from[i], &out[i], n);
        }
        gNet.mfMSG_ReadBits(&m, 10);
        int areas = gNet.mfMSG_ReadByte(&m);
        for (int i = 0; i < areas; i++)
            gNet.mfMSG_ReadByte(&m);
        benchmark::DoNotOptimize(out[OBJECTS - 1].tPos.trBase[0]);
    }
}
BENCHMARK(BM_NetDeltaReadsOfTheSnapshot);

} // namespace

BENCHMARK_MAIN();
