#pragma once
// What the render-driver benchmarks share: the build folder, the launcher's
// exports, a driver's test build opened on a 640 x 480 window with the
// build's data, the sample texture set, and the GL entry points of the plain
// draws they time the driver against. Each benchmark program includes it
// from its one source (the exports are defined here).
#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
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
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

NORVA_EXPORT char* EXEget_lpCmdLine() { static char line[1] = ""; return line; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

// The build tree: NORVA_BUILD, or two folders above the program.
inline std::string BenchBuildFolder()
{
    return getenv("NORVA_BUILD") ? getenv("NORVA_BUILD") : ProgramFolder() + "/../..";
}

// One driver's test build opened with the engine's services on the build's
// data; closed and its variables dropped at the end. Failures are printed
// with the benchmark's name.
struct SDriverRun
{
    const char*     mpName;
    std::string     mBuild = BenchBuildFolder();
    CCaptureSystem  mSystem;
    SEngineServices mServices;
    // Of the engine's path size: the terrain switches the textures folder to
    // its own in place while it loads.
    char            mTextures[MAX_SYSPATH], mTerrains[MAX_SYSPATH], mEffectors[MAX_SYSPATH], mMaps[MAX_SYSPATH];
    void*           mpModule = nullptr;
    CRender3D*      mpRender = nullptr;

    static CVariable* Video()
    {
        static CVariable video[] = {
            { "vid_FullScreen", "0", 0 }, { "vid_Width", "640", 0 }, { "vid_Height", "480", 0 },
            { "vid_ColorDepth", "16", 0 }, { "vid_ZDepth", "16", 0 }, { "vid_AlphaDepth", "8", 0 },
            { "vid_StencilDepth", "4", 0 }, { "vid_XPos", "0", 0 }, { "vid_YPos", "0", 0 }, { "vid_Gamma", "1.2", 0 },
            { nullptr, nullptr, 0 },
        };
        return video;
    }

    // colorDepth: the window's vid_ColorDepth.
    explicit SDriverRun(const char* name, const char* colorDepth = "16") : mpName(name)
    {
        for (CVariable* v = Video(); v->mpName; v++)
            v->mfRegister();
        SetVariable("vid_ColorDepth", colorDepth);
        snprintf(mTextures, sizeof mTextures, "%s/Data/Textures/", mBuild.c_str());
        snprintf(mTerrains, sizeof mTerrains, "%s/Data/Terrains/", mBuild.c_str());
        snprintf(mEffectors, sizeof mEffectors, "%s/Data/Effectors/", mBuild.c_str());
        snprintf(mMaps, sizeof mMaps, "%s/tests/Data/Maps/", mBuild.c_str());
    }
    ~SDriverRun()
    {
        if (mpRender)
        {
            mpRender->mfClose(0);
            delete mpRender;
        }
        for (CVariable* v = Video(); v->mpName; v++)
            v->mfUnregister();
    }

    // The module's entry point of that name, null without one.
    template <class F>
    F Entry(const char* name) const
    {
        return mpModule ? reinterpret_cast<F>(dlsym(mpModule, name)) : nullptr;
    }

    // Opens the driver of the module (in the build's tests folder) on the
    // device; false (and what is missing on stderr) when it does not come up.
    bool Open(const char* module, const char* device)
    {
        mpModule = dlopen((mBuild + "/tests/" + module).c_str(), RTLD_NOW | RTLD_LOCAL);
        auto construct = Entry<PackageRenderConstructorFunc>("PackageRenderConstructor");
        if (!construct)
        {
            fprintf(stderr, "%s: %s\n", mpName, mpModule ? "the module lacks its constructor" : dlerror());
            return false;
        }
        FillEngineServices(&mServices);
        mServices.szTexturesPath = mTextures;
        mServices.szTerrainsPath = mTerrains;
        mServices.szEffectorsPath = mEffectors;
        mServices.szMapsPath = mMaps;
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "%s", device);
        static char  arg0[] = "Norva";
        static char* args[] = { arg0, nullptr };
        mpRender = construct(1, args, &mServices);
        if (!mpRender || !mpRender->mfOpen(mpName))
        {
            fprintf(stderr, "%s: %s does not open\n%s", mpName, device, mSystem.mText.c_str());
            return false;
        }
        return true;
    }

    // Loads the level (its name without ".nlv") with the flat sky; false
    // (and why on stderr) when it does not load.
    bool LoadLevel(const char* level)
    {
        SetVariable("r_SkyFlat", "1");
        if (!mpRender->mfLoadModel((std::string(level) + ".nlv").c_str(), 0))
        {
            fprintf(stderr, "%s: %s.nlv does not load\n%s", mpName, level, mSystem.mText.c_str());
            return false;
        }
        return true;
    }

    // A 90-degree view of the window from origin at angles, at time 1.5.
    SFrameDef View(const float* origin, const float* angles) const
    {
        SFrameDef f{};
        f.mnWidth = mpRender->mnWidth;
        f.mnHeight = mpRender->mnHeight;
        f.mFovX = 90;
        f.mFovY = 73.74f;
        for (int k = 0; k < 3; k++)
        {
            f.mOrigin[k] = origin[k];
            f.mAngles[k] = angles[k];
        }
        f.mTime = 1.5f;
        return f;
    }
};

// One texture of the sample set: its name and stored form.
struct SBenchTexture
{
    std::string name, form;
};

// The sample texture set of the build (tools/TextureSet.txt) but its
// compressed ("_tc") textures, those keep accepts.
template <class Keep>
std::vector<SBenchTexture> ReadTextureSet(const std::string& build, Keep keep)
{
    std::vector<SBenchTexture> set;
    std::ifstream in(build + "/tools/TextureSet.txt");
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        SBenchTexture t;
        f >> t.name >> t.form;
        if (t.name.find("_tc") == std::string::npos && keep(t))
            set.push_back(t);
    }
    return set;
}

// The reference decode of a texture of the set below the textures folder:
// a TGA or PNG file through the image reader, else the entry of its .ntx
// pack, as 32-bit pixels in the image reader's byte order. False when the
// file or the entry cannot be read.
inline bool DecodeBenchTexture(const std::string& textures, const SBenchTexture& t, CMallocWindows* malloc,
                               std::vector<unsigned char>& pixels, int& w, int& h)
{
    if (t.form == "tga" || t.form == "png")
    {
        SImageFile* img = LoadImageFile((textures + t.name + "." + t.form).c_str());
        if (!img)
            return false;
        w = img->mnWidth;
        h = img->mnHeight;
        pixels.assign(img->mpPixels, img->mpPixels + (size_t)w * h * 4);
        delete img;
        return true;
    }
    size_t   slash = t.name.find('/');
    CResFile pack((textures + t.name.substr(0, slash) + ".ntx").c_str());
    if (!pack.Open(RESMODE_READ))
        return false;
    std::string    entry = t.name.substr(slash + 1);
    int            len = pack.mfFileLength(entry.c_str());
    unsigned char* data = static_cast<unsigned char*>(pack.mfFileRead2(entry.c_str(), len));
    if (!data)
        return false;
    SNtxEntry e;
    if (!GL_ParseNtxHeader(data, len, &e, nullptr))
    {
        malloc->Free(data);
        return false;
    }
    w = e.mnWidth;
    h = e.mnHeight;
    size_t n = (size_t)w * h;
    pixels.resize(n * 4);
    const unsigned char* px = data + e.mnOffset;
    unsigned char        palette[1024];
    if (e.mnFormat == 0)
        pack.mfFileReadInto("Palette", palette);
    for (size_t k = 0; k < n; k++)
    {
        const unsigned char* s = e.mnFormat == 0 ? palette + px[k] * 4 : px + k * (e.mnFormat == 2 ? 3 : 4);
        pixels[k * 4 + 0] = s[2];
        pixels[k * 4 + 1] = s[1];
        pixels[k * 4 + 2] = s[0];
        pixels[k * 4 + 3] = e.mnFormat == 2 ? 255 : s[3];
    }
    malloc->Free(data);
    return true;
}

// The GL entry points of the plain draws, from the driver's context.
struct SPlainGL
{
    void (APIENTRY* Finish)();
    void (APIENTRY* Enable)(GLenum);
    void (APIENTRY* Disable)(GLenum);
    void (APIENTRY* EnableClientState)(GLenum);
    void (APIENTRY* DisableClientState)(GLenum);
    void (APIENTRY* VertexPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void (APIENTRY* TexCoordPointer)(GLint, GLenum, GLsizei, const GLvoid*);
    void (APIENTRY* DrawElements)(GLenum, GLsizei, GLenum, const GLvoid*);
    void (APIENTRY* GenTextures)(GLsizei, GLuint*);
    void (APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
    void (APIENTRY* BindTexture)(GLenum, GLuint);
    void (APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*);
    void (APIENTRY* MatrixMode)(GLenum);
    void (APIENTRY* LoadMatrixf)(const GLfloat*);
    void (APIENTRY* DepthFunc)(GLenum);
    void (APIENTRY* DepthMask)(GLboolean);
    void (APIENTRY* Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (APIENTRY* TexEnvi)(GLenum, GLenum, GLint);
    void (APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (APIENTRY* Clear)(GLbitfield);
    void (APIENTRY* ActiveTextureARB)(GLenum);
    void (APIENTRY* ClientActiveTextureARB)(GLenum);
    GLuint (APIENTRY* GenLists)(GLsizei);
    void (APIENTRY* NewList)(GLuint, GLenum);
    void (APIENTRY* EndList)();
    void (APIENTRY* CallList)(GLuint);
    void (APIENTRY* Begin)(GLenum);
    void (APIENTRY* End)();
    void (APIENTRY* Vertex3f)(GLfloat, GLfloat, GLfloat);
    void (APIENTRY* TexCoord2f)(GLfloat, GLfloat);

    // False when the context lacks one of them (the two multitexture
    // entries may be missing).
    bool Load()
    {
        auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
#define GL_ENTRY(field, name) field = reinterpret_cast<decltype(field)>(get(name))
        GL_ENTRY(Finish, "glFinish");
        GL_ENTRY(Enable, "glEnable");
        GL_ENTRY(Disable, "glDisable");
        GL_ENTRY(EnableClientState, "glEnableClientState");
        GL_ENTRY(DisableClientState, "glDisableClientState");
        GL_ENTRY(VertexPointer, "glVertexPointer");
        GL_ENTRY(TexCoordPointer, "glTexCoordPointer");
        GL_ENTRY(DrawElements, "glDrawElements");
        GL_ENTRY(GenTextures, "glGenTextures");
        GL_ENTRY(DeleteTextures, "glDeleteTextures");
        GL_ENTRY(BindTexture, "glBindTexture");
        GL_ENTRY(TexImage2D, "glTexImage2D");
        GL_ENTRY(MatrixMode, "glMatrixMode");
        GL_ENTRY(LoadMatrixf, "glLoadMatrixf");
        GL_ENTRY(DepthFunc, "glDepthFunc");
        GL_ENTRY(DepthMask, "glDepthMask");
        GL_ENTRY(Color4f, "glColor4f");
        GL_ENTRY(TexEnvi, "glTexEnvi");
        GL_ENTRY(Viewport, "glViewport");
        GL_ENTRY(ClearColor, "glClearColor");
        GL_ENTRY(Clear, "glClear");
        GL_ENTRY(ActiveTextureARB, "glActiveTextureARB");
        GL_ENTRY(ClientActiveTextureARB, "glClientActiveTextureARB");
        GL_ENTRY(GenLists, "glGenLists");
        GL_ENTRY(NewList, "glNewList");
        GL_ENTRY(EndList, "glEndList");
        GL_ENTRY(CallList, "glCallList");
        GL_ENTRY(Begin, "glBegin");
        GL_ENTRY(End, "glEnd");
        GL_ENTRY(Vertex3f, "glVertex3f");
        GL_ENTRY(TexCoord2f, "glTexCoord2f");
#undef GL_ENTRY
        return Finish && Enable && Disable && EnableClientState && DisableClientState && VertexPointer &&
               TexCoordPointer && DrawElements && GenTextures && DeleteTextures && BindTexture && TexImage2D &&
               MatrixMode && LoadMatrixf && DepthFunc && DepthMask && Color4f && TexEnvi && Viewport &&
               ClearColor && Clear && GenLists && NewList && EndList && CallList && Begin && End && Vertex3f &&
               TexCoord2f;
    }
};
