// Bin/Norva +lev hud with the OpenGL driver: a one-room level built here,
// with combat armour and the machine gun on its only spawn spot. The
// engine's own read-back (`screenshot`) shows the HUD: the panel's plate at
// (0, H - 110), health 100 and armour 50 in the normal colour, the machine
// gun's ammunition, weapon digits 1 and 2 owned and 3 to 9 not. The sheet's
// digits are seven-bar figures, white, so the bars read back tell the digit
// and their colour is the tint. With Tab held (bound to showscores) the
// scoreboard's own row shows at y 80; after `kill` it shows without the key.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "LineWait.h"
#include "ServerRun.h"
#include "ScreenRun.h"
#include "TestFile.h"
#include "XTestInput.h"
#include "NorvaLevel/LevelBuild.h"

namespace {

// The panel's pictures are added to the view: the normal colour (205, 50,
// 0) at 0.85 takes red to the top over anything in the room, which the
// plate alone (about 31 more) never does; blue stays below white's.
bool NormalLit(const unsigned char* p)
{
    return p[0] >= 250 && p[2] < 200;
}

// A seven-bar digit of a cell w x h at (x, y): the bars lit in the normal
// colour tell the digit; '?' when they make none, ' ' when none is lit.
char ReadDigit(const SPicture& pic, int x, int y, int w, int h)
{
    const int mid = h / 2;
    const int probes[7][2] = { { w / 2, 1 },       { 1, mid / 2 + 1 },      { w - 2, mid / 2 + 1 },
                               { w / 2, mid - 1 }, { 1, mid + (h - mid) / 2 }, { w - 2, mid + (h - mid) / 2 },
                               { w / 2, h - 2 } };
    int bits = 0;
    for (int k = 0; k < 7; k++)
        if (NormalLit(pic.At(x + probes[k][0], y + probes[k][1])))
            bits |= 1 << k;
    static const int digits[11] = { 0x77, 0x24, 0x5d, 0x6d, 0x2e, 0x6b, 0x7b, 0x25, 0x7f, 0x6f, 0x08 };
    if (!bits)
        return ' ';
    for (int d = 0; d < 11; d++)
        if (digits[d] == bits)
            return d < 10 ? (char)('0' + d) : '-';
    return '?';
}

// The digits of a number printed from x, each cell advancing w + 2.
std::string ReadNumber(const SPicture& pic, int x, int y, int w, int h, int cells)
{
    std::string out;
    for (int i = 0; i < cells; i++)
        out += ReadDigit(pic, x + i * (w + 2), y, w, h);
    return out;
}

const char* kLevel = R"(level "Hud"
mat wall  tex=base/wall
mat floor tex=base/floor
room -256 -256 0 256 256 256 wall floor=floor
point info_player_deathmatch 0 0 8 angle=0
point info_player_start 0 0 8
point item_armor_combat 0 0 16
point weapon_machinegun 0 0 16
point light 0 0 200 light=300
)";

// The HUD level, packed.
void BuildHudLevel(std::string* level)
{
    SLevelSource src;
    std::string error;
    ASSERT_TRUE(ParseLevelSource("hud.lvs", kLevel, "", src, error)) << error;
    SLevelOptions opt;
    opt.light = 1;
    opt.grid = 1;
    SLevelLumpMap lumps;
    ASSERT_TRUE(BuildLevel(src, opt, lumps, error)) << error;
    std::vector<unsigned char> pack = PackLevel(lumps, false);
    level->assign(pack.begin(), pack.end());
}

TEST(HudRun, ThePanelTheBoardByKeyAndTheBoardOfTheDead)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";

    CScreenRun run("norva-hudrun-");
    std::string level;
    BuildHudLevel(&level);
    if (HasFatalFailure())
        return;
    run.mfLinkData({ { "hud.nlv", level } });
    ASSERT_TRUE(CopyMenuFiles(BuildFolder() + "/Bin", run.mfDir()));   // the localised texts
    run.mfWriteIni("[Player]\nIntro_played=1\n[Client]\nAutoSwitch=1\n", "DrawGL.auto");
    // The panel once the items are taken; the board while the test holds
    // Tab (pressed once it sees the first picture, held until the second is
    // there: ten seconds of frames apart, so a starved test still presses
    // it in between); the board of the dead without it. The spawn spot's
    // pickup leaves the pistol in hand even with cl_AutoSwitch 1; the
    // machine gun is chosen by hand.
    run.mfWriteScript("bind tab showscores\n" + WaitLines(100) + "weapon 1\n" + WaitLines(100) + "screenshot\n" +
                      WaitLines(500) + "screenshot\nkill\n" + WaitLines(100) + "screenshot\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", "hud" }), 0);

    bool focused = WaitForFocus(display, None, 30) != None;
    const bool first = focused && WaitForFile(run.mfShot(0), 90);
    if (first)
    {
        TestKey(display, XK_Tab, true);
        WaitForFile(run.mfShot(1), 90);
        TestKey(display, XK_Tab, false);
    }
    XCloseDisplay(display);
    const int code = run.mfWait(90);
    run.mfKeepShots("hud", 3);
    const std::string log = run.mfLog();
    ASSERT_TRUE(focused) << "the program's window never had the focus\n" << log;
    ASSERT_EQ(code, 0) << log;

    SPicture panel, board, dead;
    ASSERT_TRUE(run.mfRead(0, &panel)) << log;
    ASSERT_TRUE(run.mfRead(1, &board)) << log;
    ASSERT_TRUE(run.mfRead(2, &dead)) << log;
    const int W = panel.w, H = panel.h;

    // The start says nothing a player could not act on: every picture the
    // menus draw across the level's load has its effector, no texture is
    // asked for by an empty name, the light styles compile.
    EXPECT_EQ(log.find("NULL effector"), std::string::npos) << log;
    EXPECT_EQ(log.find("Texture name ''"), std::string::npos) << log;
    EXPECT_NE(log.find("Compile System Effector 'LightStyles'...Ok."), std::string::npos) << log;
    // Round the crosshair the room shows: no flat piece of the weapon (or
    // anything else) covers it. The ring 14 to 24 pixels from the middle
    // holds many colours; its commonest is a small share.
    {
        std::map<unsigned, int> colours;
        int ring = 0;
        for (int y = H / 2 - 24; y <= H / 2 + 24; y++)
            for (int x = W / 2 - 24; x <= W / 2 + 24; x++)
            {
                const int dx = x - W / 2, dy = y - H / 2, d2 = dx * dx + dy * dy;
                if (d2 < 14 * 14 || d2 > 24 * 24)
                    continue;
                const unsigned char* p = panel.At(x, y);
                colours[(unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2]]++;
                ring++;
            }
        int commonest = 0;
        for (const auto& [c, n] : colours)
            commonest = std::max(commonest, n);
        EXPECT_LT(commonest * 4, ring) << "one colour covers " << commonest << " of " << ring
                                       << " pixels round the crosshair (hud-Norva00.tga)";
    }

    // The plate's light rim along its top, drawn white over the view.
    int rim = 0;
    for (int x = 10; x < 150; x++)
    {
        const unsigned char* p = panel.At(x, H - 110);
        rim += p[0] > 160 && p[1] > 160 && p[2] > 170;
    }
    EXPECT_GT(rim, 130) << "the panel's rim at y " << H - 110;

    EXPECT_EQ(ReadNumber(panel, 7, H - 95, 19, 16, 3), "100") << "health";
    EXPECT_EQ(ReadNumber(panel, 83, H - 60, 19, 16, 3), " 50") << "armour";
    std::string ammo = ReadNumber(panel, 20, H - 57, 14, 12, 3);
    EXPECT_EQ(ammo.find('?'), std::string::npos) << ammo;
    EXPECT_GE(atoi(ammo.c_str()), 10) << "the machine gun's ammunition: " << ammo;
    // Weapon digits: 1 and 2 owned (normal colour), 3 to 9 in the faint colour.
    for (int n = 0; n < 9; n++)
    {
        char d = ReadDigit(panel, 10 + 16 * n, H - 22, 14, 12);
        EXPECT_EQ(d, n < 2 ? (char)('1' + n) : ' ') << "weapon digit " << n + 1;
    }

    // The own row's five boxes at y 80, grey in deathmatch: the box from 0.1 W.
    for (const SPicture* pic : { &board, &dead })
    {
        const unsigned char* p = pic->At(W / 10 + 20, 90);
        const unsigned char* before = panel.At(W / 10 + 20, 90);
        EXPECT_TRUE(std::abs(p[0] - p[1]) < 24 && std::abs(p[1] - p[2]) < 24 && p[0] > 90)
            << (pic == &board ? "held key" : "dead") << ": " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
        EXPECT_TRUE(std::abs(p[0] - before[0]) > 8 || std::abs(p[1] - before[1]) > 8 || std::abs(p[2] - before[2]) > 8)
            << "no box at y 80";
    }
}

// A key pressed and let go, 20 ms apart as a quick typist gives them.
void Type(Display* display, KeySym k)
{
    TestKey(display, k, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TestKey(display, k, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The opener, then the keys of the line and Enter. The line opens in the
// frame that runs the binding, and keys of that frame go to the bindings:
// the letters wait for the "Say:" prompt, drawn from (200, 200) in near
// white, which it was not before. A window takes the keyboard a moment
// after it has the focus, and the host's own client may still be signing
// on, so an opener that brought no prompt is pressed again. False when no
// prompt shows.
bool Say(Display* display, Window window, KeySym opener, const std::vector<KeySym>& keys)
{
    const std::vector<unsigned char> before = WindowPixels(display, window, 200, 195, 120, 30);
    auto prompt = [&](const std::vector<unsigned char>& now) {
        auto white = [](const unsigned char* p) { return p[0] >= 200 && p[1] >= 200 && p[2] >= 200; };
        int n = 0;
        for (size_t i = 0; i + 2 < now.size() && now.size() == before.size(); i += 3)
            n += white(&now[i]) && !white(&before[i]);
        return n >= 40;
    };
    bool shown = false;
    for (int i = 0; i < 4 && !shown; i++)
    {
        Type(display, opener);
        shown = WaitForWindowPixels(display, window, 200, 195, 120, 30, prompt, 20);
    }
    if (!shown)
        return false;
    for (KeySym k : keys)
        Type(display, k);
    Type(display, XK_Return);
    return true;
}

// The chat line over the wire, with team play on: Ann hosts (team 1), Bob
// joins her team and Cid the other. "t" opens the line, the typed "hi; x"
// and Enter say one line to everybody, and the ";" in it runs nothing here.
TEST(HudRun, TheChatLineSaysOneLineToEverybody)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    CServerRun run;
    WriteFile(run.mfFile("run.cfg"), "bind t message\nbind y teammessage\n");
    ASSERT_TRUE(CopyMenuFiles(BuildFolder() + "/Bin", run.mfBin()));
    ASSERT_TRUE(run.mfStartListen({ "+maxFPS", "50", "+TeamPlay", "1", "+lev", "box", "+exec", "run.cfg" },
                                  "[Engine]\nRenderDevice=DrawGL.auto\n[Player]\nIntro_played=1\n[Client]\nName=Ann\nColor=1\n"));
    const Window window = WaitForFocus(display, None, 60);
    ASSERT_NE(window, (Window)None) << "the program's window never had the focus\n" << run.mfServerLog();
    int bob = run.mfStartClient("Bob", { "-time", "120" }, { "0 cmd color 1", "within 110", "when file done", "0 quit" });
    int cid = run.mfStartClient("Cid", { "-time", "120" }, { "0 cmd color 2", "within 110", "when file done", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(bob, "step 1", 60));
    ASSERT_TRUE(run.mfAwaitClient(cid, "step 1", 60));
    ASSERT_TRUE(Say(display, window, XK_t, { XK_h, XK_i, XK_semicolon, XK_space, XK_x })) << "no \"Say:\" prompt";
    EXPECT_TRUE(run.mfClientFollower(bob).mfWaitForText("Ann: hi; x", 60)) << run.mfClientFollower(bob).mfWhy();
    EXPECT_TRUE(run.mfClientFollower(cid).mfWaitForText("Ann: hi; x", 60)) << run.mfClientFollower(cid).mfWhy();
    run.mfTellClient(bob, "done");
    run.mfTellClient(cid, "done");
    EXPECT_TRUE(run.mfClientEnds(bob, 60));
    EXPECT_TRUE(run.mfClientEnds(cid, 60));
    XCloseDisplay(display);
    auto count = [&](int c, const std::string& text) {
        int n = 0;
        for (const std::string& l : run.mfClientLines(c))
            n += l.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count(bob, "Ann: hi; x"), 1);
    EXPECT_EQ(count(cid, "Ann: hi; x"), 1);
    const std::string log = run.mfServerLog();
    EXPECT_EQ(log.find("Unknown command \"x\""), std::string::npos) << log;
}

// "y" (teammessage) opens the team line, which only Bob, of Ann's team,
// reads. Ann's colour comes with her signing on, before she is in the game:
// it must make her team all the same.
TEST(HudRun, TheTeamLineReachesOnlyTheTeam)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    CServerRun run;
    WriteFile(run.mfFile("run.cfg"), "bind t message\nbind y teammessage\n");
    ASSERT_TRUE(CopyMenuFiles(BuildFolder() + "/Bin", run.mfBin()));
    ASSERT_TRUE(run.mfStartListen({ "+maxFPS", "50", "+TeamPlay", "1", "+lev", "box", "+exec", "run.cfg" },
                                  "[Engine]\nRenderDevice=DrawGL.auto\n[Player]\nIntro_played=1\n[Client]\nName=Ann\nColor=1\n"));
    const Window window = WaitForFocus(display, None, 60);
    ASSERT_NE(window, (Window)None) << "the program's window never had the focus\n" << run.mfServerLog();
    int bob = run.mfStartClient("Bob", { "-time", "120" }, { "0 cmd color 1", "within 110", "when file done", "0 quit" });
    int cid = run.mfStartClient("Cid", { "-time", "120" }, { "0 cmd color 2", "within 110", "when file done", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(bob, "step 1", 60));
    ASSERT_TRUE(run.mfAwaitClient(cid, "step 1", 60));
    ASSERT_TRUE(Say(display, window, XK_t, { XK_h, XK_i, XK_semicolon, XK_space, XK_x })) << "no \"Say:\" prompt";
    EXPECT_TRUE(run.mfClientFollower(bob).mfWaitForText("Ann: hi; x", 60)) << run.mfClientFollower(bob).mfWhy();
    ASSERT_TRUE(Say(display, window, XK_y, { XK_g, XK_o })) << "no \"Say:\" prompt";
    auto teams = [&](int c) {
        std::string out;
        for (const std::string& l : run.mfClientLines(c))
            if (l.rfind("scoreteam", 0) == 0 || l.rfind("print", 0) == 0)
                out += l + "\n";
        return out;
    };
    EXPECT_TRUE(run.mfClientFollower(bob).mfWaitForText("Ann: go", 60)) << run.mfClientFollower(bob).mfWhy() << teams(bob)
                                                                     << run.mfServerLog();
    // Cid reads the next line for everybody, and never the team's.
    ASSERT_TRUE(Say(display, window, XK_t, { XK_z })) << "no \"Say:\" prompt";
    EXPECT_TRUE(run.mfClientFollower(cid).mfWaitForText("Ann: z", 60)) << run.mfClientFollower(cid).mfWhy();
    run.mfTellClient(bob, "done");
    run.mfTellClient(cid, "done");
    EXPECT_TRUE(run.mfClientEnds(bob, 60));
    EXPECT_TRUE(run.mfClientEnds(cid, 60));
    XCloseDisplay(display);
    auto count = [&](int c, const std::string& text) {
        int n = 0;
        for (const std::string& l : run.mfClientLines(c))
            n += l.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count(bob, "Ann: hi; x"), 1);
    EXPECT_EQ(count(cid, "Ann: hi; x"), 1);
    EXPECT_EQ(count(cid, "Ann: go"), 0);
    EXPECT_EQ(count(bob, "Ann: z"), 1);
    const std::string log = run.mfServerLog();
    EXPECT_EQ(log.find("Unknown command \"x\""), std::string::npos) << log;
}

} // namespace
