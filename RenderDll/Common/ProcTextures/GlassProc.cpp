// The glass kind: the layer's own 8-bit picture seen through a second 8-bit
// texture whose texels shift it sideways, while the picture or the glass
// pans along a path.
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/TexLayer.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>

// Draws an 8-bit picture by reading the layer's texture through a second one whose texels are
// sideways offsets. mfLoad parses the script and ends in mfPostLoad, which drops a second texture
// that does not fit. Time arrives through mfAdvance or mfFrame and leads to mfStep, which moves a
// base position, adds the swing of the chosen style and calls mfDraw when the whole-texel position
// has changed or a redraw is due. mfPaint shifts the same base position by dragging.
static const char* Arg(const char* name, const char* value) { return name && *name ? name : value; }

// The last drag position, shared by every glass procedure.
static float gGlassPrevX, gGlassPrevY;

// The redraw flag starts set because -1 is also a position the path can reach, so it could not by
// itself force the first drawing.
CGlassProcedure::CGlassProcedure()
    : mpGlass(nullptr), meStyle(0), meTimeMethod(0), mnHorizPanSpeed(0), mnVertPanSpeed(0), mnFrequency(0),
      mnAmplitude(0), mbMoveGlass(0), mfAngle(0), mfBaseU(0), mfBaseV(0), mfPanU(0), mfPanV(0), mfDrawnU(-1),
      mfDrawnV(-1), mbRedraw(1)
{
}

// The output must come from new[]; the two textures are not released here.
CGlassProcedure::~CGlassProcedure() { delete[] mpData; }

void CGlassProcedure::mfLoad(char* script)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "USize" }, { 2, "VSize" }, { 3, "FrameRate" }, { 4, "GlassTexture" }, { 5, "PanningStyle" },
        { 6, "TimeMethod" }, { 7, "HorizPanSpeed" }, { 8, "VertPanSpeed" }, { 9, "MoveGlass" }, { 10, "Frequency" },
        { 11, "Amplitude" }, { 0, nullptr } };
    // Indexed by token id for the message about a missing argument, so its order must match the
    // ids in the table.
    static const char* const keys[] = { "", "USize", "VSize", "FrameRate", "GlassTexture", "PanningStyle",
                                        "TimeMethod", "HorizPanSpeed", "VertPanSpeed", "MoveGlass", "Frequency",
                                        "Amplitude" };
    static const char* const styles[] = { "Linear", "Circullar", "Gestation", "WavyX", "WavyY" };
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, table, &name, &value)) > 0)
    {
        // The argument can arrive in either output, and a non-empty name wins. An item without one
        // is reported and leaves its setting unchanged.
        const char* v = Arg(name, value);
        if (!v || !*v)
        {
            mfMissing(keys[id]);
            continue;
        }
        switch (id)
        {
        case 1: mnUSize = ParseInt(v); break;
        case 2: mnVSize = ParseInt(v); break;
        case 3: mfFrameRate = mfMaxRate = ParseFloat(v); break;
        case 4: mpGlass = gpRenderer ? gpRenderer->mfLoadTextureEx(v, 0, 0, 0, 0) : nullptr; break;
        case 5:
            // -1 marks a word that was not found. The index in styles is the case number in
            // mfStep, so the order matters, and the spellings are what scripts must contain.
            meStyle = -1;
            for (int i = 0; i < 5; i++)
                if (!strcasecmp(v, styles[i]))
                    meStyle = i;
            if (meStyle < 0)
            {
                gpSystem->mfPrintf(3, "unknown PanningStyle type (%s) in Procedure '%s' for Effector '%s'\n", v,
                                   mfTypeName(), mName);
                meStyle = 0;
            }
            break;
        case 6:
            if (!strcasecmp(v, "RealTime"))
                meTimeMethod = 1;
            else
            {
                if (strcasecmp(v, "FrameRate"))
                    gpSystem->mfPrintf(3, "unknown TimeMethod type (%s) in Procedure '%s' for Effector '%s'\n", v,
                                       mfTypeName(), mName);
                meTimeMethod = 0;
            }
            break;
        // The speeds, the frequency and the amplitude keep only their low 8 bits: 300 becomes 44.
        case 7: mnHorizPanSpeed = (uint8_t)ParseInt(v); break;
        case 8: mnVertPanSpeed = (uint8_t)ParseInt(v); break;
        case 9: mbMoveGlass = ParseInt(v); break;
        case 10: mnFrequency = (uint8_t)ParseInt(v); break;
        case 11: mnAmplitude = (uint8_t)ParseInt(v); break;
        }
    }
    // Runs after the last item, so the keys may come in any order.
    mfPostLoad();
    TRACE_CATCH("CGlassProcedure::mfLoad")
}

void CGlassProcedure::mfPostLoad()
{
    CAnimProcedure::mfPostLoad();
    // The glass must match the layer's size exactly, because mfDraw reads both textures with the
    // same width, height and masks.
    if (!mbSizeOk || !mpGlass || gfTexWidth(mpGlass) != mnUSize || gfTexHeight(mpGlass) != mnVSize ||
        !gfTexPixels(mpGlass))
    {
        if (mpGlass && !gfTexPixels(mpGlass))
            gpSystem->mfPrintf(3, "GlassTexture '%s' has no 8-bit pixels for Procedure '%s': dropped\n",
                               gfTexName(mpGlass), mName);
        else if (mpGlass)
            gpSystem->mfPrintf(3, "GlassTexture '%s' (%dx%d) does not fit Procedure '%s' (%dx%d): dropped\n",
                               gfTexName(mpGlass), gfTexWidth(mpGlass), gfTexHeight(mpGlass), mName, mnUSize,
                               mnVSize);
        mpGlass = nullptr;
    }
    mbRedraw = 1;
    mfNewOutput();
}

// Real time feeds the elapsed time straight into the path; otherwise the base class handles it.
void CGlassProcedure::mfAdvance(float dt)
{
    if (meTimeMethod == 1)
        mfStep(dt);
    else
        CTexProcedure::mfAdvance(dt);
}

// A refresh draws what is due without moving the path.
void CGlassProcedure::mfFrame(int applyOnly) { mfStep(applyOnly ? 0.0f : 0.0083f); }

// With bit 0 set the position is only remembered, which begins a drag without a jump. Otherwise
// the base moves against the drag: from x = 10 to 14 it loses 4. As the last position is shared, a
// drag on another procedure needs such a beginning too.
void CGlassProcedure::mfPaint(int flags, float x, float y)
{
    if (!(flags & 1))
    {
        mfBaseU += gGlassPrevX - x;
        mfBaseV += gGlassPrevY - y;
        mfPanU = mfBaseU;
        mfPanV = mfBaseV;
    }
    gGlassPrevX = x;
    gGlassPrevY = y;
}

void CGlassProcedure::mfStep(float dt)
{
    const uint8_t* src = gfTexPixels(mpTexture);
    if (!mpGlass || !mpTexture || !src || !mpData || gfTexWidth(mpTexture) != mnUSize ||
        gfTexHeight(mpTexture) != mnVSize)
        return;
    mfAngle += dt * 1200;
    // 128 is added to each speed, so 0 still pans: a step of 0.0083 moves 2 * 0.0083 * 128, about
    // 2.1 texels.
    mfBaseU -= 2 * dt * (mnHorizPanSpeed + 128);
    mfBaseV += 2 * dt * (mnVertPanSpeed + 128);
    // Far out the float loses the texels; whole turns of the picture change
    // nothing.
    if (fabsf(mfBaseU) > 1048576.0f)
        mfBaseU = fmodf(mfBaseU, (float)mnUSize);
    if (fabsf(mfBaseV) > 1048576.0f)
        mfBaseV = fmodf(mfBaseV, (float)mnVSize);
    // The added 1 keeps a frequency of 0 moving and an amplitude of 0 from cancelling the swing's
    // factor.
    const float F = mnFrequency + 1.0f, A = mnAmplitude + 1.0f;
    switch (meStyle)
    {
    default:
        mfPanU = mfBaseU;
        mfPanV = mfBaseV;
        break;
    case 1:
    {
        float a = mfAngle * F * 0.0012f;
        // The swing is cut to whole texels: an amplitude of 9 gives A = 10, and a sine of 0.57
        // shifts by 5.
        mfPanU = mfBaseU + truncf(sinf(a) * A);
        mfPanV = mfBaseV + truncf(cosf(a) * A);
        break;
    }
    case 2:
    {
        float b = mfAngle * F;
        // The two rates differ slightly, so the path drifts from a circle through ellipses instead
        // of repeating one loop.
        mfPanU = mfBaseU + truncf(sinf(b * 0.0012f) * A);
        mfPanV = mfBaseV + truncf(cosf(b * 0.0011f) * A);
        break;
    }
    case 3:
        mfPanU = mfBaseU + truncf(sinf(mfAngle * F * 0.0012f) * A * 0.5f);
        mfPanV = mfBaseV;
        break;
    case 4:
        mfPanU = mfBaseU;
        mfPanV = mfBaseV + truncf(cosf(mfAngle * F * 0.0012f) * A * 0.5f);
        break;
    }
    // Only whole texels can change the picture, so a move within the same texel costs no drawing.
    int u = (int)mfPanU, v = (int)mfPanV;
    if ((float)u == mfDrawnU && (float)v == mfDrawnV && !mbRedraw)
        return;
    mfDrawnU = (float)u;
    mfDrawnV = (float)v;
    mfDraw(u, v);
    mbRedraw = 0;
}

void CGlassProcedure::mfDraw(int u, int v)
{
    const int w = mnUSize, h = mnVSize, wm = w - 1, hm = h - 1;
    // The masks replace a modulo and need sides that are powers of two. They also wrap negative
    // positions: -3 & 255 is 253.
    const int pu = u & wm, pv = v & hm;
    const uint8_t* src = gfTexPixels(mpTexture);
    const uint8_t* g = gfTexPixels(mpGlass);
    uint8_t* out = mpData;
    for (int y = 0; y < h; y++, out += w)
    {
        if (!mbMoveGlass)
        {
            const uint8_t* s = src + ((y + pv) & hm) * w;
            const uint8_t* gr = g + y * w;
            // The sum wraps at 256 before the mask: a texel of 20 at x = 250 with pu = 10 gives
            // 280, which becomes 24.
            for (int x = 0; x < w; x++)
                out[x] = s[(uint8_t)(gr[x] + x + pu) & wm];
        }
        else
        {
            // Here the picture's row stays put and the pan goes only into the glass lookup, so the
            // distortion travels over a still picture.
            const uint8_t* s = src + y * w;
            const uint8_t* gr = g + ((y + pv) & hm) * w;
            for (int x = 0; x < w; x++)
                out[x] = s[(uint8_t)(gr[(x + pu) & wm] + x) & wm];
        }
    }
}
