#pragma once
// STAND-IN until the Win32 window layer lands: the plain Win32 mouse, the
// device that always exists. It opens and reads nothing.
#include "System/Win32/InputMouse.h"

class CInputMouseWin32 : public CInputMouse
{
public:
    int mfGetKind() override { return MOUSE_WIN32; }
};
