#pragma once
// STAND-IN until the player movement lands: the move record, the one
// movement object and the state copy that server and client share, with
// their real signatures. The stand-in move walks the box without collision:
// origin += velocity * dt, the velocity taken from the command's moves.
#include "Engine/Net/NetState.h"
#include "Engine/World/Trace.h"

typedef void (*PMoveTraceFunc)(STrace* out, const float* start, const float* mins, const float* maxs,
                               const float* end, int passNum, int mask, void* extra);
typedef int (*PMovePointContentsFunc)(const float* point);

struct SPlayerMove
{
    PlayerState*           ps;
    int                    clientSide;
    SUCmd                  cmd;
    int                    tracemask;
    int                    debugLevel;
    int                    caller;       // 1 server, 0 client
    int                    numtouch;
    int                    touchents[32];
    float                  mins[3], maxs[3];
    int                    watertype;
    int                    waterlevel;
    float                  xyspeed;
    PMoveTraceFunc         trace;
    PMovePointContentsFunc pointcontents;
    int                    onLadderFlag; // the move result's flag for bit 0x100000
};

class CPlayerMove
{
public:
    int          mbRegistered = 0;
    SPlayerMove* mpMove = nullptr;

    void mfPlayerMove(SPlayerMove* move);
    void mfRegisterVariables();
    void mfAddEvent(int event, int parm);
};

extern CPlayerMove gPlayerMove;

void PlayerMoveTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end,
                     int passNum, int mask, void* extra);
void PlayerStateToObjectState(const PlayerState* ps, SObjectState* s, int snap);
