#pragma once
// Trains: level movers that travel a loop of path corners by themselves,
// waiting at each corner and jumping past teleport corners.
#include "Engine/Server/Game/GameObjects/LiveRef.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

enum
{
    TRAIN_FIND = 40,
    TRAIN_AT_CORNER = 41,
    TRAIN_NEXT = 42,
};

class CS_MGM_Train_Object : public CS_MovedGeomModel_Object
{
public:
    SLiveRef mCornerRef;    // target_obj, the corner of the leg under way
    float    mLegLength;    // length of that leg

    CS_MGM_Train_Object();
    int         mfGetSize() override;
    ~CS_MGM_Train_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    void        mfBlocked(CSObject* other) override;
    void        mfUse(CSObject* other, CSObject* activator) override;
    void        mfSpawn() override;
    void        mfThink() override;

    void mfFind();
    void mfNext();
    void mfAtCorner();
    // A leg from here to the corner (its origin less mins).
    void mfStartLeg(CSObject* corner);
    void mfStop();

    static CClassInfo msClassInfo;
};
