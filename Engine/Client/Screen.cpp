// STAND-IN until the screen lands.
#include "Engine/Client/Screen.h"

int gnInterfaceMode = IM_GAME;
