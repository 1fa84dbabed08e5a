// The water kinds: a wave lattice on a torus, excited by scripted drops,
// turned into a displaced picture (Water) or a phong highlight
// (WaterPhong).
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/Common/TexLayer.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>

// Runs a grid of wave cells that drops disturb and turns its state into one byte per texel. A load
// reads the script keys and ends in mfPostLoad, which allocates the lattice, fills the kind's
// colour table and asks for a new output buffer; mfStepLattice refuses to simulate while any of
// these buffers is absent. A simulated frame writes the drops into the lattice, then
// ProcWaterFilter steps it into mpData. Water, and WaterPhong with refraction, then swap those
// bytes for displaced source texels. A name's position in this list is the drop kind that loading,
// painting and mfRunDrops share; kind 19 has no name.
static const char* const gDropNames[] = {
    "FixedDepth", "PhaseSpot", "ShallowSpot", "HalfAmpl", "RandomMover", "FixedRandomSpot", "Whirly",
    "HorizontalLine", "VerticalLine", "DiagonalLine1", "DiagonalLine2", "HorizontalOsc", "VerticalOsc",
    "DiagonalOsc1", "DiagonalOsc2", "RainDrops", "AreaClamp", "LeakyTap", "DrippyTap" };

// Converts to 8.8 fixed point modulo 65536: 1.5 gives 256 + 128 = 384. A negative value wraps, so
// -0.5 gives 65408, and adding that to a 16-bit phase steps it back by 128.
static uint16_t Fixed88(float f)
{
    float i = truncf(f);
    return (uint16_t)((int)i * 256 + (int)((f - i) * 256));
}

// The text before the value wins when it is not empty; otherwise the value is used, which may be
// null or empty, so callers test the result.
static const char* Arg(const char* name, const char* value) { return name && *name ? name : value; }

// mnTabAmplitude starts at -1, which no byte amplitude can equal, so the first post-load of a
// Water procedure builds its table.
CWaterBaseProcedure::CWaterBaseProcedure()
    : mDropTemplate{}, mnDrops(0), mDrops{}, mpWave(nullptr), mColorTab{}, mStepTab{}, mnWaveFrame(0),
      mnTabAmplitude(-1), mnWaveAmplitude(0), mnWaveBytes(0)
{
    for (int i = 0; i < 1536; i++)
    {
        // Two entries share each value: entries up to 513 are 0, 514 gives 1, 1022 gives 255, and
        // the rest stay at 255.
        int v = (i >> 1) - 256;
        mStepTab[i] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// The lattice comes from gpMalloc and must go back to it; the output buffer is released by the
// derived destructors with delete[].
CWaterBaseProcedure::~CWaterBaseProcedure()
{
    if (mpWave)
        gpMalloc->Free(mpWave);
}

void CWaterBaseProcedure::mfReset(int what)
{
    // 128 is the rest level. The allocated byte count is used instead of the current sizes,
    // because a load can change those before the lattice is reallocated.
    if ((what & 2) && mpWave)
        memset(mpWave, 128, (size_t)mnWaveBytes);
    if (what & 1)
        mnDrops = 0;
}

// Writes one lattice cell, not a pair of rows; x and y are lattice column and row here, and Cell
// wraps them.
void CWaterBaseProcedure::mfSetTexel(int x, int y, float value)
{
    if (mpWave)
        Cell(y, x) = (uint8_t)(int)value;
}

// Turns the template into a drop. A position outside the texture or a full list is ignored without
// a message.
void CWaterBaseProcedure::mfAddDrop(int x, int y)
{
    if (x < 0 || x >= mnUSize || y < 0 || y >= mnVSize || mnDrops >= MAX_WATER_DROPS)
        return;
    SWaterDrop& d = mDrops[mnDrops++];
    memset(&d, 0, sizeof d);
    const SWaterDropTemplate& t = mDropTemplate;
    d.mnKind = t.mnKind;
    // The lattice has half as many columns as the texture, and rows are addressed in pairs, so
    // both coordinates halve: texel 100 becomes column or pair 50.
    d.mnX = (uint8_t)(x / 2);
    d.mnY = (uint8_t)(y / 2);
    mnAdded++;
    switch (t.mnKind)
    {
    case 0: d.mnDepth = t.mnDepth; break;
    case 1: case 2: case 3: case 11: case 12: case 13: case 14:
        // The phase starts where a drop present since frame 0 would be now, so oscillators painted
        // at different times swing together. With speed 4, phase 10 and frame 100, the high byte
        // is 410 mod 256 = 154.
        d.mnPhase = (uint16_t)((t.mnSpeed * mnFrameCount + t.mnPhase) * 256);
        d.mnSpeed = (uint16_t)(t.mnSpeed * 256);
        if (t.mnKind >= 11)
            d.mnSizeU = d.mnSizeV = t.mnSize;
        break;
    case 6:
    {
        d.mnDepth = t.mnDepth;
        int s = t.mnSpeed;
        // Speeds from 128 up turn the other way as kind 19, mirrored so that s stays within 0 to
        // 127 and the divisor below never reaches zero.
        if (s >= 128)
        {
            d.mnKind = 19;
            s = 255 - s;
        }
        // A full turn takes about 128 - s frames: s = 100 gives a step of 2340, and 65536 / 2340
        // is about 28.
        int v = 65535 / (128 - s);
        d.mnSpeed = (uint16_t)v;
        d.mnPhase = (uint16_t)(v * mnFrameCount + t.mnPhase * 256);
        d.mnSizeU = t.mnSizeU;
        d.mnSizeV = t.mnSizeV;
        break;
    }
    case 7: case 8: case 9: case 10:
        d.mnDepth = t.mnDepth;
        d.mnSizeU = d.mnSizeV = t.mnSize;
        break;
    case 15: d.mnDepth = t.mnDepth; d.mnSizeU = t.mnSizeU; d.mnSizeV = t.mnSizeV; break;
    case 16:
        d.mnDepth = t.mnDepth;
        // mfRunDrops halves the sizes and loops strictly below them, so anything under 2 would
        // write no cell.
        d.mnSizeU = t.mnSizeU < 2 ? 2 : t.mnSizeU;
        d.mnSizeV = t.mnSizeV < 2 ? 2 : t.mnSizeV;
        break;
    case 17:
        d.mnDepth = t.mnDepth;
        d.mnPhase = (uint16_t)((t.mnSpeed * mnFrameCount + t.mnPhase) * 256);
        // Taps count in raw 1/65536 steps, far slower than the oscillators, whose speed is
        // multiplied by 256.
        d.mnSpeed = (uint16_t)(t.mnSpeed / 4);
        break;
    case 18:
        d.mnDepth = t.mnDepth;
        d.mnPhase = (uint16_t)mfRandom();
        d.mnSpeed = (uint16_t)(t.mnSpeed / 4);
        break;
    }
}

// Flag 1 adds a drop of whatever kind the template holds, lines and areas included, which mfPaint
// leaves out; flag 2 erases.
void CWaterBaseProcedure::mfPaintDrop(int flags, float fx, float fy)
{
    int x = (int)fx, y = (int)fy;
    if (flags & 1)
        mfAddDrop(x, y);
    // The reach is the sum of both axis distances in texels: 6 across and 6 down is still hit, 10
    // and 3 is not. Drop positions are doubled to get back to texels.
    if (flags & 2)
        for (int i = 0; i < mnDrops; i++)
            if (abs(x - 2 * mDrops[i].mnX) + abs(y - 2 * mDrops[i].mnY) <= 12)
                mDrops[i] = mDrops[--mnDrops];
}

// Lines, line oscillators and areas are not placed from here, but erasing works for every kind.
void CWaterBaseProcedure::mfPaint(int flags, float x, float y)
{
    int k = mDropTemplate.mnKind;
    bool lineOrArea = (k >= 7 && k <= 14) || k == 16;
    if ((flags & 1) && !lineOrArea)
        mfAddDrop((int)x, (int)y);
    if (flags & 2)
        mfPaintDrop(2, x, y);
}

void CWaterBaseProcedure::mfPostLoad()
{
    CAnimProcedure::mfPostLoad();
    if (!mbSizeOk)
        return;
    // Kept across loads, unless a load changed the size.
    int n = mnUSize * mnVSize / 2;
    // A lattice of unchanged size is kept with its waves, so reloading a script does not flatten
    // the water.
    if (mpWave && n != mnWaveBytes)
    {
        gpMalloc->Free(mpWave);
        mpWave = nullptr;
    }
    if (!mpWave)
    {
        mpWave = (uint8_t*)gpMalloc->Malloc((size_t)n, "malloc");
        memset(mpWave, 128, (size_t)n);
        mnWaveBytes = n;
    }
}

// Writes each drop's values into the lattice for one frame. Drops run in list order, so where two
// touch the same cell the later one wins.
void CWaterBaseProcedure::mfRunDrops()
{
    mnFrameCount++;
    const int mx = (mnUSize >> 1) - 1, my = (mnVSize >> 1) - 1;
    for (int n = 0; n < mnDrops; n++)
    {
        SWaterDrop& d = mDrops[n];
        uint8_t a = 0;
        auto step = [&]() {
            // The high byte of the phase indexes the 256-entry tables and the 16-bit wrap closes
            // the cycle; a speed of 256 takes 256 frames per cycle.
            d.mnPhase = (uint16_t)(d.mnPhase + d.mnSpeed);
            a = (uint8_t)(d.mnPhase >> 8);
        };
        auto both = [&](int x, int y, uint8_t v) { mfSetPair(x, y, v, v); };
        // The even row gets the depth and the odd row its negative modulo 256: depth 200 is paired
        // with 56.
        auto drip = [&](int x, int y) { mfSetPair(x, y, d.mnDepth, (uint8_t)-d.mnDepth); };
        int x = d.mnX, y = d.mnY;
        switch (d.mnKind)
        {
        case 0: both(x, y, d.mnDepth); break;
        case 1: step(); both(x, y, PROC_SIN[a]); break;
        // Halving and adding 64 keeps the value within 64 to 191, around the rest level of 128.
        case 2: step(); both(x, y, (uint8_t)(PROC_SIN[a] / 2 + 64)); break;
        case 3: step(); both(x, y, PROC_SIN[a] > 128 ? PROC_SIN[a] : 128); break;
        case 4:
        {
            uint8_t s = (uint8_t)(d.mnSpeed >> 8);
            // Each draw has its own statement, because the order of calls inside one expression is
            // unspecified and the shared stream would be read differently. The step is -3 to 3
            // times the whole part of the speed. The drop lands at the old position, since x and y
            // were copied before the move.
            uint32_t r1 = mfRandom(), r2 = mfRandom();
            d.mnX = (uint8_t)((uint8_t)(d.mnX + s * (int)((r2 & 3) - (r1 & 3))) & mx);
            uint32_t r3 = mfRandom(), r4 = mfRandom();
            d.mnY = (uint8_t)((uint8_t)(d.mnY + s * (int)((r4 & 3) - (r3 & 3))) & my);
            drip(x, y);
            break;
        }
        case 5:
        {
            // Two statements again: as arguments of one call, the draws could happen in either
            // order.
            uint8_t e = (uint8_t)mfRandom();
            uint8_t o = (uint8_t)mfRandom();
            mfSetPair(x, y, e, o);
            break;
        }
        case 6: case 19:
            if (d.mnKind == 6)
                step();
            else
            {
                d.mnPhase = (uint16_t)(d.mnPhase - d.mnSpeed);
                a = (uint8_t)(d.mnPhase >> 8);
            }
            // The tables hold bytes, so the offsets run from 0 up to the size: (x, y) is the low
            // corner of the orbit, not its centre. Cell wraps whatever passes the edge.
            both(x + PROC_COS[a] * d.mnSizeU / 255, y + PROC_SIN[a] * d.mnSizeV / 255, d.mnDepth);
            break;
        // The end is inclusive, so size 10 writes 6 pairs and size 0 still writes one. Columns
        // that go past an edge, or below zero in the diagonals, wrap through Cell's masks.
        case 7: for (int i = 0; i <= d.mnSizeU / 2; i++) both(x + i, y, d.mnDepth); break;
        case 8: for (int i = 0; i <= d.mnSizeV / 2; i++) both(x, y + i, d.mnDepth); break;
        case 9: for (int i = 0; i <= d.mnSizeU / 2; i++) both(x - i, y + i, d.mnDepth); break;
        case 10: for (int i = 0; i <= d.mnSizeU / 2; i++) both(x + i, y + i, d.mnDepth); break;
        case 11: step(); for (int i = 0; i <= d.mnSizeU / 2; i++) both(x + i, y, PROC_SIN[a]); break;
        case 12: step(); for (int i = 0; i <= d.mnSizeV / 2; i++) both(x, y + i, PROC_SIN[a]); break;
        case 13: step(); for (int i = 0; i <= d.mnSizeU / 2 + 1; i++) both(x - i, y + i, PROC_SIN[a]); break;
        case 14: step(); for (int i = 0; i <= d.mnSizeU / 2; i++) both(x + i, y + i, PROC_SIN[a]); break;
        case 15:
        {
            // Fires when the low four bits are zero, 1 chance in 16. The offset stays below the
            // size: size 100 with a random byte of 128 gives 50.
            uint32_t r = mfRandom();
            if (r & 15)
                break;
            uint32_t r2 = mfRandom(), r3 = mfRandom();
            drip(x + ((d.mnSizeU * (r3 & 255)) >> 8), y + ((d.mnSizeV * (r2 & 255)) >> 8));
            break;
        }
        case 16:
            for (int j = 0; j < d.mnSizeV / 2; j++)
                for (int i = 0; i < d.mnSizeU / 2; i++)
                    both(x + i, y + j, d.mnDepth);
            break;
        case 17: case 18:
            d.mnPhase = (uint16_t)(d.mnPhase + d.mnSpeed);
            // A phase no larger than the speed shows that the counter wrapped: at speed 16, 65530
            // becomes 10 and the tap drips. Kind 18 then restarts from a random phase, so its gaps
            // vary.
            if (d.mnPhase <= d.mnSpeed)
            {
                drip(x, y);
                if (d.mnKind == 18)
                    d.mnPhase = (uint16_t)mfRandom();
            }
            break;
        }
    }
}

// Reads one scripted drop and appends it. Unlike painting, it takes the speed and phase straight
// as 8.8 values, so fractions are kept and the frame count plays no part.
int CWaterBaseProcedure::mfCompileDrop(const char* kind, char* text)
{
    TRACE_TRY
    int k = -1;
    for (int i = 0; i < 19 && k < 0; i++)
        if (kind && !strcasecmp(kind, gDropNames[i]))
            k = i;
    if (k < 0)
    {
        gpSystem->mfPrintf(3, "unknown Drop type (%s) in Procedure '%s' for Effector '%s'\n", kind ? kind : "",
                           mfTypeName(), mName);
        return 0;
    }
    if (mnDrops >= MAX_WATER_DROPS)
        return 0;
    SWaterDrop d;
    // Keys that the block leaves out stay zero.
    memset(&d, 0, sizeof d);
    d.mnKind = k;
    static const STokenDesc table[] = {
        { 1, "X" }, { 2, "Y" }, { 3, "SizeX" }, { 4, "SizeY" }, { 5, "Size" }, { 6, "Radius" }, { 7, "Depth" },
        { 8, "Speed" }, { 9, "Phase" }, { 0, nullptr } };
    static const char* const keys[] = { "", "X", "Y", "SizeX", "SizeY", "Size", "Radius", "Depth", "Speed", "Phase" };
    char* name;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &name, &value)) > 0)
    {
        const char* v = Arg(name, value);
        if (!v || !*v)
        {
            // Radius is accepted but has no case below, so it changes nothing and its missing
            // value is not reported.
            if (id != 6)
                gpSystem->mfPrintf(3, "missing %s Drop argument in Procedure '%s' for Effector '%s'\n", keys[id],
                                   mfTypeName(), mName);
            continue;
        }
        switch (id)
        {
        // Not checked against the size; Cell wraps it later. On a 256-wide texture, X 300 becomes
        // 150 and lands in column 22.
        case 1: d.mnX = (uint8_t)(ParseInt(v) / 2); break;
        case 2: d.mnY = (uint8_t)(ParseInt(v) / 2); break;
        case 3: d.mnSizeU = (uint8_t)ParseInt(v); break;
        case 4: d.mnSizeV = (uint8_t)ParseInt(v); break;
        case 5: d.mnSizeU = d.mnSizeV = (uint8_t)ParseInt(v); break;
        case 7: d.mnDepth = (uint8_t)ParseInt(v); break;
        case 8: d.mnSpeed = Fixed88(ParseFloat(v)); break;
        case 9: d.mnPhase = Fixed88(ParseFloat(v)); break;
        }
    }
    // An area of no rows or columns clamps at least one pair, as painting does.
    if (k == 16)
    {
        if (d.mnSizeU < 2)
            d.mnSizeU = 2;
        if (d.mnSizeV < 2)
            d.mnSizeV = 2;
    }
    mDrops[mnDrops++] = d;
    return 1;
    TRACE_CATCH("CWaterProcedure::mfCompileDrop")
}

// Keys 1-5 of both water tables.
int CWaterBaseProcedure::mfLoadKey(int id, const char* name, char* value)
{
    static const char* const keys[] = { "", "USize", "VSize", "Drop", "WaveAmplitude", "FrameRate" };
    if (id < 1 || id > 5)
        return 0;
    // For a Drop, name is the kind and value the block, so the block is passed on even when it is
    // empty.
    const char* v = id == 3 ? value : Arg(name, value);
    if (!v || (id != 3 && !*v))
    {
        mfMissing(keys[id]);
        // A key without its value still counts as handled, so the caller does not try it against
        // its own keys.
        return 1;
    }
    switch (id)
    {
    case 1: mnUSize = ParseInt(v); break;
    case 2: mnVSize = ParseInt(v); break;
    case 3: mfCompileDrop(name, value); break;
    case 4: mnWaveAmplitude = (uint8_t)ParseInt(v); break;
    case 5: mfFrameRate = mfMaxRate = ParseFloat(v); break;
    }
    return 1;
}

// A result of 1 tells the caller that mpData holds fresh filter output, which may be displaced
// exactly once.
int CWaterBaseProcedure::mfStepLattice(int applyOnly, int needSource)
{
    if (!mbSizeOk || !mpWave || !mpData || (needSource && !mfSourceOk()))
        return 0;
    // A refresh without simulating keeps the picture: displacing it again
    // would displace the displaced texels.
    if (applyOnly)
        return 0;
    // Drops go in before the filter, so they already shape this frame's picture.
    mfRunDrops();
    mnWaveFrame++;
    ProcWaterFilter(mpData, mpWave, mColorTab, mStepTab, mnUSize, mnVSize, mnWaveFrame);
    return 1;
}

void CWaterBaseProcedure::mfApplyDisplacement(const char* trace)
{
    TRACE_TRY
    const uint8_t* src = gfTexPixels(mpTexture);
    if (!mpTexture || !src)
        return;
    const int w = mnUSize, wm = w - 1;
    uint8_t* out = mpData;
    // Each byte of mpData is an offset along its own row and is replaced by the texel it points
    // to, so working in place is fine. With width 64, x 60 and offset 10 read texel 70 & 63 = 6;
    // offset 253 acts as -3 and reads 57.
    for (int y = 0; y < mnVSize; y++, out += w, src += w)
        for (int x = 0; x < w; x++)
            out[x] = src[(uint8_t)(x + out[x]) & wm];
    TRACE_CATCH(trace)
}

// ---------------------------------------------------------------- Water

static const STokenDesc gWaterKeys[] = {
    { 1, "USize" }, { 2, "VSize" }, { 3, "Drop" }, { 4, "WaveAmplitude" }, { 5, "FrameRate" },
    { 6, "BumpMapLight" }, { 7, "BumpMapAngle" }, { 8, "PhongRange" }, { 9, "PhongSize" }, { 10, "Refraction" },
    { 11, "BumpOnly" }, { 0, nullptr } };

CWaterProcedure::CWaterProcedure() {}
CWaterProcedure::~CWaterProcedure() { delete[] mpData; }

// The script's drops replace the whole list, painted ones included; other settings keep their
// values unless a key sets them.
void CWaterProcedure::mfLoad(char* script)
{
    TRACE_TRY
    mnDrops = 0;
    static const STokenDesc waterOnly[] = {
        { 1, "USize" }, { 2, "VSize" }, { 3, "Drop" }, { 4, "WaveAmplitude" }, { 5, "FrameRate" }, { 0, nullptr } };
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, waterOnly, &name, &value)) > 0)
        mfLoadKey(id, name, value);
    mfPostLoad();
    TRACE_CATCH("CWaterProcedure::mfLoad")
}

void CWaterProcedure::mfPostLoad()
{
    CWaterBaseProcedure::mfPostLoad();
    if (mnTabAmplitude != mnWaveAmplitude)
    {
        const int a = mnWaveAmplitude;
        for (int i = 0; i < 1024; i++)
        {
            // Index 511 means no shift. Amplitude 64 reaches 64 at the last entry, while 255 would
            // reach 255 and is clamped to 127. Negative shifts are stored as their byte pattern,
            // which the modulo-256 addition in mfApplyDisplacement undoes.
            int v = (i - 511) * a / 512;
            mColorTab[i] = (uint8_t)(int8_t)(v < -128 ? -128 : (v > 127 ? 127 : v));
        }
        mnTabAmplitude = a;
    }
    mfNewOutput();
}

void CWaterProcedure::mfFrame(int applyOnly)
{
    TRACE_TRY
    if (mfStepLattice(applyOnly, 1))
        mfApplyDisplacement("CWaterProcedure::mfApplyWaterTexture");
    TRACE_CATCH("CWaterProcedure::mfFrame")
}

// ---------------------------------------------------------------- WaterPhong

CWaterPhongProcedure::CWaterPhongProcedure()
    : mbRefraction(0), mnBumpMapLight(0), mnBumpMapAngle(0), mnPhongRange(0), mnPhongSize(0)
{
    // Without refraction the upload is expanded to 32-bit texels; mfUpload sets the flag for the
    // refraction case.
    mFlags &= ~TPF_8BIT;
}
CWaterPhongProcedure::~CWaterPhongProcedure() { delete[] mpData; }

void CWaterPhongProcedure::mfLoad(char* script)
{
    TRACE_TRY
    mnDrops = 0;
    // Refraction is switched off unless this script names it, while the phong values survive a
    // reload.
    mbRefraction = 0;
    static const char* const keys[] = { "", "", "", "", "", "", "BumpMapLight", "BumpMapAngle", "PhongRange",
                                        "PhongSize" };
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, gWaterKeys, &name, &value)) > 0)
    {
        if (mfLoadKey(id, name, value))
            continue;
        const char* v = Arg(name, value);
        if (id == 10)
        {
            // The bare key switches refraction on; an explicit 0 switches it off.
            mbRefraction = !v || !*v || ParseInt(v) != 0;
            continue;
        }
        if (id == 11)
        {
            // Honoured when the device has either bump feature, otherwise passed over without a
            // message.
            if (gpRenderer && (gpRenderer->mnDeviceFlags & (RFT_BUMP_DOT3 | RFT_BUMP_EMBM)))
                mbBumpOnly = 1;
            continue;
        }
        if (!v || !*v)
        {
            mfMissing(keys[id]);
            continue;
        }
        uint8_t b = (uint8_t)ParseInt(v);
        switch (id)
        {
        case 6: mnBumpMapLight = b; break;
        case 7: mnBumpMapAngle = b; break;
        case 8: mnPhongRange = b; break;
        case 9: mnPhongSize = b; break;
        }
    }
    mfPostLoad();
    TRACE_CATCH("CWaterPhongProcedure::mfLoad")
}

// Fills the table that maps a lattice slope to brightness. It is rebuilt on every load, since it
// depends on the amplitude and all four phong values.
void CWaterPhongProcedure::mfPostLoad()
{
    CWaterBaseProcedure::mfPostLoad();
    const double K = 0.0123199711905;
    const int A = mnWaveAmplitude;
    // K spreads a byte over half a turn: 255 * K is about 3.1416.
    const double L = mnBumpMapLight * K, G = mnBumpMapAngle * K;
    const int R = 256 - mnPhongRange / 2;
    const float e = mnPhongSize / 512.0f;
    for (int i = 0; i < 1024; i++)
    {
        // s is zero at index 512, which makes t a right angle. The quotient s / (|s| + 1) stays
        // between -1 and 1, so t stays between 0 and pi however large the amplitude.
        float s = (float)(A / 255.0 * (512 - i) * 0.0051020407);
        double t = M_PI / 2 * s / (fabs(s) + 1) + M_PI / 2;
        int base = (int)(R * cos(t - L));
        double m = 2 * t - L - G;
        int v = base;
        // Adds a peak of twice mnPhongSize at m = 0 that falls linearly to zero at |m| = e. Size
        // 128 gives e = 0.25, so m = 0.125 adds 128. With size 0 the test fails, which keeps the
        // division by e from running.
        if (m * m < (double)e * e)
            v = (int)(2.0 * mnPhongSize * (e - fabs(m)) / e + base);
        mColorTab[i] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    mfNewOutput();
}

// Without refraction no 8-bit source is needed to simulate, and mpData keeps the brightness values
// for mfUpload to add.
void CWaterPhongProcedure::mfFrame(int applyOnly)
{
    TRACE_TRY
    if (mfStepLattice(applyOnly, mbRefraction) && mbRefraction)
        mfApplyDisplacement("CWaterPhongProcedure::mfApplyWaterPhongTexture");
    TRACE_CATCH("CWaterPhongProcedure::mfFrame")
}

void CWaterPhongProcedure::mfUpload(int stage)
{
    if (mbRefraction)
    {
        // After displacement mpData holds the source's palette indices, so the base upload has to
        // treat it as 8-bit for this one call.
        uint32_t keep = mFlags;
        mFlags |= TPF_8BIT;
        CTexProcedure::mfUpload(stage);
        mFlags = keep;
        return;
    }
    if (!(mFlags & TPF_UPDATED))
    {
        mfBindOnly(stage);
        return;
    }
    const uint8_t* pal = gfTexPalette(mpTexture);
    const uint8_t* src = gfTexPixels(mpTexture);
    if (!pal || !src || !mpData || !gpRenderer)
    {
        mfBindOnly(stage);
        return;
    }
    int n = mnUSize * mnVSize;
    uint8_t* o = (uint8_t*)gProcConvert;
    for (int i = 0; i < n; i++, o += 4)
    {
        // Looks up the source texel's colour and adds the brightness to three channels, stopping
        // at 255 (200 + 100 gives 255); the fourth is copied unchanged.
        const uint8_t* c = pal + src[i] * 4;
        int b = mpData[i];
        for (int k = 0; k < 3; k++)
            o[k] = (uint8_t)(c[k] + b > 255 ? 255 : c[k] + b);
        o[3] = c[3];
    }
    gpRenderer->mfUpdateTexture(mpTexture, (unsigned char*)gProcConvert, mnUSize, mnVSize, 1, stage, 0);
}
