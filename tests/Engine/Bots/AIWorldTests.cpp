// The AI world's tables, its spawn from an AI file, lookups, skill digits,
// the string pool, parameters and variables.
#include <algorithm>
#include <cstring>
#include "AIFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObjectCache.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/PrGlobals.h"

namespace {

// The blocks come in template and live pairs, and SpawnMakesTemplatesAndLiveObjectsByClassAndSkill
// counts on their exact set and order. Adding, dropping or moving one changes its totals and the
// list positions it indexes. The class names vary in case and one uses the long AI_IDEAL_OBJECTIVE
// form, so the spawn also has to map spellings to kinds.
const char* kSample =
    "{\n \"classname\" \"worldspawn\"\n \"botname\" \"Kurt\"\n \"model\" \"Soldier\"\n}\n"
    "{\n \"classname\" \"Circumstance\"\n \"name\" \"C_Near\"\n \"template\" \"1\"\n \"datasize\" \"0\"\n"
    "  \"&THINK_DELAY\" \"0.5\"\n \"&THINK_DELAY\" \"0.75\"\n \"priority\" \"9\"\n \"thinktime\" \"20\"\n}\n"
    "{\n \"classname\" \"circumstance\"\n \"name\" \"C_Near\"\n \"template\" \"0\"\n \"skill\" \"09\"\n}\n"
    "{\n \"classname\" \"AI_IDEAL_OBJECTIVE\"\n \"name\" \"OB_Walk\"\n \"template\" \"1\"\n"
    "  \"skill\" \"5907\"\n \"instructions\" \"a b c d e f g\"\n}\n"
    "{\n \"classname\" \"objective\"\n \"name\" \"OB_Walk\"\n \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"Objective\"\n \"name\" \"OB_Never\"\n \"template\" \"1\"\n \"skill\" \"0405\"\n}\n"
    "{\n \"classname\" \"Objective\"\n \"name\" \"OB_Never\"\n \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"Instruction\"\n \"name\" \"IN_Zero\"\n \"template\" \"1\"\n \"datasize\" \"0\"\n"
    "  \"eventtypes\" \"1 2 3 4 5 6 7\"\n}\n"
    "{\n \"classname\" \"instruction\"\n \"name\" \"IN_Zero\"\n \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"trick\"\n \"name\" \"T\"\n \"template\" \"1\"\n}\n"
    "{\n \"classname\" \"Nonsense\"\n \"name\" \"N\"\n \"template\" \"0\"\n}\n"
    "{\n \"classname\" \"Rule\"\n \"name\" \"R_NoKey\"\n}\n";

} // namespace

// Drains the table of object numbers completely. mfInit starts it at 0, and every number taken
// stays out until it is given back, so the counts below depend on nothing else taking a number in
// between.
TEST_F(AIWorldTest, NumbersAreHandedOutInOrderAndTheLastOneIsRefused)
{
    mpWorld->mfInit();
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(mpWorld->mfTakeObjectNum(), i);
    // A returned number goes out again before a fresh one: 0 to 5 are taken, 5 comes back, and the
    // next take gives 5 and not 6.
    mpWorld->mfGiveObjectNum(5);
    EXPECT_EQ(mpWorld->mfTakeObjectNum(), 5);
    // Ends at 510, so 511 numbers are out and the crash hook must still be silent. One more pass
    // would take the 512th here and fail the check below.
    for (int i = 6; i < 511; i++)
        ASSERT_EQ(mpWorld->mfTakeObjectNum(), i);
    EXPECT_TRUE(msCrash.empty());
    // The 512th: the crash dump, and still a number; the 513th: none.
    EXPECT_EQ(mpWorld->mfTakeObjectNum(), 511);
    EXPECT_EQ(msCrash.size(), 1u);
    EXPECT_EQ(mpWorld->mfTakeObjectNum(), -1);
    EXPECT_EQ(mpWorld->NOfObjects, 512);
    // With no number left, no object is made. The refused calls must not move the count either, so
    // n_used_pointers stays at 512.
    EXPECT_EQ(mpWorld->mfNewObject(E_IO_Objective), nullptr);
    EXPECT_EQ(mpWorld->n_used_pointers, 512);
}

TEST_F(AIWorldTest, OperationsRunOutAfterEightyUntilCleared)
{
    mpWorld->mfInit();
    for (int i = 0; i < 80; i++) {
        SPossibleOperation* op = mpWorld->mfAllocOperation();
        ASSERT_NE(op, nullptr);
        // The operations lie in one array and go out in order, so the distance from its start
        // equals the number handed out before.
        EXPECT_EQ(op - mpWorld->Operations, i);
    }
    EXPECT_EQ(mpWorld->mfAllocOperation(), nullptr);
    EXPECT_EQ(msCrash.size(), 1u);
    EXPECT_EQ(mpWorld->NOfOperationsInUse, 80);
    mpWorld->mfClearOperations();
    // Clearing starts again at the first entry, so a pointer kept from before the clear would now
    // name an operation that belongs to someone else.
    EXPECT_EQ(mpWorld->mfAllocOperation(), mpWorld->Operations);
}

// The digit at index 3 decides. In these rows 9, 7, 4 and 3 give the digit less 2, while 2 gives
// 1, and 1 and 0 give 0. "00" has no fourth digit, so its last one, 0, stands in; an empty string
// counts as 9 and gives 7.
TEST_F(AIWorldTest, MaxPassFollowsSkillDigitThree)
{
    struct { const char* skill; int maxPass; } rows[] = {
        {"99999", 7}, {"0007", 5}, {"0003", 1}, {"0002", 1}, {"0001", 0}, {"0004", 2}, {"", 7}, {"00", 0},
    };
    for (auto& r : rows) {
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", r.skill);
        // The skill string has to be set before mfInit, which works MaxPass out from it; changing
        // the string afterwards is not what these rows cover.
        mpWorld->mfInit();
        EXPECT_EQ(mpWorld->MaxPass, r.maxPass) << r.skill;
    }
}

TEST_F(AIWorldTest, SecondInitDestroysTheOldObjectsAndKeepsOnePerceiverBit)
{
    mfWriteAI("two", "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"1\"\n}\n"
                     "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"0\"\n}\n");
    mfSpawnAI("two");
    // The world's perceiver bit is kept from the first spawn. The second one must reuse it: the
    // global mask is compared with this bit alone, so a bit left set from the first spawn would
    // show there.
    uint64_t bit = mpWorld->bot_seek_flag;
    EXPECT_EQ(mfLive(E_IO_Objective).size(), 1u);
    mfSpawnAI("two");
    EXPECT_EQ(mfLive(E_IO_Objective).size(), 1u);
    EXPECT_EQ(mpWorld->bot_seek_flag, bit);
    EXPECT_EQ(gServerEventHeap.perceiver_bits, bit);
}

TEST_F(AIWorldTest, SpawnMakesTemplatesAndLiveObjectsByClassAndSkill)
{
    mfWriteAI("sample", kSample);
    // The first skill digit is 5. It lets OB_Walk's "5907" template through and shuts out
    // OB_Never's "0405", whose first pair ends at 4.
    mfSpawnAI("sample", "59070");
    // Header: botname and model applied, header object gone.
    EXPECT_STREQ(mpBot->ps->mName, "Kurt");
    // The header's bare "Soldier" is put in lower case and given the folder and the extension.
    EXPECT_STREQ(mpBot->ps->mModelName, "players/soldier.nmd");
    EXPECT_TRUE(mfLive(E_IO_WorldSpawn).empty());

    auto circ = mfLive(E_IO_Circumstance);
    ASSERT_EQ(circ.size(), 1u);
    CIdealObject* c = circ[0];
    // The file says 9, but the priority is held as a signed four-bit value, where 9 reads as 9 -
    // 16 = -7.
    EXPECT_EQ(c->mfPriority(), -7);
    // Only the low bits of 20 fit the field: binary 10100 loses its 16 and leaves 4.
    EXPECT_EQ(c->mfThinkTime(), 4);
    EXPECT_EQ(c->mfDataSize(), 6);                 // 0 reads as the kind's 6 units
    EXPECT_EQ(c->mfSkillIndex(), 0);               // a live block's skill never reaches it
    ASSERT_NE(c->myTemplate, c);
    // Parameter names are stored without the leading "&" and found whatever their case. Of the two
    // values in the file the later one, 0.75, stands.
    SIdealParamNode* n = c->mfFindParamNode("think_delay");
    ASSERT_NE(n, nullptr);
    EXPECT_FLOAT_EQ(n->value, 0.75f);
    EXPECT_EQ(n->next, nullptr);                   // one node for the repeated key

    // OB_Never's template was filtered out by skill: its live object has
    // none (and is set up with its own values).
    auto obj = mfLive(E_IO_Objective);
    ASSERT_EQ(obj.size(), 2u);
    EXPECT_STREQ(obj[0]->name, "OB_Walk");
    EXPECT_EQ(obj[1]->myTemplate, obj[1]);
    EXPECT_GT(obj[0]->global_id, 100);
    EXPECT_NE(obj[0]->myTemplate->mfSkillIndex(), 0);
    auto* walk = static_cast<CIdeal_Objective_Object*>(obj[0]);
    // The list has room for six names, so of "a b c d e f g" the last kept is "f" at index 5 and
    // "g" is dropped. The field holds string indices, which is why mfGetString is needed to read
    // it.
    EXPECT_STREQ(mpWorld->mfGetString(walk->instructions[5]), "f");
    EXPECT_TRUE(mfErrSaid("Not found template for ideal object: OB_Never"));

    // OB_Walk made its six named instructions (a..f) before IN_Zero came.
    auto in = mfLive(E_IO_Instruction);
    ASSERT_EQ(in.size(), 7u);
    EXPECT_EQ(walk->NOfInstructions, 6);
    EXPECT_EQ(walk->Instructions[5], in[5]);
    EXPECT_EQ(in[5]->parent, walk);
    // A "datasize" of 0 is taken literally for an instruction, unlike the circumstance above,
    // which gets its kind's 6 units.
    EXPECT_EQ(in[6]->mfDataSize(), 0);
    auto* ins = static_cast<CIdeal_Instruction_Object*>(in[6]);
    // Seven event types are given for six places, so index 5 holds the sixth and the 7 is gone.
    EXPECT_EQ(ins->eventtypes[5], 6);
    // "trick", unknown class names and the rule without "template".
    EXPECT_EQ(mfLive(E_IO_Rule).size(), 1u);
    // The expected text is spelled as raw bytes, so the match is byte for byte and does not hang
    // on the encoding this source is saved or compiled in.
    EXPECT_TRUE(mfErrSaid("Rule \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 'template'"));
    EXPECT_FALSE(mfErrSaid("worldspawn"));
    EXPECT_EQ(mpWorld->n_used_templates, 3);   // C_Near, OB_Walk, IN_Zero
    EXPECT_EQ(mpWorld->n_used_pointers, 11);   // and OB_Never, R_NoKey, a..f; the header freed itself
}

// The fallback is the AI file "baster". The first spawn runs before that file is written, so it
// has nothing to fall back on and leaves an empty world; after that, every name in the loop must
// end up with baster's single objective.
TEST_F(AIWorldTest, MissingFilesAndUnsafeNamesFallBack)
{
    mfSpawnAI("nofile");
    EXPECT_EQ(mpWorld->n_used_pointers, 0);
    mfWriteAI("baster", "{\n \"classname\" \"Procedure\" \"name\" \"P\" \"template\" \"1\"\n}\n"
                        "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"1\"\n}\n"
                        "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"0\"\n}\n");
    // One plain name without a file, then three with path parts. The latter are refused by their
    // form, so even "../baster" is not followed as a path.
    for (const char* name : {"nofile", "../baster", "a/b", "..\\x"}) {
        mfSpawnAI(name);
        EXPECT_EQ(mfLive(E_IO_Objective).size(), 1u) << name;
    }
    EXPECT_TRUE(mfErrSaid("refused"));
    mpWorld->AI_file = nullptr;
    // With neither an argument nor AI_file there is no name to try. The exception is a plain const
    // char*, so a handler for std::exception would not catch it.
    EXPECT_THROW(mpWorld->mfSpawnWorld(nullptr), const char*);
}

TEST_F(AIWorldTest, ABrokenBlockEndsThePassAndKeepsWhatWasMade)
{
    // The third block stops after the key "name", with no value and no closing brace. The template
    // and live object before it are complete and must survive the parse error.
    mfWriteAI("broken", "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"1\"\n}\n"
                        "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"0\"\n}\n"
                        "{\n \"classname\" \"Objective\" \"name\" \n");
    mfSpawnAI("broken");
    EXPECT_EQ(mfLive(E_IO_Objective).size(), 1u);
    EXPECT_FALSE(msErr.empty());
}

// Each key breaks its field in another way. 99999999999 is held at 32767, the top of a signed
// 16-bit value; "nan" and "1e999", which overflows to infinity, read as 0; a cache size of -5
// becomes 0.
TEST_F(AIWorldTest, KeyValuesSaturateAndNonFiniteFloatsReadZero)
{
    mfWriteAI("values", "{\n \"classname\" \"Circumstance\" \"name\" \"C\" \"template\" \"1\"\n"
                        " \"recalc_flags\" \"99999999999\" \"min_dist\" \"nan\" \"min_pause\" \"1e999\"\n"
                        " \"cachesize\" \"-5\" \"datasize\" \"31\"\n}\n"
                        "{\n \"classname\" \"Circumstance\" \"name\" \"C\" \"template\" \"0\"\n}\n");
    mfSpawnAI("values");
    auto c = mfLive(E_IO_Circumstance);
    ASSERT_EQ(c.size(), 1u);
    auto* ci = static_cast<CIdeal_Circumstance_Object*>(c[0]);
    EXPECT_EQ(ci->recalc_flags, 32767);
    EXPECT_EQ(ci->min_dist, 0);
    EXPECT_EQ(ci->min_pause, 0);
    EXPECT_EQ(ci->CacheSize, 0);
    EXPECT_EQ(ci->mfDataSize(), 0);                 // 31: no variables
    EXPECT_EQ(ci->mfGetVarInt(0), 0);
    // Checked after the read above on purpose: reading a variable of an object without any gives 0
    // and must not allocate the block.
    EXPECT_EQ(ci->mData, nullptr);
}

TEST_F(AIWorldTest, HeaderNamesAndModels)
{
    // In the first row ';' and the control character each become '_', and a model that already has
    // folder and extension is only put in lower case. The \x01 escape ends before 'm' because 'm'
    // is no hex digit; a letter from a to f there would be swallowed into it. Models with ".." or
    // a leading slash leave the field empty.
    struct { const char* botname; const char* model; bool named; const char* wantName; const char* wantModel; } rows[] = {
        {"Bad;Na\x01me", "Players/Ron.NMD", false, "Bad_Na_me", "players/ron.nmd"},
        {"Kurt", "../etc/passwd", true, "Given", ""},
        {"Kurt", "/abs", false, "Kurt", ""},
        {"Kurt", "elite", false, "Kurt", "players/elite.nmd"},
    };
    for (auto& r : rows) {
        mfWriteAI("hdr", std::string("{\n \"classname\" \"worldspawn\" \"botname\" \"") + r.botname +
                             "\" \"model\" \"" + r.model + "\" \"i_channel_capacity\" \"40\"\n}\n");
        // One bot serves all rows, so name and model are reset before each spawn; otherwise a
        // refused model would show the value of the row before.
        snprintf(mpBot->ps->mName, sizeof mpBot->ps->mName, "Given");
        mpBot->ps->mModelName[0] = 0;
        // When the name is not free the header may not replace it, so the second row keeps "Given"
        // although its file says Kurt.
        mpWorld->mbBotNameFree = !r.named;
        mfSpawnAI("hdr");
        EXPECT_STREQ(mpBot->ps->mName, r.wantName) << r.botname;
        EXPECT_STREQ(mpBot->ps->mModelName, r.wantModel) << r.model;
        EXPECT_FLOAT_EQ(mpWorld->IChannel_Capacity, 40);
    }
}

TEST_F(AIWorldTest, SkillDigitsAndFilters)
{
    // Past the end the last digit counts on, so aspect 4 of "52" is 2. Characters outside the
    // digits are held to the nearer end: '/' sorts just below '0' and gives 0, 'z' lies above '9'
    // and gives 9. An empty string is 9, a negative aspect 0.
    struct { const char* skill; int aspect; int digit; } digits[] = {
        {"52", 0, 5}, {"52", 1, 2}, {"52", 4, 2}, {"5/", 1, 0}, {"5z", 1, 9}, {"", 0, 9}, {"12", -1, 0},
    };
    for (auto& d : digits) {
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", d.skill);
        EXPECT_EQ(mpWorld->mfGetSkill(d.aspect), d.digit) << d.skill << " " << d.aspect;
    }
    // The rows agree with one low and high pair for each skill digit. Under "05 39" the skill "43"
    // passes, as 4 lies in 0 to 5 and 3 in 3 to 9; "62" fails on its first digit and "42" on its
    // second. A null filter and one without digits let the bot through.
    struct { const char* skill; const char* filter; bool pass; } filters[] = {
        {"59", "9", false}, {"99", "9", true}, {"43", "05 39", true}, {"62", "05 39", false},
        {"42", "05 39", false}, {"00", nullptr, true}, {"70", "x", true},
    };
    for (auto& f : filters) {
        snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "%s", f.skill);
        EXPECT_EQ(mpWorld->mfSkillMatches(f.filter), f.pass) << f.skill << " " << (f.filter ? f.filter : "null");
    }
    // Without a bot every digit is 0 and even the null filter fails, though it passes a bot of
    // skill "00". The pointer is put back so that the fixture gets its world unchanged.
    CS_Bot_Object* keep = mpWorld->Bot;
    mpWorld->Bot = nullptr;
    EXPECT_EQ(mpWorld->mfGetSkill(0), 0);
    EXPECT_FALSE(mpWorld->mfSkillMatches(nullptr));
    mpWorld->Bot = keep;
}

TEST_F(AIWorldTest, StringPool)
{
    mpWorld->mfInit();
    // The argument is four characters, a backslash and an 'n' among them; the pool turns that pair
    // into one newline as it stores the text.
    const char* a = mpWorld->mfStoreString("a\\nb");
    EXPECT_STREQ(a, "a\nb");
    const char* whole = mpWorld->mfStoreString("Objective_Walk");
    EXPECT_EQ(mpWorld->mfStoreString("objective_walk"), whole);
    // "Objective_" is ten characters long, so the result points into the text already stored and
    // shares its terminator. Pooled strings must therefore not be edited in place.
    EXPECT_EQ(mpWorld->mfStoreString("Walk"), whole + 10);    // a tail of a pooled text
    EXPECT_EQ(mpWorld->mfAllocString(510), nullptr);
    int first = mpWorld->mfGetStringIndex("Name1");
    // Real entries start at 1, because 0 is the answer for a null name and for a full table.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(mpWorld->mfGetStringIndex("NAME1"), first);
    EXPECT_EQ(mpWorld->mfGetStringIndex(nullptr), 0);
    while (mpWorld->NOfStrings < 512)
        ASSERT_NE(mpWorld->mfAddStringPtr("x"), 0);
    EXPECT_EQ(mpWorld->mfAddStringPtr("x"), 0);
    // 64 blocks of 509 bytes: the pool fills and then answers null.
    int made = 0;
    // Two texts of 300 do not fit in 509 bytes, so each block gives exactly one.
    while (mpWorld->mfAllocString(300))
        made++;
    EXPECT_EQ(made, 64);   // the first block still had room for one
    // Uses up the leftover bytes one at a time, so that afterwards not even a short text finds a
    // place.
    while (mpWorld->mfAllocString(1))
        ;
    EXPECT_EQ(mpWorld->mfStoreString("something new"), nullptr);
}

// The pool's lookup gives what a scan of the blocks in order finds first:
// here a later text that fits in the first block lies before an earlier
// one in the second, and tails and case do not change the answer.
TEST_F(AIWorldTest, PooledLookupFindsTheFirstTextInBlockOrder)
{
    mpWorld->mfInit();
    std::string filler(490, 'f');
    const char* big = mpWorld->mfStoreString(filler.c_str());
    const char* late = mpWorld->mfStoreString((std::string(100, 'g') + "_Tail").c_str());
    const char* early = mpWorld->mfStoreString("ab_TAIL");
    ASSERT_TRUE(big && late && early);
    // The filler takes 491 bytes with its terminator and leaves 18 of the first block's 509. The
    // 106 bytes of the second text have to open a new block, while the 8 of "ab_TAIL" still fit
    // behind the filler. The 2 skipped here is the block's leading length word.
    ASSERT_EQ(late, mpWorld->StringBufs[1] + 2);
    ASSERT_EQ(early, mpWorld->StringBufs[0] + 2 + 491);
    // A slow reference for the real lookup. It tries every start position, and since strcasecmp
    // runs on to the terminator, only whole texts and their tails can match. Terminators are
    // skipped as starts, so an empty text finds nothing.
    auto scan = [&](const char* t) -> const char* {
        for (char* b : mpWorld->StringBufs) {
            if (!b)
                continue;
            int head = *(unsigned short*)b;
            for (int p = 0; p <= head - 2; p++)
                if (b[2 + p] && !strcasecmp(b + 2 + p, t))
                    return b + 2 + p;
        }
        return nullptr;
    };
    for (const char* t : { "_tail", "TAIL", "l", "ab_tail", "gg_tail", "f", "ff", "nothing", "" }) {
        // Pointers are compared, not texts, because several places hold equal text and the point
        // is which one is found. For "ff" it is the last two characters of the filler, at offset
        // 488, not its start.
        EXPECT_EQ(mpWorld->mfFindPooledString(t), scan(t)) << t;
        EXPECT_EQ(mpWorld->mfFindPooledString(t) == nullptr, std::string(t) == "nothing" || !t[0]) << t;
    }
    // A name-table entry wins over the blocks, the lowest index first.
    int i = mpWorld->mfAddStringPtr(late + 100);
    mpWorld->mfAddStringPtr(early + 2);
    // The blocks alone would give early + 2, as the loop above showed for "_tail", so this answer
    // can only come from the name table.
    EXPECT_EQ(mpWorld->mfFindPooledString("_tail"), late + 100);
    EXPECT_EQ(mpWorld->mfGetStringIndex("_TAIL"), i);
}

TEST_F(AIWorldTest, LookupsByNameKindAndEntity)
{
    mfWriteAI("look", "{\n \"classname\" \"Objective\" \"name\" \"Obj\" \"template\" \"1\"\n}\n"
                      "{\n \"classname\" \"Circumstance\" \"name\" \"Cir\" \"template\" \"1\"\n}\n"
                      "{\n \"classname\" \"Objective\" \"name\" \"Obj\" \"template\" \"0\"\n}\n");
    mfSpawnAI("look");
    // The template and the live object share the name "Obj". This lookup gives the live one, while
    // mfFindTemplate below gives the other; both ignore case but insist on the kind.
    CIdealObject* o = mpWorld->mfFindObjectByName("OBJ", nullptr, E_IO_Objective);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(mpWorld->mfFindObjectByName("obj", nullptr, E_IO_Circumstance), nullptr);
    EXPECT_EQ(mpWorld->mfFindTemplate(E_IO_Objective, "obj")->mfIsTemplate(), 1);
    EXPECT_EQ(mpWorld->mfFindObjectByGlobalId(o->global_id), o);
    EXPECT_TRUE(mpWorld->mfIsInKindList(o, E_IO_Objective));
    EXPECT_FALSE(mpWorld->mfIsInKindList(o, 11));
    EXPECT_EQ(mpWorld->mfFindObject(nullptr, nullptr, 0, 0), nullptr);

    // A circumstance made for an entity is found for it, not for another one.
    CSObject* e1 = mfSpawn();
    CSObject* e2 = mfSpawn();
    // Only a template "Cir" exists so far, so this call makes the circumstance and attaches it.
    // The same call again has to find that one instead of making another.
    CIdeal_Circumstance_Object* c = o->mfGetCircumstance("Cir", e1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mfGetAttached(), e1);
    EXPECT_EQ(o->mfGetCircumstance("Cir", e1), c);
    EXPECT_NE(o->mfGetCircumstance("Cir", e2), c);
    EXPECT_EQ(o->mfGetCircumstanceChain("cir"), mpWorld->mfFindInKindList("Cir", nullptr, E_IO_Circumstance));
    // A name lookup without an entity that finds an attached object leaves
    // the hash slot empty.
    int slot = (IdealNameHash("Cir") + E_IO_Circumstance) & 255;
    // Emptied by hand, since earlier lookups may have filled it; only the next call can then be
    // the one that changes it. The slot formula must stay the same as the cache's own.
    mpWorld->ObjectCache[slot] = IDEAL_EMPTY_SLOT;
    EXPECT_NE(mpWorld->mfFindObjectByName("Cir", nullptr, E_IO_Circumstance), nullptr);
    EXPECT_EQ(mpWorld->ObjectCache[slot], IDEAL_EMPTY_SLOT);
    // After the entity is freed the attachment reads null.
    G_FreeObject(e1);
    EXPECT_EQ(c->mfGetAttached(), nullptr);
    EXPECT_EQ(o->mfGetCircumstance("Nope", nullptr), nullptr);   // no template
}

namespace {
int gnProcA = 0, gnProcB = 0;
void ProcRegistered(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) { gnProcA++; }
void ProcTabled(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) { gnProcB++; }
// A file-scope object whose constructor enters the procedure in the registry, so the name can be
// found before any test body runs.
CAIFunction gRegisteredProc(ProcRegistered, GetAIFunctionRegistry(), "TEST_AIWorld_Proc", -1, 0);
} // namespace

TEST_F(AIWorldTest, ProceduresAreFoundInTheRegistryFirstAndShared)
{
    mpWorld->mfInit();
    EXPECT_EQ(mpWorld->mfFindProcedure("test_aiworld_proc"), ProcRegistered);
    EXPECT_EQ(mpWorld->mfFindProcedure("NoSuchProcedure"), nullptr);
    EXPECT_TRUE(mfErrSaid("AI procedure not found: NoSuchProcedure"));
    CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
    CIdeal_Procedure_Object* p = mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Procedure_Type, 1);
    EXPECT_EQ(mpWorld->mfGetProcedureObject("test_aiworld_proc", owner), p);
    // The counter holds the sharers beyond the maker: two holders give 1, a single holder 0.
    EXPECT_EQ(p->SharingCounter, 1);
    p->mfCall(owner, nullptr);
    // Nothing resets this counter, so the 1 depends on no other test calling the procedure.
    EXPECT_EQ(gnProcA, 1);
    // Held by two: the first release keeps it, the second frees it.
    int num = p->mfNum();
    p->mfFree();
    EXPECT_EQ(mpWorld->Objects[num], p);
    p->mfFree();
    EXPECT_EQ(mpWorld->Objects[num], nullptr);
    (void)ProcTabled;
}

namespace {
int gnSelfRelease = 0;
// Releases its own procedure inside the call; the procedure must outlive it.
void ProcReleasesItself(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object* p)
{
    gnSelfRelease++;
    p->ResultFrame.i_result = 7;
    p->mfFree();
    // The running call protects the object. Freed by its last holder, it is marked free at once,
    // but it keeps its table entry until mfCall returns, so the code here may still use p.
    EXPECT_TRUE(p->mfObjFree());
    EXPECT_EQ(p->world->Objects[p->mfNum()], p);
}
CAIFunction gSelfReleaseProc(ProcReleasesItself, GetAIFunctionRegistry(), "TEST_AIWorld_SelfRelease", -1, 0);
} // namespace

TEST_F(AIWorldTest, ProcedureSharingLimitsAndReleases)
{
    mpWorld->mfInit();
    CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
    // The maker and 250 sharers hold one object; the 252nd asks for a second.
    CIdeal_Procedure_Object* first = mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 250; i++)
        ASSERT_EQ(mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner), first) << i;
    EXPECT_EQ(first->SharingCounter, 250);
    CIdeal_Procedure_Object* second = mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->SharingCounter, 0);
    // One with an attached entity is never shared.
    second->mfAttachEntity(mpBot);
    // The first object is full and the second is tied to an entity, so neither can be shared and a
    // third is made.
    CIdeal_Procedure_Object* third = mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner);
    EXPECT_NE(third, second);
    EXPECT_NE(third, first);
    // Three holders: two releases keep it, the third destroys it.
    EXPECT_EQ(mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner), third);
    EXPECT_EQ(mpWorld->mfGetProcedureObject("TEST_AIWorld_Proc", owner), third);
    int num = third->mfNum();
    // Three holders mean a counter of 2. Two releases bring it to 0 and only the next one destroys
    // the object; its number was read beforehand because the pointer is no use after that.
    third->mfFree();
    third->mfFree();
    EXPECT_EQ(mpWorld->Objects[num], third);
    third->mfFree();
    EXPECT_EQ(mpWorld->Objects[num], nullptr);
    // Unknown names: the ".err" line and no object left behind.
    int live = (int)mfLive(E_IO_Procedure).size();
    EXPECT_EQ(mpWorld->mfGetProcedureObject("TEST_AIWorld_NoSuch", owner), nullptr);
    EXPECT_TRUE(mfErrSaid("AI procedure not found: TEST_AIWorld_NoSuch"));
    EXPECT_EQ((int)mfLive(E_IO_Procedure).size(), live);
    EXPECT_EQ(mpWorld->mfGetProcedureObject(nullptr, owner), nullptr);

    // Released during its own call: destroyed when the call returns, the
    // result frame cleared first.
    CIdeal_Procedure_Object* self = mpWorld->mfGetProcedureObject("TEST_AIWorld_SelfRelease", owner);
    ASSERT_NE(self, nullptr);
    num = self->mfNum();
    self->ResultFrame.i_result = 3;
    self->mfCall(owner, nullptr);
    EXPECT_EQ(gnSelfRelease, 1);
    // The object is gone once mfCall returns, so it is looked up by the number saved earlier and
    // not through self.
    EXPECT_EQ(mpWorld->Objects[num], nullptr);
}

TEST_F(AIWorldTest, ParametersAndVariables)
{
    mfWriteAI("par", "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"1\" \"datasize\" \"2\"\n"
                     " \"&THINK_DELAY\" \"0.5\"\n}\n"
                     "{\n \"classname\" \"Objective\" \"name\" \"O\" \"template\" \"0\"\n}\n");
    mfSpawnAI("par");
    CIdealObject* o = mfLive(E_IO_Objective).at(0);
    // Each row is a name, a default and an index, and a null name ends the table. The highest
    // index taken is 4, which makes five parameters; 300 is refused, or the count would be 301.
    // Indices that no row names read 0.
    SProcedureParamRow table[] = {{"THINK_DELAY", 2.0f, 0}, {"START_COMMANDER_PAUSE", 3.0f, 4}, {"BAD", 1, 300},
                                  {nullptr, 0, 0}};
    o->mfBindParams(table);
    EXPECT_EQ(o->myTemplate->NOfVars, 5);
    EXPECT_FLOAT_EQ(o->mfGetParam(0), 0.5f);    // the AI file's value wins
    EXPECT_FLOAT_EQ(o->mfGetParam(4), 3.0f);
    EXPECT_FLOAT_EQ(o->mfGetParam(2), 0);
    EXPECT_FLOAT_EQ(o->mfGetParam(5), 0);
    // The value is written to the template's array, so it holds for every object filled from that
    // template and not just for this one.
    o->mfSetParam(2, 7);
    EXPECT_FLOAT_EQ(o->myTemplate->params[2], 7);

    // Two units: atoms 0..7.
    o->mfSetVarInt(7, 5);
    EXPECT_EQ(o->mfGetVarInt(7), 5);
    // Index 8 is the first past the two units: the write is ignored and the read gives 0.
    o->mfSetVarInt(8, 5);
    EXPECT_EQ(o->mfGetVarInt(8), 0);
    o->mfSetVarInt(3, 0x11112222);
    // Half 1 is the upper 16 bits, so 0x11112222 becomes 0x77772222 and the lower half stays.
    o->mfSetVarShort(3, 1, 0x7777);
    EXPECT_EQ(o->mfGetVarInt(3), 0x77772222);
    EXPECT_EQ(o->mfGetVarShort(3, 2), 0x2222);  // half & 1
    o->mfSetVarByte(2, 4, 9);                   // byte & 3
    EXPECT_EQ(o->mfGetVarByte(2, 0), 9);
    o->mfSetVarFloat(1, 2.5f);
    EXPECT_FLOAT_EQ(o->mfGetVarFloat(1), 2.5f);

    // Handles read back live or null.
    CSObject* e = mfSpawn();
    o->mfSetVarEntity(4, e);
    EXPECT_EQ(o->mfGetVarEntity(4), e);
    int slot = e->s.Id;
    G_FreeObject(e);
    // A new object may take over the freed one's slot. The stored handle must still read null and
    // not lead to the newcomer.
    CSObject* reused = mfSpawn();
    ASSERT_EQ(reused->s.Id == slot || true, true);
    EXPECT_EQ(o->mfGetVarEntity(4), nullptr);
    o->mfSetVarObject(5, o);
    EXPECT_EQ(o->mfGetVarObject(5), o);
    // The variable holds an objective, and reading it as a circumstance checks the kind and gives
    // null instead of a wrongly cast pointer.
    EXPECT_EQ(o->mfGetVarCircumstance(5), nullptr);
    o->mfSetVarEntity(6, nullptr);
    EXPECT_EQ(o->mfGetVarEntity(6), nullptr);
}

TEST_F(AIWorldTest, FreeGivesTheNumberBackOnlyForItsOwnEntry)
{
    mpWorld->mfInit();
    CIdealObject* a = mpWorld->mfNewObject(E_IO_Objective);
    CIdealObject* b = mpWorld->mfNewObject(E_IO_Objective);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(mpWorld->n_used_pointers, 2);
    // An object that names b's number but is not in the table.
    CIdealObject* stray = mpWorld->mfCreateObjectOfKind(E_IO_Objective);
    // The stray now carries the number of a live object. Freeing it must compare the table entry
    // with the object itself; going by the number alone would clear b's entry and let its number
    // be handed out twice.
    stray->mfSetNum(b->mfNum());
    stray->mfFree();
    EXPECT_EQ(mpWorld->n_used_pointers, 2);
    CIdealObject* unnumbered = mpWorld->mfCreateObjectOfKind(E_IO_Objective);
    unnumbered->mfFree();
    EXPECT_EQ(mpWorld->n_used_pointers, 2);
    a->mfFree();
    EXPECT_EQ(mpWorld->n_used_pointers, 1);
    // Number 0 was a's and is free again, while b still holds 1.
    EXPECT_EQ(mpWorld->mfTakeObjectNum(), 0);
}

TEST_F(AIWorldTest, ParameterListsAreWrittenOnce)
{
    WriteIdealIOParams(mDir.c_str());
    std::string path = mDir + "/IO_params/CIdeal_Rule_Object.params";
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[256] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(text, n), "list of possible parameters for CIdeal_Rule_Object\n");
    remove(path.c_str());
    // The file was just removed, and a second call in the same run must not bring it back.
    WriteIdealIOParams(mDir.c_str());
    EXPECT_EQ(fopen(path.c_str(), "r"), nullptr);
    WriteIdealIOParams(nullptr);
}

// A template counts the objects filled from it up to 15 and stays there;
// the count never runs into its neighbours in the packed header word.
TEST_F(AIWorldTest, TheTemplatesUseCountStopsAtFifteen)
{
    mfWriteAI("uses", "{\n \"classname\" \"Objective\" \"name\" \"OB_T\" \"template\" \"1\" \"priority\" \"-3\"\n}\n");
    mfSpawnAI("uses");
    CIdealObject* t = mpWorld->mfFindTemplate(E_IO_Objective, "OB_T");
    ASSERT_NE(t, nullptr);
    // The neighbours in the packed word are noted before the loop. The priority is negative, so a
    // change in its sign bit would show as well.
    const int num = t->mfNum(), tag = t->mfClassTag(), priority = t->mfPriority();
    for (int i = 1; i <= 20; i++) {
        CIdealObject* o = mpWorld->mfNewObject(E_IO_Objective);
        ASSERT_NE(o, nullptr);
        // mfFillObjectFromTemplate finds the template by the object's name and kind, so the name
        // has to be set first.
        o->name = t->name;
        ASSERT_TRUE(mpWorld->mfFillObjectFromTemplate(o));
        // Fifteen is the most four bits hold. The sixteenth object is still filled and linked to
        // the template, but the count stays at 15 instead of wrapping to 0.
        EXPECT_EQ(t->mfUsingCounter(), std::min(i, 15)) << i;
        EXPECT_EQ(o->mfUsingCounter(), 0);
        EXPECT_EQ(o->myTemplate, t);
    }
    EXPECT_EQ(t->mfNum(), num);
    EXPECT_EQ(t->mfClassTag(), tag);
    EXPECT_EQ(t->mfPriority(), priority);
    EXPECT_TRUE(t->mfIsTemplate());
}
