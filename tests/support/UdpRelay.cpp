/*
 * Carries UDP datagrams between clients and a server on loopback, losing some and delaying the
 * rest. The constructor opens the listening socket and starts a thread in mfRun, which makes and
 * closes the other sockets and keeps the tables that link them. Each pass of its loop polls the
 * sockets, takes what has arrived, lets pass drop or queue it, then sends what is due. The stop
 * flag and the counters are atomic because other threads use them while it runs.
 */
#include "UdpRelay.h"
#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int BoundSocket()
{
    // Non-blocking, so that the read loop in mfRun ends when a socket is drained instead of
    // waiting there. The port is left 0, so the system picks a free one, and PortOf asks which.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd)
{
    sockaddr_in a = {};
    socklen_t n = sizeof a;
    getsockname(fd, (sockaddr*)&a, &n);
    return ntohs(a.sin_port);
}

sockaddr_in Loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    return a;
}

// One client: its address, its socket toward the server, and the relay's
// socket that stands for each server port toward it.
struct SPeer
{
    sockaddr_in client;
    int toServer = -1;
    std::map<int, int> faces;           // server port -> relay socket
};

struct SHeld
{
    double release;
    int from;
    sockaddr_in to;
    std::vector<unsigned char> data;
};

} // namespace

CUdpRelay::CUdpRelay(int serverPort, double delay, double dropShare, unsigned seed)
    : mnServerPort(serverPort), mdDelay(delay), mdShare(dropShare), mnSeed(seed)
{
    mnListen = BoundSocket();
    if (mnListen < 0)
        return;
    mnPort = PortOf(mnListen);
    mThread = std::thread([this] { mfRun(); });
}

CUdpRelay::~CUdpRelay()
{
    // The loop waits at most 10 ms in poll, so it soon sees the flag. Datagrams still held then
    // are not sent. The join must come before the close, as the thread uses mnListen.
    mbStop = true;
    if (mThread.joinable())
        mThread.join();
    if (mnListen >= 0)
        close(mnListen);
}

void CUdpRelay::mfRun()
{
    std::mt19937 rng(mnSeed);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::map<int, SPeer> peers;                  // client port -> peer
    struct SFace { int clientPort; int serverPort; };
    std::map<int, SFace> faces;                  // relay socket toward a client -> what it stands for
    std::map<int, int> toServer;                 // socket toward the server -> client port
    std::deque<SHeld> held;                      // one delay for all: release times in order
    unsigned char buf[65536];

    bool trace = getenv("RELAY_TRACE") != nullptr;
    auto pass = [&](int from, const sockaddr_in& to, const unsigned char* data, ssize_t n) {
        if (trace) fprintf(stderr, "RT %.3f via %d to %d n=%d %02x%02x%02x%02x %02x\n", Now(), PortOf(from), ntohs(to.sin_port), (int)n, data[0], data[1], data[2], data[3], n > 4 ? data[4] : 0);
        // One generator serves both directions, so a seed repeats its drops only when datagrams
        // arrive in the same order. The drawn value is below 1: a share of 0 drops nothing and 1
        // drops everything.
        if (share(rng) < mdShare) {
            if (trace) fprintf(stderr, "RT dropped\n");
            mnDropped++;
            return;
        }
        held.push_back({ Now() + mdDelay, from, to, std::vector<unsigned char>(data, data + n) });
    };
    // Finds a client by its port, or on first contact opens a socket toward the server for it
    // alone. Null when that socket cannot be made; the client's next datagram tries again.
    auto peerOf = [&](const sockaddr_in& client) -> SPeer* {
        int port = ntohs(client.sin_port);
        auto p = peers.find(port);
        if (p != peers.end())
            return &p->second;
        int up = BoundSocket();
        if (up < 0)
            return nullptr;
        SPeer& peer = peers[port];
        peer.client = client;
        peer.toServer = up;
        // Answers from the main server port leave by the socket the client first wrote to.
        peer.faces[mnServerPort] = mnListen;
        toServer[up] = port;
        if (getenv("RELAY_TRACE")) fprintf(stderr, "RELAY peer client %d up %d\n", port, PortOf(up));
        return &peer;
    };

    while (!mbStop) {
        // Built anew on each pass, since handling a datagram can add sockets.
        std::vector<pollfd> fds;
        fds.push_back({ mnListen, POLLIN, 0 });
        for (auto& f : faces)
            fds.push_back({ f.first, POLLIN, 0 });
        for (auto& u : toServer)
            fds.push_back({ u.first, POLLIN, 0 });
        int wait = 10;
        // The front is due first. With 3.4 ms left the wait is 3, with 50 ms it stays 10, and an
        // overdue one gives 0.
        if (!held.empty())
            wait = std::max(0, std::min(wait, (int)((held.front().release - Now()) * 1000.0)));
        poll(fds.data(), fds.size(), wait);
        for (const pollfd& p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            for (;;) {
                sockaddr_in from = {};
                socklen_t len = sizeof from;
                ssize_t n = recvfrom(p.fd, buf, sizeof buf, 0, (sockaddr*)&from, &len);
                if (n < 0)
                    break;
                auto up = toServer.find(p.fd);
                if (up != toServer.end()) {
                    // From the server to a client, through the relay's socket
                    // for the server port it came from.
                    SPeer& peer = peers[up->second];
                    int serverPort = ntohs(from.sin_port);
                    int& face = peer.faces[serverPort];
                    // The map gives 0 for a server port not seen yet. If a server on 5000 answers
                    // from 5001, a new socket is made to stand for 5001, and what the client sends
                    // to that socket goes on to 5001.
                    if (!face) {
                        face = BoundSocket();
                        if (face < 0) {
                            face = 0;
                            continue;
                        }
                        faces[face] = { up->second, serverPort };
                        if (trace) fprintf(stderr, "RELAY face %d for client %d server %d\n", PortOf(face), up->second, serverPort);
                    }
                    pass(face, peer.client, buf, n);
                    continue;
                }
                // From a client to the server port its relay socket stands for.
                int serverPort = mnServerPort;
                if (p.fd != mnListen) {
                    const SFace& f = faces[p.fd];
                    // Each of these sockets belongs to one client; datagrams from another port are
                    // ignored.
                    if (f.clientPort != ntohs(from.sin_port))
                        continue;
                    serverPort = f.serverPort;
                }
                if (SPeer* peer = peerOf(from))
                    pass(peer->toServer, Loopback(serverPort), buf, n);
            }
        }
        double now = Now();
        while (!held.empty() && held.front().release <= now) {
            const SHeld& h = held.front();
            sendto(h.from, h.data.data(), h.data.size(), 0, (const sockaddr*)&h.to, sizeof h.to);
            mnDelivered++;
            held.pop_front();
        }
    }
    // mnListen is in neither map; the destructor closes it.
    for (auto& f : faces)
        close(f.first);
    for (auto& u : toServer)
        close(u.first);
}
