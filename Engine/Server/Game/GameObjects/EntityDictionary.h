#pragma once
// One parsed block of entity text: the key and value pairs in block order.
// CSObject::mfParse fills it.

enum { ENTITY_MAX_PAIRS = 128, ENTITY_TEXT = 256 };

struct SEntityPair
{
    char mszKey[ENTITY_TEXT];
    char mszValue[ENTITY_TEXT];
};

class CEntityDictionary
{
public:
    int         mnCount = 0;
    char        mszClassname[ENTITY_TEXT] = {};
    SEntityPair mEntries[ENTITY_MAX_PAIRS];

    CEntityDictionary();
    virtual ~CEntityDictionary();
    void mfClear();
};
