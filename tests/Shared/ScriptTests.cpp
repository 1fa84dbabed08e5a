/*
 * Exercises the script tokenizer, the value readers, the named colour table with its parser, and
 * the TGA writer. The tokenizer works through a cursor into writable text, moving it past each
 * piece it reads, so every test hands it a string of its own. Tokenize collects the results of
 * repeated GetListToken calls as copies, and a block's value can then be fed back in to read the
 * next nesting level. The colour and TGA tests stand apart and compare results with worked values
 * or the bytes read back from disk.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Shared/Basic/NamedColor.h"
#include "Shared/Basic/Tokenizer.h"
#include "Shared/Basic/WriteTGA.h"

// ---------------------------------------------------------------- tokenizer

enum { T_LAYERS = 1, T_LAYER, T_COLOR, T_NAME, T_BLEND };
// "Layers" must stand before "Layer": a keyword matches by prefix and the first matching entry
// wins, so the other order would never yield T_LAYERS.
static const STokenDesc gTokens[] = {
    { T_LAYERS, "Layers" }, { T_LAYER, "Layer" }, { T_COLOR, "Color" },
    { T_NAME, "Name" },     { T_BLEND, "Blend" }, { 0, nullptr },
};

// The two flags keep a null name or value apart from an empty one, which the copied strings alone
// cannot do.
struct SToken
{
    int         id;
    std::string name, value;
    bool        hasName, hasValue;
};

// Takes the text by non-const reference because the tokenizer gets a writable cursor into it. The
// results are copies, so they stay valid whatever happens to the text afterwards.
static std::vector<SToken> Tokenize(std::string& text, const STokenDesc* table = gTokens)
{
    std::vector<SToken> out;
    char* cursor = text.data();
    // The limit turns a cursor that stops advancing into a wrong token count instead of an endless
    // loop.
    for (int guard = 0; guard < 100; guard++)
    {
        char *name, *value;
        int id = GetListToken(&cursor, table, &name, &value);
        // -2 marks the end of the text. An unknown word gives 0 and is kept as a token, so the
        // tests can count it.
        if (id == -2)
            break;
        out.push_back({ id, name ? name : "", value ? value : "", name != nullptr, value != nullptr });
    }
    return out;
}

TEST(Tokenizer, KeywordsNamesValuesAndBlocks)
{
    CCaptureSystem sys;
    std::string text =
        "Layers { Layer 'base' { Blend = add } Layer { } }\n"
        "  Color = \"0.5 0.5 1\"  ; trailing comment\n"
        "// a comment line\n"
        "NAME 'Wall Top'(x y)\n"
        "/* block /* nested */ still comment */ color = Red extra\n"
        "Blend ( one, zero )\n";
    std::vector<SToken> t = Tokenize(text);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].id, T_LAYERS);
    EXPECT_FALSE(t[0].hasName);
    // The value is everything between the outer braces, blanks and inner blocks included.
    EXPECT_EQ(t[0].value, " Layer 'base' { Blend = add } Layer { } ");
    EXPECT_EQ(t[1].id, T_COLOR);
    EXPECT_EQ(t[1].value, "0.5 0.5 1");
    // Keywords match whatever their case, and a bracketed value may follow the quoted name without
    // a blank.
    EXPECT_EQ(t[2].id, T_NAME);
    EXPECT_EQ(t[2].name, "Wall Top");
    EXPECT_EQ(t[2].value, "x y");
    EXPECT_EQ(t[3].id, T_COLOR);
    EXPECT_EQ(t[3].value, "Red");
    // "extra" is no keyword: reported, its line skipped.
    EXPECT_EQ(t[4].id, 0);
    EXPECT_EQ(t[5].id, T_BLEND);
    EXPECT_EQ(t[5].value, " one, zero ");

    // The block is parsed again at the next level, nesting intact.
    std::string inner = t[0].value;
    std::vector<SToken> l = Tokenize(inner);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].id, T_LAYER);
    EXPECT_EQ(l[0].name, "base");
    EXPECT_EQ(l[0].value, " Blend = add ");
    EXPECT_EQ(l[1].id, T_LAYER);
    // A block holding one blank still has a value, " ", which differs from a keyword with no value
    // at all.
    EXPECT_TRUE(l[1].hasValue);
    EXPECT_EQ(l[1].value, " ");
}

// "LAYERS" matches "Layer" after five letters, so the cursor stops at 'S'. No bracket or '='
// stands there, hence the null value.
TEST(Tokenizer, PrefixMatchingTakesTheFirstEntry)
{
    static const STokenDesc shortFirst[] = { { 1, "Layer" }, { 2, "Layers" }, { 0, nullptr } };
    std::string text = "LAYERS = 4";
    char* cursor = text.data();
    char *name, *value;
    EXPECT_EQ(GetListToken(&cursor, shortFirst, &name, &value), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(*cursor, 'S');
}

TEST(Tokenizer, UnknownWordWarnsListsKeywordsAndGoesOn)
{
    CCaptureSystem sys;
    gpTokenItemName = "textures/wall";
    std::string text = "Bogus = 1 and " + std::string(100, 'z') + "\nBlend = x\n";
    char* cursor = text.data();
    char *name, *value;
    EXPECT_EQ(GetListToken(&cursor, gTokens, &name, &value), 0);
    // Skipping stops on the line feed itself, and the next call carries on from there to find
    // Blend.
    EXPECT_EQ(*cursor, '\n');
    EXPECT_EQ(GetListToken(&cursor, gTokens, &name, &value), T_BLEND);
    EXPECT_STREQ(value, "x");
    gpTokenItemName = nullptr;

    // A reference, so after the clear further down p shows the messages of the last call. Seven
    // here: the item name, the complaint, and one for each of the five keywords.
    auto& p = sys.mPrinted;
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0].level, 17);
    EXPECT_NE(p[0].text.find("textures/wall"), std::string::npos);
    EXPECT_EQ(p[1].level, 3);
    // The message quotes at most 67 characters of the line: the 14 of "Bogus = 1 and " and then 53
    // of the z's.
    std::string bad = ("Bogus = 1 and " + std::string(100, 'z')).substr(0, 67);
    EXPECT_EQ(p[1].text, "Found token '" + bad + "' which was not one of the list (Skipping).\n");
    EXPECT_EQ(p[2].level, 16);
    EXPECT_EQ(p[2].text, "    Layers\n");
    EXPECT_EQ(p[6].text, "    Blend\n");

    // Without an item name nothing names it.
    sys.mPrinted.clear();
    std::string other = "what";
    cursor = other.data();
    EXPECT_EQ(GetListToken(&cursor, gTokens, &name, &value), 0);
    // Without a line feed, skipping must stop at the terminating zero.
    EXPECT_EQ(*cursor, 0);
    EXPECT_EQ(p[0].level, 3);
}

TEST(Tokenizer, EndsCleanlyAfterCommentsAndOpenBlocks)
{
    struct { const char* text; size_t tokens; } cases[] = {
        { "Blend = a\n; last line without feed", 1 },
        { "Blend = a\n// last", 1 },
        { "Blend = a /* never closed", 1 },
        { "/* a /* b */ c */", 0 },
        { "   \n\t\r\n", 0 },
        { "", 0 },
        { "Blend { open block", 1 },
        { "Blend 'open name", 1 },
        { "Blend =", 1 },
        { "Blend = \"open quote", 1 },
    };
    for (auto& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(Tokenize(text).size(), c.tokens) << c.text;
    }
}

TEST(Tokenizer, PiecesCutValuesInPlace)
{
    std::string text = "( a ( b ) c ) rest";
    char* cursor = text.data();
    // The inner pair is counted, so the first ')' does not end the value; the cursor lands just
    // past the matching one.
    char* v = GetBracketed(&cursor, '(', ')');
    EXPECT_STREQ(v, " a ( b ) c ");
    EXPECT_STREQ(cursor, " rest");
    // With no opening bracket ahead the result is null and the cursor stays put, so a caller can
    // still try something else at that place.
    EXPECT_EQ(GetBracketed(&cursor, '(', ')'), nullptr);
    EXPECT_STREQ(cursor, " rest");

    std::string open = "{ never closed";
    cursor = open.data();
    EXPECT_STREQ(GetBracketed(&cursor, '{', '}'), " never closed");
    EXPECT_EQ(*cursor, 0);

    std::string assigned = "=   \"with blanks\" next";
    cursor = assigned.data();
    EXPECT_STREQ(GetAssignedValue(&cursor), "with blanks");
    EXPECT_STREQ(cursor, " next");

    // The blank that ends an unquoted word is used up, unlike the one after a closing quote above.
    std::string unquoted = "= word next";
    cursor = unquoted.data();
    EXPECT_STREQ(GetAssignedValue(&cursor), "word");
    EXPECT_STREQ(cursor, "next");

    // Here the word ends at the terminating zero, which must not be stepped over or the cursor
    // would leave the string.
    std::string atEnd = "=last";
    cursor = atEnd.data();
    EXPECT_STREQ(GetAssignedValue(&cursor), "last");
    EXPECT_EQ(*cursor, 0);

    // Bytes above 0x7F count as blanks.
    std::string high = "\xA0\xFF x";
    cursor = high.data();
    SkipChars(&cursor, " ");
    EXPECT_STREQ(cursor, "x");
}

TEST(Tokenizer, ValueReaders)
{
    EXPECT_EQ(ParseBool("YES"), 1);
    EXPECT_EQ(ParseBool("on"), 1);
    EXPECT_EQ(ParseBool("True"), 1);
    EXPECT_EQ(ParseBool("1"), 1);
    // "01" is false although "1" is true: the text is compared as a word, not read as a number.
    EXPECT_EQ(ParseBool("01"), 0);
    EXPECT_EQ(ParseBool("no"), 0);
    EXPECT_EQ(ParseInt("0x1F"), 31);
    // The prefix picks the base: a leading 0 means octal, so "010" is 8, and 0x means hexadecimal.
    EXPECT_EQ(ParseInt("010"), 8);
    EXPECT_EQ(ParseInt("-12"), -12);
    EXPECT_EQ(ParseInt("abc"), 0);
    EXPECT_FLOAT_EQ(ParseFloat("2.5e1"), 25);
    EXPECT_EQ(ParseFloat("x"), 0);
    // The sevens show that only the components found are written; the return value is their count.
    float v[3] = { 7, 7, 7 };
    EXPECT_EQ(ParseVector("1 2", v), 2);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(ParseVector("", v), 0);
}

// ---------------------------------------------------------------- named colours

TEST(NamedColors, TableAndParsing)
{
    int n = 0;
    while (gNamedColors[n].name)
        n++;
    EXPECT_EQ(n, 73);
    EXPECT_EQ(gNamedColors[n].r, 1);
    EXPECT_STREQ(gNamedColors[0].name, "Aquamarine");
    EXPECT_STREQ(gNamedColors[72].name, "YellowGreen");

    // A factor scales a named colour without clamping, so "Red*2" gives 2, while plain numbers are
    // held to 0..1: "2 -1 0.5" becomes 1, 0, 0.5. Null text gives a light grey, an unknown name
    // white.
    struct { const char* text; float r, g, b, a; } cases[] = {
        { "Red * 0.5", 0.5f, 0, 0, 1 },
        { "Red*2", 2, 0, 0, 1 },
        { "limegreen", 0.196078f, 0.8f, 0.196078f, 1 },
        { "0.2 0.4", 0.2f, 0.4f, 1, 1 },
        { "2 -1 0.5", 1, 0, 0.5f, 1 },
        { "0.1 0.2 0.3 0.4", 0.1f, 0.2f, 0.3f, 0.4f },
        { "0.7", 0.7f, 1, 1, 1 },
        { "Puce", 1, 1, 1, 1 },
        { nullptr, 0.988235f, 0.988235f, 0.988235f, 1 },
    };
    for (auto& c : cases)
    {
        // No case expects 9, so a component that is neither set nor clamped shows up.
        float rgba[4] = { 9, 9, 9, 9 };
        ParseColor(c.text, rgba);
        EXPECT_NEAR(rgba[0], c.r, 1e-6) << (c.text ? c.text : "null");
        EXPECT_NEAR(rgba[1], c.g, 1e-6) << (c.text ? c.text : "null");
        EXPECT_NEAR(rgba[2], c.b, 1e-6) << (c.text ? c.text : "null");
        EXPECT_NEAR(rgba[3], c.a, 1e-6) << (c.text ? c.text : "null");
    }
    // Nothing to read keeps the record, clamped.
    float rgba[4] = { 0.5f, 2, -1, 0.25f };
    ParseColor("   ", rgba);
    EXPECT_EQ(rgba[0], 0.5f);
    EXPECT_EQ(rgba[1], 1);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 0.25f);
    // A name too long for any entry is not looked up.
    std::string longName(200, 'R');
    ParseColor(longName.c_str(), rgba);
    EXPECT_EQ(rgba[0], 1);
}

// ---------------------------------------------------------------- TGA

TEST(WriteTGA, HeaderAndPixelsInBlueGreenRed)
{
    CTempDir dir;
    std::filesystem::create_directories(dir / "Shots");
    const unsigned char pixels[8] = { 10, 20, 30, 99, 40, 50, 60, 99 };
    // The folder was created as "Shots", so the writer has to cope with both the backslash and the
    // different case.
    ASSERT_EQ(WriteTGA(pixels, 2, 1, (dir / "shots\\Shot0.tga").c_str()), 1);
    std::vector<unsigned char> f = ReadBytes(dir / "Shots/Shot0.tga");
    // 18 header bytes, then two pixels of 3 bytes, make 24. Width 2 and height 1 are stored low
    // byte first, and the fourth byte of each source pixel, 99, is dropped.
    const unsigned char expect[24] = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20,
                                       30, 20, 10, 60, 50, 40 };
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(memcmp(f.data(), expect, 24), 0);

    // Both sizes exceed 255, so the high bytes count too: 300 is 1 * 256 + 44 and 260 is 1 * 256 +
    // 4.
    std::vector<unsigned char> big(300 * 260 * 4, 7);
    ASSERT_EQ(WriteTGA(big.data(), 300, 260, (dir / "big.tga").c_str()), 1);
    f = ReadBytes(dir / "big.tga");
    ASSERT_EQ(f.size(), 18u + 300 * 260 * 3);
    EXPECT_EQ(f[12] | f[13] << 8, 300);
    EXPECT_EQ(f[14] | f[15] << 8, 260);
}

TEST(WriteTGA, ReportsFailure)
{
    CTempDir dir;
    const unsigned char px[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(WriteTGA(px, 1, 1, (dir / "no/such/folder/x.tga").c_str()), 0);
    EXPECT_EQ(WriteTGA(px, 1, 1, dir.mfPath().c_str()), 0);
    EXPECT_EQ(WriteTGA(px, 0, 1, (dir / "x.tga").c_str()), 0);
    // 70000 does not fit the 16-bit width field. As px holds a single pixel, the size must be
    // refused before pixels are read.
    EXPECT_EQ(WriteTGA(px, 70000, 1, (dir / "x.tga").c_str()), 0);
    // This device opens normally but fails every write for lack of space, so the error can surface
    // as late as the flush or close.
    if (FILE* full = fopen("/dev/full", "wb"))
    {
        fclose(full);
        EXPECT_EQ(WriteTGA(px, 1, 1, "/dev/full"), 0);
    }
}
