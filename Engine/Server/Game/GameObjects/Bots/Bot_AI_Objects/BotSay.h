#pragma once
// A bot's phrase book: phrases by key, read from a phrase file of the bot
// maps folder, chosen by weight so the last said ones come seldom, and kept
// with the circumstance that holds it.
#include <string>
#include <vector>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"

enum
{
    BOTSAY_MAX_PHRASES = 4096,
    BOTSAY_MAX_TEXT = 1023,     // longest line and word of a phrase file
    BOTSAY_BUCKETS = 256,
    BOTSAY_MAX_CHOICE = 64,     // phrases of one key weighed at once
};

struct SBotPhrase
{
    std::string   key, phrase, sound;
    bool          hasSound = false;
    float         value = 0;    // kept through the record file
    unsigned char hash = 0;     // 8-bit sum of the key's characters
    unsigned char length = 0;   // phrase length modulo 256
    unsigned char mark = 128;
    int           next = -1;    // next entry of the bucket
};

class CIdealXData_BotSay : public CIdealExtendedData
{
public:
    std::string             LastPhrase, PreviousPhrase;
    std::vector<SBotPhrase> Phrases;   // in the order they were added
    int                     Buckets[BOTSAY_BUCKETS];

    // The calls' texts: mode 1 reads Names[0], then Names[1], each with
    // ".ini", from the bot maps folder; mode 2 chooses for Key and returns
    // Phrase and Sound (null when the key has none).
    const char* Names[2] = {};
    const char* Key = nullptr;
    const char* Phrase = nullptr;
    const char* Sound = nullptr;

    CIdealXData_BotSay();
    int  mfCallProcedure(int mode) override;
    int  mfGetSize() override { return (int)sizeof *this; }
    void mfDump(FILE* f) override;
    bool mfSave(const char* path) override;
    void mfLoad(const char* path) override;

    // Adds a phrase at the head of its key's bucket; false when the book is
    // full or the key empty.
    bool mfAdd(const char* key, const char* phrase, const char* sound, float value = 0);
    // Adds every phrase line of a phrase file's text; the count added.
    int  mfParse(const char* text, size_t length);
    // Reads the first of the names (".ini" added) that opens in the folder;
    // names that are no plain file names are passed over. True when read.
    bool mfLoadPhraseFile(const char* folder, const char* first, const char* second);
    // Chooses a phrase for the key: the entry, or null when the key has none.
    const SBotPhrase* mfChoose(const char* key);
    // Reads a record file's text (what mfLoad reads from the file).
    void mfLoadText(const char* text, size_t length, const char* where);
    void mfClear();

    static int  mfKeyHash(const char* key);
    static CClassInfo msClassInfo;
};
