#pragma once
// Registries of object factories by name and by (type, subtype). Each class
// registers itself through a static registrar in its own source file.
#include "Engine/App/ListLink.h"

class CClassInfo;
class CNorvaObject;
class CFactoryRegistry;

typedef CNorvaObject* (*FactoryFunc)(const char* name, int type, int subtype);

enum { REGISTRY_BUCKETS = 256 };

// Bucket of a name: the byte sum of its characters with bit 5 cleared.
int RegistryNameHash(const char* name);
// Bucket of a (type, subtype) pair.
int RegistryTypeHash(int type, int subtype);

class CFactoryRegistrar
{
public:
    CClassInfo* mpClassInfo;
    FactoryFunc mpFactory;
    const char* mpName;  // not copied
    int         mnType;
    int         mnSubType;
    SListLink   mNameLink;
    SListLink   mTypeLink;

    CFactoryRegistrar(FactoryFunc factory, CFactoryRegistry* registry, const char* name,
                      int type, int subtype, CClassInfo* classInfo);
    virtual ~CFactoryRegistrar();
};

class CFactoryRegistry
{
public:
    SListLink mTypeBuckets[REGISTRY_BUCKETS];
    SListLink mNameBuckets[REGISTRY_BUCKETS];

    CFactoryRegistry();
    virtual ~CFactoryRegistry();

    void          mfAdd(CFactoryRegistrar* r);
    CNorvaObject* mfCreateByName(const char* name, int* outType, int* outSubType);
    CNorvaObject* mfCreateByType(int type, int subtype);
    CNorvaObject* mfCreateByNameAndType(const char* name, int type, int subtype);
    const char*   mfGetCanonicalName(const char* name);
};

// The two registries, built on first use, so registrars of any file may
// name them from their static initialisers.
CFactoryRegistry* GetSObjectRegistry();  // server object classes
CFactoryRegistry* GetIObjectRegistry();  // AI object classes
CFactoryRegistry* GetXDataRegistry();    // extended data of AI objects
