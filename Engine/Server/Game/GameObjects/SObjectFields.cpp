// The field tables of the server objects: map keys of level entity text and
// save fields of save games, the three kinds only server objects have
// (object references, callbacks by name, the client link), and what becomes
// of a map key that is no field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Cmd.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/NamedCallback.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Tables of name, offset, type and block turn text into the members of a server object, and the
// save table turns them back into text. Level entity text goes through mfApplyMapKeys and the map
// table; a key that is no field there may become a listed map variable or, on the world object, a
// console command. A save game goes through mfApplyFields and the save table, with gbParsingFields
// raised so that a player-state row can create the player state it needs. Object references are
// then still global ids held in pointer members, so mfResolveSaveReferences has to run after all
// the objects of the save have been read and before any of those pointers is followed.
const SFieldDesc MapKeyFields[] = {
    { "classname", NORVA_OFFSETOF(CSObject, classname), F_LSTRING, FB_OBJECT, 0 },
    { "origin", NORVA_OFFSETOF(CSObject, origin), F_VECTOR, FB_OBJECT, 0 },
    { "message", NORVA_OFFSETOF(CSObject, message), F_LSTRING, FB_OBJECT, 0 },
    { "spawnflags", NORVA_OFFSETOF(CSObject, spawnflags), F_INT, FB_OBJECT, 0 },
    { "renderfx", NORVA_OFFSETOF(CSObject, s.renderfx), F_INT, FB_OBJECT, 0 },
    { "flags", NORVA_OFFSETOF(CSObject, flags), F_INT, FB_OBJECT, 0 },
    { "clefname", NORVA_OFFSETOF(CSObject, clefname), F_LSTRING, FB_OBJECT, 0 },
    { "target", NORVA_OFFSETOF(CSObject, target), F_LSTRING, FB_OBJECT, 0 },
    { "targetname", NORVA_OFFSETOF(CSObject, targetname), F_LSTRING, FB_OBJECT, 0 },
    { "model", NORVA_OFFSETOF(CSObject, modelinfo.ModelName), F_LSTRING, FB_OBJECT, 0 },
    { "team", NORVA_OFFSETOF(CSObject, mTeam), F_INT, FB_OBJECT, 0 },
    { "style", NORVA_OFFSETOF(CSObject, s.lightstyle), F_BYTE, FB_OBJECT, 0 },
    { "angles", NORVA_OFFSETOF(CSObject, angles), F_VECTOR, FB_OBJECT, 0 },
    { "mangle", NORVA_OFFSETOF(CSObject, angles), F_VECTOR, FB_OBJECT, 0 },
    { "angle", NORVA_OFFSETOF(CSObject, angles), F_ANGLEHACK, FB_OBJECT, 0 },
    { "color", NORVA_OFFSETOF(CSObject, s.icolor), F_BVECTOR, FB_OBJECT, 0 },
    { "alpha", NORVA_OFFSETOF(CSObject, s.icolor) + 3, F_BFLOAT, FB_OBJECT, 0 },
    { "speed", NORVA_OFFSETOF(CSObject, speed), F_FLOAT, FB_OBJECT, 0 },
    { "wait", NORVA_OFFSETOF(CSObject, wait), F_FLOAT, FB_OBJECT, 0 },
    { "dmg", NORVA_OFFSETOF(CSObject, dmg), F_FLOAT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// Offsets count from the block named in the row: the object itself for FB_OBJECT, its PlayerState
// for FB_PLAYERSTATE, so a row with the wrong block would write into unrelated memory. The
// global_id row matters to every F_OTHER_GLOBAL_ID row, because references are found again by that
// number. The name is the key in the save text, so renaming a row makes older text for it unknown.
// The "client" row follows the "ps->" rows, so text written in this order fills the player state
// before the client is tied to it.
const SFieldDesc SaveFields[] = {
    { "classname", NORVA_OFFSETOF(CSObject, classname), F_LSTRING, FB_OBJECT, 0 },
    { "ObjectSubType", NORVA_OFFSETOF(CSObject, ObjectSubType), F_INT, FB_OBJECT, 0 },
    { "ObjectType", NORVA_OFFSETOF(CSObject, ObjectType), F_INT, FB_OBJECT, 0 },
    { "targetname", NORVA_OFFSETOF(CSObject, targetname), F_LSTRING, FB_OBJECT, 0 },
    { "target", NORVA_OFFSETOF(CSObject, target), F_LSTRING, FB_OBJECT, 0 },
    { "teamchain", NORVA_OFFSETOF(CSObject, teamchain), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "touch_debounce_time", NORVA_OFFSETOF(CSObject, touch_debounce_time), F_FLOAT, FB_OBJECT, 0 },
    { "enemy", NORVA_OFFSETOF(CSObject, enemy), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "dmg", NORVA_OFFSETOF(CSObject, dmg), F_FLOAT, FB_OBJECT, 0 },
    { "origin", NORVA_OFFSETOF(CSObject, origin), F_VECTOR, FB_OBJECT, 0 },
    { "velocity", NORVA_OFFSETOF(CSObject, velocity), F_VECTOR, FB_OBJECT, 0 },
    { "nextthink", NORVA_OFFSETOF(CSObject, nextthink), F_FLOAT, FB_OBJECT, 0 },
    { "target_obj", NORVA_OFFSETOF(CSObject, target_obj), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "back_target_obj", NORVA_OFFSETOF(CSObject, back_target_obj), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "spawnflags", NORVA_OFFSETOF(CSObject, spawnflags), F_INT, FB_OBJECT, 0 },
    { "flags", NORVA_OFFSETOF(CSObject, flags), F_INT, FB_OBJECT, 0 },
    { "health", NORVA_OFFSETOF(CSObject, health), F_FLOAT, FB_OBJECT, 0 },
    { "avelocity", NORVA_OFFSETOF(CSObject, avelocity), F_VECTOR, FB_OBJECT, 0 },
    { "angles", NORVA_OFFSETOF(CSObject, angles), F_VECTOR, FB_OBJECT, 0 },
    { "owner", NORVA_OFFSETOF(CSObject, owner), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "mins", NORVA_OFFSETOF(CSObject, mins), F_VECTOR, FB_OBJECT, 0 },
    { "maxs", NORVA_OFFSETOF(CSObject, maxs), F_VECTOR, FB_OBJECT, 0 },
    { "waterlevel", NORVA_OFFSETOF(CSObject, waterlevel), F_SHORT_INT, FB_OBJECT, 0 },
    { "movetype", NORVA_OFFSETOF(CSObject, movetype), F_UCHAR, FB_OBJECT, 0 },
    { "solid", NORVA_OFFSETOF(CSObject, solid), F_UCHAR, FB_OBJECT, 0 },
    { "speed", NORVA_OFFSETOF(CSObject, speed), F_FLOAT, FB_OBJECT, 0 },
    { "takedamage", NORVA_OFFSETOF(CSObject, takedamage), F_FLOAT, FB_OBJECT, 0 },
    { "max_health", NORVA_OFFSETOF(CSObject, max_health), F_FLOAT, FB_OBJECT, 0 },
    { "clipmask", NORVA_OFFSETOF(CSObject, clipmask), F_INT, FB_OBJECT, 0 },
    { "absmin", NORVA_OFFSETOF(CSObject, absmin), F_VECTOR, FB_OBJECT, 0 },
    { "absmax", NORVA_OFFSETOF(CSObject, absmax), F_VECTOR, FB_OBJECT, 0 },
    { "mass", NORVA_OFFSETOF(CSObject, mass), F_FLOAT, FB_OBJECT, 0 },
    { "groundobject", NORVA_OFFSETOF(CSObject, groundobject), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "gib_health", NORVA_OFFSETOF(CSObject, gib_health), F_FLOAT, FB_OBJECT, 0 },
    { "clefname", NORVA_OFFSETOF(CSObject, clefname), F_LSTRING, FB_OBJECT, 0 },
    { "activator", NORVA_OFFSETOF(CSObject, activator), F_OTHER_GLOBAL_ID, FB_OBJECT, 0 },
    { "message", NORVA_OFFSETOF(CSObject, message), F_LSTRING, FB_OBJECT, 0 },
    { "radius", NORVA_OFFSETOF(CSObject, radius), F_FLOAT, FB_OBJECT, 0 },
    { "touch", NORVA_OFFSETOF(CSObject, touch), F_FUNCTION, FB_OBJECT, 0 },
    { "use", NORVA_OFFSETOF(CSObject, use), F_FUNCTION, FB_OBJECT, 0 },
    { "think", NORVA_OFFSETOF(CSObject, think), F_FUNCTION, FB_OBJECT, 0 },
    { "blocked", NORVA_OFFSETOF(CSObject, blocked), F_FUNCTION, FB_OBJECT, 0 },
    { "pain", NORVA_OFFSETOF(CSObject, pain), F_FUNCTION, FB_OBJECT, 0 },
    { "die", NORVA_OFFSETOF(CSObject, die), F_FUNCTION, FB_OBJECT, 0 },
    { "wait", NORVA_OFFSETOF(CSObject, wait), F_FLOAT, FB_OBJECT, 0 },
    { "watertype", NORVA_OFFSETOF(CSObject, watertype), F_INT, FB_OBJECT, 0 },
    { "modelinfo.ModelName", NORVA_OFFSETOF(CSObject, modelinfo.ModelName), F_LSTRING, FB_OBJECT, 0 },
    { "modelinfo.FlagsAct", NORVA_OFFSETOF(CSObject, modelinfo.FlagsAct), F_INT, FB_OBJECT, 0 },
    { "modelinfo.Pos", NORVA_OFFSETOF(CSObject, modelinfo.Pos), F_VECTOR, FB_OBJECT, 0 },
    { "s.Id", NORVA_OFFSETOF(CSObject, s.Id), F_INT, FB_OBJECT, 0 },
    { "s.clefindex", NORVA_OFFSETOF(CSObject, s.clefindex), F_INT, FB_OBJECT, 0 },
    { "s.renderfx", NORVA_OFFSETOF(CSObject, s.renderfx), F_INT, FB_OBJECT, 0 },
    { "s.icolor", NORVA_OFFSETOF(CSObject, s.icolor), F_INT, FB_OBJECT, 0 },
    { "s.solid", NORVA_OFFSETOF(CSObject, s.solid), F_INT, FB_OBJECT, 0 },
    { "s.eCLOBType", NORVA_OFFSETOF(CSObject, s.eCLOBType), F_INT, FB_OBJECT, 0 },
    { "s.mCLOBFlags", NORVA_OFFSETOF(CSObject, s.mCLOBFlags), F_UCHAR, FB_OBJECT, 0 },
    { "s.ModEfNum", NORVA_OFFSETOF(CSObject, s.ModEfNum), F_BYTE, FB_OBJECT, 0 },
    { "s.spawncount", NORVA_OFFSETOF(CSObject, s.spawncount), F_BYTE, FB_OBJECT, 0 },
    { "s.weapon", NORVA_OFFSETOF(CSObject, s.weapon), F_BYTE, FB_OBJECT, 0 },
    { "s.weapon_switch", NORVA_OFFSETOF(CSObject, s.weapon_switch), F_BYTE, FB_OBJECT, 0 },
    { "s.loopSound", NORVA_OFFSETOF(CSObject, s.loopSound), F_BYTE, FB_OBJECT, 0 },
    { "s.lightstyle", NORVA_OFFSETOF(CSObject, s.lightstyle), F_BYTE, FB_OBJECT, 0 },
    { "s.powerupBits", NORVA_OFFSETOF(CSObject, s.powerupBits), F_INT, FB_OBJECT, 0 },
    // The paths clients draw an object on: a rocket in flight, a moving
    // door or a spinning blade goes on along them after a load.
    { "s.tPos.trType", NORVA_OFFSETOF(CSObject, s.tPos.trType), F_INT, FB_OBJECT, 0 },
    { "s.tPos.trTime", NORVA_OFFSETOF(CSObject, s.tPos.trTime), F_FLOAT, FB_OBJECT, 0 },
    { "s.tPos.trDuration", NORVA_OFFSETOF(CSObject, s.tPos.trDuration), F_FLOAT, FB_OBJECT, 0 },
    { "s.tPos.trBase", NORVA_OFFSETOF(CSObject, s.tPos.trBase), F_VECTOR, FB_OBJECT, 0 },
    { "s.tPos.trDelta", NORVA_OFFSETOF(CSObject, s.tPos.trDelta), F_VECTOR, FB_OBJECT, 0 },
    { "s.tPos.trGravity", NORVA_OFFSETOF(CSObject, s.tPos.trGravity), F_FLOAT, FB_OBJECT, 0 },
    { "s.tAngles.trType", NORVA_OFFSETOF(CSObject, s.tAngles.trType), F_INT, FB_OBJECT, 0 },
    { "s.tAngles.trTime", NORVA_OFFSETOF(CSObject, s.tAngles.trTime), F_FLOAT, FB_OBJECT, 0 },
    { "s.tAngles.trDuration", NORVA_OFFSETOF(CSObject, s.tAngles.trDuration), F_FLOAT, FB_OBJECT, 0 },
    { "s.tAngles.trBase", NORVA_OFFSETOF(CSObject, s.tAngles.trBase), F_VECTOR, FB_OBJECT, 0 },
    { "s.tAngles.trDelta", NORVA_OFFSETOF(CSObject, s.tAngles.trDelta), F_VECTOR, FB_OBJECT, 0 },
    { "ps->frags", NORVA_OFFSETOF(PlayerState, frags), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->timeupdate", NORVA_OFFSETOF(PlayerState, timeupdate), F_FLOAT, FB_PLAYERSTATE, 0 },
    { "ps->pain_debounce_time", NORVA_OFFSETOF(PlayerState, pain_debounce_time), F_FLOAT, FB_PLAYERSTATE, 0 },
    { "ps->pm_flags", NORVA_OFFSETOF(PlayerState, pm_flags), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->pm_time", NORVA_OFFSETOF(PlayerState, pm_time), F_FLOAT, FB_PLAYERSTATE, 0 },
    { "ps->numObj", NORVA_OFFSETOF(PlayerState, numObj), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->mName", NORVA_OFFSETOF(PlayerState, mName), F_OSTRING, FB_PLAYERSTATE, 128 },
    { "ps->origin", NORVA_OFFSETOF(PlayerState, origin), F_VECTOR, FB_PLAYERSTATE, 0 },
    { "ps->old_origin", NORVA_OFFSETOF(PlayerState, old_origin), F_VECTOR, FB_PLAYERSTATE, 0 },
    { "ps->delta_angles", NORVA_OFFSETOF(PlayerState, delta_angles), F_INT_LIST, FB_PLAYERSTATE, 3 },
    { "ps->groundObjectNum", NORVA_OFFSETOF(PlayerState, groundObjectNum), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->bOnLadder", NORVA_OFFSETOF(PlayerState, bOnLadder), F_BYTE, FB_PLAYERSTATE, 0 },
    { "ps->bHaveMedicalPack", NORVA_OFFSETOF(PlayerState, bHaveMedicalPack), F_BYTE, FB_PLAYERSTATE, 0 },
    { "ps->DeathType", NORVA_OFFSETOF(PlayerState, DeathType), F_BYTE, FB_PLAYERSTATE, 0 },
    { "ps->rfFlags", NORVA_OFFSETOF(PlayerState, rfFlags), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->viewangles", NORVA_OFFSETOF(PlayerState, viewangles), F_VECTOR, FB_PLAYERSTATE, 0 },
    { "ps->viewheight", NORVA_OFFSETOF(PlayerState, viewheight), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->stats", NORVA_OFFSETOF(PlayerState, stats), F_SHORT_LIST, FB_PLAYERSTATE, 16 },
    { "ps->persistant", NORVA_OFFSETOF(PlayerState, persistant), F_SHORT_LIST, FB_PLAYERSTATE, 16 },
    { "ps->powerups", NORVA_OFFSETOF(PlayerState, powerups), F_FLOAT_LIST, FB_PLAYERSTATE, 16 },
    { "ps->ammo", NORVA_OFFSETOF(PlayerState, ammo), F_SHORT_LIST, FB_PLAYERSTATE, 16 },
    { "ps->cmd.viewangles", NORVA_OFFSETOF(PlayerState, cmd.viewangles), F_SHORT_LIST, FB_PLAYERSTATE, 3 },
    { "ps->cmd.forwardmove", NORVA_OFFSETOF(PlayerState, cmd.forwardmove), F_CHAR, FB_PLAYERSTATE, 0 },
    { "ps->cmd.sidemove", NORVA_OFFSETOF(PlayerState, cmd.sidemove), F_CHAR, FB_PLAYERSTATE, 0 },
    { "ps->cmd.upmove", NORVA_OFFSETOF(PlayerState, cmd.upmove), F_CHAR, FB_PLAYERSTATE, 0 },
    { "ps->weapon_switchto", NORVA_OFFSETOF(PlayerState, weapon_switchto), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->weapon_state", NORVA_OFFSETOF(PlayerState, weapon_state), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->oldweapon_state", NORVA_OFFSETOF(PlayerState, oldweapon_state), F_INT, FB_PLAYERSTATE, 0 },
    { "ps->airOutTime", NORVA_OFFSETOF(PlayerState, airOutTime), F_FLOAT, FB_PLAYERSTATE, 0 },
    { "client", NORVA_OFFSETOF(CSObject, client), F_CLIENT_NUM, FB_OBJECT, 0 },
    { "svflags", NORVA_OFFSETOF(CSObject, svflags), F_INT, FB_OBJECT, 0 },
    { "DropOfBlood", NORVA_OFFSETOF(CSObject, DropOfBlood), F_FLOAT, FB_OBJECT, 0 },
    { "mTeam", NORVA_OFFSETOF(CSObject, mTeam), F_INT, FB_OBJECT, 0 },
    { "global_id", NORVA_OFFSETOF(CSObject, global_id), F_INT, FB_OBJECT, 0 },
    { "deadflag", NORVA_OFFSETOF(CSObject, deadflag), F_CHAR, FB_OBJECT, 0 },
    { "Cargo_Origin", NORVA_OFFSETOF(CSObject, Cargo_Origin), F_VECTOR, FB_OBJECT, 0 },
    { "Cargo_Angles", NORVA_OFFSETOF(CSObject, Cargo_Angles), F_VECTOR, FB_OBJECT, 0 },
    { "think_func_id", NORVA_OFFSETOF(CSObject, think_func_id), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// When 0, HandleUnknownMapKey reports the key as unhandled without printing anything or listing a
// map variable.
int gbHandleUnknownMapKeys = 1;

// ---------------------------------------------------------------- map variables

namespace {

// A growable array that owns its strings. Entries below gnMapVariables have both a name and a
// value; gnMapVariablesMax is the number of slots allocated.
SMapVariable* gpMapVariables;
int           gnMapVariables;
int           gnMapVariablesMax;

// Returns a copy that the caller has to free through gpMalloc, or null when the allocation fails.
char* DupText(const char* s)
{
    // The count includes the closing zero, so "abc" takes 4 bytes.
    size_t n = strlen(s) + 1;
    char* d = (char*)gpMalloc->Malloc(n, "malloc");
    if (d)
        memcpy(d, s, n);
    return d;
}

// Copies both texts, so the caller keeps its own. If memory runs out the variable is dropped and
// the entries already listed stay as they were.
void AddMapVariable(const char* name, const char* value)
{
    // Names are compared without regard to case, so "Foo" and "foo" count as one variable.
    for (int i = 0; i < gnMapVariables; i++)
        if (!strcasecmp(gpMapVariables[i].mpName, name))
            return;   // the first value stays
    if (gnMapVariables == gnMapVariablesMax) {
        // Grows by a quarter plus 32: from 0 to 32 slots, then to 72 (32 + 8 + 32), then to 122
        // (72 + 18 + 32). The constant keeps the first step from being zero.
        int grow = gnMapVariablesMax + gnMapVariablesMax / 4 + 32;
        // The result goes to a separate pointer first; assigning it straight to gpMapVariables
        // would lose the existing list on failure.
        void* p = gpMalloc->Realloc(gpMapVariables, grow * sizeof(SMapVariable), "TArray");
        if (!p)
            return;
        gpMapVariables = (SMapVariable*)p;
        gnMapVariablesMax = grow;
    }
    SMapVariable& v = gpMapVariables[gnMapVariables];
    v.mpName = DupText(name);
    v.mpValue = DupText(value);
    // The count has not been raised yet, so a slot with a failed copy stays outside the list and
    // the next call fills it again.
    if (!v.mpName || !v.mpValue) {
        gpMalloc->Free(v.mpName);
        gpMalloc->Free(v.mpValue);
        return;
    }
    gnMapVariables++;
}

// Only while fields are being read does a player-state row make a player state.
bool gbParsingFields;

// Raises gbParsingFields for the length of a scope. It puts back the earlier value instead of
// false, so an inner scope that ends does not switch the flag off for an outer one.
struct SParsing
{
    bool old;
    SParsing() : old(gbParsingFields) { gbParsingFields = true; }
    ~SParsing() { gbParsingFields = old; }
};

// A command that a remote client may run.
bool IsClientCommand(const char* name)
{
    // The first command with a matching name decides; a name that is not in the list counts as not
    // allowed.
    for (SCommand* c = gCmd.mpCommands; c; c = c->mpNext)
        if (c->mpName && NameEqual(c->mpName, name))
            return (c->mnFlags & CMD_CLIENT) != 0;
    return false;
}

} // namespace

int MapVariableCount() { return gnMapVariables; }

// Returns null for an index outside 0 to MapVariableCount() - 1. The pointer is good only until
// the list next grows or is cleared, since growing may move the array.
const SMapVariable* MapVariable(int index)
{
    return index >= 0 && index < gnMapVariables ? &gpMapVariables[index] : nullptr;
}

void ClearMapVariables()
{
    // The strings go first, because their only pointers are in the array freed below.
    for (int i = 0; i < gnMapVariables; i++) {
        gpMalloc->Free(gpMapVariables[i].mpName);
        gpMalloc->Free(gpMapVariables[i].mpValue);
    }
    if (gpMapVariables)
        gpMalloc->Free(gpMapVariables);
    // Pointer, count and capacity are reset together, so the next AddMapVariable starts again from
    // an empty list.
    gpMapVariables = nullptr;
    gnMapVariables = gnMapVariablesMax = 0;
}

// Returns 0 when the key is dealt with, which includes a refused one, and -1 when it is not. The
// object is not used. A variable is only put on the list here; its value is not changed by this
// call.
int HandleUnknownMapKey(CSObject*, const char* key, const char* value)
{
    if (!gbHandleUnknownMapKeys)
        return -1;
    CVariable* v = FindVariable(key);
    if (!v) {
        gpSystem->mfPrintf(5, "%s is not a field\n", key);
        return -1;
    }
    // The list is set on the server and on every client: a level may not
    // change the developer level or a cheat-protected variable.
    if (NameEqual(v->mpName, "Developer") || (v->mnFlags & VF_CHEAT)) {
        gpSystem->mfPrintf(3, "Level key %s may not set a protected variable\n", v->mpName);
        // A refused key still counts as handled, so mfApplyMapKeys does not go on to try it as a
        // console command.
        return 0;
    }
    // The list gets the variable's own spelling of the name, not the one in the level text, and an
    // empty string for a null value.
    AddMapVariable(v->mpName, value ? value : "");
    return 0;
}

// ---------------------------------------------------------------- table operations

void CSObject::mfWriteMapKeys(FILE* f)
{
    // No object is passed, so this prints from the table alone and not the values of this object.
    PrintFieldTable(f, MapKeyFields);
}

// Fills the object from the entries of a save game. Keys that match no row are skipped, since the
// result of mfParseSaveField is ignored. On return the reference members still hold global ids.
void CSObject::mfApplyFields(CEntityDictionary* dict)
{
    if (!dict)
        return;
    // The count is held to the capacity so that the loop stays inside mEntries: a count of 70 with
    // a capacity of 64 reads 64 entries.
    int n = dict->mnCount < dict->mnCapacity ? dict->mnCount : dict->mnCapacity;
    for (int i = 0; i < n; i++)
        mfParseSaveField(dict->mEntries[i].mszKey, dict->mEntries[i].mszValue);
    if (modelinfo.ModelName && modelinfo.ModelName[0]) {
        // The model's handle is looked up again (it is this run's); the
        // saved box, link and model state stay as they were saved.
        int index = gfnModelIndexForName ? gfnModelIndexForName(modelinfo.ModelName) : 0;
        // Without a lookup function the index is 0. This runs after the loop because the name has
        // to be read from the save first.
        s.ModIndex = (unsigned char)index;
        gServer.mfPrecacheModel(modelinfo.ModelName);
    }
}

// Returns 0 when the key matched a row and 1 when it did not.
int CSObject::mfParseSaveField(const char* key, const char* value)
{
    SParsing parsing;
    return mfSetFieldByName(key, value, SaveFields, nullptr) == 0 ? 0 : 1;
}

void CSObject::mfWriteSaveFields(FILE* f)
{
    // The parsing flag is not raised here, so mfFieldBlock does not make a player state for an
    // object just because it is being saved.
    mfWriteFields(f, SaveFields, nullptr);
}

// Fields come before console variables, so a key that is both, such as a variable named like a
// row, sets only the field. Returns 0 when either one took the key.
int CSObject::mfParseMapKey(const char* key, const char* value)
{
    {
        // The inner braces end the parsing scope before HandleUnknownMapKey runs.
        SParsing parsing;
        if (mfSetFieldByName(key, value, MapKeyFields, nullptr) == 0)
            return 0;
    }
    return HandleUnknownMapKey(this, key, value);
}

// Gives the base address that a row's offset is added to, or null when the row has no block here.
// Callers have to check for null: an object without a player state gives it for each
// FB_PLAYERSTATE row outside parsing.
void* CSObject::mfFieldBlock(const SFieldDesc* d, void* extra)
{
    if (!d)
        return nullptr;
    if (d->mnBlock == FB_OBJECT)
        return this;
    if (d->mnBlock == FB_PLAYERSTATE) {
        // Made on the first player-state row and owned by the object; later rows find it and write
        // into the same one.
        if (!ps && gbParsingFields)
            ps = new PlayerState();
        return ps;
    }
    return nullptr;
}

void CSObject::mfApplyMapKeys(CEntityDictionary* dict)
{
    if (!dict)
        return;
    // Slot 0 of the object table is the world; only its leftover keys may run as commands.
    bool world = gServer.mpObjects[0] == this;
    int n = dict->mnCount < dict->mnCapacity ? dict->mnCount : dict->mnCapacity;
    for (int i = 0; i < n; i++) {
        const char* key = dict->mEntries[i].mszKey;
        const char* value = dict->mEntries[i].mszValue;
        // Calls mfParseMapKey for every object, and goes on only when the world's key was left
        // unhandled.
        if (!mfParseMapKey(key, value) || !world)
            continue;
        // A world key that is neither field nor variable runs as a console
        // command, but only a command any client may run, as one line.
        if (!IsClientCommand(key) || strpbrk(key, ";\n\r\"") || strpbrk(value, ";\n\r\""))
            continue;
        char line[256];
        int len = snprintf(line, sizeof line, "%s %s\n", key, value);
        // snprintf returns the length the full text needs, so a result of 256 or more means it was
        // cut, and the command is dropped instead of run in part. A 10-letter key with a
        // 243-letter value gives 10 + 1 + 243 + 1 = 255 and fits; one letter more does not.
        if (len < 0 || len >= (int)sizeof line)
            continue;
        gCmd.mfAddText(line);
    }
}

// ---------------------------------------------------------------- the object kinds

void CSObject::mfParseFieldValue(void* block, const SFieldDesc* d, const char* text)
{
    // A null block is normal here, as for a row whose block mfFieldBlock could not supply; the row
    // is then ignored.
    if (!block || !d || !text)
        return;
    char* p = (char*)block + d->mnOffset;
    switch (d->mnType) {
    // The number sits in the pointer member itself, so nothing may follow that pointer before
    // mfResolveReferences has run. Text without a leading number gives 0, which is later taken as
    // no reference.
    case F_OTHER_GLOBAL_ID:
        // A global id until the references are resolved.
        *(intptr_t*)p = (intptr_t)strtol(text, nullptr, 10);
        break;
    case F_FUNCTION:
        *(NamedFunction*)p = FindCallbackByName(text);
        break;
    // Ties the object to its client slot from the two numbers mfPrintFieldValue wrote. With "2 0"
    // the object gets client 2. The second number has to be 0, and the first has to be below
    // mnMaxClients; otherwise the client member is left as it was.
    case F_CLIENT_NUM: {
        int c = -1, sl = -1;
        if (sscanf(text, "%d %d", &c, &sl) != 2)
            break;
        if (sl != 0 || !gServer.mpClients || c < 0 || c >= gServer.mnMaxClients)
            break;
        SServerClient* cl = &gServer.mpClients[c];
        *(SServerClient**)p = cl;
        // Reached with no player state only when no "ps->" row came earlier.
        if (!ps)
            ps = new PlayerState();
        // Both client pointers refer to the object's own player state and not to a copy, so what
        // the game writes through one is seen through the other.
        cl->mpPlayer = ps;
        cl->mpCurPlayer = ps;
        break;
    }
    default:
        CNorvaObject::mfParseFieldValue(block, d, text);
        break;
    }
}

void CSObject::mfPrintFieldValue(FILE* f, void* block, const SFieldDesc* d)
{
    if (!f || !block || !d)
        return;
    char* p = (char*)block + d->mnOffset;
    switch (d->mnType) {
    case F_OTHER_GLOBAL_ID:
        // A null reference writes no line, so on loading the member keeps the value it had before
        // the fields were read.
        if (CSObject* o = *(CSObject**)p)
            fprintf(f, " \"%s\" \"%i\"\n", d->mpName, o->global_id);
        break;
    // Callbacks are saved by registered name because a function's address need not be the same in
    // another run. One that is not registered is reported and left out, so the loaded object will
    // not get it back.
    case F_FUNCTION:
        if (NamedFunction fn = *(NamedFunction*)p) {
            if (const char* name = FindCallbackName(fn))
                fprintf(f, " \"%s\" \"%s\"\n", d->mpName, name);
            else
                gpSystem->mfPrintf(3, "Unknown %10s function on the object #%4i, class %10s, type %3i\n",
                                   d->mpName, s.Id, classname ? classname : "", ObjectType);
        }
        break;
    case F_CLIENT_NUM:
        if (SServerClient* cl = *(SServerClient**)p) {
            // Subtracting the array start turns the pointer into an index; the third client gives
            // 2 and is written as "2 0". The line is written only if the client's player state
            // names this object in numObj, so an object that merely still points at the client
            // does not claim it on loading.
            int c = gServer.mpClients ? (int)(cl - gServer.mpClients) : -1;
            if (c >= 0 && c < gServer.mnMaxClients && cl->mpPlayer && cl->mpPlayer->numObj == this->s.Id)
                fprintf(f, " \"%s\" \"%i %i\"\n", d->mpName, c, 0);
        }
        break;
    default:
        CNorvaObject::mfPrintFieldValue(f, block, d);
        break;
    }
}

// ---------------------------------------------------------------- references

int CSObject::mfResolveSaveReferences()
{
    // Call this once for each load. After it the members hold real pointers, and a second call
    // would read those as ids, find no match and clear them.
    return mfResolveReferences(SaveFields);
}

// Replaces the global id in each reference row of the table by a pointer to the object that has
// it, and returns how many were found. Every object that may be referred to has to be in the
// server's table with its global_id already read.
int CSObject::mfResolveReferences(const SFieldDesc* table)
{
    int count = 0;
    for (const SFieldDesc* d = table; d && d->mpName; d++) {
        if (d->mnType != F_OTHER_GLOBAL_ID)
            continue;
        void* block = mfFieldBlock(d, nullptr);
        if (!block)
            continue;
        intptr_t* field = (intptr_t*)((char*)block + d->mnOffset);
        // The id is taken out and the member cleared before the search, so an id that no object
        // has ends as a null pointer and not as a number posing as an address.
        intptr_t id = *field;
        *field = 0;
        if (!id)
            continue;   // no reference
        // With 57 in the member and an object of global_id 57 in slot 12, the member ends up
        // pointing at that object and the count rises by one. Freed objects are passed over even
        // when their id matches.
        for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
            CSObject* o = gServer.mpObjects[i];
            if (o && !o->freed && o->global_id == id) {
                *(CSObject**)field = o;
                count++;
                break;
            }
        }
    }
    return count;
}
