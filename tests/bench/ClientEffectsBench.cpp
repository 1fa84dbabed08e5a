// The client game's effects on the sample arena, one frame of their update:
// 300 debris pieces, the 50 pieces of a shock explosion, 600 local effects
// and the 384 sprites (a quarter of them ribbons), against the traces that
// frame makes (the pieces' moves from where they are to where their
// trajectories take them) replayed alone. Each run starts from the same
// saved state of the pool and the sprites. The effects bind their effectors
// and hand their client polygons to the renderer's list, as in a game.
// Two sets: the debris thrown up in the hall's air, and the debris of bursts
// at the walls. The frame's output hash shows whether a change to the update
// changed what is drawn.
// Run: NORVA_BUILD=build build/tests/bench/ClientEffectsBench
//      (NORVA_EFFECTS_LEVEL=<name> runs the same effects on another level;
//      with --benchmark_repetitions the ratios take each row's fastest run)
// Target: the update per frame at most 1.5 times its traces replayed alone.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"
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
    std::vector<CCObject>   local;
    SCGSprite               pool[CG_SPRITES];
    SCGSprite               active;
    SCGSprite*              free = nullptr;
    std::vector<STraceCase> traces;
};

// Two sets of the same effects: the debris thrown up in the air of the hall,
// and the debris of explosions at the walls, as the game's bursts throw it
// from the impact points.
enum { AIR, WALLS, FIXTURES };
const char* const kFixtureNames[FIXTURES] = { "in the air", "at the walls" };

CBenchRender gRender;
SSaved       gSaved[FIXTURES];
const float  kNow = 10.05f, kPrev = 10.03f;

void Save(SSaved& saved)
{
    CClientGame& g = gcCLG;
    saved.local.clear();
    for (CCObject* o : g.mpLocal)
        if (o)
            saved.local.push_back(*o);
    memcpy((void*)saved.pool, (const void*)g.mSpritePool, sizeof saved.pool);
    memcpy((void*)&saved.active, (const void*)&g.mActiveSprites, sizeof saved.active);
    saved.free = g.mpFreeSprites;
}

void Restore(const SSaved& saved)
{
    CClientGame& g = gcCLG;
    for (size_t i = 0; i < saved.local.size(); i++)
        *g.mpLocal[i] = saved.local[i];
    memcpy((void*)g.mSpritePool, (const void*)saved.pool, sizeof saved.pool);
    memcpy((void*)&g.mActiveSprites, (const void*)&saved.active, sizeof saved.active);
    g.mpFreeSprites = saved.free;
    g.mnNumScene = 1;
    g.mnNumSprites = 0;
    g.mnNumDLights = 0;
    gRender.mfClearClientPolys();   // as the scene's start does each frame
    g.mPrevTime = kPrev;
    g.mTime = kNow;
}

// A hash of what one frame hands to the renderer: scene entities, sprite
// records, lights and client polygons. It stays the same as long as a
// change to the update leaves what is drawn alone.
uint32_t FrameHash()
{
    uint32_t h = 2166136261u;
    auto add = [&](const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; i++)
            h = (h ^ ((const uint8_t*)data)[i]) * 16777619u;
    };
    const CClientGame& g = gcCLG;
    for (int i = 1; i < g.mnNumScene; i++)
    {
        const SRenderEntity* e = g.mpSceneEntities[i];
        const int ef = e->mpEffector ? e->mpEffector->mnIndex : 0;
        add(&e->mnFlags, sizeof e->mnFlags);
        add(&e->mnModel, sizeof e->mnModel);
        add(&ef, sizeof ef);
        add(e->mOrigin, sizeof e->mOrigin);
        add(e->mAngles, sizeof e->mAngles);
        add(e->mAxes, sizeof e->mAxes);
        add(e->mColor, sizeof e->mColor);
        add(e->mOrigin2, sizeof e->mOrigin2);
        add(&e->mTime.mStartTime, sizeof e->mTime.mStartTime);
    }
    add(g.mSprites, sizeof(SSpriteRecord) * g.mnNumSprites);
    for (int i = 0; i < g.mnNumDLights; i++)
    {
        add(g.mDLights[i].mOrigin, sizeof g.mDLights[i].mOrigin);
        add(g.mDLights[i].mColor, sizeof g.mDLights[i].mColor);
        add(&g.mDLights[i].mRadius, sizeof g.mDLights[i].mRadius);
    }
    for (int i = 0; i < gnClientPolys; i++)
    {
        const CREClientPolys& p = gClientPolys[i];
        add(&p.mpEffector->mnIndex, sizeof p.mpEffector->mnIndex);
        add(p.mVerts, sizeof p.mVerts[0] * p.mnVerts);
    }
    return h;
}

// The traces of the frame, as the pieces' updates make them.
void CollectTraces(SSaved& saved)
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
        saved.traces.push_back(t);
    }
}

bool Populate(CModelBsp* level, int fixture)
{
    CClientGame& g = gcCLG;
    for (CCObject* o : g.mpLocal)
        if (o)
            *o = CCObject();
    g.mfResetSprites();
    g.mPrevTime = g.mTime = 10;
    srand(1);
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
    if (fixture == AIR)
        for (int i = 0; i < 300; i++)
        {
            float p[3], v[3] = { U(-200, 200), U(-200, 200), U(100, 400) };
            place(p);
            g.mfSpawnDebris(p, v, 32);
        }
    else
        // Bursts of eight where a shot from the air hits a wall or the floor.
        for (int left = 300; left > 0;)
        {
            float p[3], d[3] = { U(-1, 1), U(-1, 1), U(-1, 1) }, to[3];
            place(p);
            for (int k = 0; k < 3; k++)
                to[k] = p[k] + d[k] * 4096;
            const STrace t = g.mfTrace(p, nullptr, nullptr, to, 0, 0x103);
            if (t.fraction >= 1 || t.allsolid || t.startsolid)
                continue;
            const int n = left < 8 ? left : 8;
            g.mfDebrisBurst(t.endpos, n, t.plane.normal);
            left -= n;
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
    int pieces = 0, shock = 0, effects = 0, ribbons = 0;
    for (CCObject* o : g.mpLocal)
        if (o)
        {
            pieces += o->mCurrent.eCLOBType == CLOB_DEBRIS;
            shock += o->mCurrent.eCLOBType == CLOB_SHOCKRING;
            effects += o->mCurrent.eCLOBType == CLOB_EFFECT;
        }
    // The first frame after the spawns, so that the saved state moves; the
    // sprites come after it, so that the trails' puffs of that frame do not
    // push the ribbons out of the pool.
    g.mTime = kPrev;
    g.mfUpdateLocalObjects();
    g.mfAddSprites();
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
    for (const SCGSprite* r = g.mActiveSprites.next; r != &g.mActiveSprites; r = r->next)
        ribbons += r->mKind == SPK_RIBBON;
    SSaved& saved = gSaved[fixture];
    Save(saved);
    CollectTraces(saved);
    printf("%s: pieces %d, shock pieces %d, local effects %d, sprites %d (%d ribbons), traces %zu\n",
           kFixtureNames[fixture], pieces, shock, effects, g.mfNumActiveSprites(), ribbons, saved.traces.size());
    return pieces == 300 && shock == 50 && effects == 600 && g.mfNumActiveSprites() == CG_SPRITES &&
           ribbons == CG_SPRITES / 4;
}

bool Populate()
{
    gpSystem = new CTestSystem;
    if (!gCmd.mText.mpData)
        gCmd.mfInit();
    const char* name = getenv("NORVA_EFFECTS_LEVEL");
    CModelBsp* level = BindSampleLevel(name && *name ? name : "arena_dm");
    if (!level)
        return false;
    gpRender = &gRender;
    // The effects bind their effectors and the renderer takes their client
    // polygons, as in a game.
    gpppEffectors = &gRender.mpTable;
    gpEffectorTable = gRender.mpTable;
    gcCLG.mfInit();
    gcCLG.mfNewGame();
    for (int f = 0; f < FIXTURES; f++)
        if (!Populate(level, f))
            return false;
    for (int f = 0; f < FIXTURES; f++)
    {
        Restore(gSaved[f]);
        gcCLG.mfUpdateLocalObjects();
        gcCLG.mfAddSprites();
        printf("%s: the frame draws %d entities, %d sprites, %d lights, %d client polygons (hash %08x)\n",
               kFixtureNames[f], gcCLG.mnNumScene - 1, gcCLG.mnNumSprites, gcCLG.mnNumDLights, gnClientPolys,
               FrameHash());
    }
    return true;
}

// Each row runs on one set of effects, its argument: 0 in the air, 1 at the
// walls. The rows with a restore put the set's saved state back before each
// run, outside the timing.
void RunRestored(benchmark::State& state, void (*work)(const SSaved&))
{
    const SSaved& saved = gSaved[state.range(0)];
    for (auto _ : state)
    {
        state.PauseTiming();
        Restore(saved);
        state.ResumeTiming();
        work(saved);
    }
}

void Pool(const SSaved&) { gcCLG.mfUpdateLocalObjects(); }
void Sprites(const SSaved&) { gcCLG.mfAddSprites(); }
void Frame(const SSaved& saved)
{
    Pool(saved);
    Sprites(saved);
}
void Replay(const SSaved& saved)
{
    for (const STraceCase& t : saved.traces)
        benchmark::DoNotOptimize(gcCLG.mfTrace(t.start, t.mins, t.maxs, t.end, t.skip, 0x103));
}

void BM_EffectsFrame(benchmark::State& state) { RunRestored(state, Frame); }

// The two halves of the frame alone, to tell where the time goes.
void BM_LocalPoolOnly(benchmark::State& state) { RunRestored(state, Pool); }
void BM_SpritesOnly(benchmark::State& state) { RunRestored(state, Sprites); }

// The frame's traces one after another: the target's measure.
void BM_TracesAlone(benchmark::State& state)
{
    const SSaved& saved = gSaved[state.range(0)];
    for (auto _ : state)
        Replay(saved);
}

// The same traces each after the restore the frame rows make, which leaves
// the level's data out of the caches as it leaves the frame's traces.
void BM_TracesAfterRestore(benchmark::State& state) { RunRestored(state, Replay); }

BENCHMARK(BM_EffectsFrame)->Arg(AIR)->Arg(WALLS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalPoolOnly)->Arg(AIR)->Arg(WALLS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesOnly)->Arg(AIR)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TracesAlone)->Arg(AIR)->Arg(WALLS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TracesAfterRestore)->Arg(AIR)->Arg(WALLS)->Unit(benchmark::kMicrosecond);

// The ratios, printed after the runs. With repetitions each row counts its
// fastest run (the one least disturbed by other work on the machine); the
// aggregate rows are left out.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    double mFrame[FIXTURES] = {}, mTraces[FIXTURES] = {}, mAfterRestore[FIXTURES] = {};
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            if (r.run_type != Run::RT_Iteration)
                continue;
            const std::string name = r.benchmark_name();
            const size_t slash = name.find('/');
            const int f = slash == std::string::npos ? 0 : atoi(name.c_str() + slash + 1);
            if (f < 0 || f >= FIXTURES)
                continue;
            const double us = r.GetAdjustedRealTime();
            if (name.find("BM_EffectsFrame") == 0)
                Keep(mFrame[f], us);
            else if (name.find("BM_TracesAlone") == 0)
                Keep(mTraces[f], us);
            else if (name.find("BM_TracesAfterRestore") == 0)
                Keep(mAfterRestore[f], us);
        }
    }

private:
    static void Keep(double& best, double us) { best = best > 0 && best < us ? best : us; }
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
    for (int f = 0; f < FIXTURES; f++)
    {
        const double frame = reporter.mFrame[f], traces = reporter.mTraces[f], after = reporter.mAfterRestore[f];
        if (frame > 0 && traces > 0)
            printf("%s: frame %.1f us, %zu traces %.1f us, ratio %.2f (target at most 1.5)\n", kFixtureNames[f], frame,
                   gSaved[f].traces.size(), traces, frame / traces);
        if (frame > 0 && after > 0)
            printf("%s: the traces after the restore %.1f us, frame to them %.2f\n", kFixtureNames[f], after,
                   frame / after);
    }
    benchmark::Shutdown();
    gpEffectorTable = nullptr;
    gpppEffectors = nullptr;
    gpRender = nullptr;
    return 0;
}
