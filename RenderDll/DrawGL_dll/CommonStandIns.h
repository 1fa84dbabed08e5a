#pragma once
// The parts of the common render code that the open path and the frame
// cycle call and that are not in yet, each with the interface the render
// code will have: effectors, models, procedural textures, the lightmap
// manager, the render buffer and the render code's frame values. They answer
// as for an empty scene and succeed.
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderBuf.h"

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

// The lightmap manager interface; the OpenGL driver's object.
class CLight
{
public:
    virtual void mfUploadBlock(unsigned char* block);
    virtual void mfStartUpload(CModel* world);
    virtual void mfEndUpload();
    virtual void mfUpdateStyles(STexPic* lightmap);
    virtual ~CLight() {}

    void mfInvalidateStyles(int flags);
};

class CLightOGL : public CLight
{
};

extern CLight* gpLight;

// The render buffer's release by the driver's resource free.
void gfRB_Free();

// View definition (what the frame cycle builds).
struct SViewDef
{
    float mOrigin[3];
    float mAxes[3][3];          // forward, left, up
    float mMatrix[16];
    int   mnFlags;              // 1 clip plane, 2 mirrored, 4 sub-view
    float mClipNormal[3];
    float mClipDist;
    short mnViewport[4];        // x, y (from the bottom), width, height
    float mVisOrigin[3];
    float mProjection[16];
};

enum { VIEW_MIRRORED = 0x2 };

// The render code's frame values.
extern float     gAppTime;
extern float     gClientTime;
extern int       gnLastKeyCode;
extern float     gLightDir[3];
extern SFrameDef gFrameDef;
extern SViewDef  gView;
extern int       gnVisFrame;

// The sun-flare pass with the current sun-flare set.
void DrawSunFlares(SSunFlareSet* flare);
