#pragma once
// The server's and the game's console variables, registered by the server's
// start-up in this order.
#include "Engine/App/Variable.h"

enum { SERVER_VARIABLES = 8, GAME_VARIABLES = 93 };

extern CVariable sv_numplayers, sv_Inactivity, sv_NoPhysics, sv_weaponstay, sv_timeout, sv_maxRate,
                 sv_loadtimeout, sv_PrecacheModels;
extern CVariable* const gapServerVariables[SERVER_VARIABLES];
extern CVariable gaGameVariables[GAME_VARIABLES];

void RegisterServerVariables();
