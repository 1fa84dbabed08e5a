// Whole runs of the dedicated server with team bots: two blue and two red
// bots of the sample "ctf" AI file on the capture-the-flag arena elect one
// commander per team, each commander's first assignment, both flags at
// home, gives one carrier and one base defender, the teams keep one
// commander and their roles through a minute of game, and one team
// captures the other's flag within five minutes; on the assault arena blue's
// commander sends a carrier and an escort, red's keeps both at the flag.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"

namespace
{
namespace fs = std::filesystem;

// Generous time-outs: a test client starved a few seconds on a loaded machine stays in.
const char* kSettings = "[Server]\ntimeout=30\nloadtimeout=60\n";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The texts of the files with that extension whose name begins with one of
// the bot names, per name.
std::vector<std::string> BotFiles(const std::string& folder, const std::vector<std::string>& names, const char* ext)
{
    std::vector<std::string> out(names.size());
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ext)
            continue;
        std::string file = it->path().filename().string();
        for (size_t i = 0; i < names.size(); i++)
            if (file.rfind(names[i], 0) == 0)
                out[i] += ReadText(it->path());
    }
    return out;
}

// Types ai_botsdump and counts, per team of two, the bots whose dump holds
// the commander objective (every dump holds its template once); what the
// server said, with the count of each bot.
std::string CommandersPerTeam(CServerRun& run, const std::vector<std::string>& names, const char* marker,
                              std::vector<int>& perTeam)
{
    run.mfType("ai_botsdump");
    std::string said;
    if (!run.mfAwaitLog("AI dump of ", 30, 1, &said))
        return std::string("no dump");
    // "AI dump of <n> bots in <folder>", the folder from Bin/.
    size_t in = said.find(" in ");
    std::string folder = in == std::string::npos ? "" : said.substr(in + 4);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
        folder.pop_back();
    std::vector<std::string> dumps = BotFiles(run.mfBin() + "/" + folder, names, ".aidump");
    perTeam = { 0, 0 };
    for (size_t i = 0; i < names.size(); i++) {
        int n = 0;
        for (size_t at = 0; (at = dumps[i].find(marker, at)) != std::string::npos; at++)
            n++;
        said += " " + names[i] + ":" + std::to_string(n);
        perTeam[i / 2] += n > 1;
    }
    return said;
}
// Two blue and two red bots.
const std::vector<std::string> kTeams = { "B1", "B2", "R1", "R2" };

// The dedicated server with these arguments on the level, its bots' logs
// and outputs on, and the bots of kTeams with the AI file.
testing::AssertionResult StartTeams(CServerRun& run, const std::vector<std::string>& args, const std::string& level,
                                    const std::string& file)
{
    fs::create_directories(run.mfBin() + "/../Data/Cache");
    if (!run.mfStartServer(args, kSettings))
        return testing::AssertionFailure() << "no server";
    testing::AssertionResult spawned = run.mfAwaitLog("Level '" + level + "' spawned.\n", 120);
    if (!spawned)
        return spawned;
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_write_bot_output 1");
    for (const std::string& n : kTeams)
        run.mfType("bot f=" + file + " t=" + std::string(n[0] == 'B' ? "1" : "2") + " n=" + n);
    return testing::AssertionSuccess();
}

const std::vector<std::string> kBots = { "B1", "B2", "R1", "R2" };

// One ai_botsdump: the dump text of each bot ("AI dump of <n> bots in
// <folder>", the folder from Bin/); empty when no dump came.
std::vector<std::string> DumpBots(CServerRun& run)
{
    run.mfType("ai_botsdump");
    std::string said;
    if (!run.mfAwaitLog("AI dump of ", 30, 1, &said))
        return {};
    size_t in = said.find(" in ");
    std::string folder = in == std::string::npos ? "" : said.substr(in + 4);
    while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
        folder.pop_back();
    return BotFiles(run.mfBin() + "/" + folder, kBots, ".aidump");
}

// Integer variable `index` of the bot's live main objective in its dump,
// -1 when the dump has none.
int MainVariable(const std::string& dump, int index)
{
    size_t at = dump.find("ALIVE OBJECT>>>===---\n  ---  Ideal object - Objective; name = CTF_OB_Main  ---");
    if (at == std::string::npos)
        return -1;
    size_t end = dump.find("---===<<<", at + 10);
    size_t row = dump.find("\n   0|  " + std::to_string(index) + "|", at);
    if (row == std::string::npos || (end != std::string::npos && row > end))
        return -1;
    return atoi(dump.c_str() + row + 10);
}

// The role objective the bot's main objective names in its variable 2
// (the same order as the commander's roles); empty outside them.
std::string RoleOfDump(const std::string& dump)
{
    static const char* roles[5] = { "CTF_OB_Carrier", "CTF_OB_BaseDefender", "CTF_OB_CarrierDefender",
                                    "CTF_OB_Carrier", "CTF_OB_FlagReturn" };
    const int role = MainVariable(dump, 2);
    return role >= 0 && role < 5 ? roles[role] : "";
}

// The bot's health as its dump shows it.
float HealthOfDump(const std::string& dump)
{
    size_t at = dump.find("health level/");
    at = at == std::string::npos ? at : dump.find(": ", at);
    return at == std::string::npos ? 0.0f : (float)atof(dump.c_str() + at + 2);
}

bool HoldsAlive(const std::string& dump, const std::string& objective)
{
    return dump.find("ALIVE OBJECT>>>===---\n  ---  Ideal object - Objective; name = " + objective + "  ---") !=
           std::string::npos;
}

// The dedicated server on the capture-the-flag arena (the arguments given
// first) with the bots' logs and outputs on.
testing::AssertionResult StartCtf(CServerRun& run, std::vector<std::string> args = {})
{
    fs::create_directories(run.mfBin() + "/../Data/Cache");
    for (const char* a : { "+sv_GameType", "CTF", "+lev", "arena_ctf" })
        args.push_back(a);
    if (!run.mfStartServer(args, kSettings))
        return testing::AssertionFailure() << "no server";
    testing::AssertionResult up = run.mfAwaitLog("Level 'arena_ctf' spawned.\n", 120);
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_write_bot_output 1");
    return up;
}

// Waits until the bots' logs reach that game time (a loaded machine runs
// the game slower than the clock); false when they do not in 600 s.
bool AwaitGameTime(CServerRun& run, const std::string& cache, double seconds)
{
    for (int polls = 0; polls < 1200; polls++) {
        if (GameTimeOfBotLogs(cache) >= seconds)
            return true;
        run.mfWaitLog("\x01never", 0.5);
    }
    return false;
}

// B1 and B2 join blue, R1 and R2 red.
void JoinBots(CServerRun& run)
{
    for (const std::string& n : kBots)
        run.mfType("bot f=ctf t=" + std::string(n[0] == 'B' ? "1" : "2") + " n=" + n);
}
}   // namespace

TEST(TeamRun, CaptureTheFlagTeamsEachElectOneCommanderWhoGivesACarrierAndADefender)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    ASSERT_TRUE(StartCtf(run));
    const std::vector<std::string>& names = kBots;
    JoinBots(run);
    // Each team's commander prints its first assignment within a few
    // seconds of game.
    const std::string line = "CTF_COMMAND: 1 1 0 0 0\n";
    auto printed = [&](int team) {
        std::vector<std::string> outs = BotFiles(cache, names, ".out");
        return outs[2 * team].find(line) != std::string::npos || outs[2 * team + 1].find(line) != std::string::npos;
    };
    for (int tries = 0; tries < 240 && !(printed(0) && printed(1)); tries++)
        run.mfWaitLog("\x01never", 0.5);
    EXPECT_TRUE(printed(0)) << "blue";
    EXPECT_TRUE(printed(1)) << "red";
    // At once, at 20 s and at 60 s of game: one commander per team (one
    // retry a second of game later for a hand-over), and every bot holds the
    // objectives its main objective's variables name. A dead bot holds none
    // (its respawn drops the old life's objectives), so it is judged by its
    // commander flag alone.
    auto teams = [&](std::vector<int>& perTeam) {
        std::vector<std::string> dumps = DumpBots(run);
        if (dumps.empty())
            return std::string("no dump");
        std::string said;
        perTeam = { 0, 0 };
        for (size_t i = 0; i < names.size(); i++) {
            const bool commander = MainVariable(dumps[i], 1) == 1;
            const bool alive = HealthOfDump(dumps[i]) > 0;
            const std::string role = RoleOfDump(dumps[i]);
            said += " " + names[i] + (commander ? "*" : "") + (alive ? "" : "(dead)") + "/" + role;
            perTeam[i / 2] += commander;
            if (!alive)
                continue;
            if (HoldsAlive(dumps[i], "CTF_OB_Commander") != commander)
                perTeam[i / 2] += 10, said += "!commander";
            if (role.empty() || !HoldsAlive(dumps[i], role))
                perTeam[i / 2] += 10, said += "!role";
        }
        return said;
    };
    for (double at : { 0.0, 20.0, 60.0 }) {
        EXPECT_TRUE(AwaitGameTime(run, cache, at)) << at;
        std::vector<int> perTeam;
        std::string said = teams(perTeam);
        if (perTeam != std::vector<int>({ 1, 1 })) {
            AwaitGameTime(run, cache, GameTimeOfBotLogs(cache) + 1);
            said += " | then" + teams(perTeam);
        }
        EXPECT_EQ(perTeam, std::vector<int>({ 1, 1 })) << "at " << at << " s of game:" << said;
    }
    run.mfType("quit");
    run.mfWaitServer(30);
}


// Four bots, two a team, play capture the flag until one team scores: the
// test asks for both scores every 2 s of its own until the bots' logs reach
// 300 s of game (a loaded machine runs the game slower than the clock).
TEST(TeamRun, CaptureTheFlagBotsCaptureAFlag)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    ASSERT_TRUE(StartCtf(run));
    JoinBots(run);
    auto score = [&](const char* var) {
        unsigned long value = 0;
        return AskServerVariable(run, var, value) ? (int)value : -1;
    };
    // A game of two against two: the first capture came after 24 to 231 s
    // of game in 22 of 24 games of the capture bench (two had none in 240
    // s), so the game may go on for ten minutes.
    int blue = 0, red = 0, polls = 0;
    double game = 0;
    for (; polls < 700 && game < 600 && blue <= 0 && red <= 0; polls++) {
        run.mfWaitLog("\x01never", 2);
        blue = score("sv_ScoreBlue");
        red = score("sv_ScoreRed");
        ASSERT_TRUE(blue >= 0 && red >= 0) << "the server answers";
        game = GameTimeOfBotLogs(cache);
    }
    printf("first capture (blue %i, red %i) by %.0f s of game\n", blue, red, game);
    EXPECT_TRUE(blue > 0 || red > 0) << "no capture after " << polls << " polls, " << game << " s of game";
    run.mfType("quit");
    run.mfWaitServer(30);
}

namespace
{
// The role objective a bot's log created last, empty when none.
std::string LastRole(const std::string& log)
{
    static const char* roles[] = { "CTF_OB_Carrier", "CTF_OB_BaseDefender", "CTF_OB_CarrierDefender",
                                   "CTF_OB_FlagReturn" };
    size_t best = 0;
    std::string role;
    for (const char* r : roles) {
        std::string t = std::string("Create objective ") + r + " ";
        size_t at = log.rfind(t);
        if (at != std::string::npos && at + 1 > best) {
            best = at + 1;
            role = r;
        }
    }
    return role;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        n++;
    return n;
}
}   // namespace

// A blue player's chat order, as the HUD's order menu sends it, gives a
// blue bot the role it names; orders the bots must not take change nothing
// and the server keeps answering.
TEST(TeamRun, ABluePlayersChatOrderChangesABlueBotsRole)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    ASSERT_TRUE(StartCtf(run, { "+Developer", "1" }));
    int watch = run.mfStartClient("watch", { "-time", "400", "-quiet" },
                                  { "when snapshots 5", "0 cmd color 1", "0 cmd god", "when file done within 380",
                                    "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(watch, "snapshot", 60));
    const std::vector<std::string>& names = kBots;
    JoinBots(run);
    // B2's and R1's object numbers from the scoreboard lines.
    auto objectOf = [&](const std::string& name) {
        std::string slot;
        for (const std::string& l : run.mfClientLines(watch))
            if (l.rfind("scorename ", 0) == 0 && l.size() > name.size() &&
                l.compare(l.size() - name.size() - 1, std::string::npos, " " + name) == 0)
                slot = l.substr(10, l.find(' ', 10) - 10);
        int obj = -1;
        for (const std::string& l : run.mfClientLines(watch))
            if (!slot.empty() && l.rfind("scoreteam " + slot + " ", 0) == 0)
                obj = atoi(l.c_str() + l.rfind(' ') + 1);
        return obj;
    };
    int b2 = -1, r1 = -1;
    for (int tries = 0; tries < 120 && (b2 <= 0 || r1 <= 0); tries++) {
        run.mfWaitLog("\x01never", 0.5);
        b2 = objectOf("B2");
        r1 = objectOf("R1");
    }
    ASSERT_GT(b2, 0);
    ASSERT_GT(r1, 0);
    // The blue commander's first assignment, then the order B2 does not hold.
    auto files = [&](const char* ext) { return BotFiles(cache, names, ext); };
    auto commanded = [&]() {
        std::vector<std::string> outs = files(".out");
        return Occurrences(outs[0], "CTF_COMMAND: ") + Occurrences(outs[1], "CTF_COMMAND: ");
    };
    for (int tries = 0; tries < 240 && commanded() == 0; tries++)
        run.mfWaitLog("\x01never", 0.5);
    ASSERT_GT(commanded(), 0u);
    const bool defends = LastRole(files(".log")[1]) == "CTF_OB_BaseDefender";
    const int first = defends ? 2 : 1, second = defends ? 1 : 2;
    const char* roleOf[3] = { "", "CTF_OB_BaseDefender", "CTF_OB_Carrier" };
    auto order = [&](int sub, int object) {
        return "cmdhex " + HexBytes("say_team B2, defend \xfe " + std::to_string(38) + " " + std::to_string(sub) + " 0 " +
                               std::to_string(object));
    };
    int chief = run.mfStartClient(
        "chief", { "-time", "300", "-quiet" },
        { "when snapshots 5", "0 cmd color 1", "0.5 " + order(first, b2), "when file second within 280",
          "0 " + order(second, b2), "when file hostile within 280", "0 " + order(200, b2),
          "0.1 cmdhex " + HexBytes("say_team B2, defend \xfe 38 1 x"), "0.1 " + order(first, r1), "0.5 cmd ping",
          "when file done within 280", "0 quit" });
    auto becomes = [&](const char* role) {
        size_t from = files(".log")[1].size();
        for (int tries = 0; tries < 120; tries++) {
            std::string log = files(".log")[1];
            if (log.size() > from && log.find(std::string("Create objective ") + role + " ", from) != std::string::npos)
                return true;
            run.mfWaitLog("\x01never", 0.25);
        }
        return false;
    };
    EXPECT_TRUE(becomes(roleOf[first])) << "order " << first;
    // The blue commander's record holds B2's standing order.
    const std::regex standing("\\bB2;[^\n]*soldier_TEAM_STATE = [A-Z_]*; order = " + std::to_string(first) + "\n");
    bool recorded = false;
    for (int tries = 0; tries < 3 && !recorded; tries++) {
        std::vector<std::string> dumps = DumpBots(run);
        for (size_t i = 0; i < 2 && i < dumps.size(); i++)
            recorded = recorded || (HoldsAlive(dumps[i], "CTF_OB_Commander") && std::regex_search(dumps[i], standing));
        if (!recorded)
            run.mfWaitLog("\x01never", 1);
    }
    EXPECT_TRUE(recorded) << "standing order " << first;
    run.mfTellClient(chief, "second");
    EXPECT_TRUE(becomes(roleOf[second])) << "order " << second;
    // The hostile lines: the server answers the ping after them, and over
    // the commander's next passes B2 takes no other role (its own comes
    // back after a death, and it may take over the command).
    const size_t passes = commanded();
    const size_t logAt = files(".log")[1].size();
    run.mfTellClient(chief, "hostile");
    EXPECT_TRUE(run.mfAwaitClient(chief, "print 0 5 Client ping times:", 60)) << "the server keeps answering";
    for (int tries = 0; tries < 240 && commanded() < passes + 3; tries++)
        run.mfWaitLog("\x01never", 0.5);
    EXPECT_GE(commanded(), passes + 3);
    std::string after = files(".log")[1].substr(logAt);
    for (const char* role : { "CTF_OB_Carrier", "CTF_OB_BaseDefender", "CTF_OB_CarrierDefender", "CTF_OB_FlagReturn" }) {
        if (role != std::string(roleOf[second])) {
            EXPECT_EQ(after.find(std::string("Create objective ") + role + " "), std::string::npos)
                << role << ": " << after.substr(0, 2000);
        }
    }
    run.mfTellClient(chief, "done");
    run.mfTellClient(watch, "done");
    EXPECT_TRUE(run.mfClientEnds(chief, 60));
    EXPECT_TRUE(run.mfClientEnds(watch, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

TEST(TeamRun, AssaultBlueCarriesTheRedFlagAwayAndRedBringsItBackOrBlueScores)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    const std::vector<std::string>& names = kTeams;
    ASSERT_TRUE(StartTeams(run, { "+sv_GameType", "Assault", "+PointsOfVictory", "0", "+lev", "arena_as" }, "arena_as", "assault"));
    // The first line each team's commander prints for both its bots (on a
    // loaded machine the first pass may come before the second bot joined):
    // blue ceil(0.2) carrier and the other an escort; red, its flag home,
    // two defenders.
    const std::string want[2] = { "ASS_COMMAND: 1 0 1 0 0\n", "ASS_COMMAND: 0 2 0 0 0\n" };
    auto forBoth = [](const std::string& line) {
        std::istringstream counts(line.substr(strlen("ASS_COMMAND: ")));
        int sum = 0;
        for (int n; counts >> n;)
            sum += n;
        return sum == 2;
    };
    std::string first[2];
    for (int tries = 0; tries < 240 && (first[0].empty() || first[1].empty()); tries++) {
        std::vector<std::string> outs = BotFiles(cache, names, ".out");
        for (int team = 0; team < 2; team++)
            for (int i = 0; i < 2 && first[team].empty(); i++) {
                const std::string& out = outs[2 * team + i];
                for (size_t at = out.find("ASS_COMMAND: "); at != std::string::npos && first[team].empty();
                     at = out.find("ASS_COMMAND: ", at + 1)) {
                    size_t end = out.find('\n', at);
                    if (end == std::string::npos)
                        break;
                    std::string line = out.substr(at, end - at + 1);
                    if (forBoth(line))
                        first[team] = line;
                }
            }
        if (first[0].empty() || first[1].empty())
            run.mfWaitLog("\x01never", 0.5);
    }
    EXPECT_EQ(first[0], want[0]) << "blue";
    EXPECT_EQ(first[1], want[1]) << "red";
    // The capture: a blue bot makes its carrier objective main (only while
    // it carries the flag), red's commander then sends both to return it,
    // and either blue scores or a red returner brings the flag home (red's
    // commander back at its two defenders).
    const std::string away = "ASS_COMMAND: 0 0 0 0 2\n", home = "ASS_COMMAND: 0 2 0 0 0\n";
    auto found = [](const std::string& text, const std::string& what, size_t from = 0) {
        return from != std::string::npos && text.find(what, from) != std::string::npos;
    };
    bool carried = false, sentBack = false, scored = false, returned = false;
    for (int tries = 0; tries < 600 && !(carried && sentBack && (scored || returned)); tries++) {
        std::vector<std::string> logs = BotFiles(cache, names, ".log");
        std::vector<std::string> outs = BotFiles(cache, names, ".out");
        carried = carried || found(logs[0], "Set As Main Objective ASS_OB_Carrier") ||
                  found(logs[1], "Set As Main Objective ASS_OB_Carrier");
        for (int i = 2; i < 4; i++) {
            size_t at = outs[i].find(away);
            sentBack = sentBack || at != std::string::npos;
            returned = returned || (carried && at != std::string::npos && found(outs[i], home, at) &&
                                    (found(logs[2], "Set As Main Objective ASS_OB_FlagReturn") ||
                                     found(logs[3], "Set As Main Objective ASS_OB_FlagReturn")));
        }
        unsigned long blue = 0;
        scored = scored || (AskServerVariable(run, "sv_ScoreBlue", blue) && blue >= 25);
        if (!(carried && sentBack && (scored || returned)))
            run.mfWaitLog("\x01never", 0.5);
    }
    EXPECT_TRUE(carried);
    EXPECT_TRUE(sentBack);
    EXPECT_TRUE(scored || returned);
    run.mfType("quit");
    run.mfWaitServer(30);
}


TEST(TeamRun, DominationBotsTakeEveryPointAndHoldOne)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    const std::vector<std::string>& names = kTeams;
    ASSERT_TRUE(StartTeams(run, { "+sv_GameType", "Domination", "+PointsOfVictory", "0", "+lev", "arena_dom" }, "arena_dom", "dom"));
    // The game goes on whatever the score (no points of victory).
    // sv_DomStat keeps two bits per point, A, B and C, asked every second:
    // every point owned once, and one point kept by one team for 20 s of
    // game (the bots' logs' clock).
    // Both teams send their two bots after the foreign points: the two in
    // the hall change hands every few seconds, and the longest hold of a
    // game's first two minutes, mostly of the one in the south wing, was 25
    // to 75 s in quiet games, and below 20 now and then. So the game may go
    // on eight minutes, and ends as soon as both came.
    int owned[3] = { 0, 0, 0 }, last[3] = { 0, 0, 0 };
    double since[3] = { 0, 0, 0 };
    bool everyOwned = false, oneHeld = false;
    for (int polls = 0; polls < 900 && !(everyOwned && oneHeld); polls++) {
        unsigned long stat = 0;
        ASSERT_TRUE(AskServerVariable(run, "sv_DomStat", stat));
        const double game = GameTimeOfBotLogs(cache);
        if (game >= 480)
            break;
        for (int i = 0; i < 3; i++) {
            const int team = (int)(stat >> (2 * i)) & 3;
            owned[i] |= team != 0;
            if (team != last[i])
                since[i] = game;
            last[i] = team;
            oneHeld = oneHeld || (team != 0 && game - since[i] >= 20);
        }
        everyOwned = owned[0] && owned[1] && owned[2];
        if (!(everyOwned && oneHeld))
            run.mfWaitLog("\x01never", 1);
    }
    EXPECT_TRUE(everyOwned) << "owned " << owned[0] << owned[1] << owned[2];
    EXPECT_TRUE(oneHeld);
    unsigned long blue = 0, red = 0;
    ASSERT_TRUE(AskServerVariable(run, "sv_ScoreBlue", blue));
    ASSERT_TRUE(AskServerVariable(run, "sv_ScoreRed", red));
    EXPECT_GT(blue + red, 0u);
    // A minute into the game, one commander per team.
    ASSERT_TRUE(AwaitGameTime(run, cache, 60));
    // A commander that falls is replaced only some seconds after its last
    // word: a dump in that gap shows a team without one, so it is asked again.
    std::vector<int> perTeam;
    std::string said = CommandersPerTeam(run, names, "name = DOM_OB_Commander  ---", perTeam);
    for (int tries = 0; tries < 15 && perTeam != std::vector<int>({ 1, 1 }); tries++) {
        run.mfWaitLog("\x01never", 2);
        said = CommandersPerTeam(run, names, "name = DOM_OB_Commander  ---", perTeam);
    }
    EXPECT_EQ(perTeam, std::vector<int>({ 1, 1 })) << said;
    std::vector<std::string> logs = BotFiles(cache, names, ".log");
    for (int team = 0; team < 2; team++)
        EXPECT_TRUE(logs[2 * team].find("Create objective DOM_OB_Check_Point") != std::string::npos ||
                    logs[2 * team + 1].find("Create objective DOM_OB_Check_Point") != std::string::npos)
            << "team " << team + 1;
    run.mfType("quit");
    run.mfWaitServer(30);
}

// The switch wants the single player rules, whose first task shows its
// introduction until a player presses fire; players stand in the intro
// move and touch no trigger, so no bot opens a door. With no task there is
// no introduction.
TEST(TeamRun, TheHiddenSceneStartsWithItsSwitchAndEndsWithoutIt)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    fs::create_directories(cache);
    ASSERT_TRUE(
        run.mfStartServer({ "+sv_GameType", "qzx", "+sv_RuleTask", "Free", "+Developer", "5.860318274950362", "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    run.mfType("ai_write_bot_log 1");
    const std::vector<std::string> names = { "W1", "M1", "M2" };
    run.mfType("bot f=scene m=cat n=W1");
    run.mfType("bot f=scene n=M1");
    run.mfType("bot f=scene n=M2");
    // The log text after the bot's first main think (its first scene
    // control objective).
    auto afterStart = [](const std::string& log) {
        size_t at = log.find("Create objective EE_OB_");
        return at == std::string::npos ? std::string() : log.substr(at);
    };
    auto played = [&](std::vector<std::string>& logs) {
        logs = BotFiles(cache, names, ".log");
        // The WOMAN's scene objectives: SceneD, SCENEE, SCENEC, SCENEF.
        std::string woman = logs[0];
        std::transform(woman.begin(), woman.end(), woman.begin(), [](unsigned char c) { return (char)tolower(c); });
        const bool playing = woman.find("create objective ee_ob_woman_play") != std::string::npos &&
                             woman.find("create objective ee_ob_woman_scene") != std::string::npos;
        const bool man = logs[1].find("Create objective EE_OB_MAN_Scene") != std::string::npos ||
                         logs[2].find("Create objective EE_OB_MAN_Scene") != std::string::npos;
        return playing && man;
    };
    // The scene comes once the WOMAN stands on her spot and the MAN she
    // engages has come to her: in 30 of 32 games here within a minute. A
    // MAN kept in the north room behind its shut door holds the scene up
    // while she engages him (it came after 282 and 350 s in the other two
    // games), so the game may go on for 600 s (the logs' clock: a loaded
    // machine plays slower than the wall's).
    std::vector<std::string> logs;
    for (int tries = 0; tries < 2600 && !played(logs) && GameTimeOfBotLogs(cache) < 600; tries++)
        run.mfWaitLog("\x01never", 0.5);
    // What each bot did of the scene, when it did not come.
    auto sceneLines = [&] {
        std::string out;
        for (size_t i = 0; i < names.size(); i++) {
            out += names[i] + ":\n";
            std::istringstream in(logs[i]);
            for (std::string line; std::getline(in, line);)
                if (line.find("EE_OB_") != std::string::npos && line.find("mfUnProtect") == std::string::npos)
                    out += line + "\n";
        }
        return out;
    };
    ASSERT_TRUE(played(logs)) << "at " << GameTimeOfBotLogs(cache) << " s of game\n" << sceneLines();
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(afterStart(logs[i]).find("Create objective OB_Fighting"), std::string::npos) << names[i];
    // Switched off: each bot is back to fighting within a second of game.
    std::vector<size_t> seen;
    for (const std::string& l : logs)
        seen.push_back(l.size());
    run.mfType("Developer 0");
    auto fighting = [&] {
        std::vector<std::string> now = BotFiles(cache, names, ".log");
        for (size_t i = 0; i < names.size(); i++)
            if (now[i].find("Create objective OB_Fighting_Control", seen[i]) == std::string::npos)
                return false;
        return true;
    };
    for (int tries = 0; tries < 60 && !fighting(); tries++)
        run.mfWaitLog("\x01never", 0.5);
    EXPECT_TRUE(fighting());
    run.mfType("quit");
    run.mfWaitServer(30);
}
