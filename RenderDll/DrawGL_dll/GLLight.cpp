// Level lightmaps: upload of the static and style-image blocks, the texture
// records that describe them, and the rebuild of the regions whose light
// styles changed, summed on the processor.
#include "RenderDll/DrawGL_dll/GLLight.h"
#include <cmath>
#include <cstring>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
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
    gnLightmaps++;
    gpLevelLightmaps = gLightmaps;
    gnLevelLightmaps = gnLightmaps;
    if (gnLightmaps >= MAX_LIGHTSURFS)
        gpSystem->mfFatal("CLightOGL::mfUploadBlock() - MAX_LIGHTSURFS exceeded\n");
}

void CLightOGL::mfStartUpload(CModel*)
{
    // Off-screen buffers are not offered: styles are summed on the
    // processor.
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

void CLightOGL::mfUpdateStyles(STexPic* lightmap)
{
    if (!lightmap)
        return;
    int n = lightmap->mnReserved;
    if (n < 0 || n >= MAX_LIGHTMAP_LISTS)
        return;
    mfRebuildLightmap(n, mpUpdateLists[n]);
}

static float   gAccum[LIGHTMAP_SIDE * LIGHTMAP_SIDE * 3];
static uint8_t gOut[LIGHTMAP_SIDE * LIGHTMAP_SIDE * 4];

static bool Inside(int x, int y, int w, int h)
{
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= LIGHTMAP_SIDE && y + h <= LIGHTMAP_SIDE;
}

// One surface: its region's static texels plus every lit style layer.
static void RebuildSurface(int index, SSurface* s, const uint8_t* block)
{
    int x0 = 9999, y0 = 9999, x1 = 0, y1 = 0;
    for (int i = 0; i < s->numstyles; i++)
    {
        const SLightStyle& l = s->firststyle[i];
        x0 = l.x < x0 ? l.x : x0;
        y0 = l.y < y0 ? l.y : y0;
        x1 = l.x + l.width > x1 ? l.x + l.width : x1;
        y1 = l.y + l.height > y1 ? l.y + l.height : y1;
    }
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return;
    if (!Inside(x0, y0, w, h))
    {
        static bool warned = false;
        if (!warned)
            gpSystem->mfPrintf(3, "Light style outside lightmap %d skipped (%d, %d, %d x %d)\n", index, x0, y0, w, h);
        warned = true;
        return;
    }
    gpRenderer->mfLog("Update %d LightStyles for %d LM (%d x %d)\n", s->numstyles, index, w, h);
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
        if ((c[0] == 0 && c[1] == 0 && c[2] == 0) || !l.data)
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
    for (SSurface* s = list; s; s = s->next)
        if (s->numstyles > 0 && s->firststyle)
            RebuildSurface(index, s, block);
}
