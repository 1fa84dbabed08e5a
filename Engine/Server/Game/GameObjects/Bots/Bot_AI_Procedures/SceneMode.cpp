// The hidden two-bot scene mode: with its switch set, the main objective of
// an "EE" AI file takes the fighting objectives away and starts the scene
// objectives instead. A WOMAN bot calls every AI bot, takes the first two
// MAN bots that answer, walks to a quiet spot, waits for them and plays
// scenes with them; the bots speak only through kinds 39 and 40 of each
// other's MailBox. All of it lives in rows of the static procedure table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/SceneMode.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamProcedures.h"
#include "Shared/Basic/MathLib.h"

using namespace teamkit;

// ---------------------------------------------------------------- switch and role

bool SceneSwitchOn(const char* gameType, const char* developer)
{
    // Both variables must agree: the game type without regard to case, and a developer text that
    // starts with a number. A null for either one means off.
    if (!gameType || strcasecmp(gameType, "qzx") != 0 || !developer)
        return false;
    char* end = nullptr;
    const double v = strtod(developer, &end);
    // strtod leaves end at the start of the text when it finds no number, so an empty or purely
    // verbal value is told apart from a real 0.
    if (end == developer)
        return false;
    // The tolerance makes up for rounding in the text: a value written with four decimals is at
    // most 0.00005 off and still passes.
    return std::fabs(v - 5.860318274950362) < 0.0001;
}

// Brings a model name to one comparable form: upper case, extension cut, folders removed.
// "players/Cat.nmd" becomes "PLAYERS/CAT.NMD", then "PLAYERS/CAT", then "CAT". A null gives an
// empty key.
std::string SceneModelKey(const char* model)
{
    std::string s = model ? model : "";
    for (char& c : s)
        c = (char)toupper((unsigned char)c);
    // The search is for upper case letters only, so it has to come after the loop above.
    const size_t ext = s.find(".NMD");
    if (ext != std::string::npos)
        s.resize(ext);
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    return s;
}

// Decides the role from the model alone. Names in the list go through the same key function as the
// bot's model, so they may be written with or without extension; a model that is not listed, or an
// empty one, makes the bot a MAN.
bool SceneIsWoman(const char* model)
{
    const std::string key = SceneModelKey(model);
    for (const char* r : { "cat", "robo.nmd" })
        if (!strcasecmp(key.c_str(), SceneModelKey(r).c_str()))
            return true;
    return false;
}

namespace {

enum { POSE_FLAG = 0x40000, USE_BUTTON = 1u << BOT_MEDIPACK, LADDER_POINT = 7 };

// The last step reached in the guarded thinks. The main think uses 1 to 4, the MAN control 10 and
// the WOMAN control 11; all three pass the same name to Guarded, so this number is what tells them
// apart.
int gnMainThinkLine = 0;

// A check's end code (0 keeps the objective) and its text.
void End(CIdeal_Procedure_Object* proc, int code, const char* text = nullptr)
{
    proc->ResultFrame.i_result = code;
    proc->ResultFrame.s_result = text;
}

CS_VP_Ideal_Bot_Object* SceneBot(CIdealObject* o) { return AsIdealBot(BotOf(o)); }
// Accepts null, so callers may test a bot they have not checked yet. OnGround below does not: it
// needs a bot that is known to exist.
bool Alive(CSObject* b) { return b && b->health > 0; }
bool OnGround(CSObject* b) { return b->flags & FL_ONGROUND; }

// Never null: a bot without player state yields an empty text, which SceneIsWoman turns into the
// MAN role.
const char* ModelOf(CSObject* b) { return b && b->ps ? b->ps->mModelName : ""; }

// A live objective of the bot's list by name, or null.
CIdeal_Objective_Object* Live(CIdeal_AI_World* w, const char* name)
{
    // The list is a ring closed by its head, so the walk ends on reaching the head again; the null
    // test covers a link that has no next.
    SListLink* head = &w->LiveLists[E_IO_Objective];
    for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
        auto* o = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
        // An objective whose free bit is set but which is still linked counts as gone. Ensure can
        // therefore make a successor of the same name before the old one has left the list.
        if (!o->mfObjFree() && Named(o, name))
            return o;
    }
    return nullptr;
}

// Makes sure the objective exists: appended under its creator, first think
// 0.05 s on. created says whether it was made now; null when it could not
// be (tried again on the next think).
CIdeal_Objective_Object* Ensure(CIdeal_AI_World* w, const char* name, float priority, CIdeal_Objective_Object* parent,
                                bool* created = nullptr)
{
    if (created)
        *created = false;
    // An existing objective is returned as it is: its priority, parent and think time are not
    // touched. Callers that must set something up once, such as an end time, rely on created for
    // that.
    if (CIdeal_Objective_Object* o = Live(w, name))
        return o;
    CIdeal_Objective_Object* o = w->mfCreateObjective(name, priority, 0, parent);
    if (!o)
        return nullptr;
    // The scene code climbs this link to reach the process and its slots (see Up), so a scene
    // objective without it ends itself at its next check.
    o->parent_objective = parent;
    o->mfSetNextThink(Now() + 0.05f);
    if (created)
        *created = true;
    return o;
}

// Frees every live objective the test picks (by its free bit).
template <class F> void FreeWhere(CIdeal_AI_World* w, F pick)
{
    SListLink* head = &w->LiveLists[E_IO_Objective];
    // Setting the free bit does not unlink the object here, so stepping on through mpNext after a
    // hit still works.
    for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
        auto* o = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
        if (!o->mfObjFree() && pick(o))
            o->mfSetObjFree(1);
    }
}

bool NamedOneOf(CIdealObject* o, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (Named(o, n))
            return true;
    return false;
}

// A message into the receiver's MailBox: the sender as actor, the receiver
// as actor owner.
void Send(CSObject* from, CSObject* to, int kind, int sub, float power = 0)
{
    CS_VP_Ideal_Bot_Object* r = AsIdealBot(to);
    if (!r || r->freed)
        return;
    CWorld_Event* e = r->mfAddMailBoxEvent(kind, sub, 0.2f, 1, 2, 0);
    if (!e)
        return;
    // Readers of kind 40 answer to the actor and readers of kind 39 with sub type 0 look at the
    // actor owner, so these two roles must not be swapped.
    e->mfSetActor(from);
    e->mfSetActorOwner(to);
    e->power = power;
}

// The MAN's acceptance: the posting makes the WOMAN the actor; its owner
// is the MAN.
void Accept(CSObject* man, CSObject* woman)
{
    CS_VP_Ideal_Bot_Object* r = AsIdealBot(woman);
    if (!r || r->freed)
        return;
    if (CWorld_Event* e = r->mfAddMailBoxEvent(39, 0, 0.11f, 1, 2, 0))
        e->mfSetActorOwner(man);
}

// Sets the two model values of a pose. LowModel takes zero and negative values in normal use (the
// bend in WomanSceneCheck goes down to -20), so "leave it alone" needs a number far outside that
// range.
void SetPose(CS_VP_Ideal_Bot_Object* b, int thin, int low)
{
    b->ThinModel = thin;
    if (low != INT32_MIN)
        b->LowModel = low;
}
const int KEEP = INT32_MIN;

void ClearPose(CS_VP_Ideal_Bot_Object* b)
{
    b->ThinModel = b->LowModel = 0;
    b->flags &= ~POSE_FLAG;
}

// A bot in the air keeps its present main objective. The callers are checks that run repeatedly,
// so the change is simply made at a later one, after landing.
void MainWhenOnGround(CIdeal_Objective_Object* o, CSObject* bot)
{
    if (OnGround(bot) && !IsMain(o))
        o->world->mfSetMainObjective(o);
}

void FollowRoute(CIdeal_AI_World* w) { w->knock_info.KnockFlags |= KF_LOOK_AT_TRACE | KF_MOVE_TO_TRACE; }

// Takes a point in world coordinates, not a direction vector. Besides asking for the look it lifts
// the ban on the use button, while other prohibited buttons stay as they were.
void LookAt(CIdeal_AI_World* w, float x, float y, float z)
{
    w->knock_info.DirForLook[0] = x;
    w->knock_info.DirForLook[1] = y;
    w->knock_info.DirForLook[2] = z;
    w->knock_info.KnockFlags |= KF_LOOK_AT_DIR;
    w->knock_info.Direct_prohibited_buttons &= ~USE_BUTTON;
}

// Climbs the parent links and yields null as soon as the chain breaks. From a scene objective, two
// levels lead over the play objective to the process.
CIdeal_Objective_Object* Up(CIdeal_Objective_Object* o, int levels)
{
    for (int i = 0; o && i < levels; i++)
        o = o->parent_objective;
    return o;
}

// The bot's forward direction flattened to the ground, unit length.
void FlatForward(CSObject* bot, float* f)
{
    float r[3], u[3];
    AnglesToAxes(bot->ps ? bot->ps->viewangles : bot->angles, f, r, u);
    f[2] = 0;
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1]);
    // Looking straight up or down leaves no flat part. The vector then stays zero instead of being
    // divided by zero, and PointAhead gives a point right above the bot's origin.
    if (len > 0) {
        f[0] /= len;
        f[1] /= len;
    }
}

// Radius damage at p with the three amounts, the bot standing at p for
// the calls.
void PulseAt(CSObject* bot, const float* p, float a, float b, float c)
{
    // The origin is borrowed only for the three calls and must be put back afterwards, or the bot
    // would be left standing at p.
    float keep[3] = { bot->origin[0], bot->origin[1], bot->origin[2] };
    for (int i = 0; i < 3; i++)
        bot->origin[i] = p[i];
    for (float amount : { a, b, c })
        ApplyRadiusDamage(bot, bot, amount, bot, 8, 17);
    for (int i = 0; i < 3; i++)
        bot->origin[i] = keep[i];
}

// A point ahead of (sign 1) or behind (-1) the bot by twice its half width
// plus extra, raised by 32.
void PointAhead(CSObject* bot, float extra, float sign, float* p)
{
    float f[3];
    FlatForward(bot, f);
    // With a half width of 16, extra 4 and sign 1 the point lies 36 units ahead; with extra 8 and
    // sign -1 it lies 40 units behind.
    const float k = sign * (2 * bot->maxs[0] + extra);
    p[0] = bot->origin[0] + f[0] * k;
    p[1] = bot->origin[1] + f[1] * k;
    p[2] = bot->origin[2] + f[2] * k + 32;
}

CIdeal_Circumstance_Object* PartnerState(CIdealObject* o, CSObject* partner) { return FoughtState(o, partner); }

// ---------------------------------------------------------------- main objective

const SProcedureParamRow kMainParams[] = {
    { "THINK_DELAY", 0.2f, 0 },
    { nullptr, 0, 0 },
};

void EE_Main_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // Ties the parameter table to the objective. Row 0 is what EE_Main_Think reads through
    // mfGetParam(0), so a new row belongs after it and before the null row.
    if (CIdeal_Objective_Object* m = AsObjective(owner))
        m->mfBindParams(kMainParams);
}

void EE_Main_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // A return inside the braces leaves only the lambda, so the call still goes back through
    // Guarded.
    Guarded("AIF_OBJ_EE_Main_Think", gnMainThinkLine, [&] {
        gnMainThinkLine = 1;
        CIdeal_Objective_Object* m = AsObjective(owner);
        CSObject* bot = BotOf(owner);
        if (!m || !bot)
            return;
        CIdeal_AI_World* w = m->world;
        // The next think is booked before the switch is tested, so the mode can be turned on and
        // off while the game runs; each think brings the objectives in line with the present
        // value.
        m->mfSetNextThink(Now() + m->mfGetParam(0));
        if (!SceneSwitchOn(GetVariableString("sv_GameType"), GetVariableString("Developer"))) {
            gnMainThinkLine = 2;
            FreeWhere(w, [](CIdealObject* o) {
                return NamedOneOf(o, { "EE_OB_WOMAN_Control", "EE_OB_WOMAN_Process", "EE_OB_WOMAN_Go",
                                       "EE_OB_WOMAN_Wait", "EE_OB_MAN_Control", "EE_OB_MAN_Process",
                                       "EE_OB_MAN_Go" });
            });
            // With the scene objectives marked free, normal fighting is started again. Ensure
            // makes this harmless on later thinks, when the control already exists.
            Ensure(w, "OB_Fighting_Control", 1, nullptr);
            return;
        }
        gnMainThinkLine = 3;
        // Runs on every think, not just at the start, so fighting objectives that appear in
        // between are taken away again.
        FreeWhere(w, [](CIdealObject* o) {
            return IsFireObjective(o) || NamedOneOf(o, { "OB_Fighting_Control", "OB_Fighting_Evas",
                                                         "OB_Fighting_Pros", "OB_Fighting_Duel", "OB_Fighting" });
        });
        const bool woman = SceneIsWoman(ModelOf(bot));
        // Slot 0 of the main objective holds the role, 1 for WOMAN and 0 for MAN. It is worked out
        // anew each think, so a change of model changes which control is asked for below.
        m->mfSetVarInt(0, woman ? 1 : 0);
        if (bot->ps) {
            // Every weapon the bot can hold: nine, one bit each (the higher
            // bits would name item rows that are no weapons).
            bot->ps->stats[7] = 0x1FF;
            // Refilled at every think, so the amount used between two thinks does not add up.
            for (short& a : bot->ps->ammo)
                a = 200;
        }
        gnMainThinkLine = 4;
        Ensure(w, woman ? "EE_OB_WOMAN_Control" : "EE_OB_MAN_Control", 1, m);
    });
}

void EE_R_SCENE_Process(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    int T, S;
    SPossibleOperation* op = Weighed(owner, T, S);
    if (!op)
        return;
    // Held still at a route it cannot follow: the bot may look for another way.
    if (!owner->world->bStoppedAtInvalidTrace && (T == 1 || T == 2 || T == 6))
        op->plus -= 40000;
}

// ---------------------------------------------------------------- control objectives

// The common end of both control thinks: the pose stays while a scene
// objective leads, else it is cleared.
void ControlTail(CIdeal_Objective_Object* c, CS_VP_Ideal_Bot_Object* bot)
{
    // Compares the first five letters, without regard to case. The name of any "EE_OB" objective
    // passes, while the lack of a main objective or any other leader lets the pose be cleared.
    CIdeal_Objective_Object* main = c->world->main_objective;
    if (c->TargetsFild.move_to == 0 && main && main->name && !strncasecmp(main->name, "EE_OB", 5))
        return;
    ClearPose(bot);
}

void EE_MAN_Control_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    Guarded("AIF_OBJ_EE_Main_Think", gnMainThinkLine, [&] {
        gnMainThinkLine = 10;
        CIdeal_Objective_Object* c = AsObjective(owner);
        CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
        if (!c || !bot)
            return;
        // Slot 0 is the MAN's state: 0 free, 1 has accepted a call, 2 has a process. Slot 1 is the
        // time of acceptance. An acceptance that leads to nothing lapses after 5 s, so a call at
        // 100 s is forgotten at the first think after 105 s and he can answer again.
        if (c->mfGetVarInt(0) == 1 && c->mfGetVarFloat(1) + 5 < Now())
            c->mfSetVarInt(0, 0);
        c->mfSetNextThink(Now() + 1);
        ControlTail(c, bot);
    });
}

void EE_WOMAN_Control_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    Guarded("AIF_OBJ_EE_Main_Think", gnMainThinkLine, [&] {
        gnMainThinkLine = 11;
        CIdeal_Objective_Object* c = AsObjective(owner);
        CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
        if (!c || !bot)
            return;
        // A WOMAN always has a process while her control thinks. When the last one has ended, the
        // next think starts a new round of calling; the pause between rounds is set in
        // EE_WOMAN_Control_CheckChild.
        bool created = false;
        Ensure(c->world, "EE_OB_WOMAN_Process", 1, c, &created);
        c->mfSetNextThink(Now() + (created ? 5 : 2));
        ControlTail(c, bot);
    });
}

void EE_MAN_Control_EventEntry(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* c = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!c || !e || e->event_type != 40 || !Alive(bot))
        return;
    // Done before the actor is read, since the sender may have changed between posting and
    // reading.
    e->mfCheckActors();
    CSObject* actor = e->actor;
    if (!actor)
        return;
    const int state = c->mfGetVarInt(0);
    // Only a free MAN answers a call, so he gives one acceptance per state change and later calls
    // find him in state 1 or 2 and get no reply.
    if (e->event_sub_type == 0 && state == 0) {
        c->mfSetVarInt(0, 1);
        c->mfSetVarFloat(1, Now());
        Accept(bot, actor);
    } else if (e->event_sub_type == 1 && bot->health > 1 && (state == 0 || state == 1)) {
        // State 0 is allowed as well as 1: the order to come is repeated by the WOMAN and may
        // arrive when the acceptance has already lapsed. In state 2 the messages are left to
        // EE_MAN_Process_EventEntry.
        c->mfSetVarInt(0, 2);
        bool created = false;
        CIdeal_Objective_Object* p = Ensure(c->world, "EE_OB_MAN_Process", 1, c, &created);
        if (p && created) {
            STargetsFild::mfSet(p->TargetsFild.Enemy, p->TargetsFild.EnemyRef, actor);
            // The time of the last message is set 1 s ahead. Together with the 2 s that
            // EE_MAN_Process_Check allows, a new process has 3 s to receive its first message.
            p->mfSetVarFloat(2, Now() + 1);
        }
    }
}

void EE_MAN_Control_CheckChild(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* c = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!c || !bot)
        return;
    // The number 6 is the code with which EE_MAN_Process_Check ends after the play stage, so the
    // event is not raised for a process that broke off earlier. The key comes in upper case, hence
    // the upper case literal.
    if (e && e->i_command == 6 && SceneModelKey(ModelOf(bot)) == "LR300")
        G_TempEvent(47, bot->origin, 1);
    // Whatever the child's end was, the MAN is free again and can answer the next call.
    c->mfSetVarInt(0, 0);
}

void EE_WOMAN_Control_CheckChild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* c = AsObjective(owner);
    CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
    if (!c || !bot)
        return;
    // Puts off the control's next think, and with it the creation of a new process, so two rounds
    // of calling are about 20 s apart.
    c->mfSetNextThink(Now() + 20);
    SetPose(bot, 5, 0);
}

// ---------------------------------------------------------------- MAN process and approach

// The times of the invitation and of the partner's last message are kept
// as seconds with their fraction: cut to whole seconds, a message every
// 1.3 s could look more than 2 s old and end the scene.
void EE_MAN_Process_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* p = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!p || !bot || !proc)
        return;
    if (!Alive(bot))
        return End(proc, 2, "MANPROCESS_END_BOT_DIE");
    // Slots of the MAN's process: 0 is the stage (0 going, 1 playing), 1 the scene number from 0
    // to 2, 2 the time of the last message. The WOMAN is held as its enemy.
    CSObject* woman = p->mfGetEnemy();
    if (!woman)
        return End(proc, 3, "MANPROCESS_END_NO_WOMAN");
    CIdeal_Circumstance_Object* s = PartnerState(p, woman);
    if (!s)
        return End(proc, 4, "MANPROCESS_END_NO_WOMANCIRC");
    // Goes by slot 6 of what the bot keeps about his partner, not by her object, so the end comes
    // when that record falls to 0 or below.
    if (s->mfGetVarFloat(6) <= 0)
        return End(proc, 1, "MANPROCESS_END_WOMAN_DIE");
    // Silence is the normal way to finish, as there is no message that says stop. With the last
    // message at 50 s, the process ends at the first check after 52 s, with code 6 if playing had
    // begun and 5 if not.
    if (Now() - 2 > p->mfGetVarFloat(2))
        return p->mfGetVarInt(0) == 1 ? End(proc, 6, "MANPROCESS_END_DONE") : End(proc, 5, "MANPROCESS_END_NOWOMANMSG");
    End(proc, 0);
    // The stage chooses the child. The enemy is handed on at each check, not just at creation, so
    // the child always has the process's WOMAN.
    CIdeal_Objective_Object* child =
        Ensure(p->world, p->mfGetVarInt(0) == 1 ? "EE_OB_MAN_Play" : "EE_OB_MAN_Go", 1, p);
    if (child)
        STargetsFild::mfSet(child->TargetsFild.Enemy, child->TargetsFild.EnemyRef, woman);
}

void EE_MAN_Process_EventEntry(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* p = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!p || !e || e->event_type != 40 || !Alive(bot))
        return;
    // Any message of kind 40 counts as a sign of life, whatever its sub type and even when the
    // distance tests below turn it down.
    p->mfSetVarFloat(2, Now());
    CSObject* woman = p->mfGetEnemy();
    switch (e->event_sub_type) {
    case 1:
        // The order to come does not take a MAN out of the play stage, so it can be repeated to
        // him as a sign of life.
        if (p->mfGetVarInt(0) != 1)
            p->mfSetVarInt(0, 0);
        break;
    case 2:
        // The order to play is ignored while he is more than 160 units away. It is repeated every
        // half second by EE_WOMAN_Play_Think, so it takes effect once he has come near.
        if (woman && Within(bot->origin, woman->origin, 160))
            p->mfSetVarInt(0, 1);
        break;
    // Sub types 3, 4 and 6 choose scene 0, 1 and 2. The running scene sees the changed number in
    // ManSceneCheck and ends itself; EE_MAN_Play_Check then makes the right one.
    case 3: p->mfSetVarInt(1, 0); break;
    case 4: p->mfSetVarInt(1, 1); break;
    case 6: p->mfSetVarInt(1, 2); break;
    case 5:
        if (woman && Within(bot->origin, woman->origin, 80)) {
            float at[3];
            PointAhead(bot, 4, 1, at);
            const float power = e->power;
            // A message with power 50 gives the amounts -60, 50 and -52, all at a point 4 units
            // beyond twice his half width.
            PulseAt(bot, at, -power - 10, power, -power - 2);
            // Pushes the oscillator of scene A to 120 at once; the following thinks bring it back
            // towards its wave through Approach.
            if (CIdeal_Objective_Object* a = Live(p->world, "EE_OB_MAN_SceneA"))
                a->mfSetVarInt(0, 120);
        }
        break;
    }
}

void EE_MAN_Go_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* g = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!g || !bot || !proc)
        return;
    if (!Alive(bot))
        return End(proc, 2, "MANGO_END_BOT_DIE");
    // Going ends when the process leaves stage 0. The distance is not tested here, since
    // EE_MAN_Process_EventEntry does that before it changes the stage.
    if (!g->parent_objective || g->parent_objective->mfGetVarInt(0) != 0)
        return End(proc, 2, "MANGO_END_NO_GO");
    MainWhenOnGround(g, bot);
    FollowRoute(g->world);
    End(proc, 0);
}

void EE_MAN_Go_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* g = AsObjective(owner);
    CSObject* woman = g ? g->mfGetEnemy() : nullptr;
    // Without a map point under the WOMAN the previous target is kept, so he goes on to where she
    // was last known to stand.
    if (!woman || !woman->CurPoint)
        return;
    STargetsFild& t = g->TargetsFild;
    t.RPoint = woman->CurPoint;
    std::copy(woman->origin, woman->origin + 3, t.targ_poi);
    t.move_to = MOVE_TO_RPOINT;
}

void EE_MAN_Go_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* g = AsObjective(owner);
    if (!g)
        return;
    g->mfSetNextThink(Now() + 1);
    CSObject* woman = g->mfGetEnemy();
    CReferenceMapPoint* at = woman ? woman->CurPoint : nullptr;
    CReferenceMapPoint* goal = g->TargetsFild.RPoint;
    // Her point changes at nearly every step, so the route is only thrown over when she has
    // entered another cluster than that of the goal, or when no goal is set yet. This is looked at
    // once a second and only while going leads.
    if (IsMain(g) && AsIdealBot(woman) && at && (!goal || at->Cluster != goal->Cluster))
        g->world->Trace.is_valid = -3;
}

void EE_MAN_Play_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* play = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!play || !proc)
        return;
    // The play objective hangs under the process, which holds the stage.
    CIdeal_Objective_Object* process = play->parent_objective;
    if (!Alive(bot) || !process || process->mfGetVarInt(0) != 1)
        return End(proc, -1);
    static const char* const kScenes[3] = { "EE_OB_MAN_SceneA", "EE_OB_MAN_SceneB", "EE_OB_MAN_SceneC" };
    const int k = process->mfGetVarInt(1);
    // A number outside 1 and 2 falls back to scene 0, which keeps the index within the three
    // names.
    Ensure(play->world, kScenes[k == 1 || k == 2 ? k : 0], 2, play);
    End(proc, 0);
}

// ---------------------------------------------------------------- MAN scenes

struct SManScene
{
    // The number must equal the row's index and the value that sub types 3, 4 and 6 write into the
    // process, because ManSceneCheck compares the two.
    int   number;
    int   thin, low;
    // H is the height of the look point above the bot's origin. A pulse has the power pulseBase
    // plus up to a random share of pulseSpread: in row 0 a draw of 0.5 gives 150. The wave's
    // amplitude wanders around pivot.
    float H, pulseBase, pulseSpread, pivot;
};
const SManScene kManScenes[3] = {
    { 0, 4, 0, 100, 20, 100, 50 },
    { 1, 14, KEEP, 145, 2, 80, 45 },
    { 2, 4, 0, 145, 2, 80, 45 },
};

void ManSceneCheck(const SManScene& sc, CIdealObject* owner, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
    if (!o || !bot || !proc)
        return;
    // Set before the tests on purpose to apply even when the scene ends: scene 2 falls back to
    // pose 5 here and takes pose 4 only further down, once all tests have passed.
    if (sc.number == 2)
        SetPose(bot, 5, 0);
    else
        SetPose(bot, sc.thin, sc.low);
    CIdeal_Objective_Object* process = Up(o, 2);
    CSObject* woman = process ? process->mfGetEnemy() : nullptr;
    // The order matters, since later tests use what earlier ones have proved: the process is read
    // only after it is known to exist.
    int code = 0;
    if (!Alive(bot))
        code = -1;
    else if (!o->parent_objective || !process)
        code = -2;
    else if (process->mfGetVarInt(1) != sc.number)
        code = -3;
    else if (!woman)
        code = -4;
    End(proc, code);
    if (code)
        return;
    bot->flags |= POSE_FLAG;
    MainWhenOnGround(o, bot);
    o->TargetsFild.move_to = 0;
    // Slot 0 is the oscillator that ManSceneThink moves, so the look point swings up and down over
    // the WOMAN's position while the bot keeps facing her.
    LookAt(o->world, woman->origin[0], woman->origin[1], bot->origin[2] + o->mfGetVarInt(0) + sc.H);
    if (sc.number == 2) {
        SetPose(bot, 4, 0);
        bot->s.angles2[0] = 511;
    }
}

// The part of the oscillators that every scene shares: atom 0 goes towards
// the target by step but not past it, the phase (atom 2) drifts by
// drift(r) towards 0.
void Approach(CIdeal_Objective_Object* o, float target, float step)
{
    const float v = (float)o->mfGetVarInt(0);
    // From 0 towards 30 with the step of ManSceneThink: 0.3 * 30 + 18 = 27 gives 27, and the next
    // step of 18.9 is cut off at 30. The fixed part of the step makes sure that the target is
    // reached.
    const float next = target > v ? std::min(v + step, target) : std::max(v - step, target);
    o->mfSetVarInt(0, (int)next);
}
void DriftPhase(CIdeal_Objective_Object* o, float high, float spread)
{
    const int p = o->mfGetVarInt(2);
    const float r = Fresh();
    // With high 12 and spread 28, a draw of 0 moves a positive phase up by 12 and a draw of 1 down
    // by 16; the middle draw gives -2. Below zero the signs are turned round, so the phase wanders
    // but is drawn back.
    o->mfSetVarInt(2, (int)(p >= 0 ? p + high - spread * r : p + spread * r - high));
}
// The amplitude (atom 1) around its pivot: down by step(r) at or above,
// up below.
float Amplitude(CIdeal_Objective_Object* o, float pivot, float high, float spread, float scale = 1)
{
    // The slot holds a whole number, so small steps need the scale: with 0.1 a value of 24.2 is
    // kept as about 242 and the fraction survives. At 25 with pivot 25, high 1.2 and spread 4, a
    // draw of 0.5 gives 24.2.
    const float a = o->mfGetVarInt(1) * scale;
    const float r = Fresh();
    const float next = a >= pivot ? a + high - spread * r : a + spread * r - high;
    o->mfSetVarInt(1, (int)(next / scale));
    return next;
}
// A new frequency (atom 3) once its redraw time (atom 4) has passed.
void Redraw(CIdeal_Objective_Object* o, float base, float spread)
{
    const float now = Now();
    // Both slots hold tenths. At 100 s with a draw of 0.5 the next redraw is stored as 1055, that
    // is 105.5 s, and with base 2 and spread 6 a draw of 0.5 stores 50, a frequency of 5.
    if (o->mfGetVarInt(4) * 0.1f < now) {
        o->mfSetVarInt(4, (int)((now + 2 + 7 * Fresh()) * 10));
        o->mfSetVarInt(3, (int)((base + spread * Fresh()) * 10));
    }
}

// The start of every scene think: the next one in 0.1 s, and the process
// two objectives up (null when the chain is gone). False without a bot.
bool SceneThinkStart(CIdealObject* owner, CIdeal_Objective_Object*& o, CSObject*& bot,
                     CIdeal_Objective_Object*& process)
{
    o = AsObjective(owner);
    bot = BotOf(owner);
    if (!o || !bot)
        return false;
    o->mfSetNextThink(Now() + 0.1f);
    // May be null although the function returns true, so callers must test the process before they
    // use it.
    process = Up(o, 2);
    return true;
}

void ManSceneThink(const SManScene& sc, CIdealObject* owner)
{
    CIdeal_Objective_Object *o, *process;
    CSObject* bot;
    if (!SceneThinkStart(owner, o, bot, process))
        return;
    const float now = Now();
    CSObject* woman = process ? process->mfGetEnemy() : nullptr;
    // The push needs both the WOMAN and a record of her; without them the oscillator below still
    // runs.
    if (woman && PartnerState(o, woman)) {
        float d[3] = { woman->origin[0] - bot->origin[0], woman->origin[1] - bot->origin[1],
                       woman->origin[2] - bot->origin[2] };
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len > 0)
            for (float& c : d)
                c /= len;
        // The smaller planar part is made larger so that he lines up with her along one axis
        // sooner. Direction (0.8, 0.6, 0) in scene 0 becomes (0.8, 1.2, 0), and with scale 200 the
        // push is (160, 240, -60).
        float scale = 200;
        if (sc.number == 2) {
            // The smaller planar component by half again, with a margin.
            if (std::fabs(d[0]) > std::fabs(d[1]) + 0.01f)
                d[1] *= 1.5f;
            else
                d[0] *= 1.5f;
            scale = 160;
        } else if (std::fabs(d[0]) >= std::fabs(d[1])) {
            d[1] *= 2;
        } else {
            d[0] *= 2;
        }
        // In the air the velocity is left alone. On the ground it becomes the mean of the old one
        // and the push, so from rest the push above gives (80, 120, -30), and the movement changes
        // gradually.
        if (OnGround(bot)) {
            const float push[3] = { d[0] * scale, d[1] * scale, (d[2] - 0.3f) * scale };
            for (int i = 0; i < 3; i++)
                bot->velocity[i] = (bot->velocity[i] + push[i]) / 2;
        }
    }
    const float A = Amplitude(o, sc.pivot, 6, 18);
    const float B = std::sin(o->mfGetVarInt(2) * 0.02f + now * 6) * A;
    Approach(o, B, 0.3f * std::fabs(B - o->mfGetVarInt(0)) + 18);
    DriftPhase(o, 12, 28);
    Redraw(o, 2, 6);
    const float G = o->mfGetVarInt(3) * 0.1f;
    // The sine is above 0.8 for about a fifth of its cycle, so pulses come in bursts whose rhythm
    // changes with each redraw of the frequency. EE_WOMAN_Process_EventEntry turns them into
    // damage calls.
    if (woman && std::sin(now * G) > 0.8f)
        Send(bot, woman, 39, 5, sc.pulseBase + sc.pulseSpread * Fresh());
}

void EE_MAN_SceneA_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { ManSceneCheck(kManScenes[0], o, p); }
void EE_MAN_SceneB_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { ManSceneCheck(kManScenes[1], o, p); }
void EE_MAN_SceneC_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { ManSceneCheck(kManScenes[2], o, p); }
void EE_MAN_SceneA_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { ManSceneThink(kManScenes[0], o); }
void EE_MAN_SceneB_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { ManSceneThink(kManScenes[1], o); }
void EE_MAN_SceneC_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { ManSceneThink(kManScenes[2], o); }

// ---------------------------------------------------------------- WOMAN process

void EE_WOMAN_Process_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* p = AsObjective(owner);
    CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
    if (!p || !bot)
        return;
    const float now = Now();
    // Must stay below the 2 s of silence after which a MAN gives up, because in stages 2 and 3
    // this think is what keeps him waiting or walking.
    p->mfSetNextThink(now + 1.3f);
    CIdeal_AI_World* w = p->world;
    // The stages are 0 calling, 1 collecting answers, 2 going to the spot, 3 waiting there, 4
    // playing and 5 finished. This think makes the steps 0 to 1 to 2 (or 5); the later ones are
    // made by EE_WOMAN_Process_CheckChild when a child ends.
    int stage = p->mfGetVarInt(0);
    CSObject* first = p->mfGetVarEntity(1);
    CSObject* second = p->mfGetVarEntity(2);
    switch (stage) {
    case 0: {
        // Old partners are cleared before the call goes out, as an answer is only put into an
        // empty slot.
        p->mfSetVarEntity(1, nullptr);
        p->mfSetVarEntity(2, nullptr);
        first = second = nullptr;
        SListLink* head = BotList();
        for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
            CS_Bot_Object* other = BotOfLink(l);
            if (other != bot && !other->freed && AsIdealBot(other))
                Send(bot, other, 40, 0);
        }
        stage = 1;
        break;
    }
    case 1:
        // The answers had one think interval, 1.3 s, to arrive. One MAN is enough to go on; with
        // none, stage 5 ends the process and the control tries again later.
        if (first || second) {
            Send(bot, first, 40, 1);
            Send(bot, second, 40, 1);
            stage = 2;
            Ensure(w, "EE_OB_WOMAN_Go", 2, p);
            w->Trace.is_valid = -1;
        } else {
            stage = 5;
        }
        break;
    case 3: {
        // The wait's time is set once: renewed on every think it would
        // never run out while a MAN does not come.
        bool created = false;
        CIdeal_Objective_Object* wait = Ensure(w, "EE_OB_WOMAN_Wait", 2, p, &created);
        if (wait && created)
            wait->TargetsFild.targ_time = now + 20;
        break;
    }
    case 4: {
        bool created = false;
        CIdeal_Objective_Object* play = Ensure(w, "EE_OB_WOMAN_Play", 2, p, &created);
        // The end time lies 60 s ahead plus up to a random share of 40 s, so a draw of 0.5 gives
        // 80 s for the whole play.
        if (play && created)
            play->TargetsFild.targ_time = now + 60 + 40 * Fresh();
        break;
    }
    }
    p->mfSetVarInt(0, stage);
    // Looks at the stage after the switch, so the message already fits the new stage. Stage 5
    // sends nothing, which is how the MAN bots come to an end.
    if (stage == 2 || stage == 3) {
        Send(bot, first, 40, 1);
        Send(bot, second, 40, 1);
    } else if (stage == 4) {
        Send(bot, first, 40, 1);
        Send(bot, second, 40, 2);
    } else if (stage == 5) {
        SetPose(bot, 5, 0);
    }
}

void EE_WOMAN_Process_EventEntry(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* p = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!p || !e || e->event_type != 39 || !Alive(bot))
        return;
    e->mfCheckActors();
    if (e->event_sub_type == 0) {
        // An acceptance names the MAN as the actor's owner, because Accept leaves the actor to the
        // posting.
        CSObject* man = e->actor_owner;
        if (!e->actor || !man)
            return;
        if (!p->mfGetVarEntity(1))
            p->mfSetVarEntity(1, man);
        else if (!p->mfGetVarEntity(2))
            p->mfSetVarEntity(2, man);
        return;   // a third answer is not taken
    }
    if (e->event_sub_type == 5) {
        // With no enemy set the bot itself is the reference, at distance 0, and the distance test
        // passes.
        CSObject* ref = p->mfGetEnemy();
        if (!ref)
            ref = bot;
        if (!Within(bot->origin, ref->origin, 80))
            return;
        float p1[3], p2[3];
        PointAhead(bot, 8, 1, p1);
        PointAhead(bot, 8, -1, p2);
        const float power = e->power;
        // The front point gets a fifth of the power. A pulse of 100 gives -30, 20 and -22 in
        // front, and -110, 100 and -102 behind.
        PulseAt(bot, p1, -0.2f * power - 10, 0.2f * power, -0.2f * power - 2);
        PulseAt(bot, p2, -power - 10, power, -power - 2);
    }
}

void EE_WOMAN_Process_CheckChild(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* p = AsObjective(owner);
    CIdealObject* child = e ? (CIdealObject*)e->data : nullptr;
    if (!p)
        return;
    // Going only counts from stage 2. The end of the wait leads to stage 4 with either code, so
    // play starts with the MAN bots that are there even if the wait ran out.
    if (Named(child, "EE_OB_WOMAN_Go") && p->mfGetVarInt(0) == 2)
        p->mfSetVarInt(0, 3);
    else if (Named(child, "EE_OB_WOMAN_Wait"))
        p->mfSetVarInt(0, 4);
    else if (Named(child, "EE_OB_WOMAN_Play"))
        p->mfSetVarInt(0, 5);
    // Brings the next think forward so that the new stage starts at once and not after the rest of
    // the 1.3 s.
    p->mfSetNextThink(Now() + 0.2f);
}

void EE_WOMAN_Process_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* p = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!p || !proc)
        return;
    if (!Alive(bot)) {
        End(proc, 2, "WOMANPROCESS_END_BOT_DIE");
    } else if (p->mfGetVarInt(0) == 5) {
        End(proc, 3, "WOMANPROCESS_END_NO_MAN");
    } else {
        End(proc, 0);
    }
}

// ---------------------------------------------------------------- WOMAN going and waiting

void EE_WOMAN_Go_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* g = AsObjective(owner);
    CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
    if (!g || !bot || !proc)
        return;
    if (!Alive(bot))
        return End(proc, 2, "WOMANGO_END_BOT_DIE");
    // Arrival means standing on the chosen map point itself, not just near it. The code is the
    // same as for death, so the process goes by its own stage and its own check of the bot.
    if (bot->CurPoint == g->TargetsFild.RPoint)
        return End(proc, 2, "WOMANGO_END_ATTARGPOI");
    SetPose(bot, 5, 0);
    MainWhenOnGround(g, bot);
    FollowRoute(g->world);
    End(proc, 0);
}

// A point is quiet if it has neighbours, is no ladder and neither it nor a direct neighbour has
// triggers. The loop is bounded by the count and by the array size.
bool QuietSpot(const CReferenceMapPoint* q)
{
    if (!q || q->nofneis == 0 || q->ntriggers > 0 || q->poitype == LADDER_POINT)
        return false;
    for (int i = 0; i < q->nofneis && i < RMP_MAX_NEIS; i++)
        if (q->referenceneis[i] && q->referenceneis[i]->ntriggers > 0)
            return false;
    return true;
}

void EE_WOMAN_Go_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* g = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!g || !bot)
        return;
    STargetsFild& t = g->TargetsFild;
    if (t.RPoint && bot->CurPoint == t.RPoint)
        return;
    // Only spots her routes reach from where she stands: a spot behind a
    // door that opens by its button alone would keep her wandering until
    // someone happened to open it. One search from her point with no
    // target marks every point it reaches. A spot still reached is kept:
    // chosen again on the way, whenever her route is rebuilt, the scores
    // (which grow with the distance from the spot she had) would send her
    // to the far side each time and she would never arrive.
    unsigned reached = 0;
    if (bot->CurPoint) {
        bot->CurPoint->mfFindRoute(64, nullptr, 0);
        // Points reached by the search carry the counter's present value, so it is read right
        // after the search, before another one can change it.
        reached = MapOperationCounter;
        if (t.RPoint && t.RPoint->MapOperationCounter == reached && QuietSpot(t.RPoint))
            return;
    }
    CReferenceMapPoint* best = nullptr;
    float top = -1000000;
    for (int i = 0; i < gReferenceMap.mnPoints; i++) {
        CReferenceMapPoint* q = gReferenceMap.mpPoints[i];
        // If she stands on no known point there was no search, reached is 0 and the reach test is
        // skipped; then any quiet spot may be chosen.
        if (!QuietSpot(q) || (reached && q->MapOperationCounter != reached))
            continue;
        // A spot with 10 in nofenvpoi, nothing breakaway, 100 units higher and 1000 away scores 40
        // + 800 + 50 + 200 = 1090. Height stops counting at 800 units of difference and distance
        // at 2500, so neither can grow without limit.
        float score = 4.0f * q->nofenvpoi + (q->hasabreakaway ? 0 : 800) +
                      std::clamp((q->origin[2] - bot->origin[2]) * 0.5f, -400.0f, 400.0f) +
                      std::min(0.2f * Distance(q->origin, bot->origin), 500.0f);
        if (t.RPoint)
            score += std::min(0.2f * Distance(q->origin, t.RPoint->origin), 500.0f);
        // Strictly greater, so of equal spots the first in the map's list wins.
        if (score > top) {
            top = score;
            best = q;
        }
    }
    // With no fitting spot the old target stays as it is.
    if (!best)
        return;
    std::copy(best->origin, best->origin + 3, t.targ_poi);
    t.RPoint = best;
    t.move_to = MOVE_TO_RPOINT;
}

void EE_WOMAN_Wait_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!o || !bot || !proc)
        return;
    if (!Alive(bot))
        return End(proc, 2);
    o->TargetsFild.RPoint = nullptr;
    MainWhenOnGround(o, bot);
    o->TargetsFild.move_to = 0;
    // The end time was written by EE_WOMAN_Process_Think when it made this objective. Running out
    // and arrival give different codes, but both lead on to the play stage.
    if (Now() > o->TargetsFild.targ_time)
        return End(proc, 3);
    CIdeal_Objective_Object* p = o->parent_objective;
    if (!p)
        return End(proc, -1);
    bool arrived = true;
    for (int k = 1; k <= 2; k++) {
        CSObject* man = p->mfGetVarEntity(k);
        // An empty slot or a MAN she has no record of counts as arrived, so a missing second
        // partner does not hold up the scene.
        const bool near = !man || !PartnerState(o, man) || (man->CurPoint && man->CurPoint == bot->CurPoint) ||
                          Within(man->origin, bot->origin, 64);
        arrived = arrived && near;
    }
    End(proc, arrived ? 4 : 0);
}

// ---------------------------------------------------------------- WOMAN scene choice

void ChooseScene(CIdeal_Objective_Object* play)
{
    // A draw of 0.6 gives 2, the scene C row. A draw of exactly 1 would give 4, one past the last
    // scene, and is brought back to 3.
    int k = (int)std::floor(4 * Fresh());
    play->mfSetVarInt(0, k >= 4 ? 3 : k);
}

void EE_WOMAN_Play_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (CIdeal_Objective_Object* p = AsObjective(owner))
        ChooseScene(p);
}

void EE_WOMAN_Play_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* play = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!play || !proc)
        return;
    if (!Alive(bot) || !play->parent_objective || Now() > play->TargetsFild.targ_time)
        return End(proc, -1);
    // The order of these names must match the SCENE_ values and the rows of kWomanScenes, since
    // the same number chooses in all three.
    static const char* const kScenes[4] = { "EE_OB_WOMAN_SceneD", "EE_OB_WOMAN_SCENEE", "EE_OB_WOMAN_SCENEC",
                                            "EE_OB_WOMAN_SCENEF" };
    const int k = play->mfGetVarInt(0);
    bool created = false;
    CIdeal_Objective_Object* s = Ensure(play->world, kScenes[k >= 0 && k < 4 ? k : 0], 1, play, &created);
    // Each scene gets 18 to 33 s, counted from its creation. When it ends,
    // EE_WOMAN_Play_CheckChild draws the next, which may be the same one again, until the play's
    // own time is up.
    if (s && created)
        s->TargetsFild.targ_time = Now() + 18 + 15 * Fresh();
    End(proc, 0);
}

void EE_WOMAN_Play_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    CIdeal_Objective_Object* play = AsObjective(owner);
    CSObject* bot = BotOf(owner);
    if (!play)
        return;
    play->mfSetNextThink(Now() + 0.5f);
    CIdeal_Objective_Object* p = play->parent_objective;
    if (!Alive(bot) || !p)
        return;
    // Puts MAN bots that have come within 160 units into the play stage and, at two messages a
    // second, keeps their 2 s limit from running out.
    Send(bot, p->mfGetVarEntity(1), 40, 2);
    Send(bot, p->mfGetVarEntity(2), 40, 2);
}

// ---------------------------------------------------------------- WOMAN scenes

enum { SCENE_D, SCENE_E, SCENE_C, SCENE_F };

struct SWomanScene
{
    int         number;
    const char* notText;
    int         thin, low;
    float       K, f;   // the bend of a close partner (0: none)
};
const SWomanScene kWomanScenes[4] = {
    { SCENE_D, "NOT_DRINKINGDEER", 4, 0, 0, 0 },
    { SCENE_E, "NOT_SCENEE", 13, KEEP, 0, 0 },
    { SCENE_C, "NOT_SCENEC", 5, 0, 20, 0.4f },
    { SCENE_F, "NOT_SCENEF", 4, 0, 18, 0.2f },
};

void WomanSceneCheck(const SWomanScene& sc, CIdealObject* owner, CIdeal_Procedure_Object* proc)
{
    CIdeal_Objective_Object* o = AsObjective(owner);
    CS_VP_Ideal_Bot_Object* bot = SceneBot(owner);
    if (!o || !bot || !proc)
        return;
    CIdeal_Objective_Object* play = o->parent_objective;
    if (!Alive(bot) || !play)
        return End(proc, -1);
    // The play holds the number of the wanted scene; a scene that is no longer the chosen one ends
    // itself and makes room.
    if (play->mfGetVarInt(0) != sc.number)
        return End(proc, 1, sc.notText);
    if (Now() > o->TargetsFild.targ_time)
        return End(proc, -10);
    End(proc, 0);
    MainWhenOnGround(o, bot);
    o->TargetsFild.move_to = 0;
    // Sets LowModel back at each check (where the row has a value), so the bend made at the end of
    // this method disappears once the partner moves away.
    SetPose(bot, sc.thin, sc.low);
    bot->flags |= POSE_FLAG;
    bot->s.angles2[0] = 511;
    CIdeal_Objective_Object* process = play->parent_objective;
    // Only the first partner steers the look and the bend; the second has no part in them.
    CSObject* man = process ? process->mfGetVarEntity(1) : nullptr;
    if (!man || !Within(man->origin, bot->origin, 256))
        return;
    const float* b = bot->origin;
    const float d[2] = { man->origin[0] - b[0], man->origin[1] - b[1] };
    const float a0 = (float)o->mfGetVarInt(0);
    switch (sc.number) {
    // The look point is built from d, the way to the partner, and its perpendicular (-d[1], d[0]).
    // Scenes D and F look away from him. Scene E looks towards him but about 19 degrees to the
    // left, from the factor 0.35. In each, a0 moves the height.
    case SCENE_D: LookAt(o->world, b[0] - 8 * d[0], b[1] - 8 * d[1], b[2] - 130 + a0); break;
    case SCENE_E: LookAt(o->world, b[0] + d[0] - 0.35f * d[1], b[1] + d[1] + 0.35f * d[0], b[2] - 35 + a0); break;
    case SCENE_C:
        // Slot 5, flipped now and then by WomanSceneThink, changes between looking about 27
        // degrees to the left of him and about 6 degrees to the right.
        if (o->mfGetVarInt(5))
            LookAt(o->world, b[0] + d[0] - 0.5f * d[1], b[1] + d[1] + 0.5f * d[0], b[2] + 50 - a0);
        else
            LookAt(o->world, b[0] + d[0] + 0.1f * d[1], b[1] + d[1] - 0.1f * d[0], b[2] + 50 - a0);
        break;
    case SCENE_F: LookAt(o->world, b[0] - d[0] - 0.1f * d[1], b[1] - d[1] + 0.1f * d[0], b[2] + 55 + a0); break;
    }
    if (sc.K == 0)
        return;
    if (bot->ps)
        bot->ps->stats[2] = 13;
    if (Within(man->origin, b, 55) && std::fabs(d[0]) <= 20 && std::fabs(d[1]) <= 20 &&
        std::sqrt(d[0] * d[0] + d[1] * d[1]) <= 20)
        bot->LowModel = -(int)std::clamp((a0 + sc.K) * sc.f, 4.0f, 20.0f);
}

float Wave(float x)
{
    const float c = std::cos(x) - 1;
    // The 1.02 keeps the root's argument above zero even where the sine is -1. The result stays
    // positive, from about 0.16 to 1.13, with a narrow low and a broad top.
    return (std::sqrt(std::sin(x) + 1.02f) + 0.1f * c * c) * 0.7f;
}

void WomanSceneThink(const SWomanScene& sc, CIdealObject* owner)
{
    CIdeal_Objective_Object *o, *process;
    CSObject* bot;
    if (!SceneThinkStart(owner, o, bot, process))
        return;
    const float now = Now();
    CSObject* first = process ? process->mfGetVarEntity(1) : nullptr;
    CSObject* second = process ? process->mfGetVarEntity(2) : nullptr;
    // Repeated at each think, so a partner who joins late still learns the scene. In scene D the
    // two MAN bots play different ones, the first scene 0 and the second scene 1; otherwise both
    // play the same.
    switch (sc.number) {
    case SCENE_D: Send(bot, first, 40, 3); Send(bot, second, 40, 4); break;
    case SCENE_E: Send(bot, first, 40, 4); Send(bot, second, 40, 4); break;
    default: Send(bot, first, 40, 6); Send(bot, second, 40, 6); break;
    }
    if (sc.number == SCENE_D || sc.number == SCENE_E) {
        const float A = Amplitude(o, sc.number == SCENE_D ? 70 : 54, 2, 8);
        const float B = std::sin(o->mfGetVarInt(2) * 0.02f + now * (sc.number == SCENE_D ? 5 : 10)) * A;
        Approach(o, B, 0.25f * std::fabs(B - o->mfGetVarInt(0)) + 15);
        DriftPhase(o, 12, 28);
        if (sc.number == SCENE_D) {
            Redraw(o, 4, 12);
            // True for about a quarter of the sine's cycle, so the messages come in bursts. Their
            // power is 20 plus a random share of 100.
            if (std::sin(now * o->mfGetVarInt(3) * 0.1f) > 0.7f)
                Send(bot, first, 40, 5, 20 + 100 * Fresh());
            if (bot->ps)
                bot->ps->pain_debounce_time = 0;
        }
        return;
    }
    const float a = Amplitude(o, 25, 1.2f, 4, 0.1f);
    const float target = Wave(now * 9 + o->mfGetVarInt(2) * 0.02f) * a;
    // With an amplitude near 25 the wave runs from about 4 to 28, so this holds only around its
    // low point and the message goes out once or so per swing.
    if (target < 6)
        Send(bot, first, 40, 5, 20 + 100 * Fresh());
    Approach(o, target, 0.25f * std::fabs(target - o->mfGetVarInt(0)) + 8);
    DriftPhase(o, 3, 7);
    // A chance of 7 in 100 at each think, ten times a second, but not within 2.5 s of the last
    // flip. Slot 6 keeps the earliest time for the next one in tenths of a second.
    if (Fresh() < 0.07f && o->mfGetVarInt(6) * 0.1f < now) {
        o->mfSetVarInt(6, (int)((now + 2.5f) * 10));
        o->mfSetVarInt(5, o->mfGetVarInt(5) ? 0 : 1);
    }
}

void EE_WOMAN_SceneD_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { WomanSceneCheck(kWomanScenes[0], o, p); }
void EE_WOMAN_SceneE_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { WomanSceneCheck(kWomanScenes[1], o, p); }
void EE_WOMAN_SceneC_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { WomanSceneCheck(kWomanScenes[2], o, p); }
void EE_WOMAN_SceneF_Check(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object* p) { WomanSceneCheck(kWomanScenes[3], o, p); }
void EE_WOMAN_SceneD_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { WomanSceneThink(kWomanScenes[0], o); }
void EE_WOMAN_SceneE_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { WomanSceneThink(kWomanScenes[1], o); }
void EE_WOMAN_SceneC_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { WomanSceneThink(kWomanScenes[2], o); }
void EE_WOMAN_SceneF_Think(CIdealObject* o, CWorld_Event*, CIdeal_Procedure_Object*) { WomanSceneThink(kWomanScenes[3], o); }

void EE_WOMAN_Play_CheckChild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (CIdeal_Objective_Object* p = AsObjective(owner))
        ChooseScene(p);
}

// Links each procedure name to its function. EmptyProcedure marks steps where nothing has to
// happen, and TeamMainCheck is shared with the other team code.
const SStaticAIFunction kSceneRows[] = {
    { "EE_Main_Think", EE_Main_Think, 0 },
    { "EE_Main_Init", EE_Main_Init, 0 },
    { "EE_Main_event_entry", EmptyProcedure, 0 },
    { "EE_Main_Check", TeamMainCheck, 0 },
    { "EE_R_SCENE_Process", EE_R_SCENE_Process, 0 },
    { "EE_WOMAN_Control_Think", EE_WOMAN_Control_Think, 0 },
    { "EE_WOMAN_Control_EventEntry", EmptyProcedure, 0 },
    { "EE_WOMAN_Control_CheckChild", EE_WOMAN_Control_CheckChild, 0 },
    { "EE_WOMAN_Process_Think", EE_WOMAN_Process_Think, 0 },
    { "EE_WOMAN_Process_EventEntry", EE_WOMAN_Process_EventEntry, 0 },
    { "EE_WOMAN_Process_CheckChild", EE_WOMAN_Process_CheckChild, 0 },
    { "EE_WOMAN_Process_Check", EE_WOMAN_Process_Check, 0 },
    { "EE_WOMAN_Go_Check", EE_WOMAN_Go_Check, 0 },
    { "EE_WOMAN_Go_GetTargetsFild", EE_WOMAN_Go_GetTargetsFild, 0 },
    { "EE_WOMAN_Wait_Check", EE_WOMAN_Wait_Check, 0 },
    { "EE_WOMAN_Play_Init", EE_WOMAN_Play_Init, 0 },
    { "EE_WOMAN_Play_CheckChild", EE_WOMAN_Play_CheckChild, 0 },
    { "EE_WOMAN_Play_Check", EE_WOMAN_Play_Check, 0 },
    { "EE_WOMAN_Play_Think", EE_WOMAN_Play_Think, 0 },
    { "EE_WOMAN_SceneD_Check", EE_WOMAN_SceneD_Check, 0 },
    { "EE_WOMAN_SceneD_Think", EE_WOMAN_SceneD_Think, 0 },
    { "EE_WOMAN_SceneE_Check", EE_WOMAN_SceneE_Check, 0 },
    { "EE_WOMAN_SceneE_Think", EE_WOMAN_SceneE_Think, 0 },
    { "EE_WOMAN_SceneC_Check", EE_WOMAN_SceneC_Check, 0 },
    { "EE_WOMAN_SceneC_Think", EE_WOMAN_SceneC_Think, 0 },
    { "EE_WOMAN_SceneF_Check", EE_WOMAN_SceneF_Check, 0 },
    { "EE_WOMAN_SceneF_Think", EE_WOMAN_SceneF_Think, 0 },
    { "EE_MAN_Control_Think", EE_MAN_Control_Think, 0 },
    { "EE_MAN_Control_EventEntry", EE_MAN_Control_EventEntry, 0 },
    { "EE_MAN_Control_CheckChild", EE_MAN_Control_CheckChild, 0 },
    { "EE_MAN_Process_EventEntry", EE_MAN_Process_EventEntry, 0 },
    { "EE_MAN_Process_CheckChild", EmptyProcedure, 0 },
    { "EE_MAN_Process_Check", EE_MAN_Process_Check, 0 },
    { "EE_MAN_Go_Check", EE_MAN_Go_Check, 0 },
    { "EE_MAN_Go_GetTargetsFild", EE_MAN_Go_GetTargetsFild, 0 },
    { "EE_MAN_Go_Think", EE_MAN_Go_Think, 0 },
    { "EE_MAN_Play_Check", EE_MAN_Play_Check, 0 },
    { "EE_MAN_SceneA_Check", EE_MAN_SceneA_Check, 0 },
    { "EE_MAN_SceneA_Think", EE_MAN_SceneA_Think, 0 },
    { "EE_MAN_SceneB_Check", EE_MAN_SceneB_Check, 0 },
    { "EE_MAN_SceneB_Think", EE_MAN_SceneB_Think, 0 },
    { "EE_MAN_SceneC_Check", EE_MAN_SceneC_Check, 0 },
    { "EE_MAN_SceneC_Think", EE_MAN_SceneC_Think, 0 },
};

// The count is taken from the array, so a new procedure needs only its row above.
CAIFunctionRows gSceneRows(AIROWS_SCENE, kSceneRows, (int)(sizeof kSceneRows / sizeof kSceneRows[0]));

} // namespace
