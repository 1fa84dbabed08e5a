#pragma once
// The pick-ups placed in a level: the item classes, touching and pickup,
// hiding and respawning, items dropped by players and the radius searches.
#include "Engine/Server/Game/GameObjects/MovedObject.h"

struct SGameItem;

class CS_BaseItem_Object : public CS_Moved_Object
{
public:
    int        Int_Item_Count = 0;
    float      respawn_delay = 0;
    float      random_respawn_delay = 0;
    SGameItem* mpItem = nullptr;   // the item-table row; null for an inert item
    SListLink  mItemLink;          // in the list of the level's items

    CS_BaseItem_Object();

    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_BaseItem_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfFindTarget() override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;
    void        mfThink() override;
    // A loaded item is never spawned: what its spawn registers (row, the
    // level's item list, its navigation point, a flag's team record) is
    // registered again here.
    void        mfLoad(const char* folder) override;
    virtual void  mfRegisterItem();
    virtual void  mfDropToFloor();
    virtual float mfRespawnDelay(float delay);
    virtual void  mfRespawn();
    virtual void  mfHide(float delay);
    virtual int   mfPickup(CSObject* player);

    // The steps every class shares, between its own before and after.
    void mfCommonSpawn();
    // The refusals every class shares.
    bool mfRefuses(CSObject* player);
    // The world event of a pickup (subtype 1), respawn (0) or drop (2).
    void mfItemEvent(int subtype, CSObject* player);

    static CClassInfo msClassInfo;
};

// The level's items (their mItemLink), in spawn order.
extern SListLink gItemList;

#define ITEM_CLASS(cls)                                  \
    class cls : public CS_BaseItem_Object                \
    {                                                    \
    public:                                              \
        CClassInfo* mfGetType() override;                \
        void        mfSpawn() override;                  \
        int         mfPickup(CSObject* player) override; \
        static CClassInfo msClassInfo;                   \
    };
ITEM_CLASS(CS_PowerupItem_Object)
ITEM_CLASS(CS_AmmoItem_Object)
ITEM_CLASS(CS_ArmorItem_Object)
ITEM_CLASS(CS_Flag_Object)
ITEM_CLASS(CS_HealthItem_Object)
ITEM_CLASS(CS_WeaponItem_Object)
#undef ITEM_CLASS

class CS_DraggedItem_Object : public CS_BaseItem_Object
{
public:
    static CClassInfo msClassInfo;
};

class CS_MedicalPack_Object : public CS_HealthItem_Object
{
public:
    CClassInfo* mfGetType() override;
    void        mfSpawn() override;
    int         mfPickup(CSObject* player) override;
    static CClassInfo msClassInfo;
};

// The item-table row of an item object (an item class or a table item).
SGameItem* ItemRowOf(CSObject* item);
void       SetItemRow(CSObject* item, SGameItem* row);
// The count an item gives: its Int_Item_Count when set, else the fallback.
int        ItemCount(CSObject* item, int fallback);

// A new item of the row thrown from the player; null when no object slot
// is free.
CSObject*  DropItem(CSObject* player, SGameItem* row);
// The level's items in spawn order (every item object links itself at its
// spawn), and the item of a link of it.
SListLink*          ItemList();
CS_BaseItem_Object* ItemOfLink(SListLink* link);
// The next live object after `after` (all from the first when null) whose
// box lies within the radius of the point, of that object type.
CSObject*  FindObjectInRadius(CSObject* after, const float* point, float radius, int objectType);
