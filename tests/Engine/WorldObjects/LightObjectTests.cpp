// Lights and their styles, ambient speakers, the gravity trigger and the
// look-at trigger.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include "ObjectFixture.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/LightObjects.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"

namespace {

using LightObjects = ObjectTest;

// Builds small sets of map objects from key and value lists, spawns them with the fixture, then
// drives them by direct calls to mfUse, mfTouch and mfThink and reads the result back from their
// fields. Lights are judged by the text G_LightStyle returns, speakers by the loop sound and
// volume byte in their entity state, and triggers by what they do to the object that touches them.
// The look-at tests also need a client socket, whose reliable buffer is read back as text. The
// last test stands apart from the fixture and prints class trees to check parent links.
CS_Target_Speaker_Object* Speaker(CSObject* o) { return static_cast<CS_Target_Speaker_Object*>(o); }

// Bit 1 of spawnflags means "off" and moves in step with the style text: the light starts with the
// bit set and "|0|", the first use clears the bit and gives "|1|", and the second restores both.
// Two uses are needed to show that the flip works in either direction.
TEST_F(LightObjects, SwitchableLightFlipsItsStyleAtEveryUse)
{
    CSObject* l = mfMake("light", { { "style", "40" }, { "spawnflags", "1" }, { "targetname", "l" } });
    mfSpawnAll();
    EXPECT_STREQ(G_LightStyle(40), "|0|");
    l->mfUse(nullptr, nullptr);
    EXPECT_STREQ(G_LightStyle(40), "|1|");
    EXPECT_EQ(l->spawnflags & 1, 0);
    l->mfUse(nullptr, nullptr);
    EXPECT_STREQ(G_LightStyle(40), "|0|");
    EXPECT_EQ(l->spawnflags & 1, 1);
}

// A low style number such as 5 never gets a style text, so using that light changes nothing, yet
// the light stays because it has a targetname. The object called "nobody" exists but is of another
// class, so finding a matching name is not enough to keep the light that refers to it.
TEST_F(LightObjects, LightsWithoutASwitchableStyle)
{
    CSObject* low = mfMake("light", { { "style", "5" }, { "targetname", "l5" } });
    CSObject* none = mfMake("light", {});
    CSObject* named = mfMake("light", { { "lightstylename", "nobody" } });
    CSObject* lsm = mfMake("lsm_stand_in", { { "targetname", "nobody" } });
    (void)lsm;
    mfSpawnAll();
    EXPECT_EQ(G_LightStyle(5), nullptr);
    low->mfUse(nullptr, nullptr);
    EXPECT_EQ(G_LightStyle(5), nullptr);
    EXPECT_FALSE(low->freed);
    EXPECT_TRUE(none->freed);    // gone after its first move
    EXPECT_TRUE(named->freed);   // names no light-style object
}

TEST_F(LightObjects, PlainLightObjectsSpawnThroughTheTable)
{
    // Here the fields are set by hand instead of through map keys, and mfSpawn finds the light by
    // its classname. Styles 33 and 34 get light_use and a text, "|1|" or "|0|" by bit 1 of the
    // flags. Style 6 is kept for its targetname but has no use function, and a light with neither
    // style nor name is freed.
    struct SCase
    {
        int  style, flags;
        const char* targetname;
        bool freed, usable;
        const char* text;
    } cases[] = {
        { 33, 0, nullptr, false, true, "|1|" },
        { 34, 1, nullptr, false, true, "|0|" },
        { 6, 0, "t", false, false, nullptr },
        { 0, 0, nullptr, true, false, nullptr },
    };
    for (const SCase& c : cases) {
        CSObject* o = G_SpawnObject();
        o->classname = "light";
        o->s.lightstyle = (unsigned char)c.style;
        o->spawnflags = c.flags;
        o->targetname = c.targetname;
        // Only the spawn itself runs in server state 1; the state is back at 2 before the results
        // are checked.
        gServer.mnState = 1;
        o->mfSpawn();
        gServer.mnState = 2;
        EXPECT_EQ((bool)o->freed, c.freed) << c.style;
        EXPECT_EQ(o->use == light_use, c.usable) << c.style;
        if (c.text)
            EXPECT_STREQ(G_LightStyle(c.style), c.text);
    }
}

TEST_F(LightObjects, SpeakerVolumesOnTheByteScale)
{
    SetVariable("sv_ambient_volume", "0.5");
    struct SCase
    {
        const char* volume;
        float       scaled;
        int         loopByte;
    } cases[] = {
        { "128", 127.5f, 63 }, { "0.5", 127.5f, 63 }, { "-3", 255, 127 }, { "0", 255, 127 },
        { "256", 255, 127 },   { "1e30", 255, 127 },  { "1", 255, 127 },
    };
    for (const SCase& c : cases) {
        CSObject* o = mfMake("target_speaker", { { "noise", "amb/loop.wav" }, { "volume", c.volume }, { "spawnflags", "1" } });
        mfSpawnAll();
        EXPECT_FLOAT_EQ(Speaker(o)->volume, c.scaled) << c.volume;
        // A speaker sends its volume in the state field that a light uses for its style number.
        EXPECT_EQ(o->s.lightstyle, c.loopByte) << c.volume;
        EXPECT_EQ(o->s.loopSound, gServer.mfSoundIndex("amb/loop.wav")) << c.volume;
        EXPECT_NE(o->s.loopSound, 0);
        EXPECT_EQ(o->svflags, 0x40);
        EXPECT_EQ(o->nextthink, 0);   // looping speakers never think
    }
    // A huge ambient scale still gives a byte.
    SetVariable("sv_ambient_volume", "1e9");
    // With no volume key the speaker is at full volume, so only the cap keeps the scaled product
    // within a byte.
    CSObject* o = mfMake("target_speaker", { { "noise", "amb/loop.wav" }, { "spawnflags", "1" } });
    mfSpawnAll();
    EXPECT_EQ(o->s.lightstyle, 255);
    SetVariable("sv_ambient_volume", "0.5");
}

// The noise keys are read from noise0 upward and the first missing number ends the list. With
// noise2 absent the count is 2 and "d.wav" is not even precached; with noise0 absent the list is
// empty and the speaker never gets a think time. For looping speakers, flag 1 starts with the
// sound on and flag 2 with it off, and a use switches either one over, clearing the volume byte
// along with the sound.
TEST_F(LightObjects, SpeakerNoiseListsAndTheLoopSwitch)
{
    CSObject* gap = mfMake("target_speaker", { { "noise0", "a.wav" }, { "noise1", "b.wav" }, { "noise3", "d.wav" } });
    CSObject* silent = mfMake("target_speaker", { { "noise1", "b.wav" } });
    CSObject* loop = mfMake("target_speaker", { { "sound", "l.wav" }, { "spawnflags", "1" } });
    CSObject* off = mfMake("target_speaker", { { "sound", "l.wav" }, { "spawnflags", "2" } });
    mfSpawnAll();
    EXPECT_EQ(Speaker(gap)->noiseCount, 2);
    for (int i = 0; i < gServer.mnSounds; i++)
        EXPECT_STRNE(gServer.mapSoundNames[i], "d.wav");   // never precached
    EXPECT_EQ(Speaker(silent)->noiseCount, 0);
    EXPECT_EQ(silent->nextthink, 0);
    EXPECT_NE(loop->s.loopSound, 0);
    loop->mfUse(nullptr, nullptr);
    EXPECT_EQ(loop->s.loopSound, 0);
    EXPECT_EQ(loop->s.lightstyle, 0);
    EXPECT_EQ(off->s.loopSound, 0);
    off->mfUse(nullptr, nullptr);
    EXPECT_NE(off->s.loopSound, 0);
}

TEST_F(LightObjects, PeriodicSpeakerTimesAndNoiseWeights)
{
    SetVariable("sv_ambient_volume", "0.5");
    CSObject* o = mfMake("target_speaker", { { "noise0", "a.wav" }, { "noise1", "b.wav" }, { "volume", "128" } });
    mfSpawnAll();
    auto* s = Speaker(o);
    // No wait key was given, so 10 seconds is the default. The first think falls anywhere within
    // one such period.
    EXPECT_EQ(o->wait, 10);
    EXPECT_GE(o->nextthink, gPrGlobals.time);
    EXPECT_LE(o->nextthink, gPrGlobals.time + 10);
    // Last picked 0: weights 0.25 and 1, so the second comes four times in five.
    int second = 0;
    const int draws = 20000;
    // lastNoise is put back to 0 before each draw so that all draws share the same weights: 1 /
    // (0.25 + 1) = 0.8 for "b.wav". With 20000 draws the standard deviation is about 0.003, so a
    // tolerance of 0.015 leaves room for chance but not for equal weights.
    for (int i = 0; i < draws; i++) {
        s->lastNoise = 0;
        second += !strcmp(s->mfPickNoise(), "b.wav");
    }
    EXPECT_NEAR((double)second / draws, 0.8, 0.015);
    // The think plays one noise as a temporary sound object and re-arms.
    int before = gServer.num_objects;
    o->mfThink();
    EXPECT_EQ(o->nextthink, gPrGlobals.time + 10);
    bool played = false;
    // The object count was taken before the think, so the search covers just the slots added by
    // it. The byte 63 comes from 128 / 256 x 0.5 x 255 = 63.75, cut down.
    for (int i = before; i < gServer.num_objects; i++)
        if (CSObject* t = gServer.mpObjects[i])
            played |= t->s.lightstyle == 63 && t->s.eventParm != 0;   // volume 0.25 as a byte
    EXPECT_TRUE(played);

    // A speaker loaded from a save keeps only the base fields: it thinks on, quietly.
    CS_Target_Speaker_Object loaded;
    // A speaker built directly has no noise list. The pick must then answer null, and the think
    // must cope with that and still set the next time, or the speaker would stop for good.
    loaded.lastNoise = 0;
    EXPECT_EQ(loaded.mfPickNoise(), nullptr);
    loaded.wait = 10;
    loaded.mfThink();
    EXPECT_EQ(loaded.nextthink, gPrGlobals.time + 10);
}

// The lift for one touch is the trigger's gravity times the frame time, 400 x 0.05 = 20 units a
// second upward. Move types 6, 10, 4 and 15 receive it together with the flag 0x2000000; for the
// others both velocity and flag stay as they were.
TEST_F(LightObjects, GravityTriggerLiftsTossedObjectsWhileOn)
{
    gHostState.mdFrameTime = 0.05;
    SetVariable("sv_gravity", "800");
    CSObject* g = mfMake("trigger_gravity", { { "targetname", "g" } });
    mfSpawnAll();
    auto* gt = static_cast<CS_Trigger_Gravity_Object*>(g);
    EXPECT_EQ(gt->gravity, 400);
    EXPECT_EQ(g->solid, 1);
    EXPECT_TRUE(g->svflags & 1);
    struct SCase
    {
        int   movetype;
        float gain;
    } cases[] = { { 6, 20 }, { 10, 20 }, { 4, 20 }, { 15, 20 }, { 0, 0 }, { 7, 0 }, { 9, 0 }, { 14, 0 } };
    for (const SCase& c : cases) {
        CSObject* o = gServer.mfSpawnObject(0, 0, 0);
        o->movetype = (unsigned char)c.movetype;
        g->mfTouch(o, nullptr, nullptr);
        EXPECT_FLOAT_EQ(o->velocity[2], c.gain) << c.movetype;
        EXPECT_EQ((o->flags & 0x2000000) != 0, c.gain != 0) << c.movetype;
        G_FreeObject(o);
    }
    g->mfUse(nullptr, nullptr);
    EXPECT_EQ(gt->run, 0);
    EXPECT_EQ(g->solid, 0);
    CSObject* o = gServer.mfSpawnObject(0, 0, 0);
    o->movetype = 6;
    // The touch is called directly, so it is the cleared run field, not the missing solidity, that
    // has to stop the lift here.
    g->mfTouch(o, nullptr, nullptr);
    EXPECT_EQ(o->velocity[2], 0);

    // Switched off, it stays off through a save.
    std::string text = mfSaveText(g);
    EXPECT_NE(text.find("\"run\" \"0\""), std::string::npos);
    // A new trigger starts with run at 1, so the zero has to be written to the save explicitly. If
    // it were left out as an empty value, loading would switch the trigger on again.
    CS_Trigger_Gravity_Object back;
    EXPECT_EQ(back.run, 1);
    EXPECT_EQ(back.mfParseSaveField("run", "0"), 0);
    EXPECT_EQ(back.run, 0);
    EXPECT_EQ(back.mfParseSaveField("name", "n"), 0);   // the trigger's own key
}

// Gives client 0 a socket with a working reliable buffer, so that messages sent to the player can
// be read back. The buffer's data pointer must aim at the array inside the same socket, and the
// client's pointer is cleared before the base teardown because the socket belongs to this fixture.
class LookAt : public ObjectTest
{
protected:
    std::unique_ptr<SSocket> mSock = std::make_unique<SSocket>();
    CSObject* mPlayer = nullptr;

    void SetUp() override
    {
        ObjectTest::SetUp();
        mSock->mReliable = {};
        mSock->mReliable.mpData = mSock->mabReliable;
        mSock->mReliable.mnMaxSize = sizeof mSock->mabReliable;
        mClients[0].mpSocket = mSock.get();
        mPlayer = mfSpawnPlayer(0);
    }
    void TearDown() override
    {
        mClients[0].mpSocket = nullptr;
        ObjectTest::TearDown();
    }
    // The centre prints the client got.
    std::vector<std::string> CentrePrints()
    {
        std::vector<std::string> out;
        SSizeBuf* r = &mSock->mReliable;
        gNet.mfMSG_BeginReading(r);
        // Each print is a byte 20 followed by a string. Reading stops at the first other byte, and
        // the buffer is then cleared, so a call returns only what arrived since the previous one.
        while (gNet.mfMSG_ReadByte(r) == 20)
            out.push_back(gNet.mfMSG_ReadString(r));
        MSG_Clear(r);
        return out;
    }
};

TEST_F(LookAt, MessageWhenLookingAtItFromTheFront)
{
    // The trigger is at the origin and the player at x 100, so a view yaw of 180 looks straight at
    // it and 135 is 45 degrees off. A trigger yaw of 180 faces -x, away from the player; 0.5 faces
    // almost along +x, toward the player, with angles that are not all zero.
    struct SCase
    {
        const char* what;
        float       px, py, viewYaw;
        const char* triggerAngles;
        bool        speaks;
    } cases[] = {
        { "looking at it", 100, 0, 180, "0 0 0", true },
        { "turned 45 degrees away", 100, 0, 135, "0 0 0", false },
        { "behind a turned trigger", 100, 0, 180, "0 180 0", false },
        { "in front, trigger facing the player", 100, 0, 180, "0 0.5 0", true },
    };
    for (const SCase& c : cases) {
        // The percent signs check that the message reaches the client as plain text and is not
        // taken as a format string.
        CSObject* v = mfMake("viewvoice", { { "message", "100% %s %n" }, { "voice", "v/hello.wav" }, { "wait", "2" },
                                            { "angles", c.triggerAngles } });
        mfSpawnAll();
        mPlayer->origin[0] = c.px;
        mPlayer->origin[1] = c.py;
        mPlayer->origin[2] = -55;   // eye-level offset of the trigger's test
        mPlayer->ps->viewangles[1] = c.viewYaw;
        v->touch_debounce_time = 0;
        v->mfTouch(mPlayer, nullptr, nullptr);
        std::vector<std::string> prints = CentrePrints();
        EXPECT_EQ(prints.size(), c.speaks ? 1u : 0u) << c.what;
        if (c.speaks && !prints.empty()) {
            EXPECT_EQ(prints[0], "100% %s %n") << c.what;
            EXPECT_NEAR(v->touch_debounce_time, gPrGlobals.time + 2, 1e-4);
            // Within the debounce time nothing more.
            v->mfTouch(mPlayer, nullptr, nullptr);
            EXPECT_TRUE(CentrePrints().empty()) << c.what;
        }
        G_FreeObject(v);
    }
}

// A touch by an object that is not a player must not use up the trigger, so that comes first. The
// player's touch then frees it although there is no message to print, since without a wait it
// works a single time.
TEST_F(LookAt, WithoutAWaitItSpeaksOnceAndOnlyToPlayers)
{
    CSObject* v = mfMake("viewvoice", {});
    mfSpawnAll();
    EXPECT_EQ(v->maxs[0], 64);
    EXPECT_EQ(v->solid, 1);
    CSObject* thing = gServer.mfSpawnObject(0, 0, 0);
    thing->origin[0] = 100;
    v->mfTouch(thing, nullptr, nullptr);
    EXPECT_FALSE(v->freed);
    mPlayer->origin[0] = 100;
    mPlayer->origin[2] = -55;
    mPlayer->ps->viewangles[1] = 180;
    v->mfTouch(mPlayer, nullptr, nullptr);
    EXPECT_TRUE(v->freed);
    EXPECT_TRUE(CentrePrints().empty());   // no message set
}

} // namespace

// Type records without factories still stand in the class tree, under their
// parents, whatever order the records were built in.
TEST(LightTypeRecords, StandInTheClassTreeUnderTheirParents)
{
    // The newline at the end of each child name makes the match run to the end of the line, so a
    // longer class name with the same beginning does not count.
    struct { CClassInfo* parent; const char* child; } cases[] = {
        { &CSObject::msClassInfo, "_CS_LightStyle_Object\n" },
        { &gDebrisClassInfo, "_CS_ShockWave_Object\n" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.child);
        char* text = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&text, &len);
        ASSERT_NE(f, nullptr);
        c.parent->mfPrintTree(f, "");
        // The stream must be closed before text and len are read, as only a flush or close brings
        // them up to date. The memory belongs to the caller and is freed once copied.
        fclose(f);
        std::string tree(text, len);
        free(text);
        EXPECT_NE(tree.find(c.child), std::string::npos) << tree.substr(0, 400);
    }
    EXPECT_EQ(CS_ShockWave_Object::msClassInfo.mpParent, &gDebrisClassInfo);
}
