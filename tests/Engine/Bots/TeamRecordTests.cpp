// The assault and capture-the-flag commanders' records: events into the
// soldier table, the calls that read and list it, the handle checks, and
// their files.
#include <cstdio>
#include <memory>
#include <string>
#include "AIFixture.h"
#include "TempDir.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Server.h"

namespace
{
class TeamRecordTest : public AIWorldTest
{
protected:
    CS_VP_Ideal_Bot_Object* Bot(int number)
    {
        CS_VP_Ideal_Bot_Object* b = mfMakeBot();
        b->BotInterfaceNum = number;
        return b;
    }
    static void Post(CIdealXData_TeamInfo& r, int kind, int sub, CSObject* actor, CSObject* owner = nullptr)
    {
        CWorld_Event e;
        e.event_type = (unsigned char)kind;
        e.event_sub_type = (unsigned char)sub;
        e.mfSetActor(actor);
        e.mfSetActorOwner(owner);
        r.Params.event = &e;
        EXPECT_EQ(r.mfCallProcedure(0), 0);
        r.Params.event = nullptr;
    }
    template <class T>
    std::unique_ptr<T> Make(const char* name)
    {
        CIdealExtendedData* x = CreateExtendedData(name);
        T* t = dynamic_cast<T*>(x);
        if (!t)
            delete x;
        return std::unique_ptr<T>(t);
    }
};
}   // namespace

TEST_F(TeamRecordTest, AssaultEventsFillTheTable)
{
    auto r = Make<CIdealXData_ASS_TeamInfo>("ass_teaminfo");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->ExDataName, "ASS_TeamInfo");
    for (const STeamSoldier& s : r->soldiers)
        EXPECT_EQ(r->mfOrder(s), 6);   // every entry starts with order 6
    CS_VP_Ideal_Bot_Object* three = Bot(3);
    CS_VP_Ideal_Bot_Object* far = Bot(24);
    CSObject* player = mfSpawnPlayer(5);
    Post(*r, 19, 42, three);
    Post(*r, 19, 40, three);
    Post(*r, 21, 20, three);
    Post(*r, 21, 21, three);
    const STeamSoldier& s = r->soldiers[3];
    EXPECT_EQ(s.soldier.entity, three);
    EXPECT_EQ(r->mfRole(s), 1);
    EXPECT_EQ(r->commanderNum, 3);
    EXPECT_EQ(s.ready, 1);
    EXPECT_EQ(r->mfFlag(s, 0), 1);
    // Orders go to the entry of the event's owner; without one, to entry 0.
    Post(*r, 38, 22, player, three);
    EXPECT_EQ(r->mfOrder(s), 1);
    Post(*r, 38, 21, player, three);
    EXPECT_EQ(r->mfOrder(s), 5);
    EXPECT_EQ(s.target.entity, player);
    EXPECT_EQ(r->mfTargetSlot(s), player->s.Id);
    Post(*r, 38, 0, player);
    EXPECT_EQ(r->mfOrder(r->soldiers[0]), 7);
    // Not an AI bot, bot number 24, an order owned by a player, an unknown
    // kind, sub-kinds the record does not list: nothing.
    CS_VP_Ideal_Bot_Object* seven = Bot(7);
    Post(*r, 19, 99, seven);
    Post(*r, 21, 99, seven);
    Post(*r, 19, 43, player);
    Post(*r, 19, 43, far);
    Post(*r, 38, 23, three, player);
    Post(*r, 5, 0, three);
    for (int i = 0; i < TEAM_SOLDIERS; i++)
        if (i != 3)
            EXPECT_EQ(r->soldiers[i].soldier.entity, nullptr) << i;
    EXPECT_EQ(r->mfRole(s), 1);
    EXPECT_EQ(r->mfOrder(s), 5);

    // Reading and listing.
    r->Params.entities[0] = three;
    r->mfCallProcedure(1);
    EXPECT_EQ(r->Params.floats[0], 1);
    EXPECT_EQ(r->Params.floats[3], 5);
    struct { int mode, value; CSObject* first; } lists[] = {
        { 2, 1, three }, { 2, 0, nullptr }, { 2, 5, nullptr }, { 4, 5, three }, { 4, 8, nullptr } };
    for (auto& c : lists) {
        for (CSObject*& e : r->Params.entities)
            e = player;
        r->Params.ints[0] = c.value;
        EXPECT_EQ(r->mfCallProcedure(c.mode), 0);
        EXPECT_EQ(r->Params.entities[0], c.first) << c.mode << " " << c.value;
        for (int k = 1; k < 4; k++)
            EXPECT_EQ(r->Params.entities[k], nullptr) << c.mode << " " << c.value;
    }
    EXPECT_EQ(r->mfCallProcedure(5), -1);
    EXPECT_EQ(r->InUse, 0);
    // A soldier whose slot no longer holds it leaves its entry.
    three->global_id += 1000;
    r->mfCallProcedure(1);
    EXPECT_EQ(r->soldiers[3].soldier.entity, nullptr);
    EXPECT_EQ(r->InUse, 1);
    three->global_id -= 1000;
}

TEST_F(TeamRecordTest, CaptureTheFlagRowsAndFiles)
{
    auto r = Make<CIdealXData_CTF_TeamInfo>("CTF_TeamInfo");
    ASSERT_NE(r, nullptr);
    CS_VP_Ideal_Bot_Object* two = Bot(2);
    CSObject* enemy = mfSpawnPlayer(6);
    Post(*r, 19, 3, two);
    Post(*r, 21, 0, two);
    Post(*r, 21, 1, two);
    Post(*r, 38, 4, enemy, two);
    const STeamSoldier& s = r->soldiers[2];
    EXPECT_EQ(r->mfRole(s), 2);
    EXPECT_EQ(r->mfFlag(s, 0), 1);   // carries a flag
    EXPECT_EQ(r->mfFlag(s, 1), 1);   // prepared
    EXPECT_EQ(r->mfOrder(s), 5);
    struct { int sub, order; } orders[] = { { 0, 7 }, { 1, 1 }, { 2, 0 }, { 3, 4 }, { 5, 2 }, { 6, 6 } };
    for (auto& c : orders) {
        Post(*r, 38, c.sub, enemy, two);
        EXPECT_EQ(r->mfOrder(s), c.order) << c.sub;
    }

    // The file comes back whole (the table is kept across a restore).
    CTempDir dir;
    std::string path = dir.mfPath() + "/12.xfile";
    ASSERT_TRUE(r->mfSave(path.c_str()));
    auto back = Make<CIdealXData_CTF_TeamInfo>("CTF_TeamInfo");
    back->mfLoad(path.c_str());
    back->Params.entities[0] = two;
    back->mfCallProcedure(1);   // the soldier is found again by its slot and id
    EXPECT_EQ(back->soldiers[2].soldier.entity, two);
    EXPECT_EQ(back->Params.floats[0], 2);
    EXPECT_EQ(back->Params.floats[3], 6);
    EXPECT_EQ(back->mfFlag(back->soldiers[2], 0), 1);

    // Another record's file is refused with a line and changes nothing.
    auto ass = Make<CIdealXData_ASS_TeamInfo>("ASS_TeamInfo");
    ass->commanderNum = 9;
    ass->mfLoad(path.c_str());
    EXPECT_EQ(ass->commanderNum, 9);
    EXPECT_TRUE(mSys.mfSaid(3, ("Error? incorrect classname in " + path + "\n").c_str()));
    // A slot outside 1..1023 stays empty; a short line leaves its entry empty.
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "CTF_TeamInfo\n4\n");
    fprintf(f, "%i 5000 1 2 0 1 3 0 0\n", two->global_id);
    fprintf(f, "1 2\n");
    fclose(f);
    auto odd = Make<CIdealXData_CTF_TeamInfo>("CTF_TeamInfo");
    odd->mfLoad(path.c_str());
    EXPECT_EQ(odd->commanderNum, 4);
    EXPECT_EQ(odd->soldiers[0].soldier.slot, 0);
    EXPECT_EQ(odd->mfRole(odd->soldiers[0]), 2);
    EXPECT_EQ(odd->soldiers[1].soldier.slot, 0);
    EXPECT_EQ(odd->mfOrder(odd->soldiers[1]), 6);
}

TEST_F(TeamRecordTest, DominationOrdersPointsAndFile)
{
    auto r = Make<CIdealXData_DOM_TeamInfo>("DOM_TeamInfo");
    ASSERT_NE(r, nullptr);
    CIdeal_Procedure_Object owner;   // an AI object of the record's own bot
    owner.world = mpWorld;
    r->mpOwner = &owner;
    mpBot->BotInterfaceNum = 1;
    CS_VP_Ideal_Bot_Object* zero = Bot(0);
    CS_VP_Ideal_Bot_Object* five = Bot(5);
    CSObject* enemy = mfSpawnPlayer(7);
    CSObject* flagA = mfSpawnPlayer(8);
    Post(*r, 21, 10, mpBot);   // soldier recorded only
    Post(*r, 19, 21, zero);
    Post(*r, 19, 23, five);
    EXPECT_EQ(r->mfRole(r->soldiers[5]), 2);
    Post(*r, 21, 11, five);
    EXPECT_EQ(r->mfFlag(r->soldiers[5], 0), 1);
    // Orders to nobody go to entry 0; every soldier's order is kept, so the
    // commander reads a player's order to any of its soldiers.
    Post(*r, 38, 13, enemy);
    EXPECT_EQ(r->mfOrder(r->soldiers[0]), 4);
    Post(*r, 38, 13, enemy, mpBot);
    EXPECT_EQ(r->mfOrder(r->soldiers[1]), 4);
    EXPECT_EQ(r->mfOrder(r->soldiers[0]), 0);   // only one holds order 4
    Post(*r, 38, 12, enemy, five);
    EXPECT_EQ(r->mfOrder(r->soldiers[5]), 0);
    Post(*r, 38, 14, enemy, mpBot);
    EXPECT_EQ(r->mfOrder(r->soldiers[1]), 2);
    EXPECT_EQ(r->soldiers[1].target.entity, enemy);
    // Point and enemy orders about the event's owner go to the own bot.
    Post(*r, 19, 35, five, enemy);
    EXPECT_EQ(r->soldiers[1].enemy.entity, enemy);
    Post(*r, 19, 34, five, flagA);
    Post(*r, 19, 34, five, flagA);   // already one of its points
    EXPECT_EQ(r->soldiers[1].points[0].entity, flagA);
    EXPECT_EQ(r->soldiers[1].points[1].entity, nullptr);
    // Order 1 from another order clears both points.
    Post(*r, 38, 11, enemy, mpBot);
    EXPECT_EQ(r->mfOrder(r->soldiers[1]), 1);
    EXPECT_EQ(r->soldiers[1].points[0].entity, nullptr);
    Post(*r, 38, 14, enemy, mpBot);

    // Calls: read, list by order (0..5), set the point, the enemy, the target.
    r->Params.entities[0] = mpBot;
    r->Params.entities[1] = flagA;
    EXPECT_EQ(r->mfCallProcedure(6), 0);
    EXPECT_EQ(r->soldiers[1].points[0].entity, flagA);
    r->Params.entities[0] = mpBot;
    EXPECT_EQ(r->mfCallProcedure(1), 0);
    EXPECT_EQ(r->Params.floats[2], 2);
    EXPECT_EQ(r->Params.entities[0], enemy);   // target
    EXPECT_EQ(r->Params.entities[1], enemy);   // enemy
    EXPECT_EQ(r->Params.entities[2], flagA);
    r->Params.ints[0] = 2;
    EXPECT_EQ(r->mfCallProcedure(7), 0);
    EXPECT_EQ(r->Params.entities[0], mpBot);
    EXPECT_EQ(r->mfCallProcedure(8), -1);
    EXPECT_EQ(r->InUse, 0);

    // The file: the value in full followed by ".2", and read back.
    r->soldiers[1].value = 2.5f;
    CTempDir dir;
    std::string path = dir.mfPath() + "/3.xfile";
    ASSERT_TRUE(r->mfSave(path.c_str()));
    FILE* f = fopen(path.c_str(), "r");
    char text[4096] = {};
    fread(text, 1, sizeof text - 1, f);
    fclose(f);
    EXPECT_NE(std::string(text).find("\n2.500000.2\n"), std::string::npos);
    auto back = Make<CIdealXData_DOM_TeamInfo>("DOM_TeamInfo");
    back->mfLoad(path.c_str());
    back->Params.entities[0] = mpBot;
    back->mfCallProcedure(1);
    EXPECT_EQ(back->Params.floats[2], 2);
    EXPECT_EQ(back->Params.floats[3], 2.5f);
    EXPECT_EQ(back->Params.entities[0], enemy);
    EXPECT_EQ(back->Params.entities[2], flagA);
    EXPECT_EQ(back->mfRole(back->soldiers[5]), 2);
}
