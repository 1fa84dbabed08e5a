// Save games: "CSObjects.map" (every live object as an entity block),
// "CServer.sve" (rules, level, area connections, times, light styles and
// the saved variables) and the server's world event files, in a slot
// folder. A save is outside input: both files are read and checked whole
// before the running game is shut down for the load.
#include "Engine/Server/ServerSave.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include "Engine/App/AppCommands.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- reading

bool ReadSaveFile(const std::string& path, std::string* text)
{
    // Emptied first, and again after a bad read, so a false result always comes with an empty
    // text.
    text->clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    // Asked of the open file and not of its path, so the file measured is the one that is read.
    // Folders and devices are refused, and the size limit holds before any memory is taken for it.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > SAVE_MAX_FILE) {
        fclose(f);
        return false;
    }
    text->resize((size_t)st.st_size);
    // An empty file skips the read and still counts as whole; it is up to the parser to refuse it.
    size_t got = st.st_size ? fread(&(*text)[0], 1, (size_t)st.st_size, f) : 0;
    // A file that grew while being read is refused as well.
    bool whole = got == (size_t)st.st_size && fgetc(f) == EOF;
    fclose(f);
    if (!whole)
        text->clear();
    return whole;
}

bool IsPlainLevelName(const std::string& name)
{
    // mfLoadGame puts this name into the path of a level file, so nothing that could lead to
    // another folder may pass. The test for ".." is broad: "a..b" is refused too.
    if (name.empty() || name.size() > 63 || name == "." || name.find("..") != std::string::npos)
        return false;
    // Read as unsigned, so bytes above 127 pass and aren't mistaken for control characters.
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == ':' || c == '"')
            return false;
    return true;
}

std::string SaveFolderComponent(const char* name)
{
    // Bad characters are replaced and not removed, so the length stays the same: "../a" becomes
    // "_._a". A null or empty name gives an empty result, which the caller has to expect.
    std::string out = name ? name : "";
    if (out.size() > 255)
        out.resize(255);
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = (unsigned char)out[i];
        // A dot is replaced only in first place, which rules out "." and ".." as a result but
        // keeps "save.1" as it is.
        if (c < 32 || c == '/' || c == '\\' || (i == 0 && c == '.'))
            out[i] = '_';
    }
    return out;
}

namespace {

// Splits the whole text once, then hands the lines out in order. A line may end with or without a
// carriage return, and a last newline makes no extra line: "1\n2\n" gives two. mnAt is the number
// of lines handed out so far, which Cut puts into its message.
class CSaveLines
{
public:
    explicit CSaveLines(const std::string& text)
    {
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            mLines.push_back(line);
            at = end + 1;
        }
    }
    bool mfNext(std::string* line)
    {
        if (mnAt >= mLines.size())
            return false;
        *line = mLines[mnAt++];
        return true;
    }
    size_t mfRead() const { return mnAt; }
    bool   mfAtEnd() const { return mnAt >= mLines.size(); }

private:
    std::vector<std::string> mLines;
    size_t                   mnAt = 0;
};

// The number must fill the whole text, except for blanks and tabs after it: "12 " passes, "12x"
// and an empty text fail. *out is left as it was on failure. The limits must fit an int, as the
// result is cast to one.
bool WholeInt(const std::string& text, long lo, long hi, int* out)
{
    const char* p = text.c_str();
    // strtol sets errno on overflow but never clears it, so an old value would look like a failure
    // here.
    errno = 0;
    char* end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p || errno)
        return false;
    while (*end == ' ' || *end == '\t')
        end++;
    if (*end || v < lo || v > hi)
        return false;
    *out = (int)v;
    return true;
}

bool FiniteFloat(const std::string& text, float* out)
{
    const char* p = text.c_str();
    char* end = nullptr;
    double v = strtod(p, &end);
    if (end == p)
        return false;
    while (*end == ' ' || *end == '\t')
        end++;
    // strtod also reads "inf" and "nan", which are refused here. The limit of 1e30 lies below the
    // largest float, so the cast that follows can't overflow.
    if (*end || !std::isfinite(v) || fabs(v) > 1e30)
        return false;
    *out = (float)v;
    return true;
}

// Returns false so that a caller can store the reason and leave in a single return. error may be
// null.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

std::string Cut(const CSaveLines& lines)
{
    return "the file ends after line " + std::to_string(lines.mfRead());
}

// A text written on a line of its own: no line ends inside it.
std::string OneLine(const char* text)
{
    // A break becomes a blank. Left in, a newline inside a light style or a rule name would shift
    // each line that ParseServerSave reads after it.
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\r' || c == '\n')
            c = ' ';
    return s;
}

} // namespace

// Reads the lines in the order mfSaveGame writes them, so a line added to one needs its place in
// the other. The result is filled on the way, and after a failure it is only partly set;
// mfLoadGame then uses nothing of it but the version.
bool ParseServerSave(const std::string& text, SServerSave* out, std::string* error)
{
    *out = SServerSave();
    CSaveLines lines(text);
    std::string l;
    if (!lines.mfNext(&l))
        return Fail(error, "the file is empty");
    if (!WholeInt(l, -1000000, 1000000, &out->mnVersion))
        return Fail(error, "no version on line 1");
    // mfLoadGame compares the reason with this exact word to print both version numbers, so the
    // two must change together.
    if (out->mnVersion != SAVE_VERSION)
        return Fail(error, "version");
    std::string* rules[4] = { &out->mRuleProfile, &out->mGameType, &out->mRuleTask, &out->mRuleTaskNum };
    for (std::string* r : rules)
        if (!lines.mfNext(r))
            return Fail(error, Cut(lines));
    if (!lines.mfNext(&out->mLevel))
        return Fail(error, Cut(lines));
    // Checked here, before mfLoadGame builds a path from it.
    if (!IsPlainLevelName(out->mLevel))
        return Fail(error, "the level name is not a plain name");
    if (!lines.mfNext(&l))
        return Fail(error, Cut(lines));
    // The limit must hold before the count is used, because its square sizes the table below.
    if (!WholeInt(l, 0, SAVE_MAX_AREAS, &out->mnAreas))
        return Fail(error, "the area count is not 0 to " + std::to_string((int)SAVE_MAX_AREAS));
    if (!lines.mfNext(&l))
        return Fail(error, Cut(lines));
    {
        int n = out->mnAreas;
        // One row of n counts for each area, so the entry for areas a and b is at a * n + b. With
        // no areas the line must still be there, but hold nothing.
        out->mPortals.assign((size_t)n * n, 0);
        const char* p = l.c_str();
        for (int i = 0; i < n * n; i++) {
            char* end = nullptr;
            errno = 0;
            long v = strtol(p, &end, 10);
            // end == p catches a line with too few numbers, errno one too large for a long, and
            // the upper limit keeps the cast to int exact.
            if (end == p || errno || v < 0 || v > 0x7fffffff)
                return Fail(error, "the area connections are not n x n counts of at least 0");
            out->mPortals[i] = (int)v;
            p = end;
        }
        // mfSaveGame writes a blank after each number, the last one too, so blanks are skipped
        // before looking for surplus text.
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p)
            return Fail(error, "more area connections than n x n");
        // Compares each pair once: with three areas these are 0-1, 0-2 and 1-2. The diagonal is
        // not looked at.
        for (int a = 0; a < n; a++)
            for (int b = a + 1; b < n; b++)
                if (out->mPortals[a * n + b] != out->mPortals[b * n + a])
                    return Fail(error, "the area connections are not symmetric");
    }
    if (!lines.mfNext(&l))
        return Fail(error, Cut(lines));
    if (!FiniteFloat(l, &out->mTime))
        return Fail(error, "the server time is not a finite number");
    if (!lines.mfNext(&l))
        return Fail(error, Cut(lines));
    if (!FiniteFloat(l, &out->mLevelTime))
        return Fail(error, "the level time is not a finite number");
    int k = 0;
    if (!lines.mfNext(&l))
        return Fail(error, Cut(lines));
    // Checked before the resize, so the file can't ask for more styles than SAVE_MAX_STYLES.
    if (!WholeInt(l, 0, SAVE_MAX_STYLES, &k))
        return Fail(error, "the light style count is not 0 to " + std::to_string((int)SAVE_MAX_STYLES));
    out->mStyles.resize(k);
    for (int i = 0; i < k; i++)
        if (!lines.mfNext(&out->mStyles[i]))
            return Fail(error, Cut(lines));
    if (!lines.mfNext(&l))
        return Fail(error, Cut(lines));
    if (!WholeInt(l, -0x7fffffffL, 0x7fffffffL, &out->mbReferenceMap))
        return Fail(error, "no reference map flag");
    // The variables carry no count: they run to the end of the file, which is why they have to
    // come last.
    while (lines.mfNext(&l)) {
        size_t blank = l.find(' ');
        SSavedVariable v;
        // Only the first blank splits the line, so "name a b" gives the value "a b". Without a
        // blank the whole line is the name and the value is empty; an empty line has no name and
        // is skipped.
        v.mName = l.substr(0, blank);
        v.mValue = blank == std::string::npos ? "" : l.substr(blank + 1);
        if (!v.mName.empty())
            out->mVariables.push_back(v);
    }
    return true;
}

// A dry run of the loop in mfLoadObjects, with the same parser and the same dictionary limits but
// without making an object. A broken file is found while the running game can still go on.
bool CheckSavedObjects(const std::string& text, std::string* error)
{
    auto dict = std::make_unique<CEntityDictionary>(SAVE_ENTITY_PAIRS, SAVE_ENTITY_TEXT);
    bool world = false;
    int blocks = 0;
    const char* p = text.c_str();
    while ((p = CSObject::mfParse(dict.get(), p))) {
        blocks++;
        for (int i = 0; i < dict->mnCount; i++) {
            const SEntityPair& e = dict->mEntries[i];
            world |= !strcasecmp(e.mszKey, "ObjectType") && atoi(e.mszValue) == 6;
            int num = 0;
            // A block without a number passes here; mfLoadObjects later drops such an object
            // unless it is the world. The message shows at most 32 characters of a bad value.
            if (!strcasecmp(e.mszKey, "s.Id") && !WholeInt(e.mszValue, 0, SAVE_MAX_OBJECTS - 1, &num))
                return Fail(error, "block " + std::to_string(blocks) + " of the objects has the number "
                                       + std::string(e.mszValue, strnlen(e.mszValue, 32)));
        }
    }
    // mfParse ends the loop with null both at the end of the text and on an error, and only this
    // text tells them apart. blocks counts the finished ones, so the broken one is the next.
    if (gEntityParseError[0])
        return Fail(error, "block " + std::to_string(blocks + 1) + " of the objects: " + gEntityParseError);
    if (!world)
        return Fail(error, "the objects hold no world block");
    return true;
}

// ---------------------------------------------------------------- saving

static std::string InSaveFolder(const char* folder, const char* name)
{
    // Without a system driver, or when it can't make the path, the two parts are simply joined
    // with a slash.
    char path[1024];
    if (gpSystem && gpSystem->mfMakePath(name, folder, path, sizeof path) >= 0)
        return path;
    return std::string(folder) + "/" + name;
}

// Carries the open file through the void pointer that ForEachVariable hands to WriteSavedVariable.
struct SVarWrite
{
    FILE* f;
};

static void WriteSavedVariable(CVariable* v, void* context)
{
    // Only variables flagged for saving are written; mfLoadGame tests the same flag again before
    // it sets one back.
    if (!(v->mnFlags & VF_SAVEGAME) || !v->mpName)
        return;
    FILE* f = static_cast<SVarWrite*>(context)->f;
    fprintf(f, "%s %s\n", v->mpName, OneLine(v->mpString).c_str());
}

// Writes the objects first, then the events, and CServer.sve last. That file is removed again when
// writing it fails, so its presence marks a finished save, and WriteSaveSlot looks for it.
bool CServer::mfSaveGame(const char* folder)
{
    TRACE_TRY
    if (!folder)
        return false;
    std::string objects = InSaveFolder(folder, "CSObjects.map");
    FILE* f = fopen(objects.c_str(), "w");
    if (!f)
        return false;
    for (int i = 0; i < num_objects && i < MAX_OBJECTS; i++)
        if (mpObjects[i] && !mpObjects[i]->freed)
            mpObjects[i]->mfSaveObject(f, folder);
    // Asked before fclose, after which the stream may no longer be used.
    bool ok = !ferror(f);
    // fclose stands first so that it runs even when ok is already false. Its result counts too, as
    // bytes still buffered are written there and may fail.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        return false;
    gServerEventHeap.mfSave(folder);

    std::string sve = InSaveFolder(folder, "CServer.sve");
    f = fopen(sve.c_str(), "w");
    if (!f)
        return false;
    fprintf(f, "%i\n", (int)SAVE_VERSION);
    fprintf(f, "%s\n", OneLine(GetVariableString("sv_RuleProfile")).c_str());
    fprintf(f, "%s\n", OneLine(GetVariableString("sv_gametype")).c_str());
    fprintf(f, "%s\n", OneLine(GetVariableString("sv_ruletask")).c_str());
    fprintf(f, "%.0f\n", GetVariableValue("sv_ruletasknum"));
    fprintf(f, "%s\n", mName);
    CModelBsp* bsp = gWorld.mcpModel;
    // Without a model the count is 0 and the line of connections stays empty, so bsp isn't touched
    // in the loop.
    int n = bsp ? bsp->mNumAreas : 0;
    fprintf(f, "%i\n", n);
    for (int i = 0; i < n * n; i++)
        fprintf(f, "%i ", bsp->mAreaPortals.mpData[i]);
    fprintf(f, "\n");
    fprintf(f, "%f\n", mTime);
    fprintf(f, "%f\n", gPrGlobals.time);
    // k ends as the last style in use plus one, and gaps are written as empty lines so that each
    // style keeps its index. With styles 0 and 3 set, k is 4 and the lines for 1 and 2 are empty.
    int k = 0;
    for (int i = 0; i < MAX_LIGHTSTYLES; i++)
        if (lightstyles[i] && lightstyles[i][0])
            k = i + 1;
    fprintf(f, "%i\n", k);
    for (int i = 0; i < k; i++)
        fprintf(f, "%s\n", OneLine(lightstyles[i]).c_str());
    fprintf(f, "%i\n", gReferenceMap.mfIsLoaded() ? 1 : 0);
    SVarWrite w = { f };
    ForEachVariable(WriteSavedVariable, &w);
    ok = !ferror(f);
    ok = fclose(f) == 0 && ok;
    if (!ok)
        remove(sve.c_str());
    return ok;
    TRACE_CATCH("CServer::mfSaveGame")
}

// The save is built in a folder beside the slot and takes the slot's name only once it is
// complete, so a save that fails on the way leaves the old slot as it was.
bool WriteSaveSlot(const std::string& folder)
{
    std::error_code ec;
    fs::path slot(folder);
    fs::path fresh = slot;
    fresh += ".new";
    fs::path old = slot;
    old += ".old";
    // Removes what an interrupted save may have left, so old files can't mix with the new ones.
    fs::remove_all(fresh, ec);
    // create_directories also returns false when the folder already exists; only an error code is
    // a failure.
    if (!fs::create_directories(fresh, ec) && ec)
        return false;
    if (!gServer.mfSaveGame(fresh.string().c_str()) || !fs::exists(fresh / "CServer.sve")) {
        fs::remove_all(fresh, ec);
        return false;
    }
    // The old slot goes aside, the new one takes its name, then the old goes.
    fs::remove_all(old, ec);
    // Remembered because after the rename the slot's own name no longer tells whether there was
    // one to put back.
    bool hadSlot = fs::exists(slot);
    if (hadSlot) {
        fs::rename(slot, old, ec);
        if (ec) {
            fs::remove_all(fresh, ec);
            return false;
        }
    }
    fs::rename(fresh, slot, ec);
    if (ec) {
        // The new folder couldn't take the name, so the old slot gets it back before the new one
        // is removed.
        if (hadSlot)
            fs::rename(old, slot, ec);
        fs::remove_all(fresh, ec);
        return false;
    }
    // The new slot is in place by now, so an error while removing the old one doesn't change the
    // result.
    fs::remove_all(old, ec);
    return true;
}

// ---------------------------------------------------------------- loading

void CServer::mfRebuildFreeList()
{
    // The list holds the used slots first and the free ones after them, with mnFreeTop at the
    // first free entry. With mnMaxClients 1 and slots 2 and 4 in use it starts 2, 4, 3, 5 and
    // mnFreeTop is 2. Slots 0 to mnMaxClients never enter it.
    int top = 0;
    for (int i = mnMaxClients + 1; i < MAX_OBJECTS; i++)
        if (mpObjects[i])
            mFreeList[top++] = i;
    mnFreeTop = top;
    mnFreeCount = top;
    for (int i = mnMaxClients + 1; i < MAX_OBJECTS; i++)
        if (!mpObjects[i])
            mFreeList[mnFreeCount++] = i;
}

// A player record bound to a client while the fields were read stays bound
// only to the object of that client's own slot.
static void KeepClientBinding(CSObject* obj, int slot)
{
    SServerClient* cl = obj->client;
    if (!cl)
        return;
    // The client's index follows from its place in the array. Client c belongs to slot c + 1, so
    // an object bound to client 0 keeps that binding only in slot 1.
    int c = gServer.mpClients ? (int)(cl - gServer.mpClients) : -1;
    if (c >= 0 && c < gServer.mnMaxClients && slot == c + 1)
        return;
    if (c >= 0 && c < gServer.mnMaxClients) {
        // Cleared only where the client points to this object's own record; a pointer to another
        // object's record has to stay.
        if (cl->mpPlayer == obj->ps)
            cl->mpPlayer = nullptr;
        if (cl->mpCurPlayer == obj->ps)
            cl->mpCurPlayer = nullptr;
    }
    obj->client = nullptr;
}

// Works in passes: each saved object is made and put into its slot, then references are resolved
// and objects linked, then each one loads its own part from the folder. The free list comes last,
// when the slots in use are settled. The text should have passed CheckSavedObjects, and the slots
// must be empty.
void CServer::mfLoadObjects(const char* text, const char* folder)
{
    TRACE_TRY
    max_objects = MAX_OBJECTS;
    auto dict = std::make_unique<CEntityDictionary>(SAVE_ENTITY_PAIRS, SAVE_ENTITY_TEXT);
    int top = 0, highestId = 0;
    const char* p = text;
    while ((p = CSObject::mfParse(dict.get(), p))) {
        if (!dict->mszClassname[0])
            continue;
        int type = 0, subtype = 0;
        bool haveType = false, haveSub = false;
        // The first entry of each key counts; the flags keep a later duplicate from replacing it.
        for (int i = 0; i < dict->mnCount; i++) {
            if (!haveType && !strcasecmp(dict->mEntries[i].mszKey, "ObjectType"))
                type = atoi(dict->mEntries[i].mszValue), haveType = true;
            else if (!haveSub && !strcasecmp(dict->mEntries[i].mszKey, "ObjectSubType"))
                subtype = atoi(dict->mEntries[i].mszValue), haveSub = true;
        }
        // Players and the other objects the factories do not know by name
        // are made by their kind, as the server makes them.
        CSObject* obj = mfCreateObject2(dict->mszClassname, type, subtype);
        // The kind is tried only when the registry doesn't know the name. A known name whose
        // object couldn't be made is skipped, not replaced by something else.
        if (!obj && !GetSObjectRegistry()->mfGetCanonicalName(dict->mszClassname))
            obj = mfCreateObject(type, subtype, 0);
        if (!obj)
            continue;
        // If the block gives no number, -1 stays and the object is dropped below, instead of
        // landing in a slot the save never named. The world keeps the number it was made with.
        if (obj->ObjectType != 6)
            obj->s.Id = -1;
        obj->mfApplyFields(dict.get());
        int slot = obj->s.Id;
        // Of two blocks with the same number the first keeps the slot. An object left at -1 is
        // dropped without a message.
        if (slot < 0 || slot >= MAX_OBJECTS || mpObjects[slot]) {
            // Not restored, or its slot is taken: it never lives outside the table.
            if (slot >= MAX_OBJECTS || slot < -1)
                gpSystem->mfPrintf(3, "Saved object %s has the number %i: dropped\n", dict->mszClassname, slot);
            else if (slot >= 0)
                gpSystem->mfPrintf(3, "Saved object %s: slot %i is taken, dropped\n", dict->mszClassname, slot);
            obj->s.Id = -1;
            // Slot -1 fits no client, so a client bound to this object lets go of its record
            // before the object is freed.
            KeepClientBinding(obj, -1);
            G_FreeObject(obj);
            continue;
        }
        mpObjects[slot] = obj;
        KeepClientBinding(obj, slot);
        if (slot + 1 > top)
            top = slot + 1;
        if (obj->global_id > highestId)
            highestId = obj->global_id;
    }
    if (gEntityParseError[0])
        gpSystem->mfPrintf(3, "%s\n", gEntityParseError);
    // The client slots always count, even when empty: with 8 clients and slot 5 as the highest one
    // used, top is 6 but num_objects becomes 9.
    num_objects = top > mnMaxClients + 1 ? top : mnMaxClients + 1;
    // New objects take ids after every loaded one.
    if (global_id_counter < highestId)
        global_id_counter = highestId;
    // Objects that were in the world when saved are linked again; the link
    // keeps the saved bounds (the box read back from its text may round
    // the other way).
    for (int i = 0; i < num_objects; i++)
        if (CSObject* o = mpObjects[i]) {
            // Left until the whole table is filled, as an object may refer to one that stands
            // later in the file.
            o->mfResolveSaveReferences();
            float mn[3], mx[3];
            memcpy(mn, o->absmin, sizeof mn);
            memcpy(mx, o->absmax, sizeof mx);
            bool linked = false;
            // Bounds that are zero throughout mean the object wasn't in the world when saved, so
            // it isn't linked now.
            for (int k = 0; k < 3; k++)
                linked |= mn[k] != 0 || mx[k] != 0;
            if (!linked)
                continue;
            o->mfLink();
            memcpy(o->absmin, mn, sizeof mn);
            memcpy(o->absmax, mx, sizeof mx);
        }
    // A loop of its own, so that no object runs mfLoad before the others are resolved and linked.
    for (int i = 0; i < num_objects; i++)
        if (CSObject* o = mpObjects[i]) {
            o->mfLoad(folder);
            // A plain object of an item row takes its row again by name.
            if (o->classname && !dynamic_cast<CS_BaseItem_Object*>(o))
                if (SGameItem* row = FindItemByClassname(o->classname))
                    SetItemRow(o, row);
        }
    // Must follow the loops above, since it reads from mpObjects which slots are taken.
    mfRebuildFreeList();
    TRACE_CATCH("CServer::mfLoadObjects")
}

// Marks client c when slot c + 1 holds a live object whose player record is the one the client
// points to. Run after mfLoadObjects, it finds the bindings that KeepClientBinding left standing.
void CServer::mfMarkLoadedSlots()
{
    memset(mabLoadedSlot, 0, sizeof mabLoadedSlot);
    int any = 0;
    for (int c = 0; c < mnMaxClients && c + 1 < MAX_OBJECTS && mpClients; c++) {
        CSObject* o = mpObjects[c + 1];
        if (o && !o->freed && o->ps && mpClients[c].mpPlayer == o->ps) {
            mabLoadedSlot[c] = 1;
            any = 1;
        }
    }
    loadgame = any;
    // The hold ends sv_loadtimeout after now: at host time 100 with a timeout of 30 it lasts until
    // 130. With no slot marked it is 0.
    mdLoadHoldUntil = any ? ServerHostTime() + sv_loadtimeout.mValue : 0;
}

// Returns 0 when the save is refused and the running game goes on untouched, -1 when that game has
// already ended but the level couldn't be brought up, and 1 when loaded. Checks that can be made
// beforehand therefore belong above the shutdown.
int CServer::mfLoadGame(const char* folder)
{
    TRACE_TRY
    if (!folder)
        return 0;
    std::string sveText, objText;
    if (!ReadSaveFile(InSaveFolder(folder, "CServer.sve"), &sveText)) {
        gpSystem->mfPrintf(3, "no saved game in %s\n", folder);
        return 0;
    }
    SServerSave save;
    std::string why;
    if (!ParseServerSave(sveText, &save, &why)) {
        if (why == "version")
            gpSystem->mfPrintf(3, "Savegame is version %i, not %i\n", save.mnVersion, (int)SAVE_VERSION);
        else
            gpSystem->mfPrintf(3, "Savegame in %s refused: %s\n", folder, why.c_str());
        return 0;
    }
    if (!ReadSaveFile(InSaveFolder(folder, "CSObjects.map"), &objText)) {
        gpSystem->mfPrintf(3, "Savegame in %s refused: no readable CSObjects.map\n", folder);
        return 0;
    }
    if (!CheckSavedObjects(objText, &why)) {
        gpSystem->mfPrintf(3, "Savegame in %s refused: %s\n", folder, why.c_str());
        return 0;
    }
    char levelFile[MAX_SYSPATH + 80];
    snprintf(levelFile, sizeof levelFile, "%s/%s.nlv", gszMapsPath, save.mLevel.c_str());
    struct stat st;
    // A missing level is found here, while refusing the save still costs nothing.
    if (stat(levelFile, &st) != 0 || !S_ISREG(st.st_mode)) {
        gpSystem->mfPrintf(3, "Savegame in %s refused: no level %s\n", folder, save.mLevel.c_str());
        return 0;
    }
    // The running level answers for its own area count.
    if (mbActive && gWorld.mcpModel && !strcasecmp(mName, save.mLevel.c_str())
        && gWorld.mcpModel->mNumAreas != save.mnAreas) {
        // Only a running level of the same name can be compared this early; for other levels the
        // count is checked after the spawn.
        gpSystem->mfPrintf(3, "Savegame in %s refused: %i areas, the level has %i\n", folder, save.mnAreas,
                           gWorld.mcpModel->mNumAreas);
        return 0;
    }

    // The save is whole: the running game ends here.
    mfFreeMapsLoop();
    if (gpApp) {
        gpApp->mfShutdownServer(0);
        gpApp->mfClearMemory(0);
    }
    mnLevelFrame = 0;
    gPrGlobals.levelFrame = 0;
    // The rule variables are set before mfSpawnServer, so the level starts under the saved rules.
    SetVariable("sv_RuleProfile", save.mRuleProfile.c_str());
    SetVariable("sv_gametype", save.mGameType.c_str());
    SetVariable("sv_ruletask", save.mRuleTask.c_str());
    SetVariable("sv_ruletasknum", save.mRuleTaskNum.c_str());
    if (!mfSpawnServer(save.mLevel.c_str()) || !mbActive)
        return -1;
    CModelBsp* bsp = gWorld.mcpModel;
    if (!bsp || bsp->mNumAreas != save.mnAreas) {
        gpSystem->mfPrintf(3, "Savegame in %s: %i areas, the level has %i\n", folder, save.mnAreas,
                           bsp ? bsp->mNumAreas : 0);
        if (gpApp)
            gpApp->mfShutdownServer(0);
        return -1;
    }
    // The doors open at the save keep their areas joined.
    gWorld.mfSetAreaPortals(save.mPortals.data(), (int)save.mPortals.size());
    // Set after the spawn, so the saved clocks replace those of the fresh level.
    mTime = save.mTime;
    gPrGlobals.time = save.mLevelTime;
    // Each style is written, so one that the fresh level set but the save lacks goes back to null.
    // The texts are copied because save ends with this function.
    for (int i = 0; i < MAX_LIGHTSTYLES; i++)
        lightstyles[i] = i < (int)save.mStyles.size() && !save.mStyles[i].empty() ? CopyString(save.mStyles[i].c_str())
                                                                                  : nullptr;
    gPrGlobals.startTime = mTime;
    if (save.mbReferenceMap) {
        gReferenceMap.mfReset();
        gReferenceMap.mfLoadMap(nullptr);
    }
    // Names that no longer exist are skipped, and the flag is tested again so that a save can't
    // set a variable that isn't meant to be saved.
    for (const SSavedVariable& v : save.mVariables) {
        CVariable* var = FindVariable(v.mName.c_str());
        if (var && (var->mnFlags & VF_SAVEGAME))
            var->mfSet(v.mValue.c_str());
    }
    // The fresh level has filled slots with its own objects. They must go first, because
    // mfLoadObjects drops a saved object whose slot is taken.
    for (int i = 0; i < MAX_OBJECTS; i++)
        if (mpObjects[i])
            G_FreeObject(mpObjects[i]);
    mnState = 1;
    mfLoadObjects(objText.c_str(), folder);
    // The events the save held come back after the objects they name.
    gServerEventHeap.mfLoad(folder);
    mnState = 2;
    return 1;
    TRACE_CATCH("CServer::mfLoadGame")
}
