#!/bin/sh
# Runs a command under a fresh Xvfb of its own and stops the server after it.
#   xvfb-run.sh [-s WxHxD] command [arguments...]
# The server takes the first free display number (-displayfd); DISPLAY is
# set for the command. The command's exit code is returned.
size=1024x768x24
if [ "$1" = "-s" ]; then
    size=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [-s WxHxD] command [arguments...]" >&2
    exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-run.XXXXXX") || exit 2
fifo="$dir/display"
mkfifo "$fifo" || { rm -rf "$dir"; exit 2; }

Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$fifo" 2>"$dir/log" &
server=$!

# The server writes its display number once it accepts clients.
display=$(timeout 20 head -n 1 "$fifo")
if [ -z "$display" ]; then
    echo "xvfb-run.sh: Xvfb did not start" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
    exit 2
fi

DISPLAY=":$display" "$@"
rc=$?

kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $rc
