#pragma once
// Shared by the render core and the drivers: the procedural tree grown at
// load time and its two geometry elements. The common code grows the arrays;
// each driver draws them (mfDraw) and builds its buffers (mfBuildGeometry),
// and makes the geometry elements through its mfCreateRendElement (kinds 14
// and 15); a driver that makes none gets trees without geometry.
#include <cstdint>
#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/TArray.h"

struct SEffector;
struct SSurface;

enum { eRE_Tree = 13, eRE_Leaves = 14, eRE_Branches = 15 };
enum { TREE_SIDES = 6, TREE_MAX_SEGMENTS = 16384, TREE_SINE_ENTRIES = 901 };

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
    TArray<uint32_t> mTriIndices;       // empty in the OpenGL build
    int              mnList = 0;        // display list, 0 none
    int              mnSides = 0;       // a ring has sides + 1 vertices
    float*           mpRing = nullptr;  // sides + 1 unit-circle points, engine allocator
    SEffector*       mpEffector = nullptr;

    CREBranches() { mnKind = eRE_Branches; }
    ~CREBranches() override;
    void mfFill() override;             // the batch draws this element per pass
    int  mfDraw(SEffector* ef, SEfPass* pass) override;
    void mfBuildGeometry() override;
    // Adds one vertex (position times the tree's scale); its index.
    int  mfAddVertex(const float* pos, const float* normal, float s, float t);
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
    TArray<SRE3f> mSpare;               // unused by the OpenGL build
    SEffector*    mpEffector = nullptr;
    float         mfLeafSize = 1;
    int           mnStyle = 7;

    CRELeaves() { mnKind = eRE_Leaves; }
    ~CRELeaves() override;
    void mfFill() override;
    int  mfDraw(SEffector* ef, SEfPass* pass) override;
    void mfBuildGeometry() override;
};

struct STreeNode
{
    STreeNode* mpFirst = nullptr;
    STreeNode* mpSecond = nullptr;
    float      mfValue = 0;             // 0..1 from the tree sequence
};

class CRETree : public CRendElement
{
public:
    SEffector*   mpBark = nullptr;
    SEffector*   mpLeafEf = nullptr;
    float        mfLeafSize = 1.0f;
    float        mfBranchSize = 0.12f;
    float        mfFullness = 0.0f;
    float        mfDepth = 0.0f;
    float        mfMinBranch = 0.07f;
    float        mfSpread = 1.0f;
    float        mfBalance = 0.5f;
    float        mfTwist = 30.0f;
    float        mfScale = 1.0f;
    int          mnTreeDepth = 31;
    int          mnCharacter = 0;
    int          mbRebuild = 1;
    STreeNode*   mpRoot = nullptr;
    CRELeaves*   mpLeaves = nullptr;
    CREBranches* mpBranches = nullptr;
    float        mCentre[3] = {}, mfRadius = 0;
    float        mMins[3] = {}, mMaxs[3] = {};
    int          mnSegments = 0;        // grown in the last build
    SEffector*   mpEffector = nullptr;  // owner

    CRETree();
    ~CRETree() override;
    int           mfAddToRenderList(void* object, int value) override;
    int           mfCullObject(void* object) override;
    int           mfCullSurface(SSurface* surface) override;
    int           mfCullSurfaceLit(SSurface* surface, unsigned bits) override;
    CRendElement* mfCreateInstance(SEffector* ef, SSurface* surface, const void* record) override;
    void          mfBuildGeometry() override;   // both parts' driver geometry
    int           mfCompile(char* script, int value) override;

    // Grows the tree when a setter asked for it.
    void mfBuild();
    void mfSetTreeDepth(int depth);
    void mfSetCharacter(int character);
    void mfSetDepth(float depth);

private:
    void mfFreeNodes(STreeNode* n);
    int  mfGrowSegment(const float (*M)[4], float b, float t, float s, int d, STreeNode* N);
    void mfAddLeaf(const float (*F)[4]);
    STreeNode* mfNewNode();
};

// The tree's random sequence: the next value in 0..1 (16807 x state mod
// 2^31 - 1, from 1.0, process-wide).
double TreeRandom();
// Sine and cosine of an angle in degrees from the 0.1-degree table.
void SinCosDeg(float degrees, float* sine, float* cosine);
// Builds the sine table once; later calls return at once.
void InitProcTreeTables();
// Trees counted by their list test.
struct STreeStats { int mnTested, mnRejected, mnAccepted; };
extern STreeStats gTreeStats;
