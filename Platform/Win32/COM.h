#pragma once
// The part of COM the engine calls: result codes, class and interface ids,
// the root interface and the three library calls. Objects come from
// factories registered by class id by the layers that provide them.
#include "Platform/Win32/Win32.h"

typedef LONG HRESULT;

#define S_OK                    ((HRESULT)0)
#define S_FALSE                 ((HRESULT)1)
#define E_NOTIMPL               ((HRESULT)0x80004001u)
#define E_NOINTERFACE           ((HRESULT)0x80004002u)
#define E_POINTER               ((HRESULT)0x80004003u)
#define E_FAIL                  ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY           ((HRESULT)0x8007000Eu)
#define E_INVALIDARG            ((HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION   ((HRESULT)0x80040110u)
#define REGDB_E_CLASSNOTREG     ((HRESULT)0x80040154u)
#define CO_E_NOTINITIALIZED     ((HRESULT)0x800401F0u)
#define FAILED(hr)              ((HRESULT)(hr) < 0)
#define SUCCEEDED(hr)           ((HRESULT)(hr) >= 0)

#define CLSCTX_INPROC_SERVER    0x1u

struct GUID
{
    DWORD          Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char  Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
typedef const GUID& REFGUID;
typedef const GUID& REFCLSID;
typedef const GUID& REFIID;
bool operator==(const GUID& a, const GUID& b);

extern const GUID IID_IUnknown;

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual DWORD   AddRef() = 0;
    virtual DWORD   Release() = 0;
protected:
    virtual ~IUnknown() {}
};

// A factory makes a new object of its class and gives the interface asked
// for (one reference), or fails with the code COM would give.
typedef HRESULT (*COMFactory)(REFIID iid, void** out);
// Registration of a class id's factory; a second registration of an id
// replaces the first. Safe from static initialisers.
void CoRegisterClassFactory(REFCLSID clsid, COMFactory factory);

// CoInitialize counts its calls; CoUninitialize undoes one. Objects that are
// alive stay alive: they are released by their users.
HRESULT CoInitialize(void* reserved);
void    CoUninitialize();
// Without CoInitialize: CO_E_NOTINITIALIZED. An unknown class:
// REGDB_E_CLASSNOTREG. An outer object: CLASS_E_NOAGGREGATION.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
// The count of CoInitialize calls not yet undone (for tests).
int     CoInitializeCount();

// A COM object of interface I: counted references, deleted at the last
// Release.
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

protected:
    // QueryInterface's common form: this object for its own id and the
    // root's; any other id is the owner's to answer (no owner: E_NOINTERFACE).
    HRESULT mfQuery(REFIID iid, REFIID own, void** out, IUnknown* owner = nullptr)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == own)
        {
            AddRef();
            *out = static_cast<I*>(this);
            return S_OK;
        }
        return owner ? owner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
};
