// STAND-IN until the menus land.
#include "Engine/Client/Interface/Menu.h"

CMenu gMenu;
