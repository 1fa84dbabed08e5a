/*
 * Gives an effector test a known start and turns a piece of script into a looked-up effector.
 * SetUp points the global renderer and services at the fixture's own objects and empties the
 * global lists; TearDown empties them again before the renderer pointer goes. Compile wraps a
 * body, writes it as Test.nes, scans the folders and looks up 'x', so a test must set device
 * flags, textures and services before calling it.
 */
#include "EffectorTestSupport.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include <cstdio>
#include <cstring>

SEngineServices gServices;

void Effectors::SetUp()
{
    gpRenderer = &mRender;
    mRender.mnDriverType = DRIVER_OPENGL;
    mRender.mnDeviceFlags = 0;
    memset(&gServices, 0, sizeof gServices);
    snprintf(mEfPath, sizeof mEfPath, "%s/Effectors", mDir.mfPath().c_str());
    snprintf(mHWPath, sizeof mHWPath, "%s/HWEffectors", mDir.mfPath().c_str());
    gServices.szEffectorsPath = mEfPath;
    gServices.szHWEffectorsPath = mHWPath;
    CV_r_UseHWEffectors.mnValue = 0;
    CV_r_MotModelRenderType.mnValue = 1;
    CV_r_WaveScale.mValue = 1;
    CV_r_NoLightCalc.mnValue = 0;
    CV_r_FogNoTess.mnValue = 0;
    gbColorOrderSwap = 0;
    gnLevelLightmaps = 0;
    gpLevelLightmaps = nullptr;
    CEffector::mfClearAll();
    CTexProcedure::mfClearAll();
    CEffector::mbSystemBuilt = 0;
    gnOrients = 0;
    memset(gOrients, 0, sizeof gOrients);
}

void Effectors::TearDown()
{
    CEffector::mfClearAll();
    CTexProcedure::mfClearAll();
    gnLevelLightmaps = 0;
    gpLevelLightmaps = nullptr;
    gpRenderer = nullptr;
}

void Effectors::Write(const std::string& rel, const std::string& text) { WriteFile(std::string(mEfPath) + "/" + rel, text); }
void Effectors::WriteHW(const std::string& rel, const std::string& text) { WriteFile(std::string(mHWPath) + "/" + rel, text); }

void Effectors::Init()
{
    CEffector::mfClearAll();
    CEffector::mfInit();
}

std::string Effectors::Script(const std::string& effectors)
{
    return ".StartScript\nVersion = 1.0\n" + effectors + ".EndScript\n";
}

std::string Effectors::Ef(const std::string& name, const std::string& body)
{
    return ".Effector '" + name + "'\n(\n" + body + "\n)\n";
}

SEffector* Effectors::Compile(const std::string& body, int type, int lightmap, int flags)
{
    Write("Test.nes", Script(Ef("x", body)));
    Init();
    // Cleared between scan and lookup, so the captured text is what the lookup says.
    mSys.mfClear();
    return CEffector::mfForName("x", lightmap, type, flags);
}

void Effectors::UseLightmaps(int n)
{
    for (int i = 0; i < 2; i++)
    {
        snprintf(mLightmaps[i].msName, sizeof mLightmaps[i].msName, "$lightmap%d", i);
        mLightmaps[i].mnWidth = mLightmaps[i].mnHeight = 128;
    }
    // The table has two entries, so n may be at most 2.
    gpLevelLightmaps = mLightmapTable;
    gnLevelLightmaps = n;
}
