#pragma once
// The layer's test controls: the recording backend, the call log and
// injected results. Injections also come from NORVA_D3D8_INJECT in whole
// runs ("Call:N:RESULT", comma separated; N an occurrence counted from 1,
// "N+" for it and all later ones, "*" for every one; RESULT a result name
// such as D3DERR_DEVICELOST or a hexadecimal code).
#include "Platform/D3D8/D3D8.h"
#include <string>
#include <vector>

struct SD3D8RecordAdapter
{
    std::string                 mDescription = "Recording adapter";
    DWORD                       mnVendor = 0;
    DWORD                       mnDevice = 0;
    D3DDISPLAYMODE              mDesktop { 640, 480, 60, D3DFMT_X8R8G8B8 };
    std::vector<D3DDISPLAYMODE> mModes { { 640, 480, 60, D3DFMT_X8R8G8B8 }, { 640, 480, 60, D3DFMT_R5G6B5 } };
};

struct SD3D8RecordFormat
{
    DWORD           mnUsage;
    D3DRESOURCETYPE mType;
    D3DFORMAT       mFormat;
};

struct SD3D8RecordMatch
{
    D3DFORMAT mTarget;
    D3DFORMAT mDepth;
};

struct SD3D8RecordConfig
{
    std::vector<SD3D8RecordAdapter> mAdapters { SD3D8RecordAdapter() };
    // Caps of each device type; a type without caps is D3DERR_NOTAVAILABLE.
    bool                            mbHAL = true;
    D3DCAPS8                        mHAL {};
    bool                            mbREF = false;
    D3DCAPS8                        mREF {};
    // Back-buffer formats CheckDeviceType accepts (for every display format).
    std::vector<D3DFORMAT>          mBackBuffers { D3DFMT_X8R8G8B8, D3DFMT_R5G6B5 };
    std::vector<SD3D8RecordFormat>  mFormats;
    std::vector<SD3D8RecordMatch>   mMatches;
    // Extra bytes at the end of every locked row.
    UINT                            mnPitchPadding = 16;
    // What a lock of the back buffer or the depth surface reads, row after
    // row without padding (missing bytes read as zero).
    std::vector<BYTE>               mBackBuffer;
    std::vector<BYTE>               mDepth;
};

// Caps as the GL backend would give them: a start for a test's own.
D3DCAPS8 D3D8TestDefaultCaps();

// The next Direct3DCreate8 makes a recording backend with this
// configuration (null: the GL backend again).
void D3D8TestUseRecording(const SD3D8RecordConfig* config);

// The call log: one line a call. Recording turns it on.
void                     D3D8TestSetLog(bool on);
std::vector<std::string> D3D8TestTakeLog();

// Adds one injection as NORVA_D3D8_INJECT spells it; false for bad text.
bool D3D8TestInject(const char* spec);
// Drops every injection and the call counts.
void D3D8TestClearInjections();
