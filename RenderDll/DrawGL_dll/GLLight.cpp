// Level lightmaps: upload of the static and style-image blocks, the texture
// records that describe them, and the rebuild of the regions whose light
// styles changed, summed off screen in a pbuffer where the GL offers one
// and on the processor otherwise.
#include "RenderDll/DrawGL_dll/GLLight.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLPBuffer.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "System/Win32/SystemDriver.h"

STexPic* gLightmaps[MAX_LIGHTSURFS];
int      gnLightmaps = 0;
int      gnLightmapTexelSize = 4;
unsigned gnLightmapBaseName = 0;

int WorldLightmapCount(CModel* world)
{
    CModelBsp* w = static_cast<CModelBsp*>(world);
    return w && w->mpLightmaps ? w->mNumLightmaps : 0;
}

const unsigned char* WorldLightmapData(CModel* world)
{
    CModelBsp* w = static_cast<CModelBsp*>(world);
    return w ? w->mpLightmaps : nullptr;
}

void CLightOGL::mfUploadBlock(unsigned char* block)
{
    if (!gnLightmapBaseName)
        gnLightmapBaseName = LIGHTMAP_NAME_BASE;
    unsigned name = gnLightmapBaseName + (unsigned)gnLightmaps;
    GL_BindTexture(name);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, LIGHTMAP_SIDE, LIGHTMAP_SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, block);
    char text[32];
    snprintf(text, sizeof text, "$lightmap%d", gnLightmaps);
    STexPic* tp = CLight::mfBuildTexImage(text, LIGHTMAP_SIDE, LIGHTMAP_SIDE, name);
    gLightmaps[gnLightmaps] = tp;
    tp->mnReserved = gnLightmaps;
    // The texture holds the static light again.
    tp->mnFlags &= ~(uint32_t)FT_STYLED;
    gnLightmaps++;
    gpLevelLightmaps = gLightmaps;
    gnLevelLightmaps = gnLightmaps;
    if (gnLightmaps >= MAX_LIGHTSURFS)
        gpSystem->mfFatal("CLightOGL::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
}

// The off-screen buffer of the style sums, kept once made.
static SPBuffer* gpStyleBuffer = nullptr;

static bool OffScreenOffered()
{
    return GL_GROUP_FLAG(WGL_ARB_pbuffer) && GL_GROUP_FLAG(WGL_ARB_pixel_format) && CV_GL_ARB_pbuffer.mnValue &&
           CV_GL_ARB_pixel_format.mnValue && wglCreatePbufferARB && wglChoosePixelFormatARB;
}

SPBuffer* gfStyleBuffer()
{
    return gpStyleBuffer;
}

void gfFreeStyleBuffer()
{
    delete gpStyleBuffer;
    gpStyleBuffer = nullptr;
}

void CLightOGL::mfStartUpload(CModel*)
{
    if (gpStyleBuffer)
        gpStyleBuffer->mfHandleModeSwitch();
    else if (OffScreenOffered())
    {
        gpStyleBuffer = new SPBuffer(LIGHTMAP_SIDE, LIGHTMAP_SIDE, 1);
        if (gpStyleBuffer->mfCreate(1))
            gpStyleBuffer->mfHandleModeSwitch();
        else
            gfFreeStyleBuffer();
    }
    gnFrameCount = 1;
    GL_EnableSecondTMU(1);
    GL_SelectTMU(1);
    if (!gnLightmapBaseName)
        gnLightmapBaseName = LIGHTMAP_NAME_BASE;
    gnLightmaps = 0;
    gnLightmapTexelSize = 4;
    gpLevelLightmaps = gLightmaps;
    gnLevelLightmaps = 0;
}

void CLightOGL::mfEndUpload()
{
    GL_SelectTMU(0);
    GL_EnableSecondTMU(0);
}

static float   gAccum[LIGHTMAP_SIDE * LIGHTMAP_SIDE * 3];
static uint8_t gOut[LIGHTMAP_SIDE * LIGHTMAP_SIDE * 4];

static bool Inside(int x, int y, int w, int h)
{
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= LIGHTMAP_SIDE && y + h <= LIGHTMAP_SIDE;
}

// The union of a surface's style rectangles; false for an empty one or one
// outside the lightmap (warned once). Logs the update line unless asked not
// to.
static bool SurfaceRegion(int index, const SSurface* s, int& x0, int& y0, int& w, int& h, bool log = true)
{
    x0 = 9999;
    y0 = 9999;
    int x1 = 0, y1 = 0;
    for (int i = 0; i < s->numstyles; i++)
    {
        const SLightStyle& l = s->firststyle[i];
        x0 = l.x < x0 ? l.x : x0;
        y0 = l.y < y0 ? l.y : y0;
        x1 = l.x + l.width > x1 ? l.x + l.width : x1;
        y1 = l.y + l.height > y1 ? l.y + l.height : y1;
    }
    w = x1 - x0;
    h = y1 - y0;
    if (w <= 0 || h <= 0)
        return false;
    if (!Inside(x0, y0, w, h))
    {
        static bool warned = false;
        if (!warned)
            gpSystem->mfPrintf(3, "Light style outside lightmap %d skipped (%d, %d, %d x %d)\n", index, x0, y0, w, h);
        warned = true;
        return false;
    }
    if (log)
        gpRenderer->mfLog("Update %d LightStyles for %d LM (%d x %d)\n", s->numstyles, index, w, h);
    return true;
}

static bool Unlit(const SLightStyle& l)
{
    return l.color[0] == 0 && l.color[1] == 0 && l.color[2] == 0;
}

// One surface on the processor: its region's static texels plus every lit
// style layer.
static void RebuildSurface(int index, SSurface* s, const uint8_t* block)
{
    int x0, y0, w, h;
    if (!SurfaceRegion(index, s, x0, y0, w, h))
        return;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const uint8_t* t = block + ((size_t)(y0 + y) * LIGHTMAP_SIDE + x0 + x) * 4;
            float*         a = gAccum + ((size_t)y * w + x) * 3;
            a[0] = t[0];
            a[1] = t[1];
            a[2] = t[2];
        }
    for (int i = 0; i < s->numstyles; i++)
    {
        const SLightStyle& l = s->firststyle[i];
        const float*       c = l.color;
        if (Unlit(l) || !l.data)
            continue;
        bool identity = c[0] == 1 && c[1] == 1 && c[2] == 1;
        for (int y = 0; y < l.height; y++)
            for (int x = 0; x < l.width; x++)
            {
                const uint8_t* p = l.data + ((size_t)y * l.width + x) * 3;
                float*         a = gAccum + ((size_t)(l.y - y0 + y) * w + l.x - x0 + x) * 3;
                if (identity)
                {
                    a[0] += p[0];
                    a[1] += p[1];
                    a[2] += p[2];
                }
                else
                {
                    a[0] += p[0] * c[0];
                    a[1] += p[1] * c[1];
                    a[2] += p[2] * c[2];
                }
            }
    }
    for (int i = 0; i < w * h; i++)
    {
        float v[3];
        for (int k = 0; k < 3; k++)
        {
            v[k] = roundf(gAccum[i * 3 + k]);
            if (v[k] < 0)
                v[k] = 0;
        }
        float top = v[0] > v[1] ? v[0] : v[1];
        top = top > v[2] ? top : v[2];
        if (top > 255)
            for (float& k : v)
                k = roundf(k * 255 / top);
        gOut[i * 4] = (uint8_t)v[0];
        gOut[i * 4 + 1] = (uint8_t)v[1];
        gOut[i * 4 + 2] = (uint8_t)v[2];
        gOut[i * 4 + 3] = 255;
    }
    GL_BindTexture(gnLightmapBaseName + (unsigned)index);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, gOut);
}

// The renderer's caches of bound textures, texture unit, state word, cull
// mode and texture environments describe its own context; the off-screen
// buffer's context is another one.
struct SGLCaches
{
    uint32_t mnState;
    int      mnBound[2];
    int      mnTMU;
    int      mnCull;
    uint8_t  mEnv[sizeof(CRender3D::mTexEnvMode)];
};

static SGLCaches SaveCaches(CRender3DOpenGL* r)
{
    SGLCaches c;
    c.mnState = r->mnCurState;
    c.mnBound[0] = r->mGLC.mnBoundTexture[0];
    c.mnBound[1] = r->mGLC.mnBoundTexture[1];
    c.mnTMU = r->mGLC.mnCurTMU;
    c.mnCull = gnCullMode;
    memcpy(c.mEnv, r->mTexEnvMode, sizeof c.mEnv);
    return c;
}

static void RestoreCaches(CRender3DOpenGL* r, const SGLCaches& c)
{
    r->mnCurState = c.mnState;
    r->mGLC.mnBoundTexture[0] = c.mnBound[0];
    r->mGLC.mnBoundTexture[1] = c.mnBound[1];
    r->mGLC.mnCurTMU = c.mnTMU;
    gnCullMode = c.mnCull;
    memcpy(r->mTexEnvMode, c.mEnv, sizeof c.mEnv);
}

// Every cache unknown, so the next call of each reaches the GL; the state
// word differs from any word in every bit mfState applies except the
// texture clamp, which is state of the bound texture, not of the context.
static void ForgetCaches(CRender3DOpenGL* r, uint32_t nextState)
{
    r->mnCurState = ~nextState ^ GS_TEXCLAMP;
    r->mGLC.mnBoundTexture[0] = r->mGLC.mnBoundTexture[1] = -1;
    r->mGLC.mnCurTMU = -1;
    gnCullMode = -1;
    memset(r->mTexEnvMode, 0xff, sizeof r->mTexEnvMode);
}

// The static texels of a region from the level's block, back into the
// lightmap texture.
static void UploadStatic(unsigned glName, const uint8_t* block, int x0, int y0, int w, int h)
{
    for (int y = 0; y < h; y++)
        memcpy(gOut + (size_t)y * w * 4, block + ((size_t)(y0 + y) * LIGHTMAP_SIDE + x0) * 4, (size_t)w * 4);
    GL_BindTexture(glName);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, gOut);
}

// The sums drawn additively into the off-screen buffer and copied into the
// lightmap texture. The buffer starts as the whole texture, the listed
// regions holding their static texels again once the texture has had such
// an update. The buffer's rows run upwards like the texture's, so the copy
// keeps every texel in its place. A vertex colour stops at 1: a brighter
// layer is drawn as often as needed with its colour shared out.
static bool OffScreenPass(int index, SSurface* list, const uint8_t* block)
{
    CRender3DOpenGL* r = gpRendererGL;
    STexPic*         lm = gLightmaps[index];
    if (!r || !gpStyleBuffer || !lm)
        return false;
    float     projection[16], modelview[16];
    GLboolean clip = GL_FALSE;
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetBooleanv(GL_CLIP_PLANE0, &clip);
    if (!gpStyleBuffer->mfMakeCurrent())
        return false;
    SGLCaches saved = SaveCaches(r);
    ForgetCaches(r, GS_NODEPTHTEST | 0x65);
    GL_SelectTMU(0);
    glEnable(GL_TEXTURE_2D);
    r->mfSetTexEnv(1, 0);
    r->mfSetOrtho2D(LIGHTMAP_SIDE, LIGHTMAP_SIDE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, LIGHTMAP_SIDE, 0, LIGHTMAP_SIDE, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);

    if (lm->mnFlags & FT_STYLED)
        for (SSurface* s = list; s; s = s->next)
        {
            int x0, y0, w, h;
            if (s->numstyles > 0 && s->firststyle && SurfaceRegion(index, s, x0, y0, w, h, false))
                UploadStatic(lm->mnGLName, block, x0, y0, w, h);
        }
    r->mfDrawPicForTex(lm, 0, 0, LIGHTMAP_SIDE, LIGHTMAP_SIDE, 0);
    lm->mnFlags |= FT_STYLED;
    for (SSurface* s = list; s; s = s->next)
    {
        int x0, y0, w, h;
        if (s->numstyles <= 0 || !s->firststyle || !SurfaceRegion(index, s, x0, y0, w, h))
            continue;
        for (int i = 0; i < s->numstyles; i++)
        {
            const SLightStyle& l = s->firststyle[i];
            if (Unlit(l) || !l.texture)
                continue;
            float top = std::max(l.color[0], std::max(l.color[1], l.color[2]));
            int   times = top > 1 ? (int)ceilf(top) : 1;
            times = times > 8 ? 8 : times;
            SRGBA colour = { l.color[0] / times, l.color[1] / times, l.color[2] / times, 1.0f };
            for (int k = 0; k < times; k++)
            {
                SScreenRect dst = { l.x, l.y, l.width, l.height };
                SScreenRect src = { l.atlasX, l.atlasY, l.width, l.height };
                r->mfDrawPartialPicForTex(l.texture, &dst, &src, &colour, 0x22);
            }
        }
    }
    GL_BindTexture(lm->mnGLName);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, LIGHTMAP_SIDE, LIGHTMAP_SIDE);

    r->mfMakeCurrent();
    RestoreCaches(r, saved);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelview);
    if (clip)
        glEnable(GL_CLIP_PLANE0);
    else
        glDisable(GL_CLIP_PLANE0);
    return true;
}

void CLightOGL::mfUpdateStyles(STexPic* lightmap)
{
    if (!lightmap)
        return;
    int n = lightmap->mnReserved;
    if (n < 0 || n >= MAX_LIGHTMAP_LISTS)
        return;
    mfRebuildLightmap(n, mpUpdateLists[n]);
}

void CLightOGL::mfRebuildLightmap(int index, SSurface* list)
{
    if (!list)
        return;
    const uint8_t* data = WorldLightmapData(gpCurWorld);
    if (index < 0 || index >= WorldLightmapCount(gpCurWorld) || !data)
    {
        static bool warned = false;
        if (!warned)
            gpSystem->mfPrintf(3, "Light styles of lightmap %d skipped: no static lightmap\n", index);
        warned = true;
        return;
    }
    const uint8_t* block = data + (size_t)index * 65536;
    if (index < gnLightmaps && OffScreenPass(index, list, block))
        return;
    for (SSurface* s = list; s; s = s->next)
        if (s->numstyles > 0 && s->firststyle)
            RebuildSurface(index, s, block);
}
