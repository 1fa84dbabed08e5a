#pragma once
// Shared by the engine and the render drivers: the curved-patch element.
// The engine's traces call slots 16 and 17 through the leaves' patch lists.
#include "RenderDll/Common/RendElements/RendElement.h"

struct STrace;
struct STraceWork;
struct SPatchCollide;

// Tessellated vertex: position, texture s t, lightmap s t, normal.
struct SCurveVertex
{
    float xyz[3];
    float st[2];
    float lm[2];
    float normal[3];
};
static_assert(sizeof(SCurveVertex) == 40, "curve vertex");

class CRECurvePatch : public CRendElement
{
public:
    int            mnTraceStamp;   // the engine's query counter at the last visit
    int            mnContents;     // ANDed with a trace's mask
    float          mMins[3];
    float          mMaxs[3];
    float          mCentre[3];     // culling sphere
    float          mfRadius;
    float          mLodCentre[3];  // level-of-detail sphere, from the file's bounds
    float          mfLodRadius;
    SCurveVertex*  mpVerts;        // width x height, row after row
    int            mnWidth;
    int            mnHeight;
    float*         mpColErrors;
    float*         mpRowErrors;
    unsigned       mnPatchLightMask;
    SPatchCollide* mpCollide;      // null until the loader sets it
    int            mbOwner;        // only the loader's element frees the arrays

    CRECurvePatch();
    ~CRECurvePatch() override;
    void          mfFill() override;
    unsigned      mfAddLights(unsigned bits) override;
    int           mfCullSurface(SSurface* surface) override;
    int           mfCullSurfaceLit(SSurface* surface, unsigned bits) override;
    CRendElement* mfClone() override;

    // Slot 16: box or point trace through the collision shape.
    virtual void mfTrace(const STraceWork* work, const float* start, const float* end,
                         STrace* trace, int isPoint);
    // Slot 17: 1 when the box at the position overlaps the shape.
    virtual int  mfPositionTest(const STraceWork* work, const float* position,
                                SPlane** nearestPlane, float* nearestDist);

    // 1 when the patch is outside the view (counts the tests).
    int      mfCull();
    // Adds the lights of bits whose sphere reaches the box; the mask.
    unsigned mfCheckLights(unsigned bits);
};

// Counters of render status page 3, per view, cleared with the render
// statistics.
struct SCurveStats
{
    int mnTested, mnSphereOut, mnSphereClip, mnSphereIn, mnBoxOut, mnBoxClip, mnBoxIn;
    int mnDrawn, mnVerts, mnIndices;
};
extern SCurveStats gCurveStats;
