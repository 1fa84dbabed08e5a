#include "Engine/Server/Server.h"

CServer gServer;
