#pragma once
// STAND-IN until the reference map lands: its reset, its point count (no
// map is loaded yet, so there are none), the call that re-tests the points
// a mover carries, which has nothing to relink while there are none, its
// operation counter and the point lookup, which finds nothing while the map
// has no points.
class CReferenceMapPoint;
class CSObject;

class CReferenceMap
{
public:
    int mnPoints = 0;            // reference points of the loaded map
    int mnCarriedUpdates = 0;    // calls of mfUpdateCarriedPoints, for the callers' checks
    int mnOperation = 0;         // raised before every item spawn's lookup

    void mfReset() { mnPoints = 0; }
    int  mfGetPointCount() const { return mnPoints; }
    void mfUpdateCarriedPoints(CSObject* mover);
    // The point of the map that stands for the position (the hint first),
    // null when there is none.
    CReferenceMapPoint* mfGetPointForPosition(const float* position, CReferenceMapPoint* hint, CSObject* carrier,
                                              int* outIndex, int ladderOnly);
};

extern CReferenceMap gReferenceMap;
