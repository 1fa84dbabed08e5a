/*
 * Keeps factories that create objects by class name, by type and subtype, or by both. A registrar
 * adds itself to a registry when constructed and is then linked into two hash tables at once, one
 * by name and one by type pair. Lookups hash the key, walk one circular bucket and call the
 * factory of a matching entry. The registries do not own the entries; each registrar unlinks
 * itself when destroyed.
 */
#include "Engine/App/FactoryRegistry.h"
#include <strings.h>
#include "System/Win32/SystemDriver.h"

// Clearing bit 0x20 folds ASCII case, so names equal under strcasecmp share a bucket: "Ab" and
// "aB" both give 0x41 + 0x42 = 0x83. Other names may collide, so callers still compare the text.
int RegistryNameHash(const char* name)
{
    if (!name)
        return 0;
    unsigned h = 0;
    for (const unsigned char* s = (const unsigned char*)name; *s; s++)
        h += *s & 0xDF;
    return (int)(h & 0xFF);
}

// Folds the second byte into the low one to give 0 to 255: type 0x123 with subtype 0 gives 0x123 +
// 1 = 0x124, hence bucket 0x24. Unsigned arithmetic avoids signed overflow.
int RegistryTypeHash(int type, int subtype)
{
    int h = (int)((unsigned)type + (unsigned)subtype * 16u);
    return (h + (h >> 8)) & 0xFF;
}

static CFactoryRegistrar* NameOwner(SListLink* l) { return LINK_OWNER(CFactoryRegistrar, mNameLink, l); }
static CFactoryRegistrar* TypeOwner(SListLink* l) { return LINK_OWNER(CFactoryRegistrar, mTypeLink, l); }

// ---------------------------------------------------------------- registrar

CFactoryRegistrar::CFactoryRegistrar(FactoryFunc factory, CFactoryRegistry* registry, const char* name,
                                     int type, int subtype, CClassInfo* classInfo)
    : mpClassInfo(classInfo), mpFactory(factory), mpName(name), mnType(type), mnSubType(subtype)
{
    // Both links are set up even without a registry, since mfAdd and the destructor unlink them
    // unconditionally. The name pointer is kept as given, so its text must outlive the registrar.
    mNameLink.mfSetUp();
    mTypeLink.mfSetUp();
    if (registry)
        registry->mfAdd(this);
}

CFactoryRegistrar::~CFactoryRegistrar()
{
    mNameLink.mfUnlink();
    mTypeLink.mfUnlink();
}

// ---------------------------------------------------------------- registry

CFactoryRegistry::CFactoryRegistry()
{
    // Searches stop on coming back to the bucket head, so an empty head must lead to itself.
    for (int i = 0; i < REGISTRY_BUCKETS; i++) {
        mTypeBuckets[i].mfSetUp();
        mNameBuckets[i].mfSetUp();
    }
}

// The entries unlink themselves at exit.
CFactoryRegistry::~CFactoryRegistry() {}

// An entry without factory or name is ignored. A duplicate needs the same name, type and subtype;
// the first one stays and the newcomer remains unlinked. One name may therefore be registered
// under several types.
void CFactoryRegistry::mfAdd(CFactoryRegistrar* r)
{
    if (!r || !r->mpFactory || !r->mpName)
        return;
    SListLink* nb = &mNameBuckets[RegistryNameHash(r->mpName)];
    SListLink* tb = &mTypeBuckets[RegistryTypeHash(r->mnType, r->mnSubType)];
    for (SListLink* l = nb->mpNext; l != nb; l = l->mpNext) {
        CFactoryRegistrar* o = NameOwner(l);
        if (o->mpName && !strcasecmp(o->mpName, r->mpName) && o->mnType == r->mnType &&
            o->mnSubType == r->mnSubType) {
            if (gpSystem)
                gpSystem->mfPrintf(3, "Error!!! Double registration!!! classname = %s\n", r->mpName);
            return;
        }
    }
    r->mNameLink.mfUnlink();
    r->mTypeLink.mfUnlink();
    r->mNameLink.mfLinkFront(nb);
    r->mTypeLink.mfLinkFront(tb);
}

// Entries are tried newest first, because mfAdd links at the front. A factory that returns null
// passes the turn to the next match, and the outputs are written only on success.
CNorvaObject* CFactoryRegistry::mfCreateByName(const char* name, int* outType, int* outSubType)
{
    if (!name)
        return nullptr;
    SListLink* nb = &mNameBuckets[RegistryNameHash(name)];
    for (SListLink* l = nb->mpNext; l != nb; l = l->mpNext) {
        CFactoryRegistrar* r = NameOwner(l);
        if (!r->mpName || strcasecmp(r->mpName, name))
            continue;
        if (CNorvaObject* o = r->mpFactory(name, r->mnType, r->mnSubType)) {
            if (outType)
                *outType = r->mnType;
            if (outSubType)
                *outSubType = r->mnSubType;
            return o;
        }
    }
    return nullptr;
}

CNorvaObject* CFactoryRegistry::mfCreateByType(int type, int subtype)
{
    SListLink* tb = &mTypeBuckets[RegistryTypeHash(type, subtype)];
    for (SListLink* l = tb->mpNext; l != tb; l = l->mpNext) {
        CFactoryRegistrar* r = TypeOwner(l);
        if (r->mnType != type || r->mnSubType != subtype)
            continue;
        // The factory gets the registered name here, as the caller has none to give.
        if (CNorvaObject* o = r->mpFactory(r->mpName, type, subtype))
            return o;
    }
    return nullptr;
}

CNorvaObject* CFactoryRegistry::mfCreateByNameAndType(const char* name, int type, int subtype)
{
    if (!name)
        return nullptr;
    SListLink* nb = &mNameBuckets[RegistryNameHash(name)];
    for (SListLink* l = nb->mpNext; l != nb; l = l->mpNext) {
        CFactoryRegistrar* r = NameOwner(l);
        if (!r->mpName || strcasecmp(r->mpName, name) || r->mnType != type || r->mnSubType != subtype)
            continue;
        if (CNorvaObject* o = r->mpFactory(name, type, subtype))
            return o;
    }
    return nullptr;
}

// Returns the spelling used at registration, from the newest entry if several match; the pointer
// belongs to the registrant.
const char* CFactoryRegistry::mfGetCanonicalName(const char* name)
{
    if (!name)
        return nullptr;
    SListLink* nb = &mNameBuckets[RegistryNameHash(name)];
    for (SListLink* l = nb->mpNext; l != nb; l = l->mpNext) {
        CFactoryRegistrar* r = NameOwner(l);
        if (r->mpName && !strcasecmp(r->mpName, name))
            return r->mpName;
    }
    return nullptr;
}

// Built on the first call, so registrars constructed during static initialization can use it
// whatever the order of their source files.
CFactoryRegistry* GetSObjectRegistry()
{
    static CFactoryRegistry registry;
    return &registry;
}

CFactoryRegistry* GetIObjectRegistry()
{
    static CFactoryRegistry registry;
    return &registry;
}

CFactoryRegistry* GetXDataRegistry()
{
    static CFactoryRegistry registry;
    return &registry;
}
