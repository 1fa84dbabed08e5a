#pragma once
// Buttons: pressed by a touch, a use or a shot, they fire their targets and
// come back after their wait.
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

// Button think states, after the shared move steps.
enum
{
    BUTTON_DONE   = 50,
    BUTTON_RETURN = 51,
    BUTTON_WAIT   = 52,
};

class CS_MGM_Button_Object : public CS_MovedGeomModel_Object
{
public:
    CS_MGM_Button_Object();
    int         mfGetSize() override;
    ~CS_MGM_Button_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;
    void        mfThink() override;

    void mfPress(CSObject* activator);

    static CClassInfo msClassInfo;
};

void button_killed(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage, const float* point);
void button_use(CSObject* self, CSObject* other, CSObject* activator);
void button_touch(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface);
