// Movement, respawn and route polishing procedures on a server without a
// level: the bot's state, its route and small reference maps are set by
// the tests.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/MoveProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Shared/Basic/MathLib.h"

namespace {

// Calls AI procedures one at a time by their registered names and compares what they leave behind:
// the result frame, the bot's velocity, latched buttons, mailbox events, proposed operations and
// the route in Trace. SetUp writes the templates below to an AI file and spawns them, so that the
// tests can create objectives and fetch sentences by name. A test builds points first, then links,
// clusters and triggers, then places the bot or its route, and calls mfRun last. The world, the
// map, the clock and the random index outlive a call, so loops over rows must put back what an
// earlier row changed. Scoring helpers such as LandingScore are called directly.
const char* kMoveAI =
    "{\n \"classname\" \"Objective\" \"name\" \"OB_OriginControl\" \"template\" \"1\" \"datasize\" \"2\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Landing\" \"template\" \"1\""
    " \"gettargetsfild_procedure\" \"Landing_GetTargetsFild\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Walk\" \"template\" \"1\" \"datasize\" \"2\""
    " \"gettargetsfild_procedure\" \"Walk_GetTargetsFild\" \"init_procedure\" \"GoKuda_Nito_Autorun_Init\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Top\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Child\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Grandchild\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Polish\" \"template\" \"1\" \"init_procedure\" \"Polish_Init\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Landing\" \"template\" \"1\" \"type\" \"7\""
    " \"sentenceprocedure\" \"S_Landing\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Walk\" \"template\" \"1\" \"type\" \"2\""
    " \"sentenceprocedure\" \"S_Walk\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Respawn\" \"template\" \"1\" \"type\" \"9\" \"sentflags\" \"1\""
    " \"sentenceprocedure\" \"S_Respawn\"\n}\n";

// Bits 11 and 12 of Direct_latched_buttons. Tests mask with them and compare with 0, so other
// buttons latched by the same procedure do not matter.
const uint32_t kJump = 1u << 11, kAttack = 1u << 12;

class MoveTest : public AIWorldTest
{
protected:
    // Shared by the calls of a test; mfRun resets its result frame first, so read the result
    // before the next mfRun.
    CIdeal_Procedure_Object mProc;

    // The base set-up must come first, because the lines after it use mpBot and mpWorld. The AI
    // text has to be written and spawned before a test creates an objective by name. Both clocks
    // start at 100, so a deadline slightly in the past, such as 99.9, is still a positive time.
    // The fixed seed makes draws from rand repeat from run to run.
    void SetUp() override
    {
        AIWorldTest::SetUp();
        mfWriteAI("move", kMoveAI);
        mfSpawnAI("move");
        gPrGlobals.time = 100;
        gServer.mTime = 100;
        mpBot->health = 100;
        mpBot->flags = FL_ONGROUND;
        mpWorld->mfClearOperations();
        mpWorld->knock_info = {};
        gReferenceMap.mfReset();
        srand(7);
    }
    // The reference map is global and would carry this test's points into the next one. It is
    // emptied before the base tears down, while the objects that the points' triggers were set to
    // have not yet been through that step.
    void TearDown() override
    {
        SetVariable("sv_gravity", "800");
        gReferenceMap.mfReset();
        AIWorldTest::TearDown();
    }

    // Looks the procedure up by name and calls it straight away, without the normal think loop.
    // The result starts as -7, so a test that expects 0 also proves that the procedure wrote it. A
    // missing name fails the test but returns from this helper alone: the caller goes on, with the
    // result of an earlier call still in mProc.
    void mfRun(const char* name, CIdealObject* owner, CWorld_Event* v = nullptr)
    {
        CAIFunction* f = GetAIFunctionRegistry()->mfFind(name, -1);
        ASSERT_NE(f, nullptr) << name;
        mProc.ResultFrame.i_result = -7;
        mProc.ResultFrame.s_result = nullptr;
        f->mpProcedure(owner, v, &mProc);
    }
    // Uses EXPECT because ASSERT cannot return from a function that has a value; a failed creation
    // is reported here and the null is handed on. Tests pass mode 2 where the new objective is to
    // act as the bot's main one.
    CIdeal_Objective_Object* mfObjective(const char* name, int mode = 0, CIdeal_Objective_Object* related = nullptr)
    {
        CIdeal_Objective_Object* o = mpWorld->mfCreateObjective(name, 1, mode, related);
        EXPECT_NE(o, nullptr) << name;
        return o;
    }
    // Reads the mailbox without removing anything, so events from earlier steps of a test are
    // counted again. Callers compare with a count taken before, or expect a running total.
    std::vector<CWorld_Event*> mfMail(int type, int subtype)
    {
        std::vector<CWorld_Event*> out;
        for (CWorld_Event* e = mpWorld->MailBox.mfFirstUsed(); e; e = mpWorld->MailBox.mfNextUsed(e))
            if (e->event_type == type && e->event_sub_type == subtype)
                out.push_back(e);
        return out;
    }
    // The list is intrusive and circular: the head is a bare link inside the world, not part of an
    // operation, so the walk starts behind it and stops on meeting it again. LINK_OWNER turns a
    // link back into the operation that holds it. A null link also ends the walk.
    std::vector<SPossibleOperation*> mfProposed()
    {
        std::vector<SPossibleOperation*> out;
        SListLink* head = &mpWorld->OperationList;
        for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext)
            out.push_back(LINK_OWNER(SPossibleOperation, sibling, l));
        return out;
    }

    // Reference points, registered with the map so that its reset frees them.
    CReferenceMapPoint* mfPoint(float x, float y, float z = 30)
    {
        float at[3] = { x, y, z };
        auto* p = new CReferenceMapPoint(at);
        // Taken before the counter goes up, so the number equals the point's index in mpPoints.
        // Position 0 of the environment is the point's own place; tests that need a choice raise
        // nofenvpoi and fill in further positions.
        p->num = (unsigned short)gReferenceMap.mnPoints;
        p->nofenvpoi = 1;
        memcpy(p->environmentpoints[0], at, sizeof at);
        p->envpoiflags[0] = 0;
        p->radius = 40;
        p->hasabreakaway = 1;
        gReferenceMap.mpPoints[gReferenceMap.mnPoints++] = p;
        return p;
    }
    static void mfLink(CReferenceMapPoint* a, CReferenceMapPoint* b)
    {
        // Joined both ways, so a search can pass in either direction. A test that wants a
        // neighbour on one side only calls mfAddNeighbour itself.
        a->mfAddNeighbour(b);
        b->mfAddNeighbour(a);
    }
    CReferenceMapPointCluster* mfCluster(std::vector<CReferenceMapPoint*> points)
    {
        auto* c = new CReferenceMapPointCluster();
        // The number is the index in mpClusters, as with points. Each member also gets a pointer
        // back to its cluster, since the walk goes from a chosen point to its cluster's number.
        c->num = (short)gReferenceMap.mnClusters;
        for (CReferenceMapPoint* p : points) {
            c->points[c->nofpoints++] = p;
            p->Cluster = c;
        }
        gReferenceMap.mpClusters[gReferenceMap.mnClusters++] = c;
        return c;
    }
    static void mfLinkClusters(CReferenceMapPointCluster* a, CReferenceMapPointCluster* b)
    {
        // Entered on both sides, like point links. Links between points do not create these, so a
        // test that wants clusters to be connected must call this as well.
        a->neiclusters[a->nofneis++] = b;
        b->neiclusters[b->nofneis++] = a;
    }
    // A hurting trigger on the point.
    CSObject* mfHurt(CReferenceMapPoint* p, float dmg)
    {
        // Spawned as info_null and renamed afterwards, so the object carries the class name and
        // damage of a hurting trigger without going through that class's own spawning. The point
        // learns of it in three places that must agree: the trigger slot, the count and the
        // RMP_HURT flag. The flag is set even for damage 0, which some tests rely on.
        CSObject* t = gServer.mfSpawnObjectByName("info_null");
        EXPECT_NE(t, nullptr);
        t->classname = "trigger_hurt";
        t->dmg = dmg;
        p->Triggers[0].mfSet(t);
        p->ntriggers = 1;
        p->cont_flags |= RMP_HURT;
        return t;
    }
    // A route in force over the slots, the bot at slot cur.
    void mfRoute(std::vector<SBotTracePoint> slots, int cur = 0)
    {
        // Validity 0 means in force and -1 means not. Both it and the direct flag are overwritten
        // here, so a test that wants other values must set them after this call. Slots past the
        // new length keep their old contents.
        CBot_Trace& t = mpWorld->Trace;
        t.bDirectPath = false;
        t.is_valid = 0;
        t.TraceLength = (short)slots.size();
        t.CurTracePos = (short)cur;
        for (size_t i = 0; i < slots.size(); i++)
            t.points[i] = slots[i];
    }
    static SBotTracePoint mfSlot(CReferenceMapPoint* p, int env = 0, int type = CHANGE_BY_RPOINT, int flags = 0)
    {
        // Starts from zero so that the stored position and other fields hold no leftovers. The env
        // number is an index into the point's environmentpoints, and tests read it back as EnvPoi
        // to see whether a slot was moved.
        SBotTracePoint s = {};
        s.RPoint = p;
        s.EnvPoi = (unsigned char)env;
        s.TypeOfChange = (unsigned char)type;
        s.Flags = (unsigned char)flags;
        return s;
    }
    static SBotTracePoint mfPoiSlot(float x, float y)
    {
        // A slot that carries its own coordinates: RPoint stays null, and the flag says that Poi
        // is to be used. Height is fixed at 0.
        SBotTracePoint s = {};
        s.TypeOfChange = CHANGE_BY_POINT;
        s.Flags = TRACE_USE_POI;
        s.Poi[0] = x, s.Poi[1] = y, s.Poi[2] = 0;
        return s;
    }
    // The index of a random fraction at or above (or below) one half.
    static unsigned char mfFractionIndex(bool high)
    {
        // Gives the first match in the table, or 0 if there is none. Put into
        // gRandomFractionIndex, it steers the next draw between two positions: a fraction below
        // 0.5 times 2 rounds down to 0, one of 0.5 or more gives 1.
        for (int i = 0; i < 256; i++)
            if ((RandomFractions[i] >= 0.5f) == high)
                return (unsigned char)i;
        return 0;
    }
};

// ---------------------------------------------------------------- origin control

TEST_F(MoveTest, LandingIsProposedOnlyForAFastFlightWithoutARoute)
{
    // The rows from the third on each spoil one condition of the first, so a failure points at the
    // condition that was lost. Rising and falling both count, which shows that the size of the
    // speed is compared: 250 passes 240 either way, 230 does not.
    struct SRow { const char* what; float vz; bool inFlight; bool routeInForce; const char* main; bool expect; };
    const SRow rows[] = {
        { "falling at 250, threshold 240", -250, true, false, "OB_Walk", true },
        { "rising at 250", 250, true, false, "OB_Walk", true },
        { "falling at 230", -230, true, false, "OB_Walk", false },
        { "on the ground", -250, false, false, "OB_Walk", false },
        { "a route in force and a target", -250, true, true, "OB_Walk", false },
        { "landing already", -250, true, false, "OB_Landing", false },
        { "no main objective", -250, true, false, nullptr, false },
    };
    CIdeal_Objective_Object* control = mfObjective("OB_OriginControl");
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.what);
        // Proposals stay in the world's list between calls, so without this the count of one row
        // would include those of the rows before it.
        mpWorld->mfClearOperations();
        mpWorld->main_objective = r.main ? mfObjective(r.main, 2) : nullptr;
        if (r.main)
            mpWorld->main_objective->TargetsFild.move_to = 2;
        mpWorld->WorldFlags = r.inFlight ? WF_IN_FLIGHT : 0;
        // Without a main objective the name is null, so the target above is set only when there is
        // one. Validity -1 stands for no route here, 0 for a route in force.
        mpWorld->Trace.is_valid = r.routeInForce ? 0 : -1;
        mpBot->velocity[2] = r.vz;
        mfRun("OriginControl_Check", control);
        // The result is 0 whether or not a landing is proposed: the check speaks through the
        // operation list, not through its return value.
        EXPECT_EQ(mProc.ResultFrame.i_result, 0);
        std::vector<SPossibleOperation*> ops = mfProposed();
        ASSERT_EQ(ops.size(), r.expect ? 1u : 0u);
        if (r.expect) {
            EXPECT_EQ(ops[0]->mfKind(), 3);
            EXPECT_EQ(ops[0]->plus, 300);
            ASSERT_NE(ops[0]->sentence, nullptr);
            EXPECT_STREQ(ops[0]->sentence->name, "S_Landing");
        }
    }
    // A main objective that has a target finder but no target counts as without a route.
    mpWorld->mfClearOperations();
    mpWorld->main_objective = mfObjective("OB_Walk", 2);
    // The row with a route in force and move_to 2 proposes nothing. Here the route is in force as
    // well and just move_to differs, so the one proposal comes from the missing target.
    mpWorld->main_objective->TargetsFild.move_to = 0;
    mpWorld->WorldFlags = WF_IN_FLIGHT;
    mpWorld->Trace.is_valid = 0;
    mpBot->velocity[2] = -250;
    mfRun("OriginControl_Check", control);
    EXPECT_EQ(mfProposed().size(), 1u);
}

// Two counts run side by side. On a route, think 1 stores the place, thinks 2 to 10 find it
// unchanged, and the ninth of these kicks, hence 10. Without a route every think counts even if
// the bot moves, so the kick comes at think 5.
TEST_F(MoveTest, AStuckBotIsKickedAfterNineStillThinksOrFiveWithoutARoute)
{
    // A kickAt of 0 means no kick within the twelve thinks tried.
    struct SRow { const char* what; bool routeInForce; bool moving; int kickAt; };
    const SRow rows[] = {
        { "standing still on a route", true, false, 10 },   // the first think only records the place
        { "walking without a route", false, true, 5 },
        { "walking on a route", true, true, 0 },
    };
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.what);
        CIdeal_Objective_Object* control = mfObjective("OB_OriginControl");
        // These slots hold the think's memory between calls. Zeroing them keeps a place or count
        // from an earlier row from bringing the kick forward.
        for (int a = 0; a < 5; a++)
            control->mfSetVarInt(a, 0);
        mpWorld->main_objective = mfObjective("OB_Walk", 2);
        mpWorld->main_objective->TargetsFild.move_to = 2;
        mpWorld->Trace.is_valid = r.routeInForce ? 0 : -1;
        mpWorld->Trace.wait = false;
        mpBot->origin[0] = 500, mpBot->origin[1] = 200, mpBot->origin[2] = 0;
        int kicked = 0;
        for (int k = 1; k <= 12 && !kicked; k++) {
            // Cleared before every think, so any sideways speed found afterwards was given by that
            // think. The bot moves by its origin alone, 10 units a time, so the think has to judge
            // movement by place and not by velocity.
            memset(mpBot->velocity, 0, sizeof mpBot->velocity);
            if (r.moving)
                mpBot->origin[0] += 10;
            mfRun("OriginControl_Think", control);
            EXPECT_EQ(mProc.ResultFrame.i_result, 0);
            // The clock does not advance in this loop, so the next think is due at 100.3 each
            // time; the counts depend on calls and not on elapsed time.
            EXPECT_FLOAT_EQ(control->nextthink, gPrGlobals.time + 0.3f);
            if (mpBot->velocity[0] != 0 || mpBot->velocity[1] != 0)
                kicked = k;
            // The kick is sideways: vertical speed stays exactly 0, so it is no jump.
            EXPECT_EQ(mpBot->velocity[2], 0);
        }
        EXPECT_EQ(kicked, r.kickAt);
    }
    // In the air the counts start again.
    CIdeal_Objective_Object* control = mfObjective("OB_OriginControl");
    // Preset to 8 so that the 0 read afterwards must have been written by the think, not left over
    // from creation. Flags 0 take the bot off the ground.
    control->mfSetVarInt(1, 8);
    mpBot->flags = 0;
    mfRun("OriginControl_Think", control);
    EXPECT_EQ(control->mfGetVarInt(1), 0);
}

// The bot stands at the origin and the centre is (64 + 136) / 2 = 100 along x and (-32 + 32) / 2 =
// 0 along y, so a push shows in x alone. On a waiting lift the speed becomes 120. In the air it
// becomes 45, and the fall of -100 is eased by 25 to -75.
TEST_F(MoveTest, ABlockedMoverPushesTheBotTowardsItsCentre)
{
    CSObject* mover = gServer.mfSpawnObjectByName("info_null");
    ASSERT_NE(mover, nullptr);
    float mins[3] = { 64, -32, -16 }, maxs[3] = { 136, 32, 0 };   // centre (100, 0)
    memcpy(mover->absmin, mins, sizeof mins);
    memcpy(mover->absmax, maxs, sizeof maxs);
    // A second bot stands in as the one that blocks, to show that the event moves its own blocker
    // and not whoever receives it.
    CS_VP_Ideal_Bot_Object* other = mfMakeBot();
    struct SRow { const char* what; int flags; bool onMover; bool wait; CSObject* owner; float vx, vz; };
    const SRow rows[] = {
        { "on a lift that waits", FL_ONGROUND, true, true, mpBot, 120, 0 },
        { "on a lift that does not wait", FL_ONGROUND, true, false, mpBot, 0, 0 },
        { "on the floor beside it", FL_ONGROUND, false, true, mpBot, 0, 0 },
        { "in the air", 0, false, false, mpBot, 45, -75 },
        { "another bot blocks it", 0, false, false, other, 0, -100 },
    };
    CIdeal_Objective_Object* control = mfObjective("OB_OriginControl");
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.what);
        memset(mpBot->origin, 0, sizeof mpBot->origin);
        mpBot->velocity[0] = mpBot->velocity[1] = 0;
        // The fall is given to the airborne rows alone. For the other bot's row, -100 must come
        // out unchanged, which would not show with a starting speed of 0.
        mpBot->velocity[2] = r.flags ? 0 : -100;
        mpBot->flags = r.flags;
        mpBot->groundobject = r.onMover ? mover : nullptr;
        mpWorld->Trace.wait = r.wait;
        CWorld_Event* v = mpBot->mfAddMailBoxEvent(2, 4, 0.2f, 1, 2, 0);
        ASSERT_NE(v, nullptr);
        // The actor is the mover and the actor's owner is the bot in its way; the entry procedure
        // needs both, the first for the centre and the second to tell whether the push concerns
        // this bot.
        v->mfSetActor(mover);
        v->mfSetActorOwner(r.owner);
        mfRun("OriginControl_event_entry", control, v);
        // Compared with a tolerance, since a direction scaled to a given speed need not come out
        // exact in floats.
        EXPECT_NEAR(mpBot->velocity[0], r.vx, 1e-3);
        EXPECT_NEAR(mpBot->velocity[1], 0, 1e-3);
        EXPECT_NEAR(mpBot->velocity[2], r.vz, 1e-3);
    }
}

// ---------------------------------------------------------------- landing and walk

TEST_F(MoveTest, LandingAndWalkEndByTheirCodes)
{
    struct SRow { const char* objective; const char* check; const char* what; int result; const char* text; };
    const SRow rows[] = {
        { "OB_Landing", "Landing_Check", "dead", 1, "BOT_DIE" },
        { "OB_Landing", "Landing_Check", "late", 1, "TIME_OUT" },
        { "OB_Landing", "Landing_Check", "not main", 1, "NOT_MAIN" },
        { "OB_Landing", "Landing_Check", "on the ground", 1, "NOT_FLY" },
        { "OB_Landing", "Landing_Check", "flying", 0, nullptr },
        { "OB_Walk", "Walk_Check", "dead", 1, "BOT_DIE" },
        { "OB_Walk", "Walk_Check", "late", 1, "TIME_OUT" },
        { "OB_Walk", "Walk_Check", "not main", 1, "NOT_MAIN" },
        { "OB_Walk", "Walk_Check", "at the target", 1, "AT_TARGET_POI" },
        { "OB_Walk", "Walk_Check", "on the way", 0, nullptr },
    };
    // With the bot at the origin, 60 units along the ground count as reached and 300 do not. The
    // test fixes these two distances, not the exact limit between them.
    CReferenceMapPoint* near = mfPoint(60, 0, 30);
    CReferenceMapPoint* far = mfPoint(300, 0, 30);
    for (const SRow& r : rows) {
        SCOPED_TRACE(std::string(r.objective) + " " + r.what);
        std::string w = r.what;
        CIdeal_Objective_Object* t = mfObjective(r.objective, 2);
        // Takes the main place away from t by creating another objective. The other rows set no
        // main objective by hand: they count on creation with mode 2 having made t the main one.
        if (w == "not main")
            mpWorld->main_objective = mfObjective("OB_Top", 2);
        // The late row gets 99.9 against a clock of 100; the others have until 105, so time cannot
        // end them.
        t->TargetsFild.targ_time = gPrGlobals.time + (w == "late" ? -0.1f : 5.0f);
        t->TargetsFild.RPoint = w == "at the target" ? near : far;
        // Set to 1, a target still to be settled. In the rows that go on, the check itself must
        // turn it into 2, as tested below.
        t->TargetsFild.move_to = 1;
        mpBot->health = w == "dead" ? 0 : 100;
        mpWorld->WorldFlags = w == "on the ground" ? 0 : WF_IN_FLIGHT;
        mpWorld->Trace.is_valid = 0;
        memset(mpBot->origin, 0, sizeof mpBot->origin);
        // Cleared so that the move and look flags found afterwards come from this check and not
        // from an earlier row that also went on.
        mpWorld->knock_info.KnockFlags = 0;
        mfRun(r.check, t);
        EXPECT_EQ(mProc.ResultFrame.i_result, r.result);
        if (r.text)
            EXPECT_STREQ(mProc.ResultFrame.s_result, r.text);
        else {
            EXPECT_EQ(t->TargetsFild.move_to, 2);
            EXPECT_TRUE(mpWorld->knock_info.KnockFlags & KF_MOVE_TO_TRACE);
            EXPECT_TRUE(mpWorld->knock_info.KnockFlags & KF_LOOK_AT_TRACE);
        }
        // Dropped so that the next row starts without the main objective of this one.
        mpWorld->main_objective = nullptr;
    }
}

TEST_F(MoveTest, SentencesMakeLandingAndWalkTheMainObjective)
{
    CIdeal_Objective_Object* finder = mfObjective("OB_Top");
    CIdeal_Sentence_Object* land = finder->mfGetSentence("S_Landing");
    CIdeal_Sentence_Object* walk = finder->mfGetSentence("S_Walk");
    ASSERT_TRUE(land && walk);
    // The landing sentence must work without a chosen operation. The walk sentence below is given
    // one, because the parent of its new objective comes from there.
    land->chosen_operation = nullptr;
    mfRun("S_Landing", land);
    ASSERT_NE(mpWorld->main_objective, nullptr);
    EXPECT_STREQ(mpWorld->main_objective->name, "OB_Landing");
    EXPECT_EQ(mpWorld->main_objective->TargetsFild.move_to, 1);
    // With the clock at 100, the landing may last until 120 and the walk below until 115. The
    // landing's move_to is 1 at this point: the sentence asks for a target but does not find one.
    EXPECT_FLOAT_EQ(mpWorld->main_objective->TargetsFild.targ_time, gPrGlobals.time + 20);

    // The finder passed here is what the test later expects as the walk's parent objective, so the
    // link runs from operation to sentence to new objective.
    SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, walk, finder, 2, nullptr, 0, 0, nullptr);
    ASSERT_NE(op, nullptr);
    walk->chosen_operation = op;
    mfRun("S_Walk", walk);
    CIdeal_Objective_Object* m = mpWorld->main_objective;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "OB_Walk");
    EXPECT_EQ(m->parent_objective, finder);
    EXPECT_FLOAT_EQ(m->TargetsFild.targ_time, gPrGlobals.time + 15);
}

TEST_F(MoveTest, OnTheGroundTheLandingTargetIsWhereTheBotStands)
{
    CReferenceMapPoint* p = mfPoint(10, 20, 30);
    mpBot->CurPoint = p;
    // The same ground position as the point but 30 lower, so the two match in x and y alone. SetUp
    // has put the bot on the ground, so no flight has to be worked out.
    mpBot->origin[0] = 10, mpBot->origin[1] = 20, mpBot->origin[2] = 0;
    CIdeal_Objective_Object* t = mfObjective("OB_Landing", 2);
    mfRun("Landing_GetTargetsFild", t);
    EXPECT_EQ(t->TargetsFild.move_to, 2);
    EXPECT_EQ(t->TargetsFild.RPoint, p);
    EXPECT_FLOAT_EQ(t->TargetsFild.targ_poi[1], 20);
}

TEST_F(MoveTest, ALandingIsChosenFromTheFlightsLaterStepsEvenWithoutNeighbours)
{
    CReferenceMapPoint* under = mfPoint(0, 0, 0);   // reached at the start: never chosen
    // Six neighbours would make this the best landing by far if points of step 0 were scored. It
    // is given them so that passing it over shows the start being skipped.
    for (int i = 0; i < 6; i++)
        mfLink(under, mfPoint(64.0f * (i + 1), 300));
    CReferenceMapPoint* early = mfPoint(0, 0, 100);
    CReferenceMapPoint* late = mfPoint(0, 0, 60);
    CReferenceMapPoint* pad = mfPoint(0, 0, 40);
    pad->cont_flags = RMP_JUMPPAD;
    SFlightStep steps[3] = {};
    steps[0].count = 1, steps[0].points[0] = under;
    // The point lies level with the step, so the height term is 0 and the speed of -100 is what
    // separates it from later steps. In the next step the speed is -200, with one point 10 above
    // and the pad 10 below.
    steps[1].position[2] = 100, steps[1].velocity[2] = -100, steps[1].count = 1, steps[1].points[0] = early;
    steps[2].position[2] = 50, steps[2].velocity[2] = -200, steps[2].count = 2;
    steps[2].points[0] = late, steps[2].points[1] = pad;
    // -100 - 0 - 2000 + 8 against -200 - 5 * 10 / 2 - 2000 + 8, and the pad 900 lower still.
    EXPECT_FLOAT_EQ(LandingScore(steps[1], 1, early), -2092);
    // Worked out: -200 - 25 - 2000 + 8 = -2217. The pad has the same height difference and loses a
    // further 900, giving -3117, so it comes last.
    EXPECT_FLOAT_EQ(LandingScore(steps[2], 2, late), -2217);
    // -2092 beats -2217, so the slower, earlier contact wins although neither point has a
    // neighbour. A low score does not rule a point out.
    EXPECT_EQ(LandingChoice(steps, 3), early);
    EXPECT_EQ(LandingChoice(steps, 1), nullptr) << "the start's points are not landings";
    // With one neighbour the later point rises from -2217 to -137 and passes -2092. The link is
    // made one way, since the points of the first step need no change.
    early->nofneis = 0, late->mfAddNeighbour(under);
    EXPECT_EQ(LandingChoice(steps, 3), late) << "a neighbour is worth 2080";
}

TEST_F(MoveTest, TheWalkRemembersFewerClustersOnSmallMapsAndPicksAmongScoresNearTheBest)
{
    // The values fit a third of the clusters, rounded down and held to 8: 23 gives 7, 24 gives 8
    // and 300 still 8. Two clusters give 0, so the walk must also cope with an empty history.
    struct SHist { int clusters, H; };
    for (SHist h : { SHist{ 12, 4 }, SHist{ 23, 7 }, SHist{ 24, 8 }, SHist{ 300, 8 }, SHist{ 2, 0 } })
        EXPECT_EQ(WalkHistoryLength(h.clusters), h.H) << h.clusters;

    CReferenceMapPoint dummy;
    // The rows fit a count that runs up to the last entry strictly above half the best. For 100,
    // 60, 40, 55 the bar is 50: the fourth entry passes, so 40 is taken in with it and the count
    // is 4. For 100, 50, 50, 50 none passes and 1 is left. The entries after the first need not be
    // sorted.
    struct SPick { float s[4]; int m; };
    for (SPick r : { SPick{ { 100, 60, 40, 55 }, 4 }, SPick{ { 100, 40, 30, 20 }, 1 },
                     SPick{ { 100, 60, 40, 30 }, 2 }, SPick{ { 100, 50, 50, 50 }, 1 } }) {
        SWalkChoice c;
        for (int k = 0; k < 4; k++)
            c.kept[k] = { &dummy, r.s[k] };
        EXPECT_EQ(WalkChoiceCount(c), r.m) << r.s[1] << " " << r.s[2] << " " << r.s[3];
    }
    // Empty entries are never chosen, even below a negative best.
    SWalkChoice c;
    // Half of a negative best is above the best itself: -150 against -300. The first entry must
    // count all the same, so that there is always one to choose.
    c.kept[0] = { &dummy, -300 };
    for (int k = 1; k < 4; k++)
        c.kept[k] = { nullptr, -100000 };
    EXPECT_EQ(WalkChoiceCount(c), 1);
}

TEST_F(MoveTest, TheWalkChoosesAmongNearPointsOrWalksToAFarCluster)
{
    // A 6 x 6 room of linked points, one cluster per row; the bot in a corner.
    std::vector<CReferenceMapPoint*> room;
    // Index i * 6 + j stands for x = 64 * i and y = 64 * j. Links and clusters below use the same
    // formula, so the order of these loops matters.
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            room.push_back(mfPoint(i * 64.0f, j * 64.0f));
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            // The limits keep links inside the room: the last row has no next one, and index + 1
            // at j = 5 would join the end of one row to the start of the next.
            if (i < 5)
                mfLink(room[i * 6 + j], room[(i + 1) * 6 + j]);
            if (j < 5)
                mfLink(room[i * 6 + j], room[i * 6 + j + 1]);
        }
    std::vector<CReferenceMapPointCluster*> rows;
    for (int i = 0; i < 6; i++)
        rows.push_back(mfCluster({ room.begin() + i * 6, room.begin() + i * 6 + 6 }));
    for (int i = 0; i < 5; i++)
        mfLinkClusters(rows[i], rows[i + 1]);
    mpBot->CurPoint = room[0];
    memset(mpBot->origin, 0, sizeof mpBot->origin);
    std::set<CReferenceMapPoint*> inRoom(room.begin(), room.end());
    // The choice is partly random, so it is tried several times; a single run could pass by luck.
    // The expectations hold for any of the allowed points rather than naming one.
    for (int k = 0; k < 5; k++) {
        CIdeal_Objective_Object* t = mfObjective("OB_Walk", 2);
        mfRun("Walk_GetTargetsFild", t);
        ASSERT_EQ(t->TargetsFild.move_to, 2);
        EXPECT_TRUE(inRoom.count(t->TargetsFild.RPoint));
        EXPECT_NE(t->TargetsFild.RPoint->Cluster, rows[0]) << "the bot's own cluster costs 1300";
        // Stored one above the number, so a point in cluster 3 leaves 4 and the cluster numbered 0
        // leaves a value other than 0.
        EXPECT_EQ(t->mfGetVarInt(0), t->TargetsFild.RPoint->Cluster->num + 1);
    }

    // A corner of five points: too few near ones, so it walks to a cluster far off.
    gReferenceMap.mfReset();
    std::vector<CReferenceMapPoint*> corner;
    for (int i = 0; i < 5; i++)
        corner.push_back(mfPoint(i * 64.0f, 0));
    for (int i = 0; i < 4; i++)
        mfLink(corner[i], corner[i + 1]);
    // Never linked to another cluster, and its points have no link to the hall. The hall can
    // therefore not be reached by following neighbours from the bot.
    CReferenceMapPointCluster* home = mfCluster(corner);
    std::vector<CReferenceMapPoint*> hall;
    for (int i = 0; i < 8; i++)
        hall.push_back(mfPoint(2000 + i * 64.0f, 0));
    for (int i = 0; i < 7; i++)
        mfLink(hall[i], hall[i + 1]);
    CReferenceMapPointCluster* h1 = mfCluster({ hall.begin(), hall.begin() + 4 });
    CReferenceMapPointCluster* h2 = mfCluster({ hall.begin() + 4, hall.end() });
    mfLinkClusters(h1, h2);
    mpBot->CurPoint = corner[0];
    // Without this the walk could go on using near points collected for the first room, which the
    // reset has freed.
    mpWorld->NearPointsOrigin = nullptr;
    std::set<CReferenceMapPoint*> inHall(hall.begin(), hall.end());
    for (int k = 0; k < 5; k++) {
        CIdeal_Objective_Object* t = mfObjective("OB_Walk", 2);
        mfRun("Walk_GetTargetsFild", t);
        ASSERT_EQ(t->TargetsFild.move_to, 2);
        EXPECT_TRUE(inHall.count(t->TargetsFild.RPoint)) << "the home cluster has no neighbour clusters";
    }
    // The walks have marked the bot's home cluster as visited; an untouched one would give 0.
    EXPECT_NE(ClusterVisitStamp(home), 0);
}

TEST_F(MoveTest, UnderWaterTheBotJumpsToBreatheAndOffItsRoute)
{
    // The three points differ in one respect each: an open surface above, none, and a ladder. The
    // rows use them as the bot's place or as the slot ahead on its route.
    CReferenceMapPoint* open = mfPoint(0, 0);
    open->freewatersurface = 1;
    CReferenceMapPoint* covered = mfPoint(64, 0);
    CReferenceMapPoint* ladder = mfPoint(0, 64);
    ladder->poitype = RMP_LADDER;
    struct SRow
    {
        const char* what;
        int waterlevel;
        float air;          // seconds of air left
        bool routeInForce;
        float targetAway;   // the main objective's target from the bot
        CReferenceMapPoint* at;
        SBotTracePoint next;
        bool direct;
        bool jump;
        int atom0;
    };
    // Without a route the bot jumps unless its point is covered; having no point does not stop it.
    // On a route it jumps with the target 300 away but not at 100, and a ladder or a jump ahead
    // holds it back unless the path is direct. With 1.5 seconds of air it jumps in spite of the
    // ceiling and the near target, provided the water is at level 3.
    const SRow rows[] = {
        { "no route, open water", 3, 10, false, 0, open, mfSlot(open), false, true, 1 },
        { "no route, under a ceiling", 3, 10, false, 0, covered, mfSlot(open), false, false, 1 },
        { "no route, no point", 3, 10, false, 0, nullptr, mfSlot(open), false, true, 1 },
        { "route close to its target", 3, 10, true, 100, open, mfSlot(open), false, false, 1 },
        { "route far, plain point", 3, 10, true, 300, open, mfSlot(open), false, true, 1 },
        { "route far, ladder point", 3, 10, true, 300, open, mfSlot(ladder), false, false, 1 },
        { "route far, ladder point, direct", 3, 10, true, 300, open, mfSlot(ladder), true, true, 1 },
        { "route far, a jump on it", 3, 10, true, 300, open, mfSlot(open, 0, CHANGE_BY_POINT_AND_JUMP), false, false,
          1 },
        { "short of air on its route", 3, 1.5f, true, 100, covered, mfSlot(open), false, true, 0 },
        { "head above water", 2, 1.5f, false, 0, open, mfSlot(open), false, false, 0 },
    };
    CIdeal_Objective_Object* swim = mfObjective("OB_Top");
    mpWorld->main_objective = mfObjective("OB_Walk", 2);
    for (const SRow& r : rows) {
        SCOPED_TRACE(r.what);
        memset(mpBot->origin, 0, sizeof mpBot->origin);
        mpBot->waterlevel = (short)r.waterlevel;
        mpBot->ps->airOutTime = gPrGlobals.time + r.air;
        mpBot->CurPoint = r.at;
        CIdeal_Objective_Object* m = mpWorld->main_objective;
        m->TargetsFild.move_to = 2;
        m->TargetsFild.targ_poi[0] = r.targetAway, m->TargetsFild.targ_poi[1] = 0, m->TargetsFild.targ_poi[2] = 0;
        // The current slot is number 1, so the row's next slot is the one the bot is heading for.
        // This must come before the two lines below, because it resets both the validity and the
        // direct flag.
        mfRoute({ mfSlot(open), r.next }, 1);
        mpWorld->Trace.is_valid = r.routeInForce ? 0 : -1;
        mpWorld->Trace.bDirectPath = r.direct;
        // Buttons stay latched until cleared, so a jump from the row before would be taken for one
        // of this row.
        mpWorld->knock_info.Direct_latched_buttons = 0;
        mfRun("Swimming_Think", swim);
        EXPECT_EQ((mpWorld->knock_info.Direct_latched_buttons & kJump) != 0, r.jump);
        // In these rows the slot is 1 with 10 seconds of air left and 0 with 1.5, whether or not
        // the bot jumps.
        EXPECT_EQ(swim->mfGetVarInt(0), r.atom0);
        EXPECT_FLOAT_EQ(swim->nextthink, gPrGlobals.time + 0.1f);
    }
}

TEST_F(MoveTest, TheAutorunPostsOncePerGameTime)
{
    // Creation runs the init procedure named in this objective's template, before the autorun
    // itself is called. Parameter 0 then serves as the time of the last post.
    CIdeal_Objective_Object* walk = mfObjective("OB_Walk", 2);
    for (int k = 0; k < 3; k++)
        mfRun("GoKuda_Nito_Autorun", walk);
    std::vector<CWorld_Event*> once = mfMail(27, 3);
    // Three calls at time 100 leave one event: the first stores 100 in the parameter, and the next
    // two find the clock equal to it.
    ASSERT_EQ(once.size(), 1u);
    EXPECT_FLOAT_EQ(once[0]->Life_time, 0.19f);
    EXPECT_EQ(once[0]->channel, 2);
    EXPECT_FLOAT_EQ(walk->mfGetParam(0), gPrGlobals.time);
    gPrGlobals.time += 0.1f;
    mfRun("GoKuda_Nito_Autorun", walk);
    // The first event is still in the mailbox, as its life is not run down here, so a second post
    // makes the total 2.
    EXPECT_EQ(mfMail(27, 3).size(), 2u);
    // A time that is no number counts as 0: the next call posts.
    walk->mfSetParam(0, NAN);
    // The clock has not moved since the last post, so with the stored time intact this call would
    // stay silent. The third event therefore comes from the NAN being read as 0.
    mfRun("GoKuda_Nito_Autorun", walk);
    EXPECT_EQ(mfMail(27, 3).size(), 3u);
}

// ---------------------------------------------------------------- respawn

TEST_F(MoveTest, TheRespawnWatcherPostsAKillOnlyWhileTheBotIsDead)
{
    // Events is the number added by the row, not the total. Health 0.5 still counts as alive, so
    // the limit lies at 0 and not below 1.
    struct SRow { float health; size_t events; };
    CIdeal_Objective_Object* watcher = mfObjective("OB_Top");
    size_t before = 0;
    for (SRow r : { SRow{ 0.5f, 0 }, SRow{ 0, 1 }, SRow{ -40, 1 } }) {
        // Set to 2 before every call, so the 0 expected below shows that the check drops the
        // target even for a living bot.
        watcher->TargetsFild.move_to = 2;
        mpBot->health = r.health;
        mfRun("Respawn_Check", watcher);
        EXPECT_EQ(mProc.ResultFrame.i_result, 0);
        EXPECT_EQ(watcher->TargetsFild.move_to, 0);
        std::vector<CWorld_Event*> kills = mfMail(6, 0);
        // Both counts are unsigned: if events had vanished from the mailbox, the difference would
        // wrap round to a huge number and fail here as well.
        EXPECT_EQ(kills.size() - before, r.events) << r.health;
        if (!kills.empty())
            EXPECT_EQ(kills.back()->actor, mpBot);
        before = kills.size();
    }
}

TEST_F(MoveTest, RespawnDropsTheObjectivesOfTheOldLifeOnlyForADeadBot)
{
    CIdeal_Objective_Object* top = mfObjective("OB_Top");
    CIdeal_Objective_Object* child = mfObjective("OB_Child");
    CIdeal_Objective_Object* grandchild = mfObjective("OB_Grandchild");
    // Makes a chain of top, child and grandchild. The grandchild has no direct link to top, so its
    // removal shows that the clean-up goes down more than one level.
    child->parent_objective = top;
    grandchild->parent_objective = child;
    // The sentence belongs to the top objective, the one that must survive the respawn.
    CIdeal_Sentence_Object* s = top->mfGetSentence("S_Respawn");
    ASSERT_NE(s, nullptr);
    // One waiting operation, so that the count of 0 at the end is the work of the respawn and not
    // the starting state.
    ASSERT_NE(mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, 3, nullptr, 0, 0, nullptr), nullptr);
    // Objects marked free are passed over, so an objective counts as gone once it is marked, even
    // if it is still in the list of live ones.
    auto alive = [&](const char* name) {
        for (CIdealObject* o : mfLive(E_IO_Objective))
            if (!o->mfObjFree() && !strcmp(o->name, name))
                return true;
        return false;
    };

    // Another player's death reaches the sentence while the bot lives: nothing changes.
    mpBot->health = 50;
    mfRun("S_Respawn", s);
    EXPECT_TRUE(alive("OB_Child") && alive("OB_Grandchild"));
    EXPECT_EQ(mpWorld->NOfOperationsInUse, 1);
    EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons & kAttack, 0u);

    // The same sentence and the same objects as before, with health as the one change, so the
    // differences that follow come from the bot being dead.
    mpBot->health = 0;
    mfRun("S_Respawn", s);
    EXPECT_TRUE(alive("OB_Top"));
    EXPECT_FALSE(alive("OB_Child"));
    EXPECT_FALSE(alive("OB_Grandchild"));
    EXPECT_EQ(mpWorld->NOfOperationsInUse, 0);
    EXPECT_NE(mpWorld->knock_info.Direct_latched_buttons & kAttack, 0u);
}

// ---------------------------------------------------------------- polishing

TEST_F(MoveTest, PolishQualityIsHeldToOneToEight)
{
    // Fractions are cut off, so 3.7 gives 3, and the ends hold at 1 and 8. NAN and INFINITY have
    // no int value in C++, so they must be settled before any conversion: NAN falls to 1, INFINITY
    // to 8.
    struct SRow { float value; int q; };
    for (SRow r : { SRow{ 0, 1 }, SRow{ 1, 1 }, SRow{ 3.7f, 3 }, SRow{ 8, 8 }, SRow{ 20, 8 }, SRow{ -5, 1 },
                    SRow{ NAN, 1 }, SRow{ INFINITY, 8 } })
        EXPECT_EQ(PolishQuality(r.value), r.q) << r.value;
    // Bound by the init, absent from the AI file: the default 1.
    CIdeal_Objective_Object* p = mfObjective("OB_Polish");
    EXPECT_FLOAT_EQ(p->mfGetParam(0), 1.0f);
}

// A bent three-slot route: the middle point offers a bent and a straight position.
struct SBend
{
    // A and C are the ends of the window and stay put; B is the slot that a check may shift
    // between its positions.
    CReferenceMapPoint *A, *B, *C;
};

TEST_F(MoveTest, StraighteningChecksStraightenABendAndKeepAStraightRoute)
{
    SBend b{ mfPoint(0, 0), mfPoint(64, 0), mfPoint(128, 0) };
    b.B->nofenvpoi = 2;
    // Through (64, 64) the way from A to C is about 181 units, through (64, 0) it is 128, so
    // position 1 is the better one.
    b.B->environmentpoints[0][0] = 64, b.B->environmentpoints[0][1] = 64;   // bent
    b.B->environmentpoints[1][0] = 64, b.B->environmentpoints[1][1] = 0;    // straight
    CIdeal_Objective_Object* owner = mfObjective("OB_Polish");
    // From is the slot's position before the check, pick the one the random draw is to offer, to
    // the one expected afterwards. Rows with pick 0 offer the bent position to a straight route,
    // which must be refused.
    struct SRow { const char* check; int flags; int from, pick, to; };
    const SRow rows[] = {
        { "Polish1A_Check", 0, 0, 1, 1 },
        { "Polish1A_Check", 0, 1, 0, 1 },
        { "Polish1B_Check", ENV_EDGE, 0, 1, 1 },
        { "Polish1B_Check", ENV_EDGE, 1, 0, 1 },
        // 1A leaves edges for inner positions only: two edges stay as they are.
        { "Polish1A_Check", ENV_EDGE, 0, 1, 0 },
    };
    for (const SRow& r : rows) {
        SCOPED_TRACE(std::string(r.check) + " from " + std::to_string(r.from));
        // Both positions get the same flag, so a row differs from its neighbours in geometry and
        // check, not in one position being an edge and the other not.
        b.B->envpoiflags[0] = b.B->envpoiflags[1] = (unsigned char)r.flags;
        mfRoute({ mfSlot(b.A), mfSlot(b.B, r.from), mfSlot(b.C) });
        // Must be set right before the run, since a draw may move the index on and the next row
        // would then be offered something else.
        gRandomFractionIndex = mfFractionIndex(r.pick == 1);
        mfRun(r.check, owner);
        EXPECT_EQ(mProc.ResultFrame.i_result, 0);
        EXPECT_EQ(mpWorld->Trace.points[1].EnvPoi, r.to);
    }
    // Stored positions serve as the ends and are never moved themselves.
    mfRoute({ mfPoiSlot(0, 0), mfSlot(b.B, 0), mfPoiSlot(128, 0) });
    b.B->envpoiflags[0] = b.B->envpoiflags[1] = 0;
    gRandomFractionIndex = mfFractionIndex(true);
    mfRun("Polish1A_Check", owner);
    EXPECT_EQ(mpWorld->Trace.points[1].EnvPoi, 1);
    SBotTracePoint fixed = mfPoiSlot(64, 64);
    // The slot names B, which has a straighter position on offer, yet its type says that the
    // stored place (64, 64) is what counts. That makes it a real temptation: a check that looks at
    // RPoint alone would move it.
    fixed.RPoint = b.B;
    for (const char* check : { "Polish1A_Check", "Polish1B_Check", "Polish1C_Check" }) {
        mfRoute({ mfSlot(b.A), fixed, mfSlot(b.C) });
        mfRun(check, owner);
        EXPECT_EQ(mpWorld->Trace.points[1].EnvPoi, 0) << check;
        EXPECT_EQ(mpWorld->Trace.points[1].TypeOfChange, CHANGE_BY_POINT) << check;
    }
}

TEST_F(MoveTest, PolishingLeavesRoutesWithoutAWindowOrNotInForce)
{
    SBend b{ mfPoint(0, 0), mfPoint(64, 0), mfPoint(128, 0) };
    b.B->nofenvpoi = 2;
    b.B->environmentpoints[0][1] = 64;
    b.B->environmentpoints[1][1] = 0;
    // Position 1 is made an edge so that the edge check has something to move to. Without it, that
    // check would leave the slot alone for want of a candidate and the rows would prove nothing
    // about it.
    b.B->envpoiflags[1] = ENV_EDGE;
    CIdeal_Objective_Object* owner = mfObjective("OB_Polish");
    struct SRow { const char* what; int cur; bool direct; short valid; int slotFlags; int type; };
    // Each row blocks polishing in one way. With three slots and the bot at index 2, no slot is
    // left ahead to serve as the middle of a window.
    const SRow rows[] = {
        { "the bot at the last slot", 2, false, 0, 0, CHANGE_BY_RPOINT },
        { "a direct route", 0, true, 0, 0, CHANGE_BY_RPOINT },
        { "a route being rebuilt", 0, false, -1, 0, CHANGE_BY_RPOINT },
        { "a slot the builder fixed", 0, false, 0, 0x08, CHANGE_BY_RPOINT },
        { "a slot of the environment", 0, false, 0, 0, CHANGE_BY_ENVPOINT },
    };
    for (const SRow& r : rows)
        for (const char* check : { "Polish1A_Check", "Polish1B_Check", "Polish1C_Check" }) {
            SCOPED_TRACE(std::string(r.what) + " " + check);
            mfRoute({ mfSlot(b.A), mfSlot(b.B, 0, r.type, r.slotFlags), mfSlot(b.C) }, r.cur);
            // These follow mfRoute, which would otherwise set them back to a plain route in force.
            mpWorld->Trace.bDirectPath = r.direct;
            mpWorld->Trace.is_valid = r.valid;
            for (int k = 0; k < 8; k++) {
                // Starts the draws at eight spread places, 0, 31, 62 up to 217, so that an unmoved
                // slot is not owed to one unlucky pick.
                gRandomFractionIndex = (unsigned char)(k * 31);
                mfRun(check, owner);
                EXPECT_EQ(mProc.ResultFrame.i_result, 0);
                EXPECT_EQ(mpWorld->Trace.points[1].EnvPoi, 0);
            }
        }
}

TEST_F(MoveTest, TheEdgeCheckMovesInnerSlotsOntoPlainEdgesOnly)
{
    // A straight line with equal spacing, and B's place in the flags is what varies. Positions 1
    // and 2 of B are told apart by their flags alone.
    CReferenceMapPoint* A = mfPoint(0, 0);
    CReferenceMapPoint* B = mfPoint(64, 0);
    CReferenceMapPoint* C = mfPoint(128, 0);
    B->nofenvpoi = 3;
    B->envpoiflags[0] = 0;
    B->envpoiflags[1] = ENV_DROP;   // a drop, not a plain edge
    B->envpoiflags[2] = ENV_EDGE;
    CIdeal_Objective_Object* owner = mfObjective("OB_Polish");
    // Parameter 0 is the quality that PolishQuality limits; 8 is the highest, which gives the
    // check the most effort for a call.
    owner->mfSetParam(0, 8);
    struct SRow { int from; int to; };
    for (SRow r : { SRow{ 0, 2 }, SRow{ 1, 1 }, SRow{ 2, 2 } }) {
        // Sixteen starting places, 0 to 255 in steps of 17. The route is set again each time
        // because a successful move would change the starting position of the next try.
        for (int k = 0; k < 16; k++) {
            mfRoute({ mfSlot(A), mfSlot(B, r.from), mfSlot(C) });
            gRandomFractionIndex = (unsigned char)(k * 17);
            mfRun("Polish1C_Check", owner);
            int got = mpWorld->Trace.points[1].EnvPoi;
            // From the inner position the step may end on the drop first: then it stays.
            if (r.from == 0)
                EXPECT_TRUE(got == 0 || got == 2) << got;
            else
                EXPECT_EQ(got, r.to);
        }
    }
    // With quality 1 and the random pick on the inner position, the next one is the drop: no move.
    mfRoute({ mfSlot(A), mfSlot(B, 0), mfSlot(C) });
    owner->mfSetParam(0, 1);
    // Finds a fraction below one third, which times the three positions rounds down to 0. Stepping
    // on from position 0 leads to position 1, the drop.
    for (int i = 0; i < 256; i++)
        if ((int)std::floor(RandomFractions[i] * 3) == 0) {
            gRandomFractionIndex = (unsigned char)i;
            break;
        }
    mfRun("Polish1C_Check", owner);
    EXPECT_EQ(mpWorld->Trace.points[1].EnvPoi, 0);
}

TEST_F(MoveTest, TheSlimCheckRoutesRoundAHurtingStretchAndJumpsOffIt)
{
    // D - H - H - Q along y = 0, W beside them linked to D and Q.
    CReferenceMapPoint* S = mfPoint(-64, 0);
    CReferenceMapPoint* D = mfPoint(0, 0);
    CReferenceMapPoint* H = mfPoint(64, 0);
    CReferenceMapPoint* Q = mfPoint(128, 0);
    CReferenceMapPoint* W = mfPoint(64, 64);
    CReferenceMapPoint* X = mfPoint(64, -64);
    // W is linked to both D and Q and so offers the way round; X hangs on D alone. H is the direct
    // connection that the route uses.
    mfLink(S, D), mfLink(D, H), mfLink(H, Q), mfLink(D, X), mfLink(D, W), mfLink(W, Q);
    mfHurt(H, 10);
    mfHurt(X, 0);   // hurts without damage: still no way round
    CIdeal_Objective_Object* owner = mfObjective("OB_Polish");
    // Two slots in a row lie on H. D is the last clear slot before the stretch and Q the first
    // clear one behind it.
    mfRoute({ mfSlot(S), mfSlot(D), mfSlot(H, 0), mfSlot(H, 0, CHANGE_BY_ENVPOINT), mfSlot(Q) });
    mfRun("SlimPolish_Check", owner);
    EXPECT_EQ(mProc.ResultFrame.i_result, 0);
    CBot_Trace& t = mpWorld->Trace;
    // The two H slots give way to one W slot, so five slots become four: S, D, W, Q. The bot's own
    // index stays at 0 because the change lies ahead of it.
    ASSERT_EQ(t.TraceLength, 4);
    EXPECT_EQ(t.points[1].RPoint, D);
    EXPECT_EQ(t.points[2].RPoint, W);
    EXPECT_EQ(t.points[3].RPoint, Q);
    EXPECT_EQ(t.CurTracePos, 0);

    // No way round: the route stays; the hurting slot at the end has no Q.
    for (auto slots : { std::vector<SBotTracePoint>{ mfSlot(S), mfSlot(D), mfSlot(H), mfSlot(X) },
                        std::vector<SBotTracePoint>{ mfSlot(S), mfSlot(D), mfSlot(H), mfSlot(H) } }) {
        mfRoute(slots);
        mfRun("SlimPolish_Check", owner);
        EXPECT_EQ(t.TraceLength, 4);
        EXPECT_EQ(t.points[2].RPoint, H);
    }

    // Standing on a hurting point: jump on the ground and in water, not in the air.
    struct SRow { int flags; int water; bool jump; };
    // Either support is enough for the jump: the ground, or water at level 1. With neither, the
    // button stays up.
    for (SRow r : { SRow{ FL_ONGROUND, 0, true }, SRow{ 0, 1, true }, SRow{ 0, 0, false } }) {
        mpBot->CurPoint = H;
        mpBot->flags = r.flags;
        mpBot->waterlevel = (short)r.water;
        // Cleared per row, or the last row would still see the jump of the one before it.
        mpWorld->knock_info.Direct_latched_buttons = 0;
        mfRun("SlimPolish_Check", owner);
        EXPECT_EQ((mpWorld->knock_info.Direct_latched_buttons & kJump) != 0, r.jump) << r.flags << " " << r.water;
    }
}

TEST_F(MoveTest, TheSlimThinkAvoidsHurtingPointsNearTheBotAndRebuilds)
{
    // A corridor S - H1 - H2 - T with a bypass S - B1 - B2 - T; a far hurting point past level 8.
    CReferenceMapPoint* S = mfPoint(0, 0);
    CReferenceMapPoint* H1 = mfPoint(64, 0);
    CReferenceMapPoint* H2 = mfPoint(128, 0);
    CReferenceMapPoint* T = mfPoint(192, 0);
    CReferenceMapPoint* B1 = mfPoint(64, 64);
    CReferenceMapPoint* B2 = mfPoint(128, 64);
    // Both ways from S to T take three links, so a search by link count has no reason to prefer
    // the bypass until H1 and H2 are avoided.
    mfLink(S, H1), mfLink(H1, H2), mfLink(H2, T), mfLink(S, B1), mfLink(B1, B2), mfLink(B2, T);
    std::vector<CReferenceMapPoint*> tail{ T };
    // T is three links from S and the tail adds ten, so the hurting point at its end is thirteen
    // away. It is there to be missing from the avoided set.
    for (int i = 1; i <= 10; i++) {
        tail.push_back(mfPoint(192 + 64.0f * i, 0));
        mfLink(tail[i - 1], tail[i]);
    }
    CSObject* hurt = mfHurt(S, 0);
    mfHurt(H1, 5), mfHurt(H2, 5), mfHurt(tail.back(), 5);
    // Built after the last point is placed, because points added later would not be in it.
    gReferenceMap.mfBuildGrid();
    mpBot->CurPoint = S;
    memset(mpBot->origin, 0, sizeof mpBot->origin);
    CIdeal_Objective_Object* goal = mfObjective("OB_Top", 2);
    goal->TargetsFild.move_to = 2;
    goal->TargetsFild.RPoint = T;
    // The target is given both as a point and as coordinates, and the rebuild needs a main
    // objective with a settled target to lead to.
    memcpy(goal->TargetsFild.targ_poi, T->origin, sizeof T->origin);
    CIdeal_Objective_Object* owner = mfObjective("OB_Polish");

    // A trigger that does no damage: only the next think is set.
    mfRoute({ mfSlot(S), mfSlot(H1), mfSlot(H2), mfSlot(T) });
    mfRun("SlimPolish_Think", owner);
    EXPECT_FLOAT_EQ(owner->nextthink, gPrGlobals.time + 0.5f);
    EXPECT_EQ(mpWorld->NOfAvoidPoints, 0);
    EXPECT_EQ(mpWorld->Trace.is_valid, 0);
    EXPECT_EQ(mpWorld->Trace.TraceLength, 4);

    // The same trigger object that lies on the bot's point, now with damage. Nothing else is
    // touched, so the avoiding and the rebuild both follow from this.
    hurt->dmg = 5;
    mfRun("SlimPolish_Think", owner);
    // Compared as a set, since the order in which the search meets the points is of no interest. S
    // is in it although the bot stands there.
    std::set<CReferenceMapPoint*> avoided(mpWorld->AvoidPoints, mpWorld->AvoidPoints + mpWorld->NOfAvoidPoints);
    EXPECT_EQ(avoided, (std::set<CReferenceMapPoint*>{ S, H1, H2 }));
    const CBot_Trace& r = mpWorld->Trace;
    ASSERT_EQ(r.is_valid, 0) << "rebuilt";
    // A rebuilt route may be a direct path, and then there are no slots to judge. Otherwise it
    // must still end at T and touch neither H1 nor H2, which leaves the way over B1 and B2.
    if (!r.bDirectPath) {
        ASSERT_GT(r.TraceLength, 0);
        EXPECT_EQ(r.points[r.TraceLength - 1].RPoint, T);
        for (int i = 0; i < r.TraceLength; i++)
            EXPECT_TRUE(r.points[i].RPoint != H1 && r.points[i].RPoint != H2) << i;
    }
}

} // namespace
