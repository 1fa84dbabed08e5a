// Blaster bolts, sonic projectiles, missiles and grenades.
#include "Engine/Server/Game/GameObjects/Projectiles.h"
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/Random.h"

// Runs the projectiles from launch to explosion. A class's mfSpawn reads its tuning variables and
// calls mfLaunch, which expects velocity to hold the flight direction and owner to be set already,
// and which fills in the trajectory published in s. From then on mfThink handles timeouts and
// periodic world events, while mfTouch stores the struck plane in mnHitDir and, where the hit
// detonates, calls the virtual mfExplode. Exploding does the damage or spawns the follow-up
// object, and marks the projectile freed instead of deleting it, so its members stay readable for
// the rest of the touch.
CClassInfo CS_Base_Sell_Object::msClassInfo("CS_Base_Sell_Object", &CS_Moved_Object::msClassInfo);
CClassInfo CS_Blaster_Sell_Object::msClassInfo("CS_Blaster_Sell_Object", &CS_Base_Sell_Object::msClassInfo);
CClassInfo CS_SSonic_Sell_Object::msClassInfo("CS_SSonic_Sell_Object", &CS_Blaster_Sell_Object::msClassInfo);
CClassInfo CS_Missile_Object::msClassInfo("CS_Missile_Object", &CS_Base_Sell_Object::msClassInfo);
CClassInfo CS_Grenade_Object::msClassInfo("CS_Grenade_Object", &CS_Missile_Object::msClassInfo);

// Type records of classes without code of their own here.
static CClassInfo gMineInfo("CS_Mine_Object", &CS_Missile_Object::msClassInfo);
static CClassInfo gPlasmaInfo("CS_Plasma_Sell_Object", &CS_Base_Sell_Object::msClassInfo);
static CClassInfo gShellInfo("CS_Shell_Object", &CS_Base_Sell_Object::msClassInfo);
static CClassInfo gBodyQueInfo("CS_BodyQue_Object", &CS_Moved_Object::msClassInfo);
static CClassInfo gBornEggInfo("CS_BornEgg_Object", &CS_Moved_Object::msClassInfo);
static CClassInfo gPieceInfo("CS_Piece_Object", &CS_Moved_Object::msClassInfo);
static CClassInfo gSparkInfo("CS_Spark_Object", &CS_Moved_Object::msClassInfo);
static CClassInfo gParticleInfo("CS_Particle_Object", &CS_Moved_Object::msClassInfo);
static CClassInfo gVolumeInfo("CS_Volume_Object", &CS_Moved_Object::msClassInfo);
static CClassInfo gCarInfo("CS_Car_Object", &CS_Moved_Object::msClassInfo);
CClassInfo gDebrisClassInfo("CS_Debris_Object", &gPieceInfo);
static CClassInfo gGibInfo("CS_Gib_Object", &gPieceInfo);
static CClassInfo gAirCarInfo("CS_AirCar_Object", &gCarInfo);

CClassInfo* CS_Base_Sell_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_Blaster_Sell_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_SSonic_Sell_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_Missile_Object::mfGetType() { return &msClassInfo; }
CClassInfo* CS_Grenade_Object::mfGetType() { return &msClassInfo; }
int         CS_Base_Sell_Object::mfGetSize() { return (int)sizeof(*this); }
void        CS_Missile_Object::mfMissileReserved() {}

namespace {

CFactoryRegistrar gaProjectileNames[] = {
    CFactoryRegistrar(MakeSObject<CS_Missile_Object>, GetSObjectRegistry(), "missile", 11, 0, &CS_Missile_Object::msClassInfo),
    CFactoryRegistrar(MakeSObject<CS_Grenade_Object>, GetSObjectRegistry(), "grenade", 12, 0, &CS_Grenade_Object::msClassInfo),
    CFactoryRegistrar(MakeSObject<CS_Blaster_Sell_Object>, GetSObjectRegistry(), "Blaster_Sell", 15, 0, &CS_Blaster_Sell_Object::msClassInfo),
    CFactoryRegistrar(MakeSObject<CS_SSonic_Sell_Object>, GetSObjectRegistry(), "SSonic_Sell", 16, 0, &CS_SSonic_Sell_Object::msClassInfo),
};

// Only these two fields are added to the save. The owner's number and id are left out because
// mfResolveSaveReferences derives them again from the owner pointer.
const SFieldDesc gaSellFields[] = {
    {"StartTime", NORVA_OFFSETOF(CS_Base_Sell_Object, StartTime), F_FLOAT, 0, 0},
    {"nReflection", NORVA_OFFSETOF(CS_Base_Sell_Object, nReflection), F_SHORT_INT, 0, 0},
    {nullptr, 0, 0, 0, 0},
};

float Var(const char* name) { return GetVariableValue(name); }
// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; floorf(v + 0.5f) alone would
// turn -2.5 into -2.
float Round(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }
int   SurfaceFlags(SSurface* s) { return s ? ((STexInfo*)s)->flags : 0; }

// Finds the table normal closest to n by the largest dot product, so a plane can travel as one
// small number and be turned back by GetNormalByIndex. The result is the nearest entry, not the
// exact normal. The start value of -2 lies below any dot product of two unit vectors, and on a tie
// the lower index stays.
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

} // namespace

// ---------------------------------------------------------------- base

int CS_Base_Sell_Object::mfParseSaveField(const char* key, const char* value)
{
    // Own fields are tried first; a key goes on to the base class only when this table did not
    // take it.
    if (mfSetFieldByName(key, value, gaSellFields, nullptr) == 0)
        return 0;
    return CS_Moved_Object::mfParseSaveField(key, value);
}

void CS_Base_Sell_Object::mfWriteSaveFields(FILE* f)
{
    CS_Moved_Object::mfWriteSaveFields(f);
    mfWriteFields(f, gaSellFields, nullptr);
}

int CS_Base_Sell_Object::mfResolveSaveReferences()
{
    // The base class resolves its references first, then the number and id are taken from the
    // owner. Without them mfLiveOwner would treat the owner of a loaded projectile as gone.
    int r = CS_Moved_Object::mfResolveSaveReferences();
    if (owner) {
        mnOwnerNum = owner->s.Id;
        mnOwnerId = owner->global_id;
    }
    return r;
}

void CS_Base_Sell_Object::mfSpawn() {}
void CS_Base_Sell_Object::mfExplode() {}
void CS_Base_Sell_Object::mfThink() { CS_Moved_Object::mfThink(); }

// Looks the owner up by number and id and never reads through the pointer, which may refer to a
// deleted object. If the owner had slot 40 and id 900, and slot 40 now holds id 950, the ids
// differ and owner is cleared. With no owner recorded the number is -1, which also gives null.
CSObject* CS_Base_Sell_Object::mfLiveOwner()
{
    if (!G_ObjectAlive(mnOwnerNum, mnOwnerId))
        owner = nullptr;
    return owner;
}

void CS_Base_Sell_Object::mfLaunch(float spd, float boxSize, int kind, int trType)
{
    if (owner) {
        mnOwnerNum = owner->s.Id;
        mnOwnerId = owner->global_id;
    }
    // On entry velocity is only a direction; it leaves as that direction times spd, and the angles
    // are derived from it.
    float dir[3] = {velocity[0], velocity[1], velocity[2]};
    DirectionToAngles(dir, angles);
    for (int i = 0; i < 3; i++) {
        velocity[i] = dir[i] * spd;
        origin[i] = Round(origin[i]);
    }
    // The grenade passes 6 and gets movetype 10; the other projectiles pass 3 and get 9.
    movetype = trType == 6 ? 10 : 9;
    clipmask = 0x2030103;
    solid = 2;
    // The box is centred on the origin: a size of 8 gives -4 to 4 on each axis.
    float h = boxSize * 0.5f;
    float mn[3] = {-h, -h, -h}, mx[3] = {h, h, h};
    memcpy(mins, mn, sizeof mn);
    memcpy(maxs, mx, sizeof mx);
    s.weapon = (unsigned char)kind;
    s.tPos.trType = trType;
    s.tPos.trTime = gPrGlobals.time;
    // These are copies taken now. A spawn that changes velocity afterwards must copy it to trDelta
    // again, as the grenade and the sonic projectile do.
    memcpy(s.tPos.trBase, origin, sizeof origin);
    memcpy(s.tPos.trDelta, velocity, sizeof velocity);
    s.tAngles.trTime = gPrGlobals.time;
    svflags |= 0x8;
}

void CS_Base_Sell_Object::mfTouch(CSObject* other, SPlane* plane, SSurface* surface)
{
    // A surface with this flag swallows the projectile: no explosion and no damage.
    if (SurfaceFlags(surface) & 0x4) {
        solid = 0;
        freed = 1;
        return;
    }
    // True for the sonic projectile too, since it derives from the blaster class. Both therefore
    // pass through objects of type 15 and use the hyperblaster damage, and only the damage kind,
    // 11 or 9, tells them apart.
    bool bolt = dynamic_cast<CS_Blaster_Sell_Object*>(this) != nullptr;
    if (bolt && other && other->ObjectType == 15)
        return;
    if (plane)
        mnHitDir = DirIndex(plane->normal);
    // The explosion comes before the direct hit, so a target whose health the blast has brought to
    // zero fails the test below and takes no second damage.
    mfExplode();
    if (other && other->solid == 4 && other->takedamage != 0 && other->health > 0) {
        CSObject* att = mfLiveOwner();
        float d[3];
        for (int i = 0; i < 3; i++)
            d[i] = other->origin[i] - origin[i];
        float dmg = Var(bolt ? "w_hyperblaster_damage" : "w_missile_damage");
        gDamageKind = bolt ? (dynamic_cast<CS_SSonic_Sell_Object*>(this) ? 11 : 9) : 8;
        ApplyDamage(other, this, att, d, att ? att->origin : origin, gZeroVector, dmg, dmg, DAMAGE_RADIUS,
                    LOC_UNKNOWN, 0, -1);
    }
}

// ---------------------------------------------------------------- blaster bolt and sonic projectile

void CS_Blaster_Sell_Object::mfSpawn()
{
    classname = "Blaster_Sell";
    mfLaunch(Var("w_blaster_speed"), Var("w_missile_size"), 6, 3);
    // The first think is also the last: mfThink explodes the bolt, which limits its flight to 60
    // seconds.
    nextthink = gPrGlobals.time + 60;
    mfLink();
}

void CS_Blaster_Sell_Object::mfThink()
{
    mfExplode();
}

void CS_Blaster_Sell_Object::mfExplode()
{
    CSObject* att = mfLiveOwner();
    // The blast radius is fixed at 20 here, while the missile and the grenade read theirs from a
    // variable.
    ApplyRadiusDamage(this, att, Var("w_hyperblaster_damage"), nullptr, 20, 9);
    G_TempEvent('(', origin, mnHitDir);
    freed = 1;
}

void CS_SSonic_Sell_Object::mfSpawn()
{
    classname = "SSonic_Sell";
    mfLaunch(Var("w_ssonic_speed"), Var("w_missile_size"), 8, 3);
    // mfLaunch has already published the unrounded velocity, so trDelta is written again below to
    // keep the server's flight and the published one equal.
    for (float& v : velocity)
        v = Round(v);
    memcpy(s.tPos.trDelta, velocity, sizeof velocity);
    s.clefindex = gServer.mfEffectorIndex("SonicProjectile");
    nextthink = gPrGlobals.time + 60;
    mfLink();
}

void CS_SSonic_Sell_Object::mfExplode()
{
    CSObject* att = mfLiveOwner();
    // The damage is left to the spawned object. Its place and owner are set before mfSpawn so that
    // its spawn code can use them; if no object is to be had, the projectile just disappears.
    if (CSObject* cloud = gServer.mfSpawnObject(34, 0, 0)) {
        cloud->mfSetOrigin(origin);
        cloud->owner = att;
        cloud->mfSpawn();
    }
    freed = 1;
}

// ---------------------------------------------------------------- missile

void CS_Missile_Object::mfSpawn()
{
    classname = "missile";
    mfLaunch(Var("w_missile_speed"), Var("w_missile_size"), 5, 3);
    for (float& a : angles)
        a = Round(a);
    flags |= 0x4000;
    mfPositionedSound(0, "weapon/rl/rl_3.wav", origin, 1.0f);
    StartTime = gPrGlobals.time;
    nextthink = gPrGlobals.time + 0.1f;
    mfLink();
}

void CS_Missile_Object::mfThink()
{
    // Thinks come every tenth of a second, so the age has to be measured from StartTime: launched
    // at 10, the missile explodes at the first think from 70 on.
    if (gPrGlobals.time - StartTime >= 60) {
        mfExplode();
        return;
    }
    // Each event lives 0.15 seconds and the next follows after 0.1, so there is no gap between
    // them while the missile flies.
    mfAddWorldEvent(&gServerEventHeap, 34, 0, 0.15f, 1.0f, 0, 0, 512, 128);
    nextthink = gPrGlobals.time + 0.1f;
}

void CS_Missile_Object::mfExplode()
{
    // Called first because it also clears a dead owner, a field that mfAddWorldEvent below hands
    // on to the event.
    CSObject* att = mfLiveOwner();
    ApplyRadiusDamage(this, att, Var("w_missile_damage"), nullptr, Var("w_missile_damage_radius"), 8);
    if (CWorld_Event* e = mfAddWorldEvent(&gServerEventHeap, 3, 1, 0.15f, 1.0f, 0, 0, 1024, 256))
        e->mfSetActorOwner(att);
    float n[3], at[3];
    GetNormalByIndex(mnHitDir, n);
    // Moves the effect 8 units off the struck surface along its normal: a hit on a floor at height
    // 0 shows at height 8.
    for (int i = 0; i < 3; i++)
        at[i] = origin[i] + n[i] * 8;
    G_TempEvent('#', at, mnHitDir);
    freed = 1;
}

// ---------------------------------------------------------------- grenade

void CS_Grenade_Object::mfSpawn()
{
    classname = "grenade";
    // Stands for no plane hit yet; the inherited default of 0 would be a real direction index.
    mnHitDir = -1;
    mfLaunch(Var("w_grenade_speed"), Var("w_grenade_size"), 3, 6);
    float f[3], r[3], u[3];
    AnglesToAxes(angles, f, r, u);
    // Adds an upward toss to the throw. A level throw at 600 becomes 600 forward and 100 up, and
    // trDelta has to be refreshed with it.
    for (int i = 0; i < 3; i++)
        velocity[i] += u[i] * 100;
    for (float& a : angles)
        a = Round(a);
    memcpy(s.tPos.trDelta, velocity, sizeof velocity);
    s.tPos.trGravity = Var("sv_gravity");
    flags |= 0x804000;
    avelocity[0] = avelocity[1] = 0;
    avelocity[2] = 300;
    s.tAngles.trType = 3;
    memcpy(s.tAngles.trBase, angles, sizeof angles);
    memcpy(s.tAngles.trDelta, avelocity, sizeof avelocity);
    svflags |= 0x18;
    StartTime = gPrGlobals.time;
    nextthink = gPrGlobals.time + 0.1f;
    mfLink();
}

void CS_Grenade_Object::mfThink()
{
    // The delay is read at every think, so changing the variable also affects grenades already in
    // flight.
    if (gPrGlobals.time - StartTime >= Var("w_grenade_delay")) {
        mfExplode();
        return;
    }
    mfAddWorldEvent(&gServerEventHeap, 34, 1, 0.15f, 1.0f, 0, 0, 512, 64);
    nextthink = gPrGlobals.time + 0.1f;
}

void CS_Grenade_Object::mfTouch(CSObject* other, SPlane* plane, SSurface* surface)
{
    // Unlike in the base class, a flagged surface facing exactly downwards does not remove the
    // grenade; it goes on to the bounce below.
    if ((SurfaceFlags(surface) & 0x4) && !(plane && plane->normal[2] == -1.0f)) {
        freed = 1;
        return;
    }
    if (plane)
        mnHitDir = DirIndex(plane->normal);
    // Only a takedamage of exactly 2 sets the grenade off on contact. Anything else makes it
    // bounce, and it waits for its timer.
    if (other && other->takedamage == 2.0f) {
        mfExplode();
        return;
    }
    float spd = sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    // The spin grows with the impact speed: 300 at rest, 900 at speed 300, and the limit of 1500
    // from speed 600 up.
    float spin = 2 * spd + 300;
    mfRandomSpin(spin > 1500 ? 1500 : spin);
    for (int i = 0; i < 3; i++) {
        angles[i] = Round(angles[i]);
        avelocity[i] = Round(avelocity[i]);
    }
    s.tAngles.trType = 3;
    // The bounce starts a new turn, so base angles, rate and start time have to change together.
    s.tAngles.trTime = gPrGlobals.time;
    memcpy(s.tAngles.trBase, angles, sizeof angles);
    memcpy(s.tAngles.trDelta, avelocity, sizeof avelocity);
    mfPositionedSound(0, (NRand() & 1) ? "weapon/gl/hgrenb2a.wav" : "weapon/gl/hgrenb1a.wav", origin, 1.0f);
    float nz = plane ? plane->normal[2] : 0;
    // The subtype tells what was struck: 1 for a floor, 2 for a ceiling, 0 for the rest. A 45
    // degree slope has a normal height of about 0.71 and so counts as 0, as does a touch without a
    // plane.
    mfAddWorldEvent(&gServerEventHeap, 24, nz > 0.8f ? 1 : nz < -0.8f ? 2 : 0, 0.1f, 1.0f, 0, 0, 512, 512);
}

void CS_Grenade_Object::mfExplode()
{
    CSObject* att = mfLiveOwner();
    ApplyRadiusDamage(this, att, Var("w_grenade_damage"), nullptr, Var("w_grenade_damage_radius"), 6);
    if (CWorld_Event* e = mfAddWorldEvent(&gServerEventHeap, 3, 3, 0.15f, 1.0f, 0, 0, 1024, 256))
        e->mfSetActorOwner(att);
    // The parameter is still -1 if the timer ran out before any plane was hit.
    G_TempEvent('"', origin, mnHitDir);
    solid = 0;
    freed = 1;
}
