#pragma once
// The render core's state and calls as the model and level code sees them.
// That code is linked into programs without the render core too (the
// engine's tests and tools, which load levels and models but draw nothing):
// there every name below is absent, so it is referred to weakly. Only the
// draw slots use them, and only a driver calls those; a draw slot reached
// without the core would find them null. Include this only in the model and
// level code, never where one of these is defined.
#include <cstdint>

class CRender3D;
class CRendElement;
class CVariable;
struct SCurveStats;
struct SEffector;
struct SFrameDef;
struct SLevelDrawStats;
struct SLightning;
struct SRenderBuf;
struct SRenderEntity;
struct SSunFlareSet;
struct SSurface;
struct SViewDef;

// The frame, the view, the batch and the current entity.
extern SRenderBuf     gRenderBuf __attribute__((weak));
extern SViewDef       gView __attribute__((weak));
extern SFrameDef      gFrameDef __attribute__((weak));
extern int            gnRenderFrame __attribute__((weak));
extern float          gLightDir[3] __attribute__((weak));
extern int            gnCurEntity __attribute__((weak));
extern SRenderEntity* gpCurEntity __attribute__((weak));
extern CRender3D*     gpRenderer __attribute__((weak));
extern int            gbColorOrderSwap __attribute__((weak));
extern SLevelDrawStats gLevelDrawStats __attribute__((weak));
extern SCurveStats     gCurveStats __attribute__((weak));

// The effector system's sky and sun state.
extern int32_t       gEfParams6[4] __attribute__((weak));
extern float         gEfParams4[4] __attribute__((weak));
extern SLightning    gLightning __attribute__((weak));
extern SEffector*    gpSkyEffector __attribute__((weak));
extern SEffector*    gpLightningEffector __attribute__((weak));
extern SSunFlareSet* gpCurSunFlareSet __attribute__((weak));

// The render variables the draw slots read.
extern CVariable CV_r_NoMotModel __attribute__((weak));
extern CVariable CV_r_MotModelLodBias __attribute__((weak));
extern CVariable CV_r_MotModelNoDeform __attribute__((weak));
extern CVariable CV_r_Custom_Offs_Viewmodel __attribute__((weak));
extern CVariable CV_r_NoMeshModel __attribute__((weak));
extern CVariable CV_r_MeshModelLodBias __attribute__((weak));
extern CVariable CV_r_Hand __attribute__((weak));
extern CVariable CV_r_Shadows __attribute__((weak));
extern CVariable CV_r_Curves __attribute__((weak));
extern CVariable CV_r_CurveLodBias __attribute__((weak));

// The render list, the batch and the view's culling.
int        gfAddRenderItem(uint32_t key, CRendElement* element) __attribute__((weak));
int        gfRB_CheckOverflow(int verts, int indices) __attribute__((weak));
void       gfRB_Start(SEffector* ef, int fogVolume) __attribute__((weak));
void       gfCheckStyles(SSurface* surface) __attribute__((weak));
SEffector* gfStencilShadowEffector() __attribute__((weak));
int        mfCullSphere(const float* centre, float radius) __attribute__((weak));
int        mfCullBox(const float* mins, const float* maxs) __attribute__((weak));
int        mfCullBoxCorners(const float* mins, const float* maxs) __attribute__((weak));
void       mfProjectPoint(const float* point, const float* modelView, const float* projection, float* eye,
                          float* clip) __attribute__((weak));
