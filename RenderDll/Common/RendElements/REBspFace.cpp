// The level's face and triangle-mesh elements: construction, copy and
// destruction. Only the element the loader made owns the arrays; copies
// share them and leave them alone.
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstring>

// Builds, clones and frees two kinds of render element. The constructors leave every array pointer
// null with the owner flag set, so an element that was never filled can be destroyed without
// freeing anything. Arrays put in later must come from gpMalloc, because the destructors give them
// back there.
CREBspFace::CREBspFace()
{
    mnKind = eRE_BspFace;
    mnFlags = RE_FLAG_ENTITY_SPACE;
    mnKindWord = 1;
    mnLightMask = 0;
    mnLightFrame = 0;
    memset(&mPlane, 0, sizeof(mPlane));
    mnNumVerts = mnNumIndices = 0;
    mpVerts = nullptr;
    mpIndices = nullptr;
    mnRelatedSurface = 0;
    mnClientStamp = 0;
    mpSurface = nullptr;
    mpVertWords = nullptr;
    mbOwner = 1;
}

CREBspFace::~CREBspFace()
{
    // A clone holds the same addresses as its source, so going on here would free each array
    // twice.
    if (!mbOwner)
        return;
    if (mpVerts)
        gpMalloc->Free(mpVerts);
    if (mpIndices)
        gpMalloc->Free(mpIndices);
    if (mpVertWords)
        gpMalloc->Free(mpVertWords);
}

CRendElement* CREBspFace::mfClone()
{
    CREBspFace* copy = new CREBspFace(*this);
    // The member-wise copy has just carried over the source's flag, so it must be cleared before
    // the clone is destroyed.
    copy->mbOwner = 0;
    return copy;
}

CRETriMesh::CRETriMesh()
{
    mnKind = eRE_TriMesh;
    mnFlags = RE_FLAG_ENTITY_SPACE;
    mnKindWord = 0;
    mnLightMask = 0;
    mnLightFrame = 0;
    memset(mMins, 0, sizeof(mMins));
    memset(mMaxs, 0, sizeof(mMaxs));
    memset(mCentre, 0, sizeof(mCentre));
    mfRadius = 0;
    mnNumVerts = mnNumIndices = 0;
    mpVerts = nullptr;
    mpIndices = nullptr;
    mpNormals = nullptr;
    mpExtra = nullptr;
    mbOwner = 1;
}

CRETriMesh::~CRETriMesh()
{
    if (!mbOwner)
        return;
    if (mpVerts)
        gpMalloc->Free(mpVerts);
    if (mpIndices)
        gpMalloc->Free(mpIndices);
    if (mpNormals)
        gpMalloc->Free(mpNormals);
    if (mpExtra)
        gpMalloc->Free(mpExtra);
}

CRendElement* CRETriMesh::mfClone()
{
    // Copies the pointers, not the arrays, so the source must outlive the clone.
    CRETriMesh* copy = new CRETriMesh(*this);
    copy->mbOwner = 0;
    return copy;
}
