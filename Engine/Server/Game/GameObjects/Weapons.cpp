// The hand weapons: pickup, drop and switch, the weapon frames that run the
// first-person model's actions, the shots at its key frames, hit-scan
// traces and projectile launches.
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/Random.h"

// Runs the player's hand weapons by letting the first-person model's animation drive them. Each
// frame Think_Weapon sends the weapon in hand to WeaponFrame, which starts raise, lower, idle and
// fire actions and then advances the model. Key-frame events call the fire functions, which set up
// the muzzle, trace or launch a projectile and then spend ammo, while end callbacks put
// weapon_state back. A switch passes through the same loop: ChangeWeapon stores the wanted row in
// stats[1], the lower action ends in OnWeaponLowered, which moves it to stats[2], and the next
// frame raises the new model. Shots take effect only outside client frames.
int gaViewRect[4];

void NoteKeyFrameLag(CModelUser* u);

namespace {

float Var(const char* name) { return GetVariableValue(name); }
// Uses the low 15 random bits, so both ends can occur: 0 gives -1 and 32767 gives +1.
float Crandom() { return 2.0f * ((float)(NRand() & 0x7fff) / 32767.0f) - 1.0f; }
float Random01() { return (float)(NRand() & 0x7fff) / 32767.0f; }

SAnimState* View(CSObject* p) { return ViewWeaponAnim(p->ps); }

// Picks the table normal with the largest dot product. The start value of -2 lies below any dot of
// two unit vectors, and a tie keeps the lower index.
int DirIndex(const float* n)
{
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

// Halves round away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
float Round(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }

bool Attack(CSObject* p) { return (p->ps->buttons & 1) != 0; }

// ---------------------------------------------------------------- view actions

// The rows of one weapon's first-person model.
struct SViewWeapon
{
    // Every weapon has the first four rows. The extra rows are started by callbacks and stop
    // functions and hold a firing loop, a reload or a wind-down, depending on the weapon.
    SActionRecord raise, lower, idle, fire, extra[3];
    // Frame-time factor for the raise row alone; 1 leaves the action's own timing.
    float         raiseScale;
};

enum { VW_PISTOL, VW_MG, VW_SHOTGUN, VW_GL, VW_RIFLE, VW_RL, VW_HB, VW_ELEKTRA, VW_SONIC };

int CurrentRow(CSObject* p) { return p->ps->stats[2]; }
const SViewWeapon& ViewRows(int row);

// A zero result means there is no channel to scale, so the factor k is then dropped. Callers that
// scale later must test the result in the same way.
int StartView(CSObject* p, const SActionRecord& a, float k = 1.0f)
{
    SAnimState* v = View(p);
    int ch = Model_StartServerAction(&a, p, v, p->ps->viewWeaponModel);
    if (ch && k != 1.0f)
        Model_ScaleFrameTime(v, ch, k);
    return ch;
}

void StopView(CSObject* p) { Model_StopActions(View(p), -1, p->ps->viewWeaponModel); }

// Does nothing for a row outside 0 to 8. Without the test ViewRows would fall back to row 0 and
// show the pistol.
void StartIdle(CSObject* p)
{
    int row = CurrentRow(p);
    if (row >= 0 && row <= 8)
        StartView(p, ViewRows(row).idle);
}

void IdleReady(CSObject* p)
{
    StartIdle(p);
    p->ps->weapon_state = WS_READY;
}

// The index is kept in one byte of the object state, and it stays set until something writes 0, so
// each path that ends a looping weapon has to clear it.
void LoopSound(CSObject* p, const char* name)
{
    if (!gbClientFrame)
        p->s.loopSound = (unsigned char)gServer.mfSoundIndex(name);
}

void Sound(CSObject* p, const char* name)
{
    if (!gbClientFrame)
        p->mfSound(0, name, 1.0f);
}

// End callbacks and key-frame events, by the model's callback form.
#define ANIM_CB(name) void name(CModelUser* u)
// Declares p and leaves the callback early when the animation has no player behind it. It ends in
// a bare return, so the semicolon at the point of use completes it.
#define PLAYER CSObject* p = AnimObject(u); if (!p || !p->ps) return

// Leaves weapon_state alone, unlike EvIdleReady, so it suits actions such as a raise, during which
// the state is already WS_READY.
ANIM_CB(EvStartIdle) { PLAYER; StartIdle(p); }
ANIM_CB(EvIdleReady) { PLAYER; IdleReady(p); }
ANIM_CB(EvReady) { PLAYER; p->ps->weapon_state = WS_READY; }
// The state stays WS_BUSY here. WeaponFrame resets it on the next frame, when it finds that the
// model has changed.
ANIM_CB(EvLowered) { PLAYER; OnWeaponLowered(p); }
// From here on, letting go of the trigger makes WeaponFrame call the weapon's stop function.
ANIM_CB(EvFiringState) { PLAYER; p->ps->weapon_state = WS_FIRING; }
ANIM_CB(EvMGFireLoop) { PLAYER; StartView(p, ViewRows(ITEM_MACHINEGUN).extra[0], 1.5f); }
// The reload action plays even after the last grenade, since its end callback is what makes the
// weapon ready again; only the sound depends on ammo.
ANIM_CB(EvGLReload)
{
    PLAYER;
    if (AmmoForWeapon(p, ITEM_GLAUNCHER) > 0)
        Sound(p, "weapon/gl/reload.wav");
    StartView(p, ViewRows(ITEM_GLAUNCHER).extra[0]);
}
// With shells left, the reload action delays readiness until its own end. With none left there is
// nothing to reload, so the weapon is ready at once and the next trigger pull can reach the
// no-ammo switch.
ANIM_CB(EvShotgunFireEnd)
{
    PLAYER;
    if (AmmoForWeapon(p, ITEM_SHOTGUN) > 0) {
        Sound(p, "weapon/shotgun/shotgun_reload.wav");
        StartView(p, ViewRows(ITEM_SHOTGUN).extra[0], 0.8f);
    } else {
        IdleReady(p);
    }
}
// Sets the pause between rifle shots: the short bolt action is stretched by 30 times
// w_rifle_delay, so a delay of 1.5 gives a factor of 45, and EvIdleReady comes only at its end.
ANIM_CB(EvRifleBolt) { PLAYER; StartView(p, ViewRows(ITEM_RIFLE).extra[0], 30.0f * Var("w_rifle_delay")); }
// The fire row is just the spin-up and has no shots in it. The shots come from the events of the
// loop started here.
ANIM_CB(EvHBSpunUp)
{
    PLAYER;
    LoopSound(p, "weapon/hyperblaster/rotate.wav");
    p->ps->weapon_state = WS_FIRING;
    StartView(p, ViewRows(ITEM_HYPERBLASTER).extra[0]);
}
ANIM_CB(EvSonicRaised) { PLAYER; StartIdle(p); LoopSound(p, "weapon/supersonic/hum.wav"); }
ANIM_CB(EvSonicFly) { PLAYER; Sound(p, "weapon/supersonic/fly.wav"); }
// Same pattern as the hyperblaster: the fire row only leads in, and the loop row carries the shot
// events.
ANIM_CB(EvElektraStarted)
{
    PLAYER;
    LoopSound(p, "weapon/elektra/elektra_fire_loop.wav");
    StartView(p, ViewRows(ITEM_ELEKTRA).extra[0]);
    p->ps->weapon_state = WS_FIRING;
}
// The lag is noted before the fire function runs, because a projectile launch uses the key-frame
// lag to catch up with the moment of the shot.
#define FIRE_CB(name, fire) ANIM_CB(name) { PLAYER; NoteKeyFrameLag(u); fire(p); }
FIRE_CB(EvPistolFire, PistolFire)
FIRE_CB(EvMachineGunFire, MachineGunFire)
FIRE_CB(EvShotgunFire, ShotgunFire)
FIRE_CB(EvGrenadeLauncherFire, GrenadeLauncherFire)
FIRE_CB(EvRifleFire, RifleFire)
FIRE_CB(EvRocketLauncherFire, RocketLauncherFire)
FIRE_CB(EvHyperblasterFire, HyperblasterFire)
FIRE_CB(EvSupersonicFire, SupersonicFire)
FIRE_CB(EvElektraFire, ElektraFire)

const SAnimEvent kListM[] = {
    {21, 21, nullptr, EvMachineGunFire}, {22, 23, nullptr, EvFiringState}, {31, 31, nullptr, EvMachineGunFire},
    {34, 34, nullptr, EvMachineGunFire}, {37, 37, nullptr, EvMachineGunFire}, {40, 40, nullptr, EvMachineGunFire},
    {43, 43, nullptr, EvMachineGunFire}, {-1, 0, nullptr, nullptr},
};
// Event lists end with a row whose first number is -1, so a new event must go before it.
const SAnimEvent kGLEvents[] = {{21, 21, nullptr, EvGrenadeLauncherFire}, {-1, 0, nullptr, nullptr}};
const SAnimEvent kShotgunEvents[] = {{22, 22, nullptr, EvShotgunFire}, {-1, 0, nullptr, nullptr}};
const SAnimEvent kRifleEvents[] = {{21, 21, nullptr, EvRifleFire}, {-1, 0, nullptr, nullptr}};
// EvReady at frame 40 ends the wait long before the action's last frame, 75, so the pause between
// rockets follows this event and not the action's length.
const SAnimEvent kRLEvents[] = {{21, 21, nullptr, EvRocketLauncherFire}, {40, 40, nullptr, EvReady}, {-1, 0, nullptr, nullptr}};
const SAnimEvent kPistolEvents[] = {{51, 51, nullptr, EvPistolFire}, {-1, 0, nullptr, nullptr}};
// Five shots, three frames apart, spread over the loop of frames 34 to 46.
const SAnimEvent kHBEvents[] = {
    {34, 34, nullptr, EvHyperblasterFire}, {37, 37, nullptr, EvHyperblasterFire}, {40, 40, nullptr, EvHyperblasterFire},
    {43, 43, nullptr, EvHyperblasterFire}, {46, 46, nullptr, EvHyperblasterFire}, {-1, 0, nullptr, nullptr},
};
const SAnimEvent kSonicEvents[] = {{32, 32, nullptr, EvSupersonicFire}, {35, 35, nullptr, EvSonicFly}, {-1, 0, nullptr, nullptr}};
// The event's range, 30 to 50, matches the whole firing loop, so the two must be changed together.
const SAnimEvent kElektraEvents[] = {{30, 50, nullptr, EvElektraFire}, {-1, 0, nullptr, nullptr}};

// In these macros the fourth and fifth numbers are the part that repeats: -1 for an action that
// runs once, the single frame for an idle, and the full range for a firing loop.
#define REST(name, a, b, cb) {name, a, b, -1, -1, nullptr, 0x802, cb, 0}
#define IDLE(name, a) {name, a, a, a, a, nullptr, 0x802, nullptr, 0}
#define FIRE(name, a, b, ev, cb) {name, a, b, -1, -1, ev, 0x40002, cb, 0}
#define LOOP(name, a, b, ev) {name, a, b, a, b, ev, 0x40002, nullptr, 0}
const SActionRecord kNone = {nullptr, 0, 0, -1, -1, nullptr, 0, nullptr, 0};

// Indexed directly by item row, so the order must follow the item table's rows 0 to 8. Every lower
// row must end in EvLowered, because that callback completes a weapon switch; without it the
// player would stay in WS_BUSY. The machine gun's raise counts down from frame 88 to 58. Its fire
// row and its loop share one event list: frame 21 gives the first shot, and frames 31 to 43 give
// the repeated ones.
const SViewWeapon kViewWeapons[9] = {
    {REST("Pistol", 255, 340, EvStartIdle), REST("Pistol", 230, 255, EvLowered), IDLE("Pistol", 50),
     FIRE("Pistol", 50, 60, kPistolEvents, EvIdleReady), {kNone, kNone, kNone}, 1.0f},
    {REST("machineGun", 88, 58, EvStartIdle), REST("machineGun", 100, 88, EvLowered), IDLE("machineGun", 20),
     FIRE("machineGun", 20, 23, kListM, EvMGFireLoop),
     {LOOP("machineGun", 31, 45, kListM), FIRE("machineGun", 24, 30, nullptr, EvIdleReady), kNone}, 1.5f},
    {REST("Shotgun", 140, 150, EvStartIdle), REST("Shotgun", 120, 130, EvLowered), {"Shotgun", 150, 151, 150, 151, nullptr, 0x802, nullptr, 0},
     FIRE("Shotgun", 20, 35, kShotgunEvents, EvShotgunFireEnd), {FIRE("Shotgun", 70, 115, nullptr, EvIdleReady), kNone, kNone}, 1.0f},
    {REST("GrenadeLauncher", 50, 101, EvStartIdle), REST("GrenadeLauncher", 30, 50, EvLowered), IDLE("GrenadeLauncher", 100),
     FIRE("GrenadeLauncher", 20, 30, kGLEvents, EvGLReload), {FIRE("GrenadeLauncher", 70, 87, nullptr, EvIdleReady), kNone, kNone}, 1.0f},
    {REST("Rifle", 42, 60, EvStartIdle), REST("Rifle", 30, 40, EvLowered), {"Rifle", 60, 61, 60, 61, nullptr, 0x802, nullptr, 0},
     FIRE("Rifle", 20, 25, kRifleEvents, EvRifleBolt), {REST("Rifle", 59, 61, EvIdleReady), kNone, kNone}, 1.0f},
    {REST("rlauncher", 100, 126, EvStartIdle), REST("rlauncher", 75, 100, EvLowered), IDLE("rlauncher", 75),
     FIRE("rlauncher", 20, 75, kRLEvents, EvIdleReady), {kNone, kNone, kNone}, 1.0f},
    {REST("hyperblaster", 230, 261, EvStartIdle), REST("hyperblaster", 200, 230, EvLowered), IDLE("hyperblaster", 20),
     REST("hyperblaster", 23, 33, EvHBSpunUp),
     {LOOP("hyperblaster", 34, 46, kHBEvents), REST("hyperblaster", 170, 200, EvStartIdle), kNone}, 1.0f},
    {REST("elektra", 80, 100, EvStartIdle), REST("elektra", 60, 80, EvLowered), IDLE("elektra", 101),
     REST("elektra", 20, 30, EvElektraStarted),
     {LOOP("Elektra", 30, 50, kElektraEvents), REST("elektra", 50, 60, EvIdleReady), kNone}, 1.0f},
    {REST("supersonic", 80, 101, EvSonicRaised), REST("supersonic", 60, 80, EvLowered), IDLE("supersonic", 101),
     FIRE("supersonic", 20, 60, kSonicEvents, EvIdleReady), {kNone, kNone, kNone}, 1.0f},
};

const SViewWeapon& ViewRows(int row)
{
    return kViewWeapons[row >= 0 && row <= 8 ? row : 0];
}

// ---------------------------------------------------------------- stops

void MachineGunStop(CSObject* p)
{
    // Stays busy until the closing action ends in EvIdleReady, so the gun can't fire again while
    // it plays.
    p->ps->weapon_state = WS_BUSY;
    StopView(p);
    StartView(p, ViewRows(ITEM_MACHINEGUN).extra[1]);
}

void HyperblasterStop(CSObject* p)
{
    // Ready at once, unlike the machine gun. That is why the wind-down row can end in EvStartIdle,
    // which doesn't touch the state.
    p->ps->weapon_state = WS_READY;
    p->s.loopSound = 0;
    StopView(p);
    Sound(p, "weapon/hyperblaster/stop.wav");
    StartView(p, ViewRows(ITEM_HYPERBLASTER).extra[1]);
}

void ElektraStop(CSObject* p)
{
    p->ps->weapon_state = WS_READY;
    p->s.loopSound = 0;
    StopView(p);
    StartView(p, ViewRows(ITEM_ELEKTRA).extra[1]);
}

// Ammunition enough to start firing.
bool CanFire(CSObject* p, int row)
{
    // The pistol needs no ammo, so it is answered before the ammo slot is looked up.
    if (row == ITEM_PISTOL)
        return true;
    // The slot comes from the weapon row's own tag, here and in AfterShot and PickupWeapon, while
    // AmmoForWeapon takes it from the ammo row. The two tags must agree, or the check and the
    // spending would use different slots.
    SGameItem* it = ItemByIndex(row);
    if (!it || it->tag < 0 || it->tag >= 16)
        return false;
    int have = p->ps->ammo[it->tag];
    if (row == ITEM_SUPERSONIC)
        return have >= (int)Var("w_sonic_shot_size");
    // Starting takes weaponFlag units although each shot spends one. Once the loop runs,
    // ElektraFire only asks for more than zero, so a burst can run down to the last unit.
    if (row == ITEM_ELEKTRA)
        return have >= it->weaponFlag;
    return have > 0;
}

// ---------------------------------------------------------------- the frame

void WeaponFrame(CSObject* p, int row)
{
    PlayerState* ps = p->ps;
    const SViewWeapon& w = ViewRows(row);
    int model = ViewWeaponModelIndex(row);
    // A different model index means another weapon has come into hand. The old animation is wiped
    // so none of its pending events can fire for the new weapon, and the switch fields are cleared
    // so that ChangeWeapon accepts the next request.
    if (model != ps->viewWeaponModel) {
        ps->viewWeaponModel = model;
        memset(View(p), 0, sizeof(SAnimState));
        ps->weapon_state = WS_READY;
        p->s.weapon = (unsigned char)ps->stats[2];
        ps->stats[1] = -1;
        ps->weapon_switchto = -1;
        StartView(p, w.raise, w.raiseScale);
    }
    // A pending switch waits while the state is WS_BUSY, so a single shot finishes first, but it
    // does interrupt a firing loop. Setting WS_BUSY afterwards keeps the lower action from being
    // restarted every frame.
    if (ps->stats[1] >= 0 && ps->weapon_state != WS_BUSY) {
        StartView(p, w.lower);
        ps->weapon_state = WS_BUSY;
        if (row == ITEM_SUPERSONIC || row == ITEM_ELEKTRA)
            p->s.loopSound = 0;
    }
    if (ps->weapon_state == WS_READY) {
        const SAnimChannel& c = View(p)->channels[0];
        // A shot can start only from a resting action on channel 0. Otherwise the idle row is
        // started and the trigger is looked at again on a later frame.
        if (!c.action || !(c.flags & ACT_RESTING)) {
            StartView(p, w.idle);
        } else if (Attack(p)) {
            if (CanFire(p, row)) {
                // Holds off further starts while the trigger is down; a key-frame event or an end
                // callback must move the state on to WS_FIRING or WS_READY.
                ps->weapon_state = WS_BUSY;
                int ch = StartView(p, w.fire);
                if (row == ITEM_HYPERBLASTER)
                    Sound(p, "weapon/hyperblaster/start_1.wav");
                if (row == ITEM_SUPERSONIC) {
                    if (ch)
                        Model_ScaleFrameTime(View(p), ch, 2.0f);
                    if (!gbClientFrame)
                        G_TempEvent('S', p->origin, p->s.Id);
                    Sound(p, "weapon/supersonic/shot.wav");
                }
            } else {
                NoAmmoWeaponChange(p);
            }
        }
    }
    // Only weapons with a firing loop reach WS_FIRING, so these three rows are the only ones that
    // need a stop.
    if (ps->weapon_state == WS_FIRING && !Attack(p)) {
        if (row == ITEM_MACHINEGUN)
            MachineGunStop(p);
        else if (row == ITEM_HYPERBLASTER)
            HyperblasterStop(p);
        else if (row == ITEM_ELEKTRA)
            ElektraStop(p);
    }
    // Comes last, so an action started above is already advanced in this frame, and state changes
    // made by its callbacks are acted on by the next one.
    Model_AnimateState(p, View(p), ps->viewWeaponModel);
}

// ---------------------------------------------------------------- shot set-up

struct SShot
{
    float fwd[3], right[3], up[3];
    float muzzle[3];
};

// Builds the axes, the view kick and the muzzle point for one shot. ox is forward, oy is to the
// right and oz is straight up the world axis, whatever the pitch.
void SetUp(CSObject* p, SShot& s, float ox, float oy, float oz, bool aim)
{
    PlayerState* ps = p->ps;
    AnglesToAxes(ps->viewangles, s.fwd, s.right, s.up);
    for (int i = 0; i < 3; i++)
        ps->kickOffset[i] = s.fwd[i] * -2;
    ps->kickPitch = -2;
    // Lean mode 1 mirrors the side offset and mode 2 centres it: the grenade launcher's 7 to the
    // right becomes 7 to the left, or 0.
    if (ps->leanMode == 1)
        oy = -oy;
    else if (ps->leanMode == 2)
        oy = 0;
    for (int i = 0; i < 3; i++)
        s.muzzle[i] = p->origin[i] + s.fwd[i] * ox + s.right[i] * oy;
    s.muzzle[2] += oz;
    // Aim at the point only with a view rectangle (none on a dedicated server).
    if (aim && (ps->buttons & 0x4) && gaViewRect[2] > 0 && gaViewRect[3] > 0) {
        // Both axes are divided by half the width, which keeps the angles true for any aspect
        // ratio. With a 640 by 480 rectangle at 0,0 and an aim point of 480,240, h is 160 / 320 =
        // 0.5 and v is 0, so the shot goes about 26.6 degrees to the right. The muzzle and the
        // kick are already set and keep to the view direction.
        float half = gaViewRect[2] * 0.5f;
        float h = (ps->aimPoint[0] - gaViewRect[0] - half) / half;
        float v = (ps->aimPoint[1] - gaViewRect[1] - gaViewRect[3] * 0.5f) / half;
        float len = 0;
        for (int i = 0; i < 3; i++) {
            s.fwd[i] = s.fwd[i] + s.right[i] * h - s.up[i] * v;
            len += s.fwd[i] * s.fwd[i];
        }
        // The added side and up parts lengthen the vector (to about 1.118 in the case above), so
        // it is brought back to unit length.
        len = sqrtf(len);
        if (len > 0)
            for (float& f : s.fwd)
                f /= len;
    }
}

// Common end of every shot: raises the world event, spends ammo and plays the player's fire
// animation. A use of 0 spends nothing, and the count stops at 0, so 3 units less 5 leaves 0.
void AfterShot(CSObject* p, int subtype, int row, int use)
{
    float power = row == ITEM_ELEKTRA ? 0.105f : 0.15f;
    p->mfAddWorldEvent(&gServerEventHeap, 22, subtype, power, 1.0f, 0, 0, 1024, 256);
    SGameItem* it = ItemByIndex(row);
    if (use && it && it->tag >= 0 && it->tag < 16) {
        int left = p->ps->ammo[it->tag] - use;
        p->ps->ammo[it->tag] = (short)(left < 0 ? 0 : left);
    }
    PlayerFireAnimation(p);
}

bool HasAmmo(CSObject* p, int row) { return AmmoForWeapon(p, row) > 0; }

} // namespace

// ---------------------------------------------------------------- the fire functions

void PistolFire(CSObject* p)
{
    // Set ahead of the client-frame return, so client frames record it too; the trace and the ammo
    // are left to the server.
    p->ps->fireKind = 1;
    if (gbClientFrame)
        return;
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight, true);
    // The damage kind is handed on through a global, not an argument, so it has to be set before
    // each FireLead call.
    gDamageKind = 2;
    FireLead(p, s.muzzle, s.fwd, Var("w_pistol_damage"), Var("w_pistol_kick"), 5, (int)Var("w_pistol_hspread"),
             (int)Var("w_pistol_vspread"));
    AfterShot(p, 0, ITEM_PISTOL, 0);
}

void MachineGunFire(CSObject* p)
{
    if (gbClientFrame)
        return;
    p->ps->fireKind = 2;
    // The loop fires again without passing CanFire, so each shot checks for itself, and an empty
    // gun ends the loop here even with the trigger held.
    if (!HasAmmo(p, ITEM_MACHINEGUN)) {
        MachineGunStop(p);
        return;
    }
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight, true);
    gDamageKind = 4;
    FireLead(p, s.muzzle, s.fwd, Var("w_machinegun_damage"), Var("w_machinegun_kick"), 15,
             (int)Var("w_machinegun_hspread"), (int)Var("w_machinegun_vspread"));
    AfterShot(p, 1, ITEM_MACHINEGUN, 1);
}

void ShotgunFire(CSObject* p)
{
    p->ps->fireKind = 3;
    if (gbClientFrame)
        return;
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight, true);
    int n = (int)Var("w_shotgun_nlead");
    // Each pellet is a separate trace with its own random spread from the same muzzle, while the
    // whole blast costs one unit of ammo. The damage kind is set again per pellet, so it holds
    // whatever the previous hit did to it.
    for (int i = 0; i < n; i++) {
        gDamageKind = 3;
        FireLead(p, s.muzzle, s.fwd, Var("w_shotgun_damage"), Var("w_shotgun_kick"), 5,
                 (int)Var("w_shotgun_hspread"), (int)Var("w_shotgun_vspread"));
    }
    AfterShot(p, 2, ITEM_SHOTGUN, 1);
}

void GrenadeLauncherFire(CSObject* p)
{
    p->ps->fireKind = 4;
    if (gbClientFrame)
        return;
    if (!HasAmmo(p, ITEM_GLAUNCHER)) {
        IdleReady(p);
        return;
    }
    SShot s;
    // Starts 2 forward, 7 to the right and 15 below eye height.
    SetUp(p, s, 2, 7, p->ps->viewheight - 15, true);
    FireProjectile(p, s.muzzle, s.fwd, 12, 0, 0, 400);
    AfterShot(p, 3, ITEM_GLAUNCHER, 1);
}

void RifleFire(CSObject* p)
{
    if (gbClientFrame)
        return;
    p->ps->fireKind = 6;
    SShot s;
    // Passes false for aim, so the rifle follows the view angles and ignores the aim point. Its
    // spread is zero except for what FireLead adds for running under tactical rules.
    SetUp(p, s, 0, 0, p->ps->viewheight, false);
    gDamageKind = 10;
    FireLead(p, s.muzzle, s.fwd, Var("w_rifle_damage"), Var("w_rifle_kick"), 24, 0, 0);
    AfterShot(p, 4, ITEM_RIFLE, 1);
}

void RocketLauncherFire(CSObject* p)
{
    p->ps->fireKind = 5;
    if (gbClientFrame)
        return;
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight, true);
    FireProjectile(p, s.muzzle, s.fwd, 11, 0, 0, Var("w_missile_speed"));
    AfterShot(p, 5, ITEM_RLAUNCHER, 1);
}

void HyperblasterFire(CSObject* p)
{
    if (gbClientFrame)
        return;
    p->ps->fireKind = 7;
    if (!HasAmmo(p, ITEM_HYPERBLASTER)) {
        HyperblasterStop(p);
        return;
    }
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight - 8, true);
    // The side offset is added after SetUp, so it follows the player's right axis.
    for (int i = 0; i < 3; i++)
        s.muzzle[i] += s.right[i] * 6;
    FireProjectile(p, s.muzzle, s.fwd, 15, 0, 0, 400);
    AfterShot(p, 6, ITEM_HYPERBLASTER, 1);
}

void SupersonicFire(CSObject* p)
{
    if (gbClientFrame)
        return;
    p->ps->fireKind = 8;
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight - 8, true);
    for (int i = 0; i < 3; i++)
        s.muzzle[i] += s.right[i] * 7;
    FireProjectile(p, s.muzzle, s.fwd, 16, 0, 0, 500);
    // Spends the same w_sonic_shot_size that CanFire demands before the start, so one shot uses
    // exactly what was checked.
    AfterShot(p, 7, ITEM_SUPERSONIC, (int)Var("w_sonic_shot_size"));
}

void ElektraFire(CSObject* p)
{
    p->ps->fireKind = 7;
    if (gbClientFrame)
        return;
    if (!HasAmmo(p, ITEM_ELEKTRA)) {
        ElektraStop(p);
        return;
    }
    SShot s;
    SetUp(p, s, 0, 0, p->ps->viewheight - 4, true);
    for (int i = 0; i < 3; i++)
        s.muzzle[i] += s.right[i] * 5 + s.fwd[i] * 5;
    gDamageKind = 12;
    FireLead(p, s.muzzle, s.fwd, 7, 0, 4, 100, 100);
    AfterShot(p, 8, ITEM_ELEKTRA, 1);
}

// ---------------------------------------------------------------- frames

#define FRAME(name, row) \
    void name(CSObject* p) { if (p && p->ps) WeaponFrame(p, row); }
// Entry points that tie one item row each to the shared WeaponFrame, in the form that an item
// row's frame pointer calls.
FRAME(PistolFrame, ITEM_PISTOL)
FRAME(MachineGunFrame, ITEM_MACHINEGUN)
FRAME(ShotgunFrame, ITEM_SHOTGUN)
FRAME(GrenadeLauncherFrame, ITEM_GLAUNCHER)
FRAME(RifleFrame, ITEM_RIFLE)
FRAME(RocketLauncherFrame, ITEM_RLAUNCHER)
FRAME(HyperblasterFrame, ITEM_HYPERBLASTER)
FRAME(ElektraFrame, ITEM_ELEKTRA)
FRAME(SupersonicFrame, ITEM_SUPERSONIC)

void Think_Weapon(CSObject* p)
{
    if (!p || !p->ps)
        return;
    // Looks the row up afresh on each call, so a switch completed during one frame takes effect on
    // the next. A row without a frame function does nothing.
    SGameItem* it = ItemByIndex(p->ps->stats[2]);
    if (it && it->frame)
        it->frame(p);
}

// ---------------------------------------------------------------- owning and switching

int ChangeWeapon(CSObject* p, int row)
{
    // Returns 1 when the switch is under way and 0 when it is refused. It judges neither ownership
    // nor ammo; NoAmmoWeaponChange tests both before calling.
    if (!p || !p->ps || row < 0 || row > 10)
        return 0;
    SGameItem* it = ItemByIndex(row);
    PlayerState* ps = p->ps;
    if (!it || it->kind != IT_WEAPON || row == ps->stats[2])
        return 0;
    // A repeated request for the same row counts as accepted but doesn't restart the lowering
    // animation.
    if (ps->weapon_switchto == row)
        return 1;
    // This only records the wish. stats[2] keeps the old weapon until the lower action has ended.
    ps->weapon_switchto = row;
    p->s.weapon_switch = (unsigned char)row;
    ps->stats[1] = (short)row;
    PlayerLowerWeaponAnimation(p);
    return 1;
}

int AmmoForWeapon(CSObject* p, int row)
{
    SGameItem* it = ItemByIndex(row);
    if (!p || !p->ps || !it)
        return 0;
    // A weapon that names no ammo item counts as full, with 9999 as a figure that passes any "has
    // ammo" test.
    if (!it->ammo)
        return 9999;
    SGameItem* ammo = FindItemByClassname(it->ammo);
    if (!ammo || ammo->kind != IT_AMMO || ammo->tag < 0 || ammo->tag >= 16)
        return 0;
    int n = p->ps->ammo[ammo->tag];
    // Less than one full shot reports as empty: with a shot size of 20, 19 units give 0 and 20
    // give 20. The automatic switch therefore skips the weapon.
    if (row == ITEM_SUPERSONIC && n < (int)Var("w_sonic_shot_size"))
        return 0;
    return n;
}

void NoAmmoWeaponChange(CSObject* p)
{
    if (gbClientFrame || !p || !p->ps)
        return;
    p->mfSound(0, "weapon/noammo.wav", 1.0f);
    // Goes from the highest row down, so the last weapon in the table that is owned and loaded
    // wins, and the one in hand is passed over.
    for (int r = ITEM_SUPERSONIC; r >= ITEM_PISTOL; r--)
        if ((p->ps->stats[7] & (1 << r)) && r != p->ps->stats[2] && AmmoForWeapon(p, r) != 0) {
            ChangeWeapon(p, r);
            return;
        }
}

int ViewWeaponModelIndex(int row)
{
    if (row < 0 || row > 13)
        return 0;
    SGameItem* it = ItemByIndex(row);
    if (!it || !it->weaponModel)
        return 0;
    // Client and server keep separate indices for the same model. Zero means not found yet, so a
    // failed lookup is tried again on the next call.
    int& cached = gbClientFrame ? it->clientModelIndex : it->serverModelIndex;
    if (!cached && gfnModelIndexForName)
        cached = gfnModelIndexForName(it->weaponModel);
    return cached;
}

void OnWeaponLowered(CSObject* p)
{
    PlayerState* ps = p->ps;
    // Moves the pending row into the hand, then clears the request. The order matters, since
    // clearing first would lose the new row.
    if (ps->stats[1] >= 0)
        ps->stats[2] = ps->stats[1];
    ps->stats[1] = -1;
    if (ps->stats[2] < 0) {
        gpSystem->mfPrintf(3, "NULL weapon\n");
        p->s.loopSound = 0;
        return;
    }
    Sound(p, "weapon/change.wav");
    p->s.loopSound = 0;
}

int PickupWeapon(CSObject* item, CSObject* p)
{
    SGameItem* it = ItemRowOf(item);
    int n = ItemIndex(it);
    if (!it || n < 0 || n > 15 || !p || !p->ps)
        return 0;
    PlayerState* ps = p->ps;
    SGameItem* ammo = it->ammo ? FindItemByClassname(it->ammo) : nullptr;
    bool owned = (ps->stats[7] & (1 << n)) != 0;
    int slot = it->tag >= 0 && it->tag < 16 ? it->tag : 0;
    // Leaves the item lying when it would give nothing: the weapon is owned and it either uses no
    // ammo or its slot is full.
    if (owned && (!ammo || ps->ammo[slot] >= ammo->maximum))
        return 0;
    ItemPickupEvent(p, n);
    ps->stats[7] |= (short)(1 << n);
    if (ammo) {
        int amount = ammo->quantity;
        if (!strcasecmp(it->classname, "weapon_supersonic"))
            amount = (int)Var("w_sonic_shot_size");
        // Tops up to the maximum and no further: 180 plus 50 with a maximum of 200 gives 200. A
        // slot already at or above the maximum is left as it is.
        if (ps->ammo[slot] < ammo->maximum) {
            int sum = ps->ammo[slot] + amount;
            ps->ammo[slot] = (short)(sum > ammo->maximum ? ammo->maximum : sum);
        }
    }
    // Comes after the ownership bit and the ammo are set, so the player already holds both when
    // the switch begins.
    if (ps->autoswitch && n != ps->stats[2])
        ChangeWeapon(p, n);
    return 1;
}

CSObject* DropWeapon(CSObject* p, SGameItem* row)
{
    int n = ItemIndex(row);
    if (!p || !p->ps || n < 0 || n > 15)
        return nullptr;
    PlayerState* ps = p->ps;
    // The weapon in hand can't be dropped, so stats[2] never points at a weapon lost in this way.
    if (n == ps->stats[2] && (ps->stats[7] & (1 << n))) {
        gpSystem->mfPrintf(5, "Can't drop - Weapon is in use\n");
        return nullptr;
    }
    CSObject* item = DropItem(p, row);
    if (!item)
        return nullptr;   // no free slot: the weapon stays owned
    item->think_func_id = 2;
    item->nextthink = gPrGlobals.time + 45;
    // Ownership ends only once the item exists in the world. The ammo stays with the player.
    ps->stats[7] &= (short)~(1 << n);
    return item;
}

// ---------------------------------------------------------------- hit-scan

void FireLead(CSObject* p, const float* start, const float* dirIn, float damage, float kick, int kind,
              int hspread, int vspread)
{
    if (gbClientFrame || !p)
        return;
    float muzzle[3] = {start[0], start[1], start[2]};
    float dir[3] = {dirIn[0], dirIn[1], dirIn[2]};
    // Traces from the player's origin to the muzzle first. If something lies between them, this
    // hit is kept as the result, so a muzzle reaching through a wall can't shoot past it.
    STrace tr = gServer.mWorld.mfTrace(p->origin, nullptr, nullptr, muzzle, p, 0x6000103, 0);
    if (tr.fraction >= 1) {
        // Running widens the spread in proportion to speed, capped at pl_maxspeed: at 150 of 300
        // with w_run_spread at 200, each axis gains 100. Kind 5, used by the pistol and the
        // shotgun, is exempt.
        if (gbTacticalRules && kind != 5) {
            const float* v = p->velocity;
            float maxspeed = Var("pl_maxspeed");
            float speed = FastSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (speed > maxspeed)
                speed = maxspeed;
            if (maxspeed > 0) {
                hspread = (int)(hspread + speed * Var("w_run_spread") / maxspeed);
                vspread = (int)(vspread + speed * Var("w_run_spread") / maxspeed);
            }
        }
        float range = kind == 5 ? Var("w_max_lead_dist") : 8192.0f;
        // Spread is given as an offset at 8192 units, and scaling it with the range keeps the same
        // angle: 400 at 8192 becomes 100 at 2048.
        float scale = range / 8192.0f;
        float ang[3], f[3], r[3], u[3], end[3];
        DirectionToAngles(dir, ang);
        AnglesToAxes(ang, f, r, u);
        float r1 = Crandom() * hspread * scale, r2 = Crandom() * vspread * scale;
        for (int i = 0; i < 3; i++)
            end[i] = muzzle[i] + f[i] * range + r[i] * r1 + u[i] * r2;
        tr = gServer.mWorld.mfTrace(muzzle, nullptr, nullptr, end, p, 0x600013b, 0);
        // The first mask also stops at contents with the 0x38 bits, and the second trace leaves
        // those bits out. The shot thus goes on from the entry point, with its direction taken
        // from muzzle to entry and double the spread.
        if (tr.contents & 0x38) {
            float entry[3] = {tr.endpos[0], tr.endpos[1], tr.endpos[2]};
            bool moved = false;
            for (int i = 0; i < 3; i++)
                moved |= fabsf(entry[i] - muzzle[i]) > 0.031f;
            // An entry point at the muzzle itself gives no usable direction, so the earlier end
            // point is kept.
            if (moved) {
                for (int i = 0; i < 3; i++)
                    dir[i] = entry[i] - muzzle[i];
                DirectionToAngles(dir, ang);
                AnglesToAxes(ang, f, r, u);
                r1 = Crandom() * 2 * hspread * scale;
                r2 = Crandom() * 2 * vspread * scale;
                for (int i = 0; i < 3; i++)
                    end[i] = entry[i] + f[i] * range + r[i] * r1 + u[i] * r2;
            }
            tr = gServer.mWorld.mfTrace(entry, nullptr, nullptr, end, p, 0x6000103, 0);
        }
    }
    if (!tr.surface)
        return;
    const STexInfo* surf = (const STexInfo*)tr.surface;
    int idx = DirIndex(tr.plane.normal);
    // A surface with this flag takes no damage and no impact mark; at most an effect is sent for
    // kinds 15 and 4.
    if (surf->flags & 0x4) {
        if (kind == 15) {
            G_TempEvent(36, tr.endpos, idx);
        } else if (kind == 4) {
            if (CSObject* t = G_TempObject('W', tr.endpos))
                for (int i = 0; i < 3; i++)
                    t->s.origin2[i] = Round(muzzle[i]);
        }
        return;
    }
    if (tr.fraction >= 1)
        return;
    // A hit that names no object belongs to the world.
    CSObject* target = tr.object ? (CSObject*)tr.object : WorldObject();
    if (!target)
        return;
    if (target->takedamage != 0) {
        CModel* m = ModelAt(target->s.ModIndex);
        int zone = m ? m->mfGetZoneType(tr.zone) : LOC_UNKNOWN;
        if (kind == 5) {
            float fr = tr.fraction;
            int n = (int)Var("w_lead_dist_factor");
            // Damage and kick fall with distance by a power of the trace fraction; the factor
            // picks power 1 to 4. At half the range with factor 2, pw is 0.25, so 20 damage
            // becomes 15.
            float pw = n < 2 ? fr : n > 3 ? fr * fr * fr * fr : n == 2 ? fr * fr : fr * fr * fr;
            damage *= 1 - pw;
            kick *= 1 - pw;
        }
        float done = ApplyDamage(target, p, p, dir, tr.endpos, tr.plane.normal, damage, kick, DAMAGE_ENERGY, zone, 1,
                                 tr.zone);
        // Tested after the damage is applied, because that may have freed the target.
        if (target->ps && !target->freed) {
            bool lr = target->modelinfo.ModelName && !strcasecmp(target->modelinfo.ModelName, "players/lr300.nmd");
            G_TempEvent(lr ? 'X' : ',', tr.endpos, target->s.Id < 256 ? target->s.Id : 0);
            // Small hits never mark the wall behind. Above 7, the chance grows with the damage: 8
            // gives about one in two and 16 about three in four.
            if (done > 7 && Random01() * done > 4) {
                // dir may hold the unnormalised muzzle-to-entry vector by now, so it is scaled
                // here to make the reach exactly 84 units. The trace ignores the target itself.
                float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                float far[3];
                for (int i = 0; i < 3; i++)
                    far[i] = tr.endpos[i] + (len > 0 ? dir[i] / len : 0) * 84;
                STrace w = gServer.mWorld.mfTrace(tr.endpos, nullptr, nullptr, far, target, 0x6000103, 0);
                CSObject* wall = w.fraction < 1 ? (w.object ? (CSObject*)w.object : WorldObject()) : nullptr;
                if (wall && wall->ObjectType == 6 && wall->solid == 4)
                    if (CSObject* b = G_TempEvent(lr ? 'Y' : '-', w.endpos, DirIndex(w.plane.normal)))
                        b->s.groundObjectNum = target->s.Id;
            }
        }
    }
    if (target->solid == 4) {
        // The effect is chosen by shot kind, and a kind not listed sends none. The rounded muzzle
        // goes along in origin2, so the effect carries both ends of the shot.
        int type = kind == 4 ? 'W' : (kind == 5 || kind == 24) ? '!' : kind == 15 ? '\'' : 0;
        if (type)
            if (CSObject* t = G_TempEvent(type, tr.endpos, idx))
                for (int i = 0; i < 3; i++)
                    t->s.origin2[i] = Round(muzzle[i]);
        gpHitSurface = tr.surface;
    }
}

// ---------------------------------------------------------------- projectiles

CSObject* FireProjectile(CSObject* p, const float* start, const float* dir, int type, int subtype, int third,
                         float speed)
{
    if (gbClientFrame || !p)
        return nullptr;
    float lag = gfKeyFrameLag;
    // Limits the catch-up time to between 0 and 0.1 and to no more than the current frame: a lag
    // of 0.25 in a 0.05 frame becomes 0.05.
    lag = lag < 0 ? 0 : lag > 0.1f ? 0.1f : lag;
    if (lag > gPrGlobals.frametime)
        lag = gPrGlobals.frametime;
    CSObject* obj = gServer.mfSpawnObject(type, subtype, 0);
    if (!obj)
        return nullptr;
    obj->mfSetOrigin(start);
    obj->owner = p;
    float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // Only the unit direction goes in here, and the speed is stored separately; both must be set
    // before mfSpawn runs.
    for (int i = 0; i < 3; i++)
        obj->velocity[i] = len > 0 ? dir[i] / len : 0;
    obj->speed = speed;
    obj->s.eCLOBType = 7;
    const float now = gPrGlobals.time;
    // Spawning runs with the clock set back to the moment of the key frame, so times it derives
    // from the clock count from the shot: at 10.00 with a lag of 0.03 it sees 9.97.
    gPrGlobals.time = now - lag;
    obj->mfSpawn();
    gPrGlobals.time = now;
    // Spawning can mark the object as freed, in which case it is released here and never linked.
    if (obj->freed) {
        G_FreeObject(obj);
        return nullptr;
    }
    obj->mfLink();
    if (lag > 0) {
        // Saved before the move, since the projectile may hit something and be gone afterwards,
        // when obj can no longer be read.
        int num = obj->s.Id, id = obj->global_id;
        const double frame = gHostState.mdFrameTime;
        const float prFrame = gPrGlobals.frametime;
        // Both frame times are set to the lag so that this one extra move covers just the missed
        // time. They must be restored straight after, or everything else in the frame would run on
        // the short step.
        gHostState.mdFrameTime = lag;
        gPrGlobals.frametime = lag;
        obj->mfMove();
        gHostState.mdFrameTime = frame;
        gPrGlobals.frametime = prFrame;
        if (!G_ObjectAlive(num, id))
            return nullptr;
    }
    (void)third;
    return obj;
}
