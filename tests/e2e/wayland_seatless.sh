# The password dialog on a compositor with no seat at all (no keyboard, no pointer), as a remote
# desktop or a kiosk can be at first: the program shows the dialog, with its edit, and lives on
# waiting for the password.
source "$E2E_LIB"
source "$E2E_WESTON"
source "$E2E_SERVER_BOOK"
make_server_book

start_weston headless
start_pelinta
settled_window dialog
on_wayland "$PELINTA_PID" || fail "the program did not choose the Wayland platform"
# The edit draws its text cursor blinking; the dialog stays up through a few blinks.
sleep 2
kill -0 "$PELINTA_PID" 2>/dev/null || fail "the program ended: $(tail -5 "$E2E_HOME/pelinta.log")"
shoot still-up
[ "$(compare -metric AE "$SHOTS/desk.png" "$SHOTS/still-up.png" null: 2>&1)" != 0 ] ||
    fail "the dialog went away"
kill "$PELINTA_PID"
wait_for_exit "$PELINTA_PID"
echo "ok"
