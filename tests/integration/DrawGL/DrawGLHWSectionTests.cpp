// Hardware sections on the recording table: the section compiler of the
// hardware folder (declared shaders and programs, shade layers, the
// section's program) and the flush that switches them around the layers.
#include "DrawGLSceneSupport.h"
#include "TempDir.h"
#include "TestFile.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/DrawGL_dll/GLHWSection.h"

namespace {

// What the sections hold (the driver's section records).
CVProgram* Program(const SHWSection* hw)
{
    return hw->mpOwned ? static_cast<const SHWPrograms*>(hw->mpOwned)->mpVProgram : nullptr;
}
CPShader* Shader(const SShadeLayer* sl)
{
    return sl->mpOwned ? static_cast<const SHWPrograms*>(sl->mpOwned)->mpPShader : nullptr;
}

const char kDeclarations[] =
    "  DeclareVProgram 'Wave' { Script { !!VP1.0\nMOV o[HPOS], v[OPOS];\nEND } }\n"
    "  DeclarePShader 'Modulate' { CombinersStat { !!RC1.0 { rgb { spare0 = tex0 * col0; } } } }\n";

class DrawGLHWSections : public DrawGLScene
{
protected:
    void SetUp() override
    {
        DrawGLScene::SetUp();
        Construct();
        R->mnDeviceFlags = RFT_MULTITEXTURE | RFT_NV_RC | RFT_NV_VP | RFT_NV_TS | RFT_HW_GF3;
        H->ResetNVParseChecks();
    }
    void TearDown() override
    {
        for (SEffector* ef : mEffectors)
            S->FreeEffector(ef);
        mEffectors.clear();
        H->PShaderClearAll();
        H->VProgramClearAll();
        DrawGLScene::TearDown();
    }

    SEffector* Compile(const char* name, const std::string& body, int folder = 1)
    {
        SEffector* ef = Effector(name);
        S->CompileBody(ef, body.c_str(), folder);
        return ef;
    }

    // The calls that switch programs and shaders and the draws.
    static std::vector<std::string> Switches()
    {
        std::vector<std::string> out;
        for (const SGLCall& c : gGLRecorder.mCalls)
            for (const char* p : { "glEnable(34336)", "glDisable(34336)", "glEnable(34082)", "glDisable(34082)",
                                   "glDrawElements" })
                if (c.mText.rfind(p, 0) == 0)
                    out.push_back(c.mText);
        return out;
    }
};

// A section with its program, a shade layer with a pixel shader and one
// without: the program is on around both layers, the shader around its own.
TEST_F(DrawGLHWSections, ProgramsAndShadersAreSwitchedAroundTheirShadeLayers)
{
    SEffector* ef = Compile("hw_wall", std::string("HW\n{\n") + kDeclarations +
                                           "  VProgram = Wave\n"
                                           "  ShadeLayer { Layer { Map = $Whiteimage } PShader = Modulate }\n"
                                           "  ShadeLayer { Layer { Map = $Whiteimage Blend = 'ONE ONE' } }\n"
                                           "}\n");
    EXPECT_EQ(mSystem.mText.find("Couldn't"), std::string::npos) << mSystem.mText;
    ASSERT_EQ(ef->mHWSections.mnUse, 1);
    SHWSection* hw = ef->mHWSections.mpData[0];
    ASSERT_EQ(hw->mPasses.mnUse, 2);
    CVProgram* wave = H->VProgramForName("Wave", 1);
    CPShader*  modulate = H->PShaderForName("Modulate", 1);
    ASSERT_TRUE(wave && modulate);
    EXPECT_EQ(Program(hw), wave);
    EXPECT_EQ(Shader(hw->mPasses.mpData[0]), modulate);
    EXPECT_EQ(Shader(hw->mPasses.mpData[1]), nullptr);
    for (SShadeLayer* sl : { hw->mPasses.mpData[0], hw->mPasses.mpData[1] })
        EXPECT_EQ(sl->mPass.mLayers.mnUse, 1);
    EXPECT_EQ(hw->mPasses.mpData[0]->mPass.mnBlend & 0xff, 0u);
    EXPECT_EQ(ef->mpDrawRoutine, reinterpret_cast<void*>(mpRender->mfGetDrawRoutine(6)));

    CRendElement* quad = QuadMesh(0, 0, 10, 10);
    gGLRecorder.mCalls.clear();
    S->Start(ef, 0);
    quad->mfFill();
    mpRender->mfRB_End();
    const std::string draw = "glDrawElements(4, 6, 5125, 0)";
    EXPECT_EQ(Switches(), (std::vector<std::string>{ "glEnable(34336)", "glEnable(34082)", draw, "glDisable(34082)",
                                                     draw, "glDisable(34336)" }));
    EXPECT_EQ(S->mpCounters->mnBatches, 1);
}

// An element that draws itself in a hardware effector's batch gets the
// first section's program around its passes.
TEST_F(DrawGLHWSections, AnElementBatchRunsUnderTheFirstSectionsProgram)
{
    SEffector* ef = Compile("hw_tree", std::string("HW\n{\n") + kDeclarations + "  VProgram = Wave\n}\n");
    ASSERT_EQ(ef->mHWSections.mnUse, 1);
    S->AddPass(ef, 0x100, 1, nullptr);
    CREBranches* b = S->NewBranches();
    mElements.push_back(b);
    b->mnSides = 3;
    for (int i = 0; i < 8; i++)
        b->mVerts.mfAddElem(SRE3f{ { (float)i, 0, 0 } });
    b->mNormals.mfAdd(8);
    b->mTexCoords.mfAdd(8);
    for (uint32_t i = 0; i < 8; i++)
        b->mStripIndices.mfAddElem(i);
    Set("gl_PreBuildGeometry", "0");
    gGLRecorder.mCalls.clear();
    S->Start(ef, 0);
    RB->pHWElement = b;
    mpRender->mfRB_End();
    EXPECT_EQ(Switches(), (std::vector<std::string>{ "glEnable(34336)", "glDrawElements(5, 8, 5125, 0)",
                                                     "glDisable(34336)" }));
}

// What the compiler refuses or leaves out, each with its message.
TEST_F(DrawGLHWSections, RefusalsLeaveTheSectionOrItsPartsOut)
{
    struct Case
    {
        const char* what;
        std::string body;
        int         folder, sections, layers;
        const char* message;
    } cases[] = {
        { "the common folder", "HW { ShadeLayer { Layer { Map = $Whiteimage } } }", 0, 0, 0,
          "Hardware section not allowed for Effector 'x'\n" },
        { "declarations alone", std::string("HW {\n") + kDeclarations + "}", 1, 0, 0, nullptr },
        { "an unknown shader", "HW { ShadeLayer { Layer { Map = $Whiteimage } PShader = Nowhere } }", 1, 1, 1,
          "Couldn't find Pixel Shader 'Nowhere'\n" },
        { "a layer without its texture", "HW { ShadeLayer { Layer { Map = $Whiteimage } Layer { Blend = 'ONE ONE' } } }",
          1, 1, 1, "Couldn't load Texture '' in Effector 'x'\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mSystem.Clear();
        SEffector* ef = Compile("x", c.body, c.folder);
        EXPECT_EQ(ef->mHWSections.mnUse, c.sections);
        if (c.sections)
        {
            ASSERT_EQ(ef->mHWSections.mpData[0]->mPasses.mnUse, 1);
            SShadeLayer* sl = ef->mHWSections.mpData[0]->mPasses.mpData[0];
            EXPECT_EQ(sl->mPass.mLayers.mnUse, c.layers);
            EXPECT_EQ(Shader(sl), nullptr);
        }
        if (c.message)
            EXPECT_TRUE(mSystem.Has(c.message)) << mSystem.mText;
    }
}

// A declaration that does not compile throws a new object away, but keeps
// one that a section already holds.
TEST_F(DrawGLHWSections, AFailedDeclarationDropsOnlyANewObject)
{
    const char bad[] = "HW { DeclareVProgram 'Wave' { Script { no program here } } }";
    Compile("a", std::string("HW {\n") + kDeclarations + "}");
    SEffector* user = Compile("b", "HW { VProgram = Wave }");
    CVProgram* wave = H->VProgramForName("Wave", 1);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(user->mHWSections.mnUse, 1);
    EXPECT_EQ(Program(user->mHWSections.mpData[0]), wave);
    mSystem.Clear();
    Compile("c", bad);
    EXPECT_TRUE(mSystem.Has("Invalid script")) << mSystem.mText;
    EXPECT_EQ(H->VProgramForName("Wave", 1), wave);

    Compile("d", "HW { DeclareVProgram 'Fresh' { Script { no program here } } }");
    EXPECT_EQ(H->VProgramForName("Fresh", 1), nullptr);
}

// The sample scripts of the build: the hardware folder of the board class
// and the common folder's bump wall, as the open scans them.
class DrawGLSampleEffectors : public DrawGLScene
{
protected:
    std::string mEfPath, mHWPath, mTexPath;

    void SetUp() override
    {
        DrawGLScene::SetUp();
        const char* build = getenv("NORVA_BUILD");
        std::string root = std::string(build ? build : "..") + "/Data/";
        mEfPath = root + "Effectors/";
        mHWPath = root + "HWEffectors/";
        mTexPath = root + "Textures/";
        mServices.szEffectorsPath = const_cast<char*>(mEfPath.c_str());
        mServices.szHWEffectorsPath = const_cast<char*>(mHWPath.c_str());
        mServices.szTexturesPath = const_cast<char*>(mTexPath.c_str());
        Construct();
    }
    void TearDown() override
    {
        Set("r_UseHWEffectors", "0");
        H->PShaderClearAll();
        H->VProgramClearAll();
        DrawGLScene::TearDown();
    }

    SEffector* Wall(uint32_t flags, const char* hw)
    {
        R->mnDeviceFlags = (int)flags;
        H->ResetNVParseChecks();
        H->PShaderClearAll();
        H->VProgramClearAll();
        Set("r_UseHWEffectors", hw);
        S->ClearEffectors();
        mSystem.Clear();
        S->InitEffectors();
        return S->EffectorForName("base/wall", -2, 1, 0);
    }

    // The flush as the call log writes it (OpenGL.log's lines).
    std::string Logged(SEffector* ef)
    {
        CTempDir    dir("norva-hwlog-");
        std::string path = dir / "OpenGL.log";
        FILE*       log = fopen(path.c_str(), "wb");
        EXPECT_NE(log, nullptr);
        if (!log)
            return "";
        R->mpLogFile = log;
        H->SwitchGLLog(1);
        Flush(ef, {});
        H->SwitchGLLog(0);
        R->mpLogFile = nullptr;
        fclose(log);
        return ReadFile(path);
    }
    // Whether the lines appear in this order.
    static bool InOrder(const std::string& text, const std::vector<std::string>& lines)
    {
        size_t at = 0;
        for (const std::string& l : lines)
        {
            size_t found = text.find("\n" + l + "\n", at);
            if (found == std::string::npos)
                return false;
            at = found + 1;
        }
        return true;
    }

    std::vector<std::string> Flush(SEffector* ef, const std::vector<std::string>& prefixes)
    {
        CRendElement* quad = QuadMesh(0, 0, 10, 10);
        gGLRecorder.mCalls.clear();
        S->Start(ef, 0);
        quad->mfFill();
        mpRender->mfRB_End();
        std::vector<std::string> out;
        for (const SGLCall& c : gGLRecorder.mCalls)
            for (const std::string& p : prefixes)
                if (c.mText.rfind(p, 0) == 0)
                    out.push_back(c.mText);
        return out;
    }
};

// GeForce3 boards read GF3/, GeForce2 boards GF2/ (without texture shaders):
// the system programs compile, the wall is one shade layer of its texture
// and lightmap under the sample program and shader. (The second layer's
// warning of an opaque map after layer 0 stands: layers of a shade layer
// are combined by its shader, but the check is the one of plain passes.)
TEST_F(DrawGLSampleEffectors, HardwareFolderOfTheBoardClassGivesTheWallItsPrograms)
{
    const uint32_t common = RFT_MULTITEXTURE | RFT_NV_RC | RFT_NV_VP | RFT_CUBEMAP;
    struct Case
    {
        const char* folder;
        uint32_t    flags;
        bool        textureShader;
    } cases[] = { { "OpenGL/GF3/", common | RFT_NV_TS | RFT_HW_GF3, true },
                  { "OpenGL/GF2/", common | RFT_HW_GF2, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        SEffector* ef = Wall(c.flags, "1");
        EXPECT_TRUE(mSystem.Has("Load all hardware effectors (scanning directory '" + mHWPath + c.folder + "')"))
            << mSystem.mText;
        for (const char* system : { "VProgramms", "PShaders" })
            EXPECT_FALSE(S->EffectorForName(system, -1, 0, 0)->mnFlags & EF_NOTFOUND) << system;
        EXPECT_EQ(mSystem.mText.find("rror"), std::string::npos) << mSystem.mText;
        EXPECT_EQ(mSystem.mText.find("Couldn't"), std::string::npos) << mSystem.mText;
        ASSERT_FALSE(ef->mnFlags & EF_NOTFOUND);
        ASSERT_EQ(ef->mHWSections.mnUse, 1);
        SHWSection* hw = ef->mHWSections.mpData[0];
        EXPECT_EQ(Program(hw), H->VProgramForName("LitTransform", 1));
        ASSERT_EQ(hw->mPasses.mnUse, 1);
        EXPECT_EQ(hw->mPasses.mpData[0]->mPass.mLayers.mnUse, 2);
        EXPECT_EQ(Shader(hw->mPasses.mpData[0]), H->PShaderForName("Lightmapped", 1));

        std::vector<std::string> want = { "glEnable(34336)", "glEnable(34082)" };
        if (c.textureShader)
            want.push_back("glEnable(34526)");
        want.push_back("glDrawElements(4, 6, 5125, 0)");
        want.push_back("glDisable(34082)");
        if (c.textureShader)
            want.push_back("glDisable(34526)");
        want.push_back("glDisable(34336)");
        EXPECT_EQ(Flush(ef, { "glEnable(34336)", "glDisable(34336)", "glEnable(34082)", "glDisable(34082)",
                              "glEnable(34526)", "glDisable(34526)", "glDrawElements" }),
                  want);
        // The same frame in the call log: the program bound, the combiners
        // replayed, the draw, both switched off.
        std::string log = Logged(ef);
        EXPECT_TRUE(InOrder(log, { "glBindProgramNV", "glCombinerInputNV", "glCombinerParameteriNV",
                                   "glDrawElements (GL_TRIANGLES, 6, GL_UNSIGNED_INT, MEM)", "glDisable (Unknown)" }))
            << log;
    }
}

// Without hardware effectors a dot-3 board draws the wall from its bump
// body: one pass of base, normal map and gloss, drawn by the bump passes.
TEST_F(DrawGLSampleEffectors, BumpBoardDrawsTheBumpWall)
{
    SEffector* ef = Wall(RFT_MULTITEXTURE | RFT_NV_RC | RFT_CUBEMAP | RFT_BUMP_DOT3, "0");
    R->mnAlphaBits = 8;
    Realloc();
    EXPECT_EQ(mSystem.mText.find("Couldn't"), std::string::npos) << mSystem.mText;
    ASSERT_FALSE(ef->mnFlags & EF_NOTFOUND);
    EXPECT_EQ(ef->mHWSections.mnUse, 0);
    ASSERT_EQ(ef->mPasses.mnUse, 1);
    EXPECT_EQ(ef->mPasses.mpData[0].mLayers.mnUse, 3);
    EXPECT_EQ(Flush(ef, { "glBlendFunc", "glDrawElements" }),
              (std::vector<std::string>{ "glDrawElements(4, 6, 5125, 0)", "glBlendFunc(774, 0)",
                                         "glDrawElements(4, 6, 5125, 0)", "glBlendFunc(772, 1)",
                                         "glDrawElements(4, 6, 5125, 0)" }));
    std::string log = Logged(ef);
    const std::string draw = "glDrawElements (GL_TRIANGLES, 6, GL_UNSIGNED_INT, MEM)";
    EXPECT_TRUE(InOrder(log, { draw, "glDepthFunc (GL_EQUAL)", "glBlendFunc (GL_DST_COLOR, GL_ZERO)", draw,
                               "glBlendFunc (GL_DST_ALPHA, GL_ONE)", draw, "glDepthFunc (GL_LEQUAL)" }))
        << log;
}

} // namespace
