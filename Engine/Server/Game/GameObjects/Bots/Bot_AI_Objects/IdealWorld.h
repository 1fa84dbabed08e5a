#pragma once
#include <string>
// The AI world of one bot: its tables of AI objects and templates, the
// operation pool, perception, think queues, lookups, string pool, logs, and
// the AI frame that runs them all once per bot think.
#include <cstdint>
#include <cstdio>
#include <vector>
#include "Engine/App/NorvaObject.h"
#include "Engine/App/ListLink.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotTrace.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"

class CBotInput;
class CReferenceMapPoint;
class CS_Bot_Object;
class CSObject;

enum
{
    IDEAL_MAX_OBJECTS = 512,
    IDEAL_MAX_OPERATIONS = 80,
    IDEAL_MAX_PERCEPTION = 64,
    IDEAL_MAX_AVOID = 32,
    IDEAL_MAX_NEAR = 256,
    IDEAL_STRING_BLOCKS = 64,
    IDEAL_STRING_BLOCK = 512,
    IDEAL_MAX_STRINGS = 512,
    IDEAL_HISTORY_RECORDS = 1024,
    IDEAL_EMPTY_SLOT = 511,
};

// A case-blind hash index over texts kept elsewhere (the string pool's
// blocks, the name table). Each entry points at its text and carries a
// rank; of equal texts only the lowest rank is kept, so a lookup gives what
// a scan in rank order would find first.
class CPooledTextIndex
{
public:
    struct SEntry
    {
        const char* text;
        uint32_t    hash;
        uint32_t    rank;
    };
    // The hash of a text, its characters taken from the last to the first,
    // so the hashes of all tails of a text come in one pass.
    static uint32_t mfStep(uint32_t tailHash, char c);
    static uint32_t mfHash(const char* text);
    void            mfAdd(const char* text, uint32_t hash, uint32_t rank);
    const SEntry*   mfFind(const char* text, uint32_t hash) const;
    size_t          mfCount() const { return mnUsed; }

private:
    void mfGrow();
    std::vector<SEntry> mSlots;   // text null: empty
    size_t              mnUsed = 0;
};

// The movement and looking decisions of one AI frame.
struct SInfoForKnock
{
    float    DirForLook[3];
    float    DirForMove[3];
    float    HedRotAngles[3];
    float    CurHeadAngle[3];
    uint32_t Direct_latched_buttons;
    uint32_t Direct_prohibited_buttons;
    float    ChangeHeadAnglePause;
    float    NextChangeHeadAngleTime;
    uint32_t KnockFlags;
    float    FireCone;
};

// Knock flags: what the frame asked the controls to do.
enum
{
    KF_HEAD_ROTATING  = 1u << 0,
    KF_FIRE_ALLOWED   = 1u << 3,
    KF_MOVE_TO_TARGET = 1u << 6,
    KF_MOVE_TO_ENEMY  = 1u << 7,
    KF_MOVE_TO_DIR    = 1u << 8,
    KF_MOVE_TO_TRACE  = 1u << 9,
    KF_LOOK_BACK      = 1u << 10,
    KF_LOOK_AT_LADDER = 1u << 11,
    KF_LOOK_AT_GOAL   = 1u << 12,
    KF_LOOK_AT_TARGET = 1u << 13,
    KF_LOOK_AT_ENEMY  = 1u << 14,
    KF_LOOK_AT_DIR    = 1u << 15,
    KF_LOOK_AT_TRACE  = 1u << 16,
    KF_FIRE_AT_ENEMY  = 1u << 18,
    KF_ROCKET_JUMP    = 1u << 20,
    KF_ROCKET_JUMP_1  = 1u << 21,
    KF_ROCKET_JUMP_2  = 1u << 22,
    KF_NO_HEAD_TURN   = 1u << 23,
};

// World state bits.
enum
{
    WF_IN_FLIGHT = 1u << 3,
    WF_AIR_REST  = 1u << 4,
};

// Body flags the navigation reads beside FL_ONGROUND and FL_PARTIALGROUND.
enum { FL_ONLADDER = 0x100000 };

// A proposed operation. The references it holds are checked by their stored
// numbers and ids, never read through once they may be gone.
struct SPossibleOperation
{
    CSObject*     Subj;
    uint32_t      flags;               // bit 0 rejected, bit 1 free, kind in 2-7, index in 8-15, subject slot in 16-25
    CIdealObject* Parent;
    int           parent_id;
    uint32_t      numbers;             // parent's Num in 0-15, sentence's Num in 16-25
    CIdealObject* sentence;
    int           sentence_id;
    float         fP;
    int           iP;
    const char*   sP;
    CWorld_Event* event;
    SListLink     alternatives;
    SListLink     sibling;
    float         plus;
    int           subject_id;          // the subject's global id when entered
    struct SOperationHistory* history; // evaluation records while ai_ophistory is on

    int  mfKind() const { return (flags >> 2) & 63; }
    int  mfSubjectSlot() const { return (flags >> 16) & 1023; }
    int  mfParentNum() const { return numbers & 0xFFFF; }
    int  mfSentenceNum() const { return (numbers >> 16) & 1023; }
    bool mfRejected() const { return flags & 1; }
    bool mfFree() const { return flags & 2; }
};

void DescribeOperation(char* text, int size, const SPossibleOperation* op);
void DescribeOperationShort(char* text, int size, const SPossibleOperation* op);

struct SIdealPerception
{
    SListLink     link;
    CWorld_Event* event;
    float         strength;
    unsigned char index;
};

// The operation-history record of one AI frame.
struct SOperationHistory
{
    const char*        rule;          // the weighing rule's name
    const char*        rule_parent;   // its parent's name, or null
    float              before, after; // the operation's weight around the rule
    SOperationHistory* next;
};

// A hook that sees the text of the world's ".log", ".err" and ".out" prints
// before the files do (tests).
extern void (*gpfnIdealPrintHook)(int file, const char* text);
// Crash dumps requested (tests; the dump itself is the AI dump's).
extern void (*gpfnIdealCrashDumpHook)(const char* message);

class CIdeal_AI_World : public CNorvaObject
{
public:
    int                 WorldInteger = 0;
    float               CurPointCheckTime = 0;
    CReferenceMapPoint* CurPointChecked[4] = {};
    unsigned char       CurPointResults[4] = {};
    int                 NOfCurPointChecks = 0;
    unsigned char       PerceptionFree[IDEAL_MAX_PERCEPTION];
    short               ObjectCache[256];
    short               TemplateCache[256];
    short               PerceptionCursor = 0;
    short               NOfAvoidPoints = 0;
    CReferenceMapPoint* AvoidPoints[IDEAL_MAX_AVOID] = {};
    int                 OutLines = 0, OutPage = 1;
    short               PassNumber = 0;
    short               MaxPass = 0;
    int                 LogPageLines = 0;
    int                 AI_Frame = 0;
    int                 TraceSearchSteps = 0;
    int                 NearPointsStamp = -212;
    float               LandingSpeedThreshold = 0;
    uint32_t            WorldFlags = 0;
    // The bot ended its last frame on the ground with no route in force: the
    // passes found none it can follow. A route merely not yet built, while
    // the passes of a frame change the main objective, does not count.
    bool                bStoppedAtInvalidTrace = false;
    CReferenceMapPoint* FlyPoint = nullptr;
    float               FailedFlightBuildTime = -1;   // the last failed route build in this flight
    short               NOfOperationsTraces = 0;
    uint64_t            bot_seek_flag = 0;
    CBotInput*          mpBotInput = nullptr;
    CBot_Trace          Trace;                // the bot's route
    SInfoForKnock       knock_info = {};
    SListLink           LiveLists[E_IO_Last_Object_Type] = {};
    SListLink           TemplateLists[E_IO_Last_Object_Type] = {};
    CIdeal_Objective_Object* main_objective = nullptr;
    SListLink           PhaseLists[6] = {};
    SListLink           OperationList = {};
    SListLink           WakeList = {};
    float               FOVextension = 0;
    int                 TypeOfWaitedEvent = 0;
    float               IChannel_Capacity = 100;
    int                 NOfPerceived = 0;
    SIdealPerception    Perception[IDEAL_MAX_PERCEPTION];
    SListLink           PerceptionList = {};
    CWorld_Event_Heap   MailBox;
    CS_Bot_Object*      Bot = nullptr;
    const char*         AI_file = nullptr;
    short*              ObjectFree = nullptr;
    short               n_used_pointers = 0;
    short               NOfObjects = 0;
    CIdealObject**      Objects = nullptr;
    short*              TemplateFree = nullptr;
    short               n_used_templates = 0;
    short               NOfTemplates = 0;
    CIdealObject**      Templates = nullptr;
    short               NOfOperationsInUse = 0;
    short               OperationCursor = 0;
    SPossibleOperation* Operations = nullptr;
    unsigned char*      OperationFree = nullptr;
    CEventSpammer EventSpammer{41};    // world events, types 1..40
    CEventSpammer SentenceSpammer{13}; // sentences, types 1..12
    int                 NOfNearPoints = 0;
    CReferenceMapPoint* NearPointsOrigin = nullptr;
    CReferenceMapPoint* NearPoints[IDEAL_MAX_NEAR] = {};
    unsigned char       NearLevels[IDEAL_MAX_NEAR] = {};
    char*               StringBufs[IDEAL_STRING_BLOCKS] = {};
    int                 global_id_counter = 100;
    SOperationHistory*  History = nullptr;
    int                 HistoryCount = 0;
    int                 NOfStrings = 1;
    const char*         strings_ptrs[IDEAL_MAX_STRINGS] = {};
    // Lookups over the pool: every tail of every stored text (ranked by
    // block and offset) and the name table (ranked by index).
    CPooledTextIndex    mPoolTails;
    CPooledTextIndex    mNameIndex;
    FILE*               LogFile = nullptr;
    FILE*               ErrFile = nullptr;
    FILE*               OutFile = nullptr;
    // Set by the bot when it came without a name, so the header's botname
    // may name it.
    bool                mbBotNameFree = true;
    // Set for a bot added by a plain "bot": the botname names it only while
    // no other bot carries that name, else it keeps the one drawn at spawn.
    bool                mbBotNameOwn = false;
    // The bot's skill text, one digit per aspect (the bot entity's).
    const char*         mpSkill = nullptr;

    CIdeal_AI_World();
    ~CIdeal_AI_World() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfGetSize() override;
    virtual void mfKnockOnKeys();

    // Tables.
    void mfInit();
    void mfResetAIWorld();
    int  mfTakeObjectNum();         // -1 when all 512 are in use
    void mfGiveObjectNum(int num);
    int  mfTakeTemplateNum();
    void mfGiveTemplateNum(int num);
    int  mfTakeOperationIndex();
    SPossibleOperation* mfAllocOperation();
    void mfClearOperations();
    SPossibleOperation* mfAddPossibleOperation(CWorld_Event* event, CIdealObject* sentence, CIdealObject* parent,
                                               int kind, CSObject* subject, float fP, int iP, const char* sP);
    bool mfCheckOperation(SPossibleOperation* op);
    void mfCheckAllOperations();

    // Spawning from the AI file.
    void          mfSpawnWorld(const char* name);
    void          mfSpawnObjects(const char* text, int pass);
    CIdealObject* mfCreateObject(const char* classname);
    CIdealObject* mfCreateObjectOfKind(int kind);
    CIdealObject* mfNewObject(int kind);
    bool          mfFillObjectFromTemplate(CIdealObject* obj);
    CIdealObject* mfFindObjectByName(const char* name, CSObject* entity, int kind);
    void          mfDeleteIdenticalTemplates();
    // The AI name as a file name inside the bot maps folder; false for a
    // name that is no plain file name.
    static bool   mfIsSafeAIName(const char* name);

    // The AI frame.
    void  mfMainProcedure();
    void  mfClearFlags();
    void  mfResetKnockFlags();
    void  mfPerceiveEvents();
    float mfGetPerceivedStrength(CWorld_Event* e);
    void  mfTreatEvents();
    void  mfScheduleThink(CIdealObject* obj);
    void  mfCollectThinkers();
    void  mfRunThinkPhase(int phase);
    void  mfCheckObjectives();
    void  mfResetPerceptionSlots();
    SIdealPerception* mfAllocPerceptionSlot(float strength);
    void  mfAddPerception(CWorld_Event* e, float strength);
    // Named steps of the frame.
    void  mfRunAutorun(CIdeal_Objective_Object* obj);
    bool  mfGetTargetsFild(CIdeal_Objective_Object* obj);
    int   mfCheckTrace();
    bool  mfBuildTrace(CIdeal_Objective_Object* obj);
    void  mfStopAtInvalidTrace();
    void  mfRunSentenceOperations();
    void  mfArbitrateOperations();
    void  mfRunSentences();
    // The ".log" report of the operations the arbitration rejected.
    void  mfReportRejectedOperations();
    // An operation's weighing history, one line a rule.
    void  mfLogOperationHistory(const SPossibleOperation* op);
    // A package's children that lost to the chosen one, at most 33.
    void  mfLogDiscardedAlternatives(SPossibleOperation* op);
    void  mfSweepObjects();
    // Releases the objects whose free was deferred; with the logs on it
    // reports them and counters left non-zero. The number released.
    int   mfDeleteLostObjects();
    void  mfRefreshDebugMarkers();
    void  mfResetOperationHistory();
    void  mfFreeOperationHistory();
    SOperationHistory* mfNextOperationHistoryRecord();
    bool  mfTraceIsValid();
    void  mfMarkTraceInvalid();

    // Route building.
    int   mfFindTraceRec(CReferenceMapPoint* p, CReferenceMapPoint** targets, int n, int depth, int side,
                         CBot_Trace* route, int level);
    bool  mfFastFindTrace(CReferenceMapPoint* start, CReferenceMapPoint** targets, int n, CBot_Trace* route);
    int   mfPrepareTrace();
    void  mfCreateDebugMarkers();
    int   mfUpdateNearPoints();
    bool  mfAddAvoidPoint(CReferenceMapPoint* p);
    void  mfMarkAvoidPoints();
    // The route search the builders share: from start to the targets into route.
    bool  mfSearchRoute(CReferenceMapPoint* start, CReferenceMapPoint** targets, int n, CBot_Trace* route);
    // The common start of the builders; false when there is no body.
    bool  mfStartBuilder(CIdeal_Objective_Object* o, CReferenceMapPoint* const* targets, int n);

    // Jumps onto the target.
    float mfJumpClearance(const float* from, const float* to);
    float mfRocketJumpClearance(const float* from, const float* to);
    float mfRocketKick();
    bool  mfCheckJumpPath(const float* from, const float* to);
    bool  mfCanRocketJump();
    bool  mfBuildTraceWithFinalJumping(CIdeal_Objective_Object* o, CReferenceMapPoint* target, CBot_Trace* out);
    bool  mfBuildTraceWithFinalRocketJumping(CIdeal_Objective_Object* o, CReferenceMapPoint* target,
                                             CBot_Trace* out);

    // Routes that begin with a flight: the rest of the one the bot is in, a
    // jump, a rocket jump, or a walk to a ledge and a jump down from it. The
    // first of the (at most four) targets counts; true with a route in out.
    bool  mfBuildFlyTrace(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n, CBot_Trace* out);
    bool  mfBuildTraceWithJumping(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n, CBot_Trace* out);
    bool  mfBuildTraceWithRocketJumping(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n,
                                        CBot_Trace* out);
    bool  mfBuildTraceWithDownwardsJumping(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n,
                                           CBot_Trace* out);
    bool  mfBuildJumpRoute(CIdeal_Objective_Object* o, CReferenceMapPoint** targets, int n, CBot_Trace* out,
                           bool rocket);

    // Following the route and its checks.
    bool  mfIsPointReached(const SBotTracePoint* e, const float* x, const float* v);
    bool  mfIsInFlight();
    bool  mfSlowDownAtTarget();
    void  mfStayIfAheadHole();
    int   mfGetAroundObstacle(CSObject* ground, const float* p, const float* n);
    bool  mfStepOffLadderEnd(const float* ladder, const float* p);
    bool  mfWaitAfterFailedFlightBuild();
    bool  mfBridgeToTracePoint(const float* s, int mode, bool addCurrent);
    int   mfProbeGroundAhead(const float* dir);
    bool  mfProbeHurtAhead(const float* dir);
    bool  mfNearHurting(float margin);

    // Position on the route.
    bool  mfIsInCurPoint();
    bool  mfLocateOnTrace();
    bool  mfLocateOnTraceInFlight();
    CReferenceMapPoint* mfUpdateFlyPoint();
    bool  mfGetLandingPosition(float* out, float h, float* time);
    bool  mfCanLandOnPoint(CReferenceMapPoint* q);
    // Drops every reference into the reference map (its points go away).
    void  mfForgetMapPoints();

    // The main objective and objectives made by name.
    void  mfSetMainObjective(CIdeal_Objective_Object* o);
    CIdeal_Objective_Object* mfCreateObjective(const char* name, float priority, int mode,
                                               CIdeal_Objective_Object* related);
    void  mfForgetObjective(CIdeal_Objective_Object* o);

    // Lookups.
    CIdealObject* mfFindObject(const char* name, CSObject* entity, int kind, int hash);
    CIdealObject* mfFindInKindList(const char* name, CSObject* entity, int kind);
    CIdealObject* mfFindTemplate(int kind, const char* name);
    CIdealObject* mfFindObjectByGlobalId(int id);
    CIdealObject* mfFindNextObject(int kind, const char* name, CSObject* entity, CIdealObject* after);
    bool          mfIsInKindList(CIdealObject* obj, int kind);
    int           mfGetSkill(int aspect);
    bool          mfSkillMatches(const char* filter);
    AIProcedure   mfFindProcedure(const char* name, const char** rowName = nullptr);
    CIdeal_Procedure_Object* mfGetProcedureObject(const char* name, CIdealObject* owner);
    const char*   mfGetString(int index) const
    {
        return index > 0 && index < NOfStrings ? strings_ptrs[index] : nullptr;
    }

    // The string pool.
    char*       mfAllocString(int size);
    const char* mfFindPooledString(const char* text);
    const char* mfStoreString(const char* text);
    int         mfAddStringPtr(const char* p);
    int         mfGetStringIndex(const char* text);

    void mfSay(const char* text, bool teamOnly);
    void mfGetEntityDescription(char* buffer, int size, CSObject* entity);
    void mfDescribeEvent(char* buffer, int size, CWorld_Event* e, const char* separator = nullptr);

    // Logs.
    void mfLogPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void mfLogContinuation(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void mfErrPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void mfOutPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void mfWriteLogPageSeparator();
    void mfWritePageSeparatorText(FILE* f);
    void mfGetLogBasePath(char* out, int size);
    void mfCloseLogs();
    void mfWriteCrashDump(const char* message);
    // The world's own state in a bot's save folder ("IdealAIWorld.sve") and
    // its mailbox. Save: 1 when written whole, else 0. Load: true when the
    // file read whole; what does not read stays as it was.
    int  mfSaveState(const char* folder);
    bool mfLoadState(const char* folder);
    // The whole world in a bot's save folder: its objects and templates
    // ("IObjects.map", their extended data) and its own state. Save: true
    // when every file was written whole. Load: initialises the world, reads
    // the objects, then the state; mnRestoredObjects tells how many objects
    // and templates came back (-1: no readable "IObjects.map").
    bool mfSave(const char* folder) override;
    void mfLoad(const char* folder) override;
    int  mfLoadObjects(const char* text, const char* folder);
    int  mnRestoredObjects = 0;
    // Writes "<stem>.aidump" into the folder (header first when given):
    // 1 when written, 0 without a folder, AI file, bot or file.
    int  mfWriteAIDump(const char* folder, const char* header);
    void mfWriteTraceStats();
    void mfDumpMemory(FILE* f);

    // The bot entity's player name, or "Anonymous".
    const char* mfBotName();

    static CClassInfo msClassInfo;

private:
    void mfTableCrash(bool objects);
    FILE* mfOpen(FILE*& file, const char* ext);
    FILE* mfOpenLog();
};

// The trace statistics shared by all bots.
struct STraceStatRow
{
    char module[30];
    int  line, counter;
};
void CountTraceCall(const char* path, int line);
void ResetTraceStats();
int  TraceStatsRows();
const STraceStatRow* TraceStatsRow(int index);

// The stem of a bot's files: the player name as one file name component
// (separators, control bytes and a leading '.' become '_'; at most 64
// bytes; "Anonymous" for none) and the id's magnitude, modulo 1000 when
// thousands is set.
std::string IdealFileStem(const char* name, int id, bool thousands);
