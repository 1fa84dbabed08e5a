#pragma once
// The room level of the world tests: a floor, four walls and a ceiling, a
// water pool, a lava pit, a player-clip wall, a pillar, ramps of 30, 45 and
// 50 degrees, a floor face for marks, and a door as submodel "*1".
#include "TestLevel.h"

enum
{
    ROOM_CLIP_CONTENTS = 0x10000,
    ROOM_PILLAR = 4,             // brush number of the pillar
};

#define ROOM_FLOOR_EFFECTOR   ((SEffector*)0x1000)
#define ROOM_NOMARKS_EFFECTOR ((SEffector*)0x2000)

// Ramps rise toward +y from y = -400 at x = ramp x .. x + 100.
struct SRoomRamp { float degrees; float x; };
extern const SRoomRamp kRoomRamps[3];

void BuildRoom(CTestLevel& lvl);
