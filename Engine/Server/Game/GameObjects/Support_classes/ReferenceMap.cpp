#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"

CReferenceMap gReferenceMap;

void CReferenceMap::mfUpdateCarriedPoints(CSObject* mover)
{
    if (mover)
        mnCarriedUpdates++;
}
