// The shader assembler and the translation of its tokens to ARB programs.
#include "Platform/D3D8/D3DX8.h"
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/D3D8/D3D8Tokens.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Holds the outcome of one assembly as plain copies, so a test can keep it after the D3DX buffers
// are released. On failure mTokens is empty and mErrors carries the text.
struct SAssembled
{
    HRESULT            mHr;
    std::vector<DWORD> mTokens;
    std::string        mErrors;
};

// Runs the assembler over the text and empties both output buffers into the result. Either pointer
// may stay null, so each is tested before it is read and released.
SAssembled Assemble(const std::string& text)
{
    SAssembled a;
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    a.mHr = D3DXAssembleShader(text.data(), (UINT)text.size(), 0, nullptr, &code, &errors);
    if (code)
    {
        const DWORD* t = (const DWORD*)code->GetBufferPointer();
        // GetBufferSize counts bytes and a token is four of them, so a 20-byte buffer becomes 5
        // tokens.
        a.mTokens.assign(t, t + code->GetBufferSize() / 4);
        code->Release();
    }
    if (errors)
    {
        a.mErrors = (const char*)errors->GetBufferPointer();
        errors->Release();
    }
    return a;
}

TEST(D3D8Shaders, TextsAssembleAndTranslate)
{
    // Each row gives a source text, which translator takes it, and one fragment that must appear
    // in the ARB output. In the first row m4x4 stands for four dot products against c0 to c3, so
    // the w component has to come from c[3].
    struct { const char* text; bool pixel; const char* arb; } rows[] = {
        { "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, v4 ; colour\n", false, "DP4 result.position.w, vertex.attrib[0], c[3]" },
        { "vs.1.0\nmov a0.x, v1.x\nmov r0, c[a0.x + 4]\nmov oPos, r0\nrcp oT0.x, r0.w\n", false, "c[A0.x+4]" },
        { "vs.1.1\nmov oPos, v0\nexp r1, v0.y\nlit r2, v1\nmov oT1.xy, -r1.yx\n", false, "EX2 r1, vertex.attrib[0].y" },
        { "ps.1.1\ntex t0\nmul_x2 r0, t0, v0\n", true, "MUL s3, t0, fragment.color.primary" },
        { "ps.1.0\ndef c1, 0.5, 1, 0, 1\ntexcoord t1\nmad_sat r0.rgb, t1_bx2, c1, -v0\n+mov r0.a, 1-c1.a\n", true,
          "PARAM c1 = { 0.5, 1, 0, 1 }" },
        { "ps.1.1\ntex t0\ncnd r0, r0.a, t0, v0\n", true, "CMP r0, s3.w, t0, fragment.color.primary" },
        { "ps.1.1\ntexkill t2\nmov r0, v1_bias\n", true, "KIL fragment.texcoord[2].xyzz" },
    };
    for (auto& r : rows)
    {
        SAssembled a = Assemble(r.text);
        // Stops the test on a failed assembly, because the next line calls back() on the tokens
        // and that needs a non-empty vector.
        ASSERT_EQ(a.mHr, D3D_OK) << r.text << a.mErrors;
        ASSERT_EQ(a.mTokens.back(), D3DSIO_END);
        // The measured length counts the end token too, so it equals the whole stream.
        EXPECT_EQ(D3D8ShaderLength(a.mTokens.data(), a.mTokens.size()), a.mTokens.size());
        std::string program, error;
        bool ok = r.pixel ? D3D8TranslatePixelShader(a.mTokens.data(), a.mTokens.size(), &program, &error)
                          : D3D8TranslateVertexShader(a.mTokens.data(), a.mTokens.size(), &program, &error);
        ASSERT_TRUE(ok) << r.text << error;
        // Only a substring is looked for, so the rest of the program may change without breaking
        // the row.
        EXPECT_NE(program.find(r.arb), std::string::npos) << r.text << program;
    }
}

TEST(D3D8Shaders, MalformedTextsFailWithAMessage)
{
    // Each text breaks one rule, and the message needs to contain only the given part. Several
    // rows sit just past a limit: r12, c96 and an offset of 64 for vertex shaders, v2 and c8 for
    // pixel shaders, and a ninth arithmetic instruction where 8 are allowed.
    struct { const char* text; const char* message; } rows[] = {
        { "", "no shader version" },
        { "mov r0, v0", "must start with" },
        { "vs.2.0\n", "must start with" },
        { "vs.1.1\nfoo r0, v0\n", "line 2: unknown instruction 'foo'" },
        { "vs.1.1\nmov r0\n", "different number of operands" },
        { "vs.1.1\nmov r12, v0\n", "register out of range: 'r12'" },
        { "vs.1.1\nmov r0, c96\n", "out of range: 'c96'" },
        { "vs.1.1\nmov r0, c[a0.x + 64]\n", "offset out of range" },
        { "vs.1.1\nmov c0, v0\n", "cannot be written" },
        { "vs.1.1\nmov r0, t0\n", "does not exist in this kind" },
        { "vs.1.1\nmov_sat r0, v0\n", "no result modifier" },
        { "vs.1.1\nmov r0, v0_bx2\n", "no source modifier" },
        { "vs.1.1\nmov r0.yx, v0\n", "bad write mask" },
        { "vs.1.1\nmov r0, v0.q\n", "bad swizzle" },
        { "ps.1.1\nmov r0, v2\n", "out of range: 'v2'" },
        { "ps.1.1\nmov r0, c8\n", "out of range: 'c8'" },
        { "ps.1.1\nmov r0.xy, v0\n", ".rgb, .a or all" },
        { "ps.1.1\nmov r0, v0.g\n", "select .a, .b or all" },
        { "ps.1.1\nmov r0, v0\ntex t0\n", "before arithmetic" },
        { "ps.1.1\ndef c0, 1, x, 0, 0\n", "bad number 'x'" },
        { "ps.1.1\ndef c0, 9.18340949e-41, 0, 0, 0\n", "too small a constant" },
        { "ps.1.1\nmov_foo r0, v0\n", "unknown result modifier" },
        { "ps.1.1\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\nmov r0, v0\n",
          "more than 8 arithmetic" },
    };
    for (auto& r : rows)
    {
        SAssembled a = Assemble(r.text);
        // The result code is the same for every row, so the message is what tells one cause from
        // another.
        EXPECT_EQ(a.mHr, D3DXERR_INVALIDDATA) << r.text;
        EXPECT_NE(a.mErrors.find(r.message), std::string::npos) << r.text << " gave: " << a.mErrors;
    }
}

// Token streams are read within their count; what cannot be translated
// fails the translation.
TEST(D3D8Shaders, TranslationRefusesWhatItCannotRun)
{
    std::string program, error;
    // The assembler accepts texbem and only the translation turns it down, so the first check must
    // pass for the second to mean anything.
    SAssembled bump = Assemble("ps.1.1\ntex t0\ntexbem t1, t0\nmov r0, t1\n");
    ASSERT_EQ(bump.mHr, D3D_OK) << bump.mErrors;
    EXPECT_FALSE(D3D8TranslatePixelShader(bump.mTokens.data(), bump.mTokens.size(), &program, &error));
    EXPECT_NE(error.find("bump"), std::string::npos);

    // Valid tokens, but the program writes oD0 and never oPos, and the translator insists on a
    // position.
    SAssembled noPos = Assemble("vs.1.1\nmov oD0, v0\n");
    ASSERT_EQ(noPos.mHr, D3D_OK);
    EXPECT_FALSE(D3D8TranslateVertexShader(noPos.mTokens.data(), noPos.mTokens.size(), &program, &error));

    // This stream is version, mov, destination, source and end. A count of 2 therefore leaves the
    // mov without its operands, and dropping one token takes away the end.
    SAssembled ok = Assemble("vs.1.1\nmov oPos, v0\n");
    // Cut short: an operand count past the end, or no end token.
    EXPECT_FALSE(D3D8TranslateVertexShader(ok.mTokens.data(), 2, &program, &error));
    EXPECT_EQ(D3D8ShaderLength(ok.mTokens.data(), ok.mTokens.size() - 1), 0u);
    // A pixel program is no vertex program.
    SAssembled ps = Assemble("ps.1.1\nmov r0, v0\n");
    EXPECT_FALSE(D3D8TranslateVertexShader(ps.mTokens.data(), ps.mTokens.size(), &program, &error));
    // Operand counts that step over the end token are refused, not followed.
    std::vector<DWORD> over = { D3DVS_VERSION(1, 1), 0xF01, D3DSIO_END, 0, 0 };
    // The end token does stand at index 2, so a plain search for it would answer 3. The walk goes
    // by operand counts instead and answers 0, its sign for a stream with no proper end.
    EXPECT_EQ(D3D8ShaderLength(over.data(), over.size()), 0u);
    // An opcode past the table.
    std::vector<DWORD> junk = { D3DVS_VERSION(1, 1), 0x2F0, 0, 0, D3DSIO_END };
    // This stream is properly ended, so the refusal has to come from looking up the opcode.
    EXPECT_FALSE(D3D8TranslateVertexShader(junk.data(), junk.size(), &program, &error));
}

} // namespace
