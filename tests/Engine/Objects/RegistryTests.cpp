/*
 * Exercises the factory registry and the AI function registry: lookup by name, by type and by
 * both, refusal of double or incomplete entries, and unlinking. File-scope registrars have filled
 * the registries by the time the tests run. The factories build CRegObject, which keeps the
 * arguments it was given, and Made takes ownership of the result. Registrars that a test adds
 * itself are locals, so they leave the shared registries with their scope.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "CaptureSystem.h"
#include "RegistryTestObjects.h"

CNorvaObject* MakeRegObject(const char* name, int type, int subtype)
{
    return new CRegObject(name, type, subtype);
}

CFactoryRegistry* TestRegistry()
{
    // Built on the first call, so a file-scope registrar in either file can use it whichever file
    // initialises first. It is complete before the calling registrar is, and so is destroyed after
    // it, when that registrar has already unlinked.
    static CFactoryRegistry registry;
    return &registry;
}

namespace {

std::string gCalls;

CNorvaObject* MakeOlder(const char* name, int type, int subtype)
{
    gCalls += "older;";
    return MakeRegObject(name, type, subtype);
}

// A null result makes a lookup by name go on to the next older entry.
CNorvaObject* RefuseNewer(const char*, int, int)
{
    gCalls += "newer;";
    return nullptr;
}

// Same name, two subtypes: the newer registration refuses to make objects.
CFactoryRegistrar gOlder(MakeOlder, TestRegistry(), "RegFallback", 5, 1, nullptr);
// Must stay below gOlder: objects of one file initialise in the order of their definition, which
// makes this the newest entry of the name.
CFactoryRegistrar gNewer(RefuseNewer, TestRegistry(), "RegFallback", 5, 2, nullptr);
CFactoryRegistrar gShared(MakeRegObject, TestRegistry(), "RegShared", 9, 2, nullptr);

void ProcA(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) {}
void ProcB(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) {}
CAIFunction gAnyKind(ProcA, GetAIFunctionRegistry(), "RegAnyKind", -1, 0);
CAIFunction gKind1(ProcA, GetAIFunctionRegistry(), "RegKinds", 1, 0);
// Defined last, so it is the newest RegKinds entry. Its role 5 sets it apart from the others,
// which have 0.
CAIFunction gKind2(ProcB, GetAIFunctionRegistry(), "RegKinds", 2, 5);

// The cast holds because MakeRegObject makes the objects in both files; a null result becomes an
// empty pointer.
std::unique_ptr<CRegObject> Made(CNorvaObject* o) { return std::unique_ptr<CRegObject>(static_cast<CRegObject*>(o)); }

} // namespace

TEST(Registry, BucketHashes)
{
    EXPECT_EQ(RegistryNameHash("Door"), RegistryNameHash("dOOR"));
    EXPECT_EQ(RegistryNameHash("ab"), ('A' + 'B') & 0xFF);
    EXPECT_NE(RegistryNameHash("Door"), RegistryNameHash("Door_"));
    EXPECT_EQ(RegistryNameHash(nullptr), 0);
    EXPECT_EQ(RegistryTypeHash(41, 2), 73);
    // 300 is 256 + 44, so a plain cut to one byte would give 44, and for -1 below it 255; the
    // expected 45 and 254 differ from both.
    EXPECT_EQ(RegistryTypeHash(300, 0), 45);
    EXPECT_EQ(RegistryTypeHash(-1, 0), 254);
}

TEST(Registry, FilesNothingReferencesStillRegister)
{
    int type = 0, subtype = 0;
    auto o = Made(GetSObjectRegistry()->mfCreateByName("REGUNREF_THING", &type, &subtype));
    ASSERT_TRUE(o);
    EXPECT_STREQ(o->mpName, "REGUNREF_THING");  // the asked spelling
    EXPECT_EQ(type, 7);
    EXPECT_EQ(subtype, 1);
    EXPECT_EQ(GetSObjectRegistry()->mfCreateByName("RegUnref_Thing_", nullptr, nullptr), nullptr);
    EXPECT_STREQ(GetSObjectRegistry()->mfGetCanonicalName("regunref_thing"), "RegUnref_Thing");
    EXPECT_EQ(GetSObjectRegistry()->mfGetCanonicalName(nullptr), nullptr);
    EXPECT_NE(GetAIFunctionRegistry()->mfFind("regunref_proc", 3), nullptr);
}

TEST(Registry, ByTypeAndByNameAndTypeWhateverTheFileOrder)
{
    // One registration of each subtype, in two files linked in either order.
    auto a = Made(TestRegistry()->mfCreateByType(9, 1));
    auto b = Made(TestRegistry()->mfCreateByType(9, 2));
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->mpName, "RegShared");  // its own registered name
    EXPECT_EQ(a->mnSubType, 1);
    EXPECT_EQ(b->mnSubType, 2);
    auto c = Made(TestRegistry()->mfCreateByNameAndType("regshared", 9, 1));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->mnSubType, 1);
    EXPECT_EQ(TestRegistry()->mfCreateByNameAndType("RegShared", 9, 3), nullptr);
    EXPECT_EQ(TestRegistry()->mfCreateByType(9, 3), nullptr);
    int subtype = 0;
    // Either file's entry may be the newest here, so the reported subtype is compared with the
    // object's rather than with a fixed number.
    auto d = Made(TestRegistry()->mfCreateByName("RegShared", nullptr, &subtype));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mnSubType, subtype);
}

TEST(Registry, NewestFirstFallsBackToOlder)
{
    gCalls.clear();
    int type = 0, subtype = 0;
    auto o = Made(TestRegistry()->mfCreateByName("regfallback", &type, &subtype));
    ASSERT_TRUE(o);
    EXPECT_EQ(gCalls, "newer;older;");
    // The reported type and subtype belong to the entry that made the object, not to the one that
    // refused.
    EXPECT_EQ(type, 5);
    EXPECT_EQ(subtype, 1);
    gCalls.clear();
    EXPECT_EQ(TestRegistry()->mfCreateByType(5, 2), nullptr);
    EXPECT_EQ(gCalls, "newer;");
}

TEST(Registry, DoubleAndIncompleteRegistrations)
{
    CCaptureSystem cap;
    {
        // Another case does not make a new name. The end of this block destroys the refused
        // registrar, which must leave gShared findable.
        CFactoryRegistrar again(MakeRegObject, TestRegistry(), "REGSHARED", 9, 2, nullptr);
        EXPECT_EQ(cap.mfLevelled(), "3:Error!!! Double registration!!! classname = REGSHARED\n");
    }
    cap.mfClear();
    CFactoryRegistrar noFactory(nullptr, TestRegistry(), "RegIncomplete", 1, 1, nullptr);
    CFactoryRegistrar noName(MakeRegObject, TestRegistry(), nullptr, 1, 1, nullptr);
    CFactoryRegistrar noRegistry(MakeRegObject, nullptr, "RegIncomplete", 1, 1, nullptr);
    // Unlike a double, a registration without factory, name or registry is dropped without a
    // message.
    EXPECT_EQ(cap.mfLevelled(), "");
    EXPECT_EQ(TestRegistry()->mfCreateByName("RegIncomplete", nullptr, nullptr), nullptr);
    EXPECT_EQ(TestRegistry()->mfCreateByType(1, 1), nullptr);
    // The refused double left the first in place.
    auto o = Made(TestRegistry()->mfCreateByType(9, 2));
    EXPECT_TRUE(o);
}

TEST(Registry, RegistrarsUnlinkWhenDestroyed)
{
    {
        CFactoryRegistrar temp(MakeRegObject, TestRegistry(), "RegTemporary", 11, 4, nullptr);
        auto o = Made(TestRegistry()->mfCreateByType(11, 4));
        EXPECT_TRUE(o);
    }
    EXPECT_EQ(TestRegistry()->mfCreateByType(11, 4), nullptr);
    EXPECT_EQ(TestRegistry()->mfGetCanonicalName("RegTemporary"), nullptr);
}

TEST(Registry, EmptyRegistryFindsNothing)
{
    CFactoryRegistry empty;
    EXPECT_EQ(empty.mfCreateByName("RegShared", nullptr, nullptr), nullptr);
    EXPECT_EQ(empty.mfCreateByType(9, 1), nullptr);
    EXPECT_EQ(empty.mfCreateByNameAndType("RegShared", 9, 1), nullptr);
    EXPECT_EQ(empty.mfGetCanonicalName("RegShared"), nullptr);
    CAIFunctionRegistry none;
    EXPECT_EQ(none.mfFind("RegKinds", -1), nullptr);
    EXPECT_EQ(none.mfFind(nullptr, -1), nullptr);
}

TEST(Registry, AIFunctionKinds)
{
    CAIFunctionRegistry* r = GetAIFunctionRegistry();
    // Kind -1 matches any asked kind.
    EXPECT_EQ(r->mfFind("reganykind", 7), &gAnyKind);
    // Asked kind -1 finds the newest entry of the name.
    EXPECT_EQ(r->mfFind("REGKINDS", -1), &gKind2);
    EXPECT_EQ(r->mfFind("RegKinds", 1), &gKind1);
    EXPECT_EQ(r->mfFind("RegKinds", 2)->mnRole, 5);
    EXPECT_EQ(r->mfFind("RegKinds", 3), nullptr);
    EXPECT_EQ(r->mfFind("RegKinds_", -1), nullptr);

    CCaptureSystem cap;
    {
        // Name and kind alone make a double: ProcB differs from the ProcA of gKind1, and the entry
        // is still refused.
        CAIFunction twice(ProcB, r, "regkinds", 1, 0);
        EXPECT_EQ(cap.mfLevelled(), "3:Error!!! Double registration of AI function regkinds\n");
        EXPECT_EQ(r->mfFind("RegKinds", 1), &gKind1);
        CAIFunction noProc(nullptr, r, "RegNoProc", 1, 0);
        EXPECT_EQ(r->mfFind("RegNoProc", -1), nullptr);
        CAIFunction local(ProcB, r, "RegLocalProc", 4, 0);
        EXPECT_EQ(r->mfFind("reglocalproc", 4), &local);
    }
    // The refused double was destroyed with the block as well, and must not take gKind1 along.
    EXPECT_EQ(r->mfFind("RegLocalProc", -1), nullptr);
    EXPECT_EQ(r->mfFind("RegKinds", 1), &gKind1);
}
