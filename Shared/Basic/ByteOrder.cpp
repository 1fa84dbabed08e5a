/*
 * Swaps or passes on two- and four-byte values so that data of either byte order can be read.
 * Callers go through the six pointers, which start out right for a little-endian host; on a
 * big-endian one InitCommon must run before their first use.
 */
#include "Shared/Basic/ByteOrder.h"
#include <cstring>

int gbBigEndian = 0;

short ShortSwap(short value)
{
    unsigned short v = (unsigned short)value;
    return (short)(unsigned short)((v >> 8) | (v << 8));
}

short ShortNoSwap(short value)
{
    return value;
}

int LongSwap(int value)
{
    // Unsigned, so right shifts bring in zeros: 0x11223344 becomes 0x44332211.
    unsigned v = (unsigned)value;
    return (int)((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24));
}

int LongNoSwap(int value)
{
    return value;
}

float FloatSwap(float value)
{
    int i;
    memcpy(&i, &value, 4);
    i = LongSwap(i);
    float f;
    memcpy(&f, &i, 4);
    return f;
}

float FloatNoSwap(float value)
{
    return value;
}

// Little-endian until InitCommon has looked at the host.
short (*BigShort)(short) = ShortSwap;
short (*LittleShort)(short) = ShortNoSwap;
int   (*BigLong)(int) = LongSwap;
int   (*LittleLong)(int) = LongNoSwap;
float (*BigFloat)(float) = FloatSwap;
float (*LittleFloat)(float) = FloatNoSwap;

void InitCommon()
{
    // Read as a short, these bytes give 1 on a little-endian host and 256 on a big-endian one.
    unsigned char bytes[2] = { 1, 0 };
    short probe;
    memcpy(&probe, bytes, 2);
    gbBigEndian = probe != 1;
    BigShort = gbBigEndian ? ShortNoSwap : ShortSwap;
    LittleShort = gbBigEndian ? ShortSwap : ShortNoSwap;
    BigLong = gbBigEndian ? LongNoSwap : LongSwap;
    LittleLong = gbBigEndian ? LongSwap : LongNoSwap;
    BigFloat = gbBigEndian ? FloatNoSwap : FloatSwap;
    LittleFloat = gbBigEndian ? FloatSwap : FloatNoSwap;
}
