#pragma once
// The Direct3D driver's list of adapters, devices and display modes, the
// depth-stencil search and the choice of adapter, device and mode.
#include "Platform/D3D8/D3D8.h"

enum
{
    MAX_D3D_ADAPTERS = 10,
    MAX_D3D_DEVICES = 5,
    MAX_D3D_MODES = 150,
    MAX_D3D_DISTINCT_MODES = 100,
    MAX_D3D_FORMATS = 20,
};

// No adapter offers a usable device.
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = (HRESULT)0x82000003u;

struct SModeRecord
{
    int       mnWidth;
    int       mnHeight;
    D3DFORMAT mFormat;
    DWORD     mnBehavior;       // vertex-processing creation flags
    D3DFORMAT mDepthStencil;
};

struct SDeviceRecord
{
    D3DDEVTYPE          mType;
    D3DCAPS8            mCaps;
    char                msDesc[8];      // "HAL" or "REF"
    int                 mbCanDoWindowed;
    int                 mnModes;
    SModeRecord         mModes[MAX_D3D_MODES];
    int                 mnCurMode;
    int                 mbWindowed;
    D3DMULTISAMPLE_TYPE mMultiSample;
};

struct SAdapterRecord
{
    D3DADAPTER_IDENTIFIER8 mId;
    UINT                   mnSystem;    // the system's number of this adapter
    D3DDISPLAYMODE         mDesktop;
    int                    mnMaxWidth;
    int                    mnMaxHeight;
    int                    mnDevices;
    SDeviceRecord          mDevices[MAX_D3D_DEVICES];
    int                    mnCurDevice;
};

// What the choice reads of the video variables, and writes back into them
// (the driver copies them into the variables as "%i" texts).
struct SD3DVideoSettings
{
    int mbFullScreen = 0;
    int mnWidth = 640;
    int mnHeight = 480;
    int mnColorDepth = 32;
    int mnZDepth = 16;
    int mnStencilDepth = 0;
    int mnTextureBits = 0;      // r_TextureBits
    int mnAllowSoftware = 0;    // d3d8_AllowSoftware
};

typedef void (*D3DPrintFunc)(int level, const char* text);

class CD3DDeviceList
{
public:
    SAdapterRecord mAdapters[MAX_D3D_ADAPTERS];
    int            mnAdapters = 0;
    int            mnChosen = -1;
    // The HAL flags of the last build.
    int            mbHALExists = 0;
    int            mbHALIsSample = 0;       // a HAL device offers a usable mode
    int            mbHALIsWindowedCompatible = 0;
    int            mbHALIsDesktopCompatible = 0;
    int            mnReqDepthBits = 16;
    int            mnReqStencilBits = 0;
    // The chosen full-screen mode and the bits the renderer takes.
    int            mnWidth = 0, mnHeight = 0, mnColorBits = 0, mnTextureBits = 0;
    D3DPrintFunc   mfnPrint = nullptr;

    // 0, or D3DAPPERR_NOCOMPATIBLEDEVICES.
    HRESULT mfBuild(IDirect3D8* d3d, const SD3DVideoSettings& video);
    // 1 with the format, else 0.
    int mfFindDepthStencilFormat(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                 D3DFORMAT* out) const;
    // 1 when a device and mode of list position adapter were chosen.
    int mfFindBestMode(int adapter, bool anyDevice, SD3DVideoSettings& video);
    // The adapter choice by the device part of the render-device text; 1
    // when chosen, else 0 after the report "Can't find any suitable D3D
    // device". The requirement line that applies is printed.
    int mfChoose(const char* devicePart, SD3DVideoSettings& video);

    SAdapterRecord* mfChosenAdapter() { return mnChosen >= 0 ? &mAdapters[mnChosen] : nullptr; }
    SDeviceRecord*  mfChosenDevice()
    {
        SAdapterRecord* a = mfChosenAdapter();
        return a ? &a->mDevices[a->mnCurDevice] : nullptr;
    }

private:
    void mfPrint(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
};
