#pragma once
// The DirectSound3D device. Not built yet: its opening fails without a word,
// so "auto" goes on to the next device.
#include "Engine/Sound/SoundDevice.h"
#include "System/Win32/DirectX/DirectXWrapper.h"

class CDirectSound3D : public CSoundDevice, public CDirectXWrapper
{
public:
    CDirectSound3D() { mnType = SOUND_DIRECTSOUND3D; }
    int  mfInit() override { return 0; }
    int  mfPlay(int, int, int, int, const float*, const float*, const float*, int, int) override { return 0; }
    int  mfStop(int, int, int, int) override { return 1; }
    void mfUpdate() override {}
    void mfSetListener(const float*, const float*, const float*) override {}
};
