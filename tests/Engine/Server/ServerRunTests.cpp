#include <algorithm>
#include <vector>
#include <cmath>
// Whole runs: a dedicated server on the sample levels and test clients in
// processes of their own, on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <map>
#include <sstream>
#include "NorvaLevel/LevelBuild.h"
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

using testing::HasSubstr;

namespace {

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

// One snapshot line of a client, by its keys.
struct SSnap
{
    int num = 0, d = 0, flags = 0, rel = 0, bytes = 0, written = 0;
    double at = 0;     // when the client had it
    double time = 0;   // the server's time of the snapshot
    float origin[3] = {};
    std::string objects;
};

std::vector<SSnap> Snapshots(const std::vector<std::string>& lines)
{
    std::vector<SSnap> out;
    for (const std::string& l : lines) {
        if (l.compare(0, 9, "snapshot ") != 0)
            continue;
        SSnap s;
        SClientLine c = ParseClientLine(l);
        s.num = (int)c.mfNumber("num");
        s.d = (int)c.mfNumber("d");
        s.flags = (int)c.mfNumber("flags");
        s.rel = (int)c.mfNumber("rel");
        s.bytes = (int)c.mfNumber("bytes");
        s.written = (int)c.mfNumber("written");
        s.at = c.mfNumber("at");
        s.time = c.mfNumber("time");
        s.objects = c.mfText("objects");
        c.mfVector("origin", s.origin);
        out.push_back(s);
    }
    return out;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& start)
{
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].compare(0, start.size(), start) == 0)
            return i;
    return lines.size();
}

bool Holds(const std::string& idList, int id)
{
    std::istringstream in(idList);
    std::string t;
    while (std::getline(in, t, ','))
        if (t == std::to_string(id))
            return true;
    return false;
}

class ServerRun : public testing::Test
{
protected:
    CServerRun mRun;

    void StartBox(const std::string& more = "")
    {
        ASSERT_TRUE(mRun.mfStartServer({ "+lev", "box" }, kSettings + more));
        ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    }
};

TEST_F(ServerRun, SignOnGivesTheContextInFragmentsThenFullSnapshotsThenDeltas)
{
    StartBox();
    EXPECT_THAT(mRun.mfServerLog(), HasSubstr("Start server: box\n"));
    // The payloads the client sends seed the server player's fuzz target.
    std::vector<std::string> args = { "-time", "120" };
    if (const char* seeds = getenv("NORVA_SERVER_SEEDS")) {
        std::filesystem::create_directories(seeds);
        args.insert(args.end(), { "-seeds", seeds });
    }
    int c = mRun.mfStartClient("one", args,
                               { "when snapshots 10", "0 move 127 0 0", "0.2 turn 90",
                                 "0.5 info \\rate\\4000\\cl_model\\players/x", "0.7 cmd prespawn", "1 move 0 0 0",
                                 "when snapshots 30", "0 quit" });
    EXPECT_EQ(mRun.mfWaitClient(c, 20), 0);
    auto lines = mRun.mfClientLines(c);
    ASSERT_LT(IndexOf(lines, "accepted"), lines.size()) << mRun.mfServerLog();

    // The context: fragments of 224 bytes and a last one, then its messages.
    auto frags = Starting(lines, "fragment ");
    ASSERT_GE(frags.size(), 2u);
    EXPECT_EQ(frags[0], "fragment 24 224");
    size_t ctx = IndexOf(lines, "context ");
    ASSERT_LT(ctx, lines.size());
    EXPECT_THAT(lines[ctx], HasSubstr("protocol=7.0 "));
    EXPECT_THAT(lines[ctx], HasSubstr(" models=<default>,box.nlv"));
    EXPECT_THAT(lines[ctx], HasSubstr(" sounds=<default>"));
    EXPECT_LT(IndexOf(lines, "fragment 25 "), ctx);

    // The stages in order, the base states before stage 3, then snapshots.
    size_t s1 = IndexOf(lines, "signon 1"), s2 = IndexOf(lines, "signon 2"), bases = IndexOf(lines, "bases "),
           s3 = IndexOf(lines, "signon 3"), first = IndexOf(lines, "snapshot ");
    EXPECT_LT(ctx, s1);
    EXPECT_LT(s1, s2);
    EXPECT_LT(s2, bases);
    EXPECT_LT(bases, s3);
    EXPECT_LT(s3, first);
    EXPECT_LT(IndexOf(lines, "scorename 0 "), s3);

    auto snaps = Snapshots(lines);
    ASSERT_GT(snaps.size(), 40u);
    // The snapshots before the move, during it and after it.
    size_t go = IndexOf(lines, "step 2 move"), stop = IndexOf(lines, "step 6 move");
    ASSERT_LT(stop, lines.size());
    size_t before = Snapshots({ lines.begin(), lines.begin() + (long)go }).size(),
           moving = Snapshots({ lines.begin(), lines.begin() + (long)stop }).size();
    EXPECT_EQ(snaps[0].rel, 1);      // the first on the reliable stream
    EXPECT_EQ(snaps[0].flags & ~2, 20);
    size_t firstDelta = 0;
    while (firstDelta < snaps.size() && snaps[firstDelta].d == 0) {
        EXPECT_EQ(snaps[firstDelta].flags & ~2, 20);
        firstDelta++;
    }
    ASSERT_LT(firstDelta, snaps.size());
    // The first delta comes once an acknowledgement is in, and a client
    // starved at its start acknowledges late, so how many full ones come
    // first is not fixed; its base is one of them.
    bool based = false;
    for (size_t i = 0; i < firstDelta; i++)
        based = based || snaps[i].num == snaps[firstDelta].num - snaps[firstDelta].d;
    EXPECT_TRUE(based) << "snapshot " << snaps[firstDelta].num << " from " << snaps[firstDelta].d << " back";
    // Deltas from then on, but for a client starved of the processor that
    // acknowledged nothing for a while: its base ages towards the end of the
    // server's ring of 32 and then the server sends full snapshots again,
    // until the client catches up (seen as deltas whose distance grew).
    for (size_t i = firstDelta; i < snaps.size(); i++) {
        const bool full = (snaps[i].flags & ~2) == 20;
        const bool aged = full && (snaps[i - 1].d >= 20 || (snaps[i - 1].flags & ~2) == 20);
        if (!aged)
            EXPECT_EQ(snaps[i].flags & ~2, 4) << snaps[i].num << " after d " << snaps[i - 1].d;
    }

    // Moving, the origin follows; standing after (half a second of the
    // server's time on), no object changes. The spawn spot decides the
    // facing: the distance is what counts.
    ASSERT_GT(before, 0u);
    ASSERT_GT(moving, before);
    const SSnap &start = snaps[before - 1], &moved = snaps[moving - 1];
    EXPECT_GT(std::hypot(moved.origin[0] - start.origin[0], moved.origin[1] - start.origin[1]), 50.0f);
    for (size_t i = moving; i < snaps.size(); i++)
        if (snaps[i].time > moved.time + 0.5 && snaps[i].d) {
            EXPECT_EQ(snaps[i].written, 0) << snaps[i].num;
        }
}

TEST_F(ServerRun, TwoClientsSeeEachOtherAndADropIsTold)
{
    StartBox();
    // a drops once b has seen it; b stays to hear of it.
    int a = mRun.mfStartClient("a", { "-time", "120" }, { "when file drop", "0 drop 0 bye now", "1.5 quit" });
    ASSERT_TRUE(mRun.mfAwaitClient(a, "snapshot"));
    int b = mRun.mfStartClient("b", { "-time", "120" }, { "when print | removed (bye now)", "0 quit" });
    ASSERT_TRUE(mRun.mfAwaitClient(b, "snapshot objects~1"));
    mRun.mfTellClient(a, "drop");
    EXPECT_EQ(mRun.mfWaitClient(a, 25), 0);
    EXPECT_EQ(mRun.mfWaitClient(b, 25), 0);
    auto la = mRun.mfClientLines(a), lb = mRun.mfClientLines(b);
    // a has object 1, b object 2: each sees the other.
    bool aSeesB = false, bSeesA = false;
    for (const SSnap& s : Snapshots(la))
        aSeesB |= Holds(s.objects, 2);
    for (const SSnap& s : Snapshots(lb))
        bSeesA |= Holds(s.objects, 1);
    EXPECT_TRUE(aSeesB);
    EXPECT_TRUE(bSeesA);
    EXPECT_THAT(mRun.mfServerLog(), HasSubstr("Client 'unconnected' removed (bye now)\n"));
    EXPECT_LT(IndexOf(lb, "print 1 5 Client 'unconnected' removed (bye now)\\n"), lb.size());
    EXPECT_LT(IndexOf(lb, "scorename 0 "), lb.size());
}

// Each case: the client's options and script, the server's texts in order.
TEST_F(ServerRun, DropsFreeTheSlotForTheNextClient)
{
    StartBox();
    struct SCase
    {
        const char* name;
        std::vector<std::string> args, script, said;
    } cases[] = {
        { "silent", {}, { "0.2 silent" }, { "Client 'unconnected' timeout\n", "(Dropped due to timeout)\n" } },
        { "loading", { "-stop", "3" }, {}, { "Client 'unconnected' timeout\n", "(Dropped due to timeout)\n" } },
        { "garbage", {}, { "0.2 raw 07 00" },
          { "CServerPlayer::mfReadClientMessage: badread\n", "(Dropped due to read fail)\n" } },
        { "unknown", {}, { "0.2 raw 63" },
          { "CServerPlayer::mfReadClientMessage: unknown command 99\n", "(Dropped due to read fail)\n" } },
        { "none", {}, { "0.2 raw 03 00" }, { "bad command count 0\n", "(Dropped due to read fail)\n" } },
        { "many", {}, { "0.2 raw 04 40" }, { "bad command count 64\n", "(Dropped due to read fail)\n" } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), { "-time", "120" });
        int i = mRun.mfStartClient(c.name, args, c.script);
        for (const std::string& text : c.said)
            EXPECT_TRUE(mRun.mfAwaitLog(text));
        mRun.mfWaitClient(i, 0);
    }
    // A client after all of them signs on and gets snapshots.
    int last = mRun.mfStartClient("last", { "-time", "120" }, { "when snapshots 3", "0 quit" });
    EXPECT_EQ(mRun.mfWaitClient(last, 60), 0);
    EXPECT_FALSE(Snapshots(mRun.mfClientLines(last)).empty());
}

TEST_F(ServerRun, QuitOnTheServerDisconnectsTheClient)
{
    StartBox();
    int c = mRun.mfStartClient("one", { "-time", "120" });
    ASSERT_TRUE(mRun.mfAwaitClient(c, "snapshot"));
    mRun.mfType("quit");
    EXPECT_TRUE(mRun.mfAwaitClient(c, "end disconnected"));
    EXPECT_EQ(mRun.mfWaitClient(c, 30), 0);
    auto lines = mRun.mfClientLines(c);
    EXPECT_LT(IndexOf(lines, "disconnect"), lines.size());
    EXPECT_EQ(mRun.mfWaitServer(10), 0);
}

// Connect requests from a peer whose accepts are all lost, as a raw socket
// sends them; counts the accepts that come back.
class CConnectAsker
{
public:
    explicit CConnectAsker(int port)
    {
        mnFd = socket(AF_INET, SOCK_DGRAM, 0);
        mTo.sin_family = AF_INET;
        mTo.sin_port = htons((unsigned short)port);
        mTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~CConnectAsker() { close(mnFd); }
    bool mfOpen() const { return mnFd >= 0; }
    void mfAsk()
    {
        // -1, connect, "NORVA", protocol 3, the client's port word.
        const unsigned char request[] = { 0xff, 0xff, 0xff, 0xff, 1, 'N', 'O', 'R', 'V', 'A', 0, 3, 0x5c, 0x11 };
        mnSent += sendto(mnFd, request, sizeof request, 0, (const sockaddr*)&mTo, sizeof mTo) > 0;
    }
    // Reads the answers for the seconds, or until every request has one.
    void mfRead(double seconds, bool untilAll = false)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end && !(untilAll && mnAccepts >= mnSent)) {
            pollfd p = { mnFd, POLLIN, 0 };
            if (poll(&p, 1, 100) > 0) {
                unsigned char buf[2048];
                ssize_t n = recv(mnFd, buf, sizeof buf, 0);
                if (n == 7 && buf[4] == 129)
                    mnAccepts++;
            }
        }
    }
    int mnSent = 0, mnAccepts = 0;

private:
    int mnFd = -1;
    sockaddr_in mTo = {};
};

// A peer whose accepts are all lost keeps asking; the server answers each
// request again and holds the slot while it asks (the forged-connect limit
// counts from the last request), then lets it go once the requests stop.
TEST_F(ServerRun, AConnectWhoseAcceptsAreLostIsHeldWhileThePeerAsks)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "box" }, "[Server]\ntimeout=3\nloadtimeout=120\n"));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    CConnectAsker peer(mRun.mfServerPort());
    ASSERT_TRUE(peer.mfOpen());
    // Longer than the limit of sixteen seconds from the first accept.
    for (int i = 0; i < 20; i++) {
        peer.mfAsk();
        peer.mfRead(1);
    }
    // The answers to the last requests may still be on their way.
    peer.mfRead(30, true);
    EXPECT_GE(peer.mnAccepts, 16);
    std::string log = mRun.mfServerLog();
    EXPECT_THAT(log, testing::Not(HasSubstr("timeout\n"))) << log;
    // Unheard after its last request, the connection goes.
    EXPECT_TRUE(mRun.mfAwaitLog("Client 'unconnected' timeout\n", 60));
}

// A client asks every 5 s while no accept reaches it. On a lossy line its
// first accept and its next request may both be lost: the request after
// them, 10 s and the line's delay after the first, still finds the slot.
TEST_F(ServerRun, AConnectOutlastsALostAcceptAndALostRetry)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "box" }, "[Server]\ntimeout=3\nloadtimeout=120\n"));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    CConnectAsker peer(mRun.mfServerPort());
    ASSERT_TRUE(peer.mfOpen());
    peer.mfAsk();
    peer.mfRead(10.5);
    peer.mfAsk();
    peer.mfRead(30, true);
    EXPECT_EQ(peer.mnAccepts, 2);
    std::string log = mRun.mfServerLog();
    EXPECT_THAT(log, testing::Not(HasSubstr("timeout\n"))) << log;
    // One connection all along: the second request found the first's slot.
    size_t first = log.find(" connected\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(" connected\n", first + 1), std::string::npos) << log;
}

// Every way a server lets a client go tells it why, once, in the packet
// that ends the connection: the reason's print, then the disconnect, and
// nothing after them.
TEST_F(ServerRun, EveryDropReasonReachesTheClientOnceBeforeItsDisconnect)
{
    struct SCase
    {
        const char* name;
        std::vector<std::string> script;
        const char* serverLine;   // typed once the client is in (none: "")
        const char* told;         // the print the client must see
    } cases[] = {
        { "kick", { "when snapshot", "0 cmd name kim" }, "kick kim", "Kicked by Console\\n" },
        { "kickwhy", { "when snapshot", "0 cmd name lou" }, "kick lou too loud", "Kicked by Console: too loud\\n" },
        { "idle", { "when snapshot" }, "", "Dropped due to inactivity\\n" },
        { "silent", { "when snapshot", "0 silent" }, "", "Dropped due to timeout\\n" },
        { "garbage", { "when snapshot", "0 raw 07 00" }, "", "Dropped due to read fail\\n" },
        { "shutdown", { "when snapshot" }, "quit", "Dropped due to shutdown server\\n" },
    };
    StartBox();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool idle = !strcmp(c.name, "idle");
        mRun.mfType(idle ? "sv_Inactivity 2" : "sv_Inactivity 0");
        int i = mRun.mfStartClient(c.name, { "-time", "120" }, c.script);
        ASSERT_TRUE(mRun.mfAwaitClient(i, "snapshot"));
        if (c.script.size() > 1 && c.script[1].find("cmd name") != std::string::npos)
            ASSERT_TRUE(mRun.mfAwaitClient(i, "scorename | " + c.script[1].substr(11)));
        if (*c.serverLine)
            mRun.mfType(c.serverLine);
        EXPECT_TRUE(mRun.mfAwaitClient(i, "end disconnected", 60));
        EXPECT_EQ(mRun.mfWaitClient(i, 30), 0);
        std::vector<std::string> lines = mRun.mfClientLines(i);
        const std::string print = std::string("print 0 5 ") + c.told;
        size_t told = lines.size(), disc = lines.size();
        int tolds = 0, discs = 0;
        for (size_t k = 0; k < lines.size(); k++) {
            if (lines[k] == print) {
                tolds++;
                told = k;
            }
            if (lines[k] == "disconnect") {
                discs++;
                disc = k;
            }
        }
        EXPECT_EQ(tolds, 1) << print;
        EXPECT_EQ(discs, 1);
        EXPECT_LT(told, disc);
        // After the disconnect only the client's own end.
        for (size_t k = disc + 1; k < lines.size(); k++)
            EXPECT_EQ(lines[k].compare(0, 4, "end "), 0) << lines[k];
    }
    EXPECT_EQ(mRun.mfWaitServer(30), 0);
}

// A client on 127.0.0.2 is remote: its snapshots are spaced by the
// interval or by what its rate allows, whichever is longer.
TEST_F(ServerRun, RateSpacesTheSnapshotsOfARemoteClient)
{
    StartBox("maxRate=0\n");
    struct SCase
    {
        const char* name;
        const char* info;
        int rate;       // effective bytes per second
        int interval;   // ms
    } cases[] = {
        { "slow", "\\rate\\1000\\snaps\\20", 1000, 50 },
        { "fast", "\\rate\\90000\\snaps\\40", 90000, 33 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        int i = mRun.mfStartClient(c.name, { "-bind", "127.0.0.2", "-info", c.info, "-time", "120" },
                                   { "when snapshots 30", "0 quit" });
        EXPECT_EQ(mRun.mfWaitClient(i, 60), 0);
        auto snaps = Snapshots(mRun.mfClientLines(i));
        ASSERT_GT(snaps.size(), 10u);
        int rated = 0;
        std::vector<double> gaps;
        for (size_t k = 6; k + 1 < snaps.size(); k++) {
            // The snapshot's own bytes: the packet less its header.
            int bytes = snaps[k].bytes - 10;
            double due = std::max(c.interval, (bytes + 48) * 1000 / c.rate) / 1000.0;
            // By the server's clock: a loaded machine can hand the client
            // two snapshots at once.
            double gap = snaps[k + 1].time - snaps[k].time;
            EXPECT_GT(gap, due - 0.012) << snaps[k].num;
            gaps.push_back(gap);
            bool rateDecides = (bytes + 48) * 1000 / c.rate >= c.interval;
            rated += rateDecides;
            if (rateDecides)
                EXPECT_TRUE(snaps[k + 1].flags & 2) << snaps[k + 1].num;
            else
                EXPECT_FALSE(snaps[k + 1].flags & 2) << snaps[k + 1].num;
        }
        if (c.rate == 1000)
            EXPECT_GT(rated, 0);
        else {
            // 33 ms on 20 ms frames; the median, so that a frame the machine
            // was late with does not count.
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            EXPECT_LT(gaps[gaps.size() / 2], 0.050);
        }
    }
}

TEST_F(ServerRun, MaxRateCapsWhatAClientAsksFor)
{
    StartBox("maxRate=1000\n");
    int i = mRun.mfStartClient("capped", { "-bind", "127.0.0.2", "-info", "\\rate\\90000", "-time", "120" },
                               { "when snapshots 20", "0 quit" });
    EXPECT_EQ(mRun.mfWaitClient(i, 60), 0);
    auto snaps = Snapshots(mRun.mfClientLines(i));
    ASSERT_GT(snaps.size(), 8u);
    for (size_t k = 6; k + 1 < snaps.size(); k++) {
        EXPECT_TRUE(snaps[k + 1].flags & 2) << snaps[k + 1].num;
        double due = (snaps[k].bytes - 10 + 48) / 1000.0;   // at 1000 bytes per second
        EXPECT_GT(snaps[k + 1].time - snaps[k].time, due - 0.012);
    }
}

// In the arena the west and the east base lie behind the shut corridor
// doors' area portals. The players spawn at random spots: each pair of
// clients is judged by where the two stand (from their own snapshots).
TEST_F(ServerRun, APlayerBehindAShutDoorsPortalIsNotSent)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    // Each stays until all four are in (the fourth's slot is named) and a
    // second of snapshots more.
    std::vector<int> ids;
    for (const char* name : { "one", "two", "three", "four" }) {
        ids.push_back(mRun.mfStartClient(name, { "-time", "120" }, { "when scorename 3", "when snapshots 20", "0 quit" }));
        ASSERT_TRUE(mRun.mfAwaitClient(ids.back(), "snapshot")) << mRun.mfServerLog();
    }
    for (int id : ids)
        EXPECT_EQ(mRun.mfWaitClient(id, 60), 0);
    // -1 the west base, 1 the east base, 0 between the doors.
    std::vector<std::vector<SSnap>> snaps;
    std::vector<int> side;
    for (int id : ids) {
        snaps.push_back(Snapshots(mRun.mfClientLines(id)));
        ASSERT_FALSE(snaps.back().empty());
        float x = snaps.back().back().origin[0];
        side.push_back(x < -784 ? -1 : x > 784 ? 1 : 0);
    }
    for (size_t a = 0; a < ids.size(); a++)
        for (size_t b = 0; b < ids.size(); b++) {
            if (a == b || side[a] == 0 || side[b] == 0 || side[a] == side[b])
                continue;
            bool seen = false;
            for (const SSnap& s : snaps[a])
                seen |= Holds(s.objects, (int)b + 1);
            EXPECT_FALSE(seen) << "client " << a << " on side " << side[a] << " saw client " << b;
        }
}

TEST_F(ServerRun, ALevelThatCannotSpawnEndsTheDedicatedServer)
{
    // A missing level, a copy of the arena cut short, and copies whose entity
    // text lacks its last brace or has a word where a block should open.
    for (const char* name : { "nosuch", "cut", "unclosed", "stray" }) {
        SCOPED_TRACE(name);
        CServerRun run;
        std::string maps = run.mfOwnMaps();
        std::vector<unsigned char> level = ReadBytes(maps + "/arena_dm.nlv");
        ASSERT_GT(level.size(), 1000u);
        std::string n = name;
        if (n == "cut") {
            level.resize(level.size() / 2);
        } else if (n != "nosuch") {
            SLevelLumpMap lumps;
            std::string error;
            ASSERT_TRUE(UnpackLevel(level, lumps, error)) << error;
            std::string text(lumps["SObjects"].begin(), lumps["SObjects"].end());
            size_t at = n == "unclosed" ? text.rfind('}') : text.find('{', text.find('}'));
            ASSERT_NE(at, std::string::npos);
            if (n == "unclosed")
                text.erase(at);
            else
                text.insert(at, "stray ");
            lumps["SObjects"].assign(text.begin(), text.end());
            level = PackLevel(lumps, false);
        }
        WriteFile(maps + "/" + name + ".nlv", level);
        if (std::string(name) == "nosuch")
            std::remove((maps + "/nosuch.nlv").c_str());
        ASSERT_TRUE(run.mfStartServer({ "+lev", name }, kSettings));
        EXPECT_EQ(run.mfWaitServer(30), 1);
        EXPECT_THAT(run.mfServerLog(), HasSubstr("Couldn't spawn map " + n + ".nlv\n"));
    }
}

} // namespace
