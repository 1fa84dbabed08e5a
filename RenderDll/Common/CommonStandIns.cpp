// Common render code that is not in yet: empty tables, nothing loaded.
#include "RenderDll/Common/CommonStandIns.h"
#include <cstring>
#include "RenderDll/Common/RendElements/RETerrain.h"

// A driver with its own program and shader tables defines these; one
// without them has nothing to free.
__attribute__((weak)) void VProgramsClearAll() {}
__attribute__((weak)) void PShadersClearAll() {}

// The terrain drawer's tile release, when the terrain code is linked.
void gfTerrainFreeTextures() __attribute__((weak));
void TerrainFreeTextures()
{
    if (&gfTerrainFreeTextures)
        gfTerrainFreeTextures();
}






float     gAppTime = 0;
float     gClientTime = 0;
int       gnLastKeyCode = 0;



