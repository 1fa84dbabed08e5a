// The shared move steps of the moved-geometry base: which thinks a move
// takes and when, where it ends, what it publishes, and how it reacts when
// blocked.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>
#include "MoverFixture.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"

namespace {

// Given to a move as the think to run on arrival. The recorder notes it without passing it to the
// base class, so it marks the end of a move.
enum { END_STATE = 99 };

// A mover that notes every think it runs (state and time since its move began).
class CRecordingMover : public CS_MovedGeomModel_Object
{
public:
    std::vector<std::pair<int, float>> thinks;
    float start = 0;

    void mfThink() override
    {
        // Noted before the base think runs, since that can set the next state or run the end think
        // within the same call. An arrival is therefore listed ahead of the END_STATE it leads to,
        // even when both have the same time.
        thinks.push_back({ think_func_id, gPrGlobals.time - start });
        if (think_func_id != END_STATE)
            CS_MovedGeomModel_Object::mfThink();
    }
};

// Registers the class by name, which is how mfMover can spawn it through the server like a level
// object.
CFactoryRegistrar gTestMover(MakeSObject<CRecordingMover>, GetSObjectRegistry(), "test_mover", 9001, 0,
                             &CS_MovedGeomModel_Object::msClassInfo);

class MoverMoves : public MoverTest
{
protected:
    // The start time is taken here, so a move has to begin in the same frame for its recorded
    // think times to count from its start.
    CRecordingMover* mfMover(float speed, float accel, float decel)
    {
        auto* m = dynamic_cast<CRecordingMover*>(gServer.mfSpawnObjectByName("test_mover"));
        m->movetype = MOVETYPE_PUSH;
        m->moveinfo.speed = speed;
        m->moveinfo.accel = accel;
        m->moveinfo.decel = decel;
        m->start = mfNow();
        m->mfLink();
        return m;
    }
};

// One move and the complete list of thinks it may take; an extra think fails the case just as a
// missing one does.
struct SMoveCase
{
    const char* name;
    bool        rotate;
    float       goal[3];
    float       speed, accel, decel;
    std::vector<std::pair<int, float>> thinks;   // state, seconds after the start
};

TEST_F(MoverMoves, MovesTakeTheirThinksAndEndAtTheGoal)
{
    // Thinks come at least 0.1 s apart unless one leads straight into the next. 250 units at 100
    // take 2.5 s in one stretch, while 5 units would need only 0.05 s and are stretched over one
    // 0.1 s step. A turn spends its first 0.1 s before it sets off, so 90 degrees at 90 reach the
    // approach at 1.1 s.
    const SMoveCase cases[] = {
        { "250 at 100 thinks once at 2.5 s", false, { 250, 0, 0 }, 100, 100, 100,
          { { MGM_SLIDE_APPROACH, 2.5f }, { END_STATE, 2.5f } } },
        { "a residual under one step is covered in one step", false, { 0, 5, 0 }, 100, 100, 100,
          { { MGM_SLIDE_ARRIVE, 0.1f }, { END_STATE, 0.1f } } },
        { "zero length arrives within the call", false, { 0, 0, 0 }, 100, 100, 100, { { END_STATE, 0 } } },
        { "zero speed still arrives", false, { 0, 0, 40 }, 0, 0, 0,
          { { MGM_SLIDE_ARRIVE, 0.1f }, { END_STATE, 0.1f } } },
        { "accelerated zero length plans and arrives", false, { 0, 0, 0 }, 20, 5, 5,
          { { MGM_ACCEL_STEP, 0.1f }, { END_STATE, 0.1f } } },
        { "short accelerated move", false, { 30, 0, 0 }, 20, 5, 5,
          { { MGM_ACCEL_STEP, 0.1f }, { MGM_ACCEL_STEP, 0.2f }, { MGM_ACCEL_STEP, 0.3f },
            { MGM_ACCEL_STEP, 0.4f }, { MGM_SLIDE_ARRIVE, 0.5f }, { END_STATE, 0.5f } } },
        { "turn under 0.1 s goes to the approach", true, { 0, 5, 0 }, 90, 90, 90,
          { { MGM_ROTATE_STEP, 0.1f }, { MGM_ROTATE_ARRIVE, 0.2f }, { END_STATE, 0.2f } } },
        { "turn of 90 at 90", true, { 0, 90, 0 }, 90, 90, 90,
          { { MGM_ROTATE_STEP, 0.1f }, { MGM_ROTATE_APPROACH, 1.1f }, { END_STATE, 1.1f } } },
    };
    for (const SMoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingMover* m = mfMover(c.speed, c.accel, c.decel);
        if (c.rotate) {
            m->moveinfo.state = MOVE_STATE_UP;
            memcpy(m->moveinfo.end_angles, c.goal, sizeof c.goal);
            m->mfRotateTo(c.goal, END_STATE);
        } else {
            m->mfMoveTo(c.goal, END_STATE);
        }
        // The condition is checked before the first frame, so a move that arrives within the call
        // runs no frames at all. The empty test must come first, as back() needs an element.
        mfRunUntil([&] { return !m->thinks.empty() && m->thinks.back().first == END_STATE; }, 5);
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // expected length.
        ASSERT_EQ(m->thinks.size(), c.thinks.size());
        for (size_t i = 0; i < c.thinks.size(); i++) {
            EXPECT_EQ(m->thinks[i].first, c.thinks[i].first) << "think " << i;
            // The tolerance is well under the 0.05 s frame, so a think that comes one frame early
            // or late fails.
            EXPECT_NEAR(m->thinks[i].second, c.thinks[i].second, 0.01f) << "think " << i;
        }
        const float* at = c.rotate ? m->angles : m->origin;
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(at[i], c.goal[i]);
        // At rest the published trajectory must be back to type 0 and the origin sent again; a
        // moving one has type 4 with SVF_NOORIGIN set, as the next test checks.
        EXPECT_EQ(m->s.tPos.trType, 0);
        EXPECT_FALSE(m->svflags & SVF_NOORIGIN);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(m->velocity[i], 0);
            EXPECT_EQ(m->avelocity[i], 0);
        }
        G_FreeObject(m);
    }
}

TEST_F(MoverMoves, PublishedTrajectoriesHaveFiniteDurations)
{
    // Long move: published once with the whole travel time.
    CRecordingMover* m = mfMover(100, 100, 100);
    float goal[3] = { 0, 250, 0 };
    m->mfMoveTo(goal, END_STATE);
    EXPECT_EQ(m->s.tPos.trType, 4);
    EXPECT_FLOAT_EQ(m->s.tPos.trDuration, 2.5f);
    EXPECT_FLOAT_EQ(m->s.tPos.trDelta[1], 100);
    EXPECT_TRUE(m->svflags & SVF_NOORIGIN);

    // Short move: the one approach step is published, never an endless one.
    CRecordingMover* s = mfMover(100, 100, 100);
    float near[3] = { 3, 0, 0 };
    s->mfMoveTo(near, END_STATE);
    EXPECT_EQ(s->s.tPos.trType, 4);
    EXPECT_TRUE(std::isfinite(s->s.tPos.trDuration));
    EXPECT_NEAR(s->s.tPos.trDuration, 0.1f, 1e-5f);
    // 3 units at 100 would take 0.03 s, less than a step. The duration is held at 0.1 s and the
    // published speed drops to 3 / 0.1 = 30, so the move still ends on its goal.
    EXPECT_FLOAT_EQ(s->s.tPos.trDelta[0], 30);
}

TEST_F(MoverMoves, ShortAcceleratedMovePlansAReducedCruise)
{
    CRecordingMover* m = mfMover(20, 5, 5);
    float goal[3] = { 30, 0, 0 };
    m->mfMoveTo(goal, END_STATE);
    // The plan is made by the first acceleration think, 0.1 s after the call; before that these
    // fields do not hold it.
    mfRun(0.1f);
    // Speeds here are units per 0.1 s step. Gaining 5 a step, a ramp to 10 covers 5 + 10 = 15, so
    // speeding up and slowing down exactly fill the 30 units. A ramp to the full 20 would cover 5
    // + 10 + 15 + 20 = 50 at either end, too much for this move but not for the 400 below.
    EXPECT_FLOAT_EQ(m->moveinfo.move_speed, 10);
    EXPECT_FLOAT_EQ(m->moveinfo.decel_distance, 15);

    // Long enough to cruise: the cruise speed stays the speed.
    CRecordingMover* l = mfMover(20, 5, 5);
    float far[3] = { 0, 0, 400 };
    l->mfMoveTo(far, END_STATE);
    mfRun(0.1f);
    EXPECT_FLOAT_EQ(l->moveinfo.move_speed, 20);
    EXPECT_FLOAT_EQ(l->moveinfo.decel_distance, 50);
    mfRunUntil([&] { return !l->thinks.empty() && l->thinks.back().first == END_STATE; }, 10);
    EXPECT_FLOAT_EQ(l->origin[2], 400);
}

TEST_F(MoverMoves, GuardsAgainstZeroDistancesAndSpeeds)
{
    // Each row zeroes one of the two values that a travel time is worked out from. Speed, accel
    // and decel must then stay as they were; 7 and 9 differ so that a mix-up of the two would
    // show.
    struct SFit
    {
        float distance, speed;
    } fits[] = { { 0, 100 }, { 120, 0 } };
    for (const SFit& f : fits) {
        CRecordingMover* m = mfMover(f.speed, 7, 9);
        m->moveinfo.distance = f.distance;
        m->mfFitTeamSpeed();
        EXPECT_EQ(m->moveinfo.speed, f.speed);
        EXPECT_EQ(m->moveinfo.accel, 7);
        EXPECT_EQ(m->moveinfo.decel, 9);
    }

    // The stored distance says "not there", the measured one says "there".
    CRecordingMover* a = mfMover(20, 5, 5);
    // The mover already stands on its final point, while remaining_distance still claims 5. The
    // approach is called directly and no frame is run, so the end think must come from within that
    // call.
    memcpy(a->moveinfo.final_poi, a->origin, sizeof a->origin);
    a->moveinfo.remaining_distance = 5;
    a->moveinfo.endfunc_id = END_STATE;
    a->mfAccelApproach();
    ASSERT_FALSE(a->thinks.empty());
    EXPECT_EQ(a->thinks.back().first, END_STATE);
    for (float v : a->velocity)
        EXPECT_EQ(v, 0);
}

TEST_F(MoverMoves, BlockedRemovesItemsAndRetriesEveryTenthOfASecond)
{
    // The state is 1, as during a level's spawn, while the mover gets its block sound, and 2 again
    // before anything blocks it.
    gServer.mnState = 1;
    CRecordingMover* m = mfMover(100, 100, 100);
    m->blocksound = "doors/blocked.wav";
    m->blocksoundpause = 1;
    gServer.mnState = 2;

    CSObject* item = mfSpawn();
    // An object of this type is removed by the block and raises no event, unlike the player below,
    // who stays and raises one per block.
    item->ObjectType = 55;
    m->mfBlocked(item);
    EXPECT_TRUE(item->freed);
    EXPECT_FLOAT_EQ(m->nextthink, mfNow() + 0.1f);
    EXPECT_EQ(mfEvents(2, 4), 0);

    CSObject* p = mfPlayerAt(0, 500, 500, 24);
    for (int i = 0; i < 5; i++) {
        m->mfBlocked(p);
        EXPECT_FLOAT_EQ(m->nextthink, mfNow() + 0.1f);
        // Only the clock moves, without mfFrame, so the heap is not cleaned and all five events
        // can still be counted. The blocks fall at 0 to 0.4 s, inside the 1 s sound pause.
        gPrGlobals.time += 0.1f;
    }
    EXPECT_EQ(mfEvents(2, 4), 5);
    // Five blocks in half a second: the block sound once.
    EXPECT_EQ(mfSounds("doors/blocked.wav"), 1);
    for (int i = 0; i < gServerEventHeap.max_events; i++)
        if (!gServerEventHeap.mpEvents[i].event_free) {
            EXPECT_EQ(gServerEventHeap.mpEvents[i].actor_owner_num, p->s.Id);
        }
}

} // namespace

namespace {

class MoverCargo : public MoverMoves
{
protected:
    CSObject* mfCrate(const char* name, float x, float y, float z)
    {
        CSObject* o = mfSpawn();
        o->classname = "crate";
        o->targetname = name;
        // A crate does not move by itself, so any change in its origin comes from its carrier.
        o->movetype = MOVETYPE_NONE;
        o->solid = 2;
        float mn[3] = { -8, -8, -8 }, mx[3] = { 8, 8, 8 }, at[3] = { x, y, z };
        o->mfSetMinMax(mn, mx);
        o->mfSetOrigin(at);
        o->mfLink();
        return o;
    }
    static int mfCargoCount(CSObject* carrier)
    {
        int n = 0;
        // The list is a ring with the carrier's own link as its head: the walk ends on coming back
        // to it, and an empty list counts 0.
        for (SListLink* l = carrier->cargo.mpNext; l != &carrier->cargo; l = l->mpNext)
            n++;
        return n;
    }
};

TEST_F(MoverCargo, OneKeyCarriesEveryObjectOfItsNameAlong)
{
    CRecordingMover* m = mfMover(100, 100, 100);
    m->cargoName[0] = "crates";
    CSObject* a = mfCrate("crates", 10, 0, 8);
    CSObject* b = mfCrate("crates", -10, 20, 8);
    // Turns the names into links, so the crates have to exist by now.
    m->mfFindTarget();
    EXPECT_TRUE(m->bCarrier);
    EXPECT_EQ(mfCargoCount(m), 2);
    EXPECT_EQ(a->carrier, m);
    EXPECT_EQ(b->carrier, m);
    // The offset is kept relative to the carrier, which stands at zero here, so it equals the
    // crate's own position. After the move to 100 the crates are at 100 + 10 and 100 - 10.
    EXPECT_FLOAT_EQ(b->Cargo_Origin[1], 20);
    EXPECT_FLOAT_EQ(a->Cargo_Angles[0], 0);

    float goal[3] = { 100, 0, 0 };
    m->mfMoveTo(goal, END_STATE);
    mfRunUntil([&] { return !m->thinks.empty() && m->thinks.back().first == END_STATE; }, 3);
    EXPECT_FLOAT_EQ(m->origin[0], 100);
    EXPECT_NEAR(a->origin[0], 110, 0.01f);
    EXPECT_NEAR(b->origin[0], 90, 0.01f);
    EXPECT_NEAR(b->origin[1], 20, 0.01f);
}

TEST_F(MoverCargo, KeysThatWouldRingTheCargoAreSkippedWithAWarning)
{
    CRecordingMover* a = mfMover(100, 100, 100);
    CRecordingMover* b = mfMover(100, 100, 100);
    CRecordingMover* c = mfMover(100, 100, 100);
    a->targetname = "mover_a";
    b->targetname = "mover_b";
    CSObject* crate = mfCrate("crate", 0, 0, 8);
    // b carries a; a names b (the mover carrying it) and itself; c names the crate a already carries.
    b->cargoName[0] = "mover_a";
    a->cargoName[0] = "mover_b";
    a->cargoName[1] = "mover_a";
    a->cargoName[2] = "crate";
    c->cargoName[0] = "crate";
    // The order decides who is refused. b takes a first, so a then finds b to be its own carrier;
    // a takes the crate before c asks for it.
    b->mfFindTarget();
    a->mfFindTarget();
    c->mfFindTarget();
    EXPECT_EQ(a->carrier, b);
    EXPECT_EQ(b->carrier, nullptr);
    EXPECT_EQ(crate->carrier, a);
    EXPECT_EQ(mfCargoCount(a), 1);
    EXPECT_EQ(mfCargoCount(b), 1);
    EXPECT_EQ(mfCargoCount(c), 0);
    EXPECT_FALSE(c->bCarrier);
    EXPECT_TRUE(mSys.mfSaid(5, "cargo 'mover_b' skipped, it is carrying the mover"));
    EXPECT_TRUE(mSys.mfSaid(5, "cargo 'mover_a' skipped, it is the mover itself"));
    EXPECT_TRUE(mSys.mfSaid(5, "cargo 'crate' skipped, it is carried already"));

    // Moving the outer carrier moves both levels once, and ends.
    float goal[3] = { 0, 0, 64 };
    b->mfMoveTo(goal, END_STATE);
    mfRun(1);
    // a goes from 0 to 64 and the crate from 8 to 72; a crate moved twice would be at 136. The
    // trip takes 0.64 s, so it is over within the second.
    EXPECT_NEAR(a->origin[2], 64, 0.01f);
    EXPECT_NEAR(crate->origin[2], 72, 0.01f);
}

TEST_F(MoverCargo, AFreedCarrierLeavesNoPointerInItsCargo)
{
    CRecordingMover* m = mfMover(100, 100, 100);
    m->cargoName[0] = "crate";
    CSObject* crate = mfCrate("crate", 0, 0, 8);
    m->mfFindTarget();
    ASSERT_EQ(crate->carrier, m);
    G_FreeObject(m);
    // The frames run with the crate still in the level after its carrier is gone; by their end it
    // must have neither a carrier nor a place in a cargo list.
    mfRun(0.2f);
    EXPECT_EQ(crate->carrier, nullptr);
    EXPECT_TRUE(crate->carrierLink.mfIsEmpty());
}

} // namespace
