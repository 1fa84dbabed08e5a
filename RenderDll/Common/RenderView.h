#pragma once
// The view state of the render core: one current record, copied whole when a
// portal view is drawn and restored afterwards; the saved main view; the
// frustum and its culling tests; the frame's values.
#include "RenderDll/Common/FrameDef.h"
#include "Shared/Basic/MathLib.h"

enum
{
    VIEW_PORTAL   = 0x1,
    VIEW_MIRRORED = 0x2,
    VIEW_SKYZONE  = 0x4,
};

struct SViewDef
{
    float  mOrigin[3];
    float  mAxes[3][3];          // forward, left (the negated right), up
    float  mMatrix[16];          // world to view
    int    mnFlags;              // VIEW_*
    float  mClipNormal[3];       // clip plane of a portal view
    float  mClipDist;
    short  mnViewport[4];        // x, y (from the bottom), width, height
    float  mVisOrigin[3];        // the point whose leaf selects the visibility set
    float  mProjection[16];
    // The current object: origin and axes (identity for the world), its
    // model-view matrix, and the view origin and sun direction in its axes.
    float  mObjOrigin[3];
    float  mObjAxes[3][3];
    float  mModelView[16];
    float  mObjViewOrigin[3];
    float  mObjSunDir[3];
    SPlane mFrustum[4];
};

extern SViewDef  gView;
extern SViewDef  gMainView;          // the last view that was neither portal nor sky zone
extern SFrameDef gFrameDef;          // the frame being drawn
extern int       gnVisFrame;         // world visibility frame counter
extern float     gLightDir[3];       // sun direction, world
// The driver's base-to-device axis matrix, multiplied after the world-to-view
// matrix; identity by default.
extern float     gDriverAxisMatrix[16];

// 1 when the box lies wholly behind a frustum plane; 0 at once under r_NoCull.
int mfCullBox(const float* mins, const float* maxs);
// 0 inside every plane, 1 crossing one, 2 outside one; 1 at once under r_NoCull.
int mfCullSphere(const float* centre, float radius);
// The box's eight corners through the current object: 0 inside, 1 crossing,
// 2 outside; 1 at once under r_NoCull.
int mfCullBoxCorners(const float* mins, const float* maxs);
// eye = point x model-view (four components), clip = eye x projection.
void mfProjectPoint(const float* point, const float* modelView, const float* projection, float* eye, float* clip);
// clip -> normalised device coordinates (x, y, depth) and screen pixels.
void mfToScreen(const float* clip, float* ndc, int* screen);
