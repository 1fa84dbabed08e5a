/*
 * Checks how SplitCommandLine cuts a command line into argument slots. Slot 0 is an empty string
 * and arguments start at slot 1, so the count is one more than the number of arguments. The line
 * is cut in place, so the tests pass writable copies, and Split copies the slots out for
 * comparison.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Engine/App/EngineMain.h"

namespace {
struct SplitCase
{
    const char* mpName;
    std::string mLine;
    std::vector<std::string> mArgs;     // slots 1..
};

std::vector<std::string> Split(std::string& line, int* count)
{
    char* slots[MAX_ARGS] = {};
    *count = SplitCommandLine(line.data(), slots);
    EXPECT_STREQ(slots[0], "");
    std::vector<std::string> out;
    for (int i = 1; i < *count; i++)
        out.push_back(slots[i]);
    return out;
}
}

TEST(CommandLine, SplitsAtEveryByteOutsidePrintableAscii)
{
    // '!' and '~' are the outermost bytes that belong to a word; blank and 0x7F on either side
    // separate. Some literals are written in two parts because a hex escape would otherwise
    // swallow following letters such as "cd".
    const SplitCase cases[] = {
        { "empty", "", {} },
        { "only blanks", " \t  ", {} },
        { "two blanks and a tab", "alpha  beta\tgamma", { "alpha", "beta", "gamma" } },
        { "high byte splits a word", "ab\x80" "cd \xff" "ef", { "ab", "cd", "ef" } },
        { "control characters", "a\x01" "b\r\nc", { "a", "b", "c" } },
        { "ends on an argument", "-dedicated 8", { "-dedicated", "8" } },
        { "leading and trailing separators", "  +map  x  ", { "+map", "x" } },
        { "no quoting", "\"a b\"", { "\"a", "b\"" } },
        { "printable edges", "!~ \x7f" "x", { "!~", "x" } },
    };
    for (const auto& c : cases)
    {
        std::string line = c.mLine;
        int count = 0;
        auto args = Split(line, &count);
        EXPECT_EQ(count, (int)c.mArgs.size() + 1) << c.mpName;
        EXPECT_EQ(args, c.mArgs) << c.mpName;
    }
}

TEST(CommandLine, KeepsFirst49ArgumentsAndLeavesTheRestUnsplit)
{
    std::string line;
    for (int i = 0; i < 60; i++)
        line += "w" + std::to_string(i) + " ";
    int count = 0;
    std::string copy = line;
    auto args = Split(copy, &count);
    // Slot 0 plus w0 to w48 fill all 50 slots.
    ASSERT_EQ(count, 50);
    EXPECT_EQ(args.front(), "w0");
    EXPECT_EQ(args.back(), "w48");
    // The 49th argument is ended; what follows it is untouched.
    size_t after = line.find("w49");
    EXPECT_EQ(copy[after - 1], '\0');
    EXPECT_EQ(copy.substr(after), line.substr(after));
}

TEST(CommandLine, NullLineGivesSlotZeroOnly)
{
    char* slots[MAX_ARGS] = {};
    EXPECT_EQ(SplitCommandLine(nullptr, slots), 1);
    EXPECT_STREQ(slots[0], "");
}
