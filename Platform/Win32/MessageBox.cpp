// Message boxes: SDL's when someone can click, else standard error.
#include "Platform/Win32/Win32.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static bool CanShowBox()
{
    if (getenv("CI") || getenv("NORVA_BUILD"))
        return false;
    return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    if (CanShowBox())
    {
        alarm(0);   // a fault report's watchdog does not close the box
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        if ((type & MB_ICONMASK) == MB_ICONERROR)
            flags = SDL_MESSAGEBOX_ERROR;
        else if ((type & MB_ICONMASK) == MB_ICONEXCLAMATION)
            flags = SDL_MESSAGEBOX_WARNING;
        SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr);
    }
    return IDOK;
}
