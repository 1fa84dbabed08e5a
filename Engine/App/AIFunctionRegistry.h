#pragma once
// Registry of the named AI procedures. Each procedure registers itself
// through a static CAIFunction in its own source file.
#include <cstdio>
#include "Engine/App/FactoryRegistry.h"

class CIdealObject;
class CWorld_Event;
class CIdeal_Procedure_Object;
class CAIFunctionRegistry;

typedef void (*AIProcedure)(CIdealObject* owner, CWorld_Event* event, CIdeal_Procedure_Object* proc);

class CAIFunction
{
public:
    AIProcedure mpProcedure;
    const char* mpName;  // not copied
    short       mnKind;  // -1 matches every kind
    short       mnRole;
    SListLink   mLink;

    CAIFunction(AIProcedure proc, CAIFunctionRegistry* registry, const char* name, int kind, int role);
    virtual ~CAIFunction();
};

class CAIFunctionRegistry
{
public:
    SListLink mBuckets[REGISTRY_BUCKETS];

    CAIFunctionRegistry();
    virtual ~CAIFunctionRegistry();

    void         mfAdd(CAIFunction* f);
    CAIFunction* mfFind(const char* name, int kind);
};

// The procedure registry, built on first use.
CAIFunctionRegistry* GetAIFunctionRegistry();

// The listing of the dump command ("AI_Functs.list"): each registered
// procedure with its bucket, kind and role.
void WriteAIFunctionList(FILE* f);
