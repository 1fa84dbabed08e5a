#pragma once
// The sky's shape, the same for every driver: the dome's thirteen fans over
// a grid of plane coordinates, the six box faces round the viewer, and the
// lightning timer that starts a flash. Sky space is 16 times world space,
// centred on the view origin.
#include <cstdint>

struct SEffector;
struct SSkyLayerColors;

// A fan corner: grid (row, column) for x, (row, column) for y, colour level.
struct SSkyFanCorner
{
    uint8_t mnRowX, mnColX, mnRowY, mnColY, mnLevel;
};
struct SSkyFan
{
    int           mnCorners;
    SSkyFanCorner mCorners[6];
};
extern const SSkyFan gSkyDome[13];
// The box picture each face shows.
extern const int gSkyFaceOrder[6];

// The dome's grid of plane coordinates (1 the plane's half size) from the
// level's centre and ring sizes, held to -1..1.
void gfSkyDomeGrid(float grid[4][4]);
// A point of sky space in the world.
void gfSkyToWorld(const float* p, float* out);
// A box corner (face coordinates -1 or 1): its world position and its
// texture coordinates, kept off the picture's border.
void gfSkyBoxCorner(float a, float b, int face, float* world, float* st);
void gfSkyBounds(const float (*pts)[3], int n, float* mins, float* maxs);
// One of a layer's four dome colours.
const float* gfSkyLayerColor(const SSkyLayerColors& c, int level);

// The flash: distance (sky units), fraction of the range, direction.
extern float gFlashDist, gFlashFrac, gFlashDir[3];
// The lightning timer of a sky with lightning: sets the next flash time, or
// when it has come starts the flash (bit 2 of the frame's flags).
void gfSkyLightning(SEffector* sky, float now, int* frameFlags);

struct SSunFlare;
// The sun's flare line in the current view along the light direction: false
// when a trace of 2000 units towards the sun stops short of it on anything
// but sky. Else *d is the view's forward axis dotted with the direction,
// and when it is above 0.2 (the sun ahead) S is the sun's point on the plane
// 5 units ahead and C the screen centre's.
bool gfSunFlareLine(const float* sunDir, float* d, float S[3], float C[3]);
// A flare element on the line: its centre and half size (kept with the
// element) and its corners (up and left, up and right, down and right, down
// and left), whose texture coordinates are (0, 0), (1, 0), (1, 1), (0, 1).
void gfSunFlareCorners(SSunFlare& flare, const float S[3], const float C[3], float corners[4][3]);
// What the sun-flare pass recorded for the screen glare: the frame and the
// brightness.
extern int   gnSunGlareFrame;
extern float gSunGlare;
