// The item table, its lookups, the row pickup functions of ammunition,
// health, armour and powerups, and the items that only the table drives.
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/FlagGames.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

static void      EmptyUse(CSObject*, SGameItem*) {}
// The null result tells the caller that no object was dropped.
static CSObject* EmptyDrop(CSObject*, SGameItem*) { return nullptr; }

// One model name makes three paths: "pistol" gives level/pistol.nmd, hands/pistol.nmd and
// pistol/pistol.nmd. The values are positional, so both macros must follow the field order of
// SGameItem.
#define WEAPON(cls, tag, ammo, shortName, frame, model, icon)                                       \
    { cls, PickupWeapon, EmptyUse, DropWeapon, frame, "weapon/w_pickup.wav", "level/" model ".nmd",      \
      "hands/" model ".nmd", 0x1000000, model "/" model ".nmd", icon, shortName, ammo, IT_WEAPON, 0, tag, \
      0, 0, 1, 0, 0, {0, 0, 0}, 0 }
#define ITEM(cls, pickup, use, drop, frame, sound, model, fx, icon, shortName, kind, tag, max, qty)      \
    { cls, pickup, use, drop, frame, sound, model, nullptr, fx, nullptr, icon, shortName, nullptr, kind, 0, \
      tag, max, qty, 0, 0, 0, {0, 0, 0}, 0 }

// The row number is an identity: it is the weapon's ownership bit and the parameter of the pickup
// event, so moving a row changes both. Weapons stay first because they are counted as a leading
// run. An ammunition row's tag is its slot in the player's ammo array, and a weapon names its
// ammunition by classname, so hyperblaster and supersonic draw on the same cells. The empty last
// row ends the lookup by name.
SGameItem gItemTable[NUM_ITEMS + 1] = {
    WEAPON("weapon_pistol", 3, nullptr, "pistol", PistolFrame, "pistol", "si_pistol"),
    WEAPON("weapon_machinegun", 3, "ammo_bullets", "MG", MachineGunFrame, "machinegun", "si_machinegun"),
    WEAPON("weapon_shotgun", 0, "ammo_shells", "SH", ShotgunFrame, "shotgun", "si_shotgun"),
    WEAPON("weapon_grenadelauncher", 4, "ammo_grenades", "GL", GrenadeLauncherFrame, "glauncher", "si_glauncher"),
    WEAPON("weapon_railgun", 5, "ammo_slugs", "SN", RifleFrame, "rifle", "si_rifle"),
    WEAPON("weapon_rocketlauncher", 1, "ammo_rockets", "RL", RocketLauncherFrame, "rlauncher", "si_rlauncher"),
    WEAPON("weapon_hyperblaster", 2, "ammo_cells", "HB", HyperblasterFrame, "hyperblaster", "si_hyperblaster"),
    WEAPON("weapon_elektra", 6, "ammo_elektra", "PLS", ElektraFrame, "elektra", "si_elektra"),
    WEAPON("weapon_supersonic", 2, "ammo_cells", "SS", SupersonicFrame, "supersonic", "si_sonic"),
    ITEM("ammo_bullets", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/ammob1.nmd", 0, "si_ammo_mg", "MGB", IT_AMMO, 3, 200, 50),
    ITEM("ammo_shells", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/ammob2.nmd", 0, "si_ammo_sg", "SHS", IT_AMMO, 0, 50, 10),
    ITEM("ammo_grenades", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/gbox.nmd", 0, "si_ammo_gl", "GLG", IT_AMMO, 4, 54, 6),
    ITEM("ammo_rockets", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/rbox.nmd", 0, "si_ammo_rl", "RLR", IT_AMMO, 1, 50, 5),
    ITEM("ammo_cells", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/cells.nmd", 0, "si_ammo_hb", "HBC", IT_AMMO, 2, 200, 50),
    ITEM("ammo_slugs", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/ammob3.nmd", 0, "si_ammo_sr", "SNB", IT_AMMO, 5, 30, 5),
    ITEM("ammo_elektra", PickupAmmo, nullptr, nullptr, nullptr, "items/am_pickup.wav", "level/ete_pack.nmd", 0, "si_ammo_el", "LKTR", IT_AMMO, 6, 200, 50),
    ITEM("item_health_small", PickupHealth, nullptr, nullptr, nullptr, "items/mh_pickup.wav", "level/health10.nmd", 0, "si_health_t", "HS", IT_HEALTH, 0, 100, 10),
    ITEM("item_health", PickupHealth, nullptr, nullptr, nullptr, "items/mh_pickup.wav", "level/health25.nmd", 0, "si_health_s", "HN", IT_HEALTH, 0, 100, 25),
    ITEM("item_health_large", PickupHealth, nullptr, nullptr, nullptr, "items/midh_pickup.wav", "level/health50.nmd", 0, "si_health_l", "HL", IT_HEALTH, 0, 100, 50),
    ITEM("item_health_mega", PickupHealth, nullptr, nullptr, nullptr, "items/mega_pickup.wav", "level/health100.nmd", 0, "si_health_h", "HM", IT_HEALTH, 0, 200, 100),
    ITEM("item_medipack", PickupMedicalPack, nullptr, nullptr, nullptr, "items/midh_pickup.wav", "level/health100.nmd", 0, "si_health_p", "HMP", IT_HEALTH, 0, 100, 0),
    ITEM("ammo_health", nullptr, nullptr, nullptr, nullptr, "items/am_pickup.wav", nullptr, 0, nullptr, "health", IT_HEALTH, 0, 1000000, 50),
    ITEM("item_armor_combat", PickupArmor, nullptr, nullptr, nullptr, "items/ar_pickup.wav", "level/armor_kevlar.nmd", 0x1000000, "si_armor_1", "KA", IT_ARMOR, 4, 50, 50),
    ITEM("item_armor_body", PickupArmor, nullptr, nullptr, nullptr, "items/ar_pickup.wav", "level/armor_titanium.nmd", 0x1000000, "si_armor_2", "TA", IT_ARMOR, 4, 100, 100),
    ITEM("team_CTF_blueflag", PickupFlag, nullptr, DropFlag, FlagThink, "items/am_pickup.wav", "level/blueflag.nmd", 0x1000000, nullptr, "Blue Flag", IT_FLAG, 2, 0, 0),
    ITEM("team_CTF_redflag", PickupFlag, nullptr, DropFlag, FlagThink, "items/am_pickup.wav", "level/redflag.nmd", 0x1000000, nullptr, "Red Flag", IT_FLAG, 3, 0, 0),
    ITEM("item_fatality", PickupPowerup, UseFatality, EmptyDrop, nullptr, "items/am_pickup.wav", "level/fatality.nmd", 0x1000000, "si_fatality", "FTLT", IT_POWERUP, 6, 0, 0),
    ITEM("item_boomerang", PickupPowerup, UseBoomerang, EmptyDrop, nullptr, "items/am_pickup.wav", "level/boomerang.nmd", 0x1000000, "si_boomerang", "BMRG", IT_POWERUP, 7, 0, 0),
    ITEM("item_protector", PickupPowerup, UseProtector, EmptyDrop, nullptr, "items/am_pickup.wav", "level/protector.nmd", 0x1000000, "si_protector", "PRTR", IT_POWERUP, 8, 0, 0),
    {},
};

SGameItem* gpItemTable = gItemTable;

// ---------------------------------------------------------------- lookups

SGameItem* FindItemByClassname(const char* classname)
{
    // The walk has no count; it ends at the row without a classname. Case is ignored, and a null
    // name finds nothing.
    if (!classname || !gpItemTable)
        return nullptr;
    for (SGameItem* it = gpItemTable; it->classname; it++)
        if (!strcasecmp(it->classname, classname))
            return it;
    return nullptr;
}

SGameItem* ItemByIndex(int row)
{
    // The empty end row lies outside the range and gives null, like any bad number.
    return row >= 0 && row < NUM_ITEMS ? &gItemTable[row] : nullptr;
}

int ItemIndex(const SGameItem* row)
{
    // A pointer from outside the table, or to its end row, gives -1, so callers can pass the
    // result of a failed lookup straight in.
    if (!row || row < gItemTable || row >= gItemTable + NUM_ITEMS)
        return -1;
    return (int)(row - gItemTable);
}

void ResetItemTable()
{
    for (int i = 0; i < NUM_ITEMS; i++)
        gItemTable[i].serverModelIndex = 0;
}

// The subtype is a numbering of its own, not the table row: subtype 4 is the mega health here,
// while row 4 is the railgun. Subtype 22 has its own variable and is left out of the weapon
// ranges. Numbers without a variable, such as 16, negatives or those above 33, give 30.
float ItemRespawnTime(int subtype)
{
    const char* v = nullptr;
    if (subtype == 0)
        v = "i_Respawn_MediPack";
    else if (subtype >= 1 && subtype <= 3)
        v = "i_Respawn_Health";
    else if (subtype == 4)
        v = "i_Respawn_Megalealth";
    else if (subtype >= 5 && subtype <= 11)
        v = "i_Respawn_Ammo";
    else if (subtype == 22)
        v = "i_Respawn_RLauncher";
    else if ((subtype >= 12 && subtype <= 15) || (subtype >= 17 && subtype <= 21) || (subtype >= 23 && subtype <= 28))
        v = "i_Respawn_Weapon";
    else if (subtype == 29 || subtype == 30)
        v = "i_Respawn_Armor";
    else if (subtype >= 31 && subtype <= 33)
        v = "i_Respawn_PowerUp";
    return v ? GetVariableValue(v) : 30.0f;
}

// On for one exact value of the variable, after any fraction is cut off. PickupArmor reads it for
// its higher cap.
bool GameTestMode()
{
    return (int)GetVariableValue("new_game_test") == 704658;
}

// ---------------------------------------------------------------- row pickups

void ItemPickupEvent(CSObject* player, int row)
{
    if (!player)
        return;
    // For a client that predicts items the event goes into its player state, where prediction can
    // match it; the client's own frame adds none, as shared code makes no events there. Other
    // players get the event on the object.
    if (player->client && player->client->mbPredictItems && player->ps) {
        if (gbClientFrame)
            return;
        gPlayerMove.mfAddPredictableEvent(59, row, player->ps);
        player->eventTime = gPrGlobals.time;
    } else {
        player->mfAddEvent(59, row);
    }
}

static SGameItem* RowOf(CSObject* item);

int PickupAmmo(CSObject* item, CSObject* player)
{
    SGameItem* row = RowOf(item);
    // The tag is checked before it indexes the ammo array, and a row of the wrong kind is refused.
    if (!row || row->kind != IT_AMMO || !player || !player->ps || row->tag < 0 || row->tag >= 16)
        return 0;
    short& slot = player->ps->ammo[row->tag];
    // Returning 0 leaves the item lying in the world, since ItemTouch removes it only on a nonzero
    // result.
    if (slot >= row->maximum)
        return 0;
    int qty = row->quantity;
    extern int ItemCount(CSObject * item, int fallback);
    // The item object may carry its own count; the row's quantity is handed over as the fallback.
    qty = ItemCount(item, qty);
    int sum = slot + qty;
    // With 48 rockets, a box of 5 makes 53 and is stored as the maximum of 50.
    slot = (short)(sum > row->maximum ? row->maximum : sum);
    ItemPickupEvent(player, ItemIndex(row));
    return 1;
}

int PickupHealth(CSObject* item, CSObject* player)
{
    SGameItem* row = RowOf(item);
    // The limit is the row's, not the player's: at 150 health the mega health (maximum 200) is
    // still taken, while the others are refused at 100.
    if (!row || row->kind != IT_HEALTH || !player || !(player->health < row->maximum))
        return 0;
    // At 95 health a small pack makes 105, which is cut to 100.
    float h = player->health + row->quantity;
    player->health = h > row->maximum ? row->maximum : h;
    ItemPickupEvent(player, ItemIndex(row));
    return 1;
}

int PickupMedicalPack(CSObject* item, CSObject* player)
{
    SGameItem* row = RowOf(item);
    // The pack is kept rather than used: it sets a mark and heals nothing here. A player who
    // already has one leaves the second lying.
    if (!row || row->kind != IT_HEALTH || !player || !player->ps || player->ps->bHaveMedicalPack)
        return 0;
    player->ps->bHaveMedicalPack = 1;
    return 1;
}

int PickupArmor(CSObject* item, CSObject* player)
{
    SGameItem* row = RowOf(item);
    if (!row || row->kind != IT_ARMOR || !player || !player->ps)
        return 0;
    // The cap applies to the total from all armour and does not depend on the row, so combat
    // armour still helps a player at 180.
    int cap = GameTestMode() ? 500 : 200;
    short& armor = player->ps->stats[4];
    if (armor >= cap)
        return 0;
    // The amount added is the row's maximum: 180 plus 50 makes 230, stored as 200 outside the test
    // mode.
    int sum = armor + row->maximum;
    armor = (short)(sum > cap ? cap : sum);
    ItemPickupEvent(player, ItemIndex(row));
    return 1;
}

static void UsePowerup(CSObject* player, int slot, const char* sound)
{
    if (!player || !player->ps)
        return;
    // The slot holds the time at which the effect ends, not a duration. Using it again while it
    // runs restarts the 20 seconds and does not add to them.
    player->ps->powerups[slot] = gPrGlobals.time + 20;
    player->mfSound(0, sound, 1.0f);
}

// The slots 6, 7 and 8 repeat the tags of the three powerup rows in the table and must be changed
// together with them.
void UseFatality(CSObject* player, SGameItem*) { UsePowerup(player, 6, "items/fatality.wav"); }
void UseBoomerang(CSObject* player, SGameItem*) { UsePowerup(player, 7, "items/boomer.wav"); }
void UseProtector(CSObject* player, SGameItem*) { UsePowerup(player, 8, "items/protector.wav"); }

// ---------------------------------------------------------------- table items

// The row of an item object: kept by the item classes and the table path.
extern SGameItem* ItemRowOf(CSObject* item);
static SGameItem* RowOf(CSObject* item) { return ItemRowOf(item); }

// Only a living player can take an item; other objects and players below 1 health pass. The row's
// pickup function decides, and a row without one, such as ammo_health, is never taken by touch. A
// taken item is marked freed, with no respawn set up here.
static void ItemTouch(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    if (!other || !other->classname || strcmp(other->classname, "player") || other->health < 1)
        return;
    SGameItem* row = RowOf(self);
    if (row && row->pickup && row->pickup(self, other))
        self->freed = 1;
}

// Reveals an item that was spawned hidden. The use function is cleared first, so this works once.
// With spawn flag 0x2 the item becomes an obstacle that cannot be picked up, otherwise it becomes
// touchable.
static void ItemActivate(CSObject* self, CSObject*, CSObject*)
{
    self->svflags &= ~SVF_NOCLIENT;
    self->use = nullptr;
    if (self->spawnflags & 0x2) {
        self->solid = 2;
        self->touch = nullptr;
    } else {
        self->solid = 1;
        self->touch = ItemTouch;
    }
    // Linked again after the solid and visibility changes, so that the world's records match the
    // item's new state.
    self->mfLink();
}

// The item's first think, which finishes the spawn: model, box, place on the floor, then the spawn
// flags.
static void ItemDropToFloor(CSObject* self)
{
    SGameItem* row = RowOf(self);
    static const float mn[3] = {-15, -15, -15}, mx[3] = {15, 15, 15};
    // A model name set on the object wins over the row's world model; with neither, the model is
    // left unset.
    const char* model = self->modelinfo.ModelName && *self->modelinfo.ModelName ? self->modelinfo.ModelName
                                                                                 : row ? row->worldModel : nullptr;
    if (model)
        self->mfSetModel(model);
    self->mfSetMinMax(mn, mx);
    self->solid = 1;
    self->movetype = 6;
    self->touch = ItemTouch;
    // The item's box, 30 units on a side, is swept down 128 units and rests where it stops. With
    // no floor in that reach it ends 128 units below its start.
    float end[3] = {self->origin[0], self->origin[1], self->origin[2] - 128};
    SObjectTrace t = WorldTrace(self->origin, self->mins, self->maxs, end, self, 0x103);
    // An item that starts inside something solid has no valid resting place, so it is reported and
    // removed.
    if (t.startsolid) {
        gpSystem->mfPrintf(5, "droptofloor: %s startsolid at %s\n", self->classname ? self->classname : "",
                           G_VectorText(self->origin));
        self->freed = 1;
        return;
    }
    self->mfSetOrigin(t.endpos);
    if (self->spawnflags & 0x2) {
        self->solid = 2;
        self->touch = nullptr;
    }
    // Tested after flag 0x2 because it must win: with both set the item is hidden and not solid
    // for now, and ItemActivate applies 0x2 when it is used.
    if (self->spawnflags & 0x1) {
        self->solid = 0;
        self->svflags |= SVF_NOCLIENT;
        self->use = ItemActivate;
    }
    // Done last, when origin, box and solid are final.
    self->mfLink();
}
REGISTER_CALLBACK(ItemTouch);
REGISTER_CALLBACK(ItemActivate);
REGISTER_CALLBACK(ItemDropToFloor);

extern void SetItemRow(CSObject* item, SGameItem* row);

void SpawnItemFromTable(CSObject* obj, SGameItem* row)
{
    if (!obj || !row)
        return;
    // The row is attached before the think is set up, since ItemDropToFloor and ItemTouch get it
    // back from the object.
    SetItemRow(obj, row);
    obj->think = ItemDropToFloor;
    // The drop runs 0.2 seconds later and not within the spawn call, so the item is not touchable
    // through this path until then.
    obj->nextthink = gPrGlobals.time + 0.2f;
    obj->s.renderfx = row->renderfx;
    // Only a model named on the object is set at once; the row's own model waits for
    // ItemDropToFloor.
    if (obj->modelinfo.ModelName && *obj->modelinfo.ModelName) {
        const char* name = obj->modelinfo.ModelName;
        obj->mfSetModel(name);
    }
}
