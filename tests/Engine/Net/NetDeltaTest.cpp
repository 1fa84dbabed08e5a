// Delta coding of object states, player states and user commands.
#include "NetTestSupport.h"
#include "Engine/App/RenderDriver.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"

// The render code linked for its model record reads the services record.
SEngineServices gServices;
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Writes deltas of objects, player states and user commands with gNet, counts their bits and reads
// them back. A round trip changes a few fields in a copy of a base record, writes the pair,
// rewinds with mfMSG_BeginReading and compares with memcmp. The reader must be given the base the
// writer used, since unchanged fields are not in the message. The fixture maps model and sound
// slots to themselves, so whole records can match.
struct Msg
{
    unsigned char data[8192];
    SSizeBuf msg;
    Msg()
    {
        memset(data, 0, sizeof data);
        memset(&msg, 0, sizeof msg);
        msg.mpData = data;
        msg.mnMaxSize = sizeof data;
    }
    // mnCurSize counts started bytes and mnBitPos the bits used in the last one, 0 when it is
    // full. After 12 bits the size is 2 and the bit position 4, so 2 * 8 - (8 - 4) = 12.
    int Bits() const { return msg.mnCurSize * 8 - (msg.mnBitPos ? 8 - msg.mnBitPos : 0); }
};

class NetDelta : public NetFixture
{
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        for (int i = 0; i < 256; i++)
        {
            gServer.mabModelSlot[i] = (unsigned char)i;
            gClient.maModels[i] = i;
            gClient.maSounds[i] = i;
        }
    }
};

SObjectState BaseObject()
{
    SObjectState s = {};
    s.Id = 77;
    s.tPos.trBase[0] = 10;
    s.tPos.trBase[1] = -20.5f;
    s.tPos.trBase[2] = 30;
    s.eEvent = 32;
    s.groundObjectNum = 1023;
    s.ModIndex = 4;
    return s;
}

// One edit of the base object with the preset index and the total bit count the writer must
// produce for it. Index 31 is no preset: it announces an explicit mask with one bit for each of
// the 54 fields.
struct ObjectCase
{
    const char* name;
    std::function<void(SObjectState&)> change;
    int preset;                                 // -1: nothing written
    int bits;
};

// A changed object starts with 17 bits: 10 for the number, 1 removed flag, 1 changed flag and 5
// for the preset index. A float then takes 1 + 13 bits as a small whole number, or 1 + 32 as a
// full float, so moving trBase[2] to 100 costs 17 + 14 = 31 bits and to 100.5 costs 50.
TEST_F(NetDelta, ObjectDeltaUsesPresetsMasksAndExactBits)
{
    const ObjectCase cases[] = {
        { "only trBase[2], fraction", [](SObjectState& s) { s.tPos.trBase[2] = 100.5f; }, 6, 17 + 33 },
        { "only trBase[2], whole", [](SObjectState& s) { s.tPos.trBase[2] = 100.0f; }, 6, 17 + 14 },
        { "-4096 as a full float", [](SObjectState& s) { s.tPos.trBase[2] = -4096.0f; }, 6, 17 + 33 },
        { "4095 fits", [](SObjectState& s) { s.tPos.trBase[2] = 4095.0f; }, 6, 17 + 14 },
        { "NaN as a full float", [](SObjectState& s) { s.tPos.trBase[2] = NAN; }, 6, 17 + 33 },
        { "base x and type", [](SObjectState& s) { s.tPos.trBase[0] = 11; s.eCLOBType = 3; }, 31, 17 + 54 + 8 + 14 },
        { "event", [](SObjectState& s) { s.eEvent = 40; s.eventParm = 7; }, 3, 17 + 10 + 16 },
        { "position", [](SObjectState& s) { s.tPos.trBase[0] = 1; s.tPos.trBase[1] = 2; s.tPos.trBase[2] = 3; }, 1,
          17 + 3 * 14 },
        { "type, origin, renderfx, model",
          [](SObjectState& s) { s.eCLOBType = 9; s.tPos.trBase[0] = 1; s.tPos.trBase[1] = 2; s.tPos.trBase[2] = 3;
                                s.renderfx = 0x20; s.ModIndex = 9; }, 26, 17 + 8 + 42 + 32 + 8 },
        { "byte fields", [](SObjectState& s) { s.ModGroupEfs[7] = 1; s.weapon_switch = 3; s.lightstyle = 2; }, 31,
          17 + 54 + 24 },
        { "trGravity", [](SObjectState& s) { s.tPos.trGravity = 800; }, 31, 17 + 54 + 14 },
        { "no change", [](SObjectState&) {}, -1, 0 },
    };
    for (const ObjectCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SObjectState from = BaseObject(), to = BaseObject();
        c.change(to);
        Msg m;
        gNet.mfMSG_WriteDeltaObject(&m.msg, &from, &to, 0);
        EXPECT_EQ(m.Bits(), c.bits);
        if (c.preset < 0)
            continue;
        gNet.mfMSG_BeginReading(&m.msg);
        EXPECT_EQ(gNet.mfMSG_ReadBits(&m.msg, 10), 77);
        EXPECT_EQ(gNet.mfMSG_ReadBits(&m.msg, 1), 0);
        EXPECT_EQ(gNet.mfMSG_ReadBits(&m.msg, 1), 1);
        EXPECT_EQ(gNet.mfMSG_ReadBits(&m.msg, 5), c.preset);

        gNet.mfMSG_BeginReading(&m.msg);
        int number = gNet.mfMSG_ReadBits(&m.msg, 10);
        SObjectState got;
        // The fill makes memcmp fail if the parser leaves a field unset instead of copying it from
        // the base.
        memset(&got, 0x55, sizeof got);
        gNet.mnCustomMasks = 0;
        gNet.mfParseDeltaObject(&m.msg, &from, &got, number);
        EXPECT_FALSE(m.msg.mbBadRead);
        EXPECT_EQ(memcmp(&got, &to, sizeof got), 0);
        EXPECT_EQ(gNet.mnCustomMasks, c.preset == 31 ? 1 : 0);
        EXPECT_EQ(gNet.mfMSG_BitsRead(&m.msg), c.bits);
    }
}

// Changes just the fields named in each mask and expects that preset back. Index 31 is left out
// because it marks the explicit mask. Two presets with the same mask would fail here.
TEST_F(NetDelta, EveryPresetIsChosenForItsOwnMask)
{
    for (int p = 0; p < 31; p++)
    {
        SObjectState from = {}, to = {};
        unsigned char* b = (unsigned char*)&to;
        for (int r = 0; r < 54; r++)
            if (gaObjectPresetMasks[p] & (1ull << r))
            {
                const SNetField& f = gaObjectNetFields[r];
                // A field with mnBits 0 is a float and needs a float value; in the others a 1 in
                // the lowest byte is a change that fits any width.
                if (f.mnBits == 0)
                {
                    float v = 2.0f;
                    memcpy(b + f.mnOffset, &v, 4);
                }
                else
                    b[f.mnOffset] = 1;
            }
        Msg m;
        gNet.mfMSG_WriteDeltaObject(&m.msg, &from, &to, 0);
        gNet.mfMSG_BeginReading(&m.msg);
        gNet.mfMSG_ReadBits(&m.msg, 12);
        EXPECT_EQ(gNet.mfMSG_ReadBits(&m.msg, 5), p);
    }
}

TEST_F(NetDelta, ForcedUnchangedAndRemovedObjects)
{
    SObjectState s = BaseObject();
    Msg m;
    // With force set, an equal object still gets a header of 10 + 1 + 1 bits, both flags 0.
    gNet.mfMSG_WriteDeltaObject(&m.msg, &s, &s, 1);
    EXPECT_EQ(m.Bits(), 12);
    // A null target means removal: the number comes from the base and one set flag ends the entry,
    // 11 bits. It follows directly at bit 12, without alignment.
    gNet.mfMSG_WriteDeltaObject(&m.msg, &s, nullptr, 0);
    EXPECT_EQ(m.Bits(), 12 + 11);

    gNet.mfMSG_BeginReading(&m.msg);
    SObjectState got;
    int n = gNet.mfMSG_ReadBits(&m.msg, 10);
    gNet.mfParseDeltaObject(&m.msg, &s, &got, n);
    EXPECT_EQ(memcmp(&got, &s, sizeof got), 0);
    n = gNet.mfMSG_ReadBits(&m.msg, 10);
    EXPECT_EQ(n, 77);
    gNet.mfParseDeltaObject(&m.msg, &s, &got, n);
    SObjectState zero = {};
    EXPECT_EQ(memcmp(&got, &zero, sizeof got), 0);
}

TEST_F(NetDelta, ModelAndSoundFieldsTravelAsPrecacheSlots)
{
    // The server sends handle 200 as slot 3, and the client turns slot 3 into its own handle 42.
    // loopSound 5 is looked up as client slot 5 and becomes 17.
    gServer.mabModelSlot[200] = 3;
    gClient.maModels[3] = 42;
    gClient.maSounds[5] = 17;
    SObjectState from = {}, to = {};
    to.Id = 1;
    to.ModIndex = 200;
    to.loopSound = 5;
    Msg m;
    gNet.mfMSG_WriteDeltaObject(&m.msg, &from, &to, 0);
    gNet.mfMSG_BeginReading(&m.msg);
    SObjectState got;
    gNet.mfParseDeltaObject(&m.msg, &from, &got, gNet.mfMSG_ReadBits(&m.msg, 10));
    EXPECT_EQ(got.ModIndex, 42);
    EXPECT_EQ(got.loopSound, 17);
}

TEST_F(NetDelta, BadObjectNumbersAreFatal)
{
    SObjectState s = {};
    // Numbers run from 0 to 1023, what 10 bits hold; others end the program, so EXPECT_EXIT tries
    // them in a child process.
    s.Id = 1024;
    EXPECT_EXIT({ Msg m; gNet.mfMSG_WriteDeltaObject(&m.msg, nullptr, &s, 0); }, testing::ExitedWithCode(1),
                "CNet::mfMSG_WriteDeltaObject: bad object number: 1024");
    EXPECT_EXIT({ Msg m; gNet.mfParseDeltaObject(&m.msg, &s, &s, -1); }, testing::ExitedWithCode(1),
                "CNet::mfParseDeltaObject: bad delta object num \\(-1\\)");
}

TEST_F(NetDelta, ExplicitMaskBytesMissingFromTheMessageReadAs255)
{
    // number, present, changed, index 31, then the message ends
    Msg m;
    // These 17 bits fill 3 bytes, so the 54-bit mask that index 31 calls for runs past the end.
    gNet.mfMSG_WriteBits(&m.msg, 5, 10);
    gNet.mfMSG_WriteBits(&m.msg, 0, 1);
    gNet.mfMSG_WriteBits(&m.msg, 1, 1);
    gNet.mfMSG_WriteBits(&m.msg, 31, 5);
    gNet.mfMSG_BeginReading(&m.msg);
    SObjectState from = BaseObject(), got;
    gNet.mfParseDeltaObject(&m.msg, &from, &got, gNet.mfMSG_ReadBits(&m.msg, 10));
    EXPECT_TRUE(m.msg.mbBadRead);
    EXPECT_EQ(got.Id, 5);
    EXPECT_LE(m.msg.mnReadPos, m.msg.mnCurSize);
}

PlayerState BasePlayer()
{
    PlayerState p;
    memset(&p, 0, sizeof p);
    p.commandTime = 12.5f;
    p.numObj = 3;
    p.origin[0] = 100;
    p.viewheight = 55;
    p.stats[0] = 100;
    p.groundObjectNum = 1023;
    return p;
}

TEST_F(NetDelta, PlayerStateRoundTripsAgainstABase)
{
    // A player's model is looked up in manModels, not in mabModelSlot: handle 12 sits in slot 2,
    // goes out as 2, and maModels[2] gives the client 12 again.
    gServer.mnModels = 3;
    gServer.manModels[1] = 11;
    gServer.manModels[2] = 12;
    gClient.maModels[2] = 12;
    PlayerState from = BasePlayer(), to = BasePlayer();
    to.ePM = 3;
    to.origin[0] = 100.25f;
    to.origin[2] = -4096.0f;
    to.velocity[1] = 320;
    to.delta_angles[1] = 0x1234;
    to.viewangles[1] = 90.5f;
    to.viewheight = -16;
    to.ModIndex = 12;
    to.ModGroupEfs[3] = 9;
    to.loopSound = 6;
    to.rfFlags = (int)0x80000001;
    to.autoswitch = 1;
    to.stats[0] = 25;
    to.stats[15] = -3;
    to.persistant[2] = 2;
    to.ammo[4] = 30;
    to.powerups[1] = 12.0f;
    Msg m;
    gNet.mfMSG_WriteDeltaPlayerState(&m.msg, &from, &to);
    // 52 flags, 11 changed fields, four array masks
    int expect = 52 + 8 + 33 + 33 + 14 + 16 + 33 + 8 + 8 + 8 + 8 + 32 + 1
               + (1 + 16 + 2 * 16) + (1 + 16 + 16) + (1 + 16 + 16) + (1 + 16 + 32);
    gClient.maSounds[6] = 6;
    // The sum is 418 bits. Each changed array costs a flag, a 16-bit mask of its elements and then
    // the elements: stats has two of 16 bits, so 1 + 16 + 32 = 49.
    EXPECT_EQ(m.Bits(), expect);
    gNet.mfMSG_BeginReading(&m.msg);
    PlayerState got;
    gNet.mfMSG_ReadDeltaPlayerState(&m.msg, &from, &got);
    EXPECT_FALSE(m.msg.mbBadRead);
    EXPECT_EQ(memcmp(&got, &to, sizeof got), 0);
    // Narrow fields must come back signed: read as unsigned, 8 bits of -16 would give 240.
    EXPECT_EQ(got.viewheight, -16);
}

TEST_F(NetDelta, PowerupTimesArriveAsWholeNumbers)
{
    PlayerState to = BasePlayer();
    to.powerups[1] = 12.75f;
    Msg m;
    gNet.mfMSG_WriteDeltaPlayerState(&m.msg, nullptr, &to);
    gNet.mfMSG_BeginReading(&m.msg);
    PlayerState got;
    gNet.mfMSG_ReadDeltaPlayerState(&m.msg, nullptr, &got);
    // Powerups drop their fraction while commandTime keeps its own. Against a null base the
    // nonzero base values are sent too.
    EXPECT_EQ(got.powerups[1], 12.0f);
    EXPECT_EQ(got.origin[0], 100.0f);
    EXPECT_EQ(got.commandTime, 12.5f);
}

TEST_F(NetDelta, UnprecachedPlayerModelIsFatal)
{
    // The renderer's model table names the handle.
    static CModel model;
    strcpy(model.mName, "players/x.nmd");
    static CModel* table[100] = {};
    static CModel** models = table;
    static int count = 100;
    table[77] = &model;
    // The error text names the model, so the table needs an entry at 77. The objects are static
    // because these global pointers outlive the test.
    gpppModels = &models;
    gpNumModels = &count;
    PlayerState to = BasePlayer();
    to.ModIndex = 77;
    EXPECT_EXIT({ Msg m; gNet.mfMSG_WriteDeltaPlayerState(&m.msg, nullptr, &to); }, testing::ExitedWithCode(1),
                "Model 'players/x.nmd' not precached");
}

TEST_F(NetDelta, UserCommandsRoundTripInABlock)
{
    SUCmd cmds[3] = {};
    cmds[0].time = 1.25f;
    cmds[0].viewangles[1] = -1000;
    cmds[0].forwardmove = 127;
    cmds[1] = cmds[0];
    cmds[1].time = 1.3f;
    cmds[1].sidemove = -127;
    cmds[1].buttons = 3;
    cmds[2] = cmds[1];
    cmds[2].time = 1.35f;
    Msg m;
    SUCmd zero = {};
    const SUCmd* prev = &zero;
    for (SUCmd& c : cmds)
    {
        gNet.mfMSG_WriteDeltaUserCmd(&m.msg, prev, &c);
        prev = &c;
    }
    // The time takes 33 bits; each of the other seven fields takes 1 bit when unchanged. A changed
    // angle or buttons adds 16, a changed move 8. The commands need 64, 64 and 40 bits, 168
    // together.
    EXPECT_EQ(m.Bits(), (33 + 1 + 17 + 1 + 9 + 2 + 1) + (33 + 3 + 1 + 9 + 1 + 17) + (33 + 7));
    gNet.mfMSG_BeginReading(&m.msg);
    SUCmd got = {};
    prev = &zero;
    for (SUCmd& c : cmds)
    {
        SUCmd from = *prev;
        gNet.mfMSG_ReadDeltaUserCmd(&m.msg, &from, &got);
        EXPECT_EQ(memcmp(&got, &c, sizeof got), 0);
        prev = &c;
    }
    EXPECT_FALSE(m.msg.mbBadRead);
}

TEST_F(NetDelta, UserCommandReaderTakesTheMillisecondTime)
{
    Msg m;
    // A leading 1 selects a time step of 8 bits in milliseconds: 2.0 + 50 / 1000 = 2.05. The seven
    // zeros after it leave the angles, moves and buttons as in the base.
    gNet.mfMSG_WriteBits(&m.msg, 1, 1);
    gNet.mfMSG_WriteBits(&m.msg, 50, 8);
    for (int i = 0; i < 7; i++)
        gNet.mfMSG_WriteBits(&m.msg, 0, 1);
    gNet.mfMSG_BeginReading(&m.msg);
    SUCmd from = {}, got;
    from.time = 2.0f;
    from.upmove = -5;
    gNet.mfMSG_ReadDeltaUserCmd(&m.msg, &from, &got);
    EXPECT_FLOAT_EQ(got.time, 2.05f);
    EXPECT_EQ(got.upmove, -5);
}

// Every delta cut short reads as far as the data goes, flags the read as bad
// and never moves past the end.
TEST_F(NetDelta, TruncatedDeltasStayInsideTheMessage)
{
    SObjectState from = BaseObject(), to = BaseObject();
    to.tPos.trBase[0] = 0.1f;
    to.eCLOBType = 200;
    to.icolor = -1;
    PlayerState pfrom = BasePlayer(), pto = BasePlayer();
    pto.origin[1] = 0.3f;
    pto.ammo[3] = 9;
    pto.powerups[9] = 99;
    SUCmd cfrom = {}, cto = {};
    cto.time = 4;
    cto.buttons = 1;
    Msg full;
    gNet.mfMSG_WriteDeltaObject(&full.msg, &from, &to, 0);
    int objectBytes = full.msg.mnCurSize;
    // Tries each length from empty to one byte short. The size counts started bytes, so the last
    // byte holds at least one needed bit and each cut must give a bad read.
    for (int len = 0; len < objectBytes; len++)
    {
        Msg m;
        memcpy(m.data, full.data, len);
        m.msg.mnCurSize = len;
        gNet.mfMSG_BeginReading(&m.msg);
        SObjectState got;
        // At length 0 the number itself is missing; the value read then must still be one the
        // parser accepts, or it would end the program.
        gNet.mfParseDeltaObject(&m.msg, &from, &got, gNet.mfMSG_ReadBits(&m.msg, 10));
        EXPECT_TRUE(m.msg.mbBadRead) << len;
        EXPECT_LE(m.msg.mnReadPos, len);
    }
    Msg p;
    gNet.mfMSG_WriteDeltaPlayerState(&p.msg, &pfrom, &pto);
    for (int len = 0; len < p.msg.mnCurSize; len++)
    {
        Msg m;
        memcpy(m.data, p.data, len);
        m.msg.mnCurSize = len;
        gNet.mfMSG_BeginReading(&m.msg);
        PlayerState got;
        gNet.mfMSG_ReadDeltaPlayerState(&m.msg, &pfrom, &got);
        EXPECT_TRUE(m.msg.mbBadRead) << len;
        EXPECT_LE(m.msg.mnReadPos, len);
    }
    Msg c;
    gNet.mfMSG_WriteDeltaUserCmd(&c.msg, &cfrom, &cto);
    for (int len = 0; len < c.msg.mnCurSize; len++)
    {
        Msg m;
        memcpy(m.data, c.data, len);
        m.msg.mnCurSize = len;
        gNet.mfMSG_BeginReading(&m.msg);
        SUCmd got;
        gNet.mfMSG_ReadDeltaUserCmd(&m.msg, &cfrom, &got);
        EXPECT_TRUE(m.msg.mbBadRead) << len;
        EXPECT_LE(m.msg.mnReadPos, len);
    }
}

// memcmp and the offsets in the field tables depend on the layout, so a size must not change
// unnoticed.
TEST(NetState, RecordsKeepTheirSizes)
{
    EXPECT_EQ(sizeof(SObjectState), 176u);
    EXPECT_EQ(sizeof(PlayerState), 1660u);
    EXPECT_EQ(sizeof(SUCmd), 16u);
    EXPECT_EQ(sizeof(SNetAddr), 16u);
}

} // namespace
