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

source "$(dirname "$0")/startup-runs.sh"
run_and_report
