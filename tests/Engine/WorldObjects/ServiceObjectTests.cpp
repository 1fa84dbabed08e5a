// Service objects: box stacks and the crane corners they serve, air-car
// corners, births and landings, and hostile level values.
#include <cmath>
#include <cstring>
#include "ObjectFixture.h"
#include "Engine/Server/Game/GameObjects/ServiceObjects.h"
#include "Engine/Server/PrGlobals.h"

namespace {

using ServiceObjects = ObjectTest;

// The cast is unchecked, so pass only objects made as box_stack.
CS_BoxStack_Object* Stack(CSObject* o) { return static_cast<CS_BoxStack_Object*>(o); }

// One stack is spawned per row. A box count above ten is cut to ten with a warning, a negative one
// becomes zero, and a maxnbox below the box count is raised to it: 10 boxes with a maxnbox of 4
// end with a capacity of 10.
TEST_F(ServiceObjects, BoxStacksMakeTheirBoxesAndKeepTheirCapacity)
{
    struct SCase
    {
        const char* nbox;
        const char* maxnbox;
        const char* model;
        int         boxes, capacity;
        bool        warned;
    } cases[] = {
        { "3", nullptr, nullptr, 3, 10, false },
        { "8", nullptr, "crate", 8, 10, false },
        { "10", "4", nullptr, 10, 10, false },
        { "12", nullptr, nullptr, 10, 10, true },   // a stack holds 10
        { "-5", nullptr, nullptr, 0, 10, false },
        { "0", "0", nullptr, 0, 0, false },
    };
    for (const SCase& c : cases) {
        // The log is emptied so that a warning from an earlier row cannot count for this one.
        mSys.mfClear();
        CSObject* o = mfMake("box_stack", { { "origin", "0 0 100" }, { "nbox", c.nbox } });
        // A null entry leaves the key out altogether, so the row sees the default.
        if (c.maxnbox)
            o->mfParseMapKey("maxnbox", c.maxnbox);
        if (c.model)
            o->mfParseMapKey("model", c.model);
        mfSpawnAll();
        CS_BoxStack_Object* s = Stack(o);
        int made = 0;
        for (int i = 0; i < SERVICE_LIST; i++)
            if (CSObject* b = s->boxes[i]) {
                made++;
                // Boxes are 64 high and placed by their centres: box 2 is at 100 + 32 + 128 = 260.
                EXPECT_EQ(b->origin[2], 100 + 32 + 64 * i);
                EXPECT_EQ(b->movetype, 7);
                EXPECT_EQ(b->owner, o);
                EXPECT_STREQ(b->classname, c.model ? c.model : "box");
            }
        EXPECT_EQ(made, c.boxes) << c.nbox;
        EXPECT_EQ(s->stackHeight, 64 * c.boxes) << c.nbox;
        EXPECT_EQ(s->maxnbox, c.capacity) << c.nbox;
        EXPECT_EQ(mSys.mfTextOf(3).find("box_stack") != std::string::npos, c.warned) << c.nbox;
    }
}

TEST_F(ServiceObjects, StacksListOnTheirCraneCornerOrPointBackAtAStack)
{
    // The corner has room for ten stacks, so the eleventh one made is dropped with a warning and
    // the first ten are listed in spawn order. A stack that targets another stack is listed on no
    // corner; its target gets a pointer back to it instead.
    CSObject* corner = mfMake("kran_path_corner", { { "targetname", "c1" } });
    CSObject* other = mfMake("box_stack", { { "targetname", "s2" } });
    CSObject* toStack = mfMake("box_stack", { { "target", "s2" } });
    std::vector<CSObject*> onCorner;
    for (int i = 0; i < 11; i++)
        onCorner.push_back(mfMake("box_stack", { { "target", "c1" } }));
    mfSpawnAll();
    auto* c = static_cast<CS_Cran_Path_Corner_Object*>(corner);
    EXPECT_EQ(c->boxStackCount, 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(c->boxStacks[i], onCorner[i]);
    EXPECT_TRUE(mSys.mfTextOf(3).find("box stacks, one ignored") != std::string::npos);
    EXPECT_EQ(other->back_target_obj, toStack);
    for (int i = 0; i < 10; i++)
        EXPECT_NE(c->boxStacks[i], toStack);
    EXPECT_EQ(c->solid, 1);
    EXPECT_TRUE(c->svflags & 1);
    EXPECT_EQ(static_cast<CS_Service_Object*>(corner)->tradius[0], 0);   // crane corners keep 0
}

TEST_F(ServiceObjects, CraneCornerTeleportsToucherOnlyToATeleportingCorner)
{
    CSObject* a = mfMake("kran_path_corner", { { "targetname", "a" }, { "target", "b" } });
    CSObject* b = mfMake("kran_path_corner", { { "targetname", "b" }, { "origin", "50 60 70" }, { "spawnflags", "1" } });
    CSObject* c = mfMake("kran_path_corner", { { "targetname", "c" }, { "target", "a" } });
    mfSpawnAll();
    CSObject* box = gServer.mfSpawnObject(0, 0, 0);
    // The toucher's own bottom is part of the landing height: with mins -16 it ends at 70 - 8 + 16
    // = 78.
    box->mins[2] = -16;
    a->mfTouch(box, nullptr, nullptr);
    EXPECT_EQ(box->origin[0], 50);
    EXPECT_EQ(box->origin[2], 70 - 8 + 16);
    // Back at 0, so that another teleport to x 50 would show.
    box->origin[0] = 0;
    c->mfTouch(box, nullptr, nullptr);   // a is no teleporting corner
    EXPECT_EQ(box->origin[0], 0);
    box->enemy = b;
    a->mfTouch(box, nullptr, nullptr);   // a toucher with an enemy is left alone
    EXPECT_EQ(box->origin[0], 0);
}

TEST_F(ServiceObjects, AirCarCornersLandingsAndBirths)
{
    CSObject* noName = mfMake("acar_path_corner", {});
    // The number is read before the spawn, because the object is gone afterwards.
    int noNameNum = noName->s.Id;
    // Just the targets with a weight count, and they are packed without gaps: atarget has none and
    // drops out, so atarget3 lands in slot 0 and atarget5 in slot 1.
    CSObject* corner = mfMake("acar_path_corner", { { "targetname", "ac" }, { "atarget3", "x" }, { "aweight3", "2" },
                                                     { "atarget", "y" }, { "atarget5", "z" }, { "aweight5", "4" } });
    CSObject* plat = mfMake("func_plat_stand_in", { { "targetname", "plat" }, { "origin", "10 20 30" } });
    CSObject* landing = mfMake("acar_landing", { { "targetname", "land" }, { "landing_platform", "plat" },
                                                  { "origin", "15 20 100" } });
    CSObject* door = mfMake("door_stand_in", { { "targetname", "d" } });
    // Set by hand before the spawn, since the birth copies the donor's model name while it is
    // spawned or finds its targets.
    door->ObjectType = 77;
    door->modelinfo.ModelName = "*3";
    // The first car type has weight 0 and is left out, so cartype4 becomes cars[0].
    CSObject* birth = mfMake("air_car_birth", { { "target", "ac" }, { "model_donor", "d" }, { "cartype", "1" },
                                                 { "carweight", "0" }, { "cartype4", "2" }, { "carweight4", "5" } });
    // A donor that cannot be found leaves model_donor null and no think scheduled.
    CSObject* idle = mfMake("air_car_birth", { { "model_donor", "nothing_here" } });
    mfSpawnAll();

    EXPECT_EQ(mfObject(noNameNum), nullptr);   // freed at spawn
    EXPECT_TRUE(mSys.mfSaid(5, "AirCar_path_corner with no targetname at (0 0 0)\n"));
    auto* ac = static_cast<CS_AirCar_Path_Corner_Object*>(corner);
    EXPECT_EQ(ac->atargetCount, 2);
    EXPECT_STREQ(ac->targets[0].atarget, "x");
    EXPECT_EQ(ac->targets[1].aweight, 4);
    EXPECT_EQ(ac->tradius[0], 200);
    EXPECT_EQ(ac->max_norm_speed, 300);

    auto* l = static_cast<CS_AirCar_Landing_Object*>(landing);
    EXPECT_EQ(l->movetype, 14);
    EXPECT_EQ(l->maxs[0], 32);
    EXPECT_FALSE(l->svflags & 1);
    EXPECT_EQ(l->landingPlatformObj, plat);
    EXPECT_EQ(l->carrier, plat);
    EXPECT_EQ(plat->cargoMover, landing);
    EXPECT_EQ(plat->bCarrier, 1);
    EXPECT_EQ(plat->cargo.mpPrev, &l->carrierLink);
    // The offset is landing minus platform: 15 - 10 = 5 in x and 100 - 30 = 70 in z.
    EXPECT_EQ(l->Cargo_Origin[0], 5);
    EXPECT_EQ(l->Cargo_Origin[2], 70);

    auto* bi = static_cast<CS_AirCarBirth_Object*>(birth);
    EXPECT_EQ(bi->carCount, 1);
    EXPECT_EQ(bi->cars[0].cartype, 2);
    EXPECT_EQ(bi->birthfreq1, 10);
    EXPECT_STREQ(bi->donorModelName, "*3");
    EXPECT_NEAR(bi->nextthink, gPrGlobals.time + 0.1f, 1e-5);
    auto* id = static_cast<CS_AirCarBirth_Object*>(idle);
    EXPECT_EQ(id->model_donor, nullptr);
    EXPECT_EQ(id->nextthink, 0);

    // Called directly, without waiting for a think. It marks the corner as occupied, which the
    // think below depends on.
    CSObject* car = bi->mfMakeCar();
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->classname, "acar");
    EXPECT_EQ(car->ObjectType, 46);
    EXPECT_EQ(car->owner, birth);
    EXPECT_STREQ(car->modelinfo.ModelName, "*3");
    EXPECT_EQ(ac->bCarPresent, 1);
    bi->mfThink();   // the corner has its car: nothing but the next think
    EXPECT_NEAR(bi->nextthink, gPrGlobals.time + 22, 1e-4);
    // Counting the cars shows that the think made no second one.
    int cars = 0;
    for (int i = 0; i < gServer.num_objects; i++)
        cars += gServer.mpObjects[i] && gServer.mpObjects[i]->ObjectType == 46;
    EXPECT_EQ(cars, 1);
}

TEST_F(ServiceObjects, HostileKeyValuesStayBounded)
{
    // Not a number, far out of range, negative, too long for an integer, and long text without
    // digits. Whatever the text, the box count has to stay within 0..SERVICE_LIST and the birth
    // interval finite.
    const char* values[] = { "nan", "1e30", "-1e30", "-7", "99999999999999999999",
                             "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" };
    for (const char* v : values) {
        CSObject* s = mfMake("box_stack", { { "nbox", v }, { "maxnbox", v }, { "tradius", v } });
        CSObject* b = mfMake("air_car_birth", { { "birthfreq1", v }, { "cartype", v }, { "carweight", v },
                                                 { "target", v } });
        // The corner is named by the same text the birth targets, so the two are tied together
        // under odd names too.
        CSObject* c = mfMake("acar_path_corner", { { "targetname", v }, { "max_norm_speed", v }, { "aweight", v } });
        mfSpawnAll();
        EXPECT_LE(Stack(s)->stackHeight, 64 * SERVICE_LIST) << v;
        EXPECT_GE(Stack(s)->stackHeight, 0) << v;
        EXPECT_LE(static_cast<CS_AirCarBirth_Object*>(b)->carCount, SERVICE_LIST) << v;
        EXPECT_TRUE(std::isfinite(static_cast<CS_AirCarBirth_Object*>(b)->birthfreq1)) << v;
        (void)c;
    }
}

} // namespace
