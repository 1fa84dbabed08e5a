// Message boxes: SDL's when someone can click, else standard error.
#include "Platform/Win32/Win32.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Goes by the environment alone: CI or NORVA_BUILD rules a box out even where a display is named.
// Only presence counts, so CI=0 suppresses the box too.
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
    // The low hex digit picks the buttons and the next one the icon: type 0x15 gives 5 here, a
    // Retry/Cancel box, and 0x10 under MB_ICONMASK, the error icon.
    const bool retryCancel = (type & MB_TYPEMASK) == MB_RETRYCANCEL;
    if (!CanShowBox())
        return retryCancel ? IDCANCEL : IDOK;
    alarm(0);   // a fault report's watchdog does not close the box
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & MB_ICONMASK) == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & MB_ICONMASK) == MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;
    if (!retryCancel)
    {
        SDL_ShowSimpleMessageBox(flags, caption ? caption : "", text ? text : "", nullptr);
        return IDOK;
    }
    const SDL_MessageBoxButtonData buttons[2] = {
        { SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDRETRY, "Retry" },
        { SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel" },
    };
    SDL_MessageBoxData box = { flags, nullptr, caption ? caption : "", text ? text : "", 2, buttons, nullptr };
    int answer = IDCANCEL;
    // SDL gives a negative button id when the box is closed without a button; that and a box that
    // could not be shown both count as Cancel.
    if (SDL_ShowMessageBox(&box, &answer) != 0 || answer < 0)
        return IDCANCEL;
    return answer;
}
