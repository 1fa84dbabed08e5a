#pragma once
// Level geometry that turns about an axis, switched on and off by use.
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

class CS_MGM_Rotate_Object : public CS_MovedGeomModel_Object
{
public:
    CS_MGM_Rotate_Object();
    int         mfGetSize() override;
    ~CS_MGM_Rotate_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfBlocked(CSObject* other) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfTouch(CSObject* other, SPlane* plane, SSurface* surface) override;
    void        mfSpawn() override;

    bool mfTurning() const;
    // The turn as the clients see it: from the current angles at this time.
    void mfPublishTurn();

    static CClassInfo msClassInfo;
};
