#pragma once
// LZSS decoder of the resource packs: 4096-byte ring starting at 4078 over
// blanks, flags from the least significant bit (1 a literal, 0 a match of a
// 12-bit position and a 4-bit length + 3).

#define LZSS_RING   4096
#define LZSS_START  4078
#define LZSS_MAXLEN 18

// Decodes inLen bytes of stream into out; stops when the input runs out or
// outMax bytes are written. Returns the number of bytes written.
int LzssDecode(const unsigned char* in, int inLen, unsigned char* out, int outMax);
