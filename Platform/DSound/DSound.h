/*
 * Declares the constants, structs and abstract COM interfaces through which sound is set up and
 * streamed. Control starts at IDirectSound: Initialize, then SetCooperativeLevel, then
 * CreateSoundBuffer, which turns a DSBUFFERDESC into a buffer. Samples go in between Lock and
 * Unlock, while Play, Stop and GetCurrentPosition steer and follow playback. Position, distance
 * and reverb settings travel through the separate 3D and property-set interfaces, and every call
 * reports through an HRESULT.
 */
#pragma once
// The part of DirectSound the engine calls, over the streaming output of
// ALStream.h: the DirectSound object, its primary buffer and streaming
// secondary buffers. The buffer that plays (a secondary one, or the primary
// one under DSSCL_WRITEPRIMARY) loops through its memory while the pump
// reads it; its play cursor is the pump's read position. The object comes
// from CoCreateInstance with CLSID_DirectSound.
#include "Platform/Win32/COM.h"
#include "Platform/WinMM/WaveOut.h"

#define DS_OK                       S_OK
// Generic failures.
#define DSERR_INVALIDPARAM          E_INVALIDARG
#define DSERR_OUTOFMEMORY           E_OUTOFMEMORY
#define DSERR_UNSUPPORTED           E_NOTIMPL
#define DSERR_NOINTERFACE           E_NOINTERFACE
#define DSERR_NOAGGREGATION         CLASS_E_NOAGGREGATION
#define DSERR_GENERIC               E_FAIL
// DirectSound's own.
#define DSERR_ALLOCATED             ((HRESULT)0x88780010u)
// The top bit is set, so FAILED() is true for these codes. The cast is needed because the unsigned
// literal is above the positive range of a 32-bit HRESULT.
#define DSERR_BADFORMAT             ((HRESULT)0x88780020u)
#define DSERR_BUFFERLOST            ((HRESULT)0x88780030u)
#define DSERR_NODRIVER              ((HRESULT)0x88780040u)
#define DSERR_PRIOLEVELNEEDED       ((HRESULT)0x88780050u)
#define DSERR_INVALIDCALL           ((HRESULT)0x88780060u)
#define DSERR_ALREADYINITIALIZED    ((HRESULT)0x88780070u)
#define DSERR_UNINITIALIZED         ((HRESULT)0x88780080u)

// Levels are plain numbers, not bits: compare them with ==, since 3 & 1 is nonzero and a mask
// would take exclusive for normal.
#define DSSCL_NORMAL                1
#define DSSCL_PRIORITY              2
#define DSSCL_EXCLUSIVE             3
#define DSSCL_WRITEPRIMARY          4

#define DSCAPS_PRIMARYMONO          0x00000001u
#define DSCAPS_PRIMARYSTEREO        0x00000002u
#define DSCAPS_PRIMARY8BIT          0x00000004u
#define DSCAPS_PRIMARY16BIT         0x00000008u
#define DSCAPS_CONTINUOUSRATE       0x00000010u
#define DSCAPS_EMULDRIVER           0x00000020u
// The secondary format bits are the primary ones shifted left by 8: 0x1 becomes 0x100, 0x8 becomes
// 0x800.
#define DSCAPS_SECONDARYMONO        0x00000100u
#define DSCAPS_SECONDARYSTEREO      0x00000200u
#define DSCAPS_SECONDARY8BIT        0x00000400u
#define DSCAPS_SECONDARY16BIT       0x00000800u

#define DSBCAPS_PRIMARYBUFFER       0x00000001u
#define DSBCAPS_STATIC              0x00000002u
#define DSBCAPS_LOCHARDWARE         0x00000004u
#define DSBCAPS_LOCSOFTWARE         0x00000008u
#define DSBCAPS_CTRL3D              0x00000010u
#define DSBCAPS_CTRLFREQUENCY       0x00000020u
#define DSBCAPS_CTRLPAN             0x00000040u
#define DSBCAPS_CTRLVOLUME          0x00000080u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000u

// Volume only attenuates: the gain is 10^(volume / 2000), so 0 leaves the samples as they are,
// -600 gives about 0.5 and -10000 gives 0.00001.
#define DSBVOLUME_MIN               (-10000)
#define DSBVOLUME_MAX               0

#define DS3D_IMMEDIATE              0
// Deferred settings wait for the listener's CommitDeferredSettings, so several changes take effect
// together.
#define DS3D_DEFERRED               1
#define DS3DMODE_NORMAL             0
#define DS3DMODE_HEADRELATIVE       1
#define DS3DMODE_DISABLE            2

#define KSPROPERTY_SUPPORT_GET      1u
#define KSPROPERTY_SUPPORT_SET      2u
#define DSPROPERTY_EAXLISTENER_ALLPARAMETERS 1
#define DSPROPERTY_EAXLISTENER_ENVIRONMENT   11

#define DSBPLAY_LOOPING             0x00000001u
// Play flags and status flags are separate sets. A looping buffer that plays has status 1 | 4 = 5;
// testing it with DSBPLAY_LOOPING would match the playing bit instead.
#define DSBSTATUS_PLAYING           0x00000001u
#define DSBSTATUS_BUFFERLOST        0x00000002u
#define DSBSTATUS_LOOPING           0x00000004u

#define DSBSIZE_MIN                 4
// In bytes, one less than 2^28, so an offset plus a length within a buffer cannot overflow a
// DWORD.
#define DSBSIZE_MAX                 0x0FFFFFFF

struct DSCAPS
{
    // The caller sets this before GetCaps, as DirectSound tells the struct's version by its size.
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96, "DSCAPS is 96 bytes");

struct DSBCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20, "DSBCAPS is 20 bytes");

// Holds a pointer: callers pass sizeof(DSBUFFERDESC).
struct DSBUFFERDESC
{
    // With 8-byte pointers the size is 16 + 8 + 16 = 40, with 4-byte ones 36, so no fixed number
    // will do.
    DWORD         dwSize;
    DWORD         dwFlags;
    // DirectSound wants 0 here and a null lpwfxFormat for a primary buffer, whose format is set
    // with SetFormat.
    DWORD         dwBufferBytes;
    DWORD         dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID          guid3DAlgorithm;
};

extern const GUID CLSID_DirectSound;
extern const GUID CLSID_EAXDirectSound;     // the same object: EAX comes through the property set
extern const GUID IID_IDirectSound;
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IKsPropertySet;
extern const GUID DSPROPSETID_EAX20_ListenerProperties;

struct IDirectSoundBuffer : IUnknown
{
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    // Both cursors are byte offsets that wrap at the buffer's end, so distances need a modulo: in
    // 4096 bytes, play 4000 and write 96 are (96 - 4000 + 4096) % 4096 = 192 apart.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // A range past the end comes back in two parts: offset 4000 and 200 bytes in a 4096-byte
    // buffer give 96 bytes at 4000 and 104 at the start. Without a wrap the second part is null
    // with 0 bytes, so callers must check it before copying.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT Stop() = 0;
    // Takes the pointers Lock gave, with the byte counts really written to each part.
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
    // Hundredths of a decibel, -10,000 to 0.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
};

// DirectSound's frame is left-handed: x right, y up, z ahead.
struct IDirectSound3DBuffer : IUnknown
{
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
    // Inside this distance a sound gets no louder. Beyond it the gain halves with each doubling at
    // rolloff 1: with a minimum of 2, distance 4 gives 1/2 and 8 gives 1/4.
    virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
    // Attenuation stops growing here; the sound does not fall silent unless the buffer has
    // DSBCAPS_MUTE3DATMAXDISTANCE.
    virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
};

struct IDirectSound3DListener : IUnknown
{
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
    // The front vector comes first, then the up vector.
    virtual HRESULT SetOrientation(float fx, float fy, float fz, float ux, float uy, float uz, DWORD apply) = 0;
    virtual HRESULT SetDopplerFactor(float factor, DWORD apply) = 0;
    virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
    virtual HRESULT SetRolloffFactor(float factor, DWORD apply) = 0;
    virtual HRESULT CommitDeferredSettings() = 0;
};

struct IKsPropertySet : IUnknown
{
    virtual HRESULT Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data, DWORD length,
                        DWORD* returned) = 0;
    virtual HRESULT Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data, DWORD length) = 0;
    // The answer is a mask of KSPROPERTY_SUPPORT_GET and KSPROPERTY_SUPPORT_SET, so 3 means both;
    // test the bit needed, not equality.
    virtual HRESULT QuerySupport(REFGUID set, DWORD id, DWORD* support) = 0;
};

struct IDirectSound : IUnknown
{
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    // An object from CoCreateInstance has no device yet, so this comes before its other calls; a
    // null GUID picks the default device.
    virtual HRESULT Initialize(const GUID* device) = 0;
};

// ---------------------------------------------------------------- test hooks
// Every buffer alive is lost (GetStatus says so until Restore), and the next
// lockFailures calls of Lock fail with DSERR_BUFFERLOST.
void DSoundTestLoseBuffers(int lockFailures);
// The count of DirectSound objects and buffers alive.
int  DSoundTestLiveObjects();
// The EAX environment loaded on the reverb, -1 when none.
int  DSoundTestEnvironment();
// Gain of a buffer's source as OpenAL has it (-1 without a source).
float DSoundTestGain(IDirectSoundBuffer* buffer);
