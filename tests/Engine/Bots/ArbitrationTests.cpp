// Weighing by rules, arbitration and the run of the surviving sentences.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/Variable.h"

namespace {
// Owners handed to ProcRecordRun, in call order. The list outlives a test, so it is cleared just
// before each mfRunSentences whose result is read.
std::vector<CIdealObject*> gRan;
// Rules in the order they weighed; this is how a test sees where a walk stopped.
std::vector<CIdealObject*> gWeighedBy;
// Stands in for a sentence's real procedure. The owner it gets is the sentence, so the tests can
// match entries of gRan against the sentences they made.
void ProcRecordRun(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*) { gRan.push_back(owner); }
// A rule that adds 1, or rejects when its name starts with 'X'.
void ProcRuleStep(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // The cast holds only because TEST_Arb_Rule is named by Rule entities alone; no other class
    // may use this procedure.
    auto* r = static_cast<CIdeal_Rule_Object*>(owner);
    // Recorded before the null check, so a rule that was called without an operation still shows
    // up in the list.
    gWeighedBy.push_back(r);
    SPossibleOperation* op = r->current_sentence ? r->current_sentence->chosen_operation : nullptr;
    if (!op)
        return;
    // A rejection leaves plus as it was. With A then X on a fresh operation, plus goes 0 to 1 and
    // stays 1 while bit 0 of the operation's flags gets set; mfRejected() then returns true.
    if (r->name && r->name[0] == 'X')
        op->flags |= 1;
    else
        op->plus += 1;
}
// These objects register the two procedures under a name when they are constructed. The same
// strings appear in the rule texts and in the mfGetProcedureObject calls, so a renaming must cover
// all of them.
CAIFunction gRecordRun(ProcRecordRun, GetAIFunctionRegistry(), "TEST_Arb_Run", -1, 0);
CAIFunction gRuleStep(ProcRuleStep, GetAIFunctionRegistry(), "TEST_Arb_Rule", -1, 0);

// Marks a row that has no sentence. It must stay apart from the types the table tests, among them
// -1 and 40, which are out of range but still get a sentence.
const int kBare = -100;
// One row of a case, filled by position, so the field order must match the braces in the table.
struct SOp
{
    // Here flags goes into the sentence's sentflags, not into the operation's flags, where bit 0
    // means rejected.
    int   type, flags, kind;
    float weight;
    // The parent must stand earlier in the list, because the loop looks it up among the operations
    // built so far.
    int   parent;   // index of the operation whose child this is, or -1
};
struct SCase
{
    const char*      name;
    std::vector<SOp> ops;
    std::set<int>    runs;   // operation indices whose sentence runs
};
} // namespace

TEST_F(AIWorldTest, ArbitrationKeepsTheWinners)
{
    mpWorld->mfInit();
    // In the "heavier of a type" case, operations 0 and 1 share type 3 with weights 1 and 4, so 1
    // wins; operation 2 is alone in type 4 and runs with weight 0. That gives {1, 2}. In the
    // rejected package, the children's weights 5 and 6 do not save them, since their parent has
    // fallen.
    const SCase cases[] = {
        {"negative, bit 0 clear", {{3, 0, 3, -1, -1}}, {}},
        {"negative, bit 0 set", {{3, 1, 3, -1, -1}}, {0}},
        {"kind 5 keeps a negative weight", {{3, 0, 5, -1, -1}}, {0}},
        {"bit 1: the heavier of a type", {{3, 2, 3, 1, -1}, {3, 2, 3, 4, -1}, {4, 2, 3, 0, -1}}, {1, 2}},
        {"bit 1: ties to the lower index", {{3, 2, 3, 2, -1}, {3, 2, 3, 2, -1}}, {0}},
        {"type outside 0..12 takes no part", {{-1, 2, 3, 1, -1}, {40, 2, 3, 2, -1}}, {0, 1}},
        {"rejected package takes its children", {{3, 0, 1, -1, -1}, {3, 1, 3, 5, 0}, {3, 1, 3, 6, 0}}, {}},
        // The choice's own sentence runs; of its children only a found one of weight 0 or more.
        {"kind 2: best child -3 runs none", {{3, 1, 2, -5, -1}, {3, 1, 3, -3, 0}, {3, 1, 3, -4, 0}}, {0}},
        {"kind 2: best child wins", {{3, 1, 2, 0, -1}, {3, 1, 3, 2, 0}, {3, 1, 3, 3, 0}}, {0, 2}},
        {"kind 5: the choice itself wins", {{3, 1, 5, 9, -1}, {3, 1, 3, 2, 0}}, {0}},
        // A group without a sentence (type kBare) only chooses among its children.
        {"bare kind 2: the best child alone", {{kBare, 0, 2, 0, -1}, {3, 1, 2, 5, 0}, {3, 1, 2, 7, 0}, {3, 1, 2, 6, 0}}, {2}},
        {"bare kind 2: negative children run none", {{kBare, 0, 2, 0, -1}, {3, 1, 2, -3, 0}}, {}},
        {"bare kind 5: the best child, negative too", {{kBare, 0, 5, 0, -1}, {3, 1, 5, -575, 0}, {3, 1, 5, -100, 0}}, {2}},
    };
    for (const SCase& k : cases) {
        // Operations left from the case before would compete with the new ones.
        mpWorld->mfClearOperations();
        std::vector<SPossibleOperation*> ops;
        // Kept parallel to ops, with null for a bare group, so that an index in runs means the
        // same row in both.
        std::vector<CIdeal_Sentence_Object*> sents;
        for (const SOp& o : k.ops) {
            // Only kind is used from a bare row; its weight, flags and parent are ignored, so a
            // bare group can't be nested under another.
            if (o.type == kBare) {
                SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, nullptr, nullptr, o.kind, nullptr, 0, 0, nullptr);
                ops.push_back(op);
                sents.push_back(nullptr);
                continue;
            }
            auto* s = static_cast<CIdeal_Sentence_Object*>(mpWorld->mfNewObject(E_IO_Sentence));
            s->name = "S";
            s->mfSetType(o.type);
            s->sentflags = o.flags;
            s->sentenceprocedure = "TEST_Arb_Run";
            s->SentenceProcedure = mpWorld->mfGetProcedureObject("TEST_Arb_Run", s);
            SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, o.kind, nullptr, 0, 0, nullptr);
            op->plus = o.weight;
            // Puts the operation on its parent's list of alternatives, which makes it a candidate
            // within that group.
            if (o.parent >= 0)
                op->sibling.mfLinkBack(&ops[o.parent]->alternatives);
            ops.push_back(op);
            sents.push_back(s);
        }
        gRan.clear();
        // No rules are walked here: the weights come straight from the table, so the case tests
        // arbitration by itself.
        mpWorld->mfArbitrateOperations();
        mpWorld->mfRunSentences();
        // A set checks which sentences ran, but neither their order nor whether one ran twice.
        std::set<int> ran;
        for (CIdealObject* o : gRan)
            for (size_t i = 0; i < sents.size(); i++)
                if (sents[i] == o)
                    ran.insert((int)i);
        EXPECT_EQ(ran, k.runs) << k.name;
        for (CIdeal_Sentence_Object* s : sents)
            if (s)
                s->mfFree();
    }
}

TEST_F(AIWorldTest, RulesWeighInRingOrderAndARejectionEndsTheWalk)
{
    // A and X accept subtype 1 only, B accepts 1 and 2. The order of the three entities matters,
    // as the test expects the rules to weigh in it.
    mfWriteAI("rules",
              "{\n \"classname\" \"Rule\" \"name\" \"A\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Arb_Rule\"\n"
              " \"senttypes\" \"3\" \"sent0subtypes\" \"1\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"X\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Arb_Rule\"\n"
              " \"senttypes\" \"3\" \"sent0subtypes\" \"1\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"B\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Arb_Rule\"\n"
              " \"senttypes\" \"3\" \"sent0subtypes\" \"1 2\"\n}\n");
    mfSpawnAI("rules");
    auto rules = mfLive(E_IO_Rule);
    // An assertion that stops the test, since rules[0] to rules[2] are indexed below.
    ASSERT_EQ(rules.size(), 3u);
    auto* s = static_cast<CIdeal_Sentence_Object*>(mpWorld->mfNewObject(E_IO_Sentence));
    s->name = "S";
    s->mfSetType(3);
    // Subtype 2 fits only B, so one rule adds 1 and the weight ends at 1.
    s->mfSetSubType(2);
    mpWorld->mfClearOperations();
    SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, 3, nullptr, 0, 0, nullptr);
    gWeighedBy.clear();
    mpWorld->mfRunSentenceOperations();
    EXPECT_EQ(gWeighedBy, (std::vector<CIdealObject*>{rules[2]}));
    EXPECT_EQ(op->plus, 1.0f);
    // Subtype 1: A adds, X rejects, B never sees it.
    s->mfSetSubType(1);
    op->plus = 0;
    gWeighedBy.clear();
    mpWorld->mfRunSentenceOperations();
    EXPECT_EQ(gWeighedBy, (std::vector<CIdealObject*>{rules[0], rules[1]}));
    EXPECT_TRUE(op->mfRejected());
    EXPECT_EQ(op->plus, 1.0f);
    EXPECT_EQ(op->history, nullptr);   // ai_ophistory 0: no records

    // With the history on, one record per rule that saw the operation.
    SetVariable("ai_ophistory", "1");
    mpWorld->mfResetOperationHistory();
    // The walk before left the operation rejected; without this it would enter the new walk with
    // the bit already set.
    op->flags &= ~1u;
    op->plus = 0;
    mpWorld->mfRunSentenceOperations();
    // Switched off before the first ASSERT, which would leave the test at once and let the setting
    // leak into later tests.
    SetVariable("ai_ophistory", "0");
    ASSERT_NE(op->history, nullptr);
    EXPECT_STREQ(op->history->rule, "A");
    EXPECT_EQ(op->history->before, 0.0f);
    EXPECT_EQ(op->history->after, 1.0f);
    ASSERT_NE(op->history->next, nullptr);
    EXPECT_STREQ(op->history->next->rule, "X");
    // B has no record, because X ended the walk before it.
    EXPECT_EQ(op->history->next->next, nullptr);
    mpWorld->mfFreeOperationHistory();
}

// After the run, the log names what the arbitration threw away: a lone
// sentence with its weighing history, and a package whose children all fell.
TEST_F(AIWorldTest, TheRejectionReportNamesLoneSentencesAndFallenPackages)
{
    // Both rules take type 3, subtype 1, so they weigh Lone only. Kept and the two children match
    // neither and hold the weights set by hand.
    mfWriteAI("report",
              "{\n \"classname\" \"Rule\" \"name\" \"A\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Arb_Rule\"\n"
              " \"senttypes\" \"3\" \"sent0subtypes\" \"1\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"X\" \"template\" \"0\" \"evaluation_procedure\" \"TEST_Arb_Rule\"\n"
              " \"senttypes\" \"3\" \"sent0subtypes\" \"1\"\n}\n");
    mfSpawnAI("report");
    auto sentence = [&](const char* name, int type, int sub) {
        auto* s = static_cast<CIdeal_Sentence_Object*>(mpWorld->mfNewObject(E_IO_Sentence));
        s->name = name;
        s->mfSetType(type);
        s->mfSetSubType(sub);
        s->sentenceprocedure = "TEST_Arb_Run";
        s->SentenceProcedure = mpWorld->mfGetProcedureObject("TEST_Arb_Run", s);
        return s;
    };
    CIdeal_Sentence_Object* lone = sentence("Lone", 3, 1);
    CIdeal_Sentence_Object* kept = sentence("Kept", 5, 0);
    CIdeal_Sentence_Object* c1 = sentence("ChildOne", 4, 0);
    CIdeal_Sentence_Object* c2 = sentence("ChildTwo", 4, 0);
    // Matched byte for byte against the log; the escapes make it independent of this source file's
    // encoding. A hex escape swallows any hex digits that follow it, so text starting with such a
    // digit needs a new literal.
    const char* rejectedLone = "\xCE\xF2\xE1\xF0\xEE\xF8\xE5\xED\xEE \xE5\xE4\xE8\xED\xE8\xF7\xED\xEE\xE5 "
                               "\xEF\xF0\xE5\xE4\xEB\xEE\xE6\xE5\xED\xE8\xE5 :";
    const char* package = "  ----------- \xEE\xF2\xE1\xF0\xEE\xF8\xE5\xED \xEF\xE0\xEA\xE5\xF2 "
                          "\xEF\xF0\xE5\xE4\xEB\xEE\xE6\xE5\xED\xE8\xE9 -----------\n";
    // The same sentences go through twice, with fresh operations each time: with history on the
    // report must appear, with it off it must not, though the same sentence runs.
    for (const char* history : { "1", "0" }) {
        SCOPED_TRACE(history);
        SetVariable("ai_write_bot_log", "1");
        SetVariable("ai_sentence_logout", "1");
        SetVariable("ai_ophistory", history);
        mpWorld->mfResetOperationHistory();
        mpWorld->mfClearOperations();
        mpWorld->mfAddPossibleOperation(nullptr, lone, nullptr, 3, nullptr, 0, 0, nullptr);
        mpWorld->mfAddPossibleOperation(nullptr, kept, nullptr, 3, nullptr, 0, 0, nullptr)->plus = 2;
        // A group with no sentence of its own. Its children weigh -3 and -4, both below 0, so none
        // is chosen and the whole package falls.
        SPossibleOperation* pack = mpWorld->mfAddPossibleOperation(nullptr, nullptr, nullptr, 2, nullptr, 0, 0, nullptr);
        for (auto [s, w] : { std::pair{ c1, -3.0f }, std::pair{ c2, -4.0f } }) {
            SPossibleOperation* c = mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, 2, nullptr, 0, 0, nullptr);
            c->plus = w;
            c->sibling.mfLinkBack(&pack->alternatives);
        }
        mpWorld->mfRunSentenceOperations();
        mpWorld->mfArbitrateOperations();
        // Cleared after the arbitration, so whatever is found below was logged by mfRunSentences.
        msLog.clear();
        gRan.clear();
        mpWorld->mfRunSentences();
        SetVariable("ai_write_bot_log", "0");
        SetVariable("ai_sentence_logout", "0");
        SetVariable("ai_ophistory", "0");
        EXPECT_EQ(gRan, (std::vector<CIdealObject*>{ kept }));
        // Joined into one string, so a match may span several log entries.
        std::string log;
        for (const std::string& l : msLog)
            log += l;
        if (history[0] == '0') {
            EXPECT_EQ(log.find(rejectedLone), std::string::npos) << log;
            EXPECT_EQ(log.find(package), std::string::npos) << log;
            continue;
        }
        // The position is kept because the history lines are searched from here on, after the
        // heading for Lone.
        size_t at = log.find(std::string(rejectedLone) + "Lone; Ty=3; ST=1; ");
        ASSERT_NE(at, std::string::npos) << log;
        // A added 1, X rejected it as it stood.
        EXPECT_NE(log.find("In:    0.0; Out:    1.0; d:    1.0; Rule: A; Rule->Parent: \n", at), std::string::npos) << log;
        EXPECT_NE(log.find("Rule: X; Rule->Parent: \n", at), std::string::npos) << log;
        size_t p = log.find(package);
        ASSERT_NE(p, std::string::npos) << log;
        EXPECT_NE(log.find("   ChildOne: ", p), std::string::npos) << log;
        EXPECT_NE(log.find("   ChildTwo: ", p), std::string::npos) << log;
        // Kept won and the children belong to a package, so none of them may be reported as a lone
        // rejection. The prefix "Child" covers both names.
        EXPECT_EQ(log.find(rejectedLone + std::string("Kept")), std::string::npos) << log;
        EXPECT_EQ(log.find(rejectedLone + std::string("Child")), std::string::npos) << log;
    }
    for (CIdeal_Sentence_Object* s : { lone, kept, c1, c2 })
        s->mfFree();
}

// A choice among its children runs with the alternatives it had in the log;
// a lone sentence has no such block.
TEST_F(AIWorldTest, AChoiceRunsWithItsAlternativesInTheLog)
{
    mpWorld->mfInit();
    // Returns the sentence with its operation, since a parent's operation is needed to link the
    // children made after it.
    auto sentence = [&](const char* name, int kind, float weight, SPossibleOperation* parent) {
        auto* s = static_cast<CIdeal_Sentence_Object*>(mpWorld->mfNewObject(E_IO_Sentence));
        s->name = name;
        s->mfSetType(3);
        s->sentflags = 1;
        s->sentenceprocedure = "TEST_Arb_Run";
        s->SentenceProcedure = mpWorld->mfGetProcedureObject("TEST_Arb_Run", s);
        SPossibleOperation* op = mpWorld->mfAddPossibleOperation(nullptr, s, nullptr, kind, nullptr, 0, 0, nullptr);
        op->plus = weight;
        if (parent)
            op->sibling.mfLinkBack(&parent->alternatives);
        return std::pair{ s, op };
    };
    const char* head = "  ----------- \xEE\xF2\xE1\xF0\xEE\xF8\xE5\xED\xED\xFB\xE5 "
                       "\xE0\xEB\xFC\xF2\xE5\xF0\xED\xE0\xF2\xE8\xE2\xFB -----------\n";
    const char* tail = "  ------------------------------------------------\n";
    mpWorld->mfClearOperations();
    // Must be made first: pack is the parent for Two and Three. Of their weights 2 and 3 the
    // latter wins, so Choice and Three run.
    auto [choice, pack] = sentence("Choice", 2, 0, nullptr);
    auto two = sentence("Two", 3, 2, pack).first;
    auto three = sentence("Three", 3, 3, pack).first;
    SetVariable("ai_write_bot_log", "1");
    SetVariable("ai_sentence_logout", "1");
    mpWorld->mfArbitrateOperations();
    msLog.clear();
    gRan.clear();
    mpWorld->mfRunSentences();
    SetVariable("ai_write_bot_log", "0");
    SetVariable("ai_sentence_logout", "0");
    std::string log;
    for (const std::string& l : msLog)
        log += l;
    size_t run = log.find("Run sentence :Choice;");
    ASSERT_NE(run, std::string::npos) << log;
    size_t h = log.find(head, run);
    ASSERT_NE(h, std::string::npos) << log;
    // Names are right-aligned to 11 columns, hence eight spaces before Two and six before Three.
    size_t a = log.find("        Two: ", h), b = log.find("      Three: ", h), t = log.find(tail, h);
    EXPECT_NE(a, std::string::npos) << log;
    EXPECT_NE(b, std::string::npos) << log;
    ASSERT_NE(t, std::string::npos) << log;
    // Both alternatives must stand inside the block, in either order.
    EXPECT_LT(std::max(a, b), t);
    // The child that ran on its own tells of no alternatives.
    size_t own = log.find("Run sentence :Three;");
    ASSERT_NE(own, std::string::npos) << log;
    // Starts past the end of Choice's block, so that its heading is not taken for one belonging to
    // Three.
    EXPECT_EQ(log.find(head, std::max(own, t)), std::string::npos) << log;
    for (CIdeal_Sentence_Object* s : { choice, two, three })
        s->mfFree();
}
