// libFuzzer target: a bot's phrase file or its phrase-book record. The first
// byte picks the reader (even: phrase file, odd: record); the book is then
// asked for every key it holds, each phrase is expanded into a small buffer,
// and the book is saved and read back, which must give the same phrases.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "BotFuzzWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotSay.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/SpeechProcedures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static CS_VP_Ideal_Bot_Object* bot = FuzzBot();
    CIdealXData_BotSay book;
    const char* text = (const char*)data + 1;
    if (data[0] & 1)
        book.mfLoadText(text, size - 1, "fuzz");
    else
        book.mfParse(text, size - 1);
    if (book.Phrases.size() > BOTSAY_MAX_PHRASES)
        abort();
    CWorld_Event e;
    char out[16];
    for (const SBotPhrase& p : book.Phrases) {
        if (p.key.empty() || p.key.size() > BOTSAY_MAX_TEXT || p.phrase.size() > BOTSAY_MAX_TEXT)
            abort();
        const SBotPhrase* c = book.mfChoose(p.key.c_str());
        if (!c || c->key != p.key)
            abort();
        ExpandPhrase(c->phrase.c_str(), bot, &e, out, sizeof out);
        if (strlen(out) >= sizeof out)
            abort();
    }
    std::string path = FuzzFolder() + "/fuzz.botsay";
    if (!book.mfSave(path.c_str()))
        return 0;
    CIdealXData_BotSay back;
    back.mfLoad(path.c_str());
    if (back.Phrases.size() != book.Phrases.size())
        abort();
    for (size_t i = 0; i < book.Phrases.size(); i++)
        if (back.Phrases[i].key != book.Phrases[i].key || back.Phrases[i].phrase != book.Phrases[i].phrase)
            abort();
    return 0;
}
