// Hardware sections of effectors in the Direct3D build: where they may come
// from, pixel shaders and vertex programs declared, found, created and bound,
// vertex declarations, the hardware flush around its programs, and a shade
// layer's pixel shader read back on Mesa.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "DrawD3D8Fixture.h"
#include "RenderDll/Common/TexLayer.h"

namespace {

std::string Hex(DWORD v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// An effector the test's sections are compiled into; its sections and the
// program tables are dropped afterwards.
struct SHWEffector : STestEffector
{
    const SDrawD3D8Hooks* H;
    explicit SHWEffector(const SDrawD3D8Hooks* h, const char* name = "hw_wall") : STestEffector(0, nullptr), H(h)
    {
        snprintf(mpEf->msName, sizeof mpEf->msName, "%s", name);
    }
    ~SHWEffector()
    {
        H->DropHWSections(mpEf);
        H->ClearPrograms();
    }
};

const char* const kGreyShader = "DeclarePShader 'grey'\n"
                                "{\n"
                                "  Script { ps.1.0\n mov r0, c3\n }\n"
                                "  StatParam { Reg = 3 All = 0.5 }\n"
                                "}\n";

TEST_F(DrawD3D8, HardwareSectionsComeOnlyFromTheHardwareScripts)
{
    OPEN_OR_SKIP();
    SHWEffector ef(H);
    const char* section = "ShadeLayer { Layer { Map = $Whiteimage } }\n";
    EXPECT_EQ(H->CompileHW(ef.mpEf, section, 0), nullptr);
    EXPECT_TRUE(mSystem.mfSaid(3, "Hardware section not allowed for Effector 'hw_wall'\n")) << mSystem.mText;
    EXPECT_EQ(ef.mpEf->mHWSections.mnUse, 0);

    SHWSection* hw = H->CompileHW(ef.mpEf, section, 1);
    ASSERT_NE(hw, nullptr) << mSystem.mText;
    ASSERT_EQ(hw->mPasses.mnUse, 1);
    EXPECT_EQ(hw->mPasses.mpData[0]->mPass.mnBlend, 0x100u);
    EXPECT_EQ(hw->mPasses.mpData[0]->mPass.mLayers.mnUse, 1);
    EXPECT_EQ(ef.mpEf->mpDrawRoutine, (void*)mpRender->mfGetDrawRoutine(6));
    EXPECT_EQ(H->SectionProgram(hw), nullptr);
    EXPECT_EQ(H->LayerShader(hw->mPasses.mpData[0]), nullptr);
}

// A shader declared in one effector is found, created and bound from another
// one's shade layer; its static constant is loaded once, at creation. An
// undeclared name warns and leaves the layer without one.
TEST_F(DrawD3D8, DeclaredPixelShadersAreFoundCreatedAndBound)
{
    OPEN_OR_SKIP();
    SHWEffector decl(H, "PShaders");
    SHWEffector ef(H);
    H->TakeLog();
    EXPECT_EQ(H->CompileHW(decl.mpEf, kGreyShader, 1), nullptr) << "a declaring section yields no record";
    CPShader_D3D* grey = H->PShaderForName("grey", 1);
    ASSERT_NE(grey, nullptr) << mSystem.mText;
    EXPECT_FALSE(grey->mbCreated) << "a declared shader waits for its first use";
    EXPECT_EQ(grey->mScript.rfind("ps.1.0", 0), 0u);
    ASSERT_EQ(grey->mStatParams.mnUse, 1);
    EXPECT_EQ(Count(H->TakeLog(), "CreatePixelShader"), 0u);

    SHWSection* hw = H->CompileHW(ef.mpEf,
                                  "ShadeLayer { Layer { Map = $Whiteimage } PShader = Grey }\n"
                                  "ShadeLayer { Layer { Map = $Whiteimage } PShader = missing }\n", 1);
    ASSERT_NE(hw, nullptr);
    ASSERT_EQ(hw->mPasses.mnUse, 2);
    EXPECT_EQ(H->LayerShader(hw->mPasses.mpData[0]), grey);
    EXPECT_EQ(H->LayerShader(hw->mPasses.mpData[1]), nullptr);
    EXPECT_TRUE(mSystem.mfSaid(3, "Couldn't find Pixel Shader 'missing'\n")) << mSystem.mText;
    EXPECT_TRUE(grey->mbValid);
    std::vector<std::string> log = H->TakeLog();
    std::vector<std::string> expect = { "CreatePixelShader", "SetPixelShader " + Hex(grey->mnHandle),
                                        "SetPixelShaderConstant 3 1", "SetPixelShader 0x0" };
    std::vector<std::string> got;
    for (const std::string& l : log)
        if (l.find("PixelShader") != std::string::npos)
            got.push_back(l);
    EXPECT_EQ(got, expect);

    // A second use creates nothing more; binding sets the handle and clears it.
    EXPECT_EQ(grey->mfBuild(), 1);
    EXPECT_EQ(grey->mfSet(1), 1);
    EXPECT_EQ(grey->mfSet(0), 1);
    log = H->TakeLog();
    EXPECT_EQ(Count(log, "CreatePixelShader"), 0u);
    EXPECT_EQ(Count(log, "SetPixelShader " + Hex(grey->mnHandle)), 1u);
    EXPECT_EQ(Count(log, "SetPixelShaderConstant"), 0u) << "no dynamic parameters";
}

// What a declaration does with bad scripts: without the version word the
// program is not kept; one that does not assemble is tried once and never
// binds.
TEST_F(DrawD3D8, ProgramsThatDoNotCompileOrAssembleStayOut)
{
    OPEN_OR_SKIP();
    SHWEffector ef(H);
    H->CompileHW(ef.mpEf, "DeclarePShader 'noversion' { Script { mov r0, c0 } }\n", 1);
    EXPECT_TRUE(mSystem.mfSaid(3, "Invalid script\n"));
    EXPECT_EQ(H->PShaderForName("noversion", 1), nullptr);

    H->CompileHW(ef.mpEf, "DeclarePShader 'bad' { Script { ps.1.0\n frobnicate r0\n } }\n", 1);
    CPShader_D3D* bad = H->PShaderForName("bad", 1);
    ASSERT_NE(bad, nullptr);
    H->TakeLog();
    EXPECT_EQ(bad->mfBuild(), 0);
    EXPECT_EQ(bad->mfBuild(), 0);
    EXPECT_TRUE(bad->mbCreated);
    EXPECT_EQ(bad->mfSet(1), 0);
    EXPECT_EQ(Count(H->TakeLog(), "SetPixelShader"), 0u);

    // A device that refuses the shader: the same, and no message.
    H->Inject("CreatePixelShader:*:D3DERR_INVALIDCALL");
    H->CompileHW(ef.mpEf, kGreyShader, 1);
    size_t printed = mSystem.mPrinted.size();
    CPShader_D3D* grey = H->PShaderForName("grey", 1);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->mfBuild(), 0);
    EXPECT_EQ(grey->mfSet(1), 0);
    EXPECT_EQ(mSystem.mPrinted.size(), printed);
    H->ClearInjections();
}

// Each declaration keyword appends its macro's token; a register is a
// number or its name; unknown names warn and add nothing.
TEST_F(DrawD3D8, VertexDeclarationsBecomeTheirTokens)
{
    OPEN_OR_SKIP();
    struct SCase
    {
        const char*        text;
        std::vector<DWORD> tokens;
        const char*        warning;
    } cases[] = {
        { "D3DVSD_STREAM (0)\nD3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3)\nD3DVSD_END\n",
          { D3DVSD_STREAM(0), D3DVSD_REG(0, 2), D3DVSD_END() }, nullptr },
        { "D3DVSD_REG (7 D3DVSDT_FLOAT2)\nD3DVSD_REG (D3DVSDE_TEXCOORD1, D3DVSDT_FLOAT2)\n",
          { D3DVSD_REG(7, 1), D3DVSD_REG(7, 1) }, nullptr },
        { "D3DVSD_STREAM_TESS\nD3DVSD_TESSNORMAL (0 2)\nD3DVSD_TESSUV (4)\n",
          { D3DVSD_STREAM_TESS(), D3DVSD_TESSNORMAL(0, 2), D3DVSD_TESSUV(4) }, nullptr },
        { "D3DVSD_CONST (4 1)\nDWORD = 1065353216\nD3DVSD_SKIP (2)\nD3DVSD_NOP\n",
          { D3DVSD_CONST(4, 1), 1065353216u, D3DVSD_SKIP(2), D3DVSD_NOP() }, nullptr },
        { "D3DVSD_REG (D3DVSDE_ELBOW D3DVSDT_FLOAT2)\nD3DVSD_END\n", { D3DVSD_END() },
          "Unknown Vertex register 'D3DVSDE_ELBOW' for token D3DVSD_REG in Vertex Shader Declarations for Effector 'hw_wall'\n" },
        { "D3DVSD_REG (3 D3DVSDT_FLOAT9)\n", {},
          "Unknown Vertex register type 'D3DVSDT_FLOAT9' for token D3DVSD_REG in Vertex Shader Declarations for Effector 'hw_wall'\n" },
    };
    SHWEffector ef(H);
    int n = 0;
    for (const SCase& c : cases)
    {
        std::string name = "vp" + std::to_string(n++);
        std::string text = "DeclareVProgram '" + name + "'\n{\n Declarations\n {\n" + c.text + " }\n Script { vs.1.0\n mov oPos, v0\n }\n}\n";
        mSystem.mText.clear();
        H->CompileHW(ef.mpEf, text.c_str(), 1);
        CVProgram_D3D* vp = H->VProgramForName(name.c_str(), 1);
        ASSERT_NE(vp, nullptr) << c.text << mSystem.mText;
        std::vector<DWORD> got(vp->mDeclaration.mpData, vp->mDeclaration.mpData + vp->mDeclaration.mnUse);
        EXPECT_EQ(got, c.tokens) << c.text;
        EXPECT_EQ(vp->mDeclaration.mnMax, vp->mDeclaration.mnUse) << c.text;
        if (c.warning)
            EXPECT_TRUE(mSystem.mfSaid(3, c.warning)) << mSystem.mText;
    }
    mSystem.mText.clear();
    H->CompileHW(ef.mpEf, "DeclareVProgram 'empty' { Declarations = \"\" }\n", 1);
    EXPECT_TRUE(mSystem.mfSaid(3, "Missing parameters for Declarations in Effector 'hw_wall'\n")) << mSystem.mText;
}

// A vertex program is made from its declaration and code, loads its static
// constants and gives way to FVF 2; one whose declaration has no end token
// is never handed to the device (it would be read past its end).
TEST_F(DrawD3D8, VertexProgramsNeedADeclarationThatEnds)
{
    OPEN_OR_SKIP();
    SHWEffector ef(H);
    const char* script = " Script { vs.1.0\n mov oPos, v0\n mov oD0, c4\n }\n StatParam { Reg = 4 Comp = 1 Comp = 0 }\n";
    std::string ended = std::string("DeclareVProgram 'ended' { Declarations { D3DVSD_STREAM (0)\n"
                                    "D3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3)\nD3DVSD_END\n }\n") + script + "}\n";
    std::string open = std::string("DeclareVProgram 'open' { Declarations { D3DVSD_STREAM (0)\n"
                                   "D3DVSD_REG (D3DVSDE_POSITION D3DVSDT_FLOAT3)\n }\n") + script + "}\n";
    H->CompileHW(ef.mpEf, ended.c_str(), 1);
    H->CompileHW(ef.mpEf, open.c_str(), 1);
    H->TakeLog();
    SHWSection* hw = H->CompileHW(ef.mpEf, "VProgram = open\n", 1);
    ASSERT_NE(hw, nullptr);
    CVProgram_D3D* vp = H->SectionProgram(hw);
    ASSERT_NE(vp, nullptr);
    EXPECT_FALSE(vp->mbValid);
    EXPECT_EQ(Count(H->TakeLog(), "CreateVertexShader"), 0u);
    EXPECT_EQ(vp->mfSet(1), 0);

    hw = H->CompileHW(ef.mpEf, "VProgram = ended\n", 1);
    vp = H->SectionProgram(hw);
    ASSERT_NE(vp, nullptr);
    ASSERT_TRUE(vp->mbValid) << mSystem.mText;
    std::vector<std::string> log = H->TakeLog();
    std::vector<std::string> got;
    for (const std::string& l : log)
        if (l.find("VertexShader") != std::string::npos)
            got.push_back(l);
    std::vector<std::string> expect = { "CreateVertexShader code", "SetVertexShader " + Hex(vp->mnHandle),
                                        "SetVertexShaderConstant 4 1", "SetVertexShader 0x2" };
    EXPECT_EQ(got, expect);
}

// The hardware flush draws each shade layer under its section's vertex
// program (the stream bound with the program in the FVF's place) and the
// layer's pixel shader, and unbinds both after.
TEST_F(DrawD3D8, TheHardwareFlushBindsTheSectionsPrograms)
{
    OPEN_OR_SKIP();
    SHWEffector ef(H);
    H->CompileHW(ef.mpEf, kGreyShader, 1);
    H->CompileHW(ef.mpEf,
                 "DeclareVProgram 'pass' { Declarations { D3DVSD_STREAM (0)\nD3DVSD_REG (0 D3DVSDT_FLOAT3)\n"
                 "D3DVSD_SKIP (3)\nD3DVSD_END\n }\n Script { vs.1.0\n mov oPos, v0\n } }\n", 1);
    SHWSection* hw = H->CompileHW(ef.mpEf,
                                  "VProgram = pass\nShadeLayer { Layer { Map = $Whiteimage } PShader = grey }\n", 1);
    ASSERT_NE(hw, nullptr);
    CVProgram_D3D* vp = H->SectionProgram(hw);
    CPShader_D3D*  ps = H->LayerShader(hw->mPasses.mpData[0]);
    ASSERT_TRUE(vp && vp->mbValid && ps && ps->mbValid) << mSystem.mText;

    SRenderBuf& rb = *H->mpRenderBuf;
    ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
    H->RBStart(ef.mpEf, 0);
    FillTriangle(rb);
    H->TakeLog();
    mpRender->mfRB_End();
    std::vector<std::string> log = H->TakeLog();
    mpRender->mfUnLock();
    std::vector<std::string> got;
    for (const std::string& l : log)
        if (l.rfind("SetVertexShader ", 0) == 0 || l.rfind("SetPixelShader ", 0) == 0 ||
            l.rfind("DrawIndexedPrimitive", 0) == 0)
            got.push_back(l);
    std::vector<std::string> expect = { "SetVertexShader " + Hex(vp->mnHandle), "SetVertexShader " + Hex(vp->mnHandle),
                                        "SetPixelShader " + Hex(ps->mnHandle), "DrawIndexedPrimitive 4 0 3 0 1",
                                        "SetPixelShader 0x0", "SetVertexShader 0x2", "SetVertexShader 0x142" };
    EXPECT_EQ(got, expect);
    EXPECT_EQ(mSystem.mText.find("DrawIndexedPrimitive error"), std::string::npos) << mSystem.mText;
}

// On Mesa the shade layer's pixel shader colours the batch: its
// static constant once, a wave constant as the time it is bound at.
TEST_F(DrawD3D8, AShadeLayersPixelShaderColoursTheBatchOnMesa)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run.sh)";
    Construct();
    Set("r_TextureBits", "32");
    ASSERT_EQ(mpRender->mfOpen("Norva"), 1) << mSystem.mText;
    SHWEffector ef(H);
    H->CompileHW(ef.mpEf, kGreyShader, 1);
    H->CompileHW(ef.mpEf, "DeclarePShader 'wave' { Script { ps.1.0\n mov r0, c1\n }\n"
                          " DynParam { Reg = 1\n Comp 'Wave' { Type = Sin\n Level = 0.5\n Amp = 0.5\n Phase = 0\n Freq = 1\n }\n"
                          " Comp = 0\n Comp = 0\n Comp = 1\n } }\n", 1);
    struct SCase
    {
        const char* shader;
        float       time;
        int         red, green;
    } cases[] = {
        { "grey", 0, 128, 128 },
        { "wave", 0, 128, 0 },
        { "wave", 0.25f, 255, 0 },
        { nullptr, 0, 255, 255 },      // the white texture as its stage shows it
    };
    SRenderBuf& rb = *H->mpRenderBuf;
    for (const SCase& c : cases)
    {
        H->DropHWSections(ef.mpEf);
        std::string section = std::string("ShadeLayer { Layer { Map = $Whiteimage } ") +
                              (c.shader ? std::string("PShader = ") + c.shader : "") + " }\n";
        ASSERT_NE(H->CompileHW(ef.mpEf, section.c_str(), 1), nullptr);
        std::vector<uint32_t> img((size_t)R->mnWidth * R->mnHeight, 0);
        ASSERT_EQ(mpRender->mfLock(0, 0, 1, 1), 1);
        // A frame without a world, then, under the identity view on a
        // cleared screen and depth, a quad over the whole view 10 units in
        // front of the eye.
        SFrameDef frame = NoWorldFrame(0, 0, R->mnWidth, R->mnHeight);
        mpRender->mfRenderFrame(&frame);
        D3DMATRIX m = {};
        m._11 = m._22 = m._33 = m._44 = 1;
        R->mDev.mpDevice->SetTransform(D3DTS_VIEW, &m);
        R->mDev.mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        H->RBStart(ef.mpEf, 0);
        rb.fTime = c.time;
        const float corners[4][2] = { { -100, 100 }, { 100, 100 }, { 100, -100 }, { -100, -100 } };
        for (int i = 0; i < 4; i++)
        {
            float* v = reinterpret_cast<float*>(rb.pVerts + (size_t)i * rb.nVertStride);
            v[0] = corners[i][0];
            v[1] = corners[i][1];
            v[2] = -10;
            *reinterpret_cast<uint32_t*>(v + 3) = 0xFFFFFFFFu;
            v[4] = (float)(i == 1 || i == 2);
            v[5] = (float)(i >= 2);
        }
        const RBIndex quad[6] = { 0, 1, 2, 0, 2, 3 };
        for (int i = 0; i < 6; i++)
            rb.pIndices[i] = quad[i];
        rb.nVerts = 4;
        rb.nIndices = 6;
        mpRender->mfRB_End();
        mpRender->mfReadPixels(reinterpret_cast<unsigned char*>(img.data()));
        mpRender->mfUnLock();
        uint32_t p = img[(size_t)(R->mnHeight / 2) * R->mnWidth + R->mnWidth / 2];
        EXPECT_NEAR((int)(p & 0xFF), c.red, 2) << (c.shader ? c.shader : "none") << " at " << c.time;
        EXPECT_NEAR((int)((p >> 8) & 0xFF), c.green, 2) << (c.shader ? c.shader : "none") << " at " << c.time;
    }
    EXPECT_EQ(mSystem.mText.find("error"), std::string::npos) << mSystem.mText;
}

} // namespace
