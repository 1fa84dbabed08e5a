// Poly blends: textured quads for an entity (glows, sprites, coronas, the
// sun disc, beams), each oriented by an orient record or facing the viewer.
// The animated kind also steps its stages' texture sequences per quad.
#include "RenderDll/Common/RendElements/REEffects.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Draws an entity as one or more textured quads put into the shared render buffer. A script is
// compiled first into scales, a type, a list of orients and decay styles. At draw time a fill
// takes the current entity, mfGetColor works out its position and colour or rejects it, and
// mfFillQuad builds the four corners once per orient. The animated kind also looks up each quad's
// texture per pass in tables that last for one batch, and links quads of the same texture into a
// chain kept in the normals stream. Both kinds count their work in gEffectStats.
SEffectStats gEffectStats;

// A parameter can arrive as the quoted name or as the plain value, and a non-empty name wins. The
// result is null when there is no name and value is null, so the messages print it through a
// check.
static const char* Word(const char* name, const char* value) { return name && *name ? name : value; }
static float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }     // NaN gives 0

CREPolyBlend_Base::CREPolyBlend_Base() { mpOrients[0] = &gOrients[0]; }

// Reads decimal indexes into gOrients: "1 3" gives mpOrients[0] = &gOrients[1], mpOrients[1] =
// &gOrients[3] and mnOrients = 2. What was read before a stop is kept.
void CREPolyBlend_Base::mfCompileOrients(const char* text)
{
    const char* ef = gpTokenItemName ? gpTokenItemName : "";
    if (!text)
    {
        gpSystem->mfPrintf(5, "Can't declare orient for effector '%s'\n", ef);
        return;
    }
    int n = 0;
    const char* p = text;
    while (n < MAX_BLEND_ORIENTS)
    {
        char* end;
        long v = strtol(p, &end, 10);
        // strtol leaves end at p when it finds no number, which covers both the end of the list
        // and a stray word.
        if (end == p)
            break;
        p = end;
        // The index goes straight into the table, so it must lie in 0 to gnOrients - 1. A bad one
        // ends the list: with 10 orients, "0 99 1" keeps orient 0 alone.
        if (v < 0 || v >= gnOrients)
        {
            gpSystem->mfPrintf(3, "Can't declare %d orient (Use Ortho mode)\n", (int)v);
            break;
        }
        mpOrients[n++] = &gOrients[v];
    }
    // p still equals text only when the very first read found no number; a list stopped by a bad
    // index has moved p on and printed its own message.
    if (!n && p == text)
        gpSystem->mfPrintf(5, "Can't declare orient for effector '%s'\n", ef);
    // n may be 0, and then the fills loop over no orients and put no quads.
    mnOrients = n;
    if (n && mpOrients[0] == &gOrients[0])
        mnFlags |= PB_FLAG_ORIENT0;
}

// "Decay a b t" with its numbers, from the quoted word and the value, or
// from the value alone.
static bool DecayStyle(const char* name, const char* value, float* abt, bool* numbers)
{
    // With a quoted word the numbers are the whole value; otherwise the value reads like "Decay 1
    // 0 2" and they start after its first five letters.
    const char* kind = name && *name ? name : value;
    const char* nums = name && *name ? value : nullptr;
    if (!kind || strncasecmp(kind, "Decay", 5))
        return false;
    if (!nums)
        nums = kind + 5;
    *numbers = nums && sscanf(nums, "%f %f %f", &abt[0], &abt[1], &abt[2]) == 3;
    // True says only that the word is Decay. A failed sscanf may already have stored one or two
    // numbers in abt, so the caller must look at numbers before using them.
    return true;
}

// An unknown Type or style word is reported and leaves its fields as they were, and the result is
// 1 all the same. A null script skips the loop.
int CREPolyBlend_Base::mfCompile(char* script, int)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "Trace" }, { 2, "Type" }, { 3, "Scale" }, { 4, "ScalX" }, { 5, "ScalY" }, { 6, "Orients" },
        { 7, "RGBStyle" }, { 8, "AlphaStyle" }, { 0, nullptr } };
    const char* ef = gpTokenItemName ? gpTokenItemName : "";
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, table, &name, &value)) > 0)
    {
        const char* w = Word(name, value);
        switch (id)
        {
        case 1: mnFlags |= PB_FLAG_TRACE; break;
        case 2:
            if (w && !strcasecmp(w, "Beam"))
                mnType = 1;
            else
                gpSystem->mfPrintf(3, "unknown Type parameter '%s' in Effector '%s' (CREPolyBlend)\n", w ? w : "", ef);
            break;
        // Sets both axes, so the order in the script counts: Scale 4 then ScalY 2 gives 4 by 2,
        // the other way round 4 by 4.
        case 3: mScaleX = mScaleY = ParseFloat(w); break;
        case 4: mScaleX = ParseFloat(w); break;
        case 5: mScaleY = ParseFloat(w); break;
        case 6: mfCompileOrients(w); break;
        case 7: case 8:
        {
            float abt[3] = { 1, 0, 1 };
            bool  numbers = false;
            if (!DecayStyle(name, value, abt, &numbers))
            {
                if (id == 7)
                    gpSystem->mfPrintf(3, "unknown RgbStyle parameter '%s' in Effector '%s' (CREPolyBlend)\n",
                                       w ? w : "", ef);
                break;
            }
            if (!numbers)
            {
                gpSystem->mfPrintf(3, "missing RgbStyle Decay value in Effector '%s' (skipped) (CREPolyBlend)\n", ef);
                // Puts back all three defaults, so a partly read triple such as "Decay 5" can't
                // mix with them. The style is still switched on below.
                abt[0] = 1, abt[1] = 0, abt[2] = 1;
            }
            if (id == 7)
            {
                mbColorDecay = 1;
                mColorStart = abt[0], mColorEnd = abt[1], mColorDecayTime = abt[2];
            }
            else
            {
                mbAlphaDecay = 1;
                mAlphaStart = abt[0], mAlphaEnd = abt[1], mAlphaDecayTime = abt[2];
            }
            break;
        }
        }
    }
    return 1;
    TRACE_CATCH("CREPolyBlend_Base::mfCompile")
}

// The table has four entries per style, k picking one of them. Without a table, or with a style
// outside 0 to 255, the factor is 1 and leaves the colour unchanged.
static float LightStyle(int n, int k)
{
    if (!gFrameDef.mpLightStyles || n < 0 || n > 255)
        return 1;
    return gFrameDef.mpLightStyles[n * 4 + k];
}

// Returns 0 when there is nothing to draw, which only a flare with no visible strength causes.
// Otherwise one source decides the colour: the flare first, then the entity's colour with its
// light style, or the decay styles when one is set.
int CREPolyBlend_Base::mfGetColor(SRenderEntity* e, float* origin, float* color)
{
    // Placed 2000 units from the viewer along the light direction, the sun moves with the viewer
    // and keeps its distance.
    if (e->mnFlags & RF_SUN)
        for (int k = 0; k < 3; k++)
            origin[k] = gView.mOrigin[k] + 2000 * gLightDir[k];
    else if (e->mnFlags & RF_VIEWERRELATIVE)
    {
        // Here the entity's origin is an offset from the viewer, not a place in the world.
        for (int k = 0; k < 3; k++)
            origin[k] = gView.mObjViewOrigin[k] + e->mOrigin[k];
        origin[2] += 2000;
    }
    else
        memcpy(origin, e->mOrigin, sizeof(float) * 3);
    for (int k = 0; k < 4; k++)
        color[k] = e->mColor[k] / 255.0f;
    // Zero red, green and blue count as no colour set and become opaque white, so { 0, 0, 0, 128 }
    // gives 1, 1, 1, 1.
    if (!e->mColor[0] && !e->mColor[1] && !e->mColor[2])
        color[0] = color[1] = color[2] = color[3] = 1;
    if ((e->mnLightSource & ENT_LIGHT_SOURCE_FLARE) && e->mpFlare)
    {
        float vis[4];
        static_cast<CREFlare*>(e->mpFlare)->mfVisibleColor(vis);
        // Written as a negation so that a NaN strength also counts as invisible.
        if (!(vis[3] > 0))
            return 0;
        // The strength goes into the colour because alpha is fixed at 1: (1, 0.5, 0) at strength
        // 0.5 gives (0.5, 0.25, 0).
        for (int k = 0; k < 3; k++)
            color[k] = Clamp01(vis[k] * vis[3]);
        color[3] = 1;
        return 1;
    }
    if (!mbColorDecay && !mbAlphaDecay)
    {
        // The entity's colour lit by its light style.
        for (int k = 0; k < 3; k++)
            color[k] = Clamp01(color[k] * LightStyle(e->mnLightStyle, k));
        color[3] = 1;
        return 1;
    }
    const float now = gFrameDef.mTime, age = now - e->mTime.mStartTime;
    // With a decay style on, the entity's own colour and its light style are replaced by this
    // base.
    color[0] = color[1] = color[2] = 252 / 255.0f;
    color[3] = 1;
    if (mbColorDecay)
    {
        float t = mColorDecayTime != 0 ? mColorDecayTime : 1;
        for (int k = 0; k < 3; k++)
            color[k] = Clamp01(age / t * (252 / 255.0f));
    }
    if (mbAlphaDecay)
    {
        float t = mAlphaDecayTime != 0 ? mAlphaDecayTime : 1;
        // Once the time is over v stays at 1 and holds the end value. For "Decay 1 0 2", an age of
        // 0.5 gives v = 0.25 and alpha 0.75, and an age of 3 gives 0. t stands in for a zero time,
        // which could not be divided by.
        float v = now - 0.001f > mAlphaDecayTime + e->mTime.mStartTime ? 1 : age / t;
        color[3] = Clamp01(mAlphaStart + v * (mAlphaEnd - mAlphaStart));
    }
    return 1;
}

static void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Builds one quad in the packed colour; a null orient faces the viewer. The caller must have made
// room for 4 vertices and 6 indices.
void CREPolyBlend_Base::mfFillQuad(SRenderEntity* e, const float* origin, uint32_t color, const SOrient* o)
{
    float P[3] = { origin[0], origin[1], origin[2] };
    // In a portal view the point is reflected in the clip plane: d is its signed distance, and
    // moving it by -2d turns a distance of 5 into -5.
    if (gView.mnFlags & VIEW_PORTAL)
    {
        float d = P[0] * gView.mClipNormal[0] + P[1] * gView.mClipNormal[1] + P[2] * gView.mClipNormal[2] -
                  gView.mClipDist;
        for (int k = 0; k < 3; k++)
            P[k] -= 2 * d * gView.mClipNormal[k];
    }
    float X[3], Y[3];
    for (int k = 0; k < 3; k++)
    {
        P[k] += o ? o->mOrigin[k] : 0;
        // Bit 0 of the orient's flags takes the view's axes in place of its own, while its origin
        // offset still applies.
        bool facing = !o || (o->mnFlags & 1);
        X[k] = facing ? gView.mAxes[1][k] : o->mAxisX[k];
        Y[k] = facing ? gView.mAxes[2][k] : o->mAxisY[k];
        // Turning one axis round reverses the winding of the corners, which the mirrored view also
        // reverses.
        if (gView.mnFlags & VIEW_MIRRORED)
            Y[k] = -Y[k];
    }
    float sx = mScaleX, sy = mScaleY;
    // A zero X scale stands for the default half size of 10 on both axes, whatever mScaleY holds.
    if (mScaleX == 0)
        sx = sy = 10;
    else if (mScaleX < 0)
    {
        // A negative X scale makes the size grow with distance, so the quad looks equally big from
        // near and far: -0.2 at distance 500 gives a half width of 10.
        float d[3] = { P[0] - gView.mOrigin[0], P[1] - gView.mOrigin[1], P[2] - gView.mOrigin[2] };
        float dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        sx = dist * mScaleX * -0.1f;
        sy = dist * mScaleY * -0.1f;
    }
    float c[4][3];
    if (mnType == 1)
    {
        float u[3] = { e->mOrigin[0] - e->mOrigin2[0], e->mOrigin[1] - e->mOrigin2[1], e->mOrigin[2] - e->mOrigin2[2] };
        float len = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        // A beam of no length gets a zero direction instead of a division by zero, and its quad
        // collapses to a point.
        for (int k = 0; k < 3; k++)
            u[k] = len > 0 ? u[k] / len : 0;
        float w[3];
        // w lies across the beam and is not normalised, so the beam narrows as it lines up with
        // the view axis.
        Cross(u, gView.mAxes[2], w);
        // sx is the half width at mOrigin2 and sy the one at mOrigin, so different scales give a
        // tapered beam.
        for (int k = 0; k < 3; k++)
        {
            c[0][k] = e->mOrigin2[k] + sx * w[k];
            c[1][k] = e->mOrigin2[k] - sx * w[k];
            c[2][k] = e->mOrigin[k] - sy * w[k];
            c[3][k] = e->mOrigin[k] + sy * w[k];
        }
    }
    else
        for (int k = 0; k < 3; k++)
        {
            c[0][k] = P[k] + sx * X[k] + sy * Y[k];
            c[1][k] = P[k] - sx * X[k] + sy * Y[k];
            c[2][k] = P[k] - sx * X[k] - sy * Y[k];
            c[3][k] = P[k] + sx * X[k] - sy * Y[k];
        }
    gfRB_PutQuad(c, color);
}

static uint32_t Pack(const float* c)
{
    uint32_t out = 0;
    for (int k = 0; k < 4; k++)
        out |= (uint32_t)(Clamp01(c[k]) * 255.0f + 0.5f) << (8 * k);
    return out;
}

static SRenderEntity* FillEntity() { return gpCurEntity ? gpCurEntity : gpLightEntity; }

void CREPolyBlend::mfFill()
{
    SRenderEntity* e = FillEntity();
    float origin[3], color[4];
    if (!e || !mfGetColor(e, origin, color))
        return;
    uint32_t packed = Pack(color);
    for (int i = 0; i < mnOrients; i++)
    {
        // Room is asked for quad by quad. A refusal drops the remaining orients and leaves mnPolys
        // uncounted.
        if (!gfRB_CheckOverflow(4, 6))
            return;
        mfFillQuad(e, origin, packed, mpOrients[i]);
        gEffectStats.mnPolyVerts += 4;
        gEffectStats.mnPolyIndices += 6;
    }
    gEffectStats.mnPolys++;
}

int CREPolyBlend::mfCullObject(void*)
{
    gEffectStats.mnPolysTested++;
    return 0;
}

// The int a carries the bits of a float time, so they are copied over; a cast would convert the
// number. With no entity or a colour decay time of 0 the effect stays active.
int CREPolyBlend::mfIsActive(void* object, int a, int)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    float          time;
    memcpy(&time, &a, sizeof time);
    return mColorDecayTime == 0 || !e || e->mTime.mStartTime + mColorDecayTime >= time;
}

// ---------------------------------------------------------------- animated

enum { ANIM_ROWS = 4, ANIM_SLOTS = 32 };
// An entry counts only while its slot in rb.AnimTextures is filled, so a new batch need not clear
// this table.
static int gAnimLastQuad[ANIM_ROWS][ANIM_SLOTS];   // last vertex of each texture's chain
// Shared by all effectors, it limits the full-table message to one a frame.
static int gnAnimWarnFrame = -1;

// The word goes, bit for bit, into the fourth element of a vertex's normal, so a quad's four
// vertices carry four words. Without a normals buffer nothing is chained.
static void PutChain(int vertex, int k, uint32_t w)
{
    if (gRenderBuf.pNormals)
        memcpy(gRenderBuf.pNormals + (size_t)(vertex + k) * 4 + 3, &w, 4);
}

void CREAnimPolyBlend::mfFill()
{
    SRenderBuf&    rb = gRenderBuf;
    SRenderEntity* e = FillEntity();
    float origin[3], color[4];
    if (!e || !mfGetColor(e, origin, color))
        return;
    SEffector* ef = rb.pCurEffector;
    int rows = ef ? ef->mPasses.mnUse : 0;
    if (rows > ANIM_ROWS)
        rows = ANIM_ROWS;
    uint32_t packed = Pack(color);
    for (int i = 0; i < mnOrients; i++)
    {
        if (!gfRB_CheckOverflow(4, 6))
            return;
        // A fresh batch starts its texture tables again.
        if (rb.nVerts == 0)
        {
            memset(rb.AnimTextures, 0, sizeof rb.AnimTextures);
            memset(rb.AnimFirstQuad, 0, sizeof rb.AnimFirstQuad);
        }
        // The frame of every pass for this quad, and its slot in the pass's table.
        int  slots[ANIM_ROWS];
        bool full = false;
        int  chainRow = -1;
        for (int j = 0; j < rows; j++)
        {
            slots[j] = -1;
            SEfPass&   pass = ef->mPasses.mpData[j];
            STexLayer* st = pass.mLayers.mnUse ? pass.mLayers.mpData[0] : nullptr;
            if (!st || (!st->mpTexPic && !st->mpSequence))
                continue;
            st->mfUpdateSequence(&e->mTime, 2 * i);
            // Checked again after the update, as a layer may come in with a sequence and no
            // picture yet.
            if (!st->mpTexPic)
                continue;
            // Slots fill from the front, so the first empty one ends the search and is where a new
            // texture goes.
            int s = 0;
            while (s < ANIM_SLOTS && rb.AnimTextures[j][s] && rb.AnimTextures[j][s] != st->mpTexPic)
                s++;
            if (s == ANIM_SLOTS)
                full = true;
            slots[j] = s;
            if (chainRow < 0)
                chainRow = j;
        }
        // Decided before any vertex is put, so a skipped quad leaves the buffer and the tables as
        // they were.
        if (full)
        {
            if (gnAnimWarnFrame != gnRenderFrame)
            {
                gnAnimWarnFrame = gnRenderFrame;
                gpSystem->mfPrintf(3, "CREAnimPolyBlend: more than %d textures in one batch of Effector '%s' (quad skipped)\n",
                                   ANIM_SLOTS, ef ? ef->msName : "");
            }
            continue;
        }
        // Read before mfFillQuad adds the quad at these positions.
        int first = rb.nVerts, firstIndex = rb.nIndices;
        mfFillQuad(e, origin, packed, mpOrients[i]);
        // The quad's chain: vertices, first index, indices, the next quad of
        // its texture. One chain runs through the quads, that of the first
        // pass with a texture.
        PutChain(first, 0, 4);
        PutChain(first, 1, (uint32_t)firstIndex);
        PutChain(first, 2, 6);
        // 0 ends the chain. It can't be mistaken for a link, as the quad at vertex 0 has none
        // before it.
        PutChain(first, 3, 0);
        for (int j = 0; j < rows; j++)
        {
            int s = slots[j];
            if (s < 0)
                continue;
            if (!rb.AnimTextures[j][s])
            {
                rb.AnimTextures[j][s] = ef->mPasses.mpData[j].mLayers.mpData[0]->mpTexPic;
                // Stored plus one, so that 0 can mean an empty slot even though a quad may start
                // at vertex 0.
                rb.AnimFirstQuad[j][s] = first + 1;
            }
            else if (j == chainRow)
                PutChain(gAnimLastQuad[j][s], 3, (uint32_t)first);
            // With one pass and quads at vertices 0, 4 and 8 using textures A, B, A, AnimFirstQuad
            // holds 1 and 5, and the last word of quad 0 becomes 8.
            gAnimLastQuad[j][s] = first;
        }
        gEffectStats.mnPolyVerts += 4;
        gEffectStats.mnPolyIndices += 6;
    }
    gEffectStats.mnAnimPolys++;
}

int CREAnimPolyBlend::mfCullObject(void* object)
{
    gEffectStats.mnAnimPolysTested++;
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    return e && mfCullSphere(e->mOrigin, 100) == 2 ? 1 : 0;
}

// The effect ends as soon as one non-looping sequence in any layer has played through.
int CREAnimPolyBlend::mfIsActive(void* object, int a, int)
{
    SRenderEntity* e = static_cast<SRenderEntity*>(object);
    SEffector*     ef = nullptr;
    float          time;
    memcpy(&time, &a, sizeof time);
    if (e)
        ef = e->mpEffector;
    if (!ef || !e)
        return 1;
    for (int j = 0; j < ef->mPasses.mnUse; j++)
    {
        SEfPass& pass = ef->mPasses.mpData[j];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            STexSequence* s = pass.mLayers.mpData[l]->mpSequence;
            if (!s || !(s->mFrameTime > 0) || s->mbLoop)
                continue;
            // With 8 frames of 0.1 seconds, an age of 0.75 gives 7.5 and goes on, while 0.85 gives
            // 8.5 and ends the effect.
            if ((time - e->mTime.mStartTime) / s->mFrameTime >= s->mnFrames)
                return 0;
        }
    }
    return 1;
}
