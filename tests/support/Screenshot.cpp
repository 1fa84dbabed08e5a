/*
 * Decodes a TGA held in memory into tightly packed RGB, checking the header and the total size
 * before any pixel is read.
 */
#include "Screenshot.h"
#include "TestFile.h"

bool ReadTga(const std::string& path, SPicture* pic)
{
    std::string d = ReadFile(path);
    if (d.size() < 18 || d[2] != 2)
        return false;
    const unsigned char* p = (const unsigned char*)d.data();
    int idLen = p[0], w = p[12] | p[13] << 8, h = p[14] | p[15] << 8, bytes = p[16] / 8;
    bool topFirst = (p[17] & 0x20) != 0;
    if (bytes < 3 || d.size() < 18 + (size_t)idLen + (size_t)w * h * bytes)
        return false;
    pic->w = w;
    pic->h = h;
    pic->rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            // Rows stored bottom first are read in reverse: with h = 3, output row 0 comes from
            // stored row 2. Pixels are stored blue first, and a fourth byte is dropped.
            const unsigned char* s = p + 18 + idLen + ((size_t)(topFirst ? y : h - 1 - y) * w + x) * bytes;
            unsigned char* o = &pic->rgb[((size_t)y * w + x) * 3];
            o[0] = s[2];
            o[1] = s[1];
            o[2] = s[0];
        }
    return true;
}
