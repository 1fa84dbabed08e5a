#pragma once
// The view state of the render core: one current record, copied whole when a
// portal view is drawn and restored afterwards; the saved main view; the
// frustum and its culling tests; the frame's values.
#include "RenderDll/Common/FrameDef.h"
#include "Shared/Basic/MathLib.h"

class CRendElement;
class CRESkyZone;
struct SRenderEntity;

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
// The entity's light direction in its own axes (what its shadow volume
// falls away from), from its sampled world direction.
struct SRenderEntity;
void gfObjectLightDir(SRenderEntity* e);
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

// ---------------------------------------------------------------- visibility and portals

// Counters of the world walk; they start at 0 and only grow. A leaf or node
// whose mark equals its counter is in the view's set; a surface whose mark
// equals its counter was handed to its element in this view.
extern int gnSkyVisFrame;       // the sky-zone view's set (gnVisFrame: every other view)
extern int gnSurfFrame;         // raised once a rendered view, once more a portal view
extern int gnSkySurfFrame;      // raised with gnSurfFrame, used by sky-zone views
// Raised once a render frame (by the statistics reset): the frame number
// that the elements' light masks belong to.
extern int gnRenderFrame;
// A visited surface had no element (a sky surface): the driver then renders
// the sky-zone view. Cleared with the frame's statistics.
extern int gbMissingElement;
// Minimum and maximum of the leaves the world walk visited in the view.
extern float gVisMins[3], gVisMaxs[3];
// The sun seen in this view (the sun entity passed the clip and viewport
// tests) and its clip coordinates, for the driver's sun flares.
extern int   gbSunVisible;
extern float gSunClip[4];
// The current sky zone (the last sky-zone instance made), or null.
extern CRESkyZone* gpCurSkyZone;
// The entity whose transform is current (0 the world) and its record.
extern int            gnCurEntity;
extern SRenderEntity* gpCurEntity;
// The entity of the list entry being filled whose element draws in world
// space (the transform stays the world's); null otherwise.
extern SRenderEntity* gpLightEntity;
// The model the object pass made current (null outside it).
class CModel;
extern CModel*        gpCurModel;
// The frame's times (the application's and the client game's) and the last
// key the engine saw, taken at the start of each frame.
extern float gAppTime;
extern float gClientTime;
extern int   gnLastKeyCode;

enum { MAX_PORTAL_SURFACES = 1024, MAX_PORTAL_GROUPS = 8, MAX_PORTAL_GROUP_SURFACES = 128,
       MAX_PORTAL_DEPTH = 3, MAX_PORTAL_POINTS = 1024 };

// The surfaces of one portal plane and entity.
struct SPortalGroup
{
    const SPlane* mpKey;                // the surfaces' plane
    int           mnSurfaces;
    CRendElement* mpSurfaces[MAX_PORTAL_GROUP_SURFACES];
    int           mnEntity;             // -1 the world
};

// Where a portal surface looks from.
struct SPortalOrientation
{
    float mSurfOrigin[3];
    float mSurfAxes[3][3];
    float mCamOrigin[3];
    float mCamAxes[3][3];
    float mVisOrigin[3];
    int   mbMirror;
};
