#pragma once
// The world object (level-wide precache, mover events for the bots, the
// spread of the bots' thinks, team scores), the wall torch, the decorative
// and effect spawn functions and the portal think.
#include "Engine/Server/Game/GameObjects/MovedObject.h"

class CS_WorldSpawn_Object : public CSObject
{
public:
    float       gravity;      // sv_gravity at spawn
    const char* FogType;
    float       FogColor[3];
    float       FogDensity;

    CS_WorldSpawn_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_WorldSpawn_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;
    void        mfThink() override;

    void mfPrecache();

    static CClassInfo msClassInfo;
};

class CS_Torch_Object : public CS_AnyThing_Object
{
public:
    ~CS_Torch_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;

    void mfAttachToWall();

    static CClassInfo msClassInfo;
};

// Type records only.
class CS_Temp_Object : public CS_AnyThing_Object
{
public:
    static CClassInfo msClassInfo;
};
class CS_Sleeve_Object : public CS_Temp_Object
{
public:
    static CClassInfo msClassInfo;
};

extern const SFieldDesc WorldSpawnKeyFields[];

// out = base + offsets.x * first + offsets.y * second, offsets.z added to z.
void ProjectFromAxes(const float* base, const float* offsets, const float* first, const float* second,
                     float* out);
// A portal's view from the "target_portal" its target names; runs once.
void portal_think(CSObject* self);
// Orders the bots by their next think and spreads them over 0.1 s.
void SpreadBotThinks();
