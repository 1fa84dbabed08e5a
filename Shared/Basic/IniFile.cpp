// Placeholder until the INI reader lands: holds no keys, every lookup gives its default.
#include "Shared/Basic/IniFile.h"
#include <cstdio>
#include <cstring>

CIniFile::CIniFile(const char* path, char comment) : mcComment(comment) { mfLoad(path); }
CIniFile::~CIniFile() {}
int CIniFile::mfReportError(int, const char*, int) { return 0; }
int CIniFile::mfLoad(const char* path) { snprintf(mszPath, sizeof mszPath, "%s", path ? path : ""); return 0; }
int CIniFile::mfSave(const char*) { return 0; }
CItemArray* CIniFile::mfFindSection(const char*) { return nullptr; }
int CIniFile::mfFindKey(const char*, const char*, const char** v, int* l) { if (v) *v = nullptr; if (l) *l = 0; return 0; }
const char* CIniFile::mfGetString(const char*, const char*, const char* def) { return def; }
float CIniFile::mfGetFloat(const char*, const char*, float def) { return def; }
int CIniFile::mfGetInt(const char*, const char*, int def) { return def; }
int CIniFile::mfSetData(const char*, const char*, const void*, int) { return 1; }
int CIniFile::mfSetString(const char* s, const char* k, const char* t) { return mfSetData(s, k, t, t ? (int)strlen(t) : 0); }
int CIniFile::mfRemoveKey(const char* s, const char* k) { return mfSetData(s, k, nullptr, 0); }
int CIniFile::mfAddComment(const char*, const char*, const char*) { return 0; }
int CIniFile::mfEnumSections(const char*, SectionProc, void*) { return 0; }
int CIniFile::mfEnumKeys(const char*, KeyProc, void*) { return 0; }
int CIniFile::mfEnumComments(const char*, const char*, CommentProc, void*) { return 0; }
