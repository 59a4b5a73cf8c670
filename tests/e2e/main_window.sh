# The main window as a person uses it: clicks outside the outline reach the window behind, the
# arrows step, the picture drags the window with the left button only, "x" ends the program.
source "$E2E_LIB"

make_phone_book <<'ENTRIES'
Zeynep|Kaya|0532 111 11 11|
Ahmet|Demir|0212 222 22 22|0533 333 33 33
Çiğdem|Şahin|0216 444 44 44|
ENTRIES

"$CLICK_RECORDER" >"$E2E_HOME/clicks.log" 2>&1 &
RECORDER_PID=$!
PIDS+=("$RECORDER_PID")
wait_for_window "$RECORDER_PID" >/dev/null

start_pelinta
window=$(wait_for_main_window "$PELINTA_PID")
# A phone book in a file starts without the server client or the Paradox reader, and all the
# libraries they bring.
grep -q -e libpq -e libpx "/proc/$PELINTA_PID/maps" && fail "libpq or pxlib loaded at start"

# Outside the outline: the white corner of the picture belongs to the window behind.
click_main 200 40
recorded() { grep -q "press $((MAIN_X + 200)) $((MAIN_Y + 40))" "$E2E_HOME/clicks.log"; }
eventually recorded ||
    fail "a click outside the outline did not reach the window behind"
# Inside the outline the window takes the click itself. A click that follows it outside the
# outline reaches the window behind after it would have.
click_main 140 190
click_main 200 40
recorded_twice() { [ "$(grep -c "press $((MAIN_X + 200)) $((MAIN_Y + 40))" "$E2E_HOME/clicks.log")" -eq 2 ]; }
eventually recorded_twice || fail "a second click outside the outline did not reach the window behind"
grep -q "press $((MAIN_X + 140)) $((MAIN_Y + 190))" "$E2E_HOME/clicks.log" &&
    fail "a click on the screen went through the window"

# Stepping: ">" shows another entry, "<" the first one again; "<" on the first changes nothing.
first=$(screen_area 80 80 129 90)
click_main 46 88 # "<" at the first entry
main_window_handled_all
[ "$(screen_area 80 80 129 90)" = "$first" ] || fail "'<' on the first entry changed the display"
click_main 60 70 # ">"
shows_other_than() { [ "$(screen_area 80 80 129 90)" != "$1" ]; }
shows() { [ "$(screen_area 80 80 129 90)" = "$1" ]; }
eventually shows_other_than "$first" || fail "'>' did not step"
click_main 46 88
eventually shows "$first" || fail "'<' did not step back"

# Dragging the chrome with the left button moves the window; the right button or Shift does not.
# The program moves the window from the pointer's place in each event, so the events need no
# time between them; the checks after a drag wait for the program to have taken them.
drag() { # button, modifier key or "", dx, dy
    if [ -n "$2" ]; then xdotool keydown "$2"; fi
    xdotool mousemove $((MAIN_X + 30)) $((MAIN_Y + 100)) mousedown "$1"
    xdotool mousemove_relative -- $(($3 / 2)) $(($4 / 2))
    xdotool mousemove_relative -- $(($3 / 2)) $(($4 / 2))
    xdotool mouseup "$1"
    if [ -n "$2" ]; then xdotool keyup "$2"; fi
}
before=$(window_position "$window")
drag 3 "" 40 30
main_window_handled_all
[ "$(window_position "$window")" = "$before" ] || fail "a right-button drag moved the window"
drag 1 shift 40 30
main_window_handled_all
[ "$(window_position "$window")" = "$before" ] || fail "a drag with Shift moved the window"
drag 1 "" 40 30
read -r x y <<<"$before"
at() { [ "$(window_position "$window")" = "$1" ]; }
eventually at "$((x + 40)) $((y + 30))" ||
    fail "the left-button drag moved the window to $(window_position "$window"), not by 40,30"
MAIN_X=$((MAIN_X + 40))
MAIN_Y=$((MAIN_Y + 30))

# "x" ends the program.
click_main 140 32
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
