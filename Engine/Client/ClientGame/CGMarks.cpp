// Impact marks projected on the level: a fixed pool, fading by age, lamps
// broken by a mark; and the footsteps of players by the material underfoot.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Material.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstddef>
#include <cstring>

SLightFixture* (*gpfnLightFixture)(int surface) = nullptr;

// ---------------------------------------------------------------- pool

void CClientGame::mfResetMarks()
{
    // Clearing matters twice: a null next marks a record as free, and the last record's null prev
    // ends the free list, which runs through prev alone.
    memset(mMarks, 0, sizeof mMarks);
    // The active list is a ring through this head: next is the newest mark, prev the oldest, and a
    // head linked to itself means no marks.
    mActiveMarks.next = mActiveMarks.prev = &mActiveMarks;
    mpFreeMarks = &mMarks[0];
    for (int i = 0; i < CG_MARKS - 1; i++)
        mMarks[i].prev = &mMarks[i + 1];
}

void CClientGame::mfFreeMarkObj(SMarkObj* mark)
{
    if (!mark->next)
        gpSystem->mfFatal("CClientGame::mfFreeMarkObj: not active");
    mark->prev->next = mark->next;
    mark->next->prev = mark->prev;
    mark->next = nullptr;
    // Free records chain through prev, so the mark's old prev is lost here; a caller walking the
    // active list must read it first.
    mark->prev = mpFreeMarks;
    mpFreeMarks = mark;
}

SMarkObj* CClientGame::mfAllocMarkObj()
{
    if (!mActiveMarks.next)
        mfResetMarks();
    if (!mpFreeMarks)
    {
        // The oldest placement goes whole.
        SMarkObj* oldest = mActiveMarks.prev;
        const int group = oldest->group;
        // The fragments of one placement share a group and sit together at the old end, so the
        // walk stops at the first other group or at the head.
        while (oldest != &mActiveMarks && oldest->group == group)
        {
            SMarkObj* newer = oldest->prev;
            mfFreeMarkObj(oldest);
            oldest = newer;
        }
    }
    SMarkObj* m = mpFreeMarks;
    mpFreeMarks = m->prev;
    // The vertices are the placer's to fill: only the record's words are cleared.
    memset(m, 0, offsetof(SMarkObj, verts));
    m->next = mActiveMarks.next;
    m->prev = &mActiveMarks;
    mActiveMarks.next->prev = m;
    mActiveMarks.next = m;
    return m;
}

// ---------------------------------------------------------------- placing

void CClientGame::mfImpactMark(int NumEf, const float* origin, const float* normal, float rotation, float red,
                               float green, float blue, float alpha, int flags, float radius, int temporary)
{
    TRACE_TRY
    if (cg_NoMarks.mnValue)
        return;
    NASSERT(radius > 0);
    NASSERT(NumEf > 0);
    float n[3] = { normal[0], normal[1], normal[2] };
    const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0)
        for (float& c : n)
            c /= len;
    else
        n[0] = n[1] = n[2] = 0;
    float a[3], b[3];
    AnyPerpendicular(a, n);
    RotateAroundAxis(b, n, a, rotation);
    // b is the perpendicular turned about the normal. Crossing the normal with b gives a second
    // side at right angles, so a and b span the plane of the mark.
    a[0] = n[1] * b[2] - n[2] * b[1];
    a[1] = n[2] * b[0] - n[0] * b[2];
    a[2] = n[0] * b[1] - n[1] * b[0];

    float square[4][3];
    for (int i = 0; i < 3; i++)
    {
        const float da = radius * a[i], db = radius * b[i];
        square[0][i] = origin[i] - da - db;
        square[1][i] = origin[i] + da - db;
        square[2][i] = origin[i] + da + db;
        square[3][i] = origin[i] - da + db;
    }
    // A unit normal gives a reach of 20 units into the surface. The static buffers below hold one
    // placement at a time, so the function must not be entered again while it is using them.
    const float projection[3] = { normal[0] * -20, normal[1] * -20, normal[2] * -20 };
    static float points[384][3];
    static SMarkFragment fragments[128];
    const int count = gWorld.mcpModel ? gWorld.mfMarkFragments(4, square, projection, 384, points, 128, fragments) : 0;

    // The inputs are meant to lie in 0..1: 0.5 becomes 127. The bytes stand in r, g, b, a order in
    // memory, which mfUpdateMarks relies on when it rewrites them.
    unsigned char color[4] = { (unsigned char)(int)(red * 255), (unsigned char)(int)(green * 255),
                               (unsigned char)(int)(blue * 255), (unsigned char)(int)(alpha * 255) };
    unsigned colorWord;
    memcpy(&colorWord, color, 4);
    // Maps the square onto 0..1: with radius 8 the scale is 0.0625, so a point 8 units along a
    // gets 8 * 0.0625 + 0.5 = 1, and the origin gets 0.5.
    const float scale = 0.5f / radius;
    for (int f = 0; f < count; f++)
    {
        const SMarkFragment& fr = fragments[f];
        const int nv = fr.numPoints < CG_MARK_VERTS ? fr.numPoints : CG_MARK_VERTS;
        // A kept mark is filled in place; a temporary one on the stack.
        SClientPolyVertex temp[CG_MARK_VERTS];
        SMarkObj* m = temporary ? nullptr : mfAllocMarkObj();
        SClientPolyVertex* verts = m ? m->verts : temp;
        float centre[3] = {};
        for (int v = 0; v < nv; v++)
        {
            const float* p = points[fr.firstPoint + v];
            const float d[3] = { p[0] - origin[0], p[1] - origin[1], p[2] - origin[2] };
            verts[v].x = p[0];
            verts[v].y = p[1];
            verts[v].z = p[2];
            verts[v].mnColor = colorWord;
            verts[v].s = (d[0] * a[0] + d[1] * a[1] + d[2] * a[2]) * scale + 0.5f;
            verts[v].t = (d[0] * b[0] + d[1] * b[1] + d[2] * b[2]) * scale + 0.5f;
            centre[0] += p[0];
            centre[1] += p[1];
            centre[2] += p[2];
        }
        // A temporary piece is handed over for drawing at once and takes no pool record, so it has
        // no age and cannot break a lamp.
        if (!m)
        {
            if (gpRender)
                gpRender->mfAddClientPoly(NumEf, nv, verts);
            continue;
        }
        m->group = mnMarkGroup;
        m->time = mTime;
        m->flags = flags;
        m->effector = NumEf;
        m->count = nv;
        // The average point is moved along the normal so that the leaf lookup falls in front of
        // the surface, not on it. A piece without vertices skips the division.
        for (int i = 0; i < 3; i++)
            centre[i] = (nv ? centre[i] / nv : 0) + normal[i];
        if (flags & MARK_CLUSTER)
            m->cluster = gWorld.mfLeafCluster(gWorld.mfPointLeaf(centre));
        if (flags & MARK_BREAKLIGHT)
            mfBreakLight(&fr, centre, radius);
    }
    mnMarkGroup++;
    TRACE_CATCH("CClientGame::mfImpactMark")
}

void CClientGame::mfBreakLight(const SMarkFragment* fragment, const float* centre, float radius)
{
    CRendElement* re = fragment->geometry;
    if (!re || re->mnKind != 1)
        return;
    CREBspFace* face = static_cast<CREBspFace*>(re);
    SEffector* ef = fragment->effector;
    // The stamp is set further down, when a lamp breaks, and holds a face to one broken lamp per
    // frame even if the mark covers it in several pieces.
    if (face->mnClientStamp == gHostState.mnFrameNumber || !ef || !face->mnRelatedSurface)
        return;
    if (!ef->mpClientEffect || ef->mpClientEffect->mnKind != 12 || (ef->mnFlags & 0x20))
        return;
    SLightFixture* lamp = gpfnLightFixture ? gpfnLightFixture(face->mnRelatedSurface) : nullptr;
    if (!lamp)
        return;
    // A lamp still inside its broken time is left as it is, so more hits do not prolong the 20
    // seconds.
    if (lamp->mBrokenFrom != 0 && lamp->mBrokenFrom <= mTime && lamp->mBrokenUntil > mTime)
        return;
    const float d[3] = { lamp->mOrigin[0] - centre[0], lamp->mOrigin[1] - centre[1], lamp->mOrigin[2] - centre[2] };
    if (sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) >= 2 * radius)
        return;
    face->mnClientStamp = gHostState.mnFrameNumber;
    // mfAddLightStyles reads this span to dim the style: out within a quarter of a second, back
    // during the last second.
    lamp->mBrokenFrom = mTime;
    lamp->mBrokenUntil = mTime + 20;
    // The style number is level data: only the 256 styles there are.
    if (lamp->mnStyle >= 0 && lamp->mnStyle < CG_LIGHTSTYLES)
        mfSetStyleFixture(lamp->mnStyle, lamp);
    mfSpawnLocalEffect(16, nullptr, lamp->mOrigin, lamp->mAngles, -1, 0x120, 1, -1);
}

// ---------------------------------------------------------------- per frame

void CClientGame::mfUpdateMarks()
{
    if (cg_NoMarks.mnValue || !mActiveMarks.next)
        return;
    // Runs from the oldest mark to the newest. The neighbour is saved first because mfFreeMarkObj
    // overwrites prev.
    for (SMarkObj* m = mActiveMarks.prev; m != &mActiveMarks;)
    {
        SMarkObj* newer = m->prev;
        if (cg_MarkTime.mValue + m->time < mTime)
        {
            mfFreeMarkObj(m);
            m = newer;
            continue;
        }
        // A mark outside the visible clusters is just not drawn; it keeps its record and goes on
        // ageing.
        if ((m->flags & MARK_CLUSTER) && !mfClusterInPVS(m->cluster))
        {
            m = newer;
            continue;
        }
        const float left = cg_MarkTime.mValue + m->time - mTime;
        if (left < 4)
        {
            // Expired marks are gone by now, so left runs from 0 to just under 4 and the result
            // fits a byte: 2 seconds give 127. The value follows from the age and replaces the
            // stored one, so repeated frames do not compound it.
            const unsigned char v = (unsigned char)(int)(left * 63.75f);
            for (int i = 0; i < m->count; i++)
            {
                unsigned char* c = (unsigned char*)&m->verts[i].mnColor;
                if (m->flags & MARK_ALPHAFADE)
                    c[3] = v;
                else
                    c[0] = c[1] = c[2] = v;
            }
        }
        if (gpRender)
            gpRender->mfAddClientPoly(m->effector, m->count, m->verts);
        m = newer;
    }
}

void CClientGame::mfAddMarks() { mfUpdateMarks(); }

// ---------------------------------------------------------------- footsteps

CMaterial* CCObject::mfTraceMaterial(const float* start, const float* end, const float* mins, const float* maxs)
{
    TRACE_TRY
    STrace tr = gcCLG.mfTrace(start, mins, maxs, end, mCurrent.Id, 0x103);
    if (tr.fraction == 1 || !tr.surface)
        return nullptr;
    const SEffector* ef = tr.surface->effector;
    return ef ? ef->mpMaterial : nullptr;
    TRACE_CATCH("CCObject::mfTraceMaterial")
}

void CCObject::mfUpdateStepSound()
{
    TRACE_TRY
    CClientGame& cg = gcCLG;
    const float now = cg.mTime;
    if (cg.mPredicted.stats[0] <= 0 || cg_NoStepSounds.mnValue)
        return;
    if (cg.mnViewContents & 0x20)
    {
        // While the view's contents bit is set, row 61 is played no more often than every 12
        // seconds and footsteps are skipped.
        if (now > mNextUnderwaterTime)
        {
            cg.mfObjectSound(-1, mCurrent.Id, 61, 0);
            mNextUnderwaterTime = now + 12;
        }
        return;
    }
    if (!(now > mNextStepTime))
        return;
    const float lo[3] = { mLerpOrigin[0] - 16, mLerpOrigin[1] - 16, mLerpOrigin[2] };
    const float hi[3] = { mLerpOrigin[0] + 16, mLerpOrigin[1] + 16, mLerpOrigin[2] + 64 };
    // The foot changes before the ground and speed tests, so it also flips on calls that end
    // without a sound.
    mFootToggle = !mFootToggle;
    if (!gClientLink.mbOnGround)
        return;
    const float w = sqrtf(mVelocity[0] * mVelocity[0] + mVelocity[1] * mVelocity[1] + mVelocity[2] * mVelocity[2]);
    // A speed below 120, vertical motion included, is silent, except while no step has been timed
    // yet.
    if (!(w >= 120 || mNextStepTime == 0))
        return;
    const bool fast = w >= 210;
    const float feet[3] = { (lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2] };
    // A fifth of the 64-unit box is 12.8 units above the feet. The knee is tested first, since
    // deeper water would also satisfy the feet test.
    const float knee[3] = { feet[0], feet[1], lo[2] + 0.2f * (hi[2] - lo[2]) };
    int sound;
    float volume;
    if (cg.mfPointContents(knee) & 0x20)
    {
        sound = cg.mpMedia[36] ? cg.mfMedia(36, -1, 1, 1)->handle : -1;
        volume = 0.8f;
        mNextStepTime = now + 0.6f;
    }
    else if (cg.mfPointContents(feet) & 0x20)
    {
        sound = cg.mpMedia[37] ? cg.mfMedia(37, -1, 1, 1)->handle : -1;
        volume = fast ? 0.9f : 0.7f;
        mNextStepTime = now + (fast ? 0.3f : 0.4f);
    }
    else
    {
        const float from[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] + 20 };
        const float to[3] = { mLerpOrigin[0], mLerpOrigin[1], mLerpOrigin[2] - 100 };
        const float mins[3] = { -16, -16, 0 }, maxs[3] = { 16, 16, 64 };
        CMaterial* mat = mfTraceMaterial(from, to, mins, maxs);
        // Returning here leaves the timer alone, so the trace is tried again on the next call.
        if (!mat)
            return;
        sound = mat->mFootSound;
        // A zero mRFootSound means there is no separate sound, and both feet then use mFootSound.
        if (mFootToggle && mat->mRFootSound)
            sound = mat->mRFootSound;
        volume = fast ? 0.8f : 0.64f;
        mNextStepTime = now + (fast ? 0.3f : 0.5f);
    }
    if (sound >= 0 && gClientLink.mpfnSoundPlay)
    {
        static const float zero[3] = {};
        // The volume goes out on a scale of 0..255: 0.8 becomes 204 and 0.64 becomes 163.
        gClientLink.mpfnSoundPlay(sound, 0, mCurrent.Id, 0x23, feet, mVelocity, zero, 0, (int)(volume * 255));
    }
    TRACE_CATCH("CCObject::mfUpdateStepSound")
}
