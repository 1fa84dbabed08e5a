// Light styles of the level's lightmapped surfaces.
#include "RenderDll/Common/Light.h"
#include <cstring>
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RendElements/RendElement.h"

// Tracks which lightmaps need rebuilding because a light style changed colour. Each surface
// remembers the colours it last took over; mfCheckStyles compares them with gpLightStyleColors and
// queues the surface on its lightmap's list, and mfRebuildQueued later hands each list to the
// virtual mfRebuildLightmap. The invalidate calls force the same path by flags and rebuild at
// once. The upload and rebuild methods are empty here and left to derived classes.
CLight*      gpLight = nullptr;
const float* gpLightStyleColors = nullptr;

void CLight::mfUploadBlock(unsigned char*) {}
void CLight::mfStartUpload(CModel*) {}
void CLight::mfEndUpload() {}
void CLight::mfUpdateStyles(STexPic*) {}
void CLight::mfRebuildLightmap(int, SSurface*) {}

static bool Frozen(int style)
{
    return style < FIRST_FLARE_STYLE ? CV_r_NoLightStyles.mnValue != 0 : CV_r_NoLightStylesFlare.mnValue != 0;
}

// The lists are chained through the surface's own next link, so a surface may be on a list only
// once: queuing the head again would make it point to itself and the walk would never end.
void CLight::mfQueue(SSurface* s)
{
    if (s->lightmap < 0 || s->lightmap >= MAX_LIGHTMAP_LISTS)
        return;
    for (SSurface* q = mpUpdateLists[s->lightmap]; q; q = q->next)
        if (q == s)
            return;
    s->next = mpUpdateLists[s->lightmap];
    mpUpdateLists[s->lightmap] = s;
}

void CLight::mfCheckStyles(SSurface* s)
{
    if (!s || (CV_r_NoLightStyles.mnValue && CV_r_NoLightStylesFlare.mnValue))
        return;
    if (s->numstyles <= 0 || !s->firststyle || !gpLightStyleColors)
        return;
    bool changed = false;
    for (int i = 0; i < s->numstyles; i++)
    {
        // A frozen slot keeps its remembered colour, so a difference is still noticed once the
        // variable is cleared.
        SLightStyle& slot = s->firststyle[i];
        // Styles outside the table are left alone.
        if (slot.style < 0 || slot.style >= NUM_LIGHT_STYLES || Frozen(slot.style))
            continue;
        const float* c = gpLightStyleColors + slot.style * 4;
        if (c[0] != slot.color[0] || c[1] != slot.color[1] || c[2] != slot.color[2])
        {
            slot.color[0] = c[0];
            slot.color[1] = c[1];
            slot.color[2] = c[2];
            changed = true;
        }
    }
    if (changed)
        mfQueue(s);
}

// Only the list heads are cleared. Old next links stay in the surfaces, and mfQueue overwrites
// them when it queues those again.
void CLight::mfClearLists() { memset(mpUpdateLists, 0, sizeof mpUpdateLists); }

void CLight::mfRebuildQueued()
{
    for (int i = 0; i < MAX_LIGHTMAP_LISTS; i++)
        if (mpUpdateLists[i])
        {
            // The head is detached before the call, so the list is already empty while the rebuild
            // runs.
            SSurface* list = mpUpdateLists[i];
            mpUpdateLists[i] = nullptr;
            mfRebuildLightmap(i, list);
        }
}

void CLight::mfInvalidateSurfaces(SSurface* surfaces, int count, int flags)
{
    if (!surfaces || count <= 0 || !flags)
        return;
    mfClearLists();
    for (int n = 0; n < count; n++)
    {
        SSurface& s = surfaces[n];
        if (!s.element || (s.element->mnKind != eRE_BspFace && s.element->mnKind != eRE_CurvePatch))
            continue;
        if (s.numstyles <= 0 || !s.firststyle)
            continue;
        bool touched = false;
        for (int i = 0; i < s.numstyles; i++)
        {
            SLightStyle& slot = s.firststyle[i];
            int          st = slot.style;
            if (st < 0 || st >= NUM_LIGHT_STYLES)
                continue;
            int reset = st < FIRST_FLARE_STYLE ? 1 : 4;
            int refresh = st < FIRST_FLARE_STYLE ? 2 : 8;
            // Reset wins over refresh when both are set. Flags 9, for example, blacken the
            // ordinary slots and reload the flare ones. The freeze variables are not consulted,
            // and a refreshed slot counts as touched even if its colour was the same.
            if (flags & reset)
            {
                slot.color[0] = slot.color[1] = slot.color[2] = 0;
                touched = true;
            }
            else if ((flags & refresh) && gpLightStyleColors)
            {
                memcpy(slot.color, gpLightStyleColors + st * 4, sizeof slot.color);
                touched = true;
            }
        }
        if (touched)
            mfQueue(&s);
    }
    mfRebuildQueued();
}

void CLight::mfInvalidateStyles(int flags)
{
    if (!gpCurWorld || !flags)
        return;
    mfInvalidateSurfaces(gpCurWorld->mSurfaces.mpData, gpCurWorld->mNumSurfaces, flags);
}

void gfCheckStyles(SSurface* surface)
{
    if (gpLight && surface)
        gpLight->mfCheckStyles(surface);
}
