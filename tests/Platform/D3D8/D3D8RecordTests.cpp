// The layer's front end over the recording backend: adapters, caps and
// formats as configured, the call log, injected results and the checks
// that refuse faulty calls.
#include "D3D8TestSupport.h"
#include "Platform/D3D8/D3DX8.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <unistd.h>

namespace {

// A made-up non-null handle. The tests pass it only as the focus and device window, so no window
// has to exist for them.
HWND const FAKE_WINDOW = reinterpret_cast<HWND>(0x1000);

// The pushed adapter lands at index 1, because a default-constructed config already holds one: the
// tests count two adapters and find "Second" at index 1. Adapter 0 keeps its defaults, which
// include two modes.
SD3D8RecordConfig Config()
{
    SD3D8RecordConfig c;
    SD3D8RecordAdapter second;
    second.mDescription = "Second";
    second.mnVendor = 0x10DE;
    second.mnDevice = 0x28;
    second.mModes = { { 800, 600, 75, D3DFMT_R5G6B5 } };
    c.mAdapters.push_back(second);
    c.mHAL = D3D8TestDefaultCaps();
    // What is listed here is what CheckDeviceFormat grants, looked up by usage, resource type and
    // format together. X8R8G8B8 is listed as a render target texture, R5G6B5 is not, so the same
    // query for R5G6B5 answers D3DERR_NOTAVAILABLE. CreateTexture follows the list too: V8U8 is
    // absent and cannot be created.
    c.mFormats = { { 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8 },
                   { 0, D3DRTYPE_TEXTURE, D3DFMT_P8 },
                   { D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8 },
                   { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16_LOCKABLE },
                   { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8 } };
    // Pairs of render target format and depth format. R5G6B5 with D24S8 has no pair here, so
    // CheckDepthStencilMatch refuses it although D24S8 itself is a listed depth format.
    c.mMatches = { { D3DFMT_X8R8G8B8, D3DFMT_D16_LOCKABLE }, { D3DFMT_X8R8G8B8, D3DFMT_D24S8 } };
    return c;
}

// The 8 by 4 back buffer is part of what the lock tests compute with: at 4 bytes a pixel a row
// holds 32 bytes. The default depth format is the one that can be locked; pass D3DFMT_D24S8 for a
// depth buffer that cannot.
D3DPRESENT_PARAMETERS Params(D3DFORMAT depth = D3DFMT_D16_LOCKABLE)
{
    D3DPRESENT_PARAMETERS p {};
    p.BackBufferWidth = 8;
    p.BackBufferHeight = 4;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.hDeviceWindow = FAKE_WINDOW;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = depth;
    return p;
}

// SetUp creates the interface but no device, so that a test can place injections or clear the log
// before it calls Open. The backend choice, the injections and the log belong to the whole process
// rather than to the fixture, which is why both SetUp and TearDown put them in order.
class D3D8Record : public ::testing::Test
{
protected:
    SD3D8RecordConfig mConfig = Config();
    IDirect3D8*       mpD3D = nullptr;
    IDirect3DDevice8* mpDev = nullptr;

    void SetUp() override
    {
        // Injections count occurrences of a call, so one left over from an earlier test would
        // strike in the wrong place. They go before Direct3DCreate8 makes the first call of this
        // test.
        D3D8TestClearInjections();
        D3D8TestUseRecording(&mConfig);
        mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(mpD3D, nullptr);
    }
    void TearDown() override
    {
        // Stays null when a test never opened a device or the creation was refused. The device
        // goes before the interface that created it.
        if (mpDev)
            mpDev->Release();
        if (mpD3D)
            mpD3D->Release();
        D3D8TestUseRecording(nullptr);
        D3D8TestClearInjections();
        // The lines are dropped: the log is taken here only so that this test's calls do not show
        // up in the next one.
        D3D8TestTakeLog();
    }
    // The parameters come by value because CreateDevice takes a pointer it may write through; the
    // caller's copy stays as it was. The device goes straight into mpDev, where TearDown releases
    // it, so call Open again only after a refusal: a second success would overwrite the first
    // pointer.
    HRESULT Open(D3DPRESENT_PARAMETERS p = Params())
    {
        return mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, FAKE_WINDOW, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &mpDev);
    }
};

TEST_F(D3D8Record, AdaptersModesCapsAndFormatsAreTheConfiguredOnes)
{
    ASSERT_EQ(mpD3D->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(mpD3D->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Second");
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(id.DeviceId, 0x28u);
    // Two adapters are numbered 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(mpD3D->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpD3D->GetAdapterModeCount(0), 2u);
    D3DDISPLAYMODE m;
    ASSERT_EQ(mpD3D->EnumAdapterModes(1, 0, &m), D3D_OK);
    EXPECT_EQ(m.Width, 800u);
    EXPECT_EQ(m.RefreshRate, 75u);
    EXPECT_EQ(m.Format, D3DFMT_R5G6B5);
    // The second adapter was given a single mode, which makes index 1 the first one outside its
    // list.
    EXPECT_EQ(mpD3D->EnumAdapterModes(1, 1, &m), D3DERR_INVALIDCALL);

    D3DCAPS8 caps;
    EXPECT_EQ(mpD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 4u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    // Config fills in caps for the HAL alone, and the reference device is reported as not
    // available here and in CheckDeviceType below.
    EXPECT_EQ(mpD3D->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);

    // Each row is a query and the answer expected from Config's list. The last rows show that a
    // known format is still refused under a usage it was not listed for.
    struct { DWORD usage; D3DRESOURCETYPE type; D3DFORMAT f; HRESULT want; } formats[] = {
        { 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK },
        { 0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3D_OK },
        { 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3DERR_NOTAVAILABLE },
        { D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK },
        { D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE },
        { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE },
    };
    for (auto& f : formats)
        EXPECT_EQ(mpD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, f.usage, f.type, f.f), f.want) << f.f;
    EXPECT_EQ(mpD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(mpD3D->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    // The back buffer format may differ from the display format: R5G6B5 passes on an X8R8G8B8
    // display, while the 24-bit R8G8B8 does not.
    EXPECT_EQ(mpD3D->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE), D3D_OK);
    EXPECT_EQ(mpD3D->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mpD3D->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    // Any version other than D3D_SDK_VERSION must give null instead of an interface.
    EXPECT_EQ(Direct3DCreate8(119), nullptr);
}

TEST_F(D3D8Record, EveryCallIsLoggedAsText)
{
    // SetUp has already made calls; taking the log here leaves only the lines from Open onwards
    // for the checks.
    D3D8TestTakeLog();
    ASSERT_EQ(Open(), D3D_OK);
    mpDev->BeginScene();
    mpDev->SetRenderState(D3DRS_ZENABLE, 1);
    mpDev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    mpDev->EndScene();
    mpDev->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<std::string> log = D3D8TestTakeLog();
    // Compares whole lines, so a changed argument or number format fails the test. The position in
    // the log is not checked.
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    // Adapter 0, device type 1 for D3DDEVTYPE_HAL, and the behaviour flags in hexadecimal, 0x40
    // being D3DCREATE_HARDWARE_VERTEXPROCESSING.
    EXPECT_TRUE(has("CreateDevice 0 1 0x40"));
    EXPECT_TRUE(has("BeginScene"));
    EXPECT_TRUE(has("SetRenderState 1 1"));
    // Enumerators are logged by value: stage 1, then D3DTSS_COLOROP as 1, then D3DTOP_MODULATE as
    // 4.
    EXPECT_TRUE(has("SetTextureStageState 1 1 4"));
    EXPECT_TRUE(has("EndScene"));
    EXPECT_TRUE(has("Present"));
}

// TestCooperativeLevel answers what is injected, occurrence by occurrence.
TEST_F(D3D8Record, InjectedResultsComeInTheirOccurrence)
{
    // A specification reads call, occurrence, result. A plain number hits that one occurrence,
    // counted from 1, and a number with a plus hits that occurrence and the ones after it.
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:1:D3DERR_DEVICELOST"));
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:2:D3DERR_DEVICENOTRESET"));
    ASSERT_TRUE(D3D8TestInject("TestCooperativeLevel:3:D3D_OK"));
    ASSERT_TRUE(D3D8TestInject("BeginScene:2+:D3DERR_INVALIDCALL"));
    ASSERT_EQ(Open(), D3D_OK);
    EXPECT_EQ(mpDev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(mpDev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(mpDev->TestCooperativeLevel(), D3D_OK);
    // The fourth call has no injection of its own and gets the normal answer; the third one's
    // result does not carry over.
    EXPECT_EQ(mpDev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(mpDev->BeginScene(), D3D_OK);
    EXPECT_EQ(mpDev->EndScene(), D3D_OK);
    EXPECT_EQ(mpDev->BeginScene(), D3DERR_INVALIDCALL);
    // The third BeginScene is refused as well, which tells "2+" from a plain "2".
    EXPECT_EQ(mpDev->BeginScene(), D3DERR_INVALIDCALL);

    // Bad specifications are refused.
    for (const char* bad : { "", "Call", "Call:0:D3D_OK", "Call:x:D3D_OK", "Call:1:NOSUCH", ":1:D3D_OK" })
        EXPECT_FALSE(D3D8TestInject(bad)) << bad;
}

TEST_F(D3D8Record, InjectedRefusalsOfDeviceLockAndReset)
{
    ASSERT_TRUE(D3D8TestInject("CreateDevice:1:D3DERR_NOTAVAILABLE"));
    ASSERT_TRUE(D3D8TestInject("LockRect:1:D3DERR_INVALIDCALL"));
    ASSERT_TRUE(D3D8TestInject("Reset:1:D3DERR_DEVICELOST"));
    // The first CreateDevice is refused and must leave mpDev null, or TearDown would release a
    // device that does not exist. The second Open is occurrence 2 and goes through.
    EXPECT_EQ(Open(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(mpDev, nullptr);
    ASSERT_EQ(Open(), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(mpDev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT r;
    EXPECT_EQ(back->LockRect(&r, nullptr, 0), D3DERR_INVALIDCALL);
    // A refused lock must not leave the surface marked as locked, otherwise this second attempt
    // would fail as a double lock.
    EXPECT_EQ(back->LockRect(&r, nullptr, 0), D3D_OK);
    back->UnlockRect();
    // Direct3D 8 wants references to the back buffer given up before Reset, so this release has to
    // come before the calls below.
    back->Release();
    D3DPRESENT_PARAMETERS p = Params();
    EXPECT_EQ(mpDev->Reset(&p), D3DERR_DEVICELOST);
    EXPECT_EQ(mpDev->Reset(&p), D3D_OK);
}

// Locks give padded rows; the back buffer and depth read what the test set.
TEST_F(D3D8Record, LocksHavePaddedRowsAndTheConfiguredContents)
{
    // 8 by 4 pixels of 4 bytes make 128 bytes, numbered 0 to 127. Each value fits a BYTE and names
    // its own offset, so a wrong row or column shows at once.
    mConfig.mBackBuffer.resize(8 * 4 * 4);
    for (size_t i = 0; i < mConfig.mBackBuffer.size(); i++)
        mConfig.mBackBuffer[i] = (BYTE)i;
    // One 16-bit depth value, low byte first, read back below as 0x1234.
    mConfig.mDepth = { 0x34, 0x12 };
    // SetUp created the interface before the contents were filled in. The changed config is handed
    // over again and the interface created anew before the device is opened.
    D3D8TestUseRecording(&mConfig);
    mpD3D->Release();
    mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_EQ(Open(), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    mpDev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DLOCKED_RECT r;
    ASSERT_EQ(back->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // 32 bytes of pixels and 16 of padding. Code that steps by width times 4 instead of by Pitch
    // would read the wrong bytes from row 1 on.
    EXPECT_EQ(r.Pitch, 8 * 4 + 16);
    EXPECT_EQ(static_cast<BYTE*>(r.pBits)[r.Pitch + 5], 32 + 5);     // row 1 starts at byte 32 of the test's data
    back->UnlockRect();
    // Left 2, top 1: pBits must point at the rectangle's own corner, which is 32 bytes for the
    // skipped row plus 2 pixels of 4 bytes, so byte 40 of the test's data.
    RECT part = { 2, 1, 4, 3 };
    ASSERT_EQ(back->LockRect(&r, &part, 0), D3D_OK);
    EXPECT_EQ(static_cast<BYTE*>(r.pBits)[0], 32 + 8);
    back->UnlockRect();
    // The right edge, 9, lies one past the width of 8.
    RECT outside = { 2, 1, 9, 3 };
    EXPECT_EQ(back->LockRect(&r, &outside, 0), D3DERR_INVALIDCALL);
    back->Release();

    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(mpDev->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(depth->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
    // trouble with the locked bytes.
    uint16_t z;
    memcpy(&z, r.pBits, 2);
    EXPECT_EQ(z, 0x1234);
    depth->UnlockRect();
    depth->Release();
}

TEST_F(D3D8Record, OnlyLockableDepthLocks)
{
    // D24S8 is a listed depth format, so the device opens and hands out its depth surface; it is
    // the lock that has to fail.
    ASSERT_EQ(Open(Params(D3DFMT_D24S8)), D3D_OK);
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(mpDev->GetDepthStencilSurface(&depth), D3D_OK);
    D3DLOCKED_RECT r;
    EXPECT_EQ(depth->LockRect(&r, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    depth->Release();
}

// The checks: a second lock, a range outside a buffer, indices outside the
// named range or the buffer, a draw from a locked buffer.
TEST_F(D3D8Record, FaultyLocksAndDrawsAreRefused)
{
    ASSERT_EQ(Open(), D3D_OK);
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Room for four vertices of 24 bytes, 96 in all. The ranges below are chosen around that size.
    ASSERT_EQ(mpDev->CreateVertexBuffer(4 * 24, 0, 0x142, D3DPOOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(mpDev->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    BYTE* p;
    ASSERT_EQ(vb->Lock(24, 48, &p, 0), D3D_OK);
    // Offset 0 with size 0 asks for the whole buffer. It is refused here only because the lock
    // above is still open.
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // 24 + 96 = 120 bytes, past the 96 of the buffer. The next line shows that an offset past the
    // end is refused even when the size is 0.
    EXPECT_EQ(vb->Lock(24, 96, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(97, 0, &p, 0), D3DERR_INVALIDCALL);

    // Two triangles sharing the edge 1-2. The highest index, 3, decides which of the vertex ranges
    // below are wide enough.
    const uint16_t indices[6] = { 0, 1, 2, 1, 2, 3 };
    ASSERT_EQ(ib->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    memcpy(p, indices, sizeof indices);
    ib->Unlock();
    mpDev->SetVertexShader(0x142);
    mpDev->SetStreamSource(0, vb, 24);
    mpDev->SetIndices(ib, 0);
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // outside a scene
    mpDev->BeginScene();
    // Minimum index 0 with 4 vertices names the range 0..3, which covers the six indices.
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 2), D3DERR_INVALIDCALL);  // index 3 outside 0..2
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 3, 0, 2), D3DERR_INVALIDCALL);  // index 0 below 1
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL);  // past the index buffer
    // The second argument is the base vertex, added to each index before the fetch: index 3 now
    // means vertex 4, while the buffer ends at vertex 3.
    mpDev->SetIndices(ib, 1);
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // base 1 + 3 past 4 vertices
    // One triangle uses indices 0, 1 and 2, so with base 1 it reads vertices 1 to 3 and still
    // fits.
    EXPECT_EQ(mpDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(mpDev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3D_OK);
    // Vertices 2, 3 and 4 are needed and vertex 4 does not exist. The draw above started at 1 and
    // ended exactly on the last vertex.
    EXPECT_EQ(mpDev->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
    vb->Lock(0, 0, &p, 0);
    EXPECT_EQ(mpDev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    vb->Unlock();
    // Index 5 lies outside the named range 0..3. Indices from user memory get the same check as
    // those from a buffer.
    const uint16_t bad[3] = { 0, 1, 5 };
    uint8_t verts[4 * 24] = {};
    EXPECT_EQ(mpDev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, verts, 24), D3DERR_INVALIDCALL);
    mpDev->EndScene();

    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(mpDev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    // 16 bytes of texels and 16 of padding, as for surfaces.
    EXPECT_EQ(r.Pitch, 4 * 4 + 16);
    EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3DERR_INVALIDCALL);
    t->UnlockRect(0);
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    // Every creation into this pointer must be refused, so there is nothing to release. The second
    // attempt would take 8192 * 8192 * 4 bytes, 256 MiB.
    IDirect3DTexture8* huge = nullptr;
    EXPECT_EQ(mpDev->CreateTexture(16385, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &huge), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpDev->CreateTexture(8192, 8192, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &huge), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpDev->CreateTexture(4, 4, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &huge), D3DERR_INVALIDCALL);
    t->Release();
    vb->Release();
    ib->Release();
}

// Resources keep their device: one of another device, or of a released
// device, is refused.
TEST_F(D3D8Record, ForeignResourcesAndReleasedDevicesAreRefused)
{
    ASSERT_EQ(Open(), D3D_OK);
    // A second interface with its own device on the same recording backend, so that both devices
    // are alive while their resources are mixed.
    IDirect3D8* other = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(other, nullptr);
    IDirect3DDevice8* second = nullptr;
    D3DPRESENT_PARAMETERS p = Params();
    ASSERT_EQ(other->CreateDevice(0, D3DDEVTYPE_HAL, FAKE_WINDOW, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &second), D3D_OK);
    IDirect3DTexture8* t = nullptr;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(second->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    ASSERT_EQ(second->CreateVertexBuffer(96, 0, 0x142, D3DPOOL_MANAGED, &vb), D3D_OK);
    EXPECT_EQ(mpDev->SetTexture(0, t), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpDev->SetStreamSource(0, vb, 24), D3DERR_INVALIDCALL);
    // The same texture is accepted by the device that made it, so the refusals above come from
    // ownership and not from the texture.
    EXPECT_EQ(second->SetTexture(0, t), D3D_OK);
    // Unbinds the texture before its device is released. The device's count must then reach 0
    // although t and vb are still held: resources do not keep their device alive.
    second->SetTexture(0, nullptr);

    // The device goes; its resources stay, and refuse work.
    EXPECT_EQ(second->Release(), 0u);
    other->Release();
    D3DLOCKED_RECT r;
    BYTE* b;
    // Starts as null so that the check after the refused GetDevice can tell that no pointer was
    // stored.
    IDirect3DDevice8* dev = nullptr;
    EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(0, 0, &b, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->GetDevice(&dev), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev, nullptr);
    // Releasing must still work after the device is gone; work is refused, the clean-up is not.
    t->Release();
    vb->Release();
}

TEST_F(D3D8Record, ReferenceCountsAndResetWithDefaultPoolResources)
{
    ASSERT_EQ(Open(), D3D_OK);
    IDirect3DTexture8* t = nullptr;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 make four levels, and level 2 is 2
    // texels wide.
    ASSERT_EQ(mpDev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 4u);
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(2, &level), D3D_OK);
    D3DSURFACE_DESC d;
    level->GetDesc(&d);
    EXPECT_EQ(d.Width, 2u);
    // One reference from creation, one through the level and this one make 3.
    EXPECT_EQ(t->AddRef(), 3u);         // the level counts on its texture
    EXPECT_EQ(t->Release(), 2u);
    // The level shares its texture's count, so its release returns 1, the reference t still holds.
    EXPECT_EQ(level->Release(), 1u);
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(t->GetDevice(&dev), D3D_OK);
    EXPECT_EQ(dev, mpDev);
    // GetDevice added a reference to the device. Back to 1 after this release means that the
    // living texture holds none.
    EXPECT_EQ(dev->Release(), 1u);
    EXPECT_EQ(t->Release(), 0u);

    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(mpDev->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0x152, D3DPOOL_DEFAULT, &vb), D3D_OK);
    D3DVERTEXBUFFER_DESC vd;
    vb->GetDesc(&vd);
    EXPECT_EQ(vd.Format, 100);
    EXPECT_EQ(vd.Type, 6);
    EXPECT_EQ(vd.FVF, 0x152u);
    D3DPRESENT_PARAMETERS p = Params();
    // A living resource in the default pool blocks Reset. Once the buffer is released, the same
    // call with the same parameters succeeds.
    EXPECT_EQ(mpDev->Reset(&p), D3DERR_INVALIDCALL);
    vb->Release();
    EXPECT_EQ(mpDev->Reset(&p), D3D_OK);
    // Reset puts the states back.
    DWORD v = 0;
    // v starts as 0, which is no cull mode, so a call that stored nothing would fail the check.
    mpDev->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, (DWORD)D3DCULL_CCW);
}

TEST_F(D3D8Record, ShaderHandlesConstantsAndDeclarations)
{
    ASSERT_EQ(Open(), D3D_OK);
    // D3DVSD_CONST(4, 1) is followed by its data inside the token stream: one constant of four
    // DWORDs, here zeros.
    const DWORD decl[] = { D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(4, D3DVSDT_D3DCOLOR),
                           D3DVSD_CONST(4, 1), 0, 0, 0, 0, D3DVSD_END() };
    ID3DXBuffer* code = nullptr;
    const char* text = "vs.1.1\nmov oPos, v0\nmov oD0, v4\n";
    ASSERT_EQ(D3DXAssembleShader(text, (UINT)strlen(text), 0, nullptr, &code, nullptr), D3D_OK);
    DWORD h = 0;
    ASSERT_EQ(mpDev->CreateVertexShader(decl, (const DWORD*)code->GetBufferPointer(), &h, 0), D3D_OK);
    EXPECT_EQ(h & 1, 1u);       // never an FVF code
    EXPECT_EQ(mpDev->SetVertexShader(h), D3D_OK);
    // h + 2 keeps the low bit set, so it is taken for a shader handle and not an FVF code, but no
    // shader was created under it.
    EXPECT_EQ(mpDev->SetVertexShader(h + 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpDev->SetVertexShader(0x1001), D3DERR_INVALIDCALL);
    // The shader is still the current one at this point, and deleting it must succeed all the
    // same. The handle is dead afterwards, so the second delete fails.
    EXPECT_EQ(mpDev->DeleteVertexShader(h), D3D_OK);
    EXPECT_EQ(mpDev->DeleteVertexShader(h), D3DERR_INVALIDCALL);

    // Declarations read within their tokens; constants within c0-c95.
    const DWORD pastEnd[] = { D3DVSD_STREAM(0), D3DVSD_CONST(0, 15), 0, 0, D3DVSD_END() };
    // Constants 95 and 96, with all eight data words present, so the register range alone is at
    // fault. In pastEnd it is the data that is short: 15 constants would need 60 words.
    const DWORD tooHigh[] = { D3DVSD_STREAM(0), D3DVSD_CONST(95, 2), 0, 0, 0, 0, 0, 0, 0, 0, D3DVSD_END() };
    // The same input register is declared twice.
    const DWORD twice[] = { D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END() };
    const DWORD stream1[] = { D3DVSD_STREAM(1), D3DVSD_END() };
    for (const DWORD* bad : { pastEnd, tooHigh, twice, stream1 })
        EXPECT_EQ(mpDev->CreateVertexShader(bad, (const DWORD*)code->GetBufferPointer(), &h, 0), D3DERR_INVALIDCALL);
    code->Release();

    float c[8 * 4] = {};
    EXPECT_EQ(mpDev->SetVertexShaderConstant(95, c, 1), D3D_OK);
    // 95 + 2 runs past the 96 vertex constants, just as 7 + 2 below runs past the 8 pixel
    // constants.
    EXPECT_EQ(mpDev->SetVertexShaderConstant(95, c, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(mpDev->SetPixelShaderConstant(0, c, 8), D3D_OK);
    EXPECT_EQ(mpDev->SetPixelShaderConstant(7, c, 2), D3DERR_INVALIDCALL);
}

TEST(D3D8Helpers, ResultNamesAndNormalise)
{
    char b[64];
    D3DXGetErrorStringA(D3DERR_DEVICELOST, b, sizeof b);
    EXPECT_STREQ(b, "D3DERR_DEVICELOST");
    // A code without a name is written out in hexadecimal.
    D3DXGetErrorStringA((HRESULT)0x12345678, b, sizeof b);
    EXPECT_STREQ(b, "Unknown error 0x12345678");
    // The size counts the terminator: 6 bytes hold five characters and the null.
    D3DXGetErrorStringA(D3DERR_INVALIDCALL, b, 6);
    EXPECT_STREQ(b, "D3DER");
    // Length 5, from 9 + 16 = 25, so the result is 3/5 and 4/5.
    D3DXVECTOR3 v(3, 0, 4), out;
    D3DXVec3Normalize(&out, &v);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    // A vector of length 0 must give 0 and not the NaN of a division by zero.
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&out, &zero);
    EXPECT_EQ(out.x, 0.0f);
}

} // namespace

namespace {

// A whole run takes its injections from NORVA_D3D8_INJECT: this test runs
// itself again with the variable set, and the child checks what it gets.
TEST(D3D8Inject, WholeRunsReadTheEnvironment)
{
    // With the variable set this is the child process. It returns at the end of this branch, which
    // keeps it from starting a child of its own.
    if (const char* spec = getenv("NORVA_D3D8_INJECT"))
    {
        SD3D8RecordConfig c = Config();
        D3D8TestUseRecording(&c);
        IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr) << spec;
        D3DPRESENT_PARAMETERS p = Params();
        IDirect3DDevice8* dev = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FAKE_WINDOW, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
        // Occurrence 1 is untouched and occurrence 2 is lost. Present carries a star and fails
        // each time. The malformed last entry, "bad", must not keep the two before it from
        // working.
        EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
        EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
        EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
        dev->Release();
        d3d->Release();
        D3D8TestUseRecording(nullptr);
        return;
    }
    std::string self = "/proc/self/exe";
    char path[4096];
    // readlink does not terminate the string: one byte is kept free and the null is written at n.
    ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    ASSERT_GT(n, 0);
    path[n] = 0;
    // The quotes keep the shell from expanding the star. The filter has to name this very test, so
    // it must follow a renaming, or the child would not reach the checks above.
    std::string command = std::string("NORVA_D3D8_INJECT='TestCooperativeLevel:2:D3DERR_DEVICELOST,Present:*:D3DERR_DEVICELOST,bad' '") +
                          path + "' --gtest_filter=D3D8Inject.WholeRunsReadTheEnvironment > /dev/null 2>&1";
    // The result is 0 only if the child's checks held. Its output is discarded; to see why it
    // failed, run the test by hand with the variable set.
    EXPECT_EQ(system(command.c_str()), 0);
}

} // namespace

namespace {

// Without a display there is no GL backend: Direct3DCreate8 gives null, as
// where Direct3D 8 is not installed.
TEST(D3D8NoDisplay, Direct3DCreate8IsNull)
{
    // The variable marks the child, which must not start another one. The null argument selects no
    // recording config, so Direct3DCreate8 goes to the real backend.
    if (getenv("NORVA_D3D8_NODISPLAY"))
    {
        D3D8TestUseRecording(nullptr);
        EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
        return;
    }
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    path[n] = 0;
    // env -u takes the display variables away from the child alone; the display tests in this
    // process still see them. As above, the filter must match this test's name.
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER NORVA_D3D8_NODISPLAY=1 '") + path +
                          "' --gtest_filter=D3D8NoDisplay.Direct3DCreate8IsNull > /dev/null 2>&1";
    EXPECT_EQ(system(command.c_str()), 0);
}

} // namespace
