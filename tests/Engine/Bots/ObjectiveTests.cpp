// Objectives made by name, the main objective and its successor.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/App/Variable.h"

namespace {

const char* kObjectives =
    "{\n \"classname\" \"Objective\" \"name\" \"A\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"B\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"C\" \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"P2\" \"template\" \"1\" \"priority\" \"2\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"P9\" \"template\" \"1\" \"priority\" \"9\"\n}\n";

class Objectives : public AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        mfWriteAI("obj", kObjectives);
        mfSpawnAI("obj");
    }
    CIdeal_Objective_Object* Make(const char* name, int mode, CIdeal_Objective_Object* related = nullptr,
                                  float priority = 0)
    {
        return mpWorld->mfCreateObjective(name, priority, mode, related);
    }
    std::string Order()
    {
        std::string s;
        for (CIdealObject* o : mfLive(E_IO_Objective))
            s += o->name;
        return s;
    }
};

bool LogSaid(const char* text)
{
    for (const std::string& l : AIWorldTest::msLog)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(Objectives, ModesPlaceAndReuse)
{
    SetVariable("ai_write_bot_log", "1");
    EXPECT_EQ(mpWorld->main_objective, nullptr);
    CIdeal_Objective_Object* a = Make("A", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mpWorld->main_objective, a);   // the first one set up
    EXPECT_TRUE(LogSaid("Create objective A (0)"));
    CIdeal_Objective_Object* b = Make("B", 0);
    CIdeal_Objective_Object* c = Make("C", 3);
    EXPECT_EQ(Order(), "CAB");
    EXPECT_EQ(mpWorld->main_objective, a);
    // Reuse: the live one moves by the mode, its route counters cleared.
    a->BuildTraceCounter = 5;
    a->InaccessibleTraceCounter = 2;
    EXPECT_EQ(Make("a", 0), a);
    EXPECT_EQ(Order(), "CBA");
    EXPECT_EQ(a->BuildTraceCounter, 0);
    EXPECT_EQ(a->InaccessibleTraceCounter, 0);
    EXPECT_EQ(Make("A", 3), a);
    EXPECT_EQ(Order(), "ACB");
    // Mode 2 with a related objective takes over and remembers it.
    EXPECT_EQ(Make("B", 2, c), b);
    EXPECT_EQ(mpWorld->main_objective, b);
    EXPECT_EQ(b->parent_objective, c);
    EXPECT_EQ(b->prev_objective, c);
    EXPECT_EQ(b->prev_main_objective, nullptr);
    // No template: null and the log text, nothing added.
    EXPECT_EQ(Make("Nope", 0), nullptr);
    EXPECT_TRUE(LogSaid("No template for objective Nope"));
    EXPECT_EQ(Order(), "ACB");
    EXPECT_EQ(Make(nullptr, 0), nullptr);
}

TEST_F(Objectives, PrioritiesDecideModeOne)
{
    CIdeal_Objective_Object* p2 = Make("P2", 0);
    ASSERT_EQ(mpWorld->main_objective, p2);
    // 9 is stored as -7 and loses against 2; still appended.
    CIdeal_Objective_Object* p9 = Make("P9", 1);
    EXPECT_EQ(p9->mfPriority(), -7);
    EXPECT_EQ(mpWorld->main_objective, p2);
    EXPECT_EQ(Order(), "P2P9");
    // A given priority: its whole part, held to 0..15 first; NaN keeps the template's.
    struct Case { float given; int reads; } cases[] = {{5.7f, 5}, {100.0f, -1}, {NAN, -1}, {-3.0f, -1}, {1.0f, 1}};
    for (const Case& k : cases) {
        Make("C", 0, nullptr, k.given);
        EXPECT_EQ(mpWorld->mfFindInKindList("C", nullptr, E_IO_Objective)->mfPriority(), k.reads) << k.given;
    }
    CIdeal_Objective_Object* a = Make("A", 1, nullptr, 3);
    EXPECT_EQ(mpWorld->main_objective, a);
    EXPECT_EQ(a->prev_main_objective, p2);
    // Its going hands the main role back to the previous main objective.
    a->mfFree();
    EXPECT_EQ(mpWorld->main_objective, p2);
}

TEST_F(Objectives, ForgettingLeavesNoReference)
{
    CIdeal_Objective_Object* a = Make("A", 0);
    CIdeal_Objective_Object* b = Make("B", 0, a);
    CIdeal_Objective_Object* c = Make("C", 0, a);
    ASSERT_EQ(b->parent_objective, a);
    c->prev_objective = a;
    c->prev_main_objective = a;
    // A main objective with nothing remembered hands over to its list neighbour.
    a->mfFree();
    EXPECT_EQ(mpWorld->main_objective, b);
    for (CIdeal_Objective_Object* o : {b, c}) {
        EXPECT_EQ(o->parent_objective, nullptr);
        EXPECT_EQ(o->prev_objective, nullptr);
        EXPECT_EQ(o->prev_main_objective, nullptr);
    }
    // Successor order: prev_main, then prev, then parent.
    CIdeal_Objective_Object* p2 = Make("P2", 0);
    CIdeal_Objective_Object* a2 = Make("A", 2);
    a2->prev_objective = c;
    a2->parent_objective = p2;
    EXPECT_EQ(a2->prev_main_objective, b);
    b->mfFree();   // the remembered one goes first: the next in line wins
    EXPECT_EQ(a2->prev_main_objective, nullptr);
    a2->mfFree();
    EXPECT_EQ(mpWorld->main_objective, c);
    // The last one going leaves no main objective; mode 1 then takes over.
    c->mfFree();
    EXPECT_EQ(mpWorld->main_objective, p2);
    p2->mfFree();
    EXPECT_EQ(mpWorld->main_objective, nullptr);
    EXPECT_TRUE(msCrash.empty());
}

TEST_F(Objectives, ModeOneWithoutMainTakesOver)
{
    CIdeal_Objective_Object* a = Make("A", 0);
    CIdeal_Objective_Object* b = Make("B", 0);
    mpWorld->main_objective = nullptr;
    EXPECT_EQ(Make("B", 1), b);
    EXPECT_EQ(mpWorld->main_objective, b);
    (void)a;
}

namespace {
int gnCheckResult = 0;
struct SChildSeen { int type = -1, sub = -1, command = -1; void* data = nullptr; int calls = 0; } gChildSeen;
int gnEntries = 0;
void ProcCheck(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    p->ResultFrame.i_result = gnCheckResult;
    p->ResultFrame.s_result = gnCheckResult ? "done" : nullptr;
}
void ProcChild(CIdealObject*, CWorld_Event* e, CIdeal_Procedure_Object*)
{
    gChildSeen = {e->event_type, e->event_sub_type, e->i_command, e->data, gChildSeen.calls + 1};
}
void ProcEntry(CIdealObject*, CWorld_Event* e, CIdeal_Procedure_Object*) { gnEntries += e ? 1 : 0; }
CAIFunction gCheckProc(ProcCheck, GetAIFunctionRegistry(), "TEST_Obj_Check", -1, 0);
CAIFunction gChildProc(ProcChild, GetAIFunctionRegistry(), "TEST_Obj_Child", -1, 0);
CAIFunction gEntryProc(ProcEntry, GetAIFunctionRegistry(), "TEST_Obj_Entry", -1, 0);
} // namespace

TEST_F(AIWorldTest, ObjectiveCheckTellsTheParentAndGoes)
{
    mfWriteAI("chk",
              "{\n \"classname\" \"Objective\" \"name\" \"Parent\" \"template\" \"1\"\n"
              " \"check_child_procedure\" \"TEST_Obj_Child\" \"event_entry_procedure\" \"TEST_Obj_Entry\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"Kid\" \"template\" \"1\" \"check_procedure\" \"TEST_Obj_Check\"\n}\n");
    mfSpawnAI("chk");
    SetVariable("ai_write_bot_log", "1");
    SetVariable("ai_objective_logout", "1");
    CIdeal_Objective_Object* parent = mpWorld->mfCreateObjective("Parent", 0, 0, nullptr);
    CIdeal_Objective_Object* kid = mpWorld->mfCreateObjective("Kid", 0, 2, parent);
    ASSERT_TRUE(parent && kid);
    ASSERT_NE(kid->check_procedure, nullptr);
    EXPECT_EQ(mpWorld->main_objective, kid);
    gnCheckResult = 0;
    gChildSeen = {};
    EXPECT_EQ(kid->mfCheck(), 0);
    mpWorld->mfCheckObjectives();
    EXPECT_TRUE(mpWorld->mfIsInKindList(kid, E_IO_Objective));
    EXPECT_EQ(gChildSeen.calls, 0);

    gnCheckResult = 5;
    int num = kid->mfNum();
    mpWorld->mfCheckObjectives();
    EXPECT_EQ(mpWorld->Objects[num], nullptr);
    EXPECT_EQ(gChildSeen.calls, 1);
    EXPECT_EQ(gChildSeen.type, 27);
    EXPECT_EQ(gChildSeen.sub, 0);
    EXPECT_EQ(gChildSeen.command, 5);
    EXPECT_EQ(gChildSeen.data, kid);
    bool said = false;
    for (const std::string& l : msLog)
        said |= l.find("Completion of the objective Kid, result = 5 (done)") != std::string::npos;
    EXPECT_TRUE(said);
    // The main objective goes back to the one it replaced.
    EXPECT_EQ(mpWorld->main_objective, parent);

    // An instruction under an objective hands its events to the entry procedure.
    auto* in = static_cast<CIdeal_Instruction_Object*>(mpWorld->mfNewObject(E_IO_Instruction));
    in->parent = parent;
    CWorld_Event e;
    in->mfHandleEvent(&e);
    in->mfHandleEvent(nullptr);
    EXPECT_EQ(gnEntries, 1);
    // Freeing the objective releases its procedures.
    int live = (int)mfLive(E_IO_Procedure).size();
    parent->mfFree();
    EXPECT_EQ((int)mfLive(E_IO_Procedure).size(), live - 2);
    EXPECT_EQ(mpWorld->main_objective, nullptr);
}

// An objective made from its template gets the template's instructions and
// rules, never its circumstances: those come from its own block.
TEST_F(AIWorldTest, ATemplateGivesItsObjectivesNoCircumstances)
{
    mfWriteAI("tpl",
              "{\n \"classname\" \"Circumstance\" \"name\" \"Cir\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"R\" \"template\" \"1\" \"senttypes\" \"3\" \"sent0subtypes\" \"4\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"1\" \"circumstances\" \"Cir\" \"rules\" \"R\"\n}\n");
    mfSpawnAI("tpl");
    auto* o = mpWorld->mfCreateObjective("O", 0, 0, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o->Rules[0], nullptr);
    EXPECT_EQ(o->Circumstances[0], nullptr);
    EXPECT_EQ(o->NOfCircumstances, 0);
    EXPECT_TRUE(mfLive(E_IO_Circumstance).empty());
}

TEST_F(AIWorldTest, ObjectivesShareOneCircumstance)
{
    // The objectives of the AI file's own blocks, each naming the circumstance.
    mfWriteAI("share",
              "{\n \"classname\" \"Circumstance\" \"name\" \"Cir\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"R\" \"template\" \"1\" \"senttypes\" \"3\" \"sent0subtypes\" \"4\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O1\" \"template\" \"1\" \"rules\" \"R\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O2\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O3\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O1\" \"template\" \"0\" \"circumstances\" \"Cir\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O2\" \"template\" \"0\" \"circumstances\" \"Cir\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"O3\" \"template\" \"0\" \"circumstances\" \"Cir\"\n}\n");
    mfSpawnAI("share");
    auto named = [&](const char* name) {
        for (CIdealObject* o : mfLive(E_IO_Objective))
            if (o->name && !strcmp(o->name, name))
                return static_cast<CIdeal_Objective_Object*>(o);
        return static_cast<CIdeal_Objective_Object*>(nullptr);
    };
    auto* o1 = named("O1");
    auto* o2 = named("O2");
    auto* o3 = named("O3");
    ASSERT_TRUE(o1 && o2 && o3);
    ASSERT_EQ(mfLive(E_IO_Circumstance).size(), 1u);
    CIdeal_Circumstance_Object* c = o1->Circumstances[0];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(o2->Circumstances[0], c);
    EXPECT_EQ(o3->Circumstances[0], c);
    EXPECT_EQ(c->parent, o1);
    EXPECT_EQ(o1->NOfCircumstances, 1);
    ASSERT_NE(o1->Rules[0], nullptr);
    EXPECT_EQ(o1->Rules[0]->parent, o1);
    EXPECT_NE(mpWorld->SentenceSpammer.mfLookup(3, 4), nullptr);
    // The other one going leaves it alive.
    o2->mfFree();
    EXPECT_EQ(mfLive(E_IO_Circumstance).size(), 1u);
    // Its parent going frees it and no objective keeps the slot; its rule leaves the table.
    o1->mfFree();
    EXPECT_TRUE(mfLive(E_IO_Circumstance).empty());
    EXPECT_EQ(o3->Circumstances[0], nullptr);
    EXPECT_TRUE(mfLive(E_IO_Rule).empty());
    EXPECT_EQ(mpWorld->SentenceSpammer.mfLookup(3, 4), nullptr);
}

TEST_F(Objectives, StaleTargetsAreCleared)
{
    CIdeal_Objective_Object* a = Make("A", 0);
    CSObject* item = mfSpawn();
    STargetsFild::mfSet(a->TargetsFild.TargItem, a->TargetsFild.TargItemRef, item);
    EXPECT_EQ(a->mfGetTargItem(), item);
    // Freed (and its slot maybe reused): cleared without being read.
    G_FreeObject(item);
    mfSpawn();
    EXPECT_EQ(a->mfGetTargItem(), nullptr);
    EXPECT_EQ(a->TargetsFild.TargItem, nullptr);
    // An enemy needs a player state.
    CSObject* thing = mfSpawn();
    STargetsFild::mfSet(a->TargetsFild.Enemy, a->TargetsFild.EnemyRef, thing);
    EXPECT_EQ(a->mfGetEnemy(), thing->ps ? thing : nullptr);
    ASSERT_NE(mpBot->ps, nullptr);
    STargetsFild::mfSet(a->TargetsFild.Enemy, a->TargetsFild.EnemyRef, mpBot);
    EXPECT_EQ(a->mfGetEnemy(), mpBot);
}

TEST_F(AIWorldTest, AnObjectiveEndedWhileItsInstructionWorksLeavesItNoParent)
{
    // An instruction handing an event to its objective is protected; the
    // objective may end meanwhile, and the instruction goes after it.
    mfWriteAI("end",
              "{\n \"classname\" \"Instruction\" \"name\" \"I_End\" \"template\" \"1\" \"eventtypes\" \"6\""
              " \"event0subtypes\" \"0\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"Ender\" \"template\" \"1\" \"instructions\" \"I_End\"\n}\n");
    mfSpawnAI("end");
    CIdeal_Objective_Object* o = mpWorld->mfCreateObjective("Ender", 0, 0, nullptr);
    ASSERT_NE(o, nullptr);
    CIdeal_Instruction_Object* in = o->Instructions[0];
    ASSERT_NE(in, nullptr);
    const int num = in->mfNum();
    in->mfProtect();
    o->mfFree();
    ASSERT_TRUE(in->mfObjFree());
    EXPECT_EQ(in->parent, nullptr);
    in->mfUnProtect("test");
    EXPECT_EQ(mpWorld->Objects[num], nullptr);
    EXPECT_EQ(mpWorld->EventSpammer.mfLookup(6, 0), nullptr);
}
