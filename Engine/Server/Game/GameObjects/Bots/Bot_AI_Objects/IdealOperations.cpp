// Possible operations: entering a proposal, checking the references it
// holds, and describing it for the logs.
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"

// Holds proposals to run a sentence, weighs them with rules, picks among them and runs what is
// left. Each operation keeps pointers together with ids and packed slot numbers, so
// mfCheckOperation can drop references that no longer match the world's tables. Rules change an
// operation's plus in mfRunSentenceOperations, so that step belongs before mfArbitrateOperations,
// which compares those values and marks losers through bit 0 of flags. mfRunSentences then runs
// the sentences of operations that are not rejected, and the remaining functions write operations
// and their rule history to the log.
SPossibleOperation* CIdeal_AI_World::mfAddPossibleOperation(CWorld_Event* event, CIdealObject* sentence,
                                                            CIdealObject* parent, int kind, CSObject* subject,
                                                            float fP, int iP, const char* sP)
{
    SPossibleOperation* op = mfAllocOperation();
    if (!op)
        return nullptr;
    op->event = event;
    op->fP = fP;
    op->iP = iP;
    op->sP = sP;
    // Replaces the kind in bits 2 to 7 and clears the subject slot in bits 16 to 25, leaving the
    // other flags as allocated. Kind 5 is stored as 20.
    op->flags = (op->flags & ~(63u << 2) & ~(1023u << 16)) | ((uint32_t)(kind & 63) << 2);
    op->numbers = 0;
    // The parent's number takes the low 16 bits of numbers and the sentence's number the ten bits
    // from 16 up, so parent 7 with sentence 3 gives 0x30007. The ids are stored beside them for
    // mfCheckOperation.
    if (parent) {
        op->Parent = parent;
        op->parent_id = parent->global_id;
        op->numbers |= (uint32_t)parent->mfNum() & 0xFFFF;
    }
    if (sentence) {
        op->sentence = sentence;
        op->sentence_id = sentence->global_id;
        op->numbers |= ((uint32_t)sentence->mfNum() & 1023) << 16;
    }
    // A subject whose slot is out of range is not recorded, since the later check looks it up by
    // that slot.
    if (subject && subject->s.Id >= 0 && subject->s.Id < MAX_OBJECTS) {
        op->Subj = subject;
        op->subject_id = subject->global_id;
        op->flags |= ((uint32_t)subject->s.Id & 1023) << 16;
    }
    // Both links start as empty rings, so the operation is in no group until something links it
    // into one.
    op->alternatives.mfSetUp();
    op->sibling.mfSetUp();
    op->plus = 0;
    return op;
}

// Returns true only if every reference that is set still holds. A false result for a non-null
// operation means the bad references were cleared, not that the operation was removed, so callers
// look at what is left.
bool CIdeal_AI_World::mfCheckOperation(SPossibleOperation* op)
{
    if (!op)
        return false;
    // The pointer must match its slot, and the id must match too, because a new object can occupy
    // the same slot and address as the one recorded.
    auto liveAI = [&](CIdealObject* o, int num, int id) {
        return num < IDEAL_MAX_OBJECTS && Objects && Objects[num] == o && !o->mfObjFree() && o->global_id == id;
    };
    // The world's tables are checked before the object is read.
    bool badParent = op->Parent && !liveAI(op->Parent, op->mfParentNum(), op->parent_id);
    int slot = op->mfSubjectSlot();
    bool badSubject = op->Subj && !(slot < MAX_OBJECTS && gServer.mpObjects[slot] == op->Subj &&
                                    G_ObjectAlive(slot, op->subject_id));
    bool badSentence = op->sentence && !liveAI(op->sentence, op->mfSentenceNum(), op->sentence_id);
    if (!badParent && !badSubject && !badSentence)
        return true;
    // Bad pointers are cleared before the logging below, since DescribeOperation follows Parent.
    if (badParent)
        op->Parent = nullptr;
    if (badSubject)
        op->Subj = nullptr;
    if (badSentence)
        op->sentence = nullptr;
    if (GetVariableValue("ai_write_bot_errors") != 0 || GetVariableValue("ai_write_bot_log") != 0) {
        char d[16000];
        DescribeOperation(d, sizeof d, op);
        const char* lines[3] = {badParent ? "Bad Parent in operation: %s\n" : nullptr,
                                badSubject ? "Bad subject in operation: %s\n" : nullptr,
                                badSentence ? "Bad Sentence in operation: %s\n" : nullptr};
        for (const char* f : lines)
            if (f) {
                mfLogPrintf(f, d);
                mfErrPrintf(f, d);
            }
    }
    return false;
}

// Skips free and rejected operations and those without a sentence, so a group head with no
// sentence keeps its references unchecked here. The result can be ignored because the check clears
// bad pointers itself.
void CIdeal_AI_World::mfCheckAllOperations()
{
    if (!Operations)
        return;
    for (int i = 0; i < NOfOperationsInUse && i < IDEAL_MAX_OPERATIONS; i++) {
        SPossibleOperation* op = &Operations[i];
        if (!op->mfFree() && !op->mfRejected() && op->sentence)
            mfCheckOperation(op);
    }
}

namespace {
// Appends to a bounded text; the text stays terminated when it is full.
void Append(char* text, int size, int& n, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void Append(char* text, int size, int& n, const char* fmt, ...)
{
    if (n < 0 || n >= size - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(text + n, size - n, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what fitted. With size 10 and n at 6, a text of
    // 8 would end at 14, so n becomes 9, the terminator's place, and later calls add nothing.
    n = w < 0 ? size - 1 : (n + w >= size ? size - 1 : n + w);
}

void DescribeHead(char* text, int size, int& n, const SPossibleOperation* op, bool shortForm)
{
    Append(text, size, n, "fP=%4.1f; iP=%i; ", op->fP, op->iP);
    if (op->sP)
        Append(text, size, n, "sP=\"%s\"; ", op->sP);
    // The subject is read only while its slot still holds it.
    int slot = op->mfSubjectSlot();
    CSObject* s = op->Subj && slot < MAX_OBJECTS && gServer.mpObjects[slot] == op->Subj &&
                          G_ObjectAlive(slot, op->subject_id) ? op->Subj : nullptr;
    if (s && s->classname) {
        Append(text, size, n, "Subj=%-22s", s->classname);
        // The short form gives the slot number, while the long one gives a client's name where
        // there is one.
        if (shortForm)
            Append(text, size, n, "(%i);", slot);
        else if (s->client && s->ps)
            Append(text, size, n, "(%s); ", s->ps->mName);
        else
            Append(text, size, n, "; ");
    }
    Append(text, size, n, "ExRu=%i; ", op->mfKind());
    Append(text, size, n, "plus=%5.1f; ", op->plus);
}
} // namespace

// Writes an empty text for a null operation. Parent is followed without a table check, unlike the
// subject, so it must be null or live on entry.
void DescribeOperation(char* text, int size, const SPossibleOperation* op)
{
    if (!text || size <= 0)
        return;
    text[0] = 0;
    if (!op)
        return;
    int n = 0;
    DescribeHead(text, size, n, op, false);
    const char* prefix = "       |     |  ";
    if (op->Parent)
        Append(text, size, n, "\n%sParent=%s; ParentClass=%s; ", prefix, op->Parent->name ? op->Parent->name : "",
               GetKindName(op->Parent->mfClassTag()));
    // The event is described through the parent's world, as this function has none of its own;
    // without a parent the event is left out.
    if (op->event && op->Parent && op->Parent->world) {
        char e[2048];
        op->Parent->world->mfDescribeEvent(e, sizeof e, op->event);
        Append(text, size, n, "\n%sEvent: %s", prefix, e);
    }
}

void DescribeOperationShort(char* text, int size, const SPossibleOperation* op)
{
    if (!text || size <= 0)
        return;
    text[0] = 0;
    if (!op)
        return;
    int n = 0;
    DescribeHead(text, size, n, op, true);
}

// ---------------------------------------------------------------- weighing and arbitration

namespace {
// Serves as both the test and the cast: null means there is no operation, no sentence, or an
// object of another class in that field.
CIdeal_Sentence_Object* SentenceOf(SPossibleOperation* op)
{
    return op && op->sentence && op->sentence->mfClassTag() == E_IO_Sentence
               ? static_cast<CIdeal_Sentence_Object*>(op->sentence) : nullptr;
}
// Children hang in an operation's alternatives list through their sibling link.
SPossibleOperation* ChildOf(SListLink* l) { return LINK_OWNER(SPossibleOperation, sibling, l); }
} // namespace

// Lets the rules registered for a sentence's type and subtype adjust each operation in turn.
// Operations without a matching ring keep their plus.
void CIdeal_AI_World::mfRunSentenceOperations()
{
    if (!Operations)
        return;
    mfCheckAllOperations();
    for (int i = 0; i < NOfOperationsInUse && i < IDEAL_MAX_OPERATIONS; i++) {
        SPossibleOperation* op = &Operations[i];
        if (op->mfFree() || !op->sentence)
            continue;
        // Checked again right before use, because rules run for earlier operations may have freed
        // objects since the first pass, which also skips rejected operations.
        mfCheckOperation(op);
        CIdeal_Sentence_Object* s = SentenceOf(op);
        if (!s)
            continue;
        SEvent_SS_Vertical_Link* first = SentenceSpammer.mfLookup(s->mfType(), s->mfSubType());
        if (!first)
            continue;
        // An operation without a subject takes the event's actor. The pointer, id and slot bits
        // are set together, or the next mfCheckOperation would drop the subject.
        if (!op->Subj && op->event) {
            op->event->mfCheckActors();
            if (CSObject* a = op->event->actor) {
                op->Subj = a;
                op->subject_id = a->global_id;
                op->flags = (op->flags & ~(1023u << 16)) | (((uint32_t)a->s.Id & 1023) << 16);
            }
        }
        // The rules of the ring, each protected for its turn; a rule that
        // rejects the operation ends the walk.
        CIdeal_Rule_Object* rules[256];
        int n = 0;
        // The ring has no separate head, so the walk starts on an entry and stops on return to it.
        // Rules are gathered first so that the ring is not being walked while they run; at most
        // 256 are taken.
        SEvent_SS_Vertical_Link* l = first;
        do {
            CIdealObject* o = l->row ? l->row->owner : nullptr;
            if (o && o->mfClassTag() == E_IO_Rule) {
                rules[n] = static_cast<CIdeal_Rule_Object*>(o);
                rules[n++]->mfProtect();
            }
            l = l->ringNext;
        } while (l != first && n < 256);
        for (int k = 0; k < n; k++) {
            // The rule before may have freed the sentence or rejected the operation. The first
            // rule needs no check, as the operation was checked above.
            if (k && (!mfCheckOperation(op) || !SentenceOf(op) || op->mfRejected()))
                break;
            SOperationHistory* rec = History ? mfNextOperationHistoryRecord() : nullptr;
            if (rec) {
                rec->rule = rules[k]->name;
                rec->rule_parent = rules[k]->parent ? rules[k]->parent->name : nullptr;
                rec->before = rec->after = op->plus;
                // Records go on the tail, so the history reads in the order the rules ran.
                SOperationHistory** tail = &op->history;
                while (*tail)
                    tail = &(*tail)->next;
                *tail = rec;
            }
            // An earlier rule in this walk may have freed this one, even though it is protected.
            if (!rules[k]->mfObjFree()) {
                // The rule is handed only the sentence, so chosen_operation tells it which
                // operation is being weighed. It is cleared only if the operation still refers to
                // s, as otherwise s may be gone.
                s->chosen_operation = op;
                rules[k]->mfProcessingSentence(s);
                if (SentenceOf(op) == s)
                    s->chosen_operation = nullptr;
            }
            if (rec)
                rec->after = op->plus;
        }
        // Covers every gathered rule, including those not reached after an early break, so each
        // protection is matched.
        for (int k = 0; k < n; k++)
            rules[k]->mfUnProtect("CIdeal_AI_World::mfRunSentenceOperations");
    }
}

// Works in passes whose order matters: negative operations go first, then those beaten within
// their type, then children of rejected kind 1 groups, and last each remaining kind 2 or 5 group
// chooses among its children.
void CIdeal_AI_World::mfArbitrateOperations()
{
    if (!Operations)
        return;
    int count = NOfOperationsInUse < IDEAL_MAX_OPERATIONS ? NOfOperationsInUse : IDEAL_MAX_OPERATIONS;
    // Sentence types 0..12 keep a best operation; others take no part in it.
    SPossibleOperation* best[13] = {};
    // The operation must have a sentence; callers test that first. A type outside the table gives
    // -1.
    auto typeOf = [](SPossibleOperation* op) {
        int t = SentenceOf(op)->mfType();
        return t >= 0 && t <= 12 ? t : -1;
    };
    for (int i = 0; i < count; i++) {
        SPossibleOperation* op = &Operations[i];
        CIdeal_Sentence_Object* s = SentenceOf(op);
        if (op->mfFree() || !s)
            continue;
        // A negative plus rejects the operation unless bit 0 of sentflags exempts its sentence or
        // it is of kind 5, whose children are weighed in the last pass.
        if (!(s->sentflags & 1) && op->mfKind() != 5 && op->plus < 0)
            op->flags |= 1;
        int t = typeOf(op);
        // The comparison is strict, so of two operations at 2.0 the earlier one stays best.
        if (!op->mfRejected() && t >= 0 && (!best[t] || best[t]->plus < op->plus))
            best[t] = op;
    }
    for (int i = 0; i < count; i++) {
        SPossibleOperation* op = &Operations[i];
        CIdeal_Sentence_Object* s = SentenceOf(op);
        // Only sentences with bit 1 of sentflags compete for a single place per type. The best is
        // taken over all operations of the type, so a flagged one at 3 loses to an unflagged one
        // at 5.
        if (op->mfFree() || !s || op->mfRejected() || !(s->sentflags & 2))
            continue;
        int t = typeOf(op);
        if (t >= 0 && best[t] != op)
            op->flags |= 1;
    }
    for (int i = 0; i < count; i++) {
        SPossibleOperation* op = &Operations[i];
        if (op->mfFree() || !SentenceOf(op) || !op->mfRejected() || op->mfKind() != 1 || !op->alternatives.mfIsSetUp())
            continue;
        for (SListLink* l = op->alternatives.mpNext; l != &op->alternatives; l = l->mpNext)
            ChildOf(l)->flags |= 1;
    }
    // A group keeps its best alternative. A group without a sentence of its
    // own only chooses among its children.
    for (int i = 0; i < count; i++) {
        SPossibleOperation* op = &Operations[i];
        int kind = op->mfKind();
        const bool bare = !op->sentence;
        if (op->mfFree() || (!bare && !SentenceOf(op)) || op->mfRejected() || (kind != 2 && kind != 5) ||
            !op->alternatives.mfIsSetUp())
            continue;
        // A group with its own sentence starts as the one to beat, so a child needs a strictly
        // higher plus to replace it.
        SPossibleOperation* found = bare ? nullptr : op;
        for (SListLink* l = op->alternatives.mpNext; l != &op->alternatives; l = l->mpNext) {
            SPossibleOperation* c = ChildOf(l);
            if (!c->mfRejected() && SentenceOf(c) && (!found || c->plus > found->plus))
                found = c;
        }
        // All children are rejected first and the winner is then restored. In a group without a
        // sentence, children at 3 and 6 are both marked and only the 6 is cleared again.
        for (SListLink* l = op->alternatives.mpNext; l != &op->alternatives; l = l->mpNext)
            ChildOf(l)->flags |= 1;
        // A kind 2 group whose best is below zero restores nothing, while kind 5 restores its best
        // even at -2.
        if (found && !(kind == 2 && found->plus < 0))
            found->flags &= ~1u;
    }
}

// Runs the sentence of each operation left after arbitration, in array order.
void CIdeal_AI_World::mfRunSentences()
{
    if (!Operations)
        return;
    for (int i = 0; i < NOfOperationsInUse && i < IDEAL_MAX_OPERATIONS; i++) {
        SPossibleOperation* op = &Operations[i];
        if (op->mfFree())
            continue;
        // Sentences run earlier in this loop can free objects that later operations refer to.
        mfCheckOperation(op);
        CIdeal_Sentence_Object* s = SentenceOf(op);
        if (!s || op->mfRejected())
            continue;
        // Set before the run so that the sentence can find the operation it is carried out for.
        s->chosen_operation = op;
        s->mfRunSentence();
    }
    if (GetVariableValue("ai_write_bot_log") != 0 && GetVariableValue("ai_sentence_logout") != 0 &&
        GetVariableValue("ai_ophistory") != 0)
        mfReportRejectedOperations();
}

// Prints one line per rule record. A rule that raised plus from 2.0 to 3.5 shows d as 1.5, and one
// that left it alone shows 0.
void CIdeal_AI_World::mfLogOperationHistory(const SPossibleOperation* op)
{
    if (!op || !op->history)
        return;
    mfLogPrintf("  \xC8\xF1\xF2\xEE\xF0\xE8\xFF \xEE\xF6\xE5\xED\xE8\xE2\xE0\xED\xE8\xFF:\n");
    for (const SOperationHistory* h = op->history; h; h = h->next)
        mfLogPrintf("In:%7.1f; Out:%7.1f; d:%7.1f; Rule: %s; Rule->Parent: %s\n", h->before, h->after,
                    h->after - h->before, h->rule ? h->rule : "", h->rule_parent ? h->rule_parent : "");
}

// Applies only to kind 2 groups with children, and stops after 33 of them to bound the log.
void CIdeal_AI_World::mfLogDiscardedAlternatives(SPossibleOperation* op)
{
    if (!op || op->mfKind() != 2 || !op->alternatives.mfIsSetUp() || op->alternatives.mfIsEmpty())
        return;
    // One static buffer keeps 16000 bytes off the stack. Each child overwrites it, so its text
    // must be logged before the next is described.
    static char d[16000];
    mfLogPrintf("  ----------- \xEE\xF2\xE1\xF0\xEE\xF8\xE5\xED\xED\xFB\xE5 "
                "\xE0\xEB\xFC\xF2\xE5\xF0\xED\xE0\xF2\xE8\xE2\xFB -----------\n");
    int n = 0;
    for (SListLink* l = op->alternatives.mpNext; l != &op->alternatives && n < 33; l = l->mpNext, n++) {
        SPossibleOperation* c = ChildOf(l);
        CIdeal_Sentence_Object* cs = SentenceOf(c);
        DescribeOperation(d, sizeof d, c);
        mfLogPrintf(" %10s: %s\n", cs && cs->name ? cs->name : "", d);
        mfLogOperationHistory(c);
    }
    mfLogPrintf("  ------------------------------------------------\n");
}

// Reports two cases: a rejected operation outside any group, and a group without a sentence none
// of whose children will run.
void CIdeal_AI_World::mfReportRejectedOperations()
{
    static char d[16000];
    for (int i = 0; i < NOfOperationsInUse && i < IDEAL_MAX_OPERATIONS; i++) {
        SPossibleOperation* op = &Operations[i];
        // A link must be set up before its ring can be tested for being empty.
        const bool children = op->alternatives.mfIsSetUp() && !op->alternatives.mfIsEmpty();
        // A child is told of with its package, not on its own.
        const bool child = op->sibling.mfIsSetUp() && !op->sibling.mfIsEmpty();
        CIdeal_Sentence_Object* s = SentenceOf(op);
        if (s && op->mfRejected() && !children && !child) {
            DescribeOperation(d, sizeof d, op);
            mfLogPrintf("\xCE\xF2\xE1\xF0\xEE\xF8\xE5\xED\xEE \xE5\xE4\xE8\xED\xE8\xF7\xED\xEE\xE5 "
                        "\xEF\xF0\xE5\xE4\xEB\xEE\xE6\xE5\xED\xE8\xE5 :%s; Ty=%i; ST=%i; %s\n",
                        s->name ? s->name : "", s->mfType(), s->mfSubType(), d);
            mfLogOperationHistory(op);
            continue;
        }
        if (op->sentence || !children)
            continue;
        bool anyRuns = false;
        for (SListLink* l = op->alternatives.mpNext; l != &op->alternatives; l = l->mpNext) {
            SPossibleOperation* c = ChildOf(l);
            // One child with a sentence that is not rejected is enough to keep the whole package
            // out of the report.
            anyRuns |= SentenceOf(c) && !c->mfRejected();
        }
        if (anyRuns)
            continue;
        mfLogPrintf("  ----------- \xEE\xF2\xE1\xF0\xEE\xF8\xE5\xED \xEF\xE0\xEA\xE5\xF2 "
                    "\xEF\xF0\xE5\xE4\xEB\xEE\xE6\xE5\xED\xE8\xE9 -----------\n");
        for (SListLink* l = op->alternatives.mpNext; l != &op->alternatives; l = l->mpNext) {
            SPossibleOperation* c = ChildOf(l);
            CIdeal_Sentence_Object* cs = SentenceOf(c);
            // A child whose sentence was cleared by a check has no name to print and is passed
            // over.
            if (!cs)
                continue;
            DescribeOperation(d, sizeof d, c);
            mfLogPrintf(" %10s: %s\n", cs->name ? cs->name : "", d);
            mfLogOperationHistory(c);
        }
    }
}
