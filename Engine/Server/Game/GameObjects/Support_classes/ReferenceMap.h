#pragma once
// STAND-IN until the reference map lands: its reset, its operation counter
// and the point lookup, which finds nothing while the map has no points.
class CReferenceMapPoint;
class CSObject;

class CReferenceMap
{
public:
    int mnPoints = 0;        // reference points loaded (none yet)
    int mnOperation = 0;     // raised before every item spawn's lookup

    void mfReset() { mnPoints = 0; }
    // The point of the map that stands for the position (the hint first),
    // null when there is none.
    CReferenceMapPoint* mfGetPointForPosition(const float* position, CReferenceMapPoint* hint, CSObject* carrier,
                                              int* outIndex, int ladderOnly);
};

extern CReferenceMap gReferenceMap;
