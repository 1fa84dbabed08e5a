// Capture the flag and assault: the flag operations.
#include "Engine/Server/Game/GameObjects/FlagGames.h"
#include <cstring>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerRules.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"

REGISTER_CALLBACK(ctf_flagtouch);
REGISTER_CALLBACK(assault_flagtouch);
REGISTER_CALLBACK(ctf_flagreturn);
REGISTER_CALLBACK(assault_flagreturn);
REGISTER_CALLBACK(assault_redflagthink);

namespace {

// The tags serve twice: as the tag of an item row and as the index of the powerup slot that holds
// the flag. DROPPED is a spawnflags bit that sets a dropped copy apart from a home flag.
enum { TAG_BLUE = 2, TAG_RED = 3, DROPPED = 0x8000 };

const char* const kFlagClass[3] = {nullptr, "team_CTF_blueflag", "team_CTF_redflag"};

// The team of a flag object by its row: 1 blue, 2 red, 0 unknown.
int FlagTeam(CSObject* flag)
{
    SGameItem* row = ItemRowOf(flag);
    if (!row)
        return 0;
    return row->tag == TAG_BLUE ? 1 : row->tag == TAG_RED ? 2 : 0;
}

// Swaps 1 and 2 and is meaningful for those alone; a team of 0 would give 3.
int OtherTeam(int team) { return 3 - team; }
// The powerup slot that carries the flag of a team.
int FlagSlot(int team) { return team == 1 ? TAG_BLUE : TAG_RED; }

const char* CTFTeamName(int team) { return LocalizedToken(team == 1 ? "CTF_Blue" : "CTF_Red"); }
const char* AssaultTeamName(int team) { return LocalizedToken(team == 1 ? "CTF_Blue" : "Assault_Red"); }

const char* PlayerName(CSObject* player)
{
    return player && player->ps ? player->ps->mName : "";
}

float Now() { return gPrGlobals.time; }

// The object is kept, only made untouchable and unseen, because ResetFlag later finds it by class
// name and shows it again.
void Hide(CSObject* flag)
{
    flag->solid = 0;
    flag->svflags |= SVF_NOCLIENT;
    flag->mfLink();
}

// Bit i stands for a slot i that is not zero: slots 0 and 3 in use give 1 + 8 = 9. It has to run
// after the slots change, as in Capture.
void RebuildPowerupBits(CSObject* player)
{
    player->s.powerupBits = 0;
    for (int i = 0; i < 16; i++)
        if (player->ps->powerups[i] != 0)
            player->s.powerupBits |= 1 << i;
}

// A capture by player of team `team`: the carried flag goes home.
void Capture(CSObject* player, int team, void (*reset)(int), int teamPoints, const char* otherName)
{
    player->ps->powerups[TAG_BLUE] = player->ps->powerups[TAG_RED] = 0;
    RebuildPowerupBits(player);
    // The flag that goes home is the other team's, since that is the one the scorer carried.
    reset(OtherTeam(team));
    if (teamPoints)
        AddTeamScore(team, teamPoints);
    player->ps->frags += 5;
    TeamMessage("CTF_FlagCaptured", PlayerName(player), otherName);
    GlobalTeamEvent(85, player->origin, team);
}

// Only marks the slot and announces it. The caller deals with the object: a home flag is hidden, a
// dropped copy is freed.
void TakeFlag(CSObject* flag, CSObject* player, int team, const char* key, const char* name, float volume)
{
    player->ps->powerups[FlagSlot(team)] = FLAG_CARRIED;
    (void)flag;
    TeamMessage(key, PlayerName(player), name);
    G_GlobalSound(0, "teamplay/flagtake.wav", volume);
}

int SurfaceFlags(SSurface* surface)
{
    return surface ? ((STexInfo*)surface)->flags : 0;
}

// The home flag of a team: the first object of its class that is neither
// `except` nor a dropped copy.
CSObject* FindHomeFlag(int team, CSObject* except)
{
    for (CSObject* o = G_Find(nullptr, FOFS(classname), kFlagClass[team]); o;
         o = G_Find(o, FOFS(classname), kFlagClass[team]))
        if (o != except && !(o->spawnflags & DROPPED) && !o->freed)
            return o;
    return nullptr;
}

// Visits every object of the team's flag class: dropped copies go, the home
// flag becomes a shown trigger again.
void ResetFlag(int team, bool assault)
{
    // Also keeps the index into kFlagClass on its two named entries.
    if (team != 1 && team != 2)
        return;
    for (CSObject* o = G_Find(nullptr, FOFS(classname), kFlagClass[team]); o;
         o = G_Find(o, FOFS(classname), kFlagClass[team])) {
        if (o->spawnflags & DROPPED) {
            o->freed = 1;
            continue;
        }
        if (assault) {
            (team == 1 ? gAssault.mpBlueFlag : gAssault.mpRedFlag) = o;
            o->think = assault_redflagthink;
            // Starts the 60 second count afresh, which matters because assault_redflagthink stops
            // rescheduling itself while the flag is hidden.
            o->nextthink = Now() + 60;
        } else {
            gpCTFFlags[team - 1] = o;
        }
        o->solid = 1;
        o->svflags &= ~SVF_NOCLIENT;
        o->mfLink();
        if (!assault)
            o->mfAddWorldEvent(&gServerEventHeap, 29, 0, 0.19f, 1.0f, 0, 0, 4096, 2048);
    }
}

// The touch of a dropped flag, for both games.
struct SDroppedRules
{
    const char* unknown;
    const char* returnedBy;
    const char* taken;
    const char* (*teamName)(int team);
    // ret does the whole return of a dropped flag, message and freeing included, while reset only
    // restores the home flag.
    void (*ret)(CSObject* flag);
    void (*reset)(int team);
    bool assault;
};

void DroppedFlagTouch(const SDroppedRules& r, CSObject* flag, CSObject* other, SPlane* plane, SSurface* surface)
{
    if (!flag)
        return;
    // A surface with this bit sends the flag back at once, whoever or whatever was touched. The
    // exception is a plane whose normal points straight down.
    if ((SurfaceFlags(surface) & 4) && !(plane && plane->normal[2] == -1.0f)) {
        r.ret(flag);
        return;
    }
    if (!other)
        return;
    if (other->solid == 4)
        flag->mfAddWorldEvent(&gServerEventHeap, 29, 4, 0.15f, 1.0f, 0, 0, 1024, 256);
    // Only a living player takes or returns it: anything else with health
    // (a breakable) has no powerups to carry it.
    if (other->health < 1 || !other->ps)
        return;
    int team = FlagTeam(flag);
    if (!team)
        gpSystem->mfFatal("%s", r.unknown);
    int playerTeam = PlayerTeam(other);
    // The flag's own team sends it home and the other team takes it. A player of neither team
    // leaves before the freeing below, so the flag stays where it lies.
    if (playerTeam == team) {
        TeamMessage(r.returnedBy, PlayerName(other), r.teamName(team));
        GlobalTeamEvent(84, flag->origin, team);
        r.reset(team);
    } else if (playerTeam == OtherTeam(team)) {
        TakeFlag(flag, other, team, r.taken, r.teamName(team), 0.9f);
        // This copy is about to be freed, so it is left out of the search and the record moves to
        // the home flag, or to null when there is none.
        CSObject* home = FindHomeFlag(team, flag);
        if (r.assault)
            (team == 1 ? gAssault.mpBlueFlag : gAssault.mpRedFlag) = home;
        else
            gpCTFFlags[team - 1] = home;
    } else {
        return;
    }
    flag->freed = 1;
    // Keeps the record from pointing at a freed object.
    if (r.assault && gAssault.mpDropped == flag)
        gAssault.mpDropped = nullptr;
}

const SDroppedRules kCTFDropped = {"ctf_flagtouch(): unknown team\n", "CTF_FlagReturnedBy", "CTF_FlagTaken",
                                   CTFTeamName, ctf_flagreturn, ctf_resetflag, false};
const SDroppedRules kAssaultDropped = {"assault_flagtouch(): unknown team\n", "Assault_FlagReturnedBy",
                                       "Assault_FlagTaken", AssaultTeamName, assault_flagreturn,
                                       assault_resetflag, true};

// The return function is set as the think, so a flag nobody touches goes home by itself. If no
// item could be dropped, the player's slots stay as they were.
CSObject* Drop(CSObject* player, SGameItem* row, TouchFunc touch, ThinkFunc ret)
{
    if (!player || !row)
        return nullptr;
    CSObject* dropped = DropItem(player, row);
    if (!dropped)
        return nullptr;
    dropped->touch = touch;
    dropped->think = ret;
    // A carrier killed by MOD_HURT loses the flag for one second instead of 30 before it returns.
    bool hurt = player->health <= 0 && gDamageKind == MOD_HURT;
    dropped->nextthink = Now() + (hurt ? 1.0f : 30.0f);
    if (player->ps)
        player->ps->powerups[TAG_BLUE] = player->ps->powerups[TAG_RED] = 0;
    return dropped;
}

} // namespace

// ---------------------------------------------------------------- home flags

int ctf_flagpickup(CSObject* flag, CSObject* player)
{
    if (!flag || !player || !player->ps || player->health < 1)
        return 0;
    int team = FlagTeam(flag);
    if (!team)
        gpSystem->mfFatal("ctf_flagpickup(): unknown team\n");
    int playerTeam = PlayerTeam(player);
    // Returns 1 only when the flag was taken. A capture below returns 0, since the home flag that
    // was touched stays in place.
    if (playerTeam == OtherTeam(team)) {
        Hide(flag);
        TakeFlag(flag, player, team, "CTF_FlagTaken", CTFTeamName(team), 0.8f);
        return 1;
    }
    // A blue player with slot 3 set who touches the blue flag captures: team 1 gets one point and
    // the red flag is reset.
    if (playerTeam == team && player->ps->powerups[FlagSlot(OtherTeam(team))] != 0)
        Capture(player, team, ctf_resetflag, 1, CTFTeamName(OtherTeam(team)));
    return 0;
}

int assault_flagpickup(CSObject* flag, CSObject* player)
{
    if (!flag || !player || !player->ps || player->health < 1)
        return 0;
    int team = FlagTeam(flag);
    if (!team)
        gpSystem->mfFatal("ctf_flagpickup(): unknown team\n");
    int playerTeam = PlayerTeam(player);
    // In assault only the red flag can be carried off, by anyone who is not on team 2. The blue
    // flag serves as the place of capture, worth 25 team points.
    if (team == 2 && playerTeam != 2) {
        Hide(flag);
        TakeFlag(flag, player, team, "Assault_FlagTaken", AssaultTeamName(team), 0.8f);
        return 1;
    }
    if (team == 1 && playerTeam == 1 && player->ps->powerups[TAG_RED] != 0)
        Capture(player, 1, assault_resetflag, 25, AssaultTeamName(2));
    return 0;
}

// ---------------------------------------------------------------- dropped flags

void ctf_flagtouch(CSObject* flag, CSObject* other, SPlane* plane, SSurface* surface)
{
    DroppedFlagTouch(kCTFDropped, flag, other, plane, surface);
}

void assault_flagtouch(CSObject* flag, CSObject* other, SPlane* plane, SSurface* surface)
{
    DroppedFlagTouch(kAssaultDropped, flag, other, plane, surface);
}

// Runs either as the think of a dropped flag whose time is up or from DroppedFlagTouch. The event
// uses the flag's origin, so it is sent before the flag is marked freed.
void ctf_flagreturn(CSObject* flag)
{
    if (!flag)
        return;
    int team = FlagTeam(flag);
    if (!team)
        gpSystem->mfFatal("ctf_flagreturn(): unknown team\n");
    TeamMessage("CTF_FlagReturned", CTFTeamName(team), nullptr);
    GlobalTeamEvent(84, flag->origin, team);
    ctf_resetflag(team);
    flag->freed = 1;
}

void assault_flagreturn(CSObject* flag)
{
    if (!flag)
        return;
    // Only red can be carried in assault, so another team here is treated as fatal.
    if (FlagTeam(flag) != 2)
        gpSystem->mfFatal("assault_flagreturn(): unknown team\n");
    TeamMessage("Assault_FlagReturned", CTFTeamName(2), nullptr);
    GlobalTeamEvent(84, flag->origin, 2);
    assault_resetflag(2);
    if (gAssault.mpDropped == flag)
        gAssault.mpDropped = nullptr;
    flag->freed = 1;
}

CSObject* ctf_dropflag(CSObject* player, SGameItem* row)
{
    return Drop(player, row, ctf_flagtouch, ctf_flagreturn);
}

CSObject* assault_dropflag(CSObject* player, SGameItem* row)
{
    CSObject* dropped = Drop(player, row, assault_flagtouch, assault_flagreturn);
    // Recorded so that the touch and the return can clear it when this copy goes.
    if (dropped)
        gAssault.mpDropped = dropped;
    return dropped;
}

void ctf_resetflag(int team) { ResetFlag(team, false); }
void assault_resetflag(int team) { ResetFlag(team, true); }

// Gives team 2 ten points for every 60 seconds the red flag stands at home. When the flag is
// hidden it returns without a new think time, so the scoring rests until ResetFlag starts it
// again.
void assault_redflagthink(CSObject* flag)
{
    if (!flag || flag != gAssault.mpRedFlag || (flag->svflags & SVF_NOCLIENT))
        return;
    AddTeamScore(2, 10);
    flag->nextthink = Now() + 60;
}

// ---------------------------------------------------------------- the item side

void FlagSpawned(CSObject* flag)
{
    int team = FlagTeam(flag);
    if (!flag || !team)
        return;
    if (gnGameType == GT_CTF) {
        // In capture the flag fed in last is recorded, whereas assault below keeps the first of
        // each colour.
        gpCTFFlags[team - 1] = flag;
        return;
    }
    if (gnGameType != GT_ASSAULT)
        return;
    CSObject*& recorded = team == 1 ? gAssault.mpBlueFlag : gAssault.mpRedFlag;
    if (recorded && recorded != flag)
        return;   // a further flag of the colour stays a plain trigger
    recorded = flag;
    // Set for both colours, but the think ignores a flag that is not the recorded red one.
    flag->think = assault_redflagthink;
    flag->nextthink = Now() + 60;
    // Unseen by clients, yet its solid is left alone, so touching it can still count as a capture.
    if (team == 1)
        flag->svflags |= SVF_NOCLIENT;
}

// A game type without flags gives 0, the same answer as a flag that was not taken.
int PickupFlag(CSObject* item, CSObject* player)
{
    if (gnGameType == GT_CTF)
        return ctf_flagpickup(item, player);
    if (gnGameType == GT_ASSAULT)
        return assault_flagpickup(item, player);
    return 0;
}

CSObject* DropFlag(CSObject* player, SGameItem* row)
{
    if (gnGameType == GT_CTF)
        return ctf_dropflag(player, row);
    if (gnGameType == GT_ASSAULT)
        return assault_dropflag(player, row);
    return nullptr;
}

// The argument is compared with the recorded red flag, so a call with any other object does
// nothing.
void FlagThink(CSObject* player)
{
    if (gnGameType == GT_ASSAULT)
        assault_redflagthink(player);
}
