#!/usr/bin/env bash
# Sync against a local Radicale: starts Debian's radicale on a loopback port with a temporary
# storage folder and times pelinta-table sync:
#   a first sync of UP generated entries into an empty address book (1,000 unless told: every
#   new card is one PUT, which Radicale takes tens of milliseconds for), and the syncs after it;
#   a first sync of DOWN cards (10,000 unless told) into an empty phone book, the cards written
#   into the server's storage folder beforehand, as another program on the server would;
#   a sync with nothing changed at DOWN cards.
#   bench/sync.sh BUILD_DIR [UP] [DOWN]
# PORT picks the port (default 55232); TMPDIR where the server's storage goes.
set -euo pipefail
build=$(cd "${1:?usage: bench/sync.sh BUILD_DIR [UP] [DOWN]}" && pwd)
up=${2:-1000}
down=${3:-10000}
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

mkdir -p "$work/home" "$work/one" "$work/two"
for book in contacts phone; do
    mkdir -p "$work/storage/collection-root/ayse/$book"
    echo '{"tag": "VADDRESSBOOK"}' >"$work/storage/collection-root/ayse/$book/.Radicale.props"
done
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

run() {
    local dir=$1 book=$2
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$tool" --dir "$dir" sync \
        --url "http://127.0.0.1:$port/ayse/$book/" --user ayse </dev/null
}
timed() {
    local label=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
    end=$(date +%s.%N)
    printf "%-48s %8.3f s   (%s)\n" "$label" "$(awk "BEGIN { print $end - $start }")" "$(tail -1 "$work/out")"
}

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $up up, $down down"
"$tool" --dir "$work/one" generate "$up" >/dev/null
timed "first sync, $up entries into empty address book" run "$work/one" contacts
timed "next sync (the first one's cards come back)" run "$work/one" contacts
timed "sync with nothing changed ($up)" run "$work/one" contacts

# A phone's address book: cards with more than the phone book shows.
folder="$work/storage/collection-root/ayse/phone"
for i in $(seq "$down"); do
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-%d\r\nN:Soyad%d;Kişi %d;;;\r\nFN:Kişi %d Soyad%d\r\nTEL;TYPE=CELL:0532 %07d\r\nTEL;TYPE=HOME:0212 %07d\r\nEMAIL:kisi%d@example.org\r\nEND:VCARD\r\n' \
        "$i" "$i" "$i" "$i" "$i" "$i" "$i" "$i" >"$folder/phone-$i.vcf"
done
"$tool" --dir "$work/two" create >/dev/null
timed "first sync, $down cards into empty book" run "$work/two" phone
timed "sync with nothing changed ($down)" run "$work/two" phone
timed "sync with nothing changed ($down), again" run "$work/two" phone
