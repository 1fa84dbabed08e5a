// Vertex programs over the recording table: the definition's tokens as
// build calls, the refused ones with their messages, the error window of a
// load, dynamic parameters following a wave between switch-ons.
#include "DrawGLTestSupport.h"
#include <cstring>
#include "Engine/App/RenderDriver.h"
#include "RenderDll/Common/Effector.h"

namespace {

// Gives each test its own stub system and a renderer built through the module's hooks, with the
// recorders installed so that a test can compare the exact GL calls. Programs are made by name in
// the renderer's table through Program, and the fixture deletes them in TearDown, so a test holds
// only borrowed pointers.
class DrawGLVPrograms : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    CRender3DOpenGL*    R = nullptr;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    // Zeroed, aligned storage used as an SEffector without running its constructor or destructor.
    // SetUp fills in msName alone, which is the 'hw_wall' quoted in the expected messages.
    alignas(SEffector) unsigned char mEffector[sizeof(SEffector)] = {};

    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        gGLRecorder = SGLRecorder();
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        // Asked for only after mpConstruct has returned a renderer.
        R = H->Renderer();
        InstallRecorders(H);
        snprintf(reinterpret_cast<SEffector*>(mEffector)->msName, 64, "%s", "hw_wall");
    }

    void TearDown() override
    {
        // A fatal failure in SetUp still leads here, possibly before a renderer exists.
        if (mpRender)
        {
            // The programs go first: clearing the table issues glDeleteProgramsNV, so the renderer
            // and the recorders must still be there.
            H->VProgramClearAll();
            H->FreeLibrary();
            delete mpRender;
        }
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Compiles body into the table's program of that name. Failure of the compile is reported only
    // through result; a caller that passes none goes on with whatever was compiled.
    CVProgram_GL* Program(const char* name, const std::string& body, int* result = nullptr)
    {
        CVProgram* vp = H->VProgramForName(name, 0);
        EXPECT_NE(vp, nullptr);
        // mfCompile takes a writable buffer, so it gets a copy. The copy dies on return, and what
        // a test reads later, such as mpScript, has to be the program's own.
        std::string text = body;
        int r = vp->mfCompile(&text[0], reinterpret_cast<SEffector*>(mEffector));
        if (result)
            *result = r;
        return static_cast<CVProgram_GL*>(vp);
    }
};

const double VP = GL_VERTEX_PROGRAM_NV;

SGLCall Param(int reg, double x, double y, double z, double w)
{
    // A braced list refuses a non-constant int where a double is wanted, hence the cast of reg;
    // the GL constants need none.
    return Call("glProgramParameter4fvNV", { VP, (double)reg, x, y, z, w });
}

TEST_F(DrawGLVPrograms, DefinitionTokensBecomeTheBuildsCalls)
{
    // A refused token costs only itself: compile and build still return 1, and a good TrackMatrix
    // after a bad one still takes effect.
    struct
    {
        const char*          mpWhat;
        // Comp fills x, y, z, w in turn and All fills what is left without moving the position.
        // Comp 1 then All 2 gives 1 2 2 2, while All 3 followed by four Comps of 1 gives 1 1 1 1,
        // a fifth being dropped silently. An unknown Comp still uses up its place: 'Noise' then 4
        // gives 0 4 0 0.
        const char*          mpBody;
        std::vector<SGLCall> mBetween;      // after the bind, before the unbind
        // Null means that nothing at all may be logged.
        const char*          mpMessage;
    } cases[] = {
        { "composite matrix into 4 to 7", "TrackMatrix (4 GL_MODELVIEW_PROJECTION_NV GL_IDENTITY_NV)\n",
          { Call("glTrackMatrixNV", { VP, 4, GL_MODELVIEW_PROJECTION_NV, GL_IDENTITY_NV }) }, nullptr },
        { "words without case, a quoted value", "TrackMatrix 'gl_matrix3_nv' = x\nTrackMatrix '8 gl_modelview gl_inverse_transpose_nv'\n",
          { Call("glTrackMatrixNV", { VP, 8, GL_MODELVIEW, GL_INVERSE_TRANSPOSE_NV }) },
          "Invalid parameters for TrackMatrix int Effector 'hw_wall'\n" },
        { "two items", "TrackMatrix (4 GL_MODELVIEW)\n", {},
          "Invalid parameters for TrackMatrix int Effector 'hw_wall'\n" },
        { "nothing given", "TrackMatrix\n", {}, "Missing parameters for TrackMatrix int Effector 'hw_wall'\n" },
        { "an address inside a matrix", "TrackMatrix '6 GL_MODELVIEW GL_IDENTITY_NV'\n", {},
          "Invalid TrackMatrix address 6 in Effector 'hw_wall' (0 to 92, a multiple of 4)\n" },
        { "past the last matrix", "TrackMatrix '96 GL_MODELVIEW GL_IDENTITY_NV'\n", {},
          "Invalid TrackMatrix address 96 in Effector 'hw_wall' (0 to 92, a multiple of 4)\n" },
        { "an unknown word", "TrackMatrix '0 GL_PROJECTION GL_IDENTITY_NV'\n", {},
          "Unknown matrix or transform 'GL_PROJECTION GL_IDENTITY_NV' for TrackMatrix in Effector 'hw_wall'\n" },
        { "two components", "StatParam { Reg = 9\n Comp = 1.0\n Comp = 1.0\n }\n", { Param(9, 1, 1, 0, 0) },
          nullptr },
        { "all from the start", "StatParam { Reg ' 12'\n All = 0.5\n }\n", { Param(12, 0.5, 0.5, 0.5, 0.5) }, nullptr },
        { "all after one", "StatParam { Reg = 1\n Comp = 1\n All = 2\n }\n", { Param(1, 1, 2, 2, 2) }, nullptr },
        { "a fifth component", "StatParam { Reg = 2\n All = 3\n Comp = 1\n Comp = 1\n Comp = 1\n Comp = 1\n Comp = 5\n }\n",
          { Param(2, 1, 1, 1, 1) }, nullptr },
        { "an unknown component", "StatParam { Reg = 3\n Comp 'Noise' = 1\n Comp = 4\n }\n", { Param(3, 0, 4, 0, 0) },
          "Unknown component type 'Noise' for params section in Effector 'hw_wall'\n" },
        { "no register", "StatParam { Comp = 1\n }\n", {}, "Params section without Reg in Effector 'hw_wall' (skipped)\n" },
        { "a register past the constants", "StatParam { Reg = 96\n Comp = 1\n }\n", {},
          "Invalid Reg 96 for Params section in Effector 'hw_wall' (0 to 95)\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mpWhat);
        mSystem.Clear();
        gGLRecorder.mCalls.clear();
        int result = 0;
        // The case's description doubles as the program name, so every case starts with a fresh,
        // unbuilt program.
        CVProgram_GL* vp = Program(c.mpWhat, c.mpBody, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(vp->mfBuild(), 1);
        // mnProgram is read after the build, when the generated name is known.
        std::vector<SGLCall> calls = { Call("glGenProgramsNV", { 1 }), Call("glBindProgramNV", { VP, (double)vp->mnProgram }) };
        calls.insert(calls.end(), c.mBetween.begin(), c.mBetween.end());
        calls.push_back(Call("glBindProgramNV", { VP, 0 }));
        EXPECT_EQ(gGLRecorder.mCalls, calls);
        if (c.mpMessage)
            EXPECT_TRUE(mSystem.HasLine(3, c.mpMessage)) << mSystem.mText;
        else
            EXPECT_EQ(mSystem.mText, "");
        gGLRecorder.mCalls.clear();
        EXPECT_EQ(vp->mfBuild(), 1);            // once only
        EXPECT_TRUE(gGLRecorder.mCalls.empty());
    }
}

TEST_F(DrawGLVPrograms, ScriptIsLoadedAndAnErrorShowsItsWindowInsideTheText)
{
    int result = 0;
    // Unlike a bad TrackMatrix or parameter block, a Script without a program in it fails the
    // whole compile.
    Program("bad", "TrackMatrix (0 GL_MODELVIEW GL_IDENTITY_NV)\nScript { no program here }\n", &result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(mSystem.HasLine(3, "Invalid script\n"));

    const std::string script = "!!VP1.0\nMOV o[HPOS], v[OPOS];\nEND";
    // The window starts ten characters before the error, or at 0, and runs for up to 30. The
    // script has 33 characters: an error at 15 shows from 5 to the end, 28 characters, and one at
    // 31 shows the last 12, from 21.
    struct { int at; std::string window; } cases[] = {
        { -1, "" },
        { 3, script.substr(0, 30) },
        { 15, script.substr(5, 30) },
        // The stored text ends in the blank before the brace: short of it.
        { (int)script.size() - 2, script.substr(script.size() - 12) },
        { 500, "" },                            // a position past the text shows nothing of it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.at);
        mSystem.Clear();
        gGLRecorder.mCalls.clear();
        // Set before mfBuild, which does the load; -1 stands for a load without error.
        gGLRecorder.mnProgramErrorAt = c.at;
        // A built program does not load again, so each position gets a new name.
        std::string name = "load" + std::to_string(c.at);
        CVProgram_GL* vp = Program(name.c_str(), "Script { " + script + " }\n");
        ASSERT_NE(vp->mpScript, nullptr);
        EXPECT_EQ(std::string(vp->mpScript), script + " ");
        vp->mfBuild();
        // The length is 34: the script's 33 characters and the blank kept before the brace,
        // without the terminator.
        EXPECT_NE(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(),
                            Call("glLoadProgramNV", { VP, (double)vp->mnProgram, (double)script.size() + 1 })),
                  gGLRecorder.mCalls.end());
        if (c.at == -1)
            EXPECT_EQ(mSystem.mText, "");
        else
            EXPECT_EQ(mSystem.mText, "program error:\n" + c.window + "\n");
    }
}

// A wave in a dynamic block follows the time at each switch-on; in a static
// block it was read once, at build.
TEST_F(DrawGLVPrograms, DynamicWaveChangesBetweenSwitchOnsAndStaticOneDoesNot)
{
    mpRender->mfRB_Alloc();                    // the wave tables
    // With these settings the wave's value equals the time, and 0.25 and 0.5 are exact in binary,
    // so the recorded values can be compared for equality.
    const char* wave = "Comp 'Wave' { Type = SawTooth\n Level = 0\n Amp = 1\n Phase = 0\n Freq = 1\n }\n";
    CVProgram_GL* vp = Program("wave", std::string("DynParam { Reg = 20\n") + wave + "}\nStatParam { Reg = 21\n" +
                                           wave + "}\n");
    *H->mpRenderTime = 0.25f;
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(vp->mfSet(1), 0);                 // not built
    EXPECT_TRUE(gGLRecorder.mCalls.empty());
    // The time is already 0.25 here, and that is the value the static register 21 keeps.
    vp->mfBuild();
    EXPECT_NE(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), Param(21, 0.25, 0, 0, 0)),
              gGLRecorder.mCalls.end());
    double prog = vp->mnProgram;
    for (float t : { 0.25f, 0.5f })
    {
        *H->mpRenderTime = t;
        gGLRecorder.mCalls.clear();
        EXPECT_EQ(vp->mfSet(1), 1);
        // The whole list is compared, so it also shows that register 21 is not sent again at 0.5.
        EXPECT_EQ(gGLRecorder.mCalls, (std::vector<SGLCall>{ Call("glBindProgramNV", { VP, prog }),
                                                             Call("glEnable", { VP }), Param(20, t, 0, 0, 0) }));
    }
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(vp->mfSet(0), 1);
    // Switching off disables the mode and leaves the program bound.
    EXPECT_EQ(gGLRecorder.mCalls, std::vector<SGLCall>{ Call("glDisable", { VP }) });

    // Deleted with the table: its GL program goes, and its name is free.
    gGLRecorder.mCalls.clear();
    H->VProgramClearAll();
    // prog was copied out earlier, since vp must not be touched after the clear.
    EXPECT_EQ(gGLRecorder.mCalls, std::vector<SGLCall>{ Call("glDeleteProgramsNV", { 1, prog }) });
    // With 1 as second argument a missing name gives null and a message, where the 0 used by
    // Program yields a program to compile.
    EXPECT_EQ(H->VProgramForName("wave", 1), nullptr);
    EXPECT_TRUE(mSystem.HasLine(3, "Couldn't find VertexProgram 'wave'\n"));

}

} // namespace
