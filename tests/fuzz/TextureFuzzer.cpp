// libFuzzer targets of the OpenGL driver's texture readers. Built twice:
// DDS_FUZZ over the DDS reader from memory, NTX_FUZZ over the check of a
// pack entry's header. Whatever they accept must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "RenderDll/Common/ImageFile.h"
#include "RenderDll/DrawGL_dll/GLDDS.h"
#include "RenderDll/DrawGL_dll/GLTextures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t)IMG_MAX_FILE)
        return 0;
#if defined(DDS_FUZZ)
    DDS_SetMemory(data, (int)size);
    int w = 0, h = 0, comps = 0, total = 0, row = 0;
    uint8_t* img = DDS_Load(&w, &h, &comps, &total, &row);
    if (!img)
        return 0;
    if (w <= 0 || h <= 0 || total < w || (comps != 3 && comps != 4) || row != comps * w)
        __builtin_trap();
    // Every texel of the image is there to read.
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)total * comps * h; i++)
        sum += img[i];
    free(img);
    return (int)(sum & 0);
#else
    SNtxEntry e;
    if (!GL_ParseNtxHeader(data, (int)size, &e, nullptr))
        return 0;
    int64_t n = (int64_t)e.mnWidth * e.mnHeight;
    if (e.mnWidth < 1 || e.mnHeight < 1 || n > TEX_MAX_PIXELS)
        __builtin_trap();
    int64_t bytes = e.mnFormat == 0 ? n + ((e.mnFlags & 1) ? 1024 : 0) : e.mnFormat == 2 ? n * 3 : e.mnFormat == 3 ? n * 4 : 0;
    unsigned sum = 0;
    if (e.mnFormat <= 3)
        for (int64_t i = 0; i < bytes; i++)
            sum += data[e.mnOffset + i];
    else
        for (size_t i = 108; i < size; i++)
            sum += data[i];
    return (int)(sum & 0);
#endif
}
