// Whole games of the five characters on the arena: one bot of each on the
// dedicated server for a time limit, a client out of their sight that waits
// for the limit; the objectives each bot's log shows created tell how the
// characters play apart.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"

namespace
{
namespace fs = std::filesystem;

const char* const kCharacters[5] = { "Baster", "Mario", "Lr300", "Ron", "Gregor" };
const char* const kWeapons[9] = { "PISTOL", "MACHINEGUN", "SHOTGUN", "GLAUNCHER", "RIFLE",
                                  "RLAUNCHER", "HYPERBLASTER", "ELEKTRA", "SUPERSONIC" };

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The texts of the run's files with that extension whose name starts with
// the bot's name, joined.
std::string BotFiles(const std::string& root, const std::string& bot, const std::string& ext)
{
    std::string out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ext && it->path().filename().string().rfind(bot, 0) == 0)
            out += ReadText(it->path());
        if (it.depth() > 1)
            it.disable_recursion_pending();
    }
    return out;
}

// What one bot's log shows created.
struct SPlay
{
    std::map<std::string, int> made;   // objective name -> count
    int fire = 0;

    int mfOf(const std::string& name) const
    {
        auto it = made.find(name);
        return it == made.end() ? 0 : it->second;
    }
    int mfStyles() const { return mfOf("OB_FightingDuel") + mfOf("OB_FightingPros") + mfOf("OB_FightingEvas"); }
    double mfFireShare(const char* weapon) const
    {
        return fire ? (double)mfOf(std::string("OB_") + weapon + "_Fire") / fire : 0;
    }
};

SPlay ReadPlay(const std::string& log)
{
    SPlay p;
    static const std::regex made("Create objective (\\S+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), made); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        p.made[name]++;
        if (name.size() > 8 && name.compare(name.size() - 5, 5, "_Fire") == 0)
            p.fire++;
    }
    return p;
}

std::string Table(const SPlay* plays)
{
    std::ostringstream t;
    t << "bot      duel pros evas take fire";
    for (const char* w : kWeapons)
        t << " " << w;
    t << "\n";
    for (int k = 0; k < 5; k++) {
        const SPlay& p = plays[k];
        t << kCharacters[k] << "\t" << p.mfOf("OB_FightingDuel") << " " << p.mfOf("OB_FightingPros") << " "
          << p.mfOf("OB_FightingEvas") << " " << p.mfOf("OB_TakeItem") << " " << p.fire;
        for (const char* w : kWeapons)
            t << " " << p.mfOf(std::string("OB_") + w + "_Fire");
        t << "\n";
    }
    return t.str();
}

}   // namespace

namespace
{
// One game of the five characters for the time limit; each bot's play as
// its log shows it, and the resolution errors of its ".err" file.
void PlayGame(int minutes, SPlay* plays, std::string* table)
{
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");
    ASSERT_TRUE(run.mfStartServer({ "+sv_RuleProfile", "Custom", "+TimeLimit", std::to_string(minutes), "+FragLimit",
                                    "0", "+lev", "arena_dm" },
                                  "[Server]\ntimeout=30\nloadtimeout=60\n"));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    run.mfType("Developer 1");
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_write_bot_errors 1");
    // By hand: NORVA_CHARACTER_LOGS=<folder> keeps each bot's log there,
    // with the sentences run and the rules' weighing of each.
    const char* keep = getenv("NORVA_CHARACTER_LOGS");
    if (keep) {
        run.mfType("ai_sentence_logout 1");
        run.mfType("ai_ophistory 1");
    }
    // The watcher sinks into the floor, where no bot sees it, and stays to
    // the end of the game.
    int c = run.mfStartClient("watch", { "-time", std::to_string(minutes * 60 + 240), "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    for (int k = 0; k < 5; k++)
        run.mfType("bot f=dm_char" + std::to_string(k + 1) + " n=" + kCharacters[k]);
    ASSERT_TRUE(run.mfAwaitClient(c, "print | $TimeLimitHit$", minutes * 60 + 180));
    for (int k = 0; k < 5; k++) {
        plays[k] = ReadPlay(BotFiles(root, kCharacters[k], ".log"));
        const std::string err = BotFiles(root, kCharacters[k], ".err");
        EXPECT_EQ(err.find("AI procedure not found"), std::string::npos) << kCharacters[k] << ":\n" << err;
    }
    if (keep)
        for (int k = 0; k < 5; k++)
            std::ofstream(std::string(keep) + "/" + kCharacters[k] + ".log") << BotFiles(root, kCharacters[k], ".log");
    *table = Table(plays);
    printf("%s", table->c_str());
    run.mfSignalClient(c, SIGTERM);
    run.mfType("quit");
    run.mfWaitServer(30);
}

void ExpectEveryoneFiresAndTakesItems(const SPlay* plays, const std::string& table)
{
    for (int k = 0; k < 5; k++) {
        EXPECT_GT(plays[k].fire, 0) << kCharacters[k] << " fires\n" << table;
        EXPECT_GT(plays[k].mfOf("OB_TakeItem"), 0) << kCharacters[k] << " takes items\n" << table;
    }
}
}   // namespace

// Four minutes: every character's file runs the whole game without a name
// it cannot resolve, and every bot fires, takes items and (Mario) pursues.
// How the characters play apart is checked on their weights and plans
// (CharacterTest), not on the counts of one game, because the game cannot
// rank them within the test's time:
// - Duel against pursuit: the characters' rules add the same to both for
//   every character (the item rule's hurt-enemy term is twice as large for
//   pursuit for all of them), bar Lr300's rule on the enemy's own target;
//   so the weights decide. Mario's pursuit leads his duel in the near band
//   (1180, or 180 at 30 health or less, against 0) and the middle band (80
//   against 10), and his own plans add up to 200 more, so after the first
//   seconds they never duel; but the styles proposed when a fight starts or
//   a style ends carry no plan bonus, and beyond 1024 units they weigh duel
//   20 against pursuit 0 for Mario as for Baster, Ron and Gregor. Duels are
//   rare for all five (in the plans the duel, 10 to 60, competes with
//   shooting from where the bot stands at 100, and an enemy thought below
//   75 health gives pursuit more than the duel's lead): in 8-minute games
//   Baster and Ron pursued 73 to 93 times without one duel while Mario's
//   far-range starts gave him one, so a share of duel and pursuit only asks
//   who happened to duel once.
// - Of all styles Mario's pursuit share need not be the highest: the item
//   rules take from duel and pursuit alike while the bot lacks weapons
//   (Mario 800, or 400 without one of his own; Lr300 1000 / 500, Ron
//   720 / 370, Baster and Gregor 120 / 70), so a Mario with the pistol
//   alone evades where Baster and Gregor still pursue.
// - Weapons: the arena has one rifle and one supersonic, a bot seldom holds
//   both, and who reaches them first decides the shares of fire.
// NORVA_CHARACTER_MINUTES sets the time limit; the table of each game is
// printed and kept as the test's property "characters".
TEST(CharacterRun, FiveCharactersOnTheArenaPlayAWholeGame)
{
    const char* m = getenv("NORVA_CHARACTER_MINUTES");
    SPlay plays[5];
    std::string table;
    ASSERT_NO_FATAL_FAILURE(PlayGame(m ? atoi(m) : 4, plays, &table));
    RecordProperty("characters", table);
    ExpectEveryoneFiresAndTakesItems(plays, table);
    EXPECT_GT(plays[1].mfOf("OB_FightingPros"), 0) << "Mario pursues\n" << table;
}
