/*
 * Sets up the level-wide state and keeps part of it ticking. The world object's spawn loads the
 * shared models, sounds and effectors while it updates the loading screen, then schedules a
 * repeating think that reports movers to the bots, spreads the bots' thinks and marks score
 * variables as modified. The torch looks for a nearby wall and hangs itself there before it is
 * linked. The free spawn functions write model, solidity and effect state straight into an object,
 * and a portal's delayed think copies its target's place into the portal's render state.
 */
#include "Engine/Server/Game/GameObjects/WorldSpawn.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/LocalizedStrings.h"

CClassInfo CS_WorldSpawn_Object::msClassInfo("CS_WorldSpawn_Object", &CSObject::msClassInfo);
CClassInfo CS_Torch_Object::msClassInfo("CS_Torch_Object", &CS_AnyThing_Object::msClassInfo);
CClassInfo CS_Temp_Object::msClassInfo("CS_Temp_Object", &CS_AnyThing_Object::msClassInfo);
CClassInfo CS_Sleeve_Object::msClassInfo("CS_Sleeve_Object", &CS_Temp_Object::msClassInfo);

REGISTER_CALLBACK(portal_think);

// Shared by mfWriteMapKeys and mfParseMapKey. The F_IGNORE rows carry offset 0 and are bound to no
// member; the row with the null name ends the table.
const SFieldDesc WorldSpawnKeyFields[] = {
    { "FogType", NORVA_OFFSETOF(CS_WorldSpawn_Object, FogType), F_LSTRING, FB_OBJECT, 0 },
    { "FogDensity", NORVA_OFFSETOF(CS_WorldSpawn_Object, FogDensity), F_FLOAT, FB_OBJECT, 0 },
    { "FogColor", NORVA_OFFSETOF(CS_WorldSpawn_Object, FogColor), F_VECTOR, FB_OBJECT, 0 },
    { "SunColor", 0, F_IGNORE, FB_OBJECT, 0 },
    { "SunOrg", 0, F_IGNORE, FB_OBJECT, 0 },
    { "SkyColor", 0, F_IGNORE, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// With base (10, 20, 30), offsets (2, 3, 4) and the x and y unit vectors as axes, the loop gives
// (12, 23, 30) and the last step (12, 23, 34). out may be the same array as base, since an element
// is read before it is written, but not offsets, which is read on each pass.
void ProjectFromAxes(const float* base, const float* offsets, const float* first, const float* second,
                     float* out)
{
    for (int i = 0; i < 3; i++)
        out[i] = base[i] + offsets[0] * first[i] + offsets[1] * second[i];
    // The third offset goes along world z and not along a third axis, so it stays vertical however
    // the two axes are tilted.
    out[2] += offsets[2];
}

// ---------------------------------------------------------------- world object

CS_WorldSpawn_Object::CS_WorldSpawn_Object() : gravity(0), FogType("None"), FogColor{1, 1, 1}, FogDensity(1.0f) {}
CS_WorldSpawn_Object::~CS_WorldSpawn_Object() {}
CClassInfo* CS_WorldSpawn_Object::mfGetType() { return &msClassInfo; }
void        CS_WorldSpawn_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_WorldSpawn_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, WorldSpawnKeyFields);
    CSObject::mfWriteMapKeys(f);
}

int CS_WorldSpawn_Object::mfParseMapKey(const char* key, const char* value)
{
    // A result of 0 ends the parse here; with another result the key goes on to the base class,
    // which has its own keys.
    if (mfSetFieldByName(key, value, WorldSpawnKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseMapKey(key, value);
}

namespace {

// One loading step: the text key shown on the screen and the lists to load. A list ends with a
// null pointer, and a null list means the step has nothing of that kind.
struct SPrecacheGroup
{
    const char*        key;
    const char* const* models;
    const char* const* sounds;
    const char* const* effectors;   // pairs: name, number as text
};

const char* const gPistolM[] = { "pistol/pistol.nmd", "level/pistol.nmd", "hands/pistol.nmd", nullptr };
const char* const gPistolS[] = { "weapon/pistol/shot_2.wav", nullptr };
const char* const gMgM[] = { "machinegun/machinegun.nmd", "level/machinegun.nmd", "hands/machinegun.nmd", nullptr };
const char* const gMgS[] = { "weapon/mg/mg_1.wav", "weapon/mg/mg_2.wav", nullptr };
const char* const gMgE[] = { "FlashGun", "0", "LittleFlashGun", "0", nullptr };
const char* const gSgM[] = { "shotgun/shotgun.nmd", "level/shotgun.nmd", "hands/shotgun.nmd", nullptr };
const char* const gSgS[] = { "weapon/shotgun/shot_1.wav", "weapon/shotgun/shotgun_reload.wav", nullptr };
const char* const gGlM[] = { "glauncher/glauncher.nmd", "level/glauncher.nmd", "hands/glauncher.nmd",
                             "level/gbox.nmd", nullptr };
const char* const gGlS[] = { "weapon/gl/reload.wav", "weapon/gl/hgrenb1a.wav", "weapon/gl/hgrenb2a.wav", nullptr };
const char* const gRfM[] = { "level/rifle.nmd", "rifle/rifle.nmd", "hands/rifle.nmd", "level/ammob3.nmd", nullptr };
const char* const gRfS[] = { "weapon/rifle/shot.wav", nullptr };
const char* const gRlM[] = { "rlauncher/rlauncher.nmd", "level/rlauncher.nmd", "hands/rlauncher.nmd",
                             "level/rbox.nmd", "level/rocket.nmd", nullptr };
const char* const gRlS[] = { "weapon/rl/rl_6_1.wav", "weapon/rl/rl_3.wav", nullptr };
const char* const gHbM[] = { "hyperblaster/hyperblaster.nmd", "level/hyperblaster.nmd", "hands/hyperblaster.nmd",
                             "level/cells.nmd", nullptr };
const char* const gHbS[] = { "weapon/hyperblaster/shot.wav", "weapon/hyperblaster/start_1.wav",
                             "weapon/hyperblaster/rotate.wav", "weapon/hyperblaster/stop.wav",
                             "weapon/elektra/elektra_fire_loop.wav", nullptr };
const char* const gSsM[] = { "supersonic/supersonic.nmd", "level/supersonic.nmd", "hands/supersonic.nmd",
                             "level/cells.nmd", nullptr };
const char* const gSsS[] = { "weapon/supersonic/shot.wav", "weapon/supersonic/expl.wav",
                             "weapon/supersonic/hum.wav", "weapon/supersonic/fly.wav", nullptr };
const char* const gSsE[] = { "SonicProjectile", "2", nullptr };
const char* const gSsM2[] = { "elektra/elektra.nmd", nullptr };
// Loaded only while sv_PrecacheModels is not 0; players/soldier.nmd is precached in either case.
const char* const gPlayerModels[] = { "players/lr300.nmd", "players/ron.nmd", "players/baster.nmd",
                                      "players/cat.nmd", "players/fatman.nmd", "players/paul.nmd",
                                      "players/kc_301f.nmd", "players/rock_ray.nmd", "players/rd_600m.nmd",
                                      nullptr };
const char* const gItemsM[] = { "level/armor_titanium.nmd", "level/armor_kevlar.nmd", nullptr };
const char* const gSounds1[] = {
    "player/pain_8.wav", "player/pain_7.wav", "player/pain_6.wav", "player/pain_5.wav", "player/pain_4.wav",
    "player/pain_3.wav", "player/pain_2.wav", "player/pain_1.wav", "player/jump.wav", "player/uhg.wav",
    "player/new/metal_walk_r.wav", "misc/tele_out.wav", "misc/tele_in.wav", "misc/glass_1.wav",
    "misc/glass_2.wav", "taunts/taunt1.wav", "taunts/taunt2.wav", "taunts/taunt3.wav", "taunts/taunt4.wav",
    "taunts/taunt5.wav", "items/am_pickup.wav", "items/ar_pickup.wav", "items/mega_pickup.wav",
    "items/mh_pickup.wav", "items/midh_pickup.wav", "items/poweruprespawn.wav", "items/poweruprespawn1.wav",
    "items/fatality.wav", "items/boomer.wav", "items/protector.wav", "weapon/change.wav", "weapon/noammo.wav",
    "weapon/w_pickup.wav", "teamplay/flagcapture.wav", "teamplay/flagtake.wav", "teamplay/flagreturn.wav",
    nullptr };
const char* const gModels1[] = { "level/blueflag.nmd", "level/redflag.nmd", "level/fatality.nmd",
                                 "decor/flag.nmd", "decor/torch.nmd", nullptr };
const char* const gSounds2[] = {
    "elevator/big_end.wav", "elevator/big_start.wav", "elevator/big_go.wav", "misc/jumppad_1.wav",
    "items/boomer.wav", "items/fatality.wav", "items/protector.wav", "coment/1flag.wav", "coment/1frag.wav",
    "coment/1min.wav", "coment/redleads.wav", "coment/blueleads.wav", "coment/nowin.wav", "coment/fight.wav",
    "coment/start.wav", "coment/gamebegin.wav", nullptr };
const char* const gModels2[] = { "level/bluemark.nmd", "level/redmark.nmd", "level/whitemark.nmd", nullptr };

void Models(const char* const* list)
{
    for (; list && *list; list++)
        gServer.mfPrecacheModel(*list);
}

void Sounds(const char* const* list)
{
    for (; list && *list; list++)
        gServer.mfPrecacheSound(*list);
}

// Takes two entries a step, so gMgE yields FlashGun with 0 and then LittleFlashGun with 0. A name
// without a number after it ends the walk.
void Effectors(const char* const* list)
{
    for (; list && list[0] && list[1]; list += 2)
        gServer.mfPrecacheEffector(list[0], atoi(list[1]));
}

// The key is looked up as localized text, so a changed key needs a matching text entry.
void Line(const char* key, int line, int progress)
{
    gScreen.mfDrawLoadingScreen(LocalizedText(CName(key, NAME_ADD)), line, 1, -1, progress);
}

} // namespace

void CS_WorldSpawn_Object::mfPrecache()
{
    FogType = "None";
    FogColor[0] = FogColor[1] = FogColor[2] = 1;
    FogDensity = 1.0f;
    gravity = GetVariableValue("sv_gravity");

    int progress = 20;   // where the level spawn's own lines end
    Line("PrecacheWorldData", 4, progress);
    // The world data line is drawn at 20 and the lines after it at 25, since progress is raised
    // just this once.
    progress += 5;
    // A group has room for one model list. The supersonic step loads two, gSsM and gSsM2, and is
    // therefore written out below the loop.
    const SPrecacheGroup groups[] = {
        { "PrecachePistol", gPistolM, gPistolS, nullptr },
        { "PrecacheMachinegun", gMgM, gMgS, gMgE },
        { "PrecacheShotgun", gSgM, gSgS, nullptr },
        { "PrecacheGrenadeLauncher", gGlM, gGlS, nullptr },
        { "PrecacheSniperRifle", gRfM, gRfS, nullptr },
        { "PrecacheRocketLauncher", gRlM, gRlS, nullptr },
        { "PrecacheHyperblaster", gHbM, gHbS, nullptr },
    };
    for (const SPrecacheGroup& g : groups) {
        // Drawn before the loading starts, so the screen names the step that is running and not
        // the one just finished.
        Line(g.key, 5, progress);
        Models(g.models);
        Sounds(g.sounds);
        Effectors(g.effectors);
    }
    Line("PrecacheSupersonic", 5, progress);
    Models(gSsM);
    Sounds(gSsS);
    Effectors(gSsE);
    Models(gSsM2);
    Line("PrecacheModels", 5, progress);
    gServer.mfPrecacheModel("players/soldier.nmd");
    if (GetVariableValue("sv_PrecacheModels") != 0)
        Models(gPlayerModels);
    Line("PrecacheItems", 5, progress);
    Models(gItemsM);
    Line("PrecacheSounds", 5, progress);
    Sounds(gSounds1);
    Models(gModels1);
    Sounds(gSounds2);
    Models(gModels2);
}

void CS_WorldSpawn_Object::mfSpawn()
{
    // The assets are requested before the base class's spawn call runs. The first think follows 10
    // seconds later, and from then on mfThink sets its own interval.
    mfPrecache();
    CSObject::mfCallSpawn(this);
    nextthink = gPrGlobals.time + 10;
}

// Collects the bots in an array sorted by next think, then rewrites the times at equal steps from
// the earliest one. It changes only nextthink and leaves the list order alone.
void SpreadBotThinks()
{
    CS_Bot_Object* bots[MAX_OBJECTS];
    int n = 0;
    SListLink* head = BotList();
    // The list is circular, so coming back to the head ends it; the bound on n keeps the writes
    // inside bots.
    for (SListLink* l = head->mpNext; l != head && n < MAX_OBJECTS; l = l->mpNext) {
        // Insertion keeps equal times in list order.
        CS_Bot_Object* b = BotOfLink(l);
        int i = n++;
        while (i > 0 && bots[i - 1]->nextthink > b->nextthink) {
            bots[i] = bots[i - 1];
            i--;
        }
        bots[i] = b;
    }
    // This return also protects the read of bots[0] and the division by n below.
    if (n == 0)
        return;   // no bots, nothing to spread
    float t = bots[0]->nextthink;
    // Three bots due at 5.30, 5.10 and 5.20 get a step of 0.033 and become due at 5.167, 5.10 and
    // 5.133: the order stays, the earliest keeps its time, and the last one lands before 5.20.
    float s = 0.1f / (float)n;
    for (int i = 0; i < n; i++)
        bots[i]->nextthink = t + (float)i * s;
}

void CS_WorldSpawn_Object::mfThink()
{
    // One variable serves as both switch and interval: nonzero turns on the update of carried
    // points, and the same number sets the delay to the next think. A fraction such as 0.5 is cut
    // to 0 and counts as off.
    int links = (int)GetVariableValue("ai_create_MGM_links");
    SListLink* movers = MoverList();
    for (SListLink* l = movers->mpNext; l != movers; l = l->mpNext) {
        CSObject* m = MoverOfLink(l);
        // Movers are reported on each world think, whether or not links are being made.
        m->mfAddWorldEvent(&gServerEventHeap, 2, 6, 0.15f, 1.0f, 0, 0, 1024, 256);
        // With an empty reference map there are no points to carry along, so the update is
        // skipped.
        if (links != 0 && gReferenceMap.mfGetPointCount() > 0)
            gReferenceMap.mfUpdateCarriedPoints(m);
    }
    SpreadBotThinks();
    if (gnGameType >= 3) {
        static const char* const names[] = { "sv_ScoreBlue", "sv_ScoreRed", "sv_DomStat", "sv_DomPoints" };
        // The names are ordered so that a count picks them: the two team scores for types from 3
        // up, and the two domination variables as well for type 5. A name with no variable behind
        // it is passed over.
        int count = gnGameType == 5 ? 4 : 2;
        for (int i = 0; i < count; i++)
            if (CVariable* v = FindVariable(names[i]))
                v->mfMarkModified();
    }
    // The delay is clamped to 1 through 10 seconds: 4 gives 4, 25 gives 10 and -3 gives 1. Without
    // a nonzero value here the world would not use this branch but think every 5 seconds.
    if (links != 0)
        nextthink = gPrGlobals.time + (float)(links < 1 ? 1 : links > 10 ? 10 : links);
    else
        nextthink = gPrGlobals.time + 5;
}

// ---------------------------------------------------------------- torch

CS_Torch_Object::~CS_Torch_Object() {}
CClassInfo* CS_Torch_Object::mfGetType() { return &msClassInfo; }
void        CS_Torch_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// Traces from the origin in eight horizontal directions, moves the torch to the nearest hit and
// turns it by the surface's normal. The torch stays as placed when the position test reports
// nonzero or when no trace hits.
void CS_Torch_Object::mfAttachToWall()
{
    if (gServer.mWorld.mfTestObjectPosition(this))
        return;
    static const float dirs[8][3] = { { 64, 0, 0 },  { 0, 64, 0 },   { -64, 0, 0 },  { 0, -64, 0 },
                                      { 48, 48, 0 }, { -48, 48, 0 }, { 48, -48, 0 }, { -48, -48, 0 } };
    // Larger than the longest reach, about 68 units on the diagonals, so the first hit is
    // accepted.
    float best = 1000;
    STrace found = {};
    bool have = false;
    for (const float* d : dirs) {
        float end[3] = { origin[0] + d[0], origin[1] + d[1], origin[2] + d[2] };
        STrace tr = gServer.mWorld.mfTrace(origin, gZeroVector, gZeroVector, end, this, 0x103, 0);
        // A fraction of 1 means the trace ran its full length without a hit.
        if (!(tr.fraction < 1))
            continue;
        // The directions differ in length, so distances are compared and not fractions: a fraction
        // of 0.5 is 32 units on a straight trace but about 33.9 on a diagonal. On equal distances
        // the earlier direction stays.
        float dist = tr.fraction * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (dist < best) {
            best = dist;
            found = tr;
            have = true;
        }
    }
    if (!have)
        return;
    memcpy(origin, found.endpos, sizeof origin);
    float a[3];
    DirectionToAngles(found.plane.normal, a);
    // The normal points away from the wall, so half a turn is added to face it. fmod keeps the
    // sign of its input, hence the correction below: 270 becomes 90, and -200 becomes -20 and then
    // 340.
    float yaw = std::fmod(a[1] + 180, 360.0f);
    if (yaw < 0)
        yaw += 360;
    angles[1] = yaw;
    // With this flag the pitch follows the surface too; without it the pitch set by the map is
    // kept.
    if (spawnflags & 0x2000)
        angles[0] = a[0];
}

void CS_Torch_Object::mfSpawn()
{
    mass = 0;
    flags |= FL_BOTSPAWNED;
    movetype = 0;
    solid = 0;
    memset(velocity, 0, sizeof velocity);
    memset(avelocity, 0, sizeof avelocity);
    rotation_angle = 0;
    rotation_speed = 0;
    mfClearImpulse();
    memset(aforces, 0, sizeof aforces);
    mfSetModel("decor\\torch.nmd");
    // Flag 0x1000 leaves the torch where the map put it. Attaching can move the origin, so it has
    // to come before the sound, which is given that origin, and before the link.
    if (!(spawnflags & 0x1000))
        mfAttachToWall();
    gServer.mfStartSound("Ambient/torch.wav", 0, 0x81, this, origin, nullptr, nullptr, 0, 0);
    mfLink();
}

// ---------------------------------------------------------------- spawn functions

namespace {

// Returns the handle of the first model whose name ends in .nlv, in upper or lower case, or 0 when
// there is none. The length test keeps n + len - 4 inside the string; a null name counts as length
// 0.
int LevelModelHandle()
{
    for (int i = 0; i < gServer.mnModels; i++) {
        const char* n = gServer.mapModelNames[i];
        size_t len = n ? strlen(n) : 0;
        if (len > 4 && !strcasecmp(n + len - 4, ".nlv"))
            return gServer.manModels[i];
    }
    return 0;
}

} // namespace

// The level model must already be in gServer's model table, or the object ends up with model index
// 0.
void SpawnWorldspawn(CSObject* obj)
{
    obj->movetype = 7;
    obj->solid = 4;
    obj->freed = 0;
    obj->s.ModIndex = (unsigned char)LevelModelHandle();
}

// Angles from the map are overwritten: the model stands upright at a yaw of 45 degrees. The model
// name must be set before this runs.
void SpawnModel(CSObject* obj)
{
    memset(obj->avelocity, 0, sizeof obj->avelocity);
    obj->angles[0] = 0;
    obj->angles[1] = 45;
    obj->angles[2] = 0;
    obj->movetype = 7;
    obj->solid = 4;
    obj->mfSetModel(obj->modelinfo.ModelName);
    obj->mfLink();
}

void SpawnMotModel(CSObject* obj)
{
    obj->solid = 3;
    obj->flags |= 0x4000;
    if (obj->spawnflags & 1)
        obj->s.renderfx |= 0x1000000;
    // Added to the roll the object already has, so 30 becomes 120.
    if (obj->spawnflags & 2)
        obj->angles[2] += 90;
    obj->mfSetModel(obj->modelinfo.ModelName);
    // A fixed box of 40 by 40 by 55 units, written after mfSetModel so that it holds whatever the
    // model call does to the bounds, and before the link that uses them.
    static const float mn[3] = { -20, -20, 0 }, mx[3] = { 20, 20, 55 };
    memcpy(obj->mins, mn, sizeof mn);
    memcpy(obj->maxs, mx, sizeof mx);
    obj->mfLink();
}

void SpawnPlanet(CSObject* obj)
{
    if (!obj->clefname) {
        // Without an effector name the object is given up here, so a caller must not go on using
        // it after the call.
        G_FreeObject(obj);
        return;
    }
    // The effector is registered first, so that the index asked for on the next line exists.
    gServer.mfPrecacheEffector(obj->clefname, 2);
    obj->s.clefindex = gServer.mfEffectorIndex(obj->clefname);
    obj->s.renderfx |= (obj->spawnflags & 1) ? 0x40 : 0x80;
    // A plain assignment: server flags set earlier are dropped. The planet is not linked here,
    // unlike the client effect below.
    obj->svflags = SVF_BROADCAST;
    obj->s.eCLOBType = 9;
}

void SpawnClientEffect(CSObject* obj)
{
    if (!obj->clefname) {
        G_FreeObject(obj);
        return;
    }
    gServer.mfPrecacheEffector(obj->clefname, 2);
    obj->s.clefindex = gServer.mfEffectorIndex(obj->clefname);
    // From here on it differs from the planet: it gets a solid value and a link into the world.
    obj->solid = 3;
    if (obj->spawnflags & 1)
        obj->s.renderfx |= 0x100000;
    obj->mfLink();
    obj->s.eCLOBType = 9;
}

void SpawnMapEffect(CSObject* obj)
{
    // Only the mark is set; the object does not go through G_FreeObject here.
    obj->freed = 1;
}

void SpawnTargetPortal(CSObject* obj)
{
    // The object serves as a place and a set of angles for portal_think to read on the server.
    obj->svflags |= SVF_NOCLIENT;
}

void SpawnFuncPortal(CSObject* obj)
{
    obj->s.renderfx |= 0x20;
    obj->think = portal_think;
    // The short wait gives objects that spawn after this one time to exist before portal_think
    // searches for the target.
    obj->nextthink = gPrGlobals.time + 0.1f;
    obj->mfSetModel(obj->modelinfo.ModelName);
    obj->mfLink();
}

void portal_think(CSObject* self)
{
    if (!self || !self->target)
        return;
    // Only the first object with a matching targetname is looked at. If it is not a target_portal,
    // the portal keeps its state and no further match is tried.
    CSObject* t = G_Find(nullptr, FOFS(targetname), self->target);
    if (!t || !t->classname || strcasecmp(t->classname, "target_portal"))
        return;
    for (int i = 0; i < 3; i++) {
        // The position is rounded to whole units, halves away from zero (10.5 to 11, -10.5 to
        // -11), while the angles are copied as they are.
        self->s.origin2[i] = std::round(t->origin[i]);
        self->s.angles2[i] = t->angles[i];
    }
}
