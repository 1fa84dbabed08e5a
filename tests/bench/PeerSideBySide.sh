#!/bin/sh
# Eight of our bots on arena_dm beside eight of the open peer's bots on its
# own small level, one window after the other on the same machine (ours
# made a quarter of their kills while the peer ran beside them), both
# dedicated servers on loopback only: kills of one player by another (ours
# as a watching client hears them, the peer's from its game log) and
# processor time (from /proc) of each. The peer is Debian's
# openarena-server, run as a black box (20 server frames a second); without
# it only ours runs. Ours runs at the peer's frame rate (maxFPS 20) unless
# a third argument gives another; 0 keeps our own default (maxFPS 90, the
# rate a dedicated server runs at out of the box). NORVA_BENCH_BOT, when
# set, gives the words our bots are added with after "bot" (e.g.
# "baster s=66666", as the menus add the roster's Medium); the peer's bots
# stay at its skill 3.
# Run: sh tests/bench/PeerSideBySide.sh <build folder> [seconds] [frames a second]
set -u
build=${1:-build}
seconds=${2:-60}
fps=${3:-20}
peer=/usr/games/openarena-server
work=$(mktemp -d /tmp/peer-side-XXXXXX)
trap 'rm -rf "$work"' EXIT

cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

peerPid=
if [ -x "$peer" ]; then
    mkfifo "$work/in"
    # The fifo stays open for writing while the run lasts.
    sleep $((seconds + 120)) > "$work/in" &
    holder=$!
    HOME="$work" "$peer" +set dedicated 1 +set net_ip 127.0.0.1 +set net_port 27961 +set sv_master1 "" \
        +set sv_fps 20 +set bot_enable 1 +set fraglimit 0 +set timelimit 0 +set g_log games.log \
        +set g_logsync 1 +map oa_dm1 < "$work/in" > "$work/peer.txt" 2>&1 &
    peerPid=$!
    sleep 8
    for bot in Sarge Grunt Major Kyonshi Liz Merman Angelyss Arachna; do
        echo "addbot $bot 3" > "$work/in"
    done
    sleep 5
    log=$(find "$work" -name games.log | head -n 1)
    peerKills0=$(awk '$2 == "Kill:" && $3 != $4 && $3 != 1022' "$log" 2>/dev/null | wc -l)
    peerCpu0=$(cpu $peerPid)
fi

if [ -n "$peerPid" ]; then
    sleep "$seconds"
    peerCpu1=$(cpu $peerPid)
    log=$(find "$work" -name games.log | head -n 1)
    # A kill of one player by another: killer and victim differ and the
    # killer is no world (1022).
    peerKills=$(($(awk '$2 == "Kill:" && $3 != $4 && $3 != 1022' "$log" | wc -l) - peerKills0))
    echo "quit" > "$work/in"
    kill "$holder" 2>/dev/null
    wait "$peerPid" 2>/dev/null
    tick=$(getconf CLK_TCK)
    awk -v k="$peerKills" -v c0="$peerCpu0" -v c1="$peerCpu1" -v t="$tick" -v s="$seconds" 'BEGIN {
        printf "peer oa_dm1: 8 bots, %i s: %i kills (%.1f a minute), processor %.2f s (%.1f%% of one core)\n",
               s, k, k * 60 / s, (c1 - c0) / t, 100 * (c1 - c0) / t / s }'
fi
if [ "$fps" != 0 ]; then
    echo "ours at maxFPS $fps"
    NORVA_BENCH_ARGS="+maxFPS $fps" NORVA_BENCH_SECONDS=$seconds "$build/tests/bench/BotKillBench" arena_dm
else
    NORVA_BENCH_SECONDS=$seconds "$build/tests/bench/BotKillBench" arena_dm
fi
