/*
 * Assembles a terrain element from a plain height array, setting the sizes first and building
 * sectors and tree once the heights are in.
 */
#include "TestTerrain.h"
#include <cstdint>
#include <cstring>
#include "RenderDll/Common/RendElements/RETerrain.h"

CRETerrain* NewTestTerrain(int size, const float* heights)
{
    CRETerrain* t = new CRETerrain;
    t->mnTWidth = t->mnTHeight = size;
    t->mfDerive();
    t->mfBuildFadeMap();
    // Heights sit on cell corners: 4 cells a side need 25.
    size_t n = (size_t)(size + 1) * (size + 1);
    t->mpHeights = new float[n];
    memcpy(t->mpHeights, heights, n * sizeof(float));
    // The trailing () zeroes the map.
    t->mpStaticMap = new uint8_t[(size_t)size * size]();
    t->mfBuildSectors();
    t->mfCreateTree();
    t->mbBuilt = 1;
    return t;
}
