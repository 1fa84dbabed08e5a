// Shaders drawn on Mesa: a row per instruction and modifier, assembled,
// created on the device, drawn over the whole target and read back.
#include "D3D8TestSupport.h"
#include "Platform/D3D8/D3DX8.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Stands in the target before each draw, so a pixel that was not drawn shows this colour. The
// texkill check relies on it to recognise dropped pixels.
const DWORD CLEAR = 0xFF406080u;

// Builds the expected colour with alpha 0xFF. Channels are cut to 0..1 as on output, so the rows
// can state formulas that go below 0 or above 1. Then they are rounded: 0.25 * 255 = 63.75 becomes
// 0x40 and 0.75 * 255 = 191.25 becomes 0xBF.
DWORD Pack(float r, float g, float b)
{
    auto q = [](float v) { return (DWORD)std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f); };
    return 0xFF000000u | (q(r) << 16) | (q(g) << 8) | q(b);
}

// Assembles the text and copies the tokens out, so the buffer can be released here. On failure the
// result is empty and the assembler's message goes into the test report. That failure does not
// stop the test, so callers check for an empty vector before they use data().
std::vector<DWORD> Code(const std::string& text)
{
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    std::vector<DWORD> out;
    if (D3DXAssembleShader(text.data(), (UINT)text.size(), 0, nullptr, &code, &errors) == D3D_OK)
    {
        const DWORD* t = (const DWORD*)code->GetBufferPointer();
        out.assign(t, t + code->GetBufferSize() / 4);
        code->Release();
    }
    else if (errors)
    {
        ADD_FAILURE() << text << (const char*)errors->GetBufferPointer();
        errors->Release();
    }
    return out;
}

// The layout has to match the vertex declarations below: four floats for v0, then a packed colour
// for v4. The position is already in clip space, as the shaders copy it to oPos unchanged.
struct SClipVertex
{
    float x, y, z, w;
    DWORD c;
};

class D3D8ShaderDisplay : public ::testing::Test
{
protected:
    STestDevice mDev;
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so a machine without GL reports a
        // skip instead of a failure.
        if (!mDev.Open())
            GTEST_SKIP() << "no GL device here";
        D3DCAPS8 caps;
        mDev.mpDevice->GetDeviceCaps(&caps);
        if (caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
            GTEST_SKIP() << "no ARB programs here";
        // Lighting would replace the vertex colours, and culling or the depth test could drop the
        // quads. With all three off, the pixel read back depends on the shader alone.
        mDev.mpDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
        mDev.mpDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDev.mpDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    }
};

TEST_F(D3D8ShaderDisplay, VertexShaderInstructionRows)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    // The row number is the register number, because the whole table is loaded from c0 on. Insert
    // a row only at the end: the bodies below name registers directly, and c4 to c7 must stay
    // together as the matrix of m4x4 and m3x3.
    const float c[][4] = {
        { 0.25f, 0.5f, 0.75f, 1 },        // c0
        { 0.5f, 0.25f, 0.125f, 0.5f },    // c1
        { 0.125f, 0.125f, 0.0625f, 0 },   // c2
        { 4, 2, 0.5f, 8 },                // c3
        { 0.5f, 0, 0, 0 },                // c4..c7: half the identity
        { 0, 0.5f, 0, 0 },
        { 0, 0, 0.5f, 0 },
        { 0, 0, 0, 0.5f },
        { 1.25f, 2.5f, 3.75f, 0.5f },     // c8
        { 1.5f, 1.25f, 1.125f, 1.0625f }, // c9
        { 0.5f, 0.5f, 0, 2 },             // c10
        { 9, 0.5f, 0.25f, 9 },            // c11
        { 9, 0.5f, 9, 0.75f },            // c12
        { -0.75f, -0.5f, -0.25f, -0.125f },// c13
        { 2, 0, 0, 0 },                   // c14
    };
    // Each body leaves its result in r0, with r3, r1 and r2 holding c0, c1 and c2. For mad the red
    // channel is 0.25 * 0.5 + 0.125 = 0.25. For the address register, c14.x is 2, so c[a0.x + 4]
    // reads c6. The 9s in c11 and c12 sit in components that dst must not read, so a mix-up would
    // show.
    struct { const char* body; DWORD want; } rows[] = {
        { "mov r0, c0", Pack(0.25f, 0.5f, 0.75f) },
        { "add r0, r3, r1", Pack(0.75f, 0.75f, 0.875f) },
        { "sub r0, r3, r1", Pack(0, 0.25f, 0.625f) },
        { "mul r0, r3, r1", Pack(0.125f, 0.125f, 0.09375f) },
        { "mad r0, r3, r1, r2", Pack(0.25f, 0.25f, 0.15625f) },
        { "dp3 r0, r3, r1", Pack(0.34375f, 0.34375f, 0.34375f) },
        { "dp4 r0, r3, r1", Pack(0.84375f, 0.84375f, 0.84375f) },
        { "min r0, r3, r1", Pack(0.25f, 0.25f, 0.125f) },
        { "max r0, r3, r1", Pack(0.5f, 0.5f, 0.75f) },
        { "slt r0, r1, r3", Pack(0, 1, 1) },
        { "sge r0, r1, r3", Pack(1, 0, 0) },
        { "rcp r0, c3.x", Pack(0.25f, 0.25f, 0.25f) },
        { "rsq r0, c3.x", Pack(0.5f, 0.5f, 0.5f) },
        { "frc r0, c8", Pack(0.25f, 0.5f, 0.75f) },
        { "exp r0, -c3.z", Pack(0.70711f, 0.70711f, 0.70711f) },
        { "log r0, c9.x", Pack(0.58496f, 0.58496f, 0.58496f) },
        { "lit r0, c10", Pack(1, 0.5f, 0.25f) },
        { "mov r4, c12\ndst r0, c11, r4", Pack(1, 0.25f, 0.25f) },
        { "m4x4 r0, r3, c4", Pack(0.125f, 0.25f, 0.375f) },
        { "m3x3 r0, r3, c4\nmov r0.w, c0.w", Pack(0.125f, 0.25f, 0.375f) },
        { "mov r0, -c13.wzyx", Pack(0.125f, 0.25f, 0.5f) },
        { "mov a0.x, c14.x\nmov r0, c[a0.x + 4]", Pack(0, 0, 0.5f) },
        { "mov r0, c2\nmov r0.xz, c0", Pack(0.25f, 0.125f, 0.75f) },
    };
    // v4 is declared to describe the whole vertex, although the programs do not read it.
    const DWORD decl[] = { D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(4, D3DVSDT_D3DCOLOR), D3DVSD_END() };
    // The corners of clip space, in fan order, so two triangles cover the whole target.
    SClipVertex quad[4] = { { -1, 1, 0.5f, 1, ~0u }, { 1, 1, 0.5f, 1, ~0u }, { 1, -1, 0.5f, 1, ~0u }, { -1, -1, 0.5f, 1, ~0u } };
    for (auto& r : rows)
    {
        // The constants are copied to temporaries first because a vs.1.1 instruction can read only
        // one constant register. The last line moves r0 into the diffuse colour, which is how the
        // result reaches the target.
        std::string text = std::string("vs.1.1\nmov oPos, v0\nmov r3, c0\nmov r1, c1\nmov r2, c2\n") + r.body + "\nmov oD0, r0\n";
        std::vector<DWORD> code = Code(text);
        ASSERT_FALSE(code.empty());
        DWORD h = 0;
        ASSERT_EQ(d->CreateVertexShader(decl, code.data(), &h, 0), D3D_OK) << r.body;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
        d->BeginScene();
        d->SetVertexShader(h);
        // Loads every row of the table; the count follows from its size.
        d->SetVertexShaderConstant(0, c, sizeof c / sizeof c[0]);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]), D3D_OK);
        d->EndScene();
        DWORD got = mDev.Pixel(32, 32);
        // One step per channel is allowed for rounding on the way to 8 bits.
        EXPECT_LE(ColorDiff(got, r.want), 1) << r.body << ": got " << std::hex << got << " expected " << r.want;
        // Selects an FVF code first, so that the shader is no longer current when it is deleted.
        d->SetVertexShader(D3DFVF_XYZ);
        d->DeleteVertexShader(h);
    }
}

TEST_F(D3D8ShaderDisplay, PixelShaderInstructionAndModifierRows)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    // The texture, diffuse and specular colours the rows work on. Their channels differ from each
    // other, so a swapped channel or a mixed-up source is noticed. The alpha of D, 0x80, is what
    // the v0.a row reads.
    const DWORD T = 0xFF8040C0u, D = 0x80408020u, SPEC = 0xFF102030u;
    auto ch = [](DWORD c, int s) { return ((c >> s) & 0xFF) / 255.0f; };
    float t[3] = { ch(T, 16), ch(T, 8), ch(T, 0) }, v[3] = { ch(D, 16), ch(D, 8), ch(D, 0) };
    float va = ch(D, 24);
    // The alphas matter to cnd, which takes its first choice only above 0.5: c1's 0.75 selects the
    // texture, c0's exact 0.5 does not and selects v0.
    const float c0[4] = { 0.25f, 0.5f, 0.75f, 0.5f }, c1[4] = { 0.125f, 0.25f, 0.375f, 0.75f };
    // Applies a formula to red, green and blue in turn, with k as the index into t, v, c0 and c1.
    auto per = [&](auto f) { return Pack(f(0), f(1), f(2)); };
    // The value dp3 should give: _bx2 stretches each channel from 0..1 to -1..1 before the
    // products are added.
    float dot = 0;
    for (int k = 0; k < 3; k++)
        dot += (2 * t[k] - 1) * (2 * v[k] - 1);
    // The expected values are computed from the 8-bit inputs, not from rounded decimals. In the
    // mul_x4 row green is 4 * 0.502 * 0.5, just over 1, and Pack cuts it. The texcoord row gets a
    // tolerance of 3 because half a pixel in 64 is already 2 steps of 255.
    struct { const char* body; DWORD want; int tol; } rows[] = {
        { "tex t0\nmov r0, t0", T, 1 },
        { "mov r0, v0", D, 1 },
        { "mov r0, v1", SPEC, 1 },
        { "add r0, v0, c0", per([&](int k) { return v[k] + c0[k]; }), 1 },
        { "sub r0, c0, v0", per([&](int k) { return c0[k] - v[k]; }), 1 },
        { "mul r0, v0, c0", per([&](int k) { return v[k] * c0[k]; }), 1 },
        { "mad r0, v0, c0, c1", per([&](int k) { return v[k] * c0[k] + c1[k]; }), 1 },
        { "tex t0\nlrp r0, c0, t0, v0", per([&](int k) { return c0[k] * t[k] + (1 - c0[k]) * v[k]; }), 1 },
        { "tex t0\ndp3 r0, t0_bx2, v0_bx2", per([&](int) { return dot; }), 2 },
        { "tex t0\nmov r0, c1\ncnd r0, r0.a, t0, v0", T, 1 },
        { "tex t0\nmov r0, c0\ncnd r0, r0.a, t0, v0", D, 1 },
        { "mul_x2 r0, v0, c0", per([&](int k) { return 2 * v[k] * c0[k]; }), 1 },
        { "mul_x4 r0, v0, c0", per([&](int k) { return 4 * v[k] * c0[k]; }), 1 },
        { "mul_d2 r0, v0, c0", per([&](int k) { return v[k] * c0[k] / 2; }), 1 },
        { "sub_sat r1, v0, c0\nadd r0, r1, c1", per([&](int k) { return std::max(0.0f, v[k] - c0[k]) + c1[k]; }), 1 },
        // Registers hold -1..1: the product is cut at 1 before the subtraction.
        { "mul_x4 r1, c0, c0\nsub r0, r1, c0", Pack(0, 0.5f, 0.25f), 1 },
        { "mov r0, 1-v0", per([&](int k) { return 1 - v[k]; }), 1 },
        { "mov r0, v0_bias", per([&](int k) { return v[k] - 0.5f; }), 1 },
        { "add r0, -v0_bias, c0", per([&](int k) { return 0.5f - v[k] + c0[k]; }), 1 },
        { "mov r0, v0_bx2", per([&](int k) { return 2 * v[k] - 1; }), 1 },
        { "add r0, -v0, c1.a", per([&](int k) { return 0.75f - v[k]; }), 1 },
        { "mov r0, v0.a", per([&](int) { return va; }), 1 },
        { "def c2, 0.1, 0.2, 0.3, 0.4\nmov r0, c2", Pack(0.1f, 0.2f, 0.3f), 1 },
        { "mov r0.rgb, v0\n+mov r0.a, c0", D, 1 },
        { "texcoord t0\nmov r0, t0", Pack(0.5f, 0.5f, 0), 3 },
    };
    // One colour throughout, so the sampled value does not depend on the coordinates. It is bound
    // for all rows, also those that do not sample.
    IDirect3DTexture8* tex = SolidTexture(d, T);
    for (auto& r : rows)
    {
        std::vector<DWORD> code = Code(std::string("ps.1.1\n") + r.body + "\n");
        ASSERT_FALSE(code.empty());
        DWORD h = 0;
        ASSERT_EQ(d->CreatePixelShader(code.data(), &h), D3D_OK) << r.body;
        d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
        d->BeginScene();
        d->SetTexture(0, tex);
        d->SetPixelShader(h);
        d->SetPixelShaderConstant(0, c0, 1);
        d->SetPixelShaderConstant(1, c1, 1);
        // Texture coordinates run from 0 to 1 over 64 pixels, which puts the pixel read below near
        // 0.5, 0.5.
        ASSERT_EQ(mDev.Quad(0, 0, 64, 64, 0.5f, D, 0, 0, 1, 1, SPEC), D3D_OK);
        d->SetPixelShader(0);
        d->EndScene();
        DWORD got = mDev.Pixel(32, 32);
        EXPECT_LE(ColorDiff(got, r.want), r.tol) << r.body << ": got " << std::hex << got << " expected " << r.want;
        d->DeletePixelShader(h);
    }

    // texkill drops the pixels whose coordinates are negative.
    std::vector<DWORD> code = Code("ps.1.1\ntexkill t0\nmov r0, v0\n");
    DWORD h = 0;
    ASSERT_EQ(d->CreatePixelShader(code.data(), &h), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
    d->BeginScene();
    d->SetPixelShader(h);
    // The first coordinate runs from -1 to 1 and crosses 0 at the middle. Pixel 16 has about -0.5
    // and is dropped, pixel 48 has about 0.5 and stays.
    mDev.Quad(0, 0, 64, 64, 0.5f, D, -1, 0, 1, 1);
    d->SetPixelShader(0);
    d->EndScene();
    EXPECT_LE(ColorDiff(mDev.Pixel(16, 32), CLEAR), 1);
    EXPECT_LE(ColorDiff(mDev.Pixel(48, 32), D), 1);
    // Unbound before the release, so the device no longer refers to the texture.
    d->SetTexture(0, nullptr);
    tex->Release();

    // tex samples a cube texture by direction, a 2D one by its pair.
    IDirect3DCubeTexture8* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(d, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    for (int f = 0; f < 6; f++)
    {
        D3DLOCKED_RECT r;
        cube->LockRect((D3DCUBEMAP_FACES)f, 0, &r, nullptr, 0);
        // Only the negative Y face is green. Sampling any other face, or treating the cube as a 2D
        // texture, gives a different colour.
        DWORD c = f == D3DCUBEMAP_FACE_NEGATIVE_Y ? 0xFF00FF00u : 0xFF800000u;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 2; x++)
                memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
        cube->UnlockRect((D3DCUBEMAP_FACES)f, 0);
    }
    std::vector<DWORD> sample = Code("ps.1.1\ntex t0\nmov r0, t0\n");
    ASSERT_EQ(d->CreatePixelShader(sample.data(), &h), D3D_OK);
    // All four corners carry the direction 0.1, -1, 0.2. Its largest component is y and negative,
    // which selects the green face for the whole quad. The member order must match the vertex
    // format set below.
    struct { float x, y, z, rhw; DWORD c; float s, t, r; } v3[4] = {
        { 0, 0, 0.5f, 1, ~0u, 0.1f, -1, 0.2f }, { 64, 0, 0.5f, 1, ~0u, 0.1f, -1, 0.2f },
        { 64, 64, 0.5f, 1, ~0u, 0.1f, -1, 0.2f }, { 0, 64, 0.5f, 1, ~0u, 0.1f, -1, 0.2f } };
    d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
    d->BeginScene();
    d->SetTexture(0, cube);
    d->SetPixelShader(h);
    // TEXCOORDSIZE3 makes the first coordinate set three floats wide. Without it the set would
    // count as two, and the direction would lose its z.
    d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v3, sizeof v3[0]), D3D_OK);
    d->SetPixelShader(0);
    d->SetTexture(0, nullptr);
    d->EndScene();
    EXPECT_LE(ColorDiff(mDev.Pixel(32, 32), 0xFF00FF00u), 1);
    d->DeletePixelShader(h);
    cube->Release();

    // Bump texture addressing cannot run here: creation fails quietly.
    std::vector<DWORD> bump = Code("ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1\n");
    // The assembler accepts the text; the refusal has to come from the device, as an error code
    // the caller can act on.
    EXPECT_EQ(d->CreatePixelShader(bump.data(), &h), D3DERR_INVALIDCALL);
}

// A declaration's constants load when its shader is set; a declaration
// without code draws through fixed function.
TEST_F(D3D8ShaderDisplay, DeclarationConstantsAndDeclarationOnlyShaders)
{
    IDirect3DDevice8* d = mDev.mpDevice;
    float k[4] = { 0.25f, 0.5f, 1.0f, 1.0f };
    DWORD bits[4];
    // Declaration tokens are DWORDs, so the floats go in bit by bit. A plain assignment would
    // convert 0.25 to 0.
    memcpy(bits, k, 16);
    const DWORD decl[] = { D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(4, D3DVSDT_D3DCOLOR),
                           D3DVSD_CONST(7, 1), bits[0], bits[1], bits[2], bits[3], D3DVSD_END() };
    // The colour comes from c7 alone, and this test never calls SetVertexShaderConstant: a right
    // pixel proves that the declaration supplied the value.
    std::vector<DWORD> code = Code("vs.1.1\nmov oPos, v0\nmov oD0, c7\n");
    DWORD h = 0;
    ASSERT_EQ(d->CreateVertexShader(decl, code.data(), &h, 0), D3D_OK);
    SClipVertex quad[4] = { { -1, 1, 0.5f, 1, ~0u }, { 1, 1, 0.5f, 1, ~0u }, { 1, -1, 0.5f, 1, ~0u }, { -1, -1, 0.5f, 1, ~0u } };
    d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
    d->BeginScene();
    d->SetVertexShader(h);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]), D3D_OK);
    d->EndScene();
    EXPECT_LE(ColorDiff(mDev.Pixel(32, 32), Pack(0.25f, 0.5f, 1)), 1);
    d->SetVertexShader(D3DFVF_XYZ);
    d->DeleteVertexShader(h);

    // Three floats and a colour, matching the FLOAT3 and D3DCOLOR of the declaration below. The
    // same colour at each corner keeps interpolation out of the result.
    struct { float x, y, z; DWORD c; } plain[4] = { { -1, 1, 0.5f, 0xFF20C040u }, { 1, 1, 0.5f, 0xFF20C040u },
                                                  { 1, -1, 0.5f, 0xFF20C040u }, { -1, -1, 0.5f, 0xFF20C040u } };
    // Without a program the register numbers carry the meaning: position and diffuse are the
    // inputs fixed function knows them by.
    const DWORD fixedDecl[] = { D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END() };
    ASSERT_EQ(d->CreateVertexShader(fixedDecl, nullptr, &h, 0), D3D_OK);
    // Fixed function transforms the positions, unlike the shader above. An identity projection
    // keeps the corners at -1 and 1, the edges of clip space, so the quad fills the target.
    D3DMATRIX i {};
    i._11 = i._22 = i._33 = i._44 = 1;
    d->SetTransform(D3DTS_PROJECTION, &i);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, CLEAR, 1, 0);
    d->BeginScene();
    d->SetVertexShader(h);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, plain, sizeof plain[0]), D3D_OK);
    d->EndScene();
    EXPECT_LE(ColorDiff(mDev.Pixel(32, 32), 0xFF20C040u), 1);
    d->SetVertexShader(D3DFVF_XYZ);
    d->DeleteVertexShader(h);
}

} // namespace
