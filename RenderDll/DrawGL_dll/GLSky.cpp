// The sky behind everything (cloud layers over a stepped dome, the six-face
// box, the lightning bolt and its timer) and the sun's lens flares.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Engine/App/EngineServices.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/CommonStandIns.h"
#include "RenderDll/DrawGL_dll/GLCalls.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "Shared/Basic/Random.h"
#include <cmath>
#include <cstring>

int   gnSunGlareFrame = -1;
float gSunGlare = 0;

SEffector* RB_SkyEffector() { return gpSkyEffector; }

// The flash being shown: distance (sky units), fraction and direction.
float gFlashDist, gFlashFrac, gFlashDir[3];

namespace
{

// Fan vertex: grid (row a, column a) for x, (row b, column b) for y, colour level.
struct SFanVert { uint8_t ra, ca, rb, cb, level; };
struct SFan { int n; SFanVert v[6]; };
const SFan gDome[13] = {
    { 4, { { 1, 0, 1, 2, 1 }, { 1, 0, 0, 2, 0 }, { 0, 0, 0, 2, 0 }, { 1, 0, 1, 3, 1 } } },
    { 4, { { 1, 0, 1, 3, 1 }, { 0, 0, 0, 2, 0 }, { 0, 0, 0, 3, 0 }, { 1, 0, 0, 3, 0 } } },
    { 4, { { 1, 1, 1, 2, 1 }, { 1, 1, 0, 2, 0 }, { 0, 1, 0, 2, 0 }, { 1, 1, 1, 3, 1 } } },
    { 4, { { 1, 1, 1, 3, 1 }, { 0, 1, 0, 2, 0 }, { 0, 1, 0, 3, 0 }, { 1, 1, 0, 3, 0 } } },
    { 4, { { 1, 0, 0, 2, 0 }, { 1, 0, 1, 2, 1 }, { 1, 1, 1, 2, 1 }, { 1, 1, 0, 2, 0 } } },
    { 4, { { 1, 0, 0, 3, 0 }, { 1, 0, 1, 3, 1 }, { 1, 1, 1, 3, 1 }, { 1, 1, 0, 3, 0 } } },
    { 4, { { 2, 0, 2, 2, 2 }, { 2, 0, 1, 2, 1 }, { 1, 0, 1, 2, 1 }, { 2, 0, 2, 3, 2 } } },
    { 4, { { 2, 0, 2, 3, 2 }, { 1, 0, 1, 2, 1 }, { 1, 0, 1, 3, 1 }, { 2, 0, 1, 3, 1 } } },
    { 4, { { 2, 1, 2, 2, 2 }, { 2, 1, 1, 2, 1 }, { 1, 1, 1, 2, 1 }, { 2, 1, 2, 3, 2 } } },
    { 4, { { 2, 1, 2, 3, 2 }, { 1, 1, 1, 2, 1 }, { 1, 1, 1, 3, 1 }, { 2, 1, 1, 3, 1 } } },
    { 4, { { 2, 0, 1, 2, 1 }, { 2, 0, 2, 2, 2 }, { 2, 1, 2, 2, 2 }, { 2, 1, 1, 2, 1 } } },
    { 4, { { 2, 0, 1, 3, 1 }, { 2, 0, 2, 3, 2 }, { 2, 1, 2, 3, 2 }, { 2, 1, 1, 3, 1 } } },
    { 6, { { 3, 0, 3, 1, 3 }, { 2, 0, 2, 2, 2 }, { 2, 0, 2, 3, 2 }, { 2, 1, 2, 3, 2 }, { 2, 1, 2, 2, 2 },
           { 2, 0, 2, 2, 2 } } },
};
const int gFaceOrder[6] = { 0, 2, 1, 3, 4, 5 };
const int gFaceAxes[6][3] = { { 3, -1, 2 }, { -3, 1, 2 }, { 1, 3, 2 }, { -1, -3, 2 }, { -2, -1, 3 }, { 2, -1, -3 } };

float Frac() { return (float)NRand() / 32767.0f; }

void SkyToWorld(const float* p, float* out)
{
    for (int k = 0; k < 3; k++)
        out[k] = gView.mOrigin[k] + p[k] / 16;
}

float ClampC(float v) { return v < 0.0125f ? 0.0125f : (v > 0.9875f ? 0.9875f : v); }

// A face corner of the sky cube: its world position and texture coordinates.
void CubeCorner(float s, float t, int face, float* world, float* st)
{
    const float v[3] = { s * 16384, t * 16384, 16384 };
    float c[3];
    for (int j = 0; j < 3; j++)
    {
        int a = gFaceAxes[face][j];
        c[j] = a < 0 ? -v[-a - 1] : v[a - 1];
    }
    c[2] = c[2] < 0 ? -4096 : 12288;
    SkyToWorld(c, world);
    st[0] = ClampC((s + 1) / 2);
    st[1] = 1 - ClampC((t + 1) / 2);
}

void Bounds(const float (*pts)[3], int n, float* mins, float* maxs)
{
    for (int k = 0; k < 3; k++)
        mins[k] = maxs[k] = pts[0][k];
    for (int i = 1; i < n; i++)
        for (int k = 0; k < 3; k++)
        {
            mins[k] = fminf(mins[k], pts[i][k]);
            maxs[k] = fmaxf(maxs[k], pts[i][k]);
        }
}

const float* LayerColor(const SSkyLayerColors& c, int level)
{
    switch (level)
    {
    case 0: return c.mCorner;
    case 1: return c.mSmoothCorner0;
    case 2: return c.mSmoothCorner1;
    default: return c.mPoint;
    }
}

} // namespace

void CRender3DOpenGL::mfDrawSky()
{
    TRACE_TRY
    SEffector* sky = gpSkyEffector;
    if (CV_r_SkyFlat.mnValue || (!CV_r_SkyAlways.mnValue && !gbMissingElement) || !sky || !gSky.mpBox[0] ||
        gpCurSkyZone)
        return;
    glDepthRange(1.0, 1.0);
    const float now = gClientTime;
    const int   flags = gFrameDef.mnFlags;
    SLightning& l = gLightning;
    if ((sky->mnFlags & EF_LIGHTNING) && !(flags & 0xC))
    {
        if (l.mNextStrike == 0)
            l.mNextStrike = now + l.mDelayMin + Frac() * (l.mDelayMax - l.mDelayMin);
        else if (now >= l.mNextStrike)
        {
            gFrameDef.mnFlags |= 0x4;
            gFlashFrac = Frac();
            gFlashDist = l.mDistMin + gFlashFrac * (l.mDistMax - l.mDistMin);
            l.mStrikeFrac = gFlashFrac;
            float len2 = 0;
            for (float& d : gFlashDir)
            {
                d = (NRand() - 16383) / 16383.0f;
                len2 += d * d;
            }
            if (len2 > 0)
                for (float& d : gFlashDir)
                    d /= sqrtf(len2);
            l.mNextStrike = 0;
        }
    }
    const float scrollBase = now * 0.05f;
    mfSetCullMode(2);
    const float bright = (flags & 0x8) ? 1.5f : 1.0f;
    auto scaled = [bright](const float* c, float* out) {
        for (int k = 0; k < 3; k++)
            out[k] = c[k] * bright;
        out[3] = c[3];
    };

    // Cloud layers.
    int layers = sky->mPasses.mnUse;
    for (int i = 0; i < layers; i++)
    {
        SEfPass&   pass = sky->mPasses.mpData[i];
        STexLayer* st = pass.mLayers.mnUse ? pass.mLayers.mpData[0] : nullptr;
        STexPic*   tex = st ? st->mpTexPic : nullptr;
        float      height = pass.mCloudsDepth;
        float      scroll = scrollBase * pass.mCloudsSpeed;
        scroll -= floorf(scroll);
        float repeat = pass.mCloudsSize;
        bool  dome = (gSky.mnLayersMask >> i) & 1;
        const SSkyLayerColors& colors = gSky.mLayers[i < 8 ? i : 7];
        // The fans drawn this layer, for the line view.
        float drawn[13][6][3];
        int   drawnCount[13] = {};
        int   fans = 0;
        if (!dome)
        {
            static const float sq[4][2] = { { -16384, -16384 }, { -16384, 16384 }, { 16384, 16384 }, { 16384, -16384 } };
            float w[4][3], tc[4][2];
            for (int v = 0; v < 4; v++)
            {
                float p[3] = { sq[v][0], sq[v][1], height };
                SkyToWorld(p, w[v]);
                float x = sq[v][0] / 16384, y = sq[v][1] / 16384;
                tc[v][0] = (x + 1) * repeat + scroll;
                tc[v][1] = (y + 1) * repeat - scroll;
            }
            float mins[3], maxs[3];
            Bounds(w, 4, mins, maxs);
            if (!mfCullBox(mins, maxs))
            {
                if (tex)
                    GL_BindTexture(tex->mnGLName);
                mfState(pass.mnBlend);
                float white[4] = { 1, 1, 1, 1 }, c[4];
                scaled(white, c);
                glBegin(GL_TRIANGLE_FAN);
                for (int v = 0; v < 4; v++)
                {
                    glTexCoord2f(tc[v][0], tc[v][1]);
                    glColor4fv(c);
                    glVertex3fv(w[v]);
                    memcpy(drawn[0][v], w[v], sizeof w[v]);
                }
                glEnd();
                drawnCount[0] = 4;
                fans = 1;
            }
        }
        else
        {
            float grid[4][4];
            const float cx = gSky.mTessPoint[0], cy = gSky.mTessPoint[1];
            const float w1 = gSky.mSmoothZone0, w2 = gSky.mSmoothZone1;
            const float rows[4][4] = { { -32768, 32768, -32768, 32768 },
                                       { cx - w1, cx + w1, cy - w1, cy + w1 },
                                       { cx - w2, cx + w2, cy - w2, cy + w2 },
                                       { cx, cy, cx, cy } };
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                {
                    float v = rows[r][c] / 32768;
                    grid[r][c] = v < -1 ? -1 : (v > 1 ? 1 : v);
                }
            bool bound = false;
            for (int f = 0; f < 13; f++)
            {
                const SFan& fan = gDome[f];
                float w[6][3], tc[6][2];
                for (int v = 0; v < fan.n; v++)
                {
                    float x = grid[fan.v[v].ra][fan.v[v].ca], y = grid[fan.v[v].rb][fan.v[v].cb];
                    float p[3] = { x * 16384, y * 16384, height };
                    SkyToWorld(p, w[v]);
                    tc[v][0] = (x + 1) * repeat + scroll;
                    tc[v][1] = (y + 1) * repeat - scroll;
                }
                float mins[3], maxs[3];
                Bounds(w, fan.n, mins, maxs);
                if (mfCullBox(mins, maxs))
                    continue;
                if (!bound)
                {
                    if (tex)
                        GL_BindTexture(tex->mnGLName);
                    mfState(pass.mnBlend);
                    bound = true;
                }
                glBegin(GL_TRIANGLE_FAN);
                for (int v = 0; v < fan.n; v++)
                {
                    float c[4];
                    scaled(LayerColor(colors, fan.v[v].level), c);
                    glTexCoord2f(tc[v][0], tc[v][1]);
                    glColor4fv(c);
                    glVertex3fv(w[v]);
                    memcpy(drawn[fans][v], w[v], sizeof w[v]);
                }
                glEnd();
                drawnCount[fans++] = fan.n;
            }
        }
        if (CV_r_ShowLines.mnValue && fans)
        {
            static const float lineColor[4] = { 0.988235f, 0.988235f, 0.988235f, 1 };
            if (mpWhiteTex)
                GL_BindTexture(mpWhiteTex->mnGLName);
            mfState(0x11000);
            for (int f = 0; f < fans; f++)
            {
                glBegin(GL_TRIANGLE_FAN);
                for (int v = 0; v < drawnCount[f]; v++)
                {
                    glColor4fv(lineColor);
                    glVertex3fv(drawn[f][v]);
                }
                glEnd();
            }
        }
    }

    // The box.
    mfState(CV_r_SkyRendType.mnValue ? 0x40000100u : 0x165u);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_CULL_FACE);
    float faceColor[4];
    const float* fc = gSky.mBorderColor;
    if (!fc[0] && !fc[1] && !fc[2] && !fc[3])
    {
        static const float white[4] = { 1, 1, 1, 1 };
        fc = white;
    }
    scaled(fc, faceColor);
    for (int face = 0; face < 6; face++)
    {
        STexPic* tex = gSky.mpBox[gFaceOrder[face]];
        // A face that could not be loaded counts as the no-texture one.
        if ((face == 4 && layers > 0) || !tex || tex == mpNoTex || (tex->mnFlags & FT_NOTFOUND))
            continue;
        static const float corners[4][2] = { { -1, -1 }, { -1, 1 }, { 1, 1 }, { 1, -1 } };
        float w[4][3], st[4][2];
        for (int v = 0; v < 4; v++)
            CubeCorner(corners[v][0], corners[v][1], face, w[v], st[v]);
        float mins[3], maxs[3];
        Bounds(w, 4, mins, maxs);
        if (mfCullBox(mins, maxs))
            continue;
        GL_BindTexture(tex->mnGLName);
        glBegin(GL_TRIANGLE_FAN);
        for (int v = 0; v < 4; v++)
        {
            glTexCoord2f(st[v][0], st[v][1]);
            glColor4fv(faceColor);
            glVertex3fv(w[v]);
        }
        glEnd();
    }

    // The bolt of the flash being shown, in sky space like the box around it
    // (a flash distance of 8192 to 16384 sky units puts it between the
    // viewer and the box; as world units it would lie past the far plane).
    if ((flags & 0x8) && gpLightningEffector)
    {
        float P[2] = { gFlashDist * gFlashDir[0], gFlashDist * gFlashDir[1] };
        float right[2] = { -gView.mAxes[1][0], -gView.mAxes[1][1] };
        float half = gFlashDist / 2;
        SEffector* le = gpLightningEffector;
        for (int i = 0; i < le->mPasses.mnUse; i++)
        {
            SEfPass& pass = le->mPasses.mpData[i];
            float    H = 5 * pass.mCloudsDepth;
            float    e0[2] = { P[0] - half * right[0], P[1] - half * right[1] };
            float    e1[2] = { P[0] + half * right[0], P[1] + half * right[1] };
            float sp[4][3] = { { e0[0], e0[1], H }, { e1[0], e1[1], H }, { e1[0], e1[1], -H }, { e0[0], e0[1], -H } };
            static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
            float w[4][3];
            for (int v = 0; v < 4; v++)
                SkyToWorld(sp[v], w[v]);
            float mins[3], maxs[3];
            Bounds(w, 4, mins, maxs);
            if (mfCullBox(mins, maxs))
                continue;
            STexLayer* layer = pass.mLayers.mnUse ? pass.mLayers.mpData[0] : nullptr;
            if (layer && layer->mpTexPic)
                GL_BindTexture(layer->mpTexPic->mnGLName);
            mfState(pass.mnBlend);
            glBegin(GL_TRIANGLE_FAN);
            for (int v = 0; v < 4; v++)
            {
                glTexCoord2f(st[v][0], st[v][1]);
                glColor4f(1, 1, 1, 1);
                glVertex3fv(w[v]);
            }
            glEnd();
        }
    }
    glDepthRange(mDepthNear, mDepthFar);
    mfState(0x1ff);
    TRACE_CATCH("CRender3DOpenGL::mfDrawSky")
}

void CRender3DOpenGL::mfDrawSunFlares(SSunFlareSet* set)
{
    TRACE_TRY
    if (!set || !CV_r_SunFlares.mnValue)
        return;
    const float* o = gView.mOrigin;
    const float* fwd = gView.mAxes[0];
    const float* L = gLightDir;
    float end[3] = { o[0] + 2000 * L[0], o[1] + 2000 * L[1], o[2] + 2000 * L[2] };
    if (gServices.fnTrace)
    {
        STrace tr = {};
        const float zero[3] = { 0, 0, 0 };
        gServices.fnTrace(&tr, o, zero, zero, end, nullptr, 0x119);
        // Stopped early on anything but sky (or on no surface at all): hidden.
        if (tr.fraction < 0.99f && (!tr.surface || !(tr.surface->flags & 4)))
            return;
    }
    float d = L[0] * fwd[0] + L[1] * fwd[1] + L[2] * fwd[2];
    gSunGlare = d;
    if (d <= 0.2f)
        return;
    gnSunGlareFrame = gnFrameCount;
    float S[3], C[3];
    for (int k = 0; k < 3; k++)
    {
        S[k] = o[k] + 5 * L[k] / d;
        C[k] = o[k] + 5 * fwd[k];
    }
    mfState(0x10022);
    mfSetCullMode(2);
    const float* up = gView.mAxes[2];
    float right[3] = { -gView.mAxes[1][0], -gView.mAxes[1][1], -gView.mAxes[1][2] };
    for (int i = 0; i < set->mnFlares; i++)
    {
        SSunFlare& f = set->mpFlares[i];
        float pos[3];
        for (int k = 0; k < 3; k++)
            pos[k] = C[k] + (S[k] - C[k]) * f.mLoc;
        float size = 5 * f.mScale;
        memcpy(f.mnReserved, pos, sizeof pos);      // the computed position, kept with the flare
        if (f.mpTex)
            GL_BindTexture(f.mpTex->mnGLName);
        glColor3fv(f.mColor);
        static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        static const float sgn[4][2] = { { -1, 1 }, { 1, 1 }, { 1, -1 }, { -1, -1 } };
        glBegin(GL_QUADS);
        for (int v = 0; v < 4; v++)
        {
            float p[3];
            for (int k = 0; k < 3; k++)
                p[k] = pos[k] + size * (sgn[v][0] * right[k] + sgn[v][1] * up[k]);
            glTexCoord2f(st[v][0], st[v][1]);
            glVertex3fv(p);
        }
        glEnd();
    }
    TRACE_CATCH("CRender3DOpenGL::mfDrawSunFlares")
}
