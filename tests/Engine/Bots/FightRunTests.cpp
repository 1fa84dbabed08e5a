// Whole runs of the dedicated server with fighting bots: four bots of the
// sample AI file on the arena that perceive each other plan their fights and
// shoot; the bots killed by bots are counted; a bot on the range picks,
// aims at and hits a client; a bot with only the projectile dodgers gets
// out of the way of rockets and grenades a client fires at it; bots that die
// live again.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TextLines.h"

namespace
{
namespace fs = std::filesystem;

// Generous time-outs: a test client starved a few seconds on a loaded machine stays in.
const char* kSettings = "[Server]\ntimeout=30\nloadtimeout=60\n";

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bots' ".log" files of the run.
std::vector<fs::path> BotLogs(const std::string& root)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".log" && it->path().filename().string().find("Baster") == 0)
            out.push_back(it->path());
        if (it.depth() > 1)
            it.disable_recursion_pending();
    }
    return out;
}

bool HasFireObjective(const std::string& log)
{
    static const std::regex fire("Create objective OB_[A-Z]+_Fire");
    return std::regex_search(log, fire);
}
}   // namespace

// A bot killed by a bot: its obituary names two bots of the sample file
// (their name is the file's botname).
bool BotByBot(const std::string& line)
{
    size_t first = line.find("Baster");
    return line.rfind("print ", 0) == 0 && first != std::string::npos &&
           line.find("Baster", first + 6) != std::string::npos;
}

TEST(FightRun, FourBotsOnTheArenaPlanFightsAndShoot)
{
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");   // the bots' logs
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    run.mfType("Developer 1");
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_objective_logout 1");
    // The watcher sinks into the floor, where no bot sees it, and stays.
    int c = run.mfStartClient("watch", { "-time", "200", "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within 180", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    for (int i = 0; i < 4; i++)
        run.mfType("bot f=baster");
    // Within 90 s every bot has planned a fight and shot (its log shows a
    // fire objective), and the watcher's prints carry two obituaries of a
    // bot killed by a bot.
    int firing = 0, logs = 0, kills = 0;
    for (int tries = 0; tries < 900 && (firing < 4 || kills < 2); tries++) {
        firing = 0;
        std::vector<fs::path> found = BotLogs(root);
        logs = (int)found.size();
        for (const fs::path& p : found)
            firing += HasFireObjective(ReadText(p));
        kills = 0;
        for (const std::string& l : run.mfClientLines(c))
            kills += BotByBot(l);
        if (firing < 4 || kills < 2)
            run.mfWaitLog("\x01never", 0.1);
    }
    std::string why;
    for (const fs::path& p : BotLogs(root))
        why += p.string() + (HasFireObjective(ReadText(p)) ? ": fires\n" : ": no fire objective\n") +
               ReadText(p).substr(0, 3000) + "\n";
    EXPECT_EQ(logs, 4) << why;
    EXPECT_EQ(firing, 4) << why;
    EXPECT_GE(kills, 2) << "obituaries of bots killed by bots";
    RecordProperty("bot_kills", kills);
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

TEST(FightRun, ABotPicksAimsFiresAndHitsAClientOnTheRange)
{
    // The client takes one spot of the range, the bot the other, 768 away
    // and facing it: the bot picks the client, turns to it, fires and hits.
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");
    ASSERT_TRUE(run.mfStartServer({ "+lev", "range" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'range' spawned.\n", 120));
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_objective_logout 1");
    int c = run.mfStartClient("target", { "-time", "200" }, { "when file done within 180", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "player health=100", 60));
    run.mfType("bot f=baster");
    EXPECT_TRUE(run.mfAwaitClient(c, "player health<100", 90));
    std::string log;
    for (const fs::path& p : BotLogs(root))
        log += ReadText(p);
    // A player is worth 75 x 9 - 100 to a bot of skill 9; the fighting
    // control's rule adds 400 for an enemy in sight and (1000 - 768) / 4 for
    // its distance.
    EXPECT_TRUE(std::regex_search(log, std::regex("Run sentence :S_BeginNewFighting;[^\n]*plus=1033\\.0")))
        << log.substr(0, 4000);
    EXPECT_TRUE(HasFireObjective(log));
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

namespace
{
// An obituary of a bot of the sample file: its name and a means of death.
bool BotObituary(const std::string& line)
{
    static const std::regex mod("\\$N?MOD[A-Z0-9]*\\$");
    return line.rfind("print ", 0) == 0 && line.find("Baster") != std::string::npos && std::regex_search(line, mod);
}

// A number of a bot's AI dump after the line's label ("weapons / " gives
// the owned bits, "health level/" the health); NaN when it is missing.
double DumpValue(const std::string& dump, const char* label, bool hex)
{
    size_t at = dump.find(label);
    size_t colon = at == std::string::npos ? at : dump.find(": ", at);
    if (colon == std::string::npos)
        return NAN;
    const char* p = dump.c_str() + colon + 2;
    return hex ? (double)strtoul(p, nullptr, 16) : strtod(p, nullptr);
}
}   // namespace

// Four bots with the respawn watcher: a bot that dies comes back, so after
// a quiet spell every bot lives. The deaths of two minutes and the weapons
// each bot's AI dump lists are recorded: going on past the fourth death and
// two weapons each need bots that roam and take items (the item objectives).
TEST(FightRun, FourBotsFightOnForTwoMinutesAndComeBack)
{
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    fs::create_directories(root + "/Data/Cache");
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    int c = run.mfStartClient("watch", { "-time", "300", "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within 280", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    for (int i = 0; i < 4; i++)
        run.mfType("bot f=baster");
    auto deaths = [&]() {
        int n = 0;
        for (const std::string& l : run.mfClientLines(c))
            n += BotObituary(l);
        return n;
    };
    // Until the fifth death, within two minutes of play and a margin.
    int died = 0;
    for (int tries = 0; tries < 260 && (died = deaths()) <= 4; tries++)
        run.mfWaitLog("\x01never", 0.5);
    RecordProperty("bot_deaths", died);
    // A quiet spell of 4 s without a death: the last to die had 2 s to come back.
    for (int quiet = 0, last = deaths(), tries = 0; quiet < 8 && tries < 240; tries++) {
        run.mfWaitLog("\x01never", 0.5);
        int now = deaths();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }

    int atDump = deaths();
    run.mfType("ai_botsdump");
    std::string line;
    ASSERT_TRUE(run.mfAwaitLog("AI dump of ", 30, 1, &line));
    EXPECT_NE(line.find("AI dump of 4 bots"), std::string::npos) << line;
    std::string weapons;
    int dumps = 0, dead = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root + "/Data/Cache", ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".aidump")
            continue;
        std::string dump = ReadText(it->path());
        dumps++;
        dead += !(DumpValue(dump, "health level/", false) > 0);
        weapons += std::to_string(__builtin_popcount((unsigned)DumpValue(dump, "weapons / ", true))) + " ";
    }
    // A bot may die just as the dump is written: its obituary follows.
    for (int tries = 0; tries < 20 && deaths() - atDump < dead; tries++)
        run.mfWaitLog("\x01never", 0.5);
    EXPECT_LE(dead, deaths() - atDump) << "dead in the dump after " << died << " deaths";
    EXPECT_EQ(dumps, 4);
    RecordProperty("bot_weapons", weapons);
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

namespace
{
// The blocks of a sample AI file that keep passes, as the text of an AI
// file of its own.
std::string SampleBlocks(const std::string& file, const std::function<bool(const std::string&)>& keep)
{
    const std::string text = ReadText(file);
    std::string out;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
        size_t end = text.find('}', at);
        if (end == std::string::npos)
            break;
        std::string block = text.substr(at, end + 1 - at);
        if (keep(block))
            out += block + "\n";
        at = end;
    }
    return out;
}

bool Names(const std::string& block, const char* name)
{
    return block.find(std::string("\"name\" \"") + name + "\"") != std::string::npos;
}

// What the shooting client saw: a snapshot's time, its own origin and the
// objects with their positions (the "-objects" lines).
struct SSeenObject
{
    int   id, type;
    float at[3], delta[3];
};
struct SSeen
{
    float time;
    float self[3];
    std::vector<SSeenObject> objects;
    bool  botDead;   // an obituary of the bot came before
};

std::vector<SSeen> Snapshots(const std::vector<std::string>& lines)
{
    std::vector<SSeen> out;
    int num = -1;
    bool dead = false;
    for (const std::string& l : lines) {
        SClientLine c = ParseClientLine(l);
        dead |= c.kind == "print" && l.find("$NMOD") != std::string::npos && l.find("Baster") != std::string::npos;
        if (c.kind == "snapshot") {
            out.push_back({ (float)c.mfNumber("time"), {}, {}, dead });
            c.mfVector("origin", out.back().self);
            num = (int)c.mfNumber("num");
        } else if (c.kind == "object" && !out.empty() && (int)c.mfNumber("num") == num) {
            SSeenObject o = { (int)c.mfNumber("id"), (int)c.mfNumber("type"), {}, {} };
            c.mfVector("origin", o.at);
            c.mfVector("delta", o.delta);
            out.back().objects.push_back(o);
        }
    }
    return out;
}

float Dist3(const float* a, const float* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The bot in a snapshot: the player object away from the client.
const SSeenObject* BotIn(const SSeen& s)
{
    if (s.botDead)
        return nullptr;
    for (const SSeenObject& o : s.objects)
        if (o.type == 2 && Dist3(o.at, s.self) > 64)
            return &o;
    return nullptr;
}

// How the bot met each rocket: launched while it lived, whether within
// 0.5 s it stood 48 off the rocket's line (across, in the floor's plane) or
// 32 above where it was, and how far it moved at most.
struct SRocketMeeting
{
    int   id;
    bool  away;
    float moved;
};

// A projectile (the snapshots' type 7) and whether it is a rocket: rockets
// fly straight at the missile speed, 950, grenades start at 700 at most.
bool IsRocket(const SSeenObject& o)
{
    const float zero[3] = {};
    return o.type == 7 && Dist3(o.delta, zero) > 850;
}

// Whether the object stood in the snapshot with the same trajectory: ids
// come back for later projectiles.
bool SameIn(const SSeen& s, const SSeenObject& o)
{
    for (const SSeenObject& x : s.objects)
        if (x.id == o.id && x.type == o.type && Dist3(x.at, o.at) < 1 && Dist3(x.delta, o.delta) < 1)
            return true;
    return false;
}

std::vector<SRocketMeeting> RocketMeetings(const std::vector<SSeen>& seen)
{
    std::vector<SRocketMeeting> out;
    for (size_t k = 0; k < seen.size(); k++)
        for (const SSeenObject& r : seen[k].objects) {
            if (!IsRocket(r) || (k > 0 && SameIn(seen[k - 1], r)))
                continue;
            const SSeenObject* b0 = BotIn(seen[k]);
            if (!b0)
                continue;   // launched at no living bot
            const float dx = r.delta[0], dy = r.delta[1];
            const float len = std::sqrt(dx * dx + dy * dy);
            SRocketMeeting m = { r.id, false, 0 };
            for (size_t j = k + 1; j < seen.size() && seen[j].time <= seen[k].time + 0.5f; j++) {
                const SSeenObject* b = BotIn(seen[j]);
                if (!b)
                    break;
                const float off = len > 1 ? std::fabs((b->at[0] - r.at[0]) * dy - (b->at[1] - r.at[1]) * dx) / len
                                          : 0.0f;
                m.away |= off >= 48 || b->at[2] - b0->at[2] >= 32;
                m.moved = std::fmax(m.moved, Dist3(b->at, b0->at));
            }
            out.push_back(m);
        }
    return out;
}

// The grenades' blasts: where each grenade was last seen (it rests there by
// then), and the bot's distance from there in the first snapshot without it.
std::vector<float> GrenadeBlastDistances(const std::vector<SSeen>& seen)
{
    std::vector<float> out;
    std::map<int, SSeenObject> flying;
    for (size_t k = 0; k < seen.size(); k++) {
        std::map<int, SSeenObject> now;
        for (const SSeenObject& o : seen[k].objects)
            if (o.type == 7 && !IsRocket(o))
                now[o.id] = o;
        for (const auto& g : flying)
            if (!now.count(g.first))
                if (const SSeenObject* b = BotIn(seen[k]))
                    out.push_back(Dist3(b->at, g.second.at));
        flying = now;
    }
    return out;
}

std::string Describe(const std::vector<SRocketMeeting>& m)
{
    std::string s;
    for (const SRocketMeeting& r : m)
        s += "rocket " + std::to_string(r.id) + (r.away ? " away" : " not away") + " moved " +
             std::to_string(r.moved) + "\n";
    return s;
}

struct SDodgeRun
{
    std::vector<SRocketMeeting> rockets;
    std::vector<float>          blasts;
    std::string                 why;
};

// A bot of the AI file on the range and a client 768 away that fires ten
// rockets at it 1.5 s apart, then walks up and throws five grenades at it.
SDodgeRun DodgeRun(const std::string& aiFile, bool grenades)
{
    SDodgeRun out;
    CServerRun run;
    const std::string maps = run.mfOwnBotMaps();
    fs::create_directories(run.mfBin() + "/../Data/Cache");
    {
        std::ofstream f(maps + "/dodge.map");
        f << aiFile;
    }
    EXPECT_TRUE(run.mfStartServer({ "+lev", "range" }, kSettings));
    EXPECT_TRUE(run.mfAwaitLog("Level 'range' spawned.\n", 120));
    run.mfType("Developer 1");
    // Blasts that hurt little: the bot lives through every launch (bots do
    // not respawn yet); the dodgers weigh no damage.
    run.mfType("w_missile_damage 4");
    run.mfType("w_grenade_damage 4");
    run.mfType("buildrmap");
    EXPECT_TRUE(run.mfAwaitLog("/range_rmp.map...ok\n", 300));
    std::vector<std::string> script = { "when file fire within 180", "0 cmd god", "0 cmd give all",
                                        "0 cmd give ammo_rockets 20", "0.2 cmd weapon 5" };
    for (int i = 0; i < 10; i++) {
        const double at = 1.5 + 1.5 * i;
        script.push_back(std::to_string(at) + " aim");
        script.push_back(std::to_string(at + 0.05) + " buttons 1");
        script.push_back(std::to_string(at + 0.25) + " buttons 0");
    }
    script.push_back("when file grenades within 60");
    if (grenades) {
        // Thrown level, a grenade comes to rest some 680 further on.
        script.push_back("0 cmd weapon 3");
        script.push_back("0 route 296 0 ; -296 0");
        script.push_back("when arrived within 30");
        for (int i = 0; i < 5; i++) {
            const double at = 1 + 3.0 * i;
            script.push_back(std::to_string(at) + " aim");
            script.push_back(std::to_string(at + 0.05) + " buttons 1");
            script.push_back(std::to_string(at + 0.25) + " buttons 0");
        }
        script.push_back("18 quit");
    } else {
        script.push_back("0 quit");
    }
    int c = run.mfStartClient("shooter", { "-time", "300", "-objects" }, script);
    EXPECT_TRUE(run.mfAwaitClient(c, "player health=100", 60));
    run.mfType("ai_write_bot_log 1");
    run.mfType("bot f=dodge");
    EXPECT_TRUE(run.mfAwaitClient(c, "object type=2", 60));
    run.mfTellClient(c, "fire");
    EXPECT_TRUE(run.mfAwaitClient(c, "step 35", 120));   // the last rocket's release
    run.mfTellClient(c, "grenades");
    EXPECT_TRUE(run.mfClientEnds(c, 120));
    run.mfType("quit");
    run.mfWaitServer(30);
    const std::vector<SSeen> seen = Snapshots(run.mfClientLines(c));
    out.rockets = RocketMeetings(seen);
    out.blasts = GrenadeBlastDistances(seen);
    out.why = Describe(out.rockets);
    for (float d : out.blasts)
        out.why += "grenade blast " + std::to_string(d) + " from the bot\n";
    return out;
}
}   // namespace

// With the dodgers the bot gets out of the rockets' way; without them it
// stands. It then keeps out of the grenades' blasts.
TEST(FightRun, ABotDodgesRocketsAndGrenadesOnTheRange)
{
    const std::string sample = std::string(getenv("NORVA_BUILD") ? getenv("NORVA_BUILD") : "") + "/Data/BotMaps/baster.map";
    auto circumstances = [](const std::string& b) {
        return b.find("\"worldspawn\"") != std::string::npos || b.find("\"Circumstance\"") != std::string::npos;
    };
    const std::string standing = SampleBlocks(sample, circumstances);
    const std::string dodging = SampleBlocks(sample, [&](const std::string& b) {
        return circumstances(b) || Names(b, "I_GL_Deviation") || Names(b, "OB_GL_Deviation") ||
               Names(b, "I_RL_Deviation") || Names(b, "OB_RL_Deviation");
    });
    ASSERT_NE(dodging.find("OB_RL_Deviation"), std::string::npos) << sample;

    SDodgeRun still = DodgeRun(standing, false);
    ASSERT_FALSE(still.rockets.empty()) << still.why;
    for (const SRocketMeeting& m : still.rockets)
        EXPECT_LT(m.moved, 8.0f) << still.why;

    SDodgeRun dodge = DodgeRun(dodging, true);
    int away = 0;
    for (const SRocketMeeting& m : dodge.rockets)
        away += m.away;
    EXPECT_GE(dodge.rockets.size(), 7u) << dodge.why;
    EXPECT_GE(away, 7) << dodge.why;
    int clear = 0;
    for (float d : dodge.blasts)
        clear += d >= 120;
    EXPECT_GE(clear, 4) << dodge.why;
    RecordProperty("rockets_dodged", away);
    RecordProperty("grenades_cleared", clear);
}

namespace
{
// How often the text stands in the bot logs of the run.
int InBotLogs(const std::string& root, const std::string& text)
{
    int n = 0;
    for (const fs::path& p : BotLogs(root)) {
        const std::string log = ReadText(p);
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
    }
    return n;
}

std::string LogsText(const std::string& root)
{
    std::string out;
    for (const fs::path& p : BotLogs(root))
        out += p.string() + ":\n" + ReadText(p).substr(0, 6000) + "\n";
    return out;
}

// Waits, bounded, until the bot logs hold the text more than `than` times.
bool AwaitBotLogs(CServerRun& run, const std::string& root, const std::string& text, int than, double seconds)
{
    for (double waited = 0; waited < seconds; waited += 0.1) {
        if (InBotLogs(root, text) > than)
            return true;
        run.mfWaitLog("\x01never", 0.1);
    }
    return false;
}

// The folder an "AI dump of N bots in <folder>" line names (from the
// server's working folder).
std::string DumpFolder(const CServerRun& run, const std::string& line)
{
    size_t at = line.find(" in ");
    std::string f = at == std::string::npos ? "" : line.substr(at + 4);
    while (!f.empty() && (f.back() == '\n' || f.back() == ' '))
        f.pop_back();
    return f.empty() || f[0] == '/' ? f : run.mfBin() + "/" + f;
}

// The atoms table of the first live object of that name in an AI dump:
// rows "unit|index|int|float|..." as (unit * 4 + index) -> the row's fields.
std::map<int, std::vector<std::string>> DumpAtoms(const std::string& dump, const std::string& name)
{
    std::map<int, std::vector<std::string>> out;
    size_t at = dump.find("ALIVE OBJECT>>>");
    for (; at != std::string::npos; at = dump.find("ALIVE OBJECT>>>", at + 1)) {
        size_t line = dump.find('\n', at);
        size_t next = dump.find('\n', line + 1);
        if (dump.substr(line + 1, next - line - 1).find("name = " + name + " ") != std::string::npos)
            break;
    }
    if (at == std::string::npos)
        return out;
    const size_t end = dump.find("---===<<<", at + 16);
    std::istringstream in(dump.substr(at, end == std::string::npos ? std::string::npos : end - at));
    std::string l;
    bool table = false;
    while (std::getline(in, l)) {
        if (l.find("Unit|ind|") != std::string::npos) {
            table = true;
            continue;
        }
        if (!table)
            continue;
        std::vector<std::string> f;
        std::stringstream cells(l);
        std::string cell;
        while (std::getline(cells, cell, '|'))
            f.push_back(cell);
        if (f.size() < 5)
            break;
        out[std::atoi(f[0].c_str()) * 4 + std::atoi(f[1].c_str())] = f;
    }
    return out;
}
}   // namespace

// A bot that only perceives, and a client that comes into its view from
// under the floor, fires the pistol away from it and then at it, and sinks
// out of its view again: the bot's log tells "Enemy_Visible!" once the client
// is in view and "Under_Attack!" only after the shot at it; the AI dump shows
// what the bot knows of the client.
TEST(FightRun, AWatchingBotSeesAClientAndTellsAnAimedShot)
{
    CServerRun run;
    const std::string root = run.mfBin() + "/..";
    const std::string maps = run.mfOwnBotMaps();
    const std::string build = getenv("NORVA_BUILD") ? getenv("NORVA_BUILD") : "";
    fs::copy_file(build + "/Data/BotMaps/arena_dm_rmp.map", maps + "/arena_dm_rmp.map");
    fs::create_directories(root + "/Data/Cache");
    // Perception of the sample file and a note of what the bot tells itself.
    std::string watch = SampleBlocks(build + "/Data/BotMaps/baster.map", [](const std::string& b) {
        return b.find("\"worldspawn\"") != std::string::npos || b.find("\"Circumstance\"") != std::string::npos ||
               Names(b, "S_UpdateEnemy") || Names(b, "S_CheckAttack") || Names(b, "IN_UpdateEnemy") ||
               Names(b, "IN_CheckAttack") || Names(b, "OB_EnemyTracking");
    });
    const std::string listens = "\"instructions\" \"IN_UpdateEnemy IN_CheckAttack\"";
    ASSERT_NE(watch.find(listens), std::string::npos) << watch;
    watch.replace(watch.find(listens), listens.size(), "\"instructions\" \"IN_UpdateEnemy IN_CheckAttack IN_Note\"");
    watch += "{\n \"classname\" \"Sentence\"\n \"name\" \"S_Note\"\n \"template\" \"1\"\n \"type\" \"91\"\n"
             " \"sentenceprocedure\" \"S_CheckCombat\"\n \"sentflags\" \"1\"\n}\n"
             "{\n \"classname\" \"Instruction\"\n \"name\" \"IN_Note\"\n \"template\" \"1\"\n"
             " \"eventtypes\" \"27\"\n \"event0subtypes\" \"1 4 5\"\n \"sentences\" \"S_Note\"\n}\n";
    {
        std::ofstream f(maps + "/watch.map");
        f << watch;
    }
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n", 120));
    run.mfType("Developer 1");
    run.mfType("ai_write_bot_log 1");
    run.mfType("ai_event_logout 1");
    run.mfType("bot f=watch");
    // Where the bot stands, from a first dump: the client comes up 200 from
    // it toward the hall's middle.
    run.mfType("ai_botsdump");
    std::string dumped;
    ASSERT_TRUE(run.mfAwaitLog("AI dump of 1 bots in ", 60, 1, &dumped));
    float at[3] = {};
    {
        std::string text;
        for (const auto& e : fs::directory_iterator(DumpFolder(run, dumped)))
            if (ReadText(e.path()).find(" coordinates") != std::string::npos)
                text = ReadText(e.path());
        const size_t p = text.find(" coordinates");
        ASSERT_NE(p, std::string::npos) << dumped;
        ASSERT_EQ(sscanf(text.c_str() + text.find('(', p), "(%f %f %f)", &at[0], &at[1], &at[2]), 3);
    }
    const float d = std::sqrt(at[0] * at[0] + at[1] * at[1]);
    const float k = d > 200 ? (d - 200) / d : 0;
    auto point = [&](const char* step, float x, float y) {
        return std::string(step) + " " + std::to_string(x) + " " + std::to_string(y);
    };
    const std::string up = point("0 walkto", at[0] * k, at[1] * k);
    // Once up, it walks round the bot at 150 and back, well above the floor:
    // somewhere on the way it stands in the bot's view, whichever way the
    // bot faces. Back where it came up, it comes down to shoot.
    int c = run.mfStartClient("walker", { "-time", "300", "-quiet" },
                              { "when file go within 120", "0 cmd god", "0 cmd noclip", "0.2 move 0 0 -127",
                                "0.7 move 0 0 0", up,
                                "when file rise within 60", "0 move 0 0 127", "1.1 move 0 0 0",
                                point("1.2 goto", at[0] + 150, at[1]), point("1.2 goto", at[0], at[1] + 150),
                                point("1.2 goto", at[0] - 150, at[1]), point("1.2 goto", at[0], at[1] - 150),
                                point("1.2 walkto", at[0] * k, at[1] * k),
                                "when arrived within 120", "0 move 0 0 -127", "0.5 move 0 0 0", "0.6 aim",
                                "when file away within 60", "0 aim 2 180", "0.1 buttons 1", "0.3 buttons 0",
                                "when file at within 60", "0 aim", "0.1 buttons 1", "0.3 buttons 0",
                                "when file hide within 60", "0 move 0 0 -127", "0.6 move 0 0 0",
                                "when file done within 120", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "player health=100", 60));
    run.mfTellClient(c, "go");
    // Under the floor it walks to the point below where it comes up.
    ASSERT_TRUE(run.mfAwaitClient(c, "arrived", 60));
    // The bot may have seen the client where it spawned, before it sank:
    // a sighting posts anew each time the client comes into view.
    const int seen = InBotLogs(root, "Enemy_Visible!");

    run.mfTellClient(c, "rise");
    EXPECT_TRUE(AwaitBotLogs(run, root, "Enemy_Visible!", seen, 120)) << "the client came into view\n" << LogsText(root);
    ASSERT_TRUE(run.mfAwaitClient(c, "step 18", 120));   // back where it came up, and down
    EXPECT_EQ(InBotLogs(root, "Under_Attack!"), 0);

    // A shot the other way: the bot hears it, and nothing is under attack.
    const int fired = InBotLogs(root, "Ty=22;");
    run.mfTellClient(c, "away");
    EXPECT_TRUE(AwaitBotLogs(run, root, "Ty=22;", fired, 60)) << "the bot heard the shot";
    EXPECT_EQ(InBotLogs(root, "Under_Attack!"), 0) << "the shot went the other way";

    // A shot at it.
    run.mfTellClient(c, "at");
    EXPECT_TRUE(AwaitBotLogs(run, root, "Under_Attack!", 0, 60));
    run.mfTellClient(c, "hide");
    ASSERT_TRUE(run.mfAwaitClient(c, "step 29", 60));

    // What the bot knows of the client, from the dump: the pistol, and a
    // time it last saw the client.
    run.mfType("ai_botsdump");
    ASSERT_TRUE(run.mfAwaitLog("AI dump of 1 bots in ", 60, 1, &dumped));
    const std::string folder = DumpFolder(run, dumped);
    EXPECT_TRUE(fs::exists(folder + "/AI_Functs.list"));
    EXPECT_TRUE(fs::exists(folder + "/AI_XData.classes"));
    std::string dump;
    for (const auto& e : fs::directory_iterator(folder))
        if (ReadText(e.path()).find("name = C_EnemyState ") != std::string::npos)
            dump = ReadText(e.path());
    ASSERT_FALSE(dump.empty()) << "no dump holds the client's enemy state";
    std::map<int, std::vector<std::string>> atoms = DumpAtoms(dump, "C_EnemyState");
    ASSERT_TRUE(atoms.count(1) && atoms.count(11)) << dump.substr(0, 4000);
    // The pistol is known; a weapon the client picked up on its way (the
    // hall has some) may be known as well.
    EXPECT_EQ(std::atoi(atoms[1][5].c_str()) & 0x001, 0x001) << "the weapons it knows: the pistol";
    const float seenAt = (float)std::atof(atoms[11][3].c_str());
    EXPECT_GT(seenAt, 0.0f);
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}

// Eight bots added at the console on the level of real size: its reference
// map loads (the build writes it), and a watcher out of sight hears five
// players killed by others.
TEST(FightRun, EightBotsOnTheMetroLoadTheMapAndKill)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+TimeLimit", "0", "+FragLimit", "0", "+lev", "metro" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'metro' spawned.\n", 120));
    int c = run.mfStartClient("watch", { "-time", "900", "-quiet" },
                              { "when snapshots 5", "0 cmd god", "0 cmd noclip", "0.5 move 0 0 -127",
                                "1.5 move 0 0 0", "when file done within 880", "0 quit" });
    ASSERT_TRUE(run.mfAwaitClient(c, "snapshot", 60));
    for (int i = 0; i < 8; i++)
        run.mfType("bot");
    EXPECT_TRUE(run.mfAwaitClient(c, "print | $NMOD3$", 600, 5)) << "five kills";
    EXPECT_EQ(run.mfServerLog().find("reference map not loaded"), std::string::npos);
    run.mfTellClient(c, "done");
    EXPECT_TRUE(run.mfClientEnds(c, 60));
    run.mfType("quit");
    run.mfWaitServer(30);
}
