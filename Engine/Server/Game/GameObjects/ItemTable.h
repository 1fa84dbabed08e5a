#pragma once
// The item table: one row per kind of pick-up, ended by a row without
// classname. A row number is an item index: the player state's weapon stats,
// the owned-weapons mask and the pickup event carry it.
class CSObject;
struct SGameItem;

typedef int       (*ItemPickupFunc)(CSObject* item, CSObject* player);
typedef void      (*ItemUseFunc)(CSObject* player, SGameItem* row);
typedef CSObject* (*ItemDropFunc)(CSObject* player, SGameItem* row);
typedef void      (*ItemFrameFunc)(CSObject* player);

enum EItemKind { IT_WEAPON = 1, IT_AMMO = 2, IT_POWERUP = 3, IT_HEALTH = 4, IT_FLAG = 5, IT_ARMOR = 6 };

struct SGameItem
{
    const char*    classname;      // also the spawn name; null ends the table
    ItemPickupFunc pickup;         // non-zero when taken
    ItemUseFunc    use;
    ItemDropFunc   drop;
    ItemFrameFunc  frame;          // the weapon frame of a weapon row
    const char*    pickupSound;
    const char*    worldModel;
    const char*    handsModel;
    int            renderfx;       // copied into s.renderfx
    const char*    weaponModel;    // the first-person model
    const char*    icon;
    const char*    shortName;
    const char*    ammo;           // ammunition classname of a weapon
    int            kind;           // EItemKind
    int            zero;
    int            tag;            // ammunition, stats or powerup slot
    int            maximum;
    int            quantity;
    int            weaponFlag;     // 1 on weapon rows
    int            runtime;
    int            clientModelIndex;   // of weaponModel, in the client frame
    int            clientWords[3];
    int            serverModelIndex;   // of weaponModel on the server
};

enum
{
    NUM_ITEMS = 29,
    ITEM_PISTOL = 0, ITEM_MACHINEGUN, ITEM_SHOTGUN, ITEM_GLAUNCHER, ITEM_RIFLE, ITEM_RLAUNCHER,
    ITEM_HYPERBLASTER, ITEM_ELEKTRA, ITEM_SUPERSONIC,
    ITEM_BULLETS = 9, ITEM_CELLS = 13, ITEM_MEDIPACK = 20, ITEM_ARMOR_COMBAT = 22,
    ITEM_BLUEFLAG = 24, ITEM_REDFLAG = 25, ITEM_FATALITY = 26, ITEM_BOOMERANG = 27, ITEM_PROTECTOR = 28,
};

// The rows and the null row.
extern SGameItem  gItemTable[NUM_ITEMS + 1];
extern SGameItem* gpItemTable;

// The first row of that classname (any case), or null.
SGameItem* FindItemByClassname(const char* classname);
// The row of that number; null outside the table (numbers come from save
// games, snapshots and client commands).
SGameItem* ItemByIndex(int row);
// The number of a row of the table, or -1.
int        ItemIndex(const SGameItem* row);
// Clears the server's model indexes of every row (a level spawns).
void       ResetItemTable();
// Seconds until an item of that subtype comes back (read by the bots).
float      ItemRespawnTime(int subtype);
// The table path of the spawn dispatch: a classname only the table knows.
void       SpawnItemFromTable(CSObject* obj, SGameItem* row);

// Row functions of the non-weapon rows.
int  PickupAmmo(CSObject* item, CSObject* player);
int  PickupHealth(CSObject* item, CSObject* player);
int  PickupMedicalPack(CSObject* item, CSObject* player);
int  PickupArmor(CSObject* item, CSObject* player);
int  PickupPowerup(CSObject* item, CSObject* player);
void UseFatality(CSObject* player, SGameItem* row);
void UseBoomerang(CSObject* player, SGameItem* row);
void UseProtector(CSObject* player, SGameItem* row);
// The pickup event of a row for the player: through the predictable ring
// when its client predicts pickups.
void ItemPickupEvent(CSObject* player, int row);
// The test mode of new_game_test: raised caps.
bool GameTestMode();
