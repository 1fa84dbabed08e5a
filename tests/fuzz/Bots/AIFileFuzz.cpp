// libFuzzer target: an AI file. The first byte picks the bot's skill
// digits; the rest is the file, spawned into a fresh AI world, which then
// runs three AI frames against a stream of world events drawn from the same
// bytes (any type and subtype, the bot as actor or none), and is destroyed.
// No AI file may crash the world, overrun a buffer or end it through a fatal
// error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "BotFuzzWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CS_VP_Ideal_Bot_Object* b = FuzzBot();
    snprintf(b->skill_string, sizeof b->skill_string, "%i%i%i%i%i", data[0] % 10, data[0] / 10 % 10, data[0] % 7,
             data[0] % 9, data[0] % 5);
    FuzzWrite("fuzz.map", data + 1, size - 1);
    b->mWorld.mfInit();
    b->mWorld.AI_file = "fuzz";
    b->mWorld.mfSpawnWorld(nullptr);
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 4; k++) {
            CWorld_Event* e = gServerEventHeap.mfAllocEvent();
            if (!e)
                break;
            uint8_t t = data[(size_t)(i * 8 + k * 2) % size], st = data[(size_t)(i * 8 + k * 2 + 1) % size];
            e->event_free = 0;
            e->event_type = (unsigned char)(t % 42);
            e->event_sub_type = (unsigned char)(st % 20);
            e->Event_time = gPrGlobals.time;
            e->Life_time = 1;
            e->Brightness = 1000;
            e->max_radius = 4000;
            e->min_radius = 0;
            for (int a = 0; a < 3; a++)
                e->position[a] = b->origin[a];
            if (st & 0x80)
                e->mfSetActor(b);
            gServerEventHeap.mfLinkEvent(e->Num);
        }
        gPrGlobals.time += 0.1f;
        gServer.mTime = gPrGlobals.time;
        b->mWorld.mfMainProcedure();
    }
    gServerEventHeap.mfReset();
    gServer.mpObjects[b->s.Id] = nullptr;
    delete b;
    return 0;
}
