#pragma once
// The route a bot follows: up to 63 route points over the reference map,
// each saying where to go next and why the route changes there.
#include <cstdio>

class CReferenceMapPoint;

enum
{
    BOT_TRACE_SLOTS = 64,
    BOT_TRACE_MAX   = 63,   // the last slot is never filled
};

// Why the route changes at a route point.
enum
{
    CHANGE_BY_RPOINT = 0,
    CHANGE_BY_ENVPOINT,
    CHANGE_BY_POINT,
    CHANGE_BY_GROUNDOBJ,
    CHANGE_BY_POINT_AND_FLY,
    CHANGE_BY_MGM_LINK,
    CHANGE_BY_MGM_FRAME,
    CHANGE_BY_POINT_AND_JUMP,
    CHANGE_BY_GETTING_UP,
    CHANGE_BY_POINT_AND_ROCKETJUMP,
    CHANGE_BY_REBUILD_TRACE,
};

// Route point flags.
enum
{
    TRACE_USE_POI = 0x01,   // go to Poi
    TRACE_REMOVE  = 0x10,   // drop at the next clean-up
};

struct SBotTracePoint
{
    CReferenceMapPoint* RPoint;
    unsigned char       EnvPoi;        // one of RPoint's environment positions
    unsigned char       TypeOfChange;
    unsigned char       Flags;
    unsigned char       spare;
    float               Poi[3];
};

class CBot_Trace
{
public:
    float          start_wait_time = 0;
    bool           wait = false;
    bool           bDirectPath = true;   // straight to the target; the points are not used
    short          is_valid = 0;         // not 0: the AI world builds a new route
    float          target[3];
    int            frame_of_creation = 0;
    float          time_of_creation = 0;
    int            builder_value = 0;    // kept for the route builder
    short          builder_count;
    SBotTracePoint points[BOT_TRACE_SLOTS] = {};
    short          CurTracePos = 0;
    short          TraceLength = 0;
    float          RouteCost = 0;        // the last point's accumulated cost

    virtual ~CBot_Trace() {}

    bool mfInsertPoint(int index, CReferenceMapPoint* point, int envIndex, const float* position, int unused,
                       int typeOfChange, int flags);
    bool mfRemovePoint(int index);
    void mfDropPassedPoints(int count);
    int  mfRemoveFlaggedPoints();
    // The horizontal direction to climb or get up in near the current point.
    bool mfGetClimbDirection(float* out, int flag);
    void mfDump(FILE* f);
};

// The world position a route point stands for; writes nothing when the point
// lacks the reference point it needs.
void GetTracePointPosition(float* out, const SBotTracePoint* point);

// The name of a change type as dumps print it.
const char* TraceChangeName(int typeOfChange);
