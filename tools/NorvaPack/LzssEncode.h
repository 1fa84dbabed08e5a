#pragma once
// LZSS encoder for resource packs: writes exactly the stream the engine's
// decoder reads (4096-byte ring starting at 4078 over blanks, flags from the
// least significant bit, 1 a literal, matches of 3..18 bytes as
// b0 = position & 0xFF, b1 = (position >> 4 & 0xF0) | (length - 3)).
// It never refers to ring positions 4078..4095 before they are written.
#include <cstddef>
#include <vector>

void LzssEncode(const unsigned char* data, size_t size, std::vector<unsigned char>& out);
