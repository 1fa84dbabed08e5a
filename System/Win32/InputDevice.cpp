/*
 * Turns keyboard and mouse reports into entries of the shared event queue, folding the modifier
 * states into one bit word.
 */
#include "System/Win32/InputDevice.h"

static int Modifiers(int shift, int alt, int ctrl)
{
    return (shift ? MOD_SHIFT : 0) | (ctrl ? MOD_CTRL : 0) | (alt ? MOD_ALT : 0);
}

void CInputKeyboard::mfKeyDown(int key, int shift, int alt, int ctrl)
{
    // Set outside the queue, so it holds the new code even when a full queue drops the event.
    gnLastKey = key;
    gEvent.mfPost(EV_KEYDOWN, key, Modifiers(shift, alt, ctrl), 0, 0);
}

void CInputKeyboard::mfKeyUp(int key)
{
    gnLastKey = 0;
    gEvent.mfPost(EV_KEYUP, key, 0, 0, 0);
}

void CInputMouse::mfPostMove(int x, int y) { gEvent.mfPost(EV_MOUSEMOVE, x, y, 0, 0); }

void CInputMouse::mfPostButtonDown(int button, int x, int y, int shift, int alt, int ctrl)
{
    gEvent.mfPost(EV_BUTTONDOWN, x, y, button, Modifiers(shift, alt, ctrl));
}

void CInputMouse::mfPostButtonUp(int button, int x, int y)
{
    gEvent.mfPost(EV_BUTTONUP, x, y, button, 0);
}
