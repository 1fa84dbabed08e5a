// A listen server saves its game with two bots, loads it back and its own
// client comes back into the loaded player: a save after the reconnect
// holds the same player, and the game then plays on.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include "ScreenRun.h"
#include "TestFile.h"

namespace {

namespace fs = std::filesystem;

// The fields of the saved block with that object number. Left out unless
// asked for: the fields that count time, the player's last command, which
// the client sends anew with every frame, and the model's action flags: a
// summary of the animation channels at the last model update (an action
// that just changed, the legs running for a frame), which the save does not
// hold and which the first update after a load writes again.
std::map<std::string, std::string> SavedFields(const std::string& objects, int id, bool withTimes)
{
    std::map<std::string, std::string> out;
    std::string key = " \"s.Id\" \"" + std::to_string(id) + "\"\n";
    size_t at = objects.find(key);
    if (at == std::string::npos)
        return out;
    size_t start = objects.rfind("{\n", at), end = objects.find("}\n", at);
    std::istringstream in(objects.substr(start, end - start));
    for (std::string l; std::getline(in, l);) {
        size_t q = l.find("\" \"");
        if (l.size() < 4 || q == std::string::npos)
            continue;
        std::string name = l.substr(2, q - 2), lower = name;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        if (!withTimes && (lower.find("time") != std::string::npos || lower == "nextthink"
                           || lower.compare(0, 8, "ps->cmd.") == 0 || lower == "modelinfo.flagsact"))
            continue;
        out[name] = l.substr(q + 3, l.size() - q - 4);
    }
    return out;
}

// The slot folder of that number under the save folder, whoever the user.
std::string FindSlot(const std::string& save, int n)
{
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(save, ec))
        if (e.is_directory() && e.path().filename() == "slot" + std::to_string(n))
            return e.path().string();
    return "";
}

std::map<std::string, std::string> BotOrigins(const std::string& objects)
{
    std::map<std::string, std::string> out;
    for (size_t at = 0; (at = objects.find("{\n", at)) != std::string::npos; at++) {
        std::string block = objects.substr(at, objects.find("}\n", at) - at);
        if (block.find(" \"classname\" \"bot\"\n") == std::string::npos)
            continue;
        auto value = [&](const std::string& k) {
            size_t v = block.find(" \"" + k + "\" \"");
            return v == std::string::npos ? std::string() : block.substr(v + k.size() + 5, block.find('"', v + k.size() + 5) - v - k.size() - 5);
        };
        out[value("s.Id")] = value("origin");
    }
    return out;
}

} // namespace

TEST(SaveListenRun, TheLocalPlayerComesBackAsSavedAndTheGamePlaysOn)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CScreenRun run("norva-savelisten-");
    run.mfLinkData();
    run.mfWriteIni("[Player]\nIntro_played=1\n", "DrawGL.auto");
    // The bots play a while; then the game stands still from before the
    // first save up to the second, so that a player the bots just hit has
    // spent the push of the hit before the save (the client's moves go on).
    // The load drops the local client, which connects again; after the
    // second save the game plays on until the third.
    run.mfWriteScript(WaitLines(100) + "bot f=dm_char1\nbot f=dm_char2\n" + WaitLines(200) + "sv_NoPhysics 1\n"
                      + WaitLines(100) + "savegame s=1\nloadgame s=1\n" + WaitLines(150) + "savegame s=2\nscreenshot\n"
                      + "sv_NoPhysics 0\n" + WaitLines(200) + "savegame s=3\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", "arena_dm" }), 0);
    const int code = run.mfWait(180);
    const std::string log = run.mfLog();
    ASSERT_EQ(code, 0) << log;
    const std::string out = ReadFile(run.mfDir() + "/stdout.txt");
    size_t first = out.find("GameContext packet received."), load = out.find("game load from the directory");
    ASSERT_NE(load, std::string::npos) << log;
    EXPECT_LT(first, load);
    EXPECT_NE(out.find("GameContext packet received.", load), std::string::npos) << "no reconnect after the load";

    const std::string s1 = FindSlot(run.mfSave(), 1), s2 = FindSlot(run.mfSave(), 2), s3 = FindSlot(run.mfSave(), 3);
    ASSERT_FALSE(s1.empty() || s2.empty() || s3.empty()) << log << "\nconsole:\n" << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
    const std::string a = ReadFile(s1 + "/CSObjects.map"), b = ReadFile(s2 + "/CSObjects.map"),
                      c = ReadFile(s3 + "/CSObjects.map");
    auto before = SavedFields(a, 1, false), after = SavedFields(b, 1, false);
    ASSERT_EQ(before["classname"], "player") << a.substr(0, 2000);
    EXPECT_EQ(before, after);
    // The times are there, and the ones of the game that stood still alike.
    EXPECT_EQ(SavedFields(a, 1, true).size(), SavedFields(b, 1, true).size());
    EXPECT_GT(SavedFields(a, 1, true).size(), before.size());

    // The view is the level again, not the driver's clear colour.
    SPicture pic;
    ASSERT_TRUE(run.mfRead(0, &pic)) << log;
    long clear = 0, n = (long)pic.w * pic.h;
    for (long i = 0; i < n; i++)
        clear += std::abs(pic.rgb[i * 3] - 255) <= 2 && pic.rgb[i * 3 + 1] <= 2 && std::abs(pic.rgb[i * 3 + 2] - 128) <= 2;
    EXPECT_LT(clear, n / 100);
    run.mfKeepShots("savelisten", 1);

    // Then the bots play on from where they were saved.
    auto bots = BotOrigins(b), later = BotOrigins(c);
    EXPECT_EQ(bots.size(), 2u);
    EXPECT_EQ(later.size(), bots.size());
    EXPECT_NE(bots, later);
}
