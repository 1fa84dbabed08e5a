#pragma once
// STAND-IN until player life lands: the level's game hooks and the calls the
// server makes into the player code, with their real interfaces. The spawn
// hook puts slot i's player at spawn point i modulo their count and links it.
class CSObject;
struct PlayerState;

int  SpawnPlayer(CSObject* obj, int skipFirstMove);
void PlayerEndFrame(CSObject* obj);
void PlayerDisconnect(CSObject* obj);
void PlayerSuicide(CSObject* obj);
void PlayerThink(CSObject* obj);
void RespawnPlayer(CSObject* obj);
// The game's reset of a connecting client's player state.
void ResetPlayerState(PlayerState* ps);
void InitBodyQueue();
// Weapons and animation called per user command.
void Think_Weapon(CSObject* obj);
void PlayerLegsAnimation(CSObject* obj);
void PlayerAimBones(CSObject* obj);
void PlayerLandAnimation(CSObject* obj);
// The die callback of players and bot bodies: marks the body dead.
void PlayerDie(CSObject* self, CSObject* inflictor, CSObject* attacker, float damage, const float* point);
