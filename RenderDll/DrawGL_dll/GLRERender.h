#pragma once
// Render elements that the OpenGL driver draws itself: the two geometry
// elements of a procedural tree, the point and line particle sprays, and the
// corona occlusion test. The common tree, particle and flare code fills the
// records; the driver owns the GL-side members.
#include <cstdint>
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "Shared/TArray.h"

enum { eRE_Leaves = 14, eRE_Branches = 15 };

struct SRE3f { float v[3]; };
struct SRE2f { float v[2]; };
struct SRE4b { uint8_t v[4]; };

class CREBranches : public CRendElement
{
public:
    TArray<SRE3f>    mVerts;
    TArray<SRE3f>    mNormals;          // one per vertex
    TArray<SRE2f>    mTexCoords;        // one per vertex
    TArray<uint32_t> mStripIndices;     // runs of 2 x sides + 2: one strip per pair of rings
    TArray<uint32_t> mTriIndices;       // empty in this driver
    int              mnList = 0;        // display list, 0 none
    int              mnSides = 0;       // a ring has sides + 1 vertices
    float*           mpRing = nullptr;  // sides + 1 unit-circle points, engine allocator

    CREBranches() { mnKind = eRE_Branches; }
    ~CREBranches() override;
    int  mfDraw(SEffector* ef, SEfPass* pass) override;
    void mfBuildGeometry() override;
};

class CRELeaves : public CRendElement
{
public:
    int           mnLeaves = 0;
    int           mnList = 0;
    TArray<SRE3f> mCorners;             // four per leaf
    TArray<SRE3f> mNormals;             // one per leaf
    TArray<SRE4b> mColors;              // one per corner
    TArray<SRE2f> mTexCoords;           // one per corner
    TArray<SRE3f> mSpare;               // unused by this driver

    CRELeaves() { mnKind = eRE_Leaves; }
    ~CRELeaves() override;
    int  mfDraw(SEffector* ef, SEfPass* pass) override;
    void mfBuildGeometry() override;
};


