/*
 * Turns key presses and releases into events on gEvent; a press carries the shifted code and the
 * modifier bits, while a release carries the plain key and none.
 */
#include "System/Win32/InputKeyboard.h"
#include "System/Win32/Event.h"

CInputKeyboard::CInputKeyboard()
{
    mfReset();
}

CInputKeyboard::~CInputKeyboard() {}

void CInputKeyboard::mfReset()
{
    gEvent.mfClear();
    gEvent.mfReleaseAll();
}

void CInputKeyboard::mfKeyDown(int key, int shift, int alt, int ctrl)
{
    gnLastKey = key;
    int code = shift ? ShiftKey(key) : key;
    gEvent.mfPost(EV_KEYDOWN, code, ModifierBits(shift, alt, ctrl), 0, 0);
}

void CInputKeyboard::mfKeyUp(int key)
{
    gnLastKey = 0;
    gEvent.mfPost(EV_KEYUP, key, 0, 0, 0);
}
