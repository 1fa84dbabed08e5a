#pragma once
// The animation records the engine keeps inside its objects and hands to the
// skeletal model on every call, the engine's event table, and the interface
// through which playback and damage reach the engine object.
#include <cstdint>

class CModelUser;

// Callbacks into the engine. A callback never deletes the object it is given
// (it marks it for removal): playback writes the state afterwards.
typedef void (*FAnimRootMotion)(CModelUser* object, float* root);
typedef void (*FAnimEvent)(CModelUser* object);
typedef void (*FAnimEnd)(CModelUser* object);

// The value handed to an action parameter: read by the parameter's type
// (0 float, 1 integer, 2 string, which is copied).
union UAnimParamValue
{
    float       f;
    int32_t     i;
    const char* s;
};

// One key frame of a bone's track.
struct SAnimKey
{
    int32_t  mnFrame;
    float    mAngles[3];   // pitch, yaw, roll (degrees)
    float    mTrans[3];    // x, y, z (model units, scaled)
    uint32_t mnFlags;      // ANIMKEY_*; bits 0-7 the effector number
};
static_assert(sizeof(SAnimKey) == 32, "SAnimKey is 32 bytes");

enum
{
    ANIMKEY_EFFECTOR = 0xff,
    ANIMKEY_SPLINE   = 0x100,
    ANIMKEY_SMOOTH   = 0x200,
    ANIMKEY_DEFINED  = 0x400,
    ANIMKEY_DISABLE  = 0x800,
};

// The engine's event table, ended by a record whose first frame is below 0.
struct SAnimEvent
{
    int32_t         mnFirstFrame;
    int32_t         mnLastFrame;
    FAnimRootMotion pfnRootMotion;
    FAnimEvent      pfnEvent;
};
static_assert(sizeof(void*) != 4 || sizeof(SAnimEvent) == 16, "SAnimEvent is 16 bytes with 4-byte pointers");

// Channel flags.
enum
{
    ACH_NORESTART   = 0x1,
    ACH_FREESAME    = 0x2,
    ACH_LOOP        = 0x4,
    ACH_PLAYING     = 0x8,
    ACH_BLEND_SHARE = 0x10,
    ACH_BLEND_ADD   = 0x20,
    ACH_BLEND_FOLLOW = 0x40,
    ACH_BLEND_FADE  = 0x80,
    ACH_ENDDONE     = 0x10000000,
    ACH_BACKWARDS   = 0x20000000,
    ACH_STARTEVENTS = 0x40000000,
    ACH_CHANGED     = 0x80000000u,
};

// One of the four channels of a state. The record belongs to the engine
// (it lives in its objects and save games), hence the engine's field names.
struct SAnimChannel
{
    int32_t     action;        // action id + 1; 0 = free
    int32_t     curKey;        // key A: the key at or before the time
    int32_t     nextKey;       // key B
    uint32_t    flags;         // ACH_*
    int32_t     first;         // start frame
    int32_t     last;          // end frame; forward: 0 = the first track's last key
    int32_t     loopFirst;
    int32_t     loopLast;
    float       frameTime;     // seconds per key frame
    float       startTime;     // time the channel (re)started
    float       timeA;
    float       timeB;
    float       evalTime;      // time the stored pose is evaluated at
    SAnimEvent* events;
    FAnimEnd    endCallback;
    int32_t     blendMode;     // 0 set, 1 add, 5 share, 6 fade in, 7 follow progress
};
static_assert(sizeof(void*) != 4 || sizeof(SAnimChannel) == 64, "SAnimChannel is 64 bytes with 4-byte pointers");

enum { NUM_ANIM_CHANNELS = 4 };

// The animation state of an object. Its first word is the engine's (the
// object's model name), which the model code never touches.
struct SAnimState
{
    const char*  ModelName;
    int32_t      FlagsAct;      // summary of the channel flags
    float        Pos[3];        // root translation last reported
    SAnimChannel channels[NUM_ANIM_CHANNELS];
};

// A bone turned by the engine on top of the animation (used when the bone
// index is above 0).
struct SBoneController
{
    int32_t bone;
    float   angles[3];          // pitch, yaw, roll offsets (degrees)
};

enum { NUM_BONE_CONTROLLERS = 10, NUM_DAMAGE_ZONES = 10 };

// The model block of an engine object: its animation state and its bone
// controllers.
struct SModelInfo : SAnimState
{
    SBoneController bones[NUM_BONE_CONTROLLERS];
};

// What the skeletal model asks of the engine object it animates, traces or
// damages; the server and the client objects implement it.
class CModelUser
{
public:
    virtual ~CModelUser() {}
    virtual float* mfModelOrigin() = 0;          // 3 floats
    virtual float* mfModelAngles() = 0;          // pitch, yaw, roll
    virtual float* mfModelEventTime() = 0;       // elapsed channel time before an event
    virtual float* mfZoneDamage() = 0;           // NUM_DAMAGE_ZONES values
    virtual unsigned char* mfZoneLevels() = 0;   // NUM_DAMAGE_ZONES level bytes
    virtual unsigned char mfModelSkin() = 0;
};
