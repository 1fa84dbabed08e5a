// The effect elements: poly blend quads and colours, flare visibility and
// fading, particle sprays' emission, collision and quads.
#include "RenderCoreSupport.h"
#include <cmath>
#include <cstring>
#include <new>
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Basic/Random.h"

// The driver's depth test, as the tests want it: a hidden corona has alpha 0.
static float gZBufferAlpha = 1;
void gfReadZBufferBlock(SFlareVisibility* entries, float* out)
{
    out[0] = entries[0].mRed;
    out[1] = entries[0].mGreen;
    out[2] = entries[0].mBlue;
    out[3] = gZBufferAlpha;
}

namespace {

class Effects : public RenderCore
{
protected:
    SRenderEntity mEnt = {};
    float         mStyles[256 * 4];
    void SetUp() override
    {
        RenderCore::SetUp();
        memset(&gFrameDef, 0, sizeof gFrameDef);
        memset(&gView, 0, sizeof gView);
        // Looking along +x from the origin: left +y, up +z; identity
        // matrices, so clip coordinates are world coordinates.
        gView.mAxes[0][0] = gView.mAxes[1][1] = gView.mAxes[2][2] = 1;
        gView.mObjAxes[0][0] = gView.mObjAxes[1][1] = gView.mObjAxes[2][2] = 1;
        for (int i = 0; i < 16; i += 5)
            gView.mMatrix[i] = gView.mProjection[i] = 1;
        gView.mnViewport[2] = 640;
        gView.mnViewport[3] = 480;
        for (float& s : mStyles)
            s = 1;
        gFrameDef.mpLightStyles = mStyles;
        mEnt.mAxes[0][0] = mEnt.mAxes[1][1] = mEnt.mAxes[2][2] = 1;
        gpCurEntity = &mEnt;
        gnOrients = 2;
        memset(gOrients, 0, sizeof gOrients);
        gOrients[0].mAxisX[1] = gOrients[0].mAxisY[2] = 1;
        gOrients[1].mnFlags = 1;
        CV_r_NoCull.mnValue = 0;
        CV_r_NoParticles.mnValue = 0;
        CV_r_Coronas.mnValue = 1;
        memset(&gEffectStats, 0, sizeof gEffectStats);
        gZBufferAlpha = 1;
        UseBuffer(4096, 8192, 0);
    }
    void TearDown() override
    {
        gpCurEntity = nullptr;
        memset(&gFrameDef, 0, sizeof gFrameDef);
        RenderCore::TearDown();
    }
    template <class T> T* Make(int kind, const std::string& script)
    {
        T* e = static_cast<T*>(mRender.mfCreateRendElement(kind));
        std::vector<char> text(script.begin(), script.end());
        text.push_back(0);
        e->mfCompile(text.data(), 0);
        return e;
    }
    const float* Vertex(int i) const { return reinterpret_cast<const float*>(mVerts.data() + 32 * i); }
    uint32_t Color(int i) const
    {
        uint32_t c;
        memcpy(&c, mVerts.data() + 32 * i + 12, 4);
        return c;
    }
};

} // namespace

// Half sizes: positive scales as they are, 0 as 10, negative ones grow with
// the distance from the viewer.
TEST_F(Effects, PolyBlendQuadSizes)
{
    struct SCase { const char* script; float distance; float hx, hy; } cases[] = {
        { "Orients = 0", 100, 8, 8 },
        { "Scale = 0 Orients = 0", 100, 10, 10 },
        { "ScalX = 3 ScalY = 5 Orients = 0", 100, 3, 5 },
        { "Scale = -2 Orients = 0", 500, 100, 100 },
        { "ScalX = -1 ScalY = -3 Orients = 0", 250, 25, 75 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        UseBuffer(64, 64, 2);
        auto* pb = Make<CREPolyBlend>(eRE_PolyBlend, c.script);
        mEnt.mOrigin[0] = c.distance;
        pb->mfFill();
        ASSERT_EQ(gRenderBuf.nVerts, 4);
        // Corner 0 is P + sx X + sy Y with the orient's X = +y and Y = +z.
        EXPECT_NEAR(Vertex(0)[0], c.distance, 1e-3);
        EXPECT_NEAR(Vertex(0)[1], c.hx, 1e-3);
        EXPECT_NEAR(Vertex(0)[2], c.hy, 1e-3);
        EXPECT_NEAR(Vertex(2)[1], -c.hx, 1e-3);
        EXPECT_NEAR(Vertex(2)[2], -c.hy, 1e-3);
        EXPECT_EQ(mIndices[0], 3u);
        EXPECT_EQ(mIndices[5], 1u);
        delete pb;
    }
}

TEST_F(Effects, PolyBlendOrientsAndColours)
{
    auto* pb = Make<CREPolyBlend>(eRE_PolyBlend, "Orients = \"0 3\"");
    EXPECT_TRUE(mSys.mfSaid(3, "Can't declare 3 orient (Use Ortho mode)\n"));
    EXPECT_EQ(pb->mnOrients, 1);
    EXPECT_TRUE(pb->mnFlags & PB_FLAG_ORIENT0);
    delete pb;

    // Colour bytes all 0 draw white; otherwise the entity's colour by its style.
    UseBuffer(64, 64, 2);
    pb = Make<CREPolyBlend>(eRE_PolyBlend, "Orients = 1");
    pb->mfFill();
    EXPECT_EQ(Color(0), 0xFFFFFFFFu);
    UseBuffer(64, 64, 2);
    mEnt.mColor[0] = 255;
    mEnt.mColor[3] = 255;
    mEnt.mnLightStyle = 5;
    mStyles[5 * 4] = 0.5f;
    pb->mfFill();
    EXPECT_EQ(Color(0), 0xFF000080u);
    // Facing the viewer: the view's left and up axes.
    EXPECT_NEAR(Vertex(0)[1], 8, 1e-4);
    EXPECT_NEAR(Vertex(0)[2], 8, 1e-4);
    delete pb;

    // Alpha decay 1 to 0 over 2 s: half after one second, none after two.
    pb = Make<CREPolyBlend>(eRE_PolyBlend, "AlphaStyle 'Decay' (1 0 2)");
    mEnt.mTime.mStartTime = 10;
    float origin[3], c[4];
    gFrameDef.mTime = 11;
    ASSERT_EQ(pb->mfGetColor(&mEnt, origin, c), 1);
    EXPECT_NEAR(c[3], 0.5f, 1e-5);
    EXPECT_NEAR(c[0], 252 / 255.0f, 1e-5);
    gFrameDef.mTime = 12.5f;
    pb->mfGetColor(&mEnt, origin, c);
    EXPECT_NEAR(c[3], 0, 1e-5);
    // Decay times of 0 count as 1; colours stay in 0..1.
    auto* z = Make<CREPolyBlend>(eRE_PolyBlend, "RGBStyle 'Decay' (0 1 0)");
    z->mfGetColor(&mEnt, origin, c);
    EXPECT_EQ(c[0], 1.0f);
    delete z;

    // A flare entity's hidden corona draws nothing.
    CREFlare flare;
    mEnt.mnLightSource = ENT_LIGHT_SOURCE_FLARE;
    mEnt.mpFlare = &flare;
    gZBufferAlpha = 0;
    EXPECT_EQ(pb->mfGetColor(&mEnt, origin, c), 0);
    gZBufferAlpha = 0.5f;
    flare.mViews[0].mRed = 1;
    EXPECT_EQ(pb->mfGetColor(&mEnt, origin, c), 1);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[3], 1);
    // The sun entity sits 2000 units along the sun direction.
    mEnt.mnLightSource = 0;
    mEnt.mnFlags = RF_SUN;
    gLightDir[0] = 0;
    gLightDir[1] = 0.6f;
    gLightDir[2] = 0.8f;
    pb->mfGetColor(&mEnt, origin, c);
    EXPECT_FLOAT_EQ(origin[1], 1200);
    EXPECT_FLOAT_EQ(origin[2], 1600);
    delete pb;
}

TEST_F(Effects, FlareCompileAndFade)
{
    Effectors({ "corona" });
    SEffector* corona = CEffector::mfForName("corona", -1, 2, 0);
    ASSERT_NE(corona, nullptr);
    corona->mpClientEffect = Make<CREPolyBlend>(eRE_PolyBlend, "Orients = 1");
    auto* props = Make<CREFlareProp>(eRE_FlareProp, "Flare = corona RgbStyle = Fixed ColorScale = 0");
    EXPECT_EQ(props->mpFlareEffector, corona);
    EXPECT_EQ(props->mnColorMode, 1);
    EXPECT_FLOAT_EQ(props->mFixedColor[0], 252 / 255.0f);
    EXPECT_FLOAT_EQ(props->mFixedColor[3], 1);
    EXPECT_FLOAT_EQ(props->mColorScale, 1);
    EXPECT_TRUE(mSys.mfSaid(3, "missing RgbStyle Fixed value in Effector '' (use 1.0)\n"));
    auto* none = Make<CREFlareProp>(eRE_FlareProp, "Flare = nothing_here");
    EXPECT_EQ(none->mpFlareEffector, nullptr);
    delete none;

    // A level record: colour, style 0, the light in front of the view.
    unsigned char rec[34 * 4] = {};
    float colour[3] = { 1, 0.5f, 0.25f }, pos[3] = { 0.5f, -0.5f, 0 };
    memcpy(rec + 12 * 4, colour, sizeof colour);
    memcpy(rec + 16 * 4, pos, sizeof pos);
    auto* flare = static_cast<CREFlare*>(props->mfCreateInstance(corona, nullptr, rec));
    ASSERT_NE(flare, nullptr);
    SRenderEntity* fe = flare->mpEntity;
    EXPECT_EQ(fe->mnLightSource, ENT_LIGHT_SOURCE_FLARE);
    EXPECT_EQ(fe->mpFlare, flare);
    EXPECT_FLOAT_EQ(fe->mOrigin[0], 0.5f);

    mRender.mnDeviceFlags = 0x4000000;
    SRenderEntity* engine[3] = { nullptr, &mEnt, &mEnt };
    gFrameDef.mpEntities = engine;
    gFrameDef.mnNumEntities = 3;
    gFrameDef.mTime = 100;
    gnRenderFrame = 50;
    gnRenderItems = 0;
    EXPECT_EQ(flare->mfCullSurface(nullptr), 0);
    // Appended after the frame's entities, keyed with the corona's effector.
    ASSERT_EQ(gnRenderItems, 1);
    EXPECT_EQ(gFrameDef.mnNumEntities, 4);
    EXPECT_EQ(gFrameDef.mpEntities[3], fe);
    EXPECT_EQ(gFrameDef.mpEntities[1], &mEnt);
    EXPECT_EQ(gRenderItems[0].mnKey, corona->mnDrawKey | (3u << RI_ENTITY_SHIFT));
    EXPECT_EQ(gRenderItems[0].mpElement, corona->mpClientEffect);
    const SFlareVisibility& v = flare->mViews[0];
    EXPECT_EQ(v.mnX, 480);
    EXPECT_EQ(v.mnY, 120);
    EXPECT_FLOAT_EQ(v.mFadeStart, 98);      // not seen last frame: visible since scene time - 2
    EXPECT_FLOAT_EQ(v.mRed, 252 / 255.0f);

    // Breaking at T: half at T + 0.125, dark from T + 0.25 to T + 19, half again at T + 19.5.
    struct SBreak { float at, f; } breaks[] = { { 0.125f, 0.5f }, { 0.25f, 0 }, { 10, 0 }, { 19, 0 }, { 19.5f, 0.5f },
                                                { 20.5f, 1 } };
    flare->mfBreak(200, 220);
    for (const SBreak& b : breaks)
    {
        gFrameDef.mTime = 200 + b.at;
        gnRenderFrame++;
        flare->mfCullSurface(nullptr);
        EXPECT_NEAR(flare->mViews[0].mRed, 252 / 255.0f * b.f, 1e-4) << "at T + " << b.at;
    }
    // One pixel past the viewport's edge: nothing enqueued.
    gnRenderItems = 0;
    fe->mOrigin[0] = 0.999f;
    EXPECT_EQ(flare->mfCullSurface(nullptr), 1);
    EXPECT_EQ(gnRenderItems, 0);
    // Without the depth read or with coronas off nothing is tested.
    fe->mOrigin[0] = 0.5f;
    CV_r_Coronas.mnValue = 0;
    EXPECT_EQ(flare->mfCullSurface(nullptr), 1);
    CV_r_Coronas.mnValue = 1;
    mRender.mnDeviceFlags = 0;
    EXPECT_EQ(flare->mfCullSurface(nullptr), 1);
    gpMalloc->Free(fe);
    delete flare;
    delete props;
}

TEST_F(Effects, SprayEmission)
{
    NSRand(7);
    // Defaults: 85 to 115 a frame until 4096 are alive.
    auto* tpl = Make<CREParticleSpray>(eRE_ParticleSpray, "");
    auto* s = static_cast<CREParticleSpray*>(tpl->mfClone());
    int before = 0;
    for (int f = 1; f <= 30; f++)
    {
        gnRenderFrame = f;
        s->mfCullObject(&mEnt);
        int made = mEnt.mnEmitted - before;
        before = mEnt.mnEmitted;
        if (s->mnLiveMain < 4096 && f < 30)
        {
            EXPECT_GE(made, 85) << f;
            EXPECT_LE(made, 115) << f;
        }
        EXPECT_LE(s->mnLiveMain, 4096);
    }
    delete s;

    // A single burst: TotalParticles 10 emits 10 in all, then finishes.
    auto* burst = Make<CREParticleSpray>(eRE_ParticleSpray, "TotalParticles = 10 Life = -1 "
                                         "Particle { Life = 3 VarLife = 0 Polygons Size = 2 }");
    SRenderEntity e = {};
    e.mAxes[0][0] = e.mAxes[1][1] = e.mAxes[2][2] = 1;
    gpCurEntity = &e;
    for (int f = 100; f < 110; f++)
    {
        gnRenderFrame = f;
        burst->mfCullObject(&e);
        UseBuffer(4096, 8192, 0);
        burst->mfFill();
    }
    EXPECT_EQ(e.mnEmitted, 10);
    EXPECT_EQ(e.mTime.mbFinished, 1);
    delete burst;

    // A fifth move stage is refused; stack sizes and pools stay in range.
    auto* m = Make<CREParticleSpray>(eRE_ParticleSpray, "TotalParticles = 100000 Particle { "
        "Move { Type 'Wave' { } } Move { Type 'Wave' { } } Move { Type 'Whirl' { } } Move { Type 'Squeeze' { } } "
        "Move { Type 'Wave' { } } Move { Type 'Spin' { } } StackSize = 20 }");
    EXPECT_TRUE(mSys.mfSaid(3, "MAX_PART_MOVE_STAGES hit in Effector ''\n"));
    EXPECT_EQ(m->mMain.mnMoves, 4);
    EXPECT_EQ(m->mMain.mnStackSize, 8);
    EXPECT_EQ(m->mnMaxMain, 65536);
    delete m;
    delete tpl;
}

TEST_F(Effects, SprayCollisionAndQuads)
{
    NSRand(3);
    // Straight down through the plane of the entity (axis +z, entity at z 10):
    // the particle dies 0.1 above it and leaves four sparks there.
    auto* s = Make<CREParticleSpray>(eRE_ParticleSpray, "Emits = 1 VarEmits = 0 TotalParticles = 1 "
        "Particle { Pitch = -90 VarPitch = 0 Speed = 4 VarSpeed = 0 Life = 50 VarLife = 0 Polygons Size = 2 } "
        "Collide 'Plane' { PlaneAxis = \"0 0 1\" NumSparks = 4 Sparks { Life = 5 VarLife = 0 Speed = 0 VarSpeed = 0 } }");
    ASSERT_EQ(s->mnCollide, 2);
    EXPECT_EQ(s->mnMaxSparks, 4);
    mEnt.mOrigin[2] = 10;
    for (int f = 1; f <= 3; f++)
    {
        gnRenderFrame = f;
        s->mfCullObject(&mEnt);
    }
    EXPECT_EQ(s->mnLiveSparks, 4);
    for (SParticle* p = s->mEmitter.mpFirst; p; p = p->mpNext)
        if (p->mnPool == 1)
            EXPECT_NEAR(p->mPos[2], 0.1f, 1e-4);
    // One quad a particle, facing the viewer, colour from the particle.
    UseBuffer(64, 64, 2);
    s->mfFill();
    EXPECT_EQ(gRenderBuf.nVerts, 4 * 5);
    EXPECT_EQ(gRenderBuf.nIndices, 6 * 5);
    delete s;

    // Segments: a spacing wider than the distance draws exactly one quad; a
    // spacing of 0 draws one too.
    for (const char* spacing : { "SegmOffs = 100", "SegmOffs = 0", "SegmOffs = 0.5 SegmsMax = 3" })
    {
        SCOPED_TRACE(spacing);
        auto* t = Make<CREParticleSpray>(eRE_ParticleSpray, std::string("Emits = 1 VarEmits = 0 TotalParticles = 1 "
            "Particle { PolySegs StackSize = 1 Speed = 4 VarSpeed = 0 Life = 50 VarLife = 0 Size = 2 ") + spacing + " }");
        for (int f = 1; f <= 2; f++)
        {
            gnRenderFrame = 10 + f;
            t->mfCullObject(&mEnt);
        }
        UseBuffer(64, 64, 2);
        t->mfFill();
        EXPECT_EQ(gRenderBuf.nVerts, strstr(spacing, "SegmsMax") ? 12 : 4);
        delete t;
    }
}

// The animated blend marks its quads for the driver's draw: per texture the
// first quad, and through the quads the vertex count, first index, index
// count and next quad of the same texture.
TEST_F(Effects, AnimPolyBlendChainsQuadsByFrame)
{
    SEffector* ef = new SEffector();
    int p = ef->mPasses.mfAdd(1);
    memset((void*)&ef->mPasses.mpData[p], 0, sizeof(SEfPass));
    STexLayer* st = STexLayer::mfNew();
    ef->mPasses.mpData[p].mLayers.mfAddElem(st);
    void* block = gpMalloc->Malloc(sizeof(STexSequence), "test");
    memset(block, 0, sizeof(STexSequence));
    STexSequence* seq = new (block) STexSequence;
    STexPic frames[3] = {};
    for (STexPic& f : frames)
        seq->mFrames.mfAddElem(&f);
    seq->mnFrames = 3;
    seq->mbLoop = 1;
    seq->mFrameTime = 1;
    st->mpSequence = seq;
    st->mpTexPic = &frames[0];
    auto* pb = Make<CREAnimPolyBlend>(eRE_AnimPolyBlend, "Orients = \"1 1 1 1\"");
    ASSERT_EQ(pb->mnOrients, 4);
    std::vector<float> normals(4 * 64, 0);
    UseBuffer(64, 64, 2);
    gRenderBuf.pNormals = normals.data();
    gRenderBuf.pCurEffector = ef;
    gRenderBuf.fTime = 0;
    pb->mfFill();
    ASSERT_EQ(gRenderBuf.nVerts, 16);
    auto word = [&](int v, int k) {
        uint32_t w;
        memcpy(&w, &normals[(size_t)(v + k) * 4 + 3], 4);
        return w;
    };
    // Frame offsets 0, 2, 4, 6 over three frames: frames 0, 2, 1, 0.
    EXPECT_EQ(gRenderBuf.AnimTextures[0][0], &frames[0]);
    EXPECT_EQ(gRenderBuf.AnimTextures[0][1], &frames[2]);
    EXPECT_EQ(gRenderBuf.AnimTextures[0][2], &frames[1]);
    EXPECT_EQ(gRenderBuf.AnimTextures[0][3], nullptr);
    EXPECT_EQ(gRenderBuf.AnimFirstQuad[0][0], 1);
    EXPECT_EQ(gRenderBuf.AnimFirstQuad[0][1], 5);
    EXPECT_EQ(gRenderBuf.AnimFirstQuad[0][2], 9);
    EXPECT_EQ(word(0, 0), 4u);
    EXPECT_EQ(word(0, 1), 0u);
    EXPECT_EQ(word(0, 2), 6u);
    EXPECT_EQ(word(0, 3), 12u);     // frame 0's next quad
    EXPECT_EQ(word(12, 1), 18u);
    EXPECT_EQ(word(12, 3), 0u);
    EXPECT_EQ(word(4, 3), 0u);
    gRenderBuf.pCurEffector = nullptr;
    gRenderBuf.pNormals = nullptr;
    delete pb;
    delete ef;
}

// The guarded edges of the effect elements: a batch whose texture table of
// an animated blend is full drops the quads of a new texture with one
// warning a frame; a beam whose two ends meet writes one point for all four
// corners; a particle of life 0 takes finite steps and is gone at its next
// update.
TEST_F(Effects, EdgesThatWouldBreakTheBatchOrTheSteps)
{
    // The 33rd texture: the table of row 0 already holds 32 others.
    {
        SEffector* ef = new SEffector();
        int p = ef->mPasses.mfAdd(1);
        memset((void*)&ef->mPasses.mpData[p], 0, sizeof(SEfPass));
        STexLayer* st = STexLayer::mfNew();
        ef->mPasses.mpData[p].mLayers.mfAddElem(st);
        STexPic others[32] = {}, own = {};
        st->mpTexPic = &own;
        auto* pb = Make<CREAnimPolyBlend>(eRE_AnimPolyBlend, "Orients = \"1 1\"");
        std::vector<float> normals(4 * 64, 0);
        for (int frame = 1; frame <= 2; frame++)
        {
            UseBuffer(64, 64, 2);
            gRenderBuf.pNormals = normals.data();
            gRenderBuf.pCurEffector = ef;
            gRenderBuf.nVerts = 4;      // a quad of the batch before
            for (int s = 0; s < 32; s++)
                gRenderBuf.AnimTextures[0][s] = &others[s];
            gnRenderFrame = 500 + frame;
            mSys.mfClear();
            pb->mfFill();
            EXPECT_EQ(gRenderBuf.nVerts, 4) << "frame " << frame;
            EXPECT_TRUE(mSys.mfSaid(3, "CREAnimPolyBlend: more than 32 textures in one batch of Effector '' (quad skipped)\n"))
                << mSys.mfLevelled();
        }
        // The same batch with room: the quads are written.
        UseBuffer(64, 64, 2);
        gRenderBuf.pNormals = normals.data();
        gRenderBuf.pCurEffector = ef;
        pb->mfFill();
        EXPECT_EQ(gRenderBuf.nVerts, 8);
        EXPECT_EQ(gRenderBuf.AnimTextures[0][0], &own);
        gRenderBuf.pCurEffector = nullptr;
        gRenderBuf.pNormals = nullptr;
        delete pb;
        delete ef;
    }

    // A beam from a point to itself, and one of length 10 for contrast.
    for (float length : { 0.0f, 10.0f })
    {
        SCOPED_TRACE(length);
        UseBuffer(64, 64, 2);
        auto* beam = Make<CREPolyBlend>(eRE_PolyBlend, "Type = Beam Scale = 4 Orients = 0");
        ASSERT_EQ(beam->mnType, 1);
        mEnt.mOrigin[0] = 100;
        mEnt.mOrigin[1] = 0;
        memcpy(mEnt.mOrigin2, mEnt.mOrigin, sizeof mEnt.mOrigin);
        mEnt.mOrigin2[1] = length;
        beam->mfFill();
        ASSERT_EQ(gRenderBuf.nVerts, 4);
        for (int v = 0; v < 4; v++)
            for (int k = 0; k < 3; k++)
                ASSERT_TRUE(std::isfinite(Vertex(v)[k]));
        // The corners' spread across the beam: 0 for the point, 2 x 4 else.
        float d[3] = { Vertex(0)[0] - Vertex(1)[0], Vertex(0)[1] - Vertex(1)[1], Vertex(0)[2] - Vertex(1)[2] };
        float spread = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(spread, length > 0 ? 8 : 0, 1e-4);
        if (length == 0)
            for (int v = 1; v < 4; v++)
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(Vertex(v)[k], Vertex(0)[k]);
        delete beam;
    }
    memset(mEnt.mOrigin2, 0, sizeof mEnt.mOrigin2);

    // Life 0: finite colour and size steps, and the particle ends at its next
    // update: the pool of one has room for the next frame's particle.
    NSRand(5);
    auto* s = Make<CREParticleSpray>(eRE_ParticleSpray, "Emits = 1 VarEmits = 0 TotalParticles = 1 "
        "Particle { Life = 0 VarLife = 0 Polygons StartSize = 1 EndSize = 5 StartColor = \"1 0 0 1\" "
        "VarStartColor = \"0 0 0 0\" EndColor = \"0 0 1 1\" VarEndColor = \"0 0 0 0\" }");
    for (int f = 1; f <= 3; f++)
    {
        gnRenderFrame = 700 + f;
        s->mfCullObject(&mEnt);
        EXPECT_EQ(s->mnLiveMain, 1);
        for (SParticle* p = s->mEmitter.mpFirst; p; p = p->mpNext)
        {
            EXPECT_TRUE(std::isfinite(p->mSizeStep));
            for (float c : p->mColorStep)
                EXPECT_TRUE(std::isfinite(c));
        }
        UseBuffer(64, 64, 2);
        s->mfFill();
        for (int v = 0; v < gRenderBuf.nVerts; v++)
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(std::isfinite(Vertex(v)[k]));
    }
    EXPECT_EQ(mEnt.mnEmitted, 3);
    delete s;
}
