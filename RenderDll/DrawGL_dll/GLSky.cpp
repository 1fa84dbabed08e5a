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
#include "RenderDll/Common/SkyGeometry.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/Common/ProcTextures/TexProcs.h"
#include "RenderDll/DrawGL_dll/GLCalls.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"
#include "Shared/Basic/Random.h"
#include <cmath>
#include <cstring>

// Paints the sky at the far end of the depth range and, separately, the sun's flares. mfDrawSky
// goes from cloud layers to the box to the lightning bolt; each shape is built in sky space, moved
// to the world by the sky geometry helpers, tested with mfCullBox and sent as a fan. One
// brightness factor, raised during a flash, scales the clouds and the box. mfDrawSunFlares shares
// none of this: it places textured quads along a line from gfSunFlareLine and publishes the glare
// strength in globals.
void CRender3DOpenGL::mfDrawSky()
{
    TRACE_TRY
    SEffector* sky = gpSkyEffector;
    // Unless r_SkyAlways is set, the sky is drawn only when gbMissingElement is. All these exits
    // come before any GL state is touched.
    if (CV_r_SkyFlat.mnValue || (!CV_r_SkyAlways.mnValue && !gbMissingElement) || !sky || !gSky.mpBox[0] ||
        gpCurSkyZone)
        return;
    // Puts every sky pixel at the largest depth, so the rest of the scene can lie in front of it.
    // The normal range is restored at the end.
    glDepthRange(1.0, 1.0);
    const float now = gClientTime;
    // Copied before gfSkyLightning receives the address of the same word, so brightness and bolt
    // both follow the value from before that call, even if it changes the flags.
    const int   flags = gFrameDef.mnFlags;
    gfSkyLightning(sky, now, &gFrameDef.mnFlags);
    const float scrollBase = now * 0.05f;
    mfSetCullMode(2);
    const float bright = (flags & 0x8) ? 1.5f : 1.0f;
    auto scaled = [bright](const float* c, float* out) {
        for (int k = 0; k < 3; k++)
            out[k] = c[k] * bright;
        // Alpha is not scaled, so a flash brightens a layer without making it more opaque.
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
        // Keeps only the fraction, so texture coordinates stay small however long the game runs.
        // At time 50 and speed 0.5 the scroll is 1.25 and becomes 0.25; floorf also turns -0.25
        // into 0.75.
        scroll -= floorf(scroll);
        float repeat = pass.mCloudsSize;
        // The layer's bit in mnLayersMask chooses the dome of 13 fans with colours per corner; a
        // clear bit gives one flat, evenly coloured square.
        bool  dome = (gSky.mnLayersMask >> i) & 1;
        // Layers after the eighth share the colours of the eighth.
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
                gfSkyToWorld(p, w[v]);
                float x = sq[v][0] / 16384, y = sq[v][1] / 16384;
                // x and y run from -1 to 1, so a repeat of 3 spreads 0 to 6 across the square. The
                // scroll is added to one coordinate and taken from the other, which makes the
                // clouds drift diagonally.
                tc[v][0] = (x + 1) * repeat + scroll;
                tc[v][1] = (y + 1) * repeat - scroll;
            }
            float mins[3], maxs[3];
            gfSkyBounds(w, 4, mins, maxs);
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
                // Stays 0 when the square is culled, which also skips the line view below.
                fans = 1;
            }
        }
        else
        {
            float grid[4][4];
            gfSkyDomeGrid(grid);
            bool bound = false;
            for (int f = 0; f < 13; f++)
            {
                const SSkyFan& fan = gSkyDome[f];
                float w[6][3], tc[6][2];
                for (int v = 0; v < fan.mnCorners; v++)
                {
                    float x = grid[fan.mCorners[v].mnRowX][fan.mCorners[v].mnColX], y = grid[fan.mCorners[v].mnRowY][fan.mCorners[v].mnColY];
                    float p[3] = { x * 16384, y * 16384, height };
                    gfSkyToWorld(p, w[v]);
                    tc[v][0] = (x + 1) * repeat + scroll;
                    tc[v][1] = (y + 1) * repeat - scroll;
                }
                float mins[3], maxs[3];
                gfSkyBounds(w, fan.mnCorners, mins, maxs);
                if (mfCullBox(mins, maxs))
                    continue;
                // Texture and blend state are set at the first visible fan, so a dome wholly out
                // of view changes neither.
                if (!bound)
                {
                    if (tex)
                        GL_BindTexture(tex->mnGLName);
                    mfState(pass.mnBlend);
                    bound = true;
                }
                glBegin(GL_TRIANGLE_FAN);
                for (int v = 0; v < fan.mnCorners; v++)
                {
                    float c[4];
                    // The colour is looked up by the corner's level, and GL blends between the
                    // corners to shade the dome smoothly.
                    scaled(gfSkyLayerColor(colors, fan.mCorners[v].mnLevel), c);
                    glTexCoord2f(tc[v][0], tc[v][1]);
                    glColor4fv(c);
                    glVertex3fv(w[v]);
                    memcpy(drawn[fans][v], w[v], sizeof w[v]);
                }
                glEnd();
                // Counts only the fans that were drawn, so the saved corners lie without gaps and
                // the line view can walk them from 0 to fans - 1.
                drawnCount[fans++] = fan.mnCorners;
            }
        }
        // Draws the saved corners again in one flat colour, reusing the world positions rather
        // than computing them a second time.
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
    // The box is seen from inside, so its faces must show whichever way they wind.
    glDisable(GL_CULL_FACE);
    float faceColor[4];
    const float* fc = gSky.mBorderColor;
    // Four zeros are taken as no border colour; used as they are, they would turn the box black.
    if (!fc[0] && !fc[1] && !fc[2] && !fc[3])
    {
        static const float white[4] = { 1, 1, 1, 1 };
        fc = white;
    }
    scaled(fc, faceColor);
    for (int face = 0; face < 6; face++)
    {
        // The test on 4 below is on the loop index, not on the texture slot that gSkyFaceOrder
        // gives for it. That face is left out as soon as the sky has a cloud layer.
        STexPic* tex = gSky.mpBox[gSkyFaceOrder[face]];
        // A face that could not be loaded counts as the no-texture one.
        if ((face == 4 && layers > 0) || !tex || tex == mpNoTex || (tex->mnFlags & FT_NOTFOUND))
            continue;
        static const float corners[4][2] = { { -1, -1 }, { -1, 1 }, { 1, 1 }, { 1, -1 } };
        float w[4][3], st[4][2];
        for (int v = 0; v < 4; v++)
            gfSkyBoxCorner(corners[v][0], corners[v][1], face, w[v], st[v]);
        float mins[3], maxs[3];
        gfSkyBounds(w, 4, mins, maxs);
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
        // The middle of the bolt lies gFlashDist along the flash direction, level with the
        // viewer's horizon in sky space.
        float P[2] = { gFlashDist * gFlashDir[0], gFlashDist * gFlashDir[1] };
        float right[2] = { -gView.mAxes[1][0], -gView.mAxes[1][1] };
        // Width grows with distance, so the bolt looks equally wide near and far: at 8192 it
        // reaches 4096 to each side when the view is level.
        float half = gFlashDist / 2;
        SEffector* le = gpLightningEffector;
        for (int i = 0; i < le->mPasses.mnUse; i++)
        {
            SEfPass& pass = le->mPasses.mpData[i];
            // Half the height: a mCloudsDepth of 512 makes the quad run from 2560 down to -2560.
            float    H = 5 * pass.mCloudsDepth;
            float    e0[2] = { P[0] - half * right[0], P[1] - half * right[1] };
            float    e1[2] = { P[0] + half * right[0], P[1] + half * right[1] };
            float sp[4][3] = { { e0[0], e0[1], H }, { e1[0], e1[1], H }, { e1[0], e1[1], -H }, { e0[0], e0[1], -H } };
            static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
            float w[4][3];
            for (int v = 0; v < 4; v++)
                gfSkyToWorld(sp[v], w[v]);
            float mins[3], maxs[3];
            gfSkyBounds(w, 4, mins, maxs);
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
    // Without this, everything drawn afterwards would also land at the far depth.
    glDepthRange(mDepthNear, mDepthFar);
    mfState(0x1ff);
    TRACE_CATCH("CRender3DOpenGL::mfDrawSky")
}

void CRender3DOpenGL::mfDrawSunFlares(SSunFlareSet* set)
{
    TRACE_TRY
    if (!set || !CV_r_SunFlares.mnValue)
        return;
    float d = 0, S[3], C[3];
    if (!gfSunFlareLine(gLightDir, &d, S, C))
        return;
    // Stored before the threshold test, so a weak glare still updates the value, while
    // gnSunGlareFrame marks only frames in which it exceeds 0.2. If gfSunFlareLine fails, both
    // keep their old contents.
    gSunGlare = d;
    if (d <= 0.2f)
        return;
    gnSunGlareFrame = gnFrameCount;
    mfState(0x10022);
    mfSetCullMode(2);
    for (int i = 0; i < set->mnFlares; i++)
    {
        SSunFlare& f = set->mpFlares[i];
        float corners[4][3];
        // Builds each flare's quad from the same S and C, so all flares of the set follow one
        // line.
        gfSunFlareCorners(f, S, C, corners);
        if (f.mpTex)
            GL_BindTexture(f.mpTex->mnGLName);
        glColor3fv(f.mColor);
        static const float st[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        glBegin(GL_QUADS);
        for (int v = 0; v < 4; v++)
        {
            glTexCoord2f(st[v][0], st[v][1]);
            glVertex3fv(corners[v]);
        }
        glEnd();
    }
    TRACE_CATCH("CRender3DOpenGL::mfDrawSunFlares")
}
