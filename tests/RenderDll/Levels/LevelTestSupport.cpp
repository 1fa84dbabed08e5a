/*
 * Turns sample names into level lumps and gives each test its own engine state to load them in.
 * SetUp swaps the global services record for one pointing at the fixture's maps path and capture
 * system. The write helpers then put a packed level in that folder, and mfLoad reads it back
 * through the model registry.
 */
#include "LevelTestSupport.h"
#include <cstdio>
#include <cstring>

std::string SamplePath(const char* sample)
{
    return std::string(NORVA_LEVEL_SAMPLES) + "/" + sample + ".lvs";
}

SLevelLumpMap SampleLumps(const char* sample, const SLevelOptions& opt, const char* mode)
{
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    if (!ReadLevelSource(SamplePath(sample), mode, src, error) || !BuildLevel(src, opt, lumps, error))
        ADD_FAILURE() << error;
    return lumps;
}

void CLevelTest::SetUp()
{
    mSaved = gServices;
    gServices = SEngineServices();
    snprintf(mMaps, sizeof(mMaps), "%s", mDir.mfPath().c_str());
    gServices.szMapsPath = mMaps;
    gServices.pApp = &mSys;
    gServices.pMalloc = gpMalloc;
}

void CLevelTest::TearDown()
{
    // Models go first, while the services record still points at this fixture's members.
    CModel::mfClearAll();
    gServices = mSaved;
}

void CLevelTest::mfWriteBytes(const char* name, const std::vector<unsigned char>& bytes)
{
    FILE* f = fopen((mDir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void CLevelTest::mfWrite(const char* name, const SLevelLumpMap& lumps, bool lzss)
{
    mfWriteBytes(name, PackLevel(lumps, lzss));
}

CModelBsp* CLevelTest::mfLoad(const char* name)
{
    // The type and loaded checks come before the downcast, so a refused level yields null.
    CModel* m = CModel::mfForName(name, 0);
    if (!m || m->mType != eMOD_bsp || !m->mbLoaded)
        return nullptr;
    return static_cast<CModelBsp*>(m);
}
