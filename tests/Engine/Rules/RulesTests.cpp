// Rule scripts compiled from texts the tests write, the choice of rule set,
// profile and task, the maps loop, and the rules frame on an in-process
// server with fake clients.
#include "ServerFixture.h"
#include <cstring>
#include <memory>
#include <string>
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/MapsLoop.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "System/Win32/SystemDriver.h"

namespace {

// The caller owns the socket. RulesFrame keeps it in mSockets and gives the clients a plain
// pointer, so the socket must outlive that use.
std::unique_ptr<SSocket> NewSocket()
{
    auto s = std::make_unique<SSocket>();
    gNet.mfResetSocket(s.get());
    s->mbDisconnected = 0;
    s->mnKind = 2;
    return s;
}

// Copies the waiting console commands by their stored size, so no terminator is needed. Callers
// clear the buffer first and then compare the whole text, which also catches an extra or repeated
// command.
std::string CmdText()
{
    return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize);
}

} // namespace

// Points the global script and map paths at a temporary folder, builds the rule sets there and
// starts from default rule variables. A derived fixture must run this SetUp before its own and
// this TearDown after its own.
class Rules : public ServerTest
{
protected:
    CTempDir mDir{ "norva-rules-" };
    char     mOldScripts[MAX_SYSPATH] = {}, mOldMaps[MAX_SYSPATH] = {};

    void SetUp() override
    {
        ServerTest::SetUp();
        // The paths are process-wide globals. They are saved before being overwritten so that
        // TearDown can put them back for later tests.
        strcpy(mOldScripts, gszScriptsPath);
        strcpy(mOldMaps, gszMapsPath);
        snprintf(gszScriptsPath, sizeof gszScriptsPath, "%s/scripts", mDir.mfPath().c_str());
        snprintf(gszMapsPath, sizeof gszMapsPath, "%s/maps", mDir.mfPath().c_str());
        // The placeholder files make both folders exist even for a test that writes no scripts.
        // The paths are already switched when mfInitRules runs, so anything it looks up through
        // them comes from the temporary folder.
        WriteFile(std::string(gszScriptsPath) + "/.keep", "");
        WriteFile(std::string(gszMapsPath) + "/.keep", "");
        gServer.mfInitRules();
        // The variables are globals and may still be registered from an earlier test in the same
        // process, so they are not registered twice.
        for (CVariable* v : { &cv_FragLimit, &cv_CaptureLimit, &cv_TimeLimit, &cv_PointsOfVictory })
            if (!v->mfIsRegistered())
                v->mfRegister();
        // Variable values also carry over between tests, so these return to their defaults; a name
        // that is not registered is skipped. The team scores are not in the list, and tests that
        // use them as input set them first.
        for (const char* v : { "sv_GameType", "sv_RuleProfile", "sv_RuleTask", "sv_RuleTaskNum", "sv_RuleModGame",
                               "FragLimit", "TimeLimit", "CaptureLimit", "PointsOfVictory" })
            if (CVariable* var = FindVariable(v))
                var->mfSet(var->mpDefault);
    }
    void TearDown() override
    {
        // The rule sets go while the temporary paths are still in force and before the base
        // fixture takes the server down.
        gServer.mfFreeRules();
        gServer.mfResetRulesFrame();
        strcpy(gszScriptsPath, mOldScripts);
        strcpy(gszMapsPath, mOldMaps);
        ServerTest::TearDown();
    }
    // A rule set of the type compiled from a text.
    std::unique_ptr<CServerRules> Compile(const std::string& text, int* result = nullptr)
    {
        // The rule set is returned even when compiling fails, so a test can look at what is left
        // in it. The script name set next is the one that appears in the messages.
        auto r = std::make_unique<CServerRules>(GT_DEATHMATCH);
        strcpy(r->mScript, "test.scr");
        // mfCompile takes writable text, hence the copy. The copy is gone when this function
        // returns, while the names and values are read later, so nothing the rule set keeps may
        // point into it.
        std::string copy = text;
        int n = r->mfCompile(copy.data());
        // Only 0 empties the profile list. A script without its end gives -2 and keeps what was
        // read: "Custom" and "A" in the last case of the table below.
        if (n == 0)
            r->mfFreeProfiles();
        if (result)
            *result = n;
        return r;
    }
};

// ---------------------------------------------------------------- compiling

TEST_F(Rules, ScriptsCompileIntoProfilesTasksAndMessages)
{
    // The second file really exists, one folder above the scripts, where "../secret.txt" would
    // lead. The refusal expected for it therefore can't come from a missing file.
    WriteFile(std::string(gszScriptsPath) + "/brief.txt", "Take the hill.");
    WriteFile(mDir.mfPath() + "/secret.txt", "outside");
    struct SCase
    {
        const char* what;
        const char* text;
        int         result;
        std::vector<std::string> profiles;
        int         tasks;
        const char* said;    // a level-3 message, or null
    };
    // "Custom" stands first in each list that is not empty, though no script defines it. A task
    // looks up its profile as it is read, so 'Late', defined after the task, is not found. Such a
    // task still counts and the script still compiles: a wrong detail gives a message, while a
    // wrong version or a missing name gives result 0.
    const SCase cases[] = {
        { "two profiles and a task",
          ".StartScript Version = 1.0 .Profile 'Arcade' { ModGame = Arcade Vars { FragLimit 20 } }\n"
          ".Profile 'Hard' { ModGame = Tactical }\n.Task 'T1' { TaskType = CTF Map = box Profile = Hard }\n"
          ".EndScript",
          1, { "Custom", "Arcade", "Hard" }, 1, nullptr },
        { "version 1.1", ".StartScript Version = 1.1 .Profile 'A' { } .EndScript", 0, {}, 0,
          "Rule Script 'test.scr' version (1.100000) must be 1.000000\n" },
        { "tokens and a profile before the start", ".Profile 'Early' { }\njunk\n.StartScript .EndScript", 1,
          { "Custom" }, 0, nullptr },
        { "profile without a name", ".StartScript .Profile { } .EndScript", 0, {}, 0,
          "Missing Profile name in rule script 'test.scr'\n" },
        { "task without a name", ".StartScript .Task { } .EndScript", 0, {}, 0,
          "Missing Task name in rule script 'test.scr'\n" },
        { "unknown task type", ".StartScript .Task 'T' { TaskType = Racing } .EndScript", 1, { "Custom" }, 1,
          "Unknown TaskType 'Racing' for RuleTask 'T'" },
        { "a later profile", ".StartScript .Task 'T' { Profile = Late } .Profile 'Late' { } .EndScript", 1,
          { "Custom", "Late" }, 1, "Can't find profile 'Late' for RuleTask 'T'\n" },
        { "missing description", ".StartScript .Task 'T' { Description = none.txt } .EndScript", 1, { "Custom" }, 1,
          "Can't open Task's 'T' description 'none.txt'\n" },
        { "description outside the folder", ".StartScript .Task 'T' { Description = ../secret.txt } .EndScript", 1,
          { "Custom" }, 1, "Can't open Task's 'T' description '../secret.txt'\n" },
        { "no end", ".StartScript .Profile 'A' { }", -2, { "Custom", "A" }, 0, nullptr },
    };
    for (const SCase& c : cases)
    {
        // Cleared for each case, so that a message from the case before can't satisfy the check
        // below.
        mSys.mPrinted.clear();
        // No case expects 99, so a result that was not filled in shows up as a failure.
        int result = 99;
        auto r = Compile(c.text, &result);
        EXPECT_EQ(result, c.result) << c.what;
        std::vector<std::string> names;
        for (CRuleProfile* p : r->mProfiles)
            names.push_back(p->mName);
        EXPECT_EQ(names, c.profiles) << c.what;
        EXPECT_EQ((int)r->mTasks.size(), c.tasks) << c.what;
        if (c.said) {
            EXPECT_TRUE(mSys.mfSaid(3, c.said)) << c.what << "\n" << mSys.mfLevelled();
        }
    }

    // The present description is read whole; the task's details.
    auto r = Compile(".StartScript .Profile 'P' { ModGame = Tactical Vars { TimeLimit 5 FragLimit } }\n"
                     ".Task 'Hill' { Description = brief.txt TaskType = TeamPlay Map = box DescMap = \"The Box\"\n"
                     "  Profile = P BotEasy = Grunt BotHard = Ace } .EndScript");
    ASSERT_EQ(r->mTasks.size(), 1u);
    const CRuleTask* t = r->mTasks[0];
    ASSERT_NE(t->mpDescription, nullptr);
    EXPECT_STREQ(t->mpDescription, "Take the hill.");
    EXPECT_EQ(t->mnType, TASK_TEAM);
    EXPECT_STREQ(t->mMap, "box");
    EXPECT_STREQ(t->mMapName, "The Box");
    ASSERT_EQ(t->mProfiles.size(), 1u);
    EXPECT_STREQ(t->mProfiles[0]->mName, "P");
    // The bot lists are indexed by difficulty: the BotEasy name lands in list 0 and the BotHard
    // name in list 2.
    EXPECT_EQ(t->mBots[0].size(), 1u);
    EXPECT_EQ(t->mBots[2].size(), 1u);
    // A Vars name running to the end of the text ends the pack.
    const CRuleProfile* p = r->mfFindProfile("p");
    // The script spells the profile 'P' and the lookup asked for "p", so case does not matter.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mbTactical, 1);
    // TimeLimit has its value 5 and is kept; FragLimit has no value after it and adds no pair.
    ASSERT_EQ(p->mVars.mPairs.size(), 1u);
    EXPECT_STREQ(p->mVars.mPairs[0].mpName, "TimeLimit");
    EXPECT_STREQ(p->mVars.mPairs[0].mpValue, "5");
}

// ---------------------------------------------------------------- selection

TEST_F(Rules, TheGameTypeTextChoosesTheRuleSet)
{
    struct SCase
    {
        const char* text;
        int         type;
        const char* shown;
    };
    // Case is ignored, and "TEAMx" shows that extra letters after a type can be accepted. That
    // does not hold for CTF: "ctf2" matches nothing and falls back to single player.
    const SCase cases[] = {
        { "dm", GT_DEATHMATCH, "DM" },           { "Deathmatch", GT_DEATHMATCH, "DM" },
        { "TEAMx", GT_TEAM, "Team DM" },         { "ctf", GT_CTF, "CTF" },
        { "ctf2", GT_SINGLE, "Single Player" },  { "Domination", GT_DOMINATION, "Domination" },
        { "Assault", GT_ASSAULT, "Assault" },
    };
    for (const SCase& c : cases)
    {
        mSys.mPrinted.clear();
        // A score other than 0 is set beforehand, so the check at the end of the loop proves that
        // choosing the rule set clears it.
        SetVariable("sv_ScoreBlue", "7");
        SetVariable("sv_GameType", c.text);
        gServer.mfSetGameType();
        EXPECT_EQ(gServer.mfGetGameType(), c.type) << c.text;
        EXPECT_TRUE(mSys.mfSaid(5, ("Set \\b255/140/140|" + std::string(c.shown) + "\\b255/255/255| server rules\n")
                                       .c_str()))
            << c.text << mSys.mfLevelled();
        EXPECT_EQ(GetVariableValue("sv_ScoreBlue"), 0) << c.text;
    }
}

TEST_F(Rules, TasksByNumberAndByNameAndProfilesThatDoNotExist)
{
    // The array is indexed by game type less one.
    CServerRules* dm = gServer.mpRuleSets[GT_DEATHMATCH - 1];
    std::string text = ".StartScript .Profile 'Arcade' { ModGame = Arcade Vars { FragLimit 20 } }\n"
                       ".Profile 'Tactical' { ModGame = Tactical Vars { FragLimit 10 } }\n"
                       ".Task 'Hold' { TaskType = Domination } .EndScript";
    ASSERT_NE(dm->mfCompile(text.data()), 0);

    // By number: the task's type replaces the rule set's.
    SetVariable("sv_GameType", "DM");
    // Number 0 is the first task, 'Hold'. Its TaskType, Domination, wins over the DM asked for by
    // sv_GameType.
    SetVariable("sv_RuleTaskNum", "0");
    gServer.mfSetGameType();
    EXPECT_EQ(gServer.mfGetGameType(), GT_DOMINATION);
    EXPECT_TRUE(mSys.mfSaid(5, "Current Task: Hold\n"));
    // Choosing the task by number wrote its type into the deathmatch set itself. Without this line
    // the set would still call itself Domination in the steps below.
    dm->mnType = GT_DEATHMATCH;

    // By name: no change, no print.
    mSys.mPrinted.clear();
    // The name is found in spite of its lower case. The number is still 0 here, so the result also
    // shows that a name goes before a number: had the number been used, the type would have
    // changed again.
    SetVariable("sv_RuleTask", "hold");
    gServer.mfSetGameType();
    EXPECT_EQ(gServer.mfGetGameType(), GT_DEATHMATCH);
    ASSERT_NE(dm->mpTask, nullptr);
    EXPECT_FALSE(mSys.mfSaid(5, "Current Task: Hold\n"));
    SetVariable("sv_RuleTask", "None");

    // A profile by name sets the mode and applies the mode pack, then its own.
    SetVariable("sv_RuleTaskNum", "9");
    // The script has one task, number 0, so 9 matches none and the profile steps run without a
    // task.
    gServer.mfSetGameType();
    SetVariable("sv_RuleProfile", "tactical");
    gServer.mfSetGameMode();
    EXPECT_STREQ(GetVariableString("sv_RuleModGame"), "Tactical");
    EXPECT_EQ(GetVariableValue("FragLimit"), 10);
    // A profile the set does not have: its first one ("Custom").
    SetVariable("sv_RuleProfile", "Nowhere");
    gServer.mfSetGameMode();
    EXPECT_STREQ(dm->mpProfile->mName, "Custom");
}

// ---------------------------------------------------------------- maps loop

TEST_F(Rules, TheMapsLoopWalksItsEntriesAndPreparesEach)
{
    WriteFile(std::string(gszMapsPath) + "/loop.txt",
              "Map { Map = box Vars { bot_damage_factor 3 FragLimit 7 } Bot = Grunt Bot = \"x; quit\" }\n"
              "Map { Map = arena_ctf GameType = CTF Profile = Tactical }\n"
              "Map { GameType = DM }\n"        // no map: discarded
              "Map { Map = gym GameType = Team }\n");
    // The file on disk is loop.txt but is asked for as loop.lvs: the extension given is replaced
    // by .txt. Of the four entries the one without a map is dropped and the others keep their
    // order, which gives 3.
    ASSERT_EQ(gServer.mfCompileMapsLoop("loop.lvs"), 3);
    EXPECT_TRUE(mSys.mfSaid(3, "Missing Map parameter for MapsLoop 'loop.lvs'\n")) << mSys.mfLevelled();
    const char* expected[4] = { "box", "arena_ctf", "gym", "box" };
    // The loop below steps the index before it asks for an entry, so it has to start one before
    // the first.
    gServer.mnMapsLoopIndex = -1;
    for (int i = 0; i < 4; i++)
    {
        // Emptied at each step, so that the text checked below holds the commands of this entry
        // alone.
        MSG_Clear(&gCmd.mText);
        gServer.mnMapsLoopIndex++;      // as "nextmap" does
        // Stepping and wrapping are the caller's work; mfNextMapsLoopEntry prepares the entry the
        // index stands on. The index runs 0, 1, 2, then 3 equals the size and becomes 0, so the
        // fourth map is "box" again.
        if (gServer.mnMapsLoopIndex >= (int)gServer.mMapsLoop.size())
            gServer.mnMapsLoopIndex = 0;
        const char* map = gServer.mfNextMapsLoopEntry();
        ASSERT_NE(map, nullptr);
        EXPECT_STREQ(map, expected[i]) << i;
        if (i == 0)
        {
            // The entry's Vars, then bot_damage_factor back to 1.0; deathmatch and "Arcade" by default.
            EXPECT_EQ(GetVariableValue("FragLimit"), 7);
            EXPECT_EQ(GetVariableValue("bot_damage_factor"), 1.0f);
            EXPECT_EQ(gServer.mfGetGameType(), GT_DEATHMATCH);
            EXPECT_STREQ(GetVariableString("sv_RuleProfile"), "Arcade");
            // One bot command a safe name; the name with a ';' is refused.
            EXPECT_EQ(CmdText(), "bot Grunt\n");
        }
        if (i == 1)
        {
            EXPECT_EQ(gServer.mfGetGameType(), GT_CTF);
            // This entry sets no FragLimit, so the 7 from the first entry must not carry over.
            EXPECT_EQ(GetVariableValue("FragLimit"), 0);
        }
    }
    // A loop that is nowhere.
    EXPECT_EQ(gServer.mfCompileMapsLoop("none"), 0);
    // The message names the scripts folder, although the loop compiled above was found in the maps
    // folder.
    EXPECT_TRUE(mSys.mfSaid(3, ("Can't open MapsLoop script file '" + std::string(gszScriptsPath) + "/none.txt'\n")
                                   .c_str()))
        << mSys.mfLevelled();
    // A failed compile leaves no loop behind: the three earlier entries are gone too, and there is
    // no next map.
    EXPECT_EQ(gServer.mfNextMapsLoopEntry(), nullptr);
}

// ---------------------------------------------------------------- rules frame

class RulesFrame : public Rules
{
protected:
    // These own what the client slots merely point to. The same goes for mPs, so TearDown has to
    // clear the slots before the members are destroyed.
    std::unique_ptr<SSocket> mSockets[2];
    PlayerState              mPs[2] = {};

    void SetUp() override
    {
        Rules::SetUp();
        for (int i = 0; i < 2; i++)
        {
            mSockets[i] = NewSocket();
            // A slot needs both flags, a socket for its messages and a player state for its frags
            // to take part in the rules frame. The names Player1 and Player2 turn up in the end
            // texts.
            mClients[i].mbInUse = mClients[i].mbActive = 1;
            mClients[i].mpSocket = mSockets[i].get();
            mClients[i].mpPlayer = &mPs[i];
            snprintf(mPs[i].mName, sizeof mPs[i].mName, "Player%d", i + 1);
        }
        gServer.mfResetRulesFrame();
        mfSpawn("info_player_intermission");   // where the intermission looks from
        // The level starts at 10 and the clock stands at 10, so times in these tests are 10 plus
        // the seconds played: 12.9 is 2.9 s into the game.
        gPrGlobals.startTime = 10;
        gServer.mTime = 10;
        // The localised pattern of the frag-limit text, with a place for the name.
        const char* hit = "%s hit the limit (%d%%)";
        // The pattern has more places than the name fills, so that a test can see what happens to
        // the rest.
        gLocalizedStrings.mfSet(CName("FragHit", NAME_ADD).mnIndex, "FragHit", hit, (int)strlen(hit));
        gnTaskIntroState = 0;
    }
    void TearDown() override
    {
        // Runs before the base TearDown, so that the server is not taken down with slots pointing
        // into this fixture.
        for (auto& c : mClients)
            c = {};
        Rules::TearDown();
    }
    // Setting the variable is not enough; mfSetGameType reads it and picks the rule set. It also
    // sets the scores to 0, so a test must write its scores after this call.
    void Game(const char* type)
    {
        SetVariable("sv_GameType", type);
        gServer.mfSetGameType();
    }
    // Frames of 0.1 s up to time t.
    void RunTo(float t)
    {
        // The clock moves before each frame. Steps of 0.1 add up inexactly, and the small slack
        // prevents one frame too many when the sum ends just under t. If the clock is already at
        // t, no frame runs.
        while (gServer.mTime < t - 0.001f)
        {
            gServer.mTime += 0.1f;
            gServer.mfRulesFrame();
        }
    }
    // Built by length because the message can hold zero bytes; a search still reaches text that
    // lies after them.
    std::string Reliable(int i) const
    {
        return std::string((const char*)mSockets[i]->mReliable.mpData, mSockets[i]->mReliable.mnCurSize);
    }
};

TEST_F(RulesFrame, TheFirstClientAtTheFragLimitWinsAndTheLevelChangesAfterTheIntermission)
{
    Game("DM");
    SetVariable("FragLimit", "3");
    // Both players reach the limit in the same frame, so the order of the clients decides, and
    // Player1 wins.
    mPs[0].frags = mPs[1].frags = 3;
    gServer.mfRulesFrame();
    ASSERT_NE(gServer.mpEndText, nullptr);
    EXPECT_NE(std::string(gServer.mpEndText).find("Player1"), std::string::npos) << gServer.mpEndText;
    EXPECT_EQ(gServer.mnWin, 1);
    EXPECT_EQ(GetVariableValue("sv_DomPoints"), 3);
    // The intermission one second after the end.
    RunTo(10.9f);
    EXPECT_EQ(gServer.mIntermissionTime, 0);
    RunTo(11.1f);
    // The exact frame depends on how the steps add up, so the later times count from the value the
    // server recorded.
    const float start = gServer.mIntermissionTime;
    ASSERT_GT(start, 0);
    // One ready player: not before 7 s of intermission, then 10 s after the first ready frame.
    mPs[0].readyToExit = 1;
    // Emptied so that an earlier command can't be taken for the "nextmap" expected below.
    MSG_Clear(&gCmd.mText);
    RunTo(start + 6.9f);
    EXPECT_EQ(CmdText(), "");
    // The mask goes to the other player as well: bit 0 stands for the first client, the one that
    // is ready.
    EXPECT_EQ(mPs[1].readyBits, 1);
    EXPECT_EQ(mPs[1].stats[9], 1);   // what the clients get of it
    // The ready player counts from about 7 s, and 10 s more make 17. So 16.8 is still quiet and
    // 17.2 has the command.
    RunTo(start + 16.8f);
    EXPECT_EQ(CmdText(), "");
    RunTo(start + 17.2f);
    EXPECT_EQ(CmdText(), "nextmap\n");
    // Leaving clears the intermission time and the ready flags, so that they don't carry into the
    // next level.
    EXPECT_EQ(gServer.mIntermissionTime, 0);
    EXPECT_EQ(mPs[0].readyToExit, 0);
}

TEST_F(RulesFrame, EverybodyReadyLeavesAtOnceAfterSevenSeconds)
{
    Game("DM");
    // The game is ended directly, without a limit, at time 10. The intermission follows about a
    // second later, so at 11.5 its start time is known.
    gServer.mfEndGame(1, "%s", "end");
    RunTo(11.5f);
    const float start = gServer.mIntermissionTime;
    mPs[0].readyToExit = mPs[1].readyToExit = 1;
    MSG_Clear(&gCmd.mText);
    RunTo(start + 6.8f);
    EXPECT_EQ(CmdText(), "") << "everybody is ready, but the intermission lasts 7 s";
    RunTo(start + 7.2f);
    EXPECT_EQ(CmdText(), "nextmap\n");
}

TEST_F(RulesFrame, OneFragLeftIsAnnouncedTwoSecondsLaterOncePerLevel)
{
    Game("DM");
    SetVariable("FragLimit", "10");
    // Nine of ten frags: this frame notices the one that is left, and the bit follows 2 s later,
    // between 11.9 and 12.2.
    mPs[1].frags = 9;
    gServer.mfRulesFrame();
    EXPECT_FALSE(gServer.mnAnnounced & 0x20);
    RunTo(11.9f);
    EXPECT_FALSE(gServer.mnAnnounced & 0x20);
    RunTo(12.2f);
    EXPECT_TRUE(gServer.mnAnnounced & 0x20);
    // The text reaches the first client too, though it is the second who is one frag short.
    EXPECT_NE(Reliable(0).find("$1frag$"), std::string::npos);
    // A new level clears the announcement.
    gServer.mfResetRulesFrame();
    EXPECT_EQ(gServer.mnAnnounced, 0);
}

TEST_F(RulesFrame, TeamLeadsAndTheTie)
{
    Game("Team");
    // Index 2 of this array holds the team: 1 is blue and 2 is red.
    mPs[0].persistant[2] = 1;
    mPs[1].persistant[2] = 2;
    struct SCase
    {
        int blue, red, bits;
    };
    // Bit 0x100 says that blue leads and 0x200 that red does. A change of lead swaps them and a
    // tie clears both, all in the same frame, unlike in CTF, where the change comes 2 s late.
    const SCase steps[] = { { 2, 1, 0x100 }, { 2, 3, 0x200 }, { 3, 3, 0 } };
    for (const SCase& s : steps)
    {
        mPs[0].frags = s.blue;
        mPs[1].frags = s.red;
        gServer.mTime += 0.1f;
        gServer.mfRulesFrame();
        EXPECT_EQ(gServer.mnAnnounced & 0x300, s.bits) << s.blue << ":" << s.red;
        // In this game type the frame works out the team scores from the players' frags, so the
        // variables are a result here and not an input.
        EXPECT_EQ(GetVariableValue("sv_ScoreBlue"), s.blue);
        EXPECT_EQ(GetVariableValue("sv_ScoreRed"), s.red);
    }
    // The team limit: blue reaches it, the first client (blue) wins.
    SetVariable("FragLimit", "4");
    // Red stays at 3, so only blue is at the limit.
    mPs[0].frags = 4;
    gServer.mfRulesFrame();
    ASSERT_NE(gServer.mpEndText, nullptr);
    EXPECT_STREQ(gServer.mpEndText, "$BlueHit$\n");
    EXPECT_EQ(gServer.mnWin, 1);
}

TEST_F(RulesFrame, TheTimeLimitEndsTheGameButNotATaskOfTypeSeven)
{
    Game("DM");
    // The limit is in minutes: 0.05 times 60 is 3 s, which from a start at 10 ends the game at 13.
    SetVariable("TimeLimit", "0.05");      // 3 s
    RunTo(12.9f);
    EXPECT_EQ(gServer.mpEndText, nullptr);
    RunTo(13.1f);
    ASSERT_NE(gServer.mpEndText, nullptr);
    EXPECT_STREQ(gServer.mpEndText, "$TimeLimitHit$\n");
    EXPECT_EQ(gServer.mbTimeLimitHit, 1);

    // Clears the end text of the first half; otherwise the last check would find it still set.
    gServer.mfResetRulesFrame();
    CServerRules* dm = gServer.mpRuleSets[GT_DEATHMATCH - 1];
    std::string text = ".StartScript .Task 'Snipe' { TaskType = FragsFromPlace } .EndScript";
    dm->mfCompile(text.data());
    dm->mfSetTaskByIndex(0);
    SetVariable("FragLimit", "1");
    // Five frags against a limit of 1, and a run to time 20 against a limit of 3 s: both limits
    // are passed, and the game still goes on under this task.
    mPs[0].frags = 5;
    RunTo(20);
    EXPECT_EQ(gServer.mpEndText, nullptr);
}

TEST_F(RulesFrame, FragHitTextsFillOnlyTheirNamePlaces)
{
    // A name with conversions stays text; the pattern's own extra places stay as they are.
    Game("DM");
    SetVariable("FragLimit", "1");
    // The doubled signs are snprintf's escape, so the stored name is %n%s%x.
    snprintf(mPs[0].mName, sizeof mPs[0].mName, "%%n%%s%%x");
    mPs[0].frags = 1;
    gServer.mfRulesFrame();
    ASSERT_NE(gServer.mpEndText, nullptr);
    // The first %s of the pattern takes the name. The rest is copied unchanged, so even the
    // doubled percent sign stays double.
    EXPECT_STREQ(gServer.mpEndText, "%n%s%x hit the limit (%d%%)");
}

// A level's player body (of the bot type, with a player state and no client)
// plays for the frag limit; other bodies and freed ones do not.
TEST_F(RulesFrame, LevelBotBodiesReachTheFragLimit)
{
    struct SCase
    {
        int         type;
        bool        freed, hasClient;
        const char* end;   // null: the game goes on
    };
    // Each later case differs from the first in one property: the type, the freed flag or the
    // client pointer. Each of these alone keeps the body out of the count.
    const SCase cases[] = {
        { 41, false, false, "Body hit the limit (%d%%)" },
        { 40, false, false, nullptr },
        { 41, true, false, nullptr },
        { 41, false, true, nullptr },
    };
    Game("DM");
    SetVariable("FragLimit", "3");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + (c.freed ? " freed" : "") + (c.hasClient ? " client" : ""));
        // Removes the end text of the case before, so that each case starts with a running game.
        gServer.mfResetRulesFrame();
        PlayerState ps = {};
        snprintf(ps.mName, sizeof ps.mName, "Body");
        ps.frags = 3;
        CSObject* o = mfSpawn();
        ASSERT_NE(o, nullptr);
        // The body must lie beyond the client slots, or it could be counted as a client.
        ASSERT_GT(o->s.Id, gServer.mnMaxClients);
        o->ObjectType = c.type;
        o->ps = &ps;
        // The two fake clients have no frags, so nothing but the body can reach the limit of 3.
        o->client = c.hasClient ? &gServer.mpClients[0] : nullptr;
        o->freed = c.freed;
        gServer.mTime += 0.1f;
        gServer.mfRulesFrame();
        if (c.end)
        {
            ASSERT_NE(gServer.mpEndText, nullptr);
            EXPECT_STREQ(gServer.mpEndText, c.end);
        }
        else
        {
            EXPECT_EQ(gServer.mpEndText, nullptr);
        }
        // The player state is local to this pass of the loop, so the object must let go of it
        // here. Marked as freed, the body also stays out of the frames of the next cases.
        o->ps = nullptr;
        o->client = nullptr;
        o->freed = true;
    }
    SetVariable("FragLimit", "0");
}

TEST_F(RulesFrame, ScoredTeamGamesEndAtTheirLimitWithTheFirstClientsTeamDecidingTheWin)
{
    struct SCase
    {
        const char* type;
        const char* limit;
        int         blue, red;
        const char* end;     // null: the game goes on
        int         win;
    };
    // CTF is measured by CaptureLimit, the other two by PointsOfVictory. The first client is blue,
    // so the win flag is 1 when blue reaches 3 and 0 when red does; 2:2 is below the limit and
    // ends nothing.
    const SCase cases[] = {
        { "CTF", "CaptureLimit", 3, 1, "$BlueCaptureHit$\n", 1 },
        { "CTF", "CaptureLimit", 1, 3, "$RedCaptureHit$\n", 0 },
        { "CTF", "CaptureLimit", 2, 2, nullptr, 0 },
        { "Domination", "PointsOfVictory", 0, 3, "$RedCaptureHit$\n", 0 },
        { "Assault", "PointsOfVictory", 3, 0, "$BlueCaptureHit$\n", 1 },
        { "Assault", "PointsOfVictory", 2, 2, nullptr, 0 },
    };
    mPs[0].persistant[2] = 1;
    mPs[1].persistant[2] = 2;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.blue) + ":" + std::to_string(c.red));
        gServer.mfResetRulesFrame();
        // Must come before the scores are written, as choosing the game type sets them to 0.
        Game(c.type);
        SetVariable(c.limit, "3");
        SetVariable("sv_ScoreBlue", std::to_string(c.blue).c_str());
        SetVariable("sv_ScoreRed", std::to_string(c.red).c_str());
        gServer.mTime += 0.1f;
        gServer.mfRulesFrame();
        if (!c.end)
        {
            EXPECT_EQ(gServer.mpEndText, nullptr);
            EXPECT_FALSE(gServer.mbLimitHit);
        }
        else
        {
            ASSERT_NE(gServer.mpEndText, nullptr);
            EXPECT_STREQ(gServer.mpEndText, c.end);
            EXPECT_EQ(gServer.mnWin, c.win);
            EXPECT_TRUE(gServer.mbLimitHit);
        }
        // Switched off again, so that the limit of one game type is not still set when the next
        // case plays another.
        SetVariable(c.limit, "0");
    }
}

TEST_F(RulesFrame, CaptureTheFlagLeadsAreAnnouncedTwoSecondsLate)
{
    Game("CTF");
    // In CTF the scores are read from the variables, so writing them stands for a capture.
    SetVariable("sv_ScoreBlue", "1");
    SetVariable("sv_ScoreRed", "0");
    gServer.mfRulesFrame();
    RunTo(11.9f);
    EXPECT_FALSE(gServer.mnAnnounced & 0x100);
    RunTo(12.3f);
    EXPECT_TRUE(gServer.mnAnnounced & 0x100);
    // A tie after a lead clears it, again 2 s later.
    SetVariable("sv_ScoreRed", "1");
    // The tie is first seen about 12.4, so the lead bit holds until about 14.4: still set at 14.1,
    // gone at 14.6.
    RunTo(14.1f);
    EXPECT_TRUE(gServer.mnAnnounced & 0x100);
    RunTo(14.6f);
    EXPECT_EQ(gServer.mnAnnounced & 0x300, 0);
}
