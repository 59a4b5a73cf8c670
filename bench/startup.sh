#!/usr/bin/env bash
# Measures, under Xvfb, the time from starting a program to its first window being mapped (told by
# the X server, so that nothing polls while the program starts), and its resident memory 300 ms
# later: Pelinta on phone books of the given sizes against a bare Qt window in the same run.
# Usage: bench/startup.sh BUILD_DIR [RUNS] (tables come from pelinta-bench's cache,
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

# Prints "milliseconds-to-window resident-kB" for one start of the command.
one_start() {
    "$build/bench/window-shown" "$@" 2>/dev/null || { echo "$* ended without showing a window" >&2; exit 1; }
}

# The programs take turns, run after run, so that a slow spell of the machine falls on all of them
# alike. Each line of a program's record is "milliseconds resident-kB".
sizes=()
for size in 1000 1000000; do
    [ -e "$tables/$size/telefon.db" ] || { echo "no table of $size entries in $tables" >&2; continue; }
    mkdir -p "$home/$size"
    ln -sfn "$tables/$size" "$home/$size/Pelinta"
    sizes+=("$size")
done
for _ in $(seq "$runs"); do
    one_start "$build/bench/bare-window" >>"$home/bare.times"
    for size in "${sizes[@]}"; do
        XDG_DATA_HOME=$home/$size one_start "$build/app/Pelinta" >>"$home/$size.times"
    done
done

# The median start-up time in a program's record and the resident memory of that start: "ms kB".
median() {
    sort -n "$1" |
        awk '{ ms[NR] = $1; rss[NR] = $2 } END { i = int((NR + 1) / 2); print ms[i], rss[i] }'
}

# One program's median set against the bare window's.
report() {
    local label=$1 ms rss
    read -r ms rss < <(median "$2")
    awk -v label="$label" -v ms="$ms" -v rss="$rss" -v bare="$bare_ms" -v bare_rss="$bare_rss" '
        BEGIN {
            printf "%-28s median %4d ms   resident %6.1f MB   %.2f times, %+.1f MB\n",
                label, ms, rss / 1024, ms / bare, (rss - bare_rss) / 1024
        }'
}

read -r bare_ms bare_rss < <(median "$home/bare.times")
report "bare Qt window" "$home/bare.times"
for size in "${sizes[@]}"; do
    report "Pelinta, $size entries" "$home/$size.times"
done
