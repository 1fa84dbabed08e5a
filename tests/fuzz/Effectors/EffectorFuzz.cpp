// libFuzzer target: the input is one effector script (its first byte picks
// the device flags and the colour order). Each run scans it from a data
// folder, compiles every effector it names for several surface types,
// prepares, clones and frees them, and runs every evaluation routine over a
// small batch with the waves, modifiers and deforms compiled.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "tests/support/EffectorSupport.h"
#include "Engine/App/EngineServices.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderVariables.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/FuzzSystem.h"

// Turns one input into a script file and drives the effector code over it. Set-up, done once,
// points the services at a temporary folder and installs a stub renderer. Each run then writes the
// script, clears and rescans the effectors, and for the listed names compiles, prepares and clones
// before the evaluation routines run. Those routines take their data from the global render
// buffer, which is pointed at small static arrays and refilled before each slot. Texture
// procedures run last, while the effectors that made them still exist, and then both tables are
// cleared for the next input.
void CVariable::mfRegister() {}
void CVariable::mfSet(const char*) {}

SEngineServices gServices;

// ---------------------------------------------------------------- batch

namespace {

// The layout must agree with the offsets that ResetBatch gives the render buffer: three floats put
// the colour at byte 12, and its four bytes put the texture coordinates at byte 16.
struct SVert
{
    float   pos[3];
    uint8_t col[4];
    float   tc[4][2];
};

CFuzzSystem    gSys;
CTexStubRender* gpFuzzRender;
std::string    gDir;
SVert          gVerts[4];
float          gNormals[16];
float          gBase[8], gLM[8], gFogF[4], gFogTC[8];
uint8_t        gClient[16];
SRBObject      gObj;
SRBFog         gFog;
SWaveForm      gFogWave = { EWF_Sin, 1, 0.5f, 0, 1, 0 };
SRBDLight      gLight = { { 10, 0, 20 }, 100, 0 };
float          gSpec[SPECULAR_TABLE_SIZE];

void SetUpOnce()
{
    gpSystem = &gSys;
    char tmpl[] = "/tmp/norva-effuzz-XXXXXX";
    gDir = mkdtemp(tmpl);
    gpFuzzRender = new CTexStubRender;
    gpRenderer = gpFuzzRender;
    gpFuzzRender->mnDriverType = DRIVER_OPENGL;
    // The services keep this pointer after the function returns, so the buffer has to be static.
    // The trailing slash lets a file name be appended directly.
    static char path[512];
    snprintf(path, sizeof path, "%s/", gDir.c_str());
    gServices.szEffectorsPath = path;
    gServices.szHWEffectorsPath = path;
    // With the variable methods above doing nothing, values are stored straight into the fields.
    CV_r_WaveScale.mValue = 1;
    CV_r_MotModelRenderType.mnValue = 1;
    gfRB_InitTables();
    // The table is a plain ramp from 0 to just under 1, since the last index is one less than the
    // divisor.
    for (int i = 0; i < SPECULAR_TABLE_SIZE; i++)
        gSpec[i] = (float)i / (float)SPECULAR_TABLE_SIZE;
}

// Points the render buffer at the static arrays and rewrites vertices and normals, because a
// routine such as a deform may have changed them in place. Texture coordinates, fog factors and
// client colours keep what the last routine left.
void ResetBatch()
{
    SRenderBuf& rb = gRenderBuf;
    for (int i = 0; i < 4; i++)
    {
        gVerts[i] = {};
        // The four positions come out as (-50, 0, 64), (-13, 11, 24), (24, 44, -16) and (61, 99,
        // -56), so each axis has different values and two of them change sign.
        gVerts[i].pos[0] = (float)(i * 37 - 50);
        gVerts[i].pos[1] = (float)(i * i * 11);
        gVerts[i].pos[2] = (float)(64 - i * 40);
        // Normals are unit axes: z for vertices 0 and 3, x for vertex 1, y for vertex 2.
        float n[3] = { i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, i < 1 || i > 2 ? 1.0f : 0.0f };
        memcpy(&gNormals[4 * i], n, sizeof n);
        // The fourth slot of each normal holds an integer, 0 or 1 in turn. It is copied as raw
        // bits, as a float assignment would store 1.0 with a different pattern.
        int32_t marker = i & 1;
        memcpy(&gNormals[4 * i + 3], &marker, 4);
    }
    rb.pVerts = (uint8_t*)gVerts;
    rb.nVertStride = sizeof(SVert);
    rb.nColorOffs = 12;
    rb.nTexCoordOffs = 16;
    rb.nVerts = 4;
    rb.pNormals = gNormals;
    rb.pTexCoords = gBase;
    rb.pLMTexCoords = gLM;
    rb.pFogFactors = gFogF;
    rb.pFogTexCoords = gFogTC;
    rb.pClientColors = gClient;
    rb.ViewerPos[0] = 5;
    rb.ViewerPos[2] = 100;
    rb.LightDir[2] = 1;
    rb.ViewMatrix[0] = rb.ViewMatrix[5] = rb.ViewMatrix[10] = rb.ViewMatrix[15] = 1;
    gObj.mnColor = 0x80402010;
    gObj.mAxes[0][0] = gObj.mAxes[1][1] = gObj.mAxes[2][2] = 1;
    rb.pCurObject = &gObj;
    gFog.mbPlane = 1;
    gFog.mPlane[2] = 1;
    gFog.mDensityScale = 0.01f;
    gFog.mpDensityWave = &gFogWave;
    rb.pCurFog = &gFog;
    rb.pDLights = &gLight;
    rb.nDLights = 1;
    rb.pSpecularTable = gSpec;
    rb.fTime = 1234.5f;
}

// Every routine, with the records of the effector where it has them.
void RunRoutines(SEffector* ef)
{
    SRenderBuf& rb = gRenderBuf;
    rb.pCurEffector = ef;
    static const SWaveForm sine = { EWF_Sin, 0.5f, 0.5f, 0, 1, 0 };
    static STexMod plain = {};
    for (int p = 0; p < ef->mPasses.mnUse && p < 4; p++)
    {
        SEfPass& pass = ef->mPasses.mpData[p];
        for (int slot = 0; slot < NUM_EVAL_ROUTINES; slot++)
        {
            ResetBatch();
            // A slot that no branch below claims gets this zeroed record, so a routine is never
            // handed a null pointer.
            const void* rec = &plain.mTurb;
            // The wave slots use the pass's own wave when the script gave one and the fixed sine
            // otherwise, so they run for a script without waves too.
            if (slot == ER_AGWave)
                rec = pass.mpAlphaWave ? pass.mpAlphaWave : &sine;
            else if (slot == ER_CGWave)
                rec = pass.mpRGBWave ? pass.mpRGBWave : &sine;
            else if (slot == ER_AGVertDecay || slot == ER_AGTimeDecay)
                rec = &pass;
            else if (slot >= ER_DFWave && slot <= ER_DFFromCenter)
            {
                // Each deform goes through each deform routine, whatever kind the script declared,
                // so a routine also meets records meant for another one. An effector without
                // deforms skips these slots.
                for (int d = 0; d < ef->mDeforms.mnUse; d++)
                    rb.EvalRoutines[slot](&ef->mDeforms.mpData[d], 0);
                continue;
            }
            else if (slot >= ER_TMTurbulence && slot <= ER_TMTransform)
            {
                // Modifiers are crossed with the routines in the same way. The second argument is
                // the layer index here, held below 4, where the general call uses the pass index.
                for (int l = 0; l < pass.mLayers.mnUse && l < 4; l++)
                    for (int m = 0; m < pass.mLayers.mpData[l]->mMods.mnUse; m++)
                        rb.EvalRoutines[slot](&pass.mLayers.mpData[l]->mMods.mpData[m]->mTurb, l);
                continue;
            }
            rb.EvalRoutines[slot](rec, p & 3);
        }
    }
    // The effector's own waves.
    ResetBatch();
    EvalWaveForm(&ef->mFogWave);
    EvalWaveForm2(&ef->mNormalWave, rb.fTime);
    EvalWaveForm2(&ef->mBumpWave, -rb.fTime);
    // The caller may free this effector next, as it does with a clone, so the render buffer must
    // not go on pointing at it.
    rb.pCurEffector = nullptr;
}

// Every procedure the scripts made, three frames on a texture of its own
// size and one on a texture of another size, in each stage.
void RunProcedures()
{
    // One pixel buffer serves all procedures and is sized for the largest accepted one. The
    // palette bytes wrap at 256, giving four equal ramps.
    static uint8_t pixels[MAX_PROC_SIZE * MAX_PROC_SIZE], palette[1024];
    for (int i = 0; i < 1024; i++)
        palette[i] = (uint8_t)i;
    for (int i = 0; i < gTexProcedures.Num(); i++)
    {
        CTexProcedure* p = gTexProcedures[i];
        if (!p)
            continue;
        STexPic t = {};
        // A procedure whose size is zero, negative or above the limit gets a 16 x 16 texture
        // instead, so it is still called, with a size that differs from its own.
        bool fits = p->mnUSize > 0 && p->mnVSize > 0 && p->mnUSize <= MAX_PROC_SIZE && p->mnVSize <= MAX_PROC_SIZE;
        t.mnWidth = fits ? p->mnUSize : 16;
        t.mnHeight = fits ? p->mnVSize : 16;
        t.mpPixels = pixels;
        t.mpPalette = palette;
        STexLayer layer = {};
        layer.mpTexPic = &t;
        layer.mpProcedure = p;
        // The first argument rises through the calls: about -9.9 to -9.7 for stage -1, 0.1 to 0.3
        // for stage 0, 10.1 to 10.3 for stage 1, and 100 for the last call.
        for (int stage = -1; stage < 2; stage++)
            for (int f = 1; f <= 3; f++)
                p->mfSetTexture(stage * 10 + f * 0.1, &layer, stage);
        STexPic other = t;
        other.mnWidth = t.mnWidth * 2;
        layer.mpTexPic = &other;
        p->mfSetTexture(100, &layer, 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (SetUpOnce(), true);
    (void)once;
    if (!size)
        return 0;
    static const int devices[8] = { 0, 0x1, 0x21, 0x3, 0x23, 0x10001, 0x20005, 0x7 };
    // The low three bits choose the flags, bit 3 the colour order and bit 4 the missing-texture
    // switch. For example 0x1A gives index 2, so flags 0x21, with both switches on.
    gpFuzzRender->mnDeviceFlags = devices[data[0] & 7];
    gbColorOrderSwap = (data[0] >> 3) & 1;
    gpFuzzRender->mbMissingByDefault = (data[0] >> 4) & 1;
    std::string text((const char*)data + 1, size - 1);

    std::string file = gDir + "/Fuzz.nes";
    // Each run overwrites the same file, and it must be closed before mfInit scans the folder.
    FILE* f = fopen(file.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);

    CEffector::mfClearAll();
    CEffector::mfInit();
    // The list is made from a C string, so it ends at the first zero byte, while the file holds
    // the whole input.
    char** listed = CEffector::mfListInScript(text.c_str());
    static const int types[] = { 1, 3, 4, 5, 6 };
    for (int i = 0; listed && listed[i] && i < 16; i++)
    {
        std::string name = listed[i];
        for (int t : types)
        {
            // A listed name must always give an effector, even when its script text is broken;
            // null stops the run. Type 1 alone passes -2, and type 3 alone adds flag 0x10.
            SEffector* ef = CEffector::mfForName(name.c_str(), t == 1 ? -2 : -1, t, t == 3 ? 0x10 : 0);
            if (!ef)
                abort();
            CEffector::mfPrepare(ef);
            SEffector* c = CEffector::mfClone(ef);
            if (c)
            {
                // The clone is used and freed before the original runs, so anything wrongly shared
                // between them shows up in the second RunRoutines.
                RunRoutines(c);
                CEffector::mfFree(c);
            }
            RunRoutines(ef);
        }
    }
    RunProcedures();
    CEffector::mfClearAll();
    CTexProcedure::mfClearAll();
    // These lookups come after the clearing, so they ask for numbers 7 and 13 with the effectors
    // already gone.
    for (int i = 0; i < 2; i++)
        (void)CEffector::mfGetEfParams(i ? 13 : 7);
    return 0;
}
