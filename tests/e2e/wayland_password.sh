# The password dialog on a Wayland desktop: the program, on Qt's Wayland platform, shows it in
# front of a phone book on a server that wants a password, and the password typed into it opens
# the book. Where the dialog stands is the compositor's choice. (Cancelling it is tested under
# X11, in server_password.sh.)
source "$E2E_LIB"
source "$E2E_WESTON"
source "$E2E_SERVER_BOOK"
make_server_book

start_weston x11
# Xvfb gives the keyboard to the window under the pointer: weston's. The desktop to compare
# against is the one with the pointer parked.
park_pointer
shoot_settled desk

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

password_never_written
echo "ok"
