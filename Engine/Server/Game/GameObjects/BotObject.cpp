/*
 * Gives a bot its player-like body and the services its behaviour code calls. mfSpawn makes sure
 * there is a player state, picks a name by searching the ring of bots, and sets the starting
 * health, ammunition and box. mfBotThink then runs every 0.1 s and hands decisions to virtual
 * hooks that do nothing in this class. Score entries go to the clients under BotInterfaceNum, and
 * the destructor blanks the entry and leaves the ring.
 */
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CS_Bot_Object::msClassInfo("CS_Bot_Object", &CS_Entity_Object::msClassInfo);
CClassInfo CS_VP_Bot_Object::msClassInfo("CS_VP_Bot_Object", &CS_Bot_Object::msClassInfo);

const SFieldDesc BotKeyFields[] = {
    { "mangle", NORVA_OFFSETOF(CS_Bot_Object, angles), F_VECTOR, FB_OBJECT, 0 },
    { "team", NORVA_OFFSETOF(CS_Bot_Object, mTeam), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// One table serves loading, saving and reference fixing, so a field added here takes part in all
// three. The null name ends it.
const SFieldDesc BotSaveFields[] = {
    { "LastCheckPARTIALGROUND_Time", NORVA_OFFSETOF(CS_Bot_Object, LastCheckPARTIALGROUND_Time), F_FLOAT,
      FB_OBJECT, 0 },
    { "BotInterfaceNum", NORVA_OFFSETOF(CS_Bot_Object, BotInterfaceNum), F_INT, FB_OBJECT, 0 },
    { "bot_skill", NORVA_OFFSETOF(CS_Bot_Object, bot_skill), F_FLOAT, FB_OBJECT, 0 },
    { "bot_plan", NORVA_OFFSETOF(CS_Bot_Object, bot_plan), F_INT, FB_OBJECT, 0 },
    { "bot_action", NORVA_OFFSETOF(CS_Bot_Object, bot_action), F_INT, FB_OBJECT, 0 },
    { nullptr, 0, 0, 0, 0 },
};

// Building the head on first use keeps the ring usable by static objects in other files, whatever
// order they are constructed in.
SListLink* BotList()
{
    static SListLink head;
    if (!head.mfIsSetUp())
        head.mfSetUp();
    return &head;
}

namespace {

float Random01()
{
    // Both ends are included: a masked value of 32767 gives exactly 1, so code that turns this
    // into an index must guard the top.
    return (float)(NRand() & 0x7FFF) / 32767.0f;
}

const char* const gapBotNames[5] = { "Gregor", "LR300", "Baster", "Ron", "Mario" };

} // namespace

void BotRandomOffset(float* out)
{
    if (!out)
        return;
    out[0] = (2 * Random01() - 1) * 13;
    out[1] = (2 * Random01() - 1) * 13;
    out[2] = (2 * Random01() - 1) * 29;
}

CS_Bot_Object::CS_Bot_Object()
    : LastCheckPARTIALGROUND_Time(0), BotInterfaceNum(-1), botLink(), bot_skill(0), bot_plan(0), bot_action(0)
{
    botLink.mfSetUp();
}

CS_Bot_Object::~CS_Bot_Object()
{
    // The clients must be told while the slot and team are still readable; a bot without a slot
    // sends nothing.
    CS_Bot_Object::mfClearScoreInfo();
    // Without this the ring would keep a link into freed memory, and the next name search would
    // follow it.
    botLink.mfUnlink();
}

int         CS_Bot_Object::mfGetSize() { return (int)sizeof(CS_Bot_Object); }
CClassInfo* CS_Bot_Object::mfGetType() { return &msClassInfo; }
void        CS_Bot_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
// The functions from here on are empty defaults. mfBotThink calls mfReserved45 first and
// mfReserved44 only when that returns false.
void        CS_Bot_Object::mfThink() {}
void        CS_Bot_Object::mfReserved43() {}
bool        CS_Bot_Object::mfReserved44(int) { return false; }
bool        CS_Bot_Object::mfReserved45() { return false; }
int         CS_Bot_Object::mfReserved46(CSObject*) { return 0; }

// ---------------------------------------------------------------- fields

void CS_Bot_Object::mfWriteMapKeys(FILE* f)
{
    PrintFieldTable(f, BotKeyFields);
    PrintFieldTable(f, MapKeyFields);
}

int CS_Bot_Object::mfParseMapKey(const char* key, const char* value)
{
    // Zero means the key was found and set, so the bot's own keys win over the base class's.
    if (mfSetFieldByName(key, value, BotKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseMapKey(key, value);
}

int CS_Bot_Object::mfParseSaveField(const char* key, const char* value)
{
    if (mfSetFieldByName(key, value, BotSaveFields, nullptr) == 0)
        return 0;
    return CS_Moved_Object::mfParseSaveField(key, value);
}

void CS_Bot_Object::mfWriteSaveFields(FILE* f)
{
    CS_Moved_Object::mfWriteSaveFields(f);
    if (!f)
        return;
    // The score slot is written even when 0: a missing line loads as -1.
    for (const SFieldDesc* d = BotSaveFields; d->mpName; d++) {
        if (d->mnOffset == NORVA_OFFSETOF(CS_Bot_Object, BotInterfaceNum))
            fprintf(f, " \"%s\" \"%i\"\n", d->mpName, BotInterfaceNum);
        else
            mfPrintFieldValue(f, this, d);
    }
}

int CS_Bot_Object::mfResolveSaveReferences()
{
    mfResolveReferences(BotSaveFields);
    return CS_Moved_Object::mfResolveSaveReferences();
}

// ---------------------------------------------------------------- spawn and think

bool BotNameTaken(const CSObject* self, const char* name)
{
    SListLink* head = BotList();
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        const CS_Bot_Object* b = BotOfLink(l);
        // The bot itself, freed bots and bots without a player state do not hold a name. The
        // comparison is case sensitive.
        if (b != self && !b->freed && b->ps && !strcmp(b->ps->mName, name))
            return true;
    }
    return false;
}

// Picks at random up to five times and keeps the last pick even if it is taken, so two bots can
// share a name, and must once more than five are alive.
const char* CS_Bot_Object::mfChooseName()
{
    int index = 0;
    for (int tries = 0; tries < 5; tries++) {
        // Scaling by 4.85 keeps a random value of 1 at index 4, which makes the last name slightly
        // rarer than the others.
        index = (int)std::floor(Random01() * (5 - 0.15f));
        if (index < 0)
            index = 0;
        if (index > 4)
            index = 4;
        if (!BotNameTaken(this, gapBotNames[index]))
            break;
    }
    return gapBotNames[index];
}

void CS_Bot_Object::mfSpawn()
{
    // A level's "bot" entity comes without a player state.
    if (!ps)
        ps = new PlayerState();
    const char* name = mfChooseName();
    snprintf(ps->mName, sizeof ps->mName, "%s", name ? name : "");
    waterlevel = 0;
    ps->viewheight = 48;
    ps->numObj = s.Id;
    health = max_health = 100;
    ps->frags = 0;
    takedamage = 2;
    enemy = nullptr;
    // Bit 0x4 is not set here, so mfBotThink keeps weapon 0 for a new bot, although ammo[0] starts
    // at 25.
    ps->stats[7] = 1;
    s.weapon = 0;
    ps->ammo[0] = 25;
    ps->ammo[1] = ps->ammo[2] = ps->ammo[5] = 0;
    ps->stats[4] = 50;
    // A team given by the map is kept; only an unset one becomes 2.
    if (mTeam == 0)
        mTeam = 2;
    dmg = 2;
    bot_action = 2;
    think_func_id = 1;
    bot_plan = 1;
    bot_skill = 1.0f;
    flags |= FL_BOTSPAWNED;
    classname = "bot";
    movetype = 4;
    solid = 3;
    // The random part spreads the first thinks over 0.1 to 0.2 s, so bots spawned together do not
    // all think in the same frame.
    nextthink = gPrGlobals.time + 0.1f + 0.1f * Random01();
    mfSetModel("Security.nmd");
    // The box starts at the feet, so origin is at floor level and the eye height of 48 is the top
    // of the box.
    static const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 48 };
    mfSetMinMax(mn, mx);
    mass = 100;
    die = PlayerDie;
    mfLink();
    gib_health = -50;
}

void CS_Bot_Object::mfBotThink()
{
    // Set before the early returns, so that a dead bot or one busy with its enemy is still called
    // again.
    nextthink = gPrGlobals.time + 0.1f;
    if (health <= 0)
        return;
    if (ps)
        s.weapon = ps->ammo[0] > 0 && (ps->stats[7] & 0x4) ? 2 : 0;
    if (enemy) {
        if (mfCanSee(enemy, 0)) {
            if (!enemy->freed && enemy->health > 0 && bot_action == 1)
                return;
        } else {
            mfReserved46(enemy);
        }
    }
    if (!mfReserved45())
        mfReserved44(0);
}

// ---------------------------------------------------------------- sight and ground

namespace {

void Eye(CSObject* o, float* eye)
{
    memcpy(eye, o->origin, 3 * sizeof(float));
    // An object without a player state looks from its origin.
    eye[2] += o->ps ? (float)o->ps->viewheight : 0;
}

void BoxCentre(CSObject* o, float* c)
{
    for (int i = 0; i < 3; i++)
        c[i] = o->origin[i] + (o->mins[i] + o->maxs[i]) * 0.5f;
}

} // namespace

bool CS_Bot_Object::mfCanSee(CSObject* target, int)
{
    if (!target)
        return true;
    float eye[3], end[3], off[3];
    Eye(this, eye);
    BoxCentre(target, end);
    BotRandomOffset(off);
    if (target->origin[2] > origin[2] + 64)
        off[2] = off[2] * 0.5f + 32;
    for (int i = 0; i < 3; i++)
        end[i] += off[i];
    static const float mn[3] = { -1, -1, -1 }, mx[3] = { 1, 1, 1 };
    gServer.mWorld.mfTrace(eye, mn, mx, end, this, 0x103, 0);
    return true;
}

// Tests one random point around the item's centre per call, so a partly hidden item may be seen on
// one call and missed on the next. The step counter tells the error history how far the function
// got before an exception, which is then passed on.
bool CS_Bot_Object::mfBotCanSeeItem(CSObject* item, const char* file, int line)
{
    int step = 0;
    try {
        if (!item)
            return false;
        step = 1;
        float eye[3], end[3], off[3];
        Eye(this, eye);
        BoxCentre(item, end);
        BotRandomOffset(off);
        for (int i = 0; i < 3; i++)
            end[i] += off[i];
        step = 2;
        static const float mn[3] = { -0.5f, -0.5f, -0.5f }, mx[3] = { 0.5f, 0.5f, 0.5f };
        static CVariableRef traceStats("ai_trace_stats");
        if (traceStats.mfValue() != 0)
            CountTraceCall(file, line);
        STrace tr = gServer.mWorld.mfTrace(eye, mn, mx, end, this, 0x6000103, 0);
        // The item itself may stop the trace, and that counts as seen.
        return tr.fraction == 1.0f || tr.object == item;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CS_Bot_Object::mfBotCanSeeItem", step);
        throw;
    }
}

// Sets FL_PARTIALGROUND when a bot on the ground has no floor under its middle and at least one
// box corner hangs over a drop. In the air the flag keeps its last value.
void CS_Bot_Object::mfCheckGroundEdge()
{
    // Several callers in one frame share the first result, which saves up to five traces each.
    if (LastCheckPARTIALGROUND_Time == gPrGlobals.time)
        return;
    LastCheckPARTIALGROUND_Time = gPrGlobals.time;
    if (!(flags & FL_ONGROUND))
        return;
    float start[3] = { origin[0], origin[1], origin[2] + 1 };
    float end[3] = { origin[0], origin[1], origin[2] - 19 };
    static const float mn[3] = { -2, -2, -0.5f }, mx[3] = { 2, 2, 0.5f };
    STrace tr = gServer.mWorld.mfTrace(start, mn, mx, end, this, 0x2010103, 0);
    // Floor within 19 units under the middle is enough, and the corners are then not looked at.
    if (!tr.startsolid && tr.fraction < 1) {
        flags &= ~FL_PARTIALGROUND;
        return;
    }
    for (int c = 0; c < 4; c++) {
        // Bit 0 of c picks the x side and bit 1 the y side, so c = 1 is the corner at maxs x and
        // mins y.
        float s0[3] = { origin[0] + ((c & 1) ? maxs[0] : mins[0]), origin[1] + ((c & 2) ? maxs[1] : mins[1]),
                        origin[2] + 1 };
        float e0[3] = { s0[0], s0[1], origin[2] - 43 };
        STrace t = gServer.mWorld.mfTrace(s0, mn, mx, e0, this, 0x2010103, 0);
        // The allowed drop shrinks as the floor gets steeper: 42 units on flat ground, 34.8 where
        // the normal's z is 0.7. A corner that starts inside something solid counts as supported.
        bool supported = t.startsolid ||
                         (t.fraction < 1 && origin[2] - t.endpos[2] <= 18 + 24 * t.plane.normal[2]);
        if (!supported) {
            flags |= FL_PARTIALGROUND;
            return;
        }
    }
    flags &= ~FL_PARTIALGROUND;
}

// ---------------------------------------------------------------- scoreboard

namespace {

void WriteScore(CS_Bot_Object* bot, const char* name)
{
    if (!gServer.mpClients)
        return;
    // Bot slots follow the player slots: with 8 clients, bot 2 uses slot 10. BotInterfaceNum must
    // be 0 or more here, since -1 would name the last player's slot.
    int slot = gServer.mnMaxClients + bot->BotInterfaceNum;
    for (int i = 0; i < gServer.mnMaxClients; i++) {
        SServerClient* c = &gServer.mpClients[i];
        if (!c->mbInUse || !c->mbActive || !c->mpSocket)
            continue;
        SSizeBuf* r = &c->mpSocket->mReliable;
        // Two records per client: 8 with the slot and name, then 15 with the slot, team and object
        // number. The order and width of these writes are the message format, so the reading side
        // must change with them.
        gNet.mfMSG_WriteByte(r, 8);
        gNet.mfMSG_WriteByte(r, slot);
        gNet.mfMSG_WriteString(r, name);
        gNet.mfMSG_WriteByte(r, 15);
        gNet.mfMSG_WriteByte(r, slot);
        gNet.mfMSG_WriteByte(r, bot->mTeam);
        gNet.mfMSG_WriteShort(r, bot->s.Id);
    }
}

} // namespace

void CS_Bot_Object::mfSendScoreInfo()
{
    WriteScore(this, ps ? ps->mName : "");
}

void CS_Bot_Object::mfClearScoreInfo()
{
    if (BotInterfaceNum < 0)
        return;
    // An empty name blanks the entry; the team and object number are still sent with it.
    WriteScore(this, "");
}
