// Display modes, device capabilities and gamma ramps over SDL2's display
// modes and window gamma.
#include "Platform/DriverWindow/DriverWindowInternal.h"

namespace {

// Serves Win32 display calls from SDL's display 0. A mode change takes the first SDL mode that
// meets the request, keeps it in gPending and applies it to popup windows that already have an SDL
// window; windows that get theirs later fetch it through WGLPendingMode. gPending has meaning only
// while gbPending is set. The gamma calls reach the SDL window behind a device context.
SDL_DisplayMode gPending;
bool            gbPending = false;

// Counts storage rather than colour bits: SDL_PIXELFORMAT_RGB888 has 24 colour bits in 4 bytes, so
// it gives 32.
DWORD BitsPerPixel(const SDL_DisplayMode& m)
{
    return SDL_BYTESPERPIXEL(m.format) * 8;
}

// Compares just the fields flagged in dmFields, so a request with no flags matches the first mode
// offered.
bool Matches(const SDL_DisplayMode& m, const DEVMODEA* want)
{
    if ((want->dmFields & DM_PELSWIDTH) && (DWORD)m.w != want->dmPelsWidth)
        return false;
    if ((want->dmFields & DM_PELSHEIGHT) && (DWORD)m.h != want->dmPelsHeight)
        return false;
    if ((want->dmFields & DM_BITSPERPEL) && BitsPerPixel(m) != want->dmBitsPerPel)
        return false;
    // SDL reports a refresh rate of 0 when it does not know it; such a mode meets every requested
    // frequency.
    if ((want->dmFields & DM_DISPLAYFREQUENCY) && m.refresh_rate && (DWORD)m.refresh_rate != want->dmDisplayFrequency)
        return false;
    return true;
}

void LeaveFullScreen()
{
    for (SWGLWindow* w = WGLWindows(); w; w = w->mpNext)
    {
        if (w->mData.mpSDL && w->mData.mbFullScreen)
        {
            SDL_SetWindowFullscreen(w->mData.mpSDL, 0);
            w->mData.mbFullScreen = 0;
        }
    }
}

} // namespace

const SDL_DisplayMode* WGLPendingMode() { return gbPending ? &gPending : nullptr; }

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags)
{
    if (!mode)
    {
        // Windows that get their SDL window after this stay windowed.
        gbPending = false;
        LeaveFullScreen();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (mode->dmSize < sizeof(DEVMODEA))
        return DISP_CHANGE_BADPARAM;
    // Refuses other flags, so a request that only wants to test a mode never switches to it.
    if (flags & ~CDS_FULLSCREEN)
        return DISP_CHANGE_BADFLAGS;
    if (!WGLHasDisplay())
        return DISP_CHANGE_FAILED;
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++)
    {
        SDL_DisplayMode m;
        // SDL lists larger modes first and, for equal size and format, higher refresh rates first,
        // so a request without a frequency gets the fastest match.
        if (SDL_GetDisplayMode(0, i, &m) == 0 && Matches(m, mode))
        {
            gPending = m;
            gbPending = true;
            for (SWGLWindow* w = WGLWindows(); w; w = w->mpNext)
            {
                // The display mode goes in before full screen, which uses it. A window that fails
                // either step stays unmarked, and the call still succeeds.
                if (w->mData.mpSDL && (w->mnStyle & WS_POPUP) &&
                    SDL_SetWindowDisplayMode(w->mData.mpSDL, &gPending) == 0 &&
                    SDL_SetWindowFullscreen(w->mData.mpSDL, SDL_WINDOW_FULLSCREEN) == 0)
                    w->mData.mbFullScreen = 1;
            }
            return DISP_CHANGE_SUCCESSFUL;
        }
    }
    return DISP_CHANGE_BADMODE;
}

BOOL EnumDisplaySettingsA(LPCSTR, DWORD index, DEVMODEA* mode)
{
    if (!mode || !WGLHasDisplay())
        return FALSE;
    SDL_DisplayMode m;
    // An index of 0xFFFFFFFF turns into -1, passes the count test and is then refused by
    // SDL_GetDisplayMode.
    if ((int)index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, (int)index, &m) != 0)
        return FALSE;
    mode->dmSize = sizeof(DEVMODEA);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = BitsPerPixel(m);
    mode->dmPelsWidth = (DWORD)m.w;
    mode->dmPelsHeight = (DWORD)m.h;
    mode->dmDisplayFrequency = (DWORD)m.refresh_rate;
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (!dc || !WGLHasDisplay())
        return 0;
    SDL_DisplayMode m;
    // Reads the desktop mode, so the answers do not follow a pending full-screen mode.
    if (SDL_GetDesktopDisplayMode(0, &m) != 0)
        return 0;
    switch (index)
    {
    case BITSPIXEL: return (int)BitsPerPixel(m);
    case HORZRES:   return m.w;
    case VERTRES:   return m.h;
    }
    return 0;
}

// Reading a ramp is only worth it when one can be loaded: SDL hands back
// its own ramp even where the display has none, so loading the same ramp
// again tells.
BOOL GetDeviceGammaRamp(HDC dc, void* ramp)
{
    SDL_Window* sdl = WGLSDLWindowOfDC(dc);
    if (!sdl || !ramp)
        return FALSE;
    Uint16* r = static_cast<Uint16*>(ramp);
    // The ramp is three tables of 256 16-bit values in a row, red, green and blue, 1536 bytes in
    // all.
    if (SDL_GetWindowGammaRamp(sdl, r, r + 256, r + 512) != 0)
        return FALSE;
    return SDL_SetWindowGammaRamp(sdl, r, r + 256, r + 512) == 0 ? TRUE : FALSE;
}

BOOL SetDeviceGammaRamp(HDC dc, void* ramp)
{
    SDL_Window* sdl = WGLSDLWindowOfDC(dc);
    if (!sdl || !ramp)
        return FALSE;
    const Uint16* r = static_cast<const Uint16*>(ramp);
    return SDL_SetWindowGammaRamp(sdl, r, r + 256, r + 512) == 0 ? TRUE : FALSE;
}
