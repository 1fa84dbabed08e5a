// Loading a mesh model: header checks (fatal), texture coordinates,
// triangles, frames, bounds, skins and the welded render data.
#include "RenderDll/Common/Models/ModelMesh.h"
#include "RenderDll/Common/RendElements/REMeshSurface.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "Shared/Basic/ResFile.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Assembles little-endian values byte by byte, so pack data needs no alignment; the cast restores
// the sign.
int16_t I16(const unsigned char* p) { return (int16_t)(p[0] | (p[1] << 8)); }
int32_t I32(const unsigned char* p) { return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24)); }
float   F32(const unsigned char* p) { uint32_t u = (uint32_t)I32(p); float f; memcpy(&f, &u, 4); return f; }

// An entry of the current pack; size 0 and null when missing.
const unsigned char* Entry(const char* name, int& size)
{
    size = 0;
    int n = gpCurPack->mfFileFind(name);
    if (n < 0)
        return nullptr;
    int s = gpCurPack->mfFileRead(n);
    const unsigned char* d = s > 0 ? (const unsigned char*)gpCurPack->mfFileGetBuf(n) : nullptr;
    size = d ? s : 0;
    return d;
}
} // namespace

// mpElement must start null because the destructor deletes it even if the model was never loaded.
CRModelMesh::CRModelMesh()
{
    mType = eMOD_mesh;
    mnVerts = 0;
    mpCurSkin = nullptr;
    mnCurFog = 0;
    mpElement = nullptr;
    mpNextLod = nullptr;
}

// Frees the element only; the skins and the next level of detail are not owned here.
CRModelMesh::~CRModelMesh() { delete mpElement; }

// Reads the pack entries in dependency order: the header counts size every later check, triangle
// indices are checked against them, and the bounds and the weld then work on the decoded arrays.
// Without a current pack it returns with the model untouched.
void CRModelMesh::mfLoadModel()
{
    TRACE_TRY
    if (!gpCurPack)
        return;
    const char* path = gpCurPack->mfGetPath();
    int hs;
    const unsigned char* h = Entry("SMMHeader", hs);
    // A short header is copied over zeros, so the field reads below stay inside the array. The
    // last field used ends at byte 44, hence the minimum size.
    unsigned char head[68] = {};
    if (h)
        memcpy(head, h, hs < 68 ? hs : 68);
    if (hs < 44)
        gpSystem->mfFatal("Mesh model '%s' has a short header (%d bytes)", path, hs);
    int version = I32(head + 4), frameSize = I32(head + 16), nVerts = I32(head + 24), nSt = I32(head + 28),
        nTris = I32(head + 32), nFrames = I32(head + 40);
    if (version != MESH_VERSION)
        gpSystem->mfFatal("Mesh model '%s' has wrong version %i (must be %i)", path, version, MESH_VERSION);
    if (nVerts <= 0)
        gpSystem->mfFatal("Mesh model '%s' has no vertices", path);
    if (nSt <= 0)
        gpSystem->mfFatal("Mesh model '%s' has no st vertices", path);
    if (nTris <= 0)
        gpSystem->mfFatal("Mesh model '%s' has no triangles", path);
    if (nFrames <= 0)
        gpSystem->mfFatal("Mesh model '%s' has no frames", path);
    // The scratch table of the fill holds 1024 vertices.
    if (nVerts > 1024)
        gpSystem->mfFatal("Mesh model '%s' has %d vertices (at most 1024)", path, nVerts);
    // A frame holds 12 bytes of scale, 12 of translation, 16 of padding and 4 per vertex, so 100
    // vertices need 440. Larger frames are accepted, since frameSize is the stride used below.
    if (frameSize < 40 + 4 * nVerts)
        gpSystem->mfFatal("Mesh model '%s' has frames of %d bytes (%d vertices need %d)", path, frameSize, nVerts,
                          40 + 4 * nVerts);

    int stSize, triSize, frSize, skinSize;
    const unsigned char* st = Entry("SMMSt", stSize);
    if (stSize < 4 * nSt)
        gpSystem->mfFatal("Mesh model '%s' has %d st vertices in SMMSt (header: %d)", path, stSize / 4, nSt);
    mTexCoords.resize(2 * nSt);
    for (int i = 0; i < nSt; i++)
    {
        mTexCoords[2 * i] = (float)I16(st + 4 * i);
        mTexCoords[2 * i + 1] = (float)I16(st + 4 * i + 2);
    }
    const unsigned char* tris = Entry("SMMTris", triSize);
    if (triSize < 12 * nTris)
        gpSystem->mfFatal("Mesh model '%s' has %d triangles in SMMTris (header: %d)", path, triSize / 12, nTris);
    mTris.resize(nTris);
    for (int i = 0; i < nTris; i++)
        for (int k = 0; k < 3; k++)
        {
            int v = I16(tris + 12 * i + 2 * k), t = I16(tris + 12 * i + 6 + 2 * k);
            // The weld below indexes its slots with these values unchecked, so both ranges are
            // tested here. Being signed 16-bit, an accepted st index is at most 32767.
            if (v < 0 || v >= nVerts || t < 0 || t >= nSt)
                gpSystem->mfFatal("Mesh model '%s' has a bad index in triangle %d (vertex %d of %d, st %d of %d)", path,
                                  i, v, nVerts, t, nSt);
            mTris[i].mVerts[k] = (short)v;
            mTris[i].mTexs[k] = (short)t;
        }
    const unsigned char* frames = Entry("SMMFrames", frSize);
    if ((long)frSize < (long)frameSize * nFrames)
        gpSystem->mfFatal("Mesh model '%s' has %d frames in SMMFrames (header: %d)", path, frSize / frameSize, nFrames);
    mFrames.resize(nFrames);
    for (int f = 0; f < nFrames; f++)
    {
        const unsigned char* p = frames + (size_t)f * frameSize;
        SMeshFrame& fr = mFrames[f];
        for (int k = 0; k < 3; k++)
        {
            fr.mScale[k] = F32(p + 4 * k);
            fr.mTranslate[k] = F32(p + 12 + 4 * k);
            // Rejects NaN and infinity before they can reach the bounds or the decoded positions.
            if (!std::isfinite(fr.mScale[k]) || !std::isfinite(fr.mTranslate[k]))
                gpSystem->mfFatal("Mesh model '%s' has a bad scale in frame %d", path, f);
        }
        memcpy(fr.mPad, p + 24, 16);
        fr.mVerts.assign(p + 40, p + 40 + 4 * nVerts);
    }
    mnVerts = nVerts;

    // Starts the box inside out so that the first vertex replaces both limits.
    for (int k = 0; k < 3; k++)
    {
        mMins[k] = 99999;
        mMaxs[k] = -99999;
    }
    // The bounds cover every frame, unlike mfCullModel, which tests frame 0 alone.
    for (const SMeshFrame& fr : mFrames)
        for (int v = 0; v < nVerts; v++)
            for (int k = 0; k < 3; k++)
            {
                float x = fr.mVerts[4 * v + k] * fr.mScale[k] + fr.mTranslate[k];
                mMins[k] = x < mMins[k] ? x : mMins[k];
                mMaxs[k] = x > mMaxs[k] ? x : mMaxs[k];
            }
    // Rounds outward so the box still encloses the vertices: -3.2 becomes -4 and 7.1 becomes 8.
    for (int k = 0; k < 3; k++)
    {
        mMins[k] = floorf(mMins[k]);
        mMaxs[k] = ceilf(mMaxs[k]);
    }

    const unsigned char* skins = Entry("SMMSkins", skinSize);
    // Names are 64-byte records and a partial last one is dropped: 200 bytes give 3 skins. A
    // missing entry has size 0 and gives none.
    int nSkins = (skinSize > MAX_MESH_SKINS * 64 ? MAX_MESH_SKINS * 64 : skinSize) / 64;
    for (int i = 0; i < nSkins; i++)
    {
        // A name may fill all 64 bytes without a terminator, so the extra byte supplies one.
        char name[65];
        memcpy(name, skins + 64 * i, 64);
        name[64] = 0;
        // A null is stored when the hook is not set, which keeps skin numbers in step with the
        // entry's records.
        mSkins.push_back(gLevelHooks.fnEfForName ? gLevelHooks.fnEfForName(name, -1, 4, 0) : nullptr);
    }

    // Weld (vertex, texture) pairs into render vertices.
    mpElement = new CREMeshSurface(this);
    struct SSlot { bool used; int v, t; };
    // Slots below nVerts are reserved for the vertex of the same number; extra pairs are appended
    // from nVerts on.
    std::vector<SSlot> slots(65536, SSlot{ false, 0, 0 });
    int next = nVerts;
    for (const SMeshTri& tri : mTris)
        for (int k = 0; k < 3; k++)
        {
            int v = tri.mVerts[k], t = tri.mTexs[k], out = -1;
            if (!slots[v].used)
            {
                // The first st index seen with a vertex keeps the vertex's own number. With 4
                // vertices, pair (2, 5) takes slot 2, then (2, 9) takes slot 4, and a later (2, 9)
                // finds slot 4 again.
                slots[v] = SSlot{ true, v, t };
                out = v;
            }
            else if (slots[v].t == t)
                out = v;
            else
            {
                // Only the appended slots need searching, because the vertex's own slot has just
                // been ruled out.
                for (int s = nVerts; s < next && out < 0; s++)
                    if (slots[s].v == v && slots[s].t == t)
                        out = s;
                if (out < 0)
                {
                    // Stops before the write below would pass the end of the slot table.
                    if (next >= 65536)
                        gpSystem->mfFatal("Mesh model '%s' needs more than 65536 render vertices", path);
                    slots[next] = SSlot{ true, v, t };
                    out = next++;
                }
            }
            mpElement->mIndexes.push_back((unsigned int)out);
        }
    // Packs the vertex in the low 16 bits and the st index in the high 16, so (2, 9) becomes
    // 589826. An unused slot still gets an entry, because the indexes count positions in this
    // array.
    for (int s = 0; s < next; s++)
        mpElement->mRenderVerts.push_back(slots[s].used ? (unsigned)slots[s].v | ((unsigned)slots[s].t << 16) : 0u);

    // Drawn with its first skin and no fog.
    mpCurSkin = mSkins.empty() ? nullptr : mSkins[0];
    mnCurFog = 0;
    // Set once the frames, element and skin are in place, since mfOcclude draws nothing while it
    // is clear.
    mbLoaded = 1;
    TRACE_CATCH("CRModelMesh::mfLoadModel")
}

static CModel* NewMeshModel() { return new CRModelMesh; }
static void LinkMeshLod(CModel* previous, CModel* lod)
{
    // Both types are checked because the static casts do not check them; a mixed pair is left
    // unlinked.
    if (previous->mType == eMOD_mesh && lod->mType == eMOD_mesh)
        static_cast<CRModelMesh*>(previous)->mpNextLod = static_cast<CRModelMesh*>(lod);
}

// Hands over the creation and linking functions for the mesh type, so it has to run before a mesh
// model can be made through that registration.
void CRModelMesh::mfRegister()
{
    SModelKind kind;
    kind.fnCreate = NewMeshModel;
    kind.fnLinkLod = LinkMeshLod;
    RegisterModelKind(eMOD_mesh, kind);
}
