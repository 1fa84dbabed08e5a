// Two against two in capture the flag with friendly fire off: a dedicated
// server and four test clients in a corridor too narrow to pass, each team
// in a line facing the other, so that the back player of a team can only hit
// its own front player and the front players only each other.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "NorvaLevel/LevelBuild.h"
#include "NorvaLevel/LevelSource.h"
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

namespace {

// Blue at the west, red at the east; the first spot of a team is its front.
// A machine gun lies on each spot (its bullets count the shots).
const char* kTeamLine = R"(level "Team Line"
mat wall  tex=base/wall
mat floor tex=base/floor
room -320 -40 0 320 40 192 wall floor=floor
point info_player_team1 -64 0 8 angle=0
point info_player_team1 -160 0 8 angle=0
point info_player_team2 64 0 8 angle=180
point info_player_team2 160 0 8 angle=180
point weapon_machinegun -64 0 16
point weapon_machinegun -160 0 16
point weapon_machinegun 64 0 16
point weapon_machinegun 160 0 16
point team_CTF_blueflag -280 0 24
point team_CTF_redflag 280 0 24
point light 0 0 150 light=300
)";

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        if (l.compare(0, 9, "snapshot ") != 0)
            s += l + "\n";
    return s;
}

class TeamDamageRun : public testing::Test
{
protected:
    CServerRun mRun;

    void Start()
    {
        SLevelSource src;
        std::string error;
        ASSERT_TRUE(ParseLevelSource("teamline.lvs", kTeamLine, "", src, error)) << error;
        SLevelLumpMap lumps;
        ASSERT_TRUE(BuildLevel(src, SLevelOptions(), lumps, error)) << error;
        WriteFile(mRun.mfOwnMaps() + "/teamline.nlv", PackLevel(lumps, false));
        ASSERT_TRUE(mRun.mfStartServer({ "+sv_GameType", "CTF", "+sv_RuleProfile", "Custom", "+CaptureLimit", "0",
                                         "+FragLimit", "0", "+TimeLimit", "0", "+lev", "teamline" },
                                       "[Server]\ntimeout=10\nloadtimeout=20\n"));
        ASSERT_TRUE(mRun.mfAwaitLog("Level 'teamline' spawned.\n", 60));
        SetFriendlyFire(0);
    }
    void SetFriendlyFire(int on)
    {
        mRun.mfType("g_friendlyFire " + std::to_string(on));
        mRun.mfType("g_friendlyFire");
        ASSERT_TRUE(mRun.mfAwaitLog("\"g_friendlyFire\" is \"" + std::to_string(on) + "\"", 30));
    }
    // A player of the team who signs on with the team's colour (so that the
    // first spawn is at a spot of the team), takes the machine gun it stands
    // on in hand and holds its trigger from each "fire<n>" file the test
    // writes to the next "stop<n>".
    int Player(const std::string& name, int team)
    {
        std::vector<std::string> script = { "within 120", "when player owned=3", "0 cmd weapon 1" };
        for (const char* n : { "1", "2" })
            script.insert(script.end(), { std::string("when file fire") + n, "0 buttons 1",
                                          std::string("when file stop") + n, "0 buttons 0" });
        int c = mRun.mfStartClient(name, { "-time", "300", "-answer2",
                                           "name " + name + "|color " + std::to_string(team) + "|spawn" },
                                   script);
        std::string line;
        EXPECT_TRUE(mRun.mfAwaitClient(c, "player team=" + std::to_string(team) + " weapon=1", 60, 1, &line))
            << name;
        mBullets[c] = (int)ParseClientLine(line).mfNumber("ammo", 1);
        return c;
    }
    // Ten shots or more of the player's machine gun, the n-th time.
    void Fire(int c, int n)
    {
        mRun.mfTellClient(c, "fire" + std::to_string(n));
        std::string line;
        ASSERT_TRUE(mRun.mfAwaitClient(c, "player ammo.1<=" + std::to_string(mBullets[c] - 10), 60, 1, &line))
            << Joined(mRun.mfClientLines(c));
        mRun.mfTellClient(c, "stop" + std::to_string(n));
        mBullets[c] = (int)ParseClientLine(line).mfNumber("ammo", 1);
    }
    std::map<int, int> mBullets;
    static void ExpectUnhurt(const std::vector<std::string>& lines, const std::string& who)
    {
        std::vector<std::string> players = Starting(lines, "player ");
        ASSERT_FALSE(players.empty()) << who;
        for (const std::string& p : players)
            EXPECT_EQ(ParseClientLine(p).mfNumber("health"), 100) << who << ": " << p << "\n" << Joined(lines);
    }
};

TEST_F(TeamDamageRun, OpponentsHurtEachOtherAndTeamMatesOnlyWithFriendlyFire)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The fronts sign on first: each team's first spot.
    int ann = Player("Ann", 1);
    int cid = Player("Cid", 2);
    int bob = Player("Bob", 1);
    int dan = Player("Dan", 2);
    ASSERT_FALSE(HasFailure());
    // Each at its spot: the fronts nearer the middle.
    const std::pair<int, float> spots[] = { { ann, -64 }, { bob, -160 }, { cid, 64 }, { dan, 160 } };
    for (const auto& [c, x] : spots) {
        std::string line;
        ASSERT_TRUE(mRun.mfAwaitClient(c, "snapshot", 30, 1, &line));
        float at[3];
        ParseClientLine(line).mfVector("origin", at);
        EXPECT_NEAR(at[0], x, 8) << line;
        EXPECT_NEAR(at[1], 0, 8) << line;
    }
    ASSERT_FALSE(HasFailure());

    // The backs fire into their fronts' backs. The shots' frames are behind
    // once each shooter has seen its own bullets go; twenty snapshots more
    // and the fronts have seen what those frames did to them.
    for (int c : { bob, dan })
        ASSERT_NO_FATAL_FAILURE(Fire(c, 1));
    for (int c : { ann, cid })
        ASSERT_TRUE(mRun.mfAwaitClient(c, "snapshot", 60, 20));
    ExpectUnhurt(mRun.mfClientLines(ann), "Ann");
    ExpectUnhurt(mRun.mfClientLines(cid), "Cid");

    // The blue front fires at the red front: an opponent is hurt.
    ASSERT_NO_FATAL_FAILURE(Fire(ann, 1));
    EXPECT_TRUE(mRun.mfAwaitClient(cid, "player health<100", 60));

    // With friendly fire on, the same shots from behind hurt the team mate.
    ASSERT_NO_FATAL_FAILURE(SetFriendlyFire(1));
    ASSERT_NO_FATAL_FAILURE(Fire(bob, 2));
    EXPECT_TRUE(mRun.mfAwaitClient(ann, "player health<100", 60));
    // Nobody shot at the backs.
    ExpectUnhurt(mRun.mfClientLines(bob), "Bob");
    ExpectUnhurt(mRun.mfClientLines(dan), "Dan");
}

} // namespace
