#pragma once
// Stand-in until the reference map lands: a navigation point with its number.
#include "Engine/App/NorvaObject.h"

class CReferenceMapPoint : public CNorvaObject
{
public:
    unsigned short num = 0;  // index in the map's point table
};
