/*
 * Turns a bot's button word into key states, builds the user command from them and prints the
 * bot's chat lines. mfSetButtons updates the key records in mInput and acts on the medical pack
 * and weapon bits at once. mfCreateCmd then reads those records: it has mfAdjustAngles turn the
 * view, works out the moves and takes up fire and jump presses. mfAdjustAngles also stores the bot
 * in mpBot, where mfSay finds the name and team, so a line said earlier has an empty name and team
 * -1.
 */
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include <cstdio>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerClient.h"
#include "Shared/Basic/MathLib.h"

static float ServerFrameTime() { return gPrGlobals.frametime; }
float (*gpfnBotFrameTime)() = ServerFrameTime;

CBotInput::CBotInput() {}
CBotInput::~CBotInput() {}

SKeyButton* CBotInput::mfChannel(int bit)
{
    CClientInput& c = mInput;
    switch (bit) {
    case BOT_TURN_LEFT: return &c.mTurnLeft;
    case BOT_TURN_RIGHT: return &c.mTurnRight;
    case BOT_FORWARD: return &c.mMoveForward;
    case BOT_BACK: return &c.mMoveBackward;
    case BOT_LOOK_UP: return &c.mTurnUp;
    case BOT_LOOK_DOWN: return &c.mTurnDown;
    case BOT_MOVE_LEFT: return &c.mMoveLeft;
    case BOT_MOVE_RIGHT: return &c.mMoveRight;
    case BOT_STRAFE: return &c.mStrafe;
    case BOT_SPEED: return &c.mSpeed;
    case BOT_JUMP: return &c.mJump;
    case BOT_ATTACK: return &c.mFire;
    case BOT_MOVE_UP: return &c.mMoveUp;
    case BOT_MOVE_DOWN: return &c.mMoveDown;
    default: return nullptr;
    }
}

// Acts on changes only, so a key held over several words gets KB_PRESSED once. A release leaves
// KB_PRESSED set, so a tap that begins and ends between two commands still reaches mfCreateCmd.
void CBotInput::mfSetChannel(SKeyButton* key, bool pressed)
{
    if (!key)
        return;
    if (pressed && !(key->mnState & KB_DOWN))
        key->mnState |= KB_DOWN | KB_PRESSED;
    else if (!pressed && (key->mnState & KB_DOWN))
        key->mnState = (unsigned char)((key->mnState & ~KB_DOWN) | KB_RELEASED);
}

void CBotInput::mfSetButtons(uint32_t word, PlayerState* ps, CS_Bot_Object* bot)
{
    // Bits 15 to 23 select weapons 0 to 8, tried in rising order when several are set. Unlike the
    // keys, these and the medical pack bit act on every call while set.
    for (int bit = 0; bit <= 23; bit++) {
        bool on = (word >> bit) & 1;
        if (bit == BOT_MEDIPACK) {
            if (on && bot)
                UseMedicalPack(bot);
        } else if (bit >= BOT_WEAPON0) {
            if (on)
                mfSelectWeapon(bit - BOT_WEAPON0, ps, bot);
        } else {
            mfSetChannel(mfChannel(bit), on);
        }
    }
}

void CBotInput::mfSelectWeapon(int index, PlayerState* ps, CS_Bot_Object* bot)
{
    if (!bot || !ps || bot->health <= 0 || bot->deadflag || index < 0 || index > 10)
        return;
    if (!(ps->stats[7] & (1 << index)))
        return;
    ChangeWeapon(bot, index);
}

void CBotInput::mfAdjustAngles(CS_Bot_Object* bot, SUCmd* cmd)
{
    mpBot = bot;
    CClientInput& c = mInput;
    float s = gpfnBotFrameTime();
    if (c.mSpeed.mnState & KB_DOWN)
        s *= cl_anglespeedkey.mValue;
    PlayerState* ps = bot ? bot->ps : nullptr;
    // With a player state the view is turned in place there, so the angles carry over to the next
    // command.
    float* va = ps ? ps->viewangles : c.mViewAngles;
    // While strafe is held the turn keys leave the yaw alone, because mfCreateCmd uses them as
    // side movement.
    if (!(c.mStrafe.mnState & KB_DOWN)) {
        va[1] -= c.mfKeyState(&c.mTurnRight) * s;
        va[1] += c.mfKeyState(&c.mTurnLeft) * s;
        va[1] = QuantizeAngle(va[1]);
    }
    // Looking up lowers the pitch: without speed held, a key state of 100 over a frame time of
    // 0.05 takes 5 off.
    va[0] -= c.mfKeyState(&c.mTurnUp) * s;
    va[0] += c.mfKeyState(&c.mTurnDown) * s;
    if (va[0] > 90)
        va[0] = 90;
    if (va[0] < -90)
        va[0] = -90;
    va[2] = 0;
    if (cmd)
        for (int i = 0; i < 3; i++)
            cmd->viewangles[i] = AngleToShort(va[i]);
}

static signed char ClampMove(float v)
{
    // The limits come before the cast, since a value such as 400 does not fit a signed char; it
    // becomes 127.
    if (v > 127)
        v = 127;
    if (v < -128)
        v = -128;
    return (signed char)(int)v;
}

void CBotInput::mfCreateCmd(SUCmd* cmd, PlayerState*, CS_Bot_Object* bot)
{
    if (!cmd)
        return;
    CClientInput& c = mInput;
    memset(cmd, 0, sizeof *cmd);
    c.mCmdFrameTime = gpfnBotFrameTime();
    mfAdjustAngles(bot, cmd);
    float side = 0;
    if (c.mStrafe.mnState & KB_DOWN) {
        side += c.mfKeyState(&c.mTurnRight) * cl_sidespeed.mValue;
        side -= c.mfKeyState(&c.mTurnLeft) * cl_sidespeed.mValue;
    }
    side += c.mfKeyState(&c.mMoveRight) * cl_sidespeed.mValue;
    side -= c.mfKeyState(&c.mMoveLeft) * cl_sidespeed.mValue;
    float up = c.mfKeyState(&c.mMoveUp) * cl_upspeed.mValue - c.mfKeyState(&c.mMoveDown) * cl_upspeed.mValue;
    float forward = c.mfKeyState(&c.mMoveForward) * cl_forwardspeed.mValue -
                    c.mfKeyState(&c.mMoveBackward) * cl_backspeed.mValue;
    // A bot moves fast unless it holds speed.
    if (!(c.mSpeed.mnState & KB_DOWN)) {
        forward *= cl_movespeedkey.mValue;
        side *= cl_movespeedkey.mValue;
        up *= cl_movespeedkey.mValue;
    }
    cmd->forwardmove = ClampMove(forward);
    cmd->sidemove = ClampMove(side);
    cmd->upmove = ClampMove(up);
    // A tap already released still fires once through KB_PRESSED; clearing it below keeps it out
    // of the next command. Jump works the same way.
    if (c.mFire.mnState & (KB_DOWN | KB_PRESSED))
        cmd->buttons |= 1;
    c.mFire.mnState &= ~KB_PRESSED;
    if (c.mJump.mnState & (KB_DOWN | KB_PRESSED))
        cmd->buttons |= 2;
    c.mJump.mnState &= ~KB_PRESSED;
    cmd->time = gPrGlobals.time;
}

void CBotInput::mfSay(const char* text, bool teamOnly)
{
    if (!text)
        return;
    char body[1024];
    snprintf(body, sizeof body, "%s", text);
    // Quotes are stripped from texts of two or more characters.
    size_t len = strlen(body);
    if (body[0] == '"' && len >= 2) {
        memmove(body, body + 1, len);
        body[len - 2] = 0;
    }
    const char* name = mpBot && mpBot->ps ? mpBot->ps->mName : "";
    char line[260];
    int n = snprintf(line, sizeof line, "%c%s: ", 1, name);
    // snprintf returns the length it wanted, which a long name can push past the buffer. The cap
    // leaves room for the newline and terminator, at indices 254 and 255 at most.
    if (n < 0 || n > 254)
        n = 254;
    int room = 254 - n;
    int tl = (int)strlen(body);
    if (tl > room)
        tl = room;
    memcpy(line + n, body, tl);
    line[n + tl] = '\n';
    line[n + tl + 1] = 0;
    bool team = teamOnly && (gnGameType >= 3 || GetVariableValue("TeamPlay") != 0);
    int myTeam = mpBot ? mpBot->mTeam : -1;
    // The receiver is chosen through the shared mpCurClient, so the former one must be put back
    // after the loop.
    SServerClient* keep = gServer.mpCurClient;
    for (int i = 0; i < gServer.mnMaxClients; i++) {
        SServerClient* cl = &gServer.mpClients[i];
        if (!cl->mbInUse || !cl->mbActive)
            continue;
        if (team) {
            // Client slot i belongs to object i + 1.
            CSObject* p = i + 1 < MAX_OBJECTS ? gServer.mpObjects[i + 1] : nullptr;
            if (!p || p->mTeam != myTeam)
                continue;
        }
        gServer.mpCurClient = cl;
        gServer.mfLocalPrintf(0, 5, "%s", line);
    }
    gServer.mpCurClient = keep;
}
