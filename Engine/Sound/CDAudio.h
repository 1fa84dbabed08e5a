#pragma once
// CD music: tracks of an audio CD through MCI's "cdaudio" device, the CD
// line's volume through the mixer, and the console command "cd".
#include "Platform/Win32/Window.h"

class CCDAudio
{
public:
    int           mbValid = 0;          // a disc with music tracks was found
    int           mbPlaying = 0;
    int           mbWasPlaying = 0;     // paused while playing
    int           mbInitialized = 0;
    int           mbEnabled = 0;
    int           mbLooping = 0;
    float         mflVolume = -2.0f;    // the last s_CDVolume seen
    unsigned char mRemap[100] = {};
    unsigned char mnPlayTrack = 0;
    unsigned char mnMaxTracks = 0;
    unsigned      mnDevice = 0;

    int  mfInit();
    void mfPlay(int track, int looping);
    // Plays a track of the disc, not remapped.
    void mfPlayTrack(int track, int looping);
    void mfStop();
    void mfPause();
    void mfResume();
    void mfEject();
    void mfCloseDoor();
    void mfUpdate();
    void mfShutdown();
    int  mfGetAudioDiskInfo();
    void mfCommand();

    // The mixer's part, once per process.
    void  mfOpenMixer();
    int   mfFindCDLine();
    int   mfFindVolumeControl();
    float mfGetMixerVolume();
    int   mfSetMixerVolume(float volume);
};

extern CCDAudio gCDAudio;

// MM_MCINOTIFY of the main window: 0 when handled, 1 otherwise.
LRESULT CDAudio_MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
