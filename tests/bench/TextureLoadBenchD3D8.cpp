// TextureLoadBenchD3D8: the DrawD3D8 row of TextureLoadBench. The sample
// texture set loaded by name through the Direct3D driver (pack or image,
// stored levels, the filler's upload at the first bind), against decoding
// the same files and one device texture filled by a plain copy each, in one
// run on the layer's GL backend. Run by hand under a display:
//   tests/support/xvfb-run.sh build/tests/bench/TextureLoadBenchD3D8 [rounds]
// It prints both times and their ratio and exits with 1 when loading costs
// more than twice the reference.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tests/bench/DriverBenchKit.h"
#include "tests/RenderDll/DrawD3D8/DrawD3D8Hooks.h"

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    SDriverRun run("TextureLoadBenchD3D8", "32");
    std::vector<SBenchTexture> set = ReadTextureSet(run.mBuild, [](const SBenchTexture& t) {
        return t.form == "tga" || t.form == "png" || t.form == "rgb" || t.form == "rgba" || t.form == "indexed";
    });
    if (set.empty())
    {
        fprintf(stderr, "TextureLoadBenchD3D8: no texture set under %s\n", run.mBuild.c_str());
        return 2;
    }
    SetVariable("r_TextureBits", "32");
    if (!run.Open("DrawD3D8Test.so", "DrawD3D8.auto"))
        return 2;
    const SDrawD3D8Hooks* hooks = run.Entry<DrawD3D8TestHooksFunc>("DrawD3D8TestHooks")();
    CRender3D*            render = run.mpRender;
    std::string           textures = run.mTextures;
    IDirect3DDevice8* device = hooks->Renderer()->mDev.mpDevice;
    typedef std::chrono::steady_clock Clock;

    // Loading: every texture of the set by name, the table emptied between
    // rounds; the store binds each, which uploads it.
    double load = 1e30;
    for (int r = 0; r < rounds; r++)
    {
        hooks->FreeTextures();
        CResFile::mfCloseAll();
        auto t0 = Clock::now();
        for (const SBenchTexture& t : set)
            render->mfLoadTexture(t.name.c_str(), 0, 0, 0);
        load = std::min(load, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    // The reference: the same files read and decoded, one texture each
    // filled by a copy of its first level.
    double ref = 1e30;
    for (int r = 0; r < rounds; r++)
    {
        CResFile::mfCloseAll();
        std::vector<IDirect3DTexture8*> made;
        auto t0 = Clock::now();
        for (const SBenchTexture& t : set)
        {
            std::vector<unsigned char> bgra;
            int w = 0, h = 0;
            if (!DecodeBenchTexture(textures, t, run.mServices.pMalloc, bgra, w, h))
                continue;
            IDirect3DTexture8* tex = nullptr;
            if (FAILED(device->CreateTexture((UINT)w, (UINT)h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex)))
                continue;
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(tex->LockRect(0, &locked, nullptr, 0)))
            {
                for (int y = 0; y < h; y++)
                    memcpy(static_cast<unsigned char*>(locked.pBits) + (size_t)y * locked.Pitch,
                           bgra.data() + (size_t)y * w * 4, (size_t)w * 4);
                tex->UnlockRect(0);
            }
            device->SetTexture(0, tex);
            made.push_back(tex);
        }
        ref = std::min(ref, std::chrono::duration<double>(Clock::now() - t0).count());
        device->SetTexture(0, nullptr);
        for (IDirect3DTexture8* tex : made)
            tex->Release();
    }
    hooks->BindTexture(0, 0);

    double ratio = load / ref;
    printf("textures: %zu, best of %d rounds\nD3D_LoadTexture: %.3f ms\nreference:       %.3f ms\nratio: %.2f (at most 2)\n",
           set.size(), rounds, load * 1000, ref * 1000, ratio);
    return ratio <= 2.0 ? 0 : 1;
}
