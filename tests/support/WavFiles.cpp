/*
 * Builds WAV files in memory from test samples and reads them back. WavBytes lays out the chunks
 * with the little-endian Put helpers, and ReadWavBytes walks them with the matching Get helpers;
 * WriteWav and ReadWav add the file access. Samples are on a 16-bit scale on both sides, for 8-bit
 * files too.
 */
#include "WavFiles.h"
#include "TestFile.h"
#include <cmath>
#include <cstring>

namespace {

void Put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char)(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
void PutId(std::vector<unsigned char>& b, const char* id)
{
    for (int i = 0; i < 4; i++)
        b.push_back((unsigned char)id[i]);
}
// The top byte is made unsigned before the shift, as 0x80 or more would run into the sign bit of
// an int.
uint32_t Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }

} // namespace

std::vector<unsigned char> WavBytes(const STestWav& w)
{
    std::vector<unsigned char> body;
    PutId(body, "WAVE");
    PutId(body, "fmt ");
    // The six fields that follow take 2+2+4+4+2+2 bytes.
    Put32(body, 16);
    Put16(body, 1);
    Put16(body, w.channels);
    Put32(body, w.rate);
    Put32(body, w.rate * w.channels * w.bits / 8);
    Put16(body, w.channels * w.bits / 8);
    Put16(body, w.bits);
    if (w.cueFrame >= 0)
    {
        PutId(body, "cue ");
        // 4 bytes for the count and 24 for the one cue point. The LIST below also comes to 24: 4
        // for "adtl", 8 for the ltxt header and 12 for its body.
        Put32(body, 28);
        Put32(body, 1);             // one cue point
        Put32(body, 1);             // its id
        Put32(body, w.cueFrame);    // position
        PutId(body, "data");
        Put32(body, 0);
        Put32(body, 0);
        Put32(body, w.cueFrame);    // sample offset
        if (w.markFrames >= 0)
        {
            PutId(body, "LIST");
            Put32(body, 24);
            PutId(body, "adtl");
            PutId(body, "ltxt");
            Put32(body, 12);
            Put32(body, 1);                 // cue id
            Put32(body, w.markFrames);      // length in sample values
            PutId(body, "mark");
        }
    }
    PutId(body, "data");
    const int bytes = (int)w.samples.size() * w.bits / 8;
    Put32(body, bytes);
    for (int s : w.samples)
    {
        // 8-bit samples are unsigned around 128, so -32768 becomes 0, 0 becomes 128 and 32767
        // becomes 255; the low byte is lost.
        if (w.bits == 16)
            Put16(body, (unsigned)(s & 0xffff));
        else
            body.push_back((unsigned char)((s >> 8) + 128));
    }
    // Chunks start at even offsets. Three 8-bit samples store length 3 but take 4 bytes: the chunk
    // length leaves out the pad, the RIFF size counts it.
    if (bytes & 1)
        body.push_back(0);
    std::vector<unsigned char> out;
    PutId(out, "RIFF");
    Put32(out, (uint32_t)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void WriteWav(const std::string& path, const STestWav& wav)
{
    WriteFile(path, WavBytes(wav));
}

std::vector<int> ToneSamples(int frames, int rate, double frequency, int amplitude)
{
    std::vector<int> s(frames);
    // At a frequency of rate / 4 the values run 0, amplitude, 0, -amplitude.
    for (int i = 0; i < frames; i++)
        s[i] = (int)lround(amplitude * sin(2 * M_PI * frequency * i / rate));
    return s;
}

SReadWav ReadWavBytes(const std::vector<unsigned char>& b)
{
    SReadWav r;
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVE", 4))
        return r;
    size_t at = 12;
    size_t dataAt = 0, dataLen = 0;
    while (at + 8 <= b.size())
    {
        uint32_t len = Get32(&b[at + 4]);
        if (!memcmp(&b[at], "fmt ", 4) && at + 8 + 16 <= b.size())
        {
            r.format = (int)Get16(&b[at + 8]);
            r.channels = (int)Get16(&b[at + 10]);
            r.rate = (int)Get32(&b[at + 12]);
            r.bits = (int)Get16(&b[at + 22]);
        }
        else if (!memcmp(&b[at], "data", 4))
        {
            dataAt = at + 8;
            dataLen = len;
            // A writer that never closed leaves its length unset.
            if (dataAt + dataLen > b.size() || dataLen == 0)
                dataLen = b.size() - dataAt;
            break;
        }
        // The length is rounded up to even to step over the pad byte: 5 moves on by 8 + 6.
        at += 8 + ((len + 1) & ~1u);
    }
    // Format fields read so far are returned even when there are no samples to give.
    if (!dataAt || (r.bits != 8 && r.bits != 16))
        return r;
    if (r.bits == 16)
        for (size_t i = dataAt; i + 1 < dataAt + dataLen; i += 2)
            r.samples.push_back((int16_t)(b[i] | (b[i + 1] << 8)));
    else
        for (size_t i = dataAt; i < dataAt + dataLen; i++)
            r.samples.push_back((b[i] - 128) * 256);
    return r;
}

SReadWav ReadWav(const std::string& path)
{
    return ReadWavBytes(ReadBytes(path));
}
