// The player's life: spawn, upkeep, death, scores, corpses and respawn.
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/ServerClient.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/FlagGames.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

// Runs a player's life from spawn to respawn. SpawnPlayer resets the player state, picks a spot
// and sets PlayerDie and Player_think as callbacks; thinks and PlayerEndFrame then apply bleeding,
// drowning, burns and damage feedback. PlayerDie scores the kill and leaves either a corpse or a
// gib effect. RespawnPlayer hands a remaining corpse to a fixed ring of body objects before it
// spawns the player again. The global gDamageKind carries the means of death between these steps,
// so it must be set just before damage is applied and lasts until the obituary clears it.
CSObject* (*gpfnFlagGameSpawnPoint)(CSObject* player) = ctf_selectspawnpoint;

namespace {

float Var(const char* name) { return GetVariableValue(name); }
// Level time in seconds as last written to the globals; RespawnPlayer refreshes it for client
// players before it spawns them.
float Now() { return gPrGlobals.time; }
// Keeps the low 15 bits, so the result runs from 0 to 1 with both ends included (32767 / 32767 =
// 1).
float Random01() { return (float)(NRand() & 0x7fff) / 32767.0f; }

const char* const kDefaultModel = "players/soldier.nmd";

bool IsBot(const CSObject* o) { return o->ObjectType == 41; }

void WorldEvent(CSObject* o, int type, int sub, float power, float maxR, float minR, CSObject* second, int mod)
{
    // The event may not be created, in which case there is nothing to attach the second object and
    // the means of death to.
    if (CWorld_Event* e = o->mfAddWorldEvent(&gServerEventHeap, type, sub, power, 1.0f, 0, 0, maxR, minR)) {
        e->mfSetActorOwner(second);
        e->i_command = mod;
    }
}

int DirIndex(const float* n)
{
    // Finds the table normal closest to n by the largest dot product. Dots of unit vectors are not
    // below -1, so starting at -2 lets the first entry win and the result is a valid index.
    int best = 0;
    float bestDot = -2;
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        float d = n[0] * gNormalTable[i][0] + n[1] * gNormalTable[i][1] + n[2] * gNormalTable[i][2];
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

void StopAllChannels(CSObject* o) { Model_StopActions(&o->modelinfo, -1, o->s.ModIndex); }

// A chosen model inside the models folder, or the default.
bool SetChosenModel(CSObject* o)
{
    // Objects without a player state go straight to the default model. The tests run left to
    // right, so mfSetModel sees the name only after it has passed the path checks; a false result
    // means the default was set instead.
    const char* name = o->ps ? o->ps->mModelName : "";
    if (name[0] && NPathInsideFolder(name) && name[0] != '/' && name[0] != '\\' && o->mfSetModel(name))
        return true;
    o->mfSetModel(kDefaultModel);
    return false;
}

// ---------------------------------------------------------------- body queue

struct SBodySlot
{
    // Object number and global id together name one particular object. The number alone could
    // later belong to another object, so Body() checks both; -1 marks a slot with no object.
    int num = -1;
    int id = 0;
};
SBodySlot gaBodies[BODY_QUEUE_SIZE];
// Slot that the next corpse will take. It moves on by one after each copy, so once the ring is
// full the oldest corpse is the one replaced.
int       gnBodyHead;

CSObject* Body(int i)
{
    // Gives null when the slot's object is gone, so callers must test the result.
    const SBodySlot& b = gaBodies[i % BODY_QUEUE_SIZE];
    return G_ObjectAlive(b.num, b.id) ? gServer.mpObjects[b.num] : nullptr;
}

void BodyDisappear(CSObject* body)
{
    // Stopping the channels takes the model index, so it comes before the index is cleared.
    StopAllChannels(body);
    body->s.ModIndex = 0;
    body->takedamage = 0;
    body->die = nullptr;
    body->touch = nullptr;
    // Without a think the body stays idle. The object itself is not freed: it remains in its slot,
    // hidden, until CopyToBodyQue fills it again.
    body->think = nullptr;
    body->owner = nullptr;
    body->solid = 0;
    body->deadflag = 2;
    body->movetype = 0;
    // Linking again makes the world see the changed solidity.
    body->mfLink();
}

} // namespace

// ---------------------------------------------------------------- tokens

const char* LocalizedToken(const char* key)
{
    // Results live in a ring of 16 buffers, so several tokens can be used in one print call, as
    // PlayerObituary does. A pointer is overwritten by the 16th call after it and must not be
    // kept.
    static char ring[16][64];
    static int  next;
    char* b = ring[next++ & 15];
    // Wraps the key in dollar signs, so "MOD1" becomes "$MOD1$". Up to 61 characters of key fit; a
    // longer one is cut and loses its closing sign.
    snprintf(b, sizeof ring[0], "$%s$", key ? key : "");
    return b;
}

// ---------------------------------------------------------------- player state and spawn points

void InitPlayerState(PlayerState* ps)
{
    // Resets what belongs to one life. The frags, the persistant array, the names and DeathType
    // are left alone, so they carry over to the next life.
    if (!ps)
        return;
    // Zero lets the once-a-second powerup bonus in PlayerEndFrame come due at once when the level
    // time is 1 or more.
    ps->timeupdate = 0;
    ps->pain_debounce_time = 0;
    memset(ps->stats, 0, sizeof ps->stats);
    memset(ps->powerups, 0, sizeof ps->powerups);
    memset(ps->ammo, 0, sizeof ps->ammo);
    memset(ps->ModGroupEfs, 0, sizeof ps->ModGroupEfs);
    memset(ViewWeaponAnim(ps), 0, sizeof(SAnimState));
    ps->stats[1] = -1;
    ps->stats[2] = ITEM_PISTOL;
    ps->stats[7] = 1;
    ps->organ_state = -1;
    if (GameTestMode())
        ps->stats[0] = ps->stats[4] = ps->stats[5] = 500;
    else
        ps->stats[0] = ps->stats[5] = 100;
    ps->ammo[gItemTable[ITEM_PISTOL].tag] = 50;
    ps->viewWeaponModel = -1;
    ps->weapon_switchto = -1;
    memset(ps->delta_angles, 0, sizeof ps->delta_angles);
    ps->damageCount = 0;
    ps->ePM = 0;
    ps->bobCycle = 0;
    ps->pm_flags = 0;
    ps->pm_time = 0;
    memset(ps->velocity, 0, sizeof ps->velocity);
    ps->buttons = ps->oldbuttons = ps->latched_buttons = 0;
    ps->weapon_state = ps->oldweapon_state = 0;
    ps->readyToExit = 0;
    ps->inactivityWarning = 0;
    // A first limit of 60 seconds; SpawnPlayer replaces it with the sv_Inactivity setting.
    ps->inactivityTime = Now() + 60;
}

CSObject* SelectRandomDMSpawnPoint(int avoid)
{
    // Class names in order of preference. The first kind with at least one spot on the map decides
    // the result, and later kinds are not tried even if its spots are all occupied.
    static const char* const kinds[] = {"testplayerstart", "info_player_deathmatch", "info_player_start",
                                        "player_start", "info_player_team1", "info_player_team2"};
    for (const char* kind : kinds) {
        CSObject* spots[128];
        int n = 0;
        CSObject* first = nullptr;
        for (CSObject* o = G_Find(nullptr, FOFS(classname), kind); o; o = G_Find(o, FOFS(classname), kind)) {
            if (!first)
                first = o;
            // No more than 128 free spots of a kind are considered.
            if (n >= 128)
                break;
            // With avoid set, a spot is skipped when a player with health left stands in a box 30
            // units wide and 64 high around it. Dead players do not block a spot.
            if (avoid) {
                float mn[3] = {o->origin[0] - 15, o->origin[1] - 15, o->origin[2]};
                float mx[3] = {o->origin[0] + 15, o->origin[1] + 15, o->origin[2] + 64};
                static CSObject* list[1024];
                int k = WorldAreaObjects(mn, mx, list, 1024, AREA_SOLID);
                bool taken = false;
                for (int i = 0; i < k && !taken; i++)
                    taken = list[i]->ps && list[i]->ps->stats[0] > 0;
                if (taken)
                    continue;
            }
            spots[n++] = o;
        }
        if (!first)
            continue;
        // Every spot is occupied: the first one is used anyway, and TelefragBox in SpawnPlayer
        // deals with whoever stands there.
        if (!n)
            return first;
        return spots[NRand() % n];
    }
    // Reached when the map has none of these kinds; callers still test for null.
    gpSystem->mfFatal("SelectRandomDMSpawnPoint(): couldn't find spawn point\n");
    return nullptr;
}

// The shared intermission view. FindIntermissionPoint fills it and MoveClientToIntermission copies
// it to each player, so the search has to run first.
static float gaIntermissionOrigin[3], gaIntermissionAngles[3];

void FindIntermissionPoint()
{
    CSObject* spots[128];
    int n = 0;
    for (CSObject* o = G_Find(nullptr, FOFS(classname), "info_player_intermission"); o && n < 128;
         o = G_Find(o, FOFS(classname), "info_player_intermission"))
        spots[n++] = o;
    // Without an intermission spot a player spawn point serves as the camera. Passing 0 skips the
    // occupancy test, since nobody is going to stand there.
    CSObject* spot = n ? spots[NRand() % n] : SelectRandomDMSpawnPoint(0);
    if (!spot)
        return;
    memcpy(gaIntermissionOrigin, spot->origin, sizeof gaIntermissionOrigin);
    memcpy(gaIntermissionAngles, spot->angles, sizeof gaIntermissionAngles);
    // A target on the spot overrides its own angles: the view is turned from the spot towards the
    // target's origin.
    if (spot->target)
        if (CSObject* t = G_PickTarget(spot->target)) {
            float d[3];
            for (int i = 0; i < 3; i++)
                d[i] = t->origin[i] - gaIntermissionOrigin[i];
            VectorToAngles(d, gaIntermissionAngles);
        }
}

void MoveClientToIntermission(CSObject* obj)
{
    if (!obj || !obj->ps)
        return;
    PlayerState* ps = obj->ps;
    obj->mfSetOrigin(gaIntermissionOrigin);
    memcpy(ps->origin, gaIntermissionOrigin, sizeof ps->origin);
    memcpy(ps->viewangles, gaIntermissionAngles, sizeof ps->viewangles);
    // PlayerEndFrame returns early during intermission, so the state set here is not overwritten
    // by the per-frame upkeep.
    ps->ePM = 5;
    memset(ps->powerups, 0, sizeof ps->powerups);
    ps->rfFlags = 0;
    obj->s.renderfx = 0;
    obj->s.eCLOBType = 0;
    obj->s.ModIndex = 0;
    obj->s.loopSound = 0;
    obj->s.eEvent = 32;
    // The client's intermission screen: 0x40 the time limit, 0x80 another limit.
    if (obj->client && obj->client->mpSocket && gServer.mpRules) {
        // Bit 0 is set in each message; a match ended by the time limit alone sends 0x41.
        int value = 1 | (gServer.mbTimeLimitHit ? 0x40 : 0) | (gServer.mbLimitHit ? 0x80 : 0);
        SSizeBuf* m = &obj->client->mpSocket->mMessage;
        // The client reads these fields in the same order: byte, string, short.
        gNet.mfMSG_WriteByte(m, 22);
        gNet.mfMSG_WriteString(m, "");
        gNet.mfMSG_WriteShort(m, value);
    }
}

// Turns the view without touching the client's own input angles: the difference is stored in
// delta_angles and added to later commands.
void SetPlayerViewAngles(CSObject* obj, const float* angles)
{
    if (!obj || !obj->ps)
        return;
    PlayerState* ps = obj->ps;
    for (int i = 0; i < 3; i++) {
        // Level angles may lie outside -180..180: wrap before the 16-bit step.
        int a = (int)(WrapAngle(angles[i]) * 65536.0f / 360.0f) & 0xffff;
        // For a wanted angle of 90 degrees a is 16384; with 4096 in the last command the delta is
        // 12288. An angle of -90 becomes 49152 through the mask, and the cast to short keeps the
        // difference modulo 65536.
        ps->delta_angles[i] = (short)(a - ps->cmd.viewangles[i]);
        obj->angles[i] = angles[i];
        ps->viewangles[i] = angles[i];
    }
}

// ---------------------------------------------------------------- spawn

int SpawnPlayer(CSObject* obj, int skipFirstMove)
{
    // Returns 1 on success and 0 without a player state or a spawn point. In the second case the
    // player state and most object fields have already been reset, but the object has not been
    // placed or linked.
    if (!obj || !obj->ps)
        return 0;
    PlayerState* ps = obj->ps;
    // Must come first: the health, maximum health and view fields below build on the values it
    // sets.
    InitPlayerState(ps);
    ps->fov = Var("fov");
    ps->bHaveMedicalPack = 0;
    obj->health = ps->stats[0];
    obj->max_health = ps->stats[5];
    obj->takedamage = 2.0f;
    obj->gib_health = -50;
    // Bots and other players have their own class name and movetype; PlayerDie makes the same
    // split for the dead.
    if (IsBot(obj)) {
        obj->classname = "bot";
        obj->movetype = 17;
    } else {
        obj->classname = "player";
        obj->movetype = 3;
    }
    if (gbTacticalRules) {
        obj->solid = 3;
        obj->clipmask = 0x2010103;
        obj->flags |= 0x4000;
    } else {
        obj->flags = 8;
        obj->clipmask = 0x2010103;
        obj->solid = 2;
    }
    // Clears the animation left from the last life before the model is set. The corpse must
    // already have been copied, which RespawnPlayer takes care of.
    memset(&obj->modelinfo, 0, sizeof obj->modelinfo);
    SetChosenModel(obj);
    // Bots take the team from mTeam, others from persistant[2]. Both give three per team, so team
    // 2 yields 6; a bot on neither team gets 0.
    if (IsBot(obj))
        obj->s.ModBonesEfNum = obj->mTeam == 1 ? 3 : obj->mTeam == 2 ? 6 : 0;
    else
        obj->s.ModBonesEfNum = (unsigned char)(3 * ps->persistant[2]);
    ps->viewheight = 55;
    obj->mass = 100;
    ps->stats[0] = ps->stats[5];
    obj->s.spawncount++;
    obj->health = ps->stats[0];
    ps->persistant[5]++;
    static const float mn[3] = {-16, -16, 0}, mx[3] = {16, 16, 64};
    memcpy(obj->mins, mn, sizeof mn);
    memcpy(obj->maxs, mx, sizeof mx);
    obj->deadflag = 0;
    obj->waterlevel = 0;
    obj->watertype = 0;
    memset(obj->velocity, 0, sizeof obj->velocity);
    obj->svflags &= ~SVF_NOCLIENT;

    CSObject* spot = nullptr;
    // The flag game types choose a spot through the replaceable function pointer; with no function
    // set they use the general search.
    if (gnGameType == 3 || gnGameType == 5 || gnGameType == 6)
        spot = gpfnFlagGameSpawnPoint ? gpfnFlagGameSpawnPoint(obj) : SelectRandomDMSpawnPoint(1);
    else
        spot = SelectRandomDMSpawnPoint(1);
    if (!spot)
        return 0;
    // The player's box begins at its origin (mins z is 0), so one unit of height keeps it out of a
    // floor level with the spot.
    float at[3] = {spot->origin[0], spot->origin[1], spot->origin[2] + 1};
    obj->mfSetOrigin(at);
    memcpy(ps->origin, at, sizeof at);
    memcpy(ps->old_origin, at, sizeof at);
    // Uses the last command's angles to work out the deltas, so the player faces the spot's way
    // whatever the mouse last sent.
    SetPlayerViewAngles(obj, spot->angles);

    ps->pm_time = 0.1f;
    ps->pm_flags |= 0x240;
    ps->respawnTime = Now();
    ps->latched_buttons = 0;
    ps->inactivityTime = Now() + Var("sv_Inactivity");
    obj->s.eCLOBType = 2;
    // Flipped rather than set, so a spawn changes the bit whatever its earlier value.
    obj->s.renderfx ^= 0x40000;
    // Gives 12 seconds of air for a spawn under water; leaving the water later restores the usual
    // 20.
    ps->airOutTime = Now() + 12;

    obj->die = PlayerDie;
    obj->think = Player_think;
    obj->pain = nullptr;
    obj->takedamage = 2.0f;
    obj->mfUnlink();
    // Kills whoever overlaps the box at the new origin, so it has to follow the placement above.
    TelefragBox(obj);
    PlayerLegsAnimation(obj);

    if (skipFirstMove) {
        // A life starts at the level time: a command clock left behind (a
        // fresh slot, or one that stopped sending) would have the first
        // command move the player over all the time in between.
        if (!(ps->commandTime >= Now() - 0.1f) || ps->commandTime > Now() + 0.2f)
            ps->commandTime = Now();
    } else {
        // Sets the clock 0.1 seconds behind the command, so the first move covers exactly that
        // span.
        ps->commandTime = Now() - 0.1f;
        ps->cmd.time = Now();
        CServerPlayer::mfClientThink(obj, &ps->cmd);
    }
    PlayerStateToObjectState(ps, &obj->s, 1);
    // The first move may have shifted ps->origin, so the object takes that position before it is
    // linked.
    obj->mfSetOrigin(ps->origin);
    obj->mfLink();
    PlayerEndFrame(obj);
    // PlayerEndFrame still changes the origin and organ_state after its own copy, so the state is
    // copied once more.
    PlayerStateToObjectState(ps, &obj->s, 1);
    if (gServer.mIntermissionTime != 0)
        MoveClientToIntermission(obj);
    return 1;
}

void RespawnPlayer(CSObject* obj)
{
    if (!obj || !obj->ps)
        return;
    // In test mode a player comes back only while the task intro state is on.
    if (GameTestMode() && !gnTaskIntroState)
        return;
    // A model index of 0 means the body was gibbed and there is no corpse to keep. Otherwise the
    // copy must be made now, since SpawnPlayer wipes modelinfo and moves the object.
    if (obj->s.ModIndex) {
        CopyToBodyQue(obj);
        StopAllChannels(obj);
    } else {
        SetChosenModel(obj);
    }
    InitPlayerState(obj->ps);
    for (int i = 0; i < BODY_PARTS; i++) {
        obj->wound[i] = 0;
        obj->bleeding[i] = 0;
        obj->piercing[i] = 0;
    }
    obj->clipmask = 0x2010103;
    // Replaces the 10 second wait that CopyToBodyQue may just have set.
    obj->wait = Now() + 2;
    if (obj->client) {
        // SpawnPlayer takes its timers from Now(), so the global time is brought up to the
        // server's time first.
        gPrGlobals.time = gServer.mTime;
        if (!SpawnPlayer(obj, 1))
            return;
    } else {
        SpawnPlayer(obj, 1);
        // A player without a client is scheduled here for its next think.
        obj->nextthink = Now() + 0.1f;
    }
    memcpy(obj->s.ModGroupEfs, obj->ps->ModGroupEfs, sizeof obj->s.ModGroupEfs);
}

void TelefragBox(CSObject* obj)
{
    if (!obj)
        return;
    float mn[3], mx[3];
    for (int i = 0; i < 3; i++) {
        mn[i] = obj->origin[i] + obj->mins[i];
        mx[i] = obj->origin[i] + obj->maxs[i];
    }
    static CSObject* list[1024];
    int n = WorldAreaObjects(mn, mx, list, 1024, AREA_SOLID);
    for (int i = 0; i < n; i++) {
        // The player itself may be in the list and must not be hit.
        if (list[i] == obj)
            continue;
        // Set again for each victim, because a death ends in PlayerObituary, which resets it to 0.
        gDamageKind = MOD_TELEFRAG;
        ApplyDamage(list[i], obj, obj, nullptr, obj->origin, nullptr, 1000, 0, DAMAGE_NO_PROTECTION, LOC_UNKNOWN, 0, -1);
    }
}

// ---------------------------------------------------------------- death and scores

void PlayerGibEffect(CSObject* obj)
{
    const char* m = obj->modelinfo.ModelName;
    // Compares just the first 13 characters, so any model path that starts this way gets the other
    // variant.
    int parm = m && !strncasecmp(m, "players/lr300", 13) ? 1 : 0;
    G_TempEvent('/', obj->origin, parm);
}

// Books amount, which PlayerDie passes as 1, or -1 for a team kill in game types 3 and up. It can
// itself cause the attacker's death, so callers must not count on gDamageKind or the objects being
// unchanged afterwards.
void ScoreKill(CSObject* victim, CSObject* attacker, int amount)
{
    if (!victim || !victim->ps)
        return;
    // Deaths by the world or by one's own hand cost the victim the amount.
    if (!attacker || !attacker->ps || attacker == victim) {
        victim->ps->frags -= amount;
        return;
    }
    // While powerups[6] runs, the kill turns on the attacker: the victim gains a frag, the
    // attacker loses one and is then dealt 100000 damage.
    if (victim->ps->powerups[6] > Now()) {
        victim->ps->frags += 1;
        // A plain negation would turn a team kill's -1 into a reward; this way both 1 and -1 end
        // up as -1.
        amount = -abs(amount);
        gDamageKind = 0;
        ApplyDamage(attacker, WorldObject(), nullptr, nullptr, attacker->origin, nullptr, 100000, 0,
                    DAMAGE_NO_PROTECTION, LOC_UNKNOWN, 0, -1);
    }
    if (attacker->ps)
        attacker->ps->frags += amount;
    if (victim->client && attacker->client && attacker->ps)
        gServer.mfClientPrintf(victim->client, 1, 5, "%s '%.64s'\n", LocalizedToken("YKld"), attacker->ps->mName);
}

void PlayerObituary(CSObject* victim, CSObject* inflictor, CSObject* attacker)
{
    if (!victim || !victim->ps)
        return;
    const char* msg = LocalizedToken("MOD1");
    // A player who killed himself is reported as a suicide, whatever the weapon was.
    if (victim == attacker)
        gDamageKind = MOD_SUICIDE;
    // Indexed by gDamageKind, so the order matters: kind 6 gives "NMODC4" and kind 13 gives
    // "MOD13". Two pairs of neighbouring kinds share a text.
    static const char* const keys[] = {
        nullptr, nullptr, "NMODC1", "NMODC2", "NMODC3", "NMODC4", "NMODC4", "NMODC5", "NMODC5", "NMODC6", "NMODC7",
        "NMODC8", "NMODC9", "MOD13", "MOD14", "MOD15", "MOD16", "MOD17", "MOD18", "MOD19", "MOD20", "MOD21",
    };
    // Kinds outside 2..21 keep the general "MOD1" text, which also keeps the index inside the
    // table.
    if (gDamageKind >= 2 && gDamageKind <= 21)
        msg = LocalizedToken(keys[gDamageKind]);
    char text[512];
    if (attacker && attacker->ps && attacker != victim)
        snprintf(text, sizeof text, "%s %.64s   %s %.64s   %s %s\n", LocalizedToken("NMOD2"), victim->ps->mName,
                 LocalizedToken("NMOD3"), attacker->ps->mName, LocalizedToken("NMOD4"), msg);
    else
        snprintf(text, sizeof text, "%.64s %s\n", victim->ps->mName, msg);
    gServer.mfBroadcastPrintf(1, 5, "%s", text);
    // Ends the life of this value: code that still needs the means of death has to read it before
    // the obituary.
    gDamageKind = 0;
    (void)inflictor;
}

void DropPlayerWeapon(CSObject* obj)
{
    if (!obj || !obj->ps)
        return;
    int w = obj->s.weapon;
    SGameItem* row = ItemByIndex(w);
    // Weapon numbers outside 1..16 and rows of another kind leave nothing behind.
    if (w < 1 || w > 16 || !row || row->kind != IT_WEAPON)
        return;
    SGameItem* ammo = row->ammo ? FindItemByClassname(row->ammo) : nullptr;
    // A weapon without an ammo type, or with none of it left, is not dropped. The range test on
    // the tag comes before it is used as an index.
    if (!ammo || ammo->tag < 0 || ammo->tag >= 16 || obj->ps->ammo[ammo->tag] <= 0)
        return;
    if (CSObject* item = DropItem(obj, row)) {
        // The dropped weapon gets its next think, number 2, after 45 seconds.
        item->think_func_id = 2;
        item->nextthink = Now() + 45;
    }
}

void DropCarriedFlag(CSObject* obj)
{
    if (!obj || !obj->ps || (gnGameType != 3 && gnGameType != 6))
        return;
    // Whichever flag is carried: a team change drops the flag of the team left.
    for (const char* name : {"team_CTF_redflag", "team_CTF_blueflag"}) {
        SGameItem* flag = FindItemByClassname(name);
        // A nonzero powerup at the flag's tag means the player carries it.
        if (flag && flag->tag >= 0 && flag->tag < 16 && obj->ps->powerups[flag->tag] != 0 && flag->drop)
            flag->drop(obj, flag);
    }
}

void PlayerDie(CSObject* self, CSObject* inflictor, CSObject* attacker, float, const float*)
{
    if (!self)
        return;
    self->s.renderfx &= ~0x4000;
    // A body already blown apart does not die again, so it is not scored a second time.
    if (self->deadflag == 2)
        return;
    PlayerState* ps = self->ps;
    self->s.loopSound = 0;
    if (ps) {
        ps->ePM = 3;
        // Sets the respawn time two seconds after death.
        ps->respawnTime = Now() + 2;
    }
    self->s.renderfx |= 0x20000;
    // Killing a team mate counts -1 in game types 3 and up; in the others the team is not looked
    // at.
    int amount = (gnGameType >= 3 && attacker && attacker != self && attacker->mTeam == self->mTeam) ? -1 : 1;
    // A forced death inside the scoring must not take the victim's means of death.
    int mod = gDamageKind;
    ScoreKill(self, attacker, amount);
    gDamageKind = mod;
    // Scoring can trigger another death, so the victim is checked again before more is done with
    // it.
    if (!G_ObjectAlive(self->s.Id, self->global_id))
        return;
    DropPlayerWeapon(self);
    // With gib_health at -50, a hit that leaves health at -20 makes a corpse, while -50 or less
    // destroys the body.
    if (self->health > self->gib_health) {
        self->deadflag = 1;
        self->takedamage = 2.0f;
        self->movetype = IsBot(self) ? 18 : 6;
        self->solid = 2;
        // The corpse can still be damaged; its next death goes to PlayerExplode, which neither
        // scores nor reports it again.
        self->die = PlayerExplode;
        if (ps)
            ps->stats[0] = (short)(int)self->health;
        StopAllChannels(self);
        ResetHips(self);
        ResetNeckAndWaist(self);
        // One of six death animations, 0 to 5. The number is kept in DeathType because
        // CopyToBodyQue sends it along with the corpse.
        int d = NRand() % 6;
        if (ps)
            ps->DeathType = (unsigned char)d;
        PlayerDeathAnimation(self, d);
        self->mfAddEvent(67, d);
        // Needs the means of death, so it runs before PlayerObituary clears gDamageKind.
        WorldEvent(self, 6, 0, 0.15f, 1500, 1000, attacker, gDamageKind);
    } else {
        PlayerGibEffect(self);
        if (ps) {
            PlayerStateToObjectState(ps, &self->s, 1);
            ps->buttons = ps->latched_buttons = 0;
        }
        StopAllChannels(self);
        // Tells RespawnPlayer that no corpse is left to copy.
        self->s.ModIndex = 0;
        self->solid = 0;
        self->deadflag = 2;
        self->movetype = IsBot(self) ? 18 : 6;
        DropCarriedFlag(self);
        WorldEvent(self, 6, 1, 0.15f, 1500, 1000, attacker, gDamageKind);
    }
    DropCarriedFlag(self);
    // Comes last because it resets gDamageKind.
    PlayerObituary(self, inflictor, attacker);
}

void PlayerExplode(CSObject* self, CSObject*, CSObject*, float, const float*)
{
    PlayerGibEffect(self);
    if (self->ps)
        PlayerStateToObjectState(self->ps, &self->s, 1);
    self->deadflag = 2;
    // With no model index RespawnPlayer leaves out the corpse copy.
    self->s.ModIndex = 0;
    self->takedamage = 0;
}

void PlayerSuicide(CSObject* obj)
{
    if (!obj || !obj->ps)
        return;
    PlayerState* ps = obj->ps;
    // Takes the frag directly and does the steps of a death itself instead of going through
    // PlayerDie, so no weapon is dropped and no world event is raised.
    ps->frags -= 1;
    ps->ePM = 3;
    gDamageKind = MOD_SUICIDE;
    PlayerObituary(obj, obj, obj);
    obj->deadflag = 1;
    obj->takedamage = 1.0f;
    obj->movetype = 6;
    obj->solid = 0;
    obj->health = 0;
    ps->stats[0] = 0;
    StopAllChannels(obj);
    ResetHips(obj);
    ResetNeckAndWaist(obj);
    PlayerDeathAnimationByName(obj, "death_abdomen_hit");
    obj->mfAddEvent(67, 1);
    DropCarriedFlag(obj);
}

void PlayerDisconnect(CSObject* obj)
{
    if (!obj || !obj->client)
        return;
    // A client that was not active has nothing in the world to drop. The weapon is dropped before
    // the object is unlinked and hidden.
    if (obj->client->mbActive && obj->ps) {
        G_TempEvent('B', obj->ps->origin, 0);
        DropPlayerWeapon(obj);
    }
    obj->mfUnlink();
    obj->s.ModIndex = 0;
    obj->svflags |= SVF_NOCLIENT;
    obj->classname = "disconnected";
    // Cleared last, since the test above depends on it; a second call then leaves out the effect
    // and the drop.
    obj->client->mbActive = 0;
}

// ---------------------------------------------------------------- body queue

void InitBodyQueue()
{
    // Spawns the body objects ahead of time, hidden from clients, so a death later needs no new
    // object. It has to run before the first CopyToBodyQue.
    gnBodyHead = 0;
    for (SBodySlot& b : gaBodies) {
        CSObject* o = gServer.mfSpawnObject(42, 0, 0);
        if (!o) {
            // A failed spawn leaves the slot empty, and Body() then gives null for it.
            b = SBodySlot();
            continue;
        }
        o->classname = "bodyque";
        o->ObjectType = 42;
        o->ObjectSubType = 0;
        o->svflags |= SVF_NOCLIENT;
        b.num = o->s.Id;
        b.id = o->global_id;
    }
}

CSObject* BodyQueueHead()
{
    return Body(gnBodyHead);
}

CSObject* CopyToBodyQue(CSObject* obj)
{
    CSObject* body = BodyQueueHead();
    if (!obj || !body)
        return nullptr;   // no body left: nothing is copied
    body->mfUnlink();
    body->classname = "bodyque";
    // Gives the corpse health of its own to lose: a player who died at -20 leaves a body with 40.
    body->health = obj->health + 60;
    obj->movetype = 6;
    // The state copy below would overwrite the body's object number with the player's, so it is
    // saved and put back.
    int num = body->s.Id;
    body->s = obj->s;
    body->s.Id = num;
    body->s.eCLOBType = 0;
    for (SAnimChannel& c : obj->modelinfo.channels)
        c.endCallback = nullptr;
    body->modelinfo = obj->modelinfo;
    body->mfAddEvent(65, obj->ps ? obj->ps->DeathType : 0);
    // Holds for the first moments only: BodyQueThink clears this flag on its first run, 0.1
    // seconds later.
    body->svflags |= 0x20;
    body->flags = obj->flags;
    body->deadflag = obj->deadflag;
    body->solid = 2;
    body->movetype = 6;
    body->takedamage = 2.0f;
    extern void BodyQueDie(CSObject*, CSObject*, CSObject*, float, const float*);
    extern void BodyQueTouch(CSObject*, CSObject*, SPlane*, SSurface*);
    extern void BodyQueThink(CSObject*);
    body->die = BodyQueDie;
    body->touch = BodyQueTouch;
    body->think = BodyQueThink;
    body->nextthink = Now() + 0.1f;
    // The player gives up its model once the body has the copy; clearing it before the state copy
    // would leave the body without one.
    obj->s.ModIndex = 0;
    obj->wait = Now() + 10;
    body->owner = obj;
    memcpy(body->mins, obj->mins, sizeof body->mins);
    memcpy(body->maxs, obj->maxs, sizeof body->maxs);
    memcpy(body->absmin, obj->absmin, sizeof body->absmin);
    memcpy(body->absmax, obj->absmax, sizeof body->absmax);
    memcpy(body->origin, obj->origin, sizeof body->origin);
    memcpy(body->angles, obj->angles, sizeof body->angles);
    memcpy(body->velocity, obj->velocity, sizeof body->velocity);
    memcpy(body->avelocity, obj->avelocity, sizeof body->avelocity);
    // Only the yaw is kept; BodyQueThink then tilts the body to fit the ground.
    body->angles[0] = body->angles[2] = 0;
    body->mfLink();
    body->svflags &= ~SVF_NOCLIENT;
    // The body's end time, which BodyQueThink compares with the level time.
    body->wait = Now() + Var("bodyque_time");
    gnBodyHead = (gnBodyHead + 1) % BODY_QUEUE_SIZE;
    return body;
}

// Runs every 0.1 seconds: lays a resting body along the slope beneath it, raises one event per
// landing, and removes the body when its time is up.
void BodyQueThink(CSObject* body)
{
    body->svflags &= ~0x20;
    if (body->flags & FL_ONGROUND) {
        // Looks 20 units down for the plane the body lies on; a trace that starts in solid gives
        // no usable plane and is ignored.
        float end[3] = {body->origin[0], body->origin[1], body->origin[2] - 20};
        STrace t = gServer.mWorld.mfTrace(body->origin, body->mins, body->maxs, end, body, 0x2020103, 0);
        if (!t.startsolid && t.fraction < 1) {
            float fwd[3], right[3], up[3], want[3];
            float yaw[3] = {0, body->angles[1], 0};
            AnglesToAxes(yaw, fwd, right, up);
            // Takes the part along the normal out of the forward vector, leaving it in the ground
            // plane. With forward (1, 0, 0) and normal (0.6, 0, 0.8) the dot is 0.6 and the result
            // (0.64, 0, -0.48).
            float dot = fwd[0] * t.plane.normal[0] + fwd[1] * t.plane.normal[1] + fwd[2] * t.plane.normal[2];
            for (int i = 0; i < 3; i++)
                fwd[i] -= dot * t.plane.normal[i];
            AxesToAngles(fwd, t.plane.normal, want);
            // Limits the turn per think, so the body settles rather than snaps: a frame time of
            // 0.01 allows 17.6 degrees per axis.
            float step = 1760.0f * gPrGlobals.frametime;
            for (int i = 0; i < 3; i++) {
                // The wrapped difference makes the body turn the short way round.
                float d = WrapAngle(want[i] - body->angles[i]);
                d = d > step ? step : d < -step ? -step : d;
                body->angles[i] = WrapAngle(body->angles[i] + d);
            }
            // The flag remembers that this landing was handled. It is cleared once the body leaves
            // the ground, so the next landing counts again.
            if (!(body->flags & 0x200000)) {
                body->flags |= 0x200000;
                CSObject* ground = t.object ? (CSObject*)t.object : WorldObject();
                if (ground && ground->ObjectType == 6)
                    body->mfAddEvent(46, DirIndex(t.plane.normal));
            }
        }
    } else {
        body->flags &= ~0x200000;
    }
    if (body->wait > Now())
        body->nextthink = Now() + 0.1f;
    else
        BodyDisappear(body);
}

void BodyQueTouch(CSObject* body, CSObject* other, SPlane* plane, SSurface* surface)
{
    // Touching a surface with this flag removes the body at once.
    if (surface && (((STexInfo*)surface)->flags & 4)) {
        BodyDisappear(body);
        return;
    }
    if (other && other->ObjectType == 6 && other->solid == 4 && plane) {
        const float* v = body->velocity;
        float speed = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Only slow contacts raise the event; a body at rest or at 100 units per second and above
        // raises none.
        if (speed > 0 && speed < 100)
            body->mfAddEvent(46, DirIndex(plane->normal));
    }
}

void BodyQueDie(CSObject* body, CSObject*, CSObject* attacker, float, const float*)
{
    PlayerGibEffect(body);
    // Same event as a gibbed player, but with shorter ranges: 600 and 300 instead of 1500 and
    // 1000.
    WorldEvent(body, 6, 1, 0.15f, 600, 300, attacker, gDamageKind);
    BodyDisappear(body);
}

REGISTER_CALLBACK(PlayerExplode);
REGISTER_CALLBACK(PlayerDie);
REGISTER_CALLBACK(BodyQueTouch);
REGISTER_CALLBACK(BodyQueThink);
REGISTER_CALLBACK(BodyQueDie);
REGISTER_CALLBACK(Player_think);

// ---------------------------------------------------------------- per frame

void PlayerEndFrame(CSObject* obj)
{
    if (!obj || !obj->ps || gServer.mIntermissionTime != 0)
        return;
    PlayerState* ps = obj->ps;
    const float now = Now();
    for (float& p : ps->powerups)
        if (p != 0 && p < now)
            p = 0;
    // powerups[8] adds 5 to health and to stats[4] about once a second, up to 200, or 500 in test
    // mode: 198 becomes 200, not 203. At a health of 1 or less it no longer helps.
    if (ps->powerups[8] != 0 && now - ps->timeupdate >= 1 && obj->health > 1) {
        int cap = GameTestMode() ? 500 : 200;
        int a = ps->stats[4] + 5;
        ps->stats[4] = (short)(a > cap ? cap : a);
        float h = obj->health + 5;
        obj->health = h > cap ? cap : h;
        ps->timeupdate = now;
    }
    static const char* const loops[3] = {"items/fatality.wav", "items/boomer.wav", "items/protector.wav"};
    ps->loopSound = 0;
    // Counts down, so with several powerups running the highest index sets the sound: 8 picks the
    // last name in the list, 6 the first.
    for (int i = 8; i >= 6; i--)
        if (ps->powerups[i] != 0) {
            ps->loopSound = gServer.mfSoundIndex(loops[i - 6]);
            break;
        }
    ps->persistant[4] = (short)(ps->frags & 0xffff);
    // The object's health is the master value; the player state gets a whole number that is not
    // below 0.
    ps->stats[0] = (short)(obj->health < 0 ? 0 : (int)obj->health);
    PlayerWorldEffects(obj);
    // Runs after the world effects because it consumes the damage totals gathered so far and sets
    // them back to zero.
    PlayerDamageFeedback(obj);
    PlayerStateToObjectState(ps, &obj->s, 1);
    memcpy(ps->origin, obj->origin, sizeof ps->origin);
    ps->organ_state = obj->mfWoundBits();
    // ModIndex2 keeps the last model that was not zero, even after the body has lost its model.
    if (obj->s.ModIndex)
        obj->s.ModIndex2 = obj->s.ModIndex;
}

int DamageAngleByte(float degrees)
{
    // 90 degrees gives 63 and 270 gives 191. A full 360 would give 255, which is reserved, so the
    // result stops at 254.
    int b = (int)(degrees * 255.0f / 360.0f);
    return b < 0 ? 0 : b > 254 ? 254 : b;
}

void PlayerDamageFeedback(CSObject* obj)
{
    PlayerState* ps = obj->ps;
    if (!ps || obj->deadflag || obj->health <= 0)
        return;
    // Without damage since the last report there is nothing to tell the client.
    int total = ps->damageBlood + ps->damageArmor;
    if (total <= 0)
        return;
    int count = total > 255 ? 255 : total;
    if (ps->damageFromWorld) {
        ps->damageFromWorld = 0;
        ps->damagePitch = ps->damageYaw = 255;
    } else {
        float ang[3];
        VectorToAngles(ps->damageFrom, ang);
        float yaw = fmodf(ang[1], 360.0f), pitch = fmodf(ang[0], 360.0f);
        // fmodf keeps the sign, so negative angles are raised by a full turn: -90 becomes 270.
        yaw += yaw < 0 ? 360 : 0;
        pitch += pitch < 0 ? 360 : 0;
        // 0..254: the client reads 255 as "no direction" and decodes x 360/255.
        ps->damageYaw = DamageAngleByte(yaw);
        ps->damagePitch = DamageAngleByte(pitch);
    }
    // At most one pain event in 0.7 seconds, and none in god mode; the direction and count are
    // still updated.
    if (Now() > ps->pain_debounce_time && !(obj->flags & FL_GODMODE)) {
        ps->pain_debounce_time = Now() + 0.7f;
        obj->mfAddEvent(64, (int)obj->health);
        ps->damageEvent++;
    }
    ps->damageBlood = ps->damageArmor = ps->damageKnockback = 0;
    ps->damageCount = count;
}

void PlayerWorldEffects(CSObject* obj)
{
    PlayerState* ps = obj->ps;
    if (!ps)
        return;
    const float now = Now();
    // This movetype needs no air and takes no harm from liquids.
    if (obj->movetype == 8) {
        ps->airOutTime = now + 20;
        return;
    }
    if (obj->waterlevel == 3) {
        if (now > ps->airOutTime) {
            // Steps on by one second, which makes the harm come once a second after the air has
            // run out.
            ps->airOutTime += 1;
            if (obj->health > 0) {
                // Each hit is stronger than the last. Starting from 2, the hits are 4, 6, 8 and so
                // on up to 15.
                obj->dmg += 2;
                if (obj->dmg > 15)
                    obj->dmg = 15;
                // Tells whether the player will survive this hit, so it has to be worked out
                // before the damage is applied.
                obj->mfAddEvent(86, obj->health > obj->dmg ? 1 : 0);
                ps->pain_debounce_time = now + 0.2f;
                gDamageKind = MOD_WATER;
                ApplyDamage(obj, WorldObject(), WorldObject(), nullptr, obj->origin, nullptr, obj->dmg, 0,
                            DAMAGE_NO_ARMOR, LOC_UNKNOWN, 0, -1);
            }
        }
    } else {
        // Any level below full immersion restores 20 seconds of air and resets the drowning
        // damage.
        ps->airOutTime = now + 20;
        obj->dmg = 2;
        if (obj->waterlevel == 0)
            return;
    }
    // The pain delay set by PlayerDamageFeedback or by drowning also spaces out the burns; without
    // it they would come on every call.
    if ((obj->watertype & 0x18) && obj->health > 0 && now > ps->pain_debounce_time) {
        bool lava = (obj->watertype & 0x8) != 0;
        gDamageKind = lava ? MOD_LAVA : MOD_SLIME;
        ApplyDamage(obj, WorldObject(), WorldObject(), nullptr, obj->origin, nullptr,
                    (lava ? 30.0f : 10.0f) * obj->waterlevel, 0, 0, LOC_UNKNOWN, 0, -1);
    }
}

void Player_think(CSObject* obj)
{
    if (!obj)
        return;
    PlayerState* ps = obj->ps;
    // During the intro a press of either of the two lowest buttons toggles the ready state. The
    // buttons are cleared so that one press does not toggle it again on the next think.
    if (gnTaskIntroState && ps && (ps->latched_buttons & 0x3)) {
        ps->readyToExit = !ps->readyToExit;
        ps->buttons = 0;
        ps->latched_buttons = 0;
    } else {
        PlayerWoundThink(obj);
    }
    // Each think schedules the next one; without this the wounds would stop being processed.
    obj->nextthink = Now() + 0.1f;
}

void PlayerWoundThink(CSObject* obj)
{
    bool onGround = (obj->flags & FL_ONGROUND) != 0;
    // The dead do not bleed. Just the ground flag is kept up to date for them.
    if (obj->deadflag || obj->health <= 0) {
        if (onGround)
            obj->flags |= 0x200000;
        else
            obj->flags &= ~0x200000;
        return;
    }
    const float* v = obj->velocity;
    // The squared speed is compared, which saves a root: 20000 stands for about 141 units per
    // second.
    if (onGround && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 20000)
        obj->mfAddWorldEvent(&gServerEventHeap, 24, 5, 0.11f, 1.0f, 0, 0, 512, 256);
    if (obj->flags & FL_GODMODE)
        return;
    const float ft = gPrGlobals.frametime;
    // Piercing up to this level does not bleed. With a level of 20, a damage of 1 and a factor of
    // 0.1, a zone at 50 adds 1 + 0.1 * 30 = 4 to the rate.
    float crit = Var("tct_critical_piersing");
    float bleeding = 0;
    for (int i = 0; i < BODY_PARTS; i++) {
        // These timers just run down to 0 here; the blood loss below comes from the piercing
        // values.
        obj->bleeding[i] -= ft;
        if (obj->bleeding[i] < 0)
            obj->bleeding[i] = 0;
        if (obj->piercing[i] > crit)
            bleeding += Var("tct_piersing_damage") + Var("tct_piersing_factor") * (obj->piercing[i] - crit);
    }
    // Turns the rate into the amount for this frame, used both for the blood drop and for the
    // damage.
    bleeding *= ft;
    float cap = Var("tct_drop_of_blood");
    obj->DropOfBlood += bleeding;
    if (obj->DropOfBlood > cap)
        obj->DropOfBlood = cap;
    // A drop falls once enough blood has gathered and the player is on the ground. The test for a
    // positive cap prevents a drop on every think when the setting is 0.
    if (onGround && cap > 0 && obj->DropOfBlood >= cap) {
        float p[3], end[3];
        for (int i = 0; i < 2; i++) {
            float w = obj->maxs[i] - obj->mins[i];
            // Picks a point in the middle three quarters of the box: for a box from -16 to 16 that
            // is -12 to 12.
            p[i] = obj->origin[i] + obj->mins[i] + w * (0.125f + 0.75f * Random01());
        }
        p[2] = obj->origin[2] + obj->mins[2];
        memcpy(end, p, sizeof end);
        end[2] -= 8;
        STrace t = gServer.mWorld.mfTrace(p, nullptr, nullptr, end, obj, 0x2010103, 0);
        CSObject* hit = t.fraction < 1 ? (t.object ? (CSObject*)t.object : WorldObject()) : nullptr;
        // The mark is left on the world itself, not on other objects. Without a hit the gathered
        // blood is kept, and the next think tries again.
        if (hit && hit == WorldObject()) {
            const char* m = obj->modelinfo.ModelName;
            bool lr = m && !strcasecmp(m, "players/lr300.nmd");
            G_TempEvent(lr ? 'Y' : '-', t.endpos, DirIndex(t.plane.normal));
            obj->DropOfBlood = 0;
        }
    }
    if (bleeding > 0) {
        gDamageKind = MOD_UNKNOWN;
        ApplyDamage(obj, WorldObject(), WorldObject(), nullptr, obj->origin, nullptr, bleeding, 0, 110, LOC_UNKNOWN,
                    0, -1);
    }
}

// Lowers value by as much as the power pays for at cost k per unit.
template <class T>
static void Pay(T& value, float& power, float k)
{
    if (value <= 0 || power <= 0)
        return;
    if (k <= 0) {
        value = 0;
        return;
    }
    // With value 30, cost 0.2 and power 5, the full cost of 6 is too much: the value falls by 25
    // to 5 and the power is used up. With power 10 the value reaches 0 and 4 is left.
    if (k * value <= power) {
        power -= k * value;
        value = 0;
    } else {
        value = (T)(value - power / k);
        power = 0;
    }
}

void UseMedicalPack(CSObject* obj)
{
    if (!obj || !obj->ps || !obj->ps->bHaveMedicalPack || !(obj->health > 0))
        return;
    // The pack is used up even if there turns out to be little to heal.
    obj->ps->bHaveMedicalPack = 0;
    float P = Var("tct_medipack_power");
    float g = Var("tct_medipack_piersing_factor");
    if (g <= 0)
        g = 0.1f;
    float f = Var("tct_medipack_damage_factor");
    if (f <= 0)
        f = 0.2f;   // 0 would divide by zero below
    float c = Var("tct_critical_piersing");
    // L sums the piercing and D the wounds over all zones; D is then scaled to its cost in power.
    float L = 0, D = 0;
    for (int i = 0; i < BODY_PARTS; i++) {
        if (obj->piercing[i] > 0)
            L += obj->piercing[i];
        if (obj->wound[i] > 0)
            D += obj->wound[i];
    }
    D *= f;
    float missing = obj->max_health - obj->health;
    if (missing < 0)
        missing = 0;
    float power = P;
    // If the power cannot pay for all piercing, the part above the critical level goes first,
    // since that part causes the bleeding.
    if (g * L > P)
        for (int i = 0; i < BODY_PARTS; i++) {
            float excess = obj->piercing[i] - c;
            if (excess > 0) {
                Pay(excess, power, g);
                obj->piercing[i] = (signed char)(c + excess);
            }
        }
    for (int i = 0; i < BODY_PARTS; i++) {
        float v = obj->piercing[i];
        Pay(v, power, g);
        obj->piercing[i] = (signed char)v;
    }
    // Piercing took everything, so neither health nor wounds are treated.
    if (power <= 0)
        return;
    // Half the remaining power goes to health and half to wounds; what the wounds do not need is
    // added to the healing. With power 100 and D = 20, h is 50, heal 80 and left 50.
    float h = power * 0.5f;
    float heal = h + (D < h ? h - D : 0);
    float left = h;
    // Above 100 health the healing share goes to the wounds as well.
    if (obj->health > 100) {
        left += heal;
        heal = 0;
    }
    // Healing beyond the maximum is passed to the wounds. In the example above, health 40 of 100
    // misses 60, so 20 moves over and left becomes 70.
    if (heal > missing) {
        left += heal - missing;
    }
    float nh = obj->health + heal;
    obj->health = nh > obj->max_health ? obj->max_health : nh;
    if (D > left) {
        // When the wounds cost more than is left, a first pass limits each zone to a quarter of
        // the power, so one bad wound does not take it all. With left 40 and f 0.2, most is 50,
        // which costs 10.
        float most = left / (4 * f);
        for (int i = 0; i < BODY_PARTS; i++) {
            if (obj->wound[i] <= 0)
                continue;
            float drop = obj->wound[i] < most ? obj->wound[i] : most;
            obj->wound[i] = (short)(obj->wound[i] - drop);
            left -= f * drop;
        }
    }
    for (int i = 0; i < BODY_PARTS; i++) {
        float v = obj->wound[i];
        // Spends the rest zone by zone in index order; nothing happens once the power is gone.
        Pay(v, left, f);
        obj->wound[i] = (short)v;
    }
}

// ---------------------------------------------------------------- small calls

void PlayerAddDamage(CSObject* obj, float value, int bone, int low, int high)
{
    if (!obj)
        return;
    CModel* m = ModelAt(obj->s.ModIndex);
    // Zone damage exists only for motion models; for others the call does nothing.
    if (!m || m->mType != eMOD_motion)
        return;
    // Bone -2 goes to the model-wide call and 0 or more to a single bone; other negative values
    // are ignored.
    if (bone == -2)
        m->mfAddDamage(obj, value, (float)low, (float)high);
    else if (bone >= 0)
        m->mfAddBoneDamage(obj, value, bone, (float)low, (float)high);
}

// The damage code's form: zones keep 0..100 (level 2 from 50 on).
void PlayerAddDamage(CSObject* obj, float damage, int bone)
{
    PlayerAddDamage(obj, damage, bone, 0, 100);
}

int GetCurrentWeapon(CSObject* obj)
{
    // Gives -1 for an object without a player state, so callers must test before using the result
    // as an index.
    return obj && obj->ps ? obj->ps->stats[2] : -1;
}
