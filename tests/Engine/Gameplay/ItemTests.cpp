// Items: the table, pickup rules, hiding and respawning, Tactical health,
// dropped items and row numbers from outside.
#include <cstring>
#include <functional>
#include "GameplayFixture.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"

namespace {

class Items : public GameplayTest
{
protected:
    // Calls mfSpawn too, which may free the object again, as health items do under Tactical rules;
    // a caller has to check freed where that can happen.
    CSObject* Item(const char* classname)
    {
        CSObject* o = gServer.mfSpawnObjectByName(classname);
        o->mfSpawn();
        return o;
    }
    // Touches the item as the player; true when something was taken.
    bool Touch(CSObject* item, CSObject* p)
    {
        // The whole player state is compared byte for byte, and health apart from it because it
        // lives on the object. Any change counts as taken, so a case that expects false also
        // proves that no event or counter moved.
        PlayerState before = *p->ps;
        float health = p->health;
        item->mfTouch(p, nullptr, nullptr);
        return memcmp(&before, p->ps, sizeof before) != 0 || health != p->health;
    }
};

TEST_F(Items, TheTableHas29RowsAndTheirKeyColumns)
{
    // The row after the last one has a null classname, and the rows before it must all have one.
    EXPECT_EQ(gItemTable[NUM_ITEMS].classname, nullptr);
    int weapons = 0;
    for (int i = 0; i < NUM_ITEMS; i++) {
        ASSERT_NE(gItemTable[i].classname, nullptr) << i;
        weapons += gItemTable[i].kind == IT_WEAPON;
    }
    EXPECT_EQ(weapons, 9);
    // The classname and the constant differ here: the railgun is the ITEM_RIFLE row. It has to be
    // found in capitals too.
    EXPECT_EQ(ItemIndex(FindItemByClassname("WEAPON_RAILGUN")), ITEM_RIFLE);
    EXPECT_STREQ(gItemTable[ITEM_MACHINEGUN].weaponModel, "machinegun/machinegun.nmd");
    EXPECT_STREQ(gItemTable[ITEM_SUPERSONIC].icon, "si_sonic");
    EXPECT_EQ(gItemTable[ITEM_BULLETS].maximum, 200);
    EXPECT_EQ(FindItemByClassname("weapon_plasmagun"), nullptr);
}

// Each case runs on a fresh player: before prepares it, the item is touched once, then taken and
// check say what must have come of it. A null before or check makes an empty std::function, which
// is skipped.
TEST_F(Items, PickupRules)
{
    struct SCase
    {
        const char*                         what;
        const char*                         item;
        std::function<void(CSObject*)>      before;
        bool                                taken;
        std::function<void(CSObject*)>      check;
    };
    const SCase cases[] = {
        {"bullets fill to the cap", "ammo_bullets", [](CSObject* p) { p->ps->ammo[3] = 190; }, true,
         [](CSObject* p) { EXPECT_EQ(p->ps->ammo[3], 200); }},
        {"bullets at the cap", "ammo_bullets", [](CSObject* p) { p->ps->ammo[3] = 200; }, false, nullptr},
        {"a new weapon brings its ammunition", "weapon_machinegun", nullptr, true,
         [](CSObject* p) {
             // stats[7] holds one bit for each owned weapon, at the place given by its row number.
             EXPECT_TRUE(p->ps->stats[7] & (1 << ITEM_MACHINEGUN));
             // A player spawns with 50 bullets, so the gun has added 50.
             EXPECT_EQ(p->ps->ammo[3], 100);
         }},
        {"an owned weapon with full ammunition", "weapon_machinegun",
         [](CSObject* p) { p->ps->stats[7] |= 1 << ITEM_MACHINEGUN; p->ps->ammo[3] = 200; }, false, nullptr},
        {"an owned weapon with room counts only the ammunition", "weapon_machinegun",
         [](CSObject* p) { p->ps->stats[7] |= 1 << ITEM_MACHINEGUN; p->ps->ammo[3] = 170; }, true,
         [](CSObject* p) { EXPECT_EQ(p->ps->ammo[3], 200); }},
        {"the supersonic adds one shot of cells", "weapon_supersonic", nullptr, true,
         [](CSObject* p) { EXPECT_EQ(p->ps->ammo[2], 20); }},
        {"the hyperblaster adds the cells row's quantity", "weapon_hyperblaster", nullptr, true,
         [](CSObject* p) { EXPECT_EQ(p->ps->ammo[2], 50); }},
        {"body armour at 199 gives 200", "item_armor_body", [](CSObject* p) { p->ps->stats[4] = 199; }, true,
         [](CSObject* p) { EXPECT_EQ(p->ps->stats[4], 200); }},
        {"armour at 200", "item_armor_combat", [](CSObject* p) { p->ps->stats[4] = 200; }, false, nullptr},
        {"health to its row's cap", "item_health", [](CSObject* p) { p->health = 95; }, true,
         [](CSObject* p) { EXPECT_EQ(p->health, 100); }},
        {"health at the cap", "item_health_large", [](CSObject* p) { p->health = 100; }, false, nullptr},
        {"mega health above 100", "item_health_mega", [](CSObject* p) { p->health = 150; }, true,
         [](CSObject* p) { EXPECT_EQ(p->health, 200); }},
        {"a powerup runs 20 s", "item_protector", nullptr, true,
         [](CSObject* p) { EXPECT_FLOAT_EQ(p->ps->powerups[8], gPrGlobals.time + 20); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSObject* p = Player(0);
        p->ps->autoswitch = 0;
        if (c.before)
            c.before(p);
        CSObject* item = Item(c.item);
        EXPECT_EQ(Touch(item, p), c.taken);
        if (c.check)
            c.check(p);
        // A refused item may stay visible, so hiding is asked for only after a pickup.
        if (c.taken) {
            EXPECT_TRUE(item->svflags & SVF_NOCLIENT);
        }
        // The next case needs client slot 0 and an empty level, so the whole server is rebuilt and
        // this case's pointers are dead from here on. The SetUp after the last case gives the test
        // framework's own TearDown something to take down.
        TearDown();
        SetUp();
    }
}

// Event 59 carries the item's row as its parameter either way; mbPredictItems decides whether it
// goes into the external event or into the ring.
TEST_F(Items, PickupEventCarriesTheRowThroughTheRingWhenTheClientPredicts)
{
    CSObject* p = Player(0);
    mClients[0].mbPredictItems = 0;
    Touch(Item("item_armor_combat"), p);
    // The event number is the low byte; the mask drops whatever is kept above it.
    EXPECT_EQ(p->ps->externalEvent & 0xff, 59);
    EXPECT_EQ(p->ps->externalEventParm, ITEM_ARMOR_COMBAT);

    CSObject* q = Player(1);
    mClients[1].mbPredictItems = 1;
    // Read before the touch, because the event lands in slot seq & 1 and the counter then moves on
    // by one: with seq 3 it is slot 1 and the counter ends at 4.
    int seq = q->ps->eventSequence;
    Touch(Item("ammo_bullets"), q);
    ASSERT_EQ(q->ps->eventSequence, seq + 1);
    EXPECT_EQ(q->ps->events[seq & 1], 59);
    EXPECT_EQ(q->ps->eventParms[seq & 1], ITEM_BULLETS);
}

TEST_F(Items, TakenItemsHideAndComeBackAfterTheirDelay)
{
    CVarScope ammo("i_Respawn_Ammo", "2");
    CSObject* p = Player(0);
    CSObject* item = Item("ammo_rockets");
    ASSERT_TRUE(Touch(item, p));
    EXPECT_EQ(p->ps->ammo[1], 5);
    EXPECT_EQ(item->solid, 0);
    EXPECT_TRUE(item->svflags & SVF_NOCLIENT);
    // Nineteen steps reach 1.9 s, short of the 2 s delay. Two more follow instead of one, since
    // rounding in the summed clock can leave the twentieth just below 2 s.
    for (int i = 0; i < 19; i++)
        Step(0.1f);
    EXPECT_TRUE(item->svflags & SVF_NOCLIENT);
    Step(0.1f);
    Step(0.1f);
    EXPECT_FALSE(item->svflags & SVF_NOCLIENT);
    EXPECT_EQ(item->solid, 1);
}

// The gun stays solid and visible after a pickup, so what stops a second one is a rule about the
// player: Ann is refused while Bob still gets the gun and its 5 rockets from the same object.
TEST_F(Items, WeaponsStayForOthersUnderWeaponStay)
{
    CVarScope stay("sv_weaponstay", "1");
    CSObject* ann = Player(0);
    CSObject* bob = Player(1);
    ann->ps->autoswitch = bob->ps->autoswitch = 0;
    CSObject* gun = Item("weapon_rocketlauncher");
    EXPECT_TRUE(Touch(gun, ann));
    EXPECT_FALSE(gun->svflags & SVF_NOCLIENT);
    EXPECT_EQ(gun->solid, 1);
    EXPECT_FALSE(Touch(gun, ann)) << "not twice for the same player";
    EXPECT_TRUE(Touch(gun, bob));
    EXPECT_EQ(bob->ps->ammo[1], 5);
}

TEST_F(Items, QueuedBodiesAndTheDeadNeverPickUp)
{
    CSObject* p = Player(0);
    CSObject* item = Item("ammo_bullets");
    // Each rule is tried alone: first the body's type 42 with health still above 0, then the
    // ordinary type with health 0.
    p->ObjectType = 42;
    EXPECT_FALSE(Touch(item, p));
    p->ObjectType = 0;
    p->health = 0;
    EXPECT_FALSE(Touch(item, p));
}

// The class behind a classname is chosen when the object spawns, so the rules flag and the
// variable are set before each Item call. Under the rules mega health becomes a medical pack,
// classname included, and plain health frees itself unless the variable allows it.
TEST_F(Items, TacticalHealth)
{
    gbTacticalRules = 1;
    {
        CVarScope off("tct_healthitem_in_tactical", "0");
        CSObject* mega = Item("item_health_mega");
        EXPECT_NE(dynamic_cast<CS_MedicalPack_Object*>(mega), nullptr);
        EXPECT_STREQ(mega->classname, "item_medipack");
        EXPECT_FALSE(mega->freed);
        EXPECT_TRUE(Item("item_health")->freed);
    }
    {
        CVarScope on("tct_healthitem_in_tactical", "1");
        EXPECT_FALSE(Item("item_health")->freed);
    }
    gbTacticalRules = 0;
    CSObject* mega = Item("item_health_mega");
    EXPECT_EQ(dynamic_cast<CS_MedicalPack_Object*>(mega), nullptr);
    EXPECT_NE(dynamic_cast<CS_HealthItem_Object*>(mega), nullptr);
    CSObject* pack = Item("item_medipack");
    EXPECT_EQ(dynamic_cast<CS_BaseItem_Object*>(pack), nullptr) << "outside Tactical the table drives it";
    // The row is found although the object is of no item class, so code that handles items has to
    // ask ItemRowOf and not rely on a cast.
    EXPECT_EQ(ItemIndex(ItemRowOf(pack)), ITEM_MEDIPACK);
}

TEST_F(Items, TheMedicalPackIsCarriedOnce)
{
    gbTacticalRules = 1;
    CSObject* p = Player(0);
    EXPECT_TRUE(Touch(Item("item_medipack"), p));
    EXPECT_EQ(p->ps->bHaveMedicalPack, 1);
    // The pack is a flag and not a count, so a second, separate one is refused while the first is
    // carried.
    EXPECT_FALSE(Touch(Item("item_medipack"), p));
}

TEST_F(Items, DroppedWeaponsAndTheWeaponInHand)
{
    CSObject* p = Player(0);
    p->ps->stats[7] |= 1 << ITEM_SHOTGUN;
    // The pistol is in hand after a spawn, so the drop is refused with a message and a null.
    EXPECT_EQ(DropWeapon(p, &gItemTable[ITEM_PISTOL]), nullptr);
    EXPECT_NE(mSys.mText.find("Can't drop - Weapon is in use"), std::string::npos);

    // The shotgun is owned but not in hand, so it may go: its bit is cleared and the new object
    // starts 40 above the player's origin, moving up, with a think due in 45 s.
    CSObject* d = DropWeapon(p, &gItemTable[ITEM_SHOTGUN]);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(p->ps->stats[7] & (1 << ITEM_SHOTGUN));
    EXPECT_TRUE(d->spawnflags & 0x8000);
    EXPECT_EQ(d->think_func_id, 2);
    EXPECT_FLOAT_EQ(d->nextthink, gPrGlobals.time + 45);
    EXPECT_EQ(d->owner, p);
    EXPECT_FLOAT_EQ(d->origin[2], p->origin[2] + 40);
    EXPECT_GT(d->velocity[2], 0);

    // No free object slot: nothing is dropped and the weapon stays owned.
    p->ps->stats[7] |= 1 << ITEM_RLAUNCHER;
    // Makes the free list look used up without filling the server with objects; the true count
    // goes back right after the call.
    int keep = gServer.mnFreeCount;
    gServer.mnFreeCount = gServer.mnFreeTop;
    EXPECT_EQ(DropWeapon(p, &gItemTable[ITEM_RLAUNCHER]), nullptr);
    gServer.mnFreeCount = keep;
    // The drop may take the weapon's bit away only once it has an object to put in its place.
    EXPECT_TRUE(p->ps->stats[7] & (1 << ITEM_RLAUNCHER));
}

TEST_F(Items, RowNumbersFromOutsideAreChecked)
{
    // NUM_ITEMS itself is refused although the table has its closing row there.
    for (int bad : {-1, (int)NUM_ITEMS, 1000, -32768})
        EXPECT_EQ(ItemByIndex(bad), nullptr) << bad;
    CSObject* p = Player(0);
    p->ps->stats[2] = 29;
    // Nothing is compared after this call; the test is that it returns with a weapon number that
    // has no row.
    Think_Weapon(p);   // no row, no frame
    EXPECT_EQ(AmmoForWeapon(p, 40), 0);
    EXPECT_EQ(ChangeWeapon(p, 29), 0);
    EXPECT_EQ(ChangeWeapon(p, ITEM_BULLETS), 0) << "not a weapon row";
    EXPECT_EQ(ViewWeaponModelIndex(-5), 0);
}

// Three different values show which variable answered: subtypes 5 and 11 share the ammunition's,
// 17 takes the weapons' and 22 the rocket launcher's own. Subtypes 16 and 99 give 30, which none
// of the three set.
TEST_F(Items, RespawnTimesBySubtype)
{
    CVarScope a("i_Respawn_Ammo", "7"), w("i_Respawn_Weapon", "11"), r("i_Respawn_RLauncher", "13");
    EXPECT_FLOAT_EQ(ItemRespawnTime(5), 7);
    EXPECT_FLOAT_EQ(ItemRespawnTime(11), 7);
    EXPECT_FLOAT_EQ(ItemRespawnTime(17), 11);
    EXPECT_FLOAT_EQ(ItemRespawnTime(22), 13);
    EXPECT_FLOAT_EQ(ItemRespawnTime(16), 30);
    EXPECT_FLOAT_EQ(ItemRespawnTime(99), 30);
}

TEST_F(Items, TableItemsDropToTheFloorAndGoForGood)
{
    CSObject* p = Player(0);
    // Not made with Item, because the pack needs its place before mfSpawn runs.
    CSObject* pack = gServer.mfSpawnObjectByName("item_medipack");
    float at[3] = {0, 0, 50};
    pack->mfSetOrigin(at);
    pack->mfSpawn();
    EXPECT_EQ(ItemRowOf(pack), &gItemTable[ITEM_MEDIPACK]);
    // The pack is looked at only after it has run once; by then it must be solid and have its
    // touch function.
    Step(0.25f);
    EXPECT_EQ(pack->solid, 1);
    EXPECT_NE(pack->touch, nullptr);
    pack->touch(pack, p, nullptr, nullptr);
    EXPECT_EQ(p->ps->bHaveMedicalPack, 1);
    // Freed and not hidden: unlike the ammunition above, this pack does not come back.
    EXPECT_TRUE(pack->freed);
}

} // namespace

TEST_F(Items, RadiusSearchesChainEveryMatchAfterTheStart)
{
    // Boxes of 16 around points; the radius is 100 from the origin.
    struct SCase
    {
        float x, y, z;
        int   type;
        bool  found;
    };
    // The distance runs to the nearest point of the box and not to its centre. At 70, 70 that is
    // 54 on two axes, 5832 squared, within 100² = 10000; at 90, 90 it is 74 on each, 10952, and so
    // outside.
    const SCase cases[] = {
        { 0, 0, 0, 77, true },          // inside
        { 110, 0, 0, 77, true },        // box edge at 94
        { 130, 0, 0, 77, false },       // one axis beyond
        { 90, 90, 0, 77, false },       // 74 on each axis, 74² + 74² beyond
        { 70, 70, 0, 77, true },        // 54² + 54² fits
        { 0, 50, 0, 78, false },        // another type
    };
    std::vector<CSObject*> objs;
    for (const SCase& c : cases) {
        CSObject* o = mfSpawn();
        ASSERT_NE(o, nullptr);
        o->ObjectType = c.type;
        // Only type 77 is solid, so the search by type and the search for solids must return the
        // same objects.
        o->solid = c.type == 77 ? 2 : 0;
        const float mn[3] = {-16, -16, -16}, mx[3] = {16, 16, 16}, at[3] = {c.x, c.y, c.z};
        memcpy(o->mins, mn, sizeof mn);
        memcpy(o->maxs, mx, sizeof mx);
        o->mfSetOrigin(at);
        objs.push_back(o);
    }
    const float point[3] = {0, 0, 0};
    std::vector<CSObject*> want;
    for (size_t i = 0; i < objs.size(); i++)
        if (cases[i].found)
            want.push_back(objs[i]);
    // The links are stored in the objects themselves, so a chain is copied out before the next
    // search. The limit of 64 ends the walk if a chain should ever loop.
    auto chain = [](CSObject* first) {
        std::vector<CSObject*> got;
        for (CSObject* o = first; o && got.size() < 64; o = o->foundChain)
            got.push_back(o);
        return got;
    };
    // Vectors compare in order, so the chain has to follow the order in which the objects were
    // spawned.
    EXPECT_EQ(chain(FindObjectInRadius(nullptr, point, 100, 77)), want);
    EXPECT_EQ(chain(FindSolidInRadius(nullptr, point, 100)), want);
    // From a start on, only the later matches.
    std::vector<CSObject*> later(want.begin() + 1, want.end());
    EXPECT_EQ(chain(FindObjectInRadius(want[0], point, 100, 77)), later);
    // With no match after the start the result is null.
    EXPECT_EQ(FindObjectInRadius(want.back(), point, 100, 77), nullptr);
}
