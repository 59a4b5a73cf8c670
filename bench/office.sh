#!/usr/bin/env bash
# An office at full load: starts a private PostgreSQL server with durable writes on a loopback
# TCP port, runs pelinta-office-bench against it (50, 100 and 200 programs, two minutes each,
# unless told otherwise) and stops the server again, however the run ends.
#   bench/office.sh BUILD_DIR [pelinta-office-bench arguments, e.g. --seconds=5 --sessions=20]
# PORT picks the port (default 54329).
set -euo pipefail
build=${1:?usage: bench/office.sh BUILD_DIR [pelinta-office-bench arguments]}
shift
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../tests/support/test-postgres.sh"
port=${PORT:-54329}
dir=$(mktemp -d "${TMPDIR:-/tmp}/pelinta-office-pg.XXXXXX")
trap '"$server" stop "$dir"' EXIT

# 200 programs hold 200 connections; the generator, the checks and psql need a few more.
PORT=$port DURABLE=1 MAX_CONNECTIONS=300 "$server" start "$dir"
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
PELINTA_BENCH_SERVER="host=127.0.0.1 port=$port user=postgres dbname=postgres sslmode=disable" \
    "$build/bench/pelinta-office-bench" "$@"
