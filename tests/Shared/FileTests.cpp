/*
 * Checks the shared basics against real files and fixed values: path lookup, byte order, path
 * edits, whole-file loading, text helpers and the random generator. The path tests build a small
 * mixed-case tree in a temporary folder and ask for it in other spellings; NResolvePath answers 1
 * for found, 0 for missing and -1 for a result that does not fit. Tests that expect a message or a
 * fatal error create a capturing system object before the call that causes it.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <unistd.h>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "TestFile.h"
#include "Shared/Basic/ByteOrder.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/TextUtil.h"
#include "Shared/Malloc/MallocWindows.h"

// ---------------------------------------------------------------- path resolution

class PathTest : public testing::Test
{
protected:
    CTempDir mDir;
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override
    {
        ASSERT_FALSE(mDir.mfPath().empty());
        WriteFile(mDir / "Data/Maps/Level1.NLV", "level");
        WriteFile(mDir / "Data/Scripts/rules.txt", "rules");
        WriteFile(mDir / "Data/Models/decor/torch.nmd", "torch");
        WriteFile(mDir / "Data/Textures/iweapon/pistol.tga", "icon");
    }
};

TEST_F(PathTest, FindsFilesWhateverTheCaseAndSlashes)
{
    // Each pair is a spelling and the path it must become. In "Data//maps/./level1.nlv" the
    // doubled slash shrinks to one while the "." part stays, giving "Data/Maps/./Level1.NLV".
    struct { const char* given; const char* found; } cases[] = {
        { "Data/Maps/Level1.NLV", "Data/Maps/Level1.NLV" },
        { "data/maps/level1.nlv", "Data/Maps/Level1.NLV" },
        { "DATA\\MAPS\\LEVEL1.nlv", "Data/Maps/Level1.NLV" },
        { "Data\\Scripts/RULES.TXT", "Data/Scripts/rules.txt" },
        { "Data//maps/./level1.nlv", "Data/Maps/./Level1.NLV" },
        // Names as the game code writes them, joined to their folders.
        { "Data/Models/decor\\torch.nmd", "Data/Models/decor/torch.nmd" },
        { "Data/Textures/iweapon\\pistol.tga", "Data/Textures/iweapon/pistol.tga" },
    };
    for (auto& c : cases)
    {
        std::string given = mDir / c.given;
        char out[1024];
        EXPECT_EQ(NResolvePath(given.c_str(), out, sizeof out), 1) << c.given;
        EXPECT_EQ(std::string(out), mDir / c.found) << c.given;
        // NFileOpen gets the given spelling, not the resolved one, so it has to do the lookup
        // itself.
        FILE* f = NFileOpen(given.c_str(), "rb");
        ASSERT_NE(f, nullptr) << c.given;
        fclose(f);
    }
}

// Names with the listing's wildcard characters are matched as they stand.
TEST_F(PathTest, WildcardCharactersInANameAreLiteral)
{
    WriteFile(mDir / "Data/Odd/[v1]*?.TXT", "odd");
    WriteFile(mDir / "Data/Odd/ab.txt", "ab");
    char out[1024];
    // Letter case is still ignored here: "[V1]" finds "[v1]" and ".txt" finds ".TXT".
    EXPECT_EQ(NResolvePath((mDir / "data/odd/[V1]*?.txt").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), mDir / "Data/Odd/[v1]*?.TXT");
    // "?" and "*" stand for themselves: no other file is taken for them.
    for (const char* given : { "data/odd/A?.TXT", "data/odd/*.txt", "data/odd/[a]b.txt" })
    {
        // Read as patterns, all three names would match ab.txt. A miss still fills the buffer with
        // a path, so that is searched too.
        EXPECT_EQ(NResolvePath((mDir / given).c_str(), out, sizeof out), 0) << given;
        EXPECT_EQ(std::string(out).find("ab.txt"), std::string::npos) << given;
    }
}

TEST_F(PathTest, RelativePathsResolveFromTheWorkingFolder)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The working folder belongs to the whole process. Nothing between the two chdir calls can
    // leave the test early, and the results are checked after the old folder is back.
    ASSERT_EQ(chdir((mDir / "Data/Maps").c_str()), 0);
    char out[256];
    int r = NResolvePath("..\\SCRIPTS\\Rules.txt", out, sizeof out);
    std::string got = out;
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(r, 1);
    // The answer stays relative: from Data/Maps, ".." leads to Data, where "SCRIPTS" takes its
    // spelling on disk.
    EXPECT_EQ(got, "../Scripts/rules.txt");
}

TEST_F(PathTest, MissingFileKeepsItsGivenNameInTheFoundFolder)
{
    std::string given = mDir / "DATA\\maps\\New.Sav";
    char out[1024];
    // The result is 0, yet the buffer is usable: the folders get their spelling on disk and
    // "New.Sav" stays as given. That is how a new file can be created in an existing folder.
    EXPECT_EQ(NResolvePath(given.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), mDir / "Data/Maps/New.Sav");

    FILE* f = NFileOpen(given.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(ReadBytes(mDir / "Data/Maps/New.Sav").size(), 1u);
    EXPECT_EQ(NFileOpen((mDir / "nothing/here.txt").c_str(), "rb"), nullptr);
}

// Needs a file system that tells letter case apart, since a.txt and A.TXT must exist side by side.
TEST_F(PathTest, ExactSpellingWinsOverOtherCases)
{
    WriteFile(mDir / "Data/a.txt", "lower");
    WriteFile(mDir / "Data/A.TXT", "upper");
    WriteFile(mDir / "Data/b.TXT", "b1");
    WriteFile(mDir / "Data/B.txt", "b2");
    char out[1024];
    EXPECT_EQ(NResolvePath((mDir / "data/A.TXT").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), mDir / "Data/A.TXT");
    // Neither spelling given: the lowest in byte order, whatever the folder order.
    EXPECT_EQ(NResolvePath((mDir / "data/b.txt").c_str(), out, sizeof out), 1);
    // 'B' is 0x42 and 'b' is 0x62, so B.txt comes before b.TXT.
    EXPECT_EQ(std::string(out), mDir / "Data/B.txt");
}

TEST_F(PathTest, ResultThatDoesNotFitFails)
{
    // Eight bytes cannot hold the full path. The -1 keeps this case apart from a missing file,
    // which gives 0, as a null path does.
    char out[8];
    EXPECT_EQ(NResolvePath((mDir / "Data/Maps/Level1.NLV").c_str(), out, sizeof out), -1);
    EXPECT_EQ(NResolvePath(nullptr, out, sizeof out), 0);
}

TEST(PathInsideFolder, RejectsPathsThatLeaveTheirFolder)
{
    // What counts is whether the path climbs above its start at some point. "a/../b.txt" goes down
    // one and back up, which is allowed; "a/../../x" climbs one too many. "a/.." ends at the
    // folder itself and passes, while an empty path, a bare "..", a leading slash of either kind
    // and a drive letter are refused.
    struct { const char* path; int inside; } cases[] = {
        { "Textures/wall.png", 1 },      { "a\\b\\c.txt", 1 },
        { "a/../b.txt", 1 },             { "./a.txt", 1 },
        { "../Data/x", 0 },              { "a/../../x", 0 },
        { "a\\..\\..\\x", 0 },           { "/etc/passwd", 0 },
        { "\\windows\\x", 0 },           { "C:\\x", 0 },
        { "", 0 },                       { "..", 0 },
        { "a/..", 1 },                   { "a..b/c", 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(NPathInsideFolder(c.path), c.inside) << c.path;
}

// ---------------------------------------------------------------- byte order

TEST(ByteOrder, LittleEndianHostSwapsTheBigForms)
{
    InitCommon();
    // The expectations below hold on a little-endian host only.
    EXPECT_EQ(gbBigEndian, 0);
    EXPECT_EQ(LittleLong(0x01020304), 0x01020304);
    EXPECT_EQ(BigLong(0x01020304), 0x04030201);
    // With the top bit set, a swap that lets the sign spread while shifting would give a wrong
    // result.
    EXPECT_EQ(BigLong((int)0x80000001), 0x01000080);
    EXPECT_EQ(LittleShort((short)0x8001), (short)0x8001);
    EXPECT_EQ(BigShort(0x0102), 0x0201);
    // The swapped value is negative as a short, so without the cast it would compare as -128
    // against 65408.
    EXPECT_EQ((unsigned short)BigShort((short)0x80FF), 0xFF80);

    float one = BigFloat(1.0f);
    unsigned bits;
    // 1.0f has the bits 0x3F800000, which reversed by bytes are 0x0000803F. Copying the bytes
    // reads them without converting the number.
    memcpy(&bits, &one, 4);
    EXPECT_EQ(bits, 0x0000803Fu);
    EXPECT_EQ(BigFloat(one), 1.0f);
    EXPECT_EQ(LittleFloat(-2.5f), -2.5f);
}

// ---------------------------------------------------------------- path and extension edits

TEST(PathEdits, StripExtensionKeepsDotFolders)
{
    // "./a.b.c" loses both ".b" and ".c", so the cut is not made at the last dot. The dots of
    // leading "." and ".." folders do not count.
    struct { const char* in; const char* out; } cases[] = {
        { "../Data/Maps/level.nlv", "../Data/Maps/level" },
        { "./a.b.c", "./a" },
        { "..\\Data\\x.txt", "..\\Data\\x" },
        { "noext", "noext" },
        { "", "" },
    };
    for (auto& c : cases)
    {
        char out[64];
        StripExtension(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(PathEdits, AddDefaultExtensionLooksAtTheLastPartOnly)
{
    // The extension is added in place, so the array needs room for it. Null means it was added;
    // otherwise the result points at the dot already there, index 10 in the next case.
    char a[64] = "maps/level";
    EXPECT_EQ(AddDefaultExtension(a, ".nlv"), nullptr);
    EXPECT_STREQ(a, "maps/level.nlv");

    char b[64] = "maps/level.nlv";
    EXPECT_EQ(AddDefaultExtension(b, ".txt"), b + 10);
    EXPECT_STREQ(b, "maps/level.nlv");

    char c[64] = "my.maps/level";
    EXPECT_EQ(AddDefaultExtension(c, ".nlv"), nullptr);
    EXPECT_STREQ(c, "my.maps/level.nlv");

    // In the engine a backslash does not end the last part; in the render
    // drivers it does.
    char d[64] = "my.maps\\level";
    // Without the flag "my.maps\\level" is a single part whose dot at index 2 passes for an
    // extension. The name has to stay unchanged for the second call, which sees "level" as the
    // last part and adds to it.
    EXPECT_EQ(AddDefaultExtension(d, ".nlv"), d + 2);
    EXPECT_STREQ(d, "my.maps\\level");
    EXPECT_EQ(AddDefaultExtension(d, ".nlv", true), nullptr);
    EXPECT_STREQ(d, "my.maps\\level.nlv");
    char f[64] = "gl\\my.drv";
    EXPECT_EQ(AddDefaultExtension(f, ".dll", true), f + 5);

    char e[64] = "";
    EXPECT_EQ(AddDefaultExtension(e, ".ini"), nullptr);
    EXPECT_STREQ(e, ".ini");
}

TEST(PathEdits, SlashConversionsWorkInPlace)
{
    char a[32] = "..\\Data\\Maps/x";
    // Source and destination may be the same buffer; the destination comes first.
    ToForwardSlashes(a, a);
    EXPECT_STREQ(a, "../Data/Maps/x");
    char b[32];
    ToBackSlashes(b, a);
    EXPECT_STREQ(b, "..\\Data\\Maps\\x");
}

// ---------------------------------------------------------------- whole files

TEST(LoadFile, ReadsWholeFilesAndFailsCleanly)
{
    CTempDir dir;
    WriteFile(dir / "Empty.txt", "");
    WriteFile(dir / "Cfg/Text.INI", "abc\ndef");

    // A non-null junk pointer shows that LoadFile sets the result even for an empty file.
    char* block = (char*)1;
    EXPECT_EQ(LoadFile((dir / "empty.TXT").c_str(), &block), 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    // The caller owns the block, also when the length is 0.
    gpMalloc->Free(block);

    // The length 7 leaves out the terminating zero that LoadFile puts after the data.
    EXPECT_EQ(LoadFile((dir / "cfg\\text.ini").c_str(), &block), 7);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc\ndef");
    gpMalloc->Free(block);

    // The variable still holds the freed block, so a failed load has to overwrite it with null.
    EXPECT_EQ(LoadFile((dir / "missing.txt").c_str(), &block), -1);
    EXPECT_EQ(block, nullptr);
    // A folder opens as a stream on Linux but has nothing to read.
    EXPECT_EQ(LoadFile((dir / "Cfg").c_str(), &block), -1);
    EXPECT_EQ(block, nullptr);
}

TEST(LoadFile, LengthKeepsThePositionAndShortReadsPrint)
{
    CTempDir dir;
    WriteFile(dir / "f.bin", "0123456789");
    FILE* f = nullptr;
    EXPECT_EQ(OpenFileRead(nullptr, nullptr), 0);
    EXPECT_EQ(OpenFileRead((dir / "F.BIN").c_str(), &f), 1);
    ASSERT_NE(f, nullptr);
    fseek(f, 3, SEEK_SET);
    // The length is that of the whole file, though the stream stands at 3, and the position must
    // survive the call.
    EXPECT_EQ(GetFileLength(f), 10);
    EXPECT_EQ(ftell(f), 3);

    CCaptureSystem sys;
    char buf[16];
    // Exactly the seven bytes from position 3 to the end, so the next read finds nothing, returns
    // 0 and prints one message.
    EXPECT_EQ(ReadFileExact(f, buf, 7), 7);
    EXPECT_TRUE(sys.mPrinted.empty());
    EXPECT_EQ(ReadFileExact(f, buf, 5), 0);
    ASSERT_EQ(sys.mPrinted.size(), 1u);
    EXPECT_EQ(sys.mPrinted[0].level, 5);
    EXPECT_EQ(sys.mPrinted[0].text, "File read failure");
    fclose(f);

    // The result 1 does not mean the file was opened: for a missing file the stream is set to
    // null, and that is what callers must test.
    EXPECT_EQ(OpenFileRead((dir / "none").c_str(), &f), 1);
    EXPECT_EQ(f, nullptr);
}

// ---------------------------------------------------------------- text helpers

TEST(TextHelpers, FormatStringUsesOneBuffer)
{
    char* a = FormatString("%s-%d", "x", 5);
    EXPECT_STREQ(a, "x-5");
    char* b = FormatString("%s", std::string(3000, 'y').c_str());
    // The second call reuses the buffer, so the first text is gone by now. The 3000 characters are
    // cut to 1023 plus a terminator.
    EXPECT_EQ(a, b);
    EXPECT_EQ(strlen(b), 1023u);
}

TEST(TextHelpers, InfoValueForKey)
{
    // Keys and values alternate, so "Bob" is not found as a key. The final backslash gives "skin"
    // an empty value, which looks the same to the caller as the missing "rate".
    const char* info = "\\name\\Bob\\team\\red\\skin\\";
    struct { const char* key; const char* value; } cases[] = {
        { "name", "Bob" }, { "TEAM", "red" }, { "skin", "" }, { "rate", "" }, { "Bob", "" },
    };
    for (auto& c : cases)
        EXPECT_STREQ(Info_ValueForKey(info, c.key), c.value) << c.key;
    EXPECT_STREQ(Info_ValueForKey("\\name", "name"), "");
    EXPECT_STREQ(Info_ValueForKey("name\\Al", "name"), "Al");
    EXPECT_STREQ(Info_ValueForKey(nullptr, "name"), "");
    EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");

    // Two results are held at once.
    const char* n = Info_ValueForKey(info, "name");
    // This call must not overwrite the result of the one before it.
    const char* t = Info_ValueForKey(info, "team");
    EXPECT_STREQ(n, "Bob");
    EXPECT_STREQ(t, "red");
}

TEST(TextHelpers, OversizeInfoStringIsFatal)
{
    CCaptureSystem sys;
    std::string big = "\\k\\" + std::string(8200, 'v');
    // The length of the whole string is what fails, before the short key matters; the fatal call
    // leaves by throwing a const char*.
    EXPECT_THROW(Info_ValueForKey(big.c_str(), "k"), const char*);
    EXPECT_EQ(sys.mFatal, "Info_ValueForKey: oversize infostring");
}

// ---------------------------------------------------------------- random generator

TEST(Random, FifteenBitSeedableSequence)
{
    // The fixed numbers pin the sequence for seed 1, and seeding again must restart it.
    NSRand(1);
    int first[4];
    for (int& v : first)
        v = NRand();
    EXPECT_EQ(first[0], 16838);
    EXPECT_EQ(first[1], 5758);
    EXPECT_EQ(first[2], 10113);
    EXPECT_EQ(first[3], 17515);
    NSRand(1);
    EXPECT_EQ(NRand(), 16838);

    NSRand(12345);
    // Starting at opposite ends makes the first value replace both limits.
    int lo = NRAND_MAX, hi = 0, high = 0;
    for (int i = 0; i < 100000; i++)
    {
        int v = NRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, NRAND_MAX);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        // Counts values above 16383, the upper half of the range, so about 50000 of the 100000
        // draws should land here. The seed is fixed, so each run gives the same count.
        high += v > NRAND_MAX / 2;
    }
    EXPECT_EQ(NRAND_MAX, 32767);
    EXPECT_LT(lo, 10);
    EXPECT_GT(hi, 32757);
    EXPECT_NEAR(high, 50000, 1500);
}
