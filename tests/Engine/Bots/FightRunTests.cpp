// Whole runs of the dedicated server with fighting bots: four bots of the
// sample AI file on the arena that perceive each other plan their fights and
// shoot; the bots killed by bots are counted.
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
