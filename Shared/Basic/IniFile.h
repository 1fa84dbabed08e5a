#pragma once
// Settings text file held as a tree of sections, keys and comment lines.
#include "Shared/Basic/ItemArray.h"

struct SIniItem;

// Item kinds.
enum
{
    INI_SECTION = 1,
    INI_KEY     = 2,
    INI_COMMENT = 3,
};

// A list of INI items; releasing an item frees everything it owns.
class CIniItemList : public CItemArray
{
public:
    CIniItemList(int capacity, int step) : CItemArray(capacity, step) {}
    ~CIniItemList() override;
    void mfReleaseItem(void* item) override;

    SIniItem* mfItem(int index) const { return (SIniItem*)mppItems[index]; }
    void      mfAppend(SIniItem* item);
};

struct SIniItem
{
    unsigned char mnKind;
    CIniItemList* mpComments; // comment lines in front of it, or null
    char*         mpText;     // name, or comment text (null: blank line)
    CIniItemList* mpKeys;     // section only
    int           mnLength;   // key only: value length in bytes
    char*         mpValue;    // key only: length + 1 bytes, zero-terminated, or null
};

class CIniFile
{
public:
    typedef int (*SectionProc)(void* user, const char* name);
    typedef int (*KeyProc)(void* user, const char* key, int length, const char* value);
    typedef int (*CommentProc)(void* user, const char* text);

    CIniFile(const char* path, char comment);
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;
    virtual ~CIniFile();
    virtual int mfReportError(int line, const char* text, int pos);

    int         mfLoad(const char* path);
    int         mfSave(const char* path);
    CItemArray* mfFindSection(const char* name);
    int         mfFindKey(const char* section, const char* key, const char** value, int* length);
    const char* mfGetString(const char* section, const char* key, const char* def);
    float       mfGetFloat(const char* section, const char* key, float def);
    int         mfGetInt(const char* section, const char* key, int def);
    int         mfGetBool(const char* section, const char* key, int def);
    int         mfSetData(const char* section, const char* key, const void* data, int length);
    int         mfSetString(const char* section, const char* key, const char* text);
    int         mfRemoveKey(const char* section, const char* key);
    int         mfAddComment(const char* section, const char* key, const char* text);
    int         mfEnumSections(const char* section, SectionProc proc, void* user);
    int         mfEnumKeys(const char* section, KeyProc proc, void* user);
    int         mfEnumComments(const char* section, const char* key, CommentProc proc, void* user);

    CIniItemList* mpItems = nullptr;
    char          mcComment = ';';
    char*         mpPath = nullptr;   // the whole path of the last load, null before one

    // The path of the last load ("" before one).
    const char* mfGetPath() const { return mpPath ? mpPath : ""; }

private:
    SIniItem* mfSectionItem(const char* name);
    SIniItem* mfKeyItem(const char* section, const char* key, int* index);
    void      mfParse(void* file);
};

extern CIniFile* gpProfile;
