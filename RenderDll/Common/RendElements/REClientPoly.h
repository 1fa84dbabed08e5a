#pragma once
// The client's polygons: 3D polygons queued by the engine and screen quads
// queued by the 2D effector drawing. Both live in fixed arrays of the render
// core and fill the render buffer as fans.
#include <cstdint>
#include "RenderDll/Common/RendElements/RendElement.h"

enum
{
    eRE_ClientPolys = 7,
    eRE_ClientQuads = 8,
    MAX_CLIENT_POLYS = 2048,
    MAX_CLIENT_POLY_VERTS = 16,
    MAX_CLIENT_POLY_INDICES = 3 * MAX_CLIENT_POLY_VERTS - 6,
};

class CREClientPolys : public CRendElement
{
public:
    struct SVertex
    {
        float    x, y, z, s, t;
        uint32_t mnColor;
    };
    SEffector* mpEffector;
    uint16_t   mnVerts;
    uint16_t   mnIndices;
    SVertex    mVerts[MAX_CLIENT_POLY_VERTS];
    uint8_t    mIndices[MAX_CLIENT_POLY_INDICES];

    CREClientPolys();
    void          mfFill() override;
    CRendElement* mfClone() override;
};

class CREClientQuads : public CRendElement
{
public:
    struct SVertex
    {
        float    x, y, s, t;
        uint32_t mnColor;
    };
    SEffector* mpEffector;
    uint16_t   mnVerts;
    uint16_t   mnIndices;
    SVertex    mVerts[MAX_CLIENT_POLY_VERTS];
    uint8_t    mIndices[MAX_CLIENT_POLY_INDICES];

    CREClientQuads();
    void          mfFill() override;
    CRendElement* mfClone() override;
};

// Counters of the render status pages, cleared with the render statistics.
struct SClientPolyStats
{
    int mnPolysTested, mnPolysDrawn, mnPolyVerts, mnPolyIndices;
    int mnQuadsDrawn, mnQuadVerts, mnQuadIndices;
};
extern SClientPolyStats gClientPolyStats;

extern CREClientPolys gClientPolys[MAX_CLIENT_POLYS];
extern int            gnClientPolys;
extern CREClientQuads gClientQuads[MAX_CLIENT_POLYS];
extern int            gnClientQuads;
