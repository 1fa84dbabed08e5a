// The recording backend: adapters, modes, caps and formats as a test sets
// them; draws only go to the call log; locks read what the test gave.
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/D3D8/D3D8Test.h"
#include <algorithm>
#include <cstring>

// Provides a backend that draws nothing and answers from a test's configuration, so the Direct3D
// layer can run without a graphics driver. The factory copies the configuration into the backend,
// and every later answer comes from that copy, so edits to the test's own structure after creation
// have no effect. Format and type checks search the configured lists, and lock reads of the back
// buffer and depth surface copy out the configured bytes. A separate helper builds a capability
// set that a test can use as it is or change first.
const SD3D8RecordConfig* D3D8RecordingConfig();

namespace {

class CRecordBackend : public CD3D8Backend
{
public:
    SD3D8RecordConfig mConfig;

    // Turns each configured adapter into the form CD3D8 reads directly from mAdapters, keeping the
    // order, so a test's first adapter is adapter 0.
    explicit CRecordBackend(const SD3D8RecordConfig& config) : mConfig(config)
    {
        for (const SD3D8RecordAdapter& a : config.mAdapters)
        {
            SD3D8Adapter r;
            snprintf(r.mId.Driver, sizeof r.mId.Driver, "record");
            // A description too long for the fixed array is cut short and still ends in a null.
            snprintf(r.mId.Description, sizeof r.mId.Description, "%s", a.mDescription.c_str());
            r.mId.VendorId = a.mnVendor;
            r.mId.DeviceId = a.mnDevice;
            r.mDesktop = a.mDesktop;
            r.mModes = a.mModes;
            mAdapters.push_back(r);
        }
    }

    const char* Name() override { return "record"; }

    // Both adapters and callers share one configured set per device type. A type that is switched
    // off, or is neither HAL nor REF, is not available and leaves caps untouched.
    HRESULT Caps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override
    {
        if (type == D3DDEVTYPE_HAL && mConfig.mbHAL)
            *caps = mConfig.mHAL;
        else if (type == D3DDEVTYPE_REF && mConfig.mbREF)
            *caps = mConfig.mREF;
        else
            return D3DERR_NOTAVAILABLE;
        // Overwrites what the test stored, so a set made by D3D8TestDefaultCaps, which says HAL,
        // still reports REF when used for that type.
        caps->DeviceType = type;
        caps->AdapterOrdinal = adapter;
        return D3D_OK;
    }

    bool TypeOK(D3DDEVTYPE type)
    {
        return (type == D3DDEVTYPE_HAL && mConfig.mbHAL) || (type == D3DDEVTYPE_REF && mConfig.mbREF);
    }

    // Only the device type and back buffer format decide; adapter, display format and windowed
    // mode make no difference to the result.
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT back, BOOL) override
    {
        if (!TypeOK(type))
            return D3DERR_NOTAVAILABLE;
        const auto& b = mConfig.mBackBuffers;
        return std::find(b.begin(), b.end(), back) != b.end() ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckFormat(UINT, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource,
                        D3DFORMAT format) override
    {
        if (!TypeOK(type))
            return D3DERR_NOTAVAILABLE;
        // Usage must be equal, not merely contained: an entry with usage 0 does not answer a query
        // for D3DUSAGE_DEPTHSTENCIL. For automatic depth, a test must list the format with that
        // usage and D3DRTYPE_SURFACE, and also add a pair to mMatches.
        for (const SD3D8RecordFormat& f : mConfig.mFormats)
            if (f.mnUsage == usage && f.mType == resource && f.mFormat == format)
                return D3D_OK;
        return D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDepthStencil(UINT, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT target, D3DFORMAT depth) override
    {
        if (!TypeOK(type))
            return D3DERR_NOTAVAILABLE;
        // Pairs are matched in one direction, target with depth, and an empty list refuses every
        // pair.
        for (const SD3D8RecordMatch& m : mConfig.mMatches)
            if (m.mTarget == target && m.mDepth == depth)
                return D3D_OK;
        return D3DERR_NOTAVAILABLE;
    }

    // Added to the bytes of each surface row, so a test can make the pitch differ from the row
    // size. With 16 bytes of padding, a row of 1024 bytes gets a pitch of 1040.
    UINT PitchPadding() override { return mConfig.mnPitchPadding; }

    // Cannot fail, so with this backend the cleanup in CreateDevice is reached only when
    // MakeSurfaces fails.
    HRESULT Open(HWND, const D3DPRESENT_PARAMETERS&) override { return D3D_OK; }
    void    Close() override {}
    HRESULT Resize(const D3DPRESENT_PARAMETERS&) override { return D3D_OK; }
    HRESULT Present() override { return D3D_OK; }
    void    Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override {}
    HRESULT Draw(const SD3D8Draw&) override { return D3D_OK; }
    void    SetRenderTarget(CD3D8Surface*, CD3D8Surface*) override {}
    HRESULT MakeShader(SD3D8Shader*) override { return D3D_OK; }

    // Fills the surface's system copy from the test's bytes. The copy must already have its full
    // size and be zeroed, as LockRect does just before calling; whatever is not written here then
    // reads as zero.
    HRESULT ReadSurface(CD3D8Surface* s) override
    {
        const std::vector<BYTE>* from = nullptr;
        if (s->mnRole == CD3D8Surface::ROLE_BACKBUFFER)
            from = &mConfig.mBackBuffer;
        else if (s->mnRole == CD3D8Surface::ROLE_DEPTH)
            from = &mConfig.mDepth;
        // Other roles, such as a separate render target, have no configured content and keep the
        // zeros.
        if (!from)
            return D3D_OK;
        UINT row = D3D8RowBytes(s->mDesc.Format, s->mDesc.Width);
        for (UINT y = 0; y < s->mDesc.Height; y++)
        {
            // The test's bytes are packed without padding, while the copy steps by pitch. With
            // rows of 8 bytes and 20 bytes given, rows 0 and 1 are full, row 2 gets 4 bytes, and
            // row 3 would start at 24 and ends the loop.
            size_t at = (size_t)y * row;
            if (at >= from->size())
                break;
            size_t n = std::min<size_t>(row, from->size() - at);
            memcpy(s->mSystem.data() + (size_t)y * s->mnPitch, from->data() + at, n);
        }
        return D3D_OK;
    }
};

} // namespace

// Returns the set by value, so a test can change its copy before storing it in a configuration.
D3DCAPS8 D3D8TestDefaultCaps()
{
    // Everything starts at zero, so a capability not named below is reported as absent; volume
    // textures are one example.
    D3DCAPS8 c {};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    // D3DDEVCAPS_PUREDEVICE is left out, so CreateDevice refuses a pure device unless the test
    // adds that bit.
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_DRAWPRIMTLVERTEX;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE;
    c.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_FOGVERTEX |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_ANISOTROPY;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x7FF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                  D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_PROJECTED;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // Has to follow the assignment above, since it copies that value.
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER;
    c.MaxTextureWidth = c.MaxTextureHeight = 16384;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 16384;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1e10f;
    c.StencilCaps = 0xFF;
    c.FVFCaps = 8;
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                      D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD |
                      D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT |
                      D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_DOTPRODUCT3;
    // These limits use the layer's own constants, so the reported value follows if a constant
    // changes.
    c.MaxTextureBlendStages = D3D8_STAGES;
    c.MaxSimultaneousTextures = D3D8_TEXTURES;
    c.VertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS |
                             D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = D3D8_LIGHTS;
    c.MaxUserClipPlanes = D3D8_CLIPPLANES;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 1u << 22;
    c.MaxVertexIndex = 1u << 24;
    c.MaxStreams = D3D8_STREAMS;
    c.MaxStreamStride = 256;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = D3D8_VSCONSTS;
    c.PixelShaderVersion = D3DPS_VERSION(1, 1);
    c.MaxPixelShaderValue = 1.0f;
    return c;
}

// Returns null when no recording is set, which Direct3DCreate8 passes on as a failed creation.
CD3D8Backend* D3D8MakeRecordBackend()
{
    const SD3D8RecordConfig* config = D3D8RecordingConfig();
    return config ? new CRecordBackend(*config) : nullptr;
}
