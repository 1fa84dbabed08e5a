// A dedicated server typed at on its standard input: the level commands on
// the generated levels, a level name cut to 63 characters, a kick of nobody.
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
