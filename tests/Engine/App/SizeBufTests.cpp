// Message buffer operations.
#include "CmdTestSupport.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstring>

// The buffer starts zeroed and each test gives it storage with MSG_Alloc. TearDown hands that
// storage back before the base fixture's own teardown runs.
class SizeBuf : public CmdFixture
{
protected:
    SSizeBuf buf = {};
    void TearDown() override
    {
        gpMalloc->Free(buf.mpData);
        CmdFixture::TearDown();
    }
};

TEST_F(SizeBuf, AllocRewindClear)
{
    buf.mnReadPos = 3;
    buf.mbBadRead = 1;
    MSG_Alloc(&buf, 10);
    // A request of 10 bytes is raised to 256.
    EXPECT_EQ(buf.mnMaxSize, 256);
    EXPECT_EQ(buf.mnReadPos, 3);   // left as it was
    MSG_WriteData(&buf, "abc", 3);
    buf.mnBitPos = 5;
    MSG_Rewind(&buf);
    EXPECT_EQ(buf.mnCurSize, 0);
    EXPECT_EQ(buf.mnBitPos, 0);
    EXPECT_EQ(buf.mnReadPos, 3);
    MSG_Clear(&buf);
    EXPECT_EQ(buf.mnReadPos, 0);
    EXPECT_EQ(buf.mbBadRead, 0);
}

TEST_F(SizeBuf, OverflowIsFatalUnlessAllowed)
{
    MSG_Alloc(&buf, 256);
    MSG_GetSpace(&buf, 250);
    // 250 + 7 = 257 is one byte too many for 256. The refused request leaves the size at 250.
    EXPECT_THROW(MSG_GetSpace(&buf, 7), const char*);
    EXPECT_EQ(sys.mFatal, "MSG_GetSpace: overflow without allowoverflow set\n");
    EXPECT_EQ(buf.mnCurSize, 250);

    buf.mbAllowOverflow = 1;
    // The flag permits dropping old content, but a request larger than the whole buffer stays
    // fatal.
    EXPECT_THROW(MSG_GetSpace(&buf, 257), const char*);
    EXPECT_EQ(sys.mFatal, "MSG_GetSpace: 257 is > full buffer size\n");

    // Now the same 250 + 7 empties the buffer and hands out its start, so only the 7 new bytes
    // count.
    unsigned char* p = MSG_GetSpace(&buf, 7);
    EXPECT_EQ(p, buf.mpData);
    EXPECT_EQ(buf.mnCurSize, 7);
    EXPECT_EQ(buf.mbOverflowed, 1);
    EXPECT_TRUE(sys.mfSaid("SZ_GetSpace: overflow\n"));
}

TEST_F(SizeBuf, AppendStringKeepsOneText)
{
    MSG_Alloc(&buf, 256);
    MSG_AppendString(&buf, "ab");
    MSG_AppendString(&buf, "cd");
    // "ab" takes 3 bytes with its zero. "cd" overwrites that zero, giving 2 + 3 = 5.
    EXPECT_EQ(buf.mnCurSize, 5);
    EXPECT_STREQ((char*)buf.mpData, "abcd");
    unsigned char b = 7;
    MSG_WriteData(&buf, &b, 1);
    MSG_AppendString(&buf, "e");
    // The last byte is 7, not a zero, so nothing is overwritten: 5 + 1 + 2 = 8.
    EXPECT_EQ(buf.mnCurSize, 8);
    EXPECT_EQ(memcmp(buf.mpData, "abcd\0\7e\0", 8), 0);

    // Overflowing in the middle of a text starts the buffer afresh with the whole text.
    buf.mbAllowOverflow = 1;
    MSG_Clear(&buf);
    MSG_AppendString(&buf, std::string(250, 'x').c_str());
    MSG_AppendString(&buf, "0123456789");
    // 250 + 11 would be 261, so only the new text and its zero remain.
    EXPECT_EQ(buf.mnCurSize, 11);
    EXPECT_STREQ((char*)buf.mpData, "0123456789");
}

TEST_F(SizeBuf, FindString)
{
    MSG_Alloc(&buf, 256);
    MSG_WriteData(&buf, "one\0two\0tw", 10);
    EXPECT_EQ(MSG_FindString(&buf, "two"), (char*)buf.mpData + 4);
    // A match must end at a terminator but may begin inside a text, so a suffix is found.
    EXPECT_EQ(MSG_FindString(&buf, "wo"), (char*)buf.mpData + 5);
    EXPECT_EQ(MSG_FindString(&buf, "tw"), nullptr);    // the tail has no terminator inside the buffer
    EXPECT_EQ(MSG_FindString(&buf, "three"), nullptr);
    EXPECT_EQ(MSG_FindString(&buf, ""), nullptr);
    EXPECT_EQ(MSG_FindString(&buf, nullptr), nullptr);
    EXPECT_EQ(MSG_FindString(nullptr, "one"), nullptr);
}
