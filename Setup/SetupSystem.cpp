// Setup runs without the engine: the settings code finds no system object
// and reports nothing through it.
#include "System/Win32/SystemDriver.h"

CSystemDriver* gpSystem = nullptr;
