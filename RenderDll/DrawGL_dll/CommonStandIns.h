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

struct STexPic;
class CModel;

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

// The OpenGL driver's lightmap manager.
class CLightOGL : public CLight
{
};

// The lightmap counter and the bytes per lightmap texel (set by the start
// of an upload run); the world's static lightmap blocks of 128 x 128.
extern int gnLightmaps;
extern int gnLightmapTexelSize;
int                  WorldLightmapCount(CModel* world);
const unsigned char* WorldLightmapData(CModel* world);

// The render buffer's release by the driver's resource free.
void gfRB_Free();


// The render code's frame values.
extern float     gAppTime;
extern float     gClientTime;
extern int       gnLastKeyCode;

// The sun-flare pass with the current sun-flare set.
void DrawSunFlares(SSunFlareSet* flare);
