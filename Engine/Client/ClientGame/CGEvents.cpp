// Events: momentary happenings the server reports on an object, by a
// short-lived event object or in the local player's state, each turned once
// into effects, marks, sounds and animation starts; and the sounds the
// events play.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Material.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Sound/Sound.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Events are detected by a change of number and turned once into effects, marks, sounds and
// animation starts. mfCheckEvents finds them on objects and mfPlayerStateEvents in the local
// player's state; both leave the event in an object's state and end in mfObjectEvent, whose switch
// does the work. The 0x300 bits of an event take part in the comparison but not in its number, so
// a repeated event can still count as new. Sounds narrow down from a media row to a sound index,
// and a missing row, index or sound hook makes them silent.
const char* const kEventNames[57] = {
    "FirstEvent", "BulletMark", "GrenadeMark", "RocketMark", "BeamMgun", "BeamBlaster", "BeamSonic",
    "BeamMgunMark", "BeamBlasterMark", "BreakableMark", "BeamSonicMark", "TargetSpot", "BloodExplode",
    "BloodMark", "BloodFlow", "PlayerGibs", "WaterTouch", "WaterClear", "WaterUnder", "WaterLeave", "FallFar",
    "FallMedium", "FallShort", "Step4", "Step8", "Step12", "Step16", "ItemPickup", "ItemRespawn", "JumpPad",
    "Sound", "GlobalSound", "Pain", "CreateBodyQue", "TeleOut", "PlayerDeath", "PlayerJump", "PlayerSpawn",
    "PlayerAttack", "PowerupRegenerate", "WeaponFire", "SupersonicExplode", "FirePistol", "FireMachinegun",
    "FireShotgun", "FireGlauncher", "FireRlauncher", "FireRifle", "FireHyperblaster", "FireSupersonic",
    "CreateSonicCloud", "SonicPreFire", "CTF_RetFlag", "CTF_CapFlag", "PlayerGurp", "PulserMark", "LastEvent",
};

const float kWhite98[4] = { 0.988235f, 0.988235f, 0.988235f, 1 };

float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }

// The registry name of a model index, "" without one.
const char* ModelName(int index)
{
    CModel* m = index > 0 ? ModelAt(index) : nullptr;
    return m ? m->mName : "";
}

bool Machine(const CCObject* o)
{
    // Matches on the first 13 characters, case ignored, so longer names with that beginning count
    // too. A null object gives false, and callers then use the ordinary blood rows.
    return o && !strncasecmp(ModelName((unsigned char)o->mCurrent.ModIndex), "players/lr300", 13);
}

} // namespace

const char* EventName(int event)
{
    // Expects the number without its 0x300 bits: 34 reads entry 2, "GrenadeMark".
    return event >= 32 && event <= 88 ? kEventNames[event - 32] : "Unknown";
}

// ---------------------------------------------------------------- detection

void CClientGame::mfCheckEvents(CCObject* o)
{
    SObjectState& s = o->mCurrent;
    if (s.eCLOBType > 32)
    {
        // An mLastEvent above 32 means that this event object has fired. It must be reset before
        // the same object can stand for another event.
        if (o->mLastEvent > 32)
            return;
        s.eEvent = o->mLastEvent = s.eCLOBType;
    }
    else
    {
        if (s.eEvent == o->mLastEvent)
            return;
        // Stored before the range test, so that a return to no event is remembered too and the
        // same number can fire again afterwards.
        o->mLastEvent = s.eEvent;
        // 0x122 without the 0x300 bits is 0x22, event 34; a result of 32 or less is no event.
        if ((s.eEvent & ~0x300) <= 32)
            return;
    }
    // Placed at the snapshot's time rather than the drawn time, because the event belongs to where
    // the object was then. mTime stands in when there is no snapshot.
    mfEvalTrajectory(&s.tPos, mSnap ? mSnap->serverTime : mTime, o->mLerpOrigin);
    mfObjectEvent(o, o->mLerpOrigin);
}

// ---------------------------------------------------------------- sounds

void CClientGame::mfObjectSoundIndex(int channel, int object, int index, int volume)
{
    // The sound's place is read from the object table, so an object the client doesn't hold makes
    // no sound.
    if (index < 1 || object < 0 || object >= MAX_CLIENT_OBJECTS || !mpObjects[object] || !gClientLink.mpfnSoundPlay)
        return;
    const float* at = mpObjects[object]->mLerpOrigin;
    if (cg_ShowEvents.mnValue)
    {
        CSoundItem* item = gSound.mfItem(index);
        gpSystem->mfPrintf(5, "Sound for ind: %s, obj: %i at (%d %d %d)\n", item ? item->mszName : "", object,
                           (int)at[0], (int)at[1], (int)at[2]);
    }
    // Most event sounds pass a volume of 0, which leaves 32 out of the flags (129 against 161).
    gClientLink.mpfnSoundPlay(index, channel, object, volume ? 161 : 129, at, nullptr, nullptr, 0, volume);
}

void CClientGame::mfObjectSound(int channel, int object, int row, int volume)
{
    // Tested first because the result of mfMedia is used below without a check for null.
    if (!mfHasMedia(row))
        return;
    MediaHandle* Media = mfMedia(row, -1, 0, 1);
    NASSERT(Media->MediaType == eMT_Sound);
    mfObjectSoundIndex(channel, object, Media->handle, volume);
}

void CClientGame::mfGlobalSoundIndex(int channel, int index, int volume)
{
    if (index < 1 || !gClientLink.mpfnSoundPlay)
        return;
    static const float zero[3] = {};
    // Object -1 and a zero position tie the sound to no object and no place.
    gClientLink.mpfnSoundPlay(index, channel, -1, volume ? 32 : 0, zero, nullptr, nullptr, 0, volume);
}

void CClientGame::mfGlobalSound(int channel, int row, int volume)
{
    if (!mfHasMedia(row))
        return;
    MediaHandle* Media = mfMedia(row, -1, 0, 1);
    NASSERT(Media->MediaType == eMT_Sound);
    mfGlobalSoundIndex(channel, Media->handle, volume);
}

void CCObject::mfPlayerSound(int channel, int row, int volume)
{
    static const struct { const char* model; const char* folder; } kFolders[] = {
        { "players/ron.nmd", "player/ron/" },         { "players/fatman.nmd", "player/ron/" },
        { "players/baster.nmd", "player/baster/" },   { "players/Rock_Ray.nmd", "player/baster/" },
        { "players/paul.nmd", "player/baster/" },     { "players/lr300.nmd", "player/lr300/" },
        { "players/RD_600M.nmd", "player/lr300/" },   { "players/kc_301f.nmd", "player/lr300/" },
        { "players/cat.nmd", "player/cat/" },
    };
    // The voice goes by the second model: "players/cat.nmd" reads from player/cat/, and a model
    // not listed from player/default/. Just the media row's name is used, not its handle, since
    // one row stands for a different file in each voice folder.
    const char* model = ModelName((unsigned char)mCurrent.ModIndex2);
    const char* folder = "player/default/";
    for (const auto& f : kFolders)
        if (!strcasecmp(model, f.model))
            folder = f.folder;
    MediaHandle* Media = gcCLG.mfHasMedia(row) ? gcCLG.mfMedia(row, -1, 0, 0) : nullptr;
    if (!Media || !Media->Name || !gClientLink.mpfnSoundIndex || !gClientLink.mpfnSoundPlay)
        return;
    char name[256];
    snprintf(name, sizeof name, "%s%s", folder, Media->Name);
    const int index = gClientLink.mpfnSoundIndex(name, 0);
    if (index < 1)
        return;
    gClientLink.mpfnSoundPlay(index, channel, -1, volume ? 33 : 1, mLerpOrigin, nullptr, nullptr, 0, volume);
}

void CClientGame::mfPainSound(CCObject* o, int health)
{
    if (!o)
        return;
    // Pain that comes sooner than this after the last sound is dropped without moving mPainTime,
    // so steady damage still sounds at this interval.
    const float wait = o->mCurrent.angles2[0] == 511 ? 0.3f : 0.5f;
    if (mTime - o->mPainTime < wait)
        return;
    // The rows go by health: 10 plays 55, 30 plays 56, 60 plays 57, and 75 or more plays 58.
    o->mfPlayerSound(-1, health < 25 ? 55 : health < 50 ? 56 : health < 75 ? 57 : 58, 0);
    o->mPainTime = mTime;
    o->mPainToggle ^= 1;
}

// ---------------------------------------------------------------- pickups and landings

void CClientGame::mfItemPickup(int item)
{
    SGameItem* it = ItemByIndex(item);
    if (!it || item >= CG_ITEM_ROWS)
        return;
    // The icon read next is valid only for a resolved row.
    if (!maItems[item].mbResolved)
        mfResolveItem(item);
    gInterface.mEventIcon = maItems[item].mpIcon;
    mnPickupItem = item;
    mPickupTime = mPickupFlashTime = mTime;
    if (it->shortName)
        gpSystem->mfPrintf(5, "%s\n", LocalizedText(CName(it->shortName, NAME_ADD)));
    // Comparing with stats[2] keeps the pickup of a weapon already in use from starting a switch.
    // mPlayerObject may be null, and the pickup is then shown without one.
    if (it->kind == IT_WEAPON && mPS.autoswitch && item != mPS.stats[2] && mPlayerObject)
    {
        mPlayerObject->mPendingWeapon = (short)item;
        mPlayerObject->mfStartWeaponSwitch();
        mWeaponState.stats[1] = mPredicted.stats[1];
        mWeaponState.weapon_switchto = mPredicted.stats[1];
        mPlayerObject->mFireTime = 0;
    }
}

void CClientGame::mfLanding(CCObject* o, const float* at, int parm)
{
    // The event carries the speed in tens, so 45 means 450. The sound is chosen by the damage such
    // a fall would do, not by the speed: above 10 plays row 47, above 7 row 46, and less plays
    // neither.
    const float speed = parm * 10.0f;
    const float hurt = FallingDamage(speed, gClientLink.mnGameMode != 1);
    if (hurt > 10)
        mfObjectSound(-1, o->mCurrent.Id, 47, 0);
    else if (hurt > 7)
        mfObjectSound(-1, o->mCurrent.Id, 46, 0);
    // Set before the speed test below, so gentle landings reach mLandingImpact too. The number is
    // compared as well, since the player's snapshot object need not be mPlayerObject.
    if (o == mPlayerObject || o->mCurrent.Id == mClientNum)
        mLandingImpact = speed;
    if (speed <= 200)
        return;
    // The box starts 20 above the landing point, so that it doesn't begin in the floor, and
    // reaches 100 below it.
    const float from[3] = { at[0], at[1], at[2] + 20 }, to[3] = { at[0], at[1], at[2] - 100 };
    const float mins[3] = { -16, -16, 0 }, maxs[3] = { 16, 16, 64 };
    CMaterial* mat = o->mfTraceMaterial(from, to, mins, maxs);
    // A material has no landing sound of its own: the footstep sound.
    if (!mat || mat->mFootSound < 1 || !gClientLink.mpfnSoundPlay)
        return;
    // Louder with speed: 400 gives 0.8, a volume of about 204, and from about 534 on it is the
    // full 255.
    float v = speed * 0.0015f + 0.2f;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    gClientLink.mpfnSoundPlay(mat->mFootSound, 0, o->mCurrent.Id, 35, at, nullptr, nullptr, 0, (int)(255 * v));
}

// ---------------------------------------------------------------- dispatch

void CClientGame::mfObjectEvent(CCObject* o, const float* pos)
{
    TRACE_TRY
    SObjectState& s = o->mCurrent;
    const int event = s.eEvent & ~0x300;
    // The parameter's meaning depends on the event: a normal's index, a speed, a count, an item
    // row, a sound number, a health or an object's number.
    const int parm = s.eventParm;
    if (cg_ShowEvents.mnValue)
        gpSystem->mfPrintf(5, "Event: %i (%s), obj: %i at (%d %d %d)\n", event, EventName(event), s.Id, (int)pos[0],
                           (int)pos[1], (int)pos[2]);
    // Looked up for all events, though only some use it. A parameter outside the table leaves the
    // normal pointing straight up.
    float normal[3] = { 0, 0, 1 };
    if (parm >= 0 && parm < NUMVERTEXNORMALS)
        memcpy(normal, gNormalTable[parm], sizeof normal);
    const bool local = o == mPlayerObject || s.Id == mClientNum;
    // An object named by a number of the event: the local player, or one the
    // client holds; else none.
    auto named = [&](int n) -> CCObject* {
        if (n == mClientNum && mPlayerObject)
            return mPlayerObject;
        return const_cast<CCObject*>(mfHeldObject(n));
    };
    auto mark = [&](int row, float size, int flags) {
        if (!mfHasMedia(row))
            return;
        MediaHandle* Media = mfMedia(row, -1, 0, 1);
        NASSERT(Media);
        NASSERT(Media->MediaType == eMT_Effector);
        // The random turn keeps repeated marks from looking alike. A handle or size that isn't
        // positive leaves no mark.
        if (Media->handle > 0 && size > 0)
            mfImpactMark(Media->handle, pos, normal, Rand01() * 360, 1, 1, 1, 1, flags, size, 0);
    };
    auto effect = [&](int row, const float* from, int flags) {
        // Each effect gets an own effector instance, and owner -1 keeps it off the view weapon.
        // dir is null, so spawn flags that need a direction do nothing here.
        mfSpawnLocalEffect(row, from, pos, nullptr, -1, flags, 1, -1);
    };
    auto bloodExplode = [&](int row) {
        if (!cg_Blood.mnValue)
            return;
        CCObject* hit = named(parm);
        // The local player's own hit is left out in first person and shown in third. An object the
        // client doesn't hold shows nothing.
        if (!hit || (hit == mPlayerObject && !mbThirdPerson))
            return;
        if (row < 0)
            row = Machine(hit) ? 98 : 17;
        // The pool of sprites may give none, hence the test before the rise of 50 is set.
        if (SCGSprite* sp = mfSpawnSprite(pos, row, 0x612, 1, -1, 20, kWhite98))
            sp->mTraj.trDelta[2] = 50;
    };
    auto bloodMark = [&](int row) {
        if (!cg_Blood.mnValue)
            return;
        if (row < 0)
        {
            CCObject* ground = named(s.groundObjectNum);
            // A ground object that is named but not held gives no mark, since its kind can't be
            // told. CG_NO_GROUND and 0 go on with a null ground, for which Machine is false and
            // row 19 is used.
            if (!ground && s.groundObjectNum != CG_NO_GROUND && s.groundObjectNum != 0)
                return;
            row = Machine(ground) ? 88 : 19;
        }
        // The size varies from 10 to 29.
        mark(row, 10 + (float)(rand() % 20), 3);
    };
    auto teamSound = [&](int own, int red, int blue) {
        // The own-team test must come first, because the local player's team also matches 1 or 2
        // below. Any other parameter is silent.
        if (parm == mPS.persistant[2])
            mfGlobalSound(-1, own, 0);
        else if (parm == 1)
            mfGlobalSound(-1, red, 0);
        else if (parm == 2)
            mfGlobalSound(-1, blue, 0);
    };
    switch (event)
    {
    // Known events that need nothing done here; listing them keeps them from the message in the
    // default case.
    case 32: case 36: case 37: case 43: case 70:
        break;
    case 33: case 39:
        mfBulletImpact(s.origin2, pos, normal);
        mark(20, 8, 18);
        break;
    case 34:
        effect(4, nullptr, 0);
        effect(5, nullptr, 0);
        effect(12, nullptr, 0);
        mfDebrisBurst(pos, 5, normal);
        mfObjectSound(-1, s.Id, 62, 0);
        mark(21, 30, 18);
        break;
    case 35:
        effect(8, nullptr, 0);
        effect(9, nullptr, 0);
        mfDebrisBurst(pos, 8, normal);
        mfObjectSound(-1, s.Id, 60, 0);
        mark(21, 50, 18);
        break;
    case 38:
    {
        // A copy, because mfBarrelEnd takes an array it can change and pos is const. 0x1000 makes
        // mfSpawnLocalEffect store this point in origin2, as the other end of the effect.
        float bone[3] = { pos[0], pos[1], pos[2] };
        mfBarrelEnd(bone);
        effect(14, bone, 0x1000);
        break;
    }
    case 40:
        mfBlasterImpact(pos, normal);
        mark(6, 16, 18);
        break;
    case 41:
    {
        static const float up[3] = { 0, 0, 1 };
        // The parameter is a number of pieces here, held to 0..16 so that one event can't flood
        // the pool.
        mfDebrisBurst(pos, parm < 0 ? 0 : (parm > 16 ? 16 : parm), up);
        break;
    }
    // -1 lets the row follow the object that was hit; events 88 and 89 force the other rows
    // whatever the object is.
    case 44: bloodExplode(-1); break;
    case 88: bloodExplode(98); break;
    case 45: bloodMark(-1); break;
    case 89: bloodMark(88); break;
    case 46:
        mfBloodFlow(pos, normal, Machine(o) ? 99 : 18);
        break;
    case 47:
        mfSpawnGibs(pos, parm);
        break;
    case 48: mfObjectSound(-1, s.Id, 49, 0); break;
    case 49: mfObjectSound(-1, s.Id, 52, 0); break;
    case 50: mfObjectSound(-1, s.Id, 51, 0); break;
    case 51: mfObjectSound(-1, s.Id, 50, 0); break;
    case 53:
        mfLanding(o, pos, parm);
        break;
    case 59:
        // Checked here because the row indexes maItems directly below.
        if (parm < 0 || parm >= NUM_ITEMS || !ItemByIndex(parm))
            break;
        if (!maItems[parm].mbResolved)
            mfResolveItem(parm);
        // The sound plays for whichever object picked the item up, while the icon, message and
        // weapon switch of mfItemPickup are for the local player. An unresolved sound is -1 and
        // stays silent.
        mfObjectSoundIndex(-1, s.Id, maItems[parm].mnSound, 0);
        if (local)
            mfItemPickup(parm);
        break;
    case 61: mfObjectSound(-1, s.Id, 53, 0); break;
    case 62:
    case 63:
    {
        // A server sound number, which goes through the client's sound table. Numbers out of range
        // become 0, which both sound functions ignore.
        const int index = parm > 0 && parm < gClient.mnSounds && parm < CL_MAXNAMES ? gClient.maSounds[parm] : 0;
        if (event == 62)
            mfObjectSoundIndex(-1, s.Id, index, s.lightstyle);
        else
            mfGlobalSoundIndex(-1, index, s.lightstyle);
        break;
    }
    case 64:
        // The local player's pain is sounded by mfPainFromState from the drop in health, so
        // handling it here too could ask for the sound twice.
        if (!local)
            mfPainSound(o, parm);
        break;
    case 65: o->mfStartCorpse(parm); break;
    case 66: mfSpawnLocalEffect(76, nullptr, pos, nullptr, -1, 0, 1, -1); break;
    case 67:
        o->mfPlayerSound(-1, 59, 0);
        o->mfStartDeath(parm);
        break;
    case 68:
        o->mfPlayerSound(-1, 48, 0);
        o->mAnimFlags |= 0x8;
        break;
    case 69:
        // The player who spawns is named by the parameter and may not be the object that carries
        // the event.
        if (CCObject* p = named(parm))
            mfPlayerSpawn(p);
        break;
    case 72:
        mfWeaponFire(o);
        if (local)
        {
            mFireTime = mTime;
            mnFireWeapon = mPredicted.stats[2];
        }
        break;
    case 73: mfSupersonicExplosion(o); break;
    case 74: case 75: case 76: case 77: case 78: case 79: case 80: case 81:
        // Events 74 to 81 become kick types 1 to 8, so these event numbers must stay consecutive
        // and in order.
        mnKickType = (short)(event - 73);
        break;
    case 82: effect(86, nullptr, 0); break;
    case 83:
        // Shown only on the client whose number the event carries.
        if (parm == mClientNum)
        {
            float at[3] = { pos[0], pos[1], pos[2] };
            mfBarrelEnd(at);
            mfSpawnSprite(at, 89, 0x8110, 1.5f, -1, 2, kWhite98);
        }
        break;
    case 84: teamSound(90, 91, 92); break;
    case 85: teamSound(93, 94, 95); break;
    case 86: o->mfPlayerSound(-1, parm ? 97 : 96, 0); break;
    case 87: mfPulserRibbon(s.origin2, pos, normal); break;
    default:
        gpSystem->mfPrintf(3, "Unknown SnapEvent type %d\n", event);
        break;
    }
    TRACE_CATCH("CClientGame::mfObjectEvent")
}

// ---------------------------------------------------------------- the player state

void CClientGame::mfPlayerStateEvents(PlayerState* now, PlayerState* old)
{
    // numObj names the object this event belongs to, which may not be the player. It is held to
    // the object table's range before the lookup, and an event equal to the old state's isn't
    // played again.
    if (now->externalEvent && now->externalEvent != old->externalEvent && now->numObj >= 0 &&
        now->numObj < MAX_CLIENT_OBJECTS)
    {
        CCObject* o = mfObjectNum(now->numObj);
        o->mCurrent.eEvent = now->externalEvent;
        o->mCurrent.eventParm = now->externalEventParm;
        mfObjectEvent(o, o->mLerpOrigin);
    }
    if (!mPlayerObject)
        return;
    // The state keeps its last two events in slots picked by the low bit of their sequence number.
    // With eventSequence 7 the loop takes 5 and 6, slots 1 and 0, so the older one plays first;
    // anything older than those two is gone.
    for (int i = now->eventSequence - 2; i < now->eventSequence; i++)
    {
        const int slot = i & 1;
        // An event is skipped only when its number is unchanged and its sequence was already in
        // the old state. The same event twice in a row thus plays twice, and one replaced in its
        // slot plays as well.
        if (now->events[slot] == old->events[slot] && i < old->eventSequence)
            continue;
        if ((now->events[slot] & ~0x300) <= 32)
            continue;       // an empty slot
        // mfObjectEvent reads the event and its parameter from the object's state, so they are
        // copied there first.
        mPlayerObject->mCurrent.eEvent = now->events[slot];
        mPlayerObject->mCurrent.eventParm = now->eventParms[slot];
        mfObjectEvent(mPlayerObject, mPlayerObject->mLerpOrigin);
    }
}

void CClientGame::mfPainFromState(PlayerState* now, PlayerState* old)
{
    if (now->ePM == 5 || !mPlayerObject)
        return;
    // A loss of a single point is silent: 100 to 99 plays nothing, 100 to 98 does. Health of 0 or
    // less makes no pain sound.
    if (now->stats[0] > 0 && now->stats[0] < old->stats[0] - 1)
        mfPainSound(mPlayerObject, now->stats[0]);
}
