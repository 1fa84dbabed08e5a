// The passes of a view that decide what enters the render list: the world
// walk (visibility set, frustum, dynamic-light bits), the object pass, the
// entity lighting from the light grid, and the lights' working positions.
#include "RenderDll/Common/Models/BoneEntity.h"
#include <chrono>
#include <cmath>
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"
#include "System/Win32/SystemDriver.h"

namespace {

// The frame's lights as the passes use them: a copy with room for the
// detail marker, so nothing is written into the engine's array.
SDLight gDLights[MAX_DLIGHTS + 1];

// Leaf the main view's marks were last built from. The sky view has its own leaf, cluster, counter
// and mark fields, so switching between the two views does not force either set to be rebuilt.
SBspLeaf* gpViewLeaf = nullptr;
SBspLeaf* gpSkyViewLeaf = nullptr;
// The gnRenderFrame value of the last over-limit warning, which keeps mfOccludeObjects from
// repeating the message when several views are prepared in one frame.
int       gnEntityWarnFrame = -1;

int Milliseconds()
{
    using namespace std::chrono;
    // The narrowing to int leaves a value that is only meaningful as a difference between two
    // calls. The steady clock is used because it does not jump when the system time is changed.
    return (int)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CModelBsp* World()
{
    CModelBsp* w = gpCurWorld;
    // Requiring at least one leaf is what lets Root take leaf 0 of a tree without nodes, so
    // callers need only test for null.
    if (!w || !w->mbLoaded || w->mNumLeafs <= 0)
        return nullptr;
    return w;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The root of the world tree: node 0, or the only leaf.
SBspLink* Root(CModelBsp* w)
{
    if (w->mNumNodes > 0)
        return &w->mNodes.mpData[0];
    return &w->mLeafs.mpData[0];
}

// Leaves and nodes share the SBspLink header, and contents alone tells them apart. The walks must
// ask this before casting a link down to either type.
bool IsNode(const SBspLink* n) { return n->contents == -1; }

// Steps 1-2 of every walk: the visibility mark, then the frustum planes
// still in the mask. false when the node is out.
bool Enter(const SBspLink* n, int& mask, int mark, bool sky)
{
    if ((sky ? n->visframeSub : n->visframe) != mark)
        return false;
    // With culling off the mask stays as it was, and only the visibility mark still limits the
    // walk.
    if (CV_r_NoCull.mnValue)
        return true;
    for (int i = 0; i < 4; i++)
    {
        int bit = 1 << i;
        if (!(mask & bit))
            continue;
        // A result of 2 puts the box wholly outside the plane, so the subtree is dropped. A result
        // of 1 puts it wholly inside, and so everything below it too, so that plane's bit is
        // cleared. For example, mask 15 with plane 1 passed becomes 13, and the children test only
        // planes 0, 2 and 3.
        int side = BoxPlaneSide(n->mins, n->maxs, &gView.mFrustum[i]);
        if (side == 2)
            return false;
        if (side == 1)
            mask &= ~bit;
    }
    return true;
}

void GrowBounds(const SBspLink* l)
{
    // Widens the view's visible bounds to take in this leaf. It relies on mfOccludeBspWorld having
    // set them inside out first, so that the first leaf replaces both ends.
    for (int k = 0; k < 3; k++)
    {
        if (l->mins[k] < gVisMins[k])
            gVisMins[k] = l->mins[k];
        if (l->maxs[k] > gVisMaxs[k])
            gVisMaxs[k] = l->maxs[k];
    }
}

// Marks a leaf and its parents up to the first that already carries the mark.
void MarkChain(SBspLink* l, int mark, bool sky)
{
    for (SBspLink* p = l; p; p = p->parent)
    {
        int& m = sky ? p->visframeSub : p->visframe;
        // A marked parent already has its own ancestors marked, so the climb can stop there and
        // shared upper nodes are not walked again for each leaf. The starting leaf is exempt, so
        // its parent is looked at even if the leaf carries the mark.
        if (m == mark && p != l)
            break;
        m = mark;
    }
}

void MarkAll(CModelBsp* w, int mark, bool sky)
{
    // Nodes need the mark as well as leaves, since Enter turns back at the first link without it
    // and would never reach the leaves below.
    for (int i = 0; i < w->mNumLeafs; i++)
        (sky ? w->mLeafs.mpData[i].visframeSub : w->mLeafs.mpData[i].visframe) = mark;
    for (int i = 0; i < w->mNumNodes; i++)
        (sky ? w->mNodes.mpData[i].visframeSub : w->mNodes.mpData[i].visframe) = mark;
}

// Bit n lives in byte n / 8, lowest bit first: n = 13 tests byte 1 with mask 32. A null row or a
// negative n reads as not visible. The row's length is not known here, so the upper limit is the
// caller's to keep.
bool RowBit(const unsigned char* row, int n) { return row && n >= 0 && (row[n >> 3] & (1 << (n & 7))); }

} // namespace

// The stencil-shadow effector, for the level's brush models.
SEffector* gfStencilShadowEffector() { return CEffector::mpStencilShadow; }

// ---------------------------------------------------------------- the view

void CRender3D::mfPrepareView()
{
    TRACE_TRY
    mfOccludeBspWorld();
    // Runs after the world pass, which has by then replaced the frame's light list with the
    // working copy and settled its count.
    mfOccludeObjects();
    // The object pass leaves its last entity current, so the state goes back to entity 0 before
    // sprites and client polygons are added.
    mfSetCurEntity(0);
    mfAddSprites();
    CModelBsp* w = World();
    for (int i = 0; i < gnClientPolys; i++)
    {
        CREClientPolys& p = gClientPolys[i];
        // The bounds start inside out so that the first vertex sets both ends on all three axes.
        float mins[3] = { 99999, 99999, 99999 }, maxs[3] = { -99999, -99999, -99999 };
        for (int v = 0; v < p.mnVerts; v++)
        {
            const float xyz[3] = { p.mVerts[v].x, p.mVerts[v].y, p.mVerts[v].z };
            for (int k = 0; k < 3; k++)
            {
                if (xyz[k] < mins[k])
                    mins[k] = xyz[k];
                if (xyz[k] > maxs[k])
                    maxs[k] = xyz[k];
            }
        }
        if (mfCullClientPoly(mins, maxs))
            continue;
        int fog = 0;
        // Volume 0 stands for no fog, so the search starts at 1, and the first volume whose box
        // meets or touches the polygon's wins. The limit of MAX_RENDER_FOG applies because the
        // number goes into the fog field of the sort key.
        if (w)
            for (int f = 1; f < w->mNumFogs && f <= MAX_RENDER_FOG && !fog; f++)
            {
                const SFogVolume& fv = w->mFogs.mpData[f];
                bool overlap = true;
                for (int k = 0; k < 3; k++)
                    overlap = overlap && fv.mins[k] <= maxs[k] && fv.maxs[k] >= mins[k];
                if (overlap)
                    fog = f;
            }
        gfAddRenderItem(((uint32_t)fog << RI_FOG_SHIFT) | p.mpEffector->mnDrawKey, &p);
    }
    TRACE_CATCH("CRender3D::mfPrepareView")
}

int CRender3D::mfCullClientPoly(const float* mins, const float* maxs)
{
    // Counted before the test, so the figure includes polygons that are then culled.
    gClientPolyStats.mnPolysTested++;
    return mfCullBox(mins, maxs);
}

// ---------------------------------------------------------------- world pass

void CRender3D::mfOccludeBspWorld()
{
    TRACE_TRY
    for (int k = 0; k < 3; k++)
    {
        // Reset ahead of the early returns, so a view without a world ends with inside-out bounds
        // and not those of the view before.
        gVisMins[k] = 99999;
        gVisMaxs[k] = -99999;
    }
    if (gFrameDef.mnFlags & FRF_NOWORLD)
        return;
    CModelBsp* w = World();
    if (!w)
        return;
    int t0 = mpLogFile ? Milliseconds() : 0;
    int items = gnRenderItems;
    // Must come before the walk, which enters only links that carry the current mark.
    mfMarkLeaves();

    // The lights: the frame's own (at most 32), then the detail marker.
    int n = 0;
    // The first view of a frame arrives with the engine's array and copies it. Once the pointer
    // has been redirected, a later view finds the copy in place and only has to cut the old marker
    // off its end.
    if (gFrameDef.mpDLights != gDLights)
    {
        n = gFrameDef.mpDLights ? gFrameDef.mnNumDLights : 0;
        n = n < 0 ? 0 : (n > MAX_DLIGHTS ? MAX_DLIGHTS : n);
        if (n)
            memcpy(gDLights, gFrameDef.mpDLights, sizeof(SDLight) * (size_t)n);
        // Redirected even when there are no lights, so the marker has somewhere to go and later
        // passes read the same copy.
        gFrameDef.mpDLights = gDLights;
    }
    else
    {
        n = gFrameDef.mnNumDLights;
        // The old marker holds the previous view's origin, so it is dropped and built afresh
        // below.
        while (n > 0 && (gDLights[n - 1].mnFlags & DLF_DETAIL))
            n--;
    }
    // The marker takes a light bit of its own, so it joins only while one is free.
    if (CV_r_DetailTextures.mnValue && mbDetailTextures && n < MAX_DLIGHTS)
    {
        // The marker is handled by the walk like a light centred on the viewer, so its bit reaches
        // the surfaces within the detail distance. With 3 real lights it takes index 3, n becomes
        // 4 and the starting mask is 15.
        SDLight& d = gDLights[n++];
        memset(&d, 0, sizeof d);
        memcpy(d.mOrigin, gView.mOrigin, sizeof d.mOrigin);
        d.mRadius = CV_r_DetailDistance.mValue;
        d.mnFlags = DLF_DETAIL;
    }
    gFrameDef.mnNumDLights = n;

    // The root may really be a leaf. The casts below are only for the parameter type: the walks
    // treat it as a plain link until IsNode has answered.
    SBspLink* root = Root(w);
    // The sky walk takes no light bits. The 15 switches on all four frustum planes. The lit walk
    // starts with one bit per light, and 32 lights get a written-out mask because shifting a
    // 32-bit value by 32 is undefined.
    if (gView.mnFlags & VIEW_SKYZONE)
        mfSkyZoneWorldNode((SBspNode*)root, 15);
    else if (n > 0)
        mfWorldNodeLit((SBspNode*)root, 15, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1);
    else
        mfWorldNode((SBspNode*)root, 15);
    if (mpLogFile)
        mfLog(" Time 'OccludeBspWorld': %d ms (%d RendItems)\n", Milliseconds() - t0, gnRenderItems - items);
    TRACE_CATCH("CRender3D::mfOccludeBspWorld")
}

void CRender3D::mfMarkLeaves()
{
    CModelBsp* w = World();
    if (!w)
        return;
    // Without visibility data everything is marked, including leaves that have no cluster, and the
    // area bits are not consulted.
    bool      noVis = CV_r_NoVis.mnValue || !w->mpVis;
    SBspLeaf* leaf = w->mfPointInLeaf(gView.mVisOrigin);
    int       cluster = leaf ? leaf->cluster : -1;
    if (gView.mnFlags & VIEW_SKYZONE)
    {
        // A view with no cluster (inside solid) always rebuilds: its row is
        // all ones, whatever set the last view left.
        if (cluster == mnSubViewCluster && cluster >= 0 && gpSkyViewLeaf)
            return;
        gpSkyViewLeaf = leaf;
        mnSubViewCluster = cluster;
        // Raising the counter outdates all earlier sky marks at once, so nothing has to be
        // cleared.
        gnSkyVisFrame++;
        if (noVis)
        {
            MarkAll(w, gnSkyVisFrame, true);
            return;
        }
        const unsigned char* row = w->mfClusterPVS(cluster);
        for (int i = 0; i < w->mNumLeafs; i++)
        {
            SBspLeaf& l = w->mLeafs.mpData[i];
            // The cluster is checked against mNumClusters before it indexes the row. Unlike the
            // main view, the sky view does not filter by area.
            if (l.cluster >= 0 && l.cluster < w->mNumClusters && RowBit(row, l.cluster))
                MarkChain(&l, gnSkyVisFrame, true);
        }
        return;
    }
    // While gnVisFrame is still 0 there is no set to hold on to, so the lock is ignored until one
    // has been built.
    if (CV_r_LockPVS.mnValue && gnVisFrame > 0)
        return;
    // The marks are reused while the viewer stays in one cluster. Area bits are not compared here,
    // so a change in them within the same cluster takes effect only through a rebuild, which
    // FRF_FORCEVIS demands.
    if (cluster == mnViewCluster && cluster >= 0 && gpViewLeaf && !(gFrameDef.mnFlags & FRF_FORCEVIS))
        return;
    gpViewLeaf = leaf;
    mnViewCluster = cluster;
    gnVisFrame++;
    if (noVis)
    {
        MarkAll(w, gnVisFrame, false);
        return;
    }
    const unsigned char* row = w->mfClusterPVS(cluster);
    const unsigned char* areas = gFrameDef.mpAreaBits;
    for (int i = 0; i < w->mNumLeafs; i++)
    {
        SBspLeaf& l = w->mLeafs.mpData[i];
        if (l.cluster < 0 || l.cluster >= w->mNumClusters || l.area < 0 || !RowBit(row, l.cluster))
            continue;
        // A null area row lets all areas through. Otherwise a leaf needs both its cluster bit and
        // its area bit.
        if (areas && !RowBit(areas, l.area))
            continue;
        MarkChain(&l, gnVisFrame, false);
    }
}

void CRender3D::mfAddLeafSurfaces(SBspLeaf* leaf, unsigned lightBits)
{
    for (int i = 0; i < leaf->numleafsurfaces; i++)
    {
        SSurface* s = leaf->firstleafsurface[i];
        if (!s)
            continue;
        // One surface can be listed by several leaves. The stamp lets it be culled and added once
        // per gnSurfFrame.
        if (s->renderstamp == gnSurfFrame)
        {
            // Met again through another leaf: only lights new to it are added.
            if (lightBits && s->element)
                s->element->mfAddLights(lightBits);
            continue;
        }
        // Stamped before the element is looked at, so a surface that lacks one is also dealt with
        // just once.
        s->renderstamp = gnSurfFrame;
        if (s->element)
            s->element->mfCullSurfaceLit(s, lightBits);
        else
            gbMissingElement = 1;
    }
}

void CRender3D::mfWorldNode(SBspNode* node, int mask)
{
    SBspLink* n = node;
    // Recurses into the first child and loops on for the second, which saves a call per node. The
    // mask is a local copy: bits cleared by Enter hold for both children of this node but do not
    // leak back to the caller.
    while (n && Enter(n, mask, gnVisFrame, false))
    {
        if (!IsNode(n))
        {
            SBspLeaf* leaf = static_cast<SBspLeaf*>(n);
            GrowBounds(leaf);
            for (int i = 0; i < leaf->numleafsurfaces; i++)
            {
                SSurface* s = leaf->firstleafsurface[i];
                if (!s || s->renderstamp == gnSurfFrame)
                    continue;
                s->renderstamp = gnSurfFrame;
                if (s->element)
                    s->element->mfCullSurface(s);
                else
                    gbMissingElement = 1;
            }
            return;
        }
        SBspNode* nd = static_cast<SBspNode*>(n);
        mfWorldNode(static_cast<SBspNode*>(nd->children[0]), mask);
        n = nd->children[1];
    }
}

void CRender3D::mfWorldNodeLit(SBspNode* node, int mask, unsigned bits)
{
    SBspLink* n = node;
    while (n && Enter(n, mask, gnVisFrame, false))
    {
        if (!IsNode(n))
        {
            SBspLeaf* leaf = static_cast<SBspLeaf*>(n);
            GrowBounds(leaf);
            mfAddLeafSurfaces(leaf, bits);
            return;
        }
        SBspNode* nd = static_cast<SBspNode*>(n);
        unsigned  front = 0, back = 0;
        // Splits the lights between the two sides by their signed distance to the plane. With
        // radius 50, a light at distance 30 goes to both sides and one at 80 only to the front.
        // Bit i must stay paired with light i throughout the walk. A node without a plane passes
        // no lights on.
        if (bits && nd->plane)
            for (int i = 0; i < gFrameDef.mnNumDLights && i < MAX_DLIGHTS; i++)
            {
                unsigned bit = 1u << i;
                if (!(bits & bit))
                    continue;
                const SDLight& l = gFrameDef.mpDLights[i];
                float          d = Dot(l.mOrigin, nd->plane->normal) - nd->plane->dist;
                if (d > -l.mRadius)
                    front |= bit;
                if (d < l.mRadius)
                    back |= bit;
            }
        mfWorldNodeLit(static_cast<SBspNode*>(nd->children[0]), mask, front);
        n = nd->children[1];
        // The second child continues in this same loop, so its set replaces the current one only
        // after the first child has been walked.
        bits = back;
    }
}

void CRender3D::mfSkyZoneWorldNode(SBspNode* node, int mask)
{
    SBspLink* n = node;
    while (n && Enter(n, mask, gnSkyVisFrame, true))
    {
        if (!IsNode(n))
        {
            SBspLeaf* leaf = static_cast<SBspLeaf*>(n);
            GrowBounds(leaf);
            for (int i = 0; i < leaf->numleafsurfaces; i++)
            {
                SSurface* s = leaf->firstleafsurface[i];
                // The sky view stamps a separate field, so a surface already taken by the main
                // view can still be drawn here, and the reverse.
                if (!s || s->renderstampSub == gnSkySurfFrame)
                    continue;
                s->renderstampSub = gnSkySurfFrame;
                if (s->element)
                    s->element->mfCullSurface(s);
            }
            return;
        }
        SBspNode* nd = static_cast<SBspNode*>(n);
        mfSkyZoneWorldNode(static_cast<SBspNode*>(nd->children[0]), mask);
        n = nd->children[1];
    }
}

// ---------------------------------------------------------------- object pass

void CRender3D::mfSetCurEntity(int n)
{
    SRenderEntity* e = gfRenderEntity(n);   // the frame's, or a bone entity after them
    gnCurEntity = e ? n : 0;
    gpCurEntity = e;
    // Cleared so that an entity without a usable model does not inherit the last one's.
    // mfOccludeObjects sets it again once it has found the model.
    gpCurModel = nullptr;
    if (e)
    {
        mfSetObjectMatrix(e->mOrigin, e->mAxes);
        return;
    }
    SViewDef& v = gView;
    // With no entity, object space is made equal to world space: identity axes at the origin, the
    // plain view matrix, and the viewer and light direction in world terms.
    memset(v.mObjOrigin, 0, sizeof v.mObjOrigin);
    memset(v.mObjAxes, 0, sizeof v.mObjAxes);
    v.mObjAxes[0][0] = v.mObjAxes[1][1] = v.mObjAxes[2][2] = 1;
    memcpy(v.mModelView, v.mMatrix, sizeof v.mModelView);
    memcpy(v.mObjViewOrigin, v.mOrigin, sizeof v.mObjViewOrigin);
    memcpy(v.mObjSunDir, gLightDir, sizeof v.mObjSunDir);
}

void CRender3D::mfOccludeObjects()
{
    TRACE_TRY
    if (!CV_r_DrawObjects.mnValue || !gFrameDef.mpEntities)
        return;
    int  t0 = mpLogFile ? Milliseconds() : 0;
    int  items = gnRenderItems;
    bool sky = (gView.mnFlags & VIEW_SKYZONE) != 0;
    int  models = gModels.mnUse;
    // The entities the frame brought: the objects world effects append while
    // they are listed (terrains, trees, flares) are theirs, not visited again
    // here (each visit would list the effect and append it once more).
    const int brought = gfFrameEntitiesBrought();
    for (int n = 1; n < brought; n++)
    {
        SRenderEntity* e = gFrameDef.mpEntities[n];
        if (!e)
            continue;
        // The key has ten bits for the entity.
        if (n > MAX_RENDER_ENTITY)
        {
            // Numbers only go up, so the first one past the limit ends the loop. Only the message
            // is held to one per frame.
            if (gnEntityWarnFrame != gnRenderFrame)
            {
                gnEntityWarnFrame = gnRenderFrame;
                gpSystem->mfPrintf(3, "CRender3D::mfOccludeObjects: entities above %d are not drawn (%d)\n",
                                   MAX_RENDER_ENTITY, gFrameDef.mnNumEntities - 1);
            }
            break;
        }
        // Done first so that the model and element calls below find this entity and its matrix
        // current.
        mfSetCurEntity(n);
        if (sky && (e->mnFlags & (RF_VIEWMODEL | RF_EFFECTONLY)))
            continue;
        CRendElement* elem = e->mpEffector ? e->mpEffector->mpClientEffect : nullptr;
        // The entity number is merged into the effector's draw key, so the item can be traced back
        // to its entity. An entity without an effector starts from key 0.
        uint32_t      key = (e->mpEffector ? e->mpEffector->mnDrawKey : 0) | ((uint32_t)n << RI_ENTITY_SHIFT);
        // Outside a portal such an entity adds only its element, whatever mfCullObject returns,
        // and its model is not looked at. While a portal is being drawn it goes the ordinary way.
        if ((e->mnFlags & (RF_EFFECTONLY | RF_EFFECTONLY2)) && !mpCurPortal)
        {
            if (elem)
            {
                elem->mfCullObject(e);
                gfAddRenderItem(key, elem);
            }
            continue;
        }
        if (e->mnFlags & RF_SUN)
        {
            // The sun is placed relative to the viewer, so moving does not shift its direction,
            // and the height is always 2000 above the eye. An entity origin of (1000, 0) gives the
            // offset (1000, 0, 2000), length about 2236 and direction (0.447, 0, 0.894). The fixed
            // height also keeps the length from being zero.
            float p[3] = { gView.mOrigin[0] + e->mOrigin[0], gView.mOrigin[1] + e->mOrigin[1], gView.mOrigin[2] + 2000 };
            float d[3] = { p[0] - gView.mOrigin[0], p[1] - gView.mOrigin[1], p[2] - gView.mOrigin[2] };
            float len = sqrtf(Dot(d, d));
            for (int k = 0; k < 3; k++)
                gLightDir[k] = d[k] / len;
            float eye[4], ndc[3];
            int   screen[2];
            mfProjectPoint(p, gView.mMatrix, gView.mProjection, eye, gSunClip);
            gbSunVisible = 0;
            float cw = gSunClip[3];
            // The strict comparisons can hold only for a positive w, so a point behind the viewer
            // fails before mfToScreen is called.
            if (fabsf(gSunClip[0]) < cw && fabsf(gSunClip[1]) < cw && fabsf(gSunClip[2]) < cw)
            {
                mfToScreen(gSunClip, ndc, screen);
                gbSunVisible = screen[0] >= 0 && screen[0] <= gView.mnViewport[2] && screen[1] >= 0 &&
                               screen[1] <= gView.mnViewport[3];
            }
        }
        if (e->mnModel < models)
        {
            CModel* m = gModels.mpData[e->mnModel];
            if (m && m->mnIndex != 0)
            {
                gpCurModel = m;
                m->mfOcclude();
            }
        }
        else
            gpSystem->mfPrintf(3, "Model number: %d (> %d\n", e->mnModel, models);
        // Here the cull result counts: the element is listed only when mfCullObject returns 0.
        if (elem && elem->mfCullObject(e) == 0)
            gfAddRenderItem(key, elem);
    }
    if (mpLogFile)
        mfLog(" Time 'OccludeObjects': %d ms (%d RendItems)\n", Milliseconds() - t0, gnRenderItems - items);
    TRACE_CATCH("CRender3D::mfOccludeObjects")
}

// ---------------------------------------------------------------- lighting

void CRender3D::mfLightForPoint(const float* point)
{
    float      F = mIdentityLightScale;
    // Upper limit for ambient light at the current scale. With F = 0.5 it is 127, and the fallback
    // without a grid comes to 75 + 16 = 91.
    int        M = (int)(255 * F);
    float      amb[3] = { 0, 0, 0 }, dir[3] = { 0, 0, 0 }, lightDir[3] = { 0, 0, 0 };
    CModelBsp* w = World();
    if (w && w->mNumGridPoints > 0 && w->mGridPoints.mpData)
    {
        static float sinTable[256];
        static bool  built = false;
        if (!built)
        {
            // One full circle in 256 steps, matching the byte angles of the grid. Cosine is read
            // from the same table a quarter circle, 64 entries, further on, wrapped with & 255.
            for (int i = 0; i < 256; i++)
                sinTable[i] = sinf(i * 2 * (float)M_PI / 256);
            built = true;
        }
        int   cell[3], step[3];
        float frac[3];
        for (int k = 0; k < 3; k++)
        {
            float v = (point[k] - w->mLightGridOrigin[k]) * w->mLightGridInvSize[k];
            float c = floorf(v);
            frac[k] = v - c;
            int size = w->mLightGridBounds[k];
            // The cap keeps a point far beyond the grid from overflowing the conversion to int.
            // The test below then pulls the cell back to the last one.
            cell[k] = c < 0 ? 0 : (int)fminf(c, 1e9f);
            step[k] = 1;
            if (cell[k] >= size - 1)
            {
                cell[k] = size - 1 < 0 ? 0 : size - 1;
                // The last cell has no neighbour further along this axis, so the corners that
                // would need one are dropped. On an axis of size 4, position 3.6 gives cell 3 and
                // keeps just the near weight 0.4, which the division by total makes up for.
                step[k] = 0;
            }
        }
        int   bx = w->mLightGridBounds[0], by = w->mLightGridBounds[1];
        float total = 0, sum[3] = { 0, 0, 0 };
        for (int corner = 0; corner < 8; corner++)
        {
            int   idx[3];
            float weight = 1;
            for (int k = 0; k < 3; k++)
            {
                // Bits 0, 1 and 2 of the corner number choose the far side in x, y and z: corner 5
                // is far in x and z, near in y. The weights multiply into an ordinary trilinear
                // blend.
                int up = (corner >> k) & 1;
                if (up && !step[k])
                {
                    weight = 0;
                    break;
                }
                idx[k] = cell[k] + up;
                weight *= up ? frac[k] : 1 - frac[k];
            }
            // Must come before idx is used, because leaving the axis loop early can leave some of
            // its entries unset.
            if (weight == 0)
                continue;
            long at = idx[0] + (long)idx[1] * bx + (long)idx[2] * bx * by;
            if (at < 0 || at >= w->mNumGridPoints)
                continue;
            const SGridPoint& g = w->mGridPoints.mpData[at];
            // A point with no ambient light is left out of total as well as out of the sums, so it
            // does not darken the blend.
            if (!g.ambient[0] && !g.ambient[1] && !g.ambient[2])
                continue;
            for (int k = 0; k < 3; k++)
            {
                amb[k] += weight * g.ambient[k];
                dir[k] += weight * g.directed[k];
            }
            total += weight;
            int   polar = g.latlong[0], az = g.latlong[1];
            float sp = sinTable[polar], cp = sinTable[(polar + 64) & 255];
            float sa = sinTable[az], ca = sinTable[(az + 64) & 255];
            sum[0] += weight * sp * ca;
            sum[1] += weight * sp * sa;
            sum[2] += weight * cp;
        }
        // Makes up for corners that were skipped: if the rest weigh 0.4 together, dividing by 0.4
        // restores full brightness. With no corner left the sums stay zero. The direction needs no
        // such step, as it is normalised by its own length.
        if (total > 0 && total < 0.99f)
            for (int k = 0; k < 3; k++)
            {
                amb[k] /= total;
                dir[k] /= total;
            }
        for (int k = 0; k < 3; k++)
        {
            amb[k] *= CV_r_AmbientLightScale.mValue;
            dir[k] *= CV_r_DirectLightScale.mValue;
        }
        float len = sqrtf(Dot(sum, sum));
        if (len > 0)
            for (int k = 0; k < 3; k++)
                lightDir[k] = sum[k] / len;
    }
    else
    {
        for (int k = 0; k < 3; k++)
        {
            amb[k] = dir[k] = 150 * F;
            lightDir[k] = gLightDir[k];
        }
    }
    for (int k = 0; k < 3; k++)
        amb[k] += 32 * F;

    float dlen = sqrtf(Dot(dir, dir));
    // The grid's direction is weighted by the strength of its directed light, so that dynamic
    // lights added below turn the result in proportion to their power.
    float vec[3] = { lightDir[0] * dlen, lightDir[1] * dlen, lightDir[2] * dlen };
    for (int i = 0; i < gFrameDef.mnNumDLights && gFrameDef.mpDLights && i < MAX_DLIGHTS + 1; i++)
    {
        const SDLight& l = gFrameDef.mpDLights[i];
        // The marker exists only to hand out a light bit and must not brighten anything.
        if (l.mnFlags & DLF_DETAIL)
            continue;
        float d3[3] = { l.mOrigin[0] - point[0], l.mOrigin[1] - point[1], l.mOrigin[2] - point[2] };
        float d = sqrtf(Dot(d3, d3));
        // A light exactly at the point has no direction. It skips the division and adds its colour
        // but no pull on the vector.
        if (d > 0)
            for (int k = 0; k < 3; k++)
                d3[k] /= d;
        if (d < 16)
            d = 16;
        // Falls off with the square of the distance. Radius 200 at distance 100 gives 40000 * 16 /
        // 10000 = 64. The minimum distance of 16 set above caps the same light at 2500.
        float power = l.mRadius * l.mRadius * 16 / (d * d);
        for (int k = 0; k < 3; k++)
        {
            dir[k] += power * l.mColor[k];
            vec[k] += power * d3[k];
        }
    }
    // Only ambient is limited here. Directed light can stay above the range in the float copies.
    for (int k = 0; k < 3; k++)
        if (amb[k] > M)
            amb[k] = (float)M;
    if (CV_r_ShowLightInfo.mnValue && gpCurEntity && (gpCurEntity->mnFlags & RF_VIEWMODEL))
    {
        float a = fmaxf(amb[0], fmaxf(amb[1], amb[2])), d = fmaxf(dir[0], fmaxf(dir[1], dir[2]));
        gpSystem->mfPrintf(5, "Ambient: %d, Direct: %d\n", (int)a, (int)d);
    }
    // Swapped before anything is stored, so the float copies and the packed colour agree on the
    // channel order.
    if (gbColorOrderSwap)
    {
        std::swap(amb[0], amb[2]);
        std::swap(dir[0], dir[2]);
    }
    auto byte = [](float f) -> uint32_t { return f <= 0 ? 0 : (f >= 255 ? 255 : (uint32_t)f); };
    memcpy(mAmbientColor, amb, sizeof amb);
    memcpy(mDirectedColor, dir, sizeof dir);
    mnAmbientBytes = byte(amb[0]) | (byte(amb[1]) << 8) | (byte(amb[2]) << 16) | 0xFF000000u;
    memcpy(gRenderBuf.AmbientColor, amb, sizeof amb);
    memcpy(gRenderBuf.DirectedColor, dir, sizeof dir);
    gRenderBuf.nPackedAmbient = mnAmbientBytes;
    float vlen = sqrtf(Dot(vec, vec));
    float out[3] = { 0, 0, 0 };
    // When nothing gives a direction, a zero vector is stored instead of dividing by zero.
    if (vlen > 0)
        for (int k = 0; k < 3; k++)
            out[k] = vec[k] / vlen;
    if (gpCurEntity)
    {
        // Sampled after the entity became current: its object-space
        // direction (the shadow's) follows the new one.
        memcpy(gpCurEntity->mLightDir, out, sizeof out);
        gfObjectLightDir(gpCurEntity);
    }
    memcpy(gRenderBuf.LightDir, out, sizeof out);
}

void CRender3D::mfDLightsToWorld()
{
    // The limit allows one entry beyond MAX_DLIGHTS, the full size of the working array. mOrigin
    // is left alone, so mfDLightsToObject can start again from it for another entity.
    for (int i = 0; gFrameDef.mpDLights && i < gFrameDef.mnNumDLights && i <= MAX_DLIGHTS; i++)
    {
        SDLight& l = gFrameDef.mpDLights[i];
        memcpy(l.mWorkOrigin, l.mOrigin, sizeof l.mWorkOrigin);
    }
}

void CRender3D::mfDLightsToObject()
{
    const SViewDef& v = gView;
    for (int i = 0; gFrameDef.mpDLights && i < gFrameDef.mnNumDLights && i <= MAX_DLIGHTS; i++)
    {
        SDLight& l = gFrameDef.mpDLights[i];
        float    d[3] = { l.mOrigin[0] - v.mObjOrigin[0], l.mOrigin[1] - v.mObjOrigin[1], l.mOrigin[2] - v.mObjOrigin[2] };
        // Projects the offset onto the object's axes, which undoes its rotation when they are unit
        // length. With the object at (100, 0, 0) and its first axis along (0, 1, 0), a light at
        // (100, 50, 0) has the offset (0, 50, 0) and lands at 50 on the object's first axis.
        // mObjOrigin and mObjAxes must already be those of the entity.
        for (int k = 0; k < 3; k++)
            l.mWorkOrigin[k] = Dot(v.mObjAxes[k], d);
    }
}
