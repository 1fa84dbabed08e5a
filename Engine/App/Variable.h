#pragma once
// Console variables: static records of their owners, registered once, with
// initial values from the profile settings file.

enum
{
    VF_PROFILE     = 0x1,    // value came from the settings file
    VF_MODIFIED    = 0x2,
    VF_SERVER      = 0x4,    // announced; sent to the clients
    VF_USERINFO    = 0x8,    // sent to the server
    VF_RESTARTMAP  = 0x10,
    VF_RESTARTGAME = 0x20,
    VF_NOTINGAME   = 0x40,   // no change while a level is loaded
    VF_CHEAT       = 0x80,
    VF_READONLY    = 0x100,  // no change after start-up
    VF_SILENT      = 0x200,  // server variable changed without announcement
    VF_FULLINFO    = 0x400,
    VF_SERVERINFO  = 0x800,
    VF_SAVEGAME    = 0x1000,
};

class CVariable
{
public:
    const char* mpName;
    const char* mpDefault;
    int         mnFlags;
    float       mValue;
    int         mnValue;
    char*       mpString;
    CVariable*  mpPrev;
    CVariable*  mpNext;
    CVariable*  mpModPrev;
    CVariable*  mpModNext;

    void mfRegister();
    bool mfIsRegistered();
    void mfUnregister();
    void mfSet(const char* text);
    void mfSetValue(float value);
    void mfMarkModified();
};

CVariable*  FindVariable(const char* name);
float       GetVariableValue(const char* name);

// Raised by every registration and unregistration, so that a record found
// by name can be kept until the set of variables changes.
extern unsigned gnVariableSetChanges;

// A variable read by name where the lookup would cost too much each time:
// the record is found once and found again only after the set of variables
// has changed. The value is GetVariableValue's (0 while none is registered
// under the name).
class CVariableRef
{
public:
    explicit constexpr CVariableRef(const char* name) : mpName(name) {}
    float mfValue()
    {
        if (mnSeen != gnVariableSetChanges)
        {
            mpVariable = FindVariable(mpName);
            mnSeen = gnVariableSetChanges;
        }
        return mpVariable ? mpVariable->mValue : 0.0f;
    }

private:
    const char* mpName;
    CVariable*  mpVariable = nullptr;
    unsigned    mnSeen = 0;   // gnVariableSetChanges when found; it starts at 1
};
const char* GetVariableString(const char* name);
void        SetVariable(const char* name, const char* text);
void        SetVariableValue(const char* name, float value);
const char* CompleteVariableName(const char* prefix);
void        ResetVariableCompletion();
// Info texts "name\value\..."; out holds size bytes, a pair that does not fit is left out.
void        GetVariablesInfo(int mask, char* out, int size);
void        GetModifiedVariables(int mask, char* out, int size);
void        ClearModifiedVariables(int mask);
int         VariableCommand();
// Calls fn for every registered variable, in registration order.
void        ForEachVariable(void (*fn)(CVariable* v, void* context), void* context);

// Developer gate: the integer value of `Developer` (0 while it is not registered).
// Only local command text can change it: clients can't reach the variable command.
int         DeveloperLevel();
int         CheatsAllowed();
