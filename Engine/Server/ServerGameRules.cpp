// The server's choice of rule set, profile, game mode and task at each level
// spawn, its rule variables, and the maps loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/MapsLoop.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"

// Turns console variables into the active rule set, task and mode, and feeds those variables from
// a loop of maps. mfInitRules builds one rule set per game type, mfSetGameType points mpRules at
// one of them and picks its task, and mfSetGameMode then applies the profile, so it has to run
// after mfSetGameType. The maps loop is compiled into mMapsLoop; mfNextMapsLoopEntry copies an
// entry into the same variables and calls mfSetGameType itself, leaving the profile to a later
// mfSetGameMode.
CVariable sv_GameType            = { "sv_GameType", "DM", VF_NOTINGAME };
CVariable sv_RuleProfile         = { "sv_RuleProfile", "Custom", VF_NOTINGAME };
CVariable sv_RuleTask            = { "sv_RuleTask", "None", VF_NOTINGAME };
CVariable sv_RuleTaskNum         = { "sv_RuleTaskNum", "0", 0 };
CVariable sv_RuleModGame         = { "sv_RuleModGame", "Arcade", VF_NOTINGAME };
CVariable sv_ScoreBlue           = { "sv_ScoreBlue", "0", 0x1244 };
CVariable sv_ScoreRed            = { "sv_ScoreRed", "0", 0x1244 };
CVariable sv_DomStat             = { "sv_DomStat", "0", 0x1244 };
CVariable sv_DomPoints           = { "sv_DomPoints", "0", 0x1244 };
CVariable g_allowPowerups        = { "g_allowPowerups", "1", VF_SAVEGAME };
CVariable g_dropableItems        = { "g_dropableItems", "1", VF_SAVEGAME };
CVariable g_fallingDamage        = { "g_fallingDamage", "1", VF_SAVEGAME };
CVariable g_forceRespawn         = { "g_forceRespawn", "0", VF_SAVEGAME };
CVariable g_friendlyFire         = { "g_friendlyFire", "1", VF_SAVEGAME };
CVariable g_sameMap              = { "g_sameMap", "0", VF_SAVEGAME };
CVariable g_weaponsStay          = { "g_weaponsStay", "0", VF_SAVEGAME };
CVariable g_usedefaultMGMsounds  = { "g_usedefaultMGMsounds", "1", 0 };
CVariable g_DefaultDoorRunSound  = { "g_DefaultDoorRunSound", "elevator/fast_platf_go.wav", 0 };
CVariable g_DefaultDoorStartSound = { "g_DefaultDoorStartSound", "elevator/fast_platf_start.wav", 0 };
CVariable g_DefaultDoorStopSound = { "g_DefaultDoorStopSound", "elevator/fast_platf_end.wav", 0 };
CVariable g_DefaultDoorStaiSound = { "g_DefaultDoorStaiSound", "", 0 };
CVariable g_DefaultDoorBlockSound = { "g_DefaultDoorBlockSound", "", 0 };

// mfInitRules registers what is listed here, so a rule variable added above needs an entry too.
static CVariable* const kRuleVariables[] = {
    &sv_GameType, &sv_RuleProfile, &sv_RuleTask, &sv_RuleTaskNum, &sv_RuleModGame, &sv_ScoreBlue, &sv_ScoreRed,
    &sv_DomStat, &sv_DomPoints, &g_allowPowerups, &g_dropableItems, &g_fallingDamage, &g_forceRespawn,
    &g_friendlyFire, &g_sameMap, &g_weaponsStay, &g_usedefaultMGMsounds, &g_DefaultDoorRunSound,
    &g_DefaultDoorStartSound, &g_DefaultDoorStopSound, &g_DefaultDoorStaiSound, &g_DefaultDoorBlockSound,
};

// Turns a null string into an empty one, so the comparisons below can take the result directly.
static const char* Text(const CVariable& v) { return v.mpString ? v.mpString : ""; }

void CServer::mfInitRules()
{
    TRACE_TRY
    for (CVariable* v : kRuleVariables)
        if (!v->mfIsRegistered())
            v->mfRegister();
    // Slot 0 stands for all six sets. The variables are checked before this return, so a repeated
    // call still registers one that is missing.
    if (mpRuleSets[0])
        return;                        // compiled once for the server's life
    static const int kOrder[6] = { GT_DEATHMATCH, GT_CTF, GT_SINGLE, GT_TEAM, GT_DOMINATION, GT_ASSAULT };
    for (int type : kOrder)
    {
        CServerRules* r = new CServerRules(type);
        // Sets are stored at type - 1, which leaves type 0 free to mean "no rules" in
        // mfGetGameType. The set is in its slot before mfInit runs.
        mpRuleSets[type - 1] = r;
        r->mfInit();
    }
    TRACE_CATCH("CServer::mfInitRules")
}

void CServer::mfFreeRules()
{
    // Clearing the slots lets mfInitRules build the sets again. mpRules only points at one of
    // them, so it is cleared and not deleted.
    for (CServerRules*& r : mpRuleSets)
    {
        delete r;
        r = nullptr;
    }
    mpRules = nullptr;
    mfFreeMapsLoop();
}

int CServer::mfGetGameType() const { return mpRules ? mpRules->mnType : 0; }

void CServer::mfSetGameType()
{
    if (!mpRuleSets[0])
        mfInitRules();
    const char* t = Text(sv_GameType);
    int type;
    const char* shown;
    // Case is ignored. "Team" is compared on its first four letters, so "TeamDM" also selects team
    // play, while an unknown or empty text ends up as single player.
    if (!strcasecmp(t, "Deathmatch") || !strcasecmp(t, "DM"))
        type = GT_DEATHMATCH, shown = "DM";
    else if (!strcasecmp(t, "CTF"))
        type = GT_CTF, shown = "CTF";
    else if (!strcasecmp(t, "Domination"))
    {
        type = GT_DOMINATION, shown = "Domination";
        teamscore_reset();
    }
    else if (!strcasecmp(t, "Assault"))
    {
        type = GT_ASSAULT, shown = "Assault";
        assault_resetflags();
    }
    else if (!strncasecmp(t, "Team", 4))
        type = GT_TEAM, shown = "Team DM";
    else
        type = GT_SINGLE, shown = "Single Player";
    gpSystem->mfPrintf(5, "Set \\b255/140/140|%s\\b255/255/255| server rules\n", shown);
    mpRules = mpRuleSets[type - 1];
    sv_ScoreBlue.mfSet("0");
    sv_ScoreRed.mfSet("0");
    // A task name wins over the number. With an empty name or "None" the number decides, and 0
    // takes the first task if the set has one.
    const char* task = Text(sv_RuleTask);
    if (*task && strcasecmp(task, "None"))
        mpRules->mfSetTaskByName(task);
    else
        mpRules->mfSetTaskByIndex(sv_RuleTaskNum.mnValue);
    // Read back only after the task is chosen, because a task can replace the rule set's mnType
    // and the global must show the final type.
    gnGameType = mfGetGameType();
}

void CServerRules::mfSetTaskByIndex(int index)
{
    // An index out of range, or any index with an empty task list, leaves no task and keeps mnType
    // as it was.
    mpTask = index >= 0 && index < (int)mTasks.size() ? mTasks[index] : nullptr;
    if (!mpTask)
        return;
    gpSystem->mfPrintf(5, "Current Task: %s\n", mpTask->mName);
    // The task's own type overrides that of the rule set for the five types below; other types
    // change nothing.
    switch (mpTask->mnType)
    {
    case TASK_DEATHMATCH: case TASK_CTF: case TASK_TEAM:
        mnType = mpTask->mnType;
        break;
    case TASK_DOMINATION:
        mnType = mpTask->mnType;
        // A task can bring in domination when sv_GameType named something else, so the reset done
        // in mfSetGameType is needed here too.
        teamscore_reset();
        break;
    case TASK_ASSAULT:
        mnType = mpTask->mnType;
        assault_resetflags();
        break;
    default:
        break;
    }
}

void CServer::mfSetGameMode()
{
    if (!mpRules)
        return;
    // The profile must be set first, since the mode below is derived from mpProfile. No profile
    // counts as Arcade.
    mpRules->mfSetProfile(Text(sv_RuleProfile));
    gnTaskIntroState = mpRules->mpTask && mpRules->mpTask->mpDescription ? 1 : 0;
    if (mpRules->mpProfile && mpRules->mpProfile->mbTactical)
    {
        // The mode variable is an output here: whatever it held before is overwritten from the
        // profile.
        sv_RuleModGame.mfSet("Tactical");
        gpSystem->mfPrintf(5, "Set \\b140/140/255|Tactical\\b255/255/255| mode\n");
    }
    else
    {
        sv_RuleModGame.mfSet("Arcade");
        gpSystem->mfPrintf(5, "Set \\b140/255/140|Arcade\\b255/255/255| mode\n");
    }
    gbTacticalRules = mpRules->mpProfile && mpRules->mpProfile->mbTactical;
}

int GameModeCode()
{
    // Gives 1 for arcade, 2 for tactical and 0 for any other text, ignoring case.
    const char* m = Text(sv_RuleModGame);
    if (!strcasecmp(m, "arcade"))
        return 1;
    if (!strcasecmp(m, "tactical"))
        return 2;
    return 0;
}

const char* GameModeName() { return Text(sv_RuleModGame); }

// ---------------------------------------------------------------- maps loop

void CServer::mfFreeMapsLoop()
{
    // -1 marks that no entry is chosen; mfNextMapsLoopEntry turns it into 0. The list owns its
    // entries, so they are deleted before it is cleared.
    mnMapsLoopIndex = -1;
    for (SMapsLoop* e : mMapsLoop)
        delete e;
    mMapsLoop.clear();
}

// The loop's file name: the name with its extension replaced by ".txt".
static bool LoopPath(char* out, size_t size, const char* folder, const char* name)
{
    char base[MAX_SYSPATH];
    snprintf(base, sizeof base, "%s", name);
    char* dot = strrchr(base, '.');
    char* slash = strrchr(base, '/');
    // Only a dot after the last slash starts an extension: "loop.cfg" becomes "loop.txt", but
    // "my.maps/loop" keeps its folder and becomes "my.maps/loop.txt".
    if (dot && (!slash || dot > slash))
        *dot = 0;
    // The 5 is ".txt" and the ending zero.
    if (strlen(base) + 5 > sizeof base)
        return false;
    strcat(base, ".txt");
    return gpSystem->mfMakePath(base, folder, out, (int)size) >= 0;
}

int CServer::mfCompileMapsLoop(const char* name)
{
    TRACE_TRY
    mfFreeMapsLoop();
    // The old loop is gone by now, so every failure from here on returns 0 with an empty loop.
    if (!name || !*name || !NPathInsideFolder(name))
    {
        gpSystem->mfPrintf(3, "Can't open MapsLoop script file '%s'\n", name ? name : "");
        return 0;
    }
    char path[MAX_SYSPATH];
    FILE* f = nullptr;
    // The maps folder is tried before the scripts folder and the first file that opens wins. A
    // miss in the first prints a message even if the second succeeds.
    for (const char* folder : { gszMapsPath, gszScriptsPath })
    {
        if (!LoopPath(path, sizeof path, folder, name) || !(f = fopen(path, "rb")))
        {
            gpSystem->mfPrintf(3, "Can't open MapsLoop script file '%s'\n", path);
            continue;
        }
        break;
    }
    if (!f)
        return 0;
    gpSystem->mfPrintf(5, "Compiling MapsLoop script file '%s'\n", path);
    int why = 0;
    char* text = ReadScriptFile(f, &why);
    if (!text)
    {
        gpSystem->mfPrintf(3, why == 2 ? "Can't allocate buffer for MapsLoop script file '%s'\n"
                                       : "Can't load MapsLoop script file '%s'\n",
                           name);
        return 0;
    }
    mfCompileMapsLoopText(text, name);
    // The buffer belongs to this method once it is read, and is released after compiling.
    free(text);
    // A script that yields no entries returns 0, just like a failure.
    return (int)mMapsLoop.size();
    TRACE_CATCH("CServer::mfCompileMapsLoop")
}

void CServer::mfCompileMapsLoopText(char* text, const char* name)
{
    CompileMapsLoopText(text, name, mMapsLoop);
}

const char* CServer::mfNextMapsLoopEntry()
{
    if (mMapsLoop.empty())
        return nullptr;
    // Cleared before the entry's own variables are applied, so limits from the previous map don't
    // carry over.
    for (const char* v : { "FragLimit", "TimeLimit", "sv_DomStat", "sv_DomPoints" })
        SetVariable(v, "0.0");
    // Picks the entry but doesn't advance the index. With three entries, an index of 3 wraps to 0,
    // as does -1.
    if (mnMapsLoopIndex < 0 || mnMapsLoopIndex >= (int)mMapsLoop.size())
        mnMapsLoopIndex = 0;
    SMapsLoop* e = mMapsLoop[mnMapsLoopIndex];
    e->mVars.mfApply();
    // Set after mfApply, so 1.0 replaces any value the entry gave it.
    SetVariable("bot_damage_factor", "1.0");
    sv_GameType.mfSet(e->mGameType);
    sv_RuleProfile.mfSet(e->mProfile);
    // Resetting name and number makes mfSetGameType take the first task, not one left from the
    // last map. All four variables must be set before that call reads them.
    sv_RuleTask.mfSet("None");
    sv_RuleTaskNum.mfSet("0");
    mfSetGameType();
    char line[1024];
    // snprintf returns the full length wanted, so a bot line that would be cut is dropped rather
    // than queued as a broken command.
    for (const char* b : e->mBots)
        if (snprintf(line, sizeof line, "bot %s\n", b) < (int)sizeof line)
            gCmd.mfAddText(line);
    return e->mMap;
}
