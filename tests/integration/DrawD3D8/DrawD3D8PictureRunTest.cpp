// Bin/Norva three times on one level with one settings file: the OpenGL
// driver by name, the Direct3D 8 driver by name, and "auto", which opens the
// Direct3D 8 driver first. The level is the sample arena with one
// deathmatch spawn left, built here; nothing moves between the runs (flat
// sky, no objects drawn), so the three screenshots of the settled view are
// the same picture within the tolerance of the drivers' frame comparison.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "ChildRun.h"
#include "FrameCompare.h"
#include "ImageWriters.h"
#include "Screenshot.h"
#include "TempDir.h"
#include "TestFile.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "..";
}

std::string Source()
{
    const char* s = getenv("NORVA_SOURCE");
    return s ? s : "../..";
}

// The arena's source with every deathmatch spawn but the one given.
std::string OneSpawnArena(const std::string& spawn)
{
    std::istringstream in(ReadFile(Source() + "/tools/NorvaLevel/samples/arena.lvs"));
    std::string        out, line;
    while (std::getline(in, line))
        if (line.rfind("point info_player_deathmatch ", 0) != 0)
            out += line + "\n";
    return out + "point info_player_deathmatch " + spawn + "\n";
}

struct SRun
{
    int         mnCode = -1;
    std::string mLog;
    SPicture    mShot;
    bool        mbShot = false;
};

SRun RunWith(const fs::path& root, const std::string& device)
{
    SRun     r;
    fs::path dir = root / device, save = dir / "Save";
    fs::create_directories(save);
    WriteFile((dir / "Norva.ini").string(),
              "[Engine]\nRenderDevice=" + device + "\nInputDevice=auto\n[StartUp]\ncommand=ParseCommandLine\n"
              "[Player]\nIntro_played=1\n[Directories]\nSavePath=" + save.string() + "\nMapsPath=" +
                  (root / "Maps").string() + "\n[Render]\nSkyFlat=1\nDrawObjects=0\nTextureBits=32\n[Video]\ngamma=1\n");
    // Long enough for the spawn to settle and the console's notices to go.
    std::string script;
    for (int i = 0; i < 400; i++)
        script += "wait\n";
    script += "screenshot\nquit\n";
    WriteFile((dir / "run.cfg").string(), script);
    pid_t pid = StartChild(dir.string(), Build() + "/Bin/Norva", { "+maxFPS", "50", "+lev", "arena_one", "+exec", "run.cfg" });
    r.mnCode = WaitChild(pid, 300);
    r.mLog = ReadFile((dir / "NorvaLog.txt").string());
    r.mbShot = ReadTga((save / "Norva00.tga").string(), &r.mShot);
    return r;
}

TEST(DrawD3D8PictureRun, GLD3D8AndAutoDrawTheSameArenaView)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    CTempDir temp("norva-d3d8-picture-");
    fs::path root = temp.mfPath();
    fs::create_directory_symlink(fs::path(Build()) / "tests" / "Data", root / "Data");
    fs::create_directories(root / "Maps");
    // Near the blue base's corner, looking into it: walls and floor, no
    // water, lava or turning glass. The view stays near: the Direct3D 8
    // driver biases mip levels by -0.5 and OpenGL by none, which sets apart
    // surfaces seen from far or at a grazing angle.
    WriteFile((root / "arena_one.lvs").string(), OneSpawnArena("-1420 -200 8 angle=210"));
    pid_t level = StartChild(root.string(), Build() + "/tools/NorvaLevel",
                             { (root / "arena_one.lvs").string(), "-o", (root / "Maps" / "arena_one.nlv").string(),
                               "--mode", "dm", "--light", "simple", "--grid", "lit", "--vis", "flow" });
    ASSERT_EQ(WaitChild(level, 300), 0) << ReadFile((root / "stdout.txt").string()) << ReadFile((root / "stderr.txt").string());

    const char* devices[3] = { "DrawGL.auto", "DrawD3D8.auto", "auto" };
    SRun        runs[3];
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(devices[i]);
        runs[i] = RunWith(root, devices[i]);
        ASSERT_EQ(runs[i].mnCode, 0) << runs[i].mLog;
        ASSERT_TRUE(runs[i].mbShot) << runs[i].mLog;
        if (const char* keep = getenv("NORVA_SHOT_DIR"))
            WriteFile(std::string(keep) + "/d3d8_picture_" + std::to_string(i) + ".png",
                      WritePng(runs[i].mShot.w, runs[i].mShot.h, 2, 8, runs[i].mShot.rgb));
    }
    // "auto" tries the Direct3D 8 driver and stays with it.
    const std::string& autoLog = runs[2].mLog;
    EXPECT_NE(autoLog.find("Try to open render library 'DrawD3D8.auto'"), std::string::npos) << autoLog;
    EXPECT_NE(autoLog.find("****** D3D Render Stats ******"), std::string::npos) << autoLog;
    EXPECT_EQ(autoLog.find("render library 'DrawGL"), std::string::npos) << autoLog;
    EXPECT_EQ(runs[1].mLog.find("render library 'DrawGL"), std::string::npos);
    EXPECT_EQ(runs[0].mLog.find("D3D Render Stats"), std::string::npos);

    const SPicture& gl = runs[0].mShot;
    const std::pair<int, int> pairs[3] = { { 1, 0 }, { 2, 0 }, { 2, 1 } };
    for (auto [a, b] : pairs)
    {
        SCOPED_TRACE(std::string(devices[a]) + " against " + devices[b]);
        ASSERT_EQ(runs[a].mShot.w, gl.w);
        ASSERT_EQ(runs[a].mShot.h, gl.h);
        SDiff d = Compare(runs[b].mShot.rgb, runs[a].mShot.rgb, gl.w, gl.h);
        EXPECT_LE(d.mFarShare, 0.005);
        EXPECT_LE(d.mMean, 1.5);
        EXPECT_LE(d.mWorstBlock, 4);
    }
}

} // namespace
