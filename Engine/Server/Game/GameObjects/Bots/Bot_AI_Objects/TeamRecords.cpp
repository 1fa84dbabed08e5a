// The assault and capture-the-flag commanders' records: their event rows,
// calls, dumps and files.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include "Engine/App/FactoryRegistry.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

// Keeps a commander number and 24 soldier entries for each of three team modes, and registers each
// kind of record by name with the XData registry. Callers put arguments in Params and pick a mode
// through mfCallProcedure, which rechecks the soldier handles before it applies an event, looks up
// a soldier, lists soldiers or changes one. The shared class picks the entry for an event, and the
// derived class's mfApplyRow decides what the event changes. Role, flags, order and target slot
// are packed differently in each kind, so shared code goes through the virtual accessors. Saving
// writes the entries in table order and loading reads them back by position, so each writer and
// reader must agree field by field.
CClassInfo CIdealXData_ASS_TeamInfo::msClassInfo("CIdealXData_ASS_TeamInfo", &CNorvaObject::msClassInfo);
CClassInfo CIdealXData_CTF_TeamInfo::msClassInfo("CIdealXData_CTF_TeamInfo", &CNorvaObject::msClassInfo);
CClassInfo CIdealXData_DOM_TeamInfo::msClassInfo("CIdealXData_DOM_TeamInfo", &CNorvaObject::msClassInfo);

namespace
{
CNorvaObject* MakeAss(const char*, int, int) { return new CIdealXData_ASS_TeamInfo; }
CNorvaObject* MakeCtf(const char*, int, int) { return new CIdealXData_CTF_TeamInfo; }
// The string is the key under which CreateExtendedData asks the registry for a record. The class
// infos are defined earlier in this file, so they are constructed before the registrars that take
// their addresses.
CFactoryRegistrar gAssRegistrar(MakeAss, GetXDataRegistry(), "ASS_TeamInfo", 0, 0, &CIdealXData_ASS_TeamInfo::msClassInfo);
CFactoryRegistrar gCtfRegistrar(MakeCtf, GetXDataRegistry(), "CTF_TeamInfo", 0, 0, &CIdealXData_CTF_TeamInfo::msClassInfo);
CNorvaObject* MakeDom(const char*, int, int) { return new CIdealXData_DOM_TeamInfo; }
CFactoryRegistrar gDomRegistrar(MakeDom, GetXDataRegistry(), "DOM_TeamInfo", 0, 0, &CIdealXData_DOM_TeamInfo::msClassInfo);

// A handle as a file gives it back: a slot outside 1..1023 leaves it empty.
void ReadHandle(STeamHandle& h, int id, int slot)
{
    // The entity stays null even for a good slot; mfCheck looks it up later and accepts it if the
    // id matches.
    h = STeamHandle();
    if (slot >= 1 && slot <= 1023) {
        h.id = id;
        h.slot = (short)slot;
    }
}

// The bound matters because stored roles can exceed the five names: assault keeps six bits,
// capture the flag a whole byte.
const char* RoleName(const char* const* names, int role) { return role >= 0 && role < 5 ? names[role] : ""; }
}   // namespace

// ---------------------------------------------------------------- handles

void STeamHandle::mfSet(CSObject* o)
{
    // A null object clears all three fields, which is how callers erase a handle. The slot is not
    // range-checked here; mfCheck does that.
    entity = o;
    id = o ? o->global_id : 0;
    slot = o ? (short)o->s.Id : 0;
}

// Trusts the slot only if the object there is not freed and has the remembered id. If slot 40 was
// reused by an object with another id, the handle is cleared. A null entity, as in a handle read
// from a file, is filled in here; a non-null one must match the slot's object. Slot 0 marks an
// empty handle and never resolves.
CSObject* STeamHandle::mfCheck()
{
    CSObject* o = slot >= 1 && slot <= 1023 && slot < MAX_OBJECTS ? gServer.mpObjects[slot] : nullptr;
    if (o && !o->freed && o->global_id == id && (!entity || entity == o))
        return entity = o;
    *this = STeamHandle();
    return nullptr;
}

// ---------------------------------------------------------------- shared

void CIdealXData_TeamInfo::mfInitOrders()
{
    // Called from the derived constructors because mfSetOrder is pure virtual in this class and
    // cannot be dispatched while the base is still being constructed.
    for (STeamSoldier& s : soldiers)
        mfSetOrder(s, 6);
}

int CIdealXData_TeamInfo::mfEntryOf(CSObject* o)
{
    // The cast gives null for a null object or one of another class, so both return -1, as does a
    // bot number outside 0..23.
    auto* bot = dynamic_cast<CS_VP_Ideal_Bot_Object*>(o);
    return bot && bot->BotInterfaceNum >= 0 && bot->BotInterfaceNum < TEAM_SOLDIERS ? bot->BotInterfaceNum : -1;
}

void CIdealXData_TeamInfo::mfApplyEvent(CWorld_Event* e)
{
    if (!e)
        return;
    e->mfCheckActors();
    CSObject* actor = e->actor;
    if (!actor || !actor->ps)
        return;
    int kind = e->event_type, sub = e->event_sub_type, index;
    // Kinds 19 and 21 concern the actor's own entry. Kind 38 goes to the entry of the actor's
    // owner, or to entry 0 when there is no owner; an owner without an entry gives -1 and the
    // event is dropped.
    if (kind == 19 || kind == 21)
        index = mfEntryOf(actor);
    else if (kind == 38) {
        // Every record keeps the orders of every soldier: the commander reads
        // them from its own.
        index = e->actor_owner ? mfEntryOf(e->actor_owner) : 0;
    }
    else
        return;
    if (index < 0)
        return;
    // For kind 38 the actor may be the target of the order, not the soldier who received it, so
    // the soldier handle must not be overwritten then.
    STeamSoldier& s = soldiers[index];
    // Only a listed sub-kind enters its actor as the entry's soldier.
    if (mfApplyRow(s, index, kind, sub, e) && kind != 38)
        s.soldier.mfSet(actor);
}

// Compares bare pointers, so the handles must have been checked first, as mfCallProcedure does; a
// handle not yet resolved has a null entity and cannot match.
STeamSoldier* CIdealXData_TeamInfo::mfFind(CSObject* o)
{
    for (STeamSoldier& s : soldiers)
        if (o && s.soldier.entity == o)
            return &s;
    return nullptr;
}

void CIdealXData_TeamInfo::mfList(bool byRole, int value, int most)
{
    // Cleared before the range test, so a value out of range returns an empty list and not the
    // caller's old pointers.
    for (CSObject*& e : Params.entities)
        e = nullptr;
    if (value < 0 || value > most)
        return;
    // Fills from the front in table order and stops at four. If entries 2, 5, 6, 9 and 11 match,
    // entry 11 is left out.
    int n = 0;
    for (STeamSoldier& s : soldiers)
        if (s.soldier.entity && n < 4 && (byRole ? mfRole(s) : mfOrder(s)) == value)
            Params.entities[n++] = s.soldier.entity;
}

// Results come back in Params; the return value only says whether the mode was known. An unknown
// mode also sets InUse to 0, and a soldier that is not in the table still returns 0.
int CIdealXData_TeamInfo::mfCallProcedure(int mode)
{
    if (mode < 0 || mode > 4) {
        InUse = 0;
        return -1;
    }
    InUse = 1;
    // Must come before the dispatch: mfFind and mfList read the entity pointers directly and would
    // otherwise match objects already gone.
    for (STeamSoldier& s : soldiers)
        s.soldier.mfCheck();
    switch (mode) {
    case 0:
        mfApplyEvent(Params.event);
        break;
    case 1: {
        STeamSoldier* s = mfFind(Params.entities[0]);
        // A soldier not in the table reads as four zeros, which are also valid values for role,
        // flags and order.
        Params.floats[0] = s ? (float)mfRole(*s) : 0;
        Params.floats[1] = s ? (float)mfFlag(*s, 0) : 0;
        Params.floats[2] = s ? (float)mfFlag(*s, 1) : 0;
        Params.floats[3] = s ? (float)mfOrder(*s) : 0;
        break;
    }
    case 2:
        mfList(true, Params.ints[0], 4);
        break;
    case 3:
        // Changes role and both flags but not the order, which arrives through kind 38 events.
        if (STeamSoldier* s = mfFind(Params.entities[0])) {
            mfSetRole(*s, Params.ints[0]);
            mfSetFlag(*s, 0, Params.ints[1]);
            mfSetFlag(*s, 1, Params.ints[2]);
        }
        break;
    case 4:
        mfList(false, Params.ints[0], 7);
        break;
    }
    return 0;
}

CSObject* CIdealXData_TeamInfo::mfOwnerBot() const
{
    return mpOwner && mpOwner->world ? static_cast<CSObject*>(mpOwner->world->Bot) : nullptr;
}

bool CIdealXData_TeamInfo::mfLine(FILE* f, char* line, int size)
{
    if (!fgets(line, size, f))
        return false;
    // The rest of an overlong line is dropped.
    if (!strchr(line, '\n')) {
        // Without this the next read would start in the middle of the same line and every later
        // entry would shift. A last line without a newline meets the end of the file at once and
        // still counts as read.
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

void CIdealXData_TeamInfo::mfDump(FILE* f)
{
    fprintf(f, "  --- %s ---\n", mfTypeName());
    fprintf(f, "commanderNum = %i\n", commanderNum);
    fprintf(f, "soldiers:\n");
    for (int i = 0; i < TEAM_SOLDIERS; i++) {
        CSObject* o = soldiers[i].soldier.entity;
        if (!o)
            continue;
        char text[256];
        if (mpOwner && mpOwner->world)
            mpOwner->world->mfGetEntityDescription(text, sizeof text, o);
        else
            snprintf(text, sizeof text, "%s", o->classname ? o->classname : "");
        fprintf(f, "%2i) %s; soldier_TEAM_STATE = %s; order = %i\n", i, text, mfRoleName(mfRole(soldiers[i])),
                mfOrder(soldiers[i]));
    }
}

// Layout is the record name, the commander number, then all 24 entries. Empty entries are written
// too, because an entry's position in the file is its bot number.
bool CIdealXData_TeamInfo::mfSave(const char* path)
{
    FILE* f = path ? fopen(path, "w") : nullptr;
    if (!f)
        return false;
    fprintf(f, "%s\n", ExDataName ? ExDataName : "");
    fprintf(f, "%i\n", commanderNum);
    for (const STeamSoldier& s : soldiers)
        mfWriteEntry(f, s);
    // Errors must be read before fclose, which ends the stream's life; fclose itself can still
    // fail while flushing, so both results count.
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

// A file may be swapped: lines are bounded, a record of another kind is
// refused whole, and an entry that does not read, or names a slot outside
// 1..1023, stays empty.
void CIdealXData_TeamInfo::mfLoad(const char* path)
{
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (!f)
        return;
    char line[256];
    const char* name = ExDataName ? ExDataName : "";
    // The first line must equal this record's name, ignoring case. Both line-end characters are
    // cut, so files with either line ending match. Nothing in the record has changed yet when a
    // mismatch returns.
    bool named = fgets(line, sizeof line, f) != nullptr;
    if (named) {
        line[strcspn(line, "\r\n")] = 0;
        named = !strcasecmp(line, name);
    }
    if (!named) {
        if (gpSystem)
            gpSystem->mfPrintf(3, "Error? incorrect classname in %s\n", path);
        fclose(f);
        return;
    }
    if (mfLine(f, line, sizeof line))
        commanderNum = atoi(line);
    for (STeamSoldier& s : soldiers) {
        // Entries not reached before the loop stops keep what they held before the load.
        if (feof(f))
            break;
        STeamSoldier read;
        if (!mfReadEntry(f, read)) {
            read = STeamSoldier();
            // A newly built entry has order 0, so the starting order used by mfInitOrders is put
            // in explicitly.
            mfSetOrder(read, 6);
        }
        s = read;
    }
    fclose(f);
    mfAfterLoad();
}

// ---------------------------------------------------------------- assault

void CIdealXData_ASS_TeamInfo::mfSetFlag(STeamSoldier& s, int which, int on)
{
    // Flag 0 is bit 6 of the state word, between the role in bits 0..5 and the order in bits
    // 7..12; flag 1 has its own byte.
    if (which)
        s.ready = on ? 1 : 0;
    else
        s.state = on ? s.state | 0x40u : s.state & ~0x40u;
}

const char* CIdealXData_ASS_TeamInfo::mfRoleName(int role) const
{
    static const char* const names[5] = { "ASS_CARRIER", "ASS_BASE_DEFENDER", "ASS_CARRIER_DEFENDER",
                                          "ASS_ATTACK_ENEMY_CARRIER", "ASS_RETURN_FLAG" };
    return RoleName(names, role);
}

// Returning true also makes mfApplyEvent enter the actor as the soldier for kinds 19 and 21, so
// unlisted sub-kinds must return false. Role events map by offset: sub-kind 43 gives role 2,
// ASS_CARRIER_DEFENDER.
bool CIdealXData_ASS_TeamInfo::mfApplyRow(STeamSoldier& s, int index, int kind, int sub, CWorld_Event* e)
{
    if (kind == 19) {
        if (sub == 40)
            commanderNum = index;
        else if (sub >= 41 && sub <= 45)
            mfSetRole(s, sub - 41);
        else
            return false;
    } else if (kind == 21) {
        // Sub-kinds come in set and clear pairs: 20 sets and 25 clears flag 1, 21 sets and 22
        // clears flag 0.
        if (sub == 20 || sub == 25)
            mfSetFlag(s, 1, sub == 20);
        else if (sub == 21 || sub == 22)
            mfSetFlag(s, 0, sub == 21);
        else
            return false;
    } else {
        switch (sub) {
        case 0: mfSetOrder(s, 7); break;
        case 22: mfSetOrder(s, 1); break;
        case 23: mfSetOrder(s, 0); break;
        case 24: mfSetOrder(s, 6); break;
        case 21:
            mfSetOrder(s, 5);
            // The target is held twice, as a handle and as a slot in bits 13..28 of the state
            // word, and both must change together. With role 2, flag 0 clear and slot 100 the word
            // is 2 + 640 + 819200 = 819842. The other orders leave an earlier target in place.
            s.target.mfSet(e->actor);
            mfSetTargetSlot(s, s.target.slot);
            break;
        default: return false;
        }
    }
    return true;
}

void CIdealXData_ASS_TeamInfo::mfWriteEntry(FILE* f, const STeamSoldier& s)
{
    // The soldier is written as id then slot, the target as slot then id; mfReadEntry relies on
    // this order.
    fprintf(f, "%i %i %i %i %i %i %i %i\n", s.soldier.id, s.soldier.slot, s.ready, mfRole(s), mfFlag(s, 0), mfOrder(s),
            mfTargetSlot(s), s.target.id);
}

bool CIdealXData_ASS_TeamInfo::mfReadEntry(FILE* f, STeamSoldier& s)
{
    char line[256];
    if (!mfLine(f, line, sizeof line))
        return false;
    int v[8];
    // All eight numbers are required, and the entry is touched only after they parse.
    if (sscanf(line, "%i %i %i %i %i %i %i %i", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
        return false;
    s = STeamSoldier();
    if (v[1] >= 1 && v[1] <= 1023) {
        s.soldier.id = v[0];
        s.soldier.slot = (short)v[1];
    }
    s.ready = v[2] ? 1 : 0;
    mfSetRole(s, v[3]);
    mfSetFlag(s, 0, v[4]);
    mfSetOrder(s, v[5]);
    // A slot out of range leaves both copies of the target at 0, so they still agree.
    if (v[6] >= 1 && v[6] <= 1023) {
        mfSetTargetSlot(s, v[6]);
        s.target.slot = (short)v[6];
        s.target.id = v[7];
    }
    return true;
}

// ---------------------------------------------------------------- capture the flag

void CIdealXData_CTF_TeamInfo::mfSetFlag(STeamSoldier& s, int which, int on)
{
    // Flag 1 is bit 0 and flag 0 is bit 1, below the order in bits 2..7.
    unsigned bit = which ? 1u : 2u;
    s.state = on ? s.state | bit : s.state & ~bit;
}

const char* CIdealXData_CTF_TeamInfo::mfRoleName(int role) const
{
    static const char* const names[5] = { "CTF_CARRIER", "CTF_BASE_DEFENDER", "CTF_CARRIER_DEFENDER",
                                          "CTF_ATTACK_ENEMY_CARRIER", "CTF_RETURN_FLAG" };
    return RoleName(names, role);
}

// Same contract as the assault rows but with its own numbers: sub-kind 0 names the commander and
// 1..5 give roles 0..4, so 3 gives CTF_CARRIER_DEFENDER.
bool CIdealXData_CTF_TeamInfo::mfApplyRow(STeamSoldier& s, int index, int kind, int sub, CWorld_Event* e)
{
    if (kind == 19) {
        if (sub == 0)
            commanderNum = index;
        else if (sub >= 1 && sub <= 5)
            mfSetRole(s, sub - 1);
        else
            return false;
    } else if (kind == 21) {
        if (sub == 0 || sub == 5)
            mfSetFlag(s, 0, sub == 0);
        else if (sub == 1 || sub == 2)
            mfSetFlag(s, 1, sub == 1);
        else
            return false;
    } else {
        // Indexed by sub-kind, so 0 gives order 7 and 5 gives order 2. The -1 at index 4 is never
        // used, because that sub-kind is taken by the branch before the lookup.
        static const int orders[7] = { 7, 1, 0, 4, -1, 2, 6 };
        if (sub == 4) {
            mfSetOrder(s, 5);
            s.target.mfSet(e->actor);
            // The slot sits in bits 8..23 here. Order 5 with slot 100 and both flags clear makes
            // the word 20 + 25600 = 25620.
            mfSetTargetSlot(s, s.target.slot);
        } else if (sub >= 0 && sub <= 6) {
            mfSetOrder(s, orders[sub]);
        } else {
            return false;
        }
    }
    return true;
}

void CIdealXData_CTF_TeamInfo::mfWriteEntry(FILE* f, const STeamSoldier& s)
{
    fprintf(f, "%i %i %i %i %i %i %i %i %i\n", s.soldier.id, s.soldier.slot, mfFlag(s, 0), mfRole(s), s.ready,
            mfFlag(s, 1), mfOrder(s), mfTargetSlot(s), s.target.id);
}

bool CIdealXData_CTF_TeamInfo::mfReadEntry(FILE* f, STeamSoldier& s)
{
    char line[256];
    if (!mfLine(f, line, sizeof line))
        return false;
    int v[9];
    if (sscanf(line, "%i %i %i %i %i %i %i %i %i", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) != 9)
        return false;
    s = STeamSoldier();
    if (v[1] >= 1 && v[1] <= 1023) {
        s.soldier.id = v[0];
        s.soldier.slot = (short)v[1];
    }
    mfSetFlag(s, 0, v[2]);
    mfSetRole(s, v[3]);
    // Kept as a whole byte, where the assault record reduces it to 0 or 1.
    s.ready = (unsigned char)v[4];
    mfSetFlag(s, 1, v[5]);
    mfSetOrder(s, v[6]);
    if (v[7] >= 1 && v[7] <= 1023) {
        mfSetTargetSlot(s, v[7]);
        s.target.slot = (short)v[7];
        s.target.id = v[8];
    }
    return true;
}

// ---------------------------------------------------------------- domination

void CIdealXData_DOM_TeamInfo::mfSetFlag(STeamSoldier& s, int which, int on)
{
    // Flag 1 is bit 11, the selector that says which of the two points a new one replaces.
    unsigned bit = which ? 0x800u : 0x40u;
    s.state = on ? s.state | bit : s.state & ~bit;
}

int CIdealXData_DOM_TeamInfo::mfCallProcedure(int mode)
{
    // The shared version does its own handle check for these two modes; the others are handled
    // here because the domination entry holds more fields.
    if (mode == 0 || mode == 2)
        return CIdealXData_TeamInfo::mfCallProcedure(mode);
    if (mode < 0 || mode > 7) {
        InUse = 0;
        return -1;
    }
    InUse = 1;
    for (STeamSoldier& s : soldiers)
        s.soldier.mfCheck();
    if (mode == 7) {
        // Orders are signed here, but mfList refuses negative values, so only 0..5 can be listed.
        mfList(false, Params.ints[0], 5);
        return 0;
    }
    // Looked up before the switch because mode 1 reuses entities[0] for the target it returns.
    STeamSoldier* s = mfFind(Params.entities[0]);
    CSObject* given = Params.entities[1];
    switch (mode) {
    case 1:
        Params.floats[0] = s ? (float)mfRole(*s) : 0;
        Params.floats[1] = s ? (float)mfSecond(*s) : 0;
        Params.floats[2] = s ? (float)mfOrder(*s) : 0;
        Params.floats[3] = s ? s->value : 0;
        // Each handle is checked as it is returned, so an object that is gone comes back as null
        // and is also cleared in the entry.
        Params.entities[0] = s ? s->target.mfCheck() : nullptr;
        Params.entities[1] = s ? s->enemy.mfCheck() : nullptr;
        Params.entities[2] = s ? s->points[0].mfCheck() : nullptr;
        Params.entities[3] = s ? s->points[1].mfCheck() : nullptr;
        break;
    case 3:
        if (s) {
            mfSetRole(*s, Params.ints[0]);
            mfSetSecond(*s, Params.ints[1]);
            mfSetFlag(*s, 0, Params.ints[2]);
            // Null entities clear these handles, so a caller that wants to keep the enemy and
            // points must pass them again. The target is left alone; mode 4 sets it.
            s->enemy.mfSet(Params.entities[1]);
            s->points[0].mfSet(Params.entities[2]);
            s->points[1].mfSet(Params.entities[3]);
        }
        break;
    case 4:
        if (s) {
            s->target.mfSet(given);
            mfSetTargetSlot(*s, s->target.slot);
        }
        break;
    case 5:
        if (s)
            s->enemy.mfSet(given);
        break;
    case 6:
        // A point already held in either place is not added twice, and a null one is ignored.
        // Otherwise it overwrites the place the selector names.
        if (s && given && s->points[0].mfCheck() != given && s->points[1].mfCheck() != given)
            s->points[mfSelector(*s)].mfSet(given);
        break;
    }
    return 0;
}

bool CIdealXData_DOM_TeamInfo::mfApplyRow(STeamSoldier& s, int index, int kind, int sub, CWorld_Event* e)
{
    if (kind == 19) {
        if (sub == 20)
            commanderNum = index;
        else if (sub >= 21 && sub <= 25)
            mfSetRole(s, sub - 21);
        else if (sub >= 34 && sub <= 36) {
            // Point and target orders for the record's own bot, about the event's owner.
            int own = mfEntryOf(mfOwnerBot());
            // Without an entry for the owning bot the event counts as unhandled, so the actor is
            // not entered as a soldier either.
            if (own < 0)
                return false;
            // The changes go to the owning bot's entry, not to s, which is the actor's. A null
            // owner is ignored for a point but clears the enemy or the target.
            STeamSoldier& me = soldiers[own];
            CSObject* about = e->actor_owner;
            if (sub == 34) {
                if (about && me.points[0].mfCheck() != about && me.points[1].mfCheck() != about)
                    me.points[mfSelector(me)].mfSet(about);
            } else if (sub == 35) {
                me.enemy.mfSet(about);
            } else {
                me.target.mfSet(about);
                mfSetTargetSlot(me, me.target.slot);
            }
        } else
            return false;
    } else if (kind == 21) {
        // Sub-kinds 10 and 15 change no field but still return true, so the actor is entered as
        // the entry's soldier.
        if (sub == 11 || sub == 12)
            mfSetFlag(s, 0, sub == 11);
        else if (sub != 10 && sub != 15)
            return false;
    } else {
        switch (sub) {
        case 0: mfSetOrder(s, 5); break;
        case 11:
            // The points are dropped only on entering order 1; repeating the order keeps those
            // collected since.
            if (mfOrder(s) != 1)
                s.points[0] = s.points[1] = STeamHandle();
            mfSetOrder(s, 1);
            break;
        case 12: mfSetOrder(s, 0); break;
        case 13:
            // Giving order 4 takes it from the other entries, which fall back to order 0, so this
            // event leaves one holder.
            for (STeamSoldier& other : soldiers)
                if (&other != &s && mfOrder(other) == 4)
                    mfSetOrder(other, 0);
            mfSetOrder(s, 4);
            break;
        case 14:
            // The target slot occupies bits 12..27: order 2 and slot 100 add 256 + 409600 to the
            // word.
            mfSetOrder(s, 2);
            s.target.mfSet(e->actor);
            mfSetTargetSlot(s, s.target.slot);
            break;
        default: return false;
        }
    }
    return true;
}

void CIdealXData_DOM_TeamInfo::mfWriteEntry(FILE* f, const STeamSoldier& s)
{
    fprintf(f, "%i %i %i %i\n", s.soldier.id, s.soldier.slot, s.enemy.id, s.enemy.slot);
    // The value in full, then ".2": a reader takes the number and stops there.
    fprintf(f, "%f.2\n", s.value);
    fprintf(f, "%i %i %i %i\n", s.points[0].id, s.points[0].slot, s.points[1].id, s.points[1].slot);
    fprintf(f, "%i %i %i %i %i %i %i\n", mfRole(s), mfSecond(s), mfFlag(s, 0), mfOrder(s), mfSelector(s),
            mfTargetSlot(s), s.target.id);
}

bool CIdealXData_DOM_TeamInfo::mfReadEntry(FILE* f, STeamSoldier& s)
{
    char line[4][256];
    // All four lines are consumed before parsing, so an entry with bad numbers does not shift the
    // ones after it.
    for (auto& l : line)
        if (!mfLine(f, l, sizeof l))
            return false;
    int a[4], p[4], r[7];
    float v = 0;
    // A value of 1.5 is stored as 1.500000.2, and the scan stops at the second dot. The finite
    // test is needed because the scan also accepts infinities and NaN.
    if (sscanf(line[0], "%i %i %i %i", &a[0], &a[1], &a[2], &a[3]) != 4 || sscanf(line[1], "%f", &v) != 1 ||
        !std::isfinite(v) || sscanf(line[2], "%i %i %i %i", &p[0], &p[1], &p[2], &p[3]) != 4 ||
        sscanf(line[3], "%i %i %i %i %i %i %i", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6]) != 7)
        return false;
    s = STeamSoldier();
    ReadHandle(s.soldier, a[0], a[1]);
    ReadHandle(s.enemy, a[2], a[3]);
    s.value = v;
    ReadHandle(s.points[0], p[0], p[1]);
    ReadHandle(s.points[1], p[2], p[3]);
    mfSetRole(s, r[0]);
    mfSetSecond(s, r[1]);
    mfSetFlag(s, 0, r[2]);
    // The order is written signed and survives the round trip: -1 is packed as 15 and read back as
    // -1.
    mfSetOrder(s, r[3]);
    mfSetFlag(s, 1, r[4]);
    // The file has the target's slot before its id, hence the swapped indexes. The slot is then
    // copied from the handle, so a refused one becomes 0 in both places.
    ReadHandle(s.target, r[6], r[5]);
    mfSetTargetSlot(s, s.target.slot);
    return true;
}
