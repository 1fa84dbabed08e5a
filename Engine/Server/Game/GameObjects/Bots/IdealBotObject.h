#pragma once
// The AI bot: a bot body whose decisions come from its AI world. It runs one
// AI frame at most every 0.1 s and replays its last user command through
// the player code every server frame.
#include "Engine/Net/NetState.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"

class CS_VP_Ideal_Bot_Object : public CS_Bot_Object
{
public:
    int             ThinModel = 0;
    int             LowModel = 0;
    char            skill_string[32] = "99999";
    SUCmd           BotCmd = {};
    CIdeal_AI_World mWorld;
    char            AI_World_mapfile_name[64] = {};
    // Set when the spawn gave the bot a name (the header's botname then
    // leaves it alone).
    bool            mbNamed = false;

    CS_VP_Ideal_Bot_Object();
    ~CS_VP_Ideal_Bot_Object() override;

    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    void        mfLoad(const char* folder) override;
    int         mfParseSaveField(const char* key, const char* value) override;
    bool        mfSave(const char* folder) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfResolveSaveReferences() override;
    void        mfSpawn() override;
    void        mfThink() override;
    // The movement step of the physics for bots.
    void        mfBotThink() override;

    virtual CWorld_Event* mfAddMailBoxEvent(int type, int subtype, float life, float brightness, int channel,
                                            int law);
    // The spawn; the put-in-server hook's result (0: no place).
    int  mfSpawnBot();
    void mfClientThink();
    // Points the AI world and the bot input at this bot.
    void mfBindWorld();

    static CClassInfo       msClassInfo;
    static const SFieldDesc msSaveFields[];
    static const SFieldDesc msMapKeys[];
};

// The factory of the spawn names "i_bot" and "bot" (41, 2).
CNorvaObject* MakeIdealBot(const char* name, int type, int subtype);

// The AI bot of an object, or null.
CS_VP_Ideal_Bot_Object* AsIdealBot(CSObject* obj);
