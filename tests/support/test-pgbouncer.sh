#!/usr/bin/env bash
# A PgBouncer in front of a test server, for the tests:
#   test-pgbouncer.sh start MODE SERVER_DIR SERVER_PORT LISTEN_PORT
#       makes a directory of its own under /tmp, starts PgBouncer there in pool mode MODE
#       (session, transaction) in front of the server whose Unix socket is in SERVER_DIR, on
#       loopback port LISTEN_PORT and on a Unix socket in that directory, and prints the
#       directory's path
#   test-pgbouncer.sh stop DIR
#       stops it and removes DIR
# Every role is trusted, as on the test server. In transaction mode two server connections per
# database and role make the programs share them; session mode gives each program its own. PgBouncer refuses to run as root; started by root, it runs as
# nobody, as the test server does.
set -euo pipefail

as_bouncer() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        "$@"
    fi
}

case ${1:-} in
start)
    mode=$2 server_dir=$3 server_port=$4 port=$5
    dir=$(mktemp -d /tmp/pelinta-pgbouncer.XXXXXX)
    pool_size=2
    [ "$mode" = session ] && pool_size=20
    cat >"$dir/pgbouncer.ini" <<INI
[databases]
* = host=$server_dir port=$server_port

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir = $dir
auth_type = trust
auth_file = $dir/users.txt
pool_mode = $mode
default_pool_size = $pool_size
max_client_conn = 200
server_reset_query = DISCARD ALL
pidfile = $dir/pgbouncer.pid
logfile = $dir/pgbouncer.log
INI
    echo '"postgres" ""' >"$dir/users.txt"
    [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$dir"
    as_bouncer pgbouncer -d -q "$dir/pgbouncer.ini"
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            printf '%s\n' "$dir"
            exit 0
        fi
        sleep 0.05
    done
    cat "$dir/pgbouncer.log" >&2
    exit 1
    ;;
stop)
    dir=${2%/}
    case $dir in /tmp/pelinta-pgbouncer.*) ;; *) echo "$0: not ours: $dir" >&2; exit 2 ;; esac
    if [ -f "$dir/pgbouncer.pid" ]; then
        pid=$(cat "$dir/pgbouncer.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
    fi
    rm -rf -- "$dir"
    ;;
*)
    echo "usage: $0 start MODE SERVER_DIR SERVER_PORT LISTEN_PORT | stop DIR" >&2
    exit 2
    ;;
esac
