// libFuzzer target: bytes as a stream of user commands for one player on the
// gym, each through the server's own command step (its time clamp, the move,
// touches, weapons, animation) and so through the player movement. The first
// bytes pick where the player starts (stairs, ramps, pools, ladder, tunnel,
// corner) and how (health, ducked, timers, speed). Every move must return,
// and origin and velocity stay finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineState.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/Names.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/ServerDoubles.h"

static CSObject* Player() { return gServer.mpObjects[1]; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzServerStart("gym");
    return 0;
}

namespace {

// Places on the gym where the movement has work to do.
const float kStarts[][4] = {
    { 0, -300, 0.125f, 90 },          // open floor
    { -832, -1000, 0.125f, 90 },      // at the 18 step
    { -736, -1000, 0.125f, 90 },      // at the 19 step
    { -912, -700, 0.125f, 90 },       // before the low tunnel
    { 1007.5f, 1007.5f, 1.0f, 45 },   // in a corner
    { 200, 682, 40, 0 },              // at the turned wall
    { 64, -832, -15.875f, 90 },       // 16 pool
    { 256, -832, -31.875f, 90 },      // 32 pool
    { 620, -832, -19, 0 },            // deep pool
    { -876, 128, 0.125f, 180 },       // at the ladder
    { 0, -300, 240.125f, 90 },        // falling
    { 0, 600, 0.125f, 90 },           // towards the ramps
};

struct SReader
{
    const uint8_t* p;
    size_t         n;
    uint8_t  Byte() { return n ? (n--, *p++) : 0; }
    uint16_t Word() { uint16_t lo = Byte(); return (uint16_t)(lo | Byte() << 8); }
    uint32_t Long() { uint32_t lo = Word(); return lo | (uint32_t)Word() << 16; }
};

bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gaFuzzSlots[0].mbInUse)
        FuzzServerSignOn();
    CSObject* p = Player();
    if (!gaFuzzSlots[0].mbActive || !p || !p->ps)
        return 0;
    PlayerState* ps = p->ps;
    SReader in = { data, size };

    // The start: place, health, flags and timers, a speed boost, noclip.
    const uint8_t place = in.Byte(), how = in.Byte();
    const float* at = kStarts[place % (sizeof kStarts / sizeof kStarts[0])];
    for (int k = 0; k < 3; k++)
        p->origin[k] = at[k] + (float)(int8_t)in.Byte() * 0.25f;
    for (int k = 0; k < 3; k++)
        p->velocity[k] = (float)(int16_t)in.Word() * 0.05f;
    ps->stats[0] = (how & 1) ? (short)-5 : (short)100;
    ps->pm_flags = (int)in.Word() & 0xfff;
    ps->pm_time = (float)in.Byte() / 64;
    ps->groundObjectNum = (how & 2) ? 1023 : 0;
    ps->powerups[0] = (how & 4) ? 1.0f : 0.0f;
    ps->powerups[1] = (how & 8) ? 1.0f : 0.0f;
    ps->grapplePoint[0] = at[0] + (float)(int8_t)in.Byte() * 4;
    ps->grapplePoint[1] = at[1] + (float)(int8_t)in.Byte() * 4;
    ps->grapplePoint[2] = at[2] + (float)(int8_t)in.Byte() * 4;
    static int normalMoveType = -1;
    if (normalMoveType < 0)
        normalMoveType = p->movetype;
    p->movetype = (how & 16) ? 8 : normalMoveType;
    ps->ePM = 0;
    ps->commandTime = gServer.mTime;
    gPlayerMove.mfClearBotBox();

    // Commands: a time step (or raw time bits), angles, moves and buttons.
    float now = gServer.mTime;
    for (int i = 0; i < 64 && in.n; i++)
    {
        SUCmd cmd = {};
        uint8_t mode = in.Byte();
        if (mode == 0xff)
        {
            uint32_t bits = in.Long();
            memcpy(&cmd.time, &bits, sizeof cmd.time);
        }
        else
            cmd.time = now + (float)(mode - 16) / 200.0f;
        for (short& a : cmd.viewangles)
            a = (short)in.Word();
        cmd.forwardmove = (signed char)in.Byte();
        cmd.sidemove = (signed char)in.Byte();
        cmd.upmove = (signed char)in.Byte();
        cmd.buttons = in.Word();
        // The server's clock moves on as the player's commands come in.
        if (std::isfinite(cmd.time) && cmd.time > now && cmd.time < now + 0.5f)
        {
            now = cmd.time;
            gServer.mTime = now;
            gPrGlobals.time = now;
        }
        float origin[3], velocity[3], commandTime = ps->commandTime;
        memcpy(origin, p->origin, sizeof origin);
        memcpy(velocity, p->velocity, sizeof velocity);
        const bool timeIsNumber = !std::isnan(cmd.time);
        CServerPlayer::mfClientThink(p, &cmd);
        if (Player() != p || !p->ps)
            return 0;
        // A command without a time moves nothing.
        if (!timeIsNumber && (memcmp(origin, p->origin, sizeof origin) || memcmp(velocity, p->velocity, sizeof velocity) ||
                              ps->commandTime != commandTime))
        {
            fprintf(stderr, "a command whose time is not a number moved the player\n");
            abort();
        }
        if (!Finite3(p->origin) || !Finite3(p->velocity) || !std::isfinite(ps->commandTime))
        {
            fprintf(stderr, "not finite after command %d: origin %g %g %g velocity %g %g %g time %g\n", i,
                    p->origin[0], p->origin[1], p->origin[2], p->velocity[0], p->velocity[1], p->velocity[2],
                    ps->commandTime);
            abort();
        }
    }
    FuzzKeepModels();
    return 0;
}
