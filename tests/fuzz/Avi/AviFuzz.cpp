// Fuzz target for the AVI reader: each input is a file in memory; every
// frame of its first video stream is decoded and every block of its first
// sound stream read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Platform/VfW/VfW.h"

// Walks the video stream through a frame getter, then the sound stream in blocks, and aborts if a
// successful sound read reports a byte count its buffer cannot hold. A stream that is absent is
// skipped, and handles are released in the order getter, stream, file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PAVIFILE f = nullptr;
    if (AVIFileOpenMemory(&f, data, size) != AVIERR_OK)
        return 0;
    PAVISTREAM v = nullptr, a = nullptr;
    if (AVIFileGetStream(f, &v, streamtypeVIDEO, 0) == AVIERR_OK)
    {
        LONG size = 0;
        AVIStreamReadFormat(v, 0, nullptr, &size);
        PGETFRAME g = AVIStreamGetFrameOpen(v, nullptr);
        const LONG start = AVIStreamStart(v), length = AVIStreamLength(v);
        // The cap of 512 frames keeps a huge claimed length from stalling a run.
        for (LONG i = start; g && i < start + length && i < start + 512; i++)
            if (const void* dib = AVIStreamGetFrame(g, i))
            {
                // The volatile copy forces a real read of the frame's memory.
                volatile unsigned char first = *(const unsigned char*)dib;
                (void)first;
            }
        if (g)
            AVIStreamGetFrameClose(g);
        AVIStreamRelease(v);
    }
    if (AVIFileGetStream(f, &a, streamtypeAUDIO, 0) == AVIERR_OK)
    {
        AVISTREAMINFO info;
        AVIStreamInfo(a, &info, sizeof info);
        std::vector<unsigned char> block(4096);
        // Whole samples per block: a size of 4 gives 1024, 0 counts as 1, and one above 4096 gives
        // 0, which skips the loop.
        const LONG per = (LONG)(block.size() / (info.dwSampleSize ? info.dwSampleSize : 1));
        const LONG start = AVIStreamStart(a), length = AVIStreamLength(a);
        for (LONG i = start; per > 0 && i < start + length && i < start + 64 * per; i += per)
        {
            LONG bytes = 0, samples = 0;
            if (AVIStreamRead(a, i, per, block.data(), (LONG)block.size(), &bytes, &samples) == AVIERR_OK &&
                (bytes < 0 || (size_t)bytes > block.size()))
                abort();
        }
        AVIStreamRelease(a);
    }
    AVIFileRelease(f);
    return 0;
}
