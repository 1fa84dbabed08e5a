// The "aviplay" command in one process: short generated movies played on a
// recording render object whose video surface rounds its sides as the
// OpenGL driver's does; sound through OpenAL Soft's null output.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "StubRender.h"
#include "RenderDll/Common/RGBA.h"
#include "TempDir.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Sound/Sound.h"
#include "NorvaMovie/MovieWriter.h"
#include "System/Win32/SystemDriver.h"

namespace {

// The latest rectangle and red level of one kind of draw call, with a count of such calls. Play
// clears it, so the count covers a single command.
struct SDrawn
{
    int   x = 0, y = 0, w = 0, h = 0;
    float mColour = 0;
    int   mnCount = 0;
};

// Takes the driver's place and hands out one video surface, numbered 7. Draws, uploads and frees
// are recorded only for that number, so other pictures the screen draws do not disturb the counts.
class CMovieRender : public CStubRender
{
public:
    SDrawn mFull, mCentred;     // the last partial and whole picture draws
    CMovieRender()
    {
        mbOpen = 1;
        mnWidth = 640;
        mnHeight = 480;
    }
    int mfDrawPicForNum(int pic, int x, int y, int w, int h, int) override
    {
        // The old count is read while the new value is built, before the assignment replaces the
        // whole struct.
        if (pic == 7)
            mCentred = { x, y, w, h, 0, mCentred.mnCount + 1 };
        return 1;
    }
    int mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect*, const SRGBA* colour, int) override
    {
        if (pic == 7)
            mFull = { dst->x, dst->y, dst->w, dst->h, colour->r, mFull.mnCount + 1 };
        return 1;
    }
    bool mbSquare = true;
    int  mnCreated = 0, mnFreed = 0, mnUploads = 0;
    int  mnW = 0, mnH = 0, mnBits = 0;
    std::vector<unsigned char> mLast;

    int mfCreateVideoSurface(int w, int h, int bits, int* ow, int* oh) override
    {
        // Counted before the depth is looked at, so a refused request still shows that a surface
        // was asked for.
        mnCreated++;
        if (bits == 8)
            return 0;
        // Finds the smallest power of two that is not below v: 160 gives 256, 120 gives 128, and
        // 256 stays 256.
        auto side = [](int v) {
            int p = 1;
            while (p < v)
                p <<= 1;
            return p;
        };
        mnW = side(w), mnH = side(h);
        // A square surface takes the longer side for both, so the 160x120 movie gets 256x256 here
        // and 256x128 without the flag.
        if (mbSquare)
            mnW = mnH = std::max(mnW, mnH);
        *ow = mnW;
        *oh = mnH;
        return 7;
    }
    void mfFreeVideoSurface(int pic) override { mnFreed += pic == 7; }
    void mfUpdateVideoSurface(int pic, int bits, unsigned char* pixels) override
    {
        if (pic != 7)
            return;
        mnUploads++;
        mnBits = bits;
        // The copy is sized by the surface, not by the movie, so the caller must pass a picture
        // already scaled to it: 256x128 at 24 bits is 98304 bytes. Being a copy, it can still be
        // examined after playback has ended.
        mLast.assign(pixels, pixels + (size_t)mnW * mnH * bits / 8);
    }
    // R, G, B of the last upload at (x, y) from the top.
    void Pixel(int x, int y, int* rgb) const
    {
        // Rows are stored bottom first and pixels as blue, green, red. On a 256x128 surface at 24
        // bits a row is 768 bytes, so y = 2 is stored row 125 and starts at byte 96000.
        const int row = mnW * mnBits / 8;
        const unsigned char* p = mLast.data() + (size_t)(mnH - 1 - y) * row + x * mnBits / 8;
        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    }
};

SMovieSpec Short(const char* name, int w, int h, bool jpeg, int rate)
{
    // Starting from the first intro movie keeps its top and bottom colours, which the upload test
    // compares against.
    SMovieSpec m = gaIntroMovies[0];
    m.mpName = name;
    m.mnWidth = w;
    m.mnHeight = h;
    m.mbJpeg = jpeg;
    // Ten frames a second for one second gives about ten frames, well above the two that the
    // upload counts must exceed.
    m.mnFps = 10;
    m.mdSeconds = 1.0;     // long enough for frames on a loaded machine
    m.mnRate = rate;
    return m;
}

// The engine's state is global and outlives each test, so SetUp puts it into a known form and
// TearDown undoes what a test may have changed.
class MoviePlay : public testing::Test
{
protected:
    CCaptureSystem mSys;
    CMovieRender   mRender;
    CTempDir       mDir{ "norva-movies-" };

    void SetUp() override
    {
        // OpenAL Soft reads this variable when it starts, so it has to be set before anything
        // opens a sound device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        gCmd.mfInit();
        RegisterServerVariables();
        RegisterAppCommands();
        SetVariable("s_NoSound", "1");
        ResetClientLink();
        gClient.mState = 0;
        gScreen.mfInit();
        gScreen.mfEndLoadingScreen();
        gpRender = &mRender;
        gnDedicated = 0;
        gnInterfaceMode = IM_GAME;
        // The commands name their movies relative to this directory, so the generated files are
        // found by bare name.
        snprintf(gszVideoPath, sizeof gszVideoPath, "%s", mDir.mfPath().c_str());
        // The raw movie must be rescaled to fit its surface, while the 256x256 JPEG one already
        // fits. A failed write ends SetUp with a fatal failure, and the test body is then skipped.
        for (const SMovieSpec& m : { Short("small.avi", 160, 120, false, 22050), Short("square.avi", 256, 256, true, 0) })
            ASSERT_EQ(WriteMovie(mDir / m.mpName, m), "");
    }
    void TearDown() override
    {
        // The render object is a member of the fixture and dies with it, so the global pointer
        // must not outlast it.
        gpRender = nullptr;
        gClient.mState = 0;
        gClient.mSignon = 0;
        gcCLG.mFrameValid = 0;
        gServer.mbActive = 0;
    }
    // The tests look at the results as soon as this returns, so the command has to play the whole
    // movie before it comes back. Only the draw records are cleared here; the surface counters are
    // left to the tests.
    void Play(const std::string& line)
    {
        mRender.mFull = mRender.mCentred = {};
        gCmd.mfExecuteString(line.c_str(), CMD_SOURCE_LOCAL);
    }
};

TEST_F(MoviePlay, AMovieIsUploadedFrameByFrameAndDrawnAsAsked)
{
    // Each case sets the surface rule before playing, so the same small movie is tried on a square
    // and on an oblong surface.
    struct SCase
    {
        const char* mpLine;
        bool        mbSquare;
        int         mnW, mnH;       // the surface
        bool        mbFull;
    } cases[] = {
        { "aviplay small.avi FULL", true, 256, 256, true },     // rescaled
        { "aviplay small.avi", false, 256, 128, false },        // rescaled to its own sides
        { "aviplay square.avi full", true, 256, 256, true },    // uploaded as it is
    };
    for (const SCase& c : cases)
    {
        mRender.mbSquare = c.mbSquare;
        mRender.mnUploads = mRender.mnFreed = 0;
        Play(c.mpLine);
        EXPECT_GT(mRender.mnUploads, 2) << c.mpLine;
        EXPECT_EQ(mRender.mnFreed, 1) << c.mpLine;
        EXPECT_EQ(mRender.mnW, c.mnW) << c.mpLine;
        EXPECT_EQ(mRender.mnH, c.mnH) << c.mpLine;
        EXPECT_EQ(mRender.mnBits, 24) << c.mpLine;
        // The halves keep their colours through the rescaling.
        const SMovieSpec& m = gaIntroMovies[0];
        // The samples lie two rows in from the top and bottom edges, far from the middle where the
        // two colours meet and rescaling could blend them.
        int top[3], bottom[3];
        mRender.Pixel(c.mnW / 2, 2, top);
        mRender.Pixel(c.mnW / 2, c.mnH - 3, bottom);
        // JPEG is lossy, so its colours may be off by up to 8 levels. Raw frames must match
        // exactly even after rescaling, since each half is one flat colour.
        const bool jpeg = strstr(c.mpLine, "square");
        for (int i = 0; i < 3; i++)
        {
            EXPECT_NEAR(top[i], m.maTop[i], jpeg ? 8 : 0) << c.mpLine;
            EXPECT_NEAR(bottom[i], m.maBottom[i], jpeg ? 8 : 0) << c.mpLine;
        }
        // A full-screen movie goes through the partial picture call and a centred one through the
        // whole picture call. The other record must stay at zero.
        if (c.mbFull)
        {
            const SDrawn& d = mRender.mFull;
            EXPECT_GT(d.mnCount, 2) << c.mpLine;
            EXPECT_EQ(mRender.mCentred.mnCount, 0) << c.mpLine;
            EXPECT_EQ(d.x, 0);
            EXPECT_EQ(d.w, mRender.mnWidth);
            EXPECT_EQ(d.h, mRender.mnHeight);
            EXPECT_NEAR(d.mColour, 252 / 255.0, 1e-6);
        }
        else
        {
            const SDrawn& d = mRender.mCentred;
            EXPECT_GT(d.mnCount, 2) << c.mpLine;
            EXPECT_EQ(mRender.mFull.mnCount, 0) << c.mpLine;
            // The surface's size is what gets centred, not the movie's: 256x128 on a 640x480
            // screen lands at x = 192, y = 176.
            EXPECT_EQ(d.x, (mRender.mnWidth - c.mnW) / 2);
            EXPECT_EQ(d.y, (mRender.mnHeight - c.mnH) / 2);
            EXPECT_EQ(d.w, c.mnW);
        }
        EXPECT_EQ(gnInterfaceMode, IM_CONSOLE) << "no client: the console";
        EXPECT_EQ(gpAviPlay, nullptr);
    }
}

// The cases stop at different depths: no file name, a file that cannot be opened, and sound
// refused once a surface has been requested. None may upload a frame or leave the player behind.
TEST_F(MoviePlay, WhatCannotPlayCleansUpQuietly)
{
    // Sound the player refuses: compressed, or 64 initial frames.
    auto Odd = [&](const char* name, bool compressed, int initial) {
        AVIFileInit();
        PAVIFILE f = nullptr;
        PAVISTREAM v = nullptr, a = nullptr;
        AVIFileOpen(&f, (mDir / name).c_str(), OF_CREATE | OF_WRITE, nullptr);
        AVISTREAMINFO vi = {};
        vi.fccType = streamtypeVIDEO;
        vi.dwScale = 1;
        vi.dwRate = 10;
        AVIFileCreateStream(f, &v, &vi);
        // A row of 16 pixels at 3 bytes is 48 bytes, already a multiple of four, so the frame
        // needs no padding and is exactly 768 bytes.
        BITMAPINFOHEADER h = { 40, 16, 16, 1, 24, BI_RGB, 16 * 16 * 3, 0, 0, 0, 0 };
        AVIStreamSetFormat(v, 0, &h, 40);
        AVISTREAMINFO ai = {};
        ai.fccType = streamtypeAUDIO;
        // Rate over scale gives the samples per second: 44100 / 2 = 22050, at two bytes a sample.
        ai.dwScale = 2;
        ai.dwRate = 44100;
        ai.dwSampleSize = 2;
        ai.dwInitialFrames = (DWORD)initial;
        AVIFileCreateStream(f, &a, &ai);
        // Only the first byte depends on the compressed flag. The bytes not listed are zero, and
        // all 18 are passed as the format.
        unsigned char wf[18] = { (unsigned char)(compressed ? 2 : 1), 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xac, 0, 0, 2, 0, 16 };
        AVIStreamSetFormat(a, 0, wf, 18);
        std::vector<unsigned char> frame(16 * 16 * 3, 80);
        AVIStreamWrite(v, 0, 1, frame.data(), (LONG)frame.size(), AVIIF_KEYFRAME, nullptr, nullptr);
        short s[200] = {};
        AVIStreamWrite(a, 0, 200, s, sizeof s, 0, nullptr, nullptr);
        // Released in the reverse order of opening: the streams, then their file, then the
        // library.
        AVIStreamRelease(a);
        AVIStreamRelease(v);
        AVIFileRelease(f);
        AVIFileExit();
    };
    // Each file has just one reason to be refused, so a case cannot pass because of the other one.
    Odd("adpcm.avi", true, 0);
    Odd("initial.avi", false, 64);
    struct SCase
    {
        const char* mpLine;
        const char* mpWarning;      // level 3, or null
        bool        mbSurface;      // a video surface was asked for
    } cases[] = {
        { "aviplay", nullptr, false },
        { "aviplay missing.avi", "Can't play Video file '", false },
        { "aviplay ../small.avi", "Can't play Video file '", false },
        { "aviplay adpcm.avi full", nullptr, true },
        { "aviplay initial.avi full", nullptr, true },
    };
    for (const SCase& c : cases)
    {
        // Cleared for each case, so a warning from an earlier one cannot satisfy or spoil the
        // check on level 3.
        mSys.mfClear();
        mRender.mnCreated = mRender.mnUploads = 0;
        Play(c.mpLine);
        EXPECT_EQ(mRender.mnUploads, 0) << c.mpLine;
        EXPECT_EQ(mRender.mnCreated > 0, c.mbSurface) << c.mpLine;
        // Works both ways: a case without an expected warning must print nothing at level 3.
        EXPECT_EQ(!mSys.mfTextOf(3).empty(), c.mpWarning != nullptr) << c.mpLine << ": " << mSys.mfLevelled();
        if (c.mpWarning)
            EXPECT_NE(mSys.mfTextOf(3).find(c.mpWarning), std::string::npos);
        EXPECT_EQ(gpAviPlay, nullptr);
        EXPECT_NE(gnInterfaceMode, IM_MOVIE) << c.mpLine;
    }
    // A dedicated server and a missing render device play nothing.
    gnDedicated = 1;
    // The last case above left this above zero, so it must be cleared for the next check to mean
    // anything.
    mRender.mnCreated = 0;
    Play("aviplay small.avi");
    EXPECT_EQ(mRender.mnCreated, 0);
    gnDedicated = 0;
    gpRender = nullptr;
    mSys.mfClear();
    gCmd.mfExecuteString("aviplay small.avi", CMD_SOURCE_LOCAL);
    EXPECT_TRUE(mSys.mfTextOf(3).empty()) << "the video open fails quietly";
    gpRender = &mRender;
    EXPECT_EQ(mRender.mnCreated, 0);
}

TEST_F(MoviePlay, AMovieDuringAGameStillDrawsAndIntrosNeedNoServer)
{
    // In a game the client game's screens are the stereo passes; the movie draws its own.
    gClient.mState = 2;
    // With these values set the mode afterwards must be IM_GAME, where the tests without a client
    // end in IM_CONSOLE.
    gClient.mSignon = 4;
    gcCLG.mFrameValid = 1;
    Play("aviplay small.avi");
    EXPECT_GT(mRender.mnUploads, 2);
    EXPECT_EQ(gnInterfaceMode, IM_GAME) << "back to the game";

    // The game is taken down again so that the active server is what stands against the intro.
    // TearDown clears the server flag.
    gClient.mState = 1;
    gClient.mSignon = 0;
    gcCLG.mFrameValid = 0;
    gServer.mbActive = 1;
    mRender.mnCreated = 0;
    Play("PlayIntro");
    EXPECT_EQ(mRender.mnCreated, 0) << "a running server plays no intro";
}

} // namespace
