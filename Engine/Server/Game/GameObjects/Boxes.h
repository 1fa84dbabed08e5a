#pragma once
// Pushable boxes of the level: the crane stacks and carries them, a player
// pushing one off its centre line turns it.
#include "Engine/Server/Game/GameObjects/MovedObject.h"

class CS_Box_Object : public CS_AnyThing_Object
{
public:
    ~CS_Box_Object() override;
    int         mfGetSize() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    static CClassInfo msClassInfo;
};

// Type record only.
class CS_ItemBox_Object : public CS_Box_Object
{
public:
    static CClassInfo msClassInfo;
};
