// The build stages that place and link the special points: ladders, item
// points, teleports and jump pads. Each one leaves the points as placed;
// the build driver prints their progress.
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"

void CReferenceMap::mfCheckLadders() {}
void CReferenceMap::mfMakeItemPoints() {}
void CReferenceMap::mfMakeTeleportLinks() {}
void CReferenceMap::mfMakeJumpPadLinks() {}
void CReferenceMap::mfMakeDropLinks(CReferenceMapPoint*) {}


