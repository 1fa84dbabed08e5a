#pragma once
// The A3D 3.0 root, listener, sources and geometry over OpenAL Soft. The
// root reports a software device: no hardware acceleration, no hardware
// reflections. The geometry keeps its matrix; its rotation also turns the
// listener's and the sources' positions and orientations, so that all meet
// in one frame; its scale applies to geometry vertices only. Lists keep
// their triangles after the matrix; the lists called since the root's Clear
// occlude: at Flush a positioned source whose straight path to the listener
// crosses one of their triangles plays at that triangle's material
// occlusion pair (gain, high-frequency gain). No reflections are rendered.
#include <cstdint>
#include "Platform/Win32/COM.h"
#include "Platform/WinMM/WaveOut.h"

extern const GUID CLSID_A3dApi;
extern const GUID IID_IA3d4;
extern const GUID IID_IA3dGeom;
extern const GUID IID_IA3dListener;

#define A3D_SINGLE              0
#define A3D_LOOPED              1
#define A3DSTATUS_PLAYING       0x00000001u
#define A3DSOURCE_TYPEDEFAULT   0
#define A3DSOURCE_RENDERMODE_A3D       0x00000001u
#define A3DSOURCE_RENDERMODE_NATIVE    0x00000020u   // plays as it is, unspatialised

#define A3D_CL_NORMAL           1
#define A3D_1ST_REFLECTIONS     0x00000002u
#define A3D_OCCLUSIONS          0x00000040u
#define A3D_DIRECT_PATH_A3D     0x00000080u

#define A3D_TRIANGLES           3
// Polygon marks of the triangles that follow.
#define A3DPOLY_OCCLUDE         0x00000040u
#define A3DPOLY_REFLECT         0x00000002u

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

// A recorded run of geometry: Begin drops what it held and records what the
// geometry sends until End; Call adds it to the frame's occluders.
struct IA3dList : IUnknown
{
    virtual HRESULT Begin() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT Call() = 0;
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
    virtual HRESULT Scale3f(float x, float y, float z) = 0;
    virtual HRESULT NewList(IA3dList** list) = 0;
    virtual HRESULT BindMaterial(IA3dMaterial* material) = 0;
    // Primitives: A3D_TRIANGLES, three vertices a triangle, into the list
    // being recorded (nothing is kept outside a list).
    virtual HRESULT Begin(DWORD primitive) = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT SetPolygonMarks(DWORD marks) = 0;
    virtual HRESULT Tag(uintptr_t tag) = 0;
    virtual HRESULT Vertex3f(float x, float y, float z) = 0;
};

struct IA3dListener : IUnknown
{
    virtual HRESULT SetPosition3f(float x, float y, float z) = 0;
    virtual HRESULT SetOrientation6f(float fx, float fy, float fz, float ux, float uy, float uz) = 0;
    virtual HRESULT SetVelocity3f(float x, float y, float z) = 0;
};

struct IA3dSource : IUnknown
{
    virtual HRESULT SetWaveFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT AllocateWaveData(int bytes) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) = 0;
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    virtual HRESULT Play(int mode) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT SetPosition3f(float x, float y, float z) = 0;
    virtual HRESULT SetVelocity3f(float x, float y, float z) = 0;
    virtual HRESULT SetOrientation6f(float fx, float fy, float fz, float ux, float uy, float uz) = 0;
    virtual HRESULT SetCone(float inside, float outside, float outsideGain) = 0;
    virtual HRESULT SetMinMaxDistance(float min, float max, DWORD mode) = 0;
    virtual HRESULT SetRenderMode(DWORD mode) = 0;
    virtual HRESULT SetGain(float gain) = 0;
    // High frequencies' gain, 0..1.
    virtual HRESULT SetEq(float eq) = 0;
    virtual HRESULT SetDopplerScale(float scale) = 0;
};

struct IA3d4 : IUnknown
{
    virtual HRESULT NewSource(DWORD type, IA3dSource** source) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Init(const GUID* device, DWORD features, DWORD flags) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetHardwareCaps(A3DCAPS_HARDWARE* caps) = 0;
    virtual BOOL    IsFeatureAvailable(DWORD feature) = 0;
    virtual HRESULT SetCompatibilityValue(DWORD key, DWORD value) = 0;
    virtual HRESULT SetDopplerScale(float scale) = 0;
};

// The kit's registration of its COM objects.
HRESULT A3dRegister();

// Test hooks: a source's gain and high-frequency gain as OpenAL has them,
// and its position in OpenAL's frame.
float A3dTestGain(IA3dSource* source);
float A3dTestEq(IA3dSource* source);

// Test hooks: the triangles of the frame's lists (called since the last Clear).
struct SA3dTriangle
{
    float     v[3][3];      // after the matrix
    DWORD     marks;
    uintptr_t tag;
    float     occlusion[2]; // the bound material's pair when the triangle was sent
};
int  A3dTestFrameTriangles(const SA3dTriangle** out, int max);
// Whether a source was occluded at the last Flush.
bool A3dTestOccluded(IA3dSource* source);
