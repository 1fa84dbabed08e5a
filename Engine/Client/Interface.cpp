// STAND-IN until the HUD lands.
#include "Engine/Client/Interface.h"

CInterface gInterface;
