// The string pool: shared copies, escapes, the spawn names while loading and
// a full pool.
#include <string>
#include "ServerFixture.h"
#include "Engine/Server/StringPool.h"

namespace {

class StringPool : public ServerTest {};

TEST_F(StringPool, EqualTextsAndTailsShareOneCopy)
{
    const char* a = CopyString("func_door_rotating");
    EXPECT_STREQ(a, "func_door_rotating");
    EXPECT_EQ(CopyString("func_door_rotating"), a);
    EXPECT_EQ(CopyString("rotating"), a + 10);    // the tail of a longer text
    int used = StringPoolUsed();
    const char* b = CopyString("door");
    EXPECT_NE(b, a);                               // "door" is no tail of it
    EXPECT_EQ(StringPoolUsed(), used + 5);
    EXPECT_STREQ(CopyString(nullptr), "");
}

TEST_F(StringPool, Escapes)
{
    struct SCase
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\nb", "a\nb"}, {"a\\xb", "a\\b"}, {"end\\", "end\\"}, {"\\\\n", "\\n"}, {"plain", "plain"},
    };
    for (const SCase& c : cases)
        EXPECT_STREQ(CopyString(c.in), c.out) << c.in;
    // The same escaped text twice is one copy.
    EXPECT_EQ(CopyString("x\\ny"), CopyString("x\\ny"));
    // A name the code gives keeps its backslashes as they stand.
    EXPECT_STREQ(PoolText("decor\\torch.nmd", 15), "decor\\torch.nmd");
}

// A name the program gives is pooled as it stands, and shares the copy of
// an equal text.
TEST_F(StringPool, PoolTextReadsNoEscapes)
{
    const char* a = PoolText("decor\\torch.nmd", 15);
    EXPECT_STREQ(a, "decor\\torch.nmd");
    EXPECT_EQ(PoolText("decor\\torch.nmd", 15), a);
    EXPECT_EQ(CopyString("decor\\\\torch.nmd"), a);   // the saved form of it
    EXPECT_STREQ(PoolText("a\\nb", 4), "a\\nb");
}

TEST_F(StringPool, WhileLoadingSpawnNamesAreTheCanonicalOnes)
{
    gServer.mnState = 1;
    int used = StringPoolUsed();
    const char* light = CopyString("LIGHT");
    EXPECT_STREQ(light, "light");
    EXPECT_STREQ(CopyString("*12"), "*12");
    EXPECT_EQ(CopyString("*12"), CopyString("*12"));
    EXPECT_STREQ(CopyString("info_player_deathmatch"), "info_player_deathmatch");
    EXPECT_EQ(StringPoolUsed(), used);              // none of them took room
    EXPECT_STREQ(CopyString("*1x"), "*1x");         // not an inline model name
    EXPECT_GT(StringPoolUsed(), used);
}

TEST_F(StringPool, AFullPoolWarnsAndGivesAnEmptyText)
{
    std::string chunk(999, 'a');
    const char* first = nullptr;
    for (int i = 0; i < 100; i++) {
        chunk[0] = (char)('A' + i % 26);
        chunk[1] = (char)('A' + i / 26);
        const char* p = CopyString(chunk.c_str());
        if (!first)
            first = p;
    }
    EXPECT_EQ(StringPoolUsed(), 100000);
    EXPECT_EQ(mSys.mfTextOf(3), "");
    const char* over = CopyString("one more");
    EXPECT_STREQ(over, "");
    EXPECT_STREQ(CopyString("and another"), "");
    EXPECT_EQ(mSys.mfTextOf(3), "CopyString: string pool is full\n");
    EXPECT_EQ(first[0], 'A');                       // nothing pooled moved
    EXPECT_EQ(std::string(first).size(), 999u);
    InitStringPool();
    EXPECT_STREQ(CopyString("again"), "again");
}

} // namespace
