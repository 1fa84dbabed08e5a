// The streaming output over OpenAL Soft.
#include "Platform/DSound/ALStream.h"
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

enum { NUM_BUFFERS = 4 };

struct SOutput
{
    std::recursive_mutex lock;      // stream lock: the pump and the buffers' users
    std::mutex       control;       // device and stream changes
    int              users = 0;
    int              memory = 0;
    int              failOpen = 0;
    int              loopback = 0;      // test hook: a loopback device at this rate
    int              contextRate = 0;
    ALCdevice*       device = nullptr;
    ALCcontext*      context = nullptr;
    ALuint           source = 0;
    ALuint           buffers[NUM_BUFFERS] = {};
    CALStreamSource* playing = nullptr;
    SALStreamFormat  format = {};
    int              chunkBytes = 0;
    std::thread      pump;
    std::atomic<int> stop{ 0 };
    std::vector<unsigned char> taken;
};

SOutput& Out()
{
    static SOutput out;
    return out;
}

ALenum ALFormat(const SALStreamFormat& f)
{
    if (f.channels == 2)
        return f.bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return f.bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
}

// Fills one chunk from the playing source, silence without one.
void FillChunk(SOutput& o, unsigned char* chunk, int bytes)
{
    if (o.playing)
        o.playing->mfFill(chunk, bytes);
    else
        for (int i = 0; i < bytes; i++)
            chunk[i] = o.format.bits == 8 ? 0x80 : 0;
}

void PumpLoop(SOutput* o)
{
    std::vector<unsigned char> chunk(o->chunkBytes);
    const ALenum format = ALFormat(o->format);
    while (!o->stop.load())
    {
        {
            std::lock_guard<std::recursive_mutex> g(o->lock);
            ALint processed = 0;
            alGetSourcei(o->source, AL_BUFFERS_PROCESSED, &processed);
            while (processed-- > 0)
            {
                ALuint b = 0;
                alSourceUnqueueBuffers(o->source, 1, &b);
                FillChunk(*o, chunk.data(), o->chunkBytes);
                alBufferData(b, format, chunk.data(), o->chunkBytes, o->format.rate);
                alSourceQueueBuffers(o->source, 1, &b);
            }
            ALint state = 0;
            alGetSourcei(o->source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING)
                alSourcePlay(o->source);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void StopLocked(SOutput& o)
{
    if (o.pump.joinable())
    {
        o.stop = 1;
        o.pump.join();
        o.stop = 0;
    }
    if (o.source)
    {
        alSourceStop(o.source);
        alSourcei(o.source, AL_BUFFER, 0);
        alDeleteSources(1, &o.source);
        alDeleteBuffers(NUM_BUFFERS, o.buffers);
        o.source = 0;
    }
    std::lock_guard<std::recursive_mutex> g(o.lock);
    o.playing = nullptr;
}

// The device's one context, made at the first rate asked for.
int EnsureContextLocked(SOutput& o, int rate)
{
    if (o.context)
        return 1;
    if (!o.device)
        return 0;
    const ALCint attrs[] = { ALC_FREQUENCY, o.loopback ? o.loopback : rate, ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                             ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, 0 };
    if (!o.loopback)
    {
        const ALCint plain[] = { ALC_FREQUENCY, rate, 0 };
        o.context = alcCreateContext(o.device, plain);
    }
    else
        o.context = alcCreateContext(o.device, attrs);
    if (!o.context)
        return 0;
    alcMakeContextCurrent(o.context);
    o.contextRate = rate;
    return 1;
}

} // namespace

int ALOutAcquireDevice()
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    if (o.failOpen)
        return 0;
    if (o.users == 0 && !o.memory)
    {
        o.device = o.loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : alcOpenDevice(nullptr);
        if (!o.device)
            return 0;
    }
    o.users++;
    return 1;
}

void ALOutReleaseDevice()
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    if (o.users <= 0)
        return;
    if (--o.users == 0)
    {
        StopLocked(o);
        if (o.context)
        {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(o.context);
            o.context = nullptr;
        }
        if (o.device)
            alcCloseDevice(o.device);
        o.device = nullptr;
    }
}

int ALOutStartStream(const SALStreamFormat& format, CALStreamSource* source)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    if (o.users <= 0)
        return 0;
    StopLocked(o);
    o.format = format;
    const int block = format.channels * format.bits / 8;
    o.chunkBytes = (format.rate / 100 > 0 ? format.rate / 100 : 1) * block;
    if (o.memory)
    {
        std::lock_guard<std::recursive_mutex> g(o.lock);
        o.playing = source;
        return 1;
    }
    if (!EnsureContextLocked(o, format.rate))
        return 0;
    alGetError();
    alGenSources(1, &o.source);
    alGenBuffers(NUM_BUFFERS, o.buffers);
    if (alGetError() != AL_NO_ERROR)
    {
        o.source = 0;
        return 0;
    }
    alSourcei(o.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(o.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(o.source, AL_ROLLOFF_FACTOR, 0.0f);
    {
        std::lock_guard<std::recursive_mutex> g(o.lock);
        o.playing = source;
        std::vector<unsigned char> chunk(o.chunkBytes);
        for (ALuint b : o.buffers)
        {
            FillChunk(o, chunk.data(), o.chunkBytes);
            alBufferData(b, ALFormat(format), chunk.data(), o.chunkBytes, format.rate);
        }
        alSourceQueueBuffers(o.source, NUM_BUFFERS, o.buffers);
        alSourcePlay(o.source);
    }
    o.pump = std::thread(PumpLoop, &o);
    return 1;
}

void ALOutStopStream(CALStreamSource* source)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    if (o.playing == source)
        StopLocked(o);
}

std::recursive_mutex& ALOutLock() { return Out().lock; }

void ALOutSetMemoryOutput(int on)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    o.memory = on;
}

void ALOutSetFailOpen(int on)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    o.failOpen = on;
}

void ALOutMemoryPump(int frames)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    if (!o.memory || frames <= 0)
        return;
    std::lock_guard<std::recursive_mutex> g(o.lock);
    const int block = o.format.channels > 0 ? o.format.channels * o.format.bits / 8 : 4;
    std::vector<unsigned char> chunk((size_t)frames * block);
    FillChunk(o, chunk.data(), (int)chunk.size());
    o.taken.insert(o.taken.end(), chunk.begin(), chunk.end());
}

std::vector<unsigned char> ALOutMemoryTaken()
{
    SOutput& o = Out();
    std::lock_guard<std::recursive_mutex> g(o.lock);
    return o.taken;
}

void ALOutMemoryClear()
{
    SOutput& o = Out();
    std::lock_guard<std::recursive_mutex> g(o.lock);
    o.taken.clear();
}

int ALOutDeviceOpen()
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    return o.users > 0;
}

int ALOutEnsureContext(int rate)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    if (o.memory)
        return o.users > 0;
    return EnsureContextLocked(o, rate);
}

int ALOutHasContext()
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    return o.context != nullptr;
}

void ALOutSetLoopback(int rate)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    o.loopback = rate;
}

std::vector<short> ALOutRenderLoopback(int frames)
{
    SOutput& o = Out();
    std::lock_guard<std::mutex> c(o.control);
    std::vector<short> out((size_t)frames * 2);
    if (o.loopback && o.device && o.context && frames > 0)
        alcRenderSamplesSOFT(o.device, out.data(), frames);
    return out;
}
