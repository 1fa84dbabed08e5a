#pragma once
// The procedure tests' fixture: a stub render object that keeps every
// texture update and bind, 8-bit texture records with their own pixels and
// palette, and procedures loaded from script text.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "EffectorSupport.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"

class CProcRender : public CTexStubRender
{
public:
    struct SUpdate
    {
        STexPic*             tex;
        std::vector<uint8_t> pixels;    // width x height texels, 1 or 4 bytes each
        int                  w, h, paletted, stage, indexed;
    };
    std::vector<SUpdate> mUpdates;
    std::vector<int>     mBinds;

    int mfUpdateTexture(STexPic* tex, unsigned char* pixels, int w, int h, int paletted, int stage,
                        int indexed) override;
    int mfSetTexture(int num, int stage) override;
};

// An 8-bit texture with its pixels and palette.
struct STestTexture
{
    STexPic              mPic = {};
    std::vector<uint8_t> mPixels;
    std::vector<uint8_t> mPalette;

    STestTexture(int w, int h, unsigned seed, int num = 7);
    // The palette colour of an index as four bytes.
    uint32_t Color(uint8_t i) const;
};

class Procs : public testing::Test
{
protected:
    CCaptureSystem mSys;
    CProcRender    mRender;

    void SetUp() override;
    void TearDown() override;

    // Creates (or finds) the procedure of the class and name and loads the script.
    CTexProcedure* Load(const char* cls, const char* name, const std::string& script);
    // Binds the texture to the procedure through a layer at the time.
    void Bind(CTexProcedure* p, STestTexture& t, double time);
};

std::string Warnings(const CCaptureSystem& s);

// Plain transcriptions of the two loops, one frame each.
void RefWaterStep(std::vector<uint8_t>& out, std::vector<uint8_t>& lattice, const uint8_t* colorTab, int w, int h,
                  int frame);
void RefSparksStep(std::vector<uint8_t>& data, const uint8_t* heatTab, int w, int h, bool rising);
