# The start-up error box on a Wayland desktop ends the program, however busy the machine: the
# person cancels the password dialog, the box says why the book did not open, and once it has
# closed the program ends, with code 0. Twenty times over, with every core loaded, since a busy
# machine could leave the program waiting for ever in the Wayland platform's shutdown.
source "$E2E_LIB"
source "$E2E_WESTON"
source "$E2E_SERVER_BOOK"
make_server_book

RUNS=${RUNS:-20}

start_weston x11
# Xvfb gives the keyboard to the window under the pointer: weston's.
park_pointer
shoot_settled desk

# Every core busy (stress-ng's 0), for no longer than the test may last.
stress-ng --cpu 0 --timeout 300s --quiet &
PIDS+=($!)

differs() { # shot names
    [ "$(compare -metric AE "$SHOTS/$1.png" "$SHOTS/$2.png" null: 2>&1)" != 0 ]
}

# A key goes to the window with the keyboard, and nothing on screen tells when a new window has
# it: the key is sent again until the screen changes from the shot named, for up to 10 s.
key_until_changed() { # key, shot the screen must change from, name for the new shot
    for _ in $(seq 20); do
        xdotool key "$1"
        for _ in $(seq 5); do
            shoot_settled "$3"
            differs "$2" "$3" && return 0
            sleep 0.1
        done
    done
    return 1
}

# Waits for the password dialog: the program reaches the server first, which a sanitized build on
# a loaded machine takes a while to do.
dialog_shows() { # run
    for _ in $(seq 300); do
        kill -0 "$PELINTA_PID" 2>/dev/null || fail "run $1: the program ended: $(tail -3 "$E2E_HOME/pelinta.log")"
        shoot_settled dialog
        differs desk dialog && return 0
        sleep 0.1
    done
    fail "run $1: no password dialog"
}

for run in $(seq "$RUNS"); do
    start_pelinta
    dialog_shows "$run"
    key_until_changed Escape dialog box || fail "run $run: Escape did not close the password dialog"
    differs desk box || fail "run $run: no error box after the password dialog"
    key_until_changed Return box closed || fail "run $run: Return did not close the error box"
    differs desk closed && fail "run $run: a window is left after the error box closed"
    # wait_for_exit gives the program ten seconds, five times what its shutdown may take.
    wait_for_exit "$PELINTA_PID"
    [ "$EXIT_CODE" -eq 0 ] || fail "run $run: exit code $EXIT_CODE"
done

password_never_written
echo "ok"
