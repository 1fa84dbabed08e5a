#include "Engine/App/Console.h"

CConsole gConsole;
