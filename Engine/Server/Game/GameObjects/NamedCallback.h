#pragma once
// Callbacks by name: every think, touch, use, blocked, pain and die function
// that save games may store registers here under a name.

typedef void (*NamedFunction)();

class CNamedCallback
{
public:
    CNamedCallback*  mpNext;
    const char*      mpName;
    NamedFunction    mpFunction;

    CNamedCallback(NamedFunction function, const char* name);
    template <class F>
    CNamedCallback(F function, const char* name)
        : CNamedCallback(reinterpret_cast<NamedFunction>(function), name) {}
    ~CNamedCallback();
};

// The function of the first registration of that name (any case); null for
// none.
NamedFunction FindCallbackByName(const char* name);
// The name of the first registration of that function; null for none.
const char*   FindCallbackName(NamedFunction function);
template <class F>
inline const char* FindCallbackName(F function)
{
    return FindCallbackName(reinterpret_cast<NamedFunction>(function));
}

// Registers a function under its own name from a static initialiser.
#define REGISTER_CALLBACK(func) static CNamedCallback gCallback_##func(func, #func)
