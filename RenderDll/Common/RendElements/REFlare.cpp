// Flares: coronas over the level's light points. The properties element of
// an effector makes one instance per world-effect surface; each time the
// world walk reaches the surface, the instance projects its light, works out
// the corona's colour and enqueues the corona with its own entity, which the
// flare effector's poly blend draws through the driver's depth test.
#include "RenderDll/Common/RendElements/REEffects.h"
#include "Engine/App/EngineServices.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/LevelFormat.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderFeatures.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Tests light coronas for one view and enqueues those that pass, together with a table of frame
// entities that grows as they are added. mfCompile fills the shared properties from script text,
// and mfCreateInstance builds a flare and its entity from a surface record. The surface cull calls
// both end in mfTestFlare, which updates the per-view record in mViews, appends the entity to
// gFrameEntities and puts the resulting number into the draw key. Each record keeps its fade state
// between frames, and gfCoronaFade turns that state into a brightness ramp.
static SRenderEntity* gFrameEntities[MAX_RENDER_ENTITY + 1];

static int gnFrameEntitiesBrought = 0;

// While the frame still points at another array, its own count is the answer. Once the entities
// have moved into gFrameEntities, mnNumEntities includes appended ones, so the count saved at the
// move is returned instead.
int gfFrameEntitiesBrought()
{
    return gFrameDef.mpEntities == gFrameEntities ? gnFrameEntitiesBrought : gFrameDef.mnNumEntities;
}

// Returns the entity's number, or 0 when there is no room. Slot 0 is never handed out, even for an
// empty frame, so callers can treat 0 as failure.
int gfAppendFrameEntity(SRenderEntity* e)
{
    // The engine's array has no room to spare: the frame's entities move
    // into one of the full key range the first time something is appended.
    if (gFrameDef.mpEntities != gFrameEntities)
    {
        int n = gFrameDef.mnNumEntities;
        if (n > MAX_RENDER_ENTITY + 1)
            n = MAX_RENDER_ENTITY + 1;
        if (n < 0)
            n = 0;
        memset(gFrameEntities, 0, sizeof gFrameEntities);
        if (gFrameDef.mpEntities && n)
            memcpy(gFrameEntities, gFrameDef.mpEntities, sizeof(SRenderEntity*) * (size_t)n);
        gFrameDef.mpEntities = gFrameEntities;
        gFrameDef.mnNumEntities = n;
        gnFrameEntitiesBrought = n;
    }
    int n = gFrameDef.mnNumEntities < 1 ? 1 : gFrameDef.mnNumEntities;
    // The top numbers of the range are left for the bone entities. With 10 of them, the last
    // number given out here is MAX_RENDER_ENTITY - 10.
    int bones = gfBoneEntityCount();
    if (n > MAX_RENDER_ENTITY - bones)
        return 0;
    gFrameEntities[n] = e;
    gFrameDef.mnNumEntities = n + 1;
    return n;
}

// Each style takes four floats in the table, so component 2 of style 3 is at index 14. With no
// table, or a style outside 0 to 255, the answer is 1, which leaves the light at full strength.
static float StyleColor(int style, int k)
{
    if (!gFrameDef.mpLightStyles || style < 0 || style > 255)
        return 1;
    return gFrameDef.mpLightStyles[style * 4 + k];
}

// ---------------------------------------------------------------- properties

int CREFlareProp::mfCompile(char* script, int)
{
    TRACE_TRY
    static const STokenDesc table[] = {
        { 1, "Flare" }, { 2, "RgbStyle" }, { 3, "ColorScale" }, { 5, "EmitType" }, { 4, "Offset" },
        { 6, "NoBreakable" }, { 7, "NoLStyle" }, { 0, nullptr } };
    SEffector*  owner = gpEfCompiling;
    const char* en = owner ? owner->msName : "";
    char* name;
    char* value;
    int id;
    while (script && (id = EfNextItem(&script, table, &name, &value)) > 0)
    {
        // An argument may arrive as the item's name or as its value; the name wins when it is not
        // empty.
        const char* w = name && *name ? name : value;
        bool missing = !w || !*w;
        switch (id)
        {
        case 1:
            if (missing)
            {
                gpSystem->mfPrintf(3, "missing Flare argument for Flare Stage in Effector '%s'\n", en);
                break;
            }
            mpFlareEffector = gpRenderer ? gpRenderer->mfEfForName(w, -1, 2, 0) : nullptr;
            // An effector that was not found, or that carries the 0x20000 flag, is dropped here.
            // The compile then returns 0 unless a later Flare item supplies a usable one.
            if (mpFlareEffector && (mpFlareEffector->mnFlags & (EF_NOTFOUND | 0x20000)))
                mpFlareEffector = nullptr;
            break;
        case 2:
        {
            if (missing)
            {
                gpSystem->mfPrintf(3, "missing RgbStyle argument for Light Stage in Effector '%s'\n", en);
                break;
            }
            // The word, then what follows it (in the value, or after the word).
            char word[32];
            const char* rest = nullptr;
            if (name && *name)
            {
                snprintf(word, sizeof word, "%s", name);
                rest = value;
            }
            else
            {
                int len = 0;
                // The copy stops at 31 characters to leave room for the terminator. For "Fixed 1 0
                // 0" the word is "Fixed", and rest begins one character past the space, at "1 0
                // 0".
                while (w[len] && w[len] != ' ' && len < 31)
                    len++;
                snprintf(word, sizeof word, "%.*s", len, w);
                rest = w[len] ? w + len + 1 : nullptr;
            }
            if (rest && !*rest)
                rest = nullptr;
            if (!strcasecmp(word, "Poly"))
                mnColorMode = 2;
            else if (!strcasecmp(word, "LightStyle"))
            {
                mnColorMode = 3;
                mnLightStyle = rest ? ParseInt(rest) : 0;
                if (!rest)
                    gpSystem->mfPrintf(3, "missing RgbStyle LightStyle value in Effector '%s' (use 0)\n", en);
            }
            else if (!strcasecmp(word, "Fixed"))
            {
                mnColorMode = 1;
                if (rest)
                {
                    ParseColor(rest, mFixedColor);
                    EfSwapColor(mFixedColor);
                }
                else
                {
                    gpSystem->mfPrintf(3, "missing RgbStyle Fixed value in Effector '%s' (use 1.0)\n", en);
                    mFixedColor[0] = mFixedColor[1] = mFixedColor[2] = 252 / 255.0f;
                    mFixedColor[3] = 1;
                }
            }
            else
                mnColorMode = 0;
            break;
        }
        case 3:
            if (missing)
                gpSystem->mfPrintf(3, "missing ColorScale argument for Light Stage in Effector '%s'\n", en);
            else
                mColorScale = ParseFloat(w);
            break;
        case 4:
            if (missing)
                gpSystem->mfPrintf(3, "missing Offset argument for Light Stage in Effector '%s'\n", en);
            else
                mOffset = ParseFloat(w);
            break;
        case 5:
            if (missing)
                gpSystem->mfPrintf(3, "missing EmitType argument for Light Stage in Effector '%s'\n", en);
            else if (!strcasecmp(w, "Poly"))
                mnEmitType = 0;
            else if (!strcasecmp(w, "Point"))
                mnEmitType = 1;
            break;
        case 6:
            if (owner)
                owner->mnFlags |= EF_NOBREAK;
            break;
        case 7: break;
        }
    }
    // Written as a negated test so that a NaN scale is replaced by 1 along with zero and negative
    // ones.
    if (!(mColorScale > 0))
        mColorScale = 1;
    return mpFlareEffector ? 1 : 0;
    TRACE_CATCH("CREFlareProp::mfCompile")
}

// The record is read as 4-byte words: colour at 12 to 14, style at 15, origin at 16 to 18, normal
// at 25 to 27 and base style at 33. The first colour float is therefore at byte 48. A null record
// gives a flare at the origin with style 0.
CRendElement* CREFlareProp::mfCreateInstance(SEffector* ef, SSurface* surface, const void* record)
{
    TRACE_TRY
    const unsigned char* r = static_cast<const unsigned char*>(record);
    CREFlare* f = new CREFlare;
    f->mpProps = this;
    float origin[3] = {};
    if (r)
        for (int k = 0; k < 3; k++)
        {
            f->mColor[k] = LevelFloat(r + 4 * (12 + k));
            origin[k] = LevelFloat(r + 4 * (16 + k));
            f->mNormal[k] = LevelFloat(r + 4 * (25 + k));
        }
    int style = r ? LevelInt(r + 4 * 15) : 0;
    int base = r ? LevelInt(r + 4 * 33) : 0;
    // A style outside the table means none.
    f->mnLightStyle = style >= 0 && style <= 255 ? style : -1;
    // Only styles 128 to 255 can become the flare's own, and EF_NOBREAK turns this off. The base
    // style is passed to the engine's copy call only when it is in range and differs from the
    // flare's style.
    if (ef && !(ef->mnFlags & EF_NOBREAK) && style >= 128 && style <= 255)
    {
        if (base != style && base >= 0 && base <= 255 && gServices.fnCopyLightStyle)
            gServices.fnCopyLightStyle(base, style);
        f->mnOwnStyle = style;
    }
    SRenderEntity* e = static_cast<SRenderEntity*>(gpMalloc->Malloc(sizeof(SRenderEntity), "new CCObject"));
    // The entity starts zeroed, so just the origin, the unit axes, the light source kind and the
    // flare link need setting. Flare and entity point at each other, and mfTestFlare later
    // receives this same entity.
    memset(e, 0, sizeof *e);
    memcpy(e->mOrigin, origin, sizeof origin);
    e->mAxes[0][0] = e->mAxes[1][1] = e->mAxes[2][2] = 1;
    e->mnLightSource = ENT_LIGHT_SOURCE_FLARE;
    e->mpFlare = f;
    f->mpEntity = e;
    if (surface)
        surface->renderentity = e;
    return f;
    TRACE_CATCH("CREFlareProp::mfCreateInstance")
}

// ---------------------------------------------------------------- instance

CREFlare::~CREFlare() {}

int CREFlare::mfCullSurface(SSurface*) { return mfTestFlare(mpEntity, mpProps); }
int CREFlare::mfCullSurfaceLit(SSurface*, unsigned) { return mfTestFlare(mpEntity, mpProps); }

// Weak default each driver's depth read replaces: without one (tests' stub renderers) every tested corona shows.
__attribute__((weak)) void gfReadZBufferBlock(SFlareVisibility* entries, float* out)
{
    int level = gpRenderer ? gpRenderer->mnViewLevel : 0;
    const SFlareVisibility& e = entries[level >= 0 && level < MAX_FLARE_LEVELS ? level : 0];
    out[0] = e.mRed;
    out[1] = e.mGreen;
    out[2] = e.mBlue;
    out[3] = 1;
}

void CREFlare::mfVisibleColor(float* out)
{
    gfReadZBufferBlock(mViews, out);
}

// Returns 0 only when the corona has been enqueued; each earlier exit returns 1. The order
// matters: the fade state is checked before the frame stamp is overwritten, and the colour is
// stored before the entity is appended.
int CREFlare::mfTestFlare(SRenderEntity* e, CREFlareProp* props)
{
    if (!e || !props || !CV_r_Coronas.mnValue || !gpRenderer || !(gpRenderer->mnDeviceFlags & RFT_DEPTH_READ))
        return 1;
    int level = gpRenderer->mnViewLevel;
    if (level < 0 || level >= NUM_FLARE_VIEWS)
        level = NUM_FLARE_VIEWS - 1;
    SFlareVisibility& rec = mViews[level];
    float eye[4], clip[4], ndc[3];
    int   screen[2];
    mfProjectPoint(e->mOrigin, gView.mMatrix, gView.mProjection, eye, clip);
    float w = clip[3];
    // The point must lie strictly inside the clip volume. Testing w first also rejects points at
    // or behind the eye and a NaN w, before the conversion to screen coordinates.
    if (!(w > 0) || fabsf(clip[0]) >= w || fabsf(clip[1]) >= w || fabsf(clip[2]) >= w)
        return 1;
    mfToScreen(clip, ndc, screen);
    if (screen[0] < 0 || screen[0] >= gView.mnViewport[2] || screen[1] < 0 || screen[1] >= gView.mnViewport[3])
        return 1;
    const float now = gFrameDef.mTime;
    // A record not refreshed in this frame or the previous one holds stale fade state, so it
    // restarts as hidden. Dating the fade 2 seconds back means that at a rate of 1 an unseen
    // corona gets 1 - 2 = -1, already past fully dark, and does not fade out from an old sighting.
    if (rec.mnFrame != gnRenderFrame - 1 && rec.mnFrame != gnRenderFrame)
    {
        rec.mbVisible = 0;
        rec.mFadeStart = now - 2.0f;
    }
    rec.mnFrame = gnRenderFrame;

    float f = 1;
    if (mBreakStart != 0 && now + 0.01f >= mBreakStart && now < mBreakEnd)
    {
        // During a break the light drops to nothing in a quarter of a second, stays dark, then
        // returns over the last second. At 0.1 s in, f is 1 - 0.4 = 0.6; with 0.3 s left it is
        // 0.7.
        float d = now - mBreakStart;
        if (d < 0.25f)
            f = 1 - 4 * d;
        else if (mBreakEnd - now < 1)
            f = 1 - (mBreakEnd - now);
        else
            f = 0;
        if (f == -1)
            f = 1;
    }
    float c[4];
    if (props->mnColorMode == 3)
    {
        // The instance's own style takes precedence over the one in the properties. A flare with
        // its own style ignores the break factor, and this mode does not apply mColorScale.
        int style = mnOwnStyle >= 0 ? mnOwnStyle : props->mnLightStyle;
        for (int k = 0; k < 3; k++)
            c[k] = StyleColor(style, k);
        c[3] = 1;
        if (mnOwnStyle >= 0)
            f = 1;
    }
    else
    {
        const float* src = props->mnColorMode == 1 ? props->mFixedColor : mColor;
        float s = props->mColorScale;
        for (int k = 0; k < 3; k++)
            c[k] = s != 1 ? src[k] * s : src[k];
        // The scale also serves as alpha. A colour of 0.8 at scale 0.5 gives 0.4 with alpha 0.5;
        // the break factor below changes only the three colour components.
        c[3] = s;
    }
    if (f != 1)
        for (int k = 0; k < 3; k++)
            c[k] *= f;
    // Type 0 emits from a surface, so colour and alpha follow the cosine between its normal and
    // the direction to the viewer. At 60 degrees off the normal they halve; behind the surface
    // they go negative, and the clamp below makes them 0. A viewer exactly at the light gets 0 as
    // well.
    if (props->mnEmitType == 0)
    {
        float d[3] = { gView.mOrigin[0] - e->mOrigin[0], gView.mOrigin[1] - e->mOrigin[1],
                       gView.mOrigin[2] - e->mOrigin[2] };
        float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        float inv = len2 > 0 ? InvSqrt(len2) : 0;
        float dot = (mNormal[0] * d[0] + mNormal[1] * d[1] + mNormal[2] * d[2]) * inv;
        for (int k = 0; k < 4; k++)
            c[k] *= dot;
    }
    for (int k = 0; k < 4; k++)
        c[k] = c[k] > 0 ? (c[k] < 1 ? c[k] : 1) : 0;
    rec.mRed = c[0];
    rec.mGreen = c[1];
    rec.mBlue = c[2];
    rec.mAlpha = c[3];
    // The bounds test above works relative to the viewport, while the record holds positions with
    // the viewport's corner added.
    rec.mnX = screen[0] + gView.mnViewport[0];
    rec.mnY = screen[1] + gView.mnViewport[1];
    rec.mDepth = eye[2];

    SEffector*    fe = props->mpFlareEffector;
    CRendElement* corona = fe ? fe->mpClientEffect : nullptr;
    if (!corona)
        return 1;
    // The entity joins the frame only when there is a corona element to draw, so a flare without
    // one uses up no entity number. A full table counts as culled.
    int n = gfAppendFrameEntity(e);
    if (!n)
        return 1;
    gfAddRenderItem(fe->mnDrawKey | ((uint32_t)n << RI_ENTITY_SHIFT), corona);
    return 0;
}

// A change of visibility restarts the ramp, dated 1 ms back so that it is already just under way.
// At a rate of 4, 0.1 s after a change, a seen corona gets 0.404 and an unseen one 0.596. The
// result is not limited to the range 0 to 1.
float gfCoronaFade(SFlareVisibility& e, bool seen, float now)
{
    if ((e.mbVisible != 0) != seen)
    {
        e.mbVisible = seen ? 1 : 0;
        e.mFadeStart = now - 0.001f;
    }
    float up = (now - e.mFadeStart) * CV_r_CoronaFade.mValue;
    return seen ? up : 1 - up;
}
