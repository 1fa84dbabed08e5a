/*
 * Holds the AI state of one bot: fixed tables of live objects, templates and operations, addressed
 * by number and handed out from free stacks. mfInit builds or empties the tables and has to run
 * before mfSpawnWorld, which reads an AI text twice: first for templates, then for live objects
 * that copy fields from the template of the same kind and name. Lookups try a cache slot picked by
 * hash, check what it holds, then fall back on the lists or the table. Names sit in a string pool
 * kept until the world is destroyed, so objects share pointers to them. Log files describe this
 * state; the trace counters at the end belong to the whole process.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CIdeal_AI_World::msClassInfo("CIdeal_AI_World", &CNorvaObject::msClassInfo);

// Gets each formatted line with a file number: 0 for the log, 1 for errors, 2 for output. It is
// called before the file is opened, so the text arrives even when the file cannot be written.
void (*gpfnIdealPrintHook)(int file, const char* text) = nullptr;
void (*gpfnIdealCrashDumpHook)(const char* message) = nullptr;

// Blocks of LoadFile belong to the engine allocator.
static void FreeFileBlock(char* text)
{
    if (text)
        gpMalloc->Free(text);
}

bool IdealVarOn(const char* name) { return GetVariableValue(name) != 0; }
static bool VarOn(const char* name) { return IdealVarOn(name); }

namespace {

// Largest AI file read: anything bigger is taken as unreadable.
const int kMaxAIFile = 4 * 1024 * 1024;


// Class names of the AI file, in the order they are matched.
struct SKindName
{
    const char* name;
    int         kind;
};
// Scanned from the top without regard to case, and the last row ends the scan instead of naming a
// class. The rows "trick" and "shedule" lead to kinds for which mfCreateObjectOfKind has no case,
// so blocks of those classes make no object.
const SKindName kKindNames[] = {
    {"AI_Ideal_Instruction", E_IO_Instruction}, {"Instruction", E_IO_Instruction},
    {"AI_Ideal_Sentence", E_IO_Sentence},       {"Sentence", E_IO_Sentence},
    {"AI_Ideal_Objective", E_IO_Objective},     {"Objective", E_IO_Objective},
    {"AI_Ideal_Rule", E_IO_Rule},               {"Rule", E_IO_Rule},
    {"AI_Ideal_Circumstance", E_IO_Circumstance}, {"Circumstance", E_IO_Circumstance},
    {"AI_Ideal_Procedure", E_IO_Procedure},     {"Procedure", E_IO_Procedure},
    {"trick", E_IO_Trick},                      {"shedule", E_IO_Shedule},
    {"worldspawn", E_IO_WorldSpawn},            {"E_IO_Last_Object_Type", E_IO_Last_Object_Type},
};

} // namespace

// ---------------------------------------------------------------- record

// The map's points go away: no AI world keeps one.
static void ForgetMapPointsOfAllBots()
{
    // The reset hook passes no world, so the bots are found by walking the server's objects. The
    // cast yields null for empty entries and for objects of other classes, which are passed over.
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++)
        if (auto* b = dynamic_cast<CS_VP_Ideal_Bot_Object*>(gServer.mpObjects[i]))
            b->mWorld.mfForgetMapPoints();
}

// Makes the lists and caches usable but leaves the big tables to mfInit. Lookups that need a table
// test its pointer first and answer null before that.
CIdeal_AI_World::CIdeal_AI_World()
{
    mpBotInput = new CBotInput();
    mpBotInput->mInput.mfInit();
    MailBox.mfInit(32);
    // List walks stop when they come back to the head, so each head must be set up before the
    // first walk or link.
    for (SListLink& l : LiveLists)
        l.mfSetUp();
    for (SListLink& l : TemplateLists)
        l.mfSetUp();
    for (SListLink& l : PhaseLists)
        l.mfSetUp();
    OperationList.mfSetUp();
    WakeList.mfSetUp();
    PerceptionList.mfSetUp();
    // Each entry knows its own index, and the free stack starts as 0, 1, 2 and so on, so entries
    // are numbered in table order.
    for (int i = 0; i < IDEAL_MAX_PERCEPTION; i++) {
        Perception[i] = {};
        Perception[i].link.mfSetUp();
        Perception[i].index = (unsigned char)i;
        PerceptionFree[i] = (unsigned char)i;
    }
    // The caches hold table numbers, and 0 is a valid number, so an unused slot needs its own
    // mark.
    for (int i = 0; i < 256; i++)
        ObjectCache[i] = TemplateCache[i] = IDEAL_EMPTY_SLOT;
    knock_info.Direct_prohibited_buttons = 0xFFFFFFFFu;
    knock_info.ChangeHeadAnglePause = 1.0f;
    // Sets bits 1 to 4 and bit 9, which makes 0x21E.
    knock_info.KnockFlags = 0x1Eu | (1u << 9);
    Trace.is_valid = -1;
    AddReferenceMapResetHook(ForgetMapPointsOfAllBots);
}

// The order matters: the spammers let go of their objects first, then objects and templates are
// deleted, and the string blocks their names point into are freed after that.
CIdeal_AI_World::~CIdeal_AI_World()
{
    mfCloseLogs();
    // Objects below go without their world: their rows leave the tables first.
    EventSpammer.mfUnlinkAll();
    SentenceSpammer.mfUnlinkAll();
    if (Objects)
        for (int i = 0; i < NOfObjects && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = Objects[i];
            // The entry is cleared before the delete, so nothing that reads the table while the
            // destructor runs can find the dying object.
            Objects[i] = nullptr;
            if (o) {
                o->world = nullptr;   // its table entry is gone already
                delete o;
            }
        }
    if (Templates)
        for (int i = 0; i < NOfTemplates && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = Templates[i];
            Templates[i] = nullptr;
            if (o) {
                o->world = nullptr;
                delete o;
            }
        }
    // Zero means that no bit is held. The bit goes back to the shared event heap so that another
    // world can take it.
    if (bot_seek_flag)
        gServerEventHeap.mfReturnPerceiverBits(bot_seek_flag);
    bot_seek_flag = 0;
    // These blocks came from calloc, so they go back through free and not through the engine
    // allocator.
    for (char*& b : StringBufs) {
        free(b);
        b = nullptr;
    }
    free(History);
    delete[] ObjectFree;
    delete[] Objects;
    delete[] TemplateFree;
    delete[] Templates;
    delete[] Operations;
    delete[] OperationFree;
    delete mpBotInput;
}

CClassInfo* CIdeal_AI_World::mfGetType() { return &msClassInfo; }
void CIdeal_AI_World::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

const char* CIdeal_AI_World::mfBotName()
{
    // A bot without a player state, or with an empty name, is reported as "Anonymous", so callers
    // can print the result without a null test.
    return Bot && Bot->ps && Bot->ps->mName[0] ? Bot->ps->mName : "Anonymous";
}

// ---------------------------------------------------------------- tables

void CIdeal_AI_World::mfInit()
{
    TRACE_TRY
    NOfOperationsTraces = 0;
    // Objects of an earlier world are destroyed, so nothing stays linked
    // while its number is handed out again.
    EventSpammer.mfUnlinkAll();
    SentenceSpammer.mfUnlinkAll();
    // Dropped before the deletes, because the objective it points at is one of the objects about
    // to go.
    main_objective = nullptr;
    // Walks the whole table, not just up to NOfObjects, because mfResetAIWorld overwrites all
    // entries without deleting anything.
    if (Objects)
        for (int i = 0; i < IDEAL_MAX_OBJECTS; i++)
            if (CIdealObject* o = Objects[i]) {
                Objects[i] = nullptr;
                o->world = nullptr;
                delete o;
            }
    if (Templates)
        for (int i = 0; i < IDEAL_MAX_OBJECTS; i++)
            if (CIdealObject* o = Templates[i]) {
                Templates[i] = nullptr;
                o->world = nullptr;
                delete o;
            }
    main_objective = nullptr;
    // The arrays are made by the first init and reused by later ones. The empty parentheses zero
    // them, so the pointer tables start out null.
    if (!ObjectFree) {
        ObjectFree = new short[IDEAL_MAX_OBJECTS]();
        Objects = new CIdealObject*[IDEAL_MAX_OBJECTS]();
        TemplateFree = new short[IDEAL_MAX_OBJECTS]();
        Templates = new CIdealObject*[IDEAL_MAX_OBJECTS]();
        Operations = new SPossibleOperation[IDEAL_MAX_OPERATIONS]();
        OperationFree = new unsigned char[IDEAL_MAX_OPERATIONS]();
    }
    // Must come after the deletes above: it nulls the table entries, and objects still in them
    // would be lost.
    mfResetAIWorld();
    // Cached numbers belong to the objects just destroyed and will soon be given to new ones.
    for (int i = 0; i < 256; i++)
        ObjectCache[i] = TemplateCache[i] = IDEAL_EMPTY_SLOT;
    // One perceiver bit per world: a second init gives the first one back.
    if (bot_seek_flag)
        gServerEventHeap.mfReturnPerceiverBits(bot_seek_flag);
    bot_seek_flag = gServerEventHeap.mfTakePerceiverBit();
    if (Bot) {
        // The fourth skill digit sets the number: 0 and 1 give 0, 2 and 3 give 1, then 4 gives 2
        // and so on up to 9, which gives 7. Without a bot MaxPass keeps its value.
        int d = mfGetSkill(3);
        MaxPass = (short)(d == 2 || d == 3 ? 1 : d >= 4 && d <= 9 ? d - 2 : 0);
    }
    if (Bot && VarOn("ai_write_bot_log")) {
        char path[512];
        // Eight bytes are held back so that the extension and the final zero still fit after the
        // longest base path.
        mfGetLogBasePath(path, sizeof path - 8);
        strcat(path, ".log");
        std::error_code ec;
        // The error code form does not throw. If the folder cannot be made, fopen fails below and
        // the heading is simply left out.
        if (gszCachePath[0])
            std::filesystem::create_directories(gszCachePath, ec);
        // Mode "w" empties the log of an earlier run. The file is closed again at once, and mfOpen
        // later appends to it through LogFile.
        if (FILE* f = fopen(path, "w")) {
            time_t t = time(nullptr);
            struct tm tm;
            localtime_r(&t, &tm);
            char clock[16], date[16];
            strftime(clock, sizeof clock, "%H:%M:%S", &tm);
            strftime(date, sizeof date, "%m/%d/%y", &tm);
            fprintf(f, "   Log-\xF4\xE0\xE9\xEB \xE1\xEE\xF2\xE0 %s. \xD1\xEE\xE7\xE4\xE0\xED %s %s.\n", mfBotName(), clock, date);
            fprintf(f, "_________________________________________________________________\n");
            // These columns match the prefix of mfLogPrintf: seven characters for frame and pass,
            // five for minutes and seconds, then the text.
            fprintf(f, " frame |time |             message\n");
            fclose(f);
        }
    }
    TRACE_CATCH("CIdeal_AI_World::mfInit")
}

// Puts tables, free stacks and lists back to their starting state. It expects the arrays to exist
// and does not delete objects, so the caller has to empty the tables first.
void CIdeal_AI_World::mfResetAIWorld()
{
    for (int i = 0; i < IDEAL_MAX_OBJECTS; i++) {
        // With the stacks in rising order, numbers are handed out as 0, 1, 2 until one is given
        // back.
        ObjectFree[i] = TemplateFree[i] = (short)i;
        Objects[i] = Templates[i] = nullptr;
    }
    for (int i = 0; i < IDEAL_MAX_OPERATIONS; i++) {
        Operations[i] = {};
        // The index sits from bit 8 up and bit 1 marks the entry as free, so entry 5 starts as
        // 0x502 and becomes 0x500 when allocated.
        Operations[i].flags = (uint32_t)i << 8 | 2;
        // The indexes are stored as bytes, so the operation table must not grow beyond 256
        // entries.
        OperationFree[i] = (unsigned char)i;
    }
    for (SListLink& l : LiveLists)
        l.mfSetUp();
    for (SListLink& l : TemplateLists)
        l.mfSetUp();
    for (SListLink& l : PhaseLists)
        l.mfSetUp();
    WakeList.mfSetUp();
    OperationList.mfSetUp();
    OperationCursor = 0;
    n_used_pointers = 0;
    n_used_templates = 0;
    NOfObjects = 0;
    NOfOperationsInUse = 0;
}

void CIdeal_AI_World::mfTableCrash(bool objects)
{
    // Writes the report and does nothing to stop the caller, which tests the hard limit itself
    // afterwards.
    mfWriteCrashDump(objects ? "\xCE\xF8\xE8\xE1\xEA\xE0! \xD1\xEB\xE8\xF8\xEA\xEE\xEC \xEC\xED\xEE\xE3\xEE \xEE\xE1\xFA\xE5\xEA\xF2\xEE\xE2!"
                             : "\xCE\xF8\xE8\xE1\xEA\xE0! \xD1\xEB\xE8\xF8\xEA\xEE\xEC \xEC\xED\xEE\xE3\xEE \xF8\xE0\xE1\xEB\xEE\xED\xEE\xE2!");
}

// Numbers below n_used_pointers on the free stack are taken, the rest are free. After taking 0, 1
// and 2 and giving back 1, the count is 2 and ObjectFree[2] holds 1, so 1 is the next number out.
int CIdeal_AI_World::mfTakeObjectNum()
{
    if (!ObjectFree)
        return -1;
    // The report comes when one number is left, and that last number is still handed out.
    if (n_used_pointers >= IDEAL_MAX_OBJECTS - 1)
        mfTableCrash(true);
    // With every number taken the free stack has nothing left to read.
    if (n_used_pointers >= IDEAL_MAX_OBJECTS)
        return -1;
    int num = ObjectFree[n_used_pointers++];
    // One past the highest number given out so far. Giving a number back does not lower it, so
    // loops up to NOfObjects must expect null entries.
    if (num >= NOfObjects)
        NOfObjects = (short)(num + 1);
    return num;
}

// Puts the number on top of the free stack and clears its entry, without deleting the object. A
// number must be given back once for each time it was taken, or two objects would end up sharing
// it.
void CIdeal_AI_World::mfGiveObjectNum(int num)
{
    if (!ObjectFree || num < 0 || num >= IDEAL_MAX_OBJECTS || n_used_pointers <= 0)
        return;
    ObjectFree[--n_used_pointers] = (short)num;
    Objects[num] = nullptr;
}

// Same stack scheme as for objects but with its own counters, so a template and a live object can
// carry the same number.
int CIdeal_AI_World::mfTakeTemplateNum()
{
    if (!TemplateFree)
        return -1;
    if (n_used_templates >= IDEAL_MAX_OBJECTS - 1)
        mfTableCrash(false);
    if (n_used_templates >= IDEAL_MAX_OBJECTS)
        return -1;
    int num = TemplateFree[n_used_templates++];
    if (num >= NOfTemplates)
        NOfTemplates = (short)(num + 1);
    return num;
}

void CIdeal_AI_World::mfGiveTemplateNum(int num)
{
    if (!TemplateFree || num < 0 || num >= IDEAL_MAX_OBJECTS || n_used_templates <= 0)
        return;
    TemplateFree[--n_used_templates] = (short)num;
    Templates[num] = nullptr;
}

int CIdeal_AI_World::mfTakeOperationIndex()
{
    if (!OperationFree || OperationCursor >= IDEAL_MAX_OPERATIONS)
        return -1;
    // Operations are not given back one by one. The cursor only moves forward until
    // mfClearOperations or mfResetAIWorld sets it back to 0.
    return OperationFree[OperationCursor++];
}

// Entries are reused without being rebuilt, so every field that an earlier use may have filled is
// cleared here. Returns null, after a crash report, when the table is used up.
SPossibleOperation* CIdeal_AI_World::mfAllocOperation()
{
    int i = mfTakeOperationIndex();
    if (i < 0) {
        mfWriteCrashDump("\xCE\xF8\xE8\xE1\xEA\xE0! \xCD\xE5\xF2 \xF1\xE2\xEE\xE1\xEE\xE4\xED\xFB\xF5 \xEE\xEF\xE5\xF0\xE0\xF6\xE8\xE9!");
        return nullptr;
    }
    SPossibleOperation* op = &Operations[i];
    // Drops the free mark in bit 1 along with bit 0 and keeps the index stored from bit 8 up.
    op->flags &= ~3u;
    op->Subj = nullptr;
    op->Parent = op->sentence = nullptr;
    op->event = nullptr;
    op->parent_id = op->sentence_id = op->subject_id = 0;
    op->numbers = 0;
    op->plus = 0;
    op->history = nullptr;
    op->alternatives.mfSetUp();
    op->sibling.mfSetUp();
    // Tells mfClearOperations how far it has to go, so a frame that used 10 operations resets 10
    // entries and not the whole table.
    if (NOfOperationsInUse < i + 1)
        NOfOperationsInUse = (short)(i + 1);
    return op;
}

// Takes back all operations at once, so pointers to them must not be used afterwards.
void CIdeal_AI_World::mfClearOperations()
{
    if (!Operations)
        return;
    // Entries from the in-use count on were not handed out since the last
    // clear; the free stack is only ever read from the cursor.
    int used = std::min<int>(NOfOperationsInUse, IDEAL_MAX_OPERATIONS);
    for (int i = 0; i < used; i++) {
        OperationFree[i] = (unsigned char)i;
        Operations[i].flags |= 2;
        // Links are cut without unlinking neighbours, which is enough because all handed out
        // entries are cut and the list head is set up again below.
        Operations[i].alternatives.mpPrev = Operations[i].alternatives.mpNext = nullptr;
        Operations[i].sibling.mpPrev = Operations[i].sibling.mpNext = nullptr;
    }
    NOfOperationsInUse = 0;
    OperationCursor = 0;
    HistoryCount = 0;
    OperationList.mfSetUp();
}

// ---------------------------------------------------------------- spawning

bool CIdeal_AI_World::mfIsSafeAIName(const char* name)
{
    // Accepts 1 to 63 characters without slashes, backslashes, colons or "..", so the name cannot
    // lead out of the bot map folder. The length also makes sure that the name and ".map" fit the
    // caller's 128 byte buffer.
    if (!name || !*name || strlen(name) > 63)
        return false;
    return !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..") && !strchr(name, ':');
}

// A null name falls back on AI_file. A file that is refused, unreadable, empty or too large is
// replaced by "baster.map", and if that cannot be used either, the world stays without objects.
void CIdeal_AI_World::mfSpawnWorld(const char* name)
{
    TRACE_TRY
    if (!name)
        name = AI_file;
    if (!name)
        gpSystem->mfFatal("CIdeal_AI_World: name of AI file not found!");
    char* text = nullptr;
    int len = -1;
    char file[128], path[512];
    if (mfIsSafeAIName(name)) {
        snprintf(file, sizeof file, "%s.map", name);
        if (gpSystem->mfMakePath(file, gszBotMapsPath, path, sizeof path) >= 0)
            len = LoadFile(path, &text);
    } else {
        mfErrPrintf("AI file name refused: %.64s\n", name);
    }
    // The size is known only after loading, so a file over the limit is freed and then handled
    // like one that could not be read.
    if (len > kMaxAIFile) {
        FreeFileBlock(text);
        text = nullptr;
        len = -1;
    }
    if (!text || len <= 0) {
        FreeFileBlock(text);
        text = nullptr;
        len = -1;
        if (gpSystem->mfMakePath("baster.map", gszBotMapsPath, path, sizeof path) >= 0)
            len = LoadFile(path, &text);
        if (len > kMaxAIFile || len <= 0 || !text) {
            FreeFileBlock(text);
            return;
        }
    }
    // Pass 0 makes templates, pass 1 live objects. Both run over the same text because an object
    // may stand before its template in the file, and duplicates are removed in between so that
    // each object sees the final set.
    mfSpawnObjects(text, 0);
    mfDeleteIdenticalTemplates();
    mfSpawnObjects(text, 1);
    FreeFileBlock(text);
    TRACE_CATCH("CIdeal_AI_World::mfSpawnWorld")
}

// Works in two steps: later copies of the same class and name are marked first and freed in a
// second loop, so the comparison never meets an entry freed halfway. Templates without a name are
// left alone.
void CIdeal_AI_World::mfDeleteIdenticalTemplates()
{
    TRACE_TRY
    if (!Templates)
        return;
    // AI files include one another: the first copy of a template stays.
    for (int i = 0; i < NOfTemplates && i < IDEAL_MAX_OBJECTS; i++) {
        CIdealObject* t = Templates[i];
        if (!t || t->mfObjFree() || !t->name)
            continue;
        for (int j = i + 1; j < NOfTemplates && j < IDEAL_MAX_OBJECTS; j++) {
            CIdealObject* u = Templates[j];
            // The number decides which copy stays: with equal names at 3 and 8, template 8 goes.
            if (u && u->mfClassTag() == t->mfClassTag() && u->name && !strcasecmp(u->name, t->name))
                u->mfSetObjFree(1);
        }
    }
    for (int i = 0; i < NOfTemplates && i < IDEAL_MAX_OBJECTS; i++)
        if (CIdealObject* t = Templates[i])
            if (t->mfObjFree())
                t->mfFree();
    TRACE_CATCH("CIdeal_AI_World::mfDeleteIdenticalTemplates")
}

// Reads one block at a time into a dictionary that is reused for the whole text. Pass 0 acts on
// template blocks and pass 1 on the others; each pass still parses all blocks to get past them.
void CIdeal_AI_World::mfSpawnObjects(const char* text, int pass)
{
    CEntityDictionary* dict = new CEntityDictionary;
    const char* s = text;
    while (s && *s) {
        const char* next = CSObject::mfParse(dict, s);
        if (!next) {
            // A block that does not parse ends the pass; what was made stays.
            if (gEntityParseError[0])
                mfErrPrintf("%s\n", gEntityParseError);
            break;
        }
        s = next;
        bool hasTemplate = false, isTemplate = false;
        const char* skill = nullptr;
        for (int i = 0; i < dict->mnCount; i++) {
            SEntityPair& e = dict->mEntries[i];
            if (!strcasecmp(e.mszKey, "origin")) {
                // Blanking a key hides the pair from mfParseAIBlock, which gets the same
                // dictionary further down.
                e.mszKey[0] = 0;
            } else if (!strcasecmp(e.mszKey, "template")) {
                e.mszKey[0] = 0;
                hasTemplate = true;
                // Only a value starting with '1' makes a template. A block with "template" set to
                // "0" is a live object and avoids the message below.
                isTemplate = e.mszValue[0] == '1';
            } else if (!strcasecmp(e.mszKey, "skill")) {
                // Points into the dictionary, so it is good only until the next block is parsed.
                skill = e.mszValue;
            }
        }
        const char* cls = dict->mszClassname;
        if (!hasTemplate && cls[0] && strcasecmp(cls, "worldspawn"))
            mfErrPrintf("Error? \xD3 \xEE\xE1\xFA\xE5\xEA\xF2\xE0 %s \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0 'template'\n", cls);
        // The skill filter applies to templates only, so a live object loses the key before its
        // block is read.
        if (!isTemplate) {
            for (int i = 0; i < dict->mnCount; i++)
                if (!strcasecmp(dict->mEntries[i].mszKey, "skill"))
                    dict->mEntries[i].mszKey[0] = 0;
        } else if (skill && !mfSkillMatches(skill)) {
            // A file may hold several templates of one name for different skill ranges. Those that
            // do not suit this bot are dropped here, before duplicates are compared by name.
            continue;
        }
        if (!cls[0] || (isTemplate && pass == 1) || (!isTemplate && pass == 0))
            continue;
        // The number is taken before the object is made, so every failure after this point has to
        // give it back.
        int num = isTemplate ? mfTakeTemplateNum() : mfTakeObjectNum();
        if (num < 0)
            continue;
        CIdealObject* o = mfCreateObject(cls);
        if (!o) {
            if (isTemplate)
                mfGiveTemplateNum(num);
            else
                mfGiveObjectNum(num);
            continue;
        }
        if (isTemplate) {
            o->mfSetTemplate(1);
            Templates[num] = o;
            // The class tag picks the list, and mfCreateObject has set it already.
            o->kindLink.mfLinkBack(&TemplateLists[o->mfClassTag()]);
        } else {
            Objects[num] = o;
        }
        o->mfSetNum(num);
        o->world = this;
        o->mfParseAIBlock(dict);
        // The hash needs the name, which is read from the block, so it is worked out after parsing
        // and before the template lookup.
        o->hash = (unsigned char)IdealNameHash(o->name);
        if (!isTemplate) {
            // The template's fields have to be in place before mfSetup runs on the object.
            mfFillObjectFromTemplate(o);
            o->mfSetup();
        }
    }
    delete dict;
}

// Returns null for a class name that is not in the table or has no class behind it. The new object
// has no number yet and stands in no table; the caller sees to both.
CIdealObject* CIdeal_AI_World::mfCreateObject(const char* classname)
{
    if (!classname)
        return nullptr;
    for (const SKindName& k : kKindNames) {
        if (k.kind == E_IO_Last_Object_Type)
            break;
        if (!strcasecmp(k.name, classname))
            return mfCreateObjectOfKind(k.kind);
    }
    return nullptr;
}

CIdealObject* CIdeal_AI_World::mfCreateObjectOfKind(int kind)
{
    CIdealObject* o = nullptr;
    switch (kind) {
    case E_IO_Instruction: o = new CIdeal_Instruction_Object; break;
    case E_IO_Sentence: o = new CIdeal_Sentence_Object; break;
    case E_IO_Objective: o = new CIdeal_Objective_Object; break;
    case E_IO_Rule: o = new CIdeal_Rule_Object; break;
    case E_IO_Circumstance: o = new CIdeal_Circumstance_Object; break;
    case E_IO_Procedure: o = new CIdeal_Procedure_Object; break;
    case E_IO_WorldSpawn: o = new CIdeal_WorldSpawn_Object; break;
    default: return nullptr;
    }
    o->world = this;
    o->mfSetClassTag(kind);
    // Counts up for each object and template made. Table numbers are reused, so this id is what
    // tells an object from a later one with the same number.
    o->global_id = ++global_id_counter;
    return o;
}

// Makes an object with a number and a table entry, but with no name, template fields or setup. If
// the kind cannot be made, the number goes straight back.
CIdealObject* CIdeal_AI_World::mfNewObject(int kind)
{
    int num = mfTakeObjectNum();
    if (num < 0)
        return nullptr;
    CIdealObject* o = mfCreateObjectOfKind(kind);
    if (!o) {
        mfGiveObjectNum(num);
        return nullptr;
    }
    o->mfSetNum(num);
    Objects[num] = o;
    return o;
}

// Copies the fields of the template with the object's class and name over the object, replacing
// what its own block set in them. Returns false, with the object unchanged, when it has no name or
// no template is found.
bool CIdeal_AI_World::mfFillObjectFromTemplate(CIdealObject* obj)
{
    TRACE_TRY
    if (!obj || !obj->name)
        return false;
    CIdealObject* t = mfFindTemplate(obj->mfClassTag(), obj->name);
    if (!t) {
        // A procedure may do without a template, since mfGetProcedureObject goes on and finds its
        // function by name.
        if (obj->mfClassTag() != E_IO_Procedure)
            mfErrPrintf("Not found template for ideal object: %s\n", obj->name);
        return false;
    }
    t->mfCopyKindFieldsTo(obj);
    obj->hash = t->hash;
    // The pointer is shared, not the text copied, so the object takes on the template's spelling
    // of the name.
    obj->name = t->name;
    obj->mfSetClassTag(t->mfClassTag());
    obj->mfSetPriority(t->mfPriority());
    obj->mfSetSubType(t->mfSubType());
    obj->mfSetType(t->mfType());
    obj->mfSetThinkTime(t->mfThinkTime());
    obj->CacheSize = t->CacheSize;
    obj->SpawnFlags = t->SpawnFlags;
    obj->mfSetThinkName(t->mfThinkName());
    obj->mfSetInitName(t->mfInitName());
    obj->mfSetDataSize(t->mfDataSize());
    obj->mfSetObjFree(0);
    obj->nextthink = 0;
    obj->myTemplate = t;
    // The counter stops at 15 and then means 15 or more, so it cannot be used to count the users
    // down again.
    if (t->mfUsingCounter() != 15)
        t->mfSetUsingCounter(t->mfUsingCounter() + 1);
    return true;
    TRACE_CATCH("CIdeal_AI_World::mfFillObjectFromTemplate at line 1")
}

CIdealObject* CIdeal_AI_World::mfFindObjectByName(const char* name, CSObject* entity, int kind)
{
    return mfFindObject(name, entity, kind, IdealNameHash(name));
}

// ---------------------------------------------------------------- lookups

namespace {

// The hash test is a cheap way to refuse most objects, and the comparison without case decides.
// The name must not be null; callers test it first.
bool NameIs(const CIdealObject* o, const char* name, int hash)
{
    return o->hash == hash && o->name && !strcasecmp(o->name, name);
}

CIdealObject* ListObject(SListLink* l) { return LINK_OWNER(CIdealObject, kindLink, l); }

} // namespace

// Finds the first object in use of a kind by name, attached entity or both; a null for either
// means that it does not matter. The cache answers only lookups with a name, and its entry is
// checked in full because different keys can share a slot.
CIdealObject* CIdeal_AI_World::mfFindObject(const char* name, CSObject* entity, int kind, int hash)
{
    if (!Objects)
        return nullptr;
    // Key, kind and hash are added and wrapped to 256 slots: 200, 3 and 100 make 303, which is
    // slot 47.
    int slot = (IdealEntityKey(entity) + kind + hash) & 255;
    int num = ObjectCache[slot];
    if (num >= 0 && num < IDEAL_MAX_OBJECTS && num != IDEAL_EMPTY_SLOT) {
        CIdealObject* o = Objects[num];
        if (!o || o->mfObjFree()) {
            ObjectCache[slot] = IDEAL_EMPTY_SLOT;
        } else if ((!entity || o->AttachedSObject == entity) && o->hash == hash && o->mfClassTag() == kind && name &&
                   o->name && !strcasecmp(o->name, name)) {
            return o;
        } else if (o->mfHashSlot() != slot) {
            // The cached object now hashes to another slot, so the entry is stale. If it still
            // belongs here, two keys merely share the slot, and the entry is left for the other
            // one.
            ObjectCache[slot] = IDEAL_EMPTY_SLOT;
        }
    } else if (num != IDEAL_EMPTY_SLOT) {
        ObjectCache[slot] = IDEAL_EMPTY_SLOT;
    }
    // Kinds outside the range of the lists have no list head to walk, so the table is searched by
    // number.
    if (kind <= 0 || kind >= E_IO_Last_Object_Type) {
        for (int i = 0; i < NOfObjects; i++) {
            CIdealObject* o = Objects[i];
            if (!o || o->mfObjFree() || o->mfClassTag() != kind)
                continue;
            if (entity && o->AttachedSObject != entity)
                continue;
            if (name && !NameIs(o, name, hash))
                continue;
            return o;
        }
        return nullptr;
    }
    SListLink* head = &LiveLists[kind];
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        CIdealObject* o = ListObject(l);
        if (o->mfObjFree())
            continue;
        bool cacheIt = true;
        if (!name && !entity)
            return o;
        if (name && !entity) {
            if (!NameIs(o, name, hash))
                continue;
            // The slot was worked out without an entity, while this object has one, so it is
            // returned without being cached.
            if (o->AttachedSObject)
                return o;
        } else if (name && entity) {
            if (o->AttachedSObject != entity || !NameIs(o, name, hash))
                continue;
        } else {
            if (o->AttachedSObject != entity)
                continue;
            // A lookup by entity alone uses the hash of a null name, which does not fit an object
            // that has a name, so the slot is left as it is.
            if (o->name)
                cacheIt = false;
        }
        // Only these three kinds are cached, and an object with bit 0 of SpawnFlags set stays out
        // as well.
        if (cacheIt && (kind == E_IO_Objective || kind == E_IO_Circumstance || kind == E_IO_Procedure) &&
            !(o->SpawnFlags & 1))
            ObjectCache[slot] = (short)o->mfNum();
        return o;
    }
    return nullptr;
}

// Walks the list of the kind without reading or filling the cache. A null name or entity matches
// anything, and the first match in list order is returned.
CIdealObject* CIdeal_AI_World::mfFindInKindList(const char* name, CSObject* entity, int kind)
{
    if (kind < 0 || kind >= E_IO_Last_Object_Type)
        return nullptr;
    int hash = IdealNameHash(name);
    SListLink* head = &LiveLists[kind];
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        CIdealObject* o = ListObject(l);
        if (o->mfObjFree() || (entity && o->AttachedSObject != entity) || (name && !NameIs(o, name, hash)))
            continue;
        return o;
    }
    return nullptr;
}

// Continues a search behind a given object, or starts it when that is null. Feeding each result
// back in visits all matches, as mfGetProcedureObject does.
CIdealObject* CIdeal_AI_World::mfFindNextObject(int kind, const char* name, CSObject* entity, CIdealObject* after)
{
    int hash = IdealNameHash(name);
    auto match = [&](CIdealObject* o) {
        return !o->mfObjFree() && (!entity || o->AttachedSObject == entity) && (!name || NameIs(o, name, hash));
    };
    if (kind >= 1 && kind <= 10) {
        SListLink* head = &LiveLists[kind];
        // If the given object is in no list, the walk starts again from the head. An object that
        // is linked must be in the list of this same kind, since the loop ends only at this head.
        SListLink* l = after && after->kindLink.mfIsSetUp() && !after->kindLink.mfIsEmpty() ? after->kindLink.mpNext
                                                                                           : head->mpNext;
        for (; l != head; l = l->mpNext)
            if (match(ListObject(l)))
                return ListObject(l);
        return nullptr;
    }
    if (!Objects)
        return nullptr;
    for (int i = after ? after->mfNum() + 1 : 0; i < NOfObjects; i++)
        if (Objects[i] && Objects[i]->mfClassTag() == kind && match(Objects[i]))
            return Objects[i];
    return nullptr;
}

// The cache slot depends on the name alone, so templates of different kinds with one name compete
// for it. The kind is therefore checked on a hit, and the latest one found by search takes the
// slot.
CIdealObject* CIdeal_AI_World::mfFindTemplate(int kind, const char* name)
{
    if (!name || !Templates)
        return nullptr;
    int h = IdealNameHash(name);
    int num = TemplateCache[h];
    if (num >= 0 && num < IDEAL_MAX_OBJECTS && Templates[num] && Templates[num]->hash == h) {
        CIdealObject* t = Templates[num];
        if (!t->mfObjFree() && t->mfClassTag() == kind && t->name && !strcasecmp(t->name, name))
            return t;
    } else {
        // Reached when the number is out of range, the entry is null or the hash differs. A mere
        // difference in kind or spelling keeps the slot until the search finds something better.
        TemplateCache[h] = IDEAL_EMPTY_SLOT;
    }
    if (kind < 1 || kind > 10) {
        for (int i = 0; i < NOfTemplates; i++) {
            CIdealObject* t = Templates[i];
            if (t && !t->mfObjFree() && t->mfClassTag() == kind && NameIs(t, name, h)) {
                TemplateCache[h] = (short)i;
                return t;
            }
        }
        return nullptr;
    }
    SListLink* head = &TemplateLists[kind];
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        CIdealObject* t = ListObject(l);
        if (!t->mfObjFree() && NameIs(t, name, h)) {
            TemplateCache[h] = (short)t->mfNum();
            return t;
        }
    }
    return nullptr;
}

// Searches live objects first and then templates, passing over entries marked as free.
CIdealObject* CIdeal_AI_World::mfFindObjectByGlobalId(int id)
{
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? Templates : Objects;
        int n = pass ? NOfTemplates : NOfObjects;
        if (!table)
            continue;
        for (int i = 0; i < n; i++)
            if (table[i] && !table[i]->mfObjFree() && table[i]->global_id == id)
                return table[i];
    }
    return nullptr;
}

// Compares addresses while walking the list and reads the object only once it has been found
// there. A pointer that may have outlived its object can therefore be tested.
bool CIdeal_AI_World::mfIsInKindList(CIdealObject* obj, int kind)
{
    if (!obj || kind < 1 || kind > 10)
        return false;
    SListLink* head = &LiveLists[kind];
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext)
        if (ListObject(l) == obj)
            return !obj->mfObjFree();
    return false;
}

// The skill is a string with one digit per aspect, and its last digit serves for all aspects
// beyond it: "357" gives 3, 5 and 7, and 7 again for aspect 5. An empty or null string means 9, no
// bot means 0.
int CIdeal_AI_World::mfGetSkill(int aspect)
{
    if (!Bot || aspect < 0)
        return 0;
    const char* s = mpSkill;
    if (!s || !*s)
        return 9;
    int n = (int)strlen(s);
    char c = aspect < n ? s[aspect] : s[n - 1];
    return c < '0' ? 0 : c > '9' ? 9 : c - '0';
}

// The filter has three characters per aspect: lowest digit, highest digit and a separator that is
// not looked at. "25 49" asks for 2 to 5 in aspect 0 and 4 to 9 in aspect 1. Aspects beyond the
// end are not tested, and a null filter fits any bot.
bool CIdeal_AI_World::mfSkillMatches(const char* f)
{
    if (!Bot)
        return false;
    if (!f)
        return true;
    int n = (int)strlen(f);
    for (int i = 0; 3 * i < n; i++) {
        char a = f[3 * i];
        // A low mark that is not a digit counts as 0, and a high one that is absent or not a digit
        // counts as 9, so "3" alone means 3 to 9.
        int lo = a >= '0' && a <= '9' ? a - '0' : 0;
        int hi = 9;
        if (3 * i + 1 < n && f[3 * i + 1] >= '0' && f[3 * i + 1] <= '9')
            hi = f[3 * i + 1] - '0';
        int d = mfGetSkill(i);
        if (d < lo || d > hi)
            return false;
    }
    return true;
}

// Asks the registry first, so a function found there wins over a row of the static table with the
// same name. An unknown name is reported and gives null.
AIProcedure CIdeal_AI_World::mfFindProcedure(const char* name, const char** rowName)
{
    if (!name)
        return nullptr;
    if (CAIFunction* f = GetAIFunctionRegistry()->mfFind(name, -1))
        return f->mpProcedure;
    SStaticAIFunction* r = FindStaticAIFunction(name);
    if (r) {
        // Written only for a static row, so the caller has to start with null to tell the two
        // sources apart.
        if (rowName)
            *rowName = r->name;
        return r->function;
    }
    mfErrPrintf("AI procedure not found: %s\n", name);
    return nullptr;
}

// Hands out a shared procedure object for the name, or makes a new one. The owner is stored as
// parent only in a new object, so someone who gets a shared one does not become its parent.
CIdeal_Procedure_Object* CIdeal_AI_World::mfGetProcedureObject(const char* name, CIdealObject* owner)
{
    if (!name)
        return nullptr;
    int h = IdealNameHash(name);
    for (CIdealObject* o = mfFindObject(name, nullptr, E_IO_Procedure, h); o;
         o = mfFindNextObject(E_IO_Procedure, name, nullptr, o)) {
        auto* p = static_cast<CIdeal_Procedure_Object*>(o);
        // Attached objects are not shared. Once an object has reached 250 users the search moves
        // on, and a further object of the same name is made if none has room.
        if (p->SharingCounter < 250 && !p->AttachedSObject) {
            p->SharingCounter++;
            return p;
        }
    }
    auto* p = static_cast<CIdeal_Procedure_Object*>(mfNewObject(E_IO_Procedure));
    if (!p)
        return nullptr;
    p->name = mfStoreString(name);
    p->hash = (unsigned char)h;
    mfFillObjectFromTemplate(p);
    // The object is protected across mfSetup, and the free mark is read before that protection is
    // lifted.
    p->mfProtect();
    p->mfSetup();
    if (p->mfObjFree()) {
        p->mfUnProtect("unguarded");
        return nullptr;
    }
    p->mfUnProtect("unguarded");
    const char* rowName = nullptr;
    p->function = mfFindProcedure(name, &rowName);
    if (!p->function) {
        // No user holds the object yet, so its count is cleared before it is freed.
        p->SharingCounter = 0;
        p->mfFree();
        return nullptr;
    }
    // The row's text belongs to the static table, so the object uses it in place of the pooled
    // copy.
    if (rowName)
        p->name = rowName;
    p->Procedure_Type = 1;
    p->parent = owner;
    return p;
}

// ---------------------------------------------------------------- string pool

char* CIdeal_AI_World::mfAllocString(int size)
{
    // A block starts with a two byte count of the bytes in use, and the texts follow it. Sizes
    // from 510 up are refused because they could not fit even an empty block.
    if (size >= 510 || size < 0)
        return nullptr;
    for (int i = 0; i < IDEAL_STRING_BLOCKS; i++) {
        char* b = StringBufs[i];
        if (!b) {
            b = StringBufs[i] = (char*)calloc(1, IDEAL_STRING_BLOCK);
            if (!b)
                return nullptr;
            *(unsigned short*)b = (unsigned short)size;
            return b + 2;
        }
        unsigned short head = *(unsigned short*)b;
        // The first block with room is taken: one with 500 bytes in use still accepts 9. Single
        // texts are not given back, so a pointer stays good until the world is destroyed.
        if (509 - head >= size) {
            *(unsigned short*)b = (unsigned short)(head + size);
            return b + 2 + head;
        }
    }
    return nullptr;
}

// Puts one more character in front of a text whose hash is known. Raising it to upper case makes
// the hash agree with the comparison without case used beside it.
uint32_t CPooledTextIndex::mfStep(uint32_t tailHash, char c)
{
    return tailHash * 31u + (uint32_t)toupper((unsigned char)c);
}

// Runs from the last character to the first, so that the hash of a tail is a step on the way to
// the hash of the whole. For "AB", B gives 66, and 66 * 31 + 65 makes 2111.
uint32_t CPooledTextIndex::mfHash(const char* t)
{
    uint32_t h = 0;
    for (size_t i = strlen(t); i-- > 0;)
        h = mfStep(h, t[i]);
    return h;
}

// Starts at 1024 slots and doubles, so the size stays a power of two and size - 1 works as a mask.
// Positions depend on the mask, so all entries are placed anew.
void CPooledTextIndex::mfGrow()
{
    std::vector<SEntry> old;
    old.swap(mSlots);
    mSlots.assign(old.empty() ? 1024 : old.size() * 2, SEntry{ nullptr, 0, 0 });
    const size_t mask = mSlots.size() - 1;
    for (const SEntry& e : old)
        if (e.text) {
            // The starting slot must be computed the same way here, in mfAdd and in mfFind, or
            // stored entries would not be found again.
            size_t at = (e.hash * 2654435761u) & mask;
            while (mSlots[at].text)
                at = (at + 1) & mask;
            mSlots[at] = e;
        }
}

// Keeps the pointer and not a copy, so the text must outlive the index. Of texts equal but for
// case, the one with the lowest rank is kept, whatever the order in which they were added.
void CPooledTextIndex::mfAdd(const char* t, uint32_t hash, uint32_t rank)
{
    // At least half of the slots stay empty, and the probing loops rely on meeting an empty one to
    // end. With 1024 slots the 513th entry makes the table grow.
    if ((mnUsed + 1) * 2 > mSlots.size())
        mfGrow();
    const size_t mask = mSlots.size() - 1;
    size_t at = (hash * 2654435761u) & mask;
    for (; mSlots[at].text; at = (at + 1) & mask) {
        SEntry& e = mSlots[at];
        if (e.hash == hash && !strcasecmp(e.text, t)) {
            if (rank < e.rank) {
                e.text = t;
                e.rank = rank;
            }
            return;
        }
    }
    mSlots[at] = SEntry{ t, hash, rank };
    mnUsed++;
}

const CPooledTextIndex::SEntry* CPooledTextIndex::mfFind(const char* t, uint32_t hash) const
{
    // Without slots the mask would wrap round to the largest value and the first read would leave
    // the array.
    if (mSlots.empty())
        return nullptr;
    const size_t mask = mSlots.size() - 1;
    for (size_t at = (hash * 2654435761u) & mask; mSlots[at].text; at = (at + 1) & mask)
        if (mSlots[at].hash == hash && !strcasecmp(mSlots[at].text, t))
            return &mSlots[at];
    return nullptr;
}

// The text found equals the one asked for except perhaps in case, and it may be the end of a
// longer text.
const char* CIdeal_AI_World::mfFindPooledString(const char* t)
{
    if (!t)
        return nullptr;
    // The name table first, then any tail of a text in the blocks: the
    // first in block order, and in a block the first by offset.
    const uint32_t h = CPooledTextIndex::mfHash(t);
    if (const CPooledTextIndex::SEntry* e = mNameIndex.mfFind(t, h))
        return e->text;
    // Tails have at least one character, so an empty text can be found only in the name table.
    if (!t[0])
        return nullptr;
    const CPooledTextIndex::SEntry* e = mPoolTails.mfFind(t, h);
    return e ? e->text : nullptr;
}

// Returns a lasting pointer for a text: one already pooled, the name in the static function table,
// or a new copy. Once "attack" is stored, "tack" gives a pointer into its middle, so nobody may
// write through the result.
const char* CIdeal_AI_World::mfStoreString(const char* t)
{
    if (!t)
        return nullptr;
    if (const char* p = mfFindPooledString(t))
        return p;
    if (const char* r = StaticAIFunctionName(t))
        return r;
    int len = (int)strlen(t);
    // Escapes only shorten the text, so its length plus the final zero is always enough. Texts of
    // 509 characters or more get null.
    char* d = mfAllocString(len + 1);
    if (!d)
        return nullptr;
    int k = 0;
    for (int i = 0; i < len; i++) {
        // A backslash followed by n becomes a line break, and with another character the pair
        // becomes one backslash. A backslash in the last place is copied as it is.
        if (t[i] == '\\' && i < len - 1) {
            d[k++] = t[i + 1] == 'n' ? '\n' : '\\';
            i++;
        } else {
            d[k++] = t[i];
        }
    }
    d[k] = 0;
    // Every tail of the new text, ranked by where it lies in the pool.
    uint32_t base = 0;
    // The rank is the block number times the block size plus the offset, so lower ranks lie
    // earlier in the pool.
    for (uint32_t b = 0; b < IDEAL_STRING_BLOCKS; b++)
        if (StringBufs[b] && d > StringBufs[b] && d < StringBufs[b] + IDEAL_STRING_BLOCK)
            base = b * IDEAL_STRING_BLOCK + (uint32_t)(d - StringBufs[b]);
    uint32_t h = 0;
    for (int i = k; i-- > 0;) {
        // After each step the hash covers the text from i to the end, so every tail is indexed in
        // a single run. For "cat" these are "t", "at" and "cat", with ranks falling towards the
        // base.
        h = CPooledTextIndex::mfStep(h, d[i]);
        mPoolTails.mfAdd(d + i, h, base + (uint32_t)i);
    }
    return d;
}

// Stores the pointer itself and returns its index, or 0 for a null pointer or a full table. The
// index is also the rank in the name table, which is how mfGetStringIndex gets it back.
int CIdeal_AI_World::mfAddStringPtr(const char* p)
{
    if (NOfStrings > IDEAL_MAX_STRINGS - 1 || !p)
        return 0;
    strings_ptrs[NOfStrings] = p;
    mNameIndex.mfAdd(p, CPooledTextIndex::mfHash(p), (uint32_t)NOfStrings);
    return NOfStrings++;
}

int CIdeal_AI_World::mfGetStringIndex(const char* t)
{
    if (!t)
        return 0;
    if (const CPooledTextIndex::SEntry* e = mNameIndex.mfFind(t, CPooledTextIndex::mfHash(t)))
        return (int)e->rank;
    const char* p = mfStoreString(t);
    return p ? mfAddStringPtr(p) : 0;
}

// Gives an estimate: a fixed amount, the mailbox, the objects and templates in use, and 512 bytes
// for each string block however full it is.
int CIdeal_AI_World::mfGetSize()
{
    int n = MailBox.mfGetSize() + 23300;
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? Templates : Objects;
        int count = pass ? NOfTemplates : NOfObjects;
        if (table)
            for (int i = 0; i < count; i++)
                if (table[i] && !table[i]->mfObjFree())
                    n += table[i]->mfGetSize();
    }
    for (char* b : StringBufs)
        if (b)
            n += 512;
    return n;
}

void CIdeal_AI_World::mfSay(const char* text, bool teamOnly)
{
    if (mpBotInput)
        mpBotInput->mfSay(text, teamOnly);
}

void CIdeal_AI_World::mfGetEntityDescription(char* buffer, int size, CSObject* e)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (!e)
        return;
    // A null class name or player state is replaced by an empty text, and snprintf cuts a long
    // description to the buffer.
    snprintf(buffer, size, "%s%s(%i); %s%sID=%3i; Num=%3i; ", e->freed ? "FREE! " : "",
             e->classname ? e->classname : "", e->ObjectType, e->ps ? e->ps->mName : "", e->ps ? "; " : "",
             e->global_id, e->s.Id);
}

void CIdeal_AI_World::mfDescribeEvent(char* buffer, int size, CWorld_Event* e, const char* sep)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    if (!e)
        return;
    // The default has the column widths of the log prefix, so the second line stands under the
    // message text.
    if (!sep)
        sep = "       |     |  ";
    char name[64];
    e->mfGetName(name, sizeof name);
    int n = snprintf(buffer, size,
                     "%s; R+=%.0f; R-=%.0f; P=%.0f; Ty=%i; ST=%i; IC=%i; Ti=%.2f; LT=%.2f; Br=%.1f; Pos=(%.0f, %.0f %.0f);\n",
                     name, e->max_radius, e->min_radius, e->power, e->event_type, e->event_sub_type, e->i_command,
                     e->Event_time, e->Life_time, e->Brightness, e->position[0], e->position[1], e->position[2]);
    // Done before the actor pointers are read below.
    e->mfCheckActors();
    // snprintf returns the length the full text would have had, so n can exceed the size. Without
    // the test, size - n would go negative and pass as a huge length.
    if (e->actor && e->actor->classname && n >= 0 && n < size)
        n += snprintf(buffer + n, size - n, "%sAct=%s(%s)%i; ", sep, e->actor->classname,
                      e->actor->ps ? e->actor->ps->mName : "", e->actor_num);
    if (e->actor_owner && e->actor_owner->classname && n >= 0 && n < size)
        snprintf(buffer + n, size - n, "ActOwnr=%s(%i); ", e->actor_owner->classname, e->actor_owner_num);
}

// ---------------------------------------------------------------- logs

void CIdeal_AI_World::mfGetLogBasePath(char* out, int size)
{
    // Builds the path without an extension from the bot's name and global id. If no path in the
    // cache folder can be made, the bare file name is used, relative to the current folder.
    std::string file = IdealFileStem(Bot && Bot->ps ? Bot->ps->mName : nullptr, Bot ? Bot->global_id : 0, true);
    if (gpSystem->mfMakePath(file.c_str(), gszCachePath, out, size) < 0)
        snprintf(out, size, "%s", file.c_str());
}

// Opens a file once and keeps it in the caller's handle. It appends, so a log closed by
// mfCloseLogs goes on where it ended, and a failed open leaves null, which makes the next write
// try again.
FILE* CIdeal_AI_World::mfOpen(FILE*& file, const char* ext)
{
    if (file)
        return file;
    char path[512];
    mfGetLogBasePath(path, sizeof path - 8);
    strcat(path, ext);
    file = fopen(path, "a");
    if (!file && gszCachePath[0]) {
        // The cache folder is made on the first write that needs it.
        std::error_code ec;
        std::filesystem::create_directories(gszCachePath, ec);
        file = fopen(path, "a");
    }
    return file;
}

// Clears each handle after closing, so this can be called twice and a later write opens the file
// again.
void CIdeal_AI_World::mfCloseLogs()
{
    for (FILE** f : {&LogFile, &ErrFile, &OutFile})
        if (*f) {
            fflush(*f);
            fclose(*f);
            *f = nullptr;
        }
}

// Does no formatting while the variable is off. The text is cut at 2047 characters, and the file
// is flushed after each message so that its last lines survive a crash.
void CIdeal_AI_World::mfLogPrintf(const char* fmt, ...)
{
    if (!VarOn("ai_write_bot_log") || !fmt)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (gpfnIdealPrintHook)
        gpfnIdealPrintHook(0, text);
    if (!mfOpenLog())
        return;
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    // In frame 12, pass 1, at nine seconds past minute five, the line starts with "00012.1|05:09|
    // ".
    fprintf(LogFile, "%05i.%1i|%02i:%02i| %s", AI_Frame, PassNumber, tm.tm_min, tm.tm_sec, text);
    fflush(LogFile);
}

void CIdeal_AI_World::mfLogContinuation(const char* fmt, ...)
{
    if (!VarOn("ai_write_bot_log") || !fmt)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (gpfnIdealPrintHook)
        gpfnIdealPrintHook(0, text);
    if (!mfOpenLog())
        return;
    // Blank columns take the place of frame and time, which marks the line as part of the message
    // above it.
    fprintf(LogFile, "%s%s", "       |     |  ", text);
    fflush(LogFile);
}

// Works like mfLogPrintf with its own variable and file, but writes the text without a frame or
// time prefix.
void CIdeal_AI_World::mfErrPrintf(const char* fmt, ...)
{
    if (!VarOn("ai_write_bot_errors") || !fmt)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (gpfnIdealPrintHook)
        gpfnIdealPrintHook(1, text);
    if (!mfOpen(ErrFile, ".err"))
        return;
    fprintf(ErrFile, "%s", text);
    fflush(ErrFile);
}

void CIdeal_AI_World::mfOutPrintf(const char* fmt, ...)
{
    if (!VarOn("ai_write_bot_output") || !fmt)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // Lines are counted in the format, so line breaks that come in through an argument do not
    // count towards the page.
    for (const char* p = fmt; *p; p++)
        if (*p == '\n')
            OutLines++;
    if (gpfnIdealPrintHook)
        gpfnIdealPrintHook(2, text);
    if (!mfOpen(OutFile, ".out"))
        return;
    fprintf(OutFile, "%s", text);
    // A page ends with the message that brings the count above 25, so a message is not split
    // between pages.
    if (OutLines > 25) {
        fprintf(OutFile, "\n________________________________________________\n                      %i\n\n\n", OutPage);
        time_t t = time(nullptr);
        struct tm tm;
        localtime_r(&t, &tm);
        char clock[16];
        strftime(clock, sizeof clock, "%H:%M:%S", &tm);
        fprintf(OutFile, "   time-%s; hosttime=%7.2f; bot-%s; AI_Frame=%i\n", clock, gPrGlobals.time, mfBotName(),
                AI_Frame);
        fprintf(OutFile, "________________________________________________\n");
        OutPage++;
        OutLines = 0;
    }
    fflush(OutFile);
}

// The ".log", opened on first use with a page separator at its head.
FILE* CIdeal_AI_World::mfOpenLog()
{
    if (LogFile)
        return LogFile;
    if (mfOpen(LogFile, ".log"))
        mfWritePageSeparatorText(LogFile);
    return LogFile;
}

void CIdeal_AI_World::mfWriteLogPageSeparator()
{
    // The count starts again whether or not the log is on.
    LogPageLines = 0;
    if (!VarOn("ai_write_bot_log"))
        return;
    // Opening the log already writes a separator, so a second one is written only if the file was
    // open before the call.
    bool fresh = !LogFile;
    if (!mfOpenLog())
        return;
    if (!fresh)
        mfWritePageSeparatorText(LogFile);
}

// The page separator's text: the route, the main objective, the tables,
// the body, the objectives and circumstances and the mailbox.
void CIdeal_AI_World::mfWritePageSeparatorText(FILE* f)
{
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &tm);
    fprintf(f, "\n________________________________________________\n");
    fprintf(f, "time - %s; hosttime = %7.2f\n", clock, gPrGlobals.time);
    fprintf(f, "BTrace.bDirectPath = %i; ", (int)Trace.bDirectPath);
    fprintf(f, "BTrace.is_valid    = %i\n", (int)Trace.is_valid);
    fprintf(f, "BTrace.CurTracePos = %i; ", (int)Trace.CurTracePos);
    fprintf(f, "BTrace.TraceLength = %i\n", (int)Trace.TraceLength);
    fprintf(f, "main_objective = 0x%016" PRIxPTR "; ", (uintptr_t)main_objective);
    if (main_objective) {
        fprintf(f, "%s\n", main_objective->name ? main_objective->name : "");
        fprintf(f, "main_objective->BuildTraceCounter        = %i\n", main_objective->BuildTraceCounter);
        fprintf(f, "main_objective->InaccessibleTraceCounter = %i\n", main_objective->InaccessibleTraceCounter);
    } else {
        fprintf(f, "NULL!!!\n");
    }
    fprintf(f, "n_used_pointers  - %i\n", n_used_pointers);
    fprintf(f, "NOfObjects       - %i\n", NOfObjects);
    fprintf(f, "n_used_templates - %i\n", n_used_templates);
    fprintf(f, "NOfTemplates     - %i\n", NOfTemplates);
    if (CSObject* b = Bot) {
        fprintf(f, "___ \xD1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 \xF4\xE8\xE7\xE8\xF7\xE5\xF1\xEA\xEE\xE3\xEE \xF2\xE5\xEB\xE0 ___\n");
        fprintf(f, "\xEA\xEE\xEE\xF0\xE4\xE8\xED\xE0\xF2\xFB:  (%8.2f %8.2f %8.2f)\n", b->origin[0], b->origin[1],
                b->origin[2]);
        fprintf(f, "\xF1\xEA\xEE\xF0\xEE\xF1\xF2\xFC:    (%8.2f %8.2f %8.2f)\n", b->velocity[0], b->velocity[1],
                b->velocity[2]);
        fprintf(f, "\xF3\xF0\xEE\xE2\xE5\xED\xFC \xE6\xE8\xE7\xED\xE8: %6.2f\n", b->health);
        // A missing player state or a negative value counts as no bits, so the loop below does not
        // read sign bits.
        int bits = b->ps && b->ps->stats[7] > 0 ? b->ps->stats[7] : 0;
        fprintf(f, "\xEE\xF0\xF3\xE6\xE8\xE5:        0x%03X (", bits);
        // Shows the low eight bits as places 1 to 8, with a dash for a clear bit: 0x005 prints 1
        // and 3 and six dashes.
        for (int i = 0; i < 8; i++)
            if (bits & (1 << i))
                fprintf(f, " %1d ", i + 1);
            else
                fprintf(f, " - ");
        fprintf(f, ")\n----------------------------------\n");
    }
    fprintf(f, "_______Objectives:________________________\n");
    SListLink* head = &LiveLists[E_IO_Objective];
    // The extra test of mpNext covers a head that has not been set up, where the walk would run
    // into null.
    for (SListLink* l = head->mpNext; head->mpNext && l != head; l = l->mpNext) {
        auto* o = static_cast<CIdeal_Objective_Object*>(LINK_OWNER(CIdealObject, kindLink, l));
        fprintf(f, " || %s ", o->name ? o->name : "");
        if (o == main_objective)
            fprintf(f, "(main_objective)");
        else if (main_objective && o == main_objective->parent_objective)
            fprintf(f, "(parent for main_objective)");
        fprintf(f, "\n");
    }
    fprintf(f, "__________________________________________\n");
    fprintf(f, "_______Circumstances:_____________________\n");
    head = &LiveLists[E_IO_Circumstance];
    for (SListLink* l = head->mpNext; head->mpNext && l != head; l = l->mpNext) {
        auto* c = static_cast<CIdeal_Circumstance_Object*>(LINK_OWNER(CIdealObject, kindLink, l));
        fprintf(f, " || %s ", c->name ? c->name : "");
        if (CSObject* e = c->mfGetAttached()) {
            fprintf(f, "AO=%20s", e->classname ? e->classname : "");
            if (e->ps)
                fprintf(f, "(%7s)", e->ps->mName);
        }
        fprintf(f, " LastTime=%7.2f; LastValue=%7.2f\n", c->last_time, c->last_value);
    }
    fprintf(f, "__________________________________________\n");
    fprintf(f, "      ******** MailBox ********\n");
    MailBox.mfDump(f);
    fprintf(f, "    ******** END MailBox ********\n");
    fprintf(f, "n_used_pointers - %i; ", n_used_pointers);
    fprintf(f, "NOfObjects      - %i\n", NOfObjects);
    fprintf(f, "_________________________________________________________________\n");
    fprintf(f, " frame |time |             message\n");
    fflush(f);
    LogPageLines = 0;
}

// ---------------------------------------------------------------- trace statistics

namespace {

// Shared by all worlds in the process and of fixed size. The first gnTraceRows rows are in use.
STraceStatRow gTraceRows[256];
int gnTraceRows = 0;

} // namespace

// Counts how often a source place is reached, with one row for each pair of path end and line. The
// rows are searched one after another, so the cost grows with their number.
void CountTraceCall(const char* path, int line)
{
    if (!path)
        return;
    size_t n = strlen(path);
    // Only the last 29 characters of a long path are kept: one of 40 characters is read from
    // offset 11. Files that agree in those characters and in the line share a row.
    const char* m = n >= 30 ? path + n - 29 : path;
    for (int i = 0; i < gnTraceRows; i++)
        if (gTraceRows[i].line == line && !strcmp(gTraceRows[i].module, m)) {
            gTraceRows[i].counter++;
            return;
        }
    // When the table is full, new places are left out while those already in it go on counting.
    if (gnTraceRows >= 256)
        return;
    STraceStatRow& r = gTraceRows[gnTraceRows++];
    snprintf(r.module, sizeof r.module, "%s", m);
    r.line = line;
    r.counter = 1;
}

// Only the count is reset. Old rows stay in memory until they are overwritten, so a row pointer
// taken before the reset may later show another place.
void ResetTraceStats() { gnTraceRows = 0; }
int  TraceStatsRows() { return gnTraceRows; }
const STraceStatRow* TraceStatsRow(int index)
{
    return index >= 0 && index < gnTraceRows ? &gTraceRows[index] : nullptr;
}
