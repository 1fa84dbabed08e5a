#pragma once
// The skeletal (motion) model: bones in a hierarchy, each with its own piece
// of mesh, joint weights and shared vertices, loaded from a ".nmd" pack.
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/AnimState.h"
#include <vector>

struct SEffector;
class CMAnimation;
struct SMotionLoad;
struct SBoneEntity;
struct SRenderEntity;
class CRendElement;

enum { MAX_MOTION_BONES = 64, MAX_BONE_VERTEXES = 1024 };

struct SMotionVertex
{
    float mPos[3];
    float mNormal[3];
    int   mnFlag;   // the file's bit 0x20
};

struct SMotionFace
{
    short mVerts[3];
    short mTexs[3];
};

struct SJointWeight
{
    float mfWeight;
    int   mnVertex;
};

struct SJointWeights
{
    bool  mbChild;
    int   mnOther;
    std::vector<SJointWeight> mWeights;
};

struct SSharedVertex
{
    int mnOthers;       // 0-3
    int mnVertex;       // own copy
    int mOtherBones[3];
    int mOtherVerts[3];
};

struct SOutVertex
{
    short mnVertex;     // within the bone
    short mnTex;
};

struct SBoneAlias
{
    char mName[64];
    int  mnBone;
};

struct SDamageZone
{
    char  mName[64];
    std::vector<int> mBones;
    float mfTakeDamage;
    int   mnType;       // 0 Body, 1 Hand, 2 Leg, 3 Head, -1 other
};

enum
{
    BONE_HIDDEN = 0x10,
    BONE_FREE   = 0x20,   // in no joint and no shared vertex
    BONEOPT_ORDER = 0x7,
    BONEOPT_TRANSLATE = 0x8,
};

struct SMotionBone
{
    int   mnIndex;
    char  mName[64];
    float mMins[3], mMaxs[3];
    float mfRadius;
    float mCenter[3];
    float mMatrix[16];      // current world matrix
    float mInvMatrix[16];   // its inverse, for skinning
    float mObjMatrix[16];   // world matrix x object transform
    float mTrans[3];        // animated offsets
    float mAngles[3];
    short mnAlias, mnZone;
    float mRestMatrix[16];
    float mRestOrigin[3];
    float mRestAngles[3];   // pitch, yaw, roll (degrees)
    float mRestFrame[12];   // origin, then three axes
    int   mnOptions;        // BONEOPT_*
    int   mnFlags;          // BONE_*
    int   mnStamp;
    int   mnFirstVertex, mnNumVertexes;
    std::vector<SMotionFace> mFaces;
    std::vector<int>         mParents, mChilds;
    int        mnCurEffector;
    SEffector* mpCurEffector;
    std::vector<SEffector*>  mEffectors;
    std::vector<short>       mRendCmds;
    int   mnVisible, mnFog;
    CRendElement* mpElements[2];   // indexed, command stream: the one of the load's drawing path
    std::vector<int>         mOutIndexes;
    std::vector<SOutVertex>  mOutVertexes;
    int   mnCmdVertexes;
    std::vector<SJointWeights> mJoints;
    std::vector<SSharedVertex> mShared;
};

class CRModelMotion : public CModel
{
public:
    std::vector<SMotionVertex> mVertexes;
    std::vector<float>         mTexCoords;   // u, v pairs
    std::vector<SMotionBone>   mBones;
    int                        mnRoot;       // root bone, -1 none
    std::vector<SBoneAlias>    mAliases;
    std::vector<SDamageZone>   mZones;
    CMAnimation*               mpAnim;
    SEffector*                 mpDefaultEf;
    SEffector*                 mpCurDefaultEf;
    float                      mfScale;
    float                      mBoxMin[3], mBoxMax[3];
    int                        mbRigid;
    int                        mbEmpty;
    int                        mnVersion;    // 0 164-byte header, 1 292-byte bones, 2 324-byte bones
    CRModelMotion*             mpNextLod;

    CRModelMotion();
    ~CRModelMotion() override;

    // Slots, in order.
    void  mfLoadModel() override;
    void  mfOcclude() override;
    void  mfObjectHook(CModelUser* object) override;
    int   mfStartAnimation(SAnimState* state, const char* action, int flags, int startFrame, int endFrame,
                           int loopStart, int loopEnd, SAnimEvent* events, FAnimEnd endCallback, float startTime,
                           int channel) override;
    int   mfAnimate(SAnimState* state, CModelUser* object, float time) override;
    int   mfAnimateTimed(SAnimState* state, CModelUser* object, float time) override;
    int   mfStopAnimation(SAnimState* state, int channelMask) override;
    int   mfSetAnimParam(SAnimState* state, int channelMask, const char* name, UAnimParamValue value) override;
    int   mfGetAliasFrame(SAnimState* state, const char* alias, float* out12) override;
    int   mfApplyPose(SAnimState* state, int flag) override;
    int   mfEvaluatePose(SAnimState* state, int flag, float time) override;
    int   mfStoreChannels(SAnimState* state, float time) override;
    int   mfTraceBones(SAnimState* state, STrace* result, const SBoneTraceRequest* request,
                       CModelUser* object) override;
    float mfGetBoneScale(int bone) override;
    int   mfAddDamage(CModelUser* object, float damage, float minimum, float maximum) override;
    int   mfAddBoneDamage(CModelUser* object, float damage, int bone, float minimum, float maximum) override;
    int   mfGetBoneZone(int bone) override;
    int   mfGetZoneType(int bone) override;
    void  mfGetBonePos(CModelUser* object, const char* alias, float* out) override;
    int   mfGetNumBones() override;
    int   mfGetNumZones() override;
    int   mfGetBoneByName(const char* alias) override;
    void  mfGetBoneBox(int bone, float* mins, float* maxs) override;
    int   mfGetBoneSkinCount(int bone) override;

    // The animation set when it has actions, made to work on this model.
    CMAnimation* mfActiveAnim();
    const SBoneAlias* mfFindAlias(const char* alias) const;

    // The build once every chunk passed its checks.
    void mfPostLoad(const SMotionLoad& ld);
    void mfLoadDefaultEffector(const char* name);
    // The animation list and aliases beside the model file.
    void mfLoadScript();
    // Trims the arrays and changes to the renderer's axes.
    void mfOptimize();
    // Visibility and effectors of the bones for an object's zone bytes.
    void mfSetSkins(const unsigned char* zones, int skin, int base);

    // Evaluates the hierarchy from the root with the parent matrix (identity
    // when null); objectTransform, when given, fills the object-space matrices.
    void mfTransformBones(const float* objectTransform, bool inverses);

    // The draw proper for the current render entity: transforms, zones and
    // animation of this (base) model, geometry of the level lod.
    void mfOccludeLod(CRModelMotion* lod);
    // Visibility and fog volume of each bone for the frame (lod's geometry).
    void mfCullBones(CRModelMotion* lod);
    // Bone render entities and render-list entries; false when the pool
    // cannot take the model.
    bool mfSubmit(CRModelMotion* lod, SRenderEntity* e);
    // Skins bone of this model (the geometry) with the frame's bone entities
    // from first on into out (position, normal per entry).
    void mfSkinVertexes(const SBoneEntity* first, int bone, float (*out)[8]);
    // The skeletal lines of the render status page, one call per line.
    static void mfPrintStatus(void (*line)(void* ctx, const char* text), void* ctx);

    // Registers the skeletal kind with the model registry.
    static void mfRegister();
};
