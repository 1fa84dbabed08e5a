#pragma once
// The A3D device. Not built yet: its opening fails without a word, so
// "auto" goes on to the next device.
#include "Engine/Sound/SoundDevice.h"

class CA3D : public CSoundDevice
{
public:
    CA3D() { mnType = SOUND_A3D; }
    int  mfInit() override { return 0; }
    int  mfPlay(int, int, int, int, const float*, const float*, const float*, int, int) override { return 0; }
    int  mfStop(int, int, int, int) override { return 1; }
    void mfUpdate() override {}
    void mfSetListener(const float*, const float*, const float*) override {}
};
