// Fuzz target for entity text: every block the reader finds is applied to a
// fresh server object as level map keys and as save fields, with unknown
// keys refused quietly. The engine services are doubles (FuzzDoubles.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "FuzzDoubles.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"

// ---------------------------------------------------------------- target

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartServer();
    gServer.mfResetServer();
    InitStringPool();
    gbHandleUnknownMapKeys = 0;

    char* text = (char*)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;

    CEntityDictionary dict;
    for (const char* p = text; (p = CSObject::mfParse(&dict, p));) {
        CSObject* map = new CSObject();
        map->mfApplyMapKeys(&dict);
        delete map;
        CSObject* saved = new CSObject();
        saved->mfApplyFields(&dict);
        saved->mfResolveSaveReferences();
        delete saved;
    }
    free(text);
    return 0;
}
