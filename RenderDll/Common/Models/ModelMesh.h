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

class CREMeshSurface;

// The transformed vertices of a mesh or skeletal fill: eight words an entry,
// position first (a mesh puts its normal in words 3-5).
enum { MODEL_SCRATCH_VERTS = 1024 };
extern float gModelScratch[MODEL_SCRATCH_VERTS][8];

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
    CREMeshSurface*         mpElement;     // null without vertices
    CRModelMesh*            mpNextLod;

    CRModelMesh();
    ~CRModelMesh() override;
    void mfLoadModel() override;
    void mfOcclude() override;

    // 1 when the model's frame-0 box lies behind one frustum plane.
    int mfCullModel(const float* origin, const float (*axes)[3]);
    // out position = translate + scale a x a's byte + scale b x b's byte; the
    // normal of a's normal index in words 3-5.
    static void mfLerpVertexes(int count, const unsigned char* a, const unsigned char* b, float (*out)[8],
                               const float* translate, const float* scaleA, const float* scaleB);

    static void mfRegister();
};
