// The device front end: state, checks, the call log and the draws handed
// to the backend.
#include "Platform/D3D8/D3D8Internal.h"
#include <algorithm>
#include <cstring>

namespace {

// Copies the bits unchanged, since float render states are stored in DWORD slots: 1.0f becomes
// 0x3F800000.
DWORD FloatBits(float f)
{
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

D3DMATRIX Identity()
{
    D3DMATRIX m {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The longest token streams the layer reads from a bare pointer.
const size_t MAX_TOKENS = 65536;

// Replaces a counted reference. The new object is referenced before the old one is released, so
// setting the object already held cannot destroy it. Passing null just lets go.
template <class T> void Swap(T*& held, T* next)
{
    if (next)
        next->AddRef();
    if (held)
        held->Release();
    held = next;
}

} // namespace

// Returns the injected result from the enclosing method, which must therefore return HRESULT. An
// injected D3D_OK also skips the work. Create calls clear their out pointer first, so an injected
// result leaves null there.
#define INJECT(name)                                \
    do                                              \
    {                                               \
        HRESULT injected_;                          \
        if (D3D8Inject(name, &injected_))           \
            return injected_;                       \
    } while (0)

// Takes the backend from the IDirect3D8 object and leaves the device without surfaces or default
// state; MakeSurfaces and ResetState supply those once mParams is filled.
CD3D8Device::CD3D8Device(CD3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags)
    : mpD3D(d3d), mpBackend(d3d->mpBackend), mnAdapter(adapter), mType(type), mnFlags(flags), mhWindow(window)
{
    // Clearing makes the held pointers null, which ResetState relies on when it releases them
    // through Swap.
    memset(&mState, 0, sizeof mState);
    memset(&mParams, 0, sizeof mParams);
    memset(&mCaps, 0, sizeof mCaps);
    // Multiplying by 257 spreads 0..255 evenly over 0..65535, as 255 * 257 = 65535, which gives a
    // linear ramp.
    for (int i = 0; i < 256; i++)
        mGamma.red[i] = mGamma.green[i] = mGamma.blue[i] = (WORD)(i * 257);
}

// Nothing is let go here, because Release has emptied the state, surfaces and shaders before it or
// ChildGone deletes the object.
CD3D8Device::~CD3D8Device()
{
}

// Takes a resource off the counts. The last one to go after the device's own release deletes the
// device; until then the object stays for the resources that point to it.
void CD3D8Device::ChildGone(D3DPOOL pool)
{
    mnChildren--;
    if (pool == D3DPOOL_DEFAULT)
        mnDefaultPool--;
    if (!mnChildren && mbReleased && !mnRefs)
        delete this;
}

DWORD CD3D8Device::AddRef()
{
    return ++mnRefs;
}

// The last release tears the device down but may leave the object itself to ChildGone. A call with
// the count already at zero does nothing.
DWORD CD3D8Device::Release()
{
    if (!mnRefs)
        return 0;
    DWORD n = --mnRefs;
    D3D8Log("IDirect3DDevice8::Release %u", n);
    if (n)
        return n;
    // The device goes; its resources keep the record until they go too.
    mnRefs = 1;     // no deletion while the held resources are let go
    // Bound resources go before the backend closes, and their release may come back through
    // ChildGone while this loop runs.
    for (SD3D8Stage& s : mState.mStages)
        Swap(s.mpTexture, (IDirect3DBaseTexture8*)nullptr);
    Swap(mState.mpStream, (CD3D8VertexBuffer*)nullptr);
    Swap(mState.mpIndices, (CD3D8IndexBuffer*)nullptr);
    DropSurfaces();
    // The backend drops its side of the shaders while their records still exist and before it is
    // closed.
    for (SD3D8Shader& s : mShaders)
        if (s.mbUsed)
            mpBackend->ShaderGone(&s);
    mShaders.clear();
    mpBackend->Close();
    mpBackend->mpDevice = nullptr;
    // From here on the checks on mbReleased refuse work on a device that lives on just for its
    // resources.
    mbReleased = true;
    // Cleared before the reference is dropped, since mpD3D may be gone after its Release.
    mpD3D->mbDeviceMade = false;
    mpD3D->Release();
    mnRefs = 0;
    if (!mnChildren)
        delete this;
    return 0;
}

// Puts the state at Direct3D's defaults. mParams must be set first, as the depth test and the
// viewport come from it. Shader records are kept, but none is selected, so a vertex shader or
// format must be set before the next draw.
void CD3D8Device::ResetState()
{
    // References are let go before the memset, which would otherwise overwrite the pointers and
    // leak them.
    for (SD3D8Stage& s : mState.mStages)
        Swap(s.mpTexture, (IDirect3DBaseTexture8*)nullptr);
    Swap(mState.mpStream, (CD3D8VertexBuffer*)nullptr);
    Swap(mState.mpIndices, (CD3D8IndexBuffer*)nullptr);
    memset(&mState, 0, sizeof mState);

    DWORD* r = mState.mRender;
    // The depth test starts on only when the device makes its own depth surface. States not named
    // below stay 0 from the memset.
    r[D3DRS_ZENABLE] = mParams.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    r[D3DRS_FILLMODE] = D3DFILL_SOLID;
    r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    r[D3DRS_ZWRITEENABLE] = TRUE;
    r[D3DRS_LASTPIXEL] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    r[D3DRS_CULLMODE] = D3DCULL_CCW;
    r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_FOGSTART] = FloatBits(0.0f);
    r[D3DRS_FOGEND] = FloatBits(1.0f);
    r[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    r[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    r[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    r[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    r[D3DRS_CLIPPING] = TRUE;
    r[D3DRS_LIGHTING] = TRUE;
    r[D3DRS_COLORVERTEX] = TRUE;
    r[D3DRS_LOCALVIEWER] = TRUE;
    r[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    r[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    r[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    r[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    r[D3DRS_POINTSIZE] = FloatBits(1.0f);
    r[D3DRS_COLORWRITEENABLE] = 0xF;
    r[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    r[D3DRS_SOFTWAREVERTEXPROCESSING] = (mnFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;

    for (int i = 0; i < D3D8_STAGES; i++)
    {
        DWORD* s = mState.mStages[i].mState;
        // Stage 0 starts out active and the others disabled, so texturing beyond the first stage
        // has to be switched on.
        s[D3DTSS_COLOROP] = i ? D3DTOP_DISABLE : D3DTOP_MODULATE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = i ? D3DTOP_DISABLE : D3DTOP_SELECTARG1;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage i reads texture coordinate set i.
        s[D3DTSS_TEXCOORDINDEX] = (DWORD)i;
        s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        mState.mTexture[i] = Identity();
    }
    mState.mWorld = mState.mView = mState.mProjection = Identity();
    mState.mViewport = { 0, 0, mParams.BackBufferWidth, mParams.BackBufferHeight, 0.0f, 1.0f };
}

// Builds the back buffer and the optional depth surface from mParams and makes them the current
// target. Any older surfaces must have gone through DropSurfaces first, as the pointers are
// overwritten without a release.
HRESULT CD3D8Device::MakeSurfaces()
{
    D3DSURFACE_DESC d {};
    d.Format = mParams.BackBufferFormat;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.Pool = D3DPOOL_DEFAULT;
    d.Width = mParams.BackBufferWidth;
    d.Height = mParams.BackBufferHeight;
    mpBackBuffer = new CD3D8Surface(this, nullptr, d, CD3D8Surface::ROLE_BACKBUFFER);
    bool made = mpBackend->SurfaceMade(mpBackBuffer);
    if (mParams.EnableAutoDepthStencil)
    {
        d.Format = mParams.AutoDepthStencilFormat;
        d.Usage = D3DUSAGE_DEPTHSTENCIL;
        mpDepth = new CD3D8Surface(this, nullptr, d, CD3D8Surface::ROLE_DEPTH);
        // SurfaceMade stands left of the && so that the backend hears of the depth surface even
        // when the back buffer failed.
        made = mpBackend->SurfaceMade(mpDepth) && made;
    }
    if (!made)
        return D3DERR_OUTOFVIDEOMEMORY;
    // The current target holds a reference of its own besides mpBackBuffer, so SetRenderTarget can
    // replace it without losing the back buffer. Without a depth surface mpDepth is null and the
    // target has none.
    Swap(mpTarget, mpBackBuffer);
    Swap(mpTargetDepth, mpDepth);
    mpBackend->SetRenderTarget(mpTarget, mpTargetDepth);
    return D3D_OK;
}

// Gives up both kinds of reference, as current target and as the device's own surface. An
// application's reference can still keep a surface alive.
void CD3D8Device::DropSurfaces()
{
    Swap(mpTarget, (CD3D8Surface*)nullptr);
    Swap(mpTargetDepth, (CD3D8Surface*)nullptr);
    Swap(mpBackBuffer, (CD3D8Surface*)nullptr);
    Swap(mpDepth, (CD3D8Surface*)nullptr);
}

bool CD3D8Device::Owns(IDirect3DBaseTexture8* texture)
{
    CD3D8Texture* t = D3D8TextureOf(texture);
    return t && t->mpDevice == this;
}

// Finds the record behind a handle: 1 is slot 0, 3 slot 1, 5 slot 2. Even handles, free slots and
// shaders of the other kind give null. The pointer goes into mShaders, so creating another shader
// may invalidate it.
SD3D8Shader* CD3D8Device::Shader(DWORD handle, bool pixel)
{
    if (!(handle & 1))
        return nullptr;
    size_t i = handle >> 1;
    if (i >= mShaders.size() || !mShaders[i].mbUsed || mShaders[i].mbPixel != pixel)
        return nullptr;
    return &mShaders[i];
}

// ---------------------------------------------------------------- device

HRESULT CD3D8Device::TestCooperativeLevel()
{
    D3D8Log("TestCooperativeLevel");
    INJECT("TestCooperativeLevel");
    return mbReleased ? D3DERR_INVALIDCALL : D3D_OK;
}

// A fixed 256 MB, which resources already created do not reduce.
UINT CD3D8Device::GetAvailableTextureMem()
{
    return 256u << 20;
}

HRESULT CD3D8Device::GetDirect3D(IDirect3D8** d3d)
{
    if (!d3d)
        return D3DERR_INVALIDCALL;
    // The caller gets its own reference and must release it.
    mpD3D->AddRef();
    *d3d = mpD3D;
    return D3D_OK;
}

HRESULT CD3D8Device::GetDeviceCaps(D3DCAPS8* caps)
{
    D3D8Log("IDirect3DDevice8::GetDeviceCaps");
    INJECT("IDirect3DDevice8::GetDeviceCaps");
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = mCaps;
    return D3D_OK;
}

HRESULT CD3D8Device::GetDisplayMode(D3DDISPLAYMODE* mode)
{
    if (!mode)
        return D3DERR_INVALIDCALL;
    // In a window the mode is the adapter's desktop; in full screen it is put together from the
    // current parameters.
    if (mParams.Windowed)
        *mode = mpBackend->mAdapters[mnAdapter].mDesktop;
    else
        *mode = { mParams.BackBufferWidth, mParams.BackBufferHeight, mParams.FullScreen_RefreshRateInHz,
                  mParams.BackBufferFormat };
    return D3D_OK;
}

// Gives the device new parameters, surfaces and default state. Everything up to D3D8CheckParams
// can refuse without touching the device or the caller's parameters; after that the old surfaces
// are gone.
HRESULT CD3D8Device::Reset(D3DPRESENT_PARAMETERS* params)
{
    D3D8Log("Reset %ux%u %s", params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0,
            params ? D3D8FormatName(params->BackBufferFormat) : "-");
    INJECT("Reset");
    if (!params || mbReleased || mbInScene)
        return D3DERR_INVALIDCALL;
    // Default-pool resources must go first, as Direct3D asks.
    if (mnDefaultPool > 0)
    {
        D3D8Log("Reset refused: %d default-pool resources live", mnDefaultPool);
        return D3DERR_INVALIDCALL;
    }
    // Checks work on a copy, which D3D8CheckParams may adjust. The caller sees the result only
    // once the old surfaces have been dropped.
    D3DPRESENT_PARAMETERS p = *params;
    if (!p.hDeviceWindow)
        p.hDeviceWindow = mhWindow;
    HRESULT hr = D3D8CheckParams(mpBackend, mnAdapter, mType, p.hDeviceWindow, &p);
    if (hr != D3D_OK)
        return hr;
    DropSurfaces();
    // Set before MakeSurfaces and ResetState, which both read sizes and formats from it.
    mParams = p;
    hr = mpBackend->Resize(mParams);
    if (hr == D3D_OK)
        hr = MakeSurfaces();
    // Runs after a failed resize as well, so the old bindings are dropped either way.
    ResetState();
    *params = p;
    return hr;
}

// The rectangles, the window and the dirty region are ignored; the backend presents the whole
// frame its own way.
HRESULT CD3D8Device::Present(const RECT*, const RECT*, HWND, const void*)
{
    D3D8Log("Present");
    INJECT("Present");
    if (mbReleased)
        return D3DERR_INVALIDCALL;
    return mpBackend->Present();
}

HRESULT CD3D8Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface)
{
    D3D8Log("GetBackBuffer %u", index);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    INJECT("GetBackBuffer");
    // There is a single back buffer, so just index 0 is valid.
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !mpBackBuffer)
        return D3DERR_INVALIDCALL;
    mpBackBuffer->AddRef();
    *surface = mpBackBuffer;
    return D3D_OK;
}

void CD3D8Device::SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp)
{
    D3D8Log("SetGammaRamp 0x%x", flags);
    if (!ramp)
        return;
    // Kept so that GetGammaRamp can return it; until the first call that is the linear ramp from
    // the constructor.
    mGamma = *ramp;
    mpBackend->SetGammaRamp(mGamma);
}

void CD3D8Device::GetGammaRamp(D3DGAMMARAMP* ramp)
{
    D3D8Log("GetGammaRamp");
    if (ramp)
        *ramp = mGamma;
}

// ---------------------------------------------------------------- resources

HRESULT CD3D8Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DTexture8** texture)
{
    D3D8Log("CreateTexture %ux%u %u 0x%x %s %d", width, height, levels, usage, D3D8FormatName(format), (int)pool);
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    INJECT("CreateTexture");
    // The product is taken in 64 bits so that two large sides cannot wrap to a small texel count.
    if (mbReleased || !width || !height || width > D3D8_MAX_SIDE || height > D3D8_MAX_SIDE ||
        (uint64_t)width * height > D3D8_MAX_TEXELS)
        return D3DERR_INVALIDCALL;
    // Render-target textures must be in the default pool, and usages other than render target and
    // dynamic are refused.
    if ((usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) || ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    D3DFORMAT display = mpBackend->mAdapters[mnAdapter].mDesktop.Format;
    // Formats are checked against the desktop format, and only the render-target bit is passed on,
    // so a dynamic texture is checked like a plain one.
    if (mpBackend->CheckFormat(mnAdapter, mType, display, usage & D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    CD3D8Texture* t = new CD3D8Texture(this, width, height, levels, usage, format, pool, false);
    *texture = t;
    return D3D_OK;
}

// Stricter than CreateTexture: no usage flags, no system-memory pool, and the caps must list cube
// maps.
HRESULT CD3D8Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DCubeTexture8** texture)
{
    D3D8Log("CreateCubeTexture %u %u 0x%x %s %d", edge, levels, usage, D3D8FormatName(format), (int)pool);
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    INJECT("CreateCubeTexture");
    // The texel limit covers all six faces: an edge of 256 counts as 393216 texels.
    if (mbReleased || !edge || edge > D3D8_MAX_SIDE || (uint64_t)edge * edge * 6 > D3D8_MAX_TEXELS || usage ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (!(mCaps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        return D3DERR_INVALIDCALL;
    D3DFORMAT display = mpBackend->mAdapters[mnAdapter].mDesktop.Format;
    if (mpBackend->CheckFormat(mnAdapter, mType, display, 0, D3DRTYPE_CUBETEXTURE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    CD3D8Texture* t = new CD3D8Texture(this, edge, edge, levels, usage, format, pool, true);
    *texture = &t->mCube;
    return D3D_OK;
}

HRESULT CD3D8Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                        IDirect3DVertexBuffer8** buffer)
{
    D3D8Log("CreateVertexBuffer %u 0x%x 0x%x %d", length, usage, fvf, (int)pool);
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    INJECT("CreateVertexBuffer");
    SD3D8VertexLayout l;
    // A vertex format of 0 is allowed for buffers that name none; any other value must be one that
    // D3D8LayoutOfFVF accepts.
    if (mbReleased || !length || length > D3D8_MAX_BUFFER || (fvf && !D3D8LayoutOfFVF(fvf, &l)) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    *buffer = new CD3D8VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT CD3D8Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DIndexBuffer8** buffer)
{
    D3D8Log("CreateIndexBuffer %u 0x%x %s %d", length, usage, D3D8FormatName(format), (int)pool);
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    INJECT("CreateIndexBuffer");
    if (mbReleased || !length || length > D3D8_MAX_BUFFER || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    *buffer = new CD3D8IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

// Makes a surface that is not part of a texture and is accepted by SetRenderTarget. Multisampling
// is refused and the lockable flag ignored.
HRESULT CD3D8Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                        BOOL, IDirect3DSurface8** surface)
{
    D3D8Log("CreateRenderTarget %ux%u %s", width, height, D3D8FormatName(format));
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    INJECT("CreateRenderTarget");
    D3DFORMAT display = mpBackend->mAdapters[mnAdapter].mDesktop.Format;
    if (mbReleased || !width || !height || width > D3D8_MAX_SIDE || height > D3D8_MAX_SIDE ||
        samples != D3DMULTISAMPLE_NONE ||
        mpBackend->CheckFormat(mnAdapter, mType, display, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d {};
    d.Format = format;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.Pool = D3DPOOL_DEFAULT;
    d.Width = width;
    d.Height = height;
    CD3D8Surface* s = new CD3D8Surface(this, nullptr, d, CD3D8Surface::ROLE_TARGET);
    // The surface exists before the backend is asked for storage, so a refusal has to release it.
    // *surface is still null then.
    if (!mpBackend->SurfaceMade(s))
    {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s;
    return D3D_OK;
}

HRESULT CD3D8Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                               D3DMULTISAMPLE_TYPE samples, IDirect3DSurface8** surface)
{
    D3D8Log("CreateDepthStencilSurface %ux%u %s", width, height, D3D8FormatName(format));
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    INJECT("CreateDepthStencilSurface");
    D3DFORMAT display = mpBackend->mAdapters[mnAdapter].mDesktop.Format;
    if (mbReleased || !width || !height || width > D3D8_MAX_SIDE || height > D3D8_MAX_SIDE ||
        samples != D3DMULTISAMPLE_NONE ||
        mpBackend->CheckFormat(mnAdapter, mType, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) != D3D_OK)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d {};
    d.Format = format;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    d.Pool = D3DPOOL_DEFAULT;
    d.Width = width;
    d.Height = height;
    // This role is what SetRenderTarget demands of a depth surface.
    CD3D8Surface* s = new CD3D8Surface(this, nullptr, d, CD3D8Surface::ROLE_DEPTH);
    if (!mpBackend->SurfaceMade(s))
    {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = s;
    return D3D_OK;
}

// A null target keeps the current one, while a null depth leaves the device without a depth
// surface. Success also resets the viewport to the whole target.
HRESULT CD3D8Device::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth)
{
    D3D8Log("SetRenderTarget %s %s", target ? "target" : "-", depth ? "depth" : "-");
    INJECT("SetRenderTarget");
    if (mbReleased)
        return D3DERR_INVALIDCALL;
    CD3D8Surface* t = target ? static_cast<CD3D8Surface*>(target) : mpTarget;
    CD3D8Surface* d = static_cast<CD3D8Surface*>(depth);
    if (!t || t->mpDevice != this || (d && d->mpDevice != this))
        return D3DERR_INVALIDCALL;
    // Of a cube texture only levels of face 0 can be a target, and the surface must have been made
    // with render-target usage.
    if (!(t->mDesc.Usage & D3DUSAGE_RENDERTARGET) || (t->mnRole == CD3D8Surface::ROLE_LEVEL && t->mnFace))
        return D3DERR_INVALIDCALL;
    // The depth surface may be larger than the target but not smaller: 1024x768 serves a 512x512
    // target, while 256x256 does not.
    if (d && (d->mnRole != CD3D8Surface::ROLE_DEPTH || d->mDesc.Width < t->mDesc.Width ||
              d->mDesc.Height < t->mDesc.Height))
        return D3DERR_INVALIDCALL;
    // A level keeps its texture alive while it is the target.
    Swap(mpTarget, t);
    Swap(mpTargetDepth, d);
    mState.mViewport = { 0, 0, t->mDesc.Width, t->mDesc.Height, 0.0f, 1.0f };
    mpBackend->SetRenderTarget(t, d);
    return D3D_OK;
}

HRESULT CD3D8Device::GetRenderTarget(IDirect3DSurface8** target)
{
    if (!target || !mpTarget)
        return D3DERR_INVALIDCALL;
    mpTarget->AddRef();
    *target = mpTarget;
    return D3D_OK;
}

HRESULT CD3D8Device::GetDepthStencilSurface(IDirect3DSurface8** depth)
{
    D3D8Log("GetDepthStencilSurface");
    if (!depth)
        return D3DERR_INVALIDCALL;
    *depth = nullptr;
    INJECT("GetDepthStencilSurface");
    // Having no depth surface is reported as not found, with *depth already null.
    if (!mpTargetDepth)
        return D3DERR_NOTFOUND;
    mpTargetDepth->AddRef();
    *depth = mpTargetDepth;
    return D3D_OK;
}

// ---------------------------------------------------------------- scene

HRESULT CD3D8Device::BeginScene()
{
    D3D8Log("BeginScene");
    INJECT("BeginScene");
    if (mbReleased || mbInScene)
        return D3DERR_INVALIDCALL;
    mbInScene = true;
    return D3D_OK;
}

HRESULT CD3D8Device::EndScene()
{
    D3D8Log("EndScene");
    INJECT("EndScene");
    if (mbReleased || !mbInScene)
        return D3DERR_INVALIDCALL;
    mbInScene = false;
    return D3D_OK;
}

// Allowed outside a scene. A count needs its rectangles, and depth or stencil flags need a current
// depth surface.
HRESULT CD3D8Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    D3D8Log("Clear %u 0x%x 0x%08x %g %u", count, flags, color, z, stencil);
    INJECT("Clear");
    if (mbReleased || (count && !rects) || !flags || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !mpTargetDepth)
        return D3DERR_INVALIDCALL;
    // Clearing stencil needs a format with stencil bits, and these three are the ones with them.
    // The check above has made sure mpTargetDepth is not null.
    if ((flags & D3DCLEAR_STENCIL) && mpTargetDepth->mDesc.Format != D3DFMT_D24S8 &&
        mpTargetDepth->mDesc.Format != D3DFMT_D15S1 && mpTargetDepth->mDesc.Format != D3DFMT_D24X4S4)
        return D3DERR_INVALIDCALL;
    if (z < 0.0f || z > 1.0f)
        return D3DERR_INVALIDCALL;
    mpBackend->Clear(count, rects, flags, color, z, stencil);
    return D3D_OK;
}

// ---------------------------------------------------------------- state

HRESULT CD3D8Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m)
{
    D3D8Log("SetTransform %d", (int)state);
    if (!m || mbReleased)
        return D3DERR_INVALIDCALL;
    switch (state)
    {
    case D3DTS_WORLD:      mState.mWorld = *m; break;
    case D3DTS_VIEW:       mState.mView = *m; break;
    case D3DTS_PROJECTION: mState.mProjection = *m; break;
    default:
        if (state < D3DTS_TEXTURE0 || state > D3DTS_TEXTURE7)
            return D3DERR_INVALIDCALL;
        mState.mTexture[state - D3DTS_TEXTURE0] = *m;
    }
    return D3D_OK;
}

HRESULT CD3D8Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m)
{
    if (!m)
        return D3DERR_INVALIDCALL;
    switch (state)
    {
    case D3DTS_WORLD:      *m = mState.mWorld; break;
    case D3DTS_VIEW:       *m = mState.mView; break;
    case D3DTS_PROJECTION: *m = mState.mProjection; break;
    default:
        if (state < D3DTS_TEXTURE0 || state > D3DTS_TEXTURE7)
            return D3DERR_INVALIDCALL;
        *m = mState.mTexture[state - D3DTS_TEXTURE0];
    }
    return D3D_OK;
}

HRESULT CD3D8Device::SetViewport(const D3DVIEWPORT8* v)
{
    D3D8Log("SetViewport %u %u %u %u %g %g", v ? v->X : 0, v ? v->Y : 0, v ? v->Width : 0, v ? v->Height : 0,
            v ? v->MinZ : 0.0f, v ? v->MaxZ : 0.0f);
    INJECT("SetViewport");
    if (!v || mbReleased || !mpTarget)
        return D3DERR_INVALIDCALL;
    // Sums are taken in 64 bits, as an X of 4294967295 and a width of 2 would wrap to 1 and pass.
    // The depth tests are written as negated ranges, so a NaN is refused too.
    if (!v->Width || !v->Height || (uint64_t)v->X + v->Width > mpTarget->mDesc.Width ||
        (uint64_t)v->Y + v->Height > mpTarget->mDesc.Height || !(v->MinZ >= 0.0f && v->MinZ <= 1.0f) ||
        !(v->MaxZ >= 0.0f && v->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    mState.mViewport = *v;
    return D3D_OK;
}

HRESULT CD3D8Device::GetViewport(D3DVIEWPORT8* v)
{
    if (!v)
        return D3DERR_INVALIDCALL;
    *v = mState.mViewport;
    return D3D_OK;
}

HRESULT CD3D8Device::SetMaterial(const D3DMATERIAL8* material)
{
    D3D8Log("SetMaterial");
    if (!material)
        return D3DERR_INVALIDCALL;
    mState.mMaterial = *material;
    return D3D_OK;
}

HRESULT CD3D8Device::GetMaterial(D3DMATERIAL8* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = mState.mMaterial;
    return D3D_OK;
}

// Stores the light without switching it on. mbLightSet marks the slot as filled, which GetLight
// requires and LightEnable uses to decide on a default.
HRESULT CD3D8Device::SetLight(DWORD index, const D3DLIGHT8* light)
{
    D3D8Log("SetLight %u %d", index, light ? (int)light->Type : 0);
    if (!light || index >= D3D8_LIGHTS || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    mState.mLights[index] = *light;
    mState.mbLightSet[index] = true;
    return D3D_OK;
}

HRESULT CD3D8Device::GetLight(DWORD index, D3DLIGHT8* light)
{
    if (!light || index >= D3D8_LIGHTS || !mState.mbLightSet[index])
        return D3DERR_INVALIDCALL;
    *light = mState.mLights[index];
    return D3D_OK;
}

HRESULT CD3D8Device::LightEnable(DWORD index, BOOL enable)
{
    D3D8Log("LightEnable %u %d", index, enable);
    if (index >= D3D8_LIGHTS)
        return D3DERR_INVALIDCALL;
    // Enabling an unset slot fills it first, so a lit slot has a defined light and GetLight
    // succeeds on it. Disabling an unset slot leaves it unset.
    if (enable && !mState.mbLightSet[index])
    {
        // Direct3D's default light: white, straight down the z axis.
        D3DLIGHT8 l {};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = { 1, 1, 1, 0 };
        l.Direction = { 0, 0, 1 };
        mState.mLights[index] = l;
        mState.mbLightSet[index] = true;
    }
    mState.mbLightOn[index] = enable != FALSE;
    return D3D_OK;
}

HRESULT CD3D8Device::SetClipPlane(DWORD index, const float* plane)
{
    D3D8Log("SetClipPlane %u %g %g %g %g", index, plane ? plane[0] : 0, plane ? plane[1] : 0, plane ? plane[2] : 0,
            plane ? plane[3] : 0);
    if (!plane || index >= D3D8_CLIPPLANES || mbReleased)
        return D3DERR_INVALIDCALL;
    memcpy(mState.mClipPlanes[index], plane, sizeof(float) * 4);
    // The backend is passed just the index, so the new plane has to be in the state before this
    // call.
    mpBackend->ClipPlaneSet(index);
    return D3D_OK;
}

// Values are stored as given, with no check on what they mean. Float states such as the fog range
// arrive as bit patterns, and state numbers start at 1.
HRESULT CD3D8Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    D3D8Log("SetRenderState %d %u", (int)state, value);
    if (state <= 0 || state >= D3DRS_COUNT_)
        return D3DERR_INVALIDCALL;
    mState.mRender[state] = value;
    return D3D_OK;
}

HRESULT CD3D8Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (!value || state <= 0 || state >= D3DRS_COUNT_)
        return D3DERR_INVALIDCALL;
    *value = mState.mRender[state];
    return D3D_OK;
}

HRESULT CD3D8Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    D3D8Log("SetTexture %u %s", stage, texture ? "texture" : "-");
    if (stage >= D3D8_STAGES || mbReleased || (texture && !Owns(texture)))
        return D3DERR_INVALIDCALL;
    // The stage holds a reference, so a bound texture outlives the caller's own release until it
    // is replaced, unbound or the state is reset.
    Swap(mState.mStages[stage].mpTexture, texture);
    return D3D_OK;
}

// An empty stage succeeds with null. Otherwise the caller gets a reference to release.
HRESULT CD3D8Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture)
{
    if (!texture || stage >= D3D8_STAGES)
        return D3DERR_INVALIDCALL;
    *texture = mState.mStages[stage].mpTexture;
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT CD3D8Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    D3D8Log("SetTextureStageState %u %d %u", stage, (int)state, value);
    if (stage >= D3D8_STAGES || state <= 0 || state >= D3DTSS_COUNT_)
        return D3DERR_INVALIDCALL;
    mState.mStages[stage].mState[state] = value;
    return D3D_OK;
}

HRESULT CD3D8Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value)
{
    if (!value || stage >= D3D8_STAGES || state <= 0 || state >= D3DTSS_COUNT_)
        return D3DERR_INVALIDCALL;
    *value = mState.mStages[stage].mState[state];
    return D3D_OK;
}

// Paletted textures are not offered (no format check passes P8), so there
// is nothing a palette could apply to.
HRESULT CD3D8Device::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries)
{
    D3D8Log("SetPaletteEntries %u", palette);
    return entries ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CD3D8Device::SetCurrentTexturePalette(UINT palette)
{
    D3D8Log("SetCurrentTexturePalette %u", palette);
    return D3D_OK;
}

// ---------------------------------------------------------------- draws

UINT CD3D8Device::VertexStride()
{
    SD3D8VertexLayout l;
    if (D3D8LayoutOfFVF(mState.mnVertexShader, &l))
        return l.mnStride;
    return 0;
}

// The checks shared by the four draw calls. It needs an open scene, at least one primitive, and
// either a vertex format or a live vertex shader. After the selected shader is deleted the handle
// is 0, which is neither, so draws fail until another is set.
HRESULT CD3D8Device::CheckDraw(D3DPRIMITIVETYPE type, UINT count)
{
    if (mbReleased || !mbInScene || !count || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDCALL;
    SD3D8VertexLayout l;
    if (!D3D8LayoutOfFVF(mState.mnVertexShader, &l) && !Shader(mState.mnVertexShader, false))
        return D3DERR_INVALIDCALL;
    if (D3D8VertexCount(type, count) > (1u << 24))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Draws from the bound stream after checking that the vertices lie inside the buffer. The backend
// receives both a memory pointer and the buffer with its byte offset.
HRESULT CD3D8Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count)
{
    D3D8Log("DrawPrimitive %d %u %u", (int)type, start, count);
    INJECT("DrawPrimitive");
    HRESULT hr = CheckDraw(type, count);
    if (hr != D3D_OK)
        return hr;
    CD3D8VertexBuffer* vb = mState.mpStream;
    UINT stride = mState.mnStreamStride;
    if (!vb || !stride || vb->mbLocked)
        return D3DERR_INVALIDCALL;
    UINT n = D3D8VertexCount(type, count);
    // Whole vertices only: 970 bytes at a stride of 32 hold 30.
    UINT have = (UINT)vb->mSystem.size() / stride;
    // Testing start first keeps have - start from wrapping. With 30 vertices and start 24, two
    // listed triangles need 6 and pass; three need 9 and are refused.
    if (start > have || n > have - start)
    {
        D3D8Log("DrawPrimitive refused: vertices %u..%u past the buffer's %u", start, start + n, have);
        return D3DERR_INVALIDCALL;
    }
    SD3D8Draw d {};
    d.mType = type;
    d.mnPrimitives = count;
    d.mnVertexCount = n;
    d.mpVertices = vb->mSystem.data() + (size_t)start * stride;
    d.mnStride = stride;
    d.mnVerticesAvailable = have - start;
    d.mpBuffer = vb;
    d.mnBufferOffset = start * stride;
    return mpBackend->Draw(d);
}

// Checks a draw's indices against the named range and the vertices there.
static bool IndicesInRange(const void* indices, UINT size, UINT n, UINT minIndex, UINT vertices, UINT available)
{
    // Added in 64 bits, so a range near the top of 32 bits cannot wrap and seem to fit.
    if ((uint64_t)minIndex + vertices > available)
        return false;
    for (UINT i = 0; i < n; i++)
    {
        UINT v = size == 2 ? ((const uint16_t*)indices)[i] : ((const uint32_t*)indices)[i];
        // The first test keeps the subtraction from wrapping. With minIndex 4 and 3 vertices,
        // indices 4, 5 and 6 pass and 7 fails; a range of 0 vertices refuses any index.
        if (v < minIndex || v - minIndex >= vertices)
            return false;
    }
    return true;
}

// Indices count from the base vertex given to SetIndices. Both the index span and the values in it
// are checked before the backend sees the draw, which costs a pass over the indices.
HRESULT CD3D8Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                          UINT count)
{
    D3D8Log("DrawIndexedPrimitive %d %u %u %u %u", (int)type, minIndex, vertices, startIndex, count);
    INJECT("DrawIndexedPrimitive");
    HRESULT hr = CheckDraw(type, count);
    if (hr != D3D_OK)
        return hr;
    CD3D8VertexBuffer* vb = mState.mpStream;
    CD3D8IndexBuffer* ib = mState.mpIndices;
    UINT stride = mState.mnStreamStride;
    if (!vb || !ib || !stride || vb->mbLocked || ib->mbLocked)
        return D3DERR_INVALIDCALL;
    // CreateIndexBuffer admits two formats, so whatever is not 16-bit is 32-bit.
    UINT size = ib->mFormat == D3DFMT_INDEX16 ? 2 : 4;
    UINT n = D3D8VertexCount(type, count);
    UINT haveIndices = (UINT)ib->mSystem.size() / size;
    UINT haveVertices = (UINT)vb->mSystem.size() / stride;
    UINT base = mState.mnBaseVertex;
    if (startIndex > haveIndices || n > haveIndices - startIndex || base > haveVertices)
    {
        D3D8Log("DrawIndexedPrimitive refused: indices %u..%u past the buffer's %u", startIndex, startIndex + n, haveIndices);
        return D3DERR_INVALIDCALL;
    }
    const BYTE* indices = ib->mSystem.data() + (size_t)startIndex * size;
    // Vertices before the base do not count as available: with 100 in the buffer and a base of 90,
    // a range of 0 to 10 fits and 0 to 11 does not.
    if (!IndicesInRange(indices, size, n, minIndex, vertices, haveVertices - base))
    {
        D3D8Log("DrawIndexedPrimitive refused: an index leaves %u..%u or the vertex buffer", minIndex, minIndex + vertices);
        return D3DERR_INVALIDCALL;
    }
    SD3D8Draw d {};
    d.mType = type;
    d.mnPrimitives = count;
    d.mpVertices = vb->mSystem.data() + (size_t)base * stride;
    d.mnStride = stride;
    d.mnVerticesAvailable = haveVertices - base;
    d.mpBuffer = vb;
    d.mnBufferOffset = base * stride;
    d.mpIndices = indices;
    d.mnIndexSize = size;
    d.mnIndexCount = n;
    d.mpIndexBuffer = ib;
    d.mnIndexOffset = startIndex * size;
    d.mnMinIndex = minIndex;
    d.mnIndexedVertices = vertices;
    return mpBackend->Draw(d);
}

// The length of data is not known here, so the caller must supply enough: a strip of 2 triangles
// at stride 20 reads 4 vertices, 80 bytes.
HRESULT CD3D8Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride)
{
    D3D8Log("DrawPrimitiveUP %d %u %u", (int)type, count, stride);
    INJECT("DrawPrimitiveUP");
    HRESULT hr = CheckDraw(type, count);
    if (hr != D3D_OK)
        return hr;
    if (!data || !stride)
        return D3DERR_INVALIDCALL;
    SD3D8Draw d {};
    d.mType = type;
    d.mnPrimitives = count;
    d.mnVertexCount = D3D8VertexCount(type, count);
    d.mpVertices = static_cast<const BYTE*>(data);
    d.mnStride = stride;
    d.mnVerticesAvailable = d.mnVertexCount;
    hr = mpBackend->Draw(d);
    // As in Direct3D, a draw from the caller's memory unbinds stream 0.
    Swap(mState.mpStream, (CD3D8VertexBuffer*)nullptr);
    // With the stride at 0, DrawPrimitive is refused until SetStreamSource is called again. This
    // happens even if the backend's draw failed, but not when a check above returned early.
    mState.mnStreamStride = 0;
    return hr;
}

// The vertex data starts at vertex 0, not at minIndex, so it must hold minIndex + vertices
// entries.
HRESULT CD3D8Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                            const void* indices, D3DFORMAT format, const void* data, UINT stride)
{
    D3D8Log("DrawIndexedPrimitiveUP %d %u %u %u %u", (int)type, minIndex, vertices, count, stride);
    INJECT("DrawIndexedPrimitiveUP");
    HRESULT hr = CheckDraw(type, count);
    if (hr != D3D_OK)
        return hr;
    if (!indices || !data || !stride || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
    UINT n = D3D8VertexCount(type, count);
    // If this sum wraps, the 64-bit sum inside IndicesInRange is larger than it and the draw is
    // refused.
    if (!IndicesInRange(indices, size, n, minIndex, vertices, minIndex + vertices))
    {
        D3D8Log("DrawIndexedPrimitiveUP refused: an index leaves %u..%u", minIndex, minIndex + vertices);
        return D3DERR_INVALIDCALL;
    }
    SD3D8Draw d {};
    d.mType = type;
    d.mnPrimitives = count;
    d.mpVertices = static_cast<const BYTE*>(data);
    d.mnStride = stride;
    d.mnVerticesAvailable = minIndex + vertices;
    d.mpIndices = indices;
    d.mnIndexSize = size;
    d.mnIndexCount = n;
    d.mnMinIndex = minIndex;
    d.mnIndexedVertices = vertices;
    hr = mpBackend->Draw(d);
    // Both bindings go, so later buffered draws need SetStreamSource and SetIndices again. The
    // base vertex keeps its value.
    Swap(mState.mpStream, (CD3D8VertexBuffer*)nullptr);
    Swap(mState.mpIndices, (CD3D8IndexBuffer*)nullptr);
    mState.mnStreamStride = 0;
    return hr;
}

// A buffer needs a nonzero stride and must come from this device. A null buffer unbinds the stream
// and forces the stride to 0, whatever was passed.
HRESULT CD3D8Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    D3D8Log("SetStreamSource %u %s %u", stream, buffer ? "VB" : "-", stride);
    CD3D8VertexBuffer* vb = static_cast<CD3D8VertexBuffer*>(buffer);
    if (stream >= D3D8_STREAMS || mbReleased || (vb && vb->mpDevice != this) || (vb && !stride))
        return D3DERR_INVALIDCALL;
    Swap(mState.mpStream, vb);
    mState.mnStreamStride = vb ? stride : 0;
    return D3D_OK;
}

HRESULT CD3D8Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex)
{
    D3D8Log("SetIndices %s %u", buffer ? "IB" : "-", baseVertex);
    CD3D8IndexBuffer* ib = static_cast<CD3D8IndexBuffer*>(buffer);
    if (mbReleased || (ib && ib->mpDevice != this))
        return D3DERR_INVALIDCALL;
    Swap(mState.mpIndices, ib);
    // Stored as given, even without a buffer; DrawIndexedPrimitive checks it against the vertex
    // buffer bound at that time.
    mState.mnBaseVertex = baseVertex;
    return D3D_OK;
}

// ---------------------------------------------------------------- shaders

HRESULT CD3D8Device::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage)
{
    D3D8Log("CreateVertexShader %s", function ? "code" : "declaration");
    if (!handle)
        return D3DERR_INVALIDCALL;
    *handle = 0;
    INJECT("CreateVertexShader");
    if (!declaration || mbReleased)
        return D3DERR_INVALIDCALL;
    SD3D8Shader s;
    std::string error;
    // The token streams come without a length, so each is measured first, up to MAX_TOKENS. Zero
    // means no end token was found.
    size_t length = D3D8DeclarationLength(declaration, MAX_TOKENS);
    if (!length || !D3D8ParseDeclaration(declaration, length, &s, &error))
    {
        D3D8Log("CreateVertexShader refused: %s", length ? error.c_str() : "no end token");
        return D3DERR_INVALIDCALL;
    }
    if (function)
    {
        size_t n = D3D8ShaderLength(function, MAX_TOKENS);
        if (!n || !D3D8TranslateVertexShader(function, n, &s.mProgram, &error))
        {
            D3D8Log("CreateVertexShader refused: %s", n ? error.c_str() : "no end token");
            return D3DERR_INVALIDCALL;
        }
        s.mTokens.assign(function, function + n);
    }
    HRESULT hr = mpBackend->MakeShader(&s);
    if (hr != D3D_OK)
        return hr;
    s.mbUsed = true;
    size_t i = 0;
    // The first free slot is taken, so a deleted shader's handle can come back for a new one.
    // Vertex and pixel shaders share the table.
    while (i < mShaders.size() && mShaders[i].mbUsed)
        i++;
    if (i == mShaders.size())
        mShaders.emplace_back();
    mShaders[i] = std::move(s);
    *handle = (DWORD)(i * 2 + 1);
    return D3D_OK;
}

HRESULT CD3D8Device::SetVertexShader(DWORD handle)
{
    D3D8Log("SetVertexShader 0x%x", handle);
    SD3D8VertexLayout l;
    SD3D8Shader* s = Shader(handle, false);
    // The handle is either a vertex format or a live vertex shader. It cannot be both, since
    // formats are even and shader handles odd.
    if (!D3D8LayoutOfFVF(handle, &l) && !s)
        return D3DERR_INVALIDCALL;
    mState.mnVertexShader = handle;
    // A declaration's constants load when its shader is set.
    if (s)
        for (size_t i = 0; i + 5 <= s->mConstants.size(); i += 5)
            memcpy(mState.mVSConst[(int)s->mConstants[i]], &s->mConstants[i + 1], 16);
    return D3D_OK;
}

HRESULT CD3D8Device::GetVertexShader(DWORD* handle)
{
    if (!handle)
        return D3DERR_INVALIDCALL;
    *handle = mState.mnVertexShader;
    return D3D_OK;
}

HRESULT CD3D8Device::DeleteVertexShader(DWORD handle)
{
    D3D8Log("DeleteVertexShader 0x%x", handle);
    SD3D8Shader* s = Shader(handle, false);
    if (!s)
        return D3DERR_INVALIDCALL;
    // The backend is told before the record is cleared, as it needs the contents to find its side.
    // Clearing the record then frees the slot.
    mpBackend->ShaderGone(s);
    *s = SD3D8Shader();
    // A stale selection could otherwise point at whatever shader takes the slot next.
    if (mState.mnVertexShader == handle)
        mState.mnVertexShader = 0;
    return D3D_OK;
}

HRESULT CD3D8Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count)
{
    D3D8Log("SetVertexShaderConstant %u %u", reg, count);
    // Testing reg first keeps the subtraction from wrapping. Each register takes 16 bytes from
    // data, which must hold count of them.
    if (!data || reg >= D3D8_VSCONSTS || count > D3D8_VSCONSTS - reg)
        return D3DERR_INVALIDCALL;
    memcpy(mState.mVSConst[reg], data, count * 16);
    return D3D_OK;
}

// Follows CreateVertexShader, but code is required and there is no declaration.
HRESULT CD3D8Device::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    D3D8Log("CreatePixelShader");
    if (!handle)
        return D3DERR_INVALIDCALL;
    *handle = 0;
    INJECT("CreatePixelShader");
    if (!function || mbReleased)
        return D3DERR_INVALIDCALL;
    SD3D8Shader s;
    // Marks the record so that Shader finds it for pixel calls and not for vertex calls.
    s.mbPixel = true;
    std::string error;
    size_t n = D3D8ShaderLength(function, MAX_TOKENS);
    if (!n || !D3D8TranslatePixelShader(function, n, &s.mProgram, &error))
    {
        D3D8Log("CreatePixelShader refused: %s", n ? error.c_str() : "no end token");
        return D3DERR_INVALIDCALL;
    }
    s.mTokens.assign(function, function + n);
    HRESULT hr = mpBackend->MakeShader(&s);
    if (hr != D3D_OK)
        return hr;
    s.mbUsed = true;
    size_t i = 0;
    while (i < mShaders.size() && mShaders[i].mbUsed)
        i++;
    if (i == mShaders.size())
        mShaders.emplace_back();
    mShaders[i] = std::move(s);
    *handle = (DWORD)(i * 2 + 1);
    return D3D_OK;
}

// Handle 0 is valid and selects no pixel shader; any other must name a live one.
HRESULT CD3D8Device::SetPixelShader(DWORD handle)
{
    D3D8Log("SetPixelShader 0x%x", handle);
    if (handle && !Shader(handle, true))
        return D3DERR_INVALIDCALL;
    mState.mnPixelShader = handle;
    return D3D_OK;
}

HRESULT CD3D8Device::GetPixelShader(DWORD* handle)
{
    if (!handle)
        return D3DERR_INVALIDCALL;
    *handle = mState.mnPixelShader;
    return D3D_OK;
}

HRESULT CD3D8Device::DeletePixelShader(DWORD handle)
{
    D3D8Log("DeletePixelShader 0x%x", handle);
    SD3D8Shader* s = Shader(handle, true);
    if (!s)
        return D3DERR_INVALIDCALL;
    mpBackend->ShaderGone(s);
    *s = SD3D8Shader();
    // Falling back to 0 leaves the device able to draw, as CheckDraw does not ask for a pixel
    // shader.
    if (mState.mnPixelShader == handle)
        mState.mnPixelShader = 0;
    return D3D_OK;
}

// Constants belong to the device, not to a shader, so they stay when another pixel shader is set
// and return to zero in ResetState.
HRESULT CD3D8Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
    D3D8Log("SetPixelShaderConstant %u %u", reg, count);
    if (!data || reg >= D3D8_PSCONSTS || count > D3D8_PSCONSTS - reg)
        return D3DERR_INVALIDCALL;
    memcpy(mState.mPSConst[reg], data, count * 16);
    return D3D_OK;
}
