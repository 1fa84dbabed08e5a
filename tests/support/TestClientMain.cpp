// NorvaTestClient: one scripted client in its own process.
//   NorvaTestClient -udpport <own port> -server <address:port> [-bind <address>]
//                   [-info <user information>] [-stop <stage>] [-time <seconds>]
// (-stop: no answer to that sign-on stage and silence from then on)
//                   [-answer1|-answer2|-answer3 "<line>|<line>.."]
// (-answerN: these command lines in place of the standard answer to stage N)
//                   [-seeds <folder>] [-quiet] [-ready] [-objects] [-states] [-state]
//                   [script file]
// (-quiet: no snapshot lines after the first; -ready: at the start of an
// intermission, release attack and press it again: ready to leave;
// -objects: a line for each object of each snapshot; -states: a "state id="
// line for every object whose trajectory or effects change; -state: a
// "state time=" line whenever the player state or the objects change, see
// CTestClient::mfStateLine). SIGUSR1 starts a count of the datagrams
// received, SIGUSR2 prints it as "traffic bytes=<n> datagrams=<n>
// seconds=<s>" (bytes with the channel header) and ends the client.
// The script: one step a line, run in order.
//   <seconds> <action> [arguments]
//       the action, that many seconds after the last wait was met (before
//       the first wait: after the first snapshot, when the slot is active)
//   when <pattern> [within <seconds>]
//       the steps after it wait until a line this client writes, after the
//       step before it ran, matches the pattern (the line form and the
//       pattern's are in TextLines.h): "when signon 3", "when snapshot
//       objects~2", "when player health<=0", "when print | Fraglimit hit",
//       "when arrived", "when state time>=12"; the last "player" line
//       is the player's state at the step before the wait, so a wait for a
//       state the player is already in is met at once
//   when snapshots <n> [within <seconds>]
//       until n more snapshots have come
//   when file <name> [within <seconds>]
//       until the file stands in the working folder: the whole run's sign
//       that another process is through a step (CServerRun::mfTellClient)
//   within <seconds>
//       the bound of the waits after it (30 s until one is given)
//   # <comment>, and blank lines
// Each step, as it runs or its wait is met, writes "step <n> <action>" or
// "step <n> when" (n counts the steps from 1; no arguments, so that a run's
// checks for texts do not find its own script), so that what the client saw
// can be read against what it did; waits do not see these lines.
// A wait whose bound passes, or that still waits when -time ends, ends the
// client with "end timed out waiting for <pattern> within <n> s" and exit
// code 4. The bound is a safety net: a wait ends as soon as its line comes.
// Actions:
//   info <text> | cmd <line> | cmdhex <hex bytes of a line> | move <forward> <side> <up> | turn <degrees/s>
//   face <degrees from the first view's yaw>
//   heading <degrees> (stop walking and face that yaw of the level: 0 is +x)
//   aim [<object type> [<degrees>]] (turn to the nearest object of the type,
//   2 players by default, plus the degrees)
//   walkto <x> <y> (goto, and "arrived" there)
//   buttons <n> | drop <code> <text> | raw <hex bytes> | silent | quit
//   goto <x> <y> (walk there after the points before) | mirror (later points
//   with x negated when the player stands at x < 0) | watch (own motion and
//   movers' trajectories)
//   route <x> <y> [<x> <y> ...] [; <x> <y> ...]   (runs the route nearest its start)
// Event lines go to standard output (TestClient.cpp), engine prints as
// "log <level> <text>". The exit code is 0 unless the client could not start
// (1), its arguments or script are wrong (2, with a "bad script" line) or a
// wait timed out (4).
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "Shared/Export.h"
#include "TestClient.h"
#include "TestSystem.h"
#include "TextLines.h"

static char gszCmdLine[1024] = "";
NORVA_EXPORT char* EXEget_lpCmdLine() { return gszCmdLine; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }
void TestSetCmdLine(const char* text) { snprintf(gszCmdLine, sizeof gszCmdLine, "%s", text); }

namespace {

// Every line the client writes, for the script's waits.
std::vector<std::string>* gpSeen = nullptr;

class CClientSystem : public CTestSystem
{
public:
    void mfPrintf(int level, const char* fmt, ...) override
    {
        char text[4096];
        va_list a;
        va_start(a, fmt);
        vsnprintf(text, sizeof text, fmt, a);
        va_end(a);
        std::string line;
        for (const char* p = text; *p; p++)
            line += *p == '\n' ? std::string("\\n") : std::string(1, *p);
        printf("log %i %s\n", level, line.c_str());
        fflush(stdout);
        if (gpSeen)
            gpSeen->push_back("log " + std::to_string(level) + " " + line);
    }
    [[noreturn]] void mfFatal(const char* fmt, ...) override
    {
        char text[4096];
        va_list a;
        va_start(a, fmt);
        vsnprintf(text, sizeof text, fmt, a);
        va_end(a);
        printf("fatal %s\n", text);
        fflush(stdout);
        _exit(3);
    }
};

volatile sig_atomic_t gnMark = 0, gnReport = 0;
void OnMark(int) { gnMark = 1; }
void OnReport(int) { gnReport = 1; }

struct SStep
{
    double      at = 0;
    std::string action;             // "when": a wait
    std::string rest;
    CLinePattern pattern;
    int         snapshots = 0;      // "when snapshots <n>"
    std::string file;               // "when file <name>"
    double      bound = 30;
};

const char* const kActions[] = { "info", "cmd", "cmdhex", "move", "turn", "face", "buttons", "drop", "raw",
                                 "goto", "mirror", "watch", "route", "silent", "quit", "aim", "walkto", "heading" };

// One script line into a step; false with the reason for a line that is
// none. Blank and comment lines give no step.
bool ReadStep(const std::string& line, double* bound, std::vector<SStep>* steps, std::string* error)
{
    std::istringstream l(line);
    std::string first;
    if (!(l >> first) || first[0] == '#')
        return true;
    SStep s;
    std::getline(l, s.rest);
    while (!s.rest.empty() && s.rest[0] == ' ')
        s.rest.erase(0, 1);
    if (first == "within") {
        char* end = nullptr;
        double b = strtod(s.rest.c_str(), &end);
        if (s.rest.empty() || *end || b <= 0) {
            *error = "within takes seconds";
            return false;
        }
        *bound = b;
        return true;
    }
    if (first == "when") {
        s.action = "when";
        s.bound = *bound;
        std::string what = s.rest;
        size_t w = what.rfind(" within ");
        if (w != std::string::npos) {
            char* end = nullptr;
            double b = strtod(what.c_str() + w + 8, &end);
            if (*end == 0 && b > 0) {
                s.bound = b;
                what.erase(w);
            }
        }
        std::istringstream words(what);
        std::string kind;
        int n = 0;
        std::string more;
        if (words >> kind && kind == "snapshots" && words >> n && !(words >> more)) {
            s.snapshots = n;
        } else if (kind == "file" && words >> s.file && !(words >> more)) {
        } else if (!s.pattern.mfParse(what)) {
            *error = s.pattern.mfError();
            return false;
        }
        s.rest = what;
        steps->push_back(s);
        return true;
    }
    char* end = nullptr;
    s.at = strtod(first.c_str(), &end);
    if (*end) {
        *error = "a step starts with seconds, when or within";
        return false;
    }
    std::istringstream r(s.rest);
    r >> s.action;
    std::getline(r, s.rest);
    if (!s.rest.empty() && s.rest[0] == ' ')
        s.rest.erase(0, 1);
    for (const char* a : kActions)
        if (s.action == a) {
            steps->push_back(s);
            return true;
        }
    *error = "no action " + s.action;
    return false;
}

std::vector<unsigned char> FromHex(const std::string& text)
{
    std::vector<unsigned char> out;
    std::istringstream in(text);
    std::string b;
    while (in >> b)
        out.push_back((unsigned char)strtoul(b.c_str(), nullptr, 16));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    CClientSystem sys;
    gpSystem = &sys;
    int port = 0;
    const char *server = nullptr, *bind = nullptr, *info = nullptr, *script = nullptr;
    double limit = 30;
    CTestClient client;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "-udpport" && more)
            port = atoi(argv[++i]);
        else if (a == "-server" && more)
            server = argv[++i];
        else if (a == "-bind" && more)
            bind = argv[++i];
        else if (a == "-info" && more)
            info = argv[++i];
        else if (a == "-stop" && more)
            client.mnStopAt = atoi(argv[++i]);
        else if (a == "-time" && more)
            limit = atof(argv[++i]);
        else if (a == "-seeds" && more)
            client.mSeedFolder = argv[++i];
        else if (a.compare(0, 7, "-answer") == 0 && a.size() == 8 && a[7] >= '1' && a[7] <= '3' && more) {
            std::istringstream lines(argv[++i]);
            std::string l;
            while (std::getline(lines, l, '|'))
                client.maAnswers[a[7] - '0'].push_back(l);
        } else if (a == "-quiet")
            client.mbQuiet = true;
        else if (a == "-ready")
            client.mbReadyAtIntermission = true;
        else if (a == "-objects")
            client.mbObjects = true;
        else if (a == "-states")
            client.mbStates = true;
        else if (a == "-state")
            client.mbState = true;
        else
            script = argv[i];
    }
    if (!port || !server) {
        fprintf(stderr, "usage: NorvaTestClient -udpport <port> -server <address:port> [options] [script]\n");
        return 2;
    }
    std::vector<SStep> steps;
    if (script) {
        std::ifstream in(script);
        std::string line, error;
        double bound = 30;
        for (int n = 1; std::getline(in, line); n++)
            if (!ReadStep(line, &bound, &steps, &error)) {
                printf("bad script line %i: %s: %s\n", n, error.c_str(), line.c_str());
                return 2;
            }
    }
    if (!client.mfStart(port, bind)) {
        printf("nolan\n");
        return 1;
    }
    client.mfConnect(server);
    signal(SIGUSR1, OnMark);
    signal(SIGUSR2, OnReport);
    long long markBytes = 0, markDatagrams = 0;
    double markTime = 0;
    bool infoSent = false;
    std::vector<std::string> seen;            // lines since the step before the next one ran
    gpSeen = &seen;
    client.mOnLine = [&](const std::string& l) { seen.push_back(l); };
    double base = -1;                         // when the last wait was met (or the slot became active)
    double since = 0;                         // when the next step became the next one
    int snapshotsAt = 0;
    size_t next = 0;
    auto done = [&]() {
        next++;
        since = client.mfNow();
        snapshotsAt = client.mnSnapshots;
    };
    auto timedOut = [&]() {
        printf("end timed out waiting for %s within %g s\n", steps[next].rest.c_str(), steps[next].bound);
        fflush(stdout);
        gNet.mfShutdown();
        return 4;
    };
    while (client.mfNow() < limit && !client.mbDisconnected) {
        client.mfFrame();
        if (gnMark) {
            gnMark = 0;
            markBytes = client.mnReceivedBytes;
            markDatagrams = client.mnReceivedDatagrams;
            markTime = client.mfNow();
        }
        if (gnReport) {
            printf("traffic bytes=%lld datagrams=%lld seconds=%.3f\n", client.mnReceivedBytes - markBytes,
                   client.mnReceivedDatagrams - markDatagrams, client.mfNow() - markTime);
            fflush(stdout);
            break;
        }
        if (client.mpChannel && !infoSent) {
            if (info)
                client.mfUserInfo(info);
            infoSent = true;
        }
        if (base < 0 && client.mnSnapshots)
            base = client.mfNow();
        while (next < steps.size()) {
            const SStep& s = steps[next];
            if (s.action == "when") {
                bool met = false;
                if (s.snapshots)
                    met = client.mnSnapshots - snapshotsAt >= s.snapshots;
                else if (!s.file.empty())
                    met = access(s.file.c_str(), F_OK) == 0;
                else
                    for (size_t i = 0; i < seen.size() && !met; i++)
                        if (s.pattern.mfMatches(seen[i])) {
                            met = true;
                            seen.erase(seen.begin(), seen.begin() + (long)i + 1);
                        }
                if (!met) {
                    if (client.mfNow() - since > s.bound)
                        return timedOut();
                    break;
                }
                base = client.mfNow();
                done();
                printf("step %zu when\n", next);
                fflush(stdout);
                continue;
            }
            if (base < 0 || client.mfNow() - base < s.at)
                break;
            // The player line stands for the state the player is in now:
            // it outlives the step, so a wait for a state already reached
            // (a death before the step that precedes its wait) is met.
            seen.clear();
            if (!client.mfPlayerLine().empty())
                seen.push_back(client.mfPlayerLine());
            done();
            printf("step %zu %s\n", next, s.action.c_str());
            fflush(stdout);
            std::istringstream r(s.rest);
            if (s.action == "info")
                client.mfUserInfo(s.rest.c_str());
            else if (s.action == "cmd")
                client.mfCommand(s.rest.c_str());
            else if (s.action == "cmdhex") {
                std::vector<unsigned char> b = FromHex(s.rest);
                client.mfCommand(std::string(b.begin(), b.end()).c_str());
            }
            else if (s.action == "move") {
                int f = 0, d = 0, u = 0;
                r >> f >> d >> u;
                client.mnForward = (signed char)f;
                client.mnSide = (signed char)d;
                client.mnUp = (signed char)u;
            } else if (s.action == "turn")
                r >> client.mYawSpeed;
            else if (s.action == "face") {
                float d = 0;
                r >> d;
                client.mfFace(d);
            } else if (s.action == "heading") {
                float d = 0;
                r >> d;
                client.mfHeading(d);
            }
            else if (s.action == "aim") {
                int type = 2;
                float offset = 0;
                if (!(r >> type))
                    type = 2;
                else if (!(r >> offset))
                    offset = 0;
                client.mfAim(type, offset);
            } else if (s.action == "buttons") {
                int b = 0;
                r >> b;
                client.mnButtons = (unsigned short)b;
            } else if (s.action == "drop") {
                int code = 0;
                r >> code;
                std::string text;
                std::getline(r, text);
                if (!text.empty() && text[0] == ' ')
                    text.erase(0, 1);
                client.mfDrop(code, text.c_str());
            } else if (s.action == "raw")
                client.mfRaw(FromHex(s.rest));
            else if (s.action == "goto" || s.action == "walkto") {
                float x = 0, y = 0;
                r >> x >> y;
                client.mfWalkTo(client.mbMirror ? -x : x, y, s.action == "walkto");
            } else if (s.action == "mirror") {
                client.mbMirror = client.mpLast && client.mpLast->ps.origin[0] < 0;
            } else if (s.action == "watch")
                client.mbWatch = true;
            else if (s.action == "route")
                client.mfSetRoutes(s.rest);
            else if (s.action == "silent")
                client.mbSilent = true;
            else if (s.action == "quit") {
                printf("end quit\n");
                fflush(stdout);
                gNet.mfShutdown();
                return 0;
            }
        }
        if (next >= steps.size())
            seen.clear();
        usleep(5000);
    }
    if (!client.mbDisconnected && !gnReport && next < steps.size() && steps[next].action == "when")
        return timedOut();
    printf("end %s\n", client.mbDisconnected ? "disconnected" : "time");
    fflush(stdout);
    gNet.mfShutdown();
    gpSystem = nullptr;
    return 0;
}
