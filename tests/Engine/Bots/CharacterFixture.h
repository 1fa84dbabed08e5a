/*
 * Runs the characters' procedures directly on a small server world and reads back what they did.
 * SetUp spawns the script below, leaves the bot its pistol alone and ties a second bot to the
 * objective mpFight as its enemy. mfArm, mfPlaceEnemy, mfItem and mfList then write what the bot
 * owns and knows, the knowledge going into circumstances asked of mpFight. mfWeights, mfRun and
 * mfWeigh call the character code, and mfProposals reads the operations it left in the world's
 * OperationList. That list and mProc are shared by the runs of a test, so a test clears the list
 * before it looks at a new run.
 */
#pragma once
// The characters' test world: a bot with a fighting objective against a
// second bot body, the circumstances and sentences the characters read,
// and the helpers that set up what the bot knows.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "HandPoints.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/CharacterProcedures.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Shared/Basic/MathLib.h"


// The tests ask for circumstances, objectives and sentences by these names, so a name changed here
// has to change in the tests as well.
const char* const kCharacterAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyState\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_EnemyPredict\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_ItemState\" \"template\" \"1\" \"datasize\" \"3\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Enemy\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Items\" \"template\" \"1\" \"datasize\" \"6\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FindItem\" \"template\" \"1\" \"datasize\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_TakeItem\" \"template\" \"1\" \"type\" \"6\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Walk\" \"template\" \"1\" \"type\" \"2\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Fighting_Control\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Fighting\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingDuel\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingPros\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_FightingEvas\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_RIFLE_Fire\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_BeginNewFighting\" \"template\" \"1\" \"type\" \"1\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_NewDuel\" \"template\" \"1\" \"type\" \"2\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_NewPros\" \"template\" \"1\" \"type\" \"3\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_NewEvas\" \"template\" \"1\" \"type\" \"4\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_DuringSooting\" \"template\" \"1\" \"type\" \"4\"\n}\n";

// Weapon bits and ammunition slots by fighting index.
const int kBit[9] = { 0, 0x002, 0x004, 0x008, 0x010, 0x020, 0x040, 0x080, 0x100 };
// The hyperblaster (6) and the supersonic (8) both draw on slot 2, the cells, so arming both
// leaves the count of whichever comes last. Index 0, the pistol, has -1 because it uses no
// ammunition; check for it before indexing ammo.
const int kSlot[9] = { -1, 3, 0, 4, 5, 1, 2, 6, 2 };
enum { SHELLS = 0, ROCKETS = 1, CELLS = 2, BULLETS = 3, GRENADES = 4, SLUGS = 5 };
// These indexes run through kBit and kSlot and are also what mfWeights returns as the chosen
// weapon, where 0 stands for the pistol.
enum { MG = 1, SG = 2, GL = 3, RIFLE = 4, RL = 5, HB = 6, EL = 7, SS = 8 };

// Indexed by ECharacter, so the order has to follow that enum. The names are also the prefixes of
// the procedure names the tests build, such as "Mario" + "_Fighting_Check".
const char* const kNames[CH_COUNT] = { "Baster", "Mario", "Lr300", "Ron", "Gregor" };

class CharacterTest : public AIWorldTest, protected CHandPoints
{
protected:
    CharacterTest() : CHandPoints(0) {}
    CS_VP_Ideal_Bot_Object* mpEnemy = nullptr;
    CIdeal_Objective_Object* mpFight = nullptr;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        // The characters measure distance with the table square root, so its tables are filled
        // before a test works out a weight.
        InitSqrtTables();
        // The numbers below reckon with the default weapon settings.
        const char* const settings[][2] = {
            { "w_sonic_shot_size", "20" },   { "w_max_lead_dist", "1800" },  { "w_pistol_hspread", "600" },
            { "w_pistol_vspread", "600" },   { "w_shotgun_hspread", "500" }, { "w_shotgun_vspread", "500" },
            { "sv_gravity", "800" },
        };
        for (auto& v : settings)
            SetVariable(v[0], v[1]);
        mfWriteAI("characters", kCharacterAI);
        mfSpawnAI("characters", "55555");
        // A clock well above 0 leaves room for moments in the past: "40 s ago" is 60, still a
        // valid game time.
        gPrGlobals.time = 100;
        mpBot->health = 100;
        mfArm({});
        mpEnemy = mfMakeBot();
        mpEnemy->health = 100;
        mpFight = mpWorld->mfCreateObjective("OB_Fighting", 1, 0, nullptr);
        ASSERT_NE(mpFight, nullptr);
        // Enemy and EnemyRef are set as a pair through mfSet; a test that takes the enemy away
        // passes null by the same call.
        STargetsFild::mfSet(mpFight->TargetsFild.Enemy, mpFight->TargetsFild.EnemyRef, mpEnemy);
    }
    void TearDown() override
    {
        // The hand-made points go first, while the world of the base fixture still stands.
        mfClearPoints();
        AIWorldTest::TearDown();
    }

    // The bot's weapons (fighting index, ammunition) and the one in hand.
    void mfArm(std::initializer_list<std::pair<int, int>> arms, int inHand = 0)
    {
        // Starts from bit 1, which no entry of kBit holds, and adds the arms to it. mfArm({ {
        // RIFLE, 6 }, { MG, 20 } }) gives 1 | 0x010 | 0x002 = 0x013, with 6 in slot 5 and 20 in
        // slot 3.
        mpBot->ps->stats[7] = 1;
        // Without this the ammunition of an earlier row would still count in the next one.
        memset(mpBot->ps->ammo, 0, sizeof mpBot->ps->ammo);
        for (auto& a : arms) {
            mpBot->ps->stats[7] |= kBit[a.first];
            if (kSlot[a.first] >= 0)
                mpBot->ps->ammo[kSlot[a.first]] = (short)a.second;
        }
        mpBot->ps->stats[2] = (short)inHand;
    }
    // The enemy at (dx, 0, -dz) from the bot, seen or last seen there.
    void mfPlaceEnemy(float dx, float dz, bool seen = true)
    {
        mpEnemy->origin[0] = mpBot->origin[0] + dx;
        mpEnemy->origin[1] = mpBot->origin[1];
        // A positive dz puts the enemy below the bot, so the rows that speak of "above" mean the
        // bot's own height over the enemy.
        mpEnemy->origin[2] = mpBot->origin[2] - dz;
        CIdeal_Circumstance_Object* s = mpFight->mfGetCircumstance("C_EnemyState", mpEnemy);
        ASSERT_NE(s, nullptr);
        // Cleared before values are written by hand, here and in the other helpers, so that the
        // characters read these values and not freshly worked out ones.
        s->recalc_flags = 0;
        s->last_value = seen ? 1.0f : 0.0f;
        for (int i = 0; i < 3; i++)
            s->mPoints[0][i] = mpEnemy->origin[i];
    }
    // A character's procedure from the static table, run on the owner.
    int mfRun(const std::string& name, CIdealObject* owner, CWorld_Event* v = nullptr)
    {
        SStaticAIFunction* f = FindStaticAIFunction(name.c_str());
        EXPECT_NE(f, nullptr) << name;
        // Both results are reset because mProc outlives the call: a test may read s_result after
        // mfRun, and must not find the text of an earlier run.
        mProc.ResultFrame.i_result = 0;
        mProc.ResultFrame.s_result = nullptr;
        if (f)
            f->function(owner, v, &mProc);
        return mProc.ResultFrame.i_result;
    }
    // The sentences proposed: singles and the alternatives of groups, with
    // their pluses.
    std::vector<std::pair<std::string, float>> mfProposals()
    {
        std::vector<std::pair<std::string, float>> out;
        // The list is a ring whose head is no operation itself, so the walk ends on coming back to
        // the head. The order is kept, and tests compare it exactly.
        SListLink* head = &mpWorld->OperationList;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            SPossibleOperation* op = LINK_OWNER(SPossibleOperation, sibling, l);
            auto view = [&](SPossibleOperation* x) {
                out.push_back({ x->sentence && x->sentence->name ? x->sentence->name : "", x->plus });
            };
            // An operation without a sentence is a group: its alternatives are listed in its
            // place. A group with no alternatives therefore leaves no trace in the result.
            if (!op->sentence) {
                for (SListLink* c = op->alternatives.mpNext; c != &op->alternatives; c = c->mpNext)
                    view(LINK_OWNER(SPossibleOperation, sibling, c));
            } else {
                view(op);
            }
        }
        return out;
    }
    std::vector<std::string> mfProposedNames()
    {
        std::vector<std::string> n;
        for (auto& p : mfProposals())
            n.push_back(p.first);
        return n;
    }
    CIdeal_Procedure_Object mProc;

    std::vector<int> mfWeights(ECharacter ch)
    {
        // The six outputs are weapon and weight in turn for duel, prosecution and evasion, so the
        // weapons are at 0, 2 and 4. The -9 shows an output that was not written.
        int out[6] = { -9, -9, -9, -9, -9, -9 };
        CharacterFightingWeights(ch, mpFight, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]);
        return std::vector<int>(out, out + 6);
    }

    // An item spawned at (x, y, z) from the bot, its state taken again from back.
    CSObject* mfItem(const char* classname, float x, float y = 0, float z = 0, float back = 0)
    {
        CSObject* item = gServer.mfSpawnObjectByName(classname);
        EXPECT_NE(item, nullptr) << classname;
        if (!item)
            return nullptr;
        item->origin[0] = mpBot->origin[0] + x;
        item->origin[1] = mpBot->origin[1] + y;
        item->origin[2] = mpBot->origin[2] + z;
        // The common spawn runs after the origin is set, so it sees the item at its final place.
        if (auto* b = dynamic_cast<CS_BaseItem_Object*>(item))
            b->mfCommonSpawn();
        if (CIdeal_Circumstance_Object* s = mpFight->mfGetCircumstance("C_ItemState", item)) {
            s->recalc_flags = 0;
            s->last_value = 1;
            s->mfSetFloat(1, back);
        }
        return item;
    }
    CIdeal_Circumstance_Object* mfState(const char* name, CSObject* e)
    {
        // A missing circumstance fails the test but does not stop it, so callers have to check for
        // null.
        CIdeal_Circumstance_Object* s = mpFight->mfGetCircumstance(name, e);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
    // The entities a list circumstance (near items, near enemies) holds.
    void mfList(const char* name, std::vector<CSObject*> list)
    {
        CIdeal_Circumstance_Object* n = mfState(name, nullptr);
        if (!n)
            return;
        n->recalc_flags = 0;
        // Old entries are removed first, or a shorter list would keep the tail of a longer one.
        // The count goes into last_value.
        n->mfClearVars();
        for (size_t i = 0; i < list.size(); i++)
            n->mfSetVarEntity((int)i, list[i]);
        n->last_value = (float)list.size();
    }
    // What the character's rule row gives an operation of sentence type T,
    // subtype S from plus 0.
    float mfWeigh(const std::string& rule, int T, int S, CSObject* subject = nullptr, CIdealObject* parent = nullptr,
                  float fP = 0)
    {
        SStaticAIFunction* f = FindStaticAIFunction(rule.c_str());
        EXPECT_NE(f, nullptr) << rule;
        auto* r = static_cast<CIdeal_Rule_Object*>(mpWorld->mfNewObject(E_IO_Rule));
        auto* s = static_cast<CIdeal_Sentence_Object*>(mpWorld->mfNewObject(E_IO_Sentence));
        // NAN equals nothing, so a comparison with the expected plus fails too.
        if (!f || !r || !s)
            return NAN;
        s->mfSetType(T);
        s->mfSetSubType(S);
        r->parent = parent;
        SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, 3, subject, fP, 0, nullptr);
        EXPECT_NE(op, nullptr);
        if (!op)
            return NAN;
        // The rule reaches the operation through its current sentence and that sentence's chosen
        // operation, so both links have to be in place before the call.
        s->chosen_operation = op;
        r->current_sentence = s;
        f->function(r, nullptr, &mProc);
        // Copied out before the operation is cleared. The links are then cut before rule and
        // sentence are freed, and the whole operation list is emptied, including anything proposed
        // before this call.
        const float plus = op->plus;
        s->chosen_operation = nullptr;
        r->current_sentence = nullptr;
        r->mfFree();
        s->mfFree();
        mpWorld->mfClearOperations();
        return plus;
    }
};
