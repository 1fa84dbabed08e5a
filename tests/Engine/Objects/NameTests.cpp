#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include "CaptureSystem.h"
#include "Shared/Basic/Names.h"

TEST(Names, NoneIsNameZeroInAnyCase)
{
    EXPECT_EQ(CName("none", NAME_FIND).mnIndex, 0);
    EXPECT_EQ(CName("NONE", NAME_ADD).mnIndex, 0);
    EXPECT_STREQ(CName(0).mfGetText(), "None");
}

// The first name of all sets the table up.
static void SetUpNames() { CName("None", NAME_FIND); }

TEST(Names, InternsOnceWhateverTheCase)
{
    SetUpNames();
    int before = CName::mfCount();
    CName a("NamesTest_Mixed", NAME_ADD);
    EXPECT_EQ(a.mnIndex, before);
    EXPECT_EQ(CName::mfCount(), before + 1);
    EXPECT_EQ(CName("namestest_mixed", NAME_ADD), a);
    EXPECT_EQ(CName("NAMESTEST_MIXED", NAME_FIND), a);
    EXPECT_EQ(CName::mfCount(), before + 1);
    // The stored text keeps the first spelling.
    EXPECT_STREQ(a.mfGetText(), "NamesTest_Mixed");
}

TEST(Names, FindOnlyAddsNothing)
{
    SetUpNames();
    int before = CName::mfCount();
    EXPECT_EQ(CName("NamesTest_Absent", NAME_FIND).mnIndex, 0);
    EXPECT_EQ(CName::mfCount(), before);
}

TEST(Names, HashIsCrcOfUpperCasedText)
{
    // Reflected CRC-32 table, no inversion, over the upper-cased text.
    EXPECT_EQ(CName::mfHash("None"), 0x68413267u);
    EXPECT_EQ(CName::mfHash("nOrVa"), 0xa6b6df49u);
    EXPECT_EQ(CName::mfHash(""), 0u);
}

TEST(Names, LongNamesCompareWhole)
{
    std::string base(64, 'q');
    std::string a = base + "_first", b = base + "_second";
    // Only the first 64 characters are hashed...
    EXPECT_EQ(CName::mfHash(a.c_str()), CName::mfHash(b.c_str()));
    // ...but the names stay apart, and each keeps its whole text.
    CName na(a.c_str(), NAME_ADD), nb(b.c_str(), NAME_ADD);
    EXPECT_NE(na, nb);
    EXPECT_EQ(na.mfGetText(), a);
    EXPECT_EQ(nb.mfGetText(), b);
    EXPECT_EQ(CName(base.c_str(), NAME_FIND).mnIndex, 0);
    std::string upper = base;
    for (char& c : upper) c = 'Q';
    EXPECT_EQ(CName((upper + "_FIRST").c_str(), NAME_FIND), na);
}

TEST(Names, CheckReportsAndShutdownKeepsPermanentNames)
{
    SetUpNames();
    {
        CCaptureSystem cap;
        CName::mfCheckHardcoded();
        EXPECT_TRUE(cap.mfSaid(4, "Name subsystem initialized\n"));
    }
    // The shutdown frees the table: run it in a child of its own.
    EXPECT_EXIT(
        {
            CName kept("NamesTest_Kept", NAME_PERMANENT);
            CName gone("NamesTest_Gone", NAME_ADD);
            CCaptureSystem cap;
            CName::mfShutdown();
            bool ok = cap.mfSaid(4, "  Name subsystem shutdown\n") &&
                      CName("namestest_kept", NAME_FIND) == kept &&
                      CName("NamesTest_Gone", NAME_FIND).mnIndex == 0 &&
                      CName("none", NAME_FIND).mnIndex == 0 && !strcmp(kept.mfGetText(), "NamesTest_Kept");
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Names, NullTextIsFatal)
{
    EXPECT_EXIT(
        {
            CCaptureSystem cap;
            cap.mbFatalExits = true;
            CName n(nullptr, NAME_ADD);
        },
        testing::ExitedWithCode(1), "Assert: Norva fatal error <str>. Module: <Shared/Basic/Names>");
}

// Entry and text share one block, so every text length must still leave the
// entry on its own alignment.
TEST(Names, EntriesKeepTheirAlignmentForEveryTextLength)
{
    SetUpNames();
    for (int len = 1; len <= 40; len++)
    {
        std::string text(len, 'z');
        CName n(text.c_str(), NAME_ADD);
        uintptr_t at = reinterpret_cast<uintptr_t>(CName::mfEntry(n.mnIndex));
        EXPECT_EQ(at % alignof(SNameEntry), 0u) << text.size();
    }
}
