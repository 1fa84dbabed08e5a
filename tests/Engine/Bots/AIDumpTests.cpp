// A bot's files: the stem they share inside the cache folder, the AI dump
// of a world, the crash folder and the trace statistics of the log.
#include <gtest/gtest.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include "AIFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as written, including line ends and non-ASCII text. A file that
// cannot be opened gives an empty string, so callers check for content.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists the directory entries whose names end in the given text. With the error code, a folder
// that does not exist gives an empty list instead of an exception. The order of the result is not
// fixed.
std::vector<fs::path> Entries(const std::string& dir, const std::string& ending)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        // The length is tested first because compare throws when its start position lies past the
        // end of the string.
        if (n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(e.path());
    }
    return out;
}

// A small AI with one objective and one circumstance, each as a template ("1") and as an object
// made from it ("0"). Class names are written in both letter cases.
const char* kDumpAI =
    "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Kurt\"\n}\n"
    "{\n \"classname\" \"Objective\"\n \"name\" \"OB_Walk\"\n \"template\" \"1\"\n \"&WALK_SPEED\" \"2.5\"\n}\n"
    "{\n \"classname\" \"objective\"\n \"name\" \"OB_Walk\"\n \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"Circumstance\"\n \"name\" \"C_Near\"\n \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"circumstance\"\n \"name\" \"C_Near\"\n \"template\" \"0\"\n}\n";

} // namespace

TEST(BotFiles, StemsAreOneFileNameWithTheIdsMagnitude)
{
    // With thousands set only the last three digits of the id are kept, so 1234 gives 234. The
    // sign is dropped, and INT_MIN must give 2147483648, which does not fit an int and so cannot
    // come from simply negating it. Separators, the colon and a leading dot become underscores,
    // and an empty or null name becomes Anonymous.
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
    // The name is cut to 64 characters before the id is added, so a long name cannot push the id
    // out of the stem.
    EXPECT_EQ(IdealFileStem(std::string(300, 'n').c_str(), 1, true), std::string(64, 'n') + "1");
}

TEST_F(AIWorldTest, LogsStayInTheCacheFolderWhateverTheBotIsCalled)
{
    snprintf(mpBot->ps->mName, sizeof mpBot->ps->mName, "%s", "../../x");
    mpBot->global_id = 1234;
    SetVariable("ai_write_bot_log", "1");
    mpWorld->mfLogPrintf("hello\n");
    mpWorld->mfErrPrintf("oops\n");
    // The files are closed before they are read, so text still held in a buffer reaches the disk.
    mpWorld->mfCloseLogs();
    SetVariable("ai_write_bot_log", "0");
    // The id 1234 appears as 234 in log names. The log also holds header text, so it is searched,
    // while the error file must match exactly.
    EXPECT_NE(ReadText(mDir + "/_._.._x234.log").find("hello"), std::string::npos);
    EXPECT_EQ(ReadText(mDir + "/_._.._x234.err"), "oops\n");
    // Two folders up is where the unchanged name "../../x" would have placed the log.
    EXPECT_FALSE(fs::exists(fs::path(mDir).parent_path().parent_path() / "x234.log"));
    EXPECT_EQ(Entries(mDir, ".log").size(), 1u);
}

TEST_F(AIWorldTest, TheDumpHoldsTheWorldAndEveryObjectWithWholePointers)
{
    mfWriteAI("dumped", kDumpAI);
    mfSpawnAI("dumped");
    // Owned: the pistol and the shotgun; in hands the shotgun; a rocket
    // launcher pending.
    mpBot->ps->stats[7] = 0x5;
    mpBot->ps->stats[2] = 2;
    mpBot->ps->stats[1] = 5;
    // Without a folder nothing is written and the result is 0.
    EXPECT_EQ(mpWorld->mfWriteAIDump(nullptr, nullptr), 0);
    ASSERT_EQ(mpWorld->mfWriteAIDump(mDir.c_str(), "== header =="), 1);
    // The dump's name carries the whole id, unlike the log's name, which keeps three digits. Hence
    // false here and true in the log tests.
    std::string stem = IdealFileStem(mpBot->ps->mName, mpBot->global_id, false);
    const std::string dump = ReadText(mDir + "/" + stem + ".aidump");
    ASSERT_FALSE(dump.empty());
    // The header's 12 characters and a newline make 13, and they must stand at the very start.
    EXPECT_EQ(dump.compare(0, 13, "== header ==\n"), 0);
    // The owned weapons 0x5 have bits 0 and 2 set, which the dump shows as 0x005 with places 1 and
    // 3 filled in and a dash in the others.
    for (const char* part : { "NOfOperationsTraces     = ", "         AI_file - \"dumped\"\n", "---===<<<ALIVE OBJECT>>>===---",
                              "---===<<<  TEMPLATE  >>>===---", "name = OB_Walk  ---", "name = C_Near  ---",
                              "myTemplate= 0x", "parent    = NULL\n", "main_objective = 0x",
                              "      ******** MailBox ********\n", "global_id_counter - ",
                              ": 0x005 ( 1  -  3  -  -  -  -  - )\n",
                              " \xE2 \xF0\xF3\xEA\xE0\xF5: 2 (SHOTGUN)\n" })
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    // Every pointer is "0x" and sixteen hex digits.
    std::regex pointer("0x[0-9A-Fa-f]*");
    int pointers = 0;
    // Words starting with "0x" are sorted by length: 10 characters are a prefix and eight digits,
    // 5 a prefix and three digits. The rest count as pointers and need 2 + 16 = 18.
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), pointer); it != std::sregex_iterator(); ++it) {
        std::string p = it->str();
        if (p.size() == 10 || p.size() == 5)
            continue;   // a "0x%08X" word or the "0x%03X" weapon bits
        EXPECT_EQ(p.size(), 18u) << p;
        pointers++;
    }
    // Without this the loop would also pass on a dump in which no pointer was found.
    EXPECT_GT(pointers, 0);
    // A library's own pointer format may add a second "0x" or print null as "(nil)", so neither
    // text may appear in the dump.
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
    // The two calls come right after each other. When they fall in the same second they share one
    // folder, and that folder must still hold a single dump.
    mpWorld->mfWriteCrashDump("boom");
    mpWorld->mfWriteCrashDump("boom again");
    std::vector<fs::path> folders = Entries(mDir, ".CRUSH");
    ASSERT_GE(folders.size(), 1u);
    ASSERT_LE(folders.size(), 2u);   // the two calls may straddle a second
    std::vector<fs::path> dumps = Entries(folders[0].string(), ".aidump");
    ASSERT_EQ(dumps.size(), 1u);
    std::string first = ReadText(dumps[0].string());
    // Either message is accepted, since the two calls may have shared the folder and Entries
    // returns folders in no fixed order.
    EXPECT_TRUE(first.compare(0, 5, "boom\n") == 0 || first.compare(0, 11, "boom again\n") == 0) << first.substr(0, 40);
    EXPECT_EQ(msCrash.size(), 2u);
}

TEST_F(AIWorldTest, TraceStatisticsCutModulesAndStopAtTheTableEnd)
{
    // The statistics table is shared by the whole process, so it is emptied here and again at the
    // end.
    ResetTraceStats();
    std::string exact(29, 'm'), longer = "x" + std::string(29, 'm');
    CountTraceCall(exact.c_str(), 10);
    CountTraceCall(longer.c_str(), 10);   // its last 29 characters: the same row
    CountTraceCall(nullptr, 10);
    // The 29-character name and the 30-character one, cut to its last 29, meet in one row with a
    // count of 2. The call with a null module adds neither a row nor a count.
    ASSERT_EQ(TraceStatsRows(), 1);
    EXPECT_EQ(TraceStatsRow(0)->counter, 2);
    EXPECT_EQ(std::string(TraceStatsRow(0)->module), exact);
    // One row is in use, so of these 299 new lines only 1 to 255 find a place. The calls after
    // them leave the table as it is.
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
    // Four heading lines, 256 rows and one closing line. The first row is therefore msLog[4], and
    // the second printing, with the variable off, has added nothing.
    ASSERT_EQ(msLog.size(), 4u + 256u + 1u);
    char row[64];
    // The module is padded to 30 characters, so the longest name kept, with 29, still gets one
    // space in front.
    snprintf(row, sizeof row, "%30s|%5i|%5i\n", exact.c_str(), 10, 2);
    EXPECT_EQ(msLog[4], row);
    // The first row counted 2 calls and the other 255 rows one each, so the heading shows 257.
    // Calls refused by the full table are not part of the sum.
    int total = 2 + 255;
    EXPECT_NE(msLog[1].find(std::to_string(total)), std::string::npos) << msLog[1];
    ResetTraceStats();
}

namespace {

// Gives the world distinct values, so a field that is lost or swapped in the save file shows up.
// The broken file test uses the same values as the ones that must survive a refused line.
void SetState(CIdeal_AI_World* w)
{
    w->WorldInteger = 17;
    w->CurPointCheckTime = 3.25f;
    w->NOfCurPointChecks = 2;
    w->OutLines = 7;
    w->OutPage = 3;
    w->MaxPass = 4;
    w->LogPageLines = 12;
    w->AI_Frame = 77;
    w->TraceSearchSteps = 300;
    w->NearPointsStamp = -5;
    w->LandingSpeedThreshold = 1.5f;
    // Bits 0 and 3 are saved as five separate digits with the lowest bit first, which is the line
    // "1 0 0 1 0" the save test looks for.
    w->WorldFlags = (1u << 0) | (1u << 3);
    w->knock_info.DirForLook[0] = 0.5f;
    w->knock_info.DirForMove[2] = -1;
    w->knock_info.Direct_latched_buttons = 0x24;
    w->knock_info.Direct_prohibited_buttons = 0x3;
    w->FOVextension = 0.25f;
    w->TypeOfWaitedEvent = 19;
    w->IChannel_Capacity = 80;
}

} // namespace

// The world's own save file reads back what it wrote, and saves the same.
TEST_F(AIWorldTest, TheWorldStateSavesAndLoadsBackTheSame)
{
    mfWriteAI("dumped", kDumpAI);
    mfSpawnAI("dumped");
    ASSERT_NE(mpWorld->main_objective, nullptr);
    // The address is remembered because loading must lead back to this same live object, not to a
    // copy of it.
    CIdealObject* main = mpWorld->main_objective;
    SetState(mpWorld);
    const int counter = mpWorld->global_id_counter;
    ASSERT_EQ(mpWorld->mfSaveState(mDir.c_str()), 1);
    const std::string saved = ReadText(mDir + "/IdealAIWorld.sve");
    EXPECT_NE(saved.find("\n1 0 0 1 0\n"), std::string::npos) << saved;
    EXPECT_TRUE(fs::exists(mDir + "/EventHeap.sve"));

    // The fields are wiped before loading, so a value found afterwards can only have come from the
    // file.
    mpWorld->AI_Frame = 0;
    mpWorld->WorldFlags = 0;
    mpWorld->knock_info = {};
    mpWorld->main_objective = nullptr;
    mpWorld->global_id_counter = 0;
    mpWorld->MaxPass = 0;
    EXPECT_TRUE(mpWorld->mfLoadState(mDir.c_str()));
    EXPECT_EQ(mpWorld->AI_Frame, 77);
    EXPECT_EQ(mpWorld->WorldFlags, (1u << 0) | (1u << 3));
    EXPECT_FLOAT_EQ(mpWorld->knock_info.DirForLook[0], 0.5f);
    EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons, 0x24u);
    EXPECT_EQ(mpWorld->main_objective, main);
    EXPECT_EQ(mpWorld->global_id_counter, counter);
    EXPECT_EQ(mpWorld->MaxPass, 4);
    ASSERT_EQ(mpWorld->mfSaveState(mDir.c_str()), 1);
    // Comparing the whole text also covers the saved fields that are not checked one by one,
    // should the load have disturbed them.
    EXPECT_EQ(ReadText(mDir + "/IdealAIWorld.sve"), saved);
    EXPECT_EQ(mpWorld->mfSaveState(nullptr), 0);
}

// A broken world file: what reads is taken, what does not keeps its value.
TEST_F(AIWorldTest, ABrokenWorldFileKeepsWhatDoesNotRead)
{
    mfWriteAI("dumped", kDumpAI);
    mfSpawnAI("dumped");
    SetState(mpWorld);
    // A good file is saved once and serves as the base from which each broken one is made.
    ASSERT_EQ(mpWorld->mfSaveState(mDir.c_str()), 1);
    std::vector<std::string> lines;
    {
        std::istringstream in(ReadText(mDir + "/IdealAIWorld.sve"));
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    // The cases below address lines by number, up to 26 for the id counter. A change in the file's
    // layout must stop the test here, before it damages the wrong line.
    ASSERT_EQ(lines.size(), 27u);
    // A case either replaces one line or, with line at -1, keeps only the first lines. whole is
    // the result expected from the load: a line with a refused value still counts as read, while
    // missing lines make it false.
    struct SCase
    {
        const char* what;
        int         line;   // 0-based; -1: cut after `keep` lines
        std::string text;
        int         keep;
        bool        whole;
    };
    const SCase cases[] = {
        { "flight point 70000", 18, "70000", 0, true },
        { "NaN landing speed", 16, "nan", 0, true },
        { "MaxPass 99", 11, "99", 0, true },
        { "a 5000-character AI file", 0, std::string(5000, 'a'), 0, true },
        { "AI file ../x", 0, "../x", 0, true },
        { "a lower id counter", 26, "3", 0, true },
        { "cut after 14 lines", -1, "", 14, false },
        { "empty", -1, "", 0, false },
    };
    for (const SCase& c : cases) {
        // Earlier cases have loaded into the same world, so its state is set again for each one.
        SetState(mpWorld);
        mpWorld->LandingSpeedThreshold = 1.5f;
        mpWorld->FlyPoint = nullptr;
        const int counter = mpWorld->global_id_counter;
        // Works on a copy, so the damage of one case does not reach the next.
        std::vector<std::string> l = lines;
        if (c.line >= 0)
            l[c.line] = c.text;
        else
            l.resize(c.keep);
        std::string text;
        for (const std::string& s : l)
            text += s + "\n";
        FILE* f = fopen((mDir + "/IdealAIWorld.sve").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        // The value differs from the 77 in the file, so it shows afterwards whether the load got
        // as far as this field.
        mpWorld->AI_Frame = 1;
        EXPECT_EQ(mpWorld->mfLoadState(mDir.c_str()), c.whole) << c.what;
        EXPECT_EQ(mpWorld->FlyPoint, nullptr) << c.what;
        EXPECT_FLOAT_EQ(mpWorld->LandingSpeedThreshold, 1.5f) << c.what;
        EXPECT_EQ(mpWorld->MaxPass, 4) << c.what;
        // Loading may raise the id counter but not lower it: the file's 3 is below the current
        // value and must be passed over.
        EXPECT_GE(mpWorld->global_id_counter, counter) << c.what;
        // The frame number lies within the first 14 lines. A file cut after 14 lines therefore
        // still gives 77, and only the empty one leaves the 1.
        EXPECT_EQ(mpWorld->AI_Frame, c.line >= 0 || c.keep > 13 ? 77 : 1) << c.what;
        // Neither the 5000-character name nor the one with a path in it may replace the current AI
        // file.
        EXPECT_STREQ(mpWorld->AI_file, "dumped") << c.what;
    }
}

// The dump's event table: two instructions on one pair are one listed
// entry and two in all; a type without entries shows its dash.
TEST_F(AIWorldTest, TheDumpsEventTableCountsListedEntriesAndRings)
{
    mfWriteAI("disp",
              "{\n \"classname\" \"Instruction\" \"name\" \"I1\" \"template\" \"0\"\n"
              " \"eventtypes\" \"22\" \"event0subtypes\" \"1\"\n}\n"
              "{\n \"classname\" \"Instruction\" \"name\" \"I2\" \"template\" \"0\"\n"
              " \"eventtypes\" \"22\" \"event0subtypes\" \"1\"\n}\n");
    mfSpawnAI("disp");
    ASSERT_EQ(mpWorld->mfWriteAIDump(mDir.c_str(), nullptr), 1);
    const std::string dump = ReadText(mDir + "/" + IdealFileStem(mpBot->ps->mName, mpBot->global_id, false) + ".aidump");
    // I1 and I2 both wait for event type 22 with subtype 1. They share one listed link, so the
    // second column shows 1, and the third counts both instructions and shows 2.
    EXPECT_NE(dump.find("  22 |   1  |   2 | I1(1); I2(1); \n"), std::string::npos) << dump.substr(0, 3000);
    EXPECT_NE(dump.find("  21 |   0  |   0 |        -\n"), std::string::npos);
    EXPECT_NE(dump.find("Types|NLinks|Total|                   Rules\n"), std::string::npos);
}

// A world without a main objective shows a null one and no target
// section; a template nobody uses is marked in its description lines; the
// reports list every live object's record by kind.
TEST_F(AIWorldTest, TheDumpShowsNoMainObjectiveUnusedTemplatesAndTheReports)
{
    // R_Nobody is a template that no other block names, while the C_Near template is used by the
    // object that follows it. With no objective in the text the world has no main one.
    mfWriteAI("unused",
              "{\n \"classname\" \"Rule\" \"name\" \"R_Nobody\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Circumstance\" \"name\" \"C_Near\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"circumstance\" \"name\" \"C_Near\" \"template\" \"0\"\n}\n");
    mfSpawnAI("unused");
    ASSERT_EQ(mpWorld->main_objective, nullptr);
    ASSERT_EQ(mpWorld->mfWriteAIDump(mDir.c_str(), nullptr), 1);
    const std::string dump =
        ReadText(mDir + "/" + IdealFileStem(mpBot->ps->mName, mpBot->global_id, false) + ".aidump");
    // A null pointer is printed at full width, with sixteen zeros, like the other pointers.
    EXPECT_NE(dump.find("main_objective = 0x0000000000000000; \n"), std::string::npos);
    EXPECT_EQ(dump.find("TargetsFild"), std::string::npos);
    const size_t unused = dump.find("UNUSED! ");
    // This has to stop the test when no mark is found, because the loop below would then not run
    // at all and prove nothing.
    ASSERT_NE(unused, std::string::npos);
    // Every marked line is the unused rule's.
    for (size_t at = unused; at != std::string::npos; at = dump.find("UNUSED! ", at + 1)) {
        // The line starts one past the newline before the mark. On the first line of the dump
        // rfind gives npos, and adding 1 wraps it to 0, the right start.
        size_t a = dump.rfind('\n', at) + 1, b = dump.find('\n', at);
        std::string line = dump.substr(a, b - a);
        EXPECT_NE(line.find("R_Nobody"), std::string::npos) << line;
    }
    for (const char* part : { "     Circumstances -   1 (", " AI_Templates size - ", "   In total circumstances data: 24\n",
                              "\n   ============= HashNums =============\n", "StringBufs[0]: head = " })
        EXPECT_NE(dump.find(part), std::string::npos) << part;
}

// With the log on: the header names the bot in the log's own code page,
// the first print opens the log with a whole page separator, and a page
// separator later lists the objectives with the main one marked.
TEST_F(AIWorldTest, TheLogOpensWithItsHeaderAndAWholePageSeparator)
{
    // The log is switched on before spawning because the header is already in the file once the
    // spawn is done. The bot's name is set before it for the same reason, since the header
    // contains it.
    SetVariable("ai_write_bot_log", "1");
    mfWriteAI("dumped", kDumpAI);
    snprintf(mpBot->ps->mName, sizeof mpBot->ps->mName, "Kurt");
    mfSpawnAI("dumped");
    const std::string path = mDir + "/" + IdealFileStem(mpBot->ps->mName, mpBot->global_id, true) + ".log";
    // "Log-" and the cp1251 word for "file" of the bot.
    EXPECT_EQ(ReadText(path).find("   Log-\xF4\xE0\xE9\xEB \xE1\xEE\xF2\xE0 Kurt. "), 0u) << ReadText(path);
    // Closing the log makes the next print open it again, which is the step that has to put a page
    // separator in front of its line.
    mpWorld->mfCloseLogs();
    mpWorld->mfLogPrintf("first\n");
    mpWorld->mfWriteLogPageSeparator();
    mpWorld->mfCloseLogs();
    SetVariable("ai_write_bot_log", "0");
    const std::string log = ReadText(path);
    for (const char* part : { "BTrace.is_valid    = ", "main_objective->BuildTraceCounter        = ",
                              "___ \xD1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 \xF4\xE8\xE7\xE8\xF7\xE5\xF1\xEA\xEE\xE3\xEE \xF2\xE5\xEB\xE0 ___\n",
                              " || OB_Walk (main_objective)\n", " || C_Near  LastTime=", "      ******** MailBox ********\n",
                              " frame |time |             message\n" })
        EXPECT_NE(log.find(part), std::string::npos) << part;
    // One separator on opening, before the print, and one asked for.
    const size_t first = log.find(" frame |time |"), print = log.find("| first\n");
    // The first table heading in the file belongs to the separator written on opening, so it must
    // come before the printed line.
    EXPECT_LT(first, print);
    // The search starts at the printed line, so it finds the separator asked for afterwards and
    // not the opening one.
    EXPECT_NE(log.find("BTrace.is_valid", print), std::string::npos);
}

// A separator due while the log is closed opens it with one; any line of
// the log opens it the same way; the count of frames starts again, log on
// or off, so the separator is due only every 120 frames.
TEST_F(AIWorldTest, ASeparatorDueWhileTheLogIsClosedIsWrittenOnceAndTheCountStartsAgain)
{
    mfWriteAI("dumped", kDumpAI);
    snprintf(mpBot->ps->mName, sizeof mpBot->ps->mName, "Kurt");
    mfSpawnAI("dumped");
    const std::string path = mDir + "/" + IdealFileStem(mpBot->ps->mName, mpBot->global_id, true) + ".log";
    // Counts page separators by their table heading. The log must be closed before each use, so
    // that the file is complete.
    auto separators = [&] {
        const std::string log = ReadText(path);
        int n = 0;
        for (size_t at = log.find(" frame |time |"); at != std::string::npos; at = log.find(" frame |time |", at + 1))
            n++;
        return n;
    };
    // 121 is past the limit of 120 frames, so a separator is due. The log is off at this point,
    // and the count must still go back to 0.
    mpWorld->LogPageLines = 121;
    mpWorld->mfWriteLogPageSeparator();
    EXPECT_EQ(mpWorld->LogPageLines, 0);
    SetVariable("ai_write_bot_log", "1");
    mpWorld->mfCloseLogs();
    // Removing the file makes the separator count start from nothing. Removing a file that does
    // not exist is no error.
    fs::remove(path);
    mpWorld->LogPageLines = 121;
    mpBot->ps->stats[7] = 0x5;   // the owned weapons: pistol and shotgun
    mpBot->ps->stats[1] = 5;
    // Opening the log writes a separator, and the one that was due must not follow it as a second.
    // The count below is therefore 1.
    mpWorld->mfWriteLogPageSeparator();
    EXPECT_EQ(mpWorld->LogPageLines, 0);
    mpWorld->mfCloseLogs();
    EXPECT_EQ(separators(), 1);
    EXPECT_NE(ReadText(path).find(":        0x005 ( 1  -  3  - "), std::string::npos) << ReadText(path);
    // A continuation line also finds the log closed and opens it with a separator of its own. The
    // total of 2 further shows that opening adds to the file and does not empty it.
    mpWorld->mfLogContinuation("more\n");
    mpWorld->mfCloseLogs();
    SetVariable("ai_write_bot_log", "0");
    EXPECT_EQ(separators(), 2);
}

// Each kind counts its own record and, for instructions and rules, its
// dispatch entries; the unused estimate adds the kind's empty fields to the
// base's; the dump's closing line gives both.
TEST_F(AIWorldTest, EachKindSizesItsOwnRecordAndCountsItsEmptyFields)
{
    // The instruction waits for type 22 with subtypes 0, 1 and 2 and for type 5 with subtype 4,
    // which makes 4 dispatch entries. The rule takes sentence type 3 with subtypes 2 and 7, which
    // makes 2. The other kinds have none.
    mfWriteAI("sized",
              "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Sizer\"\n}\n"
              "{\n \"classname\" \"Sentence\" \"name\" \"S_Go\" \"template\" \"1\" \"type\" \"3\" \"subtype\" \"2\"\n}\n"
              "{\n \"classname\" \"Instruction\" \"name\" \"I_Look\" \"template\" \"1\" \"eventtypes\" \"22 5\""
              " \"event0subtypes\" \"0 1 2\" \"event1subtypes\" \"4\" \"sentences\" \"S_Go\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"R_Weigh\" \"template\" \"1\" \"senttypes\" \"3\""
              " \"sent0subtypes\" \"2 7\"\n}\n"
              "{\n \"classname\" \"Circumstance\" \"name\" \"C_Enemy\" \"template\" \"1\" \"min_dist\" \"64\""
              " \"min_pause\" \"0.5\" \"calc_procedure\" \"C_Nearst_Enemy\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"OB_Main\" \"template\" \"1\" \"instructions\" \"I_Look\""
              " \"rules\" \"R_Weigh\" \"check_procedure\" \"EnemyTracking_Check\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"OB_Main\" \"template\" \"0\" \"circumstances\" \"C_Enemy\"\n}\n");
    mfSpawnAI("sized");
    // Returns the first live object of a kind, or null when there is none. The assertion below
    // must pass before the pointers are used.
    auto only = [&](int kind) -> CIdealObject* {
        std::vector<CIdealObject*> live = mfLive(kind);
        return live.empty() ? nullptr : live[0];
    };
    auto* ob = static_cast<CIdeal_Objective_Object*>(only(E_IO_Objective));
    auto* ci = static_cast<CIdeal_Circumstance_Object*>(only(E_IO_Circumstance));
    ASSERT_TRUE(ob && ci && only(E_IO_Instruction) && only(E_IO_Rule) && only(E_IO_Sentence));
    // Points within 0.031 of the origin count as empty; one farther out and
    // a moved bot's own position do not.
    memset(ci->mPoints, 0, sizeof ci->mPoints);
    memset(ci->last_AO_pos, 0, sizeof ci->last_AO_pos);
    memset(ci->last_self_angles, 0, sizeof ci->last_self_angles);
    // At 0.02 this point is within the limit and counts as empty, while the -0.05 in point 5 does
    // not. That leaves 7 empty points.
    ci->mPoints[3][0] = 0.02f;
    ci->mPoints[5][2] = -0.05f;
    ci->last_self_pos[0] = 10;
    ci->last_self_pos[1] = ci->last_self_pos[2] = 0;
    ci->min_angle_dist = 0;
    // Enemy becomes the one target that is set, and the next two lines clear the other four. The
    // objective's row counts those as 4 empty targets.
    STargetsFild::mfSet(ob->TargetsFild.Enemy, ob->TargetsFild.EnemyRef, mpBot);
    ob->TargetsFild.Carrying = ob->TargetsFild.Defended = ob->TargetsFild.TargItem = nullptr;
    ob->TargetsFild.RPoint = nullptr;
    // The record and link sizes come from sizeof, so the expected totals follow the structures
    // when fields are added.
    const int link = (int)sizeof(SEvent_SS_Vertical_Link), base = (int)sizeof(CIdealObject);
    // The unused figures are byte estimates summed by field. For the instruction that is 84 + 92 +
    // 18 = 194, for the circumstance 84 + 4 + 24 = 112, and for the objective 24 + 16 + 66 = 106.
    // An empty target counts 4 bytes there, whatever the size of a pointer.
    const struct
    {
        int  kind;
        int  record;   // the kind's record
        int  entries;  // dispatch entries
        int  unused;   // the kind's empty fields, -1: the base's only
        std::vector<const char*> lines;   // of the kind's own dump
    } rows[] = {
        // 4 types unset (21 each), 13 + 15 + 64 subtype bytes, 3 sentence names (6 each).
        { E_IO_Instruction, (int)sizeof(CIdeal_Instruction_Object), 4, 4 * 21 + 92 + 3 * 6,
          { "NOfProcessing_Events - 2\n", "\n  22 | 0 (", "\n   5 | 4 (" } },
        { E_IO_Rule, (int)sizeof(CIdeal_Rule_Object), 2, -1, { "NOfProcessing_Sentences = 1\n", "\n     3  | 2, 7, \n" } },
        { E_IO_Sentence, (int)sizeof(CIdeal_Sentence_Object), 0, -1, { "SentFlags = 0\n" } },
        // 7 points, min_angle_dist, last_AO_pos and last_self_angles.
        { E_IO_Circumstance, (int)sizeof(CIdeal_Circumstance_Object), 0, 7 * 12 + 4 + 2 * 12,
          { "mPoints[ 5]=    0.0,    0.0,   -0.1  ", "min_dist        =   64.00\n",
            "last_self_pos   = (   10.0,    0.0,    0.0)\n", "calc_procedure - " } },
        // 4 procedure names, 4 of 5 targets, 5 instruction, 3 rule and 3 circumstance names.
        { E_IO_Objective, (int)sizeof(CIdeal_Objective_Object), 0, 4 * 6 + 4 * 4 + 11 * 6,
          { "check_procedure               - ", "TargetsFild.Enemy      = 0x", "NOfInstructions = 1\n",
            " 0) 0x", "NOfRules = 1\n", "NOfCircumstances = 1\n" } },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        CIdealObject* o = only(r.kind);
        // The qualified call runs the base's own version, so the difference is what the kind
        // itself adds: the part of its record beyond the base, plus one link for each dispatch
        // entry. For the instruction that is 4 links.
        EXPECT_EQ(o->mfGetSize() - o->CIdealObject::mfGetSize(), r.record - base + r.entries * link);
        const int kindUnused = o->mfGetUnUsedSize() - o->CIdealObject::mfGetUnUsedSize();
        // Kinds marked -1 add nothing to the base's estimate, so their difference must be 0.
        EXPECT_EQ(kindUnused, r.unused < 0 ? 0 : r.unused);
        // The dump is written to a temporary file, which disappears when it is closed. The rewind
        // below is needed between writing to it and reading it back.
        FILE* f = tmpfile();
        o->mfDump(f);
        rewind(f);
        std::string dump;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
            dump.append(buf, n);
        fclose(f);
        // The closing line gives the bare record first and the object's full size in brackets.
        // Only kinds with an estimate of their own add the unused size after it.
        std::string last = "size - " + std::to_string(r.record) + " bytes (" + std::to_string(o->mfGetSize()) + ")";
        if (r.unused >= 0)
            last += "; mfGetUnUsedSize - " + std::to_string(o->mfGetUnUsedSize());
        EXPECT_NE(dump.find(last + "\n"), std::string::npos) << last << "\n" << dump;
        for (const char* l : r.lines)
            EXPECT_NE(dump.find(l), std::string::npos) << l << "\n" << dump;
    }
    // A procedure leaves out its extended data, like a circumstance.
    CIdealObject* proc = only(E_IO_Procedure);
    // The AI text has no block for a procedure and only names two, in calc_procedure and
    // check_procedure.
    ASSERT_NE(proc, nullptr);
    // The extended data is subtracted from the record's part, and a procedure without any
    // subtracts 0.
    EXPECT_EQ(proc->mfGetSize() - proc->CIdealObject::mfGetSize(),
              (int)sizeof(CIdeal_Procedure_Object) - base - (proc->ExData ? proc->ExData->mfGetSize() : 0));
}
