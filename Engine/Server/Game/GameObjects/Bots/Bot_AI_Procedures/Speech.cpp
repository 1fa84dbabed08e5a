// Bot speech: the phrase book's circumstance, and the objective that
// comments on kills (and the scene's messages) in the chat, at most three
// phrases in five seconds.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/SpeechProcedures.h"
#include <cstdlib>
#include <cstring>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotSay.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"

namespace
{
// The KIND_ values are matched against an event's event_type, BODY_TYPE against an object's
// ObjectType.
enum { KIND_EXPLOSION = 3, KIND_DAMAGE = 5, KIND_KILL = 6, KIND_SCENE = 39, BODY_TYPE = 42 };

// Seconds. SayOnEvent counts the window from its first spoken phrase, so it is a fixed block and
// not a sliding one.
const float kWindow = 5.0f;
const int   kPerWindow = 3;

const char* NameOf(CSObject* o) { return o && o->ps ? o->ps->mName : ""; }

bool TeamPlay() { return gnGameType > 2 || GetVariableValue("TeamPlay") != 0; }

CIdealXData_BotSay* BookOf(CIdeal_Circumstance_Object* c)
{
    return c ? dynamic_cast<CIdealXData_BotSay*>(c->ExData) : nullptr;
}

// Gives a circumstance its phrase book. One that already has ExData is left alone, so a second
// call can't replace a filled book.
void C_BotSay_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || owner->mfClassTag() != E_IO_Circumstance || owner->ExData)
        return;
    owner->ExData = CreateExtendedData("BotSay");
    if (owner->ExData)
        owner->ExData->mpOwner = owner;
}

// Runs the book's procedure 1 for an objective's world, and only while the book has no phrases.
void Say_Init(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || !owner->world)
        return;
    CIdealXData_BotSay* book = BookOf(owner->mfGetCircumstance("C_BotSay", nullptr));
    if (!book || !book->Phrases.empty())
        return;   // a book brought back by a load stays as it was
    CSObject* bot = owner->world->Bot;
    // Names only borrows these pointers for the call below and is cleared right after it. An empty
    // bot name is passed as null, not as "".
    book->Names[0] = bot && bot->ps && bot->ps->mName[0] ? bot->ps->mName : nullptr;
    book->Names[1] = owner->world->AI_file;
    book->mfCallProcedure(1);
    book->Names[0] = book->Names[1] = nullptr;
}

// Passes an event to SayOnEvent, which has already counted the phrase against the limit when it
// returns text. The sound plays at the bot's origin, and only along with a phrase.
void Say_event_entry(CIdealObject* owner, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    if (!owner || owner->mfClassTag() != E_IO_Objective || !owner->world)
        return;
    std::string sound;
    std::string text = SayOnEvent(static_cast<CIdeal_Objective_Object*>(owner), e, &sound);
    if (text.empty())
        return;
    CIdeal_AI_World* w = owner->world;
    w->mfSay(text.c_str(), false);
    if (!sound.empty() && w->Bot)
        w->Bot->mfPositionedSound(0, sound.c_str(), w->Bot->origin, 1.0f);
}

// Say_Init and SayOnEvent look the circumstance up by this same name, so the strings must stay
// equal.
CAIFunction gfBotSay(EmptyProcedure, GetAIFunctionRegistry(), "C_BotSay", 5, 10);
CAIFunction gfBotSayInit(C_BotSay_Init, GetAIFunctionRegistry(), "C_BotSay_Init", 5, 0);
CAIFunction gfSayInit(Say_Init, GetAIFunctionRegistry(), "Say_Init", 3, 0);
CAIFunction gfSayEvent(Say_event_entry, GetAIFunctionRegistry(), "Say_event_entry", 3, 34);
}   // namespace

// Picks the phrase key for an event as the bot B sees it, where V is the victim and K the killer.
// The value left in p is the chance of staying silent: SayOnEvent speaks only when a random number
// from 0 to 1 is above it, so 0.9 speaks about one time in ten and 0.2 about eight in ten. Null
// means there is nothing to say.
const char* SayEventKey(CSObject* B, CWorld_Event* e, float* p)
{
    float unused;
    float& t = p ? *p : unused;
    t = 0;
    if (!B || !e)
        return nullptr;
    if (e->event_type == KIND_SCENE)
        return e->event_sub_type == 5 ? (t = 0.9f, "SCENEMSG") : nullptr;
    if (e->event_type != KIND_KILL)
        return nullptr;
    e->mfCheckActors();
    CSObject* V = e->actor;
    CSObject* K = e->actor_owner;
    if (!V || !K)
        return nullptr;
    const bool team = TeamPlay();
    auto mate = [&](CSObject* o) { return o->mTeam == B->mTeam; };
    auto key = [&](const char* k, float threshold) {
        t = threshold;
        return k;
    };
    if (V == B) {
        if (K == B)
            return e->event_sub_type == 1 ? key("KSUG", 0.5f) : key("KSU", 0.8f);
        return team && mate(K) ? key("KFF", 0.5f) : key("KB", 0.5f);
    }
    // A victim without ps counts only if it is a body, and never when the bot itself is the
    // killer.
    if (!V->ps) {
        if (V->ObjectType != BODY_TYPE || K == B)
            return nullptr;
        return e->i_command == B->s.Id ? key("KM", 0.9f) : key("KP", 0.98f);
    }
    // The bot's own part is settled by here, so the team branches below deal only with other
    // killers and victims.
    if (K == B)
        return team && mate(V) ? key("KSS", 0.3f) : key("KIC", 0.2f);
    if (!team)
        return K == V ? key("KA", 0.9f) : key("KE2", 0.9f);
    if (mate(V)) {
        if (K == V)
            return key("KS", 0.75f);
        return mate(K) ? key("KB2", 0.75f) : key("KC", 0.9f);
    }
    // In team play, one opponent killing another, or himself, gets no comment.
    return mate(K) ? key("KE", 0.9f) : nullptr;
}

// Copies the phrase into out, replacing the four-letter macros. With actor_owner named Ann and
// actor named Bob, "%OWN got %ACT" becomes "Ann got Bob". Output is cut to size - 1 characters and
// always ended with a zero. Without an event, macros are copied as they stand, as is any other
// percent sign.
void ExpandPhrase(const char* phrase, CSObject* bot, CWorld_Event* e, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    if (!phrase)
        return;
    static const struct
    {
        const char* macro;
        int         which;
    } kMacros[] = { { "%ACT", 0 }, { "%OWN", 1 }, { "%BOT", 2 }, { "%LEV", 3 } };
    int n = 0;
    auto put = [&](const char* s, size_t len) {
        size_t room = (size_t)(size - 1 - n);
        if (len > room)
            len = room;
        memcpy(out + n, s, len);
        n += (int)len;
    };
    for (const char* s = phrase; *s && n < size - 1;) {
        int which = -1;
        if (*s == '%' && e)
            for (const auto& m : kMacros)
                if (!strncmp(s, m.macro, 4))
                    which = m.which;
        if (which < 0) {
            put(s++, 1);
            continue;
        }
        const char* v = "";
        if (which == 0)
            v = NameOf(e->actor);
        else if (which == 1)
            v = NameOf(e->actor_owner);
        else if (which == 2)
            v = NameOf(bot);
        else if (CSObject* world = gServer.mpObjects[0])
            v = world->message ? world->message : "";
        put(v, strlen(v));
        // Every macro is exactly four characters long, which both this step and the strncmp above
        // rely on. Inserted text is not scanned again.
        s += 4;
    }
    out[n] = 0;
}

// The objective's variable 0 holds the window's start in tenths of a second, and variable 1 the
// phrases spoken in it. Both change only once a phrase is found, so silent events use up nothing.
std::string SayOnEvent(CIdeal_Objective_Object* o, CWorld_Event* e, std::string* sound)
{
    if (sound)
        sound->clear();
    if (!o || !o->world || !e)
        return {};
    const int now10 = (int)(gPrGlobals.time * 10);
    const int start = o->mfGetVarInt(0);
    int count = o->mfGetVarInt(1);
    // With a start of 100 and three phrases spoken, events are dropped through 149; at 150 the
    // count starts again from 0.
    if (now10 - start < (int)(kWindow * 10)) {
        if (count >= kPerWindow)
            return {};
    } else {
        count = 0;
    }
    CSObject* bot = o->world->Bot;
    float p = 0;
    const char* key = SayEventKey(bot, e, &p);
    if (!key || (float)(rand() & 0x7FFF) / 32767.0f <= p)
        return {};
    CIdealXData_BotSay* book = BookOf(o->mfGetCircumstance("C_BotSay", nullptr));
    if (!book)
        return {};
    // Key is an input to procedure 2 and is valid only during the call; Phrase and Sound are read
    // from the book afterwards.
    book->Key = key;
    book->mfCallProcedure(2);
    book->Key = nullptr;
    if (!book->Phrase || !*book->Phrase)
        return {};
    if (count == 0)
        o->mfSetVarInt(0, now10);
    o->mfSetVarInt(1, count + 1);
    char text[1024];
    ExpandPhrase(book->Phrase, bot, e, text, sizeof text);
    if (sound && book->Sound)
        *sound = book->Sound;
    return text;
}
