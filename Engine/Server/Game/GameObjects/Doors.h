#pragma once
// Sliding and rotating doors: their trigger volume, the open-close cycle,
// area portals, targets fired on the way, messages and blockers.
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

// Door think states, after the shared move steps.
enum
{
    DOOR_SPAWN_TRIGGER = 100,
    DOOR_HIT_TOP       = 101,
    DOOR_HIT_BOTTOM    = 102,
    DOOR_GO_DOWN       = 103,
};

class CS_MGM_Door_Object : public CS_MovedGeomModel_Object
{
public:
    const char* doorModelName;   // the model name given at spawn

    CS_MGM_Door_Object();
    int         mfGetSize() override;
    ~CS_MGM_Door_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfBlocked(CSObject* other) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;
    void        mfThink() override;

    virtual void mfSpawnDoorTrigger();

    void mfGoUp(CSObject* activator);
    void mfGoDown();
    void mfHitTop();
    void mfHitBottom();
    void mfArrivalSounds();
    // Exactly a sliding door (not a class built on it).
    bool mfIsPlainDoor() { return mfGetType() == &msClassInfo; }

    static CClassInfo msClassInfo;
};

class CS_MGM_RotDoor_Object : public CS_MGM_Door_Object
{
public:
    float distance;   // degrees

    CS_MGM_RotDoor_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_MGM_RotDoor_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

extern const SFieldDesc RotDoorKeyFields[];

void Touch_DoorTrigger2(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
// Whether the object can open doors and reverse platforms: a live monster, client or bot.
bool IsMoverUser(CSObject* obj);
