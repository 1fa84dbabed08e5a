// Writes the seed corpus of the WAV fuzzer: files of each format the reader
// takes, with and without cue points, and some it refuses.
#include <string>
#include <sys/stat.h>
#include "TestFile.h"
#include "WavFiles.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    int n = 0;
    auto put = [&](const STestWav& w) { WriteWav(dir + "/seed" + std::to_string(n++) + ".wav", w); };
    for (int channels : { 1, 2 })
        for (int bits : { 8, 16 })
            for (int rate : { 8000, 11025, 22050, 44100 })
            {
                STestWav w;
                w.channels = channels;
                w.bits = bits;
                w.rate = rate;
                w.samples = ToneSamples(40 * channels, rate, 440, 9000);
                put(w);
                w.cueFrame = 3;
                w.markFrames = 20;
                put(w);
            }
    STestWav odd;
    odd.samples = { 1, 2, 3 };
    odd.bits = 8;
    put(odd);
    return 0;
}
