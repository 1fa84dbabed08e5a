// The model registry, the model base's default operations and the brush
// submodel.
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/DriverServices.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Basic/NFile.h"
#include <cstring>
#include <new>
#include <strings.h>

TArray<CModel*> gModels;
CResFile*       gpCurPack = nullptr;

CModel::CModel()
{
    memset(mName, 0, sizeof(mName));
    mnIndex = 0;
    mbNeedLoad = 0;
    mbLoaded = 0;
    mType = eMOD_none;
    mnHeadNode = 0;
    memset(mMins, 0, sizeof(mMins));
    memset(mMaxs, 0, sizeof(mMaxs));
    mfRadius = 0;
}

CModel::~CModel() {}
void  CModel::mfLoadModel() {}
void  CModel::mfOcclude() {}
void  CModel::mfObjectHook(void*) {}
int   CModel::mfStartAnimation(void*, const char*, int, int, int, int, int, void*, void*, float, int) { return 0; }
int   CModel::mfAnimate(void*, void*, float) { return 0; }
int   CModel::mfAnimateTimed(void*, void*, float) { return 0; }
int   CModel::mfStopAnimation(void*, int) { return 0; }
int   CModel::mfSetAnimParam(void*, int, const char*, int) { return 0; }
int   CModel::mfGetAliasFrame(void*, const char*, float*) { return 0; }
int   CModel::mfApplyPose(void*, int) { return 0; }
int   CModel::mfEvaluatePose(void*, int, float) { return 0; }
int   CModel::mfStoreChannels(void*, float) { return 0; }
int   CModel::mfTraceBones(void*, STrace*, const void*, void*) { return 1; }
int   CModel::mfQuery(void*, void*, void*, void*) { return 1; }
float CModel::mfGetBoneScale(int) { return 1.0f; }
int   CModel::mfAddDamage(void*, int, int, int) { return -1; }
int   CModel::mfAddBoneDamage(void*, int, int, int, int) { return -1; }
int   CModel::mfGetBoneZone(int) { return 0; }
int   CModel::mfGetZoneType(int) { return 0; }
void  CModel::mfGetBonePos(void*, const char*, float*) {}
int   CModel::mfGetNumBones() { return 0; }
int   CModel::mfGetNumZones() { return 0; }
int   CModel::mfGetBoneByName(const char*) { return 0; }
void  CModel::mfGetBoneBox(int, float*, float*) {}
int   CModel::mfGetBoneSkinCount(int) { return 0; }

CModelBrush::CModelBrush()
{
    mType = eMOD_brush;
    mbLoaded = 0;
    mbNeedLoad = 1;
    mnFirstSurface = 0;
    mNumSurfaces = 0;
}

// Drawing the submodel's surfaces belongs to the render core.
void CModelBrush::mfOcclude() {}

// ---------------------------------------------------------------- registry

// Copies a name into a model, cut to fit with a warning.
static void SetModelName(CModel* m, const char* name)
{
    size_t n = strlen(name);
    if (n >= MAX_MODEL_NAME)
    {
        gpSystem->mfPrintf(3, "Model name '%.64s...' too long (cut to %d characters)\n", name,
                           MAX_MODEL_NAME - 1);
        n = MAX_MODEL_NAME - 1;
    }
    memcpy(m->mName, name, n);
    m->mName[n] = 0;
}

// Compares with a stored name the way registration cuts it.
static bool SameName(const CModel* m, const char* name)
{
    return strncasecmp(m->mName, name, MAX_MODEL_NAME - 1) == 0;
}

static void Append(CModel* m)
{
    int i = gModels.mfAdd(1);
    gModels[i] = m;
    m->mnIndex = i;
}

// A new model of the kind the name selects.
static CModel* NewModelFor(const char* name)
{
    if (name[0] == '*')
        return new CModelBrush;
    size_t n = strlen(name);
    const char* ext = n >= 4 ? name + n - 4 : "";
    if (!strcasecmp(ext, ".nlv"))
        return new CModelBsp;
    // Mesh and skeletal models come with their own loaders.
    return new CModel;
}

CModel* CModel::mfFindName(const char* name)
{
    TRACE_TRY
    if (!name || !name[0])
        gpSystem->mfFatal("CModel::mfFindName: NULL name\n");
    for (int i = 0; i < gModels.mnUse; i++)
        if (gModels[i] && SameName(gModels[i], name))
            return gModels[i];
    if (gModels.mnUse == 0)
    {
        if (gModels.mnMax <= 0)
            gModels.mfRealloc(33);
        CModel* null = new CModel;
        strcpy(null->mName, "NULL model");
        null->mbNeedLoad = 0;
        Append(null);
    }
    CModel* m = NewModelFor(name);
    SetModelName(m, name);
    m->mbNeedLoad = 1;
    Append(m);
    return m;
    TRACE_CATCH("CModel::mfFindName")
}

CModel* CModel::mfForName(const char* name, int mustExist)
{
    TRACE_TRY
    CModel* m = mfFindName(name);
    return m->mfLoadModel(mustExist) ? m : nullptr;
    TRACE_CATCH("CModel::mfForName")
}

// The maps or models folder joined with the name; false when the name may
// not be used as a path (outside the folder, or too long).
static bool ModelPath(const char* name, const char* dir, char* out, int outSize)
{
    if (!NPathInsideFolder(name))
    {
        gpSystem->mfPrintf(3, "Model name '%s' leaves its folder (refused)\n", name);
        return false;
    }
    CSystemDriver* app = gServices.pApp ? gServices.pApp : gpSystem;
    return app->mfMakePath(name, dir ? dir : "", out, outSize) >= 0;
}

CModel* CModel::mfLoadModel(int mustExist)
{
    TRACE_TRY
    if (!mbNeedLoad)
        return this;
    mbNeedLoad = 0;
    if (mType != eMOD_bsp)
    {
        // Kinds without a file here (and the brush submodel, which the
        // engine fills) count as loaded.
        mbLoaded = 1;
        return this;
    }
    char path[RES_PATH_SIZE];
    CResFile* pack = nullptr;
    if (ModelPath(mName, gServices.szMapsPath, path, sizeof(path)))
    {
        pack = new CResFile(path);
        if (!pack->Open(RESMODE_READ))
        {
            delete pack;
            pack = nullptr;
        }
    }
    else
        snprintf(path, sizeof(path), "%s", mName);
    if (!pack)
    {
        if (mustExist)
            gpSystem->mfFatal("CModel::mfLoadModel: <%s> not found", path);
        gpSystem->mfPrintf(3, "Can't load BSP model '%s'\n", path);
        return this;
    }
    CResFile* previous = gpCurPack;
    gpCurPack = pack;
    try
    {
        mfLoadModel();
    }
    catch (...)
    {
        gpCurPack = previous;
        pack->mfClose();
        delete pack;
        throw;
    }
    gpCurPack = previous;
    if (gpMalloc)
        gpMalloc->HeapCheck();
    pack->mfClose();
    delete pack;
    return this;
    TRACE_CATCH("CModel::mfLoadModel")
}

void CModel::mfClearAll()
{
    TRACE_TRY
    if (gModels.mnUse == 0)
        return;
    for (int i = 0; i < gModels.mnUse; i++)
        if (gModels[i])
        {
            CModel* m = gModels[i];
            gModels[i] = nullptr;
            delete m;
        }
    gModels.mfFree();
    TRACE_CATCH("CModel::mfClearAll")
}

// The engine's name-to-number function: the model need not exist.
int ModelIndexForName(const char* name)
{
    CModel* m = CModel::mfForName(name, 0);
    return m ? m->mnIndex : 0;
}
