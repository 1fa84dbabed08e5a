// The state-word cache: each group change sends exactly its device states,
// in the cache's order, over the layer's recording backend.
#include "RenderDll/DrawD3D8_dll/D3DState.h"
#include "Platform/D3D8/D3D8Test.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Just a non-null handle value; no window is created for it here.
HWND const FAKE_WINDOW = reinterpret_cast<HWND>(0x1000);

// Builds the text one logged call must equal, with the enum and the value as decimal numbers:
// RS(D3DRS_ZWRITEENABLE, 0) gives "SetRenderState 14 0".
std::string RS(D3DRENDERSTATETYPE s, unsigned v)
{
    return "SetRenderState " + std::to_string((int)s) + " " + std::to_string(v);
}

// Same scheme with the stage first: TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP) gives
// "SetTextureStageState 0 13 3".
std::string TSS(unsigned stage, D3DTEXTURESTAGESTATETYPE s, unsigned v)
{
    return "SetTextureStageState " + std::to_string(stage) + " " + std::to_string((int)s) + " " + std::to_string(v);
}

class D3DStateWord : public ::testing::Test
{
protected:
    // Handed over by pointer, so it is a member that outlives the device; TearDown deselects it
    // before the fixture goes.
    SD3D8RecordConfig mConfig;
    IDirect3D8*       mpD3D = nullptr;
    IDirect3DDevice8* mpDev = nullptr;

    void SetUp() override
    {
        mConfig.mHAL = D3D8TestDefaultCaps();
        // Has to come before Direct3DCreate8, so that the objects made below come from the
        // recording backend.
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
        // Drops whatever device creation logged, so a test starts from an empty log.
        D3D8TestTakeLog();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT in SetUp, so either pointer may still be null.
        // The device goes before the interface that created it.
        if (mpDev)
            mpDev->Release();
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(nullptr);
        D3D8TestTakeLog();
    }
};

// Each row plants a cached word, applies another and compares the whole log, so a missing, extra
// or reordered call fails.
TEST_F(D3DStateWord, EachGroupChangeSendsExactlyItsStates)
{
    struct Row
    {
        uint32_t from, to;
        std::vector<std::string> calls;
    };
    // In the low byte, bits 0-3 pick the source blend and bits 4-7 the destination: 0x65 is source
    // 5 (SRCALPHA) and destination 6 (INVSRCALPHA), while a zero byte turns blending off. Above
    // it, 0x100 is depth write, 0x1000 wireframe, 0x2000 clamp, 0x10000 depth test off, 0x100000
    // the EQUAL depth test, and the top hex digit picks the alpha test. In the last row 0x100 is
    // set on both sides, so no ZWRITEENABLE is expected.
    const Row rows[] = {
        { 0x10100, 0x10100, {} },
        { 0x10100, 0x10000, { RS(D3DRS_ZWRITEENABLE, 0) } },
        { 0x10000, 0x10100, { RS(D3DRS_ZWRITEENABLE, 1) } },
        { 0x10000, 0x10065, { RS(D3DRS_ALPHABLENDENABLE, 1), RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
                              RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA) } },
        { 0x10065, 0x10000, { RS(D3DRS_ALPHABLENDENABLE, 0) } },
        { 0x100, 0x122, { RS(D3DRS_ALPHABLENDENABLE, 1), RS(D3DRS_SRCBLEND, D3DBLEND_ONE),
                          RS(D3DRS_DESTBLEND, D3DBLEND_ONE) } },
        { 0x100, 0x134, { RS(D3DRS_ALPHABLENDENABLE, 1), RS(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR),
                          RS(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR) } },
        { 0x100, 0x189, { RS(D3DRS_ALPHABLENDENABLE, 1), RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHASAT),
                          RS(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA) } },
        // 255 keeps the cached blend: nothing to send.
        { 0x122, 0x1FF, {} },
        { 0x122, 0x11FF, { RS(D3DRS_FILLMODE, D3DFILL_WIREFRAME) } },
        { 0x1000, 0, { RS(D3DRS_FILLMODE, D3DFILL_SOLID) } },
        { 0, 0x2000, { TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP), TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP) } },
        { 0x2000, 0, { TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP), TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP) } },
        { 0, 0x10000, { RS(D3DRS_ZENABLE, D3DZB_FALSE) } },
        { 0x10000, 0, { RS(D3DRS_ZENABLE, D3DZB_TRUE) } },
        { 0, 0x100000, { RS(D3DRS_ZFUNC, D3DCMP_EQUAL) } },
        { 0x100000, 0, { RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL) } },
        { 0, 0x10000000, { RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHAREF, 0), RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER) } },
        { 0, 0x20000000, { RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHAREF, 128), RS(D3DRS_ALPHAFUNC, D3DCMP_LESS) } },
        { 0, 0x40000000, { RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHAREF, 128),
                           RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL) } },
        { 0x40000000, 0, { RS(D3DRS_ALPHATESTENABLE, 0) } },
        { 0x40000000, 0x30000000, {} },     // not an alpha-test value
        // Several groups at once go in the cache's order.
        { 0x10100, 0x40103165, { TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP), TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP),
                                 RS(D3DRS_ZFUNC, D3DCMP_EQUAL), RS(D3DRS_ALPHABLENDENABLE, 1),
                                 RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
                                 RS(D3DRS_FILLMODE, D3DFILL_WIREFRAME), RS(D3DRS_ZENABLE, D3DZB_TRUE),
                                 RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHAREF, 128),
                                 RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL) } },
    };
    char error[128];
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << r.from << " -> " << r.to);
        SD3DStateCache cache;
        // Sets only the cached word; the device is not put in that state, since the calls expected
        // follow from the two words alone.
        cache.mnState = r.from;
        D3D8TestTakeLog();
        ASSERT_TRUE(cache.mfApply(mpDev, r.to, error, sizeof error));
        // Taking the log also empties it, which the second apply below relies on.
        EXPECT_EQ(D3D8TestTakeLog(), r.calls);
        // The word is cached: again, nothing.
        ASSERT_TRUE(cache.mfApply(mpDev, r.to, error, sizeof error));
        EXPECT_TRUE(D3D8TestTakeLog().empty());
    }

    // The clamp bit addresses the current stage.
    SD3DStateCache cache;
    // The log is already empty here, as the loop's last check took it. Only the two clamp calls
    // may appear, so a new cache's word must need no other change to reach 0x2000.
    cache.mnStage = 2;
    ASSERT_TRUE(cache.mfApply(mpDev, 0x2000, error, sizeof error));
    EXPECT_EQ(D3D8TestTakeLog(), (std::vector<std::string> { TSS(2, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP),
                                                              TSS(2, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP) }));
}

// A refused word must leave no trace: mfApply returns false with the message, sends nothing and
// keeps the old word.
TEST_F(D3DStateWord, BadBlendCodesAreFatal)
{
    struct Row
    {
        uint32_t word;
        const char* text;
    };
    // The source is the low digit and the message gives it in decimal, so 0x2A reports '10'. The
    // last two rows have a valid source, 5, so that the destination is what fails.
    const Row rows[] = {
        { 0x2A, "CRender3DD3D::mfState: invalid src blend state bits '10'" },
        { 0x20, "CRender3DD3D::mfState: invalid src blend state bits '0'" },
        { 0x05, "CRender3DD3D::mfState: invalid dst blend state bits '0'" },
        { 0x95, "CRender3DD3D::mfState: invalid dst blend state bits '9'" },
    };
    for (const Row& r : rows)
    {
        SD3DStateCache cache;
        cache.mnState = 0x100;
        // Starts as an empty string so that the comparison below reads terminated text even if
        // nothing is written.
        char error[128] = "";
        D3D8TestTakeLog();
        EXPECT_FALSE(cache.mfApply(mpDev, r.word, error, sizeof error)) << std::hex << r.word;
        EXPECT_STREQ(error, r.text);
        // These words also clear the cached 0x100, so an empty log shows that the depth write
        // change was not sent ahead of the failure either.
        EXPECT_TRUE(D3D8TestTakeLog().empty());
        EXPECT_EQ(cache.mnState, 0x100u);
    }
}

} // namespace
