#pragma once
// The software mixer of the wave-out and DirectSound devices: 128 channels
// (0..31 one-shots, 32..127 loops) painted into integer sums and written
// into the looping output buffer that the platform plays.
#include "Engine/Sound/SoundDevice.h"

class CVariable;

enum
{
    MIX_CHANNELS       = 128,
    MIX_ONESHOTS       = 32,    // slots 0..31; the loops take the rest
    MIX_PAINT_SAMPLES  = 512,
};

struct SSoundChannel
{
    int   mnSound;          // index of the sound, 0: free
    int   mnLeft, mnRight;
    int   mnGroup;
    int   mnPos;            // next frame of the sound to paint
    int   mnFlags;
    int   mnFrame;          // engine frame of the latest request of a loop
    int   mnEnd;            // paint time at which the sound ends
    int   mnObject;
    int   mnChannel;
    float mOrigin[3];
    float mflDistMul;       // attenuation per world unit
    int   mnMaster;         // 0..255
};

struct SSoundDMA
{
    int            channels;    // always 2
    int            samples;     // in the buffer, all channels counted
    int            bits;
    int            speed;
    unsigned char* buffer;
};

class CSoundMixDevice : public CSoundDevice
{
public:
    int           mnPaintTime = 0;
    int           mnShift = 0;
    int           mnSoundTime = 0;
    int           mnBufferSize = 0;
    unsigned char* mpBuffer = nullptr;
    SSoundDMA     mDMA = {};
    float         mListenerOrigin[3] = {};
    float         mListenerRight[3] = {};
    SSoundChannel mChannels[MIX_CHANNELS] = {};
    int           mnChannelsInUse = 0;

    // Shared by every mixing device.
    static int    sPaintBuffer[MIX_PAINT_SAMPLES][2];
    static int    sScaleTable[32][256];
    static int    snBuffers;
    static int    snOldPos;

    int  mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                const float* angles, int group, int volume) override;
    int  mfStop(int channel, int object, int ignored, int mask) override;
    void mfUpdate() override;
    void mfSetListener(const float* origin, const float* velocity, const float* angles) override;

    // Virtual operations after the device's, in slot order.
    virtual int  mfGetDMAPosition() = 0;
    virtual void mfClearBuffer() = 0;
    virtual void mfMixAhead() = 0;
    virtual void mfTransferPaintBuffer(int endTime) = 0;

    void mfBuildScaleTable();
    int  mfPickChannel(int object);
    void mfSpatialize(SSoundChannel* ch);
    int  mfSoundTime();
    // The common mixing step: sound time, paint time, the end time of the paint.
    int  mfMixEndTime(const CVariable& mixAhead);
    void mfPaintChannels(int endTime);
    void mfPaint8(const SSoundChannel* ch, const unsigned char* data, int channels, int count, int offset);
    void mfPaint16(const SSoundChannel* ch, const unsigned char* data, int channels, int count, int offset);
    // Writes the sums from the paint time to the end time into the buffer at mDMA.buffer.
    void mfWritePaintBuffer(int endTime);
    void mfTransferStereo16(int endTime);
    static void mfWriteStereo16(unsigned char* out, int left, int right);
    // The transfer's volume multiplier, 0..256.
    static int  mfVolumeMultiplier();
    // Forgets the shared time counters (a new output).
    static void mfResetTimeCounters() { snBuffers = 0; snOldPos = 0; }
};
