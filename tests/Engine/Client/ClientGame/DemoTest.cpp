// Demos through a listen server in one process: a recorded game played back
// gives the parser the same snapshots; timed demos, the loop and the demo
// files' hostile records.
#include "ListenFixture.h"
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <map>
#include <vector>
#include "TempDir.h"
#include "Engine/App/RealNorvaApp.h"
#include "System/Win32/SystemDriver.h"

namespace {

// A snapshot together with its own copies of the objects it refers to. The parser holds objects in
// one ring shared by its snapshots, so a snapshot kept without them would later point at slots
// that newer ones have overwritten.
struct SKept
{
    SClientSnapshot           mSnap;
    std::vector<SObjectState> mObjects;
};

class Demos : public ListenServer
{
protected:
    CTempDir mDir{ "norva-demos-" };

    void SetUp() override
    {
        ListenServer::SetUp();
        snprintf(gszDemosPath, sizeof gszDemosPath, "%s", mDir.mfPath().c_str());
        // Minus one means the demo loop is stopped, so the end of a playback opens no further
        // demo. The loop test sets 0 itself before it uses startdemos.
        gClient.mDemoLoop = -1;
        gClient.mDemoNames[0][0] = 0;
        gClient.mfResetKeepSettings();
        gcCLG.mFrameValid = 0;
        if (!cv_maxFPS.mfIsRegistered())
            cv_maxFPS.mfRegister();
        // A known value, so that the timed demo test can tell the restored rate (72) from the one
        // forced during playback (999).
        SetVariable("maxFPS", "72");
        // No application here: the local server ends as its shutdown ends
        // it, its clients' connections back in the pool.
        gClientLink.mpfnShutdownServer = [] {
            // Clients are dropped while the server still counts as active; only then is the flag
            // cleared. The lambda captures nothing, as a plain function pointer requires, and
            // works on the globals.
            for (int i = 0; i < gServer.mnMaxClients; i++)
                if (gServer.mpClients[i].mbInUse)
                    gServer.mfDropClient(&gServer.mpClients[i], 1, "Dropped due to shutdown server");
            gServer.mbActive = 0;
        };
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test at once, perhaps in the middle of a recording, so the file
        // is closed here before the disconnect and before mDir goes.
        if (gClient.mRecording)
            gClient.mfStopRecord();
        gClient.mDemoLoop = -1;
        gClient.mfDisconnect("end", 0);
        gServer.mbActive = 0;
        // A rate forced by record outlives the stop command, and as a global it would otherwise
        // carry over into the next test.
        gnDemoFPS = 0;
        ListenServer::TearDown();
    }
    // The valid snapshots of the ring, by their number.
    void Keep(std::map<int, SKept>& kept)
    {
        // Meant to run after each frame, before the ring reuses its slots. The first copy of a
        // message number wins, so a snapshot that stays in the ring over several frames is stored
        // once.
        const CClientParse& p = gClient.mClParse;
        for (const SClientSnapshot& s : p.mSnapshots)
        {
            if (!s.bValid || kept.count(s.messageNum))
                continue;
            SKept k{ s, {} };
            // parseObjectsNum is a running count, and the mask turns it into a ring index. A run
            // that starts at index CL_PARSE_MASK goes on at index 0, so the objects can't be
            // copied as one block.
            for (int i = 0; i < s.numObjects; i++)
                k.mObjects.push_back(p.mObjects[(s.parseObjectsNum + i) & CL_PARSE_MASK]);
            kept[s.messageNum] = k;
        }
    }
    // Records the box level with a short walk; the snapshots seen are kept.
    std::map<int, SKept> Record(const char* line)
    {
        std::map<int, SKept> kept;
        gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL);
        EXPECT_TRUE(gClient.mRecording) << mSys.mText;
        // Connecting takes a varying number of frames, with 200 as the limit. Snapshots are kept
        // from the first frame on, because the recording already runs and the playback may bring
        // these early ones back too.
        for (int i = 0; i < 200 && !gcCLG.mFrameValid; i++)
            Frame(), Keep(kept);
        EXPECT_TRUE(gcCLG.mFrameValid) << mSys.mText;
        CClientInput& in = gClient.mInput;
        // Frames 0 to 19 walk straight, 20 to 49 walk and turn, 50 to 59 walk straight again and
        // 60 to 79 stand still, which gives the snapshots both changing and unchanged states to
        // carry.
        for (int i = 0; i < 80; i++)
        {
            in.mMoveForward.mnState = i < 60 ? KB_DOWN : 0;
            in.mTurnLeft.mnState = i >= 20 && i < 50 ? KB_DOWN : 0;
            Frame();
            Keep(kept);
        }
        in.mMoveForward.mnState = in.mTurnLeft.mnState = 0;
        gCmd.mfExecuteString("stop", CMD_SOURCE_LOCAL);
        EXPECT_FALSE(gClient.mRecording);
        return kept;
    }
    // The game ends and every trace of it goes: the demo must bring all back.
    void Reset()
    {
        // Clearing the printed text comes last, so that what the disconnect prints can't satisfy a
        // later check on the playback's messages.
        gClient.mfDisconnect("reset", 0);
        gServer.mbActive = 0;
        gClient.mfResetKeepSettings();
        gcCLG.mFrameValid = 0;
        mSys.mfClear();
    }
    // Frames until the playback ends; the snapshots seen are kept.
    int PlayOut(std::map<int, SKept>& kept, int limit = 2000)
    {
        // The limit keeps a playback that never ends from hanging the test. Reaching it isn't
        // reported here, so callers check mPlaying afterwards.
        int frames = 0;
        while (gClient.mPlaying && frames < limit)
            Frame(), Keep(kept), frames++;
        return frames;
    }
    std::string Demo(const std::string& name) { return mDir / name; }
    void WriteDemo(const char* name, const std::vector<int>& words, const std::string& tail = "")
    {
        // Writes the words as four-byte integers in the machine's own order, then the tail as raw
        // bytes. The words { -1, 3 } with a three-byte tail give an 11-byte file: the header, a
        // record length of 3 and the record's data.
        FILE* f = fopen(Demo(std::string(name) + ".ndm").c_str(), "wb");
        for (int w : words)
            fwrite(&w, 4, 1, f);
        fwrite(tail.data(), 1, tail.size(), f);
        fclose(f);
    }
};

// Walks the played snapshots and looks each up in the recorded ones, so the recording may hold
// more than the demo brings back, but not the reverse. An ASSERT in here returns from this helper
// only; the calling test goes on.
void ExpectSame(const std::map<int, SKept>& recorded, const std::map<int, SKept>& played)
{
    // Without a minimum, a playback that produced nothing would pass the loop below.
    ASSERT_GT(played.size(), 30u);
    for (const auto& [num, p] : played)
    {
        auto r = recorded.find(num);
        ASSERT_NE(r, recorded.end()) << "snapshot " << num << " was not recorded";
        const SClientSnapshot& a = r->second.mSnap;
        const SClientSnapshot& b = p.mSnap;
        ASSERT_EQ(a.flags, b.flags) << num;
        ASSERT_EQ(a.serverTime, b.serverTime) << num;
        ASSERT_EQ(a.deltaNum, b.deltaNum) << num;
        ASSERT_EQ(a.numObjects, b.numObjects) << num;
        ASSERT_EQ(a.parseObjectsNum, b.parseObjectsNum) << num;
        ASSERT_EQ(memcmp(a.areas, b.areas, sizeof a.areas), 0) << num;
        // A comparison of bytes, not of values: floats must match bit for bit, and any padding
        // counts as well.
        ASSERT_EQ(memcmp(&a.ps, &b.ps, sizeof a.ps), 0) << num;
        ASSERT_EQ(r->second.mObjects.size(), p.mObjects.size());
        for (size_t i = 0; i < p.mObjects.size(); i++)
            ASSERT_EQ(memcmp(&r->second.mObjects[i], &p.mObjects[i], sizeof(SObjectState)), 0)
                << "snapshot " << num << " object " << i;
    }
}

TEST_F(Demos, ARecordedGamePlaysBackIntoTheSameSnapshots)
{
    const std::map<int, SKept> recorded = Record("record d1 box 15");
    EXPECT_TRUE(mSys.mfSaid(5, "Forcing FPS to 15\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "Completed demo\n"));
    EXPECT_EQ(gnDemoFPS, 15) << "the forced rate holds until a playback ends";
    EXPECT_EQ(gszDemoName, std::string("d1"));
    ASSERT_GT(recorded.size(), 40u);
    Reset();

    gCmd.mfExecuteString("play d1", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(gClient.mPlaying) << mSys.mText;
    EXPECT_EQ(gClient.mDemoHeader, -1);
    std::map<int, SKept> played;
    PlayOut(played);
    EXPECT_FALSE(gClient.mPlaying);
    EXPECT_EQ(gClient.mState, 1);
    EXPECT_EQ(gClient.mChannel, nullptr);
    EXPECT_EQ(gnDemoFPS, 0);
    EXPECT_TRUE(mSys.mfSaid(13, "Stop demo")) << mSys.mfLevelled();
    ExpectSame(recorded, played);
    // The last recorded snapshot came back too.
    EXPECT_EQ(played.rbegin()->first, recorded.rbegin()->first);
    // The demo is a seed of the playback's fuzz target.
    if (const char* dir = getenv("NORVA_DEMO_SEEDS"))
    {
        // The result is ignored because mkdir also fails when the folder already exists, and the
        // copy works then all the same.
        mkdir(dir, 0777);
        std::ifstream in(Demo("d1.ndm"), std::ios::binary);
        std::ofstream out(std::string(dir) + "/d1.ndm", std::ios::binary);
        out << in.rdbuf();
    }
}

TEST_F(Demos, ATimedDemoStepsTheClockPerFrameAndPutsMaxFpsBack)
{
    const std::map<int, SKept> recorded = Record("record d1 box");
    EXPECT_EQ(gnDemoFPS, 0);
    Reset();
    gCmd.mfExecuteString("timedemo d1", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(gClient.mTimeDemo);
    EXPECT_EQ(GetVariableValue("maxFPS"), 999);
    std::map<int, SKept> played;
    const int frames = PlayOut(played);
    EXPECT_FALSE(gClient.mTimeDemo) << mSys.mfLevelled();
    EXPECT_EQ(GetVariableValue("maxFPS"), 72);
    // The clock runs 0.05 s a drawn frame over the recorded span.
    int first = -1;
    // The map is ordered by message number, so this finds the earliest snapshot whose lowest flag
    // bit is clear. The timed span starts there, not at the first snapshot kept.
    for (const auto& [n, k] : recorded)
        if (!(k.mSnap.flags & 1))
        {
            first = n;
            break;
        }
    ASSERT_GE(first, 0);
    // With a span of 4 seconds the clock needs 4 / 0.05 = 80 steps; the check below allows two
    // frames either way for the ends.
    const double span = recorded.rbegin()->second.mSnap.serverTime - recorded.at(first).mSnap.serverTime;
    const int timed = gClient.mTimeDemoFrames;
    EXPECT_NEAR(timed, span / 0.05, 2) << "span " << span << " in " << frames << " frames";
    char report[80];
    // The printed count is one below mTimeDemoFrames: a counter of 81 is reported as "80 Frames,
    // ".
    snprintf(report, sizeof report, "%i Frames, ", timed - 1);
    EXPECT_NE(mSys.mfTextOf(4).find(report), std::string::npos) << mSys.mfTextOf(4);
    ExpectSame(recorded, played);
}

TEST_F(Demos, CommandsWithTheWrongArgumentsPrintTheirUsage)
{
    struct SCase
    {
        const char* mpLine;
        const char* mpUsage;
    } cases[] = {
        { "record", "Record <demoname> <map> [fps]\n" },
        { "record a b c d", "Record <demoname> <map> [fps]\n" },
        { "recordclient x", "RecordClient <demoname> <Serv addr> [fps]\n" },
        { "play", "Play <demoname> [aviname]: plays a demo\n" },
        { "play a b c", "Play <demoname> [aviname]: plays a demo\n" },
        { "timedemo", "Timedemo <demoname> [aviname]: plays a demo\n" },
    };
    for (const SCase& c : cases)
    {
        // Cleared for each case, since neighbouring cases expect the same usage text and an
        // earlier print would otherwise pass for a later one.
        mSys.mfClear();
        gCmd.mfExecuteString(c.mpLine, CMD_SOURCE_LOCAL);
        EXPECT_TRUE(mSys.mfSaid(5, c.mpUsage)) << c.mpLine << ": " << mSys.mfLevelled();
        EXPECT_FALSE(gClient.mRecording || gClient.mPlaying) << c.mpLine;
    }
    mSys.mfClear();
    gCmd.mfExecuteString("stop", CMD_SOURCE_LOCAL);
    EXPECT_EQ(mSys.mWindow, "Not recording a demo.\n");
}

TEST_F(Demos, NamesThatLeaveTheDemoFolderOpenNothing)
{
    // Covers a step to the parent folder, an absolute path and a climb of two levels, for reading
    // as well as for writing.
    for (const char* line : { "play ../d1", "play /etc/passwd", "timedemo ../../x", "record ../d2 box" })
    {
        mSys.mfClear();
        gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL);
        EXPECT_FALSE(gClient.mPlaying || gClient.mRecording) << line << ": " << mSys.mfLevelled();
    }
    EXPECT_FALSE(gServer.mbActive) << "a refused record starts no level";
}

TEST_F(Demos, HostileRecordsEndThePlaybackWithoutAnOverrun)
{
    // The files end after the header, promise 40 bytes but hold 3, give a length that is too large
    // or negative, or carry a whole record of just three bytes. That last tail is built with an
    // explicit length, because its zero bytes would end a C string.
    struct SCase
    {
        const char*      mpName;
        std::vector<int> mWords;
        std::string      mTail;
        const char*      mpSaid;       // level 13
    } cases[] = {
        { "header", { -1 }, "", "Stop demo" },
        { "short", { -1, 40 }, "abc", "Stop demo" },
        { "oversized", { -1, 9000 }, "", "CClient::mfGetMessage: Demo message > MAX_MSGLEN" },
        { "negative", { -1, -5 }, "", "CClient::mfGetMessage: Demo message > MAX_MSGLEN" },
        { "headless", { -1, 3 }, std::string("\x02\x00\x00", 3), "Stop demo" },
    };
    for (const SCase& c : cases)
    {
        WriteDemo(c.mpName, c.mWords, c.mTail);
        mSys.mfClear();
        char line[64];
        snprintf(line, sizeof line, "play %s", c.mpName);
        gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL);
        // The play command itself succeeds for every case; the bad record is met only in the
        // frames that follow.
        ASSERT_TRUE(gClient.mPlaying) << c.mpName;
        std::map<int, SKept> none;
        PlayOut(none, 20);
        EXPECT_FALSE(gClient.mPlaying) << c.mpName << ": " << mSys.mfLevelled();
        EXPECT_TRUE(mSys.mfSaid(13, c.mpSaid)) << c.mpName << ": " << mSys.mfLevelled();
        EXPECT_TRUE(none.empty());
    }
}

// The error path disconnects, which ends a playback: its "Stop demo" is
// then no error of its own (that would enter the error path again).
TEST_F(Demos, APlaybackEndedByTheErrorPathSaysSoWithoutAnError)
{
    WriteDemo("e1", { -1, 0 });
    gCmd.mfExecuteString("play e1", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(gClient.mPlaying);
    mSys.mfClear();
    // Set by hand to stand for the error path being under way while the disconnect ends the
    // playback. The whole printed output is then compared, so a second message or one at level 13
    // would fail.
    gnInError = 1;
    gClient.mfDisconnect("CClient::mfGetMessage: Demo message > MAX_MSGLEN", 0);
    gnInError = 0;
    EXPECT_FALSE(gClient.mPlaying);
    EXPECT_EQ(mSys.mfLevelled(), "5:Stop demo");
}

TEST_F(Demos, EmptyRecordsEndAFrameAndTheLoopPlaysItsNamesInTurn)
{
    WriteDemo("e1", { -1, 0, 0, 0 });
    WriteDemo("e2", { -1 });
    // Empty records end a recorded frame's reading, never the playback: it
    // reads on to the end of the file.
    gCmd.mfExecuteString("play e1", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(gClient.mPlaying);
    for (int i = 0; i < 5 && gClient.mPlaying; i++)
        Frame();
    EXPECT_FALSE(gClient.mPlaying);
    EXPECT_TRUE(mSys.mfSaid(13, "Stop demo"));
    EXPECT_FALSE(mSys.mfSaid("Bad server message")) << mSys.mfLevelled();

    // Nine names keep eight; the loop goes past a missing one's place.
    mSys.mfClear();
    gClient.mDemoLoop = 0;      // as at start-up: the loop has not been stopped
    // The ninth name has no file. It is cut off by the limit of eight, so the loop never tries to
    // open it.
    gCmd.mfExecuteString("startdemos e1 e2 e1 e2 e1 e2 e1 e2 e9", CMD_SOURCE_LOCAL);
    EXPECT_TRUE(mSys.mfSaid(5, "Max 8 demos in demoloop\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "8 demo(s) in loop\n"));
    EXPECT_EQ(gClient.mDemoNames[7], std::string("e2"));
    std::vector<std::string> opened;
    for (int i = 0; i < 60; i++)
    {
        // Only lines printed during this frame are searched, so each opening is collected once and
        // in order. Eight names put the ninth opening, opened[8], back at the first name.
        const size_t before = mSys.mPrinted.size();
        Frame();
        for (size_t j = before; j < mSys.mPrinted.size(); j++)
            if (mSys.mPrinted[j].text.rfind("Playing demo from", 0) == 0)
                opened.push_back(mSys.mPrinted[j].text);
    }
    ASSERT_GE(opened.size(), 9u) << mSys.mfLevelled();
    EXPECT_NE(opened[0].find("e1.ndm"), std::string::npos);
    EXPECT_NE(opened[1].find("e2.ndm"), std::string::npos);
    EXPECT_NE(opened[8].find("e1.ndm"), std::string::npos) << "wrapped after the eighth";
    EXPECT_FALSE(mSys.mfSaid(13, "Stop demo")) << "a running loop does not stop";

    // A play typed while the loop plays replaces the demo and leaves the loop be.
    mSys.mfClear();
    gCmd.mfExecuteString("play e1", CMD_SOURCE_LOCAL);
    EXPECT_TRUE(gClient.mPlaying);
    EXPECT_FALSE(mSys.mfSaid("Stop demo"));

    // stopdemo ends the loop; demos starts it again at place 1.
    gCmd.mfExecuteString("stopdemo", CMD_SOURCE_LOCAL);
    EXPECT_FALSE(gClient.mPlaying);
    EXPECT_EQ(gClient.mDemoLoop, -1);
    mSys.mfClear();
    // Places count from 0, so place 1 of the list given above is e2.
    gCmd.mfExecuteString("demos", CMD_SOURCE_LOCAL);
    Frame();
    EXPECT_TRUE(mSys.mfSaid("e2.ndm")) << mSys.mfLevelled();

    // A missing demo stops the loop.
    gCmd.mfExecuteString("stopdemo", CMD_SOURCE_LOCAL);
    // stopdemo left the loop at -1, so it is put back to 0 before startdemos, as above.
    gClient.mDemoLoop = 0;
    gCmd.mfExecuteString("startdemos e9 e1", CMD_SOURCE_LOCAL);
    // Cleared after the command, because the loop opens its demo in the next frame and the error
    // must come from there.
    mSys.mfClear();
    Frame();
    EXPECT_TRUE(mSys.mfSaid(5, "ERROR: couldn't open.\n")) << mSys.mfLevelled();
    EXPECT_EQ(gClient.mDemoLoop, -1);
    // One more frame shows that the loop doesn't move on to e1, which does exist.
    Frame();
    EXPECT_FALSE(gClient.mPlaying);
}

TEST_F(Demos, ManyPlaysLeaveNoFileOrConnectionOpen)
{
    WriteDemo("e1", { -1, 0 });
    int free = 0;
    for (SSocket* s = gNet.mpFreeSockets; s; s = s->mpNext)
        free++;
    // fcntl with F_GETFD fails on a descriptor that isn't open, so this counts the open ones among
    // the first 1024. The count is taken before the plays and compared with one taken after them.
    const int fds = [] {
        int n = 0;
        for (int fd = 0; fd < 1024; fd++)
            n += fcntl(fd, F_GETFD) != -1;
        return n;
    }();
    // Repeated so that a file or connection lost per play adds up, with each playback required to
    // end before the next starts.
    for (int i = 0; i < 40; i++)
    {
        gCmd.mfExecuteString("play e1", CMD_SOURCE_LOCAL);
        ASSERT_TRUE(gClient.mPlaying) << i << mSys.mText;
        for (int j = 0; j < 4 && gClient.mPlaying; j++)
            Frame();
        ASSERT_FALSE(gClient.mPlaying);
    }
    int after = 0;
    for (SSocket* s = gNet.mpFreeSockets; s; s = s->mpNext)
        after++;
    EXPECT_EQ(after, free);
    int fdsAfter = 0;
    for (int fd = 0; fd < 1024; fd++)
        fdsAfter += fcntl(fd, F_GETFD) != -1;
    EXPECT_EQ(fdsAfter, fds);
}

TEST_F(Demos, PlayingWhileRecordingClosesTheRecordingFirst)
{
    WriteDemo("e1", { -1, 0 });
    gCmd.mfExecuteString("record r1 box", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(gClient.mRecording);
    for (int i = 0; i < 10; i++)
        Frame();
    gCmd.mfExecuteString("play e1", CMD_SOURCE_LOCAL);
    EXPECT_FALSE(gClient.mRecording);
    EXPECT_TRUE(gClient.mPlaying);
    EXPECT_FALSE(gServer.mbActive) << "the demo takes the world over";
    // The recording ends with its one-byte disconnect record.
    FILE* f = fopen(Demo("r1.ndm").c_str(), "rb");
    ASSERT_TRUE(f);
    // The last record is a four-byte length of 1 followed by one byte of value 2: 01 00 00 00 02
    // in little-endian order. So last[0] is the length's low byte and last[4] the message itself.
    fseek(f, -5, SEEK_END);
    unsigned char last[5] = {};
    ASSERT_EQ(fread(last, 1, 5, f), 5u);
    fclose(f);
    EXPECT_EQ(last[0], 1);
    EXPECT_EQ(last[4], 2);
}

} // namespace
