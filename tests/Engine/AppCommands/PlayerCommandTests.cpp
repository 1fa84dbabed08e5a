// The rows a signed-on client runs on the server: names, colours, chat,
// the score queries, suicide, pause, teams, weapons, the cheats and kicking.
#include "AppCommandFixture.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/ChatStore.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/PrGlobals.h"
#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

using PlayerRows = AppCommandTest;

// A rename reaches players in two ways: as a printed line with the old and new names, and as a
// broadcast of code 8 with the slot number and the new name. The fixture's mfLine runs a line as
// the given client, and reading prints or broadcasts takes them off their queue, so each check
// sees only what came since the last read.
TEST_F(PlayerRows, NameTellsEveryoneOfTheRenameAndSendsTheScoreName)
{
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    mfLine(0, "name Anna");
    EXPECT_THAT(mfPrints(1), ElementsAre("'Ann' renamed to 'Anna'\n"));
    EXPECT_STREQ(mClients[0].mpPlayer->mName, "Anna");
    auto all = mfBroadcast();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].code, 8);
    EXPECT_EQ(all[0].numbers[0], 0);
    EXPECT_EQ(all[0].texts[0], "Anna");

    // The first name of a connecting client is no rename; the same name is nothing.
    mfConnect(2, "unconnected", false);
    mfLine(2, "name Cid");
    mfLine(1, "name Bob");
    EXPECT_THAT(mfPrints(1), IsEmpty());
    // One broadcast for two lines: a first name is still announced though it prints no rename,
    // while Bob's unchanged name sends nothing.
    EXPECT_EQ(mfBroadcast().size(), 1u);
}

TEST_F(PlayerRows, ColorInATeamGameIsOneOrTwoAndElseWithinAByte)
{
    // In game types 3 and 4 anything but 2 becomes 1, so 7 and 0 both give 1. In type 2 the number
    // is held within 0 to 255: -5 gives 0 and 300 gives 255.
    struct { int gameType; const char* arg; int colour; } cases[] = {
        { 3, "7", 1 }, { 3, "2", 2 }, { 4, "0", 1 }, { 2, "7", 7 }, { 2, "-5", 0 }, { 2, "300", 255 },
    };
    CSObject* p = mfConnect(0, "Ann");
    for (auto& c : cases)
    {
        gnGameType = c.gameType;
        mfLine(0, std::string("color ") + c.arg);
        auto all = mfBroadcast();
        ASSERT_EQ(all.size(), 1u) << c.arg;
        EXPECT_EQ(all[0].code, 15);
        EXPECT_EQ(all[0].numbers, (std::vector<float>{ 0, (float)c.colour, 1 })) << c.arg;
        // The colour is kept twice, as the object's team and in the player state's persistant[2],
        // and the two must agree.
        EXPECT_EQ(p->mTeam, c.colour);
        EXPECT_EQ(mClients[0].mpPlayer->persistant[2], c.colour);
    }
    // A word that is no number is ignored; it is not read as colour 0.
    mfLine(0, "color blue");
    EXPECT_THAT(mfBroadcast(), IsEmpty());
}

// Ann and Bob are signed on and Cid is not, so Cid's empty prints show that chat skips clients
// still connecting.
TEST_F(PlayerRows, SayReachesTheSpawnedAndSayTeamOnlyTheTeamWhileTeamPlayIsOn)
{
    CSObject* ann = mfConnect(0, "Ann");
    CSObject* bob = mfConnect(1, "Bob");
    mfConnect(2, "Cid", false);
    mfLine(0, "say hello there");
    const std::string line = "\x01" "Ann: hello there\n";
    EXPECT_THAT(mfPrints(0), ElementsAre(line));
    EXPECT_THAT(mfPrints(1), ElementsAre(line));
    EXPECT_THAT(mfPrints(2), IsEmpty());
    EXPECT_STREQ(gChatStore.mfRecent(0), line.c_str());

    mfLine(1, "say \"quoted text\"");
    EXPECT_THAT(mfPrints(0), ElementsAre("\x01" "Bob: quoted text\n"));
    // Bob's own copy of his line is thrown away, so later counts of his prints start from nothing.
    mfPrints(1);
    // The console ends a line it runs in a blank: the closing quote still goes.
    mfLine(1, "say \"a; b\" ");
    EXPECT_THAT(mfPrints(0), ElementsAre("\x01" "Bob: a; b\n"));
    mfPrints(1);

    ann->mTeam = 1;
    bob->mTeam = 2;
    mfLine(0, "say_team to the team");   // deathmatch: no team play, everybody
    EXPECT_EQ(mfPrints(1).size(), 1u);
    gnGameType = 3;
    mfLine(0, "say_team to the team");
    // Ann's two prints are the deathmatch line, not read until now, and the team line just sent.
    // Bob's first was read above, so his empty queue shows that the second did not reach team 2.
    EXPECT_EQ(mfPrints(0).size(), 2u);
    EXPECT_THAT(mfPrints(1), IsEmpty());

    // The server's own console speaks under the host name.
    SetVar("hostname", "Hub");
    mfLocal("say maintenance");
    // The console's line has the name in angle brackets and no colon. It reaches Bob although team
    // play is still on, because plain say does not look at teams.
    EXPECT_THAT(mfPrints(1), ElementsAre("\x01<Hub> maintenance\n"));
}

// A joining client sends its colour before "begin": that colour is its
// team too, so its team line reaches its mates and itself, and no one else.
TEST_F(PlayerRows, AColourGivenWhileSigningOnIsTheTeamOfTheTeamLine)
{
    gnGameType = 3;
    CSObject* ann = mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    mfConnect(2, "Cid");
    // Ann is put back by hand to the step after "spawn" and before "begin", so the colour arrives
    // while she is not yet active; the two lines after it finish the sign-on.
    mClients[0].mbActive = 0;
    mClients[0].mnSignonStep = 2;
    mfLine(0, "color 1");
    mClients[0].mbActive = 1;
    mClients[0].mnSignonStep = 3;
    EXPECT_EQ(ann->mTeam, 1);
    mfLine(1, "color 1");
    mfLine(2, "color 2");
    mfBroadcast();
    mfLine(0, "say_team go");
    const std::string line = "\x01" "Ann: go\n";
    EXPECT_THAT(mfPrints(0), ElementsAre(line));
    EXPECT_THAT(mfPrints(1), ElementsAre(line));
    EXPECT_THAT(mfPrints(2), IsEmpty());
}

// The player is found whatever the case of the letters, so "bob" reaches Bob, and the blanks
// between the name and the text are dropped.
TEST_F(PlayerRows, TellGoesToTheNamedPlayerOnlyAndFitsEightyCharacters)
{
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    mfConnect(2, "Cid");
    mfLine(0, "tell bob   meet me");
    EXPECT_THAT(mfPrints(1), ElementsAre("Ann: meet me\n"));
    EXPECT_THAT(mfPrints(2), IsEmpty());
    mfLine(0, "tell Cid " + std::string(200, 'x'));
    auto got = mfPrints(2);
    ASSERT_EQ(got.size(), 1u);
    // Eighty characters include the closing zero, which leaves 79: 5 for "Ann: ", 73 of the 200 x
    // and the newline.
    EXPECT_EQ(got[0].size(), 79u);
    EXPECT_EQ(got[0], "Ann: " + std::string(73, 'x') + "\n");
    // A name nobody has and a line without any text both send nothing.
    mfLine(0, "tell Nobody hi");
    mfLine(0, "tell Bob");
    EXPECT_THAT(mfPrints(1), IsEmpty());
}

TEST_F(PlayerRows, StatusShowsARemoteSenderNoAddressButItsOwn)
{
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    mWaiting[0].frags = 0;
    mfPlayer(1)->ps->frags = 7;
    mfLine(0, "status");
    std::string text;
    for (auto& t : mfPrints(0))
        text += t;
    EXPECT_THAT(text, testing::HasSubstr("version: 2.00\nmap:     box\nplayers: 2 active (3 max)\n\n"));
    char ann[128], bob[128];
    // The row pads or cuts the name to 16 characters, then gives the frags and the time as hours,
    // minutes and seconds. Ann's address follows on its own line, because she is the one asking.
    snprintf(ann, sizeof ann, "%-16.16s  %3i  %2i:%02i:%02i\n   10.0.0.1:27960\n", "Ann", 0, 0, 0, 0);
    snprintf(bob, sizeof bob, "%-16.16s  %3i  %2i:%02i:%02i\n", "Bob", 7, 0, 0, 0);
    EXPECT_THAT(text, testing::HasSubstr(ann));
    EXPECT_THAT(text, testing::HasSubstr(bob));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("10.0.0.2")));
    // The server's own console is shown the addresses held back from other players.
    mfLocal("status");
    EXPECT_TRUE(mSys.mfSaid(5, "   10.0.0.2:27960\n"));
}

TEST_F(PlayerRows, ScorePingAndGetScoreAnswerTheSender)
{
    mfConnect(0, "Ann");
    mfConnect(1, "Bob");
    mfPlayer(1)->ps->frags = 12;
    // Ping is kept in seconds and shown in whole milliseconds, cut and not rounded: 0.0456 is 45.6
    // and prints as 45.
    mClients[1].mPing = 0.0456f;
    mfPlayer(1)->ps->score = 3.5f;

    mfLine(0, "score");
    EXPECT_THAT(mfPrints(0), ElementsAre("Ann  0\nBob  12\n"));
    mfLine(0, "ping");
    EXPECT_THAT(mfPrints(0), ElementsAre("Client ping times:\n", "   0 Ann\n", "  45 Bob\n"));

    mfLine(0, "getscore 1");
    // One query gives two messages: code 9 with the slot and its score, then code 10 with the
    // object's Id, the slot, the frags and the ping in seconds.
    auto got = mfMessages(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 9);
    EXPECT_EQ(got[0].numbers, (std::vector<float>{ 1, 3.5f }));
    EXPECT_EQ(got[1].code, 10);
    EXPECT_EQ(got[1].numbers, (std::vector<float>{ 2, 1, 12, 0.0456f }));
    // Empty slots, bots and what is no slot at all give nothing.
    for (const char* arg : { "2", "3", "-1", "999999", "1x", "" })
    {
        mfLine(0, std::string("getscore ") + arg);
        EXPECT_EQ(mfPending(0), 0) << arg;
    }
}

// A bot's score row is asked for by its number past the client slots: only
// a live bot with that number answers, with its score and frags and no ping.
TEST_F(PlayerRows, GetScoreOfABotAnswersForThatBotOnly)
{
    mfConnect(0, "Ann");
    CSObject* made = gServer.mfSpawnObjectByName("bot");
    ASSERT_NE(made, nullptr);
    auto* bot = static_cast<CS_Bot_Object*>(made);
    // The bot may come without a player state, and the score and frags set next need one.
    if (!bot->ps)
        bot->ps = new PlayerState();
    bot->ps->score = 2.5f;
    bot->ps->frags = 7;
    bot->BotInterfaceNum = 1;
    // The link is taken out before it is put in, so the bot stands in the list once even if
    // spawning it had already linked it.
    bot->botLink.mfUnlink();
    bot->botLink.mfLinkBack(BotList());

    // A bot's row number is SLOTS plus its BotInterfaceNum, here SLOTS + 1. SLOTS alone would mean
    // bot number 0, which no bot here has, so that query stays unanswered.
    const float n = SLOTS + 1;
    mfLine(0, "getscore " + std::to_string(SLOTS + 1));
    auto got = mfMessages(0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 9);
    EXPECT_EQ(got[0].numbers, (std::vector<float>{ n, 2.5f }));
    EXPECT_EQ(got[1].code, 10);
    EXPECT_EQ(got[1].numbers, (std::vector<float>{ (float)bot->s.Id, n, 7, 0 }));
    // Another bot number, and the same bot once freed, answer nothing.
    mfLine(0, "getscore " + std::to_string(SLOTS));
    EXPECT_EQ(mfPending(0), 0);
    // The bot is still linked at this point, so it is the freed mark that keeps it from answering.
    bot->freed = 1;
    mfLine(0, "getscore " + std::to_string(SLOTS + 1));
    EXPECT_EQ(mfPending(0), 0);
    bot->freed = 0;
    // The bot list is shared, so the bot leaves it before the test ends.
    bot->botLink.mfUnlink();
}

// The hook only counts its calls. A player with health 0 is told so and the count stays at 1,
// which shows the check comes before the hook.
TEST_F(PlayerRows, KillRunsTheSuicideHookForTheLivingOnly)
{
    static int calls;
    calls = 0;
    gPrGlobals.Suicide = [](CSObject*) { calls++; };
    CSObject* ann = mfConnect(0, "Ann");
    mfConnect(1, "Bob", false);
    mfLine(0, "kill");
    EXPECT_EQ(calls, 1);
    ann->health = 0;
    mfLine(0, "kill");
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(mfPrints(0), ElementsAre("Can't suicide -- allready dead!\n"));
    mfLine(1, "kill");   // not signed on: no player to act on
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(mfPrints(1), IsEmpty());
}

// The row flips gServer.paused, prints who did it and broadcasts code 18 with the new state. It
// does so only while Pausable is set and the sender is the only client.
TEST_F(PlayerRows, PauseFlipsForALoneClientWhenAllowed)
{
    mfConnect(0, "Ann");
    SetVar("Pausable", "0");
    mfLine(0, "pause");
    EXPECT_THAT(mfPrints(0), ElementsAre("Pause not allowed.\n"));
    EXPECT_EQ(gServer.paused, 0);

    SetVar("Pausable", "1");
    mfLine(0, "pause");
    EXPECT_EQ(gServer.paused, 1);
    EXPECT_THAT(mfPrints(0), ElementsAre("Ann paused the game\n"));
    auto all = mfBroadcast();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].code, 18);
    EXPECT_EQ(all[0].numbers[0], 1);
    mfLine(0, "pause");
    EXPECT_EQ(gServer.paused, 0);
    EXPECT_THAT(mfPrints(0), ElementsAre("Ann unpaused the game\n"));

    mfConnect(1, "Bob");
    // Empties the broadcasts so far, so the check below sees only what the refused pause might
    // send.
    mfBroadcast();
    mfLine(0, "pause");
    EXPECT_EQ(gServer.paused, 0);
    EXPECT_THAT(mfBroadcast(), IsEmpty());
}

TEST_F(PlayerRows, SetTeamTakesZeroToNineAndObserverMarksThePlayer)
{
    CSObject* p = mfConnect(0, "Ann");
    p->mTeam = 1;
    // None of these may change the team: 99, -1 and 10 are out of range, "3x" is not wholly a
    // number, and an empty argument must not count as team 0.
    for (const char* arg : { "99", "-1", "3x", "10", "" })
        mfLine(0, std::string("setteam ") + arg);
    EXPECT_EQ(p->mTeam, 1);
    mfLine(0, "setteam 9");
    EXPECT_EQ(p->mTeam, 9);
    // The score table reads the team from the player state: the same.
    ASSERT_NE(p->ps, nullptr);
    EXPECT_EQ(p->ps->persistant[2], 9);
    mfLine(0, "observer");
    EXPECT_TRUE(p->flags & 0x400000);
}

// The game code's side of the weapon and item rows, recorded.
struct SGameRecord
{
    std::vector<int> changes;
    std::vector<std::pair<std::string, int>> gives;
    int giveAll = 0;
};
// The hooks are plain function pointers and their lambdas capture nothing, so what they see has to
// go into a variable of file scope.
static SGameRecord gRecord;

// Gives the weapon rows a small made-up game of five weapons, 0 to 4, where 1 is not owned and 4
// has no ammunition. It clears the record too, so it has to run before the lines whose effects are
// counted.
static void FakeGame()
{
    gRecord = SGameRecord();
    SGameCommandLink& g = gGameCommandLink;
    g.mpfnWeaponCount = [] { return 5; };
    g.mpfnOwnsWeapon = [](CSObject*, int w) { return w != 1 ? 1 : 0; };   // all but 1
    g.mpfnCurrentWeapon = [](CSObject* p) { return (int)p->s.weapon; };
    g.mpfnAmmoForWeapon = [](CSObject*, int w) { return w == 4 ? 0 : 10; };  // 4 is empty
    // Changing the weapon also stores it in the player, so the next step forward or back starts
    // from the weapon just chosen.
    g.mpfnChangeWeapon = [](CSObject* p, int w) { p->s.weapon = (unsigned char)w; gRecord.changes.push_back(w); return 1; };
    // Just one item name is known; a return of 0 for others is what the give row reports as an
    // unknown item.
    g.mpfnGiveItem = [](CSObject*, const char* item, int amount) {
        if (strcmp(item, "ammo_bullets"))
            return 0;
        gRecord.gives.push_back({ item, amount });
        return 1;
    };
    g.mpfnGiveAll = [](CSObject*) { gRecord.giveAll++; };
}

// The valid numbers run from 0 to the count less one, so 5 is already outside, and 1 is refused
// because the player does not own it.
TEST_F(PlayerRows, WeaponNumbersOutsideTheWeaponRowsChangeNothing)
{
    FakeGame();
    CSObject* p = mfConnect(0, "Ann");
    for (const char* arg : { "-1", "99999", "5", "1", "2x", "" })
        mfLine(0, std::string("weapon ") + arg);
    EXPECT_THAT(gRecord.changes, IsEmpty());
    mfLine(0, "weapon 3");
    p->s.weapon = 3;
    mfLine(0, "weapnext");   // 4 has no ammunition: round to 0
    mfLine(0, "weapprev");   // 4 again skipped: 3
    mfLine(0, "weapprev");   // 1 is not owned: 2
    // Stepping wraps at both ends: forward from 3 passes 4 and lands on 0, back from 0 passes 4
    // and lands on 3, and once more back gives 2.
    EXPECT_EQ(gRecord.changes, (std::vector<int>{ 3, 0, 3, 2 }));
}

// The same rows are sent twice, first with Developer off, where flags, movement and items must
// stay as they were, then with it on. The refusal is said on the server and the client is sent no
// print.
TEST_F(PlayerRows, CheatsNeedTheServersDeveloperSetting)
{
    FakeGame();
    CSObject* p = mfConnect(0, "Ann");
    for (const char* line : { "god", "notarget", "fly", "noclip", "give ammo_bullets 5" })
    {
        mSys.mfClear();
        mfLine(0, line);
        EXPECT_TRUE(mSys.mfSaid(3, "Cheat codes are disabled\n")) << line;
    }
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(p->movetype, 3);
    EXPECT_THAT(gRecord.gives, IsEmpty());
    EXPECT_THAT(mfPrints(0), IsEmpty());

    SetVar("Developer", "1");
    // Each row is a switch, so the order matters: noclip and god come twice and end off, while
    // notarget and fly come once.
    struct { const char* line; const char* said; } rows[] = {
        { "god", "godmode ON\n" }, { "notarget", "notarget ON\n" }, { "fly", "flymode ON\n" },
        { "noclip", "noclip ON\n" }, { "noclip", "noclip OFF\n" }, { "god", "godmode OFF\n" },
    };
    for (auto& r : rows)
    {
        mfLine(0, r.line);
        EXPECT_THAT(mfPrints(0), ElementsAre(r.said)) << r.line;
    }
    // God mode was switched off again, so 0x80 is the notarget bit alone.
    EXPECT_EQ(p->flags, 0x80);
    // Switching noclip off sets movement 3, the value from before any cheat, and not the fly mode
    // that was on when noclip began.
    EXPECT_EQ(p->movetype, 3);
    // This is the lowest int, which has no positive counterpart. The game gets 9999 in its place,
    // while an ordinary 20 goes through unchanged and a missing amount is passed as -1.
    mfLine(0, "give ammo_bullets -2147483648");
    mfLine(0, "give ammo_bullets 20");
    mfLine(0, "give ammo_bullets");
    mfLine(0, "give all");
    mSys.mfClear();
    // The item name ends at the line break, so the server looks for and reports just "rocket".
    mfLine(0, "give rocket\nlauncher");
    EXPECT_TRUE(mSys.mfSaid(5, "Unknown item 'rocket'\n"));
    EXPECT_EQ(gRecord.gives, (std::vector<std::pair<std::string, int>>{
                                 { "ammo_bullets", 9999 }, { "ammo_bullets", 20 }, { "ammo_bullets", -1 } }));
    EXPECT_EQ(gRecord.giveAll, 1);
    p->health = 0;   // give needs the living
    mfLine(0, "give all");
    EXPECT_EQ(gRecord.giveAll, 1);
}

// Everything after the name is the reason, blanks included, and the name matches in any case:
// "kick tom spam and more" drops Tom with "spam and more". A name nobody has leaves both clients
// connected.
TEST_F(PlayerRows, KickFromTheConsoleTellsTheClientAndDropsIt)
{
    gnDedicated = 1;
    mfConnect(0, "Ann");
    mfConnect(1, "Tom");
    mfLocal("kick Nobody spam");
    EXPECT_TRUE(mClients[1].mbInUse);
    // Tom's connection still waits for the acknowledgement of a reliable
    // message: the drop's own disconnect cannot leave, the kick's last
    // packet does, with the reason and the disconnect.
    SSocket* s = mSockets[1].get();
    s->mnReliableLength = 1;
    s->mnLastReliableSequence = 1000;
    // The loop port sends Tom's packets into a buffer in memory, where the test can read their
    // bytes.
    s->mnPort = NET_LOOPSERVERPORT;
    unsigned char loop[NET_MAXMESSAGE];
    SSizeBuf& toClient = gNet.mLoopToClient;
    // The shared loop buffer is pointed at a local array for the one kick and put back right
    // after, since the array is gone once the test returns.
    SSizeBuf saved = toClient;
    toClient = {};
    toClient.mpData = loop;
    toClient.mnMaxSize = sizeof loop;
    mfLocal("kick tom spam and more");
    // The message starts after the packet's first 10 bytes. A shorter packet gives an empty
    // string, so the length cannot go below zero and the comparison simply fails.
    std::string sent(toClient.mnCurSize > 10 ? (const char*)loop + 10 : "", toClient.mnCurSize > 10 ? toClient.mnCurSize - 10 : 0);
    toClient = saved;
    EXPECT_FALSE(mClients[1].mbInUse);
    EXPECT_TRUE(mSys.mfSaid(5, "Client 'Tom' removed (Client kick off)\n"));
    // The lengths are given because the bytes include zeros: a string made from the bare literal
    // would stop at the first one.
    EXPECT_EQ(sent, std::string("\x04\x00\x05", 3) + "Kicked by Console: spam and more\n" + std::string("\0\x02", 2));
    EXPECT_TRUE(mClients[0].mbInUse);
}
