#pragma once
// The team brain that capture the flag, domination and assault share: the
// team member list, the views of the flags, and the main objective's
// election of a commander and upkeep of the commander and role objectives.
// Each mode describes itself in an STeamMode and adds its own steps.
#include <vector>

class CSObject;
class CIdealObject;
class CIdeal_Objective_Object;
class CIdeal_Procedure_Object;
class CIdealXData_TeamInfo;
class CWorld_Event;
struct SProcedureParamRow;

// The members of bot's team (AI bots and players), nearest to pos first;
// a bot's height difference counts double. Equal distances: the one
// entered later first. Each object once. Empty below the team game types.
std::vector<CSObject*> CollectTeamMembers(const float* pos, CSObject* bot);

// Capture the flag: 0 at home (or no flag), 1 taken, 2 lying dropped.
int       GetTeamFlagState(int team);
// The team's flag object as the game holds it (the dropped copy while one
// lies), or null.
CSObject* TeamFlag(int team);
// The home flag of the team (not a dropped copy), or null.
CSObject* FindTeamFlagBase(int team);
// Whether the object carries the flag of the team, or of the other team.
bool      CarriesTeamFlag(CSObject* o, int team);
bool      CarriesEnemyFlag(CSObject* o);
// Assault: 0 red flag at home, 1 carried, 2 dropped.
int       GetAssaultFlagState();
// Assault: the blue flag for team 1, the red one for team 2.
CSObject* GetAssaultFlag(int team);

// Order sub-kinds of the kind-19 mail, relative to the mode's base.
enum
{
    TEAM_CLAIM = 0,
    TEAM_CARRIER = 1,
    TEAM_ROLE0 = 6,
    TEAM_GO = 11,
    TEAM_SET_ROLE = 12,
};

struct STeamMode
{
    const char* prefix;        // "CTF", "DOM", "ASS"
    int         gameType;
    int         subBase;       // 0, 20, 40
    const char* commander;     // commander template
    const char* roles[5];      // role templates
    const char* teamState;     // team-state circumstance
    const char* thinkLabel;    // fault label of the main think
    float       commanderPause;
    bool        claimByRank;   // assault: the own claim counts only when newer
    // Mode steps of the main think: before the commander upkeep, after the
    // role upkeep (either may be null).
    void (*beforeCommander)(CIdeal_Objective_Object* m, CWorld_Event* arg);
    void (*afterRoles)(CIdeal_Objective_Object* m, CWorld_Event* arg);
};

extern const STeamMode gCTFMode, gDOMMode, gASSMode;

// The shared bodies, for the modes' own entries.
void TeamMainThink(const STeamMode& mode, CIdealObject* owner, CWorld_Event* arg);
void TeamMainEventEntry(const STeamMode& mode, CIdealObject* owner, CWorld_Event* e);
void TeamMainInit(const STeamMode& mode, CIdealObject* owner);
void TeamCommanderCheck(CIdealObject* owner, CIdeal_Procedure_Object* proc);

// The shared bodies that the assault rows of the static table name: the
// team-state value, the main check (also the scene's), the assault record's
// init, update sentence, main init and commander check.
void TeamStateValue(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object* proc);
void TeamMainCheck(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object* proc);
void ASS_C_TeamState_Init(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object* proc);
void ASS_S_UpdateSoldier(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object* proc);
void ASS_Main_Init(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object* proc);
void ASS_Commander_Check(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object* proc);

// The capture-the-flag commander's share parameters (the assault
// commander binds the same table).
const SProcedureParamRow* CommanderShareParams();
// The assault commander's shares for a team and flag state (0 home, else
// away): roles a and b with their counts.
void AssaultShares(int team, int flagState, int available, int& a, int& countA, int& b, int& countB);

// Pieces that capture the flag and assault share: the carrier sentence
// (the carrier objective going home with the flag), the common start of the
// carrier check (null when it finished or has no bot), going for a flag that
// lies, the carrier a carrier defender guards (null none), the commander's
// output line of role lists, and its announcement.
void TeamCarrierSentence(CIdealObject* owner, const char* carrier, const char* main, bool askFlagState);
CIdeal_Objective_Object* CarrierCheckHead(CIdealObject* owner, CIdeal_Procedure_Object* proc, int& since);
void ProposeGoingForFlag(CIdeal_Objective_Object* c, CWorld_Event* arg, CSObject* flag);
CSObject* GuardedCarrier(CIdeal_Objective_Object* d, CIdealXData_TeamInfo* t, bool (*carries)(CSObject*));
void PrintRoleLists(CIdeal_Objective_Object* k, CIdealXData_TeamInfo* t, const char* prefix);
void AnnounceCommand(const STeamMode& mode, CIdeal_Objective_Object* k, const std::vector<CSObject*>& members,
                     bool botsOnly);

// The start of a commander's think: the next think in 0.2 s; while its bot
// commands, the member list and the announcement. Null when not commanding.
CIdeal_Objective_Object* CommanderTurn(const STeamMode& mode, CIdealObject* owner, std::vector<CSObject*>& members,
                                       bool botsOnly);

// A kind-19 order from bot to member (AI bots only): mail of 0.2 s.
void PostTeamOrder(CSObject* from, CSObject* to, int subtype, int command, float power);
// The member's enemy state of the asker exists and is still about it.
bool TeamMemberKnown(CIdealObject* asker, CSObject* member);
// The members of the asker's C_MyTeam list that are still there.
std::vector<CSObject*> TeamMembersOf(CIdealObject* asker);
// The team record of the mode's team-state circumstance, or null.
CIdealXData_TeamInfo* TeamRecordOf(CIdealObject* asker, const char* teamState);
// The proposal to take a flag that was dropped or landed (event e), made
// by the main objective m: stronger the nearer the flag lies.
void ProposeTakingDroppedFlag(CIdeal_Objective_Object* m, CWorld_Event* e, CSObject* flag);
// The role written by the commander into a main objective (0..4; others 0).
int TeamRole(CIdeal_Objective_Object* m);
