// The save record of an AI object: its base and kind fields as one block of
// entity text, the static I/O record through which the packed header words
// and the parameters travel, references written as global ids and resolved
// once every object of the world exists, and the extended data's own file.
// A save is outside input: a reference never leaves a number in a pointer,
// a reference of the wrong kind is none, and lists keep to their fields.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

// A reference read from a save, by its field.
struct SIdealSavedRef
{
    // Bytes from the start of the object to the pointer itself; for a list, to the single element.
    int offset;
    int type;    // F_OTHER_IO_GLOBAL_ID or F_OTHER_GLOBAL_ID
    int kind;    // the kind an AI reference must have, 0 for any
    // The saved global id. The values 0 and -1 stand for no reference and are not stored.
    int id;
};
struct SIdealSavedRefs
{
    std::vector<SIdealSavedRef> refs;
};

namespace {

// One record shared by all AI objects, for writing and reading alike. Its content belongs to one
// object at a time, so a record must be used up before the next object is filled or begun.
SIdealIORecord gRecord;
// Between mfBeginIO and mfEndIO: fields come from a save.
bool gbSaveIO = false;

// Live objects and entities a save may refer to. While the scope is on, a pointer is looked up
// here by its address before it is followed, so a stale pointer is never dereferenced by the
// reference writers.
std::unordered_set<const void*> gSaveObjects;
std::unordered_set<const void*> gSaveEntities;
bool gbSaveScope = false;
// Borrowed from the caller of IdealSetLoadIds. While it is null, references are looked up in the
// world instead.
const std::unordered_map<int, CIdealObject*>* gpLoadIds = nullptr;

// References carry their kind beside the list length: single ones in the
// count, lists in its second byte.
constexpr int RefList(int count, int kind) { return count | kind << 8; }
// A list of 4 with kind 5 is stored as 4 | 5 << 8 = 1284, which gives back kind 1284 >> 8 = 5 and
// count 1284 & 255 = 4. A list can therefore have at most 255 elements. For a single reference the
// count field is the kind itself.
int RefKind(const SFieldDesc* d) { return d->mnType == F_OTHER_IO_GLOBAL_ID_LIST ? d->mnCount >> 8 : d->mnCount; }
int RefCount(const SFieldDesc* d) { return d->mnType == F_OTHER_IO_GLOBAL_ID_LIST ? d->mnCount & 255 : 1; }

// R_OFS offsets count from the shared record and go with FB_EXTRA; O_OFS offsets count from the
// object and go with FB_OBJECT. A mixed pair would read or write at an unrelated address.
#define R_OFS(m) (int)offsetof(SIdealIORecord, m)
#define O_OFS(m) NORVA_OFFSETOF(CIdealObject, m)

// The base fields in their order; the 78 parameter keys are made once.
const SFieldDesc* BaseFields()
{
    static std::vector<SFieldDesc> table;
    static std::vector<std::string> names;
    // The descriptors and the key texts they point to are static, so the returned pointer stays
    // good for later calls.
    if (!table.empty())
        return table.data();
    // The table keeps c_str pointers into these strings. If the vector grew, the strings would
    // move, and short ones hold their characters inside themselves, so the pointers would dangle.
    // The five calls below make 4 * 13 + 26 = 78 names; more keys need a larger reserve.
    names.reserve(80);
    auto keys = [&](const char* stem, int per, int offset, int type, int size) {
        for (int first = 0; first < 256; first += per) {
            names.push_back(stem + std::to_string(first));
            // The last key takes what is left of 256: with 20 per key, VarsTable240 covers 16
            // entries.
            int n = first + per > 256 ? 256 - first : per;
            table.push_back({names.back().c_str(), offset + first * size, type, FB_EXTRA, n});
        }
    };
    table.push_back({"classname", R_OFS(classname), F_OSTRING, FB_EXTRA, 64});
    table.push_back({"NOfVars", O_OFS(NOfVars), F_UCHAR, FB_OBJECT, 0});
    table.push_back({"hash", O_OFS(hash), F_UCHAR, FB_OBJECT, 0});
    table.push_back({"CacheSize", O_OFS(CacheSize), F_UCHAR, FB_OBJECT, 0});
    table.push_back({"SpawnFlags", O_OFS(SpawnFlags), F_UCHAR, FB_OBJECT, 0});
    keys("VarsTable", 20, R_OFS(VarsTable), F_FLOAT_LIST, sizeof(float));
    keys("VarsFlags", 20, R_OFS(VarsFlags), F_SHORT_LIST, sizeof(short));
    keys("VarsInds", 20, R_OFS(VarsInds), F_SHORT_LIST, sizeof(short));
    keys("VarsValues", 20, R_OFS(VarsValues), F_FLOAT_LIST, sizeof(float));
    keys("VarsNames", 10, R_OFS(VarsNames), F_LSTRING_LIST, sizeof(const char*));
    // A kind of 0 accepts an object of any kind as parent or template.
    table.push_back({"parent", O_OFS(parent), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, 0});
    table.push_back({"myTemplate", O_OFS(myTemplate), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, 0});
    table.push_back({"name", O_OFS(name), F_LSTRING, FB_OBJECT, 0});
    table.push_back({"AttachedSObject_global_id", O_OFS(AttachedSObject_global_id), F_INT, FB_OBJECT, 0});
    table.push_back({"AttachedSObject", O_OFS(AttachedSObject), F_OTHER_GLOBAL_ID, FB_OBJECT, 0});
    static const char* const header[] = {"obj_free", "b_is_Temlate", "ClassTag", "AttachedSObject_Num",
                                         "IOUsingCounter", "Num", "IOCallCounter", "priority",
                                         "ObjectSubType", "ObjectType", "ThinkTime"};
    // A name's position is its index in the header, so the names must stay in the order of the IO_
    // indexes.
    for (int i = 0; i < 11; i++)
        table.push_back({header[i], R_OFS(header) + i * (int)sizeof(int), F_INT, FB_EXTRA, 0});
    table.push_back({"global_id", O_OFS(global_id), F_INT, FB_OBJECT, 0});
    // These three indexes are ints in the record, while string indexes inside an object are
    // shorts; mfPrintFieldValue tells them apart by FB_EXTRA.
    table.push_back({"_skill_string", R_OFS(names), F_STRING_IND, FB_EXTRA, 1});
    table.push_back({"_think_procedure_name", R_OFS(names) + (int)sizeof(int), F_STRING_IND, FB_EXTRA, 1});
    table.push_back({"_init_procedure_name", R_OFS(names) + 2 * (int)sizeof(int), F_STRING_IND, FB_EXTRA, 1});
    table.push_back({"DataSize", R_OFS(DataSize), F_INT, FB_EXTRA, 0});
    table.push_back({"ExDataName", R_OFS(ExDataName), F_LSTRING, FB_EXTRA, 0});
    table.push_back({"think_procedure", O_OFS(think_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure});
    table.push_back({"nextthink", O_OFS(nextthink), F_FLOAT, FB_OBJECT, 0});
    table.push_back({"init_procedure", O_OFS(init_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure});
    // The null name ends the table.
    table.push_back({nullptr, 0, 0, 0, 0});
    return table.data();
}

#define CI_OFS(m) NORVA_OFFSETOF(CIdeal_Circumstance_Object, m)
// The 8 of mPoints is its capacity in vectors. The writer stops at NOfPoints, and mfEndIO holds
// both point counters to the same limit.
const SFieldDesc kCircumstanceSave[] = {
    {"NOfPoints", CI_OFS(NOfPoints), F_UCHAR, FB_OBJECT, 0},
    {"LastPoint", CI_OFS(LastPoint), F_UCHAR, FB_OBJECT, 0},
    {"recalc_flags", CI_OFS(recalc_flags), F_SHORT_INT, FB_OBJECT, 0},
    {"mPoints", CI_OFS(mPoints), F_VECTOR_LIST, FB_OBJECT, 8},
    {"calc_procedure_name", CI_OFS(calc_procedure_name), F_LSTRING, FB_OBJECT, 0},
    {"calc_procedure", CI_OFS(calc_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {"min_dist", CI_OFS(min_dist), F_FLOAT, FB_OBJECT, 0},
    {"min_angle_dist", CI_OFS(min_angle_dist), F_FLOAT, FB_OBJECT, 0},
    {"last_AO_pos", CI_OFS(last_AO_pos), F_VECTOR, FB_OBJECT, 0},
    {"last_self_pos", CI_OFS(last_self_pos), F_VECTOR, FB_OBJECT, 0},
    {"last_self_angles", CI_OFS(last_self_angles), F_VECTOR, FB_OBJECT, 0},
    {"last_value", CI_OFS(last_value), F_FLOAT, FB_OBJECT, 0},
    {"last_time", CI_OFS(last_time), F_FLOAT, FB_OBJECT, 0},
    {"min_pause", CI_OFS(min_pause), F_FLOAT, FB_OBJECT, 0},
    {nullptr, 0, 0, 0, 0},
};

#define IN_OFS(m) NORVA_OFFSETOF(CIdeal_Instruction_Object, m)
// Only the type and subtype bytes travel here. The dispatch rows made from them are rebuilt in
// mfLoad.
const SFieldDesc kInstructionSave[] = {
    {"NOfProcessing_Events", IN_OFS(NOfProcessing_Events), F_INT, FB_OBJECT, 0},
    {"Processing_Events_Types", IN_OFS(eventtypes), F_UCHAR_LIST, FB_OBJECT, 6},
    {"Processing_Events_Sub_Types", IN_OFS(eventsubtypes), F_UCHAR_LIST, FB_OBJECT, 96},
    {"Sentence_names", IN_OFS(sentences), F_STRING_IND_LIST, FB_OBJECT, 4},
    {"Sentences", IN_OFS(Sentences), F_OTHER_IO_GLOBAL_ID_LIST, FB_OBJECT, RefList(4, E_IO_Sentence)},
    {nullptr, 0, 0, 0, 0},
};

#define OB_OFS(m) NORVA_OFFSETOF(CIdeal_Objective_Object, m)
// Procedures, instructions, rules and circumstances are saved both by name and by reference. The
// five counters go through the record, where mfFillIORecord squeezes them into bytes and mfEndIO
// copies them back. The list lengths 6, 4 and 4 must agree with the caps in mfEndIO.
const SFieldDesc kObjectiveSave[] = {
    {"event_entry_procedure", OB_OFS(event_entry_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {"event_entry_procedure_name", OB_OFS(event_entry_procedure_name), F_STRING_IND, FB_OBJECT, 1},
    {"processing_of_child_procedure_name", OB_OFS(processing_of_child_procedure_name), F_STRING_IND, FB_OBJECT, 1},
    {"processing_of_child_procedure", OB_OFS(processing_of_child_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT,
     E_IO_Procedure},
    {"TargetsFild.move_to", OB_OFS(TargetsFild.move_to), F_UCHAR, FB_OBJECT, 0},
    {"TargetsFild.used_fields", OB_OFS(TargetsFild.used_fields), F_UCHAR, FB_OBJECT, 0},
    {"TargetsFild.user_flags", OB_OFS(TargetsFild.user_flags), F_UCHAR, FB_OBJECT, 0},
    {"TargetsFild.targ_poi", OB_OFS(TargetsFild.targ_poi), F_VECTOR, FB_OBJECT, 0},
    {"TargetsFild.targ_value", OB_OFS(TargetsFild.targ_value), F_FLOAT, FB_OBJECT, 0},
    {"TargetsFild.targ_time", OB_OFS(TargetsFild.targ_time), F_FLOAT, FB_OBJECT, 0},
    {"TargetsFild.RPoint", OB_OFS(TargetsFild.RPoint), F_REFERENCE_POINT_NUM, FB_OBJECT, 0},
    {"TargetsFild.Carrying", OB_OFS(TargetsFild.Carrying), F_OTHER_GLOBAL_ID, FB_OBJECT, 0},
    {"TargetsFild.Enemy", OB_OFS(TargetsFild.Enemy), F_OTHER_GLOBAL_ID, FB_OBJECT, 0},
    {"TargetsFild.Defended", OB_OFS(TargetsFild.Defended), F_OTHER_GLOBAL_ID, FB_OBJECT, 0},
    {"TargetsFild.TargItem", OB_OFS(TargetsFild.TargItem), F_OTHER_GLOBAL_ID, FB_OBJECT, 0},
    {"parent_objective", OB_OFS(parent_objective), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Objective},
    {"prev_objective", OB_OFS(prev_objective), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Objective},
    {"prev_main_objective", OB_OFS(prev_main_objective), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Objective},
    {"gettargetsfild_procedure", OB_OFS(gettargetsfild_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {"gettargetsfild_procedure_name", OB_OFS(gettargetsfild_procedure_name), F_STRING_IND, FB_OBJECT, 1},
    {"autorun_procedure_name", OB_OFS(autorun_procedure_name), F_STRING_IND, FB_OBJECT, 1},
    {"autorun_procedure", OB_OFS(autorun_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {"check_procedure", OB_OFS(check_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {"check_procedure_name", OB_OFS(check_procedure_name), F_LSTRING, FB_OBJECT, 0},
    {"BuildTraceCounter", R_OFS(objective[0]), F_UCHAR, FB_EXTRA, 0},
    {"InaccessibleTraceCounter", R_OFS(objective[1]), F_UCHAR, FB_EXTRA, 0},
    {"NOfInstructions", R_OFS(objective[2]), F_UCHAR, FB_EXTRA, 0},
    {"NOfRules", R_OFS(objective[3]), F_UCHAR, FB_EXTRA, 0},
    {"NOfCircumstances", R_OFS(objective[4]), F_UCHAR, FB_EXTRA, 0},
    {"InstructionsNames", OB_OFS(instructions), F_STRING_IND_LIST, FB_OBJECT, 6},
    {"Instructions", OB_OFS(Instructions), F_OTHER_IO_GLOBAL_ID_LIST, FB_OBJECT, RefList(6, E_IO_Instruction)},
    {"RulesNames", OB_OFS(rules), F_STRING_IND_LIST, FB_OBJECT, 4},
    {"Rules", OB_OFS(Rules), F_OTHER_IO_GLOBAL_ID_LIST, FB_OBJECT, RefList(4, E_IO_Rule)},
    {"CircumstancesNames", OB_OFS(circumstances), F_STRING_IND_LIST, FB_OBJECT, 4},
    {"Circumstances", OB_OFS(Circumstances), F_OTHER_IO_GLOBAL_ID_LIST, FB_OBJECT, RefList(4, E_IO_Circumstance)},
    {nullptr, 0, 0, 0, 0},
};

#define PR_OFS(m) NORVA_OFFSETOF(CIdeal_Procedure_Object, m)
// The function pointer is not among the fields, since an address means nothing in another run;
// mfLoad finds it again by the procedure's name.
const SFieldDesc kProcedureSave[] = {
    {"Procedure_Type", PR_OFS(Procedure_Type), F_CHAR, FB_OBJECT, 0},
    {"SharingCounter", PR_OFS(SharingCounter), F_SHORT_INT, FB_OBJECT, 0},
    {"ResultFrame.i_result", PR_OFS(ResultFrame.i_result), F_INT, FB_OBJECT, 0},
    {"ResultFrame.s_result", PR_OFS(ResultFrame.s_result), F_LSTRING, FB_OBJECT, 0},
    {nullptr, 0, 0, 0, 0},
};

#define RU_OFS(m) NORVA_OFFSETOF(CIdeal_Rule_Object, m)
// As with instructions, the dispatch rows are left out and made again in mfLoad from the type and
// subtype bytes.
const SFieldDesc kRuleSave[] = {
    {"evaluation_procedure", RU_OFS(evaluation_procedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {"evaluation_procedure_name", RU_OFS(evaluation_procedure_name), F_LSTRING, FB_OBJECT, 0},
    {"NOfProcessing_Sentences", RU_OFS(NOfProcessing_Sentences), F_INT, FB_OBJECT, 0},
    {"Processing_Sentences_Types", RU_OFS(senttypes), F_UCHAR_LIST, FB_OBJECT, 6},
    {"Processing_Sentences_Sub_Types", RU_OFS(sentsubtypes), F_UCHAR_LIST, FB_OBJECT, 96},
    {nullptr, 0, 0, 0, 0},
};

#define SE_OFS(m) NORVA_OFFSETOF(CIdeal_Sentence_Object, m)
const SFieldDesc kSentenceSave[] = {
    {"SentFlags", SE_OFS(sentflags), F_INT, FB_OBJECT, 0},
    {"SentenceProcedureName", SE_OFS(sentenceprocedure), F_LSTRING, FB_OBJECT, 0},
    {"SentenceProcedure", SE_OFS(SentenceProcedure), F_OTHER_IO_GLOBAL_ID, FB_OBJECT, E_IO_Procedure},
    {nullptr, 0, 0, 0, 0},
};

// A text inside a quoted value of one word: quotes, line ends and blanks
// cannot end the value or split the word.
void PutWord(FILE* f, const char* s)
{
    // The text say "hi" becomes say_'hi', and reading does not turn it back. The cast keeps bytes
    // above 127 from counting as negative, and so as blanks, where char is signed.
    for (; *s; s++)
        fputc(*s == '"' ? '\'' : (unsigned char)*s <= ' ' ? '_' : *s, f);
}

int CountWords(const char* s)
{
    // Walking with NextListWord counts words exactly as the list readers split them, so the count
    // can be compared with a field's capacity.
    char w[64];
    int n = 0;
    while ((s = NextListWord(s, w)))
        n++;
    return n;
}

int WordInt(const char* w)
{
    // Parsing in 64 bits lets a value too large for an int be clamped instead of wrapped:
    // 5000000000 gives 2147483647. A word that is no number gives 0, which the reference reader
    // takes as none.
    long long v = strtoll(w, nullptr, 10);
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int)v;
}

// The list writer puts this word for an empty entry, so that the entries after it keep their
// positions. The comparison is case sensitive.
bool IsNull(const char* w) { return !strcmp(w, "NULL"); }

} // namespace

// The content lasts only until the next mfFillIORecord or mfBeginIO of any object.
const SIdealIORecord& IdealIORecord() { return gRecord; }
// The struct is defined in this source, so the delete stands here, where its type is complete. A
// null pointer is fine.
void IdealFreeSavedRefs(SIdealSavedRefs* refs) { delete refs; }

// Collects what references may point to during a save; a null world ends the scope. The sets are a
// snapshot, so nothing in them may be deleted while the scope is on.
void IdealSetSaveScope(CIdeal_AI_World* world)
{
    gSaveObjects.clear();
    gSaveEntities.clear();
    gbSaveScope = world != nullptr;
    if (!world)
        return;
    // The first pass takes the live objects, the second the templates, since either can be the
    // target of a reference.
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? world->Templates : world->Objects;
        int n = pass ? world->NOfTemplates : world->NOfObjects;
        for (int i = 0; table && i < n && i < IDEAL_MAX_OBJECTS; i++)
            if (table[i] && !table[i]->mfObjFree())
                gSaveObjects.insert(table[i]);
    }
    // Entities come from the server's table, and freed ones are left out, so a reference to one is
    // not written.
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (CSObject* o = gServer.mpObjects[i])
            if (!o->freed)
                gSaveEntities.insert(o);
}

// The map is not copied: it must outlive the resolving, and the caller passes null to drop it. The
// pointer must be to exactly this map type, because the cast cannot check it.
void IdealSetLoadIds(const void* ids) { gpLoadIds = (const std::unordered_map<int, CIdealObject*>*)ids; }

// ---------------------------------------------------------------- writing

void* CIdealObject::mfGetIORecord() { return &gRecord; }

// Gathers the values that have no plain field of their own, such as packed header words,
// parameters and parameter nodes, into the shared record, from which the FB_EXTRA descriptors then
// print them.
int CIdealObject::mfFillIORecord()
{
    // Without this, strings and parameters of the object filled before would be written again for
    // this one.
    memset(&gRecord, 0, sizeof gRecord);
    snprintf(gRecord.classname, sizeof gRecord.classname, "%s", GetKindName(mfClassTag()));
    int* h = gRecord.header;
    h[IO_OBJ_FREE] = mfObjFree();
    h[IO_TEMPLATE] = mfIsTemplate();
    h[IO_CLASSTAG] = mfClassTag();
    h[IO_ATTACHED_NUM] = mfAttachedNum();
    h[IO_USING] = mfUsingCounter();
    h[IO_NUM] = mfNum();
    h[IO_CALLS] = mfCallCounter();
    h[IO_PRIORITY] = mfPriority();
    h[IO_SUBTYPE] = mfSubType();
    h[IO_TYPE] = mfType();
    h[IO_THINKTIME] = mfThinkTime();
    gRecord.names[0] = mfSkillIndex();
    gRecord.names[1] = mfThinkName();
    gRecord.names[2] = mfInitName();
    gRecord.DataSize = mfDataSize();
    gRecord.ExDataName = ExData ? ExData->ExDataName : nullptr;
    // Without a parameter array the table stays at zero.
    for (int i = 0; params && i < NOfVars; i++)
        gRecord.VarsTable[i] = params[i];
    int i = 0;
    // The record has room for 256 nodes; later ones in the list are not written.
    for (SIdealParamNode* n = paramList; n && i < 256; n = n->next, i++) {
        gRecord.VarsFlags[i] = (short)n->flags;
        gRecord.VarsInds[i] = (short)n->index;
        gRecord.VarsValues[i] = n->value;
        gRecord.VarsNames[i] = n->name;
    }
    // A stale entity is written as none.
    mfGetAttached();
    return 1;
}

int CIdeal_Objective_Object::mfFillIORecord()
{
    // The base call clears the whole record, so the counters must be filled in after it.
    CIdealObject::mfFillIORecord();
    const int counts[5] = {BuildTraceCounter, InaccessibleTraceCounter, NOfInstructions, NOfRules, NOfCircumstances};
    // Each counter is written as one byte: -1 is saved as 0, and 300 as 255.
    for (int i = 0; i < 5; i++)
        gRecord.objective[i] = (unsigned char)(counts[i] < 0 ? 0 : counts[i] > 255 ? 255 : counts[i]);
    // Entities are written only while they are the ones they were set to.
    STargetsFild& t = TargetsFild;
    // Note that filling the record changes the object: a target whose check fails is replaced by
    // the result of mfCheck before the field is printed.
    STargetsFild::mfSet(t.Carrying, t.CarryingRef, t.CarryingRef.mfCheck(t.Carrying));
    STargetsFild::mfSet(t.Enemy, t.EnemyRef, t.EnemyRef.mfCheck(t.Enemy));
    STargetsFild::mfSet(t.Defended, t.DefendedRef, t.DefendedRef.mfCheck(t.Defended));
    STargetsFild::mfSet(t.TargItem, t.TargItemRef, t.TargItemRef.mfCheck(t.TargItem));
    return 1;
}

void CIdealObject::mfWriteSaveFields(FILE* f)
{
    if (!f)
        return;
    // The call is virtual, so an objective adds its counters before either table is printed. Both
    // tables share the one record, which must not be refilled between the two writes.
    mfFillIORecord();
    mfWriteFields(f, BaseFields(), &gRecord);
    mfWriteFields(f, mfKindSaveFields(), &gRecord);
}

// Null means that the kind adds no fields to the base ones; mfParseSaveField then goes straight to
// the base table.
const SFieldDesc* CIdealObject::mfKindSaveFields() { return nullptr; }
const SFieldDesc* CIdeal_Circumstance_Object::mfKindSaveFields() { return kCircumstanceSave; }
const SFieldDesc* CIdeal_Instruction_Object::mfKindSaveFields() { return kInstructionSave; }
const SFieldDesc* CIdeal_Objective_Object::mfKindSaveFields() { return kObjectiveSave; }
const SFieldDesc* CIdeal_Procedure_Object::mfKindSaveFields() { return kProcedureSave; }
const SFieldDesc* CIdeal_Rule_Object::mfKindSaveFields() { return kRuleSave; }
const SFieldDesc* CIdeal_Sentence_Object::mfKindSaveFields() { return kSentenceSave; }

// Prints the field types that need the world's strings or live references and leaves the others to
// the base class. The block is the object or the shared record, whichever the descriptor's offset
// counts from.
void CIdealObject::mfPrintFieldValue(FILE* f, void* block, const SFieldDesc* d)
{
    if (!f || !block || !d)
        return;
    const char* p = (const char*)block + d->mnOffset;
    switch (d->mnType) {
    case F_STRING_IND: {
        // The record holds an int here and the object a short; reading the wrong width would take
        // in neighbouring bytes.
        int index = d->mnBlock == FB_EXTRA ? *(const int*)p : *(const short*)p;
        const char* s = world ? world->mfGetString(index) : nullptr;
        // An unset string writes no line at all.
        if (s && *s) {
            fprintf(f, " \"%s\" \"", d->mpName);
            PutWord(f, s);
            fputs("\"\n", f);
        }
        break;
    }
    case F_STRING_IND_LIST: {
        const short* v = (const short*)p;
        // Empty entries at the end are dropped, while those in between are written as NULL.
        // Indexes 5, 0, 7, 0 give last = 2 and three words, the middle one NULL.
        int last = d->mnCount - 1;
        while (last >= 0 && !v[last])
            last--;
        if (last < 0)
            break;
        fprintf(f, " \"%s\" \"", d->mpName);
        for (int i = 0; i <= last; i++) {
            const char* s = world ? world->mfGetString(v[i]) : nullptr;
            fputc(' ', f);
            if (s && *s)
                PutWord(f, s);
            else
                fputs("NULL", f);
        }
        fputs("\"\n", f);
        break;
    }
    case F_OTHER_IO_GLOBAL_ID:
    case F_OTHER_IO_GLOBAL_ID_LIST: {
        CIdealObject* const* v = (CIdealObject* const*)p;
        int n = RefCount(d);
        int ids[256];
        int last = -1;
        for (int i = 0; i < n && i < 256; i++) {
            // The scope is asked first, and only then is the global id read through the pointer.
            bool live = v[i] && (!gbSaveScope || gSaveObjects.count(v[i]));
            // A dead or null element becomes -1, which the reader skips while still counting its
            // place. Live, dead, live, null is written as, for example, 12 -1 40.
            ids[i] = live ? v[i]->global_id : -1;
            if (live)
                last = i;
        }
        // With no live reference the line is left out, and the field stays as the loading side
        // created it.
        if (last < 0)
            break;
        if (d->mnType == F_OTHER_IO_GLOBAL_ID) {
            fprintf(f, " \"%s\" \"%i\"\n", d->mpName, ids[0]);
            break;
        }
        fprintf(f, " \"%s\" \"", d->mpName);
        for (int i = 0; i <= last; i++)
            fprintf(f, " %i", ids[i]);
        fputs("\"\n", f);
        break;
    }
    case F_OTHER_GLOBAL_ID: {
        CSObject* e = *(CSObject* const*)p;
        // Like the AI references, the entity is only followed once the set of live ones is known
        // to hold it.
        if (e && (!gbSaveScope || gSaveEntities.count(e)))
            fprintf(f, " \"%s\" \"%i\"\n", d->mpName, e->global_id);
        break;
    }
    case F_VECTOR_LIST:
        // The points the procedures keep: NOfPoints of them.
        if (mfClassTag() == E_IO_Circumstance && d->mnBlock == FB_OBJECT) {
            // The class tag checked above is what makes this cast valid.
            int n = static_cast<CIdeal_Circumstance_Object*>(this)->NOfPoints;
            // The counter may exceed the array, so the loop is held to the descriptor's capacity.
            if (n > d->mnCount)
                n = d->mnCount;
            if (n <= 0)
                break;
            const float* v = (const float*)p;
            fprintf(f, " \"%s\" \"", d->mpName);
            for (int i = 0; i < n; i++)
                fprintf(f, "   %f %f %f", v[i * 3], v[i * 3 + 1], v[i * 3 + 2]);
            fputs("\"\n", f);
            break;
        }
        CNorvaObject::mfPrintFieldValue(f, block, d);
        break;
    default:
        CNorvaObject::mfPrintFieldValue(f, block, d);
        break;
    }
}

bool CIdealObject::mfSave(const char* folder)
{
    // The extended data goes into a file named after the object number, such as 37.xfile. mfLoad
    // builds the same name from the restored number, so numbers must be unique within a folder.
    // Without extended data or a folder nothing is written, and the result is still true.
    if (ExData && folder) {
        char file[32], path[1024];
        snprintf(file, sizeof file, "%i.xfile", mfNum());
        if (gpSystem->mfMakePath(file, folder, path, sizeof path) >= 0)
            ExData->mfSave(path);
    }
    return true;
}

// ---------------------------------------------------------------- reading

void CIdealObject::mfBeginIO()
{
    // A field missing from the save then reads as zero or null in mfEndIO, and not as the value of
    // the object read before.
    memset(&gRecord, 0, sizeof gRecord);
    // From here until mfEndIO, IdealParseSaveValue takes part in the parsing. Each mfBeginIO needs
    // its mfEndIO, or ordinary text would be parsed as a save.
    gbSaveIO = true;
}

void CIdeal_Instruction_Object::mfBeginIO()
{
    CIdealObject::mfBeginIO();
    // The save writes every type and subtype up to the last non-zero one.
    memset(eventtypes, 0, sizeof eventtypes);
    // Bytes the save does not mention would otherwise keep what the object had before, and mfLoad
    // would build dispatch rows for them.
    memset(eventsubtypes, 0, sizeof eventsubtypes);
}

void CIdeal_Rule_Object::mfBeginIO()
{
    CIdealObject::mfBeginIO();
    // The same rule as for instructions: sentence types absent from the save must be zero, or
    // mfLoad would make rows for them.
    memset(senttypes, 0, sizeof senttypes);
    memset(sentsubtypes, 0, sizeof sentsubtypes);
}

// Returns 0 when a table took the field, and 1 for a null argument or a key neither table took.
int CIdealObject::mfParseSaveField(const char* key, const char* value)
{
    if (!key || !value)
        return 1;
    // The kind's own table is tried first, so its key would win over a base key of the same name.
    if (const SFieldDesc* kind = mfKindSaveFields())
        if (mfSetFieldByName(key, value, kind, &gRecord) == 0)
            return 0;
    return mfSetFieldByName(key, value, BaseFields(), &gRecord) == 0 ? 0 : 1;
}

// Fields of a save beyond the AI file's types; called from mfParseFieldValue.
bool IdealParseSaveValue(CIdealObject* o, char* p, const SFieldDesc* d, const char* text)
{
    // Outside a save, false leaves the field to the ordinary parser.
    if (!gbSaveIO)
        return false;
    char word[64];
    const char* s = text;
    int capacity = 0;
    switch (d->mnType) {
    case F_OTHER_IO_GLOBAL_ID:
    case F_OTHER_IO_GLOBAL_ID_LIST:
    case F_OTHER_GLOBAL_ID: {
        // The field stays null until the reference is resolved.
        capacity = RefCount(d);
        // Made on first need and kept until mfResolveReferences deletes it.
        if (!o->mpSavedRefs)
            o->mpSavedRefs = new SIdealSavedRefs;
        // List elements are recorded one by one, so the resolver only has to know AI references
        // and entities.
        int type = d->mnType == F_OTHER_GLOBAL_ID ? F_OTHER_GLOBAL_ID : F_OTHER_IO_GLOBAL_ID;
        for (int i = 0; i < capacity && (s = NextListWord(s, word)); i++) {
            ((void**)p)[i] = nullptr;
            int id = WordInt(word);
            // The place still counts when nothing is recorded: a list 12 -1 40 at offset 200 with
            // 8-byte pointers gives records at 200 and 216.
            if (id != -1 && id != 0)
                o->mpSavedRefs->refs.push_back({d->mnOffset + i * (int)sizeof(void*), type,
                                                type == F_OTHER_GLOBAL_ID ? 0 : RefKind(d), id});
        }
        break;
    }
    case F_REFERENCE_POINT_NUM: {
        // A number outside the map gives no point.
        long n = strtol(text, nullptr, 10);
        *(CReferenceMapPoint**)p =
            n >= 0 && n < gReferenceMap.mnPoints ? gReferenceMap.mpPoints[n] : nullptr;
        return true;
    }
    case F_STRING_IND_LIST:
        capacity = d->mnCount;
        // Elements beyond the last word are not touched. NULL gives index 0, the same value the
        // writer treats as empty.
        for (int i = 0; i < capacity && (s = NextListWord(s, word)); i++)
            ((short*)p)[i] = IsNull(word) || !o->world ? 0 : (short)o->world->mfGetStringIndex(word);
        break;
    case F_LSTRING_LIST:
        capacity = d->mnCount;
        // The word buffer is overwritten on the next turn, so the list must hold the pointer the
        // world returns and not one to the buffer.
        for (int i = 0; i < capacity && (s = NextListWord(s, word)); i++)
            ((const char**)p)[i] = IsNull(word) || !o->world ? nullptr : o->world->mfStoreString(word);
        break;
    case F_FLOAT_LIST:
    case F_SHORT_LIST:
    case F_UCHAR_LIST:
        return false;   // read by the common reader, counted below
    case F_VECTOR_LIST:
        return false;
    default:
        return false;
    }
    // The loops above stop at the capacity, so the surplus words are never stored; this only
    // reports them.
    if (CountWords(text) > capacity && o->world)
        o->world->mfErrPrintf("Saved field %s holds more than %i values: the rest is dropped\n", d->mpName, capacity);
    return true;
}

// The surplus of a list the common reader took.
void IdealCheckListSurplus(CIdealObject* o, const SFieldDesc* d, const char* text)
{
    if (!gbSaveIO || !o->world)
        return;
    int capacity = 0;
    switch (d->mnType) {
    case F_FLOAT_LIST:
    case F_SHORT_LIST:
    case F_UCHAR_LIST:
        capacity = d->mnCount;
        break;
    case F_VECTOR_LIST:
        // Vectors are counted by their numbers: 8 points may hold 24 words.
        capacity = d->mnCount * 3;
        break;
    default:
        return;
    }
    if (CountWords(text) > capacity)
        o->world->mfErrPrintf("Saved field %s holds more than %i values: the rest is dropped\n", d->mpName, capacity);
}

// Moves the record into the object once its fields have been parsed. It relies on mfBeginIO having
// cleared the record, and must run before another object begins. References are still null or
// pending afterwards, until mfResolveReferences.
int CIdealObject::mfEndIO()
{
    gbSaveIO = false;
    const int* h = gRecord.header;
    // The kind is the created class's; the world drops a record of another.
    mfSetObjFree(h[IO_OBJ_FREE] ? 1 : 0);
    mfSetTemplate(h[IO_TEMPLATE] ? 1 : 0);
    mfSetAttachedNum(h[IO_ATTACHED_NUM]);
    mfSetUsingCounter(h[IO_USING]);
    mfSetNum(h[IO_NUM]);
    // No call runs while a save loads: the protection depth starts at 0.
    mfSetCallCounter(0);
    mfSetPriority(h[IO_PRIORITY]);
    mfSetSubType(h[IO_SUBTYPE]);
    mfSetType(h[IO_TYPE]);
    mfSetThinkTime(h[IO_THINKTIME]);
    mfSetSkillIndex(gRecord.names[0]);
    mfSetThinkName(gRecord.names[1]);
    mfSetInitName(gRecord.names[2]);
    mfSetDataSize(gRecord.DataSize);
    // The hash is made anew from the name and overrides the saved one, since a name search
    // compares it and would miss an object with a differing hash.
    hash = (unsigned char)IdealNameHash(name);
    // Extended data from before the load is replaced. Only the object is created here; its
    // contents come from its own file in mfLoad.
    delete ExData;
    ExData = nullptr;
    if (gRecord.ExDataName && *gRecord.ExDataName) {
        ExData = CreateExtendedData(gRecord.ExDataName);
        if (ExData)
            ExData->mpOwner = this;
        else if (world)
            world->mfErrPrintf("Saved extended data %.64s is not known\n", gRecord.ExDataName);
    }
    // The old array may have another length, so it is made again for the NOfVars just read. With
    // no parameters the pointer stays null.
    delete[] params;
    params = nullptr;
    if (NOfVars > 0) {
        params = new float[NOfVars];
        for (int i = 0; i < NOfVars; i++)
            params[i] = gRecord.VarsTable[i];
    }
    for (SIdealParamNode* n = paramList; n;) {
        // The link is read before its node is deleted.
        SIdealParamNode* next = n->next;
        delete n;
        n = next;
    }
    paramList = nullptr;
    // Finds the last entry with anything in it. Empty entries before it still become nodes, so
    // positions hold: with only entries 0 and 2 set, last is 2 and three nodes are made.
    int last = -1;
    for (int i = 0; i < 256; i++)
        if (gRecord.VarsFlags[i] || gRecord.VarsInds[i] || gRecord.VarsNames[i] || gRecord.VarsValues[i] != 0)
            last = i;
    // Nodes go in at the tail: the list keeps its saved order.
    SIdealParamNode** tail = &paramList;
    for (int i = 0; i <= last; i++) {
        SIdealParamNode* n = new SIdealParamNode();
        // The writer stored this as a signed short: 40000 was saved as -25536, and the cast brings
        // back 40000.
        n->flags = (unsigned short)gRecord.VarsFlags[i];
        n->index = (unsigned short)gRecord.VarsInds[i];
        // Text can spell infinity or a NaN; such a value becomes 0 and cannot spread through later
        // arithmetic.
        n->value = std::isfinite(gRecord.VarsValues[i]) ? gRecord.VarsValues[i] : 0;
        n->name = gRecord.VarsNames[i];
        *tail = n;
        tail = &n->next;
    }
    // The record carries only the size of this block, not its contents, so the object leaves with
    // no block. It is released with free, so it must come from malloc or its relatives.
    free(mData);
    mData = nullptr;
    return 0;
}

int CIdeal_Objective_Object::mfEndIO()
{
    // The base part runs first, and the message below can then use the restored name.
    CIdealObject::mfEndIO();
    BuildTraceCounter = gRecord.objective[0];
    InaccessibleTraceCounter = gRecord.objective[1];
    // These are the lengths of the three lists in kObjectiveSave. A larger count would make loops
    // run past the arrays.
    const int caps[3] = {6, 4, 4};
    int* counts[3] = {&NOfInstructions, &NOfRules, &NOfCircumstances};
    for (int i = 0; i < 3; i++) {
        *counts[i] = gRecord.objective[2 + i];
        // A saved count of 9 instructions is reported and cut to 6. The two trace counters above
        // index no list here and are taken as they are.
        if (*counts[i] > caps[i]) {
            if (world)
                world->mfErrPrintf("Saved objective %.64s counts %i of a list of %i\n", name ? name : "", *counts[i],
                                   caps[i]);
            *counts[i] = caps[i];
        }
    }
    return 0;
}

int CIdeal_Circumstance_Object::mfEndIO()
{
    CIdealObject::mfEndIO();
    // NOfPoints is a count and may reach 8, while LastPoint is held to 7, the last index of eight
    // points. A saved count of 12 becomes 8.
    if (NOfPoints > 8 || LastPoint > 7) {
        if (world)
            world->mfErrPrintf("Saved circumstance %.64s counts %i points of 8\n", name ? name : "", NOfPoints);
        if (NOfPoints > 8)
            NOfPoints = 8;
        if (LastPoint > 7)
            LastPoint = 7;
    }
    return 0;
}

// Turns the recorded ids into pointers. It must wait until all objects of the world are created,
// or a reference to a later one would come out null.
void CIdealObject::mfResolveReferences()
{
    if (!mpSavedRefs)
        return;
    for (const SIdealSavedRef& r : mpSavedRefs->refs) {
        // The offset was taken from the same object's descriptor, so it leads back to the field or
        // the list element.
        void** field = (void**)((char*)this + r.offset);
        // Entities live in the server and not in the AI world, so they are found there and have no
        // kind to check.
        if (r.type == F_OTHER_GLOBAL_ID) {
            *field = gServer.mfFindObjectById(r.id);
            continue;
        }
        CIdealObject* o = nullptr;
        // During a load the id map decides alone: an id it lacks gives null, without a second
        // search in the world.
        if (gpLoadIds) {
            auto it = gpLoadIds->find(r.id);
            o = it != gpLoadIds->end() ? it->second : nullptr;
        } else if (world) {
            o = world->mfFindObjectByGlobalId(r.id);
        }
        // Lists are read by their kind: an object of another is none.
        *field = o && (!r.kind || o->mfClassTag() == r.kind) ? o : nullptr;
    }
    // Clearing the list makes a second call return at once.
    delete mpSavedRefs;
    mpSavedRefs = nullptr;
    // A template reference that led nowhere, or was never saved, is replaced by the object itself.
    if (!myTemplate)
        myTemplate = this;
    // The attached entity holds only while it is the one in its slot.
    mfGetAttached();
}

void CIdeal_Objective_Object::mfResolveReferences()
{
    // The pointers must be resolved first, because the calls below pass their values on.
    CIdealObject::mfResolveReferences();
    STargetsFild& t = TargetsFild;
    // The base wrote the bare pointers through their offsets. Setting each one to itself through
    // mfSet also brings its paired reference up to date, which mfFillIORecord checks at the next
    // save.
    STargetsFild::mfSet(t.Carrying, t.CarryingRef, t.Carrying);
    STargetsFild::mfSet(t.Enemy, t.EnemyRef, t.Enemy);
    STargetsFild::mfSet(t.Defended, t.DefendedRef, t.Defended);
    STargetsFild::mfSet(t.TargItem, t.TargItemRef, t.TargItem);
}

// ---------------------------------------------------------------- after the load

void CIdealObject::mfLoad(const char* folder)
{
    // Runs after mfEndIO, since the template flag, the number and the think time used here come
    // from the record or the saved fields.
    int k = mfClassTag();
    // The class tag indexes the per-kind lists, so a value outside their range is not linked.
    if (world && k > 0 && k < E_IO_Last_Object_Type) {
        // The object may already hang in a list from its creation, and the restored template flag
        // may call for the other one.
        kindLink.mfUnlink();
        kindLink.mfLinkBack(mfIsTemplate() ? &world->TemplateLists[k] : &world->LiveLists[k]);
        // Templates never think, and a time of 0 or less means nothing is planned.
        if (nextthink > 0 && !mfIsTemplate())
            world->mfScheduleThink(this);
    }
    if (ExData && folder) {
        char file[32], path[1024];
        snprintf(file, sizeof file, "%i.xfile", mfNum());
        if (gpSystem->mfMakePath(file, folder, path, sizeof path) >= 0)
            ExData->mfLoad(path);
        // Called even when no path could be made, so the data can settle itself without its file.
        // With no folder it is not called.
        ExData->mfAfterLoad();
    }
}

void CIdeal_Instruction_Object::mfLoad(const char* folder)
{
    CIdealObject::mfLoad(folder);
    // A template only serves as a pattern and must not receive events, so it gets no rows.
    if (!mfIsTemplate() && world) {
        // The count is taken from the rows actually built and replaces the saved one.
        NOfProcessing_Events = FillDispatchRows(rows, this, eventtypes, eventsubtypes);
        for (CEvent_ss& r : rows)
            if (r.count)
                world->EventSpammer.mfInsert(&r);
    }
}

void CIdeal_Rule_Object::mfLoad(const char* folder)
{
    CIdealObject::mfLoad(folder);
    // The same as for instructions, but the rows go to the dispatcher of sentences instead of that
    // of events.
    if (!mfIsTemplate() && world) {
        NOfProcessing_Sentences = FillDispatchRows(rows, this, senttypes, sentsubtypes);
        // Only rows with something in them are inserted, again by their address inside this
        // object.
        for (CEvent_ss& r : rows)
            if (r.count)
                world->SentenceSpammer.mfInsert(&r);
    }
}

void CIdeal_Procedure_Object::mfLoad(const char* folder)
{
    CIdealObject::mfLoad(folder);
    // Cleared first, so a template or a nameless procedure ends with no function and not with one
    // left from before.
    function = nullptr;
    if (!mfIsTemplate() && world && name) {
        const char* rowName = nullptr;
        // The name is the only link between a save and the code, so renaming a registered
        // procedure cuts it off from older saves.
        function = world->mfFindProcedure(name, &rowName);
    }
}
