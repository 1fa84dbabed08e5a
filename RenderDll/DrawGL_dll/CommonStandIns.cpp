// Common render code that is not in yet: empty tables, nothing loaded.
#include "RenderDll/DrawGL_dll/CommonStandIns.h"
#include <cstring>

void CTexProcedure::mfSetTexture(double, STexLayer*, int) {}
void CTexProcedure::mfClearAll() {}
void CTexProcedure::mfResetTextures() {}

void VProgramsClearAll() {}
void PShadersClearAll() {}
void TerrainFreeTextures() {}

void InitProcTreeTables() {}




int gnLightmaps = 0;
int gnLightmapTexelSize = 4;
int                  WorldLightmapCount(CModel*) { return 0; }
const unsigned char* WorldLightmapData(CModel*) { return nullptr; }

void gfRB_Free()
{
    gRenderBuf.pCurPasses = nullptr;
    gRenderBuf.nScratchPasses = 0;
}

float     gAppTime = 0;
float     gClientTime = 0;
int       gnLastKeyCode = 0;

void DrawSunFlares(SSunFlareSet*) {}
