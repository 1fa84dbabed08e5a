#pragma once
// A cluster of reference points: nearby points on one ground object,
// grouped so that bots can reason about areas instead of single points.
#include "Engine/App/NorvaObject.h"

class CReferenceMapPointCluster : public CNorvaObject
{
public:
    unsigned short num = 0;   // index in the map's cluster table
};
