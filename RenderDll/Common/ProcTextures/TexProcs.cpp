// The procedure registry, the base class with its timing rule and upload,
// and the tables every animated kind shares.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/Common/TexLayer.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

// The registry owns its procedures, and mnId is the index into it. mfRelease leaves a null slot
// instead of closing the gap, so the other ids stay valid and loops have to test for null.
TArray<CTexProcedure*> gTexProcedures;
uint8_t  gProcTrig[768];
uint8_t  gProcRand[512];
int      gnProcRandIndex;
// One conversion buffer for all procedures, as large as the biggest picture allowed. Its content
// lasts only until the next palette upload.
uint32_t gProcConvert[MAX_PROC_SIZE * MAX_PROC_SIZE];

static const char* const gTypeNames[] = { "Unknown", "Unknown", "WaterBase", "Water", "WaterPhong", "Sparks",
                                          "Glass" };

// ---------------------------------------------------------------- base

CTexProcedure::CTexProcedure()
    : mnId(0), meType(TPK_Unknown), mName{}, mFlags(0), mbBumpOnly(0), mfFrameRate(0), mfMaxRate(0), mfAccum(0),
      mfLastTime(0), mnShiftU(0), mnShiftV(0), mnUSize(0), mnVSize(0), mpTexture(nullptr), mpData(nullptr),
      mbSizeOk(0), mbSizeWarned(0)
{
}

CTexProcedure::~CTexProcedure() {}

const char* CTexProcedure::mfTypeName(int kind) { return kind >= 1 && kind <= 6 ? gTypeNames[kind] : "Unknown"; }
const char* CTexProcedure::mfTypeName() const { return mfTypeName(meType); }

void CTexProcedure::mfMissing(const char* key)
{
    gpSystem->mfPrintf(3, "missing %s argument for Procedure '%s' for Effector '%s'\n", key, mfTypeName(), mName);
}

// Decides whether this call computes a new frame. Time gathers in mfAccum, and at most one frame
// is made per call, however much has passed.
void CTexProcedure::mfAdvance(float dt)
{
    if (dt == 0)
    {
        mfFrame(1);
        return;
    }
    if (mfMaxRate == 0)
    {
        mfFrame(0);
        return;
    }
    // The clamp also keeps zero and negative rates out of the divisions.
    auto clampRate = [](float r) { return r < 0.01f ? 0.01f : (r > 100.0f ? 100.0f : r); };
    float minPeriod = 1.0f / clampRate(mfMaxRate);
    float period = 1.0f / clampRate(mfFrameRate);
    mfAccum += dt;
    if (mfAccum < minPeriod)
        return;
    mfFrame(0);
    // A frame made before a full period has passed starts the count afresh. Otherwise the
    // remainder carries over, capped at one period: at 10 frames a second, a step of 0.25 leaves
    // 0.15, cut to 0.1, so a long stall causes no burst of catch-up frames.
    if (mfAccum < period)
        mfAccum = 0;
    else
    {
        mfAccum -= period;
        if (mfAccum > period)
            mfAccum = period;
    }
}

void CTexProcedure::mfLoad(char*) {}

// The object deletes itself, so the caller must not use its pointer afterwards. The slot is
// cleared only if it really holds this object.
void CTexProcedure::mfRelease()
{
    if (mnId >= 0 && mnId < gTexProcedures.Num() && gTexProcedures[mnId] == this)
        gTexProcedures[mnId] = nullptr;
    delete this;
}

// The caller's buffer has to hold the kind name, two colons, the name and the final zero: up to 76
// bytes for a name set by mfForName.
void CTexProcedure::mfGetName(char* out) { sprintf(out, "%s::%s", mfTypeName(), mName); }
void CTexProcedure::mfReset(int) {}
void CTexProcedure::mfSpare(int, int) {}
void CTexProcedure::mfFrame(int) {}
void CTexProcedure::mfPaint(int, float, float) {}
void CTexProcedure::mfPaintDot(int, float, float) {}

void CTexProcedure::mfUpdate(double time, int forced)
{
    TRACE_TRY
    float t = (float)time;
    // A second call at the same time clears the flag, so mfUpload binds the texture without
    // sending the pixels again.
    if (t == mfLastTime && !forced)
    {
        mFlags &= ~TPF_UPDATED;
        return;
    }
    if (mFlags & TPF_ANIMATED)
        mFlags |= TPF_UPDATED;
    float dt = t - mfLastTime;
    // A clock that ran backwards counts as no time passed, which makes mfAdvance ask for an
    // apply-only frame. The new time is stored all the same, so the next step is measured from it.
    mfAdvance(dt > 0 ? dt : 0);
    mfLastTime = t;
    TRACE_CATCH("CTexProcedure::mfUpdate")
}

// For a power of two this is its exponent, 64 giving 6. Zero and negative values give 0.
static int TrailingZeros(int v)
{
    int n = 0;
    while (v > 0 && !(v & 1) && n < 31)
    {
        v >>= 1;
        n++;
    }
    return n;
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
static bool SizeOk(int v) { return v >= MIN_PROC_SIZE && v <= MAX_PROC_SIZE && !(v & (v - 1)); }

void CTexProcedure::mfPostLoad()
{
    mnShiftU = (uint8_t)TrailingZeros(mnUSize);
    mnShiftV = (uint8_t)TrailingZeros(mnVSize);
    mfAccum = 0;
    mfLastTime = 0;
    // The frame rate must get its default first, because the maximum rate copies it. Afterwards
    // neither is zero.
    if (mfFrameRate == 0)
        mfFrameRate = 15.0f;
    if (mfMaxRate == 0)
        mfMaxRate = mfFrameRate;
    int ok = SizeOk(mnUSize) && SizeOk(mnVSize);
    if (!ok && meType != TPK_Unknown)
        gpSystem->mfPrintf(3, "Procedure '%s::%s' has the size %dx%d: only powers of two from 8 to 256 are drawn\n",
                           mfTypeName(), mName, mnUSize, mnVSize);
    // A bad size doesn't stop the load. This flag makes later code leave such a procedure undrawn.
    mbSizeOk = ok;
}

void CTexProcedure::mfBindOnly(int stage)
{
    if (gpRenderer && mpTexture)
        gpRenderer->mfSetTexture(gfTexNum(mpTexture), stage);
}

// Sends the picture if the update flag is set and otherwise just binds the texture. Palette
// indices go out as they are when the device takes them; if not, they are expanded to four bytes a
// texel.
void CTexProcedure::mfUpload(int stage)
{
    if (!(mFlags & TPF_UPDATED))
    {
        mfBindOnly(stage);
        return;
    }
    if (!mpData || !gpRenderer || !mpTexture)
        return;
    if ((mFlags & TPF_8BIT) && (gpRenderer->mnDeviceFlags & RFT_PALETTED))
    {
        gpRenderer->mfUpdateTexture(mpTexture, mpData, mnUSize, mnVSize, 1, stage, 1);
        return;
    }
    const uint8_t* pal = gfTexPalette(mpTexture);
    if (!pal)
    {
        mfBindOnly(stage);
        return;
    }
    int n = mnUSize * mnVSize;
    // Copying in fours leaves no remainder, because the smallest size allowed is 8 by 8 and both
    // sides are powers of two.
    for (int i = 0; i < n; i += 4)
        for (int k = 0; k < 4; k++)
            memcpy(&gProcConvert[i + k], pal + mpData[i + k] * 4, 4);
    gpRenderer->mfUpdateTexture(mpTexture, (unsigned char*)gProcConvert, mnUSize, mnVSize, 1, stage, 0);
}

// The per-use entry point: it binds the procedure to the layer's texture, checks the size, updates
// the picture, then uploads or binds. mpTexture is set even when the size doesn't fit, so that
// mfBindOnly has a texture to bind.
void CTexProcedure::mfSetTexture(double time, STexLayer* layer, int stage)
{
    TRACE_TRY
    STexPic* prev = mpTexture;
    STexPic* tex = layer ? layer->mpTexPic : nullptr;
    mpTexture = tex;
    // A procedure of a bad size, or bound to a texture of another size,
    // leaves the texture as it is.
    bool sizeOk = mbSizeOk && tex && gfTexWidth(tex) == mnUSize && gfTexHeight(tex) == mnVSize;
    if (!sizeOk)
    {
        if (mbSizeOk && tex && !mbSizeWarned)
        {
            mbSizeWarned = 1;
            gpSystem->mfPrintf(3, "Texture '%s' (%dx%d) does not fit Procedure '%s::%s' (%dx%d): not drawn\n",
                               gfTexName(tex), gfTexWidth(tex), gfTexHeight(tex), mfTypeName(), mName, mnUSize,
                               mnVSize);
        }
        mfBindOnly(stage);
        return;
    }
    bool skip = false;
    if (meType == TPK_Sparks)
    {
        // For a second texture at the same time the frame isn't run again. mpData keeps pointing
        // at the first texture's pixels, so an upload sends that picture to this one too.
        if ((float)time == mfLastTime && prev && prev != tex)
            skip = true;
        else
            mpData = gfTexPixels(tex);
    }
    // A change of texture forces the update even at an unchanged time, since the new texture
    // hasn't received the picture yet.
    if (!skip)
        mfUpdate(time, tex != prev);
    if (mbBumpOnly)
        mfBindOnly(stage);
    else
        mfUpload(stage);
    TRACE_CATCH("CTexProcedure::mfSetTexture")
}

// ---------------------------------------------------------------- registry

CTexProcedure* CTexProcedure::mfAlloc(int kind)
{
    TRACE_TRY
    if (kind < 1 || kind > 6)
        return nullptr;
    // Only a message: the procedure is still created and the array grows past the limit.
    if (gTexProcedures.Num() >= MAX_PROCEDURES)
        gpSystem->mfPrintf(3, "MAX_PROCEDURES hit\n");
    CTexProcedure* p = nullptr;
    switch (kind)
    {
    case TPK_Unknown: p = new (std::nothrow) CTexProcedure; break;
    case TPK_WaterBase: p = new (std::nothrow) CWaterBaseProcedure; break;
    case TPK_Water: p = new (std::nothrow) CWaterProcedure; break;
    case TPK_WaterPhong: p = new (std::nothrow) CWaterPhongProcedure; break;
    case TPK_Sparks: p = new (std::nothrow) CSparksProcedure; break;
    case TPK_Glass: p = new (std::nothrow) CGlassProcedure; break;
    }
    // The lines below use p without a test, so they count on this call not returning.
    if (!p)
        gpSystem->mfFatal("CTexProcedure::mfAlloc: Can't allocate procedural texture '%s' (number %d)\n",
                          mfTypeName(kind), gTexProcedures.Num());
    p->meType = kind;
    p->mnId = gTexProcedures.mfAddElem(p);
    return p;
    TRACE_CATCH("CTexProcedure::mfAlloc")
}

// Returns the procedure already registered under the name, ignoring case and whatever its kind,
// and creates one only if none is found. A null name or one of 128 characters or more gives null.
CTexProcedure* CTexProcedure::mfForName(const char* name, int kind)
{
    TRACE_TRY
    if (!name || strlen(name) >= 128)
        return nullptr;
    for (int i = 0; i < gTexProcedures.Num(); i++)
        if (gTexProcedures[i] && !strcasecmp(gTexProcedures[i]->mName, name))
            return gTexProcedures[i];
    CTexProcedure* p = mfAlloc(kind);
    if (p)
        snprintf(p->mName, sizeof p->mName, "%.63s", name);
    return p;
    TRACE_CATCH("CTexProcedure::mfForName")
}

// Matches the class name against the kind names, ignoring case. The name Unknown also matches and
// yields a plain base object, whose frame and load methods do nothing; any other word gives null.
CTexProcedure* CTexProcedure::mfCreate(const char* className, const char* name)
{
    TRACE_TRY
    static const int order[] = { TPK_Water, TPK_WaterPhong, TPK_WaterBase, TPK_Sparks, TPK_Glass, TPK_Unknown };
    if (!className)
        return nullptr;
    for (int k : order)
        if (!strcasecmp(className, mfTypeName(k)))
            return mfForName(name, k);
    return nullptr;
    TRACE_CATCH("CTexProcedure::mfCreate")
}

// Released slots are null, and deleting null does nothing. Once the array is freed, every id
// handed out from it is invalid.
void CTexProcedure::mfClearProcs(TArray<CTexProcedure*>& procs)
{
    TRACE_TRY
    for (int i = 0; i < procs.Num(); i++)
        delete procs[i];
    procs.mfFree();
    TRACE_CATCH("CTexProcedure::mfClearProcs")
}

void CTexProcedure::mfClearAll()
{
    TRACE_TRY
    mfClearProcs(gTexProcedures);
    TRACE_CATCH("CTexProcedure::mfClearAll")
}

// Drops the texture pointers but keeps the procedures. The next mfSetTexture then sees a change of
// texture and forces an update.
void CTexProcedure::mfResetTextures()
{
    for (int i = 0; i < gTexProcedures.Num(); i++)
        if (gTexProcedures[i])
            gTexProcedures[i]->mpTexture = nullptr;
}

// ---------------------------------------------------------------- animated kinds

static int gbProcTablesBuilt;

void CAnimProcedure::mfInitTables()
{
    if (gbProcTablesBuilt)
        return;
    gbProcTablesBuilt = 1;
    for (int i = 0; i < 256; i++)
    {
        // The offset of 127.45 keeps results within 0 to 254 with 127 at angle zero. At the lowest
        // point the sum is -0.05, which the int cast cuts to 0 before it becomes a byte.
        uint8_t s = (uint8_t)(int)(sin(2 * M_PI * i / 256) * 127.5 + 127.45);
        uint8_t c = (uint8_t)(int)(cos(2 * M_PI * i / 256) * 127.5 + 127.45);
        PROC_SIN[i] = s;
        PROC_COS[i] = c;
        PROC_BRIGHT[i] = (uint8_t)(s + 32 > 255 ? 255 : s + 32);
    }
    for (int i = 0; i < 512; i++)
        gProcRand[i] = (uint8_t)(NRand() & 255);
    gnProcRandIndex = 0;
}

// The seed has to be set before the rebuild, which draws from that generator. Clearing the flag
// makes mfInitTables run in full, so the same seed repeats the same sequence.
void CAnimProcedure::mfTestReseed(unsigned seed)
{
    NSRand(seed);
    gbProcTablesBuilt = 0;
    mfInitTables();
}

// Runs over a ring of 64 words: it returns the word 32 places back and mixes it into the next
// slot. From index 0 it returns word 32, XORs it into word 1 and moves to index 1. The state is
// shared, so draws by one procedure shift the sequence of the others.
uint32_t CAnimProcedure::mfRandom()
{
    auto word = [](int k) -> uint32_t {
        // Words are put together byte by byte, so the result doesn't depend on the byte order of
        // the machine.
        const uint8_t* b = gProcRand + 4 * (k & 63);
        return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    };
    int k = gnProcRandIndex;
    uint32_t r = word(k - 32);
    k = (k + 1) & 63;
    uint32_t w = word(k) ^ r;
    uint8_t* b = gProcRand + 4 * k;
    b[0] = (uint8_t)w;
    b[1] = (uint8_t)(w >> 8);
    b[2] = (uint8_t)(w >> 16);
    b[3] = (uint8_t)(w >> 24);
    gnProcRandIndex = k;
    return r;
}

CAnimProcedure::CAnimProcedure() : mnMaskU(0), mnMaskV(0), mnFrameCount(0), mnAdded(0), mbSourceWarned(0)
{
    mfInitTables();
    mFlags |= TPF_ANIMATED | TPF_8BIT;
}

void CAnimProcedure::mfPostLoad()
{
    CTexProcedure::mfPostLoad();
    // Size minus one works as a wrap mask only for powers of two, 64 giving 63. For other sizes
    // mbSizeOk is 0.
    mnMaskU = mnUSize - 1;
    mnMaskV = mnVSize - 1;
}

void CAnimProcedure::mfSetTexel(int, int, float) {}

int CAnimProcedure::mfSourceOk()
{
    if (mpTexture && gfTexPixels(mpTexture))
        return 1;
    // One message per object, because this test is repeated for each frame.
    if (!mbSourceWarned)
    {
        mbSourceWarned = 1;
        gpSystem->mfPrintf(3, "Procedure '%s::%s' has no 8-bit texture bound: its frames are skipped\n",
                           mfTypeName(), mName);
    }
    return 0;
}

void CAnimProcedure::mfNewOutput()
{
    // For kinds that own their picture. It must not be called where mpData points into a texture,
    // as with sparks, because it would delete the texture's pixels. The new buffer starts at zero;
    // a bad size leaves the pointer null.
    delete[] mpData;
    mpData = nullptr;
    if (mbSizeOk)
        mpData = new uint8_t[(size_t)(mnUSize * mnVSize)]();
}
