#pragma once
// Root of the server objects, the AI objects, the server and the AI worlds:
// life in entity text and save games, the type record, and reading and
// writing fields through descriptor tables.
#include <cstdio>
#include "Engine/App/ClassInfo.h"
#include "Engine/App/FieldDesc.h"

class CEntityDictionary;

class CNorvaObject
{
public:
    // Virtual operations, in slot order.
    virtual void        mfWriteMapKeys(FILE* f);
    virtual int         mfGetBaseSize();
    virtual void        mfDump(FILE* f);
    virtual int         mfReserved3();
    virtual int         mfGetSize();
    virtual void        mfApplyFields(CEntityDictionary* dict);
    virtual void        mfLoad(const char* text);
    virtual int         mfParseSaveField(const char* key, const char* value);
    virtual bool        mfSave(const char* text);
    virtual void        mfBeginIO();
    virtual int         mfEndIO();
    virtual void*       mfGetIORecord();
    virtual int         mfFillIORecord();
    virtual void        mfWriteSaveFields(FILE* f);
    virtual int         mfParseMapKey(const char* key, const char* value);
    virtual void        mfParseFieldValue(void* block, const SFieldDesc* d, const char* text);
    virtual int         mfSetFieldByName(const char* name, const char* text,
                                         const SFieldDesc* table, void* extra);
    virtual void        mfPrintFieldValue(FILE* f, void* block, const SFieldDesc* d);
    virtual void*       mfFieldBlock(const SFieldDesc* d, void* extra);
    virtual void        mfWriteFields(FILE* f, const SFieldDesc* table, void* extra);
    virtual ~CNorvaObject();
    virtual CClassInfo* mfGetType();
    virtual void        mfPrintTree(FILE* f);

    static CClassInfo msClassInfo;  // "CNorvaObject"
};
