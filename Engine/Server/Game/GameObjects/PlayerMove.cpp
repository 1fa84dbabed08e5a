// STAND-IN until the player movement lands: see PlayerMove.h.
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include <cmath>
#include <cstring>
#include "Engine/Server/Game/GameObjects/GameStandIns.h"

CPlayerMove gPlayerMove;

void CPlayerMove::mfRegisterVariables() { mbRegistered = 1; }

void CPlayerMove::mfAddEvent(int event, int parm)
{
    if (mpMove)
        AddPredictableEvent(mpMove->ps, event, parm);
}

void CPlayerMove::mfPlayerMove(SPlayerMove* move)
{
    mpMove = move;
    PlayerState* ps = move->ps;
    float t = move->cmd.time;
    if (!ps || !std::isfinite(t) || t < ps->commandTime)
        return;
    if (t > ps->commandTime + 1)
        ps->commandTime = t - 1;
    float dt = t - ps->commandTime;
    for (int i = 0; i < 3; i++)
        ps->viewangles[i] = move->cmd.viewangles[i] * (360.0f / 65536.0f);
    float yaw = ps->viewangles[1] * (float)M_PI / 180.0f;
    float f = move->cmd.forwardmove / 127.0f, r = move->cmd.sidemove / 127.0f;
    float speed = ps->speed > 0 ? ps->speed : 320.0f;
    if (ps->ePM == 0 || ps->ePM == 1) {
        ps->velocity[0] = (f * cosf(yaw) + r * sinf(yaw)) * speed;
        ps->velocity[1] = (f * sinf(yaw) - r * cosf(yaw)) * speed;
        ps->velocity[2] = 0;
        for (int i = 0; i < 3; i++)
            ps->origin[i] += ps->velocity[i] * dt;
    } else {
        memset(ps->velocity, 0, sizeof ps->velocity);
    }
    ps->commandTime = t;
    ps->groundObjectNum = 1023;
    const float mins[3] = { -15, -15, -24 }, maxs[3] = { 15, 15, 32 };
    memcpy(move->mins, mins, sizeof mins);
    memcpy(move->maxs, maxs, sizeof maxs);
    move->numtouch = 0;
    move->watertype = move->waterlevel = 0;
    move->xyspeed = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
}

void PlayerMoveTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end,
                     int passNum, int mask, void* extra)
{
    memset(out, 0, sizeof *out);
    out->fraction = 1;
    for (int i = 0; i < 3; i++)
        out->endpos[i] = end[i];
}

static float RoundHalfAway(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }

void PlayerStateToObjectState(const PlayerState* ps, SObjectState* s, int snap)
{
    s->renderfx = ps->stats[0] <= 0 ? (ps->rfFlags | 0x20000) : (ps->rfFlags & ~0x20000);
    s->eCLOBType = (ps->ePM == 5 || ps->ePM == 2) ? 1 : 2;
    s->tPos.trType = 2;
    s->tAngles.trType = 2;
    for (int i = 0; i < 3; i++) {
        s->tPos.trBase[i] = snap ? RoundHalfAway(ps->origin[i]) : ps->origin[i];
        s->tAngles.trBase[i] = snap ? RoundHalfAway(ps->viewangles[i]) : ps->viewangles[i];
    }
    s->angles2[1] = (float)ps->moveDirection;
    if (ps->externalEvent > 32) {
        s->eEvent = ps->externalEvent;
        s->eventParm = ps->externalEventParm;
    } else {
        int q = ps->eventSequence;
        s->eEvent = ((q & 3) << 8) | ps->events[(q - 1) & 1];
        s->eventParm = ps->eventParms[(q - 1) & 1];
    }
    s->weapon = (unsigned char)(ps->stats[2] & 0xff);
    s->weapon_switch = (unsigned char)(ps->weapon_switchto & 0xff);
    s->groundObjectNum = ps->groundObjectNum;
    s->powerupBits = 0;
    for (int i = 0; i < 16; i++)
        if (ps->powerups[i] != 0)
            s->powerupBits |= 1 << i;
}
