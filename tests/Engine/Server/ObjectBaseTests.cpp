// The object base: the move with its think split, events, temporary events,
// the box, freeing and world events.
#include <cmath>
#include <vector>
#include "ServerFixture.h"
#include <cstring>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Server/PrGlobals.h"

namespace {

// What the globals hold while a think runs. They have to be copied at that moment, because the
// move puts the old values back before a test can look.
struct SThinkSeen
{
    float  time;
    double frame;
};
std::vector<SThinkSeen> gThinks;

// Re-arms itself on the first call only, so a frame that reaches 2.0 sees one more think and not
// an endless chain. The first call is recognised by the size of the list, so each test that uses
// this clears gThinks first.
void RecordThink(CSObject* self)
{
    gThinks.push_back({gPrGlobals.time, gHostState.mdFrameTime});
    if (gThinks.size() == 1)
        self->nextthink = 2.0f;   // again at the end of the frame
}

class ObjectBase : public ServerTest {};

TEST_F(ObjectBase, AThinkInsideTheFrameSplitsTheMoveAndTheTimesComeBack)
{
    gThinks.clear();
    // The frame runs from 1.9 to 2.0. The think at 1.95 cuts it into two passes of 0.05, and the
    // re-armed think at 2.0 falls in the second pass.
    gPrGlobals.time = 2.0f;
    gPrGlobals.frametime = 0.1f;
    gHostState.mdFrameTime = 0.1;
    gPrGlobals.relinkCount = 1;   // every pass relinks: linkcount counts the passes
    CSObject* o = mfSpawn();
    o->solid = 2;
    o->think = RecordThink;
    o->nextthink = 1.95f;
    o->mfMove();
    ASSERT_EQ(gThinks.size(), 2u);
    EXPECT_FLOAT_EQ(gThinks[0].time, 1.95f);
    EXPECT_NEAR(gThinks[0].frame, 0.05, 1e-6);
    EXPECT_FLOAT_EQ(gThinks[1].time, 2.0f);
    EXPECT_NEAR(gThinks[1].frame, 0.05, 1e-6);
    // One relink for each pass, so 2 shows that the move was run in two parts and not just that
    // the think was called twice.
    EXPECT_EQ(o->linkcount, 2);
    // These comparisons are exact on purpose: the times must be saved and put back, since
    // rebuilding them from the two parts could leave a rounding error.
    EXPECT_EQ(gPrGlobals.time, 2.0f);
    EXPECT_EQ(gHostState.mdFrameTime, 0.1);
    EXPECT_EQ(gPrGlobals.frametime, 0.1f);
    EXPECT_EQ(gPrGlobals.self, o);

    // A think due before the frame began takes the whole frame at once.
    gThinks.clear();
    o->linkcount = 0;
    o->nextthink = 1.5f;
    o->mfMove();
    // Only the first think is checked here. RecordThink arms itself again for 2.0, and whether
    // that one still runs in this frame is left open.
    ASSERT_GE(gThinks.size(), 1u);
    EXPECT_FLOAT_EQ(gThinks[0].time, 2.0f);
    EXPECT_NEAR(gThinks[0].frame, 0.1, 1e-6);
}

TEST_F(ObjectBase, AnObjectMarkedFreedNeverThinksAndLeavesItsSlot)
{
    gThinks.clear();
    CSObject* o = mfSpawn();
    // The number is taken first because the move frees the object, after which it may not be read.
    int num = o->s.Id;
    o->think = RecordThink;
    o->nextthink = 0.5f;
    o->freed = 1;
    o->mfMove();
    EXPECT_TRUE(gThinks.empty());
    EXPECT_EQ(gServer.mpObjects[num], nullptr);
}

TEST_F(ObjectBase, IntermissionHoldsObjectsWithoutAPlayer)
{
    gServer.mIntermissionQueued = 1;
    CSObject* o = mfSpawn();
    o->movetype = 99;        // never reaches the physics
    o->mfMove();
    CSObject* p = mfSpawnPlayer(0);
    p->movetype = 3;
    p->mfMove();
    // The change from 3 to 5 shows that the move still ran for the player, with the same
    // intermission flag set that held the plain object.
    EXPECT_EQ(p->movetype, 5);
}

TEST_F(ObjectBase, BadMovetypeIsFatal)
{
    CSObject* o = mfSpawn();
    // The intermission test gives a player this same value and its move goes through; on an object
    // without a player it is fatal.
    o->movetype = 3;
    EXPECT_EQ(FatalText([&] { o->mfMove(); }), "CSObject::mfMove: bad movetype 3");
}

TEST_F(ObjectBase, EventsCountTwiceTheSameEventAndRefuseLowNumbers)
{
    gPrGlobals.time = 7.75f;
    CSObject* p = mfSpawnPlayer(0);
    // The event number sits in the low eight bits and a counter in the two bits above, so a repeat
    // of the same event still changes the value. Here the counter goes 1, 2, then 3 and 0 in the
    // loop; it runs on when the number changes from 40 to 41.
    p->mfAddEvent(40, 3);
    EXPECT_EQ(p->ps->externalEvent, 0x100 | 40);
    p->mfAddEvent(40, 4);
    EXPECT_EQ(p->ps->externalEvent, 0x200 | 40);
    EXPECT_EQ(p->ps->externalEventParm, 4);
    EXPECT_EQ(p->eventTime, 7.75f);
    for (int i = 0; i < 2; i++)
        p->mfAddEvent(41, 0);
    EXPECT_EQ(p->ps->externalEvent, 0x000 | 41);   // the counter wraps in two bits

    CSObject* o = mfSpawn();
    // Without a player the event is kept in the object's own state, with the same counter bits.
    o->mfAddEvent(50, 9);
    EXPECT_EQ(o->s.eEvent, 0x100 | 50);
    EXPECT_EQ(o->s.eventParm, 9);

    // A refused event must leave both the old number and its counter alone, and say so in the log.
    o->mfAddEvent(32, 1);
    EXPECT_EQ(o->s.eEvent, 0x100 | 50);
    char expect[96];
    snprintf(expect, sizeof expect, "CSObject::mfAddEvent: invalid event 32 added for object %i\n", o->s.Id);
    EXPECT_TRUE(mSys.mfSaid(3, expect));

    // During a client frame an event is dropped without touching the state, and no temporary
    // object is made. The flag is global, so it is set back below.
    gbClientFrame = 1;
    o->mfAddEvent(60, 1);
    EXPECT_EQ(o->s.eEvent, 0x100 | 50);
    EXPECT_EQ(G_TempEvent(5, gZeroVector, 0), nullptr);
    gbClientFrame = 0;
}

TEST_F(ObjectBase, PlayerEventsGoToThePredictableRing)
{
    CSObject* p = mfSpawnPlayer(1);
    // The event time comes from the server's clock here, whereas mfAddEvent takes it from
    // gPrGlobals.time.
    gServer.mTime = 4.5f;
    p->mfAddPlayerEvent(45, 2);
    p->mfAddPlayerEvent(46, 3);
    EXPECT_EQ(p->ps->events[0], 45);
    EXPECT_EQ(p->ps->events[1], 46);
    EXPECT_EQ(p->ps->eventParms[1], 3);
    EXPECT_EQ(p->eventTime, 4.5f);
    CSObject* o = mfSpawn();
    o->mfAddPlayerEvent(45, 2);   // no client: nothing
    EXPECT_EQ(o->eventTime, 0);
}

TEST_F(ObjectBase, TemporaryEventsSitOnWholeUnits)
{
    // Halves round away from zero: 0.5 gives 1 and -0.5 gives -1, where plain truncation would
    // give 0 for both. 2.49 goes down to 2.
    float at[3] = {0.5f, -0.5f, 2.49f};
    CSObject* t = G_TempEvent(70, at, 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->origin[0], 1);
    EXPECT_EQ(t->origin[1], -1);
    EXPECT_EQ(t->origin[2], 2);
    // The position in the networked state has to be the rounded one too, not just the origin.
    EXPECT_EQ(t->s.tPos.trBase[1], -1);
    EXPECT_STREQ(t->classname, "tempEvent");
    EXPECT_EQ(t->s.eCLOBType, 70);
    EXPECT_EQ(t->s.eventParm, 7);
    EXPECT_EQ(t->freeAfterEvent, 1);
    EXPECT_EQ(t->ObjectType, 0);

    CSObject* o = mfSpawn();
    o->mfPositionedSound(0, "misc/x.wav", at, 0.5f);
    // The sound is an object of its own. It is found by number, which relies on new objects taking
    // consecutive slots: the first sound gets the next one and the global sound the one after.
    CSObject* snd = gServer.mpObjects[o->s.Id + 1];
    ASSERT_NE(snd, nullptr);
    EXPECT_EQ(snd->s.eCLOBType, 62);
    // The last argument, 0.5, arrives as an integer of about half a byte's range.
    EXPECT_EQ(snd->s.lightstyle, 127);
    EXPECT_EQ(snd->s.eventParm, gServer.mfSoundIndex("misc/x.wav"));
    G_GlobalSound(0, "misc/y.wav", 1.0f);
    CSObject* g = gServer.mpObjects[o->s.Id + 2];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->s.eCLOBType, 63);
    EXPECT_EQ(g->svflags, SVF_BROADCAST);
}

TEST_F(ObjectBase, BoxSetsRadiusAndABackwardsBoxIsFatal)
{
    CSObject* o = mfSpawn();
    float mn[3] = {-16, -8, -24}, mx[3] = {16, 32, 8};
    o->mfSetMinMax(mn, mx);
    // For each axis the side farther from the origin counts: 16, 32 and 24, which gives
    // sqrt(1856), about 43.1. Using only mins or only maxs would come out too small.
    EXPECT_FLOAT_EQ(o->radius, sqrtf(16 * 16 + 32 * 32 + 24 * 24));
    EXPECT_EQ(o->maxs[1], 32);
    // Only the y axis is backwards, 5 against 4, so a single bad axis has to be enough.
    float bad[3] = {0, 5, 0}, low[3] = {0, 4, 0};
    // The statement runs in a child process. The capture system is made there so that the fatal
    // error ends that process, as the death test needs, and the parent's system stays as it is.
    EXPECT_DEATH(
        {
            CCaptureSystem sys;
            sys.mbFatalExits = true;
            o->mfSetMinMax(bad, low);
        },
        "CSObject::mfSetMinMax: backwards mins/maxs");
}

TEST_F(ObjectBase, SetModelOfNothingChangesNothing)
{
    CSObject* o = mfSpawn();
    EXPECT_EQ(o->mfSetModel(""), 0);
    EXPECT_EQ(o->mfSetModel(nullptr), 0);
    o->mins[0] = -3;
    EXPECT_EQ(o->mfSetModel("no/such.nmd"), 0);
    // None of the three failed calls may leave a model name behind.
    EXPECT_EQ(o->modelinfo.ModelName, nullptr);
}

// A renderer with three models: 1 a box, 2 a damaged box, 3 no entry.
int FakeModelIndex(const char* name)
{
    return !strcmp(name, "*1") ? 1 : !strcmp(name, "*2") ? 2 : !strcmp(name, "*3") ? 3 : 0;
}
// Index 1 gives a box from -8 to 24 and index 2 one from 4 to 2, backwards on every axis. For
// index 3 the outputs are left unwritten, so the caller can't use them after a false.
bool FakeBounds(int index, float* mn, float* mx)
{
    if (index == 3)
        return false;
    for (int i = 0; i < 3; i++) {
        mn[i] = index == 1 ? -8.0f : 4.0f;
        mx[i] = index == 1 ? 24.0f : 2.0f;
    }
    return true;
}

TEST_F(ObjectBase, SetModelTakesTheModelsBoxAndRefusesABackwardsOne)
{
    gfnModelIndexForName = FakeModelIndex;
    gpfnModelBounds = FakeBounds;
    CSObject* o = mfSpawn();
    EXPECT_EQ(o->mfSetModel("*1"), 1);
    EXPECT_EQ(o->s.ModIndex, 1);
    EXPECT_STREQ(o->modelinfo.ModelName, "*1");
    EXPECT_EQ(o->mins[2], -8);
    EXPECT_EQ(o->maxs[0], 24);

    // A backwards box in a model is not fatal, unlike one passed to mfSetMinMax: the model is
    // still set and the call returns 1, but the box becomes zero and a message is logged.
    EXPECT_EQ(o->mfSetModel("*2"), 1);
    EXPECT_EQ(o->mins[0], 0);
    EXPECT_EQ(o->maxs[0], 0);
    EXPECT_TRUE(mSys.mfSaid(3, "CSObject::mfSetModel: backwards mins/maxs in model *2\n"));

    // Brings back a real box first. The damaged model left zeros, so without this step the zero
    // check below would prove nothing.
    o->mfSetModel("*1");
    EXPECT_EQ(o->mfSetModel("*3"), 0);   // no model in the table: a zero box
    EXPECT_EQ(o->maxs[0], 0);
    EXPECT_EQ(o->s.ModIndex, 3);
    // The hooks are global pointers and would otherwise stay set after this test.
    gfnModelIndexForName = nullptr;
    gpfnModelBounds = nullptr;
}

TEST_F(ObjectBase, FreeingKeepsClientNumbersAndEmptiesTheRings)
{
    CSObject* carrier = mfSpawn();
    CSObject* a = mfSpawn();
    CSObject* b = mfSpawn();
    carrier->bCarrier = 1;
    // Both objects hang in the carrier's ring in the order a, b, so once a is freed the ring must
    // start with b.
    a->carrierLink.mfLinkBack(&carrier->cargo);
    b->carrierLink.mfLinkBack(&carrier->cargo);
    a->carrier = b->carrier = carrier;
    EXPECT_EQ(a->mfFindCarrier(), carrier);
    EXPECT_EQ(mfSpawn()->mfFindCarrier(), nullptr);
    EXPECT_TRUE(gServer.mfIsObjectHashed(a));

    // Bucket, link address and number are taken before the free. Afterwards aLink is only compared
    // as an address, never followed.
    SListLink* bucket = &gServer.mHash[a->mfHashKey()];
    SListLink* aLink = &a->hashLink;
    int aNum = a->s.Id;
    G_FreeObject(a);
    for (SListLink* l = bucket->mpNext; l != bucket; l = l->mpNext)
        EXPECT_NE(l, aLink);
    EXPECT_EQ(gServer.mpObjects[aNum], nullptr);
    EXPECT_EQ(carrier->cargo.mpNext, &b->carrierLink);
    G_FreeObject(carrier);
    // Freeing the carrier must also unlink what it still carries, or b would be left pointing into
    // a freed object.
    EXPECT_TRUE(b->carrierLink.mfIsEmpty());
    EXPECT_EQ(b->mfFindCarrier(), nullptr);

    // An ordinary number goes back to the free list, a client's never does.
    auto inFreeList = [](int num) {
        // Only the entries from mnFreeTop up to mnFreeCount are in the list at the moment.
        for (int i = gServer.mnFreeTop; i < gServer.mnFreeCount; i++)
            if (gServer.mFreeList[i] == num)
                return true;
        return false;
    };
    EXPECT_TRUE(inFreeList(aNum));
    EXPECT_EQ(gServer.mFreeTimes[aNum], gPrGlobals.time);
    // While entity text is only looked at, the slot is free for reuse at once.
    gbHandleUnknownMapKeys = 0;
    CSObject* looked = mfSpawn();
    int lookedNum = looked->s.Id;
    G_FreeObject(looked);
    gbHandleUnknownMapKeys = 1;
    // The free time is set back by 2.1, so an object freed at 10 would be marked as freed at 7.9.
    EXPECT_FLOAT_EQ(gServer.mFreeTimes[lookedNum], gPrGlobals.time - 2.1f);
    CSObject* p = mfSpawnPlayer(1);
    G_FreeObject(p);
    // Client 1 owns object number 2; numbers up to mnMaxClients belong to clients, and the loop
    // below checks that none of them is in the list.
    EXPECT_FALSE(inFreeList(2));
    EXPECT_EQ(mClients[1].mpPlayer, nullptr);
    EXPECT_EQ(mClients[1].mpCurPlayer, nullptr);
    for (int i = gServer.mnFreeTop; i < gServer.mnFreeCount; i++)
        EXPECT_GT(gServer.mFreeList[i], gServer.mnMaxClients);
}

TEST_F(ObjectBase, LivenessTestByNumberAndId)
{
    CSObject* o = mfSpawn();
    int num = o->s.Id, id = o->global_id;
    EXPECT_TRUE(G_ObjectAlive(num, id));
    EXPECT_FALSE(G_ObjectAlive(num, id + 1));
    G_FreeObject(o);
    EXPECT_FALSE(G_ObjectAlive(num, id));
    CSObject* again = mfSpawn();   // the slot may come back with another id
    // Holds whether or not the slot is reused: with the same number the old id must fail, and
    // otherwise -1 is passed, which is refused anyway.
    EXPECT_FALSE(G_ObjectAlive(again->s.Id == num ? num : -1, id));
    EXPECT_FALSE(G_ObjectAlive(-1, 0));
    // The first number past the end of the table, as -1 is the last one before it; both must be
    // refused without reading the table.
    EXPECT_FALSE(G_ObjectAlive(MAX_OBJECTS, 0));
}

TEST_F(ObjectBase, WorldEventsCarryTheActorAndTheBoxCentre)
{
    CWorld_Event_Heap heap;
    // Room for two events, so the third request below finds the heap full and gets null.
    heap.mfInit(2);
    CSObject* shooter = mfSpawn();
    shooter->ObjectType = 41;
    CSObject* o = mfSpawn();
    o->ObjectType = 12;
    o->owner = shooter;
    o->origin[0] = 100;
    o->mins[2] = -10;
    o->maxs[2] = 30;
    gPrGlobals.time = 3.5f;
    CWorld_Event* e = o->mfAddWorldEvent(&heap, 2, 6, 0.15f, 1.0f, 3, 4, 1024, 256);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->event_free, 0);
    EXPECT_EQ(e->actor, o);
    EXPECT_EQ(e->actor_num, o->s.Id);
    EXPECT_EQ(e->actor_type, 12);
    EXPECT_EQ(e->actor_owner, shooter);
    EXPECT_EQ(e->actor_owner_num, shooter->s.Id);
    EXPECT_EQ(e->actor_owner_type, 41);
    EXPECT_EQ(e->event_type, 2);
    EXPECT_EQ(e->event_sub_type, 6);
    EXPECT_FLOAT_EQ(e->Life_time, 0.15f);
    EXPECT_EQ(e->channel, 3);
    EXPECT_EQ(e->law_type, 4);
    EXPECT_EQ(e->max_radius, 1024);
    EXPECT_EQ(e->min_radius, 256);
    EXPECT_EQ(e->power, 0);
    EXPECT_EQ(e->Event_time, 3.5f);
    EXPECT_EQ(e->position[0], 100);
    // The middle of the box and not the origin: (-10 + 30) / 2 = 10 in z, while x has no box and
    // stays at 100.
    EXPECT_EQ(e->position[2], 10);
    EXPECT_EQ(heap.mfFirstUsed(), e);   // linked
    o->owner = nullptr;
    CWorld_Event* second = o->mfAddWorldEvent(&heap, 1, 0, 1, 1, 0, 0, 1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->actor_owner, nullptr);
    // With no owner the number is -1, which can't be mistaken for an object's number.
    EXPECT_EQ(second->actor_owner_num, -1);
    EXPECT_EQ(o->mfAddWorldEvent(&heap, 1, 0, 1, 1, 0, 0, 1, 1), nullptr);   // full
    EXPECT_EQ(o->mfAddWorldEvent(nullptr, 1, 0, 1, 1, 0, 0, 1, 1), nullptr);
}

TEST_F(ObjectBase, WoundsAndJumpSpeed)
{
    CVariable jump = {"pl_jump_speed", "270", 0};
    CVariable minLeg = {"tct_min_leg_damage", "20", 0};
    CVariable maxLeg = {"tct_max_leg_damage", "80", 0};
    CVariable minJump = {"tct_min_jump_speed", "150", 0};
    for (CVariable* v : {&jump, &minLeg, &maxLeg, &minJump})
        v->mfRegister();
    CSObject* p = mfSpawnPlayer(0);
    struct SCase
    {
        short wound;
        // Full speed up to a wound of 20 and the minimum from 80 on, with a straight line between:
        // 50 is halfway, so 270 - 0.5 * (270 - 150) = 210.
        float speed;
    } cases[] = {{0, 270}, {20, 270}, {50, 210}, {80, 150}, {81, 150}, {500, 150}};
    for (const SCase& c : cases) {
        p->wound[2] = c.wound;
        EXPECT_FLOAT_EQ(p->mfJumpSpeed(), c.speed) << c.wound;
    }
    p->wound[0] = 14;
    p->wound[1] = 15;
    p->wound[2] = 50;
    p->wound[3] = 0;
    p->piercing[3] = 21;   // above tct_critical_piersing 20
    p->ps->bHaveMedicalPack = 1;
    // Three bits for each body part. Wound 14 gives 0, 15 gives 1 and 50 gives 2, while the
    // piercing above its limit gives 4 even with no wound. With the medical pack's 0x4000 the
    // whole is 0x4888.
    EXPECT_EQ(p->mfWoundBits(), 0x4000 | (0 << 0) | (1 << 3) | (2 << 6) | (4 << 9));
    // The variables are locals, so they are taken out of the register before they go out of scope.
    for (CVariable* v : {&jump, &minLeg, &maxLeg, &minJump})
        v->mfUnregister();
}

TEST_F(ObjectBase, FindTargetLinksBackAnObjectOfTheSameClass)
{
    CSObject* a = mfSpawn("path_corner");
    CSObject* b = mfSpawn("path_corner");
    CSObject* c = mfSpawn("trigger_relay");
    a->target = "next";
    b->targetname = "next";
    a->mfFindTarget();
    EXPECT_EQ(a->target_obj, b);
    EXPECT_EQ(b->back_target_obj, a);
    c->target = "next";
    // Cleared so that a link made by the next search would show. The relay finds its target, but
    // as the classes differ no link back is made.
    b->back_target_obj = nullptr;
    c->mfFindTarget();
    EXPECT_EQ(c->target_obj, b);
    EXPECT_EQ(b->back_target_obj, nullptr);
}

TEST_F(ObjectBase, DebrisStartsInsideTheBoxAndFliesAway)
{
    CSObject* o = mfSpawn();
    o->origin[0] = 100;
    o->mins[0] = -32; o->maxs[0] = 32;
    o->mins[1] = -8;  o->maxs[1] = 8;
    o->mins[2] = 0;   o->maxs[2] = 64;
    o->velocity[2] = 10;
    float from[3] = {0, 0, 0};
    // Place and speed are random, so several pieces are tried and only ranges are checked.
    for (int i = 0; i < 20; i++) {
        CSObject* d = o->mfThrowDebris("debris", 100, 0, from);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->classname, "debris");
        EXPECT_EQ(d->ObjectType, 22);
        EXPECT_GE(d->origin[0], 100 - 32);
        // At most 116, although the box reaches to 132: in x the pieces start within the first
        // three quarters of its width.
        EXPECT_LE(d->origin[0], 100 - 32 + 48);
        EXPECT_GE(d->origin[1], -8);
        EXPECT_LE(d->origin[1], 8);
        // Away from the point: 100 along +x, plus at most 108 * 4 of random.
        EXPECT_GE(d->velocity[0], 100 - 108 * 4);
        // The range is -332 to 532, so a single piece may still fly back towards the point.
        EXPECT_LE(d->velocity[0], 100 + 108 * 4);
        G_FreeObject(d);
    }
}

} // namespace
