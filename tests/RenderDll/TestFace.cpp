/*
 * Builds a quad as a BSP face element without loading a level. NewTestFace copies the four
 * corners, splits them into two triangles and derives the plane. The surface record lives inside
 * the element, so both last equally long and point at each other.
 */
#include "TestFace.h"
#include <cmath>
#include <cstring>
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "Shared/Malloc/MallocWindows.h"

namespace {

class CRETestFace : public CREBspFace
{
public:
    SSurface mSurface{};
};

} // namespace

CRendElement* NewTestFace(SEffector* ef, const STestVertex* v)
{
    CRETestFace* f = new CRETestFace;
    f->mSurface.effector = ef;
    f->mSurface.element = f;
    f->mSurface.lightmap = -1;
    // This points into the object itself, so a CRETestFace must not be copied by value.
    f->mpSurface = &f->mSurface;
    f->mbOwner = 1;
    f->mnNumVerts = 4;
    f->mnNumIndices = 6;
    // Both arrays come from gpMalloc, which therefore has to be set up before the first face is
    // made.
    f->mpVerts = static_cast<SBspVertex*>(gpMalloc->Malloc(4 * sizeof(SBspVertex), "malloc"));
    f->mpIndices = static_cast<unsigned*>(gpMalloc->Malloc(6 * sizeof(unsigned), "malloc"));
    for (int i = 0; i < 4; i++)
    {
        memcpy(f->mpVerts[i].xyz, v[i].mPos, sizeof f->mpVerts[i].xyz);
        memcpy(f->mpVerts[i].st, v[i].mST, sizeof f->mpVerts[i].st);
        memcpy(f->mpVerts[i].lm, v[i].mLM, sizeof f->mpVerts[i].lm);
        f->mpVerts[i].color = v[i].mnColor;
    }
    // The triangles share the diagonal 0-2, so the corners must be given in order round the edge.
    static const unsigned quad[6] = { 0, 1, 2, 0, 2, 3 };
    memcpy(f->mpIndices, quad, sizeof quad);
    // The plane of the first three corners.
    float a[3], b[3], n[3];
    for (int k = 0; k < 3; k++)
    {
        a[k] = v[1].mPos[k] - v[0].mPos[k];
        b[k] = v[2].mPos[k] - v[0].mPos[k];
    }
    // Edge v0-v1 cross edge v0-v2: for (0,0,0), (1,0,0), (1,1,0) it is (0, 0, 1).
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Corners in one line have no normal; the plane is then all zero instead of a division by
    // zero.
    for (int k = 0; k < 3; k++)
        f->mPlane.normal[k] = len > 0 ? n[k] / len : 0;
    f->mPlane.dist = f->mPlane.normal[0] * v[0].mPos[0] + f->mPlane.normal[1] * v[0].mPos[1] +
                     f->mPlane.normal[2] * v[0].mPos[2];
    return f;
}

