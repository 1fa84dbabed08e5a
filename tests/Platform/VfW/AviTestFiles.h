#pragma once
// Small AVI files built chunk by chunk, whole or broken in one place, for
// the reader's tests and the fuzz seeds.
#include <vector>

struct SAviSpec
{
    int  mnWidth = 8, mnHeight = 4, mnBits = 24;
    int  mnColours = 0;             // palette entries written (8 bits)
    int  mnPaletteBytes = -1;       // bytes of palette in the format, -1 all of them
    int  mnRate = 30, mnScale = 1;
    int  mnFrameBytes = -1;         // bytes of each frame chunk, -1 the image
    int  mnChannels = 1;
    int  mnAlign = -1;              // sound block bytes, -1 channels x 2
    bool mbIndex = true;
    bool mbBadIndex = false;        // index entries that point nowhere
    int  mnStrlGrow = 0;            // the first stream list claims more bytes
    int  mnRiffGrow = 0;            // the RIFF claims more bytes than the file has
    bool mbJpeg = false;            // frames are "MJPG" chunks of garbage
    bool mbNotAvi = false;          // the RIFF form is "WAVE"
};

// Two frames (top half palette index 0 or red, bottom half index 1 or blue)
// and two sound chunks of 32 samples.
std::vector<unsigned char> BuildAvi(const SAviSpec& spec);
