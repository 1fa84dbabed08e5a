// The server's developer dump: "CServer.dump" with the server's state, its
// objects, the console's variables and commands and the registered object
// classes; the extended-data classes, the type tree, a parameter list per
// object class (inside "params") and the AI functions.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/FactoryRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Writes the server's state and its class tables as text files into one folder. mfDump is the
// entry: it opens its files through OpenIn, passes each stream to a writer, closes it and counts
// it. ForEachObjectClass walks the registry both for the class list in CServer.dump and for the
// per-class parameter files, so the index printed in the list is also the number in the matching
// file's name. A file that can't be opened is skipped and the rest are still written.
FILE* OpenIn(const char* folder, const char* name)
{
    // A negative result from mfMakePath and a failed fopen both come back as null, so callers need
    // one test. Mode "w" empties a dump left by an earlier run.
    char path[1024];
    if (!gpSystem || gpSystem->mfMakePath(name, folder, path, sizeof path) < 0)
        return nullptr;
    return fopen(path, "w");
}

// The registrar is linked through its embedded mNameLink, so the owner has to be worked out from
// the link's address.
CFactoryRegistrar* NameOwner(SListLink* l) { return LINK_OWNER(CFactoryRegistrar, mNameLink, l); }

// Every registered class of server objects, bucket by bucket.
template <typename F>
void ForEachObjectClass(F fn)
{
    CFactoryRegistry& r = gObjectFactories;
    // Each bucket is a circular list that ends when the walk is back at its head. A bucket that
    // was never set up has no ring to follow and must be skipped before mpNext is read.
    for (SListLink& head : r.mNameBuckets)
        if (head.mfIsSetUp())
            for (SListLink* l = head.mpNext; l != &head; l = l->mpNext)
                fn(NameOwner(l));
}

void DumpServer(FILE* f, CServer& s)
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char clock[32];
    strftime(clock, sizeof clock, "%m/%d/%y %H:%M:%S", &tm);
    fprintf(f, "time - %s; hosttime = %7.2f\n", clock, s.mTime);
    fprintf(f, "sizeof(CServer) = %i; clients = %i x %i; objects = %i x %i\n", (int)sizeof s, s.mnSlotLimit,
            (int)sizeof(SServerClient), (int)MAX_OBJECTS, (int)sizeof(CSObject*));
    fprintf(f, "global_id_counter = %i\n", s.global_id_counter);
    fprintf(f, "mIntermissionQueued = %i; mIntermissionTime = %f\n", s.mIntermissionQueued, s.mIntermissionTime);
    fprintf(f, "mbReadyToExit = %i; mExitTime = %f\n", s.mbReadyToExit, s.mExitTime);
    fprintf(f, "serverId = %i; serverId1 = %i; lastcheck = %i; lastchecktime = %f\n", s.serverId, s.serverId1,
            s.lastcheck, s.lastchecktime);
    fprintf(f, "mName = %s\n", s.mName);
    fprintf(f, "num_objects = %i; max_objects = %i\n", s.num_objects, s.max_objects);
    fprintf(f, "datagram_buf = %i; reliable_datagram_buf = %i\n", s.datagram_buf.mnCurSize,
            s.reliable_datagram_buf.mnCurSize);

    // The string pool: its texts one after another, lines of 79 at most.
    fprintf(f, "___String pool (%i bytes)___\n", StringPoolUsed());
    // Zero bytes, which end the texts, and line breaks become spaces, so only the 79-character
    // limit breaks lines. A pool of 200 bytes prints as lines of 79, 79 and 42.
    std::string line;
    for (int i = 0; i < StringPoolUsed(); i++) {
        char c = StringPoolData()[i] ? StringPoolData()[i] : ' ';
        line += c == '\n' || c == '\r' ? ' ' : c;
        if (line.size() == 79) {
            fprintf(f, "%s\n", line.c_str());
            line.clear();
        }
    }
    if (!line.empty())
        fprintf(f, "%s\n", line.c_str());

    // Both counts take in freed objects that still hold a slot; their lines are marked "FREE! ".
    // Only empty slots are left out.
    int objects = 0, lights = 0;
    for (int i = 0; i < s.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = s.mpObjects[i];
        if (!o)
            continue;
        objects++;
        const char* name = o->classname ? o->classname : "";
        if (!strcmp(name, "light"))
            lights++;
        fprintf(f, "%s%s(%3i/%3i); ", o->freed ? "FREE! " : "", name, o->ObjectType, o->ObjectSubType);
        fprintf(f, "org=(%4.0f, %4.0f, %4.0f); ", o->origin[0], o->origin[1], o->origin[2]);
        fprintf(f, "%s", o->ps ? o->ps->mName : "");
        fprintf(f, "ID=%3i; Num=%3i; size=%i\n", o->global_id, o->s.Id, o->mfGetSize());
    }
    fprintf(f, "NObjects = %i\n", objects);
    fprintf(f, "NLights  = %i\n", lights);

    // Object pointers hashed by the byte sum of their low four bytes.
    int hash[16][16] = {};
    for (int i = 0; i < s.num_objects && i < MAX_OBJECTS; i++)
        if (CSObject* o = s.mpObjects[i]) {
            uintptr_t p = (uintptr_t)o;
            // The sum is cut to eight bits; its high half picks the row and its low half the
            // column. For a pointer ending in 0x12345678 the bytes add up to 0x114, cut to 0x14,
            // which counts in row 1, column 4.
            int sum = (int)((p & 0xff) + ((p >> 8) & 0xff) + ((p >> 16) & 0xff) + ((p >> 24) & 0xff)) & 0xff;
            hash[sum >> 4][sum & 15]++;
        }
    fprintf(f, "___Server objects HashResults___\n");
    for (auto& row : hash) {
        for (int n : row)
            fprintf(f, "%3i ", n);
        fprintf(f, "\n");
    }

    fprintf(f, "___Console variables___\n");
    // The stream travels through the void pointer because the callback captures nothing.
    ForEachVariable(
        [](CVariable* v, void* out) {
            fprintf((FILE*)out, "%s: mDefString = \"%s\"; mValue = %f; mIValue = %i; mString = \"%s\"\n",
                    v->mpName, v->mpDefault ? v->mpDefault : "", v->mValue, v->mnValue, v->mpString ? v->mpString : "");
        },
        f);
    fprintf(f, "___Console commands___\n");
    for (SCommand* c = gCmd.mpCommands; c; c = c->mpNext)
        fprintf(f, "%s\n", c->mpName ? c->mpName : "");

    fprintf(f, "____Registered classes of server objects___\n");
    int index = 0;
    ForEachObjectClass([f, &index](CFactoryRegistrar* r) {
        fprintf(f, "%s; %i; %s\n", r->mpName ? r->mpName : "", index++,
                r->mpClassInfo && r->mpClassInfo->mpName ? r->mpClassInfo->mpName : "");
    });
}

// The parameters an object of the class takes, from a temporary instance.
void DumpParams(const char* folder, CFactoryRegistrar* r, int index)
{
    // A class without a name or a factory gets no file, but the caller has already counted it, so
    // later numbers still agree with the class list.
    if (!r->mpName || !r->mpFactory)
        return;
    char name[192];
    snprintf(name, sizeof name, "%s(%i).params", r->mpName, index);
    // Slashes would make the name a path into another folder. Class "a/b" with index 7 gives
    // "a_b(7).params", and the index keeps it apart from a class really named "a_b".
    for (char* c = name; *c; c++)
        if (*c == '/' || *c == '\\')
            *c = '_';
    FILE* f = OpenIn(folder, name);
    if (!f)
        return;
    fprintf(f, "list of possible parameters for object with classname = %s\n", r->mpName);
    fprintf(f, "ObjectType = %3i, ObjectSubType = %3i\n", r->mnType, r->mnSubType);
    fprintf(f, "Internal class name = %s\n", r->mpClassInfo && r->mpClassInfo->mpName ? r->mpClassInfo->mpName : "");
    // The table is MapKeyFields for every class; only the header lines above differ from file to
    // file.
    PrintFieldTable(f, MapKeyFields);
    fclose(f);
}

} // namespace

// Returns how many of the four main files were opened, 0 for a null folder. The .params files are
// not counted.
int CServer::mfDump(const char* folder)
{
    if (!folder)
        return 0;
    int files = 0;
    if (FILE* f = OpenIn(folder, "CServer.dump")) {
        DumpServer(f, *this);
        fclose(f);
        files++;
    }
    if (FILE* f = OpenIn(folder, "AI_XData.classes")) {
        WriteExtendedDataClasses(f);
        fclose(f);
        files++;
    }
    if (FILE* f = OpenIn(folder, "Classes.tree")) {
        CNorvaObject::msClassInfo.mfPrintTree(f, "");
        fclose(f);
        files++;
    }
    char params[1024];
    std::error_code ec;
    // create_directories returns false when the folder already exists, so is_directory is asked as
    // well. Passing the error code keeps both calls from throwing on a file system error. Without
    // a usable "params" folder AI_Functs.list is not written either, though it goes into the main
    // folder.
    if (gpSystem->mfMakePath("params", folder, params, sizeof params) >= 0
        && (std::filesystem::create_directories(params, ec) || std::filesystem::is_directory(params, ec))) {
        int index = 0;
        ForEachObjectClass([&](CFactoryRegistrar* r) { DumpParams(params, r, index++); });
        if (FILE* f = OpenIn(folder, "AI_Functs.list")) {
            WriteAIFunctionList(f);
            fclose(f);
            files++;
        }
    }
    return files;
}
