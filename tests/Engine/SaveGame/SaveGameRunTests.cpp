// Whole runs of save games: a dedicated server with bots and test clients
// saves into a slot, loads it back and plays on; a fresh server loads the
// slot from its command line; broken slots leave the running game alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const char* kSettings = "[Server]\ntimeout=20\nloadtimeout=20\n";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files of a slot folder by their path inside it.
std::map<std::string, std::string> SlotFiles(const std::string& slot)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(slot, ec))
        if (e.is_regular_file())
            out[fs::relative(e.path(), slot).string()] = ReadText(e.path().string());
    return out;
}

// The world event files are written, never loaded.
bool NeverLoaded(const std::string& name)
{
    return name == "EventHeap.sve" || name == "Events.map";
}

// The first line where two texts differ, for a failure's message.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    for (int n = 1;; n++) {
        bool ga = (bool)std::getline(ia, la), gb = (bool)std::getline(ib, lb);
        if (!ga && !gb)
            return "equal";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(n) + ": <" + (ga ? la : "end") + "> against <" + (gb ? lb : "end") + ">";
    }
}

// Slots equal file by file, except the files that are never loaded.
testing::AssertionResult SlotsEqual(const std::string& a, const std::string& b)
{
    auto fa = SlotFiles(a), fb = SlotFiles(b);
    std::set<std::string> names;
    for (auto& [n, t] : fa)
        names.insert(n);
    for (auto& [n, t] : fb)
        names.insert(n);
    for (const std::string& n : names) {
        if (NeverLoaded(fs::path(n).filename().string()))
            continue;
        if (!fa.count(n) || !fb.count(n))
            return testing::AssertionFailure() << n << " is in one slot only";
        if (fa[n] != fb[n])
            return testing::AssertionFailure() << n << " differs at " << FirstDifference(fa[n], fb[n]);
    }
    if (!fa.count("CServer.sve") || !fa.count("CSObjects.map"))
        return testing::AssertionFailure() << a << " holds no save";
    return testing::AssertionSuccess();
}

// The entity block of the saved object with that number.
std::string SavedBlock(const std::string& objects, int id)
{
    std::string key = "\"s.Id\" \"" + std::to_string(id) + "\"";
    size_t at = objects.find(key);
    if (at == std::string::npos)
        return "";
    size_t start = objects.rfind("{\n", at), end = objects.find("}\n", at);
    return objects.substr(start, end - start);
}

std::string SavedValue(const std::string& block, const std::string& key)
{
    std::string k = "\"" + key + "\" \"";
    size_t at = block.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    return block.substr(at, block.find('"', at) - at);
}

class SaveGameRun : public testing::Test
{
protected:
    CServerRun mRun;

    std::string Slot(int n) { return mRun.mfBin() + "/../Data/Save/slot" + std::to_string(n); }

    // Types a command and waits until the server has run it.
    testing::AssertionResult Done(const std::string& tag)
    {
        mRun.mfType("echo " + tag);
        return mRun.mfAwaitLog(tag + " \n", 120);
    }
};

} // namespace

TEST_F(SaveGameRun, DedicatedSaveLoadSaveGivesTheSameSlot)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("bot f=dm_char1");
    mRun.mfType("bot f=dm_char2");
    int ann = mRun.mfStartClient("ann", { "-state", "-time", "240" },
                                 { "0.2 cmd name Ann", "0.5 move 64 0 0", "2.5 move 0 0 0" });
    int bob = mRun.mfStartClient("bob", { "-state", "-time", "240" },
                                 { "0.2 cmd name Bob", "0.5 move -64 0 0", "1.5 move 0 0 0" });
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "snapshot", 60, 100));
    ASSERT_TRUE(mRun.mfAwaitClient(bob, "snapshot", 60, 100));
    mRun.mfType("savegame s=1");
    ASSERT_TRUE(Done("saved"));
    mRun.mfType("loadgame s=1; savegame s=2");
    ASSERT_TRUE(Done("loaded"));
    EXPECT_TRUE(SlotsEqual(Slot(1), Slot(2))) << mRun.mfServerLog();
    if (const char* keep = getenv("NORVA_SAVE_KEEP"))
        fs::copy(mRun.mfBin() + "/../Data/Save", keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}
