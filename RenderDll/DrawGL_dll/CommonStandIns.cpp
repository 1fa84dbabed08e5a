// Common render code that is not in yet: empty tables, nothing loaded.
#include "RenderDll/DrawGL_dll/CommonStandIns.h"
#include <cstring>


void CTexProcedure::mfClearAll() {}
void CTexProcedure::mfResetTextures() {}

void VProgramsClearAll() {}
void PShadersClearAll() {}
void TerrainFreeTextures() {}

void InitProcTreeTables() {}

void CLight::mfUploadBlock(unsigned char*) {}
void CLight::mfStartUpload(CModel*) {}
void CLight::mfEndUpload() {}
void CLight::mfUpdateStyles(STexPic*) {}

// Without a world there is nothing to update.
void CLight::mfInvalidateStyles(int) {}

CLight* gpLight = nullptr;

void gfRB_Free()
{
    gRenderBuf.pCurPasses = nullptr;
    gRenderBuf.nScratchPasses = 0;
}

float     gAppTime = 0;
float     gClientTime = 0;
int       gnLastKeyCode = 0;
float     gLightDir[3] = { 0.441835f, 0.56807f, 0.694313f };
SFrameDef gFrameDef;
SViewDef  gView;
int       gnVisFrame = 0;

void DrawSunFlares(SSunFlareSet*) {}
