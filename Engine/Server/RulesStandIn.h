#pragma once
// STAND-IN until the rule sets, the rules frame and the maps loop land: the
// game type and mode chosen from sv_GameType and sv_RuleModGame (kept in
// gnGameType and gbTacticalRules, which the game code reads), the task
// introduction's frozen state, and an empty rules frame.

// Game type codes of the rule sets.
enum { GT_SINGLE = 1, GT_DEATHMATCH = 2, GT_CTF = 3, GT_TEAM = 4, GT_DOMINATION = 5, GT_ASSAULT = 6 };

void        RegisterRulesVariables();
void        SetGameType();
void        SetGameMode();
// 1 arcade, 2 tactical, 0 otherwise (the game context's mode).
int         GameModeCode();
const char* GameModeName();
// Nonzero while a task's introduction holds the players.
extern int  gnTaskIntroState;   // kept by the server physics
