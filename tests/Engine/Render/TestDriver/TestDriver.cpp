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

int CRender3DTest::mfSetDeviceName(const char* name) { return (int)strlen(name) + 1; }
int CRender3DTest::mfSetDepthRange(int) { return 1; }
