// A bot's AI world in a save folder: every object and template as a block
// of "IObjects.map" with its extended data beside it, read back into a
// fresh world; hostile blocks; and the world's clean-up of duplicate
// templates and lost objects.
#include <gtest/gtest.h>
#include <algorithm>
#include <ctime>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include "AIFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every kind: an objective with an instruction (and its sentence), a rule
// and a circumstance, procedures made for their hooks, and a template with
// named parameters.
const char* kEveryKind =
    "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Saver\"\n}\n"
    "{\n \"classname\" \"Sentence\" \"name\" \"S_Go\" \"template\" \"1\" \"type\" \"3\" \"subtype\" \"2\""
    " \"sentenceprocedure\" \"S_UpdateEnemy\" \"sentflags\" \"5\"\n}\n"
    "{\n \"classname\" \"Instruction\" \"name\" \"I_Look\" \"template\" \"1\" \"eventtypes\" \"22 5\""
    " \"event0subtypes\" \"0 1 2\" \"event1subtypes\" \"4\" \"sentences\" \"S_Go\"\n}\n"
    "{\n \"classname\" \"Rule\" \"name\" \"R_Weigh\" \"template\" \"1\" \"senttypes\" \"3\""
    " \"sent0subtypes\" \"2\"\n}\n"
    "{\n \"classname\" \"Circumstance\" \"name\" \"C_Enemy\" \"template\" \"1\" \"datasize\" \"2\""
    " \"recalc_flags\" \"3\" \"min_dist\" \"64\" \"min_pause\" \"0.5\" \"calc_procedure\" \"C_Nearst_Enemy\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Main\" \"template\" \"1\" \"priority\" \"3\""
    " \"instructions\" \"I_Look\" \"rules\" \"R_Weigh\""
    " \"check_procedure\" \"EnemyTracking_Check\" \"think_procedure\" \"EnemyTracking_Think\""
    " \"&START_PAUSE\" \"1.5\" \"&THINK_DELAY\" \"0.25\"\n}\n"
    "{\n \"classname\" \"Objective\" \"name\" \"OB_Main\" \"template\" \"0\" \"circumstances\" \"C_Enemy\"\n}\n";

CIdealObject* FindLive(CIdeal_AI_World* w, int kind)
{
    SListLink* head = &w->LiveLists[kind];
    return head->mpNext != head ? LINK_OWNER(CIdealObject, kindLink, head->mpNext) : nullptr;
}

// The dump of a world with what differs between two worlds of one save
// masked: pointers, clock and the bot's own file names.
std::multiset<std::string> DumpLines(CIdeal_AI_World* w, const std::string& dir)
{
    fs::create_directories(dir);
    EXPECT_EQ(w->mfWriteAIDump(dir.c_str(), nullptr), 1);
    std::string text;
    for (const auto& e : fs::directory_iterator(dir))
        text += ReadText(e.path().string());
    std::regex pointer("0x[0-9A-Fa-f]{16}");
    std::multiset<std::string> lines;
    std::istringstream in(text);
    bool pool = false;
    for (std::string l; std::getline(in, l);) {
        // The string pools differ: what was read from the AI file against
        // what was read from the save (the name table below is compared).
        if (l.rfind("StringBufs[", 0) == 0 || (pool && !l.empty())) {
            pool = true;
            continue;
        }
        pool = false;
        if (l.find("time") != std::string::npos || l.find("Bot") != std::string::npos
            || l.find("global_id ") != std::string::npos || l.find("bot_seek_flag") != std::string::npos
            || std::regex_match(l, std::regex(" *[0-9]+\\).*")))
            continue;   // the lookup cache fills again on demand
        // The last frame's control flags are not saved (the next frame sets
        // them), and a loaded table ends at its highest object.
        if (l.rfind("bMOveTo", 0) == 0 || l.rfind("bLook", 0) == 0 || l.rfind("bRocketJump", 0) == 0
            || l.rfind("AllowingToHeadRotating", 0) == 0 || l.rfind("NOfObjects", 0) == 0)
            continue;
        // The name table is filled in reading order.
        l = std::regex_replace(l, std::regex("strings_ptrs\\[ *[0-9]+\\]"), "strings_ptrs[]");
        lines.insert(std::regex_replace(l, pointer, "0x*"));
    }
    return lines;
}

} // namespace

class AISaveTest : public AIWorldTest
{
protected:
    std::string mSave;

    void SetUp() override
    {
        AIWorldTest::SetUp();
        mSave = mDir + "/AI";
        fs::create_directories(mSave);
        gPrGlobals.time = 10;
    }

    // The world of kEveryKind with a state in every kind's fields.
    void mfSpawnEveryKind()
    {
        mfWriteAI("every", kEveryKind);
        mfSpawnAI("every");
        auto* o = static_cast<CIdeal_Objective_Object*>(FindLive(mpWorld, E_IO_Objective));
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->Circumstances[0], nullptr);
        ASSERT_NE(o->Instructions[0], nullptr);
        ASSERT_NE(o->Rules[0], nullptr);
        static const SProcedureParamRow table[] = {{"START_PAUSE", 9, 0}, {"THINK_DELAY", 9, 2},
                                                   {"NEW_ONE", 4, 1}, {nullptr, 0, 0}};
        o->mfBindParams(table);
        o->myTemplate->paramList->flags = 2;
        o->BuildTraceCounter = 7;
        o->InaccessibleTraceCounter = 2;
        o->TargetsFild.move_to = 1;
        o->TargetsFild.used_fields = 3;
        o->TargetsFild.targ_poi[0] = 128;
        o->TargetsFild.targ_value = 0.75f;
        STargetsFild::mfSet(o->TargetsFild.Enemy, o->TargetsFild.EnemyRef, mpBot);
        o->mfSetVarInt(0, 99);
        auto* c = o->Circumstances[0];
        c->mfAttachEntity(mpBot);
        c->NOfPoints = 3;
        c->LastPoint = 2;
        c->mPoints[1][0] = 16;
        c->mPoints[2][2] = -8;
        c->last_value = 2.5f;
        c->last_self_pos[1] = 40;
        c->min_angle_dist = 5;
        ASSERT_NE(c->calc_procedure, nullptr);
        c->calc_procedure->SharingCounter = 1;
        auto* x = static_cast<CIdealXData_EnemyPredict*>(CreateExtendedData("EnemyPredict"));
        ASSERT_NE(x, nullptr);
        x->mpOwner = c;
        x->NOfPredictPoints = 2;
        x->PredictTime[1] = 1.5f;
        x->PredictPoi[1][0] = 96;
        c->ExData = x;
        mpWorld->AI_Frame = 50;
    }

    // A second AI bot whose world is read from the folder.
    CIdeal_AI_World* mfLoadFresh(const std::string& folder)
    {
        CS_VP_Ideal_Bot_Object* b = mfMakeBot();
        snprintf(b->skill_string, sizeof b->skill_string, "99999");
        snprintf(b->ps->mName, sizeof b->ps->mName, "%s", mpBot->ps->mName);
        b->mWorld.AI_file = "every";
        b->mWorld.mfLoad(folder.c_str());
        return &b->mWorld;
    }
};

// Every kind saves, reads back into a fresh world and saves the same;
// every save key of the kinds and the header is written.
TEST_F(AISaveTest, EveryKindSavesAndReadsBackTheSame)
{
    mfSpawnEveryKind();
    // The world has run a while when it is saved.
    for (int i = 0; i < 50; i++) {
        gPrGlobals.time += 0.1f;
        mpWorld->mfMainProcedure();
    }
    ASSERT_TRUE(mpWorld->mfSave(mSave.c_str()));
    const std::string saved = ReadText(mSave + "/IObjects.map");
    auto* obj = static_cast<CIdeal_Objective_Object*>(FindLive(mpWorld, E_IO_Objective));
    EXPECT_TRUE(fs::exists(mSave + "/" + std::to_string(obj->Circumstances[0]->mfNum()) + ".xfile"));
    const struct
    {
        const char* kind;
        std::vector<const char*> keys;
    } written[] = {
        {"header", {"classname", "NOfVars", "hash", "CacheSize", "VarsTable0", "VarsInds0",
                    "VarsValues0", "VarsNames0", "VarsFlags0", "parent", "myTemplate", "name", "AttachedSObject_global_id",
                    "AttachedSObject", "b_is_Temlate", "ClassTag", "AttachedSObject_Num", "IOUsingCounter", "Num",
                    "priority", "ObjectSubType", "ObjectType", "global_id", "_think_procedure_name", "DataSize",
                    "ExDataName", "think_procedure", "nextthink"}},
        {"circumstance", {"NOfPoints", "LastPoint", "recalc_flags", "mPoints", "calc_procedure_name",
                          "calc_procedure", "min_dist", "min_angle_dist", "last_self_pos", "last_value", "last_time",
                          "min_pause"}},
        {"instruction", {"NOfProcessing_Events", "Processing_Events_Types", "Processing_Events_Sub_Types",
                         "Sentence_names", "Sentences"}},
        {"objective", {"TargetsFild.move_to", "TargetsFild.used_fields", "TargetsFild.targ_poi",
                       "TargetsFild.targ_value", "TargetsFild.Enemy", "check_procedure", "check_procedure_name",
                       "BuildTraceCounter", "InaccessibleTraceCounter", "NOfInstructions", "NOfRules",
                       "NOfCircumstances", "InstructionsNames", "Instructions", "RulesNames", "Rules",
                       "CircumstancesNames", "Circumstances"}},
        {"procedure", {"Procedure_Type", "SharingCounter"}},
        {"rule", {"NOfProcessing_Sentences", "Processing_Sentences_Types", "Processing_Sentences_Sub_Types"}},
        {"sentence", {"SentFlags", "SentenceProcedureName", "SentenceProcedure"}},
    };
    for (const auto& k : written)
        for (const char* key : k.keys)
            EXPECT_NE(saved.find(std::string(" \"") + key + "\" \""), std::string::npos) << k.kind << ": " << key;

    CIdeal_AI_World* w = mfLoadFresh(mSave);
    EXPECT_GT(w->mnRestoredObjects, 6);
    const std::string again = mSave + "2";
    fs::create_directories(again);
    ASSERT_TRUE(w->mfSave(again.c_str()));
    EXPECT_EQ(ReadText(again + "/IObjects.map"), saved);
    // The world file too, but for the bot's own id on its second line.
    auto state = [](const std::string& path) {
        std::string s = ReadText(path);
        size_t a = s.find('\n'), b = s.find('\n', a + 1);
        return s.erase(a, b - a);
    };
    EXPECT_EQ(state(again + "/IdealAIWorld.sve"), state(mSave + "/IdealAIWorld.sve"));

    // What came back is linked as it was.
    auto* o = static_cast<CIdeal_Objective_Object*>(FindLive(w, E_IO_Objective));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(w->main_objective, o);
    ASSERT_NE(o->Instructions[0], nullptr);
    EXPECT_EQ(o->Instructions[0]->parent, o);
    ASSERT_NE(o->Instructions[0]->Sentences[0], nullptr);
    EXPECT_EQ(o->Instructions[0]->Sentences[0]->mfClassTag(), E_IO_Sentence);
    EXPECT_EQ(o->NOfInstructions, 1);
    EXPECT_EQ(o->BuildTraceCounter, 7);
    EXPECT_EQ(o->TargetsFild.Enemy, mpBot);
    EXPECT_EQ(o->mfGetEnemy(), mpBot);
    EXPECT_EQ(o->mData, nullptr);
    // The template's parameters: same values, same named nodes, same order.
    ASSERT_NE(o->myTemplate, o);
    EXPECT_EQ(o->myTemplate->NOfVars, 3);
    EXPECT_FLOAT_EQ(o->mfGetParam(0), 1.5f);
    EXPECT_FLOAT_EQ(o->mfGetParam(1), 4);
    EXPECT_FLOAT_EQ(o->mfGetParam(2), 0.25f);
    auto* c = o->Circumstances[0];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mfGetAttached(), mpBot);
    EXPECT_FLOAT_EQ(c->mPoints[2][2], -8);
    ASSERT_NE(c->ExData, nullptr);
    EXPECT_EQ(c->ExData->mpOwner, c);
    EXPECT_FLOAT_EQ(static_cast<CIdealXData_EnemyPredict*>(c->ExData)->PredictPoi[1][0], 96);
    ASSERT_NE(c->calc_procedure, nullptr);
    EXPECT_NE(c->calc_procedure->function, nullptr);
    // Dispatch rows are in the tables again.
    EXPECT_EQ(o->Instructions[0]->NOfProcessing_Events, 2);
    EXPECT_NE(w->EventSpammer.mfHead(22), nullptr);
    EXPECT_NE(w->SentenceSpammer.mfHead(3), nullptr);
    // The two worlds dump alike (the variable block is not saved).
    free(obj->mData);
    obj->mData = nullptr;
    std::multiset<std::string> a = DumpLines(w, mDir + "/d2"), b = DumpLines(mpWorld, mDir + "/d1");
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    for (const std::string& l : onlyA)
        ADD_FAILURE() << "loaded only: " << l;
    for (const std::string& l : onlyB)
        ADD_FAILURE() << "saved only: " << l;
    // New objects take numbers and ids after the loaded ones.
    int top = w->NOfObjects;
    CIdealObject* n = w->mfNewObject(E_IO_Procedure);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(w->Objects[n->mfNum()], n);
    EXPECT_LE(n->mfNum(), top);
    EXPECT_GT(n->global_id, mpWorld->global_id_counter - 1);

    // The loaded world runs on.
    for (int i = 0; i < 10; i++) {
        gPrGlobals.time += 0.1f;
        w->mfMainProcedure();
    }
}

// A freed parent is saved as none; "nextthink" 0 is not written and reads
// back unscheduled; a world without a main objective writes -1.
TEST_F(AISaveTest, GoneReferencesAndUnscheduledObjectsReadBackAsNone)
{
    mfSpawnEveryKind();
    auto* o = static_cast<CIdeal_Objective_Object*>(FindLive(mpWorld, E_IO_Objective));
    CIdeal_Circumstance_Object* c = o->Circumstances[0];
    const int cid = c->global_id;
    // The circumstance outlives its parent: it forgets the objective.
    o->Circumstances[0] = nullptr;
    c->parent = nullptr;
    c->nextthink = 0;
    c->thinkLink.mfUnlink();
    mpWorld->mfSetMainObjective(nullptr);
    o->SpawnFlags = 0;
    o->mfFree();
    ASSERT_TRUE(mpWorld->mfSave(mSave.c_str()));
    EXPECT_NE(ReadText(mSave + "/IdealAIWorld.sve").find("\n-1\n"), std::string::npos);
    CIdeal_AI_World* w = mfLoadFresh(mSave);
    CIdealObject* back = w->mfFindObjectByGlobalId(cid);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->parent, nullptr);
    EXPECT_TRUE(back->thinkLink.mfIsEmpty());
    EXPECT_EQ(w->main_objective, nullptr);
}

// The saved AI file name becomes the world's, an empty one clears it; a
// saved main objective of -1 is none, though the objects have one.
TEST_F(AISaveTest, TheSavedAIFileAndMainObjectiveAreTheLoadedWorlds)
{
    mfSpawnEveryKind();
    auto* o = static_cast<CIdeal_Objective_Object*>(FindLive(mpWorld, E_IO_Objective));
    ASSERT_NE(o, nullptr);
    mpWorld->AI_file = "saved";
    mpWorld->mfSetMainObjective(o);
    ASSERT_TRUE(mpWorld->mfSave(mSave.c_str()));
    const std::string state = ReadText(mSave + "/IdealAIWorld.sve");
    CIdeal_AI_World* w = mfLoadFresh(mSave);
    ASSERT_NE(w->AI_file, nullptr);
    EXPECT_STREQ(w->AI_file, "saved");
    EXPECT_EQ(w->main_objective, FindLive(w, E_IO_Objective));

    // The same save with no main objective and no AI file name.
    std::vector<std::string> lines;
    std::istringstream in(state);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 27u);
    lines[0] = "";
    lines[22] = "-1";
    std::string edited;
    for (const std::string& l : lines)
        edited += l + "\n";
    WriteText(mSave + "/IdealAIWorld.sve", edited);
    w = mfLoadFresh(mSave);
    EXPECT_GT(w->mnRestoredObjects, 0);
    EXPECT_EQ(w->AI_file, nullptr);
    EXPECT_EQ(w->main_objective, nullptr);
}

// Hostile blocks: each is dropped or clamped with a line in the ".err",
// and the world runs on.
TEST_F(AISaveTest, HostileBlocksAreDroppedOrHeldToTheirFields)
{
    mfSpawnEveryKind();
    ASSERT_TRUE(mpWorld->mfSave(mSave.c_str()));
    const std::string saved = ReadText(mSave + "/IObjects.map");
    auto* o = static_cast<CIdeal_Objective_Object*>(FindLive(mpWorld, E_IO_Objective));
    const std::string objNum = " \"Num\" \"" + std::to_string(o->mfNum()) + "\"\n";
    const std::string objId = std::to_string(o->global_id);
    // The objective's block, by its own global id.
    const size_t at = saved.find(" \"global_id\" \"" + objId + "\"\n");
    ASSERT_NE(at, std::string::npos);
    const size_t begin = saved.rfind("{\n", at), end = saved.find("}\n", at) + 2;
    const std::string block = saved.substr(begin, end - begin);
    const int objects = (int)std::count(saved.begin(), saved.end(), '{');
    struct SCase
    {
        const char* what;
        std::string from, to;   // in the objective's block; empty from: appended
        bool        kept;       // the objective is among the loaded objects
        const char* err;        // a line of the ".err", or null
    };
    const SCase cases[] = {
        {"Num 600", "", " \"Num\" \"600\"\n", false, "outside the table"},
        {"Num -1", "", " \"Num\" \"-1\"\n", false, "outside the table"},
        {"ClassTag 15", " \"ClassTag\" \"3\"", " \"ClassTag\" \"15\"", false, "kind"},
        {"ClassTag of a rule", " \"ClassTag\" \"3\"", " \"ClassTag\" \"4\"", false, "kind"},
        {"free", "", " \"obj_free\" \"1\"\n", false, "was free"},
        {"no global id", " \"global_id\" \"" + objId + "\"", " \"x\" \"1\"", false, "no global id"},
        {"protection depth 30", "", " \"IOCallCounter\" \"30\"\n", true, nullptr},
        {"counts 200", "", " \"NOfInstructions\" \"200\"\n", true, "counts 200"},
        {"point 70000", "", " \"TargetsFild.RPoint\" \"70000\"\n", true, nullptr},
        {"long lists", "", " \"InstructionsNames\" \"a b c d e f g h i\"\n", true, "more than 6"},
        {"NaN", "", " \"TargetsFild.targ_value\" \"nan\"\n \"VarsValues0\" \"nan inf\"\n", true, nullptr},
        {"a sentence for its instructions", "", " \"Instructions\" \"" +
                                                     std::to_string(o->Instructions[0]->Sentences[0]->global_id) +
                                                     "\"\n", true, nullptr},
        {"unknown extended data", "", " \"ExDataName\" \"NoSuchData\"\n", true, "NoSuchData"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = block;
        if (c.from.empty())
            b.insert(b.size() - 2, c.to);
        else if (b.find(c.from) != std::string::npos)
            b.replace(b.find(c.from), c.from.size(), c.to);
        else
            ADD_FAILURE() << "no " << c.from;
        std::string text = saved;
        text.replace(begin, end - begin, b);
        WriteText(mSave + "/IObjects.map", text);
        msErr.clear();
        CIdeal_AI_World* w = mfLoadFresh(mSave);
        CIdealObject* back = w->mfFindObjectByGlobalId(o->global_id);
        EXPECT_EQ(back != nullptr, c.kept);
        EXPECT_EQ(w->mnRestoredObjects, c.kept ? objects : objects - 1);
        if (c.err) {
            bool said = false;
            for (const std::string& e : msErr)
                said |= e.find(c.err) != std::string::npos;
            EXPECT_TRUE(said) << c.err;
        }
        if (auto* ob = dynamic_cast<CIdeal_Objective_Object*>(back)) {
            EXPECT_EQ(ob->mfCallCounter(), 0);
            EXPECT_LE(ob->NOfInstructions, 6);
            EXPECT_EQ(ob->TargetsFild.RPoint, nullptr);
            EXPECT_EQ(ob->TargetsFild.targ_value == ob->TargetsFild.targ_value, true);
            for (CIdeal_Instruction_Object* i : ob->Instructions)
                EXPECT_TRUE(!i || i->mfClassTag() == E_IO_Instruction);
        }
        // Ids go on after every loaded one, whatever the world file says.
        for (int i = 0; i < w->NOfObjects; i++)
            if (w->Objects[i])
                EXPECT_LE(w->Objects[i]->global_id, w->global_id_counter);
        for (int i = 0; i < 10; i++) {
            gPrGlobals.time += 0.1f;
            w->mfMainProcedure();
        }
        fs::create_directories(mDir + "/again");
        EXPECT_TRUE(w->mfSave((mDir + "/again").c_str()));
    }
}

// Two blocks with one number: the first keeps the entry, the second is
// destroyed; the free stacks hand out only unoccupied numbers.
TEST_F(AISaveTest, TheFirstOfTwoBlocksWithOneNumberKeepsIt)
{
    mfSpawnEveryKind();
    ASSERT_TRUE(mpWorld->mfSave(mSave.c_str()));
    std::string saved = ReadText(mSave + "/IObjects.map");
    const size_t first = saved.find("{\n"), next = saved.find("}\n", first) + 2;
    std::string copy = saved.substr(first, next - first);
    copy = std::regex_replace(copy, std::regex(" \"global_id\" \"[0-9]+\""), " \"global_id\" \"5000\"");
    WriteText(mSave + "/IObjects.map", saved + copy);
    CIdeal_AI_World* w = mfLoadFresh(mSave);
    EXPECT_EQ(w->mfFindObjectByGlobalId(5000), nullptr);
    EXPECT_LT(w->global_id_counter, 5000) << "a dropped block gives no id";
    std::set<int> taken;
    for (int i = 0; i < w->NOfObjects; i++)
        if (w->Objects[i])
            taken.insert(i);
    for (int k = 0; k < 5; k++) {
        int num = w->mfTakeObjectNum();
        EXPECT_EQ(taken.count(num), 0u) << num;
        taken.insert(num);
    }
}

// A bot whose folder holds a broken "IObjects.map" starts again from its
// AI file and keeps the world's own state.
TEST_F(AISaveTest, ABrokenObjectsFileRespawnsTheBotFromItsAIFile)
{
    mfSpawnEveryKind();
    snprintf(mpBot->AI_World_mapfile_name, sizeof mpBot->AI_World_mapfile_name, "every");
    ASSERT_TRUE(mpBot->mfSave(mDir.c_str()));
    const std::string folder = mDir + "/AI" + std::to_string(mpBot->s.Id);
    ASSERT_TRUE(fs::exists(folder + "/IObjects.map"));
    for (const char* broken : {"{\n \"classname\" \"Objective\"\n \"name\" \"", "", "}\n{\n"}) {
        SCOPED_TRACE(broken);
        WriteText(folder + "/IObjects.map", broken);
        mpWorld->AI_Frame = 0;
        mpBot->mfLoad(mDir.c_str());
        EXPECT_LE(mpWorld->mnRestoredObjects, 0);
        EXPECT_NE(FindLive(mpWorld, E_IO_Objective), nullptr);
        EXPECT_EQ(mpWorld->AI_Frame, 50);
        for (int i = 0; i < 3; i++) {
            gPrGlobals.time += 0.1f;
            mpWorld->mfMainProcedure();
        }
    }
}

// Templates read twice (AI files include one another): the first copy of a
// name and kind stays, whatever the case of the name.
TEST_F(AISaveTest, DuplicateTemplatesLeaveTheFirstCopy)
{
    mfWriteAI("dups",
              "{\n \"classname\" \"Objective\" \"name\" \"OB_A\" \"template\" \"1\" \"priority\" \"1\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"ob_a\" \"template\" \"1\" \"priority\" \"2\"\n}\n"
              "{\n \"classname\" \"Rule\" \"name\" \"OB_A\" \"template\" \"1\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"OB_A\" \"template\" \"1\" \"priority\" \"3\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"OB_A\" \"template\" \"0\"\n}\n");
    mfSpawnAI("dups");
    int objectives = 0, rules = 0;
    for (int i = 0; i < mpWorld->NOfTemplates; i++)
        if (CIdealObject* t = mpWorld->Templates[i]) {
            objectives += t->mfClassTag() == E_IO_Objective;
            rules += t->mfClassTag() == E_IO_Rule;
        }
    EXPECT_EQ(objectives, 1);
    EXPECT_EQ(rules, 1);
    CIdealObject* live = FindLive(mpWorld, E_IO_Objective);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->mfPriority(), 1);
    EXPECT_EQ(mpWorld->n_used_templates, 2);
}

// An object freed under protection is released at the end of the frame;
// with the logs on, its counter left non-zero is reported first.
TEST_F(AISaveTest, LostObjectsAreReleasedAtTheEndOfTheFrame)
{
    mfSpawnEveryKind();
    for (bool logs : {false, true}) {
        SCOPED_TRACE(logs);
        SetVariable("ai_write_bot_errors", logs ? "1" : "0");
        msErr.clear();
        CIdealObject* o = mpWorld->mfNewObject(E_IO_Procedure);
        ASSERT_NE(o, nullptr);
        const int num = o->mfNum();
        o->mfProtect();
        o->mfProtect();
        o->mfFree();
        ASSERT_EQ(mpWorld->Objects[num], o);
        o->mfUnProtect();   // one call left over
        CIdealObject* counted = mpWorld->mfNewObject(E_IO_Procedure);
        counted->mfProtect();
        EXPECT_EQ(mpWorld->mfDeleteLostObjects(), 1);
        EXPECT_EQ(mpWorld->Objects[num], nullptr);
        EXPECT_EQ(counted->mfCallCounter(), logs ? 0 : 1);
        bool nonzero = false, lost = false;
        for (const std::string& e : msErr) {
            nonzero |= e.find("Object with NON ZERO CallCounter!!! ") == 0;
            lost |= e.find("Deleting of lost object: ") == 0;
        }
        EXPECT_EQ(nonzero, logs);
        EXPECT_EQ(lost, logs);
        counted->mfSetCallCounter(0);
        counted->mfFree();
    }
    SetVariable("ai_write_bot_errors", "1");
}

// A file of more objects than the table holds writes crash folders, at
// most one a second, and the world keeps what fitted.
TEST_F(AISaveTest, ATableRunningOutWritesOneCrashFolderASecond)
{
    std::string text = "{\n \"classname\" \"Procedure\" \"name\" \"P\" \"template\" \"1\"\n}\n";
    for (int i = 0; i < 520; i++)
        text += "{\n \"classname\" \"Procedure\" \"name\" \"P\" \"template\" \"0\"\n}\n";
    mfWriteAI("many", text);
    gpfnIdealCrashDumpHook = nullptr;
    const time_t t0 = time(nullptr);
    mfSpawnAI("many");
    const time_t t1 = time(nullptr);
    int folders = 0;
    for (const auto& e : fs::directory_iterator(mDir))
        folders += e.path().extension() == ".CRUSH";
    EXPECT_GE(folders, 1);
    EXPECT_LE(folders, (int)(t1 - t0) + 1);
    EXPECT_EQ(mpWorld->n_used_pointers, IDEAL_MAX_OBJECTS);
}
