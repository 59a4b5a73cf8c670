#!/usr/bin/env bash
# A private PostgreSQL server for the tests, reached through DIR:
#   test-postgres.sh start DIR   makes a fresh cluster (throwing away any earlier one there) and
#                                starts it, listening only on a Unix socket, which clients find
#                                in DIR
#   test-postgres.sh stop DIR    stops it and removes its cluster and DIR
#   test-postgres.sh halt DIR    stops it, keeping the cluster (a server that went away)
#   test-postgres.sh resume DIR  starts the kept cluster again
#   test-postgres.sh standby DIR PRIMARY_DIR
#                                makes a streaming standby of the server in PRIMARY_DIR (listening
#                                on PRIMARY_PORT, default 5432) with pg_basebackup -R, and starts it
#   test-postgres.sh promote DIR makes a standby the primary
# The cluster, its socket and its logs live in a directory of the server's own, made under /tmp
# (which everyone may enter), and DIR is a symbolic link to it: DIR itself may lie where the
# server's user cannot go, such as a checkout in root's home. The link is how halt, resume and
# stop find the cluster again, and a new start or a stop removes what an earlier run left.
# Roles in the group password_users log in with a scram-sha-256 password; all others are trusted.
# PORT, when set, also opens the server on that loopback port; TLS_DIR, given to start, names a
# directory with server.crt and server.key, and the server then offers TLS with them. DURABLE=1
# keeps fsync on, for benchmarks of durable writes; tests run without it. MAX_CONNECTIONS, given
# to start, sets the cluster's max_connections for good (resume keeps it). The server runs as the
# unprivileged user nobody when started by root, because PostgreSQL refuses to run as root.
set -euo pipefail
action=${1:-}
link=${2:-}
if [ -z "$link" ]; then
    echo "usage: $0 start|stop|halt|resume|promote DIR, or standby DIR PRIMARY_DIR" >&2
    exit 2
fi
link=${link%/}
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)
# Marks a directory as one of ours, so that nothing else behind a link is ever removed.
marker=.pelinta-test-postgres

# The server's own directory: where DIR links to when that is one of ours, or DIR itself when it
# is a directory (as an older version of this script made it).
home() {
    local target
    if [ -L "$link" ]; then
        target=$(readlink -- "$link")
        if [ -f "$target/$marker" ]; then
            printf '%s\n' "$target"
        fi
    elif [ -d "$link" ]; then
        printf '%s\n' "$link"
    fi
}

as_server() {
    local dir=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$dir" && setpriv --reuid=65534 --regid=65534 --clear-groups "$@")
    else
        (cd "$dir" && "$@")
    fi
}

halt() {
    local dir
    dir=$(home)
    if [ -n "$dir" ] && [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$dir" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
}

resume() {
    local dir listen="''" sync="-c fsync=off"
    dir=$(home)
    if [ -z "$dir" ] || [ ! -d "$dir/data" ]; then
        echo "$0: no test server at $link" >&2
        exit 1
    fi
    [ -n "${PORT:-}" ] && listen=127.0.0.1
    [ "${DURABLE:-}" = 1 ] && sync=""
    as_server "$dir" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -p ${PORT:-5432} -c listen_addresses=$listen $sync" start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
}

# Stops the server and removes everything of it: the link, and the directory behind it when it
# is one of ours.
remove() {
    local dir
    halt
    dir=$(home)
    if [ -L "$link" ]; then
        rm -f -- "$link"
    fi
    if [ -n "$dir" ]; then
        rm -rf -- "$dir"
    fi
}

# A fresh directory of the server's own, and DIR a link to it.
make_home() {
    remove
    dir=$(mktemp -d /tmp/pelinta-pg.XXXXXX)
    touch "$dir/$marker"
    [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$dir"
    chmod 700 "$dir"
    mkdir -p "$(dirname -- "$link")"
    ln -s "$dir" "$link"
}

case $action in
start)
    make_home
    as_server "$dir" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 \
        --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Members of password_users must give a scram-sha-256 password; everyone else is trusted.
    hba="$dir/data/pg_hba.conf"
    { echo "local all +password_users scram-sha-256"; cat "$hba"; } >"$hba.new"
    cat "$hba.new" >"$hba" && rm "$hba.new"
    if [ -n "${TLS_DIR:-}" ]; then
        install -m 600 "$TLS_DIR/server.crt" "$TLS_DIR/server.key" "$dir/data/"
        [ "$(id -u)" -eq 0 ] && chown 65534:65534 "$dir/data/server.crt" "$dir/data/server.key"
        echo "ssl = on" >>"$dir/data/postgresql.conf"
    fi
    if [ -n "${MAX_CONNECTIONS:-}" ]; then
        echo "max_connections = $MAX_CONNECTIONS" >>"$dir/data/postgresql.conf"
    fi
    resume
    psql -X -q -h "$dir" -p "${PORT:-5432}" -U postgres -d postgres \
        -c "CREATE ROLE password_users NOLOGIN" >/dev/null
    ;;
standby)
    primary=$(readlink -f -- "${3:?usage: $0 standby DIR PRIMARY_DIR}")
    make_home
    as_server "$dir" "$bin/pg_basebackup" -D "$dir/data" -R -X stream -h "$primary" \
        -p "${PRIMARY_PORT:-5432}" -U postgres >"$dir/basebackup.log" 2>&1 ||
        { cat "$dir/basebackup.log" >&2; exit 1; }
    resume
    ;;
promote)
    dir=$(home)
    as_server "$dir" "$bin/pg_ctl" -D "$dir/data" -w promote >/dev/null
    ;;
stop) remove ;;
halt) halt ;;
resume) resume ;;
*)
    echo "usage: $0 start|stop|halt|resume|promote DIR, or standby DIR PRIMARY_DIR" >&2
    exit 2
    ;;
esac
