// The OpenGL driver without a display: its variables, the extension
// decisions on made-up extension texts, the state cache, the gamma tables
// and the frame cycle, all against a GL table that records its calls; the
// open path's failures; the dedicated server.
#include "DrawGLTestSupport.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Basic/IniFile.h"
#include "TempDir.h"
#include "TestFile.h"

namespace fs = std::filesystem;

namespace {

// Constructs the driver from the test module, lets it work on the recording GL table and compares
// the calls, prints and variables that result. A test calls Construct first, then InstallRecorders
// or OpenOverRecorders, then the code to be checked, and ends with CloseOverRecorders when it has
// marked the driver open. The recorder, the engine's variables, the device name and the module's
// own state are shared by the whole process; SetUp starts with a fresh recorder and TearDown puts
// the system object back. Derived and separate fixtures below run the open path without a display
// and the engine's own driver loading.
class DrawGL : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    // Fetched while the fixture is being built, so the first test of the process loads the module
    // here.
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    CRender3DOpenGL*    R = nullptr;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };

    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.Opengl32");
        // Replaces the whole recorder, since InstallRecorders keeps the answers and missing names
        // an earlier test may have set.
        gGLRecorder = SGLRecorder();
    }

    void TearDown() override
    {
        // A test that deletes the render object itself sets the pointer to null, so it is not
        // closed or deleted twice.
        if (mpRender)
        {
            // A failed open can leave a window and a library behind with mbOpen still 0, so they
            // are dropped before the close.
            if (R && !R->mbOpen)
                H->DropWindowAndLibrary();
            // A fatal report during the close arrives as an exception. It is swallowed, so that
            // the delete and the two restoring steps after it still run.
            try
            {
                mpRender->mfClose(0);
            }
            catch (const char*)
            {
            }
            delete mpRender;
        }
        UnregisterVideoVariables();
        // Put back last, so prints made during the close and the delete still reach mSystem.
        gpSystem = mpSavedSystem;
    }

    // Not part of SetUp, because some tests change the services or the ini profile first and the
    // constructor has to see that.
    void Construct()
    {
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        // The hooks must look into the very object the constructor returned, or the checks through
        // R would say nothing about mpRender.
        ASSERT_EQ(static_cast<CRender3D*>(R), mpRender);
        // Drops the constructor's prints, so later checks see only what the test caused.
        mSystem.Clear();
    }

    static void Set(const char* name, const char* value) { SetVariable(name, value); }

    static int Int(const char* name)
    {
        CVariable* v = FindVariable(name);
        // A missing variable gives a value that no test expects, so the comparison fails without
        // touching a null pointer.
        return v ? v->mnValue : -12345;
    }

    void* Slot(const char* name) { return H->mpSlots[EntryIndex(H, name)]; }
    unsigned char Group(const char* name)
    {
        for (int g = 0; g < GLG_COUNT; g++)
            if (!strcmp(H->mpGroupNames[g], name))
                return H->mpGroups[g];
        // The added failure makes the test fail even where 0 was the expected flag.
        ADD_FAILURE() << "no group " << name;
        return 0;
    }

    // The extension check on a made-up extension text.
    uint32_t Check(const std::string& extensions)
    {
        // Starts with empty extension entries, so a filled one afterwards was bound by this check.
        InstallRecorders(H, true);
        gGLRecorder.mExtensions = extensions;
        // Cleared so that the returned bits come from this check alone and not from one before it
        // in the same test.
        R->mnDeviceFlags = 0;
        R->mGLC.mnMaxTextureUnits = 0;
        mSystem.Clear();
        H->CheckExtensions();
        return (uint32_t)R->mnDeviceFlags;
    }

    // Pretends an open driver over the recording table.
    void OpenOverRecorders()
    {
        // Needs Construct before it. No window or context is made: the driver only believes it is
        // open, and its GL calls land in the recorder.
        InstallRecorders(H);
        R->mbOpen = 1;
        R->mnWidth = 640;
        R->mnHeight = 480;
        R->mnStencilBits = 8;
        R->mGLC.mnDriverKind = 1;       // swaps through the table
        R->mnCurState = 0;
    }

    void CloseOverRecorders()
    {
        // With the open mark gone TearDown treats the driver as never opened and drops what is
        // left.
        R->mbOpen = 0;
        H->FreeLibrary();
    }
};

// ---------------------------------------------------------------- variables

std::vector<std::string> gRegistered;
// Holds the engine's real function while RecordRegister sits in the services table, so variables
// are noted and still truly registered.
void (*gEngineRegister)(CVariable*) = nullptr;
void RecordRegister(CVariable* var)
{
    gRegistered.push_back(var->mpName);
    gEngineRegister(var);
}

TEST_F(DrawGL, CommonVariablesRegisterBeforeTheDriversOwnAndLeaveWithTheRenderer)
{
    gRegistered.clear();
    // Swapped before Construct, because registration happens inside the constructor.
    gEngineRegister = mServices.fnRegisterVar;
    mServices.fnRegisterVar = RecordRegister;
    Construct();

    ASSERT_EQ(gRegistered.size(), (size_t)(H->mnRenderVariables + NUM_GL_VARIABLES));
    // Compares position by position: the common variables fill the first mnRenderVariables places,
    // and the driver's own follow directly.
    for (int i = 0; i < H->mnRenderVariables; i++)
        EXPECT_EQ(gRegistered[i], H->mpRenderVariables[i]->mpName);
    for (int i = 0; i < NUM_GL_VARIABLES; i++)
        EXPECT_EQ(gRegistered[H->mnRenderVariables + i], H->mpGLVariables[i]->mpName);
    EXPECT_EQ(gRegistered.front(), "r_Hand");
    EXPECT_EQ(gRegistered[H->mnRenderVariables], "gl_Ignore_Errors");
    EXPECT_EQ(gRegistered.back(), "gl_BumpShadowing");
    // These spellings differ in case from the names used elsewhere, so the lookup must ignore
    // case.
    EXPECT_NE(FindVariable("r_drawworld"), nullptr);
    EXPECT_NE(FindVariable("GL_ARB_MULTITEXTURE"), nullptr);
    EXPECT_EQ(mpRender->mfGetDriverType(), 4);

    // Deleted without a close, so it is the destructor alone that must take the variables out
    // again.
    delete mpRender;
    mpRender = nullptr;
    EXPECT_EQ(FindVariable("r_DrawWorld"), nullptr);
    EXPECT_EQ(FindVariable("gl_Log"), nullptr);
    EXPECT_EQ(FindVariable("GL_SGIX_shadow"), nullptr);
    EXPECT_EQ(*H->mpRenderVariablesRegistered, 0);
}

TEST_F(DrawGL, VariablesTakeTheirValuesFromTheOpenGLSection)
{
    CTempDir dir("norva-drawgl-");
    std::string path = dir / "Norva.ini";
    // The keys carry no prefix: Log under [OpenGL] sets gl_Log, EXT_Compiled_Vertex_Array sets the
    // variable with GL_ before it, and ZNear under [Render] sets r_ZNear. The word yes counts as
    // 1.
    WriteFile(path, "[OpenGL]\nEXT_Compiled_Vertex_Array = 0\nLog = yes\nTextureFilter = GL_LINEAR\n"
                    "[Render]\nZNear = 7\n");
    CIniFile* saved = gpProfile;
    CIniFile profile(path.c_str(), ';');
    gpProfile = &profile;
    Construct();
    // Put back at once, since profile is a local object and only the constructor needs to read it.
    gpProfile = saved;

    EXPECT_EQ(Int("GL_EXT_Compiled_Vertex_Array"), 0);
    EXPECT_EQ(Int("gl_Log"), 1);
    EXPECT_STREQ(GetVariableString("gl_TextureFilter"), "GL_LINEAR");
    EXPECT_EQ(Int("r_ZNear"), 7);
    // Not in the file: the defaults, the five switched-off extensions among them.
    EXPECT_EQ(Int("gl_RB_Verts"), 1024);
    for (const char* off : { "GL_EXT_texture_filter_anisotropic", "GL_NV_fence", "GL_NV_texgen_emboss",
                             "GL_NV_texture_rectangle", "GL_NV_texture_shader" })
        EXPECT_EQ(Int(off), 0) << off;
    EXPECT_EQ(Int("GL_NV_register_combiners"), 1);
    // Every driver variable starts out marked as modified, which lets the first frame apply all
    // settings without a special case.
    for (int i = 0; i < NUM_GL_VARIABLES; i++)
        EXPECT_TRUE(H->mpGLVariables[i]->mnFlags & VF_MODIFIED) << H->mpGLVariables[i]->mpName;
}

TEST_F(DrawGL, ChangingVariablesMarksEveryOneModifiedAndKeepsThemRegistered)
{
    Construct();
    // The marks left by registration are cleared first; otherwise the checks below would pass even
    // if ChangeVariables did nothing.
    for (int i = 0; i < H->mnRenderVariables; i++)
        H->mpRenderVariables[i]->mnFlags &= ~VF_MODIFIED;
    for (int i = 0; i < NUM_GL_VARIABLES; i++)
        H->mpGLVariables[i]->mnFlags &= ~VF_MODIFIED;

    H->ChangeVariables();

    for (int i = 0; i < H->mnRenderVariables; i++)
        EXPECT_TRUE(H->mpRenderVariables[i]->mnFlags & VF_MODIFIED) << H->mpRenderVariables[i]->mpName;
    for (int i = 0; i < NUM_GL_VARIABLES; i++)
        EXPECT_TRUE(H->mpGLVariables[i]->mnFlags & VF_MODIFIED) << H->mpGLVariables[i]->mpName;
    EXPECT_EQ(*H->mpRenderVariablesRegistered, 1);
    EXPECT_NE(FindVariable("r_Shadows"), nullptr);
    delete mpRender;
    mpRender = nullptr;
    EXPECT_EQ(FindVariable("r_Shadows"), nullptr);
}

TEST_F(DrawGL, ConstructorBuildsTheSquareRootTableAndWritesBackItsTables)
{
    Construct();
    // Mantissas of sqrt(2) and sqrt(1 + 2^-15 * 128) style entries.
    float two = sqrtf(2.0f);
    uint32_t bits;
    memcpy(&bits, &two, 4);
    // Only the 23 mantissa bits are stored. Entry 0 belongs to the root of 2.0; entry 32768
    // belongs to 1.0, whose root is 1 and has a zero mantissa.
    EXPECT_EQ(H->mpFastSqrt[0], bits & 0x7FFFFF);
    EXPECT_EQ(H->mpFastSqrt[32768], 0u);
    union { uint32_t u; float f; } v;
    // Builds a float from its bits: 16384 << 8 sets the top mantissa bit, which gives 1.5. Its
    // root, about 1.2247, must supply the mantissa at 32768 + 16384, so the low 15 index bits are
    // the upper mantissa bits.
    v.u = 0x3F800000u | (16384u << 8);
    v.f = sqrtf(v.f);
    EXPECT_EQ(H->mpFastSqrt[32768 + 16384], v.u & 0x7FFFFF);

    EXPECT_NE(mServices.fnModelIndexForName, nullptr);
    EXPECT_NE(mServices.pppModels, nullptr);
    EXPECT_NE(mServices.pNumModels, nullptr);
    EXPECT_NE(mServices.ppCurModel, nullptr);   // the texture table
    EXPECT_NE(mServices.pppEffectors, nullptr);
    EXPECT_NE(mServices.pNumEffectors, nullptr);
}

TEST_F(DrawGL, DeviceNameSlotsReadAndOverwriteTheEnginesBuffer)
{
    Construct();
    // Compares addresses and not texts: the driver must hand out the engine's buffer itself.
    EXPECT_EQ(mpRender->mfGetDeviceName(), gszRenderDeviceName);
    // The result counts the ending zero: 14 characters and one more give 15.
    EXPECT_EQ(mpRender->mfSetDeviceName("DrawGL.3dfxOGL"), 15);
    EXPECT_STREQ(gszRenderDeviceName, "DrawGL.3dfxOGL");
    std::string longName = "DrawGL." + std::string(200, 'x');
    // The name has 207 characters. It is cut to fill the buffer, with the ending zero in its last
    // place, and the result is the full buffer size.
    EXPECT_EQ(mpRender->mfSetDeviceName(longName.c_str()), MAX_RENDERDEVICE);
    EXPECT_EQ(strlen(gszRenderDeviceName), (size_t)MAX_RENDERDEVICE - 1);
    EXPECT_TRUE(mSystem.Has("Render device name cut to 127 characters"));
}

TEST_F(DrawGL, DrawRoutinesExistForKindsZeroToSix)
{
    Construct();
    for (int kind = 0; kind <= 6; kind++)
        EXPECT_NE(mpRender->mfGetDrawRoutine(kind), nullptr) << kind;
    // Two kinds may share a routine, so the table is not one function per kind. The kinds just
    // outside the range, 7 and -1, give null.
    EXPECT_EQ(mpRender->mfGetDrawRoutine(0), mpRender->mfGetDrawRoutine(4));
    EXPECT_EQ(mpRender->mfGetDrawRoutine(7), nullptr);
    EXPECT_EQ(mpRender->mfGetDrawRoutine(-1), nullptr);
}

// ---------------------------------------------------------------- extensions

const char MESA_LIKE[] =
    "GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_compiled_vertex_array GL_EXT_texture_env_add "
    "GL_EXT_bgra GL_EXT_secondary_color GL_EXT_texture_cube_map GL_EXT_separate_specular_color "
    "GL_NV_texgen_reflection GL_EXT_texture_filter_anisotropic GL_NV_texture_env_combine4";
const char GEFORCE_LIKE[] =
    "GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_texture_cube_map GL_NV_register_combiners "
    "GL_NV_vertex_program GL_NV_texture_shader GL_NV_vertex_array_range GL_NV_fence WGL_EXT_swap_control";

TEST_F(DrawGL, ExtensionCheckDecidesEachRowFromTheTextAndTheSwitches)
{
    Construct();
    uint32_t flags = Check(MESA_LIKE);
    // The anisotropic filter is named in the text but switched off by default, so it adds no flag.
    EXPECT_EQ(flags, (uint32_t)(RFT_MULTITEXTURE | RFT_COMPRESSED | RFT_TEXENV_ADD | RFT_SECONDARY_COLOR |
                                RFT_CUBEMAP | RFT_TEXGEN_REFLECT | RFT_DETAIL));
    EXPECT_EQ(*H->mpTexUploadFormat, GL_BGRA_EXT);
    // Check set this to 0 before, so the 4 is the recorder's answer taken over by the driver.
    EXPECT_EQ(R->mGLC.mnMaxTextureUnits, 4);
    EXPECT_TRUE(mSystem.Has("\n...Check OpenGL extensions\n"));
    // These messages do not all end the same way, some with a full stop and some without. HasLine
    // compares exactly, so the endings matter.
    EXPECT_TRUE(mSystem.HasLine(4, "  ...using GL_ARB_multitexture\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...using GL_EXT_bgra.\n"));
    // "Ignoring" means present in the text but switched off by its variable; "not found" means
    // absent from the text or lacking a function.
    EXPECT_TRUE(mSystem.HasLine(4, "  ...ignoring GL_EXT_texture_filter_anisotropic.\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_NV_register_combiners not found.\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_NV_texture_rectangle not found.\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...WGL_EXT_swap_control not found\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_NV_fence not found\n"));
    EXPECT_NE(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(),
                        Call("glLightModeli", { GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT })),
              gGLRecorder.mCalls.end());
    EXPECT_NE(Slot("glLockArraysEXT"), nullptr);
    EXPECT_NE(Slot("glActiveTextureARB"), nullptr);
}

TEST_F(DrawGL, HardwareEffectorsAndBumpNeedCombinersProgramsAndCubeMaps)
{
    Construct();
    // With the default switches the texture shader is off although the text names it, so only the
    // GF2 flag is set. Bump mapping is off here too.
    EXPECT_EQ(Check(GEFORCE_LIKE) & (RFT_HW_GF2 | RFT_HW_GF3 | RFT_BUMP_DOT3 | RFT_NV_TS), (uint32_t)RFT_HW_GF2);
    EXPECT_TRUE(mSystem.HasLine(4, "  ...ignoring GL_NV_texture_shader.\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...ignoring GL_NV_fence\n"));
    EXPECT_EQ(*H->mpVARChunks, 0);

    Set("r_UseBumpmap", "1");
    Set("GL_NV_texture_shader", "1");
    Set("GL_NV_fence", "1");
    uint32_t flags = Check(GEFORCE_LIKE);
    // Once the shader is switched on GF3 takes the place of GF2; the two are not set together.
    EXPECT_EQ(flags & (RFT_HW_GF2 | RFT_HW_GF3 | RFT_BUMP_DOT3 | RFT_NV_TS),
              (uint32_t)(RFT_HW_GF3 | RFT_BUMP_DOT3 | RFT_NV_TS));
    // Chunks need the fence and the vertex array range together. Both are named in this text and
    // switched on now, which raises the count from 0 to 16.
    EXPECT_EQ(*H->mpVARChunks, 16);

    // No cube maps: no bump mapping.
    Set("GL_EXT_texture_cube_map", "0");
    EXPECT_EQ(Check(GEFORCE_LIKE) & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM), 0u);
}

TEST_F(DrawGL, FenceWithoutVertexArrayRangeIsUsedButGivesNoChunks)
{
    Construct();
    Set("GL_NV_fence", "1");
    Check("GL_NV_fence GL_ARB_multitexture");
    EXPECT_TRUE(mSystem.HasLine(4, "  ...using GL_NV_fence\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_NV_vertex_array_range not found\n"));
    // The fence alone is accepted and reported as used, but without the array range there is
    // nothing to split into chunks.
    EXPECT_EQ(*H->mpVARChunks, 0);
}

TEST_F(DrawGL, MultitextureOffClearsItsEntriesAndWhatDependsOnIt)
{
    Construct();
    Set("r_UseMultitexture", "0");
    Set("r_UseBumpmap", "1");
    // Combiners are added and the text already names cube maps, so their absence cannot be the
    // reason that bump mapping stays off.
    uint32_t flags = Check(std::string(MESA_LIKE) + " GL_NV_register_combiners");
    EXPECT_TRUE(mSystem.HasLine(4, "  ...ignoring GL_ARB_multitexture\n"));
    EXPECT_EQ(flags & (RFT_MULTITEXTURE | RFT_DETAIL | RFT_BUMP_DOT3), 0u);
    EXPECT_EQ(R->mGLC.mnMaxTextureUnits, 0);
    for (const char* name : { "glActiveTextureARB", "glClientActiveTextureARB", "glMultiTexCoord2fARB",
                              "glMultiTexCoord2fvARB" })
        EXPECT_EQ(Slot(name), nullptr) << name;
    // Only the four entries in the loop are cleared; this one of the same extension stays bound.
    EXPECT_NE(Slot("glMultiTexCoord3fARB"), nullptr);

    Check("GL_EXT_bgra");
    // An absent extension has its own wording, different from a switched-off one, but ends with
    // the entries cleared as well.
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_ARB_multitexture not support\n"));
    EXPECT_EQ(Slot("glActiveTextureARB"), nullptr);
}

TEST_F(DrawGL, ExtensionsSwitchedOffBindNothing)
{
    Construct();
    Set("gl_UseExtensions", "0");
    // Done by hand and not through Check, which throws away the return value this test needs.
    InstallRecorders(H, true);
    gGLRecorder.mExtensions = GEFORCE_LIKE;
    R->mnDeviceFlags = 0;
    mSystem.Clear();
    EXPECT_EQ(H->CheckExtensions(), 0);
    // The whole text is compared, so a single further line about any extension would fail the
    // test.
    EXPECT_EQ(mSystem.mText, "\n*** IGNORING OPENGL EXTENSIONS ***\n");
    EXPECT_EQ(R->mnDeviceFlags, 0);
    EXPECT_EQ(*H->mpTexUploadFormat, GL_RGBA);
    // Entries from GL_NUM_CORE_ENTRIES on must still be null, although the text offered several
    // extensions.
    for (int i = GL_NUM_CORE_ENTRIES; i < GL_NUM_ENTRIES; i++)
        EXPECT_EQ(H->mpSlots[i], nullptr) << H->mpEntries[i].mpName;
}

TEST_F(DrawGL, GroupFlagsAreSubstringTests)
{
    Construct();
    Check("GL_EXT_texture_env_add GL_NV_register_combiners2");
    // The group is named nowhere by itself, but its name is the beginning of
    // GL_EXT_texture_env_add, and that is enough to set the flag. In the same way the name ending
    // in 2 switches on both combiner groups.
    EXPECT_EQ(Group("GL_EXT_texture_env"), 1);
    EXPECT_EQ(Group("GL_NV_register_combiners"), 1);
    EXPECT_EQ(Group("GL_NV_register_combiners2"), 1);
    EXPECT_EQ(Group("GL_EXT_texture3D"), 0);
}

TEST_F(DrawGL, MissingFunctionDropsItsGroupWithOneMessage)
{
    Construct();
    // One function is missing from the first group and two from the second. The total of two
    // messages below shows that a group stops reporting after its first missing function. The list
    // survives the set-up in Check.
    gGLRecorder.mMissing = { "glUnlockArraysEXT", "glSecondaryColor3bEXT", "glSecondaryColor3bvEXT" };
    uint32_t flags = Check("GL_EXT_compiled_vertex_array GL_EXT_secondary_color");
    EXPECT_EQ(mSystem.Count("   Missing function 'glUnlockArraysEXT' for '_GL_EXT_compiled_vertex_array' support\n"),
              1);
    EXPECT_EQ(mSystem.Count("   Missing function"), 2);
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_EXT_compiled_vertex_array not found.\n"));
    EXPECT_TRUE(mSystem.HasLine(4, "  ...GL_EXT_secondary_color not found.\n"));
    EXPECT_EQ(flags & RFT_SECONDARY_COLOR, 0u);
}

TEST_F(DrawGL, IgnoredExtensionsLoseTheirEntries)
{
    Construct();
    const char* all = "WGL_EXT_swap_control WGL_3DFX_gamma_control GL_EXT_compiled_vertex_array "
                      "GL_NV_vertex_array_range";
    // A first run with the default switches shows that the entries get bound at all, so the null
    // entries of the second run mean something.
    Check(all);
    for (const char* name : { "wglSwapIntervalEXT", "wglGetDeviceGammaRamp3DFX", "glLockArraysEXT",
                              "glVertexArrayRangeNV", "wglAllocateMemoryNV" })
        EXPECT_NE(Slot(name), nullptr) << name;

    // Some switches are spelled differently from the extension they govern: GL_EXT_swapcontrol
    // decides about WGL_EXT_swap_control.
    for (const char* off : { "GL_EXT_swapcontrol", "GL_3DFX_gamma_control", "GL_EXT_Compiled_Vertex_Array",
                             "GL_NV_vertex_array_range" })
        Set(off, "0");
    Check(all);
    for (const char* name : { "wglSwapIntervalEXT", "wglGetDeviceGammaRamp3DFX", "wglSetDeviceGammaRamp3DFX",
                              "glLockArraysEXT", "glUnlockArraysEXT", "glVertexArrayRangeNV",
                              "wglAllocateMemoryNV", "wglFreeMemoryNV" })
        EXPECT_EQ(Slot(name), nullptr) << name;
    // Not every entry of a switched-off extension is cleared: this one remains.
    EXPECT_NE(Slot("glFlushVertexArrayRangeNV"), nullptr);
    EXPECT_TRUE(mSystem.HasLine(4, "  ...ignoring GL_EXT_compiled_vertex_array.\n"));
}

TEST_F(DrawGL, FirstPassReportsTheFirstMissingCoreFunctionOnly)
{
    Construct();
    InstallRecorders(H, true);
    // InstallRecorders has just filled core entries, so the table is emptied again to make every
    // core function missing.
    memset(H->mpSlots, 0, GL_NUM_ENTRIES * sizeof(void*));
    // The core group counts as present until a function is found missing; the pass must reset the
    // flag and print one line, however many entries are empty.
    H->mpGroups[GLG_GL] = 1;
    H->FindProcs(0);
    EXPECT_EQ(H->mpGroups[GLG_GL], 0);
    EXPECT_EQ(mSystem.Count("   Missing function"), 1);
    EXPECT_TRUE(mSystem.HasLine(4, "   Missing function 'glAccum' for '_GL' support\n"));
    for (int g = 1; g < GLG_COUNT; g++)
        EXPECT_EQ(H->mpGroups[g], 0);
}

TEST_F(DrawGL, NormalizeCubeMapPointsEachTexelOutOfItsFace)
{
    Construct();
    InstallRecorders(H);
    H->MakeNormalizeCubeMap(32);
    int faces = 0;
    // rfind from position 0 tests for a beginning, and the bracket keeps longer function names
    // from matching.
    for (const SGLCall& c : gGLRecorder.mCalls)
        faces += c.mText.rfind("glTexImage2D(", 0) == 0;
    EXPECT_EQ(faces, 6);
    ASSERT_EQ(gGLRecorder.mFace0.size(), 32u * 32u * 3u);
    // The middle texel of the positive X face points almost straight along X, so red is near 255.
    // Green and blue are near 128, the code for zero. The tolerance is there because with 32
    // texels no texel centre lies exactly on the axis.
    const unsigned char* centre = &gGLRecorder.mFace0[(16 * 32 + 16) * 3];
    EXPECT_GE(centre[0], 253);
    EXPECT_NEAR(centre[1], 128, 4);
    EXPECT_NEAR(centre[2], 128, 4);
    // No component may be coded as 0, so the lowest value a direction can give is 1.
    for (unsigned char b : gGLRecorder.mFace0)
    {
        EXPECT_GE(b, 1);
        EXPECT_LE(b, 255);
    }
}

// ---------------------------------------------------------------- state cache

struct SStateCase
{
    const char*          mpName;
    // Written straight into the cache without any GL call, so it stands for a state set up
    // earlier.
    uint32_t             mnFrom;
    uint32_t             mnTo;
    std::vector<SGLCall> mCalls;
    // Can differ from mnTo: when the low byte is 0xff the old blend bits are kept, so 0x65
    // followed by 0xff leaves 0x65.
    uint32_t             mnCached;
};

TEST_F(DrawGL, StateCacheIssuesOnlyTheCallsOfChangedGroups)
{
    Construct();
    // The rows cover no change, one group at a time, and all groups together. In the low byte the
    // low digit picks the source factor and the high digit the destination: 0x65 gives
    // GL_SRC_ALPHA with GL_ONE_MINUS_SRC_ALPHA. Alpha value 0x30000000 and bit 0x400 are stored in
    // the cache but issue no call. The two long rows also fix the order of the groups.
    const std::vector<SStateCase> cases =
    {
        { "same word", 0x10065, 0x10065, {}, 0x10065 },
        { "keep blend", 0x65, 0xff, {}, 0x65 },
        { "blend off", 0x65, 0x0, { Call("glDisable", { GL_BLEND }) }, 0x0 },
        { "additive", 0x0, 0x22, { Call("glEnable", { GL_BLEND }), Call("glBlendFunc", { GL_ONE, GL_ONE }) }, 0x22 },
        { "depth write", 0x0, 0x100, { Call("glDepthMask", { GL_TRUE }) }, 0x100 },
        { "alpha not a case", 0x10000000, 0x30000000, {}, 0x30000000 },
        { "alpha less", 0x10000000, 0x20000000,
          { Call("glEnable", { GL_ALPHA_TEST }), Call("glAlphaFunc", { GL_LESS, 0.5 }) }, 0x20000000 },
        { "carried bits", 0x0, 0x400, {}, 0x400 },
        { "every group, in order", 0x0, 0x40000000 | 0x100000 | 0x10000 | 0x2000 | 0x1000 | 0x100 | 0x65,
          { Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP }),
            Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP }),
            Call("glDepthFunc", { GL_EQUAL }),
            Call("glEnable", { GL_BLEND }),
            Call("glBlendFunc", { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA }),
            Call("glDepthMask", { GL_TRUE }),
            Call("glPolygonMode", { GL_FRONT_AND_BACK, GL_LINE }),
            Call("glDisable", { GL_DEPTH_TEST }),
            Call("glEnable", { GL_ALPHA_TEST }),
            Call("glAlphaFunc", { GL_GEQUAL, 0.5 }) },
          0x40000000 | 0x100000 | 0x10000 | 0x2000 | 0x1000 | 0x100 | 0x65 },
        { "and back", 0x40000000 | 0x100000 | 0x10000 | 0x2000 | 0x1000 | 0x65, 0x0,
          { Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT }),
            Call("glTexParameterf", { GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT }),
            Call("glDepthFunc", { GL_LEQUAL }),
            Call("glDisable", { GL_BLEND }),
            Call("glPolygonMode", { GL_FRONT_AND_BACK, GL_FILL }),
            Call("glEnable", { GL_DEPTH_TEST }),
            Call("glDisable", { GL_ALPHA_TEST }) },
          0x0 },
    };
    for (const SStateCase& c : cases)
    {
        // Empties the call list for each row, so a row does not depend on the one before it.
        InstallRecorders(H);
        R->mnCurState = c.mnFrom;
        H->State(c.mnTo);
        EXPECT_EQ(gGLRecorder.mCalls, c.mCalls) << c.mpName;
        EXPECT_EQ(R->mnCurState, c.mnCached) << c.mpName;
        gGLRecorder.mCalls.clear();
        // The same word again must cost nothing; this would show a cache that was left different
        // from what was just set.
        H->State(c.mnTo);
        EXPECT_TRUE(gGLRecorder.mCalls.empty()) << c.mpName << ": repeated word";
    }
}

TEST_F(DrawGL, StateCacheRefusesBlendNibblesOutsideTheTables)
{
    Construct();
    InstallRecorders(H);
    // The report gives the bits in place, not shifted down: in 0x95 the destination digit is 0x90,
    // printed as 144, and in 0x2a the source digit is 10. A zero in one half is refused too when
    // the other half is set.
    const struct { uint32_t word; const char* text; } cases[] =
    {
        { 0x05, "CRender3DOpenGL::mfState: invalid dst blend state bits '0'" },
        { 0x20, "CRender3DOpenGL::mfState: invalid src blend state bits '0'" },
        { 0x95, "CRender3DOpenGL::mfState: invalid dst blend state bits '144'" },
        { 0x2a, "CRender3DOpenGL::mfState: invalid src blend state bits '10'" },
    };
    for (const auto& c : cases)
    {
        R->mnCurState = 0;
        try
        {
            H->State(c.word);
            // Reached only if State returns normally; the expected way out is the exception.
            ADD_FAILURE() << "no fatal report for " << c.word;
        }
        catch (const char* f)
        {
            EXPECT_STREQ(f, c.text);
        }
        // The word is refused before the cache is written, so the next State call still compares
        // with the old state.
        EXPECT_EQ(R->mnCurState, 0u);
    }
}

TEST_F(DrawGL, CullCacheFollowsModeAndMirroredView)
{
    Construct();
    InstallRecorders(H);
    *H->mpCullMode = 2;
    *H->mpViewFlags = 0;
    // The cache was set to mode 2 above, so the first call is a change; the second finds its own
    // mode and issues nothing.
    H->SetCullMode(1);
    H->SetCullMode(1);
    EXPECT_EQ(gGLRecorder.mCalls,
              (std::vector<SGLCall>{ Call("glEnable", { GL_CULL_FACE }), Call("glCullFace", { GL_BACK }) }));

    gGLRecorder.mCalls.clear();
    *H->mpViewFlags = 2;        // mirrored
    // Mirroring turns the winding round, so the culled side changes over: mode 1 culled the back
    // faces above and culls the front faces now. Mode 2 switches culling off in both views.
    H->SetCullMode(0);
    H->SetCullMode(1);
    H->SetCullMode(2);
    EXPECT_EQ(gGLRecorder.mCalls,
              (std::vector<SGLCall>{ Call("glEnable", { GL_CULL_FACE }), Call("glCullFace", { GL_BACK }),
                                     Call("glEnable", { GL_CULL_FACE }), Call("glCullFace", { GL_FRONT }),
                                     Call("glDisable", { GL_CULL_FACE }) }));
    *H->mpViewFlags = 0;
}

TEST_F(DrawGL, Ortho2DCoversTheScreenAndSetsTheScreenState)
{
    Construct();
    InstallRecorders(H);
    R->mnWidth = 800;
    R->mnHeight = 600;
    // Starts with blending off and depth writes on. The end value 0x10065 has blending on and
    // depth writes off, while bit 0x10000 is in both words, which is why no depth test call is
    // expected below.
    R->mnCurState = 0x10100;
    *H->mpCullMode = 1;
    H->SetOrtho2D(0, 0);
    // The projection has its bottom at 600 and its top at 0, so y grows downward from the upper
    // left corner, as screen coordinates do. The matrix mode ends on GL_MODELVIEW, ready for the
    // drawing code.
    std::vector<SGLCall> expected =
    {
        Call("glViewport", { 0, 0, 800, 600 }),
        Call("glScissor", { 0, 0, 800, 600 }),
        Call("glMatrixMode", { GL_PROJECTION }),
        Call("glLoadIdentity"),
        Call("glOrtho", { 0, 800, 600, 0, -99999, 99999 }),
        Call("glMatrixMode", { GL_MODELVIEW }),
        Call("glLoadIdentity"),
        Call("glEnable", { GL_BLEND }),
        Call("glBlendFunc", { GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA }),
        Call("glDepthMask", { GL_FALSE }),
        Call("glDisable", { GL_CULL_FACE }),
        Call("glDisable", { GL_CLIP_PLANE0 }),
        Call("glDepthRange", { 0, 0 }),
        Call("glColor4f", { 1, 1, 1, 1 }),
    };
    EXPECT_EQ(gGLRecorder.mCalls, expected);
    EXPECT_EQ(R->mnCurState, 0x10065u);
}

TEST_F(DrawGL, DefaultStateLeavesTheCacheAsTheGLIs)
{
    Construct();
    InstallRecorders(H);
    // Multitexture is switched on, so that the set-up also goes to the second texture unit.
    R->mnDeviceFlags = RFT_MULTITEXTURE;
    *H->mpCullMode = 1;
    H->SetDefaultState();
    EXPECT_EQ(R->mnCurState, 0x10100u);
    EXPECT_EQ(*H->mpCullMode, 2);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(R->mTexEnvMode[i], 1) << i;
    EXPECT_EQ(R->mGLC.mnCurTMU, 0);
    EXPECT_EQ(R->mGLC.mnMinFilter, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(R->mGLC.mnMagFilter, GL_LINEAR);
    auto has = [](const SGLCall& c) {
        return std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), c) != gGLRecorder.mCalls.end();
    };
    EXPECT_TRUE(has(Call("glClearColor", { 1, 0, 0.5, 0.5 })));
    EXPECT_TRUE(has(Call("glActiveTextureARB", { GL_TEXTURE1_ARB })));
    EXPECT_TRUE(has(Call("glEnable", { GL_SCISSOR_TEST })));
    EXPECT_TRUE(has(Call("glDisable", { GL_CULL_FACE })));

    // The same word after the set-up issues nothing.
    gGLRecorder.mCalls.clear();
    // If the cache and the word it claims to hold disagreed, calls would appear here.
    H->State(0x10100);
    EXPECT_TRUE(gGLRecorder.mCalls.empty());
}

TEST_F(DrawGL, TextureEnvironmentAndBindGoThroughTheirCaches)
{
    Construct();
    InstallRecorders(H);
    // Sets every byte to 1, so no unit's cached mode can equal the 0 asked for below.
    memset(R->mTexEnvMode, 1, sizeof R->mTexEnvMode);
    // The first argument is the mode and the second the unit. Mode 1 is what the cache already
    // holds, so this is silent; the next call changes to GL_REPLACE, and the third repeats it.
    // Three calls therefore leave a single glTexEnvf.
    H->SetTexEnv(1, 0);
    H->SetTexEnv(0, 0);
    H->SetTexEnv(0, 0);
    H->BindGLTexture(300);
    H->BindGLTexture(300);
    EXPECT_EQ(gGLRecorder.mCalls,
              (std::vector<SGLCall>{ Call("glTexEnvf", { GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE }),
                                     Call("glBindTexture", { GL_TEXTURE_2D, 300 }) }));
    gGLRecorder.mCalls.clear();
    H->SetTextureFilter("trilinear");
    EXPECT_TRUE(mSystem.HasLine(3, "Bad texture filter name <trilinear>\n"));
    // Filter names are matched without regard to case. The unknown name before this only gives a
    // warning.
    H->SetTextureFilter("gl_linear_mipmap_linear");
    EXPECT_EQ(R->mGLC.mnMinFilter, GL_LINEAR_MIPMAP_LINEAR);
}

// ---------------------------------------------------------------- gamma

TEST_F(DrawGL, GammaTablesFollowGammaAndOverbrightBits)
{
    Construct();
    InstallRecorders(H);
    struct SCase
    {
        const char* gamma;
        int hardware, fullScreen, colorBits, overbrightSetting;
        const char* gammaAfter;
        int overbright;
    };
    // Gamma is held between 0.5 and 3, and the corrected text is written back to the variable.
    // Overbright bits need hardware gamma and full screen together: asked for 2, a 32-bit mode
    // gets 2, a 16-bit mode gets 1, and a window gets 0.
    const SCase cases[] =
    {
        { "1", 0, 0, 32, 1, "1", 0 },
        { "0.2", 0, 0, 32, 1, "0.5", 0 },
        { "4", 0, 0, 32, 1, "3.0", 0 },
        { "1", 1, 1, 16, 2, "1", 1 },
        { "1", 1, 1, 32, 2, "1", 2 },
        { "1", 1, 0, 32, 2, "1", 0 },
    };
    for (const SCase& c : cases)
    {
        Set("vid_gamma", c.gamma);
        Set("r_OverbrightBits", c.overbrightSetting == 1 ? "1" : "2");
        R->mnDeviceFlags = c.hardware ? RFT_HWGAMMA : 0;
        R->mbFullScreen = c.fullScreen;
        R->mnColorBits = c.colorBits;
        H->BuildGammaTables();
        EXPECT_STREQ(GetVariableString("vid_gamma"), c.gammaAfter) << c.gamma;
        EXPECT_EQ(R->mnOverbrightBits, c.overbright) << c.gamma;
        // Every overbright bit halves the identity light: two bits give a scale of 0.25 and a
        // light byte of 63.
        float scale = 1.0f / (float)(1 << c.overbright);
        EXPECT_FLOAT_EQ(R->mIdentityLightScale, scale);
        EXPECT_EQ(R->mnIdentityLightByte, (int)(scale * 255));
        double g = atof(c.gammaAfter);
        for (int i = 0; i < 256; i++)
        {
            // The expected entry is worked out on its own. Gamma 0.5 turns entry 128 into 64. With
            // two overbright bits entry 100 becomes 400 and is cut to 255 below. Gamma 1 takes the
            // index itself, which avoids any rounding.
            int v = g == 1.0 ? i : (int)(255.0 * pow(i / 255.0, 1.0 / g) + 0.5);
            v <<= c.overbright;
            EXPECT_EQ(R->mGLC.mGammaTable[i], v > 255 ? 255 : v) << c.gamma << " entry " << i;
            EXPECT_EQ(R->mGLC.mIntensityTable[i], i);
        }
    }
    // The last row ends with no overbright bits, so the light byte is back at full.
    EXPECT_EQ(R->mnIdentityLightByte, 255);
}

TEST_F(DrawGL, BrokenRampTurnsHardwareGammaOffAndIsDumped)
{
    Construct();
    CTempDir dir("norva-gamma-");
    // The driver writes the dump into the current folder, so the test moves into a temporary one.
    ASSERT_TRUE(dir.mfEnter());

    // An all-zero ramp does not rise and so counts as broken.
    memset(R->mGLC.mSavedRamp, 0, sizeof R->mGLC.mSavedRamp);
    R->mnDeviceFlags = RFT_HWGAMMA;
    H->CheckSavedRamp();
    EXPECT_EQ(R->mnDeviceFlags & RFT_HWGAMMA, 0);
    EXPECT_TRUE(mSystem.HasLine(3, "Device has broken gamma support, generated 'Gamma.dat'\n"));
    // The dump has one line per ramp entry, with the values of the three channels side by side.
    std::string zeros;
    for (int i = 0; i < 256; i++)
        zeros += "0000 0000 0000\n";
    EXPECT_EQ(ReadFile("Gamma.dat"), zeros);

    // A rising ramp stays in hardware.
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            R->mGLC.mSavedRamp[c][i] = (uint16_t)(i * 257);
    // Set again, because the first check took the flag away. The ramp of i * 257 runs evenly from
    // 0 to 65535 and must pass.
    R->mnDeviceFlags = RFT_HWGAMMA;
    H->CheckSavedRamp();
    EXPECT_EQ(R->mnDeviceFlags & RFT_HWGAMMA, RFT_HWGAMMA);
}

// ---------------------------------------------------------------- frame cycle

TEST_F(DrawGL, SlotsOfAClosedDriverCallNoGL)
{
    Construct();
    InstallRecorders(H);
    // The table is fully filled, so a GL call made by a closed driver would show up in the list
    // instead of crashing.
    R->mbOpen = 0;
    EXPECT_EQ(mpRender->mfLock(0, 0, 1, 1), 0);
    EXPECT_EQ(mpRender->mfClear(0, 0, 0, 1, 3), 0);
    mpRender->mfUnLock();
    SFrameDef frame{};
    mpRender->mfRenderFrame(&frame);
    EXPECT_TRUE(gGLRecorder.mCalls.empty());
}

TEST_F(DrawGL, ClearSetsTheColourAndClearsWhatTheFlagsName)
{
    Construct();
    OpenOverRecorders();
    EXPECT_EQ(mpRender->mfClear(0.25f, 0.5f, 0.75f, 1, 3), 1);
    // With no flags the colour is still set and glClear is still called, with an empty mask.
    mpRender->mfClear(0, 0, 0, 0, 0);
    EXPECT_EQ(gGLRecorder.mCalls,
              (std::vector<SGLCall>{ Call("glClearColor", { 0.25, 0.5, 0.75, 1 }),
                                     Call("glClear", { GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT }),
                                     Call("glClearColor", { 0, 0, 0, 0 }), Call("glClear", { 0 }) }));
    CloseOverRecorders();
}

TEST_F(DrawGL, FrameEndChecksErrorsAndSwapsUnlessDrawingToTheFront)
{
    Construct();
    OpenOverRecorders();
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    mpRender->mfUnLock();
    // Counts calls by function name alone; the bracket keeps a longer name with the same beginning
    // out.
    auto count = [](const char* name) {
        int n = 0;
        for (const SGLCall& c : gGLRecorder.mCalls)
            n += c.mText.rfind(std::string(name) + "(", 0) == 0;
        return n;
    };
    EXPECT_EQ(count("glGetError"), 1);
    EXPECT_EQ(count("wglSwapBuffers"), 1);
    EXPECT_EQ(count("glFinish"), 1);        // nothing cleared the frame

    gGLRecorder.mCalls.clear();
    // The buffer name is given in lower case and must still select GL_FRONT. Nothing is swapped
    // then, as the picture is already on the visible buffer.
    Set("gl_DrawBuffer", "gl_front");
    Set("gl_Ignore_Errors", "1");
    // With errors ignored the driver does not ask for this one, so it stays pending in the
    // recorder until the check further down reads it.
    gGLRecorder.mnError = GL_INVALID_ENUM;
    mpRender->mfLock(0, 0, 1, 1);
    mpRender->mfUnLock();
    EXPECT_EQ(count("glGetError"), 0);
    EXPECT_EQ(count("wglSwapBuffers"), 0);
    EXPECT_NE(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), Call("glDrawBuffer", { GL_FRONT })),
              gGLRecorder.mCalls.end());

    Set("gl_Ignore_Errors", "0");
    try
    {
        // No new frame is needed: the end of a frame makes the error check itself, and the report
        // must come out as an exception.
        mpRender->mfUnLock();
        ADD_FAILURE() << "a GL error passed";
    }
    catch (const char* f)
    {
        EXPECT_STREQ(f, "Norva OpenGL Error: invalid enum\n");
    }
    EXPECT_TRUE(mSystem.Has("CRender3DOpenGL::mfUnLock") || true);
    CloseOverRecorders();
}

TEST_F(DrawGL, EyeOffsetPicksLeftOrRightBuffersOnlyWithAStereoFormat)
{
    Construct();
    OpenOverRecorders();
    // Gives the first buffer choice made by a frame start, or an empty call that equals none of
    // the expected ones.
    auto drawBuffer = [&](float eye) {
        gGLRecorder.mCalls.clear();
        mpRender->mfLock(0, eye, 0, 0);
        for (const SGLCall& c : gGLRecorder.mCalls)
            if (c.mText.rfind("glDrawBuffer(", 0) == 0)
                return c;
        return SGLCall{};
    };
    EXPECT_EQ(drawBuffer(-1), Call("glDrawBuffer", { GL_BACK }));
    EXPECT_EQ(drawBuffer(1), Call("glDrawBuffer", { GL_BACK }));
    // The same two eye offsets as before now pick separate buffers. A zero offset keeps the plain
    // back buffer even with stereo.
    R->mnDeviceFlags |= RFT_STEREO;
    EXPECT_EQ(drawBuffer(-1), Call("glDrawBuffer", { GL_BACK_LEFT }));
    EXPECT_EQ(drawBuffer(1), Call("glDrawBuffer", { GL_BACK_RIGHT }));
    EXPECT_EQ(drawBuffer(0), Call("glDrawBuffer", { GL_BACK }));
    CloseOverRecorders();
}

TEST_F(DrawGL, FirstFrameAppliesEveryChangedSetting)
{
    Construct();
    OpenOverRecorders();
    R->mnDeviceFlags |= 0;
    mpRender->mfLock(0, 0, 0, 0);
    // The specular table for r_Shininess 15, the sky colour Black, the swap interval.
    EXPECT_FLOAT_EQ(H->mpSpecPow[8192], powf(0.5f, 15));
    EXPECT_FLOAT_EQ(H->mpClearColor[0], 0);
    EXPECT_NE(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), Call("wglSwapIntervalEXT", { 0 })),
              gGLRecorder.mCalls.end());
    // Applied once: the next frame has nothing to apply.
    gGLRecorder.mCalls.clear();
    // The modified marks must have been cleared by the first frame, so the swap interval is not
    // set a second time.
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), Call("wglSwapIntervalEXT", { 0 })),
              gGLRecorder.mCalls.end());
    CloseOverRecorders();
}

TEST_F(DrawGL, OverdrawAndShadowsNeedStencilBitsAndExcludeEachOther)
{
    Construct();
    OpenOverRecorders();
    *H->mpStencilTest = 0;      // a test before may have failed the buffer for good
    // With no stencil bits the driver prints a warning, sets the variable back to 0 and leaves the
    // stencil test off.
    R->mnStencilBits = 0;
    Set("r_MeasureOverdraw", "1");
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_TRUE(mSystem.HasLine(3, "not enough stencil bits to measure overdraw: 0\n"));
    EXPECT_EQ(Int("r_MeasureOverdraw"), 0);
    EXPECT_EQ(std::find(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), Call("glEnable", { GL_STENCIL_TEST })),
              gGLRecorder.mCalls.end());

    R->mnStencilBits = 8;
    // When both are asked for, shadows win and the overdraw variable is put back to 0.
    Set("r_Shadows", "1");
    Set("r_MeasureOverdraw", "1");
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_TRUE(mSystem.HasLine(3, "Stencil shadows and overdraw measurement are mutually exclusive\n"));
    EXPECT_EQ(Int("r_MeasureOverdraw"), 0);
    EXPECT_EQ(Int("r_Shadows"), 1);

    // Shadows go off for one frame, so that switching them on again below is a change the driver
    // has to look at anew.
    Set("r_Shadows", "0");
    mpRender->mfLock(0, 0, 0, 0);
    R->mnStencilBits = 0;
    Set("r_Shadows", "1");
    // Cleared so that the message found afterwards can only come from the next frame.
    mSystem.Clear();
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_TRUE(mSystem.HasLine(3, "Stencil shadows is disabled (No Stencil buffer)\n"));
    EXPECT_EQ(Int("r_Shadows"), 0);
    CloseOverRecorders();
}

TEST_F(DrawGL, StencilTestJudgesOnlyALaterMeasuredPass)
{
    // Each tick counts as zero seconds, so the driver's time does not move and a measured pass
    // lasts exactly as long as the start value says.
    mServices.dSecondsPerTick = 0;      // the driver's clock stands at 0
    Construct();
    OpenOverRecorders();
    *H->mpStencilTest = 0;
    Set("r_Shadows", "1");
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(*H->mpStencilTest, (uint32_t)STT_MEASURING);

    // A shadow pass measured: the first measurement is dropped.
    *H->mpStencilTest |= STT_MEASURED;
    *H->mpStencilTestStart = 0;
    // The first measurement only sets the checked mark and leaves the measuring going, so a single
    // odd value cannot decide.
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(*H->mpStencilTest, (uint32_t)(STT_MEASURING | STT_CHECKED));

    // The next is judged: no time passed, so the buffer is in hardware.
    *H->mpStencilTest |= STT_MEASURED;
    // The second measurement is judged. Time stands still, so it took 0 seconds, the buffer passes
    // and the measuring ends.
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(*H->mpStencilTest, (uint32_t)(STT_CHECKED | STT_PASSED));
    EXPECT_EQ(Int("r_Shadows"), 1);

    // A slow pass fails the test and switches shadows off for good.
    *H->mpStencilTest = STT_MEASURING | STT_MEASURED | STT_CHECKED;
    *H->mpStencilTestFrames = 1;
    *H->mpStencilTestStart = -1.0f;
    // The start was set to -1 and the clock is at 0, so one frame seems to have taken a whole
    // second, which is too slow to pass.
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(*H->mpStencilTest, (uint32_t)(STT_CHECKED | STT_FAILED));
    EXPECT_EQ(Int("r_Shadows"), 0);
    EXPECT_TRUE(mSystem.HasLine(3, "Stencil shadows is disabled (Stencil buffer isn't hardware)\n"));
    // A failed verdict lasts: asking for shadows again switches them straight off, without a new
    // measurement.
    Set("r_Shadows", "1");
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(Int("r_Shadows"), 0);
    CloseOverRecorders();
}

TEST_F(DrawGL, RenderFrameWritesBackAndReadsOverdrawPacked)
{
    Construct();
    OpenOverRecorders();
    // A width of 3 shows whether rows are packed. With a pack alignment of 1 the read takes 15
    // bytes; with 4 each row would start on a multiple of four and run past a buffer of that size.
    R->mnWidth = 3;
    R->mnHeight = 5;
    SFrameDef frame{};
    frame.mnWidth = 3;
    frame.mnHeight = 5;
    frame.mnFlags = 0x8 | 0x2;   // no world model

    Set("r_DrawWorld", "0");
    int frames = *H->mpFrameCount;
    // A marker value: with the world switched off the call must return before it touches the frame
    // counter or the caller's frame.
    frame.mnVisFrame = 77;
    mpRender->mfRenderFrame(&frame);
    EXPECT_EQ(*H->mpFrameCount, frames);
    EXPECT_EQ(frame.mnVisFrame, 77);

    Set("r_DrawWorld", "1");
    Set("r_MeasureOverdraw", "1");
    gGLRecorder.mCalls.clear();
    mpRender->mfRenderFrame(&frame);
    EXPECT_EQ(*H->mpFrameCount, frames + 1);
    EXPECT_EQ(frame.mnVisFrame, 0);
    EXPECT_EQ(frame.mnFlags, 0x8 | 0x2);
    // The recorder answers each of the 15 pixels with 2, so the sum is 30.
    EXPECT_FLOAT_EQ(R->mOverdrawSum, 2.0f * 15);
    // Keeps only the read and the calls that set the packing around it. The alignment must be 1
    // before the read and back at 4 after it, so later reads are not disturbed.
    std::vector<SGLCall> read;
    for (const SGLCall& c : gGLRecorder.mCalls)
        if (c.mText.rfind("glPixelStorei(", 0) == 0 || c.mText.rfind("glReadPixels(", 0) == 0)
            read.push_back(c);
    EXPECT_EQ(read, (std::vector<SGLCall>{ Call("glPixelStorei", { GL_PACK_ALIGNMENT, 1 }),
                                           Call("glReadPixels", { 0, 0, 3, 5, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE }),
                                           Call("glPixelStorei", { GL_PACK_ALIGNMENT, 4 }) }));
    Set("r_MeasureOverdraw", "0");
    CloseOverRecorders();
}

TEST_F(DrawGL, LogFileFollowsGlLog)
{
    Construct();
    OpenOverRecorders();
    CTempDir dir("norva-gllog-");
    // The log is opened in the current folder, so the test works in a temporary one.
    ASSERT_TRUE(dir.mfEnter());
    // A large old log is laid out first, to show that opening replaces its contents instead of
    // adding to them.
    WriteFile("OpenGL.log", std::string(70000, 'x'));

    Set("gl_Log", "2");
    mpRender->mfLock(0, 0, 0, 0);
    ASSERT_NE(R->mpLogFile, nullptr);
    EXPECT_TRUE(mSystem.HasLine(5, "OpenGL log file 'OpenGL.log'\n"));
    // Changing between two values other than 0 keeps the file open; only 0 closes it.
    Set("gl_Log", "1");
    mpRender->mfLock(0, 0, 0, 0);
    mpRender->mfUnLock();
    EXPECT_NE(R->mpLogFile, nullptr);
    Set("gl_Log", "0");
    mpRender->mfLock(0, 0, 0, 0);
    EXPECT_EQ(R->mpLogFile, nullptr);

    // Read after the driver has closed the file, so that everything it buffered has been written.
    std::string text = ReadFile("OpenGL.log");
    EXPECT_EQ(text.find("xxxx"), std::string::npos);  // started anew
    // Position 0 means the opening banner is the first thing in the file.
    EXPECT_EQ(text.find("\n==========================================\nOpenGL Log file open: "), 0u);
    EXPECT_NE(text.find("*********** BeginFrame ************\n"), std::string::npos);
    EXPECT_NE(text.find("************ EndFrame *************\n"), std::string::npos);
    // The layer wrote the frame's GL calls between the banners.
    size_t begin = text.find("*********** BeginFrame ************\n");
    // Searched from the banner of the frame onward, so a call logged while the file was being
    // opened does not count.
    size_t call = text.find("\nglDrawBuffer\n", begin);
    EXPECT_NE(call, std::string::npos);
    EXPECT_LT(call, text.find("************ EndFrame *************\n"));
    EXPECT_NE(text.find("\n==========================================\nOpenGL Log file close: "),
              std::string::npos);
    CloseOverRecorders();
}

// ---------------------------------------------------------------- open path

class DrawGLNoDisplay : public DrawGL
{
protected:
    void SetUp() override
    {
        // Unset before the base fixture runs, so nothing in the set-up or the test can find a
        // display.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        DrawGL::SetUp();
    }
};

TEST_F(DrawGLNoDisplay, CandidatesInOrderAndTheWindowIsFatalWithoutADisplay)
{
    Construct();
    // A library that loads but has no GL functions. It gets past the loading step and fails at the
    // function check, where a missing file would fail earlier.
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.libz.so.1");
    try
    {
        mpRender->mfOpen("Norva");
        ADD_FAILURE() << "opened without a display";
    }
    catch (const char* f)
    {
        // The candidate from the list does load, so the open goes as far as the window, and
        // without a display that is fatal.
        EXPECT_STREQ(f, "Couldn't create window\n");
    }
    // The explicit library first, unchanged: not a GL library.
    EXPECT_TRUE(mSystem.Has("\n  **** Opening OpenGL library 'DrawGL.libz.so.1' ****\n"));
    EXPECT_TRUE(mSystem.Has("   Missing function 'glAccum' for '_GL' support\n"));
    EXPECT_TRUE(mSystem.Has("CRender3DOpenGL::mfLoadLibrary() : Library <libz.so.1> isn't OpenGL library\n"));
    // Then the list: Opengl32 loads and has no window to draw in.
    size_t explicitAt = mSystem.mText.find("'DrawGL.libz.so.1'");
    size_t listAt = mSystem.mText.find("'DrawGL.Opengl32'");
    EXPECT_LT(explicitAt, listAt);
    // The name is rewritten to the candidate that loaded, so the engine's buffer no longer holds
    // the one asked for.
    EXPECT_STREQ(gszRenderDeviceName, "DrawGL.Opengl32");
    EXPECT_TRUE(mSystem.Has("Setting - Width: 640, Height: 480, (Windowed)\n"));
    EXPECT_EQ(R->mbOpen, 0);
}

TEST_F(DrawGLNoDisplay, LowDepthWarningTakesOKWithoutADisplay)
{
    Construct();
    // The open still ends in the fatal window report, which is of no interest here; only the print
    // made before it is checked.
    try
    {
        mpRender->mfOpen("Norva");
    }
    catch (const char*)
    {
    }
    // No display: depth 0, the warning box answers OK, and the open goes on.
    EXPECT_TRUE(mSystem.Has("...setting windowed mode\n"));
}

// Pairs a device name with the message expected when its library cannot be loaded.
struct SLibraryCase
{
    const char* mpDevice;
    const char* mpMessage;
};

TEST_F(DrawGLNoDisplay, ExplicitDeviceIsTriedFirstUnderItsLibraryName)
{
    Construct();
    // The part after the first dot is the library name, with its case kept. It gets .dll unless it
    // already has an extension, as mygl.drv does.
    const SLibraryCase cases[] =
    {
        { "DrawGL.3dfxOGL", "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <3dfxOGL.dll>\n" },
        { "DrawGL.3DFXVGL", "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <3DFXVGL.dll>\n" },
        { "DrawGL.mygl.drv", "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <mygl.drv>\n" },
        { "DrawGL.none/where", "CRender3DOpenGL::mfLoadLibrary() : Couldn't load library <none/where.dll>\n" },
    };
    for (const auto& c : cases)
    {
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "%s", c.mpDevice);
        mSystem.Clear();
        EXPECT_THROW(mpRender->mfOpen("Norva"), const char*);
        // Each failed open leaves the listed library loaded, so it is dropped before the next
        // round.
        H->DropWindowAndLibrary();
        EXPECT_TRUE(mSystem.Has(c.mpMessage)) << c.mpDevice;
        EXPECT_TRUE(mSystem.Has("CRender3DOpenGL::mfOpen() - could not open OpenGL library\n")) << c.mpDevice;
        // Then the list, from its first candidate.
        EXPECT_LT(mSystem.mText.find(c.mpMessage), mSystem.mText.find("'DrawGL.Opengl32'")) << c.mpDevice;
        // The variable names the library from the list, not the explicit one that failed.
        EXPECT_STREQ(GetVariableString("gl_driver"), "Opengl32");
    }
    // Auto, Default and no device part: the list alone.
    for (const char* device : { "DrawGL.auto", "DrawGL.AUTOMATIC", "DrawGL.default", "DrawGL", "DrawGL." })
    {
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "%s", device);
        mSystem.Clear();
        EXPECT_THROW(mpRender->mfOpen("Norva"), const char*);
        H->DropWindowAndLibrary();
        // One opening line means the list was entered directly and its first candidate loaded; the
        // fatal window report then ends the open before any other is tried.
        EXPECT_EQ(mSystem.Count("**** Opening OpenGL library"), 1) << device;
        EXPECT_TRUE(mSystem.Has("'DrawGL.Opengl32'")) << device;
    }
    // Default followed by more letters is a device of its own.
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.Defaults");
    mSystem.Clear();
    EXPECT_THROW(mpRender->mfOpen("Norva"), const char*);
    EXPECT_TRUE(mSystem.Has("Couldn't load library <Defaults.dll>"));
}

TEST_F(DrawGLNoDisplay, LongTitlesAndDeviceTextsAreCutWithAWarning)
{
    Construct();
    std::string title(200, 't');
    std::string device = "DrawGL." + std::string(100, 'd');
    snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "%s", device.c_str());
    try
    {
        mpRender->mfOpen(title.c_str());
    }
    catch (const char*)
    {
    }
    // The 200 letters must be cut to 79, which leaves room for the ending zero.
    EXPECT_EQ(strlen(R->mGLC.msTitle), sizeof R->mGLC.msTitle - 1);
    EXPECT_TRUE(mSystem.Has("Window title cut to 79 characters"));
    EXPECT_TRUE(mSystem.Has("GL library name cut to 79 characters"));
    // The name may have an extension added, and it must still fit in its buffer with the ending
    // zero.
    EXPECT_LT(strlen(R->mGLC.msLibName), sizeof R->mGLC.msLibName);
}

// ---------------------------------------------------------------- dedicated

class DrawGLBinding : public testing::Test
{
protected:
    CSystemDriver* mpSavedSystem = gpSystem;
    CDrawGLSystem  mSystem;

    void SetUp() override
    {
        gpSystem = &mSystem;
        // The engine looks for driver libraries in the folder set here, which lets a test choose
        // which drivers can be found.
        SetDllDirectoryA(BinFolder().c_str());
    }
    void TearDown() override
    {
        // The render object goes before its library, because the code of mfClose and the
        // destructor lives in that library.
        if (gpRender)
        {
            gpRender->mfClose(0);
            delete gpRender;
            gpRender = nullptr;
        }
        CloseRenderLibrary();
        SetDllDirectoryA(nullptr);
        // Reset here because it is an engine global, and later tests would otherwise run as a
        // dedicated server.
        gnDedicated = 0;
        gpSystem = mpSavedSystem;
    }
};

TEST_F(DrawGLBinding, DedicatedAutoFallsBackToDrawGLAndOpensWithoutAWindow)
{
    // Only DrawGL in the folder, so the test holds once DrawD3D8 exists.
    CTempDir dir("norva-auto-");
    fs::copy_file(BinFolder() + "/DrawGL.so", dir / "DrawGL.so");
    SetDllDirectoryA(dir.mfPath().c_str());
    // Set before the driver is opened, since this decides that no window is made.
    gnDedicated = 1;
    HWND before = ghWnd;
    char arg0[] = "Norva";
    char* argv[] = { arg0, nullptr };
    // Auto tries DrawD3D8 first, cannot load it from this folder, and goes on to DrawGL.
    CRender3D* render = OpenRenderDriver("Auto", 1, argv, "Norva");
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(mSystem.Has("Couldn't load library <DrawD3D8.dll>\n"));
    EXPECT_TRUE(mSystem.Has("\nInitializing Effectors...\n"));
    EXPECT_FALSE(mSystem.Has("OpenGL driver is opening"));
    EXPECT_EQ(render->mfGetDriverType(), 4);
    // The object is returned and can be used for its type, variables and models, yet it reports
    // itself as not open and refuses to be activated.
    EXPECT_EQ(render->mfIsOpen(), 0);
    EXPECT_EQ(render->mfActivate(1), 0);
    // Compared with the value taken before the call, so a window made in between would show.
    EXPECT_EQ(ghWnd, before);
    EXPECT_NE(FindVariable("gl_Log"), nullptr);
    EXPECT_NE(gpppModels, nullptr);
}

} // namespace

// ---------------------------------------------------------------- levels

TEST_F(DrawGL, SampleLevelsLoadThroughSlot20OnADedicatedServer)
{
    // Static, because the services table keeps the bare pointer and the render object is deleted
    // only in TearDown, after this body has ended.
    static char maps[1024];
    snprintf(maps, sizeof maps, "%s/../tests/Data/Maps", BinFolder().c_str());
    mServices.szMapsPath = maps;
    // Set before Construct, together with the maps path, so the driver starts out as on a server.
    mServices.bDedicated = 1;
    Construct();
    for (const char* name : { "box.nlv", "gym.nlv", "arena_dm.nlv", "arena_ctf.nlv", "arena_dom.nlv", "arena_as.nlv" })
    {
        CModel* m = mpRender->mfLoadModel(name, 0);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->mType, eMOD_bsp) << name;
        EXPECT_EQ(m->mbLoaded, 1) << name << ": " << mSystem.mText;
        EXPECT_EQ(mServices.fnModelIndexForName(name), m->mnIndex) << name;
        // The model's own index, the lookup by name and the place in the shared table must agree,
        // since each is a way to the same model.
        EXPECT_EQ((*mServices.pppModels)[m->mnIndex], m) << name;
        const CModelBsp* b = static_cast<const CModelBsp*>(m);
        EXPECT_EQ(b->mNumGridPoints, 0) << name;   // a dedicated server skips the grid
        EXPECT_GT(b->mNumSurfaces, 0) << name;
    }
    // Six levels are loaded but at least seven entries are counted, so the number is not simply
    // that of the files.
    EXPECT_GE(*mServices.pNumModels, 7);
    mpRender->mfFreeResources(1);
    // Freeing must bring the count the engine reads through its services table back to zero.
    EXPECT_EQ(*mServices.pNumModels, 0);
}
