// Sprites: short-lived camera-facing effects in a fixed pool of 384 records,
// each showing the frames of a media row with a colour that may fade, grow,
// turn, sink or follow a trajectory; a sprite may also be a mark lying on a
// surface, or a ribbon bent along a cubic curve drawn as client polygons.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "RenderDll/Common/Models/Model.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdlib>
#include <cstring>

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
    // The curve's weights at the ends of the pieces, worked out once with
    // the same operations as at each point.
    static const struct SWeights
    {
        float a[PIECES + 1], b[PIECES + 1], c[PIECES + 1], d[PIECES + 1];
        SWeights()
        {
            for (int n = 0; n <= PIECES; n++)
            {
                const float u = (float)n / PIECES, w = 1 - u;
                a[n] = w * w * w;
                b[n] = 3 * u * w * w;
                c[n] = 3 * u * u * w;
                d[n] = u * u * u;
            }
        }
    } kWeights;
    // Four lanes of floats, the last unused: each lane takes the same
    // operations as the scalar sum would, so the bits are the same.
    typedef float V4 __attribute__((vector_size(16)));
    auto load = [](const float* p) { return V4{ p[0], p[1], p[2], 0 }; };
    const V4 p0 = load(s->mPos), c1 = load(s->mCtrl1), c2 = load(s->mCtrl2), p1 = load(s->mEndPos);
    V4 pt[PIECES + 1];
    // Only whether the ribbon has any length counts: a piece's squared
    // length is above 0 exactly when its length is.
    float length = 0;
    for (int n = 0; n <= PIECES; n++)
    {
        const float a = kWeights.a[n], b = kWeights.b[n], c = kWeights.c[n], d = kWeights.d[n];
        pt[n] = V4{ a, a, a, a } * p0 + V4{ b, b, b, b } * c1 + V4{ c, c, c, c } * c2 + V4{ d, d, d, d } * p1;
        if (n)
        {
            const V4 dd = pt[n] - pt[n - 1];
            length += dd[0] * dd[0] + dd[1] * dd[1] + dd[2] * dd[2];
        }
    }
    if (!(length > 0))
        return;     // nothing to bend
    const unsigned color = Pack(s->mColorBytes);
    const float half = s->mRadius / 2;
    const V4 halves = { half, half, half, half };
    // The edges at the ends of the pieces: across the piece leading to the
    // point and the line of sight to it (the first point takes the first
    // piece), half the width to each side; a zero cross product gives none.
    const V4 view = load(mViewOrigin);
    V4 plus[PIECES + 1], minus[PIECES + 1];
    for (int n = 0; n <= PIECES; n++)
    {
        const V4 dir = pt[n ? n : 1] - pt[n ? n - 1 : 0];
        const V4 eye = pt[n] - view;
        V4 side = V4{ dir[1], dir[2], dir[0], 0 } * V4{ eye[2], eye[0], eye[1], 0 } -
                  V4{ dir[2], dir[0], dir[1], 0 } * V4{ eye[1], eye[2], eye[0], 0 };
        const float l = sqrtf(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
        side = l > 0 ? side / V4{ l, l, l, l } : V4{};
        plus[n] = pt[n] + halves * side;
        minus[n] = pt[n] - halves * side;
    }
    const bool repeat = (s->mFlags & 0x1000) != 0;
    for (int n = 0; n < PIECES; n++)
    {
        const float u = (float)n / PIECES;
        const float t0 = repeat ? u * s->mBaseRotation : 0;
        const float t1 = repeat ? (u + 1.0f / PIECES) * s->mBaseRotation : 1;
        const V4 &nearPlus = plus[n], &nearMinus = minus[n], &farPlus = plus[n + 1], &farMinus = minus[n + 1];
        SClientPolyVertex q[4] = {
            { nearPlus[0], nearPlus[1], nearPlus[2], color, 0, t0 },
            { nearMinus[0], nearMinus[1], nearMinus[2], color, 1, t0 },
            { farMinus[0], farMinus[1], farMinus[2], color, 1, t1 },
            { farPlus[0], farPlus[1], farPlus[2], color, 0, t1 },
        };
        gpRender->mfAddClientPoly(s->mFrame, 4, q);
    }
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
