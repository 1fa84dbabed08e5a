#pragma once
// The mesh model's element (kind 4): welded render vertices, each a frame
// vertex with a texture coordinate, and one index per triangle corner.
#include "RenderDll/Common/RendElements/RendElement.h"
#include <vector>

class CRModelMesh;

enum { eRE_MeshSurface = 4 };

class CREMeshSurface : public CRendElement
{
public:
    CRModelMesh*              mpModel;
    std::vector<unsigned int> mIndexes;
    std::vector<unsigned int> mRenderVerts;   // frame vertex | texture index << 16

    explicit CREMeshSurface(CRModelMesh* model);
    ~CREMeshSurface() override;
    void          mfFill() override;
    CRendElement* mfClone() override;   // a base element
};
