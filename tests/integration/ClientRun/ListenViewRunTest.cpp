// Bin/Norva +lev box with the OpenGL driver: a listen server that draws its
// level. The engine's own read-back (`screenshot`) shows the view, which is
// not the driver's clear colour, and a held turn key, typed into the window
// through the X server's test extension, turns the view: the second picture
// differs from the first. The arena and the large level, lit and textured,
// show many colours and none that fills the screen.
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <cstdlib>
#include <string>
#include <vector>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "LineWait.h"
#include "ScreenRun.h"
#include "TestFile.h"
#include "XTestInput.h"
#include "tests/Engine/Gameplay/DuelLevel.h"
#include "NorvaLevel/LevelBuild.h"
#include "tools/NorvaTex/TerrainSample.h"

namespace {

// These runs read the pictures of the OpenGL driver.
const char* const kDriver = "DrawGL.auto";

// The share of pixels within 2 of the colour.
double Share(const SPicture& pic, int r, int g, int b)
{
    long hits = 0, n = (long)pic.w * pic.h;
    for (long i = 0; i < n; i++)
        if (std::abs(pic.rgb[i * 3] - r) <= 2 && std::abs(pic.rgb[i * 3 + 1] - g) <= 2 &&
            std::abs(pic.rgb[i * 3 + 2] - b) <= 2)
            hits++;
    return n ? (double)hits / n : 0;
}

// The share of pixels that differ by more than 8 in some channel.
double Changed(const SPicture& a, const SPicture& b)
{
    if (a.w != b.w || a.h != b.h)
        return 1;
    long changed = 0, n = (long)a.w * a.h;
    for (long i = 0; i < n * 3; i += 3)
        for (int c = 0; c < 3; c++)
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > 8)
            {
                changed++;
                break;
            }
    return n ? (double)changed / n : 0;
}

// The colours that cover at least 100 pixels each, and the largest share of
// one colour.
void Colours(const SPicture& pic, int* many, double* top)
{
    std::map<unsigned, long> count;
    for (size_t i = 0; i + 2 < pic.rgb.size(); i += 3)
        count[(unsigned)pic.rgb[i] << 16 | (unsigned)pic.rgb[i + 1] << 8 | pic.rgb[i + 2]]++;
    long most = 0;
    *many = 0;
    for (const auto& [c, n] : count)
    {
        *many += n >= 100;
        most = std::max(most, n);
    }
    *top = pic.w * pic.h ? (double)most / (pic.w * pic.h) : 1;
}

// Each level once, a screenshot when it has played a while.
TEST(ListenViewRun, TheLitLevelsShowManyColoursAndNoneFillsTheScreen)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    for (const char* level : { "arena_dm", "metro" })
    {
        SCOPED_TRACE(level);
        CScreenRun run("norva-viewrun-");
        run.mfLinkData();
        run.mfWriteIni("[Player]\nIntro_played=1\n", kDriver);
        // About ten seconds of frames at 50 a second, then the picture.
        run.mfWriteScript(WaitLines(500) + "screenshot\nquit\n");
        ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", level }), 0);
        const int code = run.mfWait(120);
        const std::string log = run.mfLog();
        ASSERT_EQ(code, 0) << log;
        SPicture pic;
        ASSERT_TRUE(run.mfRead(0, &pic)) << log;
        int many = 0;
        double top = 1;
        Colours(pic, &many, &top);
        EXPECT_GE(many, 64) << "colours of 100 pixels or more";
        EXPECT_LT(top, 0.9) << "the largest share of one colour";
    }
}

TEST(ListenViewRun, TheBoxLevelIsDrawnAndTurnsWithTheView)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";

    CScreenRun run("norva-viewrun-");
    run.mfLinkData();
    // The right arrow turns.
    run.mfWriteIni("[Player]\nIntro_played=1\n\n[Input]\nRightArrow=TurnRight\n", kDriver);
    // The first picture once the level has played a while; the test holds
    // the key from then until the window shows the view turned (a turn of
    // some degrees, far from a whole one), and the second picture comes ten
    // seconds of frames after the first, long after that.
    run.mfWriteScript(WaitLines(150) + "screenshot\n" + WaitLines(500) + "screenshot\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", "box" }), 0);

    const Window window = WaitForFocus(display, None, 30);
    bool turned = false;
    if (window != None && WaitForFile(run.mfShot(0), 60))
    {
        // The band across the middle of the view (640 x 480).
        const std::vector<unsigned char> before = WindowPixels(display, window, 0, 120, 640, 240);
        TestKey(display, XK_Right, true);
        turned = WaitForWindowPixels(
            display, window, 0, 120, 640, 240,
            [&](const std::vector<unsigned char>& now) { return ChangedPixels(before, now, 8) > 640 * 240 / 5; }, 60);
        TestKey(display, XK_Right, false);
        WaitForFile(run.mfShot(1), 60);
    }
    XCloseDisplay(display);
    const int code = run.mfWait(30);
    run.mfKeepShots("box", 2);
    const std::string log = run.mfLog();
    ASSERT_NE(window, (Window)None) << "the program's window never had the focus\n" << log;
    ASSERT_TRUE(turned) << "the window's view never turned with the key\n" << log;
    ASSERT_EQ(code, 0) << log;
    const std::string out = ReadFile(run.mfDir() + "/stdout.txt");
    EXPECT_NE(out.find("GameContext packet received."), std::string::npos) << out;

    SPicture a, b;
    ASSERT_TRUE(run.mfRead(0, &a)) << log;
    ASSERT_TRUE(run.mfRead(1, &b)) << log;
    EXPECT_EQ(a.w, 640);
    EXPECT_EQ(a.h, 480);
    // The driver clears to (1, 0, 0.5); the full view covers it, and the
    // level's surfaces are textured: not the white of a missing effector.
    EXPECT_LT(Share(a, 255, 0, 128), 0.01);
    EXPECT_LT(Share(a, 255, 255, 255), 0.5);
    EXPECT_LT(Share(b, 255, 0, 128), 0.01);
    EXPECT_GT(Changed(a, b), 0.05) << "the view did not turn";
}

// The share of pixels of a region (fractions of the picture) within tol of
// the colour.
double ShareIn(const SPicture& pic, double x0, double y0, double x1, double y1, int r, int g, int b, int tol)
{
    long hits = 0, n = 0;
    for (int y = (int)(y0 * pic.h); y < (int)(y1 * pic.h); y++)
        for (int x = (int)(x0 * pic.w); x < (int)(x1 * pic.w); x++, n++)
        {
            const unsigned char* p = &pic.rgb[((size_t)y * pic.w + x) * 3];
            hits += std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
        }
    return n ? (double)hits / n : 0;
}

// In first person the pistol's view model shows in its own colour right of
// the middle, and not in third person, where the player's head and body
// show in theirs.
TEST(ListenViewRun, TheGunInFirstPersonAndTheBodyInThirdPerson)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CScreenRun run("norva-gunrun-");
    run.mfLinkData();
    run.mfWriteIni("[Player]\nIntro_played=1\n", kDriver);
    run.mfWriteScript(WaitLines(150) + "screenshot\nv_ThirdPerson 1\n" + WaitLines(100) + "screenshot\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", "box" }), 0);
    const int code = run.mfWait(120);
    const std::string log = run.mfLog();
    ASSERT_EQ(code, 0) << log;
    SPicture first, third;
    ASSERT_TRUE(run.mfRead(0, &first)) << log;
    ASSERT_TRUE(run.mfRead(1, &third)) << log;
    // The skins' constant colours (Models.nes): the pistol's view model,
    // the head and the chest.
    const double gun = ShareIn(first, 0, 0, 1, 1, 242, 106, 106, 24);
    EXPECT_GT(gun, 0.005) << "no pistol in first person";
    EXPECT_LT(ShareIn(first, 0, 0, 0.5, 1, 242, 106, 106, 24), gun / 4) << "the gun is right of the middle";
    EXPECT_GT(ShareIn(third, 0, 0, 1, 1, 229, 178, 127, 24), 0.0005) << "no head";
    EXPECT_GT(ShareIn(third, 0, 0, 1, 1, 51, 102, 204, 24), 0.0005) << "no body";
    EXPECT_LT(ShareIn(third, 0, 0, 1, 1, 242, 106, 106, 24), gun / 10) << "the view weapon in third person";
}

// The effects level from its spawn: the water wall ahead is drawn by its
// procedure, so two pictures ten frames apart differ over it, and the sun
// flares show above it; its effects load without a complaint. The frame
// gate lets a frame through only after 1/maxFPS of the program's running
// time, so ten frames at 50 a second are at least 0.2 s of the time the
// renderer is given, in which the water (15 steps a second) steps at least
// twice; one step alone changes some 8 % of the wall.
TEST(ListenViewRun, TheEffectsLevelRipplesItsWaterWall)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CScreenRun run("norva-effectsrun-");
    run.mfLinkData();
    run.mfWriteIni("", kDriver);
    run.mfWriteScript(WaitLines(150) + "screenshot\n" + WaitLines(10) + "screenshot\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", "effects" }), 0);
    const int code = run.mfWait(120);
    run.mfKeepShots("effects", 2);
    const std::string log = run.mfLog();
    ASSERT_EQ(code, 0) << log;
    for (const char* complaint : { "Couldn't load ProcTexture", "size not correspond", "hasn't ClientEffect",
                                   "for Procedure", "does not fit Procedure", "Can't find Global Flare" })
        EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << "\n" << log;
    SPicture a, b;
    ASSERT_TRUE(run.mfRead(0, &a)) << log;
    ASSERT_TRUE(run.mfRead(1, &b)) << log;
    // The wall ahead, above the middle (the gun is below and right of it).
    SPicture wa, wb;
    for (SPicture* p : { &wa, &wb })
    {
        const SPicture& src = p == &wa ? a : b;
        p->w = src.w / 5;
        p->h = src.h / 5;
        for (int y = src.h * 3 / 10; y < src.h * 3 / 10 + p->h; y++)
            p->rgb.insert(p->rgb.end(), src.rgb.begin() + ((size_t)y * src.w + src.w * 2 / 5) * 3,
                          src.rgb.begin() + ((size_t)y * src.w + src.w * 2 / 5 + p->w) * 3);
    }
    EXPECT_GT(Changed(wa, wb), 0.02) << "the water wall stood still";
    // The sun flares over the water, towards the sun's box: near white,
    // which the dark walls and sky are not.
    long bright = 0, n = 0;
    for (int y = 0; y < a.h * 3 / 10; y++)
        for (int x = a.w * 2 / 5; x < a.w * 3 / 5; x++, n++)
        {
            const unsigned char* p = &a.rgb[((size_t)y * a.w + x) * 3];
            bright += p[0] >= 230 && p[1] >= 230 && p[2] >= 220;
        }
    EXPECT_GT((double)bright / n, 0.05) << "no sun flare";
    EXPECT_LT(Share(a, 255, 0, 128), 0.01);
}

// On the duel level, with every weapon, the rocket launcher fired at the
// far wall straight ahead (the gun not drawn, so that nothing stands before
// the middle) while the test holds the key bound to fire, until the middle
// of the view changes with the shot: once the pieces of the blast are gone, the
// middle of the view shows the dark burn of the mark where the wall was,
// and the view away from it is as before.
TEST(ListenViewRun, ARocketLeavesItsMarkOnTheFarWall)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    Display* display = OpenTestDisplay();
    if (!display)
        GTEST_SKIP() << "no display with XTEST";
    std::string error;
    const std::string duel = DuelLevelFile(error);
    ASSERT_FALSE(duel.empty()) << error;
    CScreenRun run("norva-rocketrun-");
    run.mfLinkData({ { "duel.nlv", duel } });
    run.mfWriteIni("[Player]\nIntro_played=1\n\n[Input]\nf=Fire\n", kDriver);
    // The pieces of the blast are gone within 8 s, the mark lasts 200 s: the
    // second picture comes 12 s of frames after the first.
    run.mfWriteScript("v_DrawGun 0\n" + WaitLines(100) + "give all\n" + WaitLines(50) + "weapon 5\n" +
                      WaitLines(100) + "screenshot\n" + WaitLines(600) + "screenshot\nquit\n");
    // Cheats (give, v_DrawGun) need Developer.
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+Developer", "1", "+lev", "duel" }), 0);
    const Window window = WaitForFocus(display, None, 60);
    bool fired = false;
    if (window != None && WaitForFile(run.mfShot(0), 90))
    {
        // The middle of the view (640 x 480): the flash, the rocket, its blast.
        const std::vector<unsigned char> middle = WindowPixels(display, window, 290, 210, 60, 60);
        TestKey(display, XK_f, true);
        fired = WaitForWindowPixels(
            display, window, 290, 210, 60, 60,
            [&](const std::vector<unsigned char>& now) { return ChangedPixels(middle, now, 40) >= 50; }, 60);
        TestKey(display, XK_f, false);
    }
    XCloseDisplay(display);
    const int code = run.mfWait(90);
    run.mfKeepShots("rocket", 2);
    const std::string log = run.mfLog();
    ASSERT_NE(window, (Window)None) << "the program's window never had the focus\n" << log;
    ASSERT_TRUE(fired) << "the middle never changed with a shot\n" << log;
    ASSERT_EQ(code, 0) << log;
    SPicture before, after;
    ASSERT_TRUE(run.mfRead(0, &before)) << log;
    ASSERT_TRUE(run.mfRead(1, &after)) << log;
    const int W = before.w, H = before.h;
    // The burn darkens the wall under it by far more than the tolerance.
    const unsigned char* a = before.At(W / 2, H / 2);
    const unsigned char* b = after.At(W / 2, H / 2);
    EXPECT_LT(b[0] + b[1] + b[2] + 60, a[0] + a[1] + a[2])
        << "middle before " << (int)a[0] << " " << (int)a[1] << " " << (int)a[2] << ", after " << (int)b[0] << " "
        << (int)b[1] << " " << (int)b[2];
    // Away from the mark, its blast and the pieces' own marks on the floor,
    // below the console's lines: the wall and the ceiling left and right of
    // the middle, within 3.
    long moved = 0, n = 0;
    for (int y = 60; y < H * 5 / 12; y++)
        for (int x = 0; x < W; x++)
        {
            if (std::abs(x - W / 2) <= W * 3 / 16)
                continue;
            n++;
            for (int c = 0; c < 3; c++)
                if (std::abs(before.At(x, y)[c] - after.At(x, y)[c]) > 3)
                {
                    moved++;
                    break;
                }
        }
    EXPECT_LT((double)moved / n, 0.001) << moved << " of " << n << " pixels away from the mark changed";
}

// A room of its own with the effects level's spray ahead of the spawn, left
// of the middle: the object draws the client effect of the effector the
// server names by number, the spray's orange particles, and no model (the
// gun, which has one, is not drawn).
const char* kSprayLevel = R"(level "Spray"
mat wall  tex=base/wall
mat floor tex=base/floor
room -512 -512 0 512 512 384 wall floor=floor
point info_player_deathmatch -256 0 8 angle=0
point client_effect 64 80 40 clefname=fx/spray
point light 0 0 320 light=400
)";

TEST(ListenViewRun, TheSprayDrawsTheEffectorTheServerNames)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    SLevelSource src;
    std::string error;
    ASSERT_TRUE(ParseLevelSource("spray.lvs", kSprayLevel, "", src, error)) << error;
    SLevelOptions opt;
    opt.light = 1;
    SLevelLumpMap lumps;
    ASSERT_TRUE(BuildLevel(src, opt, lumps, error)) << error;
    const std::vector<unsigned char> pack = PackLevel(lumps, false);
    CScreenRun run("norva-sprayrun-");
    run.mfLinkData({ { "spray.nlv", std::string(pack.begin(), pack.end()) } });
    run.mfWriteIni("[Player]\nIntro_played=1\n", kDriver);
    run.mfWriteScript("v_DrawGun 0\n" + WaitLines(150) + "screenshot\nquit\n");
    // v_DrawGun is a cheat: Developer.
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+Developer", "1", "+lev", "spray" }), 0);
    const int code = run.mfWait(120);
    run.mfKeepShots("spray", 1);
    const std::string log = run.mfLog();
    ASSERT_EQ(code, 0) << log;
    SPicture pic;
    ASSERT_TRUE(run.mfRead(0, &pic)) << log;
    // The particles from (1, 0.8, 0.3) towards (0.8, 0.2, 0): red over 200,
    // blue under 150, left of the middle and about the eye's height; none
    // to the right, where only the wall is.
    auto particles = [&](double x0, double x1) {
        long n = 0;
        for (int y = pic.h * 3 / 10; y < pic.h * 6 / 10; y++)
            for (int x = (int)(x0 * pic.w); x < (int)(x1 * pic.w); x++)
            {
                const unsigned char* p = pic.At(x, y);
                n += p[0] > 200 && p[2] < 150 && p[0] > p[2] + 80;
            }
        return n;
    };
    EXPECT_GT(particles(0.25, 0.5), 40) << "no spray left of the middle";
    EXPECT_LT(particles(0.55, 0.8), 5) << "orange right of the middle";
    // The skins' constant colour of model 0 (the pistol) nowhere.
    EXPECT_LT(ShareIn(pic, 0, 0, 1, 1, 242, 106, 106, 24), 0.0005) << "a model drawn for the effect";
}

// The outdoor level from its spawn at the terrain's edge: the hills below
// the horizon show the flat colours of their sectors' cover pieces, the
// trees stand green above them; the terrain loads without a complaint.
TEST(ListenViewRun, TheOutdoorLevelShowsItsHillsAndTrees)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CScreenRun run("norva-outdoorrun-");
    run.mfLinkData();
    run.mfWriteIni("", kDriver);
    run.mfWriteScript(WaitLines(100) + "screenshot\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+lev", "outdoor" }), 0);
    const int code = run.mfWait(120);
    run.mfKeepShots("outdoor", 1);
    const std::string log = run.mfLog();
    ASSERT_EQ(code, 0) << log;
    for (const char* complaint : { "hasn't ClientEffect", "Terrain height map", "Terrain static map", "Terrain cover texture",
                                   "Terrain in Effector" })
        EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << "\n" << log;
    SPicture a;
    ASSERT_TRUE(run.mfRead(0, &a)) << log;
    // Below the middle, left of the first-person weapon (in the lower
    // right): pixels of the cover colours, several of them.
    std::map<int, long> pieces;
    long below = 0;
    for (int y = a.h / 2; y < a.h; y++)
        for (int x = 0; x < a.w * 2 / 3; x++, below++)
        {
            const unsigned char* p = &a.rgb[((size_t)y * a.w + x) * 3];
            for (int sx = 0; sx < 8; sx++)
                for (int sy = 0; sy < 8; sy++)
                {
                    int rgb[3];
                    SampleCoverColour(sx, sy, rgb);
                    // The same grey added to every channel (the view of the
                    // running client is a little lighter than the texels).
                    int d[3] = { p[0] - rgb[0], p[1] - rgb[1], p[2] - rgb[2] };
                    if (d[0] >= -3 && d[0] <= 24 && std::abs(d[1] - d[0]) <= 4 && std::abs(d[2] - d[0]) <= 4)
                        pieces[sx * 8 + sy]++;
                }
        }
    long cover = 0;
    int shown = 0;
    for (const auto& [piece, n] : pieces)
    {
        cover += n;
        shown += n >= 200;
    }
    EXPECT_GT((double)cover / below, 0.3) << "no hills below the horizon";
    EXPECT_GE(shown, 3);
    // Above them the leaves: green far above red and blue.
    long leaves = 0;
    for (int y = 0; y < a.h / 2; y++)
        for (int x = 0; x < a.w; x++)
        {
            const unsigned char* p = &a.rgb[((size_t)y * a.w + x) * 3];
            leaves += p[1] > p[0] + 50 && p[1] > p[2] + 50;
        }
    EXPECT_GT((double)leaves / (a.w * a.h / 2), 0.02) << "no trees";
}

} // namespace

namespace {

// Norva.ini of the run with its demos in a folder of the run.
void WriteDemoIni(CScreenRun& run)
{
    run.mfWriteIni("[Player]\nIntro_played=1\n", kDriver);
    const std::string path = run.mfDir() + "/Norva.ini";
    std::string ini = ReadFile(path);
    const std::string section = "\n[Directories]\n";
    ini.insert(ini.find(section) + section.size(), "DemosPath=" + run.mfRoot() + "/Demos\n");
    WriteFile(path, ini);
}

} // namespace

// The command-line forms of the demo commands: "+record d1 box" records the
// level it starts, "+timedemo d1" in a second start plays it back as fast as
// it goes and reports its frames on the standard output and in the log once
// it has ended, where the player who started it from the command line sees it.
TEST(ListenViewRun, ADemoRecordedFromTheCommandLineIsTimedFromTheCommandLine)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CScreenRun run("norva-demorun-");
    run.mfLinkData();
    WriteDemoIni(run);
    run.mfWriteScript(WaitLines(200) + "stop\nquit\n");
    ASSERT_GT(run.mfStart({ "+maxFPS", "50", "+record", "d1", "box" }), 0);
    int code = run.mfWait(120);
    std::string out = ReadFile(run.mfDir() + "/stdout.txt");
    ASSERT_EQ(code, 0) << run.mfLog() << out;
    const std::string demo = run.mfRoot() + "/Demos/d1.ndm";
    ASSERT_GT(ReadFile(demo).size(), 1000u) << "no demo recorded\n" << run.mfLog() << out;

    // The demo ends long before the script does.
    run.mfWriteScript(WaitLines(1500) + "quit\n");
    ASSERT_GT(run.mfStart({ "+timedemo", "d1" }), 0);
    code = run.mfWait(180);
    out = ReadFile(run.mfDir() + "/stdout.txt");
    const std::string log = run.mfLog();
    ASSERT_EQ(code, 0) << log << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("([0-9]+) Frames, +[0-9.]+ Seconds, +[0-9.]+ FPS")))
        << "no report of the timed demo\n" << out;
    EXPECT_GT(std::stoi(m[1]), 20) << m.str();
    EXPECT_NE(log.find(m.str()), std::string::npos) << log;
}
