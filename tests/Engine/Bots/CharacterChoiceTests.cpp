// The characters' choices: where each stands to fight on a hand-made set
// of reference points, Mario's and Lr300's item search, and the eight rules
// of each character on operations the tests set up.
#include <gtest/gtest.h>
#include "CharacterFixture.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"

namespace {

const char* const kStyles[3] = { "FightingDuel", "FightingPros", "FightingEvas" };

// The bot on point P0 at the origin, the enemy 600 ahead on its own point,
// and two candidates A and B mirrored across the line between them, so that
// only what the test adds sets them apart.
class CharacterChoice : public CharacterTest
{
protected:
    CReferenceMapPoint *mpP0 = nullptr, *mpA = nullptr, *mpB = nullptr, *mpEP = nullptr;
    CIdeal_Objective_Object* mpStyle[3] = {};

    void SetUp() override
    {
        CharacterTest::SetUp();
        for (int i = 0; i < 3; i++)
            mpBot->origin[i] = 0;
        mpBot->flags |= FL_ONGROUND;
        mpP0 = mfPoint(0, 0, 0);
        mpA = mfPoint(0, 300, 0);
        mpB = mfPoint(0, -300, 0);
        mfLink(mpP0, mpA);
        mfLink(mpP0, mpB);
        mpBot->CurPoint = mpP0;
        mfPlaceEnemy(600, 0);
        mpEP = mfPoint(600, 0, 30);
        mpEnemy->CurPoint = mpEP;
        mfState("C_EnemyState", mpEnemy)->mfSetFloat(11, gPrGlobals.time);
        for (int k = 0; k < 3; k++) {
            mpStyle[k] = mpWorld->mfCreateObjective((std::string("OB_") + kStyles[k]).c_str(), 1, 0, nullptr);
            ASSERT_NE(mpStyle[k], nullptr);
            STargetsFild::mfSet(mpStyle[k]->TargetsFild.Enemy, mpStyle[k]->TargetsFild.EnemyRef, mpEnemy);
        }
    }
    // The style target of the character: the chosen point (null when the
    // field was left alone) and its move mode.
    CReferenceMapPoint* mfTarget(ECharacter ch, int style, int* moveTo = nullptr)
    {
        CIdeal_Objective_Object* s = mpStyle[style];
        s->TargetsFild.move_to = 0;
        s->TargetsFild.targ_poi[0] = s->TargetsFild.targ_poi[1] = s->TargetsFild.targ_poi[2] = -12345;
        s->TargetsFild.TargItem = nullptr;
        mfRun(std::string(kNames[ch]) + "_" + kStyles[style] + "_GetTargetsFild", s);
        if (moveTo)
            *moveTo = s->TargetsFild.move_to;
        for (auto& p : mPoints)
            if (p->origin[0] == s->TargetsFild.targ_poi[0] && p->origin[1] == s->TargetsFild.targ_poi[1] &&
                p->origin[2] == s->TargetsFild.targ_poi[2])
                return p.get();
        return nullptr;
    }
};

} // namespace

TEST(CharacterRange, WeaponRangeFactorAtItsBreakpoints)
{
    struct SRow
    {
        int weapon;
        float x, f;
    };
    const SRow rows[] = {
        { 0, 1000, 1 },     { 0, 1500, 0.5f },  { 0, 2000, 0 },    { 1, 0, 1 },       { 1, 1000, 0 },
        { 2, 250, 0.5f },   { 3, 500, 0 },      { 4, 999, 0.999f }, { 4, 1000, 1 },    { 4, 5000, 1 },
        { 5, 500, 1 },      { 5, 1500, 0.5f },  { 5, 2500, 0 },    { 6, 0, 0.99f },   { 6, 3000, 0 },
        { 7, 1000, 1 },     { 7, 3500, 0.5f },  { 7, 6000, 0 },    { 8, 1000, 1 },    { 8, 1001, 0.9995f },
        { 8, 3000, 0 },     { 9, 100, 0 },      { -1, 100, 0 },
    };
    for (const SRow& r : rows)
        EXPECT_NEAR(WeaponRangeFactor(r.weapon, r.x), r.f, 1e-5) << r.weapon << " at " << r.x;
}

TEST_F(CharacterChoice, APointOnAMoverDrawsLr300AndRepelsTheOthers)
{
    CS_VP_Ideal_Bot_Object* mover = mfMakeBot();
    mpA->GroundObject.mfSet(mover);
    // Evasion: Lr300 +800 on the mover, the others -500.
    for (int ch = 0; ch < CH_COUNT; ch++)
        EXPECT_EQ(mfTarget((ECharacter)ch, 2), ch == CH_LR300 ? mpA : mpB) << kNames[ch];
}

TEST_F(CharacterChoice, Lr300EvadesAwayFromOtherEnemies)
{
    CS_VP_Ideal_Bot_Object* mover = mfMakeBot();
    mpA->GroundObject.mfSet(mover);
    // Enemies 300 from A each take 724 from it; a point with one of them
    // still beats B by the mover's 800, with three it loses.
    std::vector<CSObject*> near;
    for (int i = 0; i < 3; i++) {
        CS_VP_Ideal_Bot_Object* e = mfMakeBot();
        e->health = 100;
        e->origin[0] = 0, e->origin[1] = 600, e->origin[2] = 0;
        CIdeal_Circumstance_Object* s = mfState("C_EnemyState", e);
        s->recalc_flags = 0;
        s->last_value = 0;
        for (int a = 0; a < 3; a++)
            s->mPoints[0][a] = e->origin[a];
        near.push_back(e);
        mfList("C_Nearst_Enemy", near);
        EXPECT_EQ(mfTarget(CH_LR300, 2), i == 0 ? mpA : mpB) << i + 1 << " enemies";
    }
    // The others do not count them.
    EXPECT_EQ(mfTarget(CH_BASTER, 2), mpB);
}

TEST_F(CharacterChoice, OnlyBasterAndGregorGoForAnItemOnTheirPoint)
{
    mpBot->health = 20;
    CSObject* item = mfItem("item_health", 0, -300);
    ASSERT_NE(item, nullptr);
    item->CurPoint = mpB;
    mfList("C_Nearst_Items", { item });
    ASSERT_GT(CharacterItemNeed(CH_BASTER, item->ObjectSubType, mpBot, mpFight, item), 100);
    ASSERT_GT(CharacterItemNeed(CH_GREGOR, item->ObjectSubType, mpBot, mpFight, item), 100);
    for (int style = 0; style < 3; style++)
        for (int ch = 0; ch < CH_COUNT; ch++) {
            int moveTo = 0;
            CReferenceMapPoint* p = mfTarget((ECharacter)ch, style, &moveTo);
            ASSERT_NE(p, nullptr) << kNames[ch] << " " << kStyles[style];
            // Baster's duel does not rate the item: it goes for it only
            // when its point wins anyway.
            const bool rates = ch == CH_GREGOR || (ch == CH_BASTER && style != 0);
            const bool takes = ch == CH_GREGOR || (ch == CH_BASTER && (style != 0 || p == mpB));
            if (rates) {
                EXPECT_EQ(p, mpB) << kNames[ch] << " " << kStyles[style];
            }
            if (takes) {
                EXPECT_EQ(moveTo, 6) << kNames[ch] << " " << kStyles[style];
                EXPECT_EQ(mpStyle[style]->TargetsFild.TargItem, item);
            } else {
                EXPECT_EQ(moveTo, style == 0 ? 2 : 1) << kNames[ch] << " " << kStyles[style];
            }
        }
    // An item that cannot be taken yet is no reason to go there.
    mfState("C_ItemState", item)->mfSetFloat(1, gPrGlobals.time + 10);
    int moveTo = 0;
    mfTarget(CH_BASTER, 2, &moveTo);
    EXPECT_EQ(moveTo, 1);
}

TEST_F(CharacterChoice, TargetsStopWithoutTheEnemysPoint)
{
    // Out of sight with no stored point and nothing under its last place:
    // no style changes its field (but Mario's pursuit, which looks the
    // place up in the whole map).
    mfState("C_EnemyState", mpEnemy)->last_value = 0;
    mpEnemy->CurPoint = nullptr;
    for (int a = 0; a < 3; a++)
        mfState("C_EnemyState", mpEnemy)->mPoints[0][a] = 5000;
    for (int ch = 0; ch < CH_COUNT; ch++)
        for (int style = 1; style < 3; style++) {
            if (ch == CH_MARIO && style == 1)
                continue;
            int moveTo = -1;
            EXPECT_EQ(mfTarget((ECharacter)ch, style, &moveTo), nullptr) << kNames[ch] << " " << kStyles[style];
            EXPECT_EQ(moveTo, 0);
        }
    // A row named in the wrong hook (a rule object) does nothing.
    auto* rule = mpWorld->mfNewObject(E_IO_Rule);
    mfRun("Baster_FightingEvas_GetTargetsFild", rule);
    mfRun("Mario_FindItem_Think", rule);
    mfRun("R_Gregor_TakeItem", mpFight);
}

TEST_F(CharacterChoice, ThePointsKeepTheirStoredEnemyPoint)
{
    // Seen, the enemy's point is stored in atom 15; out of sight later the
    // stored point is the hint that finds it again.
    mfTarget(CH_RON, 2);
    CIdeal_Circumstance_Object* s = mfState("C_EnemyState", mpEnemy);
    EXPECT_EQ(GetPointAtom(s, 15), mpEP);
    s->last_value = 0;
    mpEnemy->CurPoint = nullptr;
    EXPECT_NE(mfTarget(CH_RON, 2), nullptr);
    EXPECT_EQ(mpStyle[2]->mfGetVarInt(1), mpEP->num);
}

namespace {

// The item search of Mario and Lr300 on the bot at the origin.
class CharacterSearch : public CharacterChoice
{
protected:
    CIdeal_Objective_Object* mpFind = nullptr;

    void SetUp() override
    {
        CharacterChoice::SetUp();
        gPlayerMove.mfRegisterVariables();
        SetVariable("pl_maxspeed", "320");
        mpFind = mpWorld->mfCreateObjective("OB_FindItem", 1, 0, nullptr);
        ASSERT_NE(mpFind, nullptr);
        mpWorld->mfClearOperations();
        mfList("C_Nearst_Enemy", {});
    }
    struct SOp
    {
        std::string sentence;
        float       plus, fP;
        CSObject*   subject;
    };
    std::vector<SOp> mfSearch(ECharacter ch)
    {
        mpWorld->mfClearOperations();
        mpFind->mfSetVarFloat(0, gPrGlobals.time - 10);
        mfRun(std::string(kNames[ch]) + "_FindItem_Think", mpFind);
        std::vector<SOp> out;
        SListLink* head = &mpWorld->OperationList;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            SPossibleOperation* g = LINK_OWNER(SPossibleOperation, sibling, l);
            for (SListLink* c = g->alternatives.mpNext; c != &g->alternatives; c = c->mpNext) {
                SPossibleOperation* x = LINK_OWNER(SPossibleOperation, sibling, c);
                out.push_back({ x->sentence ? x->sentence->name : "", x->plus, x->fP, x->Subj });
            }
        }
        return out;
    }
    const SOp* mfFor(const std::vector<SOp>& ops, CSObject* item)
    {
        for (const SOp& o : ops)
            if (o.subject == item)
                return &o;
        return nullptr;
    }
};

} // namespace

TEST_F(CharacterSearch, WithoutItemsOnlyTheWalkIsProposed)
{
    for (ECharacter ch : { CH_MARIO, CH_LR300 }) {
        mfList("C_Nearst_Items", {});
        std::vector<SOp> ops = mfSearch(ch);
        ASSERT_EQ(ops.size(), 1u) << kNames[ch];
        EXPECT_EQ(ops[0].sentence, "S_Walk");
        EXPECT_EQ(mpFind->TargetsFild.move_to, 6);
        EXPECT_FLOAT_EQ(mpFind->nextthink, gPrGlobals.time + 4);
    }
    // Dead, the bot looks again soon and proposes nothing.
    mpBot->health = 0;
    EXPECT_TRUE(mfSearch(CH_MARIO).empty());
    EXPECT_FLOAT_EQ(mpFind->nextthink, gPrGlobals.time + 0.1f);
}

TEST_F(CharacterSearch, AnItemCountsOnlyIfItIsBackWhenTheBotArrives)
{
    // 320 units away: one second at pl_maxspeed 320.
    CSObject* late = mfItem("item_health", 320, 0, 0, gPrGlobals.time + 20);
    CSObject* back3 = mfItem("item_health", 0, 320, 0, gPrGlobals.time + 3);
    CSObject* back15 = mfItem("item_health", 0, -320, 0, gPrGlobals.time + 1.5f);
    ASSERT_TRUE(late && back3 && back15);
    back3->CurPoint = mpA;
    back15->CurPoint = mpB;
    mfList("C_Nearst_Items", { late, back3, back15 });
    for (ECharacter ch : { CH_MARIO, CH_LR300 }) {
        std::vector<SOp> ops = mfSearch(ch);
        EXPECT_EQ(mfFor(ops, late), nullptr) << kNames[ch] << ": back in 20 s, there in 1 s";
        const SOp* a = mfFor(ops, back3);
        const SOp* b = mfFor(ops, back15);
        ASSERT_TRUE(a && b) << kNames[ch];
        // The two are alike but for the comeback: Mario's arrival term adds
        // 0.1 fP and 3 plus per second of way to the one back just in time.
        const float dfP = ch == CH_MARIO ? 0.1f : 0, dplus = ch == CH_MARIO ? 3 : 0;
        EXPECT_NEAR(b->fP - a->fP, dfP, 1e-4) << kNames[ch];
        EXPECT_NEAR(b->plus - a->plus, dplus, 1e-3) << kNames[ch];
    }
}

TEST_F(CharacterSearch, HurtingGroundEnemiesAndFailuresWeighTheItem)
{
    // Mario at health 100 and armour 100 with a machine gun (N 70); an
    // enemy 200 from the item and 800 from the bot presses it by 57.68.
    mpBot->ps->stats[4] = 100;
    mfArm({ { MG, 50 } }, MG);
    CSObject* pressed = mfItem("item_health", 600, 0, 0);
    CS_VP_Ideal_Bot_Object* e = mfMakeBot();
    e->health = 100;
    e->origin[0] = 800, e->origin[1] = 0, e->origin[2] = 0;
    CIdeal_Circumstance_Object* es = mfState("C_EnemyState", e);
    es->recalc_flags = 0;
    es->mfSetFloat(6, 100);
    for (int a = 0; a < 3; a++)
        es->mPoints[0][a] = e->origin[a];
    mfList("C_Nearst_Enemy", { e });
    // An item over a hurting trigger of 20 damage.
    CSObject* hurt = mfItem("item_health", 0, 300, 0);
    CSObject* trigger = gServer.mfSpawnObjectByName("trigger_hurt");
    ASSERT_TRUE(pressed && hurt && trigger);
    trigger->classname = "trigger_hurt";
    trigger->dmg = 20;
    mpA->cont_flags = RMP_HURT;
    mpA->ntriggers = 1;
    mpA->Triggers[0].mfSet(trigger);
    hurt->CurPoint = mpA;
    // One the bot failed to reach from 40 units beside where it stands.
    CSObject* failed = mfItem("item_health", 0, -300, 0);
    const float at[3] = { 40, 0, 0 };
    AddFailurePosition(mfState("C_ItemState", failed), at);
    // And one whose object is gone.
    CSObject* gone = mfItem("item_health", 0, -500, 0);
    mfList("C_Nearst_Items", { pressed, hurt, failed, gone });
    gone->freed = 1;

    std::vector<SOp> ops = mfSearch(CH_MARIO);
    ASSERT_NE(mfFor(ops, pressed), nullptr);
    EXPECT_NEAR(mfFor(ops, pressed)->plus, 57.68f, 0.01f);
    ASSERT_NE(mfFor(ops, hurt), nullptr);
    EXPECT_FLOAT_EQ(mfFor(ops, hurt)->plus, -16000);
    EXPECT_EQ(mfFor(ops, failed), nullptr);
    EXPECT_EQ(mfFor(ops, gone), nullptr);
    // Lr300 is weaker for the same state: N = 0.25 (40 - 100) + (75 - 100) = -40.
    ops = mfSearch(CH_LR300);
    ASSERT_NE(mfFor(ops, pressed), nullptr);
    EXPECT_NEAR(mfFor(ops, pressed)->plus, -32.96f, 0.01f);
    EXPECT_EQ(mfFor(ops, failed), nullptr);
    EXPECT_EQ(mfFor(ops, gone), nullptr);
}

namespace {

// The rules on a bot at the origin with only the pistol, health 100 and no
// armour; the rule rows are taken from the static table by name.
class CharacterRules : public CharacterChoice
{
protected:
    void SetUp() override
    {
        CharacterChoice::SetUp();
        mfArm({});
        mpBot->ps->stats[4] = 0;
        mpBot->enemy = nullptr;
        mpWorld->Trace.is_valid = 1;
        mpWorld->mfClearOperations();
    }
    static std::string Rule(ECharacter ch, const char* role) { return std::string("R_") + kNames[ch] + "_" + role; }
    // An objective whose target item is the given one.
    CIdeal_Objective_Object* mfGoingFor(CSObject* item)
    {
        CIdeal_Objective_Object* o = mpWorld->mfCreateObjective("OB_FindItem", 1, 0, nullptr);
        EXPECT_NE(o, nullptr);
        if (o)
            STargetsFild::mfSet(o->TargetsFild.TargItem, o->TargetsFild.TargItemRef, item);
        return o;
    }
};

} // namespace

TEST_F(CharacterRules, BaseGetItemPenalisesItemsTheBotCannotUse)
{
    // At full health a health item is not needed: Gregor and Mario -1000,
    // the others -100.
    CSObject* health = mfItem("item_health", 200, 0, 0, gPrGlobals.time + 10);
    for (int ch = 0; ch < CH_COUNT; ch++)
        EXPECT_FLOAT_EQ(mfWeigh(Rule((ECharacter)ch, "BaseGetItem"), 6, 0, health),
                        ch == CH_MARIO || ch == CH_GREGOR ? -1000 : -100)
            << kNames[ch];
    // Hurt, the bot needs it: the comeback in 10 s costs 1500 and the
    // character's need comes on top, times fP + 1.
    mpBot->health = 30;
    for (int ch = 0; ch < CH_COUNT; ch++) {
        const float need = CharacterItemNeed((ECharacter)ch, health->ObjectSubType, mpBot, mpFight, health);
        EXPECT_NEAR(mfWeigh(Rule((ECharacter)ch, "BaseGetItem"), 6, 0, health, nullptr, 1), -1500 + 2 * need, 0.5f)
            << kNames[ch];
    }
    // Back within 5 s: (t + 5 - now) per 100.
    mfState("C_ItemState", health)->mfSetFloat(1, gPrGlobals.time + 2);
    const float need = CharacterItemNeed(CH_RON, health->ObjectSubType, mpBot, mpFight, health);
    EXPECT_NEAR(mfWeigh(Rule(CH_RON, "BaseGetItem"), 6, 0, health), -700 + need, 0.5f);
}

TEST_F(CharacterRules, BaseGetItemWeighsTheLowFightByArmsAndHealth)
{
    // T1 S4, no subject (EH 75): 50 - A + 2 (40 - H), Mario's and Ron's
    // usable-weapon terms.
    struct SRow
    {
        ECharacter ch;
        bool mg;
        float H, plus;
    };
    const SRow rows[] = {
        { CH_BASTER, false, 100, -70 }, { CH_MARIO, false, 100, -70 }, { CH_RON, false, 100, -70 },
        { CH_BASTER, false, 30, 90 },   { CH_MARIO, false, 30, 150 },  { CH_MARIO, false, 20, 170 },
        { CH_BASTER, true, 100, -70 },  { CH_MARIO, true, 100, -150 }, { CH_RON, true, 100, -240 },
        { CH_LR300, true, 100, -70 },
    };
    for (const SRow& r : rows) {
        if (r.mg)
            mfArm({ { MG, 50 } });
        else
            mfArm({});
        mpBot->health = r.H;
        EXPECT_FLOAT_EQ(mfWeigh(Rule(r.ch, "BaseGetItem"), 1, 4), r.plus)
            << kNames[r.ch] << " mg " << r.mg << " H " << r.H;
    }
}

TEST_F(CharacterRules, TakeItemHoldsTheBotOnItsItem)
{
    // Items beyond 1000 add nothing of their own: c is the straight
    // route's R1 alone.
    mpWorld->Trace.is_valid = 0;
    mpWorld->Trace.bDirectPath = true;
    CSObject* gl = mfItem("weapon_grenadelauncher", 1500);
    CSObject* rl = mfItem("weapon_rocketlauncher", 0, 1500);
    CSObject* health = mfItem("item_health", 0, -1500);
    ASSERT_TRUE(gl && rl && health);
    struct SRow
    {
        ECharacter ch;
        CSObject* target;
        int T, S;
        float plus;
    };
    const SRow rows[] = {
        // Empty usable set: c + W c for a weapon, J more for its own.
        { CH_BASTER, gl, 1, 2, -500 - 4 * 500 - 500 },
        { CH_BASTER, rl, 1, 3, -500 - 4 * 500 },
        { CH_BASTER, health, 1, 4, -500 },
        { CH_MARIO, rl, 1, 2, -300 - 300 - 200 },
        { CH_GREGOR, gl, 1, 2, -200 - 200 - 100 },
        { CH_LR300, gl, 1, 2, -550 - 550 },
        { CH_RON, rl, 1, 2, -500 - 500 - 100 },
        // Other types.
        { CH_BASTER, gl, 2, 1, -400 },
        { CH_LR300, gl, 3, 0, -200 },
        { CH_BASTER, gl, 3, 0, 0 },
        { CH_BASTER, gl, 6, 1, -(100 + 0.05f * 500) },
        { CH_MARIO, gl, 6, 2, -(200 + 0.05f * 300) },
        { CH_GREGOR, gl, 6, 1, -(100 + 0.05f * 200) },
        { CH_LR300, gl, 6, 1, -80 - 10 },
        { CH_MARIO, gl, 6, 0, -300 },
    };
    for (const SRow& r : rows)
        EXPECT_FLOAT_EQ(mfWeigh(Rule(r.ch, "TakeItem"), r.T, r.S, r.ch == CH_MARIO && r.T == 6 ? nullptr : r.target,
                                mfGoingFor(r.target)),
                        r.plus)
            << kNames[r.ch] << " T" << r.T << " S" << r.S;
    // With a usable weapon only c itself.
    mfArm({ { MG, 50 } });
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "TakeItem"), 1, 2, nullptr, mfGoingFor(gl)), -500);
}

TEST_F(CharacterRules, FightingWeighsOpponentsByTheirOwnTargets)
{
    // Mario's S1 for an opponent that is not the enemy: -200, then +2
    // (100 - toughness) even without the enemy's state.
    CS_VP_Ideal_Bot_Object* O = mfMakeBot();
    O->origin[0] = 1000, O->origin[1] = 0, O->origin[2] = 0;
    CIdeal_Circumstance_Object* SO = mfState("C_EnemyState", O);
    SO->recalc_flags = 0;
    SO->mfSetFloat(6, 0);
    for (int a = 0; a < 3; a++)
        SO->mPoints[0][a] = O->origin[a];
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_MARIO, "Fighting"), 1, 1, O), 0);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "Fighting"), 1, 1, O), -200);
    // Lr300: an opponent 100 from the one it is after, 1000 from the bot.
    CS_VP_Ideal_Bot_Object* G = mfMakeBot();
    G->origin[0] = 1100, G->origin[1] = 0, G->origin[2] = 0;
    CIdeal_Circumstance_Object* SG = mfState("C_EnemyState", G);
    SG->recalc_flags = 0;
    for (int a = 0; a < 3; a++)
        SG->mPoints[0][a] = G->origin[a];
    SO->mfSetVarEntity(8, G);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "Fighting"), 1, 2, O), 400);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "Fighting"), 1, 3, O), -100);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_RON, "Fighting"), 1, 2, O), 0);
    // ... and one farther from its target than from the bot.
    for (int a = 0; a < 3; a++)
        SG->mPoints[0][a] = a == 0 ? 3000 : 0;
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "Fighting"), 1, 2, O), -100);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "Fighting"), 1, 4, O), 100);
    // A rival standing at the bot's own place against an enemy there too
    // stays finite.
    mpBot->enemy = G;
    for (int a = 0; a < 3; a++)
        SG->mPoints[0][a] = SO->mPoints[0][a] = 0;
    EXPECT_TRUE(std::isfinite(mfWeigh(Rule(CH_GREGOR, "Fighting"), 1, 2, O)));
}

TEST_F(CharacterRules, FightingValuesWeaponsAndAmmunitionForTheHand)
{
    // No enemy: tE 75, so every item first loses (80 - 75) 8 = 40.
    CSObject* rl = mfItem("weapon_rocketlauncher", 300);
    CSObject* rockets = mfItem("ammo_rockets", 0, 300);
    ASSERT_TRUE(rl && rockets);
    // Nothing usable: the launcher is worth the character's WP, and to
    // Mario against a tough enemy 200 more.
    const float wp[CH_COUNT] = { 850, 1250 + 200, 1250, 1500, 250 };
    for (int ch = 0; ch < CH_COUNT; ch++)
        EXPECT_FLOAT_EQ(mfWeigh(Rule((ECharacter)ch, "Fighting"), 6, 0, rl), -40 + wp[ch]) << kNames[ch];
    // Rockets for the launcher in hand with 7 left: (17 - 7) 10; with none
    // left nothing is usable and Baster adds 380, Mario 100.
    mfArm({ { RL, 7 } }, RL);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "Fighting"), 6, 0, rockets), -40 + 100);
    mfArm({ { RL, 0 } }, RL);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "Fighting"), 6, 0, rockets), -40 + 170 + 380);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_MARIO, "Fighting"), 6, 0, rockets), -40 + 170 + 100);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_RON, "Fighting"), 6, 0, rockets), -40 + 170);
}

TEST_F(CharacterRules, OrgCtrlAndFightingControl)
{
    CSObject* item = mfItem("item_health", 100);
    ASSERT_NE(item, nullptr);
    for (int ch = 0; ch < CH_COUNT; ch++)
        EXPECT_FLOAT_EQ(mfWeigh(Rule((ECharacter)ch, "BaseOrgCtrl"), 6, 0, item), 97) << kNames[ch];
    const float at[3] = { 30, 0, 0 };
    AddFailurePosition(mfState("C_ItemState", item), at);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_RON, "BaseOrgCtrl"), 6, 0, item), -303);
    // A route not yet built within the frame does not hold the bot: items
    // weigh as before.
    CIdeal_Objective_Object* m = mpWorld->mfCreateObjective("OB_FindItem", 1, 0, nullptr);
    m->TargetsFild.move_to = 1;
    mpWorld->main_objective = m;
    mpWorld->Trace.is_valid = -1;
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "BaseOrgCtrl"), 6, 0, item), -303);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "BaseOrgCtrl"), 1, 2), 0);
    // Held still at a route it cannot follow while the main objective wants
    // to move: items and, for Baster, fights and walks wait.
    mpWorld->bStoppedAtInvalidTrace = true;
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "BaseOrgCtrl"), 6, 0, item), -20303);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "BaseOrgCtrl"), 1, 2), -10000);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "BaseOrgCtrl"), 2, 3), 0);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "BaseOrgCtrl"), 2, 1), -10000);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_MARIO, "BaseOrgCtrl"), 1, 2), 0);
    mpWorld->main_objective = nullptr;
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "BaseOrgCtrl"), 1, 2), 0);
    mpWorld->bStoppedAtInvalidTrace = false;

    // The fighting control: an enemy after the bot, near, with more frags.
    CIdeal_Circumstance_Object* s = mfState("C_EnemyState", mpEnemy);
    s->mfSetVarEntity(8, mpBot);
    mpEnemy->ps->frags = 3;
    mpBot->ps->frags = 1;
    struct SRow
    {
        ECharacter ch;
        float dx;
        int S;
        float plus;
    };
    const SRow rows[] = {
        { CH_BASTER, 300, 2, 150 + 90000.0f / 180 }, { CH_BASTER, 301, 2, 150 }, { CH_RON, 300, 1, 150 + 500 + 20 },
        { CH_MARIO, 300, 2, 250 + 90000 * 1.5f / 640 }, { CH_MARIO, 800, 1, 250 + 640000 * 1.5f / 640 + 40 },
    };
    for (const SRow& r : rows) {
        for (int a = 0; a < 3; a++)
            s->mPoints[0][a] = a == 0 ? r.dx : 0;
        EXPECT_NEAR(mfWeigh(Rule(r.ch, "Fighting_Control"), 1, r.S, mpEnemy), r.plus, 0.01f)
            << kNames[r.ch] << " at " << r.dx;
    }
}

TEST_F(CharacterRules, StyleRulesLeaveOtherTypesAndWeighItems)
{
    // Outside item taking: -1000 for T1, T2, T5; T3, T4 and T9 unchanged,
    // but for Mario's duel T3 too.
    for (int ch = 0; ch < CH_COUNT; ch++)
        for (const char* role : { "FightingEvas", "FightingPros", "FightingDuel" })
            for (int T : { 1, 2, 3, 4, 5, 9 }) {
                const bool lowered = T == 1 || T == 2 || T == 5 || (T == 3 && ch == CH_MARIO && role[8] == 'D');
                EXPECT_FLOAT_EQ(mfWeigh(Rule((ECharacter)ch, role), T, 1), lowered ? -1000 : 0)
                    << kNames[ch] << " " << role << " T" << T;
            }
    // Taking an item 100 away without an enemy.
    CSObject* health = mfItem("item_health", 100);
    ASSERT_NE(health, nullptr);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "FightingEvas"), 6, 0, health), -100);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_MARIO, "FightingEvas"), 6, 0, health), -100 - 60 * 3);
    mpBot->health = 20;
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_BASTER, "FightingEvas"), 6, 0, health), -100 + 200);
    mpBot->health = 40;
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_LR300, "FightingEvas"), 6, 0, health), -100 + 100 - 40);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_RON, "FightingPros"), 6, 0, health), -1000);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_GREGOR, "FightingDuel"), 6, 0, health), -500);
    // With the enemy in sight, noticed now: the pursuit and the duel still
    // weigh how near the item is.
    mpBot->enemy = mpEnemy;
    EXPECT_NEAR(mfWeigh(Rule(CH_RON, "FightingPros"), 6, 0, health), -1000 - 300 + (200 - 0.5f) * 0.5f, 0.01f);
    EXPECT_NEAR(mfWeigh(Rule(CH_GREGOR, "FightingDuel"), 6, 0, health), -500 - 200 + (500 - 0.2f) * 0.4f, 0.01f);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_MARIO, "FightingDuel"), 6, 0, health), -500 - 200);
    // Mario's pursuit with a weak enemy: (100 - 60) 12 more.
    mfState("C_EnemyState", mpEnemy)->mfSetFloat(6, 60);
    EXPECT_FLOAT_EQ(mfWeigh(Rule(CH_MARIO, "FightingPros"), 6, 0, health), -1000 - 480 - 300);
}

TEST_F(CharacterRules, FightingComparesTheOpponentWithTheEnemy)
{
    // The enemy 600 ahead, the opponent 300 ahead, both at full health
    // and of equal firepower; skill digits 5.
    mpBot->enemy = mpEnemy;
    CIdeal_Circumstance_Object* SE = mfState("C_EnemyState", mpEnemy);
    SE->mfSetFloat(6, 100);
    CS_VP_Ideal_Bot_Object* O = mfMakeBot();
    O->origin[0] = 300, O->origin[1] = 0, O->origin[2] = 0;
    CIdeal_Circumstance_Object* SO = mfState("C_EnemyState", O);
    SO->recalc_flags = 0;
    SO->last_value = 1;
    SO->mfSetFloat(6, 100);
    for (int a = 0; a < 3; a++)
        SO->mPoints[0][a] = O->origin[a];
    const float f = 300 * 300, e = 600 * 600;
    struct SRow
    {
        ECharacter ch;
        int S;
        bool enemySeen, humanOpponent;
        float plus;
    };
    const SRow rows[] = {
        // The nearer opponent: Q e / (f + 1000) + 100 once f R < e.
        { CH_BASTER, 2, true, false, 50 * e / (f + 1000) + 100 },
        { CH_RON, 2, true, false, 0.2f * e / (f + 1000) + 100 },
        { CH_GREGOR, 1, true, false, -200 + 0.2f * e / (f + 1000) + 100 },
        // Mario weighs only the new fight, with its own numbers.
        { CH_MARIO, 2, true, false, 0 },
        { CH_MARIO, 1, true, false, -200 + 40 * e / (f + 1000) + 100 },
        // An opponent in sight against an enemy out of it: V and (200000 - f) Vf.
        { CH_BASTER, 2, false, false, 50 * e / (f + 1000) + 100 + 150 + (200000 - f) * 0.003f },
        { CH_MARIO, 1, false, false, -200 + 40 * e / (f + 1000) + 100 + 550 + (200000 - f) * 0.008f },
        // A human opponent against a bot enemy: k1 s - k0.
        { CH_BASTER, 2, true, true, 50 * e / (f + 1000) + 100 + 19 * 5 - 100 },
        { CH_GREGOR, 2, true, true, 0.2f * e / (f + 1000) + 100 + 28 * 5 - 100 },
    };
    for (const SRow& r : rows) {
        SE->last_value = r.enemySeen ? 1 : 0;
        O->ObjectType = r.humanOpponent ? 40 : mpEnemy->ObjectType;
        EXPECT_NEAR(mfWeigh(Rule(r.ch, "Fighting"), 1, r.S, O), r.plus, 0.05f)
            << kNames[r.ch] << " S" << r.S << " seen " << r.enemySeen << " human " << r.humanOpponent;
    }
}

TEST(CharacterTable, TheCharactersRowsLeadTheStaticTableInTheirSetOrder)
{
    std::vector<std::string> want;
    for (int ch = 0; ch < CH_COUNT; ch++) {
        const std::string n = kNames[ch];
        for (const char* role : { "_Fighting_Control_Think", "_Fighting_Control_event_entry" })
            want.push_back(n + role);
        if (ch == CH_MARIO || ch == CH_LR300)
            want.push_back(n + "_FindItem_Think");
        for (const char* role : { "_Fighting_Check", "_Fighting_GetTargetsFild", "_Fighting_CheckChild",
                                  "_FightingEvas_GetTargetsFild", "_FightingPros_GetTargetsFild",
                                  "_FightingDuel_GetTargetsFild" })
            want.push_back(n + role);
        for (const char* role : { "BaseGetItem", "TakeItem", "Fighting", "BaseOrgCtrl", "Fighting_Control",
                                  "FightingEvas", "FightingPros", "FightingDuel" })
            want.push_back("R_" + n + "_" + role);
    }
    ASSERT_EQ(want.size(), 82u);
    ASSERT_GE(AIFunctionTableSize(), 82);
    SStaticAIFunction* t = AIFunctionTable();
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(t[i].name, want[i]) << "row " << i;
    // The rows that share a body share one function; Mario's are its own.
    auto fn = [](const std::string& name) { return FindStaticAIFunction(name.c_str())->function; };
    for (const char* ch : { "Lr300", "Ron", "Gregor" }) {
        EXPECT_EQ(fn(std::string("R_") + ch + "_Fighting_Control"), fn("R_Baster_Fighting_Control"));
        EXPECT_EQ(fn(std::string("R_") + ch + "_BaseOrgCtrl"), fn("R_Lr300_BaseOrgCtrl"));
    }
    EXPECT_NE(fn("R_Mario_Fighting_Control"), fn("R_Baster_Fighting_Control"));
    EXPECT_NE(fn("R_Mario_BaseOrgCtrl"), fn("R_Lr300_BaseOrgCtrl"));
    EXPECT_NE(fn("R_Baster_BaseOrgCtrl"), fn("R_Lr300_BaseOrgCtrl"));
}

TEST_F(CharacterRules, BaseGetItemWeighsAFightByArmsArmourAndHealth)
{
    // T1 S2 without a subject (EN 0, EH 75): the arms penalty P1 (nothing
    // usable or owned) or P2 (none of the mask; Ron's holds the machine
    // gun), the armour and health steps, then the own firepower against none.
    struct SRow
    {
        ECharacter ch;
        bool mg;
        float H, A, terms;
    };
    const SRow rows[] = {
        { CH_BASTER, false, 100, 0, -120 - 50 },  { CH_GREGOR, false, 100, 0, -120 - 50 },
        { CH_MARIO, false, 100, 0, -800 - 30 },   { CH_LR300, false, 100, 0, -1000 - 50 },
        { CH_RON, false, 100, 0, -720 - 50 },     { CH_BASTER, true, 100, 0, -70 - 50 },
        { CH_MARIO, true, 100, 0, -400 - 30 },    { CH_LR300, true, 100, 0, -500 - 50 },
        { CH_RON, true, 100, 0, -50 },            { CH_BASTER, true, 100, 60, -70 + 50 },
        { CH_MARIO, true, 100, 60, -400 + 150 },  { CH_BASTER, true, 15, 60, -70 - 50 - 100 },
        { CH_MARIO, true, 15, 60, -400 - 30 - 50 }, { CH_MARIO, true, 35, 60, -400 + 150 - 10 },
        { CH_BASTER, true, 15, 0, -70 - 100 - 100 }, { CH_MARIO, true, 15, 0, -400 - 70 - 50 },
    };
    for (const SRow& r : rows) {
        if (r.mg)
            mfArm({ { MG, 50 } });
        else
            mfArm({});
        mpBot->health = r.H;
        mpBot->ps->stats[4] = (short)r.A;
        const float OP = GetOwnFirepower(mpBot);
        const float fire = r.ch == CH_MARIO ? 0.2f * OP + 140 : 0.1f * OP + 40;
        EXPECT_NEAR(mfWeigh(Rule(r.ch, "BaseGetItem"), 1, 2), r.terms + fire, 0.01f)
            << kNames[r.ch] << " mg " << r.mg << " H " << r.H << " A " << r.A;
    }
}

TEST_F(CharacterRules, TakeItemGrowsAsTheBotNearsAWantedItem)
{
    // A health item 200 away for a bot at health 50, no route term: c is
    // (1000 - 200) a K1, doubled within 300, times (100 - H) K2 for health.
    mpBot->health = 50;
    CSObject* health = mfItem("item_health", 200);
    ASSERT_NE(health, nullptr);
    struct SRow
    {
        ECharacter ch;
        float K1, K2, HL, K3;
    };
    const SRow rows[] = {
        { CH_BASTER, 0.015f, 0.03f, 75, 0.04f }, { CH_MARIO, 0.01f, 0.03f, 40, 0.02f },
        { CH_LR300, 0.022f, 0.04f, 75, 0.05f },  { CH_RON, 0.012f, 0.03f, 75, 0.02f },
        { CH_GREGOR, 0.005f, 0.03f, 0, 0 },
    };
    for (const SRow& r : rows) {
        CIdeal_Objective_Object* going = mfGoingFor(health);
        const float a = CharacterItemNeed(r.ch, health->ObjectSubType, mpBot, going, health);
        ASSERT_GT(a, 0) << kNames[r.ch];
        const float c = (100 - 50) * (2 * (1000 - 200) * a * r.K1) * r.K2;
        // An opponent operation loses c, and for a health item below HL
        // c (75 - H) K3 more.
        const float opponent = -c - (50 < r.HL ? c * (75 - 50) * r.K3 : 0);
        EXPECT_NEAR(mfWeigh(Rule(r.ch, "TakeItem"), 1, 3, nullptr, going), opponent, std::fabs(opponent) * 1e-4f)
            << kNames[r.ch];
    }
    // The item itself as the operation's subject: Baster -(l / (b + 1) a + 130).
    CIdeal_Objective_Object* going = mfGoingFor(health);
    const float a = CharacterItemNeed(CH_BASTER, health->ObjectSubType, mpBot, going, health);
    EXPECT_NEAR(mfWeigh(Rule(CH_BASTER, "TakeItem"), 6, 0, health, going), -(200.0f / 201 * a + 130), 0.05f);
}

TEST_F(CharacterChoice, BasterPursuesToWhereThePredictionPutsTheEnemy)
{
    // Out of sight, predicted to run from its last place to 600 aside in
    // 10 s: Baster's pursuit takes the point under the place 5 s ahead
    // (raised by 32), Ron's the point of the last place.
    CReferenceMapPoint* ahead = mfPoint(600, -300, 32);
    CIdeal_Circumstance_Object* st = mfState("C_EnemyState", mpEnemy);
    st->last_value = 0;
    CIdeal_Circumstance_Object* pc = mfState("C_EnemyPredict", mpEnemy);
    pc->recalc_flags = 0;
    auto* pred = static_cast<CIdealXData_EnemyPredict*>(CreateExtendedData("EnemyPredict"));
    ASSERT_NE(pred, nullptr);
    pc->ExData = pred;
    pred->StartTime = gPrGlobals.time;
    pred->StartPoi[0] = 600;
    pred->NOfPredictPoints = 1;
    pred->PredictTime[0] = gPrGlobals.time + 10;
    pred->PredictPoi[0][0] = 600, pred->PredictPoi[0][1] = -600;
    gReferenceMap.mfBuildGrid();
    mfTarget(CH_BASTER, 1);
    EXPECT_EQ(mpStyle[1]->mfGetVarInt(1), ahead->num);
    EXPECT_EQ(GetPointAtom(st, 15), ahead);
    mfTarget(CH_RON, 1);
    EXPECT_EQ(mpStyle[1]->mfGetVarInt(1), mpEP->num);
    // The grid goes with the points.
    gpMalloc->Free(gReferenceMap.mpGridCells);
    gReferenceMap.mpGridCells = nullptr;
    gReferenceMap.mnGridWidth = gReferenceMap.mnGridHeight = 0;
    gReferenceMap.mpEntityPoints = nullptr;
}
