// Whole runs of save games: a dedicated server with bots and test clients
// saves into a slot, loads it back and plays on; a fresh server loads the
// slot from its command line; broken slots leave the running game alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const char* kSettings = "[Server]\ntimeout=20\nloadtimeout=20\n";

// What the server console says to the players right after a save.
const std::string kSavedWord = "the game is saved";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files of a slot folder by their path inside it.
std::map<std::string, std::string> SlotFiles(const std::string& slot)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(slot, ec))
        if (e.is_regular_file())
            out[fs::relative(e.path(), slot).string()] = ReadText(e.path().string());
    return out;
}

// The first line where two texts differ, for a failure's message.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    for (int n = 1;; n++) {
        bool ga = (bool)std::getline(ia, la), gb = (bool)std::getline(ib, lb);
        if (!ga && !gb)
            return "equal";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(n) + ": <" + (ga ? la : "end") + "> against <" + (gb ? lb : "end") + ">";
    }
}

// Slots equal file by file, except the files that are never loaded.
testing::AssertionResult SlotsEqual(const std::string& a, const std::string& b)
{
    auto fa = SlotFiles(a), fb = SlotFiles(b);
    std::set<std::string> names;
    for (auto& [n, t] : fa)
        names.insert(n);
    for (auto& [n, t] : fb)
        names.insert(n);
    for (const std::string& n : names) {
        if (!fa.count(n) || !fb.count(n))
            return testing::AssertionFailure() << n << " is in one slot only";
        if (fa[n] != fb[n])
            return testing::AssertionFailure() << n << " differs at " << FirstDifference(fa[n], fb[n]);
    }
    if (!fa.count("CServer.sve") || !fa.count("CSObjects.map"))
        return testing::AssertionFailure() << a << " holds no save";
    return testing::AssertionSuccess();
}

std::string SavedValue(const std::string& block, const std::string& key)
{
    std::string k = "\"" + key + "\" \"";
    size_t at = block.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    return block.substr(at, block.find('"', at) - at);
}

// A client's state line: origin, stats, persistent values, ammunition.
struct SState
{
    float origin[3] = {};
    std::string stats, pers, ammo;
};

SState StateOf(const std::string& line)
{
    SState s;
    SClientLine c = ParseClientLine(line);
    c.mfVector("origin", s.origin);
    s.stats = c.mfText("stats");
    s.pers = c.mfText("pers");
    s.ammo = c.mfText("ammo");
    return s;
}

// The saved player block of the player with that name.
std::string SavedPlayer(const std::string& objects, const std::string& name)
{
    size_t at = objects.find(" \"ps->mName\" \"" + name + "\"\n");
    if (at == std::string::npos)
        return "";
    size_t start = objects.rfind("{\n", at), end = objects.find("}\n", at);
    return objects.substr(start, end - start);
}

// A saved list of numbers as the state line writes it: 16 of them, the
// ones the save leaves off at the end 0.
std::string SavedList(const std::string& block, const std::string& key)
{
    std::istringstream in(SavedValue(block, key));
    std::string out;
    int v = 0;
    for (int i = 0; i < 16; i++) {
        if (!(in >> v))
            v = 0;
        out += (i ? "," : "") + std::to_string(v);
    }
    return out;
}

std::string FirstState(const std::vector<std::string>& lines)
{
    for (const std::string& l : lines)
        if (l.compare(0, 11, "state time=") == 0)
            return l;
    return "";
}

// The saved blocks whose text holds the part.
std::vector<std::string> Blocks(const std::string& objects, const std::string& part)
{
    std::vector<std::string> out;
    for (size_t at = 0; (at = objects.find("{\n", at)) != std::string::npos; at++) {
        std::string block = objects.substr(at, objects.find("}\n", at) - at);
        if (block.find(part) != std::string::npos)
            out.push_back(block);
    }
    return out;
}

std::vector<float> SavedVector(const std::string& block, const std::string& key)
{
    std::vector<float> v(3, 0.f);
    sscanf(SavedValue(block, key).c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
    return v;
}

// The origins of the saved bots (class "bot"), by number.
std::map<int, std::vector<float>> BotOrigins(const std::string& objects)
{
    std::map<int, std::vector<float>> out;
    for (const std::string& b : Blocks(objects, "\"classname\" \"bot\""))
        out[atoi(SavedValue(b, "s.Id").c_str())] = SavedVector(b, "origin");
    return out;
}

class SaveGameRun : public testing::Test
{
protected:
    CServerRun mRun;

    std::string Slot(int n) { return Slot(mRun, n); }
    static std::string Slot(CServerRun& run, int n) { return run.mfBin() + "/../Data/Save/slot" + std::to_string(n); }

    // NORVA_SAVE_KEEP names a folder that keeps the run's slots, for
    // looking into a failure.
    void Keep()
    {
        if (const char* keep = getenv("NORVA_SAVE_KEEP"))
            fs::copy(mRun.mfBin() + "/../Data/Save", keep,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // A dedicated arena with two bots and Ann and Bob walking; true once
    // both have had their snapshots.
    bool StartArena()
    {
        if (!mRun.mfStartServer({ "+lev", "arena_dm" }, kSettings) || !mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"))
            return false;
        mRun.mfType("bot f=dm_char1");
        mRun.mfType("bot f=dm_char2");
        mnBob = mRun.mfStartClient("bob", { "-state", "-time", "240" },
                                   { "0.2 cmd name Bob", "0.5 move -64 0 0", "1.5 move 0 0 0" });
        if (!mRun.mfAwaitClient(mnBob, "snapshot", 60, 20))
            return false;
        mnAnn = mRun.mfStartClient("ann", { "-state", "-time", "240" },
                                   { "0.2 cmd name Ann", "0.5 move 64 0 0", "2.5 move 0 0 0" });
        return mRun.mfAwaitClient(mnBob, "snapshot", 60, 300) && mRun.mfAwaitClient(mnAnn, "snapshot", 60, 300);
    }

    int mnAnn = -1, mnBob = -1;

    // Types a command and waits until the server has run it.
    testing::AssertionResult Done(const std::string& tag)
    {
        mRun.mfType("echo " + tag);
        return mRun.mfAwaitLog(tag + " \n", 120);
    }
};

} // namespace

// What a client's snapshots showed of one object: its trajectory as the
// state lines tell it, and the snapshot time it was seen at.
struct SSeenObject
{
    int   type = 0;
    float duration = 0, time = 0, base[3] = {}, delta[3] = {};
    float seen = 0;   // the time of the snapshot

    // Where the client draws it at the time of its snapshot.
    std::vector<float> mfAt() const
    {
        float t = seen - time;
        if (type == 4 && t > duration)
            t = duration;
        if (type < 3 || t < 0)
            t = 0;
        return { base[0] + delta[0] * t, base[1] + delta[1] * t, base[2] + delta[2] * t };
    }
};

// The client's snapshots in order, each the objects it holds by number; the
// trajectories come from the state lines ("-states"), the bases of objects
// that move without a new trajectory from the object lines ("-objects").
std::vector<std::map<int, SSeenObject>> SeenSnapshots(const std::vector<std::string>& lines)
{
    std::vector<std::map<int, SSeenObject>> out;
    std::map<int, SSeenObject> now;
    for (const std::string& l : lines) {
        SClientLine c = ParseClientLine(l);
        if (c.kind == "state" && c.mfHas("id") && c.mfHas("pos")) {
            SSeenObject& o = now[(int)c.mfNumber("id")];
            o.type = (int)c.mfNumber("pos");
            o.duration = (float)c.mfNumber("dur");
            o.time = (float)c.mfNumber("time");
            c.mfVector("base", o.base);
            c.mfVector("delta", o.delta);
        } else if (c.kind == "snapshot" && c.mfHas("objects")) {
            std::set<int> ids;
            std::istringstream in(c.mfText("objects"));
            for (std::string id; std::getline(in, id, ',');)
                ids.insert(atoi(id.c_str()));
            for (auto it = now.begin(); it != now.end();)
                it = ids.count(it->first) ? std::next(it) : now.erase(it);
            std::map<int, SSeenObject> shot;
            for (int id : ids) {
                SSeenObject o = now[id];
                o.seen = (float)c.mfNumber("time");
                shot[id] = o;
            }
            out.push_back(shot);
        } else if (c.kind == "object" && c.mfHas("id") && !out.empty()) {
            // Object lines follow their snapshot's line.
            auto& shot = out.back();
            int id = (int)c.mfNumber("id");
            if (shot.count(id) && shot[id].type == 0) {
                c.mfVector("origin", shot[id].base);
                memcpy(now[id].base, shot[id].base, sizeof now[id].base);
            }
        }
    }
    return out;
}

float Distance(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0;
    for (int i = 0; i < 3; i++)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return sqrtf(d);
}

// The client's line for that step of its script, as it runs.
std::string StepOf(const std::vector<std::string>& script, const std::string& step)
{
    size_t number = std::find(script.rbegin(), script.rend(), step).base() - script.begin();
    std::istringstream words(step);
    std::string delay, action;
    words >> delay >> action;
    return "step " + std::to_string(number) + " | " + action;
}

// The sum of the saved frags.
int SavedFrags(const std::string& objects)
{
    int n = 0;
    for (const std::string& b : Blocks(objects, " \"ps->frags\" \""))
        n += atoi(SavedValue(b, "ps->frags").c_str());
    return n;
}

// The arena in play: four bots fight and have killed Bob, who looks on
// from the hall; Ann, on her way to the lift, passes the ammunition in the
// east corridor (she takes it unless a bot was first), rides the lift and
// fires a rocket across the hall. The game is saved with the lift and the
// rocket under way and items waiting to come back, loaded and saved again:
// the two slots are equal.
// Ann and Bob come back into their saved players; what Bob sees before the
// game goes on is the saved game, and then it plays on from there.
TEST_F(SaveGameRun, ASaveLoadedBackPlaysOnAndSavesTheSame)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+Developer", "1", "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    for (int i = 1; i <= 4; i++)
        mRun.mfType("bot f=dm_char" + std::to_string(i));
    // Both pass through walls from wherever they spawn to a place in the
    // hall (a second walk there in case a late snapshot ended the first),
    // where the bots cannot hurt them on the way. There Bob comes out of
    // the floor, walks again as a player does and lets them: he waits until
    // one has killed him, and lies there looking on; then Ann comes and
    // walks on. (A player killed while passing through walls has not stood
    // anywhere since his spawn, and one stuck there goes back to it.)
    // God mode comes first, as soon as the slot is active: a bot that
    // sees a player at his spawn may kill him within a second, and a dead
    // player's god command does nothing.
    mnBob = mRun.mfStartClient("bob", { "-time", "600", "-quiet" },
                               { "0 watch", "0 cmd god", "when print | godmode ON", "0.2 cmd name Bob", "0.3 cmd noclip",
                                 "when print | noclip ON", "0.1 walkto -300 -300", "when arrived within 60", "0 walkto -300 -300",
                                 "when arrived within 60", "0 move 0 0 127", "when self origin.2>2", "0 move 0 0 0",
                                 "0 cmd noclip", "when print | noclip OFF", "0 cmd god" });
    ASSERT_TRUE(mRun.mfAwaitClient(mnBob, "print | godmode OFF", 90));
    ASSERT_TRUE(mRun.mfAwaitClient(mnBob, "player health<=0", 300)) << "no bot killed Bob";
    const std::vector<std::string> ann = {
        "0 watch", "0 cmd god", "when print | godmode ON", "0.2 cmd name Ann", "0.2 cmd give weapon_rocketlauncher",
        "0.3 cmd give ammo_rockets 10", "0.3 cmd weapon 5", "when player weapon=5", "0.3 cmd noclip",
        "when print | noclip ON", "0.1 walkto 600 0", "when arrived within 60", "0 walkto 600 0",
        "when arrived within 60",
        // A blast on the way may have pushed her down into the floor, and a
        // player stuck there when the noclip ends goes back to where she last
        // stood, her spawn: up above the floor first.
        "0 move 0 0 127", "when self origin.2>2", "0 move 0 0 0", "0 cmd noclip", "when print | noclip OFF",
        // The ammunition and the shotgun, back into the hall and onto the lift.
        "0.5 goto 704 0", "0 goto 640 0", "0 goto 520 0", "0 goto 300 250", "0 walkto 416 448",
        // The lift carries her up: she fires south-west, over the hall
        // and out through the opening to the water wing.
        "when self origin.0>352 origin.1>384 origin.2>40 within 120", "0 heading 250", "0 buttons 1",
        "0.4 buttons 0" };
    mnAnn = mRun.mfStartClient("ann", { "-time", "600", "-quiet" }, ann);
    const std::string fire = StepOf(ann, "0 buttons 1");
    ASSERT_TRUE(mRun.mfAwaitClient(mnAnn, fire, 180)) << [&] {
        std::string t;
        int selves = 0;
        for (const std::string& l : mRun.mfClientLines(mnAnn))
            if (l.compare(0, 5, "self ") != 0 || selves++ % 20 == 0)
                t += l + "\n";
        return t;
    }();
    // The save follows the shot: once the launcher has one rocket less
    // than before the button went down.
    auto rockets = [](const std::string& line) {
        SClientLine c = ParseClientLine(line);
        std::string ammo = "," + c.mfText("ammo");
        size_t at = ammo.find(",1:");
        return c.kind == "player" && at != std::string::npos ? atoi(ammo.c_str() + at + 3) : -1;
    };
    int loaded = -1;
    const CLinePattern pressed(fire);
    for (const std::string& l : mRun.mfClientLines(mnAnn)) {
        if (pressed.mfMatches(l))
            break;
        if (rockets(l) >= 0)
            loaded = rockets(l);
    }
    ASSERT_GT(loaded, 0);
    ASSERT_TRUE(mRun.mfClientFollower(mnAnn).mfWaitFor(
        [&](const std::string& l) { return rockets(l) >= 0 && rockets(l) < loaded; }, "the rocket's launch", 30))
        << mRun.mfClientFollower(mnAnn).mfWhy();
    mRun.mfType("savegame s=1; say " + kSavedWord);
    ASSERT_TRUE(Done("saved"));
    const std::string saved = ReadText(Slot(1) + "/CSObjects.map");
    Keep();

    // What the save caught under way.
    std::vector<std::string> lift = Blocks(saved, " \"classname\" \"func_plat\"\n"), flying;
    const std::string annId = SavedValue(SavedPlayer(saved, "Ann"), "global_id");
    for (const std::string& b : Blocks(saved, " \"classname\" \"missile\"\n"))
        if (SavedValue(b, "owner") == annId)
            flying.push_back(b);
    ASSERT_EQ(lift.size(), 1u);
    ASSERT_EQ(flying.size(), 1u) << "no rocket of Ann's in flight at the save";
    EXPECT_EQ(SavedValue(lift[0], "moveinfo.state"), "2") << lift[0];
    // Bob's killer scored: his frag stands in the save unless he has died
    // by his own hand or the world's before it (an obituary that names no
    // killer; the rocket that killed Bob may have killed him first), which
    // takes one away. The word the server says after the save parts the
    // obituaries before it from the later ones.
    {
        ASSERT_TRUE(mRun.mfAwaitClient(mnBob, "print | " + kSavedWord, 60));
        std::string before;
        for (const std::string& l : mRun.mfClientLines(mnBob)) {
            if (l.find(kSavedWord) != std::string::npos)
                break;
            if (l.compare(0, 6, "print ") == 0)
                before += l + "\n";
        }
        const std::string bobs = "$NMOD2$ Bob   $NMOD3$ ";
        const size_t at = before.find(bobs), from = at + bobs.size();
        ASSERT_NE(at, std::string::npos) << "no obituary names Bob's killer:\n" << before;
        const std::string killer = before.substr(from, before.find("   ", from) - from);
        if (("\n" + before).find("\nprint 1 5 " + killer + " $") == std::string::npos)
            EXPECT_GT(atoi(SavedValue(SavedPlayer(saved, killer), "ps->frags").c_str()), 0)
                << "Bob's killer " << killer << " scored:\n" << before;
    }
    const std::vector<float> liftAt = SavedVector(lift[0], "origin"), rocketAt = SavedVector(flying[0], "origin"),
                             rocketSpeed = SavedVector(flying[0], "velocity");
    EXPECT_LT(liftAt[2], 0) << "the lift is on its way up";
    const int liftId = atoi(SavedValue(lift[0], "s.Id").c_str()), rocketId = atoi(SavedValue(flying[0], "s.Id").c_str());
    // The items taken, hidden until their time to come back, and the ones
    // of them due within 40 s of the save.
    std::map<int, float> hidden, due;
    float savedTime = 0;
    {
        std::istringstream sve(ReadText(Slot(1) + "/CServer.sve"));
        std::string line;
        for (int i = 0; i < 10 && std::getline(sve, line); i++)
            savedTime = (float)atof(line.c_str());
    }
    for (const std::string& b : Blocks(saved, " \"think_func_id\" \"1\"\n"))
        if (atoi(SavedValue(b, "svflags").c_str()) & 1) {
            const int id = atoi(SavedValue(b, "s.Id").c_str());
            hidden[id] = (float)atof(SavedValue(b, "nextthink").c_str());
            if (hidden[id] <= savedTime + 40)
                due[id] = hidden[id];
        }
    const std::vector<std::string> shells = Blocks(saved, " \"origin\" \"704.000 0.000");
    ASSERT_EQ(shells.size(), 1u);
    // Ann took the ammunition when a count of hers rose by its spot on her
    // walk (a bot passing the corridor may have been there first).
    bool annTook = false;
    {
        std::map<std::string, int> counts;
        bool walking = false, there = false;
        const CLinePattern walk(StepOf(ann, "0.5 goto 704 0"));
        for (const std::string& l : mRun.mfClientLines(mnAnn)) {
            if (pressed.mfMatches(l))
                break;
            walking = walking || walk.mfMatches(l);
            SClientLine c = ParseClientLine(l);
            if (c.kind == "self") {
                float at[3];
                c.mfVector("origin", at);
                there = std::hypot(at[0] - 704, at[1]) < 64;
                continue;
            }
            if (c.kind != "player")
                continue;
            std::istringstream list(c.mfText("ammo"));
            for (std::string item; std::getline(list, item, ',');) {
                const size_t colon = item.find(':');
                if (colon == std::string::npos)
                    continue;
                const std::string kind = item.substr(0, colon);
                const int n = atoi(item.c_str() + colon + 1);
                annTook = annTook || (walking && there && counts.count(kind) && n > counts[kind]);
                counts[kind] = n;
            }
        }
    }
    if (annTook) {
        EXPECT_EQ(due.count(atoi(SavedValue(shells[0], "s.Id").c_str())), 1u) << "the ammunition Ann took";
    }
    ASSERT_FALSE(due.empty()) << "no item taken waits to come back within 40 s of the save";

    // The loaded game waits for its players as long as a connecting one is
    // waited for: long enough for a slow machine.
    mRun.mfType("sv_loadtimeout 300");
    mRun.mfType("loadgame s=1; savegame s=2");
    ASSERT_TRUE(Done("loaded"));
    EXPECT_TRUE(SlotsEqual(Slot(1), Slot(2))) << mRun.mfServerLog();
    // Each bot's folder holds its AI objects, and the load read them back
    // instead of starting the bot again from its AI file.
    int worlds = 0;
    for (auto& [name, text] : SlotFiles(Slot(1)))
        if (fs::path(name).filename() == "IObjects.map") {
            worlds++;
            EXPECT_THAT(text, HasSubstr(" \"b_is_Temlate\" \"1\"\n")) << name;
        }
    EXPECT_EQ(worlds, 4);
    EXPECT_THAT(mRun.mfServerLog(), Not(HasSubstr("starts again from")));
    // The load drops both; they come back in their slots' order, Ann well
    // after Bob, and each finds the player the save holds: the bots have
    // not played on with a body whose player was away.
    ASSERT_TRUE(mRun.mfAwaitClient(mnBob, "disconnect", 60));
    ASSERT_TRUE(mRun.mfAwaitClient(mnAnn, "disconnect", 60));
    int bob2 = mRun.mfStartClient("bob2", { "-state", "-states", "-objects", "-time", "400" }, { "0.2 cmd name Bob" });
    ASSERT_TRUE(mRun.mfAwaitClient(bob2, "snapshot", 60, 100));
    // Back in the game, Ann lets the bots hurt her again.
    int ann2 = mRun.mfStartClient("ann2", { "-state", "-time", "400" },
                                  { "0.2 cmd name Ann", "when snapshots 20", "0 cmd god" });
    ASSERT_TRUE(mRun.mfAwaitClient(ann2, "state", 60));
    const struct
    {
        const char* name;
        int client;
    } players[] = { { "Bob", bob2 }, { "Ann", ann2 } };
    for (const auto& p : players) {
        SCOPED_TRACE(p.name);
        std::string block = SavedPlayer(saved, p.name), now = FirstState(mRun.mfClientLines(p.client));
        ASSERT_FALSE(block.empty());
        SState b = StateOf(now);
        float origin[3] = {};
        sscanf(SavedValue(block, "ps->origin").c_str(), "%f %f %f", &origin[0], &origin[1], &origin[2]);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(origin[i], b.origin[i], 1.0f) << now;
        EXPECT_EQ(SavedList(block, "ps->stats"), b.stats) << now;
        EXPECT_EQ(SavedList(block, "ps->persistant"), b.pers) << now;
        EXPECT_EQ(SavedList(block, "ps->ammo"), b.ammo) << now;
    }

    // Bob's first snapshot, while the game waited for Ann: the lift and the
    // rocket where the save has them and going its way, the ammunition not
    // there.
    {
        std::vector<std::map<int, SSeenObject>> shots = SeenSnapshots(mRun.mfClientLines(bob2));
        ASSERT_FALSE(shots.empty());
        auto& first = shots.front();
        ASSERT_TRUE(first.count(liftId)) << "Bob saved at " << SavedValue(SavedPlayer(saved, "Bob"), "ps->origin")
                                         << ", lift " << liftId << "; his first snapshot:\n"
                                         << [&] {
                                                for (const std::string& l : mRun.mfClientLines(bob2))
                                                    if (l.compare(0, 9, "snapshot ") == 0)
                                                        return l;
                                                return std::string("none");
                                            }();
        EXPECT_LT(Distance(first[liftId].mfAt(), liftAt), 1.0f);
        ASSERT_TRUE(first.count(rocketId)) << "the rocket is gone";
        const SSeenObject& r = first[rocketId];
        EXPECT_EQ(r.type, 3);
        EXPECT_NEAR(r.time, atof(SavedValue(flying[0], "s.tPos.trTime").c_str()), 0.001);
        EXPECT_LT(Distance({ r.base[0], r.base[1], r.base[2] }, SavedVector(flying[0], "s.tPos.trBase")), 0.1f);
        EXPECT_LT(Distance({ r.delta[0], r.delta[1], r.delta[2] }, rocketSpeed), 0.1f);
        for (auto& [id, at] : hidden)
            EXPECT_FALSE(first.count(id)) << "item " << id << " came back before its time " << at;
    }

    // With both back the game runs on: the lift goes on up, the rocket on
    // its way; the ammunition comes back at its time; the bots move and
    // score.
    const float lastDue = std::max_element(due.begin(), due.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; })->second;
    ASSERT_TRUE(mRun.mfAwaitClient(bob2, "snapshot time>" + std::to_string(lastDue + 1), 180));
    std::vector<std::map<int, SSeenObject>> shots = SeenSnapshots(mRun.mfClientLines(bob2));
    float liftTop = -1000;
    bool rocketFlew = false;
    for (auto& shot : shots) {
        if (shot.count(liftId))
            liftTop = std::max(liftTop, shot[liftId].mfAt()[2]);
        if (shot.count(rocketId)) {
            std::vector<float> at = shot[rocketId].mfAt();
            rocketFlew |= (at[0] - rocketAt[0]) * rocketSpeed[0] + (at[1] - rocketAt[1]) * rocketSpeed[1] > 0;
        }
        for (auto& [id, o] : shot)
            if (hidden.count(id))
                EXPECT_GE(o.seen, hidden[id] - 0.05f) << "item " << id << " back before its time";
    }
    EXPECT_GT(liftTop, liftAt[2] + 4);
    EXPECT_TRUE(rocketFlew);
    mRun.mfType("savegame s=3");
    ASSERT_TRUE(Done("again"));
    Keep();
    const std::string later = ReadText(Slot(3) + "/CSObjects.map");
    // Each item due came back: it is there, or a bot waiting on the spot
    // took it again, and it waits for a later time.
    for (auto& [id, at] : due)
        for (const std::string& b : Blocks(later, " \"s.Id\" \"" + std::to_string(id) + "\"\n"))
            if (atoi(SavedValue(b, "svflags").c_str()) & 1)
                EXPECT_GT(atof(SavedValue(b, "nextthink").c_str()), at + 1) << b;
    auto before = BotOrigins(saved), after = BotOrigins(later);
    EXPECT_EQ(before.size(), 4u);
    EXPECT_EQ(after.size(), before.size());
    int moved = 0;
    for (auto& [id, o] : before)
        if (after.count(id)) {
            float dx = after[id][0] - o[0], dy = after[id][1] - o[1];
            moved += dx * dx + dy * dy > 32 * 32;
        }
    EXPECT_GT(moved, 0);
    // The bots score on: looked at in saves until the frags have risen, or
    // a generous bound has passed.
    bool scored = SavedFrags(later) > SavedFrags(saved);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (int i = 0; !scored && std::chrono::steady_clock::now() < bound; i++) {
        ASSERT_TRUE(mRun.mfAwaitClient(bob2, "snapshot", 60, 20));
        mRun.mfType("savegame s=4");
        ASSERT_TRUE(Done("frags" + std::to_string(i)));
        scored = SavedFrags(ReadText(Slot(4) + "/CSObjects.map")) > SavedFrags(saved);
    }
    EXPECT_TRUE(scored) << "no frag in the loaded game";
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
    EXPECT_THAT(mRun.mfServerLog(), Not(HasSubstr("refused")));
}

// A player who never comes back holds the loaded game only as long as a
// connecting player is waited for; then it plays on for the others.
TEST_F(SaveGameRun, APlayerWhoStaysAwayHoldsTheLoadedGameOnlyAWhile)
{
    ASSERT_TRUE(StartArena()) << mRun.mfServerLog();
    mRun.mfType("savegame s=1");
    ASSERT_TRUE(Done("saved"));
    mRun.mfType("sv_loadtimeout 3");
    mRun.mfType("loadgame s=1");
    ASSERT_TRUE(Done("loaded"));
    ASSERT_TRUE(mRun.mfAwaitClient(mnBob, "disconnect", 60));
    int bob2 = mRun.mfStartClient("bob2", { "-time", "240" }, { "0.2 cmd name Bob" });
    // Ann stays away; Bob's snapshots show the server's clock move on.
    auto times = [&] {
        std::set<std::string> t;
        for (const std::string& l : mRun.mfClientLines(bob2))
            if (l.compare(0, 9, "snapshot ") == 0)
                t.insert(ParseClientLine(l).mfText("time"));
        return t.size();
    };
    for (int n = 20; n <= 2000 && times() < 2; n += 20)
        ASSERT_TRUE(mRun.mfAwaitClient(bob2, "snapshot", 60, n));
    EXPECT_GE(times(), 2u);
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}

// A fresh server loads the slot from its command line and saves it again
// unchanged.
TEST_F(SaveGameRun, AFreshServerLoadsTheSlotFromItsCommandLine)
{
    ASSERT_TRUE(StartArena()) << mRun.mfServerLog();
    mRun.mfType("savegame s=1");
    ASSERT_TRUE(Done("saved"));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);

    CServerRun fresh;
    fs::create_directories(fresh.mfBin() + "/../Data/Save");
    fs::copy(Slot(1), Slot(fresh, 1), fs::copy_options::recursive);
    // The save follows the load before any frame runs.
    ASSERT_TRUE(fresh.mfStartServer({ "+loadgame", "s=1", "+savegame", "s=3" }, kSettings));
    ASSERT_TRUE(fresh.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    fresh.mfType("echo fresh");
    ASSERT_TRUE(fresh.mfAwaitLog("fresh \n", 120));
    EXPECT_TRUE(SlotsEqual(Slot(1), Slot(fresh, 3))) << fresh.mfServerLog();
    fresh.mfType("quit");
    EXPECT_EQ(fresh.mfWaitServer(60), 0);
}

// Broken slots loaded into a running game: each one is refused with a
// message, Ann stays connected and the game's clock runs on.
TEST_F(SaveGameRun, BrokenSlotsLeaveTheRunningGameAlone)
{
    ASSERT_TRUE(StartArena()) << mRun.mfServerLog();
    mRun.mfType("savegame s=1");
    ASSERT_TRUE(Done("saved"));
    const std::string sve = ReadText(Slot(1) + "/CServer.sve"), objects = ReadText(Slot(1) + "/CSObjects.map");
    std::vector<std::string> lines;
    {
        std::istringstream in(sve);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
    }
    auto join = [&](const std::vector<std::string>& l, size_t n) {
        std::string t;
        for (size_t i = 0; i < n && i < l.size(); i++)
            t += l[i] + "\n";
        return t;
    };
    auto withLine = [&](size_t index, const std::string& line) {
        std::vector<std::string> l = lines;
        l[index] = line;
        return join(l, l.size());
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = objects;
        size_t at = t.find(from);
        if (at != std::string::npos)
            t.replace(at, from.size(), to);
        return t;
    };
    const size_t styles = (size_t)atoi(lines[10].c_str());
    struct SCase
    {
        std::string what, sve, objects, said;
    };
    std::vector<SCase> cases = {
        { "version 1", withLine(0, "1"), objects, "Savegame is version 1, not 2" },
        { "level with a parent step", withLine(5, "../box"), objects, "not a plain name" },
        { "unknown level", withLine(5, "nowhere"), objects, "no level nowhere" },
        { "one more area", "", objects, "5 areas, the level has 4" },
        { "NaN time", withLine(8, "nan"), objects, "not a finite number" },
        { "300 light styles", withLine(10, "300"), objects, "light style count" },
        { "a block cut open", sve, objects.substr(0, objects.size() / 2), "of the objects" },
        { "no world block", sve, replaced("\"ObjectType\" \"6\"", "\"ObjectType\" \"7\""), "no world block" },
        { "number 5000", sve, replaced("\"s.Id\" \"1\"", "\"s.Id\" \"5000\""), "number 5000" },
        { "number -3", sve, replaced("\"s.Id\" \"1\"", "\"s.Id\" \"-3\""), "number -3" },
    };
    // The fifth area's row and column join nothing.
    {
        std::vector<std::string> l = lines;
        l[6] = "5";
        std::string z;
        for (int i = 0; i < 25; i++)
            z += "0 ";
        l[7] = z;
        cases[3].sve = join(l, l.size());
    }
    for (size_t n = 1; n < 12 + styles; n++)
        cases.push_back({ "cut after line " + std::to_string(n), join(lines, n), objects, "ends after line" });
    int slot = 10;
    for (const SCase& c : cases) {
        std::string dir = Slot(slot);
        fs::create_directories(dir);
        WriteFile(dir + "/CServer.sve", c.sve);
        WriteFile(dir + "/CSObjects.map", c.objects);
        mRun.mfType("loadgame s=" + std::to_string(slot));
        std::string tag = "case" + std::to_string(slot);
        EXPECT_TRUE(Done(tag)) << c.what;
        std::string log = mRun.mfServerLog();
        size_t from = log.find("slot" + std::to_string(slot) + "\n");
        size_t to = log.find(tag + " \n");
        std::string said = from == std::string::npos ? "" : log.substr(from, to - from);
        EXPECT_THAT(said, HasSubstr(c.said)) << c.what;
        slot++;
    }
    mRun.mfType("loadgame s=99");
    ASSERT_TRUE(Done("missing"));
    EXPECT_THAT(mRun.mfServerLog(), HasSubstr("no saved game in ../Data/Save/slot99\n"));
    // Ann never left, and her snapshots go on with the server's clock.
    ASSERT_TRUE(mRun.mfAwaitClient(mnAnn, "snapshot", 60, 20));
    for (const std::string& l : mRun.mfClientLines(mnAnn))
        EXPECT_NE(l.compare(0, 10, "disconnect"), 0) << l;
    EXPECT_EQ(Count(mRun.mfServerLog(), "Start server: arena_dm"), 1);
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}

// A bot whose folder holds a broken objects file starts again from its AI
// file after the load and plays on; the other bot reads its objects back.
TEST_F(SaveGameRun, ABotWithABrokenObjectsFileStartsAgainAndPlays)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("bot f=dm_char1");
    mRun.mfType("bot f=dm_char2");
    ASSERT_TRUE(Done("added"));
    mRun.mfType("savegame s=1");
    ASSERT_TRUE(Done("saved"));
    auto saved = BotOrigins(ReadText(Slot(1) + "/CSObjects.map"));
    ASSERT_EQ(saved.size(), 2u);
    const int broken = saved.begin()->first;
    const std::string objects = Slot(1) + "/AI" + std::to_string(broken) + "/IObjects.map";
    ASSERT_TRUE(fs::exists(objects));
    WriteFile(objects, "{\n \"Num\" \"3\"\n \"ClassTag\" \"");
    mRun.mfType("loadgame s=1");
    ASSERT_TRUE(Done("loaded"));
    EXPECT_EQ(Count(mRun.mfServerLog(), "its AI world starts again from"), 1) << mRun.mfServerLog();
    // It walks away from where it was saved (looked at in saves until it
    // has, or a generous bound has passed).
    bool moved = false;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int i = 0; !moved && std::chrono::steady_clock::now() < bound; i++) {
        mRun.mfType("savegame s=2");
        ASSERT_TRUE(Done("look" + std::to_string(i)));
        auto now = BotOrigins(ReadText(Slot(2) + "/CSObjects.map"));
        if (now.count(broken)) {
            float dx = now[broken][0] - saved[broken][0], dy = now[broken][1] - saved[broken][1];
            moved = dx * dx + dy * dy > 64 * 64;
        }
    }
    EXPECT_TRUE(moved);
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}

// After a load the level's restart brings back the loaded bots, not the
// ones the game had before the load.
TEST_F(SaveGameRun, ARestartAfterTheLoadBringsBackTheLoadedBots)
{
    ASSERT_TRUE(mRun.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("bot f=dm_char1");
    mRun.mfType("bot f=dm_char2");
    mRun.mfType("savegame s=1");
    mRun.mfType("bot f=dm_char3");
    mRun.mfType("loadgame s=1");
    ASSERT_TRUE(Done("loaded"));
    mRun.mfType("restart");
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n", 60));
    ASSERT_TRUE(Done("restarted"));
    mRun.mfType("savegame s=2");
    ASSERT_TRUE(Done("saved"));
    EXPECT_EQ(BotOrigins(ReadText(Slot(2) + "/CSObjects.map")).size(), 2u) << mRun.mfServerLog();
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}

// Bots named to leave the cache folder write their logs and dumps inside it.
TEST_F(SaveGameRun, BotFilesStayInTheCacheFolder)
{
    const std::string longName(300, 'n');
    ASSERT_TRUE(mRun.mfStartServer({ "+ai_write_bot_log", "1", "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    mRun.mfType("bot f=dm_char1 n=../../x");
    mRun.mfType("bot f=dm_char2 n=a/b");
    mRun.mfType("bot f=dm_char3 n=" + longName);
    ASSERT_TRUE(Done("added"));
    mRun.mfType("ai_botsdump");
    ASSERT_TRUE(mRun.mfAwaitLog("AI dump of 3 bots in ", 60));
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
    const fs::path root = fs::path(mRun.mfBin()).parent_path(), cache = root / "Data" / "Cache";
    std::vector<std::string> logs, dumps, listings;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none, ec)) {
        if (e.is_symlink() || !e.is_regular_file())
            continue;
        std::string rel = fs::relative(e.path(), cache).string();
        std::string name = e.path().filename().string();
        bool inCache = rel.compare(0, 2, "..") != 0;
        if (name.size() > 4 && (name.substr(name.size() - 4) == ".log" || name.substr(name.size() - 7 > 0 ? name.size() - 7 : 0) == ".aidump")) {
            if (name == "Norva.log" || name == "Game.log")
                continue;
            EXPECT_TRUE(inCache) << e.path();
            (name.substr(name.size() - 4) == ".log" ? logs : dumps).push_back(rel);
        }
        if (name == "AI_Functs.list" || name == "AI_XData.classes" || name == "WorldEventHeap.ai")
            listings.push_back(rel);
    }
    auto holds = [](const std::vector<std::string>& list, const std::string& start) {
        for (const std::string& n : list)
            if (fs::path(n).filename().string().compare(0, start.size(), start) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(holds(logs, "_._.._x")) << ::testing::PrintToString(logs);
    EXPECT_TRUE(holds(logs, "a_b")) << ::testing::PrintToString(logs);
    EXPECT_TRUE(holds(logs, std::string(64, 'n'))) << ::testing::PrintToString(logs);
    EXPECT_FALSE(holds(logs, std::string(65, 'n')));
    EXPECT_EQ(dumps.size(), 3u) << ::testing::PrintToString(dumps);
    ASSERT_EQ(listings.size(), 3u) << ::testing::PrintToString(listings);
    for (const std::string& l : listings)
        EXPECT_EQ(fs::path(l).parent_path().extension().string(), ".AI") << l;
    EXPECT_THAT(ReadText((cache / listings[0]).parent_path().string() + "/AI_Functs.list"), Not(testing::IsEmpty()));
}

// Capture the flag in the corridor: Ann takes the red flag and stops; the
// game is saved and loaded; Ann, back in her slot, still carries it, walks
// back past her own flag and captures it.
TEST_F(SaveGameRun, AFlagCarriedIntoTheSaveIsCapturedAfterTheLoad)
{
    const char* build = getenv("NORVA_BUILD");
    std::error_code ec;
    fs::copy_file(std::string(build ? build : "") + "/Bin/Strings.ini", mRun.mfFile("Strings.ini"),
                  fs::copy_options::overwrite_existing, ec);
    ASSERT_TRUE(mRun.mfStartServer({ "+sv_GameType", "CTF", "+sv_RuleProfile", "Custom", "+CaptureLimit", "5",
                                     "+lev", "ctf_line" },
                                   kSettings));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'ctf_line' spawned.\n"));
    int ann = mRun.mfStartClient("ann", { "-time", "240", "-ready", "-quiet" },
                                 { "0 cmd name Ann", "0.2 cmd color 1", "0.5 move 127 0 0",
                                   "when print | took the $CTF_Red$ flag", "0 move 0 0 0", "when snapshots 10",
                                   "0 move 0 0 0" });
    auto prints = [&](int c) {
        std::string out;
        for (const std::string& l : mRun.mfClientLines(c))
            if (l.compare(0, 9, "snapshot ") != 0)
                out += l + "\n";
        return out;
    };
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "step 7", 120)) << prints(ann);
    mRun.mfType("savegame s=1");
    ASSERT_TRUE(Done("saved"));
    mRun.mfType("loadgame s=1");
    ASSERT_TRUE(Done("loaded"));
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "disconnect", 60));
    int back = mRun.mfStartClient("ann2", { "-time", "240", "-ready", "-quiet" },
                                  { "0 cmd name Ann", "when snapshots 5", "0 face 180", "0.5 move 127 0 0",
                                    "when print | captured the $CTF_Red$ flag", "0 move 0 0 0" });
    EXPECT_TRUE(mRun.mfAwaitClient(back, "step 6", 120)) << prints(back);
    std::vector<std::string> lines = mRun.mfClientLines(back);
    bool retaken = false;
    for (const std::string& l : lines)
        retaken |= l.find("took the $CTF_Red$ flag") != std::string::npos;
    EXPECT_FALSE(retaken) << "the flag came with the save";
    EXPECT_TRUE(mRun.mfAwaitClient(back, "info | sv_ScoreBlue\\1\\", 30)) << prints(back);
    mRun.mfType("quit");
    EXPECT_EQ(mRun.mfWaitServer(60), 0);
}
