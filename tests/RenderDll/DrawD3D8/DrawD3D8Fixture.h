/*
 * Prepares and undoes everything a driver test needs around one renderer. SetUp() swaps in the
 * test's system object, registers the video variables and fills the configuration; Construct()
 * then creates the renderer through the module's constructor, and Open() also opens it over the
 * recording backend. Tests reach the driver through mpRender, R and the hook table H. TearDown()
 * closes the renderer before it withdraws the backend and restores the globals, since closing may
 * still use them.
 */
#pragma once
// The driver's test build constructed over the services of the test, with
// the recording backend's configuration ready for Open() (or Mesa through
// mfOpen), closed and released after each test.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include "CaptureSystem.h"
#include "DriverTestSupport.h"
#include "DrawD3D8Module.h"
#include "Engine/App/Variable.h"
#include "System/Win32/SystemDriver.h"

class DrawD3D8 : public testing::Test
{
protected:
    // Read when the fixture is constructed, before SetUp() replaces the global, and put back at
    // the end because mSystem dies with the fixture.
    CSystemDriver*        mpSavedSystem = gpSystem;
    CCaptureSystem        mSystem;
    SEngineServices       mServices;
    CRender3D*            mpRender = nullptr;
    // Null when the module could not be loaded. SetUp() then fails, but TearDown() still runs,
    // which is why it checks H.
    const SDrawD3D8Hooks* H = Hooks();
    // The same object as mpRender under the driver's own class; null until Construct() has run.
    CRender3DD3D*         R = nullptr;
    SD3D8RecordConfig     mConfig;
    char                  mArg0[8] = "Norva";
    char*                 mArgv[2] = { mArg0, nullptr };

    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawD3D8.auto");
        mConfig.mHAL = H->DefaultCaps();
        mConfig.mAdapters[0].mModes = { { 640, 480, 60, D3DFMT_X8R8G8B8 } };
        for (D3DFORMAT f : { D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5 })
            mConfig.mFormats.push_back({ 0, D3DRTYPE_TEXTURE, f });
        // One depth format is enough, but it must be listed both as a surface and as a match for
        // the render target, or no device is usable.
        mConfig.mFormats.push_back({ D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8 });
        mConfig.mMatches.push_back({ D3DFMT_X8R8G8B8, D3DFMT_D24S8 });
        mConfig.mMatches.push_back({ D3DFMT_R5G6B5, D3DFMT_D24S8 });
        H->ClearInjections();
    }

    void TearDown() override
    {
        if (mpRender)
        {
            // Closing may throw a message; it is swallowed so that the delete and the restoring
            // below still happen.
            try
            {
                mpRender->mfClose(0);
            }
            catch (const char*)
            {
            }
            delete mpRender;
        }
        if (H)
        {
            H->UseRecording(nullptr);
            H->SetLog(false);
            H->ClearInjections();
        }
        // Undoes the value set by Open() while the variable is still registered.
        Set("r_TextureBits", "0");
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    void Construct()
    {
        mpRender = Constructor()(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        ASSERT_EQ(static_cast<CRender3D*>(R), mpRender);
    }

    // Opens over the recording backend with the fixture's configuration.
    bool Open()
    {
        if (!getenv("DISPLAY"))
            return false;
        Construct();
        // 32-bit textures: the 8888 format and filler.
        Set("r_TextureBits", "32");
        H->UseRecording(&mConfig);
        H->SetLog(true);
        bool ok = mpRender->mfOpen("Norva") == 1;
        // Drops the calls recorded while opening, so a test's first TakeLog() returns only what
        // the test caused.
        H->TakeLog();
        return ok;
    }

    static void Set(const char* name, const char* value) { SetVariable(name, value); }
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which must be
// the test body. With the display checked first, a false Open() is a real failure.
#define OPEN_OR_SKIP()                                                              \
    do                                                                              \
    {                                                                               \
        if (!getenv("DISPLAY"))                                                     \
            GTEST_SKIP() << "a window needs a display (run under xvfb-run.sh)";     \
        ASSERT_TRUE(Open()) << mSystem.mText;                                       \
    } while (0)
