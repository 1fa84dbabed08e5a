#pragma once
// Texts of names in the chosen language ("Strings.ini") and the profile
// users ("Profiles.ini" [Users]), both indexed by name number.
#include "Shared/Basic/Names.h"

struct SLocalizedString
{
    int   mnName;
    char* mpText;  // owned copy
};

class CLocalizedTable
{
public:
    SLocalizedString** mpData = nullptr;
    int                mnUse = 0;

    ~CLocalizedTable();
    // Null when the name has no text here.
    const char* mfGet(int name) const;
    // Enters or replaces the text of a name; prints the re-association.
    void        mfSet(int name, const char* key, const char* text, int length);
    void        mfClear();
};

extern CLocalizedTable gLocalizedStrings;
extern CLocalizedTable gProfileUsers;

// The localised text record of a name-table index, null beyond the loaded table.
class CStringManager
{
public:
    static const char* mfGetString(int index) { return gLocalizedStrings.mfGet(index); }
};

// The localised text of a name, else the name's own text.
const char* LocalizedText(const CName& name);

void LoadLocalizedStrings();
void LoadProfileUsers();
