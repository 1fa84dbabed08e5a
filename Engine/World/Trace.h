#pragma once
// Shared by the engine and the render drivers: the trace result and the
// trace work record that patch collision receives.
#include "Shared/Basic/MathLib.h"

struct STexInfo;

// The result of every trace. Passed by value; with 32-bit pointers it is
// the 60 bytes the drivers were built for.
struct STrace
{
    int       allsolid;     // the whole move lay inside a solid
    int       startsolid;   // the start lay inside a solid
    float     fraction;     // part of the move completed, 1 = nothing hit
    float     endpos[3];
    SPlane    plane;        // the plane hit
    STexInfo* surface;      // the surface hit; the world's null surface when none
    int       contents;     // contents bits of what was hit
    int       zone;         // hit zone of a skeletal model; 0 from the world
    void*     object;       // the object hit
};
static_assert(sizeof(void*) != 4 || sizeof(STrace) == 60, "trace record");

// What the trace under way hands a patch collide: the box's corner offsets
// by plane sign bits, the absolute bounds of the move, the centred corners
// and the point flag.
struct STraceWork
{
    float mOffsets[8][3];   // index = sign bits: bit k picks the maximum on axis k
    float mBounds[2][3];    // absolute bounds of the move, minimum then maximum
    float mMins[3];         // centred minimum corner
    float mMaxs[3];         // centred maximum corner (the half-extents)
    int   mbIsPoint;        // 1 for a point trace (the extents count as zero)
};
