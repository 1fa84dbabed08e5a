#pragma once
// One frame of movement of a server object by its move type: velocity
// clamps, thinks, tossed and bouncing objects, trajectories, pushers with
// their riders and carried objects, noclip.
#include "Engine/World/Trace.h"

class CSObject;
class CS_Moved_Object;

enum { MAX_PUSHED = 1024 };

// One object moved by a pusher, as it was before.
struct SPushed
{
    CSObject* obj;
    float     origin[3];
    float     angles[3];
    float     deltayaw;     // a client object's yaw delta
};

// Move types.
enum
{
    MOVETYPE_NONE       = 0,
    MOVETYPE_FLY        = 5,
    MOVETYPE_TOSS       = 6,
    MOVETYPE_PUSH       = 7,
    MOVETYPE_NOCLIP     = 8,
    MOVETYPE_FLYMISSILE = 9,
    MOVETYPE_BOUNCE     = 10,
    MOVETYPE_BOUNCEFLY  = 11,
    MOVETYPE_STOP       = 12,
    MOVETYPE_THINK      = 14,
    MOVETYPE_PATHPUSH   = 15,
    MOVETYPE_SPIN       = 16,
    MOVETYPE_FLOAT      = 25,
};

// Object flags the physics reads and writes.
enum
{
    FL_TEAMSLAVE      = 0x1000,
    FL_DAMPEDBOUNCE   = 0x800000,
    FL_RESTARTTRAJ    = 0x2000000,
    SURF_REMOVEPROJ   = 0x4,
};

class CServerPhysic
{
public:
    SPushed  mPushed[MAX_PUSHED];
    SPushed* mpPushedEnd = mPushed;
    CSObject* mpObstacle = nullptr;

    // The object's move: the routine of its move type.
    void   mfMove(CSObject* obj);

    void   mfCheckVelocity(CSObject* obj);
    bool   mfRunThink(CSObject* obj);
    void   mfImpact(CSObject* obj, const STrace* trace);
    void   mfAddGravity(CSObject* obj, float factor);
    void   mfAddLift(CSObject* obj, float factor);
    // The moved object's impulse.z -= sv_gravity * mass * factor.
    void   mfAddGravityImpulse(CSObject* obj, float factor);
    STrace mfPushObject(CSObject* obj, const float* push);
    bool   mfPush(CSObject* pusher, const float* move, const float* amove);
    bool   mfCarry(CSObject* carrier, const float* move, const float* amove);
    void   mfCheckWaterTransition(CSObject* obj);

    void   mfPhysicsNone(CSObject* obj);
    void   mfPhysicsNoclip(CSObject* obj);
    void   mfPhysicsPlayer(CSObject* obj);
    void   mfPhysicsToss(CSObject* obj);
    void   mfPhysicsPusher(CSObject* obj);
    void   mfPhysicsSpin(CSObject* obj);
    void   mfPhysicsPathPusher(CSObject* obj);
    // One step of a path pusher; the part of it completed.
    float  mfPathPusherStep(CS_Moved_Object* obj, const float* move, const float* amove, float spin, float time);

private:
    void   mfTrajectoryPath(CSObject* obj);
    void   mfSavePushed(CSObject* obj);
    bool   mfCarry_r(CSObject* carrier, const float* move, const float* amove, int depth);
};

extern CServerPhysic gServerPhysic;

// The rule task's introduction runs: impacts touch nothing meanwhile.
extern int gnTaskIntroState;
