// libFuzzer target: an extended-data file. The first byte picks the record
// (enemy prediction, assault, capture the flag, domination); the rest is its
// file, loaded into a fresh record owned by the fuzz bot's AI, which then
// answers every mode once and saves itself. No file may crash the reader,
// overrun a buffer or leave a count the record cannot hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include "BotFuzzWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static CS_VP_Ideal_Bot_Object* bot = FuzzBot();
    static const char* names[4] = { "EnemyPredict", "ASS_TeamInfo", "CTF_TeamInfo", "DOM_TeamInfo" };
    std::unique_ptr<CIdealExtendedData> x(CreateExtendedData(names[data[0] % 4]));
    if (!x)
        abort();
    CIdeal_Procedure_Object owner;
    owner.world = &bot->mWorld;
    x->mpOwner = &owner;
    FuzzWrite("fuzz.xfile", data + 1, size - 1);
    std::string path = FuzzFolder() + "/fuzz.xfile";
    x->mfLoad(path.c_str());
    if (auto* p = dynamic_cast<CIdealXData_EnemyPredict*>(x.get()))
        if (p->NOfPredictPoints < 0 || p->NOfPredictPoints > PREDICT_MAX_POINTS)
            abort();
    for (int mode = 0; mode < 9; mode++) {
        x->Params = {};
        x->Params.entities[0] = bot;
        x->Params.entities[1] = bot;
        x->Params.ints[0] = data[0] % 8;
        x->Params.time = (float)(data[0] % 50);
        x->mfCallProcedure(mode);
    }
    if (FILE* null = fopen("/dev/null", "w")) {
        x->mfDump(null);
        fclose(null);
    }
    x->mfSave("/dev/null");
    return 0;
}
