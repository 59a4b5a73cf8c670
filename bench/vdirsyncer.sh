#!/usr/bin/env bash
# pelinta-table sync beside vdirsyncer, on one server in one run, with the same cards:
#   download  a first sync of COUNT cards from the address book into an empty book (for
#             vdirsyncer, an empty folder of cards);
#   nochange  the sync after it, with nothing changed on either side;
#   upload    a first sync of COUNT cards from the book (the folder) into an empty address book.
# Each case runs RUNS times (3 unless told), the two clients taking turns, each on an address book
# of its own; beside them, curl sends the requests the sync needs, as fast as it can (over
# CURL_PARALLEL connections at once, 4 unless told, where the sync may overlap them), for what
# the server alone takes. Prints a line per run,
# then the medians.
#   bench/vdirsyncer.sh BUILD_DIR radicale|sabredav [COUNT...]    (COUNT: 1000 10000 unless told)
# CASES picks the cases (default "download nochange upload"), PORT the port (default 55240).
# Everything, the server's storage included, goes to a folder in /dev/shm.
set -euo pipefail
build=$(cd "${1:?usage: bench/vdirsyncer.sh BUILD_DIR radicale|sabredav [COUNT...]}" && pwd)
server=${2:?usage: bench/vdirsyncer.sh BUILD_DIR radicale|sabredav [COUNT...]}
shift 2
counts=${*:-1000 10000}
runs=${RUNS:-3}
cases=${CASES:-download nochange upload}
port=${PORT:-55240}
curl_parallel=${CURL_PARALLEL:-4}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tool="$build/tools/pelinta-table"
password=bench-password
work=$(mktemp -d /dev/shm/pelinta-vdirsyncer.XXXXXX)
chmod 700 "$work"
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Every address book the run uses, made before the server starts (SabreDAV's are named then).
books=()
for count in $counts; do
    for run in $(seq "$runs"); do
        for who in pelinta vdirsyncer curl; do
            books+=("down-$who-$count-$run" "up-$who-$count-$run")
        done
    done
done

case "$server" in
radicale)
    root="http://127.0.0.1:$port/ayse"
    for book in "${books[@]}"; do
        mkdir -p "$work/storage/collection-root/ayse/$book"
        echo '{"tag": "VADDRESSBOOK"}' >"$work/storage/collection-root/ayse/$book/.Radicale.props"
    done
    echo "ayse:$password" >"$work/users"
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
    radicale --config "$work/config" >"$work/server.log" 2>&1 &
    server_pid=$!
    ;;
sabredav)
    root="http://127.0.0.1:$port/addressbooks/ayse"
    mkdir -p "$work/sabredav"
    echo "$password" | PHP_CLI_SERVER_WORKERS=4 "$here/../tests/support/test-sabredav.sh" \
        "$work/sabredav" "$port" ayse "${books[@]}" >"$work/server.log" 2>&1 &
    server_pid=$!
    ;;
*)
    echo "no such server: $server (radicale or sabredav)" >&2
    exit 2
    ;;
esac
up=""
for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && up=yes && break
    sleep 0.1
done
[ -n "$up" ] || {
    cat "$work/server.log" >&2
    echo "the server did not start on port $port" >&2
    exit 1
}

# COUNT cards of a phone's kind, one file each, into the folder.
make_cards() {
    local count=$1 folder=$2
    mkdir -p "$folder"
    python3 - "$count" "$folder" <<'PY'
import sys
count, folder = int(sys.argv[1]), sys.argv[2]
for i in range(1, count + 1):
    with open("%s/phone-%d.vcf" % (folder, i), "w", newline="") as out:
        out.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-%d\r\nN:Soyad%d;Kişi %d;;;\r\n"
                  "FN:Kişi %d Soyad%d\r\nTEL;TYPE=CELL:0532 %07d\r\nTEL;TYPE=HOME:0212 %07d\r\n"
                  "EMAIL:kisi%d@example.org\r\nEND:VCARD\r\n" % ((i,) * 8))
PY
}

# The cards of the folder into the server's address book, as another program on the server would
# put them there.
fill_book() {
    local book=$1 folder=$2
    case "$server" in
    radicale) cp "$folder"/*.vcf "$work/storage/collection-root/ayse/$book/" ;;
    sabredav)
        python3 - "$work/sabredav/sabredav.sqlite" "$book" "$folder" <<'PY'
import os, sqlite3, sys, time
database, book, folder = sys.argv[1:]
connection = sqlite3.connect(database)
(book_id,) = connection.execute("SELECT id FROM addressbooks WHERE uri = ?", (book,)).fetchone()
for name in sorted(os.listdir(folder)):
    with open(os.path.join(folder, name), "rb") as card:
        connection.execute("INSERT INTO cards (addressbookid, carddata, uri, lastmodified) "
                           "VALUES (?, ?, ?, ?)", (book_id, card.read(), name, int(time.time())))
connection.execute("UPDATE addressbooks SET ctag = ctag + 1 WHERE id = ?", (book_id,))
connection.commit()
PY
        ;;
    esac
}

mkdir -p "$work/home"
printf 'machine 127.0.0.1 login ayse password %s\n' "$password" >"$work/home/.netrc"
chmod 600 "$work/home/.netrc"

pelinta_sync() {
    local dir=$1 book=$2
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$tool" --dir "$dir" sync \
        --url "$root/$book/" --user ayse </dev/null
}

vdirsyncer_config() {
    local name=$1 book=$2
    mkdir -p "$work/vdir/$name" "$work/vstatus/$name"
    cat >"$work/vconf-$name" <<CONFIG
[general]
status_path = "$work/vstatus/$name/"
[pair bench]
a = "local"
b = "remote"
collections = null
conflict_resolution = "a wins"
[storage local]
type = "filesystem"
path = "$work/vdir/$name/"
fileext = ".vcf"
[storage remote]
type = "carddav"
url = "$root/$book/"
username = "ayse"
password = "$password"
CONFIG
    vdirsyncer -c "$work/vconf-$name" discover >/dev/null 2>&1 </dev/null
}

vdirsyncer_sync() {
    vdirsyncer -c "$work/vconf-$1" sync </dev/null
}

# Seconds the command takes; its output goes to $work/out, and a failure stops the benchmark.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>&1 || {
        cat "$work/out" >&2
        exit 1
    }
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.3f\", $end - $start }"
}

note() { # CASE COUNT WHO RUN SECONDS
    printf '%-9s %6s %-10s run %s %9s s\n' "$@"
    printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$work/results"
}

curl_auth=(-s -o /dev/null -u "ayse:$password" -H "Content-Type: application/xml; charset=utf-8")
xml_head='<?xml version="1.0" encoding="utf-8"?>'
ns='xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"'
listing_body() {
    if [ "$server" = radicale ]; then
        echo "$xml_head<D:sync-collection $ns><D:sync-token>$1</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>"
    else
        echo "$xml_head<D:propfind $ns><D:prop><D:resourcetype/><D:getetag/></D:prop></D:propfind>"
    fi
}
# The request that lists the address book: a sync-collection report from TOKEN (empty: all)
# where the server offers one, else a PROPFIND of depth 1.
curl_listing() {
    local book=$1 token=${2:-}
    if [ "$server" = radicale ]; then
        curl "${curl_auth[@]}" -X REPORT -H "Depth: 0" --data-binary "$(listing_body "$token")" \
            "$root/$book/"
    else
        curl "${curl_auth[@]}" -X PROPFIND -H "Depth: 1" --data-binary "$(listing_body)" \
            "$root/$book/"
    fi
}
# Requests from the config files, one curl for each file, all at once: as many connections as
# there are files, each taking its requests one after another over a kept-alive connection (the
# fastest way to the server found: curl's own --parallel is slower on both servers).
curl_at_once() {
    local config
    for config in "$@"; do
        curl -s --config "$config" &
    done
    wait
}
# A config file for each of the curl_parallel connections: `configs` names them, emptied.
new_configs() {
    local name=$1 i
    configs=()
    for i in $(seq "$curl_parallel"); do
        configs+=("$work/$name-$i")
        : >"$work/$name-$i"
    done
}
# The next request goes to the config files in turn; "next" between two in one file.
add_request() {
    local config=${configs[$((added % curl_parallel))]}
    added=$((added + 1))
    [ -s "$config" ] && echo next >>"$config"
    printf '%s\n' "$1" >>"$config"
}
# The multiget reports of 100 cards each that a download needs, into config files (not timed).
prepare_download() {
    local book=$1 count=$2 first i
    new_configs "multiget-$book"
    added=0
    for first in $(seq 1 100 "$count"); do
        local body="$work/body-$book-$first"
        {
            printf '%s<C:addressbook-multiget %s><D:prop><D:getetag/><C:address-data/></D:prop>' \
                "$xml_head" "$ns"
            for i in $(seq "$first" $((first + 99 < count ? first + 99 : count))); do
                printf '<D:href>%s/%s/phone-%d.vcf</D:href>' "${root#http://127.0.0.1:"$port"}" "$book" "$i"
            done
            printf '</C:addressbook-multiget>'
        } >"$body"
        add_request "$(printf 'url = "%s/%s/"\nrequest = "REPORT"\nuser = "ayse:%s"\nheader = "Depth: 1"\nheader = "Content-Type: application/xml; charset=utf-8"\ndata-binary = "@%s"\noutput = "/dev/null"' \
            "$root" "$book" "$password" "$body")"
    done
}
# The listing, then the multigets, curl_parallel at a time.
curl_download() {
    curl_listing "$1"
    curl_at_once "$work/multiget-$1-"*
}
# A PUT with If-None-Match of every card, into config files (not timed).
prepare_upload() {
    local book=$1 folder=$2 card
    new_configs "put-$book"
    added=0
    for card in "$folder"/*.vcf; do
        add_request "$(printf 'url = "%s/%s/%s"\nupload-file = "%s"\nuser = "ayse:%s"\nheader = "If-None-Match: *"\nheader = "Expect:"\nheader = "Content-Type: text/vcard; charset=utf-8"\noutput = "/dev/null"' \
            "$root" "$book" "$(basename "$card")" "$card" "$password")"
    done
}
curl_upload() {
    curl_at_once "$work/put-$1-"*
}
sync_token() {
    curl -s -u "ayse:$password" -X REPORT -H "Depth: 0" \
        -H "Content-Type: application/xml; charset=utf-8" --data-binary "$(listing_body "")" \
        "$root/$1/" | grep -o '<[a-zA-Z]*:\?sync-token>[^<]*' | tail -1 | sed 's/.*>//'
}

echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg); $server; $runs runs"
for count in $counts; do
    make_cards "$count" "$work/cards-$count"
    cat "$work/cards-$count"/*.vcf >"$work/cards-$count.vcf"
    for run in $(seq "$runs"); do
        # The clients take turns: who goes first changes from run to run.
        order="pelinta vdirsyncer"
        [ $((run % 2)) -eq 0 ] && order="vdirsyncer pelinta"
        for who in curl $order; do
            down="down-$who-$count-$run" up="up-$who-$count-$run"
            case "$who" in
            pelinta)
                "$tool" --dir "$work/p-down-$count-$run" create >/dev/null
                "$tool" --dir "$work/p-up-$count-$run" create >/dev/null
                "$tool" --dir "$work/p-up-$count-$run" import "$work/cards-$count.vcf" >/dev/null
                ;;
            vdirsyncer)
                vdirsyncer_config "down-$count-$run" "$down"
                vdirsyncer_config "up-$count-$run" "$up"
                cp "$work/cards-$count"/*.vcf "$work/vdir/up-$count-$run/"
                ;;
            esac
            fill_book "$down" "$work/cards-$count"
            if [ "$who" = curl ]; then
                prepare_download "$down" "$count"
                prepare_upload "$up" "$work/cards-$count"
            fi
            for c in $cases; do
                case "$who/$c" in
                pelinta/download | pelinta/nochange) t=$(seconds pelinta_sync "$work/p-down-$count-$run" "$down") ;;
                pelinta/upload) t=$(seconds pelinta_sync "$work/p-up-$count-$run" "$up") ;;
                vdirsyncer/download | vdirsyncer/nochange) t=$(seconds vdirsyncer_sync "down-$count-$run") ;;
                vdirsyncer/upload) t=$(seconds vdirsyncer_sync "up-$count-$run") ;;
                curl/download) t=$(seconds curl_download "$down" "$count") ;;
                curl/nochange)
                    token=""
                    [ "$server" = radicale ] && token=$(sync_token "$down")
                    t=$(seconds curl_listing "$down" "$token")
                    ;;
                curl/upload) t=$(seconds curl_upload "$up") ;;
                esac
                note "$c" "$count" "$who" "$run" "$t"
            done
        done
    done
done

echo
echo "medians of $runs runs, seconds ($server):"
python3 - "$work/results" <<'PY'
import collections, statistics, sys
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    case, count, who, run, seconds = line.split("\t")
    times[(case, int(count), who)].append(float(seconds))
print("%-9s %6s %9s %11s %7s %9s %14s" % ("case", "cards", "pelinta", "vdirsyncer", "ratio",
                                          "curl", "pelinta/curl"))
for case, count in sorted({(k[0], k[1]) for k in times}, key=lambda k: (k[1], k[0])):
    m = {who: statistics.median(times[(case, count, who)]) for who in ("pelinta", "vdirsyncer", "curl")
         if times[(case, count, who)]}
    print("%-9s %6d %9.3f %11.3f %7.2f %9.3f %14.2f" % (
        case, count, m["pelinta"], m["vdirsyncer"], m["pelinta"] / m["vdirsyncer"], m["curl"],
        m["pelinta"] / m["curl"]))
PY
