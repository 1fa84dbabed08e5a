/*
 * Declares the records, codes and abstract classes through which a driver draws in the manner of
 * Direct3D 8. Control starts at Direct3DCreate8, whose object lists display modes, answers format
 * questions and makes the device. The device then makes textures, buffers and surfaces, and holds
 * the transforms, states, lights and shaders that its draw calls use. Objects are counted through
 * IUnknown; calls mostly report an HRESULT and give their results through pointers.
 */
#pragma once
// Direct3D 8 over OpenGL. The interfaces, records and codes a render driver
// calls; the driver's window calls are those of the window layer
// (Platform/DriverWindow). Built into the Direct3D driver only.
//
// Conventions of this layer (its contract with the driver):
// - Matrices are row-vector ones (v' = v M); the modelview is VIEW * WORLD.
//   Clip space keeps 0 <= z <= w; depth is z / w.
// - The viewport origin is the top left corner; SetRenderTarget resets the
//   viewport to the whole target. Culling is judged as seen on screen
//   (D3DCULL_CCW drops triangles wound counter-clockwise there).
// - A clip plane is transformed by the WORLD * VIEW in force when it is set;
//   lights are placed by the VIEW in force when something is drawn.
// - Pre-transformed vertices (D3DFVF_XYZRHW) are in pixels, 1:1, and their
//   depth is clamped rather than clipped.
// - Pixel centres are those of GL (no half-pixel offset).
// - Locked back buffers and textures give the top row first.
// - Shader handles are odd numbers, FVF codes even ones.
// - Texture transforms (D3DTS_TEXTUREn with D3DTSS_TEXTURETRANSFORMFLAGS)
//   are kept and read back but not applied: coordinates go through as given.
#include "Platform/DriverWindow/DriverWindow.h"
#include "Platform/Win32/COM.h"

// ---------------------------------------------------------------- results
#define D3D_OK                          S_OK
// These codes have the top bit set and so are negative as an HRESULT, which is what FAILED tests
// for.
#define D3DERR_INVALIDCALL              ((HRESULT)0x88760B01u)
#define D3DERR_NOTAVAILABLE             ((HRESULT)0x88760B02u)
#define D3DERR_OUTOFVIDEOMEMORY         ((HRESULT)0x88760B03u)
// In Direct3D 8 a lost device first answers DEVICELOST, when nothing can be done but wait, and
// then DEVICENOTRESET, when Reset may be called.
#define D3DERR_DEVICELOST               ((HRESULT)0x88760B04u)
#define D3DERR_DEVICENOTRESET           ((HRESULT)0x88760B05u)
#define D3DERR_NOTFOUND                 ((HRESULT)0x88760B06u)
#define D3DERR_MOREDATA                 ((HRESULT)0x88760B07u)
#define D3DERR_WASSTILLDRAWING          ((HRESULT)0x88760B08u)
#define D3DERR_DRIVERINTERNALERROR      ((HRESULT)0x88760B09u)
#define D3DERR_CONFLICTINGRENDERSTATE   ((HRESULT)0x88760B0Au)
#define D3DERR_UNSUPPORTEDCOLOROPERATION ((HRESULT)0x88760B0Bu)
#define D3DERR_TOOMANYOPERATIONS        ((HRESULT)0x88760B0Cu)
#define D3DXERR_INVALIDDATA             ((HRESULT)0x88760B40u)

// The value to pass to Direct3DCreate8, which gives null for another one.
#define D3D_SDK_VERSION                 120

// ---------------------------------------------------------------- basic types
typedef DWORD D3DCOLOR;         // bytes blue, green, red, alpha in memory

// Each channel is cut to its low byte, so 300 becomes 44 instead of spilling into its neighbour;
// clamp beforehand if that matters. (0x80, 0xFF, 0x40, 0x20) gives 0x80FF4020.
#define D3DCOLOR_ARGB(a, r, g, b) \
    ((D3DCOLOR)((((DWORD)(a) & 0xFF) << 24) | (((DWORD)(r) & 0xFF) << 16) | (((DWORD)(g) & 0xFF) << 8) | ((DWORD)(b) & 0xFF)))
#define D3DCOLOR_XRGB(r, g, b)  D3DCOLOR_ARGB(0xFF, r, g, b)

struct D3DVECTOR { float x, y, z; };
// Red comes first in memory, where D3DCOLOR has blue first, so one cannot be copied over the other
// byte for byte.
struct PALETTEENTRY { BYTE peRed, peGreen, peBlue, peFlags; };
struct D3DCOLORVALUE { float r, g, b, a; };
struct D3DRECT { LONG x1, y1, x2, y2; };

// Two views of the same 16 floats, row by row: _rc is m[r-1][c-1], so _41, _42 and _43 are m[3][0]
// to m[3][2]. With row vectors these three hold the translation.
struct D3DMATRIX
{
    union
    {
        struct
        {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

// X, Y and the size are in pixels; MinZ and MaxZ give the depth range to which clip-space depth 0
// to 1 is mapped.
struct D3DVIEWPORT8
{
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};

// ---------------------------------------------------------------- formats
enum D3DFORMAT
{
    // A name without a number continues from the one above it: A8R8G8B8 is 2 and L6V5U5 is 13. A
    // name put in the middle would shift those after it up to the next explicit value.
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 1,
    D3DFMT_A8R8G8B8,
    D3DFMT_X8R8G8B8,
    D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4,
    D3DFMT_A8,
    D3DFMT_L8,
    D3DFMT_A8L8,
    // Texels are indices into a palette, which SetPaletteEntries fills and
    // SetCurrentTexturePalette selects.
    D3DFMT_P8,
    D3DFMT_V8U8,
    D3DFMT_L6V5U5,
    // The DXT formats store blocks of 4x4 texels, 8 bytes a block for DXT1 and 16 for the other
    // two. Size and pitch therefore count rows of blocks: a 64-texel row of DXT1 is 16 blocks, or
    // 128 bytes.
    D3DFMT_DXT1 = 40,
    D3DFMT_DXT3,
    D3DFMT_DXT5,
    // Depth formats run from 60 to 66. The digits after D and S are the depth and stencil bits,
    // and X marks bits without use, so D24X8 has no stencil.
    D3DFMT_D16_LOCKABLE = 60,
    D3DFMT_D32,
    D3DFMT_D15S1,
    D3DFMT_D24S8,
    D3DFMT_D16,
    D3DFMT_D24X8,
    D3DFMT_D24X4S4,
    D3DFMT_VERTEXDATA = 100,
    // The two index widths, for CreateIndexBuffer and DrawIndexedPrimitiveUP. 16-bit indices reach
    // vertex 65535.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

// In Direct3D 8 resources of the default pool must be released before Reset and made again after
// it, while managed and system-memory ones survive.
enum D3DPOOL
{
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
};

enum D3DRESOURCETYPE
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// Usage values are separate bits and may be combined.
#define D3DUSAGE_RENDERTARGET       0x00000001u
#define D3DUSAGE_DEPTHSTENCIL       0x00000002u
#define D3DUSAGE_WRITEONLY          0x00000008u
#define D3DUSAGE_DYNAMIC            0x00000200u

#define D3DLOCK_READONLY            0x00000010u
// In Direct3D 8 DISCARD gives up the old contents so that the lock need not wait for drawing, and
// NOOVERWRITE is the caller's promise to leave alone the data that drawing may still be using.
#define D3DLOCK_DISCARD             0x00002000u
#define D3DLOCK_NOOVERWRITE         0x00001000u
#define D3DLOCK_NOSYSLOCK           0x00000800u

enum D3DDEVTYPE
{
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
};

enum D3DMULTISAMPLE_TYPE { D3DMULTISAMPLE_NONE = 0 };

enum D3DSWAPEFFECT
{
    // Values start at 1, so a zeroed D3DPRESENT_PARAMETERS does not name a swap effect; it has to
    // be filled in.
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
};

enum D3DBACKBUFFER_TYPE { D3DBACKBUFFER_TYPE_MONO = 0 };

// In Direct3D 8 one of the three vertex-processing flags is chosen, and PUREDEVICE may be added to
// the hardware one.
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020u
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040u
#define D3DCREATE_MIXED_VERTEXPROCESSING    0x00000080u
#define D3DCREATE_PUREDEVICE                0x00000010u

#define D3DADAPTER_DEFAULT          0
// Asks GetAdapterIdentifier to leave out the WHQL level.
#define D3DENUM_NO_WHQL_LEVEL       0x00000002u

// Combine these for Clear: target and depth together are 3. A buffer whose bit is missing keeps
// its contents.
#define D3DCLEAR_TARGET             0x00000001u
#define D3DCLEAR_ZBUFFER            0x00000002u
#define D3DCLEAR_STENCIL            0x00000004u

#define D3DSGR_NO_CALIBRATION       0x00000000u
#define D3DSGR_CALIBRATE            0x00000001u

struct D3DDISPLAYMODE
{
    UINT      Width;
    UINT      Height;
    UINT      RefreshRate;
    D3DFORMAT Format;
};

// Filled by the caller for CreateDevice and again for Reset. Both take it by a non-const pointer,
// so do not count on the fields being unchanged afterwards.
struct D3DPRESENT_PARAMETERS
{
    UINT                BackBufferWidth;
    UINT                BackBufferHeight;
    D3DFORMAT           BackBufferFormat;
    UINT                BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    D3DSWAPEFFECT       SwapEffect;
    HWND                hDeviceWindow;
    BOOL                Windowed;
    // Asks the device to make a depth surface of AutoDepthStencilFormat by itself; when this is
    // false that format has no meaning.
    BOOL                EnableAutoDepthStencil;
    D3DFORMAT           AutoDepthStencilFormat;
    DWORD               Flags;
    UINT                FullScreen_RefreshRateInHz;
    UINT                FullScreen_PresentationInterval;
};

struct D3DADAPTER_IDENTIFIER8
{
    char    Driver[512];
    char    Description[512];
    int64_t DriverVersion;
    DWORD   VendorId;
    DWORD   DeviceId;
    DWORD   SubSysId;
    DWORD   Revision;
    GUID    DeviceIdentifier;
    DWORD   WHQLLevel;
};

// One 16-bit output value for each 8-bit input level. The neutral ramp is i * 257, which takes 0
// to 0 and 255 to 65535.
struct D3DGAMMARAMP
{
    WORD red[256];
    WORD green[256];
    WORD blue[256];
};

struct D3DSURFACE_DESC
{
    D3DFORMAT           Format;
    D3DRESOURCETYPE     Type;
    DWORD               Usage;
    D3DPOOL             Pool;
    // In bytes, unlike Width and Height, which are in texels.
    UINT                Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    UINT                Width;
    UINT                Height;
};

struct D3DVERTEXBUFFER_DESC
{
    D3DFORMAT       Format;
    D3DRESOURCETYPE Type;
    DWORD           Usage;
    D3DPOOL         Pool;
    UINT            Size;
    DWORD           FVF;
};

struct D3DINDEXBUFFER_DESC
{
    D3DFORMAT       Format;
    D3DRESOURCETYPE Type;
    DWORD           Usage;
    D3DPOOL         Pool;
    UINT            Size;
};

struct D3DLOCKED_RECT
{
    // Bytes from the start of one row to the start of the next, which may exceed the width in
    // bytes. Step from row to row by this value and not by the width.
    int   Pitch;
    void* pBits;
};

// Faces run from 0 to 5 by axis, the positive one before the negative, so face / 2 is the axis and
// face % 2 the sign: NEGATIVE_Y is 3.
enum D3DCUBEMAP_FACES
{
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X,
    D3DCUBEMAP_FACE_POSITIVE_Y,
    D3DCUBEMAP_FACE_NEGATIVE_Y,
    D3DCUBEMAP_FACE_POSITIVE_Z,
    D3DCUBEMAP_FACE_NEGATIVE_Z,
};

// ---------------------------------------------------------------- capabilities
struct D3DCAPS8
{
    D3DDEVTYPE DeviceType;
    UINT       AdapterOrdinal;
    // A capability word is tested with the flags of its own group below: Caps2 with D3DCAPS2_,
    // DevCaps with D3DDEVCAPS_, RasterCaps with D3DPRASTERCAPS_ and so on.
    DWORD      Caps;
    DWORD      Caps2;
    DWORD      Caps3;
    DWORD      PresentationIntervals;
    DWORD      CursorCaps;
    DWORD      DevCaps;
    DWORD      PrimitiveMiscCaps;
    DWORD      RasterCaps;
    // Tested with the D3DPCMPCAPS_ bits, as is AlphaCmpCaps.
    DWORD      ZCmpCaps;
    // Source and destination factors share the D3DPBLENDCAPS_ bits but are reported apart, since a
    // factor may be allowed on one side and not on the other.
    DWORD      SrcBlendCaps;
    DWORD      DestBlendCaps;
    DWORD      AlphaCmpCaps;
    DWORD      ShadeCaps;
    DWORD      TextureCaps;
    DWORD      TextureFilterCaps;
    DWORD      CubeTextureFilterCaps;
    DWORD      VolumeTextureFilterCaps;
    DWORD      TextureAddressCaps;
    DWORD      VolumeTextureAddressCaps;
    DWORD      LineCaps;
    DWORD      MaxTextureWidth;
    DWORD      MaxTextureHeight;
    DWORD      MaxVolumeExtent;
    DWORD      MaxTextureRepeat;
    DWORD      MaxTextureAspectRatio;
    DWORD      MaxAnisotropy;
    float      MaxVertexW;
    float      GuardBandLeft;
    float      GuardBandTop;
    float      GuardBandRight;
    float      GuardBandBottom;
    float      ExtentsAdjust;
    DWORD      StencilCaps;
    DWORD      FVFCaps;
    DWORD      TextureOpCaps;
    // Counts the blend stages, while the next field counts the textures that may be bound
    // together. A stage can work without a texture, so the two may differ and both need checking.
    DWORD      MaxTextureBlendStages;
    DWORD      MaxSimultaneousTextures;
    DWORD      VertexProcessingCaps;
    DWORD      MaxActiveLights;
    DWORD      MaxUserClipPlanes;
    DWORD      MaxVertexBlendMatrices;
    DWORD      MaxVertexBlendMatrixIndex;
    float      MaxPointSize;
    DWORD      MaxPrimitiveCount;
    DWORD      MaxVertexIndex;
    DWORD      MaxStreams;
    DWORD      MaxStreamStride;
    // Compare with D3DVS_VERSION values, and PixelShaderVersion with D3DPS_VERSION ones.
    DWORD      VertexShaderVersion;
    DWORD      MaxVertexShaderConst;
    DWORD      PixelShaderVersion;
    float      MaxPixelShaderValue;
};

// Major in bits 8-15 and minor in bits 0-7, so a later version is a larger number: 1.1 is
// 0xFFFE0101. The upper half separates vertex from pixel versions; do not compare across the two
// kinds.
#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((major) << 8) | (minor))
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((major) << 8) | (minor))

// Each group of flags counts its bits from 1 again, so a flag has a meaning only with its own
// word: 0x2 is the gamma ramp in Caps2 and a pure device in DevCaps.
#define D3DCAPS2_CANRENDERWINDOWED          0x00000001u
#define D3DCAPS2_FULLSCREENGAMMA            0x00000002u
#define D3DCAPS2_CANCALIBRATEGAMMA          0x00000004u
#define D3DCAPS2_DYNAMICTEXTURES            0x00000008u

#define D3DDEVCAPS_HWTRANSFORMANDLIGHT      0x00000001u
#define D3DDEVCAPS_PUREDEVICE               0x00000002u
#define D3DDEVCAPS_DRAWPRIMTLVERTEX         0x00000004u
#define D3DDEVCAPS_HWRASTERIZATION          0x00000008u

#define D3DPMISCCAPS_MASKZ                  0x00000001u
#define D3DPMISCCAPS_CULLNONE               0x00000002u
#define D3DPMISCCAPS_CULLCW                 0x00000004u
#define D3DPMISCCAPS_CULLCCW                0x00000008u
#define D3DPMISCCAPS_COLORWRITEENABLE       0x00000010u
#define D3DPMISCCAPS_CLIPPLANESCALEDPOINTS  0x00000020u
#define D3DPMISCCAPS_TSSARGTEMP             0x00000040u
#define D3DPMISCCAPS_BLENDOP                0x00000080u

#define D3DPRASTERCAPS_DITHER               0x00000001u
#define D3DPRASTERCAPS_ZTEST                0x00000002u
#define D3DPRASTERCAPS_FOGVERTEX            0x00000004u
#define D3DPRASTERCAPS_FOGTABLE             0x00000008u
#define D3DPRASTERCAPS_MIPMAPLODBIAS        0x00000010u
#define D3DPRASTERCAPS_ZBIAS                0x00000020u
#define D3DPRASTERCAPS_FOGRANGE             0x00000040u
#define D3DPRASTERCAPS_ANISOTROPY           0x00000080u
#define D3DPRASTERCAPS_WBUFFER              0x00000100u
#define D3DPRASTERCAPS_WFOG                 0x00000200u
#define D3DPRASTERCAPS_ZFOG                 0x00000400u

// The bit for comparison n of D3DCMPFUNC is 1 << (n - 1): LESSEQUAL is 4 and its bit is 0x8. Keep
// the two lists in step.
#define D3DPCMPCAPS_NEVER                   0x00000001u
#define D3DPCMPCAPS_LESS                    0x00000002u
#define D3DPCMPCAPS_EQUAL                   0x00000004u
#define D3DPCMPCAPS_LESSEQUAL               0x00000008u
#define D3DPCMPCAPS_GREATER                 0x00000010u
#define D3DPCMPCAPS_NOTEQUAL                0x00000020u
#define D3DPCMPCAPS_GREATEREQUAL            0x00000040u
#define D3DPCMPCAPS_ALWAYS                  0x00000080u

// These follow D3DBLEND by the same rule, 1 << (n - 1): SRCALPHA is 5 and its bit is 0x10.
#define D3DPBLENDCAPS_ZERO                  0x00000001u
#define D3DPBLENDCAPS_ONE                   0x00000002u
#define D3DPBLENDCAPS_SRCCOLOR              0x00000004u
#define D3DPBLENDCAPS_INVSRCCOLOR           0x00000008u
#define D3DPBLENDCAPS_SRCALPHA              0x00000010u
#define D3DPBLENDCAPS_INVSRCALPHA           0x00000020u
#define D3DPBLENDCAPS_DESTALPHA             0x00000040u
#define D3DPBLENDCAPS_INVDESTALPHA          0x00000080u
#define D3DPBLENDCAPS_DESTCOLOR             0x00000100u
#define D3DPBLENDCAPS_INVDESTCOLOR          0x00000200u
#define D3DPBLENDCAPS_SRCALPHASAT           0x00000400u

#define D3DPSHADECAPS_COLORGOURAUDRGB       0x00000001u
#define D3DPSHADECAPS_SPECULARGOURAUDRGB    0x00000002u
#define D3DPSHADECAPS_ALPHAGOURAUDBLEND     0x00000004u
#define D3DPSHADECAPS_FOGGOURAUD            0x00000008u

#define D3DPTEXTURECAPS_PERSPECTIVE         0x00000001u
// This bit and SQUAREONLY tell of a restriction and not of an ability: when set, texture sizes
// must be powers of two, or sides equal.
#define D3DPTEXTURECAPS_POW2                0x00000002u
#define D3DPTEXTURECAPS_ALPHA               0x00000004u
#define D3DPTEXTURECAPS_SQUAREONLY          0x00000008u
#define D3DPTEXTURECAPS_ALPHAPALETTE        0x00000010u
#define D3DPTEXTURECAPS_MIPMAP              0x00000020u
#define D3DPTEXTURECAPS_CUBEMAP             0x00000040u
#define D3DPTEXTURECAPS_PROJECTED           0x00000080u

// One word covers three filters: MINF for shrinking, MIPF for going between levels and MAGF for
// enlarging. A filter has its own bit for each use it supports.
#define D3DPTFILTERCAPS_MINFPOINT           0x00000001u
#define D3DPTFILTERCAPS_MINFLINEAR          0x00000002u
#define D3DPTFILTERCAPS_MINFANISOTROPIC     0x00000004u
#define D3DPTFILTERCAPS_MIPFPOINT           0x00000008u
#define D3DPTFILTERCAPS_MIPFLINEAR          0x00000010u
#define D3DPTFILTERCAPS_MAGFPOINT           0x00000020u
#define D3DPTFILTERCAPS_MAGFLINEAR          0x00000040u
#define D3DPTFILTERCAPS_MAGFANISOTROPIC     0x00000080u
#define D3DPTFILTERCAPS_MAGFAFLATCUBIC      0x00000100u
#define D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC   0x00000200u

// Bit 1 << (n - 1) for mode n of D3DTEXTUREADDRESS, so CLAMP, which is 3, has 0x4.
#define D3DPTADDRESSCAPS_WRAP               0x00000001u
#define D3DPTADDRESSCAPS_MIRROR             0x00000002u
#define D3DPTADDRESSCAPS_CLAMP              0x00000004u
#define D3DPTADDRESSCAPS_BORDER             0x00000008u

// Bit 1 << (n - 1) for operation n of D3DSTENCILOP.
#define D3DSTENCILCAPS_KEEP                 0x00000001u
#define D3DSTENCILCAPS_ZERO                 0x00000002u
#define D3DSTENCILCAPS_REPLACE              0x00000004u
#define D3DSTENCILCAPS_INCRSAT              0x00000008u
#define D3DSTENCILCAPS_DECRSAT              0x00000010u
#define D3DSTENCILCAPS_INVERT               0x00000020u
#define D3DSTENCILCAPS_INCR                 0x00000040u
#define D3DSTENCILCAPS_DECR                 0x00000080u

// Matches D3DTEXTUREOP by 1 << (n - 1) as far as SUBTRACT (10, bit 0x200) and no further:
// BLENDDIFFUSEALPHA is operation 12 but has bit 0x400, so the bit cannot be worked out from the
// number after that.
#define D3DTEXOPCAPS_DISABLE                0x00000001u
#define D3DTEXOPCAPS_SELECTARG1             0x00000002u
#define D3DTEXOPCAPS_SELECTARG2             0x00000004u
#define D3DTEXOPCAPS_MODULATE               0x00000008u
#define D3DTEXOPCAPS_MODULATE2X             0x00000010u
#define D3DTEXOPCAPS_MODULATE4X             0x00000020u
#define D3DTEXOPCAPS_ADD                    0x00000040u
#define D3DTEXOPCAPS_ADDSIGNED              0x00000080u
#define D3DTEXOPCAPS_ADDSIGNED2X            0x00000100u
#define D3DTEXOPCAPS_SUBTRACT               0x00000200u
#define D3DTEXOPCAPS_BLENDDIFFUSEALPHA      0x00000400u
#define D3DTEXOPCAPS_BLENDTEXTUREALPHA      0x00000800u
#define D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR 0x00001000u
#define D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA 0x00002000u
#define D3DTEXOPCAPS_BUMPENVMAP             0x00004000u
#define D3DTEXOPCAPS_BUMPENVMAPLUMINANCE    0x00008000u
#define D3DTEXOPCAPS_DOTPRODUCT3            0x00010000u

// The low 16 bits of FVFCaps hold a number, the count of coordinate sets, and not flags.
#define D3DFVFCAPS_TEXCOORDCOUNTMASK        0x0000FFFFu

#define D3DVTXPCAPS_DIRECTIONALLIGHTS       0x00000001u
#define D3DVTXPCAPS_POSITIONALLIGHTS        0x00000002u
#define D3DVTXPCAPS_MATERIALSOURCE7         0x00000004u
#define D3DVTXPCAPS_LOCALVIEWER             0x00000008u

// ---------------------------------------------------------------- vertex formats
#define D3DFVF_POSITION_MASK        0x0000000Eu
// Mask with D3DFVF_POSITION_MASK and compare for equality. A vertex has one kind of position, so
// this and XYZRHW are alternatives and not to be combined.
#define D3DFVF_XYZ                  0x00000002u
// Four floats, the last being the reciprocal of w; such vertices skip transform and lighting.
#define D3DFVF_XYZRHW               0x00000004u
#define D3DFVF_NORMAL               0x00000010u
#define D3DFVF_DIFFUSE              0x00000040u
#define D3DFVF_SPECULAR             0x00000080u
// XYZ, NORMAL, DIFFUSE and TEX2 together are 0x252; masking and shifting right by 8 gives 2
// coordinate sets. Parts lie in memory in the order position, normal, diffuse, specular,
// coordinates, so with two floats a set this vertex takes 12 + 12 + 4 + 16 = 44 bytes.
#define D3DFVF_TEXCOUNT_MASK        0x00000F00u
#define D3DFVF_TEXCOUNT_SHIFT       8
#define D3DFVF_TEX0                 0x00000000u
#define D3DFVF_TEX1                 0x00000100u
#define D3DFVF_TEX2                 0x00000200u
#define D3DFVF_TEX3                 0x00000300u
#define D3DFVF_TEX4                 0x00000400u
#define D3DFVF_TEX5                 0x00000500u
#define D3DFVF_TEX6                 0x00000600u
#define D3DFVF_TEX7                 0x00000700u
#define D3DFVF_TEX8                 0x00000800u
// Coordinate-set sizes, two bits a set from bit 16 (0: two floats).
#define D3DFVF_TEXTUREFORMAT2       0u
// The codes do not follow the float count: 1 float is 3, 2 are 0, 3 are 1 and 4 are 2. Translate
// them through a table or a switch.
#define D3DFVF_TEXTUREFORMAT1       3u
#define D3DFVF_TEXTUREFORMAT3       1u
#define D3DFVF_TEXTUREFORMAT4       2u
#define D3DFVF_TEXCOORDSIZE1(set)   (D3DFVF_TEXTUREFORMAT1 << ((set) * 2 + 16))
// Two floats are code 0, so this adds nothing and the set is not used; it lets a format spell out
// every size.
#define D3DFVF_TEXCOORDSIZE2(set)   (D3DFVF_TEXTUREFORMAT2)
// Three floats in set 1 give 1 << 18, which is 0x40000. Set 7 reaches bits 30 and 31, the top of
// the DWORD.
#define D3DFVF_TEXCOORDSIZE3(set)   (D3DFVF_TEXTUREFORMAT3 << ((set) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE4(set)   (D3DFVF_TEXTUREFORMAT4 << ((set) * 2 + 16))

// ---------------------------------------------------------------- states
enum D3DTRANSFORMSTATETYPE
{
    // The numbers have gaps: 2 and 3, then 16 to 23 for the textures, then 256. They cannot serve
    // as direct indices into a small table; a texture's matrix is TEXTURE0 plus its stage.
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE1,
    D3DTS_TEXTURE2,
    D3DTS_TEXTURE3,
    D3DTS_TEXTURE4,
    D3DTS_TEXTURE5,
    D3DTS_TEXTURE6,
    D3DTS_TEXTURE7,
    D3DTS_WORLD = 256,
};

// Draw calls count primitives and not vertices. For n of them, a point list reads n vertices, a
// line list 2n, a line strip n + 1, a triangle list 3n, and a strip or fan n + 2.
enum D3DPRIMITIVETYPE
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Render states: our own numbers, dense from 1.
enum D3DRENDERSTATETYPE
{
    // An array of D3DRS_COUNT_ entries can be indexed by state, with slot 0 left over. A state
    // added before the end moves the later numbers, so code built with the old ones has to be
    // rebuilt.
    D3DRS_ZENABLE = 1,
    D3DRS_FILLMODE,
    D3DRS_SHADEMODE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_CULLMODE,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_FOGENABLE,
    D3DRS_SPECULARENABLE,
    D3DRS_ZVISIBLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    // Values are passed as DWORDs, so float states such as this one, FOGEND, FOGDENSITY and
    // POINTSIZE carry the float's bits and not a converted number: 1.0 is 0x3F800000.
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_EDGEANTIALIAS,
    D3DRS_ZBIAS,
    D3DRS_RANGEFOGENABLE,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    // The test compares reference with stored value, both first masked by STENCILMASK.
    // STENCILWRITEMASK limits which bits an operation may change.
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    // The constant colour that a stage reads through D3DTA_TFACTOR; one value serves all stages.
    D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,
    D3DRS_CLIPPING,
    D3DRS_LIGHTING,
    D3DRS_AMBIENT,
    D3DRS_FOGVERTEXMODE,
    D3DRS_COLORVERTEX,
    D3DRS_LOCALVIEWER,
    D3DRS_NORMALIZENORMALS,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_VERTEXBLEND,
    // A bit mask, bit n for plane n, and not a switch. SetClipPlane gives the equation, and this
    // state decides whether it clips.
    D3DRS_CLIPPLANEENABLE,
    D3DRS_SOFTWAREVERTEXPROCESSING,
    D3DRS_POINTSIZE,
    // A mask of D3DCOLORWRITEENABLE_ bits: 0xF writes all four channels, 0 leaves the colour alone
    // while depth and stencil can still change.
    D3DRS_COLORWRITEENABLE,
    D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_BLENDOP,
    D3DRS_COUNT_             // one past the last
};

enum D3DTEXTURESTAGESTATETYPE
{
    // Dense from 1 like the render states, but held separately for each stage.
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1,
    D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,
    // The four BUMPENVMAT values form a 2x2 matrix and are floats passed by their bits, as are
    // MIPMAPLODBIAS and the two luminance values.
    D3DTSS_BUMPENVMAT00,
    D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11,
    // Chooses the coordinate set that the stage reads, so two stages may share one set.
    D3DTSS_TEXCOORDINDEX,
    D3DTSS_ADDRESSU,
    D3DTSS_ADDRESSV,
    D3DTSS_BORDERCOLOR,
    D3DTSS_MAGFILTER,
    D3DTSS_MINFILTER,
    D3DTSS_MIPFILTER,
    D3DTSS_MIPMAPLODBIAS,
    D3DTSS_MAXMIPLEVEL,
    D3DTSS_MAXANISOTROPY,
    D3DTSS_BUMPENVLSCALE,
    D3DTSS_BUMPENVLOFFSET,
    D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_ADDRESSW,
    // The third argument, used by the operations that take three, MULTIPLYADD and LERP.
    D3DTSS_COLORARG0,
    D3DTSS_ALPHAARG0,
    // Where the stage's result goes: D3DTA_CURRENT for the next stage, or D3DTA_TEMP to keep it
    // for a later one.
    D3DTSS_RESULTARG,
    D3DTSS_COUNT_            // one past the last
};

enum D3DZBUFFERTYPE { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum D3DFILLMODE { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
// The value names the winding that is dropped, not the one that is kept.
enum D3DCULL { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DFOGMODE { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum D3DMATERIALCOLORSOURCE { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
enum D3DVERTEXBLENDFLAGS { D3DVBF_DISABLE = 0 };
enum D3DBLENDOP { D3DBLENDOP_ADD = 1 };

enum D3DCMPFUNC
{
    // The new value stands on the left: LESS passes when the incoming depth is smaller than the
    // stored one. In the alpha test the pixel's alpha is compared with ALPHAREF.
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

enum D3DSTENCILOP
{
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO,
    D3DSTENCILOP_REPLACE,
    // INCRSAT and DECRSAT stop at the ends of the range, while INCR and DECR wrap: in 8 bits 255
    // goes to 255 with INCRSAT and to 0 with INCR.
    D3DSTENCILOP_INCRSAT,
    D3DSTENCILOP_DECRSAT,
    D3DSTENCILOP_INVERT,
    D3DSTENCILOP_INCR,
    D3DSTENCILOP_DECR,
};

enum D3DBLEND
{
    // The result is source * its factor + destination * its factor. With SRCALPHA and INVSRCALPHA,
    // alpha 0.25, source 1 and destination 0.5 give 0.25 + 0.375 = 0.625.
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE,
    D3DBLEND_SRCCOLOR,
    D3DBLEND_INVSRCCOLOR,
    D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA,
    D3DBLEND_DESTALPHA,
    D3DBLEND_INVDESTALPHA,
    D3DBLEND_DESTCOLOR,
    D3DBLEND_INVDESTCOLOR,
    D3DBLEND_SRCALPHASAT,
};

enum D3DTEXTUREOP
{
    // As a colour operation this ends the chain: the stage and those after it do nothing, and the
    // result so far is the final one.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1,
    D3DTOP_SELECTARG2,
    D3DTOP_MODULATE,
    // Multiplies, doubles and clamps to 1: 0.5 and 0.75 give 0.75. The 4X form multiplies by four
    // instead.
    D3DTOP_MODULATE2X,
    D3DTOP_MODULATE4X,
    D3DTOP_ADD,
    // Adds and takes off one half, so an argument of 0.5 is neutral and smaller ones darken.
    D3DTOP_ADDSIGNED,
    D3DTOP_ADDSIGNED2X,
    D3DTOP_SUBTRACT,
    D3DTOP_ADDSMOOTH,
    D3DTOP_BLENDDIFFUSEALPHA,
    D3DTOP_BLENDTEXTUREALPHA,
    D3DTOP_BLENDFACTORALPHA,
    D3DTOP_BLENDTEXTUREALPHAPM,
    D3DTOP_BLENDCURRENTALPHA,
    D3DTOP_PREMODULATE,
    D3DTOP_MODULATEALPHA_ADDCOLOR,
    D3DTOP_MODULATECOLOR_ADDALPHA,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA,
    D3DTOP_BUMPENVMAP,
    D3DTOP_BUMPENVMAPLUMINANCE,
    D3DTOP_DOTPRODUCT3,
    // arg0 + arg1 * arg2, while LERP is arg0 * arg1 + (1 - arg0) * arg2. Both read the ARG0 stage
    // states.
    D3DTOP_MULTIPLYADD,
    D3DTOP_LERP,
};

// Stage arguments: a source in the low bits, modifiers above.
#define D3DTA_SELECTMASK            0x0000000Fu
// Sources are numbers and not bits: mask with D3DTA_SELECTMASK and compare. DIFFUSE is 0, so it
// cannot be found by testing a bit.
#define D3DTA_DIFFUSE               0x00000000u
// The result of the stage before; at stage 0 it is the diffuse colour.
#define D3DTA_CURRENT               0x00000001u
#define D3DTA_TEXTURE               0x00000002u
#define D3DTA_TFACTOR               0x00000003u
#define D3DTA_SPECULAR              0x00000004u
#define D3DTA_TEMP                  0x00000005u
// Modifiers are added to a source: 0x12 is one minus the texture. ALPHAREPLICATE copies alpha into
// the colour channels before the complement is taken.
#define D3DTA_COMPLEMENT            0x00000010u
#define D3DTA_ALPHAREPLICATE        0x00000020u

enum D3DTEXTUREADDRESS
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
};

enum D3DTEXTUREFILTERTYPE
{
    // As MIPFILTER this turns mipmapping off, so the texture is read from one level.
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
    D3DTEXF_FLATCUBIC = 4,
    D3DTEXF_GAUSSIANCUBIC = 5,
};

enum D3DTEXTURETRANSFORMFLAGS
{
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT1 = 1,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    D3DTTFF_COUNT4 = 4,
    // A flag added to a count: three coordinates with projection are 259.
    D3DTTFF_PROJECTED = 256,
};

#define D3DCOLORWRITEENABLE_RED     0x1u
#define D3DCOLORWRITEENABLE_GREEN   0x2u
#define D3DCOLORWRITEENABLE_BLUE    0x4u
#define D3DCOLORWRITEENABLE_ALPHA   0x8u

// Plane n has the bit D3DCLIPPLANE0 << n, so plane 2 is 0x4 in D3DRS_CLIPPLANEENABLE.
#define D3DCLIPPLANE0               0x1u

// ---------------------------------------------------------------- lights and materials
enum D3DLIGHTTYPE
{
    D3DLIGHT_POINT = 1,
    D3DLIGHT_SPOT = 2,
    D3DLIGHT_DIRECTIONAL = 3,
};

// Which fields count depends on Type: a directional light uses Direction without Position, Range
// or attenuation, a point light the reverse, and Falloff, Theta and Phi matter for spots.
struct D3DLIGHT8
{
    D3DLIGHTTYPE  Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR     Position;
    D3DVECTOR     Direction;
    float         Range;
    float         Falloff;
    // Brightness at distance d is 1 / (A0 + A1 * d + A2 * d * d). With 1, 0 and 0.25 a surface at
    // distance 2 gets half. The three must not all be zero, or the divisor vanishes.
    float         Attenuation0;
    float         Attenuation1;
    float         Attenuation2;
    // Full cone angles in radians: full light inside Theta, none outside Phi, and Falloff shapes
    // the change between them.
    float         Theta;
    float         Phi;
};

struct D3DMATERIAL8
{
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float         Power;
};

// ---------------------------------------------------------------- vertex-shader declarations
// A declaration is a stream of 32-bit tokens ended by D3DVSD_END(). The
// token's kind is in its top three bits.
#define D3DVSD_TOKENTYPESHIFT       29
// Read the kind as token >> D3DVSD_TOKENTYPESHIFT before looking at other bits, whose meaning
// depends on it.
#define D3DVSD_TOKEN_NOP            0u
#define D3DVSD_TOKEN_STREAM         1u
#define D3DVSD_TOKEN_STREAMDATA     2u
#define D3DVSD_TOKEN_TESSELLATOR    3u
// The raw values after this token, four for each register, can have any bit pattern, even that of
// an end token. A reader must step over count * 4 DWORDs before it looks for the next token.
#define D3DVSD_TOKEN_CONSTMEM       4u
#define D3DVSD_TOKEN_EXT            5u
#define D3DVSD_TOKEN_END            7u

#define D3DVSD_NOP()                0x00000000u
// All bits set, so the top three give 7, D3DVSD_TOKEN_END.
#define D3DVSD_END()                0xFFFFFFFFu
// Stream 1 gives 0x20000001. The data tokens after it describe that stream until the next stream
// token.
#define D3DVSD_STREAM(stream)       ((D3DVSD_TOKEN_STREAM << D3DVSD_TOKENTYPESHIFT) | (DWORD)(stream))
#define D3DVSD_STREAM_TESS()        ((D3DVSD_TOKEN_STREAM << D3DVSD_TOKENTYPESHIFT) | 0x10000000u)
// Data: register in bits 0-4, type in bits 16-19; a skip has bit 28 and the
// DWORD count in bits 16-19.
#define D3DVSD_REG(reg, type)       ((D3DVSD_TOKEN_STREAMDATA << D3DVSD_TOKENTYPESHIFT) | ((DWORD)(type) << 16) | (DWORD)(reg))
// Skipping two DWORDs gives 0x50020000. Test bit 28 first, since bits 16-19 are a count here and a
// type in D3DVSD_REG.
#define D3DVSD_SKIP(count)          ((D3DVSD_TOKEN_STREAMDATA << D3DVSD_TOKENTYPESHIFT) | 0x10000000u | ((DWORD)(count) << 16))
// Constants: the first register in bits 0-6, the count of four-float
// registers in bits 25-28; the values follow as raw tokens.
#define D3DVSD_CONST(reg, count)    ((D3DVSD_TOKEN_CONSTMEM << D3DVSD_TOKENTYPESHIFT) | ((DWORD)(count) << 25) | (DWORD)(reg))
#define D3DVSD_TESSNORMAL(in, out)  ((D3DVSD_TOKEN_TESSELLATOR << D3DVSD_TOKENTYPESHIFT) | ((DWORD)(in) << 20) | ((DWORD)(out)))
#define D3DVSD_TESSUV(reg)          ((D3DVSD_TOKEN_TESSELLATOR << D3DVSD_TOKENTYPESHIFT) | 0x10000000u | (DWORD)(reg))

// Register numbers for vertex data. Coordinate set n is 6 + n, so the eight sets end at 13.
#define D3DVSDE_POSITION            0
#define D3DVSDE_BLENDWEIGHT         1
#define D3DVSDE_NORMAL              2
#define D3DVSDE_PSIZE               3
#define D3DVSDE_DIFFUSE             4
#define D3DVSDE_SPECULAR            5
#define D3DVSDE_TEXCOORD0           6
#define D3DVSDE_TEXCOORD1           7
#define D3DVSDE_TEXCOORD2           8
#define D3DVSDE_TEXCOORD3           9
#define D3DVSDE_TEXCOORD4           10
#define D3DVSDE_TEXCOORD5           11
#define D3DVSDE_TEXCOORD6           12
#define D3DVSDE_TEXCOORD7           13

// FLOAT1 to FLOAT4 are 0 to 3, so such an element takes (type + 1) * 4 bytes. D3DCOLOR and UBYTE4
// take 4 bytes, the first read as fractions from 0 to 1 and the second as whole values from 0 to
// 255.
#define D3DVSDT_FLOAT1              0
#define D3DVSDT_FLOAT2              1
#define D3DVSDT_FLOAT3              2
#define D3DVSDT_FLOAT4              3
#define D3DVSDT_D3DCOLOR            4
#define D3DVSDT_UBYTE4              5

// ---------------------------------------------------------------- interfaces
struct IDirect3D8;
// Named ahead because the interfaces mention one another in their signatures.
struct IDirect3DDevice8;
struct IDirect3DSurface8;
struct IDirect3DBaseTexture8;
struct IDirect3DTexture8;
struct IDirect3DCubeTexture8;
struct IDirect3DVertexBuffer8;
struct IDirect3DIndexBuffer8;

// Answers questions about adapters and makes devices; it draws nothing itself. Check modes and
// formats here before CreateDevice, because a device is made for one combination of them.
struct IDirect3D8 : IUnknown
{
    virtual UINT    GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) = 0;
    virtual UINT    GetAdapterModeCount(UINT adapter) = 0;
    // mode runs from 0 to GetAdapterModeCount - 1.
    virtual HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resource, D3DFORMAT format) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTarget, D3DFORMAT depthStencil) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) = 0;
    // On success the caller holds a reference to the device and must release it.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) = 0;
};

struct IDirect3DResource8 : IUnknown
{
    virtual HRESULT         GetDevice(IDirect3DDevice8** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

// The common base of flat and cube textures, which lets SetTexture and GetTexture handle either;
// GetType tells them apart.
struct IDirect3DBaseTexture8 : IDirect3DResource8
{
    virtual DWORD GetLevelCount() = 0;
};

// Derives from IUnknown and not from IDirect3DResource8, so it has GetDevice but no GetType and
// cannot be passed where a resource is expected.
struct IDirect3DSurface8 : IUnknown
{
    virtual HRESULT GetDevice(IDirect3DDevice8** device) = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // In Direct3D 8 a null rect locks the whole surface, and with a rect pBits points at its top
    // left corner. The pointer holds until UnlockRect.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DTexture8 : IDirect3DBaseTexture8
{
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    // Level 0 is the largest, and each further one halves the sides down to 1. The surface comes
    // with a reference that the caller releases.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

struct IDirect3DCubeTexture8 : IDirect3DBaseTexture8
{
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
};

struct IDirect3DVertexBuffer8 : IDirect3DResource8
{
    // Offset and size 0 lock the whole buffer.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DIndexBuffer8 : IDirect3DResource8
{
    // Offset and size are in bytes and not in indices: index 10 of a 16-bit buffer is at offset
    // 20.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DDevice8 : IUnknown
{
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT    GetAvailableTextureMem() = 0;
    virtual HRESULT GetDirect3D(IDirect3D8** d3d) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS8* caps) = 0;
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
    // Uses the same record as CreateDevice to change size or mode, or to recover a lost device.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty) = 0;
    // The surface comes with a reference; one that is not released can stand in the way of a later
    // Reset.
    virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) = 0;
    virtual void    SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void    GetGammaRamp(D3DGAMMARAMP* ramp) = 0;

    // In Direct3D 8 levels 0 asks for the whole chain down to 1x1, which for 256x256 is nine
    // levels.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture8** texture) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture8** texture) = 0;
    // length is in bytes. The fvf may be 0 when the vertex layout comes from a shader declaration.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer8** buffer) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer8** buffer) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                       BOOL lockable, IDirect3DSurface8** surface) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                              IDirect3DSurface8** surface) = 0;

    // A null depth surface draws without depth and stencil.
    virtual HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) = 0;
    // This and GetDepthStencilSurface add a reference, so a caller who saves the targets to
    // restore them later must release both.
    virtual HRESULT GetRenderTarget(IDirect3DSurface8** target) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) = 0;

    // In Direct3D 8 drawing belongs between BeginScene and EndScene, which come in pairs and do
    // not nest.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A count of 0 with null rects clears the whole viewport, not the whole target when the
    // viewport is smaller.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
    // Apart from this switch, D3DRS_LIGHTING must be on for a light to have an effect.
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    // Four floats a, b, c, d; points with ax + by + cz + dw >= 0 are kept.
    virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    // Null empties the stage.
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) = 0;
    virtual HRESULT SetCurrentTexturePalette(UINT palette) = 0;

    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) = 0;
    // minIndex and vertices describe the range of vertices that the indices touch, while
    // startIndex and count choose what is drawn.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                         UINT count) = 0;
    // Reads vertices from the caller's memory, stride bytes apart, with no vertex buffer.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                           const void* indices, D3DFORMAT indexFormat, const void* data,
                                           UINT stride) = 0;

    // In Direct3D 8 a null function keeps the fixed pipeline and uses the declaration alone to
    // describe the vertex layout.
    virtual HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle,
                                       DWORD usage) = 0;
    // An FVF code or a vertex-shader handle.
    virtual HRESULT SetVertexShader(DWORD handle) = 0;
    virtual HRESULT GetVertexShader(DWORD* handle) = 0;
    virtual HRESULT DeleteVertexShader(DWORD handle) = 0;
    // count is in registers of four floats, so a 4x4 matrix takes 4.
    virtual HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) = 0;
    // Handle 0 goes back to the texture stages.
    virtual HRESULT SetPixelShader(DWORD handle) = 0;
    virtual HRESULT GetPixelShader(DWORD* handle) = 0;
    virtual HRESULT DeletePixelShader(DWORD handle) = 0;
    virtual HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) = 0;

    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) = 0;
    // baseVertex is added to each index before the vertex is fetched: index 5 with base 100 reads
    // vertex 105. It is set here and not given with the draw call.
    virtual HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) = 0;
};

// Null when Direct3D 8 cannot run here (no display, or a GL that lacks what
// the layer needs) or for another SDK version.
IDirect3D8* Direct3DCreate8(UINT sdkVersion);
