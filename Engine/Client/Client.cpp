// STAND-IN until the client lands.
#include "Engine/Client/Client.h"

CClient gClient;
