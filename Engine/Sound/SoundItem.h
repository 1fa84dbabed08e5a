#pragma once
// One loaded sound: its name, its samples in the output format.
#include "Engine/Sound/WavReader.h"

enum
{
    SIF_SIGNED8 = 0x1,  // the 8-bit samples are in signed form at present
    SIF_FILE16  = 0x2,  // the file held 16-bit samples
};

enum { SOUND_NAME_SIZE = 64 };

class CSoundItem
{
public:
    char           mszName[SOUND_NAME_SIZE] = {};
    int            mnIndex = 0;
    int            mbNeedsLoad = 0;
    int            mnSize = 0;          // bytes of sample data
    int            mnSamples = 0;       // frames
    unsigned char* mpData = nullptr;
    void*          mpBlock = nullptr;   // owns the samples (tag "malloc")
    int            mnBits = 0;
    int            mnRate = 0;
    int            mnChannels = 0;
    int            mbLoaded = 0;
    int            mnFlags = 0;

    int  mfFlags() const { return mnFlags; }
    void mfLoad(int music);
    // Takes the file image (freed when converted, kept as the block otherwise).
    void mfConvert(const SWavInfo& info, unsigned char* image, int length, int music);
};

// The converter: samples of a file image in a target format.
struct SSoundSamples
{
    void*          block;       // new block (tag "malloc"), or the image itself when kept
    unsigned char* data;
    int            samples;     // frames
    int            rate;
    int            bits;
    int            channels;
    int            kept;        // the image is the block
    int            signed8;     // 8-bit samples in signed form
};

// Most frames a conversion makes.
enum { SOUND_MAX_FRAMES = 1 << 25 };

// Converts the samples that info names to rate, bits and channels. A refused
// file (no rate) gives no samples. The image is never freed here.
SSoundSamples ConvertSoundSamples(const SWavInfo& info, unsigned char* image, int length, int rate, int bits,
                                  int channels);
