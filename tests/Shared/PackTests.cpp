/*
 * Tests the LZSS coder, the pack reader with its shared cache, and the command line pack tool.
 * Packs are built in memory by the writer, sometimes damaged at known offsets, written to a
 * temporary folder and read back through CResFile. Handles on one path share a slot of a
 * process-wide cache, which outlives a handle that is deleted without closing. Tests therefore
 * close what they opened or empty the cache, and the cache tests replace its clock to control the
 * age of slots.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include "CaptureSystem.h"
#include "TempDir.h"
#include "TestFile.h"
#include "NorvaPack/LzssEncode.h"
#include "NorvaPack/PackWriter.h"
#include "Shared/Basic/Lzss.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"

typedef std::vector<unsigned char> Bytes;

static Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reseeding on each call makes the bytes repeatable, whatever drew numbers before. It also resets
// the shared generator for whoever uses it next.
static Bytes Noise(size_t n, unsigned seed)
{
    NSRand(seed);
    Bytes b(n);
    for (auto& c : b)
        c = (unsigned char)(NRand() >> 3);
    return b;
}

static int GetLE32(const Bytes& b, size_t at)
{
    // The top byte is shifted as unsigned, since shifting 0x80 or more by 24 does not fit an int.
    // The conversion back turns FF FF FF FF into -1. The caller must have four bytes from at
    // onwards.
    return (int)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24);
}

// Overwrites four bytes in place and never grows the buffer. A negative value is stored in two's
// complement, so -1 becomes four 0xFF bytes.
static void PutLE32(Bytes& b, size_t at, int v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// Builds the expected error text. With b left out only one argument is passed, so fmt must then
// hold a single %s. Text beyond 2047 characters would be cut.
static std::string Format(const char* fmt, const std::string& a, const std::string& b = "")
{
    char buf[2048];
    if (b.empty())
        snprintf(buf, sizeof buf, fmt, a.c_str());
    else
        snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
    return buf;
}

// ---------------------------------------------------------------- LZSS

// Fills the decoder's ring with one byte everywhere, so that positions
// 4078..4095 hold it when the next decode starts.
static void PoisonRing(unsigned char value)
{
    Bytes stream;
    for (int i = 0; i < 4096 + 18; i++)
    {
        // One flag byte precedes each eight items, and its set bits mark them as literals. 4096
        // literals pass over the whole ring and 18 more go past the start again.
        if (i % 8 == 0)
            stream.push_back(0xFF);
        stream.push_back(value);
    }
    Bytes out(4096 + 18);
    // A failed assert returns only from this helper; the calling test goes on.
    ASSERT_EQ(LzssDecode(stream.data(), (int)stream.size(), out.data(), (int)out.size()), 4096 + 18);
}

static Bytes Repeat(const Bytes& part, int times)
{
    Bytes b;
    for (int i = 0; i < times; i++)
        b.insert(b.end(), part.begin(), part.end());
    return b;
}

TEST(Lzss, EncoderRoundTripsAndNeverReadsUnwrittenRing)
{
    // maxPacked limits the size as well as the content. A literal costs 9 bits, so 10000 bytes of
    // noise may take 10000 + 1250. A match gives up to 18 bytes for two, so 10000 equal bytes need
    // about 556 matches and 70 flag bytes, near 1180 and below 1300.
    struct { const char* what; Bytes data; size_t maxPacked; } cases[] = {
        { "one byte", ToBytes("x"), 2 },
        { "short text", ToBytes("the quick brown fox jumps over the lazy dog"), 50 },
        { "blanks", Bytes(10000, ' '), 1300 },
        { "leading blanks", ToBytes(std::string(30, ' ') + "word" + std::string(40, ' ')), 20 },
        { "run", Bytes(10000, 'a'), 1300 },
        { "incompressible", Noise(10000, 7), 10000 + 1250 },
        { "period 4096", Repeat(Noise(4096, 3), 3), 4096 + 4096 / 8 + 2 * 4096 / 18 * 2 + 200 },
        { "period 4000", Repeat(Noise(4000, 4), 2), 4000 + 4000 / 8 + 4000 / 18 * 2 + 100 },
        { "ring wraps", Repeat(ToBytes("Norva engine level lump 0123456789 "), 3000), 20000 },
        { "zeros", Bytes(70000, 0), 9000 },
    };
    for (auto& c : cases)
    {
        Bytes packed;
        LzssEncode(c.data.data(), c.data.size(), packed);
        EXPECT_LE(packed.size(), c.maxPacked) << c.what;
        for (unsigned char poison : { 0xAA, 0x55 })
        {
            // The decoder keeps its ring between calls. A stream that refers to positions not yet
            // written would decode to the poison, and two different values cannot both match the
            // data by chance.
            PoisonRing(poison);
            // The 16 spare bytes hold 0xEE, so a decoder that writes past the given size is
            // noticed.
            Bytes out(c.data.size() + 16, 0xEE);
            int n = LzssDecode(packed.data(), (int)packed.size(), out.data(), (int)c.data.size());
            ASSERT_EQ(n, (int)c.data.size()) << c.what;
            EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), out.begin())) << c.what;
            EXPECT_EQ(out[c.data.size()], 0xEE) << c.what;
        }
    }
    Bytes empty;
    // Empty input gives an empty stream, without even a flag byte, and the null pointer is
    // accepted with size 0.
    LzssEncode(nullptr, 0, empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Lzss, DecoderStopsAtTheOutputSizeAndAtTheEndOfInput)
{
    Bytes data(100, 'q'), packed;
    LzssEncode(data.data(), data.size(), packed);
    Bytes out(64, 0xEE);
    // The stream holds 100 bytes, but the output size ends the decode at 50 and leaves byte 50
    // untouched.
    EXPECT_EQ(LzssDecode(packed.data(), (int)packed.size(), out.data(), 50), 50);
    EXPECT_EQ(out[50], 0xEE);
    EXPECT_EQ(out[49], 'q');

    // Literal 'A', then a match cut after its first byte.
    const unsigned char cut[] = { 0x01, 'A', 0xEE };
    // Flags 0x01 mean one literal, then a match. The match needs two bytes and has one, so only
    // the literal counts.
    EXPECT_EQ(LzssDecode(cut, sizeof cut, out.data(), 64), 1);
    EXPECT_EQ(LzssDecode(cut, 0, out.data(), 64), 0);

    // A match over the ring's never-written tail gives 18 bytes, no more.
    const unsigned char tail[] = { 0x00, 0xEE, 0xFF };
    // Bytes EE FF give position 0xFEE, which is 4078, and length 15 + 3 = 18: exactly the ring's
    // last 18 positions. The contents are left from earlier decodes, so only the count is checked.
    EXPECT_EQ(LzssDecode(tail, sizeof tail, out.data(), 64), 18);

    // Blanks come from the initial window: position 0, length 18.
    const unsigned char blanks[] = { 0x00, 0x00, 0x0F };
    EXPECT_EQ(LzssDecode(blanks, sizeof blanks, out.data(), 64), 18);
    EXPECT_EQ(out[0], ' ');
    EXPECT_EQ(out[17], ' ');
}

// ---------------------------------------------------------------- packs

class PackTest : public testing::Test
{
protected:
    // The three contents cover the storage kinds: 29 bytes kept plain, 10000 repetitive bytes that
    // pack well, and 3000 bytes of noise for which the writer chooses. Tests rely on these sizes
    // and on the order in which mfSample adds them.
    CTempDir mDir;
    Bytes mText = ToBytes("[header] version=3 name=test\n");
    Bytes mLump = Repeat(ToBytes("brush side plane texinfo "), 400);
    Bytes mNoise = Noise(3000, 11);

    // The cache belongs to the process and not to the fixture, so it is emptied on both sides of a
    // test.
    void SetUp() override { CResFile::mfCloseAll(); }
    void TearDown() override { CResFile::mfCloseAll(); }

    // Entry numbers follow the order of adding: 0 is the text, 1 the lump and 2 the noise.
    Bytes mfSample() const
    {
        CPackWriter w;
        w.mfAdd("SHeader", mText.data(), mText.size(), PACK_PLAIN);
        w.mfAdd("SObjects", mLump.data(), mLump.size(), PACK_LZSS);
        w.mfAdd("Noise", mNoise.data(), mNoise.size(), PACK_AUTO);
        return w.mfBuild();
    }
    // Writes the bytes and returns the full path. Tests that reuse a name must close the old
    // handle first, or the cache would still serve the earlier directory for that path.
    std::string mfWrite(const std::string& name, const Bytes& data)
    {
        WriteFile(mDir / name, data);
        return mDir / name;
    }
};

TEST_F(PackTest, ReadsWhatTheWriterWrites)
{
    Bytes pack = mfSample();
    // The header keeps the entry count at 12 and the offset of the first entry at 16. In the
    // sample the entries lie 88 bytes apart. Each has its name at 0, stored size at 64, data
    // offset at 68, offset of the next entry at 72 and storage kind at 84, where 0 is plain and 2
    // is LZSS.
    int dir = GetLE32(pack, 16);
    EXPECT_EQ(GetLE32(pack, 12), 3);
    EXPECT_EQ(GetLE32(pack, dir + 84), 0);
    EXPECT_EQ(GetLE32(pack, dir + 88 + 84), 2);
    EXPECT_EQ(GetLE32(pack, dir + 176 + 84), 0);    // noise does not shrink

    std::string path = mfWrite("Maps/Level1.NLV", pack);
    // The name differs from the file on disk in case and in its slash, and the open must still
    // find it.
    CResFile* rf = new CResFile((mDir / "MAPS\\level1.nlv").c_str());
    ASSERT_EQ(rf->Open(RESMODE_READ), 1) << rf->mfGetError();
    EXPECT_EQ(rf->mfGetError(), nullptr);

    const Bytes* expect[] = { &mText, &mLump, &mNoise };
    const char* names[] = { "sheader", "SOBJECTS", "Noise" };
    for (int i = 0; i < 3; i++)
    {
        int n = rf->mfFileGetNum(names[i]);
        ASSERT_EQ(n, i);
        EXPECT_EQ(rf->mfFileGetBuf(n), nullptr);
        // For the packed lump this is the unpacked size, the room mfFileReadInto needs.
        EXPECT_EQ(rf->mfFileLength(n), (int)expect[i]->size()) << names[i];

        Bytes into(expect[i]->size());
        // Reading into the caller's memory leaves no block in the cache, so the buffer is still
        // null afterwards. mfFileReadByName below does keep one.
        EXPECT_EQ(rf->mfFileReadInto(n, into.data()), (int)into.size());
        EXPECT_EQ(into, *expect[i]);
        EXPECT_EQ(rf->mfFileGetBuf(n), nullptr);

        ASSERT_EQ(rf->mfFileReadByName(names[i]), (int)expect[i]->size());
        const unsigned char* buf = (const unsigned char*)rf->mfFileGetBufByName(names[i]);
        ASSERT_NE(buf, nullptr);
        EXPECT_TRUE(std::equal(expect[i]->begin(), expect[i]->end(), buf));
    }
    EXPECT_EQ(rf->mfGetError(), nullptr);
    EXPECT_EQ(rf->mfClose(), 1);
    delete rf;
}

TEST_F(PackTest, SecondReadComesFromTheCache)
{
    std::string path = mfWrite("p.npk", mfSample());
    CResFile* a = new CResFile(path.c_str());
    ASSERT_EQ(a->Open(RESMODE_READ), 1);
    ASSERT_EQ(a->mfFileRead(1), (int)mLump.size());
    void* block = a->mfFileGetBuf(1);
    // With the file emptied, a second trip to the disk would fail. The same length and the same
    // pointer show that the loaded block is returned.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_EQ(a->mfFileRead(1), (int)mLump.size());
    EXPECT_EQ(a->mfFileGetBuf(1), block);
    delete a;

    // Released without closing: found again by path, still loaded.
    CResFile* b = new CResFile(path.c_str());
    // The file is empty by now, so this open can succeed only on the directory kept in the slot.
    EXPECT_EQ(b->Open(RESMODE_READ), 1);
    EXPECT_EQ(b->mfFileGetBuf(1), block);
    b->mfClose();
    delete b;
}

TEST_F(PackTest, NamesAreFoundWithoutCaseAndTheFirstWins)
{
    CPackWriter w;
    w.mfAdd("Lump", "one", 3, PACK_PLAIN);
    w.mfAdd("LUMP", "two", 3, PACK_PLAIN);
    std::string path = mfWrite("dup.npk", w.mfBuild());
    CResFile rf(path.c_str());
    ASSERT_EQ(rf.Open(RESMODE_READ), 1);
    // Both entries match without case, and the one added first is returned.
    EXPECT_EQ(rf.mfFileGetNum("lump"), 0);
    EXPECT_EQ(rf.mfGetError(), nullptr);
    // mfFileFind reports a missing name by -1 alone. mfFileGetNum also sets the error text, so the
    // order of these calls matters to the checks on mfGetError.
    EXPECT_EQ(rf.mfFileFind("nothing"), -1);
    EXPECT_EQ(rf.mfGetError(), nullptr);
    EXPECT_EQ(rf.mfFileGetNum("nothing"), -1);
    EXPECT_EQ(std::string(rf.mfGetError()),
              Format("CResFile::mfFileGetNum - Can't find file <%s> in resource file <%s>", "nothing", path));
    EXPECT_EQ(rf.mfFileReadByName("nothing"), 0);
    EXPECT_EQ(rf.mfFileGetBufByName("nothing"), nullptr);
    rf.mfClose();
}

TEST_F(PackTest, SequentialPieces)
{
    std::string path = mfWrite("p.npk", mfSample());
    CResFile* rf = new CResFile(path.c_str());
    ASSERT_EQ(rf->Open(RESMODE_READ), 1);
    for (int n : { 0, 1 })
    {
        const Bytes& expect = n ? mLump : mText;
        size_t at = 0;
        while (at + 8 <= expect.size())
        {
            // Each call continues where the previous one on that entry stopped. The packed lump is
            // delivered unpacked, piece by piece.
            unsigned char* piece = (unsigned char*)rf->mfFileRead2(n, 8);
            ASSERT_NE(piece, nullptr) << rf->mfGetError();
            EXPECT_EQ(memcmp(piece, &expect[at], 8), 0) << n << " at " << at;
            // The piece belongs to the caller and must go back through gpMalloc.
            gpMalloc->Free(piece);
            at += 8;
        }
        // After pieces of 8 the text has 5 bytes left (29 - 24) and the lump none, so 9 is too
        // much for both. A request beyond the end fails whole and does not return a shorter piece.
        EXPECT_EQ(rf->mfFileRead2(n, 9), nullptr);
        EXPECT_EQ(std::string(rf->mfGetError()),
                  Format("CResFile::mfFileRead2 - Error read file <%s> in resource file <%s>",
                         n ? "SObjects" : "SHeader", path));
    }
    // A size of zero is refused with its own message, although the entry exists.
    EXPECT_EQ(rf->mfFileRead2("Noise", 0), nullptr);
    EXPECT_EQ(std::string(rf->mfGetError()),
              Format("CResFile::mfFileRead2 - Can't allocate 0 memory for file <%s> in resource file <%s>",
                     "Noise", path));
    EXPECT_EQ(rf->mfFileRead2(7, 1), nullptr);
    EXPECT_EQ(std::string(rf->mfGetError()),
              Format("CResFile::mfFileRead2 - error file number in resource file <%s>", path));
    EXPECT_EQ(rf->mfFileLength(-1), -1);
    EXPECT_EQ(std::string(rf->mfGetError()),
              Format("CResFile::mfFileLength - error file number in resource file <%s>", path));
    // Deleted without mfClose, so the slot stays in the cache with its directory.
    delete rf;

    // Releasing the last handle rewinds every entry.
    rf = new CResFile(path.c_str());
    ASSERT_EQ(rf->Open(RESMODE_READ), 1);
    // The first handle had read 24 bytes of this entry. Getting its opening bytes again proves the
    // rewind.
    unsigned char* piece = (unsigned char*)rf->mfFileRead2("SHeader", 4);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(memcmp(piece, mText.data(), 4), 0);
    gpMalloc->Free(piece);
    rf->mfClose();
    delete rf;
}

TEST_F(PackTest, BrokenPacksFailToOpenWithTheirText)
{
    Bytes good = mfSample();
    int dir = GetLE32(good, 16);
    struct SCase
    {
        const char* what;
        // Damages a copy of the good pack. The error beside it holds one %s, for the path.
        std::function<void(Bytes&)> mutate;
        const char* error;
    };
    // The directory is a chain, and its length must equal the count in the header. The sample has
    // 3 entries, so counts of 2 and 4 both fail. A chain that loops back to its first entry must
    // end with the count error and not run forever. An entry that starts 40 bytes before the end
    // fails as well, since a whole entry takes 88.
    SCase cases[] = {
        { "short header", [](Bytes& b) { b.resize(10); }, "CResFile::Open - Error read header in resource file <%s>" },
        { "no file body", [](Bytes& b) { b.clear(); }, "CResFile::Open - Error read header in resource file <%s>" },
        { "magic", [](Bytes& b) { b[0] = 'X'; }, "CResFile::Open - Error header-id in resource file <%s>" },
        { "version", [](Bytes& b) { PutLE32(b, 4, 2); }, "CResFile::Open - Error version number in resource file <%s>" },
        { "count 0", [](Bytes& b) { PutLE32(b, 12, 0); PutLE32(b, 16, -1); },
          "CResFile::Open - Empty resource file <%s>" },
        { "count -1", [](Bytes& b) { PutLE32(b, 12, -1); },
          "CResFile::Open - Error number directory files in resource file <%s>" },
        { "count huge", [](Bytes& b) { PutLE32(b, 12, 0x7FFFFFFF); },
          "CResFile::Open - Error number directory files in resource file <%s>" },
        { "count above chain", [](Bytes& b) { PutLE32(b, 12, 4); },
          "CResFile::Open - Error number directory files in resource file <%s>" },
        { "chain above count", [](Bytes& b) { PutLE32(b, 12, 2); },
          "CResFile::Open - Error number directory files in resource file <%s>" },
        { "chain loops", [dir](Bytes& b) { PutLE32(b, dir + 88 + 72, dir); },
          "CResFile::Open - Error number directory files in resource file <%s>" },
        { "first entry past end", [](Bytes& b) { PutLE32(b, 16, (int)b.size() - 40); },
          "CResFile::Open - Error read directory in resource file <%s>" },
        { "next entry past end", [dir](Bytes& b) { PutLE32(b, dir + 72, 0x7FFFFF00); },
          "CResFile::Open - Error read directory in resource file <%s>" },
        { "no first entry", [](Bytes& b) { PutLE32(b, 16, -1); },
          "CResFile::Open - Error number directory files in resource file <%s>" },
    };
    for (auto& c : cases)
    {
        Bytes b = good;
        c.mutate(b);
        std::string path = mfWrite("broken.npk", b);
        // Each pass reuses the same path, which is why the handle is closed at the end even though
        // its open failed.
        CResFile* rf = new CResFile(path.c_str());
        EXPECT_EQ(rf->Open(RESMODE_READ), 0) << c.what;
        ASSERT_NE(rf->mfGetError(), nullptr) << c.what;
        EXPECT_EQ(std::string(rf->mfGetError()), Format(c.error, path)) << c.what;
        // Nothing of a failed directory can be read.
        EXPECT_EQ(rf->mfFileRead(0), 0) << c.what;
        EXPECT_EQ(rf->mfFileGetNum("SHeader"), -1) << c.what;
        rf->mfClose();
        delete rf;
    }

    std::string missing = mDir / "none.npk";
    CResFile rf(missing.c_str());
    EXPECT_EQ(rf.Open(RESMODE_READ), 0);
    EXPECT_EQ(std::string(rf.mfGetError()), Format("CResFile::Open - Can't open for read resource file <%s>", missing));
    // The same missing file gives a different text for each mode, and a mode the class does not
    // know is refused by a message of its own.
    EXPECT_EQ(rf.Open(RESMODE_UPDATE), 0);
    EXPECT_EQ(std::string(rf.mfGetError()), Format("CResFile::Open - Can't open for write resource file <%s>", missing));
    EXPECT_EQ(rf.Open(2), 0);
    EXPECT_EQ(std::string(rf.mfGetError()), Format("CResFile::Open - Error access mode for file <%s>", missing));
    rf.mfClose();

    CResFile unnamed("");
    EXPECT_EQ(unnamed.Open(RESMODE_READ), 0);
    EXPECT_STREQ(unnamed.mfGetError(), "CResFile::Open - No Resource name");
}

TEST_F(PackTest, BrokenEntriesAreFailuresNotData)
{
    Bytes good = mfSample();
    int dir = GetLE32(good, 16);
    // e0 is the plain text entry and e1 the packed lump, the two that the cases damage.
    size_t e0 = dir, e1 = dir + 88;
    // A packed entry's data begins with its unpacked size in four bytes, and the stored size
    // includes them. The stream itself is therefore lumpStored - 4 bytes long.
    int lumpAt = GetLE32(good, e1 + 68), lumpStored = GetLE32(good, e1 + 64);
    const char* readError = "CResFile::mfFileRead - Error read file <%s> in resource file <%s>";
    struct SCase
    {
        const char* what;
        std::function<void(Bytes&)> mutate;
        int entry;
        const char* error;
    };
    // A two-byte match yields at most 18 bytes, so a stream cannot unpack to more than 9 times its
    // length; one byte above that is refused. A claim of 10001 passes this limit but fails because
    // the stream yields only 10000. The plain cases put the size or the offset outside the file or
    // below zero.
    SCase cases[] = {
        { "unknown kind", [=](Bytes& b) { PutLE32(b, e1 + 84, 1); }, 1, readError },
        { "packed below 4 bytes", [=](Bytes& b) { PutLE32(b, e1 + 64, 3); }, 1, readError },
        { "unpacked size 0", [=](Bytes& b) { PutLE32(b, lumpAt, 0); }, 1,
          "CResFile::mfFileRead - Can't allocate 0 memory for file <%s> in resource file <%s>" },
        { "unpacked size negative", [=](Bytes& b) { PutLE32(b, lumpAt, -5); }, 1, readError },
        { "unpacked beyond the stream", [=](Bytes& b) { PutLE32(b, lumpAt, (lumpStored - 4) * 9 + 1); }, 1, readError },
        { "unpacked above what it holds", [=](Bytes& b) { PutLE32(b, lumpAt, GetLE32(b, lumpAt) + 1); }, 1, readError },
        { "stream cut", [=](Bytes& b) { PutLE32(b, e1 + 64, lumpStored - 7); }, 1, readError },
        { "plain past end", [=](Bytes& b) { PutLE32(b, e0 + 64, (int)b.size()); }, 0, readError },
        { "plain offset past end", [=](Bytes& b) { PutLE32(b, e0 + 68, 0x7FFFFFF0); }, 0, readError },
        { "negative offset", [=](Bytes& b) { PutLE32(b, e0 + 68, -100); }, 0, readError },
        { "negative size", [=](Bytes& b) { PutLE32(b, e0 + 64, -1); }, 0, readError },
        { "empty plain entry", [=](Bytes& b) { PutLE32(b, e0 + 64, 0); }, 0,
          "CResFile::mfFileRead - Can't allocate 0 memory for file <%s> in resource file <%s>" },
    };
    const char* names[] = { "SHeader", "SObjects" };
    for (auto& c : cases)
    {
        Bytes b = good;
        c.mutate(b);
        std::string path = mfWrite("entries.npk", b);
        CResFile* rf = new CResFile(path.c_str());
        // The open succeeds because the directory chain is intact. Damage inside an entry shows
        // only when that entry is read.
        ASSERT_EQ(rf->Open(RESMODE_READ), 1) << c.what;
        std::string expect = Format(c.error, names[c.entry], path);
        EXPECT_EQ(rf->mfFileRead(c.entry), 0) << c.what;
        EXPECT_EQ(std::string(rf->mfGetError() ? rf->mfGetError() : ""), expect) << c.what;
        // A failed read must leave no block behind. Otherwise the next read would find it in the
        // cache and report success, which the repeated call checks.
        EXPECT_EQ(rf->mfFileGetBuf(c.entry), nullptr) << c.what;
        EXPECT_EQ(rf->mfFileRead(c.entry), 0) << c.what;
        // Large enough for the whole lump, so the failure comes from the entry and not from a lack
        // of room.
        Bytes into(mLump.size() + 64);
        EXPECT_EQ(rf->mfFileReadInto(c.entry, into.data()), 0) << c.what;
        EXPECT_EQ(rf->mfFileRead2(c.entry, 1), nullptr) << c.what;
        // The other entries are still good.
        EXPECT_EQ(rf->mfFileRead(2), (int)mNoise.size()) << c.what;
        rf->mfClose();
        delete rf;
    }

    std::string path = mfWrite("entries.npk", good);
    CResFile rf(path.c_str());
    ASSERT_EQ(rf.Open(RESMODE_READ), 1);
    // The error names mfFileRead although mfFileReadInto was called, so a test on the text must
    // expect that name.
    EXPECT_EQ(rf.mfFileReadInto(0, nullptr), 0);
    EXPECT_EQ(std::string(rf.mfGetError()),
              Format("CResFile::mfFileRead - data is NULL for file <%s> in resource file <%s>", "SHeader", path));
    // 3 is one past the last entry of the sample.
    EXPECT_EQ(rf.mfFileRead(3), 0);
    EXPECT_EQ(std::string(rf.mfGetError()), Format("CResFile::mfFileRead - error file number in resource file <%s>", path));
    EXPECT_EQ(rf.mfFileGetBuf(-1), nullptr);
    EXPECT_EQ(std::string(rf.mfGetError()), Format("CResFile::mfFileGetBuf - error file number in resource file <%s>", path));
    rf.mfClose();
}

TEST_F(PackTest, LengthOfAPackedEntryIsOnlyASizeTheReadTakes)
{
    Bytes good = mfSample();
    int dir = GetLE32(good, 16);
    int lumpAt = GetLE32(good, dir + 88 + 68), lumpStored = GetLE32(good, dir + 88 + 64);
    // A negative size, one byte above the limit of 9 per stream byte, and the largest int. The
    // length is refused for the sizes the read refuses, so a caller never allocates room for them.
    int bad[] = { -5, (lumpStored - 4) * 9 + 1, 0x7FFFFFFF };
    for (int size : bad)
    {
        Bytes b = good;
        PutLE32(b, lumpAt, size);
        std::string path = mfWrite("length.npk", b);
        CResFile* rf = new CResFile(path.c_str());
        ASSERT_EQ(rf->Open(RESMODE_READ), 1) << size;
        EXPECT_EQ(rf->mfFileLength(1), -1) << size;
        // The length call reports the failure in the words of mfFileRead, with the entry's stored
        // name.
        EXPECT_EQ(std::string(rf->mfGetError() ? rf->mfGetError() : ""),
                  Format("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", "SObjects", path))
            << size;
        rf->mfClose();
        delete rf;
    }
}

TEST_F(PackTest, ShortReadLeavesNoBlock)
{
    std::string path = mfWrite("short.npk", mfSample());
    CResFile* rf = new CResFile(path.c_str());
    ASSERT_EQ(rf->Open(RESMODE_READ), 1);
    // The file loses its data after the directory was read.
    ASSERT_EQ(truncate(path.c_str(), 25), 0);
    EXPECT_EQ(rf->mfFileRead(0), 0);
    EXPECT_EQ(std::string(rf->mfGetError()),
              Format("CResFile::mfFileRead - Error read file <%s> in resource file <%s>", "SHeader", path));
    EXPECT_EQ(rf->mfFileGetBuf(0), nullptr);
    EXPECT_EQ(rf->mfFileRead(1), 0);
    EXPECT_EQ(rf->mfFileGetBuf(1), nullptr);
    rf->mfClose();
    delete rf;
}

TEST_F(PackTest, EntryNamesAreTerminated)
{
    std::string name(63, 'n');
    CPackWriter w;
    // The name field has 64 bytes including the terminating zero, so 63 characters fit and 64 are
    // refused.
    ASSERT_FALSE(w.mfAdd(name + "x", "a", 1, PACK_PLAIN));
    ASSERT_TRUE(w.mfAdd(name, "abc", 3, PACK_PLAIN));
    Bytes b = w.mfBuild();
    b[GetLE32(b, 16) + 63] = 'X';       // no terminating zero in the file
    std::string path = mfWrite("names.npk", b);
    CResFile rf(path.c_str());
    ASSERT_EQ(rf.Open(RESMODE_READ), 1);
    // The reader has to end the name itself at byte 63. Taking the field as it stands would run on
    // into the stored size and the lookup would fail.
    EXPECT_EQ(rf.mfFileGetNum(name.c_str()), 0);
    EXPECT_EQ(rf.mfFileRead(0), 3);
    rf.mfClose();
}

TEST_F(PackTest, CreateModeWritesAnEmptyPack)
{
    std::string path = mDir / "New.npk";
    CResFile* rf = new CResFile(path.c_str());
    ASSERT_EQ(rf->Open(RESMODE_CREATE), 1);
    // Opening an open handle again succeeds, even with a different mode, and does not start a read
    // of the empty pack. After the close below, the same mode fails.
    EXPECT_EQ(rf->Open(RESMODE_READ), 1);     // already open
    rf->mfClose();
    delete rf;
    Bytes b = ReadBytes(path);
    // An empty pack is the header alone: 20 bytes with the magic, version 1, count 0 and -1 in
    // place of a first entry.
    ASSERT_EQ(b.size(), 20u);
    EXPECT_EQ(memcmp(b.data(), "NPCK", 4), 0);
    EXPECT_EQ(GetLE32(b, 4), 1);
    EXPECT_EQ(GetLE32(b, 12), 0);
    EXPECT_EQ(GetLE32(b, 16), -1);

    rf = new CResFile(path.c_str());
    EXPECT_EQ(rf->Open(RESMODE_READ), 0);
    EXPECT_EQ(std::string(rf->mfGetError()), Format("CResFile::Open - Empty resource file <%s>", path));
    rf->mfClose();
    delete rf;

    // Creating a pack does not create the folders on its path.
    CResFile bad((mDir / "no/folder/x.npk").c_str());
    EXPECT_EQ(bad.Open(RESMODE_CREATE), 0);
    EXPECT_EQ(std::string(bad.mfGetError()),
              Format("CResFile::Open - Can't create resource file <%s>", mDir / "no/folder/x.npk"));
}

// ---------------------------------------------------------------- the cache

static float gfClock;
// Hands the cache a time that the tests set through gfClock, so the age of a slot does not depend
// on the real clock.
static float TestClock() { return gfClock; }

class PackCacheTest : public PackTest
{
protected:
    // Catches the fatal message of a full cache in mFatal, where the tests can read it.
    CCaptureSystem mSys;
    std::vector<std::string> mPaths;

    void SetUp() override
    {
        PackTest::SetUp();
        // Ten packs are more than the eight slots, which forces slots to be reused or refused.
        // Their contents are equal, so only the path tells them apart.
        Bytes pack = mfSample();
        for (int i = 0; i < 10; i++)
            mPaths.push_back(mfWrite("pack" + std::to_string(i) + ".npk", pack));
        gfClock = 0;
        SetResFileClock(TestClock);
        // Stamps left by earlier tests come from another clock and could be later than the small
        // times used here, which would spoil the order of age.
        for (int i = 0; i < RES_CACHE_SIZE; i++)
            GetResCache()[i].fLastUse = 0;
    }
    void TearDown() override
    {
        // Taken out again so that tests outside this fixture do not run on gfClock.
        SetResFileClock(nullptr);
        PackTest::TearDown();
    }
    // The path is empty once the slot has been given up, which is how the tests see that a close
    // really took place.
    static const char* Path(int slot) { return GetResCache()[slot].szPath; }
};

TEST_F(PackCacheTest, SharedSlotStaysHeldWhileAnyHandleLives)
{
    CResFile* a = new CResFile(mPaths[0].c_str());
    std::string upper = mPaths[0];
    // The path ends in pack0.npk, nine characters, and the first five of them are put in capitals.
    // The two spellings must share one slot.
    upper.replace(upper.size() - 9, 5, "PACK0");
    CResFile* b = new CResFile(upper.c_str());
    EXPECT_EQ(a->mnSlot, b->mnSlot);
    ASSERT_EQ(b->Open(RESMODE_READ), 1);
    delete a;
    // b still holds the slot after a is gone, so the flag must stay set until the last holder
    // leaves.
    EXPECT_TRUE(GetResCache()[b->mnSlot].nFlags & RESF_INUSE);

    // Seven more live handles fill the cache: b's slot may not be taken.
    std::vector<CResFile*> held;
    for (int i = 1; i < 8; i++)
        held.push_back(new CResFile(mPaths[i].c_str()));
    // Eight handles are alive: b and the seven in held. The constructor reports the fatal error
    // and throws, and the slots in use are left as they were.
    EXPECT_THROW(new CResFile(mPaths[8].c_str()), const char*);
    EXPECT_EQ(mSys.mFatal, "CResFile::CResFile: Couldn't find free Cache items");
    EXPECT_EQ(b->mfFileRead(0), (int)mText.size());
    // The slot keeps the spelling of the handle that first took it, not the capitals b was given.
    EXPECT_STREQ(b->mfGetPath(), mPaths[0].c_str());
    for (CResFile* h : held)
        delete h;
    b->mfClose();
    delete b;
}

TEST_F(PackCacheTest, ClosingOneHandleKeepsTheOthersBlocks)
{
    CResFile* a = new CResFile(mPaths[0].c_str());
    CResFile* b = new CResFile(mPaths[0].c_str());
    ASSERT_EQ(a->Open(RESMODE_READ), 1);
    ASSERT_EQ(b->Open(RESMODE_READ), 1);
    ASSERT_EQ(b->mfFileRead(1), (int)mLump.size());
    const unsigned char* block = (const unsigned char*)b->mfFileGetBuf(1);

    // The close returns 1 but only records the request, since b still uses the slot. The block
    // must stay at the same address, because b's caller may hold the pointer.
    EXPECT_EQ(a->mfClose(), 1);
    delete a;
    EXPECT_EQ(b->mfFileGetBuf(1), block);
    EXPECT_TRUE(std::equal(mLump.begin(), mLump.end(), block));
    EXPECT_EQ(b->mfFileRead(0), (int)mText.size());
    int slot = b->mnSlot;
    EXPECT_STREQ(Path(slot), mPaths[0].c_str());

    // Now b is the only holder, so the slot is emptied at once, before the handle is deleted.
    b->mfClose();
    EXPECT_STREQ(Path(slot), "");
    delete b;
}

TEST_F(PackCacheTest, AskedCloseHappensWhenTheLastHandleGoes)
{
    CResFile* a = new CResFile(mPaths[0].c_str());
    CResFile* b = new CResFile(mPaths[0].c_str());
    ASSERT_EQ(a->Open(RESMODE_READ), 1);
    int slot = a->mnSlot;
    // b was never opened, yet its existence alone puts off the close that a asked for. Deleting b
    // then carries it out.
    a->mfClose();
    delete a;
    EXPECT_STREQ(Path(slot), mPaths[0].c_str());
    delete b;
    EXPECT_STREQ(Path(slot), "");
    EXPECT_FALSE(GetResCache()[slot].nFlags);

    // Closing everything while a handle lives waits for that handle.
    CResFile* c = new CResFile(mPaths[1].c_str());
    ASSERT_EQ(c->Open(RESMODE_READ), 1);
    ASSERT_EQ(c->mfFileRead(0), (int)mText.size());
    CResFile::mfCloseAll();
    // The block stays readable after mfCloseAll for as long as c lives.
    EXPECT_NE(c->mfFileGetBuf(0), nullptr);
    slot = c->mnSlot;
    delete c;
    EXPECT_STREQ(Path(slot), "");
}

TEST_F(PackCacheTest, LeastRecentlyTakenFreeSlotIsReused)
{
    // Each pack taken at its own time and released without closing.
    int slotOf[8];
    for (int i = 0; i < 8; i++)
    {
        // Pack i is stamped 10 + i. Its slot number is recorded and not assumed, since the choice
        // of slot is up to the cache.
        gfClock = 10.0f + i;
        CResFile* rf = new CResFile(mPaths[i].c_str());
        ASSERT_EQ(rf->Open(RESMODE_READ), 1);
        slotOf[i] = rf->mnSlot;
        delete rf;
    }
    // Pack 0 is taken again, so pack 1 is now the oldest.
    gfClock = 20;
    // Building the handle is enough to stamp the slot with 20; no open is needed. The oldest stamp
    // left is then 11, that of pack 1.
    delete new CResFile(mPaths[0].c_str());
    gfClock = 21;
    CResFile* rf = new CResFile(mPaths[8].c_str());
    EXPECT_EQ(rf->mnSlot, slotOf[1]);
    EXPECT_STREQ(Path(slotOf[1]), mPaths[8].c_str());
    delete rf;

    // With seven live handles the one released slot is the one taken.
    std::vector<CResFile*> held;
    // Pack 1 has lost its slot to pack 8, and pack 5 is left out on purpose. Six handles here and
    // one on pack 8 make seven, so the slot of pack 5 is the only one free.
    for (int i = 0; i < 8; i++)
        if (i != 1 && i != 5)
            held.push_back(new CResFile(mPaths[i].c_str()));
    held.push_back(new CResFile(mPaths[8].c_str()));
    gfClock = 30;
    rf = new CResFile(mPaths[9].c_str());
    EXPECT_EQ(rf->mnSlot, slotOf[5]);
    // Pack 5 has just lost its slot to pack 9, and eight handles are alive, so there is no slot to
    // load it into again.
    EXPECT_THROW(new CResFile(mPaths[5].c_str()), const char*);
    delete rf;
    for (CResFile* h : held)
        delete h;

    // No handle is alive any more, so the slots are emptied at once and not later.
    CResFile::mfCloseAll();
    for (int i = 0; i < RES_CACHE_SIZE; i++)
        EXPECT_STREQ(Path(i), "");
}

// ---------------------------------------------------------------- the pack tool

#include "ChildRun.h"

namespace {
// Runs tools/NorvaPack in the folder; its exit code, its errors in err.
int RunPackTool(const CTempDir& dir, std::vector<std::string> args, std::string& err)
{
    // NORVA_BUILD names the build folder that holds the tool. Without it the result is -2, which
    // matches none of the exit codes expected below, so those tests fail and do not pass
    // unnoticed.
    const char* build = getenv("NORVA_BUILD");
    if (!build)
        return -2;
    // The child runs in the temporary folder, so the file names in args are relative to it, and
    // its error output is read from stderr.txt there.
    pid_t pid = StartChild(dir.mfPath(), std::string(build) + "/tools/NorvaPack", std::move(args), nullptr, false);
    int code = WaitChild(pid, 30);
    err = ReadFile(dir / "stderr.txt");
    return code;
}
}

TEST(PackTool, WritesAPackTheEngineReads)
{
    CTempDir dir;
    WriteFile(dir / "a.txt", std::string("alpha"));
    std::string err;
    ASSERT_EQ(RunPackTool(dir, { "out.npk", "-s", "Alpha=a.txt" }, err), 0) << err;
    // This test does not use the pack fixture, so it empties the cache itself before it opens the
    // new file.
    CResFile::mfCloseAll();
    CResFile rf((dir / "out.npk").c_str());
    ASSERT_EQ(rf.Open(RESMODE_READ), 1) << rf.mfGetError();
    // The entry is named before the equals sign and its content comes from the file after it. It
    // was added as Alpha and is found as alpha, with the 5 bytes of the text.
    EXPECT_EQ(rf.mfFileReadByName("alpha"), 5);
    rf.mfClose();
}

TEST(PackTool, RefusesWhatTheEngineCannotRead)
{
    // The engine cannot read an entry of size 0, so the tool refuses to write one, whether packed
    // or not. In the first case a good file precedes the empty one, and still no pack may appear.
    struct { std::vector<std::string> args; const char* message; } cases[] = {
        { { "out.npk", "a.txt", "empty.txt" }, "empty.txt is empty" },
        { { "out.npk", "-z", "Void=empty.txt" }, "empty.txt is empty" },
        { { "out.npk", "-s" }, "no files for out.npk" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // A new folder for each case, so an out.npk from one cannot be mistaken for the result of
        // another.
        CTempDir dir;
        WriteFile(dir / "a.txt", std::string("alpha"));
        WriteFile(dir / "empty.txt", std::string());
        std::string err;
        EXPECT_EQ(RunPackTool(dir, c.args, err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(access((dir / "out.npk").c_str(), F_OK), 0);  // nothing written
    }
}
