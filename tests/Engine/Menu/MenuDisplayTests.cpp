// The menus on the OpenGL driver under an X server of their own: a test
// screen built through the builder table, steered with the X server's test
// extension through the Win32 mouse and the keyboard, and read back.
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include "CaptureSystem.h"
#include "MenuTestKit.h"
#include "TempDir.h"
#include "XTestInput.h"
#include "ImageWriters.h"
#include <X11/keysym.h>
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/ConsoleText.h"
#include "Engine/Client/Interface/EditLine.h"
#include "Engine/Client/Interface/Factories.h"
#include "Engine/Client/Interface/KeyBinder.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "Engine/Client/Screen.h"
#include "Platform/Win32/Library.h"
#include "Platform/Win32/ModuleFile.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/IniFile.h"
#include "System/CpuDetect.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/InputMouse.h"
#include "System/Win32/SystemDriver.h"
#include "System/Win32/Win32SystemDriver.h"

namespace fs = std::filesystem;

namespace {

// NORVA_BUILD names the build folder; when it is unset or empty, the folder above the test
// program's stands in. The test data, the driver's Bin folder, the log and the saved pictures are
// found from here.
std::string BuildFolder()
{
    const char* build = getenv("NORVA_BUILD");
    return build && *build ? std::string(build) : ProgramFolder() + "/..";
}

// The test screen.
CFramedWindow* gpWnd;
// Set by the screen builder, so they are valid once Open has run gMenu.mfInit, and stale after the
// test has deleted the window.
CCheckBox*     gpBox;
CPushButton*   gpGo;
CPushButton*   gpDone;
int            gnClicks;

// Open puts this into the MB_MAINWND slot and gMenu.mfInit calls it. The tests read pixels at
// fixed points, so the numbers here are tied to theirs: the window covers x 100 to 400 and y 100
// to 300.
void BuildTestScreen()
{
    gpDesktop = new CDesktop();
    gpWnd = new CFramedWindow(100, 100, 300, 200, "Menu", false);
    gpWnd->mbAutoClose = 1;
    gpWnd->mfAddChild(new CLabel(10, 10, "Label", { 0, 0, 0, 1 }, true));
    SWndPicture p;
    p.mfSet("Mark", 0, 0, 32, 32, 1, 1, 1, 1);
    gpWnd->mfAddChild(new CImage(200, 10, p));
    gpGo = new CPushButton(10, 60, 80, 21, "Go", 0, 0);
    // The handler captures nothing, so the count lives in a global; Open sets it back to 0 for the
    // next test.
    gpGo->mpfnOnClick = [](CMessageReceiver*) { gnClicks++; };
    gpWnd->mfAddChild(gpGo);
    gpDone = new CPushButton(100, 60, 80, 21, "Done", 3, 0);
    gpWnd->mfAddChild(gpDone);
    gpBox = new CCheckBox(10, 110, 100, 13, "Tick");
    gpWnd->mfAddChild(gpBox);
}

// The controls' screen, made by the factories from a test Interface.ini.
const char* kControlsIni =
    "[CtlWnd]\nX=60\nY=40\nW=520\nH=400\nText=Controls\nAutoClosed=1\n"
    "[CtlEdit]\nText =\nX=10\nY=10\nW=120\nH=20\n"
    "[CtlSlider]\nRange=10\nX=10\nY=45\nW=100\n"
    "[CtlRow]\nType=1\nX=10\nY=75\nW=150\n"
    "[CtlList]\nX=10\nY=100\nW=150\nH=60\n"
    "[CtlTable]\nX=200\nY=100\nW=200\nH=60\n"
    "[CtlBind]\nName=Forward\nText =\nAction=9\nX=10\nY=230\nH=16\n"
    "";
CEditLine*        gpEdit;
CSlider*          gpSlider;
COptionRow*       gpRow;
CListBox*         gpList;
CMultiColumnList* gpTable;
CKeyBinder*       gpBind;
CConsoleTextArea* gpArea;

// The names passed to the factories are sections of kControlsIni, so Interface.ini must already be
// in the working folder when this runs. Open writes it just before gMenu.mfInit.
void BuildControlsScreen()
{
    gpDesktop = new CDesktop();
    gpWnd = MakeWindow("CtlWnd");
    gpWnd->mfAddChild(gpEdit = MakeEdit("CtlEdit"));
    gpWnd->mfAddChild(gpSlider = MakeSlider("CtlSlider"));
    gpWnd->mfAddChild(gpRow = MakeOptionRow("CtlRow"));
    gpWnd->mfAddChild(gpList = MakeList("CtlList"));
    // Ten items against the four rows the test later makes visible give the scroll bar a range of
    // 10 - 4 = 6.
    for (int k = 0; k < 10; k++)
        gpList->mfAddItem(("Item " + std::to_string(k)).c_str());
    gpWnd->mfAddChild(gpTable = MakeTable("CtlTable"));
    // Each row below passes as many entries as there are column positions, with nullptr opposite
    // the -1.
    gpTable->mfSetColumns({ 0, 80, 140, -1 });
    gpTable->mfAddRow({ "Server", "DM", "4", nullptr });
    gpTable->mfAddRow({ "Other", "CTF", "8", nullptr });
    gpWnd->mfAddChild(gpBind = MakeKeyBinder("CtlBind"));
    gpWnd->mfAddChild(gpArea = new CConsoleTextArea(10, 260, 300, 80));
}

// SetUp checks that a test display can be had; each test then calls Open with its own settings and
// screen. From there input goes out through the X server, Frame carries it through the engine and
// reads the picture into mFrame, and the checks look at both the controls' fields and the pixels.
class MenuDisplay : public testing::Test
{
protected:
    // Read when the fixture is constructed, before Open points gpSystem at mSystem; TearDown puts
    // it back.
    CSystemDriver* mpSaved = gpSystem;
    CCaptureSystem mSystem;
    CTempDir       mTemp{ "norva-menu-" };
    // Takes gpProfile's place during a test. Open fills in the settings, and the key binder's
    // saved line is read back from it.
    CIniFile       mProfile{ "", ';' };
    CIniFile*      mpOldProfile = gpProfile;
    // Stays null when SetUp skips, which tells TearDown that nothing was opened.
    Display*       mpDisplay = nullptr;
    // The last frame read back, four bytes a pixel, row by row from the top as the menu counts y.
    std::vector<unsigned char> mFrame;
    int            mnW = 0, mnH = 0;

    void SetUp() override
    {
        if (!getenv("NORVA_XVFB"))
            GTEST_SKIP() << "needs the X server of Menu.display";
        mpDisplay = OpenTestDisplay();
        if (!mpDisplay)
            GTEST_SKIP() << "no display with XTEST";
        // The tests send relative moves and count on their length. With acceleration the server
        // could stretch them, and the slider's 4-pixel steps would no longer be 4 pixels.
        TestAccelerationOff(mpDisplay);
    }
    // Opens the driver and the devices; the profile holds the render settings.
    void Open(int compress, MenuBuilder builder = BuildTestScreen, const char* interfaceIni = nullptr)
    {
        // The test runs in Run inside the temporary folder, with Data linked beside it, so paths
        // such as "../System" stay within that folder.
        fs::create_directory_symlink(fs::path(BuildFolder()) / "tests" / "Data", fs::path(mTemp.mfPath()) / "Data");
        fs::create_directories(fs::path(mTemp.mfPath()) / "Run");
        ASSERT_EQ(chdir((mTemp.mfPath() + "/Run").c_str()), 0);
        gpProfile = &mProfile;
        // With 0 the desktop must come out tiled; with 1 it is a single picture where the driver
        // can compress textures.
        mProfile.mfSetString("Render", "CompressTextures", compress ? "1" : "0");
        // Colours are compared within a few steps of 255, so gamma is held at 1 here and in
        // vid_Gamma below.
        mProfile.mfSetString("Render", "NoHWgamma", "1");
        mProfile.mfSetString("Video", "Gamma", "1");
        // RUS is the name the tests expect once Ctrl and Shift have switched the typing language
        // away from EN.
        mProfile.mfSetString("Engine", "Language", "RUS");
        // 0 keeps the first opening of the main menu from putting up the modal welcome window,
        // which would take the input meant for the test screen.
        mProfile.mfSetString("Player", "WelcomeWin", "0");
        if (interfaceIni)
        {
            // A typing table of our own: 'a' gives 'Q'.
            fs::path system = fs::path(mTemp.mfPath()) / "System";
            fs::create_directories(system);
            // The other system files are linked one by one and lang.dat is left out. Were it
            // linked too, the write below would go through the link and change the build's own
            // data.
            for (const auto& e : fs::directory_iterator(fs::path(BuildFolder()) / "tests" / "Data" / "System"))
                if (e.path().filename() != "lang.dat")
                    fs::create_symlink(e.path(), system / e.path().filename());
            // One byte for each of 96 characters from the space on, indexed by code minus 32: 'a'
            // is 97, so its entry is 97 - 32 = 65.
            std::string table(96, '\0');
            table['a' - 32] = 'Q';
            // The unnamed stream closes at the end of the statement, so the table is complete on
            // disk before the engine starts.
            std::ofstream(mTemp.mfPath() + "/System/lang.dat", std::ios::binary) << table;
            mProfile.mfSetString("Directories", "SystemPath", "../System");
        }
        // One application object serves the whole process: later tests find it here and skip its
        // creation, the processor check and gCmd.mfInit.
        static CRealNorvaApp* app = nullptr;
        if (!app)
        {
            app = new CRealNorvaApp;
            gpApp = app;
            if (!gdSecondsPerTick)
                gCpuInfo.mfDetect();
            gCmd.mfInit();
        }
        gpSystem = &mSystem;
        gpApp = app;
        gpSystem->mfReadDirectories();
        vid_Gamma.mfSetValue(1);
        // Lets the driver library be found in the build's Bin folder. TearDown passes null, which
        // restores the normal search order.
        SetDllDirectoryA((BuildFolder() + "/Bin").c_str());
        char  arg0[] = "Norva";
        char* argv[] = { arg0, nullptr };
        ASSERT_NE(OpenRenderDriver("DrawGL.auto", 1, argv, "Norva"), nullptr) << mSystem.mText;
        app->mfCreateKeyboard();
        // The keyboard belongs to the application object, which outlives the fixture; mSystem just
        // borrows it, and TearDown clears the pointer. The mouse starts as null and is left to
        // OpenInputDevices.
        mSystem.mpKeyboard = app->mpKeyboard;
        mSystem.mpMouse = nullptr;
        char device[64] = "Win32";
        ASSERT_TRUE(OpenInputDevices(&mSystem, device)) << mSystem.mText;
        mnW = gpRender->mnWidth;
        mnH = gpRender->mnHeight;
        // Must have its full size before the first Frame, since mfReadPixels writes straight into
        // it. At 640 by 480 that is 1,228,800 bytes.
        mFrame.assign((size_t)mnW * mnH * 4, 0);

        // Comes before the builder is put in, because resetting the menu also empties the builder
        // table.
        ResetMenu();
        if (interfaceIni)
            std::ofstream("Interface.ini") << interfaceIni;
        gMenuBuilders[MB_MAINWND] = builder;
        gnClicks = 0;
        gMenu.mfInit();
        gMenu.mfOpen(1);
        ASSERT_EQ(gnInterfaceMode, IM_MENU);
        // What the main menu screen does: the desktop, then its window.
        ASSERT_GE(gMenu.mMain.mfOpen((CWindow*)gpDesktop, false), 0);
        ASSERT_GE(gMenu.mMain.mfOpen(gpWnd, false), 0);
        // X sends key events to the window with the focus, so keys sent before this point could be
        // lost. Until keeps running frames, which pump the messages that report the focus.
        ASSERT_TRUE(Until([] { return gbWindowActive != 0; })) << "the window never got the focus";
    }
    // Undoes Open roughly in reverse. It also runs after a skip in SetUp, hence the early return,
    // and after an Open that stopped halfway, hence the test of gpRender.
    void TearDown() override
    {
        if (!mpDisplay)
            return;
        // Each test writes the log anew, so the file ends up with the text of the last one run.
        std::ofstream(BuildFolder() + "/tests/menu-display.log") << mSystem.mText;
        XCloseDisplay(mpDisplay);
        ResetMenu();
        CloseInputDevices(&mSystem);
        mSystem.mpKeyboard = nullptr;
        if (gpRender)
        {
            gpRender->mfClose(0);
            delete gpRender;
            gpRender = nullptr;
        }
        // The render object's code, its destructor included, lives in the library, so the object
        // has to be deleted before the library goes.
        CloseRenderLibrary();
        SetDllDirectoryA(nullptr);
        gpProfile = mpOldProfile;
        gpSystem = mpSaved;
        gnInterfaceMode = IM_GAME;
    }
    // One engine frame of the menu: messages, input devices, events, drawing
    // and the read-back.
    void Frame()
    {
        // The order lets one frame carry input all the way: window messages come in, the mouse
        // adds its events, mfSend hands the events to the menu, and the drawing then shows their
        // effect.
        PumpMessages();
        if (mSystem.mpMouse)
            mSystem.mpMouse->mfFrame();
        gEvent.mfSend();
        // When the lock fails nothing is drawn and mFrame keeps the previous picture.
        if (gpRender->mfLock(0, 0, 0.1f, 0.1f))
        {
            gpRender->mfClear(0, 0, 0, 1, 3);
            gMenu.mfDraw();
            gpRender->mfReadPixels(mFrame.data());
            gpRender->mfUnLock();
        }
    }
    // Frames until the test holds, at most about 20 s of them.
    bool Until(const std::function<bool()>& test, int frames = 1000)
    {
        // The test is asked after a frame, so at least one frame runs even if it already holds.
        // The pause gives the X server time to deliver what was sent.
        for (int k = 0; k < frames; k++)
        {
            Frame();
            if (test())
                return true;
            SDL_Delay(20);
        }
        return false;
    }
    // Does no range check; Near, At and AnyDark make theirs first. At a width of 640, pixel (10,
    // 2) starts at byte (2 * 640 + 10) * 4 = 5160.
    const unsigned char* Pixel(int x, int y) const { return &mFrame[((size_t)y * mnW + x) * 4]; }
    // Compares red, green and blue one by one and ignores the fourth byte; with the default
    // tolerance 231 accepts 228 to 234. A point off the frame counts as not near, so a negated
    // check holds there.
    bool Near(int x, int y, int r, int g, int b, int tol = 3) const
    {
        if (x < 0 || y < 0 || x >= mnW || y >= mnH)
            return false;
        const unsigned char* p = Pixel(x, y);
        return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
    }
    std::string At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= mnW || y >= mnH)
            return "outside";
        const unsigned char* p = Pixel(x, y);
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    // Some pixel of the rectangle darker than the level.
    bool AnyDark(int x, int y, int w, int h, int level = 100) const
    {
        // Red and green must both be below the level; blue is not looked at. Parts of the
        // rectangle off the frame are passed over.
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                if (i >= 0 && j >= 0 && i < mnW && j < mnH && Pixel(i, j)[0] < level && Pixel(i, j)[1] < level)
                    return true;
        return false;
    }
    // Press and release are sent back to back, then three frames give the menu the chance to take
    // them. A caller that depends on the result should still wait for it with Until.
    void Click(int x, int y, unsigned button = 1)
    {
        ASSERT_TRUE(MoveTo(x, y)) << x << "," << y;
        TestButton(mpDisplay, button, true);
        TestButton(mpDisplay, button, false);
        for (int k = 0; k < 3; k++)
            Frame();
    }
    void Type(KeySym sym)
    {
        Key(sym, true);
        Key(sym, false);
        for (int k = 0; k < 3; k++)
            Frame();
    }
    // Steers the menu cursor to (x, y) with pointer moves.
    bool MoveTo(int x, int y)
    {
        // Each round measures what is left and sends just that, so a move that arrives in parts or
        // scaled is corrected by the next one. The wait ends at the first change of the cursor,
        // not at the goal, and gives up after 100 frames.
        for (int k = 0; k < 40; k++)
        {
            int dx = x - gMenu.mnCursorX, dy = y - gMenu.mnCursorY;
            if (!dx && !dy)
                return true;
            int ox = gMenu.mnCursorX, oy = gMenu.mnCursorY;
            TestMove(mpDisplay, dx, dy);
            Until([&] { return gMenu.mnCursorX != ox || gMenu.mnCursorY != oy; }, 100);
        }
        // The last move may have reached the goal after the loop's last look, so the position is
        // checked once more.
        return gMenu.mnCursorX == x && gMenu.mnCursorY == y;
    }
    // Only sends the key; the engine sees it in a later Frame. Type sends both halves and runs the
    // frames itself.
    void Key(KeySym sym, bool down) { TestKey(mpDisplay, sym, down); }
    void SavePicture(const char* name)
    {
        // Kept beside the test's log for a look by hand.
        Bytes rgb;
        for (size_t i = 0; i < mFrame.size(); i += 4)
            rgb.insert(rgb.end(), { mFrame[i], mFrame[i + 1], mFrame[i + 2] });
        // The fourth byte was dropped above, which fits PNG colour type 2, three channels of 8
        // bits.
        Bytes png = WritePng(mnW, mnH, 2, 8, rgb);
        std::ofstream(BuildFolder() + "/tests/" + name + ".png", std::ios::binary)
            .write((const char*)png.data(), (std::streamsize)png.size());
    }
};

TEST_F(MenuDisplay, PointerAndKeysWorkTheWindow)
{
    Open(1);
    // The framed window: title strip, light client area, black border; the
    // desktop as one picture around it.
    ASSERT_TRUE(Until([&] { return Near(150, 110, 74, 159, 197); })) << At(150, 110);
    SavePicture("menu-open");
    EXPECT_TRUE(Near(300, 270, 231, 231, 231)) << At(300, 270);
    EXPECT_TRUE(Near(100, 200, 0, 0, 0)) << At(100, 200);
    // A driver without texture compression shows the tiles instead (the
    // other test); this one checks the single picture where there is one.
    if (!gpDesktop->mbTiled)
    {
        EXPECT_TRUE(Near(50, 50, 30, 70, 110)) << At(50, 50);
        EXPECT_TRUE(Near(600, 450, 30, 70, 110)) << At(600, 450);
    }
    else
        EXPECT_TRUE(Near(50, 50, 120, 80, 40)) << At(50, 50);

    // Moves steer the cursor; its arrow is drawn at it.
    int x0 = gMenu.mnCursorX, y0 = gMenu.mnCursorY;
    TestMove(mpDisplay, 30, 20);
    ASSERT_TRUE(Until([&] { return gMenu.mnCursorX != x0 || gMenu.mnCursorY != y0; }));
    ASSERT_TRUE(MoveTo(500, 50));
    // The arrow's tip is at the cursor: one pixel right and six down lies inside it, nine right
    // and two down outside.
    ASSERT_TRUE(Until([&] { return Near(501, 56, 255, 255, 255); })) << At(501, 56);
    EXPECT_FALSE(Near(509, 52, 255, 255, 255, 40)) << At(509, 52);   // beside the arrow
    SavePicture("menu-cursor");

    // The check box: its centre is light until a click ticks it, once.
    int bx = 100 + 5 + gpBox->mnX + gpBox->mnPictureX + 5, by = 100 + 25 + gpBox->mnY + gpBox->mnPictureY + 6;
    // The point is built from the window's corner, the client area's offset of 5 and 25, the box's
    // place, its picture's offset and a step into the picture. Before the picture's offset that is
    // 100 + 5 + 10 + 5 = 120 across and 100 + 25 + 110 + 6 = 241 down.
    EXPECT_TRUE(Near(bx, by, 231, 231, 231)) << At(bx, by);
    ASSERT_TRUE(MoveTo(bx, by));
    TestButton(mpDisplay, 1, true);
    TestButton(mpDisplay, 1, false);
    ASSERT_TRUE(Until([&] { return gpBox->mbTicked != 0 && Near(bx, by, 0, 0, 0, 40); })) << At(bx, by);
    // A click delivered twice would untick the box again, which these extra frames would bring
    // out.
    for (int k = 0; k < 10; k++)
        Frame();
    EXPECT_EQ(gpBox->mbTicked, 1);
    SavePicture("menu-ticked");

    // A title drag moves the window by the pointer's way.
    ASSERT_TRUE(MoveTo(160, 110));
    TestButton(mpDisplay, 1, true);
    // The drag must have begun before the pointer moves on, or part of the way would not count.
    // From (160, 110) to (200, 140) is 40 and 30, which takes the window from 100, 100 to 140,
    // 130.
    ASSERT_TRUE(Until([&] { return gpWnd->mbMoving != 0; }));
    ASSERT_TRUE(MoveTo(200, 140));
    TestButton(mpDisplay, 1, false);
    ASSERT_TRUE(Until([&] { return !gpWnd->mbMoving; }));
    EXPECT_EQ(gpWnd->mnX, 140);
    EXPECT_EQ(gpWnd->mnY, 130);
    // The first point lies in the title at its new place; the second was in the old title and is
    // now left of the window.
    ASSERT_TRUE(Until([&] { return Near(300, 140, 74, 159, 197) && !Near(120, 120, 74, 159, 197, 20); }))
        << At(300, 140) << " " << At(120, 120);
    SavePicture("menu-moved");

    // Tab moves the focus on; Enter down and up clicks the focused button once.
    gpWnd->mnFocusedChild = -1;
    // The earlier clicks may have left a control focused, so the focus is cleared in the window
    // and in its children. Tab must then land on Go, passing the label and the picture added
    // before it.
    for (int k = 0; k < gpWnd->mnChildEnd; k++)
        if (CMessageReceiver* c = gpWnd->mfChild(k))
            c->mfSetFocus(false);
    Key(XK_Tab, true);
    Key(XK_Tab, false);
    ASSERT_TRUE(Until([&] { return gpWnd->mnFocusedChild == gpGo->mnIndex; })) << gpWnd->mnFocusedChild;
    Key(XK_Return, true);
    // Enter going down only presses the button in; the count must still be 0 until the key comes
    // up.
    ASSERT_TRUE(Until([&] { return (gpGo->mnState & BTN_PRESSED) != 0; }));
    EXPECT_EQ(gnClicks, 0);
    Key(XK_Return, false);
    ASSERT_TRUE(Until([&] { return gnClicks > 0; }));
    for (int k = 0; k < 10; k++)
        Frame();
    EXPECT_EQ(gnClicks, 1);

    // Ctrl, then Shift: the typing language switches.
    EXPECT_STREQ(gMenu.mMain.mfLanguageName(), "EN");
    Key(XK_Control_L, true);
    // Lets the engine see Ctrl held before Shift arrives, as the switch depends on that order.
    for (int k = 0; k < 5; k++)
        Frame();
    Key(XK_Shift_L, true);
    ASSERT_TRUE(Until([] { return std::string(gMenu.mMain.mfLanguageName()) == "RUS"; }));
    Key(XK_Shift_L, false);
    Key(XK_Control_L, false);

    // Escape closes the window.
    Key(XK_Escape, true);
    Key(XK_Escape, false);
    ASSERT_TRUE(Until([&] { return gpWnd->mpDispatcher == nullptr && !Near(300, 140, 74, 159, 197, 20); }))
        << At(300, 140);
    SavePicture("menu-closed");
    // A closed window has no dispatcher any more, so deleting it falls to the test.
    delete gpWnd;
}

TEST_F(MenuDisplay, WithoutCompressedTexturesTheDesktopIsTiled)
{
    Open(0);
    ASSERT_EQ(gpDesktop->mbTiled, 1);
    // The tiles lie three across and two down. At 640 by 480 they are 213 by 240, so tile 5 is
    // probed at (532, 360), while tile 1 has its centre at (319, 120), under the window, and is
    // skipped.
    int c = mnW / 3, d = mnH / 2;
    ASSERT_TRUE(Until([&] { return Near(50, 50, 120, 80, 40); })) << At(50, 50);
    for (int k = 0; k < 15; k++)
        Frame();
    // The other five tiles carry no colour: the cleared screen shows.
    for (int k = 1; k < 6; k++)
    {
        int x = c * (k % 3) + c / 2, y = d * (k / 3) + d / 2;
        if (x >= 100 && x <= 400 && y >= 100 && y <= 300)
            continue;       // under the window
        EXPECT_TRUE(Near(x, y, 0, 0, 0)) << k << ": " << At(x, y);
    }
    SavePicture("menu-tiles");
    gMenu.mMain.mfClose(gpWnd->mnIndex);
    delete gpWnd;
}

TEST_F(MenuDisplay, ControlsFromInterfaceIniTakeTheirInput)
{
    Open(1, BuildControlsScreen, kControlsIni);
    ASSERT_TRUE(gpWnd && gpArea);
    // The list shows four rows of its font.
    gpList->mfSetSize(150, 4 * gpList->mnRowHeight);
    // The row count and the bar's range are worked out here, so this has to follow the change of
    // size.
    gpList->mfPrepare();
    ASSERT_EQ(gpList->mnVisibleRows, 4);
    ASSERT_EQ(gpList->mpBar->mnMax, 6);
    gpArea->mfAddLine("The console area");
    gpEdit->mfSetText("");      // an empty Text key reads as missing: "None"
    gpBind->mszSuffix[0] = 0;   // likewise the binder's suffix
    // The client area's corner on the screen. The positions below add a control's X and Y from the
    // ini text to it, then a step into the control.
    int ox = gpWnd->mnX + gpWnd->mClientRect[0], oy = gpWnd->mnY + gpWnd->mClientRect[1];
    ASSERT_TRUE(Until([&] { return Near(ox + 100, oy - 10, 74, 159, 197); })) << At(ox + 100, oy - 10);

    // Typing: "abc", Backspace, Left, "x" gives "ax"; the glyphs dark in the white field.
    Click(ox + 60, oy + 20);
    ASSERT_TRUE(Until([&] { return gpEdit->mbFocused != 0; }));
    // The result holds no "b": had Left merely stepped back with "x" put in before it, the text
    // would be "axb".
    for (KeySym k : { XK_a, XK_b, XK_c, XK_BackSpace, XK_Left, XK_x })
        Type(k);
    ASSERT_TRUE(Until([&] { return std::string(gpEdit->mszText) == "ax"; })) << gpEdit->mszText;
    EXPECT_TRUE(Near(ox + 100, oy + 20, 255, 255, 255)) << At(ox + 100, oy + 20);
    EXPECT_TRUE(AnyDark(ox + 14, oy + 12, 20, 16));
    SavePicture("menu-controls-typed");

    // The slider's thumb dragged to the end in 4-pixel steps gives 10; a
    // middle click beside it steps by 1.
    int tx = ox + 10 + gpSlider->mThumb[0] + 6, ty = oy + 45 + 7;
    ASSERT_TRUE(MoveTo(tx, ty));
    TestButton(mpDisplay, 1, true);
    ASSERT_TRUE(Until([&] { return gpSlider->mbDragging != 0; }));
    // The drag runs 8 pixels past the end of the track, so the value must also stop at the range's
    // 10.
    for (int x = tx + 4; x <= ox + 10 + 100 + 8; x += 4)
        MoveTo(x, ty);
    TestButton(mpDisplay, 1, false);
    ASSERT_TRUE(Until([&] { return gpSlider->mfGetValue() == 10 && !gpSlider->mbDragging; }))
        << gpSlider->mfGetValue();
    // 20 pixels into the track is left of the thumb, which now stands at the end, so the step goes
    // down from 10 to 9.
    Click(ox + 10 + 20, ty, 2);
    ASSERT_TRUE(Until([&] { return gpSlider->mfGetValue() == 9; })) << gpSlider->mfGetValue();
    // The thumb drawn at its new place, the start of the track bare.
    int thumbX = ox + 10 + gpSlider->mThumb[0] + 7, thumbY = oy + 45 + 4;
    ASSERT_TRUE(Until([&] { return Near(thumbX, thumbY, 0, 0, 0, 60); })) << At(thumbX, thumbY);
    EXPECT_FALSE(Near(ox + 10 + 21, thumbY, 0, 0, 0, 60)) << At(ox + 10 + 21, thumbY);

    // "No" clicked selects 1.
    SOptionItem* no = gpRow->mpItems[1];
    EXPECT_EQ(gpRow->mnSelected, 0);
    // mHit holds the item's x, y, width and height within the row; the click goes 5 pixels in, at
    // half height.
    Click(ox + 10 + no->mHit[0] + 5, oy + 75 + no->mHit[1] + no->mHit[3] / 2);
    ASSERT_TRUE(Until([&] { return gpRow->mnSelected == 1; }));

    // Six clicks below the list bar's thumb show items 6..9; the second row then selects 7.
    CVScrollBar* bar = gpList->mpBar;
    int barX = ox + bar->mnX + 7, barY = oy + bar->mnY + bar->mnHeight - 20;
    for (int k = 0; k < 6; k++)
        Click(barX, barY);
    ASSERT_TRUE(Until([&] { return gpList->mnFirst == 6; })) << gpList->mnFirst;
    int row = gpList->mnRowHeight;
    // One and a half rows down is the middle of the second visible row; with item 6 at the top
    // that is item 7.
    Click(ox + 10 + 30, oy + 100 + row + row / 2);
    ASSERT_TRUE(Until([&] { return gpList->mnSelected == 7; })) << gpList->mnSelected;
    // Takes the arrow off the list, so that the pixel read is the selection's grey, well to the
    // right of the short text.
    MoveTo(ox + 300, oy + 200);
    ASSERT_TRUE(Until([&] { return Near(ox + 10 + 130, oy + 100 + row + row / 2, 128, 128, 128, 6); }))
        << At(ox + 10 + 130, oy + 100 + row + row / 2);
    SavePicture("menu-controls-list");

    // The binder: a click arms it, F5 binds; saved into [Input]; the clear spot unbinds.
    for (int k = gEvent.mfMaxKey(); k >= 0; k--)
        if (SKeyBinding* b = gEvent.mfBindings(k))
            if (b->mnAction == ACT_MOVEFORWARD)
                gEvent.mfUnBind(k);
    // The binder's keys may date from before the bindings were removed, so they are read again
    // before it is armed.
    gpBind->mfReadBindings();
    Click(ox + 10 + 160, oy + 230 + 8);
    // The binder takes the next key only while armed, so F5 must wait for this.
    ASSERT_TRUE(Until([&] { return gpBind->mbIdle == 0; }));
    Type(XK_F5);
    ASSERT_TRUE(Until([&] { return gpBind->mnKey1 == 1017; })) << gpBind->mnKey1;
    // 1017 is the engine's number for F5. This has to stop the test on null, as the next line
    // reads through the pointer.
    ASSERT_TRUE(gEvent.mfBindings(1017));
    EXPECT_EQ(gEvent.mfBindings(1017)->mnAction, ACT_MOVEFORWARD);
    gpBind->mfSaveToIni();
    EXPECT_STREQ(mProfile.mfGetString("Input", "F5", ""), "moveforward");
    SavePicture("menu-controls-bound");
    Click(ox + 10 + gpBind->mfFrameWidth() + 151 + 7, oy + 230 + 8);
    ASSERT_TRUE(Until([&] { return gpBind->mnKey1 == 0; }));
    EXPECT_EQ(gEvent.mfBindings(1017), nullptr);

    // After Ctrl, then Shift, "a" types the typing table's byte.
    Click(ox + 60, oy + 20);
    ASSERT_TRUE(Until([&] { return gpEdit->mbFocused != 0; }));
    Key(XK_Control_L, true);
    for (int k = 0; k < 5; k++)
        Frame();
    Key(XK_Shift_L, true);
    ASSERT_TRUE(Until([] { return std::string(gMenu.mMain.mfLanguageName()) != "EN"; }));
    Key(XK_Shift_L, false);
    Key(XK_Control_L, false);
    // Both modifiers must be seen as up before the letter, so that it arrives as a plain "a". The
    // table turns it into "Q", which joins the "ax" typed earlier.
    for (int k = 0; k < 5; k++)
        Frame();
    Type(XK_a);
    ASSERT_TRUE(Until([&] { return std::string(gpEdit->mszText) == "axQ"; })) << gpEdit->mszText;
    // The caret after the text.
    int caretX = ox + 10 + gpEdit->mCaretRect[0], caretY = oy + 10 + gpEdit->mCaretRect[1] + gpEdit->mCaretRect[3] / 2;
    ASSERT_TRUE(Until([&] { return Near(caretX, caretY, 0, 0, 0, 60); })) << At(caretX, caretY);
    EXPECT_TRUE(Near(caretX + 6, caretY, 255, 255, 255, 30)) << At(caretX + 6, caretY);
    SavePicture("menu-controls-caret");

    // The console bar is dimmed while its lines fit.
    EXPECT_EQ(gpArea->mpBar->mbDisabled, 1);
    gMenu.mMain.mfClose(gpWnd->mnIndex);
    delete gpWnd;
}

} // namespace
