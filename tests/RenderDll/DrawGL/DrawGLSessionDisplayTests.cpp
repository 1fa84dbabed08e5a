// Whole driver sessions on Mesa: a render object made after another one was
// closed starts with its own texture table; the console's screenshot writes
// the driver's frame as a 24-bit TGA under the first free name, pixel for
// pixel.
#include "DrawGLTestSupport.h"
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "RenderDll/Common/RGBA.h"
#include "System/Win32/SystemDriver.h"
#include "TempDir.h"
#include "TestFile.h"

namespace {

// Runs the real driver against a display and looks inside it through the module's hooks. SetUp
// puts the recording system object in place of the engine's, registers the video variables and
// constructs a render object, but leaves it closed, so a test calls mfOpen itself. The second test
// draws one frame, reads it back and compares it byte by byte with the file the console command
// writes. gpSystem and gszSavePath are process globals, so the fixture keeps the old contents and
// TearDown puts them back after closing and deleting the render object.
class DrawGLSession : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    std::string         mTexPath;
    char                mSavedPath[MAX_SYSPATH] = {};

    void SetUp() override
    {
        // The skip leaves SetUp at once and the test body does not run, but TearDown does;
        // mpRender is still null then, so nothing is closed.
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        const char* build = getenv("NORVA_BUILD");
        mTexPath = std::string(build ? build : "..") + "/Data/Textures/";
        // The services table keeps a bare pointer into mTexPath, so the string is a member and
        // must not change while the render object lives.
        mServices.szTexturesPath = const_cast<char*>(mTexPath.c_str());
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
        Construct();
        memcpy(mSavedPath, gszSavePath, sizeof mSavedPath);
    }

    // Kept apart from SetUp because a test may need a second render object in the same session.
    void Construct()
    {
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
    }

    void TearDown() override
    {
        gpRender = nullptr;
        memcpy(gszSavePath, mSavedPath, sizeof mSavedPath);
        if (mpRender)
        {
            mpRender->mfClose(0);
            delete mpRender;
        }
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }
};

TEST_F(DrawGLSession, ARenderObjectAfterAClosedOneStartsItsOwnTextureTable)
{
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    // This is the count before any picture of the test is loaded; the second session must come
    // back to it.
    const int atOpen = *H->mpNumTextures;
    ASSERT_EQ(H->Renderer()->mpNoTex->mnIndex, 0);
    ASSERT_GT(mpRender->mfLoadPic("base/wall", 0), 0);
    mpRender->mfClose(0);
    delete mpRender;
    mpRender = nullptr;

    // The engine makes a new render object, as after a driver change.
    Construct();
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    CRender3DOpenGL* r = H->Renderer();
    EXPECT_EQ(r->mpNoTex->mnIndex, 0);
    EXPECT_EQ(*H->mpNumTextures, atOpen);   // nothing of the old session came back
    for (int i = 0; i < *H->mpNumTextures; i++)
        if (STexPic* tp = H->mpTextures[i])
            EXPECT_STRCASENE(tp->msName, "base\\wall") << i;
}

TEST_F(DrawGLSession, ScreenshotWritesTheFrameUnderTheFirstFreeName)
{
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    const int w = mpRender->mnWidth, h = mpRender->mnHeight;
    // More than 64 keeps the centre outside both blocks: at width 65 the left one covers columns 0
    // to 31, the right one starts at 33, and the centre is 32.
    ASSERT_GT(w, 64);
    ASSERT_GT(h, 64);
    CTempDir save;
    snprintf(gszSavePath, sizeof gszSavePath, "%s", save.mfPath().c_str());
    // Takes the names 00 to 41, so 42 is the first free one.
    for (int i = 0; i < 42; i++)
    {
        char name[32];
        snprintf(name, sizeof name, "/Norva%02i.tga", i);
        WriteFile(save.mfPath() + name, "taken");
    }

    // A dark blue frame with a red block in its top left corner and a green
    // one in its bottom right.
    ASSERT_EQ(mpRender->mfLock(0, 0, 0.1f, 0.1f), 1);
    mpRender->mfClear(0, 0, 0.5f, 1, 3);
    int white = mpRender->mfLoadPic("T00/white", 0);
    ASSERT_GT(white, 0);
    SRGBA red = { 1, 0, 0, 1 }, green = { 0, 1, 0, 1 };
    SScreenRect src = { 0, 0, -1, -1 };
    SScreenRect topLeft = { 0, 0, 32, 16 };
    mpRender->mfDrawPartialPicForNum(white, &topLeft, &src, &red, 2);
    SScreenRect src2 = { 0, 0, -1, -1 };
    SScreenRect bottomRight = { w - 32, h - 16, 32, 16 };
    mpRender->mfDrawPartialPicForNum(white, &bottomRight, &src2, &green, 2);
    std::vector<unsigned char> frame((size_t)w * h * 4);
    // Read before mfUnLock ends the frame, so this copy and the screenshot see the same pixels.
    mpRender->mfReadPixels(frame.data());
    gpRender = mpRender;
    gpSystem = &mSystem;
    Cmd_ScreenShot();
    mpRender->mfUnLock();

    std::string file = ReadFile(save.mfPath() + "/Norva42.tga");
    // An 18-byte header and three bytes a pixel, with nothing after: 640 by 480 gives 921618
    // bytes.
    ASSERT_EQ(file.size(), 18 + (size_t)w * h * 3) << mSystem.mText;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(file.data());
    EXPECT_EQ(t[2], 2);                 // uncompressed true colour
    EXPECT_EQ(t[12] | t[13] << 8, w);
    EXPECT_EQ(t[14] | t[15] << 8, h);
    EXPECT_EQ(t[16], 24);
    EXPECT_EQ(t[17], 0x20);             // top row first
    // Every pixel is the frame's, in blue, green, red order.
    int differ = 0;
    // The frame holds red, green, blue, alpha. For c = 0 the file's blue meets frame byte 2, for c
    // = 2 its red meets byte 0. Mismatches are counted to give one failure, not thousands.
    for (size_t i = 0; i < (size_t)w * h; i++)
        for (int c = 0; c < 3; c++)
            differ += t[18 + i * 3 + c] != frame[i * 4 + 2 - c];
    EXPECT_EQ(differ, 0);
    auto at = [&](int x, int y) { return t + 18 + ((size_t)y * w + x) * 3; };
    const unsigned char* r = at(4, 4);
    const unsigned char* g = at(w - 4, h - 4);
    const unsigned char* b = at(w / 2, h / 2);
    EXPECT_TRUE(r[2] > 200 && r[1] < 30 && r[0] < 30) << int(r[0]) << " " << int(r[1]) << " " << int(r[2]);
    EXPECT_TRUE(g[1] > 200 && g[0] < 30 && g[2] < 30) << int(g[0]) << " " << int(g[1]) << " " << int(g[2]);
    EXPECT_TRUE(b[0] > 60 && b[1] < 30 && b[2] < 30) << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
    EXPECT_FALSE(std::filesystem::exists(save.mfPath() + "/Norva43.tga"));
}

} // namespace
