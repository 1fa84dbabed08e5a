#include "Engine/Sound/CDAudio.h"

CCDAudio gCDAudio;

LRESULT CDAudio_MessageHandler(HWND, UINT, WPARAM, LPARAM) { return 0; }
