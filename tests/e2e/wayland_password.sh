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

main_window_shows() {
    for _ in $(seq 60); do
        shoot opened
        "$SHOT_CHECK" find "$SHOTS/opened.png" "$SKINS/main.png" >/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Nothing on screen tells when a newly shown window has the keyboard: keys typed before that are
# lost, and the program, given the password cut short, asks again. So the password is typed into
# each dialog that comes, until the book opens.
start_pelinta
settled_window dialog
on_wayland "$PELINTA_PID" || fail "the program did not choose the Wayland platform"
"$SHOT_CHECK" find "$SHOTS/dialog.png" "$SKINS/main.png" >/dev/null &&
    fail "the main window showed before the password was given"
for try in 1 2 3; do
    xdotool type --delay 20 "$PASSWORD"
    xdotool key Return
    main_window_shows && break
    [ "$try" -lt 3 ] || fail "the password typed into the dialog did not open the book"
    settled_window "dialog-$try"
    "$SHOT_CHECK" find "$SHOTS/dialog-$try.png" "$SKINS/main.png" >/dev/null && break
done
kill "$PELINTA_PID"
wait_for_exit "$PELINTA_PID"

# Where the program's windows show on the screen: the part that differs from the desktop. The
# dialog's blinking cursor changes its pixels, never this.
window_extent() { # shot name
    convert "$SHOTS/desk.png" "$SHOTS/$1.png" -compose difference -composite -trim \
        -format '%wx%h%O' info: 2>/dev/null
}

# Escape, then Return on the error box; each is sent again only when the window it was for did
# not take it.
start_pelinta
settled_window dialog-again
dialog_extent=$(window_extent dialog-again)
box_shows() {
    for _ in $(seq 30); do
        shoot error-box
        local now
        now=$(window_extent error-box)
        [ -n "$now" ] && [ "$now" != "$dialog_extent" ] && [ "${now%%x*}" -gt 1 ] && return 0
        sleep 0.2
    done
    return 1
}
for try in 1 2 3; do
    xdotool key Escape
    box_shows && break
    [ "$try" -lt 3 ] || fail "Escape did not close the password dialog"
done
settled_window error-box dialog-again
for _ in $(seq 50); do
    kill -0 "$PELINTA_PID" 2>/dev/null || break
    xdotool key Return
    sleep 0.5
done
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after the error box"

password_never_written
grep -q "ERROR: LeakSanitizer" "$E2E_HOME/pelinta.log" && fail "leaks: $(cat "$E2E_HOME/pelinta.log")"
echo "ok"
