/*
 * Packs mouse and gun actions into events on gEvent: x and y fill the first two values, the button
 * the third, and modifier bits the fourth on presses only, with zero on releases.
 */
#include "System/Win32/InputMouse.h"
#include "System/Win32/Event.h"

void CInputMouse::mfPostMove(int x, int y)
{
    gEvent.mfPost(EV_MOUSEMOVE, x, y, 0, 0);
}

void CInputMouse::mfPostButtonDown(int button, int x, int y, int shift, int alt, int ctrl)
{
    gEvent.mfPost(EV_BUTTONDOWN, x, y, button, ModifierBits(shift, alt, ctrl));
}

void CInputMouse::mfPostButtonUp(int button, int x, int y)
{
    gEvent.mfPost(EV_BUTTONUP, x, y, button, 0);
}

void CInputMouse::mfPostGunDown(int button, int x, int y, int shift, int alt, int ctrl)
{
    gEvent.mfPost(EV_GUNDOWN, x, y, button, ModifierBits(shift, alt, ctrl));
}

void CInputMouse::mfPostGunUp(int button, int x, int y)
{
    gEvent.mfPost(EV_GUNUP, x, y, button, 0);
}
