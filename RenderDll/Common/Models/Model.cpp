// The model registry, the model base's default operations and the brush
// submodel.
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/MAnimation.h"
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
void  CModel::mfObjectHook(CModelUser*) {}
int   CModel::mfStartAnimation(SAnimState*, const char*, int, int, int, int, int, SAnimEvent*, FAnimEnd, float, int) { return 0; }
int   CModel::mfAnimate(SAnimState*, CModelUser*, float) { return 0; }
int   CModel::mfAnimateTimed(SAnimState*, CModelUser*, float) { return 0; }
int   CModel::mfStopAnimation(SAnimState*, int) { return 0; }
int   CModel::mfSetAnimParam(SAnimState*, int, const char*, UAnimParamValue) { return 0; }
int   CModel::mfGetAliasFrame(SAnimState*, const char*, float*) { return 0; }
int   CModel::mfApplyPose(SAnimState*, int) { return 0; }
int   CModel::mfEvaluatePose(SAnimState*, int, float) { return 0; }
int   CModel::mfStoreChannels(SAnimState*, float) { return 0; }
int   CModel::mfTraceBones(SAnimState*, STrace*, const SBoneTraceRequest*, CModelUser*) { return 1; }
int   CModel::mfQuery(void*, void*, void*, void*) { return 1; }
float CModel::mfGetBoneScale(int) { return 1.0f; }
int   CModel::mfAddDamage(CModelUser*, float, float, float) { return -1; }
int   CModel::mfAddBoneDamage(CModelUser*, float, int, float, float) { return -1; }
int   CModel::mfGetBoneZone(int) { return 0; }
int   CModel::mfGetZoneType(int) { return 0; }
void  CModel::mfGetBonePos(CModelUser*, const char*, float*) {}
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
// CModelBrush::mfOcclude is with the level elements' per-frame slots.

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

static SModelKind gMeshKind, gMotionKind;

void RegisterModelKind(int type, const SModelKind& kind)
{
    if (type == eMOD_mesh)
        gMeshKind = kind;
    else if (type == eMOD_motion)
        gMotionKind = kind;
}

static const SModelKind* KindOf(int type)
{
    return type == eMOD_mesh ? &gMeshKind : type == eMOD_motion ? &gMotionKind : nullptr;
}

// A new model of the kind the name selects; a kind without a loader gives
// a plain model, which loads as nothing.
static CModel* NewModelFor(const char* name)
{
    if (name[0] == '*')
        return new CModelBrush;
    size_t n = strlen(name);
    const char* ext = n >= 4 ? name + n - 4 : "";
    if (!strcasecmp(ext, ".nlv"))
        return new CModelBsp;
    const SModelKind* kind = !strcasecmp(ext, ".nmm") ? &gMeshKind : !strcasecmp(ext, ".nmd") ? &gMotionKind : nullptr;
    if (kind && kind->fnCreate)
        return kind->fnCreate();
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

// Opens a pack; null when it cannot be opened.
static CResFile* OpenPack(const char* path)
{
    CResFile* pack = new CResFile(path);
    if (!pack->Open(RESMODE_READ))
    {
        delete pack;
        return nullptr;
    }
    return pack;
}

// Calls a model's own loader with the pack current.
static void LoadFromPack(CModel* m, CResFile* pack)
{
    CResFile* previous = gpCurPack;
    gpCurPack = pack;
    try
    {
        m->mfLoadModel();
    }
    catch (...)
    {
        gpCurPack = previous;
        throw;
    }
    gpCurPack = previous;
}

// The name without its extension (cut at a '.' followed by no '.', '/' or '\\').
static void StripExtension(const char* in, char* out, size_t size)
{
    snprintf(out, size, "%s", in);
    char* dot = strrchr(out, '.');
    if (dot && !strpbrk(dot + 1, "./\\"))
        *dot = 0;
}

CModel* CModel::mfLoadModel(int mustExist)
{
    TRACE_TRY
    if (!mbNeedLoad)
        return this;
    mbNeedLoad = 0;
    const SModelKind* kind = KindOf(mType);
    if (mType != eMOD_bsp && !kind)
    {
        // Kinds without a file here (and the brush submodel, which the
        // engine fills) count as loaded.
        mbLoaded = 1;
        return this;
    }
    const bool level = mType == eMOD_bsp;
    const char* kindName = level ? "BSP" : mType == eMOD_mesh ? "Mesh" : "Motion";
    char path[RES_PATH_SIZE];
    CResFile* pack = nullptr;
    if (ModelPath(mName, level ? gServices.szMapsPath : gServices.szModelsPath, path, sizeof(path)))
        pack = OpenPack(path);
    else
        snprintf(path, sizeof(path), "%s", mName);
    if (!pack)
    {
        if (mustExist)
            gpSystem->mfFatal("CModel::mfLoadModel: <%s> not found", path);
        gpSystem->mfPrintf(3, "Can't load %s model '%s'\n", kindName, path);
        return level ? this : nullptr;
    }
    try
    {
        LoadFromPack(this, pack);
    }
    catch (...)
    {
        pack->mfClose();
        delete pack;
        throw;
    }
    if (level)
    {
        if (gpMalloc)
            gpMalloc->HeapCheck();
        pack->mfClose();
        delete pack;
        return this;
    }
    delete pack;   // the pack stays open in the pack cache

    // Levels of detail: base_1 .. base_15 of the same kind, while they open.
    const char* format = mType == eMOD_mesh ? "%s_%d.nmm" : "%s_%d.nmd";
    char basePath[RES_PATH_SIZE], baseName[MAX_MODEL_NAME], lodPath[RES_PATH_SIZE + 16], lodName[MAX_MODEL_NAME + 16];
    StripExtension(path, basePath, sizeof(basePath));
    StripExtension(mName, baseName, sizeof(baseName));
    CModel* previous = this;
    for (int i = 1; i <= 15; i++)
    {
        snprintf(lodPath, sizeof(lodPath), format, basePath, i);
        CResFile* lodPack = OpenPack(lodPath);
        if (!lodPack)
            break;
        snprintf(lodName, sizeof(lodName), format, baseName, i);
        CModel* lod = nullptr;
        for (int k = 0; k < gModels.mnUse && !lod; k++)
            if (gModels[k] && SameName(gModels[k], lodName))
                lod = gModels[k];
        if (!lod)
        {
            lod = kind->fnCreate ? kind->fnCreate() : new CModel;
            SetModelName(lod, lodName);
            Append(lod);
            lod->mbNeedLoad = 0;
            try
            {
                LoadFromPack(lod, lodPack);
            }
            catch (...)
            {
                delete lodPack;
                throw;
            }
        }
        delete lodPack;
        if (!lod->mbLoaded)
        {
            gpSystem->mfPrintf(3, "Can't load LOD level %d for %s model '%s' (skipping)\n", i, kindName, mName);
            break;
        }
        if (kind->fnLinkLod)
            kind->fnLinkLod(previous, lod);
        previous = lod;
    }
    return this;
    TRACE_CATCH("CModel::mfLoadModel")
}

void CModel::mfClearAll()
{
    TRACE_TRY
    gfClearBoneEntities();   // they name models and point at entities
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
    CMAnimation::mfClearAll();
    TRACE_CATCH("CModel::mfClearAll")
}

CModel* ModelForName(const char* name, int mustExist) { return CModel::mfForName(name, mustExist); }

// The engine's name-to-number function: the model need not exist.
int ModelIndexForName(const char* name)
{
    CModel* m = CModel::mfForName(name, 0);
    return m ? m->mnIndex : 0;
}
