// The render buffer's static device buffers and the carving of its system
// block, over the layer's recording backend.
#include "RenderDll/DrawD3D8_dll/D3DRenderBufLayout.h"
#include "RenderDll/DrawD3D8_dll/StaticIB.h"
#include "RenderDll/DrawD3D8_dll/StaticVB.h"
#include "Platform/D3D8/D3D8Test.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the static vertex and index buffers through the device calls they cause, and the render
// buffer's memory layout through plain arithmetic. The fixture opens a device on the recording
// backend, which writes each call down as text; taking the log also empties it, so a test drops
// the set-up calls first and then compares exact lists. Failures are provoked by wrong counts or
// by injected results, and are recognised by the assertion text left in mError. The layout test
// needs no device and only tests the offsets and sizes that D3D_RBLayout returns.
HWND const FAKE_WINDOW = reinterpret_cast<HWND>(0x1000);

class D3DStaticBuffers : public ::testing::Test
{
protected:
    SD3D8RecordConfig mConfig;
    IDirect3D8*       mpD3D = nullptr;
    IDirect3DDevice8* mpDev = nullptr;
    char              mError[256] = "";

    void SetUp() override
    {
        // The caps and the recording backend have to be in place before Direct3DCreate8, since the
        // object made there is the one the tests record.
        mConfig.mHAL = D3D8TestDefaultCaps();
        D3D8TestUseRecording(&mConfig);
        mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(mpD3D, nullptr);
        D3DPRESENT_PARAMETERS p {};
        p.BackBufferWidth = 8;
        p.BackBufferHeight = 8;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_FLIP;
        p.hDeviceWindow = FAKE_WINDOW;
        p.Windowed = TRUE;
        ASSERT_EQ(mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, FAKE_WINDOW, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                      &mpDev), D3D_OK);
        // Drops the calls made by the set-up, so that a test's first look at the log shows only
        // its own.
        D3D8TestTakeLog();
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped at a failed assertion, hence the null checks. The device is
        // released before the object that created it, and the backend is switched off only after
        // both.
        D3D8TestClearInjections();
        if (mpDev)
            mpDev->Release();
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(nullptr);
        D3D8TestTakeLog();
    }
};

// The pattern has to match the whole message: the expression is filled in for %s, the source line
// may be any number, and four backslashes here match a single one in the text.
const char kVBAssert[] = "Assert: Norva fatal error <%s>\\. Module: <RenderDll\\\\DrawD3D8_dll\\\\StaticVB>\\. Line: [0-9]+";
const char kIBAssert[] = "Assert: Norva fatal error <%s>\\. Module: <RenderDll\\\\DrawD3D8_dll\\\\StaticIB>\\. Line: [0-9]+";

// The expression goes into the regex as it is, so callers escape brackets and other special
// characters in it themselves.
std::string Pattern(const char* format, const char* expr)
{
    char out[256];
    snprintf(out, sizeof out, format, expr);
    return out;
}

TEST_F(D3DStaticBuffers, EachFormatRowMakesAManagedBufferOfItsStrideAndFVF)
{
    const int strides[RB_NUM_FORMATS] = { 24, 32, 40, 36, 32 };
    const DWORD fvfs[RB_NUM_FORMATS] = { 0x142, 0x242, 0x342, 0x152, 0x1C4 };
    for (int f = 0; f < RB_NUM_FORMATS; ++f)
    {
        const SRBFormatRow& row = gRBFormats[f];
        EXPECT_EQ(row.mStride, strides[f]) << f;
        EXPECT_EQ(row.mFVF, fvfs[f]) << f;
        StaticVB vb;
        ASSERT_TRUE(vb.mfCreate(mpDev, 100, row.mStride, row.mFVF, mError, sizeof mError)) << mError;
        char created[64];
        // The first number is in bytes, not vertices: 100 vertices of stride 24 must log
        // "CreateVertexBuffer 2400 0x0 0x142 1".
        snprintf(created, sizeof created, "CreateVertexBuffer %d 0x0 0x%x 1", 100 * strides[f], (unsigned)fvfs[f]);
        // Comparing the full list also proves that a creation makes no second device call.
        EXPECT_EQ(D3D8TestTakeLog(), (std::vector<std::string> { created }));
        EXPECT_EQ(vb.mDesc.Format, D3DFMT_VERTEXDATA);
        EXPECT_EQ(vb.mDesc.Type, D3DRTYPE_VERTEXBUFFER);
        EXPECT_EQ(vb.mDesc.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(vb.mDesc.Size, (UINT)(100 * strides[f]));
        EXPECT_EQ(vb.mDesc.FVF, fvfs[f]);
        vb.mfRelease();
    }
    // Colours and coordinates where the device reads them.
    EXPECT_EQ(gRBFormats[3].mColorOffset, 24);
    EXPECT_EQ(gRBFormats[3].mTexOffset, 28);
    EXPECT_EQ(gRBFormats[4].mColorOffset, 16);
    EXPECT_EQ(gRBFormats[4].mTexOffset, 24);
}

TEST_F(D3DStaticBuffers, LockUnlockAndRelockAPass)
{
    StaticVB vb;
    StaticIB ib;
    ASSERT_TRUE(vb.mfCreate(mpDev, 64, 24, 0x142, mError, sizeof mError));
    ASSERT_TRUE(ib.mfCreate(mpDev, 96, mError, sizeof mError));
    EXPECT_EQ(ib.mDesc.Format, D3DFMT_INDEX16);
    // Indices are 16 bits wide, so 96 of them take 192 bytes.
    EXPECT_EQ(ib.mDesc.Size, 192u);
    D3D8TestTakeLog();
    // The second pass shows that an unlock leaves the buffers ready to be locked again.
    for (int pass = 0; pass < 2; ++pass)
    {
        void* v = vb.Lock(64, mError, sizeof mError);
        void* i = ib.Lock(96, mError, sizeof mError);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(i, nullptr);
        EXPECT_TRUE(vb.mbLocked && ib.mbLocked);
        EXPECT_TRUE(vb.Unlock(mError, sizeof mError));
        EXPECT_TRUE(ib.Unlock(mError, sizeof mError));
        // An unlocked buffer's unlock does nothing.
        EXPECT_TRUE(vb.Unlock(mError, sizeof mError));
    }
    // Four calls for each pass: the extra unlock of the vertex buffer must not reach the device,
    // or a fifth line would show up.
    const std::vector<std::string> pass { "Lock VB 0 0 0x0", "Lock IB 0 0 0x800", "Unlock VB", "Unlock IB" };
    std::vector<std::string> both(pass);
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(D3D8TestTakeLog(), both);
    vb.mfRelease();
    ib.mfRelease();
}

TEST_F(D3DStaticBuffers, FailedChecksGiveTheAssertionsInOrder)
{
    StaticVB vb;
    StaticIB ib;
    ASSERT_TRUE(vb.mfCreate(mpDev, 16, 24, 0x142, mError, sizeof mError));
    ASSERT_TRUE(ib.mfCreate(mpDev, 48, mError, sizeof mError));

    // More than the buffer holds comes first, even when locked.
    EXPECT_EQ(vb.Lock(17, mError, sizeof mError), nullptr);
    EXPECT_THAT(mError, testing::MatchesRegex(Pattern(kVBAssert, "theLockCount <= mVertexCount")));
    EXPECT_EQ(ib.Lock(49, mError, sizeof mError), nullptr);
    EXPECT_THAT(mError, testing::MatchesRegex(Pattern(kIBAssert, "theLockCount <= mIndexCount")));

    ASSERT_NE(vb.Lock(16, mError, sizeof mError), nullptr);
    // The count is fine this time, so the refusal can only come from the buffer being locked
    // already.
    EXPECT_EQ(vb.Lock(16, mError, sizeof mError), nullptr);
    EXPECT_THAT(mError, testing::MatchesRegex(Pattern(kVBAssert, "!mbLocked")));
    EXPECT_TRUE(vb.Unlock(mError, sizeof mError));

    ASSERT_TRUE(D3D8TestInject("LockIB:1:D3DERR_INVALIDCALL"));
    EXPECT_EQ(ib.Lock(48, mError, sizeof mError), nullptr);
    EXPECT_THAT(mError, testing::MatchesRegex(Pattern(kIBAssert, "hr == D3D_OK")));
    // A lock the device refuses must not leave the flag set, or each later lock would be turned
    // down as a second one.
    EXPECT_FALSE(ib.mbLocked);

    ASSERT_TRUE(D3D8TestInject("CreateVertexBuffer:1:D3DERR_OUTOFVIDEOMEMORY"));
    StaticVB refused;
    EXPECT_FALSE(refused.mfCreate(mpDev, 16, 24, 0x142, mError, sizeof mError));
    EXPECT_THAT(mError, testing::MatchesRegex(Pattern(kVBAssert, "\\( hr == D3D_OK \\) && \\( mpVB \\)")));
    vb.mfRelease();
    ib.mfRelease();
}

} // namespace

// The side arrays: every piece on a 32-byte boundary, apart from the next
// with its slack, inside the block from any start of the allocator's, for
// the defaults and odd settings; more vertices than 16-bit indices reach are
// cut to 65,536.
TEST(D3DRenderBufLayout, PiecesAreAlignedApartAndInsideTheBlock)
{
    struct Row
    {
        int verts, tris;
        // Vertex count expected after the cut: 65536 itself is kept, as the highest 16-bit index
        // is 65535, while 100000 is cut.
        int wantVerts;
        bool clamped;
    };
    const Row rows[] = {
        { 1024, 2048, 1024, false }, { 1, 1, 1, false }, { 1025, 7, 1025, false },
        { 333, 4097, 333, false }, { 65536, 10, 65536, false }, { 100000, 3, 65536, true },
    };
    for (const Row& r : rows)
    {
        SRBLayout l = D3D_RBLayout(r.verts, r.tris);
        SCOPED_TRACE(std::to_string(r.verts) + " verts, " + std::to_string(r.tris) + " tris");
        EXPECT_EQ(l.nVerts, r.wantVerts);
        EXPECT_EQ(l.bVertsClamped, r.clamped);
        // The sizes below follow the vertex count after the cut, not the one asked for.
        const size_t v = (size_t)l.nVerts, t = (size_t)l.nTris;
        const size_t starts[] = { l.nNormals, l.nFogFactors, l.nTexCoords, l.nTexCoords2, l.nColors, l.nIndices };
        // In the order of starts, in bytes: the normals have room for two entries more than there
        // are vertices, and a triangle takes three indices, stored in 12 bytes.
        const size_t sizes[] = { (v + 2) * 16, v * 4, v * 8, v * 8, v * 4, t * 12 };
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(starts[i] % 32, 0u) << i;
            if (i)
            {
                // For one vertex the normals take 3 * 16 = 48 bytes, so the fog factors start at
                // 80 or later, and at 96 or later once aligned.
                EXPECT_GE(starts[i], starts[i - 1] + sizes[i - 1] + 32) << i;
            }
        }
        EXPECT_GE(l.nEnd, l.nIndices + t * 12 + 32);
        // From the worst start (31 bytes before a boundary) the pieces fit.
        EXPECT_GE(l.nBlockSize, l.nEnd + 31);
        // The pieces add up to 40 * v + 12 * t + 32 bytes, so this floor holds as soon as they are
        // kept apart by the slack.
        EXPECT_GE(l.nBlockSize, 40 * v + 12 * t + 192);
    }
}
