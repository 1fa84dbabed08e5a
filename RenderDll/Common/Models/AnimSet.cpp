// Animation sets: the registry shared by the skeletal models, actions and
// their parameters, and the key-frame rules both file forms follow.
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/AnimKeys.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{
// Keeps the list of animation sets, found by name without regard to case, and holds the rules by
// which keys, tracks, actions and zones are added to them. The list owns its sets, a set its
// actions, and an action its tracks and parameter strings, so deleting a set frees the whole tree.
// A track is built by calls to StoreKey, then closed once by FinishTrack and given away by
// SetTrack. Both key functions add to the set's mnKeys, which StoreKey holds to MAX_ANIM_KEYS.
std::vector<CMAnimation*>& Registry()
{
    // A static inside the function is built on the first call, so the list exists even if another
    // file's static initializer asks for it.
    static std::vector<CMAnimation*> sets;
    return sets;
}
} // namespace

SAnimAction::~SAnimAction()
{
    for (SAnimParam& p : mParams)
        if (p.mnType == ANIM_PARAM_STRING)
        {
            // The current value may still be the default's own array. It is freed separately only
            // when the pointers differ.
            if (p.mValue.s != p.mDefault.s)
                delete[] p.mValue.s;
            delete[] p.mDefault.s;
        }
    // Bones without a track have a null entry here, which delete accepts.
    for (SAnimTrack* t : mTracks)
        delete t;
}

SAnimParam* SAnimAction::mfFindParam(const char* name)
{
    // Only mName is compared; the second name isn't searched. The pointer returned goes stale when
    // mParams grows.
    for (SAnimParam& p : mParams)
        if (!strcasecmp(p.mName, name))
            return &p;
    return nullptr;
}

void SAnimAction::mfResetParams()
{
    for (SAnimParam& p : mParams)
    {
        if (p.mnType == ANIM_PARAM_STRING)
        {
            // Frees a string set since the last reset, then lets value and default share one array
            // again. The default itself must survive for later resets.
            if (p.mValue.s != p.mDefault.s)
                delete[] p.mValue.s;
            p.mValue.s = p.mDefault.s;
        }
        else
            p.mValue = p.mDefault;
    }
}

CMAnimation::~CMAnimation()
{
    for (SAnimAction* a : mActions)
        delete a;
}

SAnimAction* CMAnimation::mfFindAction(const char* name)
{
    if (!name)
        return nullptr;
    // NewAction doesn't look for duplicates, so with two actions of one name the earlier one is
    // found.
    for (SAnimAction* a : mActions)
        if (!strcasecmp(a->mName, name))
            return a;
    return nullptr;
}

CMAnimation* CMAnimation::mfFind(const char* name)
{
    // The name goes straight to strcasecmp and must not be null, unlike in mfFindAction.
    for (CMAnimation* s : Registry())
        if (!strcasecmp(s->mName, name))
            return s;
    return nullptr;
}

CMAnimation* CMAnimation::mfFindOrCreate(const char* name)
{
    if (CMAnimation* s = mfFind(name))
        return s;
    std::vector<CMAnimation*>& r = Registry();
    // Grows by a quarter plus 32 when full: from 0 to 32 places, then from 32 to 72.
    if (r.size() == r.capacity())
        r.reserve(r.size() + r.size() / 4 + 32);
    CMAnimation* s = new CMAnimation;
    snprintf(s->mName, sizeof(s->mName), "%s", name);
    // Taken before push_back, so the index equals the position the set is about to get.
    s->mnIndex = (int)r.size();
    r.push_back(s);
    return s;
}

void CMAnimation::mfRemove(CMAnimation* set)
{
    std::vector<CMAnimation*>& r = Registry();
    for (size_t i = 0; i < r.size(); i++)
        if (r[i] == set)
        {
            r.erase(r.begin() + i);
            // The sets behind the gap moved down by one, so their indexes are renewed to match
            // their positions again.
            for (size_t k = i; k < r.size(); k++)
                r[k]->mnIndex = (int)k;
            break;
        }
    delete set;
}

void CMAnimation::mfClearAll()
{
    std::vector<CMAnimation*>& r = Registry();
    for (CMAnimation* s : r)
        delete s;
    r.clear();
    // clear alone keeps the vector's memory; this asks for it to be given back.
    r.shrink_to_fit();
}

int CMAnimation::mfCount() { return (int)Registry().size(); }
CMAnimation* CMAnimation::mfGet(int index)
{
    return index >= 0 && index < mfCount() ? Registry()[index] : nullptr;
}

int MotionFindBone(const CRModelMotion* model, const char* name)
{
    if (!model || !name)
        return -1;
    size_t n = strlen(name);
    for (size_t i = 0; i < model->mBones.size(); i++)
    {
        const char* bone = model->mBones[i].mName;
        // A model's bone name counts only up to its first + or -, so Arm+1 is found as Arm.
        // Comparing lengths as well keeps Ar from matching it.
        size_t len = strcspn(bone, "+-");
        if (len == n && !strncasecmp(bone, name, n))
            return (int)i;
    }
    return -1;
}

int ZoneTypeForName(const char* name)
{
    if (!name)
        return -1;
    // Leg, Hand and Head match as prefixes, so LegLeft gives 2. Body must match in full, and
    // BodyArmor gives -1.
    if (!strncasecmp(name, "Leg", 3))
        return 2;
    if (!strncasecmp(name, "Hand", 4))
        return 1;
    if (!strncasecmp(name, "Head", 4))
        return 3;
    if (!strcasecmp(name, "Body"))
        return 0;
    return -1;
}

// ---------------------------------------------------------------- key rules

SAnimKey FileKey(const float* rot, const float* trans, uint32_t flags, float scale)
{
    // Changes from the file's axes to the model's: x takes -z, y takes -x and z takes y, each
    // scaled. With scale 2, a translation of 1 2 3 becomes -6 -2 4. Angles keep their order and
    // aren't scaled, but the first and third change sign.
    SAnimKey k{};
    k.mAngles[0] = -rot[0];
    k.mAngles[1] = rot[1];
    k.mAngles[2] = -rot[2];
    k.mTrans[0] = -trans[2] * scale;
    k.mTrans[1] = -trans[0] * scale;
    k.mTrans[2] = trans[1] * scale;
    k.mnFlags = flags;
    return k;
}

bool StoreKey(CMAnimation* set, SAnimTrack* track, int frame, SAnimKey key, const char* bone, int dupLevel)
{
    // The range test comes before any arithmetic or resize with frame, and so bounds the length of
    // a track.
    if (frame < 0 || frame > MAX_ANIM_FRAME)
    {
        gpSystem->mfPrintf(3, "KeyFrame %d for bone '%s' outside 0..%d (dropped)\n", frame, bone, MAX_ANIM_FRAME);
        return false;
    }
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(key.mAngles[k]) || !std::isfinite(key.mTrans[k]))
        {
            gpSystem->mfPrintf(3, "KeyFrame %d for bone '%s' is not a number (dropped)\n", frame, bone);
            return false;
        }
    std::vector<SAnimKey>& keys = track->mKeys;
    // The first key stored for a frame wins. Gap keys made by a resize lack the flag and can still
    // be filled, so frames may come in any order.
    if (frame < (int)keys.size() && (keys[frame].mnFlags & ANIMKEY_DEFINED))
    {
        gpSystem->mfPrintf(dupLevel, "Duplicate KeyFrame %i for bone '%s'", frame, bone);
        return false;
    }
    // With 3 keys present, frame 5 needs 5 + 2 - 3 = 4 more: gaps 3 and 4, the key itself and the
    // closing key. The closing key is only reserved here; FinishTrack counts it.
    int grow = frame >= (int)keys.size() ? frame + 2 - (int)keys.size() : 0;   // gap keys, the key, the closing key
    if (set->mnKeys + grow > MAX_ANIM_KEYS)
    {
        gpSystem->mfPrintf(3, "Too many key frames in animation set '%s' (KeyFrame %d for bone '%s' dropped)\n",
                           set->mName, frame, bone);
        return false;
    }
    key.mnFrame = frame;
    key.mnFlags |= ANIMKEY_DEFINED;
    if (frame >= (int)keys.size())
    {
        // Counted before the resize because it needs the old size.
        set->mnKeys += frame + 1 - (int)keys.size();
        keys.resize(frame + 1, SAnimKey{});
    }
    keys[frame] = key;
    return true;
}

void FinishTrack(CMAnimation* set, SAnimTrack* track)
{
    std::vector<SAnimKey>& keys = track->mKeys;
    int last = -1;
    for (size_t i = 0; i < keys.size(); i++)
    {
        // A gap takes a full copy of the last defined key, its mnFrame included: with keys at 0
        // and 3, entries 1 and 2 repeat key 0. Gaps before the first defined key stay zero and
        // undefined.
        if (keys[i].mnFlags & ANIMKEY_DEFINED)
            last = (int)i;
        else if (last >= 0)
            keys[i] = keys[last];
    }
    if (keys.empty())
        return;
    // The last key is doubled so that it too has a key after it. The copy keeps the same mnFrame.
    SAnimKey closing = keys.back();
    closing.mnFlags |= ANIMKEY_DEFINED;
    keys.push_back(closing);
    set->mnKeys++;
}

void SetTrack(SAnimAction* action, int bone, SAnimTrack* track)
{
    // The array is indexed by bone, with null for bones in between that have no track. The bone
    // must not be negative.
    if ((int)action->mTracks.size() <= bone)
        action->mTracks.resize(bone + 1, nullptr);
    // The action owns its tracks, so an earlier one for this bone is freed before its slot is
    // overwritten.
    delete action->mTracks[bone];
    action->mTracks[bone] = track;
}

SAnimAction* NewAction(CMAnimation* set, const char* name)
{
    SAnimAction* a = new SAnimAction;
    // The id is the action's position in mActions.
    a->mnId = (int)set->mActions.size();
    snprintf(a->mName, sizeof(a->mName), "%s", name ? name : "");
    set->mActions.push_back(a);
    return a;
}

void AddZone(CRModelMotion* model, const SDamageZone& zone)
{
    // Zones past NUM_DAMAGE_ZONES are dropped because the engine object keeps its zone damage and
    // levels in arrays of that size.
    if (model->mZones.size() >= NUM_DAMAGE_ZONES)
    {
        gpSystem->mfPrintf(3, "More than %d damage zones in model '%s' (zone '%s' dropped)\n", NUM_DAMAGE_ZONES,
                           model->mName, zone.mName);
        return;
    }
    model->mZones.push_back(zone);
}
