// Team game state, spawn spots of the teams and the domination scoring.
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include <cstdio>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/TextPattern.h"
#include "System/Win32/SystemDriver.h"

// Keeps the shared state of the team modes, hands out team spawn spots and pays domination points.
// Scoring runs from a control point's think, which walks the list in gDomination and raises the
// score variables through AddTeamScore. Spawning reads the team with PlayerTeam and stamps the
// chosen spot's touch_debounce_time, which steers the next choice. The globals hold bare object
// pointers, so they must be cleared before those objects go.
CSObject*        gpCTFFlags[2] = {};
SAssaultState    gAssault = {};
SDominationState gDomination = {};

REGISTER_CALLBACK(domination_scorethink);

void teamscore_reset()
{
    gDomination.mpPoints = nullptr;
    gDomination.mTimer[0] = gDomination.mTimer[1] = 0;
    SetVariable("sv_DomStat", "0");
    SetVariable("sv_DomPoints", "0");
}

void assault_resetflags()
{
    // The whole struct is zeroed, so the dropped flag is carried across by hand; any other field
    // that must survive needs the same.
    CSObject* dropped = gAssault.mpDropped;
    gAssault = {};
    gAssault.mpDropped = dropped;
}

void ClearTeamGameState()
{
    gpCTFFlags[0] = gpCTFFlags[1] = nullptr;
    gAssault = {};
    gDomination = {};
}

// ---------------------------------------------------------------- teams

int PlayerTeam(const CSObject* player)
{
    return player ? player->mTeam : 0;
}

void SetPlayerTeam(CSObject* player, int team)
{
    if (!player)
        return;
    player->mTeam = team;
    // The team is mirrored into the player state, while PlayerTeam reads only mTeam; a direct
    // write to mTeam would leave the two apart.
    if (player->ps)
        player->ps->persistant[2] = (short)team;
}

void AddTeamScore(int team, int points)
{
    const char* name = team == 1 ? "sv_ScoreBlue" : team == 2 ? "sv_ScoreRed" : nullptr;
    if (!name)
        return;
    char text[16];
    // The variable itself is the only store of the score: with "7" in it and 1 point, "8" is
    // written back.
    snprintf(text, sizeof text, "%d", (int)GetVariableValue(name) + points);
    SetVariable(name, text);
}

void TeamMessage(const char* key, const char* first, const char* second)
{
    char pattern[1024];
    snprintf(pattern, sizeof pattern, "%s \n", LocalizedKeyText(key));
    const char* args[2] = {first ? first : "", second ? second : ""};
    char text[2048];
    FillPattern(text, sizeof text, pattern, args, 2);
    // Passed as an argument, not as the format, so a percent sign in a player's name prints as it
    // is.
    gServer.mfBroadcastPrintf(1, 5, "%s", text);
}

void GlobalTeamEvent(int type, const float* point, int team)
{
    if (CSObject* e = G_TempEvent(type, point, team))
        e->svflags |= SVF_BROADCAST;
}

// ---------------------------------------------------------------- spawn spots

namespace {

bool IsTeamlessBot(const CSObject* player)
{
    // Does not look at the team itself; the caller has already found it to be neither 1 nor 2.
    return player->classname && !strcmp(player->classname, "bot") && player->ObjectType == 41;
}

// Whether a player spawning on the spot would telefrag somebody standing there.
bool SpotOccupied(const CSObject* spot, const CSObject* player)
{
    float mn[3] = {spot->origin[0] - 15, spot->origin[1] - 15, spot->origin[2]};
    float mx[3] = {spot->origin[0] + 15, spot->origin[1] + 15, spot->origin[2] + 64};
    static CSObject* list[1024];
    int n = WorldAreaObjects(mn, mx, list, 1024, AREA_SOLID);
    for (int i = 0; i < n; i++)
        if (list[i] != player && list[i]->ps && list[i]->health > 0)
            return true;
    return false;
}

} // namespace

CSObject* ctf_selectspawnpoint(CSObject* player)
{
    if (!player)
        return nullptr;
    int team = PlayerTeam(player);
    if (team != 1 && team != 2) {
        if (IsTeamlessBot(player))
            return nullptr;
        gpSystem->mfPrintf(3, "ctf_selectspawnpoint(): unknown team: %d (Use Blue team)\n", team);
        SetPlayerTeam(player, 1);
        team = 1;
    }
    const char* kind = team == 1 ? "info_player_team1" : "info_player_team2";
    float now = gPrGlobals.time;
    CSObject* first = nullptr;
    CSObject* best = nullptr;
    // Below zero, so that even a spot used at this very time, idle 0, can be chosen.
    float bestIdle = -1;
    for (CSObject* o = G_Find(nullptr, FOFS(classname), kind); o; o = G_Find(o, FOFS(classname), kind)) {
        if (!first)
            first = o;
        if (o->touch_debounce_time == 0) {
            best = o;
            break;
        }
        float idle = now - o->touch_debounce_time;
        // The cheap comparison comes first and spares the area query. At time 100, free spots
        // stamped 90 and 70 are idle 10 and 30, so the second wins.
        if (idle > bestIdle && !SpotOccupied(o, player)) {
            best = o;
            bestIdle = idle;
        }
    }
    if (!best)
        best = first;
    if (!best)
        best = SelectRandomDMSpawnPoint(1);
    if (!best)
        gpSystem->mfFatal("ctf_selectspawnpoint(): couldn't find spawn point\n");
    best->touch_debounce_time = now;
    return best;
}

// ---------------------------------------------------------------- domination

void domination_scorethink(CSObject* point)
{
    if (!point || gServer.mIntermissionTime != 0)
        return;
    int total = 0, owned[2] = {0, 0};
    for (CSObject* p = gDomination.mpPoints; p && total < MAX_OBJECTS; p = p->target_obj) {
        total++;
        if (p->mTeam == 1 || p->mTeam == 2)
            owned[p->mTeam - 1]++;
    }
    if (!total)
        return;
    float now = gPrGlobals.time;
    for (int t = 0; t < 2; t++) {
        float& timer = gDomination.mTimer[t];
        if (timer < now) {
            // A timer of 0 only gets armed here, so a team's first point comes after one full
            // interval.
            if (timer != 0 && owned[t])
                AddTeamScore(t + 1, 1);
            timer = 0;
            // With 3 points, holding 2 gives 3 seconds and holding 1 gives 6. A change of
            // ownership counts only once the running timer expires.
            if (owned[t])
                timer = now + 2.0f * total / owned[t];
        }
    }
    point->nextthink = now + 0.1f;
}
