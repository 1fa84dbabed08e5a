#pragma once
// Save games: the server's own file "CServer.sve" read into a record and
// checked whole, and the object file checked block by block, before the
// running game is touched.
#include <cstddef>
#include <string>
#include <vector>

enum
{
    SAVE_VERSION     = 2,
    SAVE_MAX_FILE    = 64 << 20,   // bytes of one save file
    SAVE_MAX_AREAS   = 1024,
    SAVE_MAX_STYLES  = 256,
    SAVE_MAX_OBJECTS = 1024,
};

struct SSavedVariable
{
    std::string mName, mValue;
};

// What "CServer.sve" holds.
struct SServerSave
{
    int                         mnVersion = 0;
    std::string                 mRuleProfile, mGameType, mRuleTask, mRuleTaskNum;
    std::string                 mLevel;
    int                         mnAreas = 0;
    std::vector<int>            mPortals;      // mnAreas x mnAreas, row-major
    float                       mTime = 0, mLevelTime = 0;
    std::vector<std::string>    mStyles;       // k styles
    int                         mbReferenceMap = 0;
    std::vector<SSavedVariable> mVariables;
};

// Reads a whole file of at most SAVE_MAX_FILE bytes; false when it is
// missing, unreadable or larger.
bool ReadSaveFile(const std::string& path, std::string* text);

// Parses and checks "CServer.sve". False with the reason in *error.
// A version other than 2 gives mnVersion and the error "version".
bool ParseServerSave(const std::string& text, SServerSave* out, std::string* error);

// Checks "CSObjects.map": every block parses and one of them is the world
// (ObjectType 6). False with the reason in *error.
bool CheckSavedObjects(const std::string& text, std::string* error);

// A level name as a save may name it: one plain component of at most 63
// characters (no separators, "..", ':' or control characters).
bool IsPlainLevelName(const std::string& name);

// A user name as one folder component: '/', '\\', bytes below 32 and a
// leading '.' become '_'; at most 255 bytes.
std::string SaveFolderComponent(const char* name);

// Writes the save into folder through a fresh sibling folder that takes the
// slot's place only once it is whole; the old slot stays when anything
// fails. False on a failure.
bool WriteSaveSlot(const std::string& folder);
