// Fuzz target for the lives of server objects: the input is a program of
// spawns, names, callbacks, target firings, moves and frees, so that uses,
// thinks and relays free their callers, themselves and each other in every
// order. The address sanitizer watches that nothing reads a freed object.
#include <cstddef>
#include <cstdint>
#include "FuzzDoubles.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"

namespace {

const char* const kNames[] = {"a", "b", "c", "d"};

void UseNothing(CSObject*, CSObject*, CSObject*) {}
void UseRelay(CSObject* self, CSObject*, CSObject* activator) { G_UseTargets(self, activator); }
void UseFreeCaller(CSObject*, CSObject* other, CSObject*) { G_FreeObject(other); }
void UseFreeSelf(CSObject* self, CSObject*, CSObject*) { G_FreeObject(self); }
void UseMarkSelf(CSObject* self, CSObject*, CSObject*) { self->freed = 1; }
void UsePick(CSObject* self, CSObject*, CSObject*)
{
    for (CSObject* o = G_PickAllTarget(self->target); o; o = o->pickChain)
        o->flags++;
}
const UseFunc kUses[] = {UseNothing, UseRelay, UseFreeCaller, UseFreeSelf, UseMarkSelf, UsePick};

void ThinkFreeSelf(CSObject* self) { G_FreeObject(self); }
void ThinkFire(CSObject* self) { G_UseTargets(self, self); }
void ThinkMark(CSObject* self) { self->freed = 1; }
// Frees the next object of the table (or the last, from the last).
void ThinkFreeOther(CSObject* self)
{
    for (int i = self->s.Id + 1; i < gServer.num_objects; i++)
        if (CSObject* o = gServer.mpObjects[i]) {
            G_FreeObject(o);
            return;
        }
}
const ThinkFunc kThinks[] = {ThinkFreeSelf, ThinkFire, ThinkMark, ThinkFreeOther};

// The live object of a slot picked by a byte, or null.
CSObject* Pick(uint8_t b)
{
    int n = gServer.num_objects > 1 ? gServer.num_objects : 1;
    return gServer.mpObjects[b % n];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartServer();
    gServer.mfResetServer();
    InitStringPool();
    gPrGlobals.time = 10;

    for (size_t i = 0; i + 2 < size; i += 3) {
        uint8_t op = data[i], x = data[i + 1], y = data[i + 2];
        CSObject* o = Pick(x);
        switch (op % 7) {
        case 0:
            if (CSObject* s = G_SpawnObject()) {
                s->targetname = kNames[x & 3];
                s->target = (y & 4) ? kNames[y & 3] : nullptr;
                s->use = kUses[(x >> 2) % 6];
            }
            break;
        case 1:
            if (o)
                o->use = kUses[y % 6];
            break;
        case 2:
            if (o)
                G_UseTargets(o, Pick(y));
            break;
        case 3:
            if (o && o->s.Id > 0)
                G_FreeObject(o);
            break;
        case 4:
            if (o && o->s.Id > 0) {
                o->think = kThinks[y % 4];
                o->movetype = (y & 16) ? 6 : 0;   // tossed, or not moving
                o->nextthink = gPrGlobals.time - 0.05f * (y & 3);
            }
            break;
        case 5:
            if (o && o->s.Id > 0) {
                // As the server's object pass moves it.
                CDeferredFrees deferred;
                o->mfMove();
            }
            break;
        case 6:
            if (o)
                o->target = kNames[y & 3];
            break;
        }
    }
    gServer.mfFreeAllObjects();
    return 0;
}
