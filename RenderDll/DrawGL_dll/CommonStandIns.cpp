// Common render code that is not in yet: empty tables, nothing loaded.
#include "RenderDll/DrawGL_dll/CommonStandIns.h"
#include <cstring>


void CTexProcedure::mfClearAll() {}
void CTexProcedure::mfResetTextures() {}

void VProgramsClearAll() {}
void PShadersClearAll() {}
void TerrainFreeTextures() {}

void InitProcTreeTables() {}




void gfRB_Free()
{
    gRenderBuf.pCurPasses = nullptr;
    gRenderBuf.nScratchPasses = 0;
}

float     gAppTime = 0;
float     gClientTime = 0;
int       gnLastKeyCode = 0;

void DrawSunFlares(SSunFlareSet*) {}
