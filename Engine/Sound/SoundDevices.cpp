// The front end's device factory.
#include "Engine/Sound/Sound.h"
#include "Engine/Sound/WaveOutSound.h"
#include "System/Win32/A3d/A3D.h"
#include "System/Win32/DirectX/DirectSound.h"
#include "System/Win32/DirectX/DirectSound3D.h"

// Maps a SOUND_* kind to a newly allocated device, which the caller then owns; SOUND_WAVEOUT and
// unknown kinds both end in the wave-out device.
CSoundDevice* CreateSoundDevice(int kind)
{
    switch (kind)
    {
    case SOUND_A3D:           return new CA3D;
    case SOUND_DIRECTSOUND3D: return new CDirectSound3D;
    case SOUND_DIRECTSOUND:   return new CDirectSound;
    default:                  return new CWaveOutSound;
    }
}
