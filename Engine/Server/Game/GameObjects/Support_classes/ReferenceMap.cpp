#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"

CReferenceMap gReferenceMap;

void CReferenceMap::mfUpdateCarriedPoints(CSObject* mover)
{
    if (mover)
        mnCarriedUpdates++;
}

CReferenceMapPoint* CReferenceMap::mfGetPointForPosition(const float*, CReferenceMapPoint* hint, CSObject*,
                                                         int* outIndex, int)
{
    if (outIndex)
        *outIndex = -1;
    return mnPoints > 0 ? hint : nullptr;
}
