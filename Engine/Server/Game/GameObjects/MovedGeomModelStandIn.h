#pragma once
// STAND-IN until the triggers land: the trigger base with its real type
// record (keys fall through to CSObject's).
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

class CS_Trigger_Object : public CS_MovedGeomModel_Object
{
public:
    const char* name;   // map key "name"

    CS_Trigger_Object();
    void        mfWriteMapKeys(FILE* f) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Trigger_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    static CClassInfo msClassInfo;
};

extern const SFieldDesc TriggerKeyFields[];
