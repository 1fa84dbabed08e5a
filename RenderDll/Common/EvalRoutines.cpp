// The 35 per-vertex evaluation routines of the render buffer: texture
// coordinate generators and modifiers, colour and alpha generators, fog
// factors, vertex deforms and fog adjustment. Each walks the batch once.
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

// Computes per-vertex data of a batch in place, through routines that share the one global
// gRenderBuf. gfRB_InitTables must run first, as it fills the wave tables and copies the routine
// table into the buffer. The routines take a record, whose layout depends on the routine, and a
// texture stage that matters to the coordinate routines alone. FogFactors has to run before the
// fog colour routines, which read the factors it stores; the fog adjustment reads them too unless
// it works from fog texture coordinates. Texture modifiers and fog adjustment alter values already
// present, so the matching generators come before them.
SRenderBuf gRenderBuf = [] {
    SRenderBuf rb;
    memset(&rb, 0, sizeof rb);
    rb.fLightIntensity = 1.0f;
    rb.fShininess = 15.0f;
    // FogAmount looks up square roots here; entry 64, for example, is about 0.5.
    for (int i = 0; i < 256; i++)
        rb.fSqrtTable[i] = sqrtf(i / 255.0f);
    return rb;
}();

namespace {

SRenderBuf& RB() { return gRenderBuf; }

float* Pos(int i) { return (float*)(RB().pVerts + (size_t)i * RB().nVertStride); }
uint8_t* Col(int i) { return RB().pVerts + (size_t)i * RB().nVertStride + RB().nColorOffs; }
float* TC(int i, int stage)
{
    // Each stage holds two floats, hence 8 bytes per stage.
    return (float*)(RB().pVerts + (size_t)i * RB().nVertStride + RB().nTexCoordOffs + 8 * stage);
}
// Normals are a separate array of four floats per vertex; SkipEdge reads the fourth as an edge
// marker.
float* Nrm(int i) { return RB().pNormals + 4 * i; }

// Byte positions of red and blue in a written colour.
int RedAt() { return gbColorOrderSwap ? 2 : 0; }
int BlueAt() { return gbColorOrderSwap ? 0 : 2; }

// Callers must pass values already within 0 to 255, since the casts keep just the low eight bits.
void PutColor(uint8_t* c, int r, int g, int b, int a)
{
    c[RedAt()] = (uint8_t)r;
    c[1] = (uint8_t)g;
    c[BlueAt()] = (uint8_t)b;
    c[3] = (uint8_t)a;
}

// A packed colour (red in bits 0-7) in the driver's byte order.
void PutPacked(uint8_t* c, uint32_t packed)
{
    PutColor(c, packed & 255, (packed >> 8) & 255, (packed >> 16) & 255, packed >> 24);
}

int RoundCap(float f)
{
    // Written as a negated test so that NaN also gives 0.
    if (!(f > 0))
        return 0;
    // Halves go to the even neighbour in the default rounding mode (2.5 gives 2). The cap comes
    // before the cast, so a huge value does not reach int.
    f = nearbyintf(f);
    return f >= 255 ? 255 : (int)f;
}

} // namespace

// Approximates 1 / sqrt(x): shifting the float's bits gives a first guess and one Newton step
// refines it. For x = 1 the result is about 0.998, so vectors scaled with it are not exactly unit
// length. Zero, negative and NaN input give 0.
float InvSqrt(float x)
{
    if (!(x > 0))
        return 0;
    uint32_t i;
    memcpy(&i, &x, 4);
    i = 0x5f3759df - (i >> 1);
    float y;
    memcpy(&y, &i, 4);
    return y * (1.5f - 0.5f * x * y * y);
}

namespace {

// Direction from vertex i to the viewer; a vertex at the viewer's position yields a zero vector.
void ViewDir(int i, float* d)
{
    float* p = Pos(i);
    d[0] = RB().ViewerPos[0] - p[0];
    d[1] = RB().ViewerPos[1] - p[1];
    d[2] = RB().ViewerPos[2] - p[2];
    float inv = InvSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    d[0] *= inv;
    d[1] *= inv;
    d[2] *= inv;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The specular term for vertex i and light direction l (unit).
float Specular(int i, const float* l, float power)
{
    float d[3];
    ViewDir(i, d);
    const float* n = Nrm(i);
    // Mirrors l about the normal; the result is then compared with the view direction.
    float nl = 2 * Dot(n, l);
    float r[3] = { nl * n[0] - l[0], nl * n[1] - l[1], nl * n[2] - l[2] };
    float s = Dot(r, d);
    if (!(s >= 0))
        return 0;
    // A value above 1 would index past the table's end, so it goes to powf.
    if (s > 1)
        return powf(s, power);
    // The table is indexed by s alone, so power has no influence here and the entries have to
    // match the exponent in use.
    if (RB().pSpecularTable)
        return RB().pSpecularTable[(int)(s * (SPECULAR_TABLE_SIZE - 1))];
    return powf(s, power);
}

// ------------------------------------------------------------ texture coordinates

void TCEnvironment(const void*, int stage)
{
    for (int i = 0; i < RB().nVerts; i++)
    {
        float d[3];
        ViewDir(i, d);
        const float* n = Nrm(i);
        // Reflects the view direction about the normal; y and z of the reflection become u and v,
        // so a reflection straight along x gives (0.5, 0.5).
        float dn = Dot(n, d);
        float r[3] = { 2 * dn * n[0] - d[0], 2 * dn * n[1] - d[1], 2 * dn * n[2] - d[2] };
        float* t = TC(i, stage);
        t[0] = (r[1] + 1) * 0.5f;
        t[1] = 0.5f - r[2] * 0.5f;
    }
}

void TCSphereMap(const void*, int stage)
{
    const float* m = RB().ViewMatrix;
    for (int i = 0; i < RB().nVerts; i++)
    {
        const float* n = Nrm(i);
        // Just the rotation part of ViewMatrix is applied, since a normal has no position.
        float x = m[0] * n[0] + m[4] * n[1] + m[8] * n[2];
        float y = m[1] * n[0] + m[5] * n[1] + m[9] * n[2];
        float* t = TC(i, stage);
        t[0] = (x + 1) * 0.5f;
        t[1] = (1 - y) * 0.5f;
    }
}

void TCSphereMapEnv(const void*, int stage)
{
    static const float ident[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    const float(*ax)[3] = RB().pCurObject ? RB().pCurObject->mAxes : ident;
    for (int i = 0; i < RB().nVerts; i++)
    {
        const float* n = Nrm(i);
        float* t = TC(i, stage);
        t[0] = (Dot(n, ax[0]) + 1) * 0.5f;
        t[1] = (Dot(n, ax[1]) + 1) * 0.5f;
    }
}

void TMTurbulence(const void* rec, int stage)
{
    const float* f = (const float*)rec;   // unused word, Const, Scale, Start, Freq
    float scale = f[2], start = f[3], freq = f[4];
    // s counts wave cycles, and 1024 position units make one further cycle, as the sine table has
    // 1024 steps to a turn. Double precision keeps the phase fine when fTime is large.
    double s = (double)RB().fTime * freq + start;
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* p = Pos(i);
        float* t = TC(i, stage);
        t[0] += gSinTable[WaveIndexRound(((p[0] + p[2]) / 1024.0 + s) * 1024.0)] * scale;
        t[1] += gSinTable[WaveIndexRound((p[1] / 1024.0 + s) * 1024.0)] * scale;
    }
}

void TMRotate(const void* rec, int stage)
{
    float angle = *(const float*)rec;
    // angle is in degrees per unit of fTime, and 360 degrees are 1024 table steps: 90 at time 1
    // gives -256.
    double a = -(double)RB().fTime * angle * 1024.0 / 360.0;
    a = std::isfinite(a) ? trunc(a) : 0;
    float sn = gSinTable[WaveIndexTrunc(a)];
    // 256 steps are a quarter turn, which makes the sine table give the cosine.
    float cs = gSinTable[WaveIndexTrunc(a + 256)];
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* t = TC(i, stage);
        float u = t[0], v = t[1];
        // The constant terms turn the coordinates about the texture centre (0.5, 0.5), which
        // itself stays put.
        t[0] = u * cs - v * sn + 0.5f + sn * 0.5f - cs * 0.5f;
        t[1] = u * sn + v * cs + 0.5f - sn * 0.5f - cs * 0.5f;
    }
}

void TMScale(const void* rec, int stage)
{
    const float* f = (const float*)rec;
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* t = TC(i, stage);
        t[0] *= f[0];
        t[1] *= f[1];
    }
}

float Frac(double v)
{
    if (!std::isfinite(v))
        return 0;
    // Leaves a value from -1 to 0: 2.25 gives -0.75. On a repeating texture this is the same shift
    // as 2.25, and the coordinates do not lose precision as time grows.
    return (float)(v - ceil(v));
}

void TMScroll(const void* rec, int stage)
{
    const float* f = (const float*)rec;
    float du = Frac((double)RB().fTime * f[0]);
    float dv = Frac((double)RB().fTime * f[1]);
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* t = TC(i, stage);
        t[0] += du;
        t[1] += dv;
    }
}

void TMConstScroll(const void* rec, int stage)
{
    const float* f = (const float*)rec;
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* t = TC(i, stage);
        t[0] += f[0];
        t[1] += f[1];
    }
}

void TMStretch(const void* rec, int stage)
{
    SWaveForm wf;
    // Just 20 bytes are taken from the record; mnClamp is set here, not read from it.
    memcpy(&wf, rec, 20);
    wf.mnClamp = 0;
    float w = EvalWaveForm(&wf);
    // A zero wave has no reciprocal, so the coordinates stay as they are.
    if (w == 0 || !std::isfinite(w))
        return;
    // A wave of 2 halves distances from the centre: a coordinate of 1 becomes 0.75.
    float p = 1.0f / w;
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* t = TC(i, stage);
        t[0] = (t[0] - 0.5f) * p + 0.5f;
        t[1] = (t[1] - 0.5f) * p + 0.5f;
    }
}

void TMTransform(const void* rec, int stage)
{
    const float* f = (const float*)rec;   // U (3), V (3), translation (2)
    for (int i = 0; i < RB().nVerts; i++)
    {
        float* t = TC(i, stage);
        float u = t[0], v = t[1];
        t[0] = u * f[0] + v * f[3] + f[6];
        t[1] = u * f[1] + v * f[4] + f[7];
    }
}

// ------------------------------------------------------------ alpha

void AGLightingSpecular(const void*, int)
{
    // Touches the alpha byte alone, so a colour routine that also writes alpha must come before
    // it.
    for (int i = 0; i < RB().nVerts; i++)
        Col(i)[3] = (uint8_t)RoundCap(255 * Specular(i, RB().LightDir, RB().fShininess));
}

void AGDynLightingSpecular(const void*, int)
{
    for (int i = 0; i < RB().nVerts; i++)
    {
        if (RB().nLightingFlags & 0x1000)
        {
            Col(i)[3] = 0;
            continue;
        }
        float a = 255 * Specular(i, RB().LightDir, RB().fShininess);
        const float* p = Pos(i);
        for (int k = 0; k < RB().nDLights; k++)
        {
            const SRBDLight& l = RB().pDLights[k];
            if (l.mnFlags & 1)
                continue;
            float d[3] = { l.mOrigin[0] - p[0], l.mOrigin[1] - p[1], l.mOrigin[2] - p[2] };
            float m = sqrtf(Dot(d, d));
            // Lights out of reach add nothing; rejecting m = 0 also keeps the steps below from
            // dividing by zero.
            if (!(l.mRadius > m) || m <= 0)
                continue;
            d[0] /= m;
            d[1] /= m;
            d[2] /= m;
            // Falls off linearly: at distance 50 from a light of radius 200, three quarters of the
            // term is added.
            a += 255 * Specular(i, d, RB().fShininess) * (l.mRadius - m) / l.mRadius;
        }
        Col(i)[3] = (uint8_t)RoundCap(a);
    }
}

// No current object counts as opaque white.
uint32_t ObjColor() { return RB().pCurObject ? RB().pCurObject->mnColor : 0xFFFFFFFFu; }

void AGObject(const void*, int)
{
    for (int i = 0; i < RB().nVerts; i++)
        Col(i)[3] = (uint8_t)(ObjColor() >> 24);
}

void AGOneMinusObject(const void*, int)
{
    for (int i = 0; i < RB().nVerts; i++)
        Col(i)[3] = (uint8_t)(255 - (ObjColor() >> 24));
}

void AGWave(const void* rec, int)
{
    uint8_t a = FloatToByte(EvalWaveForm((const SWaveForm*)rec) * 255);
    for (int i = 0; i < RB().nVerts; i++)
        Col(i)[3] = a;
}

void AGVertDecay(const void* rec, int)
{
    // Here the record is the pass itself, not a wave.
    const SEfPass* pass = (const SEfPass*)rec;
    if (!RB().nVerts)
        return;
    // The highest vertex of this batch is the reference, so the fade depends on which vertices are
    // batched together.
    float zmax = Pos(0)[2];
    for (int i = 1; i < RB().nVerts; i++)
        if (Pos(i)[2] > zmax)
            zmax = Pos(i)[2];
    float start = pass->mnDecayStart, end = pass->mnDecayEnd;
    for (int i = 0; i < RB().nVerts; i++)
    {
        // e is 1 at the top and 0 at mnDecayParm below it. With start 255, end 0 and mnDecayParm
        // 64, a vertex 16 below the top has e = 0.75 and gets 191.25 before conversion.
        float e = 1 - (zmax - Pos(i)[2]) / (float)pass->mnDecayParm;
        // The negated test also catches the NaN of 0 / 0 at the top vertex when mnDecayParm is 0.
        if (!(e > 0))
            e = 0;
        else if (e > 1)
            e = 1;
        Col(i)[3] = FloatToByte(end + (start - end) * e);
    }
}

void AGTimeDecay(const void*, int) {}

// ------------------------------------------------------------ fog factors

void FogFactors(const void*, int)
{
    SRBFog* fog = RB().pCurFog;
    if (!fog || !RB().pFogFactors)
        return;
    if (fog->mpDensityWave)
    {
        float w = EvalWaveForm(fog->mpDensityWave);
        if (!(w >= 1))
            w = 1;
        // The scale is stored in the fog volume and so outlasts this call. A wave of 4 gives 0.125
        // with a plane and 0.25 without.
        fog->mDensityScale = fog->mbPlane ? 2 / (w * w) : 1 / w;
    }
    float pl[4];
    for (int k = 0; k < 4; k++)
        pl[k] = fog->mPlane[k] * fog->mDensityScale;
    const float* vp = RB().ViewerPos;
    // q and r are the scaled signed distances of viewer and vertex from the fog plane; negative
    // means outside the fog.
    float q = Dot(pl, vp) - pl[3];
    for (int i = 0; i < RB().nVerts; i++)
    {
        const float* p = Pos(i);
        float r = Dot(pl, p) - pl[3];
        float f;
        if (!(r >= 0))
            f = 0;
        else
        {
            float d[3] = { p[0] - vp[0], p[1] - vp[1], p[2] - vp[2] };
            float z = sqrtf(Dot(d, d));
            // Fog is the path length inside the volume times the mean depth. With the viewer
            // inside, all of z counts, at depth (r + q) / 2. From outside, r / (r - q) is the
            // share of the path past the plane: z = 4, r = 0.5, q = -0.5 gives 4 * 0.5 * 0.5 / 2 =
            // 0.5.
            f = q >= 0 ? z * (r + q) / 2 : z * (r / (r - q)) * r / 2;
            if (f > 1)
                f = 1;
            if (!(f >= 0))
                f = 0;
        }
        RB().pFogFactors[i] = f;
    }
}

float FogFactor(int i) { return RB().pFogFactors ? RB().pFogFactors[i] : 0; }

// ------------------------------------------------------------ colours

void CGLightingDiffuse(const void*, int)
{
    static const float noObject[3] = { 1, 0, 0 };
    const float* dir = RB().bHaveObjLight ? RB().ObjLightDir : noObject;
    for (int i = 0; i < RB().nVerts; i++)
    {
        float o = Dot(Nrm(i), dir);
        // With ambient 64, directed 128 and o = 0.5 a channel becomes 128. A normal facing away
        // from the light takes the ready-made ambient colour instead.
        if (o >= 0)
            PutColor(Col(i), RoundCap(RB().AmbientColor[0] + RB().DirectedColor[0] * o),
                     RoundCap(RB().AmbientColor[1] + RB().DirectedColor[1] * o),
                     RoundCap(RB().AmbientColor[2] + RB().DirectedColor[2] * o), 255);
        else
            PutPacked(Col(i), RB().nPackedAmbient);
    }
}

void CGSpecular(const void*, int)
{
    static const float noObject[3] = { 1, 0, 0 };
    const float* dir = RB().bHaveObjLight ? RB().ObjLightDir : noObject;
    for (int i = 0; i < RB().nVerts; i++)
    {
        float o = Dot(Nrm(i), dir);
        if (!(o > 0))
            o = 0;
        float s = Specular(i, RB().LightDir, RB().fShininess);
        // The fourth power narrows the highlight: s = 0.5 adds about 16. The lit colour counts for
        // a quarter below, the highlight in full.
        float spec = s * s * s * s * 255;
        int c[3];
        for (int k = 0; k < 3; k++)
            c[k] = RoundCap((RB().AmbientColor[k] + RB().DirectedColor[k] * o) / 4 + spec);
        PutColor(Col(i), c[0], c[1], c[2], 255);
    }
}

void CGFog8(const void*, int)
{
    uint32_t c = RB().pCurFog ? RB().pCurFog->mnColor : 0;
    for (int i = 0; i < RB().nVerts; i++)
    {
        PutPacked(Col(i), c);
        // Alpha is written second because PutPacked sets all four bytes.
        Col(i)[3] = FloatToByte(FogFactor(i) * 255);
    }
}

void CGFog10(const void*, int)
{
    static const float none[4] = { 0, 0, 0, 0 };
    const float* fc = RB().pCurFog ? RB().pCurFog->mColor : none;
    for (int i = 0; i < RB().nVerts; i++)
    {
        // Fog strength goes into the colour here, not into alpha as in CGFog8.
        float f = FogFactor(i) * 255;
        PutColor(Col(i), FloatToByte(f * fc[0]), FloatToByte(f * fc[1]), FloatToByte(f * fc[2]), 255);
    }
}

void CGFog9(const void*, int)
{
    for (int i = 0; i < RB().nVerts; i++)
    {
        // White without fog, black in full fog.
        uint8_t v = FloatToByte((1 - FogFactor(i)) * 255);
        PutColor(Col(i), v, v, v, 255);
    }
}

void CGObject(const void*, int)
{
    for (int i = 0; i < RB().nVerts; i++)
        PutPacked(Col(i), ObjColor());
}

void CGOneMinusObject(const void*, int)
{
    // Complementing the packed word subtracts each byte from 255, alpha included.
    for (int i = 0; i < RB().nVerts; i++)
        PutPacked(Col(i), ~ObjColor());
}

void CGWave(const void* rec, int)
{
    float g = EvalWaveForm((const SWaveForm*)rec) * RB().fLightIntensity;
    // Clamped first, since a value beyond 1 would wrap in the byte cast. The cast truncates: 0.5
    // gives 127.
    if (!(g > 0))
        g = 0;
    else if (g > 1)
        g = 1;
    uint8_t v = (uint8_t)(g * 255);
    for (int i = 0; i < RB().nVerts; i++)
        PutColor(Col(i), v, v, v, 255);
}

void Unused27(const void*, int) {}

// ------------------------------------------------------------ deforms

bool SkipEdge(int i)
{
    SEffector* ef = RB().pCurEffector;
    if (!ef || !(ef->mnFlags & EF_NODEFORMEDGES) || !RB().pNormals)
        return false;
    // The fourth float is tested as raw bits, not compared as a number.
    int32_t marker;
    memcpy(&marker, &Nrm(i)[3], 4);
    return marker != 0;
}

void Move(int i, float offset, const float* dir)
{
    float* p = Pos(i);
    p[0] += offset * dir[0];
    p[1] += offset * dir[1];
    p[2] += offset * dir[2];
}

void DFWave(const void* rec, int)
{
    const SDeform* df = (const SDeform*)rec;
    const SWaveForm& w = df->mWave;
    float s = CV_r_WaveScale.mValue;
    if (w.mnType < EWF_Sin || w.mnType > EWF_Triangle)
    {
        SEffector* ef = RB().pCurEffector;
        static int warnedNone;
        // The flag sits in the effector, so each one reports once; batches without an effector
        // share warnedNone.
        int* warned = ef ? &ef->mbWaveWarned : &warnedNone;
        if (!*warned)
        {
            *warned = 1;
            gpSystem->mfPrintf(3, "ERROR: fWaveDeform_C called with invalid function '%d' in Effector '%s'\n",
                               w.mnType, ef ? ef->msName : "");
        }
        return;
    }
    double t = (double)RB().fTime * w.mFreq + w.mPhase;
    if (w.mFreq == 0)
    {
        // With no frequency, time and position play no part: one offset, from the sine table at
        // the phase, serves the whole batch.
        float off = s * w.mAmp * (gSinTable[WaveIndexTrunc((double)w.mPhase * 1024.0)] + w.mLevel);
        for (int i = 0; i < RB().nVerts; i++)
            if (!SkipEdge(i))
                Move(i, off, Nrm(i));
        return;
    }
    if (w.mnType == EWF_Square)
    {
        float off = s * gSquareTable[WaveIndexTrunc(t * 1024.0)] * w.mAmp + w.mLevel;
        for (int i = 0; i < RB().nVerts; i++)
            if (!SkipEdge(i))
                Move(i, off, Nrm(i));
        return;
    }
    const float* table = w.mnType == EWF_Sin ? gSinTable : gTriangleTable;
    for (int i = 0; i < RB().nVerts; i++)
    {
        if (SkipEdge(i))
            continue;
        const float* p = Pos(i);
        // The vertex position shifts the phase, so the wave runs across the surface. Coordinates
        // summing to 50 with mDivision 0.005 add 0.25 of a cycle, or 256 table steps.
        double v = ((double)(p[0] + p[1] + p[2]) * df->mDivision + t) * 1024.0;
        Move(i, s * table[WaveIndexRound(v)] * w.mAmp + w.mLevel, Nrm(i));
    }
}

void DFBulge(const void* rec, int)
{
    const SDeform* df = (const SDeform*)rec;
    const SWaveForm& w = df->mWave;
    float s = CV_r_WaveScale.mValue;
    double t = (double)RB().fTime * w.mFreq + w.mPhase;
    for (int i = 0; i < RB().nVerts; i++)
    {
        if (SkipEdge(i))
            continue;
        const float* p = Pos(i);
        // Base texture coordinates join the phase; without them the wave depends on position and
        // time alone.
        float bu = RB().pTexCoords ? RB().pTexCoords[2 * i] : 0;
        float bv = RB().pTexCoords ? RB().pTexCoords[2 * i + 1] : 0;
        double v = ((double)(bu + bv + p[0] + p[1] + p[2]) * df->mDivision + t) * 1024.0;
        Move(i, s * gSinTable[WaveIndexRound(v)] * w.mAmp + w.mLevel, Nrm(i));
    }
}

// A wave type the tables lack is reported by the evaluator; the deform then
// moves nothing.
bool BadType(const SWaveForm& w) { return w.mnType <= EWF_None || w.mnType > EWF_InverseHill; }

void DFSqueeze(const void* rec, int)
{
    const SDeform* df = (const SDeform*)rec;
    float off = EvalWaveForm(&df->mWave);
    if (BadType(df->mWave))
        return;
    for (int i = 0; i < RB().nVerts; i++)
        if (!SkipEdge(i))
            Move(i, off, Nrm(i));
}

void DFFromCenter(const void* rec, int)
{
    const SDeform* df = (const SDeform*)rec;
    static const float origin[3] = { 0, 0, 0 };
    const float* c = RB().pCurObject ? RB().pCurObject->mCenter : origin;
    float start = RB().pCurObject ? RB().pCurObject->mStartTime : 0;
    // The wave is timed from the object's own start, so objects started at different moments can
    // be out of step.
    float off = EvalWaveForm2(&df->mWave, RB().fTime - start);
    if (BadType(df->mWave))
        return;
    for (int i = 0; i < RB().nVerts; i++)
    {
        if (SkipEdge(i))
            continue;
        float* p = Pos(i);
        float d[3] = { p[0] - c[0], p[1] - c[1], p[2] - c[2] };
        float len = sqrtf(Dot(d, d));
        // A vertex at the centre has no direction; d stays zero and it does not move.
        if (len > 0)
        {
            d[0] /= len;
            d[1] /= len;
            d[2] /= len;
        }
        Move(i, off, d);
    }
}

// ------------------------------------------------------------ fog adjustment

float FogAmount(int i)
{
    if (!CV_r_FogNoTess.mnValue || !RB().pFogTexCoords)
        return FogFactor(i);
    float s = RB().pFogTexCoords[2 * i], t = RB().pFogTexCoords[2 * i + 1];
    // The same ramp as FogRampAt, so that vertex fog agrees with the fog texture; a change to one
    // belongs in the other.
    float e = s - 1.0f / 512;
    if (!(e > 0) || t < 1.0f / 32)
        return 0;
    // Between 1/32 and 31/32 the fog grows linearly with t, and 32 / 30 stretches that range to 0
    // to 1. For example, s = 1/512 + 1/32 and t = 0.5 give e = 0.015625, k = 0.125 and table entry
    // 31, about 0.35.
    if (t < 31.0f / 32)
        e *= (t - 1.0f / 32) * 32 / 30;
    float k = 8 * e;
    if (k > 1)
        k = 1;
    return RB().fSqrtTable[(int)(k * 255)];
}

void FogAdjust(bool color, bool alpha)
{
    for (int i = 0; i < RB().nVerts; i++)
    {
        // m is the share left unfogged. Channels are darkened in place, so a second call would fog
        // them twice.
        float m = 1 - FogAmount(i);
        uint8_t* c = Col(i);
        for (int k = 0; k < 3 && color; k++)
            c[k] = (uint8_t)RoundCap(c[k] * m);
        if (alpha)
            c[3] = (uint8_t)RoundCap(c[3] * m);
    }
}

void FogAdjColor(const void*, int) { FogAdjust(true, false); }
void FogAdjAlpha(const void*, int) { FogAdjust(false, true); }
void FogAdjBoth(const void*, int) { FogAdjust(true, true); }

} // namespace

// The fog ramp's coordinates of every vertex of the batch for its fog
// volume: s grows with the distance along the view direction, t runs from
// 1/32 at the fog plane to 31/32 at the viewer's depth inside the fog (31/32
// throughout a volume without a plane).
void RB_EvalFogTexCoords(float* coords, int stride)
{
    const SFogVolume* fog = static_cast<const SFogVolume*>(RB().pFogVolume);
    if (!coords || !fog || !RB().pVerts)
        return;
    float scale = fog->fogDensity;
    if (fog->fogWave.type)
    {
        SWaveForm w = { fog->fogWave.type, fog->fogWave.level, fog->fogWave.amplitude, fog->fogWave.phase,
                        fog->fogWave.frequency, 0 };
        float v = EvalWaveForm(&w);
        // The ramp multiplies by 8 again, so full fog is reached at distance v: for v = 256, 256 /
        // 2048 * 8 = 1. A wave under 1 counts as 1.
        scale = 1 / (8 * (v > 1 ? v : 1));
    }
    const SViewDef& view = gView;
    const float*    n = fog->plane.normal;
    bool            plane = fog->fogAxis && (n[0] || n[1] || n[2]);
    float           f = Dot(n, view.mOrigin) - fog->plane.dist;
    for (int i = 0; i < RB().nVerts; i++)
    {
        // The vertex in the world (the batch is in the current object's space).
        const float* p = Pos(i);
        float        w[3];
        for (int k = 0; k < 3; k++)
            w[k] = view.mObjOrigin[k] + p[0] * view.mObjAxes[0][k] + p[1] * view.mObjAxes[1][k] +
                   p[2] * view.mObjAxes[2][k];
        float d[3] = { w[0] - view.mOrigin[0], w[1] - view.mOrigin[1], w[2] - view.mOrigin[2] };
        // 1/512 is the offset the ramp subtracts; a vertex behind the viewer falls below it and
        // gets no fog.
        float s = scale * Dot(d, view.mAxes[0]) + 1.0f / 512;
        float t = 31.0f / 32;
        if (plane)
        {
            float g = Dot(n, w) - fog->plane.dist;
            // From outside, t follows the share of the sight line past the plane: f = -100 and g =
            // 100 give 1/32 + 31/64 = 0.515625. Less than one unit past the plane counts as none.
            // From inside, a vertex is either fully in or out.
            if (f < 0)
                t = g >= 1 ? 1.0f / 32 + (31.0f / 32) * g / (g - f) : 1.0f / 32;
            else
                t = g >= 0 ? 31.0f / 32 : 1.0f / 32;
        }
        // stride counts bytes, so the pairs can sit inside larger vertices.
        float* out = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(coords) + (size_t)i * stride);
        out[0] = s;
        out[1] = t;
    }
}

// A routine is known by its place here, so the order must hold. CGLightingDiffuse fills places 18
// and 19, and the empty AGTimeDecay and Unused27 keep the later entries at their index.
const EvalRoutine gEvalRoutineTable[NUM_EVAL_ROUTINES] = {
    TCEnvironment, TCSphereMap, TCSphereMapEnv, TMTurbulence, TMRotate, TMScale, TMScroll,
    TMConstScroll, TMStretch, TMTransform, AGLightingSpecular, AGDynLightingSpecular, AGObject,
    AGOneMinusObject, AGWave, AGVertDecay, AGTimeDecay, FogFactors, CGLightingDiffuse,
    CGLightingDiffuse, CGSpecular, CGFog8, CGFog10, CGFog9, CGObject, CGOneMinusObject, CGWave,
    Unused27, DFWave, DFBulge, DFSqueeze, DFFromCenter, FogAdjColor, FogAdjAlpha, FogAdjBoth,
};

// Until this has run, the routine pointers in gRenderBuf are null.
void gfRB_InitTables()
{
    gfInitWaveTables();
    memcpy(gRenderBuf.EvalRoutines, gEvalRoutineTable, sizeof gEvalRoutineTable);
}
