// The client trace and point contents: the level, then the solid objects of
// the snapshot (boxes from their solid word, brush models by their hull).
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/Model.h"
#include <algorithm>
#include <cstring>

namespace {

// Sweeps boxes and tests points against the level and the solid objects of one snapshot.
// mfBuildClipLists has to run first for each snapshot, since mfTrace and mfPointContentsIn walk
// the solid arrays it fills, which share one index. The level is traced first, and an object
// replaces that result only when it is hit nearer or the trace is all solid in it. Without a
// level, traces report a clear path and point queries give 0. The free functions at the end serve
// callers that hold objects as untyped pointers.
const int kPlayerMask = 0x2010103;

// The brush model of an object's state, null for any other.
CModel* BrushModel(const SObjectState* s)
{
    const int h = s->ModIndex;
    if (!gpppModels || !*gpppModels || !gpNumModels || h <= 0 || h >= *gpNumModels)
        return nullptr;
    CModel* m = (*gpppModels)[h];
    return m && m->mType == eMOD_brush ? m : nullptr;
}

// The box of a solid word: x half width, d below, u above the origin.
void SolidBox(int solid, float* mins, float* maxs)
{
    // Each byte holds one extent, and the top is stored 32 too high so it can also lie below the
    // origin. 0x381810 gives x 16, d 24 and u 56 - 32 = 24, a box from (-16, -16, -24) to (16, 16,
    // 24).
    const float x = (float)(solid & 255);
    const float d = (float)((solid >> 8) & 255);
    const float u = (float)(((solid >> 16) & 255) - 32);
    mins[0] = mins[1] = -x;
    mins[2] = -d;
    maxs[0] = maxs[1] = x;
    maxs[2] = u;
}

} // namespace

void CClientGame::mfBuildClipLists()
{
    mnTriggers = mnSolids = 0;
    // The next snapshot is used only when there is one and neither mNoLerp nor mSnapJump is set;
    // otherwise the lists follow the current one.
    const SClientFrame* f = mNextSnap && !mNoLerp && !mSnapJump ? mNextSnap : mSnap;
    if (!f)
        return;
    for (int i = 0; i < f->numObjects && i < CG_CLIP_OBJECTS; i++)
    {
        CCObject* o = mfObjectNum(f->objects[i].Id);
        const int kind = f->objects[i].eCLOBType;
        if (kind == CLOB_ITEM || kind == CLOB_JUMPPAD || kind == CLOB_TELEPORTER)
            mpTriggers[mnTriggers++] = o;
        else if (f->objects[i].solid)
            mfAddClipSolid(o, &f->objects[i]);
    }
}

void CClientGame::mfAddClipSolid(CCObject* o, const SObjectState* state)
{
    if (mnSolids >= CG_CLIP_OBJECTS)
        return;
    // All three arrays are written at the same index before the count grows. The box is decoded
    // for brush models too, but mfTrace reads it only where the model is null.
    mpSolids[mnSolids] = o;
    mpSolidModels[mnSolids] = BrushModel(state);
    SolidBox(state->solid, mSolidBoxes[mnSolids][0], mSolidBoxes[mnSolids][1]);
    mnSolids++;
}

STrace CClientGame::mfTrace(const float* start, const float* mins, const float* maxs, const float* end, int skip,
                            int mask, const int* alsoSkip, int numAlsoSkip)
{
    // With a null list the count must be 0, so that the std::find below gets an empty range.
    if (!alsoSkip)
        numAlsoSkip = 0;
    static const float zero[3] = { 0, 0, 0 };
    if (!mins)
        mins = zero;
    if (!maxs)
        maxs = zero;
    mnTraces++;
    const bool playerMask = mask == kPlayerMask;
    STrace result = {};
    result.fraction = 1;
    memcpy(result.endpos, end, sizeof result.endpos);
    if (!gWorld.mcpModel)
        return result;
    gWorld.mnTraces++;
    // Set for the level trace only and cleared right after it, so the object traces below run
    // without it.
    gWorld.mbPlayerClip = playerMask;
    result = gWorld.mfBoxTrace(start, end, mins, maxs, 0, mask);
    gWorld.mbPlayerClip = 0;
    // A trace that no object improves on is credited to object 0.
    result.object = mpObjects[0] ? mpObjects[0] : mfObjectNum(0);
    // No object can be hit nearer than fraction 0, so the solids need no test.
    if (result.fraction == 0)
        return result;

    float bmins[3], bmaxs[3];
    CWorld::mfTraceBounds(start, mins, maxs, end, bmins, bmaxs);
    for (int i = 0; i < mnSolids; i++)
    {
        if (result.allsolid)
            break;
        CCObject* o = mpSolids[i];
        if (o->mCurrent.Id == skip ||
            std::find(alsoSkip, alsoSkip + numAlsoSkip, o->mCurrent.Id) != alsoSkip + numAlsoSkip)
            continue;
        STrace tr;
        if (CModel* m = mpSolidModels[i])
        {
            float origin[3];
            // Brush models are placed by their trajectory at mPhysicsTime, while box objects below
            // use the interpolated mLerpOrigin.
            mfEvalTrajectory(&o->mCurrent.tPos, mPhysicsTime, origin);
            tr = gWorld.mfTransformedBoxTrace(start, end, mins, maxs, m->mnHeadNode, mask, origin, o->mLerpAngles,
                                              m->mnIndex);
        }
        else
        {
            const float* omins = mSolidBoxes[i][0];
            const float* omaxs = mSolidBoxes[i][1];
            const float* at = o->mLerpOrigin;
            // Boxes that lie wholly outside the bounds of the sweep are dropped before the
            // costlier hull trace.
            if (bmins[0] > at[0] + omaxs[0] || bmaxs[0] < at[0] + omins[0] || bmins[1] > at[1] + omaxs[1] ||
                bmaxs[1] < at[1] + omins[1] || bmins[2] > at[2] + omaxs[2] || bmaxs[2] < at[2] + omins[2])
                continue;
            static const float noAngles[3] = { 0, 0, 0 };
            const int hull = gWorld.mfBoxHeadnode(omins, omaxs);
            tr = gWorld.mfTransformedBoxTraceRot(start, end, mins, maxs, hull, mask, o->mLerpOrigin, noAngles, false);
        }
        if (tr.allsolid || tr.fraction < result.fraction)
        {
            tr.object = o;
            // A start inside any earlier solid must survive when a nearer hit overwrites the whole
            // result.
            const int startsolid = result.startsolid;
            result = tr;
            if (startsolid)
                result.startsolid = 1;
        }
        else if (tr.startsolid)
            result.startsolid = 1;
    }
    return result;
}

int CClientGame::mfPointContentsIn(const float* point, int leaf)
{
    if (!gWorld.mcpModel)
        return 0;
    int contents = leaf < 0 ? gWorld.mfPointContents(point, 0) : gWorld.mfLeafPointContents(point, leaf);
    for (int i = 0; i < mnSolids; i++)
    {
        CCObject* o = mpSolids[i];
        CModel* m = mpSolidModels[i];
        // Only brush models add contents; box objects are passed over. The trajectory is taken at
        // mTime here, not at mPhysicsTime as in mfTrace.
        if (!m)
            continue;
        float origin[3];
        mfEvalTrajectory(&o->mCurrent.tPos, mTime, origin);
        contents |= gWorld.mfTransformedPointContents(point, m->mnHeadNode, origin, o->mLerpAngles);
    }
    return contents;
}

int CClientGame::mfPointMaterial(const float* point, int leaf)
{
    if (!gWorld.mcpModel)
        return 0;
    return leaf < 0 ? gWorld.mfPointMaterial(point, 0) : gWorld.mfLeafPointMaterial(point, leaf);
}

int ClientTraceObjectNumber(const void* object)
{
    return object ? static_cast<const CCObject*>(object)->mCurrent.Id : 0;
}

bool ClientTraceObjectIsPlayer(const void* object)
{
    if (!object)
        return false;
    const int kind = static_cast<const CCObject*>(object)->mCurrent.eCLOBType;
    return kind == CLOB_PLAYER || kind == CLOB_FREE;
}

STrace* ClientServicesTrace(STrace* result, const float* start, const float* mins, const float* maxs,
                            const float* end, void* skip, int mask)
{
    // Without an object to skip, -1 is passed rather than 0, which would leave out an object
    // numbered 0.
    const int number = skip ? static_cast<CCObject*>(skip)->mCurrent.Id : -1;
    *result = gcCLG.mfTrace(start, mins, maxs, end, number, mask);
    return result;
}
