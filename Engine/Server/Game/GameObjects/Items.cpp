// The item classes: spawn, touch and pickup, hiding and respawning, items
// dropped by players, and the radius searches.
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/FlagGames.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/Random.h"

// Turns item classnames from a map or a player's drop into objects that can be touched, taken,
// hidden and brought back. A factory makes the object by name, and its spawn finds the item table
// row in mpItem, sets model and box, and links it into the world. A touch by a player leads to
// mfPickup, which lets the row's pickup function decide and then, for the respawning kinds, hides
// the item and schedules a think that shows it again. Objects that are not of these classes keep
// their row in a side table, so ItemRowOf and SetItemRow serve both sorts. The radius searches at
// the end walk the server's object array and chain their hits through the objects themselves.
CClassInfo CS_BaseItem_Object::msClassInfo("CS_BaseItem_Object", &CS_Moved_Object::msClassInfo);
CClassInfo CS_PowerupItem_Object::msClassInfo("CS_PowerupItem_Object", &CS_BaseItem_Object::msClassInfo);
CClassInfo CS_AmmoItem_Object::msClassInfo("CS_AmmoItem_Object", &CS_BaseItem_Object::msClassInfo);
CClassInfo CS_ArmorItem_Object::msClassInfo("CS_ArmorItem_Object", &CS_BaseItem_Object::msClassInfo);
CClassInfo CS_DraggedItem_Object::msClassInfo("CS_DraggedItem_Object", &CS_BaseItem_Object::msClassInfo);
CClassInfo CS_Flag_Object::msClassInfo("CS_Flag_Object", &CS_BaseItem_Object::msClassInfo);
CClassInfo CS_HealthItem_Object::msClassInfo("CS_HealthItem_Object", &CS_BaseItem_Object::msClassInfo);
CClassInfo CS_MedicalPack_Object::msClassInfo("CS_MedicalPack_Object", &CS_HealthItem_Object::msClassInfo);
CClassInfo CS_WeaponItem_Object::msClassInfo("CS_WeaponItem_Object", &CS_BaseItem_Object::msClassInfo);

CClassInfo* CS_BaseItem_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_PowerupItem_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_AmmoItem_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_ArmorItem_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_Flag_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_HealthItem_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_MedicalPack_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_WeaponItem_Object::mfGetType() { return &msClassInfo; }

// ---------------------------------------------------------------- registrations

namespace {

// The medical pack exists only in Tactical mode; elsewhere the name falls to
// the next factory, or to the table.
CNorvaObject* MakeMedicalPack(const char* name, int type, int subtype)
{
    if (!gbTacticalRules)
        return nullptr;
    return MakeSObject<CS_MedicalPack_Object>(name, type, subtype);
}

// The subtype given here is the number that the spawn and pickup code below tests: 6 gives shells
// their count of 10, 31 to 33 choose the powerup, and 34 makes a flag red. Renumbering a row means
// changing those tests too.
#define ITEM_NAME(cls, name, subtype) \
    CFactoryRegistrar(MakeSObject<cls>, GetSObjectRegistry(), name, 55, subtype, &cls::msClassInfo)

// Newest first wins: the health form of "item_health_mega" comes before the
// medical pack's.
CFactoryRegistrar gaItemNames[] = {
    ITEM_NAME(CS_HealthItem_Object, "item_health_small", 1),
    ITEM_NAME(CS_HealthItem_Object, "item_health", 2),
    ITEM_NAME(CS_HealthItem_Object, "item_health_large", 3),
    ITEM_NAME(CS_HealthItem_Object, "item_health_mega", 4),
    CFactoryRegistrar(MakeMedicalPack, GetSObjectRegistry(), "item_medipack", 55, 0, &CS_MedicalPack_Object::msClassInfo),
    CFactoryRegistrar(MakeMedicalPack, GetSObjectRegistry(), "item_health_mega", 55, 0, &CS_MedicalPack_Object::msClassInfo),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_bullets", 5),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_shells", 6),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_rockets", 7),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_grenades", 8),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_cells", 9),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_slugs", 10),
    ITEM_NAME(CS_AmmoItem_Object, "ammo_elektra", 11),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_plasmagun", 13),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_hyperblaster", 14),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_supersonic", 15),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_elektra", 16),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_machinegun", 17),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_shotgun", 18),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_laser_cannon", 19),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_grenadelauncher", 20),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_rocketlauncher", 22),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_supershotgun", 24),
    ITEM_NAME(CS_WeaponItem_Object, "weapon_railgun", 25),
    ITEM_NAME(CS_ArmorItem_Object, "item_armor_combat", 29),
    ITEM_NAME(CS_ArmorItem_Object, "item_armor_body", 30),
    ITEM_NAME(CS_PowerupItem_Object, "item_fatality", 31),
    ITEM_NAME(CS_PowerupItem_Object, "item_boomerang", 32),
    ITEM_NAME(CS_PowerupItem_Object, "item_protector", 33),
    ITEM_NAME(CS_Flag_Object, "team_ctf_redflag", 34),
    ITEM_NAME(CS_Flag_Object, "team_ctf_blueflag", 35),
    CFactoryRegistrar(MakeSObject<CS_Flag_Object>, GetSObjectRegistry(), "flag", 56, 0, &CS_Flag_Object::msClassInfo),
};

// One table serves map keys, save fields and their writers, so a field added here is both parsed
// and written. The row with a null name ends it. The table row in mpItem is not among the fields,
// which is why mfLoad looks it up again.
const SFieldDesc gaItemFields[] = {
    {"Int_Item_Count", NORVA_OFFSETOF(CS_BaseItem_Object, Int_Item_Count), F_INT, 0, 0},
    {"respawn_delay", NORVA_OFFSETOF(CS_BaseItem_Object, respawn_delay), F_FLOAT, 0, 0},
    {"random_respawn_delay", NORVA_OFFSETOF(CS_BaseItem_Object, random_respawn_delay), F_FLOAT, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

float Var(const char* name) { return GetVariableValue(name); }
// The mask keeps 0 to 32767, so the result runs from 0 to 1 with both ends included.
float Rand01() { return (float)(NRand() & 0x7fff) / 32767.0f; }

// Rows of table items, kept by object number with the object's global id.
struct STableItem
{
    // Object numbers are reused, so the global id tells whether the entry still belongs to the
    // object now holding the number.
    int        global_id;
    SGameItem* row;
};
// Indexed by s.Id. Entries are not cleared when an object goes; the id comparison in ItemRowOf
// makes an old one read as null.
STableItem gaTableItems[MAX_OBJECTS];

int SurfaceFlags(SSurface* surface)
{
    return surface ? ((STexInfo*)surface)->flags : 0;
}

} // namespace

SListLink gItemList;

// ---------------------------------------------------------------- rows of objects

SListLink* ItemList()
{
    // Set up on first use, so whichever item or caller comes first finds a usable list.
    if (!gItemList.mfIsSetUp())
        gItemList.mfSetUp();
    return &gItemList;
}

// The item on the level's item list, with the bots' navigation point of
// the item found from the one it had.
static void JoinItemList(CS_BaseItem_Object* item)
{
    // An item may already be on the list when it spawns or loads, so it leaves first and is never
    // linked twice.
    item->mItemLink.mfUnlink();
    item->mItemLink.mfLinkBack(ItemList());
    float at[3];
    for (int i = 0; i < 3; i++)
        at[i] = item->origin[i] + (item->mins[i] + item->maxs[i]) * 0.5f;
    // The search starts 30 units above the middle of the box: with origin z 100 and a box from -16
    // to 16, that is z 130.
    at[2] += 30;
    // The search takes the address of an int while the field is stored as an unsigned char, hence
    // the local copy. When no point is found the field goes back to 0.
    int index = item->CurPointEnv;
    item->CurPoint = gReferenceMap.mfGetPointForPosition(at, item->CurPoint, item->carrier, &index, 0);
    item->CurPointEnv = item->CurPoint ? (unsigned char)index : 0;
}

// The link is a member of the item, so the item is found from the link's address. A null link
// gives null.
CS_BaseItem_Object* ItemOfLink(SListLink* link) { return link ? LINK_OWNER(CS_BaseItem_Object, mItemLink, link) : nullptr; }

// Item classes carry their row in mpItem; another object is looked up in gaTableItems by number.
// The result is null for a null object, a number outside the array or an entry left by an earlier
// object.
SGameItem* ItemRowOf(CSObject* item)
{
    if (!item)
        return nullptr;
    if (auto* b = dynamic_cast<CS_BaseItem_Object*>(item))
        return b->mpItem;
    int n = item->s.Id;
    if (n >= 0 && n < MAX_OBJECTS && gaTableItems[n].global_id == item->global_id)
        return gaTableItems[n].row;
    return nullptr;
}

// The counterpart of ItemRowOf, writing to the same two places. An object whose number lies
// outside the array gets no row, without any report.
void SetItemRow(CSObject* item, SGameItem* row)
{
    if (!item)
        return;
    if (auto* b = dynamic_cast<CS_BaseItem_Object*>(item)) {
        b->mpItem = row;
        return;
    }
    int n = item->s.Id;
    if (n >= 0 && n < MAX_OBJECTS)
        gaTableItems[n] = {item->global_id, row};
}

// A count of zero or less means that none was set, and the fallback is returned. Null and objects
// outside the item classes also get the fallback, since the cast yields null for them.
int ItemCount(CSObject* item, int fallback)
{
    auto* b = dynamic_cast<CS_BaseItem_Object*>(item);
    return b && b->Int_Item_Count > 0 ? b->Int_Item_Count : fallback;
}

// ---------------------------------------------------------------- base class

CS_BaseItem_Object::CS_BaseItem_Object()
{
    // Must be done before anything else touches the link: both JoinItemList and the destructor
    // unlink it without asking whether the item was ever listed.
    mItemLink.mfSetUp();
}

CS_BaseItem_Object::~CS_BaseItem_Object()
{
    // The list points into this object, so the link has to leave before the memory does.
    mItemLink.mfUnlink();
}

int  CS_BaseItem_Object::mfGetSize() { return (int)sizeof(*this); }
void CS_BaseItem_Object::mfPrintTree(FILE* f) { CNorvaObject::mfPrintTree(f); }

void CS_BaseItem_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, gaItemFields);
    CS_Moved_Object::mfWriteMapKeys(f);
}

int CS_BaseItem_Object::mfParseMapKey(const char* key, const char* value)
{
    // A result of 0 means the key was one of the item fields; anything else is passed on to the
    // parent class.
    if (mfSetFieldByName(key, value, gaItemFields, nullptr) == 0)
        return 0;
    return CS_Moved_Object::mfParseMapKey(key, value);
}

int CS_BaseItem_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, gaItemFields, nullptr) == 0)
        return 0;
    return CS_Moved_Object::mfParseSaveField(key, value);
}

void CS_BaseItem_Object::mfWriteSaveFields(FILE* f)
{
    CS_Moved_Object::mfWriteSaveFields(f);
    mfWriteFields(f, gaItemFields, nullptr);
}

void CS_BaseItem_Object::mfRegisterItem()
{
    // Null when the table has no such classname. mfRefuses then turns players away, so the item
    // stays but cannot be taken.
    mpItem = FindItemByClassname(classname);
}

// The spawn steps shared by the item classes except the flag, which does its own. Callers set
// movetype themselves, and those that want a particular row set mpItem before the call.
void CS_BaseItem_Object::mfCommonSpawn()
{
    NextMapOperation();
    mass = 0;
    memset(velocity, 0, sizeof velocity);
    memset(avelocity, 0, sizeof avelocity);
    memset(angles, 0, sizeof angles);
    flags |= 0x4000;
    solid = 1;
    // A row already chosen by the derived spawn is kept; only otherwise does the classname decide.
    if (!mpItem)
        mfRegisterItem();
    if (mpItem) {
        s.renderfx = mpItem->renderfx;
        if (mpItem->worldModel) {
            // Index 0 means no model was set, and the box is then taken from the model by name, so
            // the item can still be touched.
            int index = mfSetModel(mpItem->worldModel);
            if (!index)
                mfSetBoxFromModel(mpItem->worldModel);
        }
        // Written into the shared row, not the object, so items of the same kind store it in the
        // same place. ResetItemTable clears it when a level spawns.
        if (mpItem->weaponModel && gfnModelIndexForName)
            mpItem->serverModelIndex = gfnModelIndexForName(mpItem->weaponModel);
        s.eCLOBType = 3;
    }
    // The fallback that mfRespawnDelay uses when the console variable gives no positive delay.
    respawn_delay = 10.0f;
    mfLink();
    // Comes last because the navigation point is searched from the final origin and box.
    JoinItemList(this);
}

void CS_BaseItem_Object::mfSpawn()
{
    mfCommonSpawn();
}

void CS_BaseItem_Object::mfLoad(const char*)
{
    if (!mpItem)
        mfRegisterItem();
    // Flags return before JoinItemList, matching their spawn, which does not put them on the item
    // list either.
    if (dynamic_cast<CS_Flag_Object*>(this)) {
        // The saved think and its time stay: only the team records learn the flag.
        if (gnGameType == GT_CTF)
            FlagSpawned(this);
        else if (gnGameType == GT_ASSAULT && (mTeam == 1 || mTeam == 2)) {
            // A reference to the pointer in gAssault, so the assignment below records the flag
            // there. Team 1 is blue and team 2 red, as in the flag's spawn. A flag already
            // recorded is kept, so the first one loaded for a team stands.
            CSObject*& recorded = mTeam == 1 ? gAssault.mpBlueFlag : gAssault.mpRedFlag;
            if (!recorded)
                recorded = this;
        }
        return;
    }
    JoinItemList(this);
}

// Grows the box by the same amount on each side: -16 to 16 widened by 16 becomes -32 to 32. The
// new bounds are built in local arrays and handed over together through mfSetMinMax.
static void Widen(CSObject* o, float by)
{
    float mn[3], mx[3];
    for (int i = 0; i < 3; i++) {
        mn[i] = o->mins[i] - by;
        mx[i] = o->maxs[i] + by;
    }
    o->mfSetMinMax(mn, mx);
}

void CS_WeaponItem_Object::mfSpawn()
{
    static const float mn[3] = {-32, -32, -32}, mx[3] = {32, 32, 32};
    mfSetMinMax(mn, mx);
    movetype = 0;
    mfCommonSpawn();
    // Done after the common spawn, which may replace the box with the model's; widening earlier
    // could be lost.
    if (mpItem)
        Widen(this, 16);
}

void CS_PowerupItem_Object::mfSpawn()
{
    movetype = 8;
    static const char* const names[3] = {"item_fatality", "item_boomerang", "item_protector"};
    static const char* const models[3] = {"level/fatality.nmd", "level/boomerang.nmd", "level/protector.nmd"};
    // The subtype picks the row before the common spawn, which then skips its lookup by classname.
    // Subtype 32 gives index 1, the boomerang. A subtype outside 31 to 33 must stay out of the
    // arrays and falls back to the classname.
    if (ObjectSubType >= 31 && ObjectSubType <= 33)
        mpItem = FindItemByClassname(names[ObjectSubType - 31]);
    mfCommonSpawn();
    // Set after the common spawn so that this model replaces the row's world model.
    if (ObjectSubType >= 31 && ObjectSubType <= 33)
        mfSetModel(models[ObjectSubType - 31]);
}

void CS_AmmoItem_Object::mfSpawn()
{
    movetype = 8;
    // Dropped during play, the sound is only looked up.
    if (gServer.mnState == 1)
        gServer.mfPrecacheSound("items/am_pickup.wav");
    else
        gServer.mfSoundIndex("items/am_pickup.wav");
    mfCommonSpawn();
    // Bullets, cells and elektra keep 50; shells get 10, rockets and slugs 5, grenades 6.
    int n = 50;
    if (ObjectSubType == 6)
        n = 10;
    else if (ObjectSubType == 7 || ObjectSubType == 10)
        n = 5;
    else if (ObjectSubType == 8)
        n = 6;
    // ItemCount returns this number in place of its caller's fallback.
    Int_Item_Count = n;
    float mx[3] = {maxs[0], maxs[1], 16};
    // The top of the box is put at 16 whatever the model gave. Should the bottom lie higher, say
    // at 20, the top is raised to it so that the box is not turned inside out.
    if (mx[2] < mins[2])
        mx[2] = mins[2];
    mfSetMinMax(mins, mx);
}

void CS_ArmorItem_Object::mfSpawn()
{
    movetype = 8;
    mfCommonSpawn();
    if (mpItem)
        Widen(this, 16);
}

void CS_HealthItem_Object::mfSpawn()
{
    // In Tactical mode the mega health always goes, and the other sizes stay only when the
    // variable is not zero. Marking the object freed before the common spawn keeps it out of the
    // world and off the item list.
    if (gbTacticalRules && (ObjectSubType == 4 || Var("tct_healthitem_in_tactical") == 0)) {
        freed = 1;
        return;
    }
    movetype = 0;
    mfCommonSpawn();
}

void CS_MedicalPack_Object::mfSpawn()
{
    // The class is also registered under item_health_mega, so the name is replaced here.
    // mfRegisterItem searches by classname after a load and then finds the medical pack's row
    // again.
    classname = "item_medipack";
    mpItem = FindItemByClassname("item_medipack");
    movetype = 0;
    mfCommonSpawn();
}

// Does not call mfCommonSpawn: a flag keeps its angles, has a fixed box and stays off the item
// list. Any change to the common spawn that flags need as well must be repeated here.
void CS_Flag_Object::mfSpawn()
{
    // Outside these two game types the flag is marked freed before it is linked, and DropItem
    // checks for that mark.
    if (gnGameType != 3 && gnGameType != 6) {
        freed = 1;
        return;
    }
    mpItem = FindItemByClassname(ObjectSubType == 34 ? "team_CTF_redflag" : "team_CTF_blueflag");
    // Only subtype 34 is red, team 2. All others, including the plain "flag" name registered with
    // subtype 0, become blue, team 1.
    mTeam = ObjectSubType == 34 ? 2 : 1;
    static const float mn[3] = {-16, -16, -16}, mx[3] = {16, 16, 16};
    movetype = 8;
    mass = 0;
    flags |= 0x4000;
    solid = 1;
    if (mpItem && mpItem->worldModel) {
        int keep = 0;
        (void)keep;
        s.ModIndex = (unsigned char)(gfnModelIndexForName ? gfnModelIndexForName(mpItem->worldModel) : 0);
        gServer.mfPrecacheModel(mpItem->worldModel);
    }
    mfSetMinMax(mn, mx);
    avelocity[1] = -130;
    respawn_delay = 10.0f;
    mfLink();
    // Last, so the team records receive a flag that already has its row, team and box and is
    // linked.
    FlagSpawned(this);
}

// ---------------------------------------------------------------- touch and pickup

void CS_BaseItem_Object::mfTouch(CSObject* other, SPlane* plane, SSurface* surface)
{
    // A touch function set on the object replaces the whole of the class's handling, pickup
    // included.
    if (touch) {
        touch(this, other, plane, surface);
        return;
    }
    bool dropped = (spawnflags & 0x8000) != 0;
    // Only items marked by DropItem are removed by a surface with this flag bit. A plane facing
    // straight down, normal z of -1, is the exception; with no plane given the item is removed.
    if (dropped && (SurfaceFlags(surface) & 4) && !(plane && plane->normal[2] == -1.0f)) {
        freed = 1;
        return;
    }
    if (!other || other->health < 1 || other->ObjectType == 42)
        return;
    // The pickup is offered only to objects with a player state. When it is refused the item stays
    // as it was, even a dropped one.
    if (other->ps && !mfPickup(other))
        return;
    // A dropped item is used up once taken. This overrides the respawn that mfHide may just have
    // scheduled.
    if (dropped)
        freed = 1;
}

// Also the null check for the pickup methods that call it: after a false result both the player
// and mpItem can be used. In game type 6 an item with a team is closed to players of another team,
// while team 0 is open to all.
bool CS_BaseItem_Object::mfRefuses(CSObject* player)
{
    if (!player || player->ObjectType == 42 || !mpItem)
        return true;
    return gnGameType == 6 && mTeam && mTeam != player->mTeam;
}

// The subtype says what happened: 0 for a respawn, 1 for a pickup, and 2 for a drop, which
// DropItem sends itself. The event may be null, so the owner is set only when there is one.
void CS_BaseItem_Object::mfItemEvent(int subtype, CSObject* player)
{
    if (CWorld_Event* e = mfAddWorldEvent(&gServerEventHeap, 29, subtype, 0.15f, 1.0f, 0, 0, 1024, 256))
        e->mfSetActorOwner(player);
}

int CS_BaseItem_Object::mfPickup(CSObject*) { return 0; }

// Gives 1 or 0, whatever non-zero value the row function returns. A missing row or a row without a
// pickup function counts as not taken.
static int RowPickup(CS_BaseItem_Object* item, CSObject* player)
{
    return item->mpItem && item->mpItem->pickup && item->mpItem->pickup(item, player);
}

int CS_AmmoItem_Object::mfPickup(CSObject* player)
{
    if (mfRefuses(player) || !RowPickup(this, player))
        return 0;
    // Hidden only after the row function has accepted, so a refused item stays visible and solid.
    // A variable of zero or less leaves the delay to the item's own respawn fields.
    mfHide(Var("i_Respawn_Ammo"));
    mfItemEvent(1, player);
    return 1;
}

int CS_ArmorItem_Object::mfPickup(CSObject* player)
{
    if (mfRefuses(player) || !RowPickup(this, player))
        return 0;
    mfHide(Var("i_Respawn_Armor"));
    mfItemEvent(1, player);
    return 1;
}

int CS_HealthItem_Object::mfPickup(CSObject* player)
{
    if (mfRefuses(player) || !RowPickup(this, player))
        return 0;
    // The mega size has its own respawn variable. A subtype outside 1 to 4 is taken without being
    // hidden here.
    if (ObjectSubType >= 1 && ObjectSubType <= 4)
        mfHide(Var(ObjectSubType == 4 ? "i_Respawn_Megalealth" : "i_Respawn_Health"));
    mfItemEvent(1, player);
    return 1;
}

int CS_MedicalPack_Object::mfPickup(CSObject* player)
{
    if (mfRefuses(player) || !RowPickup(this, player))
        return 0;
    mfHide(Var("i_Respawn_MediPack"));
    mfItemEvent(1, player);
    return 1;
}

int CS_WeaponItem_Object::mfPickup(CSObject* player)
{
    if (mfRefuses(player))
        return 0;
    int row = ItemIndex(mpItem);
    // With weapon stay on, the weapon is neither hidden nor reported by an item event, so the next
    // player can take it too. The owned-weapons mask stops the same player from taking it again:
    // row 2, the shotgun, tests bit value 4. Rows from 16 up are not tested against the mask.
    if (Var("sv_weaponstay") != 0 && player->ps) {
        if (row >= 0 && row < 16 && (player->ps->stats[7] & (1 << row)))
            return 0;
        return RowPickup(this, player);
    }
    if (!RowPickup(this, player))
        return 0;
    const char* v = "i_Respawn_Weapon";
    // The name can be read without a check because mfRefuses has already turned away an item
    // without a row.
    if (!strcasecmp(mpItem->classname, "weapon_supersonic"))
        v = "i_Respawn_Sonic";
    else if (!strcasecmp(mpItem->classname, "weapon_rocketlauncher"))
        v = "i_Respawn_RLauncher";
    mfHide(Var(v));
    mfItemEvent(1, player);
    return 1;
}

int CS_PowerupItem_Object::mfPickup(CSObject* player)
{
    if (mfRefuses(player))
        return 0;
    // No hiding here: PickupPowerup, the table's function for these rows, does it itself.
    return RowPickup(this, player);
}

// Leaves out mfRefuses, and with it the team test of game type 6, so players of either team reach
// the row function, which decides.
int CS_Flag_Object::mfPickup(CSObject* player)
{
    if (!player || player->ObjectType == 42 || !mpItem)
        return 0;
    return RowPickup(this, player);
}

int PickupPowerup(CSObject* item, CSObject* player)
{
    SGameItem* row = ItemRowOf(item);
    if (!row || !player || !player->ps)
        return 0;
    // Only the item classes know how to hide and respawn; an object from the table path skips this
    // step and still gives its effect.
    if (auto* b = dynamic_cast<CS_BaseItem_Object*>(item))
        b->mfHide(Var("i_Respawn_PowerUp"));
    if (row->use)
        row->use(player, row);
    ItemPickupEvent(player, ItemIndex(row));
    return 1;
}

// ---------------------------------------------------------------- hide and respawn

float CS_BaseItem_Object::mfRespawnDelay(float delay)
{
    // A positive delay is used as it is. Otherwise the item's own fields apply: with respawn_delay
    // 10 and random_respawn_delay 5 the wait falls between 10 and 15 seconds.
    if (delay > 0)
        return delay;
    return respawn_delay + Rand01() * random_respawn_delay;
}

// The object stays alive but unseen and not solid, with its row and position kept for the return.
// Hidden at time 20 with a delay of 30, it thinks at 50, and think id 1 leads mfThink to
// mfRespawn.
void CS_BaseItem_Object::mfHide(float delay)
{
    svflags |= SVF_NOCLIENT;
    solid = 0;
    nextthink = gPrGlobals.time + mfRespawnDelay(delay);
    think_func_id = 1;
    // Linked again so that the world takes up the changed solid and visibility.
    mfLink();
}

// Undoes mfHide. The think id is cleared so that a later think does not respawn the item again,
// and the event has no owner because no player caused it.
void CS_BaseItem_Object::mfRespawn()
{
    mfSound(0, "items/poweruprespawn.wav", 1.0f);
    solid = 1;
    svflags &= ~SVF_NOCLIENT;
    mfLink();
    think_func_id = 0;
    mfItemEvent(0, nullptr);
}

void CS_BaseItem_Object::mfThink()
{
    // As with touch, a function set on the object comes before the class's own think ids. Id 1
    // respawns, id 2 removes the item, and other values do nothing.
    if (think) {
        think(this);
        return;
    }
    if (think_func_id == 1)
        mfRespawn();
    else if (think_func_id == 2)
        freed = 1;
}

void CS_BaseItem_Object::mfDropToFloor()
{
    float end[3] = {origin[0], origin[1], origin[2] - 2000};
    SObjectTrace t = WorldTrace(origin, mins, maxs, end, this, 0x103);
    // The item moves only when the trace starts free and hits something within 2000 units; over a
    // deeper drop or inside solid it stays where it was placed.
    if (!t.startsolid && t.fraction < 1)
        mfSetOrigin(t.endpos);
}

void CS_BaseItem_Object::mfFindTarget()
{
    CS_Moved_Object::mfFindTarget();
    // Spawnflag 0x1000 leaves the item hanging at its placed height. It is linked in both cases.
    if (!(spawnflags & 0x1000))
        mfDropToFloor();
    mfLink();
}

// ---------------------------------------------------------------- drop

CSObject* DropItem(CSObject* player, SGameItem* row)
{
    // The row that ends the table has no classname and is turned away here with the null pointers.
    if (!player || !row || !row->classname)
        return nullptr;
    CSObject* item = gServer.mfSpawnObjectByName(row->classname);
    if (!item)
        return nullptr;
    // Set before the spawn, because the common spawn finds the row by this name.
    item->classname = row->classname;
    float start[3] = {player->origin[0], player->origin[1], player->origin[2] + 40};
    item->mfSetOrigin(start);
    // A name without an item class here yields another kind of object, which receives its row
    // through the table path instead of a class spawn.
    if (!dynamic_cast<CS_BaseItem_Object*>(item))
        SpawnItemFromTable(item, row);
    else
        item->mfSpawn();
    // A spawn can turn itself down, as a flag does outside its game types or health in Tactical
    // mode. The object is released at once and the caller gets null.
    if (item->freed) {
        G_FreeObject(item);
        return nullptr;
    }
    // From here on values set by the spawn are replaced, so this must follow it: a weapon's spawn,
    // for one, sets movetype 0. The 0x8000 flag is what mfTouch reads to remove the item for good.
    item->movetype = 6;
    item->spawnflags |= 0x8000;
    item->owner = player;
    item->mfSetOrigin(start);
    float fwd[3], right[3], up[3];
    AnglesToAxes(player->angles, fwd, right, up);
    // Half the sum of a throw and the player's own speed. Facing along x and standing still gives
    // 40 forward and 200 up; running that way at 300 gives 190 forward. The upward part ignores
    // where the player looks.
    item->velocity[0] = 0.5f * (fwd[0] * 80 + player->velocity[0]);
    item->velocity[1] = 0.5f * (fwd[1] * 80 + player->velocity[1]);
    item->velocity[2] = 0.5f * (400 + player->velocity[2]);
    if (CWorld_Event* e = item->mfAddWorldEvent(&gServerEventHeap, 29, 2, 0.15f, 1.0f, 0, 0, 1024, 256))
        e->mfSetActorOwner(player);
    item->mfLink();
    return item;
}

// ---------------------------------------------------------------- radius search

namespace {

// Every live object after the given one that the test takes and whose box
// lies within the radius of the point, chained through foundChain in number
// order; the first is returned.
CSObject* RadiusSearch(CSObject* after, const float* point, float radius, bool (*take)(CSObject*, int), int arg)
{
    CSObject* first = nullptr;
    CSObject* last = nullptr;
    // Passing the previous hit continues the search behind it; null starts at the first object.
    int from = after ? after->s.Id + 1 : 0;
    for (int i = from < 0 ? 0 : from; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed || !take(o, arg))
            continue;
        float d2 = 0;
        bool out = false;
        for (int k = 0; k < 3 && !out; k++) {
            float lo = o->origin[k] + o->mins[k], hi = o->origin[k] + o->maxs[k];
            // The distance on this axis from the point to the nearest side of the box, and 0
            // between the sides. A point at 50 and a box from -16 to 16 give 34.
            float d = point[k] < lo ? lo - point[k] : point[k] > hi ? point[k] - hi : 0;
            // One axis beyond the radius already rules the object out, which saves the remaining
            // axes.
            if (d > radius)
                out = true;
            d2 += d * d;
        }
        // Compared as squares, with the border included: distances of 30 and 40 on two axes give
        // 2500, just inside a radius of 50.
        if (out || d2 > radius * radius)
            continue;
        // Clears what an earlier search left, so the chain ends at the last hit. The chain lives
        // in the objects, so a later search can overwrite it; walk it before searching again.
        o->foundChain = nullptr;
        if (last)
            last->foundChain = o;
        else
            first = o;
        last = o;
    }
    return first;
}

} // namespace

CSObject* FindObjectInRadius(CSObject* after, const float* point, float radius, int objectType)
{
    // The test has no captures, so it converts to the plain function pointer that RadiusSearch
    // takes, and the type travels as the argument.
    return RadiusSearch(after, point, radius, [](CSObject* o, int type) { return o->ObjectType == type; }, objectType);
}

// Items hidden by mfHide have solid 0 and are not found until they respawn.
CSObject* FindSolidInRadius(CSObject* after, const float* point, float radius)
{
    return RadiusSearch(after, point, radius, [](CSObject* o, int) { return o->solid != 0; }, 0);
}
