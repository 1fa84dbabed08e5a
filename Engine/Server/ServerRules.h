#pragma once
// The server's rule sets: one a game type, compiled once from its rule
// script into rule profiles (variable packs of a game mode), the packs of
// the arcade and tactical modes, and the tasks (missions with descriptions,
// map, bots and a task type).
#include <cstdio>
#include <vector>

// Game type codes of the rule sets.
enum { GT_SINGLE = 1, GT_DEATHMATCH = 2, GT_CTF = 3, GT_TEAM = 4, GT_DOMINATION = 5, GT_ASSAULT = 6 };

// The current rule profile, set at each level spawn: the game type (one of
// the codes above; 3 and above are team games) and the tactical flag.
extern int gnGameType;
extern int gbTacticalRules;

enum { RULE_NAME = 64 };

// Console-variable values by name, applied in order.
struct SVarsPak
{
    struct SPair
    {
        char* mpName;
        char* mpValue;
    };
    std::vector<SPair> mPairs;

    ~SVarsPak() { mfClear(); }
    void mfClear();
    void mfAdd(const char* name, const char* value);
    void mfApply() const;
};

class CRuleProfile
{
public:
    char     mName[RULE_NAME] = "";
    int      mnIndex = 0;
    SVarsPak mVars;
    int      mbTactical = 0;

    int mfCompile(char* text, const char* script);
};

class CServerRules;

class CRuleTask
{
public:
    char  mName[RULE_NAME] = "";
    int   mnIndex = 0;
    int   mnType = 0;
    char* mpDescription = nullptr;
    char* mpHistoric = nullptr;
    char* mpWinText = nullptr;
    std::vector<CRuleProfile*> mProfiles;   // the rule set's, not owned
    std::vector<char*> mBots[3];            // easy, medium, hard
    char  mMap[RULE_NAME] = "";
    char  mMapName[RULE_NAME] = "";

    ~CRuleTask();
    int mfCompile(char* text, CServerRules* rules);
};

// Task types.
enum
{
    TASK_PROTECTRULES = 1, TASK_DEATHMATCH, TASK_CTF, TASK_TEAM, TASK_DOMINATION, TASK_ASSAULT,
    TASK_FRAGSFROMPLACE, TASK_FRAGTOFLAG, TASK_BOTSNIPER, TASK_PROTECTFRIEND,
};
// The task type of a TaskType text, 0 when unknown.
int TaskTypeOfText(const char* text);

class CServerRules
{
public:
    int           mnType;
    int           mnSecond = 0;
    char          mScript[RULE_NAME] = "";
    CRuleProfile* mpProfile = nullptr;
    CRuleTask*    mpTask = nullptr;
    std::vector<CRuleProfile*> mProfiles;
    std::vector<CRuleTask*>    mTasks;
    SVarsPak      mModGame[2];           // arcade, tactical

    explicit CServerRules(int type);
    ~CServerRules();

    void          mfInit();
    int           mfCompile(char* text);
    int           mfCompileModGame(const char* mode, char* text);
    static int    mfCompileVarsPak(char* text, SVarsPak* pack);
    static void   mfSetVarsPak(const SVarsPak* pack);
    CRuleProfile* mfFindProfile(const char* name) const;
    void          mfSetProfile(const char* name);
    void          mfSetTaskByName(const char* name);
    void          mfSetTaskByIndex(int index);
    void          mfUseGameModeSetting();
    void          mfAddCustomProfile();
    void          mfFreeProfiles();
};

// Reads a text file of the scripts folder whole (at most 1 MiB), for a task
// or a rule script: null when the name leaves the folder, the file is
// missing or too large. *why gets 1 open, 2 allocate, 3 read.
char* LoadScriptText(const char* name, int* why);
// The same for a file already open (closed here).
char* ReadScriptFile(FILE* f, int* why);

// The name copied into 64 characters; a longer one is cut with a warning.
void CopyRuleName(char* out, const char* name, const char* what);

// The game context's mode: 1 arcade, 2 tactical, 0 otherwise; and its text.
int         GameModeCode();
const char* GameModeName();
// 1 show the task's description, 2 wait for a ready player, 0 none.
extern int  gnTaskIntroState;   // kept by the server physics
