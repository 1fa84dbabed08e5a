#pragma once
// Animation sets: named actions with one track of key frames per animated
// bone, shared by every skeletal model that names the same file.
#include "RenderDll/Common/Models/AnimState.h"
#include <vector>

class CRModelMotion;
class CModelUser;

// An action parameter ("FrameTime" and the like).
struct SAnimParam
{
    char    mName[16];
    char    mName2[16];
    int32_t mnType;          // 0 float, 1 integer, 2 string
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
    ~SAnimAction()
    {
        for (SAnimParam& p : mParams)
            if (p.mnType == 2)
            {
                delete[] p.mValue.s;
                if (p.mDefault.s != p.mValue.s)
                    delete[] p.mDefault.s;
            }
        for (SAnimTrack* t : mTracks)
            delete t;
    }
};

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
    CRModelMotion* mpOwner = nullptr;     // the model that first loaded the set
    float          mfScale = 1.0f;
    char           mName[256] = {};
    int            mbLoaded = 0;
    int            mnIndex = -1;          // in the set registry

    CMAnimation() = default;
    CMAnimation(const CMAnimation&) = delete;
    CMAnimation& operator=(const CMAnimation&) = delete;
    ~CMAnimation()
    {
        for (SAnimAction* a : mActions)
            delete a;
    }
};
