// Bit packing and the fixed-size values of network messages.
#include "NetTestSupport.h"
#include <cmath>
#include <cstring>

namespace {

// Writes values into a buffer, rewinds it and reads them back, checking the results, the byte
// count and the read position. The buffer starts full of 0xcd, so a writer that left old bits in a
// byte would be caught. Values share one bit stream: fixed-size values may start inside a byte,
// while strings first move to a byte boundary. Other tests give the readers too little data and
// expect mbBadRead, with the position kept inside the message.
struct Buf
{
    unsigned char data[8192];
    SSizeBuf msg;
    explicit Buf(int size = 8192)
    {
        memset(data, 0xcd, sizeof data);
        memset(&msg, 0, sizeof msg);
        msg.mpData = data;
        msg.mnMaxSize = size;
    }
};

// A negative width asks for a signed read; expect is the value after cutting to the width, so
// 0x7ff in 10 bits gives 0x3ff, and -16 in 8 unsigned bits gives 240.
struct BitCase { int value; int bits; int expect; };

TEST(NetMessage, BitFieldsRoundTripWithExactWidths)
{
    const BitCase cases[] = {
        { 1, 1, 1 }, { 5, 3, 5 }, { 240, 8, 240 }, { -16, -8, -16 }, { -16, 8, 240 },
        { 0x1fff, 13, 0x1fff }, { -1, -3, -1 }, { 3, -3, 3 }, { 0x12345678, 32, 0x12345678 },
        { -2, 32, -2 }, { 0x3ff, 10, 0x3ff }, { 0x7ff, 10, 0x3ff }, { -40000, -31, -40000 },
    };
    Buf b;
    int totalBits = 0;
    for (const BitCase& c : cases)
    {
        gNet.mfMSG_WriteBits(&b.msg, c.value, c.bits);
        totalBits += std::abs(c.bits);
    }
    // The widths add up to 162 bits, rounded up to 21 bytes.
    EXPECT_EQ(b.msg.mnCurSize, (totalBits + 7) / 8);
    gNet.mfMSG_BeginReading(&b.msg);
    for (const BitCase& c : cases)
        EXPECT_EQ(gNet.mfMSG_ReadBits(&b.msg, c.bits), c.expect) << c.value << "/" << c.bits;
    EXPECT_EQ(gNet.mfMSG_BitsRead(&b.msg), totalBits);
    EXPECT_FALSE(b.msg.mbBadRead);
}

TEST(NetMessage, BitsAreLeastSignificantFirst)
{
    Buf b;
    gNet.mfMSG_WriteBits(&b.msg, 1, 1);
    // Ten set bits: the first 8 fill byte 0, the other two become the low bits of byte 1, whose
    // upper bits are cleared from 0xcd.
    gNet.mfMSG_WriteBits(&b.msg, 0x1ff, 9);
    EXPECT_EQ(b.msg.mnCurSize, 2);
    EXPECT_EQ(b.data[0], 0xff);
    EXPECT_EQ(b.data[1], 0x03);
}

TEST(NetMessage, FixedSizeValuesRoundTrip)
{
    Buf b;
    gNet.mfMSG_WriteBits(&b.msg, 1, 3);           // start off the byte boundary
    gNet.mfMSG_WriteByte(&b.msg, 200);
    gNet.mfMSG_WriteByte(&b.msg, -5);
    gNet.mfMSG_WriteShort(&b.msg, -1234);
    gNet.mfMSG_WriteLong(&b.msg, -123456789);
    gNet.mfMSG_WriteFloat(&b.msg, 3.25f);
    gNet.mfMSG_WriteCoord(&b.msg, -1.5f);
    // The coordinate keeps 8 bits of fraction, rounded down: 0.999 * 256 gives 255, so 100.999
    // returns as 100 + 255 / 256.
    gNet.mfMSG_WriteCoord(&b.msg, 100.999f);
    gNet.mfMSG_WriteAngle16(&b.msg, 90.5f);
    gNet.mfMSG_WriteAngle16(&b.msg, -45.0f);
    float v[3] = { 1.5f, -2.25f, 1e10f };
    gNet.mfMSG_WriteVector(&b.msg, v);
    EXPECT_EQ(b.msg.mnCurSize, (3 + 8 + 8 + 16 + 32 + 32 + 24 + 24 + 16 + 16 + 96 + 7) / 8);

    gNet.mfMSG_BeginReading(&b.msg);
    EXPECT_EQ(gNet.mfMSG_ReadBits(&b.msg, 3), 1);
    EXPECT_EQ(gNet.mfMSG_ReadByte(&b.msg), 200);
    // The byte written for -5 is 251 when read as unsigned; the signed reader gives -5 back.
    EXPECT_EQ(gNet.mfMSG_ReadChar(&b.msg), -5);
    EXPECT_EQ(gNet.mfMSG_ReadShort(&b.msg), -1234);
    EXPECT_EQ(gNet.mfMSG_ReadLong(&b.msg), -123456789);
    EXPECT_EQ(gNet.mfMSG_ReadFloat(&b.msg), 3.25f);
    EXPECT_EQ(gNet.mfMSG_ReadCoord(&b.msg), -1.5f);
    EXPECT_EQ(gNet.mfMSG_ReadCoord(&b.msg), 100.0f + 255.0f / 256.0f);
    EXPECT_EQ(gNet.mfMSG_ReadAngle16(&b.msg), 90.5f);
    EXPECT_EQ(gNet.mfMSG_ReadAngle16(&b.msg), -45.0f);
    float r[3];
    gNet.mfMSG_ReadVector(&b.msg, r);
    EXPECT_EQ(r[0], v[0]);
    EXPECT_EQ(r[1], v[1]);
    EXPECT_EQ(r[2], v[2]);
    EXPECT_FALSE(b.msg.mbBadRead);
}

TEST(NetMessage, CoordinateTravelsAsShortAndByte)
{
    Buf b;
    gNet.mfMSG_WriteCoord(&b.msg, -1.5f);
    gNet.mfMSG_BeginReading(&b.msg);
    // The whole part is rounded down, not towards zero: -1.5 is -2 plus 0.5, and 0.5 * 256 = 128.
    EXPECT_EQ(gNet.mfMSG_ReadShort(&b.msg), -2);
    EXPECT_EQ(gNet.mfMSG_ReadByte(&b.msg), 128);
}

TEST(NetMessage, StringAfterBitsSkipsOneWholeByte)
{
    Buf b;
    gNet.mfMSG_WriteBits(&b.msg, 5, 3);
    gNet.mfMSG_WriteString(&b.msg, "hello");
    // The 3 bits use byte 0; alignment passes over byte 1 too, so the 6 bytes of text and zero
    // start at byte 2.
    EXPECT_EQ(b.msg.mnCurSize, 2 + 6);
    EXPECT_EQ(memcmp(b.data + 2, "hello", 6), 0);
    // A null string is written as an empty one; after a string the stream is already aligned, so
    // this costs 1 byte.
    gNet.mfMSG_WriteString(&b.msg, nullptr);
    EXPECT_EQ(b.msg.mnCurSize, 9);
    EXPECT_EQ(b.data[8], 0);

    gNet.mfMSG_BeginReading(&b.msg);
    EXPECT_EQ(gNet.mfMSG_ReadBits(&b.msg, 3), 5);
    EXPECT_STREQ(gNet.mfMSG_ReadString(&b.msg), "hello");
    EXPECT_STREQ(gNet.mfMSG_ReadString(&b.msg), "");
    EXPECT_FALSE(b.msg.mbBadRead);
}

// Aligning after a partly read last byte has no byte left to skip: the read
// position stops at the size and the read is bad, so that what is left to
// read never comes out negative.
TEST(NetMessage, AlignAfterAPartlyReadLastByteStopsAtTheEnd)
{
    // A partly read byte is already counted in mnReadPos, and aligning then skips one more: 3 bits
    // of a 3-byte message move it to 1, then 2. With 8 bits or none read there is nothing to skip.
    struct { int size; int bits; int pos; bool bad; } cases[] = {
        { 1, 3, 1, true }, { 1, 8, 1, false }, { 2, 3, 2, false }, { 3, 3, 2, false },
        { 2, 11, 2, true }, { 1, 0, 0, false },
    };
    for (auto& c : cases)
    {
        Buf b;
        memset(b.data, 0x41, c.size);
        b.msg.mnCurSize = c.size;
        gNet.mfMSG_BeginReading(&b.msg);
        if (c.bits)
            gNet.mfMSG_ReadBits(&b.msg, c.bits);
        gNet.mfMSG_ReadAlign(&b.msg);
        EXPECT_EQ(b.msg.mnReadPos, c.pos) << c.size << "/" << c.bits;
        EXPECT_EQ((bool)b.msg.mbBadRead, c.bad) << c.size << "/" << c.bits;
    }

    Buf b;                                        // 3 bits of a 1-byte message, then a string
    b.data[0] = 5;
    b.msg.mnCurSize = 1;
    gNet.mfMSG_BeginReading(&b.msg);
    gNet.mfMSG_ReadBits(&b.msg, 3);
    EXPECT_STREQ(gNet.mfMSG_ReadString(&b.msg), "");
    EXPECT_TRUE(b.msg.mbBadRead);
    EXPECT_EQ(b.msg.mnReadPos, 1);
    EXPECT_GE(b.msg.mnCurSize - b.msg.mnReadPos, 0);
}

TEST(NetMessage, LongReceivedStringIsCutAt2047)
{
    Buf b;
    memset(b.data, 'x', 3000);
    b.data[3000] = 0;
    b.msg.mnCurSize = 3001;
    gNet.mfMSG_BeginReading(&b.msg);
    EXPECT_EQ(strlen(gNet.mfMSG_ReadString(&b.msg)), 2047u);
    // The other characters and the zero stay unread, so the next read would go on inside the text.
    EXPECT_EQ(b.msg.mnReadPos, 2047);
    EXPECT_FALSE(b.msg.mbBadRead);
}

TEST(NetMessage, StringWriterTakes2046CharactersAndStopsAt2047)
{
    std::string ok(2046, 'a');
    Buf b;
    gNet.mfMSG_WriteString(&b.msg, ok.c_str());
    // 2046 characters and the zero; the writer's limit keeps its strings below the reader's cut of
    // 2047.
    EXPECT_EQ(b.msg.mnCurSize, 2047);
    std::string bad(2047, 'a');
    EXPECT_EXIT({ Buf c; gNet.mfMSG_WriteString(&c.msg, bad.c_str()); }, testing::ExitedWithCode(1),
                "CNet::mfMSG_WriteString: MAX_STRING_CHARS");
}

TEST(NetMessage, BadWidthIsFatal)
{
    // Width 0, widths above 32 and -32 are refused; the round trip above shows that 32 and -31 are
    // taken.
    EXPECT_EXIT({ Buf c; gNet.mfMSG_WriteBits(&c.msg, 1, 0); }, testing::ExitedWithCode(1),
                "CNet::mfMSG_WriteBits: bad numbits: 0");
    EXPECT_EXIT({ Buf c; gNet.mfMSG_WriteBits(&c.msg, 1, 33); }, testing::ExitedWithCode(1), "bad numbits: 33");
    EXPECT_EXIT({ Buf c; gNet.mfMSG_WriteBits(&c.msg, 1, -32); }, testing::ExitedWithCode(1), "bad numbits: -32");
}

TEST(NetMessage, WriteWithFewerThanFourFreeBytesOverflows)
{
    Buf b(16);
    b.msg.mnCurSize = 13;
    // A write needs 4 free bytes however few bits it has: with 3 of 16 left even one bit is
    // refused and the size stays.
    gNet.mfMSG_WriteBits(&b.msg, 1, 1);
    EXPECT_TRUE(b.msg.mbOverflowed);
    EXPECT_EQ(b.msg.mnCurSize, 13);
    Buf c(16);
    c.msg.mnCurSize = 12;
    gNet.mfMSG_WriteLong(&c.msg, 7);
    EXPECT_FALSE(c.msg.mbOverflowed);
    EXPECT_EQ(c.msg.mnCurSize, 16);
}

// Reads past the data: fixed-size readers fail in place, the bit reader
// and the string reader stop at the end; nothing beyond it is touched.
TEST(NetMessage, ReadsPastTheEndSetBadReadAndStayInside)
{
    Buf b;
    gNet.mfMSG_WriteBits(&b.msg, 0xabcdef, 24);
    gNet.mfMSG_BeginReading(&b.msg);
    EXPECT_EQ(gNet.mfMSG_ReadLong(&b.msg), -1);
    EXPECT_TRUE(b.msg.mbBadRead);
    EXPECT_EQ(b.msg.mnReadPos, 0);
    EXPECT_EQ(gNet.mfMSG_ReadFloat(&b.msg), -1.0f);

    struct { int (*read)(SSizeBuf*); int need; } readers[] = {
        { [](SSizeBuf* m) { return gNet.mfMSG_ReadChar(m); }, 1 },
        { [](SSizeBuf* m) { return gNet.mfMSG_ReadByte(m); }, 1 },
        { [](SSizeBuf* m) { return gNet.mfMSG_ReadShort(m); }, 2 },
        { [](SSizeBuf* m) { return gNet.mfMSG_ReadLong(m); }, 4 },
    };
    for (auto& r : readers)
    {
        Buf e;
        // One byte less than the value needs must give -1 with the position unmoved.
        e.msg.mnCurSize = r.need - 1;
        gNet.mfMSG_BeginReading(&e.msg);
        EXPECT_EQ(r.read(&e.msg), -1);
        EXPECT_TRUE(e.msg.mbBadRead);
        EXPECT_EQ(e.msg.mnReadPos, 0);
    }

    Buf c;                                        // bit reader
    gNet.mfMSG_WriteBits(&c.msg, 3, 2);
    gNet.mfMSG_BeginReading(&c.msg);
    // A field that runs out returns 0, not the bits that were there.
    EXPECT_EQ(gNet.mfMSG_ReadBits(&c.msg, 9), 0);      // one byte holds only 8
    EXPECT_TRUE(c.msg.mbBadRead);
    EXPECT_LE(c.msg.mnReadPos, c.msg.mnCurSize);

    Buf d;                                        // string without its zero
    memcpy(d.data, "abc", 3);
    d.msg.mnCurSize = 3;
    gNet.mfMSG_BeginReading(&d.msg);
    // Without a zero the text ends with the data: it is returned, but the read is flagged.
    EXPECT_STREQ(gNet.mfMSG_ReadString(&d.msg), "abc");
    EXPECT_TRUE(d.msg.mbBadRead);
    EXPECT_EQ(d.msg.mnReadPos, 3);
}

} // namespace
