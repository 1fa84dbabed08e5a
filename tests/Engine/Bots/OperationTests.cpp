// Possible operations: the pool, the checks of the references they hold,
// their descriptions and the operation history.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "AIFixture.h"
#include "Engine/App/Variable.h"

// A failed mfCheckOperation sets the stale reference to null and leaves the live ones in place, so
// the test breaks sentence, subject and parent one after another and looks at the operation after
// each step.
TEST_F(AIWorldTest, OperationsHoldCheckedReferences)
{
    mfWriteAI("ops", "{\n \"classname\" \"Sentence\" \"name\" \"S\" \"template\" \"1\"\n}\n"
                     "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"1\"\n}\n");
    mfSpawnAI("ops");
    CIdealObject* s = mpWorld->mfNewObject(E_IO_Sentence);
    CIdealObject* o = mpWorld->mfNewObject(E_IO_Objective);
    s->name = "S";
    o->name = "O";
    CSObject* subj = mfSpawn();
    CWorld_Event ev;
    // Kind 5, then the parameters 1.5, 7 and "x", which come back in the error text below as fP,
    // iP and sP.
    SPossibleOperation* op = mpWorld->mfAddPossibleOperation(&ev, s, o, 5, subj, 1.5f, 7, "x");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->mfKind(), 5);
    EXPECT_EQ(op->mfSentenceNum(), s->mfNum());
    EXPECT_EQ(op->mfParentNum(), o->mfNum());
    EXPECT_EQ(op->mfSubjectSlot(), subj->s.Id);
    EXPECT_EQ(op->plus, 0.0f);
    EXPECT_TRUE(op->alternatives.mfIsEmpty());
    EXPECT_TRUE(mpWorld->mfCheckOperation(op));
    EXPECT_FALSE(mpWorld->mfCheckOperation(nullptr));

    // The sentence freed and its number taken by another object: caught by the id.
    int num = s->mfNum();
    s->mfFree();
    CIdealObject* other = mpWorld->mfNewObject(E_IO_Sentence);
    // The case depends on this reuse: with the same number in use again, comparing numbers alone
    // would accept the new sentence as the old one.
    ASSERT_EQ(other->mfNum(), num);
    SetVariable("ai_write_bot_errors", "1");
    EXPECT_FALSE(mpWorld->mfCheckOperation(op));
    EXPECT_EQ(op->sentence, nullptr);
    EXPECT_TRUE(mfErrSaid("Bad Sentence in operation: fP= 1.5; iP=7; sP=\"x\"; "));
    EXPECT_EQ(op->Subj, subj);
    EXPECT_EQ(op->Parent, o);
    // The subject freed: dropped without being read.
    G_FreeObject(subj);
    EXPECT_FALSE(mpWorld->mfCheckOperation(op));
    EXPECT_EQ(op->Subj, nullptr);
    EXPECT_TRUE(mfErrSaid("Bad subject in operation"));
    o->mfFree();
    EXPECT_FALSE(mpWorld->mfCheckOperation(op));
    EXPECT_EQ(op->Parent, nullptr);
    EXPECT_TRUE(mfErrSaid("Bad Parent in operation"));
    // All three references are null by now, and null counts as valid: only a reference to
    // something gone fails the check.
    EXPECT_TRUE(mpWorld->mfCheckOperation(op));

    // Descriptions stay inside their buffer.
    op->sP = "a rather long string parameter that does not fit";
    char small[24];
    // The calls are told 16 of the 24 bytes, so the rest is a guard area. A full result is 15
    // characters plus the terminator at index 15, and index 16 must still hold the Z.
    memset(small, 'Z', sizeof small);
    DescribeOperation(small, 16, op);
    EXPECT_EQ(strlen(small), 15u);
    EXPECT_EQ(small[16], 'Z');
    DescribeOperationShort(small, 16, op);
    EXPECT_EQ(strlen(small), 15u);
}

TEST_F(AIWorldTest, TheEightyFirstProposalIsRefused)
{
    mpWorld->mfInit();
    for (int i = 0; i < 80; i++)
        ASSERT_NE(mpWorld->mfAddPossibleOperation(nullptr, nullptr, nullptr, 1, nullptr, 0, i, nullptr), nullptr) << i;
    // Proposals 0 to 79 were accepted; number 80 gets null and leaves a crash message, so callers
    // have to handle a null result.
    EXPECT_EQ(mpWorld->mfAddPossibleOperation(nullptr, nullptr, nullptr, 1, nullptr, 0, 80, nullptr), nullptr);
    EXPECT_FALSE(msCrash.empty());
    // With the history off no record is handed out.
    SetVariable("ai_ophistory", "0");
    // The reset comes after each change of the variable and before a record is asked for; keep
    // that order when adding cases.
    mpWorld->mfResetOperationHistory();
    EXPECT_EQ(mpWorld->mfNextOperationHistoryRecord(), nullptr);
    SetVariable("ai_ophistory", "1");
    mpWorld->mfResetOperationHistory();
    EXPECT_NE(mpWorld->mfNextOperationHistoryRecord(), nullptr);
    // Switches the history off again and frees it, so the records made here do not outlive the
    // test.
    SetVariable("ai_ophistory", "0");
    mpWorld->mfFreeOperationHistory();
}

namespace {
struct SSentenceRuns { int calls = 0; CWorld_Event* event = nullptr; } gSentenceRuns;
CIdeal_Sentence_Object* gpWeighed = nullptr;
// The old count is read before the whole struct is replaced, so calls adds up over runs while
// event shows just the latest one.
void ProcSentence(CIdealObject*, CWorld_Event* e, CIdeal_Procedure_Object*) { gSentenceRuns = {gSentenceRuns.calls + 1, e}; }
// The owner is cast without a check, so this procedure may only be named as the evaluation
// procedure of a rule. It reads current_sentence during the call, which shows that the rule had
// set it by then.
void ProcWeigh(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    gpWeighed = static_cast<CIdeal_Rule_Object*>(owner)->current_sentence;
}
// The registered names must match the strings in the AI text of the test below, which is how the
// sentence and the rule find these procedures.
CAIFunction gSentenceProc(ProcSentence, GetAIFunctionRegistry(), "TEST_Op_Sentence", -1, 0);
CAIFunction gWeighProc(ProcWeigh, GetAIFunctionRegistry(), "TEST_Op_Weigh", -1, 0);
} // namespace

TEST_F(AIWorldTest, InstructionsOfferTheirSentencesAndRulesWeighThem)
{
    mfWriteAI("offer",
              "{\n \"classname\" \"Sentence\" \"name\" \"S_T\" \"template\" \"1\" \"sentenceprocedure\" \"TEST_Op_Sentence\"\n}\n"
              "{\n \"classname\" \"Instruction\" \"name\" \"I\" \"template\" \"0\"\n"
              " \"eventtypes\" \"22\" \"event0subtypes\" \"0 1 2\" \"sentences\" \"S_T\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"R_T\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Op_Weigh\"\n"
              " \"senttypes\" \"3\" \"sent0subtypes\" \"1\"\n}\n");
    mfSpawnAI("offer");
    auto* in = static_cast<CIdeal_Instruction_Object*>(mfLive(E_IO_Instruction).at(0));
    CIdeal_Sentence_Object* s = in->Sentences[0];
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->SentenceProcedure, nullptr);
    CSObject* shooter = mfSpawn();
    CWorld_Event e;
    // Type 22 with subtype 1 matches the instruction's "eventtypes" 22 and its subtype list "0 1
    // 2".
    e.event_type = 22;
    e.event_sub_type = 1;
    e.mfSetActor(shooter);
    in->mfHandleEvent(&e);
    ASSERT_FALSE(mpWorld->OperationList.mfIsEmpty());
    // The list links run through the sibling member, and LINK_OWNER gets from the link to its
    // operation. That needs a real entry, hence the assertion on the empty list first.
    SPossibleOperation* op = LINK_OWNER(SPossibleOperation, sibling, mpWorld->OperationList.mpNext);
    EXPECT_EQ(op->sentence, s);
    // The operation keeps the address of the event and no copy, so e has to live as long as the
    // operation is used.
    EXPECT_EQ(op->event, &e);
    EXPECT_EQ(op->mfKind(), 3);
    EXPECT_EQ(op->Subj, shooter);
    EXPECT_EQ(op->mfSubjectSlot(), shooter->s.Id);
    // A gone actor is no subject.
    G_FreeObject(shooter);
    SPossibleOperation* op2 = s->mfPutChildsPossibleOperation(&e, in, nullptr);
    ASSERT_NE(op2, nullptr);
    EXPECT_EQ(op2->Subj, nullptr);

    // The sentence runs with its chosen operation's event, then without one.
    gSentenceRuns = {};
    // Chosen by hand here. Running the sentence clears chosen_operation, so the second run finds
    // none and passes a null event.
    s->chosen_operation = op;
    s->mfRunSentence();
    EXPECT_EQ(gSentenceRuns.calls, 1);
    EXPECT_EQ(gSentenceRuns.event, &e);
    EXPECT_EQ(s->chosen_operation, nullptr);
    s->mfRunSentence();
    EXPECT_EQ(gSentenceRuns.calls, 2);
    EXPECT_EQ(gSentenceRuns.event, nullptr);

    auto* r = static_cast<CIdeal_Rule_Object*>(mfLive(E_IO_Rule).at(0));
    gpWeighed = nullptr;
    r->mfProcessingSentence(s);
    EXPECT_EQ(gpWeighed, s);
}
