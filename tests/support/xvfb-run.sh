#!/bin/sh
# Runs a command under an Xvfb of its own: the server picks a free display
# number, the command gets it in DISPLAY, and the server goes when it ends.
# Exit code 77 (skipped) when there is no Xvfb or it does not come up.
command -v Xvfb >/dev/null 2>&1 || { echo "xvfb-run.sh: no Xvfb" >&2; exit 77; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/norva-xvfb-XXXXXX") || exit 77
# No auto-repeat: a test that presses a key and is then starved of the CPU
# for half a second before it lets go would otherwise type it again.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -r 3>"$dir/display" 2>"$dir/log" &
pid=$!
n=""
i=0
while [ $i -lt 600 ]; do
    n=$(head -n 1 "$dir/display" 2>/dev/null)
    [ -n "$n" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
done
if [ -z "$n" ]; then
    echo "xvfb-run.sh: Xvfb did not start" >&2
    cat "$dir/log" >&2
    kill $pid 2>/dev/null
    rm -rf "$dir"
    exit 77
fi
DISPLAY=":$n" "$@"
rc=$?
kill $pid 2>/dev/null
wait $pid 2>/dev/null
rm -rf "$dir"
exit $rc
