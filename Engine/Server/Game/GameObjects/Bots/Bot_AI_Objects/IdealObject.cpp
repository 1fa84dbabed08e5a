/*
 * Implements the objects a bot's AI is built from: the shared base, its kinds and the header.
 * mfParseAIBlock reads a text block through key tables into an object; mfSetup gives a live object
 * its children and bound procedures and enters it in the world's lists. Events reach instructions,
 * whose sentences put operations on the world's list, while objectives, rules and circumstances do
 * their work through bound procedures. mfProtect counts calls in progress, mfFree marks the object
 * and tears it down once that count is zero, and the last mfUnProtect completes a postponed free,
 * so an object may be gone after it.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObjectCache.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "System/Win32/SystemDriver.h"
#include "Platform/Win32/Files.h"

// The second argument names the parent's record, so these lines must follow the class hierarchy:
// an interrupt hangs under the procedure, the other kinds directly under CIdealObject.
CClassInfo CIdealObject::msClassInfo("CIdealObject", &CNorvaObject::msClassInfo);
CClassInfo CIdeal_Instruction_Object::msClassInfo("CIdeal_Instruction_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_Sentence_Object::msClassInfo("CIdeal_Sentence_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_Objective_Object::msClassInfo("CIdeal_Objective_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_Rule_Object::msClassInfo("CIdeal_Rule_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_Circumstance_Object::msClassInfo("CIdeal_Circumstance_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_Procedure_Object::msClassInfo("CIdeal_Procedure_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_WorldSpawn_Object::msClassInfo("CIdeal_WorldSpawn_Object", &CIdealObject::msClassInfo);
CClassInfo CIdeal_Interrupt_Object::msClassInfo("CIdeal_Interrupt_Object", &CIdeal_Procedure_Object::msClassInfo);


// Field types of the AI file beyond the engine's.
enum
{
    F_AI_NAME = F_STRING_IND,          // one word: its name-table index (short)
    F_AI_NAME_LIST = F_STRING_IND_LIST, // words: name-table indices (shorts)
};

// Clearing bit 0x20 of each byte makes upper and lower case letters hash alike, and only the low 8
// bits are kept, so the result fits the unsigned char the objects store. Letter order does not
// count: "ab" and "BA" both give 65 + 66 = 131, so an equal hash does not prove an equal name.
// Null gives 0.
int IdealNameHash(const char* name)
{
    if (!name)
        return 0;
    unsigned sum = 0;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        sum += *p & 0xDF;
    return (int)(sum & 0xFF);
}

// The added 1 keeps the entity in slot 0 (key 1) apart from no entity at all (key 0).
int IdealEntityKey(const CSObject* entity) { return entity ? entity->s.Id + 1 : 0; }

const char* GetKindName(int kind)
{
    // The order must follow the class tags, since mfGetDescription passes mfClassTag() as the
    // index. Numbers outside 1 to 10 give "Unknown" without reading the table.
    static const char* const names[] = {"Unknown", "Instruction", "Sentence", "Objective", "Rule",
                                        "Circumstance", "Trick", "Schedule", "Procedure", "WorldSpawn",
                                        "Interrupt"};
    return kind >= 1 && kind <= 10 ? names[kind] : "Unknown";
}

// Tells whether a remembered entity pointer still means the same entity. The pointer is only
// compared with the slot's present occupant and never read through, so it may be stale; the global
// id then catches a slot whose memory was reused for another entity.
CSObject* IdealLiveEntity(CSObject* entity, int slot, int global_id)
{
    if (!entity || slot < 0 || slot >= MAX_OBJECTS)
        return nullptr;
    CSObject* o = gServer.mpObjects[slot];
    return o == entity && !o->freed && o->global_id == global_id ? o : nullptr;
}

// Returns how many leading blanks to skip, not a pointer. A carriage return does not count as a
// blank here, though NextListWord does skip it.
int SkipBlanks(const char* text)
{
    if (!text)
        return 0;
    int i = 0;
    while (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')
        i++;
    return i;
}

// Offset from the start of one word to the start of the next: "ab  cd" gives 4. On the last word
// it gives the offset of the terminator, so a caller stepping by it stops there.
int SkipToNextWord(const char* text)
{
    if (!text)
        return 0;
    int i = 0;
    while (text[i] && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
        i++;
    return i + SkipBlanks(text + i);
}

// Copies the next word and returns the place just behind it, or null with the word untouched when
// nothing but blanks is left. The buffer must hold 64 bytes: a longer word is cut to 63
// characters, but the whole of it is stepped over, so its tail is not taken for another word.
const char* NextListWord(const char* s, char* word)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')
        s++;
    if (!*s)
        return nullptr;
    int n = 0;
    while (s[n] && s[n] != ' ' && s[n] != '\t' && s[n] != '\n' && s[n] != '\r') {
        if (n < 63)
            word[n] = s[n];
        n++;
    }
    word[n < 63 ? n : 63] = 0;
    return s + n;
}

// ---------------------------------------------------------------- key tables

namespace {

// The values a block stages before they are packed into the header words.
struct SIdealStage
{
    // Plain ints, because a key table addresses its target by offset, which the values packed into
    // header words do not have.
    int skill, priority, subtype, type, think, thinktime, init, datasize;
};
// One buffer serves every object. mfParseAIBlock loads it from the object before the keys are read
// and unloads it afterwards, so one block must be finished before another is begun.
SIdealStage gStage;

#define ST(m) (int)offsetof(SIdealStage, m)
// Each row gives key, offset, field type, block and count. FB_OBJECT offsets count from the object
// and FB_EXTRA offsets from gStage, so a row with the wrong block writes into the wrong memory.
// The row with the null name ends the table.
const SFieldDesc kCommonKeys[] = {
    {"classname", 0, F_IGNORE, FB_EXTRA, 0},
    {"name", NORVA_OFFSETOF(CIdealObject, name), F_LSTRING, FB_OBJECT, 0},
    {"skill", ST(skill), F_AI_NAME, FB_EXTRA, 1},
    {"priority", ST(priority), F_INT, FB_EXTRA, 0},
    {"subtype", ST(subtype), F_INT, FB_EXTRA, 0},
    {"type", ST(type), F_INT, FB_EXTRA, 0},
    {"think_procedure", ST(think), F_AI_NAME, FB_EXTRA, 1},
    {"thinktime", ST(thinktime), F_INT, FB_EXTRA, 0},
    {"init_procedure", ST(init), F_AI_NAME, FB_EXTRA, 1},
    {"cachesize", NORVA_OFFSETOF(CIdealObject, CacheSize), F_UCHAR, FB_OBJECT, 0},
    {"spawnflags", NORVA_OFFSETOF(CIdealObject, SpawnFlags), F_UCHAR, FB_OBJECT, 0},
    {"datasize", ST(datasize), F_INT, FB_EXTRA, 0},
    {nullptr, 0, 0, 0, 0},
};
#undef ST

// Staged values are read as their byte widths (signed byte for priority,
// subtype and type, unsigned for the others).
int StageByte(int v, bool isSigned) { return isSigned ? (int)(signed char)v : (int)(unsigned char)v; }

#define IN_OFS(m) NORVA_OFFSETOF(CIdeal_Instruction_Object, m)
// For list types the count in the last column is the limit mfParseFieldValue writes up to, so it
// must not exceed the array it points at: 6 event types, 16 subtypes for each, 4 sentences.
const SFieldDesc kInstructionKeys[] = {
    {"eventtypes", IN_OFS(eventtypes), F_UCHAR_LIST, FB_OBJECT, 6},
    {"event0subtypes", IN_OFS(eventsubtypes[0]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"event1subtypes", IN_OFS(eventsubtypes[1]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"event2subtypes", IN_OFS(eventsubtypes[2]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"event3subtypes", IN_OFS(eventsubtypes[3]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"event4subtypes", IN_OFS(eventsubtypes[4]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"event5subtypes", IN_OFS(eventsubtypes[5]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"sentences", IN_OFS(sentences), F_AI_NAME_LIST, FB_OBJECT, 4},
    {nullptr, 0, 0, 0, 0},
};
#undef IN_OFS

#define OB_OFS(m) NORVA_OFFSETOF(CIdeal_Objective_Object, m)
// check_procedure is kept as a string while the other procedures are kept as short name-table
// indices. mfSetup follows this split: it binds the string directly and passes the indices through
// mfGetString first.
const SFieldDesc kObjectiveKeys[] = {
    {"instructions", OB_OFS(instructions), F_AI_NAME_LIST, FB_OBJECT, 6},
    {"rules", OB_OFS(rules), F_AI_NAME_LIST, FB_OBJECT, 4},
    {"circumstances", OB_OFS(circumstances), F_AI_NAME_LIST, FB_OBJECT, 4},
    {"gettargetsfild_procedure", OB_OFS(gettargetsfild_procedure_name), F_AI_NAME, FB_OBJECT, 1},
    {"autorun_procedure", OB_OFS(autorun_procedure_name), F_AI_NAME, FB_OBJECT, 1},
    {"check_procedure", OB_OFS(check_procedure_name), F_LSTRING, FB_OBJECT, 0},
    {"check_child_procedure", OB_OFS(processing_of_child_procedure_name), F_AI_NAME, FB_OBJECT, 1},
    {"event_entry_procedure", OB_OFS(event_entry_procedure_name), F_AI_NAME, FB_OBJECT, 1},
    {nullptr, 0, 0, 0, 0},
};
#undef OB_OFS

#define RU_OFS(m) NORVA_OFFSETOF(CIdeal_Rule_Object, m)
const SFieldDesc kRuleKeys[] = {
    {"senttypes", RU_OFS(senttypes), F_UCHAR_LIST, FB_OBJECT, 6},
    {"sent0subtypes", RU_OFS(sentsubtypes[0]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"sent1subtypes", RU_OFS(sentsubtypes[1]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"sent2subtypes", RU_OFS(sentsubtypes[2]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"sent3subtypes", RU_OFS(sentsubtypes[3]), F_UCHAR_LIST, FB_OBJECT, 16},
    {"evaluation_procedure", RU_OFS(evaluation_procedure_name), F_LSTRING, FB_OBJECT, 0},
    {nullptr, 0, 0, 0, 0},
};
#undef RU_OFS

#define SE_OFS(m) NORVA_OFFSETOF(CIdeal_Sentence_Object, m)
const SFieldDesc kSentenceKeys[] = {
    {"sentenceprocedure", SE_OFS(sentenceprocedure), F_LSTRING, FB_OBJECT, 0},
    {"sentflags", SE_OFS(sentflags), F_INT, FB_OBJECT, 0},
    {nullptr, 0, 0, 0, 0},
};
#undef SE_OFS

#define CI_OFS(m) NORVA_OFFSETOF(CIdeal_Circumstance_Object, m)
const SFieldDesc kCircumstanceKeys[] = {
    {"recalc_flags", CI_OFS(recalc_flags), F_SHORT_INT, FB_OBJECT, 0},
    {"min_dist", CI_OFS(min_dist), F_FLOAT, FB_OBJECT, 0},
    {"min_pause", CI_OFS(min_pause), F_FLOAT, FB_OBJECT, 0},
    {"calc_procedure", CI_OFS(calc_procedure_name), F_LSTRING, FB_OBJECT, 0},
    {nullptr, 0, 0, 0, 0},
};
#undef CI_OFS

#define WS_OFS(m) NORVA_OFFSETOF(CIdeal_WorldSpawn_Object, m)
const SFieldDesc kHeaderKeys[] = {
    {"include", WS_OFS(include), F_LSTRING, FB_OBJECT, 0},
    {"botname", WS_OFS(botname), F_LSTRING, FB_OBJECT, 0},
    {"skin", WS_OFS(skin), F_INT, FB_OBJECT, 0},
    {"model", WS_OFS(model), F_LSTRING, FB_OBJECT, 0},
    {"i_channel_capacity", WS_OFS(i_channel_capacity), F_FLOAT, FB_OBJECT, 0},
    {nullptr, 0, 0, 0, 0},
};
#undef WS_OFS

// A decimal integer of the AI file: its leading sign and digits, held at
// the int range (a longer number saturates).
long long AIInt(const char* text)
{
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE from
    // an earlier call would otherwise turn a good number into a limit. Text without digits gives
    // 0.
    errno = 0;
    long long v = strtoll(text, nullptr, 10);
    if (errno == ERANGE)
        v = text[SkipBlanks(text)] == '-' ? LLONG_MIN : LLONG_MAX;
    return v;
}

// Brings a wide number into a field's range instead of letting the cast wrap it: for an unsigned
// byte "300" becomes 255 and "-5" becomes 0. The bounds must themselves fit an int.
int Clamp(long long v, long long lo, long long hi) { return (int)(v < lo ? lo : v > hi ? hi : v); }

float AIFloat(const char* text)
{
    // Unlike the integers, a number beyond the float range does not saturate: "1e39", an infinity
    // and a NaN all give 0, so no field receives a value that is not finite.
    double v = strtod(text, nullptr);
    if (!std::isfinite(v) || fabs(v) > 3.4028234e38)
        return 0;
    return (float)v;
}

} // namespace

// ---------------------------------------------------------------- base

// Save fields (IdealObjectSave.cpp).
bool IdealParseSaveValue(CIdealObject* o, char* p, const SFieldDesc* d, const char* text);
void IdealCheckListSurplus(CIdealObject* o, const SFieldDesc* d, const char* text);
void IdealFreeSavedRefs(SIdealSavedRefs* refs);

CIdealObject::CIdealObject()
{
    // An object is its own template until it is given another, so the parameter methods, which go
    // through myTemplate, work on it from the start. The three links are set up here because the
    // destructor unlinks them whether or not they were ever put in a list.
    myTemplate = this;
    kindLink.mfSetUp();
    phaseLink.mfSetUp();
    thinkLink.mfSetUp();
    mfSetNum(1023);
    mfSetSubType(-1);
    mfSetType(-1);
}

// Releases what the object owns, with the call matching each allocation: mData comes from calloc
// and needs free, the rest comes from new. Parameter names are left alone, as they belong to the
// world's strings or to a procedure's table.
CIdealObject::~CIdealObject()
{
    IdealFreeSavedRefs(mpSavedRefs);
    mpSavedRefs = nullptr;
    delete ExData;
    ExData = nullptr;
    for (SIdealParamNode* n = paramList; n;) {
        SIdealParamNode* next = n->next;
        delete n;
        n = next;
    }
    paramList = nullptr;
    delete[] params;
    params = nullptr;
    delete cache;
    cache = nullptr;
    free(mData);
    mData = nullptr;
    // Kinds in the world's hash table leave it.
    int k = mfClassTag();
    // The slot is emptied only when it still holds this object's number: mfSetupCommon overwrites
    // a taken slot, so by now it may belong to another object with the same hash.
    if (world && (k == E_IO_Circumstance || k == E_IO_Objective || k == E_IO_Procedure)) {
        int slot = mfHashSlot();
        if (world->ObjectCache[slot] == mfNum())
            world->ObjectCache[slot] = IDEAL_EMPTY_SLOT;
    }
    kindLink.mfUnlink();
    phaseLink.mfUnlink();
    thinkLink.mfUnlink();
}

// The rows are members of this object but linked into the world's dispatcher, so they must leave
// it before the memory goes. mfFree does this too; the destructor covers an object deleted by
// another way.
CIdeal_Instruction_Object::~CIdeal_Instruction_Object()
{
    if (world)
        for (CEvent_ss& r : rows)
            world->EventSpammer.mfClearRow(&r);
}

CIdeal_Rule_Object::~CIdeal_Rule_Object()
{
    if (world)
        for (CEvent_ss& r : rows)
            world->SentenceSpammer.mfClearRow(&r);
}

CClassInfo* CIdealObject::mfGetType() { return &msClassInfo; }
void CIdealObject::mfPrintTree(FILE* f)
{
    if (CClassInfo* t = mfGetType())
        t->mfPrintTree(f, "");
}
void CIdealObject::mfWriteMapKeys(FILE*) {}
int  CIdealObject::mfGetBaseSize() { return 4; }

void CIdealObject::mfReserved() {}
void CIdealObject::mfCreateChildren() {}
void CIdealObject::mfCopyKindFieldsTo(CIdealObject*) {}

// Adds name hash, kind and entity key and keeps the low 8 bits: hash 250 with tag 5 and an entity
// of Id 9 (key 10) gives 265, slot 9. As the entity counts, it must be attached before mfSetup
// enters the object in the table, as mfGetCircumstance does.
int CIdealObject::mfHashSlot() const { return (hash + mfClassTag() + IdealEntityKey(AttachedSObject)) & 255; }

// Each kind passes its own sizeof as the record, since sizeof in the base would see only the base
// part. Variables count by their declared size even before mfAtom allocates them. Parameters are
// added for templates only, because live objects read them through their template.
int CIdealObject::mfSizeWith(int record, bool exData)
{
    int n = record + mfDataSize() * (int)sizeof(SIdealDataUnit);
    if (cache)
        n += cache->mfGetSize();
    if (exData && ExData)
        n += ExData->mfGetSize();
    if (mfIsTemplate()) {
        n += NOfVars * (int)sizeof(float);
        for (SIdealParamNode* p = paramList; p; p = p->next)
            n += (int)sizeof *p;
    }
    return n;
}

int CIdealObject::mfGetSize() { return mfSizeWith((int)sizeof *this, true); }

namespace {

// Bytes taken by the entries hanging from six dispatch rows; the rows themselves are already part
// of the object's sizeof.
int RowEntries(const CEvent_ss rows[6])
{
    int n = 0;
    for (int i = 0; i < 6; i++)
        n += rows[i].count;
    return n * (int)sizeof(SEvent_SS_Vertical_Link);
}

bool AtOrigin(const float v[3])
{
    return std::fabs(v[0]) <= 0.031f && std::fabs(v[1]) <= 0.031f && std::fabs(v[2]) <= 0.031f;
}

} // namespace

int CIdeal_Instruction_Object::mfGetSize() { return mfSizeWith((int)sizeof *this, true) + RowEntries(rows); }
int CIdeal_Rule_Object::mfGetSize() { return mfSizeWith((int)sizeof *this, true) + RowEntries(rows); }
int CIdeal_Sentence_Object::mfGetSize() { return mfSizeWith((int)sizeof *this, true); }
int CIdeal_Objective_Object::mfGetSize() { return mfSizeWith((int)sizeof *this, true); }
int CIdeal_Circumstance_Object::mfGetSize() { return mfSizeWith((int)sizeof *this, false); }
int CIdeal_Procedure_Object::mfGetSize() { return mfSizeWith((int)sizeof *this, false); }

// Estimates the bytes spent on fields still at their empty value, where 255 marks an unused type
// or subtype and 0 an unused name index. An event row that is wholly unused counts 21 for its type
// and 16 for its subtypes, 37 in all.
int CIdeal_Instruction_Object::mfGetUnUsedSize()
{
    int n = CIdealObject::mfGetUnUsedSize();
    for (int i = 0; i < 6; i++) {
        n += eventtypes[i] == 255 ? 21 : 0;
        for (int k = 0; k < 16; k++)
            n += eventsubtypes[i][k] == 255;
    }
    for (short s : sentences)
        n += s ? 0 : 6;
    return n;
}

int CIdeal_Objective_Object::mfGetUnUsedSize()
{
    int n = CIdealObject::mfGetUnUsedSize();
    for (short s : {event_entry_procedure_name, processing_of_child_procedure_name, gettargetsfild_procedure_name,
                    autorun_procedure_name})
        n += s ? 0 : 6;
    n += check_procedure_name && *check_procedure_name ? 0 : 6;
    const STargetsFild& t = TargetsFild;
    for (const void* p : {(const void*)t.RPoint, (const void*)t.Carrying, (const void*)t.Enemy,
                          (const void*)t.Defended, (const void*)t.TargItem})
        n += p ? 0 : 4;
    for (short s : instructions)
        n += s ? 0 : 6;
    for (short s : rules)
        n += s ? 0 : 6;
    for (short s : circumstances)
        n += s ? 0 : 6;
    return n;
}

// A stored vector counts as unused, at 12 bytes for its three floats, when it lies within 0.031 of
// the origin on every axis.
int CIdeal_Circumstance_Object::mfGetUnUsedSize()
{
    int n = CIdealObject::mfGetUnUsedSize();
    for (const auto& p : mPoints)
        n += AtOrigin(p) ? 12 : 0;
    n += (calc_procedure_name && *calc_procedure_name) || calc_procedure ? 0 : 8;
    for (float v : {min_dist, min_angle_dist, min_pause})
        n += v == 0 ? 4 : 0;
    for (const float* v : {last_AO_pos, last_self_pos, last_self_angles})
        n += AtOrigin(v) ? 12 : 0;
    return n;
}

int CIdealObject::mfGetUnUsedSize()
{
    int n = 0;
    if (!cache)
        n += 5;
    if (!params && !paramList)
        n += 9;
    if (!SpawnFlags)
        n += 1;
    if (!AttachedSObject_global_id && !AttachedSObject)
        n += 9;
    if (mfThinkName() && !think_procedure)
        n += 24;
    if (!mfSkillIndex())
        n += 1;
    if (!init_procedure && !mfInitName())
        n += 5;
    if (!ExData)
        n += 4;
    return n;
}

// Returns -1 when the key is not in the table. The kinds rely on this: each tries its own table
// first and falls back to this one, so a key present in both goes to the kind's field.
int CIdealObject::mfParseMapKey(const char* key, const char* value)
{
    return mfSetFieldByName(key, value, kCommonKeys, &gStage);
}


// Stores one value at the block's base plus the row's offset. IdealParseSaveValue goes first and,
// when it takes the value, ends the work; otherwise the text is read by field type. Types not
// handled here go to the engine's base parser.
void CIdealObject::mfParseFieldValue(void* block, const SFieldDesc* d, const char* text)
{
    if (!block || !d || !text)
        return;
    char* p = (char*)block + d->mnOffset;
    if (IdealParseSaveValue(this, p, d, text))
        return;
    IdealCheckListSurplus(this, d, text);
    char word[64];
    const char* s = text;
    switch (d->mnType) {
    case F_INT:
        *(int*)p = Clamp(AIInt(text), INT_MIN, INT_MAX);
        break;
    case F_BYTE:
    case F_CHAR:
        *(signed char*)p = (signed char)Clamp(AIInt(text), -128, 127);
        break;
    case F_UCHAR:
        *(unsigned char*)p = (unsigned char)Clamp(AIInt(text), 0, 255);
        break;
    case F_SHORT_INT:
        *(short*)p = (short)Clamp(AIInt(text), -32768, 32767);
        break;
    case F_FLOAT:
        *(float*)p = AIFloat(text);
        break;
    // Strings go to the world's store when there is a world and are copied otherwise; the
    // destructor frees neither.
    case F_LSTRING:
        *(const char**)p = world ? world->mfStoreString(text) : CopyString(text);
        break;
    case F_AI_NAME:
        if (world && NextListWord(text, word)) {
            // The same field type has two widths: staged fields are ints, fields inside the object
            // are shorts. Writing an int into the object would overwrite the neighbouring field.
            // Empty text leaves the old value.
            int v = world->mfGetStringIndex(word);
            if (d->mnBlock == FB_EXTRA)
                *(int*)p = v;
            else
                *(short*)p = (short)v;
        }
        break;
    case F_AI_NAME_LIST:
        if (!world)
            break;
        // Stops at the array's size or at the end of the text, whichever comes first. Elements not
        // reached keep their earlier value, which for lists initialised to 255 means unused.
        for (int i = 0; i < d->mnCount && (s = NextListWord(s, word)); i++)
            ((short*)p)[i] = (short)world->mfGetStringIndex(word);
        break;
    case F_UCHAR_LIST:
        for (int i = 0; i < d->mnCount && (s = NextListWord(s, word)); i++)
            ((unsigned char*)p)[i] = (unsigned char)Clamp(AIInt(word), 0, 255);
        break;
    default:
        CNorvaObject::mfParseFieldValue(block, d, text);
        break;
    }
}

// Looks the name up without regard to case in the template's list, not in the object's own. While
// a block is being read the two are the same, because mfParseAIBlock points myTemplate at the
// object.
SIdealParamNode* CIdealObject::mfFindParamNode(const char* pname)
{
    if (!pname || !myTemplate)
        return nullptr;
    for (SIdealParamNode* n = myTemplate->paramList; n; n = n->next)
        if (n->name && !strcasecmp(n->name, pname))
            return n;
    return nullptr;
}

void CIdealObject::mfParseAIBlock(CEntityDictionary* dict)
{
    if (!dict)
        return;
    // Loading the present header values first means that a key absent from the block leaves its
    // value as it was, rather than taking what the previous block left in the shared buffer.
    gStage.skill = mfSkillIndex();
    gStage.priority = mfPriority();
    gStage.subtype = mfSubType();
    gStage.type = mfType();
    gStage.think = mfThinkName();
    gStage.thinktime = mfThinkTime();
    gStage.init = mfInitName();
    gStage.datasize = mfDataSize();
    CIdealObject* keep = myTemplate;
    myTemplate = this;   // a block being read is its own template
    int n = dict->mnCount < dict->mnCapacity ? dict->mnCount : dict->mnCapacity;
    for (int i = 0; i < n; i++) {
        const char* key = dict->mEntries[i].mszKey;
        const char* value = dict->mEntries[i].mszValue;
        // A key is tried as a field first. One that no table knows becomes a parameter if it
        // starts with '&' and has a name behind it: "&speed" with "250" gives the node "speed"
        // holding 250. Other unknown keys are dropped without notice.
        if (mfParseMapKey(key, value) != -1 || key[0] != '&' || !key[1])
            continue;
        // A parameter given twice in a block reuses its node, so the last value wins and the list
        // holds each name once.
        SIdealParamNode* node = mfFindParamNode(key + 1);
        if (!node) {
            node = new SIdealParamNode();
            node->name = world ? world->mfStoreString(key + 1) : CopyString(key + 1);
            node->next = paramList;
            paramList = node;
        }
        node->value = AIFloat(value);
    }
    myTemplate = keep;
    // Staged ints are cut to one byte, not clamped: a priority of 200 becomes -56 and a think time
    // of 300 becomes 44.
    mfSetPriority(StageByte(gStage.priority, true));
    mfSetSubType(StageByte(gStage.subtype, true));
    mfSetType(StageByte(gStage.type, true));
    mfSetThinkTime(StageByte(gStage.thinktime, false));
    // Cleared before the setters that follow. A setter that packs its value into this word must
    // stay below this line, or its value would be lost.
    header3 = 0;
    mfSetSkillIndex(gStage.skill);
    mfSetThinkName(gStage.think);
    mfSetInitName(gStage.init);
    mfSetDataSize(StageByte(gStage.datasize, false));
    parent = nullptr;
    nextthink = 0;
    sameNameNext = nullptr;
}

// ---------------------------------------------------------------- protection and free

void CIdealObject::mfProtect()
{
    // The counter has five bits. Reaching 31 is fatal, because one more would wrap it to 0 and let
    // mfFree delete an object still in use; 30 nested calls are therefore the limit.
    int c = (mfCallCounter() + 1) & 31;
    mfSetCallCounter(c);
    if (c == 31)
        gpSystem->mfFatal("CIdealObject CallCounter overflow!");
}

// Ends one mfProtect. When the count reaches zero and a free was asked for meanwhile, the object
// is deleted here, so a caller must read whatever it still needs before this call. An extra call
// at zero does not go below zero.
void CIdealObject::mfUnProtect(const char* where)
{
    int c = mfCallCounter();
    if (c)
        mfSetCallCounter(--c);
    if (c == 0 && mfObjFree()) {
        if (world && GetVariableValue("ai_write_bot_log") != 0)
            world->mfLogPrintf("mfUnProtect used at: %s (%s line %i)\n", name ? name : "", where ? where : "unguarded",
                               0);
        mfFree();
    }
}

// Gives up one procedure reference. The caller's pointer is cleared and the procedure's parent
// link cut before the free, so the free cannot call back into this object. A procedure shared with
// others survives, as its mfFree only lowers the sharing count.
void CIdealObject::mfReleaseProcedure(CIdeal_Procedure_Object*& proc)
{
    if (!proc)
        return;
    CIdeal_Procedure_Object* p = proc;
    proc = nullptr;
    if (p->parent == this)
        p->parent = nullptr;
    p->mfFree();
}

// Called by a child that is being freed, so that no pointer to it stays behind. It only clears
// pointers and frees nothing; a kind with more child slots clears its own and then calls this one.
void CIdealObject::mfForgetChild(CIdealObject* child)
{
    if (!child)
        return;
    if (child->mfClassTag() == E_IO_Procedure) {
        if (child == init_procedure)
            init_procedure = nullptr;
        if (child == think_procedure)
            think_procedure = nullptr;
    }
    if (child->parent == this)
        child->parent = nullptr;
}

// Marks the object first and returns if it is under protection; the last mfUnProtect then calls
// again and the teardown runs. The kinds repeat this opening in their own mfFree, since they must
// make the same decision before taking their own parts down.
void CIdealObject::mfFree()
{
    TRACE_TRY
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    // The parent drops its pointers while this object is still whole, since mfForgetChild reads
    // its class tag.
    if (parent)
        parent->mfForgetChild(this);
    parent = nullptr;
    nextthink = -1;
    if (world) {
        int num = mfNum();
        // The number goes back only when the table holds this object there.
        if (mfIsTemplate()) {
            // Another object may already hold this number in the table; giving it back then would
            // free a number in use.
            if (num < IDEAL_MAX_OBJECTS && world->Templates && world->Templates[num] == this)
                world->mfGiveTemplateNum(num);
        } else if (num < IDEAL_MAX_OBJECTS && world->Objects && world->Objects[num] == this) {
            world->mfGiveObjectNum(num);
        }
        // Objects that named this one as their parent (the circumstances it
        // asked for) outlive it: they forget it, or freeing them later would
        // reach a deleted object.
        for (int i = 0; world->Objects && i < world->NOfObjects; i++)
            if (CIdealObject* o = world->Objects[i])
                if (o != this && o->parent == this)
                    o->parent = nullptr;
    }
    mfReleaseProcedure(think_procedure);
    mfSetThinkName(0);
    mfReleaseProcedure(init_procedure);
    mfSetInitName(0);
    kindLink.mfUnlink();
    thinkLink.mfUnlink();
    phaseLink.mfUnlink();
    // Nothing may touch the object after this line, so a kind's mfFree must do its own work first
    // and call this one last.
    delete this;
    TRACE_CATCH("CIdealObject::mfFree()")
}

// ---------------------------------------------------------------- think and set-up

void CIdealObject::mfRunThink()
{
    // Wakes a thinker taken from the wake list. One that is due later than the current time plus
    // kAIThinkLead is only put back; otherwise its procedure runs. Protection lets the procedure
    // free the object, which then goes at the end.
    TRACE_TRY
    mfProtect();
    thinkLink.mfUnlink();
    if (nextthink > 0 && think_procedure && !mfObjFree()) {
        if (nextthink > gPrGlobals.time + kAIThinkLead) {
            if (world)
                world->mfScheduleThink(this);
        } else {
            // Cleared before the call, so the object thinks again only if its procedure asks for
            // it by setting a new time.
            nextthink = 0;
            think_procedure->mfCall(this, nullptr);
            // A procedure may set nextthink directly or through mfSetNextThink. The latter has
            // already linked the object, and the empty-link test keeps it from being scheduled
            // twice.
            if (!mfObjFree() && nextthink > 0 && thinkLink.mfIsEmpty() && world)
                world->mfScheduleThink(this);
        }
    }
    mfUnProtect("CIdealObject::mfRunThink");
    TRACE_CATCH("CIdealObject::mfRunThink")
}

void CIdealObject::mfInit()
{
    TRACE_TRY
    mfProtect();
    if (init_procedure)
        init_procedure->mfCall(this, nullptr);
    mfUnProtect("CIdealObject::mfInit");
    TRACE_CATCH("CIdealObject::mfInit")
}

// Replaces any pending wake-up, since the old link is removed first. A time of zero or below stops
// the thinking.
void CIdealObject::mfSetNextThink(float time)
{
    thinkLink.mfUnlink();
    nextthink = time;
    if (time > 0 && world)
        world->mfScheduleThink(this);
}

// Unlinking first keeps an object that is set up twice from appearing twice in its kind's list.
// New objects go to the back.
void CIdealObject::mfSetup()
{
    int k = mfClassTag();
    if (world && k >= 0 && k < E_IO_Last_Object_Type) {
        kindLink.mfUnlink();
        kindLink.mfLinkBack(&world->LiveLists[k]);
    }
}

// The shared end of every kind's set-up. The order matters: children first, then the init and
// think procedures, then the kind list, then the init call, and the hash table last. The closing
// mfUnProtect may delete the object, so a caller who needs it afterwards must hold its own
// protection around mfSetup.
void CIdealObject::mfSetupCommon(int defaultDataSize, bool hashed)
{
    mfProtect();
    // Data size 0 asks for the kind's default and 31 asks for none. A circumstance, with default
    // 6, turns 0 into 6 units (24 atoms) and 31 into 0, while 3 stays 3. A kind that passes 0
    // keeps the size as read.
    if (defaultDataSize) {
        if (mfDataSize() == 0)
            mfSetDataSize(defaultDataSize);
        else if (mfDataSize() == 31)
            mfSetDataSize(0);
    }
    mfCreateChildren();
    if (world) {
        if (mfInitName() && !init_procedure)
            init_procedure = world->mfGetProcedureObject(world->mfGetString(mfInitName()), this);
        if (mfThinkName() && !think_procedure)
            think_procedure = world->mfGetProcedureObject(world->mfGetString(mfThinkName()), this);
        // In time order: the wake list is read from its head up to the
        // first thinker not yet due.
        if (think_procedure && mfThinkName()) {
            // The first think comes a tenth of a second after set-up.
            nextthink = gPrGlobals.time + 0.1f;
            world->mfScheduleThink(this);
        }
    }
    // The call names the base class because the kinds' mfSetup lead here; an unqualified call
    // would go round in a circle.
    CIdealObject::mfSetup();
    mfInit();
    // An object its init procedure has just freed must not enter the table, and bit 1 of the spawn
    // flags keeps an object out on purpose. The newest object takes the slot from whoever held it.
    if (hashed && world && !(SpawnFlags & 1) && !mfObjFree())
        world->ObjectCache[mfHashSlot()] = (short)mfNum();
    mfUnProtect("CIdealObject::mfSetup");
}

// All three fields are cleared first, so a refused entity leaves the object attached to nothing.
// An entity is accepted only when the server's table holds it at its own number; the stored id and
// number later let mfGetAttached detect a stale pointer.
void CIdealObject::mfAttachEntity(CSObject* entity)
{
    AttachedSObject = nullptr;
    AttachedSObject_global_id = 0;
    mfSetAttachedNum(0);
    if (!entity || entity->s.Id < 0 || entity->s.Id >= MAX_OBJECTS || gServer.mpObjects[entity->s.Id] != entity)
        return;
    AttachedSObject = entity;
    AttachedSObject_global_id = entity->global_id;
    mfSetAttachedNum(entity->s.Id);
}

// Checks the entity at each call and forgets the pointer once the slot is freed or reused, so
// callers should use this instead of the raw field.
CSObject* CIdealObject::mfGetAttached()
{
    if (AttachedSObject && !IdealLiveEntity(AttachedSObject, mfAttachedNum(), AttachedSObject_global_id))
        AttachedSObject = nullptr;
    return AttachedSObject;
}

// ---------------------------------------------------------------- lookups

CIdealObject* CIdealObject::mfFindObject(const char* oname, CSObject* entity, int kind, bool useCache)
{
    if (!world)
        return nullptr;
    int h = IdealNameHash(oname);
    CIdealObject* found = nullptr;
    if (useCache && cache)
        found = cache->mfFind(oname, entity, kind, h);
    if (!found)
        found = world->mfFindObject(oname, entity, kind, h);
    if (found && useCache) {
        if (!cache) {
            cache = CIdealObjectCache::mfCreate(CacheSize);
            cache->mpOwner = this;
        }
        cache->mfInsert(found, h);
    }
    return found;
}

// Returns the named circumstance with its value brought up to date, creating it when it does not
// exist. Without a template, or when its set-up or its calculation frees it, the result is null.
// Creation makes this object the parent.
CIdeal_Circumstance_Object* CIdealObject::mfGetCircumstance(const char* cname, CSObject* entity)
{
    if (!world)
        return nullptr;
    CIdealObject* o = mfFindObject(cname, entity, E_IO_Circumstance, true);
    if (!o) {
        o = world->mfNewObject(E_IO_Circumstance);
        if (!o)
            return nullptr;
        o->name = world->mfStoreString(cname);
        o->hash = (unsigned char)IdealNameHash(o->name);
        if (!world->mfFillObjectFromTemplate(o)) {
            o->mfFree();
            return nullptr;
        }
        // Must come before mfSetup, because the entity is part of the hash slot the object is
        // entered under.
        o->mfAttachEntity(entity);
        o->parent = this;
        o->mfProtect();
        o->mfSetup();
        // The flag is read while protection still holds; after mfUnProtect a freed object can no
        // longer be asked.
        bool freed = o->mfObjFree();
        o->mfUnProtect("CIdealObject::mfGetCircumstance");
        if (freed)
            return nullptr;
    }
    CIdeal_Circumstance_Object* c = static_cast<CIdeal_Circumstance_Object*>(o);
    // Calculating the value may free the circumstance. Protection keeps it readable for the test
    // and the log text below.
    c->mfProtect();
    c->mfGetValue();
    if (c->mfObjFree()) {
        if (GetVariableValue("ai_write_bot_log") != 0 || GetVariableValue("ai_write_bot_errors") != 0) {
            char a[256], b[256];
            c->mfGetDescription(a, sizeof a);
            mfGetDescription(b, sizeof b);
            world->mfLogPrintf("Deleting of circumstance in the mfGetCircumstance function: Circumstance=%s, obj=0x%p; called from %s\n", a, (void*)c, b);
            world->mfErrPrintf("Deleting of circumstance in the mfGetCircumstance function: Circumstance=%s, obj=0x%p; called from %s\n", a, (void*)c, b);
        }
        c->mfUnProtect("CIdealObject::mfGetCircumstance");
        return nullptr;
    }
    c->mfUnProtect("CIdealObject::mfGetCircumstance");
    // The entity may have vanished, or the calculation may have changed the attachment; the
    // circumstance is then no answer for the entity asked about. A null entity skips this test.
    return !entity || c->mfGetAttached() == entity ? c : nullptr;
}

// Threads the live circumstances of one name through sameNameNext and returns the first. The links
// are rewritten at each call and are not maintained when an object is freed, so walk the chain at
// once and do not keep it.
CIdeal_Circumstance_Object* CIdealObject::mfGetCircumstanceChain(const char* cname)
{
    if (!world)
        return nullptr;
    CIdealObject* first = world->mfFindInKindList(cname, nullptr, E_IO_Circumstance);
    for (CIdealObject* c = first; c;) {
        CIdealObject* next = world->mfFindNextObject(E_IO_Circumstance, cname, nullptr, c);
        c->sameNameNext = next;
        c = next;
    }
    return static_cast<CIdeal_Circumstance_Object*>(first);
}

// Works like mfGetCircumstance without the entity and without a value to refresh. A sentence
// already marked for freeing is reported as missing, though it still exists while it is protected.
CIdeal_Sentence_Object* CIdealObject::mfGetSentence(const char* sname)
{
    if (!world)
        return nullptr;
    CIdealObject* o = mfFindObject(sname, nullptr, E_IO_Sentence, true);
    if (!o) {
        o = world->mfNewObject(E_IO_Sentence);
        if (!o)
            return nullptr;
        o->name = world->mfStoreString(sname);
        o->hash = (unsigned char)IdealNameHash(o->name);
        if (!world->mfFillObjectFromTemplate(o)) {
            o->mfFree();
            return nullptr;
        }
        o->parent = this;
        o->mfProtect();
        o->mfSetup();
        bool freed = o->mfObjFree();
        o->mfUnProtect("CIdealObject::mfGetSentence");
        if (freed)
            return nullptr;
    }
    return o->mfObjFree() ? nullptr : static_cast<CIdeal_Sentence_Object*>(o);
}

// ---------------------------------------------------------------- variables

SIdealDataAtom* CIdealObject::mfAtom(int atom)
{
    // Four atoms make a unit: with size 2 the valid atoms are 0 to 7, and atom 7 is unit 1,
    // element 3. The storage is allocated zeroed at the first access, even a read. Null for a bad
    // index makes the getters below return 0 and the setters do nothing.
    int size = mfDataSize();
    if (size <= 0 || atom < 0 || atom >= size * 4)
        return nullptr;
    if (!mData)
        mData = (SIdealDataUnit*)calloc(size, sizeof(SIdealDataUnit));
    return mData ? &mData[atom >> 2].a[atom & 3] : nullptr;
}

// These accessors view the same storage in different widths without converting: an atom written as
// a float must be read as a float. Byte and half numbers are masked, so byte 5 means byte 1.
int   CIdealObject::mfGetVarInt(int atom) { SIdealDataAtom* a = mfAtom(atom); return a ? a->i : 0; }
void  CIdealObject::mfSetVarInt(int atom, int v) { if (SIdealDataAtom* a = mfAtom(atom)) a->i = v; }
float CIdealObject::mfGetVarFloat(int atom) { SIdealDataAtom* a = mfAtom(atom); return a ? a->f : 0; }
void  CIdealObject::mfSetVarFloat(int atom, float v) { if (SIdealDataAtom* a = mfAtom(atom)) a->f = v; }
int   CIdealObject::mfGetVarByte(int atom, int b) { SIdealDataAtom* a = mfAtom(atom); return a ? a->b[b & 3] : 0; }
void  CIdealObject::mfSetVarByte(int atom, int b, int v) { if (SIdealDataAtom* a = mfAtom(atom)) a->b[b & 3] = (unsigned char)v; }
int   CIdealObject::mfGetVarShort(int atom, int h) { SIdealDataAtom* a = mfAtom(atom); return a ? (unsigned short)a->h[h & 1] : 0; }
void  CIdealObject::mfSetVarShort(int atom, int h, int v) { if (SIdealDataAtom* a = mfAtom(atom)) a->h[h & 1] = (short)v; }

// A handle: (slot or Num) + 1 in the low 11 bits, the low 21 bits of the
// global id above them; 0 none.
static int MakeHandle(int slot, int id) { return (slot + 1) | (int)(((unsigned)id & 0x1FFFFF) << 11); }

// Stores a checkable handle instead of a pointer, so a variable may outlive its entity. Slot 5
// with global id 3 gives 6 + 3 * 2048 = 6150; the added 1 keeps slot 0 apart from the empty value
// 0.
void CIdealObject::mfSetVarEntity(int atom, CSObject* e)
{
    mfSetVarInt(atom, e && e->s.Id >= 0 && e->s.Id < MAX_OBJECTS ? MakeHandle(e->s.Id, e->global_id) : 0);
}

// Undoes the handle and returns the entity only if the slot is in use and its id agrees in the low
// 21 bits. Handle 0 decodes to slot -1 and gives null.
CSObject* CIdealObject::mfGetVarEntity(int atom)
{
    int h = mfGetVarInt(atom);
    int slot = (h & 2047) - 1;
    if (slot < 0 || slot >= MAX_OBJECTS)
        return nullptr;
    CSObject* o = gServer.mpObjects[slot];
    if (!o || o->freed || (((unsigned)o->global_id & 0x1FFFFF) != ((unsigned)h >> 11)))
        return nullptr;
    return o;
}

// The same handle with the object's number in place of the slot. It is resolved through the
// world's Objects table, which does not hold templates.
void CIdealObject::mfSetVarObject(int atom, CIdealObject* obj)
{
    mfSetVarInt(atom, obj && obj->mfNum() < IDEAL_MAX_OBJECTS ? MakeHandle(obj->mfNum(), obj->global_id) : 0);
}

CIdealObject* CIdealObject::mfGetVarObject(int atom)
{
    int h = mfGetVarInt(atom);
    int num = (h & 2047) - 1;
    if (!world || !world->Objects || num < 0 || num >= IDEAL_MAX_OBJECTS)
        return nullptr;
    CIdealObject* o = world->Objects[num];
    // An object marked for freeing already counts as gone, even while protection keeps it in the
    // table.
    if (!o || o->mfObjFree() || (((unsigned)o->global_id & 0x1FFFFF) != ((unsigned)h >> 11)))
        return nullptr;
    return o;
}

// The tag is tested before the cast, since the variable may hold an object of another kind.
CIdeal_Circumstance_Object* CIdealObject::mfGetVarCircumstance(int atom)
{
    CIdealObject* o = mfGetVarObject(atom);
    return o && o->mfClassTag() == E_IO_Circumstance ? static_cast<CIdeal_Circumstance_Object*>(o) : nullptr;
}

// ---------------------------------------------------------------- parameters

void CIdealObject::mfBindParams(const SProcedureParamRow* table)
{
    // Joins a procedure's parameter table with the values read from the AI file. Everything is
    // stored in the template, so all objects sharing it see the same parameters.
    CIdealObject* t = myTemplate;
    if (!table || !table->name || !t)
        return;
    // The array needs the highest index plus one: rows with indices 0 and 2 need three entries,
    // and entry 1 stays 0. Indices above 254 are skipped so that the count fits the unsigned char
    // NOfVars.
    int count = 0;
    for (const SProcedureParamRow* r = table; r->name; r++)
        if (r->index >= 0 && r->index <= 254 && r->index + 1 > count)
            count = r->index + 1;
    // An array too small for this table is dropped and made anew; a large enough one is reused.
    // All used entries are cleared before the table is applied.
    if (t->NOfVars < count) {
        delete[] t->params;
        t->params = nullptr;
    }
    if (!t->params)
        t->params = new float[count > t->NOfVars ? count : t->NOfVars]();
    t->NOfVars = (unsigned char)count;
    memset(t->params, 0, count * sizeof(float));
    for (const SProcedureParamRow* r = table; r->name; r++) {
        if (r->index < 0 || r->index > 254)
            continue;
        SIdealParamNode* n = nullptr;
        // A node left by an '&' key keeps the value from the file; the table's default serves only
        // for a name that has no node yet.
        for (SIdealParamNode* p = t->paramList; p && !n; p = p->next)
            if (p->name && !strcasecmp(p->name, r->name))
                n = p;
        if (!n) {
            n = new SIdealParamNode();
            // The name is borrowed from the table, not copied, so the table must live as long as
            // the template.
            n->name = r->name;
            n->value = r->def;
            n->next = t->paramList;
            t->paramList = n;
        }
        n->index = (unsigned short)r->index;
        t->params[r->index] = n->value;
    }
}

float CIdealObject::mfGetParam(int index)
{
    CIdealObject* t = myTemplate;
    return t && t->params && index >= 0 && index < t->NOfVars ? t->params[index] : 0;
}

// Writes into the template, so the change reaches every object that shares it. An index outside
// the bound table is ignored here and reads as 0 in mfGetParam.
void CIdealObject::mfSetParam(int index, float value)
{
    CIdealObject* t = myTemplate;
    if (t && t->params && index >= 0 && index < t->NOfVars)
        t->params[index] = value;
}

// ---------------------------------------------------------------- diagnostics

bool CIdealObject::mfGetDescription(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return false;
    // snprintf returns the length it would have needed, so n can pass the buffer's size. The
    // helper below tests for that before each addition and writes nothing once the text is full.
    int n = snprintf(buffer, size, "%s(%i); %s%s", GetKindName(mfClassTag()), mfClassTag(), mfObjFree() ? "FREE! " : "",
                     mfIsTemplate() && !mfUsingCounter() ? "UNUSED! " : "");
    auto add = [&](const char* fmt, auto... a) {
        if (n >= 0 && n < size)
            n += snprintf(buffer + n, size - n, fmt, a...);
    };
    if (name)
        add("%25s; ", name);
    add("ID=%3i; Num=%3i; ", global_id, mfNum());
    add("Ty=%2i; STy=%2i; ", mfType(), mfSubType());
    if (CSObject* e = mfGetAttached())
        if (e->classname)
            add("AO=%s;", e->classname);
    return true;
}

// Writes to the bot log only while ai_write_bot_log is on, and folds long text into several lines.
// A message under 70 characters goes out as it is, so it must bring its own line end; folded lines
// each get one. Text beyond 2000 characters is cut.
void CIdealObject::mfLogPrintf(const char* fmt, ...)
{
    if (!world || GetVariableValue("ai_write_bot_log") == 0 || !fmt)
        return;
    char msg[2001];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    int len = (int)strlen(msg);
    if (len < 70) {
        world->mfLogPrintf("%s", msg);
        return;
    }
    int s = 0;
    bool first = true;
    while (s < len) {
        int end = -1;
        bool keep = false;
        // Breaks at the first suitable character 55 to 79 places after the line's start, or after
        // exactly 60 characters if there is none. With a blank at place 57, the first line is
        // characters 0 to 56 and the next begins at 58.
        for (int i = s + 55; i <= s + 79 && i < len; i++) {
            char c = msg[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '-' || c == '=' || c == '+' || c == '\\' || c == '/') {
                end = i;
                keep = c == '\\' || c == '/' || c == '-' || c == '+';
                break;
            }
        }
        int lineEnd, next;
        if (end < 0) {
            lineEnd = s + 60 < len ? s + 60 : len;
            next = lineEnd;
        } else {
            // A kept character closes this line and is printed again at the head of the next.
            // Since a break lies at least 55 places on, the start still moves forward each time
            // and the loop ends.
            lineEnd = keep ? end + 1 : end;
            next = keep ? end : end + 1;
        }
        if (first)
            world->mfLogPrintf("%.*s\n", lineEnd - s, msg + s);
        else
            world->mfLogContinuation("%.*s\n", lineEnd - s, msg + s);
        first = false;
        s = next;
    }
}

// ---------------------------------------------------------------- kinds

CIdeal_Instruction_Object::CIdeal_Instruction_Object()
{
    // 255 marks an unused entry, because 0 is a value the AI file can give. The size estimate
    // reads the same mark.
    memset(eventtypes, 255, sizeof eventtypes);
    memset(eventsubtypes, 255, sizeof eventsubtypes);
    for (CEvent_ss& r : rows)
        r.owner = this;
}
CClassInfo* CIdeal_Instruction_Object::mfGetType() { return &msClassInfo; }
int CIdeal_Instruction_Object::mfParseMapKey(const char* key, const char* value)
{
    int r = mfSetFieldByName(key, value, kInstructionKeys, nullptr);
    return r == -1 ? CIdealObject::mfParseMapKey(key, value) : r;
}
// Copies the values read from the file and nothing that belongs to one object: child pointers,
// dispatch rows and links are left out, and the copy builds its own in mfSetup. The tag test
// guards the cast.
void CIdeal_Instruction_Object::mfCopyKindFieldsTo(CIdealObject* obj)
{
    if (!obj || obj->mfClassTag() != E_IO_Instruction)
        return;
    auto* o = static_cast<CIdeal_Instruction_Object*>(obj);
    o->NOfProcessing_Events = NOfProcessing_Events;
    memcpy(o->eventtypes, eventtypes, sizeof eventtypes);
    memcpy(o->eventsubtypes, eventsubtypes, sizeof eventsubtypes);
    memcpy(o->sentences, sentences, sizeof sentences);
}
// Only a live instruction is registered for events; a template must not receive any. Empty rows
// are not inserted.
void CIdeal_Instruction_Object::mfSetup()
{
    if (!mfIsTemplate() && world) {
        NOfProcessing_Events = FillDispatchRows(rows, this, eventtypes, eventsubtypes);
        for (CEvent_ss& r : rows)
            if (r.count)
                world->EventSpammer.mfInsert(&r);
    }
    mfSetupCommon(0, false);
}

// Makes one sentence for each named slot that is still empty, so a second call adds no duplicates.
// The parent is set after the set-up, so the sentence's init procedure runs without one. A
// sentence freed during set-up leaves its slot empty.
void CIdeal_Instruction_Object::mfCreateChildren()
{
    if (!world)
        return;
    for (int i = 0; i < 4; i++) {
        if (!sentences[i] || Sentences[i])
            continue;
        auto* s = static_cast<CIdeal_Sentence_Object*>(world->mfNewObject(E_IO_Sentence));
        if (!s)
            continue;
        s->name = world->mfGetString(sentences[i]);
        if (s->name)
            s->hash = (unsigned char)IdealNameHash(s->name);
        world->mfFillObjectFromTemplate(s);
        s->mfProtect();
        s->mfSetup();
        bool freed = s->mfObjFree();
        s->mfUnProtect("CIdeal_Instruction_Object::mfCreateChildren");
        if (freed)
            continue;
        Sentences[i] = s;
        s->parent = this;
    }
}

// The rows leave the dispatcher first, so no event arrives during the teardown. Each slot is
// cleared and the child's parent link cut before the child is freed, which keeps the child from
// calling back; a child under protection outlives this object.
void CIdeal_Instruction_Object::mfFree()
{
    TRACE_TRY
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    if (!mfIsTemplate()) {
        if (world)
            for (CEvent_ss& r : rows)
                world->EventSpammer.mfClearRow(&r);
        for (CIdeal_Sentence_Object*& s : Sentences) {
            CIdeal_Sentence_Object* child = s;
            s = nullptr;
            if (!child)
                continue;
            if (child->parent == this)
                child->parent = nullptr;
            child->mfFree();
        }
    }
    CIdealObject::mfFree();
    TRACE_CATCH("CIdeal_Instruction_Object::mfFree()")
}

void CIdeal_Instruction_Object::mfForgetChild(CIdealObject* child)
{
    for (CIdeal_Sentence_Object*& s : Sentences)
        if (s && s == child)
            s = nullptr;
    CIdealObject::mfForgetChild(child);
}

// The owning objective's entry procedure sees the event first, then each sentence adds its
// operation to the world's list. If that procedure frees this instruction, protection delays the
// teardown, so the sentence slots remain valid during the loop.
void CIdeal_Instruction_Object::mfHandleEvent(CWorld_Event* event)
{
    mfProtect();
    if (parent && parent->mfClassTag() == E_IO_Objective)
        static_cast<CIdeal_Objective_Object*>(parent)->mfProcessingEvent(event, this);
    if (world)
        for (int i = 0; i < 4; i++)
            if (sentences[i] && Sentences[i])
                Sentences[i]->mfPutChildsPossibleOperation(event, this, &world->OperationList);
    mfUnProtect("CIdeal_Instruction_Object::mfHandleEvent");
}

CIdeal_Sentence_Object::CIdeal_Sentence_Object() { CacheSize = 5; }
CClassInfo* CIdeal_Sentence_Object::mfGetType() { return &msClassInfo; }
int CIdeal_Sentence_Object::mfParseMapKey(const char* key, const char* value)
{
    int r = mfSetFieldByName(key, value, kSentenceKeys, nullptr);
    return r == -1 ? CIdealObject::mfParseMapKey(key, value) : r;
}
void CIdeal_Sentence_Object::mfCopyKindFieldsTo(CIdealObject* obj)
{
    if (!obj || obj->mfClassTag() != E_IO_Sentence)
        return;
    auto* o = static_cast<CIdeal_Sentence_Object*>(obj);
    o->sentenceprocedure = sentenceprocedure;
    o->sentflags = sentflags;
}
// Two fields differ only in case: sentenceprocedure is the name read from the file,
// SentenceProcedure the object bound to it here. It is bound before mfSetupCommon, so the init
// procedure already finds it.
void CIdeal_Sentence_Object::mfSetup()
{
    if (world && !mfIsTemplate() && sentenceprocedure && !SentenceProcedure)
        SentenceProcedure = world->mfGetProcedureObject(sentenceprocedure, this);
    mfSetupCommon(0, false);
}

void CIdeal_Sentence_Object::mfFree()
{
    TRACE_TRY
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    mfReleaseProcedure(SentenceProcedure);
    sentenceprocedure = nullptr;
    chosen_operation = nullptr;
    CIdealObject::mfFree();
    TRACE_CATCH("CIdeal_Sentence_Object::mfFree()")
}

void CIdeal_Sentence_Object::mfForgetChild(CIdealObject* child)
{
    if (child && child == SentenceProcedure)
        SentenceProcedure = nullptr;
    CIdealObject::mfForgetChild(child);
}

// Starts a fresh operation for this sentence and forgets the one chosen earlier. Without a list
// the operation is returned but linked nowhere. Null means there was no world or no operation
// could be made.
SPossibleOperation* CIdeal_Sentence_Object::mfPutChildsPossibleOperation(CWorld_Event* event,
                                                                         CIdeal_Instruction_Object*, SListLink* list)
{
    chosen_operation = nullptr;
    if (!world)
        return nullptr;
    // The actor is the subject only while its slot still holds it.
    CSObject* subject = nullptr;
    if (event) {
        event->mfCheckActors();
        subject = event->actor;
    }
    SPossibleOperation* op = world->mfAddPossibleOperation(event, this, nullptr, 3, subject, 0, 0, nullptr);
    if (!op)
        return nullptr;
    if (list)
        op->sibling.mfLinkBack(list);
    return op;
}

// Runs the bound procedure with the event of the chosen operation, or with null when none was
// chosen. The choice is dropped afterwards, so a later run does not use an old operation. An
// exception is noted in the system's history and passed on.
void CIdeal_Sentence_Object::mfRunSentence()
{
    if (!sentenceprocedure || !SentenceProcedure)
        return;
    mfProtect();
    try {
        CWorld_Event* source = chosen_operation ? chosen_operation->event : nullptr;
        if (world && GetVariableValue("ai_write_bot_log") != 0 && GetVariableValue("ai_sentence_logout") != 0) {
            static char d[16000];
            DescribeOperation(d, sizeof d, chosen_operation);
            world->mfLogPrintf("Run sentence :%s; Ty=%i; ST=%i; %s\n", name ? name : "", mfType(), mfSubType(), d);
            if (chosen_operation && GetVariableValue("ai_ophistory") != 0)
                world->mfLogOperationHistory(chosen_operation);
            world->mfLogDiscardedAlternatives(chosen_operation);
        }
        SentenceProcedure->mfCall(this, source);
        chosen_operation = nullptr;
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CIdeal_Sentence_Object::mfRunSentence");
        throw;
    }
    mfUnProtect("CIdeal_Sentence_Object::mfRunSentence");
}

CIdeal_Objective_Object::CIdeal_Objective_Object() { CacheSize = 5; }
CClassInfo* CIdeal_Objective_Object::mfGetType() { return &msClassInfo; }
int CIdeal_Objective_Object::mfParseMapKey(const char* key, const char* value)
{
    int r = mfSetFieldByName(key, value, kObjectiveKeys, nullptr);
    return r == -1 ? CIdealObject::mfParseMapKey(key, value) : r;
}
void CIdeal_Objective_Object::mfCopyKindFieldsTo(CIdealObject* obj)
{
    if (!obj || obj->mfClassTag() != E_IO_Objective)
        return;
    auto* o = static_cast<CIdeal_Objective_Object*>(obj);
    memcpy(o->instructions, instructions, sizeof instructions);
    memcpy(o->rules, rules, sizeof rules);
    // Circumstances come only from the objective's own block.
    o->gettargetsfild_procedure_name = gettargetsfild_procedure_name;
    o->autorun_procedure_name = autorun_procedure_name;
    o->check_procedure_name = check_procedure_name;
    o->processing_of_child_procedure_name = processing_of_child_procedure_name;
    o->event_entry_procedure_name = event_entry_procedure_name;
}
// Binds each named procedure that is not bound yet, and does so before mfSetupCommon creates the
// children and runs the init procedure. The default data size of 2 units gives an objective 8
// atoms.
void CIdeal_Objective_Object::mfSetup()
{
    if (world && !mfIsTemplate()) {
        auto bind = [&](CIdeal_Procedure_Object*& p, const char* name) {
            if (name && !p)
                p = world->mfGetProcedureObject(name, this);
        };
        bind(gettargetsfild_procedure, world->mfGetString(gettargetsfild_procedure_name));
        bind(autorun_procedure, world->mfGetString(autorun_procedure_name));
        bind(check_procedure, check_procedure_name);
        bind(processing_of_child_procedure, world->mfGetString(processing_of_child_procedure_name));
        bind(event_entry_procedure, world->mfGetString(event_entry_procedure_name));
        // The first objective set up in a world without one becomes the main one.
        if (!world->main_objective)
            world->mfSetMainObjective(this);
    }
    mfSetupCommon(2, true);
}

// Makes a named child of a kind: filled from its template when there is one,
// set up under protection; null when it was freed meanwhile.
static CIdealObject* MakeNamedChild(CIdeal_AI_World* world, int kind, short nameIndex, CIdealObject* parent,
                                    bool parentFirst)
{
    // Unlike mfGetCircumstance, this keeps a child that has no template.
    CIdealObject* c = world->mfNewObject(kind);
    if (!c)
        return nullptr;
    c->name = world->mfGetString(nameIndex);
    if (c->name)
        c->hash = (unsigned char)IdealNameHash(c->name);
    world->mfFillObjectFromTemplate(c);
    // With parentFirst the child's own set-up and init procedure can already reach the parent;
    // otherwise they run with none.
    if (parentFirst)
        c->parent = parent;
    c->mfProtect();
    c->mfSetup();
    bool freed = c->mfObjFree();
    c->mfUnProtect("CIdealObject::mfCreateChildren");
    if (freed)
        return nullptr;
    c->parent = parent;
    return c;
}

// Fills the named slots that are empty. The NOf counters hold the highest slot used plus one, not
// the number of children: with names in slots 0 and 2 the counter is 3. Slots below it can be null
// and must be tested.
void CIdeal_Objective_Object::mfCreateChildren()
{
    if (!world || mfIsTemplate())
        return;
    for (int i = 0; i < 6; i++)
        if (instructions[i] && !Instructions[i]) {
            Instructions[i] = static_cast<CIdeal_Instruction_Object*>(
                MakeNamedChild(world, E_IO_Instruction, instructions[i], this, true));
            NOfInstructions = i + 1;
        }
    for (int i = 0; i < 4; i++)
        if (rules[i] && !Rules[i]) {
            Rules[i] = static_cast<CIdeal_Rule_Object*>(MakeNamedChild(world, E_IO_Rule, rules[i], this, false));
            if (Rules[i])
                NOfRules = i + 1;
        }
    for (int i = 0; i < 4; i++) {
        if (!circumstances[i] || Circumstances[i])
            continue;
        const char* cname = world->mfGetString(circumstances[i]);
        CIdealObject* shared = cname ? world->mfFindObjectByName(cname, nullptr, E_IO_Circumstance) : nullptr;
        // An existing circumstance of this name that belongs to no entity is shared. Its parent
        // stays the object that made it, which is how mfFree knows not to free it from here.
        if (shared && !shared->AttachedSObject && !shared->mfObjFree())
            Circumstances[i] = static_cast<CIdeal_Circumstance_Object*>(shared);
        else
            Circumstances[i] = static_cast<CIdeal_Circumstance_Object*>(
                MakeNamedChild(world, E_IO_Circumstance, circumstances[i], this, false));
        NOfCircumstances = i + 1;
    }
}

// Asks the check procedure whether the objective is finished. Zero means it goes on; any other
// result is reported to the parent objective, and then this objective is freed and the result
// returned.
int CIdeal_Objective_Object::mfCheck()
{
    int result = 0;
    int step = 0;
    mfProtect();
    try {
        if (CIdeal_Procedure_Object* p = check_procedure) {
            step = 1;
            // The procedure is protected on its own account because ResultFrame is read after
            // mfCall has returned, when the call's own protection is over.
            p->mfProtect();
            p->mfCall(this, nullptr);
            result = p->ResultFrame.i_result;
            if (result) {
                step = 2;
                if (GetVariableValue("ai_write_bot_log") != 0 && GetVariableValue("ai_objective_logout") != 0 && world) {
                    if (p->ResultFrame.s_result)
                        world->mfLogPrintf("Completion of the objective %s, result = %i (%s)\n", name ? name : "", result,
                                           p->ResultFrame.s_result);
                    else
                        world->mfLogPrintf("Completion of the objective %s, result = %i\n", name ? name : "", result);
                }
                CIdeal_Objective_Object* up = parent_objective;
                // The parent is looked up in the list of live objectives before it is called,
                // because the pointer alone does not show whether it still exists.
                if (up && world && world->mfIsInKindList(up, E_IO_Objective))
                    up->mfProcessingOfChild(result, this);
                // This only sets the mark, since the objective is protected here. The teardown
                // follows at the last mfUnProtect, after the result has been taken into a local.
                mfFree();
            }
            p->mfUnProtect("CIdeal_Objective_Object::mfCheck");
        }
    } catch (...) {
        if (gpSystem) {
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_Objective_Object::mfCheck", step);
            gpSystem->mfPushHistory("%s", name ? name : "");
        }
        throw;
    }
    mfUnProtect(name ? name : "");
    return result;
}

void CIdeal_Objective_Object::mfProcessingOfChild(int result, CIdeal_Objective_Object* child)
{
    mfProtect();
    // The outcome is handed over as a local event: the result in i_command, the child in data. The
    // child is only lent, and data is cleared before the event is destroyed.
    CWorld_Event e;
    e.event_type = 27;
    e.event_sub_type = 0;
    e.i_command = result;
    e.data = child;
    if (processing_of_child_procedure)
        processing_of_child_procedure->mfCall(this, &e);
    e.data = nullptr;
    mfUnProtect("CIdeal_Objective_Object::mfProcessingOfChild");
}

void CIdeal_Objective_Object::mfProcessingEvent(CWorld_Event* event, CIdeal_Instruction_Object*)
{
    mfProtect();
    if (event && event_entry_procedure)
        event_entry_procedure->mfCall(this, event);
    mfUnProtect("CIdeal_Objective_Object::mfProcessingEvent");
}

void CIdeal_Objective_Object::mfGetTargetsFild()
{
    mfProtect();
    if (gettargetsfild_procedure)
        gettargetsfild_procedure->mfCall(this, nullptr);
    mfUnProtect("CIdeal_Objective_Object::mfGetTargetsFild");
}

// Returns the target only if its stored reference still fits the pointer, and clears both
// otherwise, so a vanished item is not tested again at each call.
CSObject* CIdeal_Objective_Object::mfGetTargItem()
{
    CSObject* o = TargetsFild.TargItemRef.mfCheck(TargetsFild.TargItem);
    if (!o)
        STargetsFild::mfSet(TargetsFild.TargItem, TargetsFild.TargItemRef, nullptr);
    return o;
}

CSObject* CIdeal_Objective_Object::mfGetEnemy()
{
    CSObject* o = TargetsFild.EnemyRef.mfCheck(TargetsFild.Enemy);
    // An enemy must also have a player state. One that has lost it is forgotten just like one that
    // has gone.
    if (!o || !o->ps) {
        STargetsFild::mfSet(TargetsFild.Enemy, TargetsFild.EnemyRef, nullptr);
        return nullptr;
    }
    return o;
}

void CIdeal_Objective_Object::mfAutorun()
{
    if (autorun_procedure)
        autorun_procedure->mfCall(this, nullptr);
}

// Leaves the world's records first, then frees its children, then its procedures, then the base
// part. Only children whose parent is this objective are freed; a circumstance shared from
// elsewhere just loses its place in the slot.
void CIdeal_Objective_Object::mfFree()
{
    TRACE_TRY
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    if (world && !mfIsTemplate())
        world->mfForgetObjective(this);
    // A child under protection outlives this object: it forgets its parent first.
    auto freeOwn = [this](CIdealObject* c) {
        if (c && c->parent == this) {
            c->parent = nullptr;
            c->mfFree();
        }
    };
    for (CIdeal_Instruction_Object*& c : Instructions) {
        CIdealObject* x = c;
        c = nullptr;
        freeOwn(x);
    }
    for (CIdeal_Rule_Object*& c : Rules) {
        CIdealObject* x = c;
        c = nullptr;
        freeOwn(x);
    }
    for (CIdeal_Circumstance_Object*& c : Circumstances) {
        CIdealObject* x = c;
        c = nullptr;
        freeOwn(x);
    }
    for (CIdeal_Procedure_Object** p : {&gettargetsfild_procedure, &autorun_procedure, &check_procedure,
                                        &event_entry_procedure, &processing_of_child_procedure})
        mfReleaseProcedure(*p);
    gettargetsfild_procedure_name = autorun_procedure_name = 0;
    event_entry_procedure_name = processing_of_child_procedure_name = 0;
    check_procedure_name = nullptr;
    CIdealObject::mfFree();
    TRACE_CATCH("CIdeal_Objective_Object::mfFree()")
}
// Takes more than children: another objective may be known here as the parent, the previous or the
// previous main one, and those links are cleared as well.
void CIdeal_Objective_Object::mfForgetChild(CIdealObject* child)
{
    if (!child)
        return;
    if (child == parent_objective)
        parent_objective = nullptr;
    if (child == prev_objective)
        prev_objective = nullptr;
    if (child == prev_main_objective)
        prev_main_objective = nullptr;
    for (CIdeal_Procedure_Object** p : {&gettargetsfild_procedure, &autorun_procedure, &check_procedure,
                                        &event_entry_procedure, &processing_of_child_procedure})
        if (*p == child)
            *p = nullptr;
    for (CIdeal_Instruction_Object*& c : Instructions)
        if (c == child)
            c = nullptr;
    for (CIdeal_Rule_Object*& c : Rules)
        if (c == child)
            c = nullptr;
    for (CIdeal_Circumstance_Object*& c : Circumstances)
        if (c == child)
            c = nullptr;
    CIdealObject::mfForgetChild(child);
}

CIdeal_Rule_Object::CIdeal_Rule_Object()
{
    CacheSize = 5;
    memset(senttypes, 255, sizeof senttypes);
    memset(sentsubtypes, 255, sizeof sentsubtypes);
}
CClassInfo* CIdeal_Rule_Object::mfGetType() { return &msClassInfo; }
int CIdeal_Rule_Object::mfParseMapKey(const char* key, const char* value)
{
    int r = mfSetFieldByName(key, value, kRuleKeys, nullptr);
    return r == -1 ? CIdealObject::mfParseMapKey(key, value) : r;
}
void CIdeal_Rule_Object::mfCopyKindFieldsTo(CIdealObject* obj)
{
    if (!obj || obj->mfClassTag() != E_IO_Rule)
        return;
    auto* o = static_cast<CIdeal_Rule_Object*>(obj);
    o->NOfProcessing_Sentences = NOfProcessing_Sentences;
    memcpy(o->senttypes, senttypes, sizeof senttypes);
    memcpy(o->sentsubtypes, sentsubtypes, sizeof sentsubtypes);
    o->evaluation_procedure_name = evaluation_procedure_name;
}
// The evaluation procedure is bound before the rows enter the dispatcher, so a rule that can be
// reached by a sentence already has it.
void CIdeal_Rule_Object::mfSetup()
{
    if (!mfIsTemplate() && world) {
        if (evaluation_procedure_name && !evaluation_procedure)
            evaluation_procedure = world->mfGetProcedureObject(evaluation_procedure_name, this);
        NOfProcessing_Sentences = FillDispatchRows(rows, this, senttypes, sentsubtypes);
        for (CEvent_ss& r : rows)
            if (r.count)
                world->SentenceSpammer.mfInsert(&r);
    }
    mfSetupCommon(0, false);
}

void CIdeal_Rule_Object::mfFree()
{
    TRACE_TRY
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    if (!mfIsTemplate() && world)
        for (CEvent_ss& r : rows)
            world->SentenceSpammer.mfClearRow(&r);
    mfReleaseProcedure(evaluation_procedure);
    evaluation_procedure_name = nullptr;
    current_sentence = nullptr;
    CIdealObject::mfFree();
    TRACE_CATCH("CIdeal_Rule_Object::mfFree()")
}

void CIdeal_Rule_Object::mfForgetChild(CIdealObject* child)
{
    if (child && child == evaluation_procedure)
        evaluation_procedure = nullptr;
    CIdealObject::mfForgetChild(child);
}

// The evaluation procedure gets no event; it learns which sentence is meant from current_sentence,
// which must therefore be set before the call. A rule without a procedure only records the
// sentence.
void CIdeal_Rule_Object::mfProcessingSentence(CIdeal_Sentence_Object* sentence)
{
    if (!sentence)
        return;
    mfProtect();
    try {
        current_sentence = sentence;
        if (evaluation_procedure)
            evaluation_procedure->mfCall(this, nullptr);
    } catch (...) {
        if (gpSystem) {
            gpSystem->mfPushHistory("%s", "CIdeal_Rule_Object::mfProcessingSentence");
            gpSystem->mfPushHistory("%s.%s", name ? name : "", evaluation_procedure_name ? evaluation_procedure_name : "");
        }
        throw;
    }
    mfUnProtect("CIdeal_Rule_Object::mfProcessingSentence");
}

CIdeal_Circumstance_Object::CIdeal_Circumstance_Object() { CacheSize = 5; }
CClassInfo* CIdeal_Circumstance_Object::mfGetType() { return &msClassInfo; }
int CIdeal_Circumstance_Object::mfParseMapKey(const char* key, const char* value)
{
    int r = mfSetFieldByName(key, value, kCircumstanceKeys, nullptr);
    return r == -1 ? CIdealObject::mfParseMapKey(key, value) : r;
}
void CIdeal_Circumstance_Object::mfCopyKindFieldsTo(CIdealObject* obj)
{
    if (!obj || obj->mfClassTag() != E_IO_Circumstance)
        return;
    auto* o = static_cast<CIdeal_Circumstance_Object*>(obj);
    // The name only: the copy binds its own procedure at set-up.
    o->calc_procedure_name = calc_procedure_name;
    o->recalc_flags = recalc_flags;
    o->min_dist = min_dist;
    memcpy(o->last_self_pos, last_self_pos, sizeof last_self_pos);
    o->last_value = last_value;
    o->last_time = last_time;
    o->min_pause = min_pause;
}

void CIdeal_Circumstance_Object::mfSetup()
{
    if (world && !mfIsTemplate() && calc_procedure_name && !calc_procedure)
        calc_procedure = world->mfGetProcedureObject(calc_procedure_name, this);
    // Set back far enough that the pause has already passed and the first request calculates: at
    // time 100 with a pause of 5 it becomes 94, so 6 seconds seem to have gone by. It also
    // replaces the time copied along with the kind's fields.
    last_time = gPrGlobals.time - min_pause - 1;
    mfSetupCommon(6, true);
}

void CIdeal_Circumstance_Object::mfForgetChild(CIdealObject* child)
{
    if (child && child == calc_procedure)
        calc_procedure = nullptr;
    CIdealObject::mfForgetChild(child);
}

namespace {
// Inside when no axis differs by more than the radius and the squared
// distance is within its square.
bool InSphere(const float* p, const float* centre, float r)
{
    float d2 = 0;
    for (int i = 0; i < 3; i++) {
        float d = p[i] - centre[i];
        if (fabsf(d) > r)
            return false;
        d2 += d * d;
    }
    return d2 <= r * r;
}
} // namespace

void CIdeal_Circumstance_Object::mfFree()
{
    TRACE_TRY
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    mfReleaseProcedure(calc_procedure);
    calc_procedure_name = nullptr;
    // A shared circumstance leaves every objective's slots, not only its parent's.
    if (world && !mfIsTemplate()) {
        SListLink* head = &world->LiveLists[E_IO_Objective];
        // The list is a ring, and its head is a bare link without an object, so the walk must end
        // at the head before the owner is taken. The loop changes slots, not links, so reading
        // mpNext afterwards is sound.
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            auto* o = static_cast<CIdeal_Objective_Object*>(LINK_OWNER(CIdealObject, kindLink, l));
            for (CIdeal_Circumstance_Object*& c : o->Circumstances)
                if (c == this)
                    c = nullptr;
        }
    }
    CIdealObject::mfFree();
    TRACE_CATCH("CIdeal_Circumstance_Object::mfFree()")
}
// Returns the stored value unless one of the recalc_flags conditions asks for a new one, and
// calculates at most once per game time. The conditions compare with the moment of the last
// calculation, not the last request, so slow movement adds up until it passes the limit. With no
// flag set the value is not calculated here at all.
float CIdeal_Circumstance_Object::mfGetValue()
{
    float now = gPrGlobals.time;
    if (last_time == now)
        return last_value;
    CSObject* attached = mfGetAttached();
    CSObject* bot = world ? (CSObject*)world->Bot : nullptr;
    const float zero[3] = {0, 0, 0};
    const float* self = bot ? bot->origin : zero;
    const float* angles = bot ? (bot->ps ? bot->ps->viewangles : bot->angles) : zero;
    bool recompute = false;
    // Flag 0x0020 reacts to the bot moving more than 0.031 on any axis; the later tests are
    // skipped once one has asked for a calculation.
    if (recalc_flags & 0x0020)
        for (int i = 0; i < 3; i++)
            recompute |= fabsf(self[i] - last_self_pos[i]) > 0.031f;
    if (!recompute && (recalc_flags & 0x0001))
        recompute = AIPausePassed(now, last_time, min_pause);
    // Flag 0x0002 reacts when the bot has left the sphere of radius min_dist around the place of
    // the last calculation.
    if (!recompute && (recalc_flags & 0x0002))
        recompute = !InSphere(self, last_self_pos, min_dist);
    if (!recompute && (recalc_flags & 0x1800)) {
        float d2 = 0;
        for (int i = 0; i < 3; i++) {
            // Angles wrap, so the difference is taken the short way round: from 179 to -179 is
            // -358, which becomes 2. Flag 0x1000 accepts any turn at all, while 0x0800 alone needs
            // one larger than min_angle_dist.
            float d = angles[i] - last_self_angles[i];
            if (d > 180)
                d -= 360;
            else if (d < -180)
                d += 360;
            d2 += d * d;
        }
        recompute = d2 > min_angle_dist * min_angle_dist || ((recalc_flags & 0x1000) && d2 > 0);
    }
    // Flag 0x2000 watches the attached entity instead of the bot, with the same radius. It has no
    // effect once the entity is gone, as mfGetAttached then gave null.
    if (!recompute && (recalc_flags & 0x2000) && attached)
        recompute = !InSphere(attached->origin, last_AO_pos, min_dist);
    if (!recompute)
        return last_value;
    mfProtect();
    if (calc_procedure)
        calc_procedure->mfCall(this, nullptr);
    memcpy(last_self_pos, self, sizeof last_self_pos);
    memcpy(last_self_angles, angles, sizeof last_self_angles);
    if (attached)
        memcpy(last_AO_pos, attached->origin, sizeof last_AO_pos);
    last_time = now;
    // The procedure leaves its result in last_value. It is copied before protection ends, because
    // the object may be deleted there.
    float v = last_value;
    mfUnProtect("CIdeal_Circumstance_Object::mfGetValue");
    return v;
}
void CIdeal_Circumstance_Object::mfClearVars()
{
    // Asking for atom 0 allocates the storage if there is none yet, so the memset has memory to
    // clear.
    if (mfDataSize() > 0 && mfAtom(0))
        memset(mData, 0, mfDataSize() * sizeof(SIdealDataUnit));
}

CClassInfo* CIdeal_Procedure_Object::mfGetType() { return &msClassInfo; }
void CIdeal_Procedure_Object::mfSetup() { mfSetupCommon(0, true); }

void CIdeal_Procedure_Object::mfFree()
{
    // SharingCounter counts the users beyond the first. At 1, the first free lowers it to 0 and
    // returns, and the second makes it -1 and goes on. When protection postpones the teardown, the
    // repeated call lowers it further and still passes.
    TRACE_TRY
    if (--SharingCounter >= 0)
        return;
    mfSetObjFree(1);
    if (mfCallCounter())
        return;
    CIdealObject::mfFree();
    TRACE_CATCH("CIdeal_Procedure_Object::mfFree()")
}

// The result is cleared first, so a procedure that sets none, or has no function, reports 0. A
// caller reads ResultFrame after the return and before the next call, which clears it again; it
// needs its own protection if the call might release the procedure.
void CIdeal_Procedure_Object::mfCall(CIdealObject* owner, CWorld_Event* event)
{
    mfProtect();
    ResultFrame.i_result = 0;
    ResultFrame.s_result = nullptr;
    if (Procedure_Type == 1 && function)
        function(owner, event, this);
    mfUnProtect("CIdeal_Procedure_Object::mfCall");
}

CClassInfo* CIdeal_WorldSpawn_Object::mfGetType() { return &msClassInfo; }
int CIdeal_WorldSpawn_Object::mfParseMapKey(const char* key, const char* value)
{
    int r = mfSetFieldByName(key, value, kHeaderKeys, nullptr);
    return r == -1 ? CIdealObject::mfParseMapKey(key, value) : r;
}

// A botname as a player name: bytes below 32, '"' and ';' become '_', so
// it cannot break a console line, a save line or a file name.
static void CleanBotName(char* s)
{
    for (; *s; s++)
        if ((unsigned char)*s < 32 || *s == '"' || *s == ';')
            *s = '_';
}

// Applies the header's settings to the bot and the world and then frees itself, so the object must
// not be used after this call unless the caller protects it. It does not pass through
// mfSetupCommon and so enters no kind list.
void CIdeal_WorldSpawn_Object::mfSetup()
{
    mfProtect();
    CSObject* bot = world ? (CSObject*)world->Bot : nullptr;
    if (bot && bot->ps) {
        // The file's name is used only when the bot's name is free to change, and with
        // mbBotNameOwn set only if BotNameTaken does not report it as taken.
        if (botname && *botname && world->mbBotNameFree && !(world->mbBotNameOwn && BotNameTaken(bot, botname))) {
            snprintf(bot->ps->mName, sizeof bot->ps->mName, "%s", botname);
            CleanBotName(bot->ps->mName);
        }
        // A model the bot already has is kept. A new one is put in lower case and given folder and
        // extension where they are missing: "Foo/Bar" becomes "players/foo/bar.nmd".
        if (model && *model && !bot->ps->mModelName[0]) {
            char m[64];
            snprintf(m, sizeof m, "%s", model);
            for (char* p = m; *p; p++)
                *p = (char)tolower((unsigned char)*p);
            // A model path that leaves the model folder is refused.
            bool bad = strstr(m, "..") || m[0] == '/' || m[0] == '\\';
            if (!bad) {
                char out[64];
                if (strstr(m, "players/") || strstr(m, "players\\"))
                    snprintf(out, sizeof out, "%s", m);
                else
                    snprintf(out, sizeof out, "players/%s", m);
                if (!strstr(out, ".nmd")) {
                    size_t n = strlen(out);
                    // The buffer holds 63 characters and a terminator. A longer path is cut at 59
                    // so that the four characters of the extension still fit.
                    if (n + 4 > 63)
                        n = 59;
                    snprintf(out + n, sizeof out - n, ".nmd");
                }
                snprintf(bot->ps->mModelName, 64, "%s", out);
            }
        }
    }
    if (world && i_channel_capacity > 0)
        world->IChannel_Capacity = i_channel_capacity;
    // "include" is not followed: the header being set up is itself a live
    // header object.
    mfUnProtect("CIdeal_WorldSpawn_Object::mfSetup");
    // Comes after mfUnProtect, since under its own protection the call would only set the mark.
    mfFree();
}

// ---------------------------------------------------------------- parameter lists

void WriteIdealIOParams(const char* folder)
{
    if (!folder)
        return;
    char dir[512];
    snprintf(dir, sizeof dir, "%s/IO_params", folder);
    // An existing folder ends it: the lists are written once.
    if (_mkdir(dir) != 0)
        return;
    static const char* const classes[] = {"CIdeal_Circumstance_Object", "CIdeal_Instruction_Object",
                                          "CIdeal_Objective_Object", "CIdeal_Procedure_Object",
                                          "CIdeal_Rule_Object", "CIdeal_Sentence_Object"};
    for (int i = 0; i < 6; i++) {
        char path[600];
        snprintf(path, sizeof path, "%s/%s.params", dir, classes[i]);
        FILE* f = fopen(path, "w");
        if (!f)
            continue;
        fprintf(f, "list of possible parameters for %s\n", classes[i]);
        // These objects are made just to be asked for their keys. They are given no world and are
        // deleted directly instead of through mfFree, so the destructors skip the steps that need
        // a world.
        CIdealObject* o = nullptr;
        switch (i) {
        case 0: o = new CIdeal_Circumstance_Object; break;
        case 1: o = new CIdeal_Instruction_Object; break;
        case 2: o = new CIdeal_Objective_Object; break;
        case 3: o = new CIdeal_Procedure_Object; break;
        case 4: o = new CIdeal_Rule_Object; break;
        default: o = new CIdeal_Sentence_Object; break;
        }
        o->mfWriteMapKeys(f);
        delete o;
        fflush(f);
        fclose(f);
    }
}
