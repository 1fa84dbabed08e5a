// The desktop gamma ramp saved at open, the broken-ramp test, and the gamma
// and intensity tables.
#include "RenderDll/DrawGL_dll/GLRender.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/RenderVariables.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>

// Saves the desktop's gamma ramp and uses RFT_HWGAMMA to record whether the display's ramp can be
// driven. The flag starts cleared and is set only when a read succeeds; on the GDI path
// mfCheckSavedRamp can take it back, while the 3DFX path returns before that test.
// mfBuildGammaTables depends on the flag, so this has to run first: without it overbright is
// forced to 0 and mfSetGammaRamp leaves the display alone.
void CRender3DOpenGL::mfInitGamma()
{
    mnDeviceFlags &= ~RFT_HWGAMMA;
    if (CV_r_NoHWgamma.mnValue)
        return;
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (wglGetDeviceGammaRamp3DFX)
    {
        if (wglGetDeviceGammaRamp3DFX(dc, mGLC.mSavedRamp))
            mnDeviceFlags |= RFT_HWGAMMA;
        ReleaseDC(desktop, dc);
        return;
    }
    if (GetDeviceGammaRamp(dc, mGLC.mSavedRamp))
        mnDeviceFlags |= RFT_HWGAMMA;
    ReleaseDC(desktop, dc);
    mfCheckSavedRamp();
}

// A channel whose last entry does not rise above its first is broken.
void CRender3DOpenGL::mfCheckSavedRamp()
{
    if (!(mnDeviceFlags & RFT_HWGAMMA))
        return;
    for (int c = 0; c < 3; c++)
    {
        // Only the high bytes are compared, so a ramp running from 0x0000 to 0x00FF counts as
        // flat. The first bad channel ends the search, which gives one message and one dump.
        if ((mGLC.mSavedRamp[c][255] >> 8) > (mGLC.mSavedRamp[c][0] >> 8))
            continue;
        mnDeviceFlags &= ~RFT_HWGAMMA;
        gpSystem->mfPrintf(3, "Device has broken gamma support, generated 'Gamma.dat'\n");
        FILE* file = fopen("Gamma.dat", "wt");
        if (file)
        {
            for (int i = 0; i < 256; i++)
                fprintf(file, "%04x %04x %04x\n", mGLC.mSavedRamp[0][i], mGLC.mSavedRamp[1][i],
                        mGLC.mSavedRamp[2][i]);
            fclose(file);
        }
        return;
    }
}

void CRender3DOpenGL::mfSetGammaRamp(const uint8_t* red, const uint8_t* green, const uint8_t* blue)
{
    if (!(mnDeviceFlags & RFT_HWGAMMA) || CV_r_NoHWgamma.mnValue || !mGLC.mhDC)
        return;
    uint16_t ramp[3][256];
    for (int i = 0; i < 256; i++)
    {
        // Multiplying by 257 repeats the byte in both halves: 128 becomes 0x8080 and 255 becomes
        // 0xFFFF, the full range.
        ramp[0][i] = (uint16_t)(red[i] * 257);
        ramp[1][i] = (uint16_t)(green[i] * 257);
        ramp[2][i] = (uint16_t)(blue[i] * 257);
    }
    if (wglSetDeviceGammaRamp3DFX)
        wglSetDeviceGammaRamp3DFX(mGLC.mhDC, ramp);
    else
        SetDeviceGammaRamp(mGLC.mhDC, ramp);
}

void CRender3DOpenGL::mfBuildGammaTables()
{
    int overbright = CV_r_OverbrightBits.mnValue;
    // Overbright relies on the ramp to brighten the whole screen again, so it needs a working ramp
    // and full screen. More than 16 colour bits allow up to 2, fewer allow 1.
    if (!(mnDeviceFlags & RFT_HWGAMMA) || !mbFullScreen)
        overbright = 0;
    int most = mnColorBits > 16 ? 2 : 1;
    if (overbright > most)
        overbright = most;
    if (overbright < 0)
        overbright = 0;
    mnOverbrightBits = overbright;
    // One overbright bit gives a scale of 0.5 and a byte of 127, as 127.5 is truncated.
    mIdentityLightScale = 1.0f / (float)(1 << overbright);
    mnIdentityLightByte = (int)(mIdentityLightScale * 255);

    if (CV_r_Intensity.mValue <= 1.0f)
        gServices.fnSetVar("r_intensity", "1");

    CVariable* gamma = gServices.fnFindVar("vid_gamma");
    if (gamma)
    {
        if (gamma->mValue < 0.5f)
            gServices.fnSetVar("vid_gamma", "0.5");
        else if (gamma->mValue > 3.0f)
            gServices.fnSetVar("vid_gamma", "3.0");
        // Read after the range checks, so the table uses the value that fnSetVar left behind.
        float g = gamma->mValue;
        for (int i = 0; i < 256; i++)
        {
            int v = i;
            if (g != 1.0f)
                v = (int)(255.0 * pow(i / 255.0, 1.0 / g) + 0.5);
            // Each overbright bit doubles the entry. With gamma 1 and one bit, 64 becomes 128,
            // while 200 becomes 400 and is held at 255.
            v <<= overbright;
            if (v < 0)
                v = 0;
            if (v > 255)
                v = 255;
            mGLC.mGammaTable[i] = (uint8_t)v;
        }
    }
    for (int i = 0; i < 256; i++)
        mGLC.mIntensityTable[i] = (uint8_t)i;
    mfSetGammaRamp(mGLC.mGammaTable, mGLC.mGammaTable, mGLC.mGammaTable);
}
