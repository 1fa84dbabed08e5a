// Possible operations: the pool, the checks of the references they hold,
// their descriptions and the operation history.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "AIFixture.h"
#include "Engine/App/Variable.h"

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
    EXPECT_TRUE(mpWorld->mfCheckOperation(op));

    // Descriptions stay inside their buffer.
    op->sP = "a rather long string parameter that does not fit";
    char small[24];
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
    EXPECT_EQ(mpWorld->mfAddPossibleOperation(nullptr, nullptr, nullptr, 1, nullptr, 0, 80, nullptr), nullptr);
    EXPECT_FALSE(msCrash.empty());
    // With the history off no record is handed out.
    SetVariable("ai_ophistory", "0");
    mpWorld->mfResetOperationHistory();
    EXPECT_EQ(mpWorld->mfNextOperationHistoryRecord(), nullptr);
    SetVariable("ai_ophistory", "1");
    mpWorld->mfResetOperationHistory();
    EXPECT_NE(mpWorld->mfNextOperationHistoryRecord(), nullptr);
    SetVariable("ai_ophistory", "0");
    mpWorld->mfFreeOperationHistory();
}
