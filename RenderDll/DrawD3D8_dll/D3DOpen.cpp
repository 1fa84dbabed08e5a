// Opening and closing: the window, the choice and creation of the device,
// its release, the gamma ramp and the video variables written back.
#include "RenderDll/DrawD3D8_dll/D3DRender.h"
#include "RenderDll/DrawD3D8_dll/D3DRETerrain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/DriverWindow/DriverWindow.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RenderVariables.h"
#include "RenderDll/DrawD3D8_dll/D3DGamma.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <initializer_list>

// Brings the renderer from console variables to a running device and back. Opening reads the
// variables, makes the window, builds and chooses from the device list, creates the device, and
// writes the settled mode back; gamma, textures, buffers, effectors and fonts follow, as they need
// the device. If that fails, everything is torn down and tried once more with the full-screen
// setting flipped. Closing goes the opposite way, releasing what lives on the device before the
// device, and the device before its window.
extern CVariable CV_d3d8_AllowSoftware;
extern CVariable CV_d3d8_NoDeviceID;
extern CVariable CV_d3d8_ForceSoftwareVP;
extern CVariable CV_d3d8_UseMipmapping;
extern CVariable CV_d3d8_UseTrilinear;
extern CVariable CV_d3d8_BumpType;

static const char WINDOW_CLASS[] = "NorvaClassD3D8";

static CVariable* Var(const char* name) { return gServices.fnFindVar ? gServices.fnFindVar(name) : nullptr; }
static int VarInt(const char* name, int fallback)
{
    CVariable* v = Var(name);
    // The fallback serves only a variable that cannot be found; one that is set to 0 gives 0.
    return v ? v->mnValue : fallback;
}

static void SetVarInt(const char* name, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%i", value);
    if (gServices.fnSetVar)
        gServices.fnSetVar(name, text);
    // Cleared after the set, so that a value written by the driver itself does not look like a
    // change requested by the user.
    if (CVariable* v = Var(name))
        v->mnFlags &= ~VF_MODIFIED;
}

// The variables the choice and the set-up read.
void CRender3DD3D::mfReadVideoVariables()
{
    // Without these variables the mode is a 640 by 480 window at 32 colour bits, with 16 depth
    // bits and no stencil.
    mVideo.mbFullScreen = VarInt("vid_fullscreen", 0);
    mVideo.mnWidth = VarInt("vid_width", 640);
    mVideo.mnHeight = VarInt("vid_height", 480);
    mVideo.mnColorDepth = VarInt("vid_colordepth", 32);
    mVideo.mnZDepth = VarInt("vid_ZDepth", 16);
    mVideo.mnStencilDepth = VarInt("vid_StencilDepth", 0);
    mVideo.mnTextureBits = CV_r_TextureBits.mnValue;
    mVideo.mnAllowSoftware = CV_d3d8_AllowSoftware.mnValue;
    mSettings.mbUseMultitexture = CV_r_UseMultitexture.mnValue;
    mSettings.mbUseBumpmap = CV_r_UseBumpmap.mnValue;
    mSettings.mbPalettedTextures = CV_r_PalettedTextures.mnValue;
    mSettings.mbCompressTextures = CV_r_CompressTextures.mnValue;
    mSettings.mbNoDeviceID = CV_d3d8_NoDeviceID.mnValue;
    mSettings.mbForceSoftwareVP = CV_d3d8_ForceSoftwareVP.mnValue;
    mSettings.mbUseMipmapping = CV_d3d8_UseMipmapping.mnValue;
    mSettings.mbUseTrilinear = CV_d3d8_UseTrilinear.mnValue;
    mSettings.mnBumpType = CV_d3d8_BumpType.mnValue;
    mSettings.mZNear = CV_r_ZNear.mValue;
    mSettings.mZFar = CV_r_ZFar.mValue;
}

// What the choice and the creation settled, back into the variables.
void CRender3DD3D::mfWriteVideoVariables()
{
    SetVarInt("vid_width", mVideo.mnWidth);
    SetVarInt("vid_height", mVideo.mnHeight);
    SetVarInt("vid_colordepth", mVideo.mnColorDepth);
    SetVarInt("vid_zdepth", mVideo.mnZDepth);
    SetVarInt("vid_stencildepth", mVideo.mnStencilDepth);
    SetVarInt("vid_fullscreen", mVideo.mbFullScreen);
    // The set-up may have switched mip-mapping or trilinear filtering off.
    if (!mSettings.mbUseMipmapping && CV_d3d8_UseMipmapping.mnValue && gServices.fnSetVar)
        gServices.fnSetVar("d3d8_usemipmapping", "0");
    if (!mSettings.mbUseTrilinear && CV_d3d8_UseTrilinear.mnValue && gServices.fnSetVar)
        gServices.fnSetVar("d3d8_usetrilinear", "0");
}

// ---------------------------------------------------------------- window

int CRender3DD3D::mfSetWindow(int width, int height, int fullScreen)
{
    TRACE_TRY
    HINSTANCE instance = gServices.pInstance ? *gServices.pInstance : nullptr;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = gServices.pWndProc ? *static_cast<WNDPROC*>(gServices.pWndProc) : nullptr;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, WINDOW_CLASS);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassA(&wc))
        gpSystem->mfFatal("Couldn't register window class (%s)\n", WINDOW_CLASS);

    DWORD style = fullScreen ? 0x94000000u : 0x10CA0000u;
    RECT rect = { 0, 0, width, height };
    // The requested size is that of the client area; this grows the rectangle by the frame the
    // style brings, so 640 by 480 remains for the picture.
    AdjustWindowRect(&rect, style, FALSE);
    int x = fullScreen ? 0 : VarInt("vid_xpos", 0);
    int y = fullScreen ? 0 : VarInt("vid_ypos", 0);
    HWND window = CreateWindowExA(0, WINDOW_CLASS, msTitle, style, x, y, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        gpSystem->mfFatal("Couldn't create window\n");
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetForegroundWindow(window);
    SetFocus(window);
    mDev.mhWnd = window;
    // The window handle is also published through the services, and mfDestroyWindow clears it
    // there again.
    if (gServices.pWnd)
        *gServices.pWnd = window;
    mnWidth = width;
    mnHeight = height;
    return 1;
    TRACE_CATCH("CRender3DD3D::mfSetWindow")
}

int CRender3DD3D::mfDestroyWindow()
{
    if (!mDev.mhWnd)
        return 0;
    // The window must go before its class, as a class with a live window cannot be unregistered. A
    // class left registered would make RegisterClassA fail at the next open.
    DestroyWindow(mDev.mhWnd);
    mDev.mhWnd = nullptr;
    if (gServices.pWnd)
        *gServices.pWnd = nullptr;
    HINSTANCE instance = gServices.pInstance ? *gServices.pInstance : nullptr;
    return UnregisterClassA(WINDOW_CLASS, instance);
}

// ---------------------------------------------------------------- device

int CRender3DD3D::mfError(const char* message, HRESULT hr)
{
    TRACE_TRY
    mDev.mfError(message, hr);
    // Releases everything and yields 0 whatever mfUnSetRes returns, so callers can report and fail
    // in one return statement.
    return mfUnSetRes() & 0;
    TRACE_CATCH("CRender3DD3D::mfError")
}

int CRender3DD3D::mfUnSetRes()
{
    TRACE_TRY
    mnDeviceFlags = 0;
    // Pending work is flushed only while a device exists. Textures, buffers and terrain pools
    // belong to the device and are released before it, and the Direct3D object that created it
    // goes last.
    if (mDev.mpDevice)
        mfFlush();
    mfReleaseTexSurfs();
    mfRB_ReleaseDeviceBuffers();
    D3D_FreeTerrainPools();
    mDev.mfRelease();
    if (mDev.mpD3D)
    {
        mDev.mpD3D->Release();
        mDev.mpD3D = nullptr;
    }
    return 1;
    TRACE_CATCH("CRender3DD3D::mfUnSetRes")
}

int CRender3DD3D::mfSetRes()
{
    TRACE_TRY
    mfUnSetRes();
    mfReadVideoVariables();
    if (!mDev.mpD3D)
        mDev.mpD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!mDev.mpD3D)
        return mfError("Direct3D8 not installed", D3DERR_NOTAVAILABLE);
    HRESULT hr = mList.mfBuild(mDev.mpD3D, mVideo);
    if (FAILED(hr))
        return mfError("Couldn't build list of D3D devices", hr);

    // The device name is whatever follows the first dot of the render device string, so
    // "driver.name" asks for "name". Without a dot an empty name is passed to the choice.
    const char* device = gServices.szRenderDevice ? strchr(gServices.szRenderDevice, '.') : nullptr;
    if (!mList.mfChoose(device ? device + 1 : "", mVideo))
        return mfError("Can't find any suitable D3D device\n", D3DAPPERR_NOCOMPATIBLEDEVICES);

    // The stored size is only a stand-by for a missing window; the real client area can differ
    // from the size asked for.
    RECT client = { 0, 0, mnWidth, mnHeight };
    if (mDev.mhWnd)
        GetClientRect(mDev.mhWnd, &client);
    hr = mDev.mfInitialize3DEnvironment(mVideo, mSettings, client.right - client.left, client.bottom - client.top);
    // Tested before the result code, because a fatal text must not end as an ordinary failure. It
    // goes through "%s" so that a percent sign in it is not read as a format.
    if (mDev.mpFatal)
        gpSystem->mfFatal("%s", mDev.mpFatal);
    if (FAILED(hr))
    {
        return mfError("Couldn't initialize 3D environment", hr);
    }
    // From here on the renderer uses what the device really got, which may differ from the
    // request; mfSetGamma relies on these copies and so has to run after this.
    mnWidth = mDev.mnWidth;
    mnHeight = mDev.mnHeight;
    mnColorBits = mDev.mnColorBits;
    mnAlphaBits = mDev.mnAlphaBits;
    mnDepthBits = mDev.mnDepthBits;
    mnStencilBits = mDev.mnStencilBits;
    mbFullScreen = mDev.mbFullScreen;
    mnDeviceFlags = (int)mDev.mnFlags;
    // A device that reports no maximum is taken to handle 256.
    gnD3DMaxTextureSize = mDev.mnMaxTextureSize > 0 ? mDev.mnMaxTextureSize : 256;
    mfWriteVideoVariables();
    // The state record starts from the word the device set-up left, so that both agree before the
    // first draw.
    mState.mnState = mDev.mnStateWord;
    mState.mnStage = 0;
    mfFlush();
    return 1;
    TRACE_CATCH("CRender3DD3D::mfSetRes")
}

// ---------------------------------------------------------------- gamma

void CRender3DD3D::mfSetGamma()
{
    TRACE_TRY
    mnOverbrightBits = D3DOverbrightBits(CV_r_OverbrightBits.mnValue, (mnDeviceFlags & RF_HWGAMMA) != 0,
                                         !mbFullScreen, mnColorBits);
    // The scale offsets the doubling in the ramp: one bit gives 0.5 and the byte 127, two bits
    // give 0.25 and 63.
    mIdentityLightScale = 1.0f / (float)(1 << mnOverbrightBits);
    mnIdentityLightByte = (int)(mIdentityLightScale * 255);
    CVariable* gammaVar = Var("vid_gamma");
    float gamma = gammaVar ? gammaVar->mValue : 1.0f;
    const char* text = nullptr;
    gamma = D3DClampGamma(gamma, &text);
    // Text is set only if the value was moved: 5.0 becomes 3.0 and the variable then reads "3.0".
    if (text && gServices.fnSetVar)
        gServices.fnSetVar("vid_gamma", text);
    // The ramp carries the overbright shift, while the software table below gets the gamma alone.
    mDev.mfSetGammaRamp(gamma, mnOverbrightBits);
    D3DBuildGammaTable(gamma, mGammaTable);
    // The intensity table is the identity and changes nothing.
    for (int k = 0; k < 256; k++)
        mIntensityTable[k] = (uint8_t)k;
    TRACE_CATCH("CRender3DD3D::mfSetGamma")
}

// ---------------------------------------------------------------- open

int CRender3DD3D::mfOpen(const char* title)
{
    TRACE_TRY
    if (gServices.bDedicated)
    {
        // A dedicated server gets neither window nor device, only a texture limit and the
        // effectors. It returns before mbOpen is set, so mfClose will not free resources on its
        // account.
        gnD3DMaxTextureSize = 256;
        gpSystem->mfPrintf(4, "\nInitializing Effectors...\n");
        CEffector::mfInit();
        return 1;
    }
    if (!title)
        title = "";
    snprintf(msTitle, sizeof msTitle, "%s", title);

    for (int attempt = 0;; attempt++)
    {
        gpSystem->mfPrintf(4, "Direct3D8 driver is opening...\n");
        gpSystem->mfPrintf(4, "\nNorva Direct3D8 driver version %4.2f (%s <%s>).\n", 1.00, __DATE__, __TIME__);
        mfReadVideoVariables();
        if (!mfSetWindow(mVideo.mnWidth, mVideo.mnHeight, mVideo.mbFullScreen))
        {
            mfClose(mbLastKeep);
            return 0;
        }
        D3DBuildTextureKindTable(mKindTable);
        if (mfSetRes())
            break;
        // Noted before the close and used to flip the mode: a failed full-screen attempt retries
        // in a window, and the reverse. The next pass picks this up when it reads the variables
        // again.
        int wasFull = mVideo.mbFullScreen;
        mfClose(mbLastKeep);
        // The second failure is final, so there are at most two attempts.
        if (attempt)
            return 0;
        if (gServices.fnSetVar)
            gServices.fnSetVar("vid_fullscreen", wasFull ? "0" : "1");
    }

    for (const std::string& line : mDev.mfStatsReport(mSettings))
        gpSystem->mfPrintf(4, "%s", line.c_str());

    mfSetGamma();
    mfLoadDefaultTextures();
    gpSystem->mfPrintf(4, "\nRender subsystem init...\n");
    mfRB_Alloc();
    gpSystem->mfPrintf(4, "\nInitializing Effectors...\n");
    CEffector::mfInit();
    if (!mfLoadFonts())
    {
        gpSystem->mfPrintf(4, "...Error loading fonts!\n");
        mfClose(mbLastKeep);
        return 0;
    }
    // Set only after the last step that can fail; mbLastKeep was needed until now so that a failed
    // open passed the earlier choice on to mfClose.
    mbOpen = 1;
    mbLastKeep = 0;
    gpMalloc->HeapCheck();
    // The values just used must not count as pending changes, which could otherwise ask for
    // another mode change right after opening.
    for (const char* name : { "vid_fullscreen", "vid_width", "vid_height", "vid_colordepth" })
        if (CVariable* v = Var(name))
            v->mnFlags &= ~VF_MODIFIED;
    return 1;
    TRACE_CATCH("CRender3DD3D::mfOpen")
}

// ---------------------------------------------------------------- close

void CRender3DD3D::mfClose(int keep)
{
    TRACE_TRY
    // With keep the models, textures and effectors stay for the next open.
    if (mbOpen && !keep)
        mfFreeResources(1);
    mbOpen = 0;
    if (mDev.mpDevice)
    {
        // The ramp the device had at creation goes back with the release.
        mfUnSetRes();
    }
    else if (mDev.mpD3D)
        mfUnSetRes();
    mfRB_FreeBlock();
    mfDestroyWindow();
    mLog.mfClose();
    // mLog has just closed its file, so this pointer must not outlive it.
    mpLogFile = nullptr;
    mbLastKeep = keep;
    TRACE_CATCH("CRender3DD3D::mfClose")
}
