#pragma once
// The abstract sound output device owned by the sound front end.

enum
{
    SOUND_A3D           = 1,
    SOUND_DIRECTSOUND3D = 2,
    SOUND_DIRECTSOUND   = 3,
    SOUND_WAVEOUT       = 4,
};

// Play flags.
enum
{
    SND_POSITIONED = 0x1,
    SND_VELOCITY   = 0x2,
    SND_ANGLES     = 0x4,
    SND_CHANNEL    = 0x8,
    SND_LOOP       = 0x10,
    SND_VOLUME     = 0x20,
    SND_MUSIC      = 0x2000,
};

class CSoundDevice
{
public:
    int mnType = 0;     // SOUND_*

    // Virtual operations, in slot order.
    virtual ~CSoundDevice() {}
    virtual int  mfInit() = 0;
    virtual int  mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                        const float* angles, int group, int volume) = 0;
    virtual int  mfStop(int channel, int object, int ignored, int mask) = 0;
    virtual void mfUpdate() = 0;
    virtual void mfSetListener(const float* origin, const float* velocity, const float* angles) = 0;
    virtual void mfBlock(int blocked) {}
    virtual void mfSpare() {}
};
