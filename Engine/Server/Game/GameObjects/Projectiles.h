#pragma once
// The flying objects the weapons launch: the blaster bolt, the grenade, the
// missile and the sonic projectile; and the type records of related classes
// that have no code here.
#include "Engine/Server/Game/GameObjects/MovedObject.h"

// The debris type record (no class of its own); other type records derive from it.
extern CClassInfo gDebrisClassInfo;

class CS_Base_Sell_Object : public CS_Moved_Object
{
public:
    float StartTime = 0;
    short nReflection = 0;
    int   mnHitDir = 0;      // direction index of the plane last hit
    int   mnOwnerNum = -1;   // the owner's number and id, to test it without touching it
    int   mnOwnerId = 0;

    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    CClassInfo* mfGetType() override;
    int         mfResolveSaveReferences() override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;
    void        mfThink() override;
    virtual void mfExplode();

    // The steps every projectile's spawn shares.
    void mfLaunch(float speed, float boxSize, int kind, int trType);
    // The owner, or null once it is gone.
    CSObject* mfLiveOwner();

    static CClassInfo msClassInfo;
};

class CS_Blaster_Sell_Object : public CS_Base_Sell_Object
{
public:
    CClassInfo* mfGetType() override;
    void        mfSpawn() override;
    void        mfThink() override;
    void        mfExplode() override;
    static CClassInfo msClassInfo;
};

class CS_SSonic_Sell_Object : public CS_Blaster_Sell_Object
{
public:
    CClassInfo* mfGetType() override;
    void        mfSpawn() override;
    void        mfExplode() override;
    static CClassInfo msClassInfo;
};

class CS_Missile_Object : public CS_Base_Sell_Object
{
public:
    CClassInfo* mfGetType() override;
    void        mfSpawn() override;
    void        mfThink() override;
    void        mfExplode() override;
    virtual void mfMissileReserved();
    static CClassInfo msClassInfo;
};

class CS_Grenade_Object : public CS_Missile_Object
{
public:
    CClassInfo* mfGetType() override;
    void        mfSpawn() override;
    void        mfThink() override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfExplode() override;
    static CClassInfo msClassInfo;
};
