#pragma once
// The body of a computer player: spawn as a player-like object, names,
// scoreboard entries, sight and ground-edge checks for the bot AI, and the
// list of live bots.
#include "Engine/Server/Game/GameObjects/MovedObject.h"

class CS_Bot_Object : public CS_Entity_Object
{
public:
    float     LastCheckPARTIALGROUND_Time;
    int       BotInterfaceNum;   // score slot among the bots; -1 none
    SListLink botLink;           // in the bot list
    float     bot_skill;
    int       bot_plan;
    int       bot_action;

    CS_Bot_Object();

    void        mfWriteMapKeys(FILE* f) override;
    int         mfGetSize() override;
    int         mfParseSaveField(const char* key, const char* value) override;
    void        mfWriteSaveFields(FILE* f) override;
    int         mfParseMapKey(const char* key, const char* value) override;
    ~CS_Bot_Object() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;
    int         mfResolveSaveReferences() override;
    void        mfSpawn() override;
    void        mfThink() override;
    virtual void        mfClearScoreInfo();
    virtual void        mfSendScoreInfo();
    virtual const char* mfChooseName();
    virtual void        mfReserved43();
    virtual bool        mfReserved44(int x);
    virtual bool        mfReserved45();
    virtual int         mfReserved46(CSObject* x);
    virtual bool        mfCanSee(CSObject* target, int x);
    virtual void        mfBotThink();

    // The sight trace is counted under the caller's source line, so that the
    // trace statistics tell the enemy, item and projectile states apart.
    bool mfBotCanSeeItem(CSObject* item, const char* file = __builtin_FILE(), int line = __builtin_LINE());
    void mfCheckGroundEdge();

    static CClassInfo msClassInfo;
};

// Type record only.
class CS_VP_Bot_Object : public CS_Bot_Object
{
public:
    static CClassInfo msClassInfo;
};

enum { FL_PARTIALGROUND = 0x400, FL_BOTSPAWNED = 0x4000 };

extern const SFieldDesc BotKeyFields[];
extern const SFieldDesc BotSaveFields[];

// The ring of live bots (through CS_Bot_Object::botLink); set up on first use.
SListLink* BotList();
// Whether a bot of the list other than self carries the name.
bool BotNameTaken(const CSObject* self, const char* name);
inline CS_Bot_Object* BotOfLink(SListLink* l) { return LINK_OWNER(CS_Bot_Object, botLink, l); }

// The random offset of a bot's sight traces: x, y in -13..13, z in -29..29.
void BotRandomOffset(float* out);

// The object as a bot body, or null when its class is not one.
inline CS_Bot_Object* AsBotObject(CSObject* obj)
{
    return IsOfClass(obj, &CS_Bot_Object::msClassInfo) ? static_cast<CS_Bot_Object*>(obj) : nullptr;
}
