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
    int mods = (shift ? MOD_SHIFT : 0) | (ctrl ? MOD_CTRL : 0) | (alt ? MOD_ALT : 0);
    gEvent.mfPost(EV_KEYDOWN, code, mods, 0, 0);
}

void CInputKeyboard::mfKeyUp(int key)
{
    gnLastKey = 0;
    gEvent.mfPost(EV_KEYUP, key, 0, 0, 0);
}
