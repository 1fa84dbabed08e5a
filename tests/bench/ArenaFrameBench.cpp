// ArenaFrameBench: one view of the generated arena, and one of the large
// generated level (metro), drawn by the OpenGL driver's frame, against a
// plain draw of the same triangles (the level faces the first frame listed,
// batch by batch) with one texture each, in the same context and run,
// glFinish closing both. Each level runs in a process of its own. Run by
// hand under a display:
//   tests/support/xvfb-run.sh build/tests/bench/ArenaFrameBench [rounds]
// It prints both levels' times and ratios side by side and exits with 1 when
// a frame costs more than 1.6 times its plain draw; without a display it
// says so and ends with 0. The Direct3D 8 driver's frame of the same views,
// timed the same way in processes of its own, is reported beside them.
#include <SDL.h>
#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/bench/DriverBenchKit.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/ModuleFile.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/TexLayer.h"
#include "Shared/Export.h"
#include "tests/RenderDll/DrawGL/DrawGLHooks.h"
#include "tests/integration/DrawGL/DrawGLSceneHooks.h"

namespace {

// One batch of the plain draw: the level faces of one effector in a row of
// the list, with the texture of its first layer.
struct SBatch
{
    unsigned              mnTexture = 0;
    std::vector<float>    mXYZ, mST;
    std::vector<uint32_t> mIndices;
};

typedef std::chrono::steady_clock Clock;

struct SResult
{
    double frame = 0, reference = 0, coverage = 0;
    size_t batches = 0, triangles = 0;
};

// One level's view: 0 when measured, 2 when something is missing.
int RunLevel(int rounds, const char* level, const float* origin, const float* angles, SResult* out)
{
    SDriverRun run("ArenaFrameBench");
    if (!run.Open("DrawGLTest.so", "DrawGL.auto") || !run.LoadLevel(level))
        return 2;
    auto sceneHooks = reinterpret_cast<DrawGLSceneHooksFunc>(dlsym(run.mpModule, "DrawGLSceneHooks"));
    if (!sceneHooks)
    {
        fprintf(stderr, "ArenaFrameBench: DrawGLTest.so lacks its scene hooks\n");
        return 2;
    }
    const SDrawGLSceneHooks* S = sceneHooks();
    CRender3D*               render = run.mpRender;
    SPlainGL gl;
    if (!gl.Load())
    {
        fprintf(stderr, "ArenaFrameBench: GL entry points missing\n");
        return 2;
    }
    SFrameDef f = run.View(origin, angles);

    // The first frame, and what it listed: the list is emptied by its count
    // only, and nothing wrote past the first frame's entries before it.
    render->mfLock(0, 0, 0.1f, 0.1f);
    render->mfRenderFrame(&f);
    gl.Finish();
    std::vector<SBatch> batches;
    int skipped = 0;
    size_t triangles = 0;
    int prevEf = -1;
    int listed = 0;
    for (int i = 0; i < MAX_RENDER_ITEMS && S->mpItems[i].mpElement; i++, listed++)
    {
        const SRenderItem& it = S->mpItems[i];
        if (it.mpElement->mnKind != eRE_BspFace)
        {
            skipped++;
            continue;
        }
        int efNum = RenderItemEffector(it.mnKey);
        auto* face = static_cast<CREBspFace*>(it.mpElement);
        SEffector* ef = face->mpSurface ? face->mpSurface->effector : nullptr;
        STexPic* tex = nullptr;
        if (ef && ef->mPasses.mnUse > 0 && ef->mPasses.mpData[0].mLayers.mnUse > 0 &&
            ef->mPasses.mpData[0].mLayers.mpData[0])
            tex = ef->mPasses.mpData[0].mLayers.mpData[0]->mpTexPic;
        if (!tex)
        {
            skipped++;
            continue;
        }
        if (efNum != prevEf || batches.empty())
        {
            batches.emplace_back();
            batches.back().mnTexture = tex->mnGLName;
            prevEf = efNum;
        }
        SBatch& b = batches.back();
        uint32_t base = (uint32_t)(b.mXYZ.size() / 3);
        for (int v = 0; v < face->mnNumVerts; v++)
        {
            b.mXYZ.insert(b.mXYZ.end(), face->mpVerts[v].xyz, face->mpVerts[v].xyz + 3);
            b.mST.insert(b.mST.end(), face->mpVerts[v].st, face->mpVerts[v].st + 2);
        }
        for (int k = 0; k < face->mnNumIndices; k++)
            b.mIndices.push_back(base + (face->mpIndices[k] & 0xffff));
        triangles += (size_t)face->mnNumIndices / 3;
    }
    const SViewDef* view = S->mpView;
    float projection[16], modelView[16];
    memcpy(projection, view->mProjection, sizeof projection);
    memcpy(modelView, view->mModelView, sizeof modelView);
    short viewport[4];
    memcpy(viewport, view->mnViewport, sizeof viewport);
    render->mfUnLock();
    if (batches.empty())
    {
        fprintf(stderr, "ArenaFrameBench: the first frame listed no level faces (%d items, %d others)\n", listed, skipped);
        return 2;
    }

    auto plain = [&] {
        gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadMatrixf(projection);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadMatrixf(modelView);
        if (gl.ActiveTextureARB)
        {
            for (GLenum unit : { GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB })
            {
                gl.ActiveTextureARB(unit);
                gl.Disable(GL_TEXTURE_2D);
            }
            gl.ActiveTextureARB(GL_TEXTURE0_ARB);
            gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
        }
        gl.Disable(GL_BLEND);
        gl.Disable(GL_ALPHA_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_FOG);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LEQUAL);
        gl.DepthMask(GL_TRUE);
        gl.Enable(GL_TEXTURE_2D);
        gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl.Color4f(1, 1, 1, 1);
        gl.DisableClientState(GL_COLOR_ARRAY);
        gl.EnableClientState(GL_VERTEX_ARRAY);
        gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        for (const SBatch& b : batches)
        {
            gl.BindTexture(GL_TEXTURE_2D, b.mnTexture);
            gl.VertexPointer(3, GL_FLOAT, 0, b.mXYZ.data());
            gl.TexCoordPointer(2, GL_FLOAT, 0, b.mST.data());
            gl.DrawElements(GL_TRIANGLES, (GLsizei)b.mIndices.size(), GL_UNSIGNED_INT, b.mIndices.data());
        }
        gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    };

    // Alternating rounds, the best of each; both between the same lock and
    // unlock, the clock stopped after glFinish.
    double frame = 1e30, reference = 1e30;
    std::vector<unsigned char> picture((size_t)render->mnWidth * render->mnHeight * 4);
    for (int r = 0; r < rounds; r++)
    {
        render->mfLock(0, 0, 0.1f, 0.1f);
        gl.Finish();
        auto t0 = Clock::now();
        render->mfRenderFrame(&f);
        gl.Finish();
        frame = std::min(frame, std::chrono::duration<double>(Clock::now() - t0).count());
        render->mfUnLock();

        render->mfLock(0, 0, 0.1f, 0.1f);
        gl.Finish();
        t0 = Clock::now();
        plain();
        gl.Finish();
        reference = std::min(reference, std::chrono::duration<double>(Clock::now() - t0).count());
        if (r == 0)
        {
            gl.ClearColor(0, 0, 0, 1);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            plain();
            render->mfReadPixels(picture.data());
        }
        render->mfUnLock();
    }
    // How much of the screen the plain draw covers over black (a check that it
    // draws the view: the arena's hall fills most of it).
    size_t covered = 0;
    for (size_t i = 0; i < picture.size(); i += 4)
        covered += picture[i] || picture[i + 1] || picture[i + 2];
    double coverage = (double)covered / (double)(picture.size() / 4);

    out->frame = frame;
    out->reference = reference;
    out->coverage = coverage;
    out->batches = batches.size();
    out->triangles = triangles;
    printf("%s: %d list items not level faces, best of %d rounds\n", level, skipped, rounds);
    return 0;
}

// The Direct3D 8 driver's frame of the same view, the best of its rounds,
// glFinish of the layer's context closing each: 0 when measured.
int RunLevelD3D8(int rounds, const char* level, const float* origin, const float* angles, double* out)
{
    SDriverRun run("ArenaFrameBench");
    if (!run.Open("DrawD3D8Test.so", "DrawD3D8.auto") || !run.LoadLevel(level))
        return 2;
    auto finish = reinterpret_cast<void (APIENTRY*)()>(SDL_GL_GetProcAddress("glFinish"));
    if (!finish)
        return 2;
    CRender3D* render = run.mpRender;
    SFrameDef  f = run.View(origin, angles);
    double frame = 1e30;
    for (int r = 0; r <= rounds; r++)
    {
        render->mfLock(0, 0, 0.1f, 0.1f);
        finish();
        auto t0 = Clock::now();
        render->mfRenderFrame(&f);
        finish();
        // The first frame uploads what the view shows: it is not counted.
        if (r > 0)
            frame = std::min(frame, std::chrono::duration<double>(Clock::now() - t0).count());
        render->mfUnLock();
    }
    *out = frame;
    return 0;
}

// Runs one measurement in a child process and reads back what it wrote.
template <class T, class Run> bool InChild(Run run, T* out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        T   r{};
        int code = run(&r);
        fflush(stdout);
        ssize_t wrote = code == 0 ? write(fds[1], &r, sizeof r) : 0;
        _exit(wrote == (ssize_t)sizeof r ? 0 : 2);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], out, sizeof *out);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == (ssize_t)sizeof *out;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    if (!getenv("DISPLAY"))
    {
        printf("ArenaFrameBench: no display, skipped (run under tests/support/xvfb-run.sh)\n");
        return 0;
    }
    // The arena from above the hall's middle over the centre platform; the
    // large level from a corner of the start room, across it and its doors.
    const struct { const char* level; float origin[3], angles[3]; } views[] = {
        { "arena_dm", { -300, -300, 220 }, { 25, 45, 0 } },
        { "metro", { 680, 680, 180 }, { 15, 45, 0 } },
    };
    SResult results[2];
    double  d3d8[2] = { 0, 0 };
    for (int i = 0; i < 2; i++)
    {
        const auto& v = views[i];
        if (!InChild([&](SResult* r) { return RunLevel(rounds, v.level, v.origin, v.angles, r); }, &results[i]))
            return 2;
        if (!InChild([&](double* r) { return RunLevelD3D8(rounds, v.level, v.origin, v.angles, r); }, &d3d8[i]))
            return 2;
    }
    bool ok = true;
    printf("\n%-34s %12s %12s\n", "", views[0].level, views[1].level);
    printf("%-34s %12zu %12zu\n", "batches", results[0].batches, results[1].batches);
    printf("%-34s %12zu %12zu\n", "triangles", results[0].triangles, results[1].triangles);
    printf("%-34s %12.3f %12.3f\n", "driver frame, ms", results[0].frame * 1000, results[1].frame * 1000);
    printf("%-34s %12.3f %12.3f\n", "plain draw, ms", results[0].reference * 1000, results[1].reference * 1000);
    double r0 = results[0].frame / results[0].reference, r1 = results[1].frame / results[1].reference;
    printf("%-34s %12.2f %12.2f\n", "ratio (at most 1.6)", r0, r1);
    printf("%-34s %12.3f %12.3f\n", "Direct3D 8 frame, ms", d3d8[0] * 1000, d3d8[1] * 1000);
    printf("%-34s %12.2f %12.2f\n", "Direct3D 8 frame / OpenGL frame", d3d8[0] / results[0].frame,
           d3d8[1] / results[1].frame);
    printf("%-34s %11.1f%% %11.1f%%\n", "screen covered by the plain draw", results[0].coverage * 100,
           results[1].coverage * 100);
    ok = r0 <= 1.6 && r1 <= 1.6;
    return ok ? 0 : 1;
}
