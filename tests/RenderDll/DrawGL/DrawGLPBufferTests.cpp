// Pbuffers over the recording table: the attributes each mode asks for,
// the granted size, every failed step's message, and the re-creation of a
// lost pbuffer that shares the textures again.
#include "DrawGLTestSupport.h"
#include "Engine/App/RenderDriver.h"

namespace {

// The fixture owns a renderer with recorders in its table and at most one pbuffer at a time. Tests
// set what the recorded WGL functions will grant or refuse, call Create, and then check the calls
// in their order and the text in mSystem.
class DrawGLPBuffer : public testing::Test
{
protected:
    CSystemDriver*      mpSavedSystem = gpSystem;
    CDrawGLSystem       mSystem;
    SEngineServices     mServices;
    CRender3D*          mpRender = nullptr;
    const SDrawGLHooks* H = DrawGLModule().mpHooks;
    char                mArg0[8] = "Norva";
    char*               mArgv[2] = { mArg0, nullptr };
    // Owned by the fixture and deleted in TearDown. A test that deletes it itself must set it back
    // to null.
    SPBuffer*           mpPB = nullptr;

    void SetUp() override
    {
        ASSERT_NE(H, nullptr);
        gpSystem = &mSystem;
        RegisterVideoVariables();
        FillTestServices(&mServices);
        gGLRecorder = SGLRecorder();
        mpRender = DrawGLModule().mpConstruct(1, mArgv, &mServices);
        ASSERT_NE(mpRender, nullptr);
        InstallRecorders(H);
    }

    void TearDown() override
    {
        // Deleting a pbuffer calls WGL functions through the table, so it has to happen before
        // FreeLibrary empties it.
        if (mpPB)
            H->DeletePBuffer(mpPB);
        if (mpRender)
        {
            H->FreeLibrary();
            delete mpRender;
        }
        UnregisterVideoVariables();
        gpSystem = mpSavedSystem;
    }

    // Replaces the previous pbuffer, then clears the text and the calls so that what remains comes
    // from PBufferCreate alone, without the release of the old one. Returns the result of
    // PBufferCreate, which is 0 on failure.
    int Create(int w, int h, int mode, int share = 1)
    {
        if (mpPB)
            H->DeletePBuffer(mpPB);
        mpPB = H->NewPBuffer(w, h, mode);
        mSystem.Clear();
        gGLRecorder.mCalls.clear();
        return H->PBufferCreate(mpPB, share);
    }
};

// The attributes are pairs of name and value, with the OpenGL support pair last. Modes 0 and 1 ask
// for the same plain RGBA format. Mode 2 + 8 turns to color index and adds depth bits, and 4 + 16
// + 32 adds a double buffer, stencil and accumulation bits.
TEST_F(DrawGLPBuffer, EachModeAsksForItsAttributes)
{
    struct
    {
        int              mode;
        std::vector<int> attribs;
    } cases[] = {
        { 0, { WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_SUPPORT_OPENGL_ARB, 1 } },
        { 1, { WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_SUPPORT_OPENGL_ARB, 1 } },
        { 2 + 8, { WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_COLORINDEX_ARB, WGL_DEPTH_BITS_ARB, 1,
                   WGL_SUPPORT_OPENGL_ARB, 1 } },
        { 4 + 16 + 32, { WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_DOUBLE_BUFFER_ARB, 1,
                         WGL_STENCIL_BITS_ARB, 1, WGL_ACCUM_BITS_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_NE(Create(128, 128, c.mode), 0) << "mode " << c.mode;
        EXPECT_EQ(gGLRecorder.mPixelFormatAttribs, c.attribs) << "mode " << c.mode;
    }
    // Create clears the record each time, so this is the sequence of the last mode alone. The size
    // is asked for at the end, once the pbuffer exists.
    EXPECT_EQ(gGLRecorder.mCalls,
              (std::vector<SGLCall>{ Call("wglGetCurrentDC"), Call("wglGetCurrentContext"),
                                     Call("wglChoosePixelFormatARB", { 256 }),
                                     Call("wglCreatePbufferARB", { 7, 128, 128 }), Call("wglGetPbufferDCARB"),
                                     Call("wglCreateContext"), Call("wglShareLists"),
                                     Call("wglQueryPbufferARB", { WGL_PBUFFER_WIDTH_ARB }),
                                     Call("wglQueryPbufferARB", { WGL_PBUFFER_HEIGHT_ARB }) }));
    EXPECT_EQ(mSystem.mText, "");
}

// The driver may grant less than was asked. Here 128x128 is requested and 64x32 given, and the
// pbuffer must carry the granted size. With share 0 the wglShareLists call has to be absent, not
// merely ignored.
TEST_F(DrawGLPBuffer, GrantedSizeReplacesTheRequestAndUnsharedSkipsTheShare)
{
    gGLRecorder.mnGrantedWidth = 64;
    gGLRecorder.mnGrantedHeight = 32;
    EXPECT_NE(Create(128, 128, 1, 0), 0);
    EXPECT_EQ(mpPB->mnWidth, 64);
    EXPECT_EQ(mpPB->mnHeight, 32);
    EXPECT_EQ(std::count(gGLRecorder.mCalls.begin(), gGLRecorder.mCalls.end(), Call("wglShareLists")), 0);
    gGLRecorder.mCalls.clear();
    EXPECT_EQ(H->PBufferMakeCurrent(mpPB), 1);
    EXPECT_EQ(gGLRecorder.mCalls, std::vector<SGLCall>{ Call("wglMakeCurrent") });
}

// A format count of 0 ends the creation at the first step, and a nonzero error makes
// wglCreatePbufferARB fail. Three error codes add a line with their name, while 5 has none and
// leaves the general line alone. A failed share also makes the creation return 0.
TEST_F(DrawGLPBuffer, EachFailedStepSaysWhy)
{
    struct
    {
        int         formats, error;
        bool        shareFails;
        std::string text;
    } cases[] = {
        { 0, 0, false, "PBuffer creation error:  Couldn't find a suitable pixel format.\n" },
        { 1, 13, false, "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_INVALID_DATA\n" },
        { 1, 2000, false, "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_INVALID_PIXEL_FORMAT\n" },
        { 1, 1450, false, "PBuffer creation error:  wglCreatePbufferARB() failed\nERROR_NO_SYSTEM_RESOURCES\n" },
        { 1, 5, false, "PBuffer creation error:  wglCreatePbufferARB() failed\n" },
        { 1, 0, true, "PBuffer: wglShareLists() failed\n" },
    };
    for (const auto& c : cases)
    {
        // All three settings are written for each case, so none carries over from the case before.
        gGLRecorder.mnPixelFormats = c.formats;
        gGLRecorder.mnPBufferError = c.error;
        gGLRecorder.mbShareFails = c.shareFails;
        // The next case deletes this pbuffer although its creation failed, so deletion has to cope
        // with one that was never finished.
        EXPECT_EQ(Create(128, 128, 1), 0) << c.text;
        EXPECT_EQ(mSystem.mText, c.text);
    }
}

// A pbuffer that is still there costs one query and nothing else. A lost one is released and then
// created again by the same steps as the first time.
TEST_F(DrawGLPBuffer, LostPbufferComesBackSharingAndAKeptOneIsLeftAlone)
{
    ASSERT_NE(Create(128, 128, 1), 0);
    gGLRecorder.mCalls.clear();
    H->PBufferHandleModeSwitch(mpPB);
    EXPECT_EQ(gGLRecorder.mCalls, std::vector<SGLCall>{ Call("wglQueryPbufferARB", { WGL_PBUFFER_LOST_ARB }) });

    gGLRecorder.mnPBufferLost = 1;
    gGLRecorder.mCalls.clear();
    H->PBufferHandleModeSwitch(mpPB);
    // The context goes first, then the device context, then the pbuffer they belong to. The mode
    // switch takes no share argument, so wglShareLists appearing here shows that the choice made
    // at creation is remembered along with the size.
    EXPECT_EQ(gGLRecorder.mCalls,
              (std::vector<SGLCall>{ Call("wglQueryPbufferARB", { WGL_PBUFFER_LOST_ARB }), Call("wglDeleteContext"),
                                     Call("wglReleasePbufferDCARB"), Call("wglDestroyPbufferARB"),
                                     Call("wglGetCurrentDC"), Call("wglGetCurrentContext"),
                                     Call("wglChoosePixelFormatARB", { 256 }),
                                     Call("wglCreatePbufferARB", { 7, 128, 128 }), Call("wglGetPbufferDCARB"),
                                     Call("wglCreateContext"), Call("wglShareLists"),
                                     Call("wglQueryPbufferARB", { WGL_PBUFFER_WIDTH_ARB }),
                                     Call("wglQueryPbufferARB", { WGL_PBUFFER_HEIGHT_ARB }) }));
    // The destructor releases it once.
    gGLRecorder.mCalls.clear();
    H->DeletePBuffer(mpPB);
    // Keeps TearDown from deleting the same pbuffer a second time.
    mpPB = nullptr;
    EXPECT_EQ(gGLRecorder.mCalls, (std::vector<SGLCall>{ Call("wglDeleteContext"), Call("wglReleasePbufferDCARB"),
                                                         Call("wglDestroyPbufferARB") }));
}

} // namespace
