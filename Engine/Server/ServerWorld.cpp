// The server's objects in space: area tree, links, traces through objects.
#include "Engine/Server/ServerWorld.h"
#include <algorithm>
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"

// Slot 0 of the object table stands for the level itself, so the traces below report it as the
// object hit whenever no other object was.
CSObject* WorldObject() { return gServer.mpObjects[0]; }

// Steps back from the link embedded in an object to the object itself. It must not be given a list
// head, which lies in an area node and not in an object.
static inline CSObject* AreaOwner(SListLink* l) { return LINK_OWNER(CSObject, area, l); }

// The renderer's model of a model index, null when the index is outside the table.
static CModel* RendererModel(int index)
{
    // Index 0 means no model. The renderer's table and count are reached through pointers that may
    // still be null, so they are tested before the index is compared. A slot in range can itself
    // be null, so callers test the result too.
    if (index <= 0 || !gpppModels || !*gpppModels || !gpNumModels || index >= *gpNumModels)
        return nullptr;
    return (*gpppModels)[index];
}

// The area nodes are only zeroed here; their list rings are set up by mfCreateAreaNode. Until then
// mnNumAreaNodes is 0, which keeps linking and searching away from them.
CServerWorld::CServerWorld()
{
    memset(mAreaNodes, 0, sizeof mAreaNodes);
    for (SListLink& l : mObjectLists)
        l.mfSetUp();
    memset(&mClip, 0, sizeof mClip);
}

// Builds the subtree for a box by halving its longer horizontal side, never its height. Depths 0
// to 4 give 1 + 2 + 4 + 8 + 16 = 31 nodes, which with the unused slot 0 fill AREA_NODES exactly; a
// larger AREA_DEPTH needs a larger array.
SAreaNode* CServerWorld::mfCreateAreaNode(int depth, const float* mins, const float* maxs)
{
    SAreaNode* node = &mAreaNodes[++mnNumAreaNodes];
    node->trigger_objects.mfSetUp();
    node->solid_objects.mfSetUp();
    if (depth == AREA_DEPTH)
    {
        node->axis = -1;
        node->children[0] = node->children[1] = nullptr;
        return node;
    }
    node->axis = (maxs[0] - mins[0]) > (maxs[1] - mins[1]) ? 0 : 1;
    // For x from -1024 to 1024 and y from -512 to 512 the axis is 0 and dist is 0.
    node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
    float mins1[3], maxs1[3], mins2[3], maxs2[3];
    for (int i = 0; i < 3; i++)
    {
        mins1[i] = mins2[i] = mins[i];
        maxs1[i] = maxs2[i] = maxs[i];
    }
    // children[0] gets the upper half and children[1] the lower. mfLinkObject and
    // mfAreaObjectsList rely on this order.
    maxs1[node->axis] = mins2[node->axis] = node->dist;
    node->children[0] = mfCreateAreaNode(depth + 1, mins2, maxs2);
    node->children[1] = mfCreateAreaNode(depth + 1, mins1, maxs1);
    return node;
}

// Rebuilds the empty tree for the current level. The list heads are wiped without touching the
// objects' own links, so no object may still be linked when this runs. With no level model the box
// is zero, but the full tree is still built.
void CServerWorld::mfClearWorld()
{
    memset(mAreaNodes, 0, sizeof mAreaNodes);
    mnNumAreaNodes = 0;
    float mins[3] = { 0, 0, 0 }, maxs[3] = { 0, 0, 0 };
    if (gWorld.mcpModel)
        for (int i = 0; i < 3; i++)
        {
            mins[i] = gWorld.mcpModel->mMins[i];
            maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
    mfCreateAreaNode(0, mins, maxs);
}

void CServerWorld::mfUnlinkObject(CSObject* obj)
{
    // A null mpPrev marks an object as unlinked, so a second call does nothing.
    if (!obj || !obj->area.mpPrev)
        return;
    obj->area.mpPrev->mpNext = obj->area.mpNext;
    obj->area.mpNext->mpPrev = obj->area.mpPrev;
    obj->area.mpNext = obj->area.mpPrev = nullptr;
}

enum { MAX_TOTAL_OBJECT_LEAFS = 128, MAX_OBJECT_CLUSTERS = 16 };

// Brings everything derived from an object's place, size and solidity up to date, then puts it
// into the area tree. It has to be called again after one of these changes, since searches use the
// stored absolute box and not the origin.
void CServerWorld::mfLinkObject(CSObject* obj)
{
    if (obj->area.mpPrev)
        mfUnlinkObject(obj);
    // A link left as an empty ring by the constructor counts as unlinked.
    if (obj->area.mpNext == &obj->area)
        obj->area.mpNext = obj->area.mpPrev = nullptr;
    // The world and freed objects stay out of the tree, and their derived fields are left as they
    // were.
    if (obj == WorldObject() || obj->freed)
        return;

    // The packed box the clients rebuild.
    if (obj->solid == 2 && !(obj->svflags & SVF_DEADBODY))
    {
        // Each part is held to 1..255 so that it fits its own byte. With maxs[0] 16, mins[2] -24
        // and maxs[2] 32 the parts are 16, 24 and 64, packed as 0x401810. Only maxs[0] is kept for
        // the sides, so the box is taken as square and centred; the added 32 lets a top slightly
        // below the origin be expressed.
        auto clampi = [](float v) { int i = (int)v; return i < 1 ? 1 : i > 255 ? 255 : i; };
        int x = clampi(obj->maxs[0]);
        int zd = clampi(-obj->mins[2]);
        int zu = clampi(obj->maxs[2] + 32);
        obj->s.solid = x | zd << 8 | zu << 16;
    }
    else if (obj->solid == 4)
        obj->s.solid = 0xFFFFFF;
    else
        obj->s.solid = 0;

    // Turning can carry corners outside mins and maxs, so a turned object gets a cube of its
    // radius around the origin. The radius must therefore cover the model at whatever angle it
    // takes.
    bool turned = (obj->solid == 4 || obj->solid == 5) && (obj->angles[0] || obj->angles[1] || obj->angles[2]);
    for (int i = 0; i < 3; i++)
    {
        if (turned)
        {
            obj->absmin[i] = obj->origin[i] - obj->radius;
            obj->absmax[i] = obj->origin[i] + obj->radius;
        }
        else
        {
            obj->absmin[i] = obj->origin[i] + obj->mins[i];
            obj->absmax[i] = obj->origin[i] + obj->maxs[i];
        }
        // The unit of margin on every side lets a box search find objects that merely touch or
        // stop just short of each other.
        obj->absmin[i] -= 1;
        obj->absmax[i] += 1;
    }

    obj->num_clusters = 0;
    obj->areanum = obj->areanum2 = -1;
    int leafs[MAX_TOTAL_OBJECT_LEAFS];
    int topnode = -1;
    // topnode is kept for the fallback used when the clusters can't all be listed.
    int num = gWorld.mfBoxLeafs(obj->absmin, obj->absmax, leafs, MAX_TOTAL_OBJECT_LEAFS, &topnode);
    int clusters[MAX_TOTAL_OBJECT_LEAFS];
    for (int i = 0; i < num; i++)
    {
        clusters[i] = gWorld.mfLeafCluster(leafs[i]);
        int area = gWorld.mfLeafArea(leafs[i]);
        if (area == -1)
            continue;
        // An object standing in a doorway can touch two areas: leaf areas 1, 1, 2 give areanum 1
        // and areanum2 2. A further area is fatal under mbStrictAreas, otherwise it replaces
        // areanum2.
        if (obj->areanum != -1 && obj->areanum != area)
        {
            if (obj->areanum2 != -1 && obj->areanum2 != area && mbStrictAreas)
                gpSystem->mfFatal("Object touching 3 areas at %f %f %f\n", obj->absmin[0], obj->absmin[1],
                                  obj->absmin[2]);
            obj->areanum2 = area;
        }
        else
            obj->areanum = area;
    }
    // A full leaf list may have been cut short, so its clusters can't be relied on. A num_clusters
    // of -1 tells readers to use headnode instead.
    if (num >= MAX_TOTAL_OBJECT_LEAFS)
    {
        obj->num_clusters = -1;
        obj->headnode = topnode;
    }
    else
    {
        for (int i = 0; i < num; i++)
        {
            if (clusters[i] == -1)
                continue;
            int j;
            // Records each cluster once by looking back through the earlier leaves: 5, 5, 7, -1, 5
            // stores 5 and 7.
            for (j = 0; j < i; j++)
                if (clusters[j] == clusters[i])
                    break;
            if (j != i)
                continue;
            // A seventeenth distinct cluster does not fit, so the partial list is dropped in
            // favour of headnode.
            if (obj->num_clusters == MAX_OBJECT_CLUSTERS)
            {
                obj->num_clusters = -1;
                obj->headnode = topnode;
                break;
            }
            obj->clusternums[obj->num_clusters++] = clusters[i];
        }
    }

    // Counts objects that are not solid as well, although they do not enter the tree below.
    obj->linkcount++;

    if (obj->solid && mnNumAreaNodes > 0)
    {
        // Sinks to the smallest node whose box holds the object, so it is in just one list. With
        // dist 0, a span of 10 to 20 goes to children[0], -20 to -5 to children[1], and -5 to 10
        // stays at this node.
        SAreaNode* node = &mAreaNodes[1];
        for (;;)
        {
            if (node->axis == -1)
                break;
            if (obj->absmin[node->axis] > node->dist)
                node = node->children[0];
            else if (obj->absmax[node->axis] < node->dist)
                node = node->children[1];
            else
                break;
        }
        // A solid value of 1 means a trigger here, while kind 1 in mfAreaObjectsList asks for the
        // solid list; the two numbers are easily confused.
        obj->area.mfLinkFront(obj->solid == 1 ? &node->trigger_objects : &node->solid_objects);
    }

    CModel* m = RendererModel(obj->s.ModIndex);
    if (m && m->mType == eMOD_motion)
        m->mfObjectHook(obj);
}

// Collects the linked objects of one kind whose absolute boxes touch the given box, and returns
// their number. Boxes that only share a face count as touching. The lists must not change during
// the walk, but callers may link and unlink while going through the result.
int CServerWorld::mfAreaObjectsList(const float* mins, const float* maxs, CSObject** list, int max, int kind)
{
    int count = 0;
    if (mnNumAreaNodes <= 0)
        return 0;
    // At most one child is set aside per level of the tree, so the stack can't outgrow its size.
    SAreaNode* stack[AREA_NODES];
    int sp = 0;
    stack[sp++] = &mAreaNodes[1];
    while (sp)
    {
        SAreaNode* node = stack[--sp];
        for (;;)
        {
            SListLink* head = kind == 1 ? &node->solid_objects : &node->trigger_objects;
            for (SListLink* l = head->mpNext; l != head; l = l->mpNext)
            {
                CSObject* check = AreaOwner(l);
                // An object may have lost its solidity since it was last linked.
                if (!check->solid)
                    continue;
                if (check->absmin[0] > maxs[0] || check->absmin[1] > maxs[1] || check->absmin[2] > maxs[2] ||
                    check->absmax[0] < mins[0] || check->absmax[1] < mins[1] || check->absmax[2] < mins[2])
                    continue;
                if (count >= max)
                    gpSystem->mfFatal("CServerWorld::mfAreaObjects: MAXCOUNT");
                list[count++] = check;
            }
            if (node->axis == -1)
                break;
            // Equality can be left out on both sides because objects in a child lie strictly
            // beyond the plane. A point exactly on the plane goes to children[1] and meets nothing
            // there.
            bool front = maxs[node->axis] > node->dist;
            bool back = !(mins[node->axis] >= node->dist);
            if (front && back)
            {
                stack[sp++] = node->children[1];
                node = node->children[0];
            }
            else if (front)
                node = node->children[0];
            else
                node = node->children[1];
        }
    }
    return count;
}

// Picks the shape to trace against: the model's own tree for solid 4 with a model, otherwise a box
// hull made from the object's mins and maxs. Callers ask for it right before tracing that object.
int CServerWorld::mfHullForObject(CSObject* obj)
{
    if (obj->solid == 4 && obj->s.ModIndex)
    {
        CModel* m = RendererModel(obj->s.ModIndex);
        if (!m)
            gpSystem->mfFatal("Solid BSP without model");
        return m->mnHeadNode;
    }
    return gWorld.mfBoxHeadnode(obj->mins, obj->maxs);
}

int CServerWorld::mfSetAreaPortal(CSObject* obj, int open)
{
    // The two areas come from mfLinkObject, so the object must have been linked. One that touches
    // a single area joins nothing, and the call has no effect.
    if (obj->areanum2 != -1)
        gWorld.mfChangeAreaState(obj->areanum, obj->areanum2, open);
    return 0;
}

// Combines the contents bits of the level at the point with those of every solid object whose box
// holds it.
int CServerWorld::mfPointContents(const float* point)
{
    TRACE_TRY
    int head = 0;
    if (gWorld.mcpModel && gWorld.mcpModel->mNumModels > 0)
        head = gWorld.mcpModel->mModels.mpData[0].headnode;
    int contents = gWorld.mfPointContents(point, head);
    // Static, so the 1024 pointers stay off the stack; the list is overwritten by the next call.
    static CSObject* list[MAX_AREA_LIST];
    int num = mfAreaObjectsList(point, point, list, MAX_AREA_LIST, 1);
    for (int i = 0; i < num; i++)
    {
        CSObject* hit = list[i];
        int hull = mfHullForObject(hit);
        contents |= gWorld.mfTransformedPointContents(point, hull, hit->origin, hit->angles);
    }
    return contents;
    TRACE_CATCH("CServerWorld::mfPointContents")
}

int CServerWorld::mfObjectsPointContents(const float* point)
{
    // A move of no length with all mask bits set. The level is not consulted, so only the objects'
    // contents are returned.
    return mfTraceObjects(point, nullptr, nullptr, point, nullptr, -1).contents;
}

// Narrows clip->trace, which already holds the nearest hit so far, by tracing the move against
// each object near it. The caller must fill in the whole record first, including a starting
// fraction.
void CServerWorld::mfClipMoveToObjects(SMoveClip* clip)
{
    static CSObject* touchlist[MAX_AREA_LIST];
    int num = mfAreaObjectsList(clip->boxmins, clip->boxmaxs, touchlist, MAX_AREA_LIST, 1);
    for (int i = 0; i < num; i++)
    {
        CSObject* touch = touchlist[i];
        if (touch->freed || !touch->solid || touch == clip->passedict)
            continue;
        // A move that is solid all the way can't be improved on by another object.
        if (clip->trace.allsolid)
            return;
        // A shot passes through the one who fired it, and the owner passes through the shot.
        if (clip->passedict && (touch->owner == clip->passedict || clip->passedict->owner == touch))
            continue;
        if ((touch->svflags & SVF_DEADBODY) && !(clip->contentmask & CONTENTS_DEADBODY))
            continue;
        // Without a skip list the pointer is null and the count 0, an empty range in which nothing
        // is found.
        if (std::find(clip->skipNumbers, clip->skipNumbers + clip->numSkip, touch->s.Id) !=
            clip->skipNumbers + clip->numSkip)
            continue;

        int hull = mfHullForObject(touch);
        static const float noAngles[3] = { 0, 0, 0 };
        // Other kinds of object keep an upright box however they face.
        const float* angles = (touch->solid == 4 || touch->solid == 5) ? touch->angles : noAngles;
        bool rotate = hull != gWorld.mnBoxHeadNode || touch->solid == 5;
        const float* mins = (touch->svflags & SVF_MONSTERCLIP) ? clip->mins2 : clip->mins;
        const float* maxs = (touch->svflags & SVF_MONSTERCLIP) ? clip->maxs2 : clip->maxs;
        STrace trace = gWorld.mfTransformedBoxTraceRot(clip->start, clip->end, mins, maxs, hull, clip->contentmask,
                                                       touch->origin, angles, rotate);
        // The nearest hit wins; starting inside a farther object only marks
        // the result as started solid.
        if (!(trace.allsolid || trace.fraction < clip->trace.fraction)) {
            if (trace.startsolid)
                clip->trace.startsolid = 1;
            continue;
        }
        CModel* m = RendererModel(touch->s.ModIndex);
        if (m && m->mType == eMOD_motion)
        {
            trace.zone = -2;
            if (gbTacticalRules && !clip->bPlayerClip)
            {
                // Under the tactical rules a hit on the box of such a model is only a candidate.
                // The bones decide, and if they are missed the object is passed over entirely.
                // Player movement keeps to the box.
                SBoneTraceRequest request = { clip->start, clip->end, mins, maxs };
                if (!m->mfTraceBones(&touch->modelinfo, &trace, &request, touch))
                    continue;
            }
        }
        else
            trace.zone = -1;
        trace.object = touch;
        // The new hit replaces the whole record, so an earlier startsolid is carried over. After a
        // hit at 0.6 that started solid, one at 0.3 that did not gives 0.3, still marked as
        // started solid.
        int startsolid = clip->trace.startsolid;
        clip->trace = trace;
        if (startsolid)
            clip->trace.startsolid = 1;
    }
}

// Traces the level, then the objects in front of where the level stopped the move, and returns the
// nearer hit. Null mins or maxs make it a point trace. The work is done in the shared mClip, which
// keeps the caller's pointers, so a second box trace must not start while one is running.
STrace CServerWorld::mfTrace(const float* start, const float* mins, const float* maxs, const float* end,
                             CSObject* passObject, int mask, int headNode, const int* skip, int numSkip)
{
    static const float zero[3] = { 0, 0, 0 };
    if (!mins)
        mins = zero;
    if (!maxs)
        maxs = zero;
    try
    {
        memset(&mClip, 0, sizeof mClip);
        mClip.bPlayerClip = mask == MASK_PLAYERSOLID;
        gWorld.mnTraces++;

        // The level trace sees player-clip surfaces only for the player mask.
        gWorld.mbPlayerClip = mClip.bPlayerClip;
        STrace result = gWorld.mfBoxTrace(start, end, mins, maxs, headNode, mask);
        // Cleared at once so that later level traces do not inherit the player setting; the catch
        // block does the same when the trace throws.
        gWorld.mbPlayerClip = 0;
        result.object = WorldObject();
        // The level blocks the move at its very start, so no object can be nearer.
        if (result.fraction == 0)
            return result;

        mClip.trace = result;
        mClip.passedict = passObject;
        mClip.skipNumbers = skip;
        mClip.numSkip = skip ? numSkip : 0;
        mClip.contentmask = mask;
        mClip.mins = mins;
        mClip.maxs = maxs;
        for (int i = 0; i < 3; i++)
        {
            mClip.mins2[i] = mins[i];
            mClip.maxs2[i] = maxs[i];
        }
        mClip.start = start;
        mClip.end = end;
        // Only objects the box meets before the level stops it can be hit
        // nearer than the level, or be started in: the objects are looked
        // for along the move up to where the level ends it. Their traces
        // still run the whole move, so a hit is the same as before.
        CWorld::mfTraceBounds(start, mins, maxs, result.endpos, mClip.boxmins, mClip.boxmaxs);
        mfClipMoveToObjects(&mClip);
        return mClip.trace;
    }
    catch (...)
    {
        gWorld.mbPlayerClip = 0;
        if (gpSystem)
        {
            gpSystem->mfPushHistory("%s", "CServerWorld::mfTrace");
            gpSystem->mfPushHistory("%s", "CServerWorld::mfTrace (nested)");
        }
        throw;
    }
}

int CServerWorld::mfBrushCount()
{
    return gWorld.mcpModel ? gWorld.mcpModel->mNumBrushes : 0;
}

bool CServerWorld::mfBrushBox(int i, int contents, float* mins, float* maxs)
{
    // The count is 0 without a level model, so this test also guards the access below.
    if (i < 0 || i >= mfBrushCount())
        return false;
    const SBrush* brush = &gWorld.mcpModel->mBrushes.mpData[i];
    return (brush->contents & contents) && gWorld.mfBrushAxialBounds(mins, maxs, brush);
}

// Traces the objects alone, as if the level were empty. It shares mClip with mfTrace and replaces
// its contents.
STrace CServerWorld::mfTraceObjects(const float* start, const float* mins, const float* maxs, const float* end,
                                    CSObject* passObject, int mask)
{
    static const float zero[3] = { 0, 0, 0 };
    if (!mins)
        mins = zero;
    if (!maxs)
        maxs = zero;
    memset(&mClip, 0, sizeof mClip);
    mClip.bPlayerClip = mask == MASK_PLAYERSOLID;
    // Does the preparation that the level trace would otherwise have done before the hulls are
    // traced.
    gWorld.mfSetupTrace(start, end, mins, maxs);
    // A fraction of 1 means the move is free, so the first nearer hit replaces it.
    mClip.trace.fraction = 1;
    mClip.trace.surface = &gWorld.mNullSurface;
    mClip.trace.object = WorldObject();
    mClip.passedict = passObject;
    mClip.contentmask = mask;
    mClip.mins = mins;
    mClip.maxs = maxs;
    for (int i = 0; i < 3; i++)
    {
        mClip.mins2[i] = mins[i];
        mClip.maxs2[i] = maxs[i];
    }
    mClip.start = start;
    mClip.end = end;
    CWorld::mfTraceBounds(start, mins, maxs, end, mClip.boxmins, mClip.boxmaxs);
    mfClipMoveToObjects(&mClip);
    // With no hit, nothing has filled in the end position.
    if (mClip.trace.fraction == 1)
        for (int i = 0; i < 3; i++)
            mClip.trace.endpos[i] = end[i];
    return mClip.trace;
}

// The sphere's counterpart of mfClipMoveToObjects, with the same rule for the nearest hit but no
// skip list, monster size or bone test.
void CServerWorld::mfClipSphereToObjects(SMoveClip* clip, float radius)
{
    static CSObject* touchlist[MAX_AREA_LIST];
    int num = mfAreaObjectsList(clip->boxmins, clip->boxmaxs, touchlist, MAX_AREA_LIST, 1);
    for (int i = 0; i < num; i++)
    {
        CSObject* touch = touchlist[i];
        if (!touch->solid || touch == clip->passedict)
            continue;
        if (clip->trace.allsolid)
            return;
        if (clip->passedict && (touch->owner == clip->passedict || clip->passedict->owner == touch))
            continue;
        if ((touch->svflags & SVF_DEADBODY) && !(clip->contentmask & CONTENTS_DEADBODY))
            continue;
        int hull = mfHullForObject(touch);
        static const float noAngles[3] = { 0, 0, 0 };
        const float* angles = (touch->solid == 4 || touch->solid == 5) ? touch->angles : noAngles;
        bool rotate = hull != gWorld.mnBoxHeadNode || touch->solid == 5;
        STrace trace = gWorld.mfTransformedSphereTrace(clip->start, clip->end, radius, hull, clip->contentmask,
                                                       touch->origin, angles, rotate);
        // The nearest hit wins; starting inside a farther object only marks
        // the result as started solid.
        if (!(trace.allsolid || trace.fraction < clip->trace.fraction)) {
            if (trace.startsolid)
                clip->trace.startsolid = 1;
            continue;
        }
        trace.object = touch;
        int startsolid = clip->trace.startsolid;
        clip->trace = trace;
        if (startsolid)
            clip->trace.startsolid = 1;
    }
}

STrace CServerWorld::mfSphereTrace(const float* start, float radius, const float* end, CSObject* passObject,
                                   int mask)
{
    // A local record leaves mClip untouched by sphere traces.
    SMoveClip clip;
    memset(&clip, 0, sizeof clip);
    clip.trace = gWorld.mfSphereTrace(start, end, radius, 0, mask);
    clip.trace.object = WorldObject();
    if (clip.trace.fraction == 0)
        return clip.trace;
    clip.passedict = passObject;
    clip.contentmask = mask;
    clip.start = start;
    clip.end = end;
    // The search covers the whole move, not just the part up to where the level stopped it.
    CWorld::mfSphereTraceBounds(start, radius, end, clip.boxmins, clip.boxmaxs);
    mfClipSphereToObjects(&clip, radius);
    return clip.trace;
}

// Tests whether the object is stuck where it stands, using a move of no length that ignores the
// object itself. The world object is returned whatever is in the way, so the result only says
// blocked or, when null, free.
CSObject* CServerWorld::mfTestObjectPosition(CSObject* obj)
{
    STrace t = mfTrace(obj->origin, obj->mins, obj->maxs, obj->origin, obj, MASK_POSITION, 0);
    return t.startsolid ? WorldObject() : nullptr;
}

// obj is only the object to ignore and may be null; the place tested is point, not its origin.
CSObject* CServerWorld::mfTestSpherePosition(CSObject* obj, const float* point, float radius)
{
    STrace t = mfSphereTrace(point, radius, point, obj, MASK_POSITION);
    return t.startsolid ? WorldObject() : nullptr;
}
