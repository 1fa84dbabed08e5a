#pragma once
// The bot's keyboard: the AI world's button word and turn amounts held as
// the client input's key records, turned into the bot's user command the
// way the client input does for a player; and the bot's chat line.
#include <cstdint>
#include "Engine/Client/ClientInput.h"
#include "Engine/Net/NetState.h"

class CS_Bot_Object;
struct PlayerState;

// Bits of the button word.
enum
{
    BOT_TURN_LEFT = 0, BOT_TURN_RIGHT, BOT_FORWARD, BOT_BACK, BOT_LOOK_UP, BOT_LOOK_DOWN, BOT_MOVE_LEFT,
    BOT_MOVE_RIGHT, BOT_STRAFE, BOT_SPEED, BOT_MEDIPACK, BOT_JUMP, BOT_ATTACK, BOT_MOVE_UP, BOT_MOVE_DOWN,
    BOT_WEAPON0 = 15,
};

class CBotInput
{
public:
    CClientInput   mInput;
    CS_Bot_Object* mpBot = nullptr;

    CBotInput();
    virtual ~CBotInput();

    // The key record of a bit of the button word; null for bits without one.
    SKeyButton* mfChannel(int bit);
    void mfSetButtons(uint32_t word, PlayerState* ps, CS_Bot_Object* bot);
    static void mfSetChannel(SKeyButton* key, bool pressed);
    void mfSelectWeapon(int index, PlayerState* ps, CS_Bot_Object* bot);
    void mfCreateCmd(SUCmd* cmd, PlayerState* ps, CS_Bot_Object* bot);
    void mfAdjustAngles(CS_Bot_Object* bot, SUCmd* cmd);
    void mfSay(const char* text, bool teamOnly);
};

// The engine's frame time the bot input reads (tests may set it).
extern float (*gpfnBotFrameTime)();
