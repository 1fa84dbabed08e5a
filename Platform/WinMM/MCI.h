/*
 * Declares the constants, structures and calls through which a program drives the simulated CD
 * device and its mixer. A caller sends MCI_OPEN first, takes the device ID from its parameters and
 * passes that ID with each later command. The flags of a command say which members of its
 * structure are read. Mixer use starts with mixerOpen, and the line and control calls then take
 * the handle it gave. Those calls check the sizes the caller puts in the structures, so they have
 * to be filled in beforehand.
 */
#pragma once
// MCI's "cdaudio" device and the audio mixer, over a simulated drive: the
// text file that NORVA_CDROM names says whether a disc is in, its tracks
// (audio or data, with their lengths in seconds) and the mixer's CD volume:
//   disc 1
//   volume 0.75
//   track audio 60
//   track data 300
// Without the variable there is no drive and no mixer. The drive keeps time
// on the monotonic clock (tests step it) and plays no samples; its
// notifications are posted to the notify window from the engine's thread
// when the message queue is polled.
#include "Platform/Win32/Window.h"
#include "Platform/WinMM/WaveOut.h"

typedef DWORD MCIERROR;
typedef UINT  MCIDEVICEID;

// Added to each code below, so MCIERR_DEVICE_NOT_READY is 276. Success is 0.
#define MCIERR_BASE                 256
#define MCIERR_DEVICE_NOT_READY     (MCIERR_BASE + 20)
#define MCIERR_INVALID_DEVICE_ID    (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_OUTOFRANGE           (MCIERR_BASE + 26)
#define MCIERR_FLAGS_NOT_COMPATIBLE (MCIERR_BASE + 28)
#define MCIERR_CANNOT_LOAD_DRIVER   (MCIERR_BASE + 10)
#define MCIERR_MISSING_PARAMETER    (MCIERR_BASE + 17)

#define MCI_OPEN                    0x0803
#define MCI_CLOSE                   0x0804
#define MCI_PLAY                    0x0806
#define MCI_STOP                    0x0808
#define MCI_PAUSE                   0x0809
#define MCI_SET                     0x080D
#define MCI_STATUS                  0x0814

#define MCI_NOTIFY                  0x00000001u
#define MCI_WAIT                    0x00000002u
#define MCI_FROM                    0x00000004u
#define MCI_TO                      0x00000008u
#define MCI_TRACK                   0x00000010u
#define MCI_OPEN_SHAREABLE          0x00000100u
#define MCI_OPEN_TYPE               0x00002000u
// Has the same value as MCI_OPEN_SHAREABLE and MCI_SET_DOOR_OPEN. A flag has a meaning only
// together with its command.
#define MCI_STATUS_ITEM             0x00000100u
#define MCI_SET_DOOR_OPEN           0x00000100u
#define MCI_SET_DOOR_CLOSED         0x00000200u
#define MCI_SET_TIME_FORMAT         0x00000400u

#define MCI_STATUS_LENGTH           0x00000001u
#define MCI_STATUS_POSITION         0x00000002u
#define MCI_STATUS_NUMBER_OF_TRACKS 0x00000003u
#define MCI_STATUS_MODE             0x00000004u
#define MCI_STATUS_READY            0x00000007u
#define MCI_CDA_STATUS_TYPE_TRACK   0x00004001u
#define MCI_CDA_TRACK_AUDIO         1088
#define MCI_CDA_TRACK_OTHER         1089

#define MCI_FORMAT_MSF              2
#define MCI_FORMAT_TMSF             10

#define MCI_NOTIFY_SUCCESSFUL       0x0001
#define MCI_NOTIFY_SUPERSEDED       0x0002
#define MCI_NOTIFY_ABORTED          0x0004
#define MCI_NOTIFY_FAILURE          0x0008

// Packs track, minute, second and frame from the lowest byte up: track 2 at 1 minute, 5 seconds
// and 30 frames is 0x1E050102. Each part is cut to eight bits.
#define MCI_MAKE_TMSF(t, m, s, f)   ((DWORD)(((t) & 0xff) | (((m) & 0xff) << 8) | (((s) & 0xff) << 16) | (((f) & 0xff) << 24)))
// Has no track, so each part sits one byte lower than in TMSF. A value must be unpacked with the
// macros of the format it was made in.
#define MCI_MAKE_MSF(m, s, f)       ((DWORD)(((m) & 0xff) | (((s) & 0xff) << 8) | (((f) & 0xff) << 16)))
#define MCI_TMSF_TRACK(t)           ((t) & 0xff)
#define MCI_TMSF_MINUTE(t)          (((t) >> 8) & 0xff)
#define MCI_TMSF_SECOND(t)          (((t) >> 16) & 0xff)
#define MCI_TMSF_FRAME(t)           (((t) >> 24) & 0xff)
#define MCI_MSF_MINUTE(t)           ((t) & 0xff)
#define MCI_MSF_SECOND(t)           (((t) >> 8) & 0xff)
#define MCI_MSF_FRAME(t)            (((t) >> 16) & 0xff)

struct MCI_OPEN_PARMS
{
    uintptr_t   dwCallback;
    // Filled in by MCI_OPEN, and needed for every later command.
    MCIDEVICEID wDeviceID;
    // Must be "cdaudio" in any case, and MCI_OPEN_TYPE must be set with it.
    const char* lpstrDeviceType;
    const char* lpstrElementName;
    const char* lpstrAlias;
};
struct MCI_SET_PARMS
{
    uintptr_t dwCallback;
    // Read only with MCI_SET_TIME_FORMAT. MSF and TMSF are the two values accepted.
    DWORD     dwTimeFormat;
    DWORD     dwAudio;
};
struct MCI_STATUS_PARMS
{
    uintptr_t dwCallback;
    // The answer, written only when the command succeeds.
    uintptr_t dwReturn;
    DWORD     dwItem;
    // Counted from 1, and used only by the items asked for with MCI_TRACK.
    DWORD     dwTrack;
};
struct MCI_PLAY_PARMS
{
    uintptr_t dwCallback;
    // Both times are in the device's present format, and each is read only when its flag, MCI_FROM
    // or MCI_TO, is set.
    DWORD     dwFrom;
    DWORD     dwTo;
};
// The common beginning of the parameter structures. Any command's parameters are read through it
// to find the window, so dwCallback must stay the first member in all of them.
struct MCI_GENERIC_PARMS
{
    uintptr_t dwCallback;
};

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, uintptr_t flags, uintptr_t params);

// Test hooks: moves the drive's clock on; reads the settings file again.
void MCITestStepClock(double seconds);
void MCITestReload();

// ---------------------------------------------------------------- mixer

typedef struct HMIXER__* HMIXER;
// The same type as HMIXER, so a handle from mixerOpen can be passed on without a cast.
typedef HMIXER HMIXEROBJ;

#define CALLBACK_WINDOW                         0x00010000u
#define MIXER_OBJECTF_HMIXER                    0x80000000u
#define MIXER_GETLINEINFOF_DESTINATION          0x00000000u
#define MIXER_GETLINEINFOF_SOURCE               0x00000001u
#define MIXER_GETLINEINFOF_LINEID               0x00000002u
#define MIXER_GETLINECONTROLSF_ALL              0x00000000u
#define MIXER_GETLINECONTROLSF_ONEBYID          0x00000001u
#define MIXER_GETCONTROLDETAILSF_VALUE          0x00000000u
#define MIXER_SETCONTROLDETAILSF_VALUE          0x00000000u
#define MIXERLINE_LINEF_SOURCE                  0x80000000u
#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS    4u
#define MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC 0x1005u
#define MIXERCONTROL_CT_CLASS_MASK              0xF0000000u
#define MIXERCONTROL_CT_CLASS_FADER             0x50000000u
// Carries its class in the top four bits: masked with MIXERCONTROL_CT_CLASS_MASK it gives
// MIXERCONTROL_CT_CLASS_FADER.
#define MIXERCONTROL_CONTROLTYPE_VOLUME         0x50030001u
#define MIXERCONTROL_CONTROLF_UNIFORM           0x00000001u
#define MIXERCONTROL_CONTROLF_MULTIPLE          0x00000002u
#define MIXERCONTROL_CONTROLF_DISABLED          0x80000000u

struct MIXERLINE
{
    // Set by the caller to the size of the structure. It must stay first, because
    // mixerGetLineInfoA clears all that follows it.
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    char  szName[64];
};
struct MIXERCONTROL
{
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    DWORD dwMinimum;
    DWORD dwMaximum;
    char  szName[64];
};
struct MIXERLINECONTROLS
{
    DWORD         cbStruct;
    DWORD         dwLineID;
    DWORD         dwControlID;
    DWORD         cControls;
    // Size of one MIXERCONTROL. The call is refused if it differs, or if cControls leaves no room
    // for an entry.
    DWORD         cbmxctrl;
    MIXERCONTROL* pamxctrl;
};
struct MIXERCONTROLDETAILS
{
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    DWORD cMultipleItems;
    DWORD cbDetails;
    // Points to one MIXERCONTROLDETAILS_UNSIGNED per channel, for one or two channels.
    void* paDetails;
};
struct MIXERCONTROLDETAILS_UNSIGNED
{
    DWORD dwValue;
};

UINT     mixerGetNumDevs();
MMRESULT mixerOpen(HMIXER* mixer, UINT id, uintptr_t callback, uintptr_t instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

// Test hook: the CD fader's value (0..65535), -1 without a mixer.
int MixerTestCDVolume();
