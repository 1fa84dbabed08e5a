// libFuzzer target: the terrain element's three readers. The input's first
// byte picks the terrain's size and scales, the next two 24-bit numbers the
// lengths of the first two pieces; the three pieces are written as the
// height map, the static map and its name list, and a terrain is compiled
// from them. A built terrain then
// answers a point trace, a box trace and a position test over its middle.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "tests/support/EffectorSupport.h"
#include "Engine/App/EngineServices.h"
#include "Engine/App/Variable.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RenderVariables.h"
#include "System/Win32/SystemDriver.h"
#include "tests/fuzz/support/FuzzSystem.h"

void CVariable::mfRegister() {}
void CVariable::mfSet(const char*) {}

SEngineServices gServices;

namespace {

CFuzzSystem     gSys;
CTexStubRender* gpFuzzRender;
std::string     gDir;
char            gTerrains[MAX_SYSPATH];

void SetUpOnce()
{
    gpSystem = &gSys;
    char tmpl[] = "/tmp/norva-terrfuzz-XXXXXX";
    gDir = mkdtemp(tmpl);
    gpFuzzRender = new CTexStubRender;
    gpRenderer = gpFuzzRender;
    snprintf(gTerrains, sizeof gTerrains, "%s", gDir.c_str());
    gServices.szTerrainsPath = gTerrains;
    gServices.szEffectorsPath = gTerrains;
}

void Write(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = fopen((gDir + "/" + name).c_str(), "wb");
    if (!f)
        return;
    fwrite(data, 1, size, f);
    fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (SetUpOnce(), true);
    (void)once;
    if (size < 7)
        return 0;
    // Sizes the readers accept and some they refuse.
    static const int sizes[8] = { 96, 96, 128, 128, 100, 0, 1024, 64 };
    int W = sizes[data[0] & 7];
    const char* scale = (data[0] & 8) ? "0.5" : "1";
    const char* heights = (data[0] & 16) ? "1000" : "0.6666667";
    size_t rest = size - 7;
    size_t cut1 = (size_t)data[1] | (size_t)data[2] << 8 | (size_t)data[3] << 16;
    size_t cut2 = (size_t)data[4] | (size_t)data[5] << 8 | (size_t)data[6] << 16;
    cut1 = cut1 < rest ? cut1 : rest;
    cut2 = cut1 + cut2 < rest ? cut1 + cut2 : rest;
    const uint8_t* body = data + 7;
    Write("f.hmp", body, cut1);
    Write("f.smp", body + cut1, cut2 - cut1);
    Write("f.txt", body + cut2, rest - cut2);

    CRETerrain* t = static_cast<CRETerrain*>(gpFuzzRender->mfCreateRendElement(eRE_Terrain));
    char script[256];
    snprintf(script, sizeof script,
             "HeightMap = f.hmp StaticMap = f.smp TWidth = %d THeight = %d ScaleX = %s ScaleY = %s HeightScale = %s", W,
             W, scale, scale, heights);
    if (t->mfCompile(script, 0) != 1)
        abort();
    if (t->mbBuilt)
    {
        float mid = W * 0.5f * (float)atof(scale);
        float a[3] = { mid, mid, 5000 }, b[3] = { mid + 3, mid - 2, -5000 }, at[3] = { mid, mid, 10 };
        for (float half : { 0.0f, 16.0f })
        {
            STraceWork w = {};
            for (int s = 0; s < 8; s++)
                for (int k = 0; k < 3; k++)
                    w.mOffsets[s][k] = (s & (1 << k)) ? half : -half;
            w.mbIsPoint = half == 0;
            STrace tr = {};
            tr.fraction = 1;
            t->mfTrace(&w, a, b, &tr, half == 0);
            if (!(tr.fraction >= 0 && tr.fraction <= 1))
                abort();
        }
        STraceWork w = {};
        for (int k = 0; k < 3; k++)
        {
            w.mBounds[0][k] = at[k] - 16;
            w.mBounds[1][k] = at[k] + 16;
        }
        for (int s = 0; s < 8; s++)
            for (int k = 0; k < 3; k++)
                w.mOffsets[s][k] = (s & (1 << k)) ? 16.0f : -16.0f;
        SPlane* plane = nullptr;
        float   depth = 0;
        t->mfPositionTest(&w, at, nullptr, nullptr);
        t->mfPositionTest(&w, at, &plane, &depth);
    }
    delete t;
    return 0;
}
