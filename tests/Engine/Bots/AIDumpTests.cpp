// A bot's files: the stem they share inside the cache folder, the AI dump
// of a world, the crash folder and the trace statistics of the log.
#include <gtest/gtest.h>
#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include "AIFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> Entries(const std::string& dir, const std::string& ending)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(e.path());
    }
    return out;
}

const char* kDumpAI =
    "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Kurt\"\n}\n"
    "{\n \"classname\" \"Objective\"\n \"name\" \"OB_Walk\"\n \"template\" \"1\"\n \"&WALK_SPEED\" \"2.5\"\n}\n"
    "{\n \"classname\" \"objective\"\n \"name\" \"OB_Walk\"\n \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"Circumstance\"\n \"name\" \"C_Near\"\n \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"circumstance\"\n \"name\" \"C_Near\"\n \"template\" \"0\"\n}\n";

} // namespace

TEST(BotFiles, StemsAreOneFileNameWithTheIdsMagnitude)
{
    const struct
    {
        const char* name;
        int         id;
        bool        thousands;
        std::string stem;
    } cases[] = {
        { "Kurt", 1234, true, "Kurt234" },
        { "Kurt", 1234, false, "Kurt1234" },
        { "../../x", 7, true, "_._.._x7" },
        { "a/b\\c:d", 7, true, "a_b_c_d7" },
        { "", 5, true, "Anonymous5" },
        { nullptr, -5, true, "Anonymous5" },
        { "Kurt", INT_MIN, false, "Kurt2147483648" },
        { "Kurt", INT_MIN, true, "Kurt648" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdealFileStem(c.name, c.id, c.thousands), c.stem) << (c.name ? c.name : "null") << " " << c.id;
    EXPECT_EQ(IdealFileStem(std::string(300, 'n').c_str(), 1, true), std::string(64, 'n') + "1");
}

TEST_F(AIWorldTest, LogsStayInTheCacheFolderWhateverTheBotIsCalled)
{
    snprintf(mpBot->ps->mName, sizeof mpBot->ps->mName, "%s", "../../x");
    mpBot->global_id = 1234;
    SetVariable("ai_write_bot_log", "1");
    mpWorld->mfLogPrintf("hello\n");
    mpWorld->mfErrPrintf("oops\n");
    mpWorld->mfCloseLogs();
    SetVariable("ai_write_bot_log", "0");
    EXPECT_NE(ReadText(mDir + "/_._.._x234.log").find("hello"), std::string::npos);
    EXPECT_EQ(ReadText(mDir + "/_._.._x234.err"), "oops\n");
    EXPECT_FALSE(fs::exists(fs::path(mDir).parent_path().parent_path() / "x234.log"));
    EXPECT_EQ(Entries(mDir, ".log").size(), 1u);
}

TEST_F(AIWorldTest, TheDumpHoldsTheWorldAndEveryObjectWithWholePointers)
{
    mfWriteAI("dumped", kDumpAI);
    mfSpawnAI("dumped");
    EXPECT_EQ(mpWorld->mfWriteAIDump(nullptr, nullptr), 0);
    ASSERT_EQ(mpWorld->mfWriteAIDump(mDir.c_str(), "== header =="), 1);
    std::string stem = IdealFileStem(mpBot->ps->mName, mpBot->global_id, false);
    const std::string dump = ReadText(mDir + "/" + stem + ".aidump");
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.compare(0, 13, "== header ==\n"), 0);
    for (const char* part : { "NOfOperationsTraces     = ", "         AI_file - \"dumped\"\n", "---===<<<ALIVE OBJECT>>>===---",
                              "---===<<<  TEMPLATE  >>>===---", "name = OB_Walk  ---", "name = C_Near  ---",
                              "myTemplate= 0x", "parent    = NULL\n", "main_objective = 0x",
                              "      ******** MailBox ********\n", "global_id_counter - " })
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    // Every pointer is "0x" and sixteen hex digits.
    std::regex pointer("0x[0-9A-Fa-f]*");
    int pointers = 0;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), pointer); it != std::sregex_iterator(); ++it) {
        std::string p = it->str();
        if (p.size() == 10 || p.size() == 5)
            continue;   // a "0x%08X" word or the "0x%03X" weapon bits
        EXPECT_EQ(p.size(), 18u) << p;
        pointers++;
    }
    EXPECT_GT(pointers, 0);
    EXPECT_EQ(dump.find("0x0x"), std::string::npos);
    EXPECT_EQ(dump.find("(nil)"), std::string::npos);
    // Without an AI file nothing is written.
    mpWorld->AI_file = nullptr;
    EXPECT_EQ(mpWorld->mfWriteAIDump(mDir.c_str(), nullptr), 0);
}

TEST_F(AIWorldTest, ACrashFolderHoldsOneDumpHeadedByTheMessage)
{
    mfWriteAI("dumped", kDumpAI);
    mfSpawnAI("dumped");
    mpWorld->mfWriteCrashDump("boom");
    mpWorld->mfWriteCrashDump("boom again");
    std::vector<fs::path> folders = Entries(mDir, ".CRUSH");
    ASSERT_GE(folders.size(), 1u);
    ASSERT_LE(folders.size(), 2u);   // the two calls may straddle a second
    std::vector<fs::path> dumps = Entries(folders[0].string(), ".aidump");
    ASSERT_EQ(dumps.size(), 1u);
    std::string first = ReadText(dumps[0].string());
    EXPECT_TRUE(first.compare(0, 5, "boom\n") == 0 || first.compare(0, 11, "boom again\n") == 0) << first.substr(0, 40);
    EXPECT_EQ(msCrash.size(), 2u);
}

TEST_F(AIWorldTest, TraceStatisticsCutModulesAndStopAtTheTableEnd)
{
    ResetTraceStats();
    std::string exact(29, 'm'), longer = "x" + std::string(29, 'm');
    CountTraceCall(exact.c_str(), 10);
    CountTraceCall(longer.c_str(), 10);   // its last 29 characters: the same row
    CountTraceCall(nullptr, 10);
    ASSERT_EQ(TraceStatsRows(), 1);
    EXPECT_EQ(TraceStatsRow(0)->counter, 2);
    EXPECT_EQ(std::string(TraceStatsRow(0)->module), exact);
    for (int line = 1; line < 300; line++)
        CountTraceCall("IdealRoutes.cpp", line);
    EXPECT_EQ(TraceStatsRows(), 256);

    SetVariable("ai_write_bot_log", "1");
    SetVariable("ai_trace_stats", "1");
    msLog.clear();
    mpWorld->mfWriteTraceStats();
    SetVariable("ai_trace_stats", "0");
    mpWorld->mfWriteTraceStats();   // off: nothing more
    SetVariable("ai_write_bot_log", "0");
    mpWorld->mfCloseLogs();
    ASSERT_EQ(msLog.size(), 4u + 256u + 1u);
    char row[64];
    snprintf(row, sizeof row, "%30s|%5i|%5i\n", exact.c_str(), 10, 2);
    EXPECT_EQ(msLog[4], row);
    int total = 2 + 255;
    EXPECT_NE(msLog[1].find(std::to_string(total)), std::string::npos) << msLog[1];
    ResetTraceStats();
}
