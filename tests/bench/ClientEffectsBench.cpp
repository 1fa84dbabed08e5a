// The client game's effects on the sample arena, one frame of their update:
// 300 debris pieces, the 50 pieces of a shock explosion, 600 local effects
// and the 384 sprites (a quarter of them ribbons), against the traces that
// frame makes (the pieces' moves from where they are to where their
// trajectories take them) replayed alone. Each run starts from the same
// saved state of the pool and the sprites.
// Run: NORVA_BUILD=build build/tests/bench/ClientEffectsBench
// Target: the update per frame at most 1.5 times its traces replayed alone.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "Engine/App/Cmd.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "SampleLevel.h"
#include "Shared/Export.h"
#include "StubRender.h"
#include "tests/Engine/Client/ClientGame/EffectorTable.h"
#include "TestSystem.h"

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

namespace {

// An open render object with an effector record for every name asked, so
// that the media rows register.
class CBenchRender : public CStubRender, public CEffectorTable
{
public:
    CBenchRender() { mbOpen = 1; mnWidth = 640; mnHeight = 480; }
    SEffector* mfEfForName(const char* name, int, int, int) override { return mfForName(name); }
};

struct STraceCase
{
    float start[3], end[3], mins[3], maxs[3];
    int   skip;
};

struct SSaved
{
    std::vector<CCObject> local;
    SCGSprite             pool[CG_SPRITES];
    SCGSprite             active;
    SCGSprite*            free = nullptr;
};

CBenchRender            gRender;
SSaved                  gSaved;
std::vector<STraceCase> gTraces;
const float             kNow = 10.05f, kPrev = 10.03f;

void Save()
{
    CClientGame& g = gcCLG;
    gSaved.local.clear();
    for (CCObject* o : g.mpLocal)
        if (o)
            gSaved.local.push_back(*o);
    memcpy((void*)gSaved.pool, (const void*)g.mSpritePool, sizeof gSaved.pool);
    memcpy((void*)&gSaved.active, (const void*)&g.mActiveSprites, sizeof gSaved.active);
    gSaved.free = g.mpFreeSprites;
}

void Restore()
{
    CClientGame& g = gcCLG;
    for (size_t i = 0; i < gSaved.local.size(); i++)
        *g.mpLocal[i] = gSaved.local[i];
    memcpy((void*)g.mSpritePool, (const void*)gSaved.pool, sizeof gSaved.pool);
    memcpy((void*)&g.mActiveSprites, (const void*)&gSaved.active, sizeof gSaved.active);
    g.mpFreeSprites = gSaved.free;
    g.mnNumScene = 1;
    g.mnNumSprites = 0;
    g.mnNumDLights = 0;
    g.mPrevTime = kPrev;
    g.mTime = kNow;
}

// The traces of the frame, as the pieces' updates make them.
void CollectTraces()
{
    CClientGame& g = gcCLG;
    for (CCObject* o : g.mpLocal)
    {
        if (!o)
            continue;
        const int kind = o->mCurrent.eCLOBType;
        if ((kind != CLOB_DEBRIS && kind != CLOB_SHOCKRING) || o->mCurrent.tPos.trType == 1)
            continue;
        STraceCase t = {};
        memcpy(t.start, o->mLerpOrigin, sizeof t.start);
        CClientGame::mfEvalTrajectory(&o->mCurrent.tPos, kNow, t.end);
        float s = 2;
        if (kind == CLOB_SHOCKRING)
        {
            s = (kNow - o->mStartTime) * 8;
            s = s < 0 ? 0 : (s > 8 ? 8 : s);
        }
        for (int k = 0; k < 3; k++)
        {
            t.mins[k] = -s;
            t.maxs[k] = s;
        }
        gTraces.push_back(t);
    }
}

bool Populate()
{
    gpSystem = new CTestSystem;
    if (!gCmd.mText.mpData)
        gCmd.mfInit();
    CModelBsp* level = BindSampleLevel("arena_dm");
    if (!level)
        return false;
    CClientGame& g = gcCLG;
    gpRender = &gRender;
    g.mfInit();
    g.mfNewGame();
    g.mPrevTime = g.mTime = 10;
    std::mt19937 rng(4001);
    auto U = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    // Places in the air of the level's hall: points that are not inside a brush.
    auto place = [&](float* p) {
        for (;;)
        {
            for (int k = 0; k < 3; k++)
                p[k] = U(level->mMins[k] * 0.6f, level->mMaxs[k] * 0.6f);
            if (!(g.mfPointContents(p) & 1))
                return;
        }
    };
    for (int i = 0; i < 300; i++)
    {
        float p[3], v[3] = { U(-200, 200), U(-200, 200), U(100, 400) };
        place(p);
        g.mfSpawnDebris(p, v, 32);
    }
    CCObject blast;
    place(blast.mLerpOrigin);
    memcpy(blast.mCurrent.tPos.trBase, blast.mLerpOrigin, sizeof blast.mLerpOrigin);
    g.mfSupersonicExplosion(&blast);
    for (int i = 0; i < 600; i++)
    {
        float p[3], d[3] = { 0, 0, 1 };
        place(p);
        g.mfSpawnLocalEffect(8, p, p, d, -1, 0, 0, -1);
    }
    const float white[4] = { 1, 1, 1, 1 };
    for (int i = 0; i < CG_SPRITES; i++)
    {
        float a[3], b[3];
        place(a);
        place(b);
        if (i % 4 == 3)
        {
            const float zero[3] = {};
            g.mfSpawnRibbon(a, b, a, b, zero, zero, nullptr, nullptr, 1.5f, 1.5f, 1, 1, 100, white, white, 1, 0);
        }
        else
            g.mfSpawnSprite(a, 1, 0x2, 100, -1, 3, white);
    }
    int pieces = 0, shock = 0, effects = 0;
    for (CCObject* o : g.mpLocal)
        if (o)
        {
            pieces += o->mCurrent.eCLOBType == CLOB_DEBRIS;
            shock += o->mCurrent.eCLOBType == CLOB_SHOCKRING;
            effects += o->mCurrent.eCLOBType == CLOB_EFFECT;
        }
    // The first frame after the spawns, so that the saved state moves.
    g.mTime = kPrev;
    g.mfUpdateLocalObjects();
    g.mfAddSprites();
    Save();
    CollectTraces();
    printf("pieces %d, shock pieces %d, local effects %d, sprites %d, traces %zu\n", pieces, shock, effects,
           g.mfNumActiveSprites(), gTraces.size());
    return pieces == 300 && shock == 50 && effects == 600 && g.mfNumActiveSprites() == CG_SPRITES;
}

void BM_EffectsFrame(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        gcCLG.mfUpdateLocalObjects();
        gcCLG.mfAddSprites();
    }
}

// The two halves of the frame alone, to tell where the time goes.
void BM_LocalPoolOnly(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        gcCLG.mfUpdateLocalObjects();
    }
}

void BM_SpritesOnly(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        gcCLG.mfAddSprites();
    }
}

void BM_TracesAlone(benchmark::State& state)
{
    for (auto _ : state)
        for (const STraceCase& t : gTraces)
            benchmark::DoNotOptimize(gcCLG.mfTrace(t.start, t.mins, t.maxs, t.end, t.skip, 0x103));
}

BENCHMARK(BM_EffectsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalPoolOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TracesAlone)->Unit(benchmark::kMicrosecond);

// The ratio of the two, printed after the runs.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    double mFrame = 0, mTraces = 0;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            const double us = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("BM_EffectsFrame") == 0)
                mFrame = us;
            else if (r.benchmark_name().find("BM_TracesAlone") == 0)
                mTraces = us;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!Populate())
    {
        fprintf(stderr, "the arena or the effects could not be set up\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.mTraces > 0)
        printf("frame %.1f us, %zu traces %.1f us, ratio %.2f (target at most 1.5)\n", reporter.mFrame, gTraces.size(),
               reporter.mTraces, reporter.mFrame / reporter.mTraces);
    benchmark::Shutdown();
    gpRender = nullptr;
    return 0;
}
