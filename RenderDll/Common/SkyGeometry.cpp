/*
 * Supplies the geometry and timing of the sky: the dome grid, box corners, layer colours,
 * lightning strikes and sun flare quads. Sky positions are computed around the viewer in large
 * units and scaled down into the world by gfSkyToWorld, so the sky travels with gView. Lightning
 * keeps its schedule in gLightning and leaves the strike in the gFlash globals. For flares,
 * gfSunFlareLine first checks visibility and finds two points, which gfSunFlareCorners then turns
 * into a quad.
 */
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderView.h"
#include "Engine/App/EngineServices.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/Random.h"
#include <cstring>
#include <cmath>

int   gnSunGlareFrame = -1;
float gSunGlare = 0;

// Written by gfSkyLightning at the moment of a strike and left unchanged until the next one.
float gFlashDist, gFlashFrac, gFlashDir[3];

// The first number of each fan is its vertex count. The last fan repeats its second vertex at the
// end, which closes the ring around its centre.
const SSkyFan gSkyDome[13] = {
    { 4, { { 1, 0, 1, 2, 1 }, { 1, 0, 0, 2, 0 }, { 0, 0, 0, 2, 0 }, { 1, 0, 1, 3, 1 } } },
    { 4, { { 1, 0, 1, 3, 1 }, { 0, 0, 0, 2, 0 }, { 0, 0, 0, 3, 0 }, { 1, 0, 0, 3, 0 } } },
    { 4, { { 1, 1, 1, 2, 1 }, { 1, 1, 0, 2, 0 }, { 0, 1, 0, 2, 0 }, { 1, 1, 1, 3, 1 } } },
    { 4, { { 1, 1, 1, 3, 1 }, { 0, 1, 0, 2, 0 }, { 0, 1, 0, 3, 0 }, { 1, 1, 0, 3, 0 } } },
    { 4, { { 1, 0, 0, 2, 0 }, { 1, 0, 1, 2, 1 }, { 1, 1, 1, 2, 1 }, { 1, 1, 0, 2, 0 } } },
    { 4, { { 1, 0, 0, 3, 0 }, { 1, 0, 1, 3, 1 }, { 1, 1, 1, 3, 1 }, { 1, 1, 0, 3, 0 } } },
    { 4, { { 2, 0, 2, 2, 2 }, { 2, 0, 1, 2, 1 }, { 1, 0, 1, 2, 1 }, { 2, 0, 2, 3, 2 } } },
    { 4, { { 2, 0, 2, 3, 2 }, { 1, 0, 1, 2, 1 }, { 1, 0, 1, 3, 1 }, { 2, 0, 1, 3, 1 } } },
    { 4, { { 2, 1, 2, 2, 2 }, { 2, 1, 1, 2, 1 }, { 1, 1, 1, 2, 1 }, { 2, 1, 2, 3, 2 } } },
    { 4, { { 2, 1, 2, 3, 2 }, { 1, 1, 1, 2, 1 }, { 1, 1, 1, 3, 1 }, { 2, 1, 1, 3, 1 } } },
    { 4, { { 2, 0, 1, 2, 1 }, { 2, 0, 2, 2, 2 }, { 2, 1, 2, 2, 2 }, { 2, 1, 1, 2, 1 } } },
    { 4, { { 2, 0, 1, 3, 1 }, { 2, 0, 2, 3, 2 }, { 2, 1, 2, 3, 2 }, { 2, 1, 1, 3, 1 } } },
    { 6, { { 3, 0, 3, 1, 3 }, { 2, 0, 2, 2, 2 }, { 2, 0, 2, 3, 2 }, { 2, 1, 2, 3, 2 }, { 2, 1, 2, 2, 2 },
           { 2, 0, 2, 2, 2 } } },
};
const int gSkyFaceOrder[6] = { 0, 2, 1, 3, 4, 5 };

namespace
{
// The face distance and the two face coordinates mapped to x, y, z: 1 the
// first coordinate, 2 the second, 3 the distance, negative negated.
const int gFaceAxes[6][3] = { { 3, -1, 2 }, { -3, 1, 2 }, { 1, 3, 2 }, { -1, -3, 2 }, { -2, -1, 3 }, { 2, -1, -3 } };

// Runs from 0 to 1 provided NRand yields 0 to 32767.
float Frac() { return (float)NRand() / 32767.0f; }

// Keeps a texture coordinate slightly inside the image, away from its outermost edge.
float Inside(float v) { return v < 0.0125f ? 0.0125f : (v > 0.9875f ? 0.9875f : v); }
} // namespace

// Rows go from the full sky square inwards to the tessellation point; columns are low x, high x,
// low y, high y. A point at 24576 with a zone of 16384 reaches 40960 / 32768 = 1.25, which is
// clamped to 1.
void gfSkyDomeGrid(float grid[4][4])
{
    const float cx = gSky.mTessPoint[0], cy = gSky.mTessPoint[1];
    const float w1 = gSky.mSmoothZone0, w2 = gSky.mSmoothZone1;
    const float rows[4][4] = { { -32768, 32768, -32768, 32768 },
                               { cx - w1, cx + w1, cy - w1, cy + w1 },
                               { cx - w2, cx + w2, cy - w2, cy + w2 },
                               { cx, cy, cx, cy } };
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
        {
            float v = rows[r][c] / 32768;
            grid[r][c] = v < -1 ? -1 : (v > 1 ? 1 : v);
        }
}

void gfSkyToWorld(const float* p, float* out)
{
    for (int k = 0; k < 3; k++)
        out[k] = gView.mOrigin[k] + p[k] / 16;
}

void gfSkyBoxCorner(float a, float b, int face, float* world, float* st)
{
    const float v[3] = { a * 16384, b * 16384, 16384 };
    float c[3];
    for (int j = 0; j < 3; j++)
    {
        // The sign flips the value and the size less one picks it. Face 0 is { 3, -1, 2 }, so x is
        // the distance, y is -a and z is b, each scaled by 16384.
        int k = gFaceAxes[face][j];
        c[j] = k < 0 ? -v[-k - 1] : v[k - 1];
    }
    // The box reaches higher above the viewer than below.
    c[2] = c[2] < 0 ? -4096 : 12288;
    // After the division by 16 the box stands 256 units below the viewer and 768 above.
    gfSkyToWorld(c, world);
    st[0] = Inside((a + 1) / 2);
    // Flips the vertical coordinate: b = 1 gives 1 - 0.9875 = 0.0125.
    st[1] = 1 - Inside((b + 1) / 2);
}

void gfSkyBounds(const float (*pts)[3], int n, float* mins, float* maxs)
{
    // Seeds the bounds from the first point, so n must be at least 1.
    for (int k = 0; k < 3; k++)
        mins[k] = maxs[k] = pts[0][k];
    for (int i = 1; i < n; i++)
        for (int k = 0; k < 3; k++)
        {
            mins[k] = fminf(mins[k], pts[i][k]);
            maxs[k] = fmaxf(maxs[k], pts[i][k]);
        }
}

const float* gfSkyLayerColor(const SSkyLayerColors& c, int level)
{
    switch (level)
    {
    case 0: return c.mCorner;
    case 1: return c.mSmoothCorner0;
    case 2: return c.mSmoothCorner1;
    // Level 3 and every value outside 0 to 2 get the centre colour.
    default: return c.mPoint;
    }
}

// Alternates between two steps: a call with mNextStrike at 0 picks a time, and the first call at
// or past that time strikes.
void gfSkyLightning(SEffector* sky, float now, int* frameFlags)
{
    SLightning& l = gLightning;
    if (!sky || !(sky->mnFlags & EF_LIGHTNING) || (*frameFlags & 0xC))
        return;
    // With delays of 2 to 6, a fraction of 0.5 and now at 10, the strike is due at 14.
    if (l.mNextStrike == 0)
        l.mNextStrike = now + l.mDelayMin + Frac() * (l.mDelayMax - l.mDelayMin);
    else if (now >= l.mNextStrike)
    {
        *frameFlags |= 0x4;
        // One random fraction sets both the distance and mStrikeFrac, so the two always agree.
        gFlashFrac = Frac();
        gFlashDist = l.mDistMin + gFlashFrac * (l.mDistMax - l.mDistMin);
        l.mStrikeFrac = gFlashFrac;
        float len2 = 0;
        for (float& d : gFlashDir)
        {
            d = (NRand() - 16383) / 16383.0f;
            len2 += d * d;
        }
        // A zero direction cannot be normalised and is left as it is.
        if (len2 > 0)
            for (float& d : gFlashDir)
                d /= sqrtf(len2);
        // Zero means unscheduled, so the next call that passes the guard draws a new delay.
        l.mNextStrike = 0;
    }
}

// Returns false when the sun is hidden, leaving d, S and C unwritten. On true, S and C are filled
// only if d exceeds 0.2, so the caller must check d before using them.
bool gfSunFlareLine(const float* L, float* d, float S[3], float C[3])
{
    const float* o = gView.mOrigin;
    const float* fwd = gView.mAxes[0];
    // Without a trace service the sun counts as unobstructed.
    if (gServices.fnTrace)
    {
        float end[3] = { o[0] + 2000 * L[0], o[1] + 2000 * L[1], o[2] + 2000 * L[2] };
        STrace tr = {};
        const float zero[3] = { 0, 0, 0 };
        gServices.fnTrace(&tr, o, zero, zero, end, nullptr, 0x119);
        // Stopped early on anything but sky (or on no surface at all): hidden.
        if (tr.fraction < 0.99f && (!tr.surface || !(tr.surface->flags & 4)))
            return false;
    }
    *d = L[0] * fwd[0] + L[1] * fwd[1] + L[2] * fwd[2];
    // Dividing by d puts S on the same plane as C, 5 units ahead of the viewer. The limit keeps
    // that division from throwing S far sideways.
    if (*d > 0.2f)
        for (int k = 0; k < 3; k++)
        {
            S[k] = o[k] + 5 * L[k] / *d;
            C[k] = o[k] + 5 * fwd[k];
        }
    return true;
}

void gfSunFlareCorners(SSunFlare& f, const float S[3], const float C[3], float corners[4][3])
{
    float pos[3];
    // mLoc slides the flare along the line: 0 is the view centre, 1 the sun, and a negative value
    // the opposite side.
    for (int k = 0; k < 3; k++)
        pos[k] = C[k] + (S[k] - C[k]) * f.mLoc;
    const float size = 5 * f.mScale;
    // Stores the position and then the size as raw float bytes, so a reader has to copy them back
    // the same way.
    memcpy(f.mnReserved, pos, sizeof pos);
    memcpy(&f.mnReserved[3], &size, sizeof size);
    const float* up = gView.mAxes[2];
    const float* left = gView.mAxes[1];
    // Signs apply to left and up, so the corners run upper left, upper right, lower right, lower
    // left.
    static const float sgn[4][2] = { { 1, 1 }, { -1, 1 }, { -1, -1 }, { 1, -1 } };
    for (int v = 0; v < 4; v++)
        for (int k = 0; k < 3; k++)
            corners[v][k] = pos[k] + size * (sgn[v][0] * left[k] + sgn[v][1] * up[k]);
}
