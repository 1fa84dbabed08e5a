// The Direct3D render object: the export, construction and destruction, its
// console variables and the small slots.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DLight.h"
#include "RenderDll/DrawD3D8_dll/D3DPrograms.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/RendElements/RETree.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Export.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/App/RenderDriver.h"
#include "Platform/Win32/Win32.h"
#include <cstring>
#include <new>

// Builds the Direct3D render object and ties it to the engine. The exported constructor binds the
// services, prepares the tables and the file system, places the object in zeroed memory and
// publishes it through globals, level hooks and the services structure. The object's own
// constructor sets the start values that are not zero and registers the variables, so the services
// must be bound before it runs. The destructor unregisters the variables and clears the driver's
// pointers where they are still its own.
CRender3D*    gpRenderer = nullptr;
CRender3DD3D* gpRendererD3D = nullptr;
int           gnDriverType = 0;
int           gbColorOrderSwap = 0;
int           gnD3DMaxTextureSize = 256;
int           gnD3DFrameCount = 0;

// ---------------------------------------------------------------- variables

CVariable CV_d3d8_AllowSoftware = { "d3d8_AllowSoftware", "0", 0x20 };
CVariable CV_d3d8_Log = { "d3d8_Log", "0", 0 };
CVariable CV_d3d8_LightmapOnly = { "d3d8_LightmapOnly", "0", 0 };
CVariable CV_d3d8_Round_Down = { "d3d8_Round_Down", "0", 0x10 };
CVariable CV_d3d8_Clear = { "d3d8_Clear", "0", 0 };
CVariable CV_d3d8_SquareTextures = { "d3d8_SquareTextures", "1", 0x10 };
CVariable CV_d3d8_MaxTextureSize = { "d3d8_MaxTextureSize", "0", 0x20 };
// Read when the render buffer is allocated, so a change waits for the next mfRB_Alloc; a count
// beyond the reach of 16-bit indices is reduced there.
CVariable CV_d3d8_RB_Verts = { "d3d8_RB_Verts", "1024", 0x20 };
CVariable CV_d3d8_RB_Tris = { "d3d8_RB_Tris", "2048", 0x20 };
CVariable CV_d3d8_UseVSync = { "d3d8_UseVSync", "0", 0 };
CVariable CV_d3d8_NoHWfog = { "d3d8_NoHWfog", "0", 0 };
CVariable CV_d3d8_MipProcedures = { "d3d8_MipProcedures", "0", 0 };
CVariable CV_d3d8_MipBump = { "d3d8_MipBump", "0", 0 };
// The z-bias a flush sets for effectors flagged EF_POLYOFFSET; it is set back to 0 afterwards.
CVariable CV_d3d8_DecalOffset = { "d3d8_DecalOffset", "15", 0 };
CVariable CV_d3d8_DeviceIID = { "d3d8_DeviceIID", "HAL", 0x20 };
CVariable CV_d3d8_3DFXAllowWindow = { "d3d8_3DFXAllowWindow", "1", 0 };
CVariable CV_d3d8_Certified = { "d3d8_Certified", "1", 0 };
CVariable CV_d3d8_LowDetailWorld = { "d3d8_LowDetailWorld", "0", 0 };
CVariable CV_d3d8_LowDetailSkins = { "d3d8_LowDetailSkins", "0", 0 };
CVariable CV_d3d8_UseTriplebuffering = { "d3d8_UseTriplebuffering", "0", 0 };
CVariable CV_d3d8_UseTrilinear = { "d3d8_UseTrilinear", "0", 0 };
CVariable CV_d3d8_ForceSoftwareVP = { "d3d8_ForceSoftwareVP", "0", 0 };
CVariable CV_d3d8_NoDeviceID = { "d3d8_NoDeviceID", "0", 0 };
CVariable CV_d3d8_UseMipmapping = { "d3d8_UseMipmapping", "1", 0 };
CVariable CV_d3d8_BumpMode = { "d3d8_BumpMode", "2", 0 };
CVariable CV_d3d8_BumpType = { "d3d8_BumpType", "0", 0x20 };
CVariable CV_d3d8_PrebuildGeometry = { "d3d8_PrebuildGeometry", "1", 0 };

// Registering and unregistering walk this same list, so a variable left out of it is neither
// announced to the engine nor withdrawn by this class.
static CVariable* const gD3DVariables[] = {
    &CV_d3d8_AllowSoftware, &CV_d3d8_Log, &CV_d3d8_LightmapOnly, &CV_d3d8_Round_Down, &CV_d3d8_Clear,
    &CV_d3d8_SquareTextures, &CV_d3d8_MaxTextureSize, &CV_d3d8_RB_Verts, &CV_d3d8_RB_Tris, &CV_d3d8_UseVSync,
    &CV_d3d8_NoHWfog, &CV_d3d8_MipProcedures, &CV_d3d8_MipBump, &CV_d3d8_DecalOffset, &CV_d3d8_DeviceIID,
    &CV_d3d8_3DFXAllowWindow, &CV_d3d8_Certified, &CV_d3d8_LowDetailWorld, &CV_d3d8_LowDetailSkins,
    &CV_d3d8_UseTriplebuffering, &CV_d3d8_UseTrilinear, &CV_d3d8_ForceSoftwareVP, &CV_d3d8_NoDeviceID,
    &CV_d3d8_UseMipmapping, &CV_d3d8_BumpMode, &CV_d3d8_BumpType, &CV_d3d8_PrebuildGeometry,
};
// Adding or dropping a variable means changing this count too; the build stops otherwise.
static_assert(sizeof gD3DVariables / sizeof gD3DVariables[0] == 27, "driver variables");

void CRender3DD3D::mfRegisterVariables()
{
    TRACE_TRY
    CRender3D::mfRegisterVariables();
    // Without a registration service the variables simply keep their built-in values.
    if (!gServices.fnRegisterVar)
        return;
    for (CVariable* var : gD3DVariables)
        gServices.fnRegisterVar(var);
    TRACE_CATCH("CRender3DD3D::mfRegisterVariables")
}

void CRender3DD3D::mfUnRegisterVariables()
{
    TRACE_TRY
    CRender3D::mfUnRegisterVariables();
    // The unregister function is put in the register slot for the length of the loop, so anything
    // registered through gServices meanwhile would be withdrawn instead.
    void (*registerVar)(CVariable*) = gServices.fnRegisterVar;
    gServices.fnRegisterVar = gServices.fnUnRegisterVar;
    if (gServices.fnRegisterVar)
        for (CVariable* var : gD3DVariables)
            gServices.fnRegisterVar(var);
    // Stands outside the test, so the slot gets its old function back even when the engine offers
    // no unregister service.
    gServices.fnRegisterVar = registerVar;
    TRACE_CATCH("CRender3DD3D::mfUnRegisterVariables")
}

// ---------------------------------------------------------------- export

static void D3DPrint(int level, const char* text)
{
    if (gpSystem)
        gpSystem->mfPrintf(level, "%s", text);
}

NORVA_EXPORT CRender3D* PackageRenderConstructor(int argc, char** argv, SEngineServices* services)
{
    // Comes first because the allocation below and the variable registration inside the
    // constructor both go through gServices.
    DriverBindServices(services);
    InitSqrtTables();
    InitProcTreeTables();
    InitFileSystem("../Data");

    CRender3DD3D* render = nullptr;
    void* block = gServices.pMalloc->Malloc(sizeof(CRender3DD3D), "new CRender3DD3D");
    if (block)
    {
        // Fields the constructor does not set are expected to start as zero: the first mfRB_Alloc,
        // for one, frees mpRBBlock before it has ever assigned it.
        memset(block, 0, sizeof(CRender3DD3D));
        render = new (block) CRender3DD3D(argc, argv);
    }
    // Null when the allocation failed; the caller then gets null as well, though the hooks and
    // services below are still filled in.
    gpRenderer = render;
    gnDriverType = DRIVER_D3D8;
    if (render)
        render->mnDriverType = DRIVER_D3D8;
    // May be null when memory is short, which is why the upload hooks test gpLight on each call.
    gpLight = new (std::nothrow) CLightD3D;
    // The level's lightmaps go to the lightmap manager.
    gLevelHooks.fnBeginUpload = [](CModelBsp* world) { if (gpLight) gpLight->mfStartUpload(world); };
    gLevelHooks.fnUploadBlock = [](unsigned char* block) -> STexPic* {
        if (!gpLight)
            return nullptr;
        gpLight->mfUploadBlock(block);
        // The block's picture is taken to be the newest entry of the lightmap table: with three
        // lightmaps made it is entry 2, and with none the hook gives null.
        return gnD3DLightmaps > 0 ? gD3DLightmaps[gnD3DLightmaps - 1] : nullptr;
    };
    gLevelHooks.fnEndUpload = []() { if (gpLight) gpLight->mfEndUpload(); };
    gLevelHooks.fnEfForName = CEffector::mfForName;
    gLevelHooks.fnFreeEf = CEffector::mfFree;
    gLevelHooks.fnEfSoundEnv = [](SEffector* ef) { return ef ? ef->mnSndEnvironment : 0; };
    CRModelMotion::mfRegister();
    CRModelMesh::mfRegister();

    gpD3DTextures[0] = nullptr;
    gnD3DTextures = 0;

    // The engine receives the addresses of the driver's tables and counters, not copies, so later
    // growth is seen through the same pointers. These globals must therefore outlive the engine's
    // use of them.
    services->fnModelIndexForName = ModelIndexForName;
    services->pppModels = &gModels.mpData;
    services->pNumModels = &gModels.mnUse;
    services->ppCurModel = &gpD3DTextures;
    services->pppEffectors = &gpEffectorTable;
    services->pNumEffectors = &gnEffectors;

    // View space (forward, left, up) to the device's eye space (right, up,
    // back), the axis change of the clip plane.
    static const float axes[16] = { 0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 };
    // Each group of four is the image of one view axis: forward (1,0,0) becomes (0,0,-1), left
    // (0,1,0) becomes (-1,0,0) and up (0,0,1) becomes (0,1,0).
    memcpy(gDriverAxisMatrix, axes, sizeof axes);

    gbColorOrderSwap = 1;
    gLevelHooks.bBlueFirst = 1;
    // The seed is the system's millisecond timer, so random sequences differ from run to run.
    NSRand(timeGetTime());
    return render;
}

void D3DFree(void* block)
{
    if (block)
        gpMalloc->Free(block);
}

// ---------------------------------------------------------------- construction

CRender3DD3D::CRender3DD3D(int, char**)
{
    gpRendererD3D = this;
    gpfEfCompileHWSection = D3D_CompileHWSection;
    mnProgramShader = 0;
    gnD3DFrameCount = 1;
    mbOpen = 0;
    mpLogFile = nullptr;
    mnFogCacheA = mnFogCacheB = -1;
    // No Direct3D texture operation has the value -1, so no stage starts out recorded as already
    // set.
    for (int& op : mDev.mnColorOp)
        op = -1;
    mnViewCluster = -1;
    mnSubViewCluster = -1;
    mList.mfnPrint = D3DPrint;
    mDev.mfnPrint = D3DPrint;
    // The device works on the list held in this same object, so the two share one lifetime.
    mDev.mpList = &mList;
    mLog.mfnPrint = D3DPrint;
    mList.mnReqDepthBits = 16;
    mList.mnReqStencilBits = 0;
    // Both ramps start as the identity: 0 stays 0 and 255 stays 255.
    for (int i = 0; i < 256; i++)
        mGammaTable[i] = mIntensityTable[i] = (uint8_t)i;
    mSkyColor[3] = 1;
    mfRegisterVariables();
}

CRender3DD3D::~CRender3DD3D()
{
    // Left alone when something else has since put its own function in the hook; the renderer
    // pointer below is treated the same way.
    if (gpfEfCompileHWSection == D3D_CompileHWSection)
        gpfEfCompileHWSection = nullptr;
    mfUnRegisterVariables();
    if (gpRendererD3D == this)
        gpRendererD3D = nullptr;
}

// ---------------------------------------------------------------- small slots

int CRender3DD3D::mfActivate(int) { return 1; }

const char* CRender3DD3D::mfGetDeviceName() { return gServices.szRenderDevice ? gServices.szRenderDevice : ""; }

// Returns the stored length plus one for the terminator, so "HAL" gives 4 and an empty name gives
// 1; 0 means there was no buffer or no name.
int CRender3DD3D::mfSetDeviceName(const char* name)
{
    if (!gServices.szRenderDevice || !name)
        return 0;
    // A name of exactly MAX_RENDERDEVICE characters is already too long, since the terminator
    // needs the last place.
    if (strlen(name) >= MAX_RENDERDEVICE)
        gpSystem->mfPrintf(3, "Render device name cut to %d characters: '%s'\n", MAX_RENDERDEVICE - 1, name);
    snprintf(gServices.szRenderDevice, MAX_RENDERDEVICE, "%s", name);
    return (int)strlen(gServices.szRenderDevice) + 1;
}

// Shadows need at least 4 stencil bits; with fewer the mode is 0 whatever the variable asks for.
int CRender3DD3D::mfGetShadowMode() { return mnStencilBits >= 4 ? CV_r_Shadows.mnValue : 0; }

// Ignores its arguments and returns 0; no texture is made through this slot.
int  CRender3DD3D::mfCreateTextureLike(int, int, int, STexPic*, unsigned char*, int) { return 0; }

