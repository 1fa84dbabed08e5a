/*
 * Paints a level from above into an RGB byte buffer and saves it as a PNG. The scale comes from
 * the bounds of the model loaded in gWorld, so the map passed in has to belong to that level.
 * Painting runs from back to front, since later pixels simply replace earlier ones: brushes first,
 * then the links between points, then the points with their environment positions. World
 * coordinates go in throughout, and SCanvas turns them into pixels and drops what falls outside.
 */
#include "RefMapPicture.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "tools/ImageWriters/ImageWriters.h"

namespace {

struct SCanvas
{
    int   w = 0, h = 0;
    float x0 = 0, y0 = 0, scale = 1;
    Bytes rgb;

    int  X(float x) const { return (int)((x - x0) * scale); }
    // Rows count downwards while world y grows upwards: with h = 1201, y0 itself lands on row
    // 1200.
    int  Y(float y) const { return h - 1 - (int)((y - y0) * scale); }   // north up
    void Put(int x, int y, const unsigned char* c)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        unsigned char* p = &rgb[(size_t)(y * w + x) * 3];
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
    // Expects ax <= bx, while the y ends may come in either order because Y() flips them. Both
    // edges are included, so a wall thinner than a pixel still shows.
    void Rect(float ax, float ay, float bx, float by, const unsigned char* c)
    {
        for (int y = std::min(Y(ay), Y(by)); y <= std::max(Y(ay), Y(by)); y++)
            for (int x = X(ax); x <= X(bx); x++)
                Put(x, y, c);
    }
    // Bresenham's line with integer steps, both ends included. dy is kept negative, so err weighs
    // the two axes against each other, and a diagonal step takes both branches. Put clips each
    // pixel, so an end may lie off the canvas.
    void Line(float ax, float ay, float bx, float by, const unsigned char* c)
    {
        int x = X(ax), y = Y(ay), tx = X(bx), ty = Y(by);
        int dx = std::abs(tx - x), dy = -std::abs(ty - y), sx = x < tx ? 1 : -1, sy = y < ty ? 1 : -1;
        for (int err = dx + dy;;) {
            Put(x, y, c);
            if (x == tx && y == ty)
                break;
            int e2 = 2 * err;
            if (e2 >= dy)
                err += dy, x += sx;
            if (e2 <= dx)
                err += dx, y += sy;
        }
    }
    // A square of 2r + 1 pixels a side, whatever the scale: r = 0 gives one pixel, r = 2 gives 5 x
    // 5.
    void Dot(float x, float y, int r, const unsigned char* c)
    {
        for (int j = -r; j <= r; j++)
            for (int i = -r; i <= r; i++)
                Put(X(x) + i, Y(y) + j, c);
    }
};

const unsigned char kNeighbour[3] = { 90, 160, 90 };
const unsigned char kMover[3] = { 230, 140, 40 };     // moving-geometry links and frames
const unsigned char kJump[3] = { 220, 60, 220 };      // links out of jump pads
const unsigned char kTeleport[3] = { 60, 200, 230 };  // links out of teleporters
const unsigned char kEnv[3] = { 250, 250, 120 };

// The hurt flag wins over the point's type, and being carried shows only on points that are not
// ladders, items or teleport exits.
const unsigned char* TypeColour(const CReferenceMapPoint* p)
{
    static const unsigned char ground[3] = { 40, 220, 40 }, ladder[3] = { 240, 240, 240 },
                               item[3] = { 250, 90, 90 }, exitc[3] = { 80, 120, 255 },
                               hurt[3] = { 255, 40, 0 }, carried[3] = { 255, 180, 0 };
    if (p->cont_flags & RMP_HURT)
        return hurt;
    switch (p->poitype) {
    case RMP_LADDER: return ladder;
    case RMP_ITEM: return item;
    case RMP_TELEPORT_EXIT: return exitc;
    default: return p->mfIsCarried() ? carried : ground;
    }
}

} // namespace

bool WriteRefMapPicture(const CReferenceMap& map, const std::string& path)
{
    CModelBsp* level = gWorld.mcpModel;
    // Without a level the picture covers this 2048-unit square and has points and links only.
    float mn[2] = { -1024, -1024 }, mx[2] = { 1024, 1024 };
    if (level)
        mn[0] = level->mMins[0], mn[1] = level->mMins[1], mx[0] = level->mMaxs[0], mx[1] = level->mMaxs[1];
    SCanvas c;
    float span = std::max(mx[0] - mn[0], mx[1] - mn[1]);
    // The longer side spans 1200 pixels; the +1 below makes room for the far edge. The default
    // square gives 1200 / 2048 = 0.586 pixels a unit and a canvas of 1201 x 1201.
    c.scale = span > 0 ? 1200.0f / span : 1;
    c.x0 = mn[0], c.y0 = mn[1];
    c.w = std::max(1, (int)((mx[0] - mn[0]) * c.scale) + 1);
    c.h = std::max(1, (int)((mx[1] - mn[1]) * c.scale) + 1);
    c.rgb.assign((size_t)c.w * c.h * 3, 0);

    if (level) {
        float zlo = level->mMins[2], zhi = level->mMaxs[2];
        // Thin slabs first, higher before lower, so floors show over
        // ceilings; walls and blocks over them.
        std::vector<std::pair<std::pair<float, float>, int>> order;
        for (int b = 0; b < level->mNumBrushes; b++)
            if (level->mBrushes.mpData[b].contents & 1) {
                float bmn[3], bmx[3];
                if (gWorld.mfBrushAxialBounds(bmn, bmx, &level->mBrushes.mpData[b]))
                    order.push_back({ { bmx[2] - bmn[2], -bmx[2] }, b });
            }
        // Sorts by thickness, then by top negated, then by brush index. A 16-thick ceiling with
        // its top at 128 has the key (16, -128) and is painted before a 16-thick floor with its
        // top at 0, which then covers it.
        std::sort(order.begin(), order.end());
        for (auto& o : order) {
            float bmn[3], bmx[3];
            gWorld.mfBrushAxialBounds(bmn, bmx, &level->mBrushes.mpData[o.second]);
            // Greys run from 40 at the level's bottom to 160 at its top, so a top halfway up gives
            // 100. The max keeps a level of no height from dividing by zero.
            unsigned char g = (unsigned char)(40 + 120 * std::clamp((bmx[2] - zlo) / std::max(1.0f, zhi - zlo), 0.0f, 1.0f));
            unsigned char grey[3] = { g, g, g };
            c.Rect(bmn[0], bmn[1], bmx[0], bmx[1], grey);
        }
    }
    // Links get a pass of their own before any dot, otherwise the lines of later points would run
    // across the dots of earlier ones.
    for (int i = 0; i < map.mnPoints; i++) {
        const CReferenceMapPoint* p = map.mpPoints[i];
        if (!p)
            continue;
        const unsigned char* link = (p->cont_flags & RMP_JUMPPAD)    ? kJump
                                    : (p->cont_flags & RMP_TELEPORT) ? kTeleport
                                                                     : kNeighbour;
        for (int k = 0; k < p->nofneis; k++)
            if (const CReferenceMapPoint* n = p->referenceneis[k])
                c.Line(p->origin[0], p->origin[1], n->origin[0], n->origin[1], link);
        // Bounded by the point's own count and by the array's used length, whichever is smaller.
        for (int k = 0; k < p->nmgmlinks && k < p->mgmlinks.mnUse; k++)
            if (const CReferenceMapPoint* n = p->mgmlinks.mpData[k].point)
                c.Line(p->origin[0], p->origin[1], n->origin[0], n->origin[1], kMover);
        for (int f = 0; f < p->nmgmframes && f < p->mgmframes.mnUse; f++)
            for (int k = 0; k < p->mgmframes.mpData[f].count && k < RMP_FRAME_POINTS; k++)
                if (const CReferenceMapPoint* n = p->mgmframes.mpData[f].points[k])
                    c.Line(p->origin[0], p->origin[1], n->origin[0], n->origin[1], kMover);
    }
    for (int i = 0; i < map.mnPoints; i++) {
        const CReferenceMapPoint* p = map.mpPoints[i];
        if (!p)
            continue;
        // The environment positions of a carried point go with cargo_origin, so they are moved by
        // the same offset as the point: origin 300 against cargo_origin 100 shifts them by 200.
        float shift[2] = { 0, 0 };
        if (p->mfIsCarried())
            shift[0] = p->origin[0] - p->cargo_origin[0], shift[1] = p->origin[1] - p->cargo_origin[1];
        // Environment positions in their cluster's tint.
        unsigned char tint[3] = { kEnv[0], kEnv[1], kEnv[2] };
        if (p->Cluster) {
            // Hashes the cluster's address, so points of one cluster share a tint within a run,
            // though it can differ in the next. Each channel falls in 100 to 255, bright enough to
            // stand out from black; two clusters may still come out alike.
            unsigned n = (unsigned)(uintptr_t)p->Cluster * 2654435761u;
            tint[0] = (unsigned char)(100 + (n >> 8) % 156);
            tint[1] = (unsigned char)(100 + (n >> 16) % 156);
            tint[2] = (unsigned char)(100 + (n >> 24) % 156);
        }
        for (int k = 0; k < p->nofenvpoi; k++)
            c.Dot(p->environmentpoints[k][0] + shift[0], p->environmentpoints[k][1] + shift[1], 0, tint);
        c.Dot(p->origin[0], p->origin[1], 2, TypeColour(p));
    }
    Bytes png = WritePng(c.w, c.h, 2, 8, c.rgb);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first in the condition so the file is closed even after a short write; a
    // failure while flushing also counts as not written.
    return fclose(f) == 0 && ok;
}
