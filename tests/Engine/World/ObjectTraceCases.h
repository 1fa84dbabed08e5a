#pragma once
// Traces among solid boxes on the sample gym, one table for the server's
// world and the client game's trace: the nearest hit wins whatever order the
// boxes are listed in, a start inside a box only marks the result as started
// solid, and a box dropped on the arch patch's ridge rests on it.
#include <vector>

struct SCaseBox
{
    float centre[3];
    float half;             // a cube
};

struct SObjectTraceCase
{
    const char*           what;
    std::vector<SCaseBox> boxes;    // in the order they are linked or listed
    float                 start[3], end[3];
    float                 half;     // the trace's box, 0 a point
    int                   hit;      // the box met, -1 the level's own object
    float                 endpos[3];
    float                 tolerance;
    bool                  startsolid, allsolid;
};

// Open air in the gym: the line y -300, z 64 from x -100 to 100.
inline const std::vector<SObjectTraceCase>& ObjectTraceCases()
{
    const SCaseBox inside = { { -100, -300, 64 }, 24 };   // holds the start
    const SCaseBox met = { { 0, -300, 64 }, 16 };
    const SCaseBox behind = { { 60, -300, 64 }, 16 };
    const float eps = 0.0125f;     // the distance a hit keeps from a box
    static const std::vector<SObjectTraceCase> cases = {
        { "from inside one box to the next, the inside one listed first", { inside, met, behind },
          { -100, -300, 64 }, { 100, -300, 64 }, 0, 1, { -16 - eps, -300, 64 }, 0.01f, true, false },
        { "from inside one box to the next, the inside one listed last", { met, behind, inside },
          { -100, -300, 64 }, { 100, -300, 64 }, 0, 0, { -16 - eps, -300, 64 }, 0.01f, true, false },
        { "the nearer of two boxes, the farther listed first", { behind, met },
          { -100, -300, 64 }, { 100, -300, 64 }, 0, 1, { -16 - eps, -300, 64 }, 0.01f, false, false },
        { "out of a box into open air", { inside },
          { -100, -300, 64 }, { 100, -300, 64 }, 0, -1, { 100, -300, 64 }, 0.01f, true, false },
        { "wholly inside a box", { met, inside },
          { -110, -300, 64 }, { -90, -300, 64 }, 0, 1, { -110, -300, 64 }, 0.01f, true, true },
        { "a moving box from inside one box to the next", { inside, met },
          { -100, -300, 64 }, { 100, -300, 64 }, 8, 1, { -24 - eps, -300, 64 }, 0.01f, true, false },
        // The arch rises to z 64 at x 128; the box rests on the ridge, just
        // above its bottom.
        { "a box dropped on the arch's ridge", {},
          { 128, 164, 300 }, { 128, 164, -50 }, 8, -1, { 128, 164, 72.125f }, 0.2f, false, false },
    };
    return cases;
}
