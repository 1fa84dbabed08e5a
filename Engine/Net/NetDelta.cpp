// Network states and delta coding: the object and player net field tables,
// the preset change masks and the writers and readers of the three deltas.
// Readers stay inside the message: a delta cut short reads as zeros and
// leaves the bad-read flag for the caller.
#include "Engine/Net/Net.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/ServerNetLink.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Writes object states, player states and user commands as their differences from an earlier
// state, and rebuilds them from it. Writer and reader walk the same fields in the same order, so
// both ends need identical tables and the same starting state. An object names its changed rows in
// one mask up front, often shortened to a preset number, while players and commands put a flag bit
// before each field. Model fields travel as list slots, which the reader turns into the client's
// own handles.
#define OF(f) (int)offsetof(SObjectState, f)
#define PF(f) (int)offsetof(PlayerState, f)

// The columns are name, byte offset, bit width and flags; width 0 marks a float. Without NETF_BYTE
// the helpers access four bytes at the offset, so a one-byte member needs that flag. A row's
// number is also its bit in the change mask and in gaObjectPresetMasks, so moving or inserting a
// row changes what those bits mean and breaks exchange with a peer that has the old order.
const SNetField gaObjectNetFields[54] =
{
    { "eCLOBType",        OF(eCLOBType),        8,  0 },
    { "mCLOBFlags",       OF(mCLOBFlags),       8,  NETF_BYTE },
    { "tPos.trType",      OF(tPos.trType),      3,  0 },
    { "tPos.trTime",      OF(tPos.trTime),      0,  0 },
    { "tPos.trDuration",  OF(tPos.trDuration),  0,  0 },
    { "tPos.trBase[0]",   OF(tPos.trBase[0]),   0,  0 },
    { "tPos.trBase[1]",   OF(tPos.trBase[1]),   0,  0 },
    { "tPos.trBase[2]",   OF(tPos.trBase[2]),   0,  0 },
    { "tPos.trDelta[0]",  OF(tPos.trDelta[0]),  0,  0 },
    { "tPos.trDelta[1]",  OF(tPos.trDelta[1]),  0,  0 },
    { "tPos.trDelta[2]",  OF(tPos.trDelta[2]),  0,  0 },
    { "tAngles.trType",   OF(tAngles.trType),   3,  0 },
    { "tAngles.trTime",   OF(tAngles.trTime),   0,  0 },
    { "tAngles.trDuration", OF(tAngles.trDuration), 0, 0 },
    { "tAngles.trBase[0]",  OF(tAngles.trBase[0]),  0, 0 },
    { "tAngles.trBase[1]",  OF(tAngles.trBase[1]),  0, 0 },
    { "tAngles.trBase[2]",  OF(tAngles.trBase[2]),  0, 0 },
    { "tAngles.trDelta[0]", OF(tAngles.trDelta[0]), 0, 0 },
    { "tAngles.trDelta[1]", OF(tAngles.trDelta[1]), 0, 0 },
    { "tAngles.trDelta[2]", OF(tAngles.trDelta[2]), 0, 0 },
    { "time",             OF(time),             0,  0 },
    { "time2",            OF(time2),            0,  0 },
    { "origin2[0]",       OF(origin2[0]),       0,  0 },
    { "origin2[1]",       OF(origin2[1]),       0,  0 },
    { "origin2[2]",       OF(origin2[2]),       0,  0 },
    { "angles2[0]",       OF(angles2[0]),       0,  0 },
    { "angles2[1]",       OF(angles2[1]),       0,  0 },
    { "angles2[2]",       OF(angles2[2]),       0,  0 },
    { "renderfx",         OF(renderfx),         32, 0 },
    { "clefindex",        OF(clefindex),        8,  0 },
    { "loopSound",        OF(loopSound),        8,  NETF_BYTE | NETF_SOUND },
    { "solid",            OF(solid),            24, 0 },
    { "ModGroupEfs[0]",   OF(ModGroupEfs[0]),   8,  NETF_BYTE },
    { "ModGroupEfs[1]",   OF(ModGroupEfs[1]),   8,  NETF_BYTE },
    { "ModGroupEfs[2]",   OF(ModGroupEfs[2]),   8,  NETF_BYTE },
    { "ModGroupEfs[3]",   OF(ModGroupEfs[3]),   8,  NETF_BYTE },
    { "ModGroupEfs[4]",   OF(ModGroupEfs[4]),   8,  NETF_BYTE },
    { "ModGroupEfs[5]",   OF(ModGroupEfs[5]),   8,  NETF_BYTE },
    { "ModGroupEfs[6]",   OF(ModGroupEfs[6]),   8,  NETF_BYTE },
    { "ModGroupEfs[7]",   OF(ModGroupEfs[7]),   8,  NETF_BYTE },
    { "ModIndex",         OF(ModIndex),         8,  NETF_BYTE | NETF_MODEL },
    { "ModIndex2",        OF(ModIndex2),        8,  NETF_BYTE | NETF_MODEL },
    { "ModEfNum",         OF(ModEfNum),         8,  NETF_BYTE },
    { "ModBonesEfNum",    OF(ModBonesEfNum),    8,  NETF_BYTE },
    { "weapon",           OF(weapon),           8,  NETF_BYTE },
    { "icolor",           OF(icolor),           32, 0 },
    { "groundObjectNum",  OF(groundObjectNum),  10, 0 },
    { "powerupBits",      OF(powerupBits),      16, 0 },
    { "eEvent",           OF(eEvent),           10, 0 },
    { "eventParm",        OF(eventParm),        16, 0 },
    { "tPos.trGravity",   OF(tPos.trGravity),   0,  0 },
    { "spawncount",       OF(spawncount),       8,  NETF_BYTE },
    { "lightstyle",       OF(lightstyle),       8,  NETF_BYTE },
    { "weapon_switch",    OF(weapon_switch),    8,  NETF_BYTE },
};

// No mask refers to these rows, but their order is the order of the flag bits in the message.
// loopSound lacks NETF_BYTE here, unlike its object row, so four bytes are stored although eight
// bits are sent.
const SNetField gaPlayerNetFields[52] =
{
    { "commandTime",      PF(commandTime),      0,  0 },
    { "ePM",              PF(ePM),              8,  0 },
    { "bobCycle",         PF(bobCycle),         8,  0 },
    { "pm_flags",         PF(pm_flags),         12, 0 },
    { "pm_time",          PF(pm_time),          0,  0 },
    { "numObj",           PF(numObj),           10, 0 },
    { "origin[0]",        PF(origin[0]),        0,  0 },
    { "origin[1]",        PF(origin[1]),        0,  0 },
    { "origin[2]",        PF(origin[2]),        0,  0 },
    { "velocity[0]",      PF(velocity[0]),      0,  0 },
    { "velocity[1]",      PF(velocity[1]),      0,  0 },
    { "velocity[2]",      PF(velocity[2]),      0,  0 },
    { "gravity",          PF(gravity),          0,  0 },
    { "speed",            PF(speed),            0,  0 },
    { "delta_angles[0]",  PF(delta_angles[0]),  16, 0 },
    { "delta_angles[1]",  PF(delta_angles[1]),  16, 0 },
    { "delta_angles[2]",  PF(delta_angles[2]),  16, 0 },
    { "eventSequence",    PF(eventSequence),    16, 0 },
    { "events[0]",        PF(events[0]),        8,  0 },
    { "events[1]",        PF(events[1]),        8,  0 },
    { "eventParms[0]",    PF(eventParms[0]),    8,  0 },
    { "eventParms[1]",    PF(eventParms[1]),    8,  0 },
    { "externalEvent",    PF(externalEvent),    10, 0 },
    { "externalEventParm", PF(externalEventParm), 8, 0 },
    { "viewangles[0]",    PF(viewangles[0]),    0,  0 },
    { "viewangles[1]",    PF(viewangles[1]),    0,  0 },
    { "viewangles[2]",    PF(viewangles[2]),    0,  0 },
    { "viewheight",       PF(viewheight),       -8, 0 },
    { "damageEvent",      PF(damageEvent),      8,  0 },
    { "damageYaw",        PF(damageYaw),        8,  0 },
    { "damagePitch",      PF(damagePitch),      8,  0 },
    { "damageCount",      PF(damageCount),      8,  0 },
    { "grapplePoint[0]",  PF(grapplePoint[0]),  0,  0 },
    { "grapplePoint[1]",  PF(grapplePoint[1]),  0,  0 },
    { "grapplePoint[2]",  PF(grapplePoint[2]),  0,  0 },
    { "groundObjectNum",  PF(groundObjectNum),  10, 0 },
    { "ModGroupEfs[0]",   PF(ModGroupEfs[0]),   8,  NETF_BYTE },
    { "ModGroupEfs[1]",   PF(ModGroupEfs[1]),   8,  NETF_BYTE },
    { "ModGroupEfs[2]",   PF(ModGroupEfs[2]),   8,  NETF_BYTE },
    { "ModGroupEfs[3]",   PF(ModGroupEfs[3]),   8,  NETF_BYTE },
    { "ModGroupEfs[4]",   PF(ModGroupEfs[4]),   8,  NETF_BYTE },
    { "ModGroupEfs[5]",   PF(ModGroupEfs[5]),   8,  NETF_BYTE },
    { "ModGroupEfs[6]",   PF(ModGroupEfs[6]),   8,  NETF_BYTE },
    { "ModGroupEfs[7]",   PF(ModGroupEfs[7]),   8,  NETF_BYTE },
    { "ModIndex",         PF(ModIndex),         8,  NETF_BYTE | NETF_MODEL },
    { "ModIndex2",        PF(ModIndex2),        8,  NETF_BYTE | NETF_MODEL },
    { "ModEfNum",         PF(ModEfNum),         8,  NETF_BYTE },
    { "ModBonesEfNum",    PF(ModBonesEfNum),    8,  NETF_BYTE },
    { "loopSound",        PF(loopSound),        8,  NETF_SOUND },
    { "rfFlags",          PF(rfFlags),          32, 0 },
    { "organ_state",      PF(organ_state),      16, 0 },
    { "autoswitch",       PF(autoswitch),       1,  0 },
};

// The constant is 64 bits wide because row numbers go up to 53.
#define M(r) (1ull << (r))
// Sets of rows that can be sent as a 5-bit index instead of 54 mask bits. The index 31 is kept for
// a mask written out in full, which is why the table ends at 30. A set must match the changes
// exactly; one that merely covers them isn't used. The order is part of the message format, as
// only the index is sent.
const unsigned long long gaObjectPresetMasks[31] =
{
    M(5) | M(6) | M(7) | M(15),
    M(5) | M(6) | M(7),
    M(5) | M(6) | M(7) | M(14) | M(15),
    M(48) | M(49),
    M(5) | M(6) | M(7) | M(15) | M(26),
    M(0) | M(5) | M(6) | M(7) | M(49),
    M(7),
    M(5) | M(6) | M(7) | M(14) | M(15) | M(26),
    M(5) | M(6) | M(15),
    M(5) | M(6) | M(7) | M(15) | M(46),
    M(5) | M(6) | M(7) | M(15) | M(48),
    M(0) | M(5) | M(6) | M(7) | M(22) | M(23) | M(24) | M(49),
    M(5) | M(6) | M(7) | M(14) | M(15) | M(46),
    M(0) | M(2) | M(3) | M(5) | M(6) | M(7) | M(8) | M(9) | M(10) | M(14) | M(15) | M(31) | M(44),
    M(48),
    M(5) | M(6),
    M(5) | M(6) | M(7) | M(26),
    M(5) | M(6) | M(7) | M(46),
    M(5) | M(6) | M(7) | M(14) | M(15) | M(48),
    M(5) | M(6) | M(7) | M(15) | M(26) | M(46),
    M(5) | M(6) | M(15) | M(26),
    M(5) | M(6) | M(7) | M(14),
    M(5) | M(6) | M(7) | M(15) | M(26) | M(48),
    M(14) | M(15),
    M(5) | M(6) | M(7) | M(14) | M(15) | M(26) | M(46),
    M(5) | M(6) | M(7) | M(14) | M(15) | M(48) | M(49),
    M(0) | M(5) | M(6) | M(7) | M(28) | M(40),
    M(5) | M(6) | M(14) | M(15),
    M(5) | M(6) | M(7) | M(48),
    M(5) | M(6) | M(7) | M(14) | M(15) | M(26) | M(48),
    M(2) | M(5) | M(6) | M(7) | M(11) | M(14) | M(15) | M(28) | M(31) |
        M(32) | M(33) | M(34) | M(35) | M(36) | M(37) | M(38) |
        M(41) | M(44) | M(48) | M(49) | M(51) | M(53),
};
#undef M

// Stands in for a null starting state: against zeros, a field counts as changed when it has a bit
// set.
static const SObjectState gZeroObject = {};
static const PlayerState gZeroPlayer = {};

// Compares bits and not values, so minus zero differs from zero, and a NaN equals a NaN with the
// same bits.
static bool FieldDiffers(const unsigned char* a, const unsigned char* b, const SNetField& f)
{
    if (f.mnFlags & NETF_BYTE)
        return a[f.mnOffset] != b[f.mnOffset];
    return memcmp(a + f.mnOffset, b + f.mnOffset, 4) != 0;
}

// A byte field comes out as 0 to 255. The others are copied with memcpy, which needs no knowledge
// of the member's real type.
static int FieldInt(const unsigned char* s, const SNetField& f)
{
    if (f.mnFlags & NETF_BYTE)
        return s[f.mnOffset];
    int v;
    memcpy(&v, s + f.mnOffset, 4);
    return v;
}

static void SetFieldInt(unsigned char* s, const SNetField& f, int v)
{
    if (f.mnFlags & NETF_BYTE)
        s[f.mnOffset] = (unsigned char)v;
    else
        memcpy(s + f.mnOffset, &v, 4);
}

static void CopyField(unsigned char* to, const unsigned char* from, const SNetField& f)
{
    memcpy(to + f.mnOffset, from + f.mnOffset, (f.mnFlags & NETF_BYTE) ? 1 : 4);
}

// Float coding: a whole number within -4095..4095 takes 13 bits after a 0
// bit, anything else the raw 32 bits after a 1 bit.
static void WriteNetFloat(CNet* net, SSizeBuf* msg, const unsigned char* s, const SNetField& f)
{
    float v;
    memcpy(&v, s + f.mnOffset, 4);
    // The range test stands first because converting a float that doesn't fit into an int is
    // undefined; a NaN fails it and goes raw. For -5 the 13 bits hold 4091, which makes 14 bits in
    // all instead of 33. The value 0.5 isn't whole and takes the long form.
    if (v >= -4095.0f && v <= 4095.0f && (float)(int)v == v)
    {
        net->mfMSG_WriteBits(msg, 0, 1);
        net->mfMSG_WriteBits(msg, (int)v + 4096, 13);
    }
    else
    {
        net->mfMSG_WriteBits(msg, 1, 1);
        net->mfMSG_WriteFloat(msg, v);
    }
}

// Reverses WriteNetFloat by taking off the 4096 added there: 4091 becomes -5 again, and 4096
// becomes 0.
static float ReadNetFloat(CNet* net, SSizeBuf* msg)
{
    if (net->mfMSG_ReadBits(msg, 1) == 0)
        return (float)(net->mfMSG_ReadBits(msg, 13) - 4096);
    int bits = net->mfMSG_ReadBits(msg, 32);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

// A model handle of a player state: its first slot in the precache list.
static int PlayerModelSlot(int handle)
{
    // Slot 0 doubles as "not found". Handle 0 may end there, but another handle that does is
    // fatal, so a usable model has to stand at slot 1 or later. The search ends at 256 because the
    // slot travels in 8 bits.
    int slot = 0;
    for (int i = 0; i < ServerModelCount() && i < 256; i++)
        if (ServerModelHandle(i) == handle)
        {
            slot = i;
            break;
        }
    if (slot == 0 && handle != 0)
    {
        const char* name = ServerModelName(handle);
        gpSystem->mfFatal("Model '%s' not precached", name ? name : "");
    }
    return slot;
}

// Applied to values just read, not to fields taken over from the old state, which already hold the
// client's handles and would be mapped twice. The writers send sound fields as stored, so on the
// sending side such a field has to hold the index into this table.
static int MapReceived(const SNetField& f, int v)
{
    if (f.mnFlags & NETF_MODEL)
        v = gClient.maModels[v & 255];
    else if (f.mnFlags & NETF_SOUND)
        v = gClient.maSounds[v & 255];
    return v;
}

// Tracing needs the value 1 exactly. The variable may not be registered, hence the null test.
static bool ShowNet()
{
    CVariable* v = FindVariable("cl_ShowNet");
    return v && v->mnValue == 1;
}

// Runs after the field has been stored, so a model or sound shows the client's handle and not the
// number from the message.
static void TraceField(const SNetField& f, const unsigned char* s)
{
    if (f.mnBits == 0)
    {
        float v;
        memcpy(&v, s + f.mnOffset, 4);
        gpSystem->mfPrintf(5, " %s:%f", f.mszName, v);
    }
    else
        gpSystem->mfPrintf(5, " %s:%i", f.mszName, FieldInt(s, f));
}

// Writes a 10-bit number, a remove bit, a changed bit, then the preset or mask and the changed
// fields in row order. A null to writes a removal, or nothing if from is null as well. An
// unchanged object writes nothing, unless force asks for the 12 bits that confirm it.
void CNet::mfMSG_WriteDeltaObject(SSizeBuf* msg, const SObjectState* from, const SObjectState* to, int force)
{
    if (!to)
    {
        if (from)
        {
            mfMSG_WriteBits(msg, from->Id, 10);
            mfMSG_WriteBits(msg, 1, 1);
        }
        return;
    }
    // Ten bits hold 0 to 1023. Id has no row in the table, so a different Id alone doesn't count
    // as a change.
    if (to->Id < 0 || to->Id > 1023)
        gpSystem->mfFatal("CNet::mfMSG_WriteDeltaObject: bad object number: %i", to->Id);
    if (!from)
        from = &gZeroObject;

    const unsigned char* a = (const unsigned char*)from;
    const unsigned char* b = (const unsigned char*)to;
    unsigned long long mask = 0;
    for (int i = 0; i < 54; i++)
        if (FieldDiffers(a, b, gaObjectNetFields[i]))
            mask |= 1ull << i;

    if (!mask)
    {
        if (force)
        {
            mfMSG_WriteBits(msg, to->Id, 10);
            mfMSG_WriteBits(msg, 0, 1);
            mfMSG_WriteBits(msg, 0, 1);
        }
        return;
    }

    // Stays 31 when no preset fits. If just rows 5, 6 and 7 changed, the mask is 0xE0 and the
    // search stops at preset 1.
    int preset = 31;
    for (int i = 0; i < 31; i++)
        if (gaObjectPresetMasks[i] == mask)
        {
            preset = i;
            break;
        }
    mfMSG_WriteBits(msg, to->Id, 10);
    mfMSG_WriteBits(msg, 0, 1);
    mfMSG_WriteBits(msg, 1, 1);
    mfMSG_WriteBits(msg, preset, 5);
    if (preset == 31)
    {
        // The mask goes out as six bytes, lowest first, and the six bits of rows 48 to 53.
        // Together with the preset number that costs 59 bits, against 5 for a preset.
        for (int i = 0; i < 6; i++)
            mfMSG_WriteBits(msg, (int)((mask >> (i * 8)) & 255), 8);
        mfMSG_WriteBits(msg, (int)((mask >> 48) & 63), 6);
    }
    for (int i = 0; i < 54; i++)
    {
        if (!(mask & (1ull << i)))
            continue;
        const SNetField& f = gaObjectNetFields[i];
        if (f.mnBits == 0)
            WriteNetFloat(this, msg, b, f);
        else
        {
            int v = FieldInt(b, f);
            // A handle has meaning only on this side, so the slot is sent and MapReceived looks it
            // up on the other.
            if (f.mnFlags & NETF_MODEL)
                v = ServerModelSlot(v & 255);
            mfMSG_WriteBits(msg, v, f.mnBits);
        }
    }
}

// The caller has already read the 10-bit number and passes it in, so reading starts at the remove
// bit. A removal leaves to filled with zeros, Id included. from and to may be the same object,
// because the new state is built in a local copy and stored at the end.
void CNet::mfParseDeltaObject(SSizeBuf* msg, const SObjectState* from, SObjectState* to, int number)
{
    if (number < 0 || number > 1023)
        gpSystem->mfFatal("CNet::mfParseDeltaObject: bad delta object num (%i)", number);
    if (!from)
        from = &gZeroObject;
    bool show = ShowNet();
    // Ten bits are taken off so that the traced size includes the number read by the caller.
    int startBits = mfMSG_BitsRead(msg) - 10;

    if (mfMSG_ReadBits(msg, 1) == 1)
    {
        memset(to, 0, sizeof *to);
        if (show)
            gpSystem->mfPrintf(5, " %3i: #%-3i remove\n", msg->mnReadPos, number);
        return;
    }
    if (mfMSG_ReadBits(msg, 1) == 0)
    {
        *to = *from;
        to->Id = number;
        return;
    }

    int preset = mfMSG_ReadBits(msg, 5);
    unsigned long long mask;
    if (preset == 31)
    {
        mask = 0;
        for (int i = 0; i < 6; i++)
        {
            // a byte missing from the message is taken as 255
            unsigned long long b = (unsigned long long)(mfMSG_ReadByte(msg) & 255);
            mask |= b << (i * 8);
        }
        // The flag is lowered so that a failure of this one read can be told from an earlier one,
        // which is put back afterwards. Missing top bits are taken as set, in line with the
        // missing bytes above.
        int wasBad = msg->mbBadRead;
        msg->mbBadRead = 0;
        unsigned long long top = (unsigned long long)(mfMSG_ReadBits(msg, 6) & 63);
        if (msg->mbBadRead)
            top = 63;
        msg->mbBadRead |= wasBad;
        mask |= top << 48;
        // Counted for the report that CNet::mfFrame prints and resets.
        mnCustomMasks++;
    }
    else
        mask = gaObjectPresetMasks[preset];

    if (show)
    {
        gpSystem->mfPrintf(5, " %3i: #%-3i ", msg->mnReadPos, number);
        if (preset == 31)
            gpSystem->mfPrintf(5, "<cm> ");
        else
            gpSystem->mfPrintf(5, "<%2i> ", preset);
    }

    const unsigned char* a = (const unsigned char*)from;
    SObjectState out;
    unsigned char* b = (unsigned char*)&out;
    // The full copy also carries over members that have no row in the table.
    memcpy(&out, from, sizeof out);
    for (int i = 0; i < 54; i++)
    {
        const SNetField& f = gaObjectNetFields[i];
        if (!(mask & (1ull << i)))
        {
            CopyField(b, a, f);
            continue;
        }
        if (f.mnBits == 0)
        {
            float v = ReadNetFloat(this, msg);
            memcpy(b + f.mnOffset, &v, 4);
        }
        else
            SetFieldInt(b, f, MapReceived(f, mfMSG_ReadBits(msg, f.mnBits)));
        if (show)
            TraceField(f, b);
    }
    // Id isn't part of the delta, so without this line the result would keep the number of the
    // starting state.
    out.Id = number;
    *to = out;
    if (show)
        gpSystem->mfPrintf(5, " (%i bits)\n", mfMSG_BitsRead(msg) - startBits);
}

// Unlike an object, a player has no number, no remove bit and no short form for "unchanged". The
// 52 rows, three arrays and powerups cost a flag bit each, so even an identical state takes 56
// bits. A null from means zeros, but to must exist.
void CNet::mfMSG_WriteDeltaPlayerState(SSizeBuf* msg, const PlayerState* from, const PlayerState* to)
{
    if (!from)
        from = &gZeroPlayer;
    const unsigned char* a = (const unsigned char*)from;
    const unsigned char* b = (const unsigned char*)to;
    for (int i = 0; i < 52; i++)
    {
        const SNetField& f = gaPlayerNetFields[i];
        if (!FieldDiffers(a, b, f))
        {
            mfMSG_WriteBits(msg, 0, 1);
            continue;
        }
        mfMSG_WriteBits(msg, 1, 1);
        if (f.mnBits == 0)
            WriteNetFloat(this, msg, b, f);
        else
        {
            int v = FieldInt(b, f);
            if (f.mnFlags & NETF_MODEL)
                v = PlayerModelSlot(v);
            mfMSG_WriteBits(msg, v, f.mnBits);
        }
    }

    // Nothing in the message names these arrays; the reader relies on the same order.
    const short* fromArrays[3] = { from->stats, from->persistant, from->ammo };
    const short* toArrays[3] = { to->stats, to->persistant, to->ammo };
    for (int k = 0; k < 3; k++)
    {
        // Bit i marks entry i as changed. If entries 0 and 3 differ, the mask is 9 and the array
        // costs 1 + 16 + 2 * 16 = 49 bits.
        int bits = 0;
        for (int i = 0; i < 16; i++)
            if (fromArrays[k][i] != toArrays[k][i])
                bits |= 1 << i;
        if (!bits)
        {
            mfMSG_WriteBits(msg, 0, 1);
            continue;
        }
        mfMSG_WriteBits(msg, 1, 1);
        mfMSG_WriteBits(msg, bits, 16);
        for (int i = 0; i < 16; i++)
            if (bits & (1 << i))
                mfMSG_WriteBits(msg, toArrays[k][i], 16);
    }

    int bits = 0;
    for (int i = 0; i < 16; i++)
        if (from->powerups[i] != to->powerups[i])
            bits |= 1 << i;
    if (!bits)
    {
        mfMSG_WriteBits(msg, 0, 1);
        return;
    }
    mfMSG_WriteBits(msg, 1, 1);
    mfMSG_WriteBits(msg, bits, 16);
    for (int i = 0; i < 16; i++)
    {
        if (!(bits & (1 << i)))
            continue;
        // Powerups are floats but travel as 32-bit integers, so a fraction doesn't reach the
        // reader, although it does make the entry count as changed above.
        mfMSG_WriteBits(msg, NetTruncToInt(to->powerups[i]), 32);
    }
}

// Starts from a copy of from and overwrites the fields whose flag is set. It works directly in to,
// so a message that turns out bad leaves a partly updated state there.
void CNet::mfMSG_ReadDeltaPlayerState(SSizeBuf* msg, const PlayerState* from, PlayerState* to)
{
    if (!from)
        from = &gZeroPlayer;
    bool show = ShowNet();
    int startBits = mfMSG_BitsRead(msg);
    // A caller may update a state in place; the copy is then skipped, since memcpy doesn't allow
    // overlapping memory.
    if (to != from)
        memcpy(to, from, sizeof *to);
    unsigned char* b = (unsigned char*)to;
    for (int i = 0; i < 52; i++)
    {
        const SNetField& f = gaPlayerNetFields[i];
        // A clear flag leaves the value that came from the starting state.
        if (!mfMSG_ReadBits(msg, 1))
            continue;
        if (f.mnBits == 0)
        {
            float v = ReadNetFloat(this, msg);
            memcpy(b + f.mnOffset, &v, 4);
        }
        else
            SetFieldInt(b, f, MapReceived(f, mfMSG_ReadBits(msg, f.mnBits)));
        if (show)
            TraceField(f, b);
    }

    short* arrays[3] = { to->stats, to->persistant, to->ammo };
    static const char* const names[3] = { " stats", " persistant", " ammo" };
    for (int k = 0; k < 3; k++)
    {
        if (!mfMSG_ReadBits(msg, 1))
            continue;
        if (show)
            gpSystem->mfPrintf(5, "%s", names[k]);
        int bits = mfMSG_ReadBits(msg, 16);
        // The cast to short restores the sign: -1 arrives as 65535 and is stored as -1.
        for (int i = 0; i < 16; i++)
            if (bits & (1 << i))
                arrays[k][i] = (short)mfMSG_ReadBits(msg, 16);
    }
    if (mfMSG_ReadBits(msg, 1))
    {
        if (show)
            gpSystem->mfPrintf(5, " powerups");
        // The entries arrive as integers and become floats again, so they are whole numbers on
        // this side.
        int bits = mfMSG_ReadBits(msg, 16);
        for (int i = 0; i < 16; i++)
            if (bits & (1 << i))
                to->powerups[i] = (float)mfMSG_ReadBits(msg, 32);
    }
    if (show)
        gpSystem->mfPrintf(5, " (%i bits)\n", mfMSG_BitsRead(msg) - startBits);
}

// Sends the time in full, then a flag bit for each angle, each move and the buttons. A command
// that changes none of those takes 1 + 32 + 7 = 40 bits. There is no zero state for a null from
// here, so both pointers must be valid, and the reader needs the same from.
void CNet::mfMSG_WriteDeltaUserCmd(SSizeBuf* msg, const SUCmd* from, const SUCmd* to)
{
    // Selects the full time. The reader also understands a 1 here, followed by a one-byte step.
    mfMSG_WriteBits(msg, 0, 1);
    mfMSG_WriteFloat(msg, to->time);
    for (int i = 0; i < 3; i++)
    {
        if (to->viewangles[i] != from->viewangles[i])
        {
            mfMSG_WriteBits(msg, 1, 1);
            mfMSG_WriteBits(msg, to->viewangles[i], 16);
        }
        else
            mfMSG_WriteBits(msg, 0, 1);
    }
    // Moves are signed bytes sent as 8 bits, and the reader's cast restores the sign: -127 travels
    // as 129.
    const signed char fm[3] = { from->forwardmove, from->sidemove, from->upmove };
    const signed char tm[3] = { to->forwardmove, to->sidemove, to->upmove };
    for (int i = 0; i < 3; i++)
    {
        if (tm[i] != fm[i])
        {
            mfMSG_WriteBits(msg, 1, 1);
            mfMSG_WriteBits(msg, tm[i], 8);
        }
        else
            mfMSG_WriteBits(msg, 0, 1);
    }
    if (to->buttons != from->buttons)
    {
        mfMSG_WriteBits(msg, 1, 1);
        mfMSG_WriteBits(msg, to->buttons, 16);
    }
    else
        mfMSG_WriteBits(msg, 0, 1);
}

// Collects the result in a local copy, so from and to may be the same command, and fields without
// a set flag keep their old value.
void CNet::mfMSG_ReadDeltaUserCmd(SSizeBuf* msg, const SUCmd* from, SUCmd* to)
{
    SUCmd out = *from;
    // In the short form the byte counts milliseconds after the time in from: 50 adds 0.05 s. The
    // mask keeps the step between 0 and 0.255 s.
    if (mfMSG_ReadBits(msg, 1))
        out.time = from->time + (float)(mfMSG_ReadByte(msg) & 255) / 1000.0f;
    else
        out.time = mfMSG_ReadFloat(msg);
    for (int i = 0; i < 3; i++)
        if (mfMSG_ReadBits(msg, 1))
            out.viewangles[i] = (short)mfMSG_ReadShort(msg);
    if (mfMSG_ReadBits(msg, 1))
        out.forwardmove = (signed char)mfMSG_ReadByte(msg);
    if (mfMSG_ReadBits(msg, 1))
        out.sidemove = (signed char)mfMSG_ReadByte(msg);
    if (mfMSG_ReadBits(msg, 1))
        out.upmove = (signed char)mfMSG_ReadByte(msg);
    if (mfMSG_ReadBits(msg, 1))
        out.buttons = (unsigned short)mfMSG_ReadShort(msg);
    *to = out;
}
