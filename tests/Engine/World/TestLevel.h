#pragma once
// A level model built in memory for the world tests: convex brushes (boxes,
// or boxes with extra cutting planes), split by a tree of planes along brush
// faces, with clusters, areas, texture infos and optionally face surfaces,
// like a loaded level.
#include <memory>
#include <vector>
#include "RenderDll/Common/Models/ModelBsp.h"

struct STestSide
{
    float normal[3];
    float dist;
    int   texinfo;   // -1: the level's first texture info
};

struct STestBrush
{
    std::vector<STestSide> sides;
    int   contents;
    float mins[3], maxs[3];   // bounds, for the tree
    int   material;
    int   model;              // 0 the world, i the submodel "*i"
};

struct STestFace
{
    float verts[4][3];   // a quad, wound counterclockwise seen from the front
    float normal[3];
    SEffector* effector;
};

class CTestLevel
{
public:
    std::vector<STestBrush> mBrushes;
    std::vector<STexInfo>   mTexInfos;   // 0 is a plain surface
    std::vector<STestFace>  mFaces;
    std::vector<float>      mAreaSplits; // x values: the area of a leaf is the number of splits below its centre x
    float mMins[3] = { -1024, -1024, -1024 };
    float mMaxs[3] = { 1024, 1024, 1024 };
    bool  mbFlipNodes = false;           // node planes face -x, -y, -z
    int   mnClusterMod = 0;              // leaf clusters wrap at this count (0: one per leaf)
    bool  mbVis = false;                 // write a visibility lump: cluster c sees c, c-1 and c+1

    CModelBsp* mpModel = nullptr;

    CTestLevel();
    ~CTestLevel();

    int  AddTexInfo(int flags);
    // A box brush; returns its number.
    int  AddBox(const float* mins, const float* maxs, int contents, int texinfo = -1);
    // A box cut by one more plane (normal need not be unit; it is normalised).
    int  AddCutBox(const float* mins, const float* maxs, const float* normal, float dist, int contents);
    // Brushes added after this belong to submodel "*n" (n counts from 1), until EndSubModel.
    int  BeginSubModel();
    void EndSubModel() { mnCurModel = 0; }
    void AddFloorFace(float z, float x0, float y0, float x1, float y1, SEffector* effector);
    // Builds the model (call once).
    CModelBsp* Build();

private:
    int  mnCurModel = 0;
    int  mnNumSubModels = 0;
    int  BuildNode(const float* mins, const float* maxs, const std::vector<int>& list, int depth);
    int  MakeLeaf(const float* mins, const float* maxs, const std::vector<int>& list);
    int  AddPlane(const float* normal, float dist);
    std::vector<SPlane>   mPlanes;
    std::vector<SBspNode> mNodes;
    std::vector<SBspLeaf> mLeafs;
    std::vector<int>      mLeafBrushes;
    std::vector<std::vector<int>> mLeafFaces;
    std::vector<class CREBspFace*> mFaceElems;
};

// Sets the engine's renderer-table pointers to the test's own model list.
void TestSetModelTable(CModel** models, int* count);
