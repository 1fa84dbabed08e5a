// The team brain of the three team modes: the team member list, the flag
// views, the team-state circumstances and their records, and the main
// objective that elects a commander over bot mail and keeps the commander
// and role objectives alive.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/TeamRecords.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"

using namespace teamkit;

namespace {

// TEAM_LIST_SIZE caps both the writer C_MyTeam and the reader TeamMembersOf. DROPPED_FLAG is
// tested in spawnflags, NOT_A_MEMBER in flags. AnnounceCommand compares with a literal 41, which
// must stay equal to AI_BOT_TYPE.
enum { DROPPED_FLAG = 0x8000, NOT_A_MEMBER = 0x400000, AI_BOT_TYPE = 41, TEAM_LIST_SIZE = 24 };

// Indexed by team number, with a null slot 0, so callers check for team 1 or 2 before they index.
const char* const kFlagClass[3] = { nullptr, "team_CTF_blueflag", "team_CTF_redflag" };

CIdeal_Circumstance_Object* AsCircumstance(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}
bool Gone(const CSObject* o) { return !o || o->freed; }

const SProcedureParamRow* MainParams(const STeamMode& m)
{
    // Static, so the returned pointer outlives the call. Each mode has its own set of rows; a
    // shared one would let one mode's commander pause overwrite another's.
    static SProcedureParamRow rows[3][4];
    int k = m.gameType == GT_CTF ? 0 : m.gameType == GT_DOMINATION ? 1 : 2;
    // The last number of each row is the index used with mfGetParam: 0 in TeamMainInit, 1 and 2 in
    // TeamMainThink. Keep them in step when a row is added or moved.
    rows[k][0] = { "START_COMMANDER_PAUSE", 0.2f, 0 };
    rows[k][1] = { "COMMANDER_PAUSE", m.commanderPause, 1 };
    rows[k][2] = { "THINK_DELAY", 0.2f, 2 };
    rows[k][3] = { nullptr, 0, 0 };
    return rows[k];
}

CIdeal_Objective_Object* FindUnder(CIdeal_Objective_Object* m, const char* name)
{
    // An objective already marked free counts as missing, so TeamMainThink creates a new one
    // instead of relying on a dying one.
    CIdeal_Objective_Object* o = AsObjective(m->mfFindObject(name, nullptr, E_IO_Objective, true));
    return o && !o->mfObjFree() ? o : nullptr;
}

// Leaving the mode: every object and template named with its prefix goes.
void LeaveMode(const STeamMode& mode, CIdeal_Objective_Object* m)
{
    CIdeal_AI_World* w = m->world;
    auto named = [&](CIdealObject* o) {
        // The match is on the first three letters, ignoring case. The main objective is left out
        // because its own think is still running, and procedures are kept.
        return o && !o->mfObjFree() && o != m && o->mfClassTag() != E_IO_Procedure && o->name &&
               !strncasecmp(o->name, mode.prefix, 3);
    };
    auto sweep = [&](CIdealObject** list, int n, const char* what) {
        char text[256];
        for (int i = 0; list && i < n; i++) {
            CIdealObject* o = list[i];
            if (!named(o))
                continue;
            if (!o->mfGetDescription(text, sizeof text))
                snprintf(text, sizeof text, "%s", o->name);
            w->mfOutPrintf("%s_Main_Think: delete %s %s\n", mode.prefix, what, text);
            o->mfFree();
        }
    };
    sweep(w->Objects, w->NOfObjects, "object");
    sweep(w->Templates, w->NOfTemplates, "template");
    // Only marked here, after the sweeps, since TeamMainThink is still working on m. That think
    // then returns without setting a next think time.
    m->mfSetObjFree(1);
}

// Stage numbers, not source lines: the code raises them as it advances and hands them to Guarded
// with a label. The commander checks of all three modes share one counter.
int gnMainThinkLine = 0, gnCommanderCheckLine = 0;

} // namespace

// ---------------------------------------------------------------- members and flags

std::vector<CSObject*> CollectTeamMembers(const float* pos, CSObject* bot)
{
    // Two parallel arrays, kept sorted by ascending squared distance; an insert must go to the
    // same index in both.
    std::vector<CSObject*> list;
    std::vector<float> keys;
    if (!pos || !bot || gServer.mfGetGameType() < 3)
        return list;
    auto insert = [&](CSObject* o, float key) {
        for (CSObject* x : list)
            if (x == o)
                return;   // listed already: it keeps its first key
        size_t at = 0;
        // Stops at the first key that is not smaller, so an equal key goes in front: adding 400 to
        // 100, 400 puts the newcomer at index 1.
        while (at < list.size() && keys[at] < key)
            at++;
        list.insert(list.begin() + at, o);
        keys.insert(keys.begin() + at, key);
    };
    // The list is circular and its head is a link without a bot, so the walk starts after the head
    // and ends on meeting it again.
    SListLink* head = BotList();
    for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
        CS_Bot_Object* b = BotOfLink(l);
        // The asking bot is not excluded: with its own origin as pos it gets key 0 and stands at
        // the front.
        if (Gone(b) || b->ObjectType != AI_BOT_TYPE || b->mTeam != bot->mTeam)
            continue;
        // Height is doubled before squaring and so weighs four times: a bot 100 units straight
        // above gets 40000, the same as one 200 units away on the level.
        float dx = b->origin[0] - pos[0], dy = b->origin[1] - pos[1], dz = 2 * (b->origin[2] - pos[2]);
        insert(b, dx * dx + dy * dy + dz * dz);
    }
    // The bound is inclusive, so slot mnMaxClients is examined too. A bot that the first loop
    // listed may turn up again here; insert then drops the repeat.
    for (int i = 0; i <= gServer.mnMaxClients && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (Gone(o) || !o->client || (o->flags & NOT_A_MEMBER) || !o->classname || !o->ps || o->mTeam != bot->mTeam)
            continue;
        float dx = o->origin[0] - pos[0], dy = o->origin[1] - pos[1], dz = o->origin[2] - pos[2];
        insert(o, dx * dx + dy * dy + dz * dz);
    }
    return list;
}

CSObject* TeamFlag(int team)
{
    if (team != 1 && team != 2)
        return nullptr;
    CSObject* f = gpCTFFlags[team - 1];
    return Gone(f) ? nullptr : f;
}

// Gives 2 for a dropped flag, 1 for one hidden from clients, and 0 for one in view or when there
// is no flag object. The dropped bit is tested first, so it wins over the hidden state.
int GetTeamFlagState(int team)
{
    CSObject* f = TeamFlag(team);
    if (!f)
        return 0;
    if (f->spawnflags & DROPPED_FLAG)
        return 2;
    return (f->svflags & SVF_NOCLIENT) ? 1 : 0;
}

CSObject* FindTeamFlagBase(int team)
{
    if (team != 1 && team != 2)
        return nullptr;
    // Dropped flags share the class name with the one at the base, so the search goes on past
    // them. Visibility is not tested: the base is found even while its flag is hidden.
    for (CSObject* o = G_Find(nullptr, FOFS(classname), kFlagClass[team]); o;
         o = G_Find(o, FOFS(classname), kFlagClass[team]))
        if (!(o->spawnflags & DROPPED_FLAG))
            return o;
    return nullptr;
}

bool CarriesTeamFlag(CSObject* o, int team)
{
    if (!o || !o->ps || (team != 1 && team != 2))
        return false;
    SGameItem* item = FindItemByClassname(kFlagClass[team]);
    // The item's tag is the index into the player's powerups; it is held to 0..15 before use, and
    // a nonzero entry means the flag is carried.
    return item && item->tag >= 0 && item->tag < 16 && o->ps->powerups[item->tag] != 0;
}

bool CarriesEnemyFlag(CSObject* o)
{
    // 3 - team swaps 1 and 2; the test before it keeps other team numbers out.
    return o && (o->mTeam == 1 || o->mTeam == 2) && CarriesTeamFlag(o, 3 - o->mTeam);
}

int GetAssaultFlagState()
{
    // A visible red flag gives 0. Otherwise the answer depends on the dropped object alone: 2
    // while one exists, else 1. A missing red flag therefore counts as away, unlike in
    // GetTeamFlagState.
    CSObject* red = Gone(gAssault.mpRedFlag) ? nullptr : gAssault.mpRedFlag;
    if (red && !(red->svflags & SVF_NOCLIENT))
        return 0;
    return Gone(gAssault.mpDropped) ? 1 : 2;
}

CSObject* GetAssaultFlag(int team)
{
    CSObject* f = team == 1 ? gAssault.mpBlueFlag : team == 2 ? gAssault.mpRedFlag : nullptr;
    return Gone(f) ? nullptr : f;
}

// ---------------------------------------------------------------- shared helpers

void PostTeamOrder(CSObject* from, CSObject* to, int subtype, int command, float power)
{
    CS_VP_Ideal_Bot_Object* b = AsIdealBot(to);
    if (!b || b->freed)
        return;
    // Type 19 is the one TeamMainEventEntry accepts. When no event is handed out, the order is
    // dropped without a retry.
    CWorld_Event* e = b->mfAddMailBoxEvent(19, subtype, 0.2f, 1, 2, 0);
    if (!e)
        return;
    e->mfSetActor(from);
    // The meaning depends on the subtype: a claim carries the sender's id here, TEAM_SET_ROLE the
    // role number. power carries the rank of a claim.
    e->i_command = command;
    e->power = power;
}

// Known means that the asker holds a live C_EnemyState about exactly this object, team mate or
// not. The entity is compared as well, because a circumstance about someone else must not count.
bool TeamMemberKnown(CIdealObject* asker, CSObject* member)
{
    if (!asker || Gone(member))
        return false;
    CIdeal_Circumstance_Object* c = asker->mfGetCircumstance("C_EnemyState", member);
    return c && !c->mfObjFree() && CircumstanceEntity(c) == member;
}

std::vector<CSObject*> TeamMembersOf(CIdealObject* asker)
{
    std::vector<CSObject*> out;
    CIdeal_Circumstance_Object* t = asker ? asker->mfGetCircumstance("C_MyTeam", nullptr) : nullptr;
    if (!t || t->mfObjFree())
        return out;
    // The stored count is cut to the list size and to the slots there are: a count of 30 with a
    // data size of 5 reads min(30, 24, 20) = 20. Empty slots are skipped, so the result can be
    // shorter still.
    int n = std::min((int)t->last_value, std::min((int)TEAM_LIST_SIZE, t->mfDataSize() * 4));
    for (int i = 0; i < n; i++)
        if (CSObject* o = t->mfGetVarEntity(i))
            out.push_back(o);
    return out;
}

CIdealXData_TeamInfo* TeamRecordOf(CIdealObject* asker, const char* teamState)
{
    CIdeal_Circumstance_Object* c = asker ? asker->mfGetCircumstance(teamState, nullptr) : nullptr;
    // Null when the circumstance is missing, has no record, or has one of another type; callers
    // must check.
    return c ? dynamic_cast<CIdealXData_TeamInfo*>(c->ExData) : nullptr;
}

int TeamRole(CIdeal_Objective_Object* m)
{
    // TEAM_SET_ROLE stores its number unchecked, and TeamMainThink uses this result as an array
    // index, so anything outside 0..4 becomes role 0.
    int r = m ? m->mfGetVarInt(2) : 0;
    return r >= 0 && r <= 4 ? r : 0;
}


// ---------------------------------------------------------------- the procedures

static void C_MyTeam(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    CSObject* bot = BotOf(owner);
    if (!c || !bot)
        return;
    std::vector<CSObject*> list = CollectTeamMembers(bot->origin, bot);
    if (list.empty()) {
        // Readers go by the count, so zero is enough to empty the list; the old slots are left as
        // they are.
        c->last_value = 0;
        return;
    }
    // Cleared before refilling, or a shorter list would leave former members in the slots behind
    // it.
    c->mfClearVars();
    int room = std::min((int)TEAM_LIST_SIZE, c->mfDataSize() * 4);
    int n = 0;
    // The list comes nearest first, so when room runs out it is the farthest members that are left
    // out.
    for (CSObject* o : list) {
        if (n >= room)
            break;
        c->mfSetVarEntity(n++, o);
    }
    c->last_value = (float)n;
}

// The value itself stays 0; what the circumstance knows is in the ExData record that its Init
// procedure creates.
void TeamStateValue(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (CIdeal_Circumstance_Object* c = AsCircumstance(owner))
        c->last_value = 0;
}

static void MakeRecord(CIdealObject* owner, const char* kind)
{
    CIdeal_Circumstance_Object* c = AsCircumstance(owner);
    if (!c)
        return;
    // The circumstance owns its record, so a repeated init deletes the former one first. If
    // creation fails, ExData is null and TeamRecordOf reports no record.
    delete c->ExData;
    c->ExData = CreateExtendedData(kind);
    if (c->ExData)
        c->ExData->mpOwner = c;
}
static void CTF_C_TeamState_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { MakeRecord(o, "CTF_TeamInfo"); }
static void DOM_C_TeamState_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { MakeRecord(o, "DOM_TeamInfo"); }
void ASS_C_TeamState_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { MakeRecord(o, "ASS_TeamInfo"); }

void TeamMainCheck(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    // Result 0 lets the objective go on, where Finish would set 1. The parent and previous links
    // are cut so that the main objective stays the root.
    if (proc)
        proc->ResultFrame.i_result = 0;
    if (CIdeal_Objective_Object* m = AsObjective(owner)) {
        m->parent = nullptr;
        m->parent_objective = m->prev_main_objective = m->prev_objective = nullptr;
    }
}

// Feeds an order or information event into the bot's team record.
static void UpdateSoldier(const STeamMode& mode, CIdealObject* owner, CWorld_Event* e, bool botsOnly)
{
    if (!owner || !e)
        return;
    e->mfCheckActors();
    CSObject* actor = e->actor;
    if (!actor || !TeamMemberKnown(owner, actor))
        return;
    // Capture the flag passes botsOnly as false and takes reports from human team mates too; the
    // other two modes accept those of AI bots alone.
    if (botsOnly && e->actor_type != AI_BOT_TYPE)
        return;
    CIdealXData_TeamInfo* r = TeamRecordOf(owner, mode.teamState);
    if (!r)
        return;
    // Arguments reach the record's procedure 0 through Params. The event pointer is taken back
    // after the call, so the record does not keep it beyond the event's life.
    r->Params.entities[0] = actor;
    r->Params.event = e;
    r->mfCallProcedure(0);
    r->Params.event = nullptr;
}
static void CTF_S_UpdateSoldier(CIdealObject* o, CWorld_Event* e, CIdeal_Procedure_Object*) { UpdateSoldier(gCTFMode, o, e, false); }
static void DOM_S_UpdateSoldier(CIdealObject* o, CWorld_Event* e, CIdeal_Procedure_Object*) { UpdateSoldier(gDOMMode, o, e, true); }
void ASS_S_UpdateSoldier(CIdealObject* o, CWorld_Event* e, CIdeal_Procedure_Object*) { UpdateSoldier(gASSMode, o, e, true); }

static void CTF_Main_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { TeamMainInit(gCTFMode, o); }
static void DOM_Main_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { TeamMainInit(gDOMMode, o); }
void ASS_Main_Init(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { TeamMainInit(gASSMode, o); }

static void CTF_Commander_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    Guarded("AIF_OBJ_CTF_Commander_Check", gnCommanderCheckLine, [&] { TeamCommanderCheck(o, p); });
}
static void DOM_Commander_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    Guarded("DOM_Commander_Check", gnCommanderCheckLine, [&] { TeamCommanderCheck(o, p); });
}
void ASS_Commander_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    Guarded("AIF_OBJ_ASS_Commander_Check", gnCommanderCheckLine, [&] { TeamCommanderCheck(o, p); });
}

// These objects matter for their constructors, which run at static initialisation and hand over
// the procedure with its name. The names are strings, so renaming a function does not change them.
// Modes with equal behaviour register one function under two names.
static CAIFunction gfMyTeam(C_MyTeam, GetAIFunctionRegistry(), "C_MyTeam", 5, 10);
static CAIFunction gfCTFState(TeamStateValue, GetAIFunctionRegistry(), "CTF_C_TeamState", 5, 10);
static CAIFunction gfDOMState(TeamStateValue, GetAIFunctionRegistry(), "DOM_C_TeamState", 5, 10);
static CAIFunction gfCTFStateInit(CTF_C_TeamState_Init, GetAIFunctionRegistry(), "CTF_C_TeamState_Init", 5, 0);
static CAIFunction gfDOMStateInit(DOM_C_TeamState_Init, GetAIFunctionRegistry(), "DOM_C_TeamState_Init", 5, 0);
static CAIFunction gfCTFMainInit(CTF_Main_Init, GetAIFunctionRegistry(), "CTF_Main_Init", 3, 0);
static CAIFunction gfDOMMainInit(DOM_Main_Init, GetAIFunctionRegistry(), "DOM_Main_Init", 3, 0);
static CAIFunction gfCTFMainCheck(TeamMainCheck, GetAIFunctionRegistry(), "CTF_Main_Check", 3, 31);
static CAIFunction gfDOMMainCheck(TeamMainCheck, GetAIFunctionRegistry(), "DOM_Main_Check", 3, 31);
static CAIFunction gfCTFCommanderCheck(CTF_Commander_Check, GetAIFunctionRegistry(), "CTF_Commander_Check", 3, 31);
static CAIFunction gfDOMCommanderCheck(DOM_Commander_Check, GetAIFunctionRegistry(), "DOM_Commander_Check", 3, 31);
static CAIFunction gfCTFUpdate(CTF_S_UpdateSoldier, GetAIFunctionRegistry(), "CTF_S_UpdateSoldier", 2, 50);
static CAIFunction gfDOMUpdate(DOM_S_UpdateSoldier, GetAIFunctionRegistry(), "DOM_S_UpdateSoldier", 2, 50);

// ---------------------------------------------------------------- main objective

void TeamMainInit(const STeamMode& mode, CIdealObject* owner)
{
    CIdeal_Objective_Object* m = AsObjective(owner);
    if (!m)
        return;
    // Must come before mfGetParam, which reads the rows bound here.
    m->mfBindParams(MainParams(mode));
    // The cast drops the fraction: at time 57.8 the sum is 57.2 and 57 is stored. That is already
    // past, so the first think sends a claim.
    m->mfSetVarInt(0, (int)(m->mfGetParam(0) + std::trunc(Now())));
}

void TeamCommanderCheck(CIdealObject* owner, CIdeal_Procedure_Object* proc)
{
    gnCommanderCheckLine = 1;
    CIdeal_Objective_Object* k = AsObjective(owner);
    if (!k || !proc)
        return;
    CIdeal_Objective_Object* m = k->parent_objective;
    if (!m) {
        proc->ResultFrame.i_result = 1;
        proc->ResultFrame.s_result = "NO_PARENT_OBJ";
        return;
    }
    // Variable 1 of the main objective says whether this bot commands. A stronger claim clears it,
    // and this check then ends the commander objective.
    if (m->mfGetVarInt(1) != 1) {
        proc->ResultFrame.i_result = 1;
        proc->ResultFrame.s_result = "NOT_COMMANDER";
        return;
    }
    gnCommanderCheckLine = 2;
    // The commander objective must not stay the world's main objective; the place goes back to its
    // parent, whose upward links are cut as in TeamMainCheck.
    if (k->world && k->world->main_objective == k) {
        k->world->mfSetMainObjective(m);
        m->parent = nullptr;
        m->parent_objective = m->prev_main_objective = m->prev_objective = nullptr;
    }
    proc->ResultFrame.i_result = 0;
}

void TeamMainThink(const STeamMode& mode, CIdealObject* owner, CWorld_Event* arg)
{
    Guarded(mode.thinkLabel, gnMainThinkLine, [&] {
        gnMainThinkLine = 1;
        CIdeal_Objective_Object* m = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!m || !bot)
            return;
        const float now = Now();
        if (gServer.mfGetGameType() != mode.gameType) {
            LeaveMode(mode, m);
            return;
        }
        gnMainThinkLine = 2;
        // A claim is due when its time has come or when no claim was heard for about 3 s. Variable
        // 5 holds whole seconds, so the silence can be shorter: heard at 100.9 and stored as 100,
        // it is overdue at 103.1.
        if (m->mfGetVarInt(0) < now || m->mfGetVarInt(5) < now - 3) {
            const float pause = m->mfGetParam(1);
            // The next claim comes half to one and a half pauses later, at random: with a pause of
            // 4 at time 100.7, between 102 and 106. This spreads the claims of the team's bots.
            m->mfSetVarInt(0, (int)(std::trunc(now) + pause / 2 + pause * Fresh()));
            // The second of this claim becomes the bot's rank, so a later claimant outranks an
            // earlier one.
            m->mfSetVarInt(4, (int)now);
            const float power = m->parent_objective ? (float)m->parent_objective->mfGetVarInt(4) : 0.0f;
            // The bot may be on its own list; the copy it mails to itself is what makes it take
            // command in TeamMainEventEntry.
            for (CSObject* member : TeamMembersOf(m))
                if (TeamMemberKnown(m, member))
                    PostTeamOrder(bot, member, mode.subBase + TEAM_CLAIM, bot->s.Id, power);
        }
        gnMainThinkLine = 3;
        if (mode.beforeCommander)
            mode.beforeCommander(m, arg);
        // The hook may have freed the objective, so nothing below may touch it then.
        if (m->mfObjFree())
            return;
        gnMainThinkLine = 4;
        CIdeal_Objective_Object* k = FindUnder(m, mode.commander);
        // Brings the commander objective in line with variable 1: freed without the command,
        // created with it. A failed creation is tried again at the next think.
        if (m->mfGetVarInt(1) == 0) {
            if (k)
                k->mfFree();
        } else if (!k) {
            if ((k = m->world->mfCreateObjective(mode.commander, 1, 0, m)))
                k->mfSetNextThink(now + 0.05f);
        }
        gnMainThinkLine = 5;
        const char* role = mode.roles[TeamRole(m)];
        // Only the missing role is created. The objective of a former role is not freed here;
        // RoleCheck finishes such an objective once variable 2 differs from its role.
        if (!FindUnder(m, role))
            if (CIdeal_Objective_Object* r = m->world->mfCreateObjective(role, 1, 0, m))
                r->mfSetNextThink(now + 0.05f);
        gnMainThinkLine = 6;
        if (mode.afterRoles)
            mode.afterRoles(m, arg);
        // Reached only on a full pass; the early returns above leave the next think time alone.
        m->mfSetNextThink(now + m->mfGetParam(2));
    });
}

void TeamMainEventEntry(const STeamMode& mode, CIdealObject* owner, CWorld_Event* e)
{
    CIdeal_Objective_Object* m = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!m || !bot || !e || e->event_type != 19)
        return;
    e->mfCheckActors();
    // Subtypes are numbered from the mode's own base, so the same TEAM_ values serve all three
    // modes.
    const int sub = e->event_sub_type - mode.subBase;
    const float now = Now();
    if (sub == TEAM_CLAIM) {
        // Any claim counts as a sign of life, even a weaker one or the bot's own, and holds off
        // the silence rule in TeamMainThink.
        m->mfSetVarInt(5, (int)now);
        CIdeal_Objective_Object* k = FindUnder(m, mode.commander);
        const int rank = (int)e->power;
        if (e->actor == bot) {
            // Here the bot's own mail counts only below its rank: with variable 4 at 100, a claim
            // of rank 0 passes and an announcement of rank 100 is ignored.
            if (mode.claimByRank && !(rank < m->mfGetVarInt(4)))
                return;
            // The echo of its own announcement, treated after a stronger
            // claim made it step down, must not give the command back: two
            // commanders would take it from each other for ever. A claim
            // carries rank 0, an announcement the claim rank.
            if (!mode.claimByRank && rank > 0 && m->mfGetVarInt(1) == 0)
                return;
            if (!k) {
                k = m->world->mfCreateObjective(mode.commander, 1, 2, m);
                if (k && !mode.claimByRank)
                    k->mfSetNextThink(now + 0.05f);
            }
            m->mfSetVarInt(1, 1);
        } else if (rank > m->mfGetVarInt(4) || (rank == m->mfGetVarInt(4) && e->i_command > bot->s.Id)) {
            // With rank 100 and id 3, the bot yields to any claim of rank 101, and to one of rank
            // 100 only from a higher id such as 5. The id settles ties, so two equals cannot both
            // keep the command.
            m->mfSetVarInt(1, 0);
            if (k)
                k->mfFree();
        }
    } else if (sub >= TEAM_ROLE0 && sub <= TEAM_ROLE0 + 4) {
        m->mfSetVarInt(2, sub - TEAM_ROLE0);
    } else if (sub == TEAM_GO) {
        // Stays set until TeamCarrierSentence clears it.
        m->mfSetVarInt(3, 1);
    } else if (sub == TEAM_SET_ROLE) {
        m->mfSetVarInt(2, e->i_command);
    }
}

// ---------------------------------------------------------------- pieces of the flag modes

void TeamCarrierSentence(CIdealObject* owner, const char* carrier, const char* main, bool askFlagState)
{
    if (!owner || owner->mfClassTag() != E_IO_Sentence || !owner->world)
        return;
    SPossibleOperation* op = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    CSObject* home = FindTeamFlagBase(OwnTeam(owner));
    if (!home)
        return;
    if (askFlagState)
        FlagState(owner, home);
    CIdeal_Objective_Object* parent = op ? AsObjective(op->Parent) : nullptr;
    // The carrier objective aims at the bot's own flag base, found above even while its flag is
    // away. Without an operation the parent is null.
    if (CIdeal_Objective_Object* c = owner->world->mfCreateObjective(carrier, 1, 2, parent)) {
        STargetsFild::mfSet(c->TargetsFild.TargItem, c->TargetsFild.TargItemRef, home);
        c->TargetsFild.move_to = MOVE_TO_TARGITEM;
    }
    if (CIdealObject* m = owner->mfFindObject(main, nullptr, E_IO_Objective, true))
        m->mfSetVarInt(3, 0);
}

// Common start of the carrier checks. Null tells the caller to stop; proc gets an end code only
// when the parent is missing. since is left untouched if owner is no objective or has no bot.
CIdeal_Objective_Object* CarrierCheckHead(CIdealObject* owner, CIdeal_Procedure_Object* proc, int& since)
{
    CIdeal_Objective_Object* c = AsObjective(owner);
    if (!c || !BotOf(owner))
        return nullptr;
    c->TargetsFild.move_to = MOVE_TO_TARGITEM;
    SetMoveBits(c);
    since = c->mfGetVarInt(0);
    if (!c->parent_objective) {
        Finish(proc, "NO_PARENT_OBJ");
        return nullptr;
    }
    // Counts successive checks with a valid trace, up to 20, and falls to 0 at the first invalid
    // one. It stands still while another objective is the main one.
    if (IsMain(c))
        c->mfSetVarInt(1, c->world->Trace.is_valid == 0 ? 0 : std::min(c->mfGetVarInt(1) + 1, 20));
    return c;
}

void ProposeGoingForFlag(CIdeal_Objective_Object* c, CWorld_Event* arg, CSObject* flag)
{
    // No new proposal while the bot is already after this very flag or is landing.
    CIdeal_Objective_Object* main = c->world->main_objective;
    if (main && ((Named(main, "OB_TakeItem") && main->mfGetTargItem() == flag) || Named(main, "OB_Landing")))
        return;
    if (NearFailurePosition(FlagState(c, flag), BotOf(c)->origin, true))
        return;
    // Propose gives null without the sentence or a free operation, so the extra weight is added
    // only to a real one.
    if (SPossibleOperation* op = Propose(c, arg, "S_TakeItem", c, 3, flag, 0, 0, nullptr))
        op->plus += 1700;
}

CSObject* GuardedCarrier(CIdeal_Objective_Object* d, CIdealXData_TeamInfo* t, bool (*carries)(CSObject*))
{
    // Procedure 2 takes a role number in ints[0] and leaves that role's members in
    // Params.entities. They are copied out, as the next call on the record may overwrite them.
    t->Params.ints[0] = 0;
    t->mfCallProcedure(2);
    CSObject* listed[4];
    std::copy(t->Params.entities, t->Params.entities + 4, listed);
    CSObject* g = nullptr;
    for (CSObject* x : listed)
        if (x && TeamMemberKnown(d, x) && carries(x)) {
            g = x;
            break;
        }
    // No known carrier: the loop has no break, so the last listed member is the fallback. If that
    // one has no flag, the first slot is used: with A, B listed and B empty-handed, A is guarded.
    if (!g)
        for (CSObject* x : listed)
            if (x)
                g = x;
    if (!g)
        return nullptr;
    if (!carries(g))
        g = listed[0];
    STargetsFild::mfSet(d->TargetsFild.Carrying, d->TargetsFild.CarryingRef, g);
    return g;
}

void PrintRoleLists(CIdeal_Objective_Object* k, CIdealXData_TeamInfo* t, const char* prefix)
{
    int listed[5];
    for (int r = 0; r < 5; r++) {
        // Each pass overwrites Params, which ends up holding role 4 and its list; set the role
        // again before relying on it.
        t->Params.ints[0] = r;
        t->mfCallProcedure(2);
        listed[r] = 0;
        for (CSObject* x : t->Params.entities)
            listed[r] += x != nullptr;
    }
    k->world->mfOutPrintf("%s_COMMAND: %i %i %i %i %i\n", prefix, listed[0], listed[1], listed[2], listed[3],
                          listed[4]);
}

void AnnounceCommand(const STeamMode& mode, CIdeal_Objective_Object* k, const std::vector<CSObject*>& members,
                     bool botsOnly)
{
    CSObject* bot = BotOf(k);
    // Used without a null check, so the caller must make sure of the parent, as CommanderTurn
    // does. Unlike the claim in TeamMainThink, this mail carries the bot's own rank from variable
    // 4.
    CIdeal_Objective_Object* m = k->parent_objective;
    for (CSObject* x : members)
        if ((!botsOnly || x->ObjectType == 41) && TeamMemberKnown(k, x))
            PostTeamOrder(bot, x, mode.subBase + TEAM_CLAIM, bot->s.Id, (float)m->mfGetVarInt(4));
}

CIdeal_Objective_Object* CommanderTurn(const STeamMode& mode, CIdealObject* owner, std::vector<CSObject*>& members,
                                       bool botsOnly)
{
    CIdeal_Objective_Object* k = AsObjective(owner);
    if (!k || !BotOf(owner))
        return nullptr;
    // Set before the tests, so the objective keeps thinking even on a turn that returns null.
    k->mfSetNextThink(Now() + 0.2f);
    CIdeal_Objective_Object* m = k->parent_objective;
    if (!m || m->mfGetVarInt(1) != 1)
        return nullptr;
    // Filled only when the bot holds the command; on a null return the caller's list is unchanged.
    members = TeamMembersOf(k);
    AnnounceCommand(mode, k, members, botsOnly);
    return k;
}
