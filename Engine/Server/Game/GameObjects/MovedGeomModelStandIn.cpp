// STAND-IN until the triggers land: see MovedGeomModelStandIn.h.
#include "Engine/Server/Game/GameObjects/MovedGeomModelStandIn.h"

CClassInfo CS_Trigger_Object::msClassInfo("CS_Trigger_Object", &CS_MovedGeomModel_Object::msClassInfo);

const SFieldDesc TriggerKeyFields[] = {
    { "name", NORVA_OFFSETOF(CS_Trigger_Object, name), F_LSTRING, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

CS_Trigger_Object::CS_Trigger_Object() : name(nullptr) { mTeam = 0; }
CS_Trigger_Object::~CS_Trigger_Object() {}
CClassInfo* CS_Trigger_Object::mfGetType() { return &msClassInfo; }
void        CS_Trigger_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Trigger_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, TriggerKeyFields);
    CS_MovedGeomModel_Object::mfWriteMapKeys(f);
}

int CS_Trigger_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, TriggerKeyFields, nullptr) == 0)
        return 0;
    return CS_MovedGeomModel_Object::mfParseMapKey(key, value);
}

int CS_Trigger_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, TriggerKeyFields, nullptr) == 0)
        return 0;
    return CS_MovedGeomModel_Object::mfParseSaveField(key, value);
}

void CS_Trigger_Object::mfWriteSaveFields(FILE* f)
{
    CS_MovedGeomModel_Object::mfWriteSaveFields(f);
    mfWriteFields(f, TriggerKeyFields, nullptr);
}
