#pragma once
// The render core tests' fixture: effector scripts and glyph files in a
// temporary data folder, a stub render object that records the 2D quads
// (slot 38) and the batch flushes (slot 42), and a small render buffer.
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "EffectorSupport.h"
#include "TempDir.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/RenderBuf.h"

struct SQuadCall
{
    SEffector*  ef;
    SScreenRect dst, src;
    SRGBA       color;
    float       ss, st;
};

class CRecRender : public CTexStubRender
{
public:
    bool                   mbRecordQuads = true;    // else slot 38 queues as the core does
    std::vector<SQuadCall> mQuads;
    int                    mnFlushes = 0;

    // Slot 73: the portal groups handed over, answered by the hook when set.
    std::function<int(SPortalGroup*, SViewDef*)> mfnWarpZone;
    std::vector<std::string>                     mTexts;     // slot 1, when recording
    bool                                         mbRecordText = false;

    int  mfDrawPartialEf(SEffector* ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color, float ss,
                         float st) override;
    void mfRB_End() override;
    int  mfRenderWarpZone(SPortalGroup* group, SViewDef* saved) override;
    int  mfDrawText(const char* text, int flags, int maxX, int flush) override;
};

// Every gfRB_StartHW call of the render list, in order.
extern std::vector<SEffector*> gStartedHW;

class RenderCore : public testing::Test
{
protected:
    CCaptureSystem mSys;
    CRecRender     mRender;
    CTempDir       mDir{ "norva-rc-" };
    char           mEfPath[512] = "";
    char           mSysPath[512] = "";
    int            mTextX = 0, mTextY = 0;

    // A buffer of its own for the fills: vertices of 8 words.
    std::vector<uint8_t>  mVerts;
    std::vector<RBIndex>  mIndices;
    std::vector<float>    mTexCoords;
    std::vector<uint8_t>  mColors;

    void SetUp() override;
    void TearDown() override;

    // Writes a script of the named effectors (one layer each) and scans it.
    void Effectors(const std::vector<std::string>& names);
    SEffector* Ef(const char* name);
    // Writes a glyph file into the system folder.
    void WriteGlyphs(const std::string& font, const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> GlyphFile(int count, const std::vector<std::array<int16_t, 4>>& glyphs);
    // The batch holds maxVerts vertices and maxTris triangles, format code.
    void UseBuffer(int maxVerts, int maxTris, int format);
};
