// A dedicated server typed at on its standard input: the level commands on
// the generated levels, a level name cut to 63 characters, a kick of nobody,
// the arena saved and loaded again.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "ChildRun.h"
#include "TempDir.h"
#include "TestFile.h"
#include "TextLines.h"

namespace fs = std::filesystem;

TEST(DedicatedRun, LevelCommandsOnTheConsoleSpawnTheirLevels)
{
    const char* build = getenv("NORVA_BUILD");
    ASSERT_NE(build, nullptr);
    CTempDir root("norva-cmds-", "/tmp");
    // The run's own data folder: the tests', with a level under a 63-character name.
    std::string data = root / "Data";
    fs::create_directories(data + "/Maps");
    for (auto& e : fs::directory_iterator(std::string(build) + "/tests/Data"))
        if (e.path().filename() != "Maps")
            fs::create_directory_symlink(e.path(), data + "/" + e.path().filename().string());
    std::string box = std::string(build) + "/tests/Data/Maps/box.nlv";
    ASSERT_TRUE(fs::exists(box));
    const std::string longName(70, 'q');
    fs::create_symlink(box, data + "/Maps/box.nlv");
    fs::create_symlink(box, data + "/Maps/" + longName.substr(0, 63) + ".nlv");
    fs::create_directories(root / "Bin");
    fs::copy_file(std::string(build) + "/Bin/Norva.ini", root / "Bin/Norva.ini");
    WriteFile(root / "Bin/stdin.txt",
              "changelevel box\nrestart\nnextmap\nkick Nobody spam\nchangelevel " + longName + "\nquit\n");

    pid_t pid = StartChild(root / "Bin", std::string(build) + "/Bin/Norva",
                           { "-dedicated", "-udpport", "27931", "+lev", "box" }, "stdin.txt", false);
    ASSERT_EQ(WaitChild(pid, 60), 0) << ReadFile(root / "Bin/stderr.txt");
    // The console's prints go to standard output.
    std::string log = ReadFile(root / "Bin/stdout.txt");
    EXPECT_EQ(Count(log, "Level 'box' spawned.\n"), 4) << log;
    EXPECT_EQ(Count(log, "Level '" + longName.substr(0, 63) + "' spawned.\n"), 1);
    EXPECT_THAT(log, testing::HasSubstr("Level name too long, cut to 63 characters"));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("removed (Client kick off)")));
    // The players' and weapons' skeletal models load with their actions.
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Can't load Motion model")));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Can't find action")));
}

// The arena with two bots, saved and loaded again: every model of the
// level, the torches' "decor\torch.nmd" among them, loads again from the
// names the save kept.
TEST(DedicatedRun, TheArenaSavedAndLoadedAgainLoadsEveryModel)
{
    const char* build = getenv("NORVA_BUILD");
    ASSERT_NE(build, nullptr);
    CTempDir root("norva-save-", "/tmp");
    fs::create_directory_symlink(std::string(build) + "/Data", root / "Data");
    fs::create_directories(root / "Bin");
    WriteFile(root / "Bin/Norva.ini",
              ReadFile(std::string(build) + "/Bin/Norva.ini") + "\n[Directories]\nSavePath=" + (root / "Save") + "\n");
    WriteFile(root / "Bin/stdin.txt", "savegame s=1\nloadgame s=1\nquit\n");
    pid_t pid = StartChild(root / "Bin", std::string(build) + "/Bin/Norva",
                           { "-dedicated", "-udpport", "27932", "+lev", "arena_dm", "+bot", "+bot" }, "stdin.txt", false);
    ASSERT_EQ(WaitChild(pid, 120), 0) << ReadFile(root / "Bin/stderr.txt");
    std::string log = ReadFile(root / "Bin/stdout.txt");
    EXPECT_THAT(log, testing::HasSubstr("game load from the directory"));
    EXPECT_THAT(ReadFile(root / "Save/slot1/CSObjects.map"), testing::HasSubstr("\"decor\\\\torch.nmd\"")) << log;
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Can't load"))) << log;

    // The command-line form loads the same save at the start.
    WriteFile(root / "Bin/stdin.txt", "quit\n");
    pid = StartChild(root / "Bin", std::string(build) + "/Bin/Norva",
                     { "-dedicated", "-udpport", "27932", "+loadgame", "s=1" }, "stdin.txt", false);
    ASSERT_EQ(WaitChild(pid, 120), 0) << ReadFile(root / "Bin/stderr.txt");
    log = ReadFile(root / "Bin/stdout.txt");
    EXPECT_THAT(log, testing::HasSubstr("game load from the directory " + (root / "Save/slot1")));
    EXPECT_THAT(log, testing::HasSubstr("Level 'arena_dm' spawned."));
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Can't load"))) << log;
}
