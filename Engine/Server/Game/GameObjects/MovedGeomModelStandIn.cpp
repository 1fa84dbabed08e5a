// STAND-IN until the moving geometry models land: see MovedGeomModelStandIn.h.
#include "Engine/Server/Game/GameObjects/MovedGeomModelStandIn.h"

CClassInfo CS_MovedGeomModel_Object::msClassInfo("CS_MovedGeomModel_Object", &CSObject::msClassInfo);

SListLink* MoverList()
{
    // Built on the first call, so a mover constructed during static initialisation elsewhere still
    // finds a ready head.
    static SListLink head;
    if (!head.mfIsSetUp())
        head.mfSetUp();
    return &head;
}

CS_MovedGeomModel_Object::CS_MovedGeomModel_Object() : moverLink()
{
    moverLink.mfSetUp();
    s.eCLOBType = 8;
}
// Leaving the ring here keeps a walk from MoverList() from reaching a destroyed object.
CS_MovedGeomModel_Object::~CS_MovedGeomModel_Object() { moverLink.mfUnlink(); }
CClassInfo* CS_MovedGeomModel_Object::mfGetType() { return &msClassInfo; }
void        CS_MovedGeomModel_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

