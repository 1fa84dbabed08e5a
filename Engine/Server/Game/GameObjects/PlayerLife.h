#pragma once
// The life of a player's object, human or bot: spawning with a fresh player
// state, the per-frame upkeep (powerups, regeneration, damage feedback,
// drowning, slime and lava, bleeding, the medical pack), death, obituary and
// scores, gibbing, the body queue of corpses, respawn, intermission,
// disconnection and suicide.
class CSObject;
struct PlayerState;
struct SServerClient;

// Means of death, read by the obituary, the scores and the world events
// (the damage code's gDamageKind).
enum
{
    MOD_UNKNOWN = 0, MOD_PISTOL = 2, MOD_SHOTGUN = 3, MOD_MACHINEGUN = 4, MOD_GRENADE = 6, MOD_MISSILE = 8,
    MOD_HYPERBLASTER = 9, MOD_RIFLE = 10, MOD_SONIC = 11, MOD_ELEKTRA = 12, MOD_WATER = 13, MOD_SLIME = 14,
    MOD_LAVA = 15, MOD_TELEFRAG = 17, MOD_FALLING = 18, MOD_SUICIDE = 19, MOD_HURT = 23,
};

enum { BODY_QUEUE_SIZE = 4 };

void      InitPlayerState(PlayerState* ps);
int       SpawnPlayer(CSObject* obj, int skipFirstMove);
void      RespawnPlayer(CSObject* obj);
void      PlayerDie(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage, const float* point);
void      PlayerExplode(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage, const float* point);
void      PlayerObituary(CSObject* victim, CSObject* inflictor, CSObject* attacker);
void      ScoreKill(CSObject* victim, CSObject* attacker, int amount);
void      PlayerEndFrame(CSObject* obj);
void      PlayerWorldEffects(CSObject* obj);
void      PlayerDamageFeedback(CSObject* obj);
void      Player_think(CSObject* obj);
void      PlayerWoundThink(CSObject* obj);
void      UseMedicalPack(CSObject* obj);
void      PlayerSuicide(CSObject* obj);
void      PlayerDisconnect(CSObject* obj);
CSObject* SelectRandomDMSpawnPoint(int avoidOccupied);
void      FindIntermissionPoint();
void      MoveClientToIntermission(CSObject* obj);
void      InitBodyQueue();
CSObject* CopyToBodyQue(CSObject* obj);
void      DropCarriedFlag(CSObject* obj);
void      DropPlayerWeapon(CSObject* obj);
void      TelefragBox(CSObject* obj);
void      PlayerAddDamage(CSObject* obj, float value, int bone, int low, int high);
// The damage code's form: zones kept within 0..100.
void      PlayerAddDamage(CSObject* obj, float value, int bone);
// An angle of 0..360 degrees as the damage direction byte, 0..254 (255 is none).
int       DamageAngleByte(float degrees);
void      SetPlayerViewAngles(CSObject* obj, const float* angles);
int       GetCurrentWeapon(CSObject* obj);
void      PlayerGibEffect(CSObject* obj);
// "$" key "$", in a ring of 16 buffers.
const char* LocalizedToken(const char* key);
// The bodies of the queue, in ring order from the next one to use.
CSObject* BodyQueueHead();

// The spawn choice of the flag games (types 3, 5, 6); null for none.
extern CSObject* (*gpfnFlagGameSpawnPoint)(CSObject* player);
