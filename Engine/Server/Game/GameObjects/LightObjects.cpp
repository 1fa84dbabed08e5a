/*
 * Runs lights that are switched by use, speakers that play by timer or loop, a trigger that
 * changes the pull on objects inside it, and a trigger that reacts to a player looking at it. Keys
 * are matched against a class's own field table first and then handed to the base class or the
 * next table. Spawning then turns the raw level values into working ones, and touch, use and think
 * act on those. The on or off state of a light lives in bit 1 of its spawnflags, which spawning
 * and using both read.
 */
#include "Engine/Server/Game/GameObjects/LightObjects.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/Random.h"

CClassInfo CS_Light_Object::msClassInfo("CS_Light_Object", &CSObject::msClassInfo);
CClassInfo CS_LightStyle_Object::msClassInfo("CS_LightStyle_Object", &CSObject::msClassInfo);
CClassInfo CS_ShockWave_Object::msClassInfo("CS_ShockWave_Object", &gDebrisClassInfo);
CClassInfo CS_Target_Speaker_Object::msClassInfo("CS_Target_Speaker_Object", &CS_Service_Object::msClassInfo);
CClassInfo CS_Trigger_Gravity_Object::msClassInfo("CS_Trigger_Gravity_Object", &CS_Trigger_Object::msClassInfo);
CClassInfo CS_ViewVoice_Object::msClassInfo("CS_ViewVoice_Object", &CSObject::msClassInfo);

REGISTER_CALLBACK(LightThink);
REGISTER_CALLBACK(light_use);

namespace {

// Style numbers from here up are set by the light objects themselves; lower ones are left alone at
// spawn and on use.
enum { STYLE_SWITCHABLE = 32 };

const char* StyleText(bool off)
{
    return off ? "|0|" : "|1|";
}

// Keeps 15 random bits, 0 to 32767, so both 0 and 1 are possible results.
float Random01()
{
    return (float)(NRand() & 0x7FFF) / 32767.0f;
}

// A level value on the byte scale: NaN gives 0, the rest is held to 0..255.
int ByteScale(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return (int)v;
}

} // namespace

// ---------------------------------------------------------------- lights

const SFieldDesc LightKeyFields[] = {
    { "light", 0, F_IGNORE, FB_OBJECT, 0 },
    { "blur", 0, F_IGNORE, FB_OBJECT, 0 },
    { "radius", 0, F_IGNORE, FB_OBJECT, 0 },
    { "coneangle", 0, F_IGNORE, FB_OBJECT, 0 },
    { "_cone", 0, F_IGNORE, FB_OBJECT, 0 },
    { "ambient", 0, F_IGNORE, FB_OBJECT, 0 },
    { "type", 0, F_IGNORE, FB_OBJECT, 0 },
    { "length", 0, F_IGNORE, FB_OBJECT, 0 },
    { "lightstylename", NORVA_OFFSETOF(CS_Light_Object, lightstylename), F_LSTRING, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

CS_Light_Object::CS_Light_Object() : lightstylename(nullptr) {}
CS_Light_Object::~CS_Light_Object() {}
CClassInfo* CS_Light_Object::mfGetType() { return &msClassInfo; }
void        CS_Light_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Light_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, LightKeyFields);
    CSObject::mfWriteMapKeys(f);
}

// A zero result means the light's own table took the key. Anything else goes on to the base class,
// so an own key wins over a base key of the same name.
int CS_Light_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, LightKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseMapKey(key, value);
}

int CS_Light_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, LightKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseSaveField(key, value);
}

void CS_Light_Object::mfWriteSaveFields(FILE* f)
{
    CSObject::mfWriteSaveFields(f);
    mfWriteFields(f, LightKeyFields, nullptr);
}

int CS_Light_Object::mfResolveSaveReferences()
{
    mfResolveReferences(LightKeyFields);
    return CSObject::mfResolveSaveReferences();
}

// A light with no style number, target name, style name or model has nothing left to do in play
// and gives up its slot at once. One with a model is linked as a solid, unmoving object.
void CS_Light_Object::mfSpawn()
{
    if (s.lightstyle == 0 && !targetname && !lightstylename && !modelinfo.ModelName) {
        freed = 1;
        return;
    }
    if (modelinfo.ModelName) {
        mfSetModel(modelinfo.ModelName);
        solid = 4;
        mfLink();
        movetype = 0;
    }
    if (s.lightstyle >= STYLE_SWITCHABLE)
        G_SetLightStyle(s.lightstyle, StyleText(spawnflags & 1));
}

// A light that names a style instead of giving a number takes the number of the first matching
// style object here. The type records are compared by address, so an object of a derived type does
// not count. If no match is found the light is freed.
void CS_Light_Object::mfFindTarget()
{
    if (s.lightstyle != 0 || !lightstylename)
        return;
    for (CSObject* o = G_PickAllTarget(lightstylename); o; o = o->pickChain)
        if (o->mfGetType() == &CS_LightStyle_Object::msClassInfo) {
            s.lightstyle = o->s.lightstyle;
            return;
        }
    freed = 1;
}

void CS_Light_Object::mfUse(CSObject* other, CSObject* act)
{
    if (s.lightstyle < STYLE_SWITCHABLE)
        return;
    light_use(this, other, act);
}

// Flips the published style and the spawnflags bit together; if they parted, the next use would
// publish the state the light already has. A set bit means off, so the light goes to "|1|" and the
// bit is cleared.
void light_use(CSObject* self, CSObject*, CSObject*)
{
    if (!self)
        return;
    if (self->spawnflags & 1) {
        G_SetLightStyle(self->s.lightstyle, "|1|");
        self->spawnflags &= ~1;
    } else {
        G_SetLightStyle(self->s.lightstyle, "|0|");
        self->spawnflags |= 1;
    }
}

// Does nothing but rearm itself a tenth of a second ahead.
void LightThink(CSObject* self)
{
    if (self)
        self->nextthink = gPrGlobals.time + 0.1f;
}

// Sets up a light on a plain object: switching goes through the use callback here, where the light
// class overrides mfUse.
void SpawnLight(CSObject* obj)
{
    if (obj->s.lightstyle == 0 && !obj->targetname) {
        obj->freed = 1;
        return;
    }
    if (obj->s.lightstyle < STYLE_SWITCHABLE)
        return;
    obj->use = light_use;
    G_SetLightStyle(obj->s.lightstyle, StyleText(obj->spawnflags & 1));
}

// ---------------------------------------------------------------- speakers

#define SPEAKER(key, field, type) { key, NORVA_OFFSETOF(CS_Target_Speaker_Object, field), type, FB_OBJECT, 0 }

// Several keys share a field: "noise", "noise0" and "sound" all fill the first noise, so the one
// parsed last stays.
const SFieldDesc SpeakerKeyFields[] = {
    SPEAKER("volume", volume, F_FLOAT),
    SPEAKER("attenuation", attenuation, F_FLOAT),
    SPEAKER("noise", noise[0], F_LSTRING),
    SPEAKER("noise0", noise[0], F_LSTRING),
    SPEAKER("noise1", noise[1], F_LSTRING),
    SPEAKER("noise2", noise[2], F_LSTRING),
    SPEAKER("noise3", noise[3], F_LSTRING),
    SPEAKER("noise4", noise[4], F_LSTRING),
    SPEAKER("noise5", noise[5], F_LSTRING),
    SPEAKER("noise6", noise[6], F_LSTRING),
    SPEAKER("noise7", noise[7], F_LSTRING),
    SPEAKER("sound", noise[0], F_LSTRING),
    SPEAKER("randomwait", randomwait, F_FLOAT),
    { nullptr, 0, 0, 0, 0 },
};

namespace {
// Searched in this order up to the null entry, the speaker's own keys before the service ones.
const SFieldDesc* const gSpeakerTables[] = { SpeakerKeyFields, ServiceKeyFields, nullptr };
}

CS_Target_Speaker_Object::CS_Target_Speaker_Object()
    : lastNoise(0), noiseCount(0), randomwait(0), volume(0), attenuation(0), noise(), loopOn(0) {}
CS_Target_Speaker_Object::~CS_Target_Speaker_Object() {}
int         CS_Target_Speaker_Object::mfGetSize() { return (int)sizeof(CS_Target_Speaker_Object); }
CClassInfo* CS_Target_Speaker_Object::mfGetType() { return &msClassInfo; }
void        CS_Target_Speaker_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
void        CS_Target_Speaker_Object::mfWriteMapKeys(FILE* f) { mfWriteKeysThrough(f, gSpeakerTables); }
int CS_Target_Speaker_Object::mfParseMapKey(const char* k, const char* v)
{
    return mfParseKeyThrough(gSpeakerTables, k, v);
}

// Normalizes the level values once, in place. Volume and attenuation change meaning here, so
// running this twice on the same object would scale the volume again.
void CS_Target_Speaker_Object::mfSpawn()
{
    if (wait == 0)
        wait = 10;
    // Counting stops at the first gap: with noise0 and noise2 set but noise1 missing, one noise is
    // counted and noise2 is not played.
    noiseCount = 0;
    while (noiseCount < SPEAKER_NOISES && noise[noiseCount])
        noiseCount++;
    if (!noiseCount)
        return;
    // Levels may give volume as a fraction up to 1 or on a 256 scale. A value of 128 becomes 0.5
    // and then 127.5; zero or less counts as full volume, 255.
    if (volume == 0 || volume < 0)
        volume = 1;
    else if (volume > 1)
        volume /= 256;
    volume *= 255;
    // Level volumes stay on the byte scale (NaN none, huge ones full).
    if (!(volume > 0))
        volume = 0;
    else if (volume > 255)
        volume = 255;
    // Zero stands for an unset key and becomes 1, so a level asks for a true zero with -1.
    if (attenuation == 0)
        attenuation = 1;
    else if (attenuation == -1)
        attenuation = 0;
    for (int i = 0; i < noiseCount; i++)
        gServer.mfPrecacheSound(noise[i]);
    // Bit 1 starts the loop now. Bit 2 alone leaves the speaker silent until it is used. This has
    // to follow the volume scaling, because the loop publishes the scaled value.
    if (spawnflags & 1)
        mfLoop(true);
    svflags = SVF_HEARING;
    mfLink();
    // With neither loop bit the speaker runs on a timer. The first sound falls anywhere between
    // now and randomwait plus wait, so speakers with equal settings do not start together.
    if (!(spawnflags & 3)) {
        float r1 = Random01();
        float r2 = Random01();
        nextthink = gPrGlobals.time + r1 * randomwait + r2 * wait;
    }
}

// The loop uses the first noise and publishes its volume through the lightstyle field:
// sv_ambient_volume 0.5 with volume 255 gives 127. The product is clamped before the cast, since
// converting a float outside the byte range is undefined.
void CS_Target_Speaker_Object::mfLoop(bool on)
{
    if (on) {
        s.loopSound = (unsigned char)gServer.mfSoundIndex(noise[0]);
        s.lightstyle = (unsigned char)ByteScale(GetVariableValue("sv_ambient_volume") * volume);
        loopOn = 1;
    } else {
        s.loopSound = 0;
        s.lightstyle = 0;
        loopOn = 0;
    }
}

// Draws a point on the summed weights and takes the noise whose span holds it. With three noises
// and noise 0 played last the weights are 0.25, 1 and 1, total 2.25; a draw of 0.5 gives 1.125,
// which falls in the second span. lastNoise starts at 0, so the first noise is already the less
// likely one on the first draw.
const char* CS_Target_Speaker_Object::mfPickNoise()
{
    int n = noiseCount < SPEAKER_NOISES ? noiseCount : SPEAKER_NOISES;
    if (n <= 0)
        return nullptr;   // a loaded speaker has no counted noises
    float W = 0;
    for (int i = 0; i < n; i++)
        W += i == lastNoise ? 0.25f : 1.0f;
    float c = Random01() * W;
    // The last noise is the fallback should rounding keep the sum below the drawn point.
    int choice = n - 1;
    float sum = 0;
    for (int i = 0; i < n; i++) {
        sum += i == lastNoise ? 0.25f : 1.0f;
        if (sum >= c) {
            choice = i;
            break;
        }
    }
    lastNoise = choice;
    return noise[choice];
}

void CS_Target_Speaker_Object::mfPlayOnce()
{
    // Dividing by 255 brings the byte-scale volume back to a fraction.
    if (const char* name = mfPickNoise())
        mfPositionedSound(0, name, origin, GetVariableValue("sv_ambient_volume") * volume / 255.0f);
}

// Later gaps hold the full wait plus a random part: wait 10 and randomwait 5 give 10 to 15
// seconds.
void CS_Target_Speaker_Object::mfThink()
{
    mfPlayOnce();
    nextthink = gPrGlobals.time + Random01() * randomwait + wait;
}

// A timed speaker plays one extra sound and keeps its schedule; a looping one is switched on or
// off.
void CS_Target_Speaker_Object::mfUse(CSObject*, CSObject*)
{
    if (!(spawnflags & 3))
        mfPlayOnce();
    else
        mfLoop(!loopOn);
}

// ---------------------------------------------------------------- gravity trigger

const SFieldDesc GravityKeyFields[] = {
    { "gravity", NORVA_OFFSETOF(CS_Trigger_Gravity_Object, gravity), F_FLOAT, FB_OBJECT, 0 },
    { "run", NORVA_OFFSETOF(CS_Trigger_Gravity_Object, run), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// Starts enabled, so a level that omits the "run" key gets a working trigger.
CS_Trigger_Gravity_Object::CS_Trigger_Gravity_Object() : run(1), gravity(0) {}
CS_Trigger_Gravity_Object::~CS_Trigger_Gravity_Object() {}
CClassInfo* CS_Trigger_Gravity_Object::mfGetType() { return &msClassInfo; }
void        CS_Trigger_Gravity_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_Trigger_Gravity_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, GravityKeyFields);
    CS_Trigger_Object::mfWriteMapKeys(f);
}

int CS_Trigger_Gravity_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, GravityKeyFields, nullptr) == 0)
        return 0;
    return CS_Trigger_Object::mfParseMapKey(key, value);
}

int CS_Trigger_Gravity_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, GravityKeyFields, nullptr) == 0)
        return 0;
    return CS_Trigger_Object::mfParseSaveField(key, value);
}

void CS_Trigger_Gravity_Object::mfWriteSaveFields(FILE* f)
{
    CS_Trigger_Object::mfWriteSaveFields(f);
    if (!f)
        return;
    // The enabled flag is written even when 0: a missing line loads as on.
    for (const SFieldDesc* d = GravityKeyFields; d->mpName; d++) {
        if (d->mnOffset == NORVA_OFFSETOF(CS_Trigger_Gravity_Object, run))
            fprintf(f, " \"%s\" \"%i\"\n", d->mpName, run);
        else
            mfPrintFieldValue(f, this, d);
    }
}

int CS_Trigger_Gravity_Object::mfResolveSaveReferences()
{
    mfResolveReferences(GravityKeyFields);
    return CS_Trigger_Object::mfResolveSaveReferences();
}

// An unset or zero gravity becomes 400, so a level cannot ask for exactly zero.
void CS_Trigger_Gravity_Object::mfSpawn()
{
    solid = 1;
    movetype = 0;
    svflags |= SVF_NOCLIENT;
    mfSetModel(modelinfo.ModelName);
    if (gravity == 0)
        gravity = 400;
    mfLink();
}

// Adds back the difference between the server's gravity and the trigger's own for one frame. With
// sv_gravity 800, gravity 400 and a 0.1 second frame the object gains 40 upward; a trigger gravity
// above the server's pushes down instead.
void CS_Trigger_Gravity_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (!run || !other)
        return;
    int mt = other->movetype;
    bool affected = (mt >= 3 && mt <= 6) || mt == 8 || mt == 10 || mt >= 15;
    if (!affected)
        return;
    other->flags |= 0x2000000;
    other->velocity[2] += (GetVariableValue("sv_gravity") - gravity) * (float)gHostState.mdFrameTime;
}

// The solid value follows the enabled flag, and the object is linked again after the change.
void CS_Trigger_Gravity_Object::mfUse(CSObject*, CSObject*)
{
    run = !run;
    solid = run ? 1 : 0;
    mfLink();
}

// ---------------------------------------------------------------- look-at trigger

const SFieldDesc ViewVoiceKeyFields[] = {
    { "voice", NORVA_OFFSETOF(CS_ViewVoice_Object, voice), F_LSTRING, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// Gives the trigger a 128 unit cube around its origin, because its spawn sets no model that could
// supply a box.
CS_ViewVoice_Object::CS_ViewVoice_Object() : voice(nullptr)
{
    static const float mn[3] = { -64, -64, -64 }, mx[3] = { 64, 64, 64 };
    memcpy(mins, mn, sizeof mins);
    memcpy(maxs, mx, sizeof maxs);
    solid = 1;
}
CS_ViewVoice_Object::~CS_ViewVoice_Object() {}
CClassInfo* CS_ViewVoice_Object::mfGetType() { return &msClassInfo; }
void        CS_ViewVoice_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

void CS_ViewVoice_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, ViewVoiceKeyFields);
    CSObject::mfWriteMapKeys(f);
}

int CS_ViewVoice_Object::mfParseMapKey(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, ViewVoiceKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseMapKey(key, value);
}

int CS_ViewVoice_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, ViewVoiceKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseSaveField(key, value);
}

void CS_ViewVoice_Object::mfWriteSaveFields(FILE* f)
{
    CSObject::mfWriteSaveFields(f);
    mfWriteFields(f, ViewVoiceKeyFields, nullptr);
}

int CS_ViewVoice_Object::mfResolveSaveReferences()
{
    mfResolveReferences(ViewVoiceKeyFields);
    return CSObject::mfResolveSaveReferences();
}

void CS_ViewVoice_Object::mfSpawn()
{
    if (voice)
        gServer.mfPrecacheSound(voice);
    mfLink();
}

// Fires when a player touches the box while looking toward its centre. The cheap refusals come
// first, among them the pause left by the last firing.
void CS_ViewVoice_Object::mfTouch(CSObject* other, SPlane*, SSurface*)
{
    if (!other || !other->client || !other->ps || gPrGlobals.time < touch_debounce_time || !other->classname ||
        strcasecmp(other->classname, "player"))
        return;
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = other->origin[i] - origin[i];
    // The vector runs from the trigger to the player, with its end raised 55 units above the
    // player's origin. Close to the trigger a small height difference would tilt the direction
    // strongly, so it is dropped there.
    d[2] += 55;
    float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (len2 < 1000 && std::fabs(d[2]) < 16)
        d[2] = 0;
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // At zero length the vector stays zero, and the view test below then refuses the touch.
    if (len > 0)
        for (float& c : d)
            c /= len;
    float F[3];
    AnglesToAxes(other->ps->viewangles, F, nullptr, nullptr);
    // The vector points away from the trigger, so looking at it gives a negative product. Below
    // -0.82 means within about 35 degrees of straight at it.
    if (!(F[0] * d[0] + F[1] * d[1] + F[2] * d[2] < -0.82f))
        return;
    // A trigger with angles set also has a front: the player must stand within about 78 degrees of
    // its forward direction. Angles near zero on every axis mean it works from all sides.
    if (std::fabs(angles[0]) > 0.031f || std::fabs(angles[1]) > 0.031f || std::fabs(angles[2]) > 0.031f) {
        float G[3];
        AnglesToAxes(angles, G, nullptr, nullptr);
        if (!(G[0] * d[0] + G[1] * d[1] + G[2] * d[2] >= 0.2f))
            return;
    }
    if (message)
        gServer.mfCenterPrintf(other->client, "%s", message);
    if (voice)
        mfPositionedSound(0, voice, other->origin, 1.0f);
    // A positive wait makes the trigger repeatable after that many seconds; otherwise it fires
    // once and is freed.
    if (wait > 0)
        touch_debounce_time = gPrGlobals.time + wait;
    else
        freed = 1;
}
