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

start_pelinta() { # arguments for the program
    "$PELINTA" "$@" >"$E2E_HOME/pelinta.log" 2>&1 &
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

# Clicks at a point given in the main window's client coordinates. The program takes the click
# when it gets to it: what follows waits for what the click does, or, for a check that something
# did not happen, for all_handled.
click_main() {
    xdotool mousemove $((MAIN_X + $1)) $((MAIN_Y + $2)) click "${3:-1}"
}

# A picture of part of the screen, as text, to compare what the window shows.
screen_rect() { # x y width height, in screen coordinates
    import -window root -crop "$3x$4+$1+$2" -depth 8 rgb:- | md5sum
}
screen_area() { # x y width height, in the main window's client coordinates
    screen_rect $((MAIN_X + $1)) $((MAIN_Y + $2)) "$3" "$4"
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

# Waits until the program has dealt with everything sent to it before, so that a check that
# something did not happen can follow: puts the pointer on a control whose look changes under
# it, waits for that look on screen, and takes the pointer off again. The program takes events
# in order, so by then an earlier click has done, and drawn, whatever it was going to.
all_handled() { # x y width height of the control, in screen coordinates
    local before
    before=$(screen_rect "$@")
    xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2))
    hover_shows() { [ "$(screen_rect "$@")" != "$before" ]; }
    eventually hover_shows "$@" || fail "the control at $1,$2 never showed its hover look"
    xdotool mousemove 0 0
    hover_gone() { [ "$(screen_rect "$@")" = "$before" ]; }
    eventually hover_gone "$@" || fail "the control at $1,$2 kept its hover look"
}
# The main window's "x" label shows a yellow outline under the pointer.
main_window_handled_all() {
    all_handled $((MAIN_X + 136)) $((MAIN_Y + 20)) 10 24
}

# Waits for the program's main window to be drawn and to answer the pointer, and prints its id.
wait_for_main_window() {
    local window
    window=$(wait_for_window "$1")
    main_window_handled_all
    echo "$window"
}
