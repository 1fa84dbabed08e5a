// Sample conversion to the output format: rate by fixed-point stepping,
// 8 or 16 bits, one or two channels.
#include "Engine/Sound/SoundItem.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstdint>

namespace {

// Sample value i of the source as a signed 16-bit value.
inline int SourceValue(const unsigned char* data, int bits, int64_t i)
{
    // Low byte first; the cast restores the sign, so bytes 0x00 0x80 give -32768.
    if (bits == 16)
        return (int16_t)(data[2 * i] | (data[2 * i + 1] << 8));
    // 8-bit samples are unsigned around 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
    return (data[i] - 128) * 256;
}

// The reverse of SourceValue. For 8 bits only the high byte is kept: 32512 gives 127 + 128 = 255.
inline void Store(unsigned char* out, int bits, int64_t i, int value)
{
    if (bits == 16)
    {
        out[2 * i] = (unsigned char)(value & 0xff);
        out[2 * i + 1] = (unsigned char)((value >> 8) & 0xff);
    }
    else
        out[i] = (unsigned char)((value >> 8) + 128);
}

} // namespace

// Returns a zeroed result, with a null block, on bad input or lack of memory. With kept set, the
// block is the caller's image itself; otherwise it is a new one from gpMalloc and the image is
// left unchanged.
SSoundSamples ConvertSoundSamples(const SWavInfo& info, unsigned char* image, int length, int rate, int bits,
                                  int channels)
{
    SSoundSamples r = {};
    if (!image || info.rate <= 0 || info.samples <= 0 || info.channels < 1 || info.channels > 2 ||
        (info.width != 8 && info.width != 16) || rate <= 0 || (bits != 8 && bits != 16) ||
        channels < 1 || channels > 2)
        return r;
    // Computed in 64 bits so that large header values cannot overflow before the check against the
    // image's length.
    const int64_t inBytes = (int64_t)info.samples * info.channels * (info.width / 8);
    if (info.dataofs < 0 || info.dataofs + inBytes > length)
        return r;
    const unsigned char* src = image + info.dataofs;

    if (info.width == bits && info.rate == rate && info.channels == channels)
    {
        r.block = image;
        r.data = image + info.dataofs;
        r.samples = info.samples;
        r.rate = rate;
        r.bits = bits;
        r.channels = channels;
        r.kept = 1;
        return r;
    }

    // Source frames per output frame: 44100 to 22050 gives 2, and so half as many frames.
    const float step = (float)info.rate / (float)rate;
    int64_t count = (int64_t)(info.samples / step);
    // A longer sound is cut at this length.
    if (count > SOUND_MAX_FRAMES)
        count = SOUND_MAX_FRAMES;
    if (count < 0)
        count = 0;
    const int outBytes = bits / 8;
    // An empty result still gets room for one frame, so a null pointer means only that memory ran
    // out.
    unsigned char* out = (unsigned char*)gpMalloc->Malloc((size_t)(count > 0 ? count : 1) * outBytes * channels, "malloc");
    if (!out)
        return r;
    const int stereoIn = info.channels == 2;
    const int stereoOut = channels == 2;

    if (step == 1.0f && info.width == 8 && bits == 8)
    {
        // Same rate, 8 bits both: the samples in signed form.
        for (int64_t i = 0; i < count; i++)
        {
            int64_t s = stereoIn ? 2 * i : i;
            signed char left = (signed char)(src[s] - 128);
            signed char right = stereoIn ? (signed char)(src[s + 1] - 128) : left;
            if (stereoOut)
            {
                out[2 * i] = (unsigned char)left;
                out[2 * i + 1] = (unsigned char)right;
            }
            else
                out[i] = (unsigned char)left;
        }
        // Tells the caller that these bytes are signed; the general path below stores 8-bit
        // samples unsigned.
        r.signed8 = 1;
    }
    else
    {
        // The position has 8 fraction bits. Going from 11025 to 22050 gives a step of 0.5 and an
        // advance of 128, so each source frame is used twice.
        const int64_t advance = (int64_t)(step * 256);
        int64_t pos = 0;
        for (int64_t i = 0; i < count; i++)
        {
            int64_t frame = pos >> 8;
            // Holds the last frame if the position runs past the source.
            if (frame >= info.samples)
                frame = info.samples - 1;
            pos += advance;
            int64_t s = stereoIn ? 2 * frame : frame;
            int left = SourceValue(src, info.width, s);
            int right = stereoIn ? SourceValue(src, info.width, s + 1) : left;
            if (stereoOut)
            {
                Store(out, bits, 2 * i, left);
                Store(out, bits, 2 * i + 1, right);
            }
            else
                Store(out, bits, i, left);      // mono takes the left channel
        }
    }
    r.block = out;
    r.data = out;
    r.samples = (int)count;
    r.rate = rate;
    r.bits = bits;
    r.channels = channels;
    return r;
}
