#include "Engine/Client/Interface.h"

CInterface gInterface;
