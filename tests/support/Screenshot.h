#pragma once
// The engine's screenshots (`screenshot`: uncompressed true-colour TGA) read
// back as red, green, blue rows, top row first.
#include <string>
#include <vector>

struct SPicture
{
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;     // top row first
    const unsigned char* At(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

// False when the file is missing, short or not an uncompressed true-colour TGA.
bool ReadTga(const std::string& path, SPicture* pic);
