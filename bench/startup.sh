#!/usr/bin/env bash
# Measures, under Xvfb, the time from starting a program to its first window being visible, and
# its resident memory then: Pelinta on phone books of the given sizes against a bare Qt window in
# the same run. Usage: bench/startup.sh BUILD_DIR [RUNS] (tables come from pelinta-bench's cache,
# $PELINTA_BENCH_DIR, default BUILD_DIR/bench-data).
set -euo pipefail
build=$(realpath "${1:?build directory}")
runs=${2:-10}
tables=${PELINTA_BENCH_DIR:-$build/bench-data}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Prints "milliseconds-to-visible resident-kB" for one start of the command.
one_start() {
    local start end pid window rss
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ]; do
        kill -0 "$pid" 2>/dev/null || { echo "$* ended without showing a window" >&2; exit 1; }
        sleep 0.002
    done
    end=$(date +%s%N)
    sleep 0.3
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(((end - start) / 1000000)) $rss"
}

# Median start-up time and resident memory over the runs.
measure() {
    local label=$1
    shift
    for _ in $(seq "$runs"); do one_start "$@"; done | sort -n | awk -v label="$label" '
        { ms[NR] = $1; rss[NR] = $2 }
        END { printf "%-28s median %4d ms   resident %6.1f MB\n", label, ms[int((NR + 1) / 2)], rss[int((NR + 1) / 2)] / 1024 }'
}

measure "bare Qt window" "$build/bench/bare-window"
for size in 1000 1000000; do
    [ -e "$tables/$size/telefon.db" ] || { echo "no table of $size entries in $tables" >&2; continue; }
    mkdir -p "$home/$size"
    ln -sfn "$tables/$size" "$home/$size/Pelinta"
    XDG_DATA_HOME=$home/$size measure "Pelinta, $size entries" "$build/app/Pelinta"
done
