// TextureLoadBench: the sample texture set loaded through GL_LoadTexture,
// against decoding the same files and one glTexImage2D each, in one run.
// Run by hand under a display from the build's tests folder:
//   tests/support/xvfb-run.sh build/tests/bench/TextureLoadBench [rounds]
// It prints both times and their ratio and exits with 1 when loading costs
// more than twice the reference.
#include <SDL.h>
#include <dlfcn.h>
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
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"
#include "tests/RenderDll/DrawGL/DrawGLHooks.h"

typedef void (APIENTRY* TexImage2DFunc)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                        const GLvoid*);
typedef void (APIENTRY* GenTexturesFunc)(GLsizei, GLuint*);
typedef void (APIENTRY* DeleteTexturesFunc)(GLsizei, const GLuint*);
typedef void (APIENTRY* BindTextureFunc)(GLenum, GLuint);
typedef void (APIENTRY* FinishFunc)();

static CVariable gVideo[] =
{
    { "vid_FullScreen", "0", 0 }, { "vid_Width", "640", 0 }, { "vid_Height", "480", 0 },
    { "vid_ColorDepth", "16", 0 }, { "vid_ZDepth", "16", 0 }, { "vid_AlphaDepth", "8", 0 },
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
            if (t.name.find("_tc") == std::string::npos)
                set.push_back(t);
        }
    }
    if (set.empty())
    {
        fprintf(stderr, "TextureLoadBench: no texture set under %s\n", build.c_str());
        return 2;
    }
    CCaptureSystem system;
    for (CVariable& v : gVideo)
        v.mfRegister();
    void* so = dlopen((build + "/tests/DrawGLTest.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so)
    {
        fprintf(stderr, "TextureLoadBench: %s\n", dlerror());
        return 2;
    }
    auto construct = reinterpret_cast<PackageRenderConstructorFunc>(dlsym(so, "PackageRenderConstructor"));
    auto hooks = reinterpret_cast<DrawGLTestHooksFunc>(dlsym(so, "DrawGLTestHooks"))();
    SEngineServices services;
    FillEngineServices(&services);
    std::string textures = build + "/Data/Textures/";
    services.szTexturesPath = const_cast<char*>(textures.c_str());
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
    char arg0[] = "Norva";
    char* args[] = { arg0, nullptr };
    CRender3D* render = construct(1, args, &services);
    if (!render || !render->mfOpen("TextureLoadBench"))
    {
        fprintf(stderr, "TextureLoadBench: the driver does not open\n%s", system.mText.c_str());
        return 2;
    }
    auto texImage = reinterpret_cast<TexImage2DFunc>(SDL_GL_GetProcAddress("glTexImage2D"));
    auto gen = reinterpret_cast<GenTexturesFunc>(SDL_GL_GetProcAddress("glGenTextures"));
    auto del = reinterpret_cast<DeleteTexturesFunc>(SDL_GL_GetProcAddress("glDeleteTextures"));
    auto bind = reinterpret_cast<BindTextureFunc>(SDL_GL_GetProcAddress("glBindTexture"));
    auto finish = reinterpret_cast<FinishFunc>(SDL_GL_GetProcAddress("glFinish"));
    unsigned format = (unsigned)*hooks->mpTexUploadFormat;
    typedef std::chrono::steady_clock Clock;

    // Loading: every texture of the set by name, the table emptied between rounds.
    double load = 1e30;
    for (int r = 0; r < rounds; r++)
    {
        hooks->FreeTextures();
        CResFile::mfCloseAll();
        finish();
        auto t0 = Clock::now();
        for (const STex& t : set)
            hooks->LoadTexture(t.name.c_str(), 0, 0, 0, -1, 0);
        finish();
        load = std::min(load, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    // The reference: the same files read and decoded, one upload each.
    double ref = 1e30;
    for (int r = 0; r < rounds; r++)
    {
        CResFile::mfCloseAll();
        std::vector<GLuint> names(set.size());
        gen((GLsizei)names.size(), names.data());
        finish();
        auto t0 = Clock::now();
        for (size_t i = 0; i < set.size(); i++)
        {
            const STex& t = set[i];
            std::vector<unsigned char> rgba;
            int w = 0, h = 0;
            if (t.form == "tga" || t.form == "png")
            {
                SImageFile* img = LoadImageFile((textures + t.name + "." + t.form).c_str());
                if (!img)
                    continue;
                w = img->mnWidth;
                h = img->mnHeight;
                rgba.assign(img->mpPixels, img->mpPixels + (size_t)w * h * 4);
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
                hooks->ParseNtxHeader(data, len, &e, nullptr);
                w = e.mnWidth;
                h = e.mnHeight;
                size_t n = (size_t)w * h;
                rgba.resize(n * 4);
                const unsigned char* px = data + e.mnOffset;
                unsigned char palette[1024];
                if (e.mnFormat == 0)
                    pack.mfFileReadInto("Palette", palette);
                for (size_t k = 0; k < n; k++)
                {
                    const unsigned char* s = e.mnFormat == 0 ? palette + px[k] * 4 : px + k * (e.mnFormat == 2 ? 3 : 4);
                    rgba[k * 4 + 0] = s[2];
                    rgba[k * 4 + 1] = s[1];
                    rgba[k * 4 + 2] = s[0];
                    rgba[k * 4 + 3] = e.mnFormat == 2 ? 255 : s[3];
                }
                services.pMalloc->Free(data);
            }
            bind(GL_TEXTURE_2D, names[i]);
            texImage(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, format, GL_UNSIGNED_BYTE, rgba.data());
        }
        finish();
        ref = std::min(ref, std::chrono::duration<double>(Clock::now() - t0).count());
        bind(GL_TEXTURE_2D, 0);
        del((GLsizei)names.size(), names.data());
    }
    hooks->BindGLTexture(0);

    double ratio = load / ref;
    printf("textures: %zu, best of %d rounds\nGL_LoadTexture: %.3f ms\nreference:      %.3f ms\nratio: %.2f (at most 2)\n",
           set.size(), rounds, load * 1000, ref * 1000, ratio);
    render->mfClose(0);
    delete render;
    for (CVariable& v : gVideo)
        v.mfUnregister();
    return ratio <= 2.0 ? 0 : 1;
}
