/*
 * Sets up the marker objects a level places for cranes and air cars. Map keys reach fields through
 * a list of key tables per class, tried from the derived class towards the base. Spawning then
 * applies defaults, packs the weighted lists of air-car markers and links the marker. Target
 * lookup ties markers together afterwards: a box stack enters itself in its crane corner's list,
 * and a landing attaches itself to its platform as cargo. An air-car birth runs on a timer and
 * puts a car on its target corner; the corner's bCarPresent byte is shared between births, so a
 * second car is refused.
 */
#include "Engine/Server/Game/GameObjects/ServiceObjects.h"
#include <cstring>
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

// Each record names its parent, so walking mpParent from an object's mfGetType() answers whether
// it is of a given class or derives from it. mfMakeCar relies on this before it casts, so a parent
// named here must match the real C++ base.
CClassInfo CS_Service_Object::msClassInfo("CS_Service_Object", &CSObject::msClassInfo);
CClassInfo CS_Path_Corner_Object::msClassInfo("CS_Path_Corner_Object", &CS_Service_Object::msClassInfo);
CClassInfo CS_Cran_Path_Corner_Object::msClassInfo("CS_Cran_Path_Corner_Object",
                                                   &CS_Path_Corner_Object::msClassInfo);
CClassInfo CS_AirCar_Path_Corner_Object::msClassInfo("CS_AirCar_Path_Corner_Object",
                                                     &CS_Path_Corner_Object::msClassInfo);
CClassInfo CS_AirCar_Landing_Object::msClassInfo("CS_AirCar_Landing_Object",
                                                 &CS_AirCar_Path_Corner_Object::msClassInfo);
CClassInfo CS_AirCarBirth_Object::msClassInfo("CS_AirCarBirth_Object", &CS_Service_Object::msClassInfo);
CClassInfo CS_BoxStack_Object::msClassInfo("CS_BoxStack_Object", &CS_Service_Object::msClassInfo);
CClassInfo CS_Player_Start_Object::msClassInfo("CS_Player_Start_Object", &CS_Service_Object::msClassInfo);
CClassInfo CS_ReferenceDebugMarker_Object::msClassInfo("CS_ReferenceDebugMarker_Object",
                                                       &CS_Service_Object::msClassInfo);
CClassInfo CS_EnvironmentPointsMarker_Object::msClassInfo("CS_EnvironmentPointsMarker_Object",
                                                          &CS_ReferenceDebugMarker_Object::msClassInfo);
CClassInfo CS_SmokeTracer_Object::msClassInfo("CS_SmokeTracer_Object", &CS_Service_Object::msClassInfo);

// ---------------------------------------------------------------- key tables

const SFieldDesc ServiceKeyFields[] = {
    { "tradius", NORVA_OFFSETOF(CS_Service_Object, tradius), F_VECTOR, FB_OBJECT, 0 },
    { "touchradius", NORVA_OFFSETOF(CS_Service_Object, tradius), F_VECTOR, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// "atarget" and "atarget0" write the same slot, as do "aweight" and "aweight0", so a level may
// number its first entry or not. If it gives both spellings, the one parsed later stays. The rows
// stop at index 9, the last of SERVICE_LIST entries.
const SFieldDesc PathCornerKeyFields[] = {
    { "atarget", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[0].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[0].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget0", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[0].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight0", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[0].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget1", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[1].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight1", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[1].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget2", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[2].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight2", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[2].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget3", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[3].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight3", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[3].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget4", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[4].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight4", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[4].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget5", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[5].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight5", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[5].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget6", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[6].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight6", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[6].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget7", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[7].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight7", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[7].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget8", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[8].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight8", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[8].aweight), F_INT, FB_OBJECT, 0 },
    { "atarget9", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[9].atarget), F_LSTRING, FB_OBJECT, 0 },
    { "aweight9", NORVA_OFFSETOF(CS_Path_Corner_Object, targets[9].aweight), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// Holds just the fields the air-car corner adds. The inherited keys come from the other tables in
// gAirCornerTables, so they need no rows here.
const SFieldDesc AirCarCornerKeyFields[] = {
    { "ltarget", NORVA_OFFSETOF(CS_AirCar_Path_Corner_Object, ltarget), F_LSTRING, FB_OBJECT, 0 },
    { "lweight", NORVA_OFFSETOF(CS_AirCar_Path_Corner_Object, lweight), F_INT, FB_OBJECT, 0 },
    { "max_norm_speed", NORVA_OFFSETOF(CS_AirCar_Path_Corner_Object, max_norm_speed), F_FLOAT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// "mangle" writes the inherited angles vector. This table stands first in gLandingTables, so the
// key is offered here before the base class sees it.
const SFieldDesc LandingKeyFields[] = {
    { "mangle", NORVA_OFFSETOF(CS_AirCar_Landing_Object, angles), F_VECTOR, FB_OBJECT, 0 },
    { "landing_platform", NORVA_OFFSETOF(CS_AirCar_Landing_Object, landing_platform), F_LSTRING, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// The first pair is spelled without a number and there is no "cartype0" alias, unlike the path
// corner's targets. So "cartype" fills cars[0] and "cartype1" fills cars[1].
const SFieldDesc AirCarBirthKeyFields[] = {
    { "model_donor", NORVA_OFFSETOF(CS_AirCarBirth_Object, model_donor), F_LSTRING, FB_OBJECT, 0 },
    { "birthfreq1", NORVA_OFFSETOF(CS_AirCarBirth_Object, birthfreq1), F_FLOAT, FB_OBJECT, 0 },
    { "birthfreq2", NORVA_OFFSETOF(CS_AirCarBirth_Object, birthfreq2), F_FLOAT, FB_OBJECT, 0 },
    { "cartype", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[0].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[0].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype1", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[1].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight1", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[1].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype2", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[2].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight2", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[2].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype3", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[3].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight3", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[3].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype4", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[4].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight4", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[4].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype5", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[5].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight5", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[5].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype6", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[6].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight6", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[6].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype7", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[7].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight7", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[7].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype8", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[8].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight8", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[8].carweight), F_INT, FB_OBJECT, 0 },
    { "cartype9", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[9].cartype), F_INT, FB_OBJECT, 0 },
    { "carweight9", NORVA_OFFSETOF(CS_AirCarBirth_Object, cars[9].carweight), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

const SFieldDesc BoxStackKeyFields[] = {
    { "nbox", NORVA_OFFSETOF(CS_BoxStack_Object, nbox), F_INT, FB_OBJECT, 0 },
    { "maxnbox", NORVA_OFFSETOF(CS_BoxStack_Object, maxnbox), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

namespace {

// Each list runs from the class's own table to its bases' tables and ends with a null, which both
// loops below need in order to stop. A new key table has to be added to the list of every class
// that inherits its fields.
const SFieldDesc* const gServiceTables[] = { ServiceKeyFields, nullptr };
const SFieldDesc* const gCornerTables[] = { PathCornerKeyFields, ServiceKeyFields, nullptr };
const SFieldDesc* const gAirCornerTables[] = { AirCarCornerKeyFields, PathCornerKeyFields, ServiceKeyFields,
                                               nullptr };
// For a landing, "atarget3" is refused by the first two tables and taken by PathCornerKeyFields; a
// key that none of the four knows goes on to CSObject.
const SFieldDesc* const gLandingTables[] = { LandingKeyFields, AirCarCornerKeyFields, PathCornerKeyFields,
                                             ServiceKeyFields, nullptr };
const SFieldDesc* const gBirthTables[] = { AirCarBirthKeyFields, ServiceKeyFields, nullptr };
const SFieldDesc* const gStackTables[] = { BoxStackKeyFields, ServiceKeyFields, nullptr };

// A cube 16 units on a side, centred on the origin, for corners. Landings replace it with a larger
// one.
const float gMarkerMins[3] = { -8, -8, -8 };
const float gMarkerMaxs[3] = { 8, 8, 8 };

} // namespace

// Returns 0 as soon as one table takes the key, so when two tables hold the same name the earlier,
// more derived one wins. Otherwise the result is whatever CSObject::mfParseMapKey gives.
int CS_Service_Object::mfParseKeyThrough(const SFieldDesc* const* tables, const char* key, const char* value)
{
    // A missing key or value returns the same 0 as a key that was taken, so the caller can't tell
    // the two apart.
    if (!key || !value)
        return 0;
    for (; *tables; tables++)
        if (mfSetFieldByName(key, value, *tables, nullptr) == 0)
            return 0;
    return CSObject::mfParseMapKey(key, value);
}

// Walks the same lists as mfParseKeyThrough, so a field listed in a table is both read and
// written. The base class's keys come last.
void CS_Service_Object::mfWriteKeysThrough(FILE* f, const SFieldDesc* const* tables)
{
    for (; *tables; tables++)
        PrintFieldTable(f, *tables);
    CSObject::mfWriteMapKeys(f);
}

// ---------------------------------------------------------------- the classes' slots

CS_Service_Object::CS_Service_Object() : tradius() {}
CS_Service_Object::~CS_Service_Object() {}
// sizeof and msClassInfo are resolved in the class where the method is written, so each class
// needs its own overrides. A derived class that left out mfGetSize or mfGetType would report its
// parent's size or type, and the exact type test in CS_BoxStack_Object::mfFindTarget depends on
// the right one.
int         CS_Service_Object::mfGetSize() { return (int)sizeof(CS_Service_Object); }
CClassInfo* CS_Service_Object::mfGetType() { return &msClassInfo; }
void        CS_Service_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_Service_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gServiceTables); }
int CS_Service_Object::mfParseMapKey(const char* k, const char* v) { return mfParseKeyThrough(gServiceTables, k, v); }

// targets() zeroes the whole array, so entries the level doesn't mention have a null atarget and a
// zero weight.
CS_Path_Corner_Object::CS_Path_Corner_Object() : targets(), atargetCount(0) {}
CS_Path_Corner_Object::~CS_Path_Corner_Object() {}
int         CS_Path_Corner_Object::mfGetSize() { return (int)sizeof(CS_Path_Corner_Object); }
CClassInfo* CS_Path_Corner_Object::mfGetType() { return &msClassInfo; }
void        CS_Path_Corner_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_Path_Corner_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gCornerTables); }
int CS_Path_Corner_Object::mfParseMapKey(const char* k, const char* v) { return mfParseKeyThrough(gCornerTables, k, v); }

// There are no key methods for this class: it adds no map keys, and the inherited ones already use
// gCornerTables.
CS_Cran_Path_Corner_Object::CS_Cran_Path_Corner_Object() : boxStackCount(0), boxStacks() {}
CS_Cran_Path_Corner_Object::~CS_Cran_Path_Corner_Object() {}
int         CS_Cran_Path_Corner_Object::mfGetSize() { return (int)sizeof(CS_Cran_Path_Corner_Object); }
CClassInfo* CS_Cran_Path_Corner_Object::mfGetType() { return &msClassInfo; }
void        CS_Cran_Path_Corner_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// Zero in max_norm_speed means that the level gave no value; mfCornerSpawn replaces it. A level
// therefore can't ask for a speed of exactly 0.
CS_AirCar_Path_Corner_Object::CS_AirCar_Path_Corner_Object()
    : max_norm_speed(0), bCarPresent(0), ltarget(nullptr), lweight(0) {}
CS_AirCar_Path_Corner_Object::~CS_AirCar_Path_Corner_Object() {}
int         CS_AirCar_Path_Corner_Object::mfGetSize() { return (int)sizeof(CS_AirCar_Path_Corner_Object); }
CClassInfo* CS_AirCar_Path_Corner_Object::mfGetType() { return &msClassInfo; }
void        CS_AirCar_Path_Corner_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_AirCar_Path_Corner_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gAirCornerTables); }
int CS_AirCar_Path_Corner_Object::mfParseMapKey(const char* k, const char* v)
{
    return mfParseKeyThrough(gAirCornerTables, k, v);
}

CS_AirCar_Landing_Object::CS_AirCar_Landing_Object() : landing_platform(nullptr), landingPlatformObj(nullptr) {}
CS_AirCar_Landing_Object::~CS_AirCar_Landing_Object() {}
int         CS_AirCar_Landing_Object::mfGetSize() { return (int)sizeof(CS_AirCar_Landing_Object); }
CClassInfo* CS_AirCar_Landing_Object::mfGetType() { return &msClassInfo; }
void        CS_AirCar_Landing_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_AirCar_Landing_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gLandingTables); }
int CS_AirCar_Landing_Object::mfParseMapKey(const char* k, const char* v)
{
    return mfParseKeyThrough(gLandingTables, k, v);
}

// Both frequencies start at 0 so that mfSpawn can tell a missing key from a given one.
CS_AirCarBirth_Object::CS_AirCarBirth_Object()
    : donorModelName(nullptr), model_donor(nullptr), birthfreq2(0), birthfreq1(0), carCount(0), cars() {}
CS_AirCarBirth_Object::~CS_AirCarBirth_Object() {}
int         CS_AirCarBirth_Object::mfGetSize() { return (int)sizeof(CS_AirCarBirth_Object); }
CClassInfo* CS_AirCarBirth_Object::mfGetType() { return &msClassInfo; }
void        CS_AirCarBirth_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_AirCarBirth_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gBirthTables); }
int CS_AirCarBirth_Object::mfParseMapKey(const char* k, const char* v) { return mfParseKeyThrough(gBirthTables, k, v); }

// maxnbox starts at the full list size, so a level that sets only nbox gets a limit of 10.
CS_BoxStack_Object::CS_BoxStack_Object() : nbox(0), maxnbox(SERVICE_LIST), stackHeight(0), boxes() {}
CS_BoxStack_Object::~CS_BoxStack_Object() {}
int         CS_BoxStack_Object::mfGetSize() { return (int)sizeof(CS_BoxStack_Object); }
CClassInfo* CS_BoxStack_Object::mfGetType() { return &msClassInfo; }
void        CS_BoxStack_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_BoxStack_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gStackTables); }
int CS_BoxStack_Object::mfParseMapKey(const char* k, const char* v) { return mfParseKeyThrough(gStackTables, k, v); }

// ---------------------------------------------------------------- crane corners

void CS_Cran_Path_Corner_Object::mfSpawn()
{
    // A corner without a targetname is reported but kept, while mfCornerSpawn frees an air-car
    // corner in the same case.
    if (!targetname)
        gpSystem->mfPrintf(5, "kran_path_corner with no targetname at %s\n", G_VectorText(origin));
    // Bounds, solid and flags are all set before mfLink, so the object is linked in its final
    // state.
    mfSetMinMax(gMarkerMins, gMarkerMaxs);
    solid = 1;
    svflags |= SVF_NOCLIENT;
    mfLink();
}

void CS_Cran_Path_Corner_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    // An object that has an enemy is left alone, and so is any object when this corner has no
    // target to lead on to.
    if (!other || other->enemy || !target)
        return;
    CSObject* next = G_PickTarget(target);
    // Only a next corner with spawnflag 1 moves the object at once; for other corners the touch
    // changes nothing.
    if (next && (next->spawnflags & 1)) {
        other->origin[0] = next->origin[0];
        other->origin[1] = next->origin[1];
        // Lines up the bottoms of the two boxes rather than their origins. With the next corner at
        // z 100 and mins -8, and an object with mins -24, the new z is 100 - 8 + 24 = 116, so both
        // bottoms lie at 92.
        other->origin[2] = next->origin[2] + next->mins[2] - other->mins[2];
    }
}

// ---------------------------------------------------------------- air-car corners and landings

void CS_AirCar_Path_Corner_Object::mfSpawn()
{
    mfCornerSpawn();
}

// False when the corner was freed (it is gone then).
bool CS_AirCar_Path_Corner_Object::mfCornerSpawn()
{
    // Packs the usable entries to the front, keeping their order. If slots 0, 2 and 5 have both a
    // target and a non-zero weight, they end up in 0, 1 and 2 and n is 3. Copying in place works
    // because n never passes i, so no unread entry is overwritten.
    int n = 0;
    for (int i = 0; i < SERVICE_LIST; i++)
        if (targets[i].atarget && targets[i].aweight)
            targets[n++] = targets[i];
    // Clears the tail, so that entries moved forward don't remain a second time in their old
    // slots.
    for (int i = n; i < SERVICE_LIST; i++)
        targets[i] = SWeightedTarget();
    atargetCount = n;
    // Only component 0 gets the default; the other two keep what the level gave.
    if (tradius[0] == 0)
        tradius[0] = 200;
    if (max_norm_speed == 0)
        max_norm_speed = 300;
    // Other objects find a corner by its targetname, so one without it is of no use as a target.
    // The object must not be touched after G_FreeObject, hence the immediate return.
    if (!targetname) {
        gpSystem->mfPrintf(5, "AirCar_path_corner with no targetname at %s\n", G_VectorText(origin));
        G_FreeObject(this);
        return false;
    }
    mfSetMinMax(gMarkerMins, gMarkerMaxs);
    solid = 1;
    svflags |= SVF_NOCLIENT;
    mfLink();
    movetype = 0;
    return true;
}

void CS_AirCar_Landing_Object::mfSpawn()
{
    // On false this object has already been freed, so not even a field may be set after it.
    if (!mfCornerSpawn())
        return;
    movetype = 14;
    static const float mn[3] = { -32, -32, -32 }, mx[3] = { 32, 32, 32 };
    // Overrides what mfCornerSpawn set for an ordinary corner: a 64-unit cube instead of 16,
    // another movetype, and SVF_NOCLIENT cleared again. The second mfLink is needed because the
    // first one used the small box.
    mfSetMinMax(mn, mx);
    solid = 1;
    svflags &= ~SVF_NOCLIENT;
    mfLink();
}

void CS_AirCar_Landing_Object::mfFindTarget()
{
    // The base lookup runs first, so the landing's ordinary target is handled even when it names
    // no platform.
    CSObject::mfFindTarget();
    if (!landing_platform)
        return;
    // The result is stored before it is tested, so landingPlatformObj is null when no platform is
    // found and the landing stays unattached.
    landingPlatformObj = G_PickTarget(landing_platform);
    CSObject* p = landingPlatformObj;
    if (!p)
        return;
    // A platform has a single cargoMover. If two landings name the same platform, the later one
    // takes this field, though both are on the cargo list.
    p->cargoMover = this;
    p->bCarrier = 1;
    // The list head must be set up before anything is linked to it. It is done once, because
    // setting it up again would lose the cargo already on it.
    if (!p->cargo.mfIsSetUp())
        p->cargo.mfSetUp();
    // Leaves any list the link is on before joining this one, since a link can sit in one list at
    // a time.
    carrierLink.mfUnlink();
    carrierLink.mfLinkBack(&p->cargo);
    carrier = p;
    // Keeps the landing's offset from its platform. A landing at (100, 0, 64) over a platform at
    // (100, 0, 0) stores (0, 0, 64).
    for (int i = 0; i < 3; i++)
        Cargo_Origin[i] = origin[i] - p->origin[i];
}

// ---------------------------------------------------------------- air-car births

void CS_AirCarBirth_Object::mfSpawn()
{
    // The same packing as in mfCornerSpawn: a pair counts when both the type and the weight are
    // non-zero, and carCount is the number kept at the front.
    int n = 0;
    for (int i = 0; i < SERVICE_LIST; i++)
        if (cars[i].cartype && cars[i].carweight)
            cars[n++] = cars[i];
    for (int i = n; i < SERVICE_LIST; i++)
        cars[i] = SCarKind();
    carCount = n;
    if (birthfreq1 == 0)
        birthfreq1 = 10;
    if (birthfreq2 == 0)
        birthfreq2 = 10;
    // The first think comes 0.1 after spawning, and the target is looked up then, not here.
    // Without a target no think is scheduled, so the birth stays idle.
    if (target)
        nextthink = gPrGlobals.time + 0.1f;
    else
        gpSystem->mfPrintf(5, "'CS_AirCarBirth_Object' without a target at %s\n", G_VectorText(absmin));
}

// Resolves just the model donor. The target itself is left to mfMakeCar, which looks it up when it
// is first needed.
void CS_AirCarBirth_Object::mfFindTarget()
{
    if (!model_donor)
        return;
    // Keeps a pointer to the donor's model name, not a copy, so that string has to outlive the
    // birth and its cars. When the donor doesn't fit, model_donor is cleared and cars keep the
    // model their own spawn gives them.
    CSObject* donor = G_PickTarget(model_donor);
    // A door keeps the model name it spawned with.
    if (donor && donor->ObjectType == 77 && donor->modelinfo.ModelName)
        donorModelName = donor->modelinfo.ModelName;
    else
        model_donor = nullptr;
}

void CS_AirCarBirth_Object::mfThink()
{
    // The next think is scheduled before the car is tried, so a failed attempt is repeated. With
    // the default birthfreq1 of 10 it comes at time + 22.
    nextthink = gPrGlobals.time + birthfreq1 + 12;
    mfMakeCar();
    // With spawnflag 1 the birth goes after a single attempt, whether or not a car was made.
    if (spawnflags & 1)
        freed = 1;
}

// Returns the spawned car, or null when there is no target, the target can't be found, its corner
// already has a car, or no object slot is free.
CSObject* CS_AirCarBirth_Object::mfMakeCar()
{
    if (!target)
        return nullptr;
    // The found target is kept for later thinks. A failed lookup leaves it null, so the next think
    // tries again.
    if (!target_obj)
        target_obj = G_PickTarget(target);
    CSObject* corner = target_obj;
    if (!corner)
        return nullptr;
    // One car per corner for the level; only air-car corners carry the byte.
    CS_AirCar_Path_Corner_Object* ac = nullptr;
    // Walks from the target's own type up through its parents, so landings count as air-car
    // corners too. The test for a parent equal to itself ends the loop at a root that points to
    // itself.
    for (CClassInfo* t = corner->mfGetType(); t; t = t->mpParent == t ? nullptr : t->mpParent)
        if (t == &CS_AirCar_Path_Corner_Object::msClassInfo) {
            ac = static_cast<CS_AirCar_Path_Corner_Object*>(corner);
            break;
        }
    if (ac && ac->bCarPresent)
        return nullptr;
    CSObject* car = gServer.mfSpawnObject(46, 0, 0);
    if (!car)
        return nullptr;   // no free slot: no car this time
    // Marked only once a car object exists, so a lack of free slots doesn't use up the corner.
    if (ac)
        ac->bCarPresent = 1;
    // Position, owner, target and model are filled in before car->mfSpawn(), so the car's spawn
    // code can already read them.
    memcpy(car->origin, corner->origin, sizeof car->origin);
    car->owner = this;
    car->target = target;
    car->target_obj = target_obj;
    car->classname = "acar";
    if (donorModelName)
        car->modelinfo.ModelName = donorModelName;
    car->mfSpawn();
    return car;
}

// ---------------------------------------------------------------- box stacks

void CS_BoxStack_Object::mfSpawn()
{
    movetype = 0;
    solid = 0;
    mfLink();
    // Must come before the loop, which writes boxes[i]. With nbox 12 the message is printed and 10
    // boxes are made.
    if (nbox > SERVICE_LIST) {
        gpSystem->mfPrintf(3, "box_stack at %s: %i boxes, a stack holds %i\n", G_VectorText(origin), nbox,
                           SERVICE_LIST);
        nbox = SERVICE_LIST;
    }
    // The limit is raised to the boxes present, never lowered: nbox 4 with maxnbox 2 gives 4.
    if (maxnbox < nbox)
        maxnbox = nbox;
    stackHeight = 0;
    for (int i = 0; i < nbox; i++) {
        CSObject* box = gServer.mfSpawnObject(48, 0, 0);
        // The skipped box leaves a null in boxes[i] but adds no height, so the next one takes its
        // place and the stack has no gap.
        if (!box)
            continue;   // no free slot: that box is skipped
        box->origin[0] = origin[0];
        box->origin[1] = origin[1];
        // The 32 is half of a box's 64-unit step, so it places the box's centre. Three boxes on a
        // stack at z 0 stand at 32, 96 and 160, and stackHeight ends at 192.
        box->origin[2] = origin[2] + stackHeight + 32;
        box->classname = modelinfo.ModelName ? modelinfo.ModelName : "box";
        box->owner = this;
        box->mfSpawn();
        // Set after mfSpawn so that it replaces any movetype the box's own spawn chose.
        box->movetype = 7;
        boxes[i] = box;
        stackHeight += 64;
    }
}

void CS_BoxStack_Object::mfFindTarget()
{
    if (!target)
        return;
    target_obj = G_PickTarget(target);
    CSObject* t = target_obj;
    if (!t || !t->classname || !classname)
        return;
    // Stacks may point at each other: when the target has this stack's classname, it gets a link
    // back to this one and no corner is involved.
    if (!strcmp(t->classname, classname)) {
        t->back_target_obj = this;
        return;
    }
    if (strcmp(t->classname, "kran_path_corner") && strcmp(t->classname, "cran_path_corner"))
        return;
    // The classname is only text, so the type is checked before the cast. The test is for this
    // exact class; an object of a derived class would be turned away.
    if (t->mfGetType() != &CS_Cran_Path_Corner_Object::msClassInfo)
        return;
    CS_Cran_Path_Corner_Object* c = static_cast<CS_Cran_Path_Corner_Object*>(t);
    // Keeps the append below within boxStacks: the tenth stack goes into slot 9 and an eleventh is
    // reported and left out.
    if (c->boxStackCount >= SERVICE_LIST) {
        gpSystem->mfPrintf(3, "%s at %s: more than %i box stacks, one ignored\n", c->classname,
                           G_VectorText(c->origin), SERVICE_LIST);
        return;
    }
    c->boxStacks[c->boxStackCount++] = this;
}
