// The AI world's own state in a save game: "IdealAIWorld.sve" (the AI
// file, the bot, the current-point cache, the log counters, the frame and
// route counters, the state bits, the flight point, the controls, the main
// objective and the counters) and the mailbox, in the bot's save folder.
// The file is outside input: a line that does not read leaves the value
// as it was, a point number outside the map gives no point.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerSave.h"
#include "Engine/Server/StringPool.h"
#include "System/Win32/SystemDriver.h"

namespace {

// A null pointer becomes -1, which PointOf turns back into null, so "no point" survives a save and
// a load.
int PointNumber(const CReferenceMapPoint* p) { return p ? (int)p->num : -1; }

// The number comes from a file and the map may hold fewer points than when it was written, so it
// is checked against mnPoints before it indexes the table.
CReferenceMapPoint* PointOf(long num)
{
    return num >= 0 && num < gReferenceMap.mnPoints ? gReferenceMap.mpPoints[num] : nullptr;
}

// False for a null folder or when mfMakePath reports a negative result; callers use the path only
// after true.
bool WorldFile(const char* folder, char* path, size_t size)
{
    return folder && gpSystem->mfMakePath("IdealAIWorld.sve", folder, path, (int)size) >= 0;
}

bool ObjectsFile(const char* folder, char* path, size_t size)
{
    return folder && gpSystem->mfMakePath("IObjects.map", folder, path, (int)size) >= 0;
}

// Largest "IObjects.map" read: 512 objects and 512 templates fit well inside.
const long kMaxObjectsFile = 64L * 1024 * 1024;

// The next line of the file, without its line end; false at the end.
bool NextLine(FILE* f, std::string* line)
{
    // A line keeps at most 511 characters, as fgets needs one for the terminator.
    char buf[512];
    if (!fgets(buf, sizeof buf, f))
        return false;
    *line = buf;
    // The rest of a longer line is dropped.
    if (!line->empty() && line->back() != '\n') {
        // Without this the tail of a long line would come back as the next line, and every later
        // value would be read one place off. A last line with no line end meets EOF at once.
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    // Both end characters go, so files with either line-end style read the same. An empty line
    // still returns true with an empty string, which mfLoadState takes as "no AI file".
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r'))
        line->pop_back();
    return true;
}

// Only the leading number counts and text after it is ignored. On failure the target is not
// written.
bool Int(const std::string& s, long* out)
{
    return sscanf(s.c_str(), "%ld", out) == 1;
}

// sscanf accepts "nan" and "inf", so the finite test keeps them out of the world's state.
void Float(const std::string& s, float* out)
{
    float v;
    if (sscanf(s.c_str(), "%f", &v) == 1 && std::isfinite(v))
        *out = v;
}

// All three components or none: a half-read vector never mixes with the old one.
void Vector(const std::string& s, float* out)
{
    float v[3];
    if (sscanf(s.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) == 3 && std::isfinite(v[0]) && std::isfinite(v[1])
        && std::isfinite(v[2]))
        memcpy(out, v, sizeof v);
}

// A number outside lo to hi is ignored, not clamped, and the test comes before the cast so that
// the cast cannot cut it down to a valid-looking value.
template <typename T>
void Whole(const std::string& s, T* out, long lo, long hi)
{
    long v;
    if (Int(s, &v) && v >= lo && v <= hi)
        *out = (T)v;
}

} // namespace

// The file holds bare values in a fixed order, with no names. mfLoadState finds them by position,
// so a line added, dropped or moved here needs the same change there. Returns 1 only when the
// whole file was written and closed without error.
int CIdeal_AI_World::mfSaveState(const char* folder)
{
    char path[1024];
    if (!WorldFile(folder, path, sizeof path))
        return 0;
    FILE* f = fopen(path, "w");
    if (!f)
        return 0;
    fprintf(f, "%s\n", AI_file ? AI_file : "");
    fprintf(f, "%i\n", Bot ? Bot->global_id : 0);
    fprintf(f, "%i\n", WorldInteger);
    fprintf(f, "%.3f\n", CurPointCheckTime);
    fprintf(f, "%i\n", NOfCurPointChecks);
    // An empty slot still writes a line, so the cache takes four lines whatever it holds.
    for (int i = 0; i < 4; i++)
        if (CurPointChecked[i])
            fprintf(f, "%i %i\n", PointNumber(CurPointChecked[i]) & 0xffff, CurPointResults[i] ? 1 : 0);
        else
            fprintf(f, "-1 0\n");
    fprintf(f, "%i\n", OutLines);
    fprintf(f, "%i\n", OutPage);
    fprintf(f, "%i\n", MaxPass);
    fprintf(f, "%i\n", LogPageLines);
    fprintf(f, "%i\n", AI_Frame);
    fprintf(f, "%i\n", TraceSearchSteps);
    fprintf(f, "%i\n", NearPointsStamp);
    fprintf(f, "%.2f\n", LandingSpeedThreshold);
    // The five lowest bits of WorldFlags share one line, bit 0 first; the last one brings the line
    // end. Higher bits are not saved.
    for (int b = 0; b < 5; b++)
        fprintf(f, b < 4 ? "%i " : "%i\n", (WorldFlags >> b) & 1);
    fprintf(f, "%i\n", PointNumber(FlyPoint));
    fprintf(f, "%f %f %f\n", knock_info.DirForLook[0], knock_info.DirForLook[1], knock_info.DirForLook[2]);
    fprintf(f, "%f %f %f\n", knock_info.DirForMove[0], knock_info.DirForMove[1], knock_info.DirForMove[2]);
    // Written as signed numbers: the cleared mask 0xFFFFFFFF goes out as -1, and the cast to
    // uint32_t on loading makes it 0xFFFFFFFF again.
    fprintf(f, "%i %i\n", (int)knock_info.Direct_latched_buttons, (int)knock_info.Direct_prohibited_buttons);
    fprintf(f, "%i\n", main_objective ? main_objective->global_id : -1);
    fprintf(f, "%f\n", FOVextension);
    fprintf(f, "%i\n", TypeOfWaitedEvent);
    fprintf(f, "%f\n", IChannel_Capacity);
    fprintf(f, "%i\n", global_id_counter);
    MailBox.mfSave(folder);
    // Flushing first brings out write errors still held in the buffer before ferror is asked. In
    // the return, fclose stands left of the && so the file is closed even after an error.
    fflush(f);
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok ? 1 : 0;
}

// True means every line was there, not that every value was accepted. When the file ends early,
// the values read up to then stay in force. The saved objects must be loaded before, as the main
// objective is looked up by its id.
bool CIdeal_AI_World::mfLoadState(const char* folder)
{
    char path[1024];
    if (!WorldFile(folder, path, sizeof path))
        return false;
    FILE* f = fopen(path, "r");
    if (!f)
        return false;
    std::string l;
    long v = 0;
    bool whole = false;
    // A loop of one pass: a break at any missing line leads to the fclose below with whole still
    // false.
    do {
        if (!NextLine(f, &l))
            break;
        if (l.empty()) {
            gpSystem->mfPrintf(3, "Error? Save file may be corrupted: no AI file name in %s\n", path);
            AI_file = nullptr;
        } else if (!mfIsSafeAIName(l.c_str())) {
            // A name that would leave the AI folder keeps the bot's own.
            gpSystem->mfPrintf(3, "Error in save file %s: AI file '%.64s' refused\n", path, l.c_str());
        } else {
            // The name needs its own copy because l is overwritten by the next line read.
            AI_file = CopyString(l.c_str());
        }
        if (!NextLine(f, &l))
            break;
        // This only reports a save that belongs to another bot; Bot stays as it is and the loading
        // goes on.
        if (!Int(l, &v) || !Bot || gServer.mfFindObjectById((int)v) != Bot)
            gpSystem->mfPrintf(3, "Error in save file %s\n", path);
        if (!NextLine(f, &l))
            break;
        Whole(l, &WorldInteger, -0x7fffffffL, 0x7fffffffL);
        if (!NextLine(f, &l))
            break;
        Float(l, &CurPointCheckTime);
        if (!NextLine(f, &l))
            break;
        Whole(l, &NOfCurPointChecks, 0, 4);
        // A break inside the inner loops leaves only those loops, so cut carries the early end out
        // to the enclosing block.
        bool cut = false;
        for (int i = 0; i < 4 && !cut; i++) {
            long num = -1, result = 0;
            if (!NextLine(f, &l)) {
                cut = true;
                break;
            }
            if (sscanf(l.c_str(), "%ld %ld", &num, &result) == 2) {
                CurPointChecked[i] = PointOf(num);
                // A result counts only with its point: "-1 0" gives null and 0, and a number
                // outside the map also gives 0 even if a 1 follows it.
                CurPointResults[i] = CurPointChecked[i] && result ? 1 : 0;
            }
        }
        if (cut)
            break;
        int* ints[] = { &OutLines, &OutPage };
        for (int* p : ints) {
            if (!NextLine(f, &l)) {
                cut = true;
                break;
            }
            Whole(l, p, 0, 0x7fffffffL);
        }
        if (cut || !NextLine(f, &l))
            break;
        // The limit bounds the work of a frame: mfMainProcedure runs passes 0 to MaxPass, so 7
        // allows at most eight, of which the first 7 / 3 + 1 = 3 may build a route.
        Whole(l, &MaxPass, 0, 7);
        int* more[] = { &LogPageLines, &AI_Frame, &TraceSearchSteps, &NearPointsStamp };
        for (int* p : more) {
            if (!NextLine(f, &l)) {
                cut = true;
                break;
            }
            Whole(l, p, -0x7fffffffL, 0x7fffffffL);
        }
        if (cut || !NextLine(f, &l))
            break;
        Float(l, &LandingSpeedThreshold);
        if (!NextLine(f, &l))
            break;
        // All five numbers or no change. "1 0 0 1 0" sets bits 0 and 3, clears 1, 2 and 4, and
        // leaves the bits above 4 alone.
        int bits[5];
        if (sscanf(l.c_str(), "%d %d %d %d %d", &bits[0], &bits[1], &bits[2], &bits[3], &bits[4]) == 5)
            for (int b = 0; b < 5; b++)
                WorldFlags = bits[b] ? WorldFlags | (1u << b) : WorldFlags & ~(1u << b);
        if (!NextLine(f, &l))
            break;
        // A readable -1 clears the flight point, while an unreadable line keeps the present one.
        if (Int(l, &v))
            FlyPoint = PointOf(v);
        if (!NextLine(f, &l))
            break;
        Vector(l, knock_info.DirForLook);
        if (!NextLine(f, &l))
            break;
        Vector(l, knock_info.DirForMove);
        if (!NextLine(f, &l))
            break;
        long latched, prohibited;
        if (sscanf(l.c_str(), "%ld %ld", &latched, &prohibited) == 2) {
            knock_info.Direct_latched_buttons = (uint32_t)latched;
            knock_info.Direct_prohibited_buttons = (uint32_t)prohibited;
        }
        if (!NextLine(f, &l))
            break;
        // The saved objects come with their ids: -1 or an id none of them
        // has is no main objective. Objects made again from the AI file
        // (nothing was restored) have ids of their own: they keep the one
        // they chose.
        if (Int(l, &v)) {
            // The cast gives null when the id belongs to an object of another kind, so a wrong id
            // cannot put a non-objective here.
            auto* o = v >= 0 ? dynamic_cast<CIdeal_Objective_Object*>(mfFindObjectByGlobalId((int)v)) : nullptr;
            if (o || mnRestoredObjects > 0)
                main_objective = o;
        }
        if (!NextLine(f, &l))
            break;
        Float(l, &FOVextension);
        if (!NextLine(f, &l))
            break;
        Whole(l, &TypeOfWaitedEvent, -0x7fffffffL, 0x7fffffffL);
        if (!NextLine(f, &l))
            break;
        Float(l, &IChannel_Capacity);
        if (!NextLine(f, &l))
            break;
        // Ids go on after every one handed out, saved or made since.
        long counter;
        // mfLoadObjects may already have raised the counter, so a smaller saved value is ignored;
        // going back could hand out an id in use. The largest int is refused to leave room for
        // counting on.
        if (Int(l, &counter) && counter > global_id_counter && counter < 0x7fffffffL)
            global_id_counter = (int)counter;
        whole = true;
    } while (false);
    fclose(f);
    if (!whole)
        gpSystem->mfPrintf(3, "Error? Save file may be corrupted: %s ends early\n", path);
    // The mailbox is loaded even when the state file ended early.
    MailBox.mfLoad(folder);
    return whole;
}

// ---------------------------------------------------------------- objects

bool CIdeal_AI_World::mfSave(const char* folder)
{
    char path[1024];
    if (!ObjectsFile(folder, path, sizeof path))
        return false;
    FILE* f = fopen(path, "w");
    if (!f)
        return false;
    // The scope holds for the whole object loop and is cleared after it; a return added in between
    // would leave it pointing at this world.
    IdealSetSaveScope(this);
    // Objects first, then templates, into one file. Nothing marks the border: on loading, each
    // block's own header tells which table it belongs to.
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? Templates : Objects;
        int n = pass ? NOfTemplates : NOfObjects;
        for (int i = 0; table && i < n && i < IDEAL_MAX_OBJECTS; i++) {
            CIdealObject* o = table[i];
            // The object's own mfSave runs before its block is opened, so one that declines leaves
            // no empty braces behind.
            if (!o || o->mfObjFree() || !o->mfSave(folder))
                continue;
            fputs("{\n", f);
            o->mfWriteSaveFields(f);
            fputs("}\n", f);
        }
    }
    IdealSetSaveScope(nullptr);
    bool whole = fflush(f) == 0 && !ferror(f);
    whole = fclose(f) == 0 && whole;
    // mfSaveState stands left of the && so the state is written even if the objects file failed.
    return mfSaveState(folder) == 1 && whole;
}

void CIdeal_AI_World::mfLoad(const char* folder)
{
    // Stays -1 unless objects are read, which lets mfLoadState tell a restored world from one that
    // keeps its own objects.
    mnRestoredObjects = -1;
    if (!folder)
        return;
    mfInit();
    char path[1024];
    struct stat st;
    if (ObjectsFile(folder, path, sizeof path) && stat(path, &st) == 0 && st.st_size > 0
        && st.st_size <= kMaxObjectsFile) {
        // Read into the C heap: a bot after another reuses the space, where
        // a file block of its own would be mapped and unmapped each time.
        std::string text;
        if (ReadSaveFile(path, &text) && !text.empty())
            mnRestoredObjects = mfLoadObjects(text.c_str(), folder);
    } else if (folder) {
        mfErrPrintf("No AI objects in %s\n", path);
    }
    // Last, because it looks up the main objective among the loaded objects and reads
    // mnRestoredObjects.
    mfLoadState(folder);
}

// Works in stages: create the objects from their blocks, rebuild the slot bookkeeping, resolve
// references, then let each object load its own data. Returns the number loaded, or -1 without a
// table or after a parse error; objects from blocks before the error are kept and finished all the
// same.
int CIdeal_AI_World::mfLoadObjects(const char* text, const char* folder)
{
    if (!text || !Objects)
        return -1;
    const int counter = global_id_counter;
    // Starts from the counter before the load, so ids used up by creating objects below do not
    // push it on; only ids read from the file do.
    int highest = counter;
    bool broken = false;
    std::vector<CIdealObject*> loaded;
    {
        // One block is read at a time: every world shares the dictionary
        // (4 MiB of values, made once).
        static CEntityDictionary dict(SAVE_ENTITY_PAIRS, SAVE_ENTITY_TEXT);
        dict.mbUnderscoreKeys = true;
        for (const char* s = text; s && *s;) {
            const char* next = CSObject::mfParse(&dict, s);
            if (!next) {
                // A null result means either the end of the text or an error, and only the error
                // text tells them apart.
                if (gEntityParseError[0]) {
                    mfErrPrintf("Saved AI objects: %s\n", gEntityParseError);
                    broken = true;
                }
                break;
            }
            s = next;
            if (!dict.mszClassname[0])
                continue;
            CIdealObject* o = mfCreateObject(dict.mszClassname);
            if (!o) {
                mfErrPrintf("Saved AI object of class %.64s: no such class\n", dict.mszClassname);
                continue;
            }
            // Replaces any id given at creation, so that -1 after mfApplyFields shows the block
            // had none.
            o->global_id = -1;
            o->mfApplyFields(&dict);
            const SIdealIORecord& r = IdealIORecord();
            const int num = r.header[IO_NUM];
            const bool isTemplate = r.header[IO_TEMPLATE] != 0;
            CIdealObject** table = isTemplate ? Templates : Objects;
            const char* why = nullptr;
            // The order matters: the range test must come before table[num] is looked at.
            if (o->global_id == -1)
                why = "no global id";
            else if (r.header[IO_CLASSTAG] != o->mfClassTag())
                why = "its kind is not its class's";
            else if (num < 0 || num >= IDEAL_MAX_OBJECTS)
                why = "its number is outside the table";
            else if (r.header[IO_OBJ_FREE])
                why = "it was free";
            else if (table[num])
                why = "its number is taken";
            if (why) {
                mfErrPrintf("Saved AI object %.64s (%i) dropped: %s\n", o->name ? o->name : dict.mszClassname, num,
                            why);
                // The object has not been entered in its table at this point, so it is detached
                // from the world and deleted without a slot to give back.
                o->world = nullptr;
                delete o;
                continue;
            }
            table[num] = o;
            o->mfSetNum(num);
            if (o->global_id > highest)
                highest = o->global_id;
            loaded.push_back(o);
        }
    }
    // Ids go on after every loaded one.
    global_id_counter = highest;
    NOfObjects = NOfTemplates = 0;
    n_used_pointers = n_used_templates = 0;
    // Each stack lists the used numbers first and the free ones after them, with the used count
    // marking the border. Objects at 0, 2 and 5 give 0, 2, 5, 1, 3, 4, 6 and so on, a count of 3
    // and a top of 6, one past the highest number in use.
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? Templates : Objects;
        short* freeStack = pass ? TemplateFree : ObjectFree;
        short& used = pass ? n_used_templates : n_used_pointers;
        short& top = pass ? NOfTemplates : NOfObjects;
        int k = 0;
        for (int i = 0; i < IDEAL_MAX_OBJECTS; i++)
            if (table[i]) {
                freeStack[k++] = (short)i;
                top = (short)(i + 1);
            }
        used = (short)k;
        for (int i = 0; i < IDEAL_MAX_OBJECTS; i++)
            if (!table[i])
                freeStack[k++] = (short)i;
    }
    // Covers both tables, so an object can refer to a template and the other way round. For a
    // repeated id emplace keeps the first entry: objects go before templates, lower numbers before
    // higher.
    std::unordered_map<int, CIdealObject*> ids;
    for (int pass = 0; pass < 2; pass++) {
        CIdealObject** table = pass ? Templates : Objects;
        for (int i = 0; i < IDEAL_MAX_OBJECTS; i++)
            if (table[i])
                ids.emplace(table[i]->global_id, table[i]);
    }
    // References are resolved only now that all objects exist, since a block may name one that
    // comes later in the file. The map is local, so the pointer to it must be cleared before the
    // function returns.
    IdealSetLoadIds(&ids);
    for (CIdealObject* o : loaded)
        o->mfResolveReferences();
    IdealSetLoadIds(nullptr);
    // A separate loop, so that no object loads its data while another still has unresolved
    // references.
    for (CIdealObject* o : loaded)
        o->mfLoad(folder);
    return broken ? -1 : (int)loaded.size();
}
