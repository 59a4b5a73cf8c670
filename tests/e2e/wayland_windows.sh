# The windows under a Wayland compositor, as a person on a Wayland desktop uses them: the program
# chooses Qt's Wayland platform by itself, each skinned window shows the desktop around its
# outline and takes no clicks outside it, every button works, and dragging the skin moves the
# window through the compositor.
source "$E2E_LIB"
source "$E2E_WESTON"

MAIN_SKIN=$SKINS/main.png
PLATE_SKIN=$SKINS/plate.png
# The search window stretches the plate to its own size, nearest pixel first.
convert "$PLATE_SKIN" -sample '215x120!' "$E2E_HOME/search.png"
SEARCH_SKIN=$E2E_HOME/search.png

make_phone_book <<'ENTRIES'
Zeynep|Kaya|0532 111 11 11|
Ahmet|Demir|0212 222 22 22|0533 333 33 33
ENTRIES

start_weston x11
# A window that covers the desktop behind the program and records the clicks it receives.
"$CLICK_RECORDER" >"$E2E_HOME/clicks.log" 2>&1 &
RECORDER_PID=$!
PIDS+=($RECORDER_PID)
for _ in $(seq 50); do grep -q ready "$E2E_HOME/clicks.log" && break; sleep 0.1; done
park_pointer
# The desktop from now on: the recorder's window over it, once it covers the point where the
# desktop's colour was checked.
covered() {
    shoot_settled desk
    [ "$(desk_coloured_points desk)" -eq 0 ]
}
eventually covered || fail "the click recorder's window did not cover the desktop"

start_pelinta
read -r MAIN_X MAIN_Y < <(find_skin "$MAIN_SKIN" main)
on_wayland "$PELINTA_PID" || fail "the program did not choose the Wayland platform"
outside=$("$SHOT_CHECK" outside "$SHOTS/main.png" "$MAIN_SKIN" "$MAIN_X" "$MAIN_Y" "$SHOTS/desk.png")
[ "$outside" -eq 0 ] || fail "$outside pixels outside the main window's outline cover the desktop"

# Inside the outline the program takes a click (one outside it, at the end, raises the window
# behind).
click_main 140 190

# A modal window: it shows its skin cut to the outline, the main window takes no click meanwhile,
# and it closes.
modal_window() { # name, picture, click that opens it, click that closes it (window coordinates)
    local name=$1 picture=$2 x y main_before
    main_before=$(screen_area 80 80 129 17)
    click_main $3
    park_pointer
    read -r x y < <(find_skin "$picture" "$name")
    shoot_settled "$name-open"
    outside=$("$SHOT_CHECK" outside "$SHOTS/$name-open.png" "$picture" "$x" "$y" "$SHOTS/desk.png")
    [ "$outside" -le 0 ] || fail "$outside pixels outside the $name window's outline cover the desktop"
    click_main 60 70 # ">" on the main window, which must not step
    click_at $((x + ${4% *})) $((y + ${4#* }))
    park_pointer
    skin_gone "$picture" "$name-closed"
    [ "$(screen_area 80 80 129 17)" = "$main_before" ] || fail "the main window stepped behind the $name window"
}
# A screen area of the main window, as text, from weston's screenshot.
screen_area() {
    shoot area
    convert "$SHOTS/area.png" -crop "$3x$4+$((MAIN_X + $1))+$((MAIN_Y + $2))" -depth 8 rgb:- | md5sum
}
modal_window record-edit "$PLATE_SKIN" "98 40" "150 151" # "+", then "kapat"
modal_window search "$SEARCH_SKIN" "78 52" "184 72"       # "?", then the cross

# "?" on the side plate shows the about box, a framed window that comes up over the main window;
# its OK button, 90,168 from the window's top left (below the title bar the program draws on
# Wayland), closes it.
before=$(screen_area 0 0 264 321)
click_main 41 134
park_pointer
# The box is up once the settled screen differs from the desktop in more than the main window.
about_shown() {
    shoot_settled about
    read -r x y size < <(convert "$SHOTS/desk.png" "$SHOTS/about.png" -compose difference -composite \
        -trim -format '%X %Y %wx%h\n' info:)
    [ "$size" != "264x321" ]
}
eventually about_shown || fail "'?' did not show the about box"
click_at $((x + 90)) $((y + 168))
park_pointer
about_closed() { [ "$(screen_area 0 0 264 321)" = "$before" ]; }
eventually about_closed || fail "OK did not close the about box"

# A drag past the platform's drag distance moves the window, through the compositor. The program
# hands the drag over when it sees the pointer past that distance; from then on the compositor
# moves the window with the pointer, keeping the offset from where the button went down. So the
# pointer stirs at the drag's end until the window has followed it, and only then lets go.
pointer_to $((MAIN_X + 30)) $((MAIN_Y + 100))
xdotool mousedown 1
for _ in $(seq 8); do xdotool mousemove_relative -- -5 -4; done
followed() {
    local at
    xdotool mousemove_relative -- 1 0 mousemove_relative -- -1 0
    shoot dragging
    at=$("$SHOT_CHECK" find "$SHOTS/dragging.png" "$MAIN_SKIN") && [ "$at" != "$MAIN_X $MAIN_Y" ]
}
eventually followed || fail "the window did not follow the drag"
xdotool mouseup 1
park_pointer
read -r x y < <(find_skin "$MAIN_SKIN" dragged)
[ "$x $y" = "$((MAIN_X - 40)) $((MAIN_Y - 32))" ] ||
    fail "the drag moved the window to $x,$y, not from $MAIN_X,$MAIN_Y by -40,-32"
MAIN_X=$x
MAIN_Y=$y

# "-" minimizes the window.
click_main 161 35
skin_gone "$MAIN_SKIN" minimized
kill "$PELINTA_PID"

# In a second start: outside the outline a click reaches the window behind, which the compositor
# then raises; with that gone, "x" ends the program.
start_pelinta
read -r MAIN_X MAIN_Y < <(find_skin "$MAIN_SKIN" main-again)
click_main 200 40
recorded() { grep -q "press $((MAIN_X + 200)) $((MAIN_Y + 40))" "$E2E_HOME/clicks.log"; }
eventually recorded || fail "a click outside the outline did not reach the window behind"
grep -q "press $((MAIN_X + 140)) $((MAIN_Y + 190))" "$E2E_HOME/clicks.log" &&
    fail "a click on the screen went through the window"
kill "$RECORDER_PID"
find_skin "$MAIN_SKIN" main-uncovered >/dev/null
click_main 140 32
wait_for_exit "$PELINTA_PID"
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
