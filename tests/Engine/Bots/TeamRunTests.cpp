// Whole runs of the dedicated server with team bots: two blue and two red
// bots of the sample "ctf" AI file on the capture-the-flag arena elect one
// commander per team, and each commander's first assignment, both flags at
// home, gives one carrier and one base defender; on the assault arena blue's
// commander sends a carrier and an escort, red's keeps both at the flag.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"

namespace
{
namespace fs = std::filesystem;

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";
// The commander objective's own entry in a bot's AI dump.
const char* kCommander = "name = CTF_OB_Commander  ---";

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
}   // namespace

TEST(TeamRun, CaptureTheFlagTeamsEachElectOneCommanderWhoGivesACarrierAndADefender)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    fs::create_directories(cache);
    ASSERT_TRUE(run.mfStartServer({ "+sv_GameType", "CTF", "+lev", "arena_ctf" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_ctf' spawned.\n", 120));
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_write_bot_output 1");
    const std::vector<std::string> names = { "B1", "B2", "R1", "R2" };
    for (const std::string& n : names)
        run.mfType("bot f=ctf t=" + std::string(n[0] == 'B' ? "1" : "2") + " n=" + n);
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
    // One commander per team in the dump (one retry for a hand-over).
    auto commanders = [&](std::vector<int>& perTeam) {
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
            for (size_t at = 0; (at = dumps[i].find(kCommander, at)) != std::string::npos; at++)
                n++;
            said += " " + names[i] + ":" + std::to_string(n);
            perTeam[i / 2] += n > 1;   // every dump holds the template once
        }
        return said;
    };
    std::vector<int> perTeam;
    std::string said = commanders(perTeam);
    if (perTeam != std::vector<int>({ 1, 1 })) {
        run.mfWaitLog("\x01never", 1);
        said = commanders(perTeam);
    }
    EXPECT_EQ(perTeam, std::vector<int>({ 1, 1 })) << said;
    run.mfType("quit");
    run.mfWaitServer(30);
}

TEST(TeamRun, AssaultCommandersSendBlueAtTheRedFlagAndKeepRedAtIt)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    fs::create_directories(cache);
    ASSERT_TRUE(run.mfStartServer({ "+sv_GameType", "Assault", "+lev", "arena_as" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_as' spawned.\n", 120));
    run.mfType("ai_write_bot_output 1");
    const std::vector<std::string> names = { "B1", "B2", "R1", "R2" };
    for (const std::string& n : names)
        run.mfType("bot f=assault t=" + std::string(n[0] == 'B' ? "1" : "2") + " n=" + n);
    // The first line each team's commander prints: blue ceil(0.2) carrier
    // and the other an escort; red, its flag home, two defenders.
    const std::string want[2] = { "ASS_COMMAND: 1 0 1 0 0\n", "ASS_COMMAND: 0 2 0 0 0\n" };
    std::string first[2];
    for (int tries = 0; tries < 240 && (first[0].empty() || first[1].empty()); tries++) {
        std::vector<std::string> outs = BotFiles(cache, names, ".out");
        for (int team = 0; team < 2; team++)
            for (int i = 0; i < 2 && first[team].empty(); i++) {
                size_t at = outs[2 * team + i].find("ASS_COMMAND: ");
                if (at != std::string::npos && outs[2 * team + i].find('\n', at) != std::string::npos)
                    first[team] = outs[2 * team + i].substr(at, outs[2 * team + i].find('\n', at) - at + 1);
            }
        if (first[0].empty() || first[1].empty())
            run.mfWaitLog("\x01never", 0.5);
    }
    EXPECT_EQ(first[0], want[0]) << "blue";
    EXPECT_EQ(first[1], want[1]) << "red";
    run.mfType("quit");
    run.mfWaitServer(30);
}

namespace
{
// The value of a variable the server answered with, typed at its console:
// its line "name" is "value" ...; false when it gave none.
bool Ask(CServerRun& run, const std::string& name, unsigned long& value)
{
    run.mfType(name);
    std::string line;
    const std::string key = "\"" + name + "\" is \"";
    if (!run.mfAwaitLog(key, 30, 1, &line))
        return false;
    value = strtoul(line.c_str() + line.find(key) + key.size(), nullptr, 10);
    return true;
}
}   // namespace

TEST(TeamRun, DominationBotsTakeEveryPointAndHoldOne)
{
    CServerRun run;
    const std::string cache = run.mfBin() + "/../Data/Cache";
    fs::create_directories(cache);
    ASSERT_TRUE(run.mfStartServer({ "+sv_GameType", "Domination", "+lev", "arena_dom" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dom' spawned.\n", 120));
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_write_bot_output 1");
    const std::vector<std::string> names = { "B1", "B2", "R1", "R2" };
    for (const std::string& n : names)
        run.mfType("bot f=dom t=" + std::string(n[0] == 'B' ? "1" : "2") + " n=" + n);
    // sv_DomStat keeps two bits per point, A, B and C: every point owned
    // once, and one point kept by one team for 20 answers (one a second).
    int owned[3] = { 0, 0, 0 };
    int held[3] = { 0, 0, 0 }, last[3] = { 0, 0, 0 };
    bool everyOwned = false, oneHeld = false;
    for (int second = 0; second < 150 && !(everyOwned && oneHeld); second++) {
        unsigned long stat = 0;
        ASSERT_TRUE(Ask(run, "sv_DomStat", stat));
        for (int i = 0; i < 3; i++) {
            const int team = (int)(stat >> (2 * i)) & 3;
            owned[i] |= team != 0;
            held[i] = team != 0 && team == last[i] ? held[i] + 1 : 0;
            last[i] = team;
            oneHeld = oneHeld || held[i] >= 20;
        }
        everyOwned = owned[0] && owned[1] && owned[2];
        if (!(everyOwned && oneHeld))
            run.mfWaitLog("\x01never", 1);
    }
    EXPECT_TRUE(everyOwned) << "owned " << owned[0] << owned[1] << owned[2];
    EXPECT_TRUE(oneHeld);
    std::vector<std::string> logs = BotFiles(cache, names, ".log");
    for (int team = 0; team < 2; team++)
        EXPECT_TRUE(logs[2 * team].find("Create objective DOM_OB_Check_Point") != std::string::npos ||
                    logs[2 * team + 1].find("Create objective DOM_OB_Check_Point") != std::string::npos)
            << "team " << team + 1;
    run.mfType("quit");
    run.mfWaitServer(30);
}
