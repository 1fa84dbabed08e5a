#pragma once
// What the scene tests share: the driver's scene hooks, the recorders of the
// calls a batch makes, a fixture that constructs the driver over the
// recording table with a render buffer and the effector system, and small
// builders of quads and effectors.
#include <string>
#include <vector>
#include "DrawGLTestSupport.h"
#include "DrawGLSceneHooks.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/FrameDef.h"
#include "Engine/App/Variable.h"
#include "Engine/App/RenderDriver.h"

const SDrawGLSceneHooks* SceneHooks();

// What the scene recorders answer.
struct SSceneAnswers
{
    size_t mnAGPLimit = 0;          // wglAllocateMemoryNV grants up to this many bytes
    int    mbFenceDone = 1;         // glTestFenceNV
    float  mDepth = 1;              // glReadPixels of a depth value
    unsigned mnNextList = 1;        // glGenLists
};
extern SSceneAnswers gSceneAnswers;

// The recorders of InstallRecorders plus those of the scene calls.
void InstallSceneRecorders(const SDrawGLHooks* hooks);
// Calls whose text starts with the prefix, in order.
std::vector<std::string> CallsOf(const std::string& prefix);
int CountOf(const std::string& prefix);

// A quad in the plane z = 0 from (x0, y0) to (x1, y1), texture coordinates
// 0..1, lightmap coordinates lm0..lm1, white.
std::vector<STestVertex> Quad(float x0, float y0, float x1, float y1, float z = 0);
extern const uint32_t kQuadIndices[6];

class DrawGLScene : public testing::Test
{
protected:
    CSystemDriver*           mpSavedSystem = gpSystem;
    CDrawGLSystem            mSystem;
    SEngineServices          mServices;
    CRender3D*               mpRender = nullptr;
    const SDrawGLHooks*      H = DrawGLModule().mpHooks;
    const SDrawGLSceneHooks* S = SceneHooks();
    CRender3DOpenGL*         R = nullptr;
    SRenderBuf*              RB = nullptr;
    char                     mArg0[8] = "Norva";
    char*                    mArgv[2] = { mArg0, nullptr };
    std::vector<CRendElement*> mElements;
    std::vector<SEffector*>  mEffectors;

    void SetUp() override;
    void TearDown() override;
    // The driver over the recording table with the effector system and a
    // render buffer of the variables' sizes.
    void Construct();
    // A new render buffer; chunks: the AGP slots to ask for (-1 as they are).
    void Realloc(int chunks = -1);

    static void Set(const char* name, const char* value) { SetVariable(name, value); }

    SEffector* Effector(const char* name, int sort = ES_Opaque, int layout = 1);
    CRendElement* Mesh(const std::vector<STestVertex>& v, const std::vector<uint32_t>& idx, int flags = 0,
                       int check = 1);
    CRendElement* QuadMesh(float x0, float y0, float x1, float y1) ;
    // The frame's dynamic lights.
    void Lights(SDLight* lights, int count)
    {
        S->mpFrameDef->mpDLights = lights;
        S->mpFrameDef->mnNumDLights = count;
    }
    // Key of an item: effector, fog volume, object, batch flag.
    static uint32_t Key(SEffector* ef, int fog = 0, int object = 0, int flag = 0);
};
