// The AI dump: the whole state of one bot's AI world as text (the world,
// the body, the route, the objectives, the dispatch tables, the mailbox,
// every object and template), the crash folder that holds one, the trace
// statistics of the log, and the file stem the bot's files share.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/DispatchTable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObjectCache.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPointCluster.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "System/Win32/SystemDriver.h"

// Turns the state of one bot's AI world into text. The world's dump writer opens a file named
// after the bot, prints the world's own fields, and hands each live object and template to its
// virtual-style mfDump, where the kinds print the common part first and then their own. Small
// local helpers format pointers, names, lists and dispatch tables for these writers. The crash
// writer makes a time-stamped folder and then runs the same dump into it, while the trace
// statistics go to the bot's log instead. The dump code only reads the AI state, so its null and
// range checks decide what gets printed and change nothing in the world.
bool IdealVarOn(const char* name);

// Builds name plus number, with the name cut to 64 bytes and characters unfit for a file name
// replaced by '_'. For example "a/b" with id 17 gives "a_b17". With thousands set only the last
// three digits count, so id 1234 adds "234", and ids 1000 apart share a stem.
std::string IdealFileStem(const char* name, int id, bool thousands)
{
    // A null name and an empty one both become "Anonymous", so the stem never starts with the bare
    // number.
    std::string stem = name && name[0] ? name : "Anonymous";
    if (stem.size() > 64)
        stem.resize(64);
    for (size_t i = 0; i < stem.size(); i++) {
        // Taken as unsigned so that bytes from 0x80 up compare as large values. As signed chars
        // they would be negative, fall below 32 and turn national letters into underscores.
        unsigned char c = (unsigned char)stem[i];
        // Control characters, both slashes and the colon are replaced wherever they stand, but a
        // dot only in first place. Thus ".x.y" becomes "_x.y", which is not a hidden file.
        if (c < 32 || c == '/' || c == '\\' || c == ':' || (i == 0 && c == '.'))
            stem[i] = '_';
    }
    // The magnitude as unsigned: the lowest int has one.
    unsigned u = id < 0 ? 0u - (unsigned)id : (unsigned)id;
    // Leading zeros are lost here: 2005 becomes 5, not 005.
    if (thousands)
        u %= 1000;
    return stem + std::to_string(u);
}

namespace {

// "0x" and sixteen hex digits, whatever the C library makes of "%p".
std::string Ptr(const void* p)
{
    // The text takes 19 bytes with its terminator. It is returned as a string, so a caller's
    // c_str() stays valid until the end of the fprintf call that uses it.
    char t[24];
    snprintf(t, sizeof t, "0x%016" PRIXPTR, (uintptr_t)p);
    return t;
}

// Writes the local date or the local time of day into the caller's buffer. Both forms are eight
// characters, so the buffer needs at least nine bytes; localtime_r fills a local struct rather
// than the C library's shared one.
void ClockText(char* out, size_t size, bool date)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(out, size, date ? "%m/%d/%y" : "%H:%M:%S", &tm);
}

// Maps 0 to 8 to a name and gives "NONE" for anything outside that range, so a stray value from
// the player's stats cannot index past the table.
const char* WeaponName(int w)
{
    static const char* const names[] = { "PISTOL", "MACHINEGUN", "SHOTGUN", "GLAUNCHER", "RIFLE",
                                         "RLAUNCHER", "HYPERBLASTER", "ELEKTRA", "SUPERSONIC" };
    return w >= 0 && w < 9 ? names[w] : "NONE";
}

// Goes from a link back to the object that contains it. It may be used only on nodes threaded
// through kindLink, never on a list head, which sits in no object.
CIdealObject* KindObject(SListLink* l) { return LINK_OWNER(CIdealObject, kindLink, l); }

// Prints the mask in hex and then one three-character cell for each of the low eight bits,
// numbered from 1. For bits = 5 the cells are " 1 ", " - ", " 3 " and five more dashes. The
// opening bracket is left for the caller to close.
void WeaponBits(FILE* f, int bits)
{
    fprintf(f, "0x%03X (", bits);
    for (int b = 0; b < 8; b++)
        if (bits & (1 << b))
            fprintf(f, " %1d ", b + 1);
        else
            fprintf(f, " - ");
}

// Takes an array of list heads indexed by object kind, so it serves both the live lists and the
// template lists. Each kind gets its heading even when its list is empty.
void KindLists(FILE* f, SListLink* lists)
{
    for (int k = 0; k < E_IO_Last_Object_Type; k++) {
        fprintf(f, "%2i)_______%s_______\n", k, GetKindName(k));
        SListLink* head = &lists[k];
        // The lists are rings that end where they began, at the head. A head that was never set up
        // has no ring to follow and must be skipped, or the walk would start from an invalid link.
        if (head->mfIsSetUp())
            for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
                char d[512];
                KindObject(l)->mfGetDescription(d, sizeof d);
                fprintf(f, "  |_%s\n", d);
            }
        fprintf(f, "\n");
    }
}

const char* const kUnderline = "_______________________________________________________________________________\n";
const char* const kDashes = "-------------------------------------------------------------------------------\n";

// One dispatch table: per type its listed entries, the entries with their
// rings, and the owners' names with the subtypes.
void DispatchTable(FILE* f, const CEventSpammer& table, int types)
{
    // The text is gathered first and printed last, because the two counts stand to the left of it
    // in the row and are known only after the walk.
    for (int type = 0; type < types; type++) {
        int listed = 0, total = 0;
        std::string text;
        size_t lastBreak = 0;
        // Appends one entry as "owner(subtype); " and counts it. The owner's name is empty when
        // the row, its owner or the name is missing, and a very long name is cut to fit the
        // buffer.
        auto add = [&](const SEvent_SS_Vertical_Link* e) {
            const CIdealObject* owner = e->row ? e->row->owner : nullptr;
            char one[160];
            snprintf(one, sizeof one, "%s(%i); ", owner && owner->name ? owner->name : "", e->subtype);
            text += one;
            // The width is tested after the entry is added, so a line may run past 55 characters
            // but an entry is never split. The break repeats the empty table columns, and
            // lastBreak restarts the count after them.
            if (text.size() - lastBreak > 55) {
                text += "\n     |      |     | ";
                lastBreak = text.size();
            }
            total++;
        };
        // Follows two directions: listNext leads to the next listed entry, ringNext to the entries
        // that share a ring with it. A listed entry with two ring partners and another with none
        // give listed = 2 and total = 4. The 4096 limits end the walk even when damaged links form
        // a loop.
        for (const SEvent_SS_Vertical_Link* e = table.mfHead(type); e && listed < 4096; e = e->listNext) {
            listed++;
            add(e);
            // Starts after e, which was added just above, and stops on coming back to it or on a
            // null link.
            for (const SEvent_SS_Vertical_Link* r = e->ringNext; r && r != e && total < 4096; r = r->ringNext)
                add(r);
        }
        fprintf(f, " %3i | %3i  | %3i | %s", type, listed, total, text.c_str());
        fprintf(f, listed ? "\n" : "       -\n");
    }
}

} // namespace

// ---------------------------------------------------------------- the object dump

void CIdealObject::mfDump(FILE* f)
{
    // The derived dumps repeat this test, because they print their own fields after this call
    // returns.
    if (!f)
        return;
    fprintf(f, mfIsTemplate() ? "\n        ---===<<<  TEMPLATE  >>>===---\n" : "\n        ---===<<<ALIVE OBJECT>>>===---\n");
    fprintf(f, "  ---  Ideal object - %s; ", GetKindName(mfClassTag()));
    fprintf(f, "name = %s  ---\n", name ? name : "");
    // The id and number of the attached object are printed only when mfGetAttached() yields one;
    // otherwise the whole line is left out.
    if (CSObject* e = mfGetAttached()) {
        fprintf(f, "AttachedSObject = %s; ", Ptr(e).c_str());
        fprintf(f, "%s, ", e->classname ? e->classname : "");
        fprintf(f, "(global_id = %i, Num = %i)\n", AttachedSObject_global_id, mfAttachedNum());
    }
    fprintf(f, "ThinkTime = %i\n", mfThinkTime());
    // The hook names are stored as indexes into the world's strings, so an object without a world
    // has no name to show.
    const char* thinkName = world ? world->mfGetString(mfThinkName()) : nullptr;
    // A hook may have its procedure, its name or both. The line appears if either is there, which
    // makes a name whose procedure is not set visible.
    if (think_procedure || thinkName) {
        fprintf(f, "think_procedure              - ");
        if (think_procedure)
            fprintf(f, "%s; ", Ptr(think_procedure).c_str());
        if (thinkName)
            fprintf(f, "%s", thinkName);
        fprintf(f, "\n");
    }
    const char* initName = world ? world->mfGetString(mfInitName()) : nullptr;
    if (init_procedure || initName) {
        fprintf(f, "init_procedure               - ");
        if (init_procedure)
            fprintf(f, "%s; ", Ptr(init_procedure).c_str());
        if (initName)
            fprintf(f, "%s", initName);
        fprintf(f, "\n");
    }
    if (parent) {
        fprintf(f, "parent    = %s; ", Ptr(parent).c_str());
        fprintf(f, "%s (", parent->name ? parent->name : "");
        fprintf(f, "%s)\n", GetKindName(parent->mfClassTag()));
    } else {
        fprintf(f, "parent    = NULL\n");
    }
    fprintf(f, "priority  = %i\n", mfPriority());
    fprintf(f, "global_id = %5i;      ", global_id);
    fprintf(f, "Num = %i\n", mfNum());
    fprintf(f, "ObjectType= %i; ", mfType());
    fprintf(f, "ObjectSubType = %i\n", mfSubType());
    fprintf(f, "nextthink = %f\n", nextthink);
    // The cache prints itself in the middle of the common fields, before the skill string.
    if (cache)
        cache->mfDump(f);
    // No skill string means that the object is not tied to one skill, which the dump spells out as
    // "all skills".
    const char* skill = world ? world->mfGetString(mfSkillIndex()) : nullptr;
    fprintf(f, "skill_string = ");
    if (skill)
        fprintf(f, "%s\n", skill);
    else
        fprintf(f, "NULL (all skills)\n");
    // The AI variables are read from the template and not from the object, so objects of one
    // template show the same values. When the template is the object itself, "(this)" marks it.
    if (myTemplate) {
        fprintf(f, "myTemplate= %s", Ptr(myTemplate).c_str());
        if (myTemplate == this)
            fprintf(f, " (this)");
        fprintf(f, "\n");
        if (myTemplate->params && myTemplate->NOfVars) {
            fprintf(f, "________ AI Vars: NOfVars = %2i ________\n", myTemplate->NOfVars);
            for (int i = 0; i < myTemplate->NOfVars; i++) {
                fprintf(f, "%3i | %11.5f | ", i, myTemplate->params[i]);
                // The values lie in an array but their names in a linked list keyed by index, so
                // each value needs its own search. A value with no named node gets dashes.
                const SIdealParamNode* n = myTemplate->paramList;
                while (n && n->index != i)
                    n = n->next;
                if (n && n->name)
                    fprintf(f, "%s\n", n->name);
                else
                    fprintf(f, "   -----\n");
            }
            fprintf(f, "---------------------------------------\n");
        }
    } else {
        fprintf(f, "myTemplate == NULL!!!\n");
    }
    if (mData) {
        fprintf(f, "____________mData____________\n");
        fprintf(f, "Unit|ind|   int    |  float  |  pointer |short0|short1|\n");
        // Each data unit holds four atoms, so the rows run (0,0) to (0,3), then (1,0) and on.
        for (int u = 0; u < mfDataSize(); u++)
            for (int a = 0; a < 4; a++) {
                // The dump does not know which type an atom holds, so it shows every reading side
                // by side. The pointer column is the int in hex: an i of -1 appears there as
                // 0xFFFFFFFF.
                const SIdealDataAtom& atom = mData[u].a[a];
                fprintf(f, "%4i|%3i|%-10i|", u, a, atom.i);
                fprintf(f, "%9.3f|0x%08X|", atom.f, (unsigned)atom.i);
                fprintf(f, "%6i|%6i|\n", atom.h[0], atom.h[1]);
            }
    }
    // The counter is shown for templates alone.
    if (mfIsTemplate())
        fprintf(f, "IOUsingCounter = %i\n", mfUsingCounter());
    // Extended data is optional and prints itself between the two rulers.
    if (ExData) {
        fprintf(f, "_______Extended Data_______\n");
        ExData->mfDump(f);
        fprintf(f, "____End of Extended Data___\n");
    }
}

// ---------------------------------------------------------------- the kinds' dumps

namespace {

// A hook: its object with its description, or its name; nothing for none.
void DumpHook(FILE* f, const char* caption, CIdealObject* proc, const char* name)
{
    // A name that is null or empty counts as no name, and then not even the caption is printed.
    if (!proc && !(name && *name))
        return;
    fputs(caption, f);
    // The object takes precedence: when it is set, the name passed in is ignored and the object's
    // own description is shown.
    if (proc) {
        char d[512];
        proc->mfGetDescription(d, sizeof d);
        fprintf(f, "%s;\n      %s", Ptr(proc).c_str(), d);
    } else {
        fputs(name, f);
    }
    fputc('\n', f);
}

// " %i (" type, its subtypes separated by ", " and ")" per used row.
void DumpRows(FILE* f, const unsigned char types[6], const unsigned char subtypes[][16])
{
    // Two separate flags place the commas, one between rows and one between subtypes. Types 3 with
    // subtypes 1 and 2, and 5 with subtype 7, come out as " 3 (1, 2), 5 (7)".
    bool first = true;
    for (int i = 0; i < 6; i++) {
        // 255 marks an unused slot in both arrays. Unused slots may lie between used ones, so the
        // loops skip them and do not stop.
        if (types[i] == 255)
            continue;
        fprintf(f, "%s %i (", first ? "" : ",", types[i]);
        first = false;
        bool firstSub = true;
        for (int k = 0; k < 16; k++)
            if (subtypes[i][k] != 255) {
                fprintf(f, "%s%i", firstSub ? "" : ", ", subtypes[i][k]);
                firstSub = false;
            }
        fputc(')', f);
    }
}

// Gives the text that follows "MOVE_TO_" in the dump; values outside 0 to 6 show as "UNKNOWN".
const char* MoveToName(int v)
{
    static const char* const names[] = {"NONE", "TARG_POI", "RPOINT", "CARRYING", "ENEMY", "DEFENDED", "TARGITEM"};
    return v >= 0 && v < 7 ? names[v] : "UNKNOWN";
}

} // namespace

// Adds the instruction's event table to the common dump: one row per used event type, each subtype
// with the name that GetWorldEventName writes for the pair.
void CIdeal_Instruction_Object::mfDump(FILE* f)
{
    if (!f)
        return;
    CIdealObject::mfDump(f);
    fprintf(f, "NOfProcessing_Events - %i\n", NOfProcessing_Events);
    fprintf(f, "     Events types:\n_________________________________________________\n");
    fprintf(f, "Event| Event SubTypes:\n-----+-------------------------------------------\n");
    for (int i = 0; i < 6; i++) {
        // The value 255 means an empty slot, here for the type and below for the subtype; a type
        // with no subtypes still gets its row.
        if (eventtypes[i] == 255)
            continue;
        fprintf(f, " %3i | ", eventtypes[i]);
        for (int k = 0; k < 16; k++)
            if (eventsubtypes[i][k] != 255) {
                char n[128];
                GetWorldEventName(n, sizeof n, eventtypes[i], eventsubtypes[i][k]);
                fprintf(f, "%i (%s), ", eventsubtypes[i][k], n);
            }
        fputc('\n', f);
    }
    fprintf(f, "-------------------------------------------------\n");
    // The first size is the fixed record, the bracketed one what mfGetSize() reports for this
    // object.
    fprintf(f, "size - %i bytes (%i); mfGetUnUsedSize - %i\n", (int)sizeof *this, mfGetSize(), mfGetUnUsedSize());
}

// Mirrors the instruction's dump with sentence types in place of events, but prints the subtypes
// as bare numbers. The evaluation hook is left out altogether when it has neither object nor name.
void CIdeal_Rule_Object::mfDump(FILE* f)
{
    if (!f)
        return;
    CIdealObject::mfDump(f);
    DumpHook(f, "evaluation_procedure - ", evaluation_procedure, evaluation_procedure_name);
    fprintf(f, "NOfProcessing_Sentences = %i\n", NOfProcessing_Sentences);
    fprintf(f, "     Sentences types:\n____________________________________________________\n");
    fprintf(f, "Sentence| Sentences SubTypes:\n--------+-------------------------------------------\n");
    for (int i = 0; i < 6; i++) {
        if (senttypes[i] == 255)
            continue;
        fprintf(f, "   %3i  | ", senttypes[i]);
        for (int k = 0; k < 16; k++)
            if (sentsubtypes[i][k] != 255)
                fprintf(f, "%i, ", sentsubtypes[i][k]);
        fputc('\n', f);
    }
    fprintf(f, "----------------------------------------------------\n");
    fprintf(f, "size - %i bytes (%i)\n", (int)sizeof *this, mfGetSize());
}

// A sentence adds just its flags and one hook to the common part.
void CIdeal_Sentence_Object::mfDump(FILE* f)
{
    if (!f)
        return;
    CIdealObject::mfDump(f);
    fprintf(f, "SentFlags = %i\n", sentflags);
    DumpHook(f, "SentenceProcedure - ", SentenceProcedure, sentenceprocedure);
    fprintf(f, "size - %i bytes (%i)\n", (int)sizeof *this, mfGetSize());
}

// Types 1 and 2 get a word beside the number; any other type is printed as the number alone.
void CIdeal_Procedure_Object::mfDump(FILE* f)
{
    if (!f)
        return;
    CIdealObject::mfDump(f);
    fprintf(f, "Procedure_Type - %i %s", Procedure_Type,
            Procedure_Type == 1 ? "(Internal)\n" : Procedure_Type == 2 ? "(Script)\n" : "\n");
    fprintf(f, "SharingCounter = %i\n", SharingCounter);
    fprintf(f, "size - %i bytes (%i)\n", (int)sizeof *this, mfGetSize());
}

// Shows the stored points and the values kept from the last calculation, so that a reader can
// compare them with the thresholds printed beside them.
void CIdeal_Circumstance_Object::mfDump(FILE* f)
{
    if (!f)
        return;
    CIdealObject::mfDump(f);
    fprintf(f, "_____________________________________________________________________________\n");
    fprintf(f, "NOfPoints = %i\nLastPoint = %i\n", NOfPoints, LastPoint);
    fprintf(f, "___________________________CIRUMSTANCE_POINTS___________________________\n");
    for (int line = 0; line < 4; line++) {
        for (int k = line * 2; k < line * 2 + 2; k++)
            fprintf(f, "mPoints[%2i]=%7.1f,%7.1f,%7.1f  ", k, mPoints[k][0], mPoints[k][1], mPoints[k][2]);
        fputc('\n', f);
    }
    fprintf(f, "________________________________________________________________________\n");
    DumpHook(f, "calc_procedure - ", calc_procedure, calc_procedure_name);
    fprintf(f, "recalc_flags    = %u\n", (unsigned)recalc_flags);
    fprintf(f, "min_dist        = %7.2f\n", min_dist);
    fprintf(f, "last_self_pos   = (%7.1f,%7.1f,%7.1f)\n", last_self_pos[0], last_self_pos[1], last_self_pos[2]);
    fprintf(f, "last_value        = %7.2f\n", last_value);
    fprintf(f, "last_time         = %7.2f\n", last_time);
    fprintf(f, "min_pause         = %7.2f\n", min_pause);
    fprintf(f, "size - %i bytes (%i); mfGetUnUsedSize - %i\n", (int)sizeof *this, mfGetSize(), mfGetUnUsedSize());
}

// Prints the objective's hooks, its targets, its links to other objectives and then the
// instructions, rules and circumstances it holds. Null links among the objectives differ: a
// missing parent is left out, while the two previous ones are printed as zero pointers.
void CIdeal_Objective_Object::mfDump(FILE* f)
{
    if (!f)
        return;
    CIdealObject::mfDump(f);
    fprintf(f, "ObjectiveHistory =\n");
    // Four of the hook names are indexes into the world's strings and go through this lambda,
    // which gives null without a world. The check hook's name is already text and is passed
    // directly.
    auto nameOf = [&](short index) { return world ? world->mfGetString(index) : nullptr; };
    DumpHook(f, "event_entry_procedure         - ", event_entry_procedure, nameOf(event_entry_procedure_name));
    DumpHook(f, "processing_of_child_procedure - ", processing_of_child_procedure,
             nameOf(processing_of_child_procedure_name));
    DumpHook(f, "gettargetsfild_procedure      - ", gettargetsfild_procedure, nameOf(gettargetsfild_procedure_name));
    DumpHook(f, "autorun_procedure             - ", autorun_procedure, nameOf(autorun_procedure_name));
    DumpHook(f, "check_procedure               - ", check_procedure, check_procedure_name);
    fprintf(f, "   ...TargetsFild...\n");
    fprintf(f, "TargetsFild.targ_value = %f\n", TargetsFild.targ_value);
    fprintf(f, "TargetsFild.targ_time  = %f\n", TargetsFild.targ_time);
    // Each target is read through the mfCheck() of its matching reference rather than from the raw
    // pointer, and the checked result is what gets printed. A null result drops the line.
    const struct
    {
        const char* caption;
        CSObject*   entity;
    } entities[] = {{"TargetsFild.TargItem   = ", TargetsFild.TargItemRef.mfCheck(TargetsFild.TargItem)},
                    {"TargetsFild.Carrying   = ", TargetsFild.CarryingRef.mfCheck(TargetsFild.Carrying)},
                    {"TargetsFild.Enemy      = ", TargetsFild.EnemyRef.mfCheck(TargetsFild.Enemy)},
                    {"TargetsFild.Defended   = ", TargetsFild.DefendedRef.mfCheck(TargetsFild.Defended)}};
    for (const auto& e : entities)
        if (e.entity) {
            // Starts empty because nothing fills it when the object has no world.
            char d[512] = "";
            if (world)
                world->mfGetEntityDescription(d, sizeof d, e.entity);
            fprintf(f, "%s%s; %s\n", e.caption, Ptr(e.entity).c_str(), d);
        }
    fprintf(f, "TargetsFild.move_to    = %i (MOVE_TO_%s)\n", TargetsFild.move_to, MoveToName(TargetsFild.move_to));
    if (parent_objective)
        fprintf(f, "parent_objective    = %s; %s\n", Ptr(parent_objective).c_str(),
                parent_objective->name ? parent_objective->name : "");
    fprintf(f, "prev_objective      = %s\n", Ptr(prev_objective).c_str());
    fprintf(f, "prev_main_objective = %s\n", Ptr(prev_main_objective).c_str());
    fprintf(f, "NOfInstructions = %i\n", NOfInstructions);
    // The two arrays whose names differ only in case run in parallel, and a slot is shown only
    // when both have an entry. The printed number is the slot, so gaps in the numbering are real
    // gaps.
    for (int i = 0; i < 6; i++)
        if (instructions[i] && Instructions[i]) {
            fprintf(f, "%2i) %s; %-18s (", i, Ptr(Instructions[i]).c_str(), Instructions[i]->name ? Instructions[i]->name : "");
            DumpRows(f, Instructions[i]->eventtypes, Instructions[i]->eventsubtypes);
            fprintf(f, ")\n");
        }
    fprintf(f, "NOfRules = %i\n", NOfRules);
    for (int i = 0; i < 4; i++)
        if (rules[i] && Rules[i]) {
            fprintf(f, "%2i) %s; %-18s (", i, Ptr(Rules[i]).c_str(), Rules[i]->name ? Rules[i]->name : "");
            DumpRows(f, Rules[i]->senttypes, Rules[i]->sentsubtypes);
            fprintf(f, ")\n");
        }
    // Circumstances have a single test, on the pointer, and are shown by description instead of by
    // a table of types.
    fprintf(f, "NOfCircumstances = %i\n", NOfCircumstances);
    for (int i = 0; i < 4; i++)
        if (Circumstances[i]) {
            char d[512];
            Circumstances[i]->mfGetDescription(d, sizeof d);
            fprintf(f, "%2i) %s; %s\n", i, Ptr(Circumstances[i]).c_str(), d);
        }
    fprintf(f, "size - %i bytes (%i); mfGetUnUsedSize - %i\n", (int)sizeof *this, mfGetSize(), mfGetUnUsedSize());
}

// ---------------------------------------------------------------- the world dump

int CIdeal_AI_World::mfWriteAIDump(const char* folder, const char* header)
{
    // Returns 1 when the dump was written and closed, otherwise 0. A world with no AI file name or
    // no bot produces no file at all; the file name printed further down relies on this test.
    if (!folder || !AI_file || !AI_file[0] || !Bot)
        return 0;
    // A bot without a player state still gets a file, under the "Anonymous" stem. The full id is
    // used, so bots whose ids differ by a thousand do not share a dump.
    std::string file = IdealFileStem(Bot->ps ? Bot->ps->mName : nullptr, Bot->global_id, false) + ".aidump";
    char path[1024];
    // A negative result means that no usable path was made, so nothing is opened.
    if (gpSystem->mfMakePath(file.c_str(), folder, path, sizeof path) < 0)
        return 0;
    // Mode "w" empties an existing file, so a second dump of the same bot into the same folder
    // replaces the first.
    FILE* f = fopen(path, "w");
    if (!f)
        return 0;
    if (header)
        fprintf(f, "%s\n", header);
    char today[16], clock[16];
    ClockText(today, sizeof today, true);
    ClockText(clock, sizeof clock, false);
    // Only the first value is today's date. The others come from __DATE__ and __TIME__ and so tell
    // when this source was compiled, which ties a dump to a build.
    fprintf(f, "%s.\nIdeal_AI_World time - %s %s.\nNorvEng.dll time - %s\n", today, __TIME__, __DATE__,
            __DATE__ " " __TIME__);
    // The bytes from 0x80 up are spelled as escapes, so they reach the file unchanged whatever
    // encoding the source is read in.
    fprintf(f, "  State of internal wold of bot / \xF1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 \xE2\xED\xF3\xF2\xF0"
               "\xE5\xED\xED\xE5\xE3\xEE \xEC\xE8\xF0\xE0 \xE1\xEE\xF2\xE0\n");
    fprintf(f, "-----------------------------------\n");
    fprintf(f, "time - %s; hosttime = %7.2f\n", clock, gPrGlobals.time);
    fprintf(f, "NOfOperationsTraces     = %i\n", NOfOperationsTraces);
    fprintf(f, "bot_seek_flag           = 0x%08X\n", (unsigned)bot_seek_flag);

    CS_Bot_Object* b = Bot;
    PlayerState* ps = b->ps;
    fprintf(f, " ____State of phisycal body/\xF1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 \xF4\xE8\xE7\xE8\xF7\xE5\xF1\xEA"
               "\xEE\xE3\xEE \xF2\xE5\xEB\xE0____\n");
    fprintf(f, "          \xE8\xEC\xFF: %s\n", ps ? ps->mName : "");
    fprintf(f, " coordinates / \xEA\xEE\xEE\xF0\xE4\xE8\xED\xE0\xF2\xFB: (%8.2f %8.2f %8.2f)\n", b->origin[0],
            b->origin[1], b->origin[2]);
    fprintf(f, " velocity / \xF1\xEA\xEE\xF0\xEE\xF1\xF2\xFC: (%8.2f %8.2f %8.2f)\n", b->velocity[0], b->velocity[1],
            b->velocity[2]);
    // Everything in this block comes from the player state or stands beside its values, so without
    // one even the health line is missing.
    if (ps) {
        fprintf(f, "   viewheight: %i\n", ps->viewheight);
        fprintf(f, "health level/\xF3\xF0\xEE\xE2\xE5\xED\xFC \xE6\xE8\xE7\xED\xE8: %6.2f\n", b->health);
        fprintf(f, "       armor / \xE1\xF0\xEE\xED\xFF: %4i\n", ps->stats[4]);
        fprintf(f, "    weapons / \xEE\xF0\xF3\xE6\xE8\xE5: ");
        // A negative stat is shown as 0. Passed on as it is, -1 would print as eight F digits and
        // light up all eight weapon cells.
        WeaponBits(f, ps->stats[7] < 0 ? 0 : ps->stats[7]);
        fprintf(f, ")\n");
        fprintf(f, "weapons in hands / \xEE\xF0\xF3\xE6\xE8\xE5 \xE2 \xF0\xF3\xEA\xE0\xF5: %i (%s)\n", ps->stats[2],
                WeaponName(ps->stats[2]));
        fprintf(f, "  ammo / \xEF\xE0\xF2\xF0\xEE\xED\xFB: (");
        for (int i = 0; i < 16; i++)
            fprintf(f, " %i", ps->ammo[i]);
        fprintf(f, ")\n");
    }
    fprintf(f, "     Bot->flags: 0x%08X; ", (unsigned)b->flags);
    static const struct
    {
        unsigned    bit;
        const char* name;
    } kFlags[] = {{0x1, "FL_FLY | "}, {0x2, "FL_SWIM | "}, {0x4, "FL_GLIMPSE | "}, {0x8, "FL_CLIENT | "},
                  {0x10, "FL_INWATER | "}, {0x20, "FL_MONSTER | "}, {0x40, "FL_GODMODE | "},
                  {0x80, "FL_NOTARGET | "}, {0x100, "FL_ITEM | "}, {0x200, "FL_ONGROUND | "},
                  {0x400, "FL_PARTIALGROUND | "}, {0x800, "FL_WATERJUMP | "}, {0x100000, "FL_JUMPRELEASED | "},
                  {0x1000, "FL_TEAMSLAVE | "}, {0x2000, "FL_RESPAWN | "}, {0x4000, "FL_BONE | "},
                  {0x100000, "FL_ONLADDER | "}, {0x400000, "FL_OBSERVER | "}, {0x2000000, "FL_EXTERIOR_GAIN"}};
    // The names carry their own " | " separators, so the list usually ends with one. Bits that the
    // table lacks can be read from the hex value printed before it.
    for (const auto& fl : kFlags)
        if ((unsigned)b->flags & fl.bit)
            fputs(fl.name, f);
    fputc('\n', f);
    fprintf(f, "   team / \xEA\xEE\xEC\xE0\xED\xE4\xE0: %i  %s", b->mTeam,
            b->mTeam == 2 ? "(RED)\n" : b->mTeam == 1 ? "(BLUE)\n" : "\n");
    fprintf(f, "Bot->ps->ModelName = %s\n", ps ? ps->mModelName : "");
    fprintf(f, "Bot->CurPoint = ");
    if (b->CurPoint)
        fprintf(f, "%s\n", Ptr(b->CurPoint).c_str());
    else
        fprintf(f, "NULL\n");

    const SInfoForKnock& k = knock_info;
    fprintf(f, "       ______ knock_info ______\n");
    fprintf(f, "DirForLook   :(%8.2f, %8.2f, %8.2f)\n", k.DirForLook[0], k.DirForLook[1], k.DirForLook[2]);
    fprintf(f, "DirForMove   :(%8.2f, %8.2f, %8.2f)\n", k.DirForMove[0], k.DirForMove[1], k.DirForMove[2]);
    fprintf(f, "HedRotAngles :(%8.2f, %8.2f, %8.2f)\n", k.HedRotAngles[0], k.HedRotAngles[1], k.HedRotAngles[2]);
    fprintf(f, "CurHeadAngle :(%8.2f, %8.2f, %8.2f)\n", k.CurHeadAngle[0], k.CurHeadAngle[1], k.CurHeadAngle[2]);
    fprintf(f, "ChangeHeadAnglePause    = %f\n", k.ChangeHeadAnglePause);
    fprintf(f, "NextChangeHeadAngleTime = %f\n", k.NextChangeHeadAngleTime);
    // The yes/no fields of this section are all single bits of KnockFlags, shifted down and masked
    // to 0 or 1.
    fprintf(f, "AllowingToHeadRotating  = %i\n", (int)(k.KnockFlags & 1));
    fprintf(f, "Direct_latched_buttons    = 0x%08X\n", k.Direct_latched_buttons);
    fprintf(f, "Direct_prohibited_buttons = 0x%08X\n", k.Direct_prohibited_buttons);
    // These entries are used as format strings, so each must keep exactly one %i. Their order is
    // the bit order, starting at bit 6.
    static const char* const kMoves[] = {"bMOveToTarget      = %i\n", "bMOveToEnemy       = %i\n",
                                         "bMOveToDir         = %i\n", "bMOveToTrace       = %i\n"};
    for (int i = 0; i < 4; i++)
        fprintf(f, kMoves[i], (int)((k.KnockFlags >> (6 + i)) & 1));
    // Bits 10 to 16, in this order. With KnockFlags = 0x440, bits 6 and 10 are set, so
    // bMOveToTarget and bLookBack print 1 and the other lines of both tables print 0.
    static const char* const kLooks[] = {"bLookBack     = %i\n", "bLookAtLadder = %i\n", "bLookAtGoal   = %i\n",
                                         "bLookAtTarget = %i\n", "bLookAtEnemy  = %i\n", "bLookAtDir    = %i\n",
                                         "bLookAtTrace  = %i\n"};
    for (int i = 0; i < 7; i++)
        fprintf(f, kLooks[i], (int)((k.KnockFlags >> (10 + i)) & 1));
    fprintf(f, "bRocketJump = %i\n", (int)((k.KnockFlags >> 20) & 1));

    // Repeats the targets of the main objective near the top, ahead of the object dumps; without a
    // main objective the section is skipped.
    if (CIdeal_Objective_Object* m = main_objective) {
        STargetsFild& t = m->TargetsFild;
        fprintf(f, "   ...main_objective (%s) TargetsFild...\n", m->name ? m->name : "");
        fprintf(f, "TargetsFild.targ_value = %f\n", t.targ_value);
        fprintf(f, "TargetsFild.targ_time  = %f\n", t.targ_time);
        // As in the objective's own dump, the target goes through its reference check first, and
        // only the checked pointer is used for the class name.
        CSObject* item = t.TargItemRef.mfCheck(t.TargItem);
        fprintf(f, "TargetsFild.TargItem   = %s;", Ptr(item).c_str());
        if (item)
            fprintf(f, "%s; ", item->classname ? item->classname : "");
        fprintf(f, "\n");
        if (CSObject* c = t.CarryingRef.mfCheck(t.Carrying))
            fprintf(f, "TargetsFild.Carrying   = %s\n", Ptr(c).c_str());
        if (CSObject* e = t.EnemyRef.mfCheck(t.Enemy)) {
            char d[512];
            mfGetEntityDescription(d, sizeof d, e);
            fprintf(f, "TargetsFild.Enemy      = %s; %s\n", Ptr(e).c_str(), d);
        }
        if (CSObject* d = t.DefendedRef.mfCheck(t.Defended))
            fprintf(f, "TargetsFild.Defended   = %s\n", Ptr(d).c_str());
        fprintf(f, "TargetsFild.move_to    = %i (MOVE_TO_%s)\n", t.move_to, MoveToName(t.move_to));
    }

    Trace.mfDump(f);
    fprintf(f, "main_objective = %s; ", Ptr(main_objective).c_str());
    if (main_objective)
        fprintf(f, "%s\n", main_objective->name ? main_objective->name : "");
    else
        fprintf(f, "\n");
    fprintf(f, "  Objectives:\n---------------\n");
    // Live objects are already sorted into lists by kind, so the objectives are found without a
    // scan of the object table.
    SListLink* objectives = &LiveLists[E_IO_Objective];
    if (objectives->mfIsSetUp())
        for (SListLink* l = objectives->mpNext; l != objectives; l = l->mpNext) {
            CIdealObject* o = KindObject(l);
            fprintf(f, "%s ", o->name ? o->name : "");
            // The main objective and its direct parent are marked. The second test needs
            // main_objective to be set, because it reads the parent through it.
            if (o == main_objective)
                fprintf(f, "(main_objective)");
            else if (main_objective && o == main_objective->parent_objective)
                fprintf(f, "(parent for main_objective)");
            fprintf(f, "\n");
        }
    fprintf(f, "\n");

    fprintf(f, "  EventSpammer:\n%s", kUnderline);
    fprintf(f, "Event|NLinks|Total|              Instructions\n");
    fprintf(f, "-----+------+-----+------------------------------------------------------------\n");
    // The last argument is the number of types to print, here 0 to 40. It must not exceed what the
    // table has heads for, since each type is passed straight to mfHead().
    DispatchTable(f, EventSpammer, 41);
    fprintf(f, "%s\n", kDashes);
    fprintf(f, "  SentenceSpammer:\n%s", kUnderline);
    fprintf(f, "Types|NLinks|Total|                   Rules\n");
    fprintf(f, "-----+------+-----+------------------------------------------------------------\n");
    DispatchTable(f, SentenceSpammer, 13);
    fprintf(f, "%s", kDashes);

    fprintf(f, "      ******** MailBox ********\n");
    MailBox.mfDump(f);
    fprintf(f, "    ******** END MailBox ********\n");
    fprintf(f, "FOVextension = %f\n", FOVextension);
    fprintf(f, "TypeOfWaitedEvent = %i\n", TypeOfWaitedEvent);
    fprintf(f, "IChannel_Capacity = %f\n", IChannel_Capacity);
    fprintf(f, "         AI_file - \"%s\"\n", AI_file);
    fprintf(f, "       bot skill - \"%s\"\n", mpSkill ? mpSkill : "");
    fprintf(f, "n_used_pointers  - %i\n", n_used_pointers);
    fprintf(f, "NOfObjects       - %i\n", NOfObjects);
    fprintf(f, "n_used_templates - %i\n", n_used_templates);
    fprintf(f, "NOfTemplates     - %i\n", NOfTemplates);
    // The size reports are written here, between the counters and the wake list, into the same
    // open file.
    mfDumpMemory(f);

    fprintf(f, "\n   ============= ThinkLink =============\n");
    // These nodes are threaded through thinkLink, a different member from the one in the kind
    // lists, so KindObject() would compute a wrong object address here.
    if (WakeList.mfIsSetUp())
        for (SListLink* l = WakeList.mpNext; l != &WakeList; l = l->mpNext) {
            CIdealObject* o = LINK_OWNER(CIdealObject, thinkLink, l);
            char d[512];
            o->mfGetDescription(d, sizeof d);
            fprintf(f, " %8.3f (%2i), %s\n", o->nextthink, o->mfThinkTime(), d);
        }

    // The counts are taken ahead of the listings because the headings show them. An object whose
    // mfObjFree() holds is not counted as live, though its slot is still filled; a template needs
    // only a filled slot.
    int live = 0, templates = 0;
    for (int i = 0; Objects && i < IDEAL_MAX_OBJECTS; i++)
        live += Objects[i] && !Objects[i]->mfObjFree();
    for (int i = 0; Templates && i < IDEAL_MAX_OBJECTS; i++)
        templates += Templates[i] != nullptr;
    // Used as a format twice, first over the short lists by kind and then over the full dumps, so
    // it must keep its one %i.
    const char* liveHeading = "\n   ============= \xC8\xC4\xC5\xC0\xCB\xDC\xCD\xDB\xC5 \xCE\xC1\xDA\xC5\xCA\xD2\xDB - %i "
                              "\xD8\xD2\xD3\xCA=============\n\n";
    fprintf(f, liveHeading, live);
    KindLists(f, LiveLists);
    fprintf(f, liveHeading, live);
    // Uses the same test as the count above, so the number of dumps agrees with the heading.
    for (int i = 0; Objects && i < IDEAL_MAX_OBJECTS; i++)
        if (Objects[i] && !Objects[i]->mfObjFree())
            Objects[i]->mfDump(f);
    const char* templateHeading = "\n\n\n   ============= \xC8\xC4\xC5\xC0\xCB\xDC\xCD\xDB\xC5 \xD8\xC0\xC1\xCB\xCE\xCD\xDB - "
                                  "%i \xD8\xD2\xD3\xCA =============\n\n";
    fprintf(f, templateHeading, templates);
    KindLists(f, TemplateLists);
    fprintf(f, templateHeading, templates);
    // Templates print through the same mfDump as live objects, and the object itself decides which
    // banner to show.
    for (int i = 0; Templates && i < IDEAL_MAX_OBJECTS; i++)
        if (Templates[i])
            Templates[i]->mfDump(f);
    fprintf(f, "\n       =============\n");
    fprintf(f, "n_used_templates - %i\n", n_used_templates);
    fprintf(f, "NOfTemplates - %i\n", NOfTemplates);
    fprintf(f, "global_id_counter - %i\n", global_id_counter);
    for (int i = 0; i < IDEAL_STRING_BLOCKS; i++) {
        const char* b = StringBufs[i];
        if (!b)
            continue;
        // A block starts with a two-byte count of the bytes in use, and its strings follow from
        // offset 2, each ended by a zero. The count is held to the block's size, so a damaged one
        // cannot lead the loop past the end.
        int head = *(const unsigned short*)b;
        if (head > IDEAL_STRING_BLOCK - 2)
            head = IDEAL_STRING_BLOCK - 2;
        fprintf(f, "StringBufs[%i]: head = %i\n", i, head);
        int column = 0;
        // With "ab" and "cd" stored, head is 6: at = 0 gives n = 2, at = 3 gives n = 2, and at = 6
        // ends the loop.
        for (int at = 0; at < head;) {
            const char* t = b + 2 + at;
            // The length is bounded by the bytes left, so a last string without its zero is not
            // read beyond head.
            int n = (int)strnlen(t, head - at);
            if (n > 0) {
                // Wraps at about 75 columns, counting the three spaces after each string. Strings
                // of 20 take 23 each: three reach 69, and the fourth would make 92, so it starts a
                // new line. The test on column keeps a string longer than a line from causing an
                // empty one.
                if (column && column + n + 3 > 75) {
                    fputc('\n', f);
                    column = 0;
                }
                fprintf(f, "%.*s   ", n, t);
                column += n + 3;
            }
            // The extra 1 steps over the zero, and it also moves the loop on when the string is
            // empty.
            at += n + 1;
        }
        fprintf(f, "\n\n");
    }
    fprintf(f, "\n       =============\n");
    fprintf(f, "NOfStrings = %i\n", NOfStrings);
    // The index stays under both the counter and the array's capacity, so a counter that ran too
    // high does no harm to the listing.
    for (int i = 0; i < NOfStrings && i < IDEAL_MAX_STRINGS; i++)
        if (strings_ptrs[i] && strings_ptrs[i][0])
            fprintf(f, "strings_ptrs[%3i] = %s\n", i, strings_ptrs[i]);
    fflush(f);
    // The result comes from fclose, so 0 can also be returned when a file, perhaps incomplete, is
    // already on disk.
    return fclose(f) == 0 ? 1 : 0;
}

// The dump's memory, record-size, cache, circumstance-data and hash-table
// reports.
void CIdeal_AI_World::mfDumpMemory(FILE* f)
{
    // The three tables go together by index: kind, label and record size. A new kind needs an
    // entry in each of them and a larger bound in the loops over k.
    static const int kKinds[] = {E_IO_Instruction, E_IO_Sentence, E_IO_Objective, E_IO_Rule, E_IO_Circumstance,
                                 E_IO_Procedure};
    static const char* const kLabels[] = {"Instructions ", "Sentences    ", "Objectives   ", "Rules        ",
                                          "Circumstances", "Procedures   "};
    static const int kSizes[] = {(int)sizeof(CIdeal_Instruction_Object), (int)sizeof(CIdeal_Sentence_Object),
                                 (int)sizeof(CIdeal_Objective_Object), (int)sizeof(CIdeal_Rule_Object),
                                 (int)sizeof(CIdeal_Circumstance_Object), (int)sizeof(CIdeal_Procedure_Object)};
    // An estimate of the arrays beside the world: the mailbox, a short and a pointer per slot for
    // both object tables, and one record plus one byte per operation. With 8-byte pointers the
    // tables come to 20 bytes per object number.
    const int arrays = MailBox.mfGetSize() + IDEAL_MAX_OBJECTS * 2 * (int)(sizeof(short) + sizeof(CIdealObject*))
                       + IDEAL_MAX_OPERATIONS * (int)(sizeof(SPossibleOperation) + 1);
    fprintf(f, " AI_World size     - %i bytes\n", (int)sizeof *this);
    fprintf(f, " AI_Arrays size    - %i bytes\n", arrays);
    int records[2] = {}, sizes[2] = {};
    // Pass 0 measures the live objects and pass 1 the templates. A missing table still prints its
    // lines, with zeros.
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? Templates : Objects;
        int count[6] = {}, unused = 0;
        for (int i = 0; table && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = table[i];
            if (!o || o->mfObjFree())
                continue;
            // An object whose tag is none of the six adds nothing to the counts or record sizes,
            // yet its own mfGetSize() is still added below, so the two totals can differ for that
            // reason too.
            for (int k = 0; k < 6; k++)
                if (o->mfClassTag() == kKinds[k]) {
                    count[k]++;
                    records[pass] += kSizes[k];
                }
            sizes[pass] += o->mfGetSize();
            unused += o->mfGetUnUsedSize();
        }
        fprintf(f, pass ? " AI_Templates size - %i bytes (%i)\n" : " AI_Objects size   - %i bytes (%i)\n", records[pass],
                sizes[pass]);
        fprintf(f, pass ? "      Unused in AI_Templates - %i bytes\n" : "      Unused in AI_Objects - %i bytes\n", unused);
        for (int k = 0; k < 6; k++)
            fprintf(f, "     %s - %3i (%5i bytes)\n", kLabels[k], count[k], count[k] * kSizes[k]);
    }
    int blocks = 0;
    for (char* b : StringBufs)
        blocks += b != nullptr;
    // The first figure sums fixed record sizes; the bracketed one sums what the objects report and
    // alone includes the string blocks.
    fprintf(f, "             total - %i bytes (%i)\n", records[0] + records[1] + arrays + (int)sizeof *this,
            sizes[0] + sizes[1] + arrays + (int)sizeof *this + blocks * IDEAL_STRING_BLOCK);
    fprintf(f, "       mfGetSize() = %i\n", mfGetSize());

    fprintf(f, " CIdealObject size - %i bytes\n", (int)sizeof(CIdealObject));
    fprintf(f, "    CBotInput size - %i bytes\n", (int)sizeof(CBotInput));
    fprintf(f, "   CBot_Trace size - %i bytes\n", (int)sizeof(CBot_Trace));
    fprintf(f, "SInfoForKnock size - %i bytes\n", (int)sizeof(SInfoForKnock));
    // The bracketed figure takes the AI world's size off the bot object's, leaving the part of the
    // bot outside its AI.
    fprintf(f, "   bot object size - %i bytes (w/o AI_World - %i bytes)\n", (int)sizeof(CS_VP_Ideal_Bot_Object),
            (int)(sizeof(CS_VP_Ideal_Bot_Object) - sizeof(CIdeal_AI_World)));
    fprintf(f, "  base object size - %i bytes\n", (int)sizeof(CSObject));
    fprintf(f, "  PlayerState size - %i bytes\n", (int)sizeof(PlayerState));
    fprintf(f, "        CLink size - %i bytes\n", (int)sizeof(SListLink));
    fprintf(f, " CWorld_Event size - %i bytes\n", (int)sizeof(CWorld_Event));
    fprintf(f, "      CServer size - %i bytes\n", (int)sizeof(CServer));
    fprintf(f, "         CEvent_ss - %i bytes\n", (int)sizeof(CEvent_ss));
    fprintf(f, "(int)&(((CReferenceMapPoint*)0)->MapOperationCounter) = %i\n",
            (int)NORVA_OFFSETOF(CReferenceMapPoint, MapOperationCounter));
    fprintf(f, "  SEvent_SS_Vertical_Link size - %i bytes\n", (int)sizeof(SEvent_SS_Vertical_Link));
    fprintf(f, "       SPossibleOperation size - %i bytes\n", (int)sizeof(SPossibleOperation));
    fprintf(f, "       CReferenceMapPoint size - %i bytes\n", (int)sizeof(CReferenceMapPoint));
    fprintf(f, "CReferenceMapPointCluster size - %i bytes\n", (int)sizeof(CReferenceMapPointCluster));
    fprintf(f, "            CReferenceMap size - %i bytes\n", (int)sizeof(CReferenceMap));
    fprintf(f, "           SIdealDataAtom size - %i\n", (int)sizeof(SIdealDataAtom));
    fprintf(f, "           SIdealDataUnit size - %i\n", (int)sizeof(SIdealDataUnit));
    fprintf(f, "        CIdealObjectCache size - %i\n", (int)sizeof(CIdealObjectCacheUnits));

    int cells = 0, used = 0, users = 0, full = 0, bySize[8] = {};
    // Counts cells per cache, where a cell is in use when its unit is not null. Objects without a
    // cache are skipped, so users is the number of caches and not of objects.
    for (int i = 0; Objects && i < IDEAL_MAX_OBJECTS; i++) {
        CIdealObject* o = Objects[i];
        if (!o || o->mfObjFree() || !o->cache)
            continue;
        int n = o->cache->mfGetUnitCount(), u = 0;
        for (int k = 0; k < n; k++)
            u += o->cache->mfGetUnit(k) != nullptr;
        cells += n;
        used += u;
        users++;
        // The test on n keeps a cache with no cells from passing as full, since 0 == 0 would hold.
        full += n > 0 && u == n;
        // CacheSize is a step number and not a cell count. Steps 1 to 7 have their own tally and
        // all other values fall into slot 0, so step 3 is reported under the label "16".
        bySize[o->CacheSize >= 1 && o->CacheSize <= 7 ? o->CacheSize : 0]++;
    }
    fprintf(f, "\n total objects cache size - %i cells\n", cells);
    // The factor 100.0 makes the division floating, so 6 of 24 cells gives 25.00%. With no cells
    // at all the percentage is 0 instead of a division by zero.
    fprintf(f, "                     used - %i cells (%5.2f%%)\n\n", used, cells ? 100.0 * used / cells : 0.0);
    fprintf(f, "In total of objects using the cache       - %i\n", users);
    fprintf(f, "In total of objects with the filled cache - %i\n", full);
    // The objects are scanned again because the totals printed above must be complete before the
    // first name; the scan is skipped when no cache is full.
    if (full) {
        for (int i = 0; Objects && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = Objects[i];
            if (!o || o->mfObjFree() || !o->cache)
                continue;
            int n = o->cache->mfGetUnitCount(), u = 0;
            for (int k = 0; k < n; k++)
                u += o->cache->mfGetUnit(k) != nullptr;
            if (n > 0 && u == n) {
                char d[512];
                o->mfGetDescription(d, sizeof d);
                fprintf(f, "  %s\n", d);
            }
        }
        fprintf(f, "----------------------------------------------\n\n");
    }
    // In the order of the slots of bySize, so the position here is the step number.
    static const char* const kCacheLabels[] = {"4 ", "8 ", "12", "16", "24", "32", "48", "64"};
    for (int k = 0; k < 8; k++)
        fprintf(f, "  with cache size = %s - %i\n", kCacheLabels[k], bySize[k]);
    if (users) {
        fprintf(f, "_____Type______|_________name__________|cache_size|used_cells\n");
        for (int i = 0; Objects && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = Objects[i];
            if (!o || o->mfObjFree() || !o->cache)
                continue;
            int n = o->cache->mfGetUnitCount(), u = 0;
            for (int k = 0; k < n; k++)
                u += o->cache->mfGetUnit(k) != nullptr;
            fprintf(f, "%15s|%23s|    %2i    |  %2i\n", GetKindName(o->mfClassTag()), o->name ? o->name : "", n, u);
        }
        fprintf(f, "----------------------------------------------------------\n\n");
    }

    int atoms = 0, zero = 0;
    SListLink* head = &LiveLists[E_IO_Circumstance];
    // A null mpNext means that the ring was never set up, and the loop then ends before its first
    // step.
    for (SListLink* l = head->mpNext; head->mpNext && l != head; l = l->mpNext) {
        CIdealObject* o = LINK_OWNER(CIdealObject, kindLink, l);
        const int have = o->mData ? o->mfDataSize() * 4 : 0;
        // Counts 24 atoms for each circumstance whatever it really has, and those beyond its data
        // count as zero. With two units have is 8, so at least 16 are zero. The test on have comes
        // first and keeps the read inside mData; a = 6 reads atom 2 of unit 1.
        for (int a = 0; a < 24; a++, atoms++)
            zero += a >= have || o->mData[a / 4].a[a % 4].i == 0;
    }
    fprintf(f, "   In total circumstances data: %i\n", atoms);
    fprintf(f, "zero in the circumstances data: %i\n", zero);
    fprintf(f, "   non-zero circumstances data: %i\n", atoms - zero);

    fprintf(f, "\n   ============= HashNums =============\n");
    // Shows 256 hash slots, four to a line, each line led by its first slot number.
    for (int line = 0; line < 64; line++) {
        fprintf(f, "%3i)", line * 4);
        for (int e = line * 4; e < line * 4 + 4; e++) {
            int num = ObjectCache[e];
            // The slot holds an object number. One outside the table, or one whose object is gone,
            // is shown as NULL and never used as an index.
            CIdealObject* o = Objects && num >= 0 && num < IDEAL_MAX_OBJECTS ? Objects[num] : nullptr;
            if (!o) {
                fprintf(f, "%17s;", "NULL    ");
                continue;
            }
            char shown[16];
            const char* n = o->name ? o->name : "";
            // Names are fitted to twelve columns: a longer one keeps its first eleven characters
            // and gets a "~", so "abcdefghijklm" shows as "abcdefghijk~".
            if (strlen(n) > 12)
                snprintf(shown, sizeof shown, "%.11s~", n);
            else
                snprintf(shown, sizeof shown, "%s", n);
            // Cross-checks the table against the object, which must name the same slot as its own.
            // On a mismatch the number in brackets is the slot the object claims, not its class
            // tag.
            if (o->mfHashSlot() == e)
                fprintf(f, "%12s(%3i);", shown, o->mfClassTag());
            else
                fprintf(f, "%12s(%3i);", "INCORRECT ", o->mfHashSlot());
        }
        fputc('\n', f);
    }
}

// ---------------------------------------------------------------- crash folder and trace statistics

void CIdeal_AI_World::mfWriteCrashDump(const char* message)
{
    // The hook runs first, so it gets the message even when no folder or dump can be made
    // afterwards.
    if (gpfnIdealCrashDumpHook)
        gpfnIdealCrashDumpHook(message);
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char name[64];
    // The name is built from the local time down to the second, which makes it the same for two
    // calls within one second.
    strftime(name, sizeof name, "%m%d%y_%H%M%S.CRUSH", &tm);
    char folder[1024];
    if (gpSystem->mfMakePath(name, gszCachePath, folder, sizeof folder) < 0)
        return;
    // A folder made in this second already holds its dump.
    std::error_code ec;
    // Makes the parent path if needed. An error goes into ec and is not looked at, because a
    // missing parent makes the mkdir below fail anyway.
    std::filesystem::create_directories(gszCachePath, ec);
    // Plain mkdir is used since it also fails when the folder exists, which create_directories
    // would accept. A second call in the same second therefore leaves the first dump untouched.
    if (mkdir(folder, 0777) != 0)
        return;
    // The message becomes the first line of the dump; a null one is simply left out there.
    mfWriteAIDump(folder, message);
}

// Writes to the bot's log one row per place that made traces, under their total. Both variables
// must be on: one asks for the statistics, the other for the log they go into.
void CIdeal_AI_World::mfWriteTraceStats()
{
    if (!IdealVarOn("ai_trace_stats") || !IdealVarOn("ai_write_bot_log"))
        return;
    int total = 0;
    // The rows are summed in a pass of their own, because the total is printed above the table.
    for (int i = 0; i < TraceStatsRows(); i++)
        total += TraceStatsRow(i)->counter;
    // The first line opens the log entry, and the rest are added to it as continuations, so this
    // call has to come before them.
    mfLogPrintf("        \xCD\xE0\xEA\xEE\xEF\xEB\xE5\xED\xED\xE0\xFF \xF1\xF2\xE0\xF2\xE8\xF1\xF2\xE8\xEA\xE0 "
                "\xEF\xEE \xF2\xF0\xE0\xF1\xF1\xE8\xF0\xEE\xE2\xEA\xE5\n");
    mfLogContinuation("    :: \xC2\xF1\xE5\xE3\xEE \xF2\xF0\xE0\xF1\xF1\xE8\xF0\xEE\xE2\xEE\xEA: %i\n", total);
    mfLogContinuation("__________\xCC\xE5\xF1\xF2\xE0 \xE2\xFB\xE7\xEE\xE2\xE0 \xF2\xF0\xE0\xF1\xF1\xE8\xF0\xEE\xE2"
                      "\xEE\xEA__________\n");
    mfLogContinuation("module                        | line|counter\n");
    for (int i = 0; i < TraceStatsRows(); i++) {
        const STraceStatRow* r = TraceStatsRow(i);
        mfLogContinuation("%30s|%5i|%5i\n", r->module, r->line, r->counter);
    }
    mfLogContinuation("_______________________\n");
}
