#pragma once
// One parsed block of entity text: the key and value pairs in block order.
// CSObject::mfParse fills it. Level blocks hold 128 pairs of 255-character
// values; save-game and AI blocks take a dictionary of a greater capacity.

enum
{
    ENTITY_MAX_PAIRS = 128,
    ENTITY_TEXT = 256,
    SAVE_ENTITY_PAIRS = 1024,   // a saved object or AI object
    SAVE_ENTITY_TEXT = 4096,
};

struct SEntityPair
{
    char  mszKey[ENTITY_TEXT];
    char* mszValue;   // mnValueSize bytes of the dictionary's value block
};

class CEntityDictionary
{
public:
    int          mnCount = 0;
    int          mnCapacity;    // pairs
    int          mnValueSize;   // bytes of a value, its end included
    char         mszClassname[ENTITY_TEXT] = {};
    // Keys beginning with '_' are editor comments and skipped, unless the
    // block's format has keys of its own that begin so (AI object saves).
    bool         mbUnderscoreKeys = false;
    SEntityPair* mEntries;

    explicit CEntityDictionary(int pairs = ENTITY_MAX_PAIRS, int valueSize = ENTITY_TEXT);
    CEntityDictionary(const CEntityDictionary&) = delete;
    CEntityDictionary& operator=(const CEntityDictionary&) = delete;
    virtual ~CEntityDictionary();
    void mfClear();

private:
    char* mpValues;
};
