#pragma once
// Screenshots: 24-bit uncompressed TGA, top-left origin.

// pixels: width x height source pixels of 4 bytes (red, green, blue, unused).
// Returns 1 when the whole file was written, 0 otherwise.
int WriteTGA(const unsigned char* pixels, int width, int height, const char* path);
