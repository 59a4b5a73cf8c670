# The password dialog on a Wayland desktop: the program, on Qt's Wayland platform, shows it in
# front of a phone book on a server that wants a password; the password typed into it opens the
# book, and Escape gives the start-up error box, after which the program ends. Where the dialog
# stands is the compositor's choice.
source "$E2E_LIB"
source "$E2E_WESTON"
source "$E2E_SERVER_BOOK"
make_server_book

# Takes screenshots until the screen shows something besides the desktop and holds still (a
# window is mapped, and has its keyboard focus by the time its second frame is the same), and
# until it differs from the shot named in the second argument, if any.
settled_window() { # shot name, shot it must differ from
    local before=""
    for _ in $(seq 400); do
        shoot "$1"
        if [ "$(compare -metric AE "$SHOTS/desk.png" "$SHOTS/$1.png" null: 2>&1)" != 0 ] &&
            { [ -z "${2:-}" ] || [ "$(compare -metric AE "$SHOTS/$2.png" "$SHOTS/$1.png" null: 2>&1)" != 0 ]; }; then
            local now
            now=$(md5sum <"$SHOTS/$1.png")
            [ "$now" = "$before" ] && return 0
            before=$now
        fi
        sleep 0.1
    done
    fail "no window settled in $1.png"
}

start_weston x11
# Xvfb gives the keyboard to the window under the pointer: weston's.
xdotool mousemove 1023 767

start_pelinta
settled_window dialog
on_wayland "$PELINTA_PID" || fail "the program did not choose the Wayland platform"
"$SHOT_CHECK" find "$SHOTS/dialog.png" "$SKINS/main.png" >/dev/null &&
    fail "the main window showed before the password was given"
xdotool type --delay 20 "$PASSWORD"
xdotool key Return
find_skin "$SKINS/main.png" opened >/dev/null
kill "$PELINTA_PID"
wait_for_exit "$PELINTA_PID"

start_pelinta
settled_window dialog-again
xdotool key Escape
settled_window error-box dialog-again
xdotool key Return
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after the error box"

password_never_written
grep -q "ERROR: LeakSanitizer" "$E2E_HOME/pelinta.log" && fail "leaks: $(cat "$E2E_HOME/pelinta.log")"
echo "ok"
