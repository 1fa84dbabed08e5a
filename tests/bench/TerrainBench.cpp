// TerrainBench: the outdoor level's terrain drawn through its element's
// frame slot (visibility, levels of detail, the driver's strips and lists)
// from a view that sees levels 0, 1 and 3 and faded far sectors, against the
// same sectors' triangles from display lists the bench builds (one list a
// sector at its level, its cover tile bound), in the same context and run,
// glFinish closing both. Run by hand under a display:
//   tests/support/xvfb-run.sh build/tests/bench/TerrainBench [rounds]
// It prints both times and their ratio and exits with 1 when the terrain
// costs more than 1.5 times the lists; without a display it says so and ends
// with 0.
#include <SDL.h>
#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include "tests/bench/DriverBenchKit.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/ModuleFile.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Export.h"
#include "System/Win32/SystemDriver.h"
#include "tests/RenderDll/DrawGL/DrawGLHooks.h"
#include "tests/integration/DrawGL/DrawGLSceneHooks.h"

namespace {

typedef std::chrono::steady_clock Clock;

int Run(int rounds)
{
    SDriverRun run("TerrainBench");
    if (!run.Open("DrawGLTest.so", "DrawGL.auto"))
        return 2;
    auto sceneHooks = run.Entry<DrawGLSceneHooksFunc>("DrawGLSceneHooks");
    if (!sceneHooks)
    {
        fprintf(stderr, "TerrainBench: DrawGLTest.so lacks its entry points\n");
        return 2;
    }
    const SDrawGLSceneHooks* S = sceneHooks();
    CRender3D*               render = run.mpRender;
    CCaptureSystem&          system = run.mSystem;
    SetVariable("r_Trees", "0");
    if (!run.LoadLevel("outdoor"))
        return 2;
    CModelBsp* world = *S->mppWorld;
    CRETerrain* terrain = nullptr;
    for (int i = 0; world && i < world->mNumSurfaces && !terrain; i++)
    {
        SSurface& s = world->mSurfaces.mpData[i];
        if (s.texinfo && s.texinfo->name && !strcasecmp(s.texinfo->name, "fx/terrain") && s.element &&
            s.element->mnKind == eRE_Terrain)
            terrain = static_cast<CRETerrain*>(s.element);
    }
    SPlainGL gl;
    if (!terrain || !terrain->mbBuilt || !gl.Load())
    {
        fprintf(stderr, "TerrainBench: no built terrain or GL entry points\n%s", system.mText.c_str());
        return 2;
    }

    // Low over the hills looking along them: level 0 under the view, level 1
    // beside it, level 3 and the faded far sectors ahead.
    const float origin[3] = { 40, 40, 45 }, angles[3] = { 20, 45, 0 };
    SFrameDef   f = run.View(origin, angles);
    render->mfLock(0, 0, 0.1f, 0.1f);
    render->mfRenderFrame(&f);
    gl.Finish();
    int levels[4] = {};
    for (int i = 0; i < terrain->mVisible.mnUse; i++)
        levels[terrain->mVisible.mpData[i]->mnLod & 3]++;

    // The reference: one list a visible sector, its triangles at its level.
    struct SList { unsigned list, texture; };
    std::vector<SList> lists;
    size_t triangles = 0;
    for (int n = 0; n < terrain->mVisible.mnUse; n++)
    {
        const STerrainSector* s = terrain->mVisible.mpData[n];
        int step = 1 << (s->mnLod > 3 ? 3 : s->mnLod);
        unsigned list = gl.GenLists(1);
        gl.NewList(list, GL_COMPILE);
        gl.Begin(GL_TRIANGLES);
        auto vertex = [&](int j, int i) {
            gl.TexCoord2f(i / 32.0f, j / 32.0f);
            gl.Vertex3f((float)(s->mnX + j) * terrain->mfScaleX, (float)(s->mnY + i) * terrain->mfScaleY,
                        s->mHeights[j * 33 + i]);
        };
        for (int j = 0; j < 32; j += step)
            for (int i = 0; i < 32; i += step)
            {
                vertex(j, i), vertex(j + step, i), vertex(j + step, i + step);
                vertex(j, i), vertex(j + step, i + step), vertex(j, i + step);
                triangles += 2;
            }
        gl.End();
        gl.EndList();
        lists.push_back({ list, (unsigned)s->mnTexture });
    }
    render->mfUnLock();
    if (lists.empty())
    {
        fprintf(stderr, "TerrainBench: no sector seen\n");
        return 2;
    }
    auto plain = [&] {
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        for (const SList& l : lists)
        {
            gl.BindTexture(GL_TEXTURE_2D, l.texture);
            gl.CallList(l.list);
        }
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    };

    // Alternating rounds, the best of each, both inside the same frame's
    // view (after its world), the clock stopped after glFinish.
    double frame = 1e30, reference = 1e30, submit = 1e30;
    int drawn = 0;
    for (int r = 0; r < rounds; r++)
    {
        render->mfLock(0, 0, 0.1f, 0.1f);
        render->mfRenderFrame(&f);
        gl.Finish();
        int before = S->mpTerrainStats->mnTris;
        auto t0 = Clock::now();
        terrain->mfFill();
        submit = std::min(submit, std::chrono::duration<double>(Clock::now() - t0).count());
        gl.Finish();
        frame = std::min(frame, std::chrono::duration<double>(Clock::now() - t0).count());
        drawn = S->mpTerrainStats->mnTris - before;
        t0 = Clock::now();
        plain();
        gl.Finish();
        reference = std::min(reference, std::chrono::duration<double>(Clock::now() - t0).count());
        render->mfUnLock();
    }
    printf("sectors seen: %d (levels 0: %d, 1: %d, 2: %d, 3: %d), best of %d rounds\n", (int)lists.size(),
           levels[0], levels[1], levels[2], levels[3], rounds);
    printf("%-34s %12zu\n", "reference triangles", triangles);
    printf("%-34s %12d\n", "terrain triangles (counter)", drawn);
    printf("%-34s %12.3f\n", "terrain through its slot, ms", frame * 1000);
    printf("%-34s %12.3f\n", "  of it before glFinish, ms", submit * 1000);
    printf("%-34s %12.3f\n", "display lists, ms", reference * 1000);
    double ratio = frame / reference;
    printf("%-34s %12.2f\n", "ratio (at most 1.5)", ratio);
    return ratio <= 1.5 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    if (!getenv("DISPLAY"))
    {
        printf("TerrainBench: no display, skipped (run under tests/support/xvfb-run.sh)\n");
        return 0;
    }
    return Run(rounds);
}
