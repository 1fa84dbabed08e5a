#pragma once
// STAND-IN until the moving geometry models land: the two base classes with
// their real type records (keys fall through to CSObject's) and the list of
// movers the world object walks.
#include "Engine/Server/Game/GameObjects/SObject.h"

class CS_MovedGeomModel_Object : public CSObject
{
public:
    SListLink moverLink;   // in the mover list

    CS_MovedGeomModel_Object();
    ~CS_MovedGeomModel_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    static CClassInfo msClassInfo;
};

// The ring of movers (through CS_MovedGeomModel_Object::moverLink).
SListLink* MoverList();
inline CSObject* MoverOfLink(SListLink* l) { return LINK_OWNER(CS_MovedGeomModel_Object, moverLink, l); }
