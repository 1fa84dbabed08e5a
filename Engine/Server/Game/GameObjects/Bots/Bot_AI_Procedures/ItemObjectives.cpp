// Item objectives: the lasting search that proposes, every few seconds,
// taking each known item or walking on; the objective that goes for one item
// and ends when that is no longer worth it; using a carried medical pack;
// bending the route through items beside it; and keeping each item's state
// up to date from item events.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ItemProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/TeamKit.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

namespace {

float Now() { return gPrGlobals.time; }

// Checks the class tag before the static_cast, so null or an object of another class gives nullptr
// and callers need just one test.
CIdeal_Objective_Object* AsObjective(CIdealObject* o)
{
    return o && o->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(o) : nullptr;
}
CS_Bot_Object* BotOf(CIdealObject* o) { return o && o->world ? o->world->Bot : nullptr; }
bool IsItem(const CSObject* o) { return o && !o->freed && (o->ObjectType == 55 || o->ObjectType == 56); }

// The item's state when it is still about that item.
CIdeal_Circumstance_Object* ItemState(CIdealObject* asker, CSObject* item)
{
    // A state is accepted only while the item is a live type 55 or 56 and the state still refers
    // to that same item, so an entity slot reused for something else does not inherit old data. A
    // non-null result also proves that item itself is not null, which callers rely on.
    if (!asker || !IsItem(item))
        return nullptr;
    CIdeal_Circumstance_Object* s = asker->mfGetCircumstance("C_ItemState", item);
    return s && !s->mfObjFree() && CircumstanceEntity(s) == item ? s : nullptr;
}

// Atom 4 of an item state holds separate bytes: byte 0 counts visited points, byte 1 is the slot
// written last, and byte 3 is this failure count. TakeItem_Check raises and resets it; WeighTake
// turns it into a penalty.
int FailedAttempts(CIdeal_Circumstance_Object* s) { return s->mfGetVarByte(4, 3); }

// An item that lies well below its point or far beside it: its point does
// not reach it.
bool FarFromPoint(CSObject* item, CReferenceMapPoint* p)
{
    // Height counts double, so the reach is 288 units sideways but 144 straight up or down: an
    // item 150 below its point gives 300 and is far, one 100 below gives 200 and is not. The
    // per-axis test is a shortcut for the squared test, as 82944 is 288 squared.
    float d[3] = { item->origin[0] - p->origin[0], item->origin[1] - p->origin[1],
                   2 * (item->origin[2] - p->origin[2]) };
    for (float c : d)
        if (c < -288 || c > 288)
            return true;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 82944;
}

} // namespace

// The damage of a hurting trigger over the point, when above 10.
float HurtingDamage(CReferenceMapPoint* p)
{
    // Looks at the first trigger alone. Damage of exactly 10 counts as harmless and returns 0. The
    // point must not be null here; ItemPointHurtDamage adds that check for outside callers.
    if (!(p->cont_flags & RMP_HURT) || !p->ntriggers)
        return 0;
    CSObject* t = p->Triggers[0].mfGet();
    if (!t || !t->classname || strcasecmp(t->classname, "trigger_hurt") || !(t->dmg > 10))
        return 0;
    return t->dmg;
}

namespace {

} // namespace

// Seconds to cover the distance at full speed, for example 640 units at a pl_maxspeed of 320 take
// 2 s. The floor of 1 prevents a division by zero when the variable is 0.
float RunTime(const float* from, const float* to)
{
    return teamkit::Distance(from, to) / std::fmax(GetVariableValue("pl_maxspeed"), 1.0f);
}

// With now at 100 and a run of 2 s, an item back at 107 is in time and one back at 108 is not.
bool ItemBackInTime(float back, float now, float run) { return back <= now + 5 + run; }

// The near-point factor: how much ground the bot's neighbourhood covers.
float NearFactor(int nearPoints)
{
    float f = nearPoints / 48.0f;
    if (f > 1)
        f = (f - 1) * 0.4f + 1;
    if (f > 2)
        f = (f - 2) * 0.4f + 2;
    return f;
}

namespace {

// The item stands beside the bot on the same floor.
bool AtHand(CS_Bot_Object* bot, CIdeal_Circumstance_Object* s, CSObject* item, float dzLimit, bool truncate)
{
    // Needs a bot on the ground and a state whose last_value is positive. The reach is a circle of
    // 128 units (16384 is 128 squared), with the two axis tests as a quick way out. The height
    // limit is exclusive: with dzLimit 32, a difference of 32 fails.
    if (!(bot->flags & FL_ONGROUND) || !(s->last_value > 0))
        return false;
    const float dx = item->origin[0] - bot->origin[0], dy = item->origin[1] - bot->origin[1];
    float dz = item->origin[2] - bot->origin[2];
    if (truncate)
        dz = std::trunc(dz);
    return std::fabs(dx) <= 128 && std::fabs(dy) <= 128 && dx * dx + dy * dy <= 16384 && std::fabs(dz) < dzLimit;
}

// The near items of the circumstance with their states; a stale reference
// in the list is cleared. The states are taken before anything stamps the
// map, since finding an item's point stamps the points it passes.
struct SKnownItem
{
    CSObject*                   item;
    CIdeal_Circumstance_Object* state;
};
std::vector<SKnownItem> KnownItems(CIdealObject* asker, CIdeal_Circumstance_Object* n)
{
    std::vector<SKnownItem> out;
    // last_value holds the number of listed items, but the data size, at four entries per unit,
    // caps it so that the loop stays inside the stored list.
    const int count = std::min((int)n->last_value, (int)n->mfDataSize() * 4);
    for (int k = 0; k < count; k++) {
        CSObject* i = n->mfGetVarEntity(k);
        if (!i)
            continue;
        CIdeal_Circumstance_Object* s = ItemState(asker, i);
        if (!s) {
            // Emptying the slot means later passes skip this entry at the null test above instead
            // of looking up its state again.
            n->mfSetVarEntity(k, nullptr);
            continue;
        }
        out.push_back({ i, s });
    }
    return out;
}

// A negative last_value counts as no list at all, so KnownItems gets a usable count. An empty list
// with last_value 0 is still returned, which lets FindItem_Think offer walking on even when there
// is nothing to take.
CIdeal_Circumstance_Object* NearItems(CIdealObject* o)
{
    CIdeal_Circumstance_Object* n = o->mfGetCircumstance("C_Nearst_Items", nullptr);
    return n && !n->mfObjFree() && n->last_value >= 0 ? n : nullptr;
}

// The recording step of the objectives that go for an item: the bot's
// point joins the item's ring once the route has stood 0.2 s.
void RecordPassedPoint(CIdeal_Objective_Object* o)
{
    CIdeal_AI_World* w = o->world;
    CS_Bot_Object* bot = BotOf(o);
    // An is_valid of 0 marks a usable route. The 0.2 s wait skips routes that have only just been
    // made.
    if (!w || !bot || w->Trace.is_valid != 0 || Now() - w->Trace.time_of_creation < 0.2f)
        return;
    CSObject* item = o->mfGetTargItem();
    CIdeal_Circumstance_Object* s = ItemState(o, item);
    if (!s || !item->CurPoint)
        return;
    CReferenceMapPoint* r = bot->CurPoint;
    // Comparing with the slot written last avoids rescanning the ring while the bot stays at one
    // point.
    if (r && r != GetVisitedPoint(s->mfGetVarByte(4, 1), s))
        RecordVisitedPoint(r, s);
}

// Fault labels: the line a procedure reached.
int gnGetItemsLine = 0, gnNearItemLine = 0, gnTakeCheckLine = 0, gnFindThinkLine = 0, gnFindChildLine = 0,
    gnFindEventLine = 0;


// ---------------------------------------------------------------- medical pack

void GetItems_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_GetItems_Check", gnGetItemsLine, [&] {
        gnGetItemsLine = 1;
        if (proc)
            proc->ResultFrame.i_result = 0;
        CS_Bot_Object* bot = BotOf(owner);
        if (!bot || !bot->ps)
            return;
        const float h = bot->health, m = bot->max_health;
        // Applies from 1 health up to, but not including, three quarters of the maximum: with a
        // maximum of 100, 74 qualifies and 75 does not. The lower bound also rules out a dead bot.
        if (!(h >= 1 && h < 0.75f * m) || !bot->ps->bHaveMedicalPack)
            return;
        gnGetItemsLine = 2;
        CIdeal_Sentence_Object* s = owner->mfGetSentence("S_UseMedipack");
        if (!s)
            return;
        SPossibleOperation* op = owner->world->mfAddPossibleOperation(nullptr, s, nullptr, 3, nullptr, 0, 0, nullptr);
        if (!op)
            return;
        // The operation goes straight onto the world's OperationList instead of into a group of
        // alternatives as in FindItem_Think, so it is not tied to the choice between items.
        op->sibling.mfLinkBack(&owner->world->OperationList);
        op->plus = 1.0f;
    });
}

// Only latches a button bit for the bot's input; health and the pack are not touched here. The
// conditions were tested in GetItems_Check and are not tested again.
void S_UseMedipack(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (owner && owner->world)
        owner->world->knock_info.Direct_latched_buttons |= 1u << 10;
}

// ---------------------------------------------------------------- items beside the route

struct SLocatedItem
{
    CSObject*                   item;
    CIdeal_Circumstance_Object* state;
    CReferenceMapPoint*         point;
};

// An item whose point is a plain point of the route ahead: that route point
// goes to the item and a point after it comes back to the route.
bool DirectPass(CBot_Trace& r, const std::vector<SLocatedItem>& items, float now)
{
    // Marks the plain route points with a fresh stamp and keeps each one's route index in Level,
    // so an item's point can be matched to the route without a search. Level is a byte, so route
    // indexes must fit in 255. A point that occurs twice keeps its later index.
    const unsigned stamp = NextMapOperation();
    for (int i = r.CurTracePos; i <= r.TraceLength - 2; i++) {
        SBotTracePoint& e = r.points[i];
        if (e.TypeOfChange == CHANGE_BY_RPOINT && e.RPoint) {
            e.RPoint->MapOperationCounter = stamp;
            e.RPoint->Level = (unsigned char)i;
        }
    }
    // Moves the global counter past the stamp, so these points no longer look current. WeighTake
    // reads a point with the current counter as a near one and would take the route index in Level
    // for its nearness.
    NextMapOperation();
    for (const SLocatedItem& it : items) {
        CReferenceMapPoint* p = it.point;
        if (!p || p->MapOperationCounter != stamp)
            continue;
        const int at = p->Level;
        // The point the bot is heading for now was stamped too, but is excluded here: the detour
        // has to start at a later route point.
        if (!(r.CurTracePos < at && at < r.TraceLength))
            continue;
        SBotTracePoint& e = r.points[at];
        // Confirms that the slot still holds this point and has no place of interest yet, so one
        // route point serves one item.
        if (e.RPoint != p || e.TypeOfChange != CHANGE_BY_RPOINT || (e.Flags & TRACE_USE_POI))
            continue;
        // An object on the point ends the whole search, not just the try for this item.
        if (p->GroundObject.mfGet())
            return false;
        // Skips an item that is not back within 0.2 s; the bot would run through an empty spot.
        if (it.state->mfGetFloat(1) > now + 0.2f)
            continue;
        e.Flags |= TRACE_USE_POI;
        memcpy(e.Poi, it.item->origin, sizeof e.Poi);
        // The inserted entry uses the same map point again, so the bot returns from the item to
        // the route before going on. The function stops after one insertion because the indexes
        // kept in Level no longer fit the route behind it.
        r.mfInsertPoint(at + 1, p, 0, it.item->origin, 0, CHANGE_BY_POINT, 0x19);
        return true;
    }
    return false;
}

// An item on a point beside the route, between two route points it links
// to: the route point between them is replaced by the item's.
bool SidePass(CBot_Trace& r, const std::vector<SLocatedItem>& items)
{
    // Uses three stamps: c1 for the items' points, c2 for route points, and c3 for items' points
    // found to be linked from the route. They must be consecutive, since a wrap in between would
    // have wiped the earlier marks.
    const unsigned c1 = NextMapOperation();
    for (const SLocatedItem& it : items)
        if (it.point)
            it.point->MapOperationCounter = c1;
    const unsigned c2 = NextMapOperation(), c3 = NextMapOperation();
    if (c2 != c1 + 1 || c3 != c1 + 2)
        return false;   // the counter wrapped and cleared every stamp
    int beside = 0;
    for (int i = r.CurTracePos + 1; i <= r.TraceLength - 2; i++) {
        CReferenceMapPoint* p = r.points[i].RPoint;
        // A route point that is itself an item's point keeps c1 and is left alone; that case
        // belongs to DirectPass.
        if (!p || p->MapOperationCounter == c1)
            continue;
        p->Level = (unsigned char)i;
        p->MapOperationCounter = c2;
        for (int k = 0; k < p->nofneis && k < RMP_MAX_NEIS; k++) {
            CReferenceMapPoint* n = p->referenceneis[k];
            // Ladder points are not taken as a detour. The move from c1 to c3 also makes each
            // point count once, however many route points link to it.
            if (n && n->poitype != RMP_LADDER && n->MapOperationCounter == c1) {
                n->Level = (unsigned char)i;
                n->MapOperationCounter = c3;
                beside++;
            }
        }
    }
    if (!beside)
        return false;
    for (const SLocatedItem& it : items) {
        CReferenceMapPoint* p = it.point;
        if (!p || p->MapOperationCounter != c3)
            continue;
        // The route points it links to, by their index on the route.
        bool at[BOT_TRACE_SLOTS + 2] = {};
        // Now follows the links from the item's side, so a detour needs the item's point itself to
        // link to both route points around the replaced one.
        for (int k = 0; k < p->nofneis && k < RMP_MAX_NEIS; k++) {
            CReferenceMapPoint* n = p->referenceneis[k];
            if (n && n->MapOperationCounter == c2 && n->Level < BOT_TRACE_SLOTS)
                at[n->Level] = true;
        }
        // The bounds keep m - 1 and m + 1 inside the stamped range. With CurTracePos 2 and
        // TraceLength 9, points 3 to 7 were stamped and m runs from 4 to 6. If the item's point
        // links to 4 and 6, slot 5 is replaced.
        for (int m = r.CurTracePos + 2; m <= r.TraceLength - 3; m++) {
            if (!at[m - 1] || !at[m + 1])
                continue;
            SBotTracePoint& e = r.points[m];
            e.TypeOfChange = CHANGE_BY_RPOINT;
            e.Flags |= TRACE_USE_POI;
            e.RPoint = p;
            memcpy(e.Poi, it.item->origin, sizeof e.Poi);
            return true;
        }
    }
    return false;
}

void TakeNearItem_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_TakeNearItem_Think", gnNearItemLine, [&] {
        gnNearItemLine = 1;
        if (proc)
            proc->ResultFrame.i_result = 0;
        if (!owner || !owner->world)
            return;
        const float now = Now();
        // Set before the tests, so every early return below tries again in 0.3 s; a pass that gets
        // through waits 2 s instead.
        owner->mfSetNextThink(now + 0.3f);
        CS_Bot_Object* bot = BotOf(owner);
        CBot_Trace& r = owner->world->Trace;
        // Bending needs a living bot that stands or swims, a usable route that is not a direct
        // path, at least three points in it and at least two from the current one on.
        if (!bot || bot->health <= 0 || !((bot->flags & FL_ONGROUND) || bot->waterlevel) || r.is_valid != 0 ||
            r.bDirectPath || r.TraceLength < 3 || r.TraceLength - r.CurTracePos < 2 || !bot->CurPoint)
            return;
        gnNearItemLine = 2;
        if (CIdeal_Circumstance_Object* n = NearItems(owner)) {
            std::vector<SLocatedItem> items;
            for (const SKnownItem& k : KnownItems(owner, n)) {
                // All items are located before either pass starts, because LocateItem stamps map
                // points itself and would spoil the marks DirectPass and SidePass put there.
                LocateItem(k.item);
                items.push_back({ k.item, k.state, k.item->CurPoint });
            }
            gnNearItemLine = 3;
            // Each pass changes at most one place in the route. SidePass runs whatever DirectPass
            // returned, so a single think can bend the route for two items.
            DirectPass(r, items, now);
            gnNearItemLine = 4;
            SidePass(r, items);
        }
        owner->mfSetNextThink(now + 2.0f);
    });
}

// ---------------------------------------------------------------- going for one item

void TakeItem_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_TakeItem_Check", gnTakeCheckLine, [&] {
        gnTakeCheckLine = 1;
        CIdeal_Objective_Object* o = AsObjective(owner);
        CS_Bot_Object* bot = BotOf(owner);
        if (!o || !proc || !bot)
            return;
        // A non-zero code ends the objective and the text names the reason; code 0 at the bottom
        // keeps it going. The first test that fails decides, so the order below sets which reason
        // is reported.
        auto end = [&](int code, const char* text) {
            proc->ResultFrame.i_result = code;
            proc->ResultFrame.s_result = text;
        };
        if (bot->health <= 0)
            return end(2, "TAKEITEM_END_BOT_DIE");
        // Giving up when another objective is in charge keeps a forgotten item run from steering
        // the bot through knock_info.
        if (o->world->main_objective != o)
            return end(11, "TAKEITEM_END_NOT_MAIN");
        gnTakeCheckLine = 2;
        CSObject* item = o->mfGetTargItem();
        if (!item)
            return end(4, "TAKEITEM_END_NULL_ITEM");
        CReferenceMapPoint* p = item->CurPoint;
        // Both conditions are needed: the item is more than 32 units below its point and out of
        // reach by FarFromPoint. An item lying far above its point does not end the objective
        // here.
        if (p && item->origin[2] < p->origin[2] - 32 && FarFromPoint(item, p))
            return end(10, "TAKEITEM_END_RPOINT_TOO_FAR");
        gnTakeCheckLine = 3;
        CIdeal_Circumstance_Object* s = ItemState(o, item);
        if (!s)
            return end(8, "TAKEITEM_END_ITEM_FREE");
        const float now = Now();
        // The searches offer an item back within 5 s (and the time to run
        // there): ending it here any sooner would have the bot take it up
        // and drop it again every pass until it is back.
        if (!ItemBackInTime(s->mfGetFloat(1), now, RunTime(bot->origin, item->origin)))
            return end(3, "TAKEITEM_END_ITEMRESPAWN_TOO_FAR");
        // Tested on every check, so the run also ends when the bot's needs are met on the way.
        if (!IsItemNeeded(item->ObjectSubType, bot))
            return end(7, "TAKEITEM_END_ITEM_NOT_REQUIRED");
        // S_TakeItem sets targ_time 30 s ahead, which limits how long one item can hold the bot.
        if (o->TargetsFild.targ_time < now)
            return end(5, "TAKEITEM_END_TIME_OUT");
        gnTakeCheckLine = 4;
        // A usable route clears the failure count. A missing route is a failure only once
        // InaccessibleTraceCounter is non-zero; until then the objective goes on and waits for a
        // route. The count stops at 255 because it is stored in a byte.
        if (o->world->Trace.is_valid == 0) {
            s->mfSetVarByte(4, 3, 0);
        } else if (o->InaccessibleTraceCounter != 0) {
            s->mfSetVarByte(4, 3, std::min(FailedAttempts(s) + 1, 255));
            // Stores where the bot stands, not where the item lies. S_TakeItem and FindItem_Think
            // then refuse this item while the bot is within 64 units of that place. The test
            // before adding keeps one spot from filling all eight slots.
            if (!NearFailurePosition(s, bot->origin, true))
                AddFailurePosition(s, bot->origin);
            return end(6, "TAKEITEM_END_BOT_IN_BAD_POI");
        }
        end(0, nullptr);
        // The look and move flags are set again on each check that lets the objective continue;
        // the ending paths above return without setting them.
        o->world->knock_info.KnockFlags |= KF_LOOK_AT_TRACE | KF_LOOK_AT_TARGET | KF_MOVE_TO_TRACE;
        o->TargetsFild.move_to = 6;
    });
}

// Runs once a second and adds the bot's current point to the item's ring of visited points while a
// usable route stands.
void TakeItem_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    if (proc)
        proc->ResultFrame.i_result = 0;
    CIdeal_Objective_Object* o = AsObjective(owner);
    if (!o || !o->world)
        return;
    o->mfGetCircumstance("C_Nearst_Items", nullptr);
    RecordPassedPoint(o);
    o->mfSetNextThink(Now() + 1.0f);
}

void S_TakeItem(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (!owner || owner->mfClassTag() != E_IO_Sentence || !owner->world)
        return;
    SPossibleOperation* p = static_cast<CIdeal_Sentence_Object*>(owner)->chosen_operation;
    CS_Bot_Object* bot = BotOf(owner);
    if (!p || !bot)
        return;
    // The item comes from the chosen operation, where the search or the item event put it as the
    // subject. It may have changed since the proposal, so type, state and failed positions are
    // tested again.
    CSObject* item = p->Subj;
    if (!item || (item->ObjectType != 55 && item->ObjectType != 56))
        return;
    CIdeal_Circumstance_Object* s = ItemState(owner, item);
    if (!s || NearFailurePosition(s, bot->origin, false))
        return;
    const float now = Now();
    // Restarts the waiting bonus in WeighTake, which grows with the time since this stamp, so an
    // item just tried does not win again at once.
    s->mfSetFloat(3, now);
    CIdeal_AI_World* w = owner->world;
    CIdeal_Objective_Object* t = w->mfCreateObjective("OB_TakeItem", 1, 2, nullptr);
    if (!t)
        return;
    CIdeal_Objective_Object* f = AsObjective(owner->mfFindObject("OB_FindItem", nullptr, E_IO_Objective, true));
    if (f && f->mfObjFree())
        f = nullptr;
    STargetsFild::mfSet(t->TargetsFild.TargItem, t->TargetsFild.TargItemRef, item);
    t->TargetsFild.move_to = 6;
    // This link is how FindItem_Think sees that its own item run is the main objective and holds
    // back. With no live OB_FindItem, the parent is null and the run stands alone.
    t->parent_objective = f;
    t->TargetsFild.targ_time = now + 30;
}

void S_UpdateItem(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    if (!owner || !v || v->event_type != 29)
        return;
    // Must come before actor is read, as it checks the event's references.
    v->mfCheckActors();
    CSObject* item = v->actor;
    if (!item || !(v->actor_type == 55 || item->ObjectType == 56) || !IsItem(item))
        return;
    CIdeal_Circumstance_Object* s = ItemState(owner, item);
    if (!s)
        return;
    const float now = Now();
    // Float 1 is the time from which the item counts as available. Sub-type 1 stores the pickup
    // moment in float 0 and the item's nextthink as that time; 0 and 2 make it available now.
    // Sub-type 3 frees the state, after which ItemState rejects it and KnownItems drops the item
    // from the list.
    switch (v->event_sub_type) {
    case 1:
        s->mfSetFloat(0, now);
        s->mfSetFloat(1, item->nextthink);
        break;
    case 0:
    case 2: s->mfSetFloat(1, now); break;
    case 3: s->mfSetObjFree(1); break;
    default: break;
    }
}

// ---------------------------------------------------------------- the lasting search

// The take-item alternative of an item for the search objective o; the
// event's form weighs its point differently.
void WeighTake(SPossibleOperation* q, CS_Bot_Object* bot, const SKnownItem& k, float f, bool fromEvent)
{
    CReferenceMapPoint* p = k.item->CurPoint;
    // Each failed attempt costs 50, so three cost 150. An item without a point keeps just this
    // penalty and an fP of 0.
    q->plus = -50.0f * FailedAttempts(k.state);
    q->fP = 0;
    if (!p)
        return;
    const float now = Now();
    // The base is negative and eases as the neighbourhood grows: -0.6 at f = 1 and -0.2 at f = 2.
    float x = -(1 - 0.4f * f);
    const float dmg = HurtingDamage(p);
    if (dmg > 0)
        q->plus = -800 * dmg;
    else if (!fromEvent)
        q->plus += 2 * std::min(now - k.state->mfGetFloat(3), 300.0f);
    // Relies on mfUpdateNearPoints having just stamped the bot's surroundings; both callers run it
    // first, and nothing may advance the counter in between. Below counts from 100 units under the
    // bot, so small drops earn nothing.
    const bool near = p->MapOperationCounter == MapOperationCounter;
    const float above = p->origin[2] - bot->origin[2], below = bot->origin[2] - 100 - p->origin[2];
    if (fromEvent) {
        // The event form replaces the base for a near point: at f = 1, Level 0 gives 1.92 and
        // Level 64 or more gives 0. For a point further off, 200 units below the bot, below is 100
        // and adds 0.6, which lifts -0.6 to 0.
        if (near)
            x = std::sqrt(64 - std::min((float)p->Level, 64.0f)) * 8 * f * 0.03f;
        else if (below > 0)
            x += std::min(below, 1000.0f) * (2 - 0.8f * f) * 0.005f;
        if (AtHand(bot, k.state, k.item, 32, true))
            x *= 5;
    } else {
        if (near) {
            if (above > 140)
                x += 0.005f * std::min(above - 140, 512.0f);
            // The search form adds to the base: at f = 1, Level 16 gives (10 - 4) * 0.18 = 1.08,
            // so x becomes 0.48. Level 64 or more still adds 0.36, and points over 140 above the
            // bot gain extra.
            x += (10 - std::sqrt(std::min((float)p->Level, 64.0f))) * 6 * f * 0.03f;
        } else {
            if (below > 0)
                x += 0.006f * std::min(below, 512.0f);
            x += 0.7f * f;
        }
        if (AtHand(bot, k.state, k.item, 48, false)) {
            q->plus += 100;
            x *= 5;
        }
    }
    q->fP = x;
}

void FindItem_Think(CIdealObject* owner, CWorld_Event* a, CIdeal_Procedure_Object* proc)
{
    Guarded("AIF_OBJ_FindItem_Think", gnFindThinkLine, [&] {
        gnFindThinkLine = 1;
        if (proc)
            proc->ResultFrame.i_result = 0;
        CIdeal_Objective_Object* o = AsObjective(owner);
        CS_Bot_Object* bot = BotOf(owner);
        if (!o || !bot)
            return;
        CIdeal_AI_World* w = o->world;
        const float now = Now();
        // Taken before mfUpdateNearPoints stamps the map.
        CIdeal_Circumstance_Object* n = NearItems(o);
        RecordPassedPoint(o);
        CIdeal_Objective_Object* m = w->main_objective;
        // While an item run started by this search leads, nothing is proposed. The pass time in
        // float 0 is left as it was, so the first pass after the run sees a large dt and walking
        // on gets no bonus.
        if (m && m->parent_objective == o)
            return o->mfSetNextThink(now + 3);
        const float dt = now - o->mfGetVarFloat(0);
        o->mfSetVarFloat(0, now);
        if (m && m->parent_objective && m->parent_objective->parent_objective == o)
            return o->mfSetNextThink(now + 3);
        if (bot->health <= 0)
            return o->mfSetNextThink(now + 0.2f);
        gnFindThinkLine = 2;
        if (n) {
            std::vector<SKnownItem> known = KnownItems(o, n);
            // Stamps the points near the bot, which WeighTake compares below, and gives the size
            // of the neighbourhood. KnownItems has to be finished by then.
            const float f = NearFactor(w->mfUpdateNearPoints());
            SPossibleOperation* g = ProposeGroup(w, 2, a);
            CIdeal_Sentence_Object* take = o->mfGetSentence("S_TakeItem");
            gnFindThinkLine = 3;
            for (const SKnownItem& k : known) {
                if (!g || !take)
                    break;
                // Stricter than TakeItem_Check, which also allows for the running time, so an item
                // offered here is not dropped at once for coming back too late.
                if (k.state->mfGetFloat(1) > now + 5)
                    continue;
                CReferenceMapPoint* p = k.item->CurPoint;
                if ((p && FarFromPoint(k.item, p)) || NearFailurePosition(k.state, bot->origin, false))
                    continue;
                SPossibleOperation* q = AddAlternative(w, g, a, take, o, k.item, 0, nullptr, 0);
                if (!q)
                    break;
                WeighTake(q, bot, k, f, false);
            }
            gnFindThinkLine = 4;
            CIdeal_Sentence_Object* walk = o->mfGetSentence("S_Walk");
            if (g && walk) {
                // Favours walking on when the search ran shortly before: dt 0.1 gives 450, 0.5
                // gives 49.5, 2 gives 36, the usual 4 s gives 18, and 6 s or more gives 0. That
                // damps repeated switching between items after quick reruns.
                const float plus = dt < 0.5f ? (0.55f - dt) * 1000 : dt < 6 ? (6 - dt) * 9 : 0;
                AddAlternative(w, g, a, walk, o, nullptr, 0, nullptr, plus);
            }
        }
        o->TargetsFild.move_to = 6;
        o->mfSetNextThink(now + 4);
    });
}

// Makes the search think at once instead of waiting out its current interval.
void FindItem_GetTargetsFild(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    if (owner)
        owner->mfSetNextThink(Now());
}

void FindItem_CheckChild(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    Guarded("AIF_OBJ_FindItem_CheckChild", gnFindChildLine, [&] {
        gnFindChildLine = 1;
        if (!owner || !v)
            return;
        // The finished child rides in the event as its data.
        CIdealObject* child = static_cast<CIdealObject*>(v->data);
        // Any finished child objective brings the next search forward to 0.2 s from now, so the
        // bot does not idle through the normal interval.
        if (child && child->mfClassTag() == E_IO_Objective)
            owner->mfSetNextThink(Now() + 0.2f);
    });
}

void FindItem_event_entry(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    Guarded("AIF_OBJ_FindItem_event_entry", gnFindEventLine, [&] {
        gnFindEventLine = 1;
        CIdeal_Objective_Object* o = AsObjective(owner);
        CS_Bot_Object* bot = BotOf(owner);
        if (!o || !v || !bot)
            return;
        CIdeal_AI_World* w = o->world;
        const float now = Now();
        if (v->event_type == 27 && v->event_sub_type == 3) {
            CIdeal_Objective_Object* m = w->main_objective;
            const bool taking = m && m->parent_objective == o;
            // Without a route and without an item run of its own, the search thinks immediately.
            // Otherwise the next think is only pulled forward to 0.2 s, and an earlier one is left
            // in place.
            if (!taking && w->Trace.is_valid != 0)
                o->mfSetNextThink(now);
            else if (o->nextthink > now + 0.2f)
                o->mfSetNextThink(now + 0.2f);
            return;
        }
        // Sub-type 2 is among those S_UpdateItem records as available now, so the item is offered
        // right away, without waiting for the next search pass.
        if (v->event_type != 29 || v->event_sub_type != 2)
            return;
        gnFindEventLine = 2;
        v->mfCheckActors();
        CSObject* item = v->actor;
        CIdeal_Circumstance_Object* s = ItemState(o, item);
        CIdeal_Sentence_Object* take = o->mfGetSentence("S_TakeItem");
        if (!s || !take)
            return;
        const float f = NearFactor(w->mfUpdateNearPoints());
        SPossibleOperation* q = w->mfAddPossibleOperation(v, take, o, 2, item, 0, 0, nullptr);
        if (!q)
            return;
        // Added on its own to the OperationList, outside any group, and weighed with the event
        // form of WeighTake.
        q->sibling.mfLinkBack(&w->OperationList);
        WeighTake(q, bot, { item, s }, f, true);
    });
}

// These objects exist for their constructors, which run at static initialisation and tie each
// procedure to its name in the registry. Renaming a string changes the name the procedure is
// registered under, even though the code still compiles.
CAIFunction gfGetItemsCheck(GetItems_Check, GetAIFunctionRegistry(), "GetItems_Check", 3, 31);
CAIFunction gfTakeNearItem(TakeNearItem_Think, GetAIFunctionRegistry(), "TakeNearItem_Think", 3, 1);
CAIFunction gfTakeItemCheck(TakeItem_Check, GetAIFunctionRegistry(), "TakeItem_Check", 3, 31);
CAIFunction gfTakeItemThink(TakeItem_Think, GetAIFunctionRegistry(), "TakeItem_Think", 3, 1);
CAIFunction gfFindItemThink(FindItem_Think, GetAIFunctionRegistry(), "FindItem_Think", 3, 1);
CAIFunction gfFindItemTargets(FindItem_GetTargetsFild, GetAIFunctionRegistry(), "FindItem_GetTargetsFild", 3, 32);
CAIFunction gfFindItemChild(FindItem_CheckChild, GetAIFunctionRegistry(), "FindItem_CheckChild", 3, 33);
CAIFunction gfFindItemEvent(FindItem_event_entry, GetAIFunctionRegistry(), "FindItem_event_entry", 3, 34);
CAIFunction gfS_TakeItem(S_TakeItem, GetAIFunctionRegistry(), "S_TakeItem", 2, 50);
CAIFunction gfS_UpdateItem(S_UpdateItem, GetAIFunctionRegistry(), "S_UpdateItem", 2, 50);
CAIFunction gfS_UseMedipack(S_UseMedipack, GetAIFunctionRegistry(), "S_UseMedipack", 2, 50);
// Registered with EmptyProcedure, so this sentence has no action of its own here.
CAIFunction gfS_FindItem(EmptyProcedure, GetAIFunctionRegistry(), "S_FindItem", 2, 50);

} // namespace

bool IsItemNeeded(int t, CSObject* bot)
{
    // Without a bot or player state nothing can be ruled out, so the item counts as needed, as
    // does any type not listed below.
    if (!bot || !bot->ps)
        return true;
    const float h = bot->health;
    const short* ammo = bot->ps->ammo;
    const int owned = bot->ps->stats[7];
    // A weapon is unneeded only when it is owned and its ammo has reached the given amount; one
    // not yet owned is wanted however much ammo is carried.
    auto full = [&](int weapon, int least) {
        return (owned & WeaponBit(weapon)) && ammo[WeaponAmmoSlot(weapon)] >= least;
    };
    switch (t) {
    // Still wanted at full health if no pack is carried, and with a pack once health is 90 or
    // less.
    case 0: return !(h > 90 && bot->ps->bHaveMedicalPack);
    case 1: case 2: case 3: return !(h > 95);
    case 4: return !(h > 180);
    case 5: return !(ammo[3] > 190);
    // Ammo is a whole number, so the 47.5 limit means 47 is still topped up and 48 is not.
    case 6: return !(ammo[0] > 47.5f);
    case 7: return !(ammo[1] > 47.5f);
    case 8: return !(ammo[4] > 51.3f);
    case 9: return !(ammo[2] > 190);
    case 10: return !(ammo[5] > 28.5f);
    case 11: return !(ammo[6] > 190);
    case 14: return !full(6, 200);
    case 15: return !full(8, 200);
    case 16: return !full(7, 200);
    case 17: return !full(1, 200);
    case 18: return !full(2, 50);
    case 20: return !full(3, 54);
    case 22: return !full(5, 50);
    case 25: return !full(4, 30);
    case 29: case 30: return !(bot->ps->stats[4] > 180);
    default: return true;
    }
}

void RecordVisitedPoint(CReferenceMapPoint* p, CIdeal_Circumstance_Object* s)
{
    if (!p || !s)
        return;
    const int count = s->mfGetVarByte(4, 0), last = s->mfGetVarByte(4, 1);
    for (int i = 0; i < count && i < 7; i++)
        if (GetVisitedPoint(i, s) == p)
            return;
    int c = last + 1;
    // Done before the wrap, so the count can reach 7: with the last slot at 6, c is 7, the count
    // becomes 7, and then c returns to 0 and overwrites that slot. From then on the count stays at
    // 7 and the ring keeps turning.
    if (count < c)
        s->mfSetVarByte(4, 0, std::min(c, 7));
    if (last > 5)
        c = 0;
    SetPointAtom(s, c + 5, p);
    s->mfSetVarByte(4, 1, c);
}

CReferenceMapPoint* GetVisitedPoint(int index, CIdeal_Circumstance_Object* s)
{
    // Slots 0 to 6 lie in atoms 5 to 11, the same offset RecordVisitedPoint writes with; an index
    // outside that range gives nullptr.
    return s && index >= 0 && index < 7 ? GetPointAtom(s, index + 5) : nullptr;
}

bool NearFailurePosition(CIdeal_Circumstance_Object* s, const float* pos, bool boxed)
{
    if (!s || !pos)
        return false;
    for (int i = 0; i < s->NOfPoints && i < 8; i++) {
        float d[3], d2 = 0;
        bool inBox = true;
        for (int a = 0; a < 3; a++) {
            d[a] = s->mPoints[i][a] - pos[a];
            inBox = inBox && std::fabs(d[a]) <= 64;
            d2 += d[a] * d[a];
        }
        // Both forms use a radius of 64 (4096 is 64 squared), but the boxed one includes the edge:
        // a position exactly 64 away matches boxed and not unboxed. With no positions stored the
        // answer is false.
        if ((!boxed || inBox) && (boxed ? d2 <= 4096 : d2 < 4096))
            return true;
    }
    return false;
}

void AddFailurePosition(CIdeal_Circumstance_Object* s, const float* pos)
{
    if (!s || !pos)
        return;
    int at;
    // Fills eight slots and then overwrites the oldest: after the eighth, LastPoint is 7 and the
    // next goes to slot 0. Duplicates are not checked here; TakeItem_Check does that before
    // calling.
    if (s->NOfPoints < 8) {
        at = s->NOfPoints++;
    } else {
        at = s->LastPoint + 1;
        if (at > 7)
            at = 0;
    }
    s->LastPoint = (unsigned char)at;
    memcpy(s->mPoints[at], pos, sizeof s->mPoints[at]);
}

float NearPointFactor(int nearPoints) { return NearFactor(nearPoints); }
float ItemPointHurtDamage(CReferenceMapPoint* p) { return p ? HurtingDamage(p) : 0; }
bool  ItemAtHand(CSObject* bot, CIdeal_Circumstance_Object* s, CSObject* item, float dzLimit, bool truncate)
{
    // The cast is unchecked beyond null, so the caller must pass an object that really is a
    // CS_Bot_Object.
    return bot && s && item && AtHand(static_cast<CS_Bot_Object*>(bot), s, item, dzLimit, truncate);
}
