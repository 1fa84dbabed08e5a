// The client's players and weapons as tables of cases: media rows, impact
// marks, footsteps, aim sway and kicks, action names, damage feedback, the
// body's visuals (carried models, blob shadow, wake) and the first-person
// weapon's place and sway.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "ServerFixture.h"
#include "SampleLevel.h"
#include "RoomLevel.h"
#include "RecordingRender.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Material.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"

namespace {

// Effectors by name with indices 1, 2, ...; no models; client polygons kept.
class CMediaRender : public CRecordingRender
{
public:
    // Keyed by the name without its extension: the media row "SmokeGrey1_sp.nes" is found here as
    // "SmokeGrey1_sp".
    std::map<std::string, SEffector*> mEffectors;
    std::vector<std::vector<SClientPolyVertex>> mPolys;
    // Runs parallel to mPolys: entry i is the effector of polygon i. A test that reads effectors
    // by position after a clear must clear both vectors, as the wake test does.
    std::vector<int> mPolyEffectors;
    SEffector* mfEfForName(const char* name, int, int, int) override
    {
        // The reference is to the map's own slot. A new name has already been inserted with a null
        // pointer when the size is read, so the first effector gets index 1 and 0 stays free to
        // mean "none".
        SEffector*& e = mEffectors[name];
        if (!e)
        {
            e = (SEffector*)calloc(1, sizeof(SEffector));
            e->mnIndex = (int)mEffectors.size();
        }
        return e;
    }
    // Null for each model, so media rows of models end up with handle 0; the gib check in the
    // media test rests on this.
    CModel* mfLoadModel(const char*, int) override { return nullptr; }
    void mfAddClientPoly(int ef, int count, const SClientPolyVertex* v) override
    {
        mPolyEffectors.push_back(ef);
        // The vertices are copied, so a test can still read them after the drawing call has
        // returned.
        mPolys.emplace_back(v, v + count);
    }
};

std::vector<std::string> gSounds;       // names in index order, index = position + 1
struct SPlayed { int index, channel, object, flags, volume; float origin[3]; };
std::vector<SPlayed> gPlayed;

int SoundIndex(const char* name, int)
{
    // A name asked for twice gives the same index, and 0 is never returned. A sound handle of 0 in
    // a test therefore means that nothing was loaded.
    for (size_t i = 0; i < gSounds.size(); i++)
        if (gSounds[i] == name)
            return (int)i + 1;
    gSounds.push_back(name);
    return (int)gSounds.size();
}
void SoundPlay(int index, int channel, int object, int flags, const float* origin, const float*, const float*, int,
               int volume)
{
    // The empty braces zero the origin, so a sound played with a null origin is recorded at 0, 0,
    // 0.
    SPlayed p = { index, channel, object, flags, volume, {} };
    if (origin)
        memcpy(p.origin, origin, sizeof p.origin);
    gPlayed.push_back(p);
}

// Common ground of the tests: the sample level is bound, the recording renderer and the two sound
// functions take the place of the real ones, and a new client game is started. gcCLG, gScreen,
// gClient and gWorld are globals, so what a test changes in them can reach the next test unless it
// is reset here or put back by the test.
class ClientPlayer : public ServerTest
{
protected:
    CMediaRender mRender;

    void SetUp() override
    {
        ServerTest::SetUp();
        BindSampleLevel("gym");
        ASSERT_NE(gWorld.mcpModel, nullptr);
        // The client game and the screen are initialised once per process, by whichever test runs
        // first; later tests only start a new game on the same objects.
        static bool once = false;
        if (!once)
        {
            gcCLG.mfInit();
            gScreen.mfInit();
            once = true;
        }
        gpRender = &mRender;
        gClientLink.mpfnSoundIndex = SoundIndex;
        gClientLink.mpfnSoundPlay = SoundPlay;
        gSounds.clear();
        gPlayed.clear();
        cg_NoMarks.mfSet("0");
        cg_MarkTime.mfSet("200");
        // A failure inside mfNewGame is caught and turned into a test failure that shows the
        // recorded system text, as the exception alone would not give the cause.
        try { gcCLG.mfNewGame(); } catch (...) { FAIL() << "newgame " << mSys.mText; }
        gcCLG.mTime = 1;
        mSys.mfClear();
        // A fixed seed makes the random choices in the code under test repeat from run to run.
        srand(1);
    }
    void TearDown() override
    {
        // mRender is a member of the fixture and dies with it, so the global pointer must be
        // dropped first.
        gpRender = nullptr;
        ResetClientLink();
        ServerTest::TearDown();
    }
};

// ---------------------------------------------------------------- media

TEST_F(ClientPlayer, MediaRowsGiveTheirVariants)
{
    CClientGame& g = gcCLG;
    // row 1 has 8 variants: 9 is reduced modulo 8 after a warning
    MediaHandle* m = g.mfMedia(1, 9, 1, 1);
    // 9 modulo 8 is 1, the second variant of the row. The same call also raises the warning
    // checked next.
    EXPECT_STREQ(m->Name, "SmokeGrey1_sp.nes");
    EXPECT_TRUE(mSys.mfSaid(3, "media num (9) > numMedias (8)"));
    EXPECT_EQ(m->MediaType, eMT_Effector);
    EXPECT_EQ(m->handle, mRender.mEffectors["SmokeGrey1_sp"]->mnIndex);
    // The counts fall along the row: entry 0 has all 8 variants from itself on, the last entry
    // only itself.
    EXPECT_EQ(g.mpMedia[1][0].count, 8);
    EXPECT_EQ(g.mpMedia[1][7].count, 1);
    // A row without media has a null pointer; the last check of this test asks for this very row
    // and expects the fatal error.
    EXPECT_EQ(g.mpMedia[31], nullptr);

    // sounds: loaded at precache, the later rows at their first use
    EXPECT_GT(g.mfMedia(36, 0, 1, 1)->handle, 0);
    EXPECT_EQ(g.mpMedia[59][1].MediaType, eMT_None);
    // The third argument demands that the medium is already loaded, the fourth allows loading.
    // This check has to come before the next call, which passes 0 for the third argument and so
    // loads the sound for good.
    EXPECT_EQ(FatalText([&] { g.mfMedia(59, 1, 1, 1); }), "Media 'death2.wav' not precached");
    MediaHandle* later = g.mfMedia(59, 1, 0, 1);
    EXPECT_EQ(later->MediaType, eMT_Sound);
    EXPECT_EQ(gSounds[later->handle - 1], "death2.wav");
    EXPECT_EQ(g.mfMedia(48, 0, 0, 0)->handle, 0) << "without the load flag nothing is loaded";

    // a model that failed to load is no precache fault: it stays without a handle
    MediaHandle* gib = g.mfMedia(24, 0, 1, 1);
    EXPECT_EQ(gib->MediaType, eMT_Model);
    EXPECT_EQ(gib->handle, 0);

    unsigned short frames[16];
    // The result is the number of handles written, limited by the room given: the row has 10
    // entries, so room for 16 yields 10 and room for 4 yields 4.
    EXPECT_EQ(g.mfMediaList(2, frames, 16, 1), 10);
    EXPECT_EQ(frames[9], mRender.mEffectors["SmokeGrey9"]->mnIndex);
    EXPECT_EQ(g.mfMediaList(2, frames, 4, 1), 4);
    EXPECT_EQ(FatalText([&] { g.mfMedia(31, 0, 1, 1); }).find("n > 0") != std::string::npos, true);
}

TEST_F(ClientPlayer, MediaNamesAreReadByTheirExtension)
{
    CClientGame& g = gcCLG;
    struct Case { const char* name; int type; const char* fatal; const char* said; };
    // Columns: file name, expected type, a part of the expected fatal text, the expected message.
    // An empty string in the last two means that none is expected.
    const Case cases[] = {
        { "a.wav", eMT_Sound, "", "" },                 // a base name of one character
        { "X.WAV", eMT_Sound, "", "" },
        { "thing.nes", eMT_Effector, "", "" },
        { ".wav", eMT_None, "len > 0", "" },
        { "notes.txt", eMT_None, "", "Unknown media type 'notes.txt' (ignoring)\n" },
    };
    for (const Case& c : cases)
    {
        mSys.mfClear();
        MediaHandle h = { c.name, 0, 0, 0 };
        const std::string fatal = FatalText([&] { g.mfLoadMedia(&h); });
        // Searching for an empty string succeeds in any text, so the first half alone would let an
        // unexpected fatal error pass. The second half closes this: the text must be empty exactly
        // when the row expects no error.
        EXPECT_EQ(fatal.find(c.fatal) != std::string::npos && (fatal.empty() == !*c.fatal), true) << c.name << fatal;
        EXPECT_EQ(h.MediaType, c.type) << c.name;
        if (*c.said)
            EXPECT_TRUE(mSys.mfSaid(5, c.said)) << c.name;
    }
    // The effector was asked for without the ".nes" ending.
    EXPECT_EQ(mRender.mEffectors.count("thing"), 1u);
}

// ---------------------------------------------------------------- marks

unsigned NoEffectorFlags(const SEffector*) { return 0; }

// The marks land on the room level's floor face.
void FloorPoint(CTestLevel& lvl, float* at, float* normal)
{
    // The room takes the place of the gym as the world. The caller owns it and must keep it alive
    // as long as gWorld points at its model.
    BuildRoom(lvl);
    gWorld.mfSetWorld(lvl.mpModel, 0);
    gpfnEffectorFlags = NoEffectorFlags;
    at[0] = at[1] = 0;
    at[2] = 1;
    normal[0] = normal[1] = 0;
    normal[2] = 1;
}

int ActiveMarks()
{
    // The list is a ring through its head, so the walk ends when it is back at mActiveMarks. A
    // null link also ends it and counts as no marks.
    int n = 0;
    for (SMarkObj* m = gcCLG.mActiveMarks.next; m && m != &gcCLG.mActiveMarks; m = m->next)
        n++;
    return n;
}

TEST_F(ClientPlayer, MarksFadeAndAFullPoolFreesTheOldestPlacement)
{
    CClientGame& g = gcCLG;
    float at[3], n[3];
    CTestLevel room;
    FloorPoint(room, at, n);
    g.mfImpactMark(5, at, n, 0, 1, 1, 1, 1, MARK_ALPHAFADE, 16, 0);
    // k records are taken by one placement of this size at this spot. The later counts are
    // multiples of k, so the test does not depend on how the floor is cut.
    const int k = ActiveMarks();     // the floor face is cut in fragments
    ASSERT_GE(k, 1);
    // New marks go in behind the head: next is the newest, prev the oldest. The pool checks below
    // use both ends.
    SMarkObj* m = g.mActiveMarks.next;
    ASSERT_GE(m->count, 3);
    // texture coordinates: the centre of the mark is (0.5, 0.5), corners within 0..1
    for (int i = 0; i < m->count; i++)
    {
        EXPECT_GE(m->verts[i].s, -0.01f);
        EXPECT_LE(m->verts[i].s, 1.01f);
        EXPECT_GE(m->verts[i].t, -0.01f);
        EXPECT_LE(m->verts[i].t, 1.01f);
    }
    EXPECT_EQ(m->verts[0].mnColor, 0xffffffffu);
    const int group = m->group;

    struct Case { float at; int alpha; int active; };
    // Times since the placement, with a life of 200 s. At 195.9 the mark is still opaque; at 198,
    // 2 s are left and the alpha is half, 255 * 2 / 4 = 127.5 cut to 127, which fits a fade over
    // the last 4 s. At 200.5 the records are gone and the alpha column is not read.
    const Case cases[] = { { 100, 255, 1 }, { 195.9f, 255, 1 }, { 198, 127, 1 }, { 200.5f, 127, 0 } };
    for (const Case& c : cases)
    {
        mRender.mPolys.clear();
        g.mTime = 1 + c.at;
        // One call does both jobs: it frees the marks whose time is over and sends the others to
        // the renderer as polygons.
        g.mfUpdateMarks();
        EXPECT_EQ(ActiveMarks(), c.active * k) << c.at;
        if (c.active)
        {
            ASSERT_EQ(mRender.mPolys.size(), (size_t)k) << c.at;
            EXPECT_EQ(mRender.mPolys[0][0].mnColor >> 24, (unsigned)c.alpha) << c.at;
            EXPECT_EQ(mRender.mPolyEffectors[0], 5);
        }
    }

    // a temporary mark is drawn once and takes no record; the group still advances
    g.mTime = 1;
    mRender.mPolys.clear();
    g.mfImpactMark(5, at, n, 30, 1, 0, 0, 0.5f, 0, 16, 1);
    EXPECT_EQ(ActiveMarks(), 0);
    ASSERT_EQ(mRender.mPolys.size(), (size_t)k);
    // Red sits in the lowest byte and alpha in the highest: red 1 gives 0xff, and alpha 0.5 gives
    // 127, or 0x7f.
    EXPECT_EQ(mRender.mPolys[0][0].mnColor, 0x7f0000ffu);
    // The counter holds the number the next placement will get. The first mark had group, the
    // temporary one group + 1, so group + 2 is next.
    EXPECT_EQ(g.mnMarkGroup, group + 2);

    // fill the pool; the next placement frees the oldest one whole, all its fragments
    for (int i = 0; i < CG_MARKS; i++)
        g.mfImpactMark(5, at, n, 0, 1, 1, 1, 1, 0, 16, 0);
    // Far more placements are made than fit. As room is made by whole placements, the pool settles
    // at the largest multiple of k: with k = 3, a pool of 256 would hold 255.
    EXPECT_EQ(ActiveMarks(), CG_MARKS - CG_MARKS % k);
    // Tops up the records left over when k does not divide the pool size, with smaller marks of
    // radius 4.
    for (int i = 0; i < CG_MARKS % k; i++)
        g.mfImpactMark(5, at, n, 0, 1, 1, 1, 1, 0, 4, 0);
    const int oldest = g.mActiveMarks.prev->group;
    g.mfImpactMark(5, at, n, 0, 1, 1, 1, 1, 0, 16, 0);
    EXPECT_LE(ActiveMarks(), CG_MARKS);
    // The oldest group has moved on, so no fragment of the former oldest placement is left at the
    // end of the list.
    EXPECT_GT(g.mActiveMarks.prev->group, oldest);
    EXPECT_EQ(g.mActiveMarks.next->group, g.mnMarkGroup - 1);
    cg_NoMarks.mfSet("1");
    const int before = g.mnMarkGroup;
    g.mfImpactMark(5, at, n, 0, 1, 1, 1, 1, 0, 8, 0);
    EXPECT_EQ(g.mnMarkGroup, before) << "switched off: the group counter stays";
    cg_NoMarks.mfSet("0");
    // Marks are switched on again before the two argument checks. Both a radius of 0 and effector
    // 0 must end in a fatal error, not in an empty mark.
    EXPECT_NE(FatalText([&] { g.mfImpactMark(5, at, n, 0, 1, 1, 1, 1, 0, 0, 0); }).find("radius > 0"),
              std::string::npos);
    EXPECT_NE(FatalText([&] { g.mfImpactMark(0, at, n, 0, 1, 1, 1, 1, 0, 8, 0); }).find("NumEf > 0"),
              std::string::npos);
    // The room is a local of this test, so the world has to let go of its model before the
    // function returns.
    gWorld.mcpModel = nullptr;
}

TEST_F(ClientPlayer, ALampBreaksOnceWhenAMarkHitsNearItsLight)
{
    CClientGame& g = gcCLG;
    // Static because the lookup below is a plain function pointer: a lambda that captures nothing
    // can reach a static local but not an automatic one.
    static SLightFixture lamp;
    lamp = { { 10, 0, 0 }, {}, 0, 0, -1 };
    gpfnLightFixture = [](int surface) { return surface == 3 ? &lamp : nullptr; };
    CRendElement flare;
    flare.mnKind = 12;
    SEffector* ef = (SEffector*)calloc(1, sizeof(SEffector));
    ef->mpClientEffect = &flare;
    CREBspFace face;
    face.mnKind = 1;
    // Ties the face to the lamp: the lookup above answers only for surface 3.
    face.mnRelatedSurface = 3;
    // No frame number of this test equals -1, so the first hit is not taken for one already
    // handled in the current frame.
    face.mnClientStamp = -1;
    SMarkFragment fr = { 0, 4, ef, &face };
    const float centre[3] = { 0, 0, 0 };

    struct Case { float time; float radius; float from; };
    // A lamp is in reach up to twice the radius: 2 * 4 = 8 falls short of 10, 2 * 6 = 12 does not.
    // Broken at 5 it stays so for 20 s, so the hit at 10 leaves the start time at 5, while the hit
    // at 30 comes after 25 and starts anew.
    const Case cases[] = {
        { 5, 4, 0 },        // 10 units away: 2r = 8 is too short
        { 5, 6, 5 },        // breaks at 5
        { 10, 6, 5 },       // broken until 25
        { 30, 6, 30 },      // mended and broken again
    };
    for (const Case& c : cases)
    {
        g.mTime = c.time;
        // Each case needs a frame of its own, because a surface is handled once per frame;
        // otherwise the second case would be ignored like the repeated call after the loop.
        gHostState.mnFrameNumber++;
        g.mfBreakLight(&fr, centre, c.radius);
        EXPECT_EQ(lamp.mBrokenFrom, c.from) << c.time;
        if (c.from == c.time)
            EXPECT_EQ(lamp.mBrokenUntil, c.time + 20);
    }
    // once a frame per surface
    lamp.mBrokenFrom = lamp.mBrokenUntil = 0;
    // The lamp is whole again and in reach, but the frame number has not moved since the last
    // case, so the call must do nothing.
    g.mfBreakLight(&fr, centre, 6);
    EXPECT_EQ(lamp.mBrokenFrom, 0);
    // a surface without a flare effect is no lamp
    gHostState.mnFrameNumber++;
    flare.mnKind = 1;
    g.mfBreakLight(&fr, centre, 6);
    EXPECT_EQ(lamp.mBrokenFrom, 0);
    gpfnLightFixture = nullptr;
    // The effect is a local object; the link is cut before the effector is released. It came from
    // calloc, hence free.
    ef->mpClientEffect = nullptr;
    free(ef);
}

// ---------------------------------------------------------------- footsteps

TEST_F(ClientPlayer, StepsSoundByTheMaterialUnderfoot)
{
    CClientGame& g = gcCLG;
    CMaterial* stone = CMaterial::mfForName("StepStone", 0);
    // Two different numbers for the two feet, so that their alternation shows in the played index.
    stone->mFootSound = 40;
    stone->mRFootSound = 41;
    // every surface of the gym is stone for this test
    SEffector* stoneEf = (SEffector*)calloc(1, sizeof(SEffector));
    stoneEf->mpMaterial = stone;
    TArray<STexInfo>& infos = gWorld.mcpModel->mTexInfo;
    // The level's own effectors, kept in order of the infos so that they can be put back at the
    // end.
    std::vector<SEffector*> kept;
    for (int i = 0; i < infos.mnUse; i++)
    {
        kept.push_back(infos.mpData[i].effector);
        infos.mpData[i].effector = stoneEf;
    }
    // the player standing on the floor
    const float down[3] = { 0, 0, -4000 }, from[3] = { 0, 0, 64 };
    const float zero[3] = {};
    // A trace without extent from 64 units up to 4000 below finds the floor under the start point.
    // The fraction must be below 1, or endpos would be the end of the line and not a floor.
    STrace floor = gWorld.mfBoxTrace(from, down, zero, zero, gWorld.mnWorldHeadNode, 1);
    ASSERT_LT(floor.fraction, 1);
    CCObject* o = gcCLG.mfObjectNum(3);
    memcpy(o->mLerpOrigin, floor.endpos, sizeof o->mLerpOrigin);
    // The conditions for a step: health above 0, feet on the ground, and a view that is not under
    // water.
    g.mPredicted.stats[0] = 100;
    gClientLink.mbOnGround = 1;
    g.mnViewContents = 0;

    struct Case { float speed; float interval; int volume; };
    // Faster movement shortens the interval and raises the volume: 163 is about 0.64 of 255, 204
    // is 0.8 of it.
    const Case cases[] = { { 150, 0.5f, 163 }, { 250, 0.3f, 204 } };
    for (const Case& c : cases)
    {
        gPlayed.clear();
        // A due time in the past makes the first frame step at once, whatever the case before left
        // behind.
        o->mNextStepTime = 0;
        o->mVelocity[0] = c.speed;
        // 301 frames of 10 ms cover 3 s.
        for (int f = 0; f <= 300; f++)
        {
            g.mTime = 100 + f * 0.01f;
            o->mfUpdateStepSound();
        }
        // At least five steps, so that the comparison of neighbours below really has pairs to look
        // at.
        ASSERT_GE(gPlayed.size(), 5u) << c.speed;
        for (size_t i = 0; i < gPlayed.size(); i++)
        {
            EXPECT_EQ(gPlayed[i].volume, c.volume) << c.speed;
            EXPECT_EQ(gPlayed[i].flags, 0x23);
            EXPECT_EQ(gPlayed[i].channel, 0);
            EXPECT_EQ(gPlayed[i].object, 3);
            if (i)
                EXPECT_NE(gPlayed[i].index, gPlayed[i - 1].index) << "the feet alternate";
        }
        const float span = 3.0f, expected = span / c.interval;
        // 3 s at 0.5 s give 6 steps, at 0.3 s they give 10. The margin of 1.5 covers the step at
        // the very start and the rounding of due times to whole frames.
        EXPECT_NEAR((float)gPlayed.size(), expected, 1.5f) << c.speed;
    }
    // standing still: one step, then none
    gPlayed.clear();
    o->mNextStepTime = 0;
    o->mVelocity[0] = 0;
    for (int f = 0; f <= 300; f++)
    {
        g.mTime = 200 + f * 0.01f;
        o->mfUpdateStepSound();
    }
    EXPECT_EQ(gPlayed.size(), 1u);
    // the view under water: no steps, the underwater sound every 12 s
    gPlayed.clear();
    g.mnViewContents = 0x20;
    o->mNextStepTime = 0;
    o->mVelocity[0] = 250;
    // Due at once: the sound plays at 300 and the next is set for 312. The call at 305 is too
    // early and must leave that time alone.
    o->mNextUnderwaterTime = 0;
    g.mTime = 300;
    o->mfUpdateStepSound();
    EXPECT_FLOAT_EQ(o->mNextUnderwaterTime, 312);
    g.mTime = 305;
    o->mfUpdateStepSound();
    EXPECT_FLOAT_EQ(o->mNextUnderwaterTime, 312);
    ASSERT_EQ(gPlayed.size(), 1u) << "the underwater sound once, no step";
    EXPECT_EQ(gSounds[gPlayed[0].index - 1], "player/player_underwater.wav");
    g.mnViewContents = 0;
    // The old effectors go back before stoneEf is freed, or the level would point at released
    // memory.
    for (int i = 0; i < infos.mnUse; i++)
        infos.mpData[i].effector = kept[i];
    free(stoneEf);
}

// ---------------------------------------------------------------- aim

float gClock = 0;
// Time that moves only when the test adds to gClock, so each sway step has a known length.
float Clock() { return gClock; }

TEST_F(ClientPlayer, AimSwayAndKicks)
{
    CClientInput in;
    in.mfInit();
    PlayerState ps = {};
    gClientLink.mpPlayerState = &ps;
    float impact = 0;
    short kick = 0;
    // The link holds pointers to these two values because mfApplyKicks zeroes each one after using
    // it. Without that, one landing or shot would kick again in the next frame.
    gClientLink.mpLandingImpact = &impact;
    gClientLink.mpKickType = &kick;
    float (*saved)() = gpfnSmoothClock;
    gpfnSmoothClock = Clock;
    float out[3];

    // a dead player's offset is cleared but stays in the view
    ps.stats[0] = 0;
    in.mSwayOffset[0] = 3;
    in.mViewAngles[0] = 10;
    in.mWeaponKick.mVelocity[1] = 2;
    in.mfSway(out);
    EXPECT_EQ(in.mSwayOffset[0], 0);
    // The view stays at 10 instead of going to 7: the old offset of 3 is forgotten, not taken out.
    EXPECT_EQ(in.mViewAngles[0], 10);
    EXPECT_EQ(in.mWeaponKick.mVelocity[1], 0);
    EXPECT_EQ(out[0], 0);

    // legs gains by wound level; level 3 keeps the table's
    ps.stats[0] = 100;
    struct Legs { int level; float follow, spring, friction, damping; };
    const Legs legs[] = { { 0, 1.5f, 1.0f, 0.04f, 5.95f }, { 1, 1.5f, 0.8f, 0.015f, 4.2f },
                          { 2, 1.5f, 0.6f, 0.015f, 3.8f }, { 3, 0.9f, 6.1f, 0.03f, 2.55f } };
    for (const Legs& l : legs)
    {
        // The wound level of the legs starts at bit 6 of organ_state, that of the head at bit 9.
        // Level 2 is thus 128 for the legs and 1024 for the head.
        ps.organ_state = l.level << 6;
        gClock += 0.02f;
        in.mfSway(out);
        EXPECT_FLOAT_EQ(in.mBodySway.mFollow[1], l.follow) << l.level;
        EXPECT_FLOAT_EQ(in.mBodySway.mSpring[1], l.spring) << l.level;
        EXPECT_FLOAT_EQ(in.mBodySway.mFriction[1], l.friction) << l.level;
        EXPECT_FLOAT_EQ(in.mBodySway.mDamping[1], l.damping) << l.level;
        // The offset on the view is the sum of three separate springs, axis by axis: the drift
        // from a head wound, the weapon's kick and the sway of the body.
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(in.mSwayOffset[i], in.mAimDrift.mPosition[i] + in.mWeaponKick.mPosition[i] +
                                                   in.mBodySway.mPosition[i]);
    }
    // a head wound drifts the aim within its range
    ps.organ_state = 2 << 9;
    bool drifted = false;
    // 400 steps of 0.02 s are 8 s of drift, long enough for a new target to be drawn.
    for (int i = 0; i < 400; i++)
    {
        gClock += 0.02f;
        in.mfSway(out);
        // Gathered over the whole run, since the target may be 0 at a single step.
        drifted |= in.mAimDrift.mTarget[0] != 0;
        EXPECT_LE(fabsf(in.mAimDrift.mTarget[0]), 45.0f);
        EXPECT_LE(fabsf(in.mAimDrift.mTarget[2]), 30.0f);
    }
    EXPECT_TRUE(drifted);
    // With the wound gone the target returns to 0 in the very next call, although the clock has
    // not moved.
    ps.organ_state = 0;
    in.mfSway(out);
    EXPECT_EQ(in.mAimDrift.mTarget[0], 0);

    // weapon kicks: off in arcade mode, and cleared in both
    struct Kick { int mode; short type; bool moves; };
    // Mode 1 is arcade. Type 9 moves nothing even in mode 2, yet the pending kick must still be
    // cleared.
    const Kick kicks[] = { { 2, 3, true }, { 1, 3, false }, { 2, 9, false } };
    for (const Kick& k : kicks)
    {
        gClientLink.mnGameMode = k.mode;
        in.mWeaponKick.mVelocity[0] = 0;
        kick = k.type;
        in.mfApplyKicks();
        EXPECT_EQ(kick, 0);
        EXPECT_EQ(in.mWeaponKick.mVelocity[0] != 0, k.moves) << k.type << " mode " << k.mode;
        if (k.moves)
            EXPECT_LE(in.mWeaponKick.mVelocity[0], -2.5f);
    }

    // landing impacts: the view kicks always; the body only outside arcade,
    // with 2000 counted as 1200
    struct Land { int mode; float impact; float kick0; bool body; };
    // The view kick fits the impact divided by 100 and held at 7: 100 gives 1, 500 gives 5, 2000
    // gives 7, all with a negative sign.
    const Land lands[] = { { 2, 100, -1, false }, { 2, 2000, -7, true }, { 1, 2000, -7, false }, { 2, 500, -5, false } };
    for (const Land& l : lands)
    {
        gClientLink.mnGameMode = l.mode;
        gClient.mViewKick[0].mVelocity[2] = 0;
        in.mBodySway.mVelocity[2] = 0;
        impact = l.impact;
        // The same seed before each case, so that random parts of the kick cannot differ between
        // the modes.
        srand(5);
        in.mfApplyKicks();
        EXPECT_EQ(impact, 0);
        EXPECT_FLOAT_EQ(gClient.mViewKick[0].mVelocity[2], l.kick0) << l.impact;
        // The body column is read only for impacts of 1000 and more.
        if (l.impact < 1000)
            continue;
        EXPECT_EQ(in.mBodySway.mVelocity[2] != 0, l.body) << l.mode;
    }
    // 2000 and 1200 wobble the body alike
    float wobble[2];
    // With equal seeds the impact is the only difference between the two runs, so equal results
    // show that 2000 was cut to 1200.
    for (int i = 0; i < 2; i++)
    {
        gClientLink.mnGameMode = 2;
        in.mBodySway.mVelocity[2] = 0;
        impact = i ? 1200.0f : 2000.0f;
        srand(5);
        in.mfApplyKicks();
        wobble[i] = in.mBodySway.mVelocity[2];
    }
    EXPECT_EQ(wobble[0], wobble[1]);
    gpfnSmoothClock = saved;
    gClientLink.mnGameMode = 0;
}

// ---------------------------------------------------------------- players

TEST_F(ClientPlayer, WeaponActionNamesBySet)
{
    struct Case { int weapon; const char* switching; const char* idle; const char* running; };
    // Weapons 7 and 12 give the same names as weapon 0, the pistol set. The digits at the end of
    // some names belong to them and must match exactly.
    const Case cases[] = {
        { 0, "switching_pistol", "staying_pistol", "running_pistol2" },
        { 1, "switching_machinegun", "staying_machinegun3", "running_machinegun" },
        { 5, "switching_rlauncher", "staying_rlauncher", "running_rlauncher" },
        { 7, "switching_pistol", "staying_pistol", "running_pistol2" },
        { 8, "switching_sonic", "staying_sonic", "running_sonic" },
        { 12, "switching_pistol", "staying_pistol", "running_pistol2" },
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(PlayerActionName(c.weapon, 0), c.switching) << c.weapon;
        EXPECT_STREQ(PlayerActionName(c.weapon, 1), c.idle) << c.weapon;
        EXPECT_STREQ(PlayerActionName(c.weapon, 2), c.running) << c.weapon;
    }
}

TEST_F(ClientPlayer, WeaponAttachmentOnlyForTheNineWeapons)
{
    CCObject* o = gcCLG.mfObjectNum(4);
    // Values on both sides of the valid range 0 to 8.
    for (int w : { -1, 9, 12, 14 })
    {
        // Both the attachment and its flag are set beforehand, so the zeros afterwards prove that
        // the call cleared them.
        o->mWeaponAttached = 7;
        o->mCurrent.renderfx = RFX_WEAPONONBODY;
        o->mfSetWeaponAttachment(w);
        EXPECT_EQ(o->mWeaponAttached, 0) << w;
        EXPECT_EQ(o->mCurrent.renderfx & RFX_WEAPONONBODY, 0) << w;
    }
}

TEST_F(ClientPlayer, DamageFeedbackKicksAwayFromTheHit)
{
    CClientGame& g = gcCLG;
    // the view looks along +x
    memset(g.mViewAxis, 0, sizeof g.mViewAxis);
    g.mViewAxis[0][0] = g.mViewAxis[1][1] = g.mViewAxis[2][2] = 1;
    struct Case { int health, yaw, pitch, count; float kick, pitchKick, roll, x; };
    // The kick is held between 5 and 10: a count of 1 is raised to 5, 30 is cut to 10, and 7 at
    // low health passes unchanged. Yaw and pitch of 255 together mean that the hit has no
    // direction.
    const Case cases[] = {
        { 100, 255, 255, 1, 5, -5, 0, 0 },      // no direction: only pitch
        { 100, 255, 255, 30, 10, -10, 0, 0 },
        { 20, 255, 255, 7, 7, -7, 0, 0 },       // below 40 health the count counts whole
        { 100, 128, 0, 30, 10, -10, 0, 0 },     // from straight ahead (the shot flies back)
    };
    for (const Case& c : cases)
    {
        g.mPS.stats[0] = (short)c.health;
        g.mfDamageFeedback(c.yaw, c.pitch, c.count);
        EXPECT_FLOAT_EQ(g.mDamageKick, c.kick) << c.count;
        EXPECT_NEAR(g.mDamagePitch, c.pitchKick, 0.05f) << c.count;
        // the direction comes in bytes: "ahead" is within a degree and a half
        EXPECT_NEAR(g.mDamageRoll, c.roll, 0.2f) << c.count;
        EXPECT_NEAR(g.mDamageX, c.x, 0.02f) << c.count;
        EXPECT_FLOAT_EQ(g.mDamageEnd, g.mTime + 0.5f);
    }
}

TEST_F(ClientPlayer, TheGunIsLoweredForAWideFieldOfView)
{
    CClientGame& g = gcCLG;
    g.mFrameValid = 1;
    g.mPredicted.ePM = 0;
    g.mPredicted.stats[2] = 0;
    g.mbThirdPerson = 0;
    memset(g.mViewAxis, 0, sizeof g.mViewAxis);
    g.mViewAxis[0][0] = g.mViewAxis[1][1] = g.mViewAxis[2][2] = 1;
    memset(g.mViewOrigin, 0, sizeof g.mViewOrigin);
    memset(g.mViewAngles, 0, sizeof g.mViewAngles);
    // No speed and time 0 take bob and idle drift out of the height, so the field of view is the
    // only thing left that can change it.
    g.mXYSpeed = 0;
    g.mTime = 0;
    v_DrawGun.mfSet("1");
    float z[2];
    const char* fovs[2] = { "90", "110" };
    for (int i = 0; i < 2; i++)
    {
        v_fov.mfSet(fovs[i]);
        // Both passes start from a spring at rest; a remainder of the first would spoil the
        // difference of the two heights.
        gClient.mViewKick[1].mfReset();
        g.mViewWeaponTime = 0;
        g.mfAddViewWeapon();
        z[i] = g.mpViewWeapon->mLerpOrigin[2];
        EXPECT_EQ(g.mpViewWeapon->mCurrent.renderfx, 0x4000800);
    }
    // 20 degrees more lower the gun by 4 units, 0.2 per degree on average.
    EXPECT_NEAR(z[0] - z[1], 4, 1e-4);
    v_fov.mfSet("90");
    // no view weapon in third person
    g.mbThirdPerson = 1;
    // Starting from 1 shows that the call neither adds to the scene nor empties it.
    g.mnNumScene = 1;
    g.mfAddViewWeapon();
    EXPECT_EQ(g.mnNumScene, 1);
    g.mbThirdPerson = 0;
}

// The second stereo pass comes with no time passed: the estimate of a
// player's velocity stays, and the gun's spring takes no step.
TEST_F(ClientPlayer, ASecondPassOfTheSameFrameKeepsVelocityAndSpring)
{
    CClientGame& g = gcCLG;
    CCObject* o = g.mfObjectNum(6);
    o->mCurrent.eCLOBType = CLOB_PLAYER;
    o->mVelocity[0] = 100;
    // No time has passed, though the origin is 10 units away from the former one. A velocity taken
    // from that would divide by zero, so the old value of 100 has to stay.
    o->mPrevTime = g.mTime;
    o->mPrevOrigin[0] = 0;
    o->mLerpOrigin[0] = 10;
    o->mfUpdatePlayer();
    EXPECT_EQ(o->mVelocity[0], 100);
    g.mTime += 0.1f;
    o->mLerpOrigin[0] = 20;
    o->mfUpdatePlayer();
    // This also shows that the first call stored its origin: from 10 to 20 in 0.1 s is 100, while
    // from 0 it would be 200.
    EXPECT_NEAR(o->mVelocity[0], 100, 1e-3) << "10 units in 0.1 s";

    g.mFrameValid = 1;
    g.mPredicted.ePM = 0;
    g.mbThirdPerson = 0;
    v_DrawGun.mfSet("1");
    // Spring 1 belongs to the gun, spring 0 to the view itself.
    CSmoothVector& k = gClient.mViewKick[1];
    k.mfReset();
    k.mVelocity[2] = 5;
    // The last step is marked as done at the current time, so the first call sees no time gone by
    // and the second sees 0.02 s.
    g.mViewWeaponTime = g.mTime;
    g.mfAddViewWeapon();
    EXPECT_EQ(k.mVelocity[2], 5) << "no step without time";
    g.mTime += 0.02f;
    g.mfAddViewWeapon();
    EXPECT_NE(k.mVelocity[2], 5);
}

// ---------------------------------------------------------------- the body's visuals

// Restores what a visuals test changes of the client game.
struct SVisualsState
{
    CCObject* player = gcCLG.mPlayerObject;
    int third = gcCLG.mbThirdPerson;
    // A destructor, so that the globals are put back also when a failed ASSERT leaves the test
    // early.
    ~SVisualsState()
    {
        gcCLG.mPlayerObject = player;
        gcCLG.mbThirdPerson = third;
        gcCLG.mnNumScene = 0;
        cg_NoShadows.mfSet("0");
        cg_NoSplash.mfSet("0");
        gWorld.mcpModel = nullptr;
    }
};

CCObject* PlayerAt(float x, float y, float z)
{
    CCObject* o = gcCLG.mfObjectNum(6);
    o->mCurrent.eCLOBType = CLOB_PLAYER;
    o->mCurrent.Id = 6;
    o->mCurrent.powerupBits = 0;
    o->mLerpOrigin[0] = x;
    o->mLerpOrigin[1] = y;
    o->mLerpOrigin[2] = z;
    return o;
}

TEST_F(ClientPlayer, CarriedModelsAreEightInAFrame)
{
    CClientGame& g = gcCLG;
    SVisualsState keep;
    CCObject* o = PlayerAt(100, 0, 0);
    o->mCurrent.tAngles.trBase[1] = 90;
    struct Case { bool local, third; int frame; int added; int renderfx; };
    // The order counts: the second row shares frame 77 with the first and finds its limit used up.
    // The render flag appears only for the local player in first person, not in third person.
    const Case cases[] = {
        { false, false, 77, 8, 0 },             // the 9th of a frame is not drawn
        { false, false, 77, 0, 0 },             // still the same frame: all used
        { true, false, 78, 8, 0x8000000 },      // a new frame counts from 0; own eyes
        { true, true, 79, 8, 0 },
    };
    for (const Case& c : cases)
    {
        g.mPlayerObject = c.local ? o : nullptr;
        g.mbThirdPerson = c.third;
        gHostState.mnFrameNumber = c.frame;
        g.mnNumScene = 0;
        // One attempt more than a frame allows.
        for (int i = 0; i < 9; i++)
            o->mfAddCarriedModel(29);
        ASSERT_EQ(g.mnNumScene, c.added) << c.frame;
        if (!c.added)
            continue;
        CCObject* m = g.mpScene[0];
        // With a yaw of 90 the player faces +y, so 10 units behind 100, 0 is 100, -10. The model
        // sits 16 units up and is turned by a further 45 degrees, to 135.
        EXPECT_NEAR(m->mLerpOrigin[0], 100, 1e-3) << "10 units behind, facing +y";
        EXPECT_NEAR(m->mLerpOrigin[1], -10, 1e-3);
        EXPECT_NEAR(m->mLerpOrigin[2], 16, 1e-3);
        EXPECT_FLOAT_EQ(m->mLerpAngles[1], 135);
        EXPECT_EQ(m->mLerpAngles[0], 0);
        EXPECT_EQ(m->mCurrent.renderfx, c.renderfx) << c.frame;
    }
}

// The blob shadow: a box traced 128 units down (the local player's to 183
// below the view), drawn as a temporary mark as dark as the hit is near.
TEST_F(ClientPlayer, TheBlobShadowFadesWithTheDistanceToTheGround)
{
    CClientGame& g = gcCLG;
    SVisualsState keep;
    float at[3], n[3];
    CTestLevel room;
    FloorPoint(room, at, n);
    struct Case { float z; bool local; float viewZ; int powerups; const char* off; int grey; };
    // Grey is 255 * (1 - d / length), with the floor at 0. For z = 16 that is 255 * (1 - 16 / 128)
    // = 223. The local player's trace runs from 64 to -9 - 183 = -192, a length of 256, so 255 *
    // (1 - 64 / 256) = 191. A grey of -1 stands for no shadow.
    const Case cases[] = {
        { 16, false, 0, 0, "0", 223 },
        { 64, false, 0, 0, "0", 127 },
        { 112, false, 0, 0, "0", 32 },
        { 140, false, 0, 0, "0", -1 },          // nothing within 128 units
        { 64, true, -9, 0, "0", 191 },          // to 183 below the view: 64 of 256
        { 16, false, 0, 0x20, "0", -1 },        // no shadow with powerup bit 0x20
        { 16, false, 0, 0, "1", -1 },           // cg_NoShadows
    };
    for (const Case& c : cases)
    {
        CCObject* o = PlayerAt(0, -200, c.z);
        o->mCurrent.powerupBits = c.powerups;
        g.mPlayerObject = c.local ? o : nullptr;
        g.mViewOrigin[0] = 0;
        g.mViewOrigin[1] = -200;
        g.mViewOrigin[2] = c.viewZ;
        cg_NoShadows.mfSet(c.off);
        mRender.mPolys.clear();
        o->mfBlobShadow();
        if (c.grey < 0)
        {
            EXPECT_TRUE(mRender.mPolys.empty()) << c.z;
            continue;
        }
        ASSERT_FALSE(mRender.mPolys.empty()) << c.z;
        EXPECT_EQ(ActiveMarks(), 0) << "temporary";
        const unsigned color = mRender.mPolys[0][0].mnColor;
        EXPECT_NEAR((int)(color & 0xff), c.grey, 2) << c.z;
        // Alpha stays full; the distance is carried by the colour alone.
        EXPECT_EQ(color >> 24, 0xffu) << c.z;
        EXPECT_NEAR(mRender.mPolys[0][0].z, 0, 1.5f) << "on the floor";
    }
}

TEST_F(ClientPlayer, ShadowsOfTheRendererSwitchTheBlobShadowOff)
{
    CClientGame& g = gcCLG;
    SVisualsState keep;
    float at[3], n[3];
    CTestLevel room;
    FloorPoint(room, at, n);
    static CVariable rShadows = { "r_shadows", "0", 0 };
    if (!rShadows.mfIsRegistered())
        rShadows.mfRegister();
    struct Case { const char* rShadows; const char* before; int after; bool drawn; };
    // The third row shows that r_shadows at 0 does not bring the blob back: cg_NoShadows is only
    // ever raised by this check.
    const Case cases[] = {
        { "0", "0", 0, true },
        { "1", "0", 1, false },     // the renderer's own shadows: the blob is switched off
        { "0", "1", 1, false },     // and stays off
    };
    for (const Case& c : cases)
    {
        rShadows.mfSet(c.rShadows);
        cg_NoShadows.mfSet(c.before);
        g.mnShadowDriver = -2;      // a driver not seen yet: the variable is looked up
        CCObject* o = PlayerAt(0, -200, 16);
        mRender.mPolys.clear();
        o->mfBlobShadow();
        EXPECT_EQ(cg_NoShadows.mnValue, c.after) << c.rShadows << c.before;
        EXPECT_EQ(!mRender.mPolys.empty(), c.drawn) << c.rShadows << c.before;
    }
    rShadows.mfUnregister();
    // The client game remembers the variable it looked up. After the unregistering this pointer
    // and the remembered driver are reset, so that later tests do not go on with the test's own
    // variable.
    g.mpRShadows = nullptr;
    g.mnShadowDriver = -1;
}

// The wake: a 64-unit square on the water's surface while the feet are in
// the water and the head is out.
TEST_F(ClientPlayer, AWakeLiesOnTheWaterWhileThePlayerWades)
{
    CClientGame& g = gcCLG;
    SVisualsState keep;
    float at[3], n[3];
    CTestLevel room;
    FloorPoint(room, at, n);
    struct Case { float x, z; const char* noSplash; bool wake; };
    // The water's surface is at z = 64. At x = 150 there is water, at x = 0 there is none, so the
    // same height of 30 gives a wake in one place only.
    const Case cases[] = {
        { 150, 30, "0", true },
        { 150, 0, "0", false },     // head under water as well
        { 150, 70, "0", false },    // above the water
        { 0, 30, "0", false },      // dry floor
        { 150, 30, "1", false },    // cg_NoSplash
    };
    for (const Case& c : cases)
    {
        cg_NoSplash.mfSet(c.noSplash);
        CCObject* o = PlayerAt(c.x, 0, c.z);
        mRender.mPolys.clear();
        mRender.mPolyEffectors.clear();
        o->mfWake();
        ASSERT_EQ(mRender.mPolys.size(), c.wake ? 1u : 0u) << c.x << " " << c.z;
        if (!c.wake)
            continue;
        const auto& q = mRender.mPolys[0];
        ASSERT_EQ(q.size(), 4u);
        EXPECT_EQ(mRender.mPolyEffectors[0], g.mfMedia(63, 0, 1, 1)->handle);
        for (const SClientPolyVertex& v : q)
        {
            EXPECT_NEAR(v.z, 64, 0.5f);
            // Each corner lies 32 units from the player on both axes, which makes the side 64.
            EXPECT_NEAR(std::fabs(v.x - 150), 32, 0.5f);
            EXPECT_NEAR(std::fabs(v.y), 32, 0.5f);
        }
    }
}

// Gibs and cases are local objects: until the local pool is there
// (mfNewLocalObject gives none) nothing is made, and nothing asks for media.
TEST_F(ClientPlayer, GibsAndCasesWithoutALocalPoolMakeNothing)
{
    CClientGame& g = gcCLG;
    SVisualsState keep;
    CCObject* o = PlayerAt(0, 0, 0);
    const float p[3] = { 0, 0, 0 };
    for (int kind : { 0, 1, 2, -1 })
    {
        mSys.mfClear();
        g.mnNumScene = 0;
        // An empty text means that the call returned without a fatal error, for the kind -1 as
        // well.
        EXPECT_EQ(FatalText([&] { g.mfSpawnGibs(p, kind); }), "") << kind;
        EXPECT_EQ(g.mnNumScene, 0);
    }
    EXPECT_EQ(FatalText([&] { g.mfEjectCartridge(o); g.mfEjectShell(o); }), "");
    EXPECT_EQ(g.mnNumScene, 0);
    EXPECT_TRUE(gPlayed.empty());
}

// The first-person weapon's sway: the launcher (row 5) sways a quarter and
// its kick is held within 4 units up, unless the view jumped.
TEST_F(ClientPlayer, TheLauncherSwaysAQuarterAndKicksUpToFour)
{
    CClientGame& g = gcCLG;
    memset(g.mViewOrigin, 0, sizeof g.mViewOrigin);
    memset(g.mViewAngles, 0, sizeof g.mViewAngles);
    g.mXYSpeed = 100;
    g.mBobFraction = 0.5f;
    g.mTime = 0;                // no idle drift at time 0
    struct Case { int weapon, sign, noLerp; float kick, roll, yaw, up; };
    // Speed 100 times the bob fraction 0.5 is 50; that gives a roll of 0.25 and a yaw of 0.5, and
    // a quarter of them, 0.0625 and 0.125, for the launcher. The kick is first held and then loses
    // 0.02: 20 becomes 16 - 0.02 = 15.98, and 10 on the launcher becomes 4 - 0.02 = 3.98.
    const Case cases[] = {
        { 0, 0, 0, 10, 0.25f, 0.5f, 9.98f },
        { 0, 1, 0, 20, -0.25f, -0.5f, 15.98f }, // the other half of the bob; held within 16
        { 5, 0, 0, 10, 0.0625f, 0.125f, 3.98f },
        { 5, 1, 0, 3, -0.0625f, -0.125f, 2.98f },
        { 5, 0, 1, 10, 0.0625f, 0.125f, 9.98f },  // the view jumped: 16 again
    };
    for (const Case& c : cases)
    {
        g.mPredicted.stats[2] = c.weapon;
        // The sign turns roll and yaw around but not the pitch, which is expected at +0.25 in each
        // case.
        g.mBobSign = c.sign;
        g.mNoLerp = c.noLerp;
        CSmoothVector& k = gClient.mViewKick[1];
        k.mfReset();
        k.mPosition[2] = c.kick;
        g.mViewWeaponTime = g.mTime;    // no spring step: held, then the decay of 0.02
        float origin[3], angles[3];
        g.mfViewWeaponSway(origin, angles);
        EXPECT_NEAR(angles[2], c.roll, 1e-5) << c.weapon << " " << c.sign;
        EXPECT_NEAR(angles[1], c.yaw, 1e-5) << c.weapon << " " << c.sign;
        EXPECT_NEAR(angles[0], 0.25f, 1e-5) << "pitch sways whole";
        EXPECT_NEAR(origin[2], c.up, 1e-4) << c.weapon << " " << c.kick;
    }
    // These fields belong to the global client game, so they are set back to rest for the tests
    // that follow.
    g.mNoLerp = 0;
    g.mBobSign = 0;
    g.mXYSpeed = 0;
    g.mBobFraction = 0;
    g.mPredicted.stats[2] = 0;
}

} // namespace
