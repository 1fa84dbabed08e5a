#pragma once
// The mesh model: frames of byte-quantised vertices, texture coordinates,
// triangles and skins from a ".nmm" pack, drawn through one element whose
// render vertices weld vertex and texture-coordinate indices.
#include "RenderDll/Common/Models/Model.h"
#include <vector>

struct SEffector;

enum { MESH_VERSION = 8, MAX_MESH_SKINS = 64 };

struct SMeshFrame
{
    float mScale[3];
    float mTranslate[3];
    unsigned char mPad[16];
    std::vector<unsigned char> mVerts;   // x, y, z, normal index per vertex
};

struct SMeshTri
{
    short mVerts[3];
    short mTexs[3];
};

// The welded render data: one index per triangle corner and one
// (frame vertex, texture coordinate) pair per render vertex.
struct SMeshElement
{
    std::vector<unsigned int> mIndexes;
    std::vector<unsigned int> mRenderVerts;   // frame vertex | texture index << 16
};

class CRModelMesh : public CModel
{
public:
    std::vector<SMeshFrame> mFrames;
    std::vector<SMeshTri>   mTris;
    std::vector<float>      mTexCoords;   // s, t pairs
    int                     mnVerts;
    std::vector<SEffector*> mSkins;
    SEffector*              mpCurSkin;
    int                     mnCurFog;
    SMeshElement*           mpElement;
    CRModelMesh*            mpNextLod;

    CRModelMesh();
    ~CRModelMesh() override;
    void mfLoadModel() override;

    static void mfRegister();
};
