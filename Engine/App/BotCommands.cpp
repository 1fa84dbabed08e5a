// The console's bot rows: add a bot ("bot", "bornbot") and remove bots
// ("removebot").
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <filesystem>
#include <ctime>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/SurvivingLines.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "System/Win32/SystemDriver.h"

// Bot numbers run from 0 to 47; FreeBotNumber indexes its table by them.
enum { MAX_BOTS = 48 };

namespace {

// The lowest bot number no AI bot holds, or -1.
int FreeBotNumber()
{
    // A freed bot may still be linked in the list, but its number counts as free again. Numbers
    // outside the range are skipped so that they cannot index past the table. With 0, 1 and 3 held
    // the result is 2.
    bool used[MAX_BOTS] = {};
    SListLink* head = BotList();
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        CS_Bot_Object* b = BotOfLink(l);
        if (!b->freed && b->BotInterfaceNum >= 0 && b->BotInterfaceNum < MAX_BOTS)
            used[b->BotInterfaceNum] = true;
    }
    for (int i = 0; i < MAX_BOTS; i++)
        if (!used[i])
            return i;
    return -1;
}

// A model option as a model path: lower case, "players/" in front and
// ".nmd" behind unless present; a path leaving the model folder is refused.
bool ModelPath(const char* m, char* out, int size)
{
    char low[64];
    snprintf(low, sizeof low, "%s", m);
    for (char* p = low; *p; p++)
        *p = (char)tolower((unsigned char)*p);
    // Tested before the folder is put in front, while a leading slash is still the first
    // character. A ".." anywhere in the name is enough to refuse it.
    if (strstr(low, "..") || low[0] == '/' || low[0] == '\\')
        return false;
    // "Mario" becomes "players/mario" and then "players/mario.nmd". snprintf returns the full
    // length even when it had to cut, so n + 4 < size proves that the four characters of the
    // suffix and the zero fit: here 13 + 4 = 17 against 64.
    int n = snprintf(out, size, "%s%s", strstr(low, "players/") || strstr(low, "players\\") ? "" : "players/", low);
    if (!strstr(out, ".nmd") && n + 4 < size)
        strcat(out, ".nmd");
    return true;
}

// Reads the options of the current command line, spawns an "i_bot" object, fills it in and only
// then lets it spawn as a bot. Returns null when the command is refused, when only help was asked
// for, or when the bot does not survive its spawn.
CS_VP_Ideal_Bot_Object* AddBot()
{
    if (!NeedServer())
        return nullptr;
    // The number is found before an object is created, so a full map is refused with nothing to
    // undo.
    int number = FreeBotNumber();
    if (number < 0) {
        gpSystem->mfPrintf(5, "Hmmm... Too many bots on map...\n");
        return nullptr;
    }
    const char *file = nullptr, *name = nullptr, *model = nullptr, *word = nullptr, *skill = nullptr;
    int team = -1, colour = -1;
    bool marker = false;
    for (int i = 1; i < gCmd.mfArgc(); i++) {
        const char* a = gCmd.mfArgv(i);
        if (!strcmp(a, "/?")) {
            GradientPrint("Creation new bot.                                  \n");
            GradientPrint("Parameters of a command:                           \n");
            GradientPrint("f=*** - to indicate a name of the file with the    \n");
            GradientPrint("        description of the bot AI-world            \n");
            GradientPrint("t=### - number of a command for which will play bot\n");
            GradientPrint("n=$$$$$$$$$$$$$ - bot name                         \n");
            return nullptr;
        }
        // Option letters are matched without regard to case, and a repeated option overrides the
        // earlier one. The first argument with no known prefix is kept as the bare word; later
        // ones are ignored. Team and colour stay at -1 when not given, which is why a negative
        // "c=" is raised to 0.
        if (!strncasecmp(a, "f=", 2))
            file = a + 2;
        else if (!strncasecmp(a, "t=", 2))
            team = atoi(a + 2);
        else if (!strncasecmp(a, "n=", 2))
            name = a + 2;
        else if (!strncasecmp(a, "m=", 2))
            model = a + 2;
        else if (!strncasecmp(a, "c=", 2))
            colour = atoi(a + 2) < 0 ? 0 : atoi(a + 2);
        else if (!strncasecmp(a, "g=", 2))
            marker = true;
        else if (!strncasecmp(a, "s=", 2))
            skill = a + 2;
        else if (!word)
            word = a;
    }
    // A plain "bot" gives each new bot a name of its own.
    const bool plain = !name && !word && !file;
    if (!name)
        name = word;
    // The bare word serves as both name and file unless an option says otherwise. "bot luigi"
    // gives name and file luigi, "bot n=Bob luigi" gives Bob with the file luigi, "bot n=Bob" uses
    // Bob for both, and a plain "bot" takes the file mario.
    if (!file)
        file = word ? word : name ? name : "mario";
    bool named = name && *name;
    CSObject* o = gServer.mfSpawnObjectByName("i_bot");
    CS_VP_Ideal_Bot_Object* b = AsIdealBot(o);
    // An object of some other type may have been spawned; it is given back so that it does not
    // stay in the world half made.
    if (!b) {
        if (o)
            G_FreeObject(o);
        return nullptr;
    }
    // The length is checked as well as the characters, since the copy below would otherwise cut a
    // long name to that of a different file. A refused name does not stop the bot: it gets the
    // file baster.
    if (!CIdeal_AI_World::mfIsSafeAIName(file) || strlen(file) >= sizeof b->AI_World_mapfile_name) {
        gpSystem->mfPrintf(3, "aifile '%.64s' refused: not a plain AI name\n", file);
        file = "baster";
    }
    snprintf(b->AI_World_mapfile_name, sizeof b->AI_World_mapfile_name, "%s", file);
    if (named)
        b->targetname = CopyString(name);
    b->BotInterfaceNum = number;
    // The menus' difficulties come as "s=" and the roster's skill digits:
    // they are the bot's skill string, which its AI world reads at spawn.
    if (skill && *skill)
        snprintf(b->skill_string, sizeof b->skill_string, "%s", skill);
    b->mWorld.mbBotNameOwn = plain;
    // The model name is written into the player state below, and its mName is read after the
    // spawn, so it has to exist by now.
    if (!b->ps)
        b->ps = new PlayerState();
    // From game type 3 on only teams 1 and 2 are accepted and anything else becomes 2: "t=5" gives
    // team 2 there, but stays 5 in game type 1. A colour counts only when no team was given.
    if (team >= 0)
        b->mTeam = gnGameType >= 3 ? (team == 1 || team == 2 ? team : 2) : team;
    else if (colour >= 0)
        b->s.ModEfNum = (unsigned char)colour;
    char path[64];
    if (model && ModelPath(model, path, sizeof path))
        snprintf(b->ps->mModelName, 64, "%s", path);
    // Runs after the fields above are set. A bot that comes out freed gets no surviving line.
    b->mfSpawn();
    if (b->freed)
        return nullptr;
    if (marker)
        b->flags |= 0x40;
    // The recorded line must carry the bot's name, because Cmd_RemoveBot matches lines to bots by
    // it. When none was typed the name from the spawn is added: "bot t=1" for a bot that came out
    // as Luigi is kept as "bot t=1 n=Luigi".
    char line[CSurvivingLines::LINE_SIZE];
    snprintf(line, sizeof line, "bot %s%s%s", gCmd.mfArgs(), named ? "" : " n=", named ? "" : b->ps->mName);
    gSurvivingLines.mfAdd(line);
    b->mfSendScoreInfo();
    return b;
}

// The name a surviving "bot" line gives: its "n=" value, else its first
// plain word.
void LineName(const char* line, char* out, int size)
{
    out[0] = 0;
    char word[128];
    const char* s = line;
    bool first = true;
    while (sscanf(s, "%127s", word) == 1) {
        // sscanf has skipped only blanks before the word, so the first match of strstr is the word
        // just read and s moves past exactly that one.
        s = strstr(s, word) + strlen(word);
        if (first) {   // "bot"
            first = false;
            continue;
        }
        if (!strncasecmp(word, "n=", 2)) {
            snprintf(out, size, "%s", word + 2);
            return;
        }
        // An option such as "t=1" has '=' as its second character and is not a name. The bare word
        // is only a fallback and the loop goes on: "bot mario t=1" gives mario, while "bot mario
        // n=Bob" gives Bob.
        if (!out[0] && word[1] != '=')
            snprintf(out, size, "%s", word);
    }
}

} // namespace

void Cmd_Bot() { AddBot(); }

// Without a local player the bot is placed as "bot" places it.
void Cmd_BornBot() { AddBot(); }

void Cmd_RemoveBot()
{
    if (!NeedServer())
        return;
    const char* name = gCmd.mfArgc() > 1 ? gCmd.mfArgv(1) : nullptr;
    // Without a name every bot goes, so all lines are dropped at once and the search for a bot's
    // line below finds nothing.
    if (!name)
        gSurvivingLines.mfClear();
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed)
            continue;
        if (o->ObjectType == 90 && o->ObjectSubType >= 2 && o->ObjectSubType <= 4) {
            o->freed = 1;
            continue;
        }
        if (!o->classname || strcmp(o->classname, "bot") || !o->ps)
            continue;
        if (name && strcmp(o->ps->mName, name))
            continue;
        // One line is removed for each bot, searching from the newest, so with two bots of the
        // same name the other line remains for the other bot.
        for (int k = gSurvivingLines.mnCount - 1; k >= 0; k--) {
            char n[128];
            LineName(gSurvivingLines.mLines[k], n, sizeof n);
            if (!strcmp(n, o->ps->mName)) {
                gSurvivingLines.mfRemove(k);
                break;
            }
        }
        if (CS_Bot_Object* b = AsBotObject(o))
            b->mfClearScoreInfo();
        // Only the mark is set; the entry stays in the object table, which keeps this loop's
        // indices valid.
        o->freed = 1;
    }
}

// ---------------------------------------------------------------- combat orders in chat

#include <cerrno>
#include <cstdlib>
#include "Engine/App/ChatStore.h"

namespace {

// The next integer of an order, blanks before it allowed; false when there
// is none or it does not fit an int.
bool OrderInt(const char*& s, int* out)
{
    while (*s == ' ' || *s == '\t')
        s++;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    long v = strtol(s, &end, 10);
    // end == s means no digits were read. The explicit limits matter where long is wider than int:
    // 3000000000 then raises no ERANGE but must still be refused. s moves on only after a success.
    if (end == s || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *out = (int)v;
    s = end;
    return true;
}

bool ListedOrder(int sub)
{
    return (sub >= 0 && sub <= 6) || (sub >= 11 && sub <= 14) || (sub >= 21 && sub <= 24);
}

} // namespace

int ParseCombatOrder(const char* line, int* sub, int* objectNum)
{
    // The cast matters where char is signed: the byte is then stored as -2, not 254. Searching for
    // it skips the speaker's name in front of the order.
    const char* m = line ? strchr(line, (char)254) : nullptr;
    if (!m)
        return 0;
    const char* s = m + 1;
    int v[4];
    // All four numbers must be there, though the third is not used: after the byte 254, "38 12 0
    // 5" gives sub-kind 12 and object 5, while "38 12 0" is no order. sub and objectNum are
    // written only on success.
    for (int& x : v)
        if (!OrderInt(s, &x))
            return 0;
    if (v[0] != 38 || !ListedOrder(v[1]))
        return 0;
    *sub = v[1];
    *objectNum = v[3];
    return 1;
}

const char* ChatOrderLine(int seq)
{
    if (seq < 0 || seq >= gChatStore.mnStored || gChatStore.mnStored - seq > CChatStore::LINES)
        return nullptr;
    return gChatStore.mLines[seq % CChatStore::LINES];
}

void PostChatOrders(const char* line, CSObject* speaker, bool teamOnly, int seq)
{
    int sub = 0, num = 0;
    if (!gServer.mbActive || !ParseCombatOrder(line, &sub, &num))
        return;
    CSObject* named = num >= 1 && num < MAX_OBJECTS ? gServer.mpObjects[num] : nullptr;
    if (named && named->freed)
        named = nullptr;
    SListLink* head = BotList();
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        CS_VP_Ideal_Bot_Object* bot = AsIdealBot(BotOfLink(l));
        if (!bot || bot->freed)
            continue;
        // A team order without a speaker reaches no bot, as there is no team to compare.
        if (teamOnly && (!speaker || speaker->mTeam != bot->mTeam))
            continue;
        CWorld_Event* e = bot->mfAddMailBoxEvent(38, sub, 0.15f, 1.0f, 2, 0);
        if (!e)
            continue;
        e->mfSetActor(speaker);
        // An order that names no live object falls back to the bot that receives it.
        e->mfSetActorOwner(named ? named : bot);
        // A number is kept, not a pointer to the text, because the ring reuses its slots;
        // ChatOrderLine returns null once the line is gone.
        e->i_command = seq;
    }
}

// ---------------------------------------------------------------- ai_botsdump

// A dated folder below CachePath ("<date>_<time>.AI"; a second dump within
// the same second reuses it) with the world events, the server's dump and
// one AI dump per bot.
void Cmd_AIBotsDump()
{
    if (!NeedServer())
        return;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char name[64];
    strftime(name, sizeof name, "%m%d%y_%H%M%S.AI", &tm);
    char folder[1024];
    if (gpSystem->mfMakePath(name, gszCachePath, folder, sizeof folder) < 0)
        return;
    // With an error code the call does not throw. Its result is ignored because the stat below
    // decides, which also accepts a folder that was already there.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        gpSystem->mfPrintf(3, "ai_botsdump: couldn't create %s\n", folder);
        return;
    }
    // Takes a plain function pointer, so only lambdas without captures can be passed. A file that
    // cannot be opened is skipped and the rest of the dump goes on.
    auto write = [&](const char* file, void (*fn)(FILE*)) {
        char path[1280];
        if (gpSystem->mfMakePath(file, folder, path, sizeof path) < 0)
            return;
        if (FILE* f = fopen(path, "w")) {
            fn(f);
            fclose(f);
        }
    };
    write("WorldEventHeap.ai", [](FILE* f) { gServerEventHeap.mfDump(f); });
    gServer.mfDump(folder);
    int bots = 0;
    SListLink* head = BotList();
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        auto* bot = dynamic_cast<CS_VP_Ideal_Bot_Object*>(BotOfLink(l));
        if (bot && !bot->freed && bot->mWorld.mfWriteAIDump(folder, nullptr))
            bots++;
    }
    gpSystem->mfPrintf(3, "AI dump of %i bots in %s\n", bots, folder);
}

// After a load the surviving lines name the loaded bots, not the ones the
// game had before it.
void RebuildBotLines()
{
    // Goes from the end so that a removal does not disturb the indices still to be visited. Lines
    // that are not "bot" lines are kept.
    for (int k = gSurvivingLines.mnCount - 1; k >= 0; k--)
        if (!strncasecmp(gSurvivingLines.mLines[k], "bot ", 4))
            gSurvivingLines.mfRemove(k);
    SListLink* head = BotList();
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        auto* bot = dynamic_cast<CS_VP_Ideal_Bot_Object*>(BotOfLink(l));
        if (!bot || bot->freed || !bot->ps)
            continue;
        char line[CSurvivingLines::LINE_SIZE];
        int n = snprintf(line, sizeof line, "bot f=%s n=%s", bot->AI_World_mapfile_name, bot->ps->mName);
        // The team is added only when the first part fitted whole, since only then does line + n
        // point at its closing zero. A bot of team 2 gives "bot f=mario n=Bob t=2"; team 0 is left
        // out.
        if (n > 0 && n < (int)sizeof line && bot->mTeam > 0)
            snprintf(line + n, sizeof line - n, " t=%i", bot->mTeam);
        gSurvivingLines.mfAdd(line);
    }
}
