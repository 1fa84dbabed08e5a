// The sample soldier drawn by the driver's test build on Mesa, standing in
// the box level: the head and the torso show their skins where they project,
// a hiding zone byte takes the head away, and the carried pistol shows its
// flash only with the entity's flash flag. Both drawing paths draw it.
#include "DrawGLTestSupport.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderEntity.h"

namespace {

// An unset NORVA_BUILD and an empty one count alike: both fall back to the parent of the tests
// folder.
std::string Build()
{
    const char* build = getenv("NORVA_BUILD");
    return build && *build ? build : TestsFolder() + "/..";
}

struct SRGB
{
    int r, g, b;
};

// The sample skins (constant colours) as the frame shows them, through the
// driver's gamma: head 0.9 0.7 0.5, chest 0.2 0.4 0.8, flash 1.0 0.9 0.3.
bool Near(const SRGB& c, int r, int g, int b, int tol)
{
    // The bounds are inclusive and tested per channel, so with a tolerance of 12 the head passes
    // for red from 221 to 245.
    return abs(c.r - r) <= tol && abs(c.g - g) <= tol && abs(c.b - b) <= tol;
}
bool IsHead(const SRGB& c) { return Near(c, 233, 189, 143, 12); }
bool IsTorso(const SRGB& c) { return Near(c, 67, 119, 212, 12); }
// Open-ended ranges instead of a centre and a tolerance; the head's red of 233 stays below the 240
// needed here, so the head's usual colour is not counted as flash.
bool IsFlash(const SRGB& c) { return c.r > 240 && c.g > 200 && c.b < 150; }

class MotionDisplay : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    // These strings own the path text that mServices points into, so they have to live, unchanged,
    // for as long as the renderer may read its paths.
    std::string         mModels, mMaps, mEffectors, mTextures;
    std::vector<unsigned char> mFrame;
    SRenderEntity       mEnt;
    // Slot 0 stays null and the soldier sits in slot 1, which is why Render passes a count of 2.
    SRenderEntity*      mList[2] = { nullptr, &mEnt };

    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under tests/support/xvfb-run.sh)";
        ASSERT_NE(DrawGLModule().mpConstruct, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when there may be no such variable and no
        // renderer, so both are checked. The two-path test ends with the value 0; this puts back 1
        // in the integer and the float form.
        if (CVariable* v = FindVariable("r_MotModelRenderType"))
            v->mnValue = 1, v->mValue = 1;
        if (mpRender)
        {
            // The renderer is shut down and deleted while its variables are still registered and
            // gpSystem still points at mSystem.
            mpRender->mfFreeResources(1);
            mpRender->mfClose(0);
            delete mpRender;
            mpRender = nullptr;
        }
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Makes a new renderer and loads the level; it can run more than once in a test if the former
    // renderer has been deleted first. It returns void because the ASSERT macros leave by a plain
    // return.
    void Open()
    {
        FillTestServices(&mServices);
        mModels = Build() + "/Data/Models/";
        mMaps = Build() + "/tests/Data/Maps/";
        mEffectors = Build() + "/Data/Effectors/";
        mTextures = Build() + "/Data/Textures/";
        // The record takes plain char pointers, so these point straight into the member strings.
        // They are set after FillTestServices and so replace whatever it put there.
        mServices.szModelsPath = const_cast<char*>(mModels.c_str());
        mServices.szMapsPath = const_cast<char*>(mMaps.c_str());
        mServices.szEffectorsPath = const_cast<char*>(mEffectors.c_str());
        mServices.szHWEffectorsPath = const_cast<char*>(mEffectors.c_str());
        mServices.szTexturesPath = const_cast<char*>(mTextures.c_str());
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.auto");
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
        ASSERT_NE(mpRender->mfLoadModel("box.nlv", 0), nullptr) << mSystem.mText;
    }

    // A model by name through the services record (the engine's way).
    int Model(const char* name)
    {
        // A null service and an unknown name both end as index 0, which counts as not found. The
        // checks are EXPECTs because ASSERT cannot be used in a function that returns a value.
        int n = mServices.fnModelIndexForName ? mServices.fnModelIndexForName(name) : 0;
        EXPECT_GT(n, 0) << name;
        CModel* m = n > 0 ? (*mServices.pppModels)[n] : nullptr;
        EXPECT_TRUE(m && m->mType == eMOD_motion && m->mbLoaded) << name << "\n" << mSystem.mText;
        return n;
    }

    // The soldier stands at (64, 0, 40) facing the view, which looks along +x
    // from x -100 at the given height.
    void Render(float z)
    {
        SFrameDef f{};
        f.mnWidth = mpRender->mnWidth;
        f.mnHeight = mpRender->mnHeight;
        f.mFovX = 90;
        // With 90 degrees across, this is the angle for a 4:3 picture: 2 * atan(0.75 * tan 45) =
        // 73.74. The zeroed fields leave the view level, so the centre pixel shows what stands at
        // height z.
        f.mFovY = 73.74f;
        f.mOrigin[0] = -100;
        f.mOrigin[2] = z;
        f.mTime = 1.5f;
        f.mnNumEntities = 2;
        f.mpEntities = mList;
        ASSERT_EQ(mpRender->mfLock(0, 0, 1.5f, 1.5f), 1);
        mpRender->mfRenderFrame(&f);
        // Four bytes a pixel, cleared first so that nothing of an earlier frame can be counted.
        // The pixels are read back before the unlock.
        mFrame.assign((size_t)mpRender->mnWidth * mpRender->mnHeight * 4, 0);
        mpRender->mfReadPixels(mFrame.data());
        mpRender->mfUnLock();
    }
    SRGB Centre() const
    {
        // Row h/2, column w/2: for 640 x 480 that is (240 * 640 + 320) * 4 = byte 615680. The
        // middle row lies at nearly the same height whether the rows run from the top or from the
        // bottom.
        const unsigned char* p = &mFrame[((size_t)(mpRender->mnHeight / 2) * mpRender->mnWidth + mpRender->mnWidth / 2) * 4];
        return { p[0], p[1], p[2] };
    }
    int Count(bool (*is)(const SRGB&)) const
    {
        int n = 0;
        for (size_t i = 0; i + 3 < mFrame.size(); i += 4)
            n += is(SRGB{ mFrame[i], mFrame[i + 1], mFrame[i + 2] });
        return n;
    }

    void Soldier(int model)
    {
        // Clearing the whole entity also resets the zone bytes, the flags and the weapon fields
        // left by an earlier use. It zeroes the axes too, so the loop below writes the ones of an
        // identity matrix.
        memset(&mEnt, 0, sizeof mEnt);
        mEnt.mnModel = (uint8_t)model;
        mEnt.mOrigin[0] = 64;
        mEnt.mOrigin[2] = 40;
        mEnt.mAngles[1] = 180;
        for (int i = 0; i < 3; i++)
            mEnt.mAxes[i][i] = 1;
    }
};

// The body is a function try block: a text thrown from anywhere inside becomes the failure
// message, and TearDown still runs.
TEST_F(MotionDisplay, TheSoldierShowsHeadAndTorsoWhereTheyProjectAndHidesAZone)
try
{
    for (const char* path : { "1", "0" })
    {
        SCOPED_TRACE(std::string("r_MotModelRenderType ") + path);
        if (mpRender)
        {
            mpRender->mfFreeResources(1);   // the models load again for the path
            mpRender->mfClose(0);
            delete mpRender;
            mpRender = nullptr;
        }
        Open();
        // A restart-map variable: set as the next level would find it.
        CVariable* type = FindVariable("r_MotModelRenderType");
        ASSERT_NE(type, nullptr);
        // The value must change after Open but before Model, because the soldier builds its
        // elements for the path in force when it loads.
        type->mnValue = atoi(path);
        type->mValue = (float)type->mnValue;
        int soldier = Model("players/soldier.nmd");
        CRModelMotion* m = static_cast<CRModelMotion*>((*mServices.pppModels)[soldier]);
        // The element slot runs opposite to the variable: path 1 fills slot 0, path 0 fills slot
        // 1.
        ASSERT_NE(m->mBones[4].mpElements[path[0] == '0' ? 1 : 0], nullptr) << "loaded for the path";
        Soldier(soldier);
        // The soldier's origin is at 40, so the view at 71 looks at the point 31 above it, on the
        // head; 18 above it is the chest.
        Render(40 + 31);
        SRGB c = Centre();
        EXPECT_TRUE(IsHead(c)) << c.r << " " << c.g << " " << c.b;
        Render(40 + 18);
        c = Centre();
        EXPECT_TRUE(IsTorso(c)) << c.r << " " << c.g << " " << c.b;
        // Zone 0 is the head: 0x80 hides it, the torso stays.
        mEnt.mZones[0] = 0x80;
        Render(40 + 31);
        c = Centre();
        EXPECT_FALSE(IsHead(c)) << c.r << " " << c.g << " " << c.b;
        // No head pixel may be left anywhere in the frame, while some torso pixels must be, which
        // rules out that the whole soldier has vanished.
        EXPECT_EQ(Count(IsHead), 0);
        EXPECT_GT(Count(IsTorso), 0);
    }
}
catch (const char* text)
{
    FAIL() << text;
}

TEST_F(MotionDisplay, TheCarriedPistolShowsItsFlashOnlyWithTheFlashFlag)
try
{
    Open();
    int soldier = Model("players/soldier.nmd");
    int hands = Model("hands/pistol.nmd");
    CRModelMotion* m = static_cast<CRModelMotion*>((*mServices.pppModels)[soldier]);
    int weaponBone = m->mfGetBoneByName("Weapon");
    // Index 0 is refused along with negative results, before the cast to a byte could hide them.
    ASSERT_GT(weaponBone, 0);
    Soldier(soldier);
    mEnt.mnWeaponBone = (uint8_t)weaponBone;
    mEnt.mnWeaponModel = (uint8_t)hands;
    mEnt.mnFlags = RF_WEAPON | RF_WEAPONFLASH;
    Render(40 + 10);
    EXPECT_GT(Count(IsFlash), 0);
    // Copied after the flash frame, so the comparison at the end covers the frame drawn without
    // the flash flag.
    uint8_t zones[NUM_ENTITY_ZONES];
    memcpy(zones, mEnt.mZones, sizeof zones);
    mEnt.mnFlags = RF_WEAPON;
    Render(40 + 10);
    // Zero here also shows that nothing else in the scene passes IsFlash, so the pixels counted
    // before came from the flash.
    EXPECT_EQ(Count(IsFlash), 0);
    EXPECT_EQ(memcmp(zones, mEnt.mZones, sizeof zones), 0) << "the entity's bytes stay";
}
catch (const char* text)
{
    FAIL() << text;
}

} // namespace
