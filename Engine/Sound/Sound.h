#pragma once
// The sound front end: chooses and owns the output device, keeps the table
// of loaded sounds and forwards play, stop, listener, update and block
// requests to the device.
#include "Engine/Sound/SoundDevice.h"
#include "Engine/Sound/SoundItem.h"

class CVariable;

class CSound
{
public:
    CSoundDevice* mpDevice;
    int           mbVariablesRegistered;
    char          mszDeviceName[64];
    int           mbBlocked;
    int           mbInitialized;
    CSoundItem**  mppItems;
    int           mnNumItems;
    int           mnMaxItems;
    // Output format, copied from the variables when they are registered.
    int           mnBits;
    int           mnMusBits;
    int           mnFrequency;
    int           mnMusFrequency;
    int           mnChannels;
    int           mn3DChannels;
    int           mnMusChannels;
    int           mnMusicChannel;

    constexpr CSound()
        : mpDevice(nullptr), mbVariablesRegistered(0), mszDeviceName(), mbBlocked(0), mbInitialized(0),
          mppItems(nullptr), mnNumItems(0), mnMaxItems(0), mnBits(0), mnMusBits(0), mnFrequency(0),
          mnMusFrequency(0), mnChannels(0), mn3DChannels(0), mnMusChannels(0), mnMusicChannel(0) {}
    ~CSound();

    void        mfInit();
    void        mfClose();
    int         mfDeviceType();
    void        mfUpdate();
    void        mfSetListener(const float* origin, const float* velocity, const float* angles);
    CSoundItem* mfFindName(const char* name);
    int         mfSoundIndex(const char* name, int music = 0);
    int         mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                       const float* angles, int group, int volume);
    int         mfStop(int channel = -1, int object = -1, int ignored = 0, int mask = -1);
    void        mfBlock(int blocked);
    void        mfRegisterVariables();
    void        mfApplyVariables();
    void        mfPrepareSamples(CSoundItem* item);
    // The channel music plays on.
    int         mfMusicChannel() const { return mnMusicChannel; }
    // The item of an index, null outside the table.
    CSoundItem* mfItem(int index) const
    {
        return index >= 0 && index < mnNumItems ? mppItems[index] : nullptr;
    }
    // Whether sound is off for this run (s_NoSound, or "-nosound").
    static int  mfNoSound();
};

extern CSound gSound;

extern CVariable s_NoSound, s_NoMusic, s_Frequency, s_MusFrequency, s_Bits, s_MusBits, s_SfxVolume,
                 s_MusVolume, s_CDVolume, s_Channels, s_StereoMusic;

// Creates a device of a kind (SOUND_*); the front end's one factory.
CSoundDevice* CreateSoundDevice(int kind);

// Registers a device's variable once per process: devices die and are made
// again, their variables stay.
void RegisterDeviceVariable(CVariable* variable);
