#pragma once
// Platforms that wait lowered, rise when a player steps on and lower again
// a while after the last one left.
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

// Platform think states, after the shared move steps.
enum
{
    PLAT_HIT_TOP    = 14,
    PLAT_HIT_BOTTOM = 15,
    PLAT_GO_UP      = 16,
    PLAT_GO_DOWN    = 17,
};

class CS_MGM_Plat_Object : public CS_MovedGeomModel_Object
{
public:
    float height;

    CS_MGM_Plat_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_MGM_Plat_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfBlocked(CSObject* other) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfSpawn() override;
    void        mfThink() override;

    void mfGoUp();
    void mfGoDown();
    void mfSpawnInsideTrigger();

    static CClassInfo msClassInfo;
};

extern const SFieldDesc PlatKeyFields[];

void Touch_Plat_Center(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
