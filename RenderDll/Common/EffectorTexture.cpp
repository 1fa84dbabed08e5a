// The first texture of an effector's passes, and the screen tint of a view
// under a liquid or in the sun's glare.
#include "RenderDll/Common/Effector.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RenderView.h"
#include <cstring>

// Finds which texture stands for an effector and works out the colour laid over the view.
// gfLiquidTexture traces to the surface above the viewer and passes its effector to
// gfEfFirstTexture. gfScreenTintColor depends on neither; its caller supplies the liquid colour
// and the glare.
STexPic* gfEfFirstTexture(SEffector* ef)
{
    if (!ef)
        return nullptr;
    for (int p = 0; p < ef->mPasses.mnUse; p++)
    {
        SEfPass& pass = ef->mPasses.mpData[p];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            STexLayer* layer = pass.mLayers.mpData[l];
            if (!layer)
                continue;
            STexPic* tex = layer->mpTexPic;
            if (!tex && layer->mpSequence && layer->mpSequence->mFrames.mnUse > 0)
                tex = layer->mpSequence->mFrames.mpData[0];
            if (tex)
                return tex;
        }
    }
    return nullptr;
}

STexPic* gfLiquidTexture()
{
    if (!(gFrameDef.mnContents & 0x38) || !gServices.fnTrace)
        return nullptr;
    STrace tr;
    memset(&tr, 0, sizeof tr);
    const float* o = gFrameDef.mOrigin;
    // The trace runs from 500 units above the view origin down to it, to look for the liquid's
    // surface overhead.
    float start[3] = { o[0], o[1], o[2] + 500 }, zero[3] = {};
    STrace* res = gServices.fnTrace(&tr, start, zero, zero, o, nullptr, 0x38);
    return res && res->fraction < 1 && res->surface ? gfEfFirstTexture(res->surface->effector) : nullptr;
}

bool gfScreenTintColor(const float* liquid, float glare, float out[4])
{
    memset(out, 0, 4 * sizeof(float));
    if (liquid)
    {
        memcpy(out, liquid, 3 * sizeof(float));
        out[3] = 0.4f;
    }
    bool glaring = glare >= 0.75f;
    if (glaring)
    {
        // Alpha rises from 0 at glare 0.75 to 0.5 at glare 1; a glare of 0.9 gives 0.3.
        float a = 2 * glare - 1.5f;
        if (!liquid)
        {
            out[0] = out[1] = 0.847059f;
            out[2] = 0.74902f;
            out[3] = a;
        }
        else
        {
            // Over a liquid the glare brightens the colour, and sums above 1 are cut by the clamp
            // below.
            for (int i = 0; i < 3; i++)
                out[i] += 0.6f;
            out[3] += a;
        }
    }
    if (!liquid && !glaring)
        return false;
    for (int i = 0; i < 4; i++)
        out[i] = out[i] < 0 ? 0 : out[i] > 1 ? 1 : out[i];
    return true;
}
