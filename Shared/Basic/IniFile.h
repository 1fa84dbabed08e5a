#pragma once
// Settings text file held as a tree of sections, keys and comment lines.
class CItemArray;

class CIniFile
{
public:
    typedef int (*SectionProc)(void* user, const char* name);
    typedef int (*KeyProc)(void* user, const char* key, int length, const char* value);
    typedef int (*CommentProc)(void* user, const char* text);

    CIniFile(const char* path, char comment);
    virtual ~CIniFile();
    virtual int mfReportError(int line, const char* text, int pos);

    int         mfLoad(const char* path);
    int         mfSave(const char* path);
    CItemArray* mfFindSection(const char* name);
    int         mfFindKey(const char* section, const char* key, const char** value, int* length);
    const char* mfGetString(const char* section, const char* key, const char* def);
    float       mfGetFloat(const char* section, const char* key, float def);
    int         mfGetInt(const char* section, const char* key, int def);
    int         mfSetData(const char* section, const char* key, const void* data, int length);
    int         mfSetString(const char* section, const char* key, const char* text);
    int         mfRemoveKey(const char* section, const char* key);
    int         mfAddComment(const char* section, const char* key, const char* text);
    int         mfEnumSections(const char* section, SectionProc proc, void* user);
    int         mfEnumKeys(const char* section, KeyProc proc, void* user);
    int         mfEnumComments(const char* section, const char* key, CommentProc proc, void* user);

    CItemArray* mpItems = nullptr;
    char        mcComment = ';';
    char        mszPath[128] = {};
};

extern CIniFile* gpProfile;
