// The arena's fixed frames drawn by both drivers, each in a child process of
// its own under this test's Xvfb, read back through slot 45 and compared:
// per channel |d| <= 6 on 99.5 % of the pixels off edges (an edge: the
// OpenGL frame's 3 x 3 neighbourhood spans more than 24), mean |d| <= 1.5,
// no 16 x 16 block mean off by more than 4, and the sky equal to the clear
// colour in both. The second run gives the floor a scrolling layer and
// loads the skeletal model as command streams.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include "ChildRun.h"
#include "DriverTestSupport.h"
#include "FrameCompare.h"
#include "TempDir.h"
#include "TestFile.h"

namespace fs = std::filesystem;

namespace {

std::string Build()
{
    const char* build = getenv("NORVA_BUILD");
    return build ? build : "..";
}

struct SFrames
{
    int                                     mnWidth = 0, mnHeight = 0;
    std::vector<std::vector<unsigned char>> mFrames;
    std::string                             mOutput;
};

// Runs the frame program with one driver; the frames it wrote.
SFrames Draw(const std::string& folder, const std::string& module, const std::string& device,
             const std::string& level, bool floorLayer)
{
    SFrames out;
    fs::create_directories(folder);
    std::vector<std::string> args = { module, device, Build() + "/tests/Data/Maps", level, folder };
    if (floorLayer)
    {
        args.push_back("floor-layer");
        args.push_back("motion-commands");
    }
    pid_t pid = StartChild(folder, TestsFolder() + "/ArenaFrames", args);
    int   rc = WaitChild(pid, 600);
    out.mOutput = ReadFile(folder + "/stdout.txt") + ReadFile(folder + "/stderr.txt");
    EXPECT_EQ(rc, 0) << module << ":\n" << out.mOutput.substr(out.mOutput.size() > 4000 ? out.mOutput.size() - 4000 : 0);
    size_t at = out.mOutput.rfind("frames done ");
    if (rc != 0 || at == std::string::npos)
        return out;
    int n = 0;
    std::istringstream(out.mOutput.substr(at + 12)) >> n >> out.mnWidth >> out.mnHeight;
    for (int i = 0; i < n; i++)
    {
        std::string bytes = ReadFile(folder + "/frame" + std::to_string(i) + ".rgb");
        out.mFrames.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

class DrawD3D8Arena : public testing::TestWithParam<bool>
{
};

TEST_P(DrawD3D8Arena, BothDriversDrawTheSameFrames)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
    bool     floorLayer = GetParam();
    CTempDir dir{ "norva-d3d8-arena-" };
    SFrames  gl = Draw(dir / "gl", BinFolder() + "/DrawGL.so", "DrawGL.auto", "arena_dm.nlv", floorLayer);
    SFrames  d3d = Draw(dir / "d3d8", BinFolder() + "/DrawD3D8.so", "DrawD3D8.auto",
                        "arena_dm.nlv", floorLayer);
    ASSERT_FALSE(gl.mFrames.empty());
    ASSERT_EQ(gl.mFrames.size(), d3d.mFrames.size());
    ASSERT_EQ(gl.mnWidth, d3d.mnWidth);
    ASSERT_EQ(gl.mnHeight, d3d.mnHeight);
    int w = gl.mnWidth, h = gl.mnHeight;
    for (size_t i = 0; i < gl.mFrames.size(); i++)
    {
        ASSERT_EQ(gl.mFrames[i].size(), (size_t)w * h * 3);
        ASSERT_EQ(d3d.mFrames[i].size(), (size_t)w * h * 3);
        SDiff d = Compare(gl.mFrames[i], d3d.mFrames[i], w, h);
        EXPECT_LE(d.mFarShare, 0.005) << "frame " << i;
        EXPECT_LE(d.mMean, 1.5) << "frame " << i;
        EXPECT_LE(d.mWorstBlock, 4) << "frame " << i;
    }
    // The last two frames look at the face of style 33 with the style on,
    // then off: in each driver the patch changes part of the view, not all.
    size_t last = gl.mFrames.size() - 1;
    for (const SFrames* f : { &gl, &d3d })
    {
        long changed = 0;
        for (size_t p = 0; p < (size_t)w * h; p++)
            changed += memcmp(&f->mFrames[last - 1][p * 3], &f->mFrames[last][p * 3], 3) != 0;
        EXPECT_GT(changed, 0) << "the style changed nothing";
        EXPECT_LT(changed, (long)w * h) << "the style changed every pixel";
    }
    // Frame 0 looks up into the open sky: the clear colour (blue) in both.
    for (const SFrames* f : { &gl, &d3d })
    {
        const unsigned char* p = &f->mFrames[0][((size_t)(h / 2) * w + w / 2) * 3];
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 255);
    }
    if (const char* keep = getenv("NORVA_SHOT_DIR"))
        for (const char* side : { "gl", "d3d8" })
            for (size_t i = 0; i < gl.mFrames.size(); i++)
            {
                std::string name = "/frame" + std::to_string(i) + ".png";
                fs::copy_file(dir / (std::string(side) + name), std::string(keep) + "/" + side + (floorLayer ? "_layer" : "") +
                              name.substr(1), fs::copy_options::overwrite_existing);
            }
}

INSTANTIATE_TEST_SUITE_P(Arena, DrawD3D8Arena, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "FloorLayerAndCommandModel" : "Plain";
                         });

} // namespace
