// The AI frame: passes, perception of world events, their treatment, and
// the think phases of the AI objects.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/PrGlobals.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- the frame

void CIdeal_AI_World::mfClearFlags()
{
    for (int i = 0; i < 3; i++)
        knock_info.DirForLook[i] = knock_info.DirForMove[i] = 0;
    knock_info.Direct_latched_buttons = 0;
    knock_info.Direct_prohibited_buttons = 0xFFFFFFFFu;
}

void CIdeal_AI_World::mfResetKnockFlags()
{
    uint32_t f = knock_info.KnockFlags;
    uint32_t keep = f & (1u | 0xFF000000u);
    keep |= ((f >> 20) & 1u) << 21;
    keep |= ((f >> 21) & 1u) << 22;
    knock_info.KnockFlags = keep;
}

// Steps of the frame that their own Parts fill.
void CIdeal_AI_World::mfRunAutorun(CIdeal_Objective_Object* obj)
{
    if (obj)
        obj->mfAutorun();
}

bool CIdeal_AI_World::mfGetTargetsFild(CIdeal_Objective_Object* obj)
{
    if (!obj)
        return false;
    obj->mfGetTargetsFild();
    return true;
}
void CIdeal_AI_World::mfSweepObjects() { mfDeleteLostObjects(); }

int CIdeal_AI_World::mfDeleteLostObjects()
{
    if (!Objects)
        return 0;
    const bool report = GetVariableValue("ai_write_bot_log") != 0 || GetVariableValue("ai_write_bot_errors") != 0;
    char d[1024];
    int released = 0;
    if (report)
        for (int i = 0; i < NOfObjects && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = Objects[i];
            if (!o || !o->mfCallCounter())
                continue;
            o->mfGetDescription(d, sizeof d);
            mfLogPrintf("Object with NON ZERO CallCounter!!! %s\n", d);
            mfErrPrintf("Object with NON ZERO CallCounter!!! %s\n", d);
            o->mfSetCallCounter(0);
        }
    for (int i = 0; i < NOfObjects && i < IDEAL_MAX_OBJECTS; i++) {
        CIdealObject* o = Objects[i];
        if (!o || !o->mfObjFree())
            continue;
        if (report) {
            o->mfGetDescription(d, sizeof d);
            mfLogPrintf("Deleting of lost object: %s\n", d);
            mfErrPrintf("Deleting of lost object: %s\n", d);
        }
        o->mfSetCallCounter(0);
        o->mfFree();
        released++;
    }
    return released;
}

bool CIdeal_AI_World::mfTraceIsValid() { return Trace.is_valid == 0; }

// A flight whose landing point has no route on to the target keeps that
// landing point for most of the flight: after a failed build in the air the
// next one waits half a second, or until the bot lands, holds a ladder or
// swims, instead of failing again on every pass.
bool CIdeal_AI_World::mfWaitAfterFailedFlightBuild()
{
    if (FailedFlightBuildTime < 0)
        return false;
    if (!Bot || (Bot->flags & ((int)FL_ONGROUND | (int)FL_ONLADDER)) || Bot->waterlevel > 0 ||
        AIPauseReached(gServer.mTime, FailedFlightBuildTime, 0.5f) || gServer.mTime < FailedFlightBuildTime) {
        FailedFlightBuildTime = -1;
        return false;
    }
    return true;
}
void CIdeal_AI_World::mfMarkTraceInvalid() { Trace.is_valid = -1; }

void CIdeal_AI_World::mfResetOperationHistory()
{
    mfFreeOperationHistory();
    if (GetVariableValue("ai_ophistory") != 0)
        History = (SOperationHistory*)calloc(IDEAL_HISTORY_RECORDS, sizeof(SOperationHistory));
}

void CIdeal_AI_World::mfFreeOperationHistory()
{
    free(History);
    History = nullptr;
    HistoryCount = 0;
}

SOperationHistory* CIdeal_AI_World::mfNextOperationHistoryRecord()
{
    if (!History || HistoryCount >= IDEAL_HISTORY_RECORDS)
        return nullptr;
    SOperationHistory* r = &History[HistoryCount++];
    *r = {};
    return r;
}

void CIdeal_AI_World::mfMainProcedure()
{
    if (!Bot)
        return;
    int step = 0;
    struct SFrameScope
    {
        SFrameScope() { NavAIFrameScope(true); }
        ~SFrameScope() { NavAIFrameScope(false); }
    } scope;
    try {
        AI_Frame++;
        if (++LogPageLines > 120)
            mfWriteLogPageSeparator();
        step = 1;
        mfResetOperationHistory();
        ResetTraceStats();
        mfClearFlags();
        mfResetKnockFlags();
        step = 2;
        mfPerceiveEvents();
        NOfAvoidPoints = 0;
        if (!mfTraceIsValid())
            mfRefreshDebugMarkers();
        for (CReferenceMapPoint*& p : AvoidPoints)
            p = nullptr;
        int routePasses = MaxPass / 3 + 1;
        step = 3;
        for (PassNumber = 0; PassNumber <= MaxPass;) {
            CIdeal_Objective_Object* remembered = main_objective;
            mfClearOperations();
            if (main_objective)
                mfRunAutorun(main_objective);
            else
                mfMarkTraceInvalid();
            if (PassNumber < routePasses)
                mfCheckTrace();
            if (!mfTraceIsValid() && PassNumber < routePasses && main_objective) {
                for (int guard = 0; main_objective && guard < 64; guard++) {
                    CIdeal_Objective_Object* before = main_objective;
                    mfGetTargetsFild(main_objective);
                    if (main_objective == before)
                        break;
                }
                if (!mfTraceIsValid() && !mfWaitAfterFailedFlightBuild()) {
                    bool built = mfBuildTrace(main_objective);
                    if (!built && (WorldFlags & WF_IN_FLIGHT))
                        FailedFlightBuildTime = gServer.mTime;
                }
            }
            step = 4;
            mfCheckObjectives();
            mfCollectThinkers();
            mfRunThinkPhase(0);
            mfTreatEvents();
            MailBox.mfCleanHeap();
            mfRunThinkPhase(2);
            mfRunSentenceOperations();
            mfRunThinkPhase(3);
            mfArbitrateOperations();
            mfRunThinkPhase(4);
            mfRunSentences();
            mfRunThinkPhase(5);
            if (main_objective == remembered && PassNumber >= routePasses)
                break;
            PassNumber++;
        }
        step = 5;
        if (!mfTraceIsValid())
            mfStopAtInvalidTrace();
        else
            bStoppedAtInvalidTrace = false;
        mfKnockOnKeys();
        mfSweepObjects();
        mfFreeOperationHistory();
        if (GetVariableValue("ai_trace_stats") != 0)
            mfWriteTraceStats();
    } catch (...) {
        if (gpSystem) {
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfMainProcedure", step);
            gpSystem->mfPushHistory("%s", mfBotName());
        }
        throw;
    }
}

// ---------------------------------------------------------------- perception

namespace {

// The free list of an emptied perception pool.
constexpr struct SIdentity
{
    unsigned char v[IDEAL_MAX_PERCEPTION];
    constexpr SIdentity() : v()
    {
        for (int i = 0; i < IDEAL_MAX_PERCEPTION; i++)
            v[i] = (unsigned char)i;
    }
} kIdentityFree;

} // namespace

void CIdeal_AI_World::mfResetPerceptionSlots()
{
    // Entries from the perceived count on were not handed out since the
    // last reset.
    int used = NOfPerceived > 0 && NOfPerceived <= IDEAL_MAX_PERCEPTION ? NOfPerceived : IDEAL_MAX_PERCEPTION;
    PerceptionList.mfSetUp();
    NOfPerceived = 0;
    PerceptionCursor = 0;
    memcpy(PerceptionFree, kIdentityFree.v, sizeof PerceptionFree);
    for (int i = 0; i < used; i++) {
        Perception[i].event = nullptr;
        Perception[i].index = (unsigned char)i;
        Perception[i].link.mfSetUp();
    }
}

SIdealPerception* CIdeal_AI_World::mfAllocPerceptionSlot(float strength)
{
    if (PerceptionCursor > 62) {
        // The weakest is the list's last.
        if (PerceptionList.mfIsEmpty())
            return nullptr;
        SIdealPerception* weak = LINK_OWNER(SIdealPerception, link, PerceptionList.mpPrev);
        if (weak->strength > strength)
            return nullptr;
        weak->link.mfUnlink();
        weak->event = nullptr;
        PerceptionFree[PerceptionCursor] = weak->index;
        PerceptionCursor--;
    }
    PerceptionCursor++;
    int index = PerceptionFree[PerceptionCursor];
    if (NOfPerceived < index + 1)
        NOfPerceived = index + 1;
    return &Perception[index];
}

void CIdeal_AI_World::mfAddPerception(CWorld_Event* e, float s)
{
    SIdealPerception* p = mfAllocPerceptionSlot(s);
    if (!p)
        return;
    p->event = e;
    p->strength = s;
    SListLink* at = &PerceptionList;
    for (SListLink* l = PerceptionList.mpNext; l != &PerceptionList; l = l->mpNext)
        if (!(LINK_OWNER(SIdealPerception, link, l)->strength > s)) {
            at = l;
            break;
        }
    p->link.mfLinkBack(at);
}

namespace {

// Brightness at the bot's position P: faded by law 1 over its life, and
// beyond its size falling with the square of the distance.
inline float PerceivedStrength(const CWorld_Event* e, float now, const float* P)
{
    float s = e->Brightness;
    if (e->law_type == 1 && e->Life_time > 0)
        s = s * (1 - (now - e->Event_time) / e->Life_time);
    if (P && (e->Brightness_flags & 0x18)) {
        float d[3] = {P[0] - e->position[0], P[1] - e->position[1], P[2] - e->position[2]};
        float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (d2 > e->size * e->size && d2 > 0)
            s = s * e->size * e->size / d2;
    }
    return s;
}

// One frame's perception worked out in plain arrays, with the outcome of
// the slot pool and the list: the same slots, order and free list as adding
// each event with mfAddPerception to an emptied pool, without a list walk
// per event. The slots in use are always 1 up to the cursor: below 63 the
// free list is the identity, and from then on a slot given back is handed
// out again at once.
// Events mostly come equally strong. While they do, the list is newest
// first and each one past the 63rd takes the slot of the oldest, so the
// slots go round 1 to 63: only the last 63 need a slot, and the order is
// written when a different strength comes or at the end.
struct SPerceptionBuild
{
    static constexpr int kBase = 7 * IDEAL_MAX_PERCEPTION;
    static constexpr int kSpan = kBase + IDEAL_MAX_PERCEPTION;
    CWorld_Event* event[IDEAL_MAX_PERCEPTION];
    float         strength[IDEAL_MAX_PERCEPTION];
    // Slots in use from lo to hi, strongest first. Not characters, so that
    // writing one is not taken as a write of the counters.
    uint16_t      order[kSpan];
    int           lo = kBase, hi = kBase;
    int           cursor = 0;
    int           lastFreed = -1;   // the slot last given back at the cursor
    bool          ordered = false;  // past the equally strong start
    int           evenCount = 0;    // events of the equally strong start
    float         evenStrength = 0;

    // The slot of the k-th event (from 0) of the equally strong start.
    static int EvenSlot(int k) { return k % 63 + 1; }

    // A run of events, equally strong (s) when even; else each is added by
    // its own strength.
    void AddRun(CWorld_Event* const* list, int n, bool even, float s, float now, const float* P)
    {
        if (!ordered && even && (evenCount == 0 || s == evenStrength)) {
            // Their strengths are written when the order is.
            evenStrength = s;
            int i = n > 63 ? n - 63 : 0;
            for (int slot = EvenSlot(evenCount + i); i < n; i++, slot = slot < 63 ? slot + 1 : 1)
                event[slot] = list[i];
            evenCount += n;
            return;
        }
        for (int i = 0; i < n; i++)
            Add(list[i], PerceivedStrength(list[i], now, P));
    }
    [[gnu::always_inline]] void Add(CWorld_Event* e, float s)
    {
        if (!ordered) {
            if (evenCount == 0 || s == evenStrength) {   // never for NaN
                AddRun(&e, 1, true, s, 0, nullptr);
                return;
            }
            Order();
        }
        AddOrdered(e, s);
    }
    // The state the equally strong start left: the last 63 at most, newest
    // first.
    void Order()
    {
        ordered = true;
        cursor = std::min(evenCount, 63);
        if (evenCount > 63)
            lastFreed = NewestEvenSlot();
        lo = hi - cursor;
        for (int k = lo, slot = NewestEvenSlot(); k < hi; k++, slot = slot > 1 ? slot - 1 : 63) {
            order[k] = (uint16_t)slot;
            strength[slot] = evenStrength;
        }
    }
    int NewestEvenSlot() const { return evenCount ? EvenSlot(evenCount - 1) : 0; }
    // The order starts near the end of its span: the list grows at its
    // front when events come strongest or as strong as the first, and at
    // most 63 beyond its start at the back.
    void Recentre()
    {
        int n = hi - lo;
        memmove(order + kBase, order + lo, n * sizeof order[0]);
        lo = kBase, hi = kBase + n;
    }
    void AddOrdered(CWorld_Event* e, float s)
    {
        int slot;
        if (cursor > 62) {
            // The weakest, the list's last, gives its slot to one at least
            // as strong.
            slot = order[hi - 1];
            if (strength[slot] > s)
                return;
            hi--;
            lastFreed = slot;
        } else {
            slot = ++cursor;
        }
        event[slot] = e;
        strength[slot] = s;
        // Before the first that is not stronger: newest first among equals.
        if (hi == lo || !(strength[order[lo]] > s)) {
            if (lo == 0)
                Recentre();
            order[--lo] = (uint16_t)slot;
        } else {
            if (hi == kSpan)
                Recentre();
            int k = hi;
            for (; !(strength[order[k - 1]] > s); k--)   // order[lo] is stronger
                order[k] = order[k - 1];
            order[k] = (uint16_t)slot;
            hi++;
        }
    }
    // Writes the outcome over a pool whose entries from used on were not
    // handed out since the last reset.
    [[gnu::always_inline]] void Write(CIdeal_AI_World& w, int used)
    {
        SListLink* head = &w.PerceptionList;
        SListLink* prev = head;
        auto link = [&](int slot, float s) {
            SIdealPerception& p = w.Perception[slot];
            p.event = event[slot];
            p.strength = s;
            p.index = (unsigned char)slot;
            p.link.mpPrev = prev;
            prev->mpNext = &p.link;
            prev = &p.link;
        };
        if (ordered) {
            for (int k = lo; k < hi; k++)
                link(order[k], strength[order[k]]);
        } else {
            // Newest first, the slots going down from the newest's.
            cursor = std::min(evenCount, 63);
            if (evenCount > 63)
                lastFreed = NewestEvenSlot();
            for (int k = 0, slot = NewestEvenSlot(); k < cursor; k++, slot = slot > 1 ? slot - 1 : 63)
                link(slot, evenStrength);
        }
        memcpy(w.PerceptionFree, kIdentityFree.v, sizeof w.PerceptionFree);
        if (lastFreed >= 0)
            w.PerceptionFree[cursor] = (unsigned char)lastFreed;
        prev->mpNext = head;
        head->mpPrev = prev;
        // The entries out of use: 0, and those above the cursor.
        for (int i = 0; i < used; i = i ? i + 1 : cursor + 1) {
            SIdealPerception& p = w.Perception[i];
            p.event = nullptr;
            p.index = (unsigned char)i;
            p.link.mfSetUp();
        }
        w.PerceptionCursor = (short)cursor;
        w.NOfPerceived = cursor ? cursor + 1 : 0;
    }
};

} // namespace

float CIdeal_AI_World::mfGetPerceivedStrength(CWorld_Event* e)
{
    return e ? PerceivedStrength(e, gPrGlobals.time, Bot ? Bot->origin : nullptr) : 0;
}

void CIdeal_AI_World::mfPerceiveEvents()
{
    if (!Bot) {
        mfResetPerceptionSlots();
        return;
    }
    // Entries from the perceived count on were not handed out since the
    // last reset.
    const int used = NOfPerceived > 0 && NOfPerceived <= IDEAL_MAX_PERCEPTION ? NOfPerceived : IDEAL_MAX_PERCEPTION;
    float now = gPrGlobals.time;
    float r = 0.2f * (mfGetSkill(3) + 1);
    const float* P = Bot->origin;
    SPerceptionBuild build;
    for (CWorld_Event* e = MailBox.mfFirstUsed(); e; e = MailBox.mfNextUsed(e)) {
        if (e->event_free)
            continue;
        if (e->Event_time + e->Life_time >= now) {
            build.Add(e, PerceivedStrength(e, now, P));
        } else if (!(e->perceived_mask & bot_seek_flag)) {
            char d[256];
            e->mfDescribe(d, sizeof d);
            mfErrPrintf("Lost event! %s\n", d);
        }
    }
    // Only the pool's used events are walked. The walk gathers the events
    // in range without a branch on the chance test, whose outcome is not
    // foreseeable; they are added in the walk's order afterwards.
    const float x0 = P[0], y0 = P[1], z0 = P[2];
    const float r2 = r * r;
    CWorld_Event* found[256];
    unsigned char draw = gRandomFractionIndex;
    CWorld_Event* e = gServerEventHeap.mfFirstUsed();
    while (e) {
        int n = 0;
        // The strengths of the events in range, kept or not: whether they
        // are all the same number (bit for bit).
        uint32_t bitsOr = 0, bitsAnd = ~0u;
        for (; e && n < 256; e = gServerEventHeap.mfNextUsed(e)) {
            if (e->event_free || e->Event_time + e->Life_time < now)
                continue;
            float R = r * e->max_radius;
            if (!(R > 0))
                continue;   // no range: not perceived
            float d[3] = {x0 - e->position[0], y0 - e->position[1], z0 - e->position[2]};
            if (fabsf(d[0]) > R || fabsf(d[1]) > R || fabsf(d[2]) > R)
                continue;
            float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (d2 > R * R)
                continue;
            float A = std::min(r2 * e->min_radius, R);   // r R min / max
            // Beyond A it is lost with the chance (|d| - A) / (R - A): kept
            // when x = A + u (R - A) reaches |d|, compared squared; only
            // then a fraction is drawn. So kept when d2 is within A² or x²
            // (x is at least A, so a negative x is never past A).
            float A2 = A * A;
            float x = A + RandomFractions[draw] * (R - A);
            draw = (unsigned char)(draw + (d2 > A2));
            float s = PerceivedStrength(e, now, P);
            uint32_t bits;
            memcpy(&bits, &s, sizeof bits);
            bitsOr |= bits;
            bitsAnd &= bits;
            found[n] = e;
            n += !(d2 > std::max(A2, x * x));
        }
        gRandomFractionIndex = draw;
        float even;
        memcpy(&even, &bitsAnd, sizeof even);
        build.AddRun(found, n, bitsOr == bitsAnd, even, now, P);
    }
    build.Write(*this, used);
}

void CIdeal_AI_World::mfTreatEvents()
{
    int step = 0;
    try {
        for (int i = 0; i < NOfPerceived; i++) {
            CWorld_Event* e = Perception[i].event;
            step = 1;
            if (!e || (e->perceived_mask & bot_seek_flag))
                continue;
            e->perceived_mask |= bot_seek_flag;
            SEvent_SS_Vertical_Link* first = EventSpammer.mfLookup(e->event_type, e->event_sub_type);
            if (!first)
                continue;
            if (GetVariableValue("ai_write_bot_log") != 0 && GetVariableValue("ai_event_logout") != 0) {
                char d[512];
                mfDescribeEvent(d, sizeof d, e);
                mfLogPrintf("Processing event: %s\n", d);
            }
            e->mfCheckActors();
            step = 2;
            // Every listener is protected before the first turn, so any of
            // them may free itself or another meanwhile.
            CIdeal_Instruction_Object* listeners[256];
            int n = 0;
            SEvent_SS_Vertical_Link* l = first;
            do {
                CIdealObject* o = l->row ? l->row->owner : nullptr;
                if (o && o->mfClassTag() == E_IO_Instruction) {
                    listeners[n] = static_cast<CIdeal_Instruction_Object*>(o);
                    listeners[n++]->mfProtect();
                }
                l = l->ringNext;
            } while (l != first && n < 256);
            for (int k = 0; k < n; k++)
                if (!listeners[k]->mfObjFree())
                    listeners[k]->mfHandleEvent(e);
            for (int k = 0; k < n; k++)
                listeners[k]->mfUnProtect("CIdeal_AI_World::mfTreatEvents");
        }
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfTreatEvents", step);
        throw;
    }
}

// ---------------------------------------------------------------- thinking

namespace {

CIdealObject* ThinkOwner(SListLink* l) { return LINK_OWNER(CIdealObject, thinkLink, l); }
CIdealObject* PhaseOwner(SListLink* l) { return LINK_OWNER(CIdealObject, phaseLink, l); }

} // namespace

void CIdeal_AI_World::mfScheduleThink(CIdealObject* obj)
{
    if (!obj)
        return;
    obj->thinkLink.mfUnlink();
    // Before the first thinker not due earlier. The list is in time order,
    // so that place lies just after the last thinker due earlier: it is
    // looked for from both ends at once, and whichever walk meets it first
    // ends the search. Due thinkers of phase 1 stay at the head, thinkers of
    // seconds gather at the end.
    const float t = obj->nextthink;
    SListLink* fore = WakeList.mpNext;
    SListLink* back = WakeList.mpPrev;
    for (;;) {
        if (fore == &WakeList || !(ThinkOwner(fore)->nextthink < t)) {
            obj->thinkLink.mfLinkBack(fore);
            return;
        }
        if (back == &WakeList || ThinkOwner(back)->nextthink < t) {
            obj->thinkLink.mfLinkBack(back->mpNext);
            return;
        }
        fore = fore->mpNext;
        back = back->mpPrev;
    }
}

void CIdeal_AI_World::mfCollectThinkers()
{
    for (SListLink& p : PhaseLists)
        while (!p.mfIsEmpty())
            p.mpNext->mfUnlink();
    float now = gPrGlobals.time + kAIThinkLead;
    for (SListLink* l = WakeList.mpNext; l != &WakeList; l = l->mpNext) {
        CIdealObject* o = ThinkOwner(l);
        if (!(o->nextthink <= now))
            break;
        int phase = o->mfThinkTime() < 5 ? o->mfThinkTime() : 5;
        o->phaseLink.mfUnlink();
        o->phaseLink.mfLinkBack(&PhaseLists[phase]);
    }
}

void CIdeal_AI_World::mfRunThinkPhase(int phase)
{
    if (phase < 0 || phase > 5)
        return;
    SListLink* head = &PhaseLists[phase];
    if (head->mfIsEmpty())
        return;
    float now = gPrGlobals.time + kAIThinkLead;
    CIdealObject* cur = PhaseOwner(head->mpNext);
    cur->mfProtect();
    for (int steps = 0;; steps++) {
        if (steps >= 512) {
            cur->phaseLink.mfUnlink();
            cur->mfUnProtect("CIdeal_AI_World::mfRunThinkPhase");
            return;
        }
        if (!cur->mfObjFree() && cur->nextthink <= now)
            cur->mfRunThink();
        SListLink* nextLink = cur->phaseLink.mfIsEmpty() ? head->mpNext : cur->phaseLink.mpNext;
        CIdealObject* next = nextLink != head ? PhaseOwner(nextLink) : nullptr;
        if (next == cur)
            next = nullptr;
        if (next)
            next->mfProtect();
        cur->phaseLink.mfUnlink();
        cur->mfUnProtect("CIdeal_AI_World::mfRunThinkPhase");
        if (!next)
            return;
        cur = next;
    }
}

void CIdeal_AI_World::mfCheckObjectives()
{
    SListLink* head = &LiveLists[E_IO_Objective];
    if (head->mfIsEmpty())
        return;
    CIdealObject* cur = LINK_OWNER(CIdealObject, kindLink, head->mpNext);
    cur->mfProtect();
    for (int steps = 0; cur && steps < 256; steps++) {
        SListLink* nl = cur->kindLink.mpNext;
        CIdealObject* next = nl != head && !cur->kindLink.mfIsEmpty() ? LINK_OWNER(CIdealObject, kindLink, nl) : nullptr;
        if (next)
            next->mfProtect();
        if (!cur->mfObjFree())
            static_cast<CIdeal_Objective_Object*>(cur)->mfCheck();
        cur->mfUnProtect("CIdeal_AI_World::mfCheckObjectives");
        cur = next;
        if (steps == 255 && cur)
            cur->mfUnProtect("CIdeal_AI_World::mfCheckObjectives");
    }
}
