#pragma once
// What the objects of the Direct3D layer and its two backends share. The
// front end (objects, device state, checks, the call log and injected
// results) is common; a backend draws (GL) or only records.
#include "Platform/D3D8/D3D8.h"
#include <cstdio>
#include <string>
#include <vector>

enum
{
    D3D8_STAGES = 8,            // blend stages
    D3D8_TEXTURES = 4,          // simultaneous textures
    D3D8_LIGHTS = 8,
    D3D8_CLIPPLANES = 6,
    D3D8_VSCONSTS = 96,
    D3D8_PSCONSTS = 8,
    D3D8_STREAMS = 1,
    D3D8_MAX_SIDE = 16384,      // the image readers' caps
    D3D8_MAX_TEXELS = 4096 * 4096,
    D3D8_MAX_BUFFER = 64 << 20,
};

class CD3D8Device;
class CD3D8Texture;

// ---------------------------------------------------------------- call log and injected results
// The log is on under the recording backend and when NORVA_D3D8_LOG is set.
bool D3D8LogOn();
void D3D8Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// When an injection matches this occurrence of the call, true with its
// result in hr. Every call counts, matched or not.
bool D3D8Inject(const char* call, HRESULT* hr);
// Reads NORVA_D3D8_INJECT once ("Call:N:RESULT", comma separated; N may be
// "N+" for that occurrence and all later ones, or "*").
void D3D8LoadInjections();
const char* D3D8ResultName(HRESULT hr);
// The result of a name (a D3D code name, D3D_OK, or a hexadecimal number).
bool D3D8ResultOfName(const char* name, HRESULT* hr);

// ---------------------------------------------------------------- formats
// Bytes a texel (0 for block-compressed and unknown formats).
UINT D3D8FormatBytes(D3DFORMAT format);
bool D3D8IsCompressed(D3DFORMAT format);
bool D3D8IsDepth(D3DFORMAT format);
// Bytes of one row of blocks or texels, and of a whole level.
UINT D3D8RowBytes(D3DFORMAT format, UINT width);
UINT D3D8Rows(D3DFORMAT format, UINT height);
const char* D3D8FormatName(D3DFORMAT format);

// Vertex layout of an FVF code: offsets in bytes, -1 when absent.
struct SD3D8VertexLayout
{
    int  mnPosition = -1;
    int  mnPositionSize = 3;    // 3 or 4 (XYZRHW)
    bool mbPreTransformed = false;
    int  mnNormal = -1;
    int  mnDiffuse = -1;
    int  mnSpecular = -1;
    int  mnTexCount = 0;
    int  mnTex[8] = {};
    int  mnTexSize[8] = {};
    UINT mnStride = 0;
};
// False for a code that is not a vertex format of this layer.
bool D3D8LayoutOfFVF(DWORD fvf, SD3D8VertexLayout* layout);

// ---------------------------------------------------------------- resources
class CD3D8Surface : public IDirect3DSurface8
{
public:
    CD3D8Device*       mpDevice;
    IUnknown*          mpContainer;     // the texture of a level, else null
    DWORD              mnRefs = 1;      // own count when there is no container
    D3DSURFACE_DESC    mDesc {};
    UINT               mnLevel = 0;
    UINT               mnFace = 0;
    UINT               mnPitch = 0;
    std::vector<BYTE>  mSystem;         // the system copy
    bool               mbLocked = false;
    bool               mbDirty = false; // system copy newer than the backend's
    RECT               mLockRect {};
    DWORD              mnLockFlags = 0;
    int                mnRole = 0;      // ROLE_*
    unsigned           mnGL = 0;        // backend names
    unsigned           mnGL2 = 0;

    enum { ROLE_LEVEL, ROLE_BACKBUFFER, ROLE_DEPTH, ROLE_TARGET };

    CD3D8Surface(CD3D8Device* device, IUnknown* container, const D3DSURFACE_DESC& desc, int role);
    ~CD3D8Surface();

    HRESULT QueryInterface(REFIID, void** out) override;
    DWORD   AddRef() override;
    DWORD   Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
};

class CD3D8Texture;

// The cube texture interface of a cube texture.
class CD3D8CubeTexture : public IDirect3DCubeTexture8
{
public:
    CD3D8Texture* mpTexture;
    explicit CD3D8CubeTexture(CD3D8Texture* texture) : mpTexture(texture) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    DWORD   AddRef() override;
    DWORD   Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD   GetLevelCount() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
};

class CD3D8Texture : public IDirect3DTexture8
{
public:
    CD3D8Device*               mpDevice;
    DWORD                      mnRefs = 1;
    D3DFORMAT                  mFormat;
    DWORD                      mnUsage;
    D3DPOOL                    mPool;
    UINT                       mnWidth, mnHeight;
    bool                       mbCube;
    std::vector<CD3D8Surface*> mLevels;     // faces one after another for a cube
    UINT                       mnLevelCount = 0;
    unsigned                   mnGL = 0;
    bool                       mbDirty = true;
    DWORD                      mSampler[8] {};  // the sampler states last sent
    CD3D8CubeTexture           mCube;

    CD3D8Texture(CD3D8Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool, bool cube);
    ~CD3D8Texture();
    CD3D8Surface* Level(UINT face, UINT level);

    HRESULT QueryInterface(REFIID, void** out) override;
    DWORD   AddRef() override;
    DWORD   Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD   GetLevelCount() override { return mnLevelCount; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
};

// Vertex and index buffers share one body.
class CD3D8Buffer
{
public:
    CD3D8Device*      mpDevice;
    DWORD             mnRefs = 1;
    D3DRESOURCETYPE   mType;
    D3DFORMAT         mFormat;
    DWORD             mnUsage;
    D3DPOOL           mPool;
    DWORD             mnFVF;
    std::vector<BYTE> mSystem;
    bool              mbLocked = false;
    UINT              mnLockOffset = 0, mnLockSize = 0;
    UINT              mnDirtyFrom = 0, mnDirtyTo = 0;     // range newer than the backend's
    unsigned          mnGL = 0;

    CD3D8Buffer(CD3D8Device* device, D3DRESOURCETYPE type, UINT length, DWORD usage, D3DFORMAT format,
                DWORD fvf, D3DPOOL pool);
    virtual ~CD3D8Buffer();
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT Unlock();
    HRESULT Device(IDirect3DDevice8** device);
};

class CD3D8VertexBuffer : public IDirect3DVertexBuffer8, public CD3D8Buffer
{
public:
    CD3D8VertexBuffer(CD3D8Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : CD3D8Buffer(device, D3DRTYPE_VERTEXBUFFER, length, usage, D3DFMT_VERTEXDATA, fvf, pool) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    DWORD   AddRef() override { return ++mnRefs; }
    DWORD   Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override { return Device(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override { return CD3D8Buffer::Lock(offset, size, data, flags); }
    HRESULT Unlock() override { return CD3D8Buffer::Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
};

class CD3D8IndexBuffer : public IDirect3DIndexBuffer8, public CD3D8Buffer
{
public:
    CD3D8IndexBuffer(CD3D8Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : CD3D8Buffer(device, D3DRTYPE_INDEXBUFFER, length, usage, format, 0, pool) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    DWORD   AddRef() override { return ++mnRefs; }
    DWORD   Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override { return Device(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override { return CD3D8Buffer::Lock(offset, size, data, flags); }
    HRESULT Unlock() override { return CD3D8Buffer::Unlock(); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
};

// ---------------------------------------------------------------- shaders
struct SD3D8VertexElement
{
    int mnStream;
    int mnRegister;     // input register v0..v15
    int mnType;         // D3DVSDT_*
    int mnOffset;
};

struct SD3D8Shader
{
    bool                            mbUsed = false;
    bool                            mbPixel = false;
    std::vector<DWORD>              mTokens;
    std::vector<SD3D8VertexElement> mElements;  // vertex shaders
    std::vector<float>              mConstants; // declaration constants: register, x, y, z, w
    UINT                            mnStride = 0;
    std::string                     mProgram;   // the ARB program text
    unsigned                        mnGL = 0;
    // Pixel shaders: a program for each set of cube-textured stages
    // (bit n: stage n holds a cube texture); mnGL is the one for none.
    unsigned                        mVariants[16] = {};
};

// A pixel program's text for the stages whose bits are set in cubes.
std::string D3D8PixelProgramFor(const std::string& program, unsigned cubes);

// Tokens to ARB program text; false with a message for what cannot be
// translated. Bounded by count.
bool D3D8TranslateVertexShader(const DWORD* tokens, size_t count, std::string* program, std::string* error);
// Pixel programs leave the texture targets as @n@ (D3D8PixelProgramFor).
bool D3D8TranslatePixelShader(const DWORD* tokens, size_t count, std::string* program, std::string* error);
// A declaration given by a bare pointer ends at its first end token: the
// count of tokens with it, 0 when there is none within limit.
size_t D3D8DeclarationLength(const DWORD* tokens, size_t limit);
// A declaration, read up to its end token and never past count tokens.
bool D3D8ParseDeclaration(const DWORD* tokens, size_t count, SD3D8Shader* shader, std::string* error);
// The count of tokens of a shader up to and with its end token, 0 when
// there is none within limit.
size_t D3D8ShaderLength(const DWORD* tokens, size_t limit);

// ---------------------------------------------------------------- device state
struct SD3D8Stage
{
    DWORD                  mState[D3DTSS_COUNT_];
    IDirect3DBaseTexture8* mpTexture;       // not counted (the device counts)
};

struct SD3D8State
{
    DWORD        mRender[D3DRS_COUNT_];
    SD3D8Stage   mStages[D3D8_STAGES];
    D3DMATRIX    mWorld, mView, mProjection, mTexture[D3D8_STAGES];
    D3DVIEWPORT8 mViewport;
    D3DMATERIAL8 mMaterial;
    D3DLIGHT8    mLights[D3D8_LIGHTS];
    bool         mbLightSet[D3D8_LIGHTS];
    bool         mbLightOn[D3D8_LIGHTS];
    float        mClipPlanes[D3D8_CLIPPLANES][4];
    DWORD        mnVertexShader;
    DWORD        mnPixelShader;
    float        mVSConst[D3D8_VSCONSTS][4];
    float        mPSConst[D3D8_PSCONSTS][4];
    CD3D8VertexBuffer* mpStream;
    UINT         mnStreamStride;
    CD3D8IndexBuffer* mpIndices;
    UINT         mnBaseVertex;
};

// What one draw hands the backend: vertices (from a buffer or the caller),
// optional 16- or 32-bit indices already offset to the vertex data.
struct SD3D8Draw
{
    D3DPRIMITIVETYPE   mType;
    UINT               mnPrimitives;
    UINT               mnVertexCount;   // vertices to draw without indices
    const BYTE*        mpVertices;      // the first vertex
    UINT               mnStride;
    UINT               mnVerticesAvailable; // vertices from mpVertices on
    CD3D8VertexBuffer* mpBuffer;        // when the vertices are a buffer's
    UINT               mnBufferOffset;  // byte offset of mpVertices in it
    const void*        mpIndices;
    UINT               mnIndexSize;     // 2 or 4; 0 without indices
    UINT               mnIndexCount;
    CD3D8IndexBuffer*  mpIndexBuffer;   // when the indices are a buffer's
    UINT               mnIndexOffset;   // byte offset of mpIndices in it
    UINT               mnMinIndex;      // the indexed range, relative to mpVertices
    UINT               mnIndexedVertices;
};

UINT D3D8VertexCount(D3DPRIMITIVETYPE type, UINT primitives);

// ---------------------------------------------------------------- backends
struct SD3D8Adapter
{
    D3DADAPTER_IDENTIFIER8      mId {};
    D3DDISPLAYMODE              mDesktop {};
    std::vector<D3DDISPLAYMODE> mModes;
};

class CD3D8Backend
{
public:
    std::vector<SD3D8Adapter> mAdapters;
    CD3D8Device*              mpDevice = nullptr;

    virtual ~CD3D8Backend() {}
    virtual const char* Name() = 0;
    virtual HRESULT Caps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed) = 0;
    virtual HRESULT CheckFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                D3DRESOURCETYPE resource, D3DFORMAT format) = 0;
    virtual HRESULT CheckDepthStencil(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                      D3DFORMAT depth) = 0;
    // Extra bytes at the end of each locked row.
    virtual UINT    PitchPadding() { return 0; }

    // The device: made once for the backend's one device.
    virtual HRESULT Open(HWND window, const D3DPRESENT_PARAMETERS& params) = 0;
    virtual void    Close() = 0;
    // The back buffer and depth surface are made anew by the front end after.
    virtual HRESULT Resize(const D3DPRESENT_PARAMETERS& params) = 0;
    virtual HRESULT Present() = 0;
    virtual void    Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT Draw(const SD3D8Draw& draw) = 0;
    virtual void    SetRenderTarget(CD3D8Surface* target, CD3D8Surface* depth) = 0;
    virtual void    ClipPlaneSet(DWORD index) {}
    virtual void    SetGammaRamp(const D3DGAMMARAMP& ramp) {}

    // Storage.
    // Storage of a back buffer, depth surface or render target; false when
    // the backend cannot make it.
    virtual bool    SurfaceMade(CD3D8Surface* surface) { return true; }
    virtual void    SurfaceGone(CD3D8Surface* surface) {}
    virtual void    TextureGone(CD3D8Texture* texture) {}
    virtual void    BufferGone(CD3D8Buffer* buffer) {}
    // A texture level's or a buffer's system copy changed (at unlock).
    virtual void    LevelWritten(CD3D8Texture* texture, CD3D8Surface* level) {}
    virtual void    BufferWritten(CD3D8Buffer* buffer, UINT from, UINT to) {}
    // Fills the system copy of a back buffer, depth surface or render
    // target from what was drawn.
    virtual HRESULT ReadSurface(CD3D8Surface* surface) = 0;
    // Sends what the caller wrote into a render-target or back-buffer copy.
    virtual void    WriteSurface(CD3D8Surface* surface) {}
    virtual HRESULT MakeShader(SD3D8Shader* shader) = 0;
    virtual void    ShaderGone(SD3D8Shader* shader) {}
};

// Checks presentation parameters; a windowed back buffer without a size
// takes the window's client size, and an unknown format the desktop's.
HRESULT D3D8CheckParams(CD3D8Backend* backend, UINT adapter, D3DDEVTYPE type, HWND window,
                        D3DPRESENT_PARAMETERS* params);

CD3D8Backend* D3D8MakeGLBackend();      // null when GL cannot run the layer
CD3D8Backend* D3D8MakeRecordBackend();  // from the test configuration

// ---------------------------------------------------------------- objects
class CD3D8 : public IDirect3D8
{
public:
    DWORD         mnRefs = 1;
    CD3D8Backend* mpBackend;
    bool          mbDeviceMade = false;

    explicit CD3D8(CD3D8Backend* backend) : mpBackend(backend) {}
    ~CD3D8();
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    DWORD   AddRef() override { return ++mnRefs; }
    DWORD   Release() override;
    UINT    GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override;
    UINT    GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resource, D3DFORMAT format) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTarget, D3DFORMAT depthStencil) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override;
};

class CD3D8Device : public IDirect3DDevice8
{
public:
    CD3D8*                   mpD3D;
    CD3D8Backend*            mpBackend;
    DWORD                    mnRefs = 1;
    int                      mnChildren = 0;    // live resources of the device
    bool                     mbReleased = false;
    UINT                     mnAdapter;
    D3DDEVTYPE               mType;
    DWORD                    mnFlags;
    HWND                     mhWindow;
    D3DPRESENT_PARAMETERS    mParams;
    D3DCAPS8                 mCaps;
    SD3D8State               mState;
    CD3D8Surface*            mpBackBuffer = nullptr;
    CD3D8Surface*            mpDepth = nullptr;     // the automatic depth surface
    CD3D8Surface*            mpTarget = nullptr;    // counted
    CD3D8Surface*            mpTargetDepth = nullptr;
    bool                     mbInScene = false;
    int                      mnDefaultPool = 0;     // live default-pool resources
    D3DGAMMARAMP             mGamma;
    std::vector<SD3D8Shader> mShaders;              // handle = index * 2 + 1

    CD3D8Device(CD3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags);
    ~CD3D8Device();
    void    ResetState();
    HRESULT MakeSurfaces();
    void    DropSurfaces();
    // The device's resources call these when made and when gone.
    void    ChildMade(D3DPOOL pool) { mnChildren++; if (pool == D3DPOOL_DEFAULT) mnDefaultPool++; }
    void    ChildGone(D3DPOOL pool);
    bool    Owns(IDirect3DBaseTexture8* texture);
    SD3D8Shader* Shader(DWORD handle, bool pixel);
    HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT count);
    HRESULT IndexedDraw(SD3D8Draw& draw, UINT minIndex, UINT vertices);
    UINT    VertexStride();

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    DWORD   AddRef() override;
    DWORD   Release() override;
    HRESULT TestCooperativeLevel() override;
    UINT    GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D8** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;
    void    SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
    void    GetGammaRamp(D3DGAMMARAMP* ramp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                               BOOL lockable, IDirect3DSurface8** surface) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      IDirect3DSurface8** surface) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** target) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override;
    HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT palette) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                 UINT count) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                   const void* indices, D3DFORMAT indexFormat, const void* data,
                                   UINT stride) override;
    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD usage) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD* handle) override;
    HRESULT DeleteVertexShader(DWORD handle) override;
    HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT GetPixelShader(DWORD* handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override;
};

// The texture object behind a base-texture pointer of this layer.
CD3D8Texture* D3D8TextureOf(IDirect3DBaseTexture8* texture);
