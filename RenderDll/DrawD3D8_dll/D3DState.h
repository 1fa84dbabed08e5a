#pragma once
// The state word of the render code and effector passes, and its cache: a
// word sends only the device states of the groups that changed.
#include "Platform/D3D8/D3D8.h"
#include <cstdint>

enum
{
    GS_BLEND_MASK      = 0xFF,
    GS_DEPTHWRITE      = 0x100,
    GS_WIREFRAME       = 0x1000,
    GS_CLAMP           = 0x2000,
    GS_NODEPTHTEST     = 0x10000,
    GS_DEPTHFUNC_EQUAL = 0x100000,
    GS_ALPHATEST_MASK  = 0x70000000,
    GS_ALPHATEST_GT0   = 0x10000000,
    GS_ALPHATEST_LT128 = 0x20000000,
    GS_ALPHATEST_GE128 = 0x40000000,
};

struct SD3DStateCache
{
    uint32_t mnState = 0;   // the last word applied
    DWORD    mnStage = 0;   // the stage the clamp bit addresses

    // Applies the word. A bad blend code fills error (the fatal text) and
    // returns false, leaving the cache as it was.
    bool mfApply(IDirect3DDevice8* device, uint32_t word, char* error, size_t errorSize);
};
