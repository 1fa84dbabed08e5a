// TextureLoadBenchD3D8: the DrawD3D8 row of TextureLoadBench. The sample
// texture set loaded by name through the Direct3D driver (pack or image,
// stored levels, the filler's upload at the first bind), against decoding
// the same files and one device texture filled by a plain copy each, in one
// run on the layer's GL backend. Run by hand under a display:
//   tests/support/xvfb-run.sh build/tests/bench/TextureLoadBenchD3D8 [rounds]
// It prints both times and their ratio and exits with 1 when loading costs
// more than twice the reference.
#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/ModuleFile.h"
#include "RenderDll/Common/ImageFile.h"
#include "RenderDll/Common/NtxHeader.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"
#include "tests/RenderDll/DrawD3D8/DrawD3D8Hooks.h"

static CVariable gVideo[] =
{
    { "vid_FullScreen", "0", 0 }, { "vid_Width", "640", 0 }, { "vid_Height", "480", 0 },
    { "vid_ColorDepth", "32", 0 }, { "vid_ZDepth", "16", 0 }, { "vid_AlphaDepth", "8", 0 },
    { "vid_StencilDepth", "4", 0 }, { "vid_XPos", "0", 0 }, { "vid_YPos", "0", 0 }, { "vid_Gamma", "1.2", 0 },
};

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

struct STex
{
    std::string name, form;
};

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    std::string build = getenv("NORVA_BUILD") ? getenv("NORVA_BUILD") : ProgramFolder() + "/../..";
    std::vector<STex> set;
    {
        std::ifstream in(build + "/tools/TextureSet.txt");
        for (std::string line; std::getline(in, line);)
        {
            std::istringstream f(line);
            STex t;
            f >> t.name >> t.form;
            if (t.name.find("_tc") == std::string::npos && (t.form == "tga" || t.form == "png" || t.form == "rgb" ||
                                                             t.form == "rgba" || t.form == "indexed"))
                set.push_back(t);
        }
    }
    if (set.empty())
    {
        fprintf(stderr, "TextureLoadBenchD3D8: no texture set under %s\n", build.c_str());
        return 2;
    }
    CCaptureSystem system;
    for (CVariable& v : gVideo)
        v.mfRegister();
    void* so = dlopen((build + "/tests/DrawD3D8Test.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so)
    {
        fprintf(stderr, "TextureLoadBenchD3D8: %s\n", dlerror());
        return 2;
    }
    auto construct = reinterpret_cast<PackageRenderConstructorFunc>(dlsym(so, "PackageRenderConstructor"));
    const SDrawD3D8Hooks* hooks = reinterpret_cast<DrawD3D8TestHooksFunc>(dlsym(so, "DrawD3D8TestHooks"))();
    SEngineServices services;
    FillEngineServices(&services);
    std::string textures = build + "/Data/Textures/";
    services.szTexturesPath = const_cast<char*>(textures.c_str());
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawD3D8.auto");
    SetVariable("r_TextureBits", "32");
    char arg0[] = "Norva";
    char* args[] = { arg0, nullptr };
    CRender3D* render = construct(1, args, &services);
    if (!render || !render->mfOpen("TextureLoadBenchD3D8"))
    {
        fprintf(stderr, "TextureLoadBenchD3D8: the driver does not open\n%s", system.mText.c_str());
        return 2;
    }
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
        for (const STex& t : set)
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
        for (const STex& t : set)
        {
            std::vector<unsigned char> bgra;
            int w = 0, h = 0;
            if (t.form == "tga" || t.form == "png")
            {
                SImageFile* img = LoadImageFile((textures + t.name + "." + t.form).c_str());
                if (!img)
                    continue;
                w = img->mnWidth;
                h = img->mnHeight;
                bgra.assign(img->mpPixels, img->mpPixels + (size_t)w * h * 4);
                delete img;
            }
            else
            {
                size_t slash = t.name.find('/');
                CResFile pack((textures + t.name.substr(0, slash) + ".ntx").c_str());
                if (!pack.Open(RESMODE_READ))
                    continue;
                std::string entry = t.name.substr(slash + 1);
                int len = pack.mfFileLength(entry.c_str());
                unsigned char* data = static_cast<unsigned char*>(pack.mfFileRead2(entry.c_str(), len));
                if (!data)
                    continue;
                SNtxEntry e;
                if (!GL_ParseNtxHeader(data, len, &e, nullptr))
                {
                    services.pMalloc->Free(data);
                    continue;
                }
                w = e.mnWidth;
                h = e.mnHeight;
                size_t n = (size_t)w * h;
                bgra.resize(n * 4);
                const unsigned char* px = data + e.mnOffset;
                unsigned char palette[1024];
                if (e.mnFormat == 0)
                    pack.mfFileReadInto("Palette", palette);
                for (size_t k = 0; k < n; k++)
                {
                    const unsigned char* s = e.mnFormat == 0 ? palette + px[k] * 4 : px + k * (e.mnFormat == 2 ? 3 : 4);
                    bgra[k * 4 + 0] = s[2];
                    bgra[k * 4 + 1] = s[1];
                    bgra[k * 4 + 2] = s[0];
                    bgra[k * 4 + 3] = e.mnFormat == 2 ? 255 : s[3];
                }
                services.pMalloc->Free(data);
            }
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
    render->mfClose(0);
    delete render;
    for (CVariable& v : gVideo)
        v.mfUnregister();
    return ratio <= 2.0 ? 0 : 1;
}
