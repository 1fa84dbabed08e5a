// The sample models on a dedicated server: the OpenGL driver opened through
// the engine's binding without a window or GL, every model of the manifest
// loaded by name through the services record, the soldier and the pistol
// animated on the server clock, and bone traces against the soldier.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "ModelSet.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/World/Trace.h"
#include "Engine/World/World.h"
#include "Platform/Win32/Library.h"
#include "Platform/Win32/ModuleFile.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Opens the real OpenGL driver in dedicated mode and uses its models as a server would: loading
// them by name, animating them on server time and tracing lines against their bones. The fixture
// sets paths and globals before the driver is opened and undoes them in reverse after it is
// closed. CServerObject plays the game object whose state the model code reads and writes, and the
// callbacks record events in globals for the tests to check. BuildFolder takes NORVA_BUILD when it
// is set and not empty, otherwise the parent of the program's folder.
std::string BuildFolder()
{
    const char* build = getenv("NORVA_BUILD");
    return build && *build ? std::string(build) : ProgramFolder() + "/..";
}

// The hooks hand out pointers to the object's own fields, so the model code can write through
// them; that is how the event time gets back to OnFire.
struct CServerObject : CModelUser
{
    float origin[3] = {}, angles[3] = {}, eventTime = -1;
    float damage[NUM_DAMAGE_ZONES] = {};
    unsigned char levels[NUM_DAMAGE_ZONES] = {};
    float* mfModelOrigin() override { return origin; }
    float* mfModelAngles() override { return angles; }
    float* mfModelEventTime() override { return &eventTime; }
    float* mfZoneDamage() override { return damage; }
    unsigned char* mfZoneLevels() override { return levels; }
    unsigned char mfModelSkin() override { return 0; }
};

struct SEventCall
{
    char  what;       // 'e' event, 'x' end
    float lag;
};
// Callbacks receive nothing but the CModelUser, so the record and the current object are global. A
// test clears gCalls and sets gpObject before it animates.
std::vector<SEventCall> gCalls;
CServerObject*          gpObject = nullptr;

void OnFire(CModelUser*) { gCalls.push_back({ 'e', gpObject->eventTime }); }
void OnEnd(CModelUser*) { gCalls.push_back({ 'x', 0 }); }

// Searches the list of files mapped into this process, which also catches a GL library pulled in
// by another library.
bool GLLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string   line;
    while (std::getline(maps, line))
        if (line.find("libGL.so") != std::string::npos || line.find("libGLX") != std::string::npos)
            return true;
    return false;
}

class MotionDedicated : public testing::Test
{
protected:
    CSystemDriver* mpSavedSystem = gpSystem;
    CCaptureSystem mSystem;
    CRender3D*     mpRender = nullptr;

    void SetUp() override
    {
        // The capturing system goes in first, so messages from opening the driver are already
        // collected and can be shown if it fails.
        gpSystem = &mSystem;
        // Has to be set before the driver is opened, as must the paths and the library folder
        // below.
        gnDedicated = 1;
        std::string data = BuildFolder() + "/Data/";
        snprintf(gszModelsPath, sizeof gszModelsPath, "%sModels/", data.c_str());
        snprintf(gszMapsPath, sizeof gszMapsPath, "%s/tests/Data/Maps/", BuildFolder().c_str());
        snprintf(gszEffectorsPath, sizeof gszEffectorsPath, "%sEffectors/", data.c_str());
        snprintf(gszHWEffectorsPath, sizeof gszHWEffectorsPath, "%sEffectors/", data.c_str());
        SetDllDirectoryA((BuildFolder() + "/Bin").c_str());
        char  arg0[] = "Norva";
        char* argv[] = { arg0, nullptr };
        mpRender = OpenRenderDriver("DrawGL.auto", 1, argv, "Norva");
        ASSERT_NE(mpRender, nullptr) << mSystem.mText;
    }
    void TearDown() override
    {
        // The world lets go of its level first, because the driver that owns the model is freed
        // next.
        gWorld.mfSetWorld(nullptr, 0);
        // TearDown also runs when SetUp failed, and then there may be no driver to close.
        if (gpRender)
        {
            gpRender->mfFreeResources(1);
            gpRender->mfClose(0);
            delete gpRender;
            gpRender = nullptr;
        }
        // Only after the delete: the driver's destructor is code inside this library.
        CloseRenderLibrary();
        SetDllDirectoryA(nullptr);
        gnDedicated = 0;
        gpSystem = mpSavedSystem;
    }

    // Goes through the index, as the engine does. A missing service, index 0, an index out of
    // range, another model type or a model that is not loaded all give null, so one check in the
    // caller covers them.
    CRModelMotion* Model(const char* name)
    {
        int index = gfnModelIndexForName ? gfnModelIndexForName(name) : 0;
        if (index <= 0 || index >= *gpNumModels)
            return nullptr;
        CModel* m = (*gpppModels)[index];
        return m && m->mType == eMOD_motion && m->mbLoaded ? static_cast<CRModelMotion*>(m) : nullptr;
    }
};

TEST_F(MotionDedicated, EveryManifestModelLoadsAsASkeletalModelWithoutGL)
{
    const char* source = getenv("NORVA_SOURCE");
    std::string path = std::string(source && *source ? source : NORVA_SOURCE_TREE) + "/tools/NorvaModel/models.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<nmodel::SModelEntry> entries;
    std::string error;
    ASSERT_TRUE(nmodel::ReadManifest(text.str(), entries, error)) << error;
    // Guards the loop below, which would pass without testing anything on an empty manifest.
    ASSERT_GT(entries.size(), 30u);
    for (const auto& e : entries)
    {
        CRModelMotion* m = Model(e.path.c_str());
        ASSERT_NE(m, nullptr) << e.path << "\n" << mSystem.mText;
        EXPECT_GT(m->mfGetNumBones(), 0) << e.path;
    }
    EXPECT_FALSE(mSystem.mfSaid("Can't load Motion model"));
    EXPECT_FALSE(mSystem.mfSaid("Can't find action"));
    EXPECT_FALSE(GLLoaded());
}

TEST_F(MotionDedicated, ServerTimePlaysTheLegsAndThePistolFireWithItsEvents)
{
    CRModelMotion* soldier = Model("players/soldier.nmd");
    CRModelMotion* pistol = Model("pistol/pistol.nmd");
    ASSERT_TRUE(soldier && pistol);
    CServerObject obj;
    gpObject = &obj;
    gCalls.clear();

    SModelInfo legs = {}, gun = {};
    ASSERT_GE(soldier->mfStartAnimation(&legs, "running_legs", ACH_LOOP, 0, 0, -1, -1, nullptr, nullptr, 10.0f, 0), 1);
    // The table ends with frame -1. The event is on 51, one past the start frame 50, so it falls
    // due while the animation runs and not at its start.
    SAnimEvent fire[2] = { { 51, 51, nullptr, OnFire }, { -1, -1, nullptr, nullptr } };
    ASSERT_GE(pistol->mfStartAnimation(&gun, "Pistol", 0, 50, 60, -1, -1, fire, OnEnd, 10.0f, 0), 1);
    float moved = 0;
    // A server frame every 50 ms for a second.
    for (int step = 1; step <= 20; step++)
    {
        // Computed from the step number rather than added up, so rounding errors do not pile up:
        // 10.05 first, 11.0 last.
        float t = 10.0f + 0.05f * step;
        EXPECT_EQ(soldier->mfAnimateTimed(&legs, &obj, t), 1) << "the legs loop";
        // The result is not checked here, because the shot ends within the second while the legs
        // keep looping.
        pistol->mfAnimateTimed(&gun, &obj, t);
        // Timing alone does not turn the bones; the pose has to be applied before mAngles is read.
        soldier->mfApplyPose(&legs, 1);
        float sum = 0;
        for (const SMotionBone& b : soldier->mBones)
            sum += fabsf(b.mAngles[0]) + fabsf(b.mAngles[1]) + fabsf(b.mAngles[2]);
        moved = fmaxf(moved, sum);
    }
    EXPECT_GT(moved, 0) << "running_legs turns the bones";
    // Frame 51 once, with the time since it was reached, then the end once.
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].what, 'e');
    EXPECT_GT(gCalls[0].lag, 0);
    // Server steps of 50 ms pass over the exact moment of frame 51, so the event comes a little
    // late and reports by how much.
    EXPECT_LE(gCalls[0].lag, 0.033f + 1e-6f);
    EXPECT_EQ(gCalls[1].what, 'x');
    EXPECT_EQ(gun.FlagsAct & ACH_PLAYING, 0);
    // obj is about to go out of scope, and the global must not keep pointing at it.
    gpObject = nullptr;
}

TEST_F(MotionDedicated, BoneTracesHitTheHeadAndPassBetweenTheLegs)
{
    // The world's box hull answers the bone boxes.
    CModel* level = mpRender->mfLoadModel("box.nlv", 0);
    ASSERT_TRUE(level && level->mType == eMOD_bsp && level->mbLoaded) << mSystem.mText;
    gWorld.mfSetWorld(static_cast<CModelBsp*>(level), 0);
    CRModelMotion* soldier = Model("players/soldier.nmd");
    ASSERT_NE(soldier, nullptr);
    CServerObject obj;
    obj.origin[0] = 64;
    obj.origin[1] = 32;
    SModelInfo state = {};
    int head = -1;
    for (int b = 0; b < soldier->mfGetNumBones(); b++)
        if (soldier->mfGetZoneType(b) == 3 && !strcmp(soldier->mBones[b].mName, "Head"))
            head = b;
    ASSERT_GE(head, 0);
    float mins[3], maxs[3];
    soldier->mfGetBoneBox(head, mins, maxs);

    // A line of 200 units along -x through the object's origin at x = 64, y = 32, at head height.
    float start[3] = { 164, 32, 31 }, end[3] = { -36, 32, 31 };
    SBoneTraceRequest request = { start, end, nullptr, nullptr };
    STrace tr{};
    // Set before each trace: 1 means that the whole line is still free.
    tr.fraction = 1;
    ASSERT_EQ(soldier->mfTraceBones(&state, &tr, &request, &obj), 1);
    EXPECT_EQ(tr.zone, head);
    // The box is relative to the origin, so its front face is at 64 + maxs[0], which is 100 -
    // maxs[0] from the start at 164. With maxs[0] = 4, for example, the fraction would be 96 / 200
    // = 0.48.
    EXPECT_NEAR(tr.fraction, (100 - maxs[0]) / 200, 1e-3);
    // The line comes from +x, so the face it meets points back along +x.
    EXPECT_NEAR(tr.plane.normal[0], 1, 1e-4);
    EXPECT_NEAR(tr.endpos[0], 64 + maxs[0], 0.05);
    // The zone field of the trace holds the bone number, which is what mfGetBoneScale takes.
    EXPECT_FLOAT_EQ(soldier->mfGetBoneScale(tr.zone), 2.0f);

    // Between the legs, under the pelvis: nothing.
    start[2] = end[2] = -10;
    tr = STrace{};
    tr.fraction = 1;
    EXPECT_EQ(soldier->mfTraceBones(&state, &tr, &request, &obj), 0);
    EXPECT_EQ(tr.zone, -1);
    EXPECT_FALSE(GLLoaded());
}

} // namespace
