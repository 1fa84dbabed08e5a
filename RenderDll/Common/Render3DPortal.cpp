// Portals and mirrors: the portal surfaces at the start of a view's sorted
// entries are grouped by plane and entity, and each group's view (through a
// portal camera, or reflected in a mirror) is drawn through the driver.
#include <cmath>
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"

namespace {

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out must not be the same array as a or b, because its components are written while the inputs
// are still being read.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Groups of every nesting depth (a portal view collects its own).
SPortalGroup gGroups[MAX_PORTAL_DEPTH][MAX_PORTAL_GROUPS];

// Portals are grouped by the address of this plane, not by its values. Surfaces that share a level
// plane therefore fall into one group, while a face without one is keyed by its own mPlane and
// stands alone.
const SPlane* PortalKey(CRendElement* e)
{
    CREBspFace* f = static_cast<CREBspFace*>(e);
    if (f->mpSurface && f->mpSurface->plane)
        return f->mpSurface->plane;
    return &f->mPlane;
}

// Number 0 and negative numbers give null, which callers take to mean that the surface needs no
// entity transform.
SRenderEntity* Entity(int n)
{
    if (n <= 0 || !gFrameDef.mpEntities || n >= gFrameDef.mnNumEntities)
        return nullptr;
    return gFrameDef.mpEntities[n];
}

} // namespace

// Expects entries sorted by key. Collects the leading portal surfaces into groups, draws a view
// for each, and returns how many leading entries it went through, including those it skipped. A
// return of 0 from the early exits means that no entry was looked at.
int CRender3D::mfRenderPortals(SRenderItem* items, int count)
{
    TRACE_TRY
    if (CV_r_NoPortals.mnValue || mnViewLevel + 1 > MAX_PORTAL_DEPTH)
        return 0;
    if (mpCurPortal && !CV_r_PortalsRecursive.mnValue)
        return 0;
    // Each nesting level has its own row, because a nested view collects its groups while the loop
    // of the outer view is still using its own.
    SPortalGroup* groups = gGroups[mnViewLevel];
    int           nGroups = 0, nSurfaces = 0, scanned = 0;
    static int    warned = 0;
    for (; scanned < count; scanned++)
    {
        const SRenderItem& it = items[scanned];
        SEffector*         ef = gpEffectorTable ? gpEffectorTable[RenderItemEffector(it.mnKey)] : nullptr;
        // The top four bits of the key are the sort class. As the entries are sorted, the first
        // class above ES_Portal ends the portal part of the list.
        if (!ef || (int)(it.mnKey >> 28) > ES_Portal)
            break;
        if (!it.mpElement || it.mpElement->mnKind != eRE_BspFace)
            continue;
        const SPlane* key = PortalKey(it.mpElement);
        // The portal being looked through is left out of its own view; it would otherwise open
        // itself again at each level.
        if (mpCurPortal && key == mpCurPortal->mpKey)
            continue;
        int entity = (int)((it.mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
        if (!entity)
            entity = -1;
        // The collection has fixed room: more surfaces or planes are refused.
        if (nSurfaces >= MAX_PORTAL_SURFACES)
            continue;
        SPortalGroup* g = nullptr;
        for (int i = 0; i < nGroups && !g; i++)
            if (groups[i].mpKey == key && groups[i].mnEntity == entity)
                g = &groups[i];
        if (!g)
        {
            if (nGroups >= MAX_PORTAL_GROUPS)
            {
                if (!warned)
                {
                    warned = 1;
                    gpSystem->mfPrintf(3, "CRender3D::mfRenderPortals: more than %d portal planes in a view\n",
                                       MAX_PORTAL_GROUPS);
                }
                continue;
            }
            g = &groups[nGroups++];
            g->mpKey = key;
            g->mnEntity = entity;
            g->mnSurfaces = 0;
        }
        if (g->mnSurfaces < MAX_PORTAL_GROUP_SURFACES)
        {
            g->mpSurfaces[g->mnSurfaces++] = it.mpElement;
            nSurfaces++;
        }
    }
    if (!nGroups)
        return scanned;
    // Setting up a portal view overwrites gView and mpCurPortal, so both are saved here and put
    // back after the last group. Each group starts from this same saved view, not from the one its
    // predecessor left.
    SViewDef      saved = gView;
    SPortalGroup* savedPortal = mpCurPortal;
    mnDepthLayers += nGroups;
    mnPortalViews += nGroups;
    mnViewLevel++;
    for (int i = 0; i < nGroups; i++)
        if (!mfRenderWarpZone(&groups[i], &saved))
            mnPortalViews--;
    mnViewLevel--;
    gView = saved;
    mpCurPortal = savedPortal;
    return scanned;
    TRACE_CATCH("CRender3D::mfRenderPortals")
}

// Builds in out the view seen through a group's portal. Returns 0, with out untouched, when no
// surface leaves any points after clipping or no orientation can be found. It changes gView even
// then, and mfRenderPortals restores it.
int CRender3D::mfSetupPortalView(SPortalGroup* group, int entity, SViewDef* in, SViewDef* out)
{
    TRACE_TRY
    if (!group || !group->mnSurfaces || !in || !out)
        return 0;
    // The clipping below uses gView's matrices, and mfGetPortalOrientation reads its origin for
    // mirrors, so the incoming view must be in place first.
    gView = *in;
    mfSetupView();
    if (entity > 0)
        mfSetCurEntity(entity);
    static float eye[4 * MAX_PORTAL_POINTS], clip[4 * MAX_PORTAL_POINTS];
    int           points = 0;
    CRendElement* first = nullptr;
    for (int i = 0; i < group->mnSurfaces && points < MAX_PORTAL_POINTS; i++)
    {
        CRendElement* e = group->mpSurfaces[i];
        int n = e->mfClipPoints(gView.mModelView, gView.mProjection, eye + 4 * points, clip + 4 * points,
                                MAX_PORTAL_POINTS - points);
        // The first surface with points left after clipping supplies the plane for the whole
        // group.
        if (n > 0 && !first)
            first = e;
        points += n;
    }
    if (!first)
        return 0;
    SPortalOrientation o;
    if (!mfGetPortalOrientation(first, entity, &o))
        return 0;
    *out = *in;
    out->mnFlags |= VIEW_PORTAL;
    if (o.mbMirror)
        out->mnFlags |= VIEW_MIRRORED;
    mfMirrorPoint(&o, in->mOrigin, out->mOrigin);
    // For a mirror, camera axis 0 is the negated surface normal, so the clip normal comes out as
    // the surface normal and the plane is the mirror itself. Geometry behind the mirror can then
    // be cut from the reflected view.
    for (int k = 0; k < 3; k++)
        out->mClipNormal[k] = -o.mCamAxes[0][k];
    out->mClipDist = Dot(out->mClipNormal, o.mCamOrigin);
    // Each view axis is split into its parts along the surface axes and put together again along
    // the camera axes. For a mirror facing (1,0,0), a view axis of (1,0,0) becomes (-1,0,0), while
    // the parts lying in the surface stay as they are.
    for (int a = 0; a < 3; a++)
        for (int k = 0; k < 3; k++)
        {
            float v = 0;
            for (int i = 0; i < 3; i++)
                v += Dot(in->mAxes[a], o.mSurfAxes[i]) * o.mCamAxes[i][k];
            out->mAxes[a][k] = v;
        }
    memcpy(out->mVisOrigin, o.mVisOrigin, sizeof out->mVisOrigin);
    // Tells a nested mfRenderPortals which plane to skip.
    mpCurPortal = group;
    gnSurfFrame++;
    return 1;
    TRACE_CATCH("CRender3D::mfSetupPortalView")
}

int CRender3D::mfGetPortalOrientation(CRendElement* surface, int entity, SPortalOrientation* o)
{
    float normal[3], dist, point[3];
    int   type;
    surface->mfGetPlane(normal, &dist, &type);
    surface->mfGetCenter(point);
    SRenderEntity* e = Entity(entity);
    // The plane and centre are in the entity's own space and are moved into the world here. The
    // distance has to be worked out again, since both the rotation and the origin affect it.
    if (e)
    {
        float n[3], p[3];
        for (int k = 0; k < 3; k++)
        {
            n[k] = e->mAxes[0][k] * normal[0] + e->mAxes[1][k] * normal[1] + e->mAxes[2][k] * normal[2];
            p[k] = e->mOrigin[k] + e->mAxes[0][k] * point[0] + e->mAxes[1][k] * point[1] + e->mAxes[2][k] * point[2];
        }
        memcpy(normal, n, sizeof n);
        memcpy(point, p, sizeof p);
        dist = Dot(normal, point);
    }
    if (Dot(normal, normal) == 0)
        return 0;
    memcpy(o->mSurfAxes[0], normal, sizeof normal);
    AnyPerpendicular(o->mSurfAxes[1], normal);
    Cross(o->mSurfAxes[0], o->mSurfAxes[1], o->mSurfAxes[2]);
    // With a unit normal, this is the point of the plane nearest the world origin.
    for (int k = 0; k < 3; k++)
        o->mSurfOrigin[k] = normal[k] * dist;
    if (e && (e->mnFlags & RF_PORTALCAMERA))
    {
        memcpy(o->mVisOrigin, e->mCamOrigin, sizeof o->mVisOrigin);
        memcpy(o->mCamOrigin, e->mCamOrigin, sizeof o->mCamOrigin);
        float fwd[3], right[3], up[3];
        AnglesToAxes(e->mCamAngles, fwd, right, up);
        for (int k = 0; k < 3; k++)
        {
            // Forward is negated because surface axis 0 points out of the surface. A viewer
            // looking straight in looks along minus that axis, and -1 times -fwd gives the
            // camera's forward direction.
            o->mCamAxes[0][k] = -fwd[k];
            o->mCamAxes[1][k] = right[k];
            o->mCamAxes[2][k] = up[k];
        }
        // Spins the camera about its axis 0 by speed times frame time. Axis 2 is rebuilt
        // afterwards to keep the three perpendicular.
        if (e->mnCamRotSpeed)
        {
            float rotated[3];
            RotateAroundAxis(rotated, o->mCamAxes[0], o->mCamAxes[1], e->mnCamRotSpeed * gFrameDef.mTime);
            memcpy(o->mCamAxes[1], rotated, sizeof rotated);
            Cross(o->mCamAxes[0], o->mCamAxes[1], o->mCamAxes[2]);
        }
        o->mbMirror = 0;
        return 1;
    }
    memcpy(o->mCamOrigin, o->mSurfOrigin, sizeof o->mCamOrigin);
    for (int k = 0; k < 3; k++)
    {
        o->mCamAxes[0][k] = -o->mSurfAxes[0][k];
        o->mCamAxes[1][k] = o->mSurfAxes[1][k];
        o->mCamAxes[2][k] = o->mSurfAxes[2][k];
    }
    const float* v = gView.mOrigin;
    float        side = Dot(v, normal) - dist;
    for (int k = 0; k < 3; k++)
    {
        float reflected = v[k] - 2 * side * normal[k];
        // 0.499 stops just short of halfway to the reflected eye, so the point stays on the
        // viewer's side of the plane. An eye 100 units in front gives 100 - 0.499 x 200 = 0.2
        // units in front.
        o->mVisOrigin[k] = v[k] + 0.499f * (reflected - v[k]);
    }
    o->mbMirror = 1;
    return 1;
}

// Carries a point from surface space to camera space. For a mirror through (10,0,0) facing +x, the
// point (30,5,0) lies 20 along the normal and comes out at (-10,5,0). The result is built in a
// local array, so in and out may be the same.
void CRender3D::mfMirrorPoint(const SPortalOrientation* o, const float* in, float* out)
{
    float d[3] = { in[0] - o->mSurfOrigin[0], in[1] - o->mSurfOrigin[1], in[2] - o->mSurfOrigin[2] };
    float r[3];
    memcpy(r, o->mCamOrigin, sizeof r);
    for (int i = 0; i < 3; i++)
    {
        float s = Dot(d, o->mSurfAxes[i]);
        for (int k = 0; k < 3; k++)
            r[k] += s * o->mCamAxes[i][k];
    }
    memcpy(out, r, sizeof r);
}

// The effector of a portal surface: the level surface's.
static SEffector* PortalSurfaceEffector(CRendElement* e)
{
    if (!e || e->mnKind != eRE_BspFace)
        return nullptr;
    const CREBspFace* f = static_cast<const CREBspFace*>(e);
    return f->mpSurface ? f->mpSurface->effector : nullptr;
}

// Fills the group's surfaces with the draw routine from mfGetDrawRoutine(1), one batch per
// effector. Each pass handles up to eight different effectors and places at least one surface, so
// the loop ends. Ten effectors take two passes, of eight and two.
void CRender3D::mfDrawPortalSurfaces(SPortalGroup* group)
{
    int n = group->mnSurfaces < MAX_PORTAL_GROUP_SURFACES ? group->mnSurfaces : MAX_PORTAL_GROUP_SURFACES;
    bool done[MAX_PORTAL_GROUP_SURFACES] = {};
    int  left = n;
    while (left > 0)
    {
        SEffector* efs[8];
        int        members[8][MAX_PORTAL_GROUP_SURFACES];
        int        counts[8] = {};
        int        groups = 0;
        for (int s = 0; s < n; s++)
        {
            if (done[s])
                continue;
            SEffector* ef = PortalSurfaceEffector(group->mpSurfaces[s]);
            int        g = 0;
            while (g < groups && efs[g] != ef)
                g++;
            if (g == groups)
            {
                // A ninth effector waits for the next pass: its surface is not marked done.
                if (groups == 8)
                    continue;
                efs[groups++] = ef;
            }
            // Newest first, as the chain through the link words runs.
            members[g][counts[g]++] = s;
            done[s] = true;
            left--;
        }
        for (int g = 0; g < groups; g++)
        {
            SEffector* ef = efs[g];
            // Surfaces without an effector are not drawn, but they were already counted as done.
            if (!ef)
                continue;
            gfRB_Start(ef, 0);
            void* own = ef->mpDrawRoutine;
            // The replaced routine must stay until mfRB_End has finished the batch. The effector
            // is shared, so its own routine is then put back for ordinary drawing.
            ef->mpDrawRoutine = reinterpret_cast<void*>(mfGetDrawRoutine(1));
            for (int k = counts[g] - 1; k >= 0; k--)
                group->mpSurfaces[members[g][k]]->mfFill();
            mfRB_End();
            ef->mpDrawRoutine = own;
        }
    }
}
