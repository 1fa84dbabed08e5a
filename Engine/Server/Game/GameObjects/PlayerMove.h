#pragma once
// Player movement: one body of code that the server runs for every client
// and bot and the client's prediction runs again for its own player. The
// caller fills a move record (player state, user command, content mask and
// the trace and contents callbacks) and calls gPlayerMove.mfPlayerMove.
// The result depends only on the record, the player state, the movement
// variables and the callbacks' answers.
#include "Engine/Net/NetState.h"
#include "Engine/World/Trace.h"

typedef void (*PMoveTraceFunc)(STrace* out, const float* start, const float* mins, const float* maxs,
                               const float* end, int passNum, int mask, void* extra);
typedef int (*PMovePointContentsFunc)(const float* point);

// The players that a step's traces pass through, handed to the trace
// callback as its extra: those the box already overlapped when the step
// began. Two boxes caught in each other (stacked on one spawn spot, or one
// landing on the other) cannot be freed by moving one, so they walk apart;
// the level and every other object still stop them.
struct SMovePassed
{
    int count;
    int numbers[8];
};

struct SPlayerMove
{
    PlayerState*           ps;
    int                    clientSide;   // nonzero in the client's prediction
    SUCmd                  cmd;
    int                    tracemask;    // 0x2010103 for players
    int                    debugLevel;
    int                    caller;       // 1 server, 0 client; not read by the movement
    int                    numtouch;
    int                    touchents[32];
    float                  mins[3], maxs[3];   // out: the box used
    int                    watertype;    // out
    int                    waterlevel;   // out: 0 dry, 1 feet, 2 waist, 3 head under
    float                  xyspeed;      // out
    PMoveTraceFunc         trace;
    PMovePointContentsFunc pointcontents;
    int                    onLadderFlag; // out: the player state's bOnLadder after the move
};

class CPlayerMove
{
public:
    int          mbRegistered = 0;
    SPlayerMove* mpMove = nullptr;       // the move in progress, or mLast
    SPlayerMove  mLast = {};             // a copy of the last move, which lived on its caller's stack
    int          mnMoveCount = 0;        // steps run, for the debug lines

    // Bot box override: half width (0 means 16, held within 4..16) and bottom
    // (held within -32..32), used while mbBotBox is set.
    int          mbBotBox = 0;
    float        mfBotHalfWidth = 0;
    float        mfBotBottom = 0;

    // State of the current step, cleared at the start of every step.
    struct SStep
    {
        float  forward[3], right[3], up[3];
        float  frametime;
        int    walking;
        int    groundPlane;
        int    ladder;
        STrace groundTrace;
        float  impactSpeed;
        float  previous_origin[3];
        float  previous_velocity[3];
        int    previous_waterlevel;
        // The ladder probe's directions, worked out once a step (the view
        // does not change within it).
        int    ladderDirs;
        float  ladderA[3], ladderB[3], ladderForward[3];
        SMovePassed passed;
    } mStep = {};

    void mfPlayerMove(SPlayerMove* move);
    void mfRegisterVariables();
    void mfAddPredictableEvent(int event, int parm, PlayerState* ps);
    void mfAddEvent(int event, int parm);
    void mfClipVelocity(const float* in, const float* normal, float* out, float overbounce);
    void mfUpdateViewAngles(PlayerState* ps, const SUCmd* cmd);
    void mfSetBotBox(float halfWidth, float bottom);
    void mfClearBotBox() { mbBotBox = 0; }

    // One step and its parts.
    void  mfMoveStep();
    bool  mfSlide(bool gravity);
    void  mfStepSlide(bool gravity);
    bool  mfFreeFromSolid(bool record);
    bool  mfIsStuck();
    void  mfPassOverlappedPlayers();
    void  mfAddTouch(int number);

    // Movement modes.
    float mfCommandScale(const SUCmd* cmd);
    void  mfApplyFriction();
    void  mfAccelerateTo(const float* wishdir, float wishspeed, float accel);
    void  mfAirAccelerateTo(const float* wishdir, float wishspeed);
    void  mfWalkStep();
    void  mfAirStep();
    void  mfSwimStep();
    void  mfFlyStep();
    void  mfNoclipStep();
    void  mfDeadStep();
    void  mfGrappleStep();
    void  mfWaterJumpStep();
    bool  mfTryJump();
    bool  mfTryWaterJump();
    void  mfProbeGround();
    void  mfGroundAllSolid();
    void  mfGroundLost();
    void  mfLandingImpact();
    void  mfProbeLadder();
    void  mfProbeWater();
    void  mfSetBoxAndDuck();
    void  mfChooseMoveDirection();
    void  mfAdvanceBob();
    void  mfWaterTransitionEvents();
    void  mfCountDownTimers();

private:
    void  mfTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end);
    void  mfWishVelocity(float* wishvel, bool withUp);
    void  mfDebug(const char* fmt);
};

extern CPlayerMove gPlayerMove;

// The movement's trace callback: the client's trace in the prediction, the
// server world's otherwise.
void PlayerMoveTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end,
                     int passNum, int mask, void* extra);
void PlayerStateToObjectState(const PlayerState* ps, SObjectState* s, int snap);
// Whether the player touches the item as the prediction sees it: the item's
// position at the time, the player's origin within 17 across and -1..65 up.
int  PlayerTouchesItem(const PlayerState* ps, const SObjectState* item, float time);
