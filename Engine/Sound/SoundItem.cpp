// Loading one sound: the file, its header, the conversion.
#include "Engine/Sound/Sound.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Loads a sound on request and turns it into the output format. Clearing mbNeedsLoad first means a
// failed load is not tried again until the flag is set anew; mbLoaded then stays 0. The header is
// parsed before mfConvert, which adds to the flags set here.
void CSoundItem::mfLoad(int music)
{
    TRACE_TRY
    if (!mbNeedsLoad)
        return;
    mbNeedsLoad = 0;
    mbLoaded = 0;
    mpData = nullptr;
    mpBlock = nullptr;

    char path[256];
    if (gpSystem->mfMakePath(mszName, gszSoundsPath, path, sizeof path) < 0)
        return;
    unsigned char* image = nullptr;
    int length = LoadFile(path, &image);
    if (length < 0 || !image)
        return;

    SWavInfo info = GetWavInfo(path, image, length);
    mnFlags = info.width == 16 ? SIF_FILE16 : 0;
    mfConvert(info, image, length, music);
    mbLoaded = 1;
    TRACE_CATCH("CSoundItem::mfLoad")
}

void CSoundItem::mfConvert(const SWavInfo& info, unsigned char* image, int length, int music)
{
    const int rate = music ? gSound.mnMusFrequency : gSound.mnFrequency;
    const int bits = music ? gSound.mnMusBits : gSound.mnBits;
    const int channels = music ? gSound.mnMusChannels : 1;
    SSoundSamples s = ConvertSoundSamples(info, image, length, rate, bits, channels);
    // A kept image has become mpBlock and must survive; a converted one has served its purpose.
    if (!s.kept)
        gpMalloc->Free(image);
    mpBlock = s.block;
    mpData = s.data;
    mnSamples = s.samples;
    mnRate = s.rate;
    mnBits = s.bits;
    mnChannels = s.channels;
    // 1000 stereo frames of 16 bits take 1000 * 2 * 2 = 4000 bytes.
    mnSize = s.samples * s.channels * (s.bits / 8);
    if (s.bits == 8 && s.signed8)
        mnFlags |= SIF_SIGNED8;
}
