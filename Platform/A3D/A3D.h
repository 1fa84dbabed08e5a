#pragma once
// The A3D 3.0 root and its geometry over OpenAL Soft. The root reports a
// software device: no hardware acceleration, no hardware reflections. The
// listener, the sources and the occlusion of the geometry lists are not
// here yet: the root gives no listener, so the device refuses to open.
#include "Platform/Win32/COM.h"

extern const GUID CLSID_A3dApi;
extern const GUID IID_IA3d4;
extern const GUID IID_IA3dGeom;
extern const GUID IID_IA3dListener;

#define A3D_CL_NORMAL           1
#define A3D_1ST_REFLECTIONS     0x00000002u
#define A3D_OCCLUSIONS          0x00000040u
#define A3D_DIRECT_PATH_A3D     0x00000080u

#define A3D_HW_FLAG_ACCELERATED 0x00000008u
#define A3D_HW_FLAG_GEOMETRY    0x00000020u

// 36 bytes, the first word its size.
struct A3DCAPS_HARDWARE
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxBufferSize;
    DWORD dwMaxSources;
    DWORD dwMax3DSources;
    DWORD dwMaxReflections;
    DWORD dwFrequencyMin;
    DWORD dwFrequencyMax;
    DWORD dwReserved;
};
static_assert(sizeof(A3DCAPS_HARDWARE) == 36, "A3D hardware caps are 36 bytes");

struct IA3dMaterial : IUnknown
{
    virtual HRESULT SetOcclusion(float gain, float highFrequencyGain) = 0;
    virtual HRESULT SetReflectance(float gain, float highFrequencyGain) = 0;
};

struct IA3dGeom : IUnknown
{
    virtual HRESULT Enable(DWORD feature) = 0;
    virtual HRESULT Disable(DWORD feature) = 0;
    virtual HRESULT SetReflectionDelayScale(float scale) = 0;
    virtual HRESULT SetReflectionGainScale(float scale) = 0;
    virtual HRESULT NewMaterial(IA3dMaterial** material) = 0;
    virtual HRESULT LoadIdentity() = 0;
    virtual HRESULT Rotate3f(float degrees, float x, float y, float z) = 0;
    virtual HRESULT SetBloat(float bloat) = 0;
    virtual HRESULT SetOcclusionLevels(DWORD levels) = 0;
    virtual HRESULT SetReflectionLevels(DWORD levels) = 0;
};

struct IA3d4 : IUnknown
{
    virtual HRESULT Init(const GUID* device, DWORD features, DWORD flags) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetHardwareCaps(A3DCAPS_HARDWARE* caps) = 0;
    virtual BOOL    IsFeatureAvailable(DWORD feature) = 0;
    virtual HRESULT SetCompatibilityValue(DWORD key, DWORD value) = 0;
    virtual HRESULT SetDopplerScale(float scale) = 0;
};

// The kit's registration of its COM objects.
HRESULT A3dRegister();
