// The server-message parser: what each op does, the game context, snapshots
// and their edge cases, and broken messages, each of which ends in "Bad
// server message" and a disconnect.
#include "ClientTestSupport.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>

namespace {

class Parser : public ClientFixture
{
protected:
    // Connects again after a disconnect (the server end is replaced too).
    void Reconnect()
    {
        if (gClient.mState == 2)
            gClient.mfDisconnect("Remove", 0);
        if (mpServer && !mpServer->mbDisconnected)
            gNet.mfCloseSocket(mpServer);
        gClient.mfConnect("local");
        Step(0.1);
        mpServer = gNet.mfCheckNewConnections();
        ASSERT_NE(mpServer, nullptr);
        Step(0.7);
        ASSERT_EQ(gClient.mState, 2);
        // Drops what earlier cases and the connecting itself recorded; otherwise an old "Bad
        // server message" would satisfy the next check.
        mSys.mfClear();
        gLinkCalls.clear();
    }
    bool Called(const std::string& what) { return LinkCalls().find(what) != std::string::npos; }
};

// A small object for snapshots that differs only in its id and x position. trType has to be an
// accepted trajectory type: 1 is, while 7 and -1 make the whole message bad.
SObjectState Obj(int id, float x)
{
    SObjectState s = {};
    s.Id = id;
    s.tPos.trBase[0] = x;
    s.tPos.trType = 1;
    s.eEvent = 32;
    return s;
}

// ---------------------------------------------------------------- ops

TEST_F(Parser, PrintsTakeTheirLevelLocalisedKeysAndNoFormat)
{
    // The levels 3, 5 and 20 are kept, while 1, 2, 15 and 77 are printed at 5. An unknown $key$
    // prints as its name without the dollar signs. The literal is split after \xFE because the hex
    // escape would otherwise take in the "af" of "after".
    struct { int level; const char* text; int printedLevel; const char* printed; } cases[] = {
        { 5, "a $NoSuchKey$ b\xFE" "after", 5, "a NoSuchKey b\n" },
        { 3, "open $key", 3, "open key" },
        { 1, "%s%n%s", 5, "%s%n%s" },            // a fatal level and a format: neither takes effect
        { 2, "two", 5, "two" },
        { 15, "fault", 5, "fault" },
        { 77, "odd", 5, "odd" },
        { 20, "centre", 20, "centre" },
    };
    for (auto& c : cases)
    {
        mSys.mfClear();
        CMsg m;
        m.Byte(4).Byte(1).Byte(c.level).Str(c.text);
        Parse(m);
        EXPECT_TRUE(mSys.mfSaid(c.printedLevel, c.printed)) << c.text << "\n" << mSys.mfLevelled();
        EXPECT_FALSE(Disconnected());
    }
}

// The texts the shipped Strings.ini gives, entered as its loader enters them.
int EnterText(void*, const char* key, int length, const char* value)
{
    // Entries with no key or no text are passed over; the others are stored under the index of
    // their key's name.
    if (key && value && length > 0)
        gLocalizedStrings.mfSet(CName(key, NAME_ADD).mnIndex, key, value, length);
    return 0;
}

// The obituary and kill prints as the server sends them read as words with
// the shipped texts.
TEST_F(Parser, TheServersObituariesReadAsWordsWithTheShippedTexts)
{
    // The directory with the shipped data comes from the environment. It is checked with an ASSERT
    // because building a std::string from a null pointer is undefined.
    const char* source = getenv("NORVA_SOURCE");
    ASSERT_NE(source, nullptr);
    CIniFile strings((std::string(source) + "/Data/Strings.ini").c_str(), ';');
    strings.mfEnumKeys("English", EnterText, nullptr);
    struct { const char* sent; const char* shown; } cases[] = {
        { "$NMOD2$ Bob   $NMOD3$ Ann   $NMOD4$ $NMODC3$\n", "Killed: Bob   by Ann   with the machine gun\n" },
        { "$NMOD2$ Bob   $NMOD3$ Ann   $NMOD4$ $MOD17$\n", "Killed: Bob   by Ann   with a telefrag\n" },
        { "Bob $MOD1$\n", "Bob died\n" },
        { "Bob $MOD19$\n", "Bob killed himself\n" },
        { "$YKld$ 'Ann'\n", "You were killed by 'Ann'\n" },
    };
    for (auto& c : cases)
    {
        mSys.mfClear();
        CMsg m;
        m.Byte(4).Byte(1).Byte(5).Str(c.sent);
        Parse(m);
        EXPECT_TRUE(mSys.mfSaid(5, c.shown)) << c.sent << "\n" << mSys.mfLevelled();
    }
    // The text table is global; left filled, its words would replace keys in the tests that
    // follow.
    gLocalizedStrings.mfClear();
}

TEST_F(Parser, ServerCommandsRunOnlyWhenMarkedForTheServer)
{
    gClient.mSignon = 3;
    gnQuitRequest = 0;
    CMsg m;
    // Three commands in one text, split by a semicolon and by line ends. The first two have no
    // effect, and the sign-on stage falling from 3 to 0 shows that reconnect still ran after them.
    m.Byte(5).Str("quit; cl_Name evil\nreconnect\n");
    Parse(m);
    EXPECT_EQ(gnQuitRequest, 0);
    EXPECT_TRUE(mSys.mfSaid("\"quit\" can't be run by the server\n"));
    EXPECT_STRNE(cl_Name.mpString, "evil");
    EXPECT_EQ(gClient.mSignon, 0) << "reconnect signs on again";
}

TEST_F(Parser, SignOnStagesQueueTheirCommandsInOrder)
{
    strcpy(gClient.mSpawnParams, "s=3 t=1");
    cl_Name.mfSet("Ann");
    cl_Color.mfSet("2");
    std::vector<std::string> all;
    // The list repeats stage 1 and goes back from 3 to 2. Neither adds a text: the five queued
    // commands come from the first arrival of stages 1, 2 and 3.
    for (int stage : { 1, 1, 2, 3, 2 })
    {
        CMsg m;
        m.Byte(19).Byte(stage);
        Parse(m);
        for (auto& t : QueuedCommands())
            all.push_back(t);
        MSG_Clear(&gClient.mMessage);
    }
    std::vector<std::string> expect = { "prespawn", "name Ann\n", "color 2\n", "spawn s=3 t=1", "begin" };
    EXPECT_EQ(all, expect);
    EXPECT_EQ(gClient.mSignon, 3);
    CMsg active;
    active.Byte(19).Byte(4);
    Parse(active);
    EXPECT_EQ(gClient.mSignon, 3) << "only the first active snapshot makes the client active";
}

TEST_F(Parser, NewGameContextPutsAnActiveClientBackToPrimed)
{
    Parse(CMsg().GameContext());
    Parse(CMsg().Snapshot(1, 1, 0, 0));
    gClient.mSignon = 3;
    gClient.mfSetTime();
    ASSERT_EQ(gClient.mSignon, 4);
    Parse(CMsg().GameContext());                        // a new level: its snapshots are gone
    EXPECT_EQ(gClient.mSignon, 3);
    gClient.mfSetTime();                                // and the clock waits for a new one
    EXPECT_EQ(gClient.mSignon, 3);
}

TEST_F(Parser, ScoreboardEntriesWaitForTheGameContext)
{
    gClientLink.mnLocalPlayer = 4;
    // Ops 8, 9, 10 and 15 all name entry 2 and merge into a single queue entry. Op 10 also names
    // object 4, the local player, so its score of 17 is copied to mnOwnScore at once.
    CMsg m;
    m.Byte(8).Byte(2).Str("Bob").Byte(9).Byte(2).Float(12.5f);
    m.Byte(10).Short(4).Byte(2).Short(17).Float(0.0567f);
    m.Byte(15).Byte(2).Byte(1).Short(4);
    Parse(m);
    CClientParse& p = gClient.mClParse;
    ASSERT_EQ(p.mnScoreQueue, 1);
    EXPECT_STREQ(p.mScoreQueue[0].name, "Bob");
    EXPECT_EQ(gClientLink.mnOwnScore, 17);
    Parse(CMsg().GameContext());
    ASSERT_TRUE(p.mbScoreTable);
    // The table has 56 entries here, so 55 is the last valid index; the test of malformed fields
    // sends 56.
    EXPECT_EQ(p.mnScoreEntries, 8 + 48);
    const SScoreEntry& e = p.mScores[2];
    EXPECT_STREQ(e.name, "Bob");
    EXPECT_EQ(e.enterTime, 12.5f);
    EXPECT_EQ(e.score, 17);
    // Sent in seconds and kept in whole milliseconds: 0.0567 gives 56.7, cut to 56.
    EXPECT_EQ(e.ping, 56);
    EXPECT_EQ(e.team, 1);
    EXPECT_EQ(e.clientNum, 4);
}

TEST_F(Parser, SoundsMapTheirSlotAndObject)
{
    Parse(CMsg().GameContext({ "maps/box.nlv" }, { "a.wav", "bb.wav" }));
    // Slot 0 means no sound, so two names make a table of 3, and the slots 1 and 2 lead to the
    // handles 105 and 106.
    ASSERT_EQ(gClient.mnSounds, 3);
    gLinkCalls.clear();
    struct { int flags; int slot; int object; const char* expect; } cases[] = {
        { 0x80 | 0x1 | 0x8 | 0x20 | 0x40, 2, 5,
          "object 5\nplay 106 ch 8 obj 5 flags 0xe9 o 1 2 3 v 0 0 0 t 0 0 0 loop 64 vol 32\n" },
        { 0, 1, 0, "play 105 ch -1 obj -1 flags 0 o 0 0 0 v 0 0 0 t 0 0 0 loop -1 vol -1\n" },
        { 0x80, 1, 2000, "play 105 ch -1 obj -1 flags 0x80" },     // outside the object table
        { 0, 3, 0, "" },                                            // past the table: nothing
        { 0, 0, 0, "" },                                            // no sound
        { 0, -5, 0, "" },
    };
    for (auto& c : cases)
    {
        gLinkCalls.clear();
        CMsg m;
        m.Byte(11).Byte(c.flags).Short(c.slot);
        // The flags say which fields follow, in this order: 0x80 the object, 0x1 the origin, 0x8
        // the channel, 0x20 the volume, 0x40 the loop value. The parser has to read the same ones,
        // or every later op starts at the wrong byte.
        if (c.flags & 0x80) m.Short(c.object);
        if (c.flags & 0x1) { float v[3] = { 1, 2, 3 }; gNet.mfMSG_WriteVector(&m.mBuf, v); }
        if (c.flags & 0x8) m.Byte(8);
        if (c.flags & 0x20) m.Byte(32);
        if (c.flags & 0x40) m.Byte(64);
        Parse(m);
        if (!*c.expect)
            EXPECT_EQ(LinkCalls(), "") << c.slot;
        else
            EXPECT_EQ(LinkCalls().substr(0, strlen(c.expect)), c.expect) << c.slot;
    }
    gLinkCalls.clear();
    CMsg stop;
    // Three ops in one message: a stop for object 5, a sound by name with volume 200, and a name
    // that leaves its directory. The last gets a warning and the connection stays.
    stop.Byte(12).Byte(0xC0).Short(5).Byte(9);
    stop.Byte(13).Byte(0x20).Str("hit.wav").Byte(200);
    stop.Byte(13).Byte(0).Str("../../etc/x.wav");
    Parse(stop);
    EXPECT_EQ(LinkCalls(), "stop 0 5 0xc0 9\nsound hit.wav forced\n"
                           "play 107 ch 0 obj 0 flags 0x2028 o 0 0 0 v 0 0 0 t 0 0 0 loop -1 vol 200\n");
    EXPECT_TRUE(mSys.mfSaid(3, "Refused sound name"));
    EXPECT_FALSE(Disconnected());
}

CVariable cg_TestServerVar = { "cg_TestServerVar", "1", 0 };
CVariable cl_TestUserVar = { "cl_TestUserVar", "a", VF_USERINFO };

TEST_F(Parser, ServerVariablesSkipTheUsersOwnAndTheGuardedOnes)
{
    if (!cg_TestServerVar.mfIsRegistered()) cg_TestServerVar.mfRegister();
    if (!cl_TestUserVar.mfIsRegistered()) cl_TestUserVar.mfRegister();
    int crypt = gClient.mChannel->mbCryptAllowed;
    CMsg m;
    // A list of name\value pairs. Only the first is applied: cl_TestUserVar is marked VF_USERINFO,
    // Developer and net_crypt are guarded, and nope has no value, which gives a warning.
    m.Byte(16).Str("cg_TestServerVar\\5\\cl_TestUserVar\\b\\Developer\\3\\net_crypt\\0\\nope\\");
    Parse(m);
    EXPECT_EQ(cg_TestServerVar.mnValue, 5);
    EXPECT_STREQ(cl_TestUserVar.mpString, "a");
    EXPECT_EQ(DeveloperLevel(), 0);
    EXPECT_EQ(gClient.mChannel->mbCryptAllowed, crypt) << "net_crypt is cheat-protected at Developer 0";
    EXPECT_TRUE(mSys.mfSaid(3, "Can't parse vars (Missing value for variable 'nope')\n"));
    cg_TestServerVar.mfSet("1");
}

TEST_F(Parser, OtherOpsReachTheirReceivers)
{
    // Each entry pairs the bytes of an op with the effect to look for, often a line written by the
    // link doubles. Protocol 7 is accepted here, while 8 is among the malformed messages.
    struct { const char* name; std::function<void(CMsg&)> write; std::function<bool()> check; } cases[] = {
        { "no-op", [](CMsg& m) { m.Byte(1); }, [] { return !gClient.mClParse.mbBad; } },
        { "protocol", [](CMsg& m) { m.Byte(3).Long(7); }, [] { return gClient.mState == 2; } },
        { "light style", [](CMsg& m) { m.Byte(7).Byte(255).Str("azm"); }, [&] { return Called("style 255 azm"); } },
        { "pause", [](CMsg& m) { m.Byte(18).Byte(1); }, [&] { return gClientLink.mbPaused == 1 && Called("cd 1"); } },
        { "centre", [](CMsg& m) { m.Byte(20).Str("Go"); }, [&] { return Called("centre Go 0"); } },
        { "timed centre", [](CMsg& m) { m.Byte(21).Float(3).Str("Wait"); }, [&] { return Called("centre Wait 3"); } },
        { "intermission", [](CMsg& m) { m.Byte(22).Str("Won").Short(16); },
          [&] { return Called("mission 1") && !strcmp(gClientLink.mpIntermission, "Won"); } },
        { "failed", [](CMsg& m) { m.Byte(22).Str("Lost").Short(32); }, [&] { return Called("mission 0"); } },
        { "align", [](CMsg& m) { m.Byte(27).Byte(1); }, [] { return gClient.mState == 2; } },
        { "fragments", [](CMsg& m) {
              // The cut after 3 bytes falls inside the text, behind the op byte and "jo". Op 24
              // stores a piece and op 25 adds the last one, and only then can the joined message
              // be parsed.
              CMsg inner;
              inner.Byte(20).Str("joined");
              m.Byte(24).Short(3).Raw(inner.mData.data(), 3);
              m.Byte(25).Short(inner.Size() - 3).Raw(inner.mData.data() + 3, inner.Size() - 3);
          }, [&] { return Called("centre joined 0"); } },
    };
    for (auto& c : cases)
    {
        gLinkCalls.clear();
        CMsg m;
        c.write(m);
        Parse(m);
        EXPECT_TRUE(c.check()) << c.name << "\n" << LinkCalls() << mSys.mText;
        EXPECT_FALSE(Disconnected()) << c.name;
    }
}

TEST_F(Parser, ServerDisconnectAndIllegibleOpsEndTheMessage)
{
    CMsg m;
    // An op without a known layout has no known length, so reading cannot go on; the centre text
    // after it must have no effect.
    m.Byte(14).Byte(20).Str("never");
    Parse(m);
    EXPECT_TRUE(mSys.mfSaid(13, "Illegible server message\n"));
    EXPECT_FALSE(Called("centre never"));

    CMsg d;
    d.Byte(2).Byte(20).Str("never");
    Parse(d);
    EXPECT_TRUE(mSys.mfSaid(5, "Server disconnected\n"));
    EXPECT_TRUE(Disconnected());
    EXPECT_TRUE(Called("clearmemory 0\nmenu 1\n"));
    EXPECT_FALSE(Called("centre never"));
    EXPECT_EQ(gClient.mDemoLoop, -1);
}

// ---------------------------------------------------------------- game context

TEST_F(Parser, GameContextLoadsItsListsThenThePendingNames)
{
    CMsg early;
    // Names that arrive before the game context are held back. The empty one and the one with ".."
    // do not appear among the loads further down.
    early.Byte(28).Str("models/late.nmd").Byte(29).Str("late.wav").Byte(28).Str("").Byte(28).Str("../up.nmd");
    Parse(early);
    EXPECT_EQ(LinkCalls(), "");
    Parse(CMsg().GameContext({ "maps/box.nlv", "models/a.nmd" }, { "s.wav" }));
    EXPECT_FALSE(Disconnected()) << mSys.mText;
    EXPECT_TRUE(mSys.mfSaid(14, "GameContext packet received.\n"));
    EXPECT_TRUE(Called("newgame\nmodel <default>\nmodel maps/box.nlv\nworldmodel 2\nmodel models/a.nmd\nmodel models/late.nmd\n"
                       "sound s.wav\nsound late.wav\neffector textures/sky 2\nsetworld\nfog linear 0.5 0.25 0 100\n"))
        << LinkCalls();
    // Slot 0 is the default model, followed by the two names of the context and the one that
    // waited. The sounds count the same way, with slot 0 empty.
    EXPECT_EQ(gClient.mnModels, 4);
    EXPECT_EQ(gClient.maModels[3], 4);       // slot 3: the fourth name loaded
    EXPECT_EQ(gClient.mnSounds, 3);
    EXPECT_EQ(gClient.maSounds[0], 0);
    EXPECT_EQ(gClient.mnEffectors, 1);
    EXPECT_EQ(gClient.mChannel->mnKind, 1);

    gLinkCalls.clear();                                 // afterwards a name loads at once
    CMsg later;
    later.Byte(28).Str("models/b.nmd").Byte(29).Str("b.wav");
    Parse(later);
    EXPECT_EQ(LinkCalls(), "model models/b.nmd\nsound b.wav\n");
    EXPECT_EQ(gClient.mnModels, 5);
}

TEST_F(Parser, GameContextKeepsTheTablesWithinTheirSize)
{
    std::vector<std::string> models = { "maps/box.nlv" };
    // With the world and the default model this makes 302 names for 256 slots. The excess is
    // dropped with a warning, not treated as a broken message.
    for (int i = 0; i < 300; i++)
        models.push_back("m" + std::to_string(i));
    Parse(CMsg().GameContext(models));
    EXPECT_FALSE(Disconnected());
    EXPECT_EQ(gClient.mnModels, 256);
    EXPECT_TRUE(mSys.mfSaid(3, "Too many precache names"));
}

TEST_F(Parser, ServerSetVariablesComeBackAtTheNextGameContext)
{
    // Static, because the variable stays registered after this function returns.
    static CVariable cg_TestFog = { "cg_TestFog", "2", 0 };
    if (!cg_TestFog.mfIsRegistered()) cg_TestFog.mfRegister();
    // Writes the game context by hand, since this test needs server variables in it: a count, then
    // that many name and value pairs. Null leaves the list empty.
    auto Context = [&](const char* value) {
        CMsg m;
        m.Byte(6).Float(7.0f).Short(0).Byte(4).Byte(2).Long(1).Str("box").Str("<default>").Str("maps/box.nlv").Str("").Str("").Long(0);
        m.Short(value ? 2 : 0);
        if (value)
            m.Str("cg_TestFog").Str(value).Str("Developer").Str("9");
        m.Str("none").Float(0).Float(0).Float(0).Float(0);
        return m.Bytes();
    };
    Parse(Context("7"));
    EXPECT_EQ(cg_TestFog.mnValue, 7);
    EXPECT_EQ(DeveloperLevel(), 0);
    InstallLinkDoubles();
    // This context names no variables, so what the first one set must be undone: 7 goes back to 2.
    Parse(Context(nullptr));
    EXPECT_EQ(cg_TestFog.mnValue, 2) << "the client's own value is back";
}

TEST_F(Parser, GameContextFailuresEndTheMessage)
{
    CMsg v6;
    // The version comes first in the message and decides whether the rest can be read, so version
    // 6 stops the parser before the centre text.
    v6.Byte(6).Float(6.0f).Byte(20).Str("never");
    Parse(v6);
    EXPECT_TRUE(mSys.mfSaid(13, "Server returned version 6.000000, not 7.000000"));
    EXPECT_FALSE(Called("centre never"));
}

// ---------------------------------------------------------------- snapshots

TEST_F(Parser, SnapshotWithoutDeltaUsesZerosAndMarksItsAreas)
{
    gClient.mRealTime = 33;
    Parse(CMsg().Snapshot(5, 2.5f, 0, 0x1, { Obj(3, 30), Obj(9, 90) }));
    const SClientSnapshot& s = gClient.mClParse.mLastPacket;
    EXPECT_EQ(s.bValid, 1);
    EXPECT_EQ(s.messageNum, 5);
    EXPECT_EQ(s.deltaNum, -1);
    // 0x1 was given to the message; 0x8 is also set here, and the next test finds it clear when
    // the areas match those of the delta frame.
    EXPECT_EQ(s.flags, 0x1 | 0x8);
    EXPECT_EQ(s.serverTime, 2.5f);
    EXPECT_EQ(s.ps.origin[0], 5.0f);
    EXPECT_EQ(s.numObjects, 2);
    EXPECT_EQ(s.areas[3], 0xF3);
    EXPECT_EQ(gClient.mNewSnapshot, 1);
    EXPECT_EQ(gClient.mLastMessageTime, 33);
    SClientFrame* f = new SClientFrame;
    ASSERT_EQ(gClient.mClParse.mfGetSnapshot(5, f), 1);
    EXPECT_EQ(f->numObjects, 2);
    EXPECT_EQ(f->objects[1].Id, 9);
    EXPECT_EQ(f->objects[1].tPos.trBase[0], 90.0f);
    delete f;
}

TEST_F(Parser, DeltaSnapshotKeepsChangesAndRemovesObjects)
{
    std::vector<SObjectState> first = { Obj(2, 20), Obj(4, 40), Obj(6, 60) };
    Parse(CMsg().Snapshot(10, 1, 0, 0, first));
    std::vector<SObjectState> second = { Obj(2, 20), Obj(4, 44), Obj(8, 80) };   // 6 removed, 8 new
    // The 1 after the time is the distance back, so 11 - 1 = 10 is the delta frame. Object 2 is
    // carried over, 4 is changed, 6 is dropped and 8 starts from its base state.
    Parse(CMsg().Snapshot(11, 1.1f, 1, 0, second, &first));
    const SClientSnapshot& s = gClient.mClParse.mLastPacket;
    EXPECT_EQ(s.deltaNum, 10);
    EXPECT_EQ(s.flags & 0x8, 0) << "the same areas as the delta frame";
    EXPECT_EQ(s.ps.origin[0], 11.0f);
    SClientFrame* f = new SClientFrame;
    ASSERT_EQ(gClient.mClParse.mfGetSnapshot(11, f), 1);
    ASSERT_EQ(f->numObjects, 3);
    EXPECT_EQ(f->objects[0].tPos.trBase[0], 20.0f);
    EXPECT_EQ(f->objects[1].tPos.trBase[0], 44.0f);
    EXPECT_EQ(f->objects[2].Id, 8);
    delete f;
    EXPECT_FALSE(mSys.mfSaid(3, "Delta"));
}

TEST_F(Parser, OldDeltaParsesWithWarningsButOldFramesAreGone)
{
    std::vector<SObjectState> objs = { Obj(1, 1) };
    Parse(CMsg().Snapshot(100, 1, 0, 0, objs));
    Parse(CMsg().Snapshot(132, 1.5f, 0, 0, objs));      // takes frame 100's place in the ring
    // 140 - 40 = 100, but 132 lies 32 numbers later and holds that slot now. The parser warns and
    // still reads the snapshot to its end, which keeps the read position right.
    Parse(CMsg().Snapshot(140, 2, 40, 0, objs, &objs));
    EXPECT_FALSE(Disconnected());
    EXPECT_TRUE(mSys.mfSaid(3, "Delta frame too old\n")) << mSys.mText;
    EXPECT_EQ(gClient.mClParse.mLastPacket.messageNum, 140);
    SClientFrame* f = new SClientFrame;
    EXPECT_EQ(gClient.mClParse.mfGetSnapshot(100, f), 0) << "40 behind";
    EXPECT_EQ(gClient.mClParse.mfGetSnapshot(140, f), 1);
    EXPECT_EQ(gClient.mClParse.mfGetSnapshot(120, f), 0) << "a number that was never received";
    delete f;
}

TEST_F(Parser, PartlyReadByteAfterASnapshotIsSkipped)
{
    CMsg aligned;
    aligned.Snapshot(3, 1, 0, 0, { Obj(5, 1) });
    // The snapshot can end in the middle of a byte. The writer pads to the next one, and the
    // parser has to skip the same bits, or op 20 would be read from shifted bits.
    gNet.mfMSG_WriteAlign(&aligned.mBuf);
    aligned.Byte(20).Str("next");
    Parse(aligned);
    EXPECT_TRUE(Called("centre next 0")) << mSys.mText;
    EXPECT_FALSE(Disconnected());
}

TEST_F(Parser, ManyObjectsAreCutToWhatAFrameHolds)
{
    std::vector<SObjectState> objs;
    for (int i = 1; i <= 300; i++)
        objs.push_back(Obj(i, (float)i));
    Parse(CMsg().Snapshot(1, 1, 0, 0, objs));
    // The packet keeps the true count; the limit applies when mfGetSnapshot copies the objects
    // out. The ids rise from 1, as a snapshot with unordered ids would be refused.
    EXPECT_EQ(gClient.mClParse.mLastPacket.numObjects, 300);
    SClientFrame* f = new SClientFrame;
    ASSERT_EQ(gClient.mClParse.mfGetSnapshot(1, f), 1);
    EXPECT_EQ(f->numObjects, 256);
    EXPECT_TRUE(mSys.mfSaid(3, "CClientParse::mfGetSnapshot: truncated 300 objects to 256\n"));
    delete f;
}

TEST_F(Parser, BaseStatesAreTheDeltaBaseOfNewObjects)
{
    SObjectState base = Obj(7, 70);
    base.icolor = 3;
    CMsg m;
    m.Byte(17);
    SObjectState zero = {};
    gNet.mfMSG_WriteDeltaObject(&m.mBuf, &zero, &base, 1);
    Parse(m);
    EXPECT_EQ(gClient.mClParse.mBaseStates[7].icolor, 3);
    // a snapshot sends object 7 unchanged against its base state
    CMsg s;
    s.Byte(26).Long(1).Float(1).Byte(0).Byte(0);
    PlayerState ps = {};
    gNet.mfMSG_WriteDeltaPlayerState(&s.mBuf, &ps, &ps);
    // Object 7 in ten bits, two zero bits for kept and unchanged, then id 0 as the end of the
    // list. No field value is sent, so an icolor of 3 can only come from the base state.
    s.Bits(7, 10).Bits(0, 1).Bits(0, 1).Bits(0, 10).Byte(0);
    Parse(s);
    SClientFrame* f = new SClientFrame;
    ASSERT_EQ(gClient.mClParse.mfGetSnapshot(1, f), 1);
    ASSERT_EQ(f->numObjects, 1);
    EXPECT_EQ(f->objects[0].icolor, 3);
    delete f;
}

// ---------------------------------------------------------------- broken messages

// Every cut of each message inside its fields is a broken message.
TEST_F(Parser, MessagesCutInsideAFieldAreBad)
{
    // Each message holds a single op. With two, a cut between them would leave a shorter but whole
    // message and the test would fail.
    std::vector<std::pair<const char*, std::vector<unsigned char>>> messages;
    auto Add = [&](const char* name, CMsg& m) { messages.push_back({ name, m.Bytes() }); };
    CMsg print; print.Byte(4).Byte(1).Byte(5).Str("hello"); Add("print", print);
    CMsg cmd; cmd.Byte(5).Str("reconnect"); Add("command", cmd);
    CMsg score; score.Byte(10).Short(1).Byte(2).Short(3).Float(0.5f); Add("score", score);
    CMsg sound; sound.Byte(11).Byte(0x80 | 0x1 | 0x8).Short(1).Short(4).Float(1).Float(2).Float(3).Byte(9); Add("sound", sound);
    CMsg vars; vars.Byte(16).Str("a\\b\\"); Add("vars", vars);
    CMsg stage; stage.Byte(19).Byte(2); Add("stage", stage);
    CMsg frag; frag.Byte(24).Short(4).Byte(1).Byte(2).Byte(3).Byte(4); Add("fragment", frag);
    CMsg snap; snap.Snapshot(2, 1, 0, 0, { Obj(3, 1), Obj(4, 2) }); Add("snapshot", snap);
    CMsg ctx; ctx.GameContext({ "maps/box.nlv", "models/x.nmd" }, { "a.wav" }); Add("game context", ctx);
    for (auto& [name, bytes] : messages)
        for (size_t cut = 1; cut < bytes.size(); cut++)
        {
            // Every cut has to end in a disconnect, so each needs a new connection. The cuts run
            // from 1 byte to one less than the whole; the two-byte stage message has just one.
            Reconnect();
            InstallLinkDoubles();
            Parse(std::vector<unsigned char>(bytes.begin(), bytes.begin() + cut));
            EXPECT_TRUE(SaidBad()) << name << " cut at " << cut << "\n" << mSys.mText;
            EXPECT_TRUE(Disconnected()) << name << " cut at " << cut;
        }
}

TEST_F(Parser, HostileFieldsEndTheConnection)
{
    // Fields that hold values or lengths the parser must refuse. Object ids have to rise strictly,
    // so 5 after 5 is as bad as 3 after 9, and times have to be finite.
    struct { const char* name; std::function<void(CMsg&)> write; } cases[] = {
        { "protocol", [](CMsg& m) { m.Byte(3).Long(8); } },
        { "fragment negative", [](CMsg& m) { m.Byte(24).Short(-1); } },
        { "fragment past the message", [](CMsg& m) { m.Byte(24).Short(100).Byte(1); } },
        { "last fragment past the receive buffer", [](CMsg& m) {
              // Each half fits, and the fragment buffer takes even 63000 bytes in the next test;
              // it is the joined 60000 that exceeds the receive buffer.
              std::vector<unsigned char> chunk(30000, 1);
              m.Byte(24).Short(30000).Raw(chunk.data(), 30000);
              m.Byte(25).Short(30000).Raw(chunk.data(), 30000);
          } },
        { "negative message number", [](CMsg& m) { m.Byte(26).Long(-5).Float(1).Byte(0).Byte(0); } },
        { "non-finite time", [](CMsg& m) { m.Byte(26).Long(1).Float(NAN).Byte(0).Byte(0); } },
        { "infinite time", [](CMsg& m) { m.Byte(26).Long(1).Float(INFINITY).Byte(0).Byte(0); } },
        { "objects out of order", [](CMsg& m) { m.Snapshot(1, 1, 0, 0, { Obj(5, 1), Obj(5, 2) }); } },
        { "objects going back", [](CMsg& m) { m.Snapshot(1, 1, 0, 0, { Obj(9, 1), Obj(3, 2) }); } },
        { "trajectory type", [](CMsg& m) { SObjectState o = Obj(2, 1); o.tPos.trType = 7; m.Snapshot(1, 1, 0, 0, { o }); } },
        { "angle trajectory type", [](CMsg& m) { SObjectState o = Obj(2, 1); o.tAngles.trType = -1; m.Snapshot(1, 1, 0, 0, { o }); } },
        { "base state trajectory", [](CMsg& m) {
              // A base state is what new objects start from, so a bad type accepted here would
              // reach later snapshots without being sent again.
              SObjectState o = Obj(2, 1), z = {};
              o.tPos.trType = 7;
              m.Byte(17);
              gNet.mfMSG_WriteDeltaObject(&m.mBuf, &z, &o, 1);
          } },
        { "areas", [](CMsg& m) { m.Snapshot(1, 1, 0, 0, {}, nullptr, 64); } },
        { "max clients", [](CMsg& m) { m.GameContext({ "maps/box.nlv" }, {}, 0); } },
        { "level is not a BSP", [](CMsg& m) { m.GameContext({ "" }); } },
        { "score entry past the table", [](CMsg& m) { m.GameContext(); m.Byte(9).Byte(8 + 48).Float(1); } },
        { "score queue overflow", [](CMsg& m) { for (int i = 0; i < 129; i++) m.Byte(9).Byte(i).Float(1); } },
    };
    for (auto& c : cases)
    {
        Reconnect();
        InstallLinkDoubles();
        CMsg m;
        c.write(m);
        Parse(m);
        EXPECT_TRUE(SaidBad()) << c.name << "\n" << mSys.mText;
        EXPECT_TRUE(Disconnected()) << c.name;
        if (!Disconnected())
            gClient.mfDisconnect("Remove", 0);
        CClientParse& p = gClient.mClParse;
        // Cleared by hand so that queued scores, a score table or stored fragments of one case
        // cannot change the outcome of the next.
        p.mnScoreQueue = 0;
        p.mbScoreTable = 0;
        p.mnFragment = 0;
    }
}

TEST_F(Parser, FragmentsAcrossMessagesStayWithinTheirBuffer)
{
    std::vector<unsigned char> chunk(7000, 1);
    CMsg m;
    // 9 * 7000 = 63000 bytes still fit and stay stored between messages. The tenth piece would
    // make 70000 and has to be refused.
    for (int i = 0; i < 9; i++)
        m.Byte(24).Short(7000).Raw(chunk.data(), 7000);
    Parse(m);
    EXPECT_FALSE(Disconnected());
    EXPECT_EQ(gClient.mClParse.mnFragment, 63000);
    CMsg more;
    more.Byte(24).Short(7000).Raw(chunk.data(), 7000);
    Parse(more);
    EXPECT_TRUE(SaidBad());
    EXPECT_TRUE(Disconnected());
}

TEST_F(Parser, LostConnectionIsNotParsed)
{
    gNet.mfCloseSocket(gClient.mChannel);              // the network layer lost it
    EXPECT_EQ(gClient.mfReadPackets(), 1);
    EXPECT_TRUE(mSys.mfSaid(13, "lost server connection\n"));
    // The socket was closed by hand above, so the pointer is cleared before TearDown can use it
    // again.
    gClient.mChannel = nullptr;
}

} // namespace
