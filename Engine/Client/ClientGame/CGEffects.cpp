// Object effects: the local pool and its effects, effector binding and the
// life of an object's effector, the per-frame effects (rotation, light, loop
// sound), items with their handles and icons, the trails of missiles and
// debris, and the sky's lightning with its thunder.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Effector.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdlib>
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Sound/Sound.h"
#include <cstring>

// Effects spawned by the client take reusable pool slots, and effectors are bound to pool and
// snapshot objects alike. A spawn stores an effector handle without binding it; on a later
// per-frame pass mfObjectEffects sees the handle without an instance and binds it, and
// mfEffectorLife ends it. Shared effectors are just pointed at, while clones belong to the object
// and must go back through mfReleaseEffector before the pointer is dropped. Item rows turn into
// handles at their first use and stay cached in maItems until a reset. Trails and thunder are
// measured against mTime, so they don't depend on the frame rate.
static_assert((int)NUM_ITEMS <= (int)CG_ITEM_ROWS, "client item handles");

namespace {

// Index 0, an empty name and an unset lookup hook give -1 alike, a value that no object's model
// index can match in mfFindItemByModel.
int ModelHandle(const char* name)
{
    if (!name || !*name || !gfnModelIndexForName)
        return -1;
    const int h = gfnModelIndexForName(name);
    return h > 0 ? h : -1;
}

} // namespace

void CClientGame::mfResetItemHandles()
{
    // Clearing mbResolved with the rest makes the next user of a row look it up again. The zeroed
    // handles themselves mean nothing until then.
    memset(maItems, 0, sizeof maItems);
}

void CClientGame::mfResolveItem(int row)
{
    SGameItem* it = ItemByIndex(row);
    if (!it || row >= CG_ITEM_ROWS)
        return;
    // Callers test mbResolved first, so the name lookups run once per row. A row refused above
    // stays unresolved.
    SItemHandles& h = maItems[row];
    h.mnWorldModel = ModelHandle(it->worldModel);
    h.mnWeaponModel = ModelHandle(it->weaponModel);
    h.mnHandsModel = ModelHandle(it->handsModel);
    const int sound = mfSoundIndexForName(it->pickupSound);
    h.mnSound = sound > 0 ? sound : -1;
    h.mpIcon = mfEffectorForName(it->icon);
    // Set even when some lookups failed, so a missing model or sound isn't searched for again each
    // frame.
    h.mbResolved = 1;
}

SGameItem* CClientGame::mfFindItemByModel(int model)
{
    if (model == 0)
        return nullptr;
    // Rows are resolved along the way, so the first search may do many name lookups while later
    // ones compare numbers. The table ends at the first row without a classname, and of two rows
    // with the same world model the earlier one is found.
    for (int row = 0; row < NUM_ITEMS && gpItemTable[row].classname; row++)
    {
        if (!gpItemTable[row].worldModel)
            continue;
        if (!maItems[row].mbResolved)
            mfResolveItem(row);
        if (maItems[row].mnWorldModel == model)
            return &gpItemTable[row];
    }
    return nullptr;
}

// ---------------------------------------------------------------- the local pool

namespace {

// The mask keeps 15 bits, and 32767 * 3.05185e-05 is about 1, so the result runs from 0 to 1.
float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }

// The renderer's effector of an index, null outside its table.
SEffector* RendererEffector(int index)
{
    if (!gpppEffectors || !*gpppEffectors || index < 0 || index >= MAX_EF_SLOTS)
        return nullptr;
    return (*gpppEffectors)[index];
}

// The effector of a server effector number through the game context's
// handle table; outside the table, or unset: none.
SEffector* ClientEffector(int number)
{
    if (number <= 0 || number >= gClient.mnEffectors || number >= CL_MAXNAMES)
        return nullptr;
    const int index = gClient.maEffectors[number];
    return index > 0 ? RendererEffector(index) : nullptr;
}

// Vector to angles; a zero vector gives zero angles.
void Angles(const float* dir, float* angles)
{
    if (dir[0] == 0 && dir[1] == 0 && dir[2] == 0)
        angles[0] = angles[1] = angles[2] = 0;
    else
        DirectionToAngles(dir, angles);
}

} // namespace

CCObject* CClientGame::mfNewLocalObject()
{
    // The first empty, free or never used slot is taken, and objects are reused rather than
    // deleted. Slots therefore fill from the front, which mfUpdateLocalObjects relies on. The
    // caller must set eCLOBType, or the next call hands out the same slot, and must set the fields
    // not reset here. Null means that the pool is full.
    for (int i = 0; i < CG_LOCAL_OBJECTS; i++)
    {
        CCObject*& slot = mpLocal[i];
        if (!slot)
            slot = new CCObject;
        else if (slot->mCurrent.eCLOBType != CLOB_NONE && slot->mCurrent.eCLOBType != CLOB_FREE)
            continue;
        CCObject* o = slot;
        o->mTrailTime = mTime;
        o->mEndTime = o->mStartTime = 0;
        // Must come before renderfx and mEffectorInst are cleared below: the bit tells that the
        // last user owned a clone, which would leak if its pointer were dropped first.
        if (o->mCurrent.renderfx & RFX_OWNEFFECTOR)
            o->mfReleaseEffector();
        o->mfSetIdentityAxis();
        o->mCurrent.ModIndex = 0;
        o->mCurrent.renderfx = 0;
        o->mLastEffector = 0;
        o->mCurrent.clefindex = 0;
        o->mEffectorInst = nullptr;
        o->mBounceCount = 0;
        o->mSavedModel = 0;
        o->mBounceFactor = 0;
        o->mnSpawnFlags = 0;
        return o;
    }
    return nullptr;
}

void CClientGame::mfReleaseLocalEffectors()
{
    // The objects stay in place. One that keeps its clefindex binds again at its next
    // mfObjectEffects, because it then has no instance.
    for (CCObject* o : mpLocal)
        if (o)
            o->mfReleaseEffector();
    for (CCObject* o : mpObjects)
        if (o)
            o->mfReleaseEffector();
}

// Fills a pool slot according to flags and leaves the binding to mfObjectEffects. Null comes back
// when the media row is missing, the pool is full, or 0x2000 asks for a visibility test that
// fails. Optional inputs count only with their flag: from and dir may be null, and the flags that
// need them are then ignored.
CCObject* CClientGame::mfSpawnLocalEffect(int row, const float* from, const float* at, const float* dir,
                                          int variant, int flags, int ownEffector, int owner)
{
    TRACE_TRY
    if ((flags & 0x2000) && !mfInPVS(at))
        return nullptr;
    if (!mfHasMedia(row))
        return nullptr;
    CCObject* o = mfNewLocalObject();
    if (!o)
        return nullptr;
    o->mCurrent.eCLOBType = CLOB_EFFECT;
    o->mStartTime = mTime;
    o->mnSpawnFlags = flags;
    // The byte keeps the low 8 bits only. Higher flags such as 0x4000 survive in mnSpawnFlags,
    // which the per-frame update tests.
    o->mCurrent.mCLOBFlags = (unsigned char)flags;
    memcpy(o->mLerpOrigin, at, sizeof o->mLerpOrigin);
    memcpy(o->mCurrent.tPos.trBase, at, sizeof o->mCurrent.tPos.trBase);
    o->mEffectorInst = nullptr;
    o->mCurrent.renderfx = ownEffector ? RFX_OWNEFFECTOR : 0;
    o->mLerpAngles[0] = o->mLerpAngles[1] = o->mLerpAngles[2] = 0;
    // 0x10 points the effect along the flight path reflected about dir, which must have unit
    // length. A flight straight down, d = (0,0,-1), onto dir = (0,0,1) gives k = -2 and r =
    // (0,0,1), straight back up. 0x20 takes dir itself.
    if ((flags & 0x10) && from && dir)
    {
        float d[3] = { at[0] - from[0], at[1] - from[1], at[2] - from[2] };
        const float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // When from and at coincide the direction becomes zero instead of a division by zero, and
        // Angles then gives zero angles.
        for (float& c : d)
            c = l > 0 ? c / l : 0;
        const float k = 2 * (d[0] * dir[0] + d[1] * dir[1] + d[2] * dir[2]);
        float r[3];
        for (int i = 0; i < 3; i++)
            r[i] = d[i] - k * dir[i];
        Angles(r, o->mLerpAngles);
    }
    else if ((flags & 0x20) && dir)
        Angles(dir, o->mLerpAngles);
    // A fixed life of 4, which makes mFadeScale 1 / 4 = 0.25 below. The colour of -1 has all its
    // bits set, so each of its bytes reads as 255.
    if (flags & 0x100)
    {
        o->mCurrent.icolor = -1;
        o->mEndTime = mTime + 4;
    }
    if ((flags & 0x1000) && from)
        memcpy(o->mCurrent.origin2, from, sizeof o->mCurrent.origin2);
    // Only the drawn origin moves 8 units along dir; trBase keeps the point that was passed in.
    if ((flags & 0x10000) && dir)
        for (int i = 0; i < 3; i++)
            o->mLerpOrigin[i] += 8 * dir[i];
    // The test for a negative owner keeps -1, which means nobody, from matching a client number
    // that is itself -1.
    o->mMuzzleEntity = owner == mClientNum && owner >= 0 ? mpViewWeapon : nullptr;
    MediaHandle* Media = mfMedia(row, variant, 0, 1);
    NASSERT(Media);
    NASSERT(Media->MediaType == eMT_Effector);
    o->mCurrent.clefindex = Media->handle;
    o->mFadeScale = o->mEndTime != o->mStartTime ? 1 / (o->mEndTime - o->mStartTime) : 0;
    // Comes after the flags are handled, because the axes are worked out from the angles they set.
    o->mfAxisFromAngles();
    return o;
    TRACE_CATCH("CClientGame::mfSpawnLocalEffect")
}

void CClientGame::mfUpdateLocalObjects()
{
    // Stopping at the first null or never used slot is right only because slots are filled in
    // order. Free slots are stepped over, since live ones may follow them.
    for (int i = 0; i < CG_LOCAL_OBJECTS && mpLocal[i] && mpLocal[i]->mCurrent.eCLOBType != CLOB_NONE; i++)
    {
        CCObject* o = mpLocal[i];
        if (o->mCurrent.eCLOBType == CLOB_FREE)
            continue;
        // An effect with 0x4000 that is out of view neither checks events nor enters the scene
        // this frame, but it keeps its slot.
        if ((o->mnSpawnFlags & 0x4000) && !mfInPVS(o->mLerpOrigin))
            continue;
        mfCheckEvents(o);
        CCObject::mfAddToScene(o, 1);
    }
}

// ---------------------------------------------------------------- binding

void CCObject::mfReleaseEffector()
{
    // Indexes from FIRST_CLONE_EFFECTOR on belong to instances this object owns. A lower one is
    // the renderer's shared effector, which other objects may still use, so it is let go without
    // being freed.
    if (mEffectorInst && mEffectorInst->mnIndex >= FIRST_CLONE_EFFECTOR && gpRender)
        gpRender->mfFreeEf(mEffectorInst);
    mEffectorInst = nullptr;
}

// The old instance is released and the effector's clock restarted at now before the lookup, so a
// failed bind leaves the object with no effector at all. fromRenderer tells whether index is a
// renderer index or a server effector number; the two must not be mixed.
void CCObject::mfBindEffector(int index, int fromRenderer, int ownInstance)
{
    mfReleaseEffector();
    mEfTime.mStartTime = gcCLG.mTime;
    mEfTime.mbFinished = 0;
    mBounceCount = 0;
    SEffector* ef = fromRenderer ? RendererEffector(index) : ClientEffector(index);
    if (!ownInstance)
    {
        // EF_REPORTED is kept on the shared effector itself, so the message is printed once for it
        // rather than for each object that binds it.
        if (ef && (ef->mnFlags & EF_NOTFOUND) && !(ef->mnFlags & EF_REPORTED))
        {
            ef->mnFlags |= EF_REPORTED;
            gpSystem->mfPrintf(3, "Effector '%s' not found\n", ef->msName);
            return;
        }
        mEffectorInst = ef;
        return;
    }
    if (!ef)
        return;
    if (ef->mnFlags & EF_NOTFOUND)
    {
        gpSystem->mfPrintf(3, "Effector '%s' not found\n", ef->msName);
        // Gives an object without an end time 0.1 more to live, so that mfEffectorLife can free
        // its pool slot. Testing for zero matters because mfObjectEffects tries again while
        // nothing is bound, and each try would otherwise push the end further away.
        if (mEndTime == 0)
            mEndTime = gcCLG.mTime + 0.1f;
        return;
    }
    mEffectorInst = gpRender ? gpRender->mfCloneEf(ef) : nullptr;
}

void CCObject::mfBindMediaEffector(int row, int fromRenderer, int ownInstance)
{
    if (!gcCLG.mfHasMedia(row))
        return;
    MediaHandle* Media = gcCLG.mfMedia(row, -1, 0, 1);
    NASSERT(Media);
    NASSERT(Media->MediaType == eMT_Effector);
    mfBindEffector(Media->handle, fromRenderer, ownInstance);
}

void CCObject::mfRebindEffector(int fromRenderer)
{
    mfBindEffector(mCurrent.clefindex, fromRenderer, (mCurrent.renderfx & RFX_OWNEFFECTOR) != 0);
}

void CClientGame::mfBindEffector(CCObject* o, int row)
{
    o->mfBindMediaEffector(row, 1, 1);
    // mfRebindEffector and mfNewLocalObject read this bit to tell an own instance from a shared
    // one, so it is set only when something is bound.
    if (o->mEffectorInst)
        o->mCurrent.renderfx |= RFX_OWNEFFECTOR;
}

int CClientGame::mfEffectorLife(CCObject* o, int local)
{
    // A result of 0 means that a local object has ended and its slot is free again, so the caller
    // must not go on with it. Without an effector the end time decides, with one its playing does.
    // Objects that aren't local get 1 in every case and at most lose a finished clone.
    const int kind = o->mCurrent.eCLOBType;
    if (!o->mEffectorInst)
    {
        if (local && o->mStartTime != 0 && o->mEndTime != 0 && mTime > o->mEndTime)
        {
            o->mCurrent.eCLOBType = CLOB_FREE;
            return 0;
        }
        return 1;
    }
    if (local && (kind == CLOB_NONE || kind == CLOB_FREE))
        return 1;
    if (o->mEffectorInst->mfIsPlaying(&o->mEfTime, mTime))
        return 1;
    if (o->mEffectorInst->mnIndex >= FIRST_CLONE_EFFECTOR)
    {
        o->mfReleaseEffector();
        o->mCurrent.renderfx &= ~RFX_OWNEFFECTOR;
    }
    if (local)
    {
        o->mCurrent.eCLOBType = CLOB_FREE;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- per-frame effects

int CClientGame::mfObjectEffects(CCObject* o, int local)
{
    SObjectState& s = o->mCurrent;
    // Comparing with mLastEffector keeps a playing effector from restarting each frame. local also
    // picks the table: local objects hold renderer indexes, the others hold server numbers.
    if (s.clefindex > 0 && (!o->mEffectorInst || s.clefindex != o->mLastEffector))
    {
        o->mLastEffector = (short)s.clefindex;
        o->mfRebindEffector(local);
    }
    // Objects that rotate copy the angles and axes already worked out for the frame, so they turn
    // in step and need no trigonometry of their own. With both bits set the slow rotation wins.
    if (s.renderfx & RFX_SLOWROTATE)
    {
        memcpy(o->mLerpAngles, mSlowAngles, sizeof o->mLerpAngles);
        memcpy(o->mAxis, mSlowAxis, sizeof o->mAxis);
    }
    else if (s.renderfx & RFX_FASTROTATE)
    {
        memcpy(o->mLerpAngles, mFastAngles, sizeof o->mLerpAngles);
        memcpy(o->mAxis, mFastAxis, sizeof o->mAxis);
    }
    const float radius = (s.renderfx & RFX_LIGHT100) ? 100 : (s.renderfx & RFX_LIGHT200) ? 200
                       : (s.renderfx & RFX_LIGHT300) ? 300 : 0;
    if (radius > 0)
    {
        // The colour is packed low byte first: 0x0080FF is passed on as 1, about 0.5 and 0.
        const unsigned c = (unsigned)s.icolor;
        mfAddLight(o->mLerpOrigin, radius, (c & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, ((c >> 16) & 255) / 255.0f);
    }
    if (s.loopSound && gClientLink.mpfnSoundPlay)
    {
        // A server sound number: through the game context's sound table.
        const int index = s.loopSound < gClient.mnSounds ? gClient.maSounds[s.loopSound] : 0;
        if (index > 0)
        {
            // lightstyle serves as the sound's volume here, and a nonzero one adds 32 to the flags
            // (241 against 209). This is the one path that returns 1.
            gClientLink.mpfnSoundPlay(index, -1, s.Id, s.lightstyle ? 241 : 209, o->mLerpOrigin, nullptr, nullptr,
                                      1, s.lightstyle);
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- items

void CClientGame::mfItemUpdate(CCObject* o)
{
    SObjectState& s = o->mCurrent;
    // Icon mode below sets ModIndex to 0, so the model is restored first; without it the item
    // couldn't be found in the table on the next frame.
    if (s.ModIndex == 0 && o->mSavedModel > 0)
        s.ModIndex = (unsigned char)o->mSavedModel;
    SGameItem* it = mfFindItemByModel(s.ModIndex);
    if (!it)
        return;
    const int row = (int)(it - gpItemTable);
    SEffector* icon = row >= 0 && row < CG_ITEM_ROWS ? maItems[row].mpIcon : nullptr;
    if (cg_IconItems.mnValue && icon)
    {
        o->mSavedModel = s.ModIndex;
        s.ModIndex = 0;
        s.clefindex = icon->mnIndex;
        // Passed as local although the item may come from the server, because the icon's mnIndex
        // is a renderer index.
        mfObjectEffects(o, 1);
    }
    else
    {
        // Zeroing clefindex along with the release keeps a leftover icon from being bound again
        // beside the model.
        s.clefindex = 0;
        o->mfReleaseEffector();
    }
    mfAddSceneObject(o);
}

// ---------------------------------------------------------------- trails

namespace {

// The steps of a trail from `from` on, `step` apart and not after now,
// whose sprites of the given life still live at now: the first one in
// *first and their count. An older step's sprite would be gone as it
// spawns, so a trail that falls far behind the clock (a jump of the
// server's time) spawns its live steps only, and a clock too large for the
// step to move it still ends the trail. A trail time that is no number
// starts over at now.
int TrailSteps(float from, float now, double step, float life, double* first)
{
    if (!std::isfinite(from) || !std::isfinite(now)) {
        *first = std::isfinite(now) ? now : from;
        return 0;
    }
    *first = from;
    // A normal case: callers store the time of the next step, so a frame shorter than the step
    // spawns nothing.
    if (from > now)
        return 0;
    const double keep = std::isfinite(life) && life > 0 ? life : 0;
    // With from 0, now 10, step 0.15 and life 2 the gap is 8, so 53 whole steps are skipped, the
    // first is at 7.95 and 14 are left. Skipping whole steps keeps the trail's spacing in phase.
    const double gap = (double)now - from - keep;
    if (gap > 0)
        *first += std::floor(gap / step) * step;
    // A step within rounding of now is not after it.
    return (int)std::floor(((double)now - *first) / step + 1e-4) + 1;
}

} // namespace

void CClientGame::mfSmokeTrail(CCObject* o, const SWeaponInfo* w)
{
    const float now = mTime;
    float here[3], then[3];
    mfEvalTrajectory(&o->mCurrent.tPos, now, here);
    const int contents = mfPointContents(here);
    if (o->mCurrent.tPos.trType == 1)
    {
        // No puffs are laid while trType is 1, but the trail time follows the clock, so a later
        // change of type doesn't begin with a burst.
        o->mTrailTime = now;
        return;
    }
    mfEvalTrajectory(&o->mCurrent.tPos, o->mTrailTime, then);
    const int old = mfPointContents(then);
    if (contents & 0x38)
    {
        if ((contents & 0x20) && (old & 0x20))
            mfBubbleTrail(then, here, w->mPuffSize * 0.25f);
        return;
    }
    static const float white[4] = { 1, 1, 1, 1 };
    double first;
    const int n = TrailSteps(o->mTrailTime, now, 0.05, w->mPuffLife, &first);
    // Each puff is placed where the missile was at that step's time. With cg_SmokeTrail off
    // nothing spawns, yet the trail time still advances, so turning it on doesn't release a
    // backlog.
    for (int i = 0; i < n && cg_SmokeTrail.mnValue; i++)
    {
        const float t = (float)(first + i * 0.05);
        float at[3];
        mfEvalTrajectory(&o->mCurrent.tPos, t, at);
        mfSpawnEffectSprite(at, nullptr, w->mPuffSize, white, w->mPuffLife, t, 0x212, 1);
    }
    // Stores the next step rather than now, so no part of a frame is lost: from 1.00 with now
    // 1.12, steps fall at 1.00, 1.05 and 1.10, and 1.15 is kept.
    o->mTrailTime = (float)(first + n * 0.05);
}

void CCObject::mfBloodTrail(int row)
{
    CClientGame& g = gcCLG;
    // Zero means that the trail hasn't begun. Left at zero it would count as a backlog and lay a
    // full life's worth of sprites at once.
    if (mTrailTime == 0)
        mTrailTime = g.mTime;
    static const float color[4] = { 0.988235f, 0.988235f, 0.988235f, 1 };
    static const float sink[3] = { 0, 0, 50 };
    double first;
    const int n = TrailSteps(mTrailTime, g.mTime, 0.15, 2, &first);
    for (int i = 0; i < n; i++)
    {
        const float t = (float)(first + i * 0.15);
        float at[3];
        CClientGame::mfEvalTrajectory(&mCurrent.tPos, t, at);
        g.mfSpawnEffectSprite(at, sink, 20, color, 2, t, 0x612, row);
    }
    mTrailTime = (float)(first + n * 0.15);
}

void CCObject::mfDebrisTrail()
{
    CClientGame& g = gcCLG;
    if (mTrailTime == 0)
        mTrailTime = g.mTime;
    int row = 0, flags = 0;
    float size = 0, life = 0;
    // The order of the tests matters: the bounce sound wins over the mark row, and a negative mark
    // row means no trail.
    if (mBounceSound == 67 && cg_BrassTrail.mnValue)
        row = 1, flags = 0x212, size = 5, life = 0.5f;
    else if (mMarkRow < 0)
        return;
    else if (mMarkRow == 19 || mMarkRow == 88)
    {
        // Row 19 is the mark mfObjectEvent picks for ordinary blood and 88 the one for Machine
        // objects. mfBloodTrail advances mTrailTime with its own step, hence the return.
        mfBloodTrail(mMarkRow == 19 ? 23 : 87);
        return;
    }
    else
        row = 34, flags = 0x242, size = 30, life = 0.4f;
    static const float color[4] = { 1, 1, 1, 0.4f };
    double first;
    const int n = TrailSteps(mTrailTime, g.mTime, 0.06, life, &first);
    for (int i = 0; i < n && cg_SmokeTrail.mnValue; i++)
    {
        const float t = (float)(first + i * 0.06);
        float at[3];
        CClientGame::mfEvalTrajectory(&mCurrent.tPos, t, at);
        g.mfSpawnEffectSprite(at, nullptr, size, color, life, t, flags, row);
    }
    mTrailTime = (float)(first + n * 0.06);
}

// ---------------------------------------------------------------- lightning

void CClientGame::mfLightning()
{
    const SLightning* L = gpRender ? (const SLightning*)gpRender->mfGetEfParams(7) : nullptr;
    const float now = mTime;
    // Bit 0x4 asks for a strike and is consumed here, while 0x8 stays set until mFlashEnd. Without
    // the effector parameters the request stays pending.
    if ((gScene.mnFlags & 0x4) && L)
    {
        mFlashEnd = now + Rand01() * 0.5f;
        const float f = L->mStrikeFrac;
        for (SThunder& t : mThunder)
        {
            // An mDue of 0 marks a free slot. When all are waiting, the flash still shows but
            // brings no thunder of its own.
            if (t.mDue != 0)
                continue;
            // One fraction drives both values, so later thunder is also quieter. Delays from 1 to
            // 5 with f = 0.25 give 2, and volumes from 0 to 1 give 191.
            t.mDue = now + L->mSndDelayMin + (L->mSndDelayMax - L->mSndDelayMin) * f;
            float v = 255 * (L->mSndVolMin + (L->mSndVolMax - L->mSndVolMin) * (1 - f));
            // Converting a value that isn't finite to int is undefined, so that is tested before
            // the clamp to 0..255.
            int volume = std::isfinite(v) ? (int)v : 0;
            t.mnVolume = volume < 0 ? 0 : (volume > 255 ? 255 : volume);
            break;
        }
        gScene.mnFlags = (gScene.mnFlags & ~0x4) | 0x8;
    }
    if (mFlashEnd != 0 && !(mFlashEnd > now))
    {
        gScene.mnFlags &= ~0x8;
        mFlashEnd = 0;
    }
    // Written as "not later than now", so a due time that is not a number counts as passed and its
    // slot doesn't stay taken.
    for (SThunder& t : mThunder)
        if (t.mDue != 0 && !(t.mDue > now))
        {
            mfGlobalSound(-1, 35, t.mnVolume);
            t.mDue = 0;
        }
}
