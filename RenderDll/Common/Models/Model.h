#pragma once
// Shared by the engine and the render drivers: the model base, the brush
// submodel and the model registry that the engine reads through the
// services record. Virtual operations are declared in slot order.
#include "Shared/TArray.h"
#include "RenderDll/Common/Models/AnimState.h"

struct STrace;

// What a trace against the bones of a skeletal model asks: the segment and
// the box swept along it (world space).
struct SBoneTraceRequest
{
    const float* start;
    const float* end;
    const float* mins;
    const float* maxs;
};

enum EModelType
{
    eMOD_none   = 0,
    eMOD_mesh   = 3,
    eMOD_motion = 4,
    eMOD_bsp    = 5,
    eMOD_brush  = 6,
};

enum { MAX_MODEL_NAME = 256 };

class CModel
{
public:
    char  mName[MAX_MODEL_NAME];  // the registered name
    int   mnIndex;                // the model number (index in the registry)
    int   mbNeedLoad;             // registered, no load attempted yet
    int   mbLoaded;               // the kind's loader succeeded
    int   mType;                  // EModelType
    int   mnHeadNode;             // first BSP node of a brush submodel
    float mMins[3];
    float mMaxs[3];
    float mfRadius;

    CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Slots 0-25.
    virtual ~CModel();
    virtual void  mfLoadModel();
    virtual void  mfOcclude();
    virtual void  mfObjectHook(CModelUser* object);
    virtual int   mfStartAnimation(SAnimState* state, const char* action, int flags, int startFrame,
                                   int endFrame, int loopStart, int loopEnd, SAnimEvent* events,
                                   FAnimEnd endCallback, float startTime, int channel);
    virtual int   mfAnimate(SAnimState* state, CModelUser* object, float time);
    virtual int   mfAnimateTimed(SAnimState* state, CModelUser* object, float time);
    virtual int   mfStopAnimation(SAnimState* state, int channelMask);
    virtual int   mfSetAnimParam(SAnimState* state, int channelMask, const char* name, UAnimParamValue value);
    virtual int   mfGetAliasFrame(SAnimState* state, const char* alias, float* out12);
    virtual int   mfApplyPose(SAnimState* state, int flag);
    virtual int   mfEvaluatePose(SAnimState* state, int flag, float time);
    virtual int   mfStoreChannels(SAnimState* state, float time);
    virtual int   mfTraceBones(SAnimState* state, STrace* result, const SBoneTraceRequest* request,
                               CModelUser* object);
    virtual int   mfQuery(void* a, void* b, void* c, void* d);
    virtual float mfGetBoneScale(int bone);
    virtual int   mfAddDamage(CModelUser* object, float damage, float minimum, float maximum);
    virtual int   mfAddBoneDamage(CModelUser* object, float damage, int bone, float minimum, float maximum);
    virtual int   mfGetBoneZone(int bone);
    virtual int   mfGetZoneType(int bone);
    virtual void  mfGetBonePos(CModelUser* object, const char* alias, float* out);
    virtual int   mfGetNumBones();
    virtual int   mfGetNumZones();
    virtual int   mfGetBoneByName(const char* alias);
    virtual void  mfGetBoneBox(int bone, float* mins, float* maxs);
    virtual int   mfGetBoneSkinCount(int bone);

    // Registry lookup; registers the name when it is new.
    static CModel* mfFindName(const char* name);
    // mfFindName, then the load; null when the load gave nothing.
    static CModel* mfForName(const char* name, int mustExist);
    // Loads once (not the slot): see the kinds' loaders.
    CModel* mfLoadModel(int mustExist);
    // Deletes every model and empties the registry.
    static void mfClearAll();
};

// A moving part of the level ("*N"); the engine's world setup fills it.
class CModelBrush : public CModel
{
public:
    int mnFirstSurface;
    int mNumSurfaces;

    CModelBrush();
    void mfOcclude() override;
};

// The mesh and skeletal kinds come with their own loaders, which register
// here: how to make a model of the kind and how to link a level of detail
// to the one before it.
struct SModelKind
{
    CModel* (*fnCreate)() = nullptr;
    void    (*fnLinkLod)(CModel* previous, CModel* lod) = nullptr;
};
// type eMOD_mesh (".nmm") or eMOD_motion (".nmd").
void RegisterModelKind(int type, const SModelKind& kind);

// The registry: model number = index. Entry 0 is the "NULL model".
extern TArray<CModel*> gModels;

// CModel::mfForName as a plain function (the render interface's slot 20).
CModel* ModelForName(const char* name, int mustExist);

// The name-to-number function handed to the engine.
int ModelIndexForName(const char* name);

// The pack the kinds' loaders read their entries from while they load.
class CResFile;
extern CResFile* gpCurPack;
