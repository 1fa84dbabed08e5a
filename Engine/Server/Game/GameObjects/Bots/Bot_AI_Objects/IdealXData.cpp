// The extended data of AI objects: the base record's calls and its own
// registry of kinds, made by name.
#include <cstring>
#include "Engine/App/ClassInfo.h"
#include "Engine/App/FactoryRegistry.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"

static CClassInfo gXDataClassInfo("CIdealExtendedData", &CNorvaObject::msClassInfo);

int CIdealExtendedData::mfCallProcedure(int)
{
    InUse = 0;   // the base knows no mode
    return -1;
}

CIdealExtendedData* CreateExtendedData(const char* name)
{
    CNorvaObject* o = GetXDataRegistry()->mfCreateByName(name, nullptr, nullptr);
    auto* x = dynamic_cast<CIdealExtendedData*>(o);
    if (o && !x)
        delete o;
    if (x)
        x->ExDataName = GetXDataRegistry()->mfGetCanonicalName(name);
    return x;
}

void WriteExtendedDataClasses(FILE* f)
{
    fprintf(f, "____Registered XData classes___\n\n");
    CFactoryRegistry* r = GetXDataRegistry();
    for (int b = 0; b < REGISTRY_BUCKETS; b++)
        for (SListLink* l = r->mNameBuckets[b].mpNext; l != &r->mNameBuckets[b]; l = l->mpNext) {
            CFactoryRegistrar* reg = LINK_OWNER(CFactoryRegistrar, mNameLink, l);
            if (reg->mpName)
                fprintf(f, "%s\n", reg->mpName);
        }
}
