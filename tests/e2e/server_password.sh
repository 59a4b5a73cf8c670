# A phone book on a server that wants a password: the program asks for it in its dialog, asks
# again while the password is wrong, opens the book once it is right, and ends after the error
# box when the person cancels. The password is never printed or written anywhere.
source "$E2E_LIB"
source "$E2E_SERVER_BOOK"
make_server_book

window_names() {
    local window
    for window in $(xdotool search --onlyvisible --pid "$PELINTA_PID" 2>/dev/null); do
        printf '"%s" ' "$(xdotool getwindowname "$window")"
    done
}

# Waits for a password dialog other than the one given to be the program's only window, and
# prints its id. The first comes only after the program has started and reached the server,
# which takes a sanitized build on a busy machine well over the usual ten seconds.
wait_for_password_dialog() {
    local window
    for _ in $(seq 400); do
        window=$(xdotool search --all --onlyvisible --pid "$PELINTA_PID" --name '^Enter password$' 2>/dev/null | head -1 || true)
        if [ -n "$window" ] && [ "$window" != "${1:-}" ] && [ "$(visible_windows "$PELINTA_PID")" -eq 1 ]; then
            echo "$window"
            return 0
        fi
        sleep 0.1
    done
    cat "$E2E_HOME/pelinta.log" >&2
    fail "no password dialog; windows: $(window_names)"
}

answer() { # dialog, typed text
    xdotool windowfocus --sync "$1"
    xdotool type --delay 20 "$2"
    xdotool key Return
}

start_pelinta
dialog=$(wait_for_password_dialog)
read -r x y < <(window_position "$dialog")
read -r width height < <(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
centre_x=$((x + width / 2))
centre_y=$((y + height / 2))
[ $((centre_x - 512)) -le 4 ] && [ $((512 - centre_x)) -le 4 ] &&
    [ $((centre_y - 384)) -le 30 ] && [ $((384 - centre_y)) -le 30 ] ||
    fail "the dialog is not centred on the screen: $x,$y ${width}x$height"

answer "$dialog" "yanlis"
dialog=$(wait_for_password_dialog "$dialog")
[ -n "${E2E_SHOT_DIR:-}" ] && import -window root "$E2E_SHOT_DIR/password-dialog.png"
answer "$dialog" "$PASSWORD"

main_window_up() {
    [ "$(visible_windows "$PELINTA_PID")" -eq 1 ] &&
        [ -z "$(xdotool search --all --onlyvisible --pid "$PELINTA_PID" --name '^Enter password$' 2>/dev/null)" ]
}
for _ in $(seq 6); do eventually main_window_up && break; done
main_window_up || fail "the main window did not open after the right password: $(window_names)"
kill -0 "$PELINTA_PID" || fail "the program ended"
[ -n "${E2E_SHOT_DIR:-}" ] && import -window root "$E2E_SHOT_DIR/server-password.png"
kill "$PELINTA_PID"
wait_for_exit "$PELINTA_PID"

# Cancel gives the engine's error in the start-up error box; the program then ends with code 0.
start_pelinta
dialog=$(wait_for_password_dialog)
xdotool windowfocus --sync "$dialog" key Escape
# The box comes up once the dialog has gone.
dialog_gone() { ! xdotool search --all --onlyvisible --pid "$PELINTA_PID" --name '^Enter password$' >/dev/null 2>&1; }
eventually dialog_gone || fail "Escape left the password dialog up: windows: $(window_names)"
box=$(wait_for_window "$PELINTA_PID")
xdotool windowfocus --sync "$box"
[ "$(xdotool getwindowname "$box")" = "Pelinta" ] || fail "caption: $(xdotool getwindowname "$box")"
xdotool key Return
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"

password_never_written
grep -q "ERROR: LeakSanitizer" "$E2E_HOME/pelinta.log" && fail "leaks: $(cat "$E2E_HOME/pelinta.log")"
echo "ok"
