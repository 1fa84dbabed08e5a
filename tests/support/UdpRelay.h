#pragma once
// A lossy line between processes on loopback: a thread that stands between
// test clients and a server, drops a seeded share of the datagrams both
// ways and holds the rest for a set delay. Each client gets a socket of its
// own toward the server, and each server port that answers it gets a relay
// port of its own toward the client, so a server that moves a client to a
// game socket of its own moves it to the relay's copy of that socket.
#include <atomic>
#include <thread>

class CUdpRelay
{
public:
    // Relays to 127.0.0.1:serverPort; delay in seconds, drop share 0..1.
    CUdpRelay(int serverPort, double delay, double dropShare, unsigned seed);
    ~CUdpRelay();
    CUdpRelay(const CUdpRelay&) = delete;
    CUdpRelay& operator=(const CUdpRelay&) = delete;

    // The port clients connect to (0 when the relay could not start).
    int mfPort() const { return mnPort; }
    // Datagrams dropped and handed on so far, both ways.
    int mfDropped() const { return mnDropped; }
    int mfDelivered() const { return mnDelivered; }

private:
    void mfRun();

    int               mnServerPort;
    double            mdDelay, mdShare;
    unsigned          mnSeed;
    int               mnListen = -1, mnPort = 0;
    std::atomic<bool> mbStop{ false };
    std::atomic<int>  mnDropped{ 0 }, mnDelivered{ 0 };
    std::thread       mThread;
};
