// The procedure catalogue and its calling contract: every name an AI file
// may use, with the kind and role of its registration; the static table's
// rows in their families' order; lookup through the registry before the
// table; fault labels on the way out of a procedure and its owner.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <strings.h>
#include <vector>
#include "AIFixture.h"
#include "CaptureSystem.h"
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"

namespace {

// Every name a registration may carry.
const char* const kRegistered[] = {
    // Team state and CTF
    "C_MyTeam", "CTF_C_TeamState", "CTF_C_TeamState_Init", "CTF_Main_Think", "CTF_Main_Init",
    "CTF_Main_Check", "CTF_Main_event_entry", "CTF_Commander_Check", "CTF_Commander_Think",
    "CTF_Commander_Init", "CTF_Carrier_Check", "CTF_Carrier_GetTargetsFild", "CTF_BaseDefender_Init",
    "CTF_BaseDefender_Check", "CTF_BaseDefender_Think", "CTF_BaseDefender_GetTargetsFild",
    "CTF_CarrierDefender_Check", "CTF_CarrierDefender_Think", "CTF_CarrierDefender_GetTargetsFild",
    "CTF_FlagReturn_Check", "CTF_FlagReturn_Think", "CTF_FlagReturn_GetTargetsFild", "CTF_R_Main",
    "CTF_R_Carrier", "CTF_R_BaseDefender", "CTF_R_CarrierDefender", "CTF_R_FlagReturn", "CTF_S_Carrier",
    "CTF_S_UpdateSoldier",
    // Domination
    "DOM_C_TeamState", "DOM_C_TeamState_Init", "DOM_Main_Think", "DOM_Main_Init", "DOM_Main_Check",
    "DOM_Main_event_entry", "DOM_Commander_Check", "DOM_Commander_Think", "DOM_Commander_Init",
    "DOM_FREE_WALKER_Check", "DOM_FREE_WALKER_Think", "DOM_CHECK_POINT_Check", "DOM_POINTS_DEFENDER_Check",
    "DOM_POINTS_DEFENDER_Think", "DOM_POINTS_DEFENDER_GetTargetsFild", "DOM_OWNER_DEFENDER_Check",
    "DOM_OWNER_DEFENDER_Think", "DOM_OWNER_DEFENDER_GetTargetsFild", "DOM_OTHER_ATTACKER_Check",
    "DOM_ATTACK_ENEMY_POINTS_Check", "DOM_ATTACK_ENEMY_POINTS_Think", "DOM_R_POINTS_DEFENDER",
    "DOM_R_CHECK_POINT", "DOM_R_OWNER_DEFENDER", "DOM_R_OTHER_ATTACKER", "DOM_S_Check_Point",
    "DOM_S_UpdateSoldier",
    // Circumstances
    "C_EnemyState", "C_EnemyState_Think", "C_EnemyState_Init", "C_ItemState", "C_ItemState_Think",
    "C_Nearst_Items", "C_Nearst_Enemy", "C_RocketState", "C_RocketState_Think", "C_RocketState_Init",
    "C_GrenadeState", "C_GrenadeState_Think", "C_GrenadeState_Init", "C_EnemyPredict", "C_EnemyPredict_Think",
    "C_EnemyPredict_Init",
    // Dodging
    "GL_Deviation_Check", "GL_Deviation_Think", "GL_Deviation_EventEntry", "RL_Deviation_Check",
    "RL_Deviation_Think", "RL_Deviation_EventEntry", "OTHER_Deviation_Init", "OTHER_Deviation_Think",
    "OTHER_Deviation_EventEntry",
    // Fire checks
    "MACHINEGUN_Fire_Check", "MACHINEGUN_Fire_Check_1", "SHOTGUN_Fire_Check", "SHOTGUN_Fire_Check_1",
    "RIFLE_Fire_Check", "RIFLE_Fire_Check_1", "HYPERBLASTER_Fire_Check", "HYPERBLASTER_Fire_Check_1",
    "HYPERBLASTER_Fire_Check_2", "GLAUNCHER_Fire_Check", "GLAUNCHER_Fire_Check_1", "RLAUNCHER_Fire_Check",
    "RLAUNCHER_Fire_Check_1", "RLAUNCHER_Fire_Check_2", "RLAUNCHER_Fire_Check_3", "SUPERSONIC_Fire_Check",
    "PISTOL_Fire_Check", "ELEKTRA_Fire_Check", "ELEKTRA_Fire_Check_1",
    // Generic objectives
    "Debug_Proc", "Respawn_Check", "GetItems_Check", "TakeNearItem_Think", "TakeItem_Check", "TakeItem_Think",
    "FindItem_Think", "FindItem_GetTargetsFild", "FindItem_CheckChild", "FindItem_event_entry",
    "EnemyTracking_Check", "EnemyTracking_Think", "Fighting_Check", "Fighting_GetTargetsFild",
    "Fighting_CheckChild", "Fighting_Event_Entry", "OriginControl_Check", "OriginControl_Think",
    "OriginControl_event_entry", "Landing_Check", "Landing_GetTargetsFild", "Walk_Check",
    "Walk_GetTargetsFild", "Fighting_Control_Check", "Fighting_Control_Think", "Fighting_Control_event_entry",
    "FightingEvas_Check", "FightingEvas_GetTargetsFild", "FightingEvas_Think", "FightingPros_Check",
    "FightingPros_GetTargetsFild", "FightingPros_Think", "FightingDuel_Check", "FightingDuel_GetTargetsFild",
    "LowFighting_CheckChild", "GoKuda_Nito_Autorun", "GoKuda_Nito_Autorun_Init", "Swimming_Think",
    // Route polishing
    "Polish_Init", "Polish1A_Check", "Polish1B_Check", "Polish1C_Check", "SlimPolish_Check",
    "SlimPolish_Think",
    // Generic rules
    "R_BaseGetItem", "R_TakeItem", "R_Fighting", "R_BaseOrgCtrl", "R_Fighting_Control", "R_Landing",
    "R_FightingEvas", "R_FightingPros", "R_FightingDuel",
    // Speech
    "Say_Init", "Say_event_entry", "C_BotSay", "C_BotSay_Init",
    // Sentences
    "S_Respawn", "S_TakeItem", "S_UpdateItem", "S_FindItem", "S_UpdateEnemy", "S_CheckAttack",
    "S_CheckCombat", "S_Landing", "S_Walk", "S_BeginNewFighting", "S_DuringSooting", "S_NewLowFighting",
    "S_UseMedipack",
};

// Names whose procedures this tree holds; the others wait for their
// families.
const char* const kLanded[] = {
    "C_EnemyState", "C_EnemyState_Think", "C_EnemyState_Init", "C_ItemState", "C_ItemState_Think",
    "C_Nearst_Items", "C_Nearst_Enemy", "C_RocketState", "C_RocketState_Think", "C_RocketState_Init",
    "C_GrenadeState", "C_GrenadeState_Think", "C_GrenadeState_Init", "C_EnemyPredict", "C_EnemyPredict_Think",
    "C_EnemyPredict_Init", "EnemyTracking_Check", "EnemyTracking_Think", "S_UpdateEnemy", "S_CheckAttack",
    "S_CheckCombat",
    // Items and the generic rules.
    "GetItems_Check", "TakeNearItem_Think", "TakeItem_Check", "TakeItem_Think", "FindItem_Think",
    "FindItem_GetTargetsFild", "FindItem_CheckChild", "FindItem_event_entry", "S_TakeItem", "S_UpdateItem",
    "S_UseMedipack", "S_FindItem", "R_BaseGetItem", "R_TakeItem", "R_Fighting", "R_BaseOrgCtrl",
    "R_Fighting_Control", "R_Landing", "R_FightingEvas", "R_FightingPros", "R_FightingDuel",
};

// The length is checked first so that the pointer never starts before the string. Case is ignored,
// which lets Fighting_Event_Entry match the tail _event_entry.
bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && !strcasecmp(s.c_str() + s.size() - n, tail);
}

// The part counts in the middle of a name, or at its start without the leading underscore: for
// _C_, CTF_C_TeamState matches by the search and C_MyTeam by its first two characters. Both
// comparisons respect case.
bool HasPart(const std::string& s, const char* part)
{
    return !strncmp(s.c_str(), part + 1, strlen(part) - 1) || s.find(part) != std::string::npos;
}

// Kind and role as the naming rules give them: C_ circumstances (value,
// _Init, _Think), R_ rules, S_ sentences, and objective hooks by suffix.
void ExpectedKindRole(const std::string& n, int* kind, int* role)
{
    // This name has none of the known parts or suffixes and would otherwise end at the -2 of the
    // last branch.
    if (n == "Debug_Proc") {
        *kind = -1, *role = -1;
        return;
    }
    // The part is tested before the suffixes, so C_EnemyState_Think becomes kind 5 with role 1 and
    // not an objective's hook of kind 3. A circumstance with neither suffix is the value
    // procedure, role 10.
    if (HasPart(n, "_C_")) {
        *kind = 5;
        *role = EndsWith(n, "_Init") ? 0 : EndsWith(n, "_Think") ? 1 : 10;
        return;
    }
    // Rules have one role whatever their ending, so no suffix is looked at.
    if (HasPart(n, "_R_")) {
        *kind = 4, *role = 40;
        return;
    }
    // Sentences too share a single role; S_CheckAttack is settled here and never reaches the check
    // suffix below.
    if (HasPart(n, "_S_")) {
        *kind = 2, *role = 50;
        return;
    }
    *kind = 3;
    // The ending decides, not what stands before it: GoKuda_Nito_Autorun_Init is role 0, not 30.
    // Numbered checks such as RIFLE_Fire_Check_1 are caught by the inner _Check_, which
    // _CheckChild does not contain, so those names go on to role 33.
    if (EndsWith(n, "_Init"))
        *role = 0;
    else if (EndsWith(n, "_Think"))
        *role = 1;
    else if (EndsWith(n, "_Autorun"))
        *role = 30;
    else if (EndsWith(n, "_Check") || n.find("_Check_") != std::string::npos)
        *role = 31;
    else if (EndsWith(n, "_GetTargetsFild"))
        *role = 32;
    else if (EndsWith(n, "_CheckChild"))
        *role = 33;
    else if (EndsWith(n, "_event_entry") || EndsWith(n, "_EventEntry"))
        *role = 34;
    else
        *role = -2;   // no rule: the test says so
}

std::string Lower(const char* s)
{
    std::string t(s);
    // The parameter is an unsigned char because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return (char)tolower(c); });
    return t;
}

std::string Upper(const char* s)
{
    std::string t(s);
    // As in Lower, the unsigned parameter keeps the value in the range toupper accepts.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return (char)toupper(c); });
    return t;
}

// The static table's names in table order.
std::vector<std::string> StaticNames()
{
    // The order of the pushes is part of the result, as the table test compares row positions
    // against it. Five characters give 16 names each, two of them one more, which makes 82; with
    // the 70 names in rest the list holds 152.
    std::vector<std::string> out;
    const char* const characters[] = { "Baster", "Mario", "Lr300", "Ron", "Gregor" };
    for (const char* ch : characters) {
        std::string c = ch;
        out.push_back(c + "_Fighting_Control_Think");
        out.push_back(c + "_Fighting_Control_event_entry");
        // Only these two characters have an item search of their own, and it stands between the
        // control hooks and the fighting hooks.
        if (c == "Mario" || c == "Lr300")
            out.push_back(c + "_FindItem_Think");
        for (const char* s : { "_Fighting_Check", "_Fighting_GetTargetsFild", "_Fighting_CheckChild",
                               "_FightingEvas_GetTargetsFild", "_FightingPros_GetTargetsFild",
                               "_FightingDuel_GetTargetsFild" })
            out.push_back(c + s);
        // Rules put the character after the prefix, as in R_Ron_Fighting, while the hooks above
        // begin with the character.
        for (const char* r : { "_BaseGetItem", "_TakeItem", "_Fighting", "_BaseOrgCtrl", "_Fighting_Control",
                               "_FightingEvas", "_FightingPros", "_FightingDuel" })
            out.push_back("R_" + c + r);
    }
    const char* const rest[] = {
        // Assault
        "ASS_Main_Think", "ASS_Main_Init", "ASS_Main_event_entry", "ASS_Main_Check", "ASS_R_Main",
        "ASS_Commander_Check", "ASS_Commander_Think", "ASS_Commander_Init", "ASS_Carrier_Check",
        "ASS_Carrier_GetTargetsFild", "ASS_R_Carrier", "ASS_BaseDefender_Check", "ASS_BaseDefender_Think",
        "ASS_BaseDefender_GetTargetsFild", "ASS_R_BaseDefender", "ASS_CarrierDefender_Check",
        "ASS_CarrierDefender_Think", "ASS_CarrierDefender_GetTargetsFild", "ASS_R_CarrierDefender",
        "ASS_FlagReturn_Check", "ASS_FlagReturn_Think", "ASS_FlagReturn_GetTargetsFild", "ASS_R_FlagReturn",
        "ASS_S_Carrier", "ASS_S_UpdateSoldier", "ASS_C_TeamState", "ASS_C_TeamState_Init",
        // Scene mode
        "EE_Main_Think", "EE_Main_Init", "EE_Main_event_entry", "EE_Main_Check", "EE_R_SCENE_Process",
        "EE_WOMAN_Control_Think", "EE_WOMAN_Control_EventEntry", "EE_WOMAN_Control_CheckChild",
        "EE_WOMAN_Process_Think", "EE_WOMAN_Process_EventEntry", "EE_WOMAN_Process_CheckChild",
        "EE_WOMAN_Process_Check", "EE_WOMAN_Go_Check", "EE_WOMAN_Go_GetTargetsFild", "EE_WOMAN_Wait_Check",
        "EE_WOMAN_Play_Init", "EE_WOMAN_Play_CheckChild", "EE_WOMAN_Play_Check", "EE_WOMAN_Play_Think",
        "EE_WOMAN_SceneD_Check", "EE_WOMAN_SceneD_Think", "EE_WOMAN_SceneE_Check", "EE_WOMAN_SceneE_Think",
        "EE_WOMAN_SceneC_Check", "EE_WOMAN_SceneC_Think", "EE_WOMAN_SceneF_Check", "EE_WOMAN_SceneF_Think",
        "EE_MAN_Control_Think", "EE_MAN_Control_EventEntry", "EE_MAN_Control_CheckChild",
        "EE_MAN_Process_EventEntry", "EE_MAN_Process_CheckChild", "EE_MAN_Process_Check", "EE_MAN_Go_Check",
        "EE_MAN_Go_GetTargetsFild", "EE_MAN_Go_Think", "EE_MAN_Play_Check", "EE_MAN_SceneA_Check",
        "EE_MAN_SceneA_Think", "EE_MAN_SceneB_Check", "EE_MAN_SceneB_Think", "EE_MAN_SceneC_Check",
        "EE_MAN_SceneC_Think",
    };
    for (const char* r : rest)
        out.push_back(r);
    return out;
}

// The tests put their own procedures in the same registry and table, so this prefix lets the
// catalogue counts leave them out.
bool IsTestName(const char* n) { return !strncasecmp(n, "TEST_", 5); }

} // namespace

TEST_F(AIWorldTest, EveryRegisteredNameIsInTheCatalogueWithItsKindAndRole)
{
    // Ordering without regard to case makes two spellings of one name equal, so the insert below
    // reports them as a duplicate.
    std::set<std::string, bool (*)(const std::string&, const std::string&)> catalogue(
        [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const char* n : kRegistered) {
        int kind, role;
        ExpectedKindRole(n, &kind, &role);
        // Role -2 means that no naming rule applied. It is kept apart from -1, which is the
        // expected role of Debug_Proc.
        ASSERT_NE(role, -2) << n << ": the naming rules give no role";
        EXPECT_TRUE(catalogue.insert(n).second) << n << " twice";
    }
    // The sum of registered and pending names at the end relies on this count, so the test stops
    // here if it differs.
    ASSERT_EQ(catalogue.size(), 170u);

    // What is registered is in the catalogue, with the kind and role of its name.
    CAIFunctionRegistry* r = GetAIFunctionRegistry();
    int registered = 0;
    for (int b = 0; b < REGISTRY_BUCKETS; b++) {
        SListLink* head = &r->mBuckets[b];
        // The list is circular with the bucket itself as head, so coming back to the head ends the
        // walk; the null test covers a bucket whose next link is null.
        for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
            // The link is embedded in the registration, and the macro steps back from the link's
            // address to the object that holds it.
            CAIFunction* f = LINK_OWNER(CAIFunction, mLink, l);
            if (IsTestName(f->mpName))
                continue;
            registered++;
            EXPECT_TRUE(catalogue.count(f->mpName)) << f->mpName << " is no catalogue name";
            int kind, role;
            // Kind and role are worked out from the registered spelling, so a name with a wrongly
            // cased _C_, _R_ or _S_ would fail here even though the catalogue lookup ignores case.
            ExpectedKindRole(f->mpName, &kind, &role);
            EXPECT_EQ(f->mnKind, kind) << f->mpName;
            EXPECT_EQ(f->mnRole, role) << f->mpName;
        }
    }
    // What this tree holds is registered and found in any case; the other
    // names of the catalogue are counted as pending.
    for (const char* n : kLanded) {
        AIProcedure p = mpWorld->mfFindProcedure(n);
        EXPECT_NE(p, nullptr) << n;
        // The same pointer is required for each spelling, so a lookup that found a different
        // procedure for another case would fail.
        EXPECT_EQ(mpWorld->mfFindProcedure(Lower(n).c_str()), p) << n;
        EXPECT_EQ(mpWorld->mfFindProcedure(Upper(n).c_str()), p) << n;
    }
    int pending = 0;
    for (const char* n : kRegistered)
        pending += r->mfFind(n, -1) == nullptr;
    // Each catalogue name is either registered or pending. A name registered twice would count
    // twice on the left and drop only once from pending, giving 171.
    EXPECT_EQ(registered + pending, 170);
    // The number goes into the test report only; pending names do not fail the test.
    RecordProperty("pending_registered_names", pending);
}

// The table holds only catalogue rows (and the tests' own), families in
// their order, each name found in any case.
TEST_F(AIWorldTest, TheStaticTableHoldsItsFamiliesInOrder)
{
    std::vector<std::string> names = StaticNames();
    // The count is fixed before the lookups, because the balance at the end subtracts the pending
    // rows from 152.
    ASSERT_EQ(names.size(), 152u);
    std::vector<int> at;
    int pending = 0;
    for (const std::string& n : names) {
        // The search uses lower case, while the name check below is exact, so the row must be
        // found in any case yet keep its own spelling.
        SStaticAIFunction* row = FindStaticAIFunction(Lower(n.c_str()).c_str());
        if (!row) {
            // A missing row is only counted, so the order check further down covers the rows that
            // are present.
            pending++;
            continue;
        }
        EXPECT_STREQ(row->name, n.c_str());
        EXPECT_NE(row->function, nullptr) << n;
        // Subtracting the table's start turns the row pointer into its index. Indexes are gathered
        // in the order of the expected names.
        at.push_back((int)(row - AIFunctionTable()));
    }
    // The positions must never fall from one name to the next; gaps left by missing rows or filled
    // by other rows do no harm.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << "rows out of the families' order";
    int size = AIFunctionTableSize();
    // A row with a null name closes the table and is not counted in its size.
    EXPECT_EQ(AIFunctionTable()[size].name, nullptr);
    int others = 0;
    for (int i = 0; i < size; i++) {
        const char* n = AIFunctionTable()[i].name;
        // This comparison is exact, unlike the table's own lookup, so a row in another spelling
        // counts as unknown.
        bool known = std::any_of(names.begin(), names.end(), [&](const std::string& s) { return s == n; });
        if (!known) {
            others++;
            EXPECT_TRUE(IsTestName(n)) << n << " is no row of the table";
        }
    }
    // Taking the tests' rows away must leave just the rows found above. A catalogue row entered
    // twice would make the left side one too large.
    EXPECT_EQ(size - others, 152 - pending);
    RecordProperty("pending_table_rows", pending);
}

namespace {

// Two separate procedures with separate counters let the test tell by address, and by the calls
// made, whether a name led to the table or to the registry.
int gnTableCalls = 0, gnRegistryCalls = 0;
void TableRow(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) { gnTableCalls++; }
void RegisteredRow(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) { gnRegistryCalls++; }

// TEST_Cat_Both also has a registration below, so it shows which source wins. It stands between
// Middle and Last, which the hash test relies on, and the null row ends the list.
const SStaticAIFunction kTestRows[] = {
    { "TEST_Cat_First", TableRow, 0 },
    { "TEST_Cat_Middle", TableRow, 0 },
    { "TEST_Cat_Both", TableRow, 0 },
    { "TEST_Cat_Last", TableRow, 0 },
    { nullptr, nullptr, 0 },
};
// These are static objects, so their constructors run before the tests do and the rows and the
// registration are in place when the first lookup happens.
CAIFunctionRows gTestRows(AIROWS_OTHER, kTestRows);
CAIFunction gBoth(RegisteredRow, GetAIFunctionRegistry(), "TEST_Cat_Both", -1, 0);

// Walks the names directly instead of calling FindStaticAIFunction, which would fill hash bytes on
// its way. The match is exact, and -1 means that no row has the name.
int Index(const char* name)
{
    for (int i = 0; AIFunctionTable()[i].name; i++)
        if (!strcmp(AIFunctionTable()[i].name, name))
            return i;
    return -1;
}

} // namespace

TEST_F(AIWorldTest, TheRegistryComesBeforeTheTableAndTheTableHashesAsItLooks)
{
    // The table has a row of this name too, with TableRow, so getting RegisteredRow shows that the
    // registry is asked first.
    EXPECT_EQ(mpWorld->mfFindProcedure("test_cat_both"), RegisteredRow);
    EXPECT_EQ(mpWorld->mfFindProcedure("TEST_CAT_FIRST"), TableRow);
    const char* spelt = nullptr;
    // The optional second argument receives the name as the table spells it, not as the caller
    // wrote it.
    EXPECT_EQ(mpWorld->mfFindProcedure("test_cat_last", &spelt), TableRow);
    EXPECT_STREQ(spelt, "TEST_Cat_Last");

    // A first lookup fills the hash bytes of the rows up to its hit and no
    // further.
    int middle = Index("TEST_Cat_Middle"), last = Index("TEST_Cat_Last");
    // Middle is used as an index below, so -1 must stop the test. Last must stand exactly two rows
    // on, with only TEST_Cat_Both between, so that it lies beyond the hit.
    ASSERT_GE(middle, 0);
    ASSERT_EQ(last, middle + 2);
    // Zero stands for a hash not yet filled in, so the final check on this row would prove nothing
    // if its true hash were zero.
    ASSERT_NE(IdealNameHash("TEST_Cat_Last"), 0);
    // Earlier lookups may have filled these bytes, so all are cleared. No other table lookup may
    // come between this loop and the one being tested.
    for (int i = 0; AIFunctionTable()[i].name; i++)
        AIFunctionTable()[i].hash = 0;
    EXPECT_EQ(FindStaticAIFunction("test_cat_MIDDLE"), &AIFunctionTable()[middle]);
    // The row that was hit is included, so its hash must be filled as well as those of the rows
    // passed on the way.
    for (int i = 0; i <= middle; i++)
        EXPECT_EQ(AIFunctionTable()[i].hash, IdealNameHash(AIFunctionTable()[i].name)) << i;
    EXPECT_EQ(AIFunctionTable()[last].hash, 0);

    // Objectives bind their hooks to the row and to the registered name.
    mfWriteAI("rows",
              "{\n \"classname\" \"Objective\" \"name\" \"ByRow\" \"template\" \"1\""
              " \"check_procedure\" \"Test_Cat_Middle\"\n}\n"
              "{\n \"classname\" \"Objective\" \"name\" \"ByName\" \"template\" \"1\""
              " \"check_procedure\" \"TEST_CAT_BOTH\"\n}\n");
    mfSpawnAI("rows");
    // The counters are shared by the whole file and are cleared before the objectives are made, so
    // the totals below would also show any call made during creation.
    gnTableCalls = gnRegistryCalls = 0;
    CIdeal_Objective_Object* byRow = mpWorld->mfCreateObjective("ByRow", 0, 0, nullptr);
    CIdeal_Objective_Object* byName = mpWorld->mfCreateObjective("ByName", 0, 0, nullptr);
    ASSERT_TRUE(byRow && byName);
    // Neither procedure does more than count, and the check then gives 0. One call for each
    // objective shows that the first is bound to the row and the second to the registration.
    EXPECT_EQ(byRow->mfCheck(), 0);
    EXPECT_EQ(byName->mfCheck(), 0);
    EXPECT_EQ(gnTableCalls, 1);
    EXPECT_EQ(gnRegistryCalls, 1);
}

namespace {

// The switch is a global because the faulty procedure is called from deep inside a check and has
// no parameter through which the test could tell it what to do.
enum EFault { FAULT_NONE, FAULT_OTHER, FAULT_TEXT };
EFault geFault = FAULT_NONE;
void FaultyValue(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*)
{
    // The two faults differ in type, a standard exception and a thrown string literal, since the
    // labels on the way out depend on which kind passes.
    if (geFault == FAULT_OTHER)
        throw std::runtime_error("bad data");
    if (geFault == FAULT_TEXT)
        throw "Out of memory";
}
// Registration lets the AI text below give this procedure by name, and the TEST_ prefix keeps it
// out of the catalogue counts.
CAIFunction gFaulty(FaultyValue, GetAIFunctionRegistry(), "TEST_Cat_Faulty", -1, 0);

} // namespace

// A fault below a labelled procedure: another fault gets the procedure's
// label and line, then the owner's entries; a thrown text only the owner's.
TEST_F(AIWorldTest, FaultsCarryTheProcedureLabelThenTheOwners)
{
    // The objective uses the real tracking check, while the nearest enemy circumstance gets the
    // faulty procedure as its calculation. The fault therefore starts below a labelled procedure,
    // which in turn runs below the objective's own mfCheck.
    mfWriteAI("fault",
              "{\n \"classname\" \"Objective\" \"name\" \"Track\" \"template\" \"1\""
              " \"check_procedure\" \"EnemyTracking_Check\"\n}\n"
              "{\n \"classname\" \"Circumstance\" \"name\" \"C_Nearst_Enemy\" \"template\" \"1\" \"datasize\" \"6\""
              " \"recalc_flags\" \"1\" \"min_pause\" \"0\" \"calc_procedure\" \"TEST_Cat_Faulty\"\n}\n");
    mfSpawnAI("fault");
    gPrGlobals.time = 50;
    CIdeal_Objective_Object* track = mpWorld->mfCreateObjective("Track", 0, 0, nullptr);
    ASSERT_NE(track, nullptr);
    // If the name were not bound, no procedure would run and the fault would never be raised.
    ASSERT_NE(track->check_procedure, nullptr);
    geFault = FAULT_NONE;
    // A run without a fault comes first, so that the failures below can be put down to the switch
    // alone.
    EXPECT_EQ(track->mfCheck(), 0);

    // Entries run from the innermost outwards: the procedure's label, then the owner's method,
    // then the owner's name. The thrown text has no entry from the procedure.
    struct { EFault fault; std::vector<std::string> history; } rows[] = {
        { FAULT_OTHER, { "AIF_OBJ_EnemyTracking_Check at line 2", "CIdeal_Objective_Object::mfCheck at line 1", "Track" } },
        { FAULT_TEXT, { "CIdeal_Objective_Object::mfCheck at line 1", "Track" } },
    };
    for (auto& r : rows) {
        // Time moves on before each check, since the fault only appears if the circumstance is
        // worked out again.
        gPrGlobals.time += 1;
        geFault = r.fault;
        // A new capture for each row keeps the history of the last fault out of this one. It must
        // exist before the check throws.
        CCaptureSystem cap;
        bool text = false, other = false;
        // Each handler notes the type that arrived, so a fault must come out of the owner as the
        // type it was thrown with. The text is compared by content, not by pointer.
        try {
            track->mfCheck();
        } catch (const char* t) {
            text = !strcmp(t, "Out of memory");
        } catch (const std::runtime_error&) {
            other = true;
        }
        // Comparing for equality also fails the row when the wrong handler ran, not only when the
        // right one did not.
        EXPECT_EQ(text, r.fault == FAULT_TEXT);
        EXPECT_EQ(other, r.fault == FAULT_OTHER);
        // The whole list is compared, so an extra, missing or reordered label fails the row.
        EXPECT_EQ(cap.mHistory, r.history);
    }
    // The switch outlives this test, so it is put back for whatever calls the procedure next.
    geFault = FAULT_NONE;
}
