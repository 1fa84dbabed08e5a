// libFuzzer target: any bytes as a level pack through the level loader.
// A refused level ends in the loader's fatal error (thrown here); nothing
// may crash, overrun or leak, and the registry is cleared after each input.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/FuzzSystem.h"

// A refused level ends in the loader's fatal: thrown here, caught by the target.
static char gszFatal[4096];
static void FuzzLevelPrintf(int, const char*) {}
static void FuzzLevelFatal(const char* text)
{
    snprintf(gszFatal, sizeof gszFatal, "%s", text);
    throw (const char*)gszFatal;
}
SEngineServices gServices;

// The engine's side that the world queries read: no renderer table here.
int     (*gfnModelIndexForName)(const char* name) = nullptr;
CModel*** gpppModels = nullptr;
int*      gpNumModels = nullptr;
void CVariable::mfRegister() {}

// The world queries on a loaded level: contents, traces of every kind,
// box leafs and the fat visibility row, from points the input also picks.
static void QueryWorld(CModelBsp* b, const uint8_t* data, size_t size)
{
    gWorld.mfSetWorld(b, 0);
    float mid[3], pts[6][3];
    for (int k = 0; k < 3; k++)
        mid[k] = (b->mMins[k] + b->mMaxs[k]) * 0.5f;
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 3; k++)
        {
            uint8_t v = size ? data[(i * 3 + k) * 7919 % size] : 128;
            pts[i][k] = b->mMins[k] + (b->mMaxs[k] - b->mMins[k]) * (v / 255.0f);
        }
    const float box[2][3] = { { -16, -16, -24 }, { 16, 16, 32 } };
    const float zero[3] = { 0, 0, 0 };
    gWorld.mfPointContents(mid, 0);
    for (int i = 0; i < 6; i++)
    {
        const float* s = pts[i];
        const float* e = pts[(i + 1) % 6];
        gWorld.mfPointContents(s, 0);
        gWorld.mfBoxTrace(s, e, box[0], box[1], 0, -1);
        gWorld.mfBoxTrace(s, e, zero, zero, 0, 1);
        gWorld.mfBoxTrace(s, s, box[0], box[1], 0, -1);
        gWorld.mfSphereTrace(s, e, 12, 0, -1);
        gWorld.mfSphereTrace(s, s, 12, 0, -1);
        int leafs[64], top;
        gWorld.mfBoxLeafs(box[0], box[1], leafs, 64, &top);
        gWorld.mfFatPVS(s);
    }
    gWorld.mcpModel = nullptr;
}

static CFuzzSystem gSystem;
static char        gszMaps[256];

static void RemoveMaps()
{
    std::string path = std::string(gszMaps) + "/fuzz.nlv";
    remove(path.c_str());
    rmdir(gszMaps);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gszMaps[0])
    {
        snprintf(gszMaps, sizeof gszMaps, "/tmp/norva-levelfuzz-%d", (int)getpid());
        std::string mk = std::string("mkdir -p ") + gszMaps;
        if (system(mk.c_str()) != 0)
            abort();
        gpSystem = &gSystem;
        gpfnFuzzPrintf = FuzzLevelPrintf;
        gpfnFuzzFatal = FuzzLevelFatal;
        gnFuzzJoinPaths = 1;
        gServices.szMapsPath = gszMaps;
        gServices.pApp = &gSystem;
        atexit(RemoveMaps);
    }
    std::string path = std::string(gszMaps) + "/fuzz.nlv";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    try
    {
        CModel* m = CModel::mfForName("fuzz.nlv", 0);
        if (m && m->mbLoaded)
        {
            // A loaded level answers its queries.
            CModelBsp* b = static_cast<CModelBsp*>(m);
            float p[3] = { 0, 0, 0 };
            b->mfPointInLeaf(p);
            for (int c = -1; c < b->mNumClusters && c < 64; c++)
                b->mfClusterPVS(c);
            if (b->mNumNodes > 0)
                QueryWorld(b, data, size);
        }
    }
    catch (const char*)
    {
    }
    gWorld.mcpModel = nullptr;
    CModel::mfClearAll();
    CResFile::mfCloseAll();
    return 0;
}
