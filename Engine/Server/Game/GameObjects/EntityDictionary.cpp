// One block of entity text, and the reader that fills it.
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/App/Cmd.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "System/Win32/SystemDriver.h"

// Emptied at the start of each mfParse, so a null result with no text here is the plain end of the
// input and not a broken block.
char gEntityParseError[256];

// Raises a count below 1 to one pair and a value size below 16 to 16 bytes, so every entry has a
// buffer.
CEntityDictionary::CEntityDictionary(int pairs, int valueSize)
    : mnCapacity(pairs > 0 ? pairs : 1), mnValueSize(valueSize > 16 ? valueSize : 16)
{
    mEntries = new SEntityPair[mnCapacity];
    // Values are written before they are read (a pair counts once parsed):
    // the pages of a large dictionary are only touched as blocks fill them.
    mpValues = new char[(size_t)mnCapacity * mnValueSize];
    for (int i = 0; i < mnCapacity; i++) {
        mEntries[i].mszKey[0] = 0;
        // Each value owns a fixed slice of the one block: with 256 bytes per value, pair 3 starts
        // at byte 768.
        mEntries[i].mszValue = mpValues + (size_t)i * mnValueSize;
    }
    mfClear();
}

CEntityDictionary::~CEntityDictionary()
{
    delete[] mEntries;
    delete[] mpValues;
}

// Old pairs stay in memory; only entries below mnCount are valid.
void CEntityDictionary::mfClear()
{
    mnCount = 0;
    mszClassname[0] = 0;
}

namespace {

// Copies at most size - 1 characters; a longer text is cut with a warning.
void CopyCut(char* dst, const char* src, const char* what, size_t size = ENTITY_TEXT)
{
    size_t n = strlen(src);
    if (n >= size) {
        gpSystem->mfPrintf(3, "Entity %s longer than %i characters cut: %.32s...\n", what, (int)size - 1, src);
        n = size - 1;
    }
    // With a size of 256, a text of 300 characters keeps 255 and the closing zero.
    memcpy(dst, src, n);
    dst[n] = 0;
}

const char* Fail(const char* fmt, const char* arg = nullptr)
{
    snprintf(gEntityParseError, sizeof gEntityParseError, fmt, arg);
    return nullptr;
}

} // namespace

// Returns the position behind the closing brace, from which the next block can be read, or null at
// the end or on an error.
const char* CSObject::mfParse(CEntityDictionary* dict, const char* text)
{
    gEntityParseError[0] = 0;
    if (!dict)
        return nullptr;
    dict->mfClear();
    if (!text)
        return nullptr;
    text = ParseToken(text);
    if (!text)
        return nullptr;
    if (gToken[0] != '{') {
        char shown[64];
        snprintf(shown, sizeof shown, "%.60s", gToken);
        return Fail("CProgram::mfInitObjects: found %s when expecting {", shown);
    }
    bool warnedFull = false;
    for (;;) {
        text = ParseToken(text);
        if (!text)
            return Fail("CSObject::mfParse: EOF without closing brace");
        if (gToken[0] == '}')
            break;
        // The key needs its own copy because reading the value overwrites gToken.
        char key[ENTITY_TEXT];
        CopyCut(key, gToken, "key");
        text = ParseToken(text);
        if (!text)
            return Fail("CSObject::mfParse: EOF without closing brace");
        if (gToken[0] == '}')
            return Fail("CSObject::mfParse: closing brace without data");
        // Skipped only after its value was read, which keeps the tokens in step as pairs.
        if (key[0] == '_' && !dict->mbUnderscoreKeys)
            continue;
        if (dict->mnCount >= dict->mnCapacity) {
            if (!warnedFull)
                gpSystem->mfPrintf(3, "Entity block with more than %i pairs: the rest is dropped\n",
                                   dict->mnCapacity);
            warnedFull = true;
            // Reading goes on to the closing brace, so the returned position is still right.
            continue;
        }
        SEntityPair& e = dict->mEntries[dict->mnCount];
        memcpy(e.mszKey, key, sizeof key);
        CopyCut(e.mszValue, gToken, "value", (size_t)dict->mnValueSize);
        // Key case is ignored, and a repeated classname leaves the last one here.
        if (!strcasecmp(key, "classname"))
            snprintf(dict->mszClassname, sizeof dict->mszClassname, "%s", e.mszValue);
        dict->mnCount++;
    }
    return text;
}
