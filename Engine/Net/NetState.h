#pragma once
// The three records that cross the network as deltas, and the net field
// tables that drive their coding. None holds a pointer: sizes and offsets
// are fixed, since the field tables address the fields by offset.
#include <cstddef>
#include "RenderDll/Common/Models/AnimState.h"

struct STrajectory
{
    int   trType;
    float trTime;
    float trDuration;
    float trBase[3];
    float trDelta[3];
    float trGravity;
};
static_assert(sizeof(STrajectory) == 40, "STrajectory is 40 bytes");

// Network state of one object.
struct SObjectState
{
    int           Id;               // 0-1023, 0 is the world
    float         origin2[3];
    float         angles2[3];
    int           clefindex;
    int           renderfx;         // 0x20: portal whose view is added to the snapshot
    int           icolor;
    int           solid;
    float         time;
    float         time2;
    int           eCLOBType;
    unsigned char mCLOBFlags;
    STrajectory   tPos;
    STrajectory   tAngles;
    unsigned char ModGroupEfs[8];
    unsigned char ModIndex;
    unsigned char ModIndex2;
    unsigned char ModEfNum;
    unsigned char ModBonesEfNum;
    unsigned char spawncount;
    unsigned char weapon;
    unsigned char weapon_switch;
    unsigned char loopSound;
    unsigned char lightstyle;
    int           eEvent;           // above 32 an event, 32 none
    int           eventParm;
    int           groundObjectNum;  // 1023 none
    int           powerupBits;
};
static_assert(sizeof(SObjectState) == 176, "SObjectState is 176 bytes");
static_assert(offsetof(SObjectState, mCLOBFlags) == 56, "SObjectState layout");
static_assert(offsetof(SObjectState, tPos) == 60, "SObjectState layout");
static_assert(offsetof(SObjectState, tAngles) == 100, "SObjectState layout");
static_assert(offsetof(SObjectState, ModGroupEfs) == 140, "SObjectState layout");
static_assert(offsetof(SObjectState, eEvent) == 160, "SObjectState layout");

// One user command.
struct SUCmd
{
    float          time;            // seconds
    short          viewangles[3];   // degrees * 65536 / 360
    signed char    forwardmove;
    signed char    sidemove;
    signed char    upmove;
    unsigned char  pad;
    unsigned short buttons;         // 0x1 attack, 0x2 second button
};
static_assert(sizeof(SUCmd) == 16, "SUCmd is 16 bytes");
static_assert(offsetof(SUCmd, buttons) == 14, "SUCmd layout");

// State of one player: movement, view, events, damage, models, stats,
// ammunition and powerups. The transmitted fields come first in the order the
// record keeps them; the game fields of the player code follow. The view
// weapon's animation channels hold the record's only pointers; the record
// keeps its 4-byte packing, and the channels start on an 8-byte boundary.
#pragma pack(push, 4)
struct PlayerState
{
    int           frags;            // the score query sends its low 16 bits
    float         timeupdate;
    float         pain_debounce_time;
    float         commandTime;
    int           ePM;              // 0 normal, 1 noclip, 2 frozen by a task, 3 dead, 5 intermission
    int           bobCycle;
    int           pm_flags;
    float         pm_time;
    int           numObj;
    char          mName[128];
    float         origin[3];
    float         old_origin[3];
    float         velocity[3];
    float         gravity;
    float         speed;
    int           delta_angles[3];
    float         grapplePoint[3];
    int           groundObjectNum;
    unsigned char bOnLadder;
    unsigned char bHaveMedicalPack;
    unsigned char DeathType;
    unsigned char pad0;
    int           moveDirection;    // octant of the movement, for the animation
    int           rfFlags;
    int           eventSequence;
    int           events[2];
    int           eventParms[2];
    int           externalEvent;
    int           externalEventParm;
    unsigned char ModGroupEfs[8];
    unsigned char ModIndex;
    unsigned char ModIndex2;
    unsigned char ModEfNum;
    unsigned char ModBonesEfNum;
    float         viewangles[3];
    int           viewheight;
    int           damageEvent;
    int           damageYaw;
    int           damagePitch;
    int           damageCount;
    int           damageBlood;
    int           damageArmor;
    int           damageKnockback;
    float         damageFrom[3];
    int           damageFromWorld;
    int           damageAttacker;
    int           loopSound;
    short         stats[16];        // 0 health
    short         persistant[16];   // 2 team
    float         powerups[16];     // 1 haste
    short         ammo[16];
    SUCmd         cmd;              // the last user command
    int           organ_state;
    int           autoswitch;
    int           weapon_switchto;
    int           weapon_state;
    int           oldweapon_state;
    float         airOutTime;
    float         fov;
    int           viewWeaponModel;
    int           buttons;
    int           oldbuttons;
    int           latched_buttons;
    int           inactivityWarning;
    float         legsAngles[3];
    float         respawnTime;
    float         inactivityTime;
    float         intermissionTime;
    int           readyToExit;
    int           readyBits;
    float         score;
    int           protectFrame;
    int           moveHistoryIndex;
    struct
    {
        float weight;
        float dir[3];
        float time;
    }             moveHistory[24];
    float         externalEventTime;
    int           pad1;
    SAnimState    viewWeaponAnim;   // the view weapon's channels (see ViewWeaponAnim)
    int           fireKind;         // 1 pistol ... 8 supersonic
    int           aimPoint[2];
    int           leanMode;         // 1 mirror the side offset, 2 no side offset
    float         kickOffset[3];
    float         kickPitch;
    float         rfTimer;          // timer of the rfFlags bits
    float         playerTimer;
    int           woundType;
    char          mModelName[1660 - 1500];  // the chosen model, to the end of the record
};
#pragma pack(pop)
static_assert(sizeof(PlayerState) == 1660, "PlayerState is 1660 bytes");
static_assert(offsetof(PlayerState, viewWeaponAnim) % 8 == 0, "PlayerState channels aligned");
static_assert(offsetof(PlayerState, mModelName) == 1500, "PlayerState layout");
static_assert(sizeof(PlayerState::mModelName) >= 64, "PlayerState model name");

// The view weapon's channels, reached without a packed-member pointer.
inline SAnimState* ViewWeaponAnim(PlayerState* ps)
{
    return reinterpret_cast<SAnimState*>(reinterpret_cast<char*>(ps) + offsetof(PlayerState, viewWeaponAnim));
}
// Everything after the last field of the player state's net table is the
// client's own: prediction keeps it across snapshots.
constexpr size_t PS_CLIENT_TAIL = offsetof(PlayerState, autoswitch) + sizeof(int);
static_assert(PS_CLIENT_TAIL == offsetof(PlayerState, weapon_switchto), "client tail of the player state");

// One row of a net field table. Bits 0: a float field; positive: unsigned
// field of that many bits; negative: signed.
enum
{
    NETF_BYTE  = 4,                 // one byte in memory (else a 32-bit word)
    NETF_MODEL = 1,                 // a model handle, sent as its precache slot
    NETF_SOUND = 2,                 // a sound, mapped through the sound precache
};

struct SNetField
{
    const char* mszName;
    int         mnOffset;
    int         mnBits;
    int         mnFlags;
};

extern const SNetField gaObjectNetFields[54];
extern const SNetField gaPlayerNetFields[52];
extern const unsigned long long gaObjectPresetMasks[31];
