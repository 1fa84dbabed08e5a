// Render driver binding and the engine's side of the services record.
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Material.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Screen.h"
#include "Engine/World/World.h"
#include "Engine/Sound/Sound.h"
#include "Platform/Win32/Library.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/ByteOrder.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/CpuDetect.h"
#include "System/Win32/Event.h"
#include "System/Win32/SystemDriver.h"
#include "System/Win32/Win32SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

int        (*gfnModelIndexForName)(const char* name) = nullptr;
CModel***    gpppModels = nullptr;
int*         gpNumModels = nullptr;
void*        gppCurModel = nullptr;
SEffector*** gpppEffectors = nullptr;
int*         gpNumEffectors = nullptr;
void*        gpHitSurface = nullptr;

char gszRenderDeviceName[MAX_RENDERDEVICE];

// The one render library held here, null when none. It is set as soon as LoadLibraryA succeeds, so
// a later failure can release it through CloseRenderLibrary.
static HMODULE   ghRenderLibrary = nullptr;
// Filled on the first FillEngineServices call. Drivers get its address, not its value, so it has
// to outlive the record.
static HINSTANCE ghEngineInstance = nullptr;

// ---------------------------------------------------------------- engine callbacks

static int  SoundIndex(const char* name, int music) { return gSound.mfSoundIndex(name, music); }

// A driver's variables take their values from the settings file like the engine's own.
static void RenderRegisterVar(CVariable* var) { var->mfRegister(); }
static void RenderUnRegisterVar(CVariable* var) { var->mfUnregister(); }

// Without a client game the object trace is not answered: the result stays as given.
static STrace* RenderTraceWorld(STrace* result, const float* start, const float* end, const float* mins,
                                const float* maxs, int headnode, int mask)
{
    *result = gWorld.mfBoxTrace(start, end, mins, maxs, headnode, mask);
    return result;
}
static int RenderBoxHeadnode(const float* mins, const float* maxs) { return gWorld.mfBoxHeadnode(mins, maxs); }

// ---------------------------------------------------------------- binding

void FillEngineServices(SEngineServices* s)
{
    memset(s, 0, sizeof *s);
    s->pMalloc           = gpMalloc;
    s->pHostState        = &gHostState.mflCurTime;
    s->pSystem           = gpSystem;
    s->pApp              = gpApp ? gpApp : gpSystem;
    s->szModelsPath      = gszModelsPath;
    s->szTexturesPath    = gszTexturesPath;
    s->szSystemPath      = gszSystemPath;
    s->szMapsPath        = gszMapsPath;
    s->szEffectorsPath   = gszEffectorsPath;
    s->szHWEffectorsPath = gszHWEffectorsPath;
    s->szTerrainsPath    = gszTerrainsPath;
    s->szRenderDevice    = gszRenderDeviceName;
    s->fnLittleShort     = LittleShort;
    s->fnBigLong         = BigLong;
    s->fnLittleLong      = LittleLong;
    s->fnBigFloat        = BigFloat;
    s->fnLittleFloat     = LittleFloat;
    // An address lets the driver see later changes of the engine's value. dSecondsPerTick and
    // bDedicated below are plain copies, fixed at the moment the record is filled.
    s->pTextX            = &gnTextX;
    s->pTextY            = &gnTextY;
    s->ppHitSurface      = &gpHitSurface;
    s->dSecondsPerTick   = gdSecondsPerTick;
    s->bDedicated        = gnDedicated ? 1 : 0;
    s->pMaterials        = &gMaterials.mpData;
    s->pNumMaterials     = &gMaterials.mnUse;
    s->fnMaterialForName = CMaterial::mfForName;
    s->fnSetLightStyle   = EngineSetLightStyle;
    s->fnCopyLightStyle  = EngineCopyLightStyle;
    s->fnSoundIndex      = SoundIndex;
    s->fnRegisterVar     = RenderRegisterVar;
    s->fnUnRegisterVar   = RenderUnRegisterVar;
    s->fnFindVar         = FindVariable;
    s->fnSetVar          = SetVariable;
    s->fnTrace           = ClientServicesTrace;
    s->fnTraceWorld      = RenderTraceWorld;
    s->fnBoxHeadnode     = RenderBoxHeadnode;
    s->pLastKey          = &gnLastKey;
    s->pWnd              = &ghWnd;
    // Looking the module up by an address inside it finds the binary that holds this code, be it
    // the program or a DLL. With these flags the call also adds a reference to that module, so the
    // cached handle keeps it to one.
    if (!ghEngineInstance)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void*)&FillEngineServices,
                           &ghEngineInstance);
    s->pInstance         = &ghEngineInstance;
    s->pWndProc          = (void*)&gpfnMainWndProc;
    s->bAllImages        = 0;
    s->pCpuInfo          = &gCpuInfo;
}

// A driver that is gone leaves no table behind, and the next one starts
// from null write-backs.
static void ForgetDriverTables(SEngineServices* s)
{
    // CloseRenderLibrary passes null because it has no record at hand; then only the engine's own
    // copies are cleared.
    if (s)
    {
        s->fnModelIndexForName = nullptr;
        s->pppModels = nullptr;
        s->pNumModels = nullptr;
        s->ppCurModel = nullptr;
        s->pppEffectors = nullptr;
        s->pNumEffectors = nullptr;
    }
    gfnModelIndexForName = nullptr;
    gpppModels = nullptr;
    gpNumModels = nullptr;
    gppCurModel = nullptr;
    gpppEffectors = nullptr;
    gpNumEffectors = nullptr;
}

void CloseRenderLibrary()
{
    if (!ghRenderLibrary)
        return;
    FreeLibrary(ghRenderLibrary);
    ghRenderLibrary = nullptr;
    // Tables written by the driver may point into the library just unloaded, so copies kept here
    // could dangle.
    ForgetDriverTables(nullptr);
}

// Goes through name, library, entry point, constructor, callback and mfOpen in that order. A
// failure after the load undoes what was done so far and returns null; setting gpRender is left to
// OpenRenderDriver.
CRender3D* LoadRenderLibrary(int argc, char** argv, const char* name, SEngineServices* s,
                             const char* title, void (*callback)())
{
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "%s", name);
    s->szRenderDevice = gszRenderDeviceName;
    gpSystem->mfPrintf(4, "\n  ==== Try to open render library '%s' ====\n", gszRenderDeviceName);

    // Only the part before the first dot names the file: "DrawGL.auto" has its dot at index 6,
    // which gives "DrawGL.dll". The whole name stays in gszRenderDeviceName for the driver.
    const char* dot = strchr(gszRenderDeviceName, '.');
    if (!dot)
    {
        gpSystem->mfPrintf(4, "Can't open renderdevice '%s'\n", gszRenderDeviceName);
        return nullptr;
    }
    char file[MAX_RENDERDEVICE + 8];
    snprintf(file, sizeof file, "%.*s.dll", (int)(dot - gszRenderDeviceName), gszRenderDeviceName);

    // OpenRenderDriver hands the same record to both "Auto" attempts. Clearing it here keeps
    // pointers written by a failed first driver from reaching the second one or the engine.
    ForgetDriverTables(s);
    HMODULE lib = LoadLibraryA(file);
    if (!lib)
    {
        gpSystem->mfPrintf(4, "Couldn't load library <%s>\n", file);
        return nullptr;
    }
    ghRenderLibrary = lib;

    PackageRenderConstructorFunc construct =
        reinterpret_cast<PackageRenderConstructorFunc>((void*)GetProcAddress(lib, "PackageRenderConstructor"));
    if (!construct)
    {
        gpSystem->mfPrintf(4, "Library '%s' isn't Norva render library\n", file);
        CloseRenderLibrary();
        return nullptr;
    }

    CRender3D* render = construct(argc, argv, s);
    if (!render)
    {
        gpSystem->mfPrintf(4, "Couldn't construct render driver '%s'\n", file);
        CloseRenderLibrary();
        return nullptr;
    }
    // This comes before the tables are copied to the globals and before mfOpen, so gpppModels and
    // the others are still null while the callback runs.
    if (callback)
        callback();

    gfnModelIndexForName = s->fnModelIndexForName;
    gpppModels           = s->pppModels;
    gpNumModels          = s->pNumModels;
    gppCurModel          = s->ppCurModel;
    gpppEffectors        = s->pppEffectors;
    gpNumEffectors       = s->pNumEffectors;

    if (render->mfOpen(title))
        return render;
    // The object was made by the library, so it must be destroyed while that is still loaded.
    delete render;
    CloseRenderLibrary();
    return nullptr;
}

CRender3D* OpenRenderDriver(const char* device, int argc, char** argv, const char* title,
                            void (*callback)())
{
    SEngineServices services;
    FillEngineServices(&services);
    if (!device)
        device = "";

    CRender3D* render;
    // Only the first four characters are compared, so a longer word such as "Automatic" also takes
    // this path.
    if (!strncasecmp(device, "Auto", 4))
    {
        render = LoadRenderLibrary(argc, argv, "DrawD3D8.auto", &services, title, callback);
        if (!render)
            render = LoadRenderLibrary(argc, argv, "DrawGL.auto", &services, title, callback);
    }
    else
    {
        // A separate copy, because device may be gszRenderDeviceName itself, and the snprintf in
        // LoadRenderLibrary must not read and write the same buffer.
        char name[MAX_RENDERDEVICE];
        snprintf(name, sizeof name, "%s", device);
        render = LoadRenderLibrary(argc, argv, name, &services, title, callback);
    }
    gpRender = render;
    return render;
}
