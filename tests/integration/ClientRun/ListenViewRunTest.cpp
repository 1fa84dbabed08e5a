// Bin/Norva +lev box with the OpenGL driver: a listen server that draws its
// level. The engine's own read-back (`screenshot`) shows the view, which is
// not the driver's clear colour, and a held turn key, typed into the window
// through the X server's test extension, turns the view: the second picture
// differs from the first. The arena and the large level, lit and textured,
// show many colours and none that fills the screen.
#include <gtest/gtest.h>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "ChildRun.h"
#include "LineWait.h"
#include "TempDir.h"
#include "TestFile.h"
#include "XTestInput.h"
#include "tools/NorvaTex/TerrainSample.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "..";
}

struct SPicture
{
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;     // top row first
};

// The engine's screenshots: uncompressed true-colour TGA.
bool ReadTga(const std::string& path, SPicture* pic)
{
    std::string d = ReadFile(path);
    if (d.size() < 18 || d[2] != 2)
        return false;
    const unsigned char* p = (const unsigned char*)d.data();
    int idLen = p[0], w = p[12] | p[13] << 8, h = p[14] | p[15] << 8, bytes = p[16] / 8;
    bool topFirst = (p[17] & 0x20) != 0;
    if (bytes < 3 || d.size() < 18 + (size_t)idLen + (size_t)w * h * bytes)
        return false;
    pic->w = w;
    pic->h = h;
    pic->rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const unsigned char* s = p + 18 + idLen + ((size_t)(topFirst ? y : h - 1 - y) * w + x) * bytes;
            unsigned char* o = &pic->rgb[((size_t)y * w + x) * 3];
            o[0] = s[2];
            o[1] = s[1];
            o[2] = s[0];
        }
    return true;
}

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
        CTempDir temp("norva-viewrun-");
        fs::path root = temp.mfPath(), dir = root / "Run", save = root / "Save";
        fs::create_directory_symlink(fs::path(Build()) / "Data", root / "Data");
        fs::create_directories(dir);
        WriteFile((dir / "Norva.ini").string(),
                  ReadFile(Build() + "/Data/Norva.ini") + "\n[Player]\nIntro_played=1\n[Directories]\nSavePath=" + save.string() + "\n");
        // About ten seconds of frames at 50 a second, then the picture.
        std::string script;
        for (int i = 0; i < 500; i++)
            script += "wait\n";
        script += "screenshot\nquit\n";
        WriteFile((dir / "run.cfg").string(), script);
        pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", { "+maxFPS", "50", "+lev", level, "+exec", "run.cfg" });
        ASSERT_GT(pid, 0);
        const int code = WaitChild(pid, 120);
        const std::string log = ReadFile((dir / "NorvaLog.txt").string());
        ASSERT_EQ(code, 0) << log;
        SPicture pic;
        ASSERT_TRUE(ReadTga((save / "Norva00.tga").string(), &pic)) << log;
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

    CTempDir temp("norva-viewrun-");
    fs::path root = temp.mfPath(), dir = root / "Run", save = root / "Save";
    fs::create_directory_symlink(fs::path(Build()) / "Data", root / "Data");
    fs::create_directories(dir);
    // Screenshots go to a folder of the run's own, and the right arrow turns.
    WriteFile((dir / "Norva.ini").string(),
              ReadFile(Build() + "/Data/Norva.ini") + "\n[Player]\nIntro_played=1\n[Directories]\nSavePath=" + save.string() +
                  "\n\n[Input]\nRightArrow=TurnRight\n");
    // The first picture once the level has played a while, the second well
    // after the test started to hold the key.
    std::string script;
    for (int i = 0; i < 150; i++)
        script += "wait\n";
    script += "screenshot\n";
    for (int i = 0; i < 150; i++)
        script += "wait\n";
    script += "screenshot\nquit\n";
    WriteFile((dir / "run.cfg").string(), script);
    pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", { "+maxFPS", "50", "+lev", "box", "+exec", "run.cfg" });
    ASSERT_GT(pid, 0);

    const std::string first = (save / "Norva00.tga").string(), second = (save / "Norva01.tga").string();
    bool focused = WaitForFocus(display, None, 30) != None;
    const bool shot = focused && WaitForFile(first, 60);
    if (shot)
    {
        TestKey(display, XK_Right, true);
        WaitForFile(second, 60);
        TestKey(display, XK_Right, false);
    }
    XCloseDisplay(display);
    const int code = WaitChild(pid, 30);
    const std::string log = ReadFile((dir / "NorvaLog.txt").string());
    ASSERT_TRUE(focused) << "the program's window never had the focus\n" << log;
    ASSERT_EQ(code, 0) << log;
    const std::string out = ReadFile((dir / "stdout.txt").string());
    EXPECT_NE(out.find("GameContext packet received."), std::string::npos) << out;

    SPicture a, b;
    ASSERT_TRUE(ReadTga(first, &a)) << log;
    ASSERT_TRUE(ReadTga(second, &b)) << log;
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
    CTempDir temp("norva-gunrun-");
    fs::path root = temp.mfPath(), dir = root / "Run", save = root / "Save";
    fs::create_directory_symlink(fs::path(Build()) / "Data", root / "Data");
    fs::create_directories(dir);
    WriteFile((dir / "Norva.ini").string(),
              ReadFile(Build() + "/Data/Norva.ini") + "\n[Player]\nIntro_played=1\n[Directories]\nSavePath=" + save.string() + "\n");
    std::string script;
    for (int i = 0; i < 150; i++)
        script += "wait\n";
    script += "screenshot\nv_ThirdPerson 1\n";
    for (int i = 0; i < 100; i++)
        script += "wait\n";
    script += "screenshot\nquit\n";
    WriteFile((dir / "run.cfg").string(), script);
    pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", { "+maxFPS", "50", "+lev", "box", "+exec", "run.cfg" });
    ASSERT_GT(pid, 0);
    const int code = WaitChild(pid, 120);
    const std::string log = ReadFile((dir / "NorvaLog.txt").string());
    ASSERT_EQ(code, 0) << log;
    SPicture first, third;
    ASSERT_TRUE(ReadTga((save / "Norva00.tga").string(), &first)) << log;
    ASSERT_TRUE(ReadTga((save / "Norva01.tga").string(), &third)) << log;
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
// flares show above it; its effects load without a complaint.
TEST(ListenViewRun, TheEffectsLevelRipplesItsWaterWall)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CTempDir temp("norva-effectsrun-");
    fs::path root = temp.mfPath(), dir = root / "Run", save = root / "Save";
    fs::create_directory_symlink(fs::path(Build()) / "Data", root / "Data");
    fs::create_directories(dir);
    WriteFile((dir / "Norva.ini").string(),
              ReadFile(Build() + "/Data/Norva.ini") + "\n[Directories]\nSavePath=" + save.string() + "\n");
    std::string script;
    for (int i = 0; i < 150; i++)
        script += "wait\n";
    script += "screenshot\n";
    for (int i = 0; i < 10; i++)
        script += "wait\n";
    script += "screenshot\nquit\n";
    WriteFile((dir / "run.cfg").string(), script);
    pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", { "+maxFPS", "50", "+lev", "effects", "+exec", "run.cfg" });
    ASSERT_GT(pid, 0);
    const int code = WaitChild(pid, 120);
    const std::string log = ReadFile((dir / "NorvaLog.txt").string());
    ASSERT_EQ(code, 0) << log;
    for (const char* complaint : { "Couldn't load ProcTexture", "size not correspond", "hasn't ClientEffect",
                                   "for Procedure", "does not fit Procedure", "Can't find Global Flare" })
        EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << "\n" << log;
    SPicture a, b;
    ASSERT_TRUE(ReadTga((save / "Norva00.tga").string(), &a)) << log;
    ASSERT_TRUE(ReadTga((save / "Norva01.tga").string(), &b)) << log;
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

// The outdoor level from its spawn at the terrain's edge: the hills below
// the horizon show the flat colours of their sectors' cover pieces, the
// trees stand green above them; the terrain loads without a complaint.
TEST(ListenViewRun, TheOutdoorLevelShowsItsHillsAndTrees)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CTempDir temp("norva-outdoorrun-");
    fs::path root = temp.mfPath(), dir = root / "Run", save = root / "Save";
    fs::create_directory_symlink(fs::path(Build()) / "Data", root / "Data");
    fs::create_directories(dir);
    WriteFile((dir / "Norva.ini").string(),
              ReadFile(Build() + "/Data/Norva.ini") + "\n[Directories]\nSavePath=" + save.string() + "\n");
    std::string script;
    for (int i = 0; i < 100; i++)
        script += "wait\n";
    script += "screenshot\nquit\n";
    WriteFile((dir / "run.cfg").string(), script);
    pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", { "+maxFPS", "50", "+lev", "outdoor", "+exec", "run.cfg" });
    ASSERT_GT(pid, 0);
    const int code = WaitChild(pid, 120);
    const std::string log = ReadFile((dir / "NorvaLog.txt").string());
    ASSERT_EQ(code, 0) << log;
    for (const char* complaint : { "hasn't ClientEffect", "Terrain height map", "Terrain static map", "Terrain cover texture",
                                   "Terrain in Effector" })
        EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << "\n" << log;
    SPicture a;
    ASSERT_TRUE(ReadTga((save / "Norva00.tga").string(), &a)) << log;
    // Below the middle: pixels of the cover colours, several of them.
    std::map<int, long> pieces;
    long below = 0;
    for (int y = a.h / 2; y < a.h; y++)
        for (int x = 0; x < a.w; x++, below++)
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
