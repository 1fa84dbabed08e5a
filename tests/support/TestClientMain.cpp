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
// Each script line is "<seconds> <action> [arguments]"; the seconds count
// from the first snapshot (the slot is active). Actions:
//   info <text> | cmd <line> | cmdhex <hex bytes of a line> | move <forward> <side> <up> | turn <degrees/s>
//   face <degrees from the first view's yaw>
//   buttons <n> | drop <code> <text> | raw <hex bytes> | silent | quit
//   goto <x> <y> (walk there after the points before) | mirror (later points
//   with x negated when the player stands at x < 0) | watch (own motion and
//   movers' trajectories)
//   route <x> <y> [<x> <y> ...] [; <x> <y> ...]   (runs the route nearest its start)
// Event lines go to standard output (TestClient.cpp), engine prints as
// "log <level> <text>". The exit code is 0 unless the client could not start.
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

static char gszCmdLine[1024] = "";
NORVA_EXPORT char* EXEget_lpCmdLine() { return gszCmdLine; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }
void TestSetCmdLine(const char* text) { snprintf(gszCmdLine, sizeof gszCmdLine, "%s", text); }

namespace {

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
    double      at;
    std::string action;
    std::string rest;
};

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
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            SStep s;
            if (!(l >> s.at >> s.action))
                continue;
            std::getline(l, s.rest);
            if (!s.rest.empty() && s.rest[0] == ' ')
                s.rest.erase(0, 1);
            steps.push_back(s);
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
    double active = -1;
    size_t next = 0;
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
        if (active < 0 && client.mnSnapshots)
            active = client.mfNow();
        while (active >= 0 && next < steps.size() && client.mfNow() - active >= steps[next].at) {
            const SStep& s = steps[next++];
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
            }
            else if (s.action == "buttons") {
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
            else if (s.action == "goto") {
                float x = 0, y = 0;
                r >> x >> y;
                client.mWalk.push_back({ client.mbMirror ? -x : x, y });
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
        usleep(5000);
    }
    printf("end %s\n", client.mbDisconnected ? "disconnected" : "time");
    fflush(stdout);
    gNet.mfShutdown();
    gpSystem = nullptr;
    return 0;
}
