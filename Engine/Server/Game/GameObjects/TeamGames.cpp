// Team game state: flags and control points.
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/App/Variable.h"

CSObject*        gpCTFFlags[2] = {};
SAssaultState    gAssault = {};
SDominationState gDomination = {};

void teamscore_reset()
{
    gDomination.mpPoints = nullptr;
    gDomination.mTimer[0] = gDomination.mTimer[1] = 0;
    SetVariable("sv_DomStat", "0");
    SetVariable("sv_DomPoints", "0");
}

void assault_resetflags()
{
    CSObject* dropped = gAssault.mpDropped;
    gAssault = {};
    gAssault.mpDropped = dropped;
}

void ClearTeamGameState()
{
    gpCTFFlags[0] = gpCTFFlags[1] = nullptr;
    gAssault = {};
    gDomination = {};
}
