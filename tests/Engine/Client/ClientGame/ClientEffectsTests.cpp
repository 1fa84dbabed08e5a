// The client's effects as tables of cases on a stepped clock: light styles,
// the local pool and effector binding, event dispatch, pain and landings,
// sprites and ribbons, debris, shock rings and lightning.
#include <gtest/gtest.h>
#include <algorithm>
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
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Effector.h"
#include "EffectorTable.h"

namespace {

// Effectors by name in a table of its own (names beginning "missing" have
// no script), clones from 1536 on, client polygons and the sky's weather.
class CEffectRender : public CRecordingRender, public CEffectorTable
{
public:
    // One entry per polygon the game hands over, in drawing order, with its effector at the same
    // position in mPolyEffectors. The two lists must be cleared together to stay in step.
    std::vector<std::vector<SClientPolyVertex>> mPolys;
    std::vector<int> mPolyEffectors;
    // Weather settings that a test fills in before calling mfLightning.
    SLightning mLightning = {};

    // The numeric arguments are ignored: within this table an effector is found by its name alone.
    SEffector* mfEfForName(const char* name, int, int, int) override { return mfForName(name); }
    SEffector* mfCloneEf(SEffector* ef) override { return mfClone(ef); }
    void mfFreeEf(SEffector* ef) override { mfFree(ef); }
    CModel* mfLoadModel(const char*, int) override { return nullptr; }
    void mfAddClientPoly(int ef, int count, const SClientPolyVertex* v) override
    {
        mPolyEffectors.push_back(ef);
        // Copies the vertices, since the caller's array need not outlive the call.
        mPolys.emplace_back(v, v + count);
    }
    // Type 7 is the one kind of parameter block provided here; a request for another type gets
    // null.
    void* mfGetEfParams(int type) override { return type == 7 ? &mLightning : nullptr; }
};

std::vector<std::string> gNames;        // sound names, index = position + 1
struct SHeard { int index, channel, object, flags, group, volume; };
// Calls to the play callback since the last clear. Tests empty it between steps so that a sound
// can be tied to the step that caused it.
std::vector<SHeard> gHeard;

// Stands in for the sound system's registration: a known name gives back its old index, a new one
// is appended. The first name gets 1, which leaves 0 free to mean no sound.
int SoundIndex(const char* name, int)
{
    for (size_t i = 0; i < gNames.size(); i++)
        if (gNames[i] == name)
            return (int)i + 1;
    gNames.push_back(name);
    return (int)gNames.size();
}
void SoundPlay(int index, int channel, int object, int flags, const float*, const float*, const float*, int group,
               int volume)
{
    gHeard.push_back({ index, channel, object, flags, group, volume });
}
// Turns a recorded play back into its name by undoing the + 1 of SoundIndex. The position isn't
// checked, so a test asserts the size of gHeard before asking.
std::string Heard(size_t i) { return gNames[gHeard[i].index - 1]; }

unsigned NoEffectorFlags(const SEffector*) { return 0; }

class ClientEffects : public ServerTest
{
protected:
    CEffectRender mRender;
    // Refers to the one global game object, so its state carries over from test to test; SetUp
    // starts a new game to clear it.
    CClientGame&  g = gcCLG;

    void SetUp() override
    {
        ServerTest::SetUp();
        BindSampleLevel("gym");
        ASSERT_NE(gWorld.mcpModel, nullptr);
        // The global game and screen are initialised a single time per process. FAIL returns from
        // SetUp before the flag is set, so after an exception the next test tries the
        // initialisation again.
        static bool once = false;
        if (!once)
        {
            try { gcCLG.mfInit(); gScreen.mfInit(); } catch (...) { FAIL() << "init " << mSys.mText; }
            once = true;
        }
        // The recording renderer and its effector table go in before NewGame, so that what the new
        // game looks up is found in this fixture's table.
        gpRender = &mRender;
        gpppEffectors = &mRender.mpTable;
        gClientLink.mpfnSoundIndex = SoundIndex;
        gClientLink.mpfnSoundPlay = SoundPlay;
        gNames.clear();
        gHeard.clear();
        cg_NoMarks.mfSet("0");
        cg_ShowEvents.mfSet("0");
        NewGame();
        // Drops what the setup printed, so that Said and mfSaid see only the test's own messages.
        mSys.mfClear();
        // A fixed seed makes the random choices of sounds, directions and speeds the same on each
        // run.
        srand(1);
    }
    void TearDown() override
    {
        g.mfNewGame();      // releases the clones while the render object lives
        gpppEffectors = nullptr;
        gpRender = nullptr;
        ResetClientLink();
        ServerTest::TearDown();
    }
    // The test room as the client's world, its clip lists built.
    void InRoom(CTestLevel& lvl)
    {
        BuildRoom(lvl);
        gWorld.mfSetWorld(lvl.mpModel, 0);
        gpfnEffectorFlags = NoEffectorFlags;
        g.mfBuildClipLists();
    }
    // Starts a clean game with the clock at 1 and no time elapsed. The times in the tests count
    // from there: a sprite with a life of one second ends at 2. Sounds played by the restart are
    // dropped.
    void NewGame()
    {
        try { g.mfNewGame(); } catch (...) { FAIL() << "newgame " << mSys.mText; }
        g.mTime = g.mPrevTime = 1;
        gHeard.clear();
    }
    // One frame of the local pool and the sprites at a time.
    void Frame(float t)
    {
        // The old time is kept before the new one is set, because the pair is the interval the
        // frame covers. A test must therefore step forward from the time of its last frame.
        g.mPrevTime = g.mTime;
        g.mTime = t;
        // The update and the sprite pass append to these lists, so without the reset the counts
        // would pile up from frame to frame.
        g.mnNumSprites = g.mnNumDLights = 0;
        mRender.mPolys.clear();
        mRender.mPolyEffectors.clear();
        g.mfUpdateLocalObjects();
        g.mfAddSprites();
        g.mFrameCount++;
    }
    // Counts printed messages equal to the whole text, which lets a test tell a message given once
    // from one repeated.
    int Said(const char* text) const
    {
        int n = 0;
        for (const auto& p : mSys.mPrinted)
            n += p.text == text;
        return n;
    }
    // Returns the pool's objects of one kind in slot order, passing over slots that hold no
    // object. The result is a copy, so a caller may change the kinds of the objects while it walks
    // the list.
    std::vector<CCObject*> Local(int kind)
    {
        std::vector<CCObject*> v;
        for (CCObject* o : g.mpLocal)
            if (o && o->mCurrent.eCLOBType == kind)
                v.push_back(o);
        return v;
    }
};

// ---------------------------------------------------------------- light styles

TEST_F(ClientEffects, LightStylePatternsReadAsGroupsOfOneToThreeNumbers)
{
    struct Case { const char* text; std::vector<SRGBA> colors; };
    // A group counts only between two bars, hence nothing for "|0.5". One number is used for red,
    // green and blue alike; two set red and green and leave blue at 1; three set the colour. Alpha
    // is 1 throughout. A group that isn't a colour is skipped and the groups around it still
    // count.
    const Case cases[] = {
        { "|1|", { { 1, 1, 1, 1 } } },
        { "|0.2 0.4|", { { 0.2f, 0.4f, 1, 1 } } },
        { "|1 0 0|0 0 1|", { { 1, 0, 0, 1 }, { 0, 0, 1, 1 } } },
        { "|1 1 1 1|0.5|", { { 0.5f, 0.5f, 0.5f, 1 } } },      // four numbers add nothing
        { "", {} },
        { "|abc|", {} },
        { "1 2 3", {} },
        { "|0.5", {} },
        { "|nan|0.25|inf|", { { 0.25f, 0.25f, 0.25f, 1 } } },   // not a colour
        { "||0.75||", { { 0.75f, 0.75f, 0.75f, 1 } } },
        { "|0.1 0.2 0.3                                                                       0.4|",
          { { 0.1f, 0.2f, 0.3f, 1 } } },                      // cut at 63 characters
    };
    // One style serves all the cases, so each parse must replace the colours of the one before:
    // the empty text follows a case that left one colour and has to bring the count to 0.
    SClientLightStyle s = {};
    for (const Case& c : cases)
    {
        EXPECT_EQ(CClientGame::mfSetLightStyle(&s, c.text), (int)c.colors.size()) << c.text;
        ASSERT_EQ(s.map.mnUse, (int)c.colors.size()) << c.text;
        EXPECT_EQ(s.map.mnMax, s.map.mnUse) << "storage shrinks to the count: " << c.text;
        for (size_t i = 0; i < c.colors.size(); i++)
        {
            EXPECT_FLOAT_EQ(s.map.mpData[i].r, c.colors[i].r) << c.text;
            EXPECT_FLOAT_EQ(s.map.mpData[i].g, c.colors[i].g) << c.text;
            EXPECT_FLOAT_EQ(s.map.mpData[i].b, c.colors[i].b) << c.text;
            EXPECT_FLOAT_EQ(s.map.mpData[i].a, 1) << c.text;
        }
    }
    s.map.mfFree();
    // Numbers outside 0-255 at the two engine callbacks are refused.
    EngineSetLightStyle(256, "|1|");
    // The source comes first and the destination second, so this checks a bad source, where the
    // call above checks a number just past the top.
    EngineCopyLightStyle(-1, 3);
    EXPECT_TRUE(mSys.mfSaid(3, "light style 256 out of range"));
    EXPECT_TRUE(mSys.mfSaid(3, "light style -1 out of range"));
}

TEST_F(ClientEffects, LightStylesStepTenTimesASecondAndANewGameRestoresTheLevels)
{
    EngineSetLightStyle(33, "|1 0 0|0 0 1|");
    EngineCopyLightStyle(33, 34);
    EngineSetLightStyle(35, "");
    // The styles above were set for the level; the new game takes them over as its own, which is
    // what mfAddLightStyles evaluates.
    NewGame();
    auto color = [&](int n) { return std::vector<float>(g.mLightStyles[n], g.mLightStyles[n] + 4); };
    const std::vector<float> red = { 1, 0, 0, 1 }, blue = { 0, 0, 1, 1 };
    EXPECT_EQ(color(33), std::vector<float>(4, 0)) << "zero before the first evaluation";
    // A value written by hand into the empty style's entry, to show later that the evaluation left
    // it alone.
    g.mLightStyles[35][0] = 0.5f;
    struct Step { float t; std::vector<float> c; };
    // The colour is picked by the count of whole tenths, modulo the number of colours. At 1.0 that
    // is 10 % 2 = 0, red; at 1.15 it is 11 % 2 = 1, blue; at 1.25 and 1.35 the remainders are 0
    // and 1 again.
    for (const Step& s : { Step{ 1.0f, red }, Step{ 1.15f, blue }, Step{ 1.25f, red }, Step{ 1.35f, blue } })
    {
        g.mTime = s.t;
        g.mfAddLightStyles();
        EXPECT_EQ(color(33), s.c) << s.t;
        EXPECT_EQ(color(34), s.c) << "the copy " << s.t;
    }
    EXPECT_FLOAT_EQ(g.mLightStyles[35][0], 0.5f) << "an empty style keeps its entry";
    // within the same tenth nothing is written
    g.mLightStyles[33][0] = 7;
    // 1.39 lies in the same tenth as 1.35, the last step above, so the 7 written by hand must
    // survive this call.
    g.mTime = 1.39f;
    g.mfAddLightStyles();
    EXPECT_FLOAT_EQ(g.mLightStyles[33][0], 7);

    // the server replaces the game's style only; a new game restores the level's
    gClientLink.mpfnSetLightStyle(33, "|0.25|");
    g.mTime = 2;
    g.mfAddLightStyles();
    EXPECT_EQ(color(33), (std::vector<float>{ 0.25f, 0.25f, 0.25f, 1 }));
    // The level's own copy still has its two colours, which is why the next NewGame can bring red
    // and blue back.
    EXPECT_EQ(LevelLightStyle(33)->map.mnUse, 2);
    NewGame();
    g.mTime = 2;
    g.mfAddLightStyles();
    EXPECT_EQ(color(33), red);
    // Level styles outlive a new game, so both are emptied here to keep them out of the tests that
    // follow.
    EngineSetLightStyle(33, "");
    EngineSetLightStyle(34, "");
}

TEST_F(ClientEffects, ABrokenLampDiesOutOverAQuarterSecondAndComesBackOverItsLastSecond)
{
    EngineSetLightStyle(40, "|1|");
    NewGame();
    const float T = 10;
    SLightFixture lamp = {};
    lamp.mBrokenFrom = T;
    lamp.mBrokenUntil = T + 20;
    g.mfSetStyleFixture(40, &lamp);
    g.mfSetStyleFixture(41, &lamp);     // a style without colours: nothing happens
    struct Step { float t; float k; };
    // The factor falls as 1 - age / 0.25, giving 0.6 after 0.1 s and 0.2 after 0.2 s, then holds
    // at 0. In the last second it rises again: at T + 19.5 half a second is left, so 0.5. From T +
    // 20 on the style shows its full colour.
    for (const Step& s : { Step{ T, 1 }, Step{ T + 0.1f, 0.6f }, Step{ T + 0.2f, 0.2f }, Step{ T + 0.3f, 0 },
                           Step{ T + 10, 0 }, Step{ T + 19.5f, 0.5f }, Step{ T + 20, 1 }, Step{ T + 20.5f, 1 } })
    {
        g.mTime = s.t;
        g.mfAddLightStyles();
        EXPECT_NEAR(g.mLightStyles[40][0], s.k, 0.02f) << s.t;
        // The break dims the colour alone; alpha keeps its 1.
        EXPECT_FLOAT_EQ(g.mLightStyles[40][3], 1) << s.t;
    }
    EXPECT_EQ(g.mpGameStyles[40].fixture, nullptr) << "forgotten once mended";
    EXPECT_FLOAT_EQ(g.mLightStyles[41][0], 0);
    EngineSetLightStyle(40, "");
}

// ---------------------------------------------------------------- the local pool

TEST_F(ClientEffects, ThePoolTakesTheLowestFreeSlotAndGivesNoneWhenFull)
{
    std::vector<CCObject*> all;
    for (int i = 0; i < CG_LOCAL_OBJECTS; i++)
    {
        CCObject* o = g.mfNewLocalObject();
        ASSERT_NE(o, nullptr) << i;
        // The pool tells a free slot by its kind, as the two slots set back to CLOB_FREE further
        // down show, so an object needs a kind as soon as it is handed out.
        o->mCurrent.eCLOBType = CLOB_EFFECT;
        all.push_back(o);
    }
    EXPECT_EQ(g.mfNewLocalObject(), nullptr);
    const float at[3] = { 0, 0, 0 };
    EXPECT_EQ(g.mfSpawnLocalEffect(2, nullptr, at, nullptr, -1, 0, 0, -1), nullptr) << "skipped silently";
    // Slot 700 is released before slot 300, yet 300 must come back first: the choice goes by
    // position, not by the order of release.
    all[700]->mCurrent.eCLOBType = CLOB_FREE;
    all[300]->mCurrent.eCLOBType = CLOB_FREE;
    // Leaves the marks of a used object in the free slot, flags and an effector clone of its own.
    // Handing the slot out again must clear the flags and release the clone, or the clone would be
    // lost.
    all[300]->mCurrent.renderfx = RFX_OWNEFFECTOR | RFX_LIGHT100;
    all[300]->mEffectorInst = mRender.mfCloneEf(mRender.mfEfForName("x", -1, 3, 0));
    CCObject* o = g.mfNewLocalObject();
    EXPECT_EQ(o, all[300]);
    EXPECT_EQ(o->mCurrent.renderfx, 0);
    EXPECT_EQ(o->mEffectorInst, nullptr);
    EXPECT_EQ(mRender.mFreed, std::vector<int>{ FIRST_CLONE_EFFECTOR }) << "the old instance is released";
    // The trail time starts at the present, so a reused slot doesn't draw a trail reaching back to
    // its former owner's time.
    EXPECT_FLOAT_EQ(o->mTrailTime, g.mTime);
}

TEST_F(ClientEffects, TheUpdateStopsAtTheFirstUnusedSlotNotAtAFreeOne)
{
    const float at[3] = { 0, 0, 40 };
    CCObject* a = g.mfSpawnLocalEffect(2, nullptr, at, nullptr, 0, 0, 0, -1);
    CCObject* b = g.mfSpawnLocalEffect(2, nullptr, at, nullptr, 0, 0, 0, -1);
    ASSERT_TRUE(a && b);
    // Makes a hole in front of the second object. Freeing changes the kind and leaves the object
    // in its slot, so a loop that took a free kind for the end of the pool would miss everything
    // behind it.
    a->mCurrent.eCLOBType = CLOB_FREE;
    Frame(1.01f);
    EXPECT_NE(b->mEffectorInst, nullptr) << "the object behind the free one is bound";
    EXPECT_EQ(a->mEffectorInst, nullptr);
}

TEST_F(ClientEffects, SpawnFlagsOrientOffsetAndLightTheEffect)
{
    const float from[3] = { 0, 0, 100 }, at[3] = { 100, 0, 0 }, up[3] = { 0, 0, 1 };
    // The way in runs from (0, 0, 100) to (100, 0, 0), direction (1, 0, -1). Mirrored at the
    // floor's normal it becomes (1, 0, 1), a pitch of -45, since negative pitch looks up. The
    // start point is kept in origin2, and the 1 before the last argument asks for an effector
    // instance of the object's own.
    CCObject* o = g.mfSpawnLocalEffect(3, from, at, up, 0, 0x10 | 0x10000 | 0x1000, 1, -1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mCurrent.eCLOBType, CLOB_EFFECT);
    EXPECT_NEAR(o->mLerpAngles[0], -45, 0.01f) << "the way in, mirrored off the floor, points up";
    EXPECT_NEAR(o->mLerpAngles[1], 0, 0.01f);
    EXPECT_FLOAT_EQ(o->mLerpOrigin[2], 8) << "8 units off the surface";
    EXPECT_FLOAT_EQ(o->mCurrent.origin2[2], 100);
    EXPECT_EQ(o->mCurrent.renderfx, RFX_OWNEFFECTOR);
    EXPECT_EQ(mRender.Name(o->mCurrent.clefindex), "PartGrey0");
    CCObject* lit = g.mfSpawnLocalEffect(16, nullptr, at, up, 0, 0x100 | 0x20, 0, -1);
    EXPECT_EQ(lit->mCurrent.icolor, -1);
    EXPECT_FLOAT_EQ(lit->mEndTime, g.mTime + 4);
    EXPECT_NEAR(lit->mLerpAngles[0], -90, 0.01f) << "the angles of the direction";
    // outside the visible set with 0x2000: nothing
    g.mfSetSceneNode();
    const float outside[3] = { 1e6f, 1e6f, 1e6f };
    EXPECT_EQ(g.mfSpawnLocalEffect(3, nullptr, outside, nullptr, 0, 0x2000, 0, -1), nullptr);
}

// ---------------------------------------------------------------- binding

TEST_F(ClientEffects, AMissingEffectorIsReportedOnceSharedAndAtEveryOwnBinding)
{
    SEffector* missing = mRender.mfEfForName("missingShared", -1, 3, 0);
    CCObject* a = g.mfNewLocalObject();
    a->mCurrent.eCLOBType = CLOB_EFFECT;
    // The first binding of a shared effector without a script reports it and leaves the object
    // without an instance; the second binds it with no further message. One effector thus gives
    // one message, however many objects use it.
    a->mfBindEffector(missing->mnIndex, 1, 0);
    EXPECT_EQ(a->mEffectorInst, nullptr);
    a->mfBindEffector(missing->mnIndex, 1, 0);
    EXPECT_EQ(a->mEffectorInst, missing) << "reported once, then bound";
    EXPECT_EQ(Said("Effector 'missingShared' not found\n"), 1);

    SEffector* own = mRender.mfEfForName("missingOwn", -1, 3, 0);
    CCObject* b = g.mfNewLocalObject();
    b->mCurrent.eCLOBType = CLOB_EFFECT;
    b->mStartTime = g.mTime;
    b->mCurrent.clefindex = own->mnIndex;
    b->mCurrent.renderfx = RFX_OWNEFFECTOR;
    // An object with its own instance tries again each frame and reports each time. It starts at 1
    // and is dropped once 0.1 s has passed, so the frames at 1.02, 1.04, 1.06 and 1.08 account for
    // the four messages expected below.
    for (float t = 1.02f; t < 1.2f; t += 0.02f)
        Frame(t);
    EXPECT_EQ(b->mCurrent.eCLOBType, CLOB_FREE) << "gone after 0.1 s";
    EXPECT_GE(Said("Effector 'missingOwn' not found\n"), 4) << "reported at every binding";
}

TEST_F(ClientEffects, AnOwnInstanceIsFreedWhenItsSequenceEnds)
{
    const float at[3] = { 0, 0, 40 };
    // The life is set on the named effector before the spawn, because the object's clone is made
    // from it when the object is bound in the first frame.
    static_cast<STimedEf*>(mRender.mfEfForName("partExplRocketSpark0", -1, 3, 0))->mLife = 0.5f;
    CCObject* o = g.mfSpawnLocalEffect(8, nullptr, at, nullptr, 0, 0, 1, -1);
    Frame(1.05f);
    ASSERT_NE(o->mEffectorInst, nullptr);
    const int clone = o->mEffectorInst->mnIndex;
    EXPECT_GE(clone, FIRST_CLONE_EFFECTOR);
    // With a sequence of half a second the object must still be there at 1.5 and be gone by 1.56,
    // its clone released in the same frame.
    Frame(1.5f);
    EXPECT_EQ(o->mCurrent.eCLOBType, CLOB_EFFECT);
    EXPECT_TRUE(mRender.mFreed.empty());
    Frame(1.56f);
    EXPECT_EQ(o->mCurrent.eCLOBType, CLOB_FREE);
    EXPECT_EQ(mRender.mFreed, std::vector<int>{ clone });
    // The flag goes together with the instance. Were it left set, the slot would still claim a
    // clone already given back; the total of two releases at the end counts one for each object.
    EXPECT_EQ(o->mCurrent.renderfx & RFX_OWNEFFECTOR, 0);
    // a new game releases the instances it still holds
    CCObject* p = g.mfSpawnLocalEffect(8, nullptr, at, nullptr, 0, 0, 1, -1);
    Frame(1.6f);
    ASSERT_NE(p->mEffectorInst, nullptr);
    NewGame();
    EXPECT_EQ(mRender.mFreed.size(), 2u);
}

TEST_F(ClientEffects, ObjectEffectsTurnLightAndLoopTheirSound)
{
    CCObject* o = g.mfObjectNum(7);
    // Two light flags are set at once, and the object still adds a single light, with a radius of
    // 200.
    o->mCurrent.renderfx = RFX_FASTROTATE | RFX_LIGHT200 | RFX_LIGHT300;
    // The packed colour is read from the low byte up: red 0x00, green 0x80 = 128, blue 0xFF. The
    // light's colour below is these bytes divided by 255.
    o->mCurrent.icolor = 0x00FF8000;
    // This is a position in the sound table received from the server, not an index of the sound
    // system; gClient.maSounds translates it. With mnSounds at 3, position 2 is the last valid
    // one.
    o->mCurrent.loopSound = 2;
    gClient.mnSounds = 3;
    gClient.maSounds[2] = SoundIndex("loop.wav", 0);
    g.mFastAngles[1] = 33;
    g.mnNumDLights = 0;
    EXPECT_EQ(g.mfObjectEffects(o, 0), 1);
    EXPECT_FLOAT_EQ(o->mLerpAngles[1], 33);
    ASSERT_EQ(g.mnNumDLights, 1);
    EXPECT_FLOAT_EQ(g.mDLights[0].mRadius, 200);
    EXPECT_FLOAT_EQ(g.mDLights[0].mColor[0], 0);
    EXPECT_FLOAT_EQ(g.mDLights[0].mColor[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(g.mDLights[0].mColor[2], 1);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(Heard(0), "loop.wav");
    EXPECT_EQ(gHeard[0].flags, 209);
    // a server effector number goes through the game context's table
    gClient.mnEffectors = 3;
    gClient.maEffectors[2] = gClientLink.mpfnEffectorForName("flagfx", 3);
    o->mCurrent.clefindex = 2;
    g.mfObjectEffects(o, 0);
    EXPECT_EQ(o->mEffectorInst, mRender.mByName["flagfx"]);
    // The table has three entries, 0 to 2, so 3 is the first number beyond it, and the effector
    // bound before must be taken off again.
    o->mCurrent.clefindex = 3;      // past the table: none
    g.mfObjectEffects(o, 0);
    EXPECT_EQ(o->mEffectorInst, nullptr);
    o->mCurrent.clefindex = 0;
    gClient.mnEffectors = 0;
    o->mCurrent.lightstyle = 100;
    o->mCurrent.loopSound = 9;     // past the table: nothing
    EXPECT_EQ(g.mfObjectEffects(o, 0), 0);
    // No frame runs in between to reset the light count, so the calls keep adding until the list
    // is full; further lights are dropped without writing past its end.
    for (int i = 0; i < 40; i++)
        g.mfObjectEffects(o, 0);
    EXPECT_EQ(g.mnNumDLights, CG_DLIGHTS) << "the 33rd light is dropped";
    o->mCurrent.loopSound = 2;
    g.mfObjectEffects(o, 0);
    // With lightstyle at 100 the loop plays at volume 100, and the flags are 209 + 32 = 241
    // instead of the 209 seen above.
    EXPECT_EQ(gHeard.back().flags, 241);
    EXPECT_EQ(gHeard.back().volume, 100);
    // gClient is global, so the made-up sound table is closed again for the tests that follow.
    gClient.mnSounds = 0;
}

TEST_F(ClientEffects, ItemsShowTheirIconWithIconItems)
{
    CCObject* o = g.mfObjectNum(9);
    o->mCurrent.eCLOBType = CLOB_ITEM;
    g.mfResolveItem(0);
    // An item object is matched to its row by its model number, so the row and the object get the
    // same 12.
    g.maItems[0].mnWorldModel = 12;
    o->mCurrent.ModIndex = 12;
    g.mnNumScene = 1;
    g.mfItemUpdate(o);
    EXPECT_EQ(o->mCurrent.ModIndex, 12);
    EXPECT_EQ(g.mnNumScene, 2);
    ASSERT_NE(g.maItems[0].mpIcon, nullptr);
    cg_IconItems.mfSet("1");
    // In icon mode the model is put aside in mSavedModel and set to 0, and the row's icon is bound
    // in its place. Without the saved number the model could not come back when the variable is
    // switched off.
    g.mfItemUpdate(o);
    EXPECT_EQ(o->mCurrent.ModIndex, 0);
    EXPECT_EQ(o->mSavedModel, 12);
    EXPECT_EQ(o->mEffectorInst, g.maItems[0].mpIcon);
    cg_IconItems.mfSet("0");
    g.mfItemUpdate(o);
    EXPECT_EQ(o->mCurrent.ModIndex, 12) << "the model comes back";
    EXPECT_EQ(o->mCurrent.clefindex, 0);
    // No row has this model, so the update leaves the scene count as it was.
    o->mCurrent.ModIndex = 250;     // no row
    g.mnNumScene = 1;
    g.mfItemUpdate(o);
    EXPECT_EQ(g.mnNumScene, 1);
}

// ---------------------------------------------------------------- events

TEST_F(ClientEffects, EveryEventNumberDispatchesItsEffects)
{
    // What an event leaves: local effects, debris, sprites, sounds, the
    // aim's pending kick and the unknown-event warning.
    auto summary = [&]() {
        // The parts are joined in a fixed order: effects, debris, sprites, sounds, kick, warning.
        // A row of the table below must list them in the same order, with the blank after each
        // part, or the strings won't match.
        std::string s;
        for (CCObject* o : Local(CLOB_EFFECT))
            s += "fx:" + mRender.Name(o->mCurrent.clefindex) + " ";
        if (size_t n = Local(CLOB_DEBRIS).size())
            s += "debris:" + std::to_string(n) + " ";
        for (SCGSprite* p = g.mActiveSprites.next; p != &g.mActiveSprites; p = p->next)
            s += "sprite:" + mRender.Name(p->mFrames[0]) + " ";
        for (size_t i = 0; i < gHeard.size(); i++)
            s += "snd:" + Heard(i) + " ";
        if (g.mnKickType)
            s += "kick:" + std::to_string(g.mnKickType) + " ";
        if (mSys.mfSaid(3, "Unknown SnapEvent type"))
            s += "unknown";
        return s;
    };
    // What each event number is expected to leave. A number without a row, such as 36 or 43, must
    // leave nothing: the loop compares it with an empty string.
    std::map<int, std::string> expected = {
        { 33, "fx:SmokeGrey6 fx:PartGrey0 " },
        { 34, "fx:partExplGrenFire0 fx:partExplGrenSmoke0 fx:partExplGrenSpark0 debris:5 snd:weapon/gl/expl.wav " },
        { 35, "fx:partExplRocketSpark0 fx:ExpN01 debris:8 snd:weapon/rl/rl_expl_2.wav " },
        { 38, "fx:polyBeamSonic0 " },
        { 39, "fx:SmokeGrey6 fx:PartGrey0 " },
        { 40, "fx:HBExp1 sprite:HBExpWave snd:weapon/hyperblaster/expl.wav " },
        { 41, "debris:3 " },
        { 42, "unknown" },
        { 44, "sprite:polyBloodExplode1 " },
        { 46, "sprite:markBloodFlow0 " },
        { 47, "debris:8 " },
        { 48, "snd:player/water_in.wav " },
        { 49, "snd:player/gasp.wav " },
        { 50, "snd:player/water_un.wav " },
        { 51, "snd:player/water_out.wav " },
        { 52, "unknown" },
        { 54, "unknown" }, { 55, "unknown" }, { 56, "unknown" }, { 57, "unknown" }, { 58, "unknown" },
        { 60, "unknown" },
        { 59, "snd:PICKUP " },
        { 61, "snd:misc/jumppad_1.wav " },
        { 62, "snd:ev62.wav " },
        { 63, "snd:ev62.wav " },
        { 64, "snd:player/default/pain25.wav " },
        { 66, "fx:tele_out " },
        { 67, "snd:player/default/death2.wav " },
        { 68, "snd:player/default/jump.wav " },
        { 71, "unknown" },
        { 72, "debris:1 snd:weapon/pistol/shot_2.wav " },
        { 74, "kick:1 " }, { 75, "kick:2 " }, { 76, "kick:3 " }, { 77, "kick:4 " },
        { 78, "kick:5 " }, { 79, "kick:6 " }, { 80, "kick:7 " }, { 81, "kick:8 " },
        { 82, "fx:SonicCloud " },
        { 84, "snd:coment/blueretflag.wav " },
        { 85, "snd:coment/bluecap.wav " },
        { 86, "snd:player/default/gurp1.wav " },
        { 87, "sprite:PulserRibbon " },
        { 88, "sprite:polyOilExplode1 " },
        { 90, "unknown" },
    };
    // Replaces the placeholder in the row for event 59. The loop gives that event the parameter 2,
    // so the sound is that of item 2, read from the item table rather than written out here.
    expected[59] = std::string("snd:") + ItemByIndex(2)->pickupSound + " ";   // the item's pickup sound
    gClient.mnSounds = 4;
    // Events 62 and 63 play a sound named by their parameter. The loop passes 3 for both, which is
    // the last position of the four-entry table.
    gClient.maSounds[3] = SoundIndex("ev62.wav", 0);
    for (int event = 32; event <= 90; event++)
    {
        NewGame();
        mSys.mfClear();
        g.mnKickType = 0;
        g.mClientNum = 1;
        g.mPlayerObject = g.mfObjectNum(1);
        CCObject* o = g.mfObjectNum(5);
        o->mCurrent.eCLOBType = CLOB_PLAYER;
        // The event number sits in the low bits; 0x100 belongs to the change counter and must be
        // masked off before the dispatch, so that 33 | 0x100 acts as event 33.
        o->mCurrent.eEvent = event | 0x100;
        // Gives each event a parameter that suits it. For 41 the 3 shows in the result as three
        // pieces of debris; for 59 the default 2 is the item number.
        o->mCurrent.eventParm = event == 44 || event == 88 ? 5 : event == 62 || event == 63 ? 3 : event == 41 ? 3
                              : event == 84 || event == 85 ? 1 : event == 67 ? 0 : 2;
        o->mCurrent.angles2[0] = 0;
        o->mbInSnapshot = 1;
        // Puts the last pain 11 seconds before the clock's 1, so the wait between two pain sounds
        // can't silence event 64.
        o->mPainTime = -10;
        g.mbThirdPerson = 0;
        // Seeding again for each event makes its random picks independent of how many numbers the
        // earlier events used up. Adding or removing an event then leaves the other rows valid.
        srand(3);
        const float at[3] = { 0, 0, 40 };
        memcpy(o->mLerpOrigin, at, sizeof at);
        try { g.mfObjectEvent(o, at); } catch (...) { ADD_FAILURE() << event << ": " << mSys.mText; }
        auto it = expected.find(event);
        EXPECT_EQ(summary(), it == expected.end() ? "" : it->second) << "event " << event;
    }
    gClient.mnSounds = 0;
}

TEST_F(ClientEffects, TheChangeCounterFiresTheSameEventAgainAndEventObjectsFireOnce)
{
    CCObject* o = g.mfObjectNum(5);
    o->mLastEvent = 32;
    o->mCurrent.eEvent = 61;
    g.mfCheckEvents(o);
    g.mfCheckEvents(o);
    EXPECT_EQ(gHeard.size(), 1u) << "an unchanged word fires nothing";
    o->mCurrent.eEvent = 61 | 0x100;
    g.mfCheckEvents(o);
    EXPECT_EQ(gHeard.size(), 2u) << "the counter moved on";
    // The word has changed once more, but number 32 has no effect of its own, so the count of
    // sounds stays at two.
    o->mCurrent.eEvent = 32 | 0x200;
    g.mfCheckEvents(o);
    EXPECT_EQ(gHeard.size(), 2u);

    CCObject* e = g.mfObjectNum(6);
    e->mCurrent.eCLOBType = 61;
    e->mLastEvent = 32;
    // The event word isn't set here: the object's kind is what marks it as an event. Five checks
    // add a single sound, bringing the total from two to three.
    for (int i = 0; i < 5; i++)
        g.mfCheckEvents(e);
    EXPECT_EQ(gHeard.size(), 3u) << "an event object fires once";
}

TEST_F(ClientEffects, ThePlayerStateRingDispatchesItsNewEvents)
{
    g.mClientNum = 1;
    g.mPlayerObject = g.mfObjectNum(1);
    PlayerState old = {}, now = {};
    old.numObj = now.numObj = 1;
    // The ring has two entries, and event n lies at n modulo 2. A sequence of 3 means events 0 to
    // 2 have happened, so the next, number 3, goes into events[1] and number 4 into events[0].
    old.eventSequence = 3;
    old.events[0] = 48;
    old.events[1] = 61;
    now = old;
    now.eventSequence = 4;
    now.events[1] = 51;     // slot 3: new
    g.mfPlayerStateEvents(&now, &old);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(Heard(0), "player/water_out.wav");
    gHeard.clear();
    now.eventSequence = 5;
    now.events[0] = 48;     // slot 4: the same word, but past the old sequence
    old = now;
    // Setting the old sequence back to 3 makes events 3 and 4 both new, although the words in the
    // two rings are equal. Both must play, which gives two sounds.
    old.eventSequence = 3;
    g.mfPlayerStateEvents(&now, &old);
    EXPECT_EQ(gHeard.size(), 2u);
    gHeard.clear();
    // Levels the two states first, so the ring has no news and the external event is the one
    // difference left.
    old = now;
    now.externalEvent = 61;
    g.mfPlayerStateEvents(&now, &old);
    ASSERT_EQ(gHeard.size(), 1u) << "the external event only";
    EXPECT_EQ(Heard(0), "misc/jumppad_1.wav");
}

TEST_F(ClientEffects, PainWaitsHalfASecondAndPicksItsRowByHealth)
{
    CCObject* o = g.mfObjectNum(5);
    struct Case { float t; int health; float angle; const char* heard; };
    // The wait counts from the last pain that was heard; a refused one doesn't restart it. After
    // 10.8, the try at 11.0 is 0.2 s later, too soon even for 0.3; 11.1 is 0.3 s later but without
    // 511 needs 0.5; 11.3 has it. Health picks the row by quarters: 10 gives pain25, 30 gives
    // pain50, 60 gives pain75.
    const Case cases[] = {
        { 10.0f, 10, 0, "player/default/pain25.wav" },
        { 10.4f, 30, 0, nullptr },               // too soon
        { 10.5f, 30, 0, "player/default/pain50.wav" },
        { 10.8f, 60, 511, "player/default/pain75.wav" },   // 0.3 s with 511
        { 11.0f, 80, 511, nullptr },
        { 11.1f, 80, 0, nullptr },
        { 11.3f, 80, 0, "player/default/pain100.wav" },
    };
    int toggle = o->mPainToggle;
    for (const Case& c : cases)
    {
        gHeard.clear();
        g.mTime = c.t;
        o->mCurrent.angles2[0] = c.angle;
        g.mfPainSound(o, c.health);
        if (!c.heard)
        {
            EXPECT_TRUE(gHeard.empty()) << c.t;
            continue;
        }
        ASSERT_EQ(gHeard.size(), 1u) << c.t;
        EXPECT_EQ(Heard(0), c.heard);
        EXPECT_EQ(gHeard[0].object, -1);
        EXPECT_EQ(gHeard[0].flags, 1);
        // The toggle has to flip with each sound played, so the next one starts from the other
        // value.
        EXPECT_NE(o->mPainToggle, toggle);
        toggle = o->mPainToggle;
    }
}

TEST_F(ClientEffects, LandingsHurtByTheFallRuleOfTheGameMode)
{
    g.mClientNum = 1;
    g.mPlayerObject = g.mfObjectNum(1);
    CCObject* o = g.mfObjectNum(5);
    struct Case { int parm; int mode; const char* heard; };
    const Case cases[] = {
        { 30, 0, nullptr },                          // 300: no hurt
        { 70, 0, "player/pain_8.wav" },              // tactical: 700² gives 40
        { 62, 1, nullptr },                          // arcade: 620 gives 2.8
        { 70, 1, "player/pain_8.wav" },              // arcade: 700 gives 6? no: 6 is below 7
        { 90, 1, "player/pain_" },                   // arcade: 900 gives 14: one of seven
    };
    for (const Case& c : cases)
    {
        gHeard.clear();
        gClientLink.mnGameMode = c.mode;
        const float at[3] = { 0, 0, 40 };
        g.mfLanding(o, at, c.parm);
        // The event's parameter is the impact speed divided by ten, so 70 stands for 700. The
        // expected result is worked out with the rule the server uses; its second argument is true
        // for each mode but 1. Above 10 one of several pain sounds may play, between 7 and 10 it
        // is pain_8.
        const float hurt = FallingDamage(c.parm * 10.0f, c.mode != 1);
        const bool loud = hurt > 10, soft = hurt > 7;
        if (!soft)
        {
            EXPECT_TRUE(gHeard.empty()) << c.parm << " " << c.mode;
            continue;
        }
        ASSERT_GE(gHeard.size(), 1u) << c.parm;
        // A match at position 0 makes this a comparison of prefixes, needed because the louder
        // pain sound is picked at random from several numbered files.
        EXPECT_EQ(Heard(0).rfind(loud ? "player/pain_" : "player/pain_8.wav", 0), 0u) << c.parm;
    }
    gClientLink.mnGameMode = 0;
    g.mLandingImpact = 0;
    const float at[3] = { 0, 0, 40 };
    g.mfLanding(g.mPlayerObject, at, 30);
    EXPECT_FLOAT_EQ(g.mLandingImpact, 300) << "the local player's landing goes to the aim";
}

TEST_F(ClientEffects, APickedUpWeaponIsSwitchedToWithAutoswitch)
{
    g.mClientNum = 1;
    g.mPlayerObject = g.mfObjectNum(1);
    ASSERT_EQ(ItemByIndex(5)->kind, IT_WEAPON);
    struct Case { int autoswitch, current; short pending; };
    // Three ways through the pickup: the switch is off; it is on but weapon 5 is already in hand;
    // it is on with another weapon. Only the last makes 5 the pending weapon, and it also sets the
    // weapon state and returns the fire time to 0. The pickup times and the icon are set in all
    // three.
    for (const Case& c : { Case{ 0, 0, -1 }, Case{ 1, 5, -1 }, Case{ 1, 0, 5 } })
    {
        g.mPlayerObject->mPendingWeapon = -1;
        g.mPlayerObject->mFireTime = 3;
        g.mPS.autoswitch = c.autoswitch;
        g.mPS.stats[2] = (short)c.current;
        g.mPredicted.stats[1] = 5;
        g.mWeaponState.stats[1] = 0;
        g.mTime = 4;
        g.mfItemPickup(5);
        EXPECT_EQ(g.mnPickupItem, 5);
        EXPECT_FLOAT_EQ(g.mPickupTime, 4);
        EXPECT_FLOAT_EQ(g.mPickupFlashTime, 4);
        EXPECT_NE(gInterface.mEventIcon, nullptr);
        EXPECT_EQ(gInterface.mEventIcon, g.maItems[5].mpIcon);
        EXPECT_EQ(g.mPlayerObject->mPendingWeapon, c.pending) << c.autoswitch << c.current;
        EXPECT_EQ(g.mWeaponState.stats[1], c.pending < 0 ? 0 : 5);
        EXPECT_FLOAT_EQ(g.mPlayerObject->mFireTime, c.pending < 0 ? 3 : 0);
    }
    // The icon belongs to this fixture's effector table, so the global interface must not keep the
    // pointer after the test.
    gInterface.mEventIcon = nullptr;
}

// ---------------------------------------------------------------- sprites

TEST_F(ClientEffects, ThePoolOf384SpritesReplacesTheOldest)
{
    const float at[3] = { 0, 0, 40 }, white[4] = { 1, 1, 1, 1 };
    std::vector<SCGSprite*> made;
    for (int i = 0; i < CG_SPRITES; i++)
        made.push_back(g.mfSpawnSprite(at, 1, 0, 10, -1, 5, white));
    EXPECT_EQ(g.mfNumActiveSprites(), CG_SPRITES);
    SCGSprite* next = g.mfSpawnSprite(at, 1, 0, 10, -1, 5, white);
    // The list of active sprites runs from the oldest at next to the newest at prev. Reusing the
    // oldest moves it to the far end, which leaves made[1] in front and the count unchanged.
    EXPECT_EQ(next, made[0]) << "the 385th takes the oldest";
    EXPECT_EQ(g.mActiveSprites.next, made[1]);
    EXPECT_EQ(g.mActiveSprites.prev, next);
    EXPECT_EQ(g.mfNumActiveSprites(), CG_SPRITES);
    // A sprite that was never linked in can't be freed, and a radius of 0 can't be spawned. Both
    // are errors of the caller and end in a fatal message instead of being skipped.
    SCGSprite loose = {};
    EXPECT_NE(FatalText([&] { g.mfFreeSpriteObj(&loose); }).find("not active"), std::string::npos);
    EXPECT_NE(FatalText([&] { g.mfSpawnSprite(at, 1, 0, 1, -1, 0, white); }).find("radius > 0"), std::string::npos);
}

TEST_F(ClientEffects, FramesGrowthAndFadingFollowTheFlags)
{
    const float at[3] = { 0, 0, 40 }, white[4] = { 1, 1, 1, 1 };
    // row 17 has five frames: spread over the life (frame time -1)
    SCGSprite* s = g.mfSpawnSprite(at, 17, 0x300, 1, -1, 10, white);
    SCGSprite* still = g.mfSpawnSprite(at, 17, 0, 1, 0, 10, white);      // frame time 0: the first frame
    SCGSprite* grow4 = g.mfSpawnSprite(at, 1, 0x242, 1, -1, 10, white);
    SCGSprite* grow1 = g.mfSpawnSprite(at, 1, 0x212, 1, -1, 10, white);
    struct Step { float t; const char* frame; int alpha; };
    // Five frames over a life of one second: at 1.5 the frame is 0.5 * 5 = 2, the third picture,
    // and at 1.85 it is 4, the fifth. Alpha falls with the time left, 255 * 0.5 = 127 and 255 *
    // 0.15 = 38, and with these flags the colour bytes fall alongside it.
    const Step steps[] = { { 1.0f, "polyBloodExplode1", 255 }, { 1.5f, "polyBloodExplode3", 127 },
                           { 1.85f, "polyBloodExplode5", 38 }, { 1.999f, "polyBloodExplode5", 0 } };
    int frames = 0;
    for (const Step& st : steps)
    {
        Frame(st.t);
        frames++;
        EXPECT_EQ(mRender.Name(s->mFrame), st.frame) << st.t;
        EXPECT_EQ(mRender.Name(still->mFrame), "polyBloodExplode1") << st.t;
        EXPECT_NEAR(s->mColorBytes[3], st.alpha, 1) << st.t;
        EXPECT_NEAR(s->mColorBytes[0], st.alpha, 1) << "faded to black " << st.t;
    }
    // Growth is counted in frames, not in seconds: the four frames above are unevenly spaced, yet
    // they add 4 units each to one sprite and 1 each to the other, so the radii end at 26 and 14.
    EXPECT_FLOAT_EQ(grow4->mRadius, 10 + 4 * frames);
    EXPECT_FLOAT_EQ(grow1->mRadius, 10 + 1 * frames);
    // A life of one second that began at 1 is over exactly at 2.0, and the sprites are freed in
    // that frame, not drawn a last time.
    Frame(2.0f);
    EXPECT_EQ(g.mfNumActiveSprites(), 0);
    EXPECT_EQ(g.mnNumSprites, 0);
}

TEST_F(ClientEffects, ABloodFlowMarkLeavesALastingMarkOnceWhenItsLifeEnds)
{
    CTestLevel lvl;
    BuildRoom(lvl);
    gWorld.mfSetWorld(lvl.mpModel, 0);
    gpfnEffectorFlags = NoEffectorFlags;
    // Counts the active marks with exactly these flags. The blood flow's lasting mark carries 3,
    // so temporary marks drawn while the sprite lives don't enter the count.
    auto marks = [&](int flags) {
        int n = 0;
        for (SMarkObj* m = g.mActiveMarks.next; m && m != &g.mActiveMarks; m = m->next)
            n += m->flags == flags;
        return n;
    };
    const float at[3] = { 0, 0, 1 }, up[3] = { 0, 0, 1 };
    g.mfBloodFlow(at, up, 18);
    // While the sprite lives, here up to the frame at 2.4, no lasting mark may appear. By 2.6 the
    // sprite is gone and the mark is there; one more frame must not add a second.
    for (float t = 1.1f; t < 2.45f; t += 0.1f)
    {
        Frame(t);
        EXPECT_EQ(marks(3), 0) << t;
    }
    Frame(2.6f);
    const int lasting = marks(3);
    EXPECT_GT(lasting, 0);
    EXPECT_EQ(g.mfNumActiveSprites(), 0);
    Frame(2.7f);
    EXPECT_EQ(marks(3), lasting) << "once";
}

TEST_F(ClientEffects, AStraightRibbonIsSixteenQuadsAcrossTheView)
{
    // The view at the origin looking along +x; a ribbon along +y at x = 100.
    memset(g.mViewOrigin, 0, sizeof g.mViewOrigin);
    memset(g.mViewAxis, 0, sizeof g.mViewAxis);
    g.mViewAxis[0][0] = g.mViewAxis[1][1] = g.mViewAxis[2][2] = 1;
    const float a[3] = { 100, -80, 0 }, b[3] = { 100, 80, 0 };
    // The control points lie on the line between the ends, so the curve is a straight line and the
    // expected corners can be given exactly.
    const float c1[3] = { 100, -40, 0 }, c2[3] = { 100, 40, 0 };
    const float white[4] = { 1, 1, 1, 1 };
    g.mfSpawnRibbon(a, b, c1, c2, nullptr, nullptr, nullptr, nullptr, 4, 0, 1, 1, 1, white, white, 100, 0x8);
    Frame(1.0f);
    ASSERT_EQ(mRender.mPolys.size(), 16u);
    // the edges lie 2 units above and below the line, the pieces meet
    float y = -80;
    // Corners 0 and 1 are the two edges at the start of a piece, 2 and 3 those at its end.
    // Carrying the last y into the next turn checks that no gap or overlap lies between
    // neighbours, and the final y that the pieces reach the far end. The ribbon is 4 wide, hence
    // the distance in z, and t runs from 0 to 1 on each piece.
    for (const auto& q : mRender.mPolys)
    {
        ASSERT_EQ(q.size(), 4u);
        EXPECT_NEAR(q[0].y, y, 0.01f);
        EXPECT_NEAR(std::fabs(q[0].z - q[1].z), 4, 1e-3f);
        EXPECT_NEAR(q[2].y, q[3].y, 1e-3f);
        EXPECT_NEAR(q[0].x, 100, 1e-3f);
        EXPECT_EQ(q[0].mnColor, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(q[0].t, 0);
        EXPECT_FLOAT_EQ(q[2].t, 1);
        y = q[3].y;
    }
    EXPECT_NEAR(y, 80, 0.01f);
    // all three leading points behind the viewer: not drawn
    const float a2[3] = { -100, -80, 0 }, b2[3] = { -100, 80, 0 }, c3[3] = { -100, 0, 0 };
    // The first ribbon would still be drawn at this time, so a new game removes it before the
    // polygons are counted.
    NewGame();
    g.mfSpawnRibbon(a2, b2, c3, c3, nullptr, nullptr, nullptr, nullptr, 4, 0, 1, 1, 1, white, white, 100, 0x8);
    Frame(1.0f);
    EXPECT_TRUE(mRender.mPolys.empty());
    // zero length: nothing
    g.mfSpawnRibbon(a, a, a, a, nullptr, nullptr, nullptr, nullptr, 4, 0, 1, 1, 1, white, white, 100, 0x8);
    Frame(1.01f);
    EXPECT_TRUE(mRender.mPolys.empty());
}

TEST_F(ClientEffects, SmokeTrailsStopUnderWaterAndCatchUpWhenTheMissileLeavesIt)
{
    CTestLevel lvl;
    InRoom(lvl);
    SWeaponInfo* rocket = g.mfWeaponInfo(5);
    CCObject* m = g.mfObjectNum(20);
    auto sprites = [&](const char* name) {
        int n = 0;
        for (SCGSprite* p = g.mActiveSprites.next; p != &g.mActiveSprites; p = p->next)
            n += mRender.Name(p->mFrames[0]) == name;
        return n;
    };
    const float inWater[3] = { 150, 0, 30 };
    STrajectory& tr = m->mCurrent.tPos;
    // resting on the ground: no smoke, the trail time follows
    tr = {};
    // Type 1 is a missile at rest. Moving the trail time up to the clock matters: otherwise the
    // smoke would fill in the whole resting time as soon as the missile moved again.
    tr.trType = 1;
    memcpy(tr.trBase, inWater, sizeof inWater);
    tr.trBase[0] = -150;
    m->mTrailTime = 1;
    g.mTime = 2;
    g.mfSmokeTrail(m, rocket);
    EXPECT_EQ(g.mfNumActiveSprites(), 0);
    EXPECT_FLOAT_EQ(m->mTrailTime, 2);
    // fired under water: bubbles from the trail point, no smoke, the time stays
    tr = {};
    tr.trType = 3;
    tr.trTime = 1;
    memcpy(tr.trBase, inWater, sizeof inWater);
    // At 20 units a second the missile moves from x = 150 to 170 between 1 and 2 and is in water
    // at both ends. The trail time is held back, so the smoke can catch up once it surfaces.
    tr.trDelta[0] = 20;
    m->mTrailTime = 1;
    g.mTime = 2;
    // Makes sure the room has water at this point; without it the bubble checks below would fail
    // for a reason that has nothing to do with trails.
    ASSERT_TRUE(g.mfPointContents(inWater) & 0x20);
    g.mfSmokeTrail(m, rocket);
    EXPECT_GT(sprites("waterBubble0"), 0);
    EXPECT_EQ(sprites("SmokeGrey0_sp"), 0);
    EXPECT_FLOAT_EQ(m->mTrailTime, 1);
    // leaving the water upward: a puff for every 0.05 s since the trail time
    NewGame();
    tr.trDelta[0] = 0;
    tr.trDelta[2] = 100;
    m->mTrailTime = 1;
    g.mTime = 1.5f;
    g.mfSmokeTrail(m, rocket);
    // From 1.0 to 1.5 there are 0.5 / 0.05 = 10 steps, and with a puff at both ends that makes 11.
    // The trail time then stands at the next step, about 1.55, which the two limits at the end
    // allow for.
    EXPECT_EQ(sprites("SmokeGrey0_sp"), 11);
    EXPECT_EQ(sprites("waterBubble0"), 0);
    float start = 1;
    // The list runs from oldest to newest, so the start times must climb by 0.05 from the old
    // trail time: each puff is dated when the missile passed, not when the frame ran.
    for (SCGSprite* p = g.mActiveSprites.next; p != &g.mActiveSprites; p = p->next, start += 0.05f)
    {
        EXPECT_NEAR(p->mStart, start, 1e-4f);
        EXPECT_EQ(p->mFlags, 0x212);
        EXPECT_FLOAT_EQ(p->mRadius, rocket->mPuffSize);
    }
    EXPECT_GT(m->mTrailTime, 1.5f);
    EXPECT_LT(m->mTrailTime, 1.56f);
}

// A trail far behind the clock (the server's time jumped, or a snapshot
// carried a huge one) spawns the steps whose sprites still live, and ends
// even where the clock is too large for a step to move it.
TEST_F(ClientEffects, ATrailFarBehindTheClockSpawnsOnlyItsLiveSteps)
{
    CTestLevel lvl;
    InRoom(lvl);
    SWeaponInfo* rocket = g.mfWeaponInfo(5);
    CCObject* m = g.mfObjectNum(20);
    const float inWater[3] = { 150, 0, 30 };
    // Stepping by 0.05 from 1 to 5000 would take about 100000 turns. At 1e7 neighbouring floats
    // are 1 apart, so adding 0.05 changes nothing and a plain loop would not end. 3e38 tests the
    // same close to the largest float.
    for (float now : { 5000.0f, 1e7f, 3e38f }) {
        SCOPED_TRACE(now);
        NewGame();
        // risen out of the water long ago
        STrajectory& tr = m->mCurrent.tPos;
        tr = {};
        tr.trType = 3;
        tr.trTime = 1;
        memcpy(tr.trBase, inWater, sizeof inWater);
        tr.trDelta[2] = 100;
        m->mTrailTime = 1;
        g.mTime = now;
        g.mfSmokeTrail(m, rocket);
        EXPECT_GT(g.mfNumActiveSprites(), 0);
        // Puffs older than mPuffLife would vanish at once, so at most life / 0.05 steps are worth
        // spawning, plus one for the end point and one for rounding.
        EXPECT_LE(g.mfNumActiveSprites(), (int)(rocket->mPuffLife / 0.05f) + 2);
        // The tolerance is relative because the spacing of floats grows with the clock; a fixed
        // one would mean nothing at 3e38.
        EXPECT_GT(m->mTrailTime, now * (1 - 1e-6f));
        // and a piece of debris that bleeds
        NewGame();
        m->mMarkRow = 19;
        m->mBounceSound = 0;
        m->mTrailTime = 1;
        m->mfDebrisTrail();
        EXPECT_GT(g.mfNumActiveSprites(), 0);
        // Debris uses steps of 0.15 s and a life of 2 s: 2 / 0.15 is 13 whole steps, so at most 15
        // sprites.
        EXPECT_LE(g.mfNumActiveSprites(), (int)(2 / 0.15f) + 2);
    }
}

// ---------------------------------------------------------------- debris and shock rings

TEST_F(ClientEffects, ACaseClinksOnceAfterAFifthOfASecondAndRestingDebrisSinks)
{
    CTestLevel lvl;
    InRoom(lvl);
    const float at[3] = { -150, 0, 20 }, down[3] = { 0, 0, -400 };
    g.mfSpawnDebris(at, down, 32);
    std::vector<CCObject*> pieces = Local(CLOB_DEBRIS);
    ASSERT_EQ(pieces.size(), 1u);
    CCObject* o = pieces[0];
    // Overrides the row's bounce sound, mark and bounce factor, so the course of the piece is
    // fixed and it makes no marks.
    o->mBounceSound = 67;
    o->mMarkRow = -1;
    o->mBounceFactor = 0.5f;
    int clinks = 0;
    float firstHit = 0, clinkTime = 0;
    for (float t = 1.01f; t < 4.0f && o->mCurrent.tPos.trType != 1; t += 0.01f)
    {
        // A bounce starts the trajectory afresh with a new trTime, so a changed value after the
        // frame is how the test notices a hit.
        const float before = o->mCurrent.tPos.trTime;
        gHeard.clear();
        Frame(t);
        if (o->mCurrent.tPos.trTime != before && !firstHit)
            firstHit = t;
        for (size_t i = 0; i < gHeard.size(); i++)
            if (Heard(i) == "weapon/brass.wav")
                clinks++, clinkTime = t;
    }
    EXPECT_GT(firstHit, 0);
    // From a height of 20 at 400 units a second the floor is reached after about 0.05 s. That hit
    // falls in the silent first fifth of a second, so the single clink has to come from a later
    // bounce.
    EXPECT_LT(firstHit - 1, 0.2f) << "the first bounce comes early";
    EXPECT_EQ(clinks, 1);
    EXPECT_GT(clinkTime - 1, 0.2f);
    EXPECT_EQ(o->mCurrent.tPos.trType, 1) << "it comes to rest";
    // resting: 16 units down over the last second, then gone
    const float z = o->mCurrent.tPos.trBase[2];
    // Half a second before the end, half of the 16 units are covered, so the piece is drawn 8
    // below its resting place. The height was read from trBase, which marks where it came to rest.
    Frame(o->mEndTime - 0.5f);
    EXPECT_NEAR(o->mLerpOrigin[2], z - 8, 0.01f);
    Frame(o->mEndTime + 0.01f);
    EXPECT_EQ(o->mCurrent.eCLOBType, CLOB_FREE);
}

TEST_F(ClientEffects, AShockRingGrowsAndShrinksOverItsSecond)
{
    CCObject* e = g.mfObjectNum(5);
    e->mCurrent.tPos.trBase[2] = 40;
    g.mfSupersonicExplosion(e);
    EXPECT_EQ(Local(CLOB_SHOCKRING).size(), 50u);
    CCObject* o = Local(CLOB_SHOCKRING)[0];
    struct Age { float a; float radius; int inner, outer; };
    for (const Age& s : { Age{ 0, 0, 128, 38 }, Age{ 0.5f, 234.375f, 64, 0 }, Age{ 1, 0, 0, 0 } })
    {
        // Sets the age by moving the start time back and leaves the clock alone, so one piece can
        // be drawn at several ages.
        o->mStartTime = g.mTime - s.a;
        mRender.mPolys.clear();
        o->mfDrawShockRing();
        ASSERT_EQ(mRender.mPolys.size(), 1u);
        const auto& v = mRender.mPolys[0];
        // Sixteen vertices are eight pairs of an inner and an outer one: even numbers carry the
        // inner alpha, odd ones the outer, and the radius is measured at vertex 1. The last outer
        // vertex repeats the first, which closes the ring.
        ASSERT_EQ(v.size(), 16u);
        const float dx = v[1].x - o->mLerpOrigin[0], dy = v[1].y - o->mLerpOrigin[1], dz = v[1].z - o->mLerpOrigin[2];
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), s.radius, 0.01f) << s.a;
        EXPECT_EQ((int)(v[0].mnColor >> 24), s.inner) << s.a;
        EXPECT_EQ((int)(v[1].mnColor >> 24), s.outer) << s.a;
        EXPECT_EQ(v[15].x, v[1].x);
        EXPECT_FLOAT_EQ(v[1].s, 0);
        EXPECT_FLOAT_EQ(v[1].t, 1);
    }
}

TEST_F(ClientEffects, AShockPieceEndsAtItsSixthBounceAndThePulserMarksTwoFramesOfThree)
{
    CTestLevel lvl;
    InRoom(lvl);
    struct Case { int bounces; int kind; size_t rings; };
    // The count is of bounces already made. From 4 the next is the fifth, and the piece lives on
    // and is drawn once; from 5 it is the sixth, which frees the piece before a ring is drawn.
    for (const Case& c : { Case{ 4, CLOB_SHOCKRING, 1 }, Case{ 5, CLOB_FREE, 0 } })
    {
        NewGame();
        CCObject* e = g.mfObjectNum(5);
        e->mCurrent.tPos.trBase[0] = -150;
        e->mCurrent.tPos.trBase[2] = 20;
        g.mfSupersonicExplosion(e);
        CCObject* down = nullptr;
        // Picks the piece flying straight down. At about 1250 units a second it falls the 20 units
        // to the floor in some 0.016 s, so it is bound to bounce within the step of 0.05 s below.
        for (CCObject* o : Local(CLOB_SHOCKRING))
            if (o->mCurrent.tPos.trDelta[2] < -1249)
                down = o;
        ASSERT_NE(down, nullptr);
        for (CCObject* o : Local(CLOB_SHOCKRING))
            if (o != down)
                o->mCurrent.eCLOBType = CLOB_FREE;
        down->mBounceCount = c.bounces;
        mRender.mPolys.clear();
        g.mPrevTime = g.mTime;
        g.mTime += 0.05f;
        down->mfUpdateShockPiece();
        EXPECT_EQ(down->mCurrent.eCLOBType, c.kind) << c.bounces;
        EXPECT_EQ(mRender.mPolys.size(), c.rings) << c.bounces;
        if (c.kind == CLOB_SHOCKRING)
            EXPECT_EQ(down->mBounceCount, c.bounces + 1);
    }
    // the pulser: a lasting mark in two frames of every three
    auto marks = [&]() {
        int n = 0;
        for (SMarkObj* m = g.mActiveMarks.next; m && m != &g.mActiveMarks; m = m->next)
            n++;
        return n;
    };
    const float muzzle[3] = { -150, 0, 60 }, floor[3] = { 0, 0, 1 }, up[3] = { 0, 0, 1 };
    std::vector<bool> marked;
    for (int frame = 3; frame < 9; frame++)
    {
        // Which frames leave a mark depends on the frame counter, set by hand since no frame is
        // run here. Numbers divisible by three leave none, so 3 and 6 are false in the list and 4,
        // 5, 7 and 8 are true.
        g.mFrameCount = frame;
        const int before = marks();
        g.mfPulserRibbon(muzzle, floor, up);
        marked.push_back(marks() > before);
    }
    EXPECT_EQ(marked, (std::vector<bool>{ false, true, true, false, true, true }));
    EXPECT_EQ(g.mfNumActiveSprites(), 6) << "a ribbon each time";
}

TEST_F(ClientEffects, SevenThunderStrikesScheduleSix)
{
    // With a strike fraction of 0.5 both values land midway in their ranges. The delay is 1 + 0.5
    // * 2 = 2, so thunder set off at time 1 is due at 3. The volume is 0.2 + 0.5 * 0.4 = 0.4,
    // which on a scale of 255 is 102.
    mRender.mLightning.mSndDelayMin = 1;
    mRender.mLightning.mSndDelayMax = 3;
    mRender.mLightning.mSndVolMin = 0.2f;
    mRender.mLightning.mSndVolMax = 0.6f;
    mRender.mLightning.mStrikeFrac = 0.5f;
    for (int i = 0; i < 7; i++)
    {
        // Bit 0x4 announces a strike. The call must consume it and raise 0x8 for the flash, so one
        // strike can't be handled twice.
        gScene.mnFlags |= 0x4;
        g.mfLightning();
        EXPECT_EQ(gScene.mnFlags & 0xC, 0x8) << i;
    }
    int scheduled = 0;
    for (auto& t : g.mThunder)
        if (t.mDue != 0)
        {
            scheduled++;
            EXPECT_FLOAT_EQ(t.mDue, 1 + 2);
            EXPECT_EQ(t.mnVolume, 102);
        }
    EXPECT_EQ(scheduled, 6);
    // Exactly at the due time the six sounds play together, and with no new strike announced the
    // same call puts out the flash.
    g.mTime = 3;
    g.mfLightning();
    EXPECT_EQ(gScene.mnFlags & 0x8, 0) << "the flash is out";
    EXPECT_EQ(gHeard.size(), 6u);
    EXPECT_EQ(Heard(0).rfind("Ambient/dsThund", 0), 0u);
    EXPECT_EQ(gHeard[0].flags, 32);
    EXPECT_EQ(gHeard[0].volume, 102);
    // The scene's flags are global, so they are cleared to keep a leftover strike out of other
    // tests.
    gScene.mnFlags = 0;
}

} // namespace
