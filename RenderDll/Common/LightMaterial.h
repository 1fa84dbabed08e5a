#pragma once
// Named light materials: the colours of the hardware lighting of a surface.
#include <cstdint>
#include "Shared/TArray.h"

struct SLightSide
{
    float mAmbient[4];
    float mDiffuse[4];
    float mSpecular[4];
    float mEmission[4];
    float mShininess;

    void mfSetDefaults();
};

struct SLightMaterial
{
    int32_t    mnIndex;
    char       msName[64];
    int32_t    mnSide;      // 0 front, 1 back, 2 both
    SLightSide mFront;
    SLightSide mBack;

    // The material of that name (no case), created at the end when missing.
    static SLightMaterial* mfAdd(const char* name);
    // The material of that name, or null with a warning.
    static SLightMaterial* mfGet(const char* name);
    // Frees every material (the list lives until the driver goes).
    static void mfFreeAll();
};

// The materials in creation order; each record keeps its address.
extern TArray<SLightMaterial*> gLightMaterials;
