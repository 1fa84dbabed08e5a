// The DirectSound3D device.
#include "System/Win32/DirectX/DirectSound3D.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Sound/Sound.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>

// The Doppler, distance and rolloff factors are read once, in mfInit, and handed to the listener;
// a later change has no effect until the device is opened again.
CVariable ds3d_DopplerFactor  = { "ds3d_DopplerFactor", "1", 0 };
CVariable ds3d_DistanceFactor = { "ds3d_DistanceFactor", "0.5", 0 };
CVariable ds3d_RolloffFactor  = { "ds3d_RolloffFactor", "1", 0 };
// The two distances are read by mfPlay for each positioned sound, so a change reaches sounds
// started afterwards and not those already playing.
CVariable ds3d_MinDistance    = { "ds3d_MinDistance", "400", 0 };
CVariable ds3d_MaxDistance    = { "ds3d_MaxDistance", "1000", 0 };
// Checked on each mfUpdate, so environment updates can be switched while the device is open,
// provided mfInit found EAX support.
CVariable ds3d_EAXEnvironment = { "ds3d_EAXEnvironment", "1", 0 };
// Read in mfInit, where it decides which COM class is tried first and whether EAX is probed.
CVariable ds3d_UseEAX         = { "ds3d_UseEAX", "1", VF_RESTARTGAME };

// Last origin given to mfSetListener, stored even when it was too far out to be passed to
// DirectSound. mfUpdate repeats the range test on it.
float CDirectSound3D::sListenerOrigin[3];

namespace {

const char kModule[] = "System/Win32/DirectX/DirectSound3D";

// Sends a null interface to mfFatal, with the tested expression as text, before the wrapper would
// call through it. An empty wrapper is a normal state, so code that may meet one tests the raw
// pointer first.
#define DS3D_ASSERT(member) \
    ((member) ? (void)0 : gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", #member, kModule, __LINE__))

// DirectSound's frame: the engine's y and z change places.
struct SDSVector
{
    // Engine (1, 2, 3) becomes x 1, y 3, z 2. A null vector becomes zero, so the wrappers taking
    // vectors accept null.
    float x, y, z;
    explicit SDSVector(const float* v) : x(v ? v[0] : 0), y(v ? v[2] : 0), z(v ? v[1] : 0) {}
};

// Stands in for origins, velocities and angles that a caller left null.
const float kZero[3] = { 0, 0, 0 };

inline const char* ErrorText() { return DirectXErrorText(); }

} // namespace

// ---------------------------------------------------------------- wrappers

void CDirectSoundBuffer::mfAttach(IDirectSoundBuffer* b)
{
    // Takes over the caller's reference without AddRef, dropping the one held before. Passing the
    // pointer already held would release it first and then keep it.
    mfRelease();
    m_lpDirectSoundBuffer = b;
}

void CDirectSoundBuffer::mfRelease()
{
    // Clearing the pointer makes a second release harmless and lets other code recognise an empty
    // wrapper.
    if (m_lpDirectSoundBuffer)
        m_lpDirectSoundBuffer->Release();
    m_lpDirectSoundBuffer = nullptr;
}

// This and the following forwarding methods work alike: check the interface, call it, and pass the
// HRESULT through DirectXErrorName. Callers print ErrorText() right after a failure.
HRESULT CDirectSoundBuffer::mfQueryInterface(REFIID iid, void** out)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->QueryInterface(iid, out));
}
HRESULT CDirectSoundBuffer::mfGetCaps(DSBCAPS* caps)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->GetCaps(caps));
}
HRESULT CDirectSoundBuffer::mfGetStatus(DWORD* status)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->GetStatus(status));
}
// The second pointer and size serve a locked range that wraps past the buffer's end; a lock from
// offset 0 over the whole buffer comes back in one piece.
HRESULT CDirectSoundBuffer::mfLock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->Lock(offset, bytes, p1, n1, p2, n2, flags));
}
HRESULT CDirectSoundBuffer::mfUnlock(void* p1, DWORD n1, void* p2, DWORD n2)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->Unlock(p1, n1, p2, n2));
}
HRESULT CDirectSoundBuffer::mfPlay(DWORD flags)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->Play(0, 0, flags));
}
HRESULT CDirectSoundBuffer::mfStop()
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->Stop());
}
HRESULT CDirectSoundBuffer::mfSetFormat(const WAVEFORMATEX* format)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->SetFormat(format));
}
// DirectSound counts volume in hundredths of a decibel, from -10000 up to 0 for full volume. The
// buffer needs DSBCAPS_CTRLVOLUME, which mfCreateBuffer requests.
HRESULT CDirectSoundBuffer::mfSetVolume(LONG volume)
{
    DS3D_ASSERT(m_lpDirectSoundBuffer);
    return DirectXErrorName(m_lpDirectSoundBuffer->SetVolume(volume));
}

// Same ownership rule as the plain buffer wrapper: the reference obtained from QueryInterface
// passes to this object.
void CDirectSound3DBuffer::mfAttach(IDirectSound3DBuffer* b)
{
    mfRelease();
    m_lpDirectSound3DBuffer = b;
}
void CDirectSound3DBuffer::mfRelease()
{
    if (m_lpDirectSound3DBuffer)
        m_lpDirectSound3DBuffer->Release();
    m_lpDirectSound3DBuffer = nullptr;
}
// With DS3D_DEFERRED the value is only stored and takes effect at the listener's next
// CommitDeferredSettings. The other setters with an apply argument follow the same rule.
HRESULT CDirectSound3DBuffer::mfSetPosition(const float* v, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    SDSVector d(v);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetPosition(d.x, d.y, d.z, apply));
}
HRESULT CDirectSound3DBuffer::mfSetVelocity(const float* v, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    SDSVector d(v);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetVelocity(d.x, d.y, d.z, apply));
}
HRESULT CDirectSound3DBuffer::mfSetConeOrientation(const float* v, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    SDSVector d(v);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetConeOrientation(d.x, d.y, d.z, apply));
}
HRESULT CDirectSound3DBuffer::mfSetConeAngles(DWORD inside, DWORD outside, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetConeAngles(inside, outside, apply));
}
HRESULT CDirectSound3DBuffer::mfSetMinDistance(float d, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetMinDistance(d, apply));
}
HRESULT CDirectSound3DBuffer::mfSetMaxDistance(float d, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetMaxDistance(d, apply));
}
HRESULT CDirectSound3DBuffer::mfSetMode(DWORD mode, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DBuffer);
    return DirectXErrorName(m_lpDirectSound3DBuffer->SetMode(mode, apply));
}

void CDirectSound3DListener::mfAttach(IDirectSound3DListener* l)
{
    mfRelease();
    m_lpDirectSound3DListener = l;
}
void CDirectSound3DListener::mfRelease()
{
    if (m_lpDirectSound3DListener)
        m_lpDirectSound3DListener->Release();
    m_lpDirectSound3DListener = nullptr;
}
HRESULT CDirectSound3DListener::mfSetPosition(const float* v, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    SDSVector d(v);
    return DirectXErrorName(m_lpDirectSound3DListener->SetPosition(d.x, d.y, d.z, apply));
}
HRESULT CDirectSound3DListener::mfSetVelocity(const float* v, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    SDSVector d(v);
    return DirectXErrorName(m_lpDirectSound3DListener->SetVelocity(d.x, d.y, d.z, apply));
}
// Forward and up go through the same axis swap, so they remain perpendicular to each other in
// DirectSound's frame.
HRESULT CDirectSound3DListener::mfSetOrientation(const float* forward, const float* up, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    SDSVector f(forward), u(up);
    return DirectXErrorName(m_lpDirectSound3DListener->SetOrientation(f.x, f.y, f.z, u.x, u.y, u.z, apply));
}
HRESULT CDirectSound3DListener::mfSetDopplerFactor(float f, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    return DirectXErrorName(m_lpDirectSound3DListener->SetDopplerFactor(f, apply));
}
HRESULT CDirectSound3DListener::mfSetDistanceFactor(float f, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    return DirectXErrorName(m_lpDirectSound3DListener->SetDistanceFactor(f, apply));
}
HRESULT CDirectSound3DListener::mfSetRolloffFactor(float f, DWORD apply)
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    return DirectXErrorName(m_lpDirectSound3DListener->SetRolloffFactor(f, apply));
}
// Applies the deferred settings of the 3D buffers as well as the listener's own, so one call moves
// the whole scene at once.
HRESULT CDirectSound3DListener::mfCommitDeferredSettings()
{
    DS3D_ASSERT(m_lpDirectSound3DListener);
    return DirectXErrorName(m_lpDirectSound3DListener->CommitDeferredSettings());
}

// ---------------------------------------------------------------- device

CDirectSound3D::CDirectSound3D()
{
    for (CVariable* v : { &ds3d_DopplerFactor, &ds3d_DistanceFactor, &ds3d_RolloffFactor, &ds3d_MinDistance,
                          &ds3d_MaxDistance, &ds3d_EAXEnvironment, &ds3d_UseEAX })
        RegisterDeviceVariable(v);
    mnType = SOUND_DIRECTSOUND3D;
}

CDirectSound3D::~CDirectSound3D()
{
    mfShutdown();
}

// Takes over the reference in ds. What was built on the former object is torn down first, because
// its buffers and listener belong to that object.
void CDirectSound3D::mfAttach(IDirectSound* ds)
{
    mfShutdown();
    m_lpDirectSound = ds;
}

HRESULT CDirectSound3D::mfInitialize()
{
    DS3D_ASSERT(m_lpDirectSound);
    return DirectXErrorName(m_lpDirectSound->Initialize(nullptr));
}

HRESULT CDirectSound3D::mfCreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out)
{
    DS3D_ASSERT(m_lpDirectSound);
    return DirectXErrorName(m_lpDirectSound->CreateSoundBuffer(desc, out, nullptr));
}

HRESULT CDirectSound3D::mfSetCooperativeLevel(DWORD level)
{
    DS3D_ASSERT(m_lpDirectSound);
    return DirectXErrorName(m_lpDirectSound->SetCooperativeLevel(ghWnd, level));
}

void CDirectSound3D::mfShutdown()
{
    if (mpChannels)
    {
        for (int i = 0; i < mnChannels; i++)
        {
            mpChannels[i].mbActive = 0;
            delete mpChannels[i].mpBuffer;
            delete mpChannels[i].mp3DBuffer;
            mpChannels[i].mpBuffer = nullptr;
            mpChannels[i].mp3DBuffer = nullptr;
        }
    }
    // Whatever was obtained from the device goes before the device itself: listener, property set,
    // EAX buffer, then the primary buffer.
    delete mpListener;
    mpListener = nullptr;
    if (mpPropertySet)
        mpPropertySet->Release();
    mpPropertySet = nullptr;
    delete mpEAXBuffer;
    mpEAXBuffer = nullptr;
    if (mpPrimary)
    {
        // mfInit leaves the primary buffer looping, so it is stopped before deletion. The pointer
        // test keeps mfStop's assertion from firing on an empty wrapper.
        if (mpPrimary->m_lpDirectSoundBuffer)
            mpPrimary->mfStop();
        delete mpPrimary;
    }
    mpPrimary = nullptr;
    if (m_lpDirectSound)
        m_lpDirectSound->Release();
    m_lpDirectSound = nullptr;
    CoUninitialize();
}

// Opens things in order of dependence: device, cooperative level, primary buffer, listener, EAX
// probe and lastly the channels. Returns 1 on success and 0 on failure. mfPlay, mfStop and
// mfUpdate take a null mpChannels as a sign that there is nothing to work on.
int CDirectSound3D::mfInit()
{
    gpSystem->mfPrintf(4, "...Using DirectSound3D driver...\n");
    if (FAILED(CoInitialize(nullptr)))
    {
        gpSystem->mfPrintf(4, "...Failed to initialize COM library\n");
        return 0;
    }
    IDirectSound* ds = nullptr;
    // With EAX switched off or its class not available, ds stays null and the plain DirectSound
    // class is tried next.
    if (ds3d_UseEAX.mValue == 0 ||
        FAILED(CoCreateInstance(CLSID_EAXDirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound, (void**)&ds)))
        ds = nullptr;
    if (!ds && FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                       (void**)&ds)))
        ds = nullptr;
    if (!ds)
    {
        gpSystem->mfPrintf(4, "...Failed to create DirectSound object\n");
        CoUninitialize();
        return 0;
    }
    mfAttach(ds);
    if (FAILED(mfInitialize()))
    {
        mfShutdown();
        gpSystem->mfPrintf(4, "...Failed to Initialize DirectSound (%s)\n", ErrorText());
        return 0;
    }
    // Must precede the primary buffer's SetFormat, which DirectSound refuses at the normal level.
    if (FAILED(mfSetCooperativeLevel(DSSCL_EXCLUSIVE)))
    {
        mfShutdown();
        gpSystem->mfPrintf(4, "...Failed to SetCooperativeLevel in DirectSound (%s)\n", ErrorText());
        return 0;
    }

    gpSystem->mfPrintf(4, "...Try to use DirectSound3D interface...\n");
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    // DSBCAPS_CTRL3D on the primary buffer is what makes the listener interface available from it
    // further down.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    if (FAILED(mfCreateSoundBuffer(&desc, &primary)))
    {
        mfShutdown();
        gpSystem->mfPrintf(4, "...Failed to Create Primary buffer (%s)\n", ErrorText());
        return 0;
    }
    mpPrimary = new CDirectSoundBuffer;
    mpPrimary->mfAttach(primary);

    const int bits = s_Bits.mnValue, rate = s_Frequency.mnValue;
    gpSystem->mfPrintf(4, "...Creating Primary DS buffer (%d bits, %d chans, %d Hz)\n", bits, 2, rate);
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = (DWORD)rate;
    format.wBitsPerSample = (WORD)bits;
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes a frame; at 22050 Hz that makes 88200 bytes a
    // second.
    format.nBlockAlign = (WORD)(2 * bits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 18;
    if (FAILED(mpPrimary->mfSetFormat(&format)))
    {
        mfShutdown();
        gpSystem->mfPrintf(4, "...Failed to SetFormat for Primary DS buffer (%s)\n", ErrorText());
        return 0;
    }

    // DirectSound has no call that creates a listener; it is queried from the primary buffer, and
    // there is one for the whole device.
    IDirectSound3DListener* listener = nullptr;
    if (FAILED(mpPrimary->mfQueryInterface(IID_IDirectSound3DListener, (void**)&listener)) || !listener)
    {
        gpSystem->mfPrintf(4, "...Failed to get 3DListener Interface\n");
        mfShutdown();
        return 0;
    }
    mpListener = new CDirectSound3DListener;
    mpListener->mfAttach(listener);
    // A looping primary buffer keeps DirectSound's mixer running through the gaps when no channel
    // plays.
    if (FAILED(mpPrimary->mfPlay(DSBPLAY_LOOPING)))
    {
        gpSystem->mfPrintf(4, "...Couldn't play primary buffer (%s)\n", ErrorText());
        mfShutdown();
        return 0;
    }

    // These three are deferred, so they wait for the next commit in mfStop or mfUpdate. A failure
    // is printed but doesn't end the opening.
    if (FAILED(mpListener->mfSetDopplerFactor(ds3d_DopplerFactor.mValue, DS3D_DEFERRED)))
        gpSystem->mfPrintf(4, "...Failed to SetDopplerFactor (%s)\n", ErrorText());
    if (FAILED(mpListener->mfSetDistanceFactor(ds3d_DistanceFactor.mValue, DS3D_DEFERRED)))
        gpSystem->mfPrintf(4, "...Failed to SetDistanceFactor for DS3DListener (%s)\n", ErrorText());
    if (FAILED(mpListener->mfSetRolloffFactor(ds3d_RolloffFactor.mValue, DS3D_DEFERRED)))
        gpSystem->mfPrintf(4, "...Failed to SetRolloffFactor for DS3DListener (%s)\n", ErrorText());

    mbEAXSupported = 0;
    if (ds3d_UseEAX.mValue != 0)
    {
        // This 64-byte mono buffer is never played; it exists so that the property set can be
        // queried from it. Failing to create it ends mfInit, while a device without the property
        // set or without EAX 2.0 merely goes on without environments.
        WAVEFORMATEX mono = {};
        mono.wFormatTag = WAVE_FORMAT_PCM;
        mono.nChannels = 1;
        mono.nSamplesPerSec = (DWORD)rate;
        mono.wBitsPerSample = (WORD)bits;
        mono.nBlockAlign = (WORD)(bits / 8);
        mono.nAvgBytesPerSec = mono.nSamplesPerSec * mono.nBlockAlign;
        DSBUFFERDESC eax = {};
        eax.dwSize = sizeof eax;
        eax.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRL3D;
        eax.dwBufferBytes = 64;
        eax.lpwfxFormat = &mono;
        IDirectSoundBuffer* b = nullptr;
        if (FAILED(mfCreateSoundBuffer(&eax, &b)))
        {
            mfShutdown();
            gpSystem->mfPrintf(4, "...Failed to Create EAX buffer (%s)\n", ErrorText());
            return 0;
        }
        mpEAXBuffer = new CDirectSoundBuffer;
        mpEAXBuffer->mfAttach(b);
        if (FAILED(mpEAXBuffer->mfQueryInterface(IID_IKsPropertySet, (void**)&mpPropertySet)) || !mpPropertySet)
        {
            mpPropertySet = nullptr;
            gpSystem->mfPrintf(4, "...Cannot get properties, this device may not support EAX\n");
        }
        else
        {
            DWORD support = 0;
            const HRESULT hr = DirectXErrorName(mpPropertySet->QuerySupport(
                DSPROPSETID_EAX20_ListenerProperties, DSPROPERTY_EAXLISTENER_ALLPARAMETERS, &support));
            const DWORD both = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
            // Both bits are required. Comparing with the full mask rejects a device that can only
            // read or only write the parameters, which a plain nonzero test would let through.
            if (SUCCEEDED(hr) && (support & both) == both)
            {
                mbEAXSupported = 1;
                gpSystem->mfPrintf(4, "...Using EAX 2.0 Environment sound\n");
            }
            else
            {
                gpSystem->mfPrintf(4, "...This device does not support EAX 2.0\n");
                ds3d_UseEAX.mfSet("0");
                mpPropertySet->Release();
                mpPropertySet = nullptr;
                delete mpEAXBuffer;
                mpEAXBuffer = nullptr;
            }
        }
    }
    else
        gpSystem->mfPrintf(4, "...EAX Environment sound is disabled\n");

    // The count is copied at opening, and the array and the loops over it use this copy, so they
    // agree even if gSound's count changes later.
    mnChannels = gSound.mnChannels;
    mpChannels = new SDS3DChannel[mnChannels];
    // Clears the channels so that none starts active. It has to run before the loop below, or it
    // would wipe the wrapper pointers.
    memset((void*)mpChannels, 0, sizeof(SDS3DChannel) * mnChannels);
    for (int i = 0; i < mnChannels; i++)
    {
        // Each channel gets its two wrappers here, still empty. Playing and freeing sounds only
        // swaps the interfaces inside them, so other code tests the inner pointer to see whether a
        // buffer is present.
        mpChannels[i].mpBuffer = new CDirectSoundBuffer;
        mpChannels[i].mp3DBuffer = new CDirectSound3DBuffer;
    }
    mnLastEnvironment = -1;
    return 1;
}

// Makes a buffer exactly as large as the sound and puts it in the channel's wrapper. It returns
// nothing: on failure the wrapper is left empty, and mfPlay checks for that.
void CDirectSound3D::mfCreateBuffer(int channel, const CSoundItem* item)
{
    SDS3DChannel& ch = mpChannels[channel];
    // The channel's index alone decides this: those below mn3DChannels get 3D buffers, the others
    // plain ones.
    const bool threeD = channel < gSound.mn3DChannels;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (WORD)item->mnChannels;
    format.nSamplesPerSec = (DWORD)item->mnRate;
    format.wBitsPerSample = (WORD)item->mnBits;
    format.nBlockAlign = (WORD)(item->mnChannels * item->mnBits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 18;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
    // The mute flag silences a sound beyond its maximum distance; without it the sound would stay
    // audible at the level reached there.
    if (threeD)
        desc.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
    desc.dwBufferBytes = (DWORD)item->mnSize;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    if (FAILED(mfCreateSoundBuffer(&desc, &b)))
    {
        gpSystem->mfPrintf(3, "...Failed to create DirectSound buffer (%s)\n", ErrorText());
        ch.mpBuffer->mfRelease();
        return;
    }
    ch.mpBuffer->mfAttach(b);
    ch.mnRate = item->mnRate;
    ch.mnSize = item->mnSize;
    ch.mnBits = item->mnBits;
}

// Returns the channel made ready for the item, or -1 if no free one exists. An index says nothing
// about the buffer, whose creation may still have failed.
int CDirectSound3D::mfFindChannel(int positioned, const CSoundItem* item, int channel)
{
    // An explicitly requested channel is taken over even if busy: the old sound is stopped, its
    // interfaces are released and a new buffer is made.
    if (channel >= 0)
    {
        SDS3DChannel& ch = mpChannels[channel];
        if (ch.mbActive)
        {
            if (ch.mpBuffer->m_lpDirectSoundBuffer)
                ch.mpBuffer->mfStop();
            ch.mbActive = 0;
        }
        ch.mpBuffer->mfRelease();
        ch.mp3DBuffer->mfRelease();
        mfCreateBuffer(channel, item);
        return channel;
    }
    // Positioned sounds search the front of the array and the others the rest. With 8 3D channels
    // out of 32, that is 0 to 7 and 8 to 31. The extra bound in the loop covers a 3D count larger
    // than the array.
    const int from = positioned ? 0 : gSound.mn3DChannels;
    const int to = positioned ? gSound.mn3DChannels : mnChannels;
    for (int i = from; i < to && i < mnChannels; i++)
        if (!mpChannels[i].mbActive)
        {
            // An inactive channel can still hold interfaces, for example when mfPlay failed after
            // creating the buffer, so they are released before reuse.
            mpChannels[i].mpBuffer->mfRelease();
            mpChannels[i].mp3DBuffer->mfRelease();
            mfCreateBuffer(i, item);
            return i;
        }
    return -1;
}

// Fills a channel and marks it active; the sound itself is started by the next mfUpdate. Returns
// the channel index, or -1 on failure. It also returns 0 when the item isn't loaded, when there
// are no channels, or when the same loop is already running and was just refreshed.
int CDirectSound3D::mfPlay(int index, int channel, int object, int flags, const float* origin,
                           const float* velocity, const float* angles, int group, int volume)
{
    CSoundItem* item = gSound.mfItem(index);
    if (!item || !item->mbLoaded || !mpChannels)
        return 0;
    // Sounds of the local player are placed at the view origin, whatever origin was passed.
    const bool local = object > 0 && object == gcCLG.mnPlayerNum;
    const float* from = local ? gcCLG.mViewOrigin : (origin ? origin : kZero);
    const bool positioned = (flags & SND_POSITIONED) != 0;

    // Loops are kept alive by asking for them again each frame. If this object already loops the
    // same sound, only its frame stamp is renewed; if it loops a different one, that channel is
    // stopped and the new sound goes on to be set up.
    if ((flags & SND_LOOP) && !(flags & SND_MUSIC))
    {
        // Every channel: a 2-D loop asked for again must be found too.
        for (int i = 0; i < mnChannels; i++)
        {
            SDS3DChannel& ch = mpChannels[i];
            if (!ch.mbActive || ch.mnObject != object || !(ch.mnFlags & SND_LOOP) || (ch.mnFlags & SND_MUSIC) ||
                (ch.mnFlags & DS3D_STOP))
                continue;
            if (ch.mnSound == index)
            {
                ch.mnFrame = gcCLG.mFrameCount;
                return 0;
            }
            mfStop(i, -1, 0, -1);       // that channel, whatever its group bits
        }
    }

    int wanted = -1;
    if (flags & SND_CHANNEL)
    {
        // For a sound without position, a number in the 3D range is moved past it: with 8 3D
        // channels, 2 becomes 10, while 12 stays 12. A result outside the array is refused.
        wanted = channel;
        if (!positioned && wanted >= 0 && wanted < gSound.mn3DChannels)
            wanted += gSound.mn3DChannels;
        if (wanted < 0 || wanted >= mnChannels)
            return -1;
    }
    const int n = mfFindChannel(positioned, item, wanted);
    if (n < 0)
        return -1;
    SDS3DChannel& ch = mpChannels[n];
    // mfFindChannel gives an index even if mfCreateBuffer failed, so the empty wrapper has to be
    // caught before mfLock asserts on it.
    if (!ch.mpBuffer->m_lpDirectSoundBuffer)
    {
        gpSystem->mfPrintf(3, "Using sound channel without sount Ptr (%s)\n", item->mszName);
        return -1;
    }
    ch.mnObject = object;
    // The DS3D_ state bits share this word with the caller's SND_ flags. They are stripped so that
    // nothing passed in, such as a stop mark, is taken for channel state; the code below sets the
    // ones that apply.
    ch.mnFlags = flags & ~(DS3D_STARTED | DS3D_POSITIONED | DS3D_HARDWARE | DS3D_MOVED | DS3D_STOP);
    ch.mnGroup = group;
    ch.mnSound = index;
    // Stamped with the present frame so that a new loop counts as requested when mfUpdateLoop
    // first looks at it.
    ch.mnFrame = gcCLG.mFrameCount;
    if (positioned)
    {
        ch.mnFlags |= DS3D_POSITIONED;
        // Kept in the channel because mfFollowObject later compares the object's place with this
        // copy to detect movement.
        memcpy(ch.mOrigin, from, sizeof ch.mOrigin);
        memcpy(ch.mAngles, angles ? angles : kZero, sizeof ch.mAngles);
    }

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(ch.mpBuffer->mfLock(0, item->mnSize, &p1, &n1, &p2, &n2, 0)))
    {
        gpSystem->mfPrintf(3, "...Failed to Lock DirectSound buffer (%s)\n", ErrorText());
        return -1;
    }
    // The buffer was created with exactly mnSize bytes and is locked from offset 0, so one block
    // of that size is expected and no second one. The memcpy below relies on this.
    NASSERT(p1 != NULL);
    NASSERT(n1 == (DWORD)item->mnSize);
    NASSERT(0 == n2);
    NASSERT(NULL == p2);
    memcpy(p1, item->mpData, item->mnSize);
    if (FAILED(ch.mpBuffer->mfUnlock(p1, n1, p2, n2)))
        gpSystem->mfPrintf(3, "...Failed to UnLock DirectSound buffer (%s)\n", ErrorText());
    // mfCreateBuffer doesn't ask for hardware or software, so where the buffer ended up is read
    // back here. A failure is printed and the sound still plays.
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (FAILED(ch.mpBuffer->mfGetCaps(&caps)))
        gpSystem->mfPrintf(3, "...Failed to GetCaps in DirectSound (%s)\n", ErrorText());
    else if (caps.dwFlags & DSBCAPS_LOCHARDWARE)
        ch.mnFlags |= DS3D_HARDWARE;

    if (positioned)
    {
        // Returning from here on leaves the channel inactive with its buffer attached; the next
        // mfFindChannel that picks this channel releases it.
        IDirectSound3DBuffer* b3 = nullptr;
        if (FAILED(ch.mpBuffer->mfQueryInterface(IID_IDirectSound3DBuffer, (void**)&b3)) || !b3)
        {
            gpSystem->mfPrintf(3, "...Failed to get IDirectSound3DBuffer interface (%s)\n", ErrorText());
            return -1;
        }
        ch.mp3DBuffer->mfAttach(b3);
        CDirectSound3DBuffer* w = ch.mp3DBuffer;
        // The settings are tried in turn and the first failure ends the chain, leaving its message
        // here. Orientation is computed and sent only with SND_ANGLES; without that flag the chain
        // passes on to the cone angles. All are deferred until the next commit.
        const char* failed = nullptr;
        float forward[3];
        if (FAILED(w->mfSetPosition(ch.mOrigin, DS3D_DEFERRED)))
            failed = "...Failed to SetPosition in DirectSound3DBuffer (%s)\n";
        else if (FAILED(w->mfSetVelocity((flags & SND_VELOCITY) && velocity ? velocity : kZero, DS3D_DEFERRED)))
            failed = "...Failed to SetVelocity in DirectSound3DBuffer (%s)\n";
        else if ((flags & SND_ANGLES) &&
                 (AnglesToAxes(ch.mAngles, forward, nullptr, nullptr), FAILED(w->mfSetConeOrientation(forward, DS3D_DEFERRED))))
            failed = "...Failed to SetConeOrientation in DirectSound3DBuffer (%s)\n";
        else if (FAILED(w->mfSetConeAngles(0, 0, DS3D_DEFERRED)))
            failed = "...Failed to SetConeAngles in DirectSound3DBuffer (%s)\n";
        else if (FAILED(w->mfSetMinDistance(ds3d_MinDistance.mValue, DS3D_DEFERRED)))
            failed = "...Failed to SetMinDistance in DirectSound3DBuffer (%s)\n";
        else if (FAILED(w->mfSetMaxDistance(ds3d_MaxDistance.mValue, DS3D_DEFERRED)))
            failed = "...Failed to SetMaxDistance in DirectSound3DBuffer (%s)\n";
        else if (FAILED(w->mfSetMode(DS3DMODE_NORMAL, DS3D_DEFERRED)))
            failed = "...Failed to SetMode in DirectSound3DBuffer (%s)\n";
        if (failed)
        {
            gpSystem->mfPrintf(3, failed, ErrorText());
            return -1;
        }
    }
    // Clamped to 0..255 and scaled to 0..1: 128 gives about 0.5, and 300 gives 1. Without
    // SND_VOLUME the argument is ignored and full volume used.
    ch.mflVolume = (flags & SND_VOLUME) ? (volume < 0 ? 0 : (volume > 255 ? 255 : volume)) / 255.0f : 1.0f;
    // No clamped volume can equal -1, so the first mfSetVolume on this channel is certain to reach
    // DirectSound.
    ch.mflLastVolume = -1.0f;
    // Set last, so that mfUpdate never sees a channel whose preparation failed partway.
    ch.mbActive = 1;
    return n;
}

// Ends the sound and empties both wrappers, which stay allocated for the next one. The object,
// sound and group fields keep their old values, so they mean something only while mbActive is set.
void CDirectSound3D::mfFreeChannel(SDS3DChannel* ch)
{
    ch->mbActive = 0;
    ch->mnFlags &= ~(DS3D_STARTED | DS3D_STOP);
    if (ch->mpBuffer->m_lpDirectSoundBuffer)
        ch->mpBuffer->mfStop();
    ch->mpBuffer->mfRelease();
    ch->mp3DBuffer->mfRelease();
}

// A channel inside the array limits the call to that one; any other value, such as -1, covers them
// all. The unnamed third argument is ignored. Always returns 1.
int CDirectSound3D::mfStop(int channel, int object, int, int mask)
{
    if (!mpChannels)
        return 1;
    int first = 0, last = mnChannels - 1;
    if (channel >= 0 && channel < mnChannels)
        first = last = channel;
    for (int i = first; i <= last; i++)
    {
        SDS3DChannel& ch = mpChannels[i];
        // A negative object matches every channel in the range and skips the group test. Otherwise
        // the owner must match and share at least one group bit: group 2 is stopped by mask 3 but
        // not by mask 4.
        if (object < 0 || (ch.mnObject == object && (ch.mnGroup & mask)))
            ch.mnFlags |= DS3D_STOP;
    }
    // Marks can also land on inactive channels, which are passed over here; mfPlay rebuilds the
    // flags without the mark when such a channel is used again.
    for (int i = 0; i < mnChannels; i++)
        if (mpChannels[i].mbActive && (mpChannels[i].mnFlags & DS3D_STOP))
            mfFreeChannel(&mpChannels[i]);
    if (mpListener && FAILED(mpListener->mfCommitDeferredSettings()))
        gpSystem->mfPrintf(3, "...Failed to CommitDeferredSettings in DS3DListener (%s)\n", ErrorText());
    return 1;
}

void CDirectSound3D::mfSetListener(const float* origin, const float* velocity, const float* angles)
{
    const float* o = origin ? origin : kZero;
    // An x beyond 100000 either way leaves the listener where it was, though the origin is still
    // stored below. mfUpdate applies the same limit and then skips its volume reduction.
    if (mpListener && fabsf(o[0]) < 100000)
    {
        float forward[3], right[3], up[3];
        AnglesToAxes(angles ? angles : kZero, forward, right, up);
        // Deferred, so that position, velocity and orientation take effect together with the moved
        // sounds at the commit ending mfUpdate.
        if (FAILED(mpListener->mfSetPosition(o, DS3D_DEFERRED)))
            gpSystem->mfPrintf(3, "...Failed to SetPosition for DS3DListener (%s)\n", ErrorText());
        if (FAILED(mpListener->mfSetVelocity(velocity ? velocity : kZero, DS3D_DEFERRED)))
            gpSystem->mfPrintf(3, "...Failed to SetVelocity for DS3DListener (%s)\n", ErrorText());
        if (FAILED(mpListener->mfSetOrientation(forward, up, DS3D_DEFERRED)))
            gpSystem->mfPrintf(3, "...Failed to SetOrientation for DS3DListener (%s)\n", ErrorText());
    }
    memcpy(sListenerOrigin, o, sizeof sListenerOrigin);
}

// Multiplies the caller's factor, the channel's own volume and the music or effects setting, then
// clamps the product to 0..1.
void CDirectSound3D::mfSetVolume(SDS3DChannel* ch, float factor)
{
    const float master = (ch->mnFlags & SND_MUSIC) ? s_MusVolume.mValue : s_SfxVolume.mValue;
    float x = factor * ch->mflVolume * master;
    x = x < 0 ? 0 : (x > 1 ? 1 : x);
    // Skips the DirectSound call while nothing changes. The new value is stored before the call,
    // so a failed one isn't repeated until the volume changes again.
    if (x == ch->mflLastVolume)
        return;
    ch->mflLastVolume = x;
    // Maps 0..1 linearly onto decibels: 1 gives 0, 0.5 gives -2500 (25 dB down) and 0 gives -5000
    // (50 dB down).
    if (FAILED(ch->mpBuffer->mfSetVolume((LONG)(-5000 + 5000 * x))))
        gpSystem->mfPrintf(3, "...Failed to SetVolume for DS source\n");
}

// Copies the owner's place into the channel and flags the change for mfUpdate to send. Without an
// owner, or when mfHeldObject finds none, the sound stays at its last known place.
void CDirectSound3D::mfFollowObject(SDS3DChannel* ch)
{
    if (ch->mnObject <= 0)
        return;
    const CCObject* o = gcCLG.mfHeldObject(ch->mnObject);
    if (!o)
        return;
    // Differences of up to 0.031 on an axis are ignored. One axis above that is enough, since all
    // three are copied together; that is why the loop stops there.
    for (int i = 0; i < 3; i++)
        if (fabsf(o->mOrigin[i] - ch->mOrigin[i]) > 0.031f)
        {
            memcpy(ch->mOrigin, o->mOrigin, sizeof ch->mOrigin);
            ch->mnFlags |= DS3D_MOVED;
            break;
        }
    // Angles are followed only for sounds played with SND_ANGLES, with the same threshold applied
    // to each angle.
    if (ch->mnFlags & SND_ANGLES)
        for (int i = 0; i < 3; i++)
            if (fabsf(o->mAngles[i] - ch->mAngles[i]) > 0.031f)
            {
                memcpy(ch->mAngles, o->mAngles, sizeof ch->mAngles);
                ch->mnFlags |= DS3D_MOVED;
                break;
            }
}

// Keeps a loop only while mfPlay has asked for it in the present frame. A loop not asked for is
// freed whether or not it had started, so the caller must look at mbActive again afterwards.
void CDirectSound3D::mfUpdateLoop(SDS3DChannel* ch)
{
    const bool current = ch->mnFrame == gcCLG.mFrameCount;
    if (ch->mnFlags & DS3D_STARTED)
    {
        if (!current)
            mfFreeChannel(ch);
        return;
    }
    if (!current)
    {
        mfFreeChannel(ch);
        return;
    }
    // On failure the channel stays active but not started, so the next update tries again if the
    // loop is still being requested.
    if (FAILED(ch->mpBuffer->mfPlay(DSBPLAY_LOOPING)))
    {
        gpSystem->mfPrintf(3, "...Failed to Playing DS source\n");
        return;
    }
    ch->mnFlags |= DS3D_STARTED;
}

// The numbers agree up to 9; from 10 on the result is one higher, so 10 gives 11, 24 gives 25, and
// 10 itself is never returned. Anything outside 0..24 falls back to 0.
int CDirectSound3D::mfEAXEnvironment(int environment)
{
    if (environment >= 0 && environment <= 9)
        return environment;
    if (environment >= 10 && environment <= 24)
        return environment + 1;
    return 0;
}

// The pass that drives playback: it starts channels prepared by mfPlay, frees finished ones, sets
// volumes, follows moving owners and finally commits. Sounds stay silent and ended ones keep their
// channels until it runs.
void CDirectSound3D::mfUpdate()
{
    if (!mpChannels)
        return;
    float factor = 1.0f;
    if (mpListener && fabsf(sListenerOrigin[0]) < 100000)
    {
        // The first mask wins if bits of both are set. The factor is used for positioned sounds
        // only; the others are given 1.0 below.
        if (gcCLG.mnViewContents & 0x38)
            factor = 0.5f;
        else if (gcCLG.mnViewContents & 0x80)
            factor = 0.8f;
    }
    for (int i = 0; i < mnChannels; i++)
    {
        SDS3DChannel* ch = &mpChannels[i];
        if (!ch->mbActive)
            continue;
        if (ch->mnFlags & DS3D_STOP)
        {
            mfFreeChannel(ch);
            continue;
        }
        // Three cases: loops have their own rules, a started one-shot is checked for its end, and
        // a new one is started.
        if (ch->mnFlags & SND_LOOP)
            mfUpdateLoop(ch);
        else if (ch->mnFlags & DS3D_STARTED)
        {
            DWORD status = 0;
            if (FAILED(ch->mpBuffer->mfGetStatus(&status)))
            {
                gpSystem->mfPrintf(3, "...Failed to GetStatus for Secondary Buffer (%s)\n", ErrorText());
                // The channel's state is unknown, so it is left alone for this pass, without
                // volume or position changes.
                continue;
            }
            if (!(status & DSBSTATUS_PLAYING))
                mfFreeChannel(ch);
        }
        else
        {
            // Played once, without looping. On failure the started flag stays clear, so the next
            // update tries again.
            if (FAILED(ch->mpBuffer->mfPlay(0)))
            {
                gpSystem->mfPrintf(3, "...Failed to Playing DS source\n");
                continue;
            }
            ch->mnFlags |= DS3D_STARTED;
        }
        // The steps above may have freed the channel, and mfSetVolume would then assert on the
        // empty wrapper.
        if (!ch->mbActive)
            continue;
        if (!(ch->mnFlags & DS3D_POSITIONED))
        {
            mfSetVolume(ch, 1.0f);
            continue;
        }
        // The volume is set after Play, in the same pass that starts the sound.
        mfSetVolume(ch, factor);
        mfFollowObject(ch);
        // The inner pointer is tested because the 3D setters assert when nothing is attached.
        if ((ch->mnFlags & DS3D_MOVED) && ch->mp3DBuffer->m_lpDirectSound3DBuffer)
        {
            if (FAILED(ch->mp3DBuffer->mfSetPosition(ch->mOrigin, DS3D_DEFERRED)))
                gpSystem->mfPrintf(3, "...Failed to SetPosition in DirectSound3DBuffer (%s)\n", ErrorText());
            if (ch->mnFlags & SND_ANGLES)
            {
                float forward[3];
                AnglesToAxes(ch->mAngles, forward, nullptr, nullptr);
                if (FAILED(ch->mp3DBuffer->mfSetConeOrientation(forward, DS3D_DEFERRED)))
                    gpSystem->mfPrintf(3, "...Failed to SetConeOrientation in DirectSound3DBuffer (%s)\n",
                                       ErrorText());
            }
        }
    }
    if (ds3d_EAXEnvironment.mValue != 0 && mbEAXSupported && mpPropertySet)
    {
        mnLastEnvironment = gcCLG.mnViewEnvironment;
        // A 32-bit local, because Set takes an address and a byte count, and the 4 passed there
        // must match this type.
        int32_t env = mfEAXEnvironment(mnLastEnvironment);
        DirectXErrorName(mpPropertySet->Set(DSPROPSETID_EAX20_ListenerProperties, DSPROPERTY_EAXLISTENER_ENVIRONMENT,
                                            nullptr, 0, &env, 4));
    }
    // Comes after the loop so that everything deferred since the last commit, by mfSetListener,
    // mfPlay and this pass, takes effect in one step.
    if (mpListener && FAILED(mpListener->mfCommitDeferredSettings()))
        gpSystem->mfPrintf(3, "...Failed to CommitDeferredSettings in DS3DListener (%s)\n", ErrorText());
}
