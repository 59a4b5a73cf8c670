#!/usr/bin/env bash
# Sync against a local Radicale: starts Debian's radicale on a loopback port with a temporary
# storage folder, generates a phone book of N entries (10,000 unless told otherwise) and times
# pelinta-table sync three ways:
#   first sync of the N entries into the empty address book,
#   the next sync, which sees the first one's cards come back as the server's changes,
#   a sync with nothing changed,
#   first sync of the N cards into an empty phone book, and a sync with nothing changed there.
#   bench/sync.sh BUILD_DIR [N]
# PORT picks the port (default 55232).
set -euo pipefail
build=$(cd "${1:?usage: bench/sync.sh BUILD_DIR [N]}" && pwd)
entries=${2:-10000}
port=${PORT:-55232}
tool="$build/tools/pelinta-table"
work=$(mktemp -d "${TMPDIR:-/tmp}/pelinta-sync-bench.XXXXXX")
chmod 700 "$work"
radicale_pid=""
cleanup() {
    [ -n "$radicale_pid" ] && kill "$radicale_pid" 2>/dev/null && wait "$radicale_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/one" "$work/two" \
    "$work/storage/collection-root/ayse/contacts"
echo '{"tag": "VADDRESSBOOK"}' >"$work/storage/collection-root/ayse/contacts/.Radicale.props"
echo "ayse:bench-password" >"$work/users"
cat >"$work/config" <<CONFIG
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = plain
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = $work/storage
[logging]
level = warning
CONFIG
printf 'machine 127.0.0.1 login ayse password bench-password\n' >"$work/home/.netrc"
chmod 600 "$work/home/.netrc"

radicale --config "$work/config" >"$work/radicale.log" 2>&1 &
radicale_pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

url="http://127.0.0.1:$port/ayse/contacts/"
run() {
    local dir=$1
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$tool" --dir "$dir" sync \
        --url "$url" --user ayse </dev/null
}
timed() {
    local label=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
    end=$(date +%s.%N)
    printf '%-44s %8.3f s   (%s)\n' "$label" "$(echo "$end - $start" | bc)" "$(tail -1 "$work/out")"
}

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $entries entries"
"$tool" --dir "$work/one" generate "$entries" >/dev/null
timed "first sync, book into empty address book" run "$work/one"
timed "next sync (the first one's cards come back)" run "$work/one"
timed "sync with nothing changed" run "$work/one"
"$tool" --dir "$work/two" create >/dev/null
timed "first sync, address book into empty book" run "$work/two"
timed "sync with nothing changed (second book)" run "$work/two"
