// The Direct3D object: adapters, modes, caps and format checks from its
// backend, and device creation.
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/D3D8/D3D8Test.h"
#include "Platform/DriverWindow/DriverWindowInternal.h"
#include <cstring>

namespace {

// Implements the top-level Direct3D object as a layer over one backend, which is either the
// recording one or the GL one. Direct3DCreate8 picks the backend once, so a test has to set its
// recording config before that call; changing it later does not alter an object that already
// exists. The query methods log first, then mostly let an injected result replace the real one,
// then check the adapter index, and only then read or call the backend. CreateDevice builds on the
// same backend checks through D3D8CheckParams, and opens the backend only when all of them have
// passed.
const SD3D8RecordConfig* gpRecording = nullptr;

} // namespace

void D3D8TestUseRecording(const SD3D8RecordConfig* config)
{
    gpRecording = config;
}

const SD3D8RecordConfig* D3D8RecordingConfig()
{
    return gpRecording;
}

// Returns null for a wrong SDK number, an injected failure or a missing backend. The new object
// owns the backend and deletes it in its destructor.
IDirect3D8* Direct3DCreate8(UINT sdk)
{
    D3D8LoadInjections();
    if (gpRecording)
        D3D8TestSetLog(true);
    D3D8Log("Direct3DCreate8 %u", sdk);
    HRESULT hr;
    // An injected result stops creation only if it is a failure code; an injected success carries
    // on to make the real object. A wrong SDK number returns before the injection is consulted.
    if (sdk != D3D_SDK_VERSION || (D3D8Inject("Direct3DCreate8", &hr) && FAILED(hr)))
        return nullptr;
    CD3D8Backend* backend = gpRecording ? D3D8MakeRecordBackend() : D3D8MakeGLBackend();
    if (!backend)
        return nullptr;
    return new CD3D8(backend);
}

CD3D8::~CD3D8()
{
    delete mpBackend;
}

DWORD CD3D8::Release()
{
    DWORD n = --mnRefs;
    D3D8Log("IDirect3D8::Release %u", n);
    if (!n)
        delete this;
    // The count is returned from a local because the member is gone once the object has been
    // deleted.
    return n;
}

UINT CD3D8::GetAdapterCount()
{
    D3D8Log("GetAdapterCount");
    return (UINT)mpBackend->mAdapters.size();
}

HRESULT CD3D8::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id)
{
    D3D8Log("GetAdapterIdentifier %u", adapter);
    HRESULT hr;
    if (D3D8Inject("GetAdapterIdentifier", &hr))
        return hr;
    if (adapter >= mpBackend->mAdapters.size() || !id)
        return D3DERR_INVALIDCALL;
    *id = mpBackend->mAdapters[adapter].mId;
    return D3D_OK;
}

// There is no error code here, so an adapter out of range reports 0 modes, the same as an adapter
// with an empty list.
UINT CD3D8::GetAdapterModeCount(UINT adapter)
{
    D3D8Log("GetAdapterModeCount %u", adapter);
    if (adapter >= mpBackend->mAdapters.size())
        return 0;
    return (UINT)mpBackend->mAdapters[adapter].mModes.size();
}

HRESULT CD3D8::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out)
{
    D3D8Log("EnumAdapterModes %u %u", adapter, mode);
    HRESULT hr;
    if (D3D8Inject("EnumAdapterModes", &hr))
        return hr;
    // The adapter test has to come first, because the mode limit is read from that adapter's own
    // list.
    if (adapter >= mpBackend->mAdapters.size() || !out || mode >= mpBackend->mAdapters[adapter].mModes.size())
        return D3DERR_INVALIDCALL;
    *out = mpBackend->mAdapters[adapter].mModes[mode];
    return D3D_OK;
}

HRESULT CD3D8::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out)
{
    D3D8Log("GetAdapterDisplayMode %u", adapter);
    HRESULT hr;
    if (D3D8Inject("GetAdapterDisplayMode", &hr))
        return hr;
    if (adapter >= mpBackend->mAdapters.size() || !out)
        return D3DERR_INVALIDCALL;
    *out = mpBackend->mAdapters[adapter].mDesktop;
    return D3D_OK;
}

HRESULT CD3D8::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed)
{
    D3D8Log("CheckDeviceType %u %d %s %s %d", adapter, (int)type, D3D8FormatName(display), D3D8FormatName(back), windowed);
    HRESULT hr;
    if (D3D8Inject("CheckDeviceType", &hr))
        return hr;
    // The backend is given only adapter indices that exist; what it answers about the type and
    // formats is returned unchanged.
    if (adapter >= mpBackend->mAdapters.size())
        return D3DERR_INVALIDCALL;
    return mpBackend->CheckDeviceType(adapter, type, display, back, windowed);
}

HRESULT CD3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                 D3DRESOURCETYPE resource, D3DFORMAT format)
{
    D3D8Log("CheckDeviceFormat %u %d %s 0x%x %d %s", adapter, (int)type, D3D8FormatName(adapterFormat), usage,
            (int)resource, D3D8FormatName(format));
    HRESULT hr;
    if (D3D8Inject("CheckDeviceFormat", &hr))
        return hr;
    if (adapter >= mpBackend->mAdapters.size())
        return D3DERR_INVALIDCALL;
    return mpBackend->CheckFormat(adapter, type, adapterFormat, usage, resource, format);
}

HRESULT CD3D8::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      D3DFORMAT target, D3DFORMAT depth)
{
    D3D8Log("CheckDepthStencilMatch %u %d %s %s %s", adapter, (int)type, D3D8FormatName(adapterFormat),
            D3D8FormatName(target), D3D8FormatName(depth));
    HRESULT hr;
    if (D3D8Inject("CheckDepthStencilMatch", &hr))
        return hr;
    if (adapter >= mpBackend->mAdapters.size())
        return D3DERR_INVALIDCALL;
    return mpBackend->CheckDepthStencil(adapter, type, adapterFormat, target, depth);
}

HRESULT CD3D8::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps)
{
    D3D8Log("GetDeviceCaps %u %d", adapter, (int)type);
    HRESULT hr;
    if (D3D8Inject("GetDeviceCaps", &hr))
        return hr;
    if (adapter >= mpBackend->mAdapters.size() || !caps)
        return D3DERR_INVALIDCALL;
    return mpBackend->Caps(adapter, type, caps);
}

// Checks the present parameters and fills in the ones left open, writing to the caller's structure
// as it goes. Values filled in before a later check fails stay there. The adapter index must
// already be in range, since it is used here without a test; CreateDevice sees to that.
HRESULT D3D8CheckParams(CD3D8Backend* backend, UINT adapter, D3DDEVTYPE type, HWND window, D3DPRESENT_PARAMETERS* p)
{
    if (!p || !window)
        return D3DERR_INVALIDCALL;
    if (p->BackBufferCount > 1 || p->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    // Each side is filled on its own: a request for 0x480 in a window with an 800x600 client area
    // becomes 800x480. In full screen nothing is filled in, so a zero side is refused below.
    if (p->Windowed && (p->BackBufferWidth == 0 || p->BackBufferHeight == 0))
    {
        RECT r;
        if (!GetClientRect(window, &r))
            return D3DERR_INVALIDCALL;
        if (!p->BackBufferWidth)
            p->BackBufferWidth = (UINT)(r.right - r.left);
        if (!p->BackBufferHeight)
            p->BackBufferHeight = (UINT)(r.bottom - r.top);
    }
    // Runs after the fill, so a window whose client area is empty is refused as well.
    if (!p->BackBufferWidth || !p->BackBufferHeight || p->BackBufferWidth > D3D8_MAX_SIDE ||
        p->BackBufferHeight > D3D8_MAX_SIDE)
        return D3DERR_INVALIDCALL;
    const D3DDISPLAYMODE& desktop = backend->mAdapters[adapter].mDesktop;
    // A windowed device shares the desktop's format, while a full-screen one sets the display to
    // its back buffer format. The unknown format is replaced only in windowed mode.
    D3DFORMAT display = p->Windowed ? desktop.Format : p->BackBufferFormat;
    if (p->Windowed && p->BackBufferFormat == D3DFMT_UNKNOWN)
        p->BackBufferFormat = desktop.Format;
    if (backend->CheckDeviceType(adapter, type, display, p->BackBufferFormat, p->Windowed) != D3D_OK)
        return D3DERR_INVALIDCALL;
    // Automatic depth needs two answers: the format must be usable as a depth surface on this
    // display, and it must pair with the back buffer format.
    if (p->EnableAutoDepthStencil &&
        (backend->CheckFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                              p->AutoDepthStencilFormat) != D3D_OK ||
         backend->CheckDepthStencil(adapter, type, display, p->BackBufferFormat, p->AutoDepthStencilFormat) != D3D_OK))
        return D3DERR_INVALIDCALL;
    if (!p->hDeviceWindow)
        p->hDeviceWindow = window;
    if (!p->BackBufferCount)
        p->BackBufferCount = 1;
    return D3D_OK;
}

// Clears the output before any other failure can occur, so a caller never keeps an old pointer
// after an error. Device and backend are then set up together, or both undone.
HRESULT CD3D8::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                            D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device)
{
    D3D8Log("CreateDevice %u %d 0x%x", adapter, (int)type, flags);
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    HRESULT hr;
    if (D3D8Inject("CreateDevice", &hr))
        return hr;
    if (adapter >= mpBackend->mAdapters.size())
        return D3DERR_INVALIDCALL;
    D3DCAPS8 caps;
    // Also tells whether the device type exists at all. Its error reaches the caller as it is,
    // whereas a format refusal in D3D8CheckParams becomes D3DERR_INVALIDCALL.
    if ((hr = mpBackend->Caps(adapter, type, &caps)) != D3D_OK)
        return hr;
    DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                        D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three modes must be set. None gives 0, and software plus hardware gives a
    // combined value; neither equals a single flag, so both are refused.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCREATE_PUREDEVICE) && !(caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
        return D3DERR_INVALIDCALL;
    if (mbDeviceMade)
        return D3DERR_NOTAVAILABLE;     // one device at a time
    // Null params fall back to the focus window here and are then refused by D3D8CheckParams,
    // which must run before params is copied below.
    HWND window = params && params->hDeviceWindow ? params->hDeviceWindow : focus;
    if ((hr = D3D8CheckParams(mpBackend, adapter, type, window, params)) != D3D_OK)
        return hr;

    CD3D8Device* d = new CD3D8Device(this, adapter, type, window, flags);
    d->mParams = *params;
    d->mCaps = caps;
    mpBackend->mpDevice = d;
    bool open = (hr = mpBackend->Open(window, d->mParams)) == D3D_OK;
    // MakeSurfaces runs only if Open succeeded, and hr holds the error of whichever step failed.
    if (!open || (hr = d->MakeSurfaces()) != D3D_OK)
    {
        // Surfaces go while the device is not yet marked released, because their destructors tell
        // the backend only until then. Close follows, and only if Open had worked.
        d->DropSurfaces();
        if (open)
            mpBackend->Close();
        mpBackend->mpDevice = nullptr;
        d->mbReleased = true;
        d->mnRefs = 0;
        delete d;
        return hr;
    }
    mbDeviceMade = true;
    // Taken only on success, so the failure path above has no reference to give back.
    AddRef();
    d->ResetState();
    *device = d;
    return D3D_OK;
}
