// The GL call log's layer over the recording table: the line of every
// formatted entry, a line for each of the 500 wrappers, the real function
// still called, and the layer following a table bound anew.
#include "DrawGLTestSupport.h"
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sstream>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/WGL/WGL.h"

namespace {

// The fixture builds a renderer, fills its entry table with recording functions and gives it a
// temporary file as its log. A test switches the log layer in, calls entries through the table,
// and then compares two results: the text Written returns and the calls gGLRecorder collected
// behind the layer. The recorders have to be in the table before SwitchGLLog(1), because the layer
// saves what it finds there as the functions to call through to.
class DrawGLLog : public testing::Test
{
protected:
    // Taken when the fixture is constructed, before SetUp replaces gpSystem, so TearDown can put
    // the old driver back.
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    CRender3DOpenGL*    R = nullptr;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    FILE*               mpLog = nullptr;

    // A failed ASSERT leaves SetUp early but googletest still runs TearDown, so the members start
    // as null and TearDown tests them.
    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        snprintf(gszRenderDeviceName, sizeof gszRenderDeviceName, "DrawGL.Opengl32");
        // The recorder is global. Assigning a new one keeps the calls and the preset error of an
        // earlier test out of this one.
        gGLRecorder = SGLRecorder();
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        R = H->Renderer();
        InstallRecorders(H);
        mpLog = tmpfile();
        ASSERT_NE(mpLog, nullptr);
        R->mpLogFile = mpLog;
    }

    // The layer comes out while the table and the log file are still there. The renderer then
    // loses its pointer to the file before fclose, so it holds no closed file when it is deleted.
    void TearDown() override
    {
        // R stays null when SetUp stopped before the renderer existed, and then there is no layer
        // or table to undo.
        if (H && R)
        {
            H->SwitchGLLog(0);
            R->mpLogFile = nullptr;
            H->FreeLibrary();
        }
        if (mpLog)
            fclose(mpLog);
        delete mpRender;
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Reads the slot at the moment of the call, so the same expression gives the wrapper while the
    // layer is in, the plain function after it is out, and the new function after the table is
    // bound again.
    template <class F>
    F At(const char* name)
    {
        int i = EntryIndex(H, name);
        EXPECT_GE(i, 0) << name;
        // An unknown name has already been reported by the EXPECT above. An index of -1 falls back
        // to slot 0 so that the read stays inside the table.
        return reinterpret_cast<F>(H->mpSlots[i < 0 ? 0 : i]);
    }

    // What the layer wrote since the last call.
    std::string Written()
    {
        // Flushing first brings the buffered lines into the file, and the position is then the end
        // of the text, since each call leaves the file empty and rewound.
        fflush(mpLog);
        long end = ftell(mpLog);
        std::string text((size_t)end, '\0');
        rewind(mpLog);
        size_t got = fread(&text[0], 1, (size_t)end, mpLog);
        text.resize(got);
        // Without this rewind the next line would be written at the old offset: after 20 bytes
        // read and a truncation to 0, it would land at byte 20 behind a gap of zeros. C also
        // requires a repositioning between reading from a stream and writing to it.
        rewind(mpLog);
        if (ftruncate(fileno(mpLog), 0) != 0)
            ADD_FAILURE() << "truncate";
        return text;
    }
};

// Takes the function type from the header's own declaration, so the arguments are converted as in
// a direct call. Entries called with At directly name their PFN type instead.
#define AT(name) At<decltype(&::name)>(#name)

// Used for all entries alike: its address marks a slot that is not wrapped, and its result shows
// that a wrapper passed the call on.
intptr_t Returns7() { return 7; }

// The calls and the expected lines are in the same order, and the whole text is compared at once.
// A call added here needs its line at the same place below.
TEST_F(DrawGLLog, FormattedEntriesWriteTheirArgumentsAndNamedEnumerants)
{
    H->SwitchGLLog(1);
    GLfloat ones = 1;
    AT(glBegin)(GL_TRIANGLE_FAN);
    // A value outside the names of an entry still gives a line, with Unknown in place of the name.
    AT(glBegin)(0x77);
    AT(glCullFace)(GL_FRONT_AND_BACK);
    AT(glDepthFunc)(GL_LEQUAL);
    // A real enumerant can be Unknown as well: the expected text pins that this one has no name in
    // the log, while GL_CLIP_PLANE3 in the next call has one.
    AT(glEnable)(GL_TEXTURE_GEN_S);
    AT(glEnable)(GL_CLIP_PLANE3);
    AT(glDisable)(GL_TEXTURE_COORD_ARRAY);
    AT(glEnableClientState)(GL_VERTEX_ARRAY_RANGE_NV);
    AT(glDisableClientState)(GL_COLOR_ARRAY);
    AT(glMatrixMode)(GL_TEXTURE);
    At<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB")(GL_TEXTURE3_ARB);
    // The names of the texture units end before this one: GL_TEXTURE3_ARB above is written by
    // name, GL_TEXTURE4_ARB as Unknown.
    At<PFNGLCLIENTACTIVETEXTUREARBPROC>("glClientActiveTextureARB")(GL_TEXTURE4_ARB);
    AT(glAccum)(GL_MULT, 0.5f);
    AT(glAlphaFunc)(GL_GREATER, 0.25f);
    AT(glBlendFunc)(GL_DST_COLOR, GL_SRC_ALPHA_SATURATE);
    // The reference value is written as a signed decimal and the mask in hex, so -3 and 0xff check
    // both forms in one line.
    AT(glStencilFunc)(GL_NOTEQUAL, -3, 0xff);
    AT(glStencilOp)(GL_KEEP, GL_INCR, GL_DECR);
    AT(glNewList)(5, GL_COMPILE_AND_EXECUTE);
    At<PFNGLSETFENCENVPROC>("glSetFenceNV")(9, GL_ALL_COMPLETED_NV);
    // Pointers are written as MEM, which keeps the expected text free of addresses that change
    // from run to run.
    AT(glDrawElements)(GL_TRIANGLES, 36, GL_UNSIGNED_INT, &ones);
    AT(glColorPointer)(4, GL_UNSIGNED_BYTE, 16, &ones);
    AT(glTexCoordPointer)(2, GL_FLOAT, 0, &ones);
    AT(glVertexPointer)(3, GL_DOUBLE, 24, &ones);
    AT(glNormalPointer)(GL_SHORT, 8, &ones);
    const GLuint names[2] = { 300, 301 };
    AT(glDeleteTextures)(2, names);
    AT(glArrayElement)(255);
    AT(glCallList)(0x1234);
    // Bit masks are written as one hex number, not as names: 0x4000 | 0x100 gives 0x4100.
    AT(glClear)(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    AT(glStencilMask)(0x80);
    // The target is not looked up by name here: GL_TEXTURE_2D appears as its value 0xde1, and the
    // texture name is in hex too.
    AT(glBindTexture)(GL_TEXTURE_2D, 0x1100);
    AT(glDepthMask)(GL_TRUE);
    At<PFNGLFINISHFENCENVPROC>("glFinishFenceNV")(4);
    AT(wglSwapIntervalEXT)(-1);
    At<PFNGLLOCKARRAYSEXTPROC>("glLockArraysEXT")(0, 12);
    AT(glColorMask)(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    AT(glScissor)(1, 2, 30, 40);
    AT(glViewport)(-5, 0, 640, 480);
    // Floating-point arguments have six decimals, so the integer -2 appears as -2.000000.
    AT(glTexCoord2f)(0.5f, -2);
    AT(glPolygonOffset)(-1, -2);
    AT(glDepthRange)(0.25, 1);
    AT(glColor3f)(1, 0.5f, 0);
    AT(glNormal3f)(0, 0, -1);
    AT(glScalef)(2, 3, 4);
    AT(glNormal3d)(0.125, 0, 1);
    AT(glScaled)(-1, -1, 1);
    AT(glColor4f)(1, 1, 1, 1);
    AT(glClearColor)(0, 0.25f, 0.5f, 0.75f);
    AT(glClearAccum)(0.5f, 0, 0, 1);
    AT(glClearDepth)(1);
    // An entry without arguments writes its bare name, with no parentheses. The next test has to
    // accept both shapes of line.
    AT(glLoadIdentity)();
    EXPECT_EQ(Written(),
              "glBegin (GL_TRIANGLE_FAN)\n"
              "glBegin (Unknown)\n"
              "glCullFace (GL_FRONT_AND_BACK)\n"
              "glDepthFunc (GL_LEQUAL)\n"
              "glEnable (Unknown)\n"
              "glEnable (GL_CLIP_PLANE3)\n"
              "glDisable (GL_TEXTURE_COORD_ARRAY)\n"
              "glEnableClientState (GL_VERTEX_ARRAY_RANGE_NV)\n"
              "glDisableClientState (GL_COLOR_ARRAY)\n"
              "glMatrixMode (GL_TEXTURE)\n"
              "glActiveTextureARB (GL_TEXTURE3_ARB)\n"
              "glClientActiveTextureARB (Unknown)\n"
              "glAccum (GL_MULT, 0.500000)\n"
              "glAlphaFunc (GL_GREATER, 0.250000)\n"
              "glBlendFunc (GL_DST_COLOR, GL_SRC_ALPHA_SATURATE)\n"
              "glStencilFunc (GL_NOTEQUAL, -3, 0xff)\n"
              "glStencilOp (GL_KEEP, GL_INCR, GL_DECR)\n"
              "glNewList (5, GL_COMPILE_AND_EXECUTE)\n"
              "glSetFenceNV (9, GL_ALL_COMPLETED_NV)\n"
              "glDrawElements (GL_TRIANGLES, 36, GL_UNSIGNED_INT, MEM)\n"
              "glColorPointer (4, GL_UNSIGNED_BYTE, 16, MEM)\n"
              "glTexCoordPointer (2, GL_FLOAT, 0, MEM)\n"
              "glVertexPointer (3, GL_DOUBLE, 24, MEM)\n"
              "glNormalPointer (GL_SHORT, 8, MEM)\n"
              "glDeleteTextures (2, MEM)\n"
              "glArrayElement (0xff)\n"
              "glCallList (0x1234)\n"
              "glClear (0x4100)\n"
              "glStencilMask (0x80)\n"
              "glBindTexture (0xde1, 0x1100)\n"
              "glDepthMask (1)\n"
              "glFinishFenceNV (4)\n"
              "wglSwapIntervalEXT (-1)\n"
              "glLockArraysEXT (0, 12)\n"
              "glColorMask (1, 0, 1, 0)\n"
              "glScissor (1, 2, 30, 40)\n"
              "glViewport (-5, 0, 640, 480)\n"
              "glTexCoord2f (0.500000, -2.000000)\n"
              "glPolygonOffset (-1.000000, -2.000000)\n"
              "glDepthRange (0.250000, 1.000000)\n"
              "glColor3f (1.000000, 0.500000, 0.000000)\n"
              "glNormal3f (0.000000, 0.000000, -1.000000)\n"
              "glScalef (2.000000, 3.000000, 4.000000)\n"
              "glNormal3d (0.125000, 0.000000, 1.000000)\n"
              "glScaled (-1.000000, -1.000000, 1.000000)\n"
              "glColor4f (1.000000, 1.000000, 1.000000, 1.000000)\n"
              "glClearColor (0.000000, 0.250000, 0.500000, 0.750000)\n"
              "glClearAccum (0.500000, 0.000000, 0.000000, 1.000000)\n"
              "glClearDepth (1.000000)\n"
              "glLoadIdentity\n");
}

// The lookup returns a string for values it does not know as well, including 0.
// GL_TEXTURE_CUBE_MAP_ARB is a valid capability, yet the test holds it to Unknown.
TEST_F(DrawGLLog, CapabilityNamesCoverTheTableAndNothingElse)
{
    EXPECT_STREQ(H->GLCapName(GL_LIGHT7), "GL_LIGHT7");
    EXPECT_STREQ(H->GLCapName(GL_POLYGON_OFFSET_FILL), "GL_POLYGON_OFFSET_FILL");
    EXPECT_STREQ(H->GLCapName(GL_COLOR_LOGIC_OP), "GL_COLOR_LOGIC_OP");
    EXPECT_STREQ(H->GLCapName(GL_TEXTURE_CUBE_MAP_ARB), "Unknown");
    EXPECT_STREQ(H->GLCapName(0), "Unknown");
}

// Every wrapper writes its entry's name first and reaches the function it
// stands for; switching off gives every entry back, and an entry the
// library lacks stays empty.
TEST_F(DrawGLLog, EveryWrapperWritesItsNameAndCallsThrough)
{
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
        H->mpSlots[i] = reinterpret_cast<void*>(&Returns7);
    // The last slot plays the entry the library lacks. It must stay null under the layer, because
    // a wrapper there would have no function to call.
    int missing = GL_NUM_ENTRIES - 1;
    H->mpSlots[missing] = nullptr;

    H->SwitchGLLog(1);
    EXPECT_EQ(H->GLLogLayer(), 1);
    EXPECT_EQ(H->mpSlots[missing], nullptr);
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
    {
        if (i == missing)
            continue;
        // Checked before the call: a slot still holding Returns7 would return normally and show up
        // later merely as a line that is not there.
        ASSERT_NE(H->mpSlots[i], reinterpret_cast<void*>(&Returns7)) << H->mpEntries[i].mpName;
        // Called with more words than any entry takes: a callee may write
        // over its arguments on the stack, which the caller then holds.
        typedef intptr_t (*AnyCall)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                    intptr_t, intptr_t);
        // Pointer arguments are null in these calls, so a wrapper must write its line without
        // reading through them.
        reinterpret_cast<AnyCall>(H->mpSlots[i])(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    // The calls were made in table order, so the lines can be matched to the entries one by one.
    std::istringstream lines(Written());
    std::string line;
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
    {
        if (i == missing)
            continue;
        ASSERT_TRUE(std::getline(lines, line)) << "no line for " << H->mpEntries[i].mpName;
        std::string name = H->mpEntries[i].mpName;
        // The " (" after the name keeps a longer name from passing for a shorter one: a line
        // starting with glColor3fv would otherwise match glColor3f.
        EXPECT_TRUE(line == name || line.rfind(name + " (", 0) == 0) << line << " for " << name;
    }
    // Nothing may be left over, which shows that no wrapper wrote a second line.
    EXPECT_FALSE(std::getline(lines, line)) << line;
    // The 7 can come only from Returns7, so the wrapper hands back the result of the function
    // behind it.
    EXPECT_EQ(reinterpret_cast<GLenum (*)()>(H->mpSlots[EntryIndex(H, "glGetError")])(), 7u);
    EXPECT_EQ(Written(), "glGetError\n");

    H->SwitchGLLog(0);
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
        if (i != missing)
            ASSERT_EQ(H->mpSlots[i], reinterpret_cast<void*>(&Returns7)) << H->mpEntries[i].mpName;
    EXPECT_EQ(H->mpSlots[missing], nullptr);
    AT(glFinish)();
    EXPECT_EQ(Written(), "");
}

// The preset error must come back to the caller while the log line holds no trace of it.
TEST_F(DrawGLLog, RealResultIsReturnedButNotWrittenAndASecondSwitchDoesNothing)
{
    H->SwitchGLLog(1);
    // An unchanged slot alone would not prove much. Had the second switch saved the wrappers as
    // the functions to call, a call would come back into the layer. The single line and single
    // recorded call for each entry below rule that out.
    void* wrapped = H->mpSlots[EntryIndex(H, "glGetError")];
    H->SwitchGLLog(1);                          // already in: not wrapped twice
    EXPECT_EQ(H->mpSlots[EntryIndex(H, "glGetError")], wrapped);
    gGLRecorder.mnError = GL_OUT_OF_MEMORY;
    EXPECT_EQ(AT(glGetError)(), (GLenum)GL_OUT_OF_MEMORY);
    AT(glClear)(GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ(Written(), "glGetError\nglClear (0x400)\n");
    EXPECT_EQ(gGLRecorder.mCalls, (std::vector<SGLCall>{ Call("glGetError"), Call("glClear", { 0x400 }) }));

    // Logging and calling through are separate: with no file the text stays empty, yet the
    // recorder's count rises from two to three.
    R->mpLogFile = nullptr;                     // no file: the layer writes nothing
    AT(glClear)(0);
    R->mpLogFile = mpLog;
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(gGLRecorder.mCalls.size(), 3u);
}

// The library closed and bound again while the layer stays in: the new
// table is saved and wrapped, so its calls are logged and reach the new
// functions.
TEST_F(DrawGLLog, TableBoundAnewWhileTheLayerIsInLogsThroughTheNewTable)
{
    // The order is the point of this test: the layer goes in first, the table is emptied and
    // filled beneath it, and SwitchGLLog is not called again before the new calls.
    H->SwitchGLLog(1);
    H->FreeLibrary();
    for (int i = 0; i < GL_NUM_ENTRIES; i++)
        EXPECT_EQ(H->mpSlots[i], nullptr);

    InstallRecorders(H, true);                  // the new library's functions
    // Set before FindProcs, so that the multitexture extension is announced when the entries are
    // bound and glActiveTextureARB has a slot to call.
    gGLRecorder.mExtensions = "GL_ARB_multitexture";
    H->FindProcs(1);
    AT(glClear)(GL_COLOR_BUFFER_BIT);
    At<PFNGLACTIVETEXTUREARBPROC>("glActiveTextureARB")(GL_TEXTURE1_ARB);
    EXPECT_EQ(Written(), "glClear (0x4000)\nglActiveTextureARB (GL_TEXTURE1_ARB)\n");
    // The log has both calls but the recorder lists glClear alone, so the multitexture call is
    // checked through its line.
    EXPECT_EQ(gGLRecorder.mCalls, (std::vector<SGLCall>{ Call("glClear", { 0x4000 }) }));

    // Binding again with the wrappers already in must not wrap them a second time, or one glClear
    // would give more than one line. The Written call after it throws away whatever was logged up
    // to here.
    H->FindProcs(1);                            // bound once more: still one line a call
    Written();
    AT(glClear)(0);
    EXPECT_EQ(Written(), "glClear (0x0)\n");
    // After two bindings one switch is still enough to take the layer out.
    H->SwitchGLLog(0);
    AT(glClear)(0);
    EXPECT_EQ(Written(), "");
}

} // namespace
