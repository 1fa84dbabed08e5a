// Stand-in until the game objects land: the dictionary record only; the
// entity text reader comes with the server objects.
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"

CEntityDictionary::CEntityDictionary() { mfClear(); }
CEntityDictionary::~CEntityDictionary() {}

void CEntityDictionary::mfClear()
{
    mnCount = 0;
    mszClassname[0] = 0;
}
