// Dispatch tables: event and sentence pairs to the instructions and rules
// that listen for them, on bare rows and through the AI file's objects.
#include <gtest/gtest.h>
#include <vector>
#include "AIFixture.h"

namespace {

// The owners the lookup yields for a pair, listed entry first, then its ring.
std::vector<CIdealObject*> Listeners(const CEventSpammer& t, int type, int subtype)
{
    std::vector<CIdealObject*> out;
    SEvent_SS_Vertical_Link* first = t.mfLookup(type, subtype);
    if (!first)
        return out;
    SEvent_SS_Vertical_Link* l = first;
    do {
        out.push_back(l->row->owner);
        l = l->ringNext;
    } while (l != first);
    return out;
}

// The subtypes of a type's list, front to back.
std::vector<int> ListOrder(const CEventSpammer& t, int type, std::initializer_list<int> probe)
{
    std::vector<int> found;
    for (int s : probe)
        if (t.mfLookup(type, s))
            found.push_back(s);
    return found;
}

CIdealObject* Tag(int i) { return reinterpret_cast<CIdealObject*>(static_cast<uintptr_t>(0x1000 + 16 * i)); }

void MakeRow(CEvent_ss& r, int owner, int type, std::initializer_list<int> subs)
{
    unsigned char b[16];
    memset(b, 255, sizeof b);
    int n = 0;
    for (int s : subs)
        b[n++] = (unsigned char)s;
    r.owner = Tag(owner);
    r.type = (unsigned short)type;
    r.mfFill(16, b);
}

} // namespace

TEST(EventSpammer, InsertLookupAndClear)
{
    CEventSpammer t(41);
    CEvent_ss a, b, c;
    MakeRow(a, 1, 22, {3, 1});
    MakeRow(b, 2, 22, {1});
    MakeRow(c, 3, 22, {1, 5, 3});
    for (CEvent_ss* r : {&a, &b, &c})
        EXPECT_EQ(t.mfInsert(r), 0);
    // Insert order within a pair; the list stays ordered by subtype.
    EXPECT_EQ(Listeners(t, 22, 1), (std::vector<CIdealObject*>{Tag(1), Tag(2), Tag(3)}));
    EXPECT_EQ(Listeners(t, 22, 3), (std::vector<CIdealObject*>{Tag(1), Tag(3)}));
    EXPECT_EQ(Listeners(t, 22, 5), (std::vector<CIdealObject*>{Tag(3)}));
    EXPECT_TRUE(Listeners(t, 22, 2).empty());
    EXPECT_TRUE(Listeners(t, 23, 1).empty());
    SEvent_SS_Vertical_Link* e = t.mfLookup(22, 1);
    ASSERT_TRUE(e->listNext);
    EXPECT_EQ(e->listNext->subtype, 3);
    EXPECT_EQ(e->listNext->listNext->subtype, 5);

    // Freeing the listed entry of a pair hands its place to the next in the ring.
    t.mfClearRow(&a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(Listeners(t, 22, 1), (std::vector<CIdealObject*>{Tag(2), Tag(3)}));
    EXPECT_EQ(Listeners(t, 22, 3), (std::vector<CIdealObject*>{Tag(3)}));
    EXPECT_EQ(ListOrder(t, 22, {0, 1, 2, 3, 4, 5, 6}), (std::vector<int>{1, 3, 5}));
    t.mfClearRow(&c);
    EXPECT_EQ(ListOrder(t, 22, {0, 1, 2, 3, 4, 5, 6}), (std::vector<int>{1}));
    t.mfClearRow(&b);
    EXPECT_FALSE(t.mfLookup(22, 1));
    t.mfClearRow(&b);   // twice is harmless
}

TEST(EventSpammer, RowsTheTableRefuses)
{
    struct Case { int heads, type; int result; } cases[] = {
        {41, 0, -2}, {41, 41, -2}, {41, 40, 0}, {41, 1, 0}, {13, 13, -2}, {13, 12, 0},
    };
    for (const Case& k : cases) {
        CEventSpammer t(k.heads);
        CEvent_ss r;
        MakeRow(r, 1, k.type, {2});
        EXPECT_EQ(t.mfInsert(&r), k.result) << k.heads << " " << k.type;
        EXPECT_EQ(!Listeners(t, k.type, 2).empty(), k.result == 0) << k.type;
        t.mfClearRow(&r);
    }
    CEventSpammer t(41);
    EXPECT_EQ(t.mfInsert(nullptr), -1);
    // A type without subtypes makes an empty row: never dispatched.
    CEvent_ss r;
    MakeRow(r, 1, 22, {});
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(t.mfInsert(&r), 0);
    for (int s = 0; s < 256; s++)
        EXPECT_FALSE(t.mfLookup(22, s));
    // Subtypes stop at the first 255 and after 16.
    unsigned char many[20];
    for (int i = 0; i < 20; i++)
        many[i] = (unsigned char)i;
    r.mfFill(16, many);
    EXPECT_EQ(r.count, 16);
    many[4] = 255;
    r.mfFill(16, many);
    EXPECT_EQ(r.count, 4);
}

TEST(EventSpammer, RowsOutlivingTheirTableAreUnlinked)
{
    CEvent_ss a, b;
    {
        CEventSpammer t(41);
        MakeRow(a, 1, 7, {1});
        MakeRow(b, 2, 7, {1});
        t.mfInsert(&a);
        t.mfInsert(&b);
    }
    EXPECT_FALSE(a.entries[0].linked);
    EXPECT_EQ(b.entries[0].ringNext, &b.entries[0]);
}

TEST_F(AIWorldTest, InstructionsAndRulesEnterTheirTables)
{
    mfWriteAI("disp",
              "{\n \"classname\" \"Sentence\" \"name\" \"S_T\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Instruction\" \"name\" \"I1\" \"template\" \"1\"\n"
              " \"eventtypes\" \"22 23\" \"event0subtypes\" \"3 1\" \"sentences\" \"S_T\"\n}\n"
              "{\n \"classname\" \"Instruction\" \"name\" \"I1\" \"template\" \"0\"\n}\n"
              "{\n \"classname\" \"Instruction\" \"name\" \"I2\" \"template\" \"0\"\n"
              " \"eventtypes\" \"22\" \"event0subtypes\" \"1\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"R_T\" \"template\" \"0\"\n"
              " \"senttypes\" \"3 7\" \"sent0subtypes\" \"1 2\"\n}\n");
    mfSpawnAI("disp");
    auto in = mfLive(E_IO_Instruction);
    ASSERT_EQ(in.size(), 2u);
    auto* i1 = static_cast<CIdeal_Instruction_Object*>(in[0]);
    EXPECT_EQ(i1->NOfProcessing_Events, 2);
    EXPECT_EQ(Listeners(mpWorld->EventSpammer, 22, 1), (std::vector<CIdealObject*>{in[0], in[1]}));
    EXPECT_EQ(Listeners(mpWorld->EventSpammer, 22, 3), (std::vector<CIdealObject*>{in[0]}));
    for (int s = 0; s < 256; s++)
        ASSERT_FALSE(mpWorld->EventSpammer.mfLookup(23, s)) << s;
    // The instruction's sentence is its child.
    auto sent = mfLive(E_IO_Sentence);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(i1->Sentences[0], sent[0]);
    EXPECT_EQ(sent[0]->parent, in[0]);
    EXPECT_STREQ(sent[0]->name, "S_T");

    auto rules = mfLive(E_IO_Rule);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(static_cast<CIdeal_Rule_Object*>(rules[0])->NOfProcessing_Sentences, 2);
    for (int s : {1, 2})
        EXPECT_EQ(Listeners(mpWorld->SentenceSpammer, 3, s), (std::vector<CIdealObject*>{rules[0]})) << s;
    for (int s = 0; s < 256; s++)
        ASSERT_FALSE(mpWorld->SentenceSpammer.mfLookup(7, s)) << s;

    // Freeing the first instruction takes its sentence and leaves the second reachable.
    i1->mfFree();
    EXPECT_TRUE(mfLive(E_IO_Sentence).empty());
    EXPECT_EQ(Listeners(mpWorld->EventSpammer, 22, 1), (std::vector<CIdealObject*>{in[1]}));
    EXPECT_FALSE(mpWorld->EventSpammer.mfLookup(22, 3));
    rules[0]->mfFree();
    EXPECT_FALSE(mpWorld->SentenceSpammer.mfLookup(3, 1));
    // Templates never enter the tables.
    EXPECT_EQ(Listeners(mpWorld->EventSpammer, 22, 1).size(), 1u);
}
