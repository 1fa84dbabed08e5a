// Fuzz target for the client game's players and weapons: a dedicated
// server on the box level gives the world, the client game runs beside it
// as a listen client would. Each input becomes a run of snapshots: the
// local player's state (stats, organ state, damage, powerups, weapon and
// its switch, the view weapon's channels; each field as wide as a snapshot
// carries it) and a few players (weapon,
// angles2, powerups, render flags, events) and other objects of any kind,
// with any effector number, second position and moves, each taken by a
// client frame, and now and then a light-style pattern as the server sends.
// The engine around the client game is small doubles: no render device,
// a silent sound, a console and menu that draw nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/AviPlay.h"
#include "System/Win32/SystemDriver.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Net/NetState.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Server.h"
#include "Engine/Sound/Sound.h"
#include "Engine/World/World.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevices.h"
#include "tests/fuzz/support/ServerDoubles.h"

// ---------------------------------------------------------------- input

// The input read front to back; past its end every read gives zeros.
struct SReader
{
    const uint8_t* p;
    size_t         n;
    void Take(void* out, size_t size)
    {
        const size_t k = size < n ? size : n;
        memcpy(out, p, k);
        memset((char*)out + k, 0, size - k);
        p += k;
        n -= k;
    }
    int Byte() { uint8_t b; Take(&b, 1); return b; }
    template <class T> void Field(T& f) { Take(&f, sizeof f); }
};

// Each whole-number field that the snapshot carries in fewer than 32 bits
// gets that width, as the parser gives it (the event sequence 16 bits,
// unsigned; a negative width is signed): the client never sees more.
static void AsSent(PlayerState& ps)
{
    unsigned char* b = (unsigned char*)&ps;
    for (const SNetField& f : gaPlayerNetFields)
    {
        const int n = f.mnBits < 0 ? -f.mnBits : f.mnBits;
        if (n == 0 || n >= 32 || (f.mnFlags & NETF_BYTE))
            continue;
        unsigned v;
        memcpy(&v, b + f.mnOffset, 4);
        v &= (1u << n) - 1;
        if (f.mnBits < 0 && (v & (1u << (n - 1))))
            v |= ~((1u << n) - 1);
        memcpy(b + f.mnOffset, &v, 4);
    }
}

static void ReadPlayerState(SReader& r, PlayerState& ps)
{
    r.Field(ps.ePM);
    r.Field(ps.pm_flags);
    r.Field(ps.bobCycle);
    r.Field(ps.origin);
    r.Field(ps.velocity);
    r.Field(ps.viewangles);
    r.Field(ps.stats);
    r.Field(ps.persistant);
    r.Field(ps.powerups);
    r.Field(ps.ammo);
    r.Field(ps.organ_state);
    r.Field(ps.weapon_switchto);
    r.Field(ps.weapon_state);
    r.Field(ps.viewWeaponModel);
    r.Field(ps.damageEvent);
    r.Field(ps.damageYaw);
    r.Field(ps.damagePitch);
    r.Field(ps.damageCount);
    r.Field(ps.damageBlood);
    r.Field(ps.damageFrom);
    r.Field(ps.damageFromWorld);
    r.Field(ps.eventSequence);
    r.Field(ps.events);
    r.Field(ps.eventParms);
    r.Field(ps.moveDirection);
    r.Field(ps.DeathType);
    r.Field(ps.viewWeaponAnim);
    AsSent(ps);
}

static void ReadObject(SReader& r, SObjectState& o)
{
    o.Id = 1 + r.Byte() % 32;
    // Players half of the time, else any kind, those past the table too.
    o.eCLOBType = r.Byte() & 1 ? CLOB_PLAYER : r.Byte() % 16;
    r.Field(o.tPos.trBase);
    r.Field(o.tAngles.trBase);
    r.Field(o.angles2);
    r.Field(o.renderfx);
    r.Field(o.powerupBits);
    r.Field(o.weapon);
    r.Field(o.weapon_switch);
    r.Field(o.ModIndex);
    r.Field(o.ModIndex2);
    r.Field(o.ModGroupEfs);
    r.Field(o.eEvent);
    r.Field(o.eventParm);
    r.Field(o.groundObjectNum);
    // The rest of a state: second position, effector, colour, times, the
    // moves (trajectory types 0-6: the parser refuses others) and the small
    // fields.
    r.Field(o.origin2);
    r.Field(o.clefindex);
    r.Field(o.icolor);
    r.Field(o.time);
    r.Field(o.time2);
    o.tPos.trType = r.Byte() % 7;
    r.Field(o.tPos.trTime);
    r.Field(o.tPos.trDelta);
    o.tAngles.trType = r.Byte() % 7;
    r.Field(o.tAngles.trDelta);
    r.Field(o.ModEfNum);
    r.Field(o.loopSound);
    r.Field(o.lightstyle);
    r.Field(o.spawncount);
    r.Field(o.mCLOBFlags);
}

// A light-style pattern as the server's message 7 brings it: a style and
// up to 47 characters of text.
static void ReadLightStyle(SReader& r)
{
    const int style = r.Byte();
    char text[48] = {};
    const int n = r.Byte() % (int)sizeof text;
    r.Take(text, (size_t)n);
    text[n] = 0;
    gClientLink.mpfnSetLightStyle(style, text);
}

// ---------------------------------------------------------------- set-up

static void Setup()
{
    FuzzServerStart("box");
    gcCLG.mfInit();
    gScreen.mfInit();
    if (!gWorld.mcpModel)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (Setup(), true);
    (void)once;
    gcCLG.mfNewGame();
    CClientParse& p = gClient.mClParse;
    p.mfReset();
    gClient.mState = 2;
    gClient.mSignon = 4;
    gClient.mChannel = nullptr;

    SReader r = { data, size };
    PlayerState ps = {};
    ps.numObj = 1;
    ps.stats[0] = 100;
    ps.viewheight = 55;
    float time = 1;
    for (int number = 1; number <= 16 && r.n > 0; number++)
    {
        ReadPlayerState(r, ps);
        ps.commandTime = time;
        const int count = r.Byte() % 8;
        SClientSnapshot& s = p.mSnapshots[number & CL_SNAPSHOT_MASK];
        s = {};
        s.bValid = 1;
        s.messageNum = number;
        s.serverTime = time;
        s.flags = r.Byte() & 1;
        s.ps = ps;
        s.numObjects = 0;
        s.parseObjectsNum = p.mParseObjectsNum;
        // one state for each object, in the order of their numbers, as the parser keeps them
        SObjectState objects[33] = {};
        for (int i = 0; i < count; i++)
        {
            SObjectState o = {};
            ReadObject(r, o);
            objects[o.Id] = o;
        }
        for (const SObjectState& o : objects)
            if (o.Id)
            {
                p.mObjects[(p.mParseObjectsNum++) & CL_PARSE_MASK] = o;
                s.numObjects++;
            }
        p.mLastPacket = s;
        p.mMessageNum = number;
        gHostState.mnFrameNumber++;
        if (r.Byte() & 1)
            ReadLightStyle(r);
        time += 0.01f + (r.Byte() % 16) * 0.01f;
        gcCLG.mfFrame(time);
    }
    FuzzKeepModels();   // the weapons' models load on first sight
    return 0;
}
