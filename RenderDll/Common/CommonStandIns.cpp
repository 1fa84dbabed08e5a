// Common render code that is not in yet: empty tables, nothing loaded.
#include "RenderDll/Common/CommonStandIns.h"
#include <cstring>




void TerrainFreeTextures() {}

void InitProcTreeTables() {}




void RB_EvalFogTexCoords(float*, int) {}

float     gAppTime = 0;
float     gClientTime = 0;
int       gnLastKeyCode = 0;



