#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"

CReferenceMap gReferenceMap;

CReferenceMapPoint* CReferenceMap::mfGetPointForPosition(const float*, CReferenceMapPoint* hint, CSObject*,
                                                         int* outIndex, int)
{
    if (outIndex)
        *outIndex = -1;
    return mnPoints > 0 ? hint : nullptr;
}
