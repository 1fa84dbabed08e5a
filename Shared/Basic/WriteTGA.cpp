/*
 * Builds the header and pixels of an uncompressed TGA in one heap block, so the file goes out in a
 * single write.
 */
#include "Shared/Basic/WriteTGA.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstring>

int WriteTGA(const unsigned char* pixels, int width, int height, const char* path)
{
    if (!pixels || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    size_t count = (size_t)width * height;
    size_t size = 18 + count * 3;
    unsigned char* buf = (unsigned char*)gpMalloc->Malloc(count * 3 + 500, "malloc");
    if (!buf)
        return 0;
    memset(buf, 0, 18);
    buf[2] = 2;
    // Sizes are stored low byte first: a width of 640 (0x280) becomes 0x80, 0x02.
    buf[12] = (unsigned char)width;
    buf[13] = (unsigned char)(width >> 8);
    buf[14] = (unsigned char)height;
    buf[15] = (unsigned char)(height >> 8);
    buf[16] = 24;
    buf[17] = 0x20;
    unsigned char* d = buf + 18;
    for (size_t i = 0; i < count; i++, pixels += 4, d += 3)
    {
        // TGA keeps blue first, so red and blue change places.
        d[0] = pixels[2];
        d[1] = pixels[1];
        d[2] = pixels[0];
    }
    int ok = 0;
    if (FILE* f = NFileOpen(path, "wb"))
    {
        ok = fwrite(buf, 1, size, f) == size;
        // Closing flushes buffered data, so its failure counts too; it runs even after a short
        // write.
        ok = !fclose(f) && ok;
    }
    gpMalloc->Free(buf);
    return ok;
}
