#pragma once
// The effector tests' fixture: scripts written into a temporary data folder,
// a stub render object with chosen device flags, and the capture system.
#include <gtest/gtest.h>
#include <string>
#include "CaptureSystem.h"
#include "EffectorSupport.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderVariables.h"

class Effectors : public testing::Test
{
protected:
    CCaptureSystem mSys;
    CTexStubRender mRender;
    CTempDir       mDir{ "norva-ef-" };
    char           mEfPath[512] = "";
    char           mHWPath[512] = "";

    void SetUp() override;
    void TearDown() override;

    // Writes a file below the common (or hardware) effector folder.
    void Write(const std::string& rel, const std::string& text);
    void WriteHW(const std::string& rel, const std::string& text);
    // Scans anew.
    void Init();
    // A script file's text around effector definitions.
    static std::string Script(const std::string& effectors);
    static std::string Ef(const std::string& name, const std::string& body);
    // Writes one file of one effector, scans, and looks it up.
    SEffector* Compile(const std::string& body, int type = 3, int lightmap = -1, int flags = 0);

    // Level lightmaps for template copies.
    STexPic mLightmaps[2] = {};
    STexPic* mLightmapTable[2] = { &mLightmaps[0], &mLightmaps[1] };
    void UseLightmaps(int n);
};

// The printed text of level 3 (warnings), run together.
inline std::string Warnings(const CCaptureSystem& s) { return s.mfTextOf(3); }
