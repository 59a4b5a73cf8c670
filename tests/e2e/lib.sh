# Shared steps of the end-to-end tests. Each test runs under its own X server (xvfb-run), with
# its own data home; the program's windows are where their stored positions put them.
set -euo pipefail

E2E_HOME=$(mktemp -d)
export XDG_DATA_HOME=$E2E_HOME/data
export XDG_RUNTIME_DIR=$E2E_HOME/runtime
# The phone book is the file in the data home above, never a server the user's settings name.
export XDG_CONFIG_HOME=$E2E_HOME/config
unset PELINTA_DATABASE
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Sanitized builds: libdbus inside Qt's start-up leaks a little; that is not ours to report.
export LSAN_OPTIONS="${LSAN_OPTIONS:-}:suppressions=$(dirname "$E2E_LIB")/lsan.supp"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$E2E_HOME"
}
trap cleanup EXIT

fail() {
    [ -n "${E2E_SHOT:-}" ] && import -window root "$E2E_SHOT"
    echo "FAIL: $*" >&2
    exit 1
}

# The main window's client area starts at its stored position.
MAIN_X=328
MAIN_Y=200

make_phone_book() { # entries as "AD|SOYAD|TELEFON1|TELEFON2" lines on stdin
    mkdir -p "$XDG_DATA_HOME/Pelinta"
    "$PELINTA_TABLE" --dir "$XDG_DATA_HOME/Pelinta" create >/dev/null
    local sql="" ad soyad t1 t2
    while IFS='|' read -r ad soyad t1 t2; do
        sql+="INSERT INTO telefon (AD, SOYAD, TELEFON1, TELEFON2) VALUES ('$ad', '$soyad', '$t1', '$t2');"
    done
    [ -z "$sql" ] || sqlite3 "$XDG_DATA_HOME/Pelinta/telefon.db" "$sql"
}

start_pelinta() {
    "$PELINTA" >"$E2E_HOME/pelinta.log" 2>&1 &
    PELINTA_PID=$!
    PIDS+=("$PELINTA_PID")
}

# Waits for the program's first visible window and prints its id.
wait_for_window() {
    local pid=$1 window
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && { echo "$window"; return 0; }
        sleep 0.1
    done
    fail "no window of process $pid appeared"
}

visible_windows() {
    xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

window_position() {
    xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}

# Clicks at a point given in the main window's client coordinates.
click_main() {
    xdotool mousemove $((MAIN_X + $1)) $((MAIN_Y + $2)) click "${3:-1}"
    sleep 0.3
}

# A picture of part of the screen, as text, to compare what the window shows.
screen_area() { # x y width height, in the main window's client coordinates
    import -window root -crop "$3x$4+$((MAIN_X + $1))+$((MAIN_Y + $2))" -depth 8 rgb:- | md5sum
}

# Waits for the process to end and sets EXIT_CODE (run it in this shell: only the parent can wait).
wait_for_exit() {
    local pid=$1
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            EXIT_CODE=0
            wait "$pid" || EXIT_CODE=$?
            return 0
        fi
        sleep 0.1
    done
    fail "process $pid did not end"
}

# Retries a check for up to five seconds: the program acts on a click when it gets to it.
eventually() {
    for _ in $(seq 50); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
