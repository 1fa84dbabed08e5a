// The GL backend drawing real pixels (each case under an Xvfb of its own):
// one table of states and one draw each, read back from the locked back
// buffer and compared with Direct3D 8's formulas.
#include "D3D8TestSupport.h"
#include "Platform/D3D8/D3DX8.h"
#include <gtest/gtest.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Red, green and blue differ, so swapped channels show up, and a pixel nothing was drawn on is
// recognised by this value. Alpha is full, which the blend formulas below count on.
const DWORD CLEAR = 0xFF406080u;

// Float render states travel through a DWORD parameter as their bit pattern, not as a converted
// number: 20.0f has to arrive as 0x41A00000 and not as 20. Copying the bytes avoids reading a
// float through a DWORD pointer.
DWORD Bits(float f)
{
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Gives one channel as 0..1. The shift picks it: 24 alpha, 16 red, 8 green, 0 blue. Red of
// 0x80C04020 is 0xC0 / 255, about 0.753.
float Ch(DWORD c, int shift)
{
    return ((c >> shift) & 0xFF) / 255.0f;
}

// Clamps before rounding, as a colour target saturates, so formulas may hand in sums above 1 or
// negative differences. 0.5 becomes 127.5 and rounds to 0x80. Alpha is set to full and cannot be
// chosen.
DWORD Pack(float r, float g, float b)
{
    auto q = [](float v) { return (DWORD)std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f); };
    return 0xFF000000u | (q(r) << 16) | (q(g) << 8) | q(b);
}

// Per channel: f(a, b) over red, green and blue of two colours.
DWORD Each(DWORD a, DWORD b, const std::function<float(float, float)>& f)
{
    // The alpha of a and b does not reach f; a formula that needs it has to capture it, as the
    // blend and stage rows do.
    return Pack(f(Ch(a, 16), Ch(b, 16)), f(Ch(a, 8), Ch(b, 8)), f(Ch(a, 0), Ch(b, 0)));
}

D3DMATRIX Identity()
{
    D3DMATRIX m {};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

// A left-handed perspective projection with depth 0..1.
D3DMATRIX Perspective(float n, float f)
{
    // Matrices are laid out for row vectors, so _34 copies z into w and _43 shifts depth. Depth is
    // 0 at z = n and 1 at z = f. The x and y scale is 1, so at distance 10 an x of 5 falls halfway
    // from the middle to the edge: pixel 48 of 64.
    D3DMATRIX m {};
    m._11 = m._22 = 1;
    m._33 = f / (f - n);
    m._34 = 1;
    m._43 = -n * f / (f - n);
    return m;
}

// The members have to stay in this order without padding, since the draws hand the array over as
// D3DFVF_XYZ | D3DFVF_DIFFUSE with the struct size as stride: 12 bytes of position, then the
// colour.
struct SXYZColor
{
    float x, y, z;
    DWORD c;
};

// Sets the states the rows start from.
void Defaults(IDirect3DDevice8* d)
{
    // Not every state is reset here. Colour write mask, depth bias, specular, vertex colours and
    // light enables are missing, so a row that changes one of them has to put it back itself or
    // the next row inherits it.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Depth testing is off, so a plain quad is drawn whatever the buffer holds; rows about depth
    // turn it on. Writing and LESSEQUAL are set as well and apply as soon as they do.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // Stage 0 multiplies its texture with the current colour, which at stage 0 is the vertex
    // colour. The stages above it are disabled and each reads the coordinate set of its own
    // number. Point filtering keeps texel colours unmixed.
    for (DWORD s = 0; s < 8; s++)
    {
        d->SetTexture(s, nullptr);
        d->SetTextureStageState(s, D3DTSS_COLOROP, s ? D3DTOP_DISABLE : D3DTOP_MODULATE);
        d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(s, D3DTSS_ALPHAOP, s ? D3DTOP_DISABLE : D3DTOP_MODULATE);
        d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        d->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
    }
    // With world and view at identity, vertex positions are eye positions, and rows can be worked
    // out from the projection alone.
    D3DMATRIX i = Identity();
    d->SetTransform(D3DTS_WORLD, &i);
    d->SetTransform(D3DTS_VIEW, &i);
    D3DMATRIX p = Perspective(1, 100);
    d->SetTransform(D3DTS_PROJECTION, &p);
    // The whole 64 x 64 target. A row may have left a smaller viewport behind, and a clear is
    // limited to the viewport.
    D3DVIEWPORT8 v = { 0, 0, 64, 64, 0, 1 };
    d->SetViewport(&v);
}

// A texture from raw texels of any format (one value repeated).
IDirect3DTexture8* RawTexture(IDirect3DDevice8* d, D3DFORMAT f, const void* texel, UINT bytes, UINT size = 4)
{
    // The caller owns the texture and has to release it. A format that cannot be created gives
    // null.
    IDirect3DTexture8* t = nullptr;
    if (d->CreateTexture(size, size, 1, 0, f, D3DPOOL_MANAGED, &t) != D3D_OK)
        return nullptr;
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    // In a DXT format the repeated unit is a block of 4 x 4 texels, so rows and columns count
    // blocks and bytes is the block size. Size 4 makes one block of 8 or 16 bytes, where a plain
    // format copies 16 texels.
    bool block = f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
    UINT rows = block ? (size + 3) / 4 : size;
    UINT per = block ? (size + 3) / 4 : size;
    for (UINT y = 0; y < rows; y++)
        for (UINT x = 0; x < per; x++)
            memcpy(static_cast<uint8_t*>(r.pBits) + (size_t)y * r.Pitch + x * bytes, texel, bytes);
    t->UnlockRect(0);
    return t;
}

// Two texels side by side (left, right), each w/2 wide.
IDirect3DTexture8* TwoColumns(IDirect3DDevice8* d, DWORD left, DWORD right, UINT w = 2, UINT h = 2)
{
    // The caller releases the texture. With the default width of 2, texel 0 is left and texel 1 is
    // right.
    IDirect3DTexture8* t = nullptr;
    d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
    D3DLOCKED_RECT r;
    t->LockRect(0, &r, nullptr, 0);
    // Rows are stepped by the locked pitch, which may be wider than the texels in a row.
    for (UINT y = 0; y < h; y++)
        for (UINT x = 0; x < w; x++)
            memcpy(static_cast<uint8_t*>(r.pBits) + (size_t)y * r.Pitch + x * 4, x < w / 2 ? &left : &right, 4);
    t->UnlockRect(0);
    return t;
}

// One table row: a draw and the colour one pixel must have after it. The draw is run later by Run,
// when the block that built the row has ended, so it has to capture local values by copy.
struct SRow
{
    std::string                       mName;
    std::function<void(STestDevice&)> mDraw;
    DWORD                             mnExpect;
    // The probe pixel, by default just right of and below the middle of the target. Rows that draw
    // on a part of the target name another one.
    int                               mnX = 32, mnY = 32;
    // The largest ColorDiff accepted. Rows with blending, filtering or lighting allow 2 or 3,
    // since several roundings add up there.
    int                               mnTolerance = 1;
};

// Opens one device per test and runs tables of rows on it. The rows share that device, and each
// one starts from Defaults and a fresh clear.
class D3D8Display : public ::testing::Test
{
protected:
    STestDevice mDev;

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies use mpDevice without a
        // check.
        if (!mDev.Open())
            GTEST_SKIP() << "no GL device here";
    }

    // Plays the rows in order on the shared device. A failed clear or scene call ends the whole
    // table, because the pixels after it would mean nothing; a wrong colour is reported with the
    // row's name and the next row still runs.
    void Run(const std::vector<SRow>& rows)
    {
        IDirect3DDevice8* d = mDev.mpDevice;
        for (const SRow& row : rows)
        {
            // Has to come before the clear, since the viewport it restores decides how much is
            // cleared.
            Defaults(d);
            ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, CLEAR, 1.0f, 0), D3D_OK);
            ASSERT_EQ(d->BeginScene(), D3D_OK);
            row.mDraw(mDev);
            ASSERT_EQ(d->EndScene(), D3D_OK);
            // Read after EndScene, when the row's drawing is finished.
            DWORD got = mDev.Pixel(row.mnX, row.mnY);
            EXPECT_LE(ColorDiff(got, row.mnExpect), row.mnTolerance)
                << row.mName << ": got " << std::hex << got << " expected " << row.mnExpect;
            SaveShot(mDev, row.mName.c_str());
        }
    }
};

// ---------------------------------------------------------------- blending, tests and culling

TEST_F(D3D8Display, BlendAlphaDepthAndCullRows)
{
    std::vector<SRow> rows;
    // Alpha 0x80 is about half, and the three colour channels differ from each other and from
    // those of CLEAR.
    const DWORD S = 0x80C04020u;
    // The driver's factor codes 1-9 (source) and 1-8 (destination).
    const D3DBLEND src[] = { D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,
                             D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT };
    const D3DBLEND dst[] = { D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
                             D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA };
    // Works out a blend factor for one channel: s and d are that channel of source and
    // destination, sa and da the two alphas. The default branch is SRCALPHASAT, min(sa, 1 - da),
    // which is 0 here because the destination alpha is 1.
    auto factor = [](D3DBLEND b, float s, float sa, float d, float da) {
        switch (b)
        {
        case D3DBLEND_ZERO:         return 0.0f;
        case D3DBLEND_ONE:          return 1.0f;
        case D3DBLEND_SRCCOLOR:     return s;
        case D3DBLEND_INVSRCCOLOR:  return 1 - s;
        case D3DBLEND_SRCALPHA:     return sa;
        case D3DBLEND_INVSRCALPHA:  return 1 - sa;
        case D3DBLEND_DESTALPHA:    return da;
        case D3DBLEND_INVDESTALPHA: return 1 - da;
        case D3DBLEND_DESTCOLOR:    return d;
        case D3DBLEND_INVDESTCOLOR: return 1 - d;
        default:                    return std::min(sa, 1 - da);
        }
    };
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 8; j++)
        {
            D3DBLEND s = src[i], t = dst[j];
            float sa = Ch(S, 24);
            // Source times its factor plus destination times its own, for 9 x 8 pairs. blend_5_6
            // is the usual transparency: red is 0.753 * 0.502 + 0.251 * 0.498 = 0.503, or 0x80. In
            // blend_2_2 red adds up to 256 / 255, which Pack clamps to 0xFF.
            DWORD want = Each(S, CLEAR, [&](float sc, float dc) {
                return sc * factor(s, sc, sa, dc, 1.0f) + dc * factor(t, sc, sa, dc, 1.0f);
            });
            rows.push_back({ "blend_" + std::to_string(i + 1) + "_" + std::to_string(j + 1),
                             [s, t, S](STestDevice& dev) {
                                 // Blending is switched on in the row itself, because Defaults
                                 // turns it off.
                                 dev.mpDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
                                 dev.mpDevice->SetRenderState(D3DRS_SRCBLEND, s);
                                 dev.mpDevice->SetRenderState(D3DRS_DESTBLEND, t);
                                 dev.Quad(0, 0, 64, 64, 0.5f, S);
                             },
                             want, 32, 32, 2 });
        }

    // Alpha test against 0x80, every function, alphas on both sides.
    for (int f = D3DCMP_NEVER; f <= D3DCMP_ALWAYS; f++)
        for (DWORD a : { 0x7Fu, 0x80u, 0x81u })
        {
            // Spelled out per function rather than read back from the device. NEVER matches no
            // clause and so fails. The alphas are one below, equal to and one above the reference,
            // which tells LESS from LESSEQUAL and GREATER from GREATEREQUAL.
            bool pass = f == D3DCMP_ALWAYS || (f == D3DCMP_LESS && a < 0x80) || (f == D3DCMP_EQUAL && a == 0x80) ||
                        (f == D3DCMP_LESSEQUAL && a <= 0x80) || (f == D3DCMP_GREATER && a > 0x80) ||
                        (f == D3DCMP_NOTEQUAL && a != 0x80) || (f == D3DCMP_GREATEREQUAL && a >= 0x80);
            // The colour is the same for the three alphas, so a pixel shows it when the test
            // passed and CLEAR when it failed.
            DWORD c = (a << 24) | 0x20C020u;
            rows.push_back({ "alphatest_" + std::to_string(f) + "_" + std::to_string(a),
                             [f, c](STestDevice& dev) {
                                 dev.mpDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
                                 dev.mpDevice->SetRenderState(D3DRS_ALPHAREF, 0x80);
                                 dev.mpDevice->SetRenderState(D3DRS_ALPHAFUNC, f);
                                 dev.Quad(0, 0, 64, 64, 0.5f, c);
                             },
                             pass ? c : CLEAR });
        }

    // Depth functions against a buffer cleared to 0.5.
    for (int f = D3DCMP_NEVER; f <= D3DCMP_ALWAYS; f++)
        for (float z : { 0.25f, 0.5f, 0.75f })
        {
            // The three depths have exact binary values, so the comparison with 0.5 here is exact
            // for EQUAL and NOTEQUAL too.
            bool pass = f == D3DCMP_ALWAYS || (f == D3DCMP_LESS && z < 0.5f) || (f == D3DCMP_EQUAL && z == 0.5f) ||
                        (f == D3DCMP_LESSEQUAL && z <= 0.5f) || (f == D3DCMP_GREATER && z > 0.5f) ||
                        (f == D3DCMP_NOTEQUAL && z != 0.5f) || (f == D3DCMP_GREATEREQUAL && z >= 0.5f);
            rows.push_back({ "depth_" + std::to_string(f) + "_" + std::to_string((int)(z * 100)),
                             [f, z](STestDevice& dev) {
                                 // Replaces the 1.0 that Run cleared to. Just the depth is
                                 // cleared, so a rejected quad still leaves the CLEAR colour to be
                                 // read.
                                 dev.mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
                                 dev.mpDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
                                 dev.mpDevice->SetRenderState(D3DRS_ZFUNC, f);
                                 dev.Quad(0, 0, 64, 64, z, 0xFFFFFF00u);
                             },
                             pass ? 0xFFFFFF00u : CLEAR });
        }
    for (bool write : { false, true })
        rows.push_back({ std::string("depthwrite_") + (write ? "on" : "off"),
                         [write](STestDevice& dev) {
                             // The first quad passes with ALWAYS at 0.25 and colours the pixel red
                             // in both rows. The green one at 0.5 passes EQUAL only if the buffer
                             // still holds the cleared 0.5, so green means that the depth was not
                             // written.
                             IDirect3DDevice8* d = dev.mpDevice;
                             d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
                             d->SetRenderState(D3DRS_ZENABLE, TRUE);
                             d->SetRenderState(D3DRS_ZWRITEENABLE, write);
                             d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
                             dev.Quad(0, 0, 64, 64, 0.25f, 0xFFFF0000u);
                             d->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
                             dev.Quad(0, 0, 64, 64, 0.5f, 0xFF00FF00u);
                         },
                         write ? 0xFFFF0000u : 0xFF00FF00u });
    rows.push_back({ "depthtest_off",
                     [](STestDevice& dev) {
                         // Against a buffer of 0.0 a quad at 0.75 would fail LESSEQUAL; it shows
                         // because Defaults has the depth test off.
                         dev.mpDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
                         dev.Quad(0, 0, 64, 64, 0.75f, 0xFF0000FFu);
                     },
                     0xFF0000FFu });

    // Culling as seen on screen: a clockwise and a counter-clockwise
    // triangle over the probe.
    for (int cull = D3DCULL_NONE; cull <= D3DCULL_CCW; cull++)
        for (bool clockwise : { true, false })
        {
            // A winding is dropped when it is the one named by the cull mode. CW with a clockwise
            // triangle gives true != true, so it is not drawn; CCW with the same triangle gives
            // false != true, so it is.
            bool drawn = cull == D3DCULL_NONE || (cull == D3DCULL_CW) != clockwise;
            rows.push_back({ std::string("cull_") + std::to_string(cull) + (clockwise ? "_cw" : "_ccw"),
                             [cull, clockwise](STestDevice& dev) {
                                 dev.mpDevice->SetRenderState(D3DRS_CULLMODE, cull);
                                 // Screen y runs downwards, so right and then down is clockwise.
                                 // The legs are 128 long, which makes the triangle cover the whole
                                 // target, probe included.
                                 STestVertex v[3] = { { 0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0 },
                                                      { 128, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0 },
                                                      { 0, 128, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0 } };
                                 // Swapping two corners reverses the winding and leaves the
                                 // covered area alone.
                                 if (!clockwise)
                                     std::swap(v[1], v[2]);
                                 // In Direct3D 8 a vertex format code is set through
                                 // SetVertexShader.
                                 dev.mpDevice->SetVertexShader(TEST_FVF);
                                 dev.mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(STestVertex));
                             },
                             drawn ? 0xFFFFFFFFu : CLEAR, 10, 10 });
        }
    Run(rows);
}

// ---------------------------------------------------------------- fog, stages, addressing, stencil

TEST_F(D3D8Display, FogStageAddressAndStencilRows)
{
    std::vector<SRow> rows;
    const DWORD FOG = 0xFF00FF00u, S = 0xFFC04020u;
    // A quad facing the viewer at eye distance 10.
    auto farQuad = [](STestDevice& dev, DWORD color) {
        // Fog needs a real eye distance, so this quad goes through the transforms. At z 10 the
        // edges at 20 project to twice the screen's half width, so the target is fully covered.
        SXYZColor v[4] = { { -20, 20, 10, color }, { 20, 20, 10, color }, { 20, -20, 10, color }, { -20, -20, 10, color } };
        dev.mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        dev.mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
    };
    // The share of the quad's own colour that is left at distance 10. Linear from 0 to 20 gives
    // (20 - 10) / 20 = 0.5. With density 0.05 the exponent is 0.05 * 10 = 0.5 for EXP, and its
    // square 0.25 for EXP2.
    struct { D3DFOGMODE mode; float f; } fogs[] = { { D3DFOG_LINEAR, 0.5f }, { D3DFOG_EXP, std::exp(-0.5f) },
                                                   { D3DFOG_EXP2, std::exp(-0.25f) } };
    for (auto fog : fogs)
        rows.push_back({ "fog_" + std::to_string(fog.mode),
                         [fog, farQuad, FOG, S](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             d->SetRenderState(D3DRS_FOGENABLE, TRUE);
                             d->SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
                             d->SetRenderState(D3DRS_FOGCOLOR, FOG);
                             // Start, end and density are float states and have to go through
                             // Bits.
                             d->SetRenderState(D3DRS_FOGSTART, Bits(0.0f));
                             d->SetRenderState(D3DRS_FOGEND, Bits(20.0f));
                             d->SetRenderState(D3DRS_FOGDENSITY, Bits(0.05f));
                             farQuad(dev, S);
                         },
                         Each(S, FOG, [&](float s, float g) { return s * fog.f + g * (1 - fog.f); }), 32, 32, 2 });

    // Stage operations: texture T (stage argument 1) with the diffuse D.
    const DWORD T = 0x808040C0u, D = 0x40408020u;
    struct SOp { D3DTEXTUREOP op; std::function<float(float, float)> f; };
    float ta = Ch(T, 24), da = Ch(D, 24);
    // The formulas are left unclamped and Pack does the clamping. SUBTRACT needs it: green is 0x40
    // - 0x80, below zero, and comes out as 0. For the diffuse alpha blend red is 0.502 * 0.251 +
    // 0.251 * 0.749 = 0.314.
    std::vector<SOp> ops = {
        { D3DTOP_SELECTARG1, [](float t, float) { return t; } },
        { D3DTOP_SELECTARG2, [](float, float d) { return d; } },
        { D3DTOP_MODULATE, [](float t, float d) { return t * d; } },
        { D3DTOP_MODULATE2X, [](float t, float d) { return 2 * t * d; } },
        { D3DTOP_MODULATE4X, [](float t, float d) { return 4 * t * d; } },
        { D3DTOP_ADD, [](float t, float d) { return t + d; } },
        { D3DTOP_ADDSIGNED, [](float t, float d) { return t + d - 0.5f; } },
        { D3DTOP_ADDSIGNED2X, [](float t, float d) { return 2 * (t + d - 0.5f); } },
        { D3DTOP_SUBTRACT, [](float t, float d) { return t - d; } },
        { D3DTOP_BLENDDIFFUSEALPHA, [da](float t, float d) { return t * da + d * (1 - da); } },
        { D3DTOP_BLENDTEXTUREALPHA, [ta](float t, float d) { return t * ta + d * (1 - ta); } },
    };
    for (const SOp& op : ops)
        rows.push_back({ "stage_op_" + std::to_string(op.op),
                         [op, T, D](STestDevice& dev) {
                             IDirect3DTexture8* t = SolidTexture(dev.mpDevice, T);
                             dev.mpDevice->SetTexture(0, t);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, op.op);
                             // Argument 2 is named as the diffuse colour, so that the operation
                             // sees exactly T and D.
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                             dev.Quad(0, 0, 64, 64, 0.5f, D);
                             // The device holds a reference to a bound texture, so it is unbound
                             // first and the Release then gives up the last one.
                             dev.mpDevice->SetTexture(0, nullptr);
                             t->Release();
                         },
                         Each(T, D, op.f), 32, 32, 2 });
    {
        // DOTPRODUCT3 takes 0.5 as zero in each channel, sums the three products and writes four
        // times the sum to red, green and blue alike. Here blue dominates with 0.253 * -0.375, the
        // sum is negative, and the clamped result is black.
        float dot = 0;
        for (int sh : { 16, 8, 0 })
            dot += (Ch(T, sh) - 0.5f) * (Ch(D, sh) - 0.5f);
        float v = std::min(1.0f, std::max(0.0f, 4 * dot));
        rows.push_back({ "stage_op_dot3",
                         [T, D](STestDevice& dev) {
                             IDirect3DTexture8* t = SolidTexture(dev.mpDevice, T);
                             dev.mpDevice->SetTexture(0, t);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                             dev.Quad(0, 0, 64, 64, 0.5f, D);
                             dev.mpDevice->SetTexture(0, nullptr);
                             t->Release();
                         },
                         Pack(v, v, v), 32, 32, 3 });
    }
    // A second stage modulates the first; a disabled stage stops all above.
    rows.push_back({ "stage_two_and_disable",
                     [](STestDevice& dev) {
                         IDirect3DDevice8* d = dev.mpDevice;
                         // White times 0x80 grey times (0xFF, 0x80, 0) gives (0x80, 0x40, 0). If
                         // stage 3 ran in spite of the disabled stage 2, its ADD would put the
                         // grey on top and red would reach 0xFF.
                         IDirect3DTexture8* a = SolidTexture(d, 0xFF808080u);
                         IDirect3DTexture8* b = SolidTexture(d, 0xFFFF8000u);
                         d->SetTexture(0, a);
                         d->SetTexture(1, b);
                         d->SetTexture(3, a);
                         d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
                         // Argument 2 is the current value, so the alpha of stage 0 passes through
                         // unchanged.
                         d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                         // Defaults gives stage 1 coordinate set 1; it is sent back to set 0 so
                         // that both stages share one pair. The same goes for stage 3 below.
                         d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
                         d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
                         d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_ADD);
                         d->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
                         dev.Quad(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
                         d->SetTexture(0, nullptr);
                         d->SetTexture(1, nullptr);
                         d->SetTexture(3, nullptr);
                         a->Release();
                         b->Release();
                     },
                     Pack(0x80 / 255.0f, 0x40 / 255.0f, 0), 32, 32, 2 });
    // TEXCOORDINDEX picks the coordinate set.
    for (DWORD index : { 0u, 1u })
        rows.push_back({ "texcoordindex_" + std::to_string(index),
                         [index](STestDevice& dev) {
                             // Two coordinate sets per vertex, the same at all four corners, so
                             // the quad has one colour. Set 0 has u 0.25, the centre of the red
                             // texel, and set 1 has u 0.75, the centre of the blue one.
                             struct V { float x, y, z, rhw; DWORD c; float u0, v0, u1, v1; };
                             V v[4] = { { 0, 0, 0.5f, 1, ~0u, 0.25f, 0.5f, 0.75f, 0.5f },
                                        { 64, 0, 0.5f, 1, ~0u, 0.25f, 0.5f, 0.75f, 0.5f },
                                        { 64, 64, 0.5f, 1, ~0u, 0.25f, 0.5f, 0.75f, 0.5f },
                                        { 0, 64, 0.5f, 1, ~0u, 0.25f, 0.5f, 0.75f, 0.5f } };
                             IDirect3DTexture8* t = TwoColumns(dev.mpDevice, 0xFFFF0000u, 0xFF0000FFu);
                             dev.mpDevice->SetTexture(0, t);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, index);
                             dev.mpDevice->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
                             dev.mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
                             dev.mpDevice->SetTexture(0, nullptr);
                             t->Release();
                         },
                         index ? 0xFF0000FFu : 0xFFFF0000u });
    // Wrap repeats the texture past 1, clamp keeps its edge.
    for (D3DTEXTUREADDRESS a : { D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP })
        rows.push_back({ std::string("address_") + (a == D3DTADDRESS_WRAP ? "wrap" : "clamp"),
                         [a](STestDevice& dev) {
                             IDirect3DTexture8* t = TwoColumns(dev.mpDevice, 0xFFFF0000u, 0xFF0000FFu);
                             dev.mpDevice->SetTexture(0, t);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_ADDRESSU, a);
                             // u runs from 0 to 2 over 64 pixels, so pixel 40 has u = 40.5 / 32 =
                             // 1.27. Wrapped, that is 0.27 in the red half; clamped, it stays on
                             // the blue edge texel.
                             dev.Quad(0, 0, 64, 64, 0.5f, ~0u, 0, 0, 2, 1);
                             dev.mpDevice->SetTexture(0, nullptr);
                             t->Release();
                         },
                         a == D3DTADDRESS_WRAP ? 0xFFFF0000u : 0xFF0000FFu, 40, 32 });
    // Linear filtering between two texels, with GL's pixel centres.
    for (int x : { 20, 31, 32, 44 })
    {
        // The share of the right texel. Pixel centres are at x + 0.5 and texel centres at 0.5 and
        // 1.5, so pixel 20 gives 20.5 / 32 - 0.5 = 0.14. Pixels 31 and 32 give 0.484 and 0.516, on
        // either side of an even mix, which shows a shift of half a pixel.
        float w = std::min(1.0f, std::max(0.0f, (x + 0.5f) / 64 * 2 - 0.5f));
        rows.push_back({ "linear_filter_" + std::to_string(x),
                         [](STestDevice& dev) {
                             IDirect3DTexture8* t = TwoColumns(dev.mpDevice, 0xFFFF0000u, 0xFF0000FFu, 2, 1);
                             dev.mpDevice->SetTexture(0, t);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
                             dev.Quad(0, 0, 64, 64, 0.5f, ~0u);
                             dev.mpDevice->SetTexture(0, nullptr);
                             t->Release();
                         },
                         Pack(1 - w, 0, w), x, 32, 2 });
    }
    // Stencil: the left half is marked, NOTEQUAL draws only the rest.
    for (int x : { 16, 48 })
        rows.push_back({ "stencil_notequal_" + std::to_string(x),
                         [](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             // Run has cleared the stencil to 0. The first quad replaces it with 1
                             // in columns 0 to 31; the second then draws where the stencil is not
                             // 1, so pixel 16 keeps CLEAR and pixel 48 turns yellow.
                             d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
                             d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
                             d->SetRenderState(D3DRS_STENCILREF, 1);
                             d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
                             // The marking quad must not be seen, so colour writes are off while
                             // it is drawn.
                             d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
                             dev.Quad(0, 0, 32, 64, 0.5f, ~0u);
                             // Needed by the next quad and also by later rows, since Defaults does
                             // not restore the mask.
                             d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
                             d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
                             d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
                             dev.Quad(0, 0, 64, 64, 0.5f, 0xFFFFFF00u);
                         },
                         x < 32 ? CLEAR : 0xFFFFFF00u, x, 32 });
    Run(rows);
}

// ---------------------------------------------------------------- clipping, lights, viewport, depth

TEST_F(D3D8Display, ClipLightViewportAndDepthRows)
{
    std::vector<SRow> rows;
    // A clip plane set under a world matrix stays where that matrix put it:
    // x >= 0 in the translated space is x >= 5 in the eye's.
    for (int x : { 28, 52 })
        rows.push_back({ "clipplane_" + std::to_string(x),
                         [](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             D3DMATRIX m = Identity();
                             // Row vectors keep the translation in the fourth row, so this moves x
                             // by 5.
                             m._41 = 5;
                             d->SetTransform(D3DTS_WORLD, &m);
                             float plane[4] = { 1, 0, 0, 0 };
                             d->SetClipPlane(0, plane);
                             D3DMATRIX i = Identity();
                             // The world goes back to identity before the draw, so the quad itself
                             // is not shifted. A plane evaluated with the matrices of the draw
                             // would cut at x 0, which is pixel 32.
                             d->SetTransform(D3DTS_WORLD, &i);
                             d->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
                             SXYZColor v[4] = { { -20, 20, 10, ~0u }, { 20, 20, 10, ~0u }, { 20, -20, 10, ~0u }, { -20, -20, 10, ~0u } };
                             d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
                             d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
                         },
                         // x = 5 at distance 10 is pixel 32 + 5/10 * 32 = 48.
                         x < 48 ? CLEAR : 0xFFFFFFFFu, x, 32 });

    // Lights on position, normal, colour and one pair (FVF 0x152).
    struct SLit { float x, y, z, nx, ny, nz; DWORD c; float u, v; };
    for (bool point : { false, true })
    {
        const DWORD C = 0xFF604020u;
        // Lighting is computed at the vertices and interpolated. A corner at (20, 20, 10) is
        // sqrt(900) = 30 from the eye, so its cosine is 10 / 30. The four corners agree, and so
        // the middle has 1/3 as well, although the light stands straight in front of it.
        float nl = point ? 1.0f / 3.0f : 1.0f;      // corner vertices see a point light at the eye at 1/3
        // Vertex colour times the cosine plus the ambient part, which is material 0.5 times
        // ambient 0x20 / 255, about 0.125. Directional red is 0.376 + 0.063 = 0.439.
        DWORD want = Pack(Ch(C, 16) * nl + 0.5f * 0.125f, Ch(C, 8) * nl + 0.5f * 0.125f, Ch(C, 0) * nl + 0.5f * 0.125f);
        rows.push_back({ point ? "light_point" : "light_directional",
                         [point, C](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             d->SetRenderState(D3DRS_LIGHTING, TRUE);
                             d->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
                             D3DMATERIAL8 m {};
                             m.Ambient = { 0.5f, 0.5f, 0.5f, 1 };
                             m.Diffuse = { 1, 1, 1, 1 };
                             d->SetMaterial(&m);
                             D3DLIGHT8 l {};
                             l.Type = point ? D3DLIGHT_POINT : D3DLIGHT_DIRECTIONAL;
                             l.Diffuse = { 1, 1, 1, 1 };
                             // Direction serves the directional light and Position the point
                             // light; the other one has no effect on the row.
                             l.Direction = { 0, 0, 1 };
                             l.Position = { 0, 0, 0 };
                             // A constant attenuation of 1 means no loss with distance, so just
                             // the angle matters.
                             l.Attenuation0 = 1;
                             l.Range = 1000;
                             d->SetLight(0, &l);
                             d->LightEnable(0, TRUE);
                             SLit v[4] = { { -20, 20, 10, 0, 0, -1, C, 0, 0 }, { 20, 20, 10, 0, 0, -1, C, 0, 0 },
                                           { 20, -20, 10, 0, 0, -1, C, 0, 0 }, { -20, -20, 10, 0, 0, -1, C, 0, 0 } };
                             d->SetVertexShader(0x152);
                             d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
                             // Defaults turns lighting off but does not disable single lights, so
                             // the row does it.
                             d->LightEnable(0, FALSE);
                         },
                         want, 32, 32, 2 });
    }

    // Range, spot cone, specular and material colours, on the same quad.
    struct SLightRow
    {
        const char*   mpName;
        D3DLIGHTTYPE  mType;
        float         mnRange, mnTheta, mnPhi;
        bool          mbSpecular, mbVertexColor;
        DWORD         mnWant;
    };
    const DWORD LC = 0xFF604020u;
    // Adds the ambient part, material 0.5 times about 0.125. It is there in rows the light does
    // not reach as well, so those expect a dark grey and not black.
    auto amb = [](float c) { return c + 0.5f * 0.125f; };
    // Corners see the light at cos 1/3, between the cones' cos 0.75 and cos 1.5.
    const float penumbra = (1.0f / 3 - std::cos(1.5f)) / (std::cos(0.75f) - std::cos(1.5f));
    // The corners are 30 away at cosine 1/3: a range of 20 misses them and 40 reaches them. A cone
    // of 3.0 has the edge cosine 0.071 and includes them, a cone of 1.0 has 0.878 and does not. In
    // the specular row normal and half vector coincide, so the power of 10 still gives 1 and the
    // material's specular colour is added whole.
    const SLightRow lightRows[] = {
        { "light_range_out", D3DLIGHT_POINT, 20, 0, 0, false, true, Pack(amb(0), amb(0), amb(0)) },
        { "light_range_in", D3DLIGHT_POINT, 40, 0, 0, false, true, Pack(amb(Ch(LC, 16) / 3), amb(Ch(LC, 8) / 3), amb(Ch(LC, 0) / 3)) },
        { "light_spot_inside", D3DLIGHT_SPOT, 40, 3.0f, 3.0f, false, true, Pack(amb(Ch(LC, 16) / 3), amb(Ch(LC, 8) / 3), amb(Ch(LC, 0) / 3)) },
        { "light_spot_outside", D3DLIGHT_SPOT, 40, 1.0f, 1.0f, false, true, Pack(amb(0), amb(0), amb(0)) },
        { "light_spot_penumbra", D3DLIGHT_SPOT, 40, 1.5f, 3.0f, false, true,
          Pack(amb(Ch(LC, 16) / 3 * penumbra), amb(Ch(LC, 8) / 3 * penumbra), amb(Ch(LC, 0) / 3 * penumbra)) },
        { "light_specular", D3DLIGHT_DIRECTIONAL, 0, 0, 0, true, true, Pack(amb(Ch(LC, 16)) + 0.25f, amb(Ch(LC, 8)) + 0.5f, amb(Ch(LC, 0))) },
        { "light_material_colour", D3DLIGHT_DIRECTIONAL, 0, 0, 0, false, false, Pack(amb(0.5f), amb(0.25f), amb(1)) },
    };
    for (const SLightRow& lr : lightRows)
        rows.push_back({ lr.mpName,
                         [lr, LC](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             d->SetRenderState(D3DRS_LIGHTING, TRUE);
                             d->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
                             d->SetRenderState(D3DRS_SPECULARENABLE, lr.mbSpecular);
                             // With vertex colours off, the diffuse colour comes from the material
                             // below and the colour in the vertices is ignored.
                             d->SetRenderState(D3DRS_COLORVERTEX, lr.mbVertexColor);
                             // A viewer at infinity gives the corners the same half vector. A
                             // local viewer would see them at an angle and the highlight would be
                             // weaker there.
                             d->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
                             D3DMATERIAL8 m {};
                             m.Ambient = { 0.5f, 0.5f, 0.5f, 1 };
                             m.Diffuse = { 0.5f, 0.25f, 1, 1 };
                             m.Specular = { 0.25f, 0.5f, 0, 1 };
                             m.Power = 10;
                             d->SetMaterial(&m);
                             D3DLIGHT8 l {};
                             l.Type = lr.mType;
                             l.Diffuse = { 1, 1, 1, 1 };
                             l.Specular = { 1, 1, 1, 1 };
                             l.Direction = { 0, 0, 1 };
                             l.Attenuation0 = 1;
                             l.Range = lr.mnRange;
                             l.Theta = lr.mnTheta;
                             l.Phi = lr.mnPhi;
                             // Falloff 1 makes the light drop evenly between the cones, which the
                             // penumbra formula assumes.
                             l.Falloff = 1;
                             d->SetLight(0, &l);
                             d->LightEnable(0, TRUE);
                             // Same layout as SLit, again for format 0x152.
                             struct { float x, y, z, nx, ny, nz; DWORD c; float u, v; } q[4] = {
                                 { -20, 20, 10, 0, 0, -1, LC, 0, 0 }, { 20, 20, 10, 0, 0, -1, LC, 0, 0 },
                                 { 20, -20, 10, 0, 0, -1, LC, 0, 0 }, { -20, -20, 10, 0, 0, -1, LC, 0, 0 } };
                             d->SetVertexShader(0x152);
                             d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
                             d->LightEnable(0, FALSE);
                             // Both states are missing from Defaults, so they are put back for
                             // later rows.
                             d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
                             d->SetRenderState(D3DRS_COLORVERTEX, TRUE);
                         },
                         lr.mnWant, 32, 32, 2 });

    // A light set before the view is placed by the view in force at the
    // draw: the view turns world -x towards the viewer, where the light
    // (travelling along world +x) falls straight on the quad.
    rows.push_back({ "light_placed_by_view_at_draw",
                     [](STestDevice& dev) {
                         IDirect3DDevice8* d = dev.mpDevice;
                         d->SetRenderState(D3DRS_LIGHTING, TRUE);
                         d->SetRenderState(D3DRS_AMBIENT, 0);
                         D3DMATERIAL8 m {};
                         m.Diffuse = { 1, 1, 1, 1 };
                         d->SetMaterial(&m);
                         D3DLIGHT8 l {};
                         l.Type = D3DLIGHT_DIRECTIONAL;
                         l.Diffuse = { 1, 1, 1, 1 };
                         // Given in world space while the view is still the identity. If the
                         // direction were fixed at this moment it would run across the eye's view,
                         // at right angles to the quad's normal, and with the ambient at 0 the
                         // quad would be black.
                         l.Direction = { 1, 0, 0 };
                         d->SetLight(0, &l);
                         d->LightEnable(0, TRUE);
                         // Maps world (x, y, z) to eye (-z, y, x): the corner (10, 20, 20) becomes
                         // (-20, 20, 10), and the light's +x becomes the eye's +z. That meets the
                         // turned normal head on, so the full vertex colour is expected.
                         D3DMATRIX v {};
                         v._13 = 1;
                         v._22 = 1;
                         v._31 = -1;
                         v._44 = 1;
                         d->SetTransform(D3DTS_VIEW, &v);
                         struct { float x, y, z, nx, ny, nz; DWORD c; } q[4] = {
                             { 10, 20, 20, -1, 0, 0, 0xFF80C040u }, { 10, 20, -20, -1, 0, 0, 0xFF80C040u },
                             { 10, -20, -20, -1, 0, 0, 0xFF80C040u }, { 10, -20, 20, -1, 0, 0, 0xFF80C040u } };
                         d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
                         d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
                         d->LightEnable(0, FALSE);
                     },
                     0xFF80C040u, 32, 32, 2 });

    // An upper-half viewport: clears and draws stay in it.
    for (int y : { 16, 48 })
        rows.push_back({ "viewport_upper_" + std::to_string(y),
                         [](STestDevice& dev) {
                             D3DVIEWPORT8 v = { 0, 0, 64, 32, 0, 1 };
                             dev.mpDevice->SetViewport(&v);
                             // The clear to black asks for the whole target but must end at row
                             // 32. Pixel 48 has to keep the colour of Run's clear, although the
                             // quad reaches down to row 64 as well.
                             dev.mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
                             dev.Quad(16, 0, 64, 64, 0.5f, 0xFFFF00FFu);
                         },
                         y < 32 ? 0xFFFF00FFu : CLEAR, 32, y });
    // A viewport's pre-transformed vertices stay in pixels of the target.
    rows.push_back({ "viewport_pixels",
                     [](STestDevice& dev) {
                         // The viewport starts at row 32 and the quad is given at rows 40 to 44.
                         // Counted from the viewport's top it would land at rows 72 to 76, outside
                         // the target.
                         D3DVIEWPORT8 v = { 0, 32, 64, 32, 0, 1 };
                         dev.mpDevice->SetViewport(&v);
                         dev.Quad(0, 40, 64, 44, 0.5f, 0xFF00FFFFu);
                     },
                     0xFF00FFFFu, 32, 42 });

    // Geometry crossing the near plane is cut there: a floor from behind
    // the eye to z 20 covers the bottom of the screen and no more.
    for (int y : { 62, 20 })
        rows.push_back({ "near_cut_" + std::to_string(y),
                         [](STestDevice& dev) {
                             // The floor at y -1 appears at row 32 + 32 / z. Row 62 sees it at z
                             // 1.05, just beyond the near plane, and its far edge at z 20 is at
                             // row 33.6. The corners at z -5, if divided by their negative depth,
                             // would turn up above the middle instead of being cut.
                             SXYZColor v[4] = { { -40, -1, -5, ~0u }, { 40, -1, -5, ~0u }, { 40, -1, 20, ~0u }, { -40, -1, 20, ~0u } };
                             dev.mpDevice->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
                             dev.mpDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]);
                         },
                         y > 32 ? 0xFFFFFFFFu : CLEAR, 32, y });
    // The modelview is VIEW * WORLD: the world halves, then the view moves
    // by 5 in x and z.
    // (The other order would cover pixels 43..51.)
    for (int x : { 44, 53 })
        rows.push_back({ "view_world_order_" + std::to_string(x),
                         [](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             D3DMATRIX w = Identity(), v = Identity();
                             // Halved and then moved by 5, x 0..4 becomes 5..7 and z 10 stays 10.
                             // The other order gives x 2.5..4.5 at z 7.5, which would cover pixel
                             // 44 and miss pixel 53, so the two probes tell the orders apart.
                             w._11 = w._22 = w._33 = 0.5f;
                             v._41 = 5;
                             v._43 = 5;
                             d->SetTransform(D3DTS_WORLD, &w);
                             d->SetTransform(D3DTS_VIEW, &v);
                             // World x 0..4 at z 10 is eye x 5..7 at z 10: pixels 48..54.
                             SXYZColor q[4] = { { 0, 4, 10, ~0u }, { 4, 4, 10, ~0u }, { 4, -4, 10, ~0u }, { 0, -4, 10, ~0u } };
                             d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
                             d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
                         },
                         x == 53 ? 0xFFFFFFFFu : CLEAR, x, 32 });
    // ZBIAS pulls a coplanar quad in front of one drawn before it.
    for (DWORD bias : { 0u, 2u })
        rows.push_back({ "zbias_" + std::to_string(bias),
                         [bias](STestDevice& dev) {
                             IDirect3DDevice8* d = dev.mpDevice;
                             d->SetRenderState(D3DRS_ZENABLE, TRUE);
                             // Both quads have the same corners and so the same depth. LESS
                             // rejects the green one on equal depth unless the bias brings it
                             // nearer.
                             d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
                             SXYZColor a[4] = { { -20, 20, 10, 0xFFFF0000u }, { 20, 20, 10, 0xFFFF0000u }, { 20, -20, 10, 0xFFFF0000u }, { -20, -20, 10, 0xFFFF0000u } };
                             SXYZColor b[4] = { { -20, 20, 10, 0xFF00FF00u }, { 20, 20, 10, 0xFF00FF00u }, { 20, -20, 10, 0xFF00FF00u }, { -20, -20, 10, 0xFF00FF00u } };
                             d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
                             d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, a, sizeof a[0]);
                             d->SetRenderState(D3DRS_ZBIAS, bias);
                             d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, b, sizeof b[0]);
                             // The bias is missing from Defaults, so the row resets it.
                             d->SetRenderState(D3DRS_ZBIAS, 0);
                         },
                         bias ? 0xFF00FF00u : 0xFFFF0000u });
    // Pre-transformed depth outside 0..1 is clamped, not clipped.
    rows.push_back({ "rhw_depth_minus_9",
                     [](STestDevice& dev) {
                         // The depth test is on, so the quad must not merely survive clipping: its
                         // depth, clamped to 0, also passes LESSEQUAL against the cleared 1.0.
                         dev.mpDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
                         dev.Quad(0, 0, 64, 64, -9.0f, 0xFF123456u);
                     },
                     0xFF123456u });
    Run(rows);
}

// ---------------------------------------------------------------- texture formats

// Decodes one DXT colour block's texel (index i) as Direct3D does.
DWORD DecodeDXT(uint16_t c0, uint16_t c1, int i, bool fourColors)
{
    // Splits a 5-6-5 colour into red, green and blue as 0..1; green has 63 steps and the other two
    // have 31.
    auto expand = [](uint16_t c, float* o) {
        o[0] = ((c >> 11) & 31) / 31.0f;
        o[1] = ((c >> 5) & 63) / 63.0f;
        o[2] = (c & 31) / 31.0f;
    };
    float a[3], b[3], r[3];
    expand(c0, a);
    expand(c1, b);
    for (int k = 0; k < 3; k++)
    {
        // Indices 0 and 1 are the block's two colours. Indices 2 and 3 lie at one and two thirds
        // between them in four-colour mode; in three-colour mode 2 is the average and 3 is black.
        switch (i)
        {
        case 0: r[k] = a[k]; break;
        case 1: r[k] = b[k]; break;
        case 2: r[k] = fourColors ? (2 * a[k] + b[k]) / 3 : (a[k] + b[k]) / 2; break;
        default: r[k] = fourColors ? (a[k] + 2 * b[k]) / 3 : 0; break;
        }
    }
    return Pack(r[0], r[1], r[2]);
}

TEST_F(D3D8Display, TextureFormatRows)
{
    std::vector<SRow> rows;
    // One texel or block as it lies in memory, lowest byte first, with its size and the colour
    // that sampling it must give.
    struct SFmt { const char* name; D3DFORMAT f; uint8_t texel[16]; UINT bytes; DWORD want; int tol; };
    // Colour blocks: c0 red-ish, c1 blue-ish, every index 2 (two thirds c0).
    const uint16_t c0 = 0xF800 | (20 << 5), c1 = 0x001F;
    auto block = [&](uint8_t* out) {
        memcpy(out, &c0, 2);
        memcpy(out + 2, &c1, 2);
        // 0xAA is binary 10 four times over, so the 16 texels have index 2.
        memset(out + 4, 0xAA, 4);
    };
    // The 16-bit values read low byte first: 0x10, 0xF8 is 0xF810 with red 31, green 0 and blue
    // 16, and 0x5A, 0xF3 is 0xF35A with red 3, green 5 and blue 10. The unused byte of X8R8G8B8 is
    // 0 and must not matter. The DXT entries are filled in below.
    std::vector<SFmt> fmts = {
        { "A8R8G8B8", D3DFMT_A8R8G8B8, { 0x20, 0x40, 0xC0, 0x80 }, 4, 0xFFC04020u, 1 },
        { "X8R8G8B8", D3DFMT_X8R8G8B8, { 0x20, 0x40, 0xC0, 0x00 }, 4, 0xFFC04020u, 1 },
        { "R5G6B5", D3DFMT_R5G6B5, { 0x10, 0xF8 }, 2, Pack(1, 0, 16 / 31.0f), 1 },
        { "X1R5G5B5", D3DFMT_X1R5G5B5, { 0x1F, 0x00 }, 2, Pack(0, 0, 1), 1 },
        { "A1R5G5B5", D3DFMT_A1R5G5B5, { 0xE0, 0x83 }, 2, Pack(0, 1, 0), 1 },
        { "A4R4G4B4", D3DFMT_A4R4G4B4, { 0x5A, 0xF3 }, 2, Pack(3 / 15.0f, 5 / 15.0f, 10 / 15.0f), 1 },
        { "DXT1", D3DFMT_DXT1, {}, 8, DecodeDXT(c0, c1, 2, true), 2 },
        { "DXT3", D3DFMT_DXT3, {}, 16, DecodeDXT(c0, c1, 2, true), 2 },
        { "DXT5", D3DFMT_DXT5, {}, 16, DecodeDXT(c0, c1, 2, true), 2 },
    };
    // These lines address the DXT entries by position, 6 to 8, so a format added before them
    // shifts the numbers.
    block(fmts[6].texel);
    // In DXT3 the first 8 bytes hold four bits of alpha per texel, here full, and the colour block
    // follows.
    memset(fmts[7].texel, 0xFF, 8);
    block(fmts[7].texel + 8);
    // In DXT5 two end alphas come first, then the indices. Both ends are 0xFF and the indices stay
    // 0, so alpha is full.
    fmts[8].texel[0] = 0xFF;
    fmts[8].texel[1] = 0xFF;
    block(fmts[8].texel + 8);
    for (const SFmt& f : fmts)
        rows.push_back({ std::string("format_") + f.name,
                         [f](STestDevice& dev) {
                             IDirect3DTexture8* t = RawTexture(dev.mpDevice, f.f, f.texel, f.bytes);
                             // This leaves just the lambda; Run goes on to compare the pixel.
                             ASSERT_NE(t, nullptr) << f.name;
                             dev.mpDevice->SetTexture(0, t);
                             // Shows the texel alone, without the vertex colour.
                             dev.mpDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                             dev.Quad(0, 0, 64, 64, 0.5f, ~0u);
                             dev.mpDevice->SetTexture(0, nullptr);
                             t->Release();
                         },
                         f.want, 32, 32, f.tol });
    Run(rows);
}

// ---------------------------------------------------------------- vertex formats

// Every vertex format of the driver, from the caller's memory and indexed
// from buffers with a base vertex.
TEST_F(D3D8Display, EveryVertexFormatDrawsUpAndIndexed)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    // The codes combine position, normal, diffuse, specular and the number of coordinate pairs.
    // The last digit is 4 for pixel positions with rhw and 2 for positions that are transformed.
    const DWORD fvfs[] = { 0x002, 0x042, 0x142, 0x242, 0x342, 0x152, 0x1C4, 0x112, 0x144 };
    // White leaves the modulated colour as it is, so neither missing nor zero coordinates change
    // the result.
    IDirect3DTexture8* tex = SolidTexture(d, 0xFFFFFFFFu);
    for (DWORD fvf : fvfs)
    {
        for (bool indexed : { false, true })
        {
            // Build four corners of a screen-filling quad in this format.
            bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
            // The offsets follow the fixed order of a vertex format: position, normal, diffuse,
            // specular, coordinates. For 0x152 the normal is at 12, diffuse at 24 and the stride
            // is 36; for 0x1C4 diffuse is at 16 and the stride is 32.
            UINT stride = rhw ? 16 : 12;
            int normal = -1, diffuse = -1;
            if (fvf & D3DFVF_NORMAL) { normal = (int)stride; stride += 12; }
            if (fvf & D3DFVF_DIFFUSE) { diffuse = (int)stride; stride += 4; }
            if (fvf & D3DFVF_SPECULAR) stride += 4;
            // Bits 8 to 11 hold the number of coordinate sets, each of two floats here.
            stride += 8 * ((fvf >> 8) & 0xF);
            const float corners[4][2] = { { -1, 1 }, { 1, 1 }, { 1, -1 }, { -1, -1 } };
            // The spare vertices are zeros. They make a base vertex that is ignored visible,
            // because the quad would then be built partly from them.
            std::vector<uint8_t> verts((size_t)stride * 6, 0);   // two spare vertices first
            for (int k = 0; k < 4; k++)
            {
                uint8_t* v = verts.data() + (size_t)(k + 2) * stride;
                float p[4] = { corners[k][0], corners[k][1], 0.5f, 1 };
                if (rhw)
                {
                    // Formats with rhw take pixels, so -1..1 becomes 0..64 and y is turned over:
                    // the corner (-1, 1) goes to (0, 0).
                    p[0] = (corners[k][0] + 1) * 32;
                    p[1] = (1 - corners[k][1]) * 32;
                }
                memcpy(v, p, rhw ? 16 : 12);
                if (normal >= 0)
                {
                    float n[3] = { 0, 0, -1 };
                    memcpy(v + normal, n, 12);
                }
                if (diffuse >= 0)
                {
                    DWORD c = 0xFF30A050u;
                    memcpy(v + diffuse, &c, 4);
                }
            }
            Defaults(d);
            // With an identity projection the corners at -1 and 1 are the edges of the screen.
            D3DMATRIX i = Identity();
            d->SetTransform(D3DTS_PROJECTION, &i);
            d->SetTexture(0, tex);
            d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
            ASSERT_EQ(d->BeginScene(), D3D_OK);
            ASSERT_EQ(d->SetVertexShader(fvf), D3D_OK);
            const uint16_t quad[6] = { 0, 1, 2, 0, 2, 3 };
            if (!indexed)
            {
                std::vector<uint8_t> list;
                // The draw from memory has no indices, so the six vertices are written out in
                // index order; the 2 skips the spare vertices.
                for (uint16_t q : quad)
                    list.insert(list.end(), verts.begin() + (q + 2) * stride, verts.begin() + (q + 3) * stride);
                EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list.data(), stride), D3D_OK) << fvf;
            }
            else
            {
                IDirect3DVertexBuffer8* vb = nullptr;
                IDirect3DIndexBuffer8* ib = nullptr;
                ASSERT_EQ(d->CreateVertexBuffer((UINT)verts.size(), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb), D3D_OK);
                ASSERT_EQ(d->CreateIndexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
                BYTE* p;
                // Offset and size 0 lock the whole buffer.
                ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
                memcpy(p, verts.data(), verts.size());
                vb->Unlock();
                ASSERT_EQ(ib->Lock(0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
                memcpy(p, quad, sizeof quad);
                ib->Unlock();
                d->SetStreamSource(0, vb, stride);
                // In Direct3D 8 the base vertex goes with the index buffer. Index 0 then means
                // vertex 2, the first real corner.
                d->SetIndices(ib, 2);
                EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK) << fvf;
                // Unbound before the release, so that the device holds no reference to either
                // buffer.
                d->SetStreamSource(0, nullptr, 0);
                d->SetIndices(nullptr, 0);
                vb->Release();
                ib->Release();
            }
            d->EndScene();
            // A format without a diffuse colour draws in opaque white.
            DWORD want = diffuse >= 0 ? 0xFF30A050u : 0xFFFFFFFFu;
            EXPECT_LE(ColorDiff(mDev.Pixel(32, 32), want), 1) << std::hex << fvf << (indexed ? " indexed" : " up");
            // A second probe near the corner shows that the quad fills the screen and does not
            // just touch its middle.
            EXPECT_LE(ColorDiff(mDev.Pixel(2, 2), want), 1) << std::hex << fvf << (indexed ? " indexed" : " up");
        }
    }
    d->SetTexture(0, nullptr);
    tex->Release();
}

// ---------------------------------------------------------------- targets, buffers, depth, window

TEST_F(D3D8Display, RenderTargetIsDrawnAndSampled)
{
    // Draws into a 32 x 32 texture, goes back to the back buffer and spreads the texture over the
    // screen. The surfaces fetched here are references of their own and are released at the end.
    IDirect3DDevice8* d = mDev.mpDevice;
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(d->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *back = nullptr, *depth = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    d->GetDepthStencilSurface(&depth);
    Defaults(d);
    // No depth surface goes with this target, which is fine as Defaults leaves the depth test off.
    ASSERT_EQ(d->SetRenderTarget(level, nullptr), D3D_OK);
    D3DVIEWPORT8 v;
    d->GetViewport(&v);
    EXPECT_EQ(v.Width, 32u);   // the target resets the viewport
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    d->BeginScene();
    mDev.Quad(0, 0, 16, 16, 0.5f, 0xFFFF0000u);    // top left quarter of the target
    d->EndScene();
    // The texture is taken off as a target before it is sampled.
    ASSERT_EQ(d->SetRenderTarget(back, depth), D3D_OK);
    // Selecting the back buffer changed the viewport again, and Defaults also sets up the states
    // for the second pass.
    Defaults(d);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
    d->BeginScene();
    d->SetTexture(0, rt);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    mDev.Quad(0, 0, 64, 64, 0.5f, ~0u);
    d->SetTexture(0, nullptr);
    d->EndScene();
    // The red quarter is doubled to pixels 0 to 31. The probe at (8, 48) would be red if the
    // target came out upside down, and the one at (48, 8) if it were mirrored.
    EXPECT_LE(ColorDiff(mDev.Pixel(8, 8), 0xFFFF0000u), 1);
    EXPECT_LE(ColorDiff(mDev.Pixel(48, 8), 0xFF0000FFu), 1);
    EXPECT_LE(ColorDiff(mDev.Pixel(8, 48), 0xFF0000FFu), 1);
    SaveShot(mDev, "render_target");
    level->Release();
    back->Release();
    depth->Release();
    rt->Release();
}

TEST_F(D3D8Display, PresentShowsTheBackBufferInTheWindow)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    Defaults(d);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
    d->BeginScene();
    // Red at the top left and green at the bottom right, so a picture that is turned over or
    // mirrored cannot match.
    mDev.Quad(0, 0, 32, 16, 0.5f, 0xFFFF0000u);
    mDev.Quad(32, 48, 64, 64, 0.5f, 0xFF00FF00u);
    d->EndScene();
    // Copied before Present, as the picture that the window is compared with.
    std::vector<DWORD> back = mDev.Read();
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    SDL_SysWMinfo info;
    // SDL reads the version field to know the layout it may fill, so it has to be set before the
    // call.
    SDL_VERSION(&info.version);
    SDL_Window* sdl = WGLGetSDLWindow(mDev.mhWnd);
    ASSERT_NE(sdl, nullptr);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdl, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    // Waits until the X server has worked off the requests sent so far; without it the image could
    // be taken before the picture has arrived.
    XSync(info.info.x11.display, False);
    XImage* img = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, 64, 64, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    int bad = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            if (ColorDiff((DWORD)XGetPixel(img, x, y), back[(size_t)y * 64 + x]) > 0)
                bad++;
    XDestroyImage(img);
    // Not one of the 4096 pixels may differ; presenting is a copy, so there is no tolerance.
    EXPECT_EQ(bad, 0);
    EXPECT_LE(ColorDiff(back[8 * 64 + 8], 0xFFFF0000u), 0);
    EXPECT_LE(ColorDiff(back[56 * 64 + 40], 0xFF00FF00u), 0);
}

// A cube texture is sampled by direction, one colour a face.
TEST_F(D3D8Display, CubeTextureFacesByDirection)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(d, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // In the order of D3DCUBEMAP_FACES: +x, -x, +y, -y, +z, -z. The directions below follow the
    // same order, so one index serves both.
    const DWORD colors[6] = { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu };
    for (int f = 0; f < 6; f++)
    {
        D3DLOCKED_RECT r;
        ASSERT_EQ(cube->LockRect((D3DCUBEMAP_FACES)f, 0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++)
                memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &colors[f], 4);
        cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
    }
    // Three texture coordinates per vertex, taken as a direction. The format flag
    // D3DFVF_TEXCOORDSIZE3(0) has to go with it, or set 0 would be read as two floats.
    struct V { float x, y, z, rhw; DWORD c; float s, t, r; };
    // The longest component picks the face. The small 0.1 parts keep the direction off the exact
    // axis without changing that choice.
    const float dirs[6][3] = { { 1, 0.1f, 0.1f }, { -1, 0.1f, 0.1f }, { 0.1f, 1, 0.1f },
                               { 0.1f, -1, 0.1f }, { 0.1f, 0.1f, 1 }, { 0.1f, 0.1f, -1 } };
    for (int f = 0; f < 6; f++)
    {
        Defaults(d);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
        d->BeginScene();
        d->SetTexture(0, cube);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        const float* k = dirs[f];
        V v[4] = { { 0, 0, 0.5f, 1, ~0u, k[0], k[1], k[2] }, { 64, 0, 0.5f, 1, ~0u, k[0], k[1], k[2] },
                   { 64, 64, 0.5f, 1, ~0u, k[0], k[1], k[2] }, { 0, 64, 0.5f, 1, ~0u, k[0], k[1], k[2] } };
        ASSERT_EQ(d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
        d->SetTexture(0, nullptr);
        d->EndScene();
        EXPECT_LE(ColorDiff(mDev.Pixel(32, 32), colors[f]), 1) << "face " << f;
    }
    cube->Release();
}

// Reset makes the back buffer anew in its new size and format; injected
// results reach the GL backend too.
TEST_F(D3D8Display, ResetResizesAndInjectionsReachGL)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    D3DPRESENT_PARAMETERS p {};
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 16;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    ASSERT_EQ(d->Reset(&p), D3D_OK);
    // The helper's size is kept in step by hand with the new back buffer.
    mDev.mnWidth = 32;
    mDev.mnHeight = 16;
    IDirect3DSurface8* back = nullptr;
    d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    // Released at once, since a back buffer reference still held would stand in the way of another
    // Reset.
    back->Release();
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    Defaults(d);
    // Defaults has just asked for 64 x 64, which is larger than the new target, so the real size
    // is set after it.
    D3DVIEWPORT8 v = { 0, 0, 32, 16, 0, 1 };
    ASSERT_EQ(d->SetViewport(&v), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    d->BeginScene();
    mDev.Quad(16, 0, 32, 16, 0.5f, 0xFFFF0000u);
    d->EndScene();
    // Compared exactly: full and zero channels survive 5-6-5 without loss.
    EXPECT_EQ(mDev.Pixel(4, 8), 0xFF0000FFu);
    EXPECT_EQ(mDev.Pixel(28, 8), 0xFFFF0000u);

    // Makes the first Present fail as a lost device; the second has to succeed again.
    ASSERT_TRUE(D3D8TestInject("Present:1:D3DERR_DEVICELOST"));
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Injections are global, so none may be left for the next test.
    D3D8TestClearInjections();
}

// The GL backend's adapters, modes, caps and formats.
TEST(D3D8DisplayCaps, AdaptersModesCapsAndFormatsOfGL)
{
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d)
        GTEST_SKIP() << "no GL here";
    ASSERT_GE(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STRNE(id.Description, "");
    EXPECT_EQ(id.VendorId, 0u);
    UINT modes = d3d->GetAdapterModeCount(0);
    ASSERT_GE(modes, 2u);
    // Both a 32-bit and a 16-bit display format have to turn up among the modes.
    bool x8 = false, r5 = false;
    for (UINT i = 0; i < modes; i++)
    {
        D3DDISPLAYMODE m;
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, &m), D3D_OK);
        x8 |= m.Format == D3DFMT_X8R8G8B8;
        r5 |= m.Format == D3DFMT_R5G6B5;
    }
    EXPECT_TRUE(x8 && r5);
    D3DCAPS8 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 4u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
    EXPECT_EQ(caps.Caps2 & (D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANCALIBRATEGAMMA), 0u);
    EXPECT_EQ(caps.TextureOpCaps & (D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE), 0u);
    EXPECT_EQ(caps.RasterCaps & D3DPRASTERCAPS_WBUFFER, 0u);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    // The formats that must be refused are as important as the others: paletted and bump textures,
    // and the depth formats with 1 or 4 stencil bits.
    struct { DWORD usage; D3DRESOURCETYPE type; D3DFORMAT f; HRESULT want; } formats[] = {
        { 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK },
        { 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK },
        { 0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE },
        { 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, D3DERR_NOTAVAILABLE },
        { 0, D3DRTYPE_TEXTURE, D3DFMT_L6V5U5, D3DERR_NOTAVAILABLE },
        { D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK },
        { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16_LOCKABLE, D3D_OK },
        { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK },
        { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE },
        { D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE },
    };
    for (auto& f : formats)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, f.usage, f.type, f.f), f.want) << f.f;
    // A 24-bit back buffer is refused, while a 16-bit one on a 32-bit desktop is accepted for a
    // window.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, TRUE), D3D_OK);
    d3d->Release();
}

// A full-screen device takes one of the adapter's modes; its back buffer
// has that size.
TEST(D3D8DisplayFullScreen, DeviceInTheDesktopMode)
{
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d)
        GTEST_SKIP() << "no GL here";
    // The back buffer takes its size from the current desktop mode, so it matches a mode the
    // adapter has.
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    WNDCLASSA wc {};
    wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    wc.lpszClassName = "D3D8FullScreen";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "D3D8FullScreen", "full", WS_POPUP | WS_VISIBLE, 0, 0, (int)mode.Width, (int)mode.Height,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    D3DPRESENT_PARAMETERS p {};
    p.BackBufferWidth = mode.Width;
    p.BackBufferHeight = mode.Height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.Windowed = FALSE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    IDirect3DSurface8* back = nullptr;
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(desc.Width, mode.Width);
    EXPECT_EQ(desc.Height, mode.Height);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1, 0), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The device goes first, then the interface that made it, and the window it draws in last.
    dev->Release();
    d3d->Release();
    DestroyWindow(w);
}

// The 16-bit back buffer is real: what is read back has 5-6-5 steps.
TEST(D3D8DisplayFormats, SixteenBitBackBufferAndLockableDepth)
{
    STestDevice dev;
    // The lockable depth format is asked for because the test reads the depth buffer directly.
    if (!dev.Open(D3DFMT_R5G6B5, D3DFMT_D16_LOCKABLE))
        GTEST_SKIP() << "no GL device here";
    IDirect3DDevice8* d = dev.mpDevice;
    Defaults(d);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1, 0);
    d->BeginScene();
    // At distance 10 the edges at 5 fall on pixels 16 and 48, so the middle is covered and the
    // corner keeps the cleared depth.
    SXYZColor v[4] = { { -5, 5, 10, 0xFF8C4A21u }, { 5, 5, 10, 0xFF8C4A21u }, { 5, -5, 10, 0xFF8C4A21u }, { -5, -5, 10, 0xFF8C4A21u } };
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof v[0]), D3D_OK);
    d->EndScene();
    DWORD c = dev.Pixel(32, 32);
    // Every channel is a widened 5- or 6-bit value near the colour.
    EXPECT_LE(ColorDiff(c, 0xFF8C4A21u), 8);
    // Five bits are widened to eight by repeating their top bits, so the low three bits equal the
    // high three. 0x8C is 10001100, with 100 at both ends. Green has six bits and repeats two.
    EXPECT_EQ((c >> 16) & 7, ((c >> 16) & 0xFF) >> 5);
    EXPECT_EQ((c >> 8) & 3, ((c >> 8) & 0xFF) >> 6);

    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(d->GetDepthStencilSurface(&depth), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(depth->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint16_t z, corner;
    // Row 32, and 64 bytes into it, which is column 32 at two bytes a depth value.
    memcpy(&z, static_cast<uint8_t*>(r.pBits) + 32 * r.Pitch + 64, 2);
    memcpy(&corner, r.pBits, 2);
    depth->UnlockRect();
    depth->Release();
    // z / w of eye distance 10 with near 1 and far 100.
    double want = 100.0 / 99.0 * (1.0 - 1.0 / 10.0);
    // The expected depth is 1.0101 * 0.9 = 0.909, or about 59577 of 65535, and may be off by two
    // steps.
    EXPECT_NEAR(z / 65535.0, want, 2.0 / 65535.0);
    EXPECT_EQ(corner, 0xFFFF);
}

} // namespace
