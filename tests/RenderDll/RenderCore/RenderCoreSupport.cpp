/*
 * Supplies the global services, the recorders and the fixture steps that the render core tests
 * share. SetUp points the renderer and the services at the fixture's own members and empties the
 * effector table, the batch and the queues, since all of these are globals that would otherwise
 * carry over between tests. A test then usually scans effectors, calls UseBuffer to give the batch
 * memory, draws, and reads back the recorded calls or the raw vertex bytes.
 */
#include "RenderCoreSupport.h"
#include <cstdio>
#include <cstring>
#include "TestFile.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"

SEngineServices         gServices;
std::vector<SEffector*> gStartedHW;

int CRecRender::mfDrawPartialEf(SEffector* ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color, float ss,
                                float st)
{
    if (!mbRecordQuads)
        return CRender3D::mfDrawPartialEf(ef, dst, src, color, ss, st);
    // Both rectangles are copied, so they must not be null. A null color is stored as four -1
    // values, which lets a test tell it from a color that was passed.
    mQuads.push_back({ ef, *dst, *src, color ? *color : SRGBA{ -1, -1, -1, -1 }, ss, st });
    return 1;
}

void CRecRender::mfRB_End()
{
    // The batch stays as it was: a restart empties it.
    mnFlushes++;
}

int CRecRender::mfRenderWarpZone(SPortalGroup* group, SViewDef* saved)
{
    return mfnWarpZone ? mfnWarpZone(group, saved) : 0;
}

int CRecRender::mfDrawText(const char* text, int flags, int maxX, int flush)
{
    if (!mbRecordText)
        return CRender3D::mfDrawText(text, flags, maxX, flush);
    mTexts.push_back(text ? text : "");
    return 1;
}

// The render list's batch start, recorded; the batch starts as the core's does.
void gfRB_StartHW(SEffector* ef)
{
    gStartedHW.push_back(ef);
    gfRB_Start(ef, 0);
}

void RenderCore::SetUp()
{
    gpRenderer = &mRender;
    mRender.mnDriverType = DRIVER_OPENGL;
    mRender.mnWidth = 640;
    mRender.mnHeight = 480;
    memset(&gServices, 0, sizeof gServices);
    snprintf(mEfPath, sizeof mEfPath, "%s/Effectors", mDir.mfPath().c_str());
    snprintf(mSysPath, sizeof mSysPath, "%s/System/", mDir.mfPath().c_str());
    // The services keep bare pointers, so the path buffers are members that live as long as the
    // fixture.
    gServices.szEffectorsPath = mEfPath;
    gServices.szHWEffectorsPath = mEfPath;
    gServices.szSystemPath = mSysPath;
    gServices.pTextX = &mTextX;
    gServices.pTextY = &mTextY;
    CV_r_UseHWEffectors.mnValue = 0;
    CV_r_WaveScale.mValue = 1;
    gbColorOrderSwap = 0;
    CEffector::mfClearAll();
    CEffector::mbSystemBuilt = 0;
    // The byte count is measured from the start of the struct, so pCurEffector has to stay its
    // first member for the clear to stop right before EvalRoutines.
    memset(&gRenderBuf.pCurEffector, 0, offsetof(SRenderBuf, EvalRoutines));
    gStartedHW.clear();
    gnRBOverflowWarned = 0;
    gnRenderItems = 0;
    gnClientPolys = gnClientQuads = 0;
    memset(&gClientPolyStats, 0, sizeof gClientPolyStats);
}

void RenderCore::TearDown()
{
    // The batch still points into the fixture's vectors, which are destroyed after this.
    memset(&gRenderBuf.pCurEffector, 0, offsetof(SRenderBuf, EvalRoutines));
    CEffector::mfClearAll();
    gpRenderer = nullptr;
    memset(&gServices, 0, sizeof gServices);
}

// Each call rewrites the same script and rebuilds the table, so effectors have to be looked up
// again afterwards. Name "A" gets the map Fonts/A.
void RenderCore::Effectors(const std::vector<std::string>& names)
{
    std::string text = ".StartScript\nVersion = 1.0\n";
    for (const std::string& n : names)
        text += ".Effector '" + n + "'\n(\n  Layer { Map = Fonts/" + n +
                "  Blend = \"SRC_ALPHA ONE_MINUS_SRC_ALPHA\"  rgbGen = FromClient }\n)\n";
    text += ".EndScript\n";
    WriteFile(std::string(mEfPath) + "/Test.nes", text);
    CEffector::mfClearAll();
    CEffector::mfInit();
}

SEffector* RenderCore::Ef(const char* name) { return CEffector::mfForName(name, -1, 6, 0); }

void RenderCore::WriteGlyphs(const std::string& font, const std::vector<uint8_t>& bytes)
{
    WriteFile(std::string(mSysPath) + font + ".ofs", std::string(bytes.begin(), bytes.end()));
}

// Values are written low byte first: a count of 258 gives 02 01 00 00, and -2 gives FE FF. The
// count is independent of the number of glyphs given.
std::vector<uint8_t> RenderCore::GlyphFile(int count, const std::vector<std::array<int16_t, 4>>& glyphs)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)((uint32_t)count >> (8 * i)));
    for (const auto& g : glyphs)
        for (int16_t v : g)
        {
            out.push_back((uint8_t)(v & 0xFF));
            out.push_back((uint8_t)((uint16_t)v >> 8));
        }
    return out;
}

void RenderCore::UseBuffer(int maxVerts, int maxTris, int format)
{
    mVerts.assign((size_t)maxVerts * 32 + 64, 0);
    mIndices.assign((size_t)maxTris * 3 + 16, 0);
    mTexCoords.assign((size_t)maxVerts * 2 + 8, 0);
    mColors.assign((size_t)maxVerts * 4 + 16, 0);
    SRenderBuf& rb = gRenderBuf;
    // Pointers are taken only after the assigns, which may move the storage. The assigns also zero
    // it, so a word that no fill wrote reads as 0.
    rb.pVerts = rb.pWritePtr = mVerts.data();
    rb.pIndices = mIndices.data();
    rb.pTexCoords = mTexCoords.data();
    rb.pColors = mColors.data();
    rb.nMaxVerts = maxVerts;
    rb.nMaxTris = maxTris;
    rb.nVertStride = 32;
    rb.nColorOffs = 12;
    rb.nTexCoordOffs = 16;
    rb.nVertFormat = format;
    rb.nVerts = rb.nIndices = 0;
}
