// Stencil shadows on the recording table: a batch of the shadow effector
// builds its volume from the object's light direction and draws one side
// quad per silhouette edge, twice (incrementing and decrementing); the walk's
// end darkens the counted pixels once in a frame that drew volumes.
#include "DrawGLSceneSupport.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "RenderDll/DrawGL_dll/GLRender.h"

namespace {

class DrawGLShadows : public DrawGLScene
{
protected:
    SRenderEntity mEntity = {};

    void Open()
    {
        Construct();
        R->mnStencilBits = 8;
        *H->mpStencilTest = STT_PASSED;
        Set("r_Shadows", "1");
        mEntity.mObjLightDir[2] = 1;     // the light straight above
        *S->mppCurEntity = &mEntity;
    }
    void TearDown() override
    {
        if (S)
            *S->mppCurEntity = nullptr;
        Set("r_Shadows", "0");
        DrawGLScene::TearDown();
    }
    // One batch of the shadow effector over the mesh; the side quads drawn.
    int Volume(const std::vector<STestVertex>& v, const std::vector<uint32_t>& idx)
    {
        gGLRecorder.mCalls.clear();
        CRendElement* mesh = Mesh(v, idx, 0, 0);
        S->Start(*S->mppStencilShadow, 0);
        mesh->mfFill();
        mpRender->mfRB_End();
        return CountOf("glBegin(5)");
    }
};

STestVertex At(float x, float y, float z)
{
    STestVertex v = {};
    v.mPos[0] = x;
    v.mPos[1] = y;
    v.mPos[2] = z;
    v.mnColor = 0xffffffff;
    return v;
}

// A closed unit cube, its triangles facing out: (b - a) x (c - a) points away
// from the centre.
void Cube(std::vector<STestVertex>& v, std::vector<uint32_t>& idx)
{
    for (int i = 0; i < 8; i++)
        v.push_back(At((float)(i & 1), (float)((i >> 1) & 1), (float)((i >> 2) & 1)));
    const int faces[6][4] = { { 0, 1, 3, 2 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 3, 7, 5 } };
    for (const auto& f : faces)
    {
        const float* a = v[f[0]].mPos;
        const float* b = v[f[1]].mPos;
        const float* c = v[f[2]].mPos;
        float n[3] = { (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                       (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                       (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) };
        float out = 0;
        for (int k = 0; k < 3; k++)
            out += n[k] * ((a[k] + c[k]) / 2 - 0.5f);
        if (out > 0)
            idx.insert(idx.end(), { (uint32_t)f[0], (uint32_t)f[1], (uint32_t)f[2], (uint32_t)f[0], (uint32_t)f[2], (uint32_t)f[3] });
        else
            idx.insert(idx.end(), { (uint32_t)f[0], (uint32_t)f[2], (uint32_t)f[1], (uint32_t)f[0], (uint32_t)f[3], (uint32_t)f[2] });
    }
}

// A fan of n facing triangles round vertex 0 in the plane z = 0.
void Fan(int n, std::vector<STestVertex>& v, std::vector<uint32_t>& idx)
{
    v = { At(0, 0, 0) };
    idx.clear();
    for (int i = 0; i < n; i++)
    {
        float a = 6.2831853f * i / n;
        v.push_back(At(cosf(a), sinf(a), 0));
    }
    for (int i = 0; i < n; i++)
        idx.insert(idx.end(), { 0u, (uint32_t)(1 + i), (uint32_t)(1 + (i + 1) % n) });
}

} // namespace

// Which edges make side quads: each case counts the quads of both volume
// draws together.
TEST_F(DrawGLShadows, SideQuadsStandOnTheSilhouetteEdgesOnly)
{
    Open();
    std::vector<STestVertex> cube;
    std::vector<uint32_t>    cubeIdx;
    Cube(cube, cubeIdx);
    // A fan of 40 facing triangles round vertex 0: its 40 spokes out of
    // vertex 0 are inner edges (each has its way back), the rim is open.
    std::vector<STestVertex> fan, tri = { At(0, 0, 0), At(1, 0, 0), At(0, 1, 0) };
    std::vector<uint32_t>    fanIdx, triIdx = { 0, 1, 2 };
    Fan(40, fan, fanIdx);
    const struct { const char* what; float dir[3]; const std::vector<STestVertex>* v; const std::vector<uint32_t>* idx; int quads; } cases[] = {
        // The top face's four outer edges, not its diagonal.
        { "closed cube lit from above", { 0, 0, 1 }, &cube, &cubeIdx, 2 * 4 },
        // Lit along a diagonal three faces face it: a six-edge outline.
        { "closed cube lit from a corner", { 1, 1, 1 }, &cube, &cubeIdx, 2 * 6 },
        { "one open triangle", { 0, 0, 1 }, &tri, &triIdx, 2 * 3 },
        // Vertex 0 keeps 32 of its 40 outgoing spokes; the rim's 40 edges
        // are open, and the 8 rim vertices whose spoke back to 0 is lost
        // (their own edge to 0 is kept) still pair with the 32 kept.
        { "vertex of 40 edges", { 0, 0, 1 }, &fan, &fanIdx, 2 * (40 + 8) },
        { "light from below", { 0, 0, -1 }, &fan, &fanIdx, 0 },
        { "no light direction", { 0, 0, 0 }, &cube, &cubeIdx, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        memcpy(mEntity.mObjLightDir, c.dir, sizeof c.dir);
        EXPECT_EQ(Volume(*c.v, *c.idx), c.quads);
    }
    // The drawing state of a volume: colour writes off, stencil counting
    // up on one side and down on the other.
    mEntity.mObjLightDir[0] = mEntity.mObjLightDir[1] = 0;
    mEntity.mObjLightDir[2] = 1;
    Volume(cube, cubeIdx);
    EXPECT_EQ(CallsOf("glColorMask"), (std::vector<std::string>{ "glColorMask(0, 0, 0, 0)", "glColorMask(1, 1, 1, 1)" }));
    EXPECT_EQ(CallsOf("glStencilFunc"), (std::vector<std::string>{ "glStencilFunc(519, 1, 255)" }));
    EXPECT_EQ(CallsOf("glStencilOp"),
              (std::vector<std::string>{ "glStencilOp(7680, 7680, 7682)", "glStencilOp(7680, 7680, 7683)" }));
    // The extruded points: 512 units away from the light.
    std::vector<std::string> verts = CallsOf("glVertex3fv");
    ASSERT_EQ(verts.size(), 2u * 4 * 4);
    EXPECT_NE(std::find(verts.begin(), verts.end(), "glVertex3fv(1, 1, -511)"), verts.end());
    // No batch counted, nothing else drawn.
    EXPECT_EQ(CountOf("glDrawElements"), 0);
    EXPECT_EQ(S->mpCounters->mnBatches, 0);
}

// Above 1024 vertices only the first 1024 take part: triangles that reach
// a later vertex are left out, and no quad names a vertex past them.
TEST_F(DrawGLShadows, ABatchOver1024VerticesUsesTheFirst1024)
{
    Open();
    Set("gl_RB_Verts", "2048");
    Realloc();
    std::vector<STestVertex> v;
    std::vector<uint32_t>    idx;
    for (int i = 0; i < 1100; i++)
        v.push_back(At((float)i, (float)(i % 2), 0));
    // Triangle 0: vertices 0, 1, 2 (open, facing up: three quads); triangle
    // 1 reaches vertex 1050.
    idx = { 0, 2, 1, 1, 2, 1050 };
    const float* probe = v[0].mPos;
    float n = (v[2].mPos[0] - probe[0]) * (v[1].mPos[1] - probe[1]) - (v[2].mPos[1] - probe[1]) * (v[1].mPos[0] - probe[0]);
    if (n < 0)
        idx = { 0, 1, 2, 1, 1050, 2 };
    EXPECT_EQ(Volume(v, idx), 2 * 3);
    for (const std::string& s : CallsOf("glVertex3fv"))
        EXPECT_EQ(s.find("1050"), std::string::npos) << s;
}

// Off, or without a stencil of 4 bits, no stencil state is touched and the
// walk's end draws no darkening; on, the walk of a frame that drew volumes
// ends with one multiplying quad over the counted pixels.
TEST_F(DrawGLShadows, DarkeningFollowsTheVolumesOfTheFrame)
{
    Open();
    std::vector<STestVertex> cube;
    std::vector<uint32_t>    idx;
    Cube(cube, idx);
    // The walk of one plain quad after the frame's volumes.
    SEffector* wall = Effector("wall");
    S->AddPass(wall, 0x100, 1, nullptr);
    CRendElement* quad = QuadMesh(0, 0, 1, 1);
    auto walk = [&] {
        gGLRecorder.mCalls.clear();
        *S->mpNumItems = 0;
        S->AddItem(Key(wall, 0), quad);
        S->DrawAll(0, *S->mpNumItems);
    };
    const struct { const char* what; const char* shadows; int bits; bool drawn; } cases[] = {
        { "on", "1", 8, true }, { "off", "0", 8, false }, { "three stencil bits", "1", 3, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Set("r_Shadows", c.shadows);
        R->mnStencilBits = c.bits;
        (*H->mpFrameCount)++;
        Volume(cube, idx);
        EXPECT_EQ(CountOf("glEnable(2960)") > 0, c.drawn);
        walk();
        if (!c.drawn)
        {
            EXPECT_EQ(CountOf("glStencilFunc"), 0);
            EXPECT_EQ(CountOf("glColor3f(0.6"), 0);
            continue;
        }
        EXPECT_EQ(CallsOf("glStencilFunc"), (std::vector<std::string>{ "glStencilFunc(517, 0, 255)" }));
        EXPECT_EQ(CallsOf("glColor3f"), (std::vector<std::string>{ "glColor3f(0.6, 0.6, 0.6)" }));
        EXPECT_EQ(CallsOf("glVertex3f("),
                  (std::vector<std::string>{ "glVertex3f(-100, 100, -10)", "glVertex3f(100, 100, -10)",
                                             "glVertex3f(100, -100, -10)", "glVertex3f(-100, -100, -10)" }));
        EXPECT_EQ(CountOf("glDisable(2960)"), 1);
    }
    // A later frame without volumes darkens nothing.
    Set("r_Shadows", "1");
    R->mnStencilBits = 8;
    (*H->mpFrameCount)++;
    walk();
    EXPECT_EQ(CountOf("glStencilFunc"), 0);
}

// While the frame cycle measures the stencil speed, the first volume that
// draws more than four quads stamps the time, sets the measured bit and
// stops; a measured state draws no further volume.
TEST_F(DrawGLShadows, MeasuringStopsTheFirstVolumeAfterFourQuads)
{
    Open();
    std::vector<STestVertex> fan;
    std::vector<uint32_t>    idx;
    Fan(12, fan, idx);
    *H->mpStencilTest = STT_MEASURING;
    *H->mpStencilTestStart = 0;
    int quads = Volume(fan, idx);
    EXPECT_GT(quads, 4);
    EXPECT_LT(quads, 12);
    EXPECT_TRUE(*H->mpStencilTest & STT_MEASURED);
    EXPECT_GT(*H->mpStencilTestStart, 0);
    EXPECT_EQ(Volume(fan, idx), 0);
}
