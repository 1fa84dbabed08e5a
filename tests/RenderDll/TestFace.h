#pragma once
// A level face of four corners for a driver's test build: a BSP-face
// element with a surface record of its own naming the effector, its plane
// that of the first three corners.
#include <cstdint>

class CRendElement;
struct SEffector;

// A vertex of a test mesh: position, texture and lightmap coordinates and
// colour (red in bits 0-7).
struct STestVertex
{
    float    mPos[3];
    float    mST[2];
    float    mLM[2];
    uint32_t mnColor;
};

CRendElement* NewTestFace(SEffector* ef, const STestVertex* corners);
