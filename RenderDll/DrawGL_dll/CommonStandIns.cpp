// Common render code that is not in yet: empty tables, nothing loaded.
#include "RenderDll/DrawGL_dll/CommonStandIns.h"
#include <cstring>
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"

void CTexProcedure::mfSetTexture(double, STexLayer*, int) {}
void CTexProcedure::mfClearAll() {}
void CTexProcedure::mfResetTextures() {}

void VProgramsClearAll() {}
void PShadersClearAll() {}
void TerrainFreeTextures() {}

void InitProcTreeTables() {}




void RB_EvalDeforms() {}
void RB_EvalFog() {}
void RB_EvalTexCoords(SEfPass*) {}
void RB_EvalColors(SEfPass*) {}
void RB_EvalFogTexCoords(float*, int) {}

void RB_PrepareView()
{
    // Each polygon is listed under its effector's draw key; one without an effector has no key to
    // sort by and is skipped.
    for (int i = 0; i < gnClientPolys; i++)
        if (gClientPolys[i].mpEffector)
            gfAddRenderItem(gClientPolys[i].mpEffector->mnDrawKey, &gClientPolys[i]);
}

int RB_RenderPortals(SRenderItem* items, int count)
{
    // The top four bits of a key hold the class compared here. Counting stops at the first item of
    // another class, so portal, portal, other gives 2, and an empty range gives 0.
    int n = 0;
    while (n < count && (items[n].mnKey >> 28) == ES_Portal)
        n++;
    return n;
}

int (*gpfnSetupPortalView)(SPortalGroup*, int, SViewDef*, SViewDef*) = nullptr;
int RB_SetupPortalView(SPortalGroup* group, int carrier, SViewDef* outer, SViewDef* view)
{
    return gpfnSetupPortalView ? gpfnSetupPortalView(group, carrier, outer, view) : 0;
}
void RB_LightForPoint(const float*) {}
void RB_DLightsToObject() {}
void RB_DLightsToWorld() {}

SRenderObject* gpRBObjects[1024] = {};
SRenderObject* gpCurRBObject = nullptr;
SRenderObject* gpLightRBObject = nullptr;
SRenderObject* RB_Object(int number)
{
    // Numbers 1 to 1023 are looked up, and an unfilled slot also gives null. Number 0 is refused
    // although the table has a slot for it.
    return number > 0 && number < 1024 ? gpRBObjects[number] : nullptr;
}

SDLight gDLights[MAX_DLIGHTS];
int     gnDLights = 0;

float     gAppTime = 0;
float     gClientTime = 0;
int       gnLastKeyCode = 0;

void DrawSunFlares(SSunFlareSet*) {}

const float* RB_SkyZonePosition() { return nullptr; }
SEffector*   RB_SkyEffector() { return nullptr; }
int          gbSkySeen = 0;
// The start value of -1 equals no frame number counted up from zero.
int          gnSunGlareFrame = -1;
float        gSunGlare = 0;
