// STAND-IN until player life lands: see PlayerLifeStandIn.h.
#include "Engine/Server/Game/GameObjects/PlayerLifeStandIn.h"
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

// Both lookups in SpawnPlayer use this one test, so the count and the later walk agree on which
// objects are spawn points. Class names compare without regard to case.
static bool IsSpawnPoint(const CSObject* o)
{
    return o && !o->freed && o->classname &&
           (!strcasecmp(o->classname, "info_player_deathmatch") || !strcasecmp(o->classname, "info_player_start"));
}

// The slot is the object's number less one. With four spawn points, object 6 has slot 5, and 5 % 4
// = 1 picks the second point in object order. If the level has none, the origin and angles stay as
// they were, but the player is still set up and linked.
int SpawnPlayer(CSObject* obj, int)
{
    if (!obj || !obj->ps)
        return 0;
    int slot = obj->s.Id - 1;
    int count = 0;
    for (int i = 0; i < gServer.num_objects; i++)
        count += IsSpawnPoint(gServer.mpObjects[i]);
    PlayerState* ps = obj->ps;
    ps->stats[0] = 100;
    obj->health = 100;
    obj->deadflag = 0;
    ps->ePM = 0;
    ps->viewheight = 26;
    ps->groundObjectNum = 1023;
    const float mins[3] = { -15, -15, -24 }, maxs[3] = { 15, 15, 32 };
    obj->mfSetMinMax(mins, maxs);
    obj->solid = 2;
    obj->svflags &= ~SVF_NOCLIENT;
    obj->s.ModIndex = (unsigned char)gServer.manModels[gServer.mfModelIndex("players/soldier.nmd")];
    if (count) {
        int want = slot < 0 ? 0 : slot % count;
        for (int i = 0; i < gServer.num_objects; i++) {
            CSObject* p = gServer.mpObjects[i];
            // The test order matters: want is counted down at spawn points alone, because other
            // objects leave the condition before reaching it.
            if (!IsSpawnPoint(p) || want--)
                continue;
            for (int k = 0; k < 3; k++) {
                ps->origin[k] = obj->origin[k] = p->origin[k];
                ps->viewangles[k] = obj->angles[k] = p->angles[k];
            }
            ps->origin[2] = obj->origin[2] = p->origin[2] + 9;
            break;
        }
    }
    memset(ps->velocity, 0, sizeof ps->velocity);
    memset(obj->velocity, 0, sizeof obj->velocity);
    // Runs after the origin, angles and stats are written, since it copies them into the state
    // that other clients see.
    PlayerStateToObjectState(ps, &obj->s, 1);
    obj->mfLink();
    return 1;
}

void PlayerEndFrame(CSObject* obj)
{
    if (obj && obj->ps)
        PlayerStateToObjectState(obj->ps, &obj->s, 1);
}

void PlayerDisconnect(CSObject* obj)
{
    if (!obj || !obj->client)
        return;
    obj->mfUnlink();
    obj->s.ModIndex = 0;
    obj->svflags |= SVF_NOCLIENT;
    obj->classname = "disconnected";
}

void PlayerSuicide(CSObject*) {}
void PlayerThink(CSObject*) {}
void RespawnPlayer(CSObject* obj) { SpawnPlayer(obj, 0); }

// Sets these three fields and leaves the rest of the state as the caller had it.
void ResetPlayerState(PlayerState* ps)
{
    if (!ps)
        return;
    ps->stats[0] = 100;
    ps->groundObjectNum = 1023;
    ps->viewheight = 26;
}

void InitBodyQueue() {}
void Think_Weapon(CSObject*) {}
void PlayerLegsAnimation(CSObject*) {}
void PlayerAimBones(CSObject*) {}
void PlayerLandAnimation(CSObject*) {}
