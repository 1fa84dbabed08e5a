#pragma once
// RIFF WAVE files for the sound tests: writing PCM sounds (with an optional
// cue point and its "mark" label) and reading PCM or extensible files back.
#include <cstdint>
#include <string>
#include <vector>

struct STestWav
{
    int rate = 22050;
    int bits = 16;
    int channels = 1;
    std::vector<int> samples;   // interleaved, as signed 16-bit values (8-bit: value >> 8 is stored + 128)
    int cueFrame = -1;          // with a cue point: its frame
    int markFrames = -1;        // with a "mark" label: the loop length in sample values (all channels)
};

// The file's bytes.
std::vector<unsigned char> WavBytes(const STestWav& wav);
void WriteWav(const std::string& path, const STestWav& wav);

// A tone: frames of a sine of the given frequency and amplitude.
std::vector<int> ToneSamples(int frames, int rate, double frequency, int amplitude);

// A file read back: format tag 1 or 0xFFFE, samples as signed 16-bit values
// (8-bit ones moved to the 16-bit range). Empty samples when unreadable.
struct SReadWav
{
    int format = 0;
    int rate = 0;
    int bits = 0;
    int channels = 0;
    std::vector<int> samples;
};
SReadWav ReadWavBytes(const std::vector<unsigned char>& bytes);
SReadWav ReadWav(const std::string& path);
