// Network messages: the bit writer and reader and the fixed-size values on
// them. Every read is bounded by the message's current size: a read past it
// sets the bad-read flag instead of touching memory beyond the data.
#include "Engine/Net/Net.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Packs values into a byte buffer from the lowest bit up and unpacks them in the same order, so
// reader and writer must make matching calls. Fixed-size values go through mfMSG_WriteBits and
// mfMSG_ReadBits; strings are first aligned to a byte. Both directions share mnBitPos, the number
// of bits used in the current byte, where 0 means the next bits start a new byte. A message just
// written therefore needs mfMSG_BeginReading before it is read. Failures show in mbOverflowed and
// mbBadRead, which callers must test.
int NetTruncToInt(float v)
{
    if (v != v)
        return 0;
    // The float constant rounds to 2147483648, the first value an int cannot hold; casting such a
    // value would be undefined.
    if (v >= 2147483647.0f)
        return 0x7fffffff;
    if (v <= -2147483648.0f)
        return (int)0x80000000;
    return (int)v;
}

void CNet::mfMSG_WriteBits(SSizeBuf* msg, int value, int bits)
{
    // Even 32 bits starting inside a byte take at most four new bytes, so this one check covers
    // the loop. It also refuses a single bit when fewer than four bytes are free.
    if (msg->mnMaxSize - msg->mnCurSize < 4)
    {
        msg->mbOverflowed = 1;
        return;
    }
    if (bits == 0 || bits < -31 || bits > 32)
        gpSystem->mfFatal("CNet::mfMSG_WriteBits: bad numbits: %i", bits);

    int n = bits < 0 ? -bits : bits;
    unsigned v = (unsigned)value;
    while (n > 0)
    {
        // The new byte is cleared because the bits are ORed into it.
        if (msg->mnBitPos == 0)
            msg->mpData[msg->mnCurSize++] = 0;
        // Each pass fills what is left of the current byte. With mnBitPos 3, the 16 bits of 0x1234
        // go out as 5 bits (0x14, stored as 0xa0), 8 bits (0x91) and 3 bits (0).
        int put = 8 - msg->mnBitPos;
        if (put > n)
            put = n;
        unsigned mask = (1u << put) - 1;
        msg->mpData[msg->mnCurSize - 1] |= (unsigned char)((v & mask) << msg->mnBitPos);
        msg->mnBitPos = (msg->mnBitPos + put) & 7;
        v >>= put;
        n -= put;
    }
}

void CNet::mfMSG_WriteByte(SSizeBuf* msg, int value)   { mfMSG_WriteBits(msg, value, 8); }
void CNet::mfMSG_WriteShort(SSizeBuf* msg, int value)  { mfMSG_WriteBits(msg, value, 16); }
void CNet::mfMSG_WriteLong(SSizeBuf* msg, int value)   { mfMSG_WriteBits(msg, value, 32); }

void CNet::mfMSG_WriteFloat(SSizeBuf* msg, float value)
{
    int bits;
    memcpy(&bits, &value, 4);
    mfMSG_WriteBits(msg, bits, 32);
}

void CNet::mfMSG_WriteAlign(SSizeBuf* msg)
{
    if (!msg->mnBitPos)
        return;
    msg->mnBitPos = 0;
    // mnCurSize already counts the partly filled byte, so alignment adds one more whole byte.
    // mfMSG_ReadAlign steps over the same byte, and the two must stay in step.
    if (msg->mnCurSize < msg->mnMaxSize)
        msg->mpData[msg->mnCurSize++] = 0;  // the skipped byte
    else
        msg->mbOverflowed = 1;
}

void CNet::mfMSG_WriteString(SSizeBuf* msg, const char* text)
{
    if (!text)
        text = "";
    int len = (int)strlen(text) + 1;
    // The length includes the terminator, so an accepted string always ends within the reader's
    // NET_MAXSTRING - 1 steps.
    if (len >= NET_MAXSTRING)
        gpSystem->mfFatal("CNet::mfMSG_WriteString: MAX_STRING_CHARS");
    mfMSG_WriteAlign(msg);
    MSG_WriteData(msg, text, len);
}

void CNet::mfMSG_WriteCoord(SSizeBuf* msg, float value)
{
    // Fixed point in 1/256 steps: -1.5 becomes -384, sent as -2 and 128, and reads back as -2 +
    // 128/256. Wholes outside -32768 to 32767 wrap.
    int v = NetTruncToInt(value * 256.0f);
    mfMSG_WriteBits(msg, v >> 8, 16);
    mfMSG_WriteBits(msg, v & 255, 8);
}

void CNet::mfMSG_WriteAngle16(SSizeBuf* msg, float degrees)
{
    // Steps of 1/64 degree: 90 is sent as 5760. From 512 degrees up the signed 16 bits wrap.
    mfMSG_WriteBits(msg, NetTruncToInt(degrees * 64.0f), 16);
}

void CNet::mfMSG_WriteVector(SSizeBuf* msg, const float* v)
{
    mfMSG_WriteFloat(msg, v[0]);
    mfMSG_WriteFloat(msg, v[1]);
    mfMSG_WriteFloat(msg, v[2]);
}

void CNet::mfMSG_BeginReading(SSizeBuf* msg)
{
    msg->mnReadPos = 0;
    msg->mnBitPos = 0;
    msg->mbBadRead = 0;
}

int CNet::mfMSG_ReadBits(SSizeBuf* msg, int bits)
{
    int n = bits < 0 ? -bits : bits;
    if (n > 32)
        n = 32;
    unsigned result = 0;
    int done = 0;
    while (done < n)
    {
        if (msg->mnBitPos == 0)
        {
            if (msg->mnReadPos >= msg->mnCurSize)
            {
                msg->mbBadRead = 1;         // past the data
                return 0;
            }
            msg->mnReadPos++;
        }
        int get = 8 - msg->mnBitPos;
        if (get > n - done)
            get = n - done;
        unsigned b = msg->mpData[msg->mnReadPos - 1];
        b = (b >> msg->mnBitPos) & ((1u << get) - 1);
        result |= b << done;
        msg->mnBitPos = (msg->mnBitPos + get) & 7;
        done += get;
    }
    // Negative counts ask for sign extension: 29 read with -5 has bit 4 set and becomes -3. A full
    // 32 bits needs none, and shifting by 32 would be undefined.
    if (bits < 0 && n < 32 && (result & (1u << (n - 1))))
        result |= ~0u << n;
    return (int)result;
}

static bool HasBytes(SSizeBuf* msg, int n)
{
    // A value of n whole bytes takes n new bytes at any bit position, so mnBitPos can be ignored.
    // On failure the position stays put, and the callers' -1 can equal real data.
    if (msg->mnCurSize < msg->mnReadPos + n)
    {
        msg->mbBadRead = 1;
        return false;
    }
    return true;
}

int CNet::mfMSG_ReadChar(SSizeBuf* msg)
{
    if (!HasBytes(msg, 1))
        return -1;
    return (signed char)mfMSG_ReadBits(msg, 8);
}

int CNet::mfMSG_ReadByte(SSizeBuf* msg)
{
    if (!HasBytes(msg, 1))
        return -1;
    return mfMSG_ReadBits(msg, 8) & 0xff;
}

int CNet::mfMSG_ReadShort(SSizeBuf* msg)
{
    if (!HasBytes(msg, 2))
        return -1;
    return (short)mfMSG_ReadBits(msg, 16);
}

int CNet::mfMSG_ReadLong(SSizeBuf* msg)
{
    if (!HasBytes(msg, 4))
        return -1;
    return mfMSG_ReadBits(msg, 32);
}

float CNet::mfMSG_ReadFloat(SSizeBuf* msg)
{
    if (!HasBytes(msg, 4))
        return -1.0f;
    int bits = mfMSG_ReadBits(msg, 32);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

void CNet::mfMSG_ReadAlign(SSizeBuf* msg)
{
    if (!msg->mnBitPos)
        return;
    msg->mnBitPos = 0;
    msg->mnReadPos++;
    // A partly read last byte leaves no byte to skip: stop at the end.
    if (msg->mnReadPos > msg->mnCurSize)
    {
        msg->mnReadPos = msg->mnCurSize;
        msg->mbBadRead = 1;
    }
}

char* CNet::mfMSG_ReadString(SSizeBuf* msg)
{
    mfMSG_ReadAlign(msg);
    int n = 0;
    while (n < NET_MAXSTRING - 1)
    {
        int c = mfMSG_ReadByte(msg);
        if (c <= 0)                         // the end, or the data ran out (bad read)
            break;
        // The text lands in one buffer shared by all calls: use or copy it before the next string
        // is read.
        mszString[n++] = (char)c;
    }
    mszString[n] = 0;
    return mszString;
}

float CNet::mfMSG_ReadCoord(SSizeBuf* msg)
{
    int whole = mfMSG_ReadShort(msg);
    int frac = mfMSG_ReadByte(msg);
    return (float)whole + (float)frac / 256.0f;
}

float CNet::mfMSG_ReadAngle16(SSizeBuf* msg)
{
    return (float)mfMSG_ReadShort(msg) / 64.0f;
}

void CNet::mfMSG_ReadVector(SSizeBuf* msg, float* v)
{
    v[0] = mfMSG_ReadFloat(msg);
    v[1] = mfMSG_ReadFloat(msg);
    v[2] = mfMSG_ReadFloat(msg);
}

int CNet::mfMSG_BitsRead(const SSizeBuf* msg) const
{
    // mnReadPos already counts the partly read byte: position 3 with 5 bits used gives 21.
    if (msg->mnBitPos)
        return (msg->mnReadPos - 1) * 8 + msg->mnBitPos;
    return msg->mnReadPos * 8;
}
