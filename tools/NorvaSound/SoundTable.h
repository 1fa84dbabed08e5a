#pragma once
// The sample sounds: a table of names and how each is made. Later sets of
// sample data add rows.
#include <cstdint>
#include <string>
#include <vector>

struct SSampleSound
{
    const char* name;       // below the sounds folder
    int         rate;
    int         bits;       // 8 or 16
    int         channels;   // 1 or 2
    double      seconds;
    double      left;       // tone of the left (or only) channel in Hz, 0: noise
    double      right;      // of the right channel
    double      sweep;      // Hz per second added to the tones
    int         cue;        // frame of a cue point, -1 none
    int         mark;       // sample values of its "mark" label (all channels), -1 none
};

const std::vector<SSampleSound>& SampleSounds();

// The RIFF WAVE file of a row.
std::vector<unsigned char> SampleSoundFile(const SSampleSound& s);
