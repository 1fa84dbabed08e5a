#include "ServerRun.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "ChildRun.h"
#include "TestFile.h"

namespace fs = std::filesystem;

// The text's lines, without their ends.
static std::vector<std::string> TextLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The last count lines, each cut at 300 characters, one to a line.
static void AddLastLines(testing::AssertionResult& r, const std::vector<std::string>& lines, size_t count)
{
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); i++)
        r << "\n  " << lines[i].substr(0, 300);
}

static std::string Build()
{
    const char* b = getenv("NORVA_BUILD");
    return b ? b : "";
}

CServerRun::CServerRun()
{
    fs::create_directories(mfBin());
    fs::create_directories(mTemp.mfPath() + "/Data");
    std::string data = Build() + "/tests/Data";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data, ec))
        fs::create_symlink(e.path(), mTemp.mfPath() + "/Data/" + e.path().filename().string(), ec);
}

CServerRun::~CServerRun()
{
    for (SClient& c : mClients)
        if (c.pid > 0)
            WaitChild(c.pid, 0);
    if (mnInput >= 0)
        close(mnInput);
    if (mServer > 0)
        WaitChild(mServer, 0);
}

std::string CServerRun::mfOwnMaps()
{
    std::string maps = mTemp.mfPath() + "/Data/Maps";
    fs::remove(maps);
    fs::create_directories(maps);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Build() + "/tests/Data/Maps", ec))
        fs::copy_file(e.path(), maps + "/" + e.path().filename().string(), ec);
    return maps;
}

std::string CServerRun::mfOwnBotMaps()
{
    fs::path own(mTemp.mfPath() + "/Data/BotMaps");
    std::error_code ec;
    fs::remove(own, ec);
    fs::create_directories(own);
    for (const auto& e : fs::directory_iterator(Build() + "/tests/Data/BotMaps", ec))
        if (e.path().filename().string().find("_rmp") == std::string::npos)
            fs::copy_file(e.path(), own / e.path().filename(), ec);
    return fs::canonical(own).string();
}

// Ports the system hands out for sockets bound to port 0 (every test
// client's game socket) come from its local range; a port chosen from there
// can be taken by such a socket between the choice and the process's bind.
// The choice therefore comes from below that range (and outside the engine's
// own ports), and only a port that binds now on every address, as the engine
// binds it. Runs in parallel (other test processes) would still pick one
// port now and then in the window between the check and the child's bind:
// so a port handed out is also reserved, as a lock on its byte of one lock
// file shared by all test processes, held until this process ends (the
// system drops a process's record locks when it ends, however it ends). A
// port another process holds is never handed out, nor one this process
// handed out before.
int CServerRun::mfFreePort()
{
    int low = 32768;
    if (FILE* f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%d", &low) != 1)
            low = 32768;
        fclose(f);
    }
    static std::mt19937 pick((unsigned)getpid() ^ (unsigned)std::chrono::steady_clock::now().time_since_epoch().count());
    static std::set<int> handed;
    // Kept clear of the standard descriptors: a test may have closed one.
    static int locks = [] {
        int fd = open("/tmp/norva-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0 && fd <= 2) {
            int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = high;
        }
        return fd;
    }();
    int first = 20000, last = low - 1;
    if (last - first < 1000)
        first = 1024;
    for (int tries = 0; tries < 4096; tries++) {
        int port = first + (int)(pick() % (unsigned)(last - first + 1));
        if ((port >= 29199 && port <= 29455) || handed.count(port))
            continue;
        if (locks >= 0) {
            struct flock l = {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            l.l_start = port;
            l.l_len = 1;
            if (fcntl(locks, F_SETLK, &l) != 0)
                continue;   // another run holds it
        }
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons((unsigned short)port);
        bool free = bind(fd, (sockaddr*)&a, sizeof a) == 0;
        close(fd);
        // A port in use stays locked: this process never takes it, and the
        // others have no use for it either while it is bound.
        handed.insert(port);
        if (free)
            return port;
    }
    return 39999;
}

bool CServerRun::mfStartServer(const std::vector<std::string>& args, const std::string& sections)
{
    std::vector<std::string> all = { "-dedicated" };
    all.insert(all.end(), args.begin(), args.end());
    return mfStart(all, sections, false);
}

bool CServerRun::mfStartListen(const std::vector<std::string>& args, const std::string& sections)
{
    return mfStart(args, sections, true);
}

bool CServerRun::mfStart(const std::vector<std::string>& args, const std::string& sections, bool display)
{
    if (Build().empty())
        return false;
    WriteFile(mfFile("Norva.ini"), "[StartUp]\ncommand=ParseCommandLine\n" + sections);
    std::string fifo = mfFile("stdin");
    mkfifo(fifo.c_str(), 0600);
    mnPort = mfFreePort();
    std::vector<std::string> all = { "-udpport", std::to_string(mnPort) };
    all.insert(all.end(), args.begin(), args.end());
    // The server's own output files are stdout.txt and stderr.txt of Bin/.
    mServer = StartChild(mfBin(), Build() + "/Bin/Norva", all, "stdin", display);
    mnInput = open(fifo.c_str(), O_WRONLY);   // until the server opens its end
    mLog.mfFollow(mfFile("stdout.txt"), mServer);
    return mServer > 0 && mnInput >= 0;
}

void CServerRun::mfType(const std::string& line)
{
    std::string l = line + "\n";
    if (mnInput >= 0 && write(mnInput, l.data(), l.size()) < 0)
        return;
}

std::string CServerRun::mfServerLog() const { return ReadFile(mfFile("stdout.txt")); }

bool CServerRun::mfWaitLog(const std::string& text, double seconds) const
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (mfServerLog().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

testing::AssertionResult CServerRun::mfAwaitLog(const std::string& text, double seconds, int count,
                                               std::string* line)
{
    if (mLog.mfWaitForText(text, seconds, line, count))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << mLog.mfWhy();
}

int CServerRun::mfWaitServer(double seconds)
{
    if (mnInput >= 0) {
        close(mnInput);
        mnInput = -1;
    }
    int code = WaitChild(mServer, (int)(seconds + 0.999));
    mServer = -1;
    return code;
}

int CServerRun::mfStartClient(const std::string& name, std::vector<std::string> args,
                              const std::vector<std::string>& script)
{
    std::string s;
    for (const std::string& l : script)
        s += l + "\n";
    WriteFile(mfFile(name + ".script"), s);
    std::vector<std::string> all = { "-udpport", std::to_string(mfFreePort()), "-server",
                                     "127.0.0.1:" + std::to_string(mnPort) };
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(name + ".script");
    // Each client writes into a folder of its own (its stdout.txt).
    std::string dir = mfBin() + "/" + name;
    fs::create_directories(dir);
    fs::copy_file(mfFile(name + ".script"), dir + "/" + name + ".script", fs::copy_options::overwrite_existing);
    pid_t pid = StartChild(dir, Build() + "/tests/NorvaTestClient", all, nullptr, false);
    mClients.push_back({ pid, name, std::make_shared<CLineFollower>(dir + "/stdout.txt", pid) });
    return (int)mClients.size() - 1;
}

int CServerRun::mfWaitClient(int index, double seconds)
{
    int code = WaitChild(mClients[index].pid, (int)(seconds + 0.999));
    mClients[index].pid = -1;
    return code;
}

testing::AssertionResult CServerRun::mfClientEnds(int index, double seconds)
{
    int code = mfWaitClient(index, seconds);
    if (code == 0)
        return testing::AssertionSuccess();
    testing::AssertionResult r = testing::AssertionFailure();
    r << mClients[index].name << " ended with " << code << " (-1: not within " << seconds << " s); its last lines:";
    AddLastLines(r, mfClientLines(index), 12);
    return r;
}

std::vector<std::string> CServerRun::mfClientLines(int index) const
{
    return TextLines(ReadFile(mfBin() + "/" + mClients[index].name + "/stdout.txt"));
}

bool CServerRun::mfWaitClientLine(int index, const std::string& start, double seconds) const
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        for (const std::string& l : mfClientLines(index))
            if (l.compare(0, start.size(), start) == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

testing::AssertionResult CServerRun::mfAwaitClient(int index, const std::string& pattern, double seconds, int count,
                                                  std::string* line)
{
    CLineFollower& f = *mClients[index].lines;
    if (f.mfWaitFor(CLinePattern(pattern), seconds, line, count))
        return testing::AssertionSuccess();
    // What the server said last often tells why the client did not get there.
    testing::AssertionResult r = testing::AssertionFailure();
    r << mClients[index].name << ": " << f.mfWhy() << "\nthe server's last lines:";
    AddLastLines(r, TextLines(mfServerLog()), 25);
    return r;
}

int CServerRun::mfAwaitAnyClient(const std::vector<int>& indices, const std::string& pattern, double seconds,
                                 std::string* line)
{
    CLinePattern p(pattern);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        for (int i : indices)
            if (mClients[i].lines->mfWaitFor(p, 0, line))
                return i;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

void CServerRun::mfTellClient(int index, const std::string& name) const
{
    WriteFile(mfBin() + "/" + mClients[index].name + "/" + name, "");
}

void CServerRun::mfSignalClient(int index, int sig) const
{
    if (mClients[index].pid > 0)
        kill(mClients[index].pid, sig);
}

testing::AssertionResult AskServerVariable(CServerRun& run, const std::string& name, unsigned long& value)
{
    run.mfType(name);
    std::string line;
    const std::string key = "\"" + name + "\" is \"";
    testing::AssertionResult said = run.mfAwaitLog(key, 30, 1, &line);
    if (said)
        value = strtoul(line.c_str() + line.find(key) + key.size(), nullptr, 10);
    return said;
}

double GameTimeOfBotLogs(const std::string& folder)
{
    double latest = -1;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".log")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(std::max<std::streamoff>(0, size - 16384));
        std::stringstream tail;
        tail << in.rdbuf();
        const std::string t = tail.str();
        size_t at = t.rfind("; Ti=");
        if (at != std::string::npos)
            latest = std::max(latest, atof(t.c_str() + at + 5));
    }
    return latest;
}

std::string HexBytes(const std::string& text)
{
    std::string out;
    char b[4];
    for (unsigned char c : text) {
        snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}
