#pragma once
// The parts of the common render code that the open path and the frame
// cycle call and that are not in yet, each with the interface the render
// code will have: procedural textures, the lightmap manager, the render
// buffer's release and the render code's frame values. They answer as for
// an empty scene and succeed.
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderView.h"
#include <cstdint>

struct STexPic;
class CModel;
class CRendElement;

// Procedural textures.
struct STexLayer;
class CTexProcedure
{
public:
    int            mnWidth = 0;
    int            mnHeight = 0;
    unsigned char* mpPixels = nullptr;      // height-map bytes

    // Advances to the time and binds the procedure's texture.
    void mfSetTexture(double time, STexLayer* layer, int unused);
    static void mfClearAll();
    static void mfResetTextures();
};

// Effector script tables of the hardware sections.
void VProgramsClearAll();
void PShadersClearAll();
void TerrainFreeTextures();

void InitProcTreeTables();

struct SEfPass;
struct SRenderItem;
struct SViewDef;
struct SPortalGroup;

// The render core's evaluators of the batch being flushed: vertex deforms,
// tessellated fog, and per pass the texture coordinates and colours. Until
// they are in, the fills' own coordinates and colours are drawn.
void RB_EvalDeforms();
void RB_EvalFog();
void RB_EvalTexCoords(SEfPass* pass);
void RB_EvalColors(SEfPass* pass);
void RB_EvalFogTexCoords(float* coords, int stride);

// The render core's view pass: marks the visible set and appends it to the
// render list. Until it is in, the frame's client polygons are listed.
void RB_PrepareView();
// The common portal renderer: items consumed from the start of a range.
int  RB_RenderPortals(SRenderItem* items, int count);
// The view through a portal; 0 when there is nothing to see (the hook
// answers; none yet: nothing).
int  RB_SetupPortalView(SPortalGroup* group, int carrier, SViewDef* outer, SViewDef* view);
extern int (*gpfnSetupPortalView)(SPortalGroup* group, int carrier, SViewDef* outer, SViewDef* view);
// Grid lighting of the current object, and the dynamic lights' working
// positions in object or world space.
void RB_LightForPoint(const float* point);
void RB_DLightsToObject();
void RB_DLightsToWorld();

// The level's sky zone: its position, null when the world has none; the
// level's sky effector; the visibility pass's sky-seen mark.
const float* RB_SkyZonePosition();
SEffector*   RB_SkyEffector();
extern int   gbSkySeen;
// What the sun-flare pass recorded for the screen glare: the frame and the
// brightness.
extern int   gnSunGlareFrame;
extern float gSunGlare;

// The portal surfaces of one warp zone, built by the common portal
// renderer; the carrier is an object number, negative for the world.
struct SPortalSurface
{
    SEffector*      mpEffector;
    CRendElement*   mpElement;
    SPortalSurface* mpLink;         // the next surface of the same effector
};
enum { MAX_PORTAL_SURFACES = 128 };
struct SPortalGroup
{
    int            mnSurfaces;
    SPortalSurface mSurfaces[MAX_PORTAL_SURFACES];
    int            mnCarrier;
};

// A render object as the render-list walk reads it, by entity number.
struct SRenderObject
{
    int            mnFlags;            // 0x800 view model
    float          mOrigin[3];
    float          mAxes[3][3];
    int            mnModel;
    SRenderObject* mpParent;
    int            mnLitFrame;
    float          mLight[3][3];       // the grid lighting's three results
};
enum { RO_VIEWMODEL = 0x800 };
// Null when the frame has no such object. Tests fill the table.
SRenderObject* RB_Object(int number);
extern SRenderObject* gpRBObjects[1024];
// The walk's current (transform) object and lighting object.
extern SRenderObject* gpCurRBObject;
extern SRenderObject* gpLightRBObject;

// Dynamic lights of the view (at most 32 are used).
struct SDLight
{
    float   mOrigin[3];
    float   mColor[3];      // 0..1
    float   mIntensity;     // the radius
    float   mWorkPos[3];    // world or object space
    uint8_t mnFlags;        // 1: no hardware light, a detail light for the light passes
    int     mnNoGlow;
};
enum { MAX_DLIGHTS = 32 };
extern SDLight gDLights[MAX_DLIGHTS];
extern int     gnDLights;


// The render code's frame values.
extern float     gAppTime;
extern float     gClientTime;
extern int       gnLastKeyCode;

// The sun-flare pass with the current sun-flare set.
void DrawSunFlares(SSunFlareSet* flare);
