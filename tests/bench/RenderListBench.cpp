// Preparing views on the sample arena and on the large generated level, both
// built with portal-flow visibility: from every empty leaf's centre (at most
// 256 of them, evenly picked), eight yaws each, one frame is the view's
// passes and the sort of its list. Once with the visibility set and the
// frustum, once with r_NoVis 1 and r_NoCull 1 (everything listed). Prints
// microseconds per frame, surfaces listed and their ratio, which must stay
// at most 0.5 on both levels, side by side.
// Run: build/tests/bench/RenderListBench
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <array>
#include "CaptureSystem.h"
#include "EffectorSupport.h"
#include "LevelBuild.h"
#include "LevelGenerate.h"
#include "LevelSource.h"
#include "TempDir.h"
#include "TestFile.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Export.h"

// Compiles each level from its source text, writes the packed result to a temporary directory,
// loads it back as a BSP model and counts what view preparation lists from points inside it.
// RunLevel carries one level through these steps and calls Run twice over the same points, culled
// and then unculled; main compares the two averages. The steps share global state (gServices,
// gpRenderer, gFrameDef, gView and the r_ variables), which has to be in place before Run. The
// exit code is 2 when a level fails to build or load, 1 when a ratio is too high.
NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

SEngineServices gServices;

namespace {

struct SRun
{
    double micros;      // per frame
    double surfaces;    // listed per frame
};

// Averages over four passes of the points with eight yaws each, so 256 points make 4 x 256 x 8 =
// 8192 frames. The points must not be empty, since both results are divided by the frame count.
// Filling the view is timed along with preparing and sorting it.
SRun Run(CTexStubRender& r, const std::vector<std::array<float, 3>>& points)
{
    unsigned char areas[64];
    memset(areas, 0xFF, sizeof areas);
    // gFrameDef holds only the address, so the array has to outlive the loop below.
    gFrameDef.mpAreaBits = areas;
    gFrameDef.mFovX = gFrameDef.mFovY = 90;
    long   listed = 0, frames = 0;
    auto   t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 4; pass++)
        for (const auto& p : points)
            for (int yaw = 0; yaw < 360; yaw += 45)
            {
                r.mfClearStats();
                SViewDef v;
                memset(&v, 0, sizeof v);
                v.mnViewport[2] = 640;
                v.mnViewport[3] = 480;
                memcpy(v.mOrigin, p.data(), sizeof v.mOrigin);
                memcpy(v.mVisOrigin, p.data(), sizeof v.mVisOrigin);
                float angles[3] = { 0, (float)yaw, 0 }, f[3], rt[3], u[3];
                AnglesToAxes(angles, f, rt, u);
                for (int k = 0; k < 3; k++)
                {
                    // The view's second axis points left, hence the negated right vector.
                    v.mAxes[0][k] = f[k];
                    v.mAxes[1][k] = -rt[k];
                    v.mAxes[2][k] = u[k];
                }
                gView = v;
                gnSurfFrame++;
                gnSkySurfFrame++;
                r.mfSetupView();
                r.mfSetFrustum(90, 90);
                r.mfPrepareView();
                // The count is added once per frame, so it must cover this view alone and not run
                // on from the one before.
                gfSortRenderItems(gRenderItems, gnRenderItems);
                listed += gnRenderItems;
                frames++;
            }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    return { us / (double)frames, (double)listed / (double)frames };
}

// views counts the points, not the yaws; surfaces is the level's whole total, a scale for the
// listed averages in the two runs.
struct SLevelRun
{
    size_t views;
    int    surfaces;
    SRun   culled, all;
};

// Returns false with a message on stderr when parsing, building or loading fails, and leaves out
// untouched then. The argument file only names the source for the parser; the text itself is
// passed in.
bool RunLevel(const char* name, const std::string& text, const std::string& file, CCaptureSystem& sys, SLevelRun& out)
{
    CTempDir       dir("norva-rlbench-");
    SLevelSource   src;
    SLevelLumpMap  lumps;
    std::string    error;
    SLevelOptions  opt;
    opt.vis = 2;
    if (!ParseLevelSource(file, text, "dm", src, error) || !BuildLevel(src, opt, lumps, error))
    {
        fprintf(stderr, "%s: %s\n", name, error.c_str());
        return false;
    }
    std::vector<unsigned char> pack = PackLevel(lumps, false);
    WriteFile(dir.mfPath() + "/" + name + ".nlv", std::string(pack.begin(), pack.end()));
    // Static because gServices keeps the pointer after the return; the next level overwrites the
    // buffer with its own directory.
    static char maps[512];
    snprintf(maps, sizeof maps, "%s/", dir.mfPath().c_str());
    gServices.szMapsPath = maps;
    gServices.pApp = &sys;
    gServices.pMalloc = gpMalloc;
    CModel* m = CModel::mfForName((std::string(name) + ".nlv").c_str(), 0);
    // The type test is what makes the cast to CModelBsp below valid.
    if (!m || !m->mbLoaded || m->mType != eMOD_bsp)
    {
        fprintf(stderr, "%s did not load\n", name);
        return false;
    }
    CModelBsp* w = static_cast<CModelBsp*>(m);

    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < w->mNumLeafs; i++)
    {
        const SBspLeaf& l = w->mLeafs[i];
        if (l.cluster < 0 || l.contents != 0)
            continue;
        points.push_back({ (l.mins[0] + l.maxs[0]) / 2, (l.mins[1] + l.maxs[1]) / 2, (l.mins[2] + l.maxs[2]) / 2 });
    }
    if (points.size() > 256)
    {
        std::vector<std::array<float, 3>> some;
        // Multiplying before dividing spreads the picks over the whole list: of 1000 points it
        // takes 0, 3, 7, 11 and so on up to 996. With more than 256 points no index comes twice.
        for (size_t i = 0; i < 256; i++)
            some.push_back(points[i * points.size() / 256]);
        points = some;
    }
    CTexStubRender r;
    gpRenderer = &r;
    r.mnWidth = 640;
    r.mnHeight = 480;
    CV_r_DrawObjects.mnValue = 1;
    CV_r_Curves.mnValue = 1;
    CV_r_CurveLodBias.mValue = 150;
    // The level before ends with both variables at 1 and the frame flag set, so all three are put
    // back here; otherwise the second level's culled run would not cull.
    CV_r_NoVis.mnValue = 0;
    CV_r_NoCull.mnValue = 0;
    gFrameDef.mnFlags = 0;
    out.culled = Run(r, points);
    CV_r_NoVis.mnValue = 1;
    CV_r_NoCull.mnValue = 1;
    gFrameDef.mnFlags = FRF_FORCEVIS;
    out.all = Run(r, points);
    out.views = points.size();
    out.surfaces = w->mNumSurfaces;
    // r is a local object, so the global pointer must not outlast it.
    gpRenderer = nullptr;
    // w comes from the model cache and must not be used after this, which is why its surface count
    // is read above.
    CModel::mfClearAll();
    return true;
}

} // namespace

int main()
{
    CCaptureSystem sys;
    SLevelRun      arena, metro;
    if (!RunLevel("arena", ReadFile(NORVA_BENCH_ARENA), NORVA_BENCH_ARENA, sys, arena) ||
        !RunLevel("metro", GenerateLevelSource(7), "metro.lvs", sys, metro))
        return 2;
    bool ok = true;
    printf("%-34s %14s %14s\n", "", "arena", "metro");
    printf("%-34s %14zu %14zu\n", "leaves viewed from (8 yaws each)", arena.views, metro.views);
    printf("%-34s %14d %14d\n", "surfaces", arena.surfaces, metro.surfaces);
    printf("%-34s %14.2f %14.2f\n", "PVS and frustum: us/frame", arena.culled.micros, metro.culled.micros);
    printf("%-34s %14.1f %14.1f\n", "PVS and frustum: listed", arena.culled.surfaces, metro.culled.surfaces);
    printf("%-34s %14.2f %14.2f\n", "r_NoVis 1 r_NoCull 1: us/frame", arena.all.micros, metro.all.micros);
    printf("%-34s %14.1f %14.1f\n", "r_NoVis 1 r_NoCull 1: listed", arena.all.surfaces, metro.all.surfaces);
    for (const SLevelRun* l : { &arena, &metro })
    {
        // An unculled run that lists nothing gives ratio 1 and so fails, instead of passing as 0.
        // For example, 300 listed of 1000 gives 0.3 and passes.
        double ratio = l->all.surfaces > 0 ? l->culled.surfaces / l->all.surfaces : 1;
        printf("%-34s %14.3f\n", l == &arena ? "ratio arena (at most 0.5)" : "ratio metro (at most 0.5)", ratio);
        ok &= ratio <= 0.5;
    }
    return ok ? 0 : 1;
}
