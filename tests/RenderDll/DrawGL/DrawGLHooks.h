#pragma once
// What the driver's test build exports beside PackageRenderConstructor: the
// entry-point table, the caches and the driver operations the tests drive
// one at a time.
#define NORVA_GL_NO_CALLS 1
#include "RenderDll/DrawGL_dll/GLRender.h"

struct SRenderBuf;

struct SDrawGLHooks
{
    CRender3DOpenGL* (*Renderer)();
    void**              mpSlots;            // the 500 entries
    const SGLEntryInfo* mpEntries;
    unsigned char*      mpGroups;
    const char* const*  mpGroupNames;
    CVariable* const*   mpGLVariables;      // the driver's 49
    CVariable* const*   mpRenderVariables;  // the common ones
    int                 mnRenderVariables;
    int*                mpRenderVariablesRegistered;
    int*                mpCullMode;
    int*                mpTexUploadFormat;
    int*                mpVARChunks;
    int*                mpMaxTextureSize;
    int*                mpFrameCount;
    int*                mpDesktopRestored;
    uint32_t*           mpFastSqrt;
    float*              mpSpecPow;
    float*              mpClearColor;
    uint32_t*           mpStencilTest;
    int*                mpStencilTestFrames;
    float*              mpStencilTestStart;
    int*                mpViewFlags;        // the current view's flags

    void (*State)(uint32_t state);
    void (*SetCullMode)(int mode);
    void (*SetDefaultState)();
    void (*SetOrtho2D)(int width, int height);
    void (*BindGLTexture)(int name);
    int  (*CheckExtensions)();
    void (*FindProcs)(int pass);
    int  (*FreeLibrary)();
    void (*CheckSavedRamp)();
    void (*BuildGammaTables)();
    void (*ChangeVariables)();
    void (*MakeNormalizeCubeMap)(int n);
    void (*SetTexEnv)(unsigned char mode, int unit);
    void (*SetTextureFilter)(const char* name);
    // What a fatal report left behind: the window, its class, the library.
    void (*DropWindowAndLibrary)();
};

typedef const SDrawGLHooks* (*DrawGLTestHooksFunc)();
