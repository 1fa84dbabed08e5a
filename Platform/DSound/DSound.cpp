// DirectSound over the streaming output: the object, its primary buffer and
// streaming secondary buffers.
#include "Platform/DSound/DSound.h"
#include "Platform/DSound/ALStream.h"
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

const GUID CLSID_DirectSound = { 0x4E6F7276, 0x0001, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 1 } };
const GUID IID_IDirectSound = { 0x4E6F7276, 0x0002, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 2 } };
const GUID IID_IDirectSoundBuffer = { 0x4E6F7276, 0x0003, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 3 } };
const GUID CLSID_EAXDirectSound = { 0x4E6F7276, 0x0004, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 4 } };
const GUID IID_IDirectSound3DBuffer = { 0x4E6F7276, 0x0005, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 5 } };
const GUID IID_IDirectSound3DListener = { 0x4E6F7276, 0x0006, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 6 } };
const GUID IID_IKsPropertySet = { 0x4E6F7276, 0x0007, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 7 } };
const GUID DSPROPSETID_EAX20_ListenerProperties = { 0x4E6F7276, 0x0008, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 8 } };

namespace {

enum { PRIMARY_BYTES = 65536 };

class CDSObject;
class CDSBuffer;

std::mutex gLiveLock;
std::vector<CDSBuffer*> gLiveBuffers;
int gnLiveObjects = 0;
int gnLostLocks = 0;

// ---------------------------------------------------------------- 3-D state

// Positions in OpenAL's right-handed frame: DirectSound's z negated.
struct S3DSource
{
    float pos[3] = {};
    float vel[3] = {};
    float cone[3] = {};
    float inside = 360, outside = 360;
    float outsideGain = 1;
    float minDistance = 1, maxDistance = 1e9f;
    DWORD mode = DS3DMODE_NORMAL;
};

struct SListener
{
    float pos[3] = {};
    float vel[3] = {};
    float orient[6] = { 0, 0, -1, 0, 1, 0 };
    float doppler = 1, distance = 1, rolloff = 1;
};

SListener gListener, gListenerPending;
bool gbListenerDirty = false;

// The reverb of the EAX environment: one effect slot every 3-D source feeds.
ALuint gnEffect = 0, gnSlot = 0;
int    gnEnvironment = -1;

const EFXEAXREVERBPROPERTIES gPresets[26] = {
    EFX_REVERB_PRESET_GENERIC, EFX_REVERB_PRESET_PADDEDCELL, EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM, EFX_REVERB_PRESET_LIVINGROOM, EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL, EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA, EFX_REVERB_PRESET_HANGAR, EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY, EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST, EFX_REVERB_PRESET_CITY, EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY, EFX_REVERB_PRESET_PLAIN, EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE, EFX_REVERB_PRESET_UNDERWATER, EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY, EFX_REVERB_PRESET_PSYCHOTIC,
};

// The reverb kind the device can make: AL_EFFECT_EAXREVERB, AL_EFFECT_REVERB, or 0.
ALenum ReverbKind()
{
    if (!ALOutHasContext() || !alcIsExtensionPresent(alcGetContextsDevice(alcGetCurrentContext()), "ALC_EXT_EFX"))
        return 0;
    ALuint e = 0;
    alGetError();
    alGenEffects(1, &e);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    ALenum kind = 0;
    for (ALenum k : { AL_EFFECT_EAXREVERB, AL_EFFECT_REVERB })
    {
        alEffecti(e, AL_EFFECT_TYPE, k);
        if (alGetError() == AL_NO_ERROR)
        {
            kind = k;
            break;
        }
    }
    alDeleteEffects(1, &e);
    return kind;
}

class CDSBuffer : public IDirectSoundBuffer, public CALStreamSource
{
public:
    DWORD          mnRefs = 1;
    CDSObject*     mpOwner;          // for the primary buffer's cooperative level
    int            mbPrimary;
    DWORD          mnFlags;
    int            mbStatic;         // a sound of its own, played by a source of its own
    WAVEFORMATEX   mFormat = {};
    std::vector<unsigned char> mData;
    DWORD          mnRead = 0;       // streaming: the pump's read position, the play cursor
    int            mbPlaying = 0;
    int            mbLost = 0;
    int            mbLocked = 0;
    // Static buffers.
    ALuint         mnSource = 0, mnBuffer = 0;
    int            mbDataChanged = 1;
    float          mflVolume = 1;
    S3DSource      m3D, m3DPending;
    bool           mb3DDirty = false;

    CDSBuffer(CDSObject* owner, int primary, DWORD flags)
        : mpOwner(owner), mbPrimary(primary), mnFlags(flags), mbStatic(!primary && (flags & DSBCAPS_STATIC))
    {
        ALOutAcquireDevice();
        std::lock_guard<std::mutex> g(gLiveLock);
        gLiveBuffers.push_back(this);
    }
    ~CDSBuffer() override
    {
        if (mnSource)
        {
            alSourceStop(mnSource);
            alSourcei(mnSource, AL_BUFFER, 0);
            alDeleteSources(1, &mnSource);
            alDeleteBuffers(1, &mnBuffer);
        }
        ALOutStopStream(this);
        ALOutReleaseDevice();
        std::lock_guard<std::mutex> g(gLiveLock);
        gLiveBuffers.erase(std::find(gLiveBuffers.begin(), gLiveBuffers.end(), this));
    }

    int  mfWritable() const;
    int  mf3D() const { return mbStatic && (mnFlags & DSBCAPS_CTRL3D); }

    // The source's gain: the volume, silent past the far distance when muted there.
    void mfApplyGain()
    {
        if (!mnSource)
            return;
        float gain = mflVolume;
        if (mf3D() && (mnFlags & DSBCAPS_MUTE3DATMAXDISTANCE) && m3D.mode != DS3DMODE_DISABLE)
        {
            float d[3];
            for (int i = 0; i < 3; i++)
                d[i] = m3D.pos[i] - (m3D.mode == DS3DMODE_HEADRELATIVE ? 0 : gListener.pos[i]);
            if (sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > m3D.maxDistance)
                gain = 0;
        }
        alSourcef(mnSource, AL_GAIN, gain);
    }
    void mfApply3D()
    {
        if (!mnSource || !mf3D())
            return;
        const S3DSource& p = m3D;
        const bool relative = p.mode != DS3DMODE_NORMAL;
        alSourcei(mnSource, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
        static const float zero[3] = {};
        alSourcefv(mnSource, AL_POSITION, p.mode == DS3DMODE_DISABLE ? zero : p.pos);
        alSourcefv(mnSource, AL_VELOCITY, p.vel);
        alSourcefv(mnSource, AL_DIRECTION, p.cone);
        alSourcef(mnSource, AL_CONE_INNER_ANGLE, p.inside);
        alSourcef(mnSource, AL_CONE_OUTER_ANGLE, p.outside);
        alSourcef(mnSource, AL_CONE_OUTER_GAIN, p.outsideGain);
        alSourcef(mnSource, AL_REFERENCE_DISTANCE, p.minDistance);
        alSourcef(mnSource, AL_MAX_DISTANCE, p.maxDistance);
        alSourcef(mnSource, AL_ROLLOFF_FACTOR, p.mode == DS3DMODE_DISABLE ? 0.0f : gListener.rolloff);
        mfApplyGain();
    }
    // Makes the source and its sound on the first play, again after a lock.
    int mfMakeSource()
    {
        if (!ALOutEnsureContext((int)mFormat.nSamplesPerSec) || !ALOutHasContext())
            return 0;
        if (!mnSource)
        {
            alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
            alGetError();
            alGenSources(1, &mnSource);
            alGenBuffers(1, &mnBuffer);
            if (alGetError() != AL_NO_ERROR)
            {
                mnSource = mnBuffer = 0;
                return 0;
            }
            if (!mf3D())
            {
                // A 2-D sound plays as it is, at the listener.
                alSourcei(mnSource, AL_SOURCE_RELATIVE, AL_TRUE);
                alSourcef(mnSource, AL_ROLLOFF_FACTOR, 0.0f);
                if (mFormat.nChannels == 2)
                    alSourcei(mnSource, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
            }
            else if (gnSlot)
                alSource3i(mnSource, AL_AUXILIARY_SEND_FILTER, (ALint)gnSlot, 0, AL_FILTER_NULL);
            mbDataChanged = 1;
        }
        if (mbDataChanged)
        {
            ALint state = 0;
            alGetSourcei(mnSource, AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING || state == AL_PAUSED)
                alSourceStop(mnSource);
            alSourcei(mnSource, AL_BUFFER, 0);
            ALenum f = mFormat.nChannels == 2 ? (mFormat.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                                              : (mFormat.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
            alBufferData(mnBuffer, f, mData.data(), (ALsizei)mData.size(), (ALsizei)mFormat.nSamplesPerSec);
            alSourcei(mnSource, AL_BUFFER, (ALint)mnBuffer);
            mbDataChanged = 0;
        }
        mfApply3D();
        mfApplyGain();
        return 1;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override;
    DWORD AddRef() override { return ++mnRefs; }
    DWORD Release() override;

    HRESULT GetCaps(DSBCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = (mnFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = (DWORD)mData.size();
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        DWORD at = mnRead;
        if (mbStatic && mnSource)
        {
            ALint offset = 0;
            alGetSourcei(mnSource, AL_BYTE_OFFSET, &offset);
            at = (DWORD)offset;
        }
        else
        {
            std::lock_guard<std::recursive_mutex> g(ALOutLock());
            at = mnRead;
        }
        if (play)
            *play = at;
        if (write)
            *write = at;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override
    {
        if (!format && !written)
            return DSERR_INVALIDPARAM;
        if (format)
        {
            if (size < sizeof(WAVEFORMATEX))
                return DSERR_INVALIDPARAM;
            *format = mFormat;
        }
        if (written)
            *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        if (mbLost)
        {
            *status = DSBSTATUS_BUFFERLOST;
            return DS_OK;
        }
        if (mbStatic)
        {
            ALint state = 0, looping = 0;
            if (mnSource)
            {
                alGetSourcei(mnSource, AL_SOURCE_STATE, &state);
                alGetSourcei(mnSource, AL_LOOPING, &looping);
            }
            *status = state == AL_PLAYING ? DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0) : 0;
            return DS_OK;
        }
        *status = mbPlaying ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD) override
    {
        if (!part1 || !bytes1)
            return DSERR_INVALIDPARAM;
        *part1 = nullptr;
        *bytes1 = 0;
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        if (mbPrimary && !mfWritable())
            return DSERR_PRIOLEVELNEEDED;
        const DWORD size = (DWORD)mData.size();
        if (bytes == 0 || bytes > size || offset >= size)
            return DSERR_INVALIDPARAM;
        {
            std::lock_guard<std::mutex> g(gLiveLock);
            if (gnLostLocks > 0)
            {
                gnLostLocks--;
                return DSERR_BUFFERLOST;
            }
        }
        if (mbLocked)
            return DSERR_INVALIDCALL;
        if (!mbStatic)
            ALOutLock().lock();
        mbLocked = 1;
        DWORD first = std::min(bytes, size - offset);
        *part1 = mData.data() + offset;
        *bytes1 = first;
        if (first < bytes)
        {
            if (!part2 || !bytes2)
            {
                mfUnlockState();
                *part1 = nullptr;
                *bytes1 = 0;
                return DSERR_INVALIDPARAM;
            }
            *part2 = mData.data();
            *bytes2 = bytes - first;
        }
        return DS_OK;
    }
    void mfUnlockState()
    {
        mbLocked = 0;
        if (!mbStatic)
            ALOutLock().unlock();
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        if (mbLost)
            return DSERR_BUFFERLOST;
        if (mbStatic)
        {
            if (!mfMakeSource())
                return DSERR_NODRIVER;
            alSourcei(mnSource, AL_LOOPING, (flags & DSBPLAY_LOOPING) ? AL_TRUE : AL_FALSE);
            ALint state = 0;
            alGetSourcei(mnSource, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING)
                alSourcePlay(mnSource);
            return DS_OK;
        }
        if (mbPlaying)
            return DS_OK;
        if (mbPrimary && !mfWritable())
            return DS_OK;               // the primary buffer plays the mix of the others
        if (!ALOutStartStream({ (int)mFormat.nSamplesPerSec, mFormat.nChannels, mFormat.wBitsPerSample }, this))
            return DSERR_NODRIVER;
        mbPlaying = 1;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT Stop() override
    {
        if (mbStatic)
        {
            if (mnSource)
                alSourceStop(mnSource);
            return DS_OK;
        }
        if (mbPlaying)
            ALOutStopStream(this);
        mbPlaying = 0;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override
    {
        if (!mbLocked)
            return DSERR_INVALIDCALL;
        mfUnlockState();
        mbDataChanged = 1;
        return DS_OK;
    }
    HRESULT Restore() override
    {
        mbLost = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        if (!(mnFlags & DSBCAPS_CTRLVOLUME) && !mbPrimary)
            return DSERR_INVALIDCALL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        mflVolume = powf(10.0f, volume / 2000.0f);
        mfApplyGain();
        return DS_OK;
    }
    HRESULT SetPan(LONG pan) override
    {
        if (!(mnFlags & DSBCAPS_CTRLPAN))
            return DSERR_INVALIDCALL;
        return pan < -10000 || pan > 10000 ? DSERR_INVALIDPARAM : DS_OK;
    }

    // The pump: a streaming buffer loops through its memory.
    void mfFill(unsigned char* out, int bytes) override
    {
        const DWORD size = (DWORD)mData.size();
        while (bytes > 0)
        {
            DWORD n = std::min<DWORD>((DWORD)bytes, size - mnRead);
            memcpy(out, mData.data() + mnRead, n);
            out += n;
            bytes -= (int)n;
            mnRead = (mnRead + n) % size;
        }
    }
};

// The 3-D controls of a static buffer; they keep the buffer alive.
class C3DBuffer : public CRefCounted<IDirectSound3DBuffer>
{
public:
    CDSBuffer* mpBuffer;

    explicit C3DBuffer(CDSBuffer* b) : mpBuffer(b) { b->AddRef(); }
    ~C3DBuffer() override { mpBuffer->Release(); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IDirectSound3DBuffer, out, mpBuffer);
    }
    HRESULT mfDone(DWORD apply)
    {
        if (apply == DS3D_IMMEDIATE)
        {
            mpBuffer->m3D = mpBuffer->m3DPending;
            mpBuffer->mb3DDirty = false;
            mpBuffer->mfApply3D();
        }
        else
            mpBuffer->mb3DDirty = true;
        return DS_OK;
    }
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override
    {
        float* p = mpBuffer->m3DPending.pos;
        p[0] = x, p[1] = y, p[2] = -z;
        return mfDone(apply);
    }
    HRESULT SetVelocity(float x, float y, float z, DWORD apply) override
    {
        float* p = mpBuffer->m3DPending.vel;
        p[0] = x, p[1] = y, p[2] = -z;
        return mfDone(apply);
    }
    HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) override
    {
        float* p = mpBuffer->m3DPending.cone;
        p[0] = x, p[1] = y, p[2] = -z;
        return mfDone(apply);
    }
    HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override
    {
        if (inside > 360 || outside > 360 || inside > outside)
            return DSERR_INVALIDPARAM;
        mpBuffer->m3DPending.inside = (float)inside;
        mpBuffer->m3DPending.outside = (float)outside;
        return mfDone(apply);
    }
    HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override
    {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        mpBuffer->m3DPending.outsideGain = powf(10.0f, volume / 2000.0f);
        return mfDone(apply);
    }
    HRESULT SetMinDistance(float d, DWORD apply) override
    {
        if (!(d > 0))
            return DSERR_INVALIDPARAM;
        mpBuffer->m3DPending.minDistance = d;
        return mfDone(apply);
    }
    HRESULT SetMaxDistance(float d, DWORD apply) override
    {
        if (!(d > 0))
            return DSERR_INVALIDPARAM;
        mpBuffer->m3DPending.maxDistance = d;
        return mfDone(apply);
    }
    HRESULT SetMode(DWORD mode, DWORD apply) override
    {
        if (mode > DS3DMODE_DISABLE)
            return DSERR_INVALIDPARAM;
        mpBuffer->m3DPending.mode = mode;
        return mfDone(apply);
    }
};

void ApplyListener()
{
    alListenerfv(AL_POSITION, gListener.pos);
    alListenerfv(AL_VELOCITY, gListener.vel);
    alListenerfv(AL_ORIENTATION, gListener.orient);
    alDopplerFactor(gListener.doppler);
    alSpeedOfSound(343.3f / gListener.distance);
    std::lock_guard<std::mutex> g(gLiveLock);
    for (CDSBuffer* b : gLiveBuffers)
        if (b->mf3D())
            b->mfApply3D();
}

// The listener of a primary buffer with 3-D control.
class CListener : public CRefCounted<IDirectSound3DListener>
{
public:
    CDSBuffer* mpPrimary;

    explicit CListener(CDSBuffer* p) : mpPrimary(p) { p->AddRef(); }
    ~CListener() override { mpPrimary->Release(); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IDirectSound3DListener, out, mpPrimary);
    }
    HRESULT mfDone(DWORD apply)
    {
        gbListenerDirty = true;
        if (apply == DS3D_IMMEDIATE)
            return CommitDeferredSettings();
        return DS_OK;
    }
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override
    {
        float* p = gListenerPending.pos;
        p[0] = x, p[1] = y, p[2] = -z;
        return mfDone(apply);
    }
    HRESULT SetVelocity(float x, float y, float z, DWORD apply) override
    {
        float* p = gListenerPending.vel;
        p[0] = x, p[1] = y, p[2] = -z;
        return mfDone(apply);
    }
    HRESULT SetOrientation(float fx, float fy, float fz, float ux, float uy, float uz, DWORD apply) override
    {
        float* o = gListenerPending.orient;
        o[0] = fx, o[1] = fy, o[2] = -fz, o[3] = ux, o[4] = uy, o[5] = -uz;
        return mfDone(apply);
    }
    HRESULT SetDopplerFactor(float f, DWORD apply) override
    {
        if (f < 0 || f > 10)
            return DSERR_INVALIDPARAM;
        gListenerPending.doppler = f;
        return mfDone(apply);
    }
    HRESULT SetDistanceFactor(float f, DWORD apply) override
    {
        if (!(f > 0))
            return DSERR_INVALIDPARAM;
        gListenerPending.distance = f;
        return mfDone(apply);
    }
    HRESULT SetRolloffFactor(float f, DWORD apply) override
    {
        if (f < 0 || f > 10)
            return DSERR_INVALIDPARAM;
        gListenerPending.rolloff = f;
        return mfDone(apply);
    }
    HRESULT CommitDeferredSettings() override
    {
        if (!ALOutHasContext())
            return DS_OK;
        alDeferUpdatesSOFT();
        if (gbListenerDirty)
            gListener = gListenerPending;
        gbListenerDirty = false;
        {
            std::lock_guard<std::mutex> g(gLiveLock);
            for (CDSBuffer* b : gLiveBuffers)
                if (b->mb3DDirty)
                {
                    b->m3D = b->m3DPending;
                    b->mb3DDirty = false;
                }
        }
        ApplyListener();
        alProcessUpdatesSOFT();
        return DS_OK;
    }
};

// The EAX 2.0 listener properties: the environment loads its classic preset.
class CPropertySet : public CRefCounted<IKsPropertySet>
{
public:
    CDSBuffer* mpBuffer;

    explicit CPropertySet(CDSBuffer* b) : mpBuffer(b) { b->AddRef(); }
    ~CPropertySet() override { mpBuffer->Release(); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IKsPropertySet, out, mpBuffer);
    }
    HRESULT Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD length, DWORD* returned) override
    {
        if (!(set == DSPROPSETID_EAX20_ListenerProperties) || id != DSPROPERTY_EAXLISTENER_ENVIRONMENT)
            return E_NOTIMPL;
        if (!data || length < 4)
            return E_INVALIDARG;
        int32_t env = gnEnvironment < 0 ? 0 : gnEnvironment;
        memcpy(data, &env, 4);
        if (returned)
            *returned = 4;
        return S_OK;
    }
    HRESULT Set(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD length) override
    {
        if (!(set == DSPROPSETID_EAX20_ListenerProperties) || id != DSPROPERTY_EAXLISTENER_ENVIRONMENT)
            return E_NOTIMPL;
        if (!data || length != 4)
            return E_INVALIDARG;
        int32_t env = 0;
        memcpy(&env, data, 4);
        if (env < 0 || env >= 26)
            return E_INVALIDARG;
        const ALenum kind = ReverbKind();
        if (!kind)
            return E_NOTIMPL;
        if (!gnEffect)
        {
            alGetError();
            alGenEffects(1, &gnEffect);
            alGenAuxiliaryEffectSlots(1, &gnSlot);
            if (alGetError() != AL_NO_ERROR)
            {
                gnEffect = gnSlot = 0;
                return E_FAIL;
            }
            std::lock_guard<std::mutex> g(gLiveLock);
            for (CDSBuffer* b : gLiveBuffers)
                if (b->mf3D() && b->mnSource)
                    alSource3i(b->mnSource, AL_AUXILIARY_SEND_FILTER, (ALint)gnSlot, 0, AL_FILTER_NULL);
        }
        const EFXEAXREVERBPROPERTIES& r = gPresets[env];
        alEffecti(gnEffect, AL_EFFECT_TYPE, kind);
        if (kind == AL_EFFECT_EAXREVERB)
        {
            alEffectf(gnEffect, AL_EAXREVERB_DENSITY, r.flDensity);
            alEffectf(gnEffect, AL_EAXREVERB_DIFFUSION, r.flDiffusion);
            alEffectf(gnEffect, AL_EAXREVERB_GAIN, r.flGain);
            alEffectf(gnEffect, AL_EAXREVERB_GAINHF, r.flGainHF);
            alEffectf(gnEffect, AL_EAXREVERB_GAINLF, r.flGainLF);
            alEffectf(gnEffect, AL_EAXREVERB_DECAY_TIME, r.flDecayTime);
            alEffectf(gnEffect, AL_EAXREVERB_DECAY_HFRATIO, r.flDecayHFRatio);
            alEffectf(gnEffect, AL_EAXREVERB_DECAY_LFRATIO, r.flDecayLFRatio);
            alEffectf(gnEffect, AL_EAXREVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
            alEffectf(gnEffect, AL_EAXREVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
            alEffectfv(gnEffect, AL_EAXREVERB_REFLECTIONS_PAN, r.flReflectionsPan);
            alEffectf(gnEffect, AL_EAXREVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
            alEffectf(gnEffect, AL_EAXREVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
            alEffectfv(gnEffect, AL_EAXREVERB_LATE_REVERB_PAN, r.flLateReverbPan);
            alEffectf(gnEffect, AL_EAXREVERB_ECHO_TIME, r.flEchoTime);
            alEffectf(gnEffect, AL_EAXREVERB_ECHO_DEPTH, r.flEchoDepth);
            alEffectf(gnEffect, AL_EAXREVERB_MODULATION_TIME, r.flModulationTime);
            alEffectf(gnEffect, AL_EAXREVERB_MODULATION_DEPTH, r.flModulationDepth);
            alEffectf(gnEffect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
            alEffectf(gnEffect, AL_EAXREVERB_HFREFERENCE, r.flHFReference);
            alEffectf(gnEffect, AL_EAXREVERB_LFREFERENCE, r.flLFReference);
            alEffectf(gnEffect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
            alEffecti(gnEffect, AL_EAXREVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
        }
        else
        {
            alEffectf(gnEffect, AL_REVERB_DENSITY, r.flDensity);
            alEffectf(gnEffect, AL_REVERB_DIFFUSION, r.flDiffusion);
            alEffectf(gnEffect, AL_REVERB_GAIN, r.flGain);
            alEffectf(gnEffect, AL_REVERB_GAINHF, r.flGainHF);
            alEffectf(gnEffect, AL_REVERB_DECAY_TIME, r.flDecayTime);
            alEffectf(gnEffect, AL_REVERB_DECAY_HFRATIO, r.flDecayHFRatio);
            alEffectf(gnEffect, AL_REVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
            alEffectf(gnEffect, AL_REVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
            alEffectf(gnEffect, AL_REVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
            alEffectf(gnEffect, AL_REVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
            alEffectf(gnEffect, AL_REVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
            alEffectf(gnEffect, AL_REVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
            alEffecti(gnEffect, AL_REVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
        }
        alAuxiliaryEffectSloti(gnSlot, AL_EFFECTSLOT_EFFECT, (ALint)gnEffect);
        gnEnvironment = env;
        return S_OK;
    }
    HRESULT QuerySupport(REFGUID set, DWORD id, DWORD* support) override
    {
        if (!support)
            return E_POINTER;
        *support = 0;
        if (!(set == DSPROPSETID_EAX20_ListenerProperties) ||
            (id != DSPROPERTY_EAXLISTENER_ALLPARAMETERS && id != DSPROPERTY_EAXLISTENER_ENVIRONMENT))
            return E_NOTIMPL;
        if (!ReverbKind())
            return E_NOTIMPL;
        *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return S_OK;
    }
};

HRESULT CDSBuffer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer)
    {
        AddRef();
        *out = (IDirectSoundBuffer*)this;
        return S_OK;
    }
    if (iid == IID_IDirectSound3DBuffer && mf3D())
    {
        *out = (IDirectSound3DBuffer*)new C3DBuffer(this);
        return S_OK;
    }
    if (iid == IID_IDirectSound3DListener && mbPrimary && (mnFlags & DSBCAPS_CTRL3D))
    {
        *out = (IDirectSound3DListener*)new CListener(this);
        return S_OK;
    }
    if (iid == IID_IKsPropertySet && mbStatic)
    {
        *out = (IKsPropertySet*)new CPropertySet(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

class CDSObject : public CRefCounted<IDirectSound>
{
public:
    int        mbInitialized = 0;
    DWORD      mnLevel = 0;
    CDSBuffer* mpPrimary = nullptr;     // not counted: cleared when it goes

    CDSObject()
    {
        std::lock_guard<std::mutex> g(gLiveLock);
        gnLiveObjects++;
    }
    ~CDSObject() override
    {
        if (mpPrimary)
            mpPrimary->mpOwner = nullptr;
        {
            std::lock_guard<std::mutex> g(gLiveLock);
            gnLiveObjects--;
            if (!gnLiveObjects && gLiveBuffers.empty())
            {
                // The last user: the room and the listener go with it.
                if (gnSlot && ALOutHasContext())
                {
                    alDeleteAuxiliaryEffectSlots(1, &gnSlot);
                    alDeleteEffects(1, &gnEffect);
                }
                gnSlot = gnEffect = 0;
                gnEnvironment = -1;
                gListener = gListenerPending = SListener{};
                gbListenerDirty = false;
            }
        }
        if (mbInitialized)
            ALOutReleaseDevice();
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return mfQuery(iid, IID_IDirectSound, out);
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!mbInitialized)
            return DSERR_UNINITIALIZED;
        if (outer)
            return DSERR_NOAGGREGATION;
        if (!desc || desc->dwSize != sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        if (!mnLevel)
            return DSERR_PRIOLEVELNEEDED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
        {
            if (desc->dwBufferBytes || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            if (mpPrimary)
            {
                mpPrimary->AddRef();
                *out = mpPrimary;
                return DS_OK;
            }
            CDSBuffer* b = new CDSBuffer(this, 1, desc->dwFlags);
            b->mFormat = { WAVE_FORMAT_PCM, 2, 22050, 22050 * 2, 2, 8, 0 };
            b->mData.assign(PRIMARY_BYTES, 0x80);
            mpPrimary = b;
            *out = b;
            return DS_OK;
        }
        if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        if (!WaveFormatPlayable(desc->lpwfxFormat))
            return DSERR_BADFORMAT;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % f.nBlockAlign;
        if (bytes < DSBSIZE_MIN)
            return DSERR_INVALIDPARAM;
        CDSBuffer* b = new CDSBuffer(this, 0, desc->dwFlags);
        b->mFormat = f;
        b->mFormat.cbSize = 0;
        b->mData.assign(bytes, f.wBitsPerSample == 8 ? 0x80 : 0);
        *out = b;
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        if (!mbInitialized)
            return DSERR_UNINITIALIZED;
        memset((char*)caps + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
        // A software device: no hardware mixing buffers or memory.
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = 8000;
        caps->dwMaxSecondarySampleRate = 192000;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (!mbInitialized)
            return DSERR_UNINITIALIZED;
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        mnLevel = level;
        return DS_OK;
    }
    HRESULT Initialize(const GUID*) override
    {
        if (mbInitialized)
            return DSERR_ALREADYINITIALIZED;
        if (!ALOutAcquireDevice())
            return DSERR_NODRIVER;
        mbInitialized = 1;
        return DS_OK;
    }
};

int CDSBuffer::mfWritable() const
{
    return mpOwner && mpOwner->mnLevel == DSSCL_WRITEPRIMARY;
}

DWORD CDSBuffer::Release()
{
    DWORD n = --mnRefs;
    if (!n)
    {
        if (mbPrimary && mpOwner)
            mpOwner->mpPrimary = nullptr;
        if (mbLocked)
            mfUnlockState();
        delete this;
    }
    return n;
}

HRESULT CDSBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!mbPrimary)
        return DSERR_INVALIDCALL;
    if (!mpOwner || mpOwner->mnLevel < DSSCL_PRIORITY)
        return DSERR_PRIOLEVELNEEDED;
    if (!WaveFormatPlayable(format))
        return DSERR_BADFORMAT;
    if (mbPlaying)
        return DSERR_INVALIDCALL;
    mFormat = *format;
    mFormat.cbSize = 0;
    std::fill(mData.begin(), mData.end(), format->wBitsPerSample == 8 ? 0x80 : 0);
    // The device runs at the primary format's rate, DirectSound's distance law.
    if (ALOutEnsureContext((int)format->nSamplesPerSec) && ALOutHasContext())
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return DS_OK;
}

HRESULT CreateDirectSound(REFIID iid, void** out)
{
    CDSObject* ds = new CDSObject;
    HRESULT hr = ds->QueryInterface(iid, out);
    ds->Release();
    return hr;
}

struct SRegisterDirectSound
{
    SRegisterDirectSound()
    {
        CoRegisterClassFactory(CLSID_DirectSound, CreateDirectSound);
        CoRegisterClassFactory(CLSID_EAXDirectSound, CreateDirectSound);
    }
} gRegisterDirectSound;

} // namespace

void DSoundTestLoseBuffers(int lockFailures)
{
    std::lock_guard<std::mutex> g(gLiveLock);
    for (CDSBuffer* b : gLiveBuffers)
        b->mbLost = 1;
    gnLostLocks = lockFailures;
}

int DSoundTestLiveObjects()
{
    std::lock_guard<std::mutex> g(gLiveLock);
    return gnLiveObjects + (int)gLiveBuffers.size();
}

int DSoundTestEnvironment()
{
    return gnEnvironment;
}

float DSoundTestGain(IDirectSoundBuffer* buffer)
{
    CDSBuffer* b = static_cast<CDSBuffer*>(buffer);
    if (!b || !b->mnSource)
        return -1;
    float gain = -1;
    alGetSourcef(b->mnSource, AL_GAIN, &gain);
    return gain;
}
