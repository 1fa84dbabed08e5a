#pragma once
// The team rules that act on objects: the game state of capture the flag,
// assault and domination, the team spawn spots and the periodic scoring of
// domination. The flag operations are in FlagGames.h.
class CSObject;

struct SAssaultState
{
    int       mnWord0, mnWord1;
    CSObject* mpRedFlag;
    CSObject* mpBlueFlag;
    CSObject* mpDropped;
};

struct SDominationState
{
    CSObject* mpPoints;       // newest first, linked through each point's target_obj
    float     mTimer[2];      // blue, red; 0 idle
};

extern CSObject*        gpCTFFlags[2];    // blue, red flags (see FlagSpawned)
extern SAssaultState    gAssault;
extern SDominationState gDomination;

// Empties the control points, stops both timers, zeroes sv_DomStat and sv_DomPoints.
void teamscore_reset();
// Clears the assault state but the dropped flag.
void assault_resetflags();
// Forgets every flag and point of the game that ends (they name its objects).
void ClearTeamGameState();

// The think of the newest control point, every 0.1 s: each team owning
// points scores one every 2 x points / owned seconds.
void domination_scorethink(CSObject* point);

// The spawn spot of a team player: the team's spot never used, else the one
// unused longest that nobody stands on, else the team's first. Null for a bot
// without a team; a player without one joins the blue team.
CSObject* ctf_selectspawnpoint(CSObject* player);

// The team of a player or bot (1 blue, 2 red, else none) and its change.
int  PlayerTeam(const CSObject* player);
void SetPlayerTeam(CSObject* player, int team);
// The team score variable of team 1 or 2 raised by points.
void AddTeamScore(int team, int points);
// Broadcasts the localised text of key, followed by " \n", with its "%s"
// places filled by the arguments (a player's name, a team's key token).
void TeamMessage(const char* key, const char* first, const char* second);
// A temporary event that every client receives (84 flag home, 85 capture).
void GlobalTeamEvent(int type, const float* point, int team);
