#pragma once
// Creating, setting up and releasing the Direct3D device of the driver:
// presentation parameters, vertex processing, the capability report and
// feature flags, the pixel-format records, the initial render and stage
// states, and the device's gamma ramp.
#include "RenderDll/DrawD3D8_dll/D3DDeviceList.h"
#include "RenderDll/DrawD3D8_dll/D3DFillers.h"
#include <string>
#include <vector>

// Feature flags of the renderer.
enum
{
    RF_MULTITEXTURE  = 0x1,
    RF_DOT3          = 0x2,
    RF_EMBM          = 0x4,
    RF_PALETTED      = 0x8,
    RF_HWGAMMA       = 0x10,
    RF_COMPRESSED    = 0x40,
    RF_ANISOTROPIC   = 0x100,
    RF_DETAIL        = 0x1000,
    RF_GEFORCE2      = 0x10000,
    RF_GEFORCE3      = 0x20000,
    RF_NOMIPMAPS     = 0x2000000,
    RF_LOCKABLEZ     = 0x4000000,
};

struct SPixelFormatRecord
{
    D3DFORMAT           mFormat;
    const char*         mpName;
    int                 mnBits;
    int                 mnMaxWidth, mnMaxHeight;
    int                 mnCount, mnSize;
    SPixelFormatRecord* mpNext;
    int                 mbFound;
};

// The variables of the device set-up (engine, render core and driver).
struct SD3DDeviceSettings
{
    int   mbUseMultitexture = 1;
    int   mbUseBumpmap = 1;
    int   mbPalettedTextures = 0;
    int   mbCompressTextures = 1;
    int   mbNoDeviceID = 0;
    int   mbForceSoftwareVP = 0;
    int   mbUseMipmapping = 1;
    int   mbUseTrilinear = 1;
    int   mnBumpType = 1;
    float mZNear = 4, mZFar = 4096;
};

class CD3DDevice
{
public:
    IDirect3D8*           mpD3D = nullptr;
    IDirect3DDevice8*     mpDevice = nullptr;
    HWND                  mhWnd = nullptr;
    CD3DDeviceList*       mpList = nullptr;
    D3DPrintFunc          mfnPrint = nullptr;
    D3DPRESENT_PARAMETERS mPresent {};
    D3DCAPS8              mCaps {};
    DWORD                 mnBehavior = 0;
    int                   mbSoftwareVP = 0;
    char                  msDeviceDesc[92] = "";
    IDirect3DSurface8*    mpDepthSurface = nullptr;
    IDirect3DSurface8*    mpBackSurface = nullptr;
    IDirect3DCubeTexture8* mpNormalCube = nullptr;
    D3DVIEWPORT8          mViewport {};
    int                   mbReady = 0;
    int                   mbCalibrated = 0;
    D3DGAMMARAMP          mSavedRamp {};    // the device's ramp at creation
    int                   mbRampSaved = 0;
    uint32_t              mnFlags = 0;
    int                   mnWidth = 0, mnHeight = 0, mnColorBits = 0, mnAlphaBits = 0;
    int                   mnDepthBits = 0, mnStencilBits = 0, mbFullScreen = 0;
    int                   mnTextureBits = 0;
    int                   mnMinTexWidth = 8, mnMinTexHeight = 8;
    int                   mnMaxAspect = 0, mnMaxAnisotropy = 1, mnMaxTextureSize = 0;
    int                   mbWBuffer = 0, mbFlatCubic = 0, mbGaussianCubic = 0, mbAlphaPalette = 0;
    SPixelFormatRecord    mFormats[FILLER_COUNT] {};
    SPixelFormatRecord*   mpFormatList = nullptr;
    SD3DFillerTable       mFillers {};
    int                   mnColorOp[8];
    int                   mbMipState[8];
    uint32_t              mnStateWord = 0;

    // Creates the device of the list's choice: 0, or the failing result.
    // The client rectangle and desktop format size a windowed back buffer.
    HRESULT mfInitialize3DEnvironment(SD3DVideoSettings& video, SD3DDeviceSettings& settings, int clientWidth,
                                      int clientHeight);
    HRESULT mfInitDevice(SD3DDeviceSettings& settings);
    // The statistics report, line by line.
    std::vector<std::string> mfStatsReport(const SD3DDeviceSettings& settings) const;
    // Resets to a neutral mode and releases the device, giving the ramp
    // saved at creation back first.
    void mfRelease();
    // "%s (%s)\n" with the result's name, then the device is released; 0.
    int mfError(const char* message, HRESULT hr);
    // The device half of a frame begin: a lost device gives 0 and no
    // scene until it can be reset, then rebuild (the renderer's full
    // device set-up) runs; its failure fills *fatal with the fatal text.
    // With clear, target and depth are cleared before the scene begins.
    int  mbDeviceLost = 0;
    int  mfBeginFrame(bool clear, int (*rebuild)(void* ctx), void* ctx, const char** fatal);
    void mfEndFrame();
    // The device ramp for the gamma and overbright bits (with hardware
    // gamma only); the software table is the caller's.
    void mfSetGammaRamp(float gamma, int overbright);
    // The fatal text of a missing alpha or colour filler, or null.
    const char* mpFatal = nullptr;

private:
    void mfPrint(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
    void mfRecognizePixelFormat(int filler, const char* name, int bits);
};
