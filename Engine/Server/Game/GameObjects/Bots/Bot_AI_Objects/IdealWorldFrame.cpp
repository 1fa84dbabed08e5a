// The AI frame: passes, perception of world events, their treatment, and
// the think phases of the AI objects.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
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
        gServer.mTime - FailedFlightBuildTime >= 0.5f || gServer.mTime < FailedFlightBuildTime) {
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

void CIdeal_AI_World::mfResetPerceptionSlots()
{
    static const struct SIdentity
    {
        unsigned char v[IDEAL_MAX_PERCEPTION];
        constexpr SIdentity() : v()
        {
            for (int i = 0; i < IDEAL_MAX_PERCEPTION; i++)
                v[i] = (unsigned char)i;
        }
    } identity;
    // Entries from the perceived count on were not handed out since the
    // last reset.
    int used = NOfPerceived > 0 && NOfPerceived <= IDEAL_MAX_PERCEPTION ? NOfPerceived : IDEAL_MAX_PERCEPTION;
    PerceptionList.mfSetUp();
    NOfPerceived = 0;
    PerceptionCursor = 0;
    memcpy(PerceptionFree, identity.v, sizeof PerceptionFree);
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

float CIdeal_AI_World::mfGetPerceivedStrength(CWorld_Event* e)
{
    if (!e)
        return 0;
    float now = gPrGlobals.time;
    float s = e->Brightness;
    if (e->law_type == 1)
        s = e->Life_time > 0 ? s * (1 - (now - e->Event_time) / e->Life_time) : s;
    if (Bot && (e->Brightness_flags & 0x18)) {
        float d[3] = {Bot->origin[0] - e->position[0], Bot->origin[1] - e->position[1], Bot->origin[2] - e->position[2]};
        float d2 = VecDot(d, d);
        if (d2 > e->size * e->size && d2 > 0)
            s = s * e->size * e->size / d2;
    }
    return s;
}

void CIdeal_AI_World::mfPerceiveEvents()
{
    mfResetPerceptionSlots();
    if (!Bot)
        return;
    float now = gPrGlobals.time;
    float r = 0.2f * (mfGetSkill(3) + 1);
    const float* P = Bot->origin;
    for (CWorld_Event* e = MailBox.mfFirstUsed(); e; e = MailBox.mfNextUsed(e)) {
        if (e->event_free)
            continue;
        if (e->Event_time + e->Life_time >= now) {
            mfAddPerception(e, mfGetPerceivedStrength(e));
        } else if (!(e->perceived_mask & bot_seek_flag)) {
            char d[256];
            e->mfDescribe(d, sizeof d);
            mfErrPrintf("Lost event! %s\n", d);
        }
    }
    // Only the pool's used events are walked.
    for (CWorld_Event* e = gServerEventHeap.mfFirstUsed(); e; e = gServerEventHeap.mfNextUsed(e)) {
        if (e->event_free || e->Event_time + e->Life_time < now)
            continue;
        float R = r * e->max_radius;
        if (!(R > 0))
            continue;   // no range: not perceived
        float d[3] = {P[0] - e->position[0], P[1] - e->position[1], P[2] - e->position[2]};
        if (fabsf(d[0]) > R || fabsf(d[1]) > R || fabsf(d[2]) > R)
            continue;
        float d2 = VecDot(d, d);
        if (d2 > R * R)
            continue;
        float A = r * R * e->min_radius / e->max_radius;
        if (A > R)
            A = R;
        if (d2 > A * A) {
            float u = NextRandomFraction();
            if (u < (sqrtf(d2) - A) / (R - A))
                continue;
        }
        mfAddPerception(e, mfGetPerceivedStrength(e));
    }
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
    SListLink* at = &WakeList;
    for (SListLink* l = WakeList.mpNext; l != &WakeList; l = l->mpNext)
        if (!(ThinkOwner(l)->nextthink < obj->nextthink)) {
            at = l;
            break;
        }
    obj->thinkLink.mfLinkBack(at);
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
