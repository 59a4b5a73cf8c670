#!/usr/bin/env bash
# A branch office 50 ms from its server: starts a private PostgreSQL server with durable writes,
# runs pelinta-branch-bench against it through its delaying proxy, and stops the server again,
# however the run ends.
#   bench/branch.sh BUILD_DIR [benchmark arguments, e.g. --benchmark_filter=import]
set -euo pipefail
build=${1:?usage: bench/branch.sh BUILD_DIR [benchmark arguments]}
shift
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../tests/support/test-postgres.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelinta-branch-pg.XXXXXX")
trap '"$server" stop "$dir"' EXIT

DURABLE=1 "$server" start "$dir"
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
PELINTA_BENCH_PGSOCKET="$(readlink -f "$dir")/.s.PGSQL.5432" \
    "$build/bench/pelinta-branch-bench" "$@"
