// The team brain of capture the flag on bots that run the sample "ctf" AI
// file: the team member list, the flag views, the election of a commander
// over bot mail, and the commander's role assignment.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/FlagGames.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/SceneMode.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

namespace
{
// HIDDEN is a bit of svflags, set on a home flag while it is away. DROPPED is a bit of spawnflags
// and marks the copy lying in the field, which has the same class name as the home flag.
enum { HIDDEN = 0x1, DROPPED = 0x8000 };

// Sets up a flag game with both home flags and bots that run a sample AI file. Run lets the bots
// think and elect a commander. CommanderThink and Weigh call single procedures by hand, and their
// effect is read from the commander's record, the bots' mail or the weight of an operation. The
// derived fixtures reuse all of this by changing the four mode fields in their constructors,
// before SetUp reads them.
class TeamBrainTest : public AIWorldTest
{
protected:
    // In the order of joining; a bot's index here is also its BotInterfaceNum.
    std::vector<CS_VP_Ideal_Bot_Object*> mBots;
    // Index 0 is the blue flag of team 1, index 1 the red flag of team 2.
    CSObject* mpFlags[2] = {};
    // The mode under test: AI file, game type, name prefix, order base.
    const char* mAI = "ctf";
    const char* mGameType = "CTF";
    std::string mPrefix = "CTF";
    // Added to 12 to get the subtype of a role order: 12 here, 32 in domination, 52 in assault.
    int         mSubBase = 0;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        gServer.mfSetGameType();   // registers the rule variables
        SetVariable("sv_GameType", mGameType);
        // Called again so that the game type just set takes effect.
        gServer.mfSetGameType();
        const char* build = getenv("NORVA_BUILD");
        ASSERT_NE(build, nullptr) << "NORVA_BUILD names the build tree";
        std::string text;
        if (FILE* f = fopen((std::string(build) + "/Data/BotMaps/" + mAI + ".map").c_str(), "rb")) {
            char buf[4096];
            for (size_t k; (k = fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, k);
            fclose(f);
        }
        ASSERT_FALSE(text.empty()) << "the sample AI file " << mAI;
        mfWriteAI(mAI, text);
        const char* classes[2] = { "team_CTF_blueflag", "team_CTF_redflag" };
        for (int t = 0; t < 2; t++) {
            mpFlags[t] = mfSpawn();
            mpFlags[t]->classname = classes[t];
            mpFlags[t]->ObjectType = 55;
            mpFlags[t]->ObjectSubType = t ? 34 : 35;
            // The bases lie 4000 apart with the origin halfway. Many distances in the weight tests
            // are measured from these two places.
            mpFlags[t]->origin[0] = t ? 2000.0f : -2000.0f;
            gpCTFFlags[t] = mpFlags[t];
        }
    }
    void TearDown() override
    {
        // The flag pointers are globals and would otherwise outlive the objects of this test.
        gpCTFFlags[0] = gpCTFFlags[1] = nullptr;
        SetVariable("sv_GameType", "DM");
        gServer.mfSetGameType();
        AIWorldTest::TearDown();
    }

    // A bot of the team at (x, y, z), its AI world read from the sample file.
    CS_VP_Ideal_Bot_Object* Join(int team, float x = 0, float y = 0, float z = 0, bool withAI = true)
    {
        // The first bot to join is the one the base fixture made, as long as it has no team; later
        // ones are made anew.
        CS_VP_Ideal_Bot_Object* b = mBots.empty() && mpBot->mTeam == 0 ? mpBot : mfMakeBot();
        b->mTeam = team;
        b->health = 100;
        b->origin[0] = x;
        b->origin[1] = y;
        b->origin[2] = z;
        b->BotInterfaceNum = (int)mBots.size();
        // Unlinked first because the bot may be in the list already. Linking at the back keeps the
        // list in the order of joining, which decides between members at equal distance.
        b->botLink.mfUnlink();
        b->botLink.mfLinkBack(BotList());
        // Without AI the bot is a mere team member at a place. A test that runs frames with such
        // bots passes them to Run as skipped.
        if (withAI) {
            b->mWorld.mfInit();
            // The file name is set between the two calls, as mfSpawnWorld is given no name of its
            // own.
            b->mWorld.AI_file = mAI;
            b->mWorld.mfSpawnWorld(nullptr);
        }
        mBots.push_back(b);
        return b;
    }
    // AI frames of every bot that still thinks, 0.1 s apart.
    void Run(float seconds, const std::vector<CS_VP_Ideal_Bot_Object*>& skip = {})
    {
        // The clock moves on before the bots think, and all bots of a frame see the same time.
        // Run(0.1f) is exactly one frame, because t is then 0.1f and no longer below the limit.
        for (float t = 0; t < seconds; t += 0.1f) {
            gPrGlobals.time += 0.1f;
            for (CS_VP_Ideal_Bot_Object* b : mBots)
                if (std::find(skip.begin(), skip.end(), b) == skip.end())
                    b->mWorld.mfMainProcedure();
        }
    }
    CIdeal_Objective_Object* Objective(CS_VP_Ideal_Bot_Object* b, std::string name)
    {
        // Lets the shared helpers work in each mode: in the assault fixture "CTF_OB_Main" is
        // looked up as "ASS_OB_Main". Names that don't begin with CTF, such as
        // "OB_Fighting_Control", stay as they are.
        if (name.compare(0, 3, "CTF") == 0)
            name = mPrefix + name.substr(3);
        SListLink* head = &b->mWorld.LiveLists[E_IO_Objective];
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            auto* o = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
            if (!o->mfObjFree() && o->name && !strcasecmp(o->name, name.c_str()))
                return o;
        }
        return nullptr;
    }
    CIdeal_Objective_Object* Main(CS_VP_Ideal_Bot_Object* b) { return Objective(b, "CTF_OB_Main"); }
    std::vector<CS_VP_Ideal_Bot_Object*> Commanders()
    {
        std::vector<CS_VP_Ideal_Bot_Object*> out;
        // Both signs are needed: the commander objective exists, and variable 1 of the main
        // objective says that the bot holds command.
        for (CS_VP_Ideal_Bot_Object* b : mBots)
            if (Objective(b, "CTF_OB_Commander") && Main(b) && Main(b)->mfGetVarInt(1) == 1)
                out.push_back(b);
        return out;
    }
    // Bots of the team, elected; the commander.
    CS_VP_Ideal_Bot_Object* Team(int team, int n)
    {
        // The soldiers stand in a row along x, 100 apart, so their distances differ.
        for (int i = 0; i < n; i++)
            Join(team, 100.0f * i);
        Run(1.5f);
        // An EXPECT, since ASSERT can't be used in a function that returns a value. The caller
        // gets null without a commander and has to check.
        EXPECT_EQ(Commanders().size(), 1u);
        return Commanders().empty() ? nullptr : Commanders()[0];
    }
    CIdealXData_TeamInfo* Record(CS_VP_Ideal_Bot_Object* b)
    {
        CIdeal_Objective_Object* m = Main(b);
        return m ? TeamRecordOf(m, (mPrefix + "_C_TeamState").c_str()) : nullptr;
    }
    // The role the commander's record gives the soldier, -1 when unlisted.
    static int RecordRole(CIdealXData_TeamInfo* r, CSObject* s)
    {
        // Mode 2 of the record lists the soldiers of role ints[0] in entities, so the five roles
        // are asked one by one. This overwrites Params, so a caller sets its inputs after this
        // call. A list holds at most four, so a fifth soldier of one role would read as -1.
        for (int role = 0; role < 5; role++) {
            r->Params.ints[0] = role;
            r->mfCallProcedure(2);
            for (CSObject* x : r->Params.entities)
                if (x == s)
                    return role;
        }
        return -1;
    }
    // The last role order (kind 19, set-role) in the bot's mail, -1 none.
    int MailedRole(CS_VP_Ideal_Bot_Object* b)
    {
        int role = -1;
        CWorld_Event_Heap& h = b->mWorld.MailBox;
        // Goes through the whole list without stopping at the first match, so a later order
        // replaces an earlier one. Freed events are passed over.
        for (SListLink* l = h.usedList.mpNext; l && l != &h.usedList; l = l->mpNext) {
            CWorld_Event* e = LINK_OWNER(CWorld_Event, usedLink, l);
            if (!e->event_free && e->event_type == 19 && e->event_sub_type == mSubBase + 12)
                role = e->i_command;
        }
        return role;
    }
    // Weighs an operation of sentence kind T/S with the subject, made under
    // the objective, by the objective's first rule: the weight it leaves.
    float Weigh(CS_VP_Ideal_Bot_Object* b, CIdeal_Objective_Object* o, int T, int S, CSObject* subject,
                bool* stopped = nullptr)
    {
        // Gives one rule a made-up operation and reads what it does to the weight. In the tests T
        // is 1 for a fight, 2 for movement and 6 for an item, and S is the subtype within it. The
        // rule is reached through its objective and the current sentence, as its procedure takes
        // no operation directly.
        CIdeal_AI_World& w = b->mWorld;
        w.mfClearOperations();
        CIdeal_Sentence_Object probe;
        probe.world = &w;
        probe.mfSetType(T);
        probe.mfSetSubType(S);
        SPossibleOperation* op = w.mfAddPossibleOperation(nullptr, &probe, o, 3, subject, 0, 0, nullptr);
        EXPECT_NE(op, nullptr);
        CIdeal_Rule_Object* rule = o->Rules[0];
        EXPECT_NE(rule, nullptr);
        // This value matches no expected weight, so the row fails as well.
        if (!op || !rule)
            return -1e9f;
        // Starts from nothing, so that the result is the rule's own share and not a weight the
        // operation came with.
        op->plus = 0;
        probe.chosen_operation = op;
        rule->current_sentence = &probe;
        CIdeal_Procedure_Object proc;
        if (AIProcedure f = w.mfFindProcedure(rule->name))
            f(rule, nullptr, &proc);
        // The rule and its world outlive probe, which is a local, so the link is taken away again.
        rule->current_sentence = nullptr;
        probe.chosen_operation = nullptr;
        float plus = op->plus;
        // Bit 1 of the flags says that the rule laid the operation aside. It is a result apart
        // from the weight: a heavy minus can come with or without it.
        if (stopped)
            *stopped = (op->flags & 1u) != 0;
        // The operation was made with the address of probe, so it has to go before this function
        // returns. Its weight and flag have been read by then.
        w.mfClearOperations();
        return plus;
    }
    static void ClearMail(CS_VP_Ideal_Bot_Object* b) { b->mWorld.MailBox.mfReset(); }
    // Runs one think of the commander outside the frame loop, without waiting for its delay. The
    // mail of all bots is emptied first and no bot thinks afterwards, so MailedRole sees the
    // orders of this think and nothing older.
    void CommanderThink(CS_VP_Ideal_Bot_Object* k)
    {
        CIdeal_Objective_Object* c = Objective(k, "CTF_OB_Commander");
        ASSERT_NE(c, nullptr);
        for (CS_VP_Ideal_Bot_Object* b : mBots)
            ClearMail(b);
        CIdeal_Procedure_Object proc;
        AIProcedure f = k->mWorld.mfFindProcedure((mPrefix + "_Commander_Think").c_str());
        ASSERT_NE(f, nullptr);
        f(c, nullptr, &proc);
    }
};
}   // namespace

// ---------------------------------------------------------------- members and flags

TEST_F(TeamBrainTest, TeamMembersAreListedNearestFirstWithHeightCountingDouble)
{
    CS_VP_Ideal_Bot_Object* me = Join(1, 0, 0, 0, false);
    CS_VP_Ideal_Bot_Object* beside = Join(1, 100, 0, 0, false);    // key 10000
    CS_VP_Ideal_Bot_Object* above = Join(1, 0, 0, 60, false);      // 3600 plain, 14400 doubled
    CS_VP_Ideal_Bot_Object* twinA = Join(1, 0, 200, 0, false);
    CS_VP_Ideal_Bot_Object* twinB = Join(1, 0, -200, 0, false);    // equal keys: the later first
    CS_VP_Ideal_Bot_Object* enemy = Join(2, 10, 0, 0, false);
    CS_VP_Ideal_Bot_Object* removed = Join(1, 20, 0, 0, false);
    removed->freed = 1;
    CSObject* player = mfSpawnPlayer(0);
    player->mTeam = 1;
    player->origin[0] = 150;                                       // a player's height counts once
    CSObject* spectator = mfSpawnPlayer(1);
    spectator->mTeam = 1;
    // With this bit set the player is left out of the list although its team matches.
    spectator->flags |= 0x400000;
    // A bot that also holds a client slot is listed once, with the bot
    // list's key (its height counting double).
    CS_VP_Ideal_Bot_Object* both = Join(1, 0, 0, 90, false);      // 32400 doubled, 8100 plain
    CSObject* keep = gServer.mpObjects[3];
    // For this one call the bot also stands in a client slot and the client count takes that slot
    // in. All three changes are undone right after it.
    gServer.mpObjects[3] = both;
    gServer.mnMaxClients = 3;
    both->client = &mClients[0];
    std::vector<CSObject*> got = CollectTeamMembers(me->origin, me);
    both->client = nullptr;
    gServer.mnMaxClients = 2;
    gServer.mpObjects[3] = keep;
    removed->freed = 0;
    (void)enemy;
    // The squared keys behind this order: 0, 10000, 14400, 150 x 150 = 22500, 180 x 180 = 32400,
    // and 40000 for both twins. Had the bot in the client slot been keyed with its plain height,
    // 8100 would have put it second.
    std::vector<CSObject*> want = { me, beside, above, player, both, twinB, twinA };
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::count(got.begin(), got.end(), spectator), 0);

    SetVariable("sv_GameType", "DM");
    gServer.mfSetGameType();
    EXPECT_TRUE(CollectTeamMembers(me->origin, me).empty()) << "no team members below the team games";
}

TEST_F(TeamBrainTest, TheMemberListKeepsTheTwentyFourNearest)
{
    // The bot and 26 members at 50, 100 and so on up to 1300. The list has room for 24: the bot
    // itself and the 23 nearest, so it ends with mBots[23] at 1150.
    CS_VP_Ideal_Bot_Object* me = Join(1);
    for (int i = 1; i < 27; i++)
        Join(1, 50.0f * i, 0, 0, false);
    // Only the first bot has an AI world, so the others are skipped.
    Run(0.3f, std::vector<CS_VP_Ideal_Bot_Object*>(mBots.begin() + 1, mBots.end()));
    CIdeal_Circumstance_Object* c = Main(me)->mfGetCircumstance("C_MyTeam", nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->last_value, 24);
    std::vector<CSObject*> list = TeamMembersOf(Main(me));
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list.front(), me);
    EXPECT_EQ(list.back(), mBots[23]);
}

TEST_F(TeamBrainTest, FlagStatesReadHomeTakenAndTheDroppedCopy)
{
    // The copy shares the home flag's class name. The search for the base has to tell them apart
    // by the DROPPED bit in each row.
    CSObject* dropped = mfSpawn();
    dropped->classname = "team_CTF_blueflag";
    dropped->spawnflags = DROPPED;
    struct SRow
    {
        const char* name;
        CSObject*   held;
        int         svflags;
        int         state;
    } rows[] = {
        { "home", mpFlags[0], 0, 0 },
        { "taken", mpFlags[0], HIDDEN, 1 },
        { "dropped copy held for the team", dropped, 0, 2 },
        { "no flag", nullptr, 0, 0 },
    };
    for (const SRow& r : rows) {
        mpFlags[0]->svflags = r.svflags;
        gpCTFFlags[0] = r.held;
        EXPECT_EQ(GetTeamFlagState(1), r.state) << r.name;
        EXPECT_EQ(FindTeamFlagBase(1), mpFlags[0]) << r.name << ": the base is the home flag";
    }
    // There is no team 3, and no team 0 with a base: the state falls back to 0 and the base to
    // null.
    EXPECT_EQ(GetTeamFlagState(3), 0);
    EXPECT_EQ(FindTeamFlagBase(0), nullptr);

    CS_VP_Ideal_Bot_Object* blue = Join(1, 0, 0, 0, false);
    // Slot 2 of the powerups is the blue flag and slot 3 the red one, so which of them is the
    // enemy's depends on the bot's team.
    blue->ps->powerups[2] = FLAG_CARRIED;   // its own flag
    EXPECT_FALSE(CarriesEnemyFlag(blue));
    blue->ps->powerups[3] = FLAG_CARRIED;   // the red flag
    EXPECT_TRUE(CarriesEnemyFlag(blue));
    blue->mTeam = 0;
    EXPECT_FALSE(CarriesEnemyFlag(blue)) << "no team, no enemy flag";
}

// ---------------------------------------------------------------- election

TEST_F(TeamBrainTest, ALoneBotCommandsItselfAndTakesARole)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(1.5f);
    ASSERT_NE(Main(me), nullptr);
    // Nobody disputes the claim, so a second and a half is enough for one bot to claim, win and
    // give itself a role.
    EXPECT_EQ(Commanders(), std::vector<CS_VP_Ideal_Bot_Object*>{ me });
    EXPECT_NE(Objective(me, "CTF_OB_Carrier"), nullptr) << "one soldier, both flags home: the carrier";
    EXPECT_NE(me->mWorld.main_objective, Objective(me, "CTF_OB_Commander"))
        << "the commander objective hands the main role back";
}

TEST_F(TeamBrainTest, OfTwoClaimsInOneSecondTheHigherNumberKeepsCommand)
{
    CS_VP_Ideal_Bot_Object* a = Join(1);
    CS_VP_Ideal_Bot_Object* b = Join(1, 300);
    // The object number breaks a tie between equal claims, whichever bot joined first.
    CS_VP_Ideal_Bot_Object* higher = a->s.Id > b->s.Id ? a : b;
    Run(2);
    // Variable 4 holds the rank, the second of the claim. The tie-break below is tested only if
    // both ranks are equal.
    EXPECT_EQ(Main(a)->mfGetVarInt(4), Main(b)->mfGetVarInt(4)) << "both claimed in the same second";
    EXPECT_EQ(Commanders(), std::vector<CS_VP_Ideal_Bot_Object*>{ higher });
}

TEST_F(TeamBrainTest, TheNewestClaimTakesCommandAndAVanishedCommanderIsReplaced)
{
    CS_VP_Ideal_Bot_Object* a = Join(1);
    CS_VP_Ideal_Bot_Object* b = Join(1, 300);
    // Lets the game get some seconds past the first claims, so that a claim made now has a clearly
    // newer rank.
    Run(5);
    ASSERT_EQ(Commanders().size(), 1u);
    CS_VP_Ideal_Bot_Object* old = Commanders()[0];
    CS_VP_Ideal_Bot_Object* other = old == a ? b : a;
    // The other bot's claim time comes: its rank is newer and wins.
    Main(other)->mfSetVarInt(0, 0);
    Run(1);
    EXPECT_EQ(Commanders(), std::vector<CS_VP_Ideal_Bot_Object*>{ other });
    // The commander stops thinking and leaves the team: 3 s without an
    // announcement and the remaining bot claims again.
    other->botLink.mfUnlink();
    Run(1.5f, { other });
    EXPECT_EQ(Main(old)->mfGetVarInt(1), 0) << "still waiting for the announcement";
    // Now 4 s have passed without an announcement, more than the 3 s the remaining bot waits.
    Run(2.5f, { other });
    EXPECT_EQ(Main(old)->mfGetVarInt(1), 1);
    EXPECT_NE(Objective(old, "CTF_OB_Commander"), nullptr);
}

TEST_F(TeamBrainTest, AnotherGameTypeDeletesTheModesObjectsAndTemplates)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(1);
    ASSERT_NE(Objective(me, "CTF_OB_Commander"), nullptr);
    SetVariable("sv_GameType", "Domination");
    // The type changes in a running game, with the objects of the old mode alive. The bot has to
    // clear them away in its own frames.
    gServer.mfSetGameType();
    Run(1);
    CIdeal_AI_World& w = me->mWorld;
    for (int i = 0; i < w.NOfObjects; i++) {
        CIdealObject* o = w.Objects[i];
        // Procedure objects are exempt; they may keep names with the old prefix.
        if (o && !o->mfObjFree() && o->name && o->mfClassTag() != E_IO_Procedure)
            EXPECT_NE(strncasecmp(o->name, "CTF", 3), 0) << o->name;
    }
    for (int i = 0; i < w.NOfTemplates; i++) {
        CIdealObject* o = w.Templates[i];
        if (o && !o->mfObjFree() && o->name)
            EXPECT_NE(strncasecmp(o->name, "CTF", 3), 0) << "template " << o->name;
    }
}

// ---------------------------------------------------------------- commander

TEST_F(TeamBrainTest, FiveSoldiersInTheFirstSituationGetTwoTwoOneAndNone)
{
    CS_VP_Ideal_Bot_Object* k = Team(1, 5);
    ASSERT_NE(k, nullptr);
    CommanderThink(k);
    CIdealXData_TeamInfo* r = Record(k);
    ASSERT_NE(r, nullptr);
    int roles[5] = {};
    for (CS_VP_Ideal_Bot_Object* b : mBots) {
        int role = RecordRole(r, b);
        ASSERT_GE(role, 0);
        // Two sources are compared: the role in the commander's record and the order that reached
        // the soldier. They come from the same think, since CommanderThink emptied the mail before
        // it.
        EXPECT_EQ(MailedRole(b), role) << "the order follows the record";
        roles[role]++;
    }
    // 5 x 0.2 as 32-bit floats lies just above 1: two carriers.
    EXPECT_EQ(roles[0], 2);
    // Two carriers, two defenders and one escort use up all five, so nobody is left for role 4,
    // the return of the flag.
    EXPECT_EQ(roles[1], 2);
    EXPECT_EQ(roles[2], 1);
    EXPECT_EQ(roles[4], 0);
}

TEST_F(TeamBrainTest, TheFourSituationsFillRolesInTheirOrder)
{
    CS_VP_Ideal_Bot_Object* first = Join(1);
    Join(1, 100);
    Run(1.5f);
    ASSERT_EQ(Commanders().size(), 1u);
    CS_VP_Ideal_Bot_Object* k = Commanders()[0];
    (void)first;
    CSObject* redDropped = mfSpawn();
    redDropped->classname = "team_CTF_redflag";
    redDropped->spawnflags = DROPPED;
    struct SRow
    {
        const char* name;
        // Team 1 is blue, so this is the commander's own flag and the next column the enemy's.
        int         blue;      // 0 home, 1 taken, 2 dropped
        int         red;
        // Orders mailed to the two bots, counted by role from 0 to 4. With the enemy flag in hand
        // nobody needs to fetch it, and the carrier's place goes to an escort (0, 1, 1). With both
        // flags away both bots go after their own (role 4).
        int         roles[5];
    } rows[] = {
        { "both home", 0, 0, { 1, 1, 0, 0, 0 } },
        { "theirs dropped", 0, 2, { 1, 1, 0, 0, 0 } },
        { "we carry theirs", 0, 1, { 0, 1, 1, 0, 0 } },
        { "ours away", 1, 0, { 1, 0, 0, 0, 1 } },
        { "both away", 2, 1, { 0, 0, 0, 0, 2 } },
    };
    CSObject* blueDropped = mfSpawn();
    blueDropped->classname = "team_CTF_blueflag";
    blueDropped->spawnflags = DROPPED;
    for (const SRow& row : rows) {
        // Home and taken differ by the HIDDEN bit of the home flag. For a dropped flag the global
        // points to the copy as well, while the home flag stays hidden.
        gpCTFFlags[0] = row.blue == 2 ? blueDropped : mpFlags[0];
        gpCTFFlags[1] = row.red == 2 ? redDropped : mpFlags[1];
        mpFlags[0]->svflags = row.blue ? HIDDEN : 0;
        mpFlags[1]->svflags = row.red ? HIDDEN : 0;
        CommanderThink(k);
        int roles[5] = {};
        // Counts orders from the mail, not entries in the record: the mail is what the soldiers
        // act on.
        for (CS_VP_Ideal_Bot_Object* b : mBots)
            if (MailedRole(b) >= 0)
                roles[MailedRole(b)]++;
        EXPECT_EQ(std::vector<int>(roles, roles + 5), std::vector<int>(row.roles, row.roles + 5)) << row.name;
    }
}

TEST_F(TeamBrainTest, StandingOrdersComeFirstCarriersAreToldCarrierAndANoRolePassEnds)
{
    CS_VP_Ideal_Bot_Object* k = Team(1, 3);
    ASSERT_NE(k, nullptr);
    CIdeal_Objective_Object* c = Objective(k, "CTF_OB_Commander");
    CIdealXData_TeamInfo* r = Record(k);
    ASSERT_NE(r, nullptr);
    std::vector<CS_VP_Ideal_Bot_Object*> others;
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        if (b != k)
            others.push_back(b);
    CS_VP_Ideal_Bot_Object* defender = others[0];
    CS_VP_Ideal_Bot_Object* carrier = others[1];

    // A player's "defend the flag" order to one soldier: role 1 even with
    // no defence share.
    CSObject* player = mfSpawnPlayer(0);
    player->mTeam = 1;
    // Kind 38 is a player's order: the player is the actor, the soldier it is meant for the owner.
    // The record takes it in through mode 0.
    CWorld_Event order;
    order.event_type = 38;
    order.event_sub_type = 1;
    order.mfSetActor(player);
    order.mfSetActorOwner(defender);
    r->Params.event = &order;
    r->mfCallProcedure(0);
    // The event is a local that is changed and used again further down, so the record is not left
    // pointing at it.
    r->Params.event = nullptr;
    // With no defence share left, role 1 can come from the standing order alone.
    c->mfSetParam(2, 0);   // DEFENSE_PART_1
    // The carrier of the red flag is told "carrier" and keeps its entry.
    carrier->ps->powerups[3] = FLAG_CARRIED;
    // Mode 3 writes an entry: the soldier in entities[0], its role in ints[0].
    r->Params.entities[0] = carrier;
    r->Params.ints[0] = 2;
    r->Params.ints[1] = r->Params.ints[2] = 0;
    r->mfCallProcedure(3);
    CommanderThink(k);
    EXPECT_EQ(RecordRole(r, defender), 1);
    EXPECT_EQ(MailedRole(defender), 1);
    // The order and the entry differ on purpose: the bot with the flag is told to carry (0) while
    // the record keeps it as an escort (2).
    EXPECT_EQ(MailedRole(carrier), 0);
    EXPECT_EQ(RecordRole(r, carrier), 2) << "the carrier's entry stays";
    // The defender and the flag carrier are settled, so the commander is the one candidate left
    // and takes the carrier role itself.
    EXPECT_EQ(RecordRole(r, k), 0);

    // Every share 0 and no standing order: the pass gives nobody a role and
    // the think still returns.
    carrier->ps->powerups[3] = 0;
    r->Params.entities[0] = defender;
    r->Params.ints[0] = 0;
    order.event_sub_type = 6;   // back to free attack
    r->Params.event = &order;
    r->mfCallProcedure(0);
    r->Params.event = nullptr;
    // Parameters 1 to 4 are the shares of the roles. With all of them 0 no pass can place a
    // soldier, and the think has to notice that and return.
    for (int p = 1; p <= 4; p++)
        c->mfSetParam(p, 0);
    CommanderThink(k);
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        EXPECT_EQ(MailedRole(b), -1);
}

// A soldier with a standing order who is no candidate (it carries the
// enemy flag) is given its role again in every repetition; with every
// candidate marked as a flag carrier no repetition gives a candidate one,
// and the loop must still end.
TEST_F(TeamBrainTest, AStandingOrderOfTheFlagCarrierDoesNotHoldTheCommanderInItsLoop)
{
    CS_VP_Ideal_Bot_Object* k = Team(1, 3);
    ASSERT_NE(k, nullptr);
    CIdealXData_TeamInfo* r = Record(k);
    ASSERT_NE(r, nullptr);
    CS_VP_Ideal_Bot_Object* carrier = mBots[0] == k ? mBots[1] : mBots[0];
    CSObject* player = mfSpawnPlayer(0);
    player->mTeam = 1;
    // Passes one event to the record, like an order from the mail. The event lives as long as the
    // call, so the pointer is cleared before it goes.
    auto apply = [&](int kind, int sub, CSObject* actor, CSObject* owner) {
        CWorld_Event e;
        e.event_type = kind;
        e.event_sub_type = sub;
        e.mfSetActor(actor);
        e.mfSetActorOwner(owner);
        r->Params.event = &e;
        r->mfCallProcedure(0);
        r->Params.event = nullptr;
    };
    apply(38, 1, player, carrier);   // "defend the flag"
    // These bots are flag carriers in the record only. The powerup, the real flag, is given to the
    // ordered soldier alone, so the two marks fall on different bots.
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        if (b != carrier)
            apply(21, 0, b, b);      // "I carry a flag"
    carrier->ps->powerups[3] = FLAG_CARRIED;
    // That this call returns is the main point of the test; the expectations below tell who got an
    // order.
    CommanderThink(k);
    EXPECT_EQ(RecordRole(r, carrier), 1);
    EXPECT_EQ(MailedRole(carrier), 1);
    // Marked as carriers, the other bots are left without an order, the commander included.
    for (CS_VP_Ideal_Bot_Object* b : mBots) {
        if (b != carrier)
            EXPECT_EQ(MailedRole(b), -1);
    }
}

// ---------------------------------------------------------------- assault

namespace
{
// The same team brain in assault. This mode keeps its flags in gAssault, so SetUp moves the two
// flags there and clears the pointers of capture the flag.
class AssaultTeamTest : public TeamBrainTest
{
protected:
    AssaultTeamTest()
    {
        // Set in the constructor because the base SetUp already needs them to choose the game type
        // and the AI file.
        mAI = "assault";
        mGameType = "Assault";
        mPrefix = "ASS";
        mSubBase = 40;
    }
    void SetUp() override
    {
        // First, since it makes the flags that are handed over below.
        TeamBrainTest::SetUp();
        gpCTFFlags[0] = gpCTFFlags[1] = nullptr;
        gAssault.mpBlueFlag = mpFlags[0];
        gAssault.mpRedFlag = mpFlags[1];
        gAssault.mpDropped = nullptr;
        // A claim counts for its own bot only when newer than its rank:
        // the game is some seconds old when the bots join.
        gPrGlobals.time = 10;
    }
    void TearDown() override
    {
        gAssault.mpBlueFlag = gAssault.mpRedFlag = gAssault.mpDropped = nullptr;
        TeamBrainTest::TearDown();
    }
    // One role for each bot in the order of joining, -1 for a bot without an order, so the entries
    // can be counted by role.
    std::vector<int> MailedRoles()
    {
        std::vector<int> out;
        for (CS_VP_Ideal_Bot_Object* b : mBots)
            out.push_back(MailedRole(b));
        return out;
    }
};
}   // namespace

TEST_F(AssaultTeamTest, SharesByTeamAndFlagState)
{
    struct SRow
    {
        // Input: the team, the flag's state and the number of soldiers available. Result: two
        // roles, each with its count. The counts are rounded up, so they are limits rather than a
        // division: 1 carrier and 7 escorts for 7 soldiers. With the flag away red sends up to
        // four after it, and in these rows the rest defend: 5 gives 4 and 1, 3 gives 3 and 0.
        int team, state, available, a, countA, b, countB;
    } rows[] = {
        { 1, 0, 7, 0, 1, 2, 7 },   // ceil(0.7), ceil(6.3)
        { 1, 0, 2, 0, 1, 2, 2 },
        { 1, 1, 5, 2, 5, 0, 0 },
        { 2, 0, 4, 1, 4, 4, 0 },
        { 2, 1, 3, 4, 3, 1, 0 },
        { 2, 1, 5, 4, 4, 1, 1 },
    };
    for (const SRow& r : rows) {
        int a, ca, b, cb;
        AssaultShares(r.team, r.state, r.available, a, ca, b, cb);
        EXPECT_EQ(std::vector<int>({ a, ca, b, cb }), std::vector<int>({ r.a, r.countA, r.b, r.countB }))
            << "team " << r.team << " state " << r.state << " available " << r.available;
    }
}

TEST_F(AssaultTeamTest, BlueSendsOneCarrierAndEscortsItWhileTheFlagIsHome)
{
    // Makes the commander write its role counts to the log, where the fixture can read them.
    SetVariable("ai_write_bot_output", "1");
    CS_VP_Ideal_Bot_Object* k = Team(1, 7);
    ASSERT_NE(k, nullptr);
    msLog.clear();
    CommanderThink(k);
    std::vector<int> roles = MailedRoles();
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 0), 1);
    // The limit for escorts is 7, but one of the seven soldiers is the carrier, so six are left.
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 2), 6);
    // The five numbers count the record's entries for roles 0 to 4. Six bots are sent as escorts
    // but the record lists four, hence 1 0 4 0 0; the full number has to be counted in the mail.
    EXPECT_NE(std::find(msLog.begin(), msLog.end(), "ASS_COMMAND: 1 0 4 0 0\n"), msLog.end())
        << "the record lists at most four of a role";
    // The bot that carries the red flag gets no order.
    CS_VP_Ideal_Bot_Object* carrier = mBots[3];
    carrier->ps->powerups[3] = FLAG_CARRIED;
    mpFlags[1]->svflags = HIDDEN;
    CommanderThink(k);
    EXPECT_EQ(MailedRole(carrier), -1);
    roles = MailedRoles();
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 2), 6) << "the flag away: everybody else escorts";
    SetVariable("ai_write_bot_output", "0");
}

TEST_F(AssaultTeamTest, RedReturnsADroppedFlagAndKeepsOneDefender)
{
    CS_VP_Ideal_Bot_Object* k = Team(2, 5);
    ASSERT_NE(k, nullptr);
    CSObject* dropped = mfSpawn();
    dropped->classname = "team_CTF_redflag";
    // In this mode the dropped flag has a pointer of its own, next to the hidden home flag.
    gAssault.mpDropped = dropped;
    mpFlags[1]->svflags = HIDDEN;
    CommanderThink(k);
    std::vector<int> roles = MailedRoles();
    // The last row of the share table at work: of five soldiers four go for the flag and one
    // stays.
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 4), 4);
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 1), 1);
}

TEST_F(AssaultTeamTest, ADefendOrderTakesTheOneDefenderPlace)
{
    CS_VP_Ideal_Bot_Object* k = Team(2, 4);
    ASSERT_NE(k, nullptr);
    mpFlags[1]->svflags = HIDDEN;   // carried away
    CIdealXData_TeamInfo* r = Record(k);
    ASSERT_NE(r, nullptr);
    // Any soldier but the commander.
    CS_VP_Ideal_Bot_Object* last = mBots.back() == k ? mBots.front() : mBots.back();
    CSObject* player = mfSpawnPlayer(0);
    player->mTeam = 2;
    CWorld_Event order;
    order.event_type = 38;
    // The subtype of an order depends on the mode: "defend the flag" is 22 in assault and 1 in
    // capture the flag.
    order.event_sub_type = 22;   // defend the flag
    order.mfSetActor(player);
    order.mfSetActorOwner(last);
    r->Params.event = &order;
    r->mfCallProcedure(0);
    r->Params.event = nullptr;
    CommanderThink(k);
    EXPECT_EQ(MailedRole(last), 1);
    std::vector<int> roles = MailedRoles();
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 1), 1) << "nobody else defends";
    // Without the order all four would go for the flag, as the first red limit is four. The
    // ordered defender leaves three.
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 4), 3);
}

// ---------------------------------------------------------------- domination

namespace
{
// The team brain in domination, where control points take the place of flags. The helpers write
// roles and orders straight into the commander's record, so that a test can start from a state the
// election would not give by itself.
class DominationTeamTest : public TeamBrainTest
{
protected:
    // In the order given to Points. The game's own list, linked through target_obj, runs the other
    // way.
    std::vector<CSObject*> mPoints;

    DominationTeamTest()
    {
        mAI = "dom";
        mGameType = "Domination";
        mPrefix = "DOM";
        mSubBase = 20;
    }
    void TearDown() override
    {
        gDomination.mpPoints = nullptr;
        TeamBrainTest::TearDown();
    }
    // Control points owned by the teams given, linked newest first.
    void Points(std::vector<int> owners)
    {
        for (int team : owners) {
            CSObject* p = mfSpawn();
            p->classname = "misc_dom_point";
            p->mTeam = team;
            p->target_obj = gDomination.mpPoints;
            gDomination.mpPoints = p;
            mPoints.push_back(p);
        }
    }
    // Hides the base version with its team argument, hence the qualified call; these tests play on
    // team 1.
    CS_VP_Ideal_Bot_Object* Team(int n) { return TeamBrainTest::Team(1, n); }
    // Role i for soldier s in the commander's record.
    void SetRole(CIdealXData_TeamInfo* r, CSObject* s, int role)
    {
        // Mode 1 runs for the soldier before mode 3 writes its new entry. The modes share Params
        // for input and results, so entities[0] is set again between the two calls.
        r->Params.entities[0] = s;
        r->mfCallProcedure(1);
        r->Params.entities[0] = s;
        r->Params.ints[0] = role;
        r->Params.ints[1] = r->Params.ints[2] = 0;
        r->mfCallProcedure(3);
    }
    void Order(CIdealXData_TeamInfo* r, CSObject* s, int sub, CSObject* from)
    {
        CWorld_Event order;
        order.event_type = 38;
        order.event_sub_type = (unsigned char)sub;
        order.mfSetActor(from);
        order.mfSetActorOwner(s);
        r->Params.event = &order;
        r->mfCallProcedure(0);
        r->Params.event = nullptr;
    }
    // What the commander k's enemy state estimates of soldier s.
    CIdeal_Circumstance_Object* Estimate(CS_VP_Ideal_Bot_Object* k, CSObject* s)
    {
        // The enemy state is kept for each soldier, team mates included. Variables 6 and 7 hold
        // the health and armour the commander believes the soldier has.
        return Main(k)->mfGetCircumstance("C_EnemyState", s);
    }
    // The escort order (set-defended) in the bot's mail: found, and its owner.
    bool Escorting(CS_VP_Ideal_Bot_Object* b, CSObject*& whom)
    {
        CWorld_Event_Heap& h = b->mWorld.MailBox;
        for (SListLink* l = h.usedList.mpNext; l && l != &h.usedList; l = l->mpNext) {
            CWorld_Event* e = LINK_OWNER(CWorld_Event, usedLink, l);
            // Subtype 36 tells the soldier whom to defend; it comes besides the role order. When
            // none is found, whom keeps the value it had.
            if (!e->event_free && e->event_type == 19 && e->event_sub_type == 36) {
                e->mfCheckActors();
                whom = e->actor_owner;
                return true;
            }
        }
        return false;
    }
    // The role objective under the bot's main objective, and its think.
    CIdeal_Objective_Object* RoleWithThink(CS_VP_Ideal_Bot_Object* me, const char* name, AIProcedure& think)
    {
        // "DOM_OB_X" thinks with "DOM_X_Think".
        think = me->mWorld.mfFindProcedure((std::string("DOM_") + (name + 7) + "_Think").c_str());
        // name + 7 skips "DOM_OB_", so "DOM_OB_FREE_WALKER" is paired with
        // "DOM_FREE_WALKER_Think". The name must have that prefix. Either result can be null,
        // which the callers check.
        return me->mWorld.mfCreateObjective(name, 1, 0, Main(me));
    }
    // Each control point gets its own reference point of spots (at its
    // place), the bot stands at here.
    void OwnReferencePoints(CS_VP_Ideal_Bot_Object* me, CReferenceMapPoint& here, CReferenceMapPoint* spots)
    {
        // spots needs one entry for each control point. The objects keep the addresses, so here
        // and spots have to live as long as the thinks that use them.
        for (size_t i = 0; i < mPoints.size(); i++) {
            std::copy(mPoints[i]->origin, mPoints[i]->origin + 3, spots[i].origin);
            mPoints[i]->CurPoint = &spots[i];
        }
        me->CurPoint = &here;
    }
    // One think of the role with a neighbourhood of one point (near, at that
    // level; null for none): the weight proposed for the subject.
    float ThinkAndWeigh(CS_VP_Ideal_Bot_Object* me, CIdeal_Objective_Object* role, AIProcedure think,
                        CReferenceMapPoint& here, CReferenceMapPoint* near, int level, CSObject* subject)
    {
        CIdeal_AI_World& w = me->mWorld;
        w.mfClearOperations();
        // A think can make its own objective the main one, so this is set back each time to keep
        // the calls independent.
        w.mfSetMainObjective(Main(me));
        // The neighbourhood is filled in by hand: one point, reached at the level given. Another
        // control point is thus out of reach as far as the think can tell.
        w.NearPointsOrigin = &here;
        w.NOfNearPoints = 1;
        w.NearPoints[0] = near;
        w.NearLevels[0] = (unsigned char)level;
        CIdeal_Procedure_Object proc;
        think(role, nullptr, &proc);
        const float plus = ProposedPlus(w, subject);
        w.mfClearOperations();
        return plus;
    }
    // The weight of the proposed alternative whose subject is that point, -1 when none.
    static float ProposedPlus(CIdeal_AI_World& w, CSObject* subject)
    {
        // The operations form two levels: groups in the world's list, alternatives inside each
        // group. The search goes into the alternatives. The start of -1 sets "not proposed" apart
        // from a proposal of weight 0, which does occur.
        float plus = -1;
        SListLink* head = &w.OperationList;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            SPossibleOperation* g = LINK_OWNER(SPossibleOperation, sibling, l);
            for (SListLink* a = g->alternatives.mpNext; a && a != &g->alternatives; a = a->mpNext) {
                SPossibleOperation* op = LINK_OWNER(SPossibleOperation, sibling, a);
                if (op->Subj == subject)
                    plus = op->plus;
            }
        }
        return plus;
    }
    std::vector<CS_VP_Ideal_Bot_Object*> Others(CS_VP_Ideal_Bot_Object* k)
    {
        std::vector<CS_VP_Ideal_Bot_Object*> out;
        for (CS_VP_Ideal_Bot_Object* b : mBots)
            if (b != k)
                out.push_back(b);
        return out;
    }
};
}   // namespace

TEST_F(DominationTeamTest, TheAttackerComesFromTheOrderTheLivingHolderOrANewChoice)
{
    // For team 1 the enemy's point and the neutral one both count as foreign.
    Points({ 2, 0, 1 });
    CS_VP_Ideal_Bot_Object* k = Team(3);
    ASSERT_NE(k, nullptr);
    CIdealXData_TeamInfo* r = Record(k);
    ASSERT_NE(r, nullptr);
    std::vector<CS_VP_Ideal_Bot_Object*> o = Others(k);
    CSObject* player = mfSpawnPlayer(0);
    player->mTeam = 1;
    // The election has handed out roles already. Making everybody a guard puts the soldiers on a
    // level, so the next think has to choose an attacker itself.
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        SetRole(r, b, 1);
    // A newly chosen one: nobody holds order 4 or role 4.
    CommanderThink(k);
    int attackers = 0;
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        attackers += MailedRole(b) == 4;
    EXPECT_EQ(attackers, 1) << "one attacker";
    // The living role-4 holder keeps the place.
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        SetRole(r, b, b == o[0] ? 4 : 1);
    CommanderThink(k);
    EXPECT_EQ(MailedRole(o[0]), 4);
    EXPECT_NE(MailedRole(o[1]), 4);
    // A player's "attack the points" order to another soldier wins.
    Order(r, o[1], 13, player);
    CommanderThink(k);
    EXPECT_EQ(MailedRole(o[1]), 4);
    // Without a foreign point the ordered attacker walks free, and so does
    // every role-4 holder.
    for (CSObject* p : mPoints)
        p->mTeam = 1;
    // The think before may have changed this entry, so the role is given again.
    SetRole(r, o[0], 4);
    CommanderThink(k);
    EXPECT_EQ(MailedRole(o[1]), 0);
    EXPECT_EQ(MailedRole(o[0]), 0);
}

TEST_F(DominationTeamTest, APlayersDefendMeMakesAnEscortOfThatPlayer)
{
    Points({ 2 });
    CS_VP_Ideal_Bot_Object* k = Team(3);
    ASSERT_NE(k, nullptr);
    CIdealXData_TeamInfo* r = Record(k);
    std::vector<CS_VP_Ideal_Bot_Object*> o = Others(k);
    CSObject* player = mfSpawnPlayer(0);
    player->mTeam = 1;
    player->origin[0] = 50;
    Run(0.5f);   // the member list takes the player in
    Order(r, o[0], 14, player);
    // Written after the order, so the order has to survive a change of role in the record.
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        SetRole(r, b, 1);   // guards: the attacker comes from them
    CommanderThink(k);
    EXPECT_EQ(MailedRole(o[0]), 2);
    // The role alone doesn't say whom to escort. A second order names the player, who stands in
    // its owner field.
    CSObject* whom = nullptr;
    ASSERT_TRUE(Escorting(o[0], whom));
    EXPECT_EQ(whom, player);
}

TEST_F(DominationTeamTest, HealthyFreeWalkersEscortAndTheDeadLeaveTheirRoles)
{
    CS_VP_Ideal_Bot_Object* k = Team(5);   // no control points: no attacker
    ASSERT_NE(k, nullptr);
    CIdealXData_TeamInfo* r = Record(k);
    for (CS_VP_Ideal_Bot_Object* b : mBots) {
        SetRole(r, b, 0);
        CIdeal_Circumstance_Object* e = Estimate(k, b);
        ASSERT_NE(e, nullptr);
        // The commander goes by its estimate and not by the soldier's real health, so the estimate
        // is what the test sets.
        e->mfSetVarFloat(6, 100);
        e->mfSetVarFloat(7, 0);
        e->mfSetVarShort(1, 0, 1);   // only the pistol known
    }
    CommanderThink(k);
    // A list holds four: four of them escort, the fifth is left as it was.
    std::vector<int> roles;
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        roles.push_back(MailedRole(b));
    EXPECT_EQ(std::count(roles.begin(), roles.end(), 2), 4) << "health 100 + armour 0 is above 70";
    EXPECT_EQ(std::count(roles.begin(), roles.end(), -1), 1);
    // A hunter whose estimate says dead walks free again; a weak one (health
    // 20) is no escort.
    std::vector<CS_VP_Ideal_Bot_Object*> o = Others(k);
    for (CS_VP_Ideal_Bot_Object* b : mBots)
        SetRole(r, b, 0);
    SetRole(r, o[0], 3);
    // Health 0 means dead, which takes the hunter out of role 3. The other soldier's 20 + 0 stays
    // below 70, so it gets no order.
    Estimate(k, o[0])->mfSetVarFloat(6, 0);
    Estimate(k, o[1])->mfSetVarFloat(6, 20);
    CommanderThink(k);
    EXPECT_EQ(MailedRole(o[0]), 0);
    EXPECT_EQ(MailedRole(o[1]), -1);
}

TEST_F(DominationTeamTest, APointsDefenderShuttlesRetakesAndComesBackFromAfar)
{
    Points({ 1, 1, 2 });
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(0.5f);
    CIdeal_AI_World& w = me->mWorld;
    CIdeal_Objective_Object* d = w.mfCreateObjective("DOM_OB_POINTS_DEFENDER", 1, 0, Main(me));
    ASSERT_NE(d, nullptr);
    AIProcedure think = w.mfFindProcedure("DOM_POINTS_DEFENDER_Think");
    ASSERT_NE(think, nullptr);
    mPoints[0]->origin[0] = 0;
    mPoints[1]->origin[0] = 3000;
    // Variable 0 says which of the two points is the current one, 1 or 2; variables 1 and 2 hold
    // the points.
    d->mfSetVarInt(0, 1);
    d->mfSetVarEntity(1, mPoints[0]);
    d->mfSetVarEntity(2, mPoints[1]);
    CIdeal_Procedure_Object proc;
    auto proposals = [&] {
        std::vector<std::pair<std::string, float>> out;
        SListLink* head = &w.OperationList;
        // These proposals are read from the top level of the list, without going into
        // alternatives.
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            SPossibleOperation* op = LINK_OWNER(SPossibleOperation, sibling, l);
            if (op->sentence && op->sentence->name)
                out.push_back({ op->sentence->name, op->plus });
        }
        return out;
    };
    struct SRow
    {
        const char* name;
        // Distances are from the current point at x = 0: 150 counts as arrived, 800 as near, 1500
        // as too far away.
        float       x;          // the bot's place on the line of the points
        int         ownerOfR;   // the current point's owner
        int         next;       // variable 0 afterwards
        bool        main;       // it became the main objective
        bool        retake;     // it proposed the capture of weight 18000
    } rows[] = {
        { "at the current point: switch", 150, 1, 2, false, false },
        { "near it: stay", 800, 1, 1, false, false },
        { "beyond 1000: back as the main objective", -1500, 1, 1, true, false },
        { "the current point lost: retake it", 150, 2, 1, false, true },
    };
    for (const SRow& r : rows) {
        // The proposals, the main objective and the current point are all set back, since the row
        // before may have changed each of them.
        w.mfClearOperations();
        w.mfSetMainObjective(Main(me));
        d->mfSetVarInt(0, 1);
        me->origin[0] = r.x;
        mPoints[0]->mTeam = r.ownerOfR;
        think(d, nullptr, &proc);
        // In the last row the bot stands just as close as in the first, yet it doesn't switch: a
        // lost point is retaken before the defender moves on.
        EXPECT_EQ(d->mfGetVarInt(0), r.next) << r.name;
        EXPECT_EQ(w.main_objective == d, r.main) << r.name;
        auto ops = proposals();
        bool retake = std::find(ops.begin(), ops.end(), std::make_pair(std::string("DOM_S_Check_Point"), 18000.0f)) !=
                      ops.end();
        EXPECT_EQ(retake, r.retake) << r.name;
    }
    // Without points of its own the defender takes the two nearest.
    d->mfSetVarEntity(1, nullptr);
    d->mfSetVarEntity(2, nullptr);
    mPoints[2]->origin[0] = 400;
    me->origin[0] = 100;
    think(d, nullptr, &proc);
    // From x = 100 the points lie 100, 2900 and 300 away. Both of those taken belong to team 2 by
    // now, so distance decides and not the owner.
    EXPECT_EQ(d->mfGetVarEntity(1), mPoints[0]);
    EXPECT_EQ(d->mfGetVarEntity(2), mPoints[2]);
}

TEST_F(DominationTeamTest, TheCaptureEndsByItsCodes)
{
    Points({ 2 });
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(0.5f);
    CIdeal_AI_World& w = me->mWorld;
    AIProcedure check = w.mfFindProcedure("DOM_CHECK_POINT_Check");
    ASSERT_NE(check, nullptr);
    CIdeal_Objective_Object* c = w.mfCreateObjective("DOM_OB_Check_Point", 1, 2, Main(me));
    ASSERT_NE(c, nullptr);
    // The point to capture is the objective's target item; the check reads its owner from there.
    STargetsFild::mfSet(c->TargetsFild.TargItem, c->TargetsFild.TargItemRef, mPoints[0]);
    struct SRow
    {
        const char* name;
        bool        main;
        float       health;
        int         owner;
        int         failures;
        const char* code;
    } rows[] = {
        { "going", true, 100, 2, 0, nullptr },
        { "not the main objective", false, 100, 2, 0, "NOT_MAIN" },
        { "dead", true, 0, 2, 0, "BOT_DIE" },
        { "the point is ours", true, 100, 1, 0, "POINT_ALREADY_CHECKED" },
        { "four failed routes", true, 100, 2, 4, "NO_TRACE" },
    };
    for (const SRow& r : rows) {
        // All inputs are set for every row, and each row but the first has one reason to end.
        // Which code wins when two apply is not tested.
        w.main_objective = r.main ? c : Main(me);
        me->health = r.health;
        mPoints[0]->mTeam = r.owner;
        c->InaccessibleTraceCounter = r.failures;
        w.Trace.is_valid = r.failures ? -1 : 0;
        CIdeal_Procedure_Object proc;
        check(c, nullptr, &proc);
        // A result other than 0 ends the objective, and s_result names the reason.
        EXPECT_EQ(proc.ResultFrame.i_result != 0, r.code != nullptr) << r.name;
        if (r.code)
            EXPECT_STREQ(proc.ResultFrame.s_result, r.code) << r.name;
    }
    // Variable 6 is what the free walker looks at later: the point stored there starts with no
    // weight instead of 1000.
    EXPECT_EQ(Main(me)->mfGetVarEntity(6), mPoints[0]) << "the point whose route failed is remembered";
    me->health = 100;
}

TEST_F(DominationTeamTest, TheRulesOfTheCaptureTheEscortAndTheHunter)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    CS_VP_Ideal_Bot_Object* mate = Join(1, 300);
    CSObject* enemy = mfSpawnPlayer(0);
    enemy->mTeam = 2;
    Run(0.5f);
    CIdeal_AI_World& w = me->mWorld;
    CIdeal_Objective_Object* capture = w.mfCreateObjective("DOM_OB_Check_Point", 1, 0, Main(me));
    CIdeal_Objective_Object* escort = w.mfCreateObjective("DOM_OB_OWNER_DEFENDER", 1, 0, Main(me));
    CIdeal_Objective_Object* hunter = w.mfCreateObjective("DOM_OB_OTHER_ATTACKER", 1, 0, Main(me));
    ASSERT_TRUE(capture && escort && hunter);
    ASSERT_TRUE(capture->Rules[0] && escort->Rules[0] && hunter->Rules[0]);
    STargetsFild::mfSet(escort->TargetsFild.Defended, escort->TargetsFild.DefendedRef, mate);
    // The hunter is tied to this one enemy, while the escort is tied to the team mate it protects.
    STargetsFild::mfSet(hunter->TargetsFild.Enemy, hunter->TargetsFild.EnemyRef, enemy);
    CIdeal_Circumstance_Object* seen = Main(me)->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(seen, nullptr);
    struct SRow
    {
        const char*              name;
        CIdeal_Objective_Object* objective;
        int                      T, S;
        bool                     fightsMate;   // the enemy attacks the escorted mate
        // Written as the sum of the rule's steps where there are several. The escort gains 200 +
        // 800 + 300 = 1300 for an enemy on its mate and loses 600 for one busy elsewhere.
        float                    plus;
    } rows[] = {
        { "capture: a fight of subtype 2", capture, 1, 2, false, -6000 },
        { "capture: a fight of subtype 1", capture, 1, 1, false, 0 },
        { "capture: movement", capture, 2, 0, false, -6000 },
        { "capture: an item", capture, 6, 0, false, -36000 },
        { "escort: movement", escort, 2, 0, false, -900 },
        { "escort: an enemy on the mate, subtype 3", escort, 1, 3, true, 200 + 800 + 300 },
        { "escort: an enemy elsewhere, subtype 4", escort, 1, 4, false, -300 - 300 },
        { "hunter: its enemy, subtype 1", hunter, 1, 1, false, 500 },
        { "hunter: an item", hunter, 6, 0, false, -500 },
    };
    for (const SRow& r : rows) {
        // Variable 8 of the enemy state is whom the enemy is attacking. It is set in every row, so
        // no row inherits it.
        seen->mfSetVarEntity(8, r.fightsMate ? mate : nullptr);
        EXPECT_FLOAT_EQ(Weigh(me, r.objective, r.T, r.S, enemy), r.plus) << r.name;
    }
}

TEST_F(TeamBrainTest, TheRoleRulesOfCaptureTheFlag)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    CSObject* enemy = mfSpawnPlayer(0);
    enemy->mTeam = 2;
    Run(0.5f);
    CIdeal_AI_World& w = me->mWorld;
    CIdeal_Objective_Object* carrier = w.mfCreateObjective("CTF_OB_Carrier", 1, 0, Main(me));
    CIdeal_Objective_Object* escort = w.mfCreateObjective("CTF_OB_CarrierDefender", 1, 0, Main(me));
    CIdeal_Objective_Object* back = w.mfCreateObjective("CTF_OB_FlagReturn", 1, 0, Main(me));
    ASSERT_TRUE(carrier && escort && back);
    CIdeal_Circumstance_Object* seen = Main(me)->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(seen, nullptr);
    seen->mfSetVarEntity(8, nullptr);   // attacking nobody
    CSObject* dropped = mfSpawn();
    // The own flag as a dropped copy: class and type of the home flag, with the DROPPED bit on
    // top.
    dropped->classname = "team_CTF_blueflag";
    dropped->ObjectType = 55;
    dropped->ObjectSubType = 35;
    dropped->spawnflags = DROPPED;
    CSObject* armour = mfSpawn();
    armour->ObjectType = 55;
    armour->ObjectSubType = 29;
    armour->origin[0] = 5000;
    // The carrier's route failing for 20 checks pushes items and movement.
    carrier->mfSetVarInt(1, 20);
    EXPECT_FLOAT_EQ(Weigh(me, carrier, 6, 0, armour), 8000);
    EXPECT_FLOAT_EQ(Weigh(me, carrier, 2, 0, nullptr), 3800);
    // No carrier recorded and an enemy attacking nobody: equal absences.
    EXPECT_FLOAT_EQ(Weigh(me, escort, 1, 1, enemy), 600);
    EXPECT_FLOAT_EQ(Weigh(me, escort, 1, 2, enemy), 600) << "subtype 2 wants the carrier attacked";
    // The returner: its thief, another enemy, the dropped own flag.
    STargetsFild::mfSet(back->TargetsFild.Enemy, back->TargetsFild.EnemyRef, enemy);
    EXPECT_FLOAT_EQ(Weigh(me, back, 1, 1, enemy), 800);
    // Without a named thief the same enemy turns from a gain of 800 into a loss of 800.
    STargetsFild::mfSet(back->TargetsFild.Enemy, back->TargetsFild.EnemyRef, nullptr);
    EXPECT_FLOAT_EQ(Weigh(me, back, 1, 1, enemy), -800);
    w.mfSetMainObjective(Main(me));
    // Against this 14000 the armour's -700 shows that the bonus belongs to the flag and not to
    // items as such.
    EXPECT_FLOAT_EQ(Weigh(me, back, 6, 0, dropped), 14000);
    EXPECT_FLOAT_EQ(Weigh(me, back, 6, 0, armour), -700);
}

// A carrier whose own flag is home hides what it does not need and leaves
// every item aside; with its own flag taken, only items far from the base
// are left aside.
TEST_F(TeamBrainTest, TheMainRuleKeepsACarrierOffItemsItDoesNotNeed)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(0.5f);
    CIdeal_Objective_Object* m = Main(me);
    ASSERT_NE(m, nullptr);
    // Weigh runs the first rule, whatever it is. Were another rule first, the weights below would
    // describe that one.
    ASSERT_STREQ(m->Rules[0] ? m->Rules[0]->name : "", "CTF_R_Main");
    me->ps->powerups[3] = FLAG_CARRIED;   // the red flag
    const int shotgun = 2;
    auto item = [&](const char* cls, float x) {
        // With a class name the item is one the rule can recognise; null gives an object of no
        // known class. EXPECT is used because the lambda returns a value.
        CSObject* o = mfSpawn(cls);
        EXPECT_NE(o, nullptr) << cls;
        o->ObjectType = 55;
        o->origin[0] = mpFlags[0]->origin[0] + x;
        o->origin[1] = o->origin[2] = 0;
        return o;
    };
    // All items lie 3000 from the base, well outside the 1200 within which a carrier may look
    // around.
    CSObject* gun = item("weapon_shotgun", 3000);
    CSObject* vest = item("item_armor_combat", 3000);
    CSObject* health = item("item_health_mega", 3000);
    CSObject* other = item(nullptr, 3000);
    struct SRow
    {
        const char* name;
        CSObject*   item;
        bool        usable;
        float       health, armour;
        float       plus;
        // Whether the item is laid aside altogether. The weight drops by 32000 or more in each
        // row; what the bot needs shows in this flag, as with a weapon when none is usable or
        // health at 5.
        bool        stopped;
    } rows[] = {
        { "weapon, none usable", gun, false, 100, 0, -32000, false },
        { "weapon, one usable", gun, true, 100, 0, -32000, true },
        { "armour, healthy", vest, true, 100, 0, -34000, true },
        { "armour, hurt and bare", vest, true, 20, 0, -34000, false },
        { "armour, hurt with armour", vest, true, 20, 15, -37000, true },
        { "health, fit", health, true, 50, 0, -32000, true },
        { "health, nearly dead", health, true, 5, 0, -32000, false },
        { "no known class", other, true, 100, 0, -32000, true },
    };
    for (const SRow& r : rows) {
        // A weapon is usable when its bit is set in stats[7] and there is ammunition in its slot,
        // so both are switched together. The ASSERT below confirms it before the rule is tried.
        me->ps->stats[7] = r.usable ? (short)WeaponBit(shotgun) : 0;
        me->ps->ammo[WeaponAmmoSlot(shotgun)] = r.usable ? 20 : 0;
        ASSERT_EQ(GetUsableWeapons(me) != 0, r.usable) << r.name;
        me->health = r.health;
        // Slot 4 of the stats is the armour.
        me->ps->stats[4] = (short)r.armour;
        bool stopped = false;
        EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, r.item, &stopped), r.plus) << r.name;
        EXPECT_EQ(stopped, r.stopped) << r.name;
    }
    // Own flag taken: near the base only the walk back counts.
    me->health = 50;
    mpFlags[0]->svflags = HIDDEN;
    ASSERT_EQ(GetTeamFlagState(1), 1);
    // Starts as true, so the false expected below must have been written by Weigh.
    bool stopped = true;
    health->origin[0] = mpFlags[0]->origin[0] + 700;
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, health, &stopped), -600);
    EXPECT_FALSE(stopped) << "no class test within 1200 of the base";
    health->origin[0] = mpFlags[0]->origin[0] + 300;
    // Inside the 1200 the distance decides: 300 from the base costs nothing and 700 costs 600. At
    // 1300 the full -32000 and the flag are back.
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, health), 0);
    health->origin[0] = mpFlags[0]->origin[0] + 1300;
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, health, &stopped), -32000);
    EXPECT_TRUE(stopped);
    // Movement other than the carrier's own is held back.
    EXPECT_FLOAT_EQ(Weigh(me, m, 2, 0, nullptr), -5000);
    EXPECT_FLOAT_EQ(Weigh(me, m, 2, 3, nullptr), 0);
}

TEST_F(TeamBrainTest, TheMainRuleDrawsBotsToFlagsAndToEnemiesAtTheBase)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    CSObject* enemy = mfSpawnPlayer(0);
    enemy->mTeam = 2;
    Run(0.5f);
    CIdeal_Objective_Object* m = Main(me);
    ASSERT_NE(m, nullptr);
    // The own flag dropped 250 from the bot.
    CSObject* dropped = mfSpawn();
    dropped->classname = "team_CTF_blueflag";
    dropped->ObjectType = 55;
    dropped->ObjectSubType = 35;
    dropped->spawnflags = DROPPED;
    dropped->origin[0] = 250;
    gpCTFFlags[0] = dropped;
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, dropped), 2200);
    dropped->origin[0] = 400;
    // The pull falls off quickly: 2200 at a distance of 250, 750 at 400.
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, dropped), 750);
    // The global points to the home flag again, so the own flag counts as being at its base.
    gpCTFFlags[0] = mpFlags[0];
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, mpFlags[0]), -2000) << "the own flag at home";
    // The enemy flag: far, with the own flag home, then taken.
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, mpFlags[1]), 200);
    mpFlags[0]->svflags = HIDDEN;
    // The same flag at the same distance of 2000: with the own flag taken its pull rises from 200
    // to 5400.
    EXPECT_FLOAT_EQ(Weigh(me, m, 6, 0, mpFlags[1]), 5400);
    mpFlags[0]->svflags = 0;
    // An enemy last seen right at the own base: 0.35 x 400 + 100.
    CIdeal_Circumstance_Object* seen = m->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(seen, nullptr);
    // mPoints[0] is where the enemy was last seen. The rule goes by this place and not by where
    // the enemy really is.
    std::copy(mpFlags[0]->origin, mpFlags[0]->origin + 3, seen->mPoints[0]);
    EXPECT_FLOAT_EQ(Weigh(me, m, 1, 1, enemy), 240);
    // The thief: +350 instead, and by subtype.
    enemy->ps->powerups[2] = FLAG_CARRIED;
    EXPECT_FLOAT_EQ(Weigh(me, m, 1, 1, enemy), 350);
    EXPECT_FLOAT_EQ(Weigh(me, m, 1, 3, enemy), 800);
    EXPECT_FLOAT_EQ(Weigh(me, m, 1, 4, enemy), -100);
    me->ps->powerups[3] = FLAG_CARRIED;
    EXPECT_FLOAT_EQ(Weigh(me, m, 1, 2, enemy), 350 - 3000);
    // Both subtypes end at -2650: a bot with the enemy flag should bring it home, and the 450 that
    // subtype 3 gains against the thief is taken back by the larger minus.
    EXPECT_FLOAT_EQ(Weigh(me, m, 1, 3, enemy), 350 - 3450 + 450);
}

// The defender's place is drawn from its base's cluster; a teleporter in
// the base would throw it out into the hall, a jump pad off its post.
TEST_F(TeamBrainTest, TheBaseDefenderStandsOnlyWhereItStays)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(0.5f);
    CIdeal_Objective_Object* guard = me->mWorld.mfCreateObjective("CTF_OB_BaseDefender", 1, 0, Main(me));
    ASSERT_NE(guard, nullptr);
    // The function that chooses the place is fetched from the registry and called directly, so no
    // frame has to run.
    CAIFunction* targets = GetAIFunctionRegistry()->mfFind("CTF_BaseDefender_GetTargetsFild", 3);
    ASSERT_NE(targets, nullptr);
    CSObject* base = mpFlags[0];
    const float at[3] = { base->origin[0], base->origin[1], base->origin[2] };
    // All five points lie at the base itself, so distance can't be the reason for choosing one of
    // them.
    CReferenceMapPoint teleporter(at), exit(at), pad(at), lava(at), floor(at);
    teleporter.cont_flags = RMP_TELEPORT;
    exit.poitype = RMP_TELEPORT_EXIT;
    pad.cont_flags = RMP_JUMPPAD;
    lava.cont_flags = RMP_HURT;
    CReferenceMapPointCluster cluster;
    for (CReferenceMapPoint* p : { &teleporter, &exit, &pad, &lava, &floor }) {
        // The cluster knows its points and each point knows its cluster; the search needs both
        // directions.
        cluster.points[cluster.nofpoints++] = p;
        p->Cluster = &cluster;
    }
    CReferenceMapPoint* kept = base->CurPoint;
    // The base's own point is the teleporter, so the base can't simply be used as the post.
    base->CurPoint = &teleporter;
    // Every draw lands on the one plain floor, whichever member it hits.
    for (int i = 0; i < 40; i++) {
        // Cleared before each draw, so that a draw without a result can't pass on the point of the
        // one before.
        guard->TargetsFild.RPoint = nullptr;
        targets->mpProcedure(guard, nullptr, nullptr);
        ASSERT_EQ(guard->TargetsFild.RPoint, &floor) << "draw " << i;
        EXPECT_EQ(guard->TargetsFild.move_to, 2);
    }
    // A cluster with nowhere to stand gives no place.
    cluster.nofpoints = 4;
    guard->TargetsFild.RPoint = nullptr;
    targets->mpProcedure(guard, nullptr, nullptr);
    EXPECT_EQ(guard->TargetsFild.RPoint, nullptr);
    base->CurPoint = kept;
}

TEST_F(TeamBrainTest, TheBaseDefenderKeepsToItsBase)
{
    CS_VP_Ideal_Bot_Object* me = Join(1);
    CSObject* enemy = mfSpawnPlayer(0);
    enemy->mTeam = 2;
    Run(0.5f);
    CIdeal_AI_World& w = me->mWorld;
    CIdeal_Objective_Object* guard = w.mfCreateObjective("CTF_OB_BaseDefender", 1, 0, Main(me));
    ASSERT_NE(guard, nullptr);
    CSObject* base = mpFlags[0];
    CIdeal_Circumstance_Object* seen = guard->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(seen, nullptr);
    // Places the last sighting dx beside the base, so dx is the distance the rule works with.
    auto seenAt = [&](float dx) {
        std::copy(base->origin, base->origin + 3, seen->mPoints[0]);
        seen->mPoints[0][0] += dx;
    };
    // An enemy last seen on the base gives nothing from the distance step.
    seenAt(0);
    // One weapon bit is enough to avoid the loss of 100 for being unarmed.
    me->ps->stats[7] = 1;
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 1, enemy), 0);
    me->ps->stats[7] = 0;
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 1, enemy), -100) << "no weapon at all";
    seenAt(800);
    // 0.35 x 800 + 50 = 330. At 1500 the same formula gives way to 300 - 400 = -100, so the guard
    // is not drawn out into the field.
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 2, enemy), 0.35f * 800 + 50);
    seenAt(1500);
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 2, enemy), 300 - 400) << "farther than 1300 turns the bonus round";
    seenAt(500);
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 3, enemy), 0.35f * 500 + 0.2f * 500);
    enemy->ps->powerups[2] = FLAG_CARRIED;
    // 175 + 100 from the distance, and 1000 more once the enemy has the guard's flag.
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 3, enemy), 0.35f * 500 + 0.2f * 500 + 1000);
    enemy->ps->powerups[2] = 0;
    // Subtype 4 is weighed with the bot itself 1000 away from its base, which is worth 200.
    me->origin[0] = base->origin[0] + 1000;
    EXPECT_FLOAT_EQ(Weigh(me, guard, 1, 4, enemy), 0.35f * 500 + 200);
    // Movement away from the base and items far from it.
    EXPECT_FLOAT_EQ(Weigh(me, guard, 2, 0, nullptr), -2000);
    me->origin[0] = base->origin[0] + 100;
    EXPECT_FLOAT_EQ(Weigh(me, guard, 2, 0, nullptr), 0);
    CSObject* near = mfSpawn("item_health_mega");
    ASSERT_NE(near, nullptr);
    near->ObjectType = 55;
    std::copy(base->origin, base->origin + 3, near->origin);
    near->origin[1] = 300;
    EXPECT_FLOAT_EQ(Weigh(me, guard, 6, 0, near), 400);
    near->origin[1] = 900;
    // 900 from the base is 500 beyond 400, and each unit beyond costs 12, in all 6000.
    EXPECT_FLOAT_EQ(Weigh(me, guard, 6, 0, near), -12 * 500);
    w.mfSetMainObjective(guard);
    EXPECT_FLOAT_EQ(Weigh(me, guard, 6, 0, near), -12 * 500 - 1200) << "as the main objective";
}

// ---------------------------------------------------------------- assault rules

TEST_F(AssaultTeamTest, TheAssaultRulesWeighByCarryingTheFlagsAndTheBase)
{
    CS_VP_Ideal_Bot_Object* blue = Join(1);
    CS_VP_Ideal_Bot_Object* red = Join(2, 4000);
    CSObject* thief = mfSpawnPlayer(1);
    thief->mTeam = 1;
    Run(0.5f);
    // Both bots get the weapon bits and full ammunition, so that a need for weapons can't enter
    // the weights.
    for (CS_VP_Ideal_Bot_Object* b : { blue, red }) {
        b->ps->stats[7] = 0x1FF;
        for (short& a : b->ps->ammo)
            a = 100;
    }
    CSObject* armour = mfSpawn();
    armour->ObjectType = 55;
    armour->ObjectSubType = 29;
    armour->origin[0] = 5000;
    // The red flag lies dropped 300 from the blue bot.
    CSObject* dropped = mfSpawn();
    dropped->classname = "team_CTF_redflag";
    dropped->ObjectType = 55;
    dropped->ObjectSubType = 34;
    dropped->spawnflags = DROPPED;
    dropped->origin[0] = 300;
    gAssault.mpDropped = dropped;
    // The flag counts as away by this bit on the home flag; the dropped copy alone is not enough.
    mpFlags[1]->svflags |= SVF_NOCLIENT;   // the red flag is away from home
    blue->health = 100;
    blue->ps->stats[4] = 50;
    // The sum is 20700. It outweighs by far the 200 to 5400 of the flags in capture the flag.
    EXPECT_FLOAT_EQ(Weigh(blue, Main(blue), 6, 0, dropped), 1250 + (3000 + 10000 + 5000) + 1250 + 200);

    // A blue carrier keeps to its way: items and other movement lose.
    blue->ps->powerups[3] = 1;
    // Slot 3 marks blue as the carrier of the red flag, and an item now costs 25000.
    EXPECT_FLOAT_EQ(Weigh(blue, Main(blue), 6, 0, armour), -25000);
    EXPECT_FLOAT_EQ(Weigh(blue, Main(blue), 2, 0, nullptr), -5000);
    EXPECT_FLOAT_EQ(Weigh(blue, Main(blue), 2, 3, nullptr), 0) << "the carrier's own way home";
    blue->ps->powerups[3] = 0;

    // Red's flag returner goes for the dropped red flag while its enemy is
    // the main objective's (none both), the main objective not fighting.
    CIdeal_AI_World& w = red->mWorld;
    CIdeal_Objective_Object* back = w.mfCreateObjective("ASS_OB_FlagReturn", 1, 0, Main(red));
    CIdeal_Objective_Object* guard = w.mfCreateObjective("ASS_OB_BaseDefender", 1, 0, Main(red));
    ASSERT_TRUE(back && guard && back->Rules[0] && guard->Rules[0]);
    w.mfSetMainObjective(Main(red));
    // Neither the returner nor the main objective has an enemy, which counts as equal, so the flag
    // gets its full weight.
    EXPECT_FLOAT_EQ(Weigh(red, back, 6, 0, dropped), 15400);
    EXPECT_FLOAT_EQ(Weigh(red, back, 6, 0, armour), -14000);
    STargetsFild::mfSet(back->TargetsFild.Enemy, back->TargetsFild.EnemyRef, thief);
    EXPECT_FLOAT_EQ(Weigh(red, back, 6, 0, dropped), 0) << "another enemy than the main objective's";

    // Red's base defender: an enemy last seen right at the red flag; with
    // the red flag on it, far more.
    CIdeal_Circumstance_Object* seen = Main(red)->mfGetCircumstance("C_EnemyState", thief);
    ASSERT_NE(seen, nullptr);
    // The last sighting is put exactly on the home flag, so the distance to it is 0.
    for (int i = 0; i < 3; i++)
        seen->mPoints[0][i] = mpFlags[1]->origin[i];
    EXPECT_FLOAT_EQ(Weigh(red, guard, 1, 1, thief), 5220);
    thief->ps->powerups[3] = 1;
    // 16720 in all: carrying the red flag adds 11500 to the weight of the same enemy at the same
    // place.
    EXPECT_FLOAT_EQ(Weigh(red, guard, 1, 1, thief), 5220 + 11500);
    mpFlags[1]->svflags &= ~SVF_NOCLIENT;
}

TEST_F(DominationTeamTest, ThePointsDefenderRuleWeighsByItsCurrentPoint)
{
    Points({ 1, 1 });
    CS_VP_Ideal_Bot_Object* me = Join(1);
    CSObject* enemy = mfSpawnPlayer(0);
    enemy->mTeam = 2;
    Run(0.5f);
    CIdeal_AI_World& w = me->mWorld;
    CIdeal_Objective_Object* d = w.mfCreateObjective("DOM_OB_POINTS_DEFENDER", 1, 0, Main(me));
    ASSERT_TRUE(d && d->Rules[0]);
    mPoints[0]->origin[0] = 0;
    mPoints[1]->origin[0] = 3000;
    // Two own points 3000 apart. The rule measures from the current one alone, so a change of
    // variable 0 changes the weight of an enemy that hasn't moved.
    d->mfSetVarEntity(1, mPoints[0]);
    d->mfSetVarEntity(2, mPoints[1]);
    CIdeal_Circumstance_Object* seen = Main(me)->mfGetCircumstance("C_EnemyState", enemy);
    ASSERT_NE(seen, nullptr);
    CSObject* health = mfSpawn();
    health->ObjectType = 55;
    health->ObjectSubType = 2;
    // One weapon bit, so that being unarmed plays no part.
    me->ps->stats[7] = 0x2;
    struct SRow
    {
        const char* name;
        int         current;   // variable 0
        float       seenX;     // where the enemy was last seen
        float       botX;
        int         T, S;
        float       itemX;
        // Worked out: 500 from the point gives 175, subtype 3 adds 100, and subtype 4 adds 400
        // with the bot 1400 away. At 1500 subtype 2 gets 300 - 400 = -100. An item 900 away costs
        // 14 x 500 = 7000. From the other point the enemy is 2500 away and weighs nothing.
        float       plus;
    } rows[] = {
        { "an enemy 500 from the current point", 1, 500, 0, 1, 1, 0, 0.35f * 500 },
        { "the same enemy seen from the other point", 2, 500, 0, 1, 1, 0, 0 },
        { "subtype 3 beside it", 1, 500, 0, 1, 3, 0, 0.35f * 500 + 0.2f * 500 },
        { "subtype 2 far out: 300 less what passes 300", 1, 1500, 0, 1, 2, 0, 300 - (1500 - 700) / 2 },
        { "subtype 4 with the bot far from the point", 1, 500, 1400, 1, 4, 0, 0.35f * 500 + 400 },
        { "an item at the point", 1, 0, 0, 6, 0, 100, 200 },
        { "an item 900 away", 1, 0, 0, 6, 0, 900, -14 * (900 - 400) },
    };
    for (const SRow& r : rows) {
        d->mfSetVarInt(0, r.current);
        seen->mPoints[0][0] = r.seenX;
        me->origin[0] = r.botX;
        health->origin[0] = r.itemX;
        EXPECT_FLOAT_EQ(Weigh(me, d, r.T, r.S, r.T == 6 ? health : enemy), r.plus) << r.name;
    }
    // Items weigh less while the defender leads.
    d->mfSetVarInt(0, 1);
    health->origin[0] = 100;
    w.mfSetMainObjective(d);
    EXPECT_FLOAT_EQ(Weigh(me, d, 6, 0, health), 200 - 2500);
}

// ---------------------------------------------------------------- the hidden scene mode

TEST(SceneMode, TheSwitchAndTheRoles)
{
    // The switch wants both conditions: the game type as a whole word in either case, and the
    // variable's number less than 0.0001 from the expected one. An empty variable leaves it off.
    struct SSwitch
    {
        const char* gameType;
        const char* developer;
        bool        on;
    } switches[] = {
        { "qzx", "5.860318274950362", true },
        { "QZX", "5.860318274950362", true },
        { "qzx", "5.8604182", true },           // 0.0000999 above
        { "qzx", "5.86021828", true },          // 0.0000999 below
        { "qzx", "5.860218274950362", false },  // 0.0001 below
        { "qzx", "5.8604182749504", false },    // 0.0001 above
        { "qzx", "0", false },
        { "qzx", "", false },
        { "DM", "5.860318274950362", false },
        { "qzxx", "5.860318274950362", false },
    };
    for (const SSwitch& s : switches)
        EXPECT_EQ(SceneSwitchOn(s.gameType, s.developer), s.on) << s.gameType << " " << s.developer;
    struct SRole
    {
        // Directory and extension are taken off, with either kind of slash, and the rest has to
        // match in full whatever its case. "catty" therefore fails, and so does a directory called
        // "cat".
        const char* model;
        bool        woman;
    } roles[] = {
        { "players/cat.nmd", true },   { "Cat.nmd", true },       { "players\\CAT.NMD", true },
        { "players/robo.nmd", true },  { "robo", true },          { "players/soldier.nmd", false },
        { "players/catty.nmd", false }, { "cat/soldier.nmd", false }, { "", false },
    };
    for (const SRole& r : roles)
        EXPECT_EQ(SceneIsWoman(r.model), r.woman) << r.model;
    EXPECT_EQ(SceneModelKey("players/lr300.nmd"), "LR300");
}

namespace
{
const char* kSwitchValue = "5.860318274950362";

// The shared fixture in the scene mode. It needs a second condition besides the game type, so
// SetUp sets the Developer variable and TearDown takes it back.
class SceneModeTest : public TeamBrainTest
{
protected:
    SceneModeTest()
    {
        mAI = "scene";
        mGameType = "qzx";
        mPrefix = "EE";
    }
    void SetUp() override
    {
        TeamBrainTest::SetUp();
        // The engine's application registers it; a bare server does not.
        static CVariable developer = { "Developer", "0", 0 };
        if (!FindVariable("Developer"))
            developer.mfRegister();
        SetVariable("Developer", kSwitchValue);
    }
    void TearDown() override
    {
        SetVariable("Developer", "0");
        TeamBrainTest::TearDown();
    }
    CS_VP_Ideal_Bot_Object* Actor(const char* model, float x = 0)
    {
        // The bot has no team. Join has read the AI file already but no frame has run, so the
        // model is in place before the bot looks for its role.
        CS_VP_Ideal_Bot_Object* b = Join(0, x);
        snprintf(b->ps->mModelName, sizeof b->ps->mModelName, "%s", model);
        return b;
    }
    // One AI frame of every bot; true when the test holds afterwards.
    template <class F> bool RunUntil(float seconds, F done)
    {
        for (float t = 0; t < seconds; t += 0.1f) {
            // One frame at a time, so when this returns true the clock stands at the very frame in
            // which the condition was met, to within 0.1 s.
            Run(0.1f);
            if (done())
                return true;
        }
        return false;
    }
};
}   // namespace

TEST_F(SceneModeTest, TheModeTakesTheFightingAwayAndGivesBackItWhenSwitchedOff)
{
    CS_VP_Ideal_Bot_Object* cat = Actor("players/cat.nmd");
    ASSERT_NE(Objective(cat, "OB_Fighting_Control"), nullptr) << "the file starts with the fighting control";
    Run(0.5f);
    EXPECT_EQ(Objective(cat, "OB_Fighting_Control"), nullptr);
    ASSERT_NE(Objective(cat, "EE_OB_WOMAN_Control"), nullptr);
    EXPECT_EQ(Main(cat)->mfGetVarInt(0), 1) << "the WOMAN role";
    // Nine low bits, one for each weapon.
    EXPECT_EQ(cat->ps->stats[7], 0x1FF) << "the nine weapons, no item rows beyond them";
    for (short a : cat->ps->ammo)
        EXPECT_EQ(a, 200);
    SetVariable("Developer", "0");
    // Back within one think delay of the main objective (0.2 s).
    int frames = 0;
    // The lambda also counts the frames it took. ++frames is never 0 here, so it doesn't affect
    // the condition.
    EXPECT_TRUE(RunUntil(1, [&] { return ++frames && Objective(cat, "OB_Fighting_Control"); }));
    EXPECT_LE(frames, 3);
    EXPECT_EQ(Objective(cat, "EE_OB_WOMAN_Control"), nullptr);
    EXPECT_EQ(Objective(cat, "EE_OB_WOMAN_Process"), nullptr);
}

TEST_F(SceneModeTest, ALoneWomanEndsHerCallAfterTwoThinksAndCallsAgainTwentySecondsLater)
{
    CS_VP_Ideal_Bot_Object* cat = Actor("Cat.nmd");
    ASSERT_TRUE(RunUntil(10, [&] { return Objective(cat, "EE_OB_WOMAN_Process") != nullptr; }));
    // The objective is there after this frame and was not after the one before, so this is the
    // time of its creation.
    const float created = gPrGlobals.time;
    ASSERT_TRUE(RunUntil(10, [&] { return Objective(cat, "EE_OB_WOMAN_Process") == nullptr; }));
    const float ended = gPrGlobals.time;
    // Its first think calls, its second (1.3 s on) finds nobody.
    EXPECT_GT(ended - created, 1.3f);
    // One delay of 1.3 s between the two thinks, plus a few frames of slack.
    EXPECT_LT(ended - created, 1.7f);
    EXPECT_EQ(cat->ThinModel, 5);
    ASSERT_TRUE(RunUntil(30, [&] { return Objective(cat, "EE_OB_WOMAN_Process") != nullptr; }));
    EXPECT_NEAR(gPrGlobals.time - ended, 20, 0.6f);
    // Variable 0 is the stage of the process. The fresh objective reaches stage 1 with its call.
    ASSERT_TRUE(RunUntil(1, [&] { return Objective(cat, "EE_OB_WOMAN_Process")->mfGetVarInt(0) == 1; }))
        << "a new call";
}

TEST_F(SceneModeTest, TheWomanTakesTheFirstTwoMenWhoAnswerAndEngagesThem)
{
    CS_VP_Ideal_Bot_Object* cat = Actor("players/cat.nmd");
    std::vector<CS_VP_Ideal_Bot_Object*> men = { Actor("players/soldier.nmd", 100), Actor("players/soldier.nmd", 200),
                                                 Actor("players/soldier.nmd", 300) };
    // Remembers that a man was ever engaged, because his objective may be gone again by the time
    // the test looks.
    std::vector<bool> engaged(men.size(), false);
    CIdeal_Objective_Object* process = nullptr;
    ASSERT_TRUE(RunUntil(10, [&] {
        for (size_t i = 0; i < men.size(); i++)
            engaged[i] = engaged[i] || Objective(men[i], "EE_OB_MAN_Process");
        process = Objective(cat, "EE_OB_WOMAN_Process");
        return process && process->mfGetVarInt(0) >= 2;
    }));
    // Time enough for the third man's answer to have an effect, if it had one.
    Run(3);
    for (size_t i = 0; i < men.size(); i++)
        engaged[i] = engaged[i] || Objective(men[i], "EE_OB_MAN_Process");
    // Variables 1 and 2 hold the two men she took, in the order taken.
    CSObject* first = process->mfGetVarEntity(1);
    CSObject* second = process->mfGetVarEntity(2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    int taken = 0;
    for (size_t i = 0; i < men.size(); i++) {
        const bool chosen = men[i] == first || men[i] == second;
        taken += chosen;
        // Checks both directions: a chosen man has been engaged, and one who wasn't chosen has
        // not.
        EXPECT_EQ(engaged[i], chosen) << "man " << i;
        EXPECT_EQ(Main(men[i])->mfGetVarInt(0), 0) << "the MAN role";
    }
    EXPECT_EQ(taken, 2) << "the third answer is not taken";
}

TEST_F(SceneModeTest, TheWomanWaitsTwentySecondsForMenWhoDoNotCome)
{
    CS_VP_Ideal_Bot_Object* cat = Actor("players/cat.nmd");
    Actor("players/soldier.nmd", 1000);
    Actor("players/soldier.nmd", 2000);
    CIdeal_Objective_Object* wait = nullptr;
    ASSERT_TRUE(RunUntil(15, [&] { return (wait = Objective(cat, "EE_OB_WOMAN_Wait")) != nullptr; }));
    const float created = gPrGlobals.time;
    // The end is fixed when the wait is made, as a game time. It is compared again in every later
    // frame.
    const float until = wait->TargetsFild.targ_time;
    EXPECT_NEAR(until, created + 20, 1.5f);
    // Her process thinks every 1.3 s meanwhile; the wait keeps its end.
    ASSERT_TRUE(RunUntil(25, [&] {
        CIdeal_Objective_Object* now = Objective(cat, "EE_OB_WOMAN_Wait");
        // The address tells whether it is still the same wait; a new or missing one ends the loop.
        if (now == wait)
            EXPECT_FLOAT_EQ(wait->TargetsFild.targ_time, until);
        return now != wait;
    }));
    EXPECT_LT(gPrGlobals.time, until + 0.5f);
    CIdeal_Objective_Object* process = Objective(cat, "EE_OB_WOMAN_Process");
    ASSERT_NE(process, nullptr);
    // When the time is up she goes on without the men and does not start again.
    EXPECT_GE(process->mfGetVarInt(0), 4) << "on to the play";
}

TEST_F(SceneModeTest, TheSceneRuleHoldsTheBotUnlessItStandsAtARouteItCannotFollow)
{
    CS_VP_Ideal_Bot_Object* man = Actor("players/soldier.nmd");
    Run(0.5f);
    CIdeal_Objective_Object* control = Objective(man, "EE_OB_MAN_Control");
    ASSERT_TRUE(control && control->Rules[0]);
    // Fights, movement and items lose 40000 while the scene holds the bot; the scene's own kind 3
    // stays untouched. With the brake on, the others are free again, so that the bot can get away
    // from the hole.
    struct SRow
    {
        int   T, S;
        bool  stopped;
        float plus;
    } rows[] = {
        { 1, 1, false, -40000 }, { 2, 0, false, -40000 }, { 6, 0, false, -40000 },
        { 3, 0, false, 0 },      { 1, 1, true, 0 },       { 6, 0, true, 0 },
    };
    // A route not in force holds nobody by itself: only the world's brake
    // at a hole ahead does.
    man->mWorld.Trace.is_valid = -1;
    for (const SRow& r : rows) {
        man->mWorld.bStoppedAtInvalidTrace = r.stopped;
        EXPECT_FLOAT_EQ(Weigh(man, control, r.T, r.S, nullptr), r.plus) << r.T << " " << r.stopped;
    }
    man->mWorld.bStoppedAtInvalidTrace = false;
}

TEST_F(SceneModeTest, TheSceneOscillatorsStayBoundedOverLongScenes)
{
    CS_VP_Ideal_Bot_Object* b = Actor("players/soldier.nmd");
    Run(0.3f);
    CIdeal_AI_World& w = b->mWorld;
    struct SRow
    {
        const char* objective;
        const char* think;
        int         ampLo, ampHi;   // atom 1 after the warm-up
        // In the last row the amplitude is at most 250 + 150 = 400, kept times 10. The wave
        // therefore reaches at most 1.3 x 40 = 52. In the other rows the limit is the upper end of
        // the amplitude.
        int         offset;         // |atom 0| at most
        int         phase;          // |atom 2| at most
    } rows[] = {
        // Each drifts back towards its pivot (amplitude) or 0 (phase) by
        // a few units a think; a wrong sign runs off by thousands.
        { "EE_OB_MAN_SceneA", "EE_MAN_SceneA_Think", 50 - 60, 50 + 60, 50 + 60, 250 },
        { "EE_OB_MAN_SceneB", "EE_MAN_SceneB_Think", 45 - 60, 45 + 60, 45 + 60, 250 },
        { "EE_OB_WOMAN_SceneD", "EE_WOMAN_SceneD_Think", 70 - 60, 70 + 60, 70 + 60, 250 },
        { "EE_OB_WOMAN_SCENEE", "EE_WOMAN_SceneE_Think", 54 - 60, 54 + 60, 54 + 60, 250 },
        // Amplitude kept times 10; the wave reaches 1.3 times it.
        { "EE_OB_WOMAN_SCENEC", "EE_WOMAN_SceneC_Think", 250 - 150, 250 + 150, 52, 250 },
    };
    for (const SRow& r : rows) {
        // Seeded for each row, so a row gives the same run whatever comes before it.
        srand(1234);
        CIdeal_Objective_Object* o = w.mfCreateObjective(r.objective, 2, 0, nullptr);
        ASSERT_NE(o, nullptr) << r.objective;
        AIProcedure think = w.mfFindProcedure(r.think);
        ASSERT_NE(think, nullptr) << r.think;
        CIdeal_Procedure_Object proc;
        int lo = INT32_MAX, hi = INT32_MIN, offset = 0, phase = 0;
        // 10000 thinks of 0.1 s are over 16 minutes of game time, long enough for a slow drift to
        // show.
        for (int i = 0; i < 10000; i++) {
            gPrGlobals.time += 0.1f;
            think(o, nullptr, &proc);
            if (i < 200)
                continue;   // the amplitude starts at 0
            // Keeps the extremes over the whole run, since the last value alone could look
            // harmless.
            lo = std::min(lo, o->mfGetVarInt(1));
            hi = std::max(hi, o->mfGetVarInt(1));
            offset = std::max(offset, std::abs(o->mfGetVarInt(0)));
            phase = std::max(phase, std::abs(o->mfGetVarInt(2)));
        }
        EXPECT_GE(lo, r.ampLo) << r.objective;
        EXPECT_LE(hi, r.ampHi) << r.objective;
        EXPECT_LE(offset, r.offset) << r.objective;
        EXPECT_LE(phase, r.phase) << r.objective;
        // Freed here so that the next row's objective is alone in the world.
        o->mfFree();
    }
}

TEST_F(DominationTeamTest, TheFreeWalkersCaptureWeightsByPlaceOwnersAndReach)
{
    // One own point against three foreign ones; the neutral one 200 away.
    Points({ 1, 2, 2, 0 });
    // The other points lie at least 5000 away, out of all the near bonuses.
    for (size_t i = 0; i < 3; i++)
        mPoints[i]->origin[0] = 5000.0f + 1000 * i;
    mPoints[3]->origin[0] = 200;
    CS_VP_Ideal_Bot_Object* me = Join(1);
    Run(0.5f);
    AIProcedure think = nullptr;
    CIdeal_Objective_Object* walker = RoleWithThink(me, "DOM_OB_FREE_WALKER", think);
    ASSERT_TRUE(walker && think);
    // The points' own reference points, and the bot's neighbourhood of one.
    CReferenceMapPoint here, spots[4];
    OwnReferencePoints(me, here, spots);
    // The neutral point is the one that is weighed. near decides whether the neighbourhood reaches
    // it: with the bot's own point it doesn't, with the neutral point's own it does.
    auto weighOfNeutral = [&](CReferenceMapPoint* near, int level) {
        return ThinkAndWeigh(me, walker, think, here, near, level, mPoints[3]);
    };
    // Not reached by the neighbourhood: more foreign points 1500, neutral
    // 300, twice its distance 400, within 512 1200, within 260 5800.
    EXPECT_FLOAT_EQ(weighOfNeutral(&here, 1), 1500 + 300 + 400 + 1200 + 5800);
    // Reached at level 4: the reach alone counts.
    EXPECT_FLOAT_EQ(weighOfNeutral(&spots[3], 4), 180 * (64 - 4));
    // Without a reference point a point keeps its start: 1000, or nothing
    // for the one whose route failed last.
    me->CurPoint = nullptr;
    for (CSObject* p : mPoints)
        p->CurPoint = nullptr;
    Main(me)->mfSetVarEntity(6, nullptr);
    EXPECT_FLOAT_EQ(weighOfNeutral(nullptr, 0), 1000);
    // Variable 6 names the point whose route failed last. Set to this one, it takes the 1000 away;
    // set to null in the line before, it did not.
    Main(me)->mfSetVarEntity(6, mPoints[3]);
    EXPECT_FLOAT_EQ(weighOfNeutral(nullptr, 0), 0);
}

// The rows fit near / 48, where the part above 1 counts 0.4 and the part of that result above 2
// counts 0.4 again. For 240: 240 / 48 = 5, then 1 + 4 x 0.4 = 2.6, then 2 + 0.6 x 0.4 = 2.24.
TEST(DominationNearFactor, GrowsSlowerPastOneAndTwo)
{
    const struct
    {
        int   near;
        float k;
    } rows[] = { { 0, 0 }, { 24, 0.5f }, { 48, 1 }, { 96, 1.4f }, { 144, 1.8f }, { 240, 2.24f } };
    for (const auto& r : rows)
        EXPECT_NEAR(NearFactor(r.near), r.k, 1e-5f) << r.near;
}

TEST_F(DominationTeamTest, ThePointAttackerWeighsTheGuardsPointsAndItsOwnRing)
{
    // Two foreign points far off; the attacker and two team-mates.
    Points({ 2, 2 });
    mPoints[0]->origin[0] = 5000;
    mPoints[1]->origin[0] = 6000;
    CS_VP_Ideal_Bot_Object* me = Join(1);
    CS_VP_Ideal_Bot_Object* guards[2] = { Join(1, 100), Join(1, 200) };
    Run(0.5f);
    AIProcedure think = nullptr;
    CIdeal_Objective_Object* attacker = RoleWithThink(me, "DOM_OB_ATTACK_ENEMY_POINTS", think);
    ASSERT_TRUE(attacker && think);
    CIdealXData_TeamInfo* record = Record(me);
    ASSERT_NE(record, nullptr);
    CReferenceMapPoint here, spots[2];
    OwnReferencePoints(me, here, spots);
    // The guards (role 1) in the attacker's own record, with their point slots.
    auto guard = [&](CSObject* g, CSObject* first, CSObject* second) {
        // Clears the old entry and writes role 1 without points. The second call of mode 3 then
        // adds the points, which go in entities[2] and entities[3].
        SetRole(record, g, 1);
        record->Params.entities[0] = g;
        record->Params.ints[0] = 1;
        record->Params.ints[1] = record->Params.ints[2] = 0;
        record->Params.entities[1] = nullptr;
        record->Params.entities[2] = first;
        record->Params.entities[3] = second;
        record->mfCallProcedure(3);
    };
    // Point 0 reached at level 4: 180 (64 - 4) before the extras.
    auto weigh = [&] { return ThinkAndWeigh(me, attacker, think, here, &spots[0], 4, mPoints[0]); };
    const float reached = 180 * (64 - 4);
    struct SRow
    {
        const char* name;
        CSObject*   slots[2][2];   // each guard's two points
        bool        inRing;        // the point is one of the attacker's last three
        // A point without a guard gains 250, and each guard who has it in either slot takes 200
        // off instead. A place in the attacker's ring costs another 350, whatever the guards do.
        float       plus;
    } rows[] = {
        { "no guard holds it", { { mPoints[1], nullptr }, { nullptr, nullptr } }, false, reached + 250 },
        { "one guard holds it", { { mPoints[0], nullptr }, { mPoints[1], nullptr } }, false, reached - 200 },
        { "two guards hold it", { { mPoints[0], mPoints[1] }, { nullptr, mPoints[0] } }, false, reached - 400 },
        { "two guards and the ring", { { mPoints[0], nullptr }, { mPoints[0], nullptr } }, true, reached - 400 - 350 },
        { "the ring alone", { { nullptr, nullptr }, { nullptr, nullptr } }, true, reached + 250 - 350 },
    };
    for (const SRow& r : rows) {
        for (int g = 0; g < 2; g++)
            guard(guards[g], r.slots[g][0], r.slots[g][1]);
        // Variables 0 to 2 are the ring of the last three points. They are emptied for each row,
        // as the think before may have written to them. The test then uses the middle place, so a
        // hit there has to count too.
        for (int v = 0; v < 3; v++)
            attacker->mfSetVarEntity(v, nullptr);
        if (r.inRing)
            attacker->mfSetVarEntity(1, mPoints[0]);
        EXPECT_FLOAT_EQ(weigh(), r.plus) << r.name;
    }
}
