// The sparks kind: scripted emitters write heat into the texture's own 8-bit
// pixels and release short-lived particles; the whole picture then diffuses
// through the heat table, so flames rise and cool.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/TexLayer.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

// A name's place in this list is its kind number, which mfCompileSpark stores in mnKind and
// mfMoveSpark switches on, so entries can't be reordered or inserted without renumbering the
// cases. Kinds 29 and 30 also have cases there but no name, so a script can't ask for them, and
// the particles that emitters release use 32 and up.
static const char* const gSparkNames[] = {
    "Burn", "Sparkle", "Pulse", "Signal", "Blaze", "OzHasSpoken", "Cone", "BlazeRight", "BlazeLeft", "Cylinder",
    "Cylinder3D", "Lissajous", "Jugglers", "Emit", "Fountain", "Flocks", "Eels", "Organic", "WanderOrganic",
    "RandomCloud", "CustomCloud", "LocalCloud", "Stars", "LineLightning", "RampLightning", "SphereLightning", "Wheel",
    "Gametes", "Sprinkler" };
// NUM_EMITTERS must equal the length of the name list, since the search loop reads that many
// entries. MAX_SPARK_LIMIT is the last ceiling, applied in mfPostLoad; the script keyword already
// stops at 2048.
enum { NUM_EMITTERS = 29, MAX_SPARK_LIMIT = 8192 };

// Picks the first non-empty of the two strings, so an argument is found in whichever of them the
// tokenizer put it. The result can still be null or empty, which callers have to test.
static const char* Arg(const char* name, const char* value) { return name && *name ? name : value; }

// The -1 in mnTabHeat matches no heat a byte can hold, so the first mfPostLoad builds the table
// even for heat 0. mbStars starts at 1 so that the first frame looks for stars.
CSparksProcedure::CSparksProcedure()
    : mnHeat(0), mbRising(0), mTemplate{}, mnTemplateCount(0), mnTemplateStep(0), mnTemplateAccum(0),
      mnSparkLimit(0), mnSparks(0), mnTabHeat(-1), mHeatTab{}, mbStars(1), mnLastX(0), mnLastY(0)
{
}

CSparksProcedure::~CSparksProcedure() { mSparks.mfFree(); }

// Bit 0 empties the live list by its count only. The array keeps its length, which mfSpawn depends
// on.
void CSparksProcedure::mfReset(int what)
{
    if (what & 1)
    {
        mnSparks = 0;
        mbStars = 0;
    }
}

// The value loses its fraction and then wraps to a byte, so 300 is stored as 44.
void CSparksProcedure::mfSetTexel(int x, int y, float value)
{
    if (mpData && mbSizeOk)
        Texel(x, y) = (uint8_t)(int)value;
}

// Finds the kind by name, ignoring case, then fills the record from the argument list. An unknown
// name returns 0 and adds nothing; a missing argument is reported and leaves its field at zero,
// and the spark is still added.
int CSparksProcedure::mfCompileSpark(const char* name, char* text)
{
    TRACE_TRY
    int k = -1;
    for (int i = 0; i < NUM_EMITTERS && k < 0; i++)
        if (name && !strcasecmp(name, gSparkNames[i]))
            k = i;
    if (k < 0)
    {
        gpSystem->mfPrintf(3, "Unknown Spark name '%s' (Ignoring)\n", name ? name : "");
        return 0;
    }
    SSpark s = {};
    s.mnKind = (uint8_t)k;
    static const STokenDesc table[] = {
        { 1, "X" }, { 2, "Y" }, { 3, "Heat" }, { 4, "A" }, { 5, "B" }, { 6, "C" }, { 7, "D" }, { 0, nullptr } };
    // Indexed by the token id from the table above, so both lists must keep the same order. Ids 4
    // and 5 are written A and B in a script but reported under the names given here.
    static const char* const keys[] = { "", "X", "Y", "Heat", "HorSpeed", "VertSpeed", "C", "D" };
    char* n;
    char* value;
    int id;
    while (text && (id = EfNextItem(&text, table, &n, &value)) > 0)
    {
        const char* v = Arg(n, value);
        if (!v || !*v)
        {
            gpSystem->mfPrintf(3, "missing %s Spark argument in Procedure '%s' for Effector '%s'\n", keys[id],
                               mfTypeName(), mName);
            continue;
        }
        // Values keep their low eight bits. A speed of -5 is stored as 251, and mfMoveSpark reads
        // it back as -5 through a signed cast.
        uint8_t b = (uint8_t)ParseInt(v);
        switch (id)
        {
        case 1: s.mnX = b; break;
        case 2: s.mnY = b; break;
        case 3: s.mnHeat = b; break;
        case 4: s.mnA = b; break;
        case 5: s.mnB = b; break;
        case 6: s.mnC = b; break;
        case 7: s.mnD = b; break;
        }
    }
    // The new record lands at index mnSparks only while the array length equals the live count.
    // That holds during mfLoad, which zeroes both, and ends once mfPostLoad stretches the array to
    // the limit.
    mSparks.mfAddElem(s);
    mnSparks++;
    return 1;
    TRACE_CATCH("CSparksProcedure::mfCompileSpark")
}

void CSparksProcedure::mfLoad(char* script)
{
    TRACE_TRY
    // A reload starts from an empty list, as at the first load.
    mnSparks = 0;
    mSparks.mnUse = 0;
    static const STokenDesc table[] = {
        { 1, "USize" }, { 2, "VSize" }, { 3, "Spark" }, { 4, "Heat" }, { 5, "Rising" }, { 6, "FrameRate" },
        { 7, "LimitSparks" }, { 8, "BumpOnly" }, { 0, nullptr } };
    // Indexed by token id. Slot 5 is blank and id 8 has no slot because both are plain switches
    // that leave the loop body before an argument could be missing.
    static const char* const keys[] = { "", "USize", "VSize", "Spark", "Heat", "", "FrameRate", "SparksLimit" };
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, table, &name, &value)) > 0)
    {
        if (id == 5)
        {
            mbRising = 1;
            continue;
        }
        if (id == 8)
        {
            mbBumpOnly = 1;
            continue;
        }
        // For a Spark item the name is the kind and the value its argument list, so the two must
        // not be mixed. An empty list is accepted there, a null one is not.
        const char* v = id == 3 ? value : Arg(name, value);
        if (!v || (id != 3 && !*v))
        {
            mfMissing(keys[id]);
            continue;
        }
        switch (id)
        {
        case 1: mnUSize = ParseInt(v); break;
        case 2: mnVSize = ParseInt(v); break;
        case 3: mfCompileSpark(name, value); break;
        case 4:
        {
            int h = ParseInt(v);
            // Negative heat becomes 4 and anything above 255 becomes 255, so the byte cast can't
            // wrap.
            mnHeat = (uint8_t)(h < 0 ? 4 : (h > 255 ? 255 : h));
            break;
        }
        // Both rates get the same value, so mfAdvance works with one period for this kind. A zero
        // is replaced by the default in the base mfPostLoad.
        case 6: mfFrameRate = mfMaxRate = ParseFloat(v); break;
        case 7:
        {
            int l = ParseInt(v);
            mnSparkLimit = l < 0 ? 4 : (l > 2048 ? 2048 : l);
            break;
        }
        }
    }
    // Has to come after the last item, because the size check, the heat table and the array length
    // are all derived from what the loop read.
    mfPostLoad();
    TRACE_CATCH("CSparksProcedure::mfLoad")
}

// Turns the loaded settings into working state: base values first, then the heat table, then the
// spark array. It can run again after a setting changes, and rebuilds only what no longer matches.
void CSparksProcedure::mfPostLoad()
{
    TRACE_TRY
    CAnimProcedure::mfPostLoad();
    if (mnHeat != mnTabHeat)
    {
        // The index is a sum of four texels, at most 4 * 255 = 1020, so 1024 entries cover it.
        for (int i = 0; i < 1024; i++)
        {
            // A quarter of the sum is the mean, and the rest is gain or cooling. For a sum of 400,
            // heat 255 gives 101, heat 239 gives exactly 100, and heat 0 gives 85.
            float x = i * 0.25f + 1 - (255 - mnHeat) * 0.0625f;
            mHeatTab[i] = (uint8_t)(x < 0 ? 0 : (x > 255 ? 255 : (int)x));
        }
        mnTabHeat = mnHeat;
    }
    // The array length is kept equal to the limit, live records first and spare slots behind them.
    // mfSpawn then needs only a count check before it writes.
    if (mnSparkLimit != mSparks.Num())
    {
        if (mnSparkLimit < 4)
            mnSparkLimit = 4;
        if (mnSparkLimit > MAX_SPARK_LIMIT)
            mnSparkLimit = MAX_SPARK_LIMIT;
        if (mSparks.Num() > mnSparkLimit)
        {
            // Particles above the limit go first, emitters stay.
            int pos = mnSparks;
            // Walks down from the end. The record moved into a freed slot comes from above it,
            // where the walk has already passed, so it needs no second look.
            while (pos > mnSparkLimit)
            {
                int p = pos - 1;
                // Kinds below 31 are emitters and are stepped over.
                while (p >= 0 && mSparks[p].mnKind < 31)
                    p--;
                if (p < 0)
                    break;
                mSparks[p] = mSparks[mnSparks - 1];
                mnSparks--;
                pos = p;
            }
            // If too few particles were found, the list is cut by position, whatever kinds lie
            // beyond the limit.
            if (mnSparks > mnSparkLimit)
                mnSparks = mnSparkLimit;
            mSparks.mnUse = mnSparkLimit;
        }
        else
            mSparks.mfAdd(mnSparkLimit - mSparks.Num());
    }
    TRACE_CATCH("CSparksProcedure::mfPostLoad")
}

// Writes into a slot that already exists and never grows the array, so the record reference held
// by mfMoveSpark stays valid while it spawns. When the list is full the new spark is dropped and 0
// returned.
int CSparksProcedure::mfSpawn(const SSpark& s)
{
    if (mnSparks >= mnSparkLimit)
        return 0;
    mSparks[mnSparks++] = s;
    return 1;
}

// One texel in the speed's direction, with the chance |speed| / 128.
static void StepBy(uint8_t& pos, int speed)
{
    // One random word is drawn even for speed 0, so the number of draws per step doesn't depend on
    // the speed. Speed 64 moves on half the calls, and a magnitude of 128 on all of them.
    uint32_t r = CAnimProcedure::mfRandom();
    if ((int)(r & 127) < abs(speed))
        pos = (uint8_t)(pos + (speed < 0 ? -1 : 1));
}

// Draws a jagged line from (x, y), its heat running from h0 to h1. The low bit of dx and dy is the
// sign: 4 means +4 and 5 means -5. The longer axis advances one texel a step while the other
// follows random steps corrected to end near the target.
void CSparksProcedure::mfLightning(int x, int y, uint8_t dx, uint8_t dy, int h0, int h1)
{
    auto sd = [](uint8_t d) { return (d & 1) ? -(int)d : (int)d; };
    // Starts some lines from their far end. The sign bits flip and the heats swap, so h0 still
    // belongs to the point the caller gave. Flipping the bit also changes the length by one: from
    // x = 100 with dx = 5, drawing starts at 95 with dx = 4.
    if (((dy & 1) && 2 * dy >= dx) || ((dx & 1) && 2 * dy < dx))
    {
        x = (uint8_t)(x + sd(dx));
        y = (uint8_t)(y + sd(dy));
        dx ^= 1;
        dy ^= 1;
        int t = h0;
        h0 = h1;
        h1 = t;
    }
    // The set low bit keeps n at 1 or more, so the divisions below are defined even for a
    // zero-length line. As both lengths are bytes, n is at most 255 and fits the array.
    int n = (dx > dy ? dx : dy) | 1;
    uint8_t r[256];
    int sum = 0;
    for (int k = 0; k < n; k++)
    {
        r[k] = (uint8_t)mfRandom();
        sum += r[k];
    }
    // Heat carries 23 fraction bits, and 64-bit math keeps 255 << 23 and its differences from
    // overflowing.
    int64_t heat = (int64_t)h0 << 23;
    int64_t step = ((int64_t)(h1 - h0) << 23) / n;
    if (dx >= dy)
    {
        // Positions here have six fraction bits. m cancels the mean of the random steps and adds
        // the wanted slope: with n = 3, a rise of 2 and steps 10, 200 and 90, m is (128 - 300) / 3
        // = -57, and the moves -47, 143 and 33 add up to 129, close to 128.
        int m = (sd(dy) * 64 - sum) / n;
        int Y = y * 64;
        int dir = (dx & 1) ? -1 : 1;
        for (int k = 0; k < dx; k++)
        {
            Y += m + r[k];
            heat += step;
            Texel(x, Y >> 6) = (uint8_t)(heat >> 23);
            x = (uint8_t)(x + dir);
        }
    }
    else
    {
        // The same correction with the axes exchanged: y advances by whole texels and x takes the
        // random steps.
        int m = (sd(dx) * 64 - sum) / n;
        int X = x * 64;
        int dir = (dy & 1) ? -1 : 1;
        for (int k = 0; k < dy; k++)
        {
            X += m + r[k];
            heat += step;
            Texel(X >> 6, y) = (uint8_t)(heat >> 23);
            y = (uint8_t)(y + dir);
        }
    }
}

// Advances one record by a frame and returns 0 when it has ended, which tells mfFrame to remove
// it. Kinds 0 to 30 are emitters and stay; from 32 on they are particles with a heat, brightness
// or countdown that runs out.
int CSparksProcedure::mfMoveSpark(SSpark& s)
{
    auto R = []() { return mfRandom(); };
    // Each axis moves on about half the calls, by -7 to +8 texels, and the mask wraps it back onto
    // the texture.
    auto wander = [&]() {
        if (R() & 1)
            s.mnX = (uint8_t)((s.mnX + (int)(R() & 15) - 7) & mnMaskU);
        if (R() & 1)
            s.mnY = (uint8_t)((s.mnY + (int)(R() & 15) - 7) & mnMaskV);
    };
    // The difference of two values from 0 to 7 gives -7 to +7, with small moves the likeliest and
    // no lean to either side.
    auto drift = [&]() {
        int a = (int)(R() & 7), b = (int)(R() & 7);
        s.mnX = (uint8_t)((s.mnX + a - b) & mnMaskU);
        int c = (int)(R() & 7), d = (int)(R() & 7);
        s.mnY = (uint8_t)((s.mnY + c - d) & mnMaskV);
    };
    auto steps = [&](int hs, int vs) {
        StepBy(s.mnX, hs);
        StepBy(s.mnY, vs);
    };
    // Arguments are cut to bytes, so a speed of -63 travels as 193 and reads back as -63. Callers
    // draw random words into locals beforehand, since C++ doesn't fix the order in which function
    // arguments are evaluated.
    auto spawn = [&](int kind, int heat, int x, int y, int a, int b, int c, int d) {
        SSpark p = { (uint8_t)kind, (uint8_t)heat, (uint8_t)x, (uint8_t)y, (uint8_t)a, (uint8_t)b, (uint8_t)c,
                     (uint8_t)d };
        mfSpawn(p);
    };
    // Tested once per call, which is enough because no case spawns more than one particle.
    const bool room = mnSparks < mnSparkLimit;
    const int8_t sa = (int8_t)s.mnA, sb = (int8_t)s.mnB;
    switch (s.mnKind)
    {
    case 0: Texel(s.mnX, s.mnY) = (uint8_t)R(); break;
    case 1:
    {
        uint32_t r1 = R(), r2 = R();
        int dx = (int32_t)(s.mnA * r1) >> 8, dy = (int32_t)(s.mnB * r2) >> 8;
        Texel(s.mnX + dx, s.mnY + dy) = s.mnHeat;
        break;
    }
    case 2: Texel(s.mnX, s.mnY) = s.mnHeat; s.mnHeat = (uint8_t)(s.mnHeat + s.mnD); break;
    case 3:
        if (s.mnC < s.mnHeat)
            Texel(s.mnX, s.mnY) = s.mnHeat;
        s.mnHeat = (uint8_t)(s.mnHeat + s.mnD);
        // A sum smaller than its addend means the byte wrapped. Heat 250 with D = 10 becomes 4,
        // and the cycle restarts at a random heat.
        if (s.mnHeat < s.mnD)
            s.mnHeat = (uint8_t)R();
        break;
    case 4:
        if (room && !(R() & 128))
        {
            uint32_t a = R(), b = R();
            spawn(32, s.mnHeat, s.mnX, s.mnY, a, b, s.mnC, s.mnD);
        }
        break;
    case 5:
        // The byte 129 is a speed of -127, so the particle climbs on nearly every frame while
        // losing 2 heat each time.
        if (room && !(R() & 128))
            spawn(33, s.mnHeat, s.mnX, s.mnY, (int)(R() & 127) - 63, 129, 0, 2);
        break;
    case 6:
        if (room && (R() & 255) <= 63)
            spawn(34, s.mnHeat, s.mnX, s.mnY, (int)(R() & 127) - 63, 0, 50, 2);
        break;
    case 7: case 8:
        if (room && (R() & 255) <= 63)
        {
            uint32_t r = R();
            int a = s.mnKind == 7 ? (int)(r & 63) - 63 : (int)(r & 63) + 128;
            spawn(34, s.mnHeat, s.mnX, s.mnY, a, 227, s.mnC, 0);
        }
        break;
    case 9: case 12: case 10:
    {
        // True for phases 192 to 255 and 0 to 63, the half turn in which the cosine is in its
        // upper half. Kind 10 draws only then, so the far side of the turn stays hidden.
        bool front = ((s.mnA + 64) & 255) < 128;
        if (s.mnKind != 10 || front)
        {
            int v = PROC_SIN[(uint8_t)(s.mnA + 64)] + s.mnHeat;
            Texel(s.mnX + PROC_SIN[s.mnA] * s.mnB / 256, s.mnY) = (uint8_t)(v > 255 ? 255 : v);
        }
        s.mnA = (uint8_t)(s.mnA + s.mnD);
        break;
    }
    case 11:
        Texel(s.mnX + PROC_SIN[s.mnA] * s.mnHeat / 256, s.mnY + PROC_SIN[s.mnB] * s.mnHeat / 256) =
            PROC_BRIGHT[(uint8_t)(s.mnA + 64)];
        s.mnA = (uint8_t)(s.mnA + s.mnC);
        s.mnB = (uint8_t)(s.mnB + s.mnD);
        break;
    case 13: case 14:
        if (room && (R() & 255) <= 63)
            spawn(s.mnKind == 13 ? 33 : 42, s.mnHeat, s.mnX, s.mnY, s.mnA, s.mnB, 0, s.mnD);
        break;
    case 15:
        if (room)
        {
            uint32_t r1 = R(), r2 = R();
            spawn(39, s.mnHeat, s.mnX + (r1 & 31), s.mnY + (r2 & 31), 0, s.mnA, s.mnB, s.mnD);
            s.mnA = (uint8_t)(s.mnA + s.mnC);
        }
        drift();
        break;
    case 16:
        // The random word is drawn before the room test, so it is used up even when the list is
        // full; most other emitters test for room first.
        if ((R() & 255) < 20 && room)
        {
            uint32_t r1 = R(), r2 = R(), a = R(), b = R();
            spawn(38, s.mnHeat, s.mnX + (r1 & 31), s.mnY + (r2 & 31), a, b, s.mnC, 0);
        }
        wander();
        break;
    case 17:
        if (room && !(R() & 128))
        {
            uint32_t r1 = R(), r2 = R(), r3 = R();
            // The offset covers 0 to C - 1 texels. The last byte field but one starts at 255, the
            // brightness that kind 35 then counts down.
            spawn(35, 0, s.mnX + s.mnC * (r1 & 255) / 256, s.mnY + s.mnC * (r2 & 255) / 256, (int)r3 - 127, 129,
                  255, 0);
        }
        break;
    case 18:
        if (room)
        {
            uint32_t r1 = R(), r2 = R(), r3 = R();
            spawn(35, 0, s.mnX + (r1 & 31), s.mnY + (r2 & 31), (int)r3 - 127, 129, 255, 0);
        }
        wander();
        break;
    case 19:
        if (room)
        {
            uint32_t r1 = R(), r2 = R(), r3 = R();
            spawn(36, 0, s.mnX + (r1 & 31), s.mnY + (r2 & 31), (int)(r3 & 31) - 15, 129, 0, 0);
        }
        wander();
        break;
    case 20:
        if (room)
        {
            uint32_t r1 = R(), r2 = R();
            spawn(37, 0, s.mnX + (r1 & 31), s.mnY + (r2 & 31), s.mnA, s.mnB, s.mnD, 0);
        }
        drift();
        break;
    case 21:
        if (room)
        {
            uint32_t r1 = R(), r2 = R();
            spawn(37, 0, s.mnX + s.mnC * (r1 & 255) / 256, s.mnY + s.mnC * (r2 & 255) / 256, s.mnA, s.mnB, s.mnD,
                  0);
        }
        break;
    // Puts back the texel that mfFrame saved before drawing the star, so the star itself doesn't
    // feed the diffusion.
    case 22: Texel(s.mnX, s.mnY) = s.mnB; break;
    case 23: case 24:
        if (s.mnHeat)
        {
            // C counts the frames a flash still lasts. At zero, a draw of D or more picks a new
            // count of 0, 1, 4 or 5, the only values the mask 5 lets through, so a 0 prolongs the
            // pause.
            if (s.mnC > 0)
            {
                s.mnC--;
                mfLightning(s.mnX, s.mnY, s.mnA, s.mnB, s.mnHeat, s.mnKind == 23 ? s.mnHeat : s.mnHeat / 8);
            }
            else if ((R() & 255) >= s.mnD)
                s.mnC = (uint8_t)((R() + 1) & 5);
        }
        break;
    case 25:
        if ((R() & 255) >= s.mnD)
        {
            uint32_t r = R();
            int c = s.mnC;
            // The table runs from 0 to 254, so half of C is taken off to centre the offset: with C
            // = 100 it spans -50 to 49. The second lookup is a quarter turn ahead, which places
            // the ends on a circle.
            int u = ((PROC_SIN[r & 255] * c) >> 8) - c / 2;
            int v = ((PROC_SIN[(r + 64) & 255] * c) >> 8) - c / 2;
            // Packs the sign into the low bit as mfLightning expects: -6 becomes 7 and 5 becomes
            // 4.
            auto delta = [](int d) { return (uint8_t)(d < 0 ? ((-d) | 1) : (d & ~1)); };
            mfLightning(s.mnX, s.mnY, delta(u), delta(v), s.mnHeat, s.mnHeat / 4);
        }
        break;
    case 26:
        if (room)
            spawn(39, s.mnHeat, s.mnX, s.mnY, 0, s.mnA, s.mnB, s.mnD);
        s.mnA = (uint8_t)(s.mnA + s.mnC);
        break;
    case 27:
        if ((R() & 255) < 20 && room)
        {
            uint32_t r1 = R(), r2 = R(), a = R(), d = R();
            spawn(43, s.mnHeat, s.mnX + (r1 & 31), s.mnY + (r2 & 31), a, 0, s.mnC, d);
        }
        wander();
        break;
    case 28:
        if (room)
            spawn(40, s.mnHeat, s.mnX, s.mnY, s.mnA, s.mnB, s.mnC, 2);
        s.mnA = (uint8_t)(s.mnA + s.mnD);
        break;
    case 29:
        Texel(s.mnX + ((PROC_SIN[s.mnA] * s.mnHeat) >> 8), s.mnY) = PROC_BRIGHT[(uint8_t)(s.mnA + 64)];
        s.mnA = (uint8_t)(s.mnA + s.mnC);
        break;
    case 30:
        Texel(s.mnX, s.mnY + ((PROC_SIN[s.mnB] * s.mnHeat) >> 8)) = PROC_BRIGHT[(uint8_t)(s.mnB + 64)];
        s.mnB = (uint8_t)(s.mnB + s.mnD);
        break;
    case 32:
        if (s.mnHeat < 5)
            return 0;
        s.mnHeat -= 5;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(sa, sb);
        break;
    case 33:
        if (s.mnHeat <= s.mnD)
            return 0;
        s.mnHeat -= s.mnD;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(sa, sb);
        break;
    case 34:
        // The test comes before the decrement, so a count of 50 draws 49 frames. A count of 0
        // wraps to 255 and draws 255.
        if (s.mnC == 1)
            return 0;
        s.mnC--;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(sa, sb);
        // Downward speed grows by 3 a frame and stops at 123 when started from 0. Negative speeds
        // are bytes from 128 up, fail the test and stay constant.
        if (s.mnB < 122)
            s.mnB = (uint8_t)(s.mnB + 3);
        break;
    case 35:
        // Starting from 255, the brightness falls by 3 to 192 and the particle then ends, after 21
        // frames.
        if (s.mnC - 3 < 191)
            return 0;
        s.mnC -= 3;
        Texel(s.mnX, s.mnY) = s.mnC;
        StepBy(s.mnX, sa);
        s.mnY = (uint8_t)(s.mnY - 2);
        break;
    case 36: case 37:
        // Starting from 0, the brightness rises by 4 to 248 and the particle then ends, after 62
        // frames, before the byte could wrap.
        if (s.mnC + 4 > 249)
            return 0;
        s.mnC += 4;
        Texel(s.mnX, s.mnY) = s.mnC;
        StepBy(s.mnX, sa);
        if (s.mnKind == 36)
            s.mnY = (uint8_t)(s.mnY - 2);
        else
            StepBy(s.mnY, sb);
        break;
    case 38:
        if (s.mnC == 0)
            return 0;
        s.mnC--;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(sa, sb);
        break;
    case 39:
    {
        if (s.mnC == 0)
            return 0;
        s.mnC--;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        uint8_t theta = s.mnB;
        // A and B form one 16-bit angle, with B as the table index and A as its fraction. D = 16
        // adds 256, which turns the path by one table step a frame.
        uint16_t w = (uint16_t)((s.mnA | (s.mnB << 8)) + 16 * s.mnD);
        s.mnA = (uint8_t)w;
        s.mnB = (uint8_t)(w >> 8);
        steps(PROC_SIN[theta] - 127, PROC_SIN[(uint8_t)(theta + 64)] - 127);
        break;
    }
    case 40:
        if (s.mnC == 0)
            return 0;
        s.mnC--;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(PROC_SIN[(uint8_t)(s.mnA + 64)] - 128, sb);
        s.mnA = (uint8_t)(s.mnA + s.mnD);
        break;
    case 41:
        if (s.mnHeat <= s.mnD)
            return 0;
        s.mnHeat = (uint8_t)(s.mnHeat - s.mnC);
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(sa, sb);
        break;
    case 42:
        // Ends the particle before its heat would drop below 51, so the subtraction below can't
        // wrap.
        if (s.mnHeat - s.mnD < 51)
            return 0;
        s.mnHeat = (uint8_t)(s.mnHeat - s.mnD);
        Texel(s.mnX, s.mnY) = s.mnHeat;
        steps(sa, sb);
        if ((mnFrameCount & 1) && s.mnB < 124)
            s.mnB = (uint8_t)(s.mnB + 3);
        break;
    case 43:
    {
        if (s.mnC == 0)
            return 0;
        s.mnC--;
        Texel(s.mnX, s.mnY) = s.mnHeat;
        s.mnA = (uint8_t)(s.mnA + 7);
        // Folds the phase into a triangle from 0 up to 63 and back, so 100 becomes 27. Added to D,
        // it makes the direction swing to and fro.
        int r = s.mnA & 127;
        if (r > 63)
            r = 127 - r;
        steps(PROC_SIN[(uint8_t)(s.mnD + r)] - 127, PROC_SIN[(uint8_t)(s.mnD + r + 64)] - 127);
        break;
    }
    default: return 0;
    }
    return 1;
}

// Moves the sparks, diffuses the picture, then draws the stars on top. The order matters: sparks
// must be in the picture before it spreads, and stars must come after it.
void CSparksProcedure::mfFrame(int applyOnly)
{
    TRACE_TRY
    if (!mbSizeOk || !mfSourceOk())
        return;
    // Fetched again on every call, as the bound texture can change between frames. An apply-only
    // call needs nothing more, because the picture already lives in the texture's pixels.
    mpData = gfTexPixels(mpTexture);
    if (applyOnly)
        return;
    mnFrameCount++;
    // The count is read anew on each pass, so particles spawned during the loop are also moved in
    // this frame.
    for (int i = 0; i < mnSparks; i++)
    {
        if (mfMoveSpark(mSparks[i]))
            continue;
        // The last record takes the ended one's place and waits for the
        // next frame.
        mSparks[i] = mSparks[mnSparks - 1];
        mnSparks--;
    }
    ProcSparksFilter(mpData, mHeatTab, mnUSize, mnVSize, mbRising);
    if (mbStars)
    {
        bool any = false;
        for (int i = 0; i < mnSparks; i++)
        {
            SSpark& s = mSparks[i];
            if (s.mnKind != 22)
                continue;
            any = true;
            // The diffused texel is saved for case 22 to restore next frame. The star shows only
            // where that texel is darker than 38, so flames cover it.
            s.mnB = Texel(s.mnX, s.mnY);
            if (s.mnB < 38)
                Texel(s.mnX, s.mnY) = s.mnA;
        }
        // Without a single star in the list, later frames skip this search.
        if (!any)
            mbStars = 0;
    }
    TRACE_CATCH("CSparksProcedure::mfFrame")
}

void CSparksProcedure::mfPaint(int, float fx, float fy)
{
    if (!mpData || !mbSizeOk)
        return;
    int x = (int)fx, y = (int)fy;
    // A line of template sparks from the last painted point.
    int dx = x - mnLastX, dy = y - mnLastY;
    // The longer axis sets the number of steps, so the line has no gaps. With dx = 5 and dy = 2,
    // point 3 lies at +3, +1. A distance of 0 still gives one spark.
    int n = abs(dx) > abs(dy) ? abs(dx) : abs(dy);
    // The constructor zeroes the template, so painting leaves just the hot texels until a kind of
    // 29 or more is set.
    if (mTemplate.mnKind >= 29)
        for (int k = 0; k <= n; k++)
        {
            SSpark p = mTemplate;
            p.mnX = (uint8_t)(mnLastX + (n ? dx * k / n : 0));
            p.mnY = (uint8_t)(mnLastY + (n ? dy * k / n : 0));
            if (mfSpawn(p))
                mnAdded++;
        }
    mnLastX = (uint8_t)x;
    mnLastY = (uint8_t)y;
    Texel(x - 1, y) = 255;
    Texel(x, y) = 255;
    Texel(x + 1, y) = 255;
}

void CSparksProcedure::mfPaintDot(int flags, float x, float y)
{
    mfPaint(flags, x, y);
    if (mpData && mbSizeOk)
        Texel((int)x, (int)y) = 255;
}
