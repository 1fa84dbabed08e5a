#pragma once
// The parts of the common render code that the open path and the frame
// cycle call and that are not in yet, each with the interface the render
// code will have: the lightmap manager, the render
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

#include "RenderDll/Common/ProcTextures/TexProcs.h"
struct STexLayer;

// Effector script tables of the hardware sections.
void VProgramsClearAll();
void PShadersClearAll();
void TerrainFreeTextures();

// The trees' tables (RETree.h).
void InitProcTreeTables();

struct SEfPass;
struct SEffector;

// The fog texture coordinates of the batch (EvalRoutines.cpp): s along the
// view direction, t through the fog plane; pairs of floats at coords, one
// every stride bytes.
void RB_EvalFogTexCoords(float* coords, int stride);

// The level's sky effector (the sky drawer's); without one the first clear
// of a frame clears the colour buffer.
SEffector* RB_SkyEffector();
// What the sun-flare pass recorded for the screen glare: the frame and the
// brightness.
extern int   gnSunGlareFrame;
extern float gSunGlare;

// The render code's frame values.
extern float     gAppTime;
extern float     gClientTime;
extern int       gnLastKeyCode;

