// COM's library calls over a table of class factories.
#include "Platform/Win32/COM.h"
#include <cstring>
#include <mutex>

// Keeps class ids with their factories and the count of initialisations in one table behind one
// mutex. Providers register factories at any time, even before main; creation works only while the
// count is above zero. CoCreateInstance finds the factory under the lock and runs it after letting
// go.
const GUID IID_IUnknown = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

bool operator==(const GUID& a, const GUID& b)
{
    // A byte comparison is enough because the 16 bytes of a GUID hold no padding.
    return !memcmp(&a, &b, sizeof(GUID));
}

namespace {

struct SClassEntry
{
    GUID       clsid;
    COMFactory factory;
};

enum { MAX_CLASSES = 32 };

// Function-local, so registrations from any static initialiser find it built.
struct SClassTable
{
    std::mutex  lock;
    SClassEntry entries[MAX_CLASSES];
    int         count = 0;
    int         inits = 0;
};

SClassTable& Table()
{
    static SClassTable table;
    return table;
}

} // namespace

void CoRegisterClassFactory(REFCLSID clsid, COMFactory factory)
{
    SClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    for (int i = 0; i < t.count; i++)
        if (t.entries[i].clsid == clsid)
        {
            t.entries[i].factory = factory;
            return;
        }
    // With the table full a new id is not stored, and creating it gives REGDB_E_CLASSNOTREG.
    if (t.count < MAX_CLASSES)
        t.entries[t.count++] = { clsid, factory };
}

HRESULT CoInitialize(void*)
{
    SClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    // The first call gives S_OK and later ones S_FALSE; both count, so both need a CoUninitialize.
    return t.inits++ ? S_FALSE : S_OK;
}

void CoUninitialize()
{
    SClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    if (t.inits > 0)
        t.inits--;
}

int CoInitializeCount()
{
    SClassTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.inits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    COMFactory factory = nullptr;
    {
        SClassTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        if (!t.inits)
            return CO_E_NOTINITIALIZED;
        for (int i = 0; i < t.count; i++)
            if (t.entries[i].clsid == clsid)
                factory = t.entries[i].factory;
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // Called outside the lock, because a factory that itself creates or registers a class would
    // otherwise deadlock on the mutex.
    return factory(iid, out);
}
