#!/usr/bin/env python3
"""A public server's hour, run by hand: the dedicated server on arena_dm with
16 bots, 8 scripted test clients through a lossy relay of its own on the
loopback addresses (10 % loss both ways, 60 ms delay, 20 ms jitter), a maps
loop that changes the level every 10 minutes (arena_dm and arena_ctf with
team bots, or metro when the build's Data/BotMaps holds its reference map),
and one savegame and loadgame in the run. Each client signs on, walks,
turns and fires, leaves after a stay of a few minutes and comes back after
a pause.

Every 30 s it samples the server's resident memory and processor share
(/proc) and the server frame times of its game log ("Server frame time"),
writes them into soak.csv, plots soak.png (gnuplot) and ends with one line:
"soak PASS ..." or "soak FAIL <what failed> ..." (exit code 0 or 1). It
fails on a server that ends by itself or does not quit, a client that
cannot sign on within 60 s or is dropped without leaving, an error line in
the server's log, memory above its value at minute 5 (a fifth of a shorter
run) by more than 10 %, and a 99th percentile of the frame times beyond
the frame (1/maxFPS, 90 by default). The share of time the server waited
for a processor is sampled beside them: on a loaded machine it makes frames
long that cost little.

The test client does not follow a level change by itself (it stays on the
old game's channel): at each new level every client in leaves and comes
back, as a player whose own client reconnects. A load ends the running
game (its clients are dropped) and frees the maps loop, as the save games
do; the run gives the loop back a minute later.

    tests/soak/soak.py [--build build] [--seconds 3600] [--out DIR]

--seconds 300 is the quick check: the level then changes every 100 s and
the save and load come at half time. The run folder (DIR, default
<build>/soak) holds the server's Bin/ (its log stdout.txt, Game.log), each
client's folder, relay.txt and the outputs. Everything binds to 127.0.0.x;
every loop is bounded by the length, and the run stops by itself.
"""
import argparse
import collections
import heapq
import os
import random
import re
import select
import signal
import shutil
import socket
import subprocess
import sys
import threading
import time

SAMPLE = 30.0           # seconds between samples
LOSS = 0.10             # drop share, each way
DELAY = 0.060           # seconds
JITTER = 0.020          # seconds, either side of the delay
CLIENTS = 8
BOTS = 16
SERVER_ADDR = "127.0.0.1"
# Each client a host of its own, as on a public server (the server keeps
# only a few slots that have not signed on for one host): client i binds
# 127.0.2.<i+1>, and the relay's socket for it toward the server 127.0.1.<i+1>.
CLIENT_NET = "127.0.2."
RELAY_UP_NET = "127.0.1."
RELAY_FACE_ADDR = "127.0.0.4"  # the relay's sockets toward the clients


def now():
    return time.monotonic()


def free_port(addr):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Relay(threading.Thread):
    """A lossy line between the clients and the server. Each client gets a
    socket of its own toward the server; each server port that answers it
    gets a relay socket of its own toward the client, so a client the server
    moves to a game socket of its own follows through the relay's copy of
    it. Each datagram is dropped at LOSS or held for DELAY +- JITTER; a
    flow's datagrams keep their order (a later one never leaves before an
    earlier one)."""

    def __init__(self, server_port, seed, log):
        super().__init__(daemon=True)
        self.server_port = server_port
        self.rng = random.Random(seed)
        self.log = log
        self.stop = threading.Event()
        self.listen = self._socket(RELAY_FACE_ADDR)
        self.port = self.listen.getsockname()[1]
        self.peers = {}        # client address -> {"up": socket, "faces": {server port: socket}}
        self.ups = {}          # socket toward the server -> client address
        self.faces = {}        # socket toward a client -> (client address, server port)
        self.held = []         # (release, sequence, socket, address, data)
        self.last = {}         # (socket, address) -> release of its last datagram
        self.sequence = 0
        self.dropped = self.delivered = 0

    @staticmethod
    def _socket(addr):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((addr, 0))
        s.setblocking(False)
        return s

    def _pass(self, sock, to, data):
        if self.rng.random() < LOSS:
            self.dropped += 1
            return
        release = now() + DELAY + self.rng.uniform(-JITTER, JITTER)
        release = max(release, self.last.get((sock, to), 0.0))
        self.last[(sock, to)] = release
        self.sequence += 1
        heapq.heappush(self.held, (release, self.sequence, sock, to, data))

    def _peer(self, client):
        p = self.peers.get(client)
        if p is None:
            up = self._socket(RELAY_UP_NET + client[0].rsplit(".", 1)[1])
            p = {"up": up, "faces": {self.server_port: self.listen}}
            self.peers[client] = p
            self.ups[up] = client
        return p

    def run(self):
        while not self.stop.is_set():
            socks = [self.listen] + list(self.faces) + list(self.ups)
            wait = 0.01
            if self.held:
                wait = max(0.0, min(wait, self.held[0][0] - now()))
            try:
                ready, _, _ = select.select(socks, [], [], wait)
            except (OSError, ValueError):
                ready = []
            for s in ready:
                for _ in range(256):
                    try:
                        data, frm = s.recvfrom(65536)
                    except (BlockingIOError, InterruptedError):
                        break
                    except OSError:
                        break
                    client = self.ups.get(s)
                    if client is not None:
                        # From the server toward a client, through the face
                        # that stands for the server port it came from.
                        p = self.peers[client]
                        face = p["faces"].get(frm[1])
                        if face is None:
                            face = self._socket(RELAY_FACE_ADDR)
                            p["faces"][frm[1]] = face
                            self.faces[face] = (client, frm[1])
                        self._pass(face, client, data)
                        continue
                    port = self.server_port
                    if s is not self.listen:
                        owner, port = self.faces[s]
                        if owner != frm:
                            continue
                    self._pass(self._peer(frm)["up"], (SERVER_ADDR, port), data)
            t = now()
            while self.held and self.held[0][0] <= t:
                _, _, sock, to, data = heapq.heappop(self.held)
                try:
                    sock.sendto(data, to)
                    self.delivered += 1
                except OSError as e:
                    self.log("relay send to %s:%d failed: %s" % (to[0], to[1], e))

    def close(self):
        self.stop.set()
        self.join(5)
        for s in [self.listen] + list(self.faces) + list(self.ups):
            s.close()


class LogFollower:
    """Reads the lines a process appends to a file."""

    def __init__(self, path):
        self.path = path
        self.pos = 0
        self.rest = b""

    def lines(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.pos)
                data = f.read()
        except OSError:
            return []
        self.pos += len(data)
        data = self.rest + data
        parts = data.split(b"\n")
        self.rest = parts.pop()
        return [p.decode("utf-8", "replace") for p in parts]


class Client:
    """One test client's turns: on the server for a stay, off for a pause."""

    def __init__(self, index, soak):
        self.index = index
        self.soak = soak
        self.name = "c%d" % index
        self.dir = os.path.join(soak.bin, self.name)
        self.proc = None
        self.turn = 0
        self.start_at = soak.t0 + 5 + 3 * index   # staggered first sign-ons
        self.leave_at = None
        self.signon_by = None
        self.signed_on = False
        self.asked_to_leave = False
        self.follow = None
        self.output = None

    def script(self):
        r = self.soak.rng
        turn = r.choice([-90, -60, -45, 45, 60, 90])
        return "\n".join([
            "# a soak client: walks, turns and fires until told to leave",
            "0 cmd name soak%d" % self.index,
            "0 move 127 %d 0" % r.choice([-40, 0, 40]),
            "0 turn %d" % turn,
            "0 buttons 1",
            "2 buttons 0",
            "2.5 buttons 1",
            "4 turn %d" % -turn,
            "when file leave within 100000",
            "0 drop 0 soak leave",
            "0.4 drop 0 soak leave",
            "0.8 drop 0 soak leave",
            "1.2 quit",
            ""])

    def start(self):
        self.turn += 1
        d = os.path.join(self.dir, "t%d" % self.turn)
        os.makedirs(d)
        with open(os.path.join(d, "soak.script"), "w") as f:
            f.write(self.script())
        addr = CLIENT_NET + str(self.index + 1)
        args = [self.soak.client_exe, "-udpport", str(free_port(addr)), "-bind", addr,
                "-server", "%s:%d" % (RELAY_FACE_ADDR, self.soak.relay.port),
                "-info", "\\name\\soak%d" % self.index, "-quiet", "-ready",
                "-time", str(int(self.soak.length + 900)), "soak.script"]
        self.output = open(os.path.join(d, "stdout.txt"), "wb")
        self.proc = subprocess.Popen(args, cwd=d, stdout=self.output, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        self.follow = LogFollower(os.path.join(d, "stdout.txt"))
        self.workdir = d
        self.signed_on = False
        self.asked_to_leave = False
        self.ended = False
        self.signon_by = now() + 60
        self.leave_at = None
        self.soak.counts["signons tried"] += 1
        self.soak.note("%s turn %d starts" % (self.name, self.turn))

    def ask_to_leave(self, why):
        if self.proc and not self.asked_to_leave:
            self.asked_to_leave = True
            self.leave_why = why
            self.leave_asked_at = now()
            open(os.path.join(self.workdir, "leave"), "w").close()

    def poll(self):
        s = self.soak
        t = now()
        if self.proc is None:
            if self.start_at is not None and t >= self.start_at and s.accepting(t):
                self.start()
            return
        for line in self.follow.lines():
            if not self.signed_on and line.startswith("snapshot "):
                self.signed_on = True
                s.counts["signons made"] += 1
                stay = s.rng.uniform(*s.stay)
                self.leave_at = t + stay
                s.note("%s turn %d signed on in %.1f s, stays %.0f s" %
                       (self.name, self.turn, t - (self.signon_by - 60), stay))
            elif line == "disconnect" and not self.asked_to_leave:
                if t < s.shutdown_until:
                    # The server ended the game for a load or a new loop.
                    self.asked_to_leave = True
                    self.leave_why = "the game ended (load or loop)"
                    self.leave_asked_at = t
                else:
                    s.fail("%s turn %d: the server disconnected it" % (self.name, self.turn))
            elif line.startswith("end ") and not (self.asked_to_leave and
                                                  line in ("end quit", "end disconnected", "end time")):
                s.fail("%s turn %d: %s" % (self.name, self.turn, line))
            elif line.startswith("bad "):
                s.fail("%s turn %d: %s" % (self.name, self.turn, line))
        if not self.signed_on and t > self.signon_by and not self.asked_to_leave:
            s.fail("%s turn %d: no sign-on within 60 s" % (self.name, self.turn))
            self.ask_to_leave("no sign-on")
        if self.leave_at is not None and t >= self.leave_at:
            self.ask_to_leave("stay over")
        if self.asked_to_leave and not self.signed_on and t > self.leave_asked_at + 15 and not self.ended:
            # Its script runs from the first snapshot on, and none came: it
            # is ended from outside (SIGUSR2 ends it). The slot it may hold
            # on the server is let go by a time-out.
            self.ended = True
            self.leave_why += " (before its sign-on ended)"
            s.orphans += 1
            self.proc.send_signal(signal.SIGUSR2)
        if self.asked_to_leave and t > self.leave_asked_at + 30 and self.proc.poll() is None:
            s.fail("%s turn %d: did not leave within 30 s" % (self.name, self.turn))
            self.proc.kill()
        code = self.proc.poll()
        if code is None:
            return
        for line in self.follow.lines():
            pass
        self.output.close()
        if code != 0:
            s.fail("%s turn %d ended with code %d" % (self.name, self.turn, code))
        elif not self.asked_to_leave:
            s.fail("%s turn %d ended unasked" % (self.name, self.turn))
        else:
            s.counts["left: " + self.leave_why] += 1
        self.proc = None
        self.start_at = t + s.rng.uniform(*s.pause)

    def stop(self):
        if self.proc:
            self.ask_to_leave("end of the run")
            deadline = now() + 20
            while self.proc.poll() is None and now() < deadline:
                time.sleep(0.1)
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.output.close()
            self.proc = None


class Soak:
    def __init__(self, a):
        self.build = os.path.abspath(a.build)
        self.length = a.seconds
        self.out = os.path.abspath(a.out or os.path.join(self.build, "soak"))
        self.rng = random.Random(a.seed)
        quick = self.length < 1200
        self.period = a.period or (600.0 if not quick else max(60.0, self.length / 3.0))
        self.stay = (120.0, 240.0) if not quick else (40.0, 80.0)
        self.pause = (5.0, 20.0) if not quick else (3.0, 8.0)
        self.save_at = a.save_at or self.length * (0.45 if not quick else 0.5)
        self.frame_ms = a.frame_ms
        self.client_exe = os.path.join(self.build, "tests", "NorvaTestClient")
        self.server_exe = os.path.join(self.build, "Bin", "Norva")
        self.failures = []
        self.counts = collections.Counter()
        self.events = []
        self.levels = []
        self.changing_until = 0.0
        self.shutdown_until = 0.0
        self.orphans = 0      # clients ended while they signed on: their slots may time out

    # ------------------------------------------------------------ records
    def note(self, text):
        line = "%7.1f %s" % (now() - self.t0, text)
        self.events.append(line)
        self.events_file.write(line + "\n")
        self.events_file.flush()
        if self.verbose:
            print(line, flush=True)

    def fail(self, text):
        self.failures.append(text)
        self.note("FAIL " + text)

    def accepting(self, t):
        # No sign-on while a level loads or a game is saved and loaded: the
        # clients wait for the server to be playing again.
        return t >= self.changing_until and t < self.t0 + self.length - 15

    # ------------------------------------------------------------ set-up
    def prepare(self):
        for exe in (self.server_exe, self.client_exe):
            if not os.access(exe, os.X_OK):
                sys.exit("soak: %s is not built" % exe)
        if os.path.exists(self.out):
            shutil.rmtree(self.out)
        self.bin = os.path.join(self.out, "Bin")
        data = os.path.join(self.out, "Data")
        os.makedirs(self.bin)
        os.makedirs(data)
        src = os.path.join(self.build, "Data")
        for e in os.listdir(src):
            if e not in ("Maps", "Save", "Cache"):
                os.symlink(os.path.join(src, e), os.path.join(data, e))
        # Data/Maps of its own, its levels links to the build's: the loop
        # lies there, where the server looks for it first.
        os.makedirs(os.path.join(data, "Maps"))
        for e in os.listdir(os.path.join(src, "Maps")):
            os.symlink(os.path.join(src, "Maps", e), os.path.join(data, "Maps", e))
        metro = os.path.exists(os.path.join(src, "BotMaps", "metro_rmp.map"))
        minutes = "%g" % (self.period / 60.0)
        dm_bots = " ".join('Bot = "f=baster"' for _ in range(BOTS))
        if metro:
            second = 'Map { Map = metro GameType = DM Profile = Tactical Vars { TimeLimit %s } %s }' % (
                minutes, dm_bots)
        else:
            team_bots = " ".join('Bot = "f=ctf t=%d"' % (1 + i % 2) for i in range(BOTS))
            second = ('Map { Map = arena_ctf GameType = CTF Profile = Arcade '
                      'Vars { TimeLimit %s CaptureLimit 0 } %s }' % (minutes, team_bots))
        self.second_level = "metro" if metro else "arena_ctf"
        with open(os.path.join(data, "Maps", "SoakLoop.txt"), "w") as f:
            f.write("; the soak run's loop: every level for its time limit\n")
            f.write('Map { Map = arena_dm GameType = DM Profile = Tactical Vars { TimeLimit %s } %s }\n' % (
                minutes, dm_bots))
            f.write(second + "\n")
        with open(os.path.join(self.bin, "Norva.ini"), "w") as f:
            f.write("[StartUp]\ncommand=ParseCommandLine\n[Host]\nLog=1\n")
        self.events_file = open(os.path.join(self.out, "events.txt"), "w")

    def start_server(self):
        self.server_port = free_port(SERVER_ADDR)
        self.server_out = open(os.path.join(self.bin, "stdout.txt"), "wb")
        self.server_err = open(os.path.join(self.bin, "stderr.txt"), "wb")
        args = [self.server_exe, "-dedicated", "16", "-udpport", str(self.server_port), "+mapsloop", "SoakLoop"]
        self.server = subprocess.Popen(args, cwd=self.bin, stdin=subprocess.PIPE, stdout=self.server_out,
                                       stderr=self.server_err)
        self.log = LogFollower(os.path.join(self.bin, "stdout.txt"))
        self.game_log = LogFollower(os.path.join(self.bin, "Game.log"))

    def type(self, line):
        self.note("console: " + line)
        try:
            self.server.stdin.write((line + "\n").encode())
            self.server.stdin.flush()
        except OSError as e:
            self.fail("the server's input: %s" % e)

    # ------------------------------------------------------------ the log
    ERROR = re.compile(r"error|fail|fatal|exception|crash|assert|overrun|corrupt|refused|can't|cannot|"
                       r"unable|invalid|bad |timeout|timed out|leak|too many|no free", re.I)

    # Level-3 notices the game prints by design: a player on a capture-the-
    # flag level who has chosen no team (the test client chooses none) is
    # put on the blue team with this line at its first spawn.
    KNOWN = re.compile(r"ctf_selectspawnpoint\(\): unknown team: 0 \(Use Blue team\)")

    def read_server_log(self):
        t = now()
        for line in self.log.lines():
            m = re.search(r"Level '([^']+)' spawned\.", line)
            if m:
                self.levels.append((t - self.t0, m.group(1)))
                self.note("level %s spawned" % m.group(1))
                if len(self.levels) > 1:
                    self.level_changed(m.group(1))
                continue
            m = re.search(r"Client '([^']*)' removed \((.*)\)", line)
            if m:
                if m.group(2) == "Dropped due to shutdown server" and t < self.shutdown_until:
                    self.counts["dropped by the end of a game (load or loop)"] += 1
                elif m.group(2) == "Dropped due to timeout" and m.group(1) == "unconnected" and self.orphans:
                    self.orphans -= 1
                    self.counts["time-outs of slots of clients ended while signing on"] += 1
                elif m.group(2) != "soak leave":
                    self.fail("server: %s" % line.strip())
                continue
            if line.strip() == "Client 'unconnected' timeout" and self.orphans:
                continue
            if self.KNOWN.search(line):
                self.counts["known notice: " + self.KNOWN.search(line).group(0)] += 1
                continue
            if self.ERROR.search(line):
                # Before the first level: the start's probes of devices a
                # dedicated server has none of (input, hardware effectors).
                if self.levels:
                    self.fail("server log: %s" % line.strip())
                else:
                    self.counts["start-up notices"] += 1

    def level_changed(self, level):
        # The test client does not follow a level change: it stays on the
        # old game's channel. Every client in leaves and comes back on the
        # new level, as a player whose own client reconnects.
        self.changing_until = now() + 3
        for c in self.clients:
            if c.proc:
                c.ask_to_leave("level change")

    def frame_times(self):
        out = []
        for line in self.game_log.lines():
            if line.startswith("Server frame time: "):
                try:
                    out.append(float(line.split()[3]))
                except (IndexError, ValueError):
                    pass
        return out

    # ------------------------------------------------------------ samples
    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.server.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def run_delay(self):
        # Seconds the server waited for a processor it was ready to run on
        # (a loaded machine makes frames long that cost little).
        try:
            with open("/proc/%d/schedstat" % self.server.pid) as f:
                return int(f.read().split()[1]) / 1e9
        except (OSError, IndexError, ValueError):
            return 0.0

    def rss_mb(self):
        with open("/proc/%d/status" % self.server.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    @staticmethod
    def percentile(values, p):
        if not values:
            return 0.0
        v = sorted(values)
        return v[min(len(v) - 1, int(len(v) * p / 100.0))]

    def sample(self, frames):
        t = now()
        cpu = self.cpu_seconds()
        delay = self.run_delay()
        wall = max(1e-6, t - self.last_sample)
        share = (cpu - self.last_cpu) / wall
        waited = (delay - self.last_delay) / wall
        self.last_cpu, self.last_sample, self.last_delay = cpu, t, delay
        with open("/proc/loadavg") as f:
            load = float(f.read().split()[0])
        on = sum(1 for c in self.clients if c.proc and c.signed_on)
        level = self.levels[-1][1] if self.levels else ""
        row = (t - self.t0, self.rss_mb(), share, 1000 * (sum(frames) / len(frames) if frames else 0),
               1000 * self.percentile(frames, 99), 1000 * (max(frames) if frames else 0), len(frames), on, level,
               waited, load)
        self.rows.append(row)
        self.csv.write("%.1f,%.2f,%.4f,%.3f,%.3f,%.3f,%d,%d,%s,%.4f,%.2f\n" % row)
        self.csv.flush()
        self.note("sample rss=%.1f MB cpu=%.3f frame mean=%.2f ms p99=%.2f ms max=%.1f ms frames=%d clients=%d "
                  "level=%s waited=%.3f load=%.1f" % row[1:])

    # ------------------------------------------------------------ the run
    def run(self, verbose):
        self.verbose = verbose
        self.t0 = now()
        self.prepare()
        self.start_server()
        self.relay = Relay(self.server_port, self.rng.randrange(1 << 30),
                           lambda text: self.note(text))
        self.relay.start()
        self.clients = [Client(i, self) for i in range(CLIENTS)]
        # No client before the first level stands with its bots.
        self.changing_until = self.t0 + 120
        bound = now() + 120
        while not self.levels and now() < bound and self.server.poll() is None:
            self.read_server_log()
            time.sleep(0.1)
        if not self.levels:
            self.fail("the server did not spawn its first level within 120 s")
            return self.finish()
        self.t0 = now()
        self.changing_until = self.t0 + 3
        for c in self.clients:
            c.start_at = self.t0 + 3 + 2 * c.index
        self.csv = open(os.path.join(self.out, "soak.csv"), "w")
        self.csv.write("seconds,rss_mb,cpu_share,frame_mean_ms,frame_p99_ms,frame_max_ms,frames,clients,level,"
                       "runqueue_wait_share,loadavg\n")
        self.rows = []
        self.all_frames = []
        self.last_cpu, self.last_sample, self.last_delay = self.cpu_seconds(), now(), self.run_delay()
        next_sample = self.t0 + SAMPLE
        saved = loaded = looped = False
        window = []
        end = self.t0 + self.length
        while now() < end:
            if self.server.poll() is not None:
                self.fail("the server ended with code %d at %.0f s" % (self.server.returncode, now() - self.t0))
                break
            self.read_server_log()
            for c in self.clients:
                c.poll()
            window += self.frame_times()
            t = now()
            if not saved and t >= self.t0 + self.save_at:
                saved = True
                self.type("savegame s=7; echo soak saved")
                self.save_typed = t
            if saved and not loaded and t >= self.save_typed + 20:
                # A load ends the running game (its clients are dropped) and
                # frees the maps loop; the loop comes back a minute later,
                # which starts it anew on its first level.
                loaded = True
                self.changing_until = t + 10
                self.shutdown_until = t + 10
                self.loaded_at = t
                self.type("loadgame s=7; echo soak loaded")
            if loaded and not looped and t >= self.loaded_at + 60:
                looped = True
                self.changing_until = t + 10
                self.shutdown_until = t + 10
                self.type("mapsloop SoakLoop; echo soak looped")
            if t >= next_sample:
                self.sample(window)
                self.all_frames += window
                window = []
                next_sample += SAMPLE
            time.sleep(0.05)
        return self.finish()

    def finish(self):
        self.note("the run ends")
        for c in getattr(self, "clients", []):
            c.stop()
        self.read_server_log()
        if self.server.poll() is None:
            self.type("quit")
            try:
                self.server.wait(60)
            except subprocess.TimeoutExpired:
                self.fail("the server did not quit within 60 s")
                self.server.kill()
                self.server.wait()
        self.read_server_log()
        if self.server.returncode not in (0, None):
            self.fail("the server's exit code: %d" % self.server.returncode)
        if hasattr(self, "relay"):
            self.relay.close()
            self.note("relay: %d datagrams dropped, %d delivered (%.1f %% dropped)" % (
                self.relay.dropped, self.relay.delivered,
                100.0 * self.relay.dropped / max(1, self.relay.dropped + self.relay.delivered)))
        with open(os.path.join(self.bin, "stdout.txt"), errors="replace") as f:
            log = f.read()
        if "soak saved" not in log and self.length > 0:
            self.fail("no \"soak saved\" in the server's log: the save did not run")
        if "soak loaded" not in log:
            self.fail("no \"soak loaded\" in the server's log: the load did not run")
        return self.verdict()

    def verdict(self):
        rows = getattr(self, "rows", [])
        budget = self.frame_ms
        figures = ""
        if rows:
            base_at = min(300.0, self.length * 0.2)
            base = min(rows, key=lambda r: abs(r[0] - base_at))
            later = [r for r in rows if r[0] >= base[0]]
            top = max(later, key=lambda r: r[1])
            if top[1] > base[1] * 1.10:
                self.fail("memory %.1f MB at %.0f s, above %.1f MB at %.0f s by more than 10 %%" %
                          (top[1], top[0], base[1], base[0]))
            p99 = self.percentile(self.all_frames, 99)
            if p99 * 1000 > budget:
                self.fail("frame time p99 %.2f ms passes the %.0f ms frame" % (p99 * 1000, budget))
            first, last = rows[0], rows[-1]
            figures = ("memory %.1f -> %.1f MB (at %.0f s %.1f, most %.1f), cpu %.1f %% -> %.1f %%, "
                       "frame p99 %.2f -> %.2f ms (whole run %.2f ms, worst window %.2f ms, the frame %.1f ms), "
                       "waiting for a processor %.1f %% -> %.1f %%" % (
                           first[1], last[1], base[0], base[1], top[1], 100 * first[2], 100 * last[2],
                           first[4], last[4], p99 * 1000, max(r[4] for r in rows), budget,
                           100 * first[9], 100 * last[9]))
            self.plot()
        else:
            self.fail("no samples")
        counts = ", ".join("%s %d" % kv for kv in sorted(self.counts.items()))
        levels = " ".join(l for _, l in self.levels)
        head = "soak PASS" if not self.failures else "soak FAIL (%d: %s)" % (
            len(self.failures), "; ".join(self.failures[:3]))
        line = "%s: %.0f s, %s; %s; levels %s" % (head, self.length, figures, counts, levels)
        with open(os.path.join(self.out, "verdict.txt"), "w") as f:
            f.write(line + "\n")
            for x in self.failures:
                f.write("  " + x + "\n")
        print(line, flush=True)
        return 0 if not self.failures else 1

    def kill_all(self):
        # Whatever still runs after a fault of this script: its own children.
        procs = [c.proc for c in getattr(self, "clients", []) if c.proc]
        if getattr(self, "server", None):
            procs.append(self.server)
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()

    def plot(self):
        csv = os.path.join(self.out, "soak.csv")
        png = os.path.join(self.out, "soak.png")
        if not shutil.which("gnuplot"):
            self.note("no gnuplot (apt-get install -y gnuplot-nox): no plot")
            return
        level_marks = "".join("set arrow from %.0f, graph 0 to %.0f, graph 1 nohead dt 3 lc rgb 'gray'\n" % (t, t)
                              for t, _ in self.levels[1:])
        script = """
set terminal pngcairo size 1200,900 font ',10'
set output '%s'
set datafile separator ','
set key top left
set multiplot layout 3,1 title 'Norva soak: %d s, %d bots, %d clients through 10%% loss, 60+-20 ms'
set xrange [0:*]
%s
set ylabel 'resident MB'
set yrange [0:*]
plot '%s' every ::1 using 1:2 with linespoints pt 7 ps 0.5 title 'server RSS'
set ylabel 'processor %%'
plot '%s' every ::1 using 1:($3*100) with linespoints pt 7 ps 0.5 title 'server cpu share', \\
     '' every ::1 using 1:($10*100) with lines dt 2 title 'waiting for a processor (loaded machine)'
set ylabel 'ms'
set xlabel 'seconds'
plot '%s' every ::1 using 1:5 with linespoints pt 7 ps 0.5 title 'frame p99', \\
     '' every ::1 using 1:4 with lines title 'frame mean', %g with lines dt 2 title 'the frame (%.1f ms)'
unset multiplot
""" % (png, self.length, BOTS, CLIENTS, level_marks, csv, csv, csv, self.frame_ms, self.frame_ms)
        r = subprocess.run(["gnuplot"], input=script.encode(), capture_output=True)
        if r.returncode != 0:
            self.note("gnuplot failed: %s" % r.stderr.decode(errors="replace").strip())


def main():
    p = argparse.ArgumentParser(description="An hour of a full server, run by hand.")
    p.add_argument("--build", default="build", help="the build folder (default build)")
    p.add_argument("--seconds", type=float, default=3600, help="length of the run (default 3600; 300: quick)")
    p.add_argument("--out", help="the run folder (default <build>/soak)")
    p.add_argument("--period", type=float, help="seconds of each level (default 600; a quick run: a third)")
    p.add_argument("--save-at", type=float, help="second of the run for the savegame (default 45 %%)")
    p.add_argument("--seed", type=int, default=82, help="seed of the relay and the clients' choices")
    p.add_argument("--frame-ms", type=float, default=1000.0 / 90,
                   help="the frame the server frame time must stay within (default 1/maxFPS of 90)")
    p.add_argument("--quiet", action="store_true", help="only the verdict on standard output")
    a = p.parse_args()
    if a.seconds <= 0 or a.seconds > 6 * 3600:
        sys.exit("soak: --seconds must be within 0 .. 21600")
    soak = Soak(a)
    try:
        code = soak.run(not a.quiet)
    finally:
        soak.kill_all()
    sys.exit(code)


if __name__ == "__main__":
    main()
