#pragma once
// AI objects: the elements of a bot's AI world (instructions, sentences,
// objectives, rules, circumstances, procedures and the AI file's header),
// their common base with the packed header words, the protection counter
// and deferred free, the think wake-up, lookups, variables and parameters.
#include "Engine/Server/Game/GameObjects/LiveRef.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/DispatchTable.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include "Engine/App/NorvaObject.h"
#include "Engine/App/ListLink.h"
#include "Engine/App/AIFunctionRegistry.h"

class CIdeal_AI_World;
// An AI object is due when its wake-up time is at most this far ahead: the
// server runs the bot's own think that early, so an object that asks for
// the next AI frame is not put off by one.
constexpr float kAIThinkLead = 0.001f;

// The game clock is a float, so the time gone between two of its readings
// carries the clock's rounding: one AI frame later it is 0.1 give or take a
// unit in the last place, the sign fixed over long stretches of game time.
// A pause is compared with the time gone up to that rounding (the larger of
// 1 ms and 16 units in the last place of the clock), so that a pause of so
// many AI frames passes after the same number of frames at every game time.
inline float AIClockRounding(float now)
{
    const float a = std::fabs(now);
    const float ulp = std::nextafter(a, INFINITY) - a;
    return 16 * ulp > 0.001f ? 16 * ulp : 0.001f;
}
// More than the pause has gone since then.
inline bool AIPausePassed(float now, float since, float pause)
{
    return now - since > pause + AIClockRounding(now);
}
// At least the pause has gone since then.
inline bool AIPauseReached(float now, float since, float pause)
{
    return now - since >= pause - AIClockRounding(now);
}

class CIdealObjectCache;
class CIdeal_Procedure_Object;
class CIdeal_Circumstance_Object;
class CIdeal_Sentence_Object;
class CIdeal_Rule_Object;
class CIdeal_Instruction_Object;
class CSObject;
class CReferenceMapPoint;
class CEntityDictionary;

// Kinds (ClassTag).
enum
{
    E_IO_Instruction = 1,
    E_IO_Sentence = 2,
    E_IO_Objective = 3,
    E_IO_Rule = 4,
    E_IO_Circumstance = 5,
    E_IO_Trick = 6,
    E_IO_Shedule = 7,
    E_IO_Procedure = 8,
    E_IO_WorldSpawn = 9,
    E_IO_Interrupt = 10,
    E_IO_Last_Object_Type = 11,
};

// One 32-bit variable. Entities and AI objects go in as handles (see the
// typed accessors of CIdealObject), never as pointers.
union SIdealDataAtom
{
    int            i;
    float          f;
    short          h[2];
    unsigned char  b[4];
};
static_assert(sizeof(SIdealDataAtom) == 4, "atom is 32 bits");

struct SIdealDataUnit
{
    SIdealDataAtom a[4];
};
static_assert(sizeof(SIdealDataUnit) == 16, "unit is 16 bytes");

// A row of a procedure's parameter table; a null name ends the table.
struct SProcedureParamRow
{
    const char* name;
    float       def;
    int         index;
};

// A named parameter on a template's list.
struct SIdealParamNode
{
    unsigned short   flags;
    unsigned short   index;
    float            value;
    const char*      name;
    SIdealParamNode* next;
};


// The extended data of an AI object, made by name; its own Part adds the
// load, save and dump of each kind.
class CIdealExtendedData : public CNorvaObject
{
public:
    // 1 while a call with a known mode runs or ran last.
    unsigned char InUse = 0;
    // The calls' in-out values: mode arguments first, then more numbers, the
    // query time, four entity slots (input, or a list of up to four), and
    // the result index and position.
    struct
    {
        int       ints[4];
        float     floats[4];
        float     time;
        CSObject* entities[4];
        class CWorld_Event* event;   // the input event of a mode that applies one
        int       resultIndex;
        float     result[3];
    } Params = {};
    const char*   ExDataName = nullptr;
    CIdealObject* mpOwner = nullptr;

    // After the owner loaded the record from its file.
    virtual void mfAfterLoad() {}
    // The record's own file; a path it cannot open is skipped.
    void mfLoad(const char*) override {}
    bool mfSave(const char*) override { return false; }
    // 0 for a known mode, -1 (and not in use) otherwise.
    virtual int  mfCallProcedure(int mode);
};

// A record of the registered kind (null for an unknown name), its type
// name the registered one; and the registered names in order.
CIdealExtendedData* CreateExtendedData(const char* name);
void WriteExtendedDataClasses(FILE* f);

// Hash byte of a name: the low 8 bits of the sum of its characters, each
// ANDed with 0xDF; 0 for a null or empty name.
int IdealNameHash(const char* name);

// The key byte of an entity in the AI's hash tables: its slot + 1, 0 for none.
int IdealEntityKey(const CSObject* entity);

// Display name of a kind.
const char* GetKindName(int kind);

// Whether the entity is still the live server object it was when attached.
CSObject* IdealLiveEntity(CSObject* entity, int slot, int global_id);

class CIdealObject : public CNorvaObject
{
public:
    CIdeal_AI_World*   world = nullptr;
    CIdealObjectCache* cache = nullptr;
    unsigned char      NOfVars = 0;
    unsigned char      hash = 0;
    unsigned char      CacheSize = 1;
    unsigned char      SpawnFlags = 0;
    float*             params = nullptr;
    SIdealParamNode*   paramList = nullptr;
    CIdealObject*      parent = nullptr;
    CIdealObject*      myTemplate = nullptr;
    SListLink          kindLink = {};
    const char*        name = nullptr;
    int                AttachedSObject_global_id = 0;
    CSObject*          AttachedSObject = nullptr;
    uint32_t           header1 = 0;
    uint32_t           header2 = 0;
    int                global_id = -1;
    uint32_t           header3 = 0;
    CIdealObject*      sameNameNext = nullptr;
    SIdealDataUnit*    mData = nullptr;
    SListLink          phaseLink = {};
    CIdeal_Procedure_Object* think_procedure = nullptr;
    SListLink          thinkLink = {};
    float              nextthink = 0;
    CIdeal_Procedure_Object* init_procedure = nullptr;
    CIdealExtendedData* ExData = nullptr;
    // References read from a save, waiting for mfResolveReferences.
    struct SIdealSavedRefs* mpSavedRefs = nullptr;

    CIdealObject();

    // Header word 1: obj_free 1, b_is_Temlate 1, ClassTag 4,
    // AttachedSObject_Num 10, IOUsingCounter 4, Num 10.
    int  mfObjFree() const { return header1 & 1; }
    void mfSetObjFree(int v) { header1 = (header1 & ~1u) | (v ? 1u : 0u); }
    int  mfIsTemplate() const { return (header1 >> 1) & 1; }
    void mfSetTemplate(int v) { header1 = (header1 & ~2u) | (v ? 2u : 0u); }
    int  mfClassTag() const { return (header1 >> 2) & 15; }
    void mfSetClassTag(int v) { mfSetBits(header1, 2, 4, v); }
    int  mfAttachedNum() const { return (header1 >> 6) & 1023; }
    void mfSetAttachedNum(int v) { mfSetBits(header1, 6, 10, v); }
    int  mfUsingCounter() const { return (header1 >> 16) & 15; }
    void mfSetUsingCounter(int v) { mfSetBits(header1, 16, 4, v); }
    int  mfNum() const { return (header1 >> 20) & 1023; }
    void mfSetNum(int v) { mfSetBits(header1, 20, 10, v); }
    // Header word 2: IOCallCounter 5, priority 4 (signed), ObjectSubType 8
    // (signed), ObjectType 8 (signed), ThinkTime 4.
    int  mfCallCounter() const { return header2 & 31; }
    void mfSetCallCounter(int v) { mfSetBits(header2, 0, 5, v); }
    int  mfPriority() const { return mfSigned(header2 >> 5, 4); }
    void mfSetPriority(int v) { mfSetBits(header2, 5, 4, v); }
    int  mfSubType() const { return mfSigned(header2 >> 9, 8); }
    void mfSetSubType(int v) { mfSetBits(header2, 9, 8, v); }
    int  mfType() const { return mfSigned(header2 >> 17, 8); }
    void mfSetType(int v) { mfSetBits(header2, 17, 8, v); }
    int  mfThinkTime() const { return (header2 >> 25) & 15; }
    void mfSetThinkTime(int v) { mfSetBits(header2, 25, 4, v); }
    // Header word 3: _skill_string 9, _think_procedure_name 9,
    // _init_procedure_name 9, DataSize 5.
    int  mfSkillIndex() const { return header3 & 511; }
    void mfSetSkillIndex(int v) { mfSetBits(header3, 0, 9, v); }
    int  mfThinkName() const { return (header3 >> 9) & 511; }
    void mfSetThinkName(int v) { mfSetBits(header3, 9, 9, v); }
    int  mfInitName() const { return (header3 >> 18) & 511; }
    void mfSetInitName(int v) { mfSetBits(header3, 18, 9, v); }
    int  mfDataSize() const { return (header3 >> 27) & 31; }
    void mfSetDataSize(int v) { mfSetBits(header3, 27, 5, v); }

    // Virtual operations.
    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetBaseSize() override;
    void        mfDump(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseMapKey(const char* key, const char* value) override;
    void        mfParseFieldValue(void* block, const SFieldDesc* d, const char* text) override;
    ~CIdealObject() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    virtual void mfForgetChild(CIdealObject* child);
    virtual void mfCopyKindFieldsTo(CIdealObject* obj);
    virtual void mfReserved();
    virtual void mfCreateChildren();
    virtual void mfParseAIBlock(CEntityDictionary* dict);
    virtual void mfSetup();
    virtual void mfFree();
    virtual int  mfGetUnUsedSize();

    // Save games: one entity-text block per object ("IObjects.map"), read
    // back through one static I/O record; references travel as global ids
    // and are resolved once every object of the world exists.
    void        mfBeginIO() override;
    int         mfEndIO() override;
    void*       mfGetIORecord() override;
    int         mfFillIORecord() override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfPrintFieldValue(FILE* f, void* block, const SFieldDesc* d) override;
    // The extended data's "<Num>.xfile" in the folder; always true.
    bool        mfSave(const char* folder) override;
    // After a load: kind list, wake list, extended data from the folder.
    void        mfLoad(const char* folder) override;
    virtual void mfResolveReferences();
    // The kind's own save fields (after the base ones), or null.
    virtual const SFieldDesc* mfKindSaveFields();

    // Protection: every operation that may free its own object runs inside.
    void mfProtect();
    void mfUnProtect(const char* where = "unguarded");

    void mfRunThink();
    void mfInit();
    void mfSetNextThink(float time);
    void mfAttachEntity(CSObject* entity);
    // The attached entity after re-validation (a stale one is cleared).
    CSObject* mfGetAttached();

    CIdealObject*               mfFindObject(const char* name, CSObject* entity, int kind, bool useCache);
    CIdeal_Circumstance_Object* mfGetCircumstance(const char* name, CSObject* entity);
    CIdeal_Circumstance_Object* mfGetCircumstanceChain(const char* name);
    CIdeal_Sentence_Object*     mfGetSentence(const char* name);

    // Variables: atoms 0 .. 4 x DataSize - 1; outside, reads give 0 and
    // writes are dropped.
    int   mfGetVarInt(int atom);
    void  mfSetVarInt(int atom, int value);
    float mfGetVarFloat(int atom);
    void  mfSetVarFloat(int atom, float value);
    int   mfGetVarByte(int atom, int byte);
    void  mfSetVarByte(int atom, int byte, int value);
    int   mfGetVarShort(int atom, int half);
    void  mfSetVarShort(int atom, int half, int value);
    // Handles of entities and AI objects: slot or Num with the low bits of
    // the global id; read back live or null.
    void          mfSetVarEntity(int atom, CSObject* entity);
    CSObject*     mfGetVarEntity(int atom);
    void          mfSetVarObject(int atom, CIdealObject* obj);
    CIdealObject* mfGetVarObject(int atom);
    CIdeal_Circumstance_Object* mfGetVarCircumstance(int atom);

    // Parameters (on the template).
    void  mfBindParams(const SProcedureParamRow* table);
    float mfGetParam(int index);
    void  mfSetParam(int index, float value);
    SIdealParamNode* mfFindParamNode(const char* pname);

    bool mfGetDescription(char* buffer, int size);
    void mfLogPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The common set-up steps of the live kinds: defaults by kind (0 for
    // none), procedures bound, wake list, kind list, init, hash entry.
    void mfSetupCommon(int defaultDataSize, bool hashed);
    // The hash-table slot: (hash + ClassTag + entity key) & 255.
    int  mfHashSlot() const;
    // Releases one procedure hook (think or init).
    void mfReleaseProcedure(CIdeal_Procedure_Object*& proc);
    // Bytes in use for a kind whose record has that size: the record, the
    // variables, the cache, the extended data when asked, and on a template
    // its parameters.
    int  mfSizeWith(int record, bool exData);

    static CClassInfo msClassInfo;

protected:
    SIdealDataAtom* mfAtom(int atom);
    static void mfSetBits(uint32_t& w, int at, int bits, int v)
    {
        uint32_t m = ((1u << bits) - 1) << at;
        w = (w & ~m) | (((uint32_t)v << at) & m);
    }
    static int mfSigned(uint32_t v, int bits)
    {
        int x = (int)(v & ((1u << bits) - 1));
        return x >= (1 << (bits - 1)) ? x - (1 << bits) : x;
    }
};

class CIdeal_Sentence_Object;

class CIdeal_Instruction_Object : public CIdealObject
{
public:
    int           NOfProcessing_Events = 0;
    unsigned char eventtypes[6];
    unsigned char eventsubtypes[6][16];
    short         sentences[4] = {};
    CEvent_ss     rows[6];
    CIdeal_Sentence_Object* Sentences[4] = {};

    CIdeal_Instruction_Object();
    ~CIdeal_Instruction_Object() override;
    void mfDump(FILE* f) override;
    CClassInfo* mfGetType() override;
    int  mfParseMapKey(const char* key, const char* value) override;
    void mfCopyKindFieldsTo(CIdealObject* obj) override;
    void mfSetup() override;
    void mfCreateChildren() override;
    void mfFree() override;
    void mfForgetChild(CIdealObject* child) override;
    const SFieldDesc* mfKindSaveFields() override;
    void mfBeginIO() override;
    void mfLoad(const char* folder) override;
    virtual void mfHandleEvent(CWorld_Event* event);
    int  mfGetSize() override;
    int  mfGetUnUsedSize() override;
    static CClassInfo msClassInfo;
};

class CIdeal_Sentence_Object : public CIdealObject
{
public:
    const char* sentenceprocedure = nullptr;       // SentenceProcedureName
    int         sentflags = 0;                     // SentFlags
    CIdeal_Procedure_Object* SentenceProcedure = nullptr;
    struct SPossibleOperation* chosen_operation = nullptr;

    CIdeal_Sentence_Object();
    void mfDump(FILE* f) override;
    CClassInfo* mfGetType() override;
    int  mfParseMapKey(const char* key, const char* value) override;
    void mfCopyKindFieldsTo(CIdealObject* obj) override;
    void mfSetup() override;
    void mfFree() override;
    void mfForgetChild(CIdealObject* child) override;
    const SFieldDesc* mfKindSaveFields() override;
    // Offers this sentence for the event as a possible operation on the list.
    struct SPossibleOperation* mfPutChildsPossibleOperation(CWorld_Event* event, CIdeal_Instruction_Object* instruction,
                                                            SListLink* list);
    void mfRunSentence();
    int  mfGetSize() override;
    static CClassInfo msClassInfo;
};

// The target description that movement and aiming read. Each entity keeps
// its slot and global id beside it, so a gone entity is never read.
struct STargetsFild
{
    unsigned char move_to = 0;
    unsigned char used_fields = 0;
    unsigned char user_flags = 0;
    float         targ_poi[3] = {};
    float         targ_value = 0;
    float         targ_time = 0;
    CReferenceMapPoint* RPoint = nullptr;
    CSObject*     Carrying = nullptr;
    CSObject*     Enemy = nullptr;
    CSObject*     Defended = nullptr;
    CSObject*     TargItem = nullptr;
    SLiveRef      CarryingRef, EnemyRef, DefendedRef, TargItemRef;

    // Sets an entity with its live reference.
    static void mfSet(CSObject*& field, SLiveRef& ref, CSObject* obj)
    {
        field = obj;
        ref.mfSet(obj);
    }
};

class CIdeal_Objective_Object : public CIdealObject
{
public:
    STargetsFild TargetsFild;
    CSObject* mfGetTargItem();
    CSObject* mfGetEnemy();
    short       instructions[6] = {};
    short       rules[4] = {};
    short       circumstances[4] = {};
    short       gettargetsfild_procedure_name = 0;
    short       autorun_procedure_name = 0;
    const char* check_procedure_name = nullptr;
    short       processing_of_child_procedure_name = 0;
    short       event_entry_procedure_name = 0;
    CIdeal_Procedure_Object* event_entry_procedure = nullptr;
    CIdeal_Procedure_Object* processing_of_child_procedure = nullptr;
    CIdeal_Procedure_Object* gettargetsfild_procedure = nullptr;
    CIdeal_Procedure_Object* autorun_procedure = nullptr;
    CIdeal_Procedure_Object* check_procedure = nullptr;
    CIdeal_Objective_Object* parent_objective = nullptr;
    CIdeal_Objective_Object* prev_objective = nullptr;
    CIdeal_Objective_Object* prev_main_objective = nullptr;
    int         BuildTraceCounter = 0;
    int         InaccessibleTraceCounter = 0;
    // The AI frame whose first pass ran the check procedure; -1 none.
    int         FirstPassCheckFrame = -1;
    int         NOfInstructions = 0;
    int         NOfRules = 0;
    int         NOfCircumstances = 0;
    CIdeal_Instruction_Object*  Instructions[6] = {};
    CIdeal_Rule_Object*         Rules[4] = {};
    CIdeal_Circumstance_Object* Circumstances[4] = {};

    CIdeal_Objective_Object();
    void mfDump(FILE* f) override;
    CClassInfo* mfGetType() override;
    int  mfParseMapKey(const char* key, const char* value) override;
    void mfCopyKindFieldsTo(CIdealObject* obj) override;
    void mfSetup() override;
    void mfCreateChildren() override;
    void mfFree() override;
    void mfForgetChild(CIdealObject* child) override;
    const SFieldDesc* mfKindSaveFields() override;
    int  mfFillIORecord() override;
    int  mfEndIO() override;
    void mfResolveReferences() override;
    // 0 while it goes on; any other value completes it.
    int  mfCheck();
    void mfProcessingOfChild(int result, CIdeal_Objective_Object* child);
    void mfProcessingEvent(CWorld_Event* event, CIdeal_Instruction_Object* instruction);
    void mfGetTargetsFild();
    void mfAutorun();
    int  mfGetSize() override;
    int  mfGetUnUsedSize() override;
    static CClassInfo msClassInfo;
};

class CIdeal_Rule_Object : public CIdealObject
{
public:
    int           NOfProcessing_Sentences = 0;
    unsigned char senttypes[6];
    unsigned char sentsubtypes[6][16];   // the AI file sets rows 0-3; a save may fill all six
    CEvent_ss     rows[6];
    const char*   evaluation_procedure_name = nullptr;
    CIdeal_Procedure_Object* evaluation_procedure = nullptr;
    CIdeal_Sentence_Object*  current_sentence = nullptr;   // while it is weighed

    CIdeal_Rule_Object();
    ~CIdeal_Rule_Object() override;
    void mfDump(FILE* f) override;
    CClassInfo* mfGetType() override;
    int  mfParseMapKey(const char* key, const char* value) override;
    void mfCopyKindFieldsTo(CIdealObject* obj) override;
    void mfSetup() override;
    void mfFree() override;
    void mfForgetChild(CIdealObject* child) override;
    const SFieldDesc* mfKindSaveFields() override;
    void mfBeginIO() override;
    void mfLoad(const char* folder) override;
    void mfProcessingSentence(CIdeal_Sentence_Object* sentence);
    int  mfGetSize() override;
    static CClassInfo msClassInfo;
};

class CIdeal_Circumstance_Object : public CIdealObject
{
public:
    unsigned char NOfPoints = 0;
    unsigned char LastPoint = 0;
    unsigned short recalc_flags = 0;
    float       mPoints[8][3] = {};
    const char* calc_procedure_name = nullptr;
    CIdeal_Procedure_Object* calc_procedure = nullptr;
    float       min_dist = 0;
    float       min_angle_dist = 0;
    float       last_AO_pos[3] = {};
    float       last_self_pos[3] = {};
    float       last_self_angles[3] = {};
    float       last_value = 0;
    float       last_time = -1000.0f;
    float       min_pause = 0;

    CIdeal_Circumstance_Object();
    void mfDump(FILE* f) override;
    CClassInfo* mfGetType() override;
    int  mfParseMapKey(const char* key, const char* value) override;
    void mfCopyKindFieldsTo(CIdealObject* obj) override;
    void mfSetup() override;
    void mfFree() override;
    void mfForgetChild(CIdealObject* child) override;
    const SFieldDesc* mfKindSaveFields() override;
    int  mfEndIO() override;
    // The cached value, recomputed when one of the chosen conditions says
    // the situation changed enough (at most once per server time).
    virtual float mfGetValue();
    float mfGetFloat(int atom) { return mfGetVarFloat(atom); }
    int   mfGetInt(int atom) { return mfGetVarInt(atom); }
    bool  mfSetFloat(int atom, float v) { mfSetVarFloat(atom, v); return true; }
    bool  mfSetInt(int atom, int v) { mfSetVarInt(atom, v); return true; }
    int   mfGetShortLo(int atom) { return mfGetVarShort(atom, 0); }
    int   mfGetShortHi(int atom) { return mfGetVarShort(atom, 1); }
    bool  mfSetShortLo(int atom, int v) { mfSetVarShort(atom, 0, v); return true; }
    bool  mfSetShortHi(int atom, int v) { mfSetVarShort(atom, 1, v); return true; }
    void  mfClearVars();
    int  mfGetSize() override;
    int  mfGetUnUsedSize() override;
    static CClassInfo msClassInfo;
};

class CIdeal_Procedure_Object : public CIdealObject
{
public:
    signed char Procedure_Type = 0;
    short       SharingCounter = 0;
    struct
    {
        int         i_result;
        const char* s_result;
    } ResultFrame = {0, nullptr};
    AIProcedure function = nullptr;

    void mfDump(FILE* f) override;
    CClassInfo* mfGetType() override;
    void mfSetup() override;
    void mfFree() override;
    const SFieldDesc* mfKindSaveFields() override;
    void mfLoad(const char* folder) override;
    void mfCall(CIdealObject* owner, CWorld_Event* event);
    int  mfGetSize() override;
    static CClassInfo msClassInfo;
};

class CIdeal_WorldSpawn_Object : public CIdealObject
{
public:
    const char* include = nullptr;
    const char* botname = nullptr;
    int         skin = 0;
    const char* model = nullptr;
    float       i_channel_capacity = 100;

    CClassInfo* mfGetType() override;
    int  mfParseMapKey(const char* key, const char* value) override;
    void mfSetup() override;
    static CClassInfo msClassInfo;
};

// Type record only: never created.
class CIdeal_Interrupt_Object : public CIdeal_Procedure_Object
{
public:
    static CClassInfo msClassInfo;
};

// The save record of the object read or written last (one at a time).
struct SIdealIORecord
{
    char        classname[64];
    // obj_free, b_is_Temlate, ClassTag, AttachedSObject_Num, IOUsingCounter,
    // Num, IOCallCounter, priority, ObjectSubType, ObjectType, ThinkTime.
    int         header[11];
    int         names[3];      // skill, think and init name indices
    int         DataSize;
    const char* ExDataName;
    float       VarsTable[256];
    short       VarsFlags[256];
    short       VarsInds[256];
    float       VarsValues[256];
    const char* VarsNames[256];
    unsigned char objective[5]; // an objective's two route counters and three counts
};
enum
{
    IO_OBJ_FREE, IO_TEMPLATE, IO_CLASSTAG, IO_ATTACHED_NUM, IO_USING, IO_NUM, IO_CALLS,
    IO_PRIORITY, IO_SUBTYPE, IO_TYPE, IO_THINKTIME
};
const SIdealIORecord& IdealIORecord();

// While a world saves: the objects and entities a reference may name (a
// pointer to anything else is written as none). While a world loads: the
// loaded objects by global id.
void IdealSetSaveScope(CIdeal_AI_World* world);
void IdealSetLoadIds(const void* ids);

// Writes the parameter list of every AI object class into folder/IO_params.
void WriteIdealIOParams(const char* folder);

// Word scanning of the list parsers.
int SkipBlanks(const char* text);
int SkipToNextWord(const char* text);
// The next word of a list, separated by blanks or line ends, into word (63
// characters at most; the rest of a longer word is passed over). Returns
// the text after it, or null at the end of the text.
const char* NextListWord(const char* s, char* word);
