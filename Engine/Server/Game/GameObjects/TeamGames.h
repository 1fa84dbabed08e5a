#pragma once
// The team rules that act on objects: the flags of capture the flag and
// assault, and the periodic scoring of domination.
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
    CSObject* mpPoints;       // newest first, linked through each point's target object
    float     mTimer[2];      // blue, red; 0 idle
};

extern CSObject*        gpCTFFlags[2];    // blue, red home flags
extern SAssaultState    gAssault;
extern SDominationState gDomination;

// Empties the control points, stops both timers, zeroes sv_DomStat and sv_DomPoints.
void teamscore_reset();
// Clears the assault state but the dropped flag.
void assault_resetflags();
// Forgets every flag and point of the game that ends (they name its objects).
void ClearTeamGameState();
