// The evaluators the driver's flush runs for each batch: deforms over the
// vertices, then per pass the texture coordinates of every stage, the
// colours and alphas, and the fog coordinates of the fog pass.
#include <cstring>
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderVariables.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Fills in the vertex data of the batch held in gRenderBuf. mfEvalDeforms walks the effector's
// deform list, mfEvalTexCoords and mfEvalColors work pass by pass on the interleaved vertices, and
// mfEvalFog may run the fog factors. Simple cases are written here through the address helpers;
// the others go through the EvalRoutines table, where an empty slot is skipped. Colour is settled
// before alpha, because the alpha cases rely on what the colour case has stored.
SRenderBuf& RB() { return gRenderBuf; }

// An unset stride falls back to 12 bytes, so vertex 5 then starts at byte 60 and the vertices do
// not all collapse onto the first.
int Stride() { return RB().nVertStride > 0 ? RB().nVertStride : 12; }

uint8_t* Col(int i) { return RB().pVerts + (size_t)i * Stride() + RB().nColorOffs; }

// A stage takes 8 bytes, two floats. With stride 32 and offset 16, stage 1 of vertex 2 lies at 64
// + 16 + 8 = 88.
float* TC(int i, int stage) { return (float*)(RB().pVerts + (size_t)i * Stride() + RB().nTexCoordOffs + 8 * stage); }

void Run(int routine, const void* rec, int arg)
{
    EvalRoutine r = RB().EvalRoutines[routine];
    if (r)
        r(rec, arg);
}

// The vertex colours: the separate colour array when there is one (in the
// parsed order), else the colours already in the vertices.
const uint8_t* SourceColor(int i, bool* parsed)
{
    *parsed = RB().pColors != nullptr;
    // The flag travels with the pointer because the two sources can differ in byte order: callers
    // swap red and blue just for the separate array.
    return *parsed ? RB().pColors + (size_t)i * 4 : Col(i);
}

uint8_t Scale(int c, float s)
{
    // Fractions are cut off: 255 at 0.5 gives 127. The clamp matters for scales above 1, where 200
    // at 1.5 is 300 and would wrap to 44 as a byte.
    float f = c * s;
    return (uint8_t)(f <= 0 ? 0 : (f >= 255 ? 255 : (int)f));
}

const char* EfName() { return RB().pCurEffector ? RB().pCurEffector->msName : ""; }

} // namespace

void CRender3D::mfEvalDeforms()
{
    SEffector* ef = RB().pCurEffector;
    if (!ef)
        return;
    for (int i = 0; i < ef->mDeforms.mnUse; i++)
    {
        const SDeform& d = ef->mDeforms.mpData[i];
        // Checked before use because the kind becomes a table index. The deform routines must
        // stand in the same order as the DEF_ kinds, starting at ER_DFWave.
        if (d.mnKind < DEF_Wave || d.mnKind > DEF_FromCenter)
            gpSystem->mfFatal("Unknown deform type %d in Effector '%s'\n", d.mnKind, ef->msName);
        Run(ER_DFWave + d.mnKind - DEF_Wave, &d, 0);
    }
}

void CRender3D::mfEvalTexCoords(SEfPass* pass)
{
    // Indexed by mnType; the -1 is a placeholder, since type 0 is skipped below.
    static const int modRoutine[8] = { -1, ER_TMTransform, ER_TMTurbulence, ER_TMScroll, ER_TMConstScroll,
                                       ER_TMScale, ER_TMStretch, ER_TMRotate };
    SRenderBuf& rb = RB();
    for (int s = 0; s < pass->mLayers.mnUse; s++)
    {
        STexLayer* st = pass->mLayers.mpData[s];
        // A stage with no image source is passed over, yet s still counts it, so later stages keep
        // their own coordinate slots.
        if (!st || (!st->mpTexPic && !st->mpSequence && !st->mpProcedure))
            continue;
        int gen = st->mnTexGen;
        if (gen >= 8)
            continue;
        switch (gen)
        {
        case TCG_Lightmap:
        case TCG_Base:
        {
            const float* src = gen == TCG_Lightmap ? rb.pLMTexCoords : rb.pTexCoords;
            if (src)
                for (int i = 0; i < rb.nVerts; i++)
                    memcpy(TC(i, s), src + 2 * i, 8);
            break;
        }
        case TCG_Environment: Run(ER_TCEnvironment, nullptr, s); break;
        case TCG_SphereMap: Run(ER_TCSphereMap, nullptr, s); break;
        case TCG_SphereMapEnvironment: Run(ER_TCSphereMapEnv, nullptr, s); break;
        case 7: gpSystem->mfFatal("ERROR: invalid eGenTC '%d' specified for Effector\n", gen);
        default: break;
        }
        for (int m = 0; m < st->mMods.mnUse; m++)
        {
            const STexMod* mod = st->mMods.mpData[m];
            if (!mod || mod->mnType == 0)
                continue;
            if (mod->mnType < 0 || mod->mnType > 7)
                gpSystem->mfFatal("ERROR: unknown TexEval '%d' in Effector '%s'\n", mod->mnType, EfName());
            // Steps over the leading type word so the routine receives the parameters alone;
            // mnType must remain the first, 32-bit member of STexMod.
            Run(modRoutine[mod->mnType], (const char*)mod + sizeof(int32_t), s);
        }
    }
}

void CRender3D::mfEvalColors(SEfPass* pass)
{
    SRenderBuf& rb = RB();
    float       S = mIdentityLightScale;
    int         red = gbColorOrderSwap ? 2 : 0, blue = gbColorOrderSwap ? 0 : 2;
    int         cg = pass->mnRGBGen;
    switch (cg)
    {
    case ECG_Identity:
        for (int i = 0; i < rb.nVerts; i++)
            memset(Col(i), 255, 4);
        break;
    case ECG_FromClient:
        for (int i = 0; i < rb.nVerts; i++)
        {
            bool           parsed;
            const uint8_t* c = SourceColor(i, &parsed);
            uint8_t*       d = Col(i);
            uint8_t        r = c[0], g = c[1], b = c[2], a = c[3];
            if (S != 1.0f)
            {
                r = Scale(r, S);
                g = Scale(g, S);
                b = Scale(b, S);
            }
            // Only parsed colours may need the swap; those read from the vertex go back to the
            // bytes they came from. Alpha is copied unscaled.
            d[parsed ? red : 0] = r;
            d[1] = g;
            d[parsed ? blue : 2] = b;
            d[3] = a;
        }
        break;
    case ECG_OneMinusFromClient:
        for (int i = 0; i < rb.nVerts; i++)
        {
            bool           parsed;
            const uint8_t* c = SourceColor(i, &parsed);
            uint8_t*       d = Col(i);
            uint8_t        v[3];
            // A light scale of 0 means plain inversion. At 0.5 a component of 55 becomes 200 and
            // then 100; alpha is left to the switch below.
            for (int k = 0; k < 3; k++)
                v[k] = S == 0 ? (uint8_t)(255 - c[k]) : Scale(255 - c[k], S);
            d[parsed ? red : 0] = v[0];
            d[1] = v[1];
            d[parsed ? blue : 2] = v[2];
        }
        break;
    case ECG_Wave:
        if (pass->mpRGBWave)
            Run(ER_CGWave, pass->mpRGBWave, 0);
        break;
    case ECG_Fixed:
    {
        uint32_t c;
        memcpy(&c, pass->mFixedColor, 4);
        for (int i = 0; i < rb.nVerts; i++)
            memcpy(Col(i), &c, 4);
        break;
    }
    case ECG_Object: Run(ER_CGObject, pass, 0); break;
    case ECG_OneMinusObject: Run(ER_CGOneMinusObject, pass, 0); break;
    case ECG_LightingDiffuse: Run(ER_CGLightingDiffuse, pass, 0); break;
    case ECG_Fog8: Run(ER_CGFog8, pass, 0); break;
    case ECG_Fog9: Run(ER_CGFog9, pass, 0); break;
    case ECG_Fog10: Run(ER_CGFog10, pass, 0); break;
    case ECG_DynLightingDiffuse: Run(ER_CGDynLightingDiffuse, pass, 0); break;
    default: break;
    }

    switch (pass->mnAlphaGen)
    {
    case EAG_Identity:
        // ECG_Identity has already stored 255. With ECG_Fixed the fixed colour's own alpha is
        // kept, so identity alpha need not mean 255 there.
        if (cg != ECG_Identity && cg != ECG_Fixed)
            for (int i = 0; i < rb.nVerts; i++)
                Col(i)[3] = 255;
        break;
    case EAG_FromClient:
        if (cg != ECG_FromClient)
            for (int i = 0; i < rb.nVerts; i++)
            {
                bool parsed;
                Col(i)[3] = SourceColor(i, &parsed)[3];
            }
        break;
    case EAG_Fixed:
        if (cg != ECG_Fixed)
            for (int i = 0; i < rb.nVerts; i++)
                Col(i)[3] = pass->mFixedColor[3];
        break;
    case EAG_Wave:
        if (pass->mpAlphaWave)
            Run(ER_AGWave, pass->mpAlphaWave, 0);
        break;
    case EAG_VertDecay: Run(ER_AGVertDecay, pass, 0); break;
    case EAG_TimeDecay: Run(ER_AGTimeDecay, pass, 0); break;
    case EAG_Object: Run(ER_AGObject, pass, 0); break;
    case EAG_OneMinusObject: Run(ER_AGOneMinusObject, pass, 0); break;
    case EAG_LightingSpecular: Run(ER_AGLightingSpecular, pass, 0); break;
    case EAG_DynLightingSpecular: Run(ER_AGDynLightingSpecular, pass, 0); break;
    default: break;
    }

    if (rb.nFogVolume)
    {
        // Comes after both switches because they would overwrite its colours. Values 1 to 3 pick
        // consecutive routines from ER_FogAdjColor on; others change nothing.
        int fk = pass->mnFogAdjust;
        if (fk >= 1 && fk <= 3)
        {
            Run(ER_FogAdjColor + fk - 1, pass, 0);
            rb.bFogInColors = 1;
        }
    }
}

void CRender3D::mfEvalFog()
{
    SRenderBuf& rb = RB();
    // True when the batch draws from a pass list other than the effector's own array; the
    // effector's own passes get no fog factors here.
    bool        scratch = rb.pCurEffector && rb.pPasses && rb.pPasses != rb.pCurEffector->mPasses.mpData;
    if (scratch && !CV_r_FogNoTess.mnValue)
        Run(ER_FogFactors, nullptr, 0);
}
