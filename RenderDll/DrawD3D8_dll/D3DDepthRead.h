#pragma once
// Depth values of a locked depth-stencil surface.
#include "Platform/D3D8/D3D8.h"
#include <cstdint>

// The depth of pixel x of a locked row as 0..1: D16 and D16_LOCKABLE as
// value / 65536, D15S1 as value / 32768, D32 as value / 2^32, D24S8, D24X8
// and D24X4S4 as (value >> 8) / 2^24. False for any other format.
bool D3DDecodeDepth(D3DFORMAT format, const uint8_t* row, int x, float* out);
