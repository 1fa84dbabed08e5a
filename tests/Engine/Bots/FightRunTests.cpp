// Whole runs of the dedicated server with fighting bots: four bots of the
// sample AI file on the arena that perceive each other plan their fights and
// shoot; the bots killed by bots are counted.
#include <cmath>
#include <cstdlib>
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

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bots' ".log" files of the run.
std::vector<fs::path> BotLogs(const std::string& root)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".log" && it->path().filename().string().find("Baster") == 0)
            out.push_back(it->path());
        if (it.depth() > 1)
            it.disable_recursion_pending();
    }
    return out;
}

bool HasFireObjective(const std::string& log)
{
    static const std::regex fire("Create objective OB_[A-Z]+_Fire");
    return std::regex_search(log, fire);
}
}   // namespace

// A bot killed by a bot: its obituary names two bots of the sample file
// (their name is the file's botname).
bool BotByBot(const std::string& line)
{
    size_t first = line.find("Baster");
    return line.rfind("print ", 0) == 0 && first != std::string::npos &&
           line.find("Baster", first + 6) != std::string::npos;
}

TEST(FightRun, FourBotsOnTheArenaPlanFightsAndShoot)
{
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");   // the bots' logs
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    run.mfType("Developer 1");
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_objective_logout 1");
    // The watcher sinks into the floor, where no bot sees it, and stays.
    int c = run.mfStartClient("watch", { "-time", "200", "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within 180", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    for (int i = 0; i < 4; i++)
        run.mfType("bot f=baster");
    // Within 90 s the bots that perceive each other plan fights and shoot:
    // at least two logs show fire objectives. A bot that perceives nobody
    // stands where it spawned (nothing makes it roam yet), so every bot's
    // log holds fire objectives only when the spawn spots bring them close.
    int firing = 0, logs = 0;
    for (int tries = 0; tries < 900 && firing < 2; tries++) {
        firing = 0;
        std::vector<fs::path> found = BotLogs(root);
        logs = (int)found.size();
        for (const fs::path& p : found)
            firing += HasFireObjective(ReadText(p));
        if (firing < 2)
            run.mfWaitLog("\x01never", 0.1);
    }
    std::string why;
    for (const fs::path& p : BotLogs(root))
        why += p.string() + (HasFireObjective(ReadText(p)) ? ": fires\n" : ": no fire objective\n") +
               ReadText(p).substr(0, 3000) + "\n";
    EXPECT_EQ(logs, 4) << why;
    EXPECT_GE(firing, 2) << why;
    RecordProperty("firing_bots", firing);
    // Bots killed by bots so far: the watcher's obituaries. Bots do not
    // respawn yet, and without the fight rules a bot only shoots from where
    // it stands at an enemy beyond 512, so the count depends on the spawn
    // spots; it is recorded, not required.
    int kills = 0;
    for (const std::string& l : run.mfClientLines(c))
        kills += BotByBot(l);
    RecordProperty("bot_kills", kills);
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

TEST(FightRun, ABotPicksAimsFiresAndHitsAClientOnTheRange)
{
    // The client takes one spot of the range, the bot the other, 768 away
    // and facing it: the bot picks the client, turns to it, fires and hits.
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");
    ASSERT_TRUE(run.mfStartServer({ "+lev", "range" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'range' spawned.\n", 120));
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_objective_logout 1");
    int c = run.mfStartClient("target", { "-time", "200" }, { "when file done within 180", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "player health=100", 60));
    run.mfType("bot f=baster");
    EXPECT_TRUE(run.mfAwaitClient(c, "player health<100", 90));
    std::string log;
    for (const fs::path& p : BotLogs(root))
        log += ReadText(p);
    // A player is worth 75 x 9 - 100 to a bot of skill 9; the fighting
    // control's rule adds 400 for an enemy in sight and (1000 - 768) / 4 for
    // its distance.
    EXPECT_TRUE(std::regex_search(log, std::regex("Run sentence :S_BeginNewFighting;[^\n]*plus=1033\\.0")))
        << log.substr(0, 4000);
    EXPECT_TRUE(HasFireObjective(log));
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

namespace
{
// An obituary of a bot of the sample file: its name and a means of death.
bool BotObituary(const std::string& line)
{
    static const std::regex mod("\\$N?MOD[A-Z0-9]*\\$");
    return line.rfind("print ", 0) == 0 && line.find("Baster") != std::string::npos && std::regex_search(line, mod);
}

// A number of a bot's AI dump after the line's label ("weapons / " gives
// the owned bits, "health level/" the health); NaN when it is missing.
double DumpValue(const std::string& dump, const char* label, bool hex)
{
    size_t at = dump.find(label);
    size_t colon = at == std::string::npos ? at : dump.find(": ", at);
    if (colon == std::string::npos)
        return NAN;
    const char* p = dump.c_str() + colon + 2;
    return hex ? (double)strtoul(p, nullptr, 16) : strtod(p, nullptr);
}
}   // namespace

// Four bots with the respawn watcher: a bot that dies comes back, so after
// a quiet spell every bot lives. The deaths of two minutes and the weapons
// each bot's AI dump lists are recorded: going on past the fourth death and
// two weapons each need bots that roam and take items (the item objectives).
TEST(FightRun, FourBotsFightOnForTwoMinutesAndComeBack)
{
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    int c = run.mfStartClient("watch", { "-time", "300", "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within 280", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    for (int i = 0; i < 4; i++)
        run.mfType("bot f=baster");
    auto deaths = [&]() {
        int n = 0;
        for (const std::string& l : run.mfClientLines(c))
            n += BotObituary(l);
        return n;
    };
    // Until the fifth death, within two minutes of play and a margin.
    int died = 0;
    for (int tries = 0; tries < 260 && (died = deaths()) <= 4; tries++)
        run.mfWaitLog("\x01never", 0.5);
    RecordProperty("bot_deaths", died);
    // A quiet spell of 4 s without a death: the last to die had 2 s to come back.
    for (int quiet = 0, last = deaths(), tries = 0; quiet < 8 && tries < 240; tries++) {
        run.mfWaitLog("\x01never", 0.5);
        int now = deaths();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }

    int atDump = deaths();
    run.mfType("ai_botsdump");
    std::string line;
    ASSERT_TRUE(run.mfAwaitLog("AI dump of ", 30, 1, &line));
    EXPECT_NE(line.find("AI dump of 4 bots"), std::string::npos) << line;
    std::string weapons;
    int dumps = 0, dead = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root + "/Data/Cache", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".aidump")
            continue;
        std::string dump = ReadText(it->path());
        dumps++;
        dead += !(DumpValue(dump, "health level/", false) > 0);
        weapons += std::to_string(__builtin_popcount((unsigned)DumpValue(dump, "weapons / ", true))) + " ";
    }
    // A bot may die just as the dump is written: its obituary follows.
    for (int tries = 0; tries < 20 && deaths() - atDump < dead; tries++)
        run.mfWaitLog("\x01never", 0.5);
    EXPECT_LE(dead, deaths() - atDump) << "dead in the dump after " << died << " deaths";
    EXPECT_EQ(dumps, 4);
    RecordProperty("bot_weapons", weapons);
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}
