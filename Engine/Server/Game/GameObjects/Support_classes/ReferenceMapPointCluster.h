#pragma once
// A cluster of up to 16 neighbouring reference points on one ground object,
// with a centre: procedures compare two points' clusters to tell whether two
// things are at the same place.
#include <cstdio>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

enum
{
    RMC_MAX_POINTS = 16,
    RMC_MAX_NEIS   = 30,
};

class CReferenceMapPointCluster : public CNorvaObject
{
public:
    int                 words[7] = {};
    const char*         groundclass = nullptr;
    int                 groundnum = 0;
    const char*         groundtargetname = nullptr;
    SLiveRef            GroundObject;
    float               cargo_origin[3] = {};
    float               cargo_angles[3] = {};
    SCarriedRecord      CarriedRecord;
    short               num = 0;
    float               origin[3] = {};
    CReferenceMapPoint* points[RMC_MAX_POINTS] = {};
    short               nofpoints = 0;
    short               nofneis = 0;
    CReferenceMapPointCluster* neiclusters[RMC_MAX_NEIS] = {};

    CReferenceMapPointCluster();
    ~CReferenceMapPointCluster() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    bool  mfAddPoint(CReferenceMapPoint* p);
    float mfRadiusWith(CReferenceMapPoint* p);
    void  mfGrow();
    void  mfUpdateOrigin();

    static CClassInfo msClassInfo;   // "CReferenceMapPointCluster"

private:
    // The weighted centre of the members' origins and the largest distance
    // from it; weights by distance, or by squared distance.
    float mfCentre(float* centre, bool squared) const;
    void  mfAttachToGround();
};
