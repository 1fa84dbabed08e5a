/*
 * Keeps named AI procedures in a hash table whose buckets are circular intrusive lists. A
 * CAIFunction links itself into the registry it is given from its constructor, mfFind walks the
 * one bucket its name hashes to, and the dump walks them all. The registry owns no entries: it
 * only threads their embedded links, and an entry's destructor takes it out again.
 */
#include "Engine/App/AIFunctionRegistry.h"
#include <strings.h>
#include "System/Win32/SystemDriver.h"

static CAIFunction* Owner(SListLink* l) { return LINK_OWNER(CAIFunction, mLink, l); }

CAIFunction::CAIFunction(AIProcedure proc, CAIFunctionRegistry* registry, const char* name, int kind, int role)
    : mpProcedure(proc), mpName(name), mnKind((short)kind), mnRole((short)role)
{
    // Must come before mfAdd, which unlinks the entry before linking it.
    mLink.mfSetUp();
    if (registry && proc)
        registry->mfAdd(this);
}

CAIFunction::~CAIFunction() { mLink.mfUnlink(); }

CAIFunctionRegistry::CAIFunctionRegistry()
{
    for (int i = 0; i < REGISTRY_BUCKETS; i++)
        mBuckets[i].mfSetUp();
}

// The entries unlink themselves at exit.
CAIFunctionRegistry::~CAIFunctionRegistry() {}

void CAIFunctionRegistry::mfAdd(CAIFunction* f)
{
    if (!f || !f->mpProcedure || !f->mpName)
        return;
    SListLink* b = &mBuckets[RegistryNameHash(f->mpName)];
    for (SListLink* l = b->mpNext; l != b; l = l->mpNext) {
        CAIFunction* o = Owner(l);
        // Kinds are compared exactly here, so one name may be registered once for each kind, -1
        // included.
        if (o->mpName && !strcasecmp(o->mpName, f->mpName) && o->mnKind == f->mnKind) {
            if (gpSystem)
                gpSystem->mfPrintf(3, "Error!!! Double registration of AI function %s\n", f->mpName);
            return;
        }
    }
    f->mLink.mfUnlink();
    // New entries go to the front, so the latest one wins when mfFind could match several.
    f->mLink.mfLinkFront(b);
}

CAIFunction* CAIFunctionRegistry::mfFind(const char* name, int kind)
{
    if (!name)
        return nullptr;
    SListLink* b = &mBuckets[RegistryNameHash(name)];
    for (SListLink* l = b->mpNext; l != b; l = l->mpNext) {
        CAIFunction* f = Owner(l);
        if (!f->mpName || strcasecmp(f->mpName, name))
            continue;
        // The wildcard works from both sides: an entry of kind -1 answers a request for kind 5,
        // and a request for -1 takes the first entry of that name.
        if (f->mnKind == -1 || kind == -1 || f->mnKind == kind)
            return f;
    }
    return nullptr;
}

CAIFunctionRegistry* GetAIFunctionRegistry()
{
    // Built on the first call, so static entries in other source files can register during
    // start-up whatever order those files are initialised in.
    static CAIFunctionRegistry registry;
    return &registry;
}

void WriteAIFunctionList(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "____Registered AI functions___\n\n");
    CAIFunctionRegistry* r = GetAIFunctionRegistry();
    int n = 0;
    for (int b = 0; b < REGISTRY_BUCKETS; b++) {
        SListLink* head = &r->mBuckets[b];
        if (!head->mpNext)
            continue;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            CAIFunction* a = Owner(l);
            fprintf(f, "%3i) %35s (%3i); %2i %2i\n", ++n, a->mpName, b, a->mnKind, a->mnRole);
        }
    }
}
