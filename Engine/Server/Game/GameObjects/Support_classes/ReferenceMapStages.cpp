// The build stages that link the placed points: ladders, neighbours, item
// points, clusters, teleports, jump pads and the finishing pass, and the
// relinking of the points movers carry. Each one leaves the points as
// placed; the build driver prints their progress.
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"

void CReferenceMap::mfCheckLadders() {}
void CReferenceMap::mfMakeNeis(int) {}
void CReferenceMap::mfMakeItemPoints() {}
void CReferenceMap::mfMakeClusters(int) {}
void CReferenceMap::mfMakeObjectNeis(int) {}
void CReferenceMap::mfMakeTeleportLinks() {}
void CReferenceMap::mfMakeJumpPadLinks() {}
void CReferenceMap::mfMakeDropLinks(CReferenceMapPoint*) {}
void CReferenceMap::mfFinishPoints() {}

void CReferenceMap::mfUpdateCarriedPoints(CSObject* mover)
{
    if (mover)
        mnCarriedUpdates++;
}
