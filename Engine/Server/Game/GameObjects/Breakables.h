#pragma once
// Static level geometry: plain walls, and breakable walls that shatter into
// debris and grow back once their place is free.
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

class CS_MGM_Wall_Object : public CS_MovedGeomModel_Object
{
public:
    ~CS_MGM_Wall_Object() override;
    int         mfGetSize() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

class CS_MGM_Breakable_Object : public CS_MGM_Wall_Object
{
public:
    float inithealth;
    float respawntime;
    int   ndebris;
    int   keptSolid;   // the solid value to restore

    CS_MGM_Breakable_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_MGM_Breakable_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfDie(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage,
                      const float* point) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfSpawn() override;
    void        mfThink() override;

    // Still whole and sent to clients.
    bool mfIntact() const { return !(svflags & SVF_NOCLIENT); }

    static CClassInfo msClassInfo;
};

// Type records only.
class CS_MGM_RealLift_Object : public CS_MovedGeomModel_Object
{
public:
    static CClassInfo msClassInfo;
};
class CS_MGM_Floor_Object : public CS_MovedGeomModel_Object
{
public:
    static CClassInfo msClassInfo;
};
