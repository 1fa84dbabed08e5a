#pragma once
// The hand weapons: owning, picking up, dropping and switching them, the
// per-command weapon frames that animate the first-person model and fire at
// its key frames, hit-scan shots and the launch of projectiles.
class CSObject;
struct SGameItem;

// weapon_state values.
enum { WS_INITIAL = 0, WS_READY = 1, WS_FIRING = 2, WS_BUSY = 3 };

void      Think_Weapon(CSObject* player);
int       ChangeWeapon(CSObject* player, int row);
int       PickupWeapon(CSObject* item, CSObject* player);
CSObject* DropWeapon(CSObject* player, SGameItem* row);
int       AmmoForWeapon(CSObject* player, int row);
void      NoAmmoWeaponChange(CSObject* player);
int       ViewWeaponModelIndex(int row);
void      OnWeaponLowered(CSObject* player);
void      FireLead(CSObject* player, const float* start, const float* dir, float damage, float kick, int kind,
                   int hspread, int vspread);
CSObject* FireProjectile(CSObject* player, const float* start, const float* dir, int type, int subtype,
                         int third, float speed);

// The frame functions of the weapon rows.
void PistolFrame(CSObject* player);
void MachineGunFrame(CSObject* player);
void ShotgunFrame(CSObject* player);
void GrenadeLauncherFrame(CSObject* player);
void RifleFrame(CSObject* player);
void RocketLauncherFrame(CSObject* player);
void HyperblasterFrame(CSObject* player);
void ElektraFrame(CSObject* player);
void SupersonicFrame(CSObject* player);

// The fire functions, run at the view model's key frames.
void PistolFire(CSObject* player);
void MachineGunFire(CSObject* player);
void ShotgunFire(CSObject* player);
void GrenadeLauncherFire(CSObject* player);
void RifleFire(CSObject* player);
void RocketLauncherFire(CSObject* player);
void HyperblasterFire(CSObject* player);
void SupersonicFire(CSObject* player);
void ElektraFire(CSObject* player);

// The local view rectangle of the client frame (x, y, width, height); a
// dedicated server has none, and then aiming at a point leaves the
// direction as it is.
extern int gaViewRect[4];
