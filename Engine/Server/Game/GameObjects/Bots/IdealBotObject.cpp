/*
 * Runs the bot's body around its AI world. A spawn or a load binds mWorld to the bot and starts or
 * restores that world; from then on mfThink lets the world run one AI step, and mfBotThink replays
 * the stored BotCmd through the player code. The two meet only in shared state such as BotCmd and
 * ps. An empty AI_World_mapfile_name means a bot without an AI world: spawn, think, save and load
 * all test it before they touch the world.
 */
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "Engine/World/World.h"
#include "Platform/Win32/Files.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CS_VP_Ideal_Bot_Object::msClassInfo("CS_VP_Ideal_Bot_Object", &CS_Bot_Object::msClassInfo);

#define IB_OFS(m) NORVA_OFFSETOF(CS_VP_Ideal_Bot_Object, m)
// The sizes 32 and 64 have to match the char arrays in the class. The AI world has no entry here,
// because mfSave writes it to a folder of its own.
const SFieldDesc CS_VP_Ideal_Bot_Object::msSaveFields[] = {
    {"ThinModel", IB_OFS(ThinModel), F_INT, FB_OBJECT, 0},
    {"LowModel", IB_OFS(LowModel), F_INT, FB_OBJECT, 0},
    {"skill_string", IB_OFS(skill_string), F_OSTRING, FB_OBJECT, 32},
    {"BotCmd.serverTime", IB_OFS(BotCmd.time), F_FLOAT, FB_OBJECT, 0},
    {"BotCmd.viewangles", IB_OFS(BotCmd.viewangles), F_SHORT_LIST, FB_OBJECT, 3},
    {"BotCmd.forwardmove", IB_OFS(BotCmd.forwardmove), F_CHAR, FB_OBJECT, 0},
    {"BotCmd.sidemove", IB_OFS(BotCmd.sidemove), F_CHAR, FB_OBJECT, 0},
    {"BotCmd.upmove", IB_OFS(BotCmd.upmove), F_CHAR, FB_OBJECT, 0},
    {"BotCmd.buttons", IB_OFS(BotCmd.buttons), F_SHORT_INT, FB_OBJECT, 0},
    {"AI_World_mapfile_name", IB_OFS(AI_World_mapfile_name), F_OSTRING, FB_OBJECT, 64},
    {nullptr, 0, 0, 0, 0},
};
const SFieldDesc CS_VP_Ideal_Bot_Object::msMapKeys[] = {
    {"aifile", IB_OFS(AI_World_mapfile_name), F_OSTRING, FB_OBJECT, 64},
    {nullptr, 0, 0, 0, 0},
};
#undef IB_OFS

CNorvaObject* MakeIdealBot(const char* name, int type, int subtype)
{
    // The constructor can leave the object marked freed; such a bot is deleted here and the caller
    // gets null.
    CS_VP_Ideal_Bot_Object* b = new CS_VP_Ideal_Bot_Object();
    if (b->freed) {
        delete b;
        return nullptr;
    }
    b->classname = name;
    b->ObjectType = type;
    b->ObjectSubType = subtype;
    return b;
}

namespace {

// The mask keeps 15 bits, so the result runs from 0 to 1 with both ends included.
float Random01() { return (float)(NRand() & 0x7FFF) / 32767.0f; }

} // namespace

// The class record is tested first, which is what makes the static_cast valid; an object of
// another class gives null.
CS_VP_Ideal_Bot_Object* AsIdealBot(CSObject* obj)
{
    return IsOfClass(obj, &CS_VP_Ideal_Bot_Object::msClassInfo) ? static_cast<CS_VP_Ideal_Bot_Object*>(obj) : nullptr;
}

CS_VP_Ideal_Bot_Object::CS_VP_Ideal_Bot_Object() { mfBindWorld(); }

CS_VP_Ideal_Bot_Object::~CS_VP_Ideal_Bot_Object() { botLink.mfUnlink(); }

// The world and its input keep pointers back to this bot, so this has to run before the world is
// started or loaded. The input object may not exist yet and is then left out.
void CS_VP_Ideal_Bot_Object::mfBindWorld()
{
    mWorld.Bot = this;
    mWorld.mpSkill = skill_string;
    if (mWorld.mpBotInput)
        mWorld.mpBotInput->mpBot = this;
}

CClassInfo* CS_VP_Ideal_Bot_Object::mfGetType() { return &msClassInfo; }
void CS_VP_Ideal_Bot_Object::mfPrintTree(FILE* f) { msClassInfo.mfPrintTree(f, ""); }

int CS_VP_Ideal_Bot_Object::mfGetSize()
{
    // Counts the bytes before mWorld, the world's own size and the name array.
    return mWorld.mfGetSize() + (int)NORVA_OFFSETOF(CS_VP_Ideal_Bot_Object, mWorld) + (int)sizeof AI_World_mapfile_name;
}

// Goes from the bot's own tables straight to CSObject, passing over CS_Bot_Object. mfParseMapKey
// takes the same route, so the two should change together.
void CS_VP_Ideal_Bot_Object::mfWriteMapKeys(FILE* f)
{
    if (!f)
        return;
    PrintFieldTable(f, msMapKeys);
    PrintFieldTable(f, BotKeyFields);
    CSObject::mfWriteMapKeys(f);
}

int CS_VP_Ideal_Bot_Object::mfParseMapKey(const char* key, const char* value)
{
    if (!key || !value)
        return 0;
    if (mfSetFieldByName(key, value, msMapKeys, nullptr) == 0) {
        // The length is tested on the raw value, since the field holds 63 characters and the
        // terminator: a name of 64 characters is refused, not cut short. The key still counts as
        // handled.
        if (!CIdeal_AI_World::mfIsSafeAIName(value) || strlen(value) >= sizeof AI_World_mapfile_name) {
            gpSystem->mfPrintf(3, "aifile '%.64s' refused: not a plain AI name\n", value);
            // The world's fallback AI is read instead.
            snprintf(AI_World_mapfile_name, sizeof AI_World_mapfile_name, "baster");
        }
        return 0;
    }
    if (mfSetFieldByName(key, value, BotKeyFields, nullptr) == 0)
        return 0;
    return CSObject::mfParseMapKey(key, value);
}

int CS_VP_Ideal_Bot_Object::mfParseSaveField(const char* key, const char* value)
{
    // The name is tested again after any matched field, as a save can carry a different name than
    // the map did. An empty one is kept, for it means no AI world.
    if (mfSetFieldByName(key, value, msSaveFields, nullptr) == 0) {
        if (AI_World_mapfile_name[0] && !CIdeal_AI_World::mfIsSafeAIName(AI_World_mapfile_name))
            snprintf(AI_World_mapfile_name, sizeof AI_World_mapfile_name, "baster");
        return 0;
    }
    return CS_Bot_Object::mfParseSaveField(key, value);
}

void CS_VP_Ideal_Bot_Object::mfWriteSaveFields(FILE* f)
{
    CS_Bot_Object::mfWriteSaveFields(f);
    mfWriteFields(f, msSaveFields, nullptr);
}

int CS_VP_Ideal_Bot_Object::mfResolveSaveReferences()
{
    mfResolveReferences(msSaveFields);
    return CS_Bot_Object::mfResolveSaveReferences();
}

// A failed write of the AI world is only printed and the result stays true. Bot 7 saved in "save"
// uses the folder "save/AI7", the same path that mfLoad builds.
bool CS_VP_Ideal_Bot_Object::mfSave(const char* folder)
{
    if (!AI_World_mapfile_name[0] || !folder)
        return true;
    char dir[512];
    snprintf(dir, sizeof dir, "%s/AI%i", folder, s.Id);
    _mkdir(dir);   // an existing folder is no error
    if (!mWorld.mfSave(dir))
        gpSystem->mfPrintf(3, "Bot %s: couldn't save its AI world in %s\n", ps ? ps->mName : "", dir);
    return true;
}

void CS_VP_Ideal_Bot_Object::mfLoad(const char* folder)
{
    // Unlinking first keeps a bot that is already on the list from being linked twice.
    botLink.mfUnlink();
    botLink.mfLinkBack(BotList());
    mfBindWorld();
    if (!AI_World_mapfile_name[0] || !folder)
        return;
    // The bot already has its saved name, so the world must not give it another.
    mWorld.mbBotNameFree = false;
    mWorld.AI_file = AI_World_mapfile_name;
    char dir[512];
    snprintf(dir, sizeof dir, "%s/AI%i", folder, s.Id);
    mWorld.mfLoad(dir);
    if (mWorld.mnRestoredObjects > 0)
        return;
    // A folder that restores no object would leave a world that never
    // acts: it starts again from its AI file, keeping the saved name and
    // the world's own state.
    mWorld.mfInit();
    mWorld.AI_file = AI_World_mapfile_name;
    mWorld.mfSpawnWorld(nullptr);
    gpSystem->mfPrintf(3, "Bot %s: its AI world starts again from %s\n", ps ? ps->mName : "",
                       AI_World_mapfile_name);
    // Read last, so that the saved state lands on the newly spawned world.
    mWorld.mfLoadState(dir);
}

CWorld_Event* CS_VP_Ideal_Bot_Object::mfAddMailBoxEvent(int type, int subtype, float life, float brightness,
                                                       int channel, int law)
{
    return mfAddWorldEvent(&mWorld.MailBox, type, subtype, life, brightness, channel, law, 1024, 256);
}

void CS_VP_Ideal_Bot_Object::mfSpawn() { mfSpawnBot(); }

int CS_VP_Ideal_Bot_Object::mfSpawnBot()
{
    s.eCLOBType = 2;
    // A bot that already has a player state keeps it and is only reset below.
    if (!ps)
        ps = new PlayerState();
    ps->numObj = s.Id;
    // A targetname becomes the player name and is then cleared, so the bot can no longer be found
    // as a target under it. The limit of 127 characters leaves room for the terminator.
    if (targetname && targetname[0]) {
        snprintf(ps->mName, 128, "%.127s", targetname);
        targetname = nullptr;
        mbNamed = true;
    } else {
        const char* n = mfChooseName();
        snprintf(ps->mName, sizeof ps->mName, "%s", n ? n : "");
    }
    waterlevel = 0;
    ps->viewheight = 48;
    health = max_health = 100;
    ps->frags = 0;
    enemy = nullptr;
    s.weapon = 0;
    // A bot without a team joins team 2.
    if (mTeam == 0)
        mTeam = 2;
    dmg = 2;
    flags |= FL_BOTSPAWNED;
    classname = "bot";
    solid = 3;
    mass = 100;
    die = PlayerDie;
    nextthink = gPrGlobals.time + 0.1f + Random01() * 0.1f;
    mfLink();
    botLink.mfUnlink();
    botLink.mfLinkBack(BotList());
    // The level's reference map is read with the first bot that finds it
    // not loaded.
    if (gServer.mName[0] && gWorld.mcpModel && !gReferenceMap.mfIsLoaded()) {
        gReferenceMap.mfReset();
        gReferenceMap.mfLoadMap(nullptr);
    }
    // mbBotNameFree tells the world whether it may still name the bot, which holds only when no
    // targetname was given. AI_file is set after mfInit and before mfSpawnWorld, the order mfLoad
    // also uses for its restart.
    if (AI_World_mapfile_name[0]) {
        mfBindWorld();
        mWorld.mbBotNameFree = !mbNamed;
        mWorld.mfInit();
        mWorld.AI_file = AI_World_mapfile_name;
        mWorld.mfSpawnWorld(nullptr);
    }
    movetype = 17;
    for (float& a : ps->viewangles)
        a = 0;
    clipmask = 0x2010103;
    takedamage = 2;
    InitPlayerState(ps);
    // r stays 0 when there is no hook, the same value as a refusal, but only a refusal marks the
    // bot freed.
    int r = 0;
    if (gPrGlobals.PutClientObjInServer) {
        r = gPrGlobals.PutClientObjInServer(this, 0);
        if (!r) {
            gpSystem->mfPrintf(3, "Error! Bot not spawned: PutClientObjInServer returned illegal value!\n");
            freed = 1;
        }
    }
    nextthink = gPrGlobals.time + 0.1f;
    return r;
}

void CS_VP_Ideal_Bot_Object::mfThink()
{
    if (AI_World_mapfile_name[0]) {
        mWorld.mfMainProcedure();
        if (ps) {
            int cur = ps->buttons, prev = ps->oldbuttons;
            // Latched are the buttons that are down now but not in oldbuttons: with 3 now and 1
            // before, the result is 2.
            ps->latched_buttons = cur & ~prev;
            ps->oldbuttons = prev & cur;
        }
    }
    // Outside the test above, so wounds go on for a bot without an AI world too.
    PlayerWoundThink(this);
    nextthink = gPrGlobals.time + 0.1f;
}

void CS_VP_Ideal_Bot_Object::mfBotThink()
{
    // A movetype of 0 stops the replay of commands; the spawn sets 17.
    if (movetype)
        mfClientThink();
}

void CS_VP_Ideal_Bot_Object::mfClientThink()
{
    // gPlayerMove is shared by everyone who moves, so a box set for this bot has to be cleared on
    // both ways out, the exception included. Otherwise the next mover would get this bot's size.
    if (ThinModel || LowModel)
        gPlayerMove.mfSetBotBox((float)ThinModel, (float)LowModel);
    // Only the time is renewed; the rest of the command stays as last written, which is how one AI
    // step serves several server frames.
    BotCmd.time = gServer.mTime;
    try {
        CServerPlayer::mfClientThink(this, &BotCmd);
    } catch (...) {
        gPlayerMove.mfClearBotBox();
        throw;
    }
    gPlayerMove.mfClearBotBox();
}
