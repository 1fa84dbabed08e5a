#pragma once
// Animation sets: named actions with one track of key frames per animated
// bone, shared by every skeletal model that names the same file, and the
// playback that runs them on the channels of an object's state.
#include "RenderDll/Common/Models/AnimState.h"
#include <vector>

class CRModelMotion;
class CModelUser;
struct SMotionBone;

enum { ANIM_PARAM_FLOAT = 0, ANIM_PARAM_INT = 1, ANIM_PARAM_STRING = 2 };

// An action parameter ("FrameTime" and the like). String values are owned.
struct SAnimParam
{
    char    mName[16];
    char    mName2[16];
    int32_t mnType;          // ANIM_PARAM_*
    union { float f; int32_t i; char* s; } mValue, mDefault;
};

struct SAnimTrack
{
    int   mnBone = -1;
    int   mnCurKey = 0, mnKeyA = 0, mnKeyB = 0;
    float mfTimeA = 0, mfTimeB = 0;
    std::vector<SAnimKey> mKeys;   // index = frame number
};

struct SAnimAction
{
    int   mnId = 0;
    char  mName[32] = {};
    int   mnFlags = 0;
    std::vector<SAnimParam>  mParams;
    std::vector<SAnimTrack*> mTracks;   // by bone index; null where no track

    SAnimAction() = default;
    SAnimAction(const SAnimAction&) = delete;
    SAnimAction& operator=(const SAnimAction&) = delete;
    ~SAnimAction();

    // Keys of the first track (bone 0); 0 when it has none.
    int mfFrameCount() const { return !mTracks.empty() && mTracks[0] ? (int)mTracks[0]->mKeys.size() : 0; }
    SAnimParam* mfFindParam(const char* name);
    void mfResetParams();
};

enum { MAX_ANIM_KEYS = 1 << 22, MAX_ANIM_FRAME = 32767 };

class CMAnimation
{
public:
    std::vector<SAnimAction*> mActions;   // id = index
    SAnimState*    mpState = nullptr;     // worked on by the current call
    float          mfTime = 0;
    SAnimChannel*  mpChannel = nullptr;
    int            mnOrdinal = 0;
    CModelUser*    mpObject = nullptr;
    float          mfEvalTime = 0;
    CRModelMotion* mpOwner = nullptr;     // the model that first loaded the set; the caller during a call
    float          mfScale = 1.0f;
    char           mName[256] = {};
    int            mbLoaded = 0;
    int            mnIndex = -1;          // in the set registry
    int            mbTimed = 0;           // the call writes the object's event time
    int            mnKeys = 0;            // key frames held, all actions

    CMAnimation() = default;
    CMAnimation(const CMAnimation&) = delete;
    CMAnimation& operator=(const CMAnimation&) = delete;
    ~CMAnimation();

    // ---- files
    // Compiles a text script (changed in place); 0 after a version error.
    int mfCompileScript(char* text);
    // Loads a compiled pack; 0 when it cannot be opened or is malformed.
    int mfLoadPack(const char* path);
    SAnimAction* mfFindAction(const char* name);

    // ---- registry of the sets, by file name
    static CMAnimation* mfFind(const char* name);
    static CMAnimation* mfFindOrCreate(const char* name);
    static void         mfRemove(CMAnimation* set);   // and destroys it
    static void         mfClearAll();
    static int          mfCount();
    static CMAnimation* mfGet(int index);

    // ---- playback (the calling model is mpOwner)
    int  mfStart(SAnimState* state, const char* action, int flags, int a, int b, int c, int d,
                 SAnimEvent* events, FAnimEnd endCallback, float time, int channel);
    int  mfUpdate(SAnimState* state, CModelUser* object, float time, bool timed);
    int  mfStop(SAnimState* state, int mask);
    int  mfSetParam(SAnimState* state, int mask, const char* name, UAnimParamValue value);
    int  mfStoreChannels(SAnimState* state, float time);
    void mfEvaluate(SAnimState* state, int flag, float time);
    void mfApplyStoredPose(SAnimState* state, int flag);

    // Pieces of playback.
    SAnimChannel* mfOpenAction(const char* name, int flags, int channel);
    void mfPlayAction(SAnimChannel* ch, float time);
    void mfResetChannel(SAnimChannel* ch);
    bool mfAdvanceTrack(SAnimChannel* ch, SAnimTrack* track);
    bool mfFireEvents(SAnimChannel* ch, int key);
    int  mfParseParam(SAnimAction* action, const char* name, UAnimParamValue value);

private:
    SAnimAction* mfChannelAction(const SAnimChannel* ch) const;
    SMotionBone* mfTrackBone(const SAnimTrack* track) const;
    void mfSetBoneFromKey(SAnimTrack* track, const SAnimKey& key);
    void mfRestart(SAnimChannel* ch, float time);
    void mfApplyTracks(SAnimChannel* ch, int ordinal, float evalTime, int stamp, bool checkKeys);
    unsigned mnTouched = 0;               // channels whose cursor this call moved
};

// Bone lookup of the animation files: the model bone whose name, cut before
// the first '+' or '-', equals the name without case; -1 when none.
int MotionFindBone(const CRModelMotion* model, const char* name);
// "Leg..." 2, "Hand..." 1, "Head..." 3, "Body" 0, else -1.
int ZoneTypeForName(const char* name);
