// What a bot knows of items: when an item it sees is expected back, how long
// that knowledge lives, and which items are worth going for, nearest first.
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Shared/Basic/MathLib.h"

namespace {

const char* kAI =
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_ItemState\" \"template\" \"1\" \"datasize\" \"2\""
    " \"calc_procedure\" \"C_ItemState\" \"think_procedure\" \"C_ItemState_Think\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Items\" \"template\" \"1\" \"datasize\" \"6\""
    " \"calc_procedure\" \"C_Nearst_Items\"\n}\n";

void Call(const char* name, CIdealObject* owner)
{
    CAIFunction* f = GetAIFunctionRegistry()->mfFind(name, -1);
    ASSERT_NE(f, nullptr) << name;
    f->mpProcedure(owner, nullptr, nullptr);
}

class ItemKnowledge : public AIWorldTest
{
protected:
    CIdealObject* mpOwner = nullptr;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        mfWriteAI("items", kAI);
        mfSpawnAI("items");
        gPrGlobals.time = 100;
        mpOwner = mpWorld->mfNewObject(E_IO_Objective);
        ASSERT_NE(mpOwner, nullptr);
    }

    void TearDown() override
    {
        gnGameType = 0;
        AIWorldTest::TearDown();
    }

    // An item of that class at (x, y, z) from the bot, spawned into the
    // level's item list.
    CS_BaseItem_Object* mfItem(const char* classname, float x, float y = 0, float z = 0)
    {
        CS_BaseItem_Object* item = dynamic_cast<CS_BaseItem_Object*>(gServer.mfSpawnObjectByName(classname));
        EXPECT_NE(item, nullptr) << classname;
        if (!item)
            return nullptr;
        item->origin[0] = mpBot->origin[0] + x;
        item->origin[1] = mpBot->origin[1] + y;
        item->origin[2] = mpBot->origin[2] + z;
        item->mfCommonSpawn();
        return item;
    }

    // The item's state, kept from recomputing on later asks.
    CIdeal_Circumstance_Object* mfState(CSObject* item)
    {
        CIdeal_Circumstance_Object* s = mpOwner->mfGetCircumstance("C_ItemState", item);
        if (s)
            s->recalc_flags = 0;
        return s;
    }

    std::vector<CSObject*> mfNearest(int* count)
    {
        CIdeal_Circumstance_Object* n = mpOwner->mfGetCircumstance("C_Nearst_Items", nullptr);
        std::vector<CSObject*> out;
        *count = -1;
        if (!n)
            return out;
        n->recalc_flags = 0;
        Call("C_Nearst_Items", n);
        *count = (int)n->last_value;
        for (int i = 0; i < *count; i++)
            out.push_back(n->mfGetVarEntity(i));
        return out;
    }
};

} // namespace

// Seen, the state says from when the item can be had: now when it stands
// there, its next respawn when it was taken, and what it knew otherwise.
TEST_F(ItemKnowledge, ASeenItemSaysWhenItCanBeHad)
{
    const float now = gPrGlobals.time;
    const float d = ItemRespawnTime(2);   // item_health's subtype
    ASSERT_GT(d, 0);
    struct { const char* name; bool hidden; float t, expect; } rows[] = {
        { "shown, expected later: there now", false, now + 5, now - 1 },
        { "shown, expected now: there now", false, now, now - 1 },
        { "shown, known there: kept", false, now - 3, now - 3 },
        { "hidden, expected later: kept", true, now + 4, now + 4 },
        { "hidden, taken lately: back one delay after", true, now - 1, now - 1 + d },
        { "hidden, taken long ago: one delay from now", true, now - d - 10, now + d },
    };
    for (auto& r : rows) {
        CS_BaseItem_Object* item = mfItem("item_health", 200);
        ASSERT_NE(item, nullptr);
        CIdeal_Circumstance_Object* s = mfState(item);
        ASSERT_NE(s, nullptr) << r.name;
        if (r.hidden)
            item->svflags |= SVF_NOCLIENT;
        s->mfSetFloat(1, r.t);
        s->mfSetFloat(2, 0);
        s->last_value = 0;
        Call("C_ItemState", s);
        EXPECT_EQ(s->last_value, 1) << r.name;
        EXPECT_FLOAT_EQ(s->mfGetFloat(1), r.expect) << r.name;
        EXPECT_EQ(s->mfGetFloat(2), now) << r.name << ": last seen";
    }
    // The sight test is one counted trace.
    SetVariable("ai_trace_stats", "1");
    ResetTraceStats();
    CS_BaseItem_Object* item = mfItem("item_health", 300);
    ASSERT_NE(item, nullptr);
    Call("C_ItemState", mfState(item));
    EXPECT_EQ(TraceStatsRows(), 1);
    SetVariable("ai_trace_stats", "0");
}

TEST_F(ItemKnowledge, TheStateLivesAsLongAsItsItem)
{
    CS_BaseItem_Object* item = mfItem("ammo_bullets", 100);
    ASSERT_NE(item, nullptr);
    CIdeal_Circumstance_Object* s = mfState(item);
    ASSERT_NE(s, nullptr);
    std::set<float> thinks;
    for (int i = 0; i < 20; i++) {
        Call("C_ItemState_Think", s);
        ASSERT_FALSE(s->mfObjFree());
        EXPECT_GE(s->nextthink, gPrGlobals.time + 5);
        EXPECT_LT(s->nextthink, gPrGlobals.time + 6);
        thinks.insert(s->nextthink);
    }
    EXPECT_GT(thinks.size(), 1u) << "the next think is spread";

    // The item's slot taken by something else retires both procedures' state.
    G_FreeObject(item);
    CS_BaseItem_Object* other = mfItem("ammo_shells", 50);
    ASSERT_NE(other, nullptr);
    Call("C_ItemState_Think", s);
    EXPECT_TRUE(s->mfObjFree());
    CIdeal_Circumstance_Object* v = mfState(other);
    ASSERT_NE(v, nullptr);
    G_FreeObject(other);
    v->last_value = 1;
    Call("C_ItemState", v);
    EXPECT_TRUE(v->mfObjFree());
    EXPECT_EQ(v->last_value, 0);
}

// The list weighs height by 1.25 and leaves out what is not worth the way.
TEST_F(ItemKnowledge, NearestItemsFirstWithWhatIsNotWorthItLeftOut)
{
    const float now = gPrGlobals.time;
    CS_BaseItem_Object* flat = mfItem("item_health", 100);          // 10000
    CS_BaseItem_Object* high = mfItem("ammo_bullets", 0, 0, 90);    // 12656, plain 8100
    CS_BaseItem_Object* late = mfItem("ammo_shells", 20);           // back in 25 s
    CS_BaseItem_Object* soon = mfItem("ammo_rockets", 30);          // back in 15 s
    CS_BaseItem_Object* there = mfItem("ammo_cells", 300);          // its point is at the bot
    CS_BaseItem_Object* far = mfItem("ammo_slugs", 400);
    for (CS_BaseItem_Object* i : { flat, high, late, soon, there, far })
        ASSERT_NE(i, nullptr);
    mfState(late)->mfSetFloat(1, now + 25);
    mfState(soon)->mfSetFloat(1, now + 15);
    CIdeal_Circumstance_Object* t = mfState(there);
    t->NOfPoints = 2;
    t->LastPoint = 1;
    t->mPoints[1][0] = mpBot->origin[0] + 40;
    t->mPoints[1][1] = mpBot->origin[1] - 40;
    int n = 0;
    std::vector<CSObject*> got = mfNearest(&n);
    std::vector<CSObject*> want = { soon, flat, high, far };
    EXPECT_EQ(n, 4);
    EXPECT_EQ(got, want);

    // A point 65 off on one axis is not at the bot.
    t->mPoints[1][0] = mpBot->origin[0] + 65;
    t->mPoints[1][1] = mpBot->origin[1];
    got = mfNearest(&n);
    want = { soon, flat, high, there, far };
    EXPECT_EQ(got, want);
}

// Items tried more than twice are left out by chance: 0.4 once the last try
// is 20 s old, more while it is fresh, read from the shared fractions.
TEST_F(ItemKnowledge, ItemsTriedOftenAreLeftOutByChance)
{
    const float now = gPrGlobals.time;
    CS_BaseItem_Object* item = mfItem("item_health", 100);
    ASSERT_NE(item, nullptr);
    CIdeal_Circumstance_Object* s = mfState(item);
    ASSERT_NE(s, nullptr);
    s->mfSetVarByte(4, 3, 3);
    // Index of the first fraction below and above each bound.
    auto index = [](float lo, float hi) {
        for (int i = 0; i < 256; i++)
            if (RandomFractions[i] >= lo && RandomFractions[i] < hi)
                return i;
        return -1;
    };
    struct { const char* name; float age; float lo, hi; bool kept; } rows[] = {
        { "old try, fraction 0.39", 30, 0.0f, 0.399f, false },
        { "old try, fraction 0.41", 30, 0.401f, 1.0f, true },
        { "5 s old: 0.5 beats 0.45", 5, 0.41f, 0.49f, false },
        { "5 s old: 0.55 keeps", 5, 0.51f, 1.0f, true },
    };
    for (auto& r : rows) {
        int i = index(r.lo, r.hi);
        ASSERT_GE(i, 0) << r.name;
        s->mfSetFloat(3, now - r.age);
        gRandomFractionIndex = (unsigned char)i;
        int n = 0;
        mfNearest(&n);
        EXPECT_EQ(n, r.kept ? 1 : 0) << r.name;
    }
    s->mfSetVarByte(4, 3, 2);
    int n = 0;
    mfNearest(&n);
    EXPECT_EQ(n, 1) << "tried twice: always kept";
}

TEST_F(ItemKnowledge, AtMostTwentyFourAndAssaultKeepsTheBotsTeamsItems)
{
    std::vector<CS_BaseItem_Object*> items;
    for (int i = 0; i < 30; i++)
        items.push_back(mfItem("ammo_bullets", 50.0f + 10 * i));
    int n = 0;
    std::vector<CSObject*> got = mfNearest(&n);
    ASSERT_EQ(n, 24);
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(got[i], items[i]) << i;

    gnGameType = 6;
    SetPlayerTeam(mpBot, 1);
    for (int i = 0; i < 30; i++)
        items[i]->mTeam = i % 3 == 0 ? 1 : 2;
    got = mfNearest(&n);
    EXPECT_EQ(n, 10);
    for (CSObject* o : got)
        EXPECT_EQ(o->mTeam, 1);
    // Without a team the bot takes them all again.
    SetPlayerTeam(mpBot, 0);
    mfNearest(&n);
    EXPECT_EQ(n, 24);
}
