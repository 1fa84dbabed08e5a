// libFuzzer target: an AI file. The first byte picks the bot's skill
// digits; the rest is the file, spawned into a fresh AI world, which then
// runs three AI frames and is destroyed. No AI file may crash the world,
// overrun a buffer or end it through a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "BotFuzzWorld.h"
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
        gPrGlobals.time += 0.1f;
        gServer.mTime = gPrGlobals.time;
        b->mWorld.mfMainProcedure();
    }
    gServer.mpObjects[b->s.Id] = nullptr;
    delete b;
    return 0;
}
