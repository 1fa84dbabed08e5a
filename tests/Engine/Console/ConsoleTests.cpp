// The on-screen console: lines, settings, input editing, history, name
// completion, drawing through a recording render object, and the print route.
#include <gtest/gtest.h>
#include "TestAppState.h"
#include <fstream>
#include <memory>
#include <string>
#include "RecordingRender.h"
#include "CaptureSystem.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Screen.h"
#include "Shared/Basic/IniFile.h"

namespace {

// A system object with a clock the test sets; prints take the system's own
// route, so the console window output is captured as it is written.
class CConsoleSystem : public CCaptureSystem
{
public:
    // Time stands still unless a test moves it, which makes blinking, marker pictures and message
    // delays exact.
    unsigned mnNow = 1000000;    // milliseconds

    CConsoleSystem() { mbPassPrints = true; }
    unsigned mfMilliseconds() override { return mnNow; }
};

// The body can be empty because the tests look at the names and at the pending command text, not
// at the effect of a command.
void NoOp() {}

// Names for completion, registered once: two commands, three variables.
CVariable gZqGamma = { "zq_gamma", "1", VF_RESTARTMAP };
// The flags choose the colour of a completion: VF_RESTARTMAP gives green, VF_RESTARTGAME cyan, and
// a variable with neither has a colour of its own.
CVariable gZqDelta = { "zq_delta", "2", VF_RESTARTGAME };
CVariable gZqEps   = { "zq_eps", "three", 0 };
CVariable gVidW    = { "vid_Width", "640", 0 };
CVariable gVidH    = { "vid_Height", "480", 0 };

// The static flag is needed because SetUp calls this for every test, while gCmd and the variables
// are globals that outlive the fixture.
void RegisterNames()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    gCmd.mfInit();
    gCmd.mfAddCommand("zqalpha", NoOp);
    gCmd.mfAddCommand("zqbeta", NoOp);
    gZqGamma.mfRegister();
    gZqDelta.mfRegister();
    gZqEps.mfRegister();
    gVidW.mfRegister();
    gVidH.mfRegister();
}

// The console and most of what it reads are globals, so the fixture puts them into a known state
// before each test and detaches its own render object and profile afterwards.
class Console : public testing::Test
{
protected:
    CConsoleSystem   sys;
    CRecordingRender render;
    CIniFile*        mpSavedProfile = nullptr;
    // Owns the profile that gpProfile points to after Settings. TearDown puts the saved pointer
    // back before this member is destroyed.
    std::unique_ptr<CIniFile> mpProfile;

    ~Console() noexcept override {}

    void SetUp() override
    {
        mpSavedProfile = gpProfile;
        // Without a profile mfInit works from the built-in settings. Tests that need others call
        // Settings, which initialises the console a second time.
        gpProfile = nullptr;
        RegisterNames();
        MSG_Clear(&gCmd.mText);
        SetLevelLoaded(false);
        gClient = CClient();
        gInterface = CInterface();
        gScreen.mbInFrame = 0;
        gnInterfaceMode = IM_GAME;
        gnDedicated = 0;
        cv_Developer.mfRegister();
        cv_Developer.mfSet("0");
        render.mfOpen("test");
        gpRender = &render;
        gConsole.mfInit();
        // Completion is off by default here, so the input holds exactly what was typed unless a
        // test turns it on.
        SetVariable("con_predict", "0");
        SetVariable("con_Enable", "1");
        SetVariable("con_ScreenStatFont", "0");
        // The size is set again for each test because variables keep their values, and one test
        // narrows the screen to 320.
        SetVariable("vid_Width", "640");
        SetVariable("vid_Height", "480");
        gConsole.mbListMode = 0;
        // Marks the logo as not loaded, so the next draw that needs it loads it and the recorder
        // sees the load.
        gConsole.mnLogo = -1;
    }
    void TearDown() override
    {
        gConsole.mfShutdown();
        MSG_Clear(&gCmd.mText);
        // The render object is a member of the fixture, so the global pointer must not outlive it.
        gpRender = nullptr;
        gpProfile = mpSavedProfile;
    }

    // Starts the console again with these [Console] settings.
    void Settings(const char* text)
    {
        // One file per test: the tests may run side by side.
        std::string path = std::string("console_") +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // CIniFile reads it.
        std::ofstream(path) << "[Console]\n" << text;
        // A second call destroys the earlier profile here while gpProfile still points to it, so
        // the pointer must be set again before mfInit runs.
        mpProfile = std::make_unique<CIniFile>(path.c_str(), ';');
        gpProfile = mpProfile.get();
        gConsole.mfInit();
    }
    // Every character must be accepted. The cast keeps characters above 127 from becoming negative
    // key codes, which mfKey does not handle.
    void Type(const char* text)
    {
        for (const char* p = text; *p; p++)
            EXPECT_EQ(gConsole.mfKey((unsigned char)*p), 1);
    }
    void Enter(const char* text)
    {
        Type(text);
        gConsole.mfKey(10);
    }
    std::string Input() const { return gConsole.mpInput; }
    std::string Line(int i) const { return gConsole.mppLines[i]; }
    // The length comes from mnCurSize, so the result does not depend on a terminator in the
    // buffer.
    std::string Pending() const { return std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize); }
    void Draw()
    {
        // Forgets earlier calls, so the checks after Draw see one frame and nothing from setup or
        // previous frames.
        render.mCalls.clear();
        gConsole.mfDraw();
    }
    // Texts drawn at the left margin, in order: the console's own lines.
    std::vector<std::string> LeftTexts() const
    {
        std::vector<std::string> out;
        for (auto& c : render.mfCalls("mfDrawText"))
            if (c.x == 4)
                out.push_back(c.mText);
        return out;
    }
    // A game counts as played only with a level loaded, signon 4 and state 2 together.
    // mfBeginFrame must follow, since it turns these into mbFreeStanding.
    void PlayGame()
    {
        SetLevelLoaded(true);
        gClient.mSignon = 4;
        gClient.mState = 2;
        gConsole.mfBeginFrame();
    }
};

// ---------------------------------------------------------------- lines

TEST_F(Console, LinesKeepTheirMarkupAndWaitForTheirLineFeed)
{
    gConsole.mfPrintf("\\b255/0/0/255|red %s\n", "alert");
    gConsole.mfPrintf("par");
    EXPECT_EQ(gConsole.mnLines, 1);
    // The first line feed completes "par" to "partial", the next two give "one" and an empty line,
    // and "two" has no line feed and stays pending. That makes four lines with the red one.
    gConsole.mfPrintf("tial\none\n\ntwo");
    ASSERT_EQ(gConsole.mnLines, 4);
    EXPECT_EQ(Line(0), "\\b255/0/0/255|red alert");
    EXPECT_EQ(Line(1), "partial");
    EXPECT_EQ(Line(2), "one");
    EXPECT_EQ(Line(3), "");
    EXPECT_STREQ(gConsole.mpPartial, "two");
    // The view position is one past the lowest line shown, so a value equal to the line count
    // means the newest lines are in view.
    EXPECT_EQ(gConsole.mnViewPos, 4);
    EXPECT_EQ(gConsole.mnGameStrings, 4);
    EXPECT_STREQ(gConsole.mppGameStrings[1], "partial");
}

TEST_F(Console, LongLinesAreCutAndFullListsDropTheirOldest)
{
    Settings("MaxLines=10\nLineMessageMax=4\n");
    for (int i = 0; i < 12; i++)
        gConsole.mfPrintf("line %d\n", i);
    ASSERT_EQ(gConsole.mnLines, 10);
    EXPECT_EQ(Line(0), "line 2");
    EXPECT_EQ(Line(9), "line 11");
    EXPECT_EQ(gConsole.mnViewPos, 10);
    // The game strings have their own, smaller limit and drop their oldest separately: of twelve
    // lines, 8 to 11 remain.
    ASSERT_EQ(gConsole.mnGameStrings, 4);
    EXPECT_STREQ(gConsole.mppGameStrings[0], "line 8");
    EXPECT_STREQ(gConsole.mppGameStrings[3], "line 11");

    std::string big(700, 'x');
    gConsole.mfPrintf("%s\n", big.c_str());
    EXPECT_EQ(Line(9).size(), 511u);
    // A long partial line is cut too, and so is the line it completes.
    gConsole.mfPrintf("%s", big.c_str());
    EXPECT_EQ(strlen(gConsole.mpPartial), 511u);
    // The partial line is already full, so "yyy" is lost, but its line feed must still complete
    // the line and empty the partial text.
    gConsole.mfPrintf("yyy\n");
    EXPECT_EQ(Line(9), std::string(511, 'x'));
    EXPECT_STREQ(gConsole.mpPartial, "");
}

TEST_F(Console, SettingsAreReadAndForcedIntoRange)
{
    // The limits depend on each other: LineMessageMax stays below MaxLines, so 50 becomes 9 with
    // ten lines, and the default 32 becomes 1 when MaxLines is raised from -5 to 2. LinesHistory
    // is at least 2, and GameStrings lies between 0 and 32.
    struct { const char* ini; int maxLines, messageMax, history, gameStrings; } cases[] = {
        { "", 128, 32, 64, 5 },
        { "MaxLines=10\nLineMessageMax=50\n", 10, 9, 64, 5 },
        { "LineMessageMax=0\nLinesHistory=1\nGameStrings=100\n", 128, 1, 2, 32 },
        { "MaxLines=-5\nGameStrings=-1\n", 2, 1, 64, 0 },
    };
    for (auto& c : cases)
    {
        Settings(c.ini);
        EXPECT_EQ(gConsole.mnMaxLines, c.maxLines) << c.ini;
        EXPECT_EQ(gConsole.mnLineMessageMax, c.messageMax) << c.ini;
        EXPECT_EQ(gConsole.mnLinesHistory, c.history) << c.ini;
        EXPECT_EQ(gConsole.mnGameStringCount, c.gameStrings) << c.ini;
        // Three lines more than fit make every size drop old lines, including the smallest, which
        // holds two.
        for (int i = 0; i < c.maxLines + 3; i++)
            gConsole.mfPrintf("%d\n", i);
        EXPECT_EQ(gConsole.mnLines, c.maxLines);
    }
    Settings("ForeColor=0.5 0.25 1\nBackColor=0.2 0.3 0.4\nTypeBG=0\nGameStringDelay=2.5\n");
    EXPECT_FLOAT_EQ(gConsole.mForeColor[1], 0.25f);
    EXPECT_FLOAT_EQ(gConsole.mBackColor[2], 0.4f);
    EXPECT_EQ(gConsole.mnTypeBG, 0);
    EXPECT_FLOAT_EQ(gConsole.mGameStringDelay, 2.5f);
}

TEST_F(Console, FontOtherThanAutoIsFatal)
{
    for (const char* good : { "auto", "AUTO" })
    {
        Settings((std::string("Font=") + good + "\n").c_str());
        EXPECT_EQ(gConsole.mnFont, -1);
    }
    // The message names more fonts than the console accepts.
    for (const char* bad : { "tiny", "courier", "x" })
    {
        // A fatal error reaches the test as a thrown text. If Settings returns instead, the bad
        // name was accepted and the test records a failure.
        try
        {
            Settings((std::string("Font=") + bad + "\n").c_str());
            ADD_FAILURE() << bad;
        }
        catch (const char* text)
        {
            EXPECT_STREQ(text, "Bad value for CONFONT in configuration file.\n"
                               "Use 'auto', 'tiny', 'courier', or 'police'\n");
        }
    }
}

TEST_F(Console, ClearEmptiesLinesGameStringsAndInput)
{
    gConsole.mfPrintf("a\nb\n");
    Type("xy");
    gConsole.mfClear();
    EXPECT_EQ(gConsole.mnLines, 0);
    EXPECT_EQ(gConsole.mnViewPos, 0);
    EXPECT_EQ(gConsole.mnGameStrings, 0);
    // The text of the slot is emptied as well as the count, so an old message cannot show through.
    EXPECT_STREQ(gConsole.mppGameStrings[0], "");
    EXPECT_EQ(gConsole.mnInputLen, 0);
    EXPECT_EQ(Input(), "");
}

TEST_F(Console, NothingIsKeptBeforeInitialisationOrAfterShutdown)
{
    // TearDown shuts the console down again after this, so mfShutdown has to bear a second call,
    // just as the other methods have to bear a console without buffers.
    gConsole.mfShutdown();
    gConsole.mfPrintf("lost\n");
    EXPECT_EQ(gConsole.mfKey('a'), 0);
    gConsole.mfDraw();
    gConsole.mfClear();
    EXPECT_TRUE(render.mCalls.empty());
    EXPECT_EQ(gConsole.mppLines, nullptr);
}

// ---------------------------------------------------------------- input

TEST_F(Console, InputEditing)
{
    Type("abc");
    EXPECT_EQ(gConsole.mnCursor, 3);
    gConsole.mfKey(1002);               // left
    gConsole.mfKey(1002);
    // Two steps left took the cursor from 3 to 1, so X goes in before the 'b' and the cursor moves
    // past it to 2.
    Type("X");
    EXPECT_EQ(Input(), "aXbc");
    EXPECT_EQ(gConsole.mnCursor, 2);
    gConsole.mfKey(8);                  // backspace
    EXPECT_EQ(Input(), "abc");
    EXPECT_EQ(gConsole.mnCursor, 1);
    gConsole.mfKey(1009);               // delete
    EXPECT_EQ(Input(), "ac");
    gConsole.mfKey(1006);               // home
    EXPECT_EQ(gConsole.mnCursor, 0);
    // At the left end backspace and left must change nothing; otherwise the cursor would go below
    // zero.
    gConsole.mfKey(8);
    gConsole.mfKey(1002);
    EXPECT_EQ(Input(), "ac");
    EXPECT_EQ(gConsole.mnCursor, 0);
    gConsole.mfKey(1007);               // end
    EXPECT_EQ(gConsole.mnCursor, 2);
    // Delete at the end has no character under the cursor, so it must leave both text and length
    // alone.
    gConsole.mfKey(1009);
    gConsole.mfKey(1003);               // right, at the end already
    EXPECT_EQ(Input(), "ac");
    EXPECT_EQ(gConsole.mnCursor, 2);
    // 255 is the highest code taken as a character; it makes the length 3. The next test shows 256
    // refused.
    EXPECT_EQ(gConsole.mfKey(255), 1);
    EXPECT_EQ(gConsole.mnInputLen, 3);
}

TEST_F(Console, UnknownKeysAreNotHandled)
{
    Type("ab");
    // The codes lie at the edges of what is handled: 31 is just below the blank, 256 just above
    // the last character, and 1008 and 1010 stand on either side of delete. The result 0 must come
    // with no change to text or cursor.
    for (int key : { -1, 0, 7, 11, 26, 31, 256, 1008, 1010, 1013, 1025, 1055, 5000 })
    {
        EXPECT_EQ(gConsole.mfKey(key), 0) << key;
        EXPECT_EQ(Input(), "ab") << key;
        EXPECT_EQ(gConsole.mnCursor, 2) << key;
    }
}

TEST_F(Console, InputHoldsAtMost511Characters)
{
    // The last 89 of these 600 keys find the input full and are dropped.
    for (int i = 0; i < 600; i++)
        gConsole.mfKey('a' + i % 26);
    EXPECT_EQ(gConsole.mnInputLen, 511);
    EXPECT_EQ(Input().size(), 511u);
    gConsole.mfKey(1006);
    // A full input refuses an insertion at the front too, rather than pushing its last character
    // out.
    gConsole.mfKey('Z');
    EXPECT_EQ(Input()[0], 'a');
}

TEST_F(Console, EnterEchoesRunsAndRemembersTheLine)
{
    Enter("echo hi");
    EXPECT_EQ(Line(0), "sh> echo hi");
    // The command buffer receives the line with a blank and a line feed added, while the echo has
    // the prompt and the history keeps the bare line.
    EXPECT_EQ(Pending(), "echo hi \n");
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(gConsole.mnCursor, 0);
    EXPECT_EQ(gConsole.mnHistory, 1);
    // The position rests one past the newest entry, so the first press of up reaches the line just
    // entered.
    EXPECT_EQ(gConsole.mnHistoryPos, 1);
    EXPECT_STREQ(gConsole.mppHistory[0], "echo hi");
    // An empty line is echoed only.
    gConsole.mfKey(10);
    EXPECT_EQ(Line(1), "sh> ");
    EXPECT_EQ(Pending(), "echo hi \n");
    EXPECT_EQ(gConsole.mnHistory, 1);
}

TEST_F(Console, HistoryDropsItsOldestAndWalksBothWays)
{
    for (int i = 0; i < 70; i++)
        Enter(("l" + std::to_string(i)).c_str());
    // A history setting of 64 keeps 63 lines. Of the 70 entered, l0 to l6 are gone and l7 is the
    // oldest.
    ASSERT_EQ(gConsole.mnHistory, 63);
    EXPECT_STREQ(gConsole.mppHistory[0], "l7");
    EXPECT_STREQ(gConsole.mppHistory[62], "l69");

    gConsole.mfKey(1000);
    EXPECT_EQ(Input(), "l69");
    EXPECT_EQ(gConsole.mnCursor, 3);
    gConsole.mfKey(1000);
    EXPECT_EQ(Input(), "l68");
    gConsole.mfKey(1001);
    EXPECT_EQ(Input(), "l69");
    // Going down past the newest entry empties the input, and further presses stay there instead
    // of running off the list.
    gConsole.mfKey(1001);
    EXPECT_EQ(Input(), "");
    gConsole.mfKey(1001);
    EXPECT_EQ(Input(), "");
    // More presses than there are entries: the walk must stop at the oldest line and not wrap
    // round.
    for (int i = 0; i < 80; i++)
        gConsole.mfKey(1000);
    EXPECT_EQ(Input(), "l7");
}

// ---------------------------------------------------------------- completion

TEST_F(Console, InlineCompletionShowsTheRestInTheNamesColour)
{
    SetVariable("con_predict", "1");
    // The rest of the name follows a colour code inside the input itself. Matching ignores case
    // but keeps the letters as typed, so "ZQB" is followed by "eta". An unknown name, or a line
    // that already has an argument, gets no suffix.
    struct { const char* typed; const char* shown; } cases[] = {
        { "zqa", "zqa\\b255/255/0/255|lpha" },
        { "ZQB", "ZQB\\b255/255/0/255|eta" },
        { "zq_g", "zq_g\\b0/255/0/255|amma" },
        { "zq_d", "zq_d\\b0/255/255/255|elta" },
        { "zq_e", "zq_e\\b180/180/180/255|ps" },
        { "zqx", "zqx" },
        { "zqalpha 1", "zqalpha 1" },
    };
    for (auto& c : cases)
    {
        Type(c.typed);
        EXPECT_EQ(Input(), c.shown) << c.typed;
        // Home and twenty deletes empty the input for the next case; twenty is more than any name
        // or typed line in the table.
        gConsole.mfKey(1006);
        for (int i = 0; i < 20; i++)
            gConsole.mfKey(1009);
    }
    SetVariable("con_predict", "0");
    Type("zqa");
    EXPECT_EQ(Input(), "zqa");
}

TEST_F(Console, EnterRunsTheCompletedName)
{
    SetVariable("con_predict", "1");
    Type("zqa");
    gConsole.mfKey(10);
    // The colour code between the typed part and the rest must not reach the command buffer, where
    // it would break up the name.
    EXPECT_EQ(Pending(), "zqalpha \n");
    EXPECT_EQ(Line(0), "sh> zqalpha");
}

TEST_F(Console, EditingKeysTreatTheShownCompletion)
{
    SetVariable("con_predict", "1");
    Type("zqa");
    gConsole.mfKey(8);                  // the suffix goes, then the 'a'
    EXPECT_EQ(Input().substr(0, 2), "zq");
    EXPECT_NE(Input().find("\\b255/255/0/255|"), std::string::npos);
    gConsole.mfKey(1002);               // accepted: the name stays, the cursor moves left
    EXPECT_EQ(Input().find('\\'), std::string::npos);
    // Both commands begin with "zq" and the test does not fix which one is offered, so either is
    // accepted.
    EXPECT_TRUE(Input() == "zqalpha" || Input() == "zqbeta") << Input();
    // The cursor counts the typed characters, not the suffix: it stood at 2 after the backspace
    // and moves to 1.
    EXPECT_EQ(gConsole.mnCursor, 1);

    gConsole.mfKey(1007);
    for (int i = 0; i < 20; i++)
        gConsole.mfKey(8);
    Type("zqb");
    gConsole.mfKey(1007);               // end accepts and adds a blank
    EXPECT_EQ(Input(), "zqbeta ");
    // The cursor goes behind the added blank, ready for an argument: six letters and the blank
    // make 7.
    EXPECT_EQ(gConsole.mnCursor, 7);
    gConsole.mfKey(1007);               // nothing shown: only the cursor
    EXPECT_EQ(Input(), "zqbeta ");

    gConsole.mfKey(1006);
    for (int i = 0; i < 20; i++)
        gConsole.mfKey(1009);
    Type("zqb");
    gConsole.mfKey(1003);               // right accepts, then moves on
    EXPECT_EQ(Input(), "zqbeta");
    // Three letters were typed, so accepting leaves the cursor at 3 and the move takes it to 4,
    // inside the completed name.
    EXPECT_EQ(gConsole.mnCursor, 4);
}

TEST_F(Console, TypedBackslashBStaysInTheInput)
{
    SetVariable("con_predict", "1");
    // The path contains the same two characters that open a colour code. Code that looks for a
    // suffix by those characters alone would cut the line at "maps".
    Type("exec maps\\bots.cfg");
    EXPECT_EQ(Input(), "exec maps\\bots.cfg");
    gConsole.mfKey(10);
    EXPECT_EQ(Pending(), "exec maps\\bots.cfg \n");
}

TEST_F(Console, ListModeArrowsMoveTheSelectionNotTheHistory)
{
    // Gives the history one entry, so an arrow key that walks it by mistake would show up in the
    // input.
    Enter("old line");
    SetVariable("con_predict", "2");
    // The end of the frame is where con_predict 2 switches the list mode on.
    gConsole.mfEndFrame();
    ASSERT_EQ(gConsole.mbListMode, 1);
    Type("zq");
    // The two commands and three variables registered for these tests all begin with "zq".
    ASSERT_EQ(gConsole.mnHints, 5);
    int commands = 0;
    for (int i = 0; i < gConsole.mnHints; i++)
        commands += gConsole.mHints[i].mnKind == HINT_COMMAND;
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(gConsole.mHints[0].mnKind, HINT_COMMAND);
    EXPECT_EQ(gConsole.mnHintSel, 0);

    gConsole.mfKey(1001);
    EXPECT_EQ(gConsole.mnHintSel, 1);
    // Far more presses than entries: the selection stops at the last index, 4, and does not wrap
    // to the top.
    for (int i = 0; i < 10; i++)
        gConsole.mfKey(1001);
    EXPECT_EQ(gConsole.mnHintSel, 4);
    // The last entry is a variable: its list colour shows.
    const char* name = ((CVariable*)gConsole.mHints[4].mpRecord)->mpName;
    // The first two letters are the typed ones and a colour code follows them, so the rest of the
    // name is searched for separately.
    EXPECT_EQ(Input().substr(0, 2), "zq");
    EXPECT_NE(Input().find(name + 2), std::string::npos);
    gConsole.mfKey(1000);
    EXPECT_EQ(gConsole.mnHintSel, 3);
    for (int i = 0; i < 10; i++)
        gConsole.mfKey(1000);
    EXPECT_EQ(gConsole.mnHintSel, 0);
    // Pressing up at the top of the list must not fall through to the history.
    EXPECT_EQ(Input().find("old"), std::string::npos);

    // Another typed letter keeps a selection that still fits, else starts over.
    gConsole.mfKey(1001);
    gConsole.mfKey(1001);
    // The selection is now at index 3. The next letter leaves zqbeta alone in the list, so index 3
    // no longer fits and the selection returns to 0.
    gConsole.mfKey(1001);
    Type("b");
    EXPECT_EQ(gConsole.mnHints, 1);
    EXPECT_EQ(gConsole.mnHintSel, 0);
    EXPECT_EQ(Input(), "zqb\\b255/255/0/255|eta");
    // One entry: the arrows walk the history again.
    gConsole.mfKey(1000);
    EXPECT_EQ(Input(), "old line");
}

TEST_F(Console, EscapeHidesTheListThenClosesOnlyDuringAGame)
{
    SetVariable("con_predict", "2");
    gConsole.mfOpen();
    ASSERT_TRUE(gConsole.mfIsOpen());
    // The first pass runs without a game and the second during one. In both, the first Escape only
    // puts the list away; the second Escape closes the console just when there is a game to return
    // to.
    for (int game = 0; game < 2; game++)
    {
        if (game)
            PlayGame();
        else
            gConsole.mfBeginFrame();
        // Set after the frame has begun, because mfBeginFrame may change the mode itself.
        gnInterfaceMode = IM_CONSOLE;
        gConsole.mbListMode = 1;
        Type("zq");
        ASSERT_GT(gConsole.mnHints, 1);
        gConsole.mfKey(27);
        EXPECT_EQ(gConsole.mbListMode, 0);
        EXPECT_EQ(gConsole.mnHints, 0);
        EXPECT_TRUE(gConsole.mfIsOpen());
        gConsole.mfKey(27);
        EXPECT_EQ(gConsole.mfIsOpen(), !game) << game;
        EXPECT_EQ(gnInterfaceMode, game ? IM_GAME : IM_CONSOLE);
        // Removes the typed text, since the input survives closing the console and would spoil the
        // next pass.
        for (int i = 0; i < 5; i++)
            gConsole.mfKey(8);
    }
    // Two presses of Escape while playing cleared the screen twice.
    EXPECT_GE(render.mfCount("mfClear"), 2);
}

// ---------------------------------------------------------------- open, close, frame

TEST_F(Console, OpenNeedsConEnableAndEndsTheZoom)
{
    SetVariable("con_Enable", "0");
    gConsole.mfOpen();
    EXPECT_FALSE(gConsole.mfIsOpen());
    // A refused open must leave the mode alone too, or keys would go to a console that is not
    // shown.
    EXPECT_EQ(gnInterfaceMode, IM_GAME);

    SetVariable("con_Enable", "1");
    SetVariable("con_predict", "2");
    gcCLG.mbZooming = 1;
    gConsole.mfOpen();
    EXPECT_TRUE(gConsole.mfIsOpen());
    EXPECT_EQ(gnInterfaceMode, IM_CONSOLE);
    EXPECT_EQ(gcCLG.mbZooming, 0);
    // Opening takes the list mode from con_predict at once, without waiting for the end of a
    // frame.
    EXPECT_EQ(gConsole.mbListMode, 1);

    // Closing clears the screen to black; it takes effect only during a game.
    render.mCalls.clear();
    gConsole.mfBeginFrame();
    // This key asks to close. With no game behind it the console clears the screen but stays open.
    gConsole.mfKey(9);
    EXPECT_TRUE(gConsole.mfIsOpen());
    auto clears = render.mfCalls("mfClear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].mColor.r, 0.0f);
    EXPECT_EQ(clears[0].mColor.a, 1.0f);
    PlayGame();
    gnInterfaceMode = IM_CONSOLE;
    gConsole.mfKey(9);
    EXPECT_FALSE(gConsole.mfIsOpen());
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
}

TEST_F(Console, BeginFrameTellsWhetherAGameIsPlayed)
{
    // Rows two to four each break one of the three conditions for a played game, and each makes
    // the console free-standing. The mode then changes to the console from the game and the HUD
    // menu, but a menu or a movie keeps its own mode.
    struct { int level, signon, state, mode; int freeStanding, modeAfter; } cases[] = {
        { 1, 4, 2, IM_GAME, 0, IM_GAME },
        { 1, 4, 1, IM_GAME, 1, IM_CONSOLE },
        { 1, 3, 2, IM_GAME, 1, IM_CONSOLE },
        { 0, 4, 2, IM_HUDMENU, 1, IM_CONSOLE },
        { 0, 0, 0, IM_MENU, 1, IM_MENU },
        { 0, 0, 0, IM_MOVIE, 1, IM_MOVIE },
    };
    for (auto& c : cases)
    {
        SetLevelLoaded(c.level);
        gClient.mSignon = c.signon;
        gClient.mState = c.state;
        gnInterfaceMode = c.mode;
        gConsole.mfBeginFrame();
        EXPECT_EQ(gConsole.mbFreeStanding, c.freeStanding) << c.level << c.signon << c.state;
        EXPECT_EQ(gnInterfaceMode, c.modeAfter) << c.level << c.signon << c.state;
    }
    SetVariable("con_predict", "1");
    // Sets the flag against con_predict on purpose, so the end of the frame has something to
    // correct in each direction.
    gConsole.mbListMode = 1;
    gConsole.mfEndFrame();
    EXPECT_EQ(gConsole.mbListMode, 0);
    SetVariable("con_predict", "2");
    gConsole.mfEndFrame();
    EXPECT_EQ(gConsole.mbListMode, 1);
}

// ---------------------------------------------------------------- drawing

TEST_F(Console, HeightFollowsTheClientAndTheKeys)
{
    // State 1 gives full height whatever the mode. In console mode a loaded level gives half
    // height and no level gives full height. State 0 without a level fills the screen in game
    // mode, but a menu leaves the console hidden.
    struct { int state, mode, level; int percent; } cases[] = {
        { 1, IM_GAME, 1, 100 },
        { 2, IM_CONSOLE, 1, 50 },
        { 2, IM_CONSOLE, 0, 100 },
        { 0, IM_GAME, 0, 100 },
        { 2, IM_GAME, 1, 0 },
        { 0, IM_MENU, 0, 0 },
        { 2, IM_HUDMENU, 0, 0 },
    };
    // Collects the loads over all cases, because Draw empties the recorder each time and a second
    // load would otherwise go unseen.
    std::vector<SRenderCall> loads;
    for (auto& c : cases)
    {
        gClient.mState = c.state;
        gnInterfaceMode = c.mode;
        SetLevelLoaded(c.level);
        Draw();
        for (auto& l : render.mfCalls("mfLoadPic"))
            loads.push_back(l);
        auto logo = render.mfCalls("mfDrawPicForNum");
        if (!c.percent)
        {
            EXPECT_TRUE(logo.empty()) << c.state << c.mode << c.level;
            continue;
        }
        int bottom = 480 * c.percent / 100;
        ASSERT_EQ(logo.size(), 1u);
        EXPECT_EQ(logo[0].mText, "Interface/logo");
        // The logo keeps its full size and slides with the lower edge: at 50 percent the bottom is
        // 240, so the picture starts at -240 and its lower half shows.
        EXPECT_EQ(logo[0].y, bottom - 480);
        EXPECT_EQ(logo[0].w, 640);
        EXPECT_EQ(logo[0].h, 480);
        auto texts = render.mfCalls("mfDrawText");
        ASSERT_FALSE(texts.empty());
        // The first text is the input line, eight pixels above the lower edge, so 472 at full
        // height and 232 at half.
        EXPECT_EQ(texts[0].y, bottom - 8);
        EXPECT_EQ(texts[0].x, 4);
        EXPECT_EQ(texts[0].mnFlags, 3);
        EXPECT_EQ(texts[0].mnFont, 0);
    }
    // The logo is loaded once, as a plain picture.
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].mnFlags, 0);

    // Without con_Enable the console itself draws nothing.
    SetVariable("con_Enable", "0");
    gClient.mState = 1;
    Draw();
    EXPECT_TRUE(render.mCalls.empty());
}

TEST_F(Console, HalfHeightWhileFreeStandingClearsWithTheBackColour)
{
    Settings("BackColor=0.2 0.3 0.4\n");
    SetLevelLoaded(true);
    gConsole.mfBeginFrame();            // level loaded, not signed on: free-standing
    ASSERT_EQ(gnInterfaceMode, IM_CONSOLE);
    Draw();
    auto clears = render.mfCalls("mfClear");
    ASSERT_EQ(clears.size(), 1u);
    // The console covers half the screen here, and with no game behind it the frame is cleared
    // with the configured colour, not with the black used on closing.
    EXPECT_FLOAT_EQ(clears[0].mColor.g, 0.3f);
    PlayGame();
    gnInterfaceMode = IM_CONSOLE;
    // With a game being played the same half-height console must not clear the frame.
    Draw();
    EXPECT_EQ(render.mfCount("mfClear"), 0);
}

TEST_F(Console, InputLineBlinksAtTheCursor)
{
    // The blink is due at this very time, so the first draw switches the cursor on and the times
    // that follow are exact.
    gConsole.mnNextBlink = (int)sys.mnNow;
    Draw();
    EXPECT_EQ(render.mfTexts()[0], "sh> _\n");
    sys.mnNow += 100;
    Draw();
    EXPECT_EQ(render.mfTexts()[0], "sh> _\n");
    // Now 340 ms have passed since the cursor came on, which is enough to switch it off; 100 ms
    // were not.
    sys.mnNow += 240;
    Draw();
    EXPECT_EQ(render.mfTexts()[0], "sh> \n");
    sys.mnNow += 340;
    Type("abc");
    gConsole.mfKey(1002);
    Draw();
    // After another 340 ms the cursor shows again. It is put into the text at its position, 2, and
    // takes up no character of the input itself.
    EXPECT_EQ(render.mfTexts()[0], "sh> ab_c\n");
}

TEST_F(Console, LinesAreDrawnUpwardUntilTheTop)
{
    for (int i = 0; i < 100; i++)
        gConsole.mfPrintf("line %d\n", i);
    gConsole.mfPrintf("pending");
    Draw();
    auto texts = LeftTexts();
    // Input at 472, the partial line above it, then one line per 10 pixels
    // while the cursor stays at or below -20.
    ASSERT_EQ(texts.size(), 2u + 48u);
    EXPECT_EQ(texts[1], "pending");
    EXPECT_EQ(texts[2], "line 99");
    EXPECT_EQ(texts.back(), "line 52");
    EXPECT_EQ(render.mfCount("mfDrawPicForNum"), 1);   // the logo only: no marker
}

TEST_F(Console, ScrollingBackShowsTheMarkerAndHidesThePartialLine)
{
    for (int i = 0; i < 20; i++)
        gConsole.mfPrintf("line %d\n", i);
    gConsole.mfPrintf("pending");
    gConsole.mfKey(1004);
    gConsole.mfKey(1004);
    EXPECT_EQ(gConsole.mnViewPos, 18);
    // 1300900 / 100 = 13009, and 13009 modulo 13 leaves 9.
    sys.mnNow = 1300900;                // frame 9 of the 13-picture cycle: picture 5
    Draw();
    auto texts = LeftTexts();
    ASSERT_GE(texts.size(), 2u);
    // The pending text belongs below the newest line, so it is left out while the view is further
    // back.
    EXPECT_EQ(texts[1], "line 17");
    auto pics = render.mfCalls("mfDrawPicForNum");
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(pics[1].mText, "Interface/buttondn5");
    EXPECT_EQ(pics[1].x, 600);
    EXPECT_EQ(pics[1].y, 440);
    EXPECT_EQ(pics[1].w, 26);
    EXPECT_EQ(pics[1].h, 28);

    for (int i = 0; i < 30; i++)
        gConsole.mfKey(1004);
    EXPECT_EQ(gConsole.mnViewPos, 7);
    for (int i = 0; i < 30; i++)
        gConsole.mfKey(1005);
    EXPECT_EQ(gConsole.mnViewPos, 20);
    // A new line brings the view back to the newest.
    gConsole.mfKey(1004);
    gConsole.mfPrintf("\n");
    EXPECT_EQ(gConsole.mnViewPos, gConsole.mnLines);
}

TEST_F(Console, HintBoxListsTheEntriesWithValues)
{
    SetVariable("con_predict", "2");
    gConsole.mbListMode = 1;
    Type("zq");
    // The selection bar is checked against this entry, so it must not be the first, where a bar
    // that ignores the selection would pass.
    gConsole.mfKey(1001);               // the second entry
    Draw();

    auto loads = render.mfCalls("mfLoadPic");
    bool box = false;
    for (auto& l : loads)
        box |= l.mText == "Interface/hintbox";
    EXPECT_TRUE(box);

    // Both the box and the plain bars are drawn as parts of pictures, so the calls are sorted by
    // picture name.
    std::vector<SRenderCall> tiles, white;
    for (auto& c : render.mfCalls("mfDrawPartialPicForNum"))
        (c.mText == "Interface/hintbox" ? tiles : white).push_back(c);
    ASSERT_GE(tiles.size(), 4u);
    // The limits start beyond any screen coordinate, so the first tile sets all four of them.
    int left = 1 << 30, right = -(1 << 30), top = 1 << 30, lower = -(1 << 30);
    for (auto& t : tiles)
    {
        EXPECT_EQ(t.w, 64);
        EXPECT_EQ(t.h, 64);
        // The box picture is a grid of three by three tiles of 64 pixels, so a source position is
        // 0, 64 or 128.
        EXPECT_EQ(t.mSrc.x % 64, 0);
        EXPECT_LE(t.mSrc.x, 128);
        EXPECT_LE(t.mSrc.y, 128);
        left = std::min(left, t.x);
        right = std::max(right, t.x + 64);
        top = std::min(top, t.y);
        lower = std::max(lower, t.y + 64);
    }
    // The box ends above the input line; its corners come from the corner tiles.
    EXPECT_LE(lower, 472 - 10);
    EXPECT_EQ(tiles.front().mSrc.x, 0);
    EXPECT_EQ(tiles.front().mSrc.y, 0);
    EXPECT_EQ(tiles.back().mSrc.x, 128);
    EXPECT_EQ(tiles.back().mSrc.y, 128);

    // Two shadow bars and the selection bar, all from the white picture.
    ASSERT_EQ(white.size(), 3u);
    for (int i = 0; i < 2; i++)
    {
        EXPECT_EQ(white[i].mText, "T00/white");
        EXPECT_FLOAT_EQ(white[i].mColor.a, 0.4f);
        EXPECT_EQ(white[i].mColor.r, 0.0f);
        // One shadow bar is upright and the other lies flat, so the smaller side is the thickness
        // of either.
        EXPECT_EQ(std::min(white[i].w, white[i].h), 16);
    }
    // The first bar starts where the box ends on the right and the second where it ends below, so
    // the shadow does not overlap the box.
    EXPECT_EQ(white[0].x, right);
    EXPECT_EQ(white[1].y, lower);
    EXPECT_FLOAT_EQ(white[2].mColor.a, 0.5f);
    EXPECT_EQ(white[2].h, 10);

    // Entries in their list colours; variables with their value in a column.
    std::vector<SRenderCall> entries;
    for (auto& c : render.mfCalls("mfDrawText"))
        if (c.x != 4)
            entries.push_back(c);
    ASSERT_EQ(entries.size(), 5u);
    // The selection bar has the height and position of the second entry's line.
    EXPECT_EQ(entries[1].y, white[2].y);
    EXPECT_EQ(entries[1].y - entries[0].y, 10);
    int tab = -1;
    for (auto& e : entries)
    {
        if (e.mText.find("zq_eps") != std::string::npos)
        {
            // In the list this variable has a different colour from the one used for its inline
            // completion.
            EXPECT_EQ(e.mText.rfind("\\b150/255/100/255|zq_eps\\t", 0), 0u) << e.mText;
            EXPECT_EQ(e.mText.substr(e.mText.size() - 6), " three");
            // The number behind the tab mark is the horizontal position of the value column. atoi
            // stops at the first character that is not a digit, ahead of the value.
            tab = atoi(e.mText.c_str() + e.mText.find("\\t") + 2);
        }
        if (e.mText.find("zqbeta") != std::string::npos)
        {
            EXPECT_EQ(e.mText, "\\b255/255/0/255|zqbeta");
        }
        if (e.mText.find("zq_gamma") != std::string::npos)
        {
            EXPECT_EQ(e.mText.rfind("\\b0/255/0/255|zq_gamma", 0), 0u);
        }
    }
    // The values stand 16 pixels right of the widest name ("zq_gamma", 8 glyphs).
    EXPECT_EQ(tab, entries[0].x + 8 * 8 + 16);

    // On a narrow screen the values are left out.
    SetVariable("vid_Width", "320");
    Draw();
    for (auto& c : render.mfCalls("mfDrawText"))
        EXPECT_EQ(c.mText.find("\\t"), std::string::npos);
}

TEST_F(Console, HintBoxScrollsToTheSelection)
{
    render.mnLineHeight = 100;          // 5 entries need more than 480 - 80
    SetVariable("con_predict", "2");
    gConsole.mbListMode = 1;
    Type("zq");
    ASSERT_EQ(gConsole.mnHints, 5);
    // Texts at x 4 are the console's own lines, so the others are list entries.
    auto entries = [&]() {
        std::vector<SRenderCall> out;
        for (auto& c : render.mfCalls("mfDrawText"))
            if (c.x != 4)
                out.push_back(c);
        return out;
    };
    auto markers = [&]() {
        std::string out;
        for (auto& c : render.mfCalls("mfDrawPicForNum"))
            if (c.mText.find("button") != std::string::npos)
                out += c.mText.substr(10, 8) + " ";
        return out;
    };
    Draw();
    EXPECT_EQ(entries().size(), 3u);    // (480 - 144) / 100
    // Two entries are hidden below and none above, so the down marker stands alone.
    EXPECT_EQ(markers(), "buttondn ");
    for (int i = 0; i < 4; i++)
        gConsole.mfKey(1001);
    Draw();
    // The selection went to entry 4. With three visible, the list moves just far enough to show
    // entries 2 to 4.
    EXPECT_EQ(gConsole.mnHintFirst, 2);
    EXPECT_EQ(markers(), "buttonup ");
    gConsole.mfKey(1000);
    gConsole.mfKey(1000);
    Draw();
    // The selection went back to entry 2, which is still visible, so the list must not move.
    EXPECT_EQ(gConsole.mnHintFirst, 2);
    EXPECT_EQ(markers(), "buttonup ");
    gConsole.mfKey(1000);
    Draw();
    // Entry 1 lay above the window, so the list moved up by one. Entries 1 to 3 show, with one
    // hidden on each side, hence both markers.
    EXPECT_EQ(gConsole.mnHintFirst, 1);
    EXPECT_EQ(markers(), "buttondn buttonup ");

    // A line step below 2 draws no list.
    render.mnLineHeight = 1;
    Draw();
    EXPECT_EQ(entries().size(), 0u);
    EXPECT_EQ(render.mfCount("mfDrawPartialPicForNum"), 0);
}

TEST_F(Console, GameStringsShowForTheirDelayWhilePlaying)
{
    PlayGame();
    sys.mnNow = 1000 * 1000;
    // These lines and the next two share one time, so later checks can tell lines dropped for age
    // from lines dropped for lack of room.
    gConsole.mfPrintf("old 1\nold 2\nold 3\n");
    gConsole.mfPrintf("one\n");
    gConsole.mfPrintf("sh> typed\n");
    sys.mnNow = 1003 * 1000;
    gConsole.mfPrintf("two\n");
    // The notice time lies four seconds after the latest message.
    EXPECT_EQ(gConsole.mnNoticeTime, (int)(1003 * 1000 + 4000));

    // Five strings are kept. The echoed "sh> typed" is not shown but still takes a place, which
    // pushes out "old 1" although it is no older than "old 2". Messages still show at an age of 4
    // seconds, but are gone at 6.5 and, for "two", at 5.5.
    struct { unsigned now; std::vector<std::string> shown; } cases[] = {
        { 1004000, { "old 2", "old 3", "one", "two" } },
        { 1006500, { "two" } },
        { 1008500, {} },
    };
    for (auto& c : cases)
    {
        sys.mnNow = c.now;
        Draw();
        EXPECT_EQ(render.mfTexts(), c.shown) << c.now;
        // No logo means that the console itself is closed and the messages are drawn over the
        // game.
        EXPECT_EQ(render.mfCount("mfDrawPicForNum"), 0);
        auto texts = render.mfCalls("mfDrawText");
        if (!texts.empty())
        {
            EXPECT_EQ(texts[0].x, 4);
            EXPECT_EQ(texts[0].y, 5);
            EXPECT_EQ(texts.back().y, 5 + 10 * ((int)texts.size() - 1));
        }
    }
    // Their font comes from con_ScreenStatFont; con_Enable does not matter.
    SetVariable("con_Enable", "0");
    SetVariable("con_ScreenStatFont", "1");
    sys.mnNow = 1004000;
    Draw();
    ASSERT_FALSE(render.mfCalls("mfDrawText").empty());
    EXPECT_EQ(render.mfCalls("mfDrawText")[0].mnFont, 1);
}

TEST_F(Console, LogoComesFromTheInterfaceFolder)
{
    gConsole.mfLoadLogo();
    auto loads = render.mfCalls("mfLoadPic");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].mText, "Interface/logo");
    // The number kept must be the one the render object gave for this name, since later draws
    // refer to the picture by it.
    EXPECT_EQ(gConsole.mnLogo, render.mPics["Interface/logo"]);
}

// ---------------------------------------------------------------- the print route

TEST_F(Console, PrintLevelsReachTheConsoleOnceItIsInitialised)
{
    gConsole.mfShutdown();
    gpSystem->mfPrintf(4, "before\n");
    EXPECT_NE(sys.mWindow.find("before"), std::string::npos);
    // A print before initialisation must not try to draw a frame, though it still reaches the
    // window.
    EXPECT_EQ(render.mfCount("mfLock"), 0);

    gConsole.mfInit();
    // State 1 shows the console at full height, so the line printed appears in the frame drawn for
    // it.
    gClient.mState = 1;
    // Levels 3, 17 and 18 put "WARNING: " before the text, in yellow, red and green. Level 16 has
    // the yellow without the word, and levels 4 and 5 pass the text unchanged.
    struct { int level; const char* text; const char* line; } cases[] = {
        { 4, "100%% sure\n", "100% sure" },
        { 3, "careful\n", "\\b255/255/0/255|WARNING: careful" },
        { 16, "notice\n", "\\b255/255/0/255|notice" },
        { 17, "bad\n", "\\b255/0/0/255|WARNING: bad" },
        { 18, "fine\n", "\\b0/255/0/255|WARNING: fine" },
        { 5, "plain\n", "plain" },
    };
    for (auto& c : cases)
    {
        render.mCalls.clear();
        // The text is used as the format, so "100%%" comes out with one percent sign. The argument
        // 0 is not used by any of the formats.
        gpSystem->mfPrintf(c.level, c.text, 0);
        EXPECT_EQ(Line(gConsole.mnLines - 1), c.line) << c.level;
        // The screen was drawn at once, with the new line in it.
        EXPECT_EQ(render.mfCount("mfLock"), 1) << c.level;
        EXPECT_EQ(render.mfCount("mfUnLock"), 1) << c.level;
        auto texts = LeftTexts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[1], c.line);
    }
    // Level 5 went to the console but not to the window, unlike the level 4 line above; on a
    // dedicated server this turns round.
    EXPECT_EQ(sys.mWindow.find("plain"), std::string::npos);

    // A long warning keeps its whole text after the colour code.
    std::string longText(400, 'w');
    gpSystem->mfPrintf(3, "%s\n", longText.c_str());
    EXPECT_EQ(Line(gConsole.mnLines - 1), "\\b255/255/0/255|WARNING: " + longText);

    // Level 5 on a dedicated server and level 14 without Developer stay in the window.
    int lines = gConsole.mnLines;
    gnDedicated = 1;
    gpSystem->mfPrintf(5, "server\n");
    gnDedicated = 0;
    gpSystem->mfPrintf(14, "dev\n");
    EXPECT_EQ(gConsole.mnLines, lines);
    EXPECT_NE(sys.mWindow.find("server"), std::string::npos);
    EXPECT_NE(sys.mWindow.find("dev"), std::string::npos);
    cv_Developer.mfSet("1");
    gpSystem->mfPrintf(14, "dev2\n");
    EXPECT_EQ(Line(gConsole.mnLines - 1), "dev2");
}

TEST_F(Console, PrintDuringTheConsolesOwnFrameDoesNotDrawAgain)
{
    gClient.mState = 1;
    int nested = 0;
    render.mOnDrawText = [&]() {
        // Prints on the first text only, so the hook does not print again for every further text
        // of the frame.
        if (!nested++)
            gpSystem->mfPrintf(4, "from the renderer\n");
    };
    gpSystem->mfPrintf(4, "first\n");
    // The inner print found a frame in progress: it stored its line but did not lock the screen
    // again.
    EXPECT_EQ(render.mfCount("mfLock"), 1);
    // The flag must be cleared when the frame ends, or no later print could draw at once.
    EXPECT_EQ(gScreen.mbInFrame, 0);
    EXPECT_EQ(Line(gConsole.mnLines - 1), "from the renderer");
    // The hook refers to a local variable of this test, while the render object lives on in the
    // fixture.
    render.mOnDrawText = nullptr;

    // A closed render object or a failed lock draws nothing; the line is kept.
    render.mCalls.clear();
    render.mbLockFails = 1;
    gpSystem->mfPrintf(4, "no frame\n");
    // The lock was never gained, so there is nothing to unlock, but the frame flag still has to be
    // cleared.
    EXPECT_EQ(render.mfCount("mfUnLock"), 0);
    EXPECT_EQ(gScreen.mbInFrame, 0);
    render.mbLockFails = 0;
    render.mfClose(0);
    gpSystem->mfPrintf(4, "closed\n");
    // The one call counted is the failed lock from before. With the render object closed no lock
    // is even tried.
    EXPECT_EQ(render.mfCount("mfLock"), 1);
    EXPECT_EQ(Line(gConsole.mnLines - 1), "closed");
}

}  // namespace
