// What a bot needs and how it weighs its operations: the item need and the
// weighting functions, the generic rules on operations the tests set up,
// and the item objectives (medical pack, going for one item, the lasting
// search, items beside the route and item events), on a server without a
// level.
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "HandPoints.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"

namespace {

// Circumstances without calculations (the tests set what the bot knows),
// the two item objectives and their sentences.
const char* kItemAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_ItemState\" \"template\" \"1\" \"datasize\" \"3\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Items\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FindItem\" \"template\" \"1\" \"datasize\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_TakeItem\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_TakeItem\" \"template\" \"1\" \"type\" \"6\""
    " \"sentenceprocedure\" \"S_TakeItem\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Walk\" \"template\" \"1\" \"type\" \"2\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_UseMedipack\" \"template\" \"1\" \"type\" \"8\""
    " \"sentenceprocedure\" \"S_UseMedipack\"\n}\n";

// Ammunition slots.
enum { SHELLS = 0, ROCKETS = 1, CELLS = 2, BULLETS = 3, GRENADES = 4, SLUGS = 5, ELEKTRA_AMMO = 6 };
// Owned bits by fighting index.
enum { B_MG = 0x002, B_SG = 0x004, B_GL = 0x008, B_RIFLE = 0x010, B_RL = 0x020, B_HB = 0x040, B_EL = 0x080,
       // Weapon w owns bit 1 << w, so the machine gun as weapon 1 has 0x002 and the supersonic as
       // weapon 8 has 0x100. The same index goes into mfArm's inHand, and bit 0 belongs to the
       // pistol.
       B_SS = 0x100 };

// Looks the procedure up by name in the function registry. An unknown name records a failure and
// gives nullptr; mfWeigh tests for that, while the tests that call the result directly need a
// registered name.
AIProcedure Proc(const char* name)
{
    CAIFunction* f = GetAIFunctionRegistry()->mfFind(name, -1);
    EXPECT_NE(f, nullptr) << name;
    return f ? f->mpProcedure : nullptr;
}

// Puts one bot into a world loaded with kItemAI. The helpers write the bot's knowledge straight
// into circumstances, then a single rule or procedure runs by hand, so an expected number depends
// on what the test set and not on a running frame.
class ItemRules : public AIWorldTest, protected CHandPoints
{
protected:
    ItemRules() : CHandPoints(30) {}
    // Passed as the third argument to the procedures. The checks leave their code and text in its
    // ResultFrame, where the tests read them.
    CIdeal_Procedure_Object mProc;
    // A bare objective object through which the tests fetch circumstances. It stands apart from
    // the objectives under test, so asking for knowledge needs none of them.
    CIdealObject* mpAsker = nullptr;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        InitSqrtTables();
        // The AI text has to be written and spawned before the first request for a circumstance,
        // objective or sentence, because those are made from its templates.
        mfWriteAI("items", kItemAI);
        mfSpawnAI("items");
        mpAsker = mpWorld->mfNewObject(E_IO_Objective);
        ASSERT_NE(mpAsker, nullptr);
        // A clock well above zero leaves room for stamps in the past, such as now - 10 = 90, and
        // keeps real times apart from the -1 and 0 that the tests use as marks.
        gPrGlobals.time = 100;
        mpBot->health = 100;
        mpBot->max_health = 100;
        mpBot->ps->stats[7] = 1;
        mpBot->ps->stats[2] = 0;
        // Starts with no operations, so that mfOperations later shows just what the procedure
        // under test proposed.
        mpWorld->mfClearOperations();
        mpWorld->knock_info = {};
    }
    // The points and the variable are put back before the base class takes the world down. The
    // variable belongs to the server rather than to the fixture, so a changed value would reach
    // later tests.
    void TearDown() override
    {
        mfClearPoints();
        SetVariable("w_sonic_shot_size", "20");
        AIWorldTest::TearDown();
    }

    // The bot's weapons and ammunition.
    void mfArm(int owned, std::initializer_list<std::pair<int, int>> ammo, int inHand = 0)
    {
        // Bit 0, the pistol, is set whatever the caller owns: B_MG gives 0x003. The ammunition
        // slots are then cleared, so a call replaces the earlier equipment instead of adding to
        // it.
        mpBot->ps->stats[7] = (short)(1 | owned);
        for (int i = 0; i < 16; i++)
            mpBot->ps->ammo[i] = 0;
        for (auto& a : ammo)
            mpBot->ps->ammo[a.first] = (short)a.second;
        // The index of the weapon in hand, not its owned bit: 1 is the machine gun, 5 the rocket
        // launcher, 0 the pistol.
        mpBot->ps->stats[2] = (short)inHand;
    }
    // Places an item relative to the bot, not at world coordinates. The cast gives nullptr for an
    // unknown class name or one that is no item; that is recorded as a failure and handed to the
    // caller.
    CS_BaseItem_Object* mfItem(const char* classname, float x, float y = 0, float z = 0)
    {
        auto* item = dynamic_cast<CS_BaseItem_Object*>(gServer.mfSpawnObjectByName(classname));
        EXPECT_NE(item, nullptr) << classname;
        if (!item)
            return nullptr;
        item->origin[0] = mpBot->origin[0] + x;
        item->origin[1] = mpBot->origin[1] + y;
        item->origin[2] = mpBot->origin[2] + z;
        // Runs after the origin is set, so the item's spawn code already works with its final
        // place.
        item->mfCommonSpawn();
        return item;
    }
    // Gives the bot knowledge of an item: float 1 is the time at which it is back. The default of
    // 0 lies before the test clock of 100, so the item counts as lying there now.
    CIdeal_Circumstance_Object* mfItemState(CSObject* item, float back = 0)
    {
        CIdeal_Circumstance_Object* s = mpAsker->mfGetCircumstance("C_ItemState", item);
        EXPECT_NE(s, nullptr);
        if (s) {
            // With the flags cleared the circumstance is not due for recalculation, and the values
            // written here stay what the rules read.
            s->recalc_flags = 0;
            s->last_value = 1;
            s->mfSetFloat(1, back);
        }
        return s;
    }
    // Gives the bot knowledge of an enemy: last_value tells whether it is in sight, float 6 its
    // health, float 11 when it was noticed, and point 0 where. A second call for the same enemy
    // writes these again and touches no other field, so extra atoms are set after it.
    CIdeal_Circumstance_Object* mfEnemyState(CSObject* e, bool seen, float health = 100)
    {
        CIdeal_Circumstance_Object* s = mpAsker->mfGetCircumstance("C_EnemyState", e);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        s->recalc_flags = 0;
        s->last_value = seen ? 1.0f : 0.0f;
        s->mfSetFloat(6, health);
        s->mfSetFloat(11, gPrGlobals.time);
        // The place is copied, so a test can later move the known position away from where the
        // enemy really stands, or the other way round.
        for (int i = 0; i < 3; i++)
            s->mPoints[0][i] = e->origin[i];
        return s;
    }
    CS_VP_Ideal_Bot_Object* mfEnemy(float x, float y = 0)
    {
        CS_VP_Ideal_Bot_Object* e = mfMakeBot();
        e->health = 100;
        e->origin[0] = mpBot->origin[0] + x;
        e->origin[1] = mpBot->origin[1] + y;
        return e;
    }
    // Makes a sentence with no template behind it; the weighting rules are driven by its type and
    // subtype alone. The caller frees it.
    CIdeal_Sentence_Object* mfSentence(int type, int subtype)
    {
        auto* s = static_cast<CIdeal_Sentence_Object*>(mpWorld->mfNewObject(E_IO_Sentence));
        EXPECT_NE(s, nullptr);
        s->mfSetType(type);
        s->mfSetSubType(subtype);
        return s;
    }
    // The weight rule gives an operation of sentence type T, subtype S from 0.
    float mfWeigh(const char* rule, int T, int S, CSObject* subject = nullptr, CIdealObject* parent = nullptr,
                  float fP = 0)
    {
        AIProcedure f = Proc(rule);
        auto* r = static_cast<CIdeal_Rule_Object*>(mpWorld->mfNewObject(E_IO_Rule));
        CIdeal_Sentence_Object* s = mfSentence(T, S);
        // NAN compares equal to nothing, so a rule that could not be run fails the caller's
        // expectation, whereas 0 would pass in the rows that expect no change.
        if (!f || !r || !s)
            return NAN;
        // A rule finds its objective through this parent. Those that need a target or a deadline,
        // such as R_TakeItem and R_Fighting, weigh differently without one.
        r->parent = parent;
        SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, 3, subject, fP, 0, nullptr);
        EXPECT_NE(op, nullptr);
        // The rule gets no operation as an argument. It goes from its current sentence to that
        // sentence's chosen operation, so both links must be in place before the call.
        s->chosen_operation = op;
        r->current_sentence = s;
        f(r, nullptr, &mProc);
        // Read before the cleanup, since mfClearOperations below gives the operation's slot back.
        float plus = op->plus;
        // The links are cut before anything is freed, so neither the rule nor the sentence goes
        // away while still pointing at the operation or at the other.
        s->chosen_operation = nullptr;
        r->current_sentence = nullptr;
        r->mfFree();
        s->mfFree();
        mpWorld->mfClearOperations();
        return plus;
    }
    // The tests pass mode 2 when the objective has to lead as the world's main objective and keep
    // the default 3 when it should merely exist.
    CIdeal_Objective_Object* mfObjective(const char* name, int mode = 3)
    {
        CIdeal_Objective_Object* o = mpWorld->mfCreateObjective(name, 1, mode, nullptr);
        EXPECT_NE(o, nullptr) << name;
        return o;
    }
    // The near items as the circumstance would list them.
    void mfNear(std::vector<CSObject*> items)
    {
        CIdeal_Circumstance_Object* n = mpAsker->mfGetCircumstance("C_Nearst_Items", nullptr);
        ASSERT_NE(n, nullptr);
        n->recalc_flags = 0;
        // Entries from an earlier, longer list would otherwise stay behind the new ones. The
        // number of valid entries goes into last_value below.
        n->mfClearVars();
        for (size_t i = 0; i < items.size(); i++)
            n->mfSetVarEntity((int)i, items[i]);
        n->last_value = (float)items.size();
    }
    // A copy of the fields the tests look at, so the values outlive the next mfClearOperations.
    struct SOp
    {
        const char* sentence;
        int         kind;
        float       plus, fP;
        CSObject*   subject;
    };
    // Lists the operations in use in slot order, which the tests rely on when they look at ops[0]
    // or ops[1]. Freed slots and those without a sentence are skipped.
    std::vector<SOp> mfOperations()
    {
        std::vector<SOp> out;
        for (int i = 0; i < mpWorld->NOfOperationsInUse; i++) {
            SPossibleOperation* op = &mpWorld->Operations[i];
            if (op->mfFree() || !op->sentence)
                continue;
            out.push_back({ op->sentence->name, op->mfKind(), op->plus, op->fP, op->Subj });
        }
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------- needs and weights

TEST_F(ItemRules, TheFullCountsAreTheItemTablesMaxima)
{
    // Weapon 0, the pistol, is left out, as it has no ammunition row to compare with. The item
    // table ends at the row whose classname is null.
    for (int w = 1; w <= 8; w++) {
        int slot = WeaponAmmoSlot(w), found = 0;
        for (SGameItem* row = gItemTable; row->classname; row++)
            if (row->kind == IT_AMMO && row->tag == slot) {
                EXPECT_EQ(WeaponFullCount(w), row->maximum) << row->classname;
                found++;
            }
        // Exactly one row has to match. With none the comparison above would not have run at all,
        // and with two the full count would be ambiguous.
        EXPECT_EQ(found, 1) << "weapon " << w;
    }
}

TEST_F(ItemRules, AnItemIsNeededUntilTheBotHasEnough)
{
    // The rows stand in pairs on either side of a limit: 47 and 48 shells, 199 and 200 cells, 90
    // and 91 health with a pack carried, 95 and 96 for a health item, 180 and 181 armour. A weapon
    // not yet owned is needed whatever the other ammunition, and a subtype without a rule counts
    // as needed.
    struct { const char* name; int subtype; float health; bool pack; int owned, slot, ammo, armour; bool needed; } rows[] = {
        { "shells at 48 are enough", 6, 100, false, 0, SHELLS, 48, 0, false },
        { "shells at 47 are not", 6, 100, false, 0, SHELLS, 47, 0, true },
        { "hyperblaster beside a full machine gun", 14, 100, false, B_MG, BULLETS, 250, 0, true },
        { "hyperblaster owned with 200 cells", 14, 100, false, B_HB, CELLS, 200, 0, false },
        { "hyperblaster owned with 199 cells", 14, 100, false, B_HB, CELLS, 199, 0, true },
        { "railgun owned with 30 slugs", 25, 100, false, B_RIFLE, SLUGS, 30, 0, false },
        { "pack carried above 90", 0, 91, true, 0, BULLETS, 0, 0, false },
        { "pack carried at 90", 0, 90, true, 0, BULLETS, 0, 0, true },
        { "pack not carried", 0, 100, false, 0, BULLETS, 0, 0, true },
        { "health above 95", 2, 96, false, 0, BULLETS, 0, 0, false },
        { "health at 95", 2, 95, false, 0, BULLETS, 0, 0, true },
        { "mega health above 180", 4, 181, false, 0, BULLETS, 0, 0, false },
        { "armour above 180", 30, 100, false, 0, BULLETS, 0, 181, false },
        { "armour at 180", 29, 100, false, 0, BULLETS, 0, 180, true },
        { "unknown subtype", 33, 200, true, 0, BULLETS, 0, 200, true },
    };
    for (auto& r : rows) {
        // Each row sets weapons, ammunition, health, pack and armour anew, so no row depends on
        // the one before it.
        mfArm(r.owned, { { r.slot, r.ammo } });
        mpBot->health = r.health;
        mpBot->ps->bHaveMedicalPack = r.pack;
        mpBot->ps->stats[4] = (short)r.armour;
        EXPECT_EQ(IsItemNeeded(r.subtype, mpBot), r.needed) << r.name;
    }
}

TEST_F(ItemRules, TheNeedOfAnItemByItsSubtypeAndTheBotsHealth)
{
    // The subtypes as the rows use them: 0 is the medical pack, 1 to 4 health, 5 to 11 ammunition,
    // 14 to 25 weapons, 29 and 30 armour, 32 a power-up, 34 and 35 the red and blue flag. Health
    // falls in steps, from 200 at 20 health through 100 at 40 to 0 at 100, while 50 bullets give
    // 150 and 100 bullets, in the weighing tests, give 100. Cells matter to the machine gun too:
    // 40 beside a hyperblaster leave 10, 39 leave 140.
    struct { const char* name; int subtype; float health; bool pack; int owned; std::vector<std::pair<int, int>> ammo; int team; float need; } rows[] = {
        { "pack, none carried, full health", 0, 100, false, 0, {}, 0, 1500 },
        { "pack, carried, full health", 0, 100, true, 0, {}, 0, -300 },
        { "pack, none carried, 60", 0, 60, false, 0, {}, 0, 1800 },
        { "pack, carried, 60", 0, 60, true, 0, {}, 0, 1000 },
        { "health at 20", 2, 20, false, 0, {}, 0, 200 },
        { "health at 40", 1, 40, false, 0, {}, 0, 100 },
        { "health at 60", 3, 60, false, 0, {}, 0, 40 },
        { "health at 80", 4, 80, false, 0, {}, 0, 25 },
        { "health at 100", 2, 100, false, 0, {}, 0, 0 },
        { "bullets", 5, 100, false, 0, { { BULLETS, 50 } }, 0, 150 },
        { "grenades", 8, 100, false, 0, { { GRENADES, 4 } }, 0, 50 },
        { "elektra charges", 11, 100, false, 0, { { ELEKTRA_AMMO, 20 } }, 0, 180 },
        { "machine gun, pistol only", 17, 100, false, 0, {}, 0, 310 },
        { "machine gun owned", 17, 100, false, B_MG, { { BULLETS, 30 } }, 0, 50 },
        { "machine gun beside a loaded hyperblaster", 17, 100, false, B_HB, { { CELLS, 40 } }, 0, 10 },
        { "machine gun beside an empty hyperblaster", 17, 100, false, B_HB, { { CELLS, 39 } }, 0, 140 },
        { "shotgun, pistol only, beside nothing", 18, 100, false, 0, {}, 0, 310 },
        { "rocket launcher owned", 22, 100, false, B_RL, { { ROCKETS, 10 } }, 0, 50 },
        { "railgun, pistol only", 25, 100, false, 0, {}, 0, 430 },
        { "elektra, other weapons", 16, 100, false, B_SG, {}, 0, 750 },
        { "supersonic owned", 15, 100, false, B_SS, { { CELLS, 120 } }, 0, 80 },
        { "power-up", 32, 100, false, 0, {}, 0, 500 },
        { "red flag, team 1", 34, 100, false, 0, {}, 1, 500 },
        { "red flag, team 2", 34, 100, false, 0, {}, 2, 0 },
        { "blue flag, team 2", 35, 100, false, 0, {}, 2, 500 },
        { "armour", 29, 10, false, 0, {}, 0, 0 },
    };
    for (auto& r : rows) {
        mfArm(r.owned, {});
        // mfArm takes an initializer_list, which cannot be built from the row's vector. It
        // therefore clears the slots first and the row's ammunition is added here.
        for (auto& a : r.ammo)
            mpBot->ps->ammo[a.first] = (short)a.second;
        mpBot->health = r.health;
        mpBot->ps->bHaveMedicalPack = r.pack;
        // Set for the rows of team 0 as well, so the team of a flag row does not stay for the next
        // one.
        SetPlayerTeam(mpBot, r.team);
        EXPECT_FLOAT_EQ(GetItemNeed(r.subtype, mpBot), r.need) << r.name;
    }
    EXPECT_EQ(GetItemNeed(5, nullptr), 0);
}

TEST_F(ItemRules, UsableWeaponsAndAmmunitionInHand)
{
    SetVariable("w_sonic_shot_size", "20");
    // The two functions draw the line for the supersonic differently at a shot size of 20. Exactly
    // 20 cells count as loaded when it is in hand but leave it out of the usable weapons, which
    // takes 21; at 19 both say no. The pistol counts in neither, even with 50 bullets.
    struct { const char* name; int owned; std::vector<std::pair<int, int>> ammo; int inHand; int usable; bool loaded; } rows[] = {
        { "pistol only", 0, { { BULLETS, 50 } }, 0, 0, false },
        { "machine gun without bullets, shells beside", B_MG | B_SG, { { SHELLS, 5 } }, 1, B_SG, true },
        { "machine gun, nothing at all", B_MG, {}, 1, 0, false },
        { "hyperblaster and supersonic at 20 cells", B_HB | B_SS, { { CELLS, 20 } }, 8, B_HB, true },
        { "hyperblaster and supersonic at 21 cells", B_HB | B_SS, { { CELLS, 21 } }, 6, B_HB | B_SS, true },
        { "supersonic in hand at 19 cells", B_SS, { { CELLS, 19 } }, 8, 0, false },
        { "elektra in hand falls through to the cells", B_EL, { { CELLS, 25 } }, 7, 0, true },
        { "rifle in hand, only bullets before it", B_RIFLE | B_MG, { { BULLETS, 10 } }, 4, B_MG, false },
        { "every launcher loaded", B_GL | B_RL, { { GRENADES, 1 }, { ROCKETS, 1 } }, 3, B_GL | B_RL, true },
    };
    for (auto& r : rows) {
        mfArm(r.owned, {}, r.inHand);
        for (auto& a : r.ammo)
            mpBot->ps->ammo[a.first] = (short)a.second;
        EXPECT_EQ(GetUsableWeapons(mpBot), r.usable) << r.name;
        EXPECT_EQ(HasAmmoForCurrentWeapon(mpBot), r.loaded) << r.name;
    }
    EXPECT_EQ(GetUsableWeapons(nullptr), 0);
    EXPECT_FALSE(HasAmmoForCurrentWeapon(nullptr));
}

TEST_F(ItemRules, OwnFirepowerByUsableWeaponsAndTheOneInHand)
{
    // The pistol alone is the base of 100. An owned weapon raises it through its ammunition and
    // again by being in hand, but an empty rocket launcher in hand stays at 100. Ten bullets for a
    // machine gun not in hand add 20.
    struct { const char* name; int owned; std::vector<std::pair<int, int>> ammo; int inHand; float power; } rows[] = {
        { "pistol", 0, {}, 0, 100 },
        { "machine gun in hand", B_MG, { { BULLETS, 30 } }, 1, 200 },
        { "machine gun with few bullets, not in hand", B_MG, { { BULLETS, 10 } }, 0, 120 },
        { "few shells, shotgun in hand", B_SG, { { SHELLS, 5 } }, 2, 165 },
        { "empty launcher in hand: no bonus", B_RL, {}, 5, 100 },
        { "rockets and slugs, rifle in hand", B_RL | B_RIFLE, { { ROCKETS, 12 }, { SLUGS, 3 } }, 4, 376 },
        { "elektra in hand", B_EL, { { ELEKTRA_AMMO, 30 } }, 7, 470 },
    };
    for (auto& r : rows) {
        mfArm(r.owned, {}, r.inHand);
        for (auto& a : r.ammo)
            mpBot->ps->ammo[a.first] = (short)a.second;
        EXPECT_FLOAT_EQ(GetOwnFirepower(mpBot), r.power) << r.name;
    }
}

TEST_F(ItemRules, EnemyFirepowerByWhatWasSeenAndHowFar)
{
    CS_VP_Ideal_Bot_Object* e = mfEnemy(300);
    CIdeal_Circumstance_Object* s = mfEnemyState(e, true);
    ASSERT_NE(s, nullptr);
    // The slots hold packed values: slot 1 has the weapons seen in its low short and the last one
    // in its high short, and a5 keeps elektra charges low and rockets high, so 12 << 16 means 12
    // rockets. The vector runs from the enemy to the bot, so z = 200 is an enemy below, whose
    // grenades count 115 against 136 from above.
    struct { const char* name; int seen, last; int a2, a3, a4, a5; float v[3]; float power; } rows[] = {
        { "pistol only, near", 1, 1, 0, 0, 0, 0, { 10, 0, 0 }, 100 },
        { "pistol only, far", 1, 1, 0, 0, 0, 0, { 5000, 0, 0 }, 100 },
        { "rockets estimated, at 512, launcher in hand", 1 | B_RL, B_RL, 0, 0, 0, 12 << 16, { 512, 0, 0 }, 268 },
        { "launcher seen, no rockets estimated", 1 | B_RL, B_RL, 0, 0, 0, 0, { 512, 0, 0 }, 220 },
        { "grenades from below", 1 | B_GL, 1, 0, 0, 10, 0, { 0, 0, 200 }, 115 },
        { "grenades from above", 1 | B_GL, 1, 0, 0, 10, 0, { 0, 0, -200 }, 136 },
        { "elektra charges in the low half", 1 | B_EL, 1, 0, 0, 0, 30, { 100, 0, 0 }, 220 },
        { "rockets in the high half are no elektra charges", 1 | B_EL, 1, 0, 0, 0, 30 << 16, { 100, 0, 0 }, 100 },
        { "bullets and shells at 128", 1 | B_MG | B_SG, B_MG, (25 << 16) | 10, 0, 0, 0, { 128, 0, 0 }, 215 },
    };
    for (auto& r : rows) {
        // All the packed fields are written for each row, zeros included, so an estimate from one
        // row cannot add to the next.
        s->mfSetShortLo(1, r.seen);
        s->mfSetShortHi(1, r.last);
        s->mfSetInt(2, r.a2);
        s->mfSetInt(3, r.a3);
        s->mfSetInt(4, r.a4);
        s->mfSetInt(5, r.a5);
        EXPECT_NEAR(GetEnemyFirepower(s, r.v), r.power, 0.01) << r.name;
    }
    EXPECT_EQ(GetEnemyFirepower(nullptr, rows[0].v), 0);
}

TEST_F(ItemRules, EnemyToughnessFromHealthAndArmour)
{
    CIdeal_Circumstance_Object* s = mfEnemyState(mfEnemy(300), true);
    ASSERT_NE(s, nullptr);
    // Armour adds at most as much as the health: 50 health with 100 armour gives 50 + 50 = 100,
    // while 100 with 50 gives 150. A negative armour value counts as none.
    struct { float h, a, t; } rows[] = { { 80, 0, 80 }, { 50, 100, 100 }, { 100, 50, 150 }, { 60, -5, 60 } };
    for (auto& r : rows) {
        s->mfSetFloat(6, r.h);
        s->mfSetFloat(7, r.a);
        EXPECT_FLOAT_EQ(GetEnemyToughness(s), r.t) << r.h << " " << r.a;
    }
    EXPECT_EQ(GetEnemyToughness(nullptr), 0);
}

// ---------------------------------------------------------------- rules

TEST_F(ItemRules, LandingKeepsControlOverEverythingButFights)
{
    // The types follow the sentences of the AI text: 1 is a fight, 2 a walk, 6 taking an item, 8
    // the medical pack. Fight subtype 1 loses a mere 100, so a positive fight can still win, while
    // 13000 or 16000 outweighs the ordinary weights seen in these tests. Types 7 and 8 are left
    // alone.
    struct { int T, S; float delta; } rows[] = {
        { 1, 1, -100 }, { 1, 2, -13000 }, { 1, 4, -13000 }, { 2, 0, -16000 }, { 6, 0, -16000 }, { 7, 0, 0 },
        { 8, 0, 0 },
    };
    for (auto& r : rows)
        EXPECT_FLOAT_EQ(mfWeigh("R_Landing", r.T, r.S), r.delta) << r.T << "/" << r.S;
}

TEST_F(ItemRules, TakeItemKeepsTheBotOnItsItemAndItsRoute)
{
    CBot_Trace& t = mpWorld->Trace;
    // Mind the sense of this field: 0 means a route is in force, and a nonzero value that there is
    // none.
    t.is_valid = 0;
    t.bDirectPath = true;
    // Made up of a base of -2000, which the last check of this test shows alone, and -200 for a
    // direct route.
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 6, 0), -2200);
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 2, 1), -400);
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 3, 0), -400);
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 1, 3), -200);
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 1, 1), 0);
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 4, 0), 0);
    // A route of points: the farther along, the more it counts.
    t.bDirectPath = false;
    t.CurTracePos = 2;
    t.TraceLength = 10;
    // The route's share has grown from 200 to 560, at point 2 of 10, on top of the same base of
    // -2000.
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 6, 0), -2560);
    // The item the objective goes for: a health item 500 away at 50 health.
    t.is_valid = 1;
    mpBot->health = 50;
    CS_BaseItem_Object* item = mfItem("item_health", 500);
    CIdeal_Objective_Object* o = mfObjective("OB_TakeItem");
    ASSERT_TRUE(item && o);
    // The target and its reference are set together, because the reference is what later tells a
    // freed or reused object from the one that was meant.
    STargetsFild::mfSet(o->TargetsFild.TargItem, o->TargetsFild.TargItemRef, item);
    // Worked out: 50 health lacking, times 40 * 500 * 0.005 = 100, times 0.1, gives 500. The two
    // checks below then expect -700 and -500 - 125 = -625.
    const float a = (100 - 50) * (40 * 500 * 0.005f) * 0.1f;
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 3, 1, nullptr, o), -(200 + a));
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 1, 2, nullptr, o), -a - a * 25 * 0.01f);
    // Without an objective above it the target is not read.
    EXPECT_FLOAT_EQ(mfWeigh("R_TakeItem", 6, 0, nullptr, mpWorld->mfNewObject(E_IO_Rule)), -2000);
}

TEST_F(ItemRules, BaseGetItemWeighsWhenTheItemIsBackAndWhatItIsWorth)
{
    CS_BaseItem_Object* health = mfItem("item_health", 200);
    CS_BaseItem_Object* bullets = mfItem("ammo_bullets", 200);
    ASSERT_TRUE(health && bullets);
    const float now = gPrGlobals.time;
    CIdeal_Circumstance_Object* s = mfItemState(health);
    // At full health the health item has no need, so the rows show the waiting time alone. An item
    // already back costs nothing; up to 5 s the cost is 500 + 100 per second, so 0.5 s gives 550
    // and 5 s gives 1000; beyond that it stays at 1500.
    struct { float back; float delta; } rows[] = {
        { now - 1, 0 }, { now, 0 }, { now + 0.5f, -550 }, { now + 5, -1000 }, { now + 5.5f, -1500 }, { now + 60, -1500 },
    };
    for (auto& r : rows) {
        s->mfSetFloat(1, r.back);
        EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 6, 0, health), r.delta) << r.back - now;
    }
    // The need times the offer's factor plus one.
    mfItemState(bullets);
    mfArm(B_MG, { { BULLETS, 100 } });
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 6, 0, bullets, nullptr, 0.5f), 150);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 3, 1, bullets), 100);
    mpBot->health = 30;
    s->mfSetFloat(1, now + 2);
    // At 30 health the item's need is 100. Waiting 2 s costs a sentence of type 3 just 60, where
    // type 6 would lose 500 + 200 = 700.
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 3, 0, health), -60 + 100);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 6, 0, nullptr), 0);
}

TEST_F(ItemRules, BaseGetItemWeighsAFightByHealthArmourAndFirepower)
{
    CS_VP_Ideal_Bot_Object* e = mfEnemy(300);
    CIdeal_Circumstance_Object* s = mfEnemyState(e, true, 50);
    ASSERT_NE(s, nullptr);
    // The enemy has been seen with the pistol alone, and last with it, which makes its firepower
    // the base of 100.
    s->mfSetShortLo(1, 1);
    s->mfSetShortHi(1, 1);
    mpBot->ps->stats[4] = 60;
    // Own: machine gun in hand with bullets (200) against a pistol (100).
    mfArm(B_MG, { { BULLETS, 30 } }, 1);
    // -20 (no heavy weapon), +40 (armour), +40 +40 (health), +40 (weaker
    // enemy), +50 or +100 (its health), +50 (firepower).
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 1, 2, e), -20 + 40 + 80 + 40 + 50 + 50);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 1, 3, e), -20 + 40 + 80 + 40 + 100 + 50);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 1, 1, e), 0);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseGetItem", 1, 4, e), 0);
}

TEST_F(ItemRules, FightingWeighsTheCurrentEnemyAndItsRivals)
{
    CS_VP_Ideal_Bot_Object* e = mfEnemy(300);
    CS_VP_Ideal_Bot_Object* near = mfEnemy(100);
    mpBot->enemy = e;
    mfEnemyState(e, true);
    mfEnemyState(near, true);
    CIdeal_Objective_Object* control = mfObjective("OB_TakeItem");
    ASSERT_NE(control, nullptr);
    // Against the current enemy +300; another one within 2 s of the fight's
    // start costs (2 - b) 2600.
    control->TargetsFild.targ_time = gPrGlobals.time + 35;
    // The style costs 200 and the current enemy brings 300, which leaves 100.
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting", 1, 1, e, control), 100);
    control->TargetsFild.targ_time = gPrGlobals.time + 34;
    // The distances enter squared: the enemy at 300 gives 90000, the rival at 100 gives 10000. So
    // rival is 18000 / 11000 + 100, about 101.64, and the fight 1 s old costs the rival another
    // 2600.
    const float b = 1, rival = 0.2f * 90000 / (10000 + 1000) + 100;
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 1, near, control), -200 - (2 - b) * 2600 + rival, 0.01);
    control->TargetsFild.targ_time = gPrGlobals.time + 30;
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 1, near, control), -200 + rival, 0.01);
    // The nearer rival wins, the farther loses.
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 2, near), rival, 0.01);
    // Now the nearer one is the current enemy, so the same amount counts against the farther one.
    mpBot->enemy = near;
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 2, e), -rival, 0.01);
    // A rival out of sight while the enemy is in it, after the bot.
    mfEnemyState(e, false)->mfSetVarEntity(8, mpBot);
    // The ratio of the squared distances, 90000 / 10000. With the 250 for being out of sight, the
    // 20 * 9 and the 50 for being after the bot, the total is about -121.64.
    const float g = 9;
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 2, e), -250 - rival + 20 * g + 50, 0.01);
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting", 2, 0), -400);
    // An enemy last seen at the bot's own place: the rivals' ratio is held at
    // 10 (not infinite), and 1 when the rival stands there too.
    CIdeal_Circumstance_Object* se = mfEnemyState(near, true);
    // Moves the remembered place and not the enemy itself, which brings the squared distance to 0,
    // where a plain ratio would divide by zero.
    memcpy(se->mPoints[0], mpBot->origin, sizeof se->mPoints[0]);
    mfEnemyState(e, true)->mfSetVarEntity(8, mpBot);
    // With the nearer distance at 0 just the constant 1000 stays in the divisor: 18000 / 1000 +
    // 100 = 118. The total is then -118 + 200 + 50 = 132.
    const float far = 0.2f * 90000 / 1000 + 100;
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 2, e), -far + 20 * 10 + 50, 0.01);
    CIdeal_Circumstance_Object* so = mfEnemyState(e, true);
    memcpy(so->mPoints[0], mpBot->origin, sizeof so->mPoints[0]);
    so->mfSetVarEntity(8, mpBot);
    EXPECT_NEAR(mfWeigh("R_Fighting", 1, 2, e), 20 * 1 + 50, 0.01);
}

TEST_F(ItemRules, FightingWantsAmmunitionForTheWeaponInHand)
{
    CS_BaseItem_Object* bullets = mfItem("ammo_bullets", 100);
    CS_BaseItem_Object* rifle = mfItem("weapon_railgun", 100);
    ASSERT_TRUE(bullets && rifle);
    // One bullet below 80, and the need comes out as 1. The same stock gives 0 once the shotgun is
    // in hand, because the bullets are then for a weapon not in use.
    mfArm(B_MG | B_SG, { { BULLETS, 79 }, { SHELLS, 20 } }, 1);
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting", 6, 0, bullets), 1);
    mpBot->ps->stats[2] = 2;
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting", 6, 0, bullets), 0);
    // A weapon: little ammunition in all (79 + 20) makes it worth 21.
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting", 6, 0, rifle), 21);
    mfArm(0, {});
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting", 6, 0, rifle), 250);
}

TEST_F(ItemRules, BaseOrgCtrlKeepsTheBotOutOfWaterItCannotReach)
{
    CS_BaseItem_Object* item = mfItem("ammo_cells", 300);
    ASSERT_NE(item, nullptr);
    CIdeal_Circumstance_Object* s = mfItemState(item);
    // Nearness gives 100 less 0.03 for each unit: 300 units cost 9 and leave 91. The sentence of
    // type 3 below gets nothing from this rule.
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseOrgCtrl", 6, 0, item), 91);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseOrgCtrl", 3, 1, item), 0);
    // Under water without a free surface, the bot dry on another point.
    CReferenceMapPoint* p = mfPoint(item->origin[0], item->origin[1]);
    p->hasawater = 1;
    // The rule learns about the water from the point the item is assigned to, so marking the point
    // without this link would change nothing.
    item->CurPoint = p;
    mpBot->waterlevel = 0;
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseOrgCtrl", 6, 0, item), 91 - 100 - 300 - 400 - 50 - 2000);
    // In the water on its point, a surface above, close by.
    p->freewatersurface = 1;
    mpBot->waterlevel = 2;
    mpBot->CurPoint = p;
    // Moves the item and leaves its point alone: the water terms still come from p, and the
    // distance term becomes 50 * 0.03 = 1.5. Of the water terms -100 is left.
    item->origin[0] = mpBot->origin[0] + 50;
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseOrgCtrl", 6, 0, item), 100 - 1.5f - 100);
    // A failure position at the bot's feet.
    AddFailurePosition(s, mpBot->origin);
    EXPECT_FLOAT_EQ(mfWeigh("R_BaseOrgCtrl", 6, 0, item), 100 - 1.5f - 100 - 400);
}

TEST_F(ItemRules, FightingControlTerms)
{
    CS_VP_Ideal_Bot_Object* e = mfEnemy(400);
    CIdeal_Circumstance_Object* s = mfEnemyState(e, true, 60);
    ASSERT_NE(s, nullptr);
    s->mfSetVarEntity(8, mpBot);
    // The last 150 or the first is the distance term, (1000 - 400) * 0.25. That kind of term and
    // the 160 come back below, while the other 150 and the 400 go once the enemy is out of sight
    // and no longer after the bot.
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting_Control", 1, 1, e), 150 + 160 + 150 + 400);
    s->mfSetVarEntity(8, nullptr);
    s->last_value = 0;
    s->mPoints[0][2] = mpBot->origin[2] + 300;
    // 400 along and 300 up make 500, so the distance term is 125. An enemy 300 above costs 150 and
    // gives 135 in all; one 300 below brings 150 and gives 435.
    const float d = std::sqrt(400.0f * 400 + 300 * 300);
    EXPECT_NEAR(mfWeigh("R_Fighting_Control", 1, 1, e), 160 - 150 + (1000 - d) * 0.25f, 0.01);
    s->mPoints[0][2] = mpBot->origin[2] - 300;
    EXPECT_NEAR(mfWeigh("R_Fighting_Control", 1, 1, e), 160 + 150 + (1000 - d) * 0.25f, 0.01);
    EXPECT_FLOAT_EQ(mfWeigh("R_Fighting_Control", 6, 0, e), 0);
}

TEST_F(ItemRules, FightingStylesWeighItemsAgainstTheEnemysDirection)
{
    CS_VP_Ideal_Bot_Object* e = mfEnemy(300);
    mpBot->enemy = e;
    CIdeal_Circumstance_Object* s = mfEnemyState(e, true);
    CS_BaseItem_Object* behind = mfItem("item_health", -500);
    CS_BaseItem_Object* across = mfItem("ammo_bullets", 0, 400);
    CS_BaseItem_Object* toward = mfItem("ammo_bullets", 200);
    ASSERT_TRUE(s && behind && across && toward);
    // The three styles treat these types alike, with a flat -1000. What sets them apart is how
    // they weigh type 6, and that evasion leaves type 4 alone.
    for (const char* r : { "R_FightingEvas", "R_FightingPros", "R_FightingDuel" })
        for (int T : { 1, 2, 3, 5, 9 })
            EXPECT_FLOAT_EQ(mfWeigh(r, T, 0), -1000) << r << " " << T;
    EXPECT_FLOAT_EQ(mfWeigh("R_FightingEvas", 4, 0), 0);
    // Evasion at 20 health: away from the enemy +100, the health +200.
    mpBot->health = 20;
    EXPECT_FLOAT_EQ(mfWeigh("R_FightingEvas", 6, 0, behind), -100 + 100 + 200);
    // Duel: across the enemy's line +200, along it nothing.
    EXPECT_NEAR(mfWeigh("R_FightingDuel", 6, 0, across), -500 + 200, 0.01);
    EXPECT_NEAR(mfWeigh("R_FightingDuel", 6, 0, toward), -500, 0.01);
    // Pursuit: the need along the enemy's direction.
    mfArm(B_MG, { { BULLETS, 100 } });
    // The 100 is the need at 100 bullets, counted in full because the item lies exactly in the
    // enemy's direction.
    EXPECT_NEAR(mfWeigh("R_FightingPros", 6, 0, toward), -1000 + 100, 0.01);
    // Out of sight and noticed lately: the styles hold off.
    s->last_value = 0;
    // Out of sight the direction no longer counts. Pursuit loses its 100 for the need and another
    // 300, the duel a further 200, and evasion its 100 for leading away, though it keeps the 200
    // for health.
    EXPECT_FLOAT_EQ(mfWeigh("R_FightingPros", 6, 0, toward), -1300);
    EXPECT_FLOAT_EQ(mfWeigh("R_FightingDuel", 6, 0, toward), -700);
    EXPECT_FLOAT_EQ(mfWeigh("R_FightingEvas", 6, 0, behind), -100 + 200);
}

// ---------------------------------------------------------------- item objectives

TEST_F(ItemRules, AMedicalPackIsUsedBelowThreeQuartersOfHealth)
{
    CIdeal_Objective_Object* o = mfObjective("OB_FindItem");
    ASSERT_NE(o, nullptr);
    // The limits follow the maximum health of 100: 74 proposes the pack and 75 does not. There is
    // a lower one too, as 1 still does and 0.5 does not, and without a pack nothing is proposed
    // even at 60.
    struct { float health; bool pack; bool proposed; } rows[] = {
        { 60, false, false }, { 74, true, true }, { 75, true, false }, { 1, true, true }, { 0.5f, true, false },
    };
    for (auto& r : rows) {
        mpWorld->mfClearOperations();
        mpBot->health = r.health;
        mpBot->ps->bHaveMedicalPack = r.pack;
        Proc("GetItems_Check")(o, nullptr, &mProc);
        std::vector<SOp> ops = mfOperations();
        ASSERT_EQ(ops.size(), r.proposed ? 1u : 0u) << r.health;
        if (r.proposed) {
            EXPECT_STREQ(ops[0].sentence, "S_UseMedipack");
            EXPECT_EQ(ops[0].kind, 3);
            EXPECT_FLOAT_EQ(ops[0].plus, 1);
        }
        EXPECT_EQ(mProc.ResultFrame.i_result, 0);
    }
    Proc("S_UseMedipack")(o, nullptr, &mProc);
    // Using the pack works by pressing a button: the sentence sets bit 10 of the buttons latched
    // for the next move.
    EXPECT_TRUE(mpWorld->knock_info.Direct_latched_buttons & (1u << 10));
}

TEST_F(ItemRules, TakeItemCheckEndsWhenTheItemIsNoLongerWorthIt)
{
    const float now = gPrGlobals.time;
    // The item lies 320 units off: 1 s at pl_maxspeed 320. An item the
    // searches offer (back within 5 s and the run there) is kept.
    gPlayerMove.mfRegisterVariables();
    SetVariable("pl_maxspeed", "320");
    struct { const char* name; float back, health, targ; bool main, gone, blocked; int code; } rows[] = {
        { "goes on", now - 1, 50, now + 10, true, false, false, 0 },
        { "back in 4.5 s: goes on", now + 4.5f, 50, now + 10, true, false, false, 0 },
        { "back in 5.5 s, 1 s away: goes on", now + 5.5f, 50, now + 10, true, false, false, 0 },
        { "back in 6.5 s, 1 s away", now + 6.5f, 50, now + 10, true, false, false, 3 },
        { "not main", now - 1, 50, now + 10, false, false, false, 11 },
        { "bot dead", now - 1, 0, now + 10, true, false, false, 2 },
        { "not needed at full health", now - 1, 100, now + 10, true, false, false, 7 },
        { "time out", now - 1, 50, now - 1, true, false, false, 5 },
        { "no way from here", now - 1, 50, now + 10, true, false, true, 6 },
        // Last: a new item in the freed slot finds the old state freed.
        { "item gone", now - 1, 50, now + 10, true, true, false, 4 },
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        CS_BaseItem_Object* item = mfItem("item_health", 320);
        ASSERT_NE(item, nullptr);
        CIdeal_Circumstance_Object* s = mfItemState(item, r.back);
        ASSERT_NE(s, nullptr);
        // Byte 3 of slot 4 counts failed attempts. Starting at 2 shows both outcomes: a route in
        // force sets it to 0, a blocked one raises it to 3.
        s->mfSetVarByte(4, 3, 2);
        CIdeal_Objective_Object* t = mfObjective("OB_TakeItem", r.main ? 2 : 3);
        // Creating it in mode 3 is not enough, as another objective might still lead. The row
        // needs a world in which this one is not the main objective.
        if (!r.main)
            mpWorld->main_objective = nullptr;
        STargetsFild::mfSet(t->TargetsFild.TargItem, t->TargetsFild.TargItemRef, item);
        t->TargetsFild.targ_time = r.targ;
        // Zeroed together with the knock flags further down, so the 6 and the flags expected
        // afterwards can come from the check alone.
        t->TargetsFild.move_to = 0;
        // A blocked way needs both halves: the counter of routes that could not be found, and no
        // route in force.
        t->InaccessibleTraceCounter = r.blocked ? 1 : 0;
        mpWorld->Trace.is_valid = r.blocked ? 1 : 0;
        mpBot->health = r.health;
        mpWorld->knock_info.KnockFlags = 0;
        // The objective keeps pointing at the freed slot. The check has to notice through the
        // stored reference that its item is gone, which gives code 4.
        if (r.gone)
            G_FreeObject(item);
        // No row expects -99, so a check that returned without setting a result would be caught.
        mProc.ResultFrame.i_result = -99;
        Proc("TakeItem_Check")(t, nullptr, &mProc);
        EXPECT_EQ(mProc.ResultFrame.i_result, r.code) << r.name;
        if (r.code == 0) {
            EXPECT_EQ(t->TargetsFild.move_to, 6) << r.name;
            EXPECT_EQ(mpWorld->knock_info.KnockFlags, KF_LOOK_AT_TRACE | KF_LOOK_AT_TARGET | KF_MOVE_TO_TRACE);
            EXPECT_EQ(s->mfGetVarByte(4, 3), 0) << "a route in force clears the failures";
        } else {
            EXPECT_NE(mProc.ResultFrame.s_result, nullptr) << r.name;
        }
        if (r.code == 6) {
            EXPECT_EQ(s->mfGetVarByte(4, 3), 3);
            EXPECT_EQ(s->NOfPoints, 1);
            // The same place again is not recorded twice.
            Proc("TakeItem_Check")(t, nullptr, &mProc);
            EXPECT_EQ(s->NOfPoints, 1);
            // The failure counter still goes up on the second call; it is the position that is not
            // stored again.
            EXPECT_EQ(s->mfGetVarByte(4, 3), 4);
        }
        // Each row creates an objective of its own, and the one from this row must not still lead
        // when the next begins.
        mpWorld->main_objective = nullptr;
    }
}

TEST_F(ItemRules, TheNinthFailurePositionOverwritesTheOldest)
{
    CS_BaseItem_Object* item = mfItem("ammo_shells", 300);
    CIdeal_Circumstance_Object* s = mfItemState(item);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 9; i++) {
        // Position i lies at x = 100 * i, so the ninth, at 800, is the one found in slot 0
        // afterwards, while slot 1 still holds 100.
        float p[3] = { 100.0f * i, 0, 0 };
        AddFailurePosition(s, p);
        EXPECT_EQ(s->LastPoint, i < 8 ? i : 0) << i;
    }
    EXPECT_EQ(s->NOfPoints, 8);
    EXPECT_FLOAT_EQ(s->mPoints[0][0], 800);
    EXPECT_FLOAT_EQ(s->mPoints[1][0], 100);
    // The first lies 30 and 20 from the position at 800, the second 63 above the one at 700, and
    // both count as near. The third is 50 and 50 from 700 as well as 800, about 70.7 in a straight
    // line, and does not.
    float near[3] = { 830, 20, 0 }, boxOut[3] = { 700, 0, 63 }, off[3] = { 750, 50, 0 };
    EXPECT_TRUE(NearFailurePosition(s, near, true));
    EXPECT_TRUE(NearFailurePosition(s, boxOut, true));
    EXPECT_FALSE(NearFailurePosition(s, off, false));
}

TEST_F(ItemRules, TakingAnItemStartsTheObjectiveUnlessTheBotStandsWhereItFailed)
{
    CIdeal_Objective_Object* find = mfObjective("OB_FindItem");
    CS_BaseItem_Object* item = mfItem("ammo_rockets", 300);
    CIdeal_Circumstance_Object* s = mfItemState(item);
    CIdeal_Sentence_Object* take = find ? find->mfGetSentence("S_TakeItem") : nullptr;
    ASSERT_TRUE(find && s && take);
    // Stands in for the arbitration: it makes the operation, marks it as chosen and runs the
    // sentence's procedure, which reads its item and its objective from there. The mark is removed
    // before the operations are cleared.
    auto run = [&] {
        SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, take, find, 2, item, 0, 0, nullptr);
        take->chosen_operation = op;
        Proc("S_TakeItem")(take, nullptr, &mProc);
        take->chosen_operation = nullptr;
        mpWorld->mfClearOperations();
    };
    // A failure 40 units away is close enough to refuse the attempt; moved to 70 further down, it
    // no longer is.
    float at[3] = { mpBot->origin[0] + 40, mpBot->origin[1], mpBot->origin[2] };
    AddFailurePosition(s, at);
    CIdeal_Objective_Object* before = mpWorld->main_objective;
    run();
    EXPECT_EQ(mpWorld->main_objective, before);
    // Float 3 holds the time of the last attempt. A refused one leaves it at 0, so it does not
    // count as having been tried.
    EXPECT_FLOAT_EQ(s->mfGetFloat(3), 0);
    s->mPoints[0][0] = mpBot->origin[0] + 70;
    run();
    CIdeal_Objective_Object* t = mpWorld->main_objective;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "OB_TakeItem");
    EXPECT_EQ(t->mfGetTargItem(), item);
    EXPECT_EQ(t->TargetsFild.move_to, 6);
    EXPECT_EQ(t->parent_objective, find);
    // The objective gets 30 s to reach the item; TakeItem_Check ends it with code 5 once this time
    // has passed.
    EXPECT_FLOAT_EQ(t->TargetsFild.targ_time, gPrGlobals.time + 30);
    EXPECT_FLOAT_EQ(s->mfGetFloat(3), gPrGlobals.time);
}

TEST_F(ItemRules, ItemEventsKeepTheItemStateUpToDate)
{
    CIdeal_Objective_Object* o = mfObjective("OB_FindItem");
    ASSERT_NE(o, nullptr);
    const float now = gPrGlobals.time;
    // For type 29, subtype 1 sets the return time from the item's nextthink and stamps float 0
    // with the present. Subtypes 0 and 2 make the item available now, and 3 frees the state. The
    // -1 marks a value the event must leave alone, as subtype 4 and type 30 do.
    struct { int type, subtype; float back, atom0; bool freed; } rows[] = {
        { 29, 1, now + 25, now, false }, { 29, 0, now, -1, false }, { 29, 2, now, -1, false },
        { 29, 3, -1, -1, true }, { 29, 4, -1, -1, false }, { 30, 1, -1, -1, false },
    };
    for (auto& r : rows) {
        CS_BaseItem_Object* item = mfItem("item_armor_body", 300);
        CIdeal_Circumstance_Object* s = mfItemState(item, -1);
        ASSERT_NE(s, nullptr);
        s->mfSetFloat(0, -1);
        // This is where the expected return time of now + 25 comes from. It is set in each row, so
        // the other subtypes show that they do not use it.
        item->nextthink = now + 25;
        CWorld_Event v;
        v.event_type = (unsigned char)r.type;
        v.event_sub_type = (unsigned char)r.subtype;
        v.mfSetActor(item);
        Proc("S_UpdateItem")(o, &v, &mProc);
        EXPECT_FLOAT_EQ(s->mfGetFloat(1), r.back) << r.type << "/" << r.subtype;
        EXPECT_FLOAT_EQ(s->mfGetFloat(0), r.atom0) << r.type << "/" << r.subtype;
        EXPECT_EQ(s->mfObjFree() != 0, r.freed) << r.type << "/" << r.subtype;
    }
    // An event about something that is no item changes nothing.
    CWorld_Event v;
    v.event_type = 29;
    v.event_sub_type = 3;
    v.mfSetActor(mpBot);
    // The bot is a valid object but no item. Subtype 3 is the one that would free a state, so it
    // is the strictest case to pass through.
    Proc("S_UpdateItem")(o, &v, &mProc);
}

TEST_F(ItemRules, TheSearchProposesItemsAndAWalk)
{
    CIdeal_Objective_Object* o = mfObjective("OB_FindItem");
    CS_BaseItem_Object* plain = mfItem("ammo_bullets", 300);
    CS_BaseItem_Object* hurt = mfItem("ammo_cells", 600);
    CS_BaseItem_Object* later = mfItem("ammo_shells", 900);
    CS_BaseItem_Object* failed = mfItem("ammo_slugs", 100);
    ASSERT_TRUE(o && plain && hurt && later && failed);
    const float now = gPrGlobals.time;
    CIdeal_Circumstance_Object* sp = mfItemState(plain);
    mfItemState(hurt);
    mfItemState(later, now + 6);
    CIdeal_Circumstance_Object* sf = mfItemState(failed);
    // Two failures at 50 each give the -100 expected below. The last attempt lies 10 s back, so
    // the item is offered again.
    sp->mfSetVarByte(4, 3, 2);
    sp->mfSetFloat(3, now - 10);
    float at[3] = { mpBot->origin[0] + 30, mpBot->origin[1], mpBot->origin[2] };
    // Lies 30 units from the bot, within the range in which an attempt from here counts as already
    // failed.
    AddFailurePosition(sf, at);
    // The cells lie in a hurting area of 20 damage.
    CSObject* trigger = gServer.mfSpawnObjectByName("trigger_hurt");
    ASSERT_NE(trigger, nullptr);
    trigger->classname = "trigger_hurt";
    trigger->dmg = 20;
    // The search learns of the danger through the item's point: the point carries the hurt flag
    // and the trigger, and the trigger its damage. The item is still proposed, but at -16000.
    CReferenceMapPoint* p = mfPoint(hurt->origin[0], hurt->origin[1], hurt->origin[2] + 30);
    p->cont_flags = RMP_HURT;
    p->ntriggers = 1;
    p->Triggers[0].mfSet(trigger);
    hurt->CurPoint = p;
    mfNear({ plain, hurt, later, failed });

    // The older the time in the objective's float 0, the less a walk is worth: 350 after 0.2 s, 27
    // after 3 s, nothing after 7 s. The weights of the items do not change with it.
    struct { float dt, walk; } rows[] = { { 0.2f, 350 }, { 3, 27 }, { 7, 0 } };
    for (auto& r : rows) {
        mpWorld->mfClearOperations();
        o->mfSetVarFloat(0, now - r.dt);
        Proc("FindItem_Think")(o, nullptr, &mProc);
        EXPECT_FLOAT_EQ(o->nextthink, now + 4);
        EXPECT_EQ(o->TargetsFild.move_to, 6);
        std::vector<SOp> ops = mfOperations();
        ASSERT_EQ(ops.size(), 3u) << "the shells come back too late, the slugs failed here";
        EXPECT_EQ(ops[0].subject, plain);
        EXPECT_FLOAT_EQ(ops[0].plus, -100) << "two failures, no point";
        EXPECT_EQ(ops[1].subject, hurt);
        EXPECT_FLOAT_EQ(ops[1].plus, -16000);
        EXPECT_STREQ(ops[2].sentence, "S_Walk");
        EXPECT_NEAR(ops[2].plus, r.walk, 0.01) << r.dt;
        for (auto& op : ops)
            EXPECT_EQ(op.kind, 2);
    }
    // While one of its take-item objectives leads, it only waits.
    mpWorld->mfClearOperations();
    // Mode 2 makes it lead, and the parent set on the next line marks it as belonging to this
    // search. Both are needed for the search to hold back.
    CIdeal_Objective_Object* t = mfObjective("OB_TakeItem", 2);
    t->parent_objective = o;
    Proc("FindItem_Think")(o, nullptr, &mProc);
    EXPECT_TRUE(mfOperations().empty());
    EXPECT_FLOAT_EQ(o->nextthink, now + 3);
}

TEST_F(ItemRules, ADroppedItemIsProposedAtOnce)
{
    CIdeal_Objective_Object* o = mfObjective("OB_FindItem");
    CS_BaseItem_Object* item = mfItem("weapon_rocketlauncher", 60, 0, 10);
    ASSERT_TRUE(o && item);
    CIdeal_Circumstance_Object* s = mfItemState(item);
    // One failure, which gives the -50 expected below at 50 for each.
    s->mfSetVarByte(4, 3, 1);
    mpBot->flags |= FL_ONGROUND;
    CReferenceMapPoint* p = mfPoint(item->origin[0], item->origin[1], item->origin[2] + 30);
    item->CurPoint = p;
    CWorld_Event v;
    v.event_type = 29;
    v.event_sub_type = 2;
    v.mfSetActor(item);
    Proc("FindItem_event_entry")(o, &v, &mProc);
    std::vector<SOp> ops = mfOperations();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_STREQ(ops[0].sentence, "S_TakeItem");
    EXPECT_EQ(ops[0].subject, item);
    EXPECT_FLOAT_EQ(ops[0].plus, -50);
    EXPECT_FLOAT_EQ(ops[0].fP, -1 * 5) << "no near points, beside the bot";
    // The autorun's wake-up: at once without a route, else within 0.2 s.
    o->mfSetNextThink(gPrGlobals.time + 3);
    v.event_type = 27;
    v.event_sub_type = 3;
    mpWorld->Trace.is_valid = 1;
    Proc("FindItem_event_entry")(o, &v, &mProc);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time);
    o->mfSetNextThink(gPrGlobals.time + 3);
    mpWorld->Trace.is_valid = 0;
    Proc("FindItem_event_entry")(o, &v, &mProc);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 0.2f);
}

TEST_F(ItemRules, AFinishedChildWakesTheSearchSoon)
{
    CIdeal_Objective_Object* o = mfObjective("OB_FindItem");
    CIdeal_Objective_Object* t = mfObjective("OB_TakeItem");
    ASSERT_TRUE(o && t);
    o->mfSetNextThink(gPrGlobals.time + 4);
    CWorld_Event v;
    v.event_type = 27;
    // A circumstance is a valid object of another kind. It shows that the procedure looks at what
    // the event carries and not merely at whether it carries something.
    v.data = mpAsker->mfGetCircumstance("C_Nearst_Items", nullptr);
    Proc("FindItem_CheckChild")(o, &v, &mProc);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 4) << "only an objective child counts";
    v.data = t;
    Proc("FindItem_CheckChild")(o, &v, &mProc);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time + 0.2f);
    v.data = nullptr;
    Proc("FindItem_GetTargetsFild")(o, nullptr, &mProc);
    EXPECT_FLOAT_EQ(o->nextthink, gPrGlobals.time);
}

// A route over a row of points and items beside and on it.
class NearItemRoute : public ItemRules
{
protected:
    std::vector<CReferenceMapPoint*> mRow;
    CIdeal_Objective_Object* mpOwner = nullptr;

    void SetUp() override
    {
        ItemRules::SetUp();
        for (int i = 0; i < 6; i++) {
            mRow.push_back(mfPoint(100.0f * i, 0));
            if (i)
                mfLink(mRow[i - 1], mRow[i]);
        }
        mpBot->flags |= FL_ONGROUND;
        mpBot->CurPoint = mRow[0];
        CBot_Trace& t = mpWorld->Trace;
        // The trace is reset as a whole first, so no point or flag from the setup before stays in
        // it. The points are then inserted in order, index i at x = 100 * i.
        t = CBot_Trace();
        t.is_valid = 0;
        t.bDirectPath = false;
        for (int i = 0; i < 6; i++) {
            float at[3] = { 100.0f * i, 0, 0 };
            t.mfInsertPoint(i, mRow[i], 0, at, 0, CHANGE_BY_RPOINT, 0);
        }
        mpOwner = mfObjective("OB_FindItem");
        // Put in force once more after the objective is made, because the think works on a route
        // in force, which is 0 here.
        t.is_valid = 0;
    }
    // An item standing on point p.
    CS_BaseItem_Object* mfItemAt(CReferenceMapPoint* p)
    {
        // mfItem adds the bot's origin to these coordinates, so the item need not land on the
        // point. The point is therefore moved afterwards, to 30 above the middle of the item's
        // box, and the two match wherever the bot stands.
        CS_BaseItem_Object* item = mfItem("ammo_bullets", p->origin[0], p->origin[1]);
        float c[3];
        for (int i = 0; i < 3; i++)
            c[i] = item->origin[i] + (item->mins[i] + item->maxs[i]) * 0.5f;
        p->origin[0] = c[0], p->origin[1] = c[1], p->origin[2] = c[2] + 30;
        item->CurPoint = p;
        mfItemState(item, gPrGlobals.time - 1);
        return item;
    }
    std::vector<CReferenceMapPoint*> mfRoute()
    {
        std::vector<CReferenceMapPoint*> r;
        for (int i = 0; i < mpWorld->Trace.TraceLength; i++)
            r.push_back(mpWorld->Trace.points[i].RPoint);
        return r;
    }
};

TEST_F(NearItemRoute, AShortRouteOnlyWaits)
{
    // Cuts the route from six points to two, too few to bend, and the procedure just looks again
    // 0.3 s later.
    mpWorld->Trace.TraceLength = 2;
    Proc("TakeNearItem_Think")(mpOwner, nullptr, &mProc);
    EXPECT_FLOAT_EQ(mpOwner->nextthink, gPrGlobals.time + 0.3f);
}

TEST_F(NearItemRoute, AnItemOnTheRouteIsMarkedAndReturnedFrom)
{
    CS_BaseItem_Object* item = mfItemAt(mRow[3]);
    mfNear({ item });
    Proc("TakeNearItem_Think")(mpOwner, nullptr, &mProc);
    EXPECT_FLOAT_EQ(mpOwner->nextthink, gPrGlobals.time + 2);
    const CBot_Trace& t = mpWorld->Trace;
    // One entry more than before. Point 3 keeps its place and now leads to the item itself, the
    // new entry 4 leads back to the same point, and the old entry 4 moves to 5, so the rest of the
    // route still joins up.
    ASSERT_EQ(t.TraceLength, 7);
    EXPECT_TRUE(t.points[3].Flags & TRACE_USE_POI);
    EXPECT_FLOAT_EQ(t.points[3].Poi[0], item->origin[0]);
    EXPECT_EQ(t.points[4].RPoint, mRow[3]);
    EXPECT_EQ(t.points[4].TypeOfChange, CHANGE_BY_POINT);
    EXPECT_EQ(t.points[4].Flags, 0x19);
    EXPECT_EQ(t.points[5].RPoint, mRow[4]);
    // Once marked, the next pass leaves it alone.
    Proc("TakeNearItem_Think")(mpOwner, nullptr, &mProc);
    // The mark on entry 3 is what stops a second pass; otherwise each think would add another
    // detour and the route would keep growing.
    EXPECT_EQ(t.TraceLength, 7);
}

TEST_F(NearItemRoute, AnItemOnePointOffTheRouteIsSplicedIn)
{
    // Beside point 3, linked to 2, 3 and 4.
    CReferenceMapPoint* side = mfPoint(300, 100);
    for (int i : { 2, 3, 4 })
        mfLink(side, mRow[i]);
    CS_BaseItem_Object* item = mfItemAt(side);
    // An item two points off stays where it is.
    CReferenceMapPoint* far = mfPoint(300, 300);
    mfLink(far, side);
    CS_BaseItem_Object* away = mfItemAt(far);
    // The item too far off is listed first, so the procedure has to pass over it and go on to the
    // next rather than stop there.
    mfNear({ away, item });
    Proc("TakeNearItem_Think")(mpOwner, nullptr, &mProc);
    std::vector<CReferenceMapPoint*> want = { mRow[0], mRow[1], mRow[2], side, mRow[4], mRow[5] };
    EXPECT_EQ(mfRoute(), want);
    const SBotTracePoint& e = mpWorld->Trace.points[3];
    EXPECT_TRUE(e.Flags & TRACE_USE_POI);
    EXPECT_EQ(e.TypeOfChange, CHANGE_BY_RPOINT);
    EXPECT_FLOAT_EQ(e.Poi[1], item->origin[1]);
}

TEST_F(NearItemRoute, NothingBendsWhileTheBotIsInTheAirOrTheRouteIsStraight)
{
    CReferenceMapPoint* side = mfPoint(300, 100);
    for (int i : { 2, 3, 4 })
        mfLink(side, mRow[i]);
    // Offers both kinds of candidate, one beside the route and one on it, so an unchanged route
    // shows that neither change was made.
    mfNear({ mfItemAt(side), mfItemAt(mRow[3]) });
    std::vector<CReferenceMapPoint*> before = mfRoute();
    mpBot->flags &= ~FL_ONGROUND;
    Proc("TakeNearItem_Think")(mpOwner, nullptr, &mProc);
    EXPECT_EQ(mfRoute(), before);
    EXPECT_FLOAT_EQ(mpOwner->nextthink, gPrGlobals.time + 0.3f);
    mpBot->flags |= FL_ONGROUND;
    mpWorld->Trace.bDirectPath = true;
    Proc("TakeNearItem_Think")(mpOwner, nullptr, &mProc);
    EXPECT_EQ(mfRoute(), before);
}

TEST_F(NearItemRoute, TheVisitedRingWrapsAtSeven)
{
    CS_BaseItem_Object* item = mfItemAt(mRow[5]);
    CIdeal_Circumstance_Object* s = mfItemState(item);
    CIdeal_Objective_Object* t = mfObjective("OB_TakeItem", 2);
    ASSERT_TRUE(s && t);
    mpWorld->Trace.is_valid = 0;   // the new main objective asked for a new route
    STargetsFild::mfSet(t->TargetsFild.TargItem, t->TargetsFild.TargItemRef, item);
    std::vector<CReferenceMapPoint*> pts;
    for (int i = 0; i < 9; i++)
        pts.push_back(mfPoint(1000.0f + 100 * i, 500));
    // A fresh route records nothing yet.
    mpWorld->Trace.time_of_creation = gPrGlobals.time - 0.1f;
    mpBot->CurPoint = pts[0];
    Proc("TakeItem_Think")(t, nullptr, &mProc);
    EXPECT_EQ(s->mfGetVarByte(4, 0), 0);
    EXPECT_FLOAT_EQ(t->nextthink, gPrGlobals.time + 1);
    mpWorld->Trace.time_of_creation = gPrGlobals.time - 1;
    // The index moves on before it is written, so the first point goes to slot 1 and slot 0 is
    // filled by the seventh: last[i] is (i + 1) % 7. The count, in byte 0, stops at 7.
    const int last[9] = { 1, 2, 3, 4, 5, 6, 0, 1, 2 };
    for (int i = 0; i < 9; i++) {
        mpBot->CurPoint = pts[i];
        Proc("TakeItem_Think")(t, nullptr, &mProc);
        Proc("TakeItem_Think")(t, nullptr, &mProc);   // the same point again: once
        EXPECT_EQ(s->mfGetVarByte(4, 1), last[i]) << i;
        EXPECT_EQ(s->mfGetVarByte(4, 0), std::min(i + 1, 7)) << i;
        EXPECT_EQ(GetVisitedPoint(last[i], s), pts[i]) << i;
    }
    // The slots run from 0 to 6, so 7 is the first index past the ring. Both sides outside it give
    // nullptr.
    EXPECT_EQ(GetVisitedPoint(7, s), nullptr);
    EXPECT_EQ(GetVisitedPoint(-1, s), nullptr);
}

// ---------------------------------------------------------------- items against fights

namespace {

// The search with its rules, the take objective and the three styles with
// theirs, as the sample AI file places them; circumstances without
// calculations.
const char* kArbitrationAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_ItemState\" \"template\" \"1\" \"datasize\" \"3\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Items\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_TakeItem\" \"template\" \"1\" \"type\" \"6\" \"subtype\" \"0\""
    " \"sentenceprocedure\" \"S_TakeItem\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Walk\" \"template\" \"1\" \"type\" \"2\" \"subtype\" \"0\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_BaseGetItem\" \"template\" \"1\" \"senttypes\" \"1 3 6\""
    " \"sent0subtypes\" \"2 3\" \"sent1subtypes\" \"0 1 3\" \"sent2subtypes\" \"0\""
    " \"evaluation_procedure\" \"R_BaseGetItem\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_BaseOrgCtrl\" \"template\" \"1\" \"senttypes\" \"6\""
    " \"sent0subtypes\" \"0\" \"evaluation_procedure\" \"R_BaseOrgCtrl\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_FightingEvas\" \"template\" \"1\" \"senttypes\" \"1 2 6\""
    " \"sent0subtypes\" \"1 2 3 4\" \"sent1subtypes\" \"0\" \"sent2subtypes\" \"0\""
    " \"evaluation_procedure\" \"R_FightingEvas\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_FightingPros\" \"template\" \"1\" \"senttypes\" \"1 2 6\""
    " \"sent0subtypes\" \"1 2 3 4\" \"sent1subtypes\" \"0\" \"sent2subtypes\" \"0\""
    " \"evaluation_procedure\" \"R_FightingPros\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_FightingDuel\" \"template\" \"1\" \"senttypes\" \"1 2 6\""
    " \"sent0subtypes\" \"1 2 3 4\" \"sent1subtypes\" \"0\" \"sent2subtypes\" \"0\""
    " \"evaluation_procedure\" \"R_FightingDuel\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FindItem\" \"template\" \"1\" \"datasize\" \"1\""
    " \"think_procedure\" \"FindItem_Think\" \"rules\" \"R_BaseGetItem R_BaseOrgCtrl\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_TakeItem\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingEvas\" \"template\" \"1\" \"rules\" \"R_FightingEvas\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingPros\" \"template\" \"1\" \"rules\" \"R_FightingPros\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingDuel\" \"template\" \"1\" \"rules\" \"R_FightingDuel\"\n}\n";

// Unlike ItemRules, which runs one rule by hand, this lets the rules named in the AI text weigh
// the search's proposals together with those of a fighting style, and then lets the arbitration
// choose. The tests check the total, the rules that made it and the outcome.
class ItemsAgainstFights : public AIWorldTest
{
protected:
    CIdeal_Objective_Object* mpFind = nullptr;
    CIdeal_Procedure_Object  mProc;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        InitSqrtTables();
        // Turns on the record of weight changes that mfDecide reads; without it there would be no
        // rules to list and the sums would not match. TearDown turns it off again.
        SetVariable("ai_ophistory", "1");
        mfWriteAI("arbitration", kArbitrationAI);
        mfSpawnAI("arbitration");
        gPrGlobals.time = 100;
        mpBot->health = 100;
        mpBot->max_health = 100;
        mpBot->ps->stats[7] = 1 | 0x002;
        // With the machine gun owned and 100 bullets, further bullets have a need of 100, the
        // figure the first test builds on.
        mpBot->ps->ammo[3] = 100;
        mpBot->ps->stats[2] = 1;
        mpFind = mpWorld->mfCreateObjective("OB_FindItem", 1, 3, nullptr);
        ASSERT_NE(mpFind, nullptr);
    }
    void TearDown() override
    {
        SetVariable("ai_ophistory", "0");
        AIWorldTest::TearDown();
    }
    CSObject* mfItem(const char* classname, float x)
    {
        CSObject* item = gServer.mfSpawnObjectByName(classname);
        EXPECT_NE(item, nullptr) << classname;
        item->origin[0] = mpBot->origin[0] + x;
        item->origin[1] = mpBot->origin[1];
        item->origin[2] = mpBot->origin[2];
        // The knowledge goes in through the search objective itself. The item is back since 1 s
        // ago, so no waiting time enters the weights.
        CIdeal_Circumstance_Object* s = mpFind->mfGetCircumstance("C_ItemState", item);
        EXPECT_NE(s, nullptr);
        s->last_value = 1;
        s->mfSetFloat(1, gPrGlobals.time - 1);
        return item;
    }
    // One search think and the frame's weighing and choice: the operations
    // with their weights, rules in the order they weighed, and whether each
    // was kept.
    struct SWeighed
    {
        CSObject*   subject;
        const char* sentence;
        float       plus;
        std::string rules;
        bool        kept;
    };
    // Runs the steps in the order of a frame: the search proposes, the operations are weighed,
    // then the arbitration rejects the losers. The results are copied out at the end, in slot
    // order.
    std::vector<SWeighed> mfDecide(std::vector<CSObject*> items)
    {
        CIdeal_Circumstance_Object* n = mpFind->mfGetCircumstance("C_Nearst_Items", nullptr);
        n->mfClearVars();
        for (size_t i = 0; i < items.size(); i++)
            n->mfSetVarEntity((int)i, items[i]);
        n->last_value = (float)items.size();
        mpWorld->mfClearOperations();
        // The records of the previous decision go as well, so the history holds the changes of
        // this one alone.
        mpWorld->mfResetOperationHistory();
        // Ten seconds back, where a walk has no weight of its own any more, so what it shows comes
        // from the rules.
        mpFind->mfSetVarFloat(0, gPrGlobals.time - 10);
        Proc("FindItem_Think")(mpFind, nullptr, &mProc);
        mpWorld->mfRunSentenceOperations();
        mpWorld->mfArbitrateOperations();
        std::vector<SWeighed> out;
        for (int i = 0; i < mpWorld->NOfOperationsInUse; i++) {
            SPossibleOperation* op = &mpWorld->Operations[i];
            if (op->mfFree() || !op->sentence)
                continue;
            std::string rules;
            float sum = 0;
            // The entries are linked in the order in which the rules weighed. Their differences
            // must add up to the final weight, so a change made past the record would show.
            for (SOperationHistory* h = op->history; h; h = h->next) {
                rules += std::string(rules.empty() ? "" : " ") + (h->rule ? h->rule : "?");
                sum += h->after - h->before;
            }
            EXPECT_NEAR(sum, op->plus, 0.01) << "the history holds every change";
            out.push_back({ op->Subj, op->sentence->name, op->plus, rules, !op->mfRejected() });
        }
        return out;
    }
};

} // namespace

TEST_F(ItemsAgainstFights, LowOnHealthTheHealthItemBeatsTheBullets)
{
    mpBot->health = 15;
    CSObject* health = mfItem("item_health", 300);
    CSObject* bullets = mfItem("ammo_bullets", -300);
    std::vector<SWeighed> ops = mfDecide({ health, bullets });
    ASSERT_EQ(ops.size(), 3u);
    // The need at 15 health (200) or for 100 bullets (100), and 100 - 0.03 d.
    EXPECT_EQ(ops[0].subject, health);
    // The distance of 300 costs 9 of the 100, which leaves 91 for both items. The need alone
    // decides, 291 against 191, and just the highest operation is kept.
    EXPECT_NEAR(ops[0].plus, 200 + 91, 0.01);
    EXPECT_EQ(ops[0].rules, "R_BaseGetItem R_BaseOrgCtrl");
    EXPECT_TRUE(ops[0].kept);
    EXPECT_EQ(ops[1].subject, bullets);
    EXPECT_NEAR(ops[1].plus, 100 + 91, 0.01);
    EXPECT_FALSE(ops[1].kept);
    EXPECT_STREQ(ops[2].sentence, "S_Walk");
    EXPECT_FALSE(ops[2].kept);
}

TEST_F(ItemsAgainstFights, APursuitOrADuelHoldsTheBotFromItems)
{
    mpBot->health = 15;
    CSObject* health = mfItem("item_health", 300);
    struct { const char* style; float penalty; } rows[] = { { "OB_FightingPros", -1000 }, { "OB_FightingDuel", -500 } };
    for (auto& r : rows) {
        CIdeal_Objective_Object* style = mpWorld->mfCreateObjective(r.style, 1, 2, nullptr);
        ASSERT_NE(style, nullptr);
        std::vector<SWeighed> ops = mfDecide({ health });
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_NEAR(ops[0].plus, 291 + r.penalty, 0.01) << r.style;
        // An operation has to end above zero to be kept. The 291 falls to -709 in pursuit and to
        // -209 in a duel, so the bot takes no item in either.
        EXPECT_EQ(ops[0].kept, 291 + r.penalty > 0) << r.style;
        EXPECT_NEAR(ops[1].plus, -1000, 0.01) << "the walk, in either style";
        // The style is removed before the next row, or its rule would go on weighing and the two
        // penalties would add up.
        style->mfSetObjFree(1);
        style->mfFree();
    }
}

TEST_F(ItemsAgainstFights, EvadingAtTwentyHealthTheBotTakesTheHealthBehindIt)
{
    mpBot->health = 20;
    CS_VP_Ideal_Bot_Object* enemy = mfMakeBot();
    enemy->health = 100;
    enemy->origin[0] = mpBot->origin[0] + 300;
    mpBot->enemy = enemy;
    CIdeal_Circumstance_Object* st = mpFind->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(st, nullptr);
    st->last_value = 1;
    // Noticed at this moment and in sight, so evasion weighs the item by its direction from the
    // enemy.
    st->mfSetFloat(11, gPrGlobals.time);
    CIdeal_Objective_Object* evas = mpWorld->mfCreateObjective("OB_FightingEvas", 1, 2, nullptr);
    ASSERT_NE(evas, nullptr);
    CSObject* health = mfItem("item_health", -500);
    std::vector<SWeighed> ops = mfDecide({ health });
    ASSERT_EQ(ops.size(), 2u);
    // Need 200, 100 - 15, and the evasion's -100, +100 away from the enemy,
    // +200 at 20 health.
    EXPECT_NEAR(ops[0].plus, 200 + 85 - 100 + 100 + 200, 0.01);
    EXPECT_EQ(ops[0].rules, "R_BaseGetItem R_BaseOrgCtrl R_FightingEvas");
    ASSERT_TRUE(ops[0].kept);
    // Carries out what was chosen: S_TakeItem runs on the kept operation and makes a take-item
    // objective the main one, in place of the evasion.
    mpWorld->mfRunSentences();
    CIdeal_Objective_Object* t = mpWorld->main_objective;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "OB_TakeItem");
    EXPECT_EQ(t->mfGetTargItem(), health);
}
