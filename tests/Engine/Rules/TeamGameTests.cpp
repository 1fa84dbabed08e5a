// The team games on the gameplay server: flags of capture the flag and
// assault taken, captured, dropped and returned; domination scoring; the
// choice of team spawn spots.
#include <cstring>
#include <string>
#include <vector>
#include "GameplayFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/FlagGames.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/LocalizedStrings.h"

namespace {

void SetText(const char* key, const char* text)
{
    gLocalizedStrings.mfSet(CName(key, NAME_ADD).mnIndex, key, text, (int)strlen(text));
}

class TeamGames : public GameplayTest
{
protected:
    CSObject* mRed = nullptr;
    CSObject* mBlue = nullptr;

    void SetUp() override
    {
        GameplayTest::SetUp();
        gServer.mfInitRules();   // the score variables
        ClearTeamGameState();
        SetVariable("sv_ScoreBlue", "0");
        SetVariable("sv_ScoreRed", "0");
        // A conversion other than %s in the data stays text.
        SetText("CTF_FlagTaken", "%s took the %s flag %d");
        SetText("CTF_FlagCaptured", "%s captured the %s flag");
        SetText("CTF_FlagReturnedBy", "%s returned the %s flag");
        SetText("CTF_FlagReturned", "The %s flag returned");
        SetText("Assault_FlagTaken", "%s grabbed the %s flag");
        gDamageKind = 0;
    }
    void TearDown() override
    {
        ClearTeamGameState();
        gnGameType = 2;
        GameplayTest::TearDown();
    }
    CSObject* Item(const char* classname, float x)
    {
        CSObject* o = gServer.mfSpawnObjectByName(classname);
        float at[3] = {x, 0, 0};
        o->mfSetOrigin(at);
        o->mfSpawn();
        return o;
    }
    // Two team spots, two flags and Ann (blue, client 0) and Bob (red, client 1).
    void Game(int type)
    {
        gnGameType = type;
        // Players come without a team and join blue: a spot for each.
        Spot("info_player_team1", -500, 0, 0);
        Spot("info_player_team1", -500, 300, 0);
        Spot("info_player_team2", 500, 0, 0);
        mBlue = Item("team_ctf_blueflag", -400);
        mRed = Item("team_ctf_redflag", 400);
    }
    CSObject* TeamPlayer(int c, int team)
    {
        CSObject* p = Player(c);
        SetPlayerTeam(p, team);
        return p;
    }
    static int Score(const char* v) { return (int)GetVariableValue(v); }
    // The parameters of the live temp events of that type.
    std::vector<int> Events(int type)
    {
        std::vector<int> out;
        for (int i = 0; i < gServer.num_objects; i++) {
            CSObject* o = gServer.mpObjects[i];
            if (o && !o->freed && o->freeAfterEvent && o->s.eCLOBType == type) {
                out.push_back(o->s.eventParm);
                EXPECT_TRUE(o->svflags & SVF_BROADCAST);
            }
        }
        return out;
    }
    CSObject* Dropped()
    {
        for (int i = 0; i < gServer.num_objects; i++) {
            CSObject* o = gServer.mpObjects[i];
            if (o && !o->freed && (o->spawnflags & 0x8000))
                return o;
        }
        return nullptr;
    }
    bool Said(int c, const std::string& text) { return Sent(c).find(text) != std::string::npos; }
};

TEST_F(TeamGames, CaptureTheFlagTakeAndCapture)
{
    Game(GT_CTF);
    EXPECT_EQ(gpCTFFlags[0], mBlue);
    EXPECT_EQ(gpCTFFlags[1], mRed);
    CSObject* ann = TeamPlayer(0, 1);
    CSObject* bob = TeamPlayer(1, 2);
    // Own flags, nothing carried: nothing happens.
    mBlue->mfTouch(ann, nullptr, nullptr);
    mRed->mfTouch(bob, nullptr, nullptr);
    EXPECT_EQ(ann->ps->powerups[2] + ann->ps->powerups[3] + bob->ps->powerups[2] + bob->ps->powerups[3], 0);
    EXPECT_EQ(mBlue->solid, 1);
    EXPECT_EQ(Score("sv_ScoreBlue"), 0);

    // Ann takes the red flag: it hides, she carries it, everybody hears of it.
    mRed->mfTouch(ann, nullptr, nullptr);
    EXPECT_EQ(ann->ps->powerups[3], FLAG_CARRIED);
    EXPECT_EQ(mRed->solid, 0);
    EXPECT_TRUE(mRed->svflags & SVF_NOCLIENT);
    EXPECT_TRUE(Said(1, "Ann took the $CTF_Red$ flag %d \n")) << Sent(1);

    // Home with it: the capture.
    ann->ps->frags = 2;
    mBlue->mfTouch(ann, nullptr, nullptr);
    EXPECT_EQ(Score("sv_ScoreBlue"), 1);
    EXPECT_EQ(Score("sv_ScoreRed"), 0);
    EXPECT_EQ(ann->ps->frags, 7);
    EXPECT_EQ(ann->ps->powerups[3], 0);
    EXPECT_EQ(ann->s.powerupBits & 0xc, 0);
    EXPECT_EQ(mRed->solid, 1);
    EXPECT_FALSE(mRed->svflags & SVF_NOCLIENT);
    EXPECT_EQ(Events(85), std::vector<int>{1});
    EXPECT_TRUE(Said(0, "Ann captured the $CTF_Red$ flag \n")) << Sent(0);
    // The blue flag stays where it is.
    EXPECT_EQ(mBlue->solid, 1);
}

TEST_F(TeamGames, DroppedFlagsGoHomeOrChangeHands)
{
    struct SCase
    {
        const char* what;
        bool        hurt;        // the carrier died in a hurt trigger
        int         toucher;     // -1 none, 0 Ann (blue), 1 Bob (red), 2 a breakable, 3 a flag-4 surface
        float       wait;        // seconds stepped after the touch
        bool        home;        // the red flag is back at its base
        bool        annCarries;
    };
    const SCase cases[] = {
        {"returned by a team mate", false, 1, 0, true, false},
        {"taken again by the other team", false, 0, 0, false, true},
        {"a breakable changes nothing", false, 2, 0, false, false},
        {"a flag-4 surface sends it home", false, 3, 0, true, false},
        {"home by itself after 30 s", false, -1, 30.1f, true, false},
        {"after a hurt trigger's death after 1 s", true, -1, 1.1f, true, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Game(GT_CTF);
        CSObject* ann = TeamPlayer(0, 1);
        CSObject* bob = TeamPlayer(1, 2);
        mRed->mfTouch(ann, nullptr, nullptr);
        ASSERT_EQ(ann->ps->powerups[3], FLAG_CARRIED);
        if (c.hurt) {
            ann->health = 0;
            gDamageKind = MOD_HURT;
        }
        DropCarriedFlag(ann);
        CSObject* d = Dropped();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ann->ps->powerups[3], 0);
        EXPECT_EQ(gpCTFFlags[1], d) << "the game holds the dropped copy while it lies";
        EXPECT_NEAR(d->nextthink - gPrGlobals.time, c.hurt ? 1.0f : 30.0f, 1e-3);
        ann->health = 100;
        gDamageKind = 0;

        if (c.toucher == 0 || c.toucher == 1)
            d->mfTouch(c.toucher ? bob : ann, nullptr, nullptr);
        if (c.toucher == 2) {
            CSObject* crate = mfSpawn();
            crate->health = 50;
            d->mfTouch(crate, nullptr, nullptr);
        }
        STexInfo lava = {};
        lava.flags = 4;
        SPlane floor = {};
        floor.normal[2] = 1;
        if (c.toucher == 3)
            d->mfTouch(WorldObject(), &floor, (SSurface*)&lava);
        if (c.wait > 0) {
            Step(c.wait - 0.2f);
            EXPECT_FALSE(d->freed);
            EXPECT_EQ(mRed->solid, 0);
            Step(0.2f);
        }
        EXPECT_EQ(mRed->solid, c.home ? 1 : 0);
        EXPECT_EQ(!(mRed->svflags & SVF_NOCLIENT), c.home);
        EXPECT_EQ(ann->ps->powerups[3] != 0, c.annCarries);
        bool gone = d->freed != 0;
        EXPECT_EQ(gone, c.toucher != 2);
        EXPECT_EQ(Events(84), c.home ? std::vector<int>{2} : std::vector<int>{});
        if (c.toucher == 1) {
            EXPECT_TRUE(Said(0, "Bob returned the $CTF_Red$ flag \n")) << Sent(0);
        }
        if (c.toucher == 0) {
            EXPECT_EQ(gpCTFFlags[1], mRed);   // the home flag, not the copy
        }
        if (c.toucher == 3 || c.wait > 0) {
            EXPECT_TRUE(Said(0, "The $CTF_Red$ flag returned \n")) << Sent(0);
        }
    }
}

TEST_F(TeamGames, AssaultRedDefendsForPointsBlueCapturesForMore)
{
    Game(GT_ASSAULT);
    EXPECT_EQ(gAssault.mpBlueFlag, mBlue);
    EXPECT_EQ(gAssault.mpRedFlag, mRed);
    CSObject* ann = TeamPlayer(0, 1);
    CSObject* bob = TeamPlayer(1, 2);
    // A red player cannot take the blue flag, nor his own.
    mBlue->mfTouch(bob, nullptr, nullptr);
    mRed->mfTouch(bob, nullptr, nullptr);
    EXPECT_EQ(bob->ps->powerups[2] + bob->ps->powerups[3], 0);

    // Ten points a minute while the red flag is home.
    Step(59.8f);
    EXPECT_EQ(Score("sv_ScoreRed"), 0);
    Step(0.4f);
    EXPECT_EQ(Score("sv_ScoreRed"), 10);

    // Taken, it stops scoring.
    mRed->mfTouch(ann, nullptr, nullptr);
    EXPECT_EQ(ann->ps->powerups[3], FLAG_CARRIED);
    EXPECT_TRUE(Said(1, "Ann grabbed the $Assault_Red$ flag \n")) << Sent(1);
    Step(61);
    EXPECT_EQ(Score("sv_ScoreRed"), 10);

    // The capture: 25 for blue, 5 frags, the red flag home and scoring again.
    mBlue->mfTouch(ann, nullptr, nullptr);
    EXPECT_EQ(Score("sv_ScoreBlue"), 25);
    EXPECT_EQ(ann->ps->frags, 5);
    EXPECT_EQ(mRed->solid, 1);
    EXPECT_EQ(Events(85), std::vector<int>{1});
    Step(60.2f);
    EXPECT_EQ(Score("sv_ScoreRed"), 20);

    // A dropped red flag is recorded, and forgotten when it goes home.
    mRed->mfTouch(ann, nullptr, nullptr);
    DropCarriedFlag(ann);
    CSObject* d = Dropped();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gAssault.mpDropped, d);
    assault_resetflags();
    EXPECT_EQ(gAssault.mpDropped, d);
    EXPECT_EQ(gAssault.mpRedFlag, nullptr);
    d->mfTouch(bob, nullptr, nullptr);
    EXPECT_EQ(gAssault.mpDropped, nullptr);
    EXPECT_EQ(gAssault.mpRedFlag, mRed);
    EXPECT_TRUE(d->freed);
}

TEST_F(TeamGames, DominationScoresByTheShareOfPointsOwned)
{
    gnGameType = GT_DOMINATION;
    const int teams[3] = {1, 1, 2};
    CSObject* head = nullptr;
    for (int t : teams) {
        CSObject* p = mfSpawn();
        p->mTeam = t;
        p->target_obj = head;
        head = p;
    }
    gDomination.mpPoints = head;
    std::vector<float> at[2];
    int last[2] = {0, 0};
    for (int i = 0; i < 400; i++) {
        gPrGlobals.time += 0.1f;
        domination_scorethink(head);
        EXPECT_NEAR(head->nextthink, gPrGlobals.time + 0.1f, 1e-3);
        const int now[2] = {Score("sv_ScoreBlue"), Score("sv_ScoreRed")};
        for (int t = 0; t < 2; t++)
            if (now[t] != last[t]) {
                EXPECT_EQ(now[t], last[t] + 1);
                at[t].push_back(gPrGlobals.time);
                last[t] = now[t];
            }
    }
    // Blue every 3 s, red every 6 s (to the 0.1 s of the think).
    ASSERT_GE(at[0].size(), 10u);
    ASSERT_GE(at[1].size(), 5u);
    for (int t = 0; t < 2; t++)
        for (size_t k = 1; k < at[t].size(); k++)
            EXPECT_NEAR(at[t][k] - at[t][k - 1], t ? 6.05f : 3.05f, 0.11f) << t << " " << k;

    // Nothing during the intermission; without points the think stops.
    gServer.mIntermissionTime = gServer.mTime;
    head->nextthink = 0;
    gPrGlobals.time += 10;
    domination_scorethink(head);
    EXPECT_EQ(head->nextthink, 0);
    EXPECT_EQ(Score("sv_ScoreBlue"), last[0]);
    gServer.mIntermissionTime = 0;
    teamscore_reset();
    domination_scorethink(head);
    EXPECT_EQ(head->nextthink, 0);
    EXPECT_EQ(Score("sv_DomPoints"), 0);
}

TEST_F(TeamGames, TeamSpotsNeverUsedFirstThenLongestUnusedAndFree)
{
    gnGameType = GT_CTF;
    CSObject* spots[3];
    for (int i = 0; i < 3; i++)
        spots[i] = Spot("info_player_team1", 200.0f * i, 0, 0);
    Spot("info_player_team2", 1000, 0, 0);
    CSObject* ann = mfSpawnPlayer(0);
    SetPlayerTeam(ann, 1);
    for (int i = 0; i < 3; i++) {
        gPrGlobals.time += 1;
        EXPECT_EQ(ctf_selectspawnpoint(ann), spots[i]) << i;
    }
    // All used: the one unused longest, unless somebody stands on it.
    gPrGlobals.time += 1;
    EXPECT_EQ(ctf_selectspawnpoint(ann), spots[0]);
    CSObject* bob = mfSpawnPlayer(1);
    bob->health = 100;
    bob->solid = 2;
    static const float mn[3] = {-16, -16, 0}, mx[3] = {16, 16, 64};
    bob->mfSetMinMax(mn, mx);
    bob->mfSetOrigin(spots[1]->origin);
    bob->mfLink();
    gPrGlobals.time += 1;
    EXPECT_EQ(ctf_selectspawnpoint(ann), spots[2]);
    EXPECT_FLOAT_EQ(spots[2]->touch_debounce_time, gPrGlobals.time);

    // No team: a player joins blue, a bot gets no spot.
    bob->mfUnlink();
    SetPlayerTeam(bob, 0);
    gPrGlobals.time += 1;
    EXPECT_EQ(ctf_selectspawnpoint(bob), spots[1]);
    EXPECT_EQ(PlayerTeam(bob), 1);
    EXPECT_NE(mSys.mText.find("ctf_selectspawnpoint(): unknown team: 0 (Use Blue team)"), std::string::npos);
    CSObject* bot = mfSpawn();
    bot->classname = "bot";
    bot->ObjectType = 41;
    EXPECT_EQ(ctf_selectspawnpoint(bot), nullptr);
}

} // namespace
