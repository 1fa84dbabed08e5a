#pragma once
// The RIFF WAVE reader: the header of a PCM file image.
#include <cstdint>

struct SWavInfo
{
    int rate;       // frames per second
    int width;      // bits per sample: 8 or 16
    int channels;   // 1 or 2
    int loopstart;  // first cue point's frame, -1 when none
    int samples;    // frames
    int dataofs;    // offset of the sample data in the image
};

// Reads the header of a file image; name is for the messages. A refused
// file gives the all-zero record (with a level-3 message). The samples the
// record names lie inside the image.
SWavInfo GetWavInfo(const char* name, const unsigned char* image, int length);
