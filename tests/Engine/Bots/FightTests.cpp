// Fighting: style weights and weapons, the fight's control and its checks,
// the sentences that start fights and styles, the fire checks' common
// course and the dodgers' ratings, on a server without a level.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Projectiles.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

// Circumstances without calculations: the tests set what the bot knows.
const char* kFightAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Enemy\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Fighting_Control\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Fighting\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingDuel\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingPros\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingEvas\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_RIFLE_Fire\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_MACHINEGUN_Fire\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_PISTOL_Fire\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_BeginNewFighting\" \"template\" \"1\" \"type\" \"1\""
    " \"sentenceprocedure\" \"S_BeginNewFighting\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_NewDuel\" \"template\" \"1\" \"type\" \"2\""
    " \"sentenceprocedure\" \"S_NewLowFighting\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_NewPros\" \"template\" \"1\" \"type\" \"3\""
    " \"sentenceprocedure\" \"S_NewLowFighting\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_NewEvas\" \"template\" \"1\" \"type\" \"4\""
    " \"sentenceprocedure\" \"S_NewLowFighting\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_DuringSooting\" \"template\" \"1\" \"type\" \"4\""
    " \"sentenceprocedure\" \"S_DuringSooting\"\n}\n";

// Looks a procedure up by its registry name. A miss marks the test as failed but does not stop it,
// because ASSERT cannot be used in a function that returns a value; the null then goes back to the
// caller, and mfRun tests for it before calling.
CAIFunction* Proc(const char* name)
{
    CAIFunction* f = GetAIFunctionRegistry()->mfFind(name, -1);
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Weapon bits and ammunition slots by fighting index.
const int kBit[9] = { 0, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080, 0x100 };
// Weapon 0 has no slot, and its -1 makes mfGive skip the ammunition. Weapons 6 and 8 share slot 2,
// so giving one of them after the other overwrites the count of the first.
const int kSlot[9] = { -1, 3, 0, 4, 5, 1, 2, 6, 2 };

// A flat copy of one proposal, so that tests can compare alternatives and single proposals alike.
// The strings and the subject are borrowed pointers: read a view while the sentence, the operation
// and the subject it came from still exist.
struct SOpView
{
    const char* sentence;
    int   kind, iP;
    float plus;
    const char* sP;
    CSObject* subject;
};

// Each test begins from the same scene: time 100, a healthy bot without any of the indexed
// weapons, a healthy enemy 300 units along x, no proposals and an empty control record. Procedures
// are run by name through mfRun, and their results are read from the shared mProc.
class FightTest : public AIWorldTest
{
protected:
    CS_VP_Ideal_Bot_Object* mpEnemy = nullptr;
    CIdeal_Procedure_Object mProc;

    // The order counts: the AI file is written before the spawn that uses it, and the clock and
    // the bot's fields are set after that spawn. Proposals and wishes are cleared last, so that
    // nothing left by the setup shows up in a test's lists.
    void SetUp() override
    {
        AIWorldTest::SetUp();
        InitSqrtTables();
        mfWriteAI("fight", kFightAI);
        mfSpawnAI("fight", "55555");
        // A start at 100 leaves room to set states into the past. The objectives keep their time
        // stamps as whole tenths of a second, so this moment is 1000 in such a slot, well away
        // from the 0 of an unset one.
        gPrGlobals.time = 100;
        mpBot->health = 100;
        // The weapon bits live in stats[7], where mfGive adds to them. The value 1 matches no
        // entry of kBit, so the bot starts without weapons 1 to 8.
        mpBot->ps->stats[7] = 1;
        mpEnemy = mfMakeBot();
        mpEnemy->health = 100;
        mpEnemy->origin[0] = 300;
        mpWorld->mfClearOperations();
        mpWorld->knock_info = {};
    }
    // The game type is held in a global variable and in the server, and both outlast the fixture.
    // Tests switch to TEAM or CTF, so DM is restored here even when a test stopped halfway; the
    // second call makes the server take the variable over.
    void TearDown() override
    {
        SetVariable("sv_GameType", "DM");
        gServer.mfSetGameType();
        AIWorldTest::TearDown();
    }

    // Mode 2 is what the tests pass for a fighting style, which runs as the world's main
    // objective; other objectives are made with mode 0. A failed creation is reported but null is
    // still returned, hence the ASSERT in tests that go on to use the result.
    CIdeal_Objective_Object* mfObjective(const char* name, CIdeal_Objective_Object* parent = nullptr, int mode = 0)
    {
        CIdeal_Objective_Object* o = mpWorld->mfCreateObjective(name, 1, mode, parent);
        EXPECT_NE(o, nullptr) << name;
        return o;
    }
    // Enemy and EnemyRef have to change together, so the pair is set through mfSet rather than by
    // assigning the pointer. A null e clears the enemy.
    void mfSetEnemy(CIdeal_Objective_Object* o, CSObject* e)
    {
        STargetsFild::mfSet(o->TargetsFild.Enemy, o->TargetsFild.EnemyRef, e);
    }
    // The enemy state as the bot's perception would leave it.
    CIdeal_Circumstance_Object* mfState(CIdealObject* owner, CSObject* e, bool seen, float health = 100)
    {
        // The state is looked up for the pair of owner and enemy, so a test that asks again for
        // the same enemy works on the same state the procedures will read.
        CIdeal_Circumstance_Object* s = owner->mfGetCircumstance("C_EnemyState", e);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        // A last_value of 1 stands for an enemy in sight and 0 for one out of sight; tests flip it
        // directly to change visibility.
        s->last_value = seen ? 1.0f : 0.0f;
        // Slot 6 is the enemy's health as the bot knows it, apart from the health of the enemy
        // object itself. The checks go by this slot: the tests make an enemy count as dead with
        // 0.5 here while the object keeps its 100.
        s->mfSetFloat(6, health);
        // Slots 11 and 12 are separate times. Tests move slot 11 back to make the enemy lost, as
        // with the 31 seconds of the fight's check, and slot 12 back to age the last direct
        // sighting for the fire checks.
        s->mfSetFloat(11, gPrGlobals.time);
        s->mfSetFloat(12, gPrGlobals.time);
        for (int i = 0; i < 3; i++)
            s->mPoints[0][i] = e->origin[i];
        return s;
    }
    // The atoms hold the enemies and last_value says how many of them count. By default it is the
    // size of the list; a value from 0 up replaces it, so a test can give four atoms and let 2.5
    // count. Atoms from an earlier call are not erased by a shorter list.
    void mfNearest(CIdealObject* owner, std::vector<CSObject*> enemies, float value = -1)
    {
        CIdeal_Circumstance_Object* n = owner->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        // ASSERT leaves just this helper, not the test that called it, so the calling test runs on
        // with the failure recorded.
        ASSERT_NE(n, nullptr);
        n->last_value = value >= 0 ? value : (float)enemies.size();
        for (size_t i = 0; i < enemies.size(); i++)
            n->mfSetVarEntity((int)i, enemies[i]);
    }
    // The weapon bit is added to those already held, while the ammunition count is replaced. Tests
    // that need a bare bot must clear stats[7] and the ammunition themselves.
    void mfGive(CSObject* b, int weapon, int ammo)
    {
        b->ps->stats[7] |= kBit[weapon];
        if (kSlot[weapon] >= 0)
            b->ps->ammo[kSlot[weapon]] = (short)ammo;
    }
    // The proposals on the world's list: singles and the alternatives of groups.
    std::vector<SOpView> mfProposals(int* groups = nullptr)
    {
        std::vector<SOpView> out;
        int g = 0;
        // The list is circular and its head is embedded in the world, so the walk ends on coming
        // back to the head, and an empty list ends at once. LINK_OWNER turns a link back into the
        // operation that contains it.
        SListLink* head = &mpWorld->OperationList;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            SPossibleOperation* op = LINK_OWNER(SPossibleOperation, sibling, l);
            auto view = [&](SPossibleOperation* x) {
                out.push_back({ x->sentence ? x->sentence->name : nullptr, x->mfKind(), x->iP, x->plus, x->sP, x->Subj });
            };
            // An operation without a sentence is the head of a group: it is counted, and its
            // alternatives are listed in its place. A group of two and two single proposals thus
            // give the same number of views, and the group count tells them apart.
            if (!op->sentence) {
                g++;
                for (SListLink* c = op->alternatives.mpNext; c != &op->alternatives; c = c->mpNext)
                    view(LINK_OWNER(SPossibleOperation, sibling, c));
            } else {
                view(op);
            }
        }
        if (groups)
            *groups = g;
        return out;
    }
    // A set drops order and repeats, so use it to ask which sentences were proposed; mfProposals
    // is needed where the number of proposals or their weapon and weight matter.
    std::set<std::string> mfProposedNames()
    {
        std::set<std::string> s;
        for (const SOpView& v : mfProposals())
            s.insert(v.sentence ? v.sentence : "");
        return s;
    }
    // Both results are cleared first, so a procedure that sets nothing reads as 0 and an empty
    // text instead of the previous run's answer. With an unknown name nothing runs and 0 comes
    // back, but Proc has already failed the test.
    int mfRun(const char* name, CIdealObject* owner, CWorld_Event* v = nullptr)
    {
        mProc.ResultFrame.i_result = 0;
        mProc.ResultFrame.s_result = nullptr;
        if (CAIFunction* f = Proc(name))
            f->mpProcedure(owner, v, &mProc);
        return mProc.ResultFrame.i_result;
    }
    // The text belongs to the latest mfRun, and the next run clears it. A null text is turned into
    // an empty string so that it can be compared.
    std::string mfText() const { return mProc.ResultFrame.s_result ? mProc.ResultFrame.s_result : ""; }
    // The grenade dodger's objective of a file whose grenade state template
    // has the given keys and blocks after its name.
    CIdeal_Objective_Object* mfGrenadeDodger(const char* grenadeState)
    {
        // The text passed in goes directly behind the template key of a block still open, so it
        // must supply the remaining keys and the closing brace. It may carry further whole blocks
        // after that, as one test does with a rocket state.
        mfWriteAI("dodge", std::string(kFightAI) +
                               "{\n \"classname\" \"Circumstance\" \"name\" \"C_GrenadeState\" \"template\" \"1\" " +
                               grenadeState +
                               "{\n \"classname\" \"Objective\" \"name\" \"OB_GL_Deviation\" \"template\" \"1\"\n}\n");
        mfSpawnAI("dodge", "55555");
        return mfObjective("OB_GL_Deviation");
    }
};

// A weights procedure of fixed outputs, for the selection's tie rules.
int gW[6];
// The outputs come in pairs for duel, prosecution and evasion: the small w is the weapon's index,
// the capital W the style's weight. The values come from a global because the selection takes a
// plain function pointer with no room for data. All six pointers are written without a test, so
// they must not be null.
void FixedWeights(CIdeal_Objective_Object*, int* dw, int* dW, int* pw, int* pW, int* ew, int* eW)
{
    *dw = gW[0], *dW = gW[1], *pw = gW[2], *pW = gW[3], *ew = gW[4], *eW = gW[5];
}

} // namespace

// Runs the real weighing on one scene per row. Several rows stand on both sides of a limit: a bot
// with 15 health gets 40 for evasion at 512 units, but at 600 units 30 for evasion and 10 for the
// duel.
TEST_F(FightTest, WeightsAndWeaponsByDistanceHealthHeightAndArms)
{
    struct SRow
    {
        const char* name;
        // The enemy is placed at height -dz, so a dz of 100 puts the bot 100 units above it.
        float hp, dx, dz;                    // enemy at (dx, 0, -dz) from the bot
        // Pairs of weapon index and ammunition, passed to mfGive.
        std::vector<std::pair<int, int>> arms;
        // Small letters are the weapons expected for a style, capitals the weights, in the order
        // of the procedure's outputs.
        int dw, dW, pw, pW, ew, eW;
    };
    // The height rows show steps of 10 on the duel: two steps give 20, three give 30, while
    // prosecution stays at 570. The two rows for weapon 8 show a strict ammunition limit: 20 cells
    // leave it out and 21 bring it in for duel and evasion.
    const SRow rows[] = {
        { "full health near: prosecution", 100, 300, 0, {}, 0, 0, 0, 570, 0, 0 },
        { "15 health at exactly 512", 15, 512, 0, {}, 0, 0, 0, 0, 0, 40 },
        { "15 health at 600", 15, 600, 0, {}, 0, 10, 0, 0, 0, 30 },
        { "health 50 near: evasion", 50, 300, 0, {}, 0, 0, 0, 0, 0, 20 },
        { "far and healthy: duel", 100, 1500, 0, {}, 0, 20, 0, 0, 0, 0 },
        { "100 above at 150: two height steps", 100, 150, 100, {}, 0, 20, 0, 570, 0, 0 },
        { "same spot: height 1, three steps", 100, 0, 0, {}, 0, 30, 0, 570, 0, 0 },
        { "rifle 6 and machine gun 60 at 300", 100, 300, 0, { { 4, 6 }, { 1, 60 } }, 1, 0, 1, 570, 4, 0 },
        { "supersonic with exactly q cells is left out", 100, 1100, 0, { { 8, 20 } }, 0, 20, 0, 0, 0, 0 },
        { "supersonic with q + 1 cells", 100, 1100, 0, { { 8, 21 } }, 8, 20, 0, 0, 8, 0 },
        { "elektra alone wins every style", 100, 300, 0, { { 7, 60 } }, 7, 0, 7, 570, 7, 0 },
        { "no ammunition: pistol", 100, 300, 0, { { 5, 0 }, { 1, 0 } }, 0, 0, 0, 570, 0, 0 },
        { "rockets near beat the machine gun in evasion", 100, 300, 0, { { 5, 10 }, { 1, 20 } }, 5, 0, 1, 570, 5, 0 },
    };
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting");
    ASSERT_NE(f, nullptr);
    for (const SRow& r : rows) {
        mpBot->health = r.hp;
        // Arms are taken away before each row, since mfGive adds bits and sets just the slots of
        // the weapons it is given; otherwise weapons of earlier rows would take part in the
        // choice.
        mpBot->ps->stats[7] = 1;
        memset(mpBot->ps->ammo, 0, sizeof mpBot->ps->ammo);
        for (auto& a : r.arms)
            mfGive(mpBot, a.first, a.second);
        mpEnemy->origin[0] = r.dx;
        mpEnemy->origin[2] = -r.dz;
        mfSetEnemy(f, mpEnemy);
        // No row expects -9, so an output that was left unwritten differs from one that was set to
        // 0.
        int out[6] = { -9, -9, -9, -9, -9, -9 };
        GetFightingWeights_AND_Weapons(f, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{ r.dw, r.dW, r.pw, r.pW, r.ew, r.eW })) << r.name;
    }
    // Without an enemy nothing is written; null outputs are skipped.
    mfSetEnemy(f, nullptr);
    int kept = -9;
    GetFightingWeights_AND_Weapons(f, &kept, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kept, -9);
    mfSetEnemy(f, mpEnemy);
    // There is nothing to compare here: with an enemy present and no output wanted, the call has
    // to come back without writing through a null pointer.
    GetFightingWeights_AND_Weapons(f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// FixedWeights replaces the real weighing, which leaves just the choice under test. A call that
// lacks its objective or its procedure gives -2, a bot that may not start a fight gives -1, and
// otherwise the weapon index comes back.
TEST_F(FightTest, SelectionPicksTheStyleWeaponAndWishesIt)
{
    CIdeal_Objective_Object* c = mfObjective("OB_Fighting_Control");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SelectFightingWeapon(nullptr, FixedWeights), -2);
    EXPECT_EQ(SelectFightingWeapon(c, nullptr), -2);

    // The choice has two stages. Duel and prosecution are compared first, with a tie going to
    // prosecution; evasion then has to be strictly heavier than the winner. With 30, 20 and 31
    // evasion's weapon 6 is picked, with 30, 20 and 30 the duel's weapon 1 stays.
    struct { const char* name; int w[6]; int pick; } rows[] = {
        { "prosecution over a lighter duel", { 1, 10, 2, 20, 3, 5 }, 2 },
        { "a tie goes to prosecution", { 1, 10, 2, 10, 3, 5 }, 2 },
        { "the heavier duel", { 1, 30, 2, 20, 3, 5 }, 1 },
        { "evasion heavier than the pick", { 1, 30, 2, 20, 6, 31 }, 6 },
        { "a tie with evasion keeps the pick", { 1, 30, 2, 20, 6, 30 }, 1 },
        { "index 0 wishes nothing", { 0, 30, 2, 20, 6, 10 }, 0 },
    };
    mfNearest(c, { mpEnemy });
    for (auto& r : rows) {
        memcpy(gW, r.w, sizeof gW);
        mpWorld->knock_info.Direct_latched_buttons = 0;
        EXPECT_EQ(SelectFightingWeapon(c, FixedWeights), r.pick) << r.name;
        // A weapon is wished for by bit 15 plus its index, so a pick of 2 sets bit 17, which is
        // 0x20000. A pick of 0 must leave the buttons untouched, which is why they are cleared
        // before each row.
        EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons, r.pick ? 1u << (15 + r.pick) : 0u) << r.name;
        EXPECT_EQ(c->TargetsFild.Enemy, mpEnemy) << r.name;
    }
    // No enemy known: the bot itself stands in.
    mfNearest(c, {}, 0);
    // Atom 0 still holds the enemy from the rows above. The count of 0 is what makes the selection
    // ignore it.
    SelectFightingWeapon(c, FixedWeights);
    EXPECT_EQ(c->TargetsFild.Enemy, mpBot);
    // Dead, or a fight (or a fire objective) already running: -1.
    mpBot->health = 0;
    // The weights procedure and the objective are fine here, so this -1 is a refusal and differs
    // from the -2 for missing arguments.
    EXPECT_EQ(SelectFightingWeapon(c, FixedWeights), -1);
    mpBot->health = 100;
    for (const char* running : { "OB_FightingPros", "OB_MACHINEGUN_Fire" }) {
        CIdeal_Objective_Object* x = mfObjective(running);
        EXPECT_EQ(SelectFightingWeapon(c, FixedWeights), -1) << running;
        x->mfFree();
        // With the running objective freed the same call chooses again, so the refusal depends on
        // what is alive at the time of the call and leaves nothing behind.
        EXPECT_GE(SelectFightingWeapon(c, FixedWeights), 0) << running;
    }
}

// Four enemies are offered and two proposals are expected: the unseen one with a sighting 26
// seconds old is passed over, and the fourth lies beyond the count. The other two become the
// alternatives of one group, so they compete with each other.
TEST_F(FightTest, ControlProposesFightsByEnemyKindAndSkill)
{
    CIdeal_Objective_Object* c = mfObjective("OB_Fighting_Control");
    ASSERT_NE(c, nullptr);
    CS_VP_Ideal_Bot_Object* human = mfMakeBot();
    CS_VP_Ideal_Bot_Object* stale = mfMakeBot();
    // The type is overwritten to make this bot pass for a player, and the old value is put back
    // further down.
    const int type = human->ObjectType;
    human->ObjectType = 1;   // a player
    mfState(c, mpEnemy, true);
    mfState(c, human, true);
    mfState(c, stale, false)->mfSetFloat(11, gPrGlobals.time - 26);
    // 2.5 visits atoms 0, 1 and 2; atom 3 is beyond.
    CS_VP_Ideal_Bot_Object* beyond = mfMakeBot();
    // This enemy is in sight like the first two, so the count alone can keep it out of the
    // proposals.
    mfState(c, beyond, true);
    mfNearest(c, { mpEnemy, human, stale, beyond }, 2.5f);

    for (const char* skill : { "55555", "59999", "50000" }) {
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", skill);
        // The second digit of the skill string scales the weight 75 * k - 100, added for a player
        // and subtracted for a bot. Digit 5 gives 275 and -275. Digit 0 gives -100 for the player
        // and 100 for the bot, so the preference turns round.
        const float k = (float)(skill[1] - '0');
        mpWorld->mfClearOperations();
        mfRun("Fighting_Control_Think", c);
        int groups = 0;
        std::vector<SOpView> ops = mfProposals(&groups);
        EXPECT_EQ(groups, 1) << skill;
        // The two entries are indexed directly below, so a wrong count has to stop the test here.
        ASSERT_EQ(ops.size(), 2u) << skill;
        EXPECT_STREQ(ops[0].sentence, "S_BeginNewFighting");
        EXPECT_EQ(ops[0].kind, 5);
        EXPECT_EQ(ops[0].subject, mpEnemy);
        EXPECT_FLOAT_EQ(ops[0].plus, -(75 * k - 100)) << skill;
        EXPECT_EQ(ops[1].subject, human);
        EXPECT_FLOAT_EQ(ops[1].plus, 75 * k - 100) << skill;
        // The think sets its own next run half a second ahead; the event entry further down can
        // bring that forward.
        EXPECT_FLOAT_EQ(c->nextthink, gPrGlobals.time + 0.5f);
    }
    // A fight the control started is running: no proposals.
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting", c);
    // The style is hung under the fight, and the fight under the control, because the control
    // recognises a fight it started by this chain.
    mfObjective("OB_FightingDuel", f, 2);
    mpWorld->mfClearOperations();
    mfRun("Fighting_Control_Think", c);
    EXPECT_TRUE(mfProposals().empty());
    human->ObjectType = type;

    // Perception wakes the think; a pick-up of its own re-selects.
    c->mfSetNextThink(gPrGlobals.time + 0.5f);
    CWorld_Event v;
    v.event_type = 27;
    v.event_sub_type = 2;
    mfRun("Fighting_Control_event_entry", c, &v);
    EXPECT_FLOAT_EQ(c->nextthink, gPrGlobals.time + 0.5f) << "subtype 2 is not a wake-up";
    v.event_sub_type = 5;
    mfRun("Fighting_Control_event_entry", c, &v);
    EXPECT_FLOAT_EQ(c->nextthink, gPrGlobals.time);
}

// The check first goes through its reasons to end and returns a code with a text. If none applies
// it returns 0 and decides between a full plan, a shot alongside the running style, and nothing.
TEST_F(FightTest, FightingCheckEndsPlansOrShoots)
{
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting");
    ASSERT_NE(f, nullptr);
    mfSetEnemy(f, mpEnemy);
    // targ_time is the moment the fight runs out, not a duration. S_BeginNewFighting gives it the
    // same 35 seconds.
    f->TargetsFild.targ_time = gPrGlobals.time + 35;
    CIdeal_Circumstance_Object* st = mfState(f, mpEnemy, true);

    // Ends, in order.
    struct { const char* name; int code; const char* text; } ends[] = {
        { "dead", -1, "BOT_DIE_OR_NULL_ENEMY" },
        { "enemy dead", -1, "ENEMY_DIE!!!" },
        { "time out", 5, "FIGHTING_END_TIME_OUT" },
        { "team mate", 14, "FIGHTING_END_ENEMY_IS_NOT_ENEMY" },
        { "lost 31 s", 15, "FIGHTING_END_ENEMY_LOST" },
    };
    for (auto& e : ends) {
        // Every row sets all five conditions anew and spoils exactly the one it is named after.
        // strcmp gives 0 on a match, so the value after the question mark is the sound one and the
        // value after the colon the spoiled one.
        mpBot->health = strcmp(e.name, "dead") ? 100 : 0;
        st->mfSetFloat(6, strcmp(e.name, "enemy dead") ? 100 : 0.5f);
        f->TargetsFild.targ_time = gPrGlobals.time + (strcmp(e.name, "time out") ? 35 : -1);
        // The same two bots are enemies in DM and team mates under TEAM, so nothing about the bots
        // themselves has to change.
        SetVariable("sv_GameType", strcmp(e.name, "team mate") ? "DM" : "TEAM");
        gServer.mfSetGameType();
        st->mfSetFloat(11, gPrGlobals.time - (strcmp(e.name, "lost 31 s") ? 0 : 31));
        EXPECT_EQ(mfRun("Fighting_Check", f), e.code) << e.name;
        EXPECT_EQ(mfText(), e.text) << e.name;
    }
    SetVariable("sv_GameType", "DM");
    gServer.mfSetGameType();
    // The last row leaves the sighting 31 seconds old. Everything is put back so that none of the
    // reasons to end can hide the decisions below.
    mpBot->health = 100;
    st->mfSetFloat(6, 100);
    st->mfSetFloat(11, gPrGlobals.time);
    f->TargetsFild.targ_time = gPrGlobals.time + 35;

    // Decisions.
    struct SRow
    {
        const char* name;
        const char* style;   // running style (main objective under the fight), or null
        bool firing, seen;
        float planAge;       // seconds since the last plan
        const char* expect;  // "plan", "shoot" or "none"
    };
    // The age of the last plan counts when fire runs without a style: 2.5 seconds is old enough
    // for a new plan, 1 second is not. A style without fire asks for a shot if the enemy is seen,
    // and with both running the check leaves things alone even after 5 seconds.
    const SRow rows[] = {
        { "nothing runs", nullptr, false, true, 0, "plan" },
        { "style, seen, no fire: shoot", "OB_FightingPros", false, true, 0, "shoot" },
        { "style, unseen: nothing", "OB_FightingPros", false, false, 5, "none" },
        { "fire only, plan 2.5 s old", nullptr, true, true, 2.5f, "plan" },
        { "fire only, plan 1 s old", nullptr, true, true, 1, "none" },
        { "style and fire", "OB_FightingDuel", true, true, 5, "none" },
    };
    // These bits are weapons 5 and 4 of kBit, and their ammunition lies in slots 1 and 5 of the
    // bot. Both weapons are needed, since the proposals must name a weapon that the bot holds.
    mpBot->ps->stats[7] |= 0x20 | 0x10;
    mpBot->ps->ammo[1] = 10;   // rockets: prosecution and evasion weapon near
    mpBot->ps->ammo[5] = 10;   // slugs
    for (const SRow& r : rows) {
        mpWorld->mfClearOperations();
        CIdeal_Objective_Object* s = r.style ? mfObjective(r.style, f, 2) : nullptr;
        CIdeal_Objective_Object* x = r.firing ? mfObjective("OB_RIFLE_Fire", f) : nullptr;
        if (s)
            s->parent_objective = f;
        st->last_value = r.seen ? 1.0f : 0.0f;
        // Slot 1 stores the time of the last plan in tenths of a second. A plan 2.5 seconds old at
        // time 100 is written as 975.
        f->mfSetVarInt(1, (int)((gPrGlobals.time - r.planAge) * 10));
        EXPECT_EQ(mfRun("Fighting_Check", f), 0) << r.name;
        std::set<std::string> names = mfProposedNames();
        if (!strcmp(r.expect, "plan")) {
            EXPECT_EQ(names, (std::set<std::string>{ "S_NewDuel", "S_NewPros", "S_NewEvas", "S_DuringSooting" })) << r.name;
            // Planning stamps the slot with the present, 1000 at time 100, and so starts the wait
            // for the next plan.
            EXPECT_EQ(f->mfGetVarInt(1), (int)(gPrGlobals.time * 10)) << r.name;
            for (const SOpView& v : mfProposals()) {
                EXPECT_EQ(v.subject, mpEnemy);
                // A style's proposal carries what its sentence needs to start it: the objective's
                // name in sP, the weapon in iP and the style's weight in plus. At 300 units and
                // full health that weight is the 570 of the weights test, and the rocket launcher
                // takes the weapon's place.
                if (!strcmp(v.sentence, "S_NewPros")) {
                    EXPECT_STREQ(v.sP, "OB_FightingPros");
                    EXPECT_EQ(v.iP, 5);
                    EXPECT_FLOAT_EQ(v.plus, 570);
                }
                if (!strcmp(v.sentence, "S_DuringSooting"))
                    EXPECT_FLOAT_EQ(v.plus, 100);
            }
        } else if (!strcmp(r.expect, "shoot")) {
            std::vector<SOpView> ops = mfProposals();
            ASSERT_EQ(ops.size(), 1u) << r.name;
            EXPECT_STREQ(ops[0].sentence, "S_DuringSooting");
            EXPECT_EQ(ops[0].kind, 3);
            EXPECT_EQ(ops[0].iP, 5) << "the prosecution weapon while prosecution runs";
        } else {
            EXPECT_TRUE(names.empty()) << r.name;
        }
        // Style and fire are freed after each row, because the check decides by what is alive and
        // the next row must start with nothing running.
        if (s)
            s->mfFree();
        if (x)
            x->mfFree();
    }
    // The check also hands the fight's enemy to the bot itself.
    EXPECT_EQ(mpBot->enemy, mpEnemy);
}

// When a child objective ends, its kind, its end code and the enemy's visibility decide what
// follows: the fight ends too, new styles are proposed, or nothing happens yet.
TEST_F(FightTest, ChildEndsDecideTheNextPlan)
{
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting");
    ASSERT_NE(f, nullptr);
    mfSetEnemy(f, mpEnemy);
    CIdeal_Circumstance_Object* st = mfState(f, mpEnemy, true);
    const std::set<std::string> all = { "S_NewDuel", "S_NewPros", "S_NewEvas" };
    struct SRow
    {
        const char* child;
        int code;
        bool seen;
        bool ends;
        std::set<std::string> proposed;
    };
    // Codes 1, 2 and 6 end the fight in these rows. Code 7 ends it after evasion, yet leads to a
    // new plan after a duel. Codes 3, 14 and 15 propose the styles other than the one that just
    // ended, and with the enemy out of sight prosecution alone is proposed. The end of a fire
    // objective proposes nothing.
    const SRow rows[] = {
        { "OB_FightingDuel", 1, true, true, {} },
        { "OB_FightingPros", 2, true, true, {} },
        { "OB_FightingDuel", 6, true, true, {} },
        { "OB_FightingEvas", 7, true, true, {} },
        { "OB_FightingDuel", 7, true, false, all },
        { "OB_FightingDuel", 8, true, false, all },
        { "OB_FightingPros", 5, true, false, all },
        { "OB_FightingEvas", 9, true, false, all },
        { "OB_FightingDuel", 11, true, false, {} },
        { "OB_FightingDuel", 3, true, false, { "S_NewPros", "S_NewEvas" } },
        { "OB_FightingPros", 15, true, false, { "S_NewDuel", "S_NewEvas" } },
        { "OB_FightingEvas", 14, true, false, { "S_NewDuel", "S_NewPros" } },
        { "OB_FightingDuel", 8, false, false, { "S_NewPros" } },
        { "OB_RIFLE_Fire", 4, true, false, {} },
    };
    for (const SRow& r : rows) {
        mpWorld->mfClearOperations();
        // A row that ends the fight leaves it marked as free. The mark has to be taken off before
        // the next row, or that row would look as if it had ended the fight as well.
        f->mfSetObjFree(0);
        f->mfSetVarInt(1, 0);
        st->last_value = r.seen ? 1.0f : 0.0f;
        CIdeal_Objective_Object* k = mfObjective(r.child, f);
        CWorld_Event v;
        // The event brings the end code in i_command and the ended child in data, so the fight can
        // ask which style it was.
        v.i_command = r.code;
        v.data = k;
        mfRun("Fighting_CheckChild", f, &v);
        // The event merely borrows the child. It is detached before the child is freed at the end
        // of the row.
        v.data = nullptr;
        std::string name = std::string(r.child) + " " + std::to_string(r.code);
        EXPECT_EQ(f->mfObjFree() != 0, r.ends) << name;
        EXPECT_EQ(mfProposedNames(), r.proposed) << name;
        // Code 11 proposes nothing but stamps the plan slot with the present, which puts the next
        // plan off. The other codes leave the slot at the 0 it was given above.
        EXPECT_EQ(f->mfGetVarInt(1), r.code == 11 ? (int)(gPrGlobals.time * 10) : 0) << name;
        k->mfFree();
    }
    f->mfSetObjFree(0);
    // The enemy killed ends the fight; an attack lets it plan at once.
    CWorld_Event kill;
    kill.event_type = 27;
    kill.event_sub_type = 1;
    kill.mfSetActor(mpEnemy);
    mfRun("Fighting_Event_Entry", f, &kill);
    // The stamp is set 10 seconds back, 1000 - 100 = 900. That is older than the 2.5 seconds which
    // already suffice in Fighting_Check, so the next check may plan without waiting.
    EXPECT_EQ(f->mfGetVarInt(1), (int)(gPrGlobals.time * 10 - 100));
    kill.event_type = 6;
    kill.event_sub_type = 0;
    mfRun("Fighting_Event_Entry", f, &kill);
    EXPECT_TRUE(f->mfObjFree());
}

// Follows the whole chain: the control's sentence creates the fight, the fight's sentence creates
// a style with its fire objective, and fire objectives that do not fit the chosen weapon and enemy
// are removed.
TEST_F(FightTest, SentencesStartFightsStylesAndFire)
{
    CIdeal_Objective_Object* c = mfObjective("OB_Fighting_Control");
    CIdeal_Sentence_Object* s = c->mfGetSentence("S_BeginNewFighting");
    ASSERT_NE(s, nullptr);
    SPossibleOperation* p = mpWorld->mfAddPossibleOperation(nullptr, s, c, 5, mpEnemy, 0, 0, nullptr);
    // The sentence procedures take subject, weapon and objective name from the chosen operation.
    // No choosing runs in this test, so the field is filled by hand.
    s->chosen_operation = p;
    mfRun("S_BeginNewFighting", s);
    auto* f = static_cast<CIdeal_Objective_Object*>(c->mfFindObject("OB_Fighting", nullptr, E_IO_Objective, true));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->parent_objective, c);
    EXPECT_EQ(f->TargetsFild.Enemy, mpEnemy);
    EXPECT_EQ(f->TargetsFild.move_to, 1);
    EXPECT_FLOAT_EQ(f->TargetsFild.targ_time, 135);
    // The plan stamp lies 0.2 seconds before the present: at time 100 that is 1000 - 2 = 998.
    EXPECT_EQ(f->mfGetVarInt(1), 998);
    // The same enemy later changes nothing; another one takes the fight over.
    gPrGlobals.time = 110;
    mfRun("S_BeginNewFighting", s);
    EXPECT_FLOAT_EQ(f->TargetsFild.targ_time, 135);
    CS_VP_Ideal_Bot_Object* other = mfMakeBot();
    p->Subj = other;
    // Subj and subject_id name the same object in two ways and have to be changed together.
    p->subject_id = other->global_id;
    mfRun("S_BeginNewFighting", s);
    EXPECT_EQ(f->TargetsFild.Enemy, other);
    // Taking over a new enemy starts a fresh 35 seconds from the present, 110 + 35 = 145.
    EXPECT_FLOAT_EQ(f->TargetsFild.targ_time, 145);
    // The control and one fight: the change of enemy reuses the running fight instead of adding a
    // second one.
    EXPECT_EQ(mfLive(E_IO_Objective).size(), 2u);

    // A style: main objective under the fight, its fire objective beside it.
    mfSetEnemy(f, mpEnemy);
    mpEnemy->origin[0] = 50;   // closer than 100
    mfState(f, mpEnemy, true);
    // It has the right enemy and the right parent, so its weapon is the reason why it has to go.
    CIdeal_Objective_Object* stray = mfObjective("OB_MACHINEGUN_Fire", f);
    mfSetEnemy(stray, mpEnemy);
    CIdeal_Sentence_Object* duel = f->mfGetSentence("S_NewDuel");
    ASSERT_NE(duel, nullptr);
    // The operation says weapon 4, which S_NewLowFighting turns into the rifle's fire objective
    // next to the duel.
    duel->chosen_operation = mpWorld->mfAddPossibleOperation(nullptr, duel, f, 2, mpEnemy, 0, 4, "OB_FightingDuel");
    mpWorld->knock_info.Direct_latched_buttons = 0;
    mfRun("S_NewLowFighting", duel);
    CIdeal_Objective_Object* m = mpWorld->main_objective;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "OB_FightingDuel");
    EXPECT_EQ(m->parent_objective, f);
    EXPECT_EQ(m->TargetsFild.Enemy, mpEnemy);
    EXPECT_FLOAT_EQ(m->TargetsFild.targ_value, 100) << "at least 100";
    // The other weapon's fire objective went; only the chosen one is left.
    std::vector<std::string> fire;
    for (CIdealObject* o : mfLive(E_IO_Objective))
        if (IsFireObjective(o)) {
            fire.push_back(o->name);
            EXPECT_EQ(static_cast<CIdeal_Objective_Object*>(o)->TargetsFild.Enemy, mpEnemy);
            EXPECT_EQ(static_cast<CIdeal_Objective_Object*>(o)->parent_objective, f);
        }
    EXPECT_EQ(fire, (std::vector<std::string>{ "OB_RIFLE_Fire" }));
    // The style wishes its weapon as well: bit 15 + 4 = 19 is 0x80000.
    EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons, 0x80000u);
    // Shooting with the same weapon and enemy keeps that fire objective.
    CIdeal_Sentence_Object* shoot = f->mfGetSentence("S_DuringSooting");
    shoot->chosen_operation = mpWorld->mfAddPossibleOperation(nullptr, shoot, f, 3, mpEnemy, 0, 4, nullptr);
    // The answer is 0 when a fire objective for this weapon and enemy is already there and stays,
    // and 1 in the next call, where the enemy differs.
    EXPECT_EQ(RemoveOtherFireObjectives("OB_RIFLE_Fire", mpEnemy, shoot), 0);
    EXPECT_EQ(RemoveOtherFireObjectives("ob_rifle_fire", other, shoot), 1) << "another enemy";
}

// Each row meets one end condition of the course that the fire checks share, and the last one
// meets none. The same code can come with different texts, as 6 does for a missing enemy, for the
// main objective and for a second fire objective, so both are compared.
TEST_F(FightTest, FirePrologueEndCodes)
{
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting");
    CIdeal_Objective_Object* x = mfObjective("OB_RIFLE_Fire", f);
    ASSERT_NE(x, nullptr);
    CIdeal_Circumstance_Object* st = mfState(x, mpEnemy, true);
    struct { const char* name; int code; const char* text; } rows[] = {
        { "no enemy", 6, "NO_ENEMY!" },
        { "no ammunition", 4, "FIGHTING_END_NOT_AMMO" },
        { "main", 6, "IS_MAIN" },
        { "enemy dead", 1, "FIGHTING_END_ENEMY_DIE" },
        { "team", -1, "FIGHTING_END_ENEMY_IS_NOT_ENEMY!!!" },
        { "other fire", 6, "OTHER_FIRE" },
        { "goes on", 0, "" },
    };
    for (auto& r : rows) {
        mfSetEnemy(x, strcmp(r.name, "no enemy") ? mpEnemy : nullptr);
        // A fire objective has to run beside the main one. In the "main" row it is made the main
        // objective itself, and in the others the fight takes that place.
        mpWorld->main_objective = strcmp(r.name, "main") ? f : x;
        st->mfSetFloat(6, strcmp(r.name, "enemy dead") ? 50 : 0.5f);
        SetVariable("sv_GameType", strcmp(r.name, "team") ? "DM" : "CTF");
        gServer.mfSetGameType();
        CIdeal_Objective_Object* y = strcmp(r.name, "other fire") ? nullptr : mfObjective("OB_PISTOL_Fire", f);
        // The starting text is none of the expected ones, so a prologue that forgets to write it
        // fails, even in the row that expects an empty string.
        const char* text = "unset";
        EXPECT_EQ(FireCheckPrologue(x, mpBot, strcmp(r.name, "no ammunition") ? 5 : 0, &text), r.code) << r.name;
        EXPECT_STREQ(text, r.text) << r.name;
        if (y)
            y->mfFree();
    }
    mpWorld->main_objective = f;
    // The check itself: the pistol never runs out, the supersonic needs more than a shot.
    mfGive(mpBot, 8, 20);
    CIdeal_Objective_Object* sonic = mfObjective("OB_PISTOL_Fire", f);
    mfSetEnemy(sonic, mpEnemy);
    // The rifle's fire objective must be gone before the next checks, or they would end with 6 for
    // a second fire objective. The checks are run by name, so one objective serves for both
    // weapons.
    x->mfFree();
    // Exactly 20 cells are not enough here, in line with the weighing, which passes weapon 8 over
    // at 20.
    EXPECT_EQ(mfRun("SUPERSONIC_Fire_Check", sonic), 4);
    EXPECT_EQ(mfRun("PISTOL_Fire_Check", sonic), 0) << mfText();
}

// Both gates keep their times in the objective's integer slots as tenths of a second. The probes
// therefore stand 0.1 second to either side of a limit and never on it.
TEST_F(FightTest, RateGatesPassAndStamp)
{
    CIdeal_Objective_Object* o = mfObjective("OB_RIFLE_Fire");
    ASSERT_NE(o, nullptr);
    // Single shot, skill 5, step 0.2: passes once the time exceeds stamp + 0.8.
    gPrGlobals.time = 0.7f;
    EXPECT_FALSE(SingleShotGate(o, 5, 0.2f));
    gPrGlobals.time = 0.9f;
    EXPECT_TRUE(SingleShotGate(o, 5, 0.2f));
    EXPECT_EQ(o->mfGetVarInt(0), 9);
    // The pass at 0.9 left a stamp of 9, so the gate opens again after 0.9 + 0.8 = 1.7 seconds:
    // 1.6 is too early and 1.8 passes.
    gPrGlobals.time = 1.6f;
    EXPECT_FALSE(SingleShotGate(o, 5, 0.2f));
    gPrGlobals.time = 1.8f;
    EXPECT_TRUE(SingleShotGate(o, 5, 0.2f));

    // Burst: both stamps 0 let every frame through after 1.5 + 0.2 s.
    CIdeal_Objective_Object* b = mfObjective("OB_MACHINEGUN_Fire");
    gPrGlobals.time = 2.4f;
    EXPECT_FALSE(BurstGate(b, 5));
    gPrGlobals.time = 2.6f;
    EXPECT_TRUE(BurstGate(b, 5));
    // The second call at the same time passes too, because with both stamps at 0 the pass does not
    // start a burst: slot 1 stays 0.
    EXPECT_TRUE(BurstGate(b, 5));
    EXPECT_EQ(b->mfGetVarInt(1), 0);
    // A pause begun at 10 s (stamp0 > stamp1): the burst begins 2.5 s later.
    b->mfSetVarInt(0, 100);
    b->mfSetVarInt(1, 50);
    gPrGlobals.time = 12.4f;
    EXPECT_FALSE(BurstGate(b, 5));
    gPrGlobals.time = 12.6f;
    EXPECT_TRUE(BurstGate(b, 5));
    // The first shot after the pause stamps slot 1 with 126. It is now greater than slot 0, which
    // still holds 100, and that order is what marks a burst.
    EXPECT_EQ(b->mfGetVarInt(1), 126);
    // In the burst (stamp0 < stamp1): passes while now - 0.8 > stamp1, stamping stamp0.
    gPrGlobals.time = 13.3f;
    EXPECT_FALSE(BurstGate(b, 5));
    gPrGlobals.time = 13.5f;
    EXPECT_TRUE(BurstGate(b, 5));
    // The limit was 12.6 + 0.8 = 13.4 seconds. Stamping slot 0 with 135 makes it the greater one
    // again, so the gate is back in a pause that began at 13.5.
    EXPECT_EQ(b->mfGetVarInt(0), 135);
}

// Runs every check twice on the same scene, first with the wrong weapon in hand and then with the
// right one. This separates asking for the weapon and looking at the enemy from the decision to
// fire.
TEST_F(FightTest, VisibleChecksAimShapeAskAndFire)
{
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting");
    CIdeal_Objective_Object* x = mfObjective("OB_RIFLE_Fire", f);
    ASSERT_NE(x, nullptr);
    mfSetEnemy(x, mpEnemy);
    mfState(x, mpEnemy, true);
    // The bot holds every weapon with 100 rounds, so no check can end for lack of ammunition.
    for (int k = 1; k <= 8; k++)
        mfGive(mpBot, k, 100);
    gPrGlobals.time = 100;
    struct SRow
    {
        const char* check;
        int weapon;
        float ex, ez;        // enemy position
        float expectZ;       // DirForLook z once the weapon is in hand
        bool fires;
    };
    // The expected height less the enemy's own is what a check adds to its aim. Seen from the
    // level rows, the rifle adds 32 (23 to 55), the hyperblaster 40 (15 to 55), the rocket
    // launcher nothing and the grenade launcher 32. In the raised rows the distance term is (500 -
    // 424.26) * 0.046 = 3.484.
    const SRow rows[] = {
        { "MACHINEGUN_Fire_Check", 1, 0, 0, 32 + 23, false },          // point blank: E to aim is straight up
        { "SHOTGUN_Fire_Check_1", 2, 0, 0, 32 + 23, false },
        { "RIFLE_Fire_Check_1", 4, 0, 0, 32 + 6, false },
        { "PISTOL_Fire_Check", 0, 0, 0, 32 + 23, false },              // O to R is zero: dot 0
        // 424 away, 300 up: a lift of (500 - 424.26) * 0.046 and the height bonus.
        { "MACHINEGUN_Fire_Check", 1, 300, 300, 300 + 32 + 3.484f + 3, false },
        { "MACHINEGUN_Fire_Check_1", 1, 300, 300, 300 + 32 + 3.484f + 8, false },
        { "RIFLE_Fire_Check", 4, 1000, 55 - 32, 55, true },            // straight ahead of the eye
        { "HYPERBLASTER_Fire_Check", 6, 1000, 15, 55, true },
        { "RLAUNCHER_Fire_Check", 5, 1000, 55, 55, true },
        { "GLAUNCHER_Fire_Check", 3, 1000, 55, 55 + 32, true },
    };
    for (const SRow& r : rows) {
        mpEnemy->origin[0] = r.ex;
        mpEnemy->origin[2] = r.ez;
        mpBot->ps->viewangles[0] = mpBot->ps->viewangles[1] = 0;
        mpWorld->knock_info = {};
        // The rate gates keep their stamps in these two slots. Cleared, they are wide open at time
        // 100; otherwise a shot in one row could hold back the shot of the next.
        x->mfSetVarInt(0, 0);
        x->mfSetVarInt(1, 0);
        // Not in hand: asks for it, looks, does not fire.
        mpBot->ps->stats[2] = (short)(r.weapon == 0 ? 1 : 0);
        EXPECT_EQ(mfRun(r.check, x), 0) << r.check;
        // Comparing the whole value also proves that the fire bit 0x1000 is not set. Unlike the
        // selection, a fire check does ask for weapon 0, with bit 15.
        EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons, 1u << (15 + r.weapon)) << r.check;
        EXPECT_TRUE(mpWorld->knock_info.KnockFlags & KF_LOOK_AT_DIR) << r.check;
        // In hand.
        mpWorld->knock_info = {};
        mpBot->ps->stats[2] = (short)r.weapon;
        EXPECT_EQ(mfRun(r.check, x), 0) << r.check;
        EXPECT_NEAR(mpWorld->knock_info.DirForLook[2], r.expectZ, 0.05f) << r.check << " at " << r.ex;
        // Firing needs the view to point at the aim. The view is level along x, so the rows with
        // the enemy straight ahead at 1000 units fire and the close or raised ones do not.
        EXPECT_EQ((mpWorld->knock_info.Direct_latched_buttons & 0x1000) != 0, r.fires) << r.check << " at " << r.ex;
    }
}

// Shows three outcomes for an enemy out of sight: the check fires on at the last seen place, waits
// without firing, or ends with code 7. Which one applies depends on the check and on the time
// since the last direct sighting.
TEST_F(FightTest, OutOfSightFollowsEachCheckWindow)
{
    CIdeal_Objective_Object* f = mfObjective("OB_Fighting");
    CIdeal_Objective_Object* x = mfObjective("OB_RIFLE_Fire", f);
    ASSERT_NE(x, nullptr);
    mfSetEnemy(x, mpEnemy);
    CIdeal_Circumstance_Object* st = mfState(x, mpEnemy, false);
    for (int k = 1; k <= 8; k++)
        mfGive(mpBot, k, 100);
    mpEnemy->origin[0] = 1000;
    st->mPoints[0][0] = 1000;
    st->mPoints[0][2] = 55 - 32;   // last seen straight ahead of the eye, 32 below
    struct SRow
    {
        const char* check;
        int weapon;
        float unseen;   // seconds since the last direct sighting
        int code;
        bool fires;
    };
    // Rows of the same check stand on both sides of its window. MACHINEGUN_Fire_Check_1 still
    // fires after 0.4 seconds and just waits after 0.6, while HYPERBLASTER_Fire_Check_2 fires
    // after 0.5 and gives up after 0.7.
    const SRow rows[] = {
        { "RIFLE_Fire_Check", 4, 0.1f, 7, false },
        { "MACHINEGUN_Fire_Check", 1, 0.1f, 7, false },
        { "SUPERSONIC_Fire_Check", 8, 0.1f, 7, false },
        { "MACHINEGUN_Fire_Check_1", 1, 0.4f, 0, true },
        { "MACHINEGUN_Fire_Check_1", 1, 0.6f, 0, false },
        { "ELEKTRA_Fire_Check_1", 7, 0.4f, 0, true },
        { "HYPERBLASTER_Fire_Check", 6, 0.4f, 0, false },
        { "HYPERBLASTER_Fire_Check_2", 6, 0.5f, 0, true },
        { "HYPERBLASTER_Fire_Check_2", 6, 0.7f, 7, false },
        { "RLAUNCHER_Fire_Check_1", 5, 0.5f, 0, true },
        { "RLAUNCHER_Fire_Check_2", 5, 1.4f, 0, true },
        { "RLAUNCHER_Fire_Check_2", 5, 1.6f, 0, false },
    };
    for (const SRow& r : rows) {
        mpWorld->knock_info = {};
        x->mfSetVarInt(0, 0);
        x->mfSetVarInt(1, 0);
        mpBot->ps->stats[2] = (short)r.weapon;
        // Slot 12 alone is aged. Slot 11 stays at the present, so the enemy does not count as lost
        // altogether.
        st->mfSetFloat(12, gPrGlobals.time - r.unseen);
        EXPECT_EQ(mfRun(r.check, x), r.code) << r.check << " " << r.unseen;
        EXPECT_EQ((mpWorld->knock_info.Direct_latched_buttons & 0x1000) != 0, r.fires) << r.check << " " << r.unseen;
    }
    // The pistol ends only when the enemy was not visible at the last evaluation either.
    mpBot->ps->stats[2] = 0;
    // The upper half of slot 14 holds the visibility at the last evaluation. With 1 there the
    // pistol waits one more round although the enemy is unseen now.
    st->mfSetShortHi(14, 1);
    EXPECT_EQ(mfRun("PISTOL_Fire_Check", x), 0);
    st->mfSetShortHi(14, 0);
    EXPECT_EQ(mfRun("PISTOL_Fire_Check", x), 7);
}

TEST_F(FightTest, SupersonicFiresWithinTenDegrees)
{
    // Created first and without being stored, so that the fire objective below is not the main
    // one; as the main objective its check would end with code 6.
    mfObjective("OB_Fighting");   // the main objective
    CIdeal_Objective_Object* x = mfObjective("OB_RIFLE_Fire");
    ASSERT_NE(x, nullptr);
    mfSetEnemy(x, mpEnemy);
    mfState(x, mpEnemy, true);
    mfGive(mpBot, 8, 100);
    mpEnemy->origin[0] = 1000;
    // The differences wrap into -180 .. 180: an enemy a hair to the right
    // lies at a yaw near 360 from a view of 0, and a view of 352 is 8 off.
    const struct { float enemyY, yaw; bool within; } rows[] = {
        { 0, 0, true },    { 0, 9, true },   { 0, -9, true }, { 0, 11, false },
        { 0, 352, true },  { 0, 348, false }, { -1, 0, true }, { -1, 359.5f, true },
    };
    // For an enemy at y 0 a view of 352 degrees is -8 after wrapping and fires, while 348 is -12
    // and does not. At y -1 the enemy lies at about 359.94 degrees, which without wrapping would
    // seem almost a full turn away from a view of 0.
    for (const auto& row : rows) {
        mpWorld->knock_info = {};
        x->mfSetVarInt(0, 0);
        mpEnemy->origin[1] = row.enemyY;
        mpBot->ps->stats[2] = 8;
        mpBot->ps->viewangles[1] = row.yaw;
        EXPECT_EQ(mfRun("SUPERSONIC_Fire_Check", x), 0) << mfText();
        EXPECT_EQ((mpWorld->knock_info.Direct_latched_buttons & 0x1000) != 0, row.within)
            << "enemy y " << row.enemyY << ", view yaw " << row.yaw;
    }
    mpEnemy->origin[1] = 0;
    mpWorld->knock_info = {};
    mpBot->ps->stats[2] = 4;
    mfRun("SUPERSONIC_Fire_Check", x);
    // The view is still on the enemy from the last row, but the rifle is in hand. The check
    // therefore asks for weapon 8, bit 15 + 8 = 23, and the equality shows that it does not fire.
    EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons, 1u << 23);
}

TEST_F(FightTest, PredictedPositionOnCarriersInTheAirAndStanding)
{
    CS_VP_Ideal_Bot_Object* carrier = mfMakeBot();
    carrier->velocity[0] = 100;
    mpEnemy->origin[0] = 0;
    mpEnemy->velocity[0] = 0;
    mpEnemy->velocity[1] = 200;
    mpEnemy->velocity[2] = 0;
    // 0x200 is the flag for standing on the ground. Together with groundobject it makes the
    // prediction add the carrier's movement and leave gravity out.
    mpEnemy->flags = 0x200;
    mpEnemy->groundobject = carrier;
    float p[3];
    // The sideways spread is drawn at random, so the bounds are checked over a series of draws.
    for (int i = 0; i < 20; i++) {
        PredictEnemyPosition(mpEnemy, 1, p);
        // The carrier's travel adds along x; the spread is sideways to the run (x), at most 16.
        EXPECT_NEAR(p[1], 200, 0.001f);
        EXPECT_NEAR(p[0], 100, 16.01f);
        // On the ground the height stays as it is, without any fall over the predicted second.
        EXPECT_FLOAT_EQ(p[2], 0);
    }
    mpEnemy->groundobject = nullptr;
    mpEnemy->flags = 0;
    mpEnemy->velocity[2] = 100;
    PredictEnemyPosition(mpEnemy, 0.5f, p);
    // In the air gravity of 800 takes part: (100 - 200) * 0.5 = -50, so after half a second the
    // enemy is expected below its present height although it is still rising now.
    EXPECT_FLOAT_EQ(p[2], (100 - 0.5f * 800 * 0.5f) * 0.5f);
    // No horizontal speed: no sideways spread.
    mpEnemy->velocity[0] = mpEnemy->velocity[1] = 0;
    // The spread follows the direction of the run. At a standstill there is no such direction, and
    // the position must come out exactly as it was.
    PredictEnemyPosition(mpEnemy, 1, p);
    EXPECT_FLOAT_EQ(p[0], 0);
    EXPECT_FLOAT_EQ(p[1], 0);
}

TEST(Dodging, DangerScoreAndSafety)
{
    // Score and safety are judged apart. The pair 100 and 200 scores 0 and is still unsafe,
    // because the second value has to exceed 200; the pair 65 and 201 scores (95 * 0.06) squared,
    // about 32.5, and is safe. For the first value the limit lies between 64 and 65.
    struct { float a, b, score; bool safe; } rows[] = {
        { 1000000, 1000000, 0, true },
        { 100, 200, 0, false },                              // b must exceed 200
        { 65, 201, (160 - 65) * 0.06f * (160 - 65) * 0.06f, true },
        { 64, 300, (96 * 0.06f) * (96 * 0.06f), false },
        { 40, 1000000, (120 * 0.06f) * (120 * 0.06f) + 16, false },
        { 1000, 100, 49, false },
    };
    for (auto& r : rows) {
        EXPECT_FLOAT_EQ(DangerScore(r.a, r.b), r.score) << r.a << " " << r.b;
        EXPECT_EQ(DangerSafe(r.a, r.b), r.safe) << r.a << " " << r.b;
    }
}

TEST(Dodging, LotteryOverTheWeights)
{
    // The weights add up to 110, and the first one covers picks up to 50 / 110 = 0.4545. So 0.45
    // still falls on index 0 and 0.46 on index 1.
    const float w[11] = { 50, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(DodgeLottery(w, 0.0f), 0);
    EXPECT_EQ(DodgeLottery(w, 0.45f), 0);
    EXPECT_EQ(DodgeLottery(w, 0.46f), 1);
    EXPECT_EQ(DodgeLottery(w, 0.999f), 1);
    const float zero[11] = {};
    // With no weight at all the draw ends on the last index, so a caller gets a valid move in this
    // case too.
    EXPECT_EQ(DodgeLottery(zero, 0.5f), 10);
    // Data from the AI file: a negative or non-finite weight takes no part.
    const float bad[11] = { -1000, NAN, INFINITY, 10, 0, 0, 0, 0, 0, 0, 0 };
    // Index 3 holds the one usable weight and must win for any pick. If -1000 were added to the
    // sum or NAN took part in a comparison, the result would depend on the pick or land elsewhere.
    for (float pick : { 0.0f, 0.5f, 0.99f })
        EXPECT_EQ(DodgeLottery(bad, pick), 3);
}

namespace {

// The reference map of a room 448 wide with a pillar in its middle: a 7 x 7
// grid of points 64 apart, the middle one left out, each linked to its
// eight neighbours, in the map file's form.
std::string RoomMap()
{
    std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
    // Tells whether a grid place holds a point: inside the 7 x 7 square and not the pillar in the
    // middle. Numbers, points and links all go through it, so they agree on which points exist.
    auto at = [](int i, int j) { return !(i == 0 && j == 0) && i >= -3 && i <= 3 && j >= -3 && j <= 3; };
    auto num = [&](int i, int j) {
        // A point's number is the count of existing points before it, row by row. The pillar takes
        // no number: (0, -1) is 23 and (0, 1) is 24, which gives 0 to 47 without a gap.
        int n = 0;
        for (int a = -3; a <= 3; a++)
            for (int b = -3; b <= 3; b++) {
                if (a == i && b == j)
                    return n;
                n += at(a, b);
            }
        return -1;
    };
    for (int i = -3; i <= 3; i++)
        for (int j = -3; j <= 3; j++) {
            if (!at(i, j))
                continue;
            std::string neis;
            // The links are counted while they are written, since the map text states their number
            // next to the list. A corner gets three neighbours, and a point next to the pillar
            // gets seven instead of eight.
            int n = 0;
            for (int di = -1; di <= 1; di++)
                for (int dj = -1; dj <= 1; dj++)
                    if ((di || dj) && at(i + di, j + dj))
                        neis += std::to_string(num(i + di, j + dj)) + " ", n++;
            char o[64];
            snprintf(o, sizeof o, "%d %d 30", i * 64, j * 64);
            text += "{\n\"classname\" \"refpoint\"\n\"origin\" \"" + std::string(o) + "\"\n\"num\" \"" +
                    std::to_string(num(i, j)) + "\"\n\"poitype\" \"6\"\n\"centr\" \"" + o +
                    "\"\n\"radius\" \"40\"\n\"nofneis\" \"" + std::to_string(n) + "\"\n\"referenceneis\" \"" + neis +
                    "\"\n\"averagepoi\" \"" + o + "\"\n\"nofenvpoi\" \"1\"\n\"environmentpoints0\" \"" + o +
                    "\"\n\"envpoiflags0\" \"0\"\n}\n";
        }
    return text;
}

} // namespace

TEST_F(FightTest, StyleTargetsAwayBehindAndToTheSide)
{
    // The map is global and may hold points from elsewhere, so it is emptied before the room is
    // loaded. The grid is built after the points, and the lookups below need it.
    gReferenceMap.mfReset();
    ASSERT_TRUE(gReferenceMap.mfSpawnMapUnitsFromDictionary(RoomMap().c_str()));
    gReferenceMap.mfBuildGrid();
    ASSERT_EQ(gReferenceMap.mfGetPointCount(), 48);
    // The bot on the room's left, the enemy right of the pillar looking at it.
    mpBot->origin[0] = -128, mpBot->origin[1] = 0, mpBot->origin[2] = 0;
    mpEnemy->origin[0] = 128, mpEnemy->origin[1] = 0, mpEnemy->origin[2] = 0;
    // A yaw of 180 looks along -x, toward the bot. Behind the enemy is therefore the side with x
    // above 128.
    mpEnemy->ps->viewangles[1] = 180;
    // The enemy's place at the height of the map's points, the reference for the distances below.
    const float Q[3] = { 128, 0, 30 };
    struct SRow { const char* style; const char* procedure; };
    for (SRow r : { SRow{ "OB_FightingEvas", "FightingEvas_GetTargetsFild" },
                    SRow{ "OB_FightingPros", "FightingPros_GetTargetsFild" },
                    SRow{ "OB_FightingDuel", "FightingDuel_GetTargetsFild" } }) {
        // The temporary vector lives until the end of this statement, which is long enough for the
        // lookup; its pointer must not be kept.
        mpBot->CurPoint = gReferenceMap.mfFindPointInGrid(std::vector<float>{ -128, 0, 30 }.data());
        ASSERT_NE(mpBot->CurPoint, nullptr);
        CIdeal_Objective_Object* s = mfObjective(r.style);
        ASSERT_NE(s, nullptr);
        mfSetEnemy(s, mpEnemy);
        mfState(s, mpEnemy, true);
        // Cleared so that the 1 or 2 checked below can only come from this run.
        s->TargetsFild.move_to = 0;
        mfRun(r.procedure, s);
        const float* t = s->TargetsFild.targ_poi;
        const float dx = t[0] - Q[0], dy = t[1] - Q[1];
        SCOPED_TRACE(std::string(r.style) + " at " + std::to_string(t[0]) + " " + std::to_string(t[1]));
        if (!strcmp(r.style, "OB_FightingEvas")) {
            EXPECT_EQ(s->TargetsFild.move_to, 1);
            // Bot and enemy stand at x -128 and 128, so 256 is their present distance, and the
            // squares are compared to save the root.
            EXPECT_GT(dx * dx + dy * dy, 256.0f * 256.0f) << "farther from the enemy than the bot";
        } else if (!strcmp(r.style, "OB_FightingPros")) {
            EXPECT_EQ(s->TargetsFild.move_to, 1);
            EXPECT_GT(dx, 0) << "behind the enemy's view";
        } else {
            EXPECT_EQ(s->TargetsFild.move_to, 2);
            // The duel names a map point as its target, and the target position has to be that
            // very point's place. The other two styles are told apart by a move_to of 1.
            EXPECT_EQ(s->TargetsFild.RPoint, gReferenceMap.mfFindPointInGrid(t));
            const float bx = t[0] - mpBot->origin[0], by = t[1] - mpBot->origin[1];
            // Both stand at y 0, so the line between them runs along x, and a target to the side
            // differs from the bot more in y than in x.
            EXPECT_GT(std::fabs(by), std::fabs(bx)) << "to the side of the line to the enemy";
        }
        s->mfFree();
    }
    // No current point and none found: the target field stays.
    gReferenceMap.mfReset();
    mpBot->CurPoint = nullptr;
    CIdeal_Objective_Object* s = mfObjective("OB_FightingEvas");
    mfSetEnemy(s, mpEnemy);
    s->TargetsFild.move_to = 0;
    mfRun("FightingEvas_GetTargetsFild", s);
    EXPECT_EQ(s->TargetsFild.move_to, 0);
}

// One event procedure is tried in two roles: a blast frees the states of grenades it accounts for,
// and a launch creates a state and fills in what the bot could not see.
TEST_F(FightTest, GrenadeEventsFreeBlastedStatesAndEstimateUnseenLaunches)
{
    CIdeal_Objective_Object* o = mfGrenadeDodger(
        "\"datasize\" \"2\"\n}\n"
        "{\n \"classname\" \"Circumstance\" \"name\" \"C_RocketState\" \"template\" \"1\" \"datasize\" \"2\"\n}\n");
    ASSERT_NE(o, nullptr);
    // Three grenades around a blast at the origin: seen at 50 and 100, unseen at 150.
    struct { float x; bool seen; bool freed; } rows[] = { { 50, true, true }, { 100, true, false }, { 150, false, true } };
    std::vector<CIdeal_Circumstance_Object*> states;
    std::vector<int> nums;
    for (auto& r : rows) {
        CS_VP_Ideal_Bot_Object* g = mfMakeBot();
        CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C_GrenadeState", g);
        ASSERT_NE(c, nullptr);
        // The reach of the blast depends on visibility: a seen grenade at 50 units is freed and
        // one at 100 kept, while an unseen one is freed even at 150. The distance is taken from
        // point 3 of the state, so the bots that stand in for grenades need no position.
        c->last_value = r.seen ? 1.0f : 0.0f;
        c->mPoints[3][0] = r.x;
        states.push_back(c);
        // The number is noted while the state is alive, since a freed one may no longer be asked
        // for it.
        nums.push_back(c->mfNum());
    }
    CWorld_Event blast;
    blast.event_type = 3;
    blast.event_sub_type = 3;
    mfRun("GL_Deviation_EventEntry", o, &blast);
    // The table slot is compared first, and the state itself is read only if it is still there.
    // The order matters, because a freed state must not be touched.
    for (size_t i = 0; i < states.size(); i++)
        EXPECT_EQ(mpWorld->Objects[nums[i]] == states[i] && !states[i]->mfObjFree(), !rows[i].freed) << rows[i].x;

    // A launch heard: the shooter's grenade near the event gets its state and, unseen, an estimated velocity.
    for (int launch = 0; launch < 2; launch++) {
        CSObject* g = gServer.mfSpawnObjectByName("grenade");
        ASSERT_NE(g, nullptr);
        auto* shell = dynamic_cast<CS_Base_Sell_Object*>(g);
        ASSERT_NE(shell, nullptr);
        // The grenade has to be tied to the shooter for the launch event to find it: by its owner
        // pointer and by the number and id kept in the shell.
        g->owner = mpEnemy;
        shell->mnOwnerNum = mpEnemy->s.Id;
        shell->mnOwnerId = mpEnemy->global_id;
        // The grenade is 10 units away from the event at x 300 and has no speed of its own, so the
        // velocity found later can come only from the estimate.
        g->origin[0] = 310, g->origin[1] = 0, g->origin[2] = 40;
        g->velocity[0] = g->velocity[1] = g->velocity[2] = 0;
        CIdeal_Circumstance_Object* shooter = mfState(o, mpEnemy, launch == 0);
        shooter->mfSetVarEntity(8, mpBot);   // it targets the bot
        mpEnemy->ps->viewangles[0] = 0, mpEnemy->ps->viewangles[1] = 90;
        CWorld_Event fire;
        fire.event_type = 22;
        fire.event_sub_type = 3;
        fire.position[0] = 300, fire.position[2] = 40;
        fire.Event_time = gPrGlobals.time;
        fire.mfSetActor(mpEnemy);
        // Set a full second ahead, so that the wake-up to 0.05 seconds checked at the end of the
        // loop is visible.
        o->mfSetNextThink(gPrGlobals.time + 1);
        mfRun("GL_Deviation_EventEntry", o, &fire);
        CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C_GrenadeState", g);
        ASSERT_NE(c, nullptr);
        c->last_value = 0;
        EXPECT_FLOAT_EQ(c->mfGetFloat(3), 40);
        // The start point is the event's position of 300, not the grenade's present 310.
        EXPECT_FLOAT_EQ(c->mPoints[0][0], 300);
        const float* v = c->mPoints[6];
        // The speed is the same 620 whether the launch was seen or not; just the direction is
        // found differently.
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 620, 0.5f) << launch;
        if (launch == 0) {
            EXPECT_NEAR(v[1], 620, 0.5f) << "seen: along the shooter's view";
        } else {
            // Unseen: toward the bot at the origin from (300, 0, 0), raised by 300.
            EXPECT_LT(v[0], 0);
            // The horizontal way to the bot is 300 and the aim is raised by 300 as well, so the
            // estimate climbs at 45 degrees and the rise equals the speed toward the bot.
            EXPECT_NEAR(v[2] / -v[0], 1.0f, 0.001f);
        }
        EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 0.05f) << "woken";
        g->origin[0] = 5000;   // out of the next launch's reach
    }
}

// Grenade states whose grenade is gone retire while the dodger weighs its
// moves against a live grenade: the think weighs every move to its end
// and the retired states go once it is done.
TEST_F(FightTest, GrenadeDodgerOutlivesStatesThatRetireWhileItWeighs)
{
    // Here the template names a calculation procedure, so the states are evaluated again while the
    // think uses them. That is how a state can retire in the middle of the weighing.
    CIdeal_Objective_Object* o = mfGrenadeDodger(
        "\"datasize\" \"2\" \"recalc_flags\" \"1\" \"min_pause\" \"0\" \"calc_procedure\" \"C_GrenadeState\"\n}\n");
    ASSERT_NE(o, nullptr);
    mpBot->flags |= 0x200;   // on the ground
    // A live grenade about to go off at the bot's feet, between two states
    // whose grenades are gone.
    std::vector<std::pair<CIdeal_Circumstance_Object*, int>> gone;
    CSObject* grenades[3] = {};
    for (int i = 0; i < 3; i++) {
        CSObject* g = grenades[i] = gServer.mfSpawnObjectByName("grenade");
        ASSERT_NE(g, nullptr);
        for (int k = 0; k < 3; k++)
            g->origin[k] = mpBot->origin[k];
        CIdeal_Circumstance_Object* c = o->mfGetCircumstance("C_GrenadeState", g);
        ASSERT_NE(c, nullptr);
        // The grenade goes off 0.2 seconds from now. The clock moves on by 0.1 before the think,
        // so the danger is still ahead when the moves are weighed.
        c->mfSetFloat(5, gPrGlobals.time + 0.2f);
        for (int k = 0; k < 3; k++)
            c->mPoints[2][k] = c->mPoints[3][k] = g->origin[k];
        // The first and last grenades are the ones to vanish, which puts the live one between
        // them. The number is kept with the pointer for the lookup after the states are gone.
        if (i != 1)
            gone.push_back({ c, c->mfNum() });
    }
    // Just the grenades are freed here. Their states stay in the dodger's chain until the think
    // comes across them.
    G_FreeObject(grenades[0]);
    G_FreeObject(grenades[2]);
    CSObject* grenade = grenades[1];
    gPrGlobals.time += 0.1f;
    mfRun("GL_Deviation_Think", o);
    EXPECT_LT(o->nextthink, gPrGlobals.time + 1) << "the dodger weighed its moves";
    // The stored pointer is compared with the table and not followed, since the state behind it no
    // longer exists.
    for (auto& g : gone)
        EXPECT_NE(mpWorld->Objects[g.second], g.first) << "a retired state went";
    // The chain must still lead to the live grenade's state: removing its neighbours may not cut
    // it off.
    ASSERT_NE(o->mfGetCircumstanceChain("C_GrenadeState"), nullptr);
    EXPECT_EQ(CircumstanceEntity(o->mfGetCircumstanceChain("C_GrenadeState")), grenade);
}

TEST_F(FightTest, GeneralDodgerReactsByDangerSkillAndWeapon)
{
    // Only the enemy's critical weapon counts as danger here; the jump is
    // not let through, so only keeping on (0) and stopping (1) weigh.
    mfWriteAI("other",
              std::string(kFightAI) +
                  "{\n \"classname\" \"Objective\" \"name\" \"OB_OTHER_Deviation\" \"template\" \"1\""
                  " \"init_procedure\" \"OTHER_Deviation_Init\" \"&ENEMY_VIS_DANGER\" \"0\" \"&BOT_ENEMY_DANGER\" \"0\""
                  " \"&ENEMY_DIST_DANGER\" \"0\" \"&ENEMY_WEAPON_DANGER\" \"1.5\" \"&BREAKWAY_FACTOR\" \"0\"\n}\n");
    struct SRow
    {
        const char* name;
        const char* skill;   // digit 2 decides the reaction
        // A bit mask and not an index. Weapon 6 is 0x40, whereas the plain value 6 means bits 0x02
        // and 0x04, which are weapons 1 and 2 in kBit.
        int  weaponBit;      // the enemy's last weapon, as the enemy state records it
        bool partial;        // standing at a drop
        bool reacts;
    };
    const SRow rows[] = {
        { "critical weapon 6 (bit 0x40), skill 0", "00000", 0x40, false, true },
        { "rocket launcher (bit 0x20) is not critical", "00000", 0x20, false, false },
        { "weapon index 6 read as a bit is not the weapon", "00000", 6, false, false },
        { "at a drop with a zero factor: keeps on", "00900", 0x40, true, true },
    };
    // Long after the last decision the random test passes for any draw
    // above 1e-4; the draws are fixed besides.
    srand(7);
    for (const SRow& r : rows) {
        // The skill is given at the spawn, so the bot is spawned anew for each row, and its
        // health, flags and the clock are set again afterwards.
        mfSpawnAI("other", r.skill);
        gPrGlobals.time = 10000;
        mpBot->health = 100;
        // 0x200 puts the bot on the ground, and 0x400 marks it as standing at a drop.
        mpBot->flags = 0x200 | (r.partial ? 0x400 : 0);
        CIdeal_Objective_Object* o = mfObjective("OB_OTHER_Deviation");
        ASSERT_NE(o, nullptr) << r.name;
        CIdeal_Circumstance_Object* st = mfState(o, mpEnemy, true);
        // The enemy is recorded as targeting the bot.
        st->mfSetVarEntity(8, mpBot);
        st->mfSetShortHi(1, r.weaponBit);
        mfNearest(o, { mpEnemy });
        mpWorld->knock_info.Direct_prohibited_buttons = 0;
        // Slot 1 takes the chosen move and slot 2 becomes nonzero once the dodger has reacted.
        // Both start at 0, so slot 2 has to be looked at to tell a decision for move 0 from no
        // decision.
        o->mfSetVarInt(1, 0);
        o->mfSetVarInt(2, 0);
        mfRun("OTHER_Deviation_Think", o);
        EXPECT_EQ(o->mfGetVarInt(2) != 0, r.reacts) << r.name;
        if (r.partial)
            EXPECT_EQ(o->mfGetVarInt(1), 0) << r.name << ": keeping on outweighs everything";
        // The factor for standing at a drop is 0 in this file. Whatever weight follows from it,
        // the bot's velocity must remain an ordinary number.
        EXPECT_TRUE(std::isfinite(mpBot->velocity[0])) << r.name;
    }
}
