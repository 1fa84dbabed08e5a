#pragma once
// Objects made by the test factories, and the registry of the tests.
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/FactoryRegistry.h"
#include "Engine/App/NorvaObject.h"

class CRegObject : public CNorvaObject
{
public:
    const char* mpName;
    int         mnType, mnSubType;
    CRegObject(const char* name, int type, int subtype) : mpName(name), mnType(type), mnSubType(subtype) {}
};

CNorvaObject* MakeRegObject(const char* name, int type, int subtype);
CFactoryRegistry* TestRegistry();
