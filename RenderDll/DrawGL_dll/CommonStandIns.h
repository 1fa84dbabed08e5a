#pragma once
// The parts of the common render code that the open path and the frame
// cycle call and that are not in yet, each with the interface the render
// code will have: effectors, models, procedural textures, the lightmap
// manager, the render buffer and the render code's frame values. They answer
// as for an empty scene and succeed.
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/RenderView.h"

struct STexPic;
class CModel;

// Procedural textures.
class CTexProcedure
{
public:
    static void mfClearAll();
    static void mfResetTextures();
};

// Effector script tables of the hardware sections.
void VProgramsClearAll();
void PShadersClearAll();
void TerrainFreeTextures();

void InitProcTreeTables();

// The OpenGL driver's lightmap manager.
class CLightOGL : public CLight
{
};

// The render buffer's release by the driver's resource free.
void gfRB_Free();


// The render code's frame values.
extern float     gAppTime;
extern float     gClientTime;
extern int       gnLastKeyCode;

// The sun-flare pass with the current sun-flare set.
void DrawSunFlares(SSunFlareSet* flare);
