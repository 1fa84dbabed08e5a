// Particle sprays: the compiled spray is a template; every entity gets a
// copy with its own pools. Once a frame the copy moves its particles, lets
// them collide and emits new ones; drawn, it writes camera-facing quads (or
// trails of them) or hands point and line sprays to the driver. Positions
// are relative to the entity's origin; lives, speeds and forces count in
// rendered frames.
#include "RenderDll/Common/RendElements/REEffects.h"
#include "Engine/App/EngineServices.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

// Compiles a spray script into settings and runs the particles those settings describe. mfCompile
// parses first and sizes the pools last; the copy constructor takes the settings but builds fresh
// pools. mfCullObject drives the simulation through mfMoveParticle and mfEmit before it answers
// for visibility, and mfFill then draws the result and marks the entity finished. Main particles
// (pool 0) and collision sparks (pool 1) have separate free lists and live counts but share one
// live list, headed by mEmitter.mpFirst.
float ParticleRand() { return (float)((NRand() - 16383) * 16385.0 / 268435456.0); }

// The spread goes to both sides of the value, since ParticleRand returns positive and negative
// numbers.
static float Var(float value, float spread) { return value + ParticleRand() * spread; }
static float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }     // NaN gives 0
// An item may be a bare value or a name with a block. The name wins when it is there, so both
// forms can be read as one argument.
static const char* Word(const char* name, const char* value) { return name && *name ? name : value; }
static float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void SetDefaults(SParticleInfo& pi)
{
    // Clearing first gives zero to what is not set below, such as the sizes, the moves and the
    // yaw.
    memset(&pi, 0, sizeof pi);
    pi.mYawVar = 360;
    pi.mPitch = 90;
    pi.mPitchVar = 40;
    pi.mSpeed = 0.05f;
    pi.mSpeedVar = 0.01f;
    pi.mnLife = 60;
    pi.mnLifeVar = 15;
    const float sc[4] = { 0.6f, 0.6f, 0.8f, 1.0f }, scv[4] = { 0.1f, 0.1f, 0.1f, 0.1f };
    const float ec[4] = { 0, 0, 0.8f, 0.1f }, ecv[4] = { 0.1f, 0.1f, 0.2f, 0.1f };
    memcpy(pi.mStartColor, sc, sizeof sc);
    memcpy(pi.mStartColorVar, scv, sizeof scv);
    memcpy(pi.mEndColor, ec, sizeof ec);
    memcpy(pi.mEndColorVar, ecv, sizeof ecv);
    // A steady downward pull: a particle sent straight up at the default speed of 0.05 stops
    // rising after about 50 frames.
    pi.mForce[2] = -0.001f;
}

CREParticleSpray::CREParticleSpray()
{
    mnKind = eRE_ParticleSpray;
    // Bit 0 keeps positions relative to the entity's origin. Base and mfCullObject test it, and
    // AllowMerge in the script clears it.
    mnFlags = 1;
    SetDefaults(mMain);
}

CREParticleSpray::CREParticleSpray(const CREParticleSpray& src) : CRendElement(src)
{
    mMain = src.mMain;
    memcpy(mStartPos, src.mStartPos, sizeof mStartPos);
    memcpy(mStartPosVar, src.mStartPosVar, sizeof mStartPosVar);
    mnMaxMain = src.mnMaxMain;
    mnEmits = src.mnEmits;
    mnEmitsVar = src.mnEmitsVar;
    mnCollide = src.mnCollide;
    memcpy(mPlaneAxis, src.mPlaneAxis, sizeof mPlaneAxis);
    memcpy(mPlaneOffs, src.mPlaneOffs, sizeof mPlaneOffs);
    mSparks = src.mSparks;
    mnNumSparks = src.mnNumSparks;
    mLife = src.mLife;
    mEmitter.mnDrawType = src.mEmitter.mnDrawType;
    mEmitter.mnFlags = src.mEmitter.mnFlags;
    mEmitter.mSize = src.mEmitter.mSize;
    // Live particles are not copied. mfAllocPools frees before it allocates, so the pool pointers
    // must be null by now; pointers shared with src would be deleted twice.
    mfAllocPools();
}

CREParticleSpray::~CREParticleSpray() { mfFreePools(); }

void CREParticleSpray::mfFreePools()
{
    for (int k = 0; k < 2; k++)
    {
        delete[] mpPools[k];
        mpPools[k] = mpFree[k] = nullptr;
    }
    // The live list runs through the arrays just deleted, so its head and both live counts have to
    // go with them.
    mEmitter.mpFirst = nullptr;
    mnLiveMain = mnLiveSparks = 0;
}

void CREParticleSpray::mfAllocPools()
{
    mfFreePools();
    if (mnMaxMain < 1)
        mnMaxMain = 1;
    if (mnMaxMain > MAX_PARTICLE_POOL)
        mnMaxMain = MAX_PARTICLE_POOL;
    // There is room for each main particle to burst into its full number of sparks at once: 100
    // particles with 4 sparks ask for 400 slots, subject to the pool limit.
    long sparks = (long)mnMaxMain * (mnNumSparks > 0 ? mnNumSparks : 0);
    mnMaxSparks = (int)(sparks > MAX_PARTICLE_POOL ? MAX_PARTICLE_POOL : sparks);
    const int sizes[2] = { mnMaxMain, mnMaxSparks };
    for (int k = 0; k < 2; k++)
    {
        // A spray without sparks gets no second pool. Its free list stays null, and mfEmit answers
        // null for it.
        if (!sizes[k])
            continue;
        mpPools[k] = new SParticle[sizes[k]]();
        for (int i = 0; i < sizes[k]; i++)
            mpPools[k][i].mpNext = i + 1 < sizes[k] ? &mpPools[k][i + 1] : nullptr;
        mpFree[k] = mpPools[k];
    }
    // Forgets the last update, so the next mfCullObject in a frame not numbered 0 moves and emits
    // again.
    mnLastFrame = 0;
}

// ---------------------------------------------------------------- compile

int CREParticleSpray::mfCompileMove(SParticleInfo* pi, char* text)
{
    TRACE_TRY
    const char* en = gpEfCompiling ? gpEfCompiling->msName : "";
    static const STokenDesc table[] = { { 1, "Type" }, { 2, "Dir" }, { 3, "VarDir" }, { 0, nullptr } };
    // The stage is built locally and appended only once a known Type was read, so a block without
    // one uses up no slot. Dir and VarDir go straight to pi and are shared by its move stages.
    SParticleMove stage = {};
    bool ok = false;
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        if (id == 2)
            ParseVector(value, pi->mDir);
        else if (id == 3)
            ParseVector(value, pi->mDirVar);
        else
        {
            const char* w = name && *name ? name : value;
            if (!w || !*w)
            {
                gpSystem->mfPrintf(3, "missing parameters for Move Type in Particle Client Effector '%s' (Skipping)\n", en);
                continue;
            }
            static const char* const kinds[] = { "Wave", "Whirl", "Squeeze" };
            // The index in kinds becomes mnKind, which mfMoveParticle tests by number, so the
            // order of the names must not change.
            int k = -1;
            for (int i = 0; i < 3; i++)
                if (!strcasecmp(w, kinds[i]))
                    k = i;
            if (k < 0)
            {
                gpSystem->mfPrintf(3, "Unknown move type '%s' in Effector '%s' (skipping)\n", w, en);
                continue;
            }
            stage.mnKind = k;
            static const STokenDesc waves[] = { { 1, "WaveForm" }, { 0, nullptr } };
            // Only the named form has a block with a WaveForm in it. A bare type word leaves the
            // wave zeroed.
            char* body = name && *name ? value : nullptr;
            char* n2;
            char* v2;
            while (body && EfNextItem(&body, waves, &n2, &v2) > 0)
                CEffector::mfCompileWaveForm(&stage.mWave, v2);
            ok = true;
        }
    }
    // There is no bounds test here: mfCompileParticleInfo checks mnMoves against the limit before
    // it calls.
    if (ok)
        pi->mMoves[pi->mnMoves++] = stage;
    return ok ? 1 : 0;
    TRACE_CATCH("CREParticleSpray::mfCompileMove")
}

int CREParticleSpray::mfCompileParticleInfo(SParticleInfo* pi, char* text)
{
    TRACE_TRY
    const char* en = gpEfCompiling ? gpEfCompiling->msName : "";
    static const STokenDesc table[] = {
        { 7, "Yaw" }, { 8, "VarYaw" }, { 9, "Pitch" }, { 10, "VarPitch" }, { 11, "Speed" }, { 12, "VarSpeed" },
        { 13, "Life" }, { 14, "VarLife" }, { 20, "Size" }, { 21, "StartSize" }, { 22, "EndSize" },
        { 23, "VarStartSize" }, { 24, "VarEndSize" }, { 25, "SegmOffs" }, { 26, "SegmsMax" }, { 2, "Points" },
        { 3, "Lines" }, { 5, "Polygons" }, { 4, "PolySegs" }, { 6, "Beam" }, { 15, "StartColor" },
        { 16, "VarStartColor" }, { 17, "EndColor" }, { 18, "VarEndColor" }, { 19, "Force" }, { 27, "Move" },
        { 28, "StackSize" }, { 29, "Squeeze" }, { 0, nullptr } };
    // These three start afresh with each particle block. The other fields keep what they held
    // before, so a setting the script omits stays at its default.
    pi->mnStackSize = 1;
    pi->mSqueeze = 0;
    pi->mnMoves = 0;
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        switch (id)
        {
        case 7: pi->mYaw = ParseFloat(w); break;
        case 8: pi->mYawVar = ParseFloat(w); break;
        case 9: pi->mPitch = ParseFloat(w); break;
        case 10: pi->mPitchVar = ParseFloat(w); break;
        case 11: pi->mSpeed = ParseFloat(w); break;
        case 12: pi->mSpeedVar = ParseFloat(w); break;
        case 13: pi->mnLife = ParseInt(w); break;
        case 14: pi->mnLifeVar = ParseInt(w); break;
        case 20:
            // Size also clears both size spreads, so VarStartSize and VarEndSize have an effect
            // only when they come after it in the script.
            pi->mStartSize = pi->mEndSize = ParseFloat(w);
            pi->mStartSizeVar = pi->mEndSizeVar = 0;
            break;
        case 21: pi->mStartSize = ParseFloat(w); break;
        case 22: pi->mEndSize = ParseFloat(w); break;
        case 23: pi->mStartSizeVar = ParseFloat(w); break;
        case 24: pi->mEndSizeVar = ParseFloat(w); break;
        case 25: pi->mSegmOffs = ParseFloat(w); break;
        case 26: pi->mnSegmsMax = ParseInt(w); break;
        case 2: pi->mnPrimitive = PDT_Points; break;
        case 3: pi->mnPrimitive = PDT_Lines; break;
        case 4: pi->mnPrimitive = PDT_PolySegs; break;
        case 5: pi->mnPrimitive = PDT_Polygons; break;
        case 6: pi->mnPrimitive = PDT_Beam; break;
        case 15: ParseColor(w, pi->mStartColor); break;
        case 16: ParseColor(w, pi->mStartColorVar); break;
        case 17: ParseColor(w, pi->mEndColor); break;
        case 18: ParseColor(w, pi->mEndColorVar); break;
        case 19: ParseVector(w, pi->mForce); break;
        case 27:
            // This test guards the array that mfCompileMove appends to. A surplus Move is reported
            // and its block dropped.
            if (pi->mnMoves >= MAX_PART_MOVE_STAGES)
            {
                gpSystem->mfPrintf(3, "MAX_PART_MOVE_STAGES hit in Effector '%s'\n", en);
                break;
            }
            mfCompileMove(pi, value);
            break;
        case 28:
        {
            // The history holds eight older positions.
            int n = ParseInt(w);
            // mfFill uses this number as a history index, so it has to stay from 1 to
            // MAX_PARTICLE_STACK.
            pi->mnStackSize = n < 1 ? 1 : (n > MAX_PARTICLE_STACK ? MAX_PARTICLE_STACK : n);
            break;
        }
        case 29: pi->mSqueeze = ParseFloat(w); break;
        }
    }
    return 1;
    TRACE_CATCH("CREParticleSpray::mfCompileParticleInfo")
}

void CREParticleSpray::mfCompileCollision(char* text)
{
    const char* en = gpEfCompiling ? gpEfCompiling->msName : "";
    static const STokenDesc table[] = {
        { 1, "PlaneAxis" }, { 2, "PlaneOffs" }, { 3, "Sparks" }, { 4, "NumSparks" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        float v[3];
        switch (id)
        {
        case 1: case 2:
            // The vector is read into a local first, so an incomplete one leaves the default axis
            // or offset untouched.
            if (ParseVector(w, v) != 3)
                gpSystem->mfPrintf(3, "missing parameters for %s in Particle Client Effector '%s' (Use default)\n",
                                   id == 1 ? "PlaneAxis" : "PlaneOffs", en);
            else
                memcpy(id == 1 ? mPlaneAxis : mPlaneOffs, v, sizeof v);
            break;
        case 3:
            // Sparks start from the built-in defaults, not from the main particle's settings, and
            // a second Sparks block starts over.
            SetDefaults(mSparks);
            mfCompileParticleInfo(&mSparks, value);
            break;
        case 4: mnNumSparks = ParseInt(w); break;
        }
    }
}

int CREParticleSpray::mfCompile(char* script, int)
{
    TRACE_TRY
    const char* en = gpEfCompiling ? gpEfCompiling->msName : "";
    static const STokenDesc table[] = {
        { 2, "TotalParticles" }, { 9, "AllowMerge" }, { 3, "Emits" }, { 4, "VarEmits" }, { 1, "Particle" },
        { 5, "StartPos" }, { 6, "VarStartPos" }, { 7, "Collide" }, { 8, "Life" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        switch (id)
        {
        case 2: mnMaxMain = ParseInt(w); break;
        // Without bit 0, Base returns zeros and the cull box is used without adding the entity's
        // origin.
        case 9: mnFlags &= ~1; break;
        case 3: mnEmits = ParseInt(w); break;
        case 4: mnEmitsVar = ParseInt(w); break;
        case 1: mfCompileParticleInfo(&mMain, value); break;
        case 5: ParseVector(w, mStartPos); break;
        case 6: ParseVector(w, mStartPosVar); break;
        case 8: mLife = ParseFloat(w); break;
        case 7:
            if (!w || !*w)
            {
                gpSystem->mfPrintf(3, "Missing Collide arg in Particle Effector '%s'\n", en);
                break;
            }
            if (!strcasecmp(w, "True"))
                mnCollide = 1;
            else if (!strcasecmp(w, "Plane"))
                mnCollide = 2;
            else
            {
                gpSystem->mfPrintf(3, "Can't determine collision type '%s' in Effector '%s' (skipping)\n", w, en);
                mnCollide = 0;
                break;
            }
            // Defaults for both collision types. They are set before the block is read, so that
            // its PlaneAxis, PlaneOffs and NumSparks can replace them.
            mPlaneAxis[0] = mPlaneAxis[1] = 0;
            mPlaneAxis[2] = -1;
            mPlaneOffs[0] = mPlaneOffs[1] = mPlaneOffs[2] = 0;
            mnNumSparks = 4;
            if (name && *name)
                mfCompileCollision(value);
            break;
        }
    }
    // The driver receives just the emitter when it draws points and lines, so the settings it
    // needs are mirrored there.
    mEmitter.mnDrawType = mMain.mnPrimitive;
    mEmitter.mnFlags = (uint32_t)mMain.mnFlags;
    mEmitter.mSize = mMain.mStartSize;
    // Allocation waits for the end of the script because TotalParticles and NumSparks, in whatever
    // order they come, decide the pool sizes.
    mfAllocPools();
    return 1;
    TRACE_CATCH("CREParticleSpray::mfCompile")
}

// ---------------------------------------------------------------- emission and motion

// The entity's origin where positions are kept relative to it.
static void Base(const CREParticleSpray* s, const SRenderEntity* e, float* out)
{
    for (int k = 0; k < 3; k++)
        out[k] = (s->mnFlags & 1) && e ? e->mOrigin[k] : 0;
}

static void BeamEnd(const CREParticleSpray* s, const SRenderEntity* e, float* out)
{
    float base[3];
    Base(s, e, base);
    for (int k = 0; k < 3; k++)
    {
        // With a target, the beam ends near the target's origin, shifted along the view axes: 5
        // forward, 2 against mLeft and 4 against mUp. Otherwise it ends at the entity's mOrigin2.
        if (e && e->mpTarget)
            out[k] = e->mpTarget->mOrigin[k] + 5 * gFrameDef.mForward[k] - 2 * gFrameDef.mLeft[k] -
                     4 * gFrameDef.mUp[k];
        else
            out[k] = e ? e->mOrigin2[k] : 0;
        // Brings the end point into the same space as the particle positions.
        out[k] -= base[k];
    }
}

SParticle* CREParticleSpray::mfEmit(SRenderEntity* e, int pool, const float* at)
{
    // Null means that the pool is used up; the callers then stop emitting for this round.
    SParticle* p = mpFree[pool];
    int&       live = pool ? mnLiveSparks : mnLiveMain;
    if (!p || live >= (pool ? mnMaxSparks : mnMaxMain))
        return nullptr;
    mpFree[pool] = p->mpNext;
    p->mpPrevLink = nullptr;
    // New particles go in at the head. The walk in mfCullObject has already passed that point, so
    // sparks born during it make their first move in the next frame.
    p->mpNext = mEmitter.mpFirst;
    if (p->mpNext)
        p->mpNext->mpPrevLink = p;
    mEmitter.mpFirst = p;
    live++;
    const SParticleInfo& pi = pool ? mSparks : mMain;
    p->mnPool = pool;
    float pos[3];
    // A beam starts at the entity's origin and ignores both at and the scripted start position. In
    // relative space that start is 0, 0, 0.
    if (pi.mnPrimitive == PDT_Beam)
    {
        float base[3];
        Base(this, e, base);
        for (int k = 0; k < 3; k++)
            pos[k] = (e ? e->mOrigin[k] : 0) - base[k];
    }
    else if (at)
        memcpy(pos, at, sizeof pos);
    else
        for (int k = 0; k < 3; k++)
            pos[k] = Var(mStartPos[k], mStartPosVar[k]);
    // Slots are reused, so the history is filled with the start position; otherwise a new trail
    // would reach back to where the slot's former particle was.
    int stack = pi.mnStackSize < 1 ? 1 : pi.mnStackSize;
    for (int h = 0; h <= stack && h <= MAX_PARTICLE_STACK; h++)
        memcpy(p->History(h), pos, sizeof pos);
    memcpy(p->mPos, pos, sizeof pos);
    // This must follow the history fill, or the beam's end point could be overwritten with its
    // start.
    if (pi.mnPrimitive == PDT_Beam)
        BeamEnd(this, e, p->mPrevPos);
    float yaw = Var(pi.mYaw, pi.mYawVar) * (float)(M_PI / 180);
    // The angle is negated here and the sine again below, so a positive pitch points up: pitch 90
    // gives a velocity of 0, 0, speed, and pitch 0 a level one.
    float pitch = -Var(pi.mPitch, pi.mPitchVar) * (float)(M_PI / 180);
    float speed = Var(pi.mSpeed, pi.mSpeedVar);
    p->mVelocity[0] = cosf(pitch) * cosf(yaw) * speed;
    p->mVelocity[1] = cosf(pitch) * sinf(yaw) * speed;
    p->mVelocity[2] = -sinf(pitch) * speed;
    for (int k = 0; k < 3; k++)
        p->mDir[k] = Var(pi.mDir[k], pi.mDirVar[k]);
    float end[4];
    for (int k = 0; k < 4; k++)
    {
        // Both ends are clamped before the step is taken, so the fade runs between colours in
        // range: from 0.6 to 0 over 60 frames is -0.01 a frame.
        p->mColor[k] = Clamp01(Var(pi.mStartColor[k], pi.mStartColorVar[k]));
        end[k] = Clamp01(Var(pi.mEndColor[k], pi.mEndColorVar[k]));
        p->mPrevColor[k] = p->mColor[k];
    }
    // The cast drops the fraction of the random part. A spread larger than mnLife can make the
    // result zero or negative.
    int life = (int)(ParticleRand() * pi.mnLifeVar) + pi.mnLife;
    p->mnLife = p->mnTotalLife = life;
    // A life of 0 ends at the next update; steps are taken over at least one frame.
    float span = life > 0 ? (float)life : 1.0f;
    for (int k = 0; k < 4; k++)
        p->mColorStep[k] = (end[k] - p->mColor[k]) / span;
    p->mSize = Var(pi.mStartSize, pi.mStartSizeVar);
    p->mSizeStep = (Var(pi.mEndSize, pi.mEndSizeVar) - p->mSize) / span;
    return p;
}

static void Release(CREParticleSpray* s, SParticle* p)
{
    // A particle without a previous link is the head of the live list, so the head has to move on
    // instead.
    if (p->mpPrevLink)
        p->mpPrevLink->mpNext = p->mpNext;
    else
        s->mEmitter.mpFirst = p->mpNext;
    if (p->mpNext)
        p->mpNext->mpPrevLink = p->mpPrevLink;
    // mpNext serves both lists, so it may be overwritten only after the neighbours are joined.
    // mnPool picks the free list the slot came from.
    p->mpNext = s->mpFree[p->mnPool];
    s->mpFree[p->mnPool] = p;
    (p->mnPool ? s->mnLiveSparks : s->mnLiveMain)--;
}

// Rotates v around the unit axis by the angle in degrees.
static void Rotate(float* v, const float* axis, float degrees)
{
    float len = sqrtf(Dot(axis, axis));
    // A zero axis leaves v as it is, and so does a NaN length, which also fails this test.
    if (!(len > 0))
        return;
    float a[3] = { axis[0] / len, axis[1] / len, axis[2] / len };
    float c = cosf(degrees * (float)(M_PI / 180)), s = sinf(degrees * (float)(M_PI / 180));
    float d = Dot(a, v);
    float x[3] = { a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0] };
    // Rodrigues' rotation, with x as the cross product of axis and v: turning 1, 0, 0 by 90
    // degrees around 0, 0, 1 gives 0, 1, 0.
    for (int k = 0; k < 3; k++)
        v[k] = v[k] * c + x[k] * s + a[k] * d * (1 - c);
}

int CREParticleSpray::mfMoveParticle(SRenderEntity* e, SParticle* p)
{
    // Life is tested before the move, so a particle whose count ran out in the last update was
    // still drawn once. After Release the slot is free and p must not be used.
    if (p->mnLife == 0)
    {
        Release(this, p);
        return 0;
    }
    const SParticleInfo& pi = p->mnPool ? mSparks : mMain;
    // A beam does not travel; its far end is worked out again in each update to follow the target.
    if (pi.mnPrimitive == PDT_Beam)
        BeamEnd(this, e, p->mPrevPos);
    else
    {
        // Copies from the oldest entry down, so that each position is saved before it is
        // overwritten. A stack of 1 needs no entries beyond the previous position.
        if (pi.mnStackSize != 1)
            for (int h = MAX_PARTICLE_STACK; h >= 2; h--)
                memcpy(p->History(h), p->History(h - 1), sizeof(float) * 3);
        memcpy(p->mPrevPos, p->mPos, sizeof p->mPos);
        // Velocity adds up in mBase, and the moves below change a fresh copy in mPos. Applied to
        // mBase instead, their offsets would pile up from frame to frame.
        for (int k = 0; k < 3; k++)
            p->mBase[k] += p->mVelocity[k];
        memcpy(p->mPos, p->mBase, sizeof p->mPos);
        // The share of life left: 1 at the first move, 0.5 halfway. It is 0 for lives that started
        // negative.
        float frac = p->mnTotalLife > 0 ? (float)p->mnLife / p->mnTotalLife : 0;
        for (int m = 0; m < pi.mnMoves; m++)
        {
            const SParticleMove& mv = pi.mMoves[m];
            if (mv.mnKind == 0)
            {
                float w = EvalWaveForm(&mv.mWave);
                for (int k = 0; k < 3; k++)
                    p->mPos[k] += w * p->mDir[k];
            }
            else if (mv.mnKind == 1)
                Rotate(p->mPos, p->mDir, EvalWaveForm(&mv.mWave));
            else
            {
                // Squeeze scales x and y by the wave, so the particle moves towards or away from
                // the vertical axis and keeps its height.
                float w = EvalWaveForm2(&mv.mWave, frac);
                p->mPos[0] *= w;
                p->mPos[1] *= w;
            }
        }
        if (pi.mSqueeze != 0)
        {
            // With mSqueeze 1 the distance from the vertical axis is halved at half life and nears
            // zero at the end. The stages above have already been applied.
            p->mPos[0] *= pi.mSqueeze * frac;
            p->mPos[1] *= pi.mSqueeze * frac;
        }
    }
    // The force changes the velocity after the position was stepped, so it first shows in the next
    // frame.
    for (int k = 0; k < 3; k++)
        p->mVelocity[k] += pi.mForce[k];
    for (int k = 0; k < 4; k++)
    {
        p->mPrevColor[k] = p->mColor[k];
        // Negative lives never end: their colours stay in range.
        p->mColor[k] = Clamp01(p->mColor[k] + p->mColorStep[k]);
    }
    p->mnLife--;
    p->mSize += p->mSizeStep;
    // Sparks leave here, so they cannot collide and throw further sparks.
    if (p->mnPool || !mnCollide || pi.mnPrimitive == PDT_Beam)
        return 1;
    float base[3], oldp[3], newp[3];
    if (e)
        memcpy(base, e->mOrigin, sizeof base);
    else
        base[0] = base[1] = base[2] = 0;
    // The collision tests work in world space; the corrections below are made to the relative
    // positions, as the step is the same in both.
    for (int k = 0; k < 3; k++)
    {
        oldp[k] = base[k] + p->mPrevPos[k];
        newp[k] = base[k] + p->mPos[k];
    }
    bool hit = false;
    if (mnCollide == 2)
    {
        float o[3] = { base[0] + mPlaneOffs[0], base[1] + mPlaneOffs[1], base[2] + mPlaneOffs[2] };
        float d = Dot(mPlaneAxis, o);
        // C and E are the old and new distances from the plane along its axis. A hit needs the
        // step to go from the axis side, or the plane itself, to the other side or onto the plane.
        float C = Dot(mPlaneAxis, oldp) - d;
        if (C >= 0)
        {
            float E = Dot(mPlaneAxis, newp) - d;
            if (E <= 0)
            {
                hit = true;
                // Back to 0.1 above the plane, along the step from the old position.
                if (C != E)
                {
                    // With C 0.5 and E -0.5, t is 0.4 and the particle ends at 0.1. A C below 0.1
                    // makes t negative, which moves it back past its old position.
                    float t = (C - 0.1f) / (C - E);
                    for (int k = 0; k < 3; k++)
                        p->mPos[k] = p->mPrevPos[k] + t * (p->mPos[k] - p->mPrevPos[k]);
                }
            }
        }
    }
    else if (gServices.fnTrace)
    {
        STrace       tr = {};
        const float zero[3] = { 0, 0, 0 };
        gServices.fnTrace(&tr, oldp, zero, zero, newp, e, 281);
        // The trace's fraction is the part of the step covered before the hit: 0.5 puts the
        // particle halfway between the old and the new position.
        if (tr.fraction < 0.99f)
        {
            hit = true;
            for (int k = 0; k < 3; k++)
                p->mPos[k] = p->mPrevPos[k] + tr.fraction * (p->mPos[k] - p->mPrevPos[k]);
        }
    }
    if (hit)
    {
        // The particle is not released here; it is drawn once more at the point of impact, and the
        // next update frees it.
        p->mnLife = 0;
        float at[3];
        memcpy(at, p->mPos, sizeof at);
        // The burst ends early when the spark pool is empty.
        for (int i = 0; i < mnNumSparks; i++)
            if (!mfEmit(e, 1, at))
                break;
    }
    return 1;
}

int CREParticleSpray::mfCullObject(void* object)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    // An object can be culled several times in one frame; the frame number keeps the particles
    // from moving and emitting again.
    if (mnLastFrame != gnRenderFrame)
    {
        mnLastFrame = gnRenderFrame;
        for (SParticle* p = mEmitter.mpFirst; p;)
        {
            // Fetched first, because mfMoveParticle may release p and relink its mpNext into the
            // free list.
            SParticle* next = p->mpNext;
            mfMoveParticle(e, p);
            p = next;
        }
        // Emission comes after the moves, so new particles are first drawn where they were born. A
        // negative count emits nothing.
        int n = (int)Var((float)mnEmits, (float)mnEmitsVar);
        // A negative mLife makes a one-time spray: TotalParticles then limits the whole output.
        // With 100 allowed and 90 emitted, a request for 20 is cut to 10.
        if (mLife < 0 && e)
        {
            int left = mnMaxMain - e->mnEmitted;
            if (n > left)
                n = left;
        }
        int made = 0;
        // The break skips made++, so made counts successful emissions only.
        for (int i = 0; i < n; i++, made++)
            if (!mfEmit(e, 0, nullptr))
                break;
        if (e)
            e->mnEmitted += made;
    }
    if (CV_r_NoCull.mnValue)
        return 0;
    if (CV_r_NoParticles.mnValue)
        return 1;
    gEffectStats.mnSprays++;
    // An empty spray is not culled, so that mfFill still runs and can mark the entity finished.
    if (!mEmitter.mpFirst)
        return 0;
    // The box starts inside out, so the first point grown into it sets both corners.
    float mins[3] = { 1e30f, 1e30f, 1e30f }, maxs[3] = { -1e30f, -1e30f, -1e30f };
    auto grow = [&](const float* v) {
        for (int k = 0; k < 3; k++)
        {
            mins[k] = v[k] < mins[k] ? v[k] : mins[k];
            maxs[k] = v[k] > maxs[k] ? v[k] : maxs[k];
        }
    };
    int prim = mMain.mnPrimitive;
    // Trails reach back behind the particle, so their previous positions have to widen the box
    // too.
    bool trails = prim != PDT_Points && prim != PDT_Polygons && prim != PDT_Beam;
    for (SParticle* p = mEmitter.mpFirst; p; p = p->mpNext)
    {
        grow(p->mBase);
        if (trails)
            grow(p->mPrevPos);
    }
    if ((mnFlags & 1) && e)
        for (int k = 0; k < 3; k++)
        {
            mins[k] += e->mOrigin[k];
            maxs[k] += e->mOrigin[k];
        }
    return mfCullBox(mins, maxs);
}

int CREParticleSpray::mfIsActive(void* object, int, int)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    // Before its first emission a spray has no particles yet but must count as active; later the
    // live list decides.
    return (e && e->mnEmitted == 0) || mEmitter.mpFirst ? 1 : 0;
}

// ---------------------------------------------------------------- drawing

static uint32_t PackColor(const float* c)
{
    uint32_t out = 0;
    // The first component lands in the lowest byte. Clamping keeps each one within its 8 bits; 1.0
    // becomes 255 and 0.5 becomes 127, as the cast drops the fraction.
    for (int k = 0; k < 4; k++)
        out |= (uint32_t)(Clamp01(c[k]) * 255.0f) << (8 * k);
    return out;
}

// One camera-facing quad of half size h at P with the object-space axes.
static void Quad(const float* P, float h, const float* L, const float* U, uint32_t color)
{
    float c[4][3];
    for (int k = 0; k < 3; k++)
    {
        // The corners go round the edge of the quad: up-left, up-right, down-right, down-left. The
        // caller must have reserved 4 vertices and 6 indices.
        c[0][k] = P[k] + h * (U[k] + L[k]);
        c[1][k] = P[k] + h * (U[k] - L[k]);
        c[2][k] = P[k] - h * (U[k] + L[k]);
        c[3][k] = P[k] + h * (L[k] - U[k]);
    }
    gfRB_PutQuad(c, color);
    gEffectStats.mnPartVerts += 4;
    gEffectStats.mnPartIndices += 6;
}

enum { MAX_SEGMENTS = 256 };

void CREParticleSpray::mfFill()
{
    SRenderEntity* e = gpCurEntity ? gpCurEntity : gpLightEntity;
    int prim = mMain.mnPrimitive;
    int drawn = 0;
    if (prim == PDT_Points || prim == PDT_Lines)
    {
        for (SParticle* p = mEmitter.mpFirst; p; p = p->mpNext)
            drawn++;
        if (gpRenderer && drawn)
            gpRenderer->mfDrawParticles(&mEmitter, mnFlags);
    }
    else
    {
        float L[3], U[3];
        for (int k = 0; k < 3; k++)
        {
            // Expresses the camera's left and up axes in object space, where the particle
            // positions are.
            L[k] = Dot(gView.mAxes[1], gView.mObjAxes[k]);
            U[k] = Dot(gView.mAxes[2], gView.mObjAxes[k]);
        }
        if (gView.mnFlags & VIEW_MIRRORED)
            for (int k = 0; k < 3; k++)
                U[k] = -U[k];
        int stack = mMain.mnStackSize < 1 ? 1 : mMain.mnStackSize;
        for (SParticle* p = mEmitter.mpFirst; p; p = p->mpNext)
        {
            uint32_t color = PackColor(p->mColor);
            float    h = p->mSize * 0.5f;
            if (prim == PDT_Polygons)
            {
                // Without room for a whole quad the loop ends, and the remaining particles are
                // left out of this frame.
                if (!gfRB_CheckOverflow(4, 6))
                    break;
                Quad(p->mPos, h, L, U, color);
                drawn++;
                continue;
            }
            // The far end of the strip of quads: a beam's end point, or the position stack entries
            // back in a trail.
            const float* A = p->History(prim == PDT_Beam ? 1 : stack);
            const float* B = p->mPos;
            float ab[3] = { B[0] - A[0], B[1] - A[1], B[2] - A[2] };
            float len = sqrtf(Dot(ab, ab));
            // A beam without length is skipped, while a trail without length still gets one quad.
            if (prim == PDT_Beam && !(len > 0))
                continue;
            // Length 10, size 2 and mSegmOffs 1 give a spacing of 2 and five quads, at 0, 2, 4, 6
            // and 8 from A.
            float spacing = mMain.mSegmOffs * p->mSize;
            float d = spacing > 0 ? len / spacing : 0;
            int   n = 1;
            if (d > 1)
            {
                n = (int)lroundf(d);
                int cap = mMain.mnSegmsMax > 0 ? mMain.mnSegmsMax : MAX_SEGMENTS;
                // The cap does not stretch the spacing: a trail cut short is covered from A
                // onwards and stops before B.
                n = n < cap ? n : cap;
            }
            float step[3];
            for (int k = 0; k < 3; k++)
                step[k] = d > 1 ? ab[k] / d : 0;
            float P[3] = { A[0], A[1], A[2] };
            for (int i = 0; i < n; i++)
            {
                if (!gfRB_CheckOverflow(4, 6))
                    break;
                Quad(P, h, L, U, color);
                for (int k = 0; k < 3; k++)
                    P[k] += step[k];
            }
            drawn++;
        }
    }
    mnDrawn = drawn;
    gEffectStats.mnParticles += drawn;
    if (e)
    {
        // A one-time spray ends when it has emitted something and nothing is left to draw. A
        // positive mLife ends it by the clock, and with 0 this method does not end it.
        if (mLife < 0 && !drawn && e->mnEmitted > 0)
            e->mTime.mbFinished = 1;
        else if (mLife > 0 && gFrameDef.mTime - e->mTime.mStartTime >= mLife)
            e->mTime.mbFinished = 1;
    }
}
