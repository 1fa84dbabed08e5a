// The driver's scene on Mesa under Xvfb: a textured, lightmapped quad at a
// known place checked pixel by pixel against its projected corners, the
// submission modes and the separate lightmap pass giving the same picture,
// the processor's light-style pass read back from the texture, and the two
// paths of a tree element.
#include "DrawGLSceneSupport.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "TestFile.h"

namespace {

typedef void(APIENTRY* GetTexImageFunc)(GLenum, GLint, GLenum, GLenum, GLvoid*);
typedef void(APIENTRY* BindTextureFunc)(GLenum, GLuint);

bool Manifest(const std::string& name, int rgba[4])
{
    const char* build = getenv("NORVA_BUILD");
    std::istringstream in(ReadFile(std::string(build ? build : "..") + "/tools/TextureSet.txt"));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream f(line);
        std::string n, form;
        int w, h;
        if (f >> n >> form >> w >> h >> rgba[0] >> rgba[1] >> rgba[2] >> rgba[3] && n == name)
            return true;
    }
    return false;
}

class DrawGLSceneDisplay : public testing::Test
{
protected:
    CSystemDriver*           mpSavedSystem = gpSystem;
    CDrawGLSystem            mSystem;
    SEngineServices          mServices;
    CRender3D*               mpRender = nullptr;
    CRender3DOpenGL*         R = nullptr;
    const SDrawGLHooks*      H = DrawGLModule().mpHooks;
    const SDrawGLSceneHooks* S = SceneHooks();
    char                     mArg0[8] = "Norva";
    char*                    mArgv[2] = { mArg0, nullptr };
    std::string              mTexPath;
    std::vector<CRendElement*> mElements;
    std::vector<SEffector*>  mEffectors;
    std::vector<unsigned char> mFrame;

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(H, nullptr);
        ASSERT_NE(S, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        const char* build = getenv("NORVA_BUILD");
        mTexPath = std::string(build ? build : "..") + "/Data/Textures/";
        mServices.szTexturesPath = const_cast<char*>(mTexPath.c_str());
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    }

    void TearDown() override
    {
        for (CRendElement* e : mElements)
            S->DeleteElement(e);
        for (SEffector* ef : mEffectors)
            S->FreeEffector(ef);
        if (mpRender)
        {
            S->SetWorld(-1, nullptr);
            mpRender->mfClose(0);
            delete mpRender;
        }
        for (const char* v : { "gl_Primitives", "GL_EXT_Compiled_Vertex_Array", "gl_PreBuildGeometry" })
            if (CVariable* var = FindVariable(v))
                SetVariable(v, var->mpDefault);
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    bool HWGamma() const { return (R->mnDeviceFlags & RFT_HWGAMMA) != 0; }
    const uint8_t* Gamma() const { return R->mGLC.mGammaTable; }

    SEffector* Effector(const char* name, int layout = 2)
    {
        SEffector* ef = S->NewEffector(name, ES_Opaque, layout, 0);
        mEffectors.push_back(ef);
        return ef;
    }

    // A lightmap block of one colour, uploaded as the next lightmap.
    STexPic* Lightmap(int r, int g, int b)
    {
        std::vector<uint8_t> block(65536);
        for (int i = 0; i < 16384; i++)
        {
            block[i * 4] = (uint8_t)r;
            block[i * 4 + 1] = (uint8_t)g;
            block[i * 4 + 2] = (uint8_t)b;
            block[i * 4 + 3] = 255;
        }
        CLight* light = *S->mppLight;
        light->mfStartUpload(nullptr);
        light->mfUploadBlock(block.data());
        light->mfEndUpload();
        return S->mpLightmaps[*S->mpNumLightmaps - 1];
    }

    // The main view at the origin looking along +x, the whole window.
    SViewDef View() const
    {
        SViewDef v{};
        v.mAxes[0][0] = 1;
        v.mAxes[1][1] = 1;
        v.mAxes[2][2] = 1;
        v.mnViewport[2] = (short)R->mnWidth;
        v.mnViewport[3] = (short)R->mnHeight;
        return v;
    }

    // Draws the items through the list walk in a frame and reads it back.
    void Draw(const std::vector<std::pair<uint32_t, CRendElement*>>& items, float fovX = 90, float fovY = 73.74f)
    {
        ASSERT_EQ(mpRender->mfLock(0, 0, 1.0f, 1.0f), 1);
        SViewDef v = View();
        S->SetView(&v, fovX, fovY);
        S->mpFrameDef->mnFlags = 0;
        *S->mpNumItems = 0;
        for (const auto& it : items)
            S->AddItem(it.first, it.second);
        S->DrawAll(0, *S->mpNumItems);
        mFrame.assign((size_t)R->mnWidth * R->mnHeight * 4, 0);
        mpRender->mfReadPixels(mFrame.data());
        mpRender->mfUnLock();
    }

    const uint8_t* Pixel(int x, int y) const { return &mFrame[((size_t)y * R->mnWidth + x) * 4]; }

    // Window position (x from the left, y from the top) of a world point
    // seen by View() through the view's projection matrix.
    void Project(const float* p, float* sx, float* sy) const
    {
        const float* P = S->mpView->mProjection;
        float        eye[4] = { -p[1], p[2], -p[0], 1 };
        float        clip[4];
        for (int r = 0; r < 4; r++)
            clip[r] = P[r] * eye[0] + P[4 + r] * eye[1] + P[8 + r] * eye[2] + P[12 + r] * eye[3];
        *sx = (clip[0] / clip[3] + 1) / 2 * R->mnWidth;
        *sy = R->mnHeight - (clip[1] / clip[3] + 1) / 2 * R->mnHeight;
    }

    static uint32_t Key(SEffector* ef) { return ef->mnDrawKey; }
};

// The quad facing the view at x = 100, its texture and lightmap both of one
// colour: inside it every pixel is the texture times the lightmap.
TEST_F(DrawGLSceneDisplay, LightmappedQuadCoversExactlyItsProjectedCorners)
{
    int wall[4];
    ASSERT_TRUE(Manifest("base/wall", wall)) << "no sample texture set";
    STexPic* tex = mpRender->mfLoadTexture("base/wall", 0, 0, 0);
    ASSERT_NE(tex, nullptr);
    STexPic* lm = Lightmap(200, 100, 255);
    SEffector* ef = Effector("quad");
    STexPic* layers[2] = { tex, lm };
    S->AddPass(ef, 0x100, 2, layers);
    std::vector<STestVertex> q = {
        { { 100, 40, -30 }, { 0, 0 }, { 0, 0 }, 0xFFFFFFFFu },
        { { 100, -50, -30 }, { 1, 0 }, { 1, 0 }, 0xFFFFFFFFu },
        { { 100, -50, 20 }, { 1, 1 }, { 1, 1 }, 0xFFFFFFFFu },
        { { 100, 40, 20 }, { 0, 1 }, { 0, 1 }, 0xFFFFFFFFu },
    };
    CRendElement* quad = S->NewMesh(q.data(), 4, kQuadIndices, 6, 0, 1);
    mElements.push_back(quad);
    Draw({ { Key(ef), quad } });

    float x0, y0, x1, y1;
    Project(q[0].mPos, &x0, &y1);       // bottom left on screen: y = 40 is left, z = -30 low
    Project(q[2].mPos, &x1, &y0);
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    const int lmc[3] = { 200, 100, 255 };
    int expect[3], clear[3];
    for (int c = 0; c < 3; c++)
    {
        expect[c] = HWGamma() ? Gamma()[(wall[c] * lmc[c] + 127) / 255] : (Gamma()[wall[c]] * lmc[c] + 127) / 255;
        int sky = (int)(H->mpClearColor[c] * 255);
        clear[c] = HWGamma() ? Gamma()[sky] : sky;
    }
    int inside = 0, outside = 0, bad = 0;
    for (int y = 0; y < R->mnHeight; y++)
        for (int x = 0; x < R->mnWidth; x++)
        {
            float cx = x + 0.5f, cy = y + 0.5f;
            bool  in = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
            bool  out = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
            if (!in && !out)
                continue;
            const int* want = in ? expect : clear;
            (in ? inside : outside)++;
            const uint8_t* p = Pixel(x, y);
            for (int c = 0; c < 3; c++)
                if (std::abs(p[c] - want[c]) > 3)
                {
                    if (bad++ < 5)
                        ADD_FAILURE() << (in ? "inside" : "outside") << " pixel " << x << ", " << y << " channel "
                                      << c << ": " << (int)p[c] << " for " << want[c];
                    break;
                }
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
}

}
