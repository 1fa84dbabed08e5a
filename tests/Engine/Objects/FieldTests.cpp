/*
 * Drives the field code of CNorvaObject, which turns text into members and members back into lines
 * of a quoted key and a quoted value. A descriptor gives an offset, a type and a block; the block
 * picks the base address that the offset is added to. CFieldObject supplies the members and
 * gFields describes them, while Print and WriteAll catch the output as strings. Tests either use
 * one descriptor directly or go by key through mfSetFieldByName, which also depends on the order
 * of the table.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "CaptureSystem.h"
#include "Engine/App/NorvaObject.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

namespace {

// Offsets in FB_PLAYERSTATE rows count from the start of this struct, which is reached through
// mpPlayer.
struct STestPlayer
{
    int  frags;
    char name[16];
};

// The caller hands this block in as the extra pointer; with a null pointer its row can be neither
// set nor written.
struct STestExtra
{
    float weight;
};

// It has no constructor of its own, so the tests create it as o{}, which zeroes the members first.
// Without the braces the numbers and pointers would start as garbage.
class CFieldObject : public CNorvaObject
{
public:
    int                 mnInt;
    signed char         mcByte;
    float               mfFloat;
    const char*         mpText;
    float               mvVec[3];
    float               mvAngles[3];
    int                 mnList[8];
    float               mfList[4];
    const char*         mpTexts[4];
    float               mvList[3][3];
    unsigned char       mnBytes[6];
    short               mnShorts[5];
    short               mnShort;
    signed char         mcChar;
    unsigned char       mnUChar;
    CReferenceMapPoint* mpPoint;
    char                mszName[8];
    // Shared by the ignored "skip" row and the second "frags" row, and used as a guard value
    // behind mszName.
    int                 mnOther;
    STestPlayer*        mpPlayer;
    std::string         mLog;

    // The player state lies in a block of its own (block 2).
    void* mfFieldBlock(const SFieldDesc* d, void* extra) override
    {
        // This may be null, and that is how the field code learns that the block does not exist
        // and passes over the row.
        if (d && d->mnBlock == FB_PLAYERSTATE)
            return mpPlayer;
        return CNorvaObject::mfFieldBlock(d, extra);
    }
    void mfBeginIO() override { mLog += "begin;"; }
    int  mfEndIO() override { mLog += "end;"; return 0; }
    int  mfParseSaveField(const char* key, const char* value) override;
};

// The count is a number of elements for lists but a size in bytes, with the ending zero, for
// F_OSTRING.
#define F(name, member, type, count) {name, NORVA_OFFSETOF(CFieldObject, member), type, FB_OBJECT, count}

// Order matters: a lookup by key takes the first matching row whose block exists, so the player's
// "frags" must stand before the object's. The row with a null name ends the table.
const SFieldDesc gFields[] = {
    F("int", mnInt, F_INT, 0),
    F("byte", mcByte, F_BYTE, 0),
    F("float", mfFloat, F_FLOAT, 0),
    F("text", mpText, F_LSTRING, 0),
    F("vec", mvVec, F_VECTOR, 0),
    F("angle", mvAngles, F_ANGLEHACK, 0),
    F("ints", mnList, F_INT_LIST, 8),
    F("floats", mfList, F_FLOAT_LIST, 4),
    F("texts", mpTexts, F_LSTRING_LIST, 4),
    F("vecs", mvList, F_VECTOR_LIST, 3),
    F("bytes", mnBytes, F_UCHAR_LIST, 6),
    F("shorts", mnShorts, F_SHORT_LIST, 5),
    F("short", mnShort, F_SHORT_INT, 0),
    F("char", mcChar, F_CHAR, 0),
    F("uchar", mnUChar, F_UCHAR, 0),
    F("point", mpPoint, F_REFERENCE_POINT_NUM, 0),
    F("name", mszName, F_OSTRING, 8),
    F("skip", mnOther, F_IGNORE, 0),
    // Player state first, then the same key on the object itself.
    {"frags", NORVA_OFFSETOF(STestPlayer, frags), F_INT, FB_PLAYERSTATE, 0},
    {"ps->name", NORVA_OFFSETOF(STestPlayer, name), F_OSTRING, FB_PLAYERSTATE, 16},
    {"frags", NORVA_OFFSETOF(CFieldObject, mnOther), F_INT, FB_OBJECT, 0},
    {"weight", NORVA_OFFSETOF(STestExtra, weight), F_FLOAT, FB_EXTRA, 0},
    {nullptr, 0, 0, 0, 0},
};

// mfApplyFields calls this for each pair. The log records the call before the result is known, so
// unknown keys show up too. No extra block is passed, so "weight" cannot be set this way.
int CFieldObject::mfParseSaveField(const char* key, const char* value)
{
    mLog += std::string(key) + "=" + value + ";";
    return mfSetFieldByName(key, value, gFields, nullptr);
}

// Compares exactly and ignores blocks, unlike mfSetFieldByName; for "frags" it returns the
// player's row.
const SFieldDesc* Field(const char* name)
{
    for (const SFieldDesc* d = gFields; d->mpName; d++)
        if (!strcmp(d->mpName, name))
            return d;
    return nullptr;
}

// What the object prints for one field.
std::string Print(CNorvaObject& o, const SFieldDesc* d, void* block)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    o.mfPrintFieldValue(f, block, d);
    // Closing the stream completes buf and len, so they may not be read earlier.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Writes the whole table in its own order; rows whose value counts as zero, or whose block is
// null, leave no line.
std::string WriteAll(CNorvaObject& o, const SFieldDesc* table, void* extra)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    o.mfWriteFields(f, table, extra);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// One case: text is parsed into a zeroed object, then the same field is printed and compared with
// line.
struct SFieldCase
{
    const char* field;
    const char* text;
    const char* line;  // what is written afterwards; "" for nothing
};

// Whole numbers wrap to the member's size: 300 - 256 = 44 and 200 - 256 = -56 in a signed byte,
// 70000 - 65536 = 4464 in a short. Floats that round to zero at four decimals are left out, so
// -0.00004 vanishes while -0.00006 becomes -0.0001. Lists drop their trailing zeros: "1 255 256"
// stores 1, 255, 0 and prints "1 255 ". An empty F_LSTRING is still written, an empty F_OSTRING is
// not.
const SFieldCase gCases[] = {
    {"int", "42", " \"int\" \"42\"\n"},
    {"int", "0", ""},
    {"byte", "300", " \"byte\" \"44\"\n"},
    {"byte", "200", " \"byte\" \"-56\"\n"},
    {"char", "-5", " \"char\" \"-5\"\n"},
    {"uchar", "200", " \"uchar\" \"200\"\n"},
    {"short", "70000", " \"short\" \"4464\"\n"},
    {"short", "-2", " \"short\" \"-2\"\n"},
    {"float", "1.5", " \"float\" \"1.5000\"\n"},
    {"float", "0.0", ""},
    {"float", "0.00003", ""},
    {"float", "-0.00004", ""},
    {"float", "-0.00006", " \"float\" \"-0.0001\"\n"},
    {"text", "hello world", " \"text\" \"hello world\"\n"},
    {"text", "", " \"text\" \"\"\n"},
    {"vec", "0.02 0 0", ""},
    {"vec", "0.04 0 0", " \"vec\" \"0.040 0.000 0.000\"\n"},
    {"vec", "1 -2", " \"vec\" \"1.000 -2.000 0.000\"\n"},
    {"angle", "90", " \"angle\" \"0 90.000 0\"\n"},
    {"angle", "0", ""},
    {"ints", "1 2 3", " \"ints\" \"1 2 3 \"\n"},
    {"ints", "0 0 5 0 0 0 0 0", " \"ints\" \"0 0 5 \"\n"},
    {"ints", " 1\t2\n3 4 5 6 7 8 9 10", " \"ints\" \"1 2 3 4 5 6 7 8 \"\n"},
    {"ints", "", ""},
    {"floats", "1.5 0 2", " \"floats\" \"1.500000 0.000000 2.000000 \"\n"},
    {"texts", "alpha beta", " \"texts\" \"alpha beta \"\n"},
    {"vecs", "1 2 3 4 5 6", " \"vecs\" \"   1.000000 2.000000 3.000000   4.000000 5.000000 6.000000\"\n"},
    {"vecs", "0 0 0 0 0 7", " \"vecs\" \"   0.000000 0.000000 0.000000   0.000000 0.000000 7.000000\"\n"},
    {"bytes", "1 255 256", " \"bytes\" \"1 255 \"\n"},
    {"shorts", "-1 70000", " \"shorts\" \"-1 4464 \"\n"},
    {"name", "abc", " \"name\" \"abc\"\n"},
    {"name", "abcdefghij", " \"name\" \"abcdefg\"\n"},
    {"name", "", ""},
    {"skip", "123", ""},
};

} // namespace

TEST(Fields, ParseThenPrintEveryRootType)
{
    for (const SFieldCase& c : gCases) {
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.text + "\"");
        // A fresh object for each case, since a short list or vector must show zeros in the
        // elements that the text does not reach.
        CFieldObject o{};
        const SFieldDesc* d = Field(c.field);
        ASSERT_NE(d, nullptr);
        CCaptureSystem cap;
        o.mfParseFieldValue(&o, d, c.text);
        EXPECT_EQ(Print(o, d, &o), c.line);
        EXPECT_EQ(cap.mfLevelled(), "");
    }
}

TEST(Fields, ListsStoreAtMostTheirCount)
{
    CFieldObject o{};
    // mnOther directly follows the eight bytes of mszName, so a name written past its end would
    // change the 77.
    o.mnOther = 77;
    o.mfParseFieldValue(&o, Field("ints"), "1 2 3 4 5 6 7 8 9 10 11");
    EXPECT_EQ(o.mnList[7], 8);
    o.mfParseFieldValue(&o, Field("vecs"), "1 2 3 4 5 6 7 8 9 10 11 12");
    // Twelve numbers are offered and three vectors hold nine, so the last element is 9 and the
    // rest is dropped.
    EXPECT_EQ(o.mvList[2][2], 9.0f);
    // A long word is cut to 255 characters.
    std::string word(400, 'w');
    o.mfParseFieldValue(&o, Field("texts"), word.c_str());
    EXPECT_EQ(strlen(o.mpTexts[0]), 255u);
    // Text that does not fit a string field is cut and ended.
    o.mfParseFieldValue(&o, Field("name"), "0123456789");
    // Eight bytes leave room for seven characters and the ending zero.
    EXPECT_STREQ(o.mszName, "0123456");
    EXPECT_EQ(o.mnOther, 77);
}

TEST(Fields, NullStringListElementsPrintAsNull)
{
    CFieldObject o{};
    o.mpTexts[1] = "b";
    // The null before "b" must be printed to keep the position of "b"; the two nulls after it are
    // dropped like trailing zeros.
    EXPECT_EQ(Print(o, Field("texts"), &o), " \"texts\" \"NULL b \"\n");
}

TEST(Fields, ReferencePointNumbers)
{
    CFieldObject o{};
    CReferenceMapPoint pt;
    pt.num = 65535;
    o.mpPoint = &pt;
    EXPECT_EQ(Print(o, Field("point"), &o), " \"point\" \"65535\"\n");
    // Read back as the number, for the map to resolve.
    o.mfParseFieldValue(&o, Field("point"), "7");
    EXPECT_EQ(reinterpret_cast<intptr_t>(o.mpPoint), 7);
    // The pointer now holds the number 7, not an address. Printing reads num through the pointer,
    // so the field is cleared first.
    o.mpPoint = nullptr;
    EXPECT_EQ(Print(o, Field("point"), &o), "");
}

TEST(Fields, CodesWithoutRootBehaviourWarnAndLeaveTheField)
{
    const int codes[] = {F_GSTRING, F_BVECTOR, F_BFLOAT, F_EDICT, F_ITEM, F_CLIENT,
                         F_VAR_IN_TARRAY0, F_VAR_IN_TARRAY10, F_STRING_IND, F_STRING_IND_LIST,
                         F_OTHER_GLOBAL_ID, F_OTHER_IO_GLOBAL_ID, F_OTHER_IO_GLOBAL_ID_LIST,
                         F_FUNCTION, F_CLIENT_NUM, 42, 99, -1};
    for (int code : codes) {
        SCOPED_TRACE(code);
        CFieldObject o{};
        o.mnInt = 5;
        // Each code is aimed at mnInt, so a parser that stored anything would disturb the 5.
        SFieldDesc d = {"x", NORVA_OFFSETOF(CFieldObject, mnInt), code, FB_OBJECT, 0};
        CCaptureSystem cap;
        o.mfParseFieldValue(&o, &d, "123");
        EXPECT_EQ(o.mnInt, 5);
        EXPECT_EQ(Print(o, &d, &o), "");
        std::string w = "3:" + std::to_string(code) + " is not correct DATA TYPE\n";
        // The text appears twice because parsing and printing each warn once.
        EXPECT_EQ(cap.mfLevelled(), w + w);
    }
}

TEST(Fields, StringFieldWithoutSizeIsRefused)
{
    CFieldObject o{};
    // A count of 0 tells the parser no buffer size, so it must copy nothing. With the 8 from
    // gFields the same text would be cut to seven characters.
    SFieldDesc d = {"name", NORVA_OFFSETOF(CFieldObject, mszName), F_OSTRING, FB_OBJECT, 0};
    CCaptureSystem cap;
    o.mfParseFieldValue(&o, &d, "far too long for the buffer");
    EXPECT_STREQ(o.mszName, "");
    EXPECT_TRUE(cap.mfSaid(3, ""));
}

TEST(Fields, NullArgumentsDoNothing)
{
    CFieldObject o{};
    o.mfParseFieldValue(nullptr, Field("int"), "1");
    o.mfParseFieldValue(&o, nullptr, "1");
    o.mfParseFieldValue(&o, Field("int"), nullptr);
    EXPECT_EQ(o.mnInt, 0);
    // A zero would print nothing anyway; with 3 in the field, the empty results below must come
    // from the null arguments.
    o.mnInt = 3;
    EXPECT_EQ(Print(o, nullptr, &o), "");
    EXPECT_EQ(Print(o, Field("int"), nullptr), "");
    o.mfWriteFields(nullptr, gFields, nullptr);
    EXPECT_EQ(WriteAll(o, nullptr, nullptr), "");
    EXPECT_EQ(o.mfFieldBlock(nullptr, &o), nullptr);
}

TEST(Fields, SetByNameFindsTheFirstUsableBlock)
{
    CFieldObject o{};
    // A null or empty key gives -2, a key without a usable row gives -1, and 0 means the value was
    // stored.
    EXPECT_EQ(o.mfSetFieldByName(nullptr, "1", gFields, nullptr), -2);
    EXPECT_EQ(o.mfSetFieldByName("", "1", gFields, nullptr), -2);
    EXPECT_EQ(o.mfSetFieldByName("nothing", "1", gFields, nullptr), -1);
    // The row exists, but its block is the null extra pointer, so the result is the same as for an
    // unknown key.
    EXPECT_EQ(o.mfSetFieldByName("weight", "2", gFields, nullptr), -1);

    // Without a player state the object's own "frags" takes the value.
    EXPECT_EQ(o.mfSetFieldByName("FRAGS", "9", gFields, nullptr), 0);
    EXPECT_EQ(o.mnOther, 9);
    STestPlayer ps{};
    o.mpPlayer = &ps;
    EXPECT_EQ(o.mfSetFieldByName("frags", "4", gFields, nullptr), 0);
    EXPECT_EQ(ps.frags, 4);
    // The search stopped at the player's row; the object's row with the same key keeps its 9.
    EXPECT_EQ(o.mnOther, 9);

    STestExtra extra{};
    EXPECT_EQ(o.mfSetFieldByName("Weight", "2.5", gFields, &extra), 0);
    EXPECT_EQ(extra.weight, 2.5f);
}

// Setting stops at the first usable row, but saving visits them all, so "frags" is written twice
// once a player state exists.
TEST(Fields, SaveWritesEveryBlockThatExists)
{
    CFieldObject o{};
    o.mnInt = 1;
    o.mfParseFieldValue(&o, Field("vec"), "1 2 3");
    o.mfParseFieldValue(&o, Field("text"), "t");
    o.mnOther = 6;
    STestExtra extra = {0.5f};

    EXPECT_EQ(WriteAll(o, gFields, nullptr),
              " \"int\" \"1\"\n"
              " \"text\" \"t\"\n"
              " \"vec\" \"1.000 2.000 3.000\"\n"
              " \"frags\" \"6\"\n");

    STestPlayer ps = {3, "Ron"};
    o.mpPlayer = &ps;
    std::string all = WriteAll(o, gFields, &extra);
    EXPECT_EQ(all,
              " \"int\" \"1\"\n"
              " \"text\" \"t\"\n"
              " \"vec\" \"1.000 2.000 3.000\"\n"
              " \"frags\" \"3\"\n"
              " \"ps->name\" \"Ron\"\n"
              " \"frags\" \"6\"\n"
              " \"weight\" \"0.5000\"\n");
}

TEST(Fields, ApplyFieldsRunsEveryPairInsideIO)
{
    CFieldObject o{};
    CEntityDictionary dict;
    const char* pairs[][2] = {{"int", "12"}, {"angle", "45"}, {"unknown", "x"}};
    for (auto& p : pairs) {
        // mnCount is both the number of pairs and the index of the next free entry, so it moves on
        // after key and value are in place.
        strcpy(dict.mEntries[dict.mnCount].mszKey, p[0]);
        strcpy(dict.mEntries[dict.mnCount].mszValue, p[1]);
        dict.mnCount++;
    }
    o.mfApplyFields(&dict);
    // The unknown key makes mfParseSaveField return -1, yet the run goes on and still reaches
    // mfEndIO.
    EXPECT_EQ(o.mLog, "begin;int=12;angle=45;unknown=x;end;");
    EXPECT_EQ(o.mnInt, 12);
    EXPECT_EQ(o.mvAngles[1], 45.0f);
    o.mLog.clear();
    o.mfApplyFields(nullptr);
    // A null dictionary must not even open the IO bracket: neither "begin;" nor "end;" is logged.
    EXPECT_EQ(o.mLog, "");
}

TEST(Fields, TypeNamesAndTableListing)
{
    EXPECT_STREQ(FieldTypeName(F_INT), "INT");
    EXPECT_STREQ(FieldTypeName(F_VAR_IN_TARRAY10), "VAR_IN_TARRAY10");
    EXPECT_STREQ(FieldTypeName(F_IGNORE), "IGNORE");
    EXPECT_STREQ(FieldTypeName(42), "UNKNOWN!!!");
    EXPECT_STREQ(FieldTypeName(-1), "UNKNOWN!!!");

    const SFieldDesc table[] = {gFields[0], gFields[6], {nullptr, 0, 0, 0, 0}};
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    PrintFieldTable(f, table);
    PrintFieldTable(f, nullptr);
    fclose(f);
    // Names are right-aligned to 15 columns and types to 12. The count follows only when it is not
    // 0, so "int" ends after its type.
    EXPECT_EQ(std::string(buf, len), "            int         INT\n           ints    INT_LIST 8\n");
    free(buf);
    PrintFieldTable(nullptr, table);
}

TEST(Fields, RootDefaults)
{
    CNorvaObject o;
    EXPECT_EQ(o.mfParseSaveField("a", "b"), -1);
    EXPECT_EQ(o.mfParseMapKey("a", "b"), -1);
    EXPECT_TRUE(o.mfSave("x"));
    EXPECT_EQ(o.mfEndIO(), 0);
    EXPECT_EQ(o.mfGetIORecord(), nullptr);
    EXPECT_EQ(o.mfFillIORecord(), 0);
    EXPECT_EQ(o.mfReserved3(), 0);
    EXPECT_EQ(o.mfGetSize(), (int)sizeof(CNorvaObject));
    EXPECT_STREQ(o.mfGetType()->mpName, "CNorvaObject");
    // The root is its own parent, so a walk up the chain must stop at this record and not wait for
    // a null.
    EXPECT_EQ(o.mfGetType()->mpParent, o.mfGetType());
    int block = 0;
    // In the root, block 3 gives the extra pointer and block 0 the object itself. Block 2 gives
    // null until a class such as CFieldObject supplies it.
    SFieldDesc d = {"x", 0, F_INT, 3, 0};
    EXPECT_EQ(o.mfFieldBlock(&d, &block), &block);
    d.mnBlock = 0;
    EXPECT_EQ(o.mfFieldBlock(&d, &block), &o);
    d.mnBlock = 2;
    EXPECT_EQ(o.mfFieldBlock(&d, &block), nullptr);
}
