// Entity text: blocks of quoted key and value pairs read into a dictionary.
#include <gtest/gtest.h>
#include <string>
#include "CaptureSystem.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"

namespace {

struct SBlockRead
{
    const char* rest;
    std::string error;
};

// Reads one block and returns where the text goes on, together with the message of that parse. The
// message is copied out of gEntityParseError, so a later parse can't change a result already
// taken.
SBlockRead ReadBlock(CEntityDictionary& d, const char* text)
{
    const char* rest = CSObject::mfParse(&d, text);
    return {rest, gEntityParseError};
}

TEST(EntityText, EndOfTextGivesNullAndAnEmptyDictionary)
{
    CCaptureSystem sys;
    CEntityDictionary d;
    for (const char* text : {"", "   \n\t ", "// only a comment\n  // another"}) {
        // A stale count and classname go in before each parse, so the zero count and empty name
        // checked below show that mfParse clears the dictionary even when it finds no block.
        d.mnCount = 5;
        strcpy(d.mszClassname, "old");
        SBlockRead r = ReadBlock(d, text);
        EXPECT_EQ(r.rest, nullptr) << text;
        EXPECT_EQ(r.error, "") << text;
        EXPECT_EQ(d.mnCount, 0);
        EXPECT_STREQ(d.mszClassname, "");
    }
    // Null text is taken like the end of text, so a caller may pass on the null of a finished
    // read.
    EXPECT_EQ(CSObject::mfParse(&d, nullptr), nullptr);
}

TEST(EntityText, BlocksReadInOrderWithClassnameAndDroppedUnderscoreKeys)
{
    CCaptureSystem sys;
    const char* text =
        "{\n\"classname\" \"worldspawn\"\n\"message\" \"The Box\"\n}\n"
        "{ }\n"
        "{ \"_comment\" \"dropped\" \"origin\" \"1 2 3\" \"ClassName\" \"light\" \"Key\" \"v\" }";
    CEntityDictionary d;
    const char* p = CSObject::mfParse(&d, text);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(d.mnCount, 2);
    EXPECT_STREQ(d.mszClassname, "worldspawn");
    EXPECT_STREQ(d.mEntries[1].mszKey, "message");
    EXPECT_STREQ(d.mEntries[1].mszValue, "The Box");

    // Each call starts at the pointer the last one gave. An empty block returns a non-null pointer
    // with no pairs, which is how a caller tells it from the end of the text.
    p = CSObject::mfParse(&d, p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(d.mnCount, 0);
    EXPECT_STREQ(d.mszClassname, "");

    p = CSObject::mfParse(&d, p);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(d.mnCount, 3);
    EXPECT_STREQ(d.mEntries[0].mszKey, "origin");   // the underscore pair left no entry
    EXPECT_STREQ(d.mEntries[1].mszKey, "ClassName"); // keys stay as written
    // The classname is picked out without regard to case: the key "ClassName" fills mszClassname
    // as "classname" does.
    EXPECT_STREQ(d.mszClassname, "light");
    EXPECT_STREQ(d.mEntries[2].mszValue, "v");
    EXPECT_EQ(CSObject::mfParse(&d, p), nullptr);
    EXPECT_EQ(std::string(gEntityParseError), "");
}

// Malformed text is an error the caller reads, never a fatal end; what was
// read before the fault stays in the dictionary.
TEST(EntityText, MalformedTextSetsTheErrorAndKeepsWhatWasRead)
{
    // pairs counts the complete pairs kept: in the fourth row "a" "1" is stored and "b", which has
    // no value, is not. The row with "}quoted brace" shows that a value beginning with a closing
    // brace ends the pair even inside quotes, so nothing is stored.
    struct SCase
    {
        const char* text;
        const char* error;
        int         pairs;
    } cases[] = {
        {"\"classname\" \"x\"", "CProgram::mfInitObjects: found classname when expecting {", 0},
        {"{ \"classname\" \"light\" \"origin\"", "CSObject::mfParse: EOF without closing brace", 1},
        {"{ \"classname\" \"light\"", "CSObject::mfParse: EOF without closing brace", 1},
        {"{ \"a\" \"1\" \"b\" }", "CSObject::mfParse: closing brace without data", 1},
        {"{ \"a\" \"}quoted brace\" }", "CSObject::mfParse: closing brace without data", 0},
        // An open quote runs to the end of the text.
        {"{ \"a\" \"1\" \"b\" \"no end }", "CSObject::mfParse: EOF without closing brace", 2},
    };
    for (const SCase& c : cases) {
        CCaptureSystem sys;
        CEntityDictionary d;
        SBlockRead r = ReadBlock(d, c.text);
        EXPECT_EQ(r.rest, nullptr) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(d.mnCount, c.pairs) << c.text;
        EXPECT_EQ(sys.mFatal, "") << c.text;
    }
}

TEST(EntityText, LongTextsAreCutAndPairsPastTheCapacityDropped)
{
    CCaptureSystem sys;
    // Both texts are longer than the 255 characters an entry keeps, so the key and the value are
    // each cut and each give a warning.
    std::string longKey(300, 'k'), longValue(400, 'v');
    std::string text = "{ \"" + longKey + "\" \"" + longValue + "\"";
    // With the long pair this makes 131 pairs for 128 places. The long pair takes entry 0, so
    // key126 lands in entry 127, and key127 to key129 are dropped under a single warning.
    for (int i = 0; i < 130; i++)
        text += " \"key" + std::to_string(i) + "\" \"" + std::to_string(i) + "\"";
    text += " }";
    CEntityDictionary d;
    ASSERT_NE(CSObject::mfParse(&d, text.c_str()), nullptr);
    EXPECT_EQ(d.mnCount, ENTITY_MAX_PAIRS);
    EXPECT_EQ(std::string(d.mEntries[0].mszKey), std::string(255, 'k'));
    EXPECT_EQ(std::string(d.mEntries[0].mszValue), std::string(255, 'v'));
    EXPECT_STREQ(d.mEntries[127].mszKey, "key126");
    std::string warnings = sys.mfTextOf(3);
    EXPECT_NE(warnings.find("more than 128 pairs"), std::string::npos);
    // One warning for the key, one for the value, one for the overflow.
    int n = 0;
    for (const SPrinted& p : sys.mPrinted)
        n += p.level == 3;
    EXPECT_EQ(n, 3);
}

} // namespace
