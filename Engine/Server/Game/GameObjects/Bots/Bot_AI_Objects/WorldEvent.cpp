/*
 * Keeps timed records of game happenings in fixed-size pools and turns them into names and text.
 * mfAllocEvent hands out a slot, the caller fills it, sets event_free to 0 and links it with
 * mfLinkEvent, and walks of the used list then find it until mfCleanHeap drops it. mpFreeIndex and
 * n_used_Events together say which slots are taken, so allocating, freeing, resetting and loading
 * must keep them in step with the list. mfInit has to run before a pool can hold anything. Saving
 * and loading go through the field table, which names the stored members of an event.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// Constructed with no storage, so mfAllocEvent returns null until mfInit has been given a
// capacity.
CWorld_Event_Heap gServerEventHeap;

CClassInfo CWorld_Event::msClassInfo("CWorld_Event", &CNorvaObject::msClassInfo);
CClassInfo CWorld_Event_Heap::msClassInfo("CWorld_Event_Heap", &CNorvaObject::msClassInfo);

#define EV_OFS(m) NORVA_OFFSETOF(CWorld_Event, m)
// Drives both mfWriteFields and mfParseKey, which stop at the null name. The actor pointers, their
// global ids, data and perceived_mask have no row, so a loaded event comes back with null handles
// and an empty mask, though the actor numbers and types are restored.
const SFieldDesc CWorld_Event::msFields[] = {
    {"max_radius", EV_OFS(max_radius), F_FLOAT, 0, 0},
    {"min_radius", EV_OFS(min_radius), F_FLOAT, 0, 0},
    {"power", EV_OFS(power), F_FLOAT, 0, 0},
    {"Num", EV_OFS(Num), F_SHORT_INT, 0, 0},
    {"event_free", EV_OFS(event_free), F_BYTE, 0, 0},
    {"channel", EV_OFS(channel), F_UCHAR, 0, 0},
    {"event_type", EV_OFS(event_type), F_UCHAR, 0, 0},
    {"event_type", EV_OFS(event_type), F_UCHAR, 0, 0},
    {"event_sub_type", EV_OFS(event_sub_type), F_UCHAR, 0, 0},
    {"Brightness_flags", EV_OFS(Brightness_flags), F_UCHAR, 0, 0},
    {"law_type", EV_OFS(law_type), F_UCHAR, 0, 0},
    {"Event_time", EV_OFS(Event_time), F_FLOAT, 0, 0},
    {"Life_time", EV_OFS(Life_time), F_FLOAT, 0, 0},
    {"Brightness", EV_OFS(Brightness), F_FLOAT, 0, 0},
    {"position", EV_OFS(position), F_VECTOR, 0, 0},
    {"size", EV_OFS(size), F_FLOAT, 0, 0},
    {"actor_type", EV_OFS(actor_type), F_SHORT_INT, 0, 0},
    {"actor_num", EV_OFS(actor_num), F_SHORT_INT, 0, 0},
    {"actor_owner_type", EV_OFS(actor_owner_type), F_SHORT_INT, 0, 0},
    {"actor_owner_num", EV_OFS(actor_owner_num), F_SHORT_INT, 0, 0},
    {"i_command", EV_OFS(i_command), F_INT, 0, 0},
    {nullptr, 0, 0, 0, 0},
};
#undef EV_OFS

// ---------------------------------------------------------------- names

// Blocks of LoadFile belong to the engine allocator.
static void FreeFileBlock(char* text)
{
    // Null is let through because mfLoad calls this on its failure path too, where the pointer may
    // still be null.
    if (text)
        gpMalloc->Free(text);
}

namespace {

struct SEventKind
{
    const char*        name;
    int                nsub;    // 0: no sub-kinds
    const char* const* subs;    // null entries are gaps
};

const char* const kMGM[] = {"Open", "Close", "Moved_to_open", "Moved_to_close", "Bloked", "Stop", "Duty_Event"};
const char* const kBabah[] = {"Unknown", "Rocket", "Mine", "Grenade", "Barrel"};
const char* const kDamage[] = {"Unknown", "Lawa", "Swim", "Fire", "Shock", "Piercing"};
const char* const kKill[] = {"Simple", "Gibs"};
const char* const kSelfDamage[] = {"Light", "Medium", "Hard", "Critical"};
const char* const kSelfMove[] = {"Change_RPoint", "Change_Cluster", "Move"};
const char* const kSelfHealth[] = {"Full", "Medium", "Hard", "Critical"};
const char* const kSelfAmmo[] = {"Full", "LessThanLow", "MoreThanLow", "NoAmmo"};
// The position is the sub-kind number, so the null gaps hold the groups in place: CTF names start
// at 0, DOM names at 20 and ASS names at 40. Adding a name means filling a gap, not inserting.
const char* const kOrder[54] = {
    "CTF_Im_Commader", "CTF_Im_Carrier", "CTF_Im_DefendBase", "CTF_Im_DefendCarrier",
    "CTF_Im_AttackEnemyCarrier", "CTF_Im_ReturnFlag", "CTF_Carrier", "CTF_DefendBase",
    "CTF_DefendCarrier", "CTF_AttackEnemyCarrier", "CTF_ReturnFlag", "CTF_Go", "CTF_SetAmplua",
    "CTF_Stop", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "DOM_Im_Commader", "DOM_Im_FREE_WALKER", "DOM_Im_POINTS_DEFENDER", "DOM_Im_OWNER_DEFENDER",
    "DOM_Im_OTHER_ATTACKER", "DOM_Im_ATTACK_ENEMY_POINTS", "DOM_FREE_WALKER", "DOM_POINTS_DEFENDER",
    "DOM_OWNER_DEFENDER", "DOM_OTHER_ATTACKER", "DOM_ATTACK_ENEMY_POINTS", "DOM_Go", "DOM_SetAmplua",
    "DOM_Stop", "DOM_Set_Point", "DOM_Set_Enemy", "DOM_Set_Defended", nullptr, nullptr, nullptr,
    "ASS_Im_Commader", "ASS_Im_Carrier", "ASS_Im_DefendBase", "ASS_Im_DefendCarrier",
    "ASS_Im_AttackEnemyCarrier", "ASS_Im_ReturnFlag", "ASS_Carrier", "ASS_DefendBase",
    "ASS_DefendCarrier", "ASS_AttackEnemyCarrier", "ASS_ReturnFlag", "ASS_Go", "ASS_SetAmplua",
    "ASS_Stop"};
const char* const kInfo[] = {"I Carri A Flag", "I Was Prepared", "I Weak", "I See A Flag", "I In Battle",
                             "I Have Lost A Flag"};
const char* const kFire[] = {"PISTOL", "MACHINEGUN", "SHOTGUN", "GLAUNCHER", "RIFLE", "RLAUNCHER",
                             "HYPERBLASTER", "SUPERSONIC", "ELEKTRA"};
const char* const kLanding[] = {"Grenade_Wall", "Grenade_Floor", "Grenade_Ceiling", "Grenade_Player",
                                "Player_Fall", "Player_Walk", "Player_TeleOut"};
const char* const kInternal[] = {"CompletionOfChildObjective", "Under_Attack!", "Enemy_Attacked!",
                                 "NecessaryToGo_Kuda_Nito", "Enemy_Visible!", "Enemy_Nearby!"};
const char* const kForced[] = {"Lift", "JumpPad", "TriggerPush", "Teleport", "Buhhh", "KnockBack",
                               "Friction", "SelfFriction"};
const char* const kItem[] = {"Born", "Take", "Drop", "Dead", "Land", "Reserved"};
const char* const kClip[] = {"Ahead_Wall", "Ahead_Breakaway", "Right_Breakaway", "Left_Breakaway",
                             "WayPoint_Too_Highly"};
const char* const kMissile[] = {"Missile", "Grenade", "Blaster", "SSonic"};
const char* const kTrigger[] = {"DOM_SetTeam"};
// Gaps work as in kOrder: the DOM names start at 11 and the ASS names at 21.
const char* const kCombat[25] = {
    "ProtectPosition", "CTF_DefendFlag", "CTF_CarriFlag", "CTF_ReturnFlag", "CTF_DefendMe",
    "CTF_DefendCarrier", "CTF_FreeAttack", nullptr, nullptr, nullptr, nullptr,
    "DOM_ProtectPoint", "DOM_FreeAttack", "DOM_AttackPoints", "DOM_DefendMe", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "ASS_DefendMe", "ASS_DefendFlag", "ASS_CarriFlag",
    "ASS_FreeAttack"};

// Expands to two initializers, the element count and the array, which fill nsub and subs. It needs
// a real array, as sizeof on a pointer would give a wrong count.
#define SUBS(a) (int)(sizeof a / sizeof a[0]), a
// Indexed by event_type, 0 to 40, so the order is fixed by the numbers used elsewhere; 29, for
// example, is Item_Action. A name ending in a slash expects a sub-kind name after it.
const SEventKind kKinds[41] = {
    {"Null", 0, nullptr}, {"Clock", 0, nullptr}, {"MGM_Working/", SUBS(kMGM)},
    {"Babahhh/", SUBS(kBabah)}, {"Ricochet", 0, nullptr}, {"Damage/", SUBS(kDamage)},
    {"Kill/", SUBS(kKill)}, {"Victory", 0, nullptr}, {"Self_Damage/", SUBS(kSelfDamage)},
    {"Self_Movement/", SUBS(kSelfMove)}, {"Self_Health/", SUBS(kSelfHealth)}, {"Self_Weapon", 0, nullptr},
    {"Self_Ammo/", SUBS(kSelfAmmo)}, {"Self_Directive", 0, nullptr}, {"WayPoint_Passed", 0, nullptr},
    {"WayPoint_Impassible", 0, nullptr}, {"WayPoint_Bad", 0, nullptr}, {"WayPoint_None", 0, nullptr},
    {"Commander_Directive", 0, nullptr}, {"Commander_Order/", SUBS(kOrder)},
    {"Commander_Message", 0, nullptr}, {"Commander_Info/", SUBS(kInfo)}, {"Fire/", SUBS(kFire)},
    {"Sound_Ricoshet", 0, nullptr}, {"Sound_Landing/", SUBS(kLanding)}, {"Sound_Shout", 0, nullptr},
    {"Sound_Device_Working", 0, nullptr}, {"Internal/", SUBS(kInternal)},
    {"Forced_Moving/", SUBS(kForced)}, {"Item_Action/", SUBS(kItem)}, {"Respawn", 0, nullptr},
    {"Sound_Jump", 0, nullptr}, {"Disconnect", 0, nullptr}, {"ClipInfo/", SUBS(kClip)},
    {"MissileEngine/", SUBS(kMissile)}, {"TeamSay", 0, nullptr}, {"Say", 0, nullptr},
    {"Trigger_Action/", SUBS(kTrigger)}, {"CombatOrder/", SUBS(kCombat)},
    {"EE_MAN_Message", 0, nullptr}, {"EE_WOMAN_Message", 0, nullptr},
};
#undef SUBS

// The live object a handle names: the slot holds a live object of that
// type and global id, else null.
CSObject* LiveActor(CSObject* ptr, int num, int type, int id)
{
    // The range test must come before the slot is read below, since num may be -1 or come from a
    // loaded file.
    if (!ptr || num < 0 || num >= MAX_OBJECTS)
        return nullptr;
    CSObject* o = gServer.mpObjects[num];
    // The pointer alone is not enough, as a slot can be freed and taken again at the same address.
    // A stored id of 0 means none was recorded, and then the id is not compared.
    if (o != ptr || o->freed || o->ObjectType != type || (id && o->global_id != id))
        return nullptr;
    return o;
}

} // namespace

void GetWorldEventName(char* buffer, int size, int type, int sub)
{
    if (!buffer || size <= 0)
        return;
    // 255 is the type mfClear gives an event that has not been filled in.
    if (type == 255) {
        snprintf(buffer, size, "Bad!");
        return;
    }
    if (type < 0 || type > 40) {
        snprintf(buffer, size, "Unknown/Unknown");
        return;
    }
    const SEventKind& k = kKinds[type];
    // A sub-kind out of range or on a gap gives an empty string, so the kind still prints. Type 6
    // with sub 1 gives "Kill/Gibs", while type 19 with sub 14 gives just "Commander_Order/".
    const char* s = k.nsub && sub >= 0 && sub < k.nsub && k.subs[sub] ? k.subs[sub] : "";
    snprintf(buffer, size, "%s%s", k.name, s);
}

// ---------------------------------------------------------------- the event

CWorld_Event::~CWorld_Event() {}
CClassInfo* CWorld_Event::mfGetType() { return &msClassInfo; }
void CWorld_Event::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }
int CWorld_Event::mfParseMapKey(const char* key, const char* value) { return mfParseKey(key, value); }

// Leaves Num and usedLink alone: the first belongs to the slot, the second to the list. Callers in
// the pool unlink the event and set the number themselves.
void CWorld_Event::mfClear()
{
    event_free = 1;
    event_type = event_sub_type = 255;
    Event_time = Life_time = Brightness = 0;
    position[0] = position[1] = position[2] = 0;
    channel = law_type = 0;
    Brightness_flags = 0;
    max_radius = min_radius = power = size = 0;
    // The null pointer is what marks a missing actor, since the number 0 set below is also a valid
    // slot index.
    actor = actor_owner = nullptr;
    actor_type = actor_num = actor_owner_type = actor_owner_num = 0;
    actor_id = actor_owner_id = 0;
    i_command = 0;
    data = nullptr;
    perceived_mask = 0;
}

// Records the pointer together with slot, type and global id, so that mfCheckActors can later tell
// whether the slot still holds this object. Null resets the whole set.
void CWorld_Event::mfSetActor(CSObject* obj)
{
    actor = obj;
    actor_type = obj ? (short)obj->ObjectType : 0;
    actor_num = obj ? (short)obj->s.Id : 0;
    actor_id = obj ? obj->global_id : 0;
}

void CWorld_Event::mfSetActorOwner(CSObject* obj)
{
    actor_owner = obj;
    actor_owner_type = obj ? (short)obj->ObjectType : 0;
    actor_owner_num = obj ? (short)obj->s.Id : 0;
    actor_owner_id = obj ? obj->global_id : 0;
}

// Call this before using actor or actor_owner of an event that may be older than the current
// moment. The numbers and types stay even when a pointer is cleared.
void CWorld_Event::mfCheckActors()
{
    actor = LiveActor(actor, actor_num, actor_type, actor_id);
    actor_owner = LiveActor(actor_owner, actor_owner_num, actor_owner_type, actor_owner_id);
}

void CWorld_Event::mfGetName(char* buffer, int size) { GetWorldEventName(buffer, size, event_type, event_sub_type); }

// Writes nonzero fields as quoted key and value lines, without the braces, which mfSave adds. A
// reader must therefore start from zeros for what is left out.
void CWorld_Event::mfWriteFields(FILE* f)
{
    if (!f)
        return;
    for (const SFieldDesc* d = msFields; d->mpName; d++) {
        if (d->mnBlock)
            continue;
        const char* p = (const char*)this + d->mnOffset;
        // Slot number and posted state are always written: a loaded pool
        // needs both to put the event back.
        bool always = !strcmp(d->mpName, "Num") || !strcmp(d->mpName, "event_free");
        switch (d->mnType) {
        case F_FLOAT:
            if (*(const float*)p != 0)
                fprintf(f, " \"%s\" \"%.3f\"\n", d->mpName, *(const float*)p);
            break;
        case F_VECTOR: {
            const float* v = (const float*)p;
            // A position with all three parts within 0.031 of zero is left out and so loads as
            // exactly 0 0 0; one larger part is enough to write all three.
            if (fabsf(v[0]) > 0.031f || fabsf(v[1]) > 0.031f || fabsf(v[2]) > 0.031f)
                fprintf(f, " \"%s\" \"%.3f %.3f %.3f\"\n", d->mpName, v[0], v[1], v[2]);
            break;
        }
        default: {
            // The type picks the width and sign of the read. F_UCHAR falls to the last case, so an
            // event_type of 255 is written as 255 and not as -1.
            int v = d->mnType == F_INT ? *(const int*)p
                  : d->mnType == F_SHORT_INT ? *(const short*)p
                  : d->mnType == F_BYTE ? *(const signed char*)p
                                        : *(const unsigned char*)p;
            if (v || always)
                fprintf(f, " \"%s\" \"%i\"\n", d->mpName, v);
            break;
        }
        }
    }
}

// Finds the row without regard to case and converts the text by the row's type. The first matching
// row ends the search; null arguments give -1 as an unknown name does.
int CWorld_Event::mfParseKey(const char* key, const char* value)
{
    if (!key || !value)
        return -1;
    for (const SFieldDesc* d = msFields; d->mpName; d++) {
        if (strcasecmp(d->mpName, key))
            continue;
        char* p = (char*)this + d->mnOffset;
        switch (d->mnType) {
        case F_FLOAT: {
            // Text that reads as infinite, not a number or beyond the float range is stored as 0,
            // which keeps such values out of later time and distance sums.
            double v = atof(value);
            *(float*)p = std::isfinite(v) && fabs(v) < 3.4e38 ? (float)v : 0.0f;
            break;
        }
        case F_VECTOR: {
            float v[3] = {0, 0, 0};
            // Parts that cannot be read keep their 0, so "10 20" gives 10 20 0.
            sscanf(value, "%f %f %f", &v[0], &v[1], &v[2]);
            for (float& x : v)
                if (!std::isfinite(x))
                    x = 0;
            memcpy(p, v, sizeof v);
            break;
        }
        case F_INT:
            *(int*)p = atoi(value);
            break;
        case F_SHORT_INT:
            *(short*)p = (short)atoi(value);
            break;
        case F_BYTE:
            *(signed char*)p = (signed char)atoi(value);
            break;
        default:
            *(unsigned char*)p = (unsigned char)atoi(value);
            break;
        }
        return 0;
    }
    return -1;
}

void CWorld_Event::mfDescribe(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    char name[64];
    mfGetName(name, sizeof name);
    snprintf(buffer, size, "%s(%i) Ty=%i; ST=%i; Ti=%.2f; LT=%.2f", name, (int)Num, (int)event_type,
             (int)event_sub_type, Event_time, Life_time);
}

// ---------------------------------------------------------------- the pool

CWorld_Event_Heap::CWorld_Event_Heap() { usedList.mfSetUp(); }

CWorld_Event_Heap::~CWorld_Event_Heap()
{
    delete[] mpEvents;
    delete[] mpFreeIndex;
}

CClassInfo* CWorld_Event_Heap::mfGetType() { return &msClassInfo; }
void CWorld_Event_Heap::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

// Counts the event and its one index entry for the full storage, whether or not the slots are
// taken.
int CWorld_Event_Heap::mfGetSize()
{
    return (int)sizeof *this + mnStorage * (int)(sizeof(CWorld_Event) + sizeof(int));
}

void CWorld_Event_Heap::mfInit(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    // With an unchanged capacity the arrays are kept, so only a change of size makes old event
    // pointers dangle. Either way the contents are cleared by mfReset.
    if (capacity != mnStorage) {
        delete[] mpEvents;
        delete[] mpFreeIndex;
        mpEvents = capacity ? new CWorld_Event[capacity] : nullptr;
        mpFreeIndex = capacity ? new int[capacity]() : nullptr;
        mnStorage = capacity;
    }
    max_events = capacity;
    // Must follow the swap of arrays: until it runs, the list head may still point into the
    // deleted events.
    mfReset();
}

// Empties the pool without touching max_events, EventCounter or the lent perceiver bits. The index
// array becomes 0, 1, 2 and so on, so slots are handed out from the lowest up.
void CWorld_Event_Heap::mfReset()
{
    if (!usedList.mfIsSetUp())
        usedList.mfSetUp();
    // Unlink every event before the list head forgets them.
    for (int i = 0; i < mnStorage; i++) {
        // The links are set to null directly instead of through mfUnlink, which would have to
        // touch neighbours that may no longer be valid.
        mpEvents[i].usedLink.mpPrev = mpEvents[i].usedLink.mpNext = nullptr;
        mpEvents[i].mfClear();
        mpEvents[i].Num = (short)i;
        mpFreeIndex[i] = i;
    }
    usedList.mfSetUp();
    n_used_Events = 0;
    NOfEvents = 0;
}

CWorld_Event* CWorld_Event_Heap::mfAllocEvent()
{
    // Both limits are tested because mfLoad can lower max_events below the storage. A full pool
    // returns null and nothing is evicted.
    if (n_used_Events >= max_events || n_used_Events >= mnStorage)
        return nullptr;
    // The first n_used_Events entries of the index are the taken slots, so the entry at that
    // position is the next free one. With index 0 1 2 3 and two taken, slot 2 is returned and
    // three are taken.
    int slot = mpFreeIndex[n_used_Events++];
    if (NOfEvents < slot + 1)
        NOfEvents = slot + 1;
    CWorld_Event* e = &mpEvents[slot];
    e->usedLink.mfUnlink();
    // The event leaves here with event_free still 1 and not in the list. If it is linked without
    // event_free being changed, the next mfCleanHeap takes it back.
    e->mfClear();
    e->Num = (short)slot;
    EventCounter++;
    return e;
}

void CWorld_Event_Heap::mfLinkEvent(int num)
{
    if (num < 0 || num >= max_events || num >= mnStorage)
        return;
    CWorld_Event* e = &mpEvents[num];
    // Unlinking first makes a second call harmless: the event simply moves to the back of the
    // list.
    e->usedLink.mfUnlink();
    e->usedLink.mfLinkBack(&usedList);
}

void CWorld_Event_Heap::mfFreeEvent(CWorld_Event* e)
{
    // Refuses pointers from outside this pool. The event must also be a taken one, because the
    // count drops below whatever the search finds.
    if (!e || e < mpEvents || e >= mpEvents + mnStorage || n_used_Events <= 0)
        return;
    e->usedLink.mfUnlink();
    e->usedLink.mpPrev = e->usedLink.mpNext = nullptr;
    // The slot goes to the first free position: take that slot's place
    // among the taken ones, so the array stays a permutation.
    int slot = (int)(e - mpEvents);
    // With index 0 1 2 3 and three taken, freeing slot 0 puts 2 in its place and 0 at position 2,
    // giving 2 1 0 3. The slot just freed is thus the next to be handed out. NOfEvents is not
    // lowered.
    int last = --n_used_Events;
    for (int i = 0; i <= last; i++) {
        if (mpFreeIndex[i] == slot) {
            mpFreeIndex[i] = mpFreeIndex[last];
            break;
        }
    }
    mpFreeIndex[last] = slot;
    e->mfClear();
}

// Walks the linked events and frees those still marked free or past their life, returning how many
// went.
int CWorld_Event_Heap::mfCleanHeap()
{
    TRACE_TRY
    int n = 0;
    float now = gPrGlobals.time;
    for (CWorld_Event* e = mfFirstUsed(); e;) {
        // The next event is fetched before freeing, since mfFreeEvent clears the links and the
        // walk would end there.
        CWorld_Event* next = mfNextUsed(e);
        // The comparison is strict: an event of time 10 and life 2 survives at 12 and goes at the
        // first later clean.
        if (e->event_free == 1 || e->Event_time + e->Life_time < now) {
            mfFreeEvent(e);
            n++;
        }
        e = next;
    }
    return n;
    TRACE_CATCH("CWorld_Event_Heap::mfCleanHeap")
}

uint64_t CWorld_Event_Heap::mfTakePerceiverBit()
{
    for (int i = 0; i < 64; i++) {
        // The cast comes before the shift so that bits from 31 up are formed in 64 bits.
        uint64_t b = (uint64_t)1 << i;
        if (!(perceiver_bits & b)) {
            perceiver_bits |= b;
            return b;
        }
    }
    return 0;
}

void CWorld_Event_Heap::mfReturnPerceiverBits(uint64_t mask) { perceiver_bits &= ~mask; }

// Writes the counters to one file and the posted events to another. A failure at the second file
// returns false with the first already written.
bool CWorld_Event_Heap::mfSave(const char* folder)
{
    if (!folder || !gpSystem)
        return false;
    char path[512];
    if (gpSystem->mfMakePath("EventHeap.sve", folder, path, sizeof path) < 0)
        return false;
    FILE* f = fopen(path, "w");
    if (!f)
        return false;
    // mfLoad reads these four numbers back by position, so their order must match there.
    fprintf(f, "%i\n%i\n%i\n%i\n", EventCounter, NOfEvents, max_events, n_used_Events);
    fclose(f);
    if (gpSystem->mfMakePath("Events.map", folder, path, sizeof path) < 0)
        return false;
    f = fopen(path, "w");
    if (!f)
        return false;
    for (int i = 0; i < NOfEvents && i < mnStorage; i++) {
        if (mpEvents[i].event_free != 0)
            continue;
        fprintf(f, "{\n");
        mpEvents[i].mfWriteFields(f);
        fprintf(f, "}\n");
    }
    fclose(f);
    return true;
}

// Fills storage that mfInit has already made; it does not allocate events. The counters come
// first, then the records, and last the index array and the list are rebuilt from event_free.
void CWorld_Event_Heap::mfLoad(const char* folder)
{
    if (!folder || !gpSystem)
        return;
    char path[512];
    if (gpSystem->mfMakePath("EventHeap.sve", folder, path, sizeof path) < 0)
        return;
    FILE* f = fopen(path, "r");
    if (!f)
        return;
    // Numbers missing from a short file stay 0, which for the third one means a pool that accepts
    // no events.
    int v[4] = {0, 0, 0, 0};
    for (int& x : v)
        if (fscanf(f, "%i\n", &x) != 1)
            break;
    fclose(f);
    EventCounter = v[0];
    // A capacity beyond the storage is held at the storage.
    max_events = v[2] < 0 ? 0 : v[2] > mnStorage ? mnStorage : v[2];
    // Has to come before NOfEvents is restored, as it sets that to 0.
    mfReset();
    // The high-water mark the save had stays, freed slots above the last
    // used one included.
    NOfEvents = v[1] < 0 ? 0 : v[1] > max_events ? max_events : v[1];
    // From here on a failure leaves an empty pool with the restored counters, ready for use.
    if (gpSystem->mfMakePath("Events.map", folder, path, sizeof path) < 0)
        return;
    char* text = nullptr;
    if (LoadFile(path, &text) <= 0 || !text) {
        FreeFileBlock(text);
        return;
    }
    // One dictionary for every heap's load, made once.
    static CEntityDictionary sDict;
    CEntityDictionary* dict = &sDict;
    const char* s = text;
    while ((s = CSObject::mfParse(dict, s))) {
        // The slot has to be known before any field can be stored, so the record is searched for
        // Num first. A record without it, or with a slot outside max_events, is skipped.
        const char* num = nullptr;
        for (int i = 0; i < dict->mnCount; i++)
            if (!strcasecmp(dict->mEntries[i].mszKey, "Num"))
                num = dict->mEntries[i].mszValue;
        if (!num)
            continue;
        int slot = atoi(num);
        if (slot < 0 || slot >= max_events)
            continue;
        CWorld_Event* e = &mpEvents[slot];
        e->mfClear();
        // The file leaves out what is 0: a kind or sub-kind 0 too.
        e->event_type = e->event_sub_type = 0;
        for (int i = 0; i < dict->mnCount; i++)
            e->mfParseKey(dict->mEntries[i].mszKey, dict->mEntries[i].mszValue);
        e->Num = (short)slot;
    }
    FreeFileBlock(text);
    // Used slots first in slot order, linked in that order; then the free ones.
    int k = 0;
    // With four slots and 1 and 3 in use, the index becomes 1 3 0 2 and the next event gets slot
    // 0. Entries from max_events up keep the values mfReset gave them, so the array stays a
    // permutation.
    for (int i = 0; i < max_events; i++) {
        if (mpEvents[i].event_free == 0) {
            mpFreeIndex[k++] = i;
            mpEvents[i].usedLink.mfLinkBack(&usedList);
            if (NOfEvents < i + 1)
                NOfEvents = i + 1;
        } else {
            // Folds other nonzero values to 1, the value mfCleanHeap tests for.
            mpEvents[i].event_free = 1;
        }
    }
    n_used_Events = k;
    for (int i = 0; i < max_events; i++)
        if (mpEvents[i].event_free)
            mpFreeIndex[k++] = i;
}

void CWorld_Event_Heap::mfDump(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "NOfEvents    = %i\n", NOfEvents);
    fprintf(f, "max_events   = %i\n", max_events);
    fprintf(f, "n_used_Events= %i\n", n_used_Events);
    fprintf(f, "EventCounter = %i\n", EventCounter);
    fprintf(f, "time         = %f\n", gPrGlobals.time);
    fprintf(f, "_______________Events:_______________\n");
    for (CWorld_Event* e = mfFirstUsed(); e; e = mfNextUsed(e)) {
        char line[512];
        e->mfDescribe(line, sizeof line);
        fprintf(f, "%s\n", line);
    }
    fprintf(f, "_____________________________________\n");
}
