/*
 * Declares the marker classes, which share one pattern: map keys fill plain fields, mfSpawn checks
 * them and fills in defaults, and mfFindTarget, where a class has it, connects the marker to
 * others. Spawning has to come before the connections are used, since it packs the lists and sets
 * their counts. The object pointers held here are plain links and no destructor frees what they
 * point to.
 */
#pragma once
// Markers a level places for other objects: crane path corners and the box
// stacks the crane carries between, air-car path corners, landings and the
// births that put cars on them.
#include "Engine/Server/Game/GameObjects/SObject.h"

// Sizes the arrays of targets, box stacks, car kinds and boxes alike. The key tables spell out
// indices 0 to 9 by hand, so a change here needs matching rows there.
enum { SERVICE_LIST = 10 };

class CS_Service_Object : public CSObject
{
public:
    // For air-car corners and landings a zero in [0] becomes 200 at spawn; crane corners keep the
    // level's value.
    float tradius[3];   // [0]: touch radius of path corners

    CS_Service_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Service_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    static CClassInfo msClassInfo;

protected:
    // Offers the key to the tables (null ends the list), then to the base.
    int mfParseKeyThrough(const SFieldDesc* const* tables, const char* key, const char* value);
    void mfWriteKeysThrough(FILE* f, const SFieldDesc* const* tables);
};

// An air-car corner keeps an entry at spawn only if atarget is set and aweight is not zero.
struct SWeightedTarget
{
    const char* atarget;
    CSObject*   atargetObj;
    int         aweight;
};

class CS_Path_Corner_Object : public CS_Service_Object
{
public:
    SWeightedTarget targets[SERVICE_LIST];
    // After mfCornerSpawn, entries 0 to atargetCount - 1 are the usable ones. The crane corner's
    // mfSpawn does no packing and leaves this count alone.
    int             atargetCount;

    CS_Path_Corner_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Path_Corner_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    static CClassInfo msClassInfo;
};

class CS_Cran_Path_Corner_Object : public CS_Path_Corner_Object
{
public:
    int       boxStackCount;
    // Filled from outside: each box stack that targets this corner appends itself in its own
    // mfFindTarget, so the order is that of those calls.
    CSObject* boxStacks[SERVICE_LIST];

    CS_Cran_Path_Corner_Object();
    int         mfGetSize() override;
    ~CS_Cran_Path_Corner_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

class CS_AirCar_Path_Corner_Object : public CS_Path_Corner_Object
{
public:
    float         max_norm_speed;
    // Belongs to the corner rather than to a birth, so several births aimed at one corner respect
    // the same mark.
    unsigned char bCarPresent;
    const char*   ltarget;
    int           lweight;

    CS_AirCar_Path_Corner_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_AirCar_Path_Corner_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;

protected:
    // Shared by the corner and the landing. It may free the object, so a caller with more to do
    // must test the result.
    bool mfCornerSpawn();
};

class CS_AirCar_Landing_Object : public CS_AirCar_Path_Corner_Object
{
public:
    const char* landing_platform;
    CSObject*   landingPlatformObj;

    CS_AirCar_Landing_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_AirCar_Landing_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfFindTarget() override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

struct SCarKind
{
    int cartype;
    int carweight;
};

class CS_AirCarBirth_Object : public CS_Service_Object
{
public:
    // Null until mfFindTarget accepts a donor; mfMakeCar then leaves the car's model name as it
    // is.
    const char* donorModelName;
    const char* model_donor;
    float       birthfreq2, birthfreq1;
    int         carCount;
    // After mfSpawn the first carCount pairs are the ones with a non-zero type and weight.
    SCarKind    cars[SERVICE_LIST];

    CS_AirCarBirth_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_AirCarBirth_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfFindTarget() override;
    void        mfSpawn() override;
    void        mfThink() override;

    CSObject* mfMakeCar();

    static CClassInfo msClassInfo;
};

class CS_BoxStack_Object : public CS_Service_Object
{
public:
    int       nbox;
    int       maxnbox;
    // The height built so far, 64 for each box made, and so the offset at which the next box's
    // bottom goes.
    int       stackHeight;
    // May hold a null between two boxes if one could not be spawned, so test each entry before
    // use.
    CSObject* boxes[SERVICE_LIST];

    CS_BoxStack_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_BoxStack_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfFindTarget() override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

// Type records only.
class CS_Player_Start_Object : public CS_Service_Object
{
public:
    static CClassInfo msClassInfo;
};
class CS_ReferenceDebugMarker_Object : public CS_Service_Object
{
public:
    static CClassInfo msClassInfo;
};
class CS_EnvironmentPointsMarker_Object : public CS_ReferenceDebugMarker_Object
{
public:
    static CClassInfo msClassInfo;
};
class CS_SmokeTracer_Object : public CS_Service_Object
{
public:
    static CClassInfo msClassInfo;
};

// A const object at namespace scope is local to its source file in C++ unless it was declared
// extern first. These lines give the tables external linkage, so the .cpp must include this header
// before defining them.
extern const SFieldDesc ServiceKeyFields[];
extern const SFieldDesc PathCornerKeyFields[];
extern const SFieldDesc AirCarCornerKeyFields[];
extern const SFieldDesc LandingKeyFields[];
extern const SFieldDesc AirCarBirthKeyFields[];
extern const SFieldDesc BoxStackKeyFields[];
