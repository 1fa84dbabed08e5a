/*
 * Puts together the room from plain boxes. BuildRoom adds the main level's brushes and faces
 * first, then the door's box between BeginSubModel and EndSubModel, and calls Build last. Brushes
 * are numbered in the order they are added, and tests pick some by number, so a new box belongs
 * after the existing ones.
 */
#include "RoomLevel.h"
#include <cmath>
#include "Engine/World/World.h"

const SRoomRamp kRoomRamps[3] = { { 30, -500 }, { 45, -380 }, { 50, -260 } };

void BuildRoom(CTestLevel& lvl)
{
    auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1, int contents, int tex = -1) {
        float mn[3] = { x0, y0, z0 }, mx[3] = { x1, y1, z1 };
        return lvl.AddBox(mn, mx, contents, tex);
    };
    int clipTex = lvl.AddTexInfo(SURF_PLAYERCLIP);
    box(-528, -528, -16, 528, 528, 0, CONTENTS_SOLID);        // 0 floor
    box(-528, -528, 256, 528, 528, 272, CONTENTS_SOLID);      // 1 ceiling
    box(512, -528, 0, 528, 528, 256, CONTENTS_SOLID);         // 2 walls
    box(-528, -528, 0, -512, 528, 256, CONTENTS_SOLID);       // 3
    box(-50, 200, 0, 50, 300, 256, CONTENTS_SOLID);           // 4 pillar
    box(512 - 1040, 512, 0, 512, 528, 256, CONTENTS_SOLID);   // 5
    box(-512, -528, 0, 512, -512, 256, CONTENTS_SOLID);       // 6
    int water = box(100, -100, 0, 200, 100, 64, CONTENTS_WATER);
    lvl.mBrushes[water].material = 7;
    box(-200, -100, 0, -100, 100, 32, CONTENTS_LAVA);
    box(300, -512, 0, 320, 512, 256, ROOM_CLIP_CONTENTS, clipTex);
    for (const SRoomRamp& r : kRoomRamps)
    {
        // Surface z = (y + 400) tan a, cut from a box.
        float t = std::tan(r.degrees * 3.14159265f / 180);
        float mn[3] = { r.x, -400, 0 }, mx[3] = { r.x + 100, -400 + 100, 100 * t };
        // The solid side is z - t * y <= 400 * t. At y -400 that gives height 0, and at y -300 it
        // gives 100 * t, exactly the box's top.
        float n[3] = { 0, -t, 1 };
        lvl.AddCutBox(mn, mx, n, 400 * t, CONTENTS_SOLID);
    }
    lvl.AddFloorFace(0, -512, -512, 512, 512, ROOM_FLOOR_EFFECTOR);
    lvl.AddFloorFace(0, 560, -64, 640, 64, ROOM_NOMARKS_EFFECTOR);
    lvl.BeginSubModel();
    box(-8, -64, 0, 8, 64, 128, CONTENTS_SOLID);
    lvl.EndSubModel();
    lvl.Build();
}
