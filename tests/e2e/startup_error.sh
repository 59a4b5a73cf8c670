# Without its data directory the program shows one error box, and after OK ends with code 0
# without ever showing a window of its own.
source "$E2E_LIB"

start_pelinta
box=$(wait_for_window "$PELINTA_PID")
# Once the box has the keyboard the program waits in it: nothing else will come up now.
xdotool windowfocus --sync "$box"
[ "$(visible_windows "$PELINTA_PID")" -eq 1 ] || fail "more than the error box is shown"
[ "$(xdotool getwindowname "$box")" = "Pelinta" ] || fail "error box caption: $(xdotool getwindowname "$box")"
geometry=$(xdotool getwindowgeometry "$box" | sed -n 's/.*Geometry: //p')
[ "$geometry" != "264x321" ] || fail "the main window was shown"

xdotool key Return
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
grep -q "ERROR: LeakSanitizer" "$E2E_HOME/pelinta.log" && fail "leaks: $(cat "$E2E_HOME/pelinta.log")"
echo "ok"
