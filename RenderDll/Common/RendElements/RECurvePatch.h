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

// What the engine's traces reach through the leaves' shape lists: curved
// patches and terrains (elements of RE_FLAG_LEAF_LISTED).
class CREWorldShape : public CRendElement
{
public:
    int mnTraceStamp = -1;  // the engine's query counter at the last visit
    int mnContents = -1;    // ANDed with a trace's mask

    // Slot 16: box or point trace through the collision shape.
    virtual void mfTrace(const STraceWork* work, const float* start, const float* end,
                         STrace* trace, int isPoint) = 0;
    // Slot 17: 1 when the box at the position overlaps the shape.
    virtual int  mfPositionTest(const STraceWork* work, const float* position,
                                SPlane** nearestPlane, float* nearestDist) = 0;
};

class CRECurvePatch : public CREWorldShape
{
public:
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

    void mfTrace(const STraceWork* work, const float* start, const float* end,
                 STrace* trace, int isPoint) override;
    int  mfPositionTest(const STraceWork* work, const float* position,
                        SPlane** nearestPlane, float* nearestDist) override;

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
