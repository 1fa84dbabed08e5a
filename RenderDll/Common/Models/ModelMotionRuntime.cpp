// What the engine calls on a loaded skeletal model: animation, damage
// zones, bone queries and traces against the bones' boxes.
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/MotionMath.h"
#include "RenderDll/Common/DriverServices.h"
#include "Engine/World/Trace.h"
#include <cstring>
#include <strings.h>

// Forwards animation calls to the model's CMAnimation, and answers bone, zone and trace queries
// from the model's own bone and zone tables. The animation paths set the animation's mpOwner to
// this model before calling into it. Queries that need bone positions first run mfTransformBones,
// which refreshes matrices kept in mBones, and then read them, so the order matters. Damage is
// accumulated in arrays owned by the CModelUser, while the model supplies only the mapping from
// bone to zone and the zone settings.
void CRModelMotion::mfObjectHook(CModelUser*) {}

// Gives null when there is no animation or it has no actions, so the callers return 0 in both
// cases. The pose methods further down use mpAnim directly and therefore still work with an empty
// action list.
CMAnimation* CRModelMotion::mfActiveAnim()
{
    if (!mpAnim)
        return nullptr;
    mpAnim->mpOwner = this;
    return mpAnim->mActions.empty() ? nullptr : mpAnim;
}

// Matching ignores case. An entry whose bone index is out of range is passed over and the search
// goes on, so callers may index mBones with the result unchecked.
const SBoneAlias* CRModelMotion::mfFindAlias(const char* alias) const
{
    if (!alias)
        return nullptr;
    for (const SBoneAlias& a : mAliases)
        if (!strcasecmp(a.mName, alias) && a.mnBone >= 0 && a.mnBone < (int)mBones.size())
            return &a;
    return nullptr;
}

int CRModelMotion::mfStartAnimation(SAnimState* state, const char* action, int flags, int startFrame, int endFrame,
                                    int loopStart, int loopEnd, SAnimEvent* events, FAnimEnd endCallback,
                                    float startTime, int channel)
{
    CMAnimation* a = mfActiveAnim();
    return a && state ? a->mfStart(state, action, flags, startFrame, endFrame, loopStart, loopEnd, events,
                                   endCallback, startTime, channel)
                      : 0;
}

int CRModelMotion::mfAnimate(SAnimState* state, CModelUser* object, float time)
{
    CMAnimation* a = mfActiveAnim();
    return a && state ? a->mfUpdate(state, object, time, false) : 0;
}

// Differs from mfAnimate only in the final true handed to mfUpdate.
int CRModelMotion::mfAnimateTimed(SAnimState* state, CModelUser* object, float time)
{
    CMAnimation* a = mfActiveAnim();
    return a && state ? a->mfUpdate(state, object, time, true) : 0;
}

int CRModelMotion::mfStopAnimation(SAnimState* state, int channelMask)
{
    CMAnimation* a = mfActiveAnim();
    return a && state ? a->mfStop(state, channelMask) : 0;
}

int CRModelMotion::mfSetAnimParam(SAnimState* state, int channelMask, const char* name, UAnimParamValue value)
{
    CMAnimation* a = mfActiveAnim();
    return a && state ? a->mfSetParam(state, channelMask, name, value) : 0;
}

int CRModelMotion::mfApplyPose(SAnimState* state, int flag)
{
    if (!mpAnim || !state)
        return 0;
    mpAnim->mpOwner = this;
    mpAnim->mfApplyStoredPose(state, flag);
    return 1;
}

// Returns 1 even when there is nothing to evaluate, unlike mfApplyPose and mfStoreChannels, which
// return 0 then.
int CRModelMotion::mfEvaluatePose(SAnimState* state, int flag, float time)
{
    if (!mpAnim || !state)
        return 1;
    mpAnim->mpOwner = this;
    mpAnim->mfEvaluate(state, flag, time);
    return 1;
}

int CRModelMotion::mfStoreChannels(SAnimState* state, float time)
{
    if (!mpAnim || !state)
        return 0;
    mpAnim->mpOwner = this;
    return mpAnim->mfStoreChannels(state, time);
}

// Fills twelve floats: the translation first, then the three axis rows of the bone's mMatrix. No
// object transform is passed, so the object's origin and angles play no part. On failure out12 is
// left untouched.
int CRModelMotion::mfGetAliasFrame(SAnimState* state, const char* alias, float* out12)
{
    const SBoneAlias* a = mfFindAlias(alias);
    if (!a || !out12)
        return 0;
    if (state)
        mfApplyPose(state, 1);
    mfTransformBones(nullptr, false);
    const float* m = mBones[a->mnBone].mMatrix;
    for (int k = 0; k < 3; k++)
    {
        out12[k] = m[12 + k];
        out12[3 + k] = m[k];
        out12[6 + k] = m[4 + k];
        out12[9 + k] = m[8 + k];
    }
    return 1;
}

// Moves the segment into the space of each bone that has vertexes, traces it against that bone's
// box and keeps the nearest hit. result->zone receives a bone index, not a damage zone;
// mfGetBoneZone converts it. On a miss only zone is written, as -1, so callers must test it or the
// return value before reading the rest.
int CRModelMotion::mfTraceBones(SAnimState* state, STrace* result, const SBoneTraceRequest* request,
                                CModelUser* object)
{
    if (!result)
        return 0;
    if (!mbLoaded || !request || !request->start || !request->end || !object || !gServices.fnBoxHeadnode ||
        !gServices.fnTraceWorld)
    {
        result->zone = -1;
        return 0;
    }
    // A missing mins or maxs becomes zero; with both missing the trace is that of a point.
    static const float zero[3] = { 0, 0, 0 };
    const float* mins = request->mins ? request->mins : zero;
    const float* maxs = request->maxs ? request->maxs : zero;
    float objT[16];
    MotionObjectTransform(object->mfModelOrigin(), object->mfModelAngles(), objT);
    // The pose has to be applied before the bones are transformed, or the boxes would be tested in
    // the previous pose.
    if (state)
        mfApplyPose(state, 1);
    mfTransformBones(objT, false);
    int best = -1;
    STrace hit{};
    for (int i = 0; i < (int)mBones.size(); i++)
    {
        SMotionBone& b = mBones[i];
        if (b.mnNumVertexes <= 0)
            continue;
        const float* m = b.mObjMatrix;
        float s[3], e[3];
        for (int k = 0; k < 3; k++)
        {
            float ds[3] = { request->start[0] - m[12], request->start[1] - m[13], request->start[2] - m[14] };
            float de[3] = { request->end[0] - m[12], request->end[1] - m[13], request->end[2] - m[14] };
            // Dotting the offset with the bone's axes undoes its rotation. This stands in for a
            // full inverse only while the axes are unit length and perpendicular.
            s[k] = ds[0] * m[4 * k] + ds[1] * m[4 * k + 1] + ds[2] * m[4 * k + 2];
            e[k] = de[0] * m[4 * k] + de[1] * m[4 * k + 1] + de[2] * m[4 * k + 2];
        }
        int head = gServices.fnBoxHeadnode(b.mMins, b.mMaxs);
        STrace tr{};
        gServices.fnTraceWorld(&tr, s, e, mins, maxs, head, -1);
        // The strict comparison means that on equal fractions the bone with the lower index wins.
        if (tr.fraction < 1 && (best < 0 || tr.fraction < hit.fraction))
        {
            best = i;
            hit = tr;
        }
    }
    if (best < 0)
    {
        result->zone = -1;
        return 0;
    }
    const float* m = mBones[best].mObjMatrix;
    result->fraction = hit.fraction;
    result->zone = best;
    for (int k = 0; k < 3; k++)
    {
        // The fraction found in bone space also holds along the original segment, so the end point
        // needs no transform back. With start 100, end 0 and fraction 0.25 the coordinate is 75.
        // The normal does have to be rotated back by the bone's axes.
        result->endpos[k] = request->start[k] + hit.fraction * (request->end[k] - request->start[k]);
        result->plane.normal[k] = hit.plane.normal[0] * m[k] + hit.plane.normal[1] * m[4 + k] +
                                  hit.plane.normal[2] * m[8 + k];
    }
    return 1;
}

// A zone value of 0 counts as unset and gives 1, as does a bone without a valid zone.
float CRModelMotion::mfGetBoneScale(int bone)
{
    int z = mfGetBoneZone(bone);
    if (z < 0 || mZones[z].mfTakeDamage == 0)
        return 1.0f;
    return mZones[z].mfTakeDamage;
}

// Adds damage to a zone of the object, clamped, and sets the zone's level.
static void ZoneDamage(CModelUser* object, int zone, float damage, float minimum, float maximum)
{
    // The zone index is not checked here, so callers must keep it below NUM_DAMAGE_ZONES.
    float* values = object->mfZoneDamage();
    unsigned char* levels = object->mfZoneLevels();
    float v = values[zone] + damage;
    if (v < minimum)
        v = minimum;
    // The maximum is applied last, so it wins if the two limits conflict.
    if (v >= maximum)
        v = maximum;
    values[zone] = v;
    // Level 1 starts at exactly 30 and level 2 at exactly 50. A zone at 25 that takes 10 within
    // limits of 0 and 100 ends at 35, level 1.
    levels[zone] = v < 30 ? 0 : v < 50 ? 1 : 2;
}

int CRModelMotion::mfAddDamage(CModelUser* object, float damage, float minimum, float maximum)
{
    if (!object)
        return 0;
    // Zones past NUM_DAMAGE_ZONES take no damage even if the model defines them.
    for (int z = 0; z < (int)mZones.size() && z < NUM_DAMAGE_ZONES; z++)
        ZoneDamage(object, z, damage, minimum, maximum);
    return 0;
}

// Returns -1 when nothing was damaged, otherwise the object's skin as read after the damage is
// stored.
int CRModelMotion::mfAddBoneDamage(CModelUser* object, float damage, int bone, float minimum, float maximum)
{
    int z = mfGetBoneZone(bone);
    if (!object || z < 0 || z >= NUM_DAMAGE_ZONES)
        return -1;
    ZoneDamage(object, z, damage, minimum, maximum);
    return object->mfModelSkin();
}

// Checks both the bone index and the zone stored in it, so any result other than -1 is a valid
// index into mZones.
int CRModelMotion::mfGetBoneZone(int bone)
{
    if (bone < 0 || bone >= (int)mBones.size())
        return -1;
    int z = mBones[bone].mnZone;
    return z >= 0 && z < (int)mZones.size() ? z : -1;
}

// Despite its name it takes a bone index, and it returns -1 if that bone has no valid zone.
int CRModelMotion::mfGetZoneType(int bone)
{
    int z = mfGetBoneZone(bone);
    return z < 0 ? -1 : mZones[z].mnType;
}

// Takes no animation state, so it applies no stored pose before transforming the bones. If the
// alias is unknown, out keeps its old contents and the caller gets no signal.
void CRModelMotion::mfGetBonePos(CModelUser* object, const char* alias, float* out)
{
    const SBoneAlias* a = mfFindAlias(alias);
    if (!a || !object || !out)
        return;
    float objT[16];
    MotionObjectTransform(object->mfModelOrigin(), object->mfModelAngles(), objT);
    mfTransformBones(objT, false);
    memcpy(out, mBones[a->mnBone].mObjMatrix + 12, 3 * sizeof(float));
}

int CRModelMotion::mfGetNumZones() { return (int)mZones.size(); }
