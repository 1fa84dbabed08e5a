// Sprites: short-lived camera-facing effects in a fixed pool of 384 records,
// each showing the frames of a media row with a colour that may fade, grow,
// turn, sink or follow a trajectory; a sprite may also be a mark lying on a
// surface, or a ribbon bent along a cubic curve drawn as client polygons.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "RenderDll/Common/Models/Model.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

float Rand01() { return (float)(rand() & 32767) * 3.05185e-05f; }

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

unsigned char Byte(float v) { return (unsigned char)(int)(Clamp01(v) * 255); }

unsigned Pack(const unsigned char* c) { return c[0] | (c[1] << 8) | (c[2] << 16) | ((unsigned)c[3] << 24); }

// The frame of a list: the first with frame time 0 (status sprites) or no
// frames; by time with a positive frame time; else spread over the life.
unsigned short PickFrame(const unsigned short* frames, int count, float frameTime, float age, float t)
{
    if (count <= 0)
        return frames[0];
    int i = 0;
    if (frameTime > 0)
        i = (int)floorf(age / frameTime) % count;
    else if (frameTime < 0)
        i = (int)floorf(count * t);
    if (i < 0)
        i = 0;
    if (i > count - 1)
        i = count - 1;
    return frames[i];
}

} // namespace

void CClientGame::mfResetSprites()
{
    memset(mSpritePool, 0, sizeof mSpritePool);
    for (int i = 0; i < CG_SPRITES; i++)
        mSpritePool[i].next = i + 1 < CG_SPRITES ? &mSpritePool[i + 1] : nullptr;
    mpFreeSprites = &mSpritePool[0];
    memset(&mActiveSprites, 0, sizeof mActiveSprites);
    mActiveSprites.next = mActiveSprites.prev = &mActiveSprites;
}

SCGSprite* CClientGame::mfNewSprite()
{
    if (!mActiveSprites.next)
        mfResetSprites();
    if (!mpFreeSprites)
        mfFreeSpriteObj(mActiveSprites.next);   // the oldest makes room
    SCGSprite* s = mpFreeSprites;
    mpFreeSprites = s->next;
    memset(s, 0, sizeof *s);
    s->prev = mActiveSprites.prev;
    s->next = &mActiveSprites;
    mActiveSprites.prev->next = s;
    mActiveSprites.prev = s;
    return s;
}

void CClientGame::mfFreeSpriteObj(SCGSprite* s)
{
    if (!s || !s->prev || s == &mActiveSprites)
        gpSystem->mfFatal("CClientGame::mfFreeSpriteObj: not active");
    s->prev->next = s->next;
    s->next->prev = s->prev;
    s->prev = nullptr;
    s->next = mpFreeSprites;
    mpFreeSprites = s;
}

int CClientGame::mfNumActiveSprites() const
{
    int n = 0;
    for (const SCGSprite* s = mActiveSprites.next; s && s != &mActiveSprites; s = s->next)
        n++;
    return n;
}

SCGSprite* CClientGame::mfSpawnSprite(const float* position, int row, int flags, float life, float frameTime,
                                      float radius, const float* color)
{
    NASSERT(radius > 0);
    if (!mfHasMedia(row))
        return nullptr;
    SCGSprite* s = mfNewSprite();
    s->mKind = SPK_PLAIN;
    s->mFlags = flags;
    s->mBaseRotation = (flags & 0x2) ? Rand01() * 180 : 0;
    s->mStart = mTime;
    s->mEnd = mTime + life;
    s->mInvLife = life > 0 ? 1 / life : 0;
    s->mFrameTime = frameTime;
    s->mRadius = radius;
    memcpy(s->mPos, position, sizeof s->mPos);
    s->mTraj.trType = 1;
    s->mTraj.trTime = mTime;
    memcpy(s->mTraj.trBase, position, sizeof s->mTraj.trBase);
    memcpy(s->mColor, color, sizeof s->mColor);
    s->mNumFrames = mfMediaList(row, s->mFrames, 16, 0);
    s->mNumFrames2 = 0;
    return s;
}

SCGSprite* CClientGame::mfSpawnEffectSprite(const float* position, const float* velocity, float size,
                                            const float* color, float life, float start, int flags, int row)
{
    SCGSprite* s = mfSpawnSprite(position, row, flags & ~0x2, life, -1, size, color);
    if (!s)
        return nullptr;
    if (flags & 0x2)
        s->mBaseRotation = (Rand01() * 2 - 1) * 360;
    s->mFlags = flags;
    s->mStart = start;
    s->mEnd = start + life;
    s->mTraj.trType = 3;
    s->mTraj.trTime = start;
    if (velocity)
        memcpy(s->mTraj.trDelta, velocity, sizeof s->mTraj.trDelta);
    return s;
}

SCGSprite* CClientGame::mfSpawnRibbon(const float* start, const float* end, const float* c1, const float* c2,
                                      const float* v1, const float* v2, const float* a1, const float* a2, float radius,
                                      float radiusSpeed, float alphaStart, float alphaEnd, float life,
                                      const float* color, const float* color2, int row, int flags)
{
    const float size = radius;
    NASSERT(size > 0);
    if (!mfHasMedia(row))
        return nullptr;
    SCGSprite* s = mfNewSprite();
    s->mKind = SPK_RIBBON;
    s->mFlags = flags;
    s->mStart = mTime;
    s->mEnd = mTime + life;
    s->mInvLife = life > 0 ? 1 / life : 0;
    s->mFrameTime = -1;
    s->mRadius = radius;
    s->mRadiusSpeed = radiusSpeed;
    s->mAlphaStart = alphaStart;
    s->mAlphaEnd = alphaEnd;
    memcpy(s->mPos, start, sizeof s->mPos);
    memcpy(s->mEndPos, end, sizeof s->mEndPos);
    auto copy = [](float* to, const float* from) {
        if (from)
            memcpy(to, from, 3 * sizeof(float));
    };
    copy(s->mCtrl1, c1);
    copy(s->mCtrl2, c2);
    copy(s->mVel1, v1);
    copy(s->mVel2, v2);
    copy(s->mAcc1, a1);
    copy(s->mAcc2, a2);
    memcpy(s->mColor, color, sizeof s->mColor);
    memcpy(s->mColor2, color2 ? color2 : color, sizeof s->mColor2);
    s->mNumFrames = mfMediaList(row, s->mFrames, 16, 0);
    return s;
}

int CClientGame::mfBarrelEnd(float* out)
{
    CCObject* v = mpViewWeapon;
    CModel* m = v ? ModelAt((unsigned char)v->mCurrent.ModIndex) : nullptr;
    if (!m || m->mfGetBoneByName("BarrelEnd") < 0)
        return 0;
    float p[3] = { NAN, NAN, NAN };
    m->mfGetBonePos(v, "BarrelEnd", p);
    if (!std::isfinite(p[0]))
        return 0;
    memcpy(out, p, sizeof p);
    return 1;
}

void CClientGame::mfUpdateRibbon(SCGSprite* s)
{
    const float now = mTime, d = mTime - mPrevTime;
    const float k = d + d * d / 2;
    for (int i = 0; i < 3; i++)
    {
        s->mVel1[i] += d * s->mAcc1[i];
        s->mVel2[i] += d * s->mAcc2[i];
        s->mCtrl1[i] += k * s->mVel1[i];
        s->mCtrl2[i] += k * s->mVel2[i];
    }
    s->mRadius += d * s->mRadiusSpeed;
    if (s->mRadius < 0)
        s->mRadius = 0;

    float t = (now - s->mStart) * s->mInvLife;
    if (s->mFlags & 0x10)
    {
        if (t > 0.75f)
        {
            s->mFlags &= ~0x10;
            s->mStart = now;
            t = 0;
        }
        else
            t = 0;
    }
    const float a = (1 - t) * s->mAlphaStart, b = t * s->mAlphaEnd;
    float h = a + b;
    if (s->mFlags & 0x2)
        h += sinf((now - s->mStart) * 2 * (float)M_PI) * h / 2;
    h = Clamp01(h);
    if (s->mFlags & 0x4)
        h *= Rand01();
    for (int i = 0; i < 4; i++)
    {
        float c = a * s->mColor[i] + b * s->mColor2[i];
        if (!(s->mFlags & 0x8))
            c *= h;
        s->mColorBytes[i] = Byte(c);
    }
    s->mFrame = PickFrame(s->mFrames, s->mNumFrames, s->mFrameTime, now - s->mStart, b);

    const float* P[3] = { s->mPos, s->mEndPos, s->mCtrl1 };
    bool front = false;
    for (const float* p : P)
    {
        const float r[3] = { p[0] - mViewOrigin[0], p[1] - mViewOrigin[1], p[2] - mViewOrigin[2] };
        if (mViewAxis[0][0] * r[0] + mViewAxis[0][1] * r[1] + mViewAxis[0][2] * r[2] >= 0)
            front = true;
    }
    if (front)
        mfDrawRibbon(s);
}

void CClientGame::mfDrawRibbon(const SCGSprite* s)
{
    if (!gpRender)
        return;
    constexpr int PIECES = 16;
    // The curve's points are worked out four at a time: a vector holds one
    // coordinate of four points, and each lane takes the same operations, in
    // the same order and without FMA, as the sum for one point would, so the
    // bits are those of the point worked out alone. GROUPS vectors hold the
    // PIECES + 1 points, the lanes past them unused.
    constexpr int GROUPS = (PIECES + 1 + 3) / 4, LANES = GROUPS * 4;
    static_assert(PIECES % 4 == 0, "the pieces fill whole vectors");
    typedef float V4 __attribute__((vector_size(16)));
    typedef int   I4 __attribute__((vector_size(16)));
    auto all = [](float f) { return V4{ f, f, f, f }; };
    auto at = [](const float* p) {
        V4 v;
        memcpy(&v, p, sizeof v);
        return v;
    };
    // The curve's weights at the ends of the pieces, worked out once with
    // the same operations as at each point.
    static const struct SWeights
    {
        alignas(16) float a[LANES], b[LANES], c[LANES], d[LANES];
        SWeights()
        {
            for (int n = 0; n < LANES; n++)
            {
                const float u = (float)(n <= PIECES ? n : PIECES) / PIECES, w = 1 - u;
                a[n] = w * w * w;
                b[n] = 3 * u * w * w;
                c[n] = 3 * u * u * w;
                d[n] = u * u * u;
            }
        }
    } kW;
    // The points' coordinates, one array each.
    alignas(16) float pt[3][LANES];
    for (int k = 0; k < 3; k++)
    {
        const V4 p0 = all(s->mPos[k]), c1 = all(s->mCtrl1[k]), c2 = all(s->mCtrl2[k]), p1 = all(s->mEndPos[k]);
        for (int g = 0; g < GROUPS; g++)
        {
            const V4 v = at(&kW.a[g * 4]) * p0 + at(&kW.b[g * 4]) * c1 + at(&kW.c[g * 4]) * c2 + at(&kW.d[g * 4]) * p1;
            memcpy(&pt[k][g * 4], &v, sizeof v);
        }
    }
    // The pieces leading to each point (the first point takes the first
    // piece). Only whether the ribbon has any length counts: a piece's
    // squared length is above 0 exactly when its length is, and the sum of
    // them is above 0 exactly when one is and none is NaN, whatever the
    // order of the sum.
    alignas(16) float dir[3][LANES];
    for (int k = 0; k < 3; k++)
        for (int n = PIECES + 1; n < LANES; n++)
            dir[k][n] = 0;
    V4 length = {};
    for (int g = 0; g < PIECES / 4; g++)
    {
        V4 l = {};
        for (int k = 0; k < 3; k++)
        {
            const V4 d = at(&pt[k][g * 4 + 1]) - at(&pt[k][g * 4]);
            memcpy(&dir[k][g * 4 + 1], &d, sizeof d);
            l += d * d;
        }
        length += l;
    }
    if (!(length[0] + length[1] + length[2] + length[3] > 0))
        return;     // nothing to bend
    for (int k = 0; k < 3; k++)
        dir[k][0] = dir[k][1];
    const unsigned color = Pack(s->mColorBytes);
    float colorBits;
    memcpy(&colorBits, &color, sizeof colorBits);
    const V4 halves = all(s->mRadius / 2), colors = all(colorBits);
    // The edges at the points: across the piece leading to the point and
    // the line of sight to it, half the width to each side; a zero cross
    // product gives none. Each point's two edge vertices go out as the
    // first four words of a renderer vertex: position, colour.
    V4 plus[LANES], minus[LANES];
    for (int g = 0; g < GROUPS; g++)
    {
        const int i = g * 4;
        const V4 dx = at(&dir[0][i]), dy = at(&dir[1][i]), dz = at(&dir[2][i]);
        const V4 px = at(&pt[0][i]), py = at(&pt[1][i]), pz = at(&pt[2][i]);
        const V4 ex = px - all(mViewOrigin[0]), ey = py - all(mViewOrigin[1]), ez = pz - all(mViewOrigin[2]);
        V4 sx = dy * ez - dz * ey, sy = dz * ex - dx * ez, sz = dx * ey - dy * ex;
        const V4 squared = sx * sx + sy * sy + sz * sz;
#if defined(__SSE__)
        const V4 l = (V4)_mm_sqrt_ps((__m128)squared);
#else
        const V4 l = { sqrtf(squared[0]), sqrtf(squared[1]), sqrtf(squared[2]), sqrtf(squared[3]) };
#endif
        const I4 some = l > all(0);
        sx = (V4)((I4)(sx / l) & some);
        sy = (V4)((I4)(sy / l) & some);
        sz = (V4)((I4)(sz / l) & some);
        // Four points' x, y, z and colour turned into four vertices.
        auto out = [&](V4* to, V4 x, V4 y, V4 z) {
#if defined(__SSE__)
            const __m128 xy01 = _mm_unpacklo_ps((__m128)x, (__m128)y), xy23 = _mm_unpackhi_ps((__m128)x, (__m128)y);
            const __m128 zc01 = _mm_unpacklo_ps((__m128)z, (__m128)colors),
                         zc23 = _mm_unpackhi_ps((__m128)z, (__m128)colors);
            to[0] = (V4)_mm_movelh_ps(xy01, zc01);
            to[1] = (V4)_mm_movehl_ps(zc01, xy01);
            to[2] = (V4)_mm_movelh_ps(xy23, zc23);
            to[3] = (V4)_mm_movehl_ps(zc23, xy23);
#else
            for (int j = 0; j < 4; j++)
                to[j] = V4{ x[j], y[j], z[j], colors[j] };
#endif
        };
        out(&plus[i], px + halves * sx, py + halves * sy, pz + halves * sz);
        out(&minus[i], px - halves * sx, py - halves * sy, pz - halves * sz);
    }
    // The quads in the renderer's vertex order, each piece's four one after
    // another, so that the list takes them as they stand.
    static_assert(offsetof(SClientPolyVertex, mnColor) == 3 * sizeof(float), "position, then colour");
    static_assert(offsetof(SClientPolyVertex, s) == 4 * sizeof(float), "then s and t");
    const bool repeat = (s->mFlags & 0x1000) != 0;
    SClientPolyVertex q[PIECES * 4];
    auto put = [](SClientPolyVertex& v, const V4& head, float sCoord, float tCoord) {
        memcpy(&v, &head, sizeof head);
        v.s = sCoord;
        v.t = tCoord;
    };
    for (int n = 0; n < PIECES; n++)
    {
        const float u = (float)n / PIECES;
        const float t0 = repeat ? u * s->mBaseRotation : 0;
        const float t1 = repeat ? (u + 1.0f / PIECES) * s->mBaseRotation : 1;
        SClientPolyVertex* v = &q[n * 4];
        put(v[0], plus[n], 0, t0);
        put(v[1], minus[n], 1, t0);
        put(v[2], minus[n + 1], 1, t1);
        put(v[3], plus[n + 1], 0, t1);
    }
    for (int n = 0; n < PIECES; n++)
        gpRender->mfAddClientPoly(s->mFrame, 4, &q[n * 4]);
}

void CClientGame::mfAddSprites()
{
    TRACE_TRY
    if (!mActiveSprites.next)
        mfResetSprites();
    const float now = mTime;
    SCGSprite* next;
    for (SCGSprite* s = mActiveSprites.next; s != &mActiveSprites; s = next)
    {
        next = s->next;
        bool last = false;
        if (now >= s->mEnd || s->mRadius == 0)
        {
            if (s->mKind == SPK_MARK && (s->mFlags & 0x2000))
                last = true;
            else
            {
                mfFreeSpriteObj(s);
                continue;
            }
        }
        if (s->mKind == SPK_RIBBON)
        {
            mfUpdateRibbon(s);
            continue;
        }
        const float t = Clamp01((now - s->mStart) * s->mInvLife);
        if (s->mFlags & 0x8000)
            mfBarrelEnd(s->mPos);
        s->mFrame = PickFrame(s->mFrames, s->mNumFrames, s->mFrameTime, now - s->mStart, t);
        if (s->mKind == SPK_TWOLAYER)
            s->mFrame2 = PickFrame(s->mFrames2, s->mNumFrames2, s->mFrameTime, now - s->mStart, t);
        s->mRadius += (float)((s->mFlags & 0xF0) >> 4);
        s->mRotation = s->mBaseRotation + ((s->mFlags & 0x1) ? 180 * t : 0);
        if (s->mFlags & 0x800)
            mfEvalTrajectory(&s->mTraj, now, s->mPos);
        if (s->mFlags & 0x400)
            s->mPos[2] = s->mTraj.trBase[2] - t * s->mTraj.trDelta[2];
        for (int pass = 0; pass < (s->mKind == SPK_TWOLAYER ? 2 : 1); pass++)
        {
            const float* c = pass ? s->mColor2 : s->mColor;
            unsigned char* out = pass ? s->mColorBytes2 : s->mColorBytes;
            for (int i = 0; i < 4; i++)
                out[i] = (unsigned char)(int)(Clamp01(c[i]) * 255);
            if (s->mFlags & 0x100)
                for (int i = 0; i < 3; i++)
                    out[i] = (unsigned char)(int)(out[i] * (1 - t));
            if (s->mFlags & 0x200)
                out[3] = (unsigned char)(int)(out[3] * (1 - t));
        }
        if (s->mKind == SPK_MARK)
        {
            if (s->mFrame > 0 && s->mRadius > 0)
                mfImpactMark(s->mFrame, s->mPos, s->mTraj.trBase, s->mRotation, s->mColorBytes[0] / 255.0f,
                             s->mColorBytes[1] / 255.0f, s->mColorBytes[2] / 255.0f, s->mColorBytes[3] / 255.0f,
                             last ? 3 : 0, s->mRadius, last ? 0 : 1);
            if (last)
            {
                mfFreeSpriteObj(s);
                continue;
            }
        }
        else
        {
            SSpriteRecord r = {};
            r.mRoll = s->mRotation;
            r.mSize = s->mRadius;
            memcpy(r.mOrigin, s->mPos, sizeof r.mOrigin);
            memcpy(r.mEnd, s->mPos, sizeof r.mEnd);
            r.mnStartColor = Pack(s->mColorBytes);
            r.mnEndColor = s->mKind == SPK_TWOLAYER ? Pack(s->mColorBytes2) : r.mnStartColor;
            r.mnEffector = s->mFrame;
            r.mnGlowEffector = s->mKind == SPK_TWOLAYER ? s->mFrame2 : 0;
            mfAddSprite(&r);
        }
        if (s->mFlags & 0x1000)
            mfFreeSpriteObj(s);
    }
    TRACE_CATCH("CClientGame::mfAddSprites")
}
