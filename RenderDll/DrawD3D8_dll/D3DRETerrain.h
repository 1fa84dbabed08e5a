#pragma once
// The terrain's pooled vertex buffers: five pools (full sectors and the
// inner grids of reduced ones), each a list of buffers cut into slots.
#include <cstdint>

enum
{
    D3D_TERRAIN_POOLS = 5,
    D3D_TERRAIN_MAX_VBS = 512,      // a slot word's buffer number has nine bits
    D3D_TERRAIN_FVF = 0x242,        // position, colour, two coordinate pairs
};

// Made once per run, on the first terrain compile; released with the
// renderer's resources and the device.
void D3D_InitTerrainPools();
void D3D_FreeTerrainPools();
// A pool's vertices and slots per buffer and its buffers so far; 0 when the
// pool is invalid.
int      D3D_TerrainPoolInfo(int pool, int* vertsPerVB, int* slotsPerVB, int* buffers);
// A far grid point's alpha (0..255) at its fade-map distance.
uint32_t D3DTerrainFarAlpha(float distance, float fadeK);
// The slot word behind a sector's handle, 0 for none.
uint32_t D3D_TerrainSlotWord(int handle);
