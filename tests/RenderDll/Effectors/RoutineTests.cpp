// Wave forms and every evaluation routine over a batch of four vertices,
// against values worked out by hand, in both colour orders.
#include "EffectorTestSupport.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include <cmath>
#include <cstring>

namespace {

// Drives the evaluation routines through the table in the global render buffer and compares what
// they write with values worked out by hand. The fixture points that buffer at its own small
// arrays, each test sets the inputs a routine reads, and the results are read back from the
// vertices or the fog factors. The buffer, the view and the console variables are global, so a
// setting stays in force from one routine call to the next until the test or the teardown puts it
// back. Tests that need an effector call Init first, then clear the log so that only the messages
// under test remain.
struct SVert
{
    float   pos[3];
    uint8_t col[4];
    float   tc[2][2];
};
// 12 bytes of position, 4 of colour and two pairs of floats make 12 + 4 + 16 = 32. The colour and
// texture offsets 12 and 16 given to the render buffer in SetUp depend on this layout, so a
// reordered field must change them too.
static_assert(sizeof(SVert) == 32, "test vertex");

class Routines : public Effectors
{
protected:
    SVert     mV[4] = {};
    // Four floats per vertex: x, y, z of the normal, then a slot whose bits the deform test uses
    // as an integer edge marker.
    float     mN[16] = {};
    float     mBase[8] = {};
    float     mFog[4] = {};
    SRBObject mObj = {};
    SRBFog    mFogVol = {};
    SEffector* mpEf = nullptr;

    void SetUp() override
    {
        Effectors::SetUp();
        gfRB_InitTables();
        SRenderBuf& rb = gRenderBuf;
        rb.pVerts = (uint8_t*)mV;
        rb.nVertStride = sizeof(SVert);
        rb.nColorOffs = 12;
        rb.nTexCoordOffs = 16;
        rb.nVerts = 4;
        rb.pNormals = mN;
        rb.pTexCoords = mBase;
        rb.pFogFactors = mFog;
        // The optional inputs start out null or zero, so a test that needs an object, a fog volume
        // or lights has to set them itself.
        rb.pCurObject = nullptr;
        rb.pCurFog = nullptr;
        rb.pSpecularTable = nullptr;
        rb.pDLights = nullptr;
        rb.nDLights = 0;
        rb.fTime = 0;
        rb.fLightIntensity = 1;
        rb.nLightingFlags = 0;
        rb.fShininess = 15;
        rb.bHaveObjLight = 0;
        rb.pCurEffector = nullptr;
        memset(rb.ViewMatrix, 0, sizeof rb.ViewMatrix);
        // The identity, so the view matrix turns nothing and expected values can be read straight
        // from the normals.
        rb.ViewMatrix[0] = rb.ViewMatrix[5] = rb.ViewMatrix[10] = rb.ViewMatrix[15] = 1;
        for (int i = 0; i < 4; i++)
        {
            mN[4 * i + 2] = 1;      // normals up
            // The vertices stand at x = 0, 1, 2 and 3 with y = z = 0, so a push along the normal
            // shows up in z alone.
            mV[i].pos[0] = (float)i;
        }
    }
    // The render buffer outlives the fixture, so its pointers into the fixture's arrays are
    // dropped before those arrays go.
    void TearDown() override
    {
        gRenderBuf.pVerts = nullptr;
        gRenderBuf.nVerts = 0;
        gRenderBuf.pNormals = nullptr;
        gRenderBuf.pTexCoords = nullptr;
        gRenderBuf.pFogFactors = nullptr;
        gRenderBuf.pCurObject = nullptr;
        gRenderBuf.pCurFog = nullptr;
        gRenderBuf.pCurEffector = nullptr;
        gRenderBuf.fTime = 0;
        Effectors::TearDown();
    }
    // What rec points to depends on the slot: a wave, a texture modifier, a pass or a deform. For
    // the coordinate generators arg is the texture stage to write.
    void Run(int slot, const void* rec, int arg = 0) { gRenderBuf.EvalRoutines[slot](rec, arg); }
    void SetTC(float u, float v)
    {
        for (auto& x : mV)
        {
            x.tc[0][0] = u;
            x.tc[0][1] = v;
        }
    }
    void SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        for (auto& x : mV)
        {
            x.col[0] = r;
            x.col[1] = g;
            x.col[2] = b;
            x.col[3] = a;
        }
    }
};

TEST_F(Routines, WaveForms)
{
    // The phase 0.25 of a 1024-entry table is index 256, the top of the sine. The frequency is 0,
    // so time plays no part.
    SWaveForm sin = { EWF_Sin, 0, 1, 0.25f, 0, 0 };
    EXPECT_EQ(EvalWaveForm(&sin), gSinTable[256]);
    EXPECT_NEAR(gSinTable[256], 1.0f, 1e-4);
    SWaveForm ihill = { EWF_InverseHill, 0, 1, 0, 0, 0 };
    EXPECT_EQ(EvalWaveForm(&ihill), 1.0f);
    SWaveForm saw = { EWF_SawTooth, 1, 2, 0, 1, 0 };
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, 0.5f), 1 + 2 * 0.5f);
    // 1.5 x 1024 = 1536, which wraps to index 512, so the result is 1 + 2 x 0.5 = 2.
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, 1.5f), 2.0f);              // wraps
    // With the clamp on, the index stops at the table's ends instead of wrapping: 1023 for time
    // 1.5 and 0 for time -3.
    saw.mnClamp = 1;
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, 1.5f), 1 + 2 * 1023 / 1024.0f);
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, -3.0f), 1.0f);
    saw.mnClamp = 0;
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, -0.25f), 1 + 2 * 0.75f);   // negative wraps into the table
    // A time that is no number, or is far too large for an index, must still give a value from the
    // table; here it is the one at entry 0.
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, NAN), 1.0f);
    EXPECT_FLOAT_EQ(EvalWaveForm2(&saw, 3e38f), 1.0f);
    EXPECT_EQ(gTriangleTable[255], 255 / 256.0f);
    EXPECT_EQ(gTriangleTable[256], 1.0f);
    EXPECT_EQ(gTriangleTable[768], 0.0f);
    EXPECT_EQ(gSquareTable[511], 1.0f);
    EXPECT_EQ(gSquareTable[512], -1.0f);
    EXPECT_EQ(gRenderBuf.fSqrtTable[255], 1.0f);
    EXPECT_FLOAT_EQ(gRenderBuf.fSqrtTable[64], sqrtf(64 / 255.0f));
    EXPECT_EQ(WaveIndexRound(-1.0), 1023);
    // Truncation takes -1.5 to -1, which wraps to 1023; rounding down would give -2 and 1022.
    EXPECT_EQ(WaveIndexTrunc(-1.5), 1023);

    // Bad types from scripts: 1.0, reported once per effector.
    Init();
    SEffector* ef = CEffector::mfForName("a", -1, 3, 0);
    gRenderBuf.pCurEffector = ef;
    // Drops what Init and the effector lookup logged, so the comparison below sees only the wave
    // messages.
    mSys.mfClear();
    SWaveForm none = {};
    SWaveForm bad = { 9, 0, 1, 0, 0, 0 };
    EXPECT_EQ(EvalWaveForm(&none), 1.0f);
    EXPECT_EQ(EvalWaveForm(&bad), 1.0f);
    EXPECT_EQ(EvalWaveForm2(&bad, 1), 1.0f);
    // Three calls with bad types leave a single line, the one for the first call: type 9 is not
    // reported after it for the same effector.
    EXPECT_EQ(Warnings(mSys), "EvalWaveForm called with 'EWF_None' in Effector 'a'\n");
}

TEST_F(Routines, TextureCoordinateGenerators)
{
    gRenderBuf.ViewerPos[2] = 10;
    mV[0].pos[0] = 0;
    // The viewer is straight above a vertex whose normal points up, so the reflected ray goes
    // straight back up. Stage 1 is asked for so that stage 0 can be checked for stray writes.
    Run(ER_TCEnvironment, nullptr, 1);
    EXPECT_NEAR(mV[0].tc[1][0], 0.5f, 1e-3);
    EXPECT_NEAR(mV[0].tc[1][1], 0.0f, 1e-3);
    EXPECT_EQ(mV[0].tc[0][0], 0.0f);     // stage 0 untouched

    mN[0] = 1;
    mN[2] = 0;
    // Each coordinate is 0.5 + 0.5 x a normal component: x = 1 gives u = 1, y = 0 gives v = 0.5,
    // and vertex 1, still facing up, gives u = 0.5.
    Run(ER_TCSphereMap, nullptr, 0);
    EXPECT_FLOAT_EQ(mV[0].tc[0][0], 1.0f);
    EXPECT_FLOAT_EQ(mV[0].tc[0][1], 0.5f);
    EXPECT_FLOAT_EQ(mV[1].tc[0][0], 0.5f);

    mN[0] = 0;
    mN[1] = 1;
    Run(ER_TCSphereMapEnv, nullptr, 0);
    EXPECT_FLOAT_EQ(mV[0].tc[0][0], 0.5f);
    EXPECT_FLOAT_EQ(mV[0].tc[0][1], 1.0f);
}

TEST_F(Routines, TextureCoordinateModifiers)
{
    STexMod m = {};
    SetTC(0.5f, 0.25f);
    m.mScale = { 2, 4 };
    Run(ER_TMScale, &m.mScale);
    EXPECT_FLOAT_EQ(mV[2].tc[0][0], 1.0f);
    EXPECT_FLOAT_EQ(mV[2].tc[0][1], 1.0f);

    SetTC(0, 0);
    gRenderBuf.fTime = 1;
    m.mScroll = { 0.25f, -0.5f };
    Run(ER_TMScroll, &m.mScroll);
    // The scroll keeps the fraction in 0 to 1 and takes 1 off: 0.25 gives -0.75, while -0.5
    // becomes 0.5 and then -0.5 again.
    EXPECT_FLOAT_EQ(mV[0].tc[0][0], -0.75f);
    EXPECT_FLOAT_EQ(mV[0].tc[0][1], -0.5f);

    SetTC(0, 0);
    m.mScroll = { 0.1f, 0.2f };
    Run(ER_TMConstScroll, &m.mScroll);
    // The constant scroll is added as it stands; the timed one would have given 0.2 - 1 = -0.8
    // here.
    EXPECT_FLOAT_EQ(mV[3].tc[0][1], 0.2f);

    SetTC(1, 0.5f);
    m.mRotate = { 90, 0 };
    // A quarter turn about (0.5, 0.5): the offset (0.5, 0) becomes (0, -0.5), which lands on (0.5,
    // 0).
    Run(ER_TMRotate, &m.mRotate);
    EXPECT_NEAR(mV[0].tc[0][0], 0.5f, 1e-3);
    EXPECT_NEAR(mV[0].tc[0][1], 0.0f, 1e-3);

    SetTC(1, 0.5f);
    // Zeroes the transform entries that are not set below, so they add nothing to the expected
    // sums.
    memset(&m, 0, sizeof m);
    m.mTransform.mU[0] = 1;
    m.mTransform.mU[1] = 2;
    m.mTransform.mV[0] = 3;
    m.mTransform.mV[1] = 4;
    Run(ER_TMTransform, &m.mTransform);
    EXPECT_FLOAT_EQ(mV[1].tc[0][0], 1 * 1 + 0.5f * 3);
    EXPECT_FLOAT_EQ(mV[1].tc[0][1], 1 * 2 + 0.5f * 4);

    SetTC(1, 0);
    m.mStretch = { EWF_Square, 2, 0, 0, 0 };
    // The amplitude is 0, so the wave is its level 2, and the distance from the centre is divided
    // by it: 0.5 + 0.5 / 2 = 0.75 and 0.5 - 0.5 / 2 = 0.25.
    Run(ER_TMStretch, &m.mStretch);
    EXPECT_FLOAT_EQ(mV[0].tc[0][0], 0.75f);
    EXPECT_FLOAT_EQ(mV[0].tc[0][1], 0.25f);

    SetTC(0, 0);
    gRenderBuf.fTime = 0;
    m.mTurb = { 0, 0, 0.5f, 0.25f, 0 };
    // A height of 256 adds 256 / 1024 = 0.25 to the phase 0.25, which moves v of this vertex from
    // table index 256 to 512.
    mV[1].pos[1] = 256;
    Run(ER_TMTurbulence, &m.mTurb);
    EXPECT_FLOAT_EQ(mV[0].tc[0][0], gSinTable[256] * 0.5f);
    EXPECT_FLOAT_EQ(mV[1].tc[0][1], gSinTable[512] * 0.5f);
}

TEST_F(Routines, AlphaGenerators)
{
    // Four different values, so a routine that should write alpha alone gives itself away if it
    // touches a colour.
    SetColor(1, 2, 3, 4);
    gRenderBuf.ViewerPos[2] = 10;
    gRenderBuf.LightDir[2] = 1;
    Run(ER_AGLightingSpecular, nullptr);
    // The power magnifies a small error: 0.998 to the 15th is about 0.970, or 247 out of 255,
    // hence the wide tolerance.
    EXPECT_NEAR(mV[0].col[3], 255, 8);     // s = 1 within the estimate's error, to the 15th power
    EXPECT_EQ(mV[0].col[0], 1);
    gRenderBuf.ViewerPos[2] = -10;
    Run(ER_AGLightingSpecular, nullptr);
    EXPECT_EQ(mV[0].col[3], 0);

    gRenderBuf.ViewerPos[2] = 10;
    // With this flag set the alpha must be 0, although the light and the viewer are placed for a
    // full highlight.
    gRenderBuf.nLightingFlags = 0x1000;
    Run(ER_AGDynLightingSpecular, nullptr);
    EXPECT_EQ(mV[0].col[3], 0);
    gRenderBuf.nLightingFlags = 0;
    gRenderBuf.ViewerPos[2] = -10;
    SRBDLight light = { { 0, 0, 5 }, 10, 0 };
    gRenderBuf.pDLights = &light;
    gRenderBuf.nDLights = 1;
    gRenderBuf.ViewerPos[2] = 5;
    // Turns the directional light away, so the alpha comes from the dynamic light alone.
    gRenderBuf.LightDir[2] = -1;
    Run(ER_AGDynLightingSpecular, nullptr);
    EXPECT_NEAR(mV[0].col[3], 128, 5);     // 255 x (10 - 5) / 10
    // The light is a local of this test and TearDown does not clear this pointer, so it has to be
    // dropped here.
    gRenderBuf.pDLights = nullptr;
    gRenderBuf.nDLights = 0;

    // Alpha is the top byte: 0x80 = 128, and its complement is 255 - 128 = 127.
    mObj.mnColor = 0x80FFFFFF;
    gRenderBuf.pCurObject = &mObj;
    Run(ER_AGObject, nullptr);
    EXPECT_EQ(mV[2].col[3], 128);
    Run(ER_AGOneMinusObject, nullptr);
    EXPECT_EQ(mV[2].col[3], 127);

    SWaveForm w = { EWF_Sin, 0.5f, 0, 0, 0, 0 };
    Run(ER_AGWave, &w);
    // 0.5 x 255 = 127.5 is cut down to 127, not rounded.
    EXPECT_EQ(mV[1].col[3], 127);
    w.mLevel = 7;
    Run(ER_AGWave, &w);
    // 7 x 255 = 1785 is limited to 255; keeping just the low byte would give 249.
    EXPECT_EQ(mV[1].col[3], 255);

    SEfPass pass = {};
    pass.mnDecayStart = 255;
    pass.mnDecayEnd = 0;
    // Alpha runs from 255 to 0 over a drop of 64: at z = -32 half is left, 127.5 cut to 127, and
    // below -64 it stays at 0.
    pass.mnDecayParm = 64;
    const float z[4] = { 0, -32, -64, -128 };
    for (int i = 0; i < 4; i++)
        mV[i].pos[2] = z[i];
    Run(ER_AGVertDecay, &pass);
    EXPECT_EQ(mV[0].col[3], 255);
    EXPECT_EQ(mV[1].col[3], 127);
    EXPECT_EQ(mV[2].col[3], 0);
    EXPECT_EQ(mV[3].col[3], 0);
    pass.mnDecayParm = 0;
    Run(ER_AGVertDecay, &pass);
    EXPECT_EQ(mV[0].col[3], 0);     // 0 / 0: NaN gives 0

    SetColor(9, 9, 9, 9);
    // Neither of these slots changes the vertices, so the alpha of 9 must survive both.
    Run(ER_AGTimeDecay, &pass);
    Run(ER_Unused27, nullptr);
    EXPECT_EQ(mV[0].col[3], 9);
}

TEST_F(Routines, ColourGeneratorsInBothOrders)
{
    for (int swap = 0; swap < 2; swap++)
    {
        SCOPED_TRACE(swap);
        gbColorOrderSwap = swap;
        // The swap exchanges only the red and blue bytes; green stays at index 1 and alpha at 3.
        int R = swap ? 2 : 0, B = swap ? 0 : 2;

        gRenderBuf.AmbientColor[0] = 10;
        gRenderBuf.AmbientColor[1] = 20;
        gRenderBuf.AmbientColor[2] = 30;
        for (float& d : gRenderBuf.DirectedColor)
            d = 100;
        gRenderBuf.nPackedAmbient = 0x44332211;
        mN[0] = 1;
        mN[2] = 0;
        mN[4] = -1;
        mN[6] = 0;
        // Vertex 0 faces the light and gets ambient plus directed, 10 + 100 = 110 in red. Vertex 1
        // faces away and gets the packed ambient, whose lowest byte 0x11 is red.
        for (int slot : { ER_CGLightingDiffuse, ER_CGDynLightingDiffuse })
        {
            Run(slot, nullptr);
            EXPECT_EQ(mV[0].col[R], 110);
            EXPECT_EQ(mV[0].col[1], 120);
            EXPECT_EQ(mV[0].col[B], 130);
            EXPECT_EQ(mV[0].col[3], 255);
            EXPECT_EQ(mV[1].col[R], 0x11);
            EXPECT_EQ(mV[1].col[B], 0x33);
            EXPECT_EQ(mV[1].col[3], 0x44);
        }
        // Lighting over four plus a specular term (none: the light is behind).
        gRenderBuf.AmbientColor[0] = 40;
        gRenderBuf.AmbientColor[2] = 12;
        for (float& d : gRenderBuf.DirectedColor)
            d = 0;
        gRenderBuf.LightDir[2] = 1;
        gRenderBuf.ViewerPos[2] = -10;
        mN[0] = 0;
        mN[2] = 1;
        // With the directed colour at 0 only a quarter of the ambient is left: 40, 20 and 12 give
        // 10, 5 and 3. Green still holds the 20 set at the top of the pass.
        Run(ER_CGSpecular, nullptr);
        EXPECT_EQ(mV[0].col[R], 10);
        EXPECT_EQ(mV[0].col[1], 5);
        EXPECT_EQ(mV[0].col[B], 3);

        mFogVol.mnColor = 0x00302010;
        mFogVol.mColor[0] = 1;
        mFogVol.mColor[1] = 0.5f;
        gRenderBuf.pCurFog = &mFogVol;
        for (float& f : mFog)
            f = 0.5f;
        Run(ER_CGFog8, nullptr);
        EXPECT_EQ(mV[0].col[R], 0x10);
        EXPECT_EQ(mV[0].col[B], 0x30);
        EXPECT_EQ(mV[0].col[3], 127);
        // Here the fog's float colour is scaled by the factor: 1 x 0.5 x 255 = 127 and 0.5 x 0.5 x
        // 255 = 63, with alpha full. The routine before it kept the packed colour and put the
        // factor in alpha.
        Run(ER_CGFog10, nullptr);
        EXPECT_EQ(mV[0].col[R], 127);
        EXPECT_EQ(mV[0].col[1], 63);
        EXPECT_EQ(mV[0].col[B], 0);
        EXPECT_EQ(mV[0].col[3], 255);
        mFog[0] = 0.25f;
        // This one uses what the fog leaves: (1 - 0.25) x 255 = 191 for vertex 0, and 127 for
        // vertex 1, whose factor is still 0.5.
        Run(ER_CGFog9, nullptr);
        EXPECT_EQ(mV[0].col[R], 191);
        EXPECT_EQ(mV[1].col[R], 127);

        mObj.mnColor = 0x40302010;
        gRenderBuf.pCurObject = &mObj;
        Run(ER_CGObject, nullptr);
        EXPECT_EQ(mV[3].col[R], 0x10);
        EXPECT_EQ(mV[3].col[1], 0x20);
        EXPECT_EQ(mV[3].col[B], 0x30);
        EXPECT_EQ(mV[3].col[3], 0x40);
        Run(ER_CGOneMinusObject, nullptr);
        EXPECT_EQ(mV[3].col[R], 255 - 0x10);
        EXPECT_EQ(mV[3].col[3], 255 - 0x40);

        SWaveForm w = { EWF_Sin, 0.5f, 0, 0, 0, 0 };
        Run(ER_CGWave, &w);
        EXPECT_EQ(mV[0].col[R], 127);
        EXPECT_EQ(mV[0].col[3], 255);
        // 0.5 x 4 = 2 is above full brightness, so the channel must stop at 255.
        gRenderBuf.fLightIntensity = 4;
        Run(ER_CGWave, &w);
        EXPECT_EQ(mV[0].col[B], 255);
        // Puts back what this pass changed and the top of the loop does not set, so both colour
        // orders start from the same state.
        gRenderBuf.fLightIntensity = 1;
        gRenderBuf.pCurObject = nullptr;
        gRenderBuf.pCurFog = nullptr;
        gRenderBuf.ViewerPos[2] = 0;
        gRenderBuf.LightDir[2] = 0;
        mN[4] = 0;
        mN[6] = 1;
    }
}

TEST_F(Routines, FogFactorsAndAdjustment)
{
    mFogVol.mPlane[2] = 1;      // fog above z = 0
    mFogVol.mbPlane = 1;
    mFogVol.mDensityScale = 1;
    gRenderBuf.pCurFog = &mFogVol;
    gRenderBuf.ViewerPos[2] = 10;
    mV[1].pos[2] = -1;
    Run(ER_FogFactors, nullptr);
    EXPECT_EQ(mFog[0], 1.0f);
    EXPECT_EQ(mFog[1], 0.0f);
    // Viewer below the plane: the part of the ray inside the fog.
    gRenderBuf.ViewerPos[0] = 0;
    gRenderBuf.ViewerPos[2] = -0.1f;
    mV[0].pos[2] = 0.1f;
    mFogVol.mDensityScale = 1;
    Run(ER_FogFactors, nullptr);
    // The ray is 0.2 long, and the vertex is 0.1 above the plane with the viewer 0.1 below. Half
    // the ray lies in the fog, at a mean depth of 0.1 / 2, so the factor is 0.2 x 0.5 x 0.05 =
    // 0.005.
    float z = 0.2f, r = 0.1f, q = -0.1f;
    EXPECT_NEAR(mFog[0], z * (r / (r - q)) * r / 2, 1e-6);

    for (float& f : mFog)
        f = 0.5f;
    SetColor(200, 100, 50, 200);
    Run(ER_FogAdjColor, nullptr);
    EXPECT_EQ(mV[0].col[0], 100);
    EXPECT_EQ(mV[0].col[2], 25);
    EXPECT_EQ(mV[0].col[3], 200);
    // The routines scale the colour in place, so it is set afresh before each one.
    SetColor(200, 100, 50, 200);
    Run(ER_FogAdjAlpha, nullptr);
    EXPECT_EQ(mV[0].col[0], 200);
    EXPECT_EQ(mV[0].col[3], 100);
    SetColor(200, 100, 50, 200);
    Run(ER_FogAdjBoth, nullptr);
    EXPECT_EQ(mV[0].col[1], 50);
    EXPECT_EQ(mV[0].col[3], 100);

    // With r_FogNoTess the amount comes from the fog texture coordinates:
    // e = 1/16 scaled by (t - 1/32) x 32/30 = 1/2, amount sqrt-table[63].
    float fogTC[8] = { 1.0f / 512 + 0.0625f, 0.5f, 0, 0.5f, 1, 0.01f, 1, 0.99f };
    gRenderBuf.pFogTexCoords = fogTC;
    // From here the fixture's fog factors no longer count. The variable is global and has to go
    // back to 0 before the test ends.
    CV_r_FogNoTess.mnValue = 1;
    SetColor(200, 200, 200, 200);
    Run(ER_FogAdjColor, nullptr);
    // The table holds sqrt(63 / 255), about 0.497, so 200 x 0.503 = 100.6. This result is rounded
    // to 101, not cut to 100.
    EXPECT_EQ(mV[0].col[0], (int)nearbyintf(200 * (1 - gRenderBuf.fSqrtTable[63])));
    EXPECT_EQ(mV[1].col[0], 200);           // s at the start: no fog
    EXPECT_EQ(mV[2].col[0], 200);           // t below 1/32
    EXPECT_EQ(mV[3].col[0], 0);             // deep inside: amount 1
    CV_r_FogNoTess.mnValue = 0;
    gRenderBuf.pFogTexCoords = nullptr;
}

// The fog ramp's coordinates: s by the distance along the view direction
// (the vertex beside the view counts only its depth), t through the fog
// plane z = 0 as seen from below or above it, 31/32 without a plane.
TEST_F(Routines, FogTextureCoordinatesByDistanceAndFogPlane)
{
    SFogVolume fog;
    memset(&fog, 0, sizeof fog);
    fog.fogDensity = 0.01f;
    fog.plane.normal[2] = 1;
    gRenderBuf.pFogVolume = &fog;
    // The view is global, so it is copied here and put back at the end of the test.
    SViewDef savedView = gView;
    memset(&gView, 0, sizeof gView);
    gView.mAxes[0][0] = gView.mAxes[1][1] = gView.mAxes[2][2] = 1;     // looking along +x
    gView.mObjAxes[0][0] = gView.mObjAxes[1][1] = gView.mObjAxes[2][2] = 1;
    // Vertices 100, 200 and 300 ahead (the last also 50 aside) at heights
    // 4, 0.5 and -2, and one 50 behind.
    const float pos[4][3] = { { 100, 0, 4 }, { 200, 0, 0.5f }, { 300, 50, -2 }, { -50, 0, 4 } };
    for (int i = 0; i < 4; i++)
        memcpy(mV[i].pos, pos[i], sizeof pos[i]);
    const float lo = 1 / 32.0f, hi = 31 / 32.0f;
    struct SCase
    {
        const char* what;
        int         axis;
        float       eyeZ;
        // The height 0.5 tells the two sides apart: seen from below the plane it is under the
        // limit of 1 and gets the low end, while from above any height over the plane gets the
        // high end.
        float       t[4];
    } cases[] = {
        { "no plane", 0, -4, { hi, hi, hi, hi } },
        // Below the plane (f = -4): g >= 1 rises toward 1 with g / (g - f).
        { "viewer below the plane", 1, -4, { lo + hi * 4 / 8, lo, lo, lo + hi * 4 / 8 } },
        { "viewer above the plane", 1, 6, { hi, hi, lo, hi } },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        fog.fogAxis = c.axis;
        gView.mOrigin[2] = c.eyeZ;
        float out[4][3];
        // Only two floats per vertex are checked, but the rows are three wide, so the routine must
        // step by the stride it is given. The later call uses rows of two.
        RB_EvalFogTexCoords(&out[0][0], sizeof out[0]);
        // The vertex 50 aside still counts 300, and the one behind counts -50, which gives a
        // negative s that is not clamped: -0.5 + 1/512.
        const float ahead[4] = { 100, 200, 300, -50 };
        for (int i = 0; i < 4; i++)
        {
            EXPECT_NEAR(out[i][0], 0.01f * ahead[i] + 1 / 512.0f, 1e-5) << "vertex " << i;
            EXPECT_NEAR(out[i][1], c.t[i], 1e-6) << "vertex " << i;
        }
    }
    // A density wave sets the scale to 1 / (8 x max(1, wave)): level 2 here.
    fog.fogWave = { 1, 2, 0, 0, 0 };
    float out[4][2];
    RB_EvalFogTexCoords(&out[0][0], sizeof out[0]);
    EXPECT_NEAR(out[0][0], 100 / 16.0f + 1 / 512.0f, 1e-4);
    gView = savedView;
    gRenderBuf.pFogVolume = nullptr;
}

TEST_F(Routines, Deforms)
{
    SDeform d = {};
    d.mnKind = DEF_Wave;
    d.mWave = { EWF_Sin, 0, 1, 0.25f, 0, 0 };
    // The deform moves each vertex along its normal by the wave's value, here the sine's top, so z
    // goes from 0 to 1.
    Run(ER_DFWave, &d);
    EXPECT_NEAR(mV[0].pos[2], 1.0f, 1e-4);
    EXPECT_NEAR(mV[3].pos[2], 1.0f, 1e-4);

    // Deforms add to the position in place, so the heights are cleared between cases.
    for (auto& v : mV)
        v.pos[2] = 0;
    d.mWave = { EWF_Sin, 1, 2, 0, 1, 0 };
    gRenderBuf.fTime = 0.25f;
    Run(ER_DFWave, &d);                     // division 0: no position term
    // Level 1 plus amplitude 2 at a quarter period: 1 + 2 x 1 = 3.
    EXPECT_NEAR(mV[2].pos[2], 3.0f, 1e-3);

    for (auto& v : mV)
        v.pos[2] = 0;
    // Phase 0.75 falls in the second half of the square wave, where it is -1, so the vertex moves
    // against its normal.
    d.mWave = { EWF_Square, 0, 1, 0.75f, 1, 0 };
    gRenderBuf.fTime = 0;
    Run(ER_DFWave, &d);
    EXPECT_EQ(mV[0].pos[2], -1.0f);

    // Other types move nothing and are reported once for the effector.
    Init();
    SEffector* ef = CEffector::mfForName("e", -1, 3, 0);
    gRenderBuf.pCurEffector = ef;
    mSys.mfClear();
    for (auto& v : mV)
        v.pos[2] = 0;
    d.mWave.mnType = EWF_Hill;
    Run(ER_DFWave, &d);
    Run(ER_DFWave, &d);
    EXPECT_EQ(mV[0].pos[2], 0.0f);
    EXPECT_EQ(Warnings(mSys), "ERROR: fWaveDeform_C called with invalid function '6' in Effector 'e'\n");

    // Edges stay with NoDeformEdges.
    ef->mnFlags |= EF_NODEFORMEDGES;
    int32_t marker = 1;
    // Copies the integer's bits into the float slot; assigning 1 would store the bits of 1.0f
    // instead. Only vertex 0 is marked, so vertex 1 still moves.
    memcpy(&mN[3], &marker, 4);
    d.mWave = { EWF_Sin, 0, 1, 0.25f, 0, 0 };
    Run(ER_DFWave, &d);
    EXPECT_EQ(mV[0].pos[2], 0.0f);
    EXPECT_NEAR(mV[1].pos[2], 1.0f, 1e-4);
    // The edge flag belongs to this effector, so dropping it lets the marked vertex move again in
    // the cases below.
    gRenderBuf.pCurEffector = nullptr;

    for (auto& v : mV)
        v.pos[2] = 0;
    d.mnKind = DEF_Bulge;
    d.mWave = { EWF_Sin, 0.5f, 2, 0.25f, 0, 0 };
    Run(ER_DFBulge, &d);
    EXPECT_NEAR(mV[1].pos[2], 2.5f, 1e-3);

    for (auto& v : mV)
        v.pos[2] = 0;
    d.mWave = { EWF_Square, 0.5f, 1, 0, 0, 0 };
    Run(ER_DFSqueeze, &d);
    EXPECT_FLOAT_EQ(mV[3].pos[2], 1.5f);

    // With type 0 neither routine may move anything, so the 1.5 left by the squeeze above must
    // still be there.
    d.mWave.mnType = 0;
    Run(ER_DFSqueeze, &d);
    Run(ER_DFFromCenter, &d);
    EXPECT_FLOAT_EQ(mV[3].pos[2], 1.5f);
    EXPECT_FLOAT_EQ(mV[3].pos[0], 3.0f);

    mObj.mStartTime = 1;
    gRenderBuf.pCurObject = &mObj;
    gRenderBuf.fTime = 1;
    // Brings the vertex back onto the x axis, so its direction from the centre is plain +x and the
    // wave's 3 takes x from 2 to 5.
    mV[2].pos[2] = 0;
    d.mWave = { EWF_Sin, 3, 0, 0, 0, 0 };
    Run(ER_DFFromCenter, &d);
    EXPECT_FLOAT_EQ(mV[2].pos[0], 5.0f);
    EXPECT_FLOAT_EQ(mV[0].pos[0], 0.0f);    // at the centre: no direction
    gRenderBuf.pCurObject = nullptr;

    // A negative rotation angle indexes inside the table.
    SetTC(0.5f, 0.5f);
    gRenderBuf.fTime = 1e9f;
    STexMod m = {};
    // Times the 1e9 seconds above this is -1e39, beyond the range of a float, and the coordinates
    // must still come out finite.
    m.mRotate = { -1e30f, 0 };
    Run(ER_TMRotate, &m.mRotate);
    EXPECT_TRUE(std::isfinite(mV[0].tc[0][0]));
}

} // namespace
