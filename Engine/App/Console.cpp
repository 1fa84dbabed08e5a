// STAND-IN until the on-screen console lands.
#include "Engine/App/Console.h"

CConsole gConsole;
