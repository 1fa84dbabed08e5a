#pragma once
// Levels for the tests: the sample sources built in memory by the level
// generator, written into a maps folder that the services record names.
#include "CaptureSystem.h"
#include "TempDir.h"
#include "LevelBuild.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The lumps of a sample (box, gym, arena) built with the options.
SLevelLumpMap SampleLumps(const char* sample, const SLevelOptions& opt = SLevelOptions(), const char* mode = "");
std::string   SamplePath(const char* sample);

class CLevelTest : public testing::Test
{
protected:
    CCaptureSystem  mSys;
    CTempDir        mDir{ "norva-levels-" };
    SEngineServices mSaved;
    char            mMaps[512];

    void SetUp() override;
    void TearDown() override;

    void mfWrite(const char* name, const SLevelLumpMap& lumps, bool lzss = false);
    void mfWriteBytes(const char* name, const std::vector<unsigned char>& bytes);
    // Loads maps/name through the registry; null when not loaded.
    CModelBsp* mfLoad(const char* name);
};
