// The frame cycle: frame begin with the changed variables, render frames,
// frame end with the GL error check and the swap; the clear and the draw
// routine slots.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderMath.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Light.h"
#include "RenderDll/DrawGL_dll/GLVariables.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include <x86intrin.h>

// Runs one frame from begin to end: mfLock sets the timing globals, picks the draw buffer and
// applies changed console variables, mfRenderFrame turns a frame definition into a view and draws
// it, and mfUnLock checks for errors and shows the result. Settings travel through VF_MODIFIED
// marks: mfLock sees a mark, clears it and then acts, so a change costs work once rather than on
// each frame. The stencil buffer is shared by shadows and overdraw measurement, so mfLock keeps
// the two apart. mfLock, mfRenderFrame and mfUnLock return at once while mbOpen is zero.
float      gClearColor[4] = { 0.8f, 0.7f, 0.4f, 1.0f };
// Powers of i/16384 for the current r_shininess, rebuilt by mfLock when that variable changes.
float      gSpecPowTable[16384];
CVariable* gpGammaVar = nullptr;
// STT_ bits that carry the stencil speed test from one mfLock to the next. A run starts with
// STT_MEASURING and ends with STT_PASSED or STT_FAILED, next to STT_CHECKED.
uint32_t   gnStencilTest = 0;
int        gnStencilTestFrames = 0;
double     gStencilTestStart = 0;

static bool Modified(const CVariable& var) { return (var.mnFlags & VF_MODIFIED) != 0; }
static void ClearModified(CVariable& var) { var.mnFlags &= ~VF_MODIFIED; }

static double Seconds()
{
    return (double)__rdtsc() * gServices.dSecondsPerTick;
}

static bool DrawsToFront()
{
    return CV_gl_DrawBuffer.mpString && !strcasecmp(CV_gl_DrawBuffer.mpString, "GL_FRONT");
}

// Sets a variable back to "0" through the engine and clears its mark.
static void SwitchOff(const char* name, CVariable& var)
{
    gServices.fnSetVar(name, "0");
    // Clearing comes after the set, so that a mark left by the set call cannot make the next
    // mfLock treat this as a new change.
    ClearModified(var);
}

int CRender3DOpenGL::mfLock(int, float eyeOffset, float time, float gameTime)
{
    TRACE_TRY
    if (!mbOpen)
        return 0;
    gAppTime = time;
    gClientTime = gameTime;
    gnLastKeyCode = gServices.pLastKey ? *gServices.pLastKey : 0;

    mfLog("***********************************\n");
    mfLog("*********** BeginFrame ************\n");
    mfLog("***********************************\n");

    if (CV_r_MeasureOverdraw.mnValue)
    {
        // Overdraw is counted in the stencil buffer, so it needs at least 4 bits there and cannot
        // share them with stencil shadows. When both are asked for, shadows win and the
        // measurement is switched off.
        if (mnStencilBits < 4)
        {
            gpSystem->mfPrintf(3, "not enough stencil bits to measure overdraw: %d\n", mnStencilBits);
            SwitchOff("r_measureoverdraw", CV_r_MeasureOverdraw);
        }
        else if (CV_r_Shadows.mnValue)
        {
            gpSystem->mfPrintf(3, "Stencil shadows and overdraw measurement are mutually exclusive\n");
            SwitchOff("r_measureoverdraw", CV_r_MeasureOverdraw);
        }
        else
        {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(~0u);
            glClearStencil(0);
            glStencilFunc(GL_ALWAYS, 0, ~0u);
            // The stencil function lets every fragment through, and both the depth-fail and the
            // depth-pass case add one. A pixel's stencil value therefore counts the fragments
            // drawn on it, hidden ones included, up to the limit of the stencil bits.
            // mfEndRenderFrame adds these values up.
            glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
    }
    else if (Modified(CV_r_MeasureOverdraw))
    {
        glDisable(GL_STENCIL_TEST);
        ClearModified(CV_r_MeasureOverdraw);
    }

    // Left and right buffers exist only in a stereo format.
    mEyeOffset = eyeOffset;
    // A negative offset selects the left eye and a positive one the right eye. A zero offset, or a
    // format without stereo, falls through to the buffer named by gl_DrawBuffer.
    if (eyeOffset < 0 && (mnDeviceFlags & RFT_STEREO))
        glDrawBuffer(GL_BACK_LEFT);
    else if (eyeOffset > 0 && (mnDeviceFlags & RFT_STEREO))
        glDrawBuffer(GL_BACK_RIGHT);
    else
        glDrawBuffer(DrawsToFront() ? GL_FRONT : GL_BACK);

    if (Modified(CV_gl_TextureFilter))
    {
        ClearModified(CV_gl_TextureFilter);
        mfSetTextureFilter(CV_gl_TextureFilter.mpString);
    }
    if (Modified(CV_GL_EXT_texture_filter_anisotropic) || Modified(CV_r_Texture_Filter_Anisotropic))
    {
        // Both marks are cleared even when the device lacks anisotropic filtering, so the test is
        // not repeated on each frame.
        ClearModified(CV_GL_EXT_texture_filter_anisotropic);
        ClearModified(CV_r_Texture_Filter_Anisotropic);
        if (mnDeviceFlags & RFT_ANISOTROPIC)
            mfSetTextureFilter(CV_gl_TextureFilter.mpString);
    }
    if (Modified(CV_r_SkyColor))
    {
        ClearModified(CV_r_SkyColor);
        ParseColor(CV_r_SkyColor.mpString, gClearColor);
    }
    // The marks inside this block are cleared only when it is entered. A change made while there
    // is no world or no light object stays pending until a later frame can apply it. The flags
    // tested here come from an earlier frame definition, since mfRenderFrame copies the new one
    // after this call.
    if (!(gFrameDef.mnFlags & FRF_NOWORLD) && gpLight)
    {
        if (Modified(CV_r_NoLightStyles))
        {
            ClearModified(CV_r_NoLightStyles);
            gpLight->mfInvalidateStyles(CV_r_NoLightStyles.mnValue ? 1 : 2);
        }
        if (Modified(CV_r_NoLightStylesFlare))
        {
            ClearModified(CV_r_NoLightStylesFlare);
            gpLight->mfInvalidateStyles(CV_r_NoLightStylesFlare.mnValue ? 4 : 8);
        }
    }
    if (Modified(CV_gl_SwapInterval))
    {
        ClearModified(CV_gl_SwapInterval);
        // The entry point is null when the driver lacks it or when mfCheckExtensions has dropped
        // it, so it is tested before the call.
        if (!(mnDeviceFlags & RFT_STEREO) && wglSwapIntervalEXT)
            wglSwapIntervalEXT(CV_gl_SwapInterval.mnValue);
    }

    if (Modified(CV_r_Shadows))
    {
        ClearModified(CV_r_Shadows);
        gnStencilTestFrames = 0;
        if (CV_r_Shadows.mnValue)
        {
            // Shadows need 4 stencil bits and no earlier failure. STT_FAILED is set together with
            // STT_CHECKED, which also keeps the assignment below from wiping it, so a failed
            // device stays refused when the user turns shadows on again.
            if (mnStencilBits >= 4 && !(gnStencilTest & STT_FAILED))
            {
                if (!(gnStencilTest & STT_CHECKED))
                    gnStencilTest = STT_MEASURING;
            }
            else
            {
                SwitchOff("r_shadows", CV_r_Shadows);
                gpSystem->mfPrintf(3, "Stencil shadows is disabled (No Stencil buffer)\n");
            }
        }
        else
            gnStencilTest &= ~(STT_MEASURING | STT_MEASURED);
    }
    else if (gnStencilTest & STT_MEASURED)
    {
        // The first measured result only drops STT_MEASURED. STT_MEASURING stays set, so another
        // measurement can follow, and that second one decides: more than 0.4 seconds since
        // gStencilTestStart turns shadows off, less lets them stay.
        gnStencilTest |= STT_CHECKED;
        int n = gnStencilTestFrames++;
        if (!n)
            gnStencilTest &= ~STT_MEASURED;
        else if (Seconds() - gStencilTestStart > 0.4)
        {
            gnStencilTest &= ~(STT_MEASURING | STT_MEASURED);
            gnStencilTest |= STT_FAILED;
            SwitchOff("r_shadows", CV_r_Shadows);
            gpSystem->mfPrintf(3, "Stencil shadows is disabled (Stencil buffer isn't hardware)\n");
        }
        else
        {
            gnStencilTest &= ~(STT_MEASURING | STT_MEASURED);
            gnStencilTest |= STT_PASSED;
        }
    }

    if (Modified(CV_r_Shininess))
    {
        ClearModified(CV_r_Shininess);
        // The factor is 1/16384, so entry 8192 stands for 0.5 and holds 0.25 when the shininess is
        // 2. The last entry stands for 16383/16384, just below 1.
        for (int i = 0; i < 16384; i++)
            gSpecPowTable[i] = powf(i * 6.103515625e-05f, CV_r_Shininess.mValue);
    }

    // The lookup is repeated on each frame until the engine knows the variable; after that the
    // pointer is kept.
    if (!gpGammaVar)
        gpGammaVar = gServices.fnFindVar("vid_gamma");
    if (gpGammaVar && Modified(*gpGammaVar))
    {
        ClearModified(*gpGammaVar);
        mfBuildGammaTables();
    }

    mfSetOrtho2D(0, 0);
    if (CV_gl_Clear.mnValue)
        glClear(GL_COLOR_BUFFER_BIT);
    if (Modified(CV_gl_Log))
        mfUpdateLog();
    return 1;
    TRACE_CATCH("CRender3DOpenGL::mfLock")
}

void CRender3DOpenGL::mfUnLock()
{
    TRACE_TRY
    if (!mbOpen)
        return;
    if (!mbFrameCleared && CV_gl_Finish.mnValue)
        glFinish();
    if (!CV_gl_Ignore_Errors.mnValue)
    {
        // glGetError also reports errors raised by earlier calls, so the call that failed may lie
        // anywhere since the last check.
        GLenum error = glGetError();
        if (error)
        {
            const char* name = mfGetErrorName(error);
            gpSystem->mfFatal("Norva OpenGL Error: %s\n", name ? name : "unknown error");
        }
    }
    mfLog("***********************************\n");
    mfLog("************ EndFrame *************\n");
    mfLog("***********************************\n\n\n");
    // Front-buffer drawing is already visible, so there is nothing to swap. Otherwise a nonzero
    // mnDriverKind swaps through the loaded library's own entry point, and zero uses the GDI call.
    if (!DrawsToFront())
    {
        if (mGLC.mnDriverKind)
        {
            if (!wglSwapBuffers || !wglSwapBuffers(mGLC.mhDC))
                gpSystem->mfFatal("CRender3DOpenGL::mfSwapBuffers - SwapBuffers failed");
        }
        else
            SwapBuffers(mGLC.mhDC);
    }
    if (mpLogFile)
        fflush(mpLogFile);
    TRACE_CATCH("CRender3DOpenGL::mfUnLock")
}

// ---------------------------------------------------------------- render frame

void CRender3DOpenGL::mfRenderFrame(SFrameDef* frame)
{
    TRACE_TRY
    if (!mbOpen || !frame || !CV_r_DrawWorld.mnValue)
        return;
    mfLog("\n--Start Render frame %i\n", gnFrameCount);
    int t0 = mpLogFile ? (int)(Seconds() * 1000) : 0;
    // The definition is copied into the global that the drawing code reads. Flags changed there
    // during the frame are handed back to the caller at the end.
    gFrameDef = *frame;
    gpLightStyleColors = frame->mpLightStyles;
    mfStartRenderFrame();

    SViewDef view;
    memset(&view, 0, sizeof view);
    view.mnViewport[0] = (short)frame->mnX;
    // The frame counts y from the top and GL from the bottom. With a height of 600, a frame at y 0
    // and 480 high starts at 120.
    view.mnViewport[1] = (short)(mnHeight - frame->mnY - frame->mnHeight);
    view.mnViewport[2] = (short)frame->mnWidth;
    view.mnViewport[3] = (short)frame->mnHeight;
    memcpy(view.mOrigin, frame->mOrigin, sizeof view.mOrigin);
    memcpy(view.mVisOrigin, frame->mOrigin, sizeof view.mVisOrigin);
    SVec3 angles, forward, right, up;
    angles.Set(frame->mAngles[0], frame->mAngles[1], frame->mAngles[2]);
    AnglesToAxes(angles, &forward, &right, &up);
    for (int i = 0; i < 3; i++)
    {
        view.mAxes[0][i] = forward[i];
        // The second view axis points left, so the right vector is negated.
        view.mAxes[1][i] = -right[i];
        view.mAxes[2][i] = up[i];
    }

    mfRenderView(&view);
    mfDrawSunFlares(gpCurSunFlareSet);
    mfDrawScreenBlends();
    mfSetOrtho2D(0, 0);
    mfEndRenderFrame();
    mfClearRenderList();

    frame->mnVisFrame = gnVisFrame;
    frame->mnFlags = gFrameDef.mnFlags;
    int t1 = mpLogFile ? (int)(Seconds() * 1000) : 0;
    mfLog("TotalTime 'RenderWorld': %d ms\n", t1 - t0);
    mfLog("--End Render frame\n");
    TRACE_CATCH("CRender3DOpenGL::mfRenderFrame")
}

void CRender3DOpenGL::mfStartRenderFrame()
{
    TRACE_TRY
    mnPortalViews = 0;
    // The three parts make a vector of length 1 to within rounding, so it can serve as a direction
    // without normalising.
    gLightDir[0] = 0.441835f;
    gLightDir[1] = 0.56807f;
    gLightDir[2] = 0.694313f;
    mfClearStats();
    gnFrameCount++;
    TRACE_CATCH("CRender3DOpenGL::mfStartRenderFrame")
}

void CRender3DOpenGL::mfEndRenderFrame()
{
    TRACE_TRY
    if (CV_r_MeasureOverdraw.mnValue)
    {
        size_t n = (size_t)(mnWidth > 0 ? mnWidth : 0) * (size_t)(mnHeight > 0 ? mnHeight : 0);
        unsigned char* buffer = n ? static_cast<unsigned char*>(gpMalloc->Malloc(n, "Renderer")) : nullptr;
        if (buffer)
        {
            // Rows of any width are packed without padding.
            GLint alignment = 4;
            // With an alignment of 4, a width of 1023 would place rows 1024 bytes apart and write
            // past the n bytes allocated. The old setting is read first and put back for other
            // readers.
            glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, mnWidth, mnHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, buffer);
            glPixelStorei(GL_PACK_ALIGNMENT, alignment);
            unsigned sum = 0;
            for (size_t i = 0; i < n; i++)
                sum += buffer[i];
            gpMalloc->Free(buffer);
            mOverdrawSum += (float)sum;
        }
    }
    mfDrawViewBorder();
    TRACE_CATCH("CRender3DOpenGL::mfEndRenderFrame")
}

// ---------------------------------------------------------------- clear and draw routines

int CRender3DOpenGL::mfClear(float r, float g, float b, float a, int flags)
{
    if (!mbOpen)
        return 0;
    glClearColor(r, g, b, a);
    // Bit 1 clears colour and bit 2 clears depth. With neither set the mask is 0 and nothing is
    // cleared, though the clear colour has still been changed.
    GLbitfield mask = 0;
    if (flags & 1)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & 2)
        mask |= GL_DEPTH_BUFFER_BIT;
    glClear(mask);
    return 1;
}


