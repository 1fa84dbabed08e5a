// libFuzzer target: a MailBox's two files. The input is split at its first
// zero byte into "EventHeap.sve" and "Events.map"; the MailBox loads them,
// is cleaned, takes a posting and is saved again. Nothing in the files may
// crash the pool, overrun it or leave it inconsistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "BotFuzzWorld.h"
#include "Engine/Server/PrGlobals.h"
#include "System/Win32/SystemDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* zero = (const uint8_t*)memchr(data, 0, size);
    size_t first = zero ? (size_t)(zero - data) : size;
    FuzzWrite("EventHeap.sve", data, first);
    FuzzWrite("Events.map", zero ? zero + 1 : data, zero ? size - first - 1 : 0);
    static CS_VP_Ideal_Bot_Object* bot = FuzzBot();
    CWorld_Event_Heap& box = bot->mWorld.MailBox;
    box.mfInit(32);
    box.mfLoad(FuzzFolder().c_str());
    int used = 0;
    for (CWorld_Event* e = box.mfFirstUsed(); e; e = box.mfNextUsed(e))
        if (++used > 32)
            abort();
    if (used != box.n_used_Events || box.n_used_Events > box.max_events)
        abort();
    box.mfCleanHeap();
    bot->mfAddMailBoxEvent(19, 3, 0.2f, 1, 2, 0);
    box.mfSave(FuzzFolder().c_str());
    return 0;
}
