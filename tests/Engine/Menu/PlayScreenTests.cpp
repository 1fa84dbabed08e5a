// The screens of play built from the shipped Interface.ini: standard buttons,
// the message box, each action's command text, the level filters, the bot
// roster, the new server start, adding bots, the host lists, the demo list,
// the credits and the single game.
#include "MenuFixture.h"
#include "ScreenFixture.h"
#include <set>
#include "TestFile.h"

namespace {

// A level pack of the test's own.
void WriteLevel(const fs::path& path, int version, const char* entities)
{
    CPackWriter pack;
    // The version is a single byte behind the four letters, so the int is narrowed to a char. The
    // tests pass 50, 51 and 52, which fit.
    char header[8] = { 'N', 'B', 'S', 'P', (char)version, 0, 0, 0 };
    pack.mfAdd("SHeader", header, 8, PACK_PLAIN);
    // The entity text is stored with its closing zero, hence the + 1. An empty text therefore
    // still makes an entry of one byte.
    pack.mfAdd("SObjects", entities, strlen(entities) + 1, PACK_PLAIN);
    std::string error;
    // A failed ASSERT in a helper leaves the helper alone, not the test that called it. The test
    // would go on without the level, and the message here tells why.
    ASSERT_TRUE(pack.mfWrite(path.c_str(), error)) << error;
}


// ---------------------------------------------------------------- pattern

TEST_F(PlayScreens, StandardButtonsFollowTheStyleValues)
{
    // x is the window width of 400 less the offset of the kind: 400 - 71 = 329 and 400 - 100 = 300
    // for Quit, 400 - 141 = 259 for Ok, 400 - 71 = 329 for Cancel. The Ok and Cancel rows run with
    // a quit offset of 100 to show that it does not move them.
    struct SCase { int qo; int kind; int x, y, w, h; const char* caption; };
    const SCase cases[] = {
        { 71, STD_QUIT, 329, 249, 60, 21, "Quit" },
        { 100, STD_QUIT, 300, 249, 60, 21, "Quit" },
        { 100, STD_OK, 259, 249, 60, 21, "Ok" },
        { 100, STD_CANCEL, 329, 249, 60, 21, "Cancel" },
    };
    // The style values as they are before an Interface.ini is read.
    gnStdCS = 60, gnStdOS = 60, gnStdCO = 71, gnStdOO = 141, gnStdQS = 60;
    for (const SCase& c : cases)
    {
        gnStdQO = c.qo;
        std::unique_ptr<CFramedWindow> w(new CFramedWindow(0, 0, 400, 300, "", false));
        CPushButton* b = AddStandardButton(w.get(), c.kind);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mnX, c.x) << c.caption << " QO " << c.qo;
        EXPECT_EQ(b->mnY, c.y);
        EXPECT_EQ(b->mnWidth, c.w);
        EXPECT_EQ(b->mnHeight, c.h);
        // No string table: the caption name itself.
        EXPECT_STREQ(b->mszCaption, c.caption);
        // Quit, Ok and Cancel share the same result value, so a caller cannot tell the kind of
        // button from it.
        EXPECT_EQ(b->mnResult, 3);
    }
    // The style values are globals that outlive the test. The loop leaves the quit offset at 100,
    // which would shift the buttons of a later test that does not set it.
    gnStdQO = 71;
}

TEST_F(PlayScreens, TheQuitQuestionTakesOneBoxAndEndsByItsButtonsOrEscape)
{
    Build();
    struct SCase { const char* how; const char* commands; };
    // Each round opens the question anew and ends it in another way. Ok queues the quit command,
    // while Cancel and Escape must leave the command text empty.
    for (const SCase& c : { SCase{ "Ok", "quit\n" }, SCase{ "Cancel", "" }, SCase{ "Escape", "" } })
    {
        // The command text keeps what earlier rounds queued. Without the clear, the Cancel round
        // would still find the "quit" of the Ok round.
        MSG_Clear(&gCmd.mText);
        QuitQuestion();
        CFramedWindow* box = gpMessageBox;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->mnWidth, 440);
        EXPECT_EQ(box->mnHeight, 90);
        // The box is centred: half its width of 440 is taken from the middle of a screen 640 wide,
        // which gives x = 100.
        EXPECT_EQ(box->mnX, 320 - 220);
        EXPECT_STREQ(box->mszCaption, "QuitC");
        EXPECT_EQ(gMenu.mMain.mfActiveWindow(), box);
        // A second box is refused and the first stays.
        SMessageBoxRequest other = { 100, 90, "x", "y", nullptr, 0, 0, { 0, 0, 0, 1 }, 0 };
        // A return of 0 means the request was refused. The pointer check that follows proves that
        // the open box was neither replaced nor closed by it.
        EXPECT_EQ(MenuMessageBox(other), 0);
        EXPECT_EQ(gpMessageBox, box);
        if (!strcmp(c.how, "Escape"))
            gMenu.mMain.mfKey(27, 0);
        else
            Click(Button(box, c.how));
        EXPECT_EQ(gpMessageBox, nullptr) << c.how;
        EXPECT_EQ(Commands(), c.commands) << c.how;
    }
}

TEST_F(PlayScreens, TheStatusMessageIsAModalBoxThatEscapeKeeps)
{
    Build();
    gMenu.mfStatusMessage("Server has gone");
    CFramedWindow* box = gpMessageBox;
    ASSERT_NE(box, nullptr);
    // "Server has gone" has 13 letters of 8 pixels and two spaces of 5, so the width is 104 + 10 -
    // 2 + 20 = 132.
    EXPECT_EQ(box->mnWidth, 13 * 8 + 2 * 5 - 2 + 20);  // the text's width in the test font, plus 20
    EXPECT_EQ(box->mnHeight, 90);
    EXPECT_STREQ(box->mszCaption, "Status");
    EXPECT_EQ(gMenu.mMain.mnModal >= 0, true);
    // Escape ends the quit question but must not end this box. It goes by its Ok button, which
    // queues no command.
    gMenu.mMain.mfKey(27, 0);
    EXPECT_EQ(gpMessageBox, box);
    Click(Button(box, "Ok"));
    EXPECT_EQ(gpMessageBox, nullptr);
    EXPECT_EQ(Commands(), "");
}

// ---------------------------------------------------------------- actions

TEST_F(PlayScreens, EachActionAppendsItsTextWithALineEnd)
{
    Build();
    gClient.mState = 2;
    gClientLink.mnGameType = 3;
    struct SCase { CWindow* window; const char* caption; const char* commands; };
    // The rows hold window pointers, so the table has to be set up after Build has made the
    // windows.
    const SCase cases[] = {
        { gpIGWnd, "Leave game", "disconnect\n" },
        { gpIGWnd, "Remove bots", "removebot\n" },
        { gpIGWnd, "Join red", "color 2\n" },
        { gpIGWnd, "Join blue", "color 1\n" },
        { gpConWnd, "OTM", "disconnect\n" },
        { gPlay.mpMGWnd, "Quit", "stopmasterdata\n" },
    };
    for (const SCase& c : cases)
    {
        MSG_Clear(&gCmd.mText);
        // The in-game window is opened through the menu mode, as the game does it, while the other
        // windows are opened directly.
        if (c.window == gpIGWnd)
            gMenu.mfOpen(MENU_INGAME);
        else
            Open(c.window);
        Click(Button(c.window, c.caption));
        EXPECT_EQ(Commands(), c.commands) << c.caption;
    }
}

TEST_F(PlayScreens, InGameButtonsReturnToTheGameOrTheMainMenu)
{
    Build();
    // The client state decides what the return button does. In state 2 it goes back to the game
    // and leaves the window open; in state 1, tried at the end, it closes the window and shows the
    // main menu.
    gClient.mState = 2;
    gClientLink.mnGameType = 3;
    gMenu.mfOpen(MENU_INGAME);
    ASSERT_TRUE(IsOpen(gpIGWnd));
    Click(gPlay.mpIGRB);
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    EXPECT_TRUE(IsOpen(gpIGWnd));   // not closed through the dispatcher
    // The first click has already switched the mode to the game. It is set back by hand so that
    // the change made by the join button can be seen.
    gnInterfaceMode = IM_MENU;
    Click(Button(gpIGWnd, "Join blue"));
    EXPECT_EQ(gnInterfaceMode, IM_GAME);

    gClient.mState = 1;
    gnInterfaceMode = IM_MENU;
    Click(gPlay.mpIGRB);
    EXPECT_FALSE(IsOpen(gpIGWnd));
    EXPECT_EQ(gMenu.mnMode, MENU_MAIN);
}

TEST_F(PlayScreens, TheMainMenuButtonsOpenTheirScreens)
{
    Build();
    ASSERT_TRUE(IsOpen(gPlay.mpMainWnd));
    EXPECT_TRUE(IsOpen((CWindow*)gpDesktop));
    EXPECT_STREQ(((CWindow*)gpDesktop)->mszName, "DWB");
    // The intro button runs the intro command at once, not through the
    // command buffer.
    static int intros;
    // The counter is static because the command's function captures nothing and stays registered
    // after the test ends. It is set to zero here so that a repeated run starts afresh.
    intros = 0;
    // The flag keeps a second run of the test in the same process from registering the command
    // again.
    static bool once = false;
    if (!once)
        gCmd.mfAddCommand("playintro", [] { intros++; });
    once = true;
    MSG_Clear(&gCmd.mText);
    Click(Button(gPlay.mpMainWnd, "Intro"));
    EXPECT_EQ(intros, 1);
    EXPECT_EQ(Commands(), "");
    // The window is held by the address of a pointer. For the single game that is the global
    // itself, so its value is read after the click; the other three are copies taken here, after
    // Build.
    struct SCase { const char* caption; CWindow** window; };
    CWindow* set = gPlay.mpSetWnd;
    CWindow* about = gPlay.mpAboutWnd;
    CWindow* demos = gPlay.mpDMWnd;
    for (const SCase& c : { SCase{ "Settings", &set }, SCase{ "About", &about }, SCase{ "Demos", &demos },
                            SCase{ "Single game", &gpSGWnd } })
    {
        Click(Button(gPlay.mpMainWnd, c.caption));
        EXPECT_TRUE(IsOpen(*c.window)) << c.caption;
        (*c.window)->mfClose();
    }
    Click(Button(gPlay.mpMainWnd, "Quit"));
    EXPECT_NE(gpMessageBox, nullptr);
    CloseMessageBox();
    // Without a light gun the settings hub keeps its height and has no
    // calibration button.
    EXPECT_EQ(gPlay.mpSetWnd->mnHeight, 240);
    EXPECT_EQ(Button(gPlay.mpSetWnd, "Calibrate gun"), nullptr);
}

TEST_F(PlayScreens, MainMenuButtonsWithTextNoneAreLeftOutButLowerCaseStays)
{
    std::string ini;
    {
        // The inner block closes the stream before the same file is written again below.
        std::ifstream in("Interface.ini");
        ini.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = ini.find("[MBDemos]");
    ASSERT_NE(at, std::string::npos);
    // The search starts at the section's name, so it finds the Text line that follows it and not
    // one of an earlier section. The replacement stops before the line end, which keeps the next
    // key on its own line.
    size_t text = ini.find("Text=", at);
    ini.replace(text, ini.find('\n', text) - text, "Text=None");
    at = ini.find("[MBIntro]");
    text = ini.find("Text=", at);
    ini.replace(text, ini.find('\n', text) - text, "Text=none");
    WriteText("Interface.ini", ini);
    Build();
    // The comparison is case sensitive. "None" leaves the button out, while "none" is an ordinary
    // caption and makes a button.
    EXPECT_EQ(Button(gPlay.mpMainWnd, "None"), nullptr);
    EXPECT_NE(Button(gPlay.mpMainWnd, "none"), nullptr);
}

TEST_F(PlayScreens, TheClockShowsItsSecondsOnTheDesktop)
{
    // From the main menu's first places (640 - 60 and 640 - 100): "hh:mm:ss"
    // is eight glyphs, 64 pixels at the fixture's font, which would end past
    // the edge; 40 pixels at a narrow one, which keeps the places.
    struct SCase { int glyph, spacing, clockX, languageX; };
    // With 6 + 2 pixels a glyph the text takes 64, and 580 + 64 = 644 passes the edge at 640. The
    // clock moves to 640 - 4 - 64 = 572 and the language button to 40 pixels left of it, 532. With
    // 4 + 1 pixels the text takes 40 and ends at 620, so both stay at 580 and 540.
    for (const SCase& c : { SCase{ 6, 2, 640 - 4 - 64, 640 - 4 - 64 - 40 }, SCase{ 4, 1, 640 - 60, 640 - 100 } })
    {
        render.mfSetFontRecord(95, c.glyph, 10, c.spacing, 4);
        Build();
        ASSERT_NE(gPlay.mpClock, nullptr);
        gPlay.mpClock->mfSetPos(640 - 60, 480 - 20);
        gPlay.mpLanguage->mfSetPos(640 - 100, 480 - 20);
        // Drawing twice shows that the shift settles: a second frame must not push the clock and
        // the language button further left.
        for (int frame = 0; frame < 2; frame++)
            gPlay.mpClock->mfDraw();
        EXPECT_EQ(gPlay.mpClock->mnX, c.clockX) << c.glyph;
        EXPECT_EQ(gPlay.mpLanguage->mnX, c.languageX) << c.glyph;
        EXPECT_EQ(gPlay.mpClock->mnY, 480 - 20);
        // The menu is taken down so that the next round can build it again with the other font.
        ResetMenu();
    }
}

TEST_F(PlayScreens, ClearingTheWelcomeBoxWritesTheProfileAtOnce)
{
    Build();
    ASSERT_NE(gPlay.mpWWCB, nullptr);
    EXPECT_EQ(gPlay.mpWWCB->mbTicked, 1);
    EXPECT_TRUE(mbWelcomeShown);
    gMenu.mMain.mfOpenModal(gpWelWindow, false);
    Click(gPlay.mpWWCB);
    EXPECT_EQ(gPlay.mpWWCB->mbTicked, 0);
    // The default passed is 1, so a 0 can come only from a value that was written to the profile
    // by the click.
    EXPECT_EQ(gpProfile->mfGetInt("Player", "WelcomeWin", 1), 0);
}

// ---------------------------------------------------------------- levels

TEST_F(PlayScreens, TheLevelFiltersKeepWhatFitsAndSkipBrokenFiles)
{
    const char* ws = "{ \"classname\" \"worldspawn\" \"message\" \"%s\" }\n";
    // The title goes into the worldspawn entity and the rest of the entities follow it. The
    // version defaults to 50; the rows that need another give it last.
    auto level = [&](const char* name, const char* title, const char* rest, int version = 50) {
        char text[512];
        snprintf(text, sizeof text, ws, title);
        WriteLevel(fs::path("Maps") / name, version, (std::string(text) + rest).c_str());
    };
    const char* flags = "{ \"classname\" \"team_CTF_blueflag\" }\n{ \"classname\" \"team_CTF_redflag\" }\n";
    level("alone.nlv", "Alone", "{ \"classname\" \"info_player_start\" }\n");
    level("flags.nlv", "Flags", flags);
    // This level has both flags and a control point, so it must turn up under filter 2 and filter
    // 4, and not under filter 1.
    level("allof.nlv", "All", (std::string(flags) + "{ \"classname\" \"team_cpoint\" }\n").c_str());
    // The class name is in capitals here and still has to match filter 4, so the comparison
    // ignores case.
    level("point.nlv", "Point", "{ \"classname\" \"TEAM_CPOINT\" }\n");
    // Version 51 is accepted like 50. The level fits two filters, 1 and 3.
    level("assault.nlv", "Assault", "{ \"classname\" \"item_assault\" }\n", 51);
    WriteLevel("Maps/untitled.nlv", 50, "{ \"classname\" \"worldspawn\" }\n");
    // From here on come entries that no filter may list: a directory with the level suffix, a name
    // that starts with a dot, an empty file, version 52 and an entity text that breaks off.
    fs::create_directories("Maps/x.nlv");
    level(".a.nlv", "Hidden", "");
    WriteText("Maps/empty.nlv", "");
    level("v52.nlv", "Version 52", "", 52);
    level("broken.nlv", "Broken", "{ \"classname\" ");
    Build();
    struct SCase { int filter; std::vector<std::string> names; };
    // The names come in alphabetical order, not in the order of writing: "allof" was written after
    // "flags" and is listed before it. Filter 5 matches nothing and must give an empty list, not
    // the one of the filter before.
    const SCase cases[] = {
        { 1, { "alone", "assault", "untitled" } },
        { 2, { "allof", "flags" } },
        { 3, { "assault" } },
        { 4, { "allof", "point" } },
        { 5, {} },
    };
    for (const SCase& c : cases)
    {
        ScanLevels(c.filter);
        EXPECT_EQ(gLevelNames, c.names) << "filter " << c.filter;
        // The name list and the list box are filled side by side, so row i of the box belongs to
        // gLevelNames[i].
        EXPECT_EQ(gPlay.mpNSMapsLB->mfRowCount(), (int)c.names.size());
    }
    ScanLevels(1);
    // The row shows the title from the worldspawn message, while gLevelNames keeps the file name
    // without its suffix.
    EXPECT_STREQ(gPlay.mpNSMapsLB->mfItem(0), "Alone");
    EXPECT_STREQ(gPlay.mpNSMapsLB->mfItem(2), "\\b255/255/0/255| {No name}");
    // The scan reads dictionaries only: no object was made.
    EXPECT_EQ(gServer.mnState, 0);
}

TEST_F(PlayScreens, TheMapPictureIsTheLevelsOwnOrNoMap)
{
    Build();
    render.mfEfForName("arena_dm", -1, 6, 0);
    // Flagging the picture as not found beforehand lets the fallback be tested without a missing
    // file on disk.
    render.mfEfForName("lost", -1, 6, 0)->mnFlags |= EF_NOTFOUND;
    CImage* image = gPlay.mpNSPicM;
    ShowMapPicture(image, "arena_dm");
    EXPECT_STREQ(image->mPicture.mszName, "arena_dm");
    EXPECT_EQ(image->mPicture.mnWidth, 90);
    EXPECT_EQ(image->mPicture.mnHeight, 90);
    ShowMapPicture(image, "lost");
    EXPECT_STREQ(image->mPicture.mszName, "NoMap");
}

// ---------------------------------------------------------------- roster

TEST_F(PlayScreens, TheRosterReadsTenEntriesAndCutsLongTexts)
{
    std::string text = "[Bots]\nTotalBots=12\n";
    // Twelve entries are written and announced, but the roster takes ten, so the last one kept is
    // number 9. Entry 1 gets a picture name of 30 letters, which must be cut to 19.
    for (int i = 0; i < 12; i++)
        text += "[Bot" + std::to_string(i) + "]\nName=Bot " + std::to_string(i) + "\nRunName=r" + std::to_string(i) +
                "\nPicture=" + std::string(i == 1 ? 30 : 3, 'p') + "\nEasy=1\nMedium=2\nHard=3\n";
    WriteText("bots.ini", text);
    LoadBotRoster();
    EXPECT_EQ(gnBotRoster, 10);
    EXPECT_STREQ(gaBotRoster[9].mszName, "Bot 9");
    EXPECT_EQ(strlen(gaBotRoster[1].mszPicture), 19u);
    EXPECT_STREQ(gaBotRoster[1].mszRunName, "r1");
    EXPECT_THAT(sys.mfTextOf(3), testing::HasSubstr("Bot1 Picture is longer than 19 characters"));

    fs::remove("bots.ini");
    // With the file gone the count must fall to 0. The ten entries read before must not stay in
    // use.
    LoadBotRoster();
    EXPECT_EQ(gnBotRoster, 0);
}

TEST_F(PlayScreens, ALongBotNameIsCutToItsField)
{
    fs::copy_file(NORVA_SOURCE_DIR "/tests/Engine/Menu/LongNameBots.ini", "bots.ini", fs::copy_options::overwrite_existing);
    LoadBotRoster();
    ASSERT_EQ(gnBotRoster, 3);
    EXPECT_EQ(strlen(gaBotRoster[1].mszName), 49u);
    // The field after the long name must still read whole, which shows that the cut name did not
    // run over into it.
    EXPECT_STREQ(gaBotRoster[1].mszRunName, "mario");
    EXPECT_STREQ(gaBotRoster[0].mszSkill[2], "99999");
    EXPECT_THAT(sys.mfTextOf(3), testing::HasSubstr("bots.ini: Bot1 Name is longer than 49 characters: cut"));
}

// The shipped roster: short names of their own, each with its AI file among
// the ones the build writes, and nothing cut.
TEST_F(PlayScreens, TheShippedRosterNamesDistinctBotsWithTheirAIFiles)
{
    LoadBotRoster();
    ASSERT_GE(gnBotRoster, 3);
    EXPECT_THAT(sys.mfTextOf(3), testing::Not(testing::HasSubstr("bots.ini:")));
    const std::string manifest = ReadFile(NORVA_SOURCE_DIR "/tools/NorvaAI/manifest.txt");
    std::set<std::string> names;
    for (int i = 0; i < gnBotRoster; i++)
    {
        const SBotEntry& e = gaBotRoster[i];
        EXPECT_TRUE(names.insert(e.mszName).second) << e.mszName << " twice";
        EXPECT_LE(strlen(e.mszName), 12u) << e.mszName;
        // The line end before the name and the space behind it make this a match of the whole
        // first word of a line. "mar" would not pass because of a line that starts with "mario".
        EXPECT_NE(manifest.find("\n" + std::string(e.mszRunName) + " "), std::string::npos)
            << e.mszName << ": no AI file \"" << e.mszRunName << "\" in tools/NorvaAI/manifest.txt";
    }
}

// ---------------------------------------------------------------- new server

class NewServer : public PlayScreens
{
protected:
    void SetUp() override
    {
        PlayScreens::SetUp();
        // The two levels are split by the filters: "dm" has no flags, and "ctf" has both. A
        // capture type therefore lists "ctf" alone, and a plain type lists "dm" alone.
        WriteLevel("Maps/dm.nlv", 50, "{ \"classname\" \"worldspawn\" \"message\" \"DM\" }\n");
        WriteLevel("Maps/ctf.nlv", 50,
                   "{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"team_CTF_blueflag\" }\n"
                   "{ \"classname\" \"team_CTF_redflag\" }\n");
        // A test before may have left the publish flag cleared.
        SetVariable("net_publishmystatus", "1");
        Build();
    }
    // Setting the selection does not run the handler, so it is called by hand. The index must be
    // set first, as the handler is given the radio box to read it from.
    void ChooseType(int index)
    {
        gPlay.mpMSGTRB->mnSelected = index;
        GameTypeChanged(gPlay.mpMSGTRB);
    }
    // Opens the add-bots screen from the new server screen and adds a bot
    // (blue: the team picture clicked once, as the choice starts red).
    void AddBot(int roster, int skill, bool ok = true, bool blue = false)
    {
        Click(Button(gPlay.mpNSWnd, "Add bot"));
        if (blue)
            Click(gPlay.mpABTCP);
        gPlay.mpABBList->mfSelect(roster);
        // The selector and gnBotSkill are both set, since writing the field directly does not run
        // the selector's own handler.
        gPlay.mpABBS->mnSelected = skill;
        gnBotSkill = skill;
        ASSERT_TRUE(IsOpen(gPlay.mpABwnd));
        Click(ok ? gPlay.mpABOK : gPlay.mpABCancel);
    }
};

TEST_F(NewServer, TacticalCtfSetsItsRulesLimitsAndLevel)
{
    Open(gPlay.mpNSWnd);
    ChooseType(5);
    EXPECT_EQ(gLevelNames, std::vector<std::string>{ "ctf" });
    EXPECT_TRUE(gPlay.mpNSCE->mbVisible);
    EXPECT_FALSE(gPlay.mpNSPE->mbVisible);
    gPlay.mpNSCE->mfSetText("3");
    gPlay.mpNSTE->mfSetText("12");
    // A text that is not a number must end as a limit of 0, checked below.
    gPlay.mpNSFE->mfSetText("x");
    gPlay.mpNSME->mfSetText("6");
    gPlay.mpNSHE->mfSetText("Tom's");
    Click(gPlay.mpNSSM);
    EXPECT_STREQ(GetVariableString("sv_RuleProfile"), "Tactical");
    EXPECT_STREQ(GetVariableString("sv_GameType"), "CTF");
    EXPECT_EQ(GetVariableValue("capturelimit"), 3);
    EXPECT_EQ(GetVariableValue("timelimit"), 12);
    EXPECT_EQ(GetVariableValue("fraglimit"), 0);
    EXPECT_STREQ(GetVariableString("hostname"), "Tom's");
    // The player count comes before the level command, so it is already in force when the level
    // starts.
    EXPECT_EQ(Commands(), "maxplayers 6\nlev ctf \n");
    // The publish box starts from net_publishmystatus (1).
    EXPECT_EQ(gpProfile->mfGetInt("Network", "PublishMyStatus", 9), 1);
    Click(gPlay.mpNSPS);
    Click(gPlay.mpNSSM);
    EXPECT_STREQ(GetVariableString("net_publishmystatus"), "0");
    // Clearing the box has to reach both places at the next start: the variable and the stored
    // profile. The default of 9 would show a missing entry.
    EXPECT_EQ(gpProfile->mfGetInt("Network", "PublishMyStatus", 9), 0);
}

TEST_F(NewServer, ARecordedStartAndAnImpossibleBot)
{
    Open(gPlay.mpNSWnd);
    ChooseType(2);      // team deathmatch
    gPlay.mpNSME->mfSetText("8");
    AddBot(0, 0);                   // red
    AddBot(2, 3, true, true);       // blue
    // An ASSERT is needed here, because the lines below index the first two entries.
    ASSERT_EQ(gAddedBots.size(), 2u);
    EXPECT_EQ(gAddedBots[0].mnTeam, 2);
    EXPECT_EQ(gAddedBots[1].mnTeam, 1);
    EXPECT_STREQ(gPlay.mpNSBLB->mfCell(1, 0), "Ron");
    EXPECT_STREQ(gPlay.mpNSBLB->mfCell(1, 1), "Impossible");
    Click(gPlay.mpNSWriteDemoCB);
    EXPECT_TRUE(gPlay.mpNSDemoFileEdit->mbVisible);
    gPlay.mpNSDemoFileEdit->mfSetText("first");
    // Only what the start button queues is to be compared, so anything from the clicks before is
    // dropped.
    MSG_Clear(&gCmd.mText);
    Click(gPlay.mpNSSM);
    // With recording on, a record command with the demo name and the level takes the place of the
    // lev command. The bots follow in the order they were added, with t=2 for red and t=1 for
    // blue.
    EXPECT_EQ(Commands(), "maxplayers 8\nrecord first dm \nbot baster s=33333 t=2\nbot ron s=99999 t=1\n");
    // One bot at skill 3 is enough to raise the damage factor to 1.5, even though the other was
    // added at skill 0.
    EXPECT_FLOAT_EQ(GetVariableValue("bot_damage_factor"), 1.5f);
}

TEST_F(NewServer, AtMostOneBotFewerThanThePlayersAndTypesEmptyTheList)
{
    Open(gPlay.mpNSWnd);
    ChooseType(0);
    gPlay.mpNSME->mfSetText("8");
    // Nine bots are tried with room for eight players. One place is kept free, so seven are taken
    // and the last two tries change nothing.
    for (int i = 0; i < 9; i++)
        AddBot(i % 3, 1);
    EXPECT_EQ(gPlay.mpABwnd->mnWidth, 320);
    // This type has no teams: the screen is narrower, the team picture is hidden, the bots get
    // team 0, and their commands carry no t= part.
    EXPECT_FALSE(gPlay.mpABTCP->mbVisible);
    EXPECT_EQ(gAddedBots.size(), 7u);       // NSME holds 8
    EXPECT_EQ(gPlay.mpNSBLB->mfRowCount(), 7);
    AddBot(0, 1, false);
    EXPECT_EQ(gAddedBots.size(), 7u);
    EXPECT_EQ(gAddedBots[0].mnTeam, 0);
    MSG_Clear(&gCmd.mText);
    Click(gPlay.mpNSSM);
    EXPECT_THAT(Commands(), testing::HasSubstr("bot baster s=66666\nbot mario s=66666\n"));
    // Another type with the same team rule still empties the bots.
    ChooseType(1);
    EXPECT_EQ(gAddedBots.size(), 0u);
    EXPECT_EQ(gPlay.mpNSBLB->mfRowCount(), 0);
}

TEST_F(NewServer, StartWithoutALevelDoesNothing)
{
    // The level is removed after Build. Choosing a type scans the folder again, so the list comes
    // out empty; "ctf" is still there but does not fit this type.
    fs::remove("Maps/dm.nlv");
    Open(gPlay.mpNSWnd);
    ChooseType(0);
    ASSERT_EQ(gPlay.mpNSMapsLB->mfRowCount(), 0);
    Click(gPlay.mpNSSM);
    EXPECT_EQ(Commands(), "");
}

TEST_F(NewServer, NamesWithCommandBytesAreLeftOut)
{
    // The roster is changed after it was loaded, and adding a bot uses it as it stands, without
    // reading the file again.
    strcpy(gaBotRoster[0].mszRunName, "bad;quit");
    Open(gPlay.mpNSWnd);
    ChooseType(0);
    gPlay.mpNSME->mfSetText("8");
    AddBot(0, 0);
    Click(gPlay.mpNSSM);
    // The bot's line alone is dropped. The player count and the level are still sent, and the name
    // is reported in the log.
    EXPECT_EQ(Commands(), "maxplayers 8\nlev dm \n");
    EXPECT_THAT(sys.mfTextOf(3), testing::HasSubstr("'bad;quit'"));
}

TEST_F(NewServer, AddingToARunningGameSendsTheBotRow)
{
    // In state 2 the Ok button sends the bot command at once, instead of keeping the bot for a
    // later start.
    gClient.mState = 2;
    struct SCase { int type; int skill; const char* commands; float damage; };
    // These types are the numbers the client holds for the running game, not the indexes of the
    // new server's selector. Type 2 has no teams here, while index 2 there is team deathmatch.
    const SCase cases[] = {
        { 2, 1, "bot mario s=66666\n", 1.0f },
        { 3, 3, "bot mario s=99999 t=2\n", 1.5f },
    };
    for (const SCase& c : cases)
    {
        gClientLink.mnGameType = c.type;
        PrepareAddBotsForRunningGame();
        EXPECT_EQ(gPlay.mpABwnd->mnWidth, c.type == 3 ? 440 : 320);
        MSG_Clear(&gCmd.mText);
        gPlay.mpABBList->mfSelect(1);
        gnBotSkill = c.skill;
        Click(gPlay.mpABOK);
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_FLOAT_EQ(GetVariableValue("bot_damage_factor"), c.damage);
    }
}

// ---------------------------------------------------------------- join

SServerRow Host(const char* name, const char* map, int max, const char* address, int type, int mode)
{
    // The row starts zeroed, and each text is copied through "%s" with the size of its field. A
    // name with percent signs is thus kept as it is, and a long one is cut.
    SServerRow r = {};
    snprintf(r.mszName, sizeof r.mszName, "%s", name);
    snprintf(r.mszMap, sizeof r.mszMap, "%s", map);
    snprintf(r.mszAddress, sizeof r.mszAddress, "%s", address);
    r.mnPlayers = 1;
    r.mnMaxPlayers = max;
    r.mnGameType = type;
    r.mnGameMode = mode;
    r.mnPing = 7;
    return r;
}

TEST_F(PlayScreens, HostRowsSkipFullStopsAndJoinTheHostTheyShow)
{
    Build();
    Open(gPlay.mpMGWnd);
    // The first host has room for 0 players and is skipped, so row 0 of the list stands for host
    // 1. The second has a name made of format marks, which must be handled as plain text.
    gNet.maHosts[0] = Host("Zero", "box", 0, "10.0.0.1:29199", 2, 0);
    gNet.maHosts[1] = Host("%s%n", "arena_ctf", 8, "10.0.0.2:29199", 5, 2);
    gNet.mnHosts = 2;
    // As the search lists its answers.
    gLocalRowHost.clear();
    gPlay.mpMGHL->mfClear();
    for (int i = 0; i < gNet.mnHosts; i++)
        if (gNet.maHosts[i].mnMaxPlayers)
        {
            gPlay.mpMGHL->mfAddRow({ gNet.maHosts[i].mszName, gNet.maHosts[i].mszMap, " 1/ 8", nullptr });
            // The index of the host is kept for each row added. Joining by the row number alone
            // would pick host 0 here.
            gLocalRowHost.push_back(i);
        }
    ASSERT_EQ(gPlay.mpMGHL->mfRowCount(), 1);
    gPlay.mpMGHL->mfSelect(0);
    // The handler is called directly in place of a mouse press. The row has to be selected first,
    // since the handler works on the selection.
    gPlay.mpMGHL->mpfnOnMouseDown(gPlay.mpMGHL);
    EXPECT_STREQ(gPlay.mpMGJGT->mpText, "DOMT");
    EXPECT_TRUE(gPlay.mpMGJBLocal->mbVisible);
    EXPECT_FALSE(gPlay.mpMGJBMaster->mbVisible);
    Click(gPlay.mpMGJBLocal);
    EXPECT_EQ(Commands(), "connect \"10.0.0.2\"\n");
    EXPECT_TRUE(IsOpen(gpConWnd));
    EXPECT_EQ(gMenu.mMain.mfActiveWindow(), gpConWnd);
}

TEST_F(PlayScreens, TypeTextsAndTheLocalSearchWithNoAnswer)
{
    struct SCase { int type, mode; const char* text; };
    for (const SCase& c : { SCase{ 5, 2, "DOMT" }, SCase{ 5, 0, "DOMA" }, SCase{ 3, 0, "CTFA" },
                            SCase{ 0, 1, "UNT" } })
        EXPECT_STREQ(GameTypeText(c.type, c.mode), c.text);
    // An unknown type gives a null pointer, not an empty text, so callers must be ready for it.
    EXPECT_EQ(GameTypeText(7, 0), nullptr);

    Build();
    gNet.mnHosts = 0;
    MultiplayerLocalMode();
    EXPECT_EQ(gnListMode, 1);
    EXPECT_TRUE(gPlay.mpMGHL->mbVisible);
    EXPECT_FALSE(gPlay.mpMGIHL->mbVisible);
    EXPECT_STREQ(gPlay.mpMGGS->mpText, "LS");
    EXPECT_EQ(gPlay.mpMGHL->mfRowCount(), 0);
    EXPECT_FALSE(gPlay.mpMGJBLocal->mbVisible);
    EXPECT_STREQ(gPlay.mpMGJM->mPicture.mszName, "NoMap");
}

TEST_F(PlayScreens, MasterRowsComeOnceASecondAndJoinWithThePort)
{
    Build();
    Open(gPlay.mpMGWnd);
    MultiplayerMasterMode();
    EXPECT_EQ(gnListMode, 2);
    EXPECT_STREQ(gPlay.mpMGGS->mpText, "IS");
    // Row B has room for 0 players and is left out, so the list gets two rows and C becomes row 1.
    SServerRow rows[3] = { Host("A", "box", 8, "1.2.3.4:27000", 2, 0), Host("B", "gym", 0, "5.6.7.8:1", 2, 0),
                           Host("C", "gym", 4, "9.9.9.9:29199", 4, 1) };
    // The rows below are a local array, so the former pointer and count are saved and put back at
    // the end. Otherwise gNet would point at an array that no longer exists.
    SServerRow* old = gNet.mpMasterRows;
    int oldCount = gNet.mnMasterRows;
    gNet.mpMasterRows = rows;
    gNet.mnMasterRows = 3;
    // Half a second after the last update is too soon, and the list must stay empty. At 1.5
    // seconds it is filled.
    gdMenuTestClock = gPlay.mdMasterUpdate + 0.5;
    MasterUpdate(nullptr);
    EXPECT_EQ(gPlay.mpMGIHL->mfRowCount(), 0);
    gdMenuTestClock = gPlay.mdMasterUpdate + 1.5;
    MasterUpdate(nullptr);
    ASSERT_EQ(gPlay.mpMGIHL->mfRowCount(), 2);
    EXPECT_STREQ(gPlay.mpMGIHL->mfCell(1, 0), "C");
    rows[2].mnPing = 42;
    gdMenuTestClock += 1.5;
    MasterUpdate(nullptr);
    // An update fills the list anew and does not append to it: there are still two rows, now with
    // the changed ping.
    EXPECT_EQ(gPlay.mpMGIHL->mfRowCount(), 2);
    EXPECT_STREQ(gPlay.mpMGIHL->mfCell(1, 3), "42");
    gPlay.mpMGIHL->mfSelect(1);
    gPlay.mpMGIHL->mpfnOnMouseDown(gPlay.mpMGIHL);
    EXPECT_STREQ(gPlay.mpMGJGT->mpText, "TDT");
    MSG_Clear(&gCmd.mText);
    Click(gPlay.mpMGJBMaster);
    EXPECT_EQ(Commands(), "connect \"9.9.9.9:29199\"\n");
    gNet.mpMasterRows = old;
    gNet.mnMasterRows = oldCount;
}

TEST_F(PlayScreens, TheHostScreenConnectsOnlyWithHostAndPort)
{
    Build();
    Open(gPlay.mpSHWnd);
    struct SCase { const char* host; const char* port; const char* commands; };
    // The host or the port alone queues nothing. The command is made when both are given, joined
    // by a colon.
    for (const SCase& c : { SCase{ "127.0.0.2", "", "" }, SCase{ "", "29199", "" },
                            SCase{ "127.0.0.2", "29199", "connect \"127.0.0.2:29199\"\n" } })
    {
        MSG_Clear(&gCmd.mText);
        gPlay.mpSHHE->mfSetText(c.host);
        gPlay.mpSHPE->mfSetText(c.port);
        Click(Button(gPlay.mpSHWnd, "Connect"));
        EXPECT_EQ(Commands(), c.commands) << c.host << ":" << c.port;
    }
}

// ---------------------------------------------------------------- demos

TEST_F(PlayScreens, DemoListSizesPlayRecordAndDelete)
{
    // Sizes are shown in whole kilobytes, rounded down: 2047 bytes give 1K and 1023 give 0K.
    WriteText("Demos/b.ndm", std::string(2047, 'b'));
    WriteText("Demos/a.ndm", std::string(1023, 'a'));
    // Neither a file that starts with a dot nor a directory with the demo suffix may be listed.
    WriteText("Demos/.h.ndm", "h");
    fs::create_directories("Demos/dir.ndm");
    Build();
    Click(Button(gPlay.mpMainWnd, "Demos"));
    FillDemoList();     // twice in a row lists each once
    ASSERT_EQ(gPlay.mpDMDL->mfRowCount(), 2);
    EXPECT_STREQ(gPlay.mpDMDL->mfItem(0), "\\c0/0/0|a \\t200\\c0/0/7|0K");
    EXPECT_STREQ(gPlay.mpDMDL->mfItem(1), "\\c0/0/0|b \\t200\\c0/0/7|1K");
    EXPECT_TRUE(gPlay.mpDMPD->mbVisible);
    gPlay.mpDMDL->mfSelect(1);
    Click(gPlay.mpDMPD);
    // The click switches the timing choice on, so the same play button now sends timedemo where it
    // sent play before.
    Click(gPlay.mpDMTD);
    Click(gPlay.mpDMPD);
    EXPECT_EQ(Commands(), "play b.ndm\ntimedemo b.ndm\n");
    gPlay.mpDMDL->mfSelect(0);
    // Deleting removes the file and refills the list. The selection has to be made again before
    // the next delete.
    Click(gPlay.mpDMRD);
    EXPECT_FALSE(fs::exists("Demos/a.ndm"));
    ASSERT_EQ(gPlay.mpDMDL->mfRowCount(), 1);
    gPlay.mpDMDL->mfSelect(0);
    Click(gPlay.mpDMRD);
    EXPECT_EQ(gPlay.mpDMDL->mfRowCount(), 0);
    // With the last demo gone there is nothing to play or delete, so both buttons are hidden.
    EXPECT_FALSE(gPlay.mpDMPD->mbVisible);
    EXPECT_FALSE(gPlay.mpDMRD->mbVisible);
}

// ---------------------------------------------------------------- credits

TEST_F(PlayScreens, CreditsFadeInAndOutAndAlternate)
{
    Build();
    // Each entry takes three texts in a row, so six texts are two entries.
    ASSERT_EQ(gCredits.size(), 6u);
    EXPECT_STREQ(gPlay.mpABF->mpText, "Ada Quillfeather");
    EXPECT_EQ(gPlay.mpABF->mColor.a, 0);
    gdMenuTestClock = 1.0;
    CreditsAnimation(nullptr);          // the first step takes the time only
    int steps = 0;
    // The limit of 100 steps ends the loop if the name never changes; the count check below then
    // fails instead of the test hanging.
    while (!strcmp(gPlay.mpABF->mpText, "Ada Quillfeather") && steps < 100)
    {
        // The step is slightly more than 0.1, because an advance of 0.1 seconds or less is
        // ignored.
        gdMenuTestClock += 0.1001;
        CreditsAnimation(nullptr);
        steps++;
        if (steps == 10)
            EXPECT_NEAR(gPlay.mpABF->mColor.a, 0.45f, 1e-6);
    }
    EXPECT_EQ(steps, 42);       // 21 fading in, 21 fading out
    EXPECT_STREQ(gPlay.mpABW1->mpText, "Levels and bots");
    // Centred in the window by the test font.
    int w = 10 * 8 + 6 - 2;
    // The width is 80 + 6 - 2 = 84, so the name starts at (300 - 84) / 2 = 108.
    EXPECT_EQ(gPlay.mpABF->mnX, (300 - w) / 2);
    // A step of 0.1 seconds or less changes nothing.
    float a = gPlay.mpABF->mColor.a;
    gdMenuTestClock += 0.1;
    CreditsAnimation(nullptr);
    EXPECT_EQ(gPlay.mpABF->mColor.a, a);
}

TEST_F(PlayScreens, CreditsPastTheLimitAreIgnored)
{
    WriteText("credits.ini", "[Total]\nNums=5000\n");
    Build();
    // The file asks for 5000 entries, 1024 are taken, and with three texts each that makes 3072.
    EXPECT_EQ(gCredits.size(), 3u * 1024);
    // Entry 7 has no section in the file, so its second text, at 3 * 7 + 1 = 22, is the filler.
    EXPECT_EQ(gCredits[3 * 7 + 1], "Something");
    EXPECT_THAT(sys.mfTextOf(3), testing::HasSubstr("only the first 1024"));
}

} // namespace

namespace {

// ---------------------------------------------------------------- single game

class SingleGame : public PlayScreens
{
protected:
    char mszOldScripts[MAX_SYSPATH] = {};
    void SetUp() override
    {
        PlayScreens::SetUp();
        // The scripts path is a global. It is saved before it is changed so that TearDown can put
        // it back for the tests that follow.
        memcpy(mszOldScripts, gszScriptsPath, sizeof mszOldScripts);
        fs::create_directories("Scripts");
        snprintf(gszScriptsPath, MAX_SYSPATH, "%s/Scripts", mDir.mfPath().c_str());
        for (const char* f : { "DMRules.scr", "TeamRules.scr", "CTFRules.scr", "Training.txt" })
            fs::copy_file(std::string(NORVA_SOURCE_DIR "/Data/Scripts/") + f, fs::path("Scripts") / f);
        WriteText("Scripts/SingleRules.scr",
                  ".StartScript\nVersion = 1.0\n.ModGame 'Arcade' { g_fallingDamage 0 }\n"
                  ".Profile 'Arcade' { ModGame = Arcade }\n.Profile 'Tactical' { ModGame = Arcade }\n"
                  ".Task 'First' { Description = Training.txt TaskType = Deathmatch Map = box Profile = Arcade"
                  " Profile = Tactical BotEasy = baster BotHard = mario BotHard = ron }\n"
                  ".Task 'Second' { TaskType = Deathmatch Map = gym BotMedium = ron }\n"
                  ".Task 'Third' { TaskType = Deathmatch Map = \"x;quit\" }\n.EndScript\n");
        // Rules read earlier from the former path are dropped, so that the next reading takes the
        // files written here.
        gServer.mfFreeRules();
    }
    void TearDown() override
    {
        // The rules from the test's folder are freed before the path goes back, so no later test
        // works with them. The base class cleans up last, as it was set up first.
        gServer.mfFreeRules();
        memcpy(gszScriptsPath, mszOldScripts, sizeof mszOldScripts);
        PlayScreens::TearDown();
    }
};

TEST_F(SingleGame, TheFirstMissionShowsWithBothArrowsHidden)
{
    Build();
    Click(Button(gPlay.mpMainWnd, "Single game"));
    ASSERT_TRUE(IsOpen(gpSGWnd));
    EXPECT_STREQ(gPlay.mpMN->mpText, "First");
    EXPECT_STREQ(gPlay.mpMP->mPicture.mszName, "box");
    // With no stored progress the first mission alone is open. The next arrow is hidden although
    // there are three tasks, whose last index is 2.
    EXPECT_FALSE(gPlay.mpPM->mbVisible);
    EXPECT_FALSE(gPlay.mpNM->mbVisible);
    EXPECT_EQ(gnLastTask, 2);
    EXPECT_STREQ(GetVariableString("sv_GameType"), "Single");
}

TEST_F(SingleGame, ArrowsFollowTheUnlockedMissionsAndTheLastTask)
{
    // The stored mission is put in place before the menu is built and the screen opened, and it
    // lies beyond the tasks 0 to 2 on purpose.
    gpProfile->mfSetString("Player", "Mission", "5");
    Build();
    Click(Button(gPlay.mpMainWnd, "Single game"));
    EXPECT_EQ(gSingleGame.mnCurrent, 5);
    EXPECT_FALSE(gPlay.mpNM->mbVisible);        // no task 5
    gSingleGame.mnCurrent = 1;
    // Changing the current mission by hand does not touch the window. The fill brings the texts
    // and the arrows up to date.
    FillSingleGame();
    EXPECT_TRUE(gPlay.mpPM->mbVisible);
    EXPECT_TRUE(gPlay.mpNM->mbVisible);
    Click(gPlay.mpNM);
    EXPECT_EQ(gSingleGame.mnCurrent, 2);
    EXPECT_FALSE(gPlay.mpNM->mbVisible);        // the last task, though more are unlocked
    Click(gPlay.mpPM);
    Click(gPlay.mpPM);
    EXPECT_EQ(gSingleGame.mnCurrent, 0);
    EXPECT_FALSE(gPlay.mpPM->mbVisible);
}

TEST_F(SingleGame, StartQueuesLevelTeamAndTheBotsOfTheDifficulty)
{
    struct SCase { int level; const char* skill; const char* commands; float damage; const char* profile; };
    // Level 0 takes the BotEasy entry, and levels 2 and 3 take both BotHard entries; level 3 also
    // raises the damage factor to 1.5. The skill picks the profile and is held to the two there
    // are: -2 gives the first, Arcade, and 7 the last, Tactical.
    const SCase cases[] = {
        { 0, "0", "lev box \ncolor 1\nbot baster\n", 1.0f, "Arcade" },
        { 3, "-2", "lev box \ncolor 1\nbot mario\nbot ron\n", 1.5f, "Arcade" },
        { 2, "7", "lev box \ncolor 1\nbot mario\nbot ron\n", 1.0f, "Tactical" },
    };
    Build();
    Click(Button(gPlay.mpMainWnd, "Single game"));
    for (const SCase& c : cases)
    {
        SetVariable("Skill", c.skill);
        gPlay.mpGLRB->mnSelected = c.level;
        MSG_Clear(&gCmd.mText);
        Click(gPlay.mpSGSB);
        EXPECT_EQ(Commands(), c.commands) << c.level;
        EXPECT_FLOAT_EQ(GetVariableValue("bot_damage_factor"), c.damage);
        EXPECT_STREQ(GetVariableString("sv_RuleProfile"), c.profile) << c.skill;
        // A single game is not published, whatever the variable held before.
        EXPECT_STREQ(GetVariableString("net_publishmystatus"), "0");
    }
    // A task without profiles keeps the profile; a map with command bytes
    // starts nothing.
    SetVariable("sv_RuleProfile", "Kept");
    // Task 2 has no profile and a map name with a semicolon in it, so both cases of the comment
    // above are tested with one start.
    gSingleGame.mnCurrent = 2;
    FillSingleGame();
    MSG_Clear(&gCmd.mText);
    Click(gPlay.mpSGSB);
    EXPECT_STREQ(GetVariableString("sv_RuleProfile"), "Kept");
    EXPECT_EQ(Commands(), "");
}

TEST_F(SingleGame, AStoredDifficultyBeyondTheItemsLeavesTheSelector)
{
    // The selector has no item 4. The stored value is then ignored, and the 1 set below by hand
    // must survive the fill.
    gpProfile->mfSetString("Player", "MissionLevel", "4");
    Build();
    gPlay.mpGLRB->mnSelected = 1;
    FillSingleGame();
    EXPECT_EQ(gPlay.mpGLRB->mnSelected, 1);
    gpProfile->mfSetString("Player", "MissionLevel", "2");
    FillSingleGame();
    // A stored value within the items does replace the selection, which shows that the first check
    // did not pass merely because the profile was never read.
    EXPECT_EQ(gPlay.mpGLRB->mnSelected, 2);
}

} // namespace
