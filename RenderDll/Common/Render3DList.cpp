// The render object's render list, client polygons, screen quads and 2D
// effector drawing, the view border, the echo reply and the status page.
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/RendElements/RETerrain.h"
#include <cmath>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#include "Engine/App/Variable.h"
#include "Engine/Client/Material.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Basic/MathLib.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/REClientPoly.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REMotionSurface.h"
#include "System/Win32/SystemDriver.h"

// The effector of a number the engine passed: null when out of range or free.
static SEffector* EffectorForNumber(int n)
{
    // The upper bound is exclusive, and the table pointer is tested as well, so a lookup made
    // while there is no table gives null like a bad number does.
    if (n < 0 || n >= MAX_EF_SLOTS || !gpEffectorTable)
        return nullptr;
    return gpEffectorTable[n];
}

// Packs a colour into one word with red in the lowest byte and alpha in the highest. A null
// pointer gives opaque white, so callers can pass no colour to leave the texture untinted.
// Fractions are cut off, not rounded: 0.5 becomes 127.
static unsigned PackColor(const SRGBA* c)
{
    if (!c)
        return 0xFFFFFFFFu;
    auto byte = [](float f) -> unsigned {
        // Written as a negated comparison so that NaN lands here too and becomes 0; converting a
        // NaN or a negative float to unsigned would be undefined.
        if (!(f > 0))
            return 0;
        if (f >= 1)
            return 255;
        return (unsigned)(f * 255);
    };
    return byte(c->r) | (byte(c->g) << 8) | (byte(c->b) << 16) | (byte(c->a) << 24);
}

// The fan indices (0, j+1, j+2) of the largest polygon; a smaller one's are
// the first 3 x count - 6 of them. A record takes them all at once, the
// ones past its count unused.
static const struct SFan
{
    uint8_t mIndices[MAX_CLIENT_POLY_INDICES];
    SFan()
    {
        // A polygon of n vertices needs n - 2 triangles, all sharing vertex 0. Five vertices use
        // (0,1,2), (0,2,3) and (0,3,4), which are the first 9 = 3 x 5 - 6 entries.
        for (int j = 0; j < MAX_CLIENT_POLY_VERTS - 2; j++)
        {
            mIndices[j * 3] = 0;
            mIndices[j * 3 + 1] = (uint8_t)(j + 1);
            mIndices[j * 3 + 2] = (uint8_t)(j + 2);
        }
    }
} kFan;

// Copies the whole table whatever the polygon's size, so out must have room for
// MAX_CLIENT_POLY_INDICES bytes.
static void FanIndices(uint8_t* out)
{
    memcpy(out, kFan.mIndices, sizeof kFan.mIndices);
}

// Only the counts go back to zero. The records keep their old contents until the add methods
// overwrite them from slot 0, so a pointer to one must not be kept past this call.
int CRender3D::mfClearClientPolys()
{
    gnClientPolys = 0;
    gnClientQuads = 0;
    return 0;
}

// Copies a 3D polygon into the next free record, so the caller's vertices are not needed
// afterwards. A full store, a vertex count out of range, null vertices or an unknown effector drop
// the polygon without a message. All of these tests come before the slot is taken, so a refused
// polygon uses no room.
void CRender3D::mfAddClientPoly(int ef, int count, const SClientPolyVertex* verts)
{
    if (gnClientPolys >= MAX_CLIENT_POLYS || count < 3 || count > MAX_CLIENT_POLY_VERTS || !verts)
        return;
    SEffector* e = EffectorForNumber(ef);
    if (!e)
        return;
    CREClientPolys& p = gClientPolys[gnClientPolys++];
    p.mpEffector = e;
    p.mnVerts = (uint16_t)count;
    // Three indices for each of the count - 2 triangles of the fan: a quad has 6.
    p.mnIndices = (uint16_t)(3 * count - 6);
    // (x, y, z, colour, s, t) to (x, y, z, s, t, colour).
    static_assert(offsetof(SClientPolyVertex, s) == 16 && offsetof(CREClientPolys::SVertex, t) == 16 &&
                      offsetof(CREClientPolys::SVertex, mnColor) == 20 && sizeof(CREClientPolys::SVertex) == 24,
                  "the vertex layouts");
    for (int i = 0; i < count; i++)
    {
#if defined(__SSE__)
        // Loads x, y, z and the colour together. The colour travels as the bits of a float lane,
        // which is harmless because shuffles, loads and stores move bits without arithmetic. The
        // unaligned forms are used, so neither vertex array needs 16-byte alignment.
        const __m128 xyzc = _mm_loadu_ps(&verts[i].x);
        const __m128 st = _mm_loadl_pi(_mm_setzero_ps(), (const __m64*)&verts[i].s);
        // Gathers (z, colour, s, t), which holds everything that has to move. The next shuffle
        // joins x, y with its z, s for the first 16 bytes.
        const __m128 zcst = _mm_shuffle_ps(xyzc, st, _MM_SHUFFLE(1, 0, 3, 2));
        _mm_storeu_ps(&p.mVerts[i].x, _mm_shuffle_ps(xyzc, zcst, _MM_SHUFFLE(2, 0, 1, 0)));
        // Lanes 3 and 1 of the gathered vector give (t, colour). The 8-byte store puts them at
        // offsets 16 and 20 and ends exactly at the 24-byte vertex, so it does not run into the
        // following one.
        _mm_storel_pi((__m64*)&p.mVerts[i].t, _mm_shuffle_ps(zcst, zcst, _MM_SHUFFLE(3, 3, 1, 3)));
#else
        p.mVerts[i] = { verts[i].x, verts[i].y, verts[i].z, verts[i].s, verts[i].t, verts[i].mnColor };
#endif
    }
    FanIndices(p.mIndices);
}

// The 2D counterpart of mfAddClientPoly, with the same refusals but its own array and count, so
// screen polygons and client polygons do not take room from each other. The records wait here
// until mfDrawRenderList turns them into render items.
void CRender3D::mfAddScreenPoly(int ef, int count, const SScreenPolyVertex* verts)
{
    if (gnClientQuads >= MAX_CLIENT_POLYS || count < 3 || count > MAX_CLIENT_POLY_VERTS || !verts)
        return;
    SEffector* e = EffectorForNumber(ef);
    if (!e)
        return;
    CREClientQuads& q = gClientQuads[gnClientQuads++];
    q.mpEffector = e;
    q.mnVerts = (uint16_t)count;
    q.mnIndices = (uint16_t)(3 * count - 6);
    for (int i = 0; i < count; i++)
        q.mVerts[i] = { verts[i].x, verts[i].y, verts[i].s, verts[i].t, verts[i].mnColor };
    FanIndices(q.mIndices);
}

// Empties the item list and the polygon stores together, because queued items point into the
// gClientQuads records and must not outlive them.
int CRender3D::mfClearRenderList()
{
    gnRenderItems = 0;
    mfClearClientPolys();
    return 0;
}

// Queues the stored screen quads, then walks the items and opens one effector batch for each run
// of items with the same effector. With sort at 0 the items are drawn in the order they were
// added, and each change of effector along the way costs a new batch.
void CRender3D::mfDrawRenderList(int sort)
{
    // The quads join the list before the sort, so their draw keys place them among the items
    // already there.
    for (int i = 0; i < gnClientQuads; i++)
        gfAddRenderItem(gClientQuads[i].mpEffector->mnDrawKey, &gClientQuads[i]);
    if (!gnRenderItems)
        return;
    if (sort)
        gfSortRenderItems(gRenderItems, gnRenderItems);
    SEffector* cur = nullptr;
    uint32_t   prevKey = 0;
    SEffector* keyEf = nullptr;
    for (int i = 0; i < gnRenderItems; i++)
    {
        const SRenderItem& item = gRenderItems[i];
        // The effector is looked up again only when the key changes. The test for i == 0 is needed
        // because 0, the starting value of prevKey, could also be the first item's key.
        if (i == 0 || item.mnKey != prevKey)
        {
            prevKey = item.mnKey;
            keyEf = EffectorForNumber(RenderItemEffector(item.mnKey));
            // Keys can differ in other bits, such as the entity, and still name the same effector;
            // the open batch then goes on. An unknown effector has its items skipped and leaves
            // the batch open, so the run A, unknown, A needs one start and one end.
            if (keyEf && keyEf != cur)
            {
                if (cur)
                    mfRB_End();
                gfRB_StartHW(keyEf);
                cur = keyEf;
            }
        }
        if (keyEf && item.mpElement)
            item.mpElement->mfFill();
    }
    // The loop closes a batch only when another effector follows, so the last one is still open
    // here.
    if (cur)
        mfRB_End();
    mfClearRenderList();
}

// ---------------------------------------------------------------- 2D effectors

int CRender3D::mfDrawEfForName(const char* name, int x, int y, int w, int h, const SRGBA* color)
{
    return mfDrawEf(mfEfForName(name, -1, 6, 0), x, y, w, h, color);
}

// A bad number falls back to the default effector, so something visible is still drawn.
// mfDrawPartialEfForNum has no such fallback: there a bad number prints a message and returns 0.
int CRender3D::mfDrawEfForNum(int ef, int x, int y, int w, int h, const SRGBA* color)
{
    SEffector* e = EffectorForNumber(ef);
    return mfDrawEf(e ? e : CEffector::mpDefault, x, y, w, h, color);
}

// Queues a rectangle showing the whole texture once, with s and t running from 0 to 1. Nothing is
// drawn until mfDrawRenderList runs. The result tells whether an effector was given, not whether
// the polygon store had room.
int CRender3D::mfDrawEf(SEffector* ef, int x, int y, int w, int h, const SRGBA* color)
{
    TRACE_TRY
    if (!ef)
    {
        gpSystem->mfPrintf(3, "CRender3D::mfDrawEf: NULL effector\n");
        return 0;
    }
    unsigned          c = PackColor(color);
    float             fx = (float)x, fy = (float)y, fw = (float)w, fh = (float)h;
    SScreenPolyVertex v[4] = {
        { fx, fy, c, 0, 0 }, { fx + fw, fy, c, 1, 0 }, { fx + fw, fy + fh, c, 1, 1 }, { fx, fy + fh, c, 0, 1 } };
    mfAddScreenPoly(ef->mnIndex, 4, v);
    return 1;
    TRACE_CATCH("CRender3D::mfDrawEf")
}

int CRender3D::mfDrawPartialEfForName(const char* name, SScreenRect* dst, SScreenRect* src, const SRGBA* color)
{
    // The two zeros are the texture scales; a zero ss makes mfDrawPartialEf work in pixels of the
    // effector's own picture.
    return mfDrawPartialEf(mfEfForName(name, -1, 6, 0), dst, src, color, 0, 0);
}

int CRender3D::mfDrawPartialEfForNum(int ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color)
{
    return mfDrawPartialEf(EffectorForNumber(ef), dst, src, color, 0, 0);
}

// The texture extent of the effector's first qualifying stage; 0 when none.
static int EffectorTextureSize(const SEffector* ef, int* w, int* h)
{
    // With EFS_FORCEOPAQUE set, only a stage with a picture of its own qualifies. Otherwise a
    // stage with an image sequence and no procedure will do as well.
    bool own = (ef->mnStateFlags & EFS_FORCEOPAQUE) != 0;
    for (int p = 0; p < ef->mPasses.mnUse; p++)
    {
        const SEfPass& pass = ef->mPasses.mpData[p];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            const STexLayer* st = pass.mLayers.mpData[l];
            if (!st)
                continue;
            bool ok = own ? st->mpTexPic != nullptr
                          : (st->mpTexPic || (st->mpSequence && !st->mpProcedure));
            if (!ok)
                continue;
            const STexPic* tex = st->mpTexPic;
            // A sequence is measured by its first frame.
            if (!tex && st->mpSequence && st->mpSequence->mFrames.mnUse > 0)
                tex = st->mpSequence->mFrames.mpData[0];
            // The first qualifying stage decides. If it has no texture to measure, later stages
            // are not tried, and w and h keep the caller's values.
            if (!tex)
                return 0;
            // Source rectangles count pixels of the picture, whatever size
            // the driver gave the texture.
            *w = gfTexSrcWidth(tex) > 0 ? gfTexSrcWidth(tex) : gfTexWidth(tex);
            *h = gfTexSrcHeight(tex) > 0 ? gfTexSrcHeight(tex) : gfTexHeight(tex);
            return 1;
        }
    }
    return 0;
}

int CRender3D::mfDrawPartialEf(SEffector* ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color, float ss,
                               float st)
{
    TRACE_TRY
    if (!ef)
    {
        gpSystem->mfPrintf(3, "CRender3D::mfDrawPartialEf: NULL effector\n");
        return 0;
    }
    float s0, s1, t0, t1;
    // A nonzero ss is the share of the texture that one source unit covers, and a negative source
    // size asks for one full repeat. With ss = 1/128, x = 32 and w = -1, w becomes 128 and s runs
    // from 0.25 to 1.25. The size filled in is written to the caller's rectangle, so src must be
    // writable and not null.
    if (ss != 0)
    {
        if (src->w < 0)
            src->w = (int)(1 / ss);
        // st may be 0 even when ss is not, so the division is guarded; the height is then 0.
        if (src->h < 0)
            src->h = st != 0 ? (int)(1 / st) : 0;
        s0 = src->x * ss;
        s1 = (src->x + src->w) * ss;
        t0 = src->y * st;
        t1 = (src->y + src->h) * st;
    }
    else
    {
        // Here the source rectangle is in picture pixels, with 64 x 64 assumed when no size is
        // found. For a picture 256 wide, x = 64 and w = 128 give s from 0.25 to 0.75. Negative
        // sizes take the full picture and are written back as above.
        int w = 64, h = 64;
        if (!EffectorTextureSize(ef, &w, &h) || w <= 0 || h <= 0)
            w = h = 64;
        if (src->w < 0)
            src->w = w;
        if (src->h < 0)
            src->h = h;
        s0 = (float)src->x / w;
        s1 = (float)(src->x + src->w) / w;
        t0 = (float)src->y / h;
        t1 = (float)(src->y + src->h) / h;
    }
    unsigned          c = PackColor(color);
    float             x = (float)dst->x, y = (float)dst->y, dw = (float)dst->w, dh = (float)dst->h;
    SScreenPolyVertex v[4] = {
        { x, y, c, s0, t0 }, { x + dw, y, c, s1, t0 }, { x + dw, y + dh, c, s1, t1 }, { x, y + dh, c, s0, t1 } };
    mfAddScreenPoly(ef->mnIndex, 4, v);
    return 1;
    TRACE_CATCH("CRender3D::mfDrawPartialEf")
}

// ---------------------------------------------------------------- sprites and beams

static void SpriteVertex(SClientPolyVertex& v, const float* p, unsigned color, float s, float t)
{
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    v.mnColor = color;
    v.s = s;
    v.t = t;
}

// Turns the frame's sprite records into client polygons that face along the axes of gView, so the
// view must be set before this runs. A plain sprite is one quad. A beam takes up to three: two
// crossed strips from mOrigin to mEnd, and a glow quad at mOrigin.
void CRender3D::mfAddSprites()
{
    if (!gFrameDef.mpSprites)
        return;
    const SViewDef& v = gView;
    for (int n = 0; n < gFrameDef.mnNumSprites; n++)
    {
        const SSpriteRecord& r = gFrameDef.mpSprites[n];
        float U[3], S[3];
        memcpy(U, v.mAxes[2], sizeof U);
        memcpy(S, v.mAxes[1], sizeof S);
        // A roll turns U around view axis 0, and S is then rebuilt as the cross product of that
        // axis and the new U, which keeps it perpendicular to both. Without a roll the view axes
        // are used as they are.
        if (r.mRoll != 0)
        {
            RotateAroundAxis(U, v.mAxes[0], v.mAxes[2], r.mRoll);
            const float* f = v.mAxes[0];
            S[0] = f[1] * U[2] - f[2] * U[1];
            S[1] = f[2] * U[0] - f[0] * U[2];
            S[2] = f[0] * U[1] - f[1] * U[0];
        }
        // mSize is half the width, since corners lie at plus and minus the scaled axes: a size of
        // 8 gives a quad 16 units across.
        for (int k = 0; k < 3; k++)
        {
            U[k] *= r.mSize;
            S[k] *= r.mSize;
        }
        const float* o = r.mOrigin;
        const float* e = r.mEnd;
        float        p[4][3];
        SClientPolyVertex q[4];
        // Sets corner i to base + su x a + sv x b. The beam strips pass 0 for sv, so their last
        // argument has no effect.
        auto corner = [&](int i, const float* base, float su, const float* a, float sv, const float* b) {
            for (int k = 0; k < 3; k++)
                p[i][k] = base[k] + su * a[k] + sv * b[k];
        };
        if (!r.mbBeam)
        {
            corner(0, o, 1, U, 1, S);
            corner(1, o, 1, U, -1, S);
            corner(2, o, -1, U, -1, S);
            corner(3, o, -1, U, 1, S);
            SpriteVertex(q[0], p[0], r.mnStartColor, 0, 0);
            SpriteVertex(q[1], p[1], r.mnStartColor, 1, 0);
            SpriteVertex(q[2], p[2], r.mnStartColor, 1, 1);
            SpriteVertex(q[3], p[3], r.mnStartColor, 0, 1);
            mfAddClientPoly(r.mnEffector, 4, q);
            continue;
        }
        // The texture repeats along the beam with SPR_REPEAT; a first
        // effector without a texture stage keeps one repeat.
        float L = 1;
        if (r.mnFlags & SPR_REPEAT)
        {
            SEffector* ef = EffectorForNumber(r.mnEffector);
            int        w = 0, h = 0;
            if (ef && EffectorTextureSize(ef, &w, &h) && h > 0)
            {
                // The texture's height is the length of one repeat: a beam 256 units long with a
                // texture 64 high gets L = 4. L is then the t coordinate at the far end.
                float d[3] = { e[0] - o[0], e[1] - o[1], e[2] - o[2] };
                L = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / h;
            }
        }
        // One strip is widened along S and the other along U. A strip whose widening axis is
        // parallel to the beam collapses to a line, and the other one still has width then. The
        // colour blends from the start to the end colour along the length.
        for (int side = 0; side < 2; side++)
        {
            const float* A = side ? U : S;
            corner(0, o, -1, A, 0, A);
            corner(1, o, 1, A, 0, A);
            corner(2, e, 1, A, 0, A);
            corner(3, e, -1, A, 0, A);
            SpriteVertex(q[0], p[0], r.mnStartColor, 0, 0);
            SpriteVertex(q[1], p[1], r.mnStartColor, 1, 0);
            SpriteVertex(q[2], p[2], r.mnEndColor, 1, L);
            SpriteVertex(q[3], p[3], r.mnEndColor, 0, L);
            mfAddClientPoly(r.mnEffector, 4, q);
        }
        // The glow is a flat quad around the start point in the start colour. It has its own
        // effector number, and mfAddClientPoly drops the quad when that number is not valid.
        corner(0, o, -1, S, -1, U);
        corner(1, o, 1, S, -1, U);
        corner(2, o, 1, S, 1, U);
        corner(3, o, -1, S, 1, U);
        SpriteVertex(q[0], p[0], r.mnStartColor, 0, 0);
        SpriteVertex(q[1], p[1], r.mnStartColor, 1, 0);
        SpriteVertex(q[2], p[2], r.mnStartColor, 1, 1);
        SpriteVertex(q[3], p[3], r.mnStartColor, 0, 1);
        mfAddClientPoly(r.mnGlowEffector, 4, q);
    }
}

// ---------------------------------------------------------------- border, echo reply, status page

void CRender3D::mfDrawViewBorder()
{
    const SFrameDef& f = gFrameDef;
    // A view that starts at the left edge has no border drawn, whatever its mnY is.
    if (!f.mnX)
        return;
    int   pic = mfLoadPic(CV_r_BorderTexture.mpString ? CV_r_BorderTexture.mpString : "Detail/darkgrn", 0);
    SRGBA c = { 252 / 255.0f, 252 / 255.0f, 252 / 255.0f, 1 };
    // The left and right strips take the full height, and the top and bottom ones only the view's
    // width, so no area is covered twice. For an 800 x 600 screen with a 640 x 480 view at (80,
    // 60), the side strips are 80 x 600 at x 0 and 720, and the others 640 x 60 at y 0 and 540.
    SScreenRect r[4] = {
        { 0, 0, f.mnX, mnHeight },
        { f.mnX + f.mnWidth, 0, mnWidth - f.mnX - f.mnWidth, mnHeight },
        { f.mnX, 0, f.mnWidth, f.mnY },
        { f.mnX, f.mnY + f.mnHeight, f.mnWidth, mnHeight - f.mnY - f.mnHeight },
    };
    for (SScreenRect& rect : r)
    {
        // The source rectangle is the strip's own screen rectangle, so the texture position
        // follows the screen position and not the corner of each strip. It is a copy, which keeps
        // the source and destination separate objects.
        SScreenRect src = rect;
        mfDrawPartialPicForNum(pic, &rect, &src, &c, 0);
    }
}

int CRender3D::mfDrawEchoReply(unsigned int ms)
{
    mfSetFont(12);
    char text[64];
    // A time that is negative when read as signed is shown as 0.
    snprintf(text, sizeof text, "echo reply: %lu  ", (unsigned long)((int)ms < 0 ? 0 : ms));
    // Right-aligns the text, counting 8 pixels for each character. A reply of 45 makes 16
    // characters with the two trailing spaces, so the text starts 128 pixels from the right edge.
    if (gServices.pTextX)
        *gServices.pTextX = mnWidth - 8 * (int)strlen(text);
    if (gServices.pTextY)
        *gServices.pTextY = mnHeight - 8;
    return mfDrawText(text, 0, -1, 1);
}

// One line of a status page: at x 4, bottom-aligned above the lines before.
static void StatusLine(CRender3D* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Sets only the x position; mfPrintRenderStatus sets the y position once, before its first line.
// Text beyond 255 characters is cut off.
static void StatusLine(CRender3D* r, const char* fmt, ...)
{
    char    text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (gServices.pTextX)
        *gServices.pTextX = 4;
    r->mfDrawText(text, 3, -1, 1);
}

// Prints the page chosen by scr_printrenderstatus. Lines stack upwards, so each page prints its
// heading last to have it on top.
void CRender3D::mfPrintRenderStatus(int)
{
    static CVariable* var = nullptr;
    static int        counter = 1;
    static float      previous = -1, frameTime = 0;
    // Looked up until the engine has registered it.
    if (!var && gServices.fnFindVar)
        var = gServices.fnFindVar("scr_printrenderstatus");
    if (!var)
        return;
    // The clock is sampled on every tenth call, and the difference is divided by ten for an
    // average frame time: 0.2 seconds over ten calls gives 0.02, shown as 50 fps. The first sample
    // only sets previous, where -1 means no sample yet. If the time has not moved, the old average
    // stays.
    if (counter <= 0)
    {
        float now = gRenderBuf.fTime;
        if (previous != -1 && now != previous)
            frameTime = (now - previous) * 0.1f;
        previous = now;
        counter = 10;
    }
    counter--;
    // Until two samples exist there is no average, so nothing at all is printed; this also keeps
    // the division below away from zero.
    if (frameTime == 0)
        return;
    mfSetFont(0);
    if (gServices.pTextY)
        *gServices.pTextY = mnHeight - 8;
    StatusLine(this, "Game fps: %f\n", 1 / frameTime);
    const SLevelDrawStats& l = gLevelDrawStats;
    const SCurveStats&     c = gCurveStats;
    const SClientPolyStats& p = gClientPolyStats;
    switch (var->mnValue)
    {
    case 2:
        StatusLine(this, "Num Indices: %i\n", l.mnFaceIndices);
        StatusLine(this, "Num Verts: %i\n", l.mnFaceVerts);
        StatusLine(this, "Num Rend. Details: %i\n", l.mnRendDetails);
        StatusLine(this, "Num Calc. Details: %i\n", l.mnCalcDetails);
        StatusLine(this, "Num Rend Polys: %i\n", l.mnFacesDrawn);
        StatusLine(this, "Num BSP Occluded Polys: %i\n", l.mnFacesTested);
        StatusLine(this, "\nPolys status info:\n");
        break;
    case 3:
        StatusLine(this, "Num Indices: %i\n", c.mnIndices);
        StatusLine(this, "Num Verts: %i\n", c.mnVerts);
        StatusLine(this, "BBox Clip: %i\n", c.mnBoxClip);
        StatusLine(this, "BBox In: %i\n", c.mnBoxIn);
        StatusLine(this, "BBox Out: %i\n", c.mnBoxOut);
        StatusLine(this, "Sphere Clip: %i\n", c.mnSphereClip);
        StatusLine(this, "Sphere In: %i\n", c.mnSphereIn);
        StatusLine(this, "Sphere Out: %i\n", c.mnSphereOut);
        StatusLine(this, "Num Render Curves: %i\n", c.mnDrawn);
        StatusLine(this, "Num BSP Occlude Curves: %i\n", c.mnTested);
        StatusLine(this, "\nCurves status info:\n");
        break;
    case 5:
        StatusLine(this, "Num Indices: %i\n", p.mnPolyIndices);
        StatusLine(this, "Num Verts: %i\n", p.mnPolyVerts);
        StatusLine(this, "Num Render Client Polys: %i\n", p.mnPolysDrawn);
        StatusLine(this, "Num Occluded Client Polys: %i\n", p.mnPolysTested);
        StatusLine(this, "\nClient Polygons status info:\n");
        break;
    case 8:
        StatusLine(this, "Num Indices: %i\n", l.mnMeshIndices);
        StatusLine(this, "Num Verts: %i\n", l.mnMeshVerts);
        StatusLine(this, "Num Rend. Meshs: %i\n", l.mnMeshesDrawn);
        StatusLine(this, "Num Occlude Meshs: %i\n", l.mnMeshesTested);
        StatusLine(this, "\nTriMeshs status info:\n");
        break;
    case 4:
        // A lambda without captures converts to a plain function pointer, so the render object is
        // passed through the void pointer. The text goes through "%s" so that a percent sign in it
        // is not taken as a format.
        gfMotionPrintStatus([](void* r, const char* text) { StatusLine(static_cast<CRender3D*>(r), "%s", text); },
                            this);
        break;
    case 6:
        StatusLine(this, "Num Indices: %i\n", gEffectStats.mnPolyIndices);
        StatusLine(this, "Num Verts: %i\n", gEffectStats.mnPolyVerts);
        StatusLine(this, "Num Render AnimPolys: %i\n", gEffectStats.mnAnimPolys);
        StatusLine(this, "Num Occluding AnimPolys: %i\n", gEffectStats.mnAnimPolysTested);
        StatusLine(this, "Num Render Polys: %i\n", gEffectStats.mnPolys);
        StatusLine(this, "Num Occluding Polys: %i\n", gEffectStats.mnPolysTested);
        StatusLine(this, "\nBlended Polygons status info:\n");
        break;
    case 7:
        StatusLine(this, "Num Indices: %i\n", gEffectStats.mnPartIndices);
        StatusLine(this, "Num Verts: %i\n", gEffectStats.mnPartVerts);
        StatusLine(this, "Num Render Particles: %i\n", gEffectStats.mnParticles);
        StatusLine(this, "Num Render Particle Sprays: %i\n", gEffectStats.mnSprays);
        StatusLine(this, "Num Added Particle Sprays: %i\n", gEffectStats.mnSpraysAdded);
        StatusLine(this, "\nParticles status info:\n");
        break;
    case 9:
        PrintTerrainStatus([](void* r, const char* text) { StatusLine(static_cast<CRender3D*>(r), "%s", text); },
                           this);
        break;
    case 10:
        mfPrintTextureStats();
        break;
    // Values without a page of their own get the general page. The fence lines appear only when
    // there are VAR chunks, and the overdraw line only while it is being measured.
    default:
        StatusLine(this, "Render Elements: %i\n", mnStatElements);
        StatusLine(this, "Render Effectors: %i\n", mnStatEffectors);
        StatusLine(this, "Render vertexes: %i\n", mnStatVerts);
        StatusLine(this, "Render triangles: %i\n", mnStatIndices / 3);
        StatusLine(this, "Render triangles by pass: %i\n", mnStatIndicesByPass / 3);
        if (gRenderBuf.nVARChunks)
        {
            StatusLine(this, "Num non finished fences: %i\n", mnStatUnfinishedFences);
            StatusLine(this, "Num fences: %i\n", mnStatFences);
        }
        // The average number of times a pixel was drawn: a sum of 960000 on an 800 x 600 screen
        // prints 2.00. The cast makes both the product and the division floating point.
        if (CV_r_MeasureOverdraw.mnValue && mnWidth > 0 && mnHeight > 0)
            StatusLine(this, "Overdraw: %.2f\n", mOverdrawSum / ((float)mnWidth * mnHeight));
        StatusLine(this, "\nGeneral status info:\n");
        break;
    }
    // The effector and material of the surface the last weapon trace hit.
    SSurface* hit = gServices.ppHitSurface ? static_cast<SSurface*>(*gServices.ppHitSurface) : nullptr;
    if (hit && hit->effector)
    {
        if (const CMaterial* m = hit->effector->mpMaterial)
            StatusLine(this, "Hit Effector: %s,     Material: %s\n\n", hit->effector->msName, m->mName);
        else
            StatusLine(this, "Hit Effector: %s,     Material: NULL\n\n", hit->effector->msName);
    }
    CModelBsp* w = gpCurWorld;
    if (w && w->mbLoaded && w->mNumLeafs > 0)
    {
        // The leaf number is the pointer's distance from the start of the leaf array, or -1 when
        // no leaf was returned.
        SBspLeaf* leaf = w->mfPointInLeaf(gView.mOrigin);
        StatusLine(this, "Leaf Occlude: %d\n", leaf ? (int)(leaf - w->mLeafs.mpData) : -1);
    }
}
