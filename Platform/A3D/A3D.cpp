// The A3D root and geometry.
#include "Platform/A3D/A3D.h"
#include "Platform/DSound/ALStream.h"

const GUID CLSID_A3dApi = { 0x4E6F7276, 0x0101, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 1 } };
const GUID IID_IA3d4 = { 0x4E6F7276, 0x0102, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 2 } };
const GUID IID_IA3dGeom = { 0x4E6F7276, 0x0103, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 3 } };
const GUID IID_IA3dListener = { 0x4E6F7276, 0x0104, 0x4133, { 'N', 'o', 'r', 'v', 'a', 'A', '3', 4 } };

namespace {

template <class I> class CRefCounted : public I
{
public:
    DWORD mnRefs = 1;
    DWORD AddRef() override { return ++mnRefs; }
    DWORD Release() override
    {
        DWORD n = --mnRefs;
        if (!n)
            delete this;
        return n;
    }
};

class CMaterial : public CRefCounted<IA3dMaterial>
{
public:
    float mOcclusion[2] = { 1, 1 }, mReflectance[2] = { 1, 1 };
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IUnknown))
            return E_NOINTERFACE;
        AddRef();
        *out = (IA3dMaterial*)this;
        return S_OK;
    }
    HRESULT SetOcclusion(float g, float hf) override
    {
        mOcclusion[0] = g, mOcclusion[1] = hf;
        return S_OK;
    }
    HRESULT SetReflectance(float g, float hf) override
    {
        mReflectance[0] = g, mReflectance[1] = hf;
        return S_OK;
    }
};

class CRoot;

class CGeom : public CRefCounted<IA3dGeom>
{
public:
    IUnknown* mpRoot;
    DWORD     mnFeatures = 0;
    float     mflDelay = 1, mflGain = 1, mflBloat = 0;
    float     mMatrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    DWORD     mnOcclusionLevels = 0, mnReflectionLevels = 0;

    explicit CGeom(IUnknown* root) : mpRoot(root) { root->AddRef(); }
    ~CGeom() override { mpRoot->Release(); }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IA3dGeom)
        {
            AddRef();
            *out = (IA3dGeom*)this;
            return S_OK;
        }
        return mpRoot->QueryInterface(iid, out);
    }
    HRESULT Enable(DWORD f) override
    {
        mnFeatures |= f;
        return S_OK;
    }
    HRESULT Disable(DWORD f) override
    {
        mnFeatures &= ~f;
        return S_OK;
    }
    HRESULT SetReflectionDelayScale(float s) override
    {
        mflDelay = s;
        return S_OK;
    }
    HRESULT SetReflectionGainScale(float s) override
    {
        mflGain = s;
        return S_OK;
    }
    HRESULT NewMaterial(IA3dMaterial** m) override
    {
        if (!m)
            return E_POINTER;
        *m = new CMaterial;
        return S_OK;
    }
    HRESULT LoadIdentity() override
    {
        for (int i = 0; i < 16; i++)
            mMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
        return S_OK;
    }
    HRESULT Rotate3f(float, float, float, float) override { return S_OK; }
    HRESULT SetBloat(float b) override
    {
        mflBloat = b;
        return S_OK;
    }
    HRESULT SetOcclusionLevels(DWORD n) override
    {
        mnOcclusionLevels = n;
        return S_OK;
    }
    HRESULT SetReflectionLevels(DWORD n) override
    {
        mnReflectionLevels = n;
        return S_OK;
    }
};

class CRoot : public CRefCounted<IA3d4>
{
public:
    int   mbInit = 0;
    int   mbDevice = 0;
    float mflDoppler = 1;

    ~CRoot() override
    {
        if (mbDevice)
            ALOutReleaseDevice();
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IA3d4)
        {
            AddRef();
            *out = (IA3d4*)this;
            return S_OK;
        }
        if (iid == IID_IA3dGeom)
        {
            *out = (IA3dGeom*)new CGeom(this);
            return S_OK;
        }
        return E_NOINTERFACE;     // the listener is not here yet
    }
    HRESULT Init(const GUID*, DWORD, DWORD) override
    {
        if (mbInit)
            return E_FAIL;
        if (!ALOutAcquireDevice())
            return E_FAIL;
        mbDevice = 1;
        mbInit = 1;
        return S_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (!mbInit)
            return CO_E_NOTINITIALIZED;
        return level == A3D_CL_NORMAL ? S_OK : E_INVALIDARG;
    }
    HRESULT GetHardwareCaps(A3DCAPS_HARDWARE* caps) override
    {
        if (!caps || caps->dwSize != sizeof(A3DCAPS_HARDWARE))
            return E_INVALIDARG;
        DWORD size = caps->dwSize;
        *caps = {};
        caps->dwSize = size;
        caps->dwFlags = 0;    // a software device
        caps->dwMaxSources = 256;
        caps->dwMax3DSources = 256;
        caps->dwFrequencyMin = 8000;
        caps->dwFrequencyMax = 192000;
        return S_OK;
    }
    BOOL IsFeatureAvailable(DWORD feature) override
    {
        return feature != A3D_1ST_REFLECTIONS;
    }
    HRESULT SetCompatibilityValue(DWORD, DWORD) override { return S_OK; }
    HRESULT SetDopplerScale(float s) override
    {
        mflDoppler = s;
        return S_OK;
    }
};

HRESULT CreateRoot(REFIID iid, void** out)
{
    CRoot* r = new CRoot;
    HRESULT hr = r->QueryInterface(iid, out);
    r->Release();
    return hr;
}

} // namespace

HRESULT A3dRegister()
{
    CoRegisterClassFactory(CLSID_A3dApi, CreateRoot);
    return S_OK;
}
