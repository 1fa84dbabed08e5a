// libFuzzer target: any bytes through the image readers' one entry point.
// A decoded record must be whole: every block it claims is read end to end.
#include <cstddef>
#include <cstdint>
#include "RenderDll/Common/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t)IMG_MAX_FILE)
        return 0;
    SImageFile* img = ImageFromMemory(data, (int)size);
    if (!img)
        return 0;
    if (gnImageError != IMGERR_OK || img->mnWidth <= 0 || img->mnHeight <= 0 || !img->mpIndices)
        __builtin_trap();
    const size_t n = (size_t)img->mnWidth * img->mnHeight;
    const bool dxt = img->mnFormat >= IMG_DXT1 && img->mnFormat <= IMG_DXT5;
    unsigned sum = 0;
    if (dxt) {
        if (img->mpPixels || img->mnBits <= 0)
            __builtin_trap();
        for (int i = 0; i < img->mnBits; i++)
            sum += img->mpIndices[i];
    } else {
        if (!img->mpPixels)
            __builtin_trap();
        for (size_t i = 0; i < n * 4; i++)
            sum += img->mpPixels[i];
        for (size_t i = 0; i < n; i++)
            sum += img->mpIndices[i];
    }
    if (img->mpPalette)
        for (int i = 0; i < 768; i++)
            sum += img->mpPalette[i];
    volatile unsigned sink = sum;
    (void)sink;
    delete img;
    return 0;
}
