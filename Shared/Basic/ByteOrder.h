#pragma once
// Byte-order functions through which every integer and float of the data
// files passes; chosen once by InitCommon for the host's byte order.

extern int gbBigEndian;

extern short (*BigShort)(short value);
extern short (*LittleShort)(short value);
extern int   (*BigLong)(int value);
extern int   (*LittleLong)(int value);
extern float (*BigFloat)(float value);
extern float (*LittleFloat)(float value);

short ShortSwap(short value);
short ShortNoSwap(short value);
int   LongSwap(int value);
int   LongNoSwap(int value);
float FloatSwap(float value);
float FloatNoSwap(float value);

// Start-up: tests the host byte order and sets the six functions.
void InitCommon();
