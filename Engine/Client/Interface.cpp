// STAND-IN until the HUD lands; nothing is drawn yet.
#include "Engine/Client/Interface.h"

CInterface gInterface;
