// TextureLoadBench: the sample texture set loaded through GL_LoadTexture,
// against decoding the same files and one glTexImage2D each, in one run.
// Run by hand under a display from the build's tests folder:
//   tests/support/xvfb-run.sh build/tests/bench/TextureLoadBench [rounds]
// It prints both times and their ratio and exits with 1 when loading costs
// more than twice the reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "tests/bench/DriverBenchKit.h"
#include "tests/RenderDll/DrawGL/DrawGLHooks.h"

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    SDriverRun run("TextureLoadBench");
    std::vector<SBenchTexture> set = ReadTextureSet(run.mBuild, [](const SBenchTexture&) { return true; });
    if (set.empty())
    {
        fprintf(stderr, "TextureLoadBench: no texture set under %s\n", run.mBuild.c_str());
        return 2;
    }
    if (!run.Open("DrawGLTest.so", "DrawGL.auto"))
        return 2;
    auto       hooks = run.Entry<DrawGLTestHooksFunc>("DrawGLTestHooks")();
    std::string textures = run.mTextures;
    SPlainGL   gl;
    gl.Load();
    unsigned format = (unsigned)*hooks->mpTexUploadFormat;
    typedef std::chrono::steady_clock Clock;

    // Loading: every texture of the set by name, the table emptied between rounds.
    double load = 1e30;
    for (int r = 0; r < rounds; r++)
    {
        hooks->FreeTextures();
        CResFile::mfCloseAll();
        gl.Finish();
        auto t0 = Clock::now();
        for (const SBenchTexture& t : set)
            hooks->LoadTexture(t.name.c_str(), 0, 0, 0, -1, 0);
        gl.Finish();
        load = std::min(load, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    // The reference: the same files read and decoded, one upload each.
    double ref = 1e30;
    for (int r = 0; r < rounds; r++)
    {
        CResFile::mfCloseAll();
        std::vector<GLuint> names(set.size());
        gl.GenTextures((GLsizei)names.size(), names.data());
        gl.Finish();
        auto t0 = Clock::now();
        for (size_t i = 0; i < set.size(); i++)
        {
            const SBenchTexture& t = set[i];
            std::vector<unsigned char> rgba;
            int w = 0, h = 0;
            if (!DecodeBenchTexture(textures, t, run.mServices.pMalloc, rgba, w, h))
                continue;
            gl.BindTexture(GL_TEXTURE_2D, names[i]);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, format, GL_UNSIGNED_BYTE, rgba.data());
        }
        gl.Finish();
        ref = std::min(ref, std::chrono::duration<double>(Clock::now() - t0).count());
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.DeleteTextures((GLsizei)names.size(), names.data());
    }
    hooks->BindGLTexture(0);

    double ratio = load / ref;
    printf("textures: %zu, best of %d rounds\nGL_LoadTexture: %.3f ms\nreference:      %.3f ms\nratio: %.2f (at most 2)\n",
           set.size(), rounds, load * 1000, ref * 1000, ratio);
    return ratio <= 2.0 ? 0 : 1;
}
