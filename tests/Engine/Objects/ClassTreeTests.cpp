/*
 * Builds small trees of CClassInfo records and compares what mfPrintTree writes with exact
 * drawings. A record joins its parent when it is constructed and leaves when it is destroyed, so
 * the order of construction decides the order of the siblings. Tree turns the printed output into
 * a string for the comparisons.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include "Engine/App/NorvaObject.h"

// Its child lives in a file that nothing references.
extern CClassInfo gTreeStaticParent;
CClassInfo gTreeStaticParent("TreeStaticParent", &CNorvaObject::msClassInfo);

namespace {

std::string Tree(CClassInfo& c, const char* prefix = "")
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    c.mfPrintTree(f, prefix);
    // The stream sets buf and len for good only when it is closed, so the string is built after
    // this; the buffer is then ours to free.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

} // namespace

TEST(ClassTree, PrintsNewestChildFirstWithLastMarks)
{
    CClassInfo p("P", &CNorvaObject::msClassInfo);
    CClassInfo a("A", &p);
    CClassInfo a1("A1", &a);
    CClassInfo b("B", &p);
    CClassInfo c("C", &p);
    CClassInfo c1("C1", &c);
    CClassInfo c2("C2", &c);
    EXPECT_EQ(Tree(p),
              "_P\n"
              " |_C\n"
              " | |_C2\n"
              " | !_C1\n"
              " |_B\n"
              " !_A\n"
              "   !_A1\n");
    // A leading '!' of the given prefix becomes a blank below it.
    EXPECT_EQ(Tree(a, " !"), " !_A\n   !_A1\n");
    // A null prefix or a null file only has to be survived, so no text is compared.
    Tree(p, nullptr);
    p.mfPrintTree(nullptr, "");
}

TEST(ClassTree, ChildrenBuiltBeforeTheirParentAreKept)
{
    // The parent's record is built after two of its children.
    alignas(CClassInfo) unsigned char storage[sizeof(CClassInfo)];
    // The children get just an address here. The constructor that later runs on this storage must
    // keep the links they have already made.
    CClassInfo* parent = reinterpret_cast<CClassInfo*>(storage);
    CClassInfo* early1 = new CClassInfo("Early1", parent);
    CClassInfo* early2 = new CClassInfo("Early2", parent);
    new (storage) CClassInfo("Late", &CNorvaObject::msClassInfo);
    CClassInfo* late = new CClassInfo("AfterParent", parent);
    EXPECT_EQ(Tree(*parent), "_Late\n |_AfterParent\n |_Early2\n !_Early1\n");

    // Gone records leave the tree; a child outliving its parent stays safe.
    delete early2;
    EXPECT_EQ(Tree(*parent), "_Late\n |_AfterParent\n !_Early1\n");
    // Placement new built the record in a local array, so its destructor is called by hand and the
    // storage is never deleted.
    parent->~CClassInfo();
    EXPECT_EQ(Tree(*early1), "_Early1\n");
    delete early1;
    delete late;
}

TEST(ClassTree, StaticRecordsOfOtherFilesJoinTheTree)
{
    EXPECT_EQ(Tree(gTreeStaticParent), "_TreeStaticParent\n !_TreeStaticChild\n");
    CNorvaObject root;
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    root.mfPrintTree(f);
    fclose(f);
    std::string all(buf, len);
    free(buf);
    EXPECT_EQ(all.rfind("_CNorvaObject\n", 0), 0u);
    size_t at = all.find("_TreeStaticParent\n");
    ASSERT_NE(at, std::string::npos);
    // The search starts at the parent's line, so a child printed above it would not count.
    EXPECT_NE(all.find("!_TreeStaticChild\n", at), std::string::npos);
}
