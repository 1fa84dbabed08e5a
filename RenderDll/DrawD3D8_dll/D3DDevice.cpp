// Device creation, set-up, report and release.
#include "RenderDll/DrawD3D8_dll/D3DDevice.h"
#include "RenderDll/DrawD3D8_dll/D3DGamma.h"
#include "Platform/D3D8/D3DX8.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Formats into a fixed buffer, so a longer message is cut at 511 characters. Without mfnPrint the
// call does nothing, so the other methods print without testing it.
void CD3DDevice::mfPrint(int level, const char* fmt, ...) const
{
    if (!mfnPrint)
        return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    mfnPrint(level, text);
}

// Logs the message with the name of hr and releases the whole device, so mpDevice and the surface
// pointers are null afterwards. The constant 0 suits callers that return an int; mfInitDevice
// ignores it and returns hr itself.
int CD3DDevice::mfError(const char* message, HRESULT hr)
{
    char name[256];
    D3DXGetErrorStringA(hr, name, sizeof name);
    mfPrint(4, "%s (%s)\n", message, name);
    mfRelease();
    return 0;
}

// Fills the record of one filler and pushes it at the head of mpFormatList, so the list runs from
// the last recognised format to the first. mCaps must already hold the device's limits. Call it
// once per filler after the records are cleared: pushing a linked record again would close the
// list into a loop.
void CD3DDevice::mfRecognizePixelFormat(int filler, const char* name, int bits)
{
    SPixelFormatRecord& r = mFormats[filler];
    r.mFormat = D3DFillerFormat(filler);
    r.mpName = name;
    r.mnBits = bits;
    r.mnMaxWidth = (int)mCaps.MaxTextureWidth;
    r.mnMaxHeight = (int)mCaps.MaxTextureHeight;
    r.mnCount = r.mnSize = 0;
    r.mbFound = 1;
    r.mpNext = mpFormatList;
    mpFormatList = &r;
    mfPrint(4, "  Using '%s' pixel texture format\n", name);
}

// Works in a fixed order: take the chosen mode, fill mPresent, settle vertex processing, create
// the device, read its caps and gamma ramp, fetch the surfaces, run mfInitDevice, then build the
// filler table from the formats it found. The list must have made its choice first. mbReady
// becomes 1 only after all of these steps.
HRESULT CD3DDevice::mfInitialize3DEnvironment(SD3DVideoSettings& video, SD3DDeviceSettings& settings,
                                              int clientWidth, int clientHeight)
{
    SAdapterRecord* adapter = mpList->mfChosenAdapter();
    SDeviceRecord* dev = mpList->mfChosenDevice();
    if (!adapter || !dev)
        return D3DERR_NOTAVAILABLE;
    // In a window only the depth format and behaviour flags of this record are used; the size
    // comes from the client rectangle and the colour format from the desktop.
    const SModeRecord& mode = dev->mModes[dev->mnCurMode];

    // The mode into the renderer.
    mbFullScreen = !dev->mbWindowed;
    if (mbFullScreen)
    {
        mnWidth = mode.mnWidth;
        mnHeight = mode.mnHeight;
    }
    else
    {
        mnWidth = clientWidth;
        mnHeight = clientHeight;
    }
    D3DFORMAT back = mbFullScreen ? mode.mFormat : adapter->mDesktop.Format;
    // Formats without a case of their own, such as R5G6B5, count as 16 colour bits without alpha.
    // X8R8G8B8 counts as 32 because the unused byte still takes room in the pixel.
    switch (back)
    {
    case D3DFMT_R8G8B8:   mnColorBits = 24; mnAlphaBits = 0; break;
    case D3DFMT_A8R8G8B8: mnColorBits = 32; mnAlphaBits = 8; break;
    case D3DFMT_X8R8G8B8: mnColorBits = 32; mnAlphaBits = 0; break;
    case D3DFMT_A1R5G5B5: mnColorBits = 16; mnAlphaBits = 1; break;
    case D3DFMT_A4R4G4B4: mnColorBits = 16; mnAlphaBits = 4; break;
    default:              mnColorBits = 16; mnAlphaBits = 0; break;
    }
    switch (mode.mDepthStencil)
    {
    case D3DFMT_D32:          mnDepthBits = 32; mnStencilBits = 0; break;
    case D3DFMT_D15S1:        mnDepthBits = 16; mnStencilBits = 1; break;
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:          mnDepthBits = 16; mnStencilBits = 0; break;
    case D3DFMT_D24S8:        mnDepthBits = 24; mnStencilBits = 8; break;
    case D3DFMT_D24X8:        mnDepthBits = 24; mnStencilBits = 0; break;
    case D3DFMT_D24X4S4:      mnDepthBits = 24; mnStencilBits = 4; break;
    default:                  mnDepthBits = 0; mnStencilBits = 0; break;
    }
    // Hands the values in effect back to the caller, since the chosen mode can differ from the
    // requested one.
    video.mnWidth = mnWidth;
    video.mnHeight = mnHeight;
    video.mnColorDepth = mnColorBits;
    video.mnZDepth = mnDepthBits;
    video.mnStencilDepth = mnStencilBits;
    video.mbFullScreen = mbFullScreen;
    mnTextureBits = mpList->mnTextureBits;

    memset(&mPresent, 0, sizeof mPresent);
    mPresent.Windowed = dev->mbWindowed;
    mPresent.BackBufferCount = 1;
    mPresent.MultiSampleType = dev->mMultiSample;
    mPresent.SwapEffect = D3DSWAPEFFECT_FLIP;
    mPresent.hDeviceWindow = mhWnd;
    // Direct3D makes the depth surface along with the device; GetDepthStencilSurface fetches it
    // further down.
    mPresent.EnableAutoDepthStencil = TRUE;
    mPresent.AutoDepthStencilFormat = mode.mDepthStencil;
    mPresent.BackBufferWidth = (UINT)mnWidth;
    mPresent.BackBufferHeight = (UINT)mnHeight;
    mPresent.BackBufferFormat = back;

    // Both vertex processing bits are dropped and one is chosen again, because CreateDevice wants
    // a single kind. A pure device requires hardware processing: HARDWARE | PUREDEVICE becomes
    // PUREDEVICE here and gets HARDWARE back in the next step.
    DWORD flags = mode.mnBehavior & ~(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    if (flags & D3DCREATE_PUREDEVICE)
        flags |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else
    {
        D3DCAPS8 caps {};
        mpD3D->GetDeviceCaps(adapter->mnSystem, dev->mType, &caps);
        // Hardware processing needs transform and lighting plus vertex shaders of major version 1
        // or more. The major version sits in bits 8 to 15: 0xFFFE0101 shifted by 8 and masked
        // gives 1, while a version of 0 gives 0 and selects software.
        bool noHW = !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ||
                    ((caps.VertexShaderVersion >> 8) & 0xFF) < 1;
        if (noHW || settings.mbForceSoftwareVP)
        {
            flags |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            mbSoftwareVP = 1;
        }
        else
        {
            flags |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
            mbSoftwareVP = 0;
        }
    }
    HRESULT hr = mpD3D->CreateDevice(adapter->mnSystem, dev->mType, mhWnd, flags, &mPresent, &mpDevice);
    if (FAILED(hr))
    {
        // mfBeginFrame, mfEndFrame and mfRelease test this pointer to tell whether there is a
        // device.
        mpDevice = nullptr;
        return hr;
    }
    mpDevice->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, mbSoftwareVP);
    mpDevice->GetDeviceCaps(&mCaps);
    mnBehavior = flags;
    // Both chip flags are derived from exact caps values and not from the vendor number. One
    // device can't meet both tests, since they ask for 2 and for 4 simultaneous textures.
    if (mCaps.MaxSimultaneousTextures == 2 && mCaps.VertexShaderVersion == D3DVS_VERSION(1, 1))
        mnFlags |= RF_GEFORCE2;
    if (mCaps.MaxSimultaneousTextures == 4 && mCaps.PixelShaderVersion == D3DPS_VERSION(1, 1) &&
        mCaps.MaxTextureBlendStages == 8)
        mnFlags |= RF_GEFORCE3;
    // The ramp to give back at release.
    mbRampSaved = 0;
    // Must come before the first mfSetGammaRamp, whose ramp would otherwise be saved as the one to
    // restore.
    mpDevice->GetGammaRamp(&mSavedRamp);
    mbRampSaved = 1;

    const char* type = dev->mType == D3DDEVTYPE_REF ? "REF" : dev->mType == D3DDEVTYPE_HAL ? "HAL" : "SW";
    const char* vp;
    bool hal = dev->mType == D3DDEVTYPE_HAL;
    if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        vp = " (sw vp)";
    else if (flags & D3DCREATE_PUREDEVICE)
        vp = hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        vp = hal ? " (hw vp)" : " (simulated hw vp)";
    else
        vp = hal ? " (mixed vp)" : " (simulated mixed vp)";
    // Gives "HAL (hw vp): " and the adapter description, or only the type and processing for other
    // devices. msDeviceDesc holds 92 bytes, so a long description is cut.
    snprintf(msDeviceDesc, sizeof msDeviceDesc, "%s%s%s%s", type, vp, hal ? ": " : "",
             hal ? adapter->mId.Description : "");

    // This getter and GetBackBuffer each add a reference, which mfRelease has to drop before it
    // resets the device.
    if (SUCCEEDED(mpDevice->GetDepthStencilSurface(&mpDepthSurface)) && mpDepthSurface)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(mpDepthSurface->GetDesc(&desc)) && desc.Format == D3DFMT_D16_LOCKABLE)
            mnFlags |= RF_LOCKABLEZ;
    }
    mpDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mpBackSurface);

    // Has to run before the filler table is built, because it fills mFormats. When its viewport
    // call fails, mfError has already released the device.
    hr = mfInitDevice(settings);
    if (FAILED(hr))
        return hr;
    bool found[FILLER_COUNT];
    for (int f = 0; f < FILLER_COUNT; f++)
        found[f] = mFormats[f].mbFound != 0;
    bool noAlpha = false;
    mpFatal = D3DBuildFillerTable(found, &mFillers, &noAlpha);
    if (noAlpha && !mpFatal)
        mfPrint(3, "Can't find Pixel formats with alpha components\n");
    if (mpFatal)
        return E_FAIL;
    mbReady = 1;
    return 0;
}

// Needs mCaps, mPresent, the size and mnTextureBits filled in beforehand. It turns caps and
// settings into feature flags, registers the texture formats, then puts the device into a known
// state. settings is changed too: mipmapping and trilinear filtering are switched off there when
// the device lacks them, so a later mfStatsReport with the same settings shows the trimmed value.
HRESULT CD3DDevice::mfInitDevice(SD3DDeviceSettings& settings)
{
    if (mCaps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
        mnFlags |= RF_HWGAMMA;
    // Kept outside mnFlags because mfRelease clears the flags before it restores the ramp, and the
    // restore still depends on this value.
    mbCalibrated = (mCaps.Caps2 & D3DCAPS2_CANCALIBRATEGAMMA) != 0;

    const SAdapterRecord* a = mpList->mfChosenAdapter();
    if (!a || !mpDevice)
        return D3DERR_INVALIDCALL;
    const D3DADAPTER_IDENTIFIER8& id = a->mId;
    mfPrint(4, "D3D Adapter: Driver name: %s\n", id.Driver);
    mfPrint(4, "D3D Adapter: Driver description: %s\n", id.Description);
    // Splits the 64-bit driver version into four 16-bit parts. A high half of 0x0006000E, for
    // example, prints as 6.14.
    uint32_t hi = (uint32_t)((uint64_t)id.DriverVersion >> 32), lo = (uint32_t)id.DriverVersion;
    mfPrint(4, "D3D Adapter: Driver version: %d.%02d.%02d.%04d\n", (int)(hi >> 16), (int)(hi & 0xFFFF),
            (int)(lo >> 16), (int)(lo & 0xFFFF));
    const GUID& g = id.DeviceIdentifier;
    mfPrint(4, "D3D Adapter: Driver GUID: %08X-%04X-%04X-%02X%02X%02X%02X%02X%02X%02X%02X\n", (unsigned)g.Data1,
            (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
            g.Data4[5], g.Data4[6], g.Data4[7]);
    mfPrint(4, "D3D Adapter: VendorId = %i\n", (int)id.VendorId);
    mfPrint(4, "D3D Adapter: DeviceId = %i\n", (int)id.DeviceId);
    mfPrint(4, "D3D Adapter: SubSysId = %i\n", (int)id.SubSysId);
    mfPrint(4, "D3D Adapter: Revision = %i\n", (int)id.Revision);
    if (settings.mbNoDeviceID)
        mfPrint(4, "D3D Detected: -nodeviceid specified, 3D device identification skipped\n");
    else
        for (const std::string& line : D3DDeviceIdentification(id.VendorId, id.DeviceId))
            mfPrint(4, "D3D Detected: %s\n", line.c_str());

    mViewport = { 0, 0, (DWORD)mnWidth, (DWORD)mnHeight, 0.0f, 1.0f };
    HRESULT hr = mpDevice->SetViewport(&mViewport);
    if (FAILED(hr))
    {
        mfError("SetViewport failed", hr);
        return hr;
    }
    mfPrint(4, "D3D Driver: MaxTextureBlendStages   = %i\n", (int)mCaps.MaxTextureBlendStages);
    mfPrint(4, "D3D Driver: MaxSimultaneousTextures = %i\n", (int)mCaps.MaxSimultaneousTextures);
    if (settings.mbUseMultitexture && mCaps.MaxSimultaneousTextures > 1)
        mnFlags |= RF_MULTITEXTURE;

    // Records and list head are cleared together, as the list is threaded through the records.
    memset(mFormats, 0, sizeof mFormats);
    mpFormatList = nullptr;
    D3DFORMAT back = mPresent.BackBufferFormat;
    SAdapterRecord* adapter = mpList->mfChosenAdapter();
    D3DDEVTYPE type = mpList->mfChosenDevice()->mType;
    // Tests whether the filler's format works for textures alongside the current back-buffer
    // format.
    auto has = [&](int filler) {
        return SUCCEEDED(mpD3D->CheckDeviceFormat(adapter->mnSystem, type, back, 0, D3DRTYPE_TEXTURE,
                                                  D3DFillerFormat(filler)));
    };
    if (mnTextureBits > 23 && has(FILLER_8888_8888))
        mfRecognizePixelFormat(FILLER_8888_8888, "8888", 32);
    // An empty list means that 16-bit textures were asked for or that 8888 is not supported;
    // either way mnTextureBits becomes 16. The test has to stay ahead of the bump, paletted and
    // compressed formats, which would also fill the list.
    if (!mpFormatList)
    {
        mnTextureBits = 16;
        if (has(FILLER_8888_1555))
            mfRecognizePixelFormat(FILLER_8888_1555, "1555", 16);
        if (has(FILLER_8888_4444))
            mfRecognizePixelFormat(FILLER_8888_4444, "4444", 16);
        if (has(FILLER_8888_0565))
            mfRecognizePixelFormat(FILLER_8888_0565, "0565", 16);
        else if (has(FILLER_8888_0555))
            mfRecognizePixelFormat(FILLER_8888_0555, "0555", 16);
    }
    if (has(FILLER_8_U8V8))
        mfRecognizePixelFormat(FILLER_8_U8V8, "BumpU8V8", 16);
    if (has(FILLER_8_U5V5L6))
        mfRecognizePixelFormat(FILLER_8_U5V5L6, "BumpU5V5L6", 16);
    if (settings.mbPalettedTextures && has(FILLER_8_PAL8))
    {
        mfRecognizePixelFormat(FILLER_8_PAL8, "Paletted8", 8);
        mnFlags |= RF_PALETTED;
    }
    if (settings.mbCompressTextures)
    {
        const struct { int filler; const char* name; } dxt[] = {
            { FILLER_8_DXT1, "DXT1" }, { FILLER_8_DXT3, "DXT3" }, { FILLER_8_DXT5, "DXT5" } };
        // One supported format is enough for RF_COMPRESSED; mbFound in each record tells which
        // ones exist.
        for (const auto& d : dxt)
            if (has(d.filler))
            {
                mfRecognizePixelFormat(d.filler, d.name, 8);
                mnFlags |= RF_COMPRESSED;
            }
    }

    // Passes when mipmapping is supported or not wanted. Only a request the device can't meet
    // reaches the else branch, which switches the option off for the stage set-up below.
    if (!settings.mbUseMipmapping || (mCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
    {
        if (mCaps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
            mfPrint(4, "D3D Driver: Supports trilinear texture filtering\n");
        else
            settings.mbUseTrilinear = 0;
    }
    else
    {
        settings.mbUseMipmapping = 0;
        mfPrint(4, "D3D Driver: Mipmapping not available with this driver\n");
        mnFlags |= RF_NOMIPMAPS;
    }
    if (mCaps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE)
    {
        mfPrint(4, "D3D Driver: Supports alpha palettes\n");
        mbAlphaPalette = 1;
    }
    // A caps value of 0 means no limit, and the larger texture side then stands in: 2048x2048 with
    // ratio 0 gives 2048. Square-only devices get 1. The end of this method caps the value at 2,
    // after the log line has printed it uncapped.
    mnMaxAspect = (int)mCaps.MaxTextureAspectRatio;
    if (mCaps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
    {
        mnMaxAspect = 1;
        mfPrint(4, "D3D Driver: Requires square textures\n");
    }
    else if (!mnMaxAspect)
    {
        mnMaxAspect = (int)(mCaps.MaxTextureWidth > mCaps.MaxTextureHeight ? mCaps.MaxTextureWidth
                                                                           : mCaps.MaxTextureHeight);
        if (mnMaxAspect < 1)
            mnMaxAspect = 1;
    }
    if (!(mCaps.TextureCaps & D3DPTEXTURECAPS_POW2))
        mfPrint(4, "D3D Driver: Supports non-power-of-2 textures\n");
    if (mCaps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS)
        mfPrint(4, "D3D Driver: Supports LOD biasing\n");
    if (mCaps.RasterCaps & D3DPRASTERCAPS_ZBIAS)
        mfPrint(4, "D3D Driver: Supports Z biasing\n");
    const struct { DWORD bit; const char* name; } ops[] = {
        { D3DTEXOPCAPS_ADDSIGNED2X, "ADDSIGNED2X" }, { D3DTEXOPCAPS_BUMPENVMAP, "BUMPENVMAP" },
        { D3DTEXOPCAPS_BUMPENVMAPLUMINANCE, "BUMPENVMAPLUMINANCE" }, { D3DTEXOPCAPS_DOTPRODUCT3, "DOTPRODUCT3" },
        { D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR, "MODULATEALPHA_ADDCOLOR" },
        { D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA, "MODULATECOLOR_ADDALPHA" }, { D3DTEXOPCAPS_ADD, "ADD" },
    };
    for (const auto& op : ops)
        if (mCaps.TextureOpCaps & op.bit)
            mfPrint(4, "D3D Driver: Supports D3DTOP_%s TextureOp\n", op.name);
    mnMaxAnisotropy = 1;
    if (mCaps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY)
    {
        mnMaxAnisotropy = (int)mCaps.MaxAnisotropy;
        mfPrint(4, "D3D Driver: Supports MaxAnisotropy level %d\n", mnMaxAnisotropy);
        mnFlags |= RF_ANISOTROPIC;
    }
    if (mCaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFAFLATCUBIC)
    {
        mbFlatCubic = 1;
        mfPrint(4, "D3D Driver: Supports FlatCubic Filter\n");
    }
    if (mCaps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC)
    {
        mbGaussianCubic = 1;
        mfPrint(4, "D3D Driver: Supports GaussianCubic Filter\n");
    }
    if (mCaps.StencilCaps & (D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR))
        mfPrint(4, "D3D Driver: Supports Stencil shadows\n");
    else
        mnStencilBits = 0;
    mfPrint(4, "D3D Driver: Textures (%ix%i)-(%ix%i), Max aspect %i\n", mnMinTexWidth, mnMinTexHeight,
            (int)mCaps.MaxTextureWidth, (int)mCaps.MaxTextureHeight, mnMaxAspect);
    mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // What lasts from this step is mbWBuffer: the default states below set ZENABLE to 0, so depth
    // testing is off when set-up ends.
    if (mCaps.RasterCaps & D3DPRASTERCAPS_WBUFFER)
    {
        mpDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
        mbWBuffer = 1;
        mfPrint(4, "D3D Driver: Supports w-buffering\n");
    }

    // Cleared first so that at most one bump method ends up set. DOT3 depends on the 8888 record,
    // which is recognised only above 23 texture bits, so 16-bit textures rule it out. Neither
    // method is considered without multitexturing.
    mnFlags &= ~(uint32_t)(RF_DOT3 | RF_EMBM);
    if (settings.mbUseBumpmap && (mnFlags & RF_MULTITEXTURE))
    {
        if (settings.mnBumpType == 1 && (mCaps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) &&
            (mCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) && mFormats[FILLER_8888_8888].mbFound)
        {
            mnFlags |= RF_DOT3;
            // Edge length 256 with a full mip chain. On failure the flag is taken back, so RF_DOT3
            // goes with a valid mpNormalCube.
            if (FAILED(D3DXCreateCubeTexture(mpDevice, 256, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                             &mpNormalCube)))
            {
                mpNormalCube = nullptr;
                mnFlags &= ~(uint32_t)RF_DOT3;
            }
        }
        else if (settings.mnBumpType == 0 && (mCaps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) &&
                 mCaps.MaxTextureBlendStages >= 3)
            mnFlags |= RF_EMBM;
    }

    IDirect3DDevice8* d = mpDevice;
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d->SetRenderState(D3DRS_DITHERENABLE, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With alpha testing on, GREATER against 127 lets alpha 128 to 255 through.
    d->SetRenderState(D3DRS_ALPHAREF, 127);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_ZBIAS, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_FOGCOLOR, 0);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    float fogStart = 0.0f, fogEnd = 65535.0f;
    DWORD bits;
    // SetRenderState takes a DWORD, so floats travel as their bit pattern: 65535.0f goes in as
    // 0x477FFF00. A plain cast would convert the number instead.
    memcpy(&bits, &fogStart, 4);
    d->SetRenderState(D3DRS_FOGSTART, bits);
    memcpy(&bits, &fogEnd, 4);
    d->SetRenderState(D3DRS_FOGEND, bits);
    d->SetRenderState(D3DRS_CLIPPING, 1);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_VERTEXBLEND, 0);
    d->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
    mnStateWord = 0x10100;

    float bias = -0.5f;
    DWORD biasBits;
    memcpy(&biasBits, &bias, 4);
    // No mipmapping gives NONE, mipmapping alone POINT, and trilinear on top of it LINEAR.
    DWORD mip = settings.mbUseMipmapping ? (settings.mbUseTrilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT) : D3DTEXF_NONE;
    int stages = (mnFlags & RF_MULTITEXTURE) ? (int)mCaps.MaxSimultaneousTextures : 1;
    // Covers all 8 slots, so a stage that is not set up below holds -1 and 0 rather than a
    // leftover value.
    for (int s = 0; s < 8; s++)
    {
        mnColorOp[s] = -1;
        mbMipState[s] = 0;
    }
    for (int s = 0; s < stages && s < 8; s++)
    {
        d->SetTextureStageState(s, D3DTSS_MIPMAPLODBIAS, biasBits);
        d->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        d->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(s, D3DTSS_COLORARG2, s ? D3DTA_CURRENT : D3DTA_DIFFUSE);
        // Stage 0 multiplies the texture by the vertex diffuse colour. Later stages start
        // disabled, with arguments preset to combine with the result of the stage before.
        // mnColorOp mirrors what the device was told, so change the two together.
        mnColorOp[s] = s ? D3DTOP_DISABLE : D3DTOP_MODULATE;
        d->SetTextureStageState(s, D3DTSS_COLOROP, (DWORD)mnColorOp[s]);
        d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(s, D3DTSS_ALPHAARG2, s ? D3DTA_CURRENT : D3DTA_DIFFUSE);
        if (s)
            d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        d->SetTextureStageState(s, D3DTSS_MIPFILTER, mip);
        mbMipState[s] = settings.mbUseMipmapping;
        // Stage 0 reads texture coordinate set 0, and the later stages share set 1.
        d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s ? 1 : 0);
        if (!s)
        {
            d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        }
    }
    if (mnMaxAspect > 2)
        mnMaxAspect = 2;
    // Takes the smaller limit, so a square of this size fits both ways: 4096x2048 gives 2048.
    mnMaxTextureSize = (int)(mCaps.MaxTextureWidth < mCaps.MaxTextureHeight ? mCaps.MaxTextureWidth
                                                                           : mCaps.MaxTextureHeight);
    return D3D_OK;
}

// Reads the state left by set-up and changes nothing. Without a chosen adapter the description is
// empty and the maximum resolution 0x0; without a device the full-screen-only line says Yes.
// mpList itself must not be null.
std::vector<std::string> CD3DDevice::mfStatsReport(const SD3DDeviceSettings& settings) const
{
    const SAdapterRecord* a = mpList->mfChosenAdapter();
    const SDeviceRecord* dev = const_cast<CD3DDeviceList*>(mpList)->mfChosenDevice();
    std::vector<std::string> lines;
    // Cuts a line at 1199 characters, which leaves room for the 512-byte adapter description.
    auto line = [&](const char* fmt, auto... args) {
        char text[1200];
        snprintf(text, sizeof text, fmt, args...);
        lines.push_back(text);
    };
    auto yes = [](bool b) { return b ? "Yes" : "No"; };
    lines.push_back("\n ****** D3D Render Stats ******\n");
    line(" Driver description: %s\n", a ? a->mId.Description : "");
    line(" Full stats: %s\n", msDeviceDesc);
    line(" Hardware acceleration: %s\n", yes(dev && dev->mType == D3DDEVTYPE_HAL));
    line(" Full screen only: %s\n", dev && dev->mbCanDoWindowed ? "No" : "Yes");
    line(" Detail textures: %s\n", yes(mnFlags & RF_DETAIL));
    line(" Z Buffer Locking: %s\n", yes(mnFlags & RF_LOCKABLEZ));
    line(" Use multitexture mode: %s (%d texture(s))\n", yes(mnFlags & RF_MULTITEXTURE),
         (int)mCaps.MaxSimultaneousTextures);
    line(" Use bumpmapping : %s\n", (mnFlags & RF_DOT3) ? "Yes (DOT3)" : (mnFlags & RF_EMBM) ? "Yes (EMBM)" : "No");
    line(" Use paletted textures : %s\n", yes(mnFlags & RF_PALETTED));
    line(" Current Resolution: %dx%dx%d %s\n", mnWidth, mnHeight, mnColorBits,
         mbFullScreen ? "Full Screen" : "Windowed");
    line(" Maximum Resolution: %dx%d\n", a ? a->mnMaxWidth : 0, a ? a->mnMaxHeight : 0);
    line(" Maximum Texture size: %dx%d (Max Aspect: %d)\n", (int)mCaps.MaxTextureWidth,
         (int)mCaps.MaxTextureHeight, mnMaxAspect);
    line(" Use trilinear texture filter: %s\n", yes(settings.mbUseTrilinear));
    line(" Use %d bits textures\n", mnTextureBits);
    line(" Gamma control: %s\n", (mnFlags & RF_HWGAMMA) ? "Hardware" : "Software");
    lines.push_back((mnFlags & RF_GEFORCE2)   ? " Use Hardware Effectors for GeForce2 Chip\n"
                    : (mnFlags & RF_GEFORCE3) ? " Use Hardware Effectors for GeForce3 Chip\n"
                                              : " Hardware Effectors not supported\n");
    line(" Near Z plane: %d\n", (int)settings.mZNear);
    line(" Far Z plane: %d\n\n", (int)settings.mZFar);
    lines.push_back(" *****************************************\n\n");
    return lines;
}

// Every pointer is tested and then set to null, so a repeated call finds nothing left to release.
// Clearing mnFlags also stops mfSetGammaRamp until mfInitDevice has run again. The surfaces go
// first because Reset fails while references to them are held.
void CD3DDevice::mfRelease()
{
    mnFlags = 0;
    mbReady = 0;
    if (mpNormalCube)
    {
        mpNormalCube->Release();
        mpNormalCube = nullptr;
    }
    if (mpDepthSurface)
    {
        mpDepthSurface->Release();
        mpDepthSurface = nullptr;
    }
    if (mpBackSurface)
    {
        mpBackSurface->Release();
        mpBackSurface = nullptr;
    }
    if (mpDevice)
    {
        // Needs the device still alive; mbRampSaved keeps a ramp that was never read from being
        // written.
        if (mbRampSaved)
            mpDevice->SetGammaRamp(mbCalibrated ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION, &mSavedRamp);
        mbRampSaved = 0;
        mPresent.Windowed = mPresent.Windowed ? TRUE : FALSE;
        mPresent.BackBufferCount = 1;
        mPresent.SwapEffect = D3DSWAPEFFECT_FLIP;
        mPresent.hDeviceWindow = mhWnd;
        // Picks a size that differs from the current one: 800x600 turns into 640x480, and any
        // other size into 800x600.
        if (mPresent.BackBufferWidth == 800 && mPresent.BackBufferHeight == 600)
        {
            mPresent.BackBufferWidth = 640;
            mPresent.BackBufferHeight = 480;
        }
        else
        {
            mPresent.BackBufferWidth = 800;
            mPresent.BackBufferHeight = 600;
        }
        HRESULT hr = mpDevice->Reset(&mPresent);
        // A failed Reset is only logged, and the device is released either way.
        if (FAILED(hr))
            mfPrint(3, "Reset error %x %x\n", (unsigned)hr, (unsigned)mpDevice->TestCooperativeLevel());
        else
            mfPrint(3, "Reset OK\n");
        mpDevice->Release();
        mpDevice = nullptr;
    }
}

// Returns 1 only with a scene open, which mfEndFrame then has to close. After a 0, *fatal tells
// the cases apart: null means there is no frame this time, a text means the rebuild failed.
int CD3DDevice::mfBeginFrame(bool clear, int (*rebuild)(void* ctx), void* ctx, const char** fatal)
{
    *fatal = nullptr;
    if (!mpDevice)
        return 0;
    HRESULT hr = mpDevice->TestCooperativeLevel();
    if (hr == D3DERR_DEVICELOST)
    {
        mbDeviceLost = 1;
        return 0;
    }
    // The second half covers a device that was lost and reports success again without a frame
    // having seen NOTRESET; it is rebuilt as well.
    if (hr == D3DERR_DEVICENOTRESET || (SUCCEEDED(hr) && mbDeviceLost))
    {
        mbDeviceLost = 0;
        if (!rebuild || !rebuild(ctx))
        {
            *fatal = "Failed resetting 3D environment\n";
            return 0;
        }
        // rebuild may have replaced or released the device, so the pointer is tested again.
        if (!mpDevice)
            return 0;
    }
    if (clear)
        mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (FAILED(mpDevice->BeginScene()))
        return 0;
    return 1;
}

// The result of Present is not looked at here; a lost device is noticed by TestCooperativeLevel in
// the next mfBeginFrame.
void CD3DDevice::mfEndFrame()
{
    if (!mpDevice)
        return;
    mpDevice->EndScene();
    mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// Builds the red table once and copies it, so all three channels follow the same curve. Nothing
// happens without a device or RF_HWGAMMA, so call it after set-up, and again after a rebuild,
// which starts from a new device.
void CD3DDevice::mfSetGammaRamp(float gamma, int overbright)
{
    if (!mpDevice || !(mnFlags & RF_HWGAMMA))
        return;
    D3DGAMMARAMP ramp;
    D3DBuildGammaRamp(gamma, overbright, ramp.red);
    memcpy(ramp.green, ramp.red, sizeof ramp.red);
    memcpy(ramp.blue, ramp.red, sizeof ramp.red);
    mpDevice->SetGammaRamp(mbCalibrated ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION, &ramp);
}
