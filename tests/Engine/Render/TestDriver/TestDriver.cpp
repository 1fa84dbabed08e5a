// A render driver for the binding tests. Its behaviour comes from the engine's
// argument vector: an argument "<library>=<mode>" for the library this copy
// was loaded as sets the mode: "null" (the constructor fails), "failopen"
// (mfOpen fails) or "quiet" (nothing is written back).
#include "TestDriver.h"
#include "RenderDll/Common/DriverServices.h"
#include "Shared/Export.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <new>

static CModel*    gModels[2];
static CModel**   gpModels = gModels;
static int        gnNumModels = 2;
static CModel*    gpCurModel;
static SEffector** gpEffectors;
static int        gnNumEffectors;

static int ModelIndexForName(const char* name)
{
    return name && !strcmp(name, "box") ? 1 : 0;
}

// The mode for this library from the arguments, "" when none is given.
static const char* DriverMode(int argc, char** argv, const char* device)
{
    const char* dot = strchr(device, '.');
    size_t n = dot ? (size_t)(dot - device) : strlen(device);
    for (int i = 1; i < argc; i++)
        if (argv[i] && !strncmp(argv[i], device, n) && argv[i][n] == '=')
            return argv[i] + n + 1;
    return "";
}

NORVA_EXPORT CRender3D* PackageRenderConstructor(int argc, char** argv, SEngineServices* services)
{
    DriverBindServices(services);
    const char* device = services->szRenderDevice ? services->szRenderDevice : "";
    const char* mode = DriverMode(argc, argv, device);
    gpSystem->mfPrintf(4, "TestDriver: constructing '%s'\n", device);
    if (!strcmp(mode, "null"))
        return nullptr;

    CRender3DTest* render = new CRender3DTest;
    render->mSeen = *services;
    snprintf(render->mszSeenDevice, sizeof render->mszSeenDevice, "%s", device);
    render->mbFailOpen = !strcmp(mode, "failopen");
    if (strcmp(mode, "quiet"))
    {
        services->fnModelIndexForName = ModelIndexForName;
        services->pppModels = &gpModels;
        services->pNumModels = &gnNumModels;
        services->ppCurModel = &gpCurModel;
        services->pppEffectors = &gpEffectors;
        services->pNumEffectors = &gnNumEffectors;
    }
    return render;
}

CRender3DTest::CRender3DTest()
{
    mnDriverType = DRIVER_OPENGL;
    mszTitle[0] = 0;
    mpZeroBlock = ::operator new(0);
}

CRender3DTest::~CRender3DTest()
{
    ::operator delete(mpZeroBlock);
}

int CRender3DTest::mfOpen(const char* title)
{
    snprintf(mszTitle, sizeof mszTitle, "%s", title ? title : "");
    if (mbFailOpen)
        return 0;
    *gServices.pWnd = TD_WINDOW;
    mnWidth = 640;
    mnHeight = 480;
    mnColorBits = 32;
    mnStencilBits = 2;
    mbOpen = 1;
    return 1;
}

void CRender3DTest::mfClose(int)
{
    mnCloseCalls++;
    mbOpen = 0;
}

const char* CRender3DTest::mfGetDeviceName()
{
    const char* dot = strchr(mszSeenDevice, '.');
    return dot ? dot + 1 : "";
}

int      CRender3DTest::mfActivate(int) { return 1; }
int      CRender3DTest::mfLock(int, float, float, float) { return 1; }
void     CRender3DTest::mfUnLock() {}
int      CRender3DTest::mfSetFogMode(const SFogMode*) { return 0; }
void     CRender3DTest::mfRB_Alloc() {}
void     CRender3DTest::mfRenderFrame(SFrameDef*) {}
int      CRender3DTest::mfClear(float, float, float, float, int) { return 1; }
void     CRender3DTest::mfDrawPoints(const float*, int, const SRGBA*, int) {}
void     CRender3DTest::mfDrawLineStrip(const float*, int, const SRGBA*, int) {}
STexPic* CRender3DTest::mfDrawPicForName(const char*, int, int, int, int, int) { return nullptr; }
int      CRender3DTest::mfDrawPicForNum(int, int, int, int, int, int) { return 0; }
int      CRender3DTest::mfDrawPicForTex(STexPic*, int, int, int, int, int) { return 0; }
int      CRender3DTest::mfDrawPic(int, int, int, int, int) { return 1; }
int      CRender3DTest::mfDrawPartialPicForTex(STexPic*, SScreenRect*, SScreenRect*, const SRGBA*, int) { return 0; }
int      CRender3DTest::mfDrawPartialPicForNum(int, SScreenRect*, SScreenRect*, const SRGBA*, int) { return 0; }
void     CRender3DTest::mfRB_End() {}
int      CRender3DTest::mfLoadPic(const char*, int) { return 0; }
int      CRender3DTest::mfGetPicForNum(int, unsigned char**, int*, int*, int*) { return 0; }
int      CRender3DTest::mfReadPixels(unsigned char*) { return 0; }
STexPic* CRender3DTest::mfLoadTexture(const char*, int, int, int) { return nullptr; }
int      CRender3DTest::mfCreateTextureLike(int, int, int, STexPic*, unsigned char*, int) { return 0; }
STexPic* CRender3DTest::mfLoadTextureEx(const char*, int, int, int, int) { return nullptr; }
void     CRender3DTest::mfUploadTexture(int, unsigned char*, int, int, int, int) {}
int      CRender3DTest::mfUpdateTexture(STexPic*, unsigned char*, int, int, int, int, int) { return 0; }
int      CRender3DTest::mfSetTexture(int, int) { return 0; }
STexPic* CRender3DTest::mfCreateTexture(const char*, int, int, int, unsigned char*, int) { return nullptr; }
int      CRender3DTest::mfCreateVideoSurface(int, int, int, int*, int*) { return 0; }
void     CRender3DTest::mfFreeVideoSurface(int) {}
void     CRender3DTest::mfUpdateVideoSurface(int, int, unsigned char*) {}
unsigned char* CRender3DTest::mfGetGammaTable() { return nullptr; }
unsigned char* CRender3DTest::mfGetIntensityTable() { return nullptr; }
int      CRender3DTest::mfPrecacheTextures() { return 0; }
DrawRoutineFunc CRender3DTest::mfGetDrawRoutine(int) { return nullptr; }
void     CRender3DTest::mfBuildDefault() {}
void     CRender3DTest::mfFreeResources(int) {}
int      CRender3DTest::mfSetDeviceName(const char* name) { return (int)strlen(name) + 1; }
int      CRender3DTest::mfSetDepthRange(int) { return 1; }
int      CRender3DTest::mfRenderWarpZone(SPortalGroup*, SViewDef*) { return 0; }
int      CRender3DTest::mfDrawParticles(SParticleEmitter*, int) { return 0; }
int      CRender3DTest::mfApplyLightMaterial(SLightMaterial*, int) { return 0; }
void     CRender3DTest::mfSetupHWLights(int) {}
int      CRender3DTest::mfPrintTextureStats() { return 0; }
