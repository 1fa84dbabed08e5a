#pragma once
// Trigger volumes of level geometry: the control point of domination, jump
// pads, teleporters with their destinations and push volumes; and the plain
// triggers (multiple, once, relay, hurt, delay, path corners) built on plain
// objects through spawn functions and named callbacks.
#include "Engine/Server/Game/GameObjects/LiveRef.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/ServiceObjects.h"

class CS_Trigger_Object : public CS_MovedGeomModel_Object
{
public:
    const char* name;   // map key "name"

    CS_Trigger_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Trigger_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;
    void        mfThink() override;

    // The set-up every trigger class shares: not moving, a trigger, its model, linked.
    void mfTriggerSpawn();

    static CClassInfo msClassInfo;
};

class CS_JumpPad_Trigger_Object : public CS_Trigger_Object
{
public:
    float launch_angles[3];
    float mangle[3];   // map key; after spawn the launch velocity

    CS_JumpPad_Trigger_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_JumpPad_Trigger_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

class CS_Teleport_Trigger_Object : public CS_Trigger_Object
{
public:
    SLiveRef mTargetRef;   // the destination found at level start

    ~CS_Teleport_Trigger_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfFindTarget() override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

class CS_Trigger_Push_Object : public CS_Trigger_Object
{
public:
    float gamma;
    float exp_factor;
    float push_vector[3];
    float push_vector_n[3];

    CS_Trigger_Push_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Trigger_Push_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

class CS_Teleporter_Dest_Object : public CS_Service_Object
{
public:
    bool mbSpeedKey = false;   // the level gave a speed (0 stops the traveller)

    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Teleporter_Dest_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

// Type record only.
class CS_TriggerMultiple_Object : public CS_Trigger_Object
{
public:
    static CClassInfo msClassInfo;
};

extern const SFieldDesc TriggerKeyFields[];

// Whether jump pads, teleporters and push volumes act on the object (by move type).
bool IsLaunchable(const CSObject* obj);
// The number of a control point in the list (the head is 0), or -1.
int  ControlPointNumber(const CSObject* point);
// Control points give sv_DomStat bits up to this number (later ones still score).
enum { MAX_STAT_POINTS = 15 };

// Named callbacks of the plain triggers.
void path_corner_touch(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
void InitTrigger(CSObject* self);
void multi_wait(CSObject* self);
void FreeThink(CSObject* self);
void multi_trigger(CSObject* self);
void Use_Multi(CSObject* self, CSObject* other, CSObject* activator);
void Touch_Multi(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
void trigger_enable(CSObject* self, CSObject* other, CSObject* activator);
void trigger_relay_use(CSObject* self, CSObject* other, CSObject* activator);
void hurt_use(CSObject* self, CSObject* other, CSObject* activator);
void hurt_touch(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
void delay_think(CSObject* self);
void delay_use(CSObject* self, CSObject* other, CSObject* activator);
