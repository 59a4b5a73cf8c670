#!/usr/bin/env bash
# Measures start-up under a Wayland compositor, as bench/startup.sh does under Xvfb: Debian's
# weston (headless, pixman renderer) on its own socket, the time from starting a program to its
# first window's first picture (the client attaching a buffer to a surface, as the client's own
# protocol log tells, so nothing polls), and its resident memory 300 ms later. Pelinta on the
# phone books of startup.sh against a bare Qt window; the programs take turns.
# Usage: bench/startup-wayland.sh BUILD_DIR [RUNS] [SCALE]
set -euo pipefail
build=$(realpath "${1:?build directory}")
runs=${2:-10}
scale=${3:-1}
tables=${PELINTA_BENCH_DIR:-$build/bench-data}

home=$(mktemp -d)
export XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --use-pixman --scale="$scale" --width=1024 --height=768 \
    --socket=bench --idle-time=0 >"$home/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston"; rm -rf "$home"' EXIT
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/bench" ] && break; sleep 0.05; done
export WAYLAND_DISPLAY=bench XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
unset DISPLAY
sleep 1

# Prints "milliseconds-to-picture resident-kB" for one start of the command.
one_start() {
    local start fifo=$home/log pid shown="" line
    rm -f "$fifo"
    mkfifo "$fifo"
    start=$(date +%s%N)
    WAYLAND_DEBUG=client "$@" 2>"$fifo" >/dev/null &
    pid=$!
    exec 3<"$fifo"
    while IFS= read -r line <&3; do
        if [[ $line == *"wl_surface@"*".attach(wl_buffer@"* ]]; then
            shown=$(date +%s%N)
            break
        fi
    done
    [ -n "$shown" ] || { echo "$* ended without showing a window" >&2; exit 1; }
    # Keep the log flowing from the same open end, so that the program never blocks on it.
    cat <&3 >/dev/null &
    exec 3<&-
    sleep 0.3
    echo "$(((shown - start) / 1000000)) $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}

echo "weston, scale $scale:"
source "$(dirname "$0")/startup-runs.sh"
run_and_report
