// The HUD; nothing is drawn yet.
#include "Engine/Client/Interface.h"

CInterface gInterface;
