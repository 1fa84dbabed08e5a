#pragma once
// Shared by the engine and the render drivers: the level's planar face
// element and its triangle-mesh element.
#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/Basic/MathLib.h"

// Face and mesh vertex: position, texture s t, lightmap s t, colour.
struct SBspVertex
{
    float    xyz[3];
    float    st[2];
    float    lm[2];
    unsigned color;
};
static_assert(sizeof(SBspVertex) == 32, "face vertex");

class CREBspFace : public CRendElement
{
public:
    SPlane      mPlane;           // the file's normal, dist from the first vertex
    int         mnNumVerts;
    int         mnNumIndices;
    SBspVertex* mpVerts;
    unsigned*   mpIndices;        // low 16 bits: the vertex number
    int         mnRelatedSurface; // 0: none
    int         mnClientStamp;
    SSurface*   mpSurface;
    unsigned*   mpVertWords;      // one word a vertex (deforms without edges), or null
    int         mbOwner;          // the loader's element frees the arrays; copies share them

    CREBspFace();
    ~CREBspFace() override;
    void          mfFill() override;
    unsigned      mfAddLights(unsigned bits) override;
    int           mfCullSurface(SSurface* surface) override;
    int           mfCullSurfaceLit(SSurface* surface, unsigned bits) override;
    CRendElement* mfClone() override;
    void          mfGetPlane(float* normal, float* dist, int* type) override;
    void          mfGetCenter(float* out) override;
    int           mfClipPoints(const float* modelView, const float* projection, float* eyePoints,
                               float* clipPoints, int maximum) override;

    // Adds the lights of bits whose sphere reaches the plane; the mask.
    unsigned mfCheckLights(unsigned bits);
};

class CRETriMesh : public CRendElement
{
public:
    float       mMins[3];
    float       mMaxs[3];
    float       mCentre[3];
    float       mfRadius;
    int         mnNumVerts;
    int         mnNumIndices;
    SBspVertex* mpVerts;          // lightmap words unused
    unsigned*   mpIndices;
    float*      mpNormals;        // three floats a vertex
    void*       mpExtra;          // left null by the level
    int         mbOwner;

    CRETriMesh();
    ~CRETriMesh() override;
    void          mfFill() override;
    int           mfCullSurface(SSurface* surface) override;
    int           mfCullSurfaceLit(SSurface* surface, unsigned bits) override;
    CRendElement* mfClone() override;
};

// Counters of the render status pages 2 (faces) and 8 (meshes), per view,
// cleared with the render statistics.
struct SLevelDrawStats
{
    int mnFaceIndices, mnFaceVerts, mnRendDetails, mnCalcDetails, mnFacesDrawn, mnFacesTested;
    int mnMeshIndices, mnMeshVerts, mnMeshesDrawn, mnMeshesTested;
};
extern SLevelDrawStats gLevelDrawStats;
