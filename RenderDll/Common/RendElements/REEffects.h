#pragma once
// The effect elements every driver builds: poly blends (sprites, coronas,
// beams), flares over the level's light points, and particle sprays; and
// the records the drivers read of them (particles for point and line
// sprays, the per-view corona state).
#include <cstdint>
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/WaveForm.h"

struct SRenderEntity;
struct SOrient;
struct STexPic;

enum
{
    eRE_PolyBlend = 5,
    eRE_AnimPolyBlend = 6,
    eRE_ParticleSpray = 9,
    eRE_Flare = 11,
    eRE_FlareProp = 12,
};

// ---------------------------------------------------------------- poly blends

enum { MAX_BLEND_ORIENTS = 16, PB_FLAG_TRACE = 0x10000, PB_FLAG_ORIENT0 = 0x20000 };
enum { RF_VIEWERRELATIVE = 0x80 };

class CREPolyBlend_Base : public CRendElement
{
public:
    float    mScaleX = 8, mScaleY = 8;
    int      mnOrients = 1;
    SOrient* mpOrients[MAX_BLEND_ORIENTS] = {};
    int      mbColorDecay = 0, mbAlphaDecay = 0;
    int      mnType = 0;                // 0 quads at the entity, 1 a beam
    float    mColorDecayTime = 0, mAlphaDecayTime = 0;
    float    mColorStart = 0, mColorEnd = 0, mAlphaStart = 0, mAlphaEnd = 0;

    CREPolyBlend_Base();
    int  mfCompile(char* script, int value) override;
    void mfCompileOrients(const char* text);
    // Origin and colour for the entity; 0 when nothing is to be drawn.
    int  mfGetColor(SRenderEntity* e, float* origin, float* color);
    void mfFillQuad(SRenderEntity* e, const float* origin, uint32_t color, const SOrient* orient);
};

class CREPolyBlend : public CREPolyBlend_Base
{
public:
    CREPolyBlend() { mnKind = eRE_PolyBlend; }
    void          mfFill() override;
    int           mfCullObject(void* object) override;
    CRendElement* mfClone() override { return new CREPolyBlend(*this); }
    int           mfIsActive(void* object, int a, int b) override;
};

class CREAnimPolyBlend : public CREPolyBlend_Base
{
public:
    int mnSpare = 0;

    CREAnimPolyBlend() { mnKind = eRE_AnimPolyBlend; }
    void          mfFill() override;
    int           mfCullObject(void* object) override;
    CRendElement* mfClone() override { return new CREAnimPolyBlend(*this); }
    int           mfIsActive(void* object, int a, int b) override;
};

// ---------------------------------------------------------------- flares

// A corona's state in one view depth: when it was last projected, since
// when it shows, where it is on the screen and its colour this frame.
struct SFlareVisibility
{
    int   mnFrame;          // last projected
    float mFadeStart;
    int   mbVisible;
    int   mnX, mnY;         // window position
    float mDepth;           // eye space, negative in front
    float mRed, mGreen, mBlue, mAlpha;
    float mCoverage;        // the Direct3D build's
};
enum { MAX_FLARE_LEVELS = 4, NUM_FLARE_VIEWS = 8 };

// The driver's visible colour of a corona: reads the depth under the entry
// of the current view level and writes red, green, blue and the fading
// visibility (alpha 0: hidden).
void gfReadZBufferBlock(SFlareVisibility* entries, float* out);
// The fade of a corona entry seen (or not) now: when that changes, the fade
// starts again 1 ms before now; r_CoronaFade a second up while seen, down
// while hidden. Not held to 0..1.
float gfCoronaFade(SFlareVisibility& entry, bool seen, float now);

class CREFlare;

class CREFlareProp : public CRendElement
{
public:
    SEffector* mpFlareEffector = nullptr;
    int        mnColorMode = 0;         // 0 identity, 1 fixed, 2 poly, 3 light style
    float      mColorScale = 1;
    float      mFixedColor[4] = {};
    int        mnLightStyle = 0;
    float      mOffset = 0;
    int        mnEmitType = 1;          // 0 poly, 1 point

    CREFlareProp() { mnKind = eRE_FlareProp; mnFlags = 1; }
    int           mfCompile(char* script, int value) override;
    CRendElement* mfCreateInstance(SEffector* ef, SSurface* surface, const void* record) override;
    CRendElement* mfClone() override { return new CREFlareProp(*this); }
};

class CREFlare : public CRendElement
{
public:
    SFlareVisibility mViews[NUM_FLARE_VIEWS] = {};
    float            mColor[3] = {};
    float            mColorScale = 1;
    float            mNormal[3] = {};
    int              mnLightStyle = 0;
    int              mnOwnStyle = -1;
    float            mBreakStart = 0, mBreakEnd = 0;
    CREFlareProp*    mpProps = nullptr;
    SRenderEntity*   mpEntity = nullptr;    // the surface's render entity (the level frees it)

    CREFlare() { mnKind = eRE_Flare; mnFlags = 1; }
    ~CREFlare() override;
    CREFlare(const CREFlare&) = delete;
    int  mfCullSurface(SSurface* surface) override;
    int  mfCullSurfaceLit(SSurface* surface, unsigned bits) override;
    int  mfTestFlare(SRenderEntity* e, CREFlareProp* props);
    // The corona's colour of this frame through the driver's depth test.
    void mfVisibleColor(float* out);
    // Breaks the flare for the time span (the client's; 0, 0 mends it).
    void mfBreak(float start, float end) { mBreakStart = start; mBreakEnd = end; }
};

// Appends an entity to the frame's entities for the rest of the frame (the
// frame's list moves into the render core's own table first); its number,
// or 0 when the numbers left above the bone entities are used up.
int gfAppendFrameEntity(SRenderEntity* e);
// The number of entities the frame brought, before anything was appended.
int gfFrameEntitiesBrought();

// ---------------------------------------------------------------- particle sprays

// A particle: its links, its newest position and eight older ones
// (mPrevPos is the one before the newest), the displayed position, motion,
// life and colour.
struct SParticle
{
    SParticle* mpNext;
    SParticle* mpPrevLink;
    float      mBase[3];            // history entry 0
    float      mPrevPos[3];         // history entry 1
    float      mHistory[7][3];      // entries 2..8
    float      mPos[3];             // displayed
    float      mVelocity[3];
    float      mDir[3];
    int32_t    mnLife, mnTotalLife; // frames
    float      mColor[4];
    float      mPrevColor[4];
    float      mColorStep[4];
    int32_t    mnPool;              // 0 main, 1 sparks
    float      mSize, mSizeStep;

    float* History(int k) { return k == 0 ? mBase : k == 1 ? mPrevPos : mHistory[k - 2]; }
};

enum { PDT_Points = 0, PDT_Lines = 1, PDT_PolySegs = 2, PDT_Polygons = 3, PDT_Beam = 4 };

// What the driver draws of a point or line spray.
struct SParticleEmitter
{
    int        mnDrawType;
    uint32_t   mnFlags;                 // 1: smooth points or lines
    float      mSize;                   // 0: the device default
    SParticle* mpFirst;
};

enum { MAX_PART_MOVE_STAGES = 4, MAX_PARTICLE_POOL = 65536, MAX_PARTICLE_STACK = 8 };

struct SParticleMove
{
    int       mnKind;                   // 0 wave, 1 whirl, 2 squeeze
    SWaveForm mWave;
};

struct SParticleInfo
{
    float mYaw, mYawVar, mPitch, mPitchVar;
    float mSpeed, mSpeedVar;
    int   mnLife, mnLifeVar;
    float mStartColor[4], mStartColorVar[4], mEndColor[4], mEndColorVar[4];
    float mForce[3];
    int   mnPrimitive;
    int   mnFlags;
    SParticleMove mMoves[MAX_PART_MOVE_STAGES];
    int   mnMoves;
    float mDir[3], mDirVar[3];
    float mStartSize, mStartSizeVar, mEndSize, mEndSizeVar;
    float mSegmOffs;
    int   mnSegmsMax;
    int   mnStackSize;
    float mSqueeze;
};

class CREParticleSpray : public CRendElement
{
public:
    SParticleInfo    mMain = {};
    SParticleEmitter mEmitter = {};     // primitive, flags, start size, live head
    float      mStartPos[3] = {}, mStartPosVar[3] = {};
    int        mnMaxMain = 4096, mnMaxSparks = 0;
    int        mnLiveMain = 0, mnLiveSparks = 0;
    int        mnEmits = 100, mnEmitsVar = 15;
    int        mnCollide = 0;           // 0 none, 1 world trace, 2 plane
    float      mPlaneAxis[3] = { 0, 0, -1 }, mPlaneOffs[3] = {};
    SParticleInfo mSparks = {};
    int        mnNumSparks = 0;
    float      mLife = 0;
    SParticle* mpFree[2] = {};
    SParticle* mpPools[2] = {};
    int        mnLastFrame = 0;
    int        mnDrawn = 0;             // particles drawn by the last fill

    CREParticleSpray();
    ~CREParticleSpray() override;
    CREParticleSpray(const CREParticleSpray& src);
    CREParticleSpray& operator=(const CREParticleSpray&) = delete;

    void          mfFill() override;
    int           mfCullObject(void* object) override;
    CRendElement* mfClone() override { return new CREParticleSpray(*this); }
    int           mfIsActive(void* object, int a, int b) override;
    int           mfCompile(char* script, int value) override;

    int  mfCompileParticleInfo(SParticleInfo* pi, char* text);
    int  mfCompileMove(SParticleInfo* pi, char* text);
    void mfCompileCollision(char* text);
    void mfAllocPools();
    void mfFreePools();
    SParticle* mfEmit(SRenderEntity* e, int pool, const float* at);
    // One frame of a particle; 0 when it died and went back to its pool.
    int  mfMoveParticle(SRenderEntity* e, SParticle* p);
};

// The random spread of the sprays: about -1..1 from the engine's generator.
float ParticleRand();

// ---------------------------------------------------------------- statistics

struct SEffectStats
{
    int mnPolyIndices, mnPolyVerts, mnAnimPolys, mnAnimPolysTested, mnPolys, mnPolysTested;
    int mnPartIndices, mnPartVerts, mnParticles, mnSprays, mnSpraysAdded;
};
extern SEffectStats gEffectStats;

// Writes one vertex of the batch in its format (position, texture
// coordinates, packed colour red first) at batch position at.
void gfRB_PutVertex(uint8_t* v, int at, const float* xyz, float s, float t, uint32_t color);
// Writes a quad of four corners (texture coordinates (0, 0), (1, 0), (1, 1),
// (0, 1), indices 3 0 2 2 0 1) in one colour; the caller checked for room.
void gfRB_PutQuad(const float (*corners)[3], uint32_t color);
