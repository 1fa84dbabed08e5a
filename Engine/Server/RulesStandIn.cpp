// STAND-IN until the rule sets land: see RulesStandIn.h.
#include "Engine/Server/RulesStandIn.h"
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/GameStandIns.h"
#include "Engine/Server/Server.h"



// Turns the text of two console variables into the values the game code reads. SetGameType and
// SetGameMode store a result when called, while GameModeCode and GameModeName read the text
// afresh, so they can differ from gbTacticalRules until SetGameMode runs again.
static CVariable sv_GameType = { "sv_GameType", "DM", 0 };
static CVariable sv_RuleModGame = { "sv_RuleModGame", "Arcade", 0 };

void RegisterRulesVariables()
{
    if (!FindVariable(sv_GameType.mpName))
        sv_GameType.mfRegister();
    if (!FindVariable(sv_RuleModGame.mpName))
        sv_RuleModGame.mfRegister();
}

void SetGameType()
{
    const char* t = sv_GameType.mpString ? sv_GameType.mpString : "";
    // Case is ignored, "Team" needs only its first four letters to match, and a name that fits no
    // branch ends as GT_SINGLE.
    if (!strcasecmp(t, "Deathmatch") || !strcasecmp(t, "DM"))
        gnGameType = GT_DEATHMATCH;
    else if (!strcasecmp(t, "CTF"))
        gnGameType = GT_CTF;
    else if (!strcasecmp(t, "Domination"))
        gnGameType = GT_DOMINATION;
    else if (!strcasecmp(t, "Assault"))
        gnGameType = GT_ASSAULT;
    else if (!strncasecmp(t, "Team", 4))
        gnGameType = GT_TEAM;
    else
        gnGameType = GT_SINGLE;
}

void SetGameMode()
{
    gnTaskIntroState = 0;
    const char* m = sv_RuleModGame.mpString ? sv_RuleModGame.mpString : "";
    // Anything but "Arcade" counts as tactical here: "Foo" sets the flag, though GameModeCode
    // returns 0 for it.
    gbTacticalRules = strcasecmp(m, "Arcade") != 0;
}

int GameModeCode()
{
    const char* m = sv_RuleModGame.mpString ? sv_RuleModGame.mpString : "";
    if (!strcasecmp(m, "arcade"))
        return 1;
    if (!strcasecmp(m, "tactical"))
        return 2;
    return 0;
}

const char* GameModeName() { return sv_RuleModGame.mpString ? sv_RuleModGame.mpString : ""; }

void CServer::mfRulesFrame() {}
