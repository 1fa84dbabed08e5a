#pragma once
// STAND-IN until the reference map lands: its reset, its point count (no
// map is loaded yet, so there are none) and the call that re-tests the
// points a mover carries, which has nothing to relink while there are none.
class CSObject;

class CReferenceMap
{
public:
    int mnPoints = 0;            // reference points of the loaded map
    int mnCarriedUpdates = 0;    // calls of mfUpdateCarriedPoints, for the callers' checks

    void mfReset() { mnPoints = 0; }
    int  mfGetPointCount() const { return mnPoints; }
    void mfUpdateCarriedPoints(CSObject* mover);
};

extern CReferenceMap gReferenceMap;
