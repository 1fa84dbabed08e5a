// Adapters, devices and display modes; the depth-stencil search and the
// choice of adapter, device and mode.
#include "RenderDll/DrawD3D8_dll/D3DDeviceList.h"
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Cuts a message at 511 characters and prints nothing when mfnPrint is not set.
void CD3DDeviceList::mfPrint(int level, const char* fmt, ...) const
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

namespace {

// Sorts by descending format value, then by ascending width and height, so R5G6B5 (23) comes ahead
// of X8R8G8B8 (22). Equal modes give false both ways, as the sort requires.
bool CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Format != b.Format)
        return a.Format > b.Format;
    if (a.Width != b.Width)
        return a.Width < b.Width;
    return a.Height < b.Height;
}

// A result of 0 makes the full-screen search in mfFindBestMode skip the mode; X1R5G5B5 is one such
// format.
int FormatBits(D3DFORMAT f)
{
    switch (f)
    {
    case D3DFMT_R8G8B8:   return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:   return 16;
    default:              return 0;
    }
}

} // namespace

// Takes the first candidate in table order that the device supports and that matches a render
// target of the display format. The requested bits are minimums, except that formats without
// stencil need a stencil request of 0. For 24 and 8 only D24S8 qualifies; for 16 and 0
// D16_LOCKABLE is tried first. *out is left alone when the result is 0.
int CD3DDeviceList::mfFindDepthStencilFormat(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                             D3DFORMAT* out) const
{
    int d = mnReqDepthBits, s = mnReqStencilBits;
    struct Candidate
    {
        D3DFORMAT format;
        bool      allowed;
    };
    const Candidate candidates[] = {
        { D3DFMT_D16_LOCKABLE, d <= 16 && s == 0 },
        { D3DFMT_D16, d <= 16 && s == 0 },
        { D3DFMT_D15S1, d <= 15 && s <= 1 },
        { D3DFMT_D24X8, d <= 24 && s == 0 },
        { D3DFMT_D24S8, d <= 24 && s <= 8 },
        { D3DFMT_D24X4S4, d <= 24 && s <= 4 },
        { D3DFMT_D32, d <= 32 && s == 0 },
    };
    for (const Candidate& c : candidates)
        if (c.allowed &&
            SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             c.format)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(adapter, type, display, display, c.format)))
        {
            *out = c.format;
            return 1;
        }
    return 0;
}

// Rebuilds the list from nothing: for each adapter it collects the distinct modes and formats,
// sorts the modes, then tests HAL and REF against each format and hands the device the modes that
// work. Adapters without a usable device are left out, so a list position can differ from the
// Direct3D number in mnSystem. An earlier choice is dropped, so mfChoose has to follow.
HRESULT CD3DDeviceList::mfBuild(IDirect3D8* d3d, const SD3DVideoSettings& video)
{
    mbHALExists = mbHALIsSample = mbHALIsWindowedCompatible = mbHALIsDesktopCompatible = 0;
    mnAdapters = 0;
    mnChosen = -1;
    UINT count = d3d->GetAdapterCount();
    bool warnedAdapters = false;
    for (UINT system = 0; system < count; system++)
    {
        if (mnAdapters == MAX_D3D_ADAPTERS)
        {
            if (!warnedAdapters)
                mfPrint(3, "D3D: more than %d adapters, the rest are left out\n", MAX_D3D_ADAPTERS);
            warnedAdapters = true;
            break;
        }
        // The record is filled in place and counts only once mnAdapters is raised at the end of
        // the loop, so a rejected adapter is overwritten by the next. Device records and mnDevices
        // work the same way.
        SAdapterRecord& a = mAdapters[mnAdapters];
        memset(&a, 0, sizeof a);
        a.mnSystem = system;
        d3d->GetAdapterIdentifier(system, 0, &a.mId);
        a.mId.Description[sizeof a.mId.Description - 1] = 0;
        a.mId.Driver[sizeof a.mId.Driver - 1] = 0;
        d3d->GetAdapterDisplayMode(system, &a.mDesktop);

        D3DFORMAT formats[MAX_D3D_FORMATS];
        int nFormats = 0;
        // The desktop format goes in first, so index 0 stands for it in the tests of f == 0 and
        // usable[0].
        formats[nFormats++] = a.mDesktop.Format;
        D3DDISPLAYMODE modes[MAX_D3D_DISTINCT_MODES];
        int nModes = 0;
        bool warned = false;
        UINT total = d3d->GetAdapterModeCount(system);
        for (UINT i = 0; i < total; i++)
        {
            D3DDISPLAYMODE m;
            if (FAILED(d3d->EnumAdapterModes(system, i, &m)))
                continue;
            // Direct3D lists a size and format once per refresh rate; only the first entry is
            // kept.
            bool listed = false;
            for (int k = 0; k < nModes && !listed; k++)
                listed = modes[k].Width == m.Width && modes[k].Height == m.Height && modes[k].Format == m.Format;
            if (listed)
                continue;
            bool newFormat = std::find(formats, formats + nFormats, m.Format) == formats + nFormats;
            // Skips the mode and goes on, because with only the format table full, later modes in
            // a known format can still be taken.
            if (nModes == MAX_D3D_DISTINCT_MODES || (newFormat && nFormats == MAX_D3D_FORMATS))
            {
                if (!warned)
                    mfPrint(3, "D3D: adapter %u has more than %d modes or %d formats, the rest are left out\n",
                            system, MAX_D3D_DISTINCT_MODES, MAX_D3D_FORMATS);
                warned = true;
                continue;
            }
            modes[nModes++] = m;
            a.mnMaxWidth = std::max(a.mnMaxWidth, (int)m.Width);
            a.mnMaxHeight = std::max(a.mnMaxHeight, (int)m.Height);
            if (newFormat)
                formats[nFormats++] = m.Format;
        }
        std::stable_sort(modes, modes + nModes, CompareDisplayModes);

        const D3DDEVTYPE types[2] = { D3DDEVTYPE_HAL, D3DDEVTYPE_REF };
        const char* names[2] = { "HAL", "REF" };
        for (int t = 0; t < 2; t++)
        {
            SDeviceRecord& dev = a.mDevices[a.mnDevices];
            memset(&dev, 0, sizeof dev);
            dev.mType = types[t];
            if (FAILED(d3d->GetDeviceCaps(system, types[t], &dev.mCaps)))
                continue;
            snprintf(dev.msDesc, sizeof dev.msDesc, "%s", names[t]);
            dev.mbWindowed = !video.mbFullScreen;
            dev.mMultiSample = D3DMULTISAMPLE_NONE;
            bool hal = types[t] == D3DDEVTYPE_HAL;

            bool usable[MAX_D3D_FORMATS] = {};
            DWORD behavior[MAX_D3D_FORMATS] = {};
            D3DFORMAT depth[MAX_D3D_FORMATS] = {};
            for (int f = 0; f < nFormats; f++)
            {
                if (FAILED(d3d->CheckDeviceType(system, types[t], formats[f], formats[f], FALSE)))
                    continue;
                if (hal)
                {
                    mbHALExists = 1;
                    if (dev.mCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)
                    {
                        mbHALIsWindowedCompatible = 1;
                        if (f == 0)
                            mbHALIsDesktopCompatible = 1;
                    }
                }
                DWORD caps = dev.mCaps.DevCaps;
                if ((caps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && (caps & D3DDEVCAPS_PUREDEVICE))
                    behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
                else if (caps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                    behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                else
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

                // Set again for each format because the fallbacks below change both values. A
                // depth request of 0 becomes 15 and one of 40 becomes 32.
                mnReqDepthBits = std::min(32, std::max(15, video.mnZDepth));
                mnReqStencilBits = std::min(8, std::max(0, video.mnStencilDepth));
                bool found = mfFindDepthStencilFormat(d3d, system, types[t], formats[f], &depth[f]);
                if (!found)
                {
                    // The first fallback gives up the stencil but keeps the requested depth.
                    mnReqStencilBits = 0;
                    found = mfFindDepthStencilFormat(d3d, system, types[t], formats[f], &depth[f]);
                }
                // The last fallback steps from 32/8, 32/4 and 32/0 down to 16/0. No 32-bit
                // candidate has stencil, so 32/0 is the first pair that can match, with D32,
                // followed by 24/8 with D24S8. Once found is true the remaining rounds do nothing.
                for (int dBits : { 32, 24, 16 })
                    for (int sBits : { 8, 4, 0 })
                        if (!found)
                        {
                            mnReqDepthBits = dBits;
                            mnReqStencilBits = sBits;
                            found = mfFindDepthStencilFormat(d3d, system, types[t], formats[f], &depth[f]);
                        }
                usable[f] = found;
            }
            bool warnedModes = false;
            for (int m = 0; m < nModes; m++)
            {
                int f = (int)(std::find(formats, formats + nFormats, modes[m].Format) - formats);
                if (f == nFormats || !usable[f])
                    continue;
                if (dev.mnModes == MAX_D3D_MODES)
                {
                    if (!warnedModes)
                        mfPrint(3, "D3D: more than %d modes on a device, the rest are left out\n", MAX_D3D_MODES);
                    warnedModes = true;
                    break;
                }
                SModeRecord& r = dev.mModes[dev.mnModes++];
                r.mnWidth = (int)modes[m].Width;
                r.mnHeight = (int)modes[m].Height;
                r.mFormat = modes[m].Format;
                r.mnBehavior = behavior[f];
                r.mDepthStencil = depth[f];
                if (hal)
                    mbHALIsSample = 1;
            }
            // A window uses the desktop format, so only its result matters here. A device that
            // can't render into a window is switched to full screen even when the settings ask for
            // a window.
            if (usable[0])
            {
                if (dev.mCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED)
                    dev.mbCanDoWindowed = 1;
                else
                    dev.mbWindowed = 0;
            }
            if (dev.mnModes > 0)
                a.mnDevices++;
        }
        if (a.mnDevices > 0)
            mnAdapters++;
    }
    return mnAdapters > 0 ? 0 : D3DAPPERR_NOCOMPATIBLEDEVICES;
}

// Clamps the adapter to the list and settles on its first device that fits, passing over non-HAL
// devices unless anyDevice is set. In a window no mode is searched, so mnCurMode and the requested
// size stay as they are. A result of 0 leaves mnChosen unchanged.
int CD3DDeviceList::mfFindBestMode(int adapter, bool anyDevice, SD3DVideoSettings& video)
{
    if (mnAdapters <= 0)
        return 0;
    if (adapter >= mnAdapters)
        adapter = mnAdapters - 1;
    if (adapter < 0)
        adapter = 0;
    SAdapterRecord& a = mAdapters[adapter];
    for (int d = 0; d < a.mnDevices; d++)
    {
        SDeviceRecord& dev = a.mDevices[d];
        if (dev.mType != D3DDEVTYPE_HAL && !anyDevice)
            continue;
        if (!video.mbFullScreen)
        {
            if (!dev.mbCanDoWindowed)
                continue;
        }
        else
        {
            int best = -1, bestError = 0, bestBits = 0;
            for (int m = 0; m < dev.mnModes; m++)
            {
                int bits = FormatBits(dev.mModes[m].mFormat);
                if (!bits)
                    continue;
                // Width, height and colour bits count alike. Against a request for 1024x768x32,
                // 1024x768x16 scores 16 and 800x600x32 scores 224 + 168 = 392, so the size usually
                // decides. On a tie the earlier mode stays.
                int error = abs(dev.mModes[m].mnWidth - video.mnWidth) + abs(dev.mModes[m].mnHeight - video.mnHeight) +
                            abs(bits - video.mnColorDepth);
                if (best < 0 || error < bestError)
                {
                    best = m;
                    bestError = error;
                    bestBits = bits;
                }
            }
            if (best < 0)
                continue;
            dev.mnCurMode = best;
            mnWidth = dev.mModes[best].mnWidth;
            mnHeight = dev.mModes[best].mnHeight;
            mnColorBits = bestBits;
            mfPrint(4, "Best-match display mode: %ix%ix%i (Error=%i)\n", mnWidth, mnHeight, bestBits, bestError);
            video.mnWidth = mnWidth;
            video.mnHeight = mnHeight;
            video.mnColorDepth = bestBits;
        }
        a.mnCurDevice = d;
        mnChosen = adapter;
        mnColorBits = video.mnColorDepth;
        // A texture depth of 0 means to follow the colour depth, which by now is that of the
        // chosen mode.
        mnTextureBits = video.mnTextureBits ? video.mnTextureBits : video.mnColorDepth;
        return 1;
    }
    return 0;
}

// Turns the device name into a scan of all adapters or one fixed list position, then lets
// mfFindBestMode choose. mfBuild must have run before. Returns 0 when nothing fits.
int CD3DDeviceList::mfChoose(const char* devicePart, SD3DVideoSettings& video)
{
    if (!devicePart)
        devicePart = "";
    bool scan = true;
    int single = 0;
    // Only the start of the name is compared, so "AutoDetect" counts as auto. The other known
    // names leave single at 0, the first adapter in the list.
    if (!strncasecmp(devicePart, "auto", 4))
        scan = true;
    else if (!strncasecmp(devicePart, "primary", 7) || !strncasecmp(devicePart, "3dfx", 4) ||
             !strncasecmp(devicePart, "second", 6) || !strncasecmp(devicePart, "Voodoo", 6))
        scan = false;
    else if (isdigit((unsigned char)devicePart[0]))
    {
        // A device number is a list position, clamped as the mode choice
        // clamps it, tried once.
        scan = false;
        single = atoi(devicePart);
    }
    else
    {
        mfPrint(4, "Unknown device name '%s' (use AutoDetect)\n", devicePart);
        mfPrint(4, "Only 'Auto', 'Primary', '3dfx' or digital number of device are supported\n");
    }
    // With mnAllowSoftware at 0 only HAL devices are tried; 1 allows a second pass over any device
    // after HAL has failed; 2 or more accepts any device at once. The loop therefore runs at most
    // twice.
    bool anyDevice = video.mnAllowSoftware >= 2;
    mnChosen = -1;
    for (;;)
    {
        if (scan)
        {
            for (int i = 0; i < mnAdapters && mnChosen < 0; i++)
                mfFindBestMode(i, anyDevice, video);
        }
        else
            mfFindBestMode(single, anyDevice, video);
        if (mnChosen >= 0)
            break;
        if (!anyDevice && video.mnAllowSoftware)
        {
            anyDevice = true;
            continue;
        }
        return 0;
    }
    // Logs only the first ability found missing, from no HAL at all to no match with the desktop
    // format. The choice already made still stands.
    if (!mbHALExists)
        mfPrint(4, "No hardware-accelerated Direct3D devices were found.\n");
    else if (!mbHALIsSample)
        mfPrint(4, "Norva requires functionality that is not available on your Direct3D hardware accelerator.\n");
    else if (!mbHALIsWindowedCompatible)
        mfPrint(4, "Your Direct3D hardware accelerator cannot render into a window.\n");
    else if (!mbHALIsDesktopCompatible)
        mfPrint(4, "Your Direct3D hardware accelerator cannot render into a window with the current desktop display "
                   "settings.\n");
    return 1;
}
