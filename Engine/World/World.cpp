#include "Engine/World/World.h"

CWorld gWorld;
