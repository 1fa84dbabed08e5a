#pragma once
// Physical materials of surfaces: stone, glass, wood, water and so on. The
// engine keeps the table; the render driver's effector compiler creates and
// fills its records through the render services record, and the client
// reads them for footsteps and hits.
#include "Shared/TArray.h"

enum EMaterialType
{
    eMat_Unknown = 0, eMat_Stone, eMat_Glass, eMat_Wood, eMat_Water, eMat_HotLava,
    eMat_Metal, eMat_Poison, eMat_Soft, eMat_Sand, eMat_Mud,
};

class CMaterial
{
public:
    int   mnIndex;          // position in the table
    char  mName[64];        // compared without case
    int   meType;           // EMaterialType
    int   mFootSound;       // sound indices
    int   mRFootSound;
    int   mHitSound;
    int   mExplodeSound;
    int   mAmbientSound;
    float mfFriction;       // 1.0 by default

    // The material of a name; an unknown one is made unless findOnly is set,
    // which answers the first material instead (none when the table is empty).
    static CMaterial* mfForName(const char* name, int findOnly);
    // Frees the pointer array; the records stay.
    static void mfShutdown();
};
static_assert(sizeof(CMaterial) == 96, "the material record is shared with the render drivers");

// The engine's table (the services record hands out its pointer and count).
extern TArray<CMaterial*> gMaterials;
