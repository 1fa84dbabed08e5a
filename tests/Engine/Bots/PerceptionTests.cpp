// Enemy perception: enemy states kept up to date from world events, aimed
// shots and sightings waking the fight through the bot's MailBox.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include "AIFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Two templates written to the AI file by SetUp. Their names are the keys mfState and mfNearest
// ask for, so a rename here has to be made there too. C_EnemyState also has an init procedure,
// whose starting values EnemyStateInitAndThink checks.
const char* kAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\""
    " \"calc_procedure\" \"C_EnemyState\" \"init_procedure\" \"C_EnemyState_Init\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Enemy\" \"template\" \"1\" \"datasize\" \"6\""
    " \"calc_procedure\" \"C_Nearst_Enemy\"\n}\n";

// Finds the procedure by name in the registry and runs it directly, outside the bot's own AI
// passes. An unknown name records a failure and returns from this helper alone, so the calling
// test carries on. Both event and proc may be null, and several tests rely on that.
void Call(const char* name, CIdealObject* owner, CWorld_Event* event, CIdeal_Procedure_Object* proc = nullptr)
{
    CAIFunction* f = GetAIFunctionRegistry()->mfFind(name, -1);
    ASSERT_NE(f, nullptr) << name;
    f->mpProcedure(owner, event, proc);
}

// Fixture with one bot, one enemy at (500, 40) and an objective that owns the circumstances. Tests
// write the circumstance fields by hand, run one procedure through Call, then read the fields back
// or count the events left in the world's MailBox.
class PerceptionTest : public AIWorldTest
{
protected:
    CS_VP_Ideal_Bot_Object* mpEnemy = nullptr;
    CIdealObject*           mpOwner = nullptr;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        // The AI file has to exist before mfSpawnAI names it, and both need the base fixture set
        // up first.
        mfWriteAI("perc", kAI);
        mfSpawnAI("perc");
        // At 100 a fresh enemy state, which starts with atom 11 at now - 100, reads exactly 0
        // there instead of a negative time.
        gPrGlobals.time = 100;
        mpEnemy = mfMakeBot();
        mpEnemy->origin[0] = 500;
        mpEnemy->origin[1] = 40;
        mpOwner = mpWorld->mfNewObject(E_IO_Objective);
        ASSERT_NE(mpOwner, nullptr);
    }

    // The enemy state of X, never recomputed by its own calculation (the
    // tests set what the bot sees).
    CIdeal_Circumstance_Object* mfState(CSObject* x, bool seen)
    {
        CIdeal_Circumstance_Object* e = mpOwner->mfGetCircumstance("C_EnemyState", x);
        if (e) {
            // With the flags cleared, a procedure that asks for this same state gets the sight
            // value set here: last_value 1 is seen, 0 unseen. A null state is handed back for the
            // caller to assert on.
            e->recalc_flags = 0;
            e->last_value = seen ? 1.0f : 0.0f;
        }
        return e;
    }

    // The nearest-enemy list, never recomputed by its own calculation,
    // holding X alone.
    CIdeal_Circumstance_Object* mfNearest(CSObject* x)
    {
        CIdeal_Circumstance_Object* near = mpOwner->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        if (near) {
            near->recalc_flags = 0;
            // Entity slot 0 holds the enemy and last_value is the number of slots filled.
            // TrackingLooksUpOncePerAIFrame extends the list the same way, with slot 1 and a count
            // of 2.
            near->mfSetVarEntity(0, x);
            near->last_value = 1;
        }
        return near;
    }

    // Counts posted events of one type and sub type; a null actor matches events from anyone. The
    // tests do not empty the MailBox in between, so each expected count is a running total for
    // that test.
    int mfMailCount(int type, int sub, CSObject* actor = nullptr)
    {
        int n = 0;
        SListLink* head = &mpWorld->MailBox.usedList;
        // The used list is a ring through its head: the walk starts after the head and ends on
        // reaching it again, so an empty list gives 0. The head is not part of an event and must
        // not go through LINK_OWNER.
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            CWorld_Event* v = LINK_OWNER(CWorld_Event, usedLink, l);
            if (v->event_type == type && v->event_sub_type == sub && (!actor || v->actor == actor))
                n++;
        }
        return n;
    }
};

} // namespace

TEST(ShotAim, DistanceAndCosineDecide)
{
    // The rows sit closely around the threshold: 0.196 and 0.198 enclose 0.1967 at 1000 units, and
    // 0.796 and 0.798 enclose 0.7967 at 3000. At 100 units the same formula gives (10000 - 16384)
    // * 2e-7 = -0.0013, which lies between the two cosines tried there.
    struct { float d, c; bool aimed; } rows[] = {
        { 50, -1.0f, true },     // point blank: any direction
        { 100, 0.01f, true },    { 100, -0.01f, false },
        { 1000, 0.196f, false }, { 1000, 0.198f, true },   // (1e6 - 16384) * 2e-7 = 0.1967
        { 3000, 0.796f, false }, { 3000, 0.798f, true },   // capped at 4e6: 0.7967
    };
    for (auto& r : rows)
        EXPECT_EQ(IsShotAimedAt(r.d, r.c, 0), r.aimed) << r.d << " " << r.c;
}

TEST_F(PerceptionTest, UpdateEnemyRowsSeenAndUnseen)
{
    struct SRow
    {
        const char* name;
        int   type, sub;
        bool  seen;
        float health, power;
        float eventAge;          // event time = now - age; the state last perceived at now - 5
        float expectHealth;
        bool  movedToOrigin;     // known position becomes the enemy's origin
        float expectVz;          // NAN: not checked
    };
    // Seen damage of 30 from 20 would leave -10 and is raised to 2, so damage alone does not mark
    // an enemy dead; the kill event does. Unseen damage counts 1.3 times: 50 - 1.3 * 10 = 37. A
    // jump adds 300 to the vertical speed of 7, a landing clears it. Events aged 10 are older than
    // the last perception at now - 5 and leave the position alone.
    const SRow rows[] = {
        { "damage seen floors at 2", 5, 0, true, 20, 30, 0, 2, true, NAN },
        { "damage unseen x1.3", 5, 0, false, 50, 10, 10, 37, false, NAN },
        { "kill", 6, 0, true, 80, 0, 0, 0, false, NAN },
        { "fire seen keeps alive", 22, 1, true, 0, 0, 0, 2, true, NAN },
        { "ricochet nothing", 23, 0, true, 55, 0, 0, 55, false, NAN },
        { "landing seen", 24, 0, true, 55, 0, 0, 55, true, 0 },
        { "landing unseen old", 24, 0, false, 55, 0, 10, 55, false, 0 },
        { "respawn resets", 30, 0, false, 3, 0, 0, 100, false, NAN },
        { "jump unseen old", 31, 0, false, 55, 0, 10, 55, false, 300 + 7 },
    };
    for (const SRow& r : rows) {
        // Moving the clock on gives each row its own time, so a time stamp left by an earlier row
        // cannot satisfy the checks against now.
        gPrGlobals.time += 10;
        const float now = gPrGlobals.time;
        CIdeal_Circumstance_Object* e = mfState(mpEnemy, r.seen);
        ASSERT_NE(e, nullptr) << r.name;
        e->mfSetFloat(6, r.health);
        e->mfSetFloat(11, now - 5);
        e->mfSetFloat(19, now - 5);
        e->mfSetShortLo(1, 1);
        // Marker values: -1 is neither the enemy's origin (500) nor the event's position (123),
        // and a vertical speed of 7 tells a cleared speed from an untouched or a raised one.
        e->mPoints[0][0] = -1;
        e->mPoints[1][2] = 7;
        CWorld_Event v;
        v.event_type = (unsigned char)r.type;
        v.event_sub_type = (unsigned char)r.sub;
        v.power = r.power;
        v.Event_time = now - r.eventAge;
        // Deliberately different from the enemy's origin: a seen enemy's position must come from
        // where it stands, 500, not from the event.
        v.position[0] = 123;
        v.mfSetActor(mpEnemy);
        Call("S_UpdateEnemy", mpOwner, &v);
        EXPECT_FLOAT_EQ(e->mfGetFloat(6), r.expectHealth) << r.name;
        if (r.movedToOrigin) {
            EXPECT_EQ(e->mPoints[0][0], 500) << r.name;
            EXPECT_EQ(e->mPoints[2][0], -1) << r.name << ": the previous position kept";
            EXPECT_EQ(e->mfGetFloat(11), now) << r.name;
        } else if (r.type != 6 && r.type != 30) {
            EXPECT_EQ(e->mPoints[0][0], -1) << r.name;
        }
        if (!std::isnan(r.expectVz))
            EXPECT_EQ(e->mPoints[1][2], r.expectVz) << r.name;
        // Atom 1 packs two shorts, the known weapons as a bit mask in the low one and the last
        // weapon's bit in the high one. Kill and respawn both leave 1 in each and stamp atom 0
        // with the current time.
        if (r.type == 6 || r.type == 30) {
            EXPECT_EQ(e->mfGetShortLo(1), 1) << r.name << ": pistol only";
            EXPECT_EQ(e->mfGetShortHi(1), 1) << r.name;
            EXPECT_EQ(e->mfGetFloat(0), now) << r.name;
        }
    }
    // An event without actor, or from something without a player state, does nothing.
    CIdeal_Circumstance_Object* e = mfState(mpEnemy, true);
    // The state is seen and the second event carries a power of 40, so applying it to this enemy
    // by mistake would move the estimate away from 50.
    e->mfSetFloat(6, 50);
    CWorld_Event none;
    none.event_type = 5;
    none.power = 40;
    Call("S_UpdateEnemy", mpOwner, &none);
    Call("S_UpdateEnemy", mpOwner, nullptr);
    EXPECT_EQ(e->mfGetFloat(6), 50);
}

TEST_F(PerceptionTest, FireEventsTrackWeaponsAndAmmunition)
{
    // The shot size goes back as it was: the fight tests read it.
    struct SRestore
    {
        // The value is copied before the variable is overwritten below. The destructor puts it
        // back even when an ASSERT leaves the test early.
        std::string old = GetVariableString("w_sonic_shot_size");
        ~SRestore() { SetVariable("w_sonic_shot_size", old.c_str()); }
    } restore;
    SetVariable("w_sonic_shot_size", "4.7");
    // Each sub type sets its bit as the last weapon and adds it to the known mask: sub 1 gives
    // 0x001 | 0x002 = 0x003. One short of atoms 2 to 5 holds the ammunition, the high one where
    // half is 1. Sub 7 takes the whole part of the shot size, 6 - 4 = 2; an estimate already at 0
    // stays 0, and subs 0 and 9 use nothing.
    struct { int sub; int lastBit, known; int atom, half, before, after; } rows[] = {
        { 0, 0x001, 0x001, 2, 1, 5, 5 },  { 1, 0x002, 0x003, 2, 1, 5, 4 }, { 2, 0x004, 0x005, 2, 0, 5, 4 },
        { 3, 0x008, 0x009, 4, 0, 5, 4 },  { 4, 0x010, 0x011, 4, 1, 0, 0 }, { 5, 0x020, 0x021, 5, 1, 5, 4 },
        { 6, 0x040, 0x041, 3, 0, 5, 4 },  { 7, 0x100, 0x101, 3, 0, 6, 2 }, { 8, 0x080, 0x081, 5, 0, 5, 4 },
        { 9, 0x001, 0x001, 2, 1, 5, 5 },
    };
    for (auto& r : rows) {
        gPrGlobals.time += 1;
        CIdeal_Circumstance_Object* e = mfState(mpEnemy, false);
        ASSERT_NE(e, nullptr);
        e->mfSetShortLo(1, 1);
        e->mfSetShortHi(1, 1);
        // Writing an int clears both shorts of an atom, so the half that a row does not set holds
        // nothing from an earlier row.
        for (int a = 2; a <= 5; a++)
            e->mfSetInt(a, 0);
        if (r.half)
            e->mfSetShortHi(r.atom, r.before);
        else
            e->mfSetShortLo(r.atom, r.before);
        // An old fire event: the known position stays, atom 11 becomes now.
        e->mfSetFloat(11, gPrGlobals.time - 0.5f);
        e->mPoints[0][0] = -1;
        CWorld_Event v;
        v.event_type = 22;
        v.event_sub_type = (unsigned char)r.sub;
        // At 2 s old the event predates the last perception, 0.5 s ago, so its position of 77 must
        // not replace the marker.
        v.Event_time = gPrGlobals.time - 2;
        v.position[0] = 77;
        v.mfSetActor(mpEnemy);
        Call("S_UpdateEnemy", mpOwner, &v);
        EXPECT_EQ(e->mfGetShortHi(1) & 0xFFFF, r.lastBit) << "sub " << r.sub;
        EXPECT_EQ(e->mfGetShortLo(1) & 0xFFFF, r.known) << "sub " << r.sub;
        int got = r.half ? e->mfGetShortHi(r.atom) : e->mfGetShortLo(r.atom);
        EXPECT_EQ(got, r.after) << "sub " << r.sub;
        EXPECT_EQ(e->mPoints[0][0], -1) << "sub " << r.sub;
        EXPECT_EQ(e->mfGetFloat(11), gPrGlobals.time) << "sub " << r.sub;
    }
}

TEST_F(PerceptionTest, PickedUpItemsRaiseTheEstimates)
{
    // half 1 means the high short of the atom, -1 the whole atom as a float. The bullets' result
    // is a fixed 200, while health is worked out below from the item's own table row.
    struct { const char* item; int atom, half; float before, after; } rows[] = {
        { "ammo_bullets", 2, 1, 180, 200 },
        { "item_health", 6, -1, 60, 0 },   // after: min(before + quantity, maximum) from the row
    };
    for (auto& r : rows) {
        CSObject* obj = gServer.mfSpawnObjectByName(r.item);
        CS_BaseItem_Object* item = dynamic_cast<CS_BaseItem_Object*>(obj);
        ASSERT_NE(item, nullptr) << r.item;
        // The table row is attached by hand, and the assert after it matters because the expected
        // health reads quantity and maximum through ItemRowOf.
        SetItemRow(item, FindItemByClassname(r.item));
        ASSERT_NE(ItemRowOf(item), nullptr) << r.item;
        CIdeal_Circumstance_Object* e = mfState(mpEnemy, true);
        if (r.half == 1)
            e->mfSetShortHi(r.atom, (int)r.before);
        else
            e->mfSetFloat(r.atom, r.before);
        CWorld_Event v;
        v.event_type = 29;
        v.Event_time = gPrGlobals.time;
        // The item is the actor and the enemy its owner, so the procedure has to reach the enemy's
        // state through the owner.
        v.mfSetActor(item);
        v.mfSetActorOwner(mpEnemy);
        ASSERT_TRUE(v.actor_type == 55 || v.actor_type == 56) << r.item << " type " << v.actor_type;
        Call("S_UpdateEnemy", mpOwner, &v);
        if (r.half == 1) {
            EXPECT_EQ(e->mfGetShortHi(r.atom), (int)r.after) << r.item;
        } else {
            float expect = std::fmin(r.before + ItemRowOf(item)->quantity, (float)ItemRowOf(item)->maximum);
            EXPECT_FLOAT_EQ(e->mfGetFloat(r.atom), expect) << r.item;
        }
        EXPECT_EQ(e->mPoints[0][0], mpEnemy->origin[0]) << r.item;
    }
}

// Unseen hints are taken by the bot's skill (digit 1): 9 takes 77 %, 0 5 %.
TEST_F(PerceptionTest, UnseenHintsAreTakenBySkill)
{
    // Over 1000 tries the share taken has a standard deviation of about 0.013 at 0.77 and 0.007 at
    // 0.05, so each tolerance is roughly three deviations wide.
    struct { const char* skill; double expect, tolerance; } rows[] = { { "99999", 0.77, 0.04 }, { "00000", 0.05, 0.02 } };
    // A fixed seed makes rand give the same sequence on each run.
    srand(4242);
    for (auto& r : rows) {
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", r.skill);
        CIdeal_Circumstance_Object* e = mfState(mpEnemy, false);
        ASSERT_NE(e, nullptr);
        int taken = 0;
        for (int i = 0; i < 1000; i++) {
            gPrGlobals.time += 1;
            // Last perceived 3 s ago and the event 1 s old: the hint is newer than the state,
            // which leaves the skill to decide. The position marker is reset each time so that a
            // hint taken earlier is not counted again.
            e->mfSetFloat(11, gPrGlobals.time - 3);
            e->mPoints[0][0] = -1;
            CWorld_Event v;
            v.event_type = 22;
            v.event_sub_type = 0;
            v.Event_time = gPrGlobals.time - 1;
            // The enemy stands at 500, so a known position of 900 can have come from the event
            // alone.
            v.position[0] = 900;
            v.mfSetActor(mpEnemy);
            Call("S_UpdateEnemy", mpOwner, &v);
            taken += e->mPoints[0][0] == 900;
        }
        EXPECT_NEAR(taken / 1000.0, r.expect, r.tolerance) << r.skill;
    }
}

TEST_F(PerceptionTest, AimedShotsPutTheBotUnderAttackOnceATime)
{
    // The shooter at (500, 40, 0) looking at the bot at the origin.
    mpEnemy->ps->viewangles[1] = 180.0f + atan2f(40, 500) * 180.0f / (float)M_PI;
    CIdeal_Circumstance_Object* e = mfState(mpEnemy, true);
    ASSERT_NE(e, nullptr);
    // Atom 13 is the time of the last attack. Starting from 0 makes the stamp checked below the
    // work of this call.
    e->mfSetFloat(13, 0);
    CWorld_Event v;
    v.event_type = 22;
    v.Event_time = gPrGlobals.time;
    memcpy(v.position, mpEnemy->origin, sizeof v.position);
    v.mfSetActor(mpEnemy);
    Call("S_CheckAttack", mpOwner, &v);
    EXPECT_EQ(e->mfGetVarEntity(8), mpBot);
    EXPECT_EQ(e->mfGetFloat(13), gPrGlobals.time);
    EXPECT_EQ(mfMailCount(27, 1, mpEnemy), 1);
    // A second shot at the same time is not posted again.
    Call("S_CheckAttack", mpOwner, &v);
    EXPECT_EQ(mfMailCount(27, 1), 1);
    // Looking away: not aimed at the bot, nothing posted.
    gPrGlobals.time += 1;
    // 184.57 + 180 = 364.57 is left unwrapped; as a direction it equals 4.57 degrees, straight
    // away from the bot.
    mpEnemy->ps->viewangles[1] += 180;
    Call("S_CheckAttack", mpOwner, &v);
    EXPECT_EQ(mfMailCount(27, 1), 1);
    // The bot's own shots never count.
    v.mfSetActor(mpBot);
    Call("S_CheckAttack", mpOwner, &v);
    EXPECT_EQ(mfMailCount(27, 1), 1);
}

TEST_F(PerceptionTest, AShotAtAnotherKnownEnemyLinksBoth)
{
    CS_VP_Ideal_Bot_Object* other = mfMakeBot();
    other->origin[0] = 500;
    other->origin[1] = 1040;
    CIdeal_Circumstance_Object* y = mfState(other, false);
    ASSERT_NE(y, nullptr);
    // The other enemy is unseen, so its known position is filled in to match its origin, with a
    // perception 2 s old that is recent enough to link.
    y->mPoints[0][0] = 500;
    y->mPoints[0][1] = 1040;
    y->mfSetFloat(11, gPrGlobals.time - 2);
    CIdeal_Circumstance_Object* e = mfState(mpEnemy, true);
    ASSERT_NE(e, nullptr);
    // Yaw 90 looks along +y, straight at the other enemy 1000 units off: cosine 1 against a
    // threshold of 0.1967. Towards the bot the cosine is about -0.08, below the 0.047 needed at
    // 502 units.
    mpEnemy->ps->viewangles[1] = 90;   // towards the other enemy, away from the bot
    CWorld_Event v;
    v.event_type = 22;
    v.Event_time = gPrGlobals.time;
    memcpy(v.position, mpEnemy->origin, sizeof v.position);
    v.mfSetActor(mpEnemy);
    Call("S_CheckAttack", mpOwner, &v);
    EXPECT_EQ(mfMailCount(27, 1), 0);
    // Atom 8 holds the opponent, and the link goes both ways: the shooter's state names the target
    // and the target's state names the shooter.
    EXPECT_EQ(e->mfGetVarEntity(8), other);
    EXPECT_EQ(y->mfGetVarEntity(8), mpEnemy);
    EXPECT_EQ(e->mfGetFloat(13), gPrGlobals.time);
    EXPECT_EQ(y->mfGetFloat(13), gPrGlobals.time);
    // Perceived more than 10 s ago: not linked.
    gPrGlobals.time += 20;
    // Clearing the link makes a new one visible. The target was last perceived at 98 and the clock
    // now reads 120, so the perception is 22 s old.
    y->mfSetVarEntity(8, nullptr);
    Call("S_CheckAttack", mpOwner, &v);
    EXPECT_EQ(y->mfGetVarEntity(8), nullptr);
}

TEST_F(PerceptionTest, TrackingPostsVisibleOnceAndNearbyWhileClose)
{
    CIdeal_Circumstance_Object* near = mfNearest(mpEnemy);
    ASSERT_NE(near, nullptr);
    CIdeal_Circumstance_Object* e = mfState(mpEnemy, true);
    ASSERT_NE(e, nullptr);
    // The high short of atom 14 is the sight value of the evaluation before. With 0 there and the
    // state seen now, the enemy has just come into view, which posts sub type 4.
    e->mfSetShortHi(14, 0);
    // The known position counts here, not the origin 502 units away: (200, 100) is about 224 from
    // the bot, inside 256, while (200, 200) further down is about 283.
    e->mPoints[0][0] = 200;
    e->mPoints[0][1] = 100;
    mpWorld->PassNumber = 0;
    CIdeal_Procedure_Object proc;
    // Preset to 5 so that a result of 0 proves the procedure wrote it.
    proc.ResultFrame.i_result = 5;
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    EXPECT_EQ(proc.ResultFrame.i_result, 0);
    EXPECT_EQ(mfMailCount(27, 4, mpEnemy), 1);
    EXPECT_EQ(mfMailCount(27, 5, mpEnemy), 1);
    // Seen at the last evaluation too: only the nearby event again.
    e->mfSetShortHi(14, 1);
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    EXPECT_EQ(mfMailCount(27, 4), 1);
    EXPECT_EQ(mfMailCount(27, 5), 2);
    // Later passes post nothing; too far posts no nearby event.
    mpWorld->PassNumber = 1;
    e->mfSetShortHi(14, 0);
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    mpWorld->PassNumber = 0;
    e->mfSetShortHi(14, 1);
    e->mPoints[0][0] = 200;
    e->mPoints[0][1] = 200;   // each axis within 256, the distance not
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    EXPECT_EQ(mfMailCount(27, 4), 1);
    EXPECT_EQ(mfMailCount(27, 5), 2);
}

// The first pass of an AI frame made the lookups; its later passes rely on
// them, while a later pass of a frame whose first pass did not run the check
// looks the listed enemies up.
TEST_F(PerceptionTest, TrackingLooksUpOncePerAIFrame)
{
    CIdeal_Circumstance_Object* near = mfNearest(mpEnemy);
    ASSERT_NE(near, nullptr);
    CIdeal_Procedure_Object proc;
    mpWorld->AI_Frame = 7;
    mpWorld->PassNumber = 0;
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    // mfFindObjectByName looks without creating, unlike mfGetCircumstance, so it shows whether the
    // check itself made the state.
    CIdealObject* first = mpWorld->mfFindObjectByName("C_EnemyState", mpEnemy, E_IO_Circumstance);
    ASSERT_NE(first, nullptr);
    CS_VP_Ideal_Bot_Object* other = mfMakeBot();
    // The second enemy joins the list after the first pass has run, so its state can appear only
    // if a later pass does the lookups again.
    near->mfSetVarEntity(1, other);
    near->last_value = 2;
    auto stateOfOther = [&] { return mpWorld->mfFindObjectByName("C_EnemyState", other, E_IO_Circumstance); };
    mpWorld->PassNumber = 2;
    proc.ResultFrame.i_result = 5;
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    EXPECT_EQ(proc.ResultFrame.i_result, 0);
    EXPECT_EQ(stateOfOther(), nullptr);
    mpWorld->AI_Frame = 8;
    Call("EnemyTracking_Check", mpOwner, nullptr, &proc);
    EXPECT_NE(stateOfOther(), nullptr);
    // The repeated lookup finds the existing state of the first enemy instead of making a second
    // one.
    EXPECT_EQ(mpWorld->mfFindObjectByName("C_EnemyState", mpEnemy, E_IO_Circumstance), first);
}

TEST_F(PerceptionTest, EnemyStateInitAndThink)
{
    CIdeal_Circumstance_Object* e = mfState(mpEnemy, false);
    ASSERT_NE(e, nullptr);
    const float now = gPrGlobals.time;
    // Starting values: full health, and a last perception 100 s back so that a new state counts as
    // long out of date.
    EXPECT_EQ(e->mfGetFloat(6), 100);
    EXPECT_EQ(e->mfGetFloat(11), now - 100);
    EXPECT_EQ(e->mfGetFloat(18), 400);
    EXPECT_EQ(e->mfGetShortLo(1), 1);
    // Atom 8 goes 5 s after atom 13.
    e->mfSetVarEntity(8, mpBot);
    e->mfSetFloat(13, now);
    gPrGlobals.time = now + 4.9f;
    Call("C_EnemyState_Think", e, nullptr);
    EXPECT_EQ(e->mfGetVarEntity(8), mpBot);
    EXPECT_GE(e->nextthink, gPrGlobals.time + 0.4f);
    EXPECT_LE(e->nextthink, gPrGlobals.time + 0.6f);
    gPrGlobals.time = now + 5.1f;
    Call("C_EnemyState_Think", e, nullptr);
    EXPECT_EQ(e->mfGetVarEntity(8), nullptr);
    EXPECT_FALSE(e->mfObjFree());
    // Its enemy gone: the state retires.
    e->mfProtect();
    G_FreeObject(mpEnemy);
    Call("C_EnemyState_Think", e, nullptr);
    EXPECT_TRUE(e->mfObjFree());
    e->mfUnProtect("test");
}

// The sight test is one counted trace, and none for a dead enemy, who is
// not seen whatever the line of sight.
TEST_F(PerceptionTest, ADeadEnemyIsNotSeenAndCostsNoTrace)
{
    CIdeal_Circumstance_Object* e = mfState(mpEnemy, true);
    ASSERT_NE(e, nullptr);
    SetVariable("ai_trace_stats", "1");
    struct { float health; float seen; int traces; } const rows[] = { { 100, 1, 1 }, { 0, 0, 0 }, { -20, 0, 0 } };
    for (const auto& r : rows) {
        mpEnemy->health = r.health;
        // Preset to the opposite of the expected sight, so the calculation has to write
        // last_value. The same preset is what the high short of atom 14 must hold afterwards: 0
        // for the living enemy, 1 for the dead ones.
        e->last_value = 1 - r.seen;
        // Reset before each call so that the count covers one evaluation.
        ResetTraceStats();
        Call("C_EnemyState", e, nullptr);
        EXPECT_EQ(e->last_value, r.seen) << "health " << r.health;
        EXPECT_EQ(TraceStatsRows(), r.traces) << "health " << r.health;
        EXPECT_EQ(e->mfGetShortHi(14), r.seen ? 0 : 1) << "health " << r.health << ": the value before";
    }
    // Switched off again because the variable outlives this test.
    SetVariable("ai_trace_stats", "0");
}
