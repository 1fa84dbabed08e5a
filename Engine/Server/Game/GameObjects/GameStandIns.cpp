#include "Engine/Server/Game/GameObjects/GameStandIns.h"
#include "Engine/Net/NetState.h"

int gnGameType = 2;
int gbTacticalRules = 0;
int gbClientFrame = 0;

void  Model_Animate(CSObject*) {}
void  DropCarriedFlag(CSObject*) {}
void  PlayerAddDamage(CSObject*, float, int) {}
float ModelBoneScale(CSObject*, int) { return 1.0f; }

bool ModelBounds(int, float* mins, float* maxs)
{
    for (int i = 0; i < 3; i++)
        mins[i] = maxs[i] = 0;
    return false;
}

void AddPredictableEvent(PlayerState* ps, int event, int parm)
{
    if (!ps)
        return;
    int slot = ps->eventSequence & 1;
    ps->events[slot] = event;
    ps->eventParms[slot] = parm;
    ps->eventSequence++;
}
