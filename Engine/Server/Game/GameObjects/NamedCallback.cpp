#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include <strings.h>

// The head; a plain pointer that is null before any registration runs.
static CNamedCallback* gpCallbackHead;

CNamedCallback::CNamedCallback(NamedFunction function, const char* name)
    : mpNext(gpCallbackHead), mpName(name), mpFunction(function)
{
    gpCallbackHead = this;
}

// The list stays as it is: registrars live to the end of the program.
CNamedCallback::~CNamedCallback() {}

NamedFunction FindCallbackByName(const char* name)
{
    if (!name)
        return nullptr;
    for (CNamedCallback* c = gpCallbackHead; c; c = c->mpNext)
        if (c->mpName && !strcasecmp(c->mpName, name))
            return c->mpFunction;
    return nullptr;
}

const char* FindCallbackName(NamedFunction function)
{
    if (!function)
        return nullptr;
    for (CNamedCallback* c = gpCallbackHead; c; c = c->mpNext)
        if (c->mpFunction == function)
            return c->mpName;
    return nullptr;
}
